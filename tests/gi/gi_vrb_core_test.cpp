// The variable-radius blend core against closed forms.  Planes meeting at
// 90, 60 and 120 degrees along the crease x in [0, 10]: the rails lie on
// their planes at r(t) from the crease beside the crease point at t, the
// blend's edges run on the planes with the planes' normals, and each
// section at a knot is the rail-fit cubic P, P + (l/3) D, Q + (l/3) E, Q
// with D and E the rails' cross directions toward the crease.  A capped
// cylinder's top edge: rails at 5 - r(t) from the axis on the cap and at
// depth r(t) on the side.  The sample counts, the debug objects and the
// failure codes.
#include "commands/cmd_fixture.h"
#include "gi/gi_vrb.h"
#include "gi/gi_vrb_core.h"
#include "gi/vrb_fixtures.h"
#include "gk/circle.h"
#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_bcub.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/surface/kv_tube.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace gi_vrb_core_test {

namespace {

using cmdtest::CountHeaders;
using namespace vrbfix;

V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm(const V3& a) { return std::sqrt(Dot(a, a)); }
V3 Unit(const V3& a) { const double n = Norm(a); return {a[0] / n, a[1] / n, a[2] / n}; }
V3 Cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

V3 At(KV_OB* s, double u, double v)
{
    V3 p{};
    EXPECT_EQ(kv_eval2_0(u, v, s, p.data()), 0);
    return p;
}

class VrbCore : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        GI_VrbDebugWord = 0;
        tols_ = Tolerances();
        RegisterCommand("VrbCoreRun", +[]() -> int {
            answer_ = run_();
            return 1;
        });
    }
    void TearDown() override
    {
        GI_VrbDebugWord = 0;
        GI_EndAction();
        CommandTest::TearDown();
    }
    // Runs f as a command (what it adds goes to the document): its answer.
    int RunCore(std::function<int()> f, std::string* text = nullptr)
    {
        run_ = std::move(f);
        answer_ = -99;
        Run("VrbCoreRun", "", text);
        run_ = nullptr;
        return answer_;
    }
    static inline std::function<int()> run_;
    static inline int answer_ = 0;
    TOLS tols_{};
};

struct LAWROW {
    const char* name;
    double r0, r1;  // straight from r0 at x = 0 to r1 at x = 10
};

const LAWROW kLaws[] = {{"r 1", 1, 1}, {"r 1 to 2", 1, 2}};

TEST_F(VrbCore, PlaneRailsAtTheRadiusFromTheCrease)
{
    for (double degrees : {90.0, 60.0, 120.0})
        for (const LAWROW& lr : kLaws) {
            SCOPED_TRACE(std::to_string(degrees) + " " + lr.name);
            CREASE pl(degrees);
            KV_SPLINE* law = Law(0, {{0, lr.r0}, {10, lr.r1}});
            auto r = [&](double t) { return lr.r0 + (lr.r1 - lr.r0) * t / 10; };
            KV_SPLINE *ra = nullptr, *rb = nullptr;
            ASSERT_EQ(GI_VrbBlend(pl.A, pl.B, 0, 1, kPi / 2, pl.AngleB(), tols_.eps, tols_.tol,
                                  tols_.angtol, pl.spine, law, &ra, &rb, nullptr),
                      0);
            ASSERT_NE(ra, nullptr);
            ASSERT_NE(rb, nullptr);
            double da[2], db[2];
            ASSERT_EQ(kv_domain(ra, da), 0);
            ASSERT_EQ(kv_domain(rb, db), 0);
            // Trimmed to one range, nearly the crease's.
            EXPECT_NEAR(da[0], db[0], 1e-9);
            EXPECT_NEAR(da[1], db[1], 1e-9);
            EXPECT_LT(da[0], 0.05);
            EXPECT_GT(da[1], 9.95);
            for (int k = 0; k <= 200; ++k) {
                const double t = da[0] + (da[1] - da[0]) * k / 200;
                double uv[2];
                ASSERT_GE(kv_eval1_0(t, ra, uv), 0);
                const V3 pa = At(pl.A, uv[0], uv[1]);
                EXPECT_NEAR(pa[0], t, tols_.tol) << t;
                EXPECT_NEAR(std::hypot(pa[1], pa[2]), r(t), tols_.tol) << t;
                EXPECT_GT(pa[1], 0) << "on A's side";
                ASSERT_GE(kv_eval1_0(t, rb, uv), 0);
                const V3 pb = At(pl.B, uv[0], uv[1]);
                EXPECT_NEAR(pb[0], t, tols_.tol) << t;
                EXPECT_NEAR(std::hypot(pb[1], pb[2]), r(t), tols_.tol) << t;
                EXPECT_GT(Dot(pb, pl.w), 0) << "on B's side";
            }
            Drop(&ra);
            Drop(&rb);
            // The law now runs over the spine's domain, here the same.
            double dl[2];
            ASSERT_EQ(kv_domain(law, dl), 0);
            EXPECT_EQ(dl[0], 0);
            EXPECT_EQ(dl[1], 10);
            Drop(&law);
        }
}

