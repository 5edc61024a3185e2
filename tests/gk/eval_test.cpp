// Curve, Bezier, basis, polynomial and surface evaluation against the
// definition of B-splines written independently in the test, and against
// finite differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gk/bez_ev.h"
#include "gk/nurb_ev.h"
#include "gk_test_util.h"

namespace eval_test {

namespace {

using gktest::Curve;

struct CurveCase {
    // The knot vector holds order + cv_count - 2 values, without the extra knot a textbook vector
    // has at each end. The CV count is therefore derived and not stored: the polyline has 5 knots
    // and order 2, which makes 5 CVs.
    std::string name;
    int dim, is_rat, order;
    std::vector<double> knots;
};

// Some tests pick a case by its index, 0 for the clamped cubic and 3 for the rational cubic with a
// triple knot, so new cases belong at the end.
std::vector<CurveCase> curve_cases()
{
    // 31 zeros, one inner knot and 31 twos make 63 knots, which at order 32 gives 33 CVs and two
    // spans.
    std::vector<double> max_order_knots;
    for (int i = 0; i < 31; ++i) max_order_knots.push_back(0.0);
    max_order_knots.push_back(1.0);
    for (int i = 0; i < 31; ++i) max_order_knots.push_back(2.0);
    return {
        {"cubic_clamped_uniform", 3, 0, 4, gktest::clamped_knots(4, 8)},
        {"quintic_unclamped_double_knot",
         2,
         0,
         6,
         {-2, -1.5, -1, -0.2, 0, 1, 1, 2.5, 3, 3.7, 4, 5, 6}},
        {"rational_quadratic_bezier_joints", 2, 1, 3, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"rational_cubic_triple_knot", 3, 1, 4, {0, 0, 0, 0.7, 0.7, 0.7, 1.5, 2.2, 3, 3, 3}},
        {"polyline", 3, 0, 2, {0, 1, 2.5, 3, 4}},
        {"scalar_function", 1, 0, 4, gktest::clamped_knots(4, 6)},
        {"rational_order_7", 3, 1, 7, {0, 0, 0, 0, 0, 0, 0.4, 1.1, 1.1, 2, 3, 3, 3, 3, 3}},
        {"rational_linear_weights", 2, 1, 2, {0, 1, 2}},
        {"max_order", 2, 0, 32, max_order_knots},
        // Beyond the small-order path: CVs of five doubles, and order 9.
        {"rational_dim4", 4, 1, 4, gktest::clamped_knots(4, 7)},
        {"rational_order_9", 3, 1, 9, gktest::clamped_knots(9, 12)},
    };
}

// Random CVs for a case; rational CVs homogeneous with weights in [0.5, 2].
std::vector<double> random_cvs(const CurveCase& c, unsigned seed)
{
    // A fixed seed makes a failing case come back with the same CVs on the next run.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-3.0, 3.0), weight(0.5, 2.0);
    const int cv_count = static_cast<int>(c.knots.size()) - c.order + 2;
    std::vector<double> cv;
    for (int i = 0; i < cv_count; ++i) {
        // The weight multiplies the coordinates and is stored last. Since the basis functions are
        // non-negative and sum to one, weights of at least 0.5 keep the denominator away from zero
        // over the whole domain.
        const double w = c.is_rat ? weight(rng) : 1.0;
        for (int d = 0; d < c.dim; ++d) cv.push_back(w * coord(rng));
        if (c.is_rat) cv.push_back(w);
    }
    return cv;
}

// Parameters: every knot in the domain, span midpoints and random values.
std::vector<double> sample_params(const Curve& c, unsigned seed)
{
    std::vector<double> t;
    const double a = c.t0(), b = c.t1();
    // The number of knots in the library's convention, not the order + cv_count of a textbook
    // vector.
    const int n = c.n.order + c.n.cv_count - 2;
    // Both ends of the domain are included, and a repeated knot is added once for each copy.
    for (int i = 0; i < n; ++i)
        if (c.n.knot[i] >= a && c.n.knot[i] <= b) t.push_back(c.n.knot[i]);
    // The domain's spans begin at knot[order - 2] and end at knot[cv_count - 1]. Spans of zero
    // length between repeated knots have no midpoint of their own and are skipped.
    for (int i = c.n.order - 2; i < c.n.cv_count - 1; ++i)
        if (c.n.knot[i] < c.n.knot[i + 1]) t.push_back(0.5 * (c.n.knot[i] + c.n.knot[i + 1]));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(a, b);
    for (int i = 0; i < 20; ++i) t.push_back(u(rng));
    return t;
}

// Gives the largest absolute component of the k-th derivative, but at least 1. A tolerance
// multiplied by it is relative for large derivatives and absolute for small ones.
double scale_of(const std::vector<std::vector<double>>& ref, int k)
{
    double s = 1.0;
    for (double v : ref[k]) s = std::max(s, std::fabs(v));
    return s;
}

TEST(GkCurveEval, AgreesWithDefinitionFromBothSides)
{
    for (const CurveCase& cc : curve_cases()) {
        Curve c(cc.dim, cc.is_rat, cc.order, random_cvs(cc, 11), cc.knots);
        // Four derivatives go past the degree of the low-order cases, so the values beyond the
        // degree are compared as well.
        const int der = 4;
        for (double t : sample_params(c, 5)) {
            for (int side : {1, -1}) {
                // There is no span to the right of t1 and none to the left of t0, so at the ends
                // the reference takes the inner side whatever side was asked for. At t1 with side
                // 1, for example, right is false.
                const bool right = (side > 0 && t < c.t1()) || t == c.t0();
                const auto ref = gktest::reference_derivatives(c.n, t, der, right);
                std::vector<std::vector<double>> out(der + 1, std::vector<double>(cc.dim, 0.0));
                double* aOut[der + 1];
                for (int k = 0; k <= der; ++k) aOut[k] = out[k].data();
                // The return value is a span index counted from knot[order - 2], or negative on
                // failure. The two knots read below must bound t.
                const int span = GK_EvNurb(&c.n, 0, t, der, side, aOut);
                ASSERT_GE(span, 0) << cc.name << " t=" << t;
                // The span used contains t on the side asked for.
                const double lo = c.n.knot[cc.order - 2 + span], hi = c.n.knot[cc.order - 1 + span];
                // At a repeated knot the evaluator has to pass over the empty spans, as an empty
                // one would have lo equal to hi.
                EXPECT_LT(lo, hi) << cc.name;
                EXPECT_TRUE(lo <= t && t <= hi) << cc.name << " t=" << t;
                for (int k = 0; k <= der; ++k) {
                    // The order 32 case gets a tolerance a hundred times wider than the others.
                    const double tol = (cc.order > 10 ? 1e-8 : 1e-10) * scale_of(ref, k);
                    for (int d = 0; d < cc.dim; ++d)
                        EXPECT_NEAR(out[k][d], ref[k][d], tol)
                            << cc.name << " t=" << t << " side=" << side << " der=" << k;
                }
            }
        }
    }
}

TEST(GkCurveEval, DerivativesMatchFiniteDifferences)
{
    for (const CurveCase& cc : curve_cases()) {
        if (cc.order > 10) continue;  // finite differences of degree 31 are noise
        Curve c(cc.dim, cc.is_rat, cc.order, random_cvs(cc, 23), cc.knots);
        // Used for central differences. The fractions 0.3 to 0.8 keep t - h and t + h inside the
        // same span as t, which matters because derivatives may jump at a knot.
        const double h = 1e-6;
        for (int i = cc.order - 2; i < c.n.cv_count - 1; ++i) {
            const double a = c.n.knot[i], b = c.n.knot[i + 1];
            if (!(a < b)) continue;
            for (double f : {0.3, 0.55, 0.8}) {
                const double t = a + f * (b - a);
                // Each row has room for four coordinates, the largest dim among the curve cases. A
                // case with a larger dim would write past it.
                double D0[3][4], Dp[3][4], Dm[3][4];
                double* o0[3] = {D0[0], D0[1], D0[2]};
                double* op[3] = {Dp[0], Dp[1], Dp[2]};
                double* om[3] = {Dm[0], Dm[1], Dm[2]};
                GK_EvNurb(&c.n, 0, t, 2, 1, o0);
                GK_EvNurb(&c.n, 0, t + h, 2, 1, op);
                GK_EvNurb(&c.n, 0, t - h, 2, 1, om);
                // Derivative k + 1 is checked against the difference of derivative k, so the first
                // comes from points and the second from first derivatives.
                for (int k = 0; k < 2; ++k)
                    for (int d = 0; d < cc.dim; ++d) {
                        const double fd = (Dp[k][d] - Dm[k][d]) / (2 * h);
                        EXPECT_NEAR(D0[k + 1][d], fd, 1e-5 * (1.0 + std::fabs(fd)))
                            << cc.name << " t=" << t << " order " << k + 1;
                    }
            }
        }
    }
}

TEST(GkCurveEval, HintNeverChangesTheResult)
{
    // The triple knot in this case gives empty spans, which a hint can point at.
    const CurveCase cc = curve_cases()[3];
    Curve c(cc.dim, cc.is_rat, cc.order, random_cvs(cc, 3), cc.knots);
    for (double t : sample_params(c, 9)) {
        for (int side : {1, -1}) {
            double ref[3];
            const int span = GK_EvNurb1Der(&c.n, 0, t, side, ref, nullptr);
            // The hints run from below the first span to beyond the last, so useless values are
            // tried as well as good ones.
            for (int hint = -2; hint <= c.n.cv_count + 1; ++hint) {
                double p[3];
                EXPECT_EQ(GK_EvNurb1Der(&c.n, hint, t, side, p, nullptr), span) << t << " " << hint;
                // Exact equality is intended: the hint may only speed up the span search, and the
                // same span has to lead to the same arithmetic.
                for (int d = 0; d < 3; ++d) EXPECT_EQ(p[d], ref[d]);
            }
        }
    }
}

TEST(GkCurveEval, KinkGivesOneSidedDerivatives)
{
    // A polyline-shaped quadratic with a double knot at 1: a corner at CV 2.
    Curve c(2, 0, 3, {0, 0, 1, 0, 2, 0, 2, 1, 2, 2}, {0, 0, 1, 1, 2, 2});
    double p[2], dl[2], dr[2], pp[2];
    GK_EvNurb1Der(&c.n, 0, 1.0, -1, p, dl);
    GK_EvNurb1Der(&c.n, 0, 1.0, 1, p, dr);
    // At the end of a quadratic span of length 1 the derivative is twice the last CV difference: 2
    // * ((2,0) - (1,0)) = (2,0). From the right it is 2 * ((2,1) - (2,0)) = (0,2). Both sides
    // share the point (2,0).
    EXPECT_DOUBLE_EQ(dl[0], 2.0);
    EXPECT_DOUBLE_EQ(dl[1], 0.0);
    EXPECT_DOUBLE_EQ(dr[0], 0.0);
    EXPECT_DOUBLE_EQ(dr[1], 2.0);
    GK_EvNurbPoint(&c.n, 0, 1.0, pp);
    EXPECT_DOUBLE_EQ(pp[0], 2.0);
    EXPECT_DOUBLE_EQ(pp[1], 0.0);
}

TEST(GkCurveEval, StartAndEndPoints)
{
    const CurveCase cc = curve_cases()[0];
    Curve c(cc.dim, cc.is_rat, cc.order, random_cvs(cc, 2), cc.knots);
    double s[3], e[3];
    EXPECT_EQ(GK_EvNurbStartPoint(&c.n, s), 0);
    EXPECT_EQ(GK_EvNurbEndPoint(&c.n, e), 0);
    for (int d = 0; d < 3; ++d) {
        // Clamped knots make the curve begin at its first CV and end at its last. The case is not
        // rational, so the CV is itself the point, with a stride of 3.
        EXPECT_NEAR(s[d], c.n.cv[d], 1e-15);
        EXPECT_NEAR(e[d], c.n.cv[(c.n.cv_count - 1) * 3 + d], 1e-14);
    }
    // A null curve is reported through the return code.
    EXPECT_EQ(GK_EvNurbStartPoint(nullptr, s), GK_ILLEGAL_INPUT);
}

TEST(GkCurveEval, OrderAboveTheMaximumIsRefused)
{
    // Order GK_MAX_ORDER + 1 with an inner knot: the basis path would need
    // scratch beyond its fixed size.
    const int order = GK_MAX_ORDER + 1;
    std::vector<double> knots;
    for (int i = 0; i < order - 1; ++i) knots.push_back(0.0);
    knots.push_back(0.5);
    for (int i = 0; i < order - 1; ++i) knots.push_back(1.0);
    // There are 2 * order - 1 knots, so order + 1 CVs and two spans.
    const int cv_count = static_cast<int>(knots.size()) - order + 2;
    Curve c(1, 0, order, std::vector<double>(cv_count, 1.0), knots);
    double p[1];
    EXPECT_EQ(GK_EvNurbPoint(&c.n, 0, 0.25, p), GK_ILLEGAL_INPUT);
    // Four doubles suffice only because the call must refuse the order before writing anything. An
    // accepted order needs order * order entries.
    double table[4];
    EXPECT_EQ(GK_EvBasisFunctions(order, c.n.knot, 0.25, table), GK_ILLEGAL_INPUT);
}

// ----------------------------------------------------------------- Bezier
double bernstein(int n, int i, double s)
{
    double c = 1.0;
    // Builds the binomial coefficient as a running product. For n = 4 and i = 2 it goes 1, 4, 6.
    for (int k = 1; k <= i; ++k) c = c * (n - k + 1) / k;
    // std::pow(0, 0) is 1, so the end values come out right without a special case: at s = 0 only
    // i = 0 contributes.
    return c * std::pow(s, i) * std::pow(1.0 - s, n - i);
}

TEST(GkBezierEval, MatchesBernsteinSumsOnAnInterval)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> coord(-2.0, 2.0), weight(0.4, 2.5);
    // Covers each order from 2 to 9, plain and rational, with weights kept positive so that the
    // quotient is defined throughout.
    for (int order = 2; order <= 9; ++order)
        for (int is_rat = 0; is_rat <= 1; ++is_rat) {
            const int dim = 3, cvdim = dim + is_rat;
            std::vector<double> cv;
            for (int i = 0; i < order; ++i) {
                const double w = is_rat ? weight(rng) : 1.0;
                for (int d = 0; d < dim; ++d) cv.push_back(w * coord(rng));
                if (is_rat) cv.push_back(w);
            }
            const double t0 = -1.5, t1 = 2.5;
            // The same span as a clamped curve gives the derivatives by definition.
            std::vector<double> knots(order - 1, t0);
            // With order - 1 copies of each end there are 2 * order - 2 knots, hence exactly order
            // CVs and one span from t0 to t1.
            knots.insert(knots.end(), order - 1, t1);
            Curve c(dim, is_rat, order, cv, knots);
            // Both ends are included, and three values straddle the middle of the interval, where
            // s is 0.5.
            for (double t : {t0, -1.0, 0.49999, 0.5, 0.50001, 1.7, t1}) {
                const int der = order + 1;  // beyond the degree
                std::vector<std::vector<double>> out(der + 1, std::vector<double>(dim));
                std::vector<double*> aOut;
                for (auto& o : out) aOut.push_back(o.data());
                ASSERT_EQ(GK_EvBezier(dim, is_rat, order, cv.data(), t0, t1, t, der, aOut.data()),
                          0);
                // At t1 the only span lies to the left, so the reference is taken from there.
                const auto ref = gktest::reference_derivatives(c.n, t, der, t < t1);
                // The point by Bernstein sums, independently of both evaluators.
                const double s = (t - t0) / (t1 - t0);
                // Room for three coordinates and the weight. A plain curve leaves the last entry
                // at zero and never divides by it.
                double h[4] = {0, 0, 0, 0};
                for (int i = 0; i < order; ++i)
                    for (int d = 0; d < cvdim; ++d)
                        h[d] += bernstein(order - 1, i, s) * cv[i * cvdim + d];
                for (int d = 0; d < dim; ++d) {
                    const double p = is_rat ? h[d] / h[dim] : h[d];
                    EXPECT_NEAR(out[0][d], p, 1e-12 * (1 + std::fabs(p)));
                }
                for (int k = 0; k <= der; ++k) {
                    const double tol = 1e-9 * scale_of(ref, k);
                    for (int d = 0; d < dim; ++d) {
                        // A polynomial of degree order - 1 has no derivatives from order on, so
                        // these must be exactly zero. The derivatives of a rational curve do not
                        // end there and are only compared with the reference.
                        if (!is_rat && k >= order) {
                            EXPECT_EQ(out[k][d], 0.0);
                        }
                        EXPECT_NEAR(out[k][d], ref[k][d], tol)
                            << order << " " << is_rat << " t=" << t << " k=" << k;
                    }
                }
            }
        }
}

TEST(GkBezierEval, RemovableZeroWeightGivesTheLimitPoint)
{
    // Homogeneous {(0,0,0), (1,1,1), (2,0,1)}: numerator and weight share s.
    double cv[] = {0, 0, 0, 1, 1, 1, 2, 0, 1};
    GK_BEZIER b = {2, 1, 3, cv};
    double p[2], d1[2], d2[2];
    ASSERT_EQ(GK_EvBezierPoint(&b, 0.0, p), 0);
    // Near s = 0 the homogeneous point is 2s(1-s)(1,1,1) + s^2(2,0,1). Dividing out s leaves
    // (2,2,2) at s = 0, which is the point (1,1).
    EXPECT_DOUBLE_EQ(p[0], 1.0);
    EXPECT_DOUBLE_EQ(p[1], 1.0);
    // Derivatives at the resolved point match those just beside it.
    ASSERT_EQ(GK_EvBezier2Der(&b, 0.0, p, d1, d2), 0);
    // At 1e-7 the weight is small but not zero, so this evaluation needs no limit. The derivatives
    // there differ from those at 0 by far less than the tolerance.
    double q[2], e1[2], e2[2];
    GK_EvBezier2Der(&b, 1e-7, q, e1, e2);
    EXPECT_NEAR(d1[0], e1[0], 1e-5);
    EXPECT_NEAR(d1[1], e1[1], 1e-5);
    // A zero weight with a non-zero point is a point at infinity.
    double bad[] = {1, 0, 0, 1, 1, 1, 2, 0, 1};
    GK_BEZIER c = {2, 1, 3, bad};
    // The first CV is (1,0) with weight 0, so no common factor can be divided out, and the result
    // is -1.
    EXPECT_EQ(GK_EvBezierPoint(&c, 0.0, p), -1);
    // A line cannot be reduced.
    double line[] = {0, 0, 0, 1, 1, 1};
    GK_BEZIER l = {2, 1, 2, line};
    // The first CV is all zero as above, but the order is only 2. This gives -2, a different code
    // from the point at infinity.
    EXPECT_EQ(GK_EvBezierPoint(&l, 0.0, p), -2);
}

TEST(GkBezierEval, UnitTangentAndItsZeroCase)
{
    double cv[] = {0, 0, 3, 4, 6, 0};
    GK_BEZIER b = {2, 0, 3, cv};
    double p[2], u[2];
    ASSERT_EQ(GK_EvBezierUnitTangent(&b, 0.0, p, u), 0);
    // The tangent at the start points along the first CV difference, (3,4), whose length is 5,
    // giving (0.6, 0.8).
    EXPECT_DOUBLE_EQ(u[0], 0.6);
    EXPECT_DOUBLE_EQ(u[1], 0.8);
    // All CVs coincide, so no derivative gives a direction. The capture has to exist before the
    // call to receive its report.
    double flat[] = {1, 1, 1, 1, 1, 1};
    GK_BEZIER f = {2, 0, 3, flat};
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_EvBezierUnitTangent(&f, 0.5, p, u), -3);
    EXPECT_TRUE(capture.saw("GK_EvBezierUnitTangent has zero length UnitTangent"));
}

