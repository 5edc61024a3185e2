// contour, sect, refl, horizon, cob and proj in the running program: the
// printed levels and passes in order, the stored interval, the question
// before 100 levels, sect's two messages asked again, cancels leaving the
// document alone, and the curves against closed forms: squares of a box
// shell's faces lying in a level, a face's rim, projected circles on a
// plane face, sphere circles and ellipses of a capped cylinder.  Closed
// forms that need sections marched across faces are skipped while the
// kernel answers faces without curves.
#include "commands/pick_fixture.h"
#include "gi/gi_section_fixture.h"
#include "gi/gi_contour.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gi_contour_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;
using sectiontest::Sphere;

KV_SHELL* Box(double a, const P3& at = {0, 0, 0})
{
    GK_Block B{};
    GK_IdentityXform(B.xform);
    const double corner[8][3] = {{0, 0, 0}, {a, 0, 0}, {a, a, 0}, {0, a, 0},
                                 {0, 0, a}, {a, 0, a}, {a, a, a}, {0, a, a}};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) B.corner[i][k] = corner[i][k] + at[k];
    KV_SHELL* sh = nullptr;
    EXPECT_EQ(GK_ConvertBlockToKV_SHELL(&B, &sh), 0);
    return sh;
}

// The cylinder r about the z axis from 0 to h with both caps.
KV_SHELL* CappedCylinder(double r, double h)
{
    GK_Frustrum F{};
    GK_IdentityXform(F.xform);
    F.height = h;
    F.rx[0] = F.rx[1] = F.ry[0] = F.ry[1] = r;
    KV_SHELL* sh = nullptr;
    EXPECT_EQ(GK_ConvertFrustrumToKV_SHELL(&F, &sh), 0);
    return sh;
}

// The square face [x, x + a] x [0, a] at height z.
KV_FACE* SquareFace(double a, double z, double x = 0)
{
    const double P0[3] = {x, 0, z}, P1[3] = {x + a, 0, z}, P2[3] = {x, a, z};
    KV_SURFACE* s = kv_srf_plane_3pt(P0, P1, P2);
    EXPECT_NE(s, nullptr);
    return s ? kv_face_from_srf(s) : nullptr;
}

std::vector<P3> Samples(KV_OB* c, int n = 64)
{
    std::vector<P3> out;
    double d[2];
    if (kv_domain(c, d) != 0) return out;
    for (int i = 0; i <= n; ++i) {
        P3 p;
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, p.data());
        out.push_back(p);
    }
    return out;
}

// The kernel objects of the newest count headers.
std::vector<KV_OB*> Newest(int count)
{
    std::vector<KV_OB*> out;
    HEADER* h = FirstHeader;
    for (int i = 0; h && i < count; ++i, h = h->next) out.push_back(GetObjectKvObject(h));
    return out;
}

// Lines of the console text that start with prefix, in order.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end;
    }
    return out;
}

class GiContour : public sectiontest::SectionCmdTest {
protected:
    // Runs the command with the picks (one '@' each in typed) and expects
    // it to leave the document as it was.
    void ExpectNothing(const char* command, const std::vector<P3>& picks, const std::string& typed,
                       int answer)
    {
        const int before = CountHeaders();
        std::string text;
        EXPECT_EQ(RunWithClicks(command, picks, typed, &text), answer) << command << "\n" << text;
        EXPECT_EQ(CountHeaders(), before) << command << "\n" << text;
        if (answer == 0) {
            EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        }
    }
};