// The distinct v knots of the surface.
std::vector<double> VKnots(KV_SURFACE* s)
{
    std::vector<double> out;
    for (int j = 0; j <= s->nv; ++j) {
        KV_SNODE* n = kv_srf_node_at(s, 0, j);
        if (n && n->v && (out.empty() || *n->v > out.back())) out.push_back(*n->v);
    }
    return out;
}

// The rail-fit cubic of the planes' section through the rails' points at
// tp (on A) and tq (on B), at u.
V3 Section(const CREASE& pl, const LAWROW& lr, double tp, double tq, double u)
{
    const double slope = (lr.r1 - lr.r0) / 10;
    const double rp = lr.r0 + slope * tp, rq = lr.r0 + slope * tq;
    const V3 P = {tp, rp, 0};
    const V3 Q = Add({tq, 0, 0}, pl.w, rq);
    const double l = Norm(Sub(P, Q));
    // The rails' cross directions, dv Su - du Sv of (t, r(t)), point back
    // toward the crease.
    const V3 D = Unit({slope, -1, 0});
    const V3 E = Unit({slope, -pl.w[1], -pl.w[2]});
    const V3 c[4] = {P, Add(P, D, l / 3), Add(Q, E, l / 3), Q};
    const double b[4] = {(1 - u) * (1 - u) * (1 - u), 3 * u * (1 - u) * (1 - u), 3 * u * u * (1 - u),
                         u * u * u};
    V3 out{0, 0, 0};
    for (int i = 0; i < 4; ++i) out = Add(out, c[i], b[i]);
    return out;
}

TEST_F(VrbCore, PlaneBlendsAreTheRailFitCubic)
{
    for (double degrees : {90.0, 60.0, 120.0})
        for (const LAWROW& lr : kLaws) {
            SCOPED_TRACE(std::to_string(degrees) + " " + lr.name);
            CREASE pl(degrees);
            KV_SPLINE* law = Law(0, {{0, lr.r0}, {10, lr.r1}});
            auto r = [&](double t) { return lr.r0 + (lr.r1 - lr.r0) * t / 10; };
            KV_SURFACE* s = nullptr;
            ASSERT_EQ(GI_VrbBlend(pl.A, pl.B, 0, 1, kPi / 2, pl.AngleB(), tols_.eps, tols_.tol,
                                  tols_.angtol, pl.spine, law, nullptr, nullptr, &s),
                      0);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->mu, 3);
            EXPECT_EQ(kv_srf_nspans_u(s), 1);
            EXPECT_EQ(s->formv, 0);
            double du[2], dv[2];
            kv_srf_domain_uv(s, du, dv);
            const V3 nB = {0, -pl.w[2], pl.w[1]};
            for (int k = 0; k <= 100; ++k) {
                const double v = dv[0] + (dv[1] - dv[0]) * k / 100;
                // The edges on their planes at r from the crease, the
                // blend's normal there the plane's.
                const V3 p0 = At(s, du[0], v), p1 = At(s, du[1], v);
                EXPECT_NEAR(p0[2], 0, tols_.tol) << v;
                EXPECT_NEAR(p0[1], r(p0[0]), tols_.tol) << v;
                EXPECT_NEAR(Dot(p1, nB), 0, tols_.tol) << v;
                EXPECT_NEAR(Dot(p1, pl.w), r(p1[0]), tols_.tol) << v;
                V3 n0, n1;
                ASSERT_GE(kv_srf_normal(du[0], v, s, 1, n0.data()), 0);
                ASSERT_GE(kv_srf_normal(du[1], v, s, 1, n1.data()), 0);
                EXPECT_LE(Norm(Cross(n0, {0, 0, 1})), std::sin(tols_.angtol)) << v;
                EXPECT_LE(Norm(Cross(n1, nB)), std::sin(tols_.angtol)) << v;
            }
            // Sections: at the knots, and for the constant law everywhere.
            std::vector<double> vs = VKnots(s);
            EXPECT_GE(vs.size(), 2u);
            if (lr.r0 == lr.r1)
                for (int k = 0; k <= 50; ++k) vs.push_back(dv[0] + (dv[1] - dv[0]) * k / 50);
            for (double v : vs) {
                const double tp = At(s, du[0], v)[0], tq = At(s, du[1], v)[0];
                for (int i = 0; i <= 8; ++i) {
                    const double u = i / 8.0;
                    const V3 got = At(s, du[0] + (du[1] - du[0]) * u, v);
                    const V3 want = Section(pl, lr, tp, tq, u);
                    EXPECT_LE(Norm(Sub(got, want)), 2 * tols_.tol) << "v " << v << " u " << u;
                }
            }
            Drop(&s);
            Drop(&law);
        }
}

