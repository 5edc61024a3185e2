// The patch engine against closed forms: the sample counts of a square's
// four edges under each exact switch, shares of one sample and of none,
// the plane frame from the longest object (a closed curve's from its
// middle), an iso-curve net of a paraboloid with and without a starting
// surface, exact corner points and normals held, no length at all, and the
// trim loop of a closed curve, a triangle and a stray pick.
#include "commands/cmd_fixture.h"
#include "gi/gi_patch.h"
#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "platform/test.h"
#include "view/erase.h"
#include "view/giobjects.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace gi_patch_test {

namespace {

using P3 = std::array<double, 3>;

KV_OB* Line(const P3& a, const P3& b) { return kv_crv_line(a.data(), b.data(), 3); }

// The quadratic Bezier curve of the three control points.
KV_OB* Bez2(const P3& a, const P3& b, const P3& c)
{
    double knot[4] = {0, 0, 1, 1};
    double cv[9];
    for (int k = 0; k < 3; ++k) {
        cv[k] = a[k];
        cv[3 + k] = b[k];
        cv[6 + k] = c[k];
    }
    const GK_NURB rec = {3, 0, 3, 3, cv, knot};
    KV_SPLINE* bs = nullptr;
    if (GK_ConvertNurbToKV_SPLINE(&rec, &bs) != 0) return nullptr;
    KV_CURVE* crv = kv_crv_new(3);
    kv_crv_add_bs(crv, bs);
    return reinterpret_cast<KV_OB*>(crv);
}

KV_OB* UnitCircle()
{
    const double P1[3] = {1, 0, 0}, P2[3] = {0, 1, 0}, P3_[3] = {-1, 0, 0};
    int st = 0;
    return reinterpret_cast<KV_OB*>(kv_crv_circle_3pt(P1, P2, P3_, 3, &st));
}

// z = x^2 + y^2 off the surface point.
double OffBowl(const double* P) { return std::fabs(P[2] - (P[0] * P[0] + P[1] * P[1])); }

class PatchEngine : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        saved_ = PatchSettings;
    }
    void TearDown() override
    {
        PatchSettings = saved_;
        for (KV_OB*& ob : owned_) kv_delete(&ob);
        CommandTest::TearDown();
    }
    KV_OB* Keep(KV_OB* ob)
    {
        EXPECT_NE(ob, nullptr);
        owned_.push_back(ob);
        return ob;
    }
    // The unit square [0, 1]^2 at z = 0 as a planar face of four edges.
    KV_FACE* Square()
    {
        const P3 c[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        KV_CURVE* crv = kv_crv_new(3);
        for (int i = 0; i < 4; ++i)
            kv_crv_add_bs(crv, kv_bs_line(c[i].data(), c[(i + 1) % 4].data(), 3));
        crv->form = 1;
        const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
        KV_FACE* f = kv_bld_planar_face(&crv, O, N, U, V);
        if (crv) {
            KV_OB* o = crv;
            kv_delete(&o);
        }
        return reinterpret_cast<KV_FACE*>(Keep(f));
    }
    static std::vector<KV_OB*> Edges(KV_FACE* f)
    {
        std::vector<KV_OB*> e;
        KV_TEDGE* te = f->ob->te0;
        do {
            e.push_back(te);
            te = te->next;
        } while (te && te != f->ob->te0);
        return e;
    }
    // GI_FitPatch with the console text; the new surface is kept.
    int Fit(std::vector<KV_OB*> obs, std::string* text, KV_SURFACE** srf,
            KV_SURFACE* start = nullptr)
    {
        const size_t from = apptest::ConsoleLines().size() - 1;
        *srf = start;
        const int rc = GI_FitPatch(srf, static_cast<int>(obs.size()), obs.data());
        if (*srf && *srf != start) Keep(reinterpret_cast<KV_OB*>(*srf));
        *text = apptest::ConsoleTextFrom(from);
        return rc;
    }
    PATCH_SETTINGS saved_{};
    std::vector<KV_OB*> owned_;
};

std::string Counts(int a, int b, int c, int d)
{
    char buf[128];
    std::snprintf(buf, sizeof buf,
                  "Sampled %d fit points, %d fit normals, %d exact points, %d exact normals.", a,
                  b, c, d);
    return buf;
}

double Dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

