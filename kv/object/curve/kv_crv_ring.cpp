// kv_crv_ring.cpp: member rings of curves, spline reversal and parameter
// shifts, span cursors.
#include "kv/object/curve/kv_crv_ring.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_spline.h"

namespace {

// Walks back to the head of the chain, so a caller that starts at node0 also reaches the nodes
// stored before it; null stays null.
KV_NODE* first_node(KV_NODE* node)
{
    // Node lists are chains (null at both ends); a guard against a ring.
    KV_NODE* start = node;
    while (node && node->prev && node->prev != start) node = node->prev;
    return node;
}

KV_NODE* last_node(KV_NODE* node)
{
    KV_NODE* start = node;
    while (node && node->next && node->next != start) node = node->next;
    return node;
}

// Adds d to every distinct knot double of the node list (each shared value
// once).
void move_knots(KV_SPLINE* bs, double d)
{
    // Nodes of a repeated knot can point at one shared double, so comparing with the previous
    // pointer keeps it from being shifted twice. This relies on sharing nodes being neighbours in
    // the list.
    const double* last = nullptr;
    for (KV_NODE* nd = first_node(bs->node0); nd; nd = nd->next) {
        if (nd->t && nd->t != last) *nd->t += d;
        last = nd->t;
    }
}

// Box of the curve grown by one member's box (made when missing).
void unite_box(KV_CURVE* crv, KV_SPLINE* bs)
{
    if (crv->dim < 1 || bs->dim != crv->dim) return;
    KV_BOX* mb = kv_obj_box(bs);
    if (!mb) return;
    if (!crv->box) {
        crv->box = kv_bld_mmbox(crv->dim);
        if (!crv->box) return;
        kv_box_copy(mb, crv->box, crv->dim);
        return;
    }
    // A box whose max lies below its min holds nothing yet; uniting with it would mix in
    // meaningless corners, so it is overwritten.
    if (crv->box->max[0] < crv->box->min[0])
        kv_box_copy(mb, crv->box, crv->dim);
    else
        kv_box_union(crv->box, mb, crv->box, crv->dim);
}

// The first node of the span after `node` in bs that has non-zero length,
// or null when none is left before noden.
KV_NODE* next_nonempty(KV_SPLINE* bs, KV_NODE* node)
{
    // The test begins with `node` itself, so a caller wanting the span after the cursor passes
    // nd->next. noden ends the last span and is never returned.
    for (KV_NODE* nd = node; nd && nd != bs->noden; nd = nd->next)
        if (nd->t && nd->next && nd->next->t && *nd->t < *nd->next->t) return nd;
    return nullptr;
}

// The last span start at or before `node` (searching backwards from it)
// whose span is not empty; null when none down to node0.
KV_NODE* prev_nonempty(KV_SPLINE* bs, KV_NODE* node)
{
    for (KV_NODE* nd = node; nd; nd = nd->prev) {
        if (nd->t && nd->next && nd->next->t && *nd->t < *nd->next->t) return nd;
        // Checked after the span test, so node0 can still be returned but nodes before it are not.
        if (nd == bs->node0) break;
    }
    return nullptr;
}

// Falls back to the first member and to node0 when no cursor is set, without storing that choice
// in the curve.
void cursor(KV_CURVE* crv, KV_SPLINE** b, KV_NODE** nd)
{
    *b = crv->bs ? crv->bs : crv->bs0;
    *nd = *b ? ((*b)->node ? (*b)->node : (*b)->node0) : nullptr;
}

}  // namespace

