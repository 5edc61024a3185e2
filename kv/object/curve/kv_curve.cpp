// kv_curve.cpp: the KV_CURVE class record and its slots.
//
// Evaluation at a break between two members picks the member on the side
// asked for, so derivatives from the left and from the right differ where
// the curve has a corner; on the seam of a closed curve the left limit at
// the start is taken at the end of the last member and the right limit at
// the end from the first member.
#include "kv/object/curve/kv_curve.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/base/kv_stream.h"

namespace {

// The index of a message is the value curve_check returns for that fault, so the table and the
// return statements there must be changed together.
const char* const check_msgs_curve[] = {
    "0: 15 (number of valid KV_CURVE kv_check() messages)",
    "1: KV_CURVE object class record is corrupt.",
    "2: ->bs0 is NULL.",
    "3: ->nbs < 1.",
    "4: ->form < -1 or ->form > 2.",
    "5: ->bs0->prev is NULL.",
    "6: ->bs0->prev->next != ->bs0.",
    "7: Unable to determine curve's domain.",
    "8: ->bs0 is a corrupt bspline.",
    "9: ->bs0->prev is a corrupt bspline.",
    "10: ->bs is a corrupt bspline.",
    "11: ->dim != ->bs->dim.",
    "12: Neighboring bsplines not continuously parametrized.",
    "13: Curve does not contain a loop of ->nbs bsplines.",
    "14: ->bs does not point to a bspline in curve's loop.",
    "15: ->box has a NaN or infinite corner.",
};
// Indexed in the same way by the result of curve_compare, where 0 means equal.
const char* const compare_msgs_curve[] = {
    "0: 9 (number of valid KV_CURVE kv_compare() messages)",
    "1: Different ->dim values.",
    "2: Different ->form values.",
    "3: Different ->nbs values.",
    "4: Curves have negative ->nbs values.",
    "5: Different ->bs0 bsplines.",
    "6: Different ->bs0->prev bsplines.",
    "7: Different -bs bsplines.",
    "8: Curves do not have loops of ->nbs bsplines.",
    "9: Curves have different bounding boxes",
};
const KV_MESSAGES messages_curve = {check_msgs_curve, compare_msgs_curve};

KV_CURVE* as_curve(KV_OB* ob)
{
    return static_cast<KV_CURVE*>(ob);
}

// The curve's domain and its check read only the members' end knots; a
// member with knots but bad sizes is the check's to report (messages 8 to
// 10), so this asks less than kv_bs_has_frame.
bool has_end_knots(const KV_SPLINE* bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t;
}
double start_knot(const KV_SPLINE* bs)
{
    return *bs->node0->t;
}
double end_knot(const KV_SPLINE* bs)
{
    return *bs->noden->t;
}

// Reads the domain straight from the end knots, writing out only on success. An unconnected curve
// (form -1) has no domain, since its members need not follow one another. curve_check, curve_eval,
// curve_param_position and kv_crv_ctol all build on this.
int curve_domain(KV_OB* ob, double* out)
{
    KV_CURVE* crv = as_curve(ob);
    if (crv->form == -1 || crv->nbs <= 0 || !crv->bs0 || !crv->bs0->prev) return -1;
    KV_SPLINE* last = crv->nbs == 1 ? crv->bs0 : crv->bs0->prev;
    if (!has_end_knots(crv->bs0) || !has_end_knots(last)) return -1;
    out[0] = start_knot(crv->bs0);
    out[1] = end_knot(last);
    return 0;
}

// Returns the number of the first fault found, so the order of the tests decides which one is
// reported. The ring closure at bs0 is tested first because the walk below uses bs0->prev as the
// last member.
int curve_check(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    if (kv_check_class(crv->rec, KV_POB1_ID, "KV_CURVE", sizeof(KV_CURVE))) return 1;
    if (!crv->bs0) return 2;
    if (crv->nbs < 1) return 3;
    if (crv->form < -1 || crv->form > 2) return 4;
    if (!crv->bs0->prev) return 5;
    if (crv->bs0->prev->next != crv->bs0) return 6;
    const bool joints = crv->nbs >= 2 && crv->form >= 0;
    double jtol = 0.0;
    if (joints) {
        double dom[2];
        if (curve_domain(ob, dom) != 0) return 7;
        const double len = std::fabs(dom[1] - dom[0]);
        // The joint tolerance grows with the domain but does not drop below kv_tol_rel: a length
        // of 0.5 gives kv_tol_rel, a length of 20 gives 20 * kv_tol_rel.
        jtol = len < 1.0 ? kv_tol_rel : kv_tol_rel * len;
    }
    KV_SPLINE* last = crv->bs0->prev;
    KV_SPLINE* b = crv->bs0;
    KV_SPLINE* before = nullptr;
    for (int i = 0; i < crv->nbs; ++i) {
        // A ring that ends, or comes back to bs0 early, is short.
        if (!b || (i > 0 && b == crv->bs0)) return 13;
        // The member itself is checked before its dimension and its start knot are compared, so a
        // corrupt spline is reported as such and not as a bad joint.
        if (kv_check(b) != 0) {
            if (b == crv->bs0) return 8;
            if (b == last) return 9;
            // Leaves the cursor on the offending member, so that the caller can find it through
            // crv->bs. The dimension fault below does the same, which means a failed check can
            // move the cursor.
            crv->bs = b;
            return 10;
        }
        if (b->dim != crv->dim) {
            crv->bs = b;
            return 11;
        }
        if (joints && before && std::fabs(start_knot(b) - end_knot(before)) > jtol) return 12;
        before = b;
        b = b->next;
    }
    // After nbs steps the walk must be back at bs0. With nbs = 3, a ring of four stands on its
    // fourth member here, while a ring of two was already caught inside the loop.
    if (b != crv->bs0) return 13;
    // A null cursor is valid; one that is set must be a member of this ring.
    if (crv->bs) {
        KV_SPLINE* m = crv->bs0;
        bool found = false;
        for (int i = 0; i < crv->nbs && m; ++i, m = m->next)
            if (m == crv->bs) found = true;
        if (!found) return 14;
    }
    if (!kv_box_finite(crv->box, crv->dim)) return 15;
    return 0;
}

// Compares the cheap fields first, then the members pairwise in ring order from bs0, so two closed
// curves with the same members but another starting member differ.
int curve_compare(KV_OB* oa, KV_OB* ob)
{
    KV_CURVE* a = as_curve(oa);
    KV_CURVE* b = as_curve(ob);
    if (a->dim != b->dim) return 1;
    if (a->form != b->form) return 2;
    if (a->nbs != b->nbs) return 3;
    // The counts are known to be equal here, so this means that both are negative.
    if (a->nbs < 0) return 4;
    KV_SPLINE* p = a->bs0;
    KV_SPLINE* q = b->bs0;
    for (int i = 0; i < a->nbs; ++i, p = p->next, q = q->next) {
        if (!p || !q) return 8;
        if (kv_compare(p, q) != 0) {
            // The position selects the code: with nbs = 3, a difference at i = 0 gives 5, at i = 2
            // gives 6, and at i = 1 gives 7 with both cursors left on the differing pair. A single
            // member counts as the first.
            if (i == 0) return 5;
            if (i == a->nbs - 1) return 6;
            a->bs = p;
            b->bs = q;
            return 7;
        }
    }
    if (kv_box_compare(a->box, b->box, a->dim)) return 9;
    return 0;
}

// An empty curve record cut from blk (the heap when null or full).
KV_CURVE* curve_new_in(KV_BLOCK* blk)
{
    // As kv_new: none before the kernel is started (kv_delete could not free it).
    if (!kv_get_class(KV_CURVE_ID)) return nullptr;
    KV_CURVE* crv = static_cast<KV_CURVE*>(kv_block_alloc(blk, sizeof(KV_CURVE)));
    if (crv) crv->rec = KV_CURVE_ID;
    return crv;
}

KV_OB* curve_create()
{
    return curve_new_in(nullptr);
}

int curve_delete(KV_OB** pob)
{
    KV_CURVE* crv = as_curve(*pob);
    // The box goes before the record, because freeing it needs the dim stored there.
    kv_mmbox_free(&crv->box, crv->dim);
    int result = 0;
    KV_SPLINE* b = crv->bs0;
    // Opens the ring behind the last member, so the walk ends at null and does not come round to
    // freed members. It follows the links and not nbs, so a partly built curve whose count is not
    // yet set is also emptied.
    if (b && b->prev) b->prev->next = nullptr;
    while (b) {
        // The successor must be read before the links are cleared and the member is deleted. The
        // test against bs0 also ends a ring that bs0->prev does not close properly.
        KV_SPLINE* next = b->next != crv->bs0 ? b->next : nullptr;
        b->next = b->prev = nullptr;
        KV_OB* m = b;
        // A failed member delete is remembered, but the remaining members and the record are still
        // released.
        if (kv_delete(&m) != 0) result = -1;
        b = next;
    }
    crv->bs0 = crv->bs = nullptr;
    kv_free(pob, sizeof(KV_CURVE));
    return result;
}

KV_OB* curve_copy(KV_OB* ob)
{
    // The record, its box and every member in one block: a trimmed edge's
    // curves are copied and freed by the thousand with each shell.
    KV_CURVE* src = as_curve(ob);
    // Zero bytes stands for a curve without members or dimension, for which the copy is null.
    const size_t bytes = kv_curve_copy_bytes(src);
    KV_BLOCK* blk = bytes ? kv_block_new(bytes) : nullptr;
    if (!blk) return nullptr;
    KV_CURVE* copy = kv_curve_copy_in(blk, src);
    // The block handle is finished with whether or not the copy succeeded.
    kv_block_done(&blk);
    return copy;
}

// Level 1 prints the record alone; higher levels add the box and then each member at one level
// less. A ring shorter than nbs ends the printing with -1.
int curve_print(KV_OB* ob, int level)
{
    KV_CURVE* crv = as_curve(ob);
    if (level <= 0) return 0;
    kv_printf("curve pointer: %p\n", static_cast<void*>(crv));
    kv_printf("->owner        %p\n", static_cast<void*>(crv->owner));
    kv_printf("->dim          %d\n", crv->dim);
    kv_printf("->form         %d\n", crv->form);
    kv_printf("->nbs          %d\n", crv->nbs);
    kv_printf("->bs0          %p\n", static_cast<void*>(crv->bs0));
    kv_printf("->bs           %p\n", static_cast<void*>(crv->bs));
    if (level == 1) return 0;
    kv_box_print(crv->box, crv->dim);
    int result = 0;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, b = b->next) {
        if (!b) return -1;
        if (kv_print(b, level - 1) != 0) result = -1;
    }
    return result;
}

