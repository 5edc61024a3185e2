// kv_srf_closest_cases.h: the surface and query points of the surface
// closest-point benchmark, shared with the untimed check, and the reference
// that both judge answers by.
//
// Surface: a 50 x 50 bicubic net of poles (i, j, z), z uniform in [-2, 2]
// (mt19937 seed 2, drawn with j fastest), clamped uniform knots on [0, 1].  Queries:
// surface points at (u, v) uniform in [0, 1]^2 moved by offsets uniform in
// [-0.3, 0.3]^3 (seed 3).
//
// Reference: the surface sampled densely (12 x 12 per span) by a
// Cox-de Boor sum written apart from the kernel.  Per query, the samples
// within the offset's length plus a cell's reach r of the point are
// candidates (the nearest surface point is no farther than the offset, and
// some sample lies within r of it); every candidate that is a local minimum
// of the sampled distance and within r of the nearest sample is refined by
// a pattern search with halving steps.  The nearest result is the reference
// distance; an answer farther than it plus kTol is wrong.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/kv_types.h"

namespace srfcases {

constexpr int kNet = 50, kDeg = 3, kSpans = kNet - kDeg, kQueries = 10000;
constexpr double kTol = 1e-9;

struct Net {
    std::vector<double> pts;    // kNet x kNet poles, u fastest
    std::vector<double> knots;  // distinct values 0, 1/47, ..., 1
};

inline Net make_net()
{
    Net n;
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> h(-2.0, 2.0);
    n.pts.resize(static_cast<size_t>(kNet) * kNet * 3);
    for (int i = 0; i < kNet; ++i)
        for (int j = 0; j < kNet; ++j) {
            double* p = &n.pts[(static_cast<size_t>(j) * kNet + i) * 3];
            p[0] = i, p[1] = j, p[2] = h(rng);
        }
    for (int i = 0; i <= kSpans; ++i) n.knots.push_back(static_cast<double>(i) / kSpans);
    return n;
}

// The kernel surface of the net (null on failure).
inline KV_SURFACE* build(const Net& n)
{
    std::vector<double> k(kDeg - 1, 0.0);
    k.insert(k.end(), n.knots.begin(), n.knots.end());
    k.insert(k.end(), kDeg - 1, 1.0);
    int status = 0;
    return kv_bld_srf_data(kDeg, kSpans, k.data(), kDeg, kSpans, k.data(), 0, 0, n.pts.data(), 3, 0,
                           &status);
}

// The kDeg + 1 basis values at t and the index of the first pole they
// weigh, by the Cox-de Boor recursion on the clamped knot vector.
inline int basis(double t, double* N)
{
    t = std::clamp(t, 0.0, 1.0);
    const int s = std::min(static_cast<int>(t * kSpans), kSpans - 1);  // [s, s + 1] / kSpans
    // L[j]: knot s + j - kDeg of the vector with kDeg + 1 zeros and ones.
    double L[2 * kDeg + 2];
    for (int j = 0; j < 2 * kDeg + 2; ++j)
        L[j] = static_cast<double>(std::clamp(s + j - kDeg, 0, kSpans)) / kSpans;
    // B[d][r]: the degree-d function on knots L[r] .. L[r + d + 1].
    double B[kDeg + 1][kDeg + 2] = {};
    B[0][kDeg] = 1.0;
    for (int d = 1; d <= kDeg; ++d)
        for (int r = kDeg - d; r <= kDeg; ++r) {
            double v = 0.0;
            if (L[r + d] > L[r]) v += (t - L[r]) / (L[r + d] - L[r]) * B[d - 1][r];
            if (L[r + d + 1] > L[r + 1])
                v += (L[r + d + 1] - t) / (L[r + d + 1] - L[r + 1]) * B[d - 1][r + 1];
            B[d][r] = v;
        }
    for (int r = 0; r <= kDeg; ++r) N[r] = B[kDeg][r];
    return s;
}

inline void point(const Net& n, double u, double v, double* S)
{
    double Nu[kDeg + 1], Nv[kDeg + 1];
    const int iu = basis(u, Nu), iv = basis(v, Nv);
    S[0] = S[1] = S[2] = 0.0;
    for (int b = 0; b <= kDeg; ++b)
        for (int a = 0; a <= kDeg; ++a) {
            const double* p = &n.pts[(static_cast<size_t>(iv + b) * kNet + iu + a) * 3];
            for (int c = 0; c < 3; ++c) S[c] += Nu[a] * Nv[b] * p[c];
        }
}

inline double dist2(const double* P, const double* Q)
{
    return (P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
           (P[2] - Q[2]) * (P[2] - Q[2]);
}

struct Query {
    double P[3];
    double off;  // the offset's length: the nearest point is no farther
};

inline std::vector<Query> make_queries(const Net& n, int count = kQueries)
{
    std::vector<Query> q;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> par(0.0, 1.0), off(-0.3, 0.3);
    for (int k = 0; k < count; ++k) {
        const double u = par(rng), v = par(rng);
        double S[3], O[3];
        point(n, u, v, S);
        for (double& o : O) o = off(rng);
        Query x;
        for (int c = 0; c < 3; ++c) x.P[c] = S[c] + O[c];
        x.off = std::sqrt(O[0] * O[0] + O[1] * O[1] + O[2] * O[2]);
        q.push_back(x);
    }
    return q;
}

// The dense samples, bucketed by unit cells of (x, y).
class Reference {
public:
    static constexpr int kPer = 12, kSide = kSpans * kPer + 1;

    explicit Reference(const Net& n) : net_(n), pts_(static_cast<size_t>(kSide) * kSide * 3)
    {
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) point(n, par(i), par(j), at(i, j));
        cells_.resize(kNet * kNet);
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                cells_[cell(at(i, j))].push_back(j * kSide + i);
                // A surface point lies within half a cell diagonal of a sample.
                if (i + 1 < kSide && j + 1 < kSide)
                    reach_ = std::max({reach_, dist2(at(i, j), at(i + 1, j + 1)),
                                       dist2(at(i + 1, j), at(i, j + 1))});
            }
        reach_ = 0.5 * std::sqrt(reach_) * 1.5;
    }

