// kv_spline_geo.cpp: drawing, transforms and the parametric slots of
// splines.
#include "kv/object/curve/kv_spline.h"
#include "kv/object/curve/kv_spline_geo.h"

#include "kv/eval/curve/kv_span_index.h"

#include <cmath>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/construct/curve/kv_bs_end.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

namespace {

// A single callback shared by all splines; while it is null, drawing returns -1.
KV_BEZIER_CB bezier_cb = nullptr;

KV_SPLINE* as_spline_spline_geo(KV_OB* ob)
{
    return static_cast<KV_SPLINE*>(ob);
}

bool box_valid_spline_geo(const KV_BOX* box)
{
    return box && box->min && box->max && !(box->max[0] < box->min[0]);
}

// True when every one of the n + m nodes from node0 carries a point.
bool points_complete(const KV_SPLINE* bs)
{
    // The transform slots ask this before they change a point, so a spline with a missing point is
    // refused as a whole and not left half moved.
    if (bs->dim < 1 || bs->m + bs->n <= 0 || bs->m < 1 || bs->n < 1) return false;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < bs->n + bs->m; ++i, x = x->next)
        if (!x || !x->Pw) return false;
    return true;
}

bool is_line(const KV_SPLINE* bs)
{
    // One span of degree 1 without weights has its two end points on node0 and noden, which
    // line_param reads directly along with their knots.
    return bs->n == 1 && bs->m == 1 && bs->rat == 0 && bs->node0 && bs->node0->Pw && bs->noden &&
           bs->noden->Pw && kv_bs_has_frame(bs);
}

// The parameter of the point of a line nearest p, clamped to the segment.
double line_param(const KV_SPLINE* bs, const double* p)
{
    const int dim = bs->dim;
    const double* P0 = bs->node0->Pw;
    const double* P1 = bs->noden->Pw;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    // a and b are the projections of p measured from either end, and a + b = vv. For a line from 0
    // to 10 over the domain [2, 4] and p = 4, vv is 100, a is 40 and b is 60, giving 0.4 * 4 + 0.6
    // * 2 = 2.8.
    double vv = 0.0, a = 0.0, b = 0.0;
    for (int c = 0; c < dim; ++c) {
        const double v = P1[c] - P0[c];
        vv += v * v;
        a += (p[c] - P0[c]) * v;
        b += (P1[c] - p[c]) * v;
    }
    // A line of zero length has no direction to project on and gives the start; this also keeps
    // the divisions below from dividing by zero.
    if (vv == 0.0 || a <= 0.0) return t0;
    if (b <= 0.0) return t1;
    a /= vv;
    b /= vv;
    return a * t1 + b * t0;
}

// The last node of the run of shared knots that x belongs to (not beyond
// `stop`).
KV_NODE* run_last(KV_NODE* x, const KV_NODE* stop)
{
    while (x->next && x->next != stop && x->next->t == x->t) x = x->next;
    return x;
}

}  // namespace

// ---------------------------------------------------------------------------
// Drawing.

KV_BEZIER_CB kv_set_bezier_cb(KV_BEZIER_CB fn)
{
    // The previous callback is handed back so that a caller can install its own for a while and
    // restore the old one.
    KV_BEZIER_CB old = bezier_cb;
    bezier_cb = fn;
    return old;
}

int kv_call_bezier_cb(int count, double* points)
{
    return bezier_cb ? bezier_cb(count, points) : -1;
}