TEST_F(PatchEngine, SquareEdgeCountsUnderTheExactSwitches)
{
    KV_FACE* sq = Square();
    ASSERT_NE(sq, nullptr);
    const std::vector<KV_OB*> edges = Edges(sq);
    ASSERT_EQ(edges.size(), 4u);
    struct Case {
        int xp, xn;
        double wp, wn;
        int counts[4];
        int rc;
    } cases[] = {
        {1, 1, 1, 1, {72, 72, 4, 4}, 0},
        {0, 0, 1, 1, {80, 80, 0, 0}, 0},
        // Ends are dropped only against exact points gathered: without
        // them each corner's normal is held twice, two dependent exact
        // rows, and the fitter's -4 comes back after its line.
        {1, 0, 1, 1, {72, 76, 4, 0}, 0},
        {0, 1, 1, 1, {80, 72, 0, 8}, -4},
        // Weights 0 sample alike; the fit takes no fitted normals.
        {1, 1, 1, 0, {72, 72, 4, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xp << c.xn << c.wp);
        PatchSettings.exact_points = c.xp;
        PatchSettings.exact_normals = c.xn;
        PatchSettings.point_weight = c.wp;
        PatchSettings.normal_weight = c.wn;
        std::string text;
        KV_SURFACE* srf = nullptr;
        EXPECT_EQ(Fit(edges, &text, &srf), c.rc);
        const std::string want = Counts(c.counts[0], c.counts[1], c.counts[2], c.counts[3]);
        EXPECT_NE(text.find(want), std::string::npos) << text;
        EXPECT_NE(text.find("ksm_srf_fit_points_and_normals returned " + std::to_string(c.rc)),
                  std::string::npos);
        ASSERT_NE(srf, nullptr);
        if (c.rc != 0) continue;
        // Flat data: the fit is the plane z = 0 through the corners.
        double dom[4];
        kv_domain(reinterpret_cast<KV_OB*>(srf), dom);
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                double P[3];
                kv_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 8, dom[1] + (dom[3] - dom[1]) * j / 8,
                           reinterpret_cast<KV_OB*>(srf), P);
                EXPECT_NEAR(P[2], 0, 1e-12);
            }
    }
}

