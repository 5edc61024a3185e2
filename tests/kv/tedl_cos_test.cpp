// Curves on faces as KV_TEDL rings: lines and arcs on a plane square with
// a round hole, on a cylinder across its seam, a meridian on a sphere face
// and a curve on a bicubic, given in 3-D, as a p-curve or both; an
// intersection curve cut on its two faces; boundary edges of one face lying
// on another; kinks of cut curves.  Truth: closed-form crossing points,
// dense samples of every record's two curves against each other and
// against the expected curve.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "cos_fixtures.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_iso.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_cos.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace tedl_cos_test {

using namespace kvtest;

namespace {

using P3 = std::array<double, 3>;

template <class T> void drop(T* p)
{
    KV_OB* ob = p;
    if (ob) kv_delete(&ob);
}

std::vector<KV_TEDL*> nodes(KV_TEDL* r)
{
    std::vector<KV_TEDL*> v;
    for (KV_TEDL* n = r; n; n = n->next == r ? nullptr : n->next) v.push_back(n);
    return v;
}

void free_ring(KV_TEDL* r)
{
    kv_free_tedl_list(&r);
}

P3 at(KV_OB* c, double t)
{
    P3 p{0, 0, 0};
    EXPECT_GE(kv_eval1_0(t, c, p.data()), 0);
    return p;
}

P3 on_srf(KV_SURFACE* s, double u, double v)
{
    P3 p{0, 0, 0};
    EXPECT_GE(kv_eval2_0(u, v, s, p.data()), 0);
    return p;
}

double dist(const P3& a, const P3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

std::array<double, 2> dom(KV_OB* c)
{
    std::array<double, 2> d{0, 0};
    EXPECT_EQ(kv_domain(c, d.data()), 0);
    return d;
}

// Largest distance from the dense samples of the p-curve's image to the
// 3-D curve (nearest point by a global search) and back.
double pedge_off_edge(KV_TEDGE* te, KV_SURFACE* srf)
{
    double worst = 0;
    const auto dp = dom(te->pedge);
    const auto de = dom(te->edge);
    for (int i = 0; i <= 40; ++i) {
        const double s = dp[0] + (dp[1] - dp[0]) * i / 40;
        const P3 uv = at(te->pedge, s);
        const P3 S = on_srf(srf, uv[0], uv[1]);
        double t = de[0];
        EXPECT_GE(kv_crv_closest_param(te->edge, S.data(), 0, &t), 0);
        worst = std::fmax(worst, dist(S, at(te->edge, t)));
    }
    return worst;
}

// Largest value of off() over dense samples of the record's 3-D curve.
double edge_off(KV_TEDGE* te, const std::function<double(const P3&)>& off)
{
    double worst = 0;
    const auto d = dom(te->edge);
    for (int i = 0; i <= 40; ++i) worst = std::fmax(worst, off(at(te->edge, d[0] + (d[1] - d[0]) * i / 40)));
    return worst;
}

// What one record should be: its 3-D ends and the edges it starts and
// ends on (null for a free end).
struct Want {
    P3 a, b;
    KV_TEDGE* ote0;
    KV_TEDGE* ote1;
};

// Every record against its wanted ends and edges: curves within tol of
// each other and of the expected curve, the crossed edges' parameters at
// the crossing, free ends at 99999.
void expect_ring(KV_TEDL* r, KV_SURFACE* srf, const std::vector<Want>& want, double tol,
                 const std::function<double(const P3&)>& off)
{
    std::vector<KV_TEDL*> got = nodes(r);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        KV_TEDL* n = got[i];
        ASSERT_TRUE(n->te && n->te->edge && n->te->pedge);
        EXPECT_EQ(n->te->owner, nullptr);
        EXPECT_EQ(n->te->twin, nullptr);
        EXPECT_EQ(n->te->gcon, -1);
        EXPECT_EQ(n->eonf0, 1);
        EXPECT_EQ(n->ff_tan1, 1);
        const auto de = dom(n->te->edge), dp = dom(n->te->pedge);
        EXPECT_NEAR(de[0], dp[0], 1e-12);
        EXPECT_NEAR(de[1], dp[1], 1e-12);
        EXPECT_LT(dist(at(n->te->edge, de[0]), want[i].a), 10 * tol);
        EXPECT_LT(dist(at(n->te->edge, de[1]), want[i].b), 10 * tol);
        EXPECT_LT(pedge_off_edge(n->te, srf), 10 * tol);
        EXPECT_LT(edge_off(n->te, off), 10 * tol);
        for (int end = 0; end < 2; ++end) {
            KV_TEDGE* ote = end ? n->ote1 : n->ote0;
            const double ps = end ? n->ps1 : n->ps0, t = end ? n->t1 : n->t0;
            const double tps = end ? n->tps1 : n->tps0;
            const double* tuv = end ? n->tuv1 : n->tuv0;
            const P3& X = end ? want[i].b : want[i].a;
            EXPECT_EQ(ote, end ? want[i].ote1 : want[i].ote0);
            if (!ote) {
                EXPECT_EQ(ps, KV_COS_NONE);
                EXPECT_EQ(t, KV_COS_NONE);
                continue;
            }
            const P3 uv = at(ote->pedge, ps);
            EXPECT_LT(dist(on_srf(srf, uv[0], uv[1]), X), 10 * tol);
            if (ote->edge) {
                EXPECT_LT(dist(at(ote->edge, t), X), 10 * tol);
            }
            if (ote->twin) {
                const P3 tw = at(ote->twin->pedge, tps);
                EXPECT_NEAR(tw[0], tuv[0], 1e-9);
                EXPECT_NEAR(tw[1], tuv[1], 1e-9);
                EXPECT_LT(dist(on_srf(srf, tuv[0], tuv[1]), X), 10 * tol);
            }
        }
    }
}

enum Given { k3d = 1, k2d = 2, kBoth = 3 };

KV_TEDL* build(KV_FACE* f, KV_CURVE* pc, KV_CURVE* c3, int given, int keep, int* failed)
{
    return kv_bld_tedl_crv_on_srf(f, (given & k2d) ? pc : nullptr, (given & k3d) ? c3 : nullptr,
                                  1e-6, keep, failed);
}

KV_CURVE* boxed(KV_SPLINE* bs)
{
    KV_CURVE* c = kv_crv_from_bs(bs);
    kv_obj_box(c);
    return c;
}

}  // namespace

