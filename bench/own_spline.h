// own_spline.h - the benchmarks' own evaluation of a polynomial B-spline
// curve (de Boor on a full clamped knot vector), so that a benchmark can
// judge either side's curves without the evaluators it times.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/object/kv_types.h"

namespace bench {

struct OwnSpline {
    int m = 0, dim = 0;
    std::vector<double> knots, cps;  // full knot vector; control points, dim each

    OwnSpline() = default;
    // A kernel spline's knots (the node list with its two outer knots
    // repeated) and control points; polynomial splines only.
    explicit OwnSpline(const KV_SPLINE* bs) : m(bs->m), dim(bs->dim)
    {
        KV_NODE* x = bs->node0;
        for (int i = 1; i < m; ++i) x = x->prev;
        knots.push_back(*x->t);
        for (; x; x = x->next) knots.push_back(*x->t);
        knots.push_back(knots.back());
        x = bs->node0;
        for (int i = 0; i < bs->n + m; ++i, x = x->next) cps.insert(cps.end(), x->Pw, x->Pw + dim);
    }
    int count() const { return static_cast<int>(cps.size()) / dim; }
    double lo() const { return knots[static_cast<size_t>(m)]; }
    double hi() const { return knots[static_cast<size_t>(count())]; }
    void at(double t, double* P) const
    {
        const int np = count();
        int k = m;
        while (k + 1 < np && knots[static_cast<size_t>(k + 1)] <= t) ++k;
        std::vector<double> d(static_cast<size_t>((m + 1) * dim));
        for (int j = 0; j <= m; ++j)
            for (int c = 0; c < dim; ++c) d[static_cast<size_t>(j * dim + c)] = cps[static_cast<size_t>((k - m + j) * dim + c)];
        for (int r = 1; r <= m; ++r)
            for (int j = m; j >= r; --j) {
                const double a0 = knots[static_cast<size_t>(k - m + j)], a1 = knots[static_cast<size_t>(k + 1 + j - r)];
                const double al = a1 > a0 ? (t - a0) / (a1 - a0) : 0.0;
                for (int c = 0; c < dim; ++c)
                    d[static_cast<size_t>(j * dim + c)] =
                        (1 - al) * d[static_cast<size_t>((j - 1) * dim + c)] + al * d[static_cast<size_t>(j * dim + c)];
            }
        for (int c = 0; c < dim; ++c) P[c] = d[static_cast<size_t>(m * dim + c)];
    }
    // A dense polyline: `per` chords per distinct knot span (3-D points).
    std::vector<double> polyline(int per) const
    {
        std::vector<double> out;
        for (size_t k = static_cast<size_t>(m); k < static_cast<size_t>(count()); ++k) {
            const double a = knots[k], b = knots[k + 1];
            if (!(b > a)) continue;
            for (int i = out.empty() ? 0 : 1; i <= per; ++i) {
                double P[3] = {0, 0, 0};
                at(a + (b - a) * i / per, P);
                out.insert(out.end(), P, P + 3);
            }
        }
        return out;
    }
};

// The largest distance of the points (3 each) from the polyline (3 each):
// each point searched near the segment the previous one found first, then
// everywhere when that finds nothing within `enough`.
inline double worst_distance(const std::vector<double>& pts, const std::vector<double>& poly, double enough)
{
    const size_t ns = poly.size() / 3;
    auto seg = [&](size_t i, const double* X) {
        const double* a = &poly[3 * i];
        const double* b = &poly[3 * (i + 1)];
        double d[3], w[3], dd = 0, t = 0;
        for (int c = 0; c < 3; ++c) {
            d[c] = b[c] - a[c];
            w[c] = X[c] - a[c];
            dd += d[c] * d[c];
            t += d[c] * w[c];
        }
        t = dd > 0 ? std::clamp(t / dd, 0.0, 1.0) : 0.0;
        double s = 0;
        for (int c = 0; c < 3; ++c) s += (w[c] - t * d[c]) * (w[c] - t * d[c]);
        return std::sqrt(s);
    };
    double worst = 0;
    size_t near = 0;
    for (size_t p = 0; p < pts.size(); p += 3) {
        double best = 1e300;
        size_t at = near;
        const size_t lo = near > 200 ? near - 200 : 0, hi = std::min(ns - 1, near + 200);
        for (size_t i = lo; i < hi; ++i) {
            const double d = seg(i, &pts[p]);
            if (d < best) best = d, at = i;
        }
        if (best > enough) {
            for (size_t i = 0; i + 1 < ns; ++i) {
                const double d = seg(i, &pts[p]);
                if (d < best) best = d, at = i;
            }
        }
        near = at;
        worst = std::max(worst, best);
    }
    return worst;
}

}  // namespace bench
