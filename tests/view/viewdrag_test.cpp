// View drags on the running program: rm, zm and pan with an injected
// press, moves and release; the right button with Shift, Ctrl or neither;
// what stays under the cursor; the end of a drag on a lost capture and on
// a quit; and the pause loop.
#include "commands/cmd_fixture.h"
#include "core/interrupt.h"
#include "view/viewdrag.h"
#include "view/viewstack.h"
#include "core/globals.h"

#include <cmath>

namespace viewdrag_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::ExpectPoint;

class ViewDrag : public CommandTest {
protected:
    // Screen point of a window pixel of the viewport.
    static POINT Screen(VIEWPORT* vp, int x, int y)
    {
        POINT p{x, y};
        ClientToScreen(vp->hwnd, &p);
        return p;
    }
    // A press at window pixel (x, y), moves by each step in turn, and the
    // release where the last move ended: scheduled 20 ms apart.
    static void Drag(VIEWPORT* vp, int button, int x, int y, std::vector<POINT> steps,
                     unsigned mods = 0, uint32_t t = 20)
    {
        POINT at = Screen(vp, x, y);
        headless::MouseDown(button, at.x, at.y, mods, headless::After(t));
        for (POINT s : steps) {
            at.x += s.x;
            at.y += s.y;
            t += 20;
            headless::MouseMove(at.x, at.y, mods, headless::After(t));
        }
        headless::MouseUp(button, at.x, at.y, mods, headless::After(t + 20));
    }
    // The world point on the plane through the target facing the camera
    // under window pixel (x, y).
    static void UnderPixel(VIEWPORT* vp, double x, double y, double* out)
    {
        SetupViewportProjection(vp);
        PLANEEQN plane;
        PlaneEqnFromPointNormal(vp->target, vp->vzaxis, &plane);
        LINE line;
        const double xy[2] = {x, y};
        ScreenPointToLine(xy, vp, &line);
        ASSERT_EQ(vp->projection == 2 ? IntersectRayPlane(&plane, &line, out)
                                      : IntersectLinePlane(&plane, &line, out),
                  0);
    }
    static void ExpectUnder(VIEWPORT* vp, const double* world, double x, double y,
                            const char* what)
    {
        SetupViewportProjection(vp);
        double xy[2];
        ASSERT_TRUE(ProjectPointToPixel(world, xy, vp)) << what;
        EXPECT_NEAR(xy[0], x, 1.0) << what;
        EXPECT_NEAR(xy[1], y, 1.0) << what;
    }
};