// Hands the callback one Bezier segment for each non-empty span, as deg + 1 homogeneous points of
// four doubles. A one-dimensional spline is drawn as its graph, with the parameter as first
// coordinate. A damaged span or a non-zero return from the callback makes the result -1, but the
// remaining spans are still drawn.
int kv_bs_draw_slot(KV_OB* ob)
{
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (!bezier_cb || bs->dim < 1 || bs->m < 1 || bs->n < 1 || !points_complete(bs) ||
        !kv_bs_has_frame(bs))
        return -1;
    const int m = bs->m, dim = bs->dim;
    const bool graph = dim == 1;
    const int deg = graph && bs->rat ? m + 1 : m;  // a rational graph is raised once
    const int np = dim + 1;
    // Window of one span (homogeneous, np doubles a point), its knots, and
    // the output points (four doubles each).
    const size_t wcount = (static_cast<size_t>(m) + 1) * np + 2 * static_cast<size_t>(m);
    const size_t ocount = 4 * (static_cast<size_t>(deg) + 1);
    // Holds 280 doubles. A cubic in space needs 16 for the points, 6 for the knots and 16 for the
    // output, 38 together; larger cases go to the heap.
    double local[30 * 4 + 160];
    const size_t total = wcount + ocount;
    double* work = total <= sizeof local / sizeof local[0]
                       ? local
                       : static_cast<double*>(kv_alloc_array(total, sizeof(double)));
    if (!work) return -1;
    double* P = work;
    double* K = work + (static_cast<size_t>(m) + 1) * np;
    double* out = work + wcount;
    int result = 0;
    for (KV_NODE* s = bs->node0; s && s != bs->noden; s = s->next) {
        if (!s->next || !s->t || !s->next->t || s->t == s->next->t || !(*s->t < *s->next->t))
            continue;
        // The span's points, homogeneous, and its knots.
        KV_NODE* k = s;
        bool ok = true;
        // The window of 2m knots starts m - 1 nodes before s, which puts the start of the span at
        // K[m - 1] and its end at K[m].
        for (int i = 1; i < m && ok; ++i) ok = (k = k->prev) != nullptr;
        for (int i = 0; ok && i < 2 * m; ++i, k = k->next) ok = k && k->t && ((K[i] = *k->t), true);
        KV_NODE* p = s;
        for (int i = 0; ok && i <= m; ++i, p = p->next) {
            ok = p && p->Pw;
            if (!ok) break;
            double* d = P + static_cast<size_t>(i) * np;
            const double w = bs->rat ? p->Pw[dim] : 1.0;
            // Knot insertion has to work on homogeneous points. With rat at 1 the point (3, 1) of
            // weight 2 becomes (6, 2, 2); with rat at -1 the coordinates already contain the
            // weight.
            for (int c = 0; c < dim; ++c) d[c] = bs->rat == 1 ? p->Pw[c] * w : p->Pw[c];
            d[dim] = w;
        }
        if (!ok) {
            result = -1;
            continue;
        }
        const double a = K[m - 1], b = K[m];
        // Both span ends to full multiplicity: the Bezier points.
        kv_bs_knot_shift(P, K, a, m, np);
        kv_bs_knot_shift_end(P, K, b, m, np);
        if (!graph) {
            for (int i = 0; i <= m; ++i) {
                const double* src = P + static_cast<size_t>(i) * np;
                double* dst = out + 4 * static_cast<size_t>(i);
                // The output has three coordinates: a plane curve gets z = 0, and coordinates
                // beyond the third are dropped.
                for (int c = 0; c < 3; ++c) dst[c] = c < dim ? src[c] : 0.0;
                dst[3] = src[dim];
            }
        } else if (!bs->rat) {
            for (int i = 0; i <= m; ++i) {
                double* dst = out + 4 * static_cast<size_t>(i);
                // Equally spaced abscissae make the Bezier polynomial for u linear, so the graph
                // runs at the true parameter. For a cubic over [0, 3] they are 0, 1, 2, 3.
                dst[0] = a + (b - a) * i / m;
                dst[1] = P[static_cast<size_t>(i) * np];
                dst[2] = 0.0;
                dst[3] = 1.0;
            }
        } else {
            // The graph (u, v) of a rational function: u W is of degree m + 1,
            // so the homogeneous points are raised once and u carried along.
            for (int i = 0; i <= deg; ++i) {
                // Degree elevation: the new point i is f times the old point i - 1 plus 1 - f
                // times the old point i. At the two ends one of them does not exist, and its
                // factor is zero there.
                const double f = static_cast<double>(i) / deg;
                const double* lo = i > 0 ? P + static_cast<size_t>(i - 1) * np : nullptr;
                const double* hi = i <= m ? P + static_cast<size_t>(i) * np : nullptr;
                const double vw = (lo ? f * lo[0] : 0.0) + (hi ? (1.0 - f) * hi[0] : 0.0);
                const double w = (lo ? f * lo[1] : 0.0) + (hi ? (1.0 - f) * hi[1] : 0.0);
                // The product of the linear function u, running from a to b, with the weight
                // polynomial. For m = 1, a = 0, b = 2 and both weights 1 this gives 0, 1, 2, the
                // parameter itself.
                const double uw = (lo ? f * b * lo[1] : 0.0) + (hi ? (1.0 - f) * a * hi[1] : 0.0);
                double* dst = out + 4 * static_cast<size_t>(i);
                dst[0] = uw;
                dst[1] = vw;
                dst[2] = 0.0;
                dst[3] = w;
            }
        }
        if (bezier_cb(deg + 1, out) != 0) result = -1;
    }
    if (work != local) kv_free(&work, total * sizeof(double));
    return result;
}

