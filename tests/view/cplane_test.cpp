// The construction-plane commands typed at the console, against closed
// forms: standard planes, quarter turns, planes from lines, points and
// rectangles, the view's plane; the grid follows every change, and a
// cancelled or degenerate input leaves the plane as it was.
#include "app/app_harness.h"
#include "core/frames.h"
#include "core/settings.h"
#include "platform/test.h"
#include "view/cplane.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace cplane_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

// Command lines are typed into the console, and the resulting plane of the viewport is compared
// with an origin and two axes worked out by hand. Plane holds the expected nine numbers, and
// Expect compares them one by one with the viewport's CPLANE. The commands work on ActiveViewport,
// so a test that wants a certain view makes it active first. A plane lasts from one command to the
// next, which lets the tables chain commands and makes the order of their rows matter.
struct Plane {
    double o[3], x[3], y[3];
};

class Cplanes : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        // Both aids are off so that neither has a say in the points the tests give.
        GridSnap = 0;
        Ortho = 0;
    }
    static void Expect(const CPLANE& got, const Plane& want, const std::string& what)
    {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got.origin[k], want.o[k], 1e-12) << what << " origin " << k;
            EXPECT_NEAR(got.xaxis[k], want.x[k], 1e-12) << what << " x " << k;
            EXPECT_NEAR(got.yaxis[k], want.y[k], 1e-12) << what << " y " << k;
        }
    }
};

// The normal is x cross y: +z for this plane, -y for kFront and +x for kRight.
const Plane kTop = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const Plane kFront = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
const Plane kRight = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST_F(Cplanes, CommandsGiveTheirClosedFormsAndRebuildTheGrid)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    // A row that does not begin with a standard plane continues from the row before: RotateCplaneX
    // turns Top into Front, the first RotateCplaneNegX undoes it and the second carries y on to
    // -z. In the second 3Cplane row the third point is (1, -3) from the origin; without its part
    // along x that leaves (0, -3), so y is (0, -1, 0). In the last row a height of -2 still gives
    // a y axis of +z.
    struct Case {
        std::vector<std::string> lines;
        Plane want;
    } cases[] = {
        {{"CplaneFront"}, kFront},
        {{"CplaneRight"}, kRight},
        {{"CplaneTop"}, kTop},
        {{"RotateCplaneX"}, kFront},
        {{"RotateCplaneNegX"}, kTop},
        {{"RotateCplaneNegX"}, {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}}},
        {{"CplaneTop", "RotateCplaneY"}, {{0, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
        {{"CplaneTop", "RotateCplaneNegY"}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        {{"CplaneTop", "RotateCplaneZ"}, {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}}},
        {{"CplaneTop", "RotateCplaneNegZ"}, {{0, 0, 0}, {0, -1, 0}, {1, 0, 0}}},
        {{"CplaneTop", "CplaneOrigin", "3,4,5"}, {{3, 4, 5}, {1, 0, 0}, {0, 1, 0}}},
        // Typed points are read in the active plane: the origin is (3, 4, 5).
        {{"CplaneZ", "0,0,0", "0,0,5"}, {{3, 4, 5}, {1, 0, 0}, {0, 1, 0}}},
        {{"CplaneTop", "CplaneZ", "0,0,0", "1,0,0"}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{"CplaneTop", "CplaneX", "1,1,0", "1,3,0"}, {{1, 1, 0}, {0, 1, 0}, {-1, 0, 0}}},
        {{"CplaneTop", "3Cplane", "0,0,0", "0,2,0", "0,0,3"}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{"CplaneTop", "3Cplane", "1,0,0", "3,0,0", "2,-3,0"}, {{1, 0, 0}, {1, 0, 0}, {0, -1, 0}}},
        // The base line's end lies in the plane through its start: two
        // coordinates.
        {{"CplaneTop", "VCplane", "0,0,0", "2,0", "4"}, kFront},
        {{"CplaneTop", "VCplane", "1,1,0", "1,3", "-2"}, {{1, 1, 0}, {0, 1, 0}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& l : c.lines) what += l + " ";
        Typed(c.lines);
        Expect(vp->cplane, c.want, what);
        // The grid was rebuilt in the new plane: its normal and its first
        // axis segment.
        double n[3];
        // The normal is worked out again from the plane, so a stored one left over from the
        // previous plane would show up.
        CplaneNormal(&vp->cplane, n);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(vp->cplanenormal[k], n[k], 1e-12) << what;
            EXPECT_NEAR(vp->xaxisseg[k], vp->cplane.origin[k], 1e-12) << what;
        }
    }
}

TEST_F(Cplanes, FourQuarterTurnsAboutZGiveThePlaneBack)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    // The start is turned and away from the origin, so that a turn which also shifted the origin
    // could not pass unnoticed.
    Typed({"CplaneRight", "CplaneOrigin", "1,2,3", "RotateCplaneY"});
    CPLANE start = vp->cplane;
    Plane want;
    // This copy relies on CPLANE beginning with origin, x axis and y axis as doubles, in the same
    // order as Plane.
    memcpy(&want, &start, sizeof want);
    for (int turn = 1; turn <= 4; ++turn) {
        Typed({"RotateCplaneZ"});
        // The changes of the x axis are added up. One or three quarter turns move a unit vector by
        // at least 1.41 and two turns by at least 2, so 0.5 clearly separates these from the
        // fourth, which must bring it back.
        double moved = std::fabs(vp->cplane.xaxis[0] - start.xaxis[0]) +
                       std::fabs(vp->cplane.xaxis[1] - start.xaxis[1]) +
                       std::fabs(vp->cplane.xaxis[2] - start.xaxis[2]);
        EXPECT_EQ(moved > 0.5, turn < 4) << turn;
    }
    Expect(vp->cplane, want, "four turns");
}