// rm: each move turns the view by 0.24 degrees a pixel, the way it goes
// depending on the half of the window the press was in; one pixel right
// or down turns nothing; a steep move turns only about one axis.
TEST_F(ViewDrag, RotateTurnsByTheStatedStepsForEachMove)
{
    VIEWPORT* vp = View("Perspective");
    ASSERT_NE(vp, nullptr);
    const double step = M_PI / 750;
    struct {
        const char* what;
        bool lower;
        int dx, dy;
        double turn3, turn2;  // in steps
    } cases[] = {
        {"one left, lower half", true, -1, 0, 1, 0},
        {"one right turns nothing", true, 1, 0, 0, 0},
        {"five right, lower half", true, 5, 0, -5, 0},
        {"five right, upper half turns the other way", false, 5, 0, 5, 0},
        {"one up, lower half", true, 0, -1, 0, 1},
        {"one down turns nothing", true, 0, 1, 0, 0},
        {"four down, lower half", true, 0, 4, 0, -4},
        {"four down, upper half", false, 0, 4, 0, 4},
        {"steep: vertical only", true, 2, 7, 0, -7},
        {"flat: horizontal only", true, -7, 2, 7, 0},
        {"diagonal: both", true, -3, -3, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double a2 = vp->Angle2, a3 = vp->Angle3;
        const int y = c.lower ? vp->Height * 3 / 4 : vp->Height / 4;
        Drag(vp, headless::Left, vp->Width / 2, y, {{c.dx, c.dy}});
        std::string text;
        EXPECT_EQ(Run("rm", "", &text), 1);
        EXPECT_NE(text.find("Click down and drag the mouse to rotate."), std::string::npos);
        EXPECT_NEAR(vp->Angle3 - a3, c.turn3 * step, 1e-12);
        EXPECT_NEAR(vp->Angle2 - a2, c.turn2 * step, 1e-12);
        EXPECT_EQ(ViewDragActive, 0);
        EXPECT_EQ(GetCapture(), nullptr);
        vp->Angle2 = a2;
        vp->Angle3 = a3;
    }
    // The settings the drag borrowed are back.
    EXPECT_EQ(RotateAbsolute, 0);
    EXPECT_NEAR(AbsoluteRotateStep, 5 * M_PI / 180, 1e-12);
    // Escape at the press prompt cancels.
    EXPECT_EQ(Run("rm", "!\r"), 0);
    // Typed at the command prompt.
    const double a3 = vp->Angle3;
    Drag(vp, headless::Left, vp->Width / 2, vp->Height * 3 / 4, {{-10, 0}}, 0, 300);
    EXPECT_EQ(Typed({"rm"}), "rm\nClick down and drag the mouse to rotate.\nCommand: ");
    EXPECT_NEAR(vp->Angle3 - a3, 10 * step, 1e-12);
}

// A drag is one view-undo step, whatever its number of moves: Home brings
// back the view of the press, pixel for pixel, and End the dragged one.
// A drag that changed nothing leaves no step.  For the right button's
// turn, pan and zoom and for the rm command alike.
TEST_F(ViewDrag, ADragIsOneViewUndoStep)
{
    VIEWPORT* vp = View("Perspective");
    ASSERT_NE(vp, nullptr);
    struct {
        const char* what;
        int button;
        unsigned mods;
        const char* command;  // typed first, or null
    } cases[] = {
        {"right drag turns", headless::Right, 0, nullptr},
        {"Shift right drag pans", headless::Right, headless::Shift, nullptr},
        {"Ctrl right drag zooms", headless::Right, headless::Ctrl, nullptr},
        {"rm", headless::Left, 0, "rm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetActiveViewport(vp);
        ClearViewUndo(vp);
        ClearViewRedo(vp);
        RegenViewport(vp);
        UpdateViewports();
        Settle();
        const std::vector<COLORREF> before = cmdtest::WindowPixels(vp);
        const double a2 = vp->Angle2, a3 = vp->Angle3, size = vp->viewplanesize,
                     dist = vp->distance;
        const double target[3] = {vp->target[0], vp->target[1], vp->target[2]};
        std::vector<POINT> steps(12, POINT{-6, -5});
        Drag(vp, c.button, vp->Width / 2, vp->Height * 3 / 4, steps, c.mods);
        if (c.command)
            Typed({c.command});
        else
            Settle();
        EXPECT_FALSE(vp->Angle2 == a2 && vp->Angle3 == a3 && vp->viewplanesize == size &&
                     vp->distance == dist && vp->target[0] == target[0] &&
                     vp->target[1] == target[1])
            << "the drag changed the view";
        ASSERT_TRUE(CanUndoView(vp) || vp->undoviews[0].valid);
        EXPECT_FALSE(vp->undoviews[1].valid) << "one step, not one per move";
        const double after2 = vp->Angle2, after3 = vp->Angle3, aftersize = vp->viewplanesize,
                     afterdist = vp->distance;
        ASSERT_EQ(UndoView(vp), 1);
        EXPECT_EQ(vp->Angle2, a2);
        EXPECT_EQ(vp->Angle3, a3);
        EXPECT_EQ(vp->viewplanesize, size);
        EXPECT_EQ(vp->distance, dist);
        ExpectPoint(vp->target, target, 0, "target");
        RegenViewport(vp);
        UpdateViewports();
        Settle();
        EXPECT_TRUE(cmdtest::WindowPixels(vp) == before) << "the picture of the press";
        EXPECT_EQ(UndoView(vp), 0) << "nothing older";
        ASSERT_EQ(RedoView(vp), 1);
        EXPECT_EQ(vp->Angle2, after2);
        EXPECT_EQ(vp->Angle3, after3);
        EXPECT_EQ(vp->viewplanesize, aftersize);
        EXPECT_EQ(vp->distance, afterdist);
        ASSERT_EQ(UndoView(vp), 1);
    }
    // A press and a release without a move is no step.
    ClearViewUndo(vp);
    Drag(vp, headless::Right, vp->Width / 2, vp->Height / 2, {});
    Settle();
    EXPECT_FALSE(vp->undoviews[0].valid);
    // Home with the focus in the main window takes the drag back too.
    const double a3 = vp->Angle3;
    Drag(vp, headless::Right, vp->Width / 2, vp->Height * 3 / 4, std::vector<POINT>(10, {-4, 0}));
    Settle();
    EXPECT_NE(vp->Angle3, a3);
    SetFocus(MainWindow);
    headless::KeyDown(VK_HOME, 0);
    Settle();
    EXPECT_EQ(vp->Angle3, a3) << "one Home";
}

// Ctrl with the right button zooms: up 10 pixels scales the view by
// 0.995^10, and the pressed world point stays under the press.
TEST_F(ViewDrag, ZoomKeepsThePressedPointUnderTheCursor)
{
    VIEWPORT* vp = View("Top");
    const int x = vp->Width / 2 + 60, y = vp->Height / 2 - 40;
    double anchor[3];
    UnderPixel(vp, x, y, anchor);
    const double size = vp->viewplanesize;
    Drag(vp, headless::Right, x, y, {{0, -4}, {0, -4}, {0, -2}}, headless::Ctrl);
    Settle();
    EXPECT_NEAR(vp->viewplanesize, size * std::pow(0.995, 10), 1e-12 * size);
    ExpectUnder(vp, anchor, x, y, "zoomed in");
    // zm downward in the same view: out by 1 / 0.995 a pixel.
    UnderPixel(vp, x, y, anchor);
    Drag(vp, headless::Left, x, y, {{0, 6}});
    std::string text;
    EXPECT_EQ(Run("zm", "", &text), 1);
    EXPECT_NE(text.find("Click down and drag the mouse up and down to zoom."), std::string::npos);
    EXPECT_NEAR(vp->viewplanesize, size * std::pow(0.995, 4), 1e-12 * size);
    ExpectUnder(vp, anchor, x, y, "zoomed out");

    // In perspective the camera distance scales.
    VIEWPORT* persp = View("Perspective");
    const double distance = persp->distance;
    Drag(persp, headless::Right, persp->Width / 2, persp->Height / 2, {{0, 10}}, headless::Ctrl);
    Settle();
    EXPECT_NEAR(persp->distance, distance / std::pow(0.995, 10), 1e-9 * distance);
    EXPECT_EQ(ActiveViewport, persp);
}

// Panning: the point under the press follows the cursor, in a parallel
// view (the right button alone in Top) and on the target plane of a
// perspective view (Shift, and pan).
TEST_F(ViewDrag, PanKeepsThePointUnderTheCursor)
{
    VIEWPORT* top = View("Top");
    const int x = top->Width / 2, y = top->Height / 2;
    double world[3];
    UnderPixel(top, x, y, world);
    const double angle2 = top->Angle2;
    Drag(top, headless::Right, x, y, {{30, 0}, {0, 20}});
    Settle();
    EXPECT_EQ(top->Angle2, angle2);  // panned, not turned
    ExpectUnder(top, world, x + 30, y + 20, "top");

    VIEWPORT* persp = View("Perspective");
    const int px = persp->Width / 2 - 20, py = persp->Height / 2 + 10;
    UnderPixel(persp, px, py, world);
    Drag(persp, headless::Right, px, py, {{25, 0}, {0, -15}}, headless::Shift);
    Settle();
    ExpectUnder(persp, world, px + 25, py - 15, "perspective, Shift");

    UnderPixel(persp, px, py, world);
    Drag(persp, headless::Left, px, py, {{-12, -8}});
    std::string text;
    EXPECT_EQ(Run("pan", "", &text), 1);
    EXPECT_NE(text.find("Click down and drag the mouse to pan."), std::string::npos);
    ExpectUnder(persp, world, px - 12, py - 8, "pan command");

    // Shift and Ctrl together do nothing.
    const double target[3] = {persp->target[0], persp->target[1], persp->target[2]};
    const double size = persp->distance;
    Drag(persp, headless::Right, px, py, {{40, 40}}, headless::Shift | headless::Ctrl);
    Settle();
    ExpectPoint(persp->target, target, 0, "no pan");
    EXPECT_EQ(persp->distance, size);
    // The right button alone turns a view that does not look along the
    // plane's normal.
    const double angle3 = persp->Angle3;
    Drag(persp, headless::Right, px, py, {{-5, 0}});
    Settle();
    EXPECT_NEAR(persp->Angle3 - angle3, 5 * M_PI / 750, 1e-12);
    ExpectPoint(persp->target, target, 0, "turned, not panned");
}

// A lost capture ends the drag at once; a quit during a drag or the pause
// loop is posted again; other messages stay queued for later.
TEST_F(ViewDrag, LostCaptureAndQuitEndTheDrag)
{
    VIEWPORT* top = View("Top");
    const int x = top->Width / 2, y = top->Height / 2;
    double world[3];
    UnderPixel(top, x, y, world);
    POINT at = Screen(top, x, y);
    headless::MouseDown(headless::Right, at.x, at.y, 0, headless::After(20));
    headless::MouseMove(at.x + 10, at.y, 0, headless::After(40));
    headless::FocusLoss(headless::After(60));
    headless::MouseMove(at.x + 50, at.y, 0, headless::After(80));
    headless::MouseUp(headless::Right, at.x + 50, at.y, 0, headless::After(100));
    Settle();
    ExpectUnder(top, world, x + 10, y, "only the move before the loss");
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(ViewDragActive, 0);

    // A quit waiting when the drag starts: the drag ends and the quit is
    // still there, after a message the drag left queued.
    PostMessage(top->hwnd, WM_NULL, 7, 0);
    PostQuitMessage(3);
    RightDragView(top, x, y);
    EXPECT_EQ(GetCapture(), nullptr);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_NULL);
    EXPECT_EQ(msg.wParam, 7u);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);

    PostQuitMessage(4);
    EXPECT_EQ(ViewPauseLoop(), -1);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
}

// The pause loop runs typed transparent commands until Enter; Escape and
// "!" end it with -1.
TEST_F(ViewDrag, PauseLoopRunsTransparentCommandsUntilEnter)
{
    VIEWPORT* persp = View("Perspective");
    SetActiveViewport(persp);
    ASSERT_NE(persp->Angle2, 0.0);
    headless::Type("Top\r\r");
    EXPECT_EQ(ViewPauseLoop(), 0);
    EXPECT_EQ(persp->Angle2, 0.0);
    headless::Type("!\r");
    EXPECT_EQ(ViewPauseLoop(), -1);
    headless::KeyDown(VK_ESCAPE);
    EXPECT_EQ(ViewPauseLoop(), -1);
    VIEWPORT* first = FirstViewport;
    FirstViewport = nullptr;
    EXPECT_EQ(ViewPauseLoop(), -1);
    FirstViewport = first;
}

}  // namespace

}  // namespace viewdrag_test