// A box 20 on its corner at the origin: the levels 0, 10 and 20 cut it
// (lines printed in order with their three trailing blanks), the levels
// -10 and 30 do not (nothing printed); the bottom and top faces lying in
// their levels give one closed square each.  A level through the middle
// adds its square once faces are sectioned.
TEST_F(GiContour, ContourOfABoxPrintsTheCuttingLevelsAndAddsItsSquares)
{
    ASSERT_NE(Wrap(Box(20)), nullptr);
    RunUntilIdle();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("contour", std::vector<P3>{{10, 0, 0}}, "@\r0,0,0\r0,0,1\r10\r", &text),
              1)
        << text;
    cmdtest::ExpectPrompts(text, "Contour plane base point|Direction|Contour interval");
    EXPECT_LT(text.find("Contour plane normal\n"), text.find("Direction"));
    const std::vector<std::string> levels = LinesStarting(text, "Computing contour at ");
    EXPECT_EQ(levels, (std::vector<std::string>{"Computing contour at 0   ",
                                                "Computing contour at 10   ",
                                                "Computing contour at 20   "}))
        << text;
    const int added = CountHeaders() - before;
    ASSERT_GE(added, 2);
    int wrong = 0, at_bottom = 0, at_top = 0;
    for (KV_OB* c : Newest(added)) {
        const std::vector<P3> s = Samples(c);
        ASSERT_FALSE(s.empty());
        const double z = s[0][2];
        at_bottom += std::fabs(z) < 1e-9;
        at_top += std::fabs(z - 20) < 1e-9;
        if (cmdtest::Distance(s.front().data(), s.back().data()) > 1e-9) ++wrong;
        for (const P3& p : s) {
            const double square = std::max(std::fabs(p[0] - 10), std::fabs(p[1] - 10));
            if (std::fabs(p[2] - z) > 1e-9 || std::fabs(square - 10) > 1e-9) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(at_bottom, 1);
    EXPECT_EQ(at_top, 1);
    // One undo step takes every curve back.
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
    Typed({"Redo"});
    EXPECT_EQ(CountHeaders(), before + added);
}

// The interval is kept for the next run (shown as the default, taken by
// Enter); one below ten times the tolerance is asked again; 100 or more
// levels ask first, and No adds nothing.
TEST_F(GiContour, ContourRemembersItsIntervalAndAsksBeforeManyLevels)
{
    ASSERT_NE(Wrap(Box(20)), nullptr);
    RunUntilIdle();
    std::string text;
    // 0.05 is below 10t = 0.1 and asked again; 0.25 gives 82 levels.
    ASSERT_EQ(RunWithClicks("contour", std::vector<P3>{{10, 0, 0}}, "@\r0,0,0\r0,0,1\r0.05\r0.25\r",
                            &text),
              1)
        << text;
    EXPECT_EQ(LinesStarting(text, "Computing contour at ").size(), 81u) << text;
    EXPECT_EQ(text.find("Roughly"), std::string::npos);
    EXPECT_TRUE(headless::MessageBoxLog().empty() ||
                headless::MessageBoxLog().back().text != "Do you want to continue");
    ASSERT_EQ(RunWithClicks("contour", std::vector<P3>{{10, 0, 0}}, "@\r0,0,0\r0,0,1\r\r", &text), 1);
    EXPECT_NE(text.find("Contour interval<0.25> "), std::string::npos) << text;
    EXPECT_EQ(LinesStarting(text, "Computing contour at ").size(), 81u);

    // 0.2: levels -1 .. 101, the question, No.
    headless::AnswerNextMessageBox(IDNO);
    ExpectNothing("contour", {{10, 0, 0}}, "@\r0,0,0\r0,0,1\r0.2\r", 0);
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Do you want to continue");
    EXPECT_EQ(headless::MessageBoxLog().back().type & MB_DEFBUTTON2, 0u);
    const std::string roughly =
        "Roughly 102 plane-object intersections will be needed to compute contours.";
    std::string again;
    headless::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(RunWithClicks("contour", std::vector<P3>{{10, 0, 0}}, "@\r0,0,0\r0,0,1\r\r", &again),
              1);
    EXPECT_NE(again.find(roughly), std::string::npos) << again;
    EXPECT_EQ(LinesStarting(again, "Computing contour at ").size(), 101u);
}

// Cancels at every prompt of every command leave the document alone.
TEST_F(GiContour, CancelsChangeNothing)
{
    ASSERT_NE(Wrap(Box(20)), nullptr);
    RunUntilIdle();
    const std::vector<P3> box = {{10, 0, 0}};
    struct Row {
        const char* command;
        const char* typed;
        int yes_no;  // a message box answered first (0 none)
    } rows[] = {
        {"contour", "\x1b", 0},
        {"contour", "@\r\x1b", 0},
        {"contour", "@\r0,0,0\r\x1b", 0},
        {"contour", "@\r0,0,0\r0,0,1\r\x1b", 0},
        {"sect", "\x1b", 0},
        {"sect", "@\r0,0,0\r\x1b", 0},
        {"refl", "", IDNO},
        {"refl", "\x1b", IDYES},
        {"horizon", "\x1b", 0},
        {"cob", "\x1b", 0},
        {"proj", "\x1b", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.command) + " " + r.typed);
        if (r.yes_no) headless::AnswerNextMessageBox(r.yes_no);
        ExpectNothing(r.command, box, r.typed, 0);
    }
}

