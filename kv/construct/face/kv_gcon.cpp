// kv_gcon.cpp: edge continuity, surface feet and tangent meeting points.
#include "kv/construct/face/kv_gcon.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/numeric/kv_dist_misc.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Normals whose cosine reaches this are taken as one direction.
constexpr double kCosTangent = 1.0 - 1e-6;
// Upper limit on the steps of kv_srf_foot_newton; a search still moving after these counts as
// failed.
constexpr int kFootSteps = 17;

KV_SURFACE* face_srf(const KV_TEDGE* te)
{
    if (!te || !te->owner || !te->owner->owner) return nullptr;
    return te->owner->owner->srf;
}

// Both sides of a pair hold the same value, so a later question from the twin is answered without
// computing again.
int set_both(KV_TEDGE* te, int g)
{
    te->gcon = g;
    if (te->twin) te->twin->gcon = g;
    return g;
}

// The unit normal of srf at the end of the edge's pedge that meets the 3-D
// curve's start (at_end false) or end; false when it cannot be had.
bool end_normal(const KV_TEDGE* te, KV_SURFACE* srf, bool at_end, double* N)
{
    double dom[2];
    KV_OB* pedge = te->pedge;
    if (!pedge || kv_domain(pedge, dom) != 0) return false;
    const bool reversed = te->revedge == 1;
    // A reversed p-curve meets the 3-D curve's start at its own end. With a domain of [-2, 0], the
    // start of the curve is found at 0, which is dom[1].
    const double t = at_end != reversed ? dom[1] : dom[0];
    double uv[3] = {0.0, 0.0, 0.0};
    if (kv_eval_crv_pt(t, pedge, uv) < 0) return false;
    return kv_eval_srf_normal(uv[0], uv[1], srf, N) >= 0;
}

// The unit normal of srf at the foot of P, started from the pedge at the
// 3-D curve's parameter t.
bool mid_normal(const KV_TEDGE* te, KV_SURFACE* srf, const double* P, double t, double* N)
{
    double dom[2];
    KV_OB* pedge = te->pedge;
    if (!pedge || kv_domain(pedge, dom) != 0) return false;
    // An exact edge lies on the surface: the point-on-surface test finds
    // its (u, v) wherever the pedge is.  Otherwise, or when that fails, the
    // foot from the pedge.  A pedge reversed by negation runs over [-b, -a].
    if (te->e_tol < kv_eps10) {
        double u = 0.0, v = 0.0;
        int status = 0;
        if (kv_pt_on_srf(srf, P, &u, &v, 1e-6, &status) && kv_eval_srf_normal(u, v, srf, N) >= 0)
            return true;
    }
    double s = te->revedge == 1 ? -t : t;
    // The p-curve's middle is the fallback seed when the parameter falls outside its domain; the
    // negated test also catches NaN.
    if (!(s >= dom[0] && s <= dom[1])) s = 0.5 * (dom[0] + dom[1]);
    double uv[3] = {0.0, 0.0, 0.0};
    if (kv_eval_crv_pt(s, pedge, uv) < 0) return false;
    if (!kv_srf_foot_newton(P, uv, srf)) return false;
    return kv_eval_srf_normal(uv[0], uv[1], srf, N) >= 0;
}

bool tangent(const double* a, const double* b)
{
    // The absolute value makes opposite normals count as tangent, so the way each surface is
    // oriented does not matter. The limit allows an angle of about 0.0014 radians, or 0.08
    // degrees.
    return std::fabs(kv_v_dot(a, b, 3)) >= kCosTangent;
}

// Calls fn on every trimmed edge of the face's boundaries.
template <class Fn> void each_edge_gcon(KV_FACE* face, Fn fn)
{
    KV_BOUNDARY* b0 = face->ob;
    KV_BOUNDARY* b = b0;
    while (b) {
        KV_TEDGE* e0 = b->te0;
        KV_TEDGE* e = e0;
        while (e) {
            // The edge's next link is read after fn returns, so fn must not unlink or free the
            // edge.
            fn(e);
            e = e->next;
            if (e == e0) break;
        }
        b = b->next;
        if (b == b0) break;
    }
}

