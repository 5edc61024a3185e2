// Extreme-distance point pairs of two surfaces against closed forms: two
// spheres apart, a cylinder and a plane parallel to its axis; the singular
// start and the repeated clamping.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "kv/eval/locate/kv_ss_extremal.h"
#include "kv/object/base/kv_init.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace ss_extremal_test {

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

// The linearised system on two curved, skew-parametrised patches given in
// closed form: its increments are the Newton step of the four equations
// with a Jacobian by central differences.
TEST_F(SsExtremal, SystemIsTheNewtonStepOfTheEquations)
{
    // A(u, v) = (u, v, 0.3 u^2 + 0.2 u v), B(s, t) = (s + 0.4 t, t, 1 + 0.1 s^2 - 0.2 t^2).
    auto gridA = [](double u, double v, double g[6][3]) {
        const double r[6][3] = {{u, v, 0.3 * u * u + 0.2 * u * v}, {1, 0, 0.6 * u + 0.2 * v},
                                {0, 1, 0.2 * u},                   {0, 0, 0.6},
                                {0, 0, 0.2},                       {0, 0, 0}};
        for (int k = 0; k < 6; ++k)
            for (int c = 0; c < 3; ++c) g[k][c] = r[k][c];
    };
    auto gridB = [](double s, double t, double g[6][3]) {
        const double r[6][3] = {{s + 0.4 * t, t, 1 + 0.1 * s * s - 0.2 * t * t}, {1, 0, 0.2 * s},
                                {0.4, 1, -0.4 * t}, {0, 0, 0.2}, {0, 0, 0}, {0, 0, -0.4}};
        for (int k = 0; k < 6; ++k)
            for (int c = 0; c < 3; ++c) g[k][c] = r[k][c];
    };
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto F = [&](const double* x, double* f) {
        double a[6][3], b[6][3];
        gridA(x[0], x[1], a);
        gridB(x[2], x[3], b);
        const double D[3] = {a[0][0] - b[0][0], a[0][1] - b[0][1], a[0][2] - b[0][2]};
        const double N[3] = {a[1][1] * a[2][2] - a[1][2] * a[2][1], a[1][2] * a[2][0] - a[1][0] * a[2][2],
                             a[1][0] * a[2][1] - a[1][1] * a[2][0]};
        f[0] = dot(D, b[1]), f[1] = dot(D, b[2]), f[2] = dot(N, b[1]), f[3] = dot(N, b[2]);
    };
    const double x[4] = {0.3, -0.2, 0.1, 0.25};
    double J[4][5], f0[4];
    F(x, f0);
    for (int c = 0; c < 4; ++c) {
        double xp[4], xm[4], fp[4], fm[4];
        for (int k = 0; k < 4; ++k) xp[k] = xm[k] = x[k];
        xp[c] += 1e-5, xm[c] -= 1e-5;
        F(xp, fp);
        F(xm, fm);
        for (int r = 0; r < 4; ++r) J[r][c] = (fp[r] - fm[r]) / 2e-5;
    }
    for (int r = 0; r < 4; ++r) J[r][4] = -f0[r];
    // Gauss-Jordan with partial pivoting on the augmented matrix.
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(J[r][c]) > std::fabs(J[p][c])) p = r;
        for (int k = 0; k < 5; ++k) std::swap(J[c][k], J[p][k]);
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double m = J[r][c] / J[c][c];
            for (int k = c; k < 5; ++k) J[r][k] -= m * J[c][k];
        }
    }
    double a[6][3], b[6][3], d[4];
    gridA(x[0], x[1], a);
    gridB(x[2], x[3], b);
    ASSERT_EQ(kv_ss_extremal_system(a, b, d), 1);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(d[c], J[c][4] / J[c][c], 1e-7) << c;
}

}  // namespace

}  // namespace ss_extremal_test