TEST(GkBezierEval, CubicShortcut)
{
    const double P0[2] = {0, 0}, P1[2] = {1, 3}, P2[2] = {3, -1}, P3[2] = {4, 2};
    double p[2], d[2];
    GK_EvCubicBezier(2, P0, P1, P2, P3, 0.5, p, d);
    // At 0.5 the Bernstein weights are 1/8, 3/8, 3/8 and 1/8, and the point is (2, 1). All the
    // terms are exact in binary, so strict equality is fair here.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(p[i], (P0[i] + 3 * P1[i] + 3 * P2[i] + P3[i]) / 8);
    // The same four points packed into one array, as the general evaluator takes them. It serves
    // as the reference for the shortcut's point and derivative.
    const double cv[] = {0, 0, 1, 3, 3, -1, 4, 2};
    for (double t : {0.0, 0.1, 0.5, 0.77, 1.0}) {
        double q[2], e[2];
        double* out[2] = {q, e};
        GK_EvCubicBezier(2, P0, P1, P2, P3, t, p, d);
        GK_EvBezier(2, 0, 4, cv, 0.0, 1.0, t, 1, out);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(p[i], q[i], 1e-14);
            EXPECT_NEAR(d[i], e[i], 1e-13);
        }
    }
}

// ----------------------------------------------------------------- basis
TEST(GkBasis, TableRowsAndDerivativesMatchDefinition)
{
    const std::vector<double> knots = {0, 0.5, 0.5, 1.5, 2, 3.5, 4, 4.5, 6};  // a span of order 5
    const int order = 5;  // 2*order - 2 = 8 knots: use the first 8
    const std::vector<double> k(knots.begin(), knots.begin() + 8);
    // The span of this window is k[3] to k[4], from 1.5 to 2, and the parameters include both of
    // its ends.
    for (double t : {1.5, 1.6, 1.99, 2.0}) {
        double table[order * order];
        ASSERT_EQ(GK_EvBasisFunctions(order, k.data(), t, table), 0);
        // Row r holds order r+1 values, right-aligned, summing to one.
        for (int r = 0; r < order; ++r) {
            // Row 1, for instance, has three zeros followed by the two values of order 2.
            double sum = 0.0;
            for (int c = 0; c < order; ++c) {
                if (c < order - 1 - r) {
                    EXPECT_EQ(table[r * order + c], 0.0);
                }
                sum += table[r * order + c];
            }
            EXPECT_NEAR(sum, 1.0, 1e-14);
        }
        // The span of CVs 0..4 over the library's knot window: compare with
        // the definition on a textbook vector padded at both ends.
        std::vector<double> u = {-10};
        // One knot is added at each end, making the 10 that five functions of order 5 need. The
        // added values do not influence the functions inside the span, so -10 and 20 are arbitrary
        // as long as the order of the knots holds.
        u.insert(u.end(), k.begin(), k.end());
        u.push_back(20);
        // At t = 2 the span to the right would be the next one, so the reference must use the left
        // side there.
        const bool right = t < k[order - 1];
        for (int der = 0; der <= order - 1; ++der) {
            double dt[order * order];
            // The derivatives are formed in the table itself, so it is filled anew for each der.
            // Afterwards row der holds the der-th derivatives of the five functions. For der 0
            // that means the order 5 values are in row 0, where the fresh table has order 1.
            GK_EvBasisFunctions(order, k.data(), t, dt);
            GK_EvBasisDerivatives(order, k.data(), der, dt);
            const auto ref = gktest::basis_all(u, order - 1, der, t, right);
            double sum = 0.0;
            for (int c = 0; c < order; ++c) {
                EXPECT_NEAR(dt[der * order + c], ref[c], 1e-10 * (1 + std::fabs(ref[c])))
                    << "t=" << t << " der=" << der << " c=" << c;
                sum += dt[der * order + c];
            }
            // The functions sum to one all over the span, so their derivatives sum to zero.
            EXPECT_NEAR(sum, der == 0 ? 1.0 : 0.0, 1e-9);
        }
    }
}

