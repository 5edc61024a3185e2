// kv_srf_span_side.cpp: span sides, neighbours across them, patch boundary
// curves, corner points and side-hit classes.
#include "kv/intersect/ssi/kv_srf_span_side.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_set_srfd.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/locate/kv_srf_newton.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_iso.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Start node of the last span of node's row (in u) or column (in v).
KV_SNODE* last_span_u(KV_SURFACE* srf, KV_SNODE* n)
{
    while (n->unext && n->unext->u != srf->noden->u) n = n->unext;
    return n;
}

KV_SNODE* last_span_v(KV_SURFACE* srf, KV_SNODE* n)
{
    while (n->vnext && n->vnext->v != srf->noden->v) n = n->vnext;
    return n;
}

// Goes back to the surface's first knot line, then forward over nodes that repeat it. A repeated
// knot gives nodes with no length between them, and the last of them is the one that starts the
// span.
KV_SNODE* first_span_u(KV_SURFACE* srf, KV_SNODE* n)
{
    while (n->uprev && n->u != srf->node0->u) n = n->uprev;
    while (n->unext && n->unext->u == n->u) n = n->unext;
    return n;
}

KV_SNODE* first_span_v(KV_SURFACE* srf, KV_SNODE* n)
{
    while (n->vprev && n->v != srf->node0->v) n = n->vprev;
    while (n->vnext && n->vnext->v == n->v) n = n->vnext;
    return n;
}

// The column (in_u: a run along v at a fixed u) or row of the patch's net,
// count points from start.
KV_SPLINE* edge_curve(KV_SURFACE* patch, KV_SPLINE* crv, bool along_v, int end)
{
    if (!patch || !patch->node0 || !patch->noden) return nullptr;
    if (kv_srf_is_prc(patch)) {
        const double at = along_v ? (end ? *patch->noden->u : *patch->node0->u)
                                  : (end ? *patch->noden->v : *patch->node0->v);
        return kv_srf_prc_iso_crv(patch, crv, along_v ? 0 : 1, at);
    }
    const int m = along_v ? patch->mv : patch->mu;
    // The far column lies as many steps from the first node as the degree across the curve: for a
    // curve along v on a patch with mu 3, three steps reach the fourth column.
    const int skip = end ? (along_v ? patch->mu : patch->mv) : 0;
    int rat = along_v ? patch->ratv : patch->ratu;
    // The weights travel with the points whichever direction is rational.
    if (!rat) rat = along_v ? patch->ratu : patch->ratv;
    const int np = patch->dim + (rat ? 1 : 0);
    // A curve handed in is refilled in place, so it must already have the right degree, dimension,
    // rationality and a single span. The failure paths below free the curve when it was made here
    // and leave the caller's own alone.
    if (crv && (crv->m != m || crv->dim != patch->dim || (crv->rat != 0) != (rat != 0) ||
                crv->n != 1))
        return nullptr;
    KV_SPLINE* c = crv ? crv : kv_bez_new(m, rat, KV_BS_BEZIER, patch->dim);
    if (!c) return nullptr;
    c->rat = rat;
    double* pts[33];
    // pts has room for degree 32, which takes 33 points; the degree is tested first so that a
    // larger curve does not overrun it.
    if (m > 32 || !kv_bez_points(c, pts)) {
        if (!crv) kv_bez_free(&c);
        return nullptr;
    }
    KV_SNODE* s = patch->node0;
    for (int k = 0; k < skip && s; ++k) s = along_v ? s->unext : s->vnext;
    for (int k = 0; k <= m; ++k) {
        if (!s || !s->Pw) {
            if (!crv) kv_bez_free(&c);
            return nullptr;
        }
        // The numbers are copied as stored, weight included: 4 per point for a rational patch in
        // 3-D.
        for (int i = 0; i < np; ++i) pts[k][i] = s->Pw[i];
        s = along_v ? s->vnext : s->unext;
    }
    *c->node0->t = along_v ? *patch->node0->v : *patch->node0->u;
    *c->noden->t = along_v ? *patch->noden->v : *patch->noden->u;
    // Comes after the points are in, because a refilled curve held other points before.
    kv_bs_set_box(c);
    return c;
}

}  // namespace