// The cubic is no circle: at 90 degrees its middle lies 0.0429 r inside
// the rolling ball's arc about (r, r), nearer the crease.
TEST_F(VrbCore, RightAngleSectionMissesTheArcByItsClosedForm)
{
    CREASE pl(90);
    KV_SPLINE* law = Law(0, {{0, 1.5}, {10, 1.5}});
    KV_SURFACE* s = nullptr;
    ASSERT_EQ(GI_VrbBlend(pl.A, pl.B, 0, 1, kPi / 2, pl.AngleB(), tols_.eps, tols_.tol,
                          tols_.angtol, pl.spine, law, nullptr, nullptr, &s),
              0);
    ASSERT_NE(s, nullptr);
    double du[2], dv[2];
    kv_srf_domain_uv(s, du, dv);
    const V3 m = At(s, (du[0] + du[1]) / 2, (dv[0] + dv[1]) / 2);
    const double off = 1.5 - std::hypot(m[1] - 1.5, m[2] - 1.5);
    EXPECT_NEAR(off, 1.5 * (1 - (4 * std::sqrt(2.0) + 2) / 8), 2 * tols_.tol);
    Drop(&s);
    Drop(&law);
}

// A capped cylinder of radius 5 and height 10: the cap z = 10 (normal +z)
// and the side; the spine is the top edge on the cap, counter-clockwise.
struct CAPPED {
    KV_SURFACE* cap = nullptr;
    KV_SURFACE* side = nullptr;
    KV_SPLINE* spine = nullptr;
    CAPPED()
    {
        cap = Plane({-6, -6, 10}, {1, 0, 0}, {0, 1, 0}, 12, 12);
        int status = 0;
        const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 10};
        side = kv_srf_cylinder(P, Q, 5, &status);
        GK_NURB n{};
        const double c[2] = {6, 6};
        // From the side's seam at (0, 5), so that its rail needs no cut.
        if (GK_NurbArcFromAngles(2, c, 5, kPi / 2, 2.5 * kPi, nullptr, &n) >= 0)
            GK_ConvertNurbToKV_SPLINE(&n, &spine);
        std::free(n.cv);
        std::free(n.knot);
    }
    ~CAPPED()
    {
        Drop(&cap);
        Drop(&side);
        Drop(&spine);
    }
};

