// kv_bs_tree.cpp: curve subdivision trees and their pair stack.
#include "kv/intersect/curve/kv_bs_tree.h"

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"

namespace {

// The span starting at x has zero length (its knot equals the next one's).
bool empty_span(const KV_NODE* x)
{
    // Equal pointers settle the question without reading the knots; distinct pointers may still
    // hold the same value, so the values are compared too.
    return x->t == x->next->t || *x->t == *x->next->t;
}

// The first node at or after x that starts a non-degenerate span.
KV_NODE* span_start(KV_SPLINE* bs, KV_NODE* x)
{
    while (x && x != bs->noden && x->next && empty_span(x)) x = x->next;
    // With no non-degenerate span left the walk ends on noden, or on the last node reached, so
    // callers get a node back unless x was null.
    return x;
}

void single_to_spans(KV_BS_RANGE* r)
{
    // node0 may itself start an empty span, so the range begins at the first real one. bs must be
    // set beforehand; index is left as it was.
    r->node = span_start(r->bs, r->bs->node0);
    r->count = kv_bs_nspans(r->bs);
}

// Makes the node, its own copy of the range and a box, or nothing at all. The box contents are
// left for the caller to fill, and the parent's child links are not touched.
KV_BS_TREE* new_node(const KV_BS_RANGE* range, KV_BS_TREE* parent, int dim)
{
    KV_BS_TREE* t = static_cast<KV_BS_TREE*>(kv_alloc_zero(1, sizeof(KV_BS_TREE)));
    if (!t) return nullptr;
    t->range = static_cast<KV_BS_RANGE*>(kv_alloc(sizeof(KV_BS_RANGE)));
    t->box = t->range ? kv_bld_mmbox(dim) : nullptr;
    // A failed range leaves box null as well, so this one test covers both allocations.
    if (!t->box) {
        kv_free(&t->range, sizeof(KV_BS_RANGE));
        kv_free(&t, sizeof(KV_BS_TREE));
        return nullptr;
    }
    *t->range = *range;
    t->parent = parent;
    t->cp_box = 1;
    return t;
}

// Frees one node only. Its children and its parent's links are not looked at, so the caller must
// have dealt with them first.
void drop_node(KV_BS_TREE* t, int dim)
{
    kv_free(&t->range, sizeof(KV_BS_RANGE));
    kv_mmbox_free(&t->box, dim);
    kv_free(&t, sizeof(KV_BS_TREE));
}

}  // namespace

void kv_bs_range_init(KV_CURVE* crv, KV_BS_RANGE* range)
{
    range->index = 1;
    range->bs = crv->bs0;
    if (crv->nbs >= 2) {
        // A null node is the mode mark that halving, boxing and splitting all test.
        range->node = nullptr;
        range->count = crv->nbs;
    } else {
        single_to_spans(range);
    }
}

KV_BS_TREE* kv_bs_tree_bld(KV_CURVE* crv)
{
    if (!crv || !crv->bs0) return nullptr;
    KV_BS_RANGE r;
    kv_bs_range_init(crv, &r);
    // Fetched before the node is made, so a curve without a box leaves nothing to undo.
    KV_BOX* box = kv_obj_box(crv);
    if (!box) return nullptr;
    KV_BS_TREE* t = new_node(&r, nullptr, crv->dim);
    // The tree frees its boxes in drop_node, so it needs a copy, not the curve's own box.
    if (t) kv_box_copy(box, t->box, crv->dim);
    return t;
}

void kv_bs_range_halve(const KV_BS_RANGE* range, KV_BS_RANGE* first, KV_BS_RANGE* second)
{
    // Rounds up: 5 items split into 3 and 2, and 3 items into 2 and 1, so neither half is empty
    // for a count of 2 or more.
    const int h = (range->count + 1) / 2;
    *first = *range;
    *second = *range;
    first->count = h;
    second->count = range->count - h;
    if (!range->node) {
        for (int i = 0; i < h; ++i) second->bs = second->bs->next;
        second->index = range->index + h;
        // A lone member must leave member mode here, because kv_bs_tree_split recognises leaves
        // only in span mode and would otherwise go on halving a count of 1.
        if (first->count == 1) single_to_spans(first);
        if (second->count == 1) single_to_spans(second);
        return;
    }
    KV_NODE* x = range->node;
    // Each pass crosses one real span: x->next reaches the next knot and span_start moves on to
    // the last node of its run. first keeps the original node through the copy above.
    for (int i = 0; i < h; ++i) x = span_start(range->bs, x->next);
    second->node = x;
}

