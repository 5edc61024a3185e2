// kv_srf_grid.cpp: node-grid utilities of surfaces.
#include "kv/eval/surface/kv_srf_grid.h"

#include <cstdlib>
#include <utility>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"

namespace {

// Walks and rearranges the linked node grid of a surface, where a node points to its neighbours in
// u and v and to its two knots. Nodes of one knot run share a knot pointer, so the counting and
// span routines compare pointers, not knot values. Index lookups become a relative walk from node0
// or noden, and the corner lookup goes through them. No nodes are created or removed, but the
// transpose frees the property list and the sub-patch count moves the span cache.
KV_SNODE* step(KV_SNODE* x, int di, int dj)
{
    // The u links are followed first, then the v links, so a gap on that path gives null even
    // where another route exists.
    for (; di > 0 && x; --di) x = x->unext;
    for (; di < 0 && x; ++di) x = x->uprev;
    for (; dj > 0 && x; --dj) x = x->vnext;
    for (; dj < 0 && x; ++dj) x = x->vprev;
    return x;
}

}  // namespace

void kv_srf_transpose(KV_SURFACE* srf)
{
    if (!srf) return;
    KV_SNODE* row = srf->node0 ? srf->node0 : srf->noden;
    if (row) {
        while (row->uprev) row = row->uprev;
        while (row->vprev) row = row->vprev;
    }
    // Swap row by row; after the swap a node's old vnext is its unext.
    while (row) {
        // Taken before the swap, because afterwards row->vnext leads along the old u row instead
        // of to the next row.
        KV_SNODE* next_row = row->vnext;
        for (KV_SNODE* x = row; x;) {
            KV_SNODE* next = x->unext;
            std::swap(x->unext, x->vnext);
            std::swap(x->uprev, x->vprev);
            std::swap(x->u, x->v);
            x = next;
        }
        row = next_row;
    }
    std::swap(srf->mu, srf->mv);
    std::swap(srf->nu, srf->nv);
    std::swap(srf->ratu, srf->ratv);
    std::swap(srf->formu, srf->formv);
    std::swap(srf->poleu, srf->polev);
    kv_prop_free_all(&srf->props);
}

void kv_snode_copy_row(KV_SNODE* from, KV_SNODE* to, int along_u, int count, int len)
{
    for (int k = 0; k < count && from && to; ++k) {
        // A pair lacking a point on either side is passed over, but still uses up one of count.
        if (from->Pw && to->Pw)
            for (int c = 0; c < len; ++c) to->Pw[c] = from->Pw[c];
        from = along_u ? from->unext : from->vnext;
        to = along_u ? to->unext : to->vnext;
    }
}

void kv_srf_domain_uv(KV_SURFACE* srf, double* urange, double* vrange)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return;
    if (urange) {
        urange[0] = *srf->node0->u;
        urange[1] = *srf->noden->u;
    }
    if (vrange) {
        vrange[0] = *srf->node0->v;
        vrange[1] = *srf->noden->v;
    }
}

int kv_srf_sub_cp_count(const double* uv1, const double* uv2, KV_SURFACE* srf)
{
    if (!srf) return 0;
    if (srf->nu <= 1 && srf->nv < 2) return (srf->mu + srf->nu) * (srf->mv + srf->nv);
    if (!uv1 || !uv2) return 0;
    srf->node = srf->node0;
    kv_srf_find_span(uv1[0], uv1[1], srf);
    // Both searches report through srf->node, so the first result is saved before the second call
    // overwrites it.
    KV_SNODE* s1 = srf->node;
    kv_srf_find_span(uv2[0], uv2[1], srf);
    KV_SNODE* s2 = srf->node;
    if (!s1 || !s2 || !s2->unext || !s2->vnext) return 0;
    const double* uend = s2->unext->u;
    const double* vend = s2->vnext->v;
    int f = 1;
    // With degree mu = 3 and both parameters in one span, one step reaches uend, so f is 2 and the
    // u factor is 3 + 2 - 1 = 4 control points.
    for (KV_SNODE* x = s1; x && x->u != uend; x = x->unext) ++f;
    int g = 1;
    for (KV_SNODE* x = s1; x && x->v != vend; x = x->vnext) ++g;
    // The walk stops on the first node carrying the end knot, f - 1 steps.
    return (srf->mu + f - 1) * (srf->mv + g - 1);
}

