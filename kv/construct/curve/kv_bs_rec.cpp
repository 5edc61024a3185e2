// kv_bs_rec.cpp: B-spline records: builders, copies, replacement, ends,
// freeing, boxes, rational widening and the tidy-up after editing.
#include "kv/construct/curve/kv_bs_rec.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_con_prop.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline.h"

namespace {

// Inserts bs between two neighbours and makes all four links agree. With only next given, bs goes
// just before it: before C in the ring A, B, C it lands between B and C. When both are given they
// are taken as adjacent, without a check.
void ring_link(KV_SPLINE* bs, KV_SPLINE* next, KV_SPLINE* prev)
{
    if (!next && !prev) {
        bs->next = bs->prev = bs;
        return;
    }
    // A neighbour that has no link of its own yet stands in for both sides, which closes a ring of
    // two.
    if (!prev) prev = next->prev ? next->prev : next;
    if (!next) next = prev->next ? prev->next : prev;
    bs->prev = prev;
    bs->next = next;
    prev->next = bs;
    next->prev = bs;
}

// The stream's limits bound what can be built, so whatever is built can be
// saved, and n + m and the point sizes cannot overflow.
bool valid_shape(int dim, int m, int n, int rat)
{
    // rat takes three values: 0 for a polynomial spline, 1 for plain coordinates with the weight
    // stored beside them, -1 for homogeneous points whose coordinates are already multiplied by
    // the weight.
    return dim >= 1 && dim <= KV_MAX_STREAM_DIM && m >= 1 && m <= KV_MAX_STREAM_DEGREE && n >= 1 &&
           n <= KV_MAX_STREAM_COUNT && rat >= -1 && rat <= 1;
}

void delete_spline(KV_SPLINE** bs)
{
    // kv_delete takes the address of a base pointer, so the spline goes through a local and the
    // caller's own pointer is cleared separately.
    KV_OB* ob = *bs;
    kv_delete(&ob);
    *bs = nullptr;
}

// A rational quadratic whose every span is a circular arc.
bool all_spans_circular(KV_SPLINE* bs)
{
    if (bs->m != 2 || bs->rat == 0 || !bs->node0 || !bs->noden) return false;
    // The span under test is passed to kv_conic_circle through bs->node, so the current node is
    // saved here and put back before returning.
    KV_NODE* saved = bs->node;
    bool ok = true;
    for (KV_NODE* x = bs->node0; ok && x != bs->noden; x = x->next) {
        // Spans of no length, whether they share one knot double or hold equal values, carry no
        // arc and must not fail the test.
        if (x->t == x->next->t || *x->t == *x->next->t) continue;
        bs->node = x;
        double c[3], n[3], r = 0;
        ok = kv_conic_circle(bs, nullptr, c, &r, n) == 1;
    }
    bs->node = saved;
    return ok;
}

}  // namespace

