// Closed-form knot iso-curve seeds of the quadric pairs: the same points as
// the general curve-surface route on a table of poses (crossing, touching,
// just missing, at domain edges and the apex), every closed-form seed on
// both implicit surfaces; and the closed-form point-on-surface test against
// the point inversion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/locate/kv_pt_on_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/analytic/kv_x_ss_anl.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/analytic/kv_x_ss_quad.h"
#include "kv/intersect/analytic/kv_x_ss_sweep.h"
#include "kv/intersect/analytic/kv_xss_seeds.h"
#include "kv/intersect/analytic/kv_xss_util.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"
#include "xss_test_util.h"

namespace xss_seed79_test {

namespace {

using xsst::P3;
using xsst::Surf;
using xsst::cone;
using xsst::cyl;
using xsst::plane;
using xsst::sphere;

std::vector<P3> seeds(KV_SURFACE* a, KV_SURFACE* b, bool quad, int* st, KV_XSS_SEED_ROUTES* routes = nullptr)
{
    KV_XSS_PTS pts;
    const int n = quad ? kv_xss_knot_iso_pts_quad(a, b, &pts, st, routes) : kv_xss_knot_iso_pts(a, b, &pts, st);
    std::vector<P3> out;
    for (int i = 0; i < pts.n; ++i) out.push_back({pts.p[3 * i], pts.p[3 * i + 1], pts.p[3 * i + 2]});
    EXPECT_EQ(n, pts.n);
    kv_xss_pts_free(&pts);
    return out;
}

double nearest(const P3& X, const std::vector<P3>& s)
{
    double best = 1e300;
    for (const P3& Y : s) best = std::min(best, xsst::dist(X, Y));
    return best;
}

struct Pose {
    const char* name;
    Surf a, b;
    bool clear;        // every iso-curve answered in closed form; else some by the general route
    double on = 1e-9;  // seeds on both implicit surfaces within this (a near miss: the
                       // general route's points within its eps)
};

// Cylinder r 1 on z in [-3, 3], cone r 0.5 .. 2 on z in [0, 3] unless said.
const Pose kPoses[] = {
    {"cylinder, oblique plane", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 0.5}, {0.3, 0, 1}), true},
    {"cylinder, plane through its middle", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 0}, {0.3, 0, 1}), true},
    {"cylinder, plane across an end circle", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 2.5}, {1, 0, 1.5}), true},
    {"cylinder, plane through an end circle", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 3}, {0, 0, 1}), false},
    {"cylinder, plane 0.5 eps past an end", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 3 + 5e-7}, {0, 0, 1}), false, 1e-6},
    {"cylinder, plane 3 eps past an end", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 3 + 3e-6}, {0, 0, 1}), false},
    {"cylinder, plane along the axis", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0.5, 0, 0}, {1, 0, 0}), true},
    {"cylinder, tangent plane", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({1, 0, 0}, {1, 0, 0}), false},
    {"cylinder, plane 0.5 eps off tangent", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({1 + 5e-7, 0, 0}, {1, 0, 0}), false, 1e-6},
    {"cylinder, plane 3 eps off tangent", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({1 + 3e-6, 0, 0}, {1, 0, 0}), false, 1e-6},
    {"cylinder, plane edge across it", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({10.5, 0, 0}, {0, 0.3, 1}), true},
    {"cylinder, plane edge touching it", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({11, 0, 0}, {0, 0.3, 1}), false},
    {"cylinder, tilted plane near tangent to a circle", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0, 0, 3}, {0.001, 0, 1}), false},
    {"cone, oblique plane", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), plane({0, 0, 1.5}, {0.3, 0.1, 1}), true},
    {"cone, steep plane", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), plane({0.4, 0, 1.5}, {1, 0, 0.1}), true},
    {"cone with apex, plane through the apex", cone({0, 0, 0}, {0, 0, 3}, 0, 2), plane({0, 0, 0}, {1, 0, 0}), false},
    {"cone, plane touching along a ruling", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), plane({0.5, 0, 0}, {3, 0, -1.5}), false},
    {"cone, sphere centred on the axis", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), sphere({0, 0, 1.5}, 1.5), true},
    {"cone with apex, sphere through the apex", cone({0, 0, 0}, {0, 0, 3}, 0, 2), sphere({0, 0, 1}, 1), false},
    {"cone, sphere touching", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), sphere({1.6972135954999579, 0.0, 1.276393202250021}, 0.5), false},
    {"cone, sphere 0.5 eps off touching", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), sphere({1.6972135954999579 + 5e-7, 0.0, 1.276393202250021}, 0.5), false, 1e-6},
    {"cone, sphere off the axis", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), sphere({0.7, 0.3, 1.2}, 1.1), true},
    {"cone, sphere apart", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), sphere({5, 0, 1}, 0.5), true},
    {"cylinder and cone", cyl({0.3, 0, -3}, {0.3, 0, 4}, 0.8), cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), false},
    {"cylinder and tilted cone", cyl({0, 0, -1}, {0, 0, 4}, 1), cone({0.2, 0, -0.5}, {0.927606875108999, 0, 2.4104275004359956}, 0.3, 1.05), true},
    {"two cones", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), cone({0.2, 0, -1}, {0.2, 0, 4}, 2, 0.4), true},
    {"two cones sharing an apex", cone({0, 0, 0}, {0, 0, 3}, 0, 2), cone({0, 0, 0}, {2, 0, 3}, 0, 1.5), false},
    {"sphere and cylinder off the axis", sphere({0.4, 0.2, 0.5}, 1.2), cyl({0, 0, -3}, {0, 0, 3}, 1), true},
    {"two spheres", sphere({0, 0, 0}, 1.5), sphere({1.2, 0.4, -0.3}, 1.1), true},
    {"cylinder, plane cutting one arc of an end circle twice", cyl({0, 0, -3}, {0, 0, 3}, 1), plane({0.9622, 0.2578, 0}, {0.9659258, 0.2588190, 0}), true},
    {"sphere and tilted cylinder", sphere({0.2, 0.1, 0}, 1.2), cyl({-2, 0.3, -2}, {2, 0.3, 2}, 0.8), true},
    {"sphere and tilted cone", sphere({0.2, 0.1, 1}, 1.2), cone({-1, 0, 0}, {1, 0.5, 2.5}, 0.4, 1.5), true},
    {"sphere and cylinder touching along the equator", sphere({0, 0, 0}, 1), cyl({0, 0, -3}, {0, 0, 3}, 1), false},
};

