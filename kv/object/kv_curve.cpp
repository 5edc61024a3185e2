// kv_curve.cpp: the KV_CURVE class record and its life-cycle, check, box and
// evaluation slots.
//
// Evaluation: the member holding t is found from the current member; at a
// joint (within ctol = |t1 - t0| 1e-10 of a member end) the side chooses the
// member, and on a closed curve the seam wraps to the other end.
#include "kv/object/kv_curve.h"

#include <cmath>

#include "kv/eval/kv_mmbox.h"
#include "kv/eval/kv_v_value.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_box.h"
#include "kv/object/kv_ob.h"
#include "kv/object/kv_param.h"

namespace {

// Joins splines into one curve: the members form a ring through next and prev, bs0 is the first,
// bs0->prev the last and nbs the count. Most slots walk that ring from bs0, bounded by nbs.
// curve_domain takes its limits from the first and last member, and both the position test and
// evaluation build on it. curve_eval also keeps the member it used in ->bs as the starting point
// for the next search. The box is cached and rebuilt by curve_box when max[0] < min[0].
const char* const check_msgs[] = {
    "0: 14 (number of valid KV_CURVE kv_check() messages)",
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
};

// Entry 0 holds the number of texts that follow and has to change with them.
const char* const compare_msgs[] = {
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

const KV_MESSAGES messages = {check_msgs, compare_msgs};

KV_CURVE* as_curve(KV_OB* ob)
{
    return static_cast<KV_CURVE*>(ob);
}

bool spline_domain(KV_SPLINE* bs, double* d)
{
    return bs && kv_domain(bs, d) == 0;
}

KV_OB* curve_create()
{
    return kv_alloc_ob(KV_CURVE_ID, sizeof(KV_CURVE));
}

// Deletes all members and then the curve, going on after a failed member and reporting it as -1.
// The box is freed first because its size depends on crv->dim. The owner is left alone.
int curve_delete(KV_OB** pob)
{
    KV_CURVE* crv = as_curve(*pob);
    kv_mmbox_free(&crv->box, crv->dim);
    int result = 0;
    KV_SPLINE* bs0 = crv->bs0;
    if (bs0) {
        // Opens the ring behind the last member, so that the walk ends at null instead of
        // returning to bs0 after its deletion.
        if (bs0->prev)
            bs0->prev->next = nullptr;
        KV_SPLINE* x = bs0;
        while (x) {
            KV_SPLINE* next = x->next != x ? x->next : nullptr;
            // Each member is closed onto itself before deletion, and the next one stops pointing
            // back, so kv_delete gets a spline without ties to the others.
            x->next = x->prev = x;
            if (next)
                next->prev = next;
            KV_OB* ob = x;
            if (kv_delete(&ob) != 0)
                result = -1;
            x = next;
        }
    }
    kv_free(pob, sizeof(KV_CURVE));
    return result;
}

KV_OB* curve_none(KV_OB*) { return nullptr; }
KV_OB* curve_owner(KV_OB* ob) { return as_curve(ob)->owner; }

// Needs no remainder, since the ring does the wrapping: i = -1 gives the last member, and i = nbs
// gives bs0 again.
KV_OB* curve_component(KV_OB* ob, int i)
{
    KV_SPLINE* x = as_curve(ob)->bs0;
    for (; x && i > 0; --i)
        x = x->next;
    for (; x && i < 0; ++i)
        x = x->prev;
    return x;
}

int curve_num_components(KV_OB* ob)
{
    return as_curve(ob)->nbs;
}

size_t curve_mem_size(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    size_t size = sizeof(KV_CURVE) + kv_box_mem_size(crv->box, crv->dim);
    KV_SPLINE* x = crv->bs0;
    for (int i = 0; x && i < crv->nbs; ++i, x = x->next) {
        size += kv_mem_size(x);
        // Stops when the ring closes early, so that no member is counted twice if nbs is too
        // large.
        if (x->next == crv->bs0)
            break;
    }
    return size;
}

// Returns 0 or the number of the first rule broken. It can write to the curve: for codes 10 and
// 11, ->bs is left on the offending member so that the caller can find it.
int curve_check(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    if (kv_check_class(crv->rec, KV_POB1_ID, "KV_CURVE", sizeof(KV_CURVE)) != 0)
        return 1;
    if (!crv->bs0)
        return 2;
    if (crv->nbs < 1)
        return 3;
    if (crv->form < -1 || crv->form > 2)
        return 4;
    KV_SPLINE* bs0 = crv->bs0;
    if (!bs0->prev)
        return 5;
    if (bs0->prev->next != bs0)
        return 6;
    // Joints are tested only with two or more members and a form that has a domain; form -1 has
    // none.
    const bool continuity = crv->nbs >= 2 && crv->form >= 0;
    double jtol = 1e-10;
    if (continuity) {
        double a[2], b[2];
        if (!spline_domain(bs0, a) || !spline_domain(bs0->prev, b))
            return 7;
        const double length = std::fabs(b[1] - a[0]);
        // The tolerance grows with the parameter length but does not shrink below 1e-10: a length
        // of 250 gives 2.5e-8, a length of 0.1 keeps 1e-10.
        if (length >= 1.0)
            jtol *= length;
    }
    KV_SPLINE* x = bs0;
    KV_SPLINE* prev = nullptr;
    for (int i = 0; i < crv->nbs; ++i) {
        if (!x)
            return 13;
        if (kv_check(x) != 0) {
            if (x == bs0)
                return 8;
            if (x == bs0->prev)
                return 9;
            crv->bs = x;
            return 10;
        }
        if (x->dim != crv->dim) {
            crv->bs = x;
            return 11;
        }
        // prev is null for bs0, so the seam from the last member to the first is not tested; the
        // parameter jumps there from the end of the domain to its start.
        if (continuity && prev) {
            double a[2], b[2];
            if (!spline_domain(prev, a) || !spline_domain(x, b) || std::fabs(b[0] - a[1]) > jtol)
                return 12;
        }
        // The ring closed too early: with nbs = 3 and two members in the ring, x is bs0 again at i
        // = 2. The test after the loop catches a ring that is too long.
        if (i > 0 && x == bs0)
            return 13;
        prev = x;
        x = x->next;
    }
    if (x != bs0)
        return 13;
    if (crv->bs) {
        KV_SPLINE* y = bs0;
        bool found = false;
        for (int i = 0; i < crv->nbs && y && !found; ++i, y = y->next)
            found = y == crv->bs;
        if (!found)
            return 14;
    }
    return 0;
}

// Returns the cached box if it is valid, otherwise merges the boxes of the members whose dimension
// equals the curve's. The box remains the curve's own, so callers must not free it.
KV_BOX* curve_box(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    if (crv->dim < 1)
        return nullptr;
    if (crv->box && !(crv->box->max[0] < crv->box->min[0]))
        return crv->box;
    if (!crv->box && !(crv->box = kv_bld_mmbox(crv->dim)))
        return nullptr;
    bool any = false;
    KV_SPLINE* x = crv->bs0;
    for (int i = 0; x && i < crv->nbs; ++i) {
        KV_BOX* b = x->dim == crv->dim ? kv_obj_box(x) : nullptr;
        if (b) {
            if (any)
                kv_box_union(crv->box, b, crv->box, crv->dim);
            else
                kv_box_copy(b, crv->box, crv->dim);
            any = true;
        }
        x = x->next;
        if (x == crv->bs0)
            break;
    }
    if (!any) {
        // Marks the box stale again, so that the next call tries the members once more and does
        // not return coordinates that no member has set.
        crv->box->min[0] = 1.0;
        crv->box->max[0] = -1.0;
        return nullptr;
    }
    return crv->box;
}

// The mark comes first because curve_box would otherwise hand back the old box. The result is 0
// even when no box can be made.
int curve_update_box(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    if (crv->box) {
        crv->box->min[0] = 1.0;
        crv->box->max[0] = -1.0;
    }
    curve_box(ob);
    return 0;
}

int curve_get_box(KV_OB* ob, double* min, double* max)
{
    KV_CURVE* crv = as_curve(ob);
    KV_BOX* box = curve_box(ob);
    if (!box)
        return -1;
    for (int c = 0; c < crv->dim; ++c) {
        if (min)
            min[c] = box->min[c];
        if (max)
            max[c] = box->max[c];
    }
    return 0;
}

// A null min or max leaves that side unchanged. The corners given here are what curve_box returns
// until curve_update_box runs, provided max[0] is not below min[0].
int curve_put_box(KV_OB* ob, const double* min, const double* max)
{
    KV_CURVE* crv = as_curve(ob);
    if (crv->dim < 1)
        return -1;
    if (!crv->box && !(crv->box = kv_bld_mmbox(crv->dim)))
        return -1;
    for (int c = 0; c < crv->dim; ++c) {
        if (min)
            crv->box->min[c] = min[c];
        if (max)
            crv->box->max[c] = max[c];
    }
    return 0;
}

int curve_dim(KV_OB* ob)
{
    return as_curve(ob)->dim;
}

// Runs from the start of the first member to the end of the last, relying on members in parameter
// order. Form -1 has no domain, which also makes curve_eval fail.
int curve_domain(KV_OB* ob, double* out)
{
    KV_CURVE* crv = as_curve(ob);
    if (crv->form == -1 || crv->nbs <= 0 || !crv->bs0)
        return -1;
    if (crv->nbs == 1)
        return spline_domain(crv->bs0, out) ? 0 : -1;
    double a[2], b[2];
    if (!crv->bs0->prev || !spline_domain(crv->bs0, a) || !spline_domain(crv->bs0->prev, b))
        return -1;
    out[0] = a[0];
    out[1] = b[1];
    return 0;
}

// Returns 1 inside, 2 within c of an end, 3 just outside but within c, 0 further out and -1
// without a domain. On a domain of 0 to 10, c is 1e-9: t = 5e-10 gives 2, t = -5e-10 gives 3 and t
// = -1 gives 0. A form above 0 has no ends, so each t counts as inside.
int curve_param_position(KV_OB* ob, double t)
{
    KV_CURVE* crv = as_curve(ob);
    if (crv->form > 0)
        return 1;
    double d[2];
    if (curve_domain(ob, d) != 0)
        return -1;
    const double c = std::fabs(d[1] - d[0]) * 1e-10;
    if (t < d[0] - c || t > d[1] + c)
        return 0;
    if (t < d[0] || t > d[1])
        return 3;
    if (t <= d[0] + c || t >= d[1] - c)
        return 2;
    return 1;
}

// Returns a negative value on failure, 1 at a joint, and otherwise what kv_eval1 returned. It
// writes ->bs, so two threads must not evaluate the same curve at once without a lock.
int curve_eval(double t, KV_OB* ob, int side, int n, double** P)
{
    KV_CURVE* crv = as_curve(ob);
    double d[2];
    if (curve_domain(ob, d) != 0)
        return -1;
    const double t0 = d[0], t1 = d[1];
    // Only values beyond the domain are wrapped. t0 and t1 themselves stay put, so that side can
    // still choose between the two ends of the seam.
    if (crv->form > 0 && (t < t0 || t > t1))
        kv_wrap_periodic(t0, t1, &t);
    KV_SPLINE* bs0 = crv->bs0;
    if (crv->nbs == 1) {
        crv->bs = bs0;
        return kv_eval1(t, bs0, side, n, P);
    }
    KV_SPLINE* last = bs0->prev;
    double s[2];
    KV_SPLINE* mb;
    double lastd[2];
    if (!spline_domain(bs0, s) || !spline_domain(last, lastd))
        return -1;
    // The first and last member also take values beyond their outer ends, so on an open curve a t
    // outside the domain is evaluated with the nearest end member.
    if (t <= s[1]) {
        mb = bs0;
    } else if (t >= lastd[0]) {
        mb = last;
    } else {
        // t lies strictly between the first and last member here, so the search starts at a middle
        // one. With members 0..1, 1..2, 2..3 and 3..4, t = 2.5 and ->bs at 1..2, the first loop
        // steps once to 2..3 and the second does not move. Both are bounded by nbs in case the
        // domains are out of order.
        mb = crv->bs;
        if (!mb || mb == bs0)
            mb = bs0->next;
        else if (mb == last)
            mb = last->prev;
        for (int i = 0; i < crv->nbs && mb && spline_domain(mb, s) && s[1] <= t; ++i)
            mb = mb->next;
        for (int i = 0; i < crv->nbs && mb && spline_domain(mb, s) && s[0] > t; ++i)
            mb = mb->prev;
        if (!mb || !spline_domain(mb, s))
            return -1;
    }
    const double c = std::fabs(t1 - t0) * 1e-10;
    if (!spline_domain(mb, s))
        return -1;
    // The search leaves a t on a joint in either neighbour; this moves it to the one side asks
    // for. With members 0..1 and 1..2, t = 1 is found in the first: side 1 moves on to the second,
    // side -1 stays.
    if (side < 0 && std::fabs(t - s[0]) <= c) {
        if (crv->form > 0 && std::fabs(t - t0) <= c) {
            t = t1;
            mb = last;
        } else if (mb != bs0) {
            mb = mb->prev;
        }
    } else if (side >= 0 && std::fabs(t - s[1]) <= c) {
        if (crv->form > 0 && std::fabs(t - t1) <= c) {
            t = t0;
            mb = bs0;
        } else if (mb != last && spline_domain(mb->next, s) && std::fabs(s[0] - t) <= c) {
            mb = mb->next;
        }
    }
    crv->bs = mb;
    const int r = kv_eval1(t, mb, side, n, P);
    if (r < 0)
        return -1;
    if (!spline_domain(mb, s))
        return r;
    // Looks at the end of the member that side approaches. The ends of an open curve are not
    // joints, but the seam of a closed one is, so t0 with side 1 gives 1 there.
    const bool joint = side < 0 ? std::fabs(t - s[1]) <= c : std::fabs(t - s[0]) <= c;
    const bool curve_end = crv->form <= 0 && (std::fabs(t - t0) <= c || std::fabs(t - t1) <= c);
    return joint && !curve_end ? 1 : r;
}

int curve_span_count(KV_OB* ob)
{
    KV_CURVE* crv = as_curve(ob);
    int count = 0;
    KV_SPLINE* x = crv->bs0;
    for (int i = 0; x && i < crv->nbs; ++i, x = x->next) {
        const int k = kv_span_count(x);
        if (k < 0)
            return -1;
        count += k;
    }
    return count;
}

// Neighbours share the break at their joint, so each later member starts writing on the last value
// already there. Breaks 0, 1, 2 and then 2, 5 fill out[0..2] and out[2..3], giving a count of 3 +
// 2 - 1 = 4.
int curve_span_breaks(KV_OB* ob, double* out)
{
    KV_CURVE* crv = as_curve(ob);
    int count = 0;
    KV_SPLINE* x = crv->bs0;
    for (int i = 0; x && i < crv->nbs; ++i, x = x->next) {
        const int k = kv_span_breaks(x, out + (count > 0 ? count - 1 : 0));
        if (k < 0)
            return -1;
        count += count > 0 ? k - 1 : k;
    }
    return count;
}

KV_CLASS curve_class = {
    .parent = 0, .name = "KV_CURVE", .reserved = 0, .size = sizeof(KV_CURVE),
    .messages = &messages,
    .check = curve_check, .compare = nullptr, .copy = nullptr, .create = curve_create,
    .del = curve_delete, .print = nullptr, .read = nullptr, .write = nullptr,
    .next = curve_none, .prev = curve_none, .owner = curve_owner, .component = curve_component,
    .num_components = curve_num_components, .mem_size = curve_mem_size, .draw = nullptr,
    .box = curve_box, .update_box = curve_update_box, .get_box = curve_get_box,
    .put_box = curve_put_box, .dim = curve_dim,
    .closest_param = nullptr, .domain = curve_domain, .num_params = 1, .pt_on = nullptr,
    .param_position = curve_param_position,
    .eval = {.one = curve_eval},
    .span_count = {.one = curve_span_count},
    .span_breaks = {.one = curve_span_breaks},
};

}  // namespace

// Sets the parent class, left 0 in the record above, before the table gets the record.
KV_CLASS** kv_register_curve(KV_CLASS** table)
{
    curve_class.parent = KV_POB1_ID;
    table[KV_CURVE_ID] = &curve_class;
    return table;
}
