// kv_bs_prc_geo.cpp: roots of functions along a curve, and the generic foot
// points, plane crossings, plane side, knot points and chord bound of
// procedural curves.
#include <cmath>

#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/numeric/kv_zeroin.h"
#include "kv/object/base/kv_init.h"

namespace {

// Length of the stack buffers for one point or derivative. The evaluation helpers do not check the
// dimension themselves, so a spline has to pass usable() or a tighter test before it gets there.
constexpr int kMaxDim = 16;

KV_BS_PRC* record_of_bs_prc_geo(KV_SPLINE* bs)
{
    return bs ? static_cast<KV_BS_PRC*>(kv_prop_get(&bs->props, KV_PROP_BS_PRC)) : nullptr;
}

// The point and first derivatives (nd <= 1) of any spline at t: procedural
// ones through the procedure, others in the span found for t.
int eval_at(KV_SPLINE* bs, double t, int nd, double* P, double* D)
{
    double* out[2] = {P, D};
    if (!bs->props || !kv_bs_is_prc(bs)) {
        // The span search works on a curve, so the spline is wrapped in a temporary one on the
        // stack, as both its first and its current spline. t goes in by address, and the
        // evaluation below uses the value the search leaves in it.
        KV_CURVE one{};
        one.rec = KV_CURVE_ID;
        one.dim = bs->dim;
        one.nbs = 1;
        one.form = bs->form > 0 ? 1 : 0;
        one.bs0 = one.bs = bs;
        if (kv_crv_find_span(&one, &t) < 0) return -1;
    }
    return kv_eval_bs_span(t, nd, bs, out);
}

// (X - P).X', the foot condition.
int foot_fn(double t, KV_SPLINE* bs, void* data, double* out)
{
    const double* P = static_cast<const double*>(data);
    double X[kMaxDim], D[kMaxDim];
    if (eval_at(bs, t, 1, X, D) != 0) return -1;
    double f = 0.0;
    // This is half the derivative of the squared distance from P, so it vanishes at farthest
    // points as well as nearest ones. For X = (t, 0) and P = (3, 4) it is t - 3, with the foot at
    // t = 3.
    for (int c = 0; c < bs->dim; ++c) f += (X[c] - P[c]) * D[c];
    out[0] = f;
    return 0;
}

// Borrowed pointers: both arrays must outlive the root search that carries this struct as its
// data.
struct Plane {
    const double* p;
    const double* q;
};

// (X - p).q, the signed plane distance scaled by |q|.
int plane_fn(double t, KV_SPLINE* bs, void* data, double* out)
{
    const Plane* pl = static_cast<const Plane*>(data);
    double X[kMaxDim];
    if (eval_at(bs, t, 0, X, nullptr) != 0) return -1;
    double f = 0.0;
    // q need not be a unit vector: a positive scale moves neither the zeros nor the sign, which is
    // all the callers use.
    for (int c = 0; c < bs->dim; ++c) f += (X[c] - pl->p[c]) * pl->q[c];
    out[0] = f;
    return 0;
}

// Binds the function, its spline and its data for the root search. The failed flag is sticky: once
// an evaluation goes wrong it stays set, and kv_crv_fn_roots then returns -1 whatever it had
// found.
struct RootFn {
    KV_SPLINE* bs;
    KV_CRV_FN fn;
    void* data;
    bool failed = false;

    bool value(double t, double* v)
    {
        double x[kMaxDim];
        int r;
        if (fn) {
            r = fn(t, bs, data, x);
        } else {
            r = eval_at(bs, t, 0, x, nullptr);
        }
        // An infinite or NaN value counts as a failure, since the sign tests below could make
        // nothing of it.
        if (r != 0 || !std::isfinite(x[0])) {
            failed = true;
            return false;
        }
        *v = x[0];
        return true;
    }
};

double zero_fn(double t, void* data)
{
    RootFn* f = static_cast<RootFn*>(data);
    double v = 0.0;
    // A failed evaluation ends the search (a zero value) and is reported.
    return f->value(t, &v) ? v : 0.0;
}

bool change(double x, double y)
{
    // A zero counts as a change, so a root exactly on an interval end is still bracketed. Signs
    // are compared rather than multiplied, because a product such as 1e-200 * -1e-200 underflows
    // to zero.
    return x == 0.0 || y == 0.0 || (x < 0.0) != (y < 0.0);
}

bool usable(KV_SPLINE* bs)
{
    return bs && bs->dim >= 1 && bs->dim <= kMaxDim;
}

bool domain(KV_SPLINE* bs, double* a, double* b)
{
    if (!bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) return false;
    *a = *bs->node0->t;
    *b = *bs->noden->t;
    return true;
}

}  // namespace