TEST(GkBasis, EmptySpanGivesZeroTable)
{
    // For order 3 the span runs from k[1] to k[2], here from 1 to 1. An empty span counts as
    // success and yields zeros, with no division by its length.
    const double k[] = {0, 1, 1, 2};
    double table[9];
    ASSERT_EQ(GK_EvBasisFunctions(3, k, 1.0, table), 0);
    for (double v : table) EXPECT_EQ(v, 0.0);
}

TEST(GkBasis, SingleBasisFunction)
{
    const std::vector<double> knots = {0, 1, 1, 2, 3.5, 4, 6, 7, 7.5};
    // In this test the same array serves as the textbook vector for the reference, with no
    // padding.
    std::vector<double> u = knots;
    for (int degree = 0; degree <= 5; ++degree)
        for (int index = degree; index + 1 < static_cast<int>(knots.size()); ++index) {
            // The step of 0.125 is exact in binary, so every knot is hit precisely, and the range
            // reaches beyond both ends of the vector.
            for (double t = -0.5; t <= 8.0; t += 0.125) {
                const auto ref = gktest::basis_all(u, degree, 0, t, true);
                // The library names a function by the start of its last span, the reference by its
                // first knot. Degree 2 and index 3 mean function 1, supported from knots[1] = 1 to
                // knots[4] = 3.5.
                EXPECT_NEAR(GK_EvBSplineBasis(degree, index, knots.data(), t), ref[index - degree],
                            1e-13)
                    << degree << " " << index << " " << t;
            }
            // Support closed below, open above.
            EXPECT_EQ(GK_EvBSplineBasis(degree, index, knots.data(), knots[index + 1]), 0.0);
        }
}

