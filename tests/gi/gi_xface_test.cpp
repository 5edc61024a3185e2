// xtrdc and fcone in the running program against closed forms: extrusions
// as the profile moved along the direction by the thickness, a closed
// profile's normals pointing out, the translational surface of a path
// picked at its far end (the path's circle moved to start at its picked
// end), a kinked profile giving a shell; cones whose samples lie on the
// lines from the apex at the fractions asked, v over the mean line length;
// the refused inputs; the surface added and the curve gone, one Undo each,
// cancels leaving the document alone.
#include "commands/pick_fixture.h"
#include "gi/gi_xface.h"
#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace gi_xface_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

class XfaceCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        old_delete_ = GI_SetDeleteInput(1);
    }
    void TearDown() override
    {
        GI_SetDeleteInput(old_delete_);
        GI_EndAction();
        PickTest::TearDown();
    }
    // Runs the command on the document's curves: 1 and a new surface in
    // place of the picked curve, which Undo brings back; the largest value
    // of off(point) over a 40 x 40 grid of the surface's samples into
    // *worst, its domain into d.
    void ExpectSurface(const char* command, const std::vector<P3>& clicks, const std::string& typed,
                       const std::function<double(const P3&)>& off, double tol,
                       const std::string& prompts, double* d = nullptr, int* type = nullptr)
    {
        SCOPED_TRACE(std::string(command) + " " + typed);
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(RunWithClicks(command, clicks, typed, &text), 1) << text;
        cmdtest::ExpectPrompts(text, prompts);
        ASSERT_EQ(CountHeaders(), before) << "the surface in place of the curve";
        KV_OB* made = Surface(NewestObject());
        if (type) *type = kv_type(NewestObject());
        if (made) {
            double dom[4];
            ASSERT_EQ(kv_domain(made, dom), 0);
            if (d)
                for (int k = 0; k < 4; ++k) d[k] = dom[k];
            double worst = 0;
            for (int i = 0; i <= 40; ++i)
                for (int j = 0; j <= 40; ++j) {
                    P3 p;
                    ASSERT_GE(kv_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 40,
                                         dom[1] + (dom[3] - dom[1]) * j / 40, made, p.data()),
                              0);
                    worst = std::max(worst, off(p));
                }
            EXPECT_LE(worst, tol);
        }
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_NE(kv_type(NewestObject()), KV_FACE_ID) << "the curve back";
    }
    // The surface of the face the document made of it, or null.
    static KV_OB* Surface(KV_OB* ob)
    {
        if (kv_type(ob) != KV_FACE_ID) return nullptr;
        return static_cast<KV_FACE*>(ob)->srf;
    }
    // Cancelled: "*Cancel*" and the document as it was.
    void ExpectNothing(const char* command, const std::vector<P3>& clicks, const std::string& typed,
                       const std::string& messages = "")
    {
        SCOPED_TRACE(std::string(command) + " " + typed);
        const int before = CountHeaders();
        KV_OB* newest = NewestObject();
        std::string text;
        EXPECT_EQ(RunWithClicks(command, clicks, typed, &text), 0);
        cmdtest::ExpectPrompts(text, messages + "|*Cancel*");
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_EQ(NewestObject(), newest);
    }
    int old_delete_ = 0;
};

// The quarter circle of radius 2 about (1, 2, 3) in z = 3, (3, 2, 3) to
// (1, 4, 3); its middle kOnQuarter.
const P3 kOnQuarter = {1 + std::sqrt(2.0), 2 + std::sqrt(2.0), 3};

KV_OB* QuarterCircle()
{
    const double a[3] = {3, 2, 3}, b[3] = {1, 4, 3};
    int status = 0;
    return kv_crv_arc_3pt(a, kOnQuarter.data(), b, 3, &status);
}

// Off the cylinder of radius 2 about the vertical through (1, 2).
double OffCircle(const P3& p) { return std::fabs(std::hypot(p[0] - 1, p[1] - 2) - 2); }

