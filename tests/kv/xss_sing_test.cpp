// Branches through poles.  Cone apexes against planes and other cones are
// checked against the rulings the implicit equations give: a ruling d of a
// cone with unit axis a and half-angle t satisfies d . a = cos t, a plane
// through the apex with normal n holds it when d . n = 0.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/analytic/kv_xss_sing.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "pole_fixtures.h"

namespace xss_sing_test {

namespace {

using namespace poletest;

std::vector<KV_XSS_SING_PT*> chain(KV_XSS_SING_PT* p)
{
    std::vector<KV_XSS_SING_PT*> out;
    for (; p; p = p->next) out.push_back(p);
    return out;
}

// The two unit rulings shared by cones about unit axes a, b of half-angles
// s, t (degrees) with a common apex.
std::vector<P3> common_rulings(const P3& a, const P3& b, double s, double t)
{
    const double cs = std::cos(s * M_PI / 180), ct = std::cos(t * M_PI / 180), g = dot(a, b);
    // d = x a + y b + z (a x b): x + g y = cs, g x + y = ct.
    const double x = (cs - g * ct) / (1 - g * g), y = (ct - g * cs) / (1 - g * g);
    const P3 base = comb(x, a, y, b);
    const P3 c = cross(a, b);
    const double z = std::sqrt((1 - dot(base, base)) / dot(c, c));
    return {comb(1.0, base, z, c), comb(1.0, base, -z, c)};
}

bool near_any(const P3& d, const std::vector<P3>& set, double tol)
{
    for (const P3& e : set)
        if (std::fabs(dot(d, e) - 1.0) < tol) return true;
    return false;
}

// The unit ruling of cone A at its side parameter t (v along the apex).
P3 ruling_at(KV_SURFACE* A, double v)
{
    double P[3];
    kv_eval_srf_pt(*A->noden->u, v, A, P);
    return unit(of(P));
}

TEST(XssSing, ApexAgainstCuttingPlaneGivesTheTwoRulings)
{
    const P3 z = {0, 0, 1};
    for (double phi : {60.0, 75.0, 89.0}) {
        Srf A(cone(z, 45.0));
        const P3 n = {std::sin(phi * M_PI / 180), 0, std::cos(phi * M_PI / 180)};
        Srf B(plane(n, 1.5, 2.5));
        // d = (cos q, sin q, 1) / sqrt 2 with d . n = 0.
        const double cq = -std::cos(phi * M_PI / 180) / std::sin(phi * M_PI / 180);
        const double sq = std::sqrt(1 - cq * cq);
        const std::vector<P3> want = {unit({cq, sq, 1}), unit({cq, -sq, 1})};
        KV_SNODE* cache = A.s->node;
        int st = -7;
        KV_XSS_SING_PT* c = kv_xss_sing(A.s, 3, B.s, 1.5, 2.5, &st);
        EXPECT_EQ(st, 0);
        const auto recs = chain(c);
        ASSERT_EQ(recs.size(), 2u) << phi;
        EXPECT_EQ(A.s->node, cache);
        EXPECT_EQ(recs[0]->orient, -recs[1]->orient);
        for (KV_XSS_SING_PT* r : recs) {
            EXPECT_NE(r->orient, 0);
            EXPECT_TRUE(near_any(of(r->T), want, 1e-10)) << phi;
            EXPECT_NEAR(std::fabs(dot(of(r->N), n)), 1.0, 1e-12);
            EXPECT_NEAR(dot(of(r->K), of(r->T)), 0.0, 1e-12);
            EXPECT_EQ(r->kind, 1);
            EXPECT_EQ(r->degen, 0);
            EXPECT_EQ(r->uvA[0], *A.s->node0->u);
            EXPECT_EQ(r->posA_u, -2);
            EXPECT_EQ(r->after_b, 99);
            EXPECT_EQ(r->reserved, 99);
            // T is the ruling through the record's side parameter, and its
            // image on the plane runs along T.
            EXPECT_NEAR(dot(ruling_at(A.s, r->uvA[1]), of(r->T)), 1.0, 1e-10);
            double P[3], Pu[3], Pv[3];
            kv_eval_srf_d1(r->uvB[0], r->uvB[1], B.s, P, Pu, Pv);
            const P3 img = unit(comb(r->duvB[0], of(Pu), r->duvB[1], of(Pv)));
            EXPECT_NEAR(dot(img, of(r->T)), 1.0, 1e-10);
            EXPECT_NEAR(std::hypot(r->duvA[0], r->duvA[1]), 1.0, 1e-12);
            EXPECT_GT(r->duvA[0], 0.0);  // side 3: leaving u minimum
            // D . n changes sign the way orient says (side 3 turns it).
            EXPECT_EQ(r->orient, r->before_a > 0 ? -1 : 1);
            EXPECT_EQ(r->after_a, -r->before_a);
        }
        kv_free_sing_pts(&c);
    }
}

TEST(XssSing, TangentPlaneGivesADoubleRootWithoutOrientation)
{
    Srf A(cone({0, 0, 1}, 45.0));
    // The ruling at a side parameter inside a span, and the cone's tangent
    // plane along it.
    const double v = 0.3 * *A.s->node0->v + 0.7 * *A.s->noden->v;
    const P3 d = ruling_at(A.s, v);
    const P3 n = unit(cross(d, cross({0, 0, 1}, d)));
    Srf B(plane(n, 2, 2));
    int st = -7;
    KV_XSS_SING_PT* c = kv_xss_sing(A.s, 3, B.s, 2, 2, &st);
    EXPECT_EQ(st, 0);
    const auto recs = chain(c);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]->orient, 0);
    EXPECT_NEAR(recs[0]->uvA[1], v, 1e-6);
    EXPECT_NEAR(dot(of(recs[0]->T), d), 1.0, 1e-10);
    kv_free_sing_pts(&c);
}