// ----------------------------------------------------------- polynomials
TEST(GkPolynomial, PowerFormOfABezierEvaluatesTheSame)
{
    for (int is_rat = 0; is_rat <= 1; ++is_rat) {
        const int dim = 2, cvdim = dim + is_rat, order = 5;
        std::vector<double> cv = {0, 0, 1, 1, 3, 2, 1, 1, 2, -1, 1, 1, 4, 0, 2};  // 5 CVs of 3
        // The plain case keeps the first two numbers of each CV and drops the weight, so both
        // passes share one list of points.
        if (!is_rat) {
            std::vector<double> c2;
            for (int i = 0; i < order; ++i)
                c2.insert(c2.end(), cv.begin() + 3 * i, cv.begin() + 3 * i + 2);
            cv = c2;
        }
        // The conversion overwrites its input, so it works on a copy while cv stays in Bezier form
        // for the comparison.
        std::vector<double> poly = cv;
        GK_BezierToPolynomial(cvdim, order, poly.data());
        for (double t : {0.0, 0.25, 0.6, 1.0}) {
            double p[2], d[2], q[2], e[2];
            double* out[2] = {q, e};
            GK_EvBezier(dim, is_rat, order, cv.data(), 0.0, 1.0, t, 1, out);
            ASSERT_EQ(GK_EvPolynomial1Der(dim, is_rat, order, poly.data(), t, p, d), 0);
            for (int i = 0; i < dim; ++i) {
                EXPECT_NEAR(p[i], q[i], 1e-13);
                EXPECT_NEAR(d[i], e[i], 1e-12);
            }
            ASSERT_EQ(GK_EvPolynomialPoint(dim, is_rat, order, poly.data(), t, p), 0);
            for (int i = 0; i < dim; ++i) EXPECT_NEAR(p[i], q[i], 1e-13);
        }
    }
    // Scalar: 1 + 2t + 3t^2 at t = 2.
    const double c[] = {1, 2, 3};
    double v, d;
    EXPECT_EQ(GK_EvPolynomial1Der(1, 0, 3, c, 2.0, &v, &d), 0);
    // 1 + 4 + 12 = 17 for the value and 2 + 6 * 2 = 14 for the derivative.
    EXPECT_EQ(v, 17.0);
    EXPECT_EQ(d, 14.0);
}

