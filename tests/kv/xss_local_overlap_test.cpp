// Whether two surfaces touching at a point coincide there: the analytic
// answer where both surfaces have one, then a common plane, then agreement
// to second order.  Truths: the fixtures' closed forms (radii, offsets,
// curvatures).
#include <gtest/gtest.h>

#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_xss_util.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"

namespace xss_local_overlap_test {

namespace {

void drop(KV_SURFACE* s)
{
    KV_OB* o = s;
    if (o) kv_delete(&o);
}

// (u, v) of a point on a surface.
std::vector<double> uv_of(KV_SURFACE* s, const double* P)
{
    double u = 0, v = 0;
    int st = 0;
    EXPECT_EQ(kv_pt_on_srf(s, P, &u, &v, 1e-7, &st), 1);
    return {u, v};
}

// A biquadratic B-spline patch (no analytic form) over [x0, x0 + w] x
// [y0, y0 + w] in the plane z = 0.3 x + 0.2 y + z0, its middle control
// point lifted by bump off the plane.
KV_SURFACE* tilted_patch(double x0, double y0, double w, double z0, double bump)
{
    kvtest::SrfData d;
    d.mu = d.mv = 2;
    d.ku = {0, 0, 1, 1};
    d.kv = {0, 0, 1, 1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const double x = x0 + w * i / 2, y = y0 + w * j / 2;
            d.pts.push_back(x);
            d.pts.push_back(y);
            d.pts.push_back(0.3 * x + 0.2 * y + z0 + (i == 1 && j == 1 ? bump : 0.0));
        }
    return kvtest::make_srf(d);
}

// The bowl z = x^2 + y^2 over [a, b]^2 as a biquadratic (x^2 has the
// Bernstein coefficients a^2, a b, b^2 there).
KV_SURFACE* bowl(double a, double b)
{
    kvtest::SrfData d;
    d.mu = d.mv = 2;
    d.ku = {0, 0, 1, 1};
    d.kv = {0, 0, 1, 1};
    const double x[3] = {a, 0.5 * (a + b), b}, q[3] = {a * a, a * b, b * b};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            d.pts.push_back(x[i]);
            d.pts.push_back(x[j]);
            d.pts.push_back(q[i] + q[j]);
        }
    return kvtest::make_srf(d);
}

// The answer at point P, on both surfaces, with the status it left.
int overlap_at(KV_SURFACE* a, KV_SURFACE* b, const double* P, double tol, int* status)
{
    const auto ua = uv_of(a, P), ub = uv_of(b, P);
    *status = 7;
    return kv_xss_local_overlap(ua.data(), a, ub.data(), b, tol, status);
}

TEST(XssLocalOverlap, AnalyticPairsDecideFirst)
{
    int st = 0;
    const double O[3] = {0, 0, 0};
    const double C[3] = {0.2, -0.1, 1}, Cx[3] = {0.2, -0.1, 1 + 1e-4};
    const double q00[3] = {-2, -2, 0}, q10[3] = {2, -2, 0}, q01[3] = {-2, 2, 0};
    const double r00[3] = {-1, -1, 0}, r10[3] = {3, -1, 0}, r01[3] = {-1, 3, 0};
    const double s00[3] = {-1, -1, 1e-3}, s10[3] = {3, -1, 1e-3}, s01[3] = {-1, 3, 1e-3};
    KV_SURFACE* plane = kv_srf_plane_3pt(q00, q10, q01);
    KV_SURFACE* shifted = kv_srf_plane_3pt(r00, r10, r01);  // the same plane
    KV_SURFACE* lifted = kv_srf_plane_3pt(s00, s10, s01);   // parallel, 1e-3 above
    KV_SURFACE* sph = kv_srf_sphere(C, 1, &st);
    KV_SURFACE* same = kv_srf_sphere(C, 1, &st);
    // Centre 1e-4 higher and radius 1e-4 larger: the same south pole,
    // a deviation of 2e-4.
    KV_SURFACE* wider = kv_srf_sphere(Cx, 1 + 1e-4, &st);
    const double S[3] = {0.2, -0.1, 0};  // the spheres' south pole
    ASSERT_TRUE(plane && shifted && lifted && sph && same && wider);
    struct Case {
        const char* name;
        KV_SURFACE *a, *b;
        const double* P;  // where both are evaluated (on a)
        double tol;
        int want;
    } cases[] = {
        {"coplanar planes", plane, shifted, O, 1e-6, 1},
        // Flat to second order, yet apart: the analytic answer holds.
        {"parallel planes 1e-3 apart", plane, lifted, O, 1e-6, 0},
        {"parallel planes within tol", plane, lifted, O, 2e-3, 1},
        {"one sphere twice", sph, same, S, 1e-6, 1},
        {"spheres 2e-4 apart, tol 1e-3", sph, wider, S, 1e-3, 1},
        {"spheres 2e-4 apart, tol 1e-4", sph, wider, S, 1e-4, 0},
        {"sphere touching a plane", sph, plane, S, 1e-6, 0},
        {"plane under a sphere", plane, sph, S, 1e-6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ua = uv_of(c.a, c.P);
        double ub[2] = {0, 0};
        int u_st = 0;
        kv_pt_on_srf(c.b, c.P, &ub[0], &ub[1], 1e-2, &u_st);
        st = 7;
        EXPECT_EQ(kv_xss_local_overlap(ua.data(), c.a, ub, c.b, c.tol, &st), c.want);
        EXPECT_EQ(st, 0);
    }
    for (KV_SURFACE* s : {plane, shifted, lifted, sph, same, wider}) drop(s);
}

TEST(XssLocalOverlap, PlanarPatches)
{
    // Two biquadratic patches of one tilted plane, overlapping in
    // [1, 2] x [0.5, 2], parametrised differently.
    KV_SURFACE* a = tilted_patch(0, 0, 2, 0, 0);
    KV_SURFACE* b = tilted_patch(1, 0.5, 3, 0, 0);
    // b lifted by 1e-4 in its middle: curved there (height Hessian
    // -diag(2, 2) 1e-4 / 9 per unit^2), flat within 1e-3.
    KV_SURFACE* bumped = tilted_patch(0.5, 0.5, 3, 0, 1e-4);
    ASSERT_TRUE(a && b && bumped);
    ASSERT_EQ(kv_srf_form(a), 0);
    ASSERT_EQ(kv_srf_form(b), 0);
    const double P[3] = {1.5, 1.2, 0.3 * 1.5 + 0.2 * 1.2};
    int st = 0;
    EXPECT_EQ(overlap_at(a, b, P, 1e-6, &st), 1);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(overlap_at(b, a, P, 1e-6, &st), 1);
    // Off the plane by a quarter of the bump at the middle (2, 2): within
    // 1e-3 the patch counts as planar; within 1e-6 the curvature decides
    // (an elliptic difference: no common direction).
    const double M[3] = {2, 2, 0.3 * 2 + 0.2 * 2 + 0.25e-4};
    const auto ub = uv_of(bumped, M);
    for (double tol : {1e-3, 1e-6}) {
        SCOPED_TRACE(tol);
        double ua2[2] = {0, 0};
        int u_st = 0;
        kv_pt_on_srf(a, M, &ua2[0], &ua2[1], 1e-3, &u_st);
        st = 7;
        EXPECT_EQ(kv_xss_local_overlap(ua2, a, ub.data(), bumped, tol, &st), tol > 1e-4 ? 1 : 0);
        EXPECT_EQ(st, 0);
    }
    for (KV_SURFACE* s : {a, b, bumped}) drop(s);
}

TEST(XssLocalOverlap, SecondOrder)
{
    int st = 0;
    const double C[3] = {0.3, -0.2, 0.5};
    KV_SURFACE* sph = kv_srf_sphere(C, 1, &st);
    KV_SURFACE* copy = kvtest::make_srf(kvtest::sphere_data(1, C));
    // The unit normal n = (0.48, 0.6, 0.64) at P = C + n; a sphere of
    // radius 0.5 inside, touching at P.
    const double n[3] = {0.48, 0.6, 0.64};
    const double P[3] = {C[0] + n[0], C[1] + n[1], C[2] + n[2]};
    const double Ci[3] = {C[0] + 0.5 * n[0], C[1] + 0.5 * n[1], C[2] + 0.5 * n[2]};
    KV_SURFACE* inner = kvtest::make_srf(kvtest::sphere_data(0.5, Ci));
    KV_SURFACE* cyl = kvtest::make_srf(kvtest::cylinder_data(1, 2));
    // The B-spline plane x = 1 touching the cylinder along x = 1, y = 0.
    kvtest::SrfData pd;
    pd.ku = {0, 1};
    pd.kv = {0, 1};
    pd.pts = {1, -1, 0, 1, 1, 0, 1, -1, 2, 1, 1, 2};
    KV_SURFACE* wall = kvtest::make_srf(pd);
    ASSERT_TRUE(sph && copy && inner && cyl && wall);
    ASSERT_EQ(kv_srf_form(copy), 0);
    // P lies off the sphere's knot lines and poles.
    EXPECT_EQ(overlap_at(sph, copy, P, 1e-6, &st), -1);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(overlap_at(copy, sph, P, 1e-6, &st), -1);
    EXPECT_EQ(st, 0);
    // Curvatures 1 and 2 along one normal: no common direction.
    EXPECT_EQ(overlap_at(copy, inner, P, 1e-6, &st), 0);
    EXPECT_EQ(st, 0);
    // The cylinder on the plane shares one direction (its ruling): 0.
    const double T[3] = {1, 0, 0.7};
    {
        const auto uc = uv_of(cyl, T), uw = uv_of(wall, T);
        st = 0;
        ASSERT_EQ(kv_xss_contact_dirs(uc.data(), cyl, uw.data(), wall, &st), 1);
    }
    EXPECT_EQ(overlap_at(cyl, wall, T, 1e-6, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(overlap_at(wall, cyl, T, 1e-6, &st), 0);
    EXPECT_EQ(st, 0);
    // A point just past the end of one patch is evaluated on the
    // continued span: the bowl over [0, 1]^2 against the bowl over
    // [-1, 2]^2 at x = 1 + 1e-9.
    KV_SURFACE* small = bowl(0, 1);
    KV_SURFACE* big = bowl(-1, 2);
    ASSERT_TRUE(small && big);
    const double x = 1 + 1e-9, y = 0.4;
    const double us[2] = {x, y}, ub[2] = {(x + 1) / 3, (y + 1) / 3};
    st = 7;
    EXPECT_EQ(kv_xss_local_overlap(us, small, ub, big, 1e-6, &st), -1);
    EXPECT_EQ(st, 0);
    st = 7;
    EXPECT_EQ(kv_xss_local_overlap(ub, big, us, small, 1e-6, &st), -1);
    EXPECT_EQ(st, 0);
    for (KV_SURFACE* s : {sph, copy, inner, cyl, wall, small, big}) drop(s);
}

// Second derivatives the procedure cannot give.
int first_order_only(double u, double v, int nu, int nv, KV_SURFACE*, double** out)
{
    if (nu > 1 || nv > 1) return -1;
    const double rows[3][3] = {{u, v, 0.5 * u}, {1, 0, 0.5}, {0, 1, 0}};
    for (int i = 0; i < (nu == 1 && nv == 1 ? 3 : 1); ++i)
        if (out[i])
            for (int k = 0; k < 3; ++k) out[i][k] = rows[i][k];
    return 0;
}

TEST(XssLocalOverlap, FailuresGiveZeroWithStatus)
{
    KV_SURFACE* a = tilted_patch(0, 0, 2, 0, 0);
    KV_SURFACE* prc = tilted_patch(0, 0, 2, 0, 0);
    ASSERT_TRUE(a && prc);
    ASSERT_NE(kvtest::attach_srf_prc(prc, first_order_only), nullptr);
    const double uv[2] = {0.5, 0.5};
    int st = 0;
    // Without second derivatives, and without a surface, there is nothing
    // to compare.
    EXPECT_EQ(kv_xss_local_overlap(uv, prc, uv, a, 1e-6, &st), 0);
    EXPECT_EQ(st, 2);
    st = 0;
    EXPECT_EQ(kv_xss_contact_dirs(uv, a, uv, prc, &st), -1);
    EXPECT_EQ(st, 2);
    st = 0;
    EXPECT_EQ(kv_xss_local_overlap(uv, a, uv, prc, 1e-6, &st), 0);
    EXPECT_EQ(st, 2);
    st = 0;
    EXPECT_EQ(kv_xss_local_overlap(uv, a, uv, nullptr, 1e-6, &st), 0);
    EXPECT_EQ(st, 2);
    // At the B-spline sphere's south pole the parametrisation collapses, but
    // the sphere's own tangent plane and curvature there still tell an
    // isolated touch of the plane below it.
    const double C[3] = {0, 0, 1};
    KV_SURFACE* sph = kvtest::make_srf(kvtest::sphere_data(1, C));
    ASSERT_TRUE(sph);
    const double pole[2] = {1, 0};
    kvtest::SrfData pd;
    pd.ku = {0, 1};
    pd.kv = {0, 1};
    pd.pts = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    KV_SURFACE* flat = kvtest::make_srf(pd);
    ASSERT_TRUE(flat);
    const double mid[2] = {0.5, 0.5};
    st = 0;
    EXPECT_EQ(kv_xss_local_overlap(pole, sph, mid, flat, 1e-6, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kv_xss_contact_dirs(pole, sph, mid, flat, &st), 0);
    EXPECT_EQ(st, 0);
    for (KV_SURFACE* s : {a, prc, sph, flat}) drop(s);
}

}  // namespace

}  // namespace xss_local_overlap_test
