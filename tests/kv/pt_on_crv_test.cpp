// Point on a B-spline (lines, conic arcs, general degree) and the roots of
// Bernstein polynomials.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/locate/kv_pt_on_crv.h"
#include "kv/object/base/kv_vec.h"
#include "kv_test_util.h"

namespace pt_on_crv_test {

namespace {

// Bernstein coefficients on [a, b] of prod (x - r_i).
std::vector<double> bern_from_roots(const std::vector<double>& r, double a, double b)
{
    // Power form in s, x = a + (b - a) s.
    std::vector<double> p = {1.0};
    for (double x : r) {
        std::vector<double> q(p.size() + 1, 0.0);
        for (size_t k = 0; k < p.size(); ++k) {
            q[k] += (a - x) * p[k];
            q[k + 1] += (b - a) * p[k];
        }
        p = q;
    }
    const int d = static_cast<int>(p.size()) - 1;
    auto binom = [](int n, int k) {
        double c = 1.0;
        for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
        return c;
    };
    std::vector<double> c(d + 1, 0.0);
    for (int j = 0; j <= d; ++j)
        for (int k = 0; k <= j; ++k) c[j] += binom(j, k) / binom(d, k) * p[k];
    // A factor at an end makes that end coefficient exactly zero.
    for (double x : r) {
        if (x == a) c.front() = 0.0;
        if (x == b) c.back() = 0.0;
    }
    return c;
}

TEST(BernsteinRoots, EveryRootOfPolynomialsBuiltFromTheirFactors)
{
    struct Case {
        std::vector<double> factors;
        double a, b;
        int inc_a, inc_b;
        std::vector<double> expect;
    };
    const std::vector<Case> cases = {
        {{0.3, 0.7}, 0, 1, 0, 0, {0.3, 0.7}},
        {{0.5, 0.5, 0.2}, 0, 1, 0, 0, {0.2, 0.5}},     // double root once
        {{0.25, 1.0, -0.5}, 0, 1, 0, 0, {0.25}},       // root at b without its flag
        {{0.25, 1.0, -0.5}, 0, 1, 0, 1, {0.25, 1.0}},  // and with it
        {{0.0, 0.6}, 0, 1, 0, 0, {0.6}},               // root at a without its flag
        {{0.0, 0.6}, 0, 1, 1, 0, {0.0, 0.6}},          // and with it
        {{2.5, 3.1, 4.4, 5.0, 2.0}, 2, 5, 0, 0, {2.5, 3.1, 4.4}},
        {{0.1, 0.2, 0.35, 0.5, 0.62, 0.8, 0.9}, 0, 1, 0, 0, {0.1, 0.2, 0.35, 0.5, 0.62, 0.8, 0.9}},
        {{0.4, 0.4, 0.4}, 0, 1, 0, 0, {0.4}},  // triple root once
        {{1.5, 2.0}, 0, 1, 1, 1, {}},          // none inside
        {{0.3}, 0, 1, 0, 0, {0.3}},            // a line
    };
    for (const Case& c : cases) {
        const std::vector<double> coef = bern_from_roots(c.factors, c.a, c.b);
        const int d = static_cast<int>(coef.size()) - 1;
        std::vector<double> roots(d + 1);
        const int n = kv_bern_roots(coef.data(), d, c.a, c.inc_a, c.b, c.inc_b, roots.data());
        ASSERT_EQ(n, static_cast<int>(c.expect.size())) << c.factors[0] << " degree " << d;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(roots[i], c.expect[i], 1e-6) << i;
    }
}

// Degrees past 32 (products of surface functions reach them): random
// coefficients, the truth from sign changes of the test's own long-double
// de Casteljau on 4000 steps, bisected.
long double bern_value_ld(const std::vector<double>& c, long double x)
{
    std::vector<long double> w(c.begin(), c.end());
    const size_t d = c.size() - 1;
    for (size_t k = 1; k <= d; ++k)
        for (size_t i = 0; i + k <= d; ++i) w[i] = (1 - x) * w[i] + x * w[i + 1];
    return w[0];
}

TEST(BernsteinRoots, HighDegreesAreSolvedNotRefused)
{
    for (int d : {33, 40, 64})
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "degree " << d << " seed " << seed);
            std::mt19937 rng(seed * 1000 + static_cast<unsigned>(d));
            std::uniform_real_distribution<double> coef(-1, 1);
            std::vector<double> c(static_cast<size_t>(d) + 1);
            for (double& x : c) x = coef(rng);
            std::vector<double> truth;
            const int steps = 4000;
            long double prev = bern_value_ld(c, 0);
            for (int i = 1; i <= steps; ++i) {
                const long double x = static_cast<long double>(i) / steps, v = bern_value_ld(c, x);
                if ((prev < 0) != (v < 0)) {
                    long double a = x - 1.0L / steps, b = x, fa = prev;
                    for (int k = 0; k < 80; ++k) {
                        const long double m = (a + b) / 2, fm = bern_value_ld(c, m);
                        if ((fm < 0) == (fa < 0))
                            a = m, fa = fm;
                        else
                            b = m;
                    }
                    truth.push_back(static_cast<double>((a + b) / 2));
                }
                prev = v;
            }
            ASSERT_GT(truth.size(), 1u);
            std::vector<double> roots(c.size(), -1.0);
            ASSERT_EQ(kv_bern_roots(c.data(), d, 0.0, 0, 1.0, 0, roots.data()), static_cast<int>(truth.size()));
            for (size_t i = 0; i < truth.size(); ++i) EXPECT_NEAR(roots[i], truth[i], 1e-12) << i;
            for (double x : {0.05, 0.5, 0.97})
                EXPECT_NEAR(kv_bern_eval(c.data(), 0.0, 1.0, d, x), static_cast<double>(bern_value_ld(c, x)), 1e-13);
        }
}