TEST_F(VrbCore, CappedCylinderTopEdge)
{
    CAPPED cy;
    ASSERT_NE(cy.cap, nullptr);
    ASSERT_NE(cy.side, nullptr);
    ASSERT_NE(cy.spine, nullptr);
    double d[2];
    ASSERT_EQ(kv_domain(cy.spine, d), 0);
    const double tm = (d[0] + d[1]) / 2;
    struct CASE {
        const char* name;
        std::vector<GI_RADIUSPT> pts;
        double within;  // of the tolerance
    } cases[] = {
        {"0.5, a pick with 1", {{d[0], 0.5}, {tm, 1}, {d[1], 0.5}}, 1.5},
        // Nine samples along (the straight law adds fewer spans).
        {"constant 0.5", {{d[0], 0.5}, {d[1], 0.5}}, 2.5},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* law = Law(1, c.pts);
        ASSERT_NE(law, nullptr);
        KV_SPLINE *ra = nullptr, *rb = nullptr;
        ASSERT_EQ(GI_VrbBlend(cy.cap, cy.side, 0, 1, kPi / 2, kPi, tols_.eps, tols_.tol,
                              tols_.angtol, cy.spine, law, &ra, &rb, nullptr),
                  0);
        ASSERT_NE(ra, nullptr);
        ASSERT_NE(rb, nullptr);
        double da[2];
        ASSERT_EQ(kv_domain(ra, da), 0);
        // Each rail point against the radius of its own section: the spine
        // parameter where the spine passes the point's angle.
        auto radius_at = [&](const V3& p) {
            const double want = std::atan2(p[1], p[0]);
            double lo = d[0], hi = d[1];
            // Angles from the spine's start at pi/2, in [0, 2 pi).
            auto from_start = [](double a) {
                a = std::fmod(a - kPi / 2, 2 * kPi);
                return a < 0 ? a + 2 * kPi : a;
            };
            auto turned = [&](double t) {
                double sp[2];
                EXPECT_GE(kv_eval1_0(t, cy.spine, sp), 0);
                return from_start(std::atan2(sp[1] - 6, sp[0] - 6));
            };
            const double target = from_start(want);
            for (int i = 0; i < 60; ++i) {
                const double mid = (lo + hi) / 2;
                (turned(mid) < target ? lo : hi) = mid;
            }
            double r = 0;
            EXPECT_GE(kv_eval1_0((lo + hi) / 2, law, &r), 0);
            return r;
        };
        double worst[2] = {0, 0};
        EXPECT_NEAR(da[0], d[0], 1e-9);
        EXPECT_NEAR(da[1], d[1], 1e-9);
        for (int k = 0; k <= 360; ++k) {
            const double t = da[0] + (da[1] - da[0]) * k / 360;
            double uv[2];
            ASSERT_GE(kv_eval1_0(t, ra, uv), 0);
            const V3 pa = At(cy.cap, uv[0], uv[1]);
            EXPECT_NEAR(pa[2], 10, 1e-9);
            worst[0] = std::max(worst[0], std::fabs(std::hypot(pa[0], pa[1]) - (5 - radius_at(pa))));
            ASSERT_GE(kv_eval1_0(t, rb, uv), 0);
            const V3 pb = At(cy.side, uv[0], uv[1]);
            EXPECT_NEAR(std::hypot(pb[0], pb[1]), 5, 1e-9) << t;
            worst[1] = std::max(worst[1], std::fabs(10 - pb[2] - radius_at(pb)));
        }
        // The tubes are approximated with a fixed number of samples along,
        // not to the tolerance: the cap's rail strays up to 1.25 tol with
        // 12 samples, 2.3 tol with 9.
        std::printf("%s: rail off its section's radius by %.4f (cap), %.4f (side); tol %g\n",
                    c.name, worst[0], worst[1], tols_.tol);
        EXPECT_LE(worst[0], c.within * tols_.tol);
        EXPECT_LE(worst[1], c.within * tols_.tol);
        // Re-timed at its knots, each rail stands beside the spine point of
        // the same parameter there, as far as the tube's approximation
        // keeps the spine's parameter between its samples.
        double beside = 0;
        for (KV_SPLINE* rail : {ra, rb}) {
            KV_SURFACE* on = rail == ra ? cy.cap : cy.side;
            std::vector<double> knots(kv_span_count(rail) + 1);
            ASSERT_EQ(kv_span_breaks(rail, knots.data()), (int)knots.size());
            for (double t : knots) {
                double uv[2], sp[2];
                ASSERT_GE(kv_eval1_0(t, cy.spine, sp), 0);
                ASSERT_GE(kv_eval1_0(t, rail, uv), 0);
                const V3 p = At(on, uv[0], uv[1]);
                const double off = std::remainder(std::atan2(p[1], p[0]) - std::atan2(sp[1] - 6, sp[0] - 6), 2 * kPi);
                beside = std::max(beside, std::fabs(off * std::hypot(p[0], p[1])));
            }
        }
        std::printf("%s: rail knots beside the spine within %.4f\n", c.name, beside);
        EXPECT_LE(beside, 0.05);
        Drop(&ra);
        Drop(&rb);
        // The blend: closed in v when the law is constant.
        KV_SURFACE* s = nullptr;
        ASSERT_EQ(GI_VrbBlend(cy.cap, cy.side, 0, 1, kPi / 2, kPi, tols_.eps, tols_.tol,
                              tols_.angtol, cy.spine, law, nullptr, nullptr, &s),
                  0);
        ASSERT_NE(s, nullptr);
        double du[2], dv[2];
        kv_srf_domain_uv(s, du, dv);
        const V3 first = At(s, du[0], dv[0]), last = At(s, du[0], dv[1]);
        EXPECT_LE(Norm(Sub(first, last)), 2 * tols_.tol);
        EXPECT_EQ(s->formv, 1);
        Drop(&s);
        Drop(&law);
    }
}

