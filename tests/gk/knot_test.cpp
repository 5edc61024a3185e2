// Knot vectors: span search with side and hint, domains, counts,
// tolerance, redundant knot removal, binomials and the quotient rule.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gk/binom.h"
#include "gk/knot.h"
#include "gk/nurb_ev.h"
#include "gk_test_util.h"

namespace gk_knot_test {

namespace {

// The span by its definition: for side +1 the non-empty span with
// lo <= t < hi (the last one at the domain end), for side -1 lo < t <= hi
// (the first one at the domain start); outside the domain the end spans.
// The vectors used have non-empty end spans.
int span_by_definition(int order, int cv_count, const double* k, double t, int side)
{
    const int last = cv_count - order;
    const double a = k[order - 2], b = k[cv_count - 1];
    if (t <= a) return 0;
    if (t >= b) return last;
    for (int i = 0; i <= last; ++i) {
        const double lo = k[order - 2 + i], hi = k[order - 1 + i];
        if (!(lo < hi)) continue;
        if (side > 0 && lo <= t && t < hi) return i;
        if (side < 0 && lo < t && t <= hi) return i;
    }
    return -1;
}

TEST(GkKnots, SpanSearchEdgeCases)
{
    const double k[] = {0, 0, 0, 1, 1, 2, 3, 3, 3};  // order 4, 7 CVs
    const struct {
        double t;
        int side, span;
    } cases[] = {{1.0, 1, 2}, {1.0, -1, 0}, {3.0, 1, 3}, {3.0, -1, 3}, {0.0, -1, 0},
                 {0.0, 1, 0}, {2.0, -1, 2}, {2.0, 1, 3}, {-5.0, 1, 0}, {9.0, -1, 3}};
    for (const auto& c : cases) {
        int span = -7;
        EXPECT_EQ(GK_GetKnotSpan(4, 7, k, c.t, c.side, 0, &span), 0);
        EXPECT_EQ(span, c.span) << c.t << " " << c.side;
    }
}

TEST(GkKnots, SpanSearchAgreesWithDefinitionForEveryHint)
{
    const std::vector<std::vector<double>> vectors = {
        {0, 0, 0, 1, 1, 2, 3, 3, 3},
        {0, 0.5, 0.5, 0.75, 1, 1.5, 2, 2, 4, 4.5, 5},
        {-1, 0, 0, 0, 0.5, 2, 2, 2.5, 3, 3, 3, 7},
        {0, 1},
    };
    const int orders[] = {4, 4, 5, 2};
    for (size_t v = 0; v < vectors.size(); ++v) {
        const auto& k = vectors[v];
        const int order = orders[v];
        const int cv_count = static_cast<int>(k.size()) - order + 2;
        std::vector<double> ts = {-10, 10};
        for (double x : k) {
            ts.push_back(x);
            ts.push_back(x + 0.25);
            ts.push_back(std::nextafter(x, -1e9));
        }
        for (double t : ts)
            for (int side : {1, -1}) {
                const int want = span_by_definition(order, cv_count, k.data(), t, side);
                for (int hint = -1; hint <= cv_count; ++hint) {
                    int span = -7;
                    GK_GetKnotSpan(order, cv_count, k.data(), t, side, hint, &span);
                    EXPECT_EQ(span, want)
                        << "vector " << v << " t=" << t << " side=" << side << " hint=" << hint;
                }
            }
    }
}

TEST(GkKnots, SearchKnotsEnds)
{
    const double a[] = {0, 1, 1, 2, 5};
    EXPECT_EQ(GK_SearchKnots(a, 5, -1.0), -1);
    EXPECT_EQ(GK_SearchKnots(a, 5, 5.0), 4);
    EXPECT_EQ(GK_SearchKnots(a, 5, 6.0), 5);
    EXPECT_EQ(GK_SearchKnots(a, 5, 0.5), 0);
    EXPECT_EQ(GK_SearchKnots(a, 5, 1.0), 2);
    EXPECT_EQ(GK_SearchKnots(a, 5, 3.0), 3);
}

TEST(GkKnots, DomainGetAndSetHitTheEndsExactly)
{
    std::vector<double> k = {0, 0, 0, 0.3, 1, 1, 1};
    ASSERT_EQ(GK_SetKnotDomain(10, 20, 4, 5, k.data()), 0);
    const std::vector<double> want = {10, 10, 10, 13, 20, 20, 20};
    for (size_t i = 0; i < k.size(); ++i) EXPECT_DOUBLE_EQ(k[i], want[i]);
    EXPECT_EQ(k[2], 10.0);
    EXPECT_EQ(k[4], 20.0);
    // Awkward scale factors still give exact ends.
    std::vector<double> q = {0.1, 0.1, 0.7, 1.3, 1.3};
    ASSERT_EQ(GK_SetKnotDomain(-1.0 / 3.0, 2.0 / 7.0, 3, 4, q.data()), 0);
    EXPECT_EQ(q[1], -1.0 / 3.0);
    EXPECT_EQ(q[3], 2.0 / 7.0);
    double t0, t1;
    GK_GetKnotDomain(3, 4, q.data(), &t0, &t1);
    EXPECT_EQ(t0, q[1]);
    EXPECT_EQ(t1, q[3]);
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_SetKnotDomain(1, 1, 3, 4, q.data()), GK_ILLEGAL_INPUT);
    std::vector<double> flat = {2, 2, 2, 2};
    EXPECT_EQ(GK_SetKnotDomain(0, 1, 3, 3, flat.data()), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: t0 == t1 || order < 2 || cv_count < order || !knot"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: k0 == k1"));
}