// Reads dim, form, nbs, the members and the box, in the order in which curve_write puts them out.
// The limits on dim and nbs are tested before anything is built from them. On failure the members
// read so far stay in the curve, for whoever deletes it.
int curve_read(void* stream, KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    int32_t dim = 0, form = 0, nbs = 0;
    if (kv_read_i32(stream, &dim) != 0 || dim <= 0 || dim > KV_MAX_STREAM_DIM) return -1;
    crv->dim = dim;
    if (kv_read_i32(stream, &form) != 0 || form < -1 || form > 2) return -1;
    crv->form = form;
    if (kv_read_i32(stream, &nbs) != 0 || nbs <= 0 || nbs > KV_MAX_STREAM_COUNT) return -1;
    for (int32_t i = 0; i < nbs; ++i) {
        KV_SPLINE* m = static_cast<KV_SPLINE*>(kv_read_as(stream, KV_SPLINE_ID));
        if (!m) return -1;
        // A member of another dimension would have the curve's box read
        // past the member's corners.
        if (m->dim != dim) {
            // The member has not joined the ring yet, so deleting the curve would not reach it.
            KV_OB* o = m;
            kv_delete(&o);
            return -1;
        }
        kv_crv_ring_append(crv, m);
        // kv_crv_ring_append does not count, so nbs is raised with each member and matches the
        // ring even if a later read fails.
        ++crv->nbs;
    }
    crv->bs = crv->bs0;
    return kv_box_read_dim(stream, dim, &crv->box);
}