// Lines on the square with the hole: across the hole, across the whole
// square, wholly inside; the three ways of giving the curve agree.
TEST(TedlCrvOnSrf, HoledPlaneLines)
{
    KV_FACE* face = cos_holed_plane();
    const double r3 = std::sqrt(0.75);
    KV_TEDGE* hole_w = cos_edge(face, 1, 2);  // 180 .. 90 degrees
    KV_TEDGE* hole_e = cos_edge(face, 1, 3);  // 90 .. 0
    struct Case {
        const char* what;
        std::array<double, 4> line;  // (x0, y0) -> (x1, y1) on z = 0
        int given;
        std::vector<Want> want;
    };
    KV_TEDGE* left = cos_edge(face, 0, 3);
    KV_TEDGE* right = cos_edge(face, 0, 1);
    const std::vector<Want> across_hole = {{{0.5, 2.5, 0}, {2 - r3, 2.5, 0}, nullptr, hole_w},
                                           {{2 + r3, 2.5, 0}, {3.5, 2.5, 0}, hole_e, nullptr}};
    const std::vector<Want> across_all = {{{0, 0.5, 0}, {4, 0.5, 0}, left, right}};
    const std::vector<Want> inside = {{{0.5, 0.5, 0}, {3.5, 0.7, 0}, nullptr, nullptr}};
    std::vector<Case> cases;
    for (int g : {k3d, k2d, kBoth}) {
        cases.push_back({"across the hole", {0.5, 2.5, 3.5, 2.5}, g, across_hole});
        cases.push_back({"across the square", {-1, 0.5, 5, 0.5}, g, across_all});
        cases.push_back({"wholly inside", {0.5, 0.5, 3.5, 0.7}, g, inside});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " given " + std::to_string(c.given));
        KV_CURVE* pc = cos_line2(c.line[0], c.line[1], c.line[2], c.line[3]);
        KV_CURVE* c3 = cos_line3(c.line[0], c.line[1], 0, c.line[2], c.line[3], 0);
        int failed = 0;
        KV_TEDL* r = build(face, pc, c3, c.given, 1, &failed);
        EXPECT_EQ(failed, 0);
        const double dx = c.line[2] - c.line[0], dy = c.line[3] - c.line[1];
        const double len = std::hypot(dx, dy);
        expect_ring(r, face->srf, c.want, 1e-6, [&](const P3& p) {
            return std::fabs(p[2]) + std::fabs((p[0] - c.line[0]) * dy - (p[1] - c.line[1]) * dx) / len;
        });
        free_ring(r);
        drop(pc);
        drop(c3);
    }
    drop(face);
}

// A circle of the cylinder at z = 0.5 from -45 to 45 degrees crosses the
// seam: two records meeting there, the seam edge and its twin.
TEST(TedlCrvOnSrf, CylinderAcrossTheSeam)
{
    KV_FACE* face = cos_cylinder_face();
    KV_TEDGE* seam_hi = cos_edge(face, 0, 1);
    KV_TEDGE* seam_lo = cos_edge(face, 0, 3);
    ASSERT_EQ(seam_hi->twin, seam_lo);
    const double C[3] = {0, 0, 0.5}, N[3] = {0, 0, 1}, S[3] = {1, 0, 0.5};
    const double q = std::acos(-1.0) / 4, h = std::sqrt(0.5);
    for (int keep : {1, 0}) {
        SCOPED_TRACE(keep);
        KV_CURVE* c3 = boxed(kv_bs_arc(C, N, 1, S, -q, q, 3));
        int failed = 0;
        KV_TEDL* r = kv_bld_tedl_crv_on_srf(face, nullptr, c3, 1e-6, keep, &failed);
        EXPECT_EQ(failed, 0);
        const std::vector<Want> want = {{{h, -h, 0.5}, {1, 0, 0.5}, nullptr, seam_hi},
                                        {{1, 0, 0.5}, {h, h, 0.5}, seam_lo, nullptr}};
        expect_ring(r, face->srf, want, 1e-6, [](const P3& p) {
            return std::fabs(std::hypot(p[0], p[1]) - 1) + std::fabs(p[2] - 0.5);
        });
        free_ring(r);
        drop(c3);
    }
    drop(face);
}