TEST(GkKnots, SpanCountAndMultiplicity)
{
    const double k[] = {0, 0, 0, 1, 1, 2, 3, 3, 3};
    EXPECT_EQ(GK_GetNurbSpanCount(4, 7, k), 3);
    EXPECT_EQ(GK_GetNurbSpanCount(1, 7, k), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_GetKnotMultiplicity(9, k, 0), 3);
    EXPECT_EQ(GK_GetKnotMultiplicity(9, k, 4), 2);
    EXPECT_EQ(GK_GetKnotMultiplicity(9, k, 5), 1);
    EXPECT_EQ(GK_GetKnotMultiplicity(9, k, 9), 0);
    EXPECT_EQ(GK_GetKnotMultiplicity(9, k, -1), 0);
}

TEST(GkKnots, KnotTolerance)
{
    const struct {
        std::vector<double> k;
        int order, cv_count, rc;
        double tol;
    } cases[] = {
        {{0, 0, 1, 1}, 3, 3, 0, 2 * 2.220446049250313e-16},
        {{2, 2, 2}, 2, 3, -2, 0.0},
        {{0, 1, 0.5}, 2, 3, -1, 0.0},
        {{0, 10, 1000}, 2, 3, 0, (990 + 1000 + 10) * 2.220446049250313e-16},
    };
    for (const auto& c : cases) {
        double tol = -1.0;
        EXPECT_EQ(GK_GetKnotTolerance(c.order, c.cv_count, c.k.data(), &tol), c.rc);
        EXPECT_DOUBLE_EQ(tol, c.tol);
    }
}

