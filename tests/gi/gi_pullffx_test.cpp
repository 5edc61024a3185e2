// pull and ffx in the running program: curves pulled back onto a square
// face (the stretches on the face against the hand-worked ends, a curve
// off the face adding nothing, silently), and the trimmed intersection of
// a plane face and a sphere face (the circle r sqrt(0.75) at z = 0.5),
// answered Yes and No at "Display A".
#include "commands/pick_fixture.h"
#include "gi/gi_diag.h"
#include "gi/gi_qmmod.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gi_pullffx_test {

namespace {

using cmdtest::CountHeaders;
using P3 = std::array<double, 3>;

KV_OB* Polyline(const std::vector<double>& xyz)
{
    KV_CURVE* c = nullptr;
    EXPECT_EQ(kv_polyline((int)xyz.size() / 3, xyz.data(), &c), 0);
    return c;
}

// The largest distance of the curve's samples from the circle of radius r
// about (cx, cy) in z = cz.
double OffCircle(KV_OB* crv, double cx, double cy, double cz, double r)
{
    double d[2], worst = 0;
    EXPECT_EQ(kv_domain(crv, d), 0);
    for (int k = 0; k <= 200; ++k) {
        double P[3];
        EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 200, crv, P), 0);
        worst = std::max(worst, std::fabs(std::hypot(P[0] - cx, P[1] - cy) - r) + std::fabs(P[2] - cz));
    }
    return worst;
}

// The curves added since count headers, newest first.
std::vector<KV_OB*> Added(int count)
{
    std::vector<KV_OB*> v;
    const int n = CountHeaders() - count;
    int i = 0;
    for (HEADER* h = FirstHeader; h && i < n; h = h->next, ++i) v.push_back(GetObjectKvObject(h));
    return v;
}

}  // namespace

class PullFfx : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
};

// pull of three curves onto the square [0, 4]^2: a line across gives its
// stretch x = 1 from y = 0 to 4, a circle inside comes whole, a line off
// the face adds nothing and no message; the face and curves stay.
TEST_F(PullFfx, PullThreeCurvesOneMissing)
{
    const double p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, p2[3] = {0, 4, 0};
    ASSERT_NE(Wrap(kv_srf_plane_3pt(p0, p1, p2)), nullptr);
    ASSERT_NE(Wrap(Polyline({1, -1, 0, 1, 5, 0})), nullptr);
    const double c[3] = {2, 2, 0}, n[3] = {0, 0, 1};
    int err = 0;
    ASSERT_NE(Wrap(kv_bs_circle_cr(c, 1, n, 3, &err)), nullptr);
    ASSERT_NE(Wrap(Polyline({6, 0, 0, 6, 4, 0})), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("pull", std::vector<P3>{{4, 3, 0}, {1, -0.5, 0}, {2, 3, 0}, {6, 2, 0}}, "@@@@\r", &text),
              1)
        << text;
    cmdtest::ExpectPrompts(text, "Choose face that pulls|Choose curve to pull back");
    EXPECT_EQ(text.find("Debug Info"), std::string::npos) << text;
    const std::vector<KV_OB*> added = Added(count);
    ASSERT_EQ(added.size(), 2u);
    int lines = 0, circles = 0;
    for (KV_OB* ob : added) {
        ASSERT_EQ(kv_type(ob), KV_CURVE_ID);
        P3 a, b;
        cmdtest::CurveEnds(ob, a.data(), b.data());
        if (OffCircle(ob, 2, 2, 0, 1) < 1e-3) {
            ++circles;
            EXPECT_LT(cmdtest::Distance(a.data(), b.data()), 1e-6) << "closed";
        } else {
            ++lines;
            EXPECT_NEAR(std::fabs(b[1] - a[1]), 4, 1e-3);
            EXPECT_NEAR(std::min(a[1], b[1]), 0, 1e-3);
            EXPECT_NEAR(a[0], 1, 1e-6);
            EXPECT_NEAR(b[0], 1, 1e-6);
        }
    }
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(circles, 1);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    // A cancel at the curves: nothing added.
    EXPECT_EQ(RunWithClicks("qmpull", std::vector<P3>{{4, 3, 0}}, "@!\r", &text), 0) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), count);
}