TEST(GkPolynomial, ZeroWeightCases)
{
    // Leading coefficient (0, 0) shares the factor t: (t*(2,1)) / (t*1).
    const double c[] = {0, 0, 2, 1, 0, 0};
    // Coefficients are pairs of value and weight, lowest power first. At t = 0 both parts are
    // zero, and the next pair gives 2 / 1.
    double p[1];
    EXPECT_EQ(GK_EvPolynomialPoint(1, 1, 3, c, 0.0, p), 0);
    EXPECT_EQ(p[0], 2.0);
    const double none[] = {0, 0, 0, 0};
    // With every coefficient zero there is nothing to reduce to, hence -2. The output is still
    // written: it becomes 1.0 and does not keep the 2.0 of the previous call.
    EXPECT_EQ(GK_EvPolynomialPoint(1, 1, 2, none, 0.5, p), -2);
    EXPECT_EQ(p[0], 1.0);
    const double infinite[] = {1, 0};
    // A single coefficient with value 1 and weight 0 is a point at infinity for any t.
    EXPECT_EQ(GK_EvPolynomialPoint(1, 1, 1, infinite, 0.5, p), -1);
    gktest::ReportCapture capture;
    const double vanishing[] = {1, 1, 0, -1};  // weight 1 - t vanishes at 1
    // No coefficient pair is all zero here; the weight 1 - t only vanishes at the parameter
    // itself. The value there is 1, so no limit exists, and the call also reports the failure.
    EXPECT_EQ(GK_EvPolynomialPoint(1, 1, 2, vanishing, 1.0, p), -1);
    EXPECT_TRUE(capture.saw("GK_EvPolynomialPoint() rational polynomial has zero weight."));
    double q, d;
    EXPECT_EQ(GK_EvPolynomial1Der(1, 1, 2, vanishing, 1.0, &q, &d), -1);
    EXPECT_TRUE(capture.saw("GK_EvPolynomial1Der() rational polynomial has zero weight"));
    EXPECT_EQ(q, 1.0);  // weight taken as 1, outputs still written
}

// ------------------------------------------------------------------ boxes
void expect_box_contains(int dim, const double* mn, const double* mx,
                         const std::function<void(double, double*)>& point)
{
    // Takes 2001 evenly spaced samples of the fraction from 0 to 1, both ends included. The
    // callback maps the fraction to the curve's own parameter.
    for (int i = 0; i <= 2000; ++i) {
        // Holds three coordinates, so dim must not exceed 3. Only containment is checked, so a box
        // that is too large would pass.
        double p[3];
        point(i / 2000.0, p);
        for (int d = 0; d < dim; ++d) {
            EXPECT_GE(p[d], mn[d] - 1e-12);
            EXPECT_LE(p[d], mx[d] + 1e-12);
        }
    }
}

