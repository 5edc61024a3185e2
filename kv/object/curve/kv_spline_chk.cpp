// kv_spline_chk.cpp: validation and comparison of splines.  Every test walks
// the node list with its own step bound, so a damaged list (short, too long,
// missing knots or points) is reported, never followed off its end.
#include "kv/object/curve/kv_spline_chk.h"

#include <cfloat>
#include <cmath>

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/construct/kv_vtol.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

// One switch for the whole program, not a counter: after two calls of the off function a single
// call of the on function enables the test again.
int g1_check = 1;

// Gives null when the list is too short. For degree 1 the count m - 1 is zero and x itself comes
// back.
KV_NODE* back(KV_NODE* x, int count)
{
    for (int i = 0; i < count && x; ++i) x = x->prev;
    return x;
}

bool box_valid_spline_chk(const KV_BOX* box)
{
    return box && box->min && box->max && !(box->max[0] < box->min[0]);
}

// The homogeneous weight of the curve at an end, evaluated from the stored
// points; false when it cannot be found.
bool end_weight(KV_SPLINE* bs, int end, double* w)
{
    KV_SCRATCH<17> scratch(static_cast<size_t>(bs->dim) + 1);
    double* v = scratch.data();
    if (!v || kv_bs_end_raw(bs, end, v) != 0) return false;
    *w = v[bs->dim];
    return true;
}

// True when the Bernstein coefficients c[0..n-1] describe a function positive
// on the whole interval: all positive settles it, a non-positive end refutes
// it, otherwise the halves are examined.  Undecided after 40 halvings (a
// minimum within rounding of zero) counts as not positive.
bool bernstein_positive(const double* c, int n, int depth)
{
    // The function lies within the range of its coefficients, and the first and last are its
    // values at the ends. Coefficients 1, -1, 1 touch zero in the middle: the left half is 1, 0,
    // 0, whose last value refutes it. A NaN counts as not positive.
    bool all = true;
    for (int i = 0; i < n; ++i)
        if (!(c[i] > 0.0)) all = false;
    if (all) return true;
    if (!(c[0] > 0.0) || !(c[n - 1] > 0.0) || depth >= 40) return false;
    // The arrays fit n up to KV_MAX_STREAM_DEGREE + 1; kv_bs_check_slot rejects higher degrees
    // with 32 before this can be reached.
    double left[KV_MAX_STREAM_DEGREE + 1], right[KV_MAX_STREAM_DEGREE + 1], w[KV_MAX_STREAM_DEGREE + 1];
    for (int i = 0; i < n; ++i) w[i] = c[i];
    // De Casteljau at the middle, in place: w[0] yields the left half in order and the last live
    // entry yields the right half from its end.
    for (int level = 0; level < n; ++level) {
        left[level] = w[0];
        right[n - 1 - level] = w[n - 1 - level];
        for (int i = 0; i + 1 < n - level; ++i) w[i] = 0.5 * (w[i] + w[i + 1]);
    }
    return bernstein_positive(left, n, depth + 1) && bernstein_positive(right, n, depth + 1);
}

// The denominator of a homogeneous spline (rat -1) stays positive over the
// whole domain, not only at its ends: each span's weights as a Bezier.
bool denominator_positive(KV_SPLINE* bs)
{
    // Positive weights settle it without any extraction, because the basis functions are
    // non-negative and sum to one. The points are read unchecked, so test 22 has to come first.
    bool all = true;
    for (KV_NODE* y = bs->node0; y; y = y->next)
        if (!(y->Pw[bs->dim] > 0.0)) all = false;
    if (all) return true;
    const int m = bs->m;
    // The extraction works on the span the cursor stands on, so the cursor is moved from span to
    // span and put back before returning.
    KV_NODE* saved = bs->node;
    bool ok = true;
    for (KV_NODE* y = bs->node0; ok && y != bs->noden; y = y->next) {
        if (!(*y->next->t > *y->t)) continue;
        bs->node = y;
        KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
        double* pts[KV_MAX_STREAM_DEGREE + 1];
        double w[KV_MAX_STREAM_DEGREE + 1];
        if (!bez || !kv_bez_points(bez, pts)) {
            ok = false;
        } else {
            for (int i = 0; i <= m; ++i) w[i] = pts[i][bs->dim];
            ok = bernstein_positive(w, m + 1, 0);
        }
        kv_bez_free(&bez);
    }
    bs->node = saved;
    return ok;
}

}  // namespace

