// Signed areas of rational control polygons: Euclidean and homogeneous
// weights, reversal, non-positive weights, and the plane frame on ties.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_area.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv_test_util.h"

namespace area_test {

namespace {

using V = std::vector<double>;

struct SplineGuard {
    KV_SPLINE* s;
    ~SplineGuard() { kv_bs_free(&s); }
};

// A unit circle of four rational quadratic arcs about z, counter-clockwise
// (or clockwise), weights beside the coordinates (rat 1) or multiplied in
// (rat -1).
KV_SPLINE* circle(int rat, bool clockwise, bool dim3 = true)
{
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    V pts;
    for (int i = 0; i < 9; ++i) {
        const double w = i % 2 ? s : 1.0, f = rat == -1 ? w : 1.0;
        const double y = clockwise ? -cy[i] : cy[i];
        pts.insert(pts.end(), {f * cx[i], f * y});
        if (dim3) pts.push_back(0.0);
        pts.push_back(w);
    }
    return kvtest::make_spline(dim3 ? 3 : 2, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts, rat);
}

TEST(SignedArea, RationalCirclesTurnWithTheirPolygon)
{
    const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    for (int rat : {1, -1}) {
        SplineGuard ccw{circle(rat, false)}, cw{circle(rat, true)};
        EXPECT_EQ(kv_bs_area_sign(ccw.s, up), 1) << rat;
        EXPECT_EQ(kv_bs_area_sign(ccw.s, down), -1) << rat;
        EXPECT_EQ(kv_bs_area_sign(cw.s, up), -1) << rat;
        SplineGuard flat{circle(rat, false, false)};
        double a = 0;
        ASSERT_EQ(kv_bs_area2d(flat.s, &a), 0);
        EXPECT_NEAR(a, 4.0, 1e-14) << rat;  // the control square of side 2
    }
}

TEST(SignedArea, NonPositiveWeightFails)
{
    SplineGuard c{circle(-1, false, false)};
    c.s->node0->next->next->Pw[2] = 0.0;  // an interior control point's weight
    double a = 7;
    EXPECT_EQ(kv_bs_area2d(c.s, &a), -1);
    EXPECT_EQ(a, 0.0);
    SplineGuard d{circle(1, false)};
    d.s->node0->next->Pw[3] = -0.5;
    const double up[3] = {0, 0, 1};
    EXPECT_EQ(kv_bs_area_sign(d.s, up), 0);
}

TEST(SignedArea, PlaneAxesBreakTiesTowardsTheLowerIndex)
{
    const double r = 1 / std::sqrt(3.0);
    const double N[3] = {r, -r, r};
    double X[3], Y[3];
    kv_plane_axes(N, X, Y);
    // k = 0 (no component strictly larger), e = 1.
    EXPECT_NEAR(X[0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(X[1], std::sqrt(0.5), 1e-15);
    EXPECT_EQ(X[2], 0.0);
    EXPECT_NEAR(Y[0] * X[0] + Y[1] * X[1] + Y[2] * X[2], 0, 1e-15);
    EXPECT_NEAR(Y[0] * N[0] + Y[1] * N[1] + Y[2] * N[2], 0, 1e-15);
}

}  // namespace

}  // namespace area_test