// ---------------------------------------------------------------------------
// Transforms.

int kv_bs_mirror_slot(KV_OB* ob, const double* p, const double* q)
{
    // Reflects in the plane through p with normal q. The formula assumes q has length one. With p
    // at the origin and q = (1, 0), the point (3, 5) gives f = -6 and moves to (-3, 5).
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (!points_complete(bs)) return -1;
    const int dim = bs->dim;
    kv_prop_free_all(&bs->props);
    const double pq = kv_v_dot(p, q, dim);
    for (KV_NODE* x = bs->node0; x; x = x->next) {
        double* X = x->Pw;
        // x + 2 ((p - x) . q) q; a homogeneous point (X, w) keeps w.
        const double f = bs->rat == -1 ? 2.0 * (pq * X[dim] - kv_v_dot(X, q, dim))
                                       : 2.0 * (pq - kv_v_dot(X, q, dim));
        for (int c = 0; c < dim; ++c) X[c] += f * q[c];
    }
    // The box is computed anew, because the mirror image of a box is in general not parallel to
    // the axes.
    kv_update_box(bs);
    return 0;
}

int kv_bs_scale_slot(KV_OB* ob, const double* p, double s)
{
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (!points_complete(bs)) return -1;
    const int dim = bs->dim;
    kv_prop_free_all(&bs->props);
    for (KV_NODE* x = bs->node0; x; x = x->next) {
        double* X = x->Pw;
        // A homogeneous point is scaled about w * p. With p = 1, s = 3, X = 8 and w = 2 the result
        // is 2 + 3 * 6 = 20, that is 10 after division, the same as 1 + 3 * (4 - 1).
        const double w = bs->rat == -1 ? X[dim] : 1.0;
        for (int c = 0; c < dim; ++c) X[c] = w * p[c] + s * (X[c] - w * p[c]);
    }
    // Uniform scaling maps a box to a box, so a valid one is adjusted without another pass over
    // the points. A negative factor reverses the intervals: [1, 3] scaled by -2 about 0 gives -2
    // and -6, and without the swap max below min would mark the box as stale.
    if (box_valid_spline_geo(bs->box)) {
        kv_box_scale(bs->box, p, s, dim);
        if (s < 0.0)
            for (int c = 0; c < dim; ++c) {
                const double lo = bs->box->max[c];
                bs->box->max[c] = bs->box->min[c];
                bs->box->min[c] = lo;
            }
    }
    return 0;
}

