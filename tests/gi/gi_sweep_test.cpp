// sweep1 and sweep2 typed and clicked into the running program: the swept
// surfaces against the cylinders and tori their inputs describe (within the
// rail fitting tolerance), the closed-sweep question, shapes turned to the
// first rail, the option words by shape and rail count, every cancel, shapes
// out of order.
#include "commands/cmd_fixture.h"
#include "document/kvobject.h"
#include "gi/gi_sweep.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace gi_sweep_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

// The circle of radius r about c, from c + r a towards c + r b.
KV_OB* Circle(const P3& c, double r, const P3& a, const P3& b)
{
    double p[3][3];
    for (int i = 0; i < 3; ++i) {
        const double t = 2 * kPi * i / 3;
        for (int k = 0; k < 3; ++k) p[i][k] = c[k] + r * (std::cos(t) * a[k] + std::sin(t) * b[k]);
    }
    int status = 0;
    return kv_crv_circle_3pt(p[0], p[1], p[2], 3, &status);
}

// The surface of the newest document object.
KV_OB* NewestSurface()
{
    KV_OB* ob = NewestObject();
    if (ob && kv_type(ob) == KV_SHELL_ID) ob = kv_get_component(ob, 0);
    if (ob && kv_type(ob) == KV_FACE_ID) ob = kv_face_srf(static_cast<KV_FACE*>(ob));
    return ob && kv_type(ob) == KV_SURFACE_ID ? ob : nullptr;
}

// The largest |f(P)| over a 41 x 41 grid of the surface.
double Worst(KV_OB* srf, const std::function<double(const double*)>& f)
{
    double d[4];
    EXPECT_EQ(kv_domain(srf, d), 0);
    double w = 0;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            double P[3];
            EXPECT_GE(kv_eval2_0(d[0] + (d[2] - d[0]) * i / 40, d[1] + (d[3] - d[1]) * j / 40,
                                 srf, P),
                      0);
            w = std::max(w, std::fabs(f(P)));
        }
    return w;
}

class SweepCmd : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("SweepPick", PickNext);
        old_delete_ = GI_SetDeleteInput(0);
    }
    void TearDown() override
    {
        GI_SetDeleteInput(old_delete_);
        picks_.clear();
        script_.clear();
        GI_EndAction();
        CommandTest::TearDown();
    }
    static int PickNext()
    {
        if (picks_.empty()) return 0;
        MoveTarget(picks_.front().data());
        picks_.pop_front();
        if (picks_.empty() && arm_ != 0) kv_alloc_fail_at(arm_);
        const int rc = PostClick();
        if (!script_.empty()) {
            headless::Type(script_.front().c_str());
            script_.pop_front();
        }
        return rc;
    }
    // Runs the command with the typed pieces; "@" is a click at the next
    // point (in Top).
    int Script(const char* command, const std::vector<P3>& clicks, const std::string& typed,
               std::string* text = nullptr)
    {
        picks_.assign(clicks.begin(), clicks.end());
        script_.clear();
        std::string piece;
        std::vector<std::string> pieces;
        for (char c : typed) {
            if (c == '@') {
                pieces.push_back(piece + "SweepPick\r");
                piece.clear();
            } else {
                piece += c;
            }
        }
        pieces.push_back(piece);
        script_.assign(pieces.begin() + 1, pieces.end());
        return Run(command, pieces[0].c_str(), text);
    }
    static KV_OB* Add(KV_OB* ob)
    {
        EXPECT_NE(ob, nullptr);
        EXPECT_NE(Wrap(ob), nullptr);
        return ob;
    }
    static KV_OB* Line(const P3& a, const P3& b) { return Add(kv_bs_line(a.data(), b.data(), 3)); }
    static int Asked(const char* text)
    {
        int n = 0;
        for (const auto& r : headless::MessageBoxLog()) n += r.text == text;
        return n;
    }
    static inline std::deque<P3> picks_;
    static inline std::deque<std::string> script_;
    // The kernel allocation that fails, counted from the last pick (0: none
    // armed).
    static inline long arm_ = 0;
    int old_delete_ = 0;
};

const P3 kOx = {1, 0, 0}, kOy = {0, 1, 0}, kOz = {0, 0, 1}, kO = {0, 0, 0};


TEST_F(SweepCmd, CircleAlongLineIsCylinder)
{
    GI_SetDeleteInput(1);
    Add(Circle(kO, 1, kOx, kOz));
    Line({1, 0, 0}, {1, 5, 0});
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Script("sweep1", {{-1, 0, 0}, {1, 2.5, 0}}, "@\r@\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Select shape curve near start|Select rail curve|Sweeping options");
    EXPECT_NE(text.find("Tolerance Style cReate"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before - 2 + 1) << "one surface; shape and rail deleted";
    KV_OB* srf = NewestSurface();
    ASSERT_NE(srf, nullptr);
    EXPECT_LT(Worst(srf, [](const double* P) { return std::hypot(P[0], P[2]) - 1; }), 0.01);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before) << "one undo step";
}