TEST(XssSing, RootOnAnInnerKnotReportsItsSpanSide)
{
    Srf A(cone({0, 0, 1}, 30.0));
    KV_CPOINT* br = kv_srf_v_breaks(A.s);
    ASSERT_NE(br, nullptr);
    ASSERT_NE(br->next, nullptr);
    const double vk = br->next->P[0];  // the first inner knot
    kv_cpt_list_free(&br, 1);
    const P3 d = ruling_at(A.s, vk);
    // The plane through the axis and that ruling.
    const P3 n = unit(cross(d, {0, 0, 1}));
    Srf B(plane(n, 2, 2));
    int st = -7;
    KV_XSS_SING_PT* c = kv_xss_sing(A.s, 3, B.s, 2, 2, &st);
    const auto recs = chain(c);
    ASSERT_EQ(recs.size(), 2u);
    int on_knot = 0;
    for (KV_XSS_SING_PT* r : recs) {
        if (std::fabs(r->uvA[1] - vk) > 1e-9) continue;
        ++on_knot;
        EXPECT_TRUE(r->posA_v == 1 || r->posA_v == -1);
        EXPECT_NEAR(dot(of(r->T), d), 1.0, 1e-10);
        // The slope from the span on the reported side: the branch runs
        // straight along the ruling, so the cone's own second derivative
        // across the side (zero for a degree-1 u) leaves s = 0.
        EXPECT_NEAR(r->duvA[1], 0.0, 1e-9);
    }
    EXPECT_EQ(on_knot, 1);
    kv_free_sing_pts(&c);
}

// Status codes and position codes of the regular point, as a table.
TEST(XssSing, StatusAndPositionCodes)
{
    const P3 n = {std::sin(1.2), 0, std::cos(1.2)};
    struct Case {
        double cu, cv;  // the apex on the plane
        double u, v;    // the point given
        int side;
        int status;
        int pu, pv;
    } cases[] = {
        {2, 2, 2, 2, 3, 0, 0, 0},     {0, 2, 0, 2, 3, 0, -2, 0},  {4, 4, 4, 4, 3, 0, 2, 2},
        {2, 4, 2, 4, 3, 0, 0, 2},     {2, 2, 5, 2, 3, 5, 0, 0},   {2, 2, 2, -1, 3, 5, 0, 0},
        {2, 2, 2, 2, 1, 1, 0, 0},     {2, 2, 2, 2, 0, 1, 0, 0},
    };
    for (const Case& k : cases) {
        Srf A(cone({0, 0, 1}, 45.0));
        Srf B(plane(n, k.cu, k.cv));
        int st = -7;
        KV_XSS_SING_PT* c = kv_xss_sing(A.s, k.side, B.s, k.u, k.v, &st);
        EXPECT_EQ(st, k.status) << k.u << " " << k.v << " side " << k.side;
        if (k.status) {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        const auto recs = chain(c);
        ASSERT_EQ(recs.size(), 2u);
        for (KV_XSS_SING_PT* r : recs) {
            EXPECT_EQ(r->posB_u, k.pu);
            EXPECT_EQ(r->posB_v, k.pv);
            EXPECT_EQ(r->uvB[0], k.u);
            EXPECT_EQ(r->uvB[1], k.v);
        }
        kv_free_sing_pts(&c);
    }
    // Inner knots of B's cached span: the codes -1 and 1.
    {
        Srf A(cone({0, 0, 1}, 45.0));
        const double C[3] = {0, 0, 0};
        int st0 = 0;
        Srf B(kv_srf_sphere(C, 1.0, &st0));
        KV_CPOINT* vb = kv_srf_v_breaks(B.s);
        const double v1 = vb->next->P[0];
        kv_cpt_list_free(&vb, 1);
        const double u = 0.5 * (*B.s->node0->u + *B.s->noden->u);
        for (int dir : {1, -1}) {
            kv_srf_find_span_dir(u, v1, 0, dir, B.s);
            int st = -7;
            KV_XSS_SING_PT* c = kv_xss_sing(A.s, 3, B.s, u, v1, &st);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->posB_v, -dir);
            kv_free_sing_pts(&c);
        }
    }
    // B's normal vanishing: B's own apex.
    Srf A(cone({0, 0, 1}, 45.0));
    Srf B(cone({1, 0, 0}, 30.0));
    const double u0 = *B.s->node0->u, v0 = *B.s->node0->v;
    kv_srf_find_span(u0, v0, B.s);
    int st = -7;
    EXPECT_EQ(kv_xss_sing(A.s, 3, B.s, u0, v0, &st), nullptr);
    EXPECT_EQ(st, 3);
}

