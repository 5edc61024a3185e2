// c2view in the running program, checked against the closed form of the
// 3-D curve whose views are the inputs: the circle of radius 2 in Top and
// the parabola z = x^2 / 4 in Front meet in the closed curve (2 cos a,
// 2 sin a, cos^2 a), which the result must cover all round (an extrusion
// to one side of its plane finds half of it) and project onto both views;
// the same at a tenth of the size (an extrusion as long as the squared
// spread falls short below one unit); a line given a direction; views
// that do not meet; the parallel-plane refusal on both sides of its bound;
// cancels that change nothing.  The extrusion reach on its own against
// its closed form, and the kernel path without the program.
#include "commands/pick_fixture.h"
#include "gi/gi_c2view.h"
#include "gi/gi_util.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/kv_convert.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace gi_c2view_test {

namespace {

using cmdtest::CountHeaders;
using P3 = std::array<double, 3>;

// On the wanted curve: the larger of its distances from the two views'
// surfaces, measured along the views' planes.
using OFF_FN = std::function<double(const P3&)>;

class GiC2view : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
    // The circle of radius r about (cx, cy, z) in a plane parallel to Top.
    static KV_OB* Circle(double r, double cx, double cy, double z)
    {
        const P3 a = {cx + r, cy, z}, b = {cx, cy + r, z}, c = {cx - r, cy, z};
        int status = 0;
        KV_OB* ob = kv_crv_circle_3pt(a.data(), b.data(), c.data(), 3, &status);
        EXPECT_NE(ob, nullptr);
        return ob;
    }
    // s (z = x^2 / 4 for x in [-3, 3], y = 0) scaled by s: a quadratic
    // span whose middle control point sits where the end tangents meet.
    static KV_OB* Parabola(double s)
    {
        const double cv[9] = {-3 * s, 0, 2.25 * s, 0, 0, -2.25 * s, 3 * s, 0, 2.25 * s};
        KV_SPLINE* bs = nullptr;
        EXPECT_EQ(GK_ConvertBezierToKV_SPLINE(3, 0, 3, cv, &bs), 0);
        return bs;
    }
    void Add(KV_OB* ob)
    {
        ASSERT_NE(ob, nullptr);
        HEADER* h = Wrap(ob);
        ASSERT_NE(h, nullptr);
        inputs_.insert(GetObjectKvObject(h));
        RunUntilIdle();
    }
    // The document's curves that are not inputs.
    std::vector<KV_OB*> Made() const
    {
        std::vector<KV_OB*> out;
        for (HEADER* h = FirstHeader; h; h = h->next) {
            KV_OB* ob = GetObjectKvObject(h);
            if (ob && !inputs_.count(ob)) out.push_back(ob);
        }
        return out;
    }
    // Every made curve lies on both views' surfaces within tol, and every
    // point of the wanted curve lies within tol of one of them.
    void ExpectCurve(const OFF_FN& off, const std::vector<P3>& wanted, double tol)
    {
        const std::vector<KV_OB*> made = Made();
        ASSERT_FALSE(made.empty());
        for (KV_OB* ob : made) {
            double d[2];
            ASSERT_EQ(kv_domain(ob, d), 0);
            for (int i = 0; i <= 200; ++i) {
                P3 p;
                cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * i / 200, p.data());
                EXPECT_LT(off(p), tol) << p[0] << " " << p[1] << " " << p[2];
            }
        }
        for (const P3& w : wanted) {
            double best = 1e300;
            for (KV_OB* ob : made) best = std::min(best, cmdtest::OffCurve(ob, w.data()));
            EXPECT_LT(best, tol) << "wanted " << w[0] << " " << w[1] << " " << w[2];
        }
    }
    std::set<KV_OB*> inputs_;
};

// The circle's and parabola's curve at scale s: off both views, and its
// points all round.
OFF_FN OffCircleParabola(double s)
{
    return [s](const P3& p) {
        const double radial = std::fabs(std::hypot(p[0], p[1]) - 2 * s);
        const double up = std::fabs(p[2] - p[0] * p[0] / (4 * s));
        return std::max(radial, up);
    };
}

std::vector<P3> CircleParabola(double s)
{
    std::vector<P3> out;
    for (int i = 0; i < 72; ++i) {
        const double a = 2 * M_PI * i / 72;
        out.push_back({2 * s * std::cos(a), 2 * s * std::sin(a), s * std::cos(a) * std::cos(a)});
    }
    return out;
}