// A meridian up to the north pole, given in 3-D, as a p-curve and both:
// one record from its start to the pole edge.
TEST(TedlCrvOnSrf, SphereUpToThePole)
{
    KV_FACE* face = cos_sphere_face();
    KV_TEDGE* pole = cos_edge(face, 0, 2);
    const double O[3] = {0, 0, 0}, N[3] = {1, 0, 0}, S[3] = {0, 1, 0};
    const double pi = std::acos(-1.0);
    // u = 1 is the y axis; v = 1 the equator.
    KV_CURVE* c3 = boxed(kv_bs_arc(O, N, 1, S, 0, pi / 2, 3));
    KV_CURVE* pc = cos_line2(1, 1, 1, 2);
    // Both curves must share one parameter: the 3-D curve of that row is
    // the p-curve's own image from the row before.
    KV_CURVE* image = nullptr;
    for (int g : {k3d, k2d, kBoth}) {
        SCOPED_TRACE(g);
        int failed = 0;
        KV_TEDL* r = build(face, pc, g == kBoth ? image : c3, g, 1, &failed);
        EXPECT_EQ(failed, 0);
        expect_ring(r, face->srf, {{{0, 1, 0}, {0, 0, 1}, nullptr, pole}}, 1e-6, [](const P3& p) {
            return std::fabs(p[0]) + std::fabs(std::sqrt(p[1] * p[1] + p[2] * p[2]) - 1);
        });
        if (g == k2d && r) {
            image = static_cast<KV_CURVE*>(kv_copy(r->te->edge));
            kv_obj_box(image);
        }
        free_ring(r);
    }
    drop(image);
    drop(c3);
    drop(pc);
    drop(face);
}

// A curve on a bicubic face: the p-curve's image given as 3-D curve, as
// p-curve, as both; one record covering the whole curve, the three agree.
TEST(TedlCrvOnSrf, BicubicThreeWaysAgree)
{
    SrfData d = cubic_data(2, 2);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            d.pts.push_back(0.5 * i);
            d.pts.push_back(0.5 * j);
            d.pts.push_back(0.2 * std::sin(i + 2.0 * j));
        }
    KV_FACE* face = natural_face(make_srf(d), 1);
    KV_CURVE* pc = cos_line2(0.3, 0.4, 1.7, 1.5);
    KV_CURVE* c3 = nullptr;
    int failed = 0;
    KV_TEDL* r2 = kv_bld_tedl_crv_on_srf(face, pc, nullptr, 1e-6, 1, &failed);
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(nodes(r2).size(), 1u);
    c3 = static_cast<KV_CURVE*>(kv_copy(r2->te->edge));
    kv_obj_box(c3);
    auto off_surface = [&](const P3& p) {
        double uv[2] = {1, 1};
        kv_srf_closest_param(face->srf, p.data(), 0, uv);
        return dist(p, on_srf(face->srf, uv[0], uv[1]));
    };
    KV_TEDL* r3 = kv_bld_tedl_crv_on_srf(face, nullptr, c3, 1e-6, 1, &failed);
    KV_TEDL* rb = kv_bld_tedl_crv_on_srf(face, pc, c3, 1e-6, 1, &failed);
    EXPECT_EQ(failed, 0);
    const P3 a = on_srf(face->srf, 0.3, 0.4), b = on_srf(face->srf, 1.7, 1.5);
    for (KV_TEDL* r : {r2, r3, rb}) {
        ASSERT_EQ(nodes(r).size(), 1u);
        EXPECT_LT(dist(at(r->te->edge, dom(r->te->edge)[0]), a), 1e-5);
        EXPECT_LT(dist(at(r->te->edge, dom(r->te->edge)[1]), b), 1e-5);
        EXPECT_EQ(r->ote0, nullptr);
        EXPECT_EQ(r->ote1, nullptr);
        EXPECT_LT(pedge_off_edge(r->te, face->srf), 1e-5);
        EXPECT_LT(edge_off(r->te, off_surface), 1e-5);
        // The p-curves run along the same line of (u, v).
        const auto pd = dom(r->te->pedge);
        for (int i = 0; i <= 10; ++i) {
            const P3 uv = at(r->te->pedge, pd[0] + (pd[1] - pd[0]) * i / 10);
            EXPECT_NEAR((uv[0] - 0.3) * 1.1 - (uv[1] - 0.4) * 1.4, 0, 1e-5);
        }
    }
    for (KV_TEDL* r : {r2, r3, rb}) free_ring(r);
    drop(pc);
    drop(c3);
    drop(face);
}