TEST(GkBoxes, BezierAndNurbBoxesContainTheCurve)
{
    // Rational quadratic with a negative inner weight whose weight function
    // stays positive: the control polygon box is not valid, subdivision is.
    double neg[] = {0, 0, 1, -0.2, -0.2, -0.2, 1, 0, 1};
    double mn[2], mx[2];
    // The middle CV stands for the point (1,1), so the polygon has no negative y. Yet at t = 0.5
    // the weight is 0.25 - 0.1 + 0.25 = 0.4 and y is -0.1 / 0.4 = -0.25, which is outside the
    // polygon's box.
    ASSERT_EQ(GK_GetBezierBox(2, 1, 3, neg, mn, mx), 0);
    expect_box_contains(2, mn, mx, [&](double t, double* p) {
        double* o[1] = {p};
        GK_EvBezier(2, 1, 3, neg, 0, 1, t, 0, o);
    });
    // A weight function with a root: the curve goes through infinity.
    double through_infinity[] = {0, 0, 1, -1.5, -1.5, -1.5, 1, 0, 1};
    // At t = 0.5 this weight is 0.25 - 0.75 + 0.25 = -0.25 while both ends have weight 1, so it
    // crosses zero and no finite box exists.
    EXPECT_EQ(GK_GetBezierBox(2, 1, 3, through_infinity, mn, mx), -1);

    const CurveCase cc = curve_cases()[3];
    Curve c(cc.dim, cc.is_rat, cc.order, random_cvs(cc, 8), cc.knots);
    double bmn[3], bmx[3];
    ASSERT_EQ(GK_GetNurbBox(3, 1, c.n.order, c.n.cv_count, c.n.cv, c.n.knot, bmn, bmx), 0);
    // The fraction is mapped onto the domain from t0 to t1.
    expect_box_contains(3, bmn, bmx, [&](double f, double* p) {
        GK_EvNurbPoint(&c.n, 0, c.t0() + f * (c.t1() - c.t0()), p);
    });
}

// --------------------------------------------------------------- surfaces
struct SurfaceCase {
    std::string name;
    int dim, is_rat, ou, ov;
    // Both knot vectors follow the same convention as for curves, so each CV count is the number
    // of knots minus the order plus 2.
    std::vector<double> ku, kv;
};

// The finite-difference test takes case 2 by index and uses parameters chosen to lie inside its
// spans, so the order of this list matters.
std::vector<SurfaceCase> surface_cases()
{
    return {
        {"bicubic", 3, 0, 4, 4, gktest::clamped_knots(4, 6), {0, 0, 0, 0.5, 2, 2.5, 3, 3, 3}},
        {"rational_biquadratic_joints", 3, 1, 3, 3, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1.5, 2, 2}},
        {"rational_3x4", 3, 1, 3, 4, {0, 0, 1, 2, 3, 3}, {-1, -1, -1, 0.5, 1, 1, 1}},
        {"rational_5x2_plane", 2, 1, 5, 2, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0.3, 1}},
        // Bicubic with four and with two doubles per CV: the fixed-size sums
        // must be taken only for the CV size they were written for.
        {"rational_bicubic", 3, 1, 4, 4, gktest::clamped_knots(4, 5), {0, 0, 0, 1.5, 2, 2, 2}},
        {"bicubic_plane", 2, 0, 4, 4, {0, 0, 0, 1, 1, 1}, gktest::clamped_knots(4, 6)},
    };
}

struct SurfaceFixture {
    gktest::Surface* s;
    int nu, nv;
};

std::vector<double> random_surface_cvs(const SurfaceCase& c, int nu, int nv, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-3.0, 3.0), weight(0.5, 2.0);
    std::vector<double> cv;
    for (int i = 0; i < nu * nv; ++i) {
        // One weight per CV, stored after its coordinates, which are already multiplied by it.
        const double w = c.is_rat ? weight(rng) : 1.0;
        for (int d = 0; d < c.dim; ++d) cv.push_back(w * coord(rng));
        if (c.is_rat) cv.push_back(w);
    }
    return cv;
}

// The surface's partials by definition: tensor-product homogeneous sums,
// then the two-variable quotient rule written out.
std::vector<std::vector<double>> reference_surface(const GK_NURBSRF& s, double u, double v, int der,
                                                   bool ru, bool rv)
{
    const int cvdim = s.dim + s.is_rat;
    // The stored knots lack the outermost one at each end, so they are completed before the
    // textbook basis functions are formed.
    const auto U = gktest::full_knots(s.order[0], s.cv_count[0], s.knot[0]);
    const auto V = gktest::full_knots(s.order[1], s.cv_count[1], s.knot[1]);
    // Partials are ordered by total order, then by the number of v derivatives: S, Su, Sv, Suu,
    // Suv, Svv and so on. For Suv, idx(1, 1) is 2 * 3 / 2 + 1 = 4. With der = 4 there are 15 of
    // them.
    auto idx = [](int a, int b) { return (a + b) * (a + b + 1) / 2 + b; };
    const int values = (der + 1) * (der + 2) / 2;
    std::vector<std::vector<double>> A(values, std::vector<double>(cvdim, 0.0));
    for (int a = 0; a <= der; ++a)
        for (int b = 0; a + b <= der; ++b) {
            const auto Nu = gktest::basis_all(U, s.order[0] - 1, a, u, ru);
            const auto Nv = gktest::basis_all(V, s.order[1] - 1, b, v, rv);
            for (int i = 0; i < s.cv_count[0]; ++i)
                for (int j = 0; j < s.cv_count[1]; ++j) {
                    const double f = Nu[i] * Nv[j];
                    // CVs are stored row by row in u, with the v index running fastest.
                    const double* c = s.cv + (i * s.cv_count[1] + j) * cvdim;
                    for (int d = 0; d < cvdim; ++d) A[idx(a, b)][d] += f * c[d];
                }
        }
    std::vector<std::vector<double>> S(values, std::vector<double>(s.dim, 0.0));
    auto binom = [](int n, int k) {
        double c = 1.0;
        for (int i = 1; i <= k; ++i) c = c * (n - i + 1) / i;
        return c;
    };
    // Each partial needs the ones of lower total order, so they are computed in ascending order of
    // n.
    for (int n = 0; n <= der; ++n)
        for (int b = 0; b <= n; ++b) {
            const int a = n - b;
            for (int d = 0; d < s.dim; ++d) {
                double x = A[idx(a, b)][d];
                if (s.is_rat) {
                    for (int i = 0; i <= a; ++i)
                        for (int j = 0; j <= b; ++j) {
                            // This term is the weight times the very partial being solved for. It
                            // stays on the left side and becomes the division by the weight below.
                            if (i == 0 && j == 0) continue;
                            x -= binom(a, i) * binom(b, j) * A[idx(i, j)][s.dim] *
                                 S[idx(a - i, b - j)][d];
                        }
                    x /= A[0][s.dim];
                }
                S[idx(a, b)][d] = x;
            }
        }
    return S;
}

