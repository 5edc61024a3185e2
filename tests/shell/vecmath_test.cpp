// The vector, plane and frame helpers the viewports use: their rounding,
// snapping, tolerances and degenerate cases, as the application relies on
// them.
#include "app/app_harness.h"
#include "shell/frames.h"
#include "shell/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(VecMath, RoundingAndSnapping)
{
    // Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
    struct {
        double x;
        int rounded;
    } rounds[] = {{2.5, 3}, {-2.5, -3}, {0.0, 0}, {2.4999, 2}, {-0.5, -1}, {1e9 + 0.5, 1000000001}};
    for (auto& c : rounds) EXPECT_EQ(RoundToInt(c.x), c.rounded) << c.x;
    struct {
        // Here halves go up, unlike in RoundToInt: -2.5 with step 1 gives -2. With step 0.02, 0.31
        // is 15.5 steps and goes to 16, which is 0.32.
        double step, x, snapped;
    } snaps[] = {{1, 2.5, 3}, {1, -2.5, -2}, {0.5, 5e-9, 0}, {0.02, 0.31, 0.32}, {0.02, -0.001, 0}, {1, 2.4, 2}};
    for (auto& c : snaps) EXPECT_NEAR(SnapToStep(c.step, c.x), c.snapped, 1e-12) << c.step << " " << c.x;
    // Zero gives zero instead of infinity, so callers can multiply by the result without a test.
    EXPECT_EQ(SafeReciprocal(0.0), 0.0);
    EXPECT_EQ(SafeReciprocal(4.0), 0.25);
}

TEST(VecMath, TolerancesOfEqualityAndPlanes)
{
    const double a[3] = {1, 2, 3};
    // The offsets of b and c lie on either side of the tolerance of PointsEqual; d passes only the
    // looser test.
    const double b[3] = {1 + 5e-11, 2, 3}, c[3] = {1 + 2e-10, 2, 3}, d[3] = {1 + 5e-5, 2, 3};
    EXPECT_TRUE(PointsEqual(a, b));
    EXPECT_FALSE(PointsEqual(a, c));
    EXPECT_TRUE(PointsNearlyEqual(a, d));
    const double one[3] = {0.6, 0.8, 0.0};
    // The plain dot product would be 1.00000000016, which is outside the domain of acos.
    const double more[3] = {0.6, 0.8000000002, 0.0};
    EXPECT_EQ(DotClamped(one, more), 1.0);
    PLANEEQN z0;
    const double n[3] = {0, 0, 1}, o[3] = {0, 0, 0};
    PlaneEqnFromPointNormal(o, n, &z0);
    LINE parallel{{0, 0, 1}, {1, 0, 0}}, up{{1, 2, 3}, {0, 0, 1}};
    // The nines show that a miss overwrites the point with zeros.
    double hit[3] = {9, 9, 9};
    EXPECT_EQ(IntersectLinePlane(&z0, &parallel, hit), -1);
    EXPECT_EQ(hit[0] + hit[1] + hit[2], 0.0);
    EXPECT_EQ(IntersectLinePlane(&z0, &up, hit), 0); // behind the line's point, still a hit
    EXPECT_EQ(hit[0], 1.0);
    EXPECT_EQ(hit[2], 0.0);
    EXPECT_EQ(IntersectRayPlane(&z0, &up, hit), -2);
    const double s[4] = {0, 0, 2, 2}, t[4] = {0, 2, 2, 0}, u[4] = {0, 1, 2, 3};
    double x[2];
    // Here 1 means a crossing and 0 none, whereas IntersectLinePlane returns 0 for a hit.
    EXPECT_EQ(LinesIntersection2d(s, t, x), 1);
    EXPECT_NEAR(x[0], 1.0, 1e-15);
    EXPECT_NEAR(x[1], 1.0, 1e-15);
    EXPECT_EQ(LinesIntersection2d(s, u, x), 0); // parallel
}

TEST(Frames, AxesFromNormalsAndCoordinates)
{
    // In each row y is the normal cross x, so turning the normal from +z to -z keeps x and flips
    // y.
    struct {
        double n[3], x[3], y[3];
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (auto& c : cases) {
        double x[3], y[3];
        CplaneAxesFromNormal(c.n, x, y);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(x[k], c.x[k], 1e-15);
            EXPECT_NEAR(y[k], c.y[k], 1e-15);
        }
    }
    // The members are origin, x axis and y axis. From the origin to p is (3, 5, 2), which gives
    // the coordinates 3 and 2.
    CPLANE front = {{1, 2, 3}, {1, 0, 0}, {0, 0, 1}};
    const double p[3] = {4, 7, 5};
    EXPECT_EQ(CplaneXCoordinate(p, &front), 3.0);
    EXPECT_EQ(CplaneYCoordinate(p, &front), 2.0);
    EXPECT_EQ(DistanceToCplane(p, &front), -5.0); // normal x axis cross y axis = -y
}

using VecMathMessages = apptest::AppTest;

TEST_F(VecMathMessages, AVectorTooShortToNormaliseIsReportedAndKept)
{
    // Starting one line back includes the prompt line, in case the message begins there.
    size_t from = apptest::ConsoleLines().size() - 1;
    double v[3] = {0, 0, 1e-12};
    EXPECT_EQ(NormalizeVector(v), 0);
    EXPECT_EQ(v[2], 1e-12);
    // The dist in the message is the squared length, 1e-24 for a length of 1e-12.
    EXPECT_NE(apptest::ConsoleTextFrom(from).find("normalize failure 1 - dist = 1e-24 x 0 y 0 z 1e-12"),
              std::string::npos);
    double w[3] = {3, 0, 4};
    EXPECT_EQ(NormalizeVector(w), 1);
    EXPECT_DOUBLE_EQ(w[0], 0.6);
}

} // namespace