TEST(BernsteinRoots, EvaluationAndDifferences)
{
    const std::vector<double> c = bern_from_roots({0.3, 0.9}, 1.0, 3.0);
    // (x - 0.3)(x - 0.9) at x = 2.
    EXPECT_NEAR(kv_bern_eval(c.data(), 1.0, 3.0, 2, 2.0), 1.7 * 1.1, 1e-12);
    double d[2];
    kv_bern_diff(c.data(), 2, d);
    EXPECT_DOUBLE_EQ(d[0], c[1] - c[0]);
    EXPECT_DOUBLE_EQ(d[1], c[2] - c[1]);
}

KV_SPLINE* quarter_circle(double r, double z = 0.0)
{
    const double w = std::sqrt(0.5);
    // Two quarter arcs over [0, 1] and [1, 2].
    return kvtest::make_spline(3, 2, {0, 0, 1, 1, 2, 2},
                               {r, 0, z, 1, r, r, z, w, 0, r, z, 1, -r, r, z, w, -r, 0, z, 1}, 1);
}

TEST(PointOnSpline, ArcsStartsAndSpanEnds)
{
    for (double r : {1.0, 1e-3, 1000.0}) {
        KV_SPLINE* bs = quarter_circle(r);
        ASSERT_TRUE(bs);
        const double tol = 1e-6 * std::fmax(1.0, r * 1e-3);
        int status = -1;
        double t = -1.0;
        // The start point gives the start knot; a span end its end knot.
        const double start[3] = {r, 0, 0}, joint[3] = {0, r, 0};
        EXPECT_EQ(kv_bs_pt_on(bs, start, &t, tol, &status), 1);
        EXPECT_EQ(t, 0.0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(kv_bs_pt_on(bs, joint, &t, tol, &status), 1);
        EXPECT_EQ(t, 1.0);
        for (double a : {0.3, 1.1, 2.0, 2.9}) {
            const double P[3] = {r * std::cos(a), r * std::sin(a), 0.0};
            ASSERT_EQ(kv_bs_pt_on(bs, P, &t, tol, &status), 1) << r << " " << a;
            const std::vector<double> Q = kvtest::eval(bs, t);
            EXPECT_LE(kv_v_dist(P, Q.data(), 3), tol);
            // Radially off by 2 tol (in the plane) and off the plane: not on.
            const double off[3] = {(r + 2 * tol) * std::cos(a), (r + 2 * tol) * std::sin(a), 0.0};
            EXPECT_EQ(kv_bs_pt_on(bs, off, &t, tol, &status), 0) << r << " " << a;
            for (double z : {2 * tol, -2 * tol}) {
                const double up[3] = {P[0], P[1], z};
                EXPECT_EQ(kv_bs_pt_on(bs, up, &t, tol, &status), 0);
            }
        }
        kvtest::del(bs);
    }
}

TEST(PointOnSpline, ConicTestDecidesByDistanceNotByTheImplicitValue)
{
    // On a circle of radius 1000 a point 1e-3 away is not on it at 1e-6.
    KV_SPLINE* bs = quarter_circle(1000.0);
    bs->node = bs->node0;
    KV_SPLINE* bez = kv_bs_span_to_bez(bs, nullptr);
    ASSERT_TRUE(bez);
    const double a = 0.6, R = 1000.0 + 1e-3;
    const double P[3] = {R * std::cos(a), R * std::sin(a), 0.0};
    double t = 0.0;
    int status = 0;
    EXPECT_EQ(kv_bez_pt_on_conic(bez, nullptr, P, &t, 1e-6, &status), 0);
    const double on[3] = {1000.0 * std::cos(a), 1000.0 * std::sin(a), 0.0};
    EXPECT_EQ(kv_bez_pt_on_conic(bez, nullptr, on, &t, 1e-6, &status), 1);
    kv_bez_free(&bez);
    kvtest::del(bs);
    // Bad input: a null or non-quadratic segment.
    EXPECT_EQ(kv_bez_pt_on_conic(nullptr, nullptr, P, &t, 1e-6, &status), 0);
    EXPECT_EQ(status, 1);
}

TEST(PointOnSpline, RationalLineGivesItsOwnParameter)
{
    // Weights 1 and 3: the point at parameter s sits at 3 s / (1 + 2 s).
    KV_SPLINE* bs = kvtest::make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 4, 0, 0, 3}, 1);
    ASSERT_TRUE(bs);
    for (double s : {0.1, 0.5, 0.8}) {
        const double x = 4.0 * 3 * s / (1 + 2 * s);
        const double P[3] = {x, 0, 0};
        double t = -1.0;
        int status = 0;
        ASSERT_EQ(kv_bs_pt_on(bs, P, &t, 1e-9, &status), 1);
        EXPECT_NEAR(t, s, 1e-12);
    }
    kvtest::del(bs);
    // A segment of zero length: only its point.
    KV_SPLINE* dot = kvtest::make_spline(3, 1, {0, 1}, {1, 1, 1, 1, 1, 1});
    dot->node = dot->node0;
    KV_SPLINE* bez = kv_bs_span_to_bez(dot, nullptr);
    const double same[3] = {1, 1, 1}, other[3] = {1, 1, 2};
    double t = -1.0;
    EXPECT_EQ(kv_bez_pt_on_line(bez, same, &t, 1e-9), 1);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(kv_bez_pt_on_line(bez, other, &t, 1e-9), 0);
    kv_bez_free(&bez);
    kvtest::del(dot);
}

TEST(PointOnSpline, CubicThroughBernsteinRoots)
{
    KV_SPLINE* bs = kvtest::make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2},
                                        {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0, 4, 0, 2}, 0);
    ASSERT_TRUE(bs);
    for (double s : {0.2, 0.77, 1.3, 1.95}) {
        const std::vector<double> P = kvtest::eval(bs, s);
        double t = -1.0;
        int status = 0;
        ASSERT_EQ(kv_bs_pt_on(bs, P.data(), &t, 1e-8, &status), 1) << s;
        EXPECT_NEAR(t, s, 1e-7);
        std::vector<double> off = P;
        off[2] += 1e-3;
        EXPECT_EQ(kv_bs_pt_on(bs, off.data(), &t, 1e-8, &status), 0);
    }
    const KV_NODE* node = bs->node;
    double t;
    int status;
    const double far[3] = {50, 50, 50};
    EXPECT_EQ(kv_bs_pt_on(bs, far, &t, 1e-3, &status), 0);
    EXPECT_EQ(bs->node, node);
    kvtest::del(bs);
}

}  // namespace

}  // namespace pt_on_crv_test