// A curve found on the cylinder's own surface that comes in along the
// circle z = 0.1 from u = 0.5 to the seam and then runs up the seam to
// z = 0.9: as a zero curve it is kept whole, the stretch along the seam
// included (it lies on the face, which goes on across its seam); the
// plain builder leaves that stretch out as boundary.  The seam stretch is
// the ring's second span, not its first.
TEST(TedlCrvOnSrf, ZeroCurvesKeepTheirStretchAlongTheSeam)
{
    KV_FACE* face = cos_cylinder_face();
    KV_CURVE* iso = kv_srf_iso_crv_v(0.1, face->srf, nullptr);
    ASSERT_NE(iso, nullptr);
    KV_CURVE* arc = kv_crv_sub(iso, 0, 0.5);
    ASSERT_NE(arc, nullptr);
    kv_crv_reverse(arc);
    KV_CURVE* c3 = kv_crv_new(3);
    kv_crv_add_bs(c3, kv_bs_copy(arc->bs0, nullptr, nullptr));
    kv_crv_add_bs(c3, kvtest::make_spline(3, 1, {0.5, 1.3}, {1, 0, 0.1, 1, 0, 0.9}));
    KV_CURVE* pc = kv_crv_new(2);
    kv_crv_add_bs(pc, kvtest::make_spline(2, 1, {0, 0.5}, {0.5, 0.1, 0, 0.1}));
    kv_crv_add_bs(pc, kvtest::make_spline(2, 1, {0.5, 1.3}, {0, 0.1, 0, 0.9}));
    kv_obj_box(c3);
    kv_obj_box(pc);
    // The two curves agree point for point.
    const auto dp = dom(pc), d3 = dom(c3);
    ASSERT_NEAR(dp[1] - dp[0], d3[1] - d3[0], 1e-12);
    for (int i = 0; i <= 20; ++i) {
        const double t = 1.3 * i / 20;
        const P3 uv = at(pc, dp[0] + t);
        ASSERT_LT(dist(on_srf(face->srf, uv[0], uv[1]), at(c3, d3[0] + t)), 1e-9) << t;
    }
    auto length = [](KV_OB* c) {
        const auto d = dom(c);
        double L = 0;
        P3 P = at(c, d[0]);
        for (int i = 1; i <= 2000; ++i) {
            const P3 Q = at(c, d[0] + (d[1] - d[0]) * i / 2000);
            L += dist(P, Q);
            P = Q;
        }
        return L;
    };
    double arc_len = length(arc), whole = length(c3);
    ASSERT_NEAR(whole - arc_len, 0.8, 1e-3);
    for (const bool zero : {true, false}) {
        SCOPED_TRACE(zero ? "zero curve" : "plain");
        int failed = 0;
        KV_TEDL* r = zero ? kv_bld_tedl_zero_crv(face, pc, c3, 1e-6, &failed)
                          : kv_bld_tedl_crv_on_srf(face, pc, c3, 1e-6, 1, &failed);
        EXPECT_EQ(failed, 0);
        double L = 0;
        for (KV_TEDL* n : nodes(r)) {
            ASSERT_TRUE(n->te && n->te->edge);
            EXPECT_LT(pedge_off_edge(n->te, face->srf), 1e-5);
            L += length(n->te->edge);
        }
        EXPECT_NEAR(L, zero ? whole : arc_len, 1e-3);
        free_ring(r);
    }
    int failed = 0;
    EXPECT_EQ(kv_bld_tedl_zero_crv(face, nullptr, c3, 1e-6, &failed), nullptr);
    EXPECT_EQ(failed, 1);
    failed = 0;
    EXPECT_EQ(kv_bld_tedl_zero_crv(face, pc, nullptr, 1e-6, &failed), nullptr);
    EXPECT_EQ(failed, 1);
    drop(pc);
    drop(c3);
    drop(arc);
    drop(iso);
    drop(face);
}

TEST(TedlCrvOnSrf, Refusals)
{
    KV_FACE* face = cos_holed_plane();
    KV_CURVE* pc = cos_line2(0.5, 0.5, 1, 1);
    int failed = 0;
    EXPECT_EQ(kv_bld_tedl_crv_on_srf(nullptr, pc, nullptr, 1e-6, 1, &failed), nullptr);
    EXPECT_EQ(failed, 1);
    failed = 0;
    EXPECT_EQ(kv_bld_tedl_crv_on_srf(face, nullptr, nullptr, 1e-6, 1, &failed), nullptr);
    EXPECT_EQ(failed, 1);
    // A curve wholly outside the face gives no record and no failure.
    KV_CURVE* out = cos_line3(5, 5, 0, 6, 6, 0);
    failed = 0;
    EXPECT_EQ(kv_bld_tedl_crv_on_srf(face, nullptr, out, 1e-6, 1, &failed), nullptr);
    EXPECT_EQ(failed, 0);
    // The hole's middle: inside the surface's box but outside the face.
    KV_CURVE* mid = cos_line2(1.8, 2, 2.2, 2);
    EXPECT_EQ(kv_bld_tedl_crv_on_srf(face, mid, nullptr, 1e-6, 1, &failed), nullptr);
    EXPECT_EQ(failed, 0);
    for (KV_CURVE* c : {pc, out, mid}) drop(c);
    drop(face);
}

