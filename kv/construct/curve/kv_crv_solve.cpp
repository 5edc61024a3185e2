// kv_crv_solve.cpp: tangent lines, tangent circles and common
// perpendiculars by the damped Newton driver.
//
// Each problem keeps its curves in the driver's spline and curve slots and
// evaluates them in the span the driver has cached, so that a parameter
// moves span by span exactly as the driver expects.
#include "kv/construct/curve/kv_crv_solve.h"

#include <cmath>
#include <cstring>

#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/object/base/kv_ob.h"

namespace {

// Up to three unknowns, each a parameter on a spline or on a curve.
struct Unknowns {
    // The pointers in this driver record are aimed by init at the arrays below, so an Unknowns
    // must stay where it was initialised; a copy would still read and write the original's
    // parameters.
    KV_ITER it;
    KV_SPLINE* bs[3];
    KV_CURVE* crv[3];
    int bs_form[3];
    int crv_form[3];
    // Current parameters, which the evaluators read through t_of. The goals further down are where
    // the step callbacks ask the driver to go next.
    double bs_t[3];
    double crv_t[3];
    double bs_goal[3];
    double crv_goal[3];
    int slot[3];  // >= 0: spline slot; < 0: curve slot -(slot + 1)
    int n;
    int dim;
};

// Adds ob at parameter t; false for a class without one parameter of its
// own, a dimension other than 2 or 3, or one that differs from the others.
bool add(Unknowns* u, KV_OB* ob, double t)
{
    if (!ob || u->n >= 3) return false;
    const int type = kv_type(ob);
    int dim = 0;
    if (type == KV_SPLINE_ID) {
        KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
        if (!bs->node0 || !bs->noden) return false;
        dim = bs->dim;
        // The slot counter rises before the dimension checks at the end, so after a false return
        // the record is half filled; callers give up with -2.
        const int i = u->it.nbs++;
        u->bs[i] = bs;
        u->bs_form[i] = bs->form;
        u->bs_t[i] = t;
        u->bs_goal[i] = t;
        u->slot[u->n] = i;
    } else if (type == KV_CURVE_ID) {
        KV_CURVE* crv = static_cast<KV_CURVE*>(ob);
        if (!crv->bs0 || crv->nbs < 1) return false;
        // The member holding t becomes the current one: the driver keeps a
        // parameter within the member it starts on until it crosses a joint.
        if (kv_crv_find_span(crv, &t) < 0) return false;
        dim = crv->dim;
        const int j = u->it.ncrv++;
        u->crv[j] = crv;
        u->crv_form[j] = crv->form;
        u->crv_t[j] = t;
        u->crv_goal[j] = t;
        // The extra 1 keeps curve slot 0 apart from spline slot 0: curve slots 0, 1, 2 are stored
        // as -1, -2, -3, and -s - 1 turns them back.
        u->slot[u->n] = -(j + 1);
    } else {
        return false;
    }
    if (dim != 2 && dim != 3) return false;
    if (u->n > 0 && dim != u->dim) return false;
    u->dim = dim;
    ++u->n;
    return true;
}

// Must run before the first add, which counts up from the zeros set here. data is the enclosing
// problem struct, which the callbacks cast back to their own type.
void init(Unknowns* u, void* data, void (*step)(KV_ITER*), void (*eval)(KV_ITER*), int maxit,
          int budget)
{
    std::memset(u, 0, sizeof *u);
    u->it.bs = u->bs;
    u->it.crv = u->crv;
    u->it.bs_form = u->bs_form;
    u->it.crv_form = u->crv_form;
    u->it.bs_t = u->bs_t;
    u->it.crv_t = u->crv_t;
    u->it.bs_goal = u->bs_goal;
    u->it.crv_goal = u->crv_goal;
    u->it.step = step;
    u->it.eval = eval;
    u->it.data = data;
    u->it.maxit = maxit;
    u->it.budget = budget;
}

double& t_of(Unknowns* u, int k)
{
    const int s = u->slot[k];
    return s >= 0 ? u->bs_t[s] : u->crv_t[-s - 1];
}

double& goal_of(Unknowns* u, int k)
{
    const int s = u->slot[k];
    return s >= 0 ? u->bs_goal[s] : u->crv_goal[-s - 1];
}

// Point and derivatives of unknown k in the driver's cached span.
bool eval_k(Unknowns* u, int k, double* P, double* D1, double* D2)
{
    const int s = u->slot[k];
    // A curve is evaluated through its current member, which add selected with kv_crv_find_span
    // for the starting parameter.
    KV_SPLINE* bs = s >= 0 ? u->bs[s] : u->crv[-s - 1]->bs;
    const double t = t_of(u, k);
    return (D2 ? kv_eval_bs_d2(t, bs, P, D1, D2) : kv_eval_bs_d1(t, bs, P, D1)) == 0;
}

double dot(const double* a, const double* b, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c) s += a[c] * b[c];
    return s;
}

