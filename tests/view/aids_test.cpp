// The grid commands and the modelling aids typed at the console (ortho,
// grid snap, their sizes and angle, the grid's size, sections, thick lines
// and display), prompted distances, and the mesh density dialog.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/globals.h"
#include "core/settings.h"
#include "platform/test.h"
#include "view/aids.h"
#include "view/getpoint.h"
#include "view/grid.h"
#include "view/projection.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace aids_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

// Each test gives the application console words, or queues words and posts mouse messages, then
// checks the echoed text together with the global or viewport field that the command writes.
// Ortho, GridSnap and OrthoAngle are shared by the whole process, so the fixture sets them before
// a test and again after it. Words and clicks for GetPoint and GetDistance have to be waiting
// before the call, which then takes them in order. The density dialog is modal, so its answers are
// given by a callback registered before it opens.
class Aids : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before the application is used.
        if (HasFatalFailure()) return;
        RunUntilIdle();
        Ortho = 0;
        GridSnap = 0;
        // A quarter turn in radians, which the OrthoAngle prompt shows as <90>.
        OrthoAngle = M_PI / 2;
    }
    void TearDown() override
    {
        Ortho = 0;
        GridSnap = 0;
        OrthoAngle = M_PI / 2;
        AppTest::TearDown();
    }
    // Posts a move and a left press at the window pixel of a world point.
    static void ClickAt(VIEWPORT* vp, const double* p)
    {
        double xy[2];
        ASSERT_EQ(ProjectPointToPixel(p, xy, vp), 1);
        // Adding 0.5 before floor rounds to the nearest pixel, so 12.4 gives 12 and 12.5 gives 13.
        // A clicked point can therefore lie up to half a pixel off in x and y, and clicked
        // distances need a tolerance.
        int x = (int)floor(xy[0] + 0.5), y = (int)floor(xy[1] + 0.5);
        // Both messages are posted, not sent: they stay in the queue until the code under test
        // fetches messages, with the move ahead of the press.
        PostMessage(vp->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        PostMessage(vp->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    }
};

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(Aids, TheShortSwitchesFlipAndSayTheirState)
{
    // The rows depend on their order, since each starts from the state the one before it left:
    // Ortho goes 0, 1, 0 and then GridSnap does the same. The last row shows that the whole word
    // Snap flips the same switch as s.
    struct Case {
        const char* word;
        int* value;
        const char* said;
    } cases[] = {
        {"o", &Ortho, "Ortho is now On.\n"},
        {"o", &Ortho, "Ortho is now Off.\n"},
        {"s", &GridSnap, "GridSnap is now On.\n"},
        {"Snap", &GridSnap, "GridSnap is now Off.\n"},
    };
    for (const Case& c : cases) {
        int before = *c.value;
        std::string text = Typed({c.word});
        // The echoed word and the answer are searched as one string, so nothing may be printed
        // between them.
        EXPECT_TRUE(Has(text, std::string("Command: ") + c.word + "\n" + c.said)) << text;
        EXPECT_EQ(*c.value, !before) << c.word;
    }
}

TEST_F(Aids, OrthoAndGridSnapAskOnOffOrToggle)
{
    struct Case {
        const char* command;
        int* value;
        int start;
        const char* answer;
        int want;
    } cases[] = {
        {"Ortho", &Ortho, 0, "On", 1},           {"Ortho", &Ortho, 1, "off", 0},
        {"Ortho", &Ortho, 0, "TOGGLE", 1},       {"Ortho", &Ortho, 1, "Toggle", 0},
        {"Ortho", &Ortho, 1, "maybe", 1},        {"GridSnap", &GridSnap, 0, "on", 1},
        {"GridSnap", &GridSnap, 1, "Toggle", 0}, {"GridSnap", &GridSnap, 0, "sideways", 0},
    };
    // Each row sets its own start value, so these rows are independent. An answer counts in either
    // case of letters, and an unknown one such as "maybe" keeps the value: 1 stays 1.
    for (const Case& c : cases) {
        *c.value = c.start;
        std::string text = Typed({c.command, c.answer});
        std::string asked = std::string(c.command) + " is currently " + (c.start ? "On" : "Off") +
                            "\nEnter New Value (On/Off):\n";
        EXPECT_TRUE(Has(text, asked)) << text;
        EXPECT_EQ(*c.value, c.want) << c.command << " " << c.answer;
        // The command succeeded: nothing reports a failure, the prompt is back.
        EXPECT_EQ(apptest::CurrentLine(), "Command: ");
    }
}

TEST_F(Aids, OrthoAngleIsShownInDegreesKeptInRadiansAndMustBePositive)
{
    std::string text = Typed({"OrthoAngle", "45"});
    EXPECT_TRUE(Has(text, "Ortho Angle <90>: 45")) << text;
    // The typed 45 is stored as 45 * pi / 180, which is pi / 4.
    EXPECT_DOUBLE_EQ(OrthoAngle, M_PI / 4);
    for (const char* bad : {"0", "-30"}) {
        text = Typed({"OrthoAngle", bad});
        EXPECT_TRUE(Has(text, "The ortho angle must be greater than 0; it stays 45.")) << text;
        EXPECT_DOUBLE_EQ(OrthoAngle, M_PI / 4) << bad;
    }
    // Tracked points from a base lock to the nearest multiple of 45 degrees.
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    Ortho = 1;
    const double base[3] = {1, -1, 0};
    struct Case {
        double degrees;
        double locked;
    } cases[] = {{10, 0}, {30, 45}, {70, 90}, {100, 90}, {120, 135}, {200, 180}, {-50, -45}};
    // The lock rounds the angle over 45 to a whole number: 30 / 45 = 0.67 gives 1 and so 45
    // degrees, while 200 / 45 = 4.44 gives 4 and so 180.
    for (const Case& c : cases) {
        const double a = c.degrees * M_PI / 180, r = 5;
        const double at[3] = {base[0] + r * cos(a), base[1] + r * sin(a), 0};
        GETPOINT gp;
        InitGetPoint(&gp);
        // The lock is measured from this base, so the flag and the three coordinates must both be
        // set before GetPoint runs.
        gp.hasbase = 1;
        memcpy(gp.base, base, sizeof base);
        ClickAt(top, at);
        ASSERT_EQ(GetPoint(&gp), 0);
        double got = atan2(gp.point[1] - base[1], gp.point[0] - base[0]) * 180 / M_PI;
        // atan2 may report a half turn as 180 or -180. The remainder by 360 folds both to a
        // difference of 0 from the locked 180.
        double diff = std::remainder(got - c.locked, 360.0);
        EXPECT_NEAR(diff, 0, 1e-9) << c.degrees << " went to " << got;
    }
}

TEST_F(Aids, GridSizeSectionsThickAndSnapSizeTakeTheirValues)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    // The start-up grid: 70 sections, every 5th line thick.
    EXPECT_EQ(vp->gridlines, 70);
    EXPECT_EQ(vp->thickfreq, 5);
    // Lines run from -70 to 70, 141 in each of two directions. Multiples of 5 make 29 of them
    // thick, so 58 in all, and the other 112 thin, so 224.
    EXPECT_EQ(vp->numthick, 58);
    EXPECT_EQ(vp->numthin, 224);

    std::string text = Typed({"GridSize", "-2"});
    EXPECT_TRUE(Has(text, "Grid size <1>: -2")) << text;
    // The sign of a typed size is dropped.
    EXPECT_EQ(vp->gridspacing, 2);
    // The first segment starts at 70 sections times the new spacing of 2, on the negative side.
    EXPECT_DOUBLE_EQ(vp->thicksegs[0][0], -140);  // rebuilt: -n s along x
    // A size this close to zero is not taken, and the spacing stays 2.
    Typed({"GridSize", "1e-7"});
    EXPECT_EQ(vp->gridspacing, 2);

    // The rows run in order on one viewport, so a refused answer must leave what the row before it
    // set. A count loses its sign, and 1 is passed over without a message. -2147483648 has no
    // positive int counterpart, yet it must be reported as over the limit like 20000.
    struct Count {
        const char* command;
        int* field;
        const char* answer;
        int want;
        bool told;
    } counts[] = {
        {"GridSections", &vp->gridlines, "-3", 3, false},
        {"GridSections", &vp->gridlines, "1", 3, false},
        {"GridSections", &vp->gridlines, "20000", 3, true},
        {"GridSections", &vp->gridlines, "-2147483648", 3, true},
        {"GridSections", &vp->gridlines, "10000", 10000, false},
        {"GridThick", &vp->thickfreq, "1", 5, false},
        {"GridThick", &vp->thickfreq, "-4", 4, false},
        {"GridThick", &vp->thickfreq, "-2147483648", 4, true},
    };
    for (const Count& c : counts) {
        text = Typed({c.command, c.answer});
        EXPECT_EQ(*c.field, c.want) << c.command << " " << c.answer;
        EXPECT_EQ(Has(text, "can be at most 10000"), c.told) << text;
    }
    // n = 10000 with f = 4: 5001 thick and 15000 thin indices per family.
    EXPECT_EQ(vp->numthick, 2 * 5001);
    // Of the 20001 lines from -10000 to 10000, the multiples of 4 are 2 * 2500 + 1 = 5001, which
    // leaves 15000 thin.
    EXPECT_EQ(vp->numthin, 2 * 15000);

    text = Typed({"SnapSize", "-0.25"});
    EXPECT_TRUE(Has(text, "Snap size <1>: -0.25")) << text;
    EXPECT_EQ(vp->snapsize, 0.25);
    Typed({"SnapSize", "0"});
    EXPECT_EQ(vp->snapsize, 0.25);
}

