// kv_spline.cpp: the KV_SPLINE class record and its life-cycle and box slots;
// the other slots live in kv_spline_chk (check, compare), kv_spline_io
// (print, stream) and kv_spline_geo (draw, transforms, parametric slots).
//
// Box: the union of the control points (homogeneous points divided by their
// weights).  A homogeneous spline with a weight of zero or below has no such
// hull; each of its non-empty spans is then brought to Bezier form and boxed
// by halving until every piece has weights of one sign, which fails when the
// curve's denominator changes sign (the curve goes through infinity).
#include "kv/object/curve/kv_spline.h"

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_spline_chk.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "kv/object/curve/kv_spline_io.h"

namespace {

// The value kv_bs_check_slot returns is the index into this table, so an entry's position is its
// meaning. The numbers do not follow the order of the tests: 32 and 33 are decided right after 6.
// A new message therefore goes at the end, with the count in entry 0 raised to match.
const char* const check_msgs_spline[] = {
    "0: 38 (number of valid KV_SPLINE kv_check() messages)",
    "1: The KV_SPLINE object class record is corrupt.",
    "2: NULL ->node pointer",
    "3: NULL ->noden pointer",
    "4: dimension < 1",
    "5: degree < 1",
    "6: illegal number of spans",
    "7: illegal ->rat flag",
    "8: illegal ->form flag",
    "9: illegal ->ctype flag",
    "10: too few nodes to the left of ->node0",
    "11: too many nodes to the left of ->node0",
    "12: NULL ->node0->next pointer",
    "13: too few nodes to the right of ->node0",
    "14: ->noden incorrectly set",
    "15: too few nodes to the right of ->noden",
    "16: too many nodes to the right of ->noden",
    "17: illegal ->node pointer",
    "18: node has a NULL ->t pointer",
    "19: *bs->noden->t <= *bs->node0->t",
    "20: knot with multiplicity > degree",
    "21: knots descending or too close together",
    "22: node has NULL ->Pw pointer",
    "23: illegal non-positive weight",
    "24: non-positive denominator at ->node0->t",
    "25: non-positive denominator at ->noden->t",
    "26: non-positive denominator",
    "27: an incorrect ->form flag",
    "28: ->ctype = KV_POWER.. or KV_BEZIER.. but not a Bezier",
    "29: ->ctype = KV_C2_CUBIC but spline is not a cubic",
    "30: ->ctype != an allowed curve or spline type",
    "31: bspline is not G1 and has degree >= 2",
    "32: degree > 64",
    "33: dimension > 256",
    "34: knot value is NaN or infinite",
    "35: control point has a NaN or infinite coordinate",
    "36: domain too short to be subdivided",
    "37: denominator changes sign inside the domain",
    "38: ->box has a NaN or infinite corner",
};

// Indexed by the result of kv_bs_compare_slot in the same way, with the count of messages in entry
// 0.
const char* const compare_msgs_spline[] = {
    "0: 12 (number of valid KV_SPLINE kv_compare() messages)",
    "1: Different dimensions",
    "2: Different ->ctype flags",
    "3: Different ->form flags",
    "4: Different degrees",
    "5: Different number of spans",
    "6: Different ->rat flags",
    "7: Different domains",
    "8: Different knot values",
    "9: Different knot multiplicities",
    "10: Corrupt knot vector found",
    "11: Different control points",
    "12: Different bounding boxes",
};

const KV_MESSAGES messages_spline = {check_msgs_spline, compare_msgs_spline};

// An unchecked downcast: the slots below rely on being called through the class record with a
// spline and test neither the type nor null.
KV_SPLINE* as_spline(KV_OB* ob)
{
    return static_cast<KV_SPLINE*>(ob);
}

// Rewinds to the head of the node list, which for degree m lies m - 1 nodes before node0. A null
// argument comes back as null, so a record without nodes needs no special case in spline_mem_size.
KV_NODE* first_node_spline(KV_NODE* node)
{
    while (node && node->prev) node = node->prev;
    return node;
}

KV_OB* spline_create()
{
    return kv_spline_new_in(nullptr);
}

// Frees what the record owns before the record itself, because the box needs bs->dim and the node
// list needs the coordinate count, both read from bs.
int spline_delete(KV_OB** pob)
{
    KV_SPLINE* bs = as_spline(*pob);
    kv_mmbox_free(&bs->box, bs->dim);
    kv_prop_free_all(&bs->props);
    KV_SPLINE* next = bs->next;
    KV_SPLINE* prev = bs->prev;
    // Takes bs out of its ring. In a ring of two, next and prev are the same neighbour, which ends
    // up linked to itself; in a ring of one both tests fail and nothing is touched. The inner
    // choices keep a half-linked neighbour from pointing back at the record being freed.
    if (next && next != bs) next->prev = prev != bs ? prev : next;
    if (prev && prev != bs) prev->next = next != bs ? next : prev;
    // Falls back to noden and then to the cursor as the way into the list, so a partly built
    // record whose node0 is still unset gives up its nodes too.
    KV_NODE* any = bs->node0 ? bs->node0 : bs->noden ? bs->noden : bs->node;
    kv_node_list_free(&any, kv_bs_ncoord(bs));
    kv_free(pob, sizeof(KV_SPLINE));
    return 0;
}

KV_OB* spline_next(KV_OB* ob)
{
    return as_spline(ob)->next;
}
KV_OB* spline_prev(KV_OB* ob)
{
    return as_spline(ob)->prev;
}
KV_OB* spline_none(KV_OB*)
{
    return nullptr;
}
KV_OB* spline_component(KV_OB*, int)
{
    return nullptr;
}

// Counts the control points: a spline of degree m with n spans has m + n of them, one on each node
// from node0 on. A cubic with 5 spans reports 8.
int spline_num_components(KV_OB* ob)
{
    KV_SPLINE* bs = as_spline(ob);
    return bs->m + bs->n;
}

// Adds up the record, its nodes, knots, points and box. A clamped cubic with one span has 1 + 2 *
// 3 - 1 = 6 nodes, but counts just 2 knot values and 4 points.
size_t spline_mem_size(KV_OB* ob)
{
    KV_SPLINE* bs = as_spline(ob);
    size_t size = sizeof(KV_SPLINE);
    // The clamp at zero matters because a negative count cast to size_t would turn into a huge
    // size.
    const size_t point =
        sizeof(double) * static_cast<size_t>(kv_bs_ncoord(bs) > 0 ? kv_bs_ncoord(bs) : 0);
    const double* last_knot = nullptr;
    for (KV_NODE* nd = first_node_spline(bs->node0); nd; nd = nd->next) {
        size += sizeof(KV_NODE);
        // Nodes of a multiple knot point at the same double and stand next to each other, so
        // comparing with the previous pointer is enough to count a shared value once.
        if (nd->t && nd->t != last_knot) size += sizeof(double);
        last_knot = nd->t;
        if (nd->Pw) size += point;
    }
    return size + kv_box_mem_size(bs->box, bs->dim);
}

// The Bezier box of k + 1 homogeneous points of dim coordinates and a
// weight, whose weights may have either sign: 0, -1 when the end weights
// differ in sign (or one is zero), -2 after too many halvings.
int bez_box_signed(int dim, int k, const double* pts, KV_BOX* box, int depth, int* budget)
{
    // Two limits work together: depth bounds one chain of halvings, while the budget is shared by
    // the whole recursion and bounds the number of calls, which could otherwise double at each
    // level.
    if (depth > 64 || --*budget < 0) return -2;
    const int np = dim + 1;
    const double w0 = pts[dim];
    const double wk = pts[static_cast<size_t>(k) * np + dim];
    // The end weights are the values of the denominator at the two ends, so opposite signs mean a
    // zero in between and no finite box. The negated test also sends a NaN weight here.
    if (!((w0 > 0.0 && wk > 0.0) || (w0 < 0.0 && wk < 0.0))) return -1;
    const bool positive = w0 > 0.0;
    // An inner weight of the other sign proves nothing yet. Weights 1, -0.5, 1 give 0.25 in the
    // middle of the interval, and the left half has weights 1, 0.25, 0.25, which can be boxed
    // directly.
    bool mixed = false;
    for (int i = 0; i <= k; ++i) {
        const double w = pts[static_cast<size_t>(i) * np + dim];
        if (!(positive ? w > 0.0 : w < 0.0)) {
            mixed = true;
            break;
        }
    }
    if (!mixed) {
        // With weights of one sign, even all negative, the curve is a convex combination of the
        // divided points, so their extremes bound it. The first point overwrites whatever the box
        // held before.
        for (int i = 0; i <= k; ++i) {
            const double* p = pts + static_cast<size_t>(i) * np;
            for (int c = 0; c < dim; ++c) {
                const double x = p[c] / p[dim];
                if (i == 0 || x < box->min[c]) box->min[c] = x;
                if (i == 0 || x > box->max[c]) box->max[c] = x;
            }
        }
        return 0;
    }
    // Halve at the parameter middle by de Casteljau: 2k + 1 points, the left
    // half 0 .. k and the right half k .. 2k.
    const size_t count = (2 * static_cast<size_t>(k) + 1) * np;
    // Covers the common sizes without the heap: in three dimensions (np = 4) 128 doubles hold 32
    // points, enough for 2k + 1 up to degree 15.
    double local[128];
    double* half =
        count <= 128 ? local : static_cast<double*>(kv_alloc_array(count, sizeof(double)));
    if (!half) return -2;
    double row_local[128];
    const size_t row_count = (static_cast<size_t>(k) + 1) * np;
    double* row = row_count <= 128
                      ? row_local
                      : static_cast<double*>(kv_alloc_array(row_count, sizeof(double)));
    if (!row) {
        if (half != local) kv_free(&half, count * sizeof(double));
        return -2;
    }
    for (size_t i = 0; i < row_count; ++i) row[i] = pts[i];
    // The outer end points are taken before the triangle below overwrites row[0].
    for (int c = 0; c < np; ++c) {
        half[c] = row[c];
        half[static_cast<size_t>(2 * k) * np + c] = row[static_cast<size_t>(k) * np + c];
    }
    // Averages in place, going upwards so that a[np + c] still holds the previous level. After
    // each level row[0] is the next point of the left half and row[k - level] the next of the
    // right half, stored from the far end inwards. At level k both are the shared middle point,
    // written twice to index k.
    for (int level = 1; level <= k; ++level) {
        for (int i = 0; i + level <= k; ++i)
            for (int c = 0; c < np; ++c) {
                double* a = row + static_cast<size_t>(i) * np;
                a[c] = 0.5 * (a[c] + a[np + c]);
            }
        for (int c = 0; c < np; ++c) {
            half[static_cast<size_t>(level) * np + c] = row[c];
            half[static_cast<size_t>(2 * k - level) * np + c] =
                row[static_cast<size_t>(k - level) * np + c];
        }
    }
    int result = -2;
    // The right half needs a box of its own, since a call starts its box afresh and would wipe out
    // the result of the left half.
    KV_BOX* right = kv_bld_mmbox(dim);
    if (right) {
        result = bez_box_signed(dim, k, half, box, depth + 1, budget);
        if (result == 0)
            result = bez_box_signed(dim, k, half + static_cast<size_t>(k) * np, right, depth + 1,
                                    budget);
        if (result == 0) kv_box_union(box, right, box, dim);
        kv_mmbox_free(&right, dim);
    }
    // A failure may leave the box filled from one half alone; marking it stale keeps that partial
    // result from passing as a bound.
    if (result != 0) {
        kv_box_set_stale(box);
    }
    if (row != row_local) kv_free(&row, row_count * sizeof(double));
    if (half != local) kv_free(&half, count * sizeof(double));
    return result;
}

// Box of a homogeneous spline with some weight at or below zero: every
// non-empty span in Bezier form, boxed with halving.  0 or negative.
int signed_weight_box(KV_SPLINE* bs, KV_BOX* box)
{
    const int m = bs->m, np = bs->dim + 1;
    const size_t npts = static_cast<size_t>(m + 1) * np;
    // One block holds the m + 1 homogeneous points of a span followed by its 2m knots; it is
    // reused for each span.
    const size_t total = npts + 2 * static_cast<size_t>(m);
    double* work = static_cast<double*>(kv_alloc_array(total, sizeof(double)));
    KV_BOX* span_box = kv_bld_mmbox(bs->dim);
    int result = work && span_box ? 0 : -2;
    bool first = true;
    // Set once for the whole spline, so the halving work stays bounded however many spans there
    // are.
    int budget = 100000;
    for (KV_NODE* s = bs->node0; result == 0 && s && s != bs->noden; s = s->next) {
        // Repeated knots make spans of zero length, which carry no piece of the curve.
        if (!s->t || !s->next || !s->next->t || !(*s->t < *s->next->t)) continue;
        double* P = work;
        double* K = work + npts;
        if (!kv_bs_load_window(bs, s, P, K, false)) {
            result = -1;
            break;
        }
        // K[m - 1] and K[m] are the two ends of the span. Raising both to full multiplicity turns
        // the window into the span's Bezier points, the form bez_box_signed expects.
        kv_bs_knot_shift(P, K, K[m - 1], m, np);
        kv_bs_knot_shift_end(P, K, K[m], m, np);
        // The first span boxed fills the result directly, because the box has no valid content to
        // unite with; later ones go through span_box.
        result = bez_box_signed(bs->dim, m, P, first ? box : span_box, 0, &budget);
        if (result == 0 && !first) kv_box_union(box, span_box, box, bs->dim);
        first = false;
    }
    // Without a single non-empty span the box was never written, so this has to count as failure.
    if (first && result == 0) result = -1;
    kv_mmbox_free(&span_box, bs->dim);
    if (work) kv_free(&work, total * sizeof(double));
    return result;
}

// Returns the spline's own box, building it on demand. The pointer stays owned by the spline and
// is freed in spline_delete. A box with max[0] below min[0] is stale and is rebuilt; one that is
// not stale is returned before any other test on the form of the curve.
KV_BOX* spline_box(KV_OB* ob)
{
    KV_SPLINE* bs = as_spline(ob);
    if (bs->dim < 1) return nullptr;
    if (bs->box && !(bs->box->max[0] < bs->box->min[0])) return bs->box;
    // In the power forms the points are polynomial coefficients, whose hull does not bound the
    // curve.
    if (bs->ctype == KV_BS_POWER || bs->ctype == KV_BS_POWER01 || bs->ctype == KV_BS_POWER_STD)
        return nullptr;
    if (!bs->box) {
        bs->box = kv_bld_mmbox(bs->dim);
        if (!bs->box) return nullptr;
    }
    if (kv_bs_is_prc(bs)) return kv_bs_prc_box(bs, 0, bs->box) == 0 ? bs->box : nullptr;
    const int count = bs->m + bs->n;
    if (bs->m < 1 || bs->n < 1 || !bs->node0) return nullptr;
    kv_prop_free_all(&bs->props);
    bool signed_weights = false;
    // With rat at -1 points are stored multiplied by their weight, and dividing by it gives a hull
    // just when the weights are positive. One weight that fails the test, NaN included, sends the
    // whole spline to the halving method.
    if (bs->rat == -1) {
        KV_NODE* nd = bs->node0;
        for (int i = 0; i < count && nd; ++i, nd = nd->next)
            if (nd->Pw && !(nd->Pw[bs->dim] > 0.0)) signed_weights = true;
    }
    if (signed_weights) {
        if (signed_weight_box(bs, bs->box) != 0) {
            kv_box_set_stale(bs->box);
            return nullptr;
        }
        return bs->box;
    }
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < count; ++i, nd = nd->next) {
        if (!nd || !nd->Pw) {
            kv_box_set_stale(bs->box);
            return nullptr;
        }
        const double w = bs->rat == -1 ? nd->Pw[bs->dim] : 1.0;
        for (int c = 0; c < bs->dim; ++c) {
            // For rat at -1 a stored (6, 2) with weight 2 stands for the point (3, 1). For rat at
            // 1 the stored coordinates are already those of the point, so the weight is left out.
            const double x = bs->rat == -1 ? nd->Pw[c] / w : nd->Pw[c];
            if (i == 0 || x < bs->box->min[c]) bs->box->min[c] = x;
            if (i == 0 || x > bs->box->max[c]) bs->box->max[c] = x;
        }
    }
    return bs->box;
}

