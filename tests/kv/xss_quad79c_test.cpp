// Sphere-cone with the sphere's centre on the cone's axis: every traced
// branch is a circle about the axis, built as exact arcs.  The arcs are
// checked against the closed-form circles (heights and radii solved here
// from the two implicit equations), each circle inside the cone's domain
// covered exactly once; a centre just off the axis still gets fitted
// traces within the fit tolerance.
//
// The knot lines of a surface gathered once serve several circles: each
// circle's breaks are those found from scratch, and a coaxial
// sphere-cylinder pair gives its two closed-form circles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_x_ss_quad.h"
#include "kv/intersect/analytic/kv_x_ss_sweep.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/intersect/analytic/kv_xss_seeds.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "xss_test_util.h"

namespace xss_quad79c_test {

namespace {

using xsst::P3;
using xsst::add;
using xsst::cone;
using xsst::cross;
using xsst::dot;
using xsst::len;
using xsst::scale;
using xsst::sphere;
using xsst::sub;
using xsst::unit;

struct Pose {
    const char* name;
    P3 a, b;        // cone axis from a (radius r0) to b (radius r1)
    double r0, r1;
    double hc, R;   // sphere centre a + hc (b - a) / |b - a|, radius R
    P3 off;         // added to the centre
    int spans, pts; // pieces of the traces and touching points
};

// Heights along the axis (from a) where the sphere meets the cone inside
// its domain, off the apex: rho(h)^2 + (h - hc)^2 = R^2 with rho = r0 + s h.
std::vector<double> circle_heights(const Pose& p)
{
    const double L = len(sub(p.b, p.a)), s = (p.r1 - p.r0) / L;
    const double A = s * s + 1, B = s * p.r0 - p.hc, C = p.r0 * p.r0 + p.hc * p.hc - p.R * p.R;
    double disc = B * B - A * C;
    std::vector<double> h;
    if (disc < -1e-12) return h;
    disc = std::fmax(disc, 0.0);
    for (double sg : {-1.0, 1.0}) {
        const double x = (-B + sg * std::sqrt(disc)) / A;
        if (x > -1e-9 && x < L + 1e-9 && p.r0 + s * x > 1e-9 && (h.empty() || std::fabs(x - h.back()) > 1e-9))
            h.push_back(x);
    }
    return h;
}

const Pose kPoses[] = {
    {"two circles", {0, 0, 0}, {0, 0, 3}, 0.5, 2, 1.5, 1.5, {}, 8, 0},
    {"one circle inside the domain", {0, 0, 0}, {0, 0, 3}, 0.5, 2, 3.5, 2.2, {}, 4, 0},
    {"tangent along a circle", {0, 0, 0}, {0, 0, 3}, 0.5, 2, 2.0, std::sqrt(1.8), {}, 4, 0},
    {"through the apex", {0, 0, 0}, {0, 0, 3}, 0, 2, 1.0, 1.0, {}, 4, 1},
    {"tilted axis", {1, 2, 3}, {2, 3, 5}, 0.3, 1.3, 0.5 * std::sqrt(6.0), 1.2, {}, 20, 0},
    {"apart", {0, 0, 0}, {0, 0, 3}, 0.5, 2, 1.0, 0.2, {}, 0, 0},
    // The sphere's poles lie on x: its knot circles about the cone's axis.
    {"axis along the sphere's poles", {0, 0, 0}, {3, 0, 0}, 0.5, 2, 1.5, 1.5, {}, 8, 0},
    {"a circle on the sphere's middle knot circle", {0, 0, 0}, {3, 0, 0}, 0.5, 2, 1.5, 1.25, {}, 8, 0},
    {"axis along y", {0, 0, 0}, {0, 3, 0}, 0.5, 2, 1.5, 1.5, {}, 8, 0},
    {"a circle on the cone's end circle", {0, 0, 0}, {0, 0, 3}, 0.5, 2, 2.5, std::sqrt(4.25), {}, 8, 0},
};

// Runs the pair both ways round; per curve member its samples.
struct Traced {
    int res = 0, err = 0, spans = 0, pts = 0, deg2 = 0;
    std::vector<std::vector<P3>> members;
    std::vector<P3> x_pts;
    std::vector<P3> seeds;  // the knot iso-curve seeds of the pair
};

Traced run(const Pose& p, bool swap)
{
    const P3 w = unit(sub(p.b, p.a));
    const P3 c = add(add(p.a, scale(p.hc, w)), p.off);
    KV_SURFACE* cn = cone(p.a, p.b, p.r0, p.r1).make();
    KV_SURFACE* sp = sphere(c, p.R).make();
    xsst::Pair f(swap ? sp : cn, swap ? cn : sp, 1e-5);
    Traced r;
    r.res = kv_x_sph_cne(f.h, swap ? 0 : 1, &r.err);
    for (KV_CRVS* k = f.h->x_crvs ? f.h->x_crvs->crvs0 : nullptr; k; k = k->next) {
        KV_SPLINE* bs = k->crv->bs0;
        do {
            ++r.spans;
            r.deg2 += bs->m == 2 && bs->rat;
            std::vector<P3> s;
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            for (int i = 0; i <= 64; ++i) {
                P3 X;
                kv_eval_crv_pt(t0 + (t1 - t0) * i / 64, bs, X.data());
                s.push_back(X);
            }
            r.members.push_back(s);
            bs = bs->next;
        } while (bs != k->crv->bs0);
    }
    r.pts = f.npts();
    for (int i = 0; i < r.pts; ++i) r.x_pts.push_back(f.pt(i));
    KV_XSS_PTS seeds;
    int st = 0;
    kv_xss_knot_iso_pts_quad(f.h->srfA, f.h->srfB, &seeds, &st);
    for (int i = 0; i < seeds.n; ++i) r.seeds.push_back({seeds.p[3 * i], seeds.p[3 * i + 1], seeds.p[3 * i + 2]});
    kv_xss_pts_free(&seeds);
    return r;
}

TEST(XssSphereConeCircles, CoaxialPosesGiveExactArcsOfTheClosedFormCircles)
{
    kv_init();
    for (const Pose& p : kPoses) {
        for (bool swap : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (swap ? ", swapped" : ""));
            const Traced r = run(p, swap);
            ASSERT_EQ(r.res, 1);
            EXPECT_EQ(r.err, 0);
            EXPECT_EQ(r.spans, p.spans);
            EXPECT_EQ(r.deg2, r.spans);
            EXPECT_EQ(r.pts, p.pts);
            const P3 w = unit(sub(p.b, p.a));
            const double L = len(sub(p.b, p.a));
            const auto hs = circle_heights(p);
            // Frame about the axis for the angles.
            const P3 t = std::fabs(w[0]) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0};
            const P3 e1 = unit(cross(w, t)), e2 = cross(w, e1);
            std::vector<double> turned(hs.size(), 0.0);
            // The traces are cut at the angles of the knot iso-curve seeds
            // (clear of the axis), and only there.
            auto azimuth = [&](const P3& X) {
                const P3 d = sub(X, p.a);
                return std::atan2(dot(d, e2), dot(d, e1));
            };
            auto has = [](const std::vector<double>& v, double x) {
                for (double y : v)
                    if (std::fabs(std::remainder(x - y, 2 * M_PI)) < 1e-9) return true;
                return false;
            };
            std::vector<double> cuts, seed_angles;
            for (const auto& m : r.members)
                if (!has(cuts, azimuth(m.front()))) cuts.push_back(azimuth(m.front()));
            for (const P3& X : r.seeds)
                if (len(cross(sub(X, p.a), w)) > 1e-6 && !has(seed_angles, azimuth(X)))
                    seed_angles.push_back(azimuth(X));
            if (!seed_angles.empty()) {
                EXPECT_EQ(cuts.size(), seed_angles.size());
                for (double t : cuts) EXPECT_TRUE(has(seed_angles, t)) << t;
            }
            for (const auto& m : r.members) {
                int which = -1;
                double prev = 0;
                for (size_t i = 0; i < m.size(); ++i) {
                    const P3 d = sub(m[i], p.a);
                    const double h = dot(d, w);
                    const P3 rad = sub(d, scale(h, w));
                    const double rho = p.r0 + (p.r1 - p.r0) * h / L;
                    ASSERT_NEAR(len(rad), rho, 1e-9);
                    ASSERT_NEAR(len(sub(m[i], add(p.a, scale(p.hc, w)))), p.R, 1e-9);
                    int k = -1;
                    for (size_t j = 0; j < hs.size(); ++j)
                        if (std::fabs(h - hs[j]) < 1e-9) k = static_cast<int>(j);
                    ASSERT_GE(k, 0) << "height " << h;
                    if (i && k != which) FAIL() << "a member leaves its circle";
                    which = k;
                    const double ang = std::atan2(dot(rad, e2), dot(rad, e1));
                    if (i) turned[k] += std::fabs(std::remainder(ang - prev, 2 * M_PI));
                    prev = ang;
                }
            }
            for (size_t j = 0; j < hs.size(); ++j) EXPECT_NEAR(turned[j], 2 * M_PI, 1e-9) << "circle " << j;
            for (const P3& X : r.x_pts) EXPECT_LT(len(sub(X, p.a)), 1e-7) << "not the apex";
        }
    }
}