// Both orders of every pose: the closed-form route gives the general
// route's points (as many, each within 1e-9 of one), and every point lies
// on both implicit surfaces; clear-cut poses take no iso-curve through the
// general route, poses touching, just missing or meeting at an edge or the
// apex take some.
TEST(XssSeedQuad, SameSeedsAsTheGeneralRoute)
{
    for (const Pose& p : kPoses)
        for (int swap = 0; swap < 2; ++swap) {
            SCOPED_TRACE(std::string(p.name) + (swap ? ", swapped" : ""));
            const Surf& A = swap ? p.b : p.a;
            const Surf& B = swap ? p.a : p.b;
            xsst::Pair f(A.make(), B.make());
            kv_srf_form(f.h->srfA);
            kv_srf_form(f.h->srfB);
            int st0 = 0, st1 = 0;
            const auto old = seeds(f.h->srfA, f.h->srfB, false, &st0);
            KV_XSS_SEED_ROUTES routes;
            const auto now = seeds(f.h->srfA, f.h->srfB, true, &st1, &routes);
            EXPECT_EQ(st0, 0);
            EXPECT_EQ(st1, 0);
            EXPECT_GT(routes.closed, 0);
            if (p.clear)
                EXPECT_EQ(routes.general, 0);
            else
                EXPECT_GT(routes.general, 0);
            ASSERT_EQ(now.size(), old.size());
            for (const P3& X : now) {
                EXPECT_LT(nearest(X, old), 1e-9);
                EXPECT_NEAR(A.f(X), 0, p.on);
                EXPECT_NEAR(B.f(X), 0, p.on);
            }
        }
}