// The surface a document object shows: a surface is added as a face.
KV_SURFACE* Shown(HEADER* h)
{
    KV_OB* ob = h ? GetObjectKvObject(h) : nullptr;
    if (ob && kv_type(ob) == KV_FACE_ID) return static_cast<KV_FACE*>(ob)->srf;
    return ob && kv_type(ob) == KV_SURFACE_ID ? static_cast<KV_SURFACE*>(ob) : nullptr;
}

// The debug bits add the tubes' approximations and the rails' images; the
// tubes' spans give the sample counts along and across.
TEST_F(VrbCore, DebugObjectsAndSampleCounts)
{
    struct CASE {
        const char* name;
        uint32_t bits;
        double r0, r1;
        int along_spans, across_spans;  // of the shown tubes, samples - 1
    } cases[] = {
        // r 1, tol 0.005: x = 0.995, ceil(15.7) clamped to 10.
        {"across 10", GI_VRB_SHOW_TUBE_A | GI_VRB_SHOW_TUBE_B, 1, 1, 0, 9},
        // rmin 0: x = -1, ceil(1) raised to 3.
        {"across 3", GI_VRB_SHOW_TUBE_A, 0, 1, 0, 2},
        {"rails", GI_VRB_SHOW_RAIL_A | GI_VRB_SHOW_RAIL_B, 1, 2, 0, 0},
        {"rail A", GI_VRB_SHOW_RAIL_A, 1, 2, 0, 0},
        {"none", 0, 1, 2, 0, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CREASE pl(90);
        KV_SPLINE* law = Law(0, {{0, c.r0}, {10, c.r1}});
        GI_VrbDebugWord = c.bits;
        const int before = CountHeaders();
        std::string text;
        KV_SURFACE* s = nullptr;
        RunCore(
            [&] {
                return GI_VrbBlend(pl.A, pl.B, 0, 1, kPi / 2, pl.AngleB(), 1e-5, 0.005, 0.01,
                                   pl.spine, law, nullptr, nullptr, &s);
            },
            &text);
        const int shown = __builtin_popcount(c.bits);
        EXPECT_EQ(CountHeaders() - before, shown) << text;
        EXPECT_EQ(text.find("srfA half tube") != std::string::npos, (c.bits & 1) != 0) << text;
        EXPECT_EQ(text.find("srfB half tube") != std::string::npos, (c.bits & 2) != 0) << text;
        EXPECT_EQ(text.find("railA domain = ") != std::string::npos, (c.bits & 4) != 0) << text;
        EXPECT_EQ(text.find("railB domain = ") != std::string::npos, (c.bits & 8) != 0) << text;
        // Newest first: rail B's image, rail A's, tube B, tube A.
        HEADER* h = FirstHeader;
        if (c.bits & 8) {
            KV_OB* img = GetObjectKvObject(h);
            double d[2];
            ASSERT_EQ(kv_domain(img, d), 0);
            for (int k = 0; k <= 20; ++k) {
                V3 p;
                ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 20, img, p.data()), 0);
                EXPECT_NEAR(p[1], 0, 0.005) << "on B (x = 0 side)";
                EXPECT_GT(p[2], 0);
            }
            h = h->next;
        }
        if (c.bits & 4) {
            KV_OB* img = GetObjectKvObject(h);
            double d[2];
            ASSERT_EQ(kv_domain(img, d), 0);
            char line[80];
            std::snprintf(line, sizeof line, "railA domain = %g to %g", d[0], d[1]);
            EXPECT_NE(text.find(line), std::string::npos) << text;
            for (int k = 0; k <= 20; ++k) {
                V3 p;
                ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 20, img, p.data()), 0);
                EXPECT_NEAR(p[2], 0, 0.005) << "on A";
                EXPECT_NEAR(p[1], 1 + p[0] / 10, 0.005);
            }
            h = h->next;
        }
        for (uint32_t bit : {2u, 1u}) {
            if (!(c.bits & bit)) continue;
            KV_SURFACE* tube = Shown(h);
            ASSERT_NE(tube, nullptr);
            // A linear spine and law, single-span planes: along 1 + 1 + 1 +
            // 1 + 1 = 5.
            EXPECT_EQ(kv_srf_nspans_u(tube), 4);
            EXPECT_EQ(kv_srf_nspans_v(tube), c.across_spans);
            h = h->next;
        }
        Drop(&s);
        Drop(&law);
    }
}

