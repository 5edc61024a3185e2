// kv_param.cpp: generic evaluation and queries of parametric objects.
#include "kv/object/base/kv_param.h"

#include <cmath>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Routes operations on parametric objects to the function slots of the object's class record and
// builds geometric queries on top. The thin wrappers fail with -1 or null when the object is of
// the wrong level or the slot is empty. Tangents, curvature and normals start from an evaluation
// and turn to control points or second derivatives where first derivatives degenerate. Continuity
// tests compare directions from different sides of span breaks, and the probe frame combines these
// evaluators.
KV_CLASS* class_at(KV_OB* ob, int level)
{
    if (!ob || !kv_is_a(ob->rec, level)) return nullptr;
    return kv_get_class(ob->rec);
}

double domain_tol(const double* d)
{
    return std::fabs(d[1] - d[0]) * kv_tol_rel;
}

}  // namespace

// ---------------------------------------------------------------------------
// One-parameter evaluation.

int kv_eval1(double t, KV_OB* ob, int side, int n, double** P)
{
    KV_CLASS* c = class_at(ob, KV_POB1_ID);
    // Must come before the trimming loop, which reads P[n]: a null P or a negative n would index
    // out of bounds there.
    if (!c || !c->eval.one || n < 0 || !P) return -1;
    while (n > 0 && !P[n]) --n;
    // Outputs {P, null, null} with n = 2 are trimmed to n = 0, a point evaluation. With the point
    // null too, the slot is not called, so this 0 does not tell whether t is a break.
    if (n == 0 && !P[0]) return 0;
    return c->eval.one(t, ob, side, n, P);
}

int kv_eval1_0(double t, KV_OB* ob, double* P)
{
    double* out[1] = {P};
    return kv_eval1(t, ob, 1, 0, out);
}

int kv_eval1_1(double t, KV_OB* ob, double* P, double* D1)
{
    double* out[2] = {P, D1};
    return kv_eval1(t, ob, 1, 1, out);
}

int kv_eval1_2(double t, KV_OB* ob, double* P, double* D1, double* D2)
{
    double* out[3] = {P, D1, D2};
    return kv_eval1(t, ob, 1, 2, out);
}

int kv_eval1_0_left(double t, KV_OB* ob, double* P)
{
    double* out[1] = {P};
    return kv_eval1(t, ob, -1, 0, out);
}

int kv_eval1_1_left(double t, KV_OB* ob, double* P, double* D1)
{
    double* out[2] = {P, D1};
    return kv_eval1(t, ob, -1, 1, out);
}

// Normalises D1 for the tangent, then removes from D2 its part along the tangent and divides by
// |D1|^2. For D1 = (2, 0) and D2 = (1, 4): T = (1, 0), D2 . T = 1, and K = (0, 4) / 4 = (0, 1).
int kv_tan_curv_from_derivs(const double* D1, const double* D2, double tol, int n, double* T,
                            double* K)
{
    if (!D1 || (K && !D2) || n <= 0 || tol < 0.0) return -1;
    const double len2 = kv_v_len2(D1, n);
    const double len = std::sqrt(len2);
    // Returns before the divisions by len and len2, so even a tolerance of 0 catches a zero
    // derivative.
    if (len <= tol) {
        if (T) kv_v_zero(T, n);
        if (K) kv_v_zero(K, n);
        return 1;
    }
    // K needs the unit tangent even when the caller does not want T, so scratch space takes its
    // place then.
    KV_SCRATCH<48> scratch(T ? 0 : static_cast<size_t>(n));
    double* U = T ? T : scratch.data();
    if (!U) return -1;
    for (int i = 0; i < n; ++i) U[i] = D1[i] / len;
    if (K) {
        const double d = kv_v_dot(D2, U, n);
        for (int i = 0; i < n; ++i) K[i] = (D2[i] - d * U[i]) / len2;
        // A curvature vector that is not perpendicular to the tangent is
        // rounding noise of a vanishing second derivative.
        if (std::fabs(kv_v_dot(U, K, n)) > kv_sqrt_eps * kv_v_len(K, n)) kv_v_zero(K, n);
    }
    return 0;
}