// Reverses direction by swapping pointers end for end and negating the knots, which keeps them
// ascending: 0,0,1,3,3 becomes 3,3,1,0,0 and then -3,-3,-1,0,0. The domain [a,b] therefore turns
// into [-b,-a]; kv_bs_reverse_keep_t moves it back.
KV_NODE* kv_bs_reverse(KV_SPLINE* bs)
{
    if (!bs || !bs->node0) return nullptr;
    kv_prop_free_all(&bs->props);
    // Knots: the pointers reversed end for end, then each double negated once.
    KV_NODE* a = first_node(bs->node0);
    KV_NODE* b = last_node(bs->node0);
    while (a && b && a != b) {
        double* t = a->t;
        a->t = b->t;
        b->t = t;
        // With an even number of nodes a and b never meet; without this stop they would cross and
        // undo the swaps.
        if (a->next == b) break;
        a = a->next;
        b = b->prev;
    }
    const double* last = nullptr;
    for (KV_NODE* nd = first_node(bs->node0); nd; nd = nd->next) {
        if (nd->t && nd->t != last) *nd->t = -*nd->t;
        last = nd->t;
    }
    // Control points: node0 to the last node.
    a = bs->node0;
    // Unlike the knots, control points are swapped from node0 on only, so nodes before node0 keep
    // their Pw.
    b = last_node(bs->node0);
    while (a && b && a != b) {
        double* p = a->Pw;
        a->Pw = b->Pw;
        b->Pw = p;
        if (a->next == b) break;
        a = a->next;
        b = b->prev;
    }
    bs->node = bs->node0;
    return bs->node0;
}

// `t` is the new start knot, not an offset: a spline on [2,4] with t = 5 moves by 3 to [5,7]. The
// attached properties are freed even when the knots then stay put.
void kv_bs_shift_t(double t, KV_SPLINE* bs)
{
    if (!bs) return;
    kv_prop_free_all(&bs->props);
    if (!kv_bs_has_frame(bs) || t == *bs->node0->t) return;
    move_knots(bs, t - *bs->node0->t);
}

void kv_bs_reverse_keep_t(KV_SPLINE* bs)
{
    if (!kv_bs_has_frame(bs)) return;
    // Taken by value, because the reversal rewrites the double behind node0->t. A domain [2,5]
    // becomes [-5,-2] and is then shifted back to [2,5].
    const double t0 = *bs->node0->t;
    kv_bs_reverse(bs);
    kv_bs_shift_t(t0, bs);
}

KV_SPLINE* kv_bs_ring_copy(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    KV_SPLINE* first = kv_bs_copy(bs, nullptr, nullptr);
    if (!first) return nullptr;
    for (KV_SPLINE* b = bs->next; b && b != bs; b = b->next) {
        if (!kv_bs_copy(b, first, nullptr)) {
            // The caller gets either the whole ring or null, never a partial copy.
            kv_bs_free_list(&first);
            return nullptr;
        }
    }
    return first;
}

// Overwrites the links of bs, so it must be a single spline not held in another ring. Only the
// ring is updated; nbs, box and cursor are left to the caller.
void kv_crv_ring_append(KV_CURVE* crv, KV_SPLINE* bs)
{
    bs->next = bs->prev = bs;
    if (!crv->bs0) {
        crv->bs0 = bs;
        return;
    }
    KV_SPLINE* last = crv->bs0->prev;
    last->next = bs;
    bs->prev = last;
    bs->next = crv->bs0;
    crv->bs0->prev = bs;
}

