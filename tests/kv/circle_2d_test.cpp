// Plane circle constructions: the points found lie on both circles, and the
// counts follow the distances of the centres.
#include <gtest/gtest.h>

#include <cmath>

#include "kv/intersect/curve/kv_circle_2d.h"

namespace circle_2d_test {

namespace {

// Each row fixes the return code as well as the points: 0 for no common point, 1 for a touch, 2
// for a crossing, 3 for circles that coincide within tol.
TEST(CirclesX2d, CasesByCentreDistance)
{
    const double s3 = std::sqrt(3.0) / 2.0;
    // In the row with the larger circle first, x = (1 - 4 + 2.25) / 3 = -0.25 and y = sqrt(1 -
    // 1/16). X1 is the upper point in both crossing rows, although the direction from c1 to c2 is
    // reversed.
    struct Case {
        const char* name;
        double c1[2], r1, c2[2], r2, tol;
        int res;
        double X1[2], X2[2];
    } cases[] = {
        {"touching outside", {0, 0}, 1, {2, 0}, 1, 1e-4, 1, {1, 0}, {}},
        {"crossing", {0, 0}, 1, {1, 0}, 1, 1e-4, 2, {0.5, s3}, {0.5, -s3}},
        {"crossing, larger first", {1.5, 0}, 2, {0, 0}, 1, 0, 2, {-0.25, std::sqrt(15.0) / 4}, {-0.25, -std::sqrt(15.0) / 4}},
        {"touching inside", {0, 0}, 3, {2, 0}, 1, 1e-4, 1, {3, 0}, {}},
        {"inside, apart", {0, 0}, 3, {1, 0}, 1, 1e-4, 0, {}, {}},
        {"same circle within tol", {0, 0}, 1, {5e-5, 0}, 1 + 4e-5, 1e-4, 3, {}, {}},
        {"concentric, other radii", {0, 0}, 1, {0, 0}, 2, 1e-4, 0, {}, {}},
        {"apart", {0, 0}, 1, {3, 0}, 1, 1e-4, 0, {}, {}},
        {"negative tol is 0: apart", {0, 0}, 1, {2 + 1e-9, 0}, 1, -1, 0, {}, {}},
        {"tol bridges the gap", {0, 0}, 1, {2 + 1e-9, 0}, 1, 1e-8, 1, {1 + 5e-10, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 7s mark outputs that were not written; no expected point has that coordinate.
        double X1[2] = {7, 7}, X2[2] = {7, 7};
        ASSERT_EQ(kv_circles_x_2d(c.c1, c.r1, c.c2, c.r2, c.tol, X1, X2), c.res);
        if (c.res == 1 || c.res == 2) {
            EXPECT_NEAR(X1[0], c.X1[0], 1e-12);
            EXPECT_NEAR(X1[1], c.X1[1], 1e-12);
        }
        if (c.res == 2) {
            EXPECT_NEAR(X2[0], c.X2[0], 1e-12);
            EXPECT_NEAR(X2[1], c.X2[1], 1e-12);
        } else {
            // With fewer than two points, X2 must stay untouched, even after a touch has filled
            // X1.
            EXPECT_EQ(X2[0], 7.0);
        }
        if (c.res == 0 || c.res == 3) {
            EXPECT_EQ(X1[0], 7.0);
        }
    }
}

// Off-axis crossings: both points lie on both circles.
TEST(CirclesX2d, PointsOnBothCircles)
{
    // The centres are sqrt(4.52), about 2.126, apart. This lies between |r1 - r2| (at most 0.9)
    // and r1 + r2 (at least 2.5), so each r1 gives two crossings.
    const double c1[2] = {0.3, -1.2}, c2[2] = {1.7, 0.4};
    for (double r1 : {0.9, 1.4, 2.5}) {
        const double r2 = 1.6;
        double X[2][2];
        ASSERT_EQ(kv_circles_x_2d(c1, r1, c2, r2, 1e-4, X[0], X[1]), 2) << r1;
        for (auto& P : X) {
            EXPECT_NEAR(std::hypot(P[0] - c1[0], P[1] - c1[1]), r1, 1e-12);
            EXPECT_NEAR(std::hypot(P[0] - c2[0], P[1] - c2[1]), r2, 1e-12);
        }
    }
}

TEST(ArcMid2d, BisectorPoint)
{
    const double h = std::sqrt(0.5);
    // Opposite radii cancel and zero radii have no direction, so both rows expect -1.
    struct Case {
        const char* name;
        double A[2], B[2], M[2];
        int res;
        double out[2];
    } cases[] = {
        {"quarter arc", {1, 0}, {0, 1}, {0, 0}, 0, {h, h}},
        {"the minor arc whatever the order", {0, 1}, {1, 0}, {0, 0}, 0, {h, h}},
        {"shifted centre, radius 2", {3, 1}, {1, 3}, {1, 1}, 0, {1 + 2 * h, 1 + 2 * h}},
        {"half circle", {1, 0}, {-1, 0}, {0, 0}, -1, {0, 0}},
        {"zero radii", {2, 2}, {2, 2}, {2, 2}, -1, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // M carries the centre in and the arc's midpoint out, so each case works on a copy.
        double M[2] = {c.M[0], c.M[1]};
        ASSERT_EQ(kv_arc_mid_2d(c.A, c.B, M), c.res);
        // This also runs after a refusal, where M must still hold the centre.
        EXPECT_NEAR(M[0], c.out[0], 1e-15);
        EXPECT_NEAR(M[1], c.out[1], 1e-15);
    }
}

}  // namespace

}  // namespace circle_2d_test