TEST(XssSingPolePole, ConesApexToApexGiveTheirCommonRulings)
{
    const P3 a = {0, 0, 1};
    // 40 degrees apart: a coordinate chart (z) exists; 60 and 45-degree
    // cones: none, the circle-plane construction.
    struct Case {
        double angle, s, t;
    } cases[] = {{40, 30, 30}, {40, 25, 35}, {60, 45, 45}, {70, 40, 50}};
    for (const Case& k : cases) {
        const P3 b = {std::sin(k.angle * M_PI / 180), 0, std::cos(k.angle * M_PI / 180)};
        Srf A(cone(a, k.s));
        Srf B(cone(b, k.t));
        const std::vector<P3> want = common_rulings(a, b, k.s, k.t);
        int st = -7;
        KV_XSS_SING_PT* c = kv_xss_sing_pole_pole(A.s, 3, B.s, 3, &st);
        EXPECT_EQ(st, 0);
        const auto recs = chain(c);
        ASSERT_GE(recs.size(), 2u) << k.angle;
        std::vector<P3> got;
        for (KV_XSS_SING_PT* r : recs) {
            EXPECT_TRUE(near_any(of(r->T), want, 1e-8)) << k.angle;
            EXPECT_NEAR(dot(ruling_at(B.s, r->uvB[1]), of(r->T)), 1.0, 1e-8);
            EXPECT_EQ(r->kind, 1);
            EXPECT_EQ(r->degen, 0);
            EXPECT_EQ(r->mult, 99);
            EXPECT_NE(r->orient, 0);
            EXPECT_EQ(r->after_a, -r->before_a);
            EXPECT_EQ(r->after_b, -r->before_b);
            EXPECT_EQ(r->posA_u, -2);
            EXPECT_EQ(r->posB_u, -2);
            got.push_back(of(r->T));
        }
        EXPECT_TRUE(near_any(want[0], got, 1e-8));
        EXPECT_TRUE(near_any(want[1], got, 1e-8));
        kv_free_sing_pts(&c);
    }
}

TEST(XssSingPolePole, BothParametersOnInnerKnotsGiveFourRecords)
{
    Srf A(cone({0, 0, 1}, 30.0));
    Srf B(cone({0, 0, 1}, 30.0));
    KV_CPOINT* br = kv_srf_v_breaks(A.s);
    const double vk = br->next->P[0];
    kv_cpt_list_free(&br, 1);
    const P3 d = ruling_at(A.s, vk);
    // B turned about the shared ruling: that ruling stays at B's knot.
    const double O[3] = {0, 0, 0};
    kv_rotate(B.s, O, d.data(), 50.0);
    int st = -7;
    KV_XSS_SING_PT* c = kv_xss_sing_pole_pole(A.s, 3, B.s, 3, &st);
    EXPECT_EQ(st, 0);
    std::vector<std::array<int, 2>> codes;
    for (KV_XSS_SING_PT* r : chain(c)) {
        if (std::fabs(dot(of(r->T), d) - 1.0) > 1e-8) continue;
        EXPECT_NEAR(r->uvA[1], vk, 1e-8);
        EXPECT_NEAR(r->uvB[1], vk, 1e-8);
        codes.push_back({r->posA_v, r->posB_v});
    }
    const std::vector<std::array<int, 2>> want = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}};
    EXPECT_EQ(codes, want);
    kv_free_sing_pts(&c);
}