TEST_F(XfaceCmd, XtrdcAlongTheDirection)
{
    ASSERT_NE(Wrap(QuarterCircle()), nullptr);
    const P3 on = kOnQuarter;
    // Thickness -2: two units against the plane's normal (+z in Top); the
    // 0.01 refused with its message, the answer kept for the next run.
    double d[4] = {};
    ExpectSurface("xtrdc", {on}, "@0.01\r-2\r",
                  [](const P3& p) {
                      return std::max({OffCircle(p), std::max(p[2] - 3, 0.0),
                                       std::max(1 - p[2], 0.0), std::max(1 - p[0], 0.0),
                                       std::max(2 - p[1], 0.0)});
                  },
                  1e-9, "Thickness|The thickness must be larger than 0.01.", d);
    EXPECT_NEAR(d[1], 0, 1e-12);
    EXPECT_NEAR(d[3], 2, 1e-12) << "v over the thickness";
    // The far row reaches z = -2.
    {
        std::string text;
        ASSERT_EQ(RunWithClicks("qmxtrdc", std::vector<P3>{on}, "@\r", &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Thickness<-2>");
        P3 p;
        double dom[4];
        KV_OB* srf = Surface(NewestObject());
        ASSERT_NE(srf, nullptr);
        ASSERT_EQ(kv_domain(srf, dom), 0);
        ASSERT_GE(kv_eval2_0(dom[0], dom[3], srf, p.data()), 0);
        EXPECT_NEAR(p[2], 1, 1e-12);
        Typed({"Undo"});
    }
    // Direction: shown from the profile's start (3, 2, 3) toward (3, 5, 7),
    // then the thickness: the profile moved 5 units along (0, 0.6, 0.8).
    ExpectSurface("xtrdc", {on}, "@Direction\r3,5,7\r5\r",
                  [](const P3& p) {
                      // Back along the direction onto z = 3.
                      const double s = (p[2] - 3) / 0.8;
                      const P3 q = {p[0], p[1] - 0.6 * s, 3};
                      return std::max({OffCircle(q), std::max(-s, 0.0), std::max(s - 5, 0.0)});
                  },
                  1e-9, "Extrusion direction", d);
    EXPECT_NEAR(d[3], 5, 1e-12);
    // A cancel at the thickness or the direction leaves the curve.
    ExpectNothing("xtrdc", {on}, "@!\r");
    ExpectNothing("xtrdc", {on}, "@Direction\r!\r");
    ExpectNothing("xtrdc", {on}, "@Direction\r0,0,1\r!\r");
    ExpectNothing("xtrdc", {}, "!\r");
    for (const char* c : {"xtrdc", "qmxtrdc", "fcone", "qmfcone"}) EXPECT_NE(FindCommand(c), nullptr);
}

TEST_F(XfaceCmd, XtrdcClosedProfileNormalsOut)
{
    // A clockwise circle of radius 2 about (5, 5) seen from +z.
    const double a[3] = {7, 5, 0}, m[3] = {5, 3, 0}, b[3] = {3, 5, 0};
    int status = 0;
    ASSERT_NE(Wrap(kv_crv_circle_3pt(a, m, b, 3, &status)), nullptr);
    std::string text;
    ASSERT_EQ(RunWithClicks("xtrdc", std::vector<P3>{{5, 7, 0}}, "@3\r", &text), 1) << text;
    KV_OB* made = Surface(NewestObject());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<KV_FACE*>(NewestObject())->flipnorm, 0);
    double dom[4];
    ASSERT_EQ(kv_domain(made, dom), 0);
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 4; ++j) {
            P3 p, n;
            ASSERT_GE(kv_srf_pt_normal(dom[0] + (dom[2] - dom[0]) * (i + 0.5) / 17,
                                       dom[1] + (dom[3] - dom[1]) * j / 4, made, 1, p.data(),
                                       n.data()),
                      0);
            EXPECT_NEAR(std::hypot(p[0] - 5, p[1] - 5), 2, 1e-9);
            EXPECT_GT((p[0] - 5) * n[0] + (p[1] - 5) * n[1], 0.99) << "out, at " << i;
            EXPECT_NEAR(n[2], 0, 1e-9);
        }
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 1);
}

TEST_F(XfaceCmd, XtrdcAlongAPathAndAKink)
{
    // Profile: (10, 0, 0) to (10, 3, 0).  Path: the half circle about
    // (2, 0, 0) of radius 2 in y = 0, (0, 0, 0) over (2, 0, 2) to (4, 0, 0),
    // picked near (4, 0, 0).
    const double p0[3] = {10, 0, 0}, p1[3] = {10, 3, 0};
    ASSERT_NE(Wrap(kv_bs_line(p0, p1, 3)), nullptr);
    const double a[3] = {0, 0, 0}, m[3] = {2, 0, 2}, b[3] = {4, 0, 0};
    int status = 0;
    ASSERT_NE(Wrap(kv_crv_arc_3pt(a, m, b, 3, &status)), nullptr);
    RunUntilIdle();
    const std::vector<P3> clicks = {{10, 1.5, 0}, {3.99, 0, 0.28}};
    // Reversed, the path starts at (4, 0, 0): every point, less its profile
    // point, lies on the circle moved by -(4, 0, 0), about (-2, 0, 0).
    ExpectSurface("xtrdc", clicks, "@Pathcurve\r@",
                  [](const P3& q) {
                      const double x = q[0] - 10;
                      return std::max({std::fabs(std::hypot(x + 2, q[2]) - 2),
                                       std::max(-q[1], 0.0), std::max(q[1] - 3, 0.0),
                                       std::max(x, 0.0), std::max(-q[2], 0.0)});
                  },
                  1e-9, "Select path curve near start");
    ExpectNothing("xtrdc", clicks, "@Pathcurve\r!\r");
    // A kinked profile: a shell of its two smooth faces.
    GK_NURB g{};
    double cv[9] = {5, 5, 0, 7, 5, 0, 7, 7, 0}, knot[3] = {0, 1, 2};
    g.dim = 3;
    g.order = 2;
    g.cv_count = 3;
    g.cv = cv;
    g.knot = knot;
    KV_SPLINE* kink = nullptr;
    ASSERT_EQ(GK_ConvertNurbToKV_SPLINE(&g, &kink), 0);
    ASSERT_NE(Wrap(kink), nullptr);
    RunUntilIdle();
    int type = 0;
    ExpectSurface("xtrdc", {{6, 5, 0}}, "@1\r", [](const P3&) { return 0.0; }, 0, "", nullptr,
                  &type);
    EXPECT_EQ(type, KV_SHELL_ID);
}

