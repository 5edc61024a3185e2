// kv_curve_util.cpp: curve oracles for the tests.
#include "kv_curve_util.h"

#include <cmath>

#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace kvtest {

// Measures curves for the tests, and finds nearest points by sampling a spline evenly and then
// narrowing around the best sample with a golden-section search. The functions on whole curves
// walk the members from bs0 through next, counted by nbs, and pass each one to the single-spline
// functions, so they share the same evaluation and distance.
double t0_of(KV_SPLINE* bs)
{
    return *bs->node0->t;
}

double t1_of(KV_SPLINE* bs)
{
    return *bs->noden->t;
}

// Compares only the coordinates both points have; the extra ones of a longer point are ignored.
double dist(const Pt& a, const Pt& b)
{
    double s = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

Pt crv_eval(KV_CURVE* crv, double t)
{
    // Takes the first member whose end reaches t, so the domains must ascend along the list. A t
    // outside the curve is clamped to its nearer end, and a curve without members gives an empty
    // point.
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, b = b->next)
        if (t <= t1_of(b) || i + 1 == crv->nbs)
            return eval(b, std::fmax(t0_of(b), std::fmin(t, t1_of(b))));
    return {};
}

double nearest_t(KV_SPLINE* bs, const Pt& p, double* d, double from, double to, int samples)
{
    if (!(from < to)) {
        from = t0_of(bs);
        to = t1_of(bs);
    }
    auto f = [&](double t) { return dist(eval(bs, t), p); };
    double best_t = from, best = f(from);
    // Needs at least two samples, as the count less one divides here.
    const double h = (to - from) / (samples - 1);
    for (int i = 1; i < samples; ++i) {
        const double t = from + h * i;
        const double v = f(t);
        if (v < best) {
            best = v;
            best_t = t;
        }
    }
    double a = std::fmax(from, best_t - h), b = std::fmin(to, best_t + h);
    const double g = 0.6180339887498949;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = f(x1), f2 = f(x2);
    // As g * g = 1 - g, one old probe lands on a new probe position, so each step costs a single
    // evaluation.
    for (int i = 0; i < 200 && b - a > 1e-15 * (1 + std::fabs(a)); ++i) {
        if (f1 < f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - g * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + g * (b - a);
            f2 = f(x2);
        }
    }
    double t = 0.5 * (a + b), v = f(t);
    // The distance may have several dips inside the bracket, so the search can end worse than the
    // best sample, which then wins.
    if (best < v) {
        t = best_t;
        v = best;
    }
    if (d) *d = v;
    return t;
}

double crv_nearest_t(KV_CURVE* crv, const Pt& p, double* d, int samples)
{
    double best = INFINITY, best_t = 0;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, b = b->next) {
        double di;
        // The empty range 0, 0 selects the member's whole domain.
        const double t = nearest_t(b, p, &di, 0, 0, samples);
        if (di < best) {
            best = di;
            best_t = t;
        }
    }
    if (d) *d = best;
    return best_t;
}

KV_CURVE* curve_of(KV_SPLINE* bs, int form)
{
    KV_CURVE* crv = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
    crv->dim = bs->dim;
    crv->form = form;
    kv_crv_add_bs(crv, bs);
    return crv;
}

}  // namespace kvtest