// One cubic span of spine, a straight law and single-span bicubic
// surfaces: along max(1 + 3 + 1 + 1 + 1, 1 + 3) = 7.
TEST_F(VrbCore, AlongCountsSpineLawAndSurfaces)
{
    // The planes of the 90 degree crease as bicubic single spans.
    const double k[6] = {0, 0, 0, 1, 1, 1};
    double a[48], b[48];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            double* p = a + 3 * (4 * j + i);
            p[0] = 10.0 * i / 3, p[1] = 5.0 * j / 3, p[2] = 0;
            double* q = b + 3 * (4 * j + i);
            q[0] = 10.0 * i / 3, q[1] = 0, q[2] = 5.0 * j / 3;
        }
    int status = 0;
    KV_SURFACE* A = kv_bld_srf_data(3, 1, k, 3, 1, k, 0, 0, a, 3, 0, &status);
    KV_SURFACE* B = kv_bld_srf_data(3, 1, k, 3, 1, k, 0, 0, b, 3, 0, &status);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    GK_NURB n{};
    double cv[8] = {0, 0, 1.0 / 3, 0, 2.0 / 3, 0, 1, 0};
    double knot[6] = {0, 0, 0, 1, 1, 1};
    n = {2, 0, 4, 4, cv, knot};
    KV_SPLINE* spine = nullptr;
    ASSERT_EQ(GK_ConvertNurbToKV_SPLINE(&n, &spine), 0);
    ASSERT_EQ(kv_span_count(spine), 1);
    KV_SPLINE* law = Law(0, {{0, 1}, {10, 2}});
    GI_VrbDebugWord = GI_VRB_SHOW_TUBE_A;
    std::string text;
    KV_SURFACE* s = nullptr;
    RunCore(
        [&] {
            return GI_VrbBlend(A, B, 0, 1, kPi / 2, 0, 1e-5, 0.005, 0.01, spine, law, nullptr,
                               nullptr, &s);
        },
        &text);
    ASSERT_NE(FirstHeader, nullptr) << text;
    KV_SURFACE* tube = Shown(FirstHeader);
    ASSERT_NE(tube, nullptr);
    EXPECT_EQ(kv_srf_nspans_u(tube), 6);
    Drop(&s);
    Drop(&law);
    Drop(&spine);
    Drop(&A);
    Drop(&B);
}

TEST_F(VrbCore, FailureCodes)
{
    KV_SPLINE* law = Law(0, {{0, 1}, {10, 1}});
    const TOLS& t = tols_;
    {
        SCOPED_TRACE("missing input");
        CREASE pl(90);
        KV_SURFACE* s = reinterpret_cast<KV_SURFACE*>(1);
        EXPECT_EQ(GI_VrbBlend(nullptr, pl.B, 0, 1, kPi / 2, 0, t.eps, t.tol, t.angtol, pl.spine,
                              law, nullptr, nullptr, &s),
                  -1);
        EXPECT_EQ(s, nullptr);
    }
    {
        // A ends 0.5 from the crease: the tube of radius 1 misses it.
        SCOPED_TRACE("no rail on A");
        CREASE pl(90, 0, 0.5);
        KV_SPLINE *ra = nullptr, *rb = nullptr;
        EXPECT_EQ(GI_VrbBlend(pl.A, pl.B, 0, 1, kPi / 2, pl.AngleB(), t.eps, t.tol, t.angtol,
                              pl.spine, law, &ra, &rb, nullptr),
                  -3);
        EXPECT_EQ(ra, nullptr);
        EXPECT_EQ(rb, nullptr);
    }
    {
        SCOPED_TRACE("no rail on B");
        CREASE pl(90, 0, 5, 0, 0.5);
        KV_SPLINE *ra = nullptr, *rb = nullptr;
        KV_SURFACE* s = nullptr;
        EXPECT_EQ(GI_VrbBlend(pl.A, pl.B, 0, 1, kPi / 2, pl.AngleB(), t.eps, t.tol, t.angtol,
                              pl.spine, law, &ra, &rb, &s),
                  -4);
        EXPECT_EQ(ra, nullptr);
        EXPECT_EQ(rb, nullptr);
        EXPECT_EQ(s, nullptr);
    }
    Drop(&law);
}