void kv_crv_add_bs(KV_CURVE* crv, KV_SPLINE* bs)
{
    if (!crv || !bs) return;
    // A spline with a missing link is cut from its neighbour and added alone as a ring of one; a
    // complete ring is added with all its members.
    if (!bs->next || !bs->prev) {
        if (bs->prev && bs->prev->next == bs) bs->prev->next = nullptr;
        if (bs->next && bs->next->prev == bs) bs->next->prev = nullptr;
        bs->next = bs->prev = bs;
    }
    if (crv->dim <= 0 && !crv->bs0) crv->dim = bs->dim;
    // Read before splicing, since bs->prev is redirected to the curve's old last member below.
    KV_SPLINE* added_last = bs->prev;
    int count = 0;
    for (KV_SPLINE* b = bs;; b = b->next) {
        ++count;
        if (b == added_last || !b->next) break;
    }
    KV_SPLINE* before;
    if (!crv->bs0) {
        crv->bs0 = crv->bs = bs;
        before = nullptr;
    } else {
        before = crv->bs0->prev;
        before->next = bs;
        bs->prev = before;
        added_last->next = crv->bs0;
        crv->bs0->prev = added_last;
    }
    KV_SPLINE* b = bs;
    for (int i = 0; i < count; ++i, b = b->next) {
        // With form 0 or above, each added member is moved to start where the one before ends:
        // after a member ending at 4, [0,1] becomes [4,5]. The first member of an empty curve
        // keeps its knots.
        if (crv->form >= 0 && before && kv_bs_has_frame(before) && kv_bs_has_frame(b))
            kv_bs_shift_t(*before->noden->t, b);
        unite_box(crv, b);
        before = b;
    }
    crv->nbs += count;
}

// Members are appended to whatever dst already holds, and nbs grows accordingly.
KV_CURVE* kv_crv_copy(KV_CURVE* crv, KV_CURVE* dst)
{
    if (!crv) return nullptr;
    const bool fresh = !dst;
    if (fresh) {
        dst = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
        if (!dst) return nullptr;
    }
    // A box the target kept from another dimension has corners of the wrong
    // size for the copy.
    if (dst->dim != crv->dim) kv_mmbox_free(&dst->box, dst->dim);
    dst->dim = crv->dim;
    dst->form = crv->form;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        KV_SPLINE* m = kv_bs_copy(b, nullptr, nullptr);
        if (!m) {
            // Only a curve made here is deleted on failure; a caller's dst keeps the members
            // appended so far.
            if (fresh) {
                KV_OB* o = dst;
                kv_delete(&o);
            }
            return nullptr;
        }
        kv_crv_ring_append(dst, m);
        ++dst->nbs;
    }
    dst->bs = dst->bs0;
    if (crv->box && crv->dim > 0) {
        if (!dst->box) dst->box = kv_bld_mmbox(crv->dim);
        kv_box_copy(crv->box, dst->box, crv->dim);
    }
    return dst;
}

// Chains the members without gaps: [0,1] and [5,7] with t = 10 become [10,11] and [11,13]. Each
// step needs the previous member already shifted.
void kv_crv_set_start_t(double t, KV_CURVE* crv)
{
    if (!crv || !crv->bs0) return;
    KV_SPLINE* b = crv->bs0;
    kv_bs_shift_t(t, b);
    for (int i = 1; i < crv->nbs && b->next && b->next != crv->bs0; ++i) {
        KV_SPLINE* next = b->next;
        if (kv_bs_has_frame(b)) kv_bs_shift_t(*b->noden->t, next);
        b = next;
    }
}

int kv_crv_domain(KV_CURVE* crv, double* out)
{
    if (!crv || !out || crv->nbs < 1 || !crv->bs0) return -1;
    KV_SPLINE* last = crv->nbs == 1 ? crv->bs0 : crv->bs0->prev;
    if (!kv_bs_has_frame(crv->bs0) || !kv_bs_has_frame(last)) return -1;
    out[0] = *crv->bs0->node0->t;
    out[1] = *last->noden->t;
    return 0;
}

void kv_crv_flip_domain(KV_CURVE* crv)
{
    double dom[2];
    if (kv_crv_domain(crv, dom) != 0) return;
    // Moving all knots by -(start + end) maps [2,5] to [-5,-2], the domain a reversal would give,
    // while direction and knot spacing stay unchanged.
    const double d = dom[0] + dom[1];
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        kv_prop_free_all(&b->props);
        move_knots(b, -d);
    }
}

