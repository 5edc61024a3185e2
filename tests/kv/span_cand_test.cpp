// Span candidates against lines, circles and points: crossings and closest
// approaches of random spans against a dense-sampling oracle, the stated
// closed-form cases, and the tolerance of "lies on" in each polynomial's
// own units.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/curve/kv_bez.h"
#include "kv/intersect/curve/kv_span_cand.h"
#include "span_fixtures.h"

namespace span_cand_test {

namespace {

using kvtest::SpanData;
using V = std::vector<double>;

SpanData span(int m, const V& pts, const V& w = {}, double a = 0, double b = 1, int dim = 3)
{
    return kvtest::span_of(m, pts, w, a, b, dim);
}

bool has_near(const V& c, int n, double t, double tol)
{
    for (int i = 0; i < n; ++i)
        if (std::fabs(c[i] - t) <= tol) return true;
    return false;
}

// Zeros and local minima of g on [a, b] by dense sampling: a sign change
// bisected, or a sampled minimum refined by golden section.
void oracle(const std::function<double(double)>& g, bool signed_g, double a, double b, V* zeros,
            V* minima)
{
    const int n = 1500;
    auto f = [&](double t) { return signed_g ? std::fabs(g(t)) : g(t); };
    for (int i = 0; i < n; ++i) {
        double lo = a + (b - a) * i / n, hi = a + (b - a) * (i + 1) / n;
        if (signed_g && (g(lo) < 0) != (g(hi) < 0)) {
            for (int k = 0; k < 60; ++k) {
                const double mid = 0.5 * (lo + hi);
                ((g(lo) < 0) == (g(mid) < 0) ? lo : hi) = mid;
            }
            zeros->push_back(lo);
        }
    }
    for (int i = 1; i < n; ++i) {
        const double t = a + (b - a) * i / n, h = (b - a) / n;
        if (!(f(t) < f(t - h) && f(t) <= f(t + h))) continue;
        double lo = t - h, hi = t + h;
        const double gr = 0.5 * (std::sqrt(5.0) - 1.0);
        for (int k = 0; k < 80; ++k) {
            const double x1 = hi - gr * (hi - lo), x2 = lo + gr * (hi - lo);
            (f(x1) < f(x2) ? hi : lo) = f(x1) < f(x2) ? x2 : x1;
        }
        minima->push_back(0.5 * (lo + hi));
    }
}

TEST(SpanLine, RandomSpansAgainstTheOracle)
{
    std::mt19937 rng(143);
    std::uniform_real_distribution<double> u(-1, 1);
    int zeros = 0, minima = 0;
    for (int rep = 0; rep < 40; ++rep) {
        const int m = 2 + rep % 4, dim = rep % 3 == 0 ? 3 : 2;
        SpanData d = kvtest::random_span(rng, dim, m, rep % 2 == 1);
        d.a = -1;
        d.b = 3;
        KV_SPLINE* bez = kvtest::make_bez(d);
        double P0[3] = {0.3 * u(rng), 0.3 * u(rng), 0}, D[3] = {u(rng), u(rng), 0};
        if (dim == 3) D[2] = u(rng);
        V roots(6 * m + 2);
        const int n = kv_bez_line_params(bez, P0, D, roots.data());
        ASSERT_GE(n, 0);
        const double len = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
        auto dist = [&](double t) {
            const V X = kvtest::span_point(d, t);
            double v[3], s = 0, d2 = 0;
            for (int c = 0; c < 3; ++c) {
                v[c] = X[c] - P0[c];
                s += v[c] * D[c] / len;
            }
            for (int c = 0; c < 3; ++c) d2 += v[c] * v[c];
            return std::sqrt(std::max(0.0, d2 - s * s));
        };
        // In 2-D the signed distance crosses zero at every meeting.
        auto side = [&](double t) {
            const V X = kvtest::span_point(d, t);
            return ((X[0] - P0[0]) * D[1] - (X[1] - P0[1]) * D[0]) / len;
        };
        V z, mins;
        if (dim == 2)
            oracle(side, true, d.a, d.b, &z, &mins);
        else
            oracle(dist, false, d.a, d.b, &z, &mins);
        for (double t : z) EXPECT_TRUE(has_near(roots, n, t, 1e-7)) << rep << " crossing " << t;
        for (double t : mins)
            if (t > d.a + 1e-6 && t < d.b - 1e-6) {
                EXPECT_TRUE(has_near(roots, n, t, 1e-5)) << rep << " minimum " << t;
            }
        // Every candidate is a meeting or a stationary point of the distance.
        for (int i = 0; i < n; ++i) {
            ASSERT_GE(roots[i], d.a);
            ASSERT_LE(roots[i], d.b);
            const double t = roots[i], h = 1e-6;
            const double a = std::max(d.a, t - h), b = std::min(d.b, t + h);
            const double slope = (std::pow(dist(b), 2) - std::pow(dist(a), 2)) / (b - a);
            EXPECT_TRUE(dist(t) < 1e-7 || std::fabs(slope) < 1e-4) << rep << " t=" << t;
        }
        zeros += static_cast<int>(z.size());
        minima += static_cast<int>(mins.size());
        kv_bez_free(&bez);
    }
    EXPECT_GT(zeros, 10);
    EXPECT_GT(minima, 10);
}

TEST(SpanLine, StatedCases)
{
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0};
    struct Case {
        const char* name;
        SpanData d;
        int want;     // count, or -1
        V must_hold;  // candidates that must appear
    };
    const Case cases[] = {
        {"crossing", span(1, {0, -1, 0, 2, 1, 0}), 2, {0.5}},
        {"parallel", span(1, {0, 1, 0, 2, 1, 0}), 0, {}},
        {"parallel 1e-3 off", span(1, {0, 1e-3, 0, 2, 1e-3, 0}), 0, {}},
        {"on the line", span(2, {0, 0, 0, 1, 0, 0, 3, 0, 0}), -1, {}},
        {"within 1e-8", span(3, {0, 1e-8, 0, 1, -1e-8, 0, 2, 1e-8, 0, 3, 0, 0}), -1, {}},
        // y = (2u - 1)^2 / 2: touches at u = 1/2.
        {"touching", span(2, {0, 0.5, 0, 1, -0.5, 0, 2, 0.5, 0}), -2, {0.5}},
        // The small quadratic crossing the axis twice, far inside 1e-3.
        {"small quadratic",
         span(2, {0, 7e-5, 0, 0.5, -1.4e-4, 0, 1, 7e-5, 0}),
         -2,
         {0.5 - std::sqrt(1.0 / 12), 0.5 + std::sqrt(1.0 / 12)}},
    };
    for (const Case& c : cases) {
        KV_SPLINE* bez = kvtest::make_bez(c.d);
        V roots(6 * c.d.m + 2);
        const int n = kv_bez_line_params(bez, O, X, roots.data());
        if (c.want != -2) {
            EXPECT_EQ(n, c.want) << c.name;
        }
        for (double t : c.must_hold) EXPECT_TRUE(has_near(roots, n, t, 1e-7)) << c.name << " " << t;
        kv_bez_free(&bez);
    }
}

TEST(SpanCircle, CrossingsAndClosestApproaches)
{
    const double Q[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    // A chord of the circle of radius 2 at height y = 0.5, over [0, 6].
    SpanData chord = span(1, {-3, 0.5, 0, 3, 0.5, 0}, {}, 0, 6);
    KV_SPLINE* bez = kvtest::make_bez(chord);
    V roots(14);
    int n = kv_bez_circle_params(bez, Q, N, 2.0, roots.data());
    const double x = std::sqrt(4 - 0.25);
    EXPECT_TRUE(has_near(roots, n, 3 - x, 1e-9));
    EXPECT_TRUE(has_near(roots, n, 3 + x, 1e-9));
    kv_bez_free(&bez);
    // Passing outside at y = 2.5: the approach at x = 0 from K.
    SpanData miss = span(1, {-3, 2.5, 0, 3, 2.5, 0}, {}, 0, 6);
    bez = kvtest::make_bez(miss);
    n = kv_bez_circle_params(bez, Q, N, 2.0, roots.data());
    EXPECT_GE(n, 1);
    EXPECT_TRUE(has_near(roots, n, 3.0, 1e-9));
    kv_bez_free(&bez);
    // A rational quarter of that very circle lies on it.
    const double s = std::sqrt(0.5);
    SpanData arc = span(2, {2, 0, 0, 2, 2, 0, 0, 2, 0}, {1, s, 1});
    bez = kvtest::make_bez(arc);
    EXPECT_EQ(kv_bez_circle_params(bez, Q, N, 2.0, roots.data()), -1);
    EXPECT_NE(kv_bez_circle_params(bez, Q, N, 2.001, roots.data()), -1);
    kv_bez_free(&bez);

    // Random 3-D cubics against a tilted circle.
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> u(-1, 1);
    double M[3] = {0.3, -0.2, 1};
    const double ml = std::sqrt(M[0] * M[0] + M[1] * M[1] + M[2] * M[2]);
    for (double& c : M) c /= ml;
    const double C[3] = {0.1, 0, 0};
    int near = 0;
    for (int rep = 0; rep < 60; ++rep) {
        SpanData d = kvtest::random_span(rng, 3, 3, rep % 2 == 1);
        KV_SPLINE* b = kvtest::make_bez(d);
        V r(12 * 3 + 2);
        const int k = kv_bez_circle_params(b, C, M, 0.7, r.data());
        ASSERT_GE(k, 0);
        auto dc = [&](double t) {
            const V X = kvtest::span_point(d, t);
            double v[3], h = 0, d2 = 0;
            for (int c = 0; c < 3; ++c) {
                v[c] = X[c] - C[c];
                h += v[c] * M[c];
                d2 += v[c] * v[c];
            }
            const double rho = std::sqrt(std::max(0.0, d2 - h * h));
            return std::sqrt((rho - 0.7) * (rho - 0.7) + h * h);
        };
        V z, mins;
        oracle(dc, false, d.a, d.b, &z, &mins);
        // H's stationary points lie near the approaches; refinement takes
        // one of them there (from near the circle), never outside the span.
        V refined;
        for (int i = 0; i < k; ++i) {
            double c = r[i];
            kv_bez_circle_refine(&c, b, C, 0.7, M, std::ldexp(1.0, -26), 6);
            ASSERT_GE(c, 0.0);
            ASSERT_LE(c, 1.0);
            refined.push_back(c);
        }
        for (double t : mins) {
            if (t > 1e-6 && t < 1 - 1e-6) {
                // H weighs the distance by the far side's, so its stationary
                // points move off (or lose) an approach far from the circle.
                if (dc(t) < 0.05) {
                    EXPECT_TRUE(has_near(refined, k, t, 1e-6)) << rep << " minimum " << t;
                    ++near;
                }
            }
        }
        kv_bez_free(&b);
    }
    EXPECT_GT(near, 3);
}

TEST(SpanCircle, RefineReachesTheNearestApproach)
{
    // The line y = 2.5 passes the circle of radius 2 nearest at x = 0.
    const double Q[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    SpanData miss = span(1, {-3, 2.5, 0, 3, 2.5, 0}, {}, 10, 16);
    KV_SPLINE* bez = kvtest::make_bez(miss);
    double c = 13.4;
    kv_bez_circle_refine(&c, bez, Q, 2.0, N, std::ldexp(1.0, -26), 6);
    EXPECT_NEAR(c, 13.0, 1e-8);
    // Nearest beyond the span's end: the parameter stops at the end.
    SpanData part = span(1, {0.5, 2.5, 0, 3, 2.5, 0}, {}, 0, 1);
    KV_SPLINE* b2 = kvtest::make_bez(part);
    c = 0.3;
    kv_bez_circle_refine(&c, b2, Q, 2.0, N, std::ldexp(1.0, -26), 6);
    EXPECT_GE(c, 0.0);
    EXPECT_LT(c, 0.3);
    kv_bez_free(&bez);
    kv_bez_free(&b2);
}

TEST(SpanPoint, DistanceRootsAndNearest)
{
    // An arc of radius 2 about P: every point at distance 2, none stationary.
    const double s = std::sqrt(0.5);
    const double P[3] = {1, 1, 0};
    SpanData arc = span(2, {3, 1, 0, 3, 3, 0, 1, 3, 0}, {1, s, 1});
    KV_SPLINE* bez = kvtest::make_bez(arc);
    V meets(5), stats(8);
    int nm = 9, ns = 9;
    kv_crv_pt_dist_roots(bez, P, 2.0, meets.data(), &nm, stats.data(), &ns);
    EXPECT_EQ(nm, -1);
    kv_crv_pt_dist_roots(bez, P, 0.0, meets.data(), &nm, stats.data(), &ns);
    EXPECT_EQ(nm, 0);
    KV_PTCRV rec;
    EXPECT_EQ(kv_pt_bez_nearest(P, bez, &rec), 1);
    EXPECT_EQ(rec.in_flag, 0);
    EXPECT_EQ(rec.end_flag, 1);
    EXPECT_EQ(rec.end_t, 0.0);  // both ends 2 away: the start
    kv_bez_free(&bez);

    // A cubic through P twice: the meets are both passes.
    SpanData loop = span(3, {0, 0, 0, 3, 3, 0, -1, 3, 0, 2, 0, 0}, {}, 0, 1, 3);
    bez = kvtest::make_bez(loop);
    V m2(7), s2(12);
    // The self-crossing point from the oracle: a pair of parameters.
    const double Pa[3] = {kvtest::span_point(loop, 0.5)[0], kvtest::span_point(loop, 0.5)[1], 0};
    kv_crv_pt_dist_roots(bez, Pa, 0.0, m2.data(), &nm, s2.data(), &ns);
    EXPECT_GE(nm, 1);
    EXPECT_TRUE(has_near(m2, nm, 0.5, 1e-7));
    // A point off the span: the foot from the stationary roots.
    const double Pb[3] = {1.0, -0.5, 0.3};
    double want = 0;
    const double tb = kvtest::span_nearest(loop, Pb, &want);
    EXPECT_EQ(kv_pt_bez_nearest(Pb, bez, &rec), 1);
    ASSERT_EQ(rec.in_flag, 1);
    EXPECT_NEAR(rec.in_dist, want, 1e-9);
    EXPECT_NEAR(rec.in_t, tb, 1e-6);
    kv_bez_free(&bez);

    // Beyond the end of a straight span: the end, no foot.
    SpanData seg = span(1, {0, 0, 0, 1, 0, 0}, {}, 2, 4);
    bez = kvtest::make_bez(seg);
    const double Pc[3] = {3, 1, 0};
    EXPECT_EQ(kv_pt_bez_nearest(Pc, bez, &rec), 1);
    EXPECT_EQ(rec.in_flag, 0);
    EXPECT_EQ(rec.end_t, 4.0);
    EXPECT_NEAR(rec.end_dist, std::sqrt(5.0), 1e-15);
    // From its start: the meeting at 0 is a true root and stays.
    kv_crv_pt_dist_roots(bez, seg.pts.data(), 0.0, meets.data(), &nm, stats.data(), &ns);
    ASSERT_GE(nm, 1);
    EXPECT_EQ(meets[0], 2.0);
    kv_bez_free(&bez);
}

}  // namespace

}  // namespace span_cand_test
