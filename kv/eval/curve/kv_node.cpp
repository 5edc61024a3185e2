// kv_node.cpp: building, filling, copying and freeing spline node lists.
#include "kv/eval/curve/kv_node.h"

#include "kv/object/base/kv_alloc.h"

namespace {

// A bare knot node (null Pw) or a null P leaves the node's data as it was, so callers may set
// knots alone. Coordinates are stored as given, not multiplied by w, which goes into the slot
// after them when the spline is rational.
void copy_point(KV_NODE* node, const KV_SPLINE* bs, const double* P, double w)
{
    if (!node->Pw || !P) return;
    for (int i = 0; i < bs->dim; ++i) node->Pw[i] = P[i];
    if (bs->rat) node->Pw[bs->dim] = w;
}

// Ends only at a null prev, so the list must be open at its front.
KV_NODE* first_node(KV_NODE* node)
{
    while (node && node->prev) node = node->prev;
    return node;
}

}  // namespace

double* kv_node_new_knot(double value)
{
    return kv_node_new_knot_in(nullptr, value);
}

double* kv_node_new_knot_in(KV_BLOCK* blk, double value)
{
    double* t = static_cast<double*>(kv_block_alloc_raw(blk, sizeof(double)));
    if (t) *t = value;
    return t;
}

size_t kv_bs_block_bytes(int m, int n, int ncoord)
{
    // Nodes and points are counted apart because the bare end nodes carry no control point: m = 3,
    // n = 4 gives 4 + 6 - 1 = 9 nodes and knot cells, but 7 points.
    if (m < 1 || n < 1 || ncoord < 1) return 0;
    const size_t nodes = static_cast<size_t>(n) + 2 * static_cast<size_t>(m) - 1;
    const size_t points = static_cast<size_t>(n) + static_cast<size_t>(m);
    return kv_block_bytes(nodes, sizeof(KV_NODE)) + kv_block_bytes(nodes, sizeof(double)) +
           kv_block_bytes(points, sizeof(double) * static_cast<size_t>(ncoord));
}

void kv_node_set_knot(KV_NODE* node, double* t)
{
    double* old = node->t;
    node->t = t;
    if (!old || old == t) return;
    // Testing the two neighbours is enough because the nodes sharing a double are contiguous.
    // Moving a whole run node by node therefore frees the old double once, at its last holder.
    if ((node->prev && node->prev->t == old) || (node->next && node->next->t == old)) return;
    kv_free(&old, sizeof(double));
}

KV_NODE* kv_bld_node(KV_NODE* next, KV_NODE* prev, double* Pw, double* t)
{
    // The block of prev wins; next's block is asked for only when prev has none.
    KV_BLOCK* blk = kv_block_of(prev);
    return kv_bld_node_in(blk ? blk : kv_block_of(next), next, prev, Pw, t);
}

KV_NODE* kv_bld_node_in(KV_BLOCK* blk, KV_NODE* next, KV_NODE* prev, double* Pw, double* t)
{
    KV_NODE* node = static_cast<KV_NODE*>(kv_block_alloc_raw(blk, sizeof(KV_NODE)));
    // Nothing has been linked yet, so on failure the list is unchanged and Pw and t still belong
    // to the caller.
    if (!node) return nullptr;
    node->Pw = Pw;
    node->t = t;
    node->next = next;
    node->prev = prev;
    if (prev) prev->next = node;
    if (next) next->prev = node;
    return node;
}

void kv_node_free(KV_NODE** pnode, int ncoord)
{
    if (!pnode || !*pnode) return;
    KV_NODE* node = *pnode;
    KV_NODE* prev = node->prev;
    KV_NODE* next = node->next;
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    // Judged from the saved neighbours, since the node is already unlinked; removing one node of a
    // run must leave the knot to the others.
    const bool shared = node->t && ((prev && prev->t == node->t) || (next && next->t == node->t));
    if (!shared) kv_free(&node->t, sizeof(double));
    kv_free(&node->Pw, sizeof(double) * static_cast<size_t>(ncoord > 0 ? ncoord : 0));
    kv_free(pnode, sizeof(KV_NODE));
}