// The sequence written here is the stream format that curve_read expects; a change to one needs
// the same change in the other.
int curve_write(KV_OB* ob, void* stream)
{
    KV_CURVE* crv = as_curve(ob);
    if (crv->dim <= 0 || crv->nbs < 0 || !crv->bs0 || crv->form < -1 || crv->form > 2) return -1;
    if (kv_write_i32(stream, crv->dim) != 0 || kv_write_i32(stream, crv->form) != 0 ||
        kv_write_i32(stream, crv->nbs) != 0)
        return -1;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, b = b->next) {
        if (!b || kv_write(b, stream) != 0) return -1;
    }
    return kv_box_write(crv->box, crv->dim, stream);
}

KV_OB* curve_none(KV_OB*)
{
    return nullptr;
}
KV_OB* curve_owner(KV_OB* ob)
{
    return as_curve(ob)->owner;
}

// Steps i members from bs0, along next for positive i and along prev for negative i. The ring
// wraps: with three members, 4 gives the second and -1 the last.
KV_OB* curve_component(KV_OB* ob, int i)
{
    KV_CURVE* crv = as_curve(ob);
    KV_SPLINE* b = crv->bs0;
    for (; b && i > 0; --i) b = b->next;
    for (; b && i < 0; ++i) b = b->prev;
    return b;
}