namespace {

// The record with its scalar fields, linked by the ring rule, cut from blk
// (the heap when null or full); with a box when `boxed`.
KV_SPLINE* new_linked_in(KV_BLOCK* blk, int dim, KV_SPLINE* next, KV_SPLINE* prev, int ctype, int m,
                         int n, int rat, int form, bool boxed)
{
    if (!valid_shape(dim, m, n, rat)) return nullptr;
    KV_SPLINE* bs = kv_spline_new_in(blk);
    if (!bs) return nullptr;
    bs->ctype = ctype;
    bs->dim = dim;
    bs->m = m;
    bs->n = n;
    bs->rat = rat;
    bs->form = form;
    // The box is made before the ring is touched, so a failure here deletes a record that no
    // neighbour points to yet.
    if (boxed && !(bs->box = kv_bld_mmbox_in(blk, dim))) {
        delete_spline(&bs);
        return nullptr;
    }
    ring_link(bs, next, prev);
    return bs;
}

// The node list of bs (kv_bld_bs_knots) cut from blk, the heap for what
// does not fit; false when the heap fails (bs is then deleted).
bool build_nodes(KV_SPLINE** pbs, KV_BLOCK* blk, int knots)
{
    // Builds n + 2m - 1 nodes in two passes: n + m with control points, appended from node0 on,
    // then m - 1 with knots only, put in front of node0. A cubic of 4 spans gets 7 point nodes,
    // noden being the fifth, and 2 in front, 9 in all.
    KV_SPLINE* bs = *pbs;
    const int m = bs->m, n = bs->n;
    const int np = kv_bs_ncoord(bs);
    const bool periodic = bs->form == 2;
    // Nodes with control points: node0 .. noden and m - 1 beyond.
    KV_NODE* last = nullptr;
    for (int i = 0; i < n + m; ++i) {
        double* Pw =
            static_cast<double*>(kv_block_alloc(blk, sizeof(double) * static_cast<size_t>(np)));
        double* t = nullptr;
        bool own_t = false;
        if (knots) {
            // A clamped spline gets fresh knots 0 .. n only, and the m - 1 nodes after noden point
            // at noden's double, so changing that one value moves the whole end. A periodic one
            // goes on with n + 1, n + 2 and so on.
            if (i <= n || periodic) {
                t = kv_node_new_knot_in(blk, i);
                own_t = true;
            } else {
                t = bs->noden->t;
            }
        }
        KV_NODE* nd = Pw && (!knots || t) ? kv_bld_node_in(blk, nullptr, last, Pw, t) : nullptr;
        if (!nd) {
            // Nothing owns the point array or a fresh knot until the node exists, so both are
            // released by hand. A shared knot is left alone, since noden still holds it; the nodes
            // already linked go with the spline.
            kv_free(&Pw, sizeof(double) * static_cast<size_t>(np));
            if (own_t) kv_free(&t, sizeof(double));
            delete_spline(pbs);
            return false;
        }
        // node0 is set on the first pass, so that a later failure can release the partial list
        // through the record.
        if (i == 0) bs->node0 = bs->node = nd;
        if (i == n) bs->noden = nd;
        last = nd;
    }
    // Knot-only nodes in front of node0.
    KV_NODE* first = bs->node0;
    // Mirror of the knots beyond noden: periodic splines count down -1, -2, ..., clamped ones
    // share node0's double. Each node is put before the last one made, so the values rise towards
    // node0.
    for (int j = 1; j < m; ++j) {
        double* t = nullptr;
        bool own_t = false;
        if (knots) {
            if (periodic) {
                t = kv_node_new_knot_in(blk, -j);
                own_t = true;
            } else {
                t = bs->node0->t;
            }
        }
        KV_NODE* nd = !knots || t ? kv_bld_node_in(blk, first, nullptr, nullptr, t) : nullptr;
        if (!nd) {
            if (own_t) kv_free(&t, sizeof(double));
            delete_spline(pbs);
            return false;
        }
        first = nd;
    }
    return true;
}

// Ends the builder's hold on a block when the scope ends.
struct BlockHold {
    // Points at the builder's block variable instead of holding a copy, because kv_block_done
    // takes the variable's address.
    KV_BLOCK** b;
    ~BlockHold() { kv_block_done(b); }
};

}  // namespace

KV_SPLINE* kv_bs_new_linked(int dim, KV_SPLINE* next, KV_SPLINE* prev, int ctype, int m, int n,
                            int rat, int form)
{
    return new_linked_in(nullptr, dim, next, prev, ctype, m, n, rat, form, true);
}

KV_SPLINE* kv_bld_bs_knots(int dim, KV_SPLINE* next, KV_SPLINE* prev, int ctype, int m, int n,
                           int rat, int form, int knots)
{
    KV_SPLINE* bs = kv_bs_new_linked(dim, next, prev, ctype, m, n, rat, form);
    if (!bs) return nullptr;
    // One block for the whole list; a failed block leaves every item to the heap.
    KV_BLOCK* blk = kv_block_new(kv_bs_block_bytes(m, n, kv_bs_ncoord(bs)));
    // Declared before the nodes are built, so the hold ends on the failing return as well as on
    // success.
    BlockHold hold{&blk};
    return build_nodes(&bs, blk, knots) ? bs : nullptr;
}