void kv_node_list_free(KV_NODE** pnode, int)
{
    if (!pnode || !*pnode) return;
    KV_NODE* node = *pnode;
    // The list's records mostly share one block: counted off it together,
    // their points and knot cells are never read.
    KV_RELEASE_RUN run;
    kv_release_run_start(&run, node);
    // Forward: a node keeps its knot alive for the next node of its run, or
    // when it is the knot of `node` itself, which is freed last.  Only live
    // nodes are read.
    bool ring = false;
    // Handles both open lists and rings: coming back to the start means every other node has been
    // released, and the backward walk is skipped.
    KV_NODE* cur = node->next;
    while (cur) {
        if (cur == node) {
            ring = true;
            break;
        }
        KV_NODE* next = cur->next;
        // Example with knots a a a b, starting at the second node: the third keeps a because the
        // start holds it, b is released, the first node keeps a too, and a goes once at the end.
        const bool keep = cur->t && ((next && next->t == cur->t) || node->t == cur->t);
        if (cur->t && !keep) kv_release_in_run(&run, cur->t);
        if (cur->Pw) kv_release_in_run(&run, cur->Pw);
        kv_release_in_run(&run, cur);
        cur = next;
    }
    if (!ring) {
        cur = node->prev;
        while (cur) {
            KV_NODE* prev = cur->prev;
            // Mirror of the forward test: going backward, the last holder of a run is its leftmost
            // node, so prev is compared.
            const bool keep = cur->t && ((prev && prev->t == cur->t) || node->t == cur->t);
            if (cur->t && !keep) kv_release_in_run(&run, cur->t);
            if (cur->Pw) kv_release_in_run(&run, cur->Pw);
            kv_release_in_run(&run, cur);
            cur = prev;
        }
    }
    // The start node goes last because both walks compare against its knot pointer.
    if (node->t) kv_release_in_run(&run, node->t);
    if (node->Pw) kv_release_in_run(&run, node->Pw);
    kv_release_in_run(&run, node);
    *pnode = nullptr;
    kv_release_run_end(&run);
}

void kv_set_node_first(KV_SPLINE* bs, double t, const double* P, double w)
{
    if (!bs || !bs->node0) return;
    // Allocated before anything is touched, so a failure leaves knots, cursor and point unchanged.
    double* knot = kv_node_new_knot_in(kv_block_of(bs->node0), t);
    if (!knot) return;
    KV_NODE* left = bs->node0;
    // Takes m - 1 steps back, two for degree 3, or fewer if the list begins sooner.
    for (int i = 1; i < bs->m && left->prev; ++i) left = left->prev;
    for (KV_NODE* nd = left;; nd = nd->next) {
        kv_node_set_knot(nd, knot);
        if (nd == bs->node0) break;
    }
    // Puts the cursor where kv_set_node_next expects it: that function fills the node after the
    // current one.
    bs->node = bs->node0;
    copy_point(bs->node0, bs, P, w);
}

void kv_set_node_next(KV_SPLINE* bs, const double* t, const double* P, double w)
{
    if (!bs || !bs->node || !bs->node->next) return;
    KV_NODE* nd = bs->node->next;
    // The cursor advances even if the new knot cannot be allocated; the node then keeps its old
    // knot.
    bs->node = nd;
    if (t) {
        double* knot = kv_node_new_knot_in(kv_block_of(nd), *t);
        if (knot) kv_node_set_knot(nd, knot);
    } else if (nd->prev->t) {
        // Shares the pointer, not just the value, so that kv_node_mult counts both nodes as one
        // run.
        kv_node_set_knot(nd, nd->prev->t);
    }
    copy_point(nd, bs, P, w);
}

int kv_node_mult(const KV_NODE* node)
{
    if (!node || !node->t) return 0;
    int count = 1;
    // Compares pointers, not values: two equal knots held in separate doubles count as separate
    // runs.
    for (const KV_NODE* p = node->prev; p && p->t == node->t; p = p->prev) ++count;
    for (const KV_NODE* p = node->next; p && p->t == node->t; p = p->next) ++count;
    return count;
}

int kv_bs_copy_knots(KV_SPLINE* src, KV_SPLINE* dst)
{
    if (!src || !dst) return -1;
    KV_NODE* s = first_node(src->node0);
    KV_NODE* d = first_node(dst->node0);
    // Release whatever knots the destination held.
    for (KV_NODE* x = d; x; x = x->next) kv_node_set_knot(x, nullptr);
    const long count = static_cast<long>(dst->n) + 2L * dst->m - 1;
    const double* prev_src = nullptr;
    double* prev_dst = nullptr;
    for (long i = 0; i < count && s && d; ++i, s = s->next, d = d->next) {
        if (!s->t) {
            prev_src = nullptr;
            prev_dst = nullptr;
            continue;
        }
        // A repeated source pointer repeats the destination pointer, which reproduces the
        // multiplicities; a null source knot ends the run.
        if (s->t == prev_src && prev_dst) {
            d->t = prev_dst;
        } else {
            d->t = kv_node_new_knot_in(kv_block_of(d), *s->t);
            // The destination's old knots are already gone here: it keeps the new knots made so
            // far and null in the rest.
            if (!d->t) return -1;
        }
        prev_src = s->t;
        prev_dst = d->t;
    }
    return 0;
}

void kv_bs_get_knots(KV_SPLINE* bs, double* knots)
{
    if (!bs || !knots || !bs->node0) return;
    KV_NODE* nd = bs->node0;
    // The index runs below zero, so the caller must pass a pointer m - 1 places into its buffer.
    // For m = 3, n = 4 the entries written are -2 to 6, nine in all; a node without a knot gives
    // 0.
    int index = 0;
    for (int i = 1; i < bs->m && nd->prev; ++i) {
        nd = nd->prev;
        --index;
    }
    const long last = static_cast<long>(bs->n) + bs->m - 1;
    for (; nd && index <= last; nd = nd->next, ++index) knots[index] = nd->t ? *nd->t : 0.0;
}