int kv_crv_fn_roots(KV_SPLINE* bs, KV_CRV_FN fn, void* data, double t0, double t1, int max,
                    double* out)
{
    if (!usable(bs) || !out || !std::isfinite(t0) || !std::isfinite(t1)) return -1;
    if (max < 1) return 0;
    // Evaluations may move the spline's current node, so it is saved here and put back at the
    // common exit. The early returns above come before any evaluation.
    KV_NODE* cursor = bs->node;
    RootFn f{bs, fn, data};
    // A max of 3 still samples 5 intervals, 7 samples 7 and 50 samples 10. With one root per
    // interval, no more than ten are returned however large max is.
    const int n = max < 5 ? 5 : (max > 10 ? 10 : max);
    int count = 0;
    double ta = t0, fa = 0.0;
    f.value(ta, &fa);
    for (int i = 1; i <= n && count < max && !f.failed; ++i) {
        // The last sample is t1 itself, so rounding can neither miss the end of the range nor step
        // past it.
        const double tb = i == n ? t1 : t0 + i * (t1 - t0) / n;
        double fb = 0.0;
        if (!f.value(tb, &fb)) break;
        // The bracket is copied and the interval start advanced before the search, because the
        // continue statements below skip the rest of the body.
        double a = ta, b = tb, va = fa, vb = fb;
        ta = tb;
        fa = fb;
        bool found = true;
        // Each halving keeps the left half if it shows a change, so the leftmost is preferred. On
        // [0, 0.2], (t - 0.05)(t - 0.15) is positive at both ends but negative at 0.1: the left
        // half is kept and 0.05 is found, while 0.15 is not looked for.
        for (int h = 0; h < 2 && found; ++h) {
            const double m = 0.5 * (a + b);
            double vm = 0.0;
            if (!f.value(m, &vm)) break;
            if (change(va, vm)) {
                b = m;
                vb = vm;
            } else if (change(vm, vb)) {
                a = m;
                va = vm;
            } else {
                found = false;
            }
        }
        if (!found || f.failed) continue;
        // If an evaluation fails inside the search, zero_fn hands back a zero to stop it. The
        // value returned is then no root, so the flag is tested before it is stored.
        const double root = kv_zeroin_brent(a, b, va, vb, kv_sqrt_eps, zero_fn, &f);
        if (f.failed) break;
        // A zero on the point two intervals share is found by both.
        if (count > 0 && root == out[count - 1]) continue;
        out[count++] = root;
    }
    bs->node = cursor;
    return f.failed ? -1 : count;
}

int kv_bs_perp_params(const double* P, KV_SPLINE* bs, double t0, double t1, double* out, int max)
{
    if (!P || !usable(bs) || !out) return -1;
    KV_BS_PRC* r = record_of_bs_prc_geo(bs);
    if (r && r->methods && r->methods->foot_params)
        return r->methods->foot_params(P, bs, t0, t1, out, max);
    // The cast only fits the callback's signature; foot_fn reads P as const.
    return kv_crv_fn_roots(bs, foot_fn, const_cast<double*>(P), t0, t1, max, out);
}

int kv_bs_plane_params(const double* p, const double* q, KV_SPLINE* bs, double* out, int max)
{
    if (!p || !q || !usable(bs) || !out) return -1;
    KV_BS_PRC* r = record_of_bs_prc_geo(bs);
    if (!r || !r->methods) return 0;
    if (r->methods->plane_params) return r->methods->plane_params(p, q, bs, out, max);
    double a, b;
    if (!domain(bs, &a, &b)) return -1;
    Plane pl{p, q};
    return kv_crv_fn_roots(bs, plane_fn, &pl, a, b, max, out);
}

int kv_bs_prc_plane_side(const double* p, const double* q, KV_SPLINE* bs, int end)
{
    double a, b, cross[5];
    if (!kv_bs_is_prc(bs) || !domain(bs, &a, &b)) return 0;
    const int k = kv_bs_plane_params(p, q, bs, cross, 5);
    if (k < 0 || k > 1) return 0;
    if (k == 1) {
        // The tolerance scales with the domain: on [2, 12] it is ten times kv_tol_rel.
        const double tol = kv_tol_rel * std::fabs(b - a);
        const bool touch = (end == -1 && std::fabs(cross[0] - a) <= tol) ||
                           (end == 1 && std::fabs(cross[0] - b) <= tol);
        if (!touch) return 0;
    }
    double s = 0.0;
    // With no crossing left except a touch at an end, one point stands for the whole curve, and
    // the middle is the farthest from either end. Null p or q and unusable dimensions have already
    // left through the negative count above.
    Plane pl{p, q};
    if (plane_fn(0.5 * (a + b), bs, &pl, &s) != 0) return 0;
    return s > 0.0 ? 1 : -1;
}

int kv_bs_prc_pts_at_knots(KV_SPLINE* bs)
{
    if (!kv_bs_is_prc(bs) || !usable(bs)) return 1;
    double X[kMaxDim];
    const int dim = bs->dim;
    for (KV_NODE* x = bs->node0; x; x = x->next) {
        if (!x->Pw || !x->t) continue;
        if (eval_at(bs, *x->t, 0, X, nullptr) != 0) return -1;
        // Homogeneous storage keeps the weight: the point is scaled by it.
        const double w = bs->rat == -1 ? x->Pw[dim] : 1.0;
        // With homogeneous storage and weight 0.5, the point (2, 3) is written as (1, 1.5) and the
        // weight after it is left alone.
        for (int c = 0; c < dim; ++c) x->Pw[c] = w * X[c];
    }
    return 0;
}