int kv_bs_range_box(const KV_BS_RANGE* range, KV_BOX* box, int dim)
{
    if (!range->node) {
        KV_SPLINE* bs = range->bs;
        for (int i = 0; i < range->count; ++i, bs = bs->next) {
            KV_BOX* b = kv_obj_box(bs);
            if (!b) return -1;
            // The first pass gives no box to join with, so whatever box held before does not leak
            // into the union.
            kv_box_union(i ? box : nullptr, b, box, dim);
        }
        return 0;
    }
    KV_SPLINE* bs = range->bs;
    int steps = 0;
    KV_NODE* x = range->node;
    for (int i = 0; i < range->count; ++i) {
        KV_NODE* y = span_start(bs, x->next);
        // Counts nodes, not spans, since a repeated knot brings extra control points. Two spans
        // joined at a double knot make 3 steps.
        for (KV_NODE* z = x; z != y; z = z->next) ++steps;
        x = y;
    }
    // An empty range still gets the m + 1 points from its node on, so the box is always filled.
    if (range->count == 0) steps = 1;
    KV_NODE* p = range->node;
    kv_box_add_pt(nullptr, p->Pw, box, dim);
    // One span with m 3 has 1 step and takes 4 points, the first having been added above. The walk
    // stops early at the end of the list and passes over nodes without a point.
    for (int i = 1; i < steps + bs->m && p->next; ++i) {
        p = p->next;
        if (p->Pw) kv_box_add_pt(box, p->Pw, box, dim);
    }
    return 0;
}

int kv_bs_tree_split(KV_BS_TREE* node, int* n, KV_BS_TREE** out, int dim)
{
    if (node->range->node && node->range->count <= 1) {
        *n = 1;
        out[0] = node;
        return 1;
    }
    // Children are made once and kept, so splitting the same node again, for another pair, hands
    // out the same two nodes.
    if (!node->left) {
        KV_BS_RANGE r0, r1;
        kv_bs_range_halve(node->range, &r0, &r1);
        KV_BS_TREE* a = new_node(&r0, node, dim);
        KV_BS_TREE* b = a ? new_node(&r1, node, dim) : nullptr;
        // Both boxes are filled before either child is linked, so after a failure the node is
        // still unsplit and its parent links lead nowhere half-built.
        if (!b || kv_bs_range_box(&r0, a->box, dim) || kv_bs_range_box(&r1, b->box, dim)) {
            if (a) drop_node(a, dim);
            if (b) drop_node(b, dim);
            *n = 0;
            return -1;
        }
        node->left = a;
        node->right = b;
    }
    *n = 2;
    out[0] = node->left;
    out[1] = node->right;
    return 0;
}

void kv_bs_tree_free(KV_BS_TREE* node, int dim)
{
    if (!node || node->refs != 0 || node->parent) return;
    if (node->left) {
        // The child must lose its parent first or the test at the top would refuse it. If a pair
        // still holds the left child, the root and the right child go, and the left one stays as a
        // root until a later call frees it.
        node->left->parent = nullptr;
        kv_bs_tree_free(node->left, dim);
    }
    if (node->right) {
        node->right->parent = nullptr;
        kv_bs_tree_free(node->right, dim);
    }
    drop_node(node, dim);
}

KV_BS_PAIR* kv_bs_tree_pair_push(KV_BS_TREE* a, KV_BS_TREE* b, KV_BS_PAIR** stack)
{
    KV_BS_PAIR* p = static_cast<KV_BS_PAIR*>(kv_alloc(sizeof(KV_BS_PAIR)));
    if (!p) return nullptr;
    p->next = *stack;
    p->a = a;
    p->b = b;
    // Counted per slot: pushing the same node as a and b raises its refs by 2, and the pop lowers
    // it by 2.
    ++a->refs;
    ++b->refs;
    *stack = p;
    return p;
}

int kv_bs_tree_pair_pop(KV_BS_TREE** a, KV_BS_TREE** b, KV_BS_PAIR** stack)
{
    KV_BS_PAIR* p = *stack;
    if (!p) {
        *a = *b = nullptr;
        return 0;
    }
    *stack = p->next;
    *a = p->a;
    *b = p->b;
    // Dropping to 0 does not free the node. The caller still gets usable pointers and must call
    // kv_bs_tree_free when done with them.
    --p->a->refs;
    --p->b->refs;
    kv_free(&p, sizeof(KV_BS_PAIR));
    return 1;
}