// Closed-form seeds where the answer is clear-cut: the rulings of an
// oblique cylinder-plane pair meet the plane at the closed-form ellipse
// points, and a sphere centred on a cone's axis meets its knot circles
// and rulings where the two circles of the pair lie.
TEST(XssSeedQuad, ClosedFormPoints)
{
    {
        // Cylinder x^2 + y^2 = 1, plane 0.3 x + z = 0.5: every seed on the
        // ellipse, at least one per knot ruling.
        xsst::Pair f(cyl({0, 0, -3}, {0, 0, 3}, 1).make(), plane({0, 0, 0.5}, {0.3, 0, 1}).make());
        int st = 0;
        const auto s = seeds(f.h->srfA, f.h->srfB, true, &st);
        EXPECT_EQ(st, 0);
        EXPECT_GE(s.size(), 4u);
        for (const P3& X : s) {
            EXPECT_NEAR(X[0] * X[0] + X[1] * X[1], 1.0, 1e-12);
            EXPECT_NEAR(0.3 * X[0] + X[2], 0.5, 1e-12);
        }
    }
    {
        // Sphere about (0, 0, 1.5) radius 1.5 against the cone r = 0.5 + z / 2:
        // the circles at the roots of (0.5 + z / 2)^2 + (z - 1.5)^2 = 2.25.
        xsst::Pair f(cone({0, 0, 0}, {0, 0, 3}, 0.5, 2).make(), sphere({0, 0, 1.5}, 1.5).make());
        int st = 0;
        const auto s = seeds(f.h->srfA, f.h->srfB, true, &st);
        EXPECT_EQ(st, 0);
        EXPECT_FALSE(s.empty());
        // 1.25 z^2 - 2.5 z + 0.25 = 0.
        const double z0 = 1.0 - std::sqrt(0.8), z1 = 1.0 + std::sqrt(0.8);
        for (const P3& X : s) {
            const double z = std::fabs(X[2] - z0) < std::fabs(X[2] - z1) ? z0 : z1;
            EXPECT_NEAR(X[2], z, 1e-12);
            EXPECT_NEAR(std::hypot(X[0], X[1]), 0.5 + z / 2, 1e-12);
        }
    }
}