TEST(GkKnots, RedundantJointKnotIsRemovedOnlyWhenSmooth)
{
    // A cubic with a triple knot at 1: CVs 2, 3, 4 around the joint.  With
    // h0 = 1 and h1 = 2, the joint CV dividing its neighbours 1 : 2 is smooth.
    const std::vector<double> knots = {0, 0, 0, 1, 1, 1, 3, 3, 3};
    const std::vector<double> smooth = {0, 0, 1, 2, 2, 2, 3, 2, 5, 2, 6, 0, 7, 1};
    gktest::Curve a(2, 0, 4, smooth, knots);
    std::vector<std::vector<double>> before;
    for (int i = 0; i <= 30; ++i) before.push_back(gktest::reference_point(a.n, 3.0 * i / 30));
    ASSERT_EQ(GK_RemoveRedundantKnots(&a.n), 0);
    EXPECT_EQ(a.n.cv_count, 6);
    EXPECT_EQ(GK_GetKnotMultiplicity(8, a.n.knot, 3), 2);
    for (int i = 0; i <= 30; ++i) {
        double p[2];
        GK_EvNurbPoint(&a.n, 0, 3.0 * i / 30, p);
        EXPECT_LT(gktest::dist(before[i], p), 1e-12) << i;
    }
    std::vector<double> kinked = smooth;
    kinked[7] += 0.5;  // move the CV after the joint off the line
    gktest::Curve b(2, 0, 4, kinked, knots);
    ASSERT_EQ(GK_RemoveRedundantKnots(&b.n), 0);
    EXPECT_EQ(b.n.cv_count, 7);
}

TEST(GkBinomial, ExactValuesAndPascalBeyondTheTable)
{
    const struct {
        int i, j;
        double v;
    } cases[] = {{3, 3, 20},
                 {2, 3, 10},
                 {1, 6, 7},
                 {-1, 4, 0},
                 {4, -1, 0},
                 {0, 9, 1},
                 {2, 2, 6},
                 {26, 26, 495918532948104.0},
                 {26, 27, 973469712824056.0}};
    for (const auto& c : cases)
        EXPECT_EQ(GK_BinomialCoefficient(c.i, c.j), c.v) << c.i << " " << c.j;
    // Up to n = 53 every value is exact.
    for (int n = 0; n <= 53; ++n) {
        unsigned long long c = 1;
        for (int k = 0; k <= n; ++k) {
            EXPECT_EQ(GK_BinomialCoefficient(k, n - k), static_cast<double>(c)) << n << " " << k;
            c = c * (n - k) / (k + 1);
        }
    }
    // Beyond, the Pascal sums of the neighbours.
    for (int n = 54; n <= 60; ++n)
        for (int k = 2; k <= n - 2; ++k)
            EXPECT_EQ(GK_BinomialCoefficient(k, n - k),
                      GK_BinomialCoefficient(k - 1, n - k) + GK_BinomialCoefficient(k, n - k - 1));
}

TEST(GkQuotientRule, CurveRuleOfEveryOrderAndZeroWeight)
{
    // C(t) = (t, t^2) / (1 + t^2) at t = 0.5 from its homogeneous Taylor
    // coefficients: A = (t, t^2, 1 + t^2) and its derivatives.
    const double t = 0.5;
    double v[5][3] = {{t, t * t, 1 + t * t}, {1, 2 * t, 2 * t}, {0, 2, 2}, {0, 0, 0}, {0, 0, 0}};
    ASSERT_EQ(GK_EvRationalDerivatives(2, 4, &v[0][0]), 0);
    // x(t) = t/(1+t^2): derivatives by hand via finite differences of a
    // closed form.
    auto x = [](double s) { return s / (1 + s * s); };
    auto y = [](double s) { return s * s / (1 + s * s); };
    const double h = 1e-3;
    EXPECT_NEAR(v[0][0], x(t), 1e-15);
    EXPECT_NEAR(v[1][0], (x(t + h) - x(t - h)) / (2 * h), 1e-6);
    EXPECT_NEAR(v[2][1], (y(t + h) - 2 * y(t) + y(t - h)) / (h * h), 1e-5);
    EXPECT_NEAR(v[3][0],
                (x(t + 2 * h) - 2 * x(t + h) + 2 * x(t - h) - x(t - 2 * h)) / (2 * h * h * h),
                1e-4);
    double z[2][2] = {{1, 0}, {1, 1}};
    EXPECT_EQ(GK_EvRationalDerivatives(1, 1, &z[0][0]), -1);
}

}  // namespace

}  // namespace gk_knot_test