int kv_crv_clamp_t(KV_CURVE* crv, double* t)
{
    double dom[2];
    if (!crv || !t) return -2;
    if (kv_crv_domain(crv, dom) != 0) return -2;
    if (*t < dom[0] + kv_tol_rel) {
        *t = dom[0];
        return -1;
    }
    // Written as a negation so that a NaN parameter also ends up on the end knot.
    if (!(*t < dom[1] - kv_tol_rel)) {
        *t = dom[1];
        return 1;
    }
    return 0;
}

int kv_crv_prev_span(KV_CURVE* crv, KV_SPLINE** bs, KV_NODE** node)
{
    KV_SPLINE* b = nullptr;
    KV_NODE* nd = nullptr;
    if (crv) cursor(crv, &b, &nd);
    if (bs) *bs = b;
    if (node) *node = nd;
    if (!b || !nd) return 0;
    // Starts one node back, as the span at the cursor itself must not be found again.
    KV_NODE* p = nd != b->node0 ? prev_nonempty(b, nd->prev) : nullptr;
    // Members are tried at most once each, so empty members cannot loop.
    for (int i = 0; !p && i <= crv->nbs; ++i) {
        // Form 0 stops at the first member; other forms wrap round to the last one. The outputs
        // then still show the current position, and the stored cursor is unchanged.
        if (b == crv->bs0 && crv->form == 0) return 0;
        b = crv->nbs == 1 ? b : b->prev;
        if (!b || !b->noden) return 0;
        p = prev_nonempty(b, b->noden->prev);
    }
    if (!p) return 0;
    crv->bs = b;
    b->node = p;
    if (bs) *bs = b;
    if (node) *node = p;
    return 1;
}

// Mirrors kv_crv_prev_span going forwards, but reports the span without moving the cursor;
// kv_crv_next_span stores the result.
int kv_crv_peek_next_span(KV_CURVE* crv, KV_SPLINE** bs, KV_NODE** node)
{
    KV_SPLINE* b = nullptr;
    KV_NODE* nd = nullptr;
    if (crv) cursor(crv, &b, &nd);
    if (bs) *bs = b;
    if (node) *node = nd;
    if (!b || !nd) return 0;
    KV_NODE* q = nd != b->noden ? next_nonempty(b, nd->next) : nullptr;
    for (int i = 0; !q && i <= crv->nbs; ++i) {
        if (b == crv->bs0->prev && crv->form == 0) return 0;
        b = crv->nbs == 1 ? b : b->next;
        if (!b) return 0;
        q = next_nonempty(b, b->node0);
    }
    if (!q) return 0;
    if (bs) *bs = b;
    if (node) *node = q;
    return 1;
}

int kv_crv_next_span(KV_CURVE* crv)
{
    KV_SPLINE* b;
    KV_NODE* nd;
    const int r = kv_crv_peek_next_span(crv, &b, &nd);
    if (r == 1) {
        crv->bs = b;
        b->node = nd;
    }
    return r;
}

void kv_crv_reverse_ring(KV_CURVE* crv)
{
    if (!crv || !crv->bs0) return;
    KV_SPLINE* first = crv->bs0;
    KV_SPLINE* b = first;
    for (int i = 0; i < crv->nbs && b; ++i) {
        // Saved first, because the swap of links below overwrites b->next.
        KV_SPLINE* next = b->next;
        kv_bs_reverse(b);
        b->next = b->prev;
        b->prev = next;
        b = next;
        if (b == first) break;
    }
    crv->bs0 = first->next;  // the old last member
    crv->bs = crv->bs0;
}

// Reversing negates the knots, so a curve on [1,4] lies on [-4,-1] until the saved start moves it
// back to [1,4]. Without a valid domain the curve is left untouched.
void kv_crv_reverse(KV_CURVE* crv)
{
    double dom[2];
    if (kv_crv_domain(crv, dom) != 0) return;
    kv_crv_reverse_ring(crv);
    kv_crv_set_start_t(dom[0], crv);
}