// To be called after the points change. The box must be marked stale first, or spline_box would
// return the old one. A spline without a box gets none here, since the next request builds it, and
// a failed rebuild still returns 0.
int spline_update_box(KV_OB* ob)
{
    KV_SPLINE* bs = as_spline(ob);
    kv_prop_free_all(&bs->props);
    if (bs->box) {
        kv_box_set_stale(bs->box);
        spline_box(ob);
    }
    return 0;
}

int spline_get_box(KV_OB* ob, double* min, double* max)
{
    return kv_box_to_corners(spline_box(ob), min, max, as_spline(ob)->dim);
}

// Stores the given corners without looking at the points. As long as they are not stale,
// spline_box returns them as they are.
int spline_put_box(KV_OB* ob, const double* min, const double* max)
{
    KV_SPLINE* bs = as_spline(ob);
    return kv_box_from_corners(&bs->box, min, max, bs->dim);
}

int spline_dim(KV_OB* ob)
{
    return as_spline(ob)->dim;
}

KV_OB* spline_copy(KV_OB* ob)
{
    return kv_bs_copy(as_spline(ob), nullptr, nullptr);
}

// Not const, because kv_register_spline fills in the parent, which is 0 until then.
KV_CLASS spline_class = {
    .parent = 0,
    .name = "KV_SPLINE",
    .reserved = 0,
    .size = sizeof(KV_SPLINE),
    .messages = &messages_spline,
    .check = kv_bs_check_slot,
    .compare = kv_bs_compare_slot,
    .copy = spline_copy,
    .create = spline_create,
    .del = spline_delete,
    .print = kv_bs_print_slot,
    .read = kv_bs_read_slot,
    .write = kv_bs_write_slot,
    .next = spline_next,
    .prev = spline_prev,
    .owner = spline_none,
    .component = spline_component,
    .num_components = spline_num_components,
    .mem_size = spline_mem_size,
    .draw = kv_bs_draw_slot,
    .box = spline_box,
    .update_box = spline_update_box,
    .get_box = spline_get_box,
    .put_box = spline_put_box,
    .dim = spline_dim,
    .mirror = kv_bs_mirror_slot,
    .scale = kv_bs_scale_slot,
    .transform = kv_bs_transform_slot,
    .translate = kv_bs_translate_slot,
    .closest_param = kv_bs_closest_slot,
    .domain = kv_bs_domain_slot,
    .num_params = 1,
    .pt_on = kv_bs_pt_on_slot,
    .param_position = kv_bs_param_position_slot,
    .eval = {.one = kv_bs_eval_slot},
    .span_count = {.one = kv_bs_span_count_slot},
    .span_breaks = {.one = kv_bs_span_breaks_slot},
    .split = kv_bs_split_slot,
};

}  // namespace

KV_SPLINE* kv_spline_new_in(KV_BLOCK* blk)
{
    // As kv_new: no record before the kernel is started, since kv_delete
    // frees nothing of a class it does not know.
    if (!kv_get_class(KV_SPLINE_ID)) return nullptr;
    KV_SPLINE* bs = static_cast<KV_SPLINE*>(kv_block_alloc(blk, sizeof(KV_SPLINE)));
    if (!bs) return nullptr;
    bs->rec = KV_SPLINE_ID;
    // A ring of one: linked to itself, the record can be deleted at once without spline_delete
    // touching a neighbour.
    bs->next = bs;
    bs->prev = bs;
    return bs;
}

// Sets the parent before the record enters the table, so a lookup finds it complete. The table
// must reach at least to index KV_SPLINE_ID.
KV_CLASS** kv_register_spline(KV_CLASS** table)
{
    spline_class.parent = KV_POB1_ID;
    table[KV_SPLINE_ID] = &spline_class;
    return table;
}