TEST_F(Cplanes, TheViewsPlaneGoesThroughTheTarget)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    top->target[0] = 2;
    top->target[1] = -3;
    top->target[2] = 1.5;
    // CplaneView takes the active viewport, so Top must be made active before the command is
    // typed.
    SetActiveViewport(top);
    Typed({"CplaneView"});
    Expect(top->cplane, {{2, -3, 1.5}, {1, 0, 0}, {0, 1, 0}}, "CplaneView in Top");
    VIEWPORT* front = View("Front");
    ASSERT_NE(front, nullptr);
    SetActiveViewport(front);
    Typed({"CplaneView"});
    // The origin is still 0 here: the target set in Top does not carry over to Front.
    Expect(front->cplane, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, "CplaneView in Front");
}

TEST_F(Cplanes, CancelledOrDegenerateInputLeavesThePlane)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    // Right is the plane to keep, so a command that fell back to Top would be noticed.
    Typed({"CplaneRight"});
    // Two equal points end CplaneZ without a cancel. A third point in line with the first two, or
    // a height of 0, does not end its command, so those rows need "!" to get out.
    const std::vector<std::string> inputs[] = {
        {"CplaneZ", "1,1,1", "1,1,1"},
        {"CplaneX", "!"},
        {"CplaneOrigin", "!"},
        {"3Cplane", "0,0,0", "1,0,0", "3,0,0", "!"},
        {"3Cplane", "0,0,0", "1,0,0", "!"},
        {"VCplane", "0,0,0", "2,0", "0", "!"},
    };
    for (const auto& lines : inputs) {
        std::string text = Typed(lines);
        Expect(vp->cplane, kRight, lines[0] + " " + lines.back());
        // A direction without length must be turned down before any message about normalizing
        // reaches the console.
        EXPECT_EQ(text.find("normalize"), std::string::npos) << text;
        // The prompt must be back, or the next row's first word would be taken as input to this
        // command.
        EXPECT_EQ(apptest::CurrentLine(), "Command: ");
    }
    // As the pointer is null until it is restored below, only EXPECTs stand in between, which
    // never leave the test early.
    VIEWPORT* active = ActiveViewport;
    ActiveViewport = nullptr;
    for (int (*command)() :
         {CplaneTop, CplaneFront, CplaneRight, CplaneView, CplaneOrigin, RotateCplaneX,
          RotateCplaneNegX, RotateCplaneY, RotateCplaneNegY, RotateCplaneZ, RotateCplaneNegZ,
          CplaneZ, CplaneX, ThreeCplane, VCplane})
        EXPECT_EQ(command(), 0);
    ActiveViewport = active;
    Expect(vp->cplane, kRight, "no active viewport");
}

}  // namespace

}  // namespace cplane_test
