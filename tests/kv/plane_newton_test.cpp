// The point on two surfaces in a cutting plane, through both entries: the
// tracer's records and the fitter's domains.
#include <gtest/gtest.h>

#include <cmath>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/intersect/ssi/kv_plane_newton.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "pole_fixtures.h"

namespace plane_newton_test {

namespace {

using poletest::Srf;

// The plane z = h (x, y over [-2, 2]) or the plane x = h (y, z over it).
KV_SURFACE* plane(int axis, double h)
{
    kv_init();
    double P0[3], P1[3], P2[3];
    if (axis == 2) {
        const double a[3] = {-2, -2, h}, b[3] = {2, -2, h}, c[3] = {-2, 2, h};
        kv_v_copy(a, P0, 3), kv_v_copy(b, P1, 3), kv_v_copy(c, P2, 3);
    } else {
        const double a[3] = {h, -2, -2}, b[3] = {h, 2, -2}, c[3] = {h, -2, 2};
        kv_v_copy(a, P0, 3), kv_v_copy(b, P1, 3), kv_v_copy(c, P2, 3);
    }
    return kv_srf_plane_3pt(P0, P1, P2);
}

void mid(KV_SURFACE* s, double* uv)
{
    uv[0] = 0.5 * (*s->node0->u + *s->noden->u);
    uv[1] = 0.5 * (*s->node0->v + *s->noden->v);
}

void dom(KV_SURFACE* s, double* d)
{
    d[0] = *s->node0->u, d[1] = *s->node0->v, d[2] = *s->noden->u, d[3] = *s->noden->v;
}

// Both entries on one configuration: their codes and the point found.
struct Both {
    int pt = 0, plane = 0;
    double R[3] = {0, 0, 0}, X[3] = {0, 0, 0};
    double uvA[2] = {0, 0}, uvB[2] = {0, 0};
};

Both run(KV_SURFACE* A, KV_SURFACE* B, const double* uvA, const double* uvB, const double* P,
         const double* Q, double tol)
{
    Both r;
    double a[2] = {uvA[0], uvA[1]}, b[2] = {uvB[0], uvB[1]};
    double pa[3], sa[3], va[3], na[3], pb[3], sb[3], vb[3], nb[3];
    KV_SRF_EVAL ea{A, a, pa, sa, va, na, nullptr, nullptr};
    KV_SRF_EVAL eb{B, b, pb, sb, vb, nb, nullptr, nullptr};
    r.pt = kv_srf_srf_newton_pt(&ea, &eb, P, Q, r.R, tol);
    double da[4], db[4], SA[3], SB[3], D[3];
    dom(A, da), dom(B, db);
    kv_v_copy(uvA, r.uvA, 2), kv_v_copy(uvB, r.uvB, 2);
    r.plane = kv_ssx_plane_newton(A, B, da, db, r.uvA, r.uvB, SA, SB, P, Q, r.X, D, tol * tol);
    return r;
}

TEST(CutPlaneNewton, CrossingPlanesConvergeInTheSecondIteration)
{
    Srf A(plane(2, 0.3)), B(plane(0, -0.4));
    double ua[2], ub[2];
    mid(A.s, ua), mid(B.s, ub);
    const double P[3] = {0, 0.7, 0}, Q[3] = {0, 1, 0};
    const Both r = run(A.s, B.s, ua, ub, P, Q, 1e-9);
    EXPECT_EQ(r.pt, 2);
    EXPECT_EQ(r.plane, 2);
    for (const double* X : {r.R, r.X}) {
        EXPECT_NEAR(X[0], -0.4, 1e-12);
        EXPECT_NEAR(X[1], 0.7, 1e-12);
        EXPECT_NEAR(X[2], 0.3, 1e-12);
    }
}

TEST(CutPlaneNewton, TangentAndInPlaneCases)
{
    Srf A(plane(2, 0.0)), B(plane(2, 0.5)), C(plane(0, 0.0));
    double ua[2], ub[2], uc[2];
    mid(A.s, ua), mid(B.s, ub), mid(C.s, uc);
    const double P[3] = {0, 0, 0}, Q[3] = {0, 1, 0}, Qin[3] = {0, 0, 1};
    // Parallel tangent planes.
    Both r = run(A.s, B.s, ua, ub, P, Q, 1e-9);
    EXPECT_EQ(r.pt, -1);
    EXPECT_EQ(r.plane, -1);
    // The line of A and C runs along y; a cutting plane with normal z
    // holds it.
    r = run(A.s, C.s, ua, uc, P, Qin, 1e-9);
    EXPECT_EQ(r.pt, -2);
    EXPECT_EQ(r.plane, -2);
}

TEST(CutPlaneNewton, SphereAndPlaneMeetOnTheCircle)
{
    kv_init();
    int st = 0;
    const double C[3] = {0, 0, 0};
    Srf S(kv_srf_sphere(C, 1.0, &st)), A(plane(2, 0.6));
    ASSERT_TRUE(S.s);
    // Start near the circle of radius 0.8 at z = 0.6, cutting with y = 0.3.
    double us[2], ua[2];
    const double guess[3] = {0.7, 0.35, 0.65};
    int err = 0;
    ASSERT_EQ(kv_srf_closest_pt(S.s, guess, us, &err), 1);
    mid(A.s, ua);
    const double P[3] = {0, 0.3, 0}, Q[3] = {0, 1, 0};
    const Both r = run(S.s, A.s, us, ua, P, Q, 1e-10);
    EXPECT_GE(r.pt, 1);
    EXPECT_GE(r.plane, 1);
    const double x = std::sqrt(0.64 - 0.09);
    for (const double* X : {r.R, r.X}) {
        EXPECT_NEAR(X[0], x, 1e-8);
        EXPECT_NEAR(X[1], 0.3, 1e-8);
        EXPECT_NEAR(X[2], 0.6, 1e-8);
    }
    // The parameters come back on the point.
    double E[3];
    kv_eval_srf_pt(r.uvA[0], r.uvA[1], S.s, E);
    EXPECT_LT(kv_v_dist(E, r.X, 3), 1e-9);
}

TEST(CutPlaneNewton, StepsStayInTheBox)
{
    Srf A(plane(2, 0.3)), B(plane(0, -0.4));
    double ua[2], ub[2];
    mid(A.s, ua), mid(B.s, ub);
    // A box about A's middle that does not reach the line x = -0.4.
    const double box[4] = {ua[0] - 0.01, ua[1] - 0.01, ua[0] + 0.01, ua[1] + 0.01};
    double pa[3], sa[3], va[3], na[3], R[3];
    KV_SRF_EVAL ea{A.s, ua, pa, sa, va, na, nullptr, box};
    KV_SRF_EVAL eb{B.s, ub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const double P[3] = {0, 0.7, 0}, Q[3] = {0, 1, 0};
    EXPECT_EQ(kv_srf_srf_newton_pt(&ea, &eb, P, Q, R, 1e-9), 0);
    EXPECT_GE(ua[0], box[0]);
    EXPECT_LE(ua[0], box[2]);
    EXPECT_GE(ua[1], box[1]);
    EXPECT_LE(ua[1], box[3]);
    EXPECT_NEAR(na[2] * na[2], 1.0, 1e-12);
}

TEST(CutPlaneNewton, ADegenerateNormalStops)
{
    kv_init();
    // At the apex of a cone (its u minimum) the normal vanishes.
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 2};
    int st = 0;
    Srf A(kv_srf_cone(O, Z, 0.0, 1.0, &st)), B(plane(0, 0.0));
    ASSERT_TRUE(A.s);
    double ua[2], ub[2];
    mid(A.s, ua), mid(B.s, ub);
    ua[0] = *A.s->node0->u;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 1, 0};
    const Both r = run(A.s, B.s, ua, ub, P, Q, 1e-9);
    EXPECT_EQ(r.pt, 0);
    EXPECT_EQ(r.plane, -1);
}

}  // namespace

}  // namespace plane_newton_test