KV_SNODE* kv_srf_last_node(KV_SURFACE* srf)
{
    if (!srf || !srf->noden) return nullptr;
    return step(srf->noden, srf->mu - 1, srf->mv - 1);
}

namespace {

template <bool U> int count_runs(KV_SNODE* node, int n, int a)
{
    auto next = [](KV_SNODE* x) { return U ? x->unext : x->vnext; };
    auto cell = [](KV_SNODE* x) { return U ? x->u : x->v; };
    // For nodes on knots p, p, q with n = 1 and a = 0, the inner loop counts the second p and the
    // step onto q counts one more, giving 2. Stepping off the grid adds nothing.
    for (int k = 0; k < n && node; ++k) {
        while (next(node) && cell(next(node)) == cell(node)) {
            node = next(node);
            ++a;
        }
        node = next(node);
        if (node) ++a;
    }
    return a;
}

}  // namespace

int kv_snode_count_u(KV_SNODE* node, int n, int a)
{
    return count_runs<true>(node, n, a);
}

int kv_snode_count_v(KV_SNODE* node, int n, int a)
{
    return count_runs<false>(node, n, a);
}

KV_SNODE* kv_srf_corner_node(KV_SURFACE* srf, int iu, int iv)
{
    if (!srf || iu < 0 || iu > 3 || iv < 0 || iv > 3) return nullptr;
    auto index = [](int sel, int m, int n) {
        // With m = 3 and n = 2 the four choices give -2, 0, 2 and 4.
        switch (sel) {
        case 0: return -(m - 1);
        case 1: return 0;
        case 2: return n;
        default: return n + m - 1;
        }
    };
    return kv_srf_node_at(srf, index(iu, srf->mu, srf->nu), index(iv, srf->mv, srf->nv));
}

KV_SNODE* kv_srf_next_span_node(KV_SURFACE* srf, KV_SNODE* node, int along_u)
{
    if (!srf || !node || !srf->noden) return nullptr;
    KV_SNODE* x = along_u ? node->unext : node->vnext;
    if (!x) return nullptr;
    const double* end = along_u ? srf->noden->u : srf->noden->v;
    if ((along_u ? x->u : x->v) == end) return nullptr;
    for (;;) {
        KV_SNODE* y = along_u ? x->unext : x->vnext;
        if (!y || (along_u ? y->u : y->v) != (along_u ? x->u : x->v)) break;
        x = y;
    }
    return x;
}

KV_SNODE* kv_srf_node_at(KV_SURFACE* srf, int i, int j)
{
    if (!srf || !srf->node0) return nullptr;
    const int mu = srf->mu, mv = srf->mv, nu = srf->nu, nv = srf->nv;
    if (i <= -mu || i >= nu + mu || j <= -mv || j >= nv + mv) return nullptr;
    // Counts the links to walk from each anchor; a tie goes to node0. With nu = 5, nv = 4 and (i,
    // j) = (4, 3) it is 2 links from noden against 7 from node0.
    const long from_end = std::labs(long{nu} - i) + std::labs(long{nv} - j);
    const long from_start = std::labs(long{i}) + std::labs(long{j});
    if (srf->noden && from_end < from_start) return step(srf->noden, i - nu, j - nv);
    return step(srf->node0, i, j);
}

void kv_srf_link_rows(KV_SNODE* below, KV_SNODE* above)
{
    if (!below || !above) return;
    auto link = [](KV_SNODE* b, KV_SNODE* a) {
        if (!b->vnext && !a->vprev) {
            b->vnext = a;
            a->vprev = b;
        }
    };
    for (KV_SNODE *b = below, *a = above; b && a; b = b->unext, a = a->unext) link(b, a);
    // The starting pair was handled by the loop above, so this one begins one node back in u.
    for (KV_SNODE *b = below->uprev, *a = above->uprev; b && a; b = b->uprev, a = a->uprev) link(b, a);
}