// sect on the box in Top: the same point twice and a cut beside the box
// are refused with their messages and asked again; the cut along the
// front face (y = 0) holds its four edges: one closed square in y = 0.
TEST_F(GiContour, SectReasksAndCutsAlongTheDrawnLine)
{
    ASSERT_NE(Wrap(Box(20)), nullptr);
    RunUntilIdle();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("sect", std::vector<P3>{{10, 0, 0}},
                            "@\r5,5,0\r5,5,0\r-5,30,0\r25,30,0\r-5,0,0\r25,0,0\r", &text),
              1)
        << text;
    EXPECT_NE(text.find("The end must be farther away from the start.\n"), std::string::npos);
    EXPECT_NE(text.find("This section cut misses the object.\n"), std::string::npos);
    EXPECT_EQ(LinesStarting(text, "Start of section cut").size(), 3u) << text;
    ASSERT_EQ(CountHeaders() - before, 1) << text;
    int wrong = 0;
    for (const P3& p : Samples(NewestObject()))
        if (std::fabs(p[1]) > 1e-9 || std::fabs(std::max(std::fabs(p[0] - 10), std::fabs(p[2] - 10)) - 10) > 1e-9)
            ++wrong;
    EXPECT_EQ(wrong, 0);
}

// sect drawn in Front along z = 20 (typed in the view's plane, whose y is
// the model's z): the plane of the box's top face, its square.
TEST_F(GiContour, SectInFrontCutsAlongTheDrawnLine)
{
    ASSERT_NE(Wrap(Box(20)), nullptr);
    RunUntilIdle();
    const double at[3] = {10, 0, 0};
    MoveTarget(at, "Front");
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Run("sect", "TestClick\r\r-5,20,0\r25,20,0\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders() - before, 1) << text;
    int wrong = 0;
    for (const P3& p : Samples(NewestObject()))
        if (std::fabs(p[2] - 20) > 1e-9 ||
            std::fabs(std::max(std::fabs(p[0] - 10), std::fabs(p[1] - 10)) - 10) > 1e-9)
            ++wrong;
    EXPECT_EQ(wrong, 0);
}

// refl asks first (No is the default), then makes its eight passes in
// order, vertical lights before horizontal ones.
TEST_F(GiContour, ReflPassesInOrder)
{
    ASSERT_NE(Wrap(Box(20)), nullptr);
    RunUntilIdle();
    headless::AnswerNextMessageBox(IDYES);
    std::string text;
    ASSERT_EQ(RunWithClicks("refl", std::vector<P3>{{10, 0, 0}}, "@\r", &text), 1) << text;
    EXPECT_NE(text.find("WARNING! Reflection lines are NOT reliable. Save before continuing!"),
              std::string::npos);
    ASSERT_FALSE(headless::MessageBoxLog().empty());
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Do you want to continue?");
    EXPECT_NE(headless::MessageBoxLog().back().type & MB_DEFBUTTON2, 0u);
    std::vector<std::string> want;
    for (const char* dir : {"vertical", "horizontal"})
        for (const char* a : {"-15", "-7.5", "7.5", "15"})
            want.push_back(std::string("Computing ") + dir + " light reflection at " + a +
                           " degrees.   ");
    EXPECT_EQ(LinesStarting(text, "Computing "), want) << text;
}

// cob: a square face's rim is one closed curve (its four edges chained);
// the closed box has no naked edge and adds nothing, silently.
TEST_F(GiContour, CobAddsTheRimOfAnOpenFaceAndNothingForAClosedShell)
{
    ASSERT_NE(Wrap(SquareFace(5, 50, 10)), nullptr);
    ASSERT_NE(Wrap(Box(8)), nullptr);
    RunUntilIdle();
    int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("cob", std::vector<P3>{{12.5, 0, 0}}, "@", &text), 1) << text;
    ASSERT_EQ(CountHeaders() - before, 1) << text;
    const std::vector<P3> s = Samples(NewestObject());
    ASSERT_FALSE(s.empty());
    EXPECT_LT(cmdtest::Distance(s.front().data(), s.back().data()), 1e-9);
    int wrong = 0;
    for (const P3& p : s)
        if (std::fabs(p[2] - 50) > 1e-9 ||
            std::fabs(std::max(std::fabs(p[0] - 12.5), std::fabs(p[1] - 2.5)) - 2.5) > 1e-9)
            ++wrong;
    EXPECT_EQ(wrong, 0);
    before = CountHeaders();
    std::string closed;
    ASSERT_EQ(RunWithClicks("cob", std::vector<P3>{{8, 4, 0}}, "@", &closed), 1) << closed;
    EXPECT_EQ(CountHeaders(), before);
    EXPECT_EQ(closed.find("*Cancel*"), std::string::npos);
}