int kv_srf_span_across(KV_SURFACE* srf, KV_SNODE* node, int side, KV_SNODE** out, int* entry)
{
    *out = nullptr;
    if (!srf || !node || !srf->node0 || !srf->noden || !node->unext || !node->vnext) return 0;
    KV_SNODE* n = nullptr;
    switch (side) {
    case 0:
        if (node->v != srf->node0->v) {
            // Steps back over nodes that repeat this knot line. With nodes at v 0, 1, 1, 2 the
            // spans start at the first and third; from the third, the second shares its line and
            // is passed, and the walk ends on the first.
            for (n = node->vprev; n && n->vprev && n->v == node->v;) n = n->vprev;
        } else if (srf->formv > 0) {
            n = last_span_v(srf, node);
        }
        *entry = 2;
        break;
    case 1:
        if (node->unext->u != srf->noden->u) {
            // The node reached may be the first of a repeated knot, which starts no span with
            // length, so the walk goes on to the last one on that line.
            for (n = node->unext; n->unext && n->unext->u == n->u;) n = n->unext;
        } else if (srf->formu > 0) {
            n = first_span_u(srf, node);
        }
        *entry = 3;
        break;
    case 2:
        if (node->vnext->v != srf->noden->v) {
            for (n = node->vnext; n->vnext && n->vnext->v == n->v;) n = n->vnext;
        } else if (srf->formv > 0) {
            n = first_span_v(srf, node);
        }
        *entry = 0;
        break;
    case 3:
        if (node->u != srf->node0->u) {
            for (n = node->uprev; n && n->uprev && n->u == node->u;) n = n->uprev;
        } else if (srf->formu > 0) {
            n = last_span_u(srf, node);
        }
        *entry = 1;
        break;
    default:
        return 0;
    }
    *out = n;
    // For sides 0 to 3 *entry has been written even when there is no neighbour, so the result must
    // be tested before *entry is used.
    return n ? 1 : 0;
}

void kv_srf_side_uv(const KV_SNODE* node, int side, double t, double* uv)
{
    switch (side) {
    case 0:
        uv[0] = t;
        uv[1] = *node->v;
        break;
    case 1:
        uv[0] = *node->unext->u;
        uv[1] = t;
        break;
    case 2:
        uv[0] = t;
        uv[1] = *node->vnext->v;
        break;
    default:
        uv[0] = *node->u;
        uv[1] = t;
        break;
    }
}

// Compares the addresses of the shared knot cells, not their values, as the walks above do.
int kv_srf_node_side_is_bnd(const KV_SURFACE* srf, const KV_SNODE* node, int side)
{
    switch (side) {
    case 0: return node->v == srf->node0->v;
    case 1: return node->unext->u == srf->noden->u;
    case 2: return node->vnext->v == srf->noden->v;
    case 3: return node->u == srf->node0->u;
    default: return 0;
    }
}

KV_SPLINE* kv_srf_edge_crv_u(int end, KV_SURFACE* patch, KV_SPLINE* crv)
{
    return edge_curve(patch, crv, true, end);
}

KV_SPLINE* kv_srf_edge_crv_v(int end, KV_SURFACE* patch, KV_SPLINE* crv)
{
    return edge_curve(patch, crv, false, end);
}

int kv_ssi_corner_pt(KV_SURFACE* A, KV_SURFACE* B, const double* uvA, const double* uvB,
                     const double* PA, const double* PB, double* uvA_out, double* uvB_out,
                     double* PA_out, double* PB_out, double* dist)
{
    // The search starts from copies, which the evaluation records carry into the Newton step and
    // which are read back afterwards. A failed search therefore returns with the outputs
    // untouched.
    double ua[2] = {uvA[0], uvA[1]}, ub[2] = {uvB[0], uvB[1]};
    double P[2][3], Pu[2][3], Pv[2][3], N[2][3];
    KV_SPT_GRID1 g[2];
    KV_SRFPT ra, rb;
    kv_set_srf_pt_rec(A, ua, P[0], Pu[0], Pv[0], N[0], kv_init_spt_d1(&g[0]), nullptr, &ra);
    kv_set_srf_pt_rec(B, ub, P[1], Pu[1], Pv[1], N[1], kv_init_spt_d1(&g[1]), nullptr, &rb);
    double M[3], q[3];
    kv_v_mid(PA, PB, M, 3);
    const int r = kv_ssx_newton_pt(M, &ra, &rb, q, 0.01 * kv_tol_dist);
    if (r < 1) return r;
    kv_v_copy(ua, uvA_out, 2);
    kv_v_copy(ub, uvB_out, 2);
    // Both points are evaluated again at the final parameters, so each one belongs to the (u, v)
    // returned with it.
    kv_eval_srf_pt(ua[0], ua[1], A, PA_out);
    kv_eval_srf_pt(ub[0], ub[1], B, PB_out);
    *dist = kv_v_dist(PA_out, M, 3);
    return r;
}

int kv_ssi_hit_class(const KV_CSXD* hit, KV_SPLINE* side, KV_SURFACE* patch)
{
    // Counts how many of the patch's end lines the hit lies on. With the side-end flag, 2, 1 or 0
    // lines give class 1, 2 or 3; without it, 2 or 1 give class 2 or 4. These end classes are
    // settled before tangency, so a tangent hit on an end line keeps its end class.
    const int ends = (hit->at_u_knot ? 1 : 0) + (hit->at_v_knot ? 1 : 0);
    if (hit->at_t_knot) return ends == 2 ? 1 : (ends == 1 ? 2 : 3);
    if (ends == 2) return 2;
    if (ends == 1) return 4;
    if (hit->parallel) return 5;
    double C[3], T[3], N[3];
    if (kv_eval_crv_d1(hit->t, (KV_OB*)side, C, T) < 0 ||
        kv_eval_srf_normal(hit->uv[0], hit->uv[1], patch, N) < 0 || !kv_v_unit(T, 3))
        return 0;
    return std::fabs(kv_v_dot(T, N, 3)) < 1e-4 ? 5 : 0;
}