TEST_F(PatchEngine, SharesOfOneSampleAndOfNone)
{
    PatchSettings.total_points = 4;
    struct Case {
        double second;
        int fit;
        int rc;  // three samples on one line leave the box no height
    } cases[] = {{1.0, 4, 0}, {0.5, 3, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        KV_OB* a = Keep(Line({0, 0, 0}, {3, 0, 0}));
        KV_OB* b = Keep(Line({3, 0, 0}, {3, c.second, 0}));
        std::string text;
        KV_SURFACE* srf = nullptr;
        ASSERT_EQ(Fit({a, b}, &text, &srf), c.rc) << text;
        EXPECT_NE(text.find(Counts(c.fit, 0, 0, 0)), std::string::npos) << text;
        // One sample lies at the end of its curve, and the flat fit through
        // the samples reaches it.
        if (c.fit == 4) {
            const double end[3] = {3, c.second, 0};
            double uv[2] = {0, 0}, P[3];
            kv_srf_closest_param(srf, end, 0, uv);
            kv_eval2_0(uv[0], uv[1], reinterpret_cast<KV_OB*>(srf), P);
            EXPECT_LE(Dist(P, end), 1e-9);
        }
    }
}

TEST_F(PatchEngine, NoLengthSamplesNothing)
{
    // A face is neither curve nor edge: no length, no share, no box.
    KV_FACE* sq = Square();
    std::string text;
    KV_SURFACE* srf = nullptr;
    EXPECT_EQ(Fit({reinterpret_cast<KV_OB*>(sq)}, &text, &srf), -1);
    EXPECT_EQ(srf, nullptr);
    EXPECT_NE(text.find(Counts(0, 0, 0, 0)), std::string::npos) << text;
}

TEST_F(PatchEngine, PlaneFrameFollowsTheLongestObject)
{
    // Flat data fit exactly: S(u, v) = Q + u V2 + v V1 with Q the mean of
    // the samples and V2 along D.  The circle's D runs from its start
    // (1, 0, 0) to its middle (-1, 0, 0), not from start to end (which
    // meet); the longer of two lines gives its own direction.
    struct Case {
        const char* name;
        bool circle;
        P3 D;
        double width;  // of the samples along D
    } cases[] = {{"closed curve", true, {-1, 0, 0}, 2}, {"two lines", false, {0, 1, 0}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KV_OB*> picks;
        if (c.circle) {
            picks = {Keep(UnitCircle())};
        } else {
            picks = {Keep(Line({0, 0, 0}, {2, 0, 0})), Keep(Line({2, 0, 0}, {2, 3, 0}))};
        }
        std::string text;
        KV_SURFACE* srf = nullptr;
        ASSERT_EQ(Fit(picks, &text, &srf), 0) << text;
        double P[3], Q[3];
        kv_eval2_0(0, 0, reinterpret_cast<KV_OB*>(srf), P);
        kv_eval2_0(1, 0, reinterpret_cast<KV_OB*>(srf), Q);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(Q[k] - P[k], c.D[k], 1e-9);
        // The box spans the samples along D, widened a tenth each side.
        double dom[4];
        kv_domain(reinterpret_cast<KV_OB*>(srf), dom);
        EXPECT_NEAR(dom[2] - dom[0], 1.2 * c.width, 2e-3);
    }
}

TEST_F(PatchEngine, IsoNetOfAParaboloid)
{
    // Parabolas x = c and y = c of z = x^2 + y^2, exact as quadratics.
    std::vector<KV_OB*> net;
    for (double c : {-1.0, 0.0, 1.0}) {
        net.push_back(Keep(Bez2({c, -1, c * c + 1}, {c, 0, c * c - 1}, {c, 1, c * c + 1})));
        net.push_back(Keep(Bez2({-1, c, c * c + 1}, {0, c, c * c - 1}, {1, c, c * c + 1})));
    }
    // A starting surface: the plane z = 0 over [-2, 2]^2, u = (x + 2) / 4.
    const double P00[3] = {-2, -2, 0}, P01[3] = {-2, 2, 0}, P10[3] = {2, -2, 0},
                 P11[3] = {2, 2, 0};
    KV_SURFACE* plane = reinterpret_cast<KV_SURFACE*>(Keep(
        reinterpret_cast<KV_OB*>(kv_srf_bilinear(P00, P01, P10, P11))));
    // Fairing barely on: the bicubic holds the paraboloid over a linear
    // parametrisation.
    PatchSettings.tension = 1e-9;
    PatchSettings.antitwist = 1e-9;
    for (bool with_start : {false, true}) {
        SCOPED_TRACE(with_start);
        std::string text;
        KV_SURFACE* srf = nullptr;
        ASSERT_EQ(Fit(net, &text, &srf, with_start ? plane : nullptr), 0) << text;
        ASSERT_NE(srf, plane);
        // The fit runs through every curve of the net: each curve point
        // (on the closed form) has a surface point at it.
        double worst = 0;
        double dom[4];
        kv_domain(reinterpret_cast<KV_OB*>(srf), dom);
        for (KV_OB* crv : net)
            for (int k = 0; k <= 10; ++k) {
                double C[3], uv[2] = {0, 0}, P[3];
                kv_eval1_0(0.1 * k, crv, C);
                EXPECT_LE(OffBowl(C), 1e-12);
                kv_srf_closest_param(srf, C, 0, uv);
                kv_eval2_0(uv[0], uv[1], reinterpret_cast<KV_OB*>(srf), P);
                worst = std::fmax(worst, Dist(P, C));
            }
        EXPECT_LE(worst, 1e-4);
        if (with_start) {
            // The samples' (u, v) came from the plane: x = 4 u - 2.
            EXPECT_NEAR(dom[0], 0.25 - 0.05, 1e-6);
            EXPECT_NEAR(dom[2], 0.75 + 0.05, 1e-6);
            double P[3];
            kv_eval2_0(0.5, 0.5, reinterpret_cast<KV_OB*>(srf), P);
            EXPECT_NEAR(P[0], 0, 0.01);
            EXPECT_NEAR(P[1], 0, 0.01);
            // The starting surface was only read.
            kv_eval2_0(0.25, 0.75, reinterpret_cast<KV_OB*>(plane), P);
            EXPECT_DOUBLE_EQ(P[0], -1);
            EXPECT_DOUBLE_EQ(P[1], 1);
        }
    }
}

TEST_F(PatchEngine, ExactCornersHoldUnderABentFit)
{
    // The square's edges and an arch over its middle: the fit bends, the
    // corners stay put with the face's normal.
    KV_FACE* sq = Square();
    std::vector<KV_OB*> picks = Edges(sq);
    picks.push_back(Keep(Bez2({0, 0.5, 0}, {0.5, 0.5, 1}, {1, 0.5, 0})));
    std::string text;
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(Fit(picks, &text, &srf), 0) << text;
    const P3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    double mid[3];
    double dom[4];
    kv_domain(reinterpret_cast<KV_OB*>(srf), dom);
    int found = 0;
    for (const P3& c : corners) {
        double uv[2] = {0, 0};
        ASSERT_GE(kv_srf_closest_param(srf, c.data(), 0, uv), 0);
        double P[3], Pu[3], Pv[3];
        kv_eval2_1(uv[0], uv[1], reinterpret_cast<KV_OB*>(srf), P, Pu, Pv);
        found += Dist(P, c.data()) <= 1e-10;
        EXPECT_NEAR(Pu[2], 0, 1e-10);
        EXPECT_NEAR(Pv[2], 0, 1e-10);
    }
    EXPECT_EQ(found, 4);
    kv_eval2_0(0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), reinterpret_cast<KV_OB*>(srf), mid);
    EXPECT_GT(std::fabs(mid[2]), 0.1);
}

TEST_F(PatchEngine, TrimLoops)
{
    KV_OB* a = Keep(Line({0, 0, 0}, {2, 0, 0}));
    KV_OB* b = Keep(Line({2, 0, 0}, {0, 2, 0}));
    KV_OB* c = Keep(Line({0, 0, 0}, {0, 2, 0}));  // runs against the chain
    KV_OB* stray = Keep(Line({5, 5, 0}, {6, 5, 0}));
    KV_OB* circle = Keep(UnitCircle());
    struct Case {
        const char* name;
        std::vector<KV_OB*> picks;
        int rc;
        std::vector<KV_OB*> loop;
    } cases[] = {
        {"closed curve", {circle, a}, 0, {circle}},
        {"triangle", {a, b, c}, 0, {a, b, c}},
        {"stray middle pick", {a, stray, c, b}, 0, {a, c, b}},
        {"open", {a, b}, -1, {}},
        {"stray last", {a, b, stray}, -1, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<KV_OB*> picks = k.picks;
        KV_LIST* list = reinterpret_cast<KV_LIST*>(&list);
        EXPECT_EQ(GI_PatchTrimLoop(static_cast<int>(picks.size()), picks.data(), &list), k.rc);
        if (k.rc != 0) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->length, static_cast<int>(k.loop.size()));
        list->link = list->link0;
        for (KV_OB* want : k.loop) EXPECT_EQ(kv_list_next_ob(list), want);
        KV_OB* l = list;
        kv_delete(&l);
    }
}

TEST_F(PatchEngine, SampleArraysFailFirst)
{
    KV_OB* a = Keep(Line({0, 0, 0}, {3, 0, 0}));
    std::string text;
    KV_SURFACE* srf = nullptr;
    kv_alloc_fail_at(1);
    const int rc = Fit({a}, &text, &srf);
    kv_alloc_fail_at(0);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(srf, nullptr);
    EXPECT_EQ(text.find("Sampled"), std::string::npos) << text;
}

// showpoints: every fit point is marked on the viewports while the fit
// runs and after its action ends; with the switch off nothing is drawn.
TEST_F(PatchEngine, ShowPointsMarksEverySample)
{
    KV_OB* a = Keep(Line({-8, -6, 0}, {8, -6, 0}));
    KV_OB* b = Keep(Line({-8, 6, 0}, {8, 6, 0}));
    PatchSettings.total_points = 20;
    PatchSettings.exact_points = PatchSettings.exact_normals = 0;
    VIEWPORT* vp = View("Top");
    ASSERT_NE(vp, nullptr);
    RunUntilIdle();
    // The screen pixel of every sample: ten along each line, ends included.
    std::vector<POINT> at;
    for (double y : {-6.0, 6.0})
        for (int k = 0; k < 10; ++k) {
            const double P[3] = {-8 + 16.0 * k / 9, y, 0};
            double xy[2];
            ASSERT_TRUE(ProjectPointToScreen(P, xy, vp));
            POINT pt = {(LONG)std::lround(xy[0]), (LONG)std::lround(xy[1])};
            ClientToScreen(vp->hwnd, &pt);
            at.push_back(pt);
        }
    auto changed = [&](const std::vector<COLORREF>& before) {
        int n = 0;
        for (size_t i = 0; i < at.size(); ++i) n += headless::ScreenPixel(at[i].x, at[i].y) != before[i];
        return n;
    };
    auto snapshot = [&] {
        std::vector<COLORREF> px;
        for (const POINT& p : at) px.push_back(headless::ScreenPixel(p.x, p.y));
        return px;
    };
    for (int show : {0, 1}) {
        SCOPED_TRACE(show);
        PatchSettings.show_points = show;
        const std::vector<COLORREF> before = snapshot();
        GI_BeginAction();
        std::string text;
        KV_SURFACE* srf = nullptr;
        Fit({a, b}, &text, &srf);
        EXPECT_NE(text.find(Counts(20, 0, 0, 0)), std::string::npos) << text;
        EXPECT_EQ(changed(before), show ? 20 : 0);
        GI_EndAction();
        EXPECT_EQ(changed(before), show ? 20 : 0) << "after the action";
        EraseDynamicDraw();
    }
}

}  // namespace

}  // namespace gi_patch_test