namespace {

// Shared data of the two sampled functions below. d is the unit direction from P0 to P1, and
// coordinates from dim up stay zero because the struct is value-initialised.
struct Chord {
    double P0[3], P1[3], d[3];
    double len;
    int dim;
};

// 1 - (T.d)^2 of the unit tangent T; 1 where the tangent vanishes.
int bend_fn(double t, KV_SPLINE* bs, void* data, double* out)
{
    const Chord* ch = static_cast<const Chord*>(data);
    double X[3], D[3];
    if (eval_at(bs, t, 1, X, D) != 0) return -1;
    double dd = 0.0, td = 0.0;
    for (int c = 0; c < ch->dim; ++c) {
        dd += D[c] * D[c];
        td += D[c] * ch->d[c];
    }
    // d has unit length, so only the squared length of D is divided out. D = (1, 1) against d =
    // (1, 0) gives 1 - 1/2 = 0.5. A tangent running backwards along the chord also gives 0,
    // because the cosine is squared.
    out[0] = dd > 0.0 ? std::fmax(0.0, 1.0 - td * td / dd) : 1.0;
    return 0;
}

// Squared distance of X(t) from the chord segment.
int dist2_fn(double t, KV_SPLINE* bs, void* data, double* out)
{
    const Chord* ch = static_cast<const Chord*>(data);
    double X[3];
    if (eval_at(bs, t, 0, X, nullptr) != 0) return -1;
    double s = 0.0;
    for (int c = 0; c < ch->dim; ++c) s += (X[c] - ch->P0[c]) * ch->d[c];
    const double* end = nullptr;  // the nearer end beyond the segment
    // For a chord from (0, 0) to (10, 0), X = (12, 1) has s = 12 and is measured from P1, giving 4
    // + 1 = 5; X = (4, 1) is measured from the axis, giving 1.
    if (s <= 0.0) end = ch->P0;
    if (s >= ch->len) end = ch->P1;
    double d2 = 0.0;
    for (int c = 0; c < ch->dim; ++c) {
        const double e = end ? X[c] - end[c] : X[c] - ch->P0[c] - s * ch->d[c];
        d2 += e * e;
    }
    out[0] = d2;
    return 0;
}

}  // namespace

int kv_bs_prc_chord_bound(KV_SPLINE* bs, double t0, double t1, KV_CAPSULE* cap)
{
    KV_BS_PRC* r = record_of_bs_prc_geo(bs);
    if (!r || !r->methods || !cap) return 1;
    if (r->methods->chord_bound) return r->methods->chord_bound(bs, t0, t1, cap);
    double a, b;
    // Three is a hard limit here: the chord and the sampled functions hold their points in arrays
    // of three.
    if (bs->dim < 1 || bs->dim > 3 || !domain(bs, &a, &b)) return 1;
    t0 = std::fmin(std::fmax(t0, a), b);
    t1 = std::fmin(std::fmax(t1, a), b);
    Chord ch{};
    ch.dim = bs->dim;
    if (eval_at(bs, t0, 0, ch.P0, nullptr) != 0 || eval_at(bs, t1, 0, ch.P1, nullptr) != 0)
        return 1;
    double len2 = 0.0;
    for (int c = 0; c < ch.dim; ++c) len2 += (ch.P1[c] - ch.P0[c]) * (ch.P1[c] - ch.P0[c]);
    ch.len = std::sqrt(len2);
    // Written as a negation so that a NaN length is refused too. An interval wholly outside the
    // domain is clamped to a single point and also ends here, before the division by the length.
    if (!(ch.len >= kv_tol_dist)) return 1;
    for (int c = 0; c < ch.dim; ++c) ch.d[c] = (ch.P1[c] - ch.P0[c]) / ch.len;
    for (int c = 0; c < 3; ++c) {
        cap->start[c] = ch.P0[c];
        cap->axis_dir[c] = ch.d[c];
    }
    cap->axis_len = ch.len;
    // The bend is sampled over the whole arc: where it peaks inside, its
    // value at t0 bounds nothing.
    double lo, hi;
    // One box of a single value serves both passes, so the bend must be taken from hi before the
    // distance pass overwrites it.
    KV_BOX box{&lo, &hi};
    KV_NODE* cursor = bs->node;
    int res = kv_crv_sample_box(bs, bs->node0, t0, t1, 1, bend_fn, &ch, 0.001, &box, 0, nullptr,
                                nullptr, nullptr, nullptr);
    // The sampled box is widened beyond the values seen, so its upper end can pass 1, the largest
    // value bend_fn gives.
    cap->bend = std::fmin(1.0, std::fmax(0.0, hi));
    if (res == 0)
        res = kv_crv_sample_box(bs, bs->node0, t0, t1, 1, dist2_fn, &ch, 1e-12, &box, 0, nullptr,
                                nullptr, nullptr, nullptr);
    cap->radius = std::sqrt(std::fmax(0.0, hi));
    bs->node = cursor;
    return res == 0 ? 0 : 1;
}