// A centre off the axis: the branches are no circles, and stay fitted
// within the fit tolerance of both surfaces.
TEST(XssSphereConeCircles, CentreOffTheAxisKeepsTheFit)
{
    kv_init();
    for (double off : {1e-5, 1e-3, 0.1}) {
        const Pose p{"off", {0, 0, 0}, {0, 0, 3}, 0.5, 2, 1.5, 1.5, {off, 0, 0}, 0, 0};
        for (bool swap : {false, true}) {
            SCOPED_TRACE(std::to_string(off) + (swap ? ", swapped" : ""));
            const Traced r = run(p, swap);
            ASSERT_EQ(r.res, 1);
            EXPECT_EQ(r.deg2, 0);
            EXPECT_GT(r.spans, 0);
            const xsst::Surf s = sphere({off, 0, 1.5}, 1.5), c = cone(p.a, p.b, p.r0, p.r1);
            for (const auto& m : r.members)
                for (const P3& X : m) {
                    EXPECT_LE(std::fabs(s.f(X)), 1e-5);
                    EXPECT_LE(std::fabs(c.f(X)), 1e-5);
                }
        }
    }
}

// Breaks of several circles over one gathering of knot lines (planes and
// half-planes found for one circle kept for the next) against each
// circle's breaks from scratch.
TEST(XssCircleKnotLines, GatheredOnceServesEveryCircle)
{
    kv_init();
    struct Circ {
        P3 c, q;
        double a;
    };
    const P3 tq = unit({0.3, -0.2, 1});
    struct Row {
        const char* name;
        xsst::Surf s;
        std::vector<Circ> circles;
    } rows[] = {
        {"cylinder", xsst::cyl({0, 0, -3}, {0, 0, 3}, 1),
         {{{0, 0, 1.1}, {0, 0, 1}, 1}, {{0, 0, -0.7}, {0, 0, -1}, 1}, {{0, 0, 1.1}, {0, 0, 1}, 1}}},
        {"sphere", sphere({0.1, 0.2, 0.3}, 1.5),
         {{add({0.1, 0.2, 0.3}, scale(0.4, tq)), tq, std::sqrt(2.25 - 0.16)},
          {{0.1, 0.2, 1.2}, {0, 0, 1}, 1.2},
          {add({0.1, 0.2, 0.3}, scale(-1.1, tq)), scale(-1, tq), std::sqrt(2.25 - 1.21)}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KV_SURFACE* s = r.s.make();
        kv_srf_form(s);
        KV_XSS_KNOT_LINES L;
        ASSERT_EQ(kv_xss_knot_lines(s, &L), 1);
        // Whole round the axis: the closed forms decide where they can.
        ASSERT_GE(L.around, 0);
        for (size_t i = 0; i < r.circles.size(); ++i) {
            SCOPED_TRACE(i);
            const Circ& c = r.circles[i];
            KV_CP_LIST* kept = kv_bld_cp_list(nullptr, nullptr, 0, 4);
            KV_CP_LIST* fresh = kv_bld_cp_list(nullptr, nullptr, 0, 4);
            int e1 = 0, e2 = 0;
            EXPECT_EQ(kv_circle_knot_breaks_at(&L, c.c.data(), c.q.data(), c.a, kv_sqrt_eps, kept, &e1), 1);
            EXPECT_EQ(kv_circle_knot_breaks(s, c.c.data(), c.q.data(), c.a, kv_sqrt_eps, fresh, &e2), 1);
            EXPECT_EQ(e1 + e2, 0);
            ASSERT_EQ(kept->n, fresh->n);
            EXPECT_GE(kept->n, 4);
            for (KV_CPOINT *a = kept->cp1, *b = fresh->cp1; a && b; a = a->next, b = b->next) {
                EXPECT_LT(len(sub({a->P[0], a->P[1], a->P[2]}, {b->P[0], b->P[1], b->P[2]})), 1e-15);
                EXPECT_NEAR(len(sub({a->P[0], a->P[1], a->P[2]}, c.c)), c.a, 1e-12);
            }
            kv_cp_list_free(&kept);
            kv_cp_list_free(&fresh);
        }
        KV_OB* ob = s;
        kv_delete(&ob);
    }
}

// Coaxial sphere and cylinder: the circles at +-sqrt(R^2 - r^2) from the
// centre inside the cylinder's height (one knot-line gathering serves
// both), every span on both implicit surfaces to 1e-12, each circle
// covered once; R = r gives the one tangent circle.
TEST(XssCircleKnotLines, CoaxialSphereCylinderCircles)
{
    kv_init();
    const struct {
        double zc, R;
    } poses[] = {{0.2, 1.5}, {0.2, 2.5}, {0.2, 1.0}, {2.5, 1.5}, {-2.5, 1.5}};
    for (const auto& pose : poses) {
        const double R = pose.R;
        for (int swap : {0, 1}) {
            SCOPED_TRACE(std::to_string(pose.zc) + ", " + std::to_string(R) + (swap ? ", swapped" : ""));
            const xsst::Surf cy = xsst::cyl({0, 0, -3}, {0, 0, 3}, 1), sp = sphere({0, 0, pose.zc}, R);
            KV_SURFACE* a = cy.make();
            KV_SURFACE* b = sp.make();
            xsst::Pair f(swap ? b : a, swap ? a : b);
            int err = 0;
            ASSERT_EQ(kv_x_sph_cyl(f.h, 1 - swap, &err), 1);
            EXPECT_EQ(err, 0);
            const double dz = std::sqrt(std::fmax(R * R - 1, 0.0));
            std::vector<double> zs;
            for (double z : {pose.zc - dz, pose.zc + dz})
                if (std::fabs(z) < 3 && (zs.empty() || z > zs.back())) zs.push_back(z);
            std::vector<double> turned(zs.size(), 0.0);
            for (const auto& x : xsst::samples(f.h->x_crvs, 32)) {
                EXPECT_NEAR(cy.f(x.X), 0, 1e-12);
                EXPECT_NEAR(sp.f(x.X), 0, 1e-12);
            }
            for (KV_CRVS* k = f.h->x_crvs ? f.h->x_crvs->crvs0 : nullptr; k; k = k->next) {
                KV_SPLINE* bs = k->crv->bs0;
                do {
                    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
                    P3 X0, X1;
                    kv_eval_crv_pt(t0, bs, X0.data());
                    int which = -1;
                    for (size_t j = 0; j < zs.size(); ++j)
                        if (std::fabs(X0[2] - zs[j]) < 1e-12) which = static_cast<int>(j);
                    ASSERT_GE(which, 0) << X0[2];
                    double prev = std::atan2(X0[1], X0[0]);
                    for (int i = 1; i <= 32; ++i) {
                        kv_eval_crv_pt(t0 + (t1 - t0) * i / 32, bs, X1.data());
                        EXPECT_NEAR(X1[2], zs[which], 1e-12);
                        const double ang = std::atan2(X1[1], X1[0]);
                        turned[which] += std::fabs(std::remainder(ang - prev, 2 * M_PI));
                        prev = ang;
                    }
                    bs = bs->next;
                } while (bs != k->crv->bs0);
            }
            for (size_t j = 0; j < zs.size(); ++j) EXPECT_NEAR(turned[j], 2 * M_PI, 1e-9) << "circle " << j;
        }
    }
}

// A heap failure anywhere in a circle's output (the knot lines, the
// breaks, the spans) either fails (0, the header's lists as they were) or
// is got round with the same circle; past the last allocation the circle
// comes out whole.
TEST(XssCircleKnotLines, HeapFailureFailsOrGivesTheSameCircle)
{
    kv_init();
    KV_SURFACE* a = sphere({0.3, -0.2, 0.1}, 1.5).make();
    KV_SURFACE* b = xsst::plane({0.3, -0.2, 0.5}, {0, 0, 1}).make();
    kv_srf_form(a);
    kv_srf_form(b);
    const double c[3] = {0.3, -0.2, 0.5}, q[3] = {0, 0, 1}, rho = std::sqrt(2.25 - 0.16);
    // Span ends of a run failing at allocation n (0: none), or empty.
    auto run = [&](long n, int* res, bool* failed) {
        KV_XSS_3D_HEADER* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
        h->srfA = a;
        h->srfB = b;
        int err = 0;
        kv_alloc_fail_at(n);
        *res = kv_xss_circle_out(h, a, b, c, q, rho, &err);
        *failed = n > 0 && kv_alloc_count() >= n;
        kv_alloc_fail_at(0);
        std::vector<P3> ends;
        for (const auto& x : xsst::samples(h->x_crvs, 1)) ends.push_back(x.X);
        if (!*res) {
            EXPECT_EQ(h->x_crvs, nullptr) << n;
        }
        h->srfA = h->srfB = nullptr;
        KV_OB* ob = h;
        kv_delete(&ob);
        return ends;
    };
    int res = 0;
    bool failed = false;
    const auto clean = run(0, &res, &failed);
    ASSERT_EQ(res, 1);
    ASSERT_GE(clean.size(), 8u);
    for (long n = 1; n < 5000; ++n) {
        const auto got = run(n, &res, &failed);
        if (res) {
            ASSERT_EQ(got.size(), clean.size()) << n;
            for (size_t i = 0; i < got.size(); ++i) EXPECT_LT(len(sub(got[i], clean[i])), 1e-12) << n;
        }
        if (!failed) break;
        ASSERT_LT(n, 4999);
    }
    KV_OB* oa = a;
    KV_OB* ob = b;
    kv_delete(&oa);
    kv_delete(&ob);
}

}  // namespace

}  // namespace xss_quad79c_test
