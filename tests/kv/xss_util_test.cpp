// Surface intersection utilities: the 3-D result header's builder, the
// directions of a homogeneous quadratic, the contact directions of touching
// surfaces, the duplicate test of common-normal points and the angle roots'
// edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/numeric/kv_quad_dirs.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/intersect/analytic/kv_xss_util.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace xss_util_test {

namespace {

void drop(KV_SURFACE* s)
{
    KV_OB* o = s;
    kv_delete(&o);
}

// A flat degree-1 patch of dimension dim.
KV_SURFACE* flat(int dim)
{
    kvtest::SrfData d;
    d.dim = dim;
    d.ku = {0, 1};
    d.kv = {0, 1};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            d.pts.push_back(i);
            d.pts.push_back(j);
            if (dim == 3) d.pts.push_back(0);
        }
    return kvtest::make_srf(d);
}

TEST(BldXss3d, ListsMadeOrKept)
{
    KV_SURFACE* a2 = flat(2);
    KV_SURFACE* b2 = flat(2);
    KV_SURFACE* c3 = flat(3);
    ASSERT_TRUE(a2 && b2 && c3);
    struct Case {
        KV_SURFACE *a, *b;
        int dim;
    } cases[] = {{a2, b2, 2}, {a2, c3, 3}, {c3, a2, 3}, {a2, nullptr, 3}, {nullptr, b2, 3}, {nullptr, nullptr, 3}};
    for (const Case& c : cases) {
        KV_XSS_3D_HEADER* h = kv_bld_xss3d(c.a, c.b, nullptr, nullptr, nullptr, 0.25);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->srfA, c.a);
        EXPECT_EQ(h->srfB, c.b);
        EXPECT_EQ(h->ftol, 0.25);
        ASSERT_TRUE(h->x_crvs && h->x_pts && h->x_crvs_ov);
        EXPECT_NE((void*)h->x_crvs, (void*)h->x_crvs_ov);
        EXPECT_EQ(h->x_crvs->crvs0, nullptr);
        EXPECT_EQ(h->x_crvs_ov->crvs0, nullptr);
        EXPECT_EQ(h->x_pts->n, 0);
        EXPECT_EQ(h->x_pts->dim, c.dim);
        EXPECT_EQ(kv_free_xss3d(&h), 0);
        EXPECT_EQ(h, nullptr);
    }
    // Given lists become the header's.
    KV_CRVS_LIST* l1 = kv_bld_crvl(nullptr);
    KV_CRVS_LIST* l2 = kv_bld_crvl(nullptr);
    KV_CP_LIST* p = kv_bld_cp_list(nullptr, nullptr, 0, 5);
    KV_XSS_3D_HEADER* h = kv_bld_xss3d(a2, c3, l1, p, l2, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->x_crvs, l1);
    EXPECT_EQ(h->x_pts, p);
    EXPECT_EQ(h->x_crvs_ov, l2);
    EXPECT_EQ(kv_free_xss3d(&h), 0);
    drop(a2);
    drop(b2);
    drop(c3);
}

TEST(QuadDirs, Cases)
{
    const double r = 1 / std::sqrt(2.0);
    struct Case {
        const char* name;
        double a, b, c;
        int n;
        double d1[2], d2[2];
    } cases[] = {
        {"zero", 0, 0, 0, -1, {0, 0}, {0, 0}},
        {"x y", 0, 3, 1e-18, 2, {1, 0}, {0, 1}},
        {"x^2", 2, 1e-18, 0, 1, {0, 1}, {0, 1}},
        {"y^2", 0, 0, -4, 1, {1, 0}, {1, 0}},
        {"x^2 + y^2", 1, 0, 1, 0, {0, 0}, {0, 0}},
        {"x^2 - y^2", 1, 0, -1, 2, {r, -r}, {r, r}},
        {"(x - y)^2", 1, -2, 1, 1, {r, r}, {r, r}},
        {"x (x + 2 y)", 1, 2, 0, 2, {2 / std::sqrt(5.0), -1 / std::sqrt(5.0)}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double d1[2] = {9, 9}, d2[2] = {9, 9};
        ASSERT_EQ(kv_quad_dirs(c.a, c.b, c.c, 1.5e-8, d1, d2), c.n);
        // Directions up to sign.
        const double s1 = d1[0] * c.d1[0] + d1[1] * c.d1[1] < 0 ? -1 : 1;
        const double s2 = d2[0] * c.d2[0] + d2[1] * c.d2[1] < 0 ? -1 : 1;
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(s1 * d1[k], c.d1[k], 1e-12);
            EXPECT_NEAR(s2 * d2[k], c.d2[k], 1e-12);
        }
        if (c.n > 0) {
            EXPECT_NEAR(c.a * d1[0] * d1[0] + c.b * d1[0] * d1[1] + c.c * d1[1] * d1[1], 0, 1e-12);
        }
    }
}