int curve_num_components(KV_OB* ob)
{
    return as_curve(ob)->nbs;
}

size_t curve_mem_size(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    size_t size = sizeof(KV_CURVE) + kv_box_mem_size(crv->box, crv->dim);
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) size += kv_mem_size(b);
    return size;
}

int curve_draw(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    int result = 0;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next)
        if (kv_draw(b) != 0) result = -1;
    return result;
}

// Returns the curve's cached box, building it from the members' boxes when there is none or it is
// stale. The result still belongs to the curve, and callers must not free it.
KV_BOX* curve_box(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    if (crv->dim < 1) return nullptr;
    // A box whose max[0] lies below its min[0] counts as stale; any other is returned without
    // looking at the members. Code that alters a member directly must therefore have the box
    // updated.
    if (crv->box && !(crv->box->max[0] < crv->box->min[0])) return crv->box;
    if (!crv->box) {
        crv->box = kv_bld_mmbox(crv->dim);
        if (!crv->box) return nullptr;
    }
    bool any = false;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        // A member of another dimension has corners of another size.
        KV_BOX* mb = b->dim == crv->dim ? kv_obj_box(b) : nullptr;
        if (!mb) continue;
        // The first member's box is copied, not united, because the old corners of crv->box are
        // stale and would spoil the union.
        if (any)
            kv_box_union(crv->box, mb, crv->box, crv->dim);
        else
            kv_box_copy(mb, crv->box, crv->dim);
        any = true;
    }
    if (!any) {
        // With no member box to use, the box is marked stale so that a later call tries again and
        // does not return empty corners.
        kv_box_set_stale(crv->box);
        return nullptr;
    }
    return crv->box;
}

// Marking the box stale first is what forces curve_box to rebuild it. The result is 0 even if no
// member has a box.
int curve_update_box(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    kv_box_set_stale(crv->box);
    curve_box(ob);
    return 0;
}

int curve_get_box(KV_OB* ob, double* min, double* max)
{
    return kv_box_to_corners(curve_box(ob), min, max, as_curve(ob)->dim);
}

int curve_put_box(KV_OB* ob, const double* min, const double* max)
{
    KV_CURVE* crv = as_curve(ob);
    return kv_box_from_corners(&crv->box, min, max, crv->dim);
}

int curve_dim(KV_OB* ob)
{
    return as_curve(ob)->dim;
}

// Applies an operation to every member; -1 when any failed (all are tried).
template <class Op> int each_member(KV_CURVE* crv, Op op)
{
    int result = 0;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next)
        if (op(b) != 0) result = -1;
    return result;
}

// Mirrored corners do not in general bound the result along the axes, so the box is rebuilt from
// the members. curve_transform does so for the same reason, whereas scaling and translating can be
// applied to the box itself.
int curve_mirror(KV_OB* ob, const double* p, const double* n)
{
    KV_CURVE* crv = as_curve(ob);
    int result = each_member(crv, [&](KV_SPLINE* b) { return kv_mirror(b, p, n); });
    kv_update_box(crv);
    return result;
}

int curve_transform(KV_OB* ob, double** rows)
{
    KV_CURVE* crv = as_curve(ob);
    int result = each_member(crv, [&](KV_SPLINE* b) { return kv_transform(b, rows); });
    kv_update_box(crv);
    return result;
}

int curve_scale(KV_OB* ob, const double* p, double s)
{
    KV_CURVE* crv = as_curve(ob);
    int result = each_member(crv, [&](KV_SPLINE* b) { return kv_scale(b, p, s); });
    // Without a box there is nothing to scale; curve_box will build one from the scaled members
    // when asked.
    if (crv->box && kv_box_scale(crv->box, p, s, crv->dim) != 0) result = -1;
    return result;
}