// The surface is added before the inputs are deleted.  The kernel's
// allocations are counted from the last pick, and fail in turn from the
// last one back (its drawing, the document's wrap of the surface, then the
// conversion of the result), so that no failure falls on a pick or a
// prompt: a run either adds the surface and deletes the shape and rail, or
// adds nothing and keeps both.  The walk stops once the runs whose add
// failed are behind it.
TEST_F(SweepCmd, AFailedAddKeepsTheInputs)
{
    GI_SetDeleteInput(1);
    Add(Circle(kO, 1, kOx, kOz));
    Line({1, 0, 0}, {1, 5, 0});
    const int before = CountHeaders();
    const std::vector<P3> clicks = {{-1, 0, 0}, {1, 2.5, 0}};
    arm_ = 1L << 40;  // counts a whole clean run
    ASSERT_EQ(Script("sweep1", clicks, "@\r@\r"), 1);
    const long total = kv_alloc_count();
    kv_alloc_fail_at(0);
    ASSERT_EQ(CountHeaders(), before - 2 + 1);
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), before);
    ASSERT_GT(total, 0);
    int add_failed = 0;
    for (long n = total; n >= 1; --n) {
        arm_ = n;
        std::string text;
        Script("sweep1", clicks, "@\r@\r", &text);
        kv_alloc_fail_at(0);
        const bool in_add = text.find("Not enough memory to create object") != std::string::npos ||
                            text.find("Couldn't convert input object") != std::string::npos ||
                            text.find("Failed to create object") != std::string::npos;
        add_failed += in_add;
        const int now = CountHeaders();
        if (now != before) {
            ASSERT_EQ(now, before - 2 + 1) << "allocation " << n << " of " << total << "\n" << text;
            Typed({"Undo"});
            ASSERT_EQ(CountHeaders(), before) << n;
        }
        EXPECT_TRUE(now == before || !in_add) << "added though the add failed, n=" << n;
        if (add_failed > 0 && !in_add) break;
    }
    arm_ = 0;
    EXPECT_GT(add_failed, 0) << "no run failed in the add";
}

// The swept surface cannot be wrapped into the document: the shape and the
// rail stay though the inputs were to be deleted, nothing is added.
TEST_F(SweepCmd, ASurfaceThatCannotBeAddedKeepsTheInputs)
{
    GI_SetDeleteInput(1);
    Add(Circle(kO, 1, kOx, kOz));
    Line({1, 0, 0}, {1, 5, 0});
    std::vector<HEADER*> kept;
    for (HEADER* h = FirstHeader; h; h = h->next) kept.push_back(h);
    KvObjectFailWrap(1);
    std::string text;
    EXPECT_EQ(Script("sweep1", {{-1, 0, 0}, {1, 2.5, 0}}, "@\r@\r", &text), 0) << text;
    KvObjectFailWrap(0);
    EXPECT_NE(text.find("Not enough memory to create object"), std::string::npos) << text;
    std::vector<HEADER*> now;
    for (HEADER* h = FirstHeader; h; h = h->next) now.push_back(h);
    EXPECT_EQ(now, kept);
}

TEST_F(SweepCmd, OneShapeOnClosedRailSweepsClosedUnasked)
{
    Add(Circle({2, 0, 0}, 1, kOx, kOz));
    Add(Circle(kO, 3, kOx, kOy));
    const int before = CountHeaders(), asked = Asked("Do you want a closed sweep?");
    std::string text;
    ASSERT_EQ(Script("sweep1", {{1, 0, 0}, {0, 3, 0}}, "@\r@\r", &text), 1) << text;
    EXPECT_EQ(Asked("Do you want a closed sweep?"), asked);
    EXPECT_EQ(CountHeaders(), before + 1);
    KV_OB* srf = NewestSurface();
    ASSERT_NE(srf, nullptr);
    EXPECT_LT(Worst(srf, [](const double* P) {
                  return std::hypot(std::hypot(P[0], P[1]) - 2, P[2]) - 1;
              }),
              0.01);
    // Closed around the axis: the angle covers the whole turn.
    double d[4];
    ASSERT_EQ(kv_domain(srf, d), 0);
    double a0[3], a1[3];
    kv_eval2_0(d[0], d[1], srf, a0);
    kv_eval2_0(d[2], d[1], srf, a1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a0[k], a1[k], 1e-6);
}