// A law from 1 to 3 with A only 2 wide and B only from 2.5 to 5 off the
// crease: rail A on x in [0, 5], rail B on [7.5, 10].  No common range:
// neither trimming nor a surface, answer 0.
TEST_F(VrbCore, RailsWithoutOverlap)
{
    KV_SPLINE* law = Law(0, {{0, 1}, {10, 3}});
    CREASE pl(90, 0, 2, 2.5, 5);
    const TOLS& t = tols_;
    KV_SURFACE* s = reinterpret_cast<KV_SURFACE*>(1);
    EXPECT_EQ(GI_VrbBlend(pl.A, pl.B, 0, 1, kPi / 2, pl.AngleB(), t.eps, t.tol, t.angtol, pl.spine,
                          law, nullptr, nullptr, &s),
              0);
    EXPECT_EQ(s, nullptr);
    KV_SPLINE *ra = nullptr, *rb = nullptr;
    EXPECT_EQ(GI_VrbBlend(pl.A, pl.B, 0, 1, kPi / 2, pl.AngleB(), t.eps, t.tol, t.angtol, pl.spine,
                          law, &ra, &rb, nullptr),
              0);
    // Handed out as cut.
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    double da[2], db[2];
    ASSERT_EQ(kv_domain(ra, da), 0);
    ASSERT_EQ(kv_domain(rb, db), 0);
    EXPECT_NEAR(da[1], 5, 0.05);
    EXPECT_NEAR(db[0], 7.5, 0.05);
    Drop(&ra);
    Drop(&rb);
    Drop(&law);
}

// Where the radius exceeds the spine's curvature radius on the face's side
// the tube folds and its cut runs back along the spine.  The cutter here
// folds the same way: (u, 5 v, u - g(v)) with g(v) = 80 v^3 - 120 v^2 + 50 v
// meets z = 0 where u = g(v), which runs 0 .. 5.84, back to 4.16, on to 10.
// Such a cut gives no rail (never one with decreasing knots); the straight
// g(v) = 10 v gives the rail along u.
TEST_F(VrbCore, CutRunningBackGivesNoRail)
{
    KV_SURFACE* A = Plane({-10, -10, 0}, {1, 0, 0}, {0, 1, 0}, 30, 30);
    ASSERT_NE(A, nullptr);
    struct CASE {
        const char* name;
        double g[4];  // Bezier values of g
        int rc;
    } cases[] = {
        {"folded", {0, 50.0 / 3, -20.0 / 3, 10}, -1},
        {"straight", {0, 10.0 / 3, 20.0 / 3, 10}, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const double ku[2] = {-1, 11}, kv[6] = {0, 0, 0, 1, 1, 1};
        double pts[24];
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 2; ++i) {
                double* p = pts + 6 * j + 3 * i;
                p[0] = ku[i], p[1] = 5.0 * j / 3, p[2] = ku[i] - c.g[j];
            }
        int status = 0;
        KV_SURFACE* cutter = kv_bld_srf_data(1, 1, ku, 3, 1, kv, 0, 0, pts, 3, 0, &status);
        ASSERT_NE(cutter, nullptr) << status;
        KV_SPLINE* rail = reinterpret_cast<KV_SPLINE*>(1);
        EXPECT_EQ(GI_TubeRail(A, cutter, tols_.eps, tols_.tol, &rail), c.rc);
        EXPECT_EQ(rail != nullptr, c.rc == 0);
        if (rail) {
            double d[2];
            ASSERT_EQ(kv_domain(rail, d), 0);
            EXPECT_NEAR(d[0], 0, 1e-6);
            EXPECT_NEAR(d[1], 10, 1e-6);
            for (int k = 0; k <= 50; ++k) {
                double uv[2];
                ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 50, rail, uv), 0);
                // On A at x = u, y = 5 v with u = 10 v.
                EXPECT_NEAR(uv[1] - 10, (uv[0] - 10) / 2, tols_.tol) << k;
            }
        }
        Drop(&rail);
        Drop(&cutter);
    }
    Drop(&A);
}

}  // namespace

}  // namespace gi_vrb_core_test
