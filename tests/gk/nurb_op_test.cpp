// Whole-curve operations: degree raising, joins, extensions, kinks and
// compatible sets.  Shapes are checked by dense sampling against the
// textbook evaluator before and after (through the reparametrisation the
// operation implies); knot vectors against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gk/circle.h"
#include "gk/gkmath.h"
#include "gk/knot.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/greville.h"
#include "gk/nurb_op.h"
#include "gk_test_util.h"

namespace nurb_op_test {

namespace {

using gktest::Curve;
using gktest::ReportCapture;

constexpr double kPi = 3.141592653589793;

// The CVs lie flat with a stride of dim + is_rat. A rational CV holds its coordinates already
// multiplied by the weight, with the weight last. There are order + CV count - 2 knots: the
// clamped quadratic has 8 / 2 = 4 CVs and 3 + 4 - 2 = 5 knots. A new shape must keep both counts
// in step.
struct Shape {
    std::string name;
    int dim, is_rat, order;
    std::vector<double> cv, knots;
};

// The set varies what the operations branch on: order 2 to 5, dimension 2 and 3, rational or not,
// single and double inner knots, and one unclamped end structure. The tests that loop over it rely
// on every end having a non-zero derivative, because the extension test normalises the end
// tangents.
std::vector<Shape> shapes()
{
    // This is the cosine of 45 degrees, the middle weight of a quarter circle. The homogeneous CV
    // (w, w, w) is therefore the point (1, 1), where the end tangents meet.
    const double w = std::sqrt(0.5);
    return {
        {"clamped_quadratic", 2, 0, 3, {0, 0, 1, 2, 3, 1, 4, 3}, {0, 0, 1, 2, 2}},
        {"cubic",
         3,
         0,
         4,
         {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 3, 0, 5, 1, -1, 6, 0, 0},
         {0, 0, 0, 1, 2.5, 4, 4, 4}},
        {"cubic_double_knot",
         2,
         0,
         4,
         {0, 0, 1, 1, 2, 0, 3, 2, 4, 0, 5, 1},
         {0, 0, 0, 1, 1, 2, 2, 2}},
        {"quarter_circles",
         2,
         1,
         3,
         {1, 0, 1, w, w, w, 0, 1, 1, -w, w, w, -1, 0, 1},
         {0, 0, 1, 1, 2, 2}},
        {"unclamped_quartic",
         2,
         0,
         5,
         {0, 0, 1, 2, 2, 0, 3, 3, 4, 1, 5, 3, 6, 0},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"line", 3, 0, 2, {0, 0, 0, 1, 1, 1, 3, 0, 2}, {0, 1, 3}},
    };
}

double size_of(const GK_NURB& c)
{
    // Starting at 1 makes a tolerance multiplied by this result absolute for small curves and
    // relative for large ones. The size is taken from the CVs after dividing by the weight, so no
    // weight may be zero.
    double m = 1.0;
    const int cvdim = c.dim + c.is_rat;
    for (int i = 0; i < c.cv_count; ++i)
        for (int d = 0; d < c.dim; ++d) {
            const double w = c.is_rat ? c.cv[i * cvdim + c.dim] : 1.0;
            m = std::fmax(m, std::fabs(c.cv[i * cvdim + d] / w));
        }
    return m;
}

// Largest distance between a(map_a(x)) and b(map_b(x)) over x in [0, 1].
template <class FA, class FB>
double max_gap(const GK_NURB& a, FA map_a, const GK_NURB& b, FB map_b, int n = 400)
{
    double worst = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double x = static_cast<double>(i) / n;
        // Only the last sample is evaluated from the left. There the parameter is the end of the
        // compared range, and evaluation from the right would belong to the span after it. Both
        // curves get the same flag, so a joint inside the range is approached from the same side
        // on each.
        const bool right = i < n;
        const auto pa = gktest::reference_point(a, map_a(x), right);
        const auto pb = gktest::reference_point(b, map_b(x), right);
        worst = std::fmax(worst, gktest::dist(pa, pb.data()));
    }
    return worst;
}

// Samples a over its domain against b over its own: the same shape under
// the linear map between the domains.
double domain_gap(const GK_NURB& a, const GK_NURB& b)
{
    // With order + CV count - 2 knots the domain runs from knot[order - 2] to knot[cv_count - 1].
    // For the unclamped quartic, with order 5 and 7 CVs, that is knot[3] = 3 to knot[6] = 6, and
    // the knots outside it only shape the basis.
    const double a0 = a.knot[a.order - 2], a1 = a.knot[a.cv_count - 1];
    const double b0 = b.knot[b.order - 2], b1 = b.knot[b.cv_count - 1];
    return max_gap(
        a, [&](double x) { return a0 + x * (a1 - a0); }, b,
        [&](double x) { return b0 + x * (b1 - b0); });
}

// -------------------------------------------------------------- raise

TEST(IncreaseNurbDegree, KeepsTheCurveOverDegreesAndKnotVectors)
{
    for (const auto& s : shapes())
        for (int extra : {1, 2, 4})
            for (int realloc : {0, 1}) {
                // The operation works in place, so a second curve built from the same data serves
                // as the reference.
                Curve before(s.dim, s.is_rat, s.order, s.cv, s.knots);
                Curve c(s.dim, s.is_rat, s.order, s.cv, s.knots);
                const int degree = s.order - 1 + extra;
                // The count fixes the new CV count too: knots = order + CVs - 2 with order =
                // degree + 1 gives CVs = knots - degree + 1. The clamped quadratic raised to
                // degree 3 needs 8 knots, hence 6 CVs.
                const int knots = GK_GetRaisedDegreeKnotCount(&c.n, degree);
                ASSERT_GT(knots, 0);
                // With both flags 0 the call may not grow the arrays, so they must have their
                // final size before it starts. With the flags at 1 the arrays are passed in at
                // their original size.
                if (!realloc) {
                    // The caller's promise of room.
                    c.n.cv = static_cast<double*>(std::realloc(
                        c.n.cv, (knots - degree + 1) * (s.dim + s.is_rat) * sizeof(double)));
                    c.n.knot = static_cast<double*>(std::realloc(c.n.knot, knots * sizeof(double)));
                }
                ASSERT_EQ(GK_IncreaseNurbDegree(&c.n, realloc, realloc, degree), 0) << s.name;
                EXPECT_EQ(c.n.order, degree + 1);
                EXPECT_EQ(c.n.order + c.n.cv_count - 2, knots);
                EXPECT_LE(domain_gap(c.n, before.n), 1e-10 * size_of(before.n))
                    << s.name << " +" << extra;
                // The domain ends are compared exactly, since raising the degree repeats knots but
                // must not recompute their values.
                EXPECT_EQ(c.t0(), before.t0());
                EXPECT_EQ(c.t1(), before.t1());
            }
}

TEST(IncreaseNurbDegree, ClampedQuadraticKnotsAndUnchangedCases)
{
    Curve c(2, 0, 3, {0, 0, 1, 2, 3, 1, 4, 3}, {0, 0, 1, 2, 2});
    ASSERT_EQ(GK_IncreaseNurbDegree(&c.n, 1, 1, 3), 0);
    // Each distinct knot gains one in multiplicity per degree, which keeps the continuity there as
    // it was: 0, 1 and 2 go from 2, 1, 2 copies to 3, 2, 3.
    EXPECT_EQ(c.knots(), (std::vector<double>{0, 0, 0, 1, 1, 2, 2, 2}));
    EXPECT_EQ(c.n.cv_count, 6);

    for (const auto& s : shapes()) {
        Curve d(s.dim, s.is_rat, s.order, s.cv, s.knots);
        // A result of 1 means the curve already has the degree asked for, and 2 that its degree is
        // higher. Neither is an error and neither touches the curve.
        EXPECT_EQ(GK_IncreaseNurbDegree(&d.n, 1, 1, s.order - 1), 1);
        // For the line, order - 2 would be degree 0, which is rejected as illegal input instead of
        // returning 2.
        if (s.order > 2) {
            EXPECT_EQ(GK_IncreaseNurbDegree(&d.n, 1, 1, s.order - 2), 2);
        }
        EXPECT_EQ(d.cvs(), s.cv);
        EXPECT_EQ(d.knots(), s.knots);
    }
}

TEST(IncreaseNurbDegree, FullMultiplicityInnerKnotLeavesTheCurveAsItWas)
{
    // The capture keeps the error reports these calls raise, so that their text can be checked at
    // the end.
    ReportCapture cap;
    const std::vector<double> cv = {0, 0, 1, 2, 2, 0, 3, 1, 4, 0, 5, 1};
    const std::vector<double> knots = {0, 0, 1, 1, 1, 2, 2};  // inner 1 with multiplicity 3
    for (int realloc : {0, 1}) {
        Curve c(2, 0, 3, cv, knots);
        // Room is made for both passes, so the refusal comes from the knots and not from lack of
        // space. An inner knot of a quadratic may occur at most order - 1 = 2 times, and here it
        // occurs 3 times.
        c.n.cv = static_cast<double*>(std::realloc(c.n.cv, 64 * sizeof(double)));
        c.n.knot = static_cast<double*>(std::realloc(c.n.knot, 64 * sizeof(double)));
        // The pointer is taken after the enlargement above. Comparing it later shows that a
        // refused call has not swapped the array, even when it was allowed to reallocate.
        double* old_cv = c.n.cv;
        EXPECT_EQ(GK_IncreaseNurbDegree(&c.n, realloc, realloc, 3), GK_ILLEGAL_KNOTS);
        EXPECT_EQ(c.n.cv, old_cv);
        EXPECT_EQ(c.n.order, 3);
        EXPECT_EQ(c.cvs(), cv);
        EXPECT_EQ(c.knots(), knots);
    }
    Curve c(2, 0, 3, {0, 0, 1, 2, 2, 0, 3, 1, 4, 0}, {0, 0, 1, 2, 2});
    EXPECT_EQ(GK_IncreaseNurbDegree(nullptr, 1, 1, 3), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_IncreaseNurbDegree(&c.n, 1, 1, 0), GK_ILLEGAL_INPUT);
    // A degree equal to GK_MAX_ORDER would need an order one above the maximum.
    EXPECT_EQ(GK_IncreaseNurbDegree(&c.n, 1, 1, GK_MAX_ORDER), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: !pNurb || degree < 1"));
}

TEST(GrevilleInterpolate, ReproducesSplinesAndRefusesBadRows)
{
    // Values of a cubic at its own Greville abscissae give its CVs back,
    // also when only an inner run is solved for.
    const std::vector<double> knots = {0, 0, 0, 0.7, 1.5, 3, 3, 3};
    const std::vector<double> cv = {0, 1, 2, -1, 3, 4, 1, 0, 5, 2, 6, 1};
    Curve ref(2, 0, 4, cv, knots);
    std::vector<double> g(6);
    // Each Greville abscissa is the mean of order - 1 consecutive knots. Here that is three: the
    // second is (0 + 0 + 0.7) / 3 and the third (0 + 0.7 + 1.5) / 3.
    GK_GetGrevAb(4, 6, knots.data(), 0, 5, g.data());
    for (int cv0 : {0, 2}) {
        Curve c(2, 0, 4, cv, knots);
        // The CV array doubles as the right-hand side: slot i receives the curve point at g[i],
        // and the solver replaces it by the CV. Points come from ref because c is being
        // overwritten. For cv0 = 2 the first two CVs stay at their true values and enter the
        // system as known terms.
        for (int i = cv0; i < 6; ++i) GK_EvNurbPoint(&ref.n, 0, g[i - cv0 + cv0], c.n.cv + 2 * i);
        // Rows are read from the array's start.
        std::vector<double> gt(g.begin() + cv0, g.end());
        ASSERT_EQ(GK_GrevilleInterpolate(2, 0, 4, 6, c.n.cv, c.n.knot, 0, cv0, 5, gt.data()), 0);
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(c.n.cv[i], cv[i], 1e-12) << cv0;
    }
    // A row whose span touches none of the CVs solved for.
    Curve c(2, 0, 4, cv, knots);
    // Both parameters lie in the last span, from 1.5 to 3, which depends on CVs 2 to 5 only. CVs 0
    // and 1, the ones asked for, have zero coefficients there, so the system has no pivot.
    double gt[] = {2.9, 2.95};
    EXPECT_EQ(GK_GrevilleInterpolate(2, 0, 4, 6, c.n.cv, c.n.knot, 0, 0, 1, gt), -2);
    // The curve has 6 CVs, so 5 is the last valid index and a run ending at 6 is refused.
    EXPECT_EQ(GK_GrevilleInterpolate(2, 0, 4, 6, c.n.cv, c.n.knot, 0, 3, 6, gt), GK_ILLEGAL_INPUT);
}

// ---------------------------------------------------------------- join

TEST(JoinNurbs, LineAndCubicMakeACubicThatKeepsBoth)
{
    Curve line(2, 0, 2, {0, 0, 2, 1}, {0, 1});
    // The curves meet at (2, 1, 0) but differ in degree, dimension and domain, so the join has to
    // raise the line to a cubic, widen it and shift the second domain.
    Curve cubic(3, 0, 4, {2, 1, 0, 3, 3, 1, 5, 2, 0, 6, 0, 2}, {5, 5, 5, 7, 7, 7});
    Curve out;
    GK_NURB* set[] = {&line.n, &cubic.n};
    ASSERT_EQ(GK_JoinNurbs(2, set, 1, 1, &out.n), 0);
    EXPECT_EQ(out.n.order, 4);
    EXPECT_EQ(out.n.dim, 3);
    EXPECT_EQ(out.n.is_rat, 0);
    // Two cubic pieces of 4 CVs share the one at the joint, giving 4 + 4 - 1 = 7, and so 4 + 7 - 2
    // = 9 knots.
    EXPECT_EQ(out.n.cv_count, 7);
    // The first curve keeps its parameters and the next is shifted without scaling: the cubic's
    // domain from 5 to 7, of length 2, becomes 1 to 3.
    EXPECT_EQ(out.knots(), (std::vector<double>{0, 0, 0, 1, 1, 1, 3, 3, 3}));
    // The line (widened to 3-D) on [0, 1], the cubic shifted on [1, 3].
    Curve line3(3, 0, 2, {0, 0, 0, 2, 1, 0}, {0, 1});
    EXPECT_LE(max_gap(
                  out.n, [](double x) { return x; }, line3.n, [](double x) { return x; }),
              1e-12);
    EXPECT_LE(
        max_gap(
            out.n, [](double x) { return 1 + 2 * x; }, cubic.n, [](double x) { return 5 + 2 * x; }),
        1e-12);
}

TEST(JoinNurbs, RationalSetScalesWeightsAndJoinsIntoTheFirstCurve)
{
    // A quarter circle with end weight 2 (scaled homogeneous CVs), then a
    // line: the line's CVs take the circle's last weight.
    const double w = std::sqrt(0.5);
    Curve arc(2, 1, 3, {1, 0, 1, w, w, w, 0, 2, 2}, {0, 0, 1, 1});
    // The output of the join below is also its first input, so the arc's original form has to be
    // copied beforehand.
    Curve arc_before(2, 1, 3, arc.cvs(), arc.knots());
    Curve line(2, 0, 2, {0, 1, -2, 1}, {0, 2});
    Curve arc2(2, 1, 3, {-2, 1, 1, -3, 1, 1, -3, 0, 1}, {4, 4, 5, 5});
    GK_NURB* set[] = {&arc.n, &line.n, &arc2.n};
    ASSERT_EQ(GK_JoinNurbs(3, set, 1, 1, &arc.n), 0);
    EXPECT_EQ(arc.n.order, 3);
    EXPECT_EQ(arc.n.is_rat, 1);
    EXPECT_EQ(arc.t0(), 0.0);
    // The domain lengths add up as 1 + 2 + 1, which puts the joints at 1 and 3. The sampling maps
    // below rest on these values.
    EXPECT_EQ(arc.t1(), 4.0);
    EXPECT_EQ(arc.n.knot[arc.n.cv_count - 1 - 0], 4.0);
    auto id = [](double x) { return x; };
    EXPECT_LE(max_gap(arc.n, id, arc_before.n, id), 1e-12);
    EXPECT_LE(
        max_gap(
            arc.n, [](double x) { return 1 + 2 * x; }, line.n, [](double x) { return 2 * x; }),
        1e-12);
    EXPECT_LE(max_gap(
                  arc.n, [](double x) { return 3 + x; }, arc2.n, [](double x) { return 4 + x; }),
              1e-12);
    // The joint knots have multiplicity order - 1.
    EXPECT_EQ(GK_GetKnotMultiplicity(arc.n.order + arc.n.cv_count - 2, arc.n.knot, 2), 2);

    // The first CV has weight 0. Joining needs a factor that carries this weight to the last
    // weight of the curve before, and none exists, so the call fails with -2.
    Curve zero(2, 1, 2, {0, 0, 0, 1, 1, 1}, {0, 1});
    Curve first(2, 1, 2, {0, 0, 1, 1, 0, 1}, {0, 1});
    GK_NURB* bad[] = {&first.n, &zero.n};
    Curve out;
    EXPECT_EQ(GK_JoinNurbs(2, bad, 1, 1, &out.n), -2);
}

// -------------------------------------------------------------- extend

// The end point, unit tangent and speed of a curve at one end.
struct End {
    std::vector<double> P, T;
};
// The derivative is one-sided, from the right at the start and from the left at the end, so that
// it belongs to a span inside the domain. The tangent points towards increasing parameter at both
// ends, which is why callers multiply it by side to point outwards. A zero derivative would make
// the division fail.
End end_of(const GK_NURB& c, int side)
{
    const double t = side < 0 ? c.knot[c.order - 2] : c.knot[c.cv_count - 1];
    const auto d = gktest::reference_derivatives(c, t, 1, side < 0);
    End e{d[0], d[1]};
    const double l = gktest::norm(e.T);
    for (auto& v : e.T) v /= l;
    return e;
}

TEST(ExtendNurb, OldCurveKeptAndMethodOneReachesTheDistance)
{
    for (const auto& s : shapes())
        for (int method : {0, 1})
            for (int side : {-1, 1}) {
                Curve before(s.dim, s.is_rat, s.order, s.cv, s.knots);
                GK_ClampNurbEnd(-1, &before.n);
                GK_ClampNurbEnd(1, &before.n);
                Curve c(s.dim, s.is_rat, s.order, s.cv, s.knots);
                const End e = end_of(before.n, side);
                const double distance = 0.75;
                ASSERT_EQ(GK_ExtendNurb(method, distance, side, 1, 1, &c.n), 0) << s.name;
                // Method 1 appends a straight piece of the curve's own order, which shares one CV
                // with the curve and so adds order - 1; the cubic goes from 6 to 9. A non-rational
                // curve of order 2 is already straight at its end, so there the CV count stays the
                // same under both methods.
                const bool straight = method == 1 && !(s.order == 2 && !s.is_rat);
                EXPECT_EQ(c.n.cv_count, before.n.cv_count + (straight ? s.order - 1 : 0));
                // The old curve on its old domain.
                const double a = before.t0(), b = before.t1();
                auto id = [&](double x) { return a + x * (b - a); };
                // Sampling is confined to the old domain, which is now only a part of the extended
                // curve's, and uses the same parameter on both curves.
                EXPECT_LE(max_gap(c.n, id, before.n, id), 1e-12 * size_of(before.n))
                    << s.name << " m" << method << " s" << side;
                // The domain grew on the extended side only.
                if (side > 0) {
                    EXPECT_EQ(c.t0(), a);
                    EXPECT_GT(c.t1(), b);
                } else {
                    EXPECT_LT(c.t0(), a);
                    EXPECT_EQ(c.t1(), b);
                }
                const auto p = gktest::reference_point(c.n, side > 0 ? c.t1() : c.t0(), side < 0);
                if (straight || s.name == "line") {
                    // Exactly at the distance along the end tangent.
                    for (int i = 0; i < s.dim; ++i)
                        EXPECT_NEAR(p[i], e.P[i] + side * distance * e.T[i], 1e-12)
                            << s.name << " m" << method << " s" << side;
                } else {
                    // Extrapolation: the distance to first order.
                    const double d = gktest::dist(p, e.P.data());
                    // The parameter step comes from the end speed alone, so curvature and changing
                    // speed shift the distance covered. For 0.75 the check accepts 0.375 to 1.125.
                    EXPECT_NEAR(d, distance, 0.5 * distance) << s.name;
                }
            }
}

TEST(ExtendNurb, ParameterStepUsesTheEndSpeed)
{
    // A line whose speed is 5: extended by 2 its end moves 2, not 10.
    Curve c(2, 0, 2, {0, 0, 3, 4}, {0, 1});
    ASSERT_EQ(GK_ExtendNurb(0, 2.0, 1, 1, 1, &c.n), 0);
    // The step is distance / speed = 2 / 5 = 0.4. The end then moves by 0.4 * (3, 4) = (1.2, 1.6),
    // a length of exactly 2.
    EXPECT_NEAR(c.t1(), 1.4, 1e-15);
    EXPECT_NEAR(c.n.cv[2], 3.0 + 1.2, 1e-12);
    EXPECT_NEAR(c.n.cv[3], 4.0 + 1.6, 1e-12);
}

TEST(ExtendNurb, NegligibleDistanceAndZeroTangent)
{
    ReportCapture cap;
    // Unit speed at the end: 1e-10 is negligible and nothing changes.
    Curve c(2, 0, 4, {0, 0, 1.0 / 3, 0, 2.0 / 3, 0, 1, 0}, {0, 0, 0, 1, 1, 1});
    // Copies are taken first because the call is expected to return -2 and leave CVs, count and
    // knots exactly as they were.
    const auto cv = c.cvs();
    const auto knots = c.knots();
    EXPECT_EQ(GK_ExtendNurb(1, 1e-10, 1, 1, 1, &c.n), -2);
    EXPECT_EQ(c.cvs(), cv);
    EXPECT_EQ(c.n.cv_count, 4);
    EXPECT_EQ(c.knots(), knots);
    // A cubic whose last two CVs coincide has no derivative at its end.
    Curve z(2, 0, 4, {0, 0, 1, 1, 2, 0, 2, 0}, {0, 0, 0, 1, 1, 1});
    // The step in the parameter is the distance divided by the end speed, which is zero here, so
    // no step can be found and the result is -1.
    EXPECT_EQ(GK_ExtendNurb(0, 1.0, 1, 1, 1, &z.n), -1);
    // The next three calls each break one rule: a method other than 0 or 1, a side other than -1
    // or 1, and a distance that is not positive.
    EXPECT_EQ(GK_ExtendNurb(2, 1.0, 1, 1, 1, &z.n), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_ExtendNurb(0, 1.0, 0, 1, 1, &z.n), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_ExtendNurb(0, 0.0, 1, 1, 1, &z.n), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: method < 0 || method > 1 || distance <= 0.0 || !pNurb || "
                        "(side != -1 && side != 1)"));
}

// --------------------------------------------------------------- kinks

TEST(Kinks, CornersFoundSmoothJointsSkipped)
{
    // Quadratic: a corner at 1 (full multiplicity, 90 degrees), a smooth
    // full-multiplicity joint at 2 (collinear CVs), a simple knot at 3.
    Curve c(2, 0, 3, {0, 0, 1, 0, 2, 0, 2, 1, 2, 2, 2, 3, 2, 4}, {0, 0, 1, 1, 2, 2, 3, 4, 4});
    int idx[4] = {0, 0, 0, 0};
    // The threshold is compared with the cosine of the angle between the tangents on the two sides
    // of the knot. At 90 degrees the cosine is 0, below 0.99, so the corner counts; with -0.5 it
    // would take a turn of more than 120 degrees.
    EXPECT_EQ(GK_GetNurbKinks(&c.n, 0, 4, 0.99, idx), 1);
    EXPECT_EQ(idx[0], 3);  // the last knot of the run at 1
    EXPECT_EQ(GK_GetNextNurbKink(&c.n, 0, 4, 0.99), 3);
    // A result of 0 means that no kink was found. It cannot be mistaken for a knot index, because
    // knot 0 is never inside the domain.
    EXPECT_EQ(GK_GetNextNurbKink(&c.n, 1, 4, 0.99), 0);    // strictly after t0
    EXPECT_EQ(GK_GetNextNurbKink(&c.n, 0, 1, 0.99), 0);    // strictly before t1
    EXPECT_EQ(GK_GetNurbKinks(&c.n, 0, 4, -0.5, idx), 0);  // 90 degrees is within
    // An interval whose start lies after its end holds no kinks and is not an error.
    EXPECT_EQ(GK_GetNurbKinks(&c.n, 3, 1, 0.99, idx), 0);
}

TEST(Kinks, ReparametrizeAtKinksMapsPieceByPiece)
{
    std::vector<double> k = {2, 2, 3, 3, 5, 6, 6};  // order 3, 6 CVs; kink at index 3
    const int kinks[] = {3};
    // There is one target more than there are kinks, the last being the new domain end; the start
    // becomes 0.
    const double target[] = {10, 12};
    ASSERT_EQ(GK_ReparametrizeNurbAtKinks(1, kinks, target, 3, 6, k.data()), 0);
    // The piece from 2 to 3 is stretched to 0 to 10 and the piece from 3 to 6 is shrunk to 10 to
    // 12, so knot 5 lands at 10 + 2 * (5 - 3) / (6 - 3). Both copies of knot 3 move together,
    // otherwise the corner's multiplicity would be lost.
    EXPECT_EQ(k, (std::vector<double>{0, 0, 10, 10, 10 + 2.0 * 2 / 3, 12, 12}));
}

// Two polylines as order-2 curves with one corner each, at different
// fractions of their lengths, and a smooth one.
TEST(Kinks, MatchedAcrossCurvesByArcLength)
{
    Curve a(2, 0, 2, {0, 0, 1, 0, 1, 3}, {0, 1, 2});     // sections 1 and 3
    Curve b(2, 0, 2, {0, 1, 2, 1, 2, 2}, {0, 5, 6});     // sections 2 and 1
    Curve c(2, 0, 3, {0, 0, 1, 1, 2, 0}, {0, 0, 7, 7});  // no kinks
    // The call rewrites the knots of the curves in place, so copies are kept to compare shapes
    // with.
    Curve a0(2, 0, 2, a.cvs(), a.knots()), b0(2, 0, 2, b.cvs(), b.knots());
    Curve c0(2, 0, 3, c.cvs(), c.knots());
    GK_NURB* set[] = {&a.n, &b.n, &c.n};
    int K = -1;
    double* params = nullptr;
    ASSERT_EQ(GK_GetNurbsKinks(0.9, 3, set, &K, &params), 0);
    ASSERT_EQ(K, 1);
    ASSERT_NE(params, nullptr);
    // Common sections: max(1, 2) and max(3, 1).
    EXPECT_NEAR(params[0], 2.0, 1e-6);
    EXPECT_NEAR(a.n.knot[1], params[0], 1e-15);
    EXPECT_NEAR(b.n.knot[1], params[0], 1e-15);
    EXPECT_NEAR(a.t1(), 5.0, 1e-6);
    EXPECT_EQ(a.t1(), b.t1());
    // A curve without kinks has nothing to match, so its whole domain from 0 to 7 is mapped
    // linearly onto the common one.
    EXPECT_EQ(c.t0(), 0.0);
    EXPECT_EQ(c.t1(), a.t1());
    // The caller owns the parameter array and releases it with free. The checks after this point
    // read the common parameter from the curves' knots instead.
    std::free(params);
    // Piecewise linear maps of the parameter: the same point sets, the
    // corners at the common parameter.
    EXPECT_LE(max_gap(
                  a.n, [&](double x) { return x * a.n.knot[1]; }, a0.n, [](double x) { return x; }),
              1e-12);
    // This covers b's second section, which ran from 5 to 6 before; the first section has another
    // scale, so one linear map over the whole domain would not do.
    EXPECT_LE(max_gap(
                  b.n, [&](double x) { return b.n.knot[1] + x * (b.t1() - b.n.knot[1]); }, b0.n,
                  [](double x) { return 5 + x; }),
              1e-12);
    EXPECT_LE(domain_gap(c.n, c0.n), 1e-12);
    const auto pb = gktest::reference_point(b.n, b.n.knot[1]);
    EXPECT_NEAR(pb[0], 2.0, 1e-12);
    EXPECT_NEAR(pb[1], 1.0, 1e-12);
}

TEST(Kinks, FewerKinksTakeTheNearestCommonParameter)
{
    // Two curves with two corners, one with one corner late along it.
    Curve a(2, 0, 2, {0, 0, 1, 0, 1, 1, 2, 1}, {0, 1, 2, 3});
    Curve b(2, 0, 2, {0, 0, 2, 0, 2, 2, 3, 2}, {0, 1, 2, 3});
    Curve c(2, 0, 2, {0, 0, 3.5, 0, 3.5, 1}, {0, 1, 2});
    GK_NURB* set[] = {&a.n, &b.n, &c.n};
    int K = 0;
    double* params = nullptr;
    ASSERT_EQ(GK_GetNurbsKinks(0.9, 3, set, &K, &params), 0);
    ASSERT_EQ(K, 2);
    // Only the curves with the full number of corners set the common sections. Their lengths are
    // 1, 1, 1 and 2, 2, 1, the larger ones 2, 2, 1, so the corners go to 2 and 4 and the end to 5.
    // The first section of c is 3.5 long and does not count.
    EXPECT_NEAR(params[0], 2.0, 1e-6);
    EXPECT_NEAR(params[1], 4.0, 1e-6);
    // c's corner lies at 3.5/4.5 of its length: nearer the second common
    // parameter (4 of 5) than the first (2 of 5).
    EXPECT_NEAR(c.n.knot[1], params[1], 1e-12);
    EXPECT_NEAR(c.t1(), 5.0, 1e-6);
    std::free(params);
}

// ------------------------------------------------------- compatible sets

TEST(MergeKnotVectors, UnionAndAveraging)
{
    const double k0[] = {0, 0, 0, 1, 1, 1};
    const double k1[] = {0, 0, 0, 0.5, 1, 1, 1};
    double m[16];
    // The result is the CV count of the merged vector, from which the knot count follows as 4 + 5
    // - 2 = 7. The output array must have room for that many.
    ASSERT_EQ(GK_MergeKnotVectors(4, 4, k0, 5, k1, 1e-9, m), 5);
    EXPECT_EQ(std::vector<double>(m, m + 7), std::vector<double>(k1, k1 + 7));
    const double a[] = {0, 0, 0, 0.5, 1, 1, 1};
    const double b[] = {0, 0, 0, 0.5 + 1e-12, 1, 1, 1};
    ASSERT_EQ(GK_MergeKnotVectors(4, 5, a, 5, b, 1e-9, m), 5);
    // Knots closer than the tolerance become one knot at their mean, not two nearly equal ones.
    EXPECT_EQ(m[3], 0.5 * (0.5 + 0.5 + 1e-12));
    const double c[] = {0, 0, 0, 0.25, 0.5, 0.5, 1, 1, 1};
    const double d[] = {0, 0, 0, 0.5, 0.75, 1, 1, 1};
    // A shared knot takes the larger of its two multiplicities, not their sum: 0.5 is double in c
    // and single in d, and stays double. That leaves 10 knots, hence 10 - 4 + 2 = 8 CVs.
    ASSERT_EQ(GK_MergeKnotVectors(4, 7, c, 6, d, 1e-9, m), 8);
    EXPECT_EQ(std::vector<double>(m, m + 10),
              (std::vector<double>{0, 0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1, 1}));
    const double e[] = {0, 0, 0, 0.5, 2, 2, 2};
    // The domains end at 1 and 2, and merging requires both vectors to cover the same one.
    EXPECT_EQ(GK_MergeKnotVectors(4, 4, k0, 5, e, 1e-9, m), GK_ILLEGAL_INPUT);
}

TEST(MakeNurbsCompatible, SetsShareEverythingAndKeepTheirShapes)
{
    const double w = std::sqrt(0.5);
    struct Set {
        std::vector<Shape> curves;
    } sets[] = {
        {{{"a", 2, 0, 4, {0, 0, 1, 1, 2, 1, 3, 0}, {0, 0, 0, 1, 1, 1}},
          {"b", 2, 0, 4, {0, 2, 1, 3, 2, 2, 3, 3, 4, 2}, {0, 0, 0, 0.5, 1, 1, 1}}}},
        {{{"quad", 2, 0, 3, {0, 0, 1, 1, 2, 0, 3, 1}, {2, 2, 3, 5, 5}},
          {"arc", 2, 1, 3, {1, 0, 1, w, w, w, 0, 1, 1, -w, w, w, -1, 0, 1}, {0, 0, 1, 1, 2, 2}},
          {"cubic",
           3,
           0,
           4,
           {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 3, 0, 5, 1, -1, 6, 0, 0},
           {0, 0, 0, 1, 2.5, 4, 4, 4}},
          {"line", 2, 0, 2, {0, 0, 1, 3}, {-1, 1}}}},
    };
    // The first set differs only by an inner knot. The second also mixes degrees, domains,
    // dimensions and rational with non-rational curves, so every step of the conversion has work
    // to do.
    for (const auto& set : sets) {
        std::vector<Curve*> curves, originals;
        for (const auto& s : set.curves) {
            curves.push_back(new Curve(s.dim, s.is_rat, s.order, s.cv, s.knots));
            originals.push_back(new Curve(s.dim, s.is_rat, s.order, s.cv, s.knots));
        }
        std::vector<GK_NURB*> ptrs;
        for (auto* c : curves) ptrs.push_back(&c->n);
        ASSERT_EQ(GK_MakeNurbsCompatible(1e-9, static_cast<int>(ptrs.size()), ptrs.data(), 1, 1),
                  0);
        for (size_t i = 0; i < curves.size(); ++i) {
            EXPECT_EQ(curves[i]->n.order, curves[0]->n.order);
            EXPECT_EQ(curves[i]->n.cv_count, curves[0]->n.cv_count);
            EXPECT_EQ(curves[i]->n.is_rat, curves[0]->n.is_rat);
            EXPECT_EQ(curves[i]->knots(), curves[0]->knots());
            // The domain may have changed, so the shapes are compared under the linear map between
            // old and new domain rather than at equal parameters.
            EXPECT_LE(domain_gap(curves[i]->n, originals[i]->n), 1e-10 * size_of(originals[i]->n))
                << set.curves[i].name;
        }
        for (auto* c : curves) delete c;
        for (auto* c : originals) delete c;
    }
}

TEST(MakeNurbsCompatible, KnotsWithinToleranceSnapOntoTheFirstCurve)
{
    Curve a(2, 0, 4, {0, 0, 1, 1, 2, 1, 3, 0, 4, 1}, {0, 0, 0, 0.5, 1, 1, 1});
    Curve b(2, 0, 4, {0, 2, 1, 3, 2, 2, 3, 3, 4, 2}, {0, 0, 0, 0.5 + 1e-12, 1, 1, 1});
    GK_NURB* set[] = {&a.n, &b.n};
    ASSERT_EQ(GK_MakeNurbsKnotCompatible(1e-9, 2, set, 1, 1), 0);
    // Here the first curve's knot is taken over as it stands, and the equality is exact;
    // GK_MergeKnotVectors would give the mean of the two.
    EXPECT_EQ(a.n.knot[3], 0.5);
    EXPECT_EQ(b.n.knot[3], 0.5);
    EXPECT_EQ(a.n.cv_count, 5);

    ReportCapture cap;
    // Two knots of the same vector lie 1e-10 apart, within the tolerance of 1e-9. Matching by
    // tolerance could not tell them apart, so the set is refused with -4.
    Curve close(2, 0, 4, {0, 0, 1, 1, 2, 1, 3, 0, 4, 1, 5, 0},
                {0, 0, 0, 0.5, 0.5 + 1e-10, 1, 1, 1});
    Curve other(2, 0, 4, {0, 0, 1, 1, 2, 1, 3, 0}, {0, 0, 0, 1, 1, 1});
    GK_NURB* bad[] = {&other.n, &close.n};
    EXPECT_EQ(GK_MakeNurbsKnotCompatible(1e-9, 2, bad, 1, 1), -4);
    EXPECT_TRUE(cap.saw("GK_MakeNurbsKnotCompatible: knots too close together."));
}

TEST(MakeNurbsCompatible, PeriodicSetsStayPeriodic)
{
    // Two closed uniform cubics with their first three CVs repeated at the
    // end; the second's wrapped end knots differ by rounding only.
    std::vector<double> ka = {0, 1, 2, 3, 4, 5, 6, 7, 8}, kb = ka;
    kb[0] -= 1e-12;
    kb[8] += 1e-12;
    Curve a(2, 0, 4, {1, 0, 0, 1, -1, 0, 0, -1, 1, 0, 0, 1, -1, 0}, ka);
    Curve b(2, 0, 4, {2, 0, 1, 2, -2, 1, 0, -3, 2, 0, 1, 2, -2, 1}, kb);
    Curve a0(2, 0, 4, a.cvs(), ka), b0(2, 0, 4, b.cvs(), kb);
    // The value 2 stands for a periodic curve. Checking it first makes sure the later checks show
    // that periodicity was kept.
    ASSERT_EQ(GK_IsNurbClosed(&a.n), 2);
    ASSERT_EQ(GK_IsNurbClosed(&b.n), 2);
    GK_NURB* set[] = {&a.n, &b.n};
    ASSERT_EQ(GK_MakeNurbsKnotCompatible(1e-9, 2, set, 1, 1), 0);
    EXPECT_EQ(a.knots(), ka);
    // With order 4 and 7 CVs the domain is 2 to 6, so the two altered knots lie outside it. They
    // must still snap to those of the first curve, and a clamped vector would have 2 and 6
    // repeated instead.
    EXPECT_EQ(b.knots(), ka);
    EXPECT_EQ(GK_IsNurbClosed(&a.n), 2);  // not clamped
    EXPECT_EQ(GK_IsNurbClosed(&b.n), 2);
    EXPECT_LE(domain_gap(a.n, a0.n), 1e-12);
    // The bound is wider than for a because b's outermost knots did move, and they enter the basis
    // functions of its first and last spans.
    EXPECT_LE(domain_gap(b.n, b0.n), 1e-9);
}

TEST(MakeNurbsCompatible, DomainDegreeAndRationalSteps)
{
    Curve a(2, 0, 2, {0, 0, 1, 0}, {0, 1});
    Curve b(2, 1, 3, {0, 0, 1, 1, 1, 1, 2, 0, 1}, {3, 3, 7, 7});
    GK_NURB* set[] = {&a.n, &b.n};
    // Equal ends leave the choice of the domain to the call; here a takes over b's, from 3 to 7.
    ASSERT_EQ(GK_MakeNurbsDomainCompatible(0, 0, 2, set), 0);
    EXPECT_EQ(a.t0(), 3.0);
    EXPECT_EQ(a.t1(), 7.0);
    // An increasing pair of ends is used as given, for the whole set. The degree and rational
    // steps that follow work on the same two curves.
    ASSERT_EQ(GK_MakeNurbsDomainCompatible(-1, 1, 2, set), 0);
    EXPECT_EQ(b.t0(), -1.0);
    ASSERT_EQ(GK_MakeNurbsDegreeCompatible(2, set, 1, 1), 0);
    EXPECT_EQ(a.n.order, 3);
    ASSERT_EQ(GK_MakeNurbsRationalCompatible(2, set, 1), 0);
    EXPECT_EQ(a.n.is_rat, 1);
    // A set needs at least two curves, so a count of 1 is refused.
    EXPECT_EQ(GK_MakeNurbsDomainCompatible(0, 0, 1, set), GK_ILLEGAL_INPUT);
}

}  // namespace

}  // namespace nurb_op_test