// Evaluates to order 1 for T alone and 2 with K, then hands the derivatives to
// kv_tan_curv_from_derivs. The evaluation's own 0 or 1 stays the result even after a degenerate
// tangent, so callers still learn about breaks.
int kv_eval1_tan_curv(double t, KV_OB* ob, int side, double* P, double* T, double* K)
{
    if (!T && !K) {
        double* out[1] = {P};
        return kv_eval1(t, ob, side, 0, out);
    }
    const int dim = kv_dim(ob);
    if (dim < 1 || !class_at(ob, KV_POB1_ID)) return -1;
    KV_SCRATCH<48> scratch(2 * static_cast<size_t>(dim));
    double* D = scratch.data();
    if (!D) return -1;
    double* out[3] = {P, D, D + dim};
    const int n = K ? 2 : 1;
    const int r = kv_eval1(t, ob, side, n, out);
    if (r < 0) return -1;
    // The zero tolerance of the first derivative scales with the object's
    // size over its parameter length.
    double size = 1.0;
    KV_BOX* box = kv_obj_box(ob);
    if (box && !(box->max[0] < box->min[0])) size = kv_v_dist(box->min, box->max, dim);
    double tol = kv_eps * size;
    double dom[2];
    // A diagonal of 10 over a parameter length of 2 gives 10 * kv_eps / 2 = 5 * kv_eps. Stretching
    // the parameter interval shrinks the derivative and the tolerance alike.
    if (kv_domain(ob, dom) == 0 && dom[1] != dom[0]) tol /= std::fabs(dom[1] - dom[0]);
    const int degenerate = kv_tan_curv_from_derivs(D, K ? D + dim : nullptr, tol, dim, T, K);
    if (degenerate < 0) return -1;
    // K is already zero here and only T gets replaced. A caller that asked for K alone gets -1,
    // not a zero curvature.
    if (degenerate == 1) {
        if (!T || kv_degen_tan(ob, t, side, T) != 0) return -1;
    }
    return r;
}

int kv_eval1_tan(double t, KV_OB* ob, double* P, double* T)
{
    return kv_eval1_tan_curv(t, ob, 1, P, T, nullptr);
}

int kv_eval1_curv(double t, KV_OB* ob, double* P, double* K)
{
    return kv_eval1_tan_curv(t, ob, 1, P, nullptr, K);
}

int kv_eval1_tan_left(double t, KV_OB* ob, double* P, double* T)
{
    return kv_eval1_tan_curv(t, ob, -1, P, T, nullptr);
}

int kv_eval1_curv_left(double t, KV_OB* ob, double* P, double* K)
{
    return kv_eval1_tan_curv(t, ob, -1, P, nullptr, K);
}