// The quarter turn in the plane: v x N in 3-D, (v_y, -v_x) in 2-D.
void turn(const double* v, const double* N, int dim, double* out)
{
    if (dim == 2) {
        out[0] = v[1];
        out[1] = -v[0];
        out[2] = 0.0;
        return;
    }
    out[0] = v[1] * N[2] - v[2] * N[1];
    out[1] = v[2] * N[0] - v[0] * N[2];
    out[2] = v[0] * N[1] - v[1] * N[0];
}

bool unit_normal(const double* n, double* out)
{
    if (!n) return false;
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Written as a negated comparison so that a NaN length is refused along with a zero one.
    if (!(l > 0.0)) return false;
    for (int c = 0; c < 3; ++c) out[c] = n[c] / l;
    return true;
}

// Tangent line ---------------------------------------------------------------

struct LineTT {
    Unknowns u;
    double N[3];
    double factor;
    // Absolute parameters proposed by the last evaluation that succeeded, not increments as in the
    // other two problems.
    double trial[2];
    double* PA;
    double* PB;
};

// Circle -------------------------------------------------------------------------

struct CircleTTT {
    Unknowns u;
    double N[3];
    // Parameter increments from the last evaluation, which ttt_step turns into goals; an
    // evaluation therefore has to precede each step.
    double step[3];
    double centre[3];
    double radius;
};

