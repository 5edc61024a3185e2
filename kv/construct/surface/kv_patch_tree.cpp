// kv_patch_tree.cpp: surface patch trees and line clipping.
#include "kv/construct/surface/kv_patch_tree.h"

#include <cmath>

#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// Divides a surface's grid of knot spans into a binary tree of blocks on demand, each with a box,
// and clips a line against a box. The root copies the surface's own box, while expanding a node
// halves it once, computes the halves' boxes from control points and keeps both for later calls.
// The grid walkers take dir, 0 for u and 1 for v, and count only steps where the knot grows, so
// repeated knots add no spans.
double knot(const KV_SNODE* nd, int dir)
{
    return dir == 0 ? *nd->u : *nd->v;
}

KV_SNODE* next(KV_SNODE* nd, int dir)
{
    return dir == 0 ? nd->unext : nd->vnext;
}

// Node steps from nd over `spans` distinct knot intervals, stopping on the
// first node of the last interval's end knot.
int steps_over(KV_SNODE* nd, int spans, int dir, KV_SNODE** end)
{
    // With knots 0, 0, 1, 1, 2 and spans = 1, a walk from the first node takes two steps and ends
    // on the first 1. If the grid runs out early, the steps made so far are returned.
    int steps = 0;
    for (int seen = 0; seen < spans;) {
        KV_SNODE* nx = next(nd, dir);
        if (!nx) break;
        if (knot(nx, dir) > knot(nd, dir)) ++seen;
        nd = nx;
        ++steps;
    }
    if (end) *end = nd;
    return steps;
}

// Distinct spans from node0 to the end knot of the domain along dir.
int span_count(KV_SURFACE* srf, int dir)
{
    // Stopping at the end knot's value keeps its repeats out of the count: 0, 0, 1, 1, 2, 2 gives
    // two spans.
    const double end = knot(srf->noden, dir);
    int n = 0;
    for (KV_SNODE* nd = srf->node0; nd && knot(nd, dir) < end; nd = next(nd, dir)) {
        KV_SNODE* nx = next(nd, dir);
        if (nx && knot(nx, dir) > knot(nd, dir)) ++n;
    }
    return n;
}

KV_PATCH_NODE* new_node(KV_SNODE* first, int nu, int nv, int dim, KV_PATCH_NODE* parent)
{
    auto* p = static_cast<KV_PATCH_NODE*>(kv_alloc(sizeof(KV_PATCH_NODE)));
    if (!p) return nullptr;
    *p = KV_PATCH_NODE{first, nu, nv, kv_bld_mmbox(dim), parent, nullptr, nullptr, 0};
    if (!p->box) {
        kv_release(p);
        return nullptr;
    }
    return p;
}

// The box of the control points influencing the patch's spans.
void patch_box(KV_SURFACE* srf, KV_PATCH_NODE* p)
{
    // With simple knots a single span reads 1 + mu control nodes in u, so the blocks of two
    // neighbouring patches overlap by mu nodes.
    const int cu = steps_over(p->node, p->nu, 0, nullptr) + srf->mu;
    const int cv = steps_over(p->node, p->nv, 1, nullptr) + srf->mv;
    const bool homogeneous = srf->ratu == -1 || srf->ratv == -1;
    bool first = true;
    KV_SNODE* row = p->node;
    for (int j = 0; j < cv && row; ++j, row = row->vnext) {
        KV_SNODE* x = row;
        for (int i = 0; i < cu && x; ++i, x = x->unext) {
            if (!x->Pw) continue;
            // Homogeneous coordinates are divided by the weight stored behind them; a zero weight
            // is replaced by 1 to avoid dividing by zero.
            const double w = homogeneous && x->Pw[srf->dim] != 0.0 ? x->Pw[srf->dim] : 1.0;
            for (int c = 0; c < srf->dim; ++c) {
                const double v = x->Pw[c] / w;
                if (first || v < p->box->min[c]) p->box->min[c] = v;
                if (first || v > p->box->max[c]) p->box->max[c] = v;
            }
            first = false;
        }
    }
}

// Ignores use and parent, unlike kv_patch_tree_free, because it also has to discard a new half
// that already points to its parent.
void free_subtree(KV_PATCH_NODE* p, int dim)
{
    if (!p) return;
    free_subtree(p->a, dim);
    free_subtree(p->b, dim);
    kv_mmbox_free(&p->box, dim);
    kv_release(p);
}

}  // namespace