int curve_translate(KV_OB* ob, const double* v)
{
    KV_CURVE* crv = as_curve(ob);
    int result = each_member(crv, [&](KV_SPLINE* b) { return kv_translate(b, v); });
    if (crv->box && kv_box_translate(crv->box, v, crv->dim) != 0) result = -1;
    return result;
}

// Rejects a point away from the box first, then asks the members in ring order. The first nonzero
// answer ends the search, be it a hit or an error, so at a joint the earlier member supplies
// params.
int curve_pt_on(KV_OB* ob, const double* point, double tol, double* params)
{
    KV_CURVE* crv = as_curve(ob);
    KV_BOX* box = crv->dim >= 1 ? curve_box(ob) : nullptr;
    if (box && !kv_box_pt_near(box, point, tol * tol, crv->dim)) return 0;
    if (crv->nbs < 1 || !crv->bs0) return -1;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        KV_CLASS* c = kv_get_class(b->rec);
        const int r = c && c->pt_on ? c->pt_on(b, point, tol, params) : -1;
        if (r != 0) return r;
    }
    return 0;
}

// Returns 0 for outside, 1 for inside, 2 for at an end, and 3 for just past an end but within
// tolerance. For an open curve on [0, 10] the tolerance c is 10 * kv_tol_rel: t = 5 gives 1, t =
// 10 gives 2, t = 10 + c/2 gives 3 and t = 11 gives 0.
int curve_param_position(KV_OB* ob, double t)
{
    KV_CURVE* crv = as_curve(ob);
    // A closed curve accepts any parameter, since curve_eval wraps t into the domain.
    if (crv->form > 0) return 1;
    double dom[2];
    if (curve_domain(ob, dom) != 0) return 0;
    const double t0 = dom[0], t1 = dom[1], c = kv_crv_ctol(crv);
    if (t < t0 - c || t > t1 + c) return 0;
    if (t < t0 || t > t1) return 3;
    if (t <= t0 + c || t >= t1 - c) return 2;
    return 1;
}

int member_eval(double t, KV_SPLINE* b, int side, int n, double** P)
{
    KV_CLASS* c = kv_get_class(b->rec);
    if (!c || !c->eval.one) return -1;
    return c->eval.one(t, b, side, n, P);
}

// Finds the member that holds t, moves to its neighbour if t is at a joint and side asks for it,
// and evaluates there. Returns -1 on failure, 1 when t is at a joint or the seam on the side asked
// for, and 0 otherwise. The curve is not left untouched: the cursor crv->bs ends on the member
// used, so a span walk that relies on the cursor must not be mixed with evaluation.
int curve_eval(double t, KV_OB* ob, int side, int n, double** P)
{
    KV_CURVE* crv = as_curve(ob);
    double dom[2];
    if (crv->nbs < 1 || !crv->bs0 || curve_domain(ob, dom) != 0) return -1;
    const double t0 = dom[0], t1 = dom[1];
    if (crv->form > 0) kv_wrap_periodic(t0, t1, &t);
    if (crv->nbs == 1) {
        // One member has no joints to choose between, so the side is left to the spline and the
        // result is 0 or -1, even on a closed curve.
        crv->bs = crv->bs0;
        return member_eval(t, crv->bs0, side, n, P) < 0 ? -1 : 0;
    }
    const double c = kv_crv_ctol(crv);
    KV_SPLINE* first = crv->bs0;
    KV_SPLINE* last = first->prev;
    // Members are walked at most nbs steps either way: a damaged ring
    // cannot trap the search.
    {
        // Every member must have its knots before the search, which reads end knots of whichever
        // members it passes.
        KV_SPLINE* b = first;
        for (int i = 0; i < crv->nbs; ++i, b = b->next)
            if (!b || !kv_bs_has_frame(b)) return -1;
    }
    KV_SPLINE* b;
    // The end members also take parameters beyond the domain, so t before the start is evaluated
    // on the first member and t after the end on the last.
    if (t <= end_knot(first)) {
        b = first;
    } else if (t >= start_knot(last)) {
        b = last;
    } else {
        // The search starts from the member used last, so a run of nearby parameters costs few
        // steps. The end members were ruled out above, so a cursor on one of them is moved
        // inwards.
        b = crv->bs;
        if (!b || b == first)
            b = first->next;
        else if (b == last)
            b = last->prev;
        // The walk forward passes a member that ends exactly at t, so an inner joint first lands
        // on the later member; the side tests below may step back. The second walk serves a cursor
        // that stood too far along.
        for (int i = 0; i < crv->nbs && end_knot(b) <= t && b != last; ++i) b = b->next;
        for (int i = 0; i < crv->nbs && start_knot(b) > t && b != first; ++i) b = b->prev;
    }
    const bool closed = crv->form > 0;
    if (side < 0) {
        // The left limit at a member's start belongs to the member before it. With members [0, 1],
        // [1, 2] and [2, 3] and t = 2, the last member was chosen and b becomes the second.
        if (std::fabs(t - start_knot(b)) <= c) {
            if (closed && std::fabs(t - t0) <= c) {
                // On the seam, t has to move along with the member: the last member knows this
                // point as t1, not t0.
                t = t1;
                b = last;
            } else if (b != first) {
                b = b->prev;
            }
        }
    } else if (std::fabs(t - end_knot(b)) <= c) {
        if (closed && std::fabs(t - t1) <= c) {
            t = t0;
            // In the same members' terms, t = 1 from the right was found in the first member and
            // moves to the second. The start knot of the next member is compared too, so the step
            // is not taken across a gap in the parameters.
            b = first;
        } else if (b != last && std::fabs(start_knot(b->next) - t) <= c) {
            b = b->next;
        }
    }
    crv->bs = b;
    if (member_eval(t, b, side, n, P) < 0) return -1;
    // The ends of an open curve are not joints, so they give 0; on a closed curve the seam counts
    // and gives 1. Both tests use the t and b that the seam step may have replaced.
    if (side < 0) return std::fabs(t - end_knot(b)) <= c && (closed || b != last) ? 1 : 0;
    return std::fabs(t - start_knot(b)) <= c && (closed || b != first) ? 1 : 0;
}