// Replaces each curve by its tangent line at the current parameter, finds the circle touching the
// three lines, and takes as steps the moves from the current points to the feet of its centre on
// those lines. At the solution the feet are the points themselves and the steps vanish.
void ttt_eval(KV_ITER* it)
{
    CircleTTT* c = static_cast<CircleTTT*>(it->data);
    Unknowns* u = &c->u;
    const int dim = u->dim;
    double P[3][3] = {}, T[3][3] = {}, Nn[3][3] = {};
    for (int k = 0; k < 3; ++k)
        if (!eval_k(u, k, P[k], T[k], nullptr)) {
            it->err = 1;
            return;
        }
    double G[3] = {};
    // The centroid of the three points picks the side of each tangent on which the circle is
    // sought: normals are turned to point towards it, and one at right angles to that direction
    // keeps its sign.
    for (int d = 0; d < dim; ++d) G[d] = (P[0][d] + P[1][d] + P[2][d]) / 3.0;
    for (int k = 0; k < 3; ++k) {
        turn(T[k], c->N, dim, Nn[k]);
        const double l = std::sqrt(dot(Nn[k], Nn[k], dim));
        // Besides a vanishing derivative, this catches a 3-D tangent parallel to the plane normal,
        // which has no direction within the plane.
        if (!(l > 0.0)) {
            it->err = 1;
            return;
        }
        double s = 0.0;
        for (int d = 0; d < dim; ++d) {
            Nn[k][d] /= l;
            s += (G[d] - P[k][d]) * Nn[k][d];
        }
        if (s < 0.0)
            for (int d = 0; d < dim; ++d) Nn[k][d] = -Nn[k][d];
    }
    // C = P1 + a T1 + r N1 at distance r from the tangent lines at P2, P3.
    double e[3][3];
    for (int k = 0; k < 3; ++k)
        for (int d = 0; d < dim; ++d) e[k][d] = Nn[0][d] - Nn[k][d];
    double p12[3], p13[3];
    for (int d = 0; d < dim; ++d) p12[d] = P[0][d] - P[1][d], p13[d] = P[0][d] - P[2][d];
    // Row k states (C - Pk) . Nk = r with unit Nk, the unknowns being a and r. For points (0,-1),
    // (1,0), (-1,0) with tangents (1,0), (0,1), (0,-1) the normals become (0,1), (-1,0), (1,0);
    // then det = 2, a = 0, r = 1 and the centre is (0,0).
    const double a11 = dot(T[0], Nn[1], dim), a12 = dot(e[1], Nn[1], dim);
    const double a21 = dot(T[0], Nn[2], dim), a22 = dot(e[2], Nn[2], dim);
    const double b1 = -dot(p12, Nn[1], dim), b2 = -dot(p13, Nn[2], dim);
    const double det = a11 * a22 - a12 * a21;
    // Three parallel tangents give a11 = a21 = 0 and end here, since no single circle is then
    // determined.
    if (det == 0.0) {
        it->err = 1;
        return;
    }
    const double a = (b1 * a22 - a12 * b2) / det;
    const double r = (a11 * b2 - b1 * a21) / det;
    double C[3] = {};
    for (int d = 0; d < dim; ++d) C[d] = P[0][d] + a * T[0][d] + r * Nn[0][d];
    const double t2 = dot(T[1], T[1], dim), t3 = dot(T[2], T[2], dim);
    if (t2 == 0.0 || t3 == 0.0) {
        it->err = 1;
        return;
    }
    double c2[3], c3[3];
    for (int d = 0; d < dim; ++d) c2[d] = C[d] - P[1][d], c3[d] = C[d] - P[2][d];
    // Dividing by the squared tangent length gives the foot's offset in parameter units, as a
    // already is for the first curve.
    const double d2 = dot(c2, T[1], dim) / t2, d3 = dot(c3, T[2], dim) / t3;
    c->step[0] = a;
    c->step[1] = d2;
    c->step[2] = d3;
    for (int d = 0; d < 3; ++d) c->centre[d] = d < dim ? C[d] : 0.0;
    c->radius = std::fabs(r);
    // Sum of the squared lengths in space of the three moves, scaled so that a combined move of
    // 1e-6 gives 1. The curves' parametrisation speed thus cancels out.
    it->resid = (dot(T[0], T[0], dim) * a * a + t2 * d2 * d2 + t3 * d3 * d3) / 1e-12;
}

void ttt_step(KV_ITER* it)
{
    CircleTTT* c = static_cast<CircleTTT*>(it->data);
    for (int k = 0; k < 3; ++k) goal_of(&c->u, k) = t_of(&c->u, k) + c->step[k];
}

// Common perpendicular ---------------------------------------------------------

struct CommonPerp {
    Unknowns u;
    double step[2];
    double F1[3];
    double F2[3];
};