// (u, v) of a point on a surface.
std::vector<double> uv_of(KV_SURFACE* s, const double* P)
{
    double u = 0, v = 0;
    int st = 0;
    EXPECT_EQ(kv_pt_on_srf(s, P, &u, &v, 1e-7, &st), 1);
    return {u, v};
}

TEST(ContactDirs, TouchingSurfaces)
{
    const double O[3] = {0, 0, 0};
    const double q00[3] = {-1, -1, 0}, q10[3] = {1, -1, 0}, q01[3] = {-1, 1, 0};
    KV_SURFACE* plane = kv_srf_plane_3pt(q00, q10, q01);
    // z = x y / 2 on [-1, 1]^2: a saddle touching the plane at O, with
    // asymptotic directions x and y.
    const double s00[3] = {-1, -1, 0.5}, s10[3] = {1, -1, -0.5}, s11[3] = {1, 1, 0.5}, s01[3] = {-1, 1, -0.5};
    KV_SURFACE* saddle = kv_srf_bilinear_4pt(s00, s10, s11, s01);
    int st = 0;
    const double P[3] = {-2, 0, 1}, Q[3] = {2, 0, 1}, C[3] = {0, 0, 1}, C2[3] = {0, 0, 0.5};
    KV_SURFACE* cyl = kv_srf_cylinder(P, Q, 1, &st);
    KV_SURFACE* sph = kv_srf_sphere(C, 1, &st);
    KV_SURFACE* small = kv_srf_sphere(C2, 0.5, &st);
    ASSERT_TRUE(plane && saddle && cyl && sph && small);
    auto uvp = uv_of(plane, O);
    auto run = [&](KV_SURFACE* a, KV_SURFACE* b, double* d1, double* d2) {
        auto ua = uv_of(a, O), ub = uv_of(b, O);
        KV_SPT_GRID2 ga, gb;
        KV_SPOINT* x = kv_init_spt_d2(&ga);
        KV_SPOINT* y = kv_init_spt_d2(&gb);
        kv_eval_srf_spt(ua[0], ua[1], 2, 2, a, x);
        kv_eval_srf_spt(ub[0], ub[1], 2, 2, b, y);
        int status = 0;
        const int n = kv_xss_sing_tangents(x, y, d1, d2, &status);
        EXPECT_EQ(status, 0);
        status = 0;
        EXPECT_EQ(kv_xss_contact_dirs(ua.data(), a, ub.data(), b, &status), n);
        EXPECT_EQ(status, 0);
        return n;
    };
    double d1[3], d2[3];
    // The saddle: the two axes, each a zero of z = x y.
    ASSERT_EQ(run(plane, saddle, d1, d2), 2);
    EXPECT_NEAR(std::fabs(d1[0]) + std::fabs(d2[0]), 1, 1e-9);
    EXPECT_NEAR(std::fabs(d1[1]) + std::fabs(d2[1]), 1, 1e-9);
    EXPECT_NEAR(d1[2], 0, 1e-12);
    EXPECT_NEAR(d1[0] * d1[1], 0, 1e-9);
    // Swapping the surfaces (the normals' orientation) keeps the pair.
    double e1[3], e2[3];
    ASSERT_EQ(run(saddle, plane, e1, e2), 2);
    // Direction 1 is where, turning from it clockwise about A's normal (from
    // e1 towards e2 of the frame e1 = n x e2), A rises above B (falls below
    // it when the normals disagree): the height difference of the plane and
    // z = x y / 2 along the normal just past d1.
    auto after_d1 = [](const double* n, const double* d) {
        double m[3], r[3];
        kv_v_cross(d, n, m);
        kv_v_comb2(std::cos(0.1), d, std::sin(0.1), m, r, 3);
        return -n[2] * r[0] * r[1] / 2;
    };
    const double up[3] = {0, 0, 1}, dn[3] = {0, 0, -1};
    EXPECT_GT(after_d1(up, d1), 0);
    // The plane's normal turned over: the order of the pair turns too.
    KV_SURFACE* down = kv_srf_plane_3pt(q00, q01, q10);
    ASSERT_EQ(run(down, saddle, e1, e2), 2);
    EXPECT_NEAR(std::fabs(kv_v_dot(e1, d2, 3)), 1, 1e-9);
    EXPECT_NEAR(std::fabs(kv_v_dot(e2, d1, 3)), 1, 1e-9);
    EXPECT_LT(after_d1(dn, e1), 0);
    // The saddle turned by 0.5 about z, so that the frame sees all three
    // coefficients.
    {
        const double c = std::cos(0.5), s = std::sin(0.5);
        auto turn = [&](const double* p, double* q) {
            q[0] = c * p[0] - s * p[1];
            q[1] = s * p[0] + c * p[1];
            q[2] = p[2];
        };
        double r00[3], r10[3], r11[3], r01[3];
        turn(s00, r00), turn(s10, r10), turn(s11, r11), turn(s01, r01);
        KV_SURFACE* rs = kv_srf_bilinear_4pt(r00, r10, r11, r01);
        ASSERT_EQ(run(plane, rs, d1, d2), 2);
        auto after = [&](const double* n, const double* d) {
            double m[3], r[3];
            kv_v_cross(d, n, m);
            kv_v_comb2(std::cos(0.1), d, std::sin(0.1), m, r, 3);
            const double x = c * r[0] + s * r[1], y = -s * r[0] + c * r[1];
            return -n[2] * x * y / 2;
        };
        EXPECT_GT(after(up, d1), 0);
        EXPECT_NEAR(std::fabs(kv_v_dot(d1, d2, 3)), 0, 1e-9);
        drop(rs);
    }
    drop(down);
    // The cylinder lies on the plane along x.
    ASSERT_EQ(run(cyl, plane, d1, d2), 1);
    EXPECT_NEAR(std::fabs(d1[0]), 1, 1e-9);
    EXPECT_EQ(d1[0], d2[0]);
    // A sphere touches at an isolated point; two spheres touching inside
    // one another at O likewise; a sphere against itself agrees to second
    // order in every direction.
    EXPECT_EQ(run(sph, plane, d1, d2), 0);
    EXPECT_EQ(d1[0], 0.0);
    EXPECT_EQ(run(sph, small, d1, d2), 0);
    auto us = uv_of(sph, O);
    int status = 0;
    EXPECT_EQ(kv_xss_contact_dirs(us.data(), sph, us.data(), sph, &status), -1);
    EXPECT_EQ(status, 0);
    (void)uvp;
    for (KV_SURFACE* s : {plane, saddle, cyl, sph, small}) drop(s);
}