// Only A's parameter on an inner knot: two records, A's span ending there
// and then starting there, B's code unchanged.
TEST(XssSingPolePole, OneParameterOnAnInnerKnotGivesTwoRecords)
{
    Srf A(cone({0, 0, 1}, 30.0));
    KV_CPOINT* br = kv_srf_v_breaks(A.s);
    const double vk = br->next->P[0];
    kv_cpt_list_free(&br, 1);
    const P3 d = ruling_at(A.s, vk);
    // A cone about b that holds d.
    const P3 b = unit({0.3, -0.2, 1});
    Srf B(cone(b, std::acos(dot(d, b)) * 180 / M_PI));
    int st = -7;
    KV_XSS_SING_PT* c = kv_xss_sing_pole_pole(A.s, 3, B.s, 3, &st);
    std::vector<std::array<int, 2>> codes;
    for (KV_XSS_SING_PT* r : chain(c))
        if (std::fabs(dot(of(r->T), d) - 1.0) < 1e-8) codes.push_back({r->posA_v, r->posB_v});
    const std::vector<std::array<int, 2>> want = {{1, 0}, {-1, 0}};
    EXPECT_EQ(codes, want);
    kv_free_sing_pts(&c);
}

TEST(XssSingPolePole, NoSharedDirectionAndNonPoles)
{
    // Opposite axes: the direction curves lie in opposite half-spaces of z.
    Srf A(cone({0, 0, 1}, 30.0));
    Srf B(cone({0, 0, -1}, 30.0));
    int st = -7;
    EXPECT_EQ(kv_xss_sing_pole_pole(A.s, 3, B.s, 3, &st), nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kv_xss_sing_pole_pole(A.s, 1, B.s, 3, &st), nullptr);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(kv_xss_sing_pole_pole(A.s, 3, B.s, 0, &st), nullptr);
    EXPECT_EQ(st, 2);
}

TEST(XssSingChain, BuildUnlinkAndFree)
{
    KV_XSS_SING_PT* a = kv_bld_sing_pt(nullptr, nullptr);
    KV_XSS_SING_PT* c = kv_bld_sing_pt(a, nullptr);
    KV_XSS_SING_PT* b = kv_bld_sing_pt(a, c);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(kv_bld_sing_pt(a, c), nullptr);  // not neighbours
    EXPECT_EQ(kv_free_sing_pt(&b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(kv_free_sing_pt(&b), 1);
    // Freed from its last record: the whole chain goes.
    EXPECT_EQ(kv_free_sing_pts(&c), 0);
    EXPECT_EQ(c, nullptr);
    KV_XSS_SING_PT* none = nullptr;
    EXPECT_EQ(kv_free_sing_pts(&none), 1);
    EXPECT_EQ(none, nullptr);
}

TEST(PoleDirCrv, DirectionsOfAConeAndADroppedCoordinate)
{
    Srf A(cone(unit({1, 2, 2}), 35.0));
    KV_SPLINE* D = kv_srf_pole_dir_crv(A.s, 3);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(kv_srf_pole_dir_crv(A.s, 4), nullptr);
    const P3 a = unit({1, 2, 2});
    const double t0 = *D->node0->t, t1 = *D->noden->t;
    KV_SPLINE* E = kv_bs_drop_coord(D, 2);
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->dim, 2);
    EXPECT_EQ(kv_bs_drop_coord(D, 3), nullptr);
    EXPECT_EQ(kv_bs_drop_coord(D, -1), nullptr);
    for (int i = 0; i <= 16; ++i) {
        const double t = t0 + (t1 - t0) * i / 16.0;
        double P[3], Q[2];
        kv_eval_crv_pt(t, (KV_OB*)D, P);
        // Every direction is on the cone: angle 35 degrees to the axis,
        // and along the ruling at that side parameter.
        EXPECT_NEAR(dot(unit(of(P)), a), std::cos(35 * M_PI / 180), 1e-12);
        EXPECT_NEAR(dot(unit(of(P)), ruling_at(A.s, t)), 1.0, 1e-12);
        kv_eval_crv_pt(t, (KV_OB*)E, Q);
        EXPECT_NEAR(Q[0], P[0] / P[2], 1e-12);
        EXPECT_NEAR(Q[1], P[1] / P[2], 1e-12);
    }
    kv_bs_free(&D);
    kv_bs_free(&E);
}

}  // namespace

}  // namespace xss_sing_test