int kv_bs_transform_slot(KV_OB* ob, double** rows)
{
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (!points_complete(bs) || !rows) return -1;
    const int dim = bs->dim;
    // The matrix has dim + 1 rows of dim + 1 entries: the last column translates, and the last row
    // forms the new weight. All row pointers are tested before anything is changed.
    for (int i = 0; i <= dim; ++i)
        if (!rows[i]) return -1;
    kv_prop_free_all(&bs->props);
    double d = 1.0;
    if (!bs->rat) {
        bool projective = false;
        // With a non-zero entry in the last row the divisor differs from point to point, so a
        // spline without weights must first be given some. Otherwise the divisor is the constant
        // corner entry, which must not be zero.
        for (int j = 0; j < dim; ++j) projective = projective || rows[dim][j] != 0.0;
        if (projective) {
            if (kv_bs_make_rat(bs) != 0) return -1;
        } else {
            d = rows[dim][dim];
            if (d == 0.0) return -1;
        }
    }
    // Remembered before the conversion changes the storage. The matrix acts linearly on
    // homogeneous points, and the Euclidean form is restored afterwards if that is possible.
    const bool was_euclidean = bs->rat == 1;
    kv_bs_to_homogeneous(bs);
    const bool rational = bs->rat != 0;
    double local[17];
    const size_t np = static_cast<size_t>(dim) + 1;
    // The result is gathered apart from X, since each row reads all the old coordinates. The local
    // array is enough up to dimension 16.
    double* y = np <= 17 ? local : static_cast<double*>(kv_alloc_array(np, sizeof(double)));
    if (!y) return -1;
    bool positive = true;
    for (KV_NODE* x = bs->node0; x; x = x->next) {
        double* X = x->Pw;
        const double w = rational ? X[dim] : 1.0;
        for (int i = 0; i <= dim; ++i) {
            double sum = rows[i][dim] * w;
            for (int j = 0; j < dim; ++j) sum += rows[i][j] * X[j];
            y[i] = sum;
        }
        if (rational) {
            for (int c = 0; c <= dim; ++c) X[c] = y[c];
            // One new weight at zero or below keeps the spline in homogeneous form, as going back
            // to Euclidean points means dividing by the weights.
            positive = positive && y[dim] > 0.0;
        } else {
            for (int c = 0; c < dim; ++c) X[c] = d != 1.0 ? y[c] / d : y[c];
        }
    }
    if (y != local) kv_free(&y, np * sizeof(double));
    if (was_euclidean && positive) kv_bs_to_euclidean(bs);
    kv_update_box(bs);
    return 0;
}

int kv_bs_translate_slot(KV_OB* ob, const double* v)
{
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (!points_complete(bs)) return -1;
    const int dim = bs->dim;
    kv_prop_free_all(&bs->props);
    for (KV_NODE* x = bs->node0; x; x = x->next) {
        double* X = x->Pw;
        // A homogeneous point moves by w * v: 8 with weight 2, moved by 1, becomes 10, which is 5
        // instead of 4 after division.
        const double w = bs->rat == -1 ? X[dim] : 1.0;
        for (int c = 0; c < dim; ++c) X[c] += w * v[c];
    }
    // A valid box moves along with the points; a missing or stale one is left to be built on
    // request.
    if (box_valid_spline_geo(bs->box)) kv_box_translate(bs->box, v, dim);
    return 0;
}

// ---------------------------------------------------------------------------
// Parametric slots.

int kv_bs_closest_slot(KV_OB* ob, const double* p, double* t)
{
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (!kv_bs_has_frame(bs)) return -1;
    // A straight segment is solved in closed form, with no search.
    if (is_line(bs)) {
        *t = line_param(bs, p);
        return 0;
    }
    kv_obj_box(bs);
    int status = 0;
    return kv_bs_closest_pt(bs, p, t, &status) == 1 && status == 0 ? 0 : -1;
}

int kv_bs_domain_slot(KV_OB* ob, double* out)
{
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (!kv_bs_has_frame(bs)) return -1;
    // These two forms are parametrised over 0 to 1 whatever values their end knots hold.
    if (bs->ctype == KV_BS_POWER01 || bs->ctype == KV_BS_BEZIER01) {
        out[0] = 0.0;
        out[1] = 1.0;
    } else {
        out[0] = *bs->node0->t;
        out[1] = *bs->noden->t;
    }
    return 0;
}