namespace {

// Unit vector from a to the first of `count` points along the chain (next or
// prev) that differs from it, relative to size; -1 when none does.
int leg_direction(KV_NODE* from, bool forward, const KV_SPLINE* bs, double* T)
{
    const int dim = bs->dim;
    KV_SCRATCH<48> scratch(2 * static_cast<size_t>(dim));
    double* A = scratch.data();
    if (!A || !from->Pw) return -1;
    double* B = A + dim;
    auto euclid = [&](const double* Pw, double* out) {
        // Homogeneous points are divided out; stored Euclidean ones are used
        // as they are.
        const double w = bs->rat == -1 && Pw[dim] != 0.0 ? Pw[dim] : 1.0;
        // The weight sits after the dim coordinates: Pw = (4, 6, 2) with dim 2 and rat -1 becomes
        // (2, 3).
        for (int c = 0; c < dim; ++c) out[c] = Pw[c] / w;
    };
    euclid(from->Pw, A);
    for (KV_NODE* x = forward ? from->next : from->prev; x && x->Pw;
         x = forward ? x->next : x->prev) {
        euclid(x->Pw, B);
        // Coinciding control points give a zero leg, so the walk passes over them until a usable
        // direction appears or the chain ends.
        if (kv_v_same_rel(A, B, dim)) continue;
        // Walking backward swaps the subtraction, so T points toward increasing parameters from
        // either end.
        for (int c = 0; c < dim; ++c) T[c] = forward ? B[c] - A[c] : A[c] - B[c];
        return kv_v_unit(T, dim) ? 0 : -1;
    }
    return -1;
}

int spline_degen_tan(KV_SPLINE* bs, double t, int side, double* T)
{
    const int dim = bs->dim;
    if (dim < 1 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return -1;
    // The span is taken from bs->node and not searched for: an end is recognised only while
    // bs->node is the first or last span.
    KV_NODE* s = bs->node;
    const bool first = s == bs->node0;
    const bool last = s && s->next == bs->noden;
    if (first && std::fabs(t - *bs->node0->t) <= kv_tol_rel) {
        KV_NODE* outer = bs->node0;
        // With m = 4 the loop steps back 3 nodes, fewer if the chain ends, and the outermost knot
        // must equal the end knot. An unclamped end returns -1 without trying the second
        // derivative.
        for (int i = 1; i < bs->m && outer->prev; ++i) outer = outer->prev;
        if (!outer->t || *outer->t != *bs->node0->t) return -1;
        if (leg_direction(bs->node0, true, bs, T) == 0) return 0;
    } else if (last && std::fabs(t - *bs->noden->t) <= kv_tol_rel) {
        KV_NODE* outer = bs->noden;
        for (int i = 1; i < bs->m && outer->next; ++i) outer = outer->next;
        if (!outer->t || *outer->t != *bs->noden->t || !outer->Pw) return -1;
        if (leg_direction(outer, false, bs, T) == 0) return 0;
    }
    KV_SCRATCH<48> scratch(2 * static_cast<size_t>(dim));
    double* D = scratch.data();
    if (!D) return -1;
    // Only trailing nulls lower the order in kv_eval1, so the last entry keeps n at 2 while the
    // point and first derivative are skipped.
    double* out[3] = {nullptr, nullptr, D};
    (void)side;
    if (kv_eval1(t, bs, 1, 2, out) < 0) return -1;
    for (int c = 0; c < dim; ++c) T[c] = D[c];
    return kv_v_unit(T, dim) ? 0 : -1;
}

}  // namespace

int kv_degen_tan(KV_OB* ob, double t, int side, double* T)
{
    if (!ob || !T) return -1;
    switch (ob->rec) {
    case KV_SPLINE_ID: return spline_degen_tan(static_cast<KV_SPLINE*>(ob), t, side, T);
    case KV_CURVE_ID: {
        KV_CURVE* crv = static_cast<KV_CURVE*>(ob);
        KV_SPLINE* bs = crv->bs ? crv->bs : crv->bs0;
        return bs ? spline_degen_tan(bs, t, side, T) : -1;
    }
    case KV_TEDGE_ID: {
        KV_TEDGE* te = static_cast<KV_TEDGE*>(ob);
        KV_OB* edge = kv_te_edge(te);
        if (!te->revedge || !edge) return -1;
        // A reversed edge runs its parameter backward: t = 3 from side 1 is -3 on the underlying
        // edge from side -1. The tangent found there points the opposite way, hence the negation.
        const int r = kv_degen_tan(edge, -t, -side, T);
        if (r == 0) {
            const int dim = kv_dim(edge);
            for (int c = 0; c < dim; ++c) T[c] = -T[c];
        }
        return r;
    }
    default: return -1;
    }
}

int kv_span_count(KV_OB* ob)
{
    KV_CLASS* c = class_at(ob, KV_POB1_ID);
    return c && c->span_count.one ? c->span_count.one(ob) : -1;
}

int kv_span_breaks(KV_OB* ob, double* values)
{
    KV_CLASS* c = class_at(ob, KV_POB1_ID);
    if (!c || !c->span_breaks.one || !values) return -1;
    return c->span_breaks.one(ob, values);
}

int kv_t_position(KV_OB* ob, double t)
{
    KV_CLASS* c = class_at(ob, KV_POB1_ID);
    return c && c->param_position ? c->param_position(ob, t) : -1;
}

// Keeps cuts away from the ends, where a piece would have almost no length. Near or beyond the
// upper end ob itself comes back unsplit, so a caller must compare pointers before deleting either
// object.
KV_OB* kv_pob1_split(KV_OB* ob, double t)
{
    KV_CLASS* c = class_at(ob, KV_POB1_ID);
    double d[2];
    if (!c || !c->split || kv_domain(ob, d) != 0) return nullptr;
    const double tol = domain_tol(d);
    if (t <= d[0] + tol) return nullptr;
    if (t >= d[1] - tol) return ob;
    return c->split(ob, t);
}

// Cuts a copy, front first, and leaves ob alone. For [0, 10] with ta = 2 and tb = 5, the first
// split takes off [0, 2] and leaves [2, 10]; the second returns [2, 5] and leaves [5, 10], which
// is deleted. The caller owns the result.
KV_OB* kv_pob1_sub(KV_OB* ob, double ta, double tb)
{
    double d[2];
    if (!class_at(ob, KV_POB1_ID) || kv_domain(ob, d) != 0) return nullptr;
    const double tol = domain_tol(d);
    if (!(tb - ta > tol)) return nullptr;
    KV_OB* copy = kv_copy(ob);
    if (!copy) return nullptr;
    if (ta > d[0] + tol) {
        KV_OB* before = kv_pob1_split(copy, ta);
        if (!before) {
            kv_delete(&copy);
            return nullptr;
        }
        if (before == copy) {
            // ta lies at the copy's end: nothing remains after it.
            kv_delete(&copy);
            return nullptr;
        }
        kv_delete(&before);
    }
    if (tb < d[1] - tol) {
        KV_OB* part = kv_pob1_split(copy, tb);
        if (!part) {
            kv_delete(&copy);
            return nullptr;
        }
        // kv_pob1_split may return copy itself; deleting it then would free the result.
        if (part != copy) kv_delete(&copy);
        return part;
    }
    return copy;
}

int kv_is_g1_at(KV_OB* ob, double t)
{
    const int dim = kv_dim(ob);
    if (dim < 1) return 0;
    KV_SCRATCH<48> scratch(2 * static_cast<size_t>(dim));
    double* R = scratch.data();
    if (!R) return 0;
    double* L = R + dim;
    const int r = kv_eval1_tan(t, ob, nullptr, R);
    // 0 marks a point that is no break, so the left side needs no evaluation; a break (1) goes on
    // to compare both tangents.
    if (r == 0) return 1;
    if (r != 1 || kv_eval1_tan_left(t, ob, nullptr, L) < 0) return 0;
    return kv_v_dot(R, L, dim) >= kv_cos_angle_tol ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Two-parameter evaluation.

int kv_eval2(double u, double v, KV_OB* ob, int quadrant, int n, double** P)
{
    KV_CLASS* c = class_at(ob, KV_POB2_ID);
    if (!c || !c->eval.two || n < 0 || !P) return -1;
    return c->eval.two(u, v, ob, quadrant, n, P);
}

int kv_eval2_0(double u, double v, KV_OB* ob, double* P)
{
    double* out[1] = {P};
    return kv_eval2(u, v, ob, 1, 0, out);
}

int kv_eval2_1(double u, double v, KV_OB* ob, double* P, double* Pu, double* Pv)
{
    double* out[3] = {P, Pu, Pv};
    return kv_eval2(u, v, ob, 1, 1, out);
}

int kv_eval2_2(double u, double v, KV_OB* ob, double* P, double* Pu, double* Pv, double* Puu,
               double* Puv, double* Pvv)
{
    double* out[6] = {P, Pu, Pv, Puu, Puv, Pvv};
    return kv_eval2(u, v, ob, 1, 2, out);
}

// Takes the cross product of the first partials and, where kv_v_cross_classify gives nonzero, the
// product's rate of change instead. The result 0 or 1 names the route taken, not whether (u, v)
// lies on a break.
int kv_srf_normal_partials(double u, double v, KV_OB* ob, int quadrant, double* P, double* Pu,
                           double* Pv, double* N)
{
    if (!N || kv_dim(ob) != 3) return -1;
    double w[6][3];
    double* out[6] = {P, w[0], w[1], w[2], w[3], w[4]};
    if (kv_eval2(u, v, ob, quadrant, 1, out) < 0) return -1;
    // Copied before the second evaluation can rewrite w, and left at their raw lengths.
    if (Pu) kv_v_copy(w[0], Pu, 3);
    if (Pv) kv_v_copy(w[1], Pv, 3);
    int result = 0;
    if (kv_v_cross_classify(w[0], w[1], N) != 0) {
        if (kv_eval2(u, v, ob, quadrant, 2, out) < 0) return -1;
        double dom[4];
        if (kv_domain(ob, dom) != 0) return -1;
        const int q = quadrant >= 1 && quadrant <= 4 ? quadrant : 1;
        double su, sv;
        // su and sv choose a step into the domain: up from the lower end, down from the upper end,
        // elsewhere toward the quadrant's side. An interior point in quadrant 2 gives (-1, 1); at
        // the upper u end su is -1 even for quadrant 1.
        if (std::fabs(u - dom[0]) <= kv_tol_rel)
            su = 1.0;
        else if (std::fabs(u - dom[2]) > kv_tol_rel && (q == 1 || q == 4))
            su = 1.0;
        else
            su = -1.0;
        if (std::fabs(v - dom[1]) <= kv_tol_rel)
            sv = 1.0;
        else if (std::fabs(v - dom[3]) > kv_tol_rel && (q == 1 || q == 2))
            sv = 1.0;
        else
            sv = -1.0;
        // The derivative of Pu x Pv along (su, sv).
        double a[3], b[3], x[3], y[3];
        for (int c = 0; c < 3; ++c) {
            // w[2], w[3] and w[4] hold Puu, Puv and Pvv. By the product rule the derivative is (su
            // Puu + sv Puv) x Pv + Pu x (su Puv + sv Pvv); where Pu x Pv vanishes, it gives the
            // direction of the normals a small step away.
            a[c] = su * w[2][c] + sv * w[3][c];
            b[c] = su * w[3][c] + sv * w[4][c];
        }
        kv_v_cross(a, w[1], x);
        kv_v_cross(w[0], b, y);
        for (int c = 0; c < 3; ++c) N[c] = x[c] + y[c];
        result = 1;
    }
    if (!kv_v_unit(N, 3)) return -1;
    return result;
}

int kv_srf_pt_normal(double u, double v, KV_OB* ob, int quadrant, double* P, double* N)
{
    return kv_srf_normal_partials(u, v, ob, quadrant, P, nullptr, nullptr, N);
}

int kv_srf_normal(double u, double v, KV_OB* ob, int quadrant, double* N)
{
    return kv_srf_normal_partials(u, v, ob, quadrant, nullptr, nullptr, nullptr, N);
}

KV_OB* kv_iso_crv(KV_OB* ob, double t, int index)
{
    KV_CLASS* c = class_at(ob, KV_POB2_ID);
    double d[4];
    if (!c || !c->iso_curve || (index != 1 && index != 2) || kv_domain(ob, d) != 0) return nullptr;
    // The domain holds both lower limits before both upper ones, u0, v0, u1, v1, so index 1 pairs
    // entries 0 and 2 and index 2 pairs 1 and 3.
    const double lo = index == 1 ? d[0] : d[1];
    const double hi = index == 1 ? d[2] : d[3];
    const double widen = (hi - lo) * kv_tol_rel;
    if (t < lo - widen || t > hi + widen) return nullptr;
    return c->iso_curve(ob, t, index);
}

int kv_q_spans2(KV_OB* ob, int* nu, int* nv)
{
    KV_CLASS* c = class_at(ob, KV_POB2_ID);
    return c && c->span_count.two ? c->span_count.two(ob, nu, nv) : -1;
}

int kv_q_breaks2(KV_OB* ob, double* ubreaks, double* vbreaks)
{
    KV_CLASS* c = class_at(ob, KV_POB2_ID);
    return c && c->span_breaks.two ? c->span_breaks.two(ob, ubreaks, vbreaks) : -1;
}

// ---------------------------------------------------------------------------
// Every parametric object.

int kv_closest_param(KV_OB* ob, const double* point, double* params)
{
    KV_CLASS* c = class_at(ob, KV_POB_ID);
    if (!c || !c->closest_param || !point || !params) return -1;
    return c->closest_param(ob, point, params);
}

// Callers here size out by the kind of object: two values for a one-parameter object, four for a
// two-parameter one.
int kv_domain(KV_OB* ob, double* out)
{
    KV_CLASS* c = class_at(ob, KV_POB_ID);
    if (!c || !c->domain || !out) return -1;
    return c->domain(ob, out);
}

int kv_pt_on_pob(KV_OB* ob, const double* point, double tol, double* params)
{
    KV_CLASS* c = class_at(ob, KV_POB_ID);
    if (!c || !c->pt_on || !point || !params) return -1;
    return c->pt_on(ob, point, tol, params);
}

namespace {

int is_g1_curve(KV_OB* ob)
{
    const int spans = kv_span_count(ob);
    if (spans < 0) return 0;
    if (spans < 2) return 1;
    const int dim = kv_dim(ob);
    if (dim < 1) return 0;
    KV_SCRATCH<48> breaks(static_cast<size_t>(spans) + 1);
    KV_SCRATCH<48> tangents(2 * static_cast<size_t>(dim));
    double* b = breaks.data();
    double* R = tangents.data();
    if (!b || !R) return 0;
    double* L = R + dim;
    const int count = kv_span_breaks(ob, b);
    if (count < 0 || count > spans + 1) return 0;
    // The first and last breaks are left out: three spans give four breaks, and those at index 1
    // and 2 are tested. The seam of a closed curve is therefore not compared.
    for (int i = 1; i + 1 < count; ++i) {
        if (kv_eval1_tan(b[i], ob, nullptr, R) < 0 || kv_eval1_tan_left(b[i], ob, nullptr, L) < 0)
            return 0;
        if (!(kv_v_dot(R, L, dim) >= kv_cos_angle_tol)) return 0;
    }
    return 1;
}

int is_g1_surface(KV_OB* ob)
{
    if (kv_dim(ob) != 3) return 0;
    int nu = 0, nv = 0;
    if (kv_q_spans2(ob, &nu, &nv) < 0 || nu < 1 || nv < 1) return 0;
    if (nu == 1 && nv == 1) return 1;
    KV_SCRATCH<48> ub(static_cast<size_t>(nu) + 1), vb(static_cast<size_t>(nv) + 1);
    double* u = ub.data();
    double* v = vb.data();
    if (!u || !v || kv_q_breaks2(ob, u, v) < 0) return 0;
    // Test values: the inner breaks, or the middle of a one-span direction.
    double mid_u = 0.5 * (u[0] + u[1]), mid_v = 0.5 * (v[0] + v[1]);
    // A direction without inner breaks still needs one value to pair with the other's. With nu = 3
    // and nv = 1 the test points are (u[1], mid_v) and (u[2], mid_v).
    const double* us = nu > 1 ? u + 1 : &mid_u;
    const double* vs = nv > 1 ? v + 1 : &mid_v;
    const int cu = nu > 1 ? nu - 1 : 1, cv = nv > 1 ? nv - 1 : 1;
    for (int i = 0; i < cu; ++i)
        for (int j = 0; j < cv; ++j) {
            double n1[3], nq[3];
            // Quadrant 1 is the reference; the other three normals must agree with it, which
            // covers bends across u, across v and diagonally.
            if (kv_srf_normal(us[i], vs[j], ob, 1, n1) < 0) return 0;
            for (int q = 2; q <= 4; ++q)
                if (kv_srf_normal(us[i], vs[j], ob, q, nq) < 0 ||
                    !(kv_v_dot(n1, nq, 3) >= kv_cos_angle_tol))
                    return 0;
        }
    return 1;
}

}  // namespace

int kv_is_g1(KV_OB* ob)
{
    if (!ob) return 0;
    if (kv_is_a(ob->rec, KV_POB1_ID)) return is_g1_curve(ob);
    if (kv_is_a(ob->rec, KV_POB2_ID)) return is_g1_surface(ob);
    return 0;
}

// ---------------------------------------------------------------------------
// Probe frame.

namespace {

void set3(double* out, const double* v)
{
    if (out)
        for (int c = 0; c < 3; ++c) out[c] = v ? v[c] : 0.0;
}

// Uses the plane of a planar curve and otherwise samples for curvature. Results gather in local
// arrays and are copied out at the end, so a failure leaves the outputs untouched. ob must be a
// spline or a curve, as the casts assume.
int probe_curve(KV_OB* ob, double* Po, double* To, double* So, double* No)
{
    double d[2];
    if (kv_dim(ob) != 3 || kv_domain(ob, d) != 0) return -1;
    double P[3], T[3], K[3], S[3], N[3];
    double n[3];
    const int planar = ob->rec == KV_SPLINE_ID ? kv_bs_plane_normal(static_cast<KV_SPLINE*>(ob), n)
                                               : kv_crv_plane_normal(static_cast<KV_CURVE*>(ob), n);
    if (planar == 1) {
        if (kv_eval1_tan(d[0], ob, P, T) < 0) return -1;
        for (int c = 0; c < 3; ++c) N[c] = -n[c];
        kv_v_cross(N, T, S);
        // A zero side vector cannot complete a frame, so the sampling below takes over.
        if (kv_v_len2(S, 3) > 0.0) {
            set3(Po, P);
            set3(To, T);
            set3(So, S);
            set3(No, N);
            return 0;
        }
    }
    const double step = (d[1] - d[0]) * 0.1;
    for (int i = 0; i <= 10; ++i) {
        // Eleven samples: [0, 5] gives 0, 0.5 and so on to 4.5, and the last uses d[1] itself, so
        // rounding in 10 * step cannot push t past the end.
        const double t = i < 10 ? d[0] + i * step : d[1];
        if (kv_eval1_tan_curv(t, ob, 1, P, T, K) < 0 || kv_v_len2(T, 3) == 0.0) return -1;
        if (kv_v_len2(K, 3) == 0.0) continue;
        kv_v_cross(T, K, N);
        if (!kv_v_unit(N, 3)) continue;
        for (int c = 0; c < 3; ++c) S[c] = K[c];
        kv_v_unit(S, 3);
        set3(Po, P);
        set3(To, T);
        set3(So, S);
        set3(No, N);
        return 0;
    }
    // No sample gave a usable normal, so the point and tangent are those of the last one, at d[1].
    set3(Po, P);
    set3(To, T);
    set3(So, nullptr);
    set3(No, nullptr);
    return 1;
}

int probe_surface(KV_OB* ob, double* Po, double* To, double* So, double* No)
{
    double d[4];
    if (kv_dim(ob) != 3 || kv_domain(ob, d) != 0) return -1;
    const double u = 0.5 * (d[0] + d[2]), v = 0.5 * (d[1] + d[3]);
    double P[3], Pu[3], Pv[3], N[3];
    // The partials are normalised in place, so one of zero length makes the probe fail before the
    // normal is tried.
    if (kv_eval2_1(u, v, ob, P, Pu, Pv) < 0 || !kv_v_unit(Pu, 3) || !kv_v_unit(Pv, 3)) return -1;
    if (kv_srf_normal(u, v, ob, 1, N) < 0) return -1;
    set3(Po, P);
    set3(To, Pu);
    set3(So, Pv);
    set3(No, N);
    return 0;
}

}  // namespace

int kv_probe_frame(KV_OB* ob, double* P, double* T, double* S, double* N)
{
    if (!ob) return -1;
    switch (ob->rec) {
    case KV_LIST_ID:
    case KV_TEDGE_ID:
    case KV_SHELL_ID:
    case KV_PART_ID:
    case KV_ASSEMBLY_ID: {
        // The recursion goes down through first components until it reaches a type with its own
        // geometry; the test against ob stops an object that returns itself from recursing
        // forever.
        KV_OB* first = kv_get_component(ob, 0);
        return first && first != ob ? kv_probe_frame(first, P, T, S, N) : -1;
    }
    case KV_BOUNDARY_ID: {
        KV_CURVE* crv = kv_bnd_to_crv(static_cast<KV_BOUNDARY*>(ob));
        if (!crv) return -1;
        const int r = probe_curve(crv, P, T, S, N);
        // The curve is a temporary owned here, and probe_curve has already copied its results out.
        // kv_delete takes the address of a KV_OB pointer, hence tmp.
        KV_OB* tmp = crv;
        kv_delete(&tmp);
        return r;
    }
    case KV_SPLINE_ID:
    case KV_CURVE_ID: return probe_curve(ob, P, T, S, N);
    case KV_FACE_ID: {
        // The middle is taken over the surface's whole domain; the face's boundaries are not
        // consulted.
        KV_SURFACE* srf = static_cast<KV_FACE*>(ob)->srf;
        return srf && srf->rec == KV_SURFACE_ID ? probe_surface(srf, P, T, S, N) : -1;
    }
    case KV_SURFACE_ID: return probe_surface(ob, P, T, S, N);
    default: return -1;
    }
}