void kv_bs_g1_check_off()
{
    g1_check = 0;
}
void kv_bs_g1_check_on()
{
    g1_check = 1;
}

// The order of the tests is part of their correctness: each group establishes the pointers and
// ranges that later ones read without checking again. The first failure is returned.
int kv_bs_check_slot(KV_OB* ob)
{
    KV_SPLINE* bs = static_cast<KV_SPLINE*>(ob);
    if (kv_check_class(bs->rec, KV_POB1_ID, "KV_SPLINE", sizeof(KV_SPLINE)) != 0) return 1;
    if (!bs->node0) return 2;
    if (!bs->noden) return 3;
    if (bs->dim < 1) return 4;
    if (bs->m < 1) return 5;
    if (bs->n < 1 || bs->n > KV_MAX_STREAM_COUNT) return 6;
    if (bs->m > KV_MAX_STREAM_DEGREE) return 32;
    if (bs->dim > KV_MAX_STREAM_DIM) return 33;
    if (bs->rat < -1 || bs->rat > 1) return 7;
    if (bs->form < 0 || bs->form > 2) return 8;
    if (bs->ctype < 0 || bs->ctype > 255) return 9;
    const int m = bs->m, n = bs->n;
    // The list must have m - 1 nodes before node0, n steps from there to noden and m - 1 nodes
    // after it, n + 2m - 1 in all. A cubic with 2 spans has 7. A null cursor is accepted, but one
    // that is set must be in this list.
    KV_NODE* first = back(bs->node0, m - 1);
    if (!first) return 10;
    if (first->prev) return 11;
    if (!bs->node0->next) return 12;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < n; ++i) {
        x = x->next;
        if (!x) return 13;
    }
    if (x != bs->noden) return 14;
    for (int i = 1; i < m; ++i) {
        x = x->next;
        if (!x) return 15;
    }
    if (x->next) return 16;
    if (bs->node) {
        bool found = false;
        for (KV_NODE* y = first; y && !found; y = y->next) found = y == bs->node;
        if (!found) return 17;
    }
    for (KV_NODE* y = first; y; y = y->next)
        if (!y->t) return 18;
    for (KV_NODE* y = first; y; y = y->next)
        if (!std::isfinite(*y->t)) return 34;
    const double length = *bs->noden->t - *bs->node0->t;
    if (!(length > 0.0)) return 19;
    // Below about 1e-292 the knot tolerance, a fraction of the length, sinks
    // into the subnormals and nothing in the domain can be told apart.
    if (!std::isfinite(length) || length < DBL_MIN / DBL_EPSILON) return 36;

    // Runs of shared knots.
    const double gap = kv_tol_rel * length;
    bool start_clamped = false, end_clamped = false;
    bool bad_full_run = false;
    for (KV_NODE* y = first; y;) {
        KV_NODE* run_last = y;
        int mult = 1;
        // Multiplicity means sharing one double. Two neighbours with equal values in separate
        // storage are not a double knot and fail as too close with 21.
        while (run_last->next && run_last->next->t == y->t) {
            run_last = run_last->next;
            ++mult;
        }
        if (mult > m) return 20;
        KV_NODE* next = run_last->next;
        if (next && !(*next->t - *y->t > gap)) return 21;
        // At a knot of multiplicity m the curve passes through the control point of the run's last
        // node, so that weight is the denominator there. The result is kept until the points have
        // been tested, which is also why Pw may still be null here.
        if (bs->rat == -1 && mult == m) {
            if (run_last == bs->node0) start_clamped = true;
            if (!next) end_clamped = true;
            if (!bad_full_run && run_last->Pw && !(run_last->Pw[bs->dim] > 0.0))
                bad_full_run = true;
        }
        y = next;
    }
    for (KV_NODE* y = bs->node0; y; y = y->next)
        if (!y->Pw) return 22;
    const int np = kv_bs_ncoord(bs);
    for (KV_NODE* y = bs->node0; y; y = y->next)
        for (int c = 0; c < np; ++c)
            if (!std::isfinite(y->Pw[c])) return 35;
    if (!kv_box_finite(bs->box, bs->dim)) return 38;
    if (bs->rat == 1) {
        for (KV_NODE* y = bs->node0; y; y = y->next)
            if (!(y->Pw[bs->dim] > 0.0)) return 23;
    } else if (bs->rat == -1) {
        // Goes from cheap to costly: stored weights at full knots, then evaluation at ends that
        // are not clamped, then the span by span test. A clamped end needs no evaluation, as its
        // full knot has just been covered.
        if (bad_full_run) return 26;
        double w = 0.0;
        if (!start_clamped && !(end_weight(bs, 0, &w) && w > 0.0)) return 24;
        if (!end_clamped && !(end_weight(bs, 1, &w) && w > 0.0)) return 25;
        if (!denominator_positive(bs)) return 37;
    }
    if (bs->form != 0 && bs->form != kv_q_closed(bs, kv_tol_rel, kv_tol_dist)) return 27;
    const int ctype = bs->ctype;
    if (ctype == KV_BS_C2_CUBIC) {
        if (m != 3) return 29;
    } else if (ctype >= KV_BS_POWER && ctype <= KV_BS_BEZIER01) {
        // The flag under test is neutralised during the call so it cannot influence the answer,
        // and restored before either outcome is returned.
        bs->ctype = KV_BS_GENERAL;
        const int bezier = kv_bs_is_bezier(bs);
        bs->ctype = ctype;
        if (!bezier) return 28;
    } else if (ctype > KV_BS_HYPERBOLA) {
        return 30;
    }
    // Degree 1 is exempt, since a polyline may have corners. The cursor is saved because the test
    // may move it.
    if (m >= 2 && g1_check) {
        KV_NODE* cursor = bs->node;
        const int g1 = kv_is_g1(bs);
        bs->node = cursor;
        if (!g1) return 31;
    }
    return 0;
}