int kv_bs_pt_on_slot(KV_OB* ob, const double* p, double d, double* t)
{
    // Returns 1 when p lies within d of the curve, with the parameter in *t, 0 when it does not,
    // and -1 when the question could not be decided. *t is written just in the first case.
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (!kv_bs_has_frame(bs)) return -1;
    KV_BOX* box = kv_obj_box(bs);
    if (!box) return -1;
    // Distances are compared squared throughout, hence d * d. A point farther than d from the box
    // is farther than that from the curve inside it.
    if (!kv_box_pt_near(box, p, d * d, bs->dim)) return 0;
    if (is_line(bs)) {
        const double u = line_param(bs, p);
        double P[64];
        double* q = bs->dim <= 64 ? P
                                  : static_cast<double*>(kv_alloc_array(
                                        static_cast<size_t>(bs->dim), sizeof(double)));
        if (!q) return -1;
        bs->node = bs->node0;
        int result = -1;
        if (kv_eval_bs_pt(u, bs, q) == 0) {
            result = kv_v_dist2(p, q, bs->dim) <= d * d ? 1 : 0;
            if (result) *t = u;
        }
        if (q != P) kv_free(&q, static_cast<size_t>(bs->dim) * sizeof(double));
        return result;
    }
    if (!kv_bs_is_bezier(bs)) {
        // Span by span, each as a Bezier curve that reuses one extract.
        KV_NODE* cursor = bs->node;
        KV_SPLINE* bez = nullptr;
        int result = 0;
        // Stops at the first span that gives a non-zero result, so with several hits the earliest
        // span supplies the parameter, and a failure ends the search as well.
        for (KV_NODE* s = bs->node0; s && s != bs->noden && result == 0; s = s->next) {
            if (!s->next || s->t == s->next->t) continue;
            bs->node = s;
            KV_SPLINE* got = kv_bs_span_to_bez(bs, bez);
            if (!got) {
                result = -1;
                break;
            }
            bez = got;
            KV_BOX* sb = kv_obj_box(bez);
            // The box of the single span rules out most spans of a long curve before the closer
            // test is made.
            if (sb && kv_box_pt_near(sb, p, d * d, bs->dim))
                result = kv_bs_pt_on_slot(bez, p, d, t);
        }
        kv_bez_free(&bez);
        bs->node = cursor;
        return result;
    }
    // One Bezier span: decided by the polynomial-segment test of the
    // intersection layer, which is not part of the kernel yet.
    return -1;
}

int kv_bs_param_position_slot(KV_OB* ob, double t)
{
    // Classifies t: 0 outside, 1 inside, 2 at an end or inside within the tolerance of it, 3
    // beyond an end but still within the tolerance. With form above zero the answer is 1 for any
    // t, as the evaluator wraps such parameters into the domain.
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (bs->form > 0) return 1;
    double d[2];
    if (kv_bs_domain_slot(ob, d) != 0) return -1;
    const double t0 = d[0], t1 = d[1];
    const double e = std::fabs(t1 - t0) * kv_tol_rel;
    if (t < t0 - e || t > t1 + e) return 0;
    if (t < t0) return 3;
    if (t <= t0 + e) return 2;
    if (t < t1 - e) return 1;
    if (t <= t1) return 2;
    return 3;
}