KV_SPLINE* kv_bld_bs(int dim, KV_SPLINE* next, KV_SPLINE* prev, int ctype, int m, int n, int rat,
                     int form)
{
    // Without knots the nodes' t stay null; the caller has to attach them before the curve can be
    // evaluated.
    return kv_bld_bs_knots(dim, next, prev, ctype, m, n, rat, form, 0);
}

KV_SPLINE* kv_bs_same_knots(KV_SPLINE* S, int dim, KV_SPLINE* next, KV_SPLINE* prev, int ctype,
                            int rat, int form, double x)
{
    if (!S || !S->node0) return nullptr;
    KV_SPLINE* bs = kv_bld_bs(dim, next, prev, ctype, S->m, S->n, rat, form);
    if (!bs) return nullptr;
    // The builder always makes a box, but this spline has no points yet to enclose.
    kv_mmbox_free(&bs->box, bs->dim);
    // Both walks start at the knot-only nodes in front of node0; equal degree and span count give
    // the two lists the same length, so they stay in step.
    KV_NODE* s = kv_bs_first_node(S);
    KV_NODE* d = kv_bs_first_node(bs);
    double* run = nullptr;
    for (; s && d; s = s->next, d = d->next) {
        if (!s->t) {
            delete_spline(&bs);
            return nullptr;
        }
        // Each knot is compared with the first of its run and not with its neighbour, so a slow
        // drift cannot merge a long row. With x = 0.1, the knots 0, 0.08, 0.15 give two runs: 0.08
        // joins 0, but 0.15 starts a new one.
        if (run && std::fabs(*s->t - *run) <= x) {
            d->t = run;
        } else {
            run = d->t = kv_node_new_knot_in(kv_block_of(d), *s->t);
            if (!run) {
                delete_spline(&bs);
                return nullptr;
            }
        }
    }
    return bs;
}

size_t kv_bs_copy_bytes(const KV_SPLINE* S)
{
    // The shape is checked before any size is worked out, which keeps the products below from
    // overflowing; 0 tells kv_bs_copy to give up.
    if (!S || !valid_shape(S->dim, S->m, S->n, S->rat)) return 0;
    size_t bytes =
        kv_block_bytes(1, sizeof(KV_SPLINE)) + kv_bs_block_bytes(S->m, S->n, kv_bs_ncoord(S));
    if (S->box) bytes += kv_block_bytes(1, kv_mmbox_bytes(S->dim));
    return bytes;
}

KV_SPLINE* kv_bs_copy_in(KV_BLOCK* blk, KV_SPLINE* S, KV_SPLINE* next, KV_SPLINE* prev)
{
    if (!S) return nullptr;
    // The box is asked for only when S has one, matching the room counted by kv_bs_copy_bytes.
    KV_SPLINE* bs = new_linked_in(blk, S->dim, next, prev, S->ctype, S->m, S->n, S->rat, S->form,
                                  S->box != nullptr);
    // build_nodes has already deleted the record when it fails, so there is nothing to release
    // here. It is called without knots because kv_bs_copy_knots supplies them next.
    if (!bs || !build_nodes(&bs, blk, 0)) return nullptr;
    if (kv_bs_copy_knots(S, bs) != 0) {
        delete_spline(&bs);
        return nullptr;
    }
    const int np = kv_bs_ncoord(S);
    KV_NODE* s = S->node0;
    KV_NODE* d = bs->node0;
    // Exactly n + m nodes from node0 on carry points; the knot-only nodes in front are left out of
    // this walk.
    for (int i = 0; i < S->n + S->m && s && d; ++i, s = s->next, d = d->next)
        if (s->Pw)
            for (int c = 0; c < np; ++c) d->Pw[c] = s->Pw[c];
    if (S->box) kv_box_copy(S->box, bs->box, bs->dim);
    // The copy starts at its first span, whichever span is current in S.
    bs->node = bs->node0;
    return bs;
}