// An intersection curve of the holed square (z = 0) and the vertical
// plane y = 2.5 over 0.5 <= x <= 3.5: both rings are cut at the hole and at
// the vertical face's ends.
TEST(TedlXcrv2Srf, BothRingsCutAtBothFaces)
{
    KV_FACE* A = cos_holed_plane();
    SrfData d;
    d.ku = {0.5, 3.5};
    d.kv = {-1, 1};
    d.pts = {0.5, 2.5, -1, 3.5, 2.5, -1, 0.5, 2.5, 1, 3.5, 2.5, 1};
    KV_FACE* B = natural_face(make_srf(d), 1);
    KV_CURVE* c3 = cos_line3(-1, 2.5, 0, 5, 2.5, 0);
    KV_CURVE* pa = cos_line2(-1, 2.5, 5, 2.5);
    KV_CURVE* pb = cos_line2(-1, 0, 5, 0);
    const double r3 = std::sqrt(0.75);
    KV_TEDL *ra = nullptr, *rb = nullptr;
    int failed = 0;
    KV_TEDL* ret = kv_bld_tedl_xcrv_2srf(A, B, c3, pa, pb, 1e-6, &ra, &rb, &failed);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(ret, rb);
    auto on_line = [](const P3& p) { return std::fabs(p[1] - 2.5) + std::fabs(p[2]); };
    const std::vector<Want> want_a = {
        {{0.5, 2.5, 0}, {2 - r3, 2.5, 0}, nullptr, cos_edge(A, 1, 2)},
        {{2 + r3, 2.5, 0}, {3.5, 2.5, 0}, cos_edge(A, 1, 3), nullptr}};
    const std::vector<Want> want_b = {
        {{0.5, 2.5, 0}, {2 - r3, 2.5, 0}, cos_edge(B, 0, 3), nullptr},
        {{2 + r3, 2.5, 0}, {3.5, 2.5, 0}, nullptr, cos_edge(B, 0, 1)}};
    {
        SCOPED_TRACE("ring A");
        expect_ring(ra, A->srf, want_a, 1e-6, on_line);
    }
    {
        SCOPED_TRACE("ring B");
        expect_ring(rb, B->srf, want_b, 1e-6, on_line);
    }
    free_ring(ra);
    free_ring(rb);
    for (KV_CURVE* c : {c3, pa, pb}) drop(c);
    drop(A);
    drop(B);
}