bool eval_d1(KV_SURFACE* srf, const double* uv, double* S, double* Su, double* Sv)
{
    if (srf->stype == KV_BS_POWER || srf->stype == KV_BS_POWER01) {
        KV_SPT_GRID1 g;
        KV_SPOINT* grid = kv_init_spt_d1(&g);
        kv_eval_bibez(uv[0], uv[1], 1, 1, srf, grid);
        for (int c = 0; c < 3; ++c) {
            S[c] = g.v[0][c];
            Su[c] = g.v[1][c];
            Sv[c] = g.v[2][c];
        }
        return true;
    }
    return kv_eval_srf_d1(uv[0], uv[1], srf, S, Su, Sv) >= 0;
}

double clamp(double x, double lo, double hi)
{
    return x < lo ? lo : x > hi ? hi : x;
}

}  // namespace

int kv_te_gcon(KV_TEDGE* te, int* status)
{
    if (!te) return -1;
    // Here -1 means not known. It is also what a failed computation stores, so such an edge is
    // tried again on each call.
    if (te->gcon != -1) return te->gcon;
    return kv_te_gcon_compute(te, status);
}

int kv_te_gcon_compute(KV_TEDGE* te, int*)
{
    if (!te) return -1;
    // A value of -2 is kept as it stands and is not replaced by a computed one.
    if (te->gcon == -2) return -2;
    KV_TEDGE* twin = te->twin;
    if (!twin || twin == te) return set_both(te, -1);
    // A twinned pair may hold its 3-D curve on either side.
    KV_OB* edge = te->edge ? te->edge : twin->edge;
    KV_SURFACE* sa = face_srf(te);
    KV_SURFACE* sb = face_srf(twin);
    if (!edge || !sa || !sb) return set_both(te, -1);
    double NA[3], NB[3];
    // Both ends are tested before the middle. One end with differing normals settles the answer as
    // 0 and spares the foot search, while 1 needs agreement at all three places.
    for (const bool at_end : {false, true}) {
        if (!end_normal(te, sa, at_end, NA) || !end_normal(twin, sb, at_end, NB))
            return set_both(te, -1);
        if (!tangent(NA, NB)) return set_both(te, 0);
    }
    double dom[2], P[3];
    if (kv_domain(edge, dom) != 0) return set_both(te, -1);
    const double t = 0.5 * (dom[0] + dom[1]);
    if (kv_eval_crv_pt(t, edge, P) < 0) return set_both(te, -1);
    // The same point P is located on each surface separately, because the two faces have their own
    // parameters for it.
    if (!mid_normal(te, sa, P, t, NA) || !mid_normal(twin, sb, P, t, NB)) return set_both(te, -1);
    return set_both(te, tangent(NA, NB) ? 1 : 0);
}

void* kv_face_reset_gcon(KV_FACE* face, void* mode)
{
    if (!face) return mode;
    each_edge_gcon(face, [mode](KV_TEDGE* e) {
        // The pointer serves as a flag and is handed back unchanged. Null resets each edge
        // together with its twin; any other value resets just the edges that have no twin.
        if (!mode) {
            e->gcon = -1;
            if (e->twin) e->twin->gcon = -1;
        } else if (!e->twin) {
            e->gcon = -1;
        }
    });
    return mode;
}

void* kv_shell_reset_gcon(KV_SHELL* shell, void* mode)
{
    if (!shell) return mode;
    KV_FACE* f0 = shell->face0;
    KV_FACE* f = f0;
    while (f) {
        kv_face_reset_gcon(f, mode);
        f = f->next;
        if (f == f0) break;
    }
    return mode;
}

