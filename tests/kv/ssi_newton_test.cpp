// The common point of two patches: spheres through and apart, crossing and
// parallel planes, and a box as narrow as a deep subdivision leaves.
#include <gtest/gtest.h>

#include <cmath>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/intersect/ssi/kv_ssi_newton.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "pole_fixtures.h"

namespace ssi_newton_test {

namespace {

using poletest::Srf;

// z = h over x, y in [-2, 2] (axis 2), or x = h over y, z (axis 0).
KV_SURFACE* plane(int axis, double h)
{
    kv_init();
    if (axis == 2) {
        const double a[3] = {-2, -2, h}, b[3] = {2, -2, h}, c[3] = {-2, 2, h};
        return kv_srf_plane_3pt(a, b, c);
    }
    const double a[3] = {h, -2, -2}, b[3] = {h, 2, -2}, c[3] = {h, -2, 2};
    return kv_srf_plane_3pt(a, b, c);
}

// (u, v) of P on s.
void uv_of(KV_SURFACE* s, const double* P, double* uv)
{
    int err = 0;
    ASSERT_EQ(kv_srf_closest_pt(s, P, uv, &err), 1);
}

struct Box {
    double lo[2], hi[2], uv[2];
};

// A box from c - a to c + b in both parameters, started at its middle.
Box box(const double* c, double a, double b)
{
    Box r{{c[0] - a, c[1] - a}, {c[0] + b, c[1] + b}, {0, 0}};
    r.uv[0] = 0.5 * (r.lo[0] + r.hi[0]);
    r.uv[1] = 0.5 * (r.lo[1] + r.hi[1]);
    return r;
}

void pt(KV_SURFACE* s, const double* uv, double* P)
{
    kv_init();
    kv_eval_srf_pt(uv[0], uv[1], s, P);
}

TEST(SsiCommonPt, SpheresThroughThePairMeetOnBoth)
{
    kv_init();
    int st = 0;
    const double C1[3] = {0, 0, 0}, C2[3] = {1.2, 0, 0};
    Srf A(kv_srf_sphere(C1, 1.0, &st)), B(kv_srf_sphere(C2, 1.0, &st));
    // A point of the circle x = 0.6, radius 0.8.
    const double Q[3] = {0.6, 0.8 * std::cos(0.5), 0.8 * std::sin(0.5)};
    double ua[2], ub[2];
    uv_of(A.s, Q, ua);
    uv_of(B.s, Q, ub);
    // Starts off the circle in u on both patches.
    Box a = box(ua, 0.1, 0.1), b = box(ub, 0.1, 0.1);
    a.uv[0] += 0.02;
    b.uv[0] -= 0.02;
    EXPECT_EQ(kv_ssi_find_common_pt(A.s, a.uv, a.lo, a.hi, B.s, b.uv, b.lo, b.hi, 1e-6, 20), 1);
    double PA[3], PB[3];
    pt(A.s, a.uv, PA);
    pt(B.s, b.uv, PB);
    EXPECT_NEAR(kv_v_dist(PA, C2, 3), 1.0, 1e-6);
    EXPECT_NEAR(kv_v_dist(PB, C1, 3), 1.0, 1e-6);
    EXPECT_LT(kv_v_dist(PA, PB, 3), 1e-6);
}

TEST(SsiCommonPt, SeparatedSpheresGiveTheirCommonNormal)
{
    kv_init();
    int st = 0;
    const double C1[3] = {0, 0, 0}, C2[3] = {3, 0.5, 0.2};
    Srf A(kv_srf_sphere(C1, 1.0, &st)), B(kv_srf_sphere(C2, 1.0, &st));
    double u[3], QA[3], QB[3];
    kv_v_diff(C2, C1, u, 3);
    kv_v_unit(u, 3);
    kv_v_add_scaled(C1, 1.0, u, QA, 3);
    kv_v_add_scaled(C2, -1.0, u, QB, 3);
    double ua[2], ub[2];
    uv_of(A.s, QA, ua);
    uv_of(B.s, QB, ub);
    Box a = box(ua, 0.15, 0.2), b = box(ub, 0.2, 0.15);
    EXPECT_EQ(kv_ssi_find_common_pt(A.s, a.uv, a.lo, a.hi, B.s, b.uv, b.lo, b.hi, 1e-6, 20), 3);
    double PA[3], PB[3];
    pt(A.s, a.uv, PA);
    pt(B.s, b.uv, PB);
    EXPECT_LT(kv_v_dist(PA, QA, 3), 1e-6);
    EXPECT_LT(kv_v_dist(PB, QB, 3), 1e-6);
}

// Crossing planes z = 0.3 and x = -0.4 meet along y at (-0.4, y, 0.3).
struct SsiCrossing : ::testing::Test {
    Srf A{plane(2, 0.3)}, B{plane(0, -0.4)};
    double la[2], lb[2];  // (u, v) of (-0.4, 0, 0.3) on A and B
    void SetUp() override
    {
        const double Q[3] = {-0.4, 0, 0.3};
        uv_of(A.s, Q, la);
        uv_of(B.s, Q, lb);
    }
};

TEST_F(SsiCrossing, SystemTwoFindsTheLine)
{
    Box a = box(la, 0.2, 0.1), b = box(lb, 0.1, 0.2);
    EXPECT_EQ(kv_ssi_find_common_pt(A.s, a.uv, a.lo, a.hi, B.s, b.uv, b.lo, b.hi, 1e-6, 20), 1);
    double PA[3], PB[3];
    pt(A.s, a.uv, PA);
    pt(B.s, b.uv, PB);
    EXPECT_NEAR(PA[0], -0.4, 1e-9);
    EXPECT_NEAR(PA[2], 0.3, 1e-9);
    EXPECT_LT(kv_v_dist(PA, PB, 3), 1e-9);
}

TEST_F(SsiCrossing, ADeepNarrowBoxKeepsItsInsidePoint)
{
    // Boxes 1e-5 wide about the line, as at depth 16 of [0, 1].
    Box a = box(la, 0.4e-5, 0.6e-5), b = box(lb, 0.6e-5, 0.4e-5);
    EXPECT_EQ(kv_ssi_find_common_pt(A.s, a.uv, a.lo, a.hi, B.s, b.uv, b.lo, b.hi, 1e-9, 20), 1);
    double PA[3];
    pt(A.s, a.uv, PA);
    EXPECT_NEAR(PA[0], -0.4, 1e-9);
}

TEST_F(SsiCrossing, APointAtTheSideIsRefused)
{
    // The line lies on A's box side: found, but not inside by the margin.
    double c[2] = {la[0] + 0.1, la[1]};
    Box a = box(c, 0.1, 0.1), b = box(lb, 0.1, 0.1);
    EXPECT_EQ(kv_ssi_find_common_pt(A.s, a.uv, a.lo, a.hi, B.s, b.uv, b.lo, b.hi, 1e-6, 20), 0);
}

TEST_F(SsiCrossing, BoxesShortOfTheLineLeaveThePatch)
{
    // System 2 runs into the box side twice in a row.
    double c[2] = {la[0] + 0.3, la[1]};
    Box a = box(c, 0.1, 0.1), b = box(lb, 0.1, 0.1);
    double bestA[2], bestB[2], best = 0.0;
    int code = 9;
    double ua[2] = {a.uv[0], a.uv[1]}, ub[2] = {b.uv[0], b.uv[1]};
    kv_ssi_newton_run(A.s, ua, a.lo, a.hi, bestA, B.s, ub, b.lo, b.hi, bestB, 1e-6, 20, &best, 2,
                      &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ua[0], a.lo[0]);
}

TEST(SsiCommonPt, ParallelPlanesAreSingularAndKeepTheStart)
{
    Srf A(plane(2, 0.0)), B(plane(2, 0.5));
    const double c[2] = {0.5, 0.5};
    Box a = box(c, 0.1, 0.1), b = box(c, 0.1, 0.1);
    // System 0's matrix is singular too, but rounding in the partials can
    // leave the solver a pivot; systems 1 and 2 are singular exactly.
    for (int sys = 1; sys < 3; ++sys) {
        double ua[2] = {0.52, 0.47}, ub[2] = {0.49, 0.53}, bestA[2], bestB[2], best = 0.0;
        int code = 9;
        EXPECT_EQ(kv_ssi_newton_run(A.s, ua, a.lo, a.hi, bestA, B.s, ub, b.lo, b.hi, bestB, 1e-6,
                                    20, &best, sys, &code),
                  1);
        EXPECT_EQ(code, -1) << sys;
        EXPECT_EQ(bestA[0], 0.52);
        EXPECT_EQ(bestB[1], 0.53);
        double PA[3], PB[3];
        pt(A.s, ua, PA);
        pt(B.s, ub, PB);
        EXPECT_EQ(best, kv_v_dist(PA, PB, 3));
    }
    // Not every run left the patch and none met an intersection: 3, with
    // the pair inside both boxes and across the gap.
    double ua[2] = {0.52, 0.47}, ub[2] = {0.49, 0.53};
    EXPECT_EQ(kv_ssi_find_common_pt(A.s, ua, a.lo, a.hi, B.s, ub, b.lo, b.hi, 1e-6, 20), 3);
    double PA[3], PB[3];
    pt(A.s, ua, PA);
    pt(B.s, ub, PB);
    EXPECT_GE(kv_v_dist(PA, PB, 3), 0.5 - 1e-12);
}

TEST_F(SsiCrossing, StepsAreLimitedToTheFractionOfTheExtent)
{
    // Far from the line, both patches want long steps.
    double c[2] = {la[0] + 0.3, la[1]}, d[2] = {lb[0], lb[1] + 0.3};
    Box a = box(c, 0.2, 0.2), b = box(d, 0.2, 0.2);
    KV_SSI_DGRID gA, gB;
    double ua[2] = {a.uv[0], a.uv[1]}, ub[2] = {b.uv[0], b.uv[1]}, dist = 0.0;
    EXPECT_EQ(kv_ssi_newton_step(A.s, ua, a.lo, a.hi, 0.15, &gA, B.s, ub, b.lo, b.hi, 0.25, &gB,
                                 &dist, 2),
              0);
    EXPECT_NEAR(std::fabs(ua[0] - a.uv[0]), 0.15 * 0.4, 1e-12);
    EXPECT_NEAR(std::fabs(ub[1] - b.uv[1]), 0.25 * 0.4, 1e-12);
    double PA[3], PB[3];
    pt(A.s, a.uv, PA);
    pt(B.s, b.uv, PB);
    EXPECT_NEAR(dist, kv_v_dist(PA, PB, 3), 1e-14);
}

// Two graphs z = f(u, v) with curvature, their grids in closed form.
void graph(int which, const double* uv, KV_SSI_DGRID* g)
{
    const double u = uv[0], v = uv[1];
    *g = KV_SSI_DGRID{};
    if (which == 0) {  // (u, v, 0.3 u^2 + 0.2 u v - 0.1 v^2)
        const double P[3] = {u, v, 0.3 * u * u + 0.2 * u * v - 0.1 * v * v};
        const double Su[3] = {1, 0, 0.6 * u + 0.2 * v}, Sv[3] = {0, 1, 0.2 * u - 0.2 * v};
        const double Suu[3] = {0, 0, 0.6}, Suv[3] = {0, 0, 0.2}, Svv[3] = {0, 0, -0.2};
        kv_v_copy(P, g->P, 3), kv_v_copy(Su, g->Su, 3), kv_v_copy(Sv, g->Sv, 3);
        kv_v_copy(Suu, g->Suu, 3), kv_v_copy(Suv, g->Suv, 3), kv_v_copy(Svv, g->Svv, 3);
    } else {  // a graph over the x, z plane
        const double P[3] = {u, 1.0 + 0.25 * u * u - 0.15 * v * v + 0.1 * u * v, v};
        const double Su[3] = {1, 0.5 * u + 0.1 * v, 0}, Sv[3] = {0, -0.3 * v + 0.1 * u, 1};
        const double Suu[3] = {0, 0.5, 0}, Suv[3] = {0, 0.1, 0}, Svv[3] = {0, -0.3, 0};
        kv_v_copy(P, g->P, 3), kv_v_copy(Su, g->Su, 3), kv_v_copy(Sv, g->Sv, 3);
        kv_v_copy(Suu, g->Suu, 3), kv_v_copy(Suv, g->Suv, 3), kv_v_copy(Svv, g->Svv, 3);
    }
}

// The residuals of systems 0 and 1 at x = (uA, vA, uB, vB).
void residual(int sys, const double* x, double* F)
{
    KV_SSI_DGRID a, b;
    graph(0, x, &a);
    graph(1, x + 2, &b);
    double D[3], N[3];
    kv_v_diff(a.P, b.P, D, 3);
    kv_v_cross(a.Su, a.Sv, N);
    F[0] = kv_v_dot(D, b.Su, 3);
    F[1] = kv_v_dot(D, b.Sv, 3);
    F[2] = sys == 0 ? kv_v_dot(D, a.Su, 3) : kv_v_dot(N, b.Su, 3);
    F[3] = sys == 0 ? kv_v_dot(D, a.Sv, 3) : kv_v_dot(N, b.Sv, 3);
}

TEST(SsiNewtonSystems, StepsSolveTheLinearisation)
{
    // J step = -F with J by central differences.
    const double x[4] = {0.3, -0.2, 0.4, 0.1};
    for (int sys = 0; sys < 2; ++sys) {
        KV_SSI_DGRID a, b;
        graph(0, x, &a);
        graph(1, x + 2, &b);
        double dA[2], dB[2];
        ASSERT_EQ(sys == 0 ? kv_ssi_newton_sys_dist(&a, &b, dA, dB)
                           : kv_ssi_newton_sys_cnor(&a, &b, dA, dB),
                  1);
        const double step[4] = {dA[0], dA[1], dB[0], dB[1]};
        double F[4], JS[4] = {0, 0, 0, 0};
        residual(sys, x, F);
        const double h = 1e-6;
        for (int j = 0; j < 4; ++j) {
            double xp[4], xm[4], Fp[4], Fm[4];
            kv_v_copy(x, xp, 4), kv_v_copy(x, xm, 4);
            xp[j] += h, xm[j] -= h;
            residual(sys, xp, Fp);
            residual(sys, xm, Fm);
            for (int i = 0; i < 4; ++i) JS[i] += (Fp[i] - Fm[i]) / (2 * h) * step[j];
        }
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(JS[i], -F[i], 1e-7) << sys << " row " << i;
    }
    // System 2 refuses a degenerate normal, zeroing the step.
    KV_SSI_DGRID a, b;
    graph(0, x, &a);
    graph(1, x + 2, &b);
    kv_v_copy(a.Su, a.Sv, 3);
    double dA[2] = {9, 9}, dB[2] = {9, 9};
    EXPECT_EQ(kv_ssi_newton_sys_isect(&a, &b, dA, dB), 0);
    EXPECT_EQ(dA[0], 0.0);
    EXPECT_EQ(dB[1], 0.0);
}

}  // namespace

}  // namespace ssi_newton_test