// Points already in the list stay first; a second call over the same pair
// adds nothing and says so.
TEST(XssSeedQuad, AppendsOnlyNewPoints)
{
    xsst::Pair f(cyl({0, 0, -3}, {0, 0, 3}, 1).make(), plane({0, 0, 0.5}, {0.3, 0, 1}).make());
    KV_XSS_PTS pts;
    ASSERT_EQ(kv_xss_pts_room(&pts), 1);
    const double first[3] = {7, 8, 9};
    for (int i = 0; i < 3; ++i) pts.p[i] = first[i];
    pts.n = 1;
    int st = 0;
    const int n = kv_xss_knot_iso_pts_quad(f.h->srfA, f.h->srfB, &pts, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(n, pts.n - 1);
    EXPECT_GT(n, 0);
    EXPECT_EQ(pts.p[0], 7.0);
    EXPECT_EQ(kv_xss_knot_iso_pts_quad(f.h->srfA, f.h->srfB, &pts, &st), 0);
    EXPECT_EQ(pts.n, n + 1);
    kv_xss_pts_free(&pts);
}

// The closed-form point test answers as the point inversion does wherever
// it answers, and declines near the surface's tolerance and domain edges.
TEST(XssQuadricOn, AgreesWithThePointInversion)
{
    struct Row {
        const char* name;
        Surf s;
        P3 P;
        int expect;  // 1, 0, or -1 (left to the inversion)
    };
    const double t = kv_tol_dist;
    // Off the cone r = 0.5 + z / 2 at (0, -1.25, 1.5) along its unit normal
    // (0, -1, -0.5) / sqrt(1.25).
    auto off_cone = [](double d) {
        const double c = 1.0 / std::sqrt(1.25);
        return P3{0.0, -1.25 - d * c, 1.5 - 0.5 * d * c};
    };
    const Row rows[] = {
        {"cylinder, on", cyl({0, 0, -3}, {0, 0, 3}, 1), {0.6, 0.8, 1}, 1},
        {"cylinder, 3 tol off", cyl({0, 0, -3}, {0, 0, 3}, 1), {0.6, 0.8 + 3 * t, 1}, 0},
        {"cylinder, 0.3 tol off", cyl({0, 0, -3}, {0, 0, 3}, 1), {0.6, 0.8 + 0.3 * t, 1}, 1},
        {"cylinder, 0.8 tol off", cyl({0, 0, -3}, {0, 0, 3}, 1), {0, 1 + 0.8 * t, 1}, -1},
        {"cylinder, past its end", cyl({0, 0, -3}, {0, 0, 3}, 1), {0, 1, 3.001}, 0},
        {"cylinder, at its end", cyl({0, 0, -3}, {0, 0, 3}, 1), {0, 1, 3 - 1e-5}, -1},
        {"cone, on", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), {0, -1.25, 1.5}, 1},
        {"cone, 3 tol off", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), {0, -1.25 - 3 * t, 1.5}, 0},
        {"cone, 0.45 tol off along the normal", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), off_cone(0.45 * t), 1},
        {"cone, 1.9 tol off along the normal", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), off_cone(1.9 * t), -1},
        {"cone, past its small end", cone({0, 0, 0}, {0, 0, 3}, 0.5, 2), {0.4995, 0, -0.001}, 0},
        {"cone with apex, at the apex", cone({0, 0, 0}, {0, 0, 3}, 0, 2), {0, 0, 0}, -1},
        {"sphere, on", sphere({1, 2, 3}, 2), {1, 2, 5}, 1},
        {"sphere, at a pole and on", sphere({1, 2, 3}, 2), {1, 2, 1}, 1},
        {"sphere, 3 tol inside", sphere({1, 2, 3}, 2), {1, 2, 5 - 3 * t}, 0},
        {"plane, on", plane({0, 0, 0.5}, {0.3, 0, 1}), {0, 0, 0.5}, 1},
        {"plane, 3 tol off", plane({0, 0, 0.5}, {0.3, 0, 1}), {0, 0, 0.5 + 4 * t}, 0},
        {"plane, beyond its side", plane({0, 0, 0}, {0, 0, 1}), {0, 10.01, 0}, 0},
        {"plane, on its side", plane({0, 0, 0}, {0, 0, 1}), {0, 10 - 1e-5, 0}, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KV_SURFACE* s = r.s.make();
        kv_srf_form(s);
        const KV_XSS_QUADRIC q = kv_xss_quadric(s);
        EXPECT_EQ(q.kind, r.s.kind == 0 ? 1 : r.s.kind == 1 ? 4 : r.s.kind);
        const int quick = kv_xss_quadric_on(&q, r.P.data(), t);
        EXPECT_EQ(quick, r.expect);
        double u = 0.0, v = 0.0;
        int st = 0;
        const int full = kv_pt_on_srf(s, r.P.data(), &u, &v, t, &st) > 0;
        if (quick >= 0) {
            EXPECT_EQ(quick, full);
        }
        KV_OB* ob = s;
        kv_delete(&ob);
    }
}