TEST_F(Aids, ShowGridInvertsEachSwitchByItself)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    // The switches start out unequal, so a command that set all three to one common state would
    // fail: 0, 1, 1 must become 1, 0, 0.
    vp->showgrid = 0;
    vp->showaxes = 1;
    vp->showicon = 1;
    Typed({"ShowGrid"});
    EXPECT_EQ(vp->showgrid, 1);
    EXPECT_EQ(vp->showaxes, 0);
    EXPECT_EQ(vp->showicon, 0);
    // The visible counts must already follow the new switches when the command is done.
    EXPECT_GT(vp->visiblethin, 0);
    EXPECT_EQ(vp->visiblexaxis, 0);
}

TEST_F(Aids, WithoutAnActiveViewportTheCommandsFail)
{
    // The viewport is put back at the end, so the checks in between are EXPECTs: an ASSERT would
    // return early and leave the pointer null.
    VIEWPORT* active = ActiveViewport;
    ActiveViewport = nullptr;
    // Reading starts at the last line already present, as new text may continue it.
    size_t from = ConsoleLines().size() - 1;
    EXPECT_EQ(GridSize(), 0);
    EXPECT_TRUE(Has(ConsoleTextFrom(from), "There is no active viewport. Aborting GridSize.\n"));
    // The commands are called directly because their return value is what counts here: 0 means
    // failure.
    for (int (*command)() : {GridSections, GridThick, ShowGrid, OrthoCommand, OrthoToggle,
                             OrthoAngleCommand, GridSnapCommand, SnapToggle, SnapSize})
        EXPECT_EQ(command(), 0);
    EXPECT_EQ(Ortho, 0);
    ActiveViewport = active;
}