KV_SPLINE* kv_bs_copy(KV_SPLINE* S, KV_SPLINE* next, KV_SPLINE* prev)
{
    if (!S) return nullptr;
    // The record, its box and its node list in one block: one heap call to
    // make and one to free, so a copy without its block fails (no builder
    // makes a spline of no room).
    const size_t bytes = kv_bs_copy_bytes(S);
    KV_BLOCK* blk = bytes ? kv_block_new(bytes) : nullptr;
    if (!blk) return nullptr;
    BlockHold hold{&blk};
    return kv_bs_copy_in(blk, S, next, prev);
}

void kv_bs_replace(KV_SPLINE* A, KV_SPLINE** B)
{
    // Replacing a spline by itself must stop here, or the nodes would be freed before they are
    // taken over.
    if (!A || !B || !*B || A == *B) return;
    KV_SPLINE* b = *B;
    KV_NODE* any = A->node0 ? A->node0 : A->noden ? A->noden : A->node;
    // The old nodes and box are freed while A still has its old dim and rat, since the sizes of
    // the arrays follow from them.
    kv_node_list_free(&any, kv_bs_ncoord(A));
    kv_mmbox_free(&A->box, A->dim);
    kv_prop_free_all(&A->props);
    A->ctype = b->ctype;
    A->dim = b->dim;
    A->m = b->m;
    A->n = b->n;
    A->rat = b->rat;
    A->form = b->form;
    A->node0 = b->node0;
    A->noden = b->noden;
    A->node = b->node;
    A->box = b->box;
    // B lets go of the nodes and box before it is deleted; otherwise the delete would free what A
    // now owns.
    b->node0 = b->noden = b->node = nullptr;
    b->box = nullptr;
    delete_spline(B);
}

KV_NODE* kv_bs_first_node(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    // node0 begins the domain but not the list: up to m - 1 knot-only nodes lie before it.
    KV_NODE* nd = bs->node0;
    while (nd && nd->prev) nd = nd->prev;
    return nd;
}

KV_NODE* kv_bs_last_node(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    // The walk runs past the domain's end to the node that carries the last control point.
    KV_NODE* nd = bs->noden;
    while (nd && nd->next) nd = nd->next;
    return nd;
}

void kv_bs_put_end_point(KV_SPLINE* bs, int end, const double* P)
{
    if (!bs) return;
    // The last control point: n + m points from node0.
    KV_NODE* x = end < 0 ? bs->node0 : bs->noden;
    // The last point sits m - 1 nodes after noden, so a cubic takes two steps.
    for (int i = 1; end > 0 && i < bs->m && x; ++i) x = x->next;
    if (!x || !x->Pw) return;
    // Homogeneous storage needs the coordinates multiplied by the weight already there: P = (3, 4)
    // at weight 2 is stored as (6, 8, 2). In the other forms P goes in as it is, and the weight
    // itself is never changed.
    const double w = bs->rat == -1 ? x->Pw[bs->dim] : 1.0;
    for (int c = 0; c < bs->dim; ++c) x->Pw[c] = P[c] * w;
    kv_prop_free_all(&bs->props);
    kv_bs_set_box(bs);
}

void kv_bs_meet_ends(KV_SPLINE* A, KV_SPLINE* B)
{
    if (!A || !B || !A->node0 || !B->node0) return;
    KV_NODE* a = kv_bs_last_node(A);
    KV_NODE* b = B->node0;
    if (!a || !a->Pw || !b->Pw) return;
    // Splines of different dimension are joined in the coordinates they share; the rest stay as
    // they were.
    const int dim = A->dim < B->dim ? A->dim : B->dim;
    for (int c = 0; c < dim; ++c) {
        const double mid = 0.5 * (a->Pw[c] + b->Pw[c]);
        a->Pw[c] = mid;
        b->Pw[c] = mid;
    }
}

