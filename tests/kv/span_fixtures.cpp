/*
 * Builds one-span Bezier test curves and computes reference points on them without the kernel's
 * evaluator. SpanData is the common input: make_bez turns it into a kernel spline, while
 * span_point evaluates the same numbers directly. span_nearest takes its distances through
 * span_point, so it needs no spline.
 */
#include "span_fixtures.h"

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"

namespace kvtest {

SpanData span_of(int m, const std::vector<double>& pts, const std::vector<double>& w, double a,
                 double b, int dim)
{
    SpanData d;
    d.dim = dim;
    d.m = m;
    d.pts = pts;
    d.rat = !w.empty();
    d.w = w.empty() ? std::vector<double>(m + 1, 1.0) : w;
    d.a = a;
    d.b = b;
    return d;
}

KV_SPLINE* make_bez(const SpanData& d, bool homog)
{
    KV_SPLINE* bez = kv_bez_new(d.m, d.rat ? (homog ? -1 : 1) : 0, KV_BS_BEZIER, d.dim);
    if (!bez) return nullptr;
    KV_NODE* x = bez->node0;
    for (int i = 0; i <= d.m; ++i, x = x->next) {
        const double w = d.rat ? d.w[i] : 1.0;
        // Homogeneous storage holds the weighted point: x = 3 with w = 2 is stored as 6, Euclidean
        // storage keeps 3.
        for (int c = 0; c < d.dim; ++c) x->Pw[c] = d.pts[d.dim * i + c] * (homog ? w : 1.0);
        if (d.rat) x->Pw[d.dim] = w;
    }
    *bez->node0->t = d.a;
    *bez->noden->t = d.b;
    if (!homog) kv_bs_set_box(bez);
    return bez;
}

std::vector<double> span_point(const SpanData& d, double t)
{
    const double s = (t - d.a) / (d.b - d.a);
    std::vector<double> q(4 * (d.m + 1), 0.0);
    for (int i = 0; i <= d.m; ++i) {
        const double w = d.rat ? d.w[i] : 1.0;
        for (int c = 0; c < d.dim; ++c) q[4 * i + c] = d.pts[d.dim * i + c] * w;
        q[4 * i + 3] = w;
    }
    // Overwriting in place works because i ascends: point i + 1 still holds the previous round's
    // value when point i is replaced.
    for (int r = 1; r <= d.m; ++r)
        for (int i = 0; i <= d.m - r; ++i)
            for (int c = 0; c < 4; ++c)
                q[4 * i + c] = (1 - s) * q[4 * i + c] + s * q[4 * i + 4 + c];
    return {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
}

SpanData random_span(std::mt19937& rng, int dim, int m, bool rat)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0), wd(0.5, 2.0);
    SpanData d;
    d.dim = dim;
    d.m = m;
    d.rat = rat;
    // Points are drawn before weights, and weights only when rat is set; reordering changes the
    // spans a seed gives.
    for (int i = 0; i < (m + 1) * dim; ++i) d.pts.push_back(u(rng));
    for (int i = 0; i <= m; ++i) d.w.push_back(rat ? wd(rng) : 1.0);
    return d;
}

double span_nearest(const SpanData& d, const double* P, double* dist, int samples)
{
    auto f = [&](double t) {
        const auto X = span_point(d, t);
        double s = 0;
        for (int c = 0; c < 3; ++c) {
            const double p = c < d.dim ? P[c] : 0.0;
            s += (X[c] - p) * (X[c] - p);
        }
        return s;
    };
    double best = 0, bv = 1e300;
    const double h = (d.b - d.a) / (samples - 1);
    for (int i = 0; i < samples; ++i) {
        const double t = d.a + i * h, v = f(t);
        if (v < bv) {
            bv = v;
            best = t;
        }
    }
    // The search bracket is one sample step either side of the best sample, clamped to the domain:
    // best = 0 on [0, 1] with 2001 samples gives [0, 0.0005].
    double lo = best - h < d.a ? d.a : best - h, hi = best + h > d.b ? d.b : best + h;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int k = 0; k < 100; ++k) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (f(x1) < f(x2))
            hi = x2;
        else
            lo = x1;
    }
    const double t = 0.5 * (lo + hi);
    // The midpoint never quite reaches a domain end, so the best sample is kept unless the
    // refinement is strictly nearer.
    const double v = f(t) < bv ? f(t) : bv;
    *dist = std::sqrt(v);
    return f(t) < bv ? t : best;
}

}  // namespace kvtest