// The collector on its own: a face's four edges, a closed shell's none,
// and the array doubling past 50 entries.
TEST_F(GiContour, CollectNakedEdgeCurves)
{
    KV_FACE* f = SquareFace(10, 0);
    KV_SHELL* box = Box(20);
    GI_CURVE_ARRAY a{};
    EXPECT_EQ(GI_CollectNakedEdgeCurves(&a, f), 0);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(a.capacity, 50);
    EXPECT_EQ(GI_CollectNakedEdgeCurves(&a, box), 0);
    EXPECT_EQ(a.count, 4);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(GI_CollectNakedEdgeCurves(&a, f), 0);
    EXPECT_EQ(a.count, 52);
    EXPECT_EQ(a.capacity, 100);
    for (int i = 0; i < a.count; ++i) ASSERT_EQ(kv_type(a.curves[i]), kv_type(a.curves[0]));
    GI_FreeCurveArray(&a);
    EXPECT_EQ(a.curves, nullptr);
    KV_OB* ob = f;
    kv_delete(&ob);
    ob = box;
    kv_delete(&ob);
}

// proj of a circle r 1 about (2, 2) from z = 40 onto the square face
// [0, 4]^2 at z = 0 along the construction plane normal: samples on the
// face's plane and on the circle's vertical extrusion; a circle beside the
// face (r 1 about (7, 2)) adds nothing.
TEST_F(GiContour, ProjectsACircleOntoAFace)
{
    ASSERT_NE(Wrap(SquareFace(4, 0)), nullptr);
    const double a[3] = {3, 2, 40}, m[3] = {2, 3, 40}, b[3] = {1, 2, 40};
    int status = 0;
    ASSERT_NE(Wrap(kv_crv_circle_3pt(a, m, b, 3, &status)), nullptr);
    const double a2[3] = {8, 2, 40}, m2[3] = {7, 3, 40}, b2[3] = {6, 2, 40};
    ASSERT_NE(Wrap(kv_crv_circle_3pt(a2, m2, b2, 3, &status)), nullptr);
    RunUntilIdle();
    int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("proj", std::vector<P3>{{4, 0.5, 0}, {3, 2, 40}}, "@@\r", &text), 1)
        << text;
    cmdtest::ExpectPrompts(text, "Choose face to project onto|Choose curve to project");
    ASSERT_EQ(CountHeaders() - before, 1) << text;
    int wrong = 0;
    const std::vector<P3> s = Samples(NewestObject(), 200);
    for (const P3& p : s)
        if (std::fabs(p[2]) > 0.01 || std::fabs(std::hypot(p[0] - 2, p[1] - 2) - 1) > 0.01) ++wrong;
    EXPECT_EQ(wrong, 0);
    before = CountHeaders();
    ASSERT_EQ(RunWithClicks("proj", std::vector<P3>{{4, 0.5, 0}, {8, 2, 40}}, "@@\r", &text), 1)
        << text;
    EXPECT_EQ(CountHeaders(), before);
}