int member_span_count(KV_SPLINE* b)
{
    KV_CLASS* c = kv_get_class(b->rec);
    return c && c->span_count.one ? c->span_count.one(b) : -1;
}

// Sums the members' spans. One member that cannot be counted makes the whole result -1, not a
// partial sum.
int curve_span_count(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    int total = 0;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        const int k = member_span_count(b);
        if (k < 0) return -1;
        total += k;
    }
    return total;
}

// Writes the breaks of all members as one sequence and returns how many there are. The caller
// provides out with enough room, since its size is not passed in.
int curve_span_breaks(KV_OB* ob, double* out)
{
    KV_CURVE* crv = as_curve(ob);
    int total = 0;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs && b; ++i, b = b->next) {
        KV_CLASS* c = kv_get_class(b->rec);
        if (!c || !c->span_breaks.one) return -1;
        // Each member after the first overwrites the last break of the one
        // before it (the joint, where the two agree).
        const int start = total > 0 ? total - 1 : 0;
        // For members with breaks 0, 1, 2 and 2, 3, the first call writes three values, the second
        // starts at index 2 and writes two, and total becomes 4 for 0, 1, 2, 3. At least one break
        // is required, or start would no longer point at the joint.
        const int k = c->span_breaks.one(b, out + start);
        if (k < 1) return -1;
        total = start + k;
    }
    return total;
}

KV_OB* curve_split(KV_OB* ob, double t)
{
    return kv_crv_split(as_curve(ob), t);
}

// A single member is searched directly. Several are first joined into one temporary spline, so the
// search covers the whole curve at once; params is what was found on that spline, passed on
// unconverted.
int curve_closest_param(KV_OB* ob, const double* point, double* params)
{
    KV_CURVE* crv = as_curve(ob);
    if (crv->nbs < 1 || !crv->bs0) return -1;
    if (crv->nbs == 1) {
        KV_CLASS* c = kv_get_class(crv->bs0->rec);
        return c && c->closest_param ? c->closest_param(crv->bs0, point, params) : -1;
    }
    KV_SPLINE* whole = kv_crv_to_bs(crv);
    if (!whole) return -1;
    KV_CLASS* c = kv_get_class(whole->rec);
    const int r = c && c->closest_param ? c->closest_param(whole, point, params) : -1;
    KV_OB* w = whole;
    // The joined spline belongs to this call and is deleted whether or not the search succeeded.
    kv_delete(&w);
    return r;
}