// Curves just beyond a domain's edge (by 5e-5, inside the closed-form
// test's band, far outside the distance tolerance) are left out as the
// point inversion decides: the circles of a coaxial sphere and the top of
// an oblique plane's ellipse past a cylinder's end, a sphere's circle past
// a plane square's side.
TEST(XssQuadricOn, JustBeyondADomainEdge)
{
    {
        // The circle of radius 0.5 + 5e-5 about (9.5, 0, 0) on z = 0 reaches
        // x = 10 + 5e-5; the square ends at x = 10.
        xsst::Pair f(sphere({9.5, 0, 0}, 0.5 + 5e-5).make(), plane({0, 0, 0}, {0, 0, 1}).make(), 1e-5);
        int err = 0;
        EXPECT_EQ(kv_x_sph_pln(f.h, 0, &err), 1);
        EXPECT_EQ(err, 0);
        const auto s = xsst::samples(f.h->x_crvs, 32);
        EXPECT_FALSE(s.empty());
        for (const xsst::Sample& x : s) EXPECT_LE(x.X[0], 10 + 1e-6);
    }
    const double z = 3 + 5e-5;
    {
        xsst::Pair f(cyl({0, 0, -3}, {0, 0, 3}, 1).make(), sphere({0, 0, 0}, std::sqrt(1 + z * z)).make(), 1e-5);
        int err = 0;
        EXPECT_EQ(kv_x_sph_cyl(f.h, 1, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(f.h->x_crvs ? f.h->x_crvs->n : 0, 0);
    }
    {
        // 0.3 x + z = 2.7 + 5e-5 tops out at x = 1: z = 3 + 5e-5.
        xsst::Pair f(cyl({0, 0, -3}, {0, 0, 3}, 1).make(), plane({0, 0, 2.7 + 5e-5}, {0.3, 0, 1}).make(), 1e-5);
        int err = 0;
        EXPECT_EQ(kv_x_cyl_pln(f.h, 0, &err), 1);
        EXPECT_EQ(err, 0);
        for (const xsst::Sample& x : xsst::samples(f.h->x_crvs, 32)) EXPECT_LE(x.X[2], 3 + 1e-6);
        EXPECT_GT(f.h->x_crvs ? f.h->x_crvs->n : 0, 0);
    }
}

// The knot breaks of a circle on a whole sphere and a whole cylinder: one
// point wherever the circle passes a knot line round the axis or a knot
// circle across it (found by the test on its own circle, by the azimuth
// about the axis and the height along it), and no other.
TEST(XssCircle, KnotBreaksOnTheLinesRoundTheAxis)
{
    struct Row {
        const char* name;
        Surf s;
        P3 c, q;  // the circle's centre and normal; radius a
        double a;
    };
    const Row rows[] = {
        {"sphere, tilted circle", sphere({0.1, 0.2, 0.3}, 1.5), xsst::add({0.1, 0.2, 0.3}, xsst::scale(0.4, xsst::unit({0.3, -0.2, 1}))),
         xsst::unit({0.3, -0.2, 1}), std::sqrt(2.25 - 0.16)},
        {"sphere, circle round the axis", sphere({0, 0, 0}, 1.5), {0, 0, 0.9}, {0, 0, 1}, 1.2},
        {"cylinder, circle round the axis", cyl({0, 0, -3}, {0, 0, 3}, 1), {0, 0, 0.2}, {0, 0, 1}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KV_SURFACE* s = r.s.make();
        kv_srf_form(s);
        const KV_XSS_QUADRIC qd = kv_xss_quadric(s);
        ASSERT_TRUE(qd.kind == 2 || qd.kind == 4);
        // The knot lines round the axis: their azimuths from the surface.
        const int around = qd.kind == 2 ? (s->mu == 2 ? 0 : 1) : (s->poleu == 3 ? 1 : 0);
        KV_CPOINT* ks = around == 0 ? kv_srf_u_breaks(s) : kv_srf_v_breaks(s);
        const double other[2] = {0.5 * (*s->node0->u + *s->noden->u), 0.5 * (*s->node0->v + *s->noden->v)};
        const P3 ax{qd.axis[0], qd.axis[1], qd.axis[2]}, base{qd.base[0], qd.base[1], qd.base[2]};
        const P3 e1 = xsst::unit(xsst::cross(ax, std::fabs(ax[0]) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0}));
        const P3 e2 = xsst::cross(ax, e1);
        auto azimuth = [&](const P3& X) {
            const P3 d = xsst::sub(X, base);
            return std::atan2(xsst::dot(d, e2), xsst::dot(d, e1));
        };
        std::vector<double> phis, heights;
        for (KV_CPOINT* k = ks; k; k = k->next) {
            P3 S;
            kv_eval_srf_pt(around == 0 ? k->P[0] : other[0], around == 0 ? other[1] : k->P[0], s, S.data());
            phis.push_back(azimuth(S));
        }
        // And the knot circles across it (poles left out): their heights.
        KV_CPOINT* ls = around == 0 ? kv_srf_v_breaks(s) : kv_srf_u_breaks(s);
        for (KV_CPOINT* k = ls; k; k = k->next) {
            P3 S;
            kv_eval_srf_pt(around == 0 ? other[0] : k->P[0], around == 0 ? k->P[0] : other[1], s, S.data());
            if (xsst::len(xsst::cross(xsst::sub(S, base), ax)) > 1e-9) heights.push_back(xsst::dot(xsst::sub(S, base), ax));
        }
        kv_cpt_list_free(&ls, 1);
        kv_cpt_list_free(&ks, 1);
        // Crossings of the circle with each half-plane, by bisection.
        const P3 u = xsst::unit(xsst::cross(r.q, std::fabs(r.q[0]) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0}));
        const P3 w = xsst::cross(r.q, u);
        auto C = [&](double t) {
            return xsst::add(r.c, xsst::add(xsst::scale(r.a * std::cos(t), u), xsst::scale(r.a * std::sin(t), w)));
        };
        std::vector<P3> expect;
        // Sign changes of g along the circle, by bisection; keep(X) filters.
        auto crossings = [&](auto g, auto keep) {
            const int n = 3600;
            for (int i = 0; i < n; ++i) {
                // Samples offset from round angles, where the crossings lie.
                double lo = 2 * M_PI * (i + 0.371) / n, hi = 2 * M_PI * (i + 1.371) / n;
                if ((g(lo) < 0) == (g(hi) < 0)) continue;
                for (int it = 0; it < 80; ++it) {
                    const double m = 0.5 * (lo + hi);
                    ((g(m) < 0) == (g(lo) < 0) ? lo : hi) = m;
                }
                const P3 X = C(0.5 * (lo + hi));
                if (keep(X) && nearest(X, expect) > 1e-6) expect.push_back(X);
            }
        };
        for (double phi : phis)
            crossings([&](double t) { return std::sin(azimuth(C(t)) - phi); },
                      [&](const P3& X) { return std::cos(azimuth(X) - phi) > 0; });
        for (double h : heights)
            crossings([&](double t) { return xsst::dot(xsst::sub(C(t), base), ax) - h; }, [](const P3&) { return true; });
        KV_CP_LIST* br = kv_bld_cp_list(nullptr, nullptr, 0, 4);
        int err = 0;
        EXPECT_EQ(kv_circle_knot_breaks(s, r.c.data(), r.q.data(), r.a, kv_sqrt_eps, br, &err), 1);
        EXPECT_EQ(err, 0);
        std::vector<P3> got;
        for (KV_CPOINT* b = br->cp1; b; b = b->next) got.push_back({b->P[0], b->P[1], b->P[2]});
        EXPECT_EQ(got.size(), expect.size());


        for (const P3& X : got) EXPECT_LT(nearest(X, expect), 1e-9);
        EXPECT_FALSE(expect.empty());
        kv_cp_list_free(&br);
        KV_OB* ob = s;
        kv_delete(&ob);
    }
}

// The closed-form kind of s cut to half its range in direction dir.
int half_kind(KV_SURFACE* s, int dir)
{
    double uva[2] = {*s->node0->u, *s->node0->v}, uvb[2] = {*s->noden->u, *s->noden->v};
    uvb[dir] = 0.5 * (uva[dir] + uvb[dir]);
    KV_SURFACE* half = kv_srf_sub_copy(uva, uvb, s);
    if (!half) return -1;
    kv_srf_form(half);
    const int kind = kv_xss_quadric(half).kind;
    KV_OB* o = half;
    kv_delete(&o);
    return kind;
}

// Surfaces the closed forms do not cover: a cylinder or a sphere cut to
// half a turn (across the direction that runs round the axis) and a torus
// give kind 0.
TEST(XssQuadric, KindsCovered)
{
    int st = 0;
    const double a[3] = {0, 0, 0}, b[3] = {0, 0, 2}, axis[3] = {0, 0, 1};
    KV_SURFACE* c = kv_srf_cylinder(a, b, 1.0, &st);
    KV_SURFACE* sph = kv_srf_sphere(a, 1.0, &st);
    KV_SURFACE* tor = kv_srf_torus(a, axis, 2.0, 0.5, &st);
    ASSERT_TRUE(c && sph && tor);
    for (KV_SURFACE* s : {c, sph, tor}) kv_srf_form(s);
    EXPECT_EQ(kv_xss_quadric(c).kind, 2);
    EXPECT_EQ(kv_xss_quadric(sph).kind, 4);
    EXPECT_EQ(kv_xss_quadric(tor).kind, 0);
    // Round the axis: the cylinder's quadratic direction, the sphere's
    // direction between its poles' sides.
    EXPECT_EQ(half_kind(c, c->mu == 2 ? 0 : 1), 0);
    EXPECT_EQ(half_kind(sph, sph->poleu == 3 ? 1 : 0), 0);
    for (KV_OB* o : {static_cast<KV_OB*>(c), static_cast<KV_OB*>(sph), static_cast<KV_OB*>(tor)}) kv_delete(&o);
}

}  // namespace

}  // namespace xss_seed79_test
