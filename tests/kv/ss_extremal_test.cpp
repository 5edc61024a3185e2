// Extreme-distance point pairs of two surfaces against closed forms: two
// spheres apart, a cylinder and a plane parallel to its axis; the singular
// start and the repeated clamping.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/eval/kv_ss_extremal.h"
#include "kv/object/kv_init.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace {

struct SrfOwner {
    KV_SURFACE* s;
    explicit SrfOwner(const kvtest::SrfData& d) : s(kvtest::make_srf(d)) {}
    ~SrfOwner() { kvtest::del(s); }
};

// The flat patch through the four corners (u fastest) over [0, 1]^2.
kvtest::SrfData flat(const std::vector<double>& corners)
{
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = corners;
    return d;
}

class SsExtremal : public ::testing::Test {
protected:
    void SetUp() override { kv_init(); }
};

TEST_F(SsExtremal, ClosestPairOfTwoSpheres)
{
    const double ca[3] = {0, 0, 0}, cb[3] = {3, 0.4, 0.2};
    SrfOwner A(kvtest::sphere_data(1.0, ca)), B(kvtest::sphere_data(0.5, cb));
    double d[3] = {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]};
    const double L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& x : d) x /= L;
    double uvA[2] = {0.15, 1.1}, uvB[2] = {2.05, 0.9};
    const int r = kv_ss_extremal_pts(A.s, uvA, B.s, uvB, 1e-12, 1e-12, 30);
    EXPECT_GE(r, 1);
    EXPECT_LT(r, 30);
    const std::vector<double> PA = kvtest::srf_point(A.s, uvA[0], uvA[1]);
    const std::vector<double> PB = kvtest::srf_point(B.s, uvB[0], uvB[1]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(PA[i], ca[i] + 1.0 * d[i], 1e-10) << i;
        EXPECT_NEAR(PB[i], cb[i] - 0.5 * d[i], 1e-10) << i;
    }
}

// The cylinder x^2 + y^2 = 4 (z in [0, 3]) and a sphere of radius 0.5
// about (3, 1, 1.2): the nearest points lie on the radial line through the
// centre.  With the plane x = 3, parallel to the axis, the nearest pairs
// form a line (any z): the linearised system is singular, reported as -2.
TEST_F(SsExtremal, CylinderAgainstASphereAndAParallelPlane)
{
    SrfOwner A(kvtest::cylinder_data(2.0, 3.0));
    const double c[3] = {3.0, 1.0, 1.2};
    SrfOwner B(kvtest::sphere_data(0.5, c));
    double uvA[2] = {0.2, 0.35}, uvB[2] = {2.2, 1.0};
    const int r = kv_ss_extremal_pts(A.s, uvA, B.s, uvB, 1e-12, 1e-12, 30);
    EXPECT_GE(r, 1);
    const std::vector<double> PA = kvtest::srf_point(A.s, uvA[0], uvA[1]);
    const std::vector<double> PB = kvtest::srf_point(B.s, uvB[0], uvB[1]);
    const double L = std::hypot(c[0], c[1]);
    const double ex = c[0] / L, ey = c[1] / L;
    const double wantA[3] = {2 * ex, 2 * ey, c[2]}, wantB[3] = {c[0] - 0.5 * ex, c[1] - 0.5 * ey, c[2]};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(PA[i], wantA[i], 1e-10) << i;
        EXPECT_NEAR(PB[i], wantB[i], 1e-10) << i;
    }
    SrfOwner P(flat({3, -1, 0, 3, 1, 0, 3, -1, 3, 3, 1, 3}));
    double uvC[2] = {0.1, 0.4}, uvP[2] = {0.4, 0.5};
    EXPECT_EQ(kv_ss_extremal_pts(A.s, uvC, P.s, uvP, 1e-12, 1e-12, 30), -2);
}

TEST_F(SsExtremal, SingularStartAndRepeatedClamping)
{
    // Two parallel planes: N_A is constant and S_B has no second partials,
    // so the last two equations vanish identically.
    SrfOwner A(flat({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    SrfOwner B(flat({0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}));
    double uvA[2] = {0.3, 0.3}, uvB[2] = {0.6, 0.6};
    EXPECT_EQ(kv_ss_extremal_pts(A.s, uvA, B.s, uvB, 1e-9, 1e-9, 10), -2);
    // Two spheres, the first confined to a window of its parameters that
    // misses the pair: every step runs into the window's side.
    const double ca[3] = {0, 0, 0}, cb[3] = {3, 0.4, 0.2};
    SrfOwner SA(kvtest::sphere_data(1.0, ca)), SB(kvtest::sphere_data(0.5, cb));
    const double boundsA[4] = {0.5, 0.6, 0.9, 1.2}, boundsB[4] = {0, 4, 0, 2};
    double ua[2] = {0.55, 1.1}, ub[2] = {2.05, 0.9};
    EXPECT_EQ(kv_ss_extremal_iter(SA.s, ua, boundsA, SB.s, ub, boundsB, 1e-12, 1e-12, 20), -1);
    EXPECT_EQ(ua[0], 0.5);
}

}  // namespace
