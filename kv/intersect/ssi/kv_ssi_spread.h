// kv_ssi_spread.h: the span pairs that hold a point of the marching
// surface-surface intersection, for the stages that file a point (a side
// hit as boundary points, a common-normal point as copies) in every patch
// pair holding it.  A point off the poles is held by the one to four spans
// around its parameters on each surface; a point on a pole side by every
// span along that side, at the middle of the span's side.
//
// The filing callback gets (span of A, (u, v) there, side of A, span of B,
// (u, v) there, side of B), a side being -1 for a point placed by its
// parameters and 0..3 for the middle of that pole side; a non-zero answer
// stops the walk, and the spread then answers -1.
#pragma once

#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/ssi/kv_ssi_exbi.h"
#include "kv/intersect/ssi/kv_ssi_types.h"

// The spans of srf holding uv, from the span node holding it: the count (1
// to 4), the nodes and the point's parameters in each (arrays of 4, uvs of
// 8; a seam wraps).
int kv_ssi_span_cells(KV_SURFACE* srf, KV_SNODE* node, const double* uv, KV_SNODE** nodes,
                      double* uvs);

// Calls f(span) for every span of srf along its side `side`, from the first
// span of the tree's root; the first non-zero answer stops the walk and is
// returned.
template <class F> int kv_ssi_along_side(KV_SURFACE* srf, KV_SBX_NODE* tree, int side, F f)
{
    if (!tree || !tree->span) return 0;
    KV_SNODE* nd = tree->span;
    if (side == 1 || side == 2) {
        const int across_u = side == 1;
        while (KV_SNODE* n = kv_srf_next_span_node(srf, nd, across_u)) nd = n;
    }
    const int along_u = side == 0 || side == 2;
    for (; nd; nd = kv_srf_next_span_node(srf, nd, along_u))
        if (int r = f(nd)) return r;
    return 0;
}

// Off the poles: every span of A holding uvA (from nodeA) with every span
// of B holding uvB (from nodeB).
template <class F>
int kv_ssi_spread_cells(KV_SSI_WORK* work, KV_SNODE* nodeA, const double* uvA, KV_SNODE* nodeB,
                        const double* uvB, F file)
{
    KV_SNODE* na[4];
    KV_SNODE* nb[4];
    double ua[8], ub[8];
    const int ca = kv_ssi_span_cells(work->srfA, nodeA, uvA, na, ua);
    const int cb = kv_ssi_span_cells(work->srfB, nodeB, uvB, nb, ub);
    for (int i = 0; i < ca; ++i)
        for (int j = 0; j < cb; ++j)
            if (file(na[i], ua + 2 * i, -1, nb[j], ub + 2 * j, -1)) return -1;
    return 0;
}

// One surface's point on the pole sides flagged in poles[4] of P (srfB when
// p_is_b, else srfA), the other's at uvQ in span nodeQ of Q: for every
// flagged side i, every span of Q holding uvQ and every span of P along
// side i, at the middle of that span's side.
template <class F>
int kv_ssi_spread_one_pole(KV_SSI_WORK* work, bool p_is_b, const int* poles, KV_SNODE* nodeQ,
                           const double* uvQ, F file)
{
    KV_SURFACE* P = p_is_b ? work->srfB : work->srfA;
    KV_SBX_NODE* treeP = p_is_b ? work->treeB : work->treeA;
    KV_SNODE* nq[4];
    double uq[8];
    const int cq = kv_ssi_span_cells(p_is_b ? work->srfA : work->srfB, nodeQ, uvQ, nq, uq);
    for (int i = 0; i < 4; ++i) {
        if (!poles[i]) continue;
        for (int j = 0; j < cq; ++j) {
            const int r = kv_ssi_along_side(P, treeP, i, [&](KV_SNODE* nP) {
                double m[2];
                kv_span_side_mid(nP, i, &m[0], &m[1]);
                if (p_is_b) return file(nq[j], uq + 2 * j, -1, nP, m, i);
                return file(nP, m, i, nq[j], uq + 2 * j, -1);
            });
            if (r) return -1;
        }
    }
    return 0;
}

// Both on poles: every span along every flagged side i of A with every span
// along every flagged side j of B, at the middles of those sides.
template <class F>
int kv_ssi_spread_two_poles(KV_SSI_WORK* work, const int* polesA, const int* polesB, F file)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            if (!polesA[i] || !polesB[j]) continue;
            const int r = kv_ssi_along_side(work->srfA, work->treeA, i, [&](KV_SNODE* nA) {
                double ma[2];
                kv_span_side_mid(nA, i, &ma[0], &ma[1]);
                return kv_ssi_along_side(work->srfB, work->treeB, j, [&](KV_SNODE* nB) {
                    double mb[2];
                    kv_span_side_mid(nB, j, &mb[0], &mb[1]);
                    return file(nA, ma, i, nB, mb, j);
                });
            });
            if (r) return -1;
        }
    return 0;
}