// The code reconciliation of two sample rings of one line (0, 1, 0) ->
// (4, 1, 0) on the plane, by the rules worked by hand: a B sample with no
// partner in A copied into A, A's samples between combined with B's span,
// a partner's code tripled, A's unmatched samples copied into B, both rings
// turned back into inside / outside codes.
TEST(TedlXcrv2Srf, PairCodesByHand)
{
    KV_FACE* face = natural_face(plane_srf(0, 4, 0, 4), 1);
    KV_CURVE* pc = cos_line2(0, 1, 4, 1);
    KV_CURVE* c3 = cos_line3(0, 1, 0, 4, 1, 0);
    struct S3 {
        double t;
        int before, after;
    };
    struct Case {
        const char* what;
        std::vector<S3> A, B;
        std::vector<S3> wantA, wantB;
        std::vector<int> marksA;
    };
    const std::vector<Case> cases = {
        {"B leaves A's span: copied in, A's exit copied into B",
         {{0, -3, 1}, {0.3, 1, -1}, {1, -1, 3}},
         {{0, -3, 1}, {0.6, 1, -1}, {1, -1, 3}},
         {{0, -3, 1}, {0.3, 1, -1}, {0.6, -1, -1}, {1, -1, 3}},
         {{0, -3, 1}, {0.3, 1, -1}, {0.6, -1, -1}, {1, -1, 3}},
         {1, 0, 1, 1}},
        {"A's sample inside B's span combined with B's code",
         {{0, -3, 1}, {0.2, 1, 1}, {1, 1, 3}},
         {{0, -3, 1}, {0.6, 1, -1}, {1, -1, 3}},
         {{0, -3, 1}, {0.2, 1, 1}, {0.6, 1, -1}, {1, -1, 3}},
         {{0, -3, 1}, {0.2, 1, 1}, {0.6, 1, -1}, {1, -1, 3}},
         {1, 0, 1, 1}},
        {"partners inside both",
         {{0, -3, 1}, {0.6, 1, 1}, {1, 1, 3}},
         {{0, -3, 1}, {0.6, 1, 1}, {1, 1, 3}},
         {{0, -3, 1}, {0.6, 1, 1}, {1, 1, 3}},
         {{0, -3, 1}, {0.6, 1, 1}, {1, 1, 3}},
         {1, 1, 1}},
        {"partners, B leaving",
         {{0, -3, 1}, {0.6, 1, 1}, {1, 1, 3}},
         {{0, -3, 1}, {0.6, 1, -1}, {1, -1, 3}},
         {{0, -3, 1}, {0.6, 1, -1}, {1, -1, 3}},
         {{0, -3, 1}, {0.6, 1, -1}, {1, -1, 3}},
         {1, 1, 1}},
        {"A's sample after B's last: combined with B's last span, copied into B",
         {{0, -3, 1}, {0.8, 1, 1}, {1, 1, 3}},
         {{0, -3, 1}, {1, 1, 3}},
         {{0, -3, 1}, {0.8, 1, 1}, {1, 1, 3}},
         {{0, -3, 1}, {0.8, 1, 1}, {1, 1, 3}},
         {1, 0, 1}},
        {"A inside over B's overlap: inside on A, overlap on B",
         {{0, -3, 1}, {1, 1, 3}},
         {{0, -3, 0}, {1, 0, 3}},
         {{0, -3, 1}, {1, 1, 3}},
         {{0, -3, 0}, {1, 0, 3}},
         {1, 1}},
        {"A's overlap span under B's inside span: outside on A, inside on B",
         {{0, -3, 0}, {1, 0, 3}},
         {{0, -3, 1}, {1, 1, 3}},
         {{0, -3, 0}, {1, 0, 3}},
         {{0, -3, 1}, {1, 1, 3}},
         {1, 1}},
    };
    auto make = [&](const std::vector<S3>& v) {
        KV_COS_PT* r = nullptr;
        for (const S3& x : v) {
            const double P[3] = {4 * x.t, 1, 0}, uv[2] = {4 * x.t, 1};
            kv_bld_cos_pt(&r, face, nullptr, x.t, P, x.t, uv, KV_COS_NONE, nullptr, KV_COS_NONE,
                          nullptr, KV_COS_NONE, nullptr, 0, 0, x.before, x.after, 0);
            // Stale marks from an earlier use must not count.
            r->prev->mark = 7;
        }
        return r;
    };
    auto expect = [](KV_COS_PT* r, const std::vector<S3>& want, const std::vector<int>* marks) {
        std::vector<KV_COS_PT*> got;
        for (KV_COS_PT* p = r; p; p = p->next == r ? nullptr : p->next) got.push_back(p);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(got[i]->t_crv, want[i].t, 1e-12);
            EXPECT_NEAR(got[i]->t_pcrv, want[i].t, 1e-9);
            EXPECT_NEAR(got[i]->uv_pcrv[0], 4 * want[i].t, 1e-9);
            EXPECT_NEAR(got[i]->uv_pcrv[1], 1, 1e-9);
            EXPECT_EQ(got[i]->before, want[i].before);
            EXPECT_EQ(got[i]->after, want[i].after);
            if (marks) {
                EXPECT_EQ(got[i]->mark, (*marks)[i]);
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KV_COS_PT* A = make(c.A);
        KV_COS_PT* B = make(c.B);
        kv_cos_pair_codes(A, B, pc, pc, c3, 1e-6);
        {
            SCOPED_TRACE("A");
            expect(A, c.wantA, &c.marksA);
        }
        {
            SCOPED_TRACE("B");
            expect(B, c.wantB, nullptr);
        }
        // Either ring missing: nothing changes.
        kv_cos_pair_codes(A, nullptr, pc, pc, c3, 1e-6);
        expect(A, c.wantA, &c.marksA);
        kv_free_cos_pts(&A);
        kv_free_cos_pts(&B);
    }
    drop(pc);
    drop(c3);
    drop(face);
}

// Two coplanar unit squares, B offset by (0.5, 0.5): B's edges lying on A
// are two stretches of length 0.5 inside A.
TEST(TedlBndOnSrf, CoplanarOffsetSquares)
{
    KV_FACE* A = natural_face(plane_srf(0, 1, 0, 1), 1);
    KV_FACE* B = natural_face(plane_srf(0.5, 1.5, 0.5, 1.5), 1);
    int failed = 0;
    KV_TEDL* r = kv_bld_tedl_bnd_on_srf(A, B, 1e-6, &failed);
    EXPECT_EQ(failed, 0);
    std::vector<KV_TEDL*> got = nodes(r);
    ASSERT_EQ(got.size(), 2u);
    // B's bottom edge from (0.5, 0.5) to A's right side, B's left edge
    // from A's top side down to (0.5, 0.5), in some order.
    int bottom = 0, leftside = 0;
    for (KV_TEDL* n : got) {
        const auto de = dom(n->te->edge);
        const P3 a = at(n->te->edge, de[0]), b = at(n->te->edge, de[1]);
        EXPECT_NEAR(dist(a, b), 0.5, 1e-6);
        EXPECT_LT(pedge_off_edge(n->te, A->srf), 1e-5);
        if (std::fabs(a[1] - 0.5) < 1e-6 && std::fabs(b[1] - 0.5) < 1e-6) ++bottom;
        if (std::fabs(a[0] - 0.5) < 1e-6 && std::fabs(b[0] - 0.5) < 1e-6) ++leftside;
    }
    EXPECT_EQ(bottom, 1);
    EXPECT_EQ(leftside, 1);
    free_ring(r);
    // An overlap shorter than the tolerance gives nothing.
    KV_FACE* C = natural_face(plane_srf(1 - 1e-7, 2, 1 - 1e-7, 2), 1);
    failed = 0;
    r = kv_bld_tedl_bnd_on_srf(A, C, 1e-6, &failed);
    EXPECT_EQ(nodes(r).size(), 0u);
    free_ring(r);
    drop(A);
    drop(B);
    drop(C);
}

TEST(TedlBndOnSrf, OverlapsCountsAndRefusals)
{
    KV_SURFACE* s = plane_srf(0, 1, 0, 1);
    KV_CRVS_LIST *l3 = nullptr, *l2 = nullptr;
    EXPECT_EQ(kv_crv_srf_overlaps(nullptr, s, 1e-6, &l3, &l2), -1);
    KV_CURVE* c = cos_line3(-1, 0.5, 0, 2, 0.5, 0);
    EXPECT_EQ(kv_crv_srf_overlaps(c, nullptr, 1e-6, &l3, &l2), -1);
    ASSERT_EQ(kv_crv_srf_overlaps(c, s, 1e-6, &l3, &l2), 1);
    ASSERT_TRUE(l3 && l2);
    const auto d = dom(l3->crvs0->crv);
    EXPECT_LT(dist(at(l3->crvs0->crv, d[0]), P3{0, 0.5, 0}), 1e-6);
    EXPECT_LT(dist(at(l3->crvs0->crv, d[1]), P3{1, 0.5, 0}), 1e-6);
    const P3 uv = at(l2->crvs0->crv, dom(l2->crvs0->crv)[1]);
    EXPECT_NEAR(uv[0], 1, 1e-6);
    EXPECT_NEAR(uv[1], 0.5, 1e-6);
    kv_crvl_free(&l3);
    kv_crvl_free(&l2);
    // Crossing the plane without lying on it.
    KV_CURVE* x = cos_line3(0.5, 0.5, -1, 0.5, 0.5, 1);
    EXPECT_EQ(kv_crv_srf_overlaps(x, s, 1e-6, &l3, &l2), 0);
    EXPECT_EQ(l3, nullptr);
    EXPECT_EQ(l2, nullptr);
    drop(c);
    drop(x);
    drop(s);
}

// Kinks: a polyline in the plane with corners of 6 and 4 degrees; only the
// 6 degree corner splits; the records come in curve order.
TEST(TedlFromCrvs, KinksOfSixDegreesSplitFourDoNot)
{
    KV_FACE* face = natural_face(plane_srf(0, 4, 0, 4), 1);
    const double pi = std::acos(-1.0);
    struct Case {
        double deg;
        size_t pieces;
    };
    for (const Case& c : {Case{6, 2}, Case{4, 1}}) {
        SCOPED_TRACE(c.deg);
        const double a = c.deg * pi / 180;
        // (0.5, 1) -> (2, 1) -> (2 + 1.5 cos a, 1 + 1.5 sin a), degree 1.
        std::vector<double> pts = {0.5, 1, 0, 2, 1, 0, 2 + 1.5 * std::cos(a), 1 + 1.5 * std::sin(a), 0};
        KV_CURVE* c3 = boxed(make_spline(3, 1, {0, 1, 2}, pts));
        std::vector<double> p2 = {0.5, 1, 2, 1, 2 + 1.5 * std::cos(a), 1 + 1.5 * std::sin(a)};
        KV_CURVE* pc = boxed(make_spline(2, 1, {0, 1, 2}, p2));
        double t = 0;
        EXPECT_EQ(kv_cut_find_kink(c3, nullptr, 0, 2, &t), c.pieces == 2 ? 1 : 0);
        EXPECT_EQ(kv_cut_find_kink(pc, face->srf, 0, 2, &t), c.pieces == 2 ? 1 : 0);
        if (c.pieces == 2) {
            EXPECT_NEAR(t, 1, 1e-12);
        }
        for (int given : {k3d, k2d, kBoth}) {
            SCOPED_TRACE(given);
            KV_TEDL* r = nullptr;
            int failed = 0;
            kv_tedl_from_crvs(face, (given & k2d) ? pc : nullptr, (given & k3d) ? c3 : nullptr,
                              1e-6, 1, &r, &failed);
            EXPECT_EQ(failed, 0);
            std::vector<KV_TEDL*> got = nodes(r);
            EXPECT_EQ(got.size(), c.pieces);
            if (!got.empty()) {
                EXPECT_LT(dist(at(got[0]->te->edge, dom(got[0]->te->edge)[0]), P3{0.5, 1, 0}), 1e-6);
                const P3 end{2 + 1.5 * std::cos(a), 1 + 1.5 * std::sin(a), 0};
                EXPECT_LT(dist(at(got.back()->te->edge, dom(got.back()->te->edge)[1]), end), 1e-6);
            }
            if (got.size() == 2) {
                EXPECT_LT(dist(at(got[0]->te->edge, dom(got[0]->te->edge)[1]), P3{2, 1, 0}), 1e-6);
            }
            free_ring(r);
        }
        drop(c3);
        drop(pc);
    }
    drop(face);
}

// A 3-D cubic chain of spans [i, i + 1] (knots triple between them), its
// legs in each span along one direction that turns by deg[i] degrees about
// z at joint i + 1; zero_leg: the first leg after joint 1 has no length.
// rat 1: weights (not all 1) beside the points.
KV_CURVE* turning_chain(const std::vector<double>& deg, int rat, bool zero_leg)
{
    const double pi = std::acos(-1.0);
    const int k = static_cast<int>(deg.size()) + 1;
    std::vector<double> knots;
    for (int i = 0; i <= k; ++i) knots.insert(knots.end(), {double(i), double(i), double(i)});
    std::vector<double> pts;
    double P[3] = {0, 0, 0}, a = 0;
    for (int i = 0; i <= 3 * k; ++i) {
        if (i > 0) {
            if (i % 3 == 1 && i > 1) a += deg[(i - 1) / 3 - 1] * pi / 180;
            const double len = zero_leg && i == 4 ? 0 : 1;
            P[0] += len * std::cos(a);
            P[1] += len * std::sin(a);
        }
        pts.insert(pts.end(), P, P + 3);
        if (rat) pts.push_back(1 + 0.5 * (i % 3) + 0.25 * (i % 2));
    }
    return boxed(make_spline(3, 3, knots, pts, rat));
}

// Kinks of 3-D chains found from their knots: the first joint turning by
// more than 5 degrees, polynomial or rational; a leg of no length counts as
// smooth; a double knot of a cubic joins smoothly.
TEST(TedlFromCrvs, ChainJointsKinkWhereTheyTurnPastFiveDegrees)
{
    struct Case {
        const char* name;
        std::vector<double> deg;
        int rat;
        bool zero_leg;
        double kink;  // 0: none
    } cases[] = {
        {"6 degrees", {6}, 0, false, 1},
        {"4 degrees", {4}, 0, false, 0},
        {"6 degrees, weighted", {6}, 1, false, 1},
        {"4 degrees, weighted", {4}, 1, false, 0},
        {"straight then 10 degrees", {0, 10}, 0, false, 2},
        {"4 then -30 degrees, weighted", {4, -30, 20}, 1, false, 2},
        {"no leg after a 30 degree turn", {30}, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_CURVE* crv = turning_chain(c.deg, c.rat, c.zero_leg);
        const double end = static_cast<double>(c.deg.size()) + 1;
        double t = -1;
        EXPECT_EQ(kv_cut_find_kink(crv, nullptr, 0, end, &t), c.kink > 0 ? 1 : 0);
        EXPECT_DOUBLE_EQ(t, c.kink > 0 ? c.kink : end);
        for (size_t j = 1; j <= c.deg.size(); ++j)
            EXPECT_EQ(kv_crv_smooth_at(crv, nullptr, double(j)),
                      std::fabs(c.deg[j - 1]) > 5 && !(c.zero_leg && j == 1) ? 0 : 1)
                << j;
        drop(crv);
    }
    // A cubic with a double knot is tangent-continuous there; one with a
    // fourfold knot whose two points there coincide, the legs on either
    // side in line, is smooth there too.
    KV_CURVE* c1 = boxed(make_spline(3, 3, {0, 0, 0, 1, 1, 2, 2, 2},
                                     {0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 3, 0, 4, 3, 1, 5, 5, 1}));
    KV_CURVE* c4 = boxed(make_spline(3, 3, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2},
                                     {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 1, 0, 3, 1, 0, 4, 1, 0, 5, 2, 0, 6, 2, 1}));
    for (KV_CURVE* c : {c1, c4}) {
        double t = -1;
        EXPECT_EQ(kv_cut_find_kink(c, nullptr, 0, 2, &t), 0);
        EXPECT_EQ(t, 2);
        drop(c);
    }
}

// The smoothness test itself: a smooth joint, a sharp one, the 2-D curve
// seen through a stretched surface (a corner of the p-curve that the
// surface straightens), a zero-length mapped tangent counts as smooth.
TEST(TedlFromCrvs, SmoothAt)
{
    // 2-D corner of 90 degrees in (u, v) on S = (u, 0.001 v, 0): the 3-D
    // turn is small (about 0.06 degrees).
    SrfData d;
    d.ku = {0, 4};
    d.kv = {0, 4};
    d.pts = {0, 0, 0, 4, 0, 0, 0, 0.004, 0, 4, 0.004, 0};
    KV_SURFACE* flat = make_srf(d);
    KV_CURVE* corner = boxed(make_spline(2, 1, {0, 1, 2}, {1, 1, 2, 1, 2, 2}));
    EXPECT_EQ(kv_crv_smooth_at(nullptr, nullptr, 1), 0);
    double t = 0;
    EXPECT_EQ(kv_cut_find_kink(nullptr, nullptr, 0, 2, &t), 0);
    EXPECT_EQ(t, 2);
    EXPECT_EQ(kv_crv_smooth_at(corner, nullptr, 1), 0);
    KV_CURVE* corner3 = boxed(make_spline(3, 1, {0, 1, 2}, {1, 1, 0, 2, 1, 0, 2, 2, 0}));
    EXPECT_EQ(kv_crv_smooth_at(corner3, nullptr, 1), 0);
    KV_CURVE* straight = boxed(make_spline(3, 1, {0, 1, 2}, {1, 1, 0, 2, 1, 0, 3, 1, 0}));
    EXPECT_EQ(kv_crv_smooth_at(straight, nullptr, 1), 1);
    // The 2-D corner through a surface that flattens v: the 3-D tangents
    // (1, 0, 0) and (0, 0.001, 0) still differ by 90 degrees.
    EXPECT_EQ(kv_crv_smooth_at(corner, flat, 1), 0);
    // A turn from u to a 2-D direction (1, 10) maps to (1, 0.01): smooth.
    KV_CURVE* slight = boxed(make_spline(2, 1, {0, 1, 2}, {1, 1, 2, 1, 2.1, 2}));
    EXPECT_EQ(kv_crv_smooth_at(slight, flat, 1), 1);
    EXPECT_EQ(kv_crv_smooth_at(slight, nullptr, 1), 0);
    for (KV_CURVE* c : {corner, corner3, straight, slight}) drop(c);
    drop(flat);
}

// A polyline of many small corners: every corner splits, the records come
// in order, and the work is a loop (no frame per corner).
TEST(TedlFromCrvs, ManyCornersInOrder)
{
    KV_FACE* face = natural_face(plane_srf(0, 4, 0, 4), 1);
    const int n = 400;
    std::vector<double> pts, knots;
    for (int i = 0; i <= n; ++i) {
        pts.push_back(0.2 + 3.6 * i / n);
        pts.push_back(i % 2 ? 2.1 : 2.0);
        pts.push_back(0);
        knots.push_back(i);
    }
    KV_CURVE* c3 = boxed(make_spline(3, 1, knots, pts));
    KV_TEDL* r = nullptr;
    int failed = 0;
    kv_tedl_from_crvs(face, nullptr, c3, 1e-6, 1, &r, &failed);
    EXPECT_EQ(failed, 0);
    std::vector<KV_TEDL*> got = nodes(r);
    ASSERT_EQ(got.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const P3 s = at(got[i]->te->edge, dom(got[i]->te->edge)[0]);
        EXPECT_NEAR(s[0], 0.2 + 3.6 * i / n, 1e-6);
    }
    free_ring(r);
    drop(c3);
    drop(face);
}

}  // namespace tedl_cos_test
