// Helices and spirals against the exact curves at dense samples: a helix,
// a flat spiral and a reversed winding about an axis, a torus spiral on its
// torus, swept helices around straight, bent and closed rails at their
// radius; the domains count turns; the refusals with cleared outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gk/nurb.h"
#include "gk/primitive.h"
#include "gk/spiral.h"
#include "gk_test_util.h"

namespace spiral_test {

namespace {

using gktest::Curve;
using gktest::ReportCapture;
using V3 = std::vector<double>;

// Holds a fitted curve and frees its two arrays with std::free, so a test can stop at a failed
// ASSERT without leaking. The value-initialised n keeps the destructor harmless when no fit was
// run, since freeing null does nothing. Pass it by reference: a copy would share the arrays and
// free them twice.
struct Owned {
    GK_NURB n{};
    ~Owned()
    {
        std::free(n.cv);
        std::free(n.knot);
    }
    // The domain of a knot vector with order + cv_count - 2 entries runs from knot[order - 2] to
    // knot[cv_count - 1].
    double t0() const { return n.knot[n.order - 2]; }
    double t1() const { return n.knot[n.cv_count - 1]; }
    // The flag asks for evaluation from the right everywhere except at the domain's end, where no
    // span lies to the right.
    V3 at(double t) const { return gktest::reference_point(n, t, t < t1()); }
};

double d3(const V3& a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The exact spiral about the z axis through the origin starting along x.
void exact(double pitch, double turns, double r0, double r1, double t, double* P)
{
    // The parameter counts turns, so T is the domain length and the sign of turns only sets the
    // winding direction. Turns must not be zero, because T divides the radius change. For pitch
    // 0.5, turns -2.25 and radii 1 to 0.5, t = 2.25 gives radius 0.5, angle -4.5 pi and height
    // 1.125, which is the point (0, -0.5, 1.125).
    const double w = turns > 0 ? 2 * M_PI : -2 * M_PI, T = std::fabs(turns);
    const double r = r0 + t * (r1 - r0) / T;
    P[0] = r * std::cos(w * t);
    P[1] = r * std::sin(w * t);
    P[2] = pitch * t;
}

// Largest distance from the fit at dense parameters to the exact curve
// near the same parameter (fine local search), and the reverse.
double spiral_gap(const Owned& h, double pitch, double turns, double r0, double r1)
{
    const double T = std::fabs(turns);
    double worst = 0.0;
    for (int i = 0; i <= 400; ++i) {
        const double t = T * i / 400;
        const V3 q = h.at(t);
        double best = 1e300, P[3];
        // The fit may run slightly ahead of or behind the exact curve, so the nearest exact point
        // is sought within 0.05 turn either side, in steps of 1.25e-4 turn. At radius 3 a step is
        // about 0.0024 long, well under the 0.01 tolerance. Sampling can only overstate the
        // distance, so it never hides a gap. The clamp keeps the search on the spiral at both
        // ends.
        for (int j = -400; j <= 400; ++j) {
            const double s = std::clamp(t + 0.05 * j / 400, 0.0, T);
            exact(pitch, turns, r0, r1, s, P);
            best = std::min(best, d3(q, P));
        }
        worst = std::max(worst, best);
    }
    return worst;
}

TEST(GkSpiral, FitsTheExactCurveWithinTheTolerance)
{
    struct Case {
        const char* name;
        double pitch, turns, r0, r1;
    };
    const Case cases[] = {{"helix r 2 pitch 1, 3.5 turns", 1.0, 3.5, 2.0, 2.0},
                          {"flat spiral 1 to 3", 0.0, 2.0, 1.0, 3.0},
                          {"clockwise conical helix", 0.5, -2.25, 1.0, 0.5},
                          {"one turn", 2.0, 1.0, 1.0, 1.0}};
    // The axis is deliberately not a unit vector, and the start point is neither at height 0 nor
    // at distance r0. The expected curve still begins at (r0, 0, 0), so the start point supplies
    // only a direction across the axis, while the radii come from the arguments.
    const double axis0[3] = {0, 0, 0}, axis[3] = {0, 0, 4}, start[3] = {7, 0, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned h;
        const int rc = GK_NurbFitToSpiral(axis0, axis, start, c.pitch, c.turns, c.r0, c.r1, 0.01,
                                          &h.n);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(h.t0(), 0.0);
        EXPECT_EQ(h.t1(), std::fabs(c.turns));
        EXPECT_LT(spiral_gap(h, c.pitch, c.turns, c.r0, c.r1), 0.01);
        // With no pitch the spiral is flat. Checking the poles instead of samples covers the whole
        // curve, since each of its points is a weighted mean of poles. The stride of 3 relies on
        // the fit being a non-rational curve in space.
        if (c.pitch == 0.0) {
            for (int i = 0; i < h.n.cv_count; ++i) EXPECT_NEAR(h.n.cv[3 * i + 2], 0.0, 1e-12);
        }
    }
}

TEST(GkSpiral, NegativeTurnsWindTheOtherWay)
{
    // The start lies 2 along x from the axis point (1, 1, 1), matching the radius. A quarter turn
    // clockwise therefore leads to (1, 1 - 2, 1) = (1, -1, 1).
    const double axis0[3] = {1, 1, 1}, axis[3] = {0, 0, 1}, start[3] = {3, 1, 1};
    Owned h;
    ASSERT_EQ(GK_NurbFitToSpiral(axis0, axis, start, 0.0, -1.0, 2.0, 2.0, 1e-4, &h.n), 0);
    const V3 q = h.at(0.25);  // a quarter turn clockwise: toward -y
    const double want[3] = {1, -1, 1};
    EXPECT_LT(d3(q, want), 1e-4);
}

TEST(GkSpiral, RefusedSpiralsLeaveTheOutputCleared)
{
    // The origin a serves twice: as the axis point in every call and, in the third case, as a zero
    // axis direction. The point on_axis differs from it only along z, so nothing is left across
    // the axis to fix the starting direction.
    const double a[3] = {0, 0, 0}, z[3] = {0, 0, 1}, on_axis[3] = {0, 0, 5}, s[3] = {1, 0, 0};
    struct Case {
        const char* text;
        const double* dir;
        const double* start;
        double pitch, turns, r0, r1;
    };
    const Case cases[] = {{"ILLEGAL INPUT: turn_count == 0.0", z, s, 1, 0, 1, 1},
                          {"ILLEGAL INPUT: r0 == 0.0 && r1 == 0.0 && pitch == 0.0", z, s, 0, 1, 0, 0},
                          {"Length(Z) <= 0", a, s, 1, 1, 1, 1},
                          {"Length(X) <= 0", z, on_axis, 1, 1, 1, 1},
                          // The fit's check parameters are an array of 10 per turn.
                          {"ILLEGAL INPUT: turn_count too large", z, s, 1, 1e9, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GK_NURB out;
        // The fill makes both pointers non-null beforehand, so finding null afterwards proves that
        // the refusal cleared them. A plain GK_NURB is used because Owned would pass the filled
        // pointers to free if the clearing ever failed.
        std::memset(&out, 0x5a, sizeof out);
        ReportCapture cap;
        EXPECT_EQ(GK_NurbFitToSpiral(a, c.dir, c.start, c.pitch, c.turns, c.r0, c.r1, 0.01, &out),
                  -1);
        EXPECT_TRUE(cap.saw(c.text));
        EXPECT_EQ(out.cv, nullptr);
        EXPECT_EQ(out.knot, nullptr);
    }
    EXPECT_EQ(GK_NurbFitToSpiral(a, z, s, 1, 1, 1, 1, 0.01, nullptr), -1);
}

TEST(GkTorusSpiral, StaysOnTheTorusAndFollowsItsParameters)
{
    GK_Torus tor{};
    GK_SetTorus(1.0, 4.0, &tor);
    Owned h;
    ASSERT_EQ(GK_NurbFitToTorusSpiral(&tor, 6, 0.01, &h.n), 0);
    EXPECT_EQ(h.t0(), 0.0);
    EXPECT_EQ(h.t1(), 6.0);
    double worst = 0.0, along = 0.0;
    for (int i = 0; i <= 1200; ++i) {
        const double x = 6.0 * i / 1200;
        const V3 q = h.at(x);
        // The inner hypot gives the distance from the torus axis; subtracting 4 and combining with
        // the height gives the distance from the tube's centre circle, which should be 1. For (5,
        // 0, 0) that is hypot(5 - 4, 0) - 1 = 0.
        worst = std::max(worst, std::fabs(std::hypot(std::hypot(q[0], q[1]) - 4.0, q[2]) - 1.0));
        // Over the whole domain u goes once around the axis while v goes around the tube once per
        // unit of x. At x = 1.5 this gives u = pi / 2 and v = 3 pi, hence the point (0, 3, 0) on
        // the inner side. Unlike the surface distance, this comparison is at equal parameters, so
        // it also sees drift along the curve.
        const double u = 2 * M_PI * x / 6, v = 2 * M_PI * x;
        const double P[3] = {(4 + std::cos(v)) * std::cos(u), (4 + std::cos(v)) * std::sin(u),
                             std::sin(v)};
        along = std::max(along, d3(q, P));
    }
    EXPECT_LT(worst, 0.01);
    EXPECT_LT(along, 0.05);  // parameters follow within the fit's parameter drift
}

TEST(GkTorusSpiral, RefusalsHaveTheirTexts)
{
    GK_Torus tor{};
    GK_SetTorus(1.0, 4.0, &tor);
    GK_NURB out;
    struct Case {
        const char* text;
        const GK_Torus* t;
        int turns;
        double tol;
    };
    // Each row breaks one condition and keeps the other arguments valid, so the expected text can
    // be tied to its check. The last row's 1 << 30 turns still fits an int but is far above
    // INT_MAX / 80, which is 26843545.
    const Case cases[] = {{"ILLEGAL INPUT: (pTorus != NULL) failed", nullptr, 2, 0.1},
                          {"ILLEGAL INPUT: (turn_count > 0) failed", &tor, 0, 0.1},
                          {"ILLEGAL INPUT: (tolerance > 0.0) failed", &tor, 2, 0.0},
                          {"ILLEGAL INPUT: (turn_count <= INT_MAX/80) failed", &tor, 1 << 30, 0.1}};
    for (const Case& c : cases) {
        std::memset(&out, 0x5a, sizeof out);
        ReportCapture cap;
        EXPECT_EQ(GK_NurbFitToTorusSpiral(c.t, c.turns, c.tol, &out), GK_ILLEGAL_INPUT);
        EXPECT_TRUE(cap.saw(c.text)) << c.text;
        EXPECT_EQ(out.cv, nullptr);
    }
    ReportCapture cap;
    EXPECT_EQ(GK_NurbFitToTorusSpiral(&tor, 2, 0.1, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: (pNurb != NULL) failed"));
}

// Distance from q to the rail, by dense sampling and a local refinement.
double rail_distance(const GK_NURB& rail, const V3& q)
{
    // A coarse pass over 401 samples finds the nearest one, then 101 samples between its two
    // neighbours refine the distance to steps of 1/20000 of the domain. The refinement stays near
    // the coarse winner, so the first pass must be dense enough to land on the right stretch of
    // the rail. The max and min keep the bracket inside the domain.
    const double a = rail.knot[rail.order - 2], b = rail.knot[rail.cv_count - 1];
    const int n = 400;
    int best_i = 0;
    double best = 1e300;
    for (int i = 0; i <= n; ++i) {
        const double d = d3(gktest::reference_point(rail, a + (b - a) * i / n, i < n), q.data());
        if (d < best) best = d, best_i = i;
    }
    const double lo = a + (b - a) * std::max(best_i - 1, 0) / n;
    const double hi = a + (b - a) * std::min(best_i + 1, n) / n;
    for (int i = 0; i <= 100; ++i) {
        const double t = lo + (hi - lo) * i / 100;
        best = std::min(best, d3(gktest::reference_point(rail, t, t < b), q.data()));
    }
    return best;
}

TEST(GkSweptHelix, StraightRailGivesTheExactHelix)
{
    // Rail along z over length 6, pitch 1.5: four turns, radius 2.
    Curve rail(3, 0, 2, {0, 0, 0, 0, 0, 6}, {0, 1});
    const double start[3] = {2, 0, 0};
    Owned h, h2;
    // Turns are passed as 0 here, so the pitch decides the winding: 6 / 1.5 = 4 turns.
    ASSERT_EQ(GK_NurbFitToSweptHelix(&rail.n, 0, 0, start, 1.5, 0.0, 2.0, 2.0, 16, &h.n, &h2.n), 0);
    // Four turns of 16 points make 64, and the cubic has two more poles than that.
    EXPECT_EQ(h.n.cv_count, 64 + 2);
    EXPECT_NEAR(h.t1() - h.t0(), (2 * M_PI * 4 + 6) * 2, 1e-9);
    double radial = 0.0, phase = 0.0;
    for (int i = 0; i <= 800; ++i) {
        const double t = h.t0() + (h.t1() - h.t0()) * i / 800;
        const V3 q = h.at(t), q2 = h2.at(t);
        radial = std::max(radial, std::fabs(std::hypot(q[0], q[1]) - 2.0));
        // On the exact helix: the angle follows the height.
        const double ang = 2 * M_PI * q[2] / 1.5;
        // The expected angle is taken from the point's own height, so the check does not depend on
        // how the helix is parametrised. A height of 0.375 is a quarter of the pitch, giving angle
        // pi / 2 and the point (0, 2).
        phase = std::max(phase, std::hypot(q[0] - 2 * std::cos(ang), q[1] - 2 * std::sin(ang)));
        // The second helix is the first turned half a turn about the axis.
        EXPECT_NEAR(q2[0], -q[0], 1e-9);
        EXPECT_NEAR(q2[1], -q[1], 1e-9);
    }
    EXPECT_LT(radial, 0.01 * 2.0);  // the end conditions' error near the ends
    EXPECT_LT(phase, 2e-2);
}

TEST(GkSweptHelix, BentAndClosedRailsKeepTheRadius)
{
    Curve bent(3, 0, 4, {0, 0, 0, 3, 1, 1, 5, -2, 3, 8, 0, 5, 10, 3, 6, 13, 2, 8},
               gktest::clamped_knots(4, 6));
    const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    Curve ring(3, 1, 3, gktest::circle_cvs(3, C, X, Y, 5.0), gktest::circle_knots());
    struct Case {
        const char* name;
        const GK_NURB* rail;
        double start[3];
        double turns;
        bool periodic;
    };
    // Here the pitch is 0 and the turn count drives the winding. The ring gets a whole number of
    // turns, so the helix meets its own start and can be periodic; the bent rail is open, so its
    // helix must not be.
    const Case cases[] = {{"bent", &bent.n, {0, 0, 0.5}, 12, false},
                          {"closed ring", &ring.n, {5.5, 0, 0}, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned h;
        ASSERT_EQ(GK_NurbFitToSweptHelix(c.rail, 0, 0, c.start, 0, c.turns, 0.5, 0.5, 16, &h.n,
                                         nullptr),
                  0);
        // The pole count follows the same rule for open and periodic results: 16 * 12 + 2 = 194
        // for the bent rail and 16 * 10 + 2 = 162 for the ring.
        const int n = static_cast<int>(16 * c.turns);
        EXPECT_EQ(h.n.cv_count, n + 2);
        EXPECT_EQ(GK_IsPeriodicKnotVector(4, h.n.cv_count, h.n.knot) != 0, c.periodic);
        double worst = 0.0;
        for (int i = 0; i <= 120; ++i) {
            const double t = h.t0() + (h.t1() - h.t0()) * i / 120;
            worst = std::max(worst, std::fabs(rail_distance(*c.rail, h.at(t)) - 0.5));
        }
        EXPECT_LT(worst, 5e-3);
    }
}

// A plane rail given in 2-D is the same rail at z = 0: the helix equals the
// one around its 3-D copy and keeps its radius (a ring rail closes it).
TEST(GkSweptHelix, PlaneRailInTwoDimensions)
{
    const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    struct Case {
        const char* name;
        int is_rat, order;
        std::vector<double> cv2, cv3, knot;
        double start[3];
        bool periodic;
    };
    const Case cases[] = {
        {"cubic", 0, 4, {0, 0, 3, 1, 5, -2, 8, 0, 10, 3},
         {0, 0, 0, 3, 1, 0, 5, -2, 0, 8, 0, 0, 10, 3, 0}, gktest::clamped_knots(4, 5),
         {0, 0, 0.5}, false},
        {"rational ring", 1, 3, gktest::circle_cvs(2, C, X, Y, 5.0),
         gktest::circle_cvs(3, C, X, Y, 5.0), gktest::circle_knots(), {5.5, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Curve flat(2, c.is_rat, c.order, c.cv2, c.knot), lifted(3, c.is_rat, c.order, c.cv3, c.knot);
        Owned h, h3, h2;
        ASSERT_EQ(GK_NurbFitToSweptHelix(&flat.n, 0, 0, c.start, 0, 8, 0.5, 0.5, 16, &h.n, &h2.n), 0);
        ASSERT_EQ(GK_NurbFitToSweptHelix(&lifted.n, 0, 0, c.start, 0, 8, 0.5, 0.5, 16, &h3.n, nullptr),
                  0);
        EXPECT_EQ(h.n.dim, 3);
        EXPECT_EQ(GK_IsPeriodicKnotVector(4, h.n.cv_count, h.n.knot) != 0, c.periodic);
        // This has to stop the test on a mismatch, because the next loop indexes both pole arrays
        // with one count.
        ASSERT_EQ(h.n.cv_count, h3.n.cv_count);
        for (int i = 0; i < 3 * h.n.cv_count; ++i) EXPECT_DOUBLE_EQ(h.n.cv[i], h3.n.cv[i]) << i;
        double worst = 0.0;
        for (int i = 0; i <= 120; ++i) {
            const double t = h.t0() + (h.t1() - h.t0()) * i / 120;
            // Distances are taken to the lifted rail because d3 reads three coordinates, which
            // points of the flat rail do not have. The second helix is sampled at the first one's
            // parameters, so the two must share a domain.
            worst = std::max(worst, std::fabs(rail_distance(lifted.n, h.at(t)) - 0.5));
            worst = std::max(worst, std::fabs(rail_distance(lifted.n, h2.at(t)) - 0.5));
        }
        EXPECT_LT(worst, 5e-3);
    }
}

TEST(GkSweptHelix, CountsChecksAndRefusals)
{
    Curve rail(3, 0, 2, {0, 0, 0, 0, 0, 6}, {0, 1});
    const double start[3] = {1, 0, 0};
    {
        Owned h;  // 0.3 turns of 8 points: 2.4 points, raised to 4
        ASSERT_EQ(GK_NurbFitToSweptHelix(&rail.n, 0, 1, start, 0, 0.3, 1, 1, 8, &h.n, nullptr), 0);
        // The four points give 4 + 2 poles.
        EXPECT_EQ(h.n.cv_count, 6);
    }
    struct Case {
        const char* text;
        double turns, pitch, r0;
        int ppt;
        int code;
        const double* start;
    };
    const double on_rail[3] = {0, 0, 0}, along[3] = {0, 0, 3};
    // Bad arguments return GK_ILLEGAL_INPUT, while a start point that fails against the rail's
    // geometry has its own code: -2 when it coincides with the rail's start, -3 when its offset
    // runs along the tangent, as (0, 0, 3) does on this z-directed rail.
    const Case cases[] = {
        {"ILLEGAL INPUT: (points_per_turn >= 4) failed", 1, 0, 1, 3, GK_ILLEGAL_INPUT, start},
        {"ILLEGAL INPUT: (radius0 != 0.0 || radius1 != 0.0) failed", 1, 0, 0, 8, GK_ILLEGAL_INPUT,
         start},
        {"ILLEGAL INPUT: (turn_count != 0.0 || pitch != 0.0) failed", 0, 0, 1, 8,
         GK_ILLEGAL_INPUT, start},
        {"ILLEGAL INPUT: (StartPoint != NULL) failed", 1, 0, 1, 8, GK_ILLEGAL_INPUT, nullptr},
        {"GK_NurbFitToSweptHelix: StartPoint = rail(t0)", 1, 0, 1, 8, -2, on_rail},
        {"GK_NurbFitToSweptHelix: StartPoint - rail(t0) parallel to rail'(t0)", 1, 0, 1, 8, -3,
         along},
        // Point counts beyond what an int indexes are refused up front.
        {"ILLEGAL INPUT: (points_per_turn*turn_count <= limit) failed", 1e12, 0, 1, 8,
         GK_ILLEGAL_INPUT, start},
        {"ILLEGAL INPUT: (points_per_turn*turn_count <= limit) failed", 1e9, 0, 1, 1 << 30,
         GK_ILLEGAL_INPUT, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GK_NURB h, h2;
        std::memset(&h, 0x5a, sizeof h);
        std::memset(&h2, 0x5a, sizeof h2);
        ReportCapture cap;
        // The end radius is fixed at 0, so the row with r0 = 0 has both radii zero and is refused,
        // while the other rows taper from 1 to 0, which is allowed.
        EXPECT_EQ(GK_NurbFitToSweptHelix(&rail.n, 0, 1, c.start, c.pitch, c.turns, c.r0, 0, c.ppt,
                                         &h, &h2),
                  c.code);
        EXPECT_TRUE(cap.saw(c.text));
        EXPECT_EQ(h.cv, nullptr);
        EXPECT_EQ(h2.knot, nullptr);
    }
}

}  // namespace

}  // namespace spiral_test