TEST_F(Aids, GetDistanceFromATypedNumberPointsOrClicks)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    {
        QueueCommandWord("7.5");
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = "Distance";
        EXPECT_EQ(GetDistance(&gp), 0);
        EXPECT_EQ(gp.number, 7.5);
    }
    {
        QueueCommandWord("1,1,0");
        QueueCommandWord("4,5,0");
        GETPOINT gp;
        InitGetPoint(&gp);
        EXPECT_EQ(GetDistance(&gp), 0);
        // The points differ by 3 and 4, so the distance is 5.
        EXPECT_DOUBLE_EQ(gp.number, 5);
    }
    {
        // Two clicks in the Top view.
        const double a[3] = {-2, 1, 0}, b[3] = {3, -2, 0};
        ClickAt(top, a);
        ClickAt(top, b);
        GETPOINT gp;
        InitGetPoint(&gp);
        EXPECT_EQ(GetDistance(&gp), 0);
        // The clicks are 5 apart in x and 3 in y, and 25 + 9 = 34. The tolerance covers the
        // rounding of both to whole pixels.
        EXPECT_NEAR(gp.number, sqrt(34.0), 0.1);
    }
    {
        // From a given base, one click; a typed number at the second point.
        const double b[3] = {0, 4, 0};
        ClickAt(top, b);
        GETPOINT gp;
        InitGetPoint(&gp);
        // No base coordinates are filled in: the expected 4 to (0, 4, 0) rests on InitGetPoint
        // leaving the base at the origin.
        gp.hasbase = 1;
        EXPECT_EQ(GetDistance(&gp), 0);
        EXPECT_NEAR(gp.number, 4, 0.1);
        QueueCommandWord("0,0,0");
        QueueCommandWord("2.25");
        // Starting afresh drops the base flag, so the first queued word is the first point and the
        // second is the distance itself.
        InitGetPoint(&gp);
        EXPECT_EQ(GetDistance(&gp), 0);
        EXPECT_EQ(gp.number, 2.25);
    }
    {
        // An option at the second point comes back with its index.
        QueueCommandWord("0,0,0");
        QueueCommandWord("Two");
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.options = "One Two";
        EXPECT_EQ(GetDistance(&gp), 3);
        // Options are counted from 0, so "Two" is 1.
        EXPECT_EQ(gp.option, 1);
        QueueCommandWord("!");
        InitGetPoint(&gp);
        EXPECT_EQ(GetDistance(&gp), -1);
    }
}