// With each kernel allocation failing in turn, a pull-back that dropped a
// stretch reports the failure and adds nothing of that curve; every run
// answers 1 and adds only the true stretch.
TEST_F(PullFfx, PullReportsAFailedPullBack)
{
    const double p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, p2[3] = {0, 4, 0};
    ASSERT_NE(Wrap(kv_srf_plane_3pt(p0, p1, p2)), nullptr);
    ASSERT_NE(Wrap(Polyline({1, -1, 0, 1, 5, 0})), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    const std::vector<P3> clicks = {{4, 3, 0}, {1, -0.5, 0}};
    std::string text;
    int reported = 0;
    for (long k = 1; k < 5000; ++k) {
        kv_alloc_fail_at(k);
        const int rc = RunWithClicks("pull", clicks, "@@\r", &text);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        EXPECT_EQ(rc, 1) << k;
        const std::vector<KV_OB*> added = Added(count);
        if (text.find("Debug Info: kv_bld_tedl_crv_on_srf=") != std::string::npos) {
            ++reported;
            EXPECT_TRUE(added.empty()) << k;
        }
        for (KV_OB* ob : added) {
            P3 a, b;
            cmdtest::CurveEnds(ob, a.data(), b.data());
            EXPECT_NEAR(std::fabs(b[1] - a[1]), 4, 1e-3) << k;
        }
        if (!added.empty()) Typed({"Undo"});
        ASSERT_EQ(CountHeaders(), count) << k;
        if (made < k) break;
    }
    EXPECT_GT(reported, 0) << "no run reached the failure report";
}

// ffx of the plane z = 0.5 and the unit sphere: the prompts, "Display A"
// proposed Yes; Yes adds the plane face's cuts, No the sphere face's, each
// on the circle r sqrt(0.75).  A square too small to reach the circle:
// the cuts are kept where both faces hold them, so neither answer adds.
TEST_F(PullFfx, FfxOfPlaneAndSphere)
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    struct Case {
        double half;  // the plane square's half width
        int answer;
        bool circle;
    } const cases[] = {{3, IDYES, true}, {3, IDNO, true}, {0.5, IDYES, false}, {0.5, IDNO, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.half);
        SCOPED_TRACE(c.answer);
        FreeAllObjects();
        const double h = c.half, p0[3] = {-h, -h, 0.5}, p1[3] = {h, -h, 0.5}, p2[3] = {-h, h, 0.5};
        ASSERT_NE(Wrap(kv_srf_plane_3pt(p0, p1, p2)), nullptr);
        ASSERT_NE(Wrap(kv_srf_sphere(C, 1, &st)), nullptr);
        RunUntilIdle();
        const int count = CountHeaders();
        const size_t boxes = headless::MessageBoxLog().size();
        headless::AnswerNextMessageBox(c.answer);
        std::string text;
        // The small square is picked on its edge away from the sphere's
        // seam, the sphere on its seam outside the square.
        const std::vector<P3> clicks =
            h > 1 ? std::vector<P3>{{h, 0, 0.5}, {0, 0, 1}} : std::vector<P3>{{h, 0.25, 0.5}, {0.9, 0, 0.4}};
        ASSERT_EQ(RunWithClicks("ffx", clicks, "@@\r\r", &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Intersection tolerance|Fitting Tolerance");
        ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
        EXPECT_EQ(headless::MessageBoxLog().back().text, "Display A");
        EXPECT_EQ(headless::MessageBoxLog().back().type & MB_DEFBUTTON2, 0u) << "Yes proposed";
        const std::vector<KV_OB*> added = Added(count);
        EXPECT_EQ(!added.empty(), c.circle);
        for (KV_OB* ob : added) {
            ASSERT_EQ(kv_type(ob), KV_CURVE_ID);
            EXPECT_LT(OffCircle(ob, 0, 0, 0.5, std::sqrt(0.75)), 0.01);
        }
    }
    // A cancel at the tolerance: nothing added.
    const int count = CountHeaders();
    std::string text;
    EXPECT_EQ(RunWithClicks("qmffx", std::vector<P3>{{0.5, 0.25, 0.5}, {0.9, 0, 0.4}}, "@@!\r", &text), 0) << text;
    cmdtest::ExpectPrompts(text, "Intersection tolerance|*Cancel*");
    EXPECT_EQ(CountHeaders(), count);
}

}  // namespace gi_pullffx_test