// Newton on D . D1 = 0 and D . D2 = 0 with D = C1 - C2. These hold wherever the distance is
// stationary, so the start decides which perpendicular is reached, and a crossing of the curves
// satisfies them too.
void perp_eval(KV_ITER* it)
{
    CommonPerp* p = static_cast<CommonPerp*>(it->data);
    Unknowns* u = &p->u;
    const int dim = u->dim;
    double C1[3] = {}, D1[3] = {}, E1[3] = {}, C2[3] = {}, D2[3] = {}, E2[3] = {};
    if (!eval_k(u, 0, C1, D1, E1) || !eval_k(u, 1, C2, D2, E2)) {
        it->err = 1;
        return;
    }
    double D[3] = {};
    for (int d = 0; d < dim; ++d) D[d] = C1[d] - C2[d];
    const double l1 = dot(D1, D1, dim), l2 = dot(D2, D2, dim);
    if (l1 == 0.0 || l2 == 0.0) {
        it->err = 1;
        return;
    }
    const double j11 = l1 + dot(D, E1, dim), j12 = -dot(D1, D2, dim);
    const double j21 = dot(D1, D2, dim), j22 = dot(D, E2, dim) - l2;
    const double r1 = -dot(D, D1, dim), r2 = -dot(D, D2, dim);
    const double det = j11 * j22 - j12 * j21;
    const double eps = 2.220446049250313e-16;
    // The determinant is compared with the size of its own two products, so the test does not
    // depend on the curves' scale. Parallel straight lines cancel to zero here.
    if (std::fabs(det) > (std::fabs(j11 * j22) + std::fabs(j12 * j21)) * 10.0 * eps) {
        p->step[0] = (r1 * j22 - j12 * r2) / det;
        p->step[1] = (j11 * r2 - r1 * j21) / det;
    } else {
        // Half a step along each diagonal alone.
        p->step[0] = 0.5 * r1 / (j11 != 0.0 ? j11 : l1);
        p->step[1] = 0.5 * r2 / (j22 != 0.0 ? j22 : l2);
    }
    for (int d = 0; d < 3; ++d) p->F1[d] = C1[d], p->F2[d] = C2[d];
    // Squared components of D along the two unit tangents; combined components of 1e-6 give 1.
    it->resid = (r1 * r1 / l1 + r2 * r2 / l2) / 1e-12;
}

void perp_step(KV_ITER* it)
{
    CommonPerp* p = static_cast<CommonPerp*>(it->data);
    for (int k = 0; k < 2; ++k) goal_of(&p->u, k) = t_of(&p->u, k) + p->step[k];
}

}  // namespace

// Solves for parallel tangents (f1 = 0) and a chord g parallel to the second tangent (f2 = 0),
// which together make the chord tangent to both curves. The points go to PA and PB before the
// checks below, so the caller's arrays change even if the solve then fails.
void kv_line_tt_residual(KV_ITER* it)
{
    LineTT* l = static_cast<LineTT*>(it->data);
    Unknowns* u = &l->u;
    const int dim = u->dim;
    double P1[3] = {}, D1[3] = {}, E1[3] = {}, P2[3] = {}, D2[3] = {}, E2[3] = {};
    if (!eval_k(u, 0, P1, D1, E1) || !eval_k(u, 1, P2, D2, E2)) {
        it->err = 1;
        return;
    }
    double g[3] = {}, Rg[3], R1[3], R2[3];
    for (int d = 0; d < dim; ++d) g[d] = P1[d] - P2[d];
    turn(g, l->N, dim, Rg);
    turn(D1, l->N, dim, R1);
    turn(D2, l->N, dim, R2);
    if (l->PA)
        for (int d = 0; d < dim; ++d) l->PA[d] = P1[d];
    if (l->PB)
        for (int d = 0; d < dim; ++d) l->PB[d] = P2[d];
    const double f1 = dot(D1, R2, dim), f2 = dot(D2, Rg, dim);
    const double d1 = dot(D1, D1, dim), d2 = dot(D2, D2, dim), gg = dot(g, g, dim);
    double x[2];
    // Coincident points leave the line without a direction, and a zero derivative leaves a tangent
    // without one. The system is Newton's with signs turned: since a . (b x N) = -b . (a x N), the
    // derivative of f2 along the first curve is -f1, which is why f1 serves both as right side and
    // as coefficient.
    if (!(d1 * d2 * gg > 0.0) ||
        kv_solve2(x, -dot(E1, R2, dim), dot(E2, R1, dim), f1, f1, -dot(E2, Rg, dim), f2) != 1) {
        it->err = 1;
        return;
    }
    l->trial[0] = t_of(u, 0) + x[0];
    l->trial[1] = t_of(u, 1) + x[1];
    const double h = dot(D1, Rg, dim);
    // For tangents in the plane this is the sum of the squared sines between the chord and each
    // tangent, times factor. With 2^26, one angle of about 2^-13 and the other zero give 1.
    it->resid = (f2 * f2 / d2 + h * h / d1) * l->factor / gg;
}