// ---------------------------------------------------------------------
// Closed forms that need faces sectioned by the kernel.

// contour of the sphere r 10 from its centre at interval 2: eleven levels,
// -10 .. 10, one circle of radius sqrt(100 - h^2) per inside level.
TEST_F(GiContour, ContourOfASphere)
{
    ASSERT_NE(Wrap(Sphere(10)), nullptr);
    RunUntilIdle();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("contour", std::vector<P3>{{5, 0, 0}}, "@\r0,0,0\r0,0,1\r2\r", &text), 1)
        << text;
    std::vector<std::string> want;
    for (int h = -10; h <= 10; h += 2)
        want.push_back("Computing contour at " + std::to_string(h) + "   ");
    EXPECT_EQ(LinesStarting(text, "Computing contour at "), want) << text;
    int wrong = 0;
    std::vector<int> levels;
    for (KV_OB* c : Newest(CountHeaders() - before)) {
        const std::vector<P3> s = Samples(c);
        const double h = s.at(0)[2];
        levels.push_back((int)std::lround(h));
        for (const P3& p : s)
            if (std::fabs(p[2] - h) > 0.01 ||
                std::fabs(std::hypot(p[0], p[1]) - std::sqrt(100 - h * h)) > 0.01)
                ++wrong;
    }
    std::sort(levels.begin(), levels.end());
    EXPECT_EQ(levels, (std::vector<int>{-8, -6, -4, -2, 0, 2, 4, 6, 8}));
    EXPECT_EQ(wrong, 0);
}

// horizon of the sphere in Top: the equator.
TEST_F(GiContour, HorizonOfASphere)
{
    ASSERT_NE(Wrap(Sphere(10)), nullptr);
    RunUntilIdle();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("horizon", std::vector<P3>{{5, 0, 0}}, "@\r", &text), 1) << text;
    ASSERT_GE(CountHeaders() - before, 1);
    int wrong = 0;
    for (KV_OB* c : Newest(CountHeaders() - before))
        for (const P3& p : Samples(c))
            if (std::fabs(p[2]) > 0.01 || std::fabs(std::hypot(p[0], p[1]) - 10) > 0.01) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// sect of the capped cylinder r 5 (axis z, 0 .. 20) drawn in Front at 30
// degrees to x through (0, 0, 10): the plane holds the view direction, so
// the side gives the ellipse of semi-axes r and r / cos 30.
TEST_F(GiContour, SectOfACappedCylinderInFront)
{
    ASSERT_NE(Wrap(CappedCylinder(5, 20)), nullptr);
    RunUntilIdle();
    // Picked on the side's seam in Front; the ends typed in the view's
    // plane (its y is the model's z).
    const double seam[3] = {5, 0, 10};
    MoveTarget(seam, "Front");
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    char typed[256];
    std::snprintf(typed, sizeof typed, "TestClick\r\r%.17g,%.17g,0\r%.17g,%.17g,0\r", -20 * c,
                  10 - 20 * s, 20 * c, 10 + 20 * s);
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Run("sect", typed, &text), 1) << text;
    ASSERT_GE(CountHeaders() - before, 1);
    int wrong = 0, on_side = 0;
    for (KV_OB* crv : Newest(CountHeaders() - before))
        for (const P3& p : Samples(crv)) {
            // In the plane through (0, 0, 10) with normal (-sin, 0, cos).
            if (std::fabs(-s * p[0] + c * (p[2] - 10)) > 0.01) ++wrong;
            // On the side (the ellipse of semi-axes 5 and 5 / cos 30), or
            // on a cap within its disc.
            const double rho = std::hypot(p[0], p[1]);
            const bool side = std::fabs(rho - 5) < 0.01;
            const bool cap = (std::fabs(p[2]) < 0.01 || std::fabs(p[2] - 20) < 0.01) && rho < 5.01;
            if (!side && !cap) ++wrong;
            on_side += side;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(on_side, 0);
}

}  // namespace

}  // namespace gi_contour_test