TEST(GkSurfaceEval, AllPartialsMatchDefinitionInEveryQuadrant)
{
    for (const SurfaceCase& sc : surface_cases()) {
        const int nu = static_cast<int>(sc.ku.size()) - sc.ou + 2;
        const int nv = static_cast<int>(sc.kv.size()) - sc.ov + 2;
        gktest::Surface s(sc.dim, sc.is_rat, sc.ou, sc.ov, nu, nv,
                          random_surface_cvs(sc, nu, nv, 17), sc.ku, sc.kv);
        // The domain runs from knot order - 2 to knot cv_count - 1. For the bicubic in v, with 9
        // knots and 7 CVs, these are kv[2] = 0 and kv[6] = 3.
        const double u0 = sc.ku[sc.ou - 2], u1 = sc.ku[nu - 1];
        const double v0 = sc.kv[sc.ov - 2], v1 = sc.kv[nv - 1];
        std::vector<double> us = {u0, u1, 0.37 * u0 + 0.63 * u1},
                            vs = {v0, v1, 0.81 * v0 + 0.19 * v1};
        // Only inner knots are added, since the ends are in the list already. At an inner knot the
        // quadrants can give different derivatives.
        for (double k : sc.ku)
            if (k > u0 && k < u1) us.push_back(k);
        for (double k : sc.kv)
            if (k > v0 && k < v1) vs.push_back(k);
        const int der = 4;  // total orders 3 and 4 exercise the general quotient rule
        const int values = (der + 1) * (der + 2) / 2;
        for (double u : us)
            for (double v : vs)
                for (int quadrant = 1; quadrant <= 4; ++quadrant) {
                    // Quadrants 1 and 4 approach u from the right, 1 and 2 approach v from the
                    // right. At the ends of the domain only the inner side exists, so u1 is taken
                    // from the left and u0 from the right in all four quadrants.
                    const bool ru = (quadrant == 1 || quadrant == 4) ? u < u1 : u == u0;
                    const bool rv = (quadrant == 1 || quadrant == 2) ? v < v1 : v == v0;
                    const auto ref = reference_surface(s.s, u, v, der, ru, rv);
                    std::vector<std::vector<double>> out(values, std::vector<double>(sc.dim));
                    std::vector<double*> aOut;
                    for (auto& o : out) aOut.push_back(o.data());
                    int hint[2] = {0, 0};
                    ASSERT_EQ(GK_EvNurbSrf(&s.s, hint, u, v, der, quadrant, aOut.data()), 0);
                    for (int i = 0; i < values; ++i) {
                        // The same floor of 1 as for curves, applied to each partial separately.
                        double scale = 1.0;
                        for (double x : ref[i]) scale = std::max(scale, std::fabs(x));
                        for (int d = 0; d < sc.dim; ++d)
                            EXPECT_NEAR(out[i][d], ref[i][d], 1e-9 * scale)
                                << sc.name << " u=" << u << " v=" << v << " q=" << quadrant
                                << " idx=" << i;
                    }
                }
    }
}

TEST(GkSurfaceEval, GridIsBitIdenticalToSinglePoints)
{
    // Rows and columns through knots, ends and between, every quadrant and
    // orders 0 to 2: the grid's values are the single evaluations' bits.
    for (const SurfaceCase& sc : surface_cases()) {
        const int nu = static_cast<int>(sc.ku.size()) - sc.ou + 2;
        const int nv = static_cast<int>(sc.kv.size()) - sc.ov + 2;
        gktest::Surface s(sc.dim, sc.is_rat, sc.ou, sc.ov, nu, nv,
                          random_surface_cvs(sc, nu, nv, 23), sc.ku, sc.kv);
        const double u0 = sc.ku[sc.ou - 2], u1 = sc.ku[nu - 1];
        const double v0 = sc.kv[sc.ov - 2], v1 = sc.kv[nv - 1];
        // The lists are deliberately out of order, with u1 first and the inner knots last, so the
        // grid evaluator may not rely on ascending parameters.
        std::vector<double> us = {u1, u0, 0.37 * u0 + 0.63 * u1},
                            vs = {v0, 0.81 * v0 + 0.19 * v1, v1};
        for (double k : sc.ku)
            if (k > u0 && k < u1) us.push_back(k);
        for (double k : sc.kv)
            if (k > v0 && k < v1) vs.push_back(k);
        for (int der = 0; der <= 2; ++der)
            for (int quadrant = 1; quadrant <= 4; ++quadrant) {
                const int values = (der + 1) * (der + 2) / 2;
                // One flat array: by u, then v, then partial, then coordinate.
                std::vector<double> grid(us.size() * vs.size() * values * sc.dim);
                ASSERT_EQ(GK_EvNurbSrfGrid(&s.s, static_cast<int>(us.size()), us.data(),
                                           static_cast<int>(vs.size()), vs.data(), der, quadrant,
                                           grid.data()),
                          0);
                for (size_t i = 0; i < us.size(); ++i)
                    for (size_t j = 0; j < vs.size(); ++j) {
                        std::vector<double> one(values * sc.dim);
                        std::vector<double*> aOut;
                        // The single evaluation writes through pointers into one contiguous
                        // buffer, which then has the same layout as one grid point.
                        for (int k = 0; k < values; ++k) aOut.push_back(&one[k * sc.dim]);
                        ASSERT_EQ(
                            GK_EvNurbSrf(&s.s, nullptr, us[i], vs[j], der, quadrant, aOut.data()),
                            0);
                        // With 4 values of v, order 1 and dim 3, a point takes 9 doubles, so i = 1
                        // and j = 2 start at (4 + 2) * 9 = 54.
                        const double* g = &grid[(i * vs.size() + j) * values * sc.dim];
                        // Comparing the bytes also tells 0.0 from -0.0, which an equality check
                        // would not.
                        for (int k = 0; k < values * sc.dim; ++k)
                            ASSERT_EQ(std::memcmp(&g[k], &one[k], sizeof(double)), 0)
                                << sc.name << " u=" << us[i] << " v=" << vs[j] << " q=" << quadrant;
                    }
            }
    }
}