KV_PATCH_NODE* kv_patch_tree_new(KV_SURFACE* srf)
{
    if (!srf || !srf->node0 || !srf->noden || srf->dim < 1) return nullptr;
    const int nu = span_count(srf, 0), nv = span_count(srf, 1);
    KV_BOX* sb = kv_obj_box(srf);
    if (nu < 1 || nv < 1 || !sb) return nullptr;
    KV_PATCH_NODE* root = new_node(srf->node0, nu, nv, srf->dim, nullptr);
    if (root) kv_box_copy(sb, root->box, srf->dim);
    return root;
}

int kv_patch_expand(KV_SURFACE* srf, KV_PATCH_NODE* node, int* kind, KV_PATCH_NODE** out)
{
    if (!srf || !node || !kind || !out) return -1;
    if (node->nu <= 1 && node->nv <= 1) {
        *kind = 1;
        out[0] = node;
        return 1;
    }
    if (!node->a) {
        // A 5 by 3 block is split in u with half = 3, giving a 3 by 3 and a 2 by 3 block.
        const int dir = node->nu < node->nv ? 1 : 0;
        const int n = dir == 0 ? node->nu : node->nv;
        const int half = (n + 1) / 2;
        KV_SNODE* second = nullptr;
        steps_over(node->node, half, dir, &second);
        // The second half starts on the last node of its first knot's run.
        while (next(second, dir) && knot(next(second, dir), dir) == knot(second, dir))
            second = next(second, dir);
        KV_PATCH_NODE* a = new_node(node->node, dir == 0 ? half : node->nu,
                                    dir == 1 ? half : node->nv, srf->dim, node);
        KV_PATCH_NODE* b = a ? new_node(second, dir == 0 ? n - half : node->nu,
                                        dir == 1 ? n - half : node->nv, srf->dim, node)
                             : nullptr;
        // Nothing has been stored in node yet, so a failed split can be tried again later.
        if (!b) {
            free_subtree(a, srf->dim);
            return -1;
        }
        patch_box(srf, a);
        patch_box(srf, b);
        // The links are set last, so a non-null a means that both halves exist with their boxes
        // filled, which the test at the top relies on.
        node->a = a;
        node->b = b;
    }
    *kind = 2;
    out[0] = node->a;
    out[1] = node->b;
    return 0;
}

void kv_patch_tree_free(KV_PATCH_NODE** node)
{
    if (!node || !*node) return;
    KV_PATCH_NODE* p = *node;
    if (p->use != 0 || p->parent) return;
    KV_PATCH_NODE* kids[2] = {p->a, p->b};
    for (KV_PATCH_NODE* k : kids) {
        if (!k) continue;
        // Clearing the parent link lets the recursive call get past its own parent test.
        k->parent = nullptr;
        kv_patch_tree_free(&k);
    }
    kv_mmbox_free(&p->box, 3);
    kv_release(p);
    *node = nullptr;
}

int kv_line_box_clip(const double* P, const double* D, const KV_BOX* box, int dim, double margin,
                     double* t0, double* t1)
{
    const double w = margin + kv_tol_dist;
    bool has0 = false, has1 = false;
    double lo_t = 0, hi_t = 0;
    for (int i = 0; i < dim; ++i) {
        const double lo = box->min[i] - w, hi = box->max[i] + w;
        bool any = false;
        for (int side = 0; side < 2; ++side) {
            const double bound = side == 0 ? lo : hi;
            // Skips a bound the line is practically parallel to, where the parameter would reach
            // about 4.5e14 or the division would be by zero.
            if (!(std::fabs(D[i]) > 2.2e-15 * std::fabs(P[i] - bound))) continue;
            any = true;
            const double s = (bound - P[i]) / D[i];
            // For P = 5, D = -2 and bounds 1 and 3, the line enters at the upper bound with s = 1
            // and leaves at the lower with s = 2. The largest entry and the smallest exit over the
            // coordinates survive.
            const bool enters = (side == 0) == (D[i] > 0);
            if (enters) {
                if (!has0 || s > lo_t) lo_t = s;
                has0 = true;
            } else {
                if (!has1 || s < hi_t) hi_t = s;
                has1 = true;
            }
        }
        if (!any && (P[i] < lo || P[i] > hi)) return 0;
    }
    // The ends are stored before the crossing test, so a 0 returned below has already changed *t0
    // and *t1, while the 0 from inside the loop leaves them alone.
    if (has0) *t0 = lo_t;
    if (has1) *t1 = hi_t;
    if (has0 && has1 && lo_t > hi_t) return 0;
    return has0 && has1 ? 1 : -1;
}