// Clears the evaluation's error flag; after a failed evaluation trial still holds the earlier
// proposal.
void kv_line_tt_update(KV_ITER* it)
{
    LineTT* l = static_cast<LineTT*>(it->data);
    it->err = 0;
    goal_of(&l->u, 0) = l->trial[0];
    goal_of(&l->u, 1) = l->trial[1];
}

// Returns -2 for unusable input, otherwise the driver's own code. The parameters are written back
// whatever that code is, so a caller needing its starting values must keep them. plane matters for
// 3-D curves alone.
int kv_line_tan_tan(KV_OB* A, double* tA, KV_OB* B, double* tB, const double* plane, double* PA,
                    double* PB)
{
    if (!A || !B || !tA || !tB) return -2;
    LineTT l;
    init(&l.u, &l, kv_line_tt_update, kv_line_tt_residual, 20, 4);
    if (!add(&l.u, A, *tA) || !add(&l.u, B, *tB)) return -2;
    l.N[0] = l.N[1] = 0.0;
    l.N[2] = 1.0;
    if (l.u.dim == 3 && !unit_normal(plane, l.N)) return -2;
    l.factor = 67108864.0;  // 1 / 2^-26: the residual's bound at the start
    // Starting values, so that an update following a failed first evaluation asks for no move.
    l.trial[0] = t_of(&l.u, 0);
    l.trial[1] = t_of(&l.u, 1);
    l.PA = PA;
    l.PB = PB;
    const int r = kv_it_solve(&l.u.it);
    *tA = t_of(&l.u, 0);
    *tB = t_of(&l.u, 1);
    return r;
}

int kv_circle_ttt(KV_OB* c1, double* t1, KV_OB* c2, double* t2, KV_OB* c3, double* t3,
                  const double* plane, double* radius, double* centre)
{
    if (!c1 || !c2 || !c3 || !t1 || !t2 || !t3 || !radius || !centre) return -2;
    CircleTTT c;
    init(&c.u, &c, ttt_step, ttt_eval, 1000, 8);
    if (!add(&c.u, c1, *t1) || !add(&c.u, c2, *t2) || !add(&c.u, c3, *t3)) return -2;
    c.N[0] = c.N[1] = 0.0;
    c.N[2] = 1.0;
    if (c.u.dim == 3 && !unit_normal(plane, c.N)) return -2;
    const int r = kv_it_solve(&c.u.it);
    // The parameters, radius and centre are left untouched unless the driver reports 0; its other
    // codes are reduced to -1 or 1.
    if (r != 0) return r < 0 ? -1 : 1;
    *t1 = t_of(&c.u, 0);
    *t2 = t_of(&c.u, 1);
    *t3 = t_of(&c.u, 2);
    *radius = c.radius;
    for (int d = 0; d < c.u.dim; ++d) centre[d] = c.centre[d];
    return 0;
}

int kv_crv_common_perp(KV_OB* c1, double* s, KV_OB* c2, double* t, double* F1, double* F2)
{
    if (!c1 || !c2 || !s || !t) return -2;
    CommonPerp p;
    init(&p.u, &p, perp_step, perp_eval, 20, 2);
    if (!add(&p.u, c1, *s) || !add(&p.u, c2, *t)) return -2;
    const int r = kv_it_solve(&p.u.it);
    if (r != 0) return r < 0 ? -1 : 1;
    *s = t_of(&p.u, 0);
    *t = t_of(&p.u, 1);
    // F1 and F2 may be null and receive as many coordinates as the curves have, taken from the
    // last completed evaluation.
    for (int d = 0; d < p.u.dim; ++d) {
        if (F1) F1[d] = p.F1[d];
        if (F2) F2[d] = p.F2[d];
    }
    return 0;
}