TEST(GkSurfaceEval, ThirdPartialsOfRationalSurfacesMatchFiniteDifferences)
{
    const SurfaceCase sc = surface_cases()[2];
    const int nu = static_cast<int>(sc.ku.size()) - sc.ou + 2;
    const int nv = static_cast<int>(sc.kv.size()) - sc.ov + 2;
    gktest::Surface s(sc.dim, sc.is_rat, sc.ou, sc.ov, nu, nv, random_surface_cvs(sc, nu, nv, 5),
                      sc.ku, sc.kv);
    // Evaluates all ten partials up to total order 3 from quadrant 1. The rows of three match this
    // case's dim.
    auto eval = [&](double u, double v, double out[10][3]) {
        double* a[10];
        for (int i = 0; i < 10; ++i) a[i] = out[i];
        GK_EvNurbSrf(&s.s, nullptr, u, v, 3, 1, a);
    };
    // The point lies in the span from 1 to 2 in u and from -1 to 0.5 in v, far enough from the
    // knots that a step of h crosses none of them.
    const double u = 1.4, v = 0.2, h = 1e-5;
    double c[10][3], up[10][3], um[10][3], vp[10][3], vm[10][3];
    eval(u, v, c);
    eval(u + h, v, up);
    eval(u - h, v, um);
    eval(u, v + h, vp);
    eval(u, v - h, vm);
    // Suuu = d/du Suu, Suuv = d/du Suv, Suvv = d/du Svv, Svvv = d/dv Svv.
    for (int d = 0; d < 3; ++d) {
        // Entries 3, 4 and 5 are the second partials and 6 to 9 the third ones. Only Svvv needs
        // the steps in v.
        const double fd[4] = {(up[3][d] - um[3][d]) / (2 * h), (up[4][d] - um[4][d]) / (2 * h),
                              (up[5][d] - um[5][d]) / (2 * h), (vp[5][d] - vm[5][d]) / (2 * h)};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(c[6 + k][d], fd[k], 1e-4 * (1 + std::fabs(fd[k]))) << k;
    }
}

TEST(GkSurfaceEval, OrderAboveTheMaximumIsRefused)
{
    const int order = GK_MAX_ORDER + 1;
    // Here u has a single span without inner knots, and the order must be refused all the same,
    // although v is only linear.
    std::vector<double> ku(order - 1, 0.0);
    ku.insert(ku.end(), order - 1, 1.0);
    gktest::Surface s(3, 0, order, 2, order, 2, std::vector<double>(order * 2 * 3, 1.0), ku,
                      {0, 1});
    double p[3];
    EXPECT_EQ(GK_EvNurbSrfPoint(&s.s, nullptr, 0.5, 0.5, p), GK_ILLEGAL_INPUT);
}

TEST(GkSurfaceEval, NormalsOrdinaryAndAtAPole)
{
    // A bilinear patch in the plane z = 2: normal +z everywhere.
    gktest::Surface plane(3, 0, 2, 2, 2, 2, {0, 0, 2, 0, 1, 2, 1, 0, 2, 1, 1, 2}, {0, 1}, {0, 1});
    double n[3], p[3], su[3], sv[3];
    // Su is (1,0,0) and Sv is (0,1,0), and their cross product in this order is +z. Swapping the
    // two directions would flip the normal.
    ASSERT_EQ(GK_EvNurbSrfNormal(&plane.s, nullptr, 0.3, 0.7, 1, p, su, sv, n), 0);
    EXPECT_NEAR(n[2], 1.0, 1e-15);
    EXPECT_NEAR(p[2], 2.0, 1e-15);
    // A cone: the row i = 0 is collapsed to the apex, so Su and Sv are
    // parallel (Sv = 0) there.  The normal comes from the second partials and
    // agrees with the limit of the normals beside the apex.
    std::vector<double> cv;
    const double ring[3][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    for (int i = 0; i < 3; ++i)  // u: apex -> rim
        for (int j = 0; j < 3; ++j) {
            // The radius grows from 0 to 1 while the height falls from 1 to 0, so all three CVs of
            // row 0 are (0,0,1).
            const double r = i / 2.0;
            cv.insert(cv.end(), {r * ring[j][0], r * ring[j][1], 1.0 - r});
        }
    gktest::Surface cone(3, 0, 3, 3, 3, 3, cv, {0, 0, 1, 1}, {0, 0, 1, 1});
    double apex_n[3], near_n[3];
    // The cross product of Su and Sv is zero at the apex. Close to it Sv is about u * Suv, so Su x
    // Suv gives the limiting direction. The null pointers show that Su and Sv are optional
    // outputs.
    ASSERT_EQ(GK_EvNurbSrfNormal(&cone.s, nullptr, 0.0, 0.4, 1, p, nullptr, nullptr, apex_n), 0);
    ASSERT_EQ(GK_EvNurbSrfNormal(&cone.s, nullptr, 1e-7, 0.4, 1, p, nullptr, nullptr, near_n), 0);
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(apex_n[d], near_n[d], 1e-5);
    // The fallback must return a unit vector as well, not just the right direction.
    EXPECT_NEAR(std::sqrt(apex_n[0] * apex_n[0] + apex_n[1] * apex_n[1] + apex_n[2] * apex_n[2]),
                1.0, 1e-14);
}

}  // namespace

}  // namespace eval_test