int kv_bs_legs_agree(KV_SPLINE* A, KV_SPLINE* B)
{
    // A missing spline, node or point counts as agreement, so a caller turns a piece round only on
    // real evidence.
    if (!A || !B || !B->node0) return 1;
    KV_NODE* a1 = kv_bs_last_node(A);
    KV_NODE* a0 = a1 ? a1->prev : nullptr;
    KV_NODE* b0 = B->node0;
    KV_NODE* b1 = b0->next;
    if (!a0 || !a1 || !b1 || !a0->Pw || !a1->Pw || !b0->Pw || !b1->Pw) return 1;
    const int dim = A->dim < B->dim ? A->dim : B->dim;
    double dot = 0.0;
    for (int c = 0; c < dim; ++c) dot += (b1->Pw[c] - b0->Pw[c]) * (a1->Pw[c] - a0->Pw[c]);
    // A dot product of exactly zero, from perpendicular legs or a leg of no length, counts as not
    // agreeing.
    return dot > 0.0 ? 1 : 0;
}

void kv_bs_free(KV_SPLINE** bs)
{
    if (!bs || !*bs) return;
    delete_spline(bs);
}

int kv_bs_free_list(KV_SPLINE** bs)
{
    if (!bs || !*bs) return 0;
    KV_SPLINE* first = *bs;
    // Cutting the link into the first spline turns a ring into a chain that ends in null. When the
    // first one given lies inside a chain, the splines before it are kept and their chain now ends
    // there.
    if (first->prev && first->prev != first) first->prev->next = nullptr;
    int result = 0;
    KV_SPLINE* cur = first;
    while (cur) {
        // The successor is read before the delete, and links back to the spline itself or to the
        // first one count as the end.
        KV_SPLINE* next = cur->next != cur && cur->next != first ? cur->next : nullptr;
        // Alone in its ring, so the delete unlinks nothing.
        cur->next = cur->prev = cur;
        // The successor must not keep a link to the spline about to be freed, as its own turn
        // comes next.
        if (next) next->prev = next;
        KV_OB* ob = cur;
        // A failed delete is remembered, but the walk goes on to the remaining splines.
        if (kv_delete(&ob) != 0) result = -1;
        cur = next;
    }
    *bs = nullptr;
    return result;
}

int kv_bs_set_box(KV_SPLINE* bs)
{
    if (!bs) return 0;
    // A procedural spline takes its box from kv_bs_prc_box instead of kv_obj_box, and needs a box
    // object to receive it.
    if (kv_bs_is_prc(bs)) {
        if (!bs->box && !(bs->box = kv_bld_mmbox(bs->dim))) return -1;
        return kv_bs_prc_box(bs, 0, bs->box) == 0 ? 0 : -1;
    }
    kv_box_set_stale(bs->box);
    return kv_obj_box(bs) ? 0 : -1;
}

