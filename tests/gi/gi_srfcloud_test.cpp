// srfcloud in the running program: the surface fitted through the selected
// point objects (a selected curve among them skipped) against the closed
// form the points were sampled from, a tilted plane (exact) and the
// paraboloid z = x^2 + y^2, parametrised on the points' plane or by a
// picked starting face; "Spans"; too few points; cancels.
#include "commands/pick_fixture.h"
#include "document/object.h"
#include "document/point.h"
#include "gi/gi_patch.h"
#include "gi/gi_srfcloud.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_cloud_fit.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace gi_srfcloud_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;
using SHAPE = std::function<double(double x, double y)>;

class SrfcloudCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        saved_ = PatchSettings;
    }
    void TearDown() override
    {
        PatchSettings = saved_;
        GI_EndAction();
        PickTest::TearDown();
    }
    // Point objects at z = f(x, y) over a k x k grid of [lo, hi]^2, all
    // selected, and a selected line among them.
    void Cloud(const SHAPE& f, int k, double lo, double hi)
    {
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j) {
                const double x = lo + (hi - lo) * i / (k - 1), y = lo + (hi - lo) * j / (k - 1);
                const double p[3] = {x, y, f(x, y)};
                HEADER* h = NewPointObject(p);
                ASSERT_NE(h, nullptr);
                HookupObject(h);
                h->flags |= kHeaderSelected;
            }
        const double a[3] = {5, 5, 0}, b[3] = {6, 7, 0};
        HEADER* line = Wrap(kv_bs_line(a, b, 3));
        ASSERT_NE(line, nullptr);
        line->flags |= kHeaderSelected;
        RunUntilIdle();
    }
    // Every object selected, as a command's run may leave none.
    static void SelectAll()
    {
        for (HEADER* h = FirstHeader; h; h = h->next) h->flags |= kHeaderSelected;
    }
    // Runs srfcloud: 1 and one new face whose surface, sampled 61 x 61 over
    // its domain, stays within tol of z = f(x, y) wherever (x, y) lies in
    // [lo, hi]^2 and reaches that square's corners within tol.
    void ExpectFit(const std::vector<P3>& clicks, const std::string& typed, const SHAPE& f,
                   double lo, double hi, double tol, const std::string& prompts)
    {
        SCOPED_TRACE(typed);
        SelectAll();
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(RunWithClicks("srfcloud", clicks, typed, &text), 1) << text;
        cmdtest::ExpectPrompts(text, "ksm_srf_fit_points_and_normals returned 0|" + prompts);
        ASSERT_EQ(CountHeaders(), before + 1);
        KV_OB* face = NewestObject();
        ASSERT_EQ(kv_type(face), KV_FACE_ID);
        KV_OB* srf = static_cast<KV_FACE*>(face)->srf;
        double dom[4];
        ASSERT_EQ(kv_domain(srf, dom), 0);
        double worst = 0;
        int inside = 0;
        for (int i = 0; i <= 60; ++i)
            for (int j = 0; j <= 60; ++j) {
                P3 p;
                ASSERT_GE(kv_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 60,
                                     dom[1] + (dom[3] - dom[1]) * j / 60, srf, p.data()),
                          0);
                if (p[0] < lo || p[0] > hi || p[1] < lo || p[1] > hi) continue;
                ++inside;
                worst = std::max(worst, std::fabs(p[2] - f(p[0], p[1])));
            }
        EXPECT_LE(worst, tol);
        EXPECT_GT(inside, 1000) << "the samples' square covered";
        // The square's corners lie on the surface (closest points).
        for (double x : {lo, hi})
            for (double y : {lo, hi}) {
                const double c[3] = {x, y, f(x, y)};
                double uv[2] = {0, 0};
                P3 q;
                ASSERT_EQ(kv_srf_closest_param(reinterpret_cast<KV_SURFACE*>(srf), c, 0, uv), 0);
                ASSERT_GE(kv_eval2_0(uv[0], uv[1], srf, q.data()), 0);
                EXPECT_LE(std::hypot(q[0] - x, q[1] - y, q[2] - c[2]), tol) << x << " " << y;
            }
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
    }
    void ExpectNothing(const std::vector<P3>& clicks, const std::string& typed,
                       const std::string& messages = "")
    {
        SCOPED_TRACE(typed);
        const int before = CountHeaders();
        std::string text;
        EXPECT_EQ(RunWithClicks("srfcloud", clicks, typed, &text), 0);
        cmdtest::ExpectPrompts(text, messages + "|*Cancel*");
        EXPECT_EQ(CountHeaders(), before);
    }
    PATCH_SETTINGS saved_{};
};

double Paraboloid(double x, double y) { return x * x + y * y; }
double Tilted(double x, double y) { return 2 * x - 3 * y + 1; }

TEST_F(SrfcloudCmd, PlaneAndParaboloidOnTheirPlane)
{
    Cloud(Tilted, 7, -1, 1);
    // A plane is fitted exactly: nothing to bend.
    ExpectFit({}, "\r", Tilted, -1, 1, 1e-9, "");
    for (const char* c : {"srfcloud", "qmsrfcloud"}) EXPECT_NE(FindCommand(c), nullptr);
}

TEST_F(SrfcloudCmd, ParaboloidWithSpans)
{
    Cloud(Paraboloid, 11, -1, 1);
    // The fixed bending weight pulls the curved fit off its points (0.08
    // at 6 x 6 spans, 0.05 at 3 x 2 measured); a plane is the exact row.
    ExpectFit({}, "\r", Paraboloid, -1, 1, 0.1, "");
    ExpectFit({}, "Spans\r3\r2\r\r", Paraboloid, -1, 1, 0.1,
              "Surface Spans in u|Surface Spans in v");
    EXPECT_EQ(PatchSettings.spans_u, 3);
    EXPECT_EQ(PatchSettings.spans_v, 2);
    ExpectNothing({}, "!\r");
}

TEST_F(SrfcloudCmd, ParaboloidOnAStartingFace)
{
    // The flat unit square as the starting face: closest points give each
    // sample its own (x, y).
    HEADER* start = Wrap(kv_srf_fit_start(2, 2, 0, 1, 0, 1));
    ASSERT_NE(start, nullptr);
    Cloud(Paraboloid, 9, 0, 1);
    // Bending pulls harder on the smaller square (0.14 measured).
    ExpectFit({{0.5, 0, 0}}, "@", Paraboloid, 0, 1, 0.15, "");
}

TEST_F(SrfcloudCmd, TooFewPoints)
{
    // Two points and a selected line: the line is not a point.
    Cloud(Tilted, 2, 0, 1);
    int unselected = 0;
    for (HEADER* h = FirstHeader; h && unselected < 2; h = h->next)
        if (PointLocation(h)) {
            h->flags &= ~kHeaderSelected;
            ++unselected;
        }
    ExpectNothing({}, "\r", "At least 3 points required");
}

}  // namespace

}  // namespace gi_srfcloud_test