TEST_F(GiC2view, CircleInTopAndParabolaInFrontGiveTheWholeClosedCurve)
{
    struct CASE {
        double scale;
        const char* typed;  // after the two picks
        double tol;
    };
    // At a tenth of the size the spread of the views is below one unit.
    const CASE cases[] = {{1.0, "\r", 0.01}, {0.1, "0.001\r", 0.002}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.scale);
        FreeAllObjects();
        inputs_.clear();
        Add(Circle(2 * c.scale, 0, 0, 0));
        Add(Parabola(c.scale));
        // The circle at its top, the parabola near its right end (off the
        // circle in Top).
        const std::vector<P3> clicks = {{0, 2 * c.scale, 0}, {2.7 * c.scale, 0, 1.8225 * c.scale}};
        std::string text;
        ASSERT_EQ(RunWithClicks("c2view", clicks, std::string("@@") + c.typed, &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Fitting tolerance");
        EXPECT_EQ(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(text.find("This curve"), std::string::npos) << text;
        ExpectCurve(OffCircleParabola(c.scale), CircleParabola(c.scale), c.tol);
        // One Undo takes every curve back.
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), 2);
    }
}

TEST_F(GiC2view, LineTakesAnAskedDirection)
{
    // A line at height 1 across Front extruded toward the back: the circle
    // lifted to z = 1, whole for a line across it, two arcs (every curve
    // found added) for a line over its middle only.
    struct CASE {
        const char* what;
        double x0, x1;
    };
    for (const CASE& c : {CASE{"across", -3, 3}, CASE{"middle", -1, 1}}) {
        SCOPED_TRACE(c.what);
        FreeAllObjects();
        inputs_.clear();
        Add(Circle(2, 0, 0, 0));
        const P3 a = {c.x0, 0, 1}, b = {c.x1, 0, 1};
        Add(kv_bs_line(a.data(), b.data(), 3));
        const double at = 0.9 * c.x1;
        char typed[64];
        std::snprintf(typed, sizeof typed, "@@%g,5,1\r\r", at);
        std::string text;
        ASSERT_EQ(RunWithClicks("c2view", std::vector<P3>{{0, 2, 0}, {at, 0, 1}}, typed, &text), 1)
            << text;
        cmdtest::ExpectPrompts(text, "This curve is a line.|Specify an extrusion direction.|"
                                     "Direction|Fitting tolerance");
        std::vector<P3> wanted;
        for (int i = 0; i < 72; ++i) {
            const double t = 2 * M_PI * i / 72;
            if (std::fabs(2 * std::cos(t)) <= c.x1 - 0.01)
                wanted.push_back({2 * std::cos(t), 2 * std::sin(t), 1});
        }
        ExpectCurve(
            [](const P3& p) {
                return std::max(std::fabs(std::hypot(p[0], p[1]) - 2), std::fabs(p[2] - 1));
            },
            wanted, 0.01);
    }
}

TEST_F(GiC2view, ViewsThatDoNotMeetAddNothingQuietly)
{
    // The line's extrusion stays right of the circle's cylinder.
    Add(Circle(2, 0, 0, 0));
    const P3 a = {5, 0, 1}, b = {7, 0, 1};
    Add(kv_bs_line(a.data(), b.data(), 3));
    std::string text;
    EXPECT_EQ(RunWithClicks("c2view", std::vector<P3>{{0, 2, 0}, {6, 0, 1}}, "@@6,5,1\r\r", &text),
              1)
        << text;
    EXPECT_EQ(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 2);
}

TEST_F(GiC2view, NearlyParallelPlanesAreRefusedAtTheirBound)
{
    // The circle in Top, then a line whose direction is typed at a given
    // cosine with Top's normal; the line's pick is (1, 3, 0) and the typed
    // point 1000 units out, so the pick's pixel error stays below 1e-5.
    Add(Circle(2, 0, 0, 0));
    const P3 a = {-3, 3, 0}, b = {3, 3, 0};
    Add(kv_bs_line(a.data(), b.data(), 3));
    struct CASE {
        double cosine;
        bool refused;
    };
    for (const CASE& c : {CASE{1.0, true}, CASE{0.9965, true}, CASE{0.9955, false}}) {
        SCOPED_TRACE(c.cosine);
        const double sine = std::sqrt(1 - c.cosine * c.cosine);
        char typed[128];
        std::snprintf(typed, sizeof typed, "@@%.17g,3,%.17g\r!\r", 1 + 1000 * sine, 1000 * c.cosine);
        std::string text;
        EXPECT_EQ(RunWithClicks("c2view", std::vector<P3>{{0, 2, 0}, {1, 3, 0}}, typed, &text), 0);
        EXPECT_EQ(text.find("The curves lie in nearly parallel planes.") != std::string::npos,
                  c.refused)
            << text;
        // Past the bound the fitting tolerance is asked (and cancelled).
        EXPECT_EQ(text.find("Fitting tolerance") != std::string::npos, !c.refused) << text;
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), 2);
    }
    // Two circles in planes parallel to Top.
    FreeAllObjects();
    Add(Circle(2, 0, 0, 0));
    Add(Circle(1, 5, 0, 1));
    std::string text;
    EXPECT_EQ(RunWithClicks("c2view", std::vector<P3>{{0, 2, 0}, {5, 1, 1}}, "@@\r", &text), 0);
    EXPECT_NE(text.find("The curves lie in nearly parallel planes."), std::string::npos) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 2);
}