int kv_bs_make_rat(KV_SPLINE* bs)
{
    if (!bs || bs->rat != 0) return 0;
    const int dim = bs->dim;
    if (dim < 1) return -1;
    // New arrays for all points first, so a failure leaves the spline whole.
    int count = 0;
    // Counting starts at node0 because the nodes in front of it hold no points; the count must
    // match the filling loop below, which walks the same way.
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
        if (nd->Pw) ++count;
    // At least one slot is requested, so a spline without points does not look like a failed
    // allocation.
    double** fresh = static_cast<double**>(
        kv_alloc_zero(static_cast<size_t>(count > 0 ? count : 1), sizeof(double*)));
    if (!fresh) return -1;
    bool ok = true;
    KV_BLOCK* blk =
        kv_block_new(kv_block_bytes(static_cast<size_t>(count), sizeof(double) * (dim + 1u)));
    for (int i = 0; i < count && ok; ++i)
        ok = (fresh[i] = static_cast<double*>(
                  kv_block_alloc(blk, sizeof(double) * (static_cast<size_t>(dim) + 1)))) != nullptr;
    if (ok) {
        int i = 0;
        for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
            if (!nd->Pw) continue;
            for (int c = 0; c < dim; ++c) fresh[i][c] = nd->Pw[c];
            // Weight 1 with the coordinates unchanged describes the same curve in the
            // weight-beside form.
            fresh[i][dim] = 1.0;
            kv_free(&nd->Pw, sizeof(double) * static_cast<size_t>(dim));
            nd->Pw = fresh[i];
            // The slot is cleared once its node owns the array, so the clean-up loop below frees
            // only arrays that were not handed over: none after success, all those made after a
            // failure.
            fresh[i++] = nullptr;
        }
        bs->rat = 1;
        kv_prop_free_all(&bs->props);
    }
    for (int i = 0; i < count; ++i)
        kv_free(&fresh[i], sizeof(double) * (static_cast<size_t>(dim) + 1));
    kv_free(&fresh, sizeof(double*) * static_cast<size_t>(count > 0 ? count : 1));
    kv_block_done(&blk);
    return ok ? 0 : -1;
}

KV_NODE* kv_bs_tidy(KV_SPLINE* bs)
{
    if (!bs) return nullptr;
    // An open spline stays open without a test; any other form is decided afresh, since editing
    // may have opened or closed the curve.
    if (bs->form != 0) bs->form = kv_q_closed(bs, kv_tol_rel, kv_tol_dist);
    // The order of the tests matters: a one-span polynomial of degree 1 is a line before it is a
    // Bezier curve. The circle mark is only kept here, never given, and is lost as soon as one
    // span is no longer an arc.
    if (bs->m == 1 && bs->n == 1 && bs->rat == 0)
        bs->ctype = KV_BS_LINE;
    else if (bs->ctype == KV_BS_CIRCLE && all_spans_circular(bs))
        ;  // the circle routes and the arc export rely on the mark
    else
        bs->ctype = kv_bs_is_bezier(bs) ? KV_BS_BEZIER : KV_BS_GENERAL;
    if (bs->rat != 0 && bs->dim >= 1) {
        // The weight at the start of the domain, the weights taken as one
        // more coordinate of a polynomial spline.
        double local[10];
        // One more than the dimension, for the weight; the local array serves up to dimension 9
        // and the heap takes over above that.
        const int np = bs->dim + 1;
        double* value =
            np <= 10
                ? local
                : static_cast<double*>(kv_alloc_array(static_cast<size_t>(np), sizeof(double)));
        // The weight at the start decides the sign for the whole spline. If the buffer or the
        // evaluation fails, the signs stay as they are and the rest of the tidy-up still runs.
        if (value && kv_bs_end_raw(bs, 0, value) == 0 && value[bs->dim] < 0.0) {
            for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
                if (!nd->Pw) continue;
                // Changing the sign of all weights leaves the curve alone only if the stored
                // points follow suit: homogeneous (-6, -8, -2) becomes (6, 8, 2), still the point
                // (3, 4). With weights stored beside plain coordinates, only the weight changes
                // sign.
                if (bs->rat == -1)
                    for (int c = 0; c < np; ++c) nd->Pw[c] = -nd->Pw[c];
                else
                    nd->Pw[bs->dim] = -nd->Pw[bs->dim];
            }
        }
        if (value && value != local) kv_free(&value, sizeof(double) * static_cast<size_t>(np));
    }
    // An existing box is refreshed, but a spline without one does not gain one here.
    if (bs->box) kv_bs_set_box(bs);
    bs->node = bs->node0;
    return bs->node0;
}