TEST_F(Aids, TheDensityDialogKeepsOnlyValuesInRange)
{
    // All five start at 30 because run checks every field against that number when the dialog
    // opens.
    MeshDensityX = MeshDensityY = MeshDensityZ = MeshCirclePoints = MeshLayers = 30;
    struct Fill {
        int id;
        const char* text;
    };
    auto run = [&](std::vector<Fill> fills, int button) {
        // The zeros make the later check fail if the callback never runs.
        INT_PTR shown[5] = {};
        // This must come before DialogBox, which does not return until the dialog has ended. The
        // captured locals are still alive then, as both calls are made inside run.
        headless::AnswerNextDialog([&](HWND dialog) {
            char title[64];
            GetWindowText(dialog, title, sizeof title);
            EXPECT_STREQ(title, "Densities for Mesh Primitives");
            for (int i = 0; i < 5; ++i) {
                char text[16];
                // The five edit fields must have consecutive ids starting at kDensityX.
                GetDlgItemText(dialog, kDensityX + i, text, sizeof text);
                shown[i] = atoi(text);
            }
            for (const Fill& f : fills) SetDlgItemText(dialog, f.id, f.text);
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                        (LPARAM)GetDlgItem(dialog, button));
        });
        INT_PTR r = DialogBox(AppInstance, "DENSITY", MainWindow, MeshDensityDialogProc);
        for (INT_PTR v : shown) EXPECT_EQ(v, 30);
        return r;
    };
    // Each field is judged by itself: 12 is kept although the others are refused, for text that is
    // no number, 0, a circle of 2 points and 1001 layers.
    EXPECT_EQ(run({{kDensityX, "12"},
                   {kDensityY, "abc"},
                   {kDensityZ, "0"},
                   {kDensityCircle, "2"},
                   {kDensityLayers, "1001"}},
                  IDOK),
              1);
    EXPECT_EQ(MeshDensityX, 12);
    EXPECT_EQ(MeshDensityY, 30);
    EXPECT_EQ(MeshDensityZ, 30);
    EXPECT_EQ(MeshCirclePoints, 30);
    EXPECT_EQ(MeshLayers, 30);
    MeshDensityX = 30;
    // The limits themselves are accepted: 3 circle points, 1000 layers and a density of 1.
    EXPECT_EQ(run({{kDensityCircle, "3"}, {kDensityLayers, "1000"}, {kDensityY, "1"}}, IDOK), 1);
    EXPECT_EQ(MeshCirclePoints, 3);
    EXPECT_EQ(MeshLayers, 1000);
    EXPECT_EQ(MeshDensityY, 1);
    MeshCirclePoints = MeshLayers = MeshDensityY = 30;
    // Cancel returns 0 and discards even a valid entry.
    EXPECT_EQ(run({{kDensityX, "7"}}, IDCANCEL), 0);
    EXPECT_EQ(MeshDensityX, 30);
}

}  // namespace

}  // namespace aids_test