// Two contact directions closer than the angle tolerance become their
// middle: the flat plane against z = y^2 - 0.005 x y, whose zero set is y =
// 0 and y = 0.005 x.
TEST(ContactDirs, CloseDirectionsMerge)
{
    KV_SPT_GRID2 ga{}, gb{};
    KV_SPOINT* a = kv_init_spt_d2(&ga);
    KV_SPOINT* b = kv_init_spt_d2(&gb);
    for (KV_SPT_GRID2* g : {&ga, &gb}) {
        g->v[1][0] = 1;
        g->v[2][1] = 1;
    }
    gb.v[4][2] = -0.005;
    gb.v[5][2] = 2;
    double d1[3], d2[3];
    int status = 0;
    ASSERT_EQ(kv_xss_sing_tangents(a, b, d1, d2, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(std::fabs(d1[1] / d1[0]), 0.0025, 1e-6);
    EXPECT_EQ(d1[1], d2[1]);
    // Far enough apart (y = 0.05 x) they stay two.
    gb.v[4][2] = -0.05;
    ASSERT_EQ(kv_xss_sing_tangents(a, b, d1, d2, &status), 2);
}

TEST(CnptKnown, ParametersOrPoints)
{
    auto mk = [](double a, double b, double x) {
        KV_SSI_CNPT p{};
        p.pVa[0] = a;
        p.pVb[0] = b;
        p.Va[0] = x;
        p.Vb[0] = x + 1;
        return p;
    };
    KV_SSI_CNPT r1 = mk(0.1, 0.2, 5), r2 = mk(0.3, 0.4, 7);
    r1.next = r1.prev = &r2;
    r2.next = r2.prev = &r1;
    struct Case {
        const char* name;
        KV_SSI_CNPT p;
        int known;
    } cases[] = {
        {"same (u, v) on A", mk(0.3 + 5e-11, 0.9, 0), 1},
        {"same (u, v) on B", mk(0.9, 0.2 - 5e-11, 0), 1},
        {"both points within tol", mk(0.9, 0.9, 7 + 1e-4), 1},
        {"apart", mk(0.3 + 2e-10, 0.9, 7 + 2e-3), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv_ssi_cnpt_known(&c.p, &r1, 1e-3), c.known);
    }
    KV_SSI_CNPT one = mk(0.9, 0.9, 7);
    one.Vb[0] = 0;  // only Va near r2's
    EXPECT_EQ(kv_ssi_cnpt_known(&one, &r1, 1e-3), 0);
    EXPECT_EQ(kv_ssi_cnpt_known(&one, nullptr, 1e-3), 0);
}

// Roots of the angle equation next to c = +-1: within 1e-6 in c^2 one angle.
TEST(TrigPolyRoots, NearPlusMinusOne)
{
    struct Case {
        double c;
        int n;
    } cases[] = {{1 - 1e-7, 1}, {1 - 1e-6, 2}, {-1 + 1e-7, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c);
        const double A[2] = {-k.c, 1}, B[1] = {0};
        double t[16];
        ASSERT_EQ(kv_trig_poly_roots(A, 1, B, 0, t), k.n);
        EXPECT_NEAR(std::cos(t[0]), k.c, 1e-12);
    }
}

}  // namespace

}  // namespace xss_util_test