    // The reference distance of the query (see the header comment).
    double nearest(const Query& q) const
    {
        const double r = q.off + reach_, r2 = r * r;
        const int x0 = std::max(0, static_cast<int>(std::floor(q.P[0] - r)));
        const int x1 = std::min(kNet - 1, static_cast<int>(std::floor(q.P[0] + r)));
        const int y0 = std::max(0, static_cast<int>(std::floor(q.P[1] - r)));
        const int y1 = std::min(kNet - 1, static_cast<int>(std::floor(q.P[1] + r)));
        double near = HUGE_VAL;
        std::vector<std::pair<double, int>> cand;
        for (int cy = y0; cy <= y1; ++cy)
            for (int cx = x0; cx <= x1; ++cx)
                for (int id : cells_[cy * kNet + cx]) {
                    const double e = dist2(q.P, &pts_[static_cast<size_t>(id) * 3]);
                    if (e > r2) continue;
                    cand.push_back({e, id});
                    near = std::min(near, e);
                }
        const double lim = (std::sqrt(near) + reach_) * (std::sqrt(near) + reach_);
        double best = near;
        for (const auto& [e, id] : cand) {
            const int i = id % kSide, j = id / kSide;
            if (e <= lim && local_min(q.P, i, j, e))
                best = std::min(best, refine(q.P, par(i), par(j), e));
        }
        return std::sqrt(best);
    }

private:
    static double par(int i) { return static_cast<double>(i) / (kSide - 1); }
    double* at(int i, int j) { return &pts_[(static_cast<size_t>(j) * kSide + i) * 3]; }
    const double* at(int i, int j) const { return &pts_[(static_cast<size_t>(j) * kSide + i) * 3]; }
    static int cell(const double* S)
    {
        const int x = std::clamp(static_cast<int>(std::floor(S[0])), 0, kNet - 1);
        const int y = std::clamp(static_cast<int>(std::floor(S[1])), 0, kNet - 1);
        return y * kNet + x;
    }
    bool local_min(const double* P, int i, int j, double e) const
    {
        for (int b = std::max(0, j - 1); b <= std::min(kSide - 1, j + 1); ++b)
            for (int a = std::max(0, i - 1); a <= std::min(kSide - 1, i + 1); ++a)
                if (dist2(P, at(a, b)) < e) return false;
        return true;
    }
    double refine(const double* P, double u, double v, double e) const
    {
        double h = 1.0 / (kSide - 1), S[3];
        while (h > 1e-11) {
            bool moved = false;
            for (int du = -1; du <= 1; ++du)
                for (int dv = -1; dv <= 1; ++dv) {
                    const double a = std::clamp(u + du * h, 0.0, 1.0);
                    const double b = std::clamp(v + dv * h, 0.0, 1.0);
                    point(net_, a, b, S);
                    const double f = dist2(P, S);
                    if (f < e) e = f, u = a, v = b, moved = true;
                }
            if (!moved) h *= 0.5;
        }
        return e;
    }

    const Net& net_;
    std::vector<double> pts_;
    std::vector<std::vector<int>> cells_;
    double reach_ = 0.0;
};

}  // namespace srfcases