TEST_F(SweepCmd, TwoShapesOnCircleAnsweredNo)
{
    Line({3, 0, 0}, {6, 0, 0});
    Line({0, 3, 0}, {0, 6, 0});
    Add(Circle(kO, 3, kOx, kOy));
    const int asked = Asked("Do you want a closed sweep?");
    headless::AnswerNextMessageBox(IDNO);
    std::string text;
    ASSERT_EQ(Script("sweep1", {{4.2, 0, 0}, {0, 4.2, 0}, {-3, 0, 0}}, "@@\r@\r", &text), 1)
        << text;
    EXPECT_EQ(Asked("Do you want a closed sweep?"), asked + 1);
    EXPECT_NE(text.find("Tolerance teNacity Style cReate"), std::string::npos) << text;
    KV_OB* srf = NewestSurface();
    ASSERT_NE(srf, nullptr);
    // The quarter annulus between the two shapes, not the whole ring.
    EXPECT_LT(Worst(srf, [](const double* P) {
                  const double r = std::hypot(P[0], P[1]), a = std::atan2(P[1], P[0]);
                  return std::max({std::fabs(P[2]), 3 - r, r - 6, -a, a - kPi / 2, 0.0});
              }),
              0.01);
}

TEST_F(SweepCmd, Sweep2TurnsShapesToTheFirstRail)
{
    // Arcs of radius 2.5 about (2, y, -1.5) between the rails x = 0 and
    // x = 4; the second is drawn from the second rail to the first.
    auto arc = [](double y, bool backwards) {
        int status = 0;
        const double a[3] = {0, y, 0}, m[3] = {2, y, 1}, b[3] = {4, y, 0};
        return Add(kv_crv_arc_3pt(backwards ? b : a, m, backwards ? a : b, 3, &status));
    };
    arc(0, false);
    arc(6, true);
    Line({0, 0, 0}, {0, 6, 0});
    Line({4, 0, 0}, {4, 6, 0});
    std::string text;
    ASSERT_EQ(Script("sweep2", {{2, 0, 0}, {2, 6, 0}, {0, 3, 0}, {4, 3, 0}}, "@@\r@@\r", &text), 1)
        << text;
    EXPECT_NE(text.find("Tolerance teNacity cReate"), std::string::npos) << text;
    KV_OB* srf = NewestSurface();
    ASSERT_NE(srf, nullptr);
    EXPECT_LT(Worst(srf, [](const double* P) { return std::hypot(P[0] - 2, P[2] + 1.5) - 2.5; }),
              0.01);
}