// The parent is filled in by kv_register_curve. The next and prev slots give null because the ring
// links its members, not curves with one another.
KV_CLASS curve_class = {
    .parent = 0,
    .name = "KV_CURVE",
    .reserved = 0,
    .size = sizeof(KV_CURVE),
    .messages = &messages_curve,
    .check = curve_check,
    .compare = curve_compare,
    .copy = curve_copy,
    .create = curve_create,
    .del = curve_delete,
    .print = curve_print,
    .read = curve_read,
    .write = curve_write,
    .next = curve_none,
    .prev = curve_none,
    .owner = curve_owner,
    .component = curve_component,
    .num_components = curve_num_components,
    .mem_size = curve_mem_size,
    .draw = curve_draw,
    .box = curve_box,
    .update_box = curve_update_box,
    .get_box = curve_get_box,
    .put_box = curve_put_box,
    .dim = curve_dim,
    .mirror = curve_mirror,
    .scale = curve_scale,
    .transform = curve_transform,
    .translate = curve_translate,
    .closest_param = curve_closest_param,
    .domain = curve_domain,
    .num_params = 1,
    .pt_on = curve_pt_on,
    .param_position = curve_param_position,
    .eval = {.one = curve_eval},
    .span_count = {.one = curve_span_count},
    .span_breaks = {.one = curve_span_breaks},
    .split = curve_split,
};

}  // namespace

// Adds up the pieces that kv_curve_copy_in will cut: the record, the box if there is one, and each
// member. A new allocation there must be counted here as well, or it falls to the heap.
size_t kv_curve_copy_bytes(const KV_CURVE* src)
{
    if (!src || src->nbs <= 0 || src->dim <= 0) return 0;
    size_t bytes = kv_block_bytes(1, sizeof(KV_CURVE));
    if (src->box) bytes += kv_block_bytes(1, kv_mmbox_bytes(src->dim));
    const KV_SPLINE* b = src->bs0;
    for (int i = 0; i < src->nbs && b; ++i, b = b->next) bytes += kv_bs_copy_bytes(b);
    return bytes;
}

KV_CURVE* kv_curve_copy_in(KV_BLOCK* blk, KV_CURVE* src)
{
    if (!src || src->nbs <= 0 || src->dim <= 0) return nullptr;
    KV_CURVE* copy = curve_new_in(blk);
    // Deletes the unfinished copy with the members already linked to it. This works although nbs
    // is still 0, because curve_delete follows the ring and not the count.
    auto fail = [&copy]() -> KV_CURVE* {
        KV_OB* o = copy;
        kv_delete(&o);
        return nullptr;
    };
    if (!copy) return nullptr;
    copy->dim = src->dim;
    copy->form = src->form;
    if (src->box) {
        copy->box = kv_bld_mmbox_in(blk, src->dim);
        if (!copy->box) return fail();
        kv_box_copy(src->box, copy->box, src->dim);
    }
    KV_SPLINE* b = src->bs0;
    for (int i = 0; i < src->nbs; ++i, b = b->next) {
        // A ring shorter than nbs gives a null b and makes the copy fail, so a copy does not carry
        // a count that its ring cannot meet.
        KV_SPLINE* m = b ? kv_bs_copy_in(blk, b, nullptr, nullptr) : nullptr;
        if (!m) return fail();
        kv_crv_ring_append(copy, m);
    }
    copy->nbs = src->nbs;
    // The copy starts with its cursor on its own first member and without an owner; the source's
    // cursor points into the source's ring and cannot be taken over.
    copy->bs = copy->bs0;
    copy->owner = nullptr;
    return copy;
}

// Fills the curve's entry in the caller's table and hands the same table back. The table keeps a
// pointer to the static record, not a copy.
KV_CLASS** kv_register_curve(KV_CLASS** table)
{
    curve_class.parent = KV_POB1_ID;
    table[KV_CURVE_ID] = &curve_class;
    return table;
}

// A domain [2, 7] gives 5 * kv_tol_rel. Unlike the joint tolerance in curve_check there is no
// lower limit, so short domains get a tighter one. A null curve or one without a domain gives 0,
// which leaves only exact matches within tolerance.
double kv_crv_ctol(KV_CURVE* crv)
{
    double dom[2];
    if (!crv || curve_domain(crv, dom) != 0) return 0.0;
    return std::fabs(dom[1] - dom[0]) * kv_tol_rel;
}