int kv_bs_eval_slot(double t, KV_OB* ob, int side, int nd, double** P)
{
    // Evaluates in three stages: find the span, let side choose between the two spans that meet at
    // a knot, then evaluate on the cursor's span. Returns -1 on failure, 1 when a requested
    // derivative may jump at the knot, and 0 otherwise.
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    KV_NODE* node0 = bs->node0;
    KV_NODE* noden = bs->noden;
    if (!node0 || !noden || !node0->t || !noden->t || !node0->next || !node0->next->t ||
        !noden->prev || !noden->prev->t || bs->n < 1)
        return -1;
    const double t0 = *node0->t, t1 = *noden->t;
    const double c = (t1 - t0) * kv_eps;
    // The cursor's span holds t away from its knots: the usual case of a
    // sweep, with no search and no side rules.
    KV_NODE* cur = bs->node;
    // Neighbouring nodes with different knot pointers form a real span. It must also lie in the
    // domain, as the cursor may stand on one of the outer nodes.
    if (cur && cur->t && cur->next && cur->next->t && cur->next->t != cur->t) {
        const double a = *cur->t, b = *cur->next->t;
        if (t0 <= a && b <= t1 && a + c < t && t < b - c)
            return kv_eval_bs_span(t, nd, bs, P) < 0 ? -1 : 0;
    }
    if (bs->form > 0 && (t < t0 || t > t1)) kv_wrap_periodic(t0, t1, &t);
    KV_NODE* last = noden->prev;  // start of the last span
    KV_NODE* s;
    // Also catches a t before the start of an open spline, which is then evaluated on the first
    // span; values past the end go to the last span in the same way.
    if (bs->n == 1 || t < *node0->next->t) {
        s = node0;
    } else if (!(t < *last->t)) {
        s = last;
    } else if (KV_NODE* found = kv_bs_span_lookup(bs, t)) {
        s = found;  // the same node the walk below finds, by bisection
    } else {
        // Starts from the cursor, pulled back to the first or last span when it stands outside
        // them, so that the walk stays within the domain.
        s = bs->node;
        if (!s || !s->t || *s->t < *node0->next->t)
            s = node0;
        else if (!(*s->t < *last->t))
            s = last;
        // A far jump walks from the nearer end of the list instead.
        const double from_cursor = std::fabs(t - *s->t);
        if (t - t0 < from_cursor)
            s = node0;
        else if (t1 - t < from_cursor)
            s = last;
        while (s != node0 && s->prev && s->prev->t && t < *s->t) s = s->prev;
        while (s != last && s->next && s->next->t && !(*s->next->t > t)) s = s->next;
    }
    // At a multiple knot just the last node of the run begins a span of positive length.
    s = run_last(s, noden);
    if (!s->next || !s->next->t) return -1;

    // At a knot the side decides the span.
    const KV_NODE* knot = nullptr;
    const double a = *s->t, b = *s->next->t;
    if (std::fabs(t - b) <= c && std::fabs(t - a) > c) {
        knot = s->next;
        // A side of zero counts as the right side. At the end of a closed spline that means
        // starting over at t0, while an open one has nothing to the right and stays on its last
        // span.
        if (side >= 0) {
            if (s->next == noden) {
                if (bs->form > 0) {
                    t = t0;
                    s = run_last(node0, noden);
                    knot = node0;
                }
            } else {
                s = run_last(s->next, noden);
            }
        }
    } else if (std::fabs(t - a) <= c) {
        knot = s;
        // The left side needs the span that ends at this knot, found by going to the first node of
        // the run and one further back. At the start of a closed spline it is the last span, with
        // t set to t1. For knots 0, 1, 2 and t = 1, a negative side selects the span from 0 to 1.
        if (side < 0) {
            if (s->t == node0->t) {
                if (bs->form > 0) {
                    t = t1;
                    s = last;
                    while (s != node0 && s->prev && s->t == noden->t) s = s->prev;
                    knot = noden;
                }
            } else {
                KV_NODE* f = s;
                while (f->prev && f->prev->t == s->t) f = f->prev;
                if (f->prev) s = f->prev;
            }
        }
    }
    // The evaluation below reads the span from the cursor, and leaving it there lets the next
    // nearby parameter take the short way above.
    bs->node = s;
    if (kv_eval_bs_span(t, nd, bs, P) < 0) return -1;
    if (!knot) return 0;
    // The ends of an open spline are no breaks.
    if (bs->form <= 0 && (knot->t == node0->t || knot->t == noden->t)) return 0;
    // At a knot of multiplicity k, derivatives up to order m - k are continuous. For a cubic, a
    // simple knot gives 1 from nd = 3 on, and a double knot already from nd = 2.
    return nd > bs->m - kv_node_mult(knot) ? 1 : 0;
}

int kv_bs_span_count_slot(KV_OB* ob)
{
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (!bs->node0 || !bs->noden || bs->n < 1) return 0;
    if (bs->n <= 2) return bs->n;
    // Starts from the nominal number and takes one off for each inner node that shares its knot
    // with the one before. Knots 0, 1, 1, 2, 3 have n = 4 but 3 spans of positive length.
    int count = bs->n;
    KV_NODE* x = bs->node0->next;
    for (int i = 1; x && x->next && x->next != bs->noden && i < bs->n; ++i, x = x->next)
        if (x->next->t == x->t) --count;
    return count;
}

int kv_bs_span_breaks_slot(KV_OB* ob, double* out)
{
    KV_SPLINE* bs = as_spline_spline_geo(ob);
    if (!kv_bs_has_frame(bs) || !out) return -1;
    // The caller provides room for n + 1 values, a limit the loop also checks. Repeated knots are
    // written once, so the knots 0, 1, 1, 2, 3 give 0, 1, 2, 3 and a return value of 4, one more
    // than the number of spans.
    int count = 0;
    out[count++] = *bs->node0->t;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < bs->n && x != bs->noden && x->next; ++i) {
        x = x->next;
        if (x->t && x->t != x->prev->t && count <= bs->n) out[count++] = *x->t;
    }
    return count;
}

KV_OB* kv_bs_split_slot(KV_OB* ob, double t)
{
    return kv_bs_split(as_spline_spline_geo(ob), t);
}