KV_SPLINE* kv_bez_copy(KV_SPLINE* S, KV_SPLINE* B)
{
    if (!S || S->n != 1 || S->m < 1 || S->dim < 1 || !S->node0 || !S->noden || !S->node0->t ||
        !S->noden->t)
        return nullptr;
    // Doubles per point, weight included. A polynomial curve in 3D and a rational one in 2D both
    // have 3, so a match with B does not prove equal dimensions.
    const int np = kv_bs_ncoord(S);
    // Remembers who made B, so that a failure at the end frees only a curve made here.
    const bool fresh = !B;
    if (fresh) {
        B = kv_bez_new(S->m, S->rat, S->ctype, S->dim);
        if (!B) return nullptr;
        // The new curve's own box is given back, so that the copy has none when S has none.
        if (!S->box) kv_box_put(&B->box, B->dim);
    } else if (B->m != S->m || kv_bs_ncoord(B) != np || B->n != 1 || !B->node0 || !B->noden) {
        return nullptr;
    }
    // The same point size can hide another dimension.
    kv_bez_set_dim(B, S->dim);
    B->ctype = S->ctype;
    B->rat = S->rat;
    B->form = S->form;
    kv_prop_free_all(&B->props);
    B->node = B->node0;
    *B->node0->t = *S->node0->t;
    *B->noden->t = *S->noden->t;
    // The end knots are written by value into B's own doubles, so the curves share no storage. One
    // span of degree m has m + 1 points, all reached from node0.
    KV_NODE* s = S->node0;
    KV_NODE* d = B->node0;
    for (int i = 0; i <= S->m && s && d; ++i, s = s->next, d = d->next)
        if (s->Pw && d->Pw)
            for (int c = 0; c < np; ++c) d->Pw[c] = s->Pw[c];
    if (S->box && B->box) kv_box_copy(S->box, B->box, B->dim);
    // When this fails a new B is freed, while a B passed in stays with the caller and already
    // holds S's knots and points.
    if (kv_bs_is_prc(S) && kv_bs_prc_copy(S, B, 1) != 0) {
        if (fresh) kv_bez_free(&B);
        return nullptr;
    }
    return B;
}

KV_SPLINE* kv_bs_sub(double t0, double t1, KV_SPLINE* S)
{
    // The splits consume what they work on, so they are done on a copy and S stays whole.
    KV_SPLINE* copy = kv_bs_copy(S, nullptr, nullptr);
    if (!copy) return nullptr;
    KV_OB* rest = copy;
    // A split at a t0 inside the domain that gives nothing ran out of heap;
    // only a t0 at (or before) the start splits nothing off.
    double d[2];
    // Tells the two meanings of a null first split apart: on the domain [0, 2], t0 = 0 has nothing
    // to cut off, while a null at t0 = 0.5 means the split failed.
    const bool cut_start =
        kv_domain(rest, d) == 0 && t0 > d[0] + std::fabs(d[1] - d[0]) * kv_tol_rel;
    KV_OB* before = kv_pob1_split(rest, t0);
    if (before == rest || (!before && cut_start)) {
        // t0 lies at the end (nothing after it), or the heap failed.
        kv_delete(&rest);
        return nullptr;
    }
    if (before) kv_delete(&before);
    // The split returns the part before the parameter and leaves the remainder in rest. For S on
    // [0, 1] with t0 = 0.25 and t1 = 0.75, the first split gives [0, 0.25], which is freed, and
    // the second gives [0.25, 0.75], leaving [0.75, 1] in rest.
    KV_OB* part = kv_pob1_split(rest, t1);
    if (!part) {
        kv_delete(&rest);
        return nullptr;
    }
    // Both pointers are the same when t1 cuts nothing off the end; deleting rest would then free
    // the result.
    if (part != rest) kv_delete(&rest);
    return static_cast<KV_SPLINE*>(part);
}