TEST_F(XfaceCmd, FconeRowsTowardTheApex)
{
    // A full circle of radius 2 about the origin in z = 0; apex (0, 0, 4).
    const double a[3] = {2, 0, 0}, m[3] = {0, 2, 0}, b[3] = {-2, 0, 0};
    int status = 0;
    ASSERT_NE(Wrap(kv_crv_circle_3pt(a, m, b, 3, &status)), nullptr);
    const P3 on = {0, -2, 0};
    struct CASE {
        const char* typed;  // after the pick
        double s0, s1;
        const char* prompts;
    } cases[] = {
        {"0,0,4\r\r\r", 0, 1, "Starting parameter <0>|Ending parameter <1>"},
        // 0 and values not above the start refused.
        {"0,0,4\r0.5\r0\r0.5\r0.3\r2\r", 0.5, 2, "Ending parameter <1>"},
        {"0,0,4\r1.5\r\r", 1.5, 2.5, "Ending parameter <2.5>"},
    };
    for (const CASE& c : cases) {
        // At z the point is the fraction s = (4 - z) / 4 of the way to the
        // circle, at radius 2 s.
        double d[4] = {};
        ExpectSurface("fcone", {on}, std::string("@") + c.typed,
                      [&](const P3& p) {
                          const double s = (4 - p[2]) / 4;
                          return std::max({std::fabs(std::hypot(p[0], p[1]) - 2 * s),
                                           std::max(c.s0 - s, 0.0), std::max(s - c.s1, 0.0)});
                      },
                      1e-9,
                      std::string("Apex of cone|Parameter 0.0 is at the apex, 1.0 is at the curve.|") +
                          c.prompts,
                      d);
        EXPECT_NEAR(d[1], 0, 1e-12);
        // The mean length of the surface's rulings, apex to curve when 0, 1.
        EXPECT_NEAR(d[3], (c.s1 - c.s0) * std::sqrt(20.0), 1e-9) << "the mean ruling length";
    }
    ExpectNothing("fcone", {on}, "@!\r");
    ExpectNothing("fcone", {on}, "@0,0,4\r!\r");
    ExpectNothing("fcone", {on}, "@0,0,4\r\r!\r");
}

// Whichever kernel allocation fails, the run either replaces the curve by
// its surface or leaves the curve in the document: a failed add deletes
// nothing.
TEST_F(XfaceCmd, FailedAllocationsKeepTheCurve)
{
    ASSERT_NE(Wrap(QuarterCircle()), nullptr);
    RunUntilIdle();
    const P3 on = kOnQuarter;
    KV_OB* curve = NewestObject();
    int failed = 0, stride = 1;
    for (long n = 1; n < 100000; n += stride) {
        SCOPED_TRACE(n);
        std::string text;
        kv_alloc_fail_at(n);
        const int rc = RunWithClicks("xtrdc", std::vector<P3>{on}, "@2\r", &text);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        ASSERT_EQ(CountHeaders(), 1);
        if (rc == 1) {
            EXPECT_EQ(kv_type(NewestObject()), KV_FACE_ID);
            Typed({"Undo"});
        } else {
            ++failed;
            EXPECT_NE(text.find("*Cancel*"), std::string::npos);
        }
        ASSERT_EQ(NewestObject(), curve);
        if (made < n) break;
        // The display's own allocations are many: later ones a few apart.
        if (n >= 200) stride = 7;
    }
    EXPECT_GT(failed, 0);
}

}  // namespace

}  // namespace gi_xface_test