TEST_F(SweepCmd, EveryCancelAddsAndDeletesNothing)
{
    GI_SetDeleteInput(1);
    Line({0, 0, 0}, {0, 2, 0});
    Line({3, 0, 0}, {3, 2, 0});
    Line({0, 0, 0}, {6, 0, 0});
    const int before = CountHeaders();
    struct CASE {
        const char* name;
        std::vector<P3> clicks;
        const char* typed;
    };
    const CASE cases[] = {
        {"the shape pick", {}, "!\r"},
        {"the rail pick", {{0, 1, 0}, {3, 1, 0}}, "@@\r!\r"},
        {"the options", {{0, 1, 0}, {3, 1, 0}, {1, 0, 0}}, "@@\r@!\r"},
        {"the tolerance", {{0, 1, 0}, {3, 1, 0}, {1, 0, 0}}, "@@\r@Tolerance\r!\r"},
        {"the style", {{0, 1, 0}, {3, 1, 0}, {1, 0, 0}}, "@@\r@Style\r!\r"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(Script("sweep1", c.clicks, c.typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), before);
    }
}

TEST_F(SweepCmd, ShapesOutOfOrder)
{
    for (double x : {0.0, 3.0, 6.0}) Line({x, 0, 0}, {x, 2, 0});
    Line({0, 0, 0}, {6, 0, 0});
    const int before = CountHeaders();
    std::string text;
    EXPECT_EQ(Script("sweep1", {{0, 1, 0}, {6, 1, 0}, {3, 1, 0}, {1, 0, 0}}, "@@@\r@\r", &text), 0);
    EXPECT_NE(text.find("Please select the shapes in order.\n*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
}

// Three shapes offer the blending style; each option word is offered once,
// and the shapes' flat strip comes out whichever style is chosen.
TEST_F(SweepCmd, ThreeShapesOfferBlendingOnce)
{
    for (double x : {0.0, 3.0, 6.0}) Line({x, 0, 0}, {x, 2, 0});
    Line({0, 0, 0}, {6, 0, 0});
    for (const char* style : {"Global", "Local"}) {
        SCOPED_TRACE(style);
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Script("sweep1", {{0, 1, 0}, {3, 1, 0}, {6, 1, 0}, {1, 0, 0}},
                         std::string("@@@\r@Blending\r") + style + "\r\r", &text),
                  1)
            << text;
        EXPECT_NE(text.find("Tolerance teNacity Blending Style cReate"), std::string::npos) << text;
        EXPECT_NE(text.find("Shape blending style"), std::string::npos) << text;
        EXPECT_NE(text.find("Tolerance teNacity Style cReate"), std::string::npos)
            << "Blending is offered only once\n" << text;
        EXPECT_EQ(CountHeaders(), before + 1);
        KV_OB* srf = NewestSurface();
        ASSERT_NE(srf, nullptr);
        EXPECT_LT(Worst(srf, [](const double* P) {
                      return std::max({std::fabs(P[2]), -P[0], P[0] - 6, -P[1], P[1] - 2, 0.0});
                  }),
                  0.01);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
    }
}

// A naked edge of a flat face as the first rail: the shapes leave it
// climbing, yet the swept surface leaves the edge in the face's plane (its
// cross tangent along the edge has no height), while the far rail and the
// shapes' other ends are kept.
TEST_F(SweepCmd, Sweep2AlongANakedEdgeLeavesItInTheFacePlane)
{
    const double P0[3] = {0, -2, 0}, P1[3] = {6, -2, 0}, P2[3] = {0, 0, 0};
    KV_SURFACE* plane = kv_srf_plane_3pt(P0, P1, P2);
    ASSERT_NE(plane, nullptr);
    Add(kv_bld_face(nullptr, nullptr, nullptr, plane, 0, 0, kv_srf_natural_bnd(plane, 1)));
    auto arc = [](double x) {
        int status = 0;
        const double a[3] = {x, 0, 0}, m[3] = {x, 1, 1.6}, b[3] = {x, 3, 2};
        return Add(kv_crv_arc_3pt(a, m, b, 3, &status));
    };
    arc(0);
    arc(6);
    Line({0, 3, 2}, {6, 3, 2});
    std::string text;
    ASSERT_EQ(Script("sweep2", {{0, 1, 1.6}, {6, 1, 1.6}, {3, 0, 0}, {3, 3, 2}}, "@@\r@@\r", &text),
              1)
        << text;
    KV_OB* srf = NewestSurface();
    ASSERT_NE(srf, nullptr);
    double d[4];
    ASSERT_EQ(kv_domain(srf, d), 0);
    // The side of the domain lying on the edge (y = 0, z = 0), and the
    // direction across it.
    auto at = [&](double a, double b, bool across_v, double* P) {
        const double u = across_v ? d[0] + (d[2] - d[0]) * a : d[0] + (d[2] - d[0]) * b;
        const double v = across_v ? d[1] + (d[3] - d[1]) * b : d[1] + (d[3] - d[1]) * a;
        ASSERT_GE(kv_eval2_0(u, v, srf, P), 0);
    };
    int found = 0;
    for (bool across_v : {true, false})
        for (double side : {0.0, 1.0}) {
            double M[3];
            at(0.5, side, across_v, M);
            if (std::hypot(M[1], M[2]) > 1e-6) continue;
            ++found;
            const double h = side == 0.0 ? 1e-5 : -1e-5;
            for (int i = 0; i <= 10; ++i) {
                double A[3], B[3];
                at(i / 10.0, side, across_v, A);
                at(i / 10.0, side + h, across_v, B);
                EXPECT_NEAR(A[1], 0, 1e-6) << i;
                EXPECT_NEAR(A[2], 0, 1e-6) << i;
                const double len = std::hypot(B[0] - A[0], B[1] - A[1], B[2] - A[2]);
                ASSERT_GT(len, 0) << i;
                EXPECT_LT(std::fabs(B[2] - A[2]) / len, 1e-3) << "height of the cross tangent at " << i;
            }
        }
    EXPECT_EQ(found, 1) << "one side of the surface lies on the edge";
    // The far rail is kept: some side lies on y = 3, z = 2.
    EXPECT_LT(Worst(srf, [](const double* P) { return std::max({-P[1], P[1] - 3.0, -P[2], P[2] - 2.0, 0.0}); }),
              0.01);
}

// The edge callback's parameter: the driver's reversal undone first, then
// its seam move (a closed rail of domain [0, 4] restarted at 1, so that
// [1, 5] holds it, then reversed to [-5, -1]).
TEST(SweepEdgeParam, DriverChangesUndoneInOrder)
{
    GI_SWEEPEDGE e{};
    e.seam_moved[1] = 1;
    e.seam_end[1] = 4;
    e.seam_len[1] = 4;
    e.reversed[1] = 1;
    struct CASE {
        double driver, own;
    };
    for (const CASE c : {CASE{-4.5, 0.5}, CASE{-2, 2}, CASE{-1, 1}, CASE{-5, 1}})
        EXPECT_DOUBLE_EQ(GI_SweepEdgeParam(&e, 1, c.driver), c.own) << c.driver;
    // Rail 0 untouched by the driver.
    EXPECT_DOUBLE_EQ(GI_SweepEdgeParam(&e, 0, 2.5), 2.5);
}

}  // namespace

}  // namespace gi_sweep_test