// Compares the plain fields first, so that the loops can use a's degree, span count and dimension
// for both splines.
int kv_bs_compare_slot(KV_OB* oa, KV_OB* ob)
{
    KV_SPLINE* a = static_cast<KV_SPLINE*>(oa);
    KV_SPLINE* b = static_cast<KV_SPLINE*>(ob);
    if (a->dim != b->dim) return 1;
    if (a->ctype != b->ctype) return 2;
    if (a->form != b->form) return 3;
    if (a->m != b->m) return 4;
    if (a->n != b->n) return 5;
    if (a->rat != b->rat) return 6;
    const int m = a->m, n = a->n;
    if (m < 1 || n < 1 || a->dim < 1) return 10;
    if (!a->node0 || !a->noden || !b->node0 || !b->noden || !a->node0->t || !a->noden->t ||
        !b->node0->t || !b->noden->t)
        return 10;
    const double la = *a->noden->t - *a->node0->t;
    const double lb = *b->noden->t - *b->node0->t;
    const double v = kv_tol_rel * std::fmax(std::fabs(la), std::fabs(lb));
    // Compares just the lengths. Domains [0, 1] and [5, 6] pass here and are told apart by the
    // knot values, with 8.
    if (std::fabs(lb - la) > v) return 7;
    KV_NODE* pa = back(a->node0, m - 1);
    KV_NODE* pb = back(b->node0, m - 1);
    const long count = static_cast<long>(n) + 2L * m - 1;
    for (long i = 0; i < count; ++i, pa = pa->next, pb = pb->next) {
        if (!pa || !pb || !pa->t || !pb->t) return 10;
        if (std::fabs(*pa->t - *pb->t) > v) return 8;
        // Compares which neighbours share a knot, as equal values alone would not reveal a
        // different multiplicity.
        if (i > 0 && (pa->prev->t == pa->t) != (pb->prev->t == pb->t)) return 9;
    }
    if (pa || pb) return 10;
    // The point tolerance grows with the squared box diagonal, with 1 as its least value: a box
    // from (0, 0, 0) to (3, 4, 0) gives s = 25. A box already present is used and none is built,
    // so comparing leaves both splines unchanged.
    double s = 1.0;
    if (box_valid_spline_chk(a->box))
        s = kv_v_dist2(a->box->min, a->box->max, a->dim);
    else if (box_valid_spline_chk(b->box))
        s = kv_v_dist2(b->box->min, b->box->max, b->dim);
    if (s < 1.0) s = 1.0;
    const int np = kv_bs_ncoord(a);
    pa = a->node0;
    pb = b->node0;
    for (long i = 0; i < static_cast<long>(n) + m; ++i, pa = pa->next, pb = pb->next) {
        if (!pa || !pb || !pa->Pw || !pb->Pw) return 11;
        if (!kv_v_same_dist2(pa->Pw, pb->Pw, kv_eps * s, np)) return 11;
    }
    if (kv_box_compare(a->box, b->box, a->dim) != 0) return 12;
    return 0;
}