int kv_srf_foot_newton(const double* P, double* uv, KV_SURFACE* srf)
{
    if (!P || !uv || !srf || srf->dim != 3) return 0;
    double ur[2], vr[2];
    kv_srf_domain_uv(srf, ur, vr);
    // The partials' cross product is measured against their lengths, so that
    // the test does not depend on the surface's size.
    const double parallel = std::sqrt(DBL_EPSILON);
    // Each step drops P onto the tangent plane at S and moves (u, v) by the foot's coordinates
    // along Su and Sv. For S = (u, v, 0), P = (1, 2, 5) and a start at (0, 0), the foot is (1, 2,
    // 0) and the move is (1, 2).
    for (int step = 0; step < kFootSteps; ++step) {
        double S[3], Su[3], Sv[3], N[3];
        if (!eval_d1(srf, uv, S, Su, Sv)) return 0;
        kv_v_cross(Su, Sv, N);
        const double nn = kv_v_dot(N, N, 3);
        // The squared sine of the angle between the partials must reach about 1.5e-8. The separate
        // test for 0 is needed because with a vanished partial both sides of the comparison are 0.
        if (!(nn >= parallel * kv_v_dot(Su, Su, 3) * kv_v_dot(Sv, Sv, 3)) || nn == 0.0) return 0;
        double d[3], Q[3];
        for (int c = 0; c < 3; ++c) d[c] = P[c] - S[c];
        const double k = kv_v_dot(d, N, 3) / nn;
        for (int c = 0; c < 3; ++c) Q[c] = P[c] - k * N[c];
        double ab[2];
        if (!kv_plane_coords(Q, S, Su, Sv, ab)) return 0;
        // The clamp keeps the next evaluation inside the domain. A foot beyond the edge leaves a
        // remaining distance at each step, so the search then ends with 0.
        uv[0] = clamp(uv[0] + ab[0], ur[0], ur[1]);
        uv[1] = clamp(uv[1] + ab[1], vr[0], vr[1]);
        for (int c = 0; c < 3; ++c) d[c] = Q[c] - S[c];
        // The distance from S to the foot is at most 1e-8 here. S belongs to the parameters before
        // this step's move, so uv is already one step further on.
        if (kv_v_dot(d, d, 3) <= 1e-16) return 1;
    }
    return 0;
}

int kv_bs_tangents_meet(KV_SPLINE* bs, double* out)
{
    if (!bs || !out || !bs->node0 || bs->dim < 2 || bs->dim > 3) return 0;
    const int dim = bs->dim;
    const int count = bs->n + bs->m;
    if (count < 2) return 0;
    const bool homogeneous = bs->rat == -1;
    auto point = [&](KV_NODE* x, double* p) {
        // Homogeneous points are stored multiplied by their weight: (4, 6, 2) in two dimensions is
        // the point (2, 3). A zero weight leaves the coordinates undivided.
        const double w = homogeneous && x->Pw[dim] != 0.0 ? x->Pw[dim] : 1.0;
        for (int c = 0; c < dim; ++c) p[c] = x->Pw[c] / w;
    };
    KV_NODE* first = bs->node0;
    KV_NODE* last = first;
    for (int i = 1; i < count; ++i) {
        last = last->next;
        if (!last || !last->Pw) return 0;
    }
    if (!first->Pw || !first->next || !first->next->Pw || !last->prev || !last->prev->Pw) return 0;
    if (bs->n == 1) {
        point(first->next, out);
        return 1;
    }
    double P0[3], P1[3], Q0[3], Q1[3], D0[3], D1[3];
    point(first, P0);
    point(first->next, P1);
    point(last, Q0);
    point(last->prev, Q1);
    for (int c = 0; c < dim; ++c) {
        D0[c] = P1[c] - P0[c];
        // Both directions point inwards from their end. For control points (1, 0), (1, 1), (0, 1)
        // they are (0, 1) and (1, 0), and the lines meet at (1, 1).
        D1[c] = Q1[c] - Q0[c];
    }
    const double l0 = kv_v_len(D0, dim), l1 = kv_v_len(D1, dim);
    // An end control point that coincides with its neighbour gives no direction, and dividing by
    // its zero length would spoil the intersection.
    if (!(l0 > 0.0) || !(l1 > 0.0)) return 0;
    for (int c = 0; c < dim; ++c) {
        D0[c] /= l0;
        D1[c] /= l1;
    }
    return kv_lines_isect(P0, D0, Q0, D1, out, dim);
}