TEST_F(GiC2view, CancelsAndRefusedAnswersChangeNothing)
{
    Add(Circle(2, 0, 0, 0));
    Add(Parabola(1));
    // A space curve: not planar.
    const double cv[12] = {4, -1, 0, 5, 0, 1, 6, -2, 0, 7, -1, 2};
    KV_SPLINE* bent = nullptr;
    ASSERT_EQ(GK_ConvertBezierToKV_SPLINE(3, 0, 4, cv, &bent), 0);
    Add(bent);
    const std::vector<P3> circle_parabola = {{0, 2, 0}, {2.7, 0, 1.8225}};
    struct CASE {
        const char* what;
        std::vector<P3> clicks;
        const char* typed;
        const char* prompts;
    };
    const CASE cases[] = {
        {"first pick", {}, "!\r", ""},
        {"second pick", circle_parabola, "@!\r", ""},
        {"fitting tolerance", circle_parabola, "@@!\r", "Fitting tolerance"},
        // Below the fine tolerance: asked again.
        {"tolerance too small", circle_parabola, "@@0.0001\r!\r", "Fitting tolerance|Fitting tolerance"},
        {"direction of a bent curve", {{5.5, -1, 0.625}}, "@!\r",
         "This curve is not planar.|Specify an extrusion direction.|Direction"},
        {"direction of the second", {{0, 2, 0}, {5.5, -1, 0.625}}, "@@!\r",
         "This curve is not planar.|Direction"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        EXPECT_EQ(RunWithClicks("c2view", c.clicks, c.typed, &text), 0) << text;
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        if (*c.prompts) cmdtest::ExpectPrompts(text, c.prompts);
        if (std::string(c.prompts).find("Fitting tolerance|Fitting") != std::string::npos) {
            const size_t first = text.find("Fitting tolerance");
            EXPECT_NE(text.find("Fitting tolerance", first + 1), std::string::npos) << text;
        }
        EXPECT_EQ(CountHeaders(), 3);
    }
    EXPECT_EQ(FindCommand("c2view")->handler, c2view);
    EXPECT_EQ(FindCommand("qmc2view")->handler, c2view);
}

// The kernel path with the second view 15 degrees off Top: the circle of
// radius 2 in Top and z = x^2 / 4 drawn in the slanted plane meet up to
// 7.5 units from Top, farther than the views' spread (6.5): an extrusion
// as long as the spread loses the curve's far ends.
TEST_F(GiC2view, SlantedViewIsReachedAllRound)
{
    const double phi = 15 * M_PI / 180, cp = std::cos(phi), sp = std::sin(phi);
    const P3 e1 = {1, 0, 0}, e2 = {0, cp, -sp};
    const double N0[3] = {0, 0, 1}, N1[3] = {0, sp, cp};
    KV_OB* circle = Circle(2, 0, 0, 0);
    KV_SPLINE* view0 = nullptr;
    ASSERT_GE(kv_convert_to_bs(circle, &view0), 0);
    kv_delete(&circle);
    double cv[9];
    const double st[3][2] = {{-3, 2.25}, {0, -2.25}, {3, 2.25}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) cv[3 * i + k] = st[i][0] * e1[k] + st[i][1] * e2[k];
    KV_SPLINE* view1 = nullptr;
    ASSERT_EQ(GK_ConvertBezierToKV_SPLINE(3, 0, 3, cv, &view1), 0);
    KV_XSS_3D_HEADER* h = nullptr;
    ASSERT_EQ(GI_TwoViewCurves(view0, view1, N0, N1, 0.01, 0.001, &h), 0);
    ASSERT_NE(h, nullptr);
    std::vector<KV_OB*> made;
    KV_CRVS* c = h->x_crvs ? h->x_crvs->crvs0 : nullptr;
    for (int i = 0; c && i < h->x_crvs->n; ++i, c = c->next) made.push_back(c->crv);
    ASSERT_FALSE(made.empty());
    auto dot = [](const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    for (KV_OB* ob : made) {
        double d[2];
        ASSERT_EQ(kv_domain(ob, d), 0);
        for (int i = 0; i <= 200; ++i) {
            P3 p;
            cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * i / 200, p.data());
            const double u = dot(p, e1), v = dot(p, e2);
            EXPECT_LT(std::fabs(std::hypot(p[0], p[1]) - 2), 0.01);
            EXPECT_LT(std::fabs(v - u * u / 4), 0.01);
        }
    }
    double highest = 0;
    for (int i = 0; i < 72; ++i) {
        const double t = 2 * M_PI * i / 72, x = 2 * std::cos(t), y = 2 * std::sin(t);
        const P3 w = {x, y, (y * cp - x * x / 4) / sp};
        highest = std::max(highest, std::fabs(w[2]));
        double best = 1e300;
        for (KV_OB* ob : made) best = std::min(best, cmdtest::OffCurve(ob, w.data()));
        EXPECT_LT(best, 0.01) << "wanted " << w[0] << " " << w[1] << " " << w[2];
    }
    EXPECT_GT(highest, 7.0);
    kv_free_xss3d(&h);
    KV_OB* drop[2] = {view0, view1};
    for (KV_OB*& ob : drop) kv_delete(&ob);
}

// The kernel path's refusals: nothing handed out, the views untouched.
TEST_F(GiC2view, KernelPathRefusesBadArguments)
{
    const double a[3] = {-3, 0, 1}, b[3] = {3, 0, 1};
    KV_SPLINE* line = kv_bs_line(a, b, 3);
    KV_OB* circle = Circle(2, 0, 0, 0);
    KV_SPLINE* view0 = nullptr;
    ASSERT_GE(kv_convert_to_bs(circle, &view0), 0);
    kv_delete(&circle);
    const double z[3] = {0, 0, 1}, y[3] = {0, 1, 0}, down[3] = {0, 0, -1};
    struct CASE {
        const char* what;
        KV_SPLINE *bs0, *bs1;
        const double *N0, *N1;
    };
    const CASE cases[] = {
        {"no first view", nullptr, line, z, y},
        {"no second view", view0, nullptr, z, y},
        {"no first direction", view0, line, nullptr, y},
        {"no second direction", view0, line, z, nullptr},
        {"parallel directions", view0, line, z, down},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        KV_XSS_3D_HEADER* h = reinterpret_cast<KV_XSS_3D_HEADER*>(&h);
        EXPECT_EQ(GI_TwoViewCurves(c.bs0, c.bs1, c.N0, c.N1, 0.01, 0.001, &h), -1);
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(GI_TwoViewCurves(view0, line, z, y, 0.01, 0.001, nullptr), -1);
    EXPECT_EQ(GI_PlaneOrDirection(nullptr, a, nullptr), -1);
    double n[3];
    EXPECT_EQ(GI_PlaneOrDirection(nullptr, a, n), -1);
    EXPECT_EQ(GI_PlaneOrDirection(view0, a, nullptr), -1);
    KV_OB* drop[2] = {view0, line};
    for (KV_OB*& ob : drop) kv_delete(&ob);
}

// ------------------------------------------------------------------ reach

TEST(GiC2viewReach, LargestCornerSpreadOverTheSineWithItsMargin)
{
    const double z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
    // 30 degrees from Top's normal: sine one half.
    const double slant[3] = {0, 0.5, std::sqrt(0.75)};
    struct CASE {
        const char* what;
        std::array<double, 6> box0, box1;
        const double* N1;
        double tol, want;
    };
    const CASE cases[] = {
        {"unit square in Top and in Front", {0, 0, 0, 1, 1, 0}, {0, 0, 0, 1, 0, 1}, y, 0.01,
         std::sqrt(3.0) * 1.01 + 0.1},
        // Below one unit a squared spread would be far too short.
        {"points 0.05 apart", {0, 0, 0, 0, 0, 0}, {0.03, 0.04, 0, 0.03, 0.04, 0}, y, 0.0001,
         0.05 * 1.01 + 0.001},
        {"boxes apart, the far corners", {-1, -2, 0, 1, 2, 0}, {5, 0, -1, 7, 0, 1}, y, 0,
         std::sqrt(64.0 + 4 + 1) * 1.01},
        {"a slanted view", {0, 0, 0, 1, 1, 0}, {0, 0, 0, 1, 0, 1}, slant, 0.01,
         std::sqrt(3.0) / 0.5 * 1.01 + 0.1},
        {"one point for both", {1, 2, 3, 1, 2, 3}, {1, 2, 3, 1, 2, 3}, y, 0.01, 1.0},
        {"parallel views", {0, 0, 0, 1, 1, 0}, {0, 0, 1, 1, 1, 1}, z, 0.01, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(GI_TwoViewReach(c.box0.data(), c.box1.data(), z, c.N1, c.tol), c.want, 1e-12);
    }
    const double box[6] = {0, 0, 0, 1, 1, 1};
    EXPECT_EQ(GI_TwoViewReach(nullptr, box, z, y, 0.01), -1);
    EXPECT_EQ(GI_TwoViewReach(box, nullptr, z, y, 0.01), -1);
    EXPECT_EQ(GI_TwoViewReach(box, box, nullptr, y, 0.01), -1);
    EXPECT_EQ(GI_TwoViewReach(box, box, z, nullptr, 0.01), -1);
}

}  // namespace

}  // namespace gi_c2view_test
