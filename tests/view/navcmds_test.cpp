// The navigation commands typed at the console and the navigation keys of
// the main window, on the running program: their transcripts, their
// effect on the active viewport's view, Home undoing each exactly, and the
// zoom window framing the points inside it.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/frames.h"
#include "core/settings.h"
#include "document/kvobject.h"
#include "kv/construct/curve/kv_line.h"
#include "document/object.h"
#include "document/point.h"
#include "document/spotlight.h"
#include "document/mesh.h"
#include "platform/test.h"
#include "shell/mainwnd.h"
#include "support/globals_guard.h"
#include "view/navcmds.h"
#include "view/navigate.h"
#include "view/projection.h"
#include "view/viewport.h"
#include "view/viewstack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace navcmds_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

struct ViewFields {
    int projection;
    double target[3], a1, a2, a3, size, distance;
};

ViewFields Fields(const VIEWPORT* vp)
{
    return {vp->projection, {vp->target[0], vp->target[1], vp->target[2]},
            vp->Angle1,     vp->Angle2,
            vp->Angle3,     vp->viewplanesize,
            vp->distance};
}

void ExpectSame(const ViewFields& got, const ViewFields& want, const std::string& what,
                double tol = 0)
{
    EXPECT_EQ(got.projection, want.projection) << what;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got.target[k], want.target[k], tol) << what << " target";
    EXPECT_NEAR(got.a1, want.a1, tol) << what << " Angle1";
    EXPECT_NEAR(got.a2, want.a2, tol) << what << " Angle2";
    EXPECT_NEAR(got.a3, want.a3, tol) << what << " Angle3";
    EXPECT_NEAR(got.size, want.size, tol * want.size) << what << " size";
    EXPECT_NEAR(got.distance, want.distance, tol * want.distance) << what << " distance";
}

class Navigation : public AppTest {
protected:
    // ZoomX keeps its factor for the rest of the process, past a restart of
    // the program: each test starts from the program's default.
    testsupport::Globals zoom_ = testsupport::Globals().var("ZoomXFactor", &ZoomXFactor);
    testsupport::GlobalsGuard zoom_guard_{zoom_};

    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        GridSnap = 0;
        Ortho = 0;
    }
    void Key(int vk, unsigned mods = 0)
    {
        SetFocus(MainWindow);
        headless::KeyDown(vk, mods);
        headless::KeyUp(vk, mods);
        RunUntilIdle();
    }
    static HEADER* AddPoint(double x, double y, double z)
    {
        const double at[3] = {x, y, z};
        HEADER* h = NewPointObject(at);
        if (h) HookupObject(h);
        return h;
    }
};

TEST_F(Navigation, ZoomExtentsOfNothingDoesNothing)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    ViewFields before = Fields(vp);
    for (const char* cmd : {"ze", "zea", "zs", "zsa"}) {
        EXPECT_EQ(Typed({cmd}), std::string("Command: ") + cmd + "\nCommand: ");
        ExpectSame(Fields(vp), before, cmd);
        EXPECT_EQ(vp->undoviews[0].valid, 0) << cmd << ": nothing pushed";
    }
}

TEST_F(Navigation, ZoomExtentsFramesTheObjects)
{
    AddPoint(5, 5, 0);
    HEADER* b = AddPoint(40, -20, 10);
    AddPoint(-30, 12, -4);
    EXPECT_EQ(Typed({"zea"}), "Command: zea\nCommand: ");
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        EXPECT_NEAR(vp->target[0], 5, 1e-12);
        EXPECT_NEAR(vp->target[1], -4, 1e-12);
        EXPECT_NEAR(vp->target[2], 3, 1e-12);
        for (HEADER* h = FirstHeader; h; h = h->next) {
            double xy[2];
            ASSERT_EQ(ProjectPointToPixel(PointLocation(h), xy, vp), 1);
            EXPECT_GE(xy[0], 0);
            EXPECT_LT(xy[0], vp->Width);
            EXPECT_GE(xy[1], 0);
            EXPECT_LT(xy[1], vp->Height);
        }
    }
    // zs: the selected point alone, a box of no size: only the target moves.
    VIEWPORT* vp = ActiveViewport;
    b->flags |= kHeaderSelected;
    double distance = vp->distance, size = vp->viewplanesize;
    EXPECT_EQ(Typed({"zs"}), "Command: zs\nCommand: ");
    EXPECT_EQ(vp->target[0], 40);
    EXPECT_EQ(vp->target[1], -20);
    EXPECT_EQ(vp->target[2], 10);
    EXPECT_EQ(vp->distance, distance);
    EXPECT_EQ(vp->viewplanesize, size);
    b->flags &= ~kHeaderSelected;
}

TEST_F(Navigation, ZoomXAsksForTheFactor)
{
    VIEWPORT* top = View("Top");
    VIEWPORT* persp = View("Perspective");
    ASSERT_TRUE(top && persp);
    SetActiveViewport(top);
    double size = top->viewplanesize;
    EXPECT_EQ(Typed({"ZoomX", "2"}), "Command: ZoomX\nZoom factor <1.1>: 2\nCommand: ");
    EXPECT_DOUBLE_EQ(top->viewplanesize, size / 2);
    SetActiveViewport(persp);
    double distance = persp->distance;
    EXPECT_EQ(Typed({"ZoomX", ""}), "Command: ZoomX\nZoom factor <2>: \nCommand: ");
    EXPECT_DOUBLE_EQ(persp->distance, distance / 2);
    // 0 and negative factors are refused and leave the default.
    ViewFields before = Fields(persp);
    EXPECT_EQ(Typed({"ZoomX", "-2"}), "Command: ZoomX\nZoom factor <2>: -2\nCommand: ");
    EXPECT_EQ(Typed({"ZoomX", "0"}), "Command: ZoomX\nZoom factor <2>: 0\nCommand: ");
    ExpectSame(Fields(persp), before, "refused factors");
    EXPECT_EQ(ZoomXFactor, 2);
    // ZoomIn and ZoomOut by the settings.
    Typed({"ZoomIn"});
    EXPECT_DOUBLE_EQ(persp->distance, before.distance * ZoomInFactor);
    Typed({"ZoomOut"});
    EXPECT_DOUBLE_EQ(persp->distance, before.distance * ZoomInFactor * ZoomOutFactor);
}

TEST_F(Navigation, StandardAndPlaneViews)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    struct Case {
        const char* command;
        double a1, a2, a3;
    } cases[] = {
        {"Top", 0, 0, 0},
        {"Bottom", 0, M_PI, 0},
        {"Left", 0, M_PI / 2, -M_PI / 2},
        {"Right", 0, M_PI / 2, M_PI / 2},
        {"Front", 0, M_PI / 2, 0},
        {"Back", 0, M_PI / 2, M_PI},
    };
    vp->target[0] = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(Typed({c.command}), std::string("Command: ") + c.command + "\nCommand: ");
        EXPECT_EQ(vp->Angle1, c.a1) << c.command;
        EXPECT_EQ(vp->Angle2, c.a2) << c.command;
        EXPECT_EQ(vp->Angle3, c.a3) << c.command;
        EXPECT_EQ(vp->target[0], 1) << c.command;
    }
    // The views onto the plane: from a fresh Front viewport, ViewCplaneTop
    // looks at the x-z plane from the -y side with x to the right.
    VIEWPORT* front = View("Front");
    ASSERT_NE(front, nullptr);
    SetActiveViewport(front);
    struct PlaneCase {
        const char* command;
        double x[3], y[3];  // the view's right and up
    } planes[] = {
        {"ViewCplaneTop", {1, 0, 0}, {0, 0, 1}},     {"Plan", {1, 0, 0}, {0, 0, 1}},
        {"ViewCplaneBottom", {1, 0, 0}, {0, 0, -1}}, {"ViewCplaneRight", {0, 0, 1}, {0, -1, 0}},
        {"ViewCplaneLeft", {0, 0, -1}, {0, -1, 0}},  {"ViewCplaneFront", {1, 0, 0}, {0, -1, 0}},
        {"ViewCplaneBack", {-1, 0, 0}, {0, -1, 0}},
    };
    for (const PlaneCase& c : planes) {
        Typed({c.command});
        ComputeViewFrame(front);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(front->vxaxis[k], c.x[k], 1e-12) << c.command;
            EXPECT_NEAR(front->vyaxis[k], c.y[k], 1e-12) << c.command;
        }
    }
}

TEST_F(Navigation, PlacingTargetAndCamera)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    std::string text = Typed({"PlaceTarget", "3,4,5"});
    EXPECT_EQ(text, "Command: PlaceTarget\nChoose a point: 3,4,5\nCommand: ");
    EXPECT_EQ(vp->target[0], 3);
    EXPECT_EQ(vp->target[2], 5);
    text = Typed({"PlaceCameraTarget", "0,-10,2", "0,0,2"});
    EXPECT_EQ(text, "Command: PlaceCameraTarget\nPick Camera Point\nChoose a point: 0,-10,2\n"
                    "Pick Target Point\nChoose a point: 0,0,2\nCommand: ");
    ComputeViewFrame(vp);
    const double look[3] = {0, 1, 0}, camera[3] = {0, -10, 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(vp->vzaxis[k], look[k], 1e-12);
        EXPECT_NEAR(vp->camera[k], camera[k], 1e-12);
    }
    ViewFields before = Fields(vp);
    text = Typed({"PlaceCameraTarget", "1,1,1", "1,1,1"});
    EXPECT_EQ(text, "Command: PlaceCameraTarget\nPick Camera Point\nChoose a point: 1,1,1\n"
                    "Pick Target Point\nChoose a point: 1,1,1\n"
                    "Can't set camera and target to the same point.\nCommand: ");
    ExpectSame(Fields(vp), before, "same point");
}

// Every view command pushes the view it changes: Home gives it back bit
// for bit, End goes forward again.
TEST_F(Navigation, HomeUndoesEveryViewCommandExactly)
{
    AddPoint(5, 5, 0);
    AddPoint(-8, 3, 6);
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    const std::vector<std::string> commands[] = {
        {"ZoomIn"},
        {"ZoomOut"},
        {"PanLeft"},
        {"PanRight"},
        {"PanUp"},
        {"PanDown"},
        {"RotateLeft"},
        {"RotateRight"},
        {"RotateUp"},
        {"RotateDown"},
        {"ZoomX", "3"},
        {"ze"},
        {"Top"},
        {"Back"},
        {"ViewCplaneRight"},
        {"Plan"},
        {"PlaceTarget", "1,2,3"},
        {"PlaceCameraTarget", "9,9,9", "0,0,0"},
    };
    for (const auto& lines : commands) {
        ViewFields before = Fields(vp);
        Typed(lines);
        ViewFields after = Fields(vp);
        EXPECT_NE(memcmp(&before, &after, sizeof before), 0) << lines[0] << " changed nothing";
        Key(VK_HOME);
        ExpectSame(Fields(vp), before, "Home after " + lines[0]);
        Key(VK_END);
        ExpectSame(Fields(vp), after, "End after " + lines[0]);
    }
}

// A window dragged around some points in the Top view: afterwards they lie
// inside the viewport, spread over it as they were over the window.
TEST_F(Navigation, ZoomWindowFramesThePointsInside)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    SetActiveViewport(top);
    RegenViewport(top);
    HEADER* a = AddPoint(1, 1, 0);
    HEADER* b = AddPoint(4, 3, 5);
    AddPoint(40, 30, 0);  // outside the window
    double pa[2], pb[2];
    ProjectPointToPixel(PointLocation(a), pa, top);
    ProjectPointToPixel(PointLocation(b), pb, top);
    POINT p0 = {(int)pa[0] - 10, (int)pb[1] - 10}, p1 = {(int)pb[0] + 10, (int)pa[1] + 10};
    double wide = p1.x - p0.x, high = p1.y - p0.y;
    double before = pb[0] - pa[0];
    ClientToScreen(top->hwnd, &p0);
    ClientToScreen(top->hwnd, &p1);
    size_t from = ConsoleLines().size() - 1;
    // All input scheduled first: the command waits for it in its own loop.
    headless::Type("z\r");
    headless::MouseMove(p0.x, p0.y, 0, headless::After(50));
    headless::MouseDown(headless::Left, p0.x, p0.y, 0, headless::After(55));
    headless::MouseMove((p0.x + p1.x) / 2, (p0.y + p1.y) / 2, 0, headless::After(60));
    headless::MouseMove(p1.x, p1.y, 0, headless::After(65));
    headless::MouseUp(headless::Left, p1.x, p1.y, 0, headless::After(70));
    Settle();
    EXPECT_EQ(ConsoleTextFrom(from),
              "Command: z\nChoose first corner: \nChoose other corner: \nCommand: ");
    ProjectPointToPixel(PointLocation(a), pa, top);
    ProjectPointToPixel(PointLocation(b), pb, top);
    for (const double* p : {pa, pb}) {
        EXPECT_GT(p[0], 0);
        EXPECT_LT(p[0], top->Width);
        EXPECT_GT(p[1], 0);
        EXPECT_LT(p[1], top->Height);
    }
    double gain = std::fmin(top->Width / wide, top->Height / high);
    EXPECT_NEAR((pb[0] - pa[0]) / before, gain, 0.05 * gain);
    // The target went to the depth of the points shown.
    EXPECT_NEAR(top->target[2], 2.5, 1e-9);
    // A window under 2 pixels does nothing.
    ViewFields now = Fields(top);
    const double thin[4] = {10, 10, 11, 50};
    EXPECT_EQ(ZoomToWindow(top, thin), 0);
    ExpectSame(Fields(top), now, "thin window");
}

// A shaded view takes the depth buffer's points instead of the objects':
// a flat surface at depth 60 below the Top view's camera (z = 40).
TEST_F(Navigation, ZoomWindowOnAShadedViewReadsTheDepthBuffer)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    RegenViewport(top);
    AddPoint(0, 0, -70);  // drawn, but not in the shaded image
    top->depthscale = 10;
    top->depthoffset = 0;
    int stride = top->zrowbytes / 2;
    for (int y = 0; y < top->zheight; ++y)
        for (int x = 0; x < top->zwidth; ++x) top->zbuffer[y * stride + x] = 600;
    top->shaded = 1;
    const double origin[3] = {0, 0, 0};
    double at[2];
    ProjectPointToPixel(origin, at, top);
    const double rect[4] = {at[0] - 30, at[1] - 20, at[0] + 30, at[1] + 20};
    ASSERT_EQ(ZoomToWindow(top, rect), 1);
    EXPECT_NEAR(top->target[2], 40, 1e-9);
    EXPECT_EQ(top->shaded, 0) << "regenerated";
}

// In perspective the points inside the window are framed by ZoomToBox; a
// window over nothing frames its corners on the construction plane.
TEST_F(Navigation, ZoomWindowInPerspective)
{
    VIEWPORT* vp = View("Perspective");
    ASSERT_NE(vp, nullptr);
    RegenViewport(vp);
    HEADER* a = AddPoint(1, 1, 0);
    HEADER* b = AddPoint(3, 2, 2);
    AddPoint(-15, 10, 0);
    double pa[2], pb[2];
    ProjectPointToPixel(PointLocation(a), pa, vp);
    ProjectPointToPixel(PointLocation(b), pb, vp);
    const double rect[4] = {std::fmin(pa[0], pb[0]) - 5, std::fmin(pa[1], pb[1]) - 5,
                            std::fmax(pa[0], pb[0]) + 5, std::fmax(pa[1], pb[1]) + 5};
    ASSERT_EQ(ZoomToWindow(vp, rect), 1);
    EXPECT_NEAR(vp->target[0], 2, 1e-9);
    EXPECT_NEAR(vp->target[1], 1.5, 1e-9);
    EXPECT_NEAR(vp->target[2], 1, 1e-9);
    EXPECT_LT(vp->distance, 20) << "closer";
    // Over empty space: the window's corners on the plane z = 0.
    const double empty[4] = {2, 2, 30, 20};
    double corner[3];
    const double c0[2] = {2, 2}, c1[2] = {30, 20};
    ASSERT_EQ(ScreenPointToLineProjected(c0, vp, corner), 1);
    double mid[3] = {corner[0], corner[1], corner[2]};
    ASSERT_EQ(ScreenPointToLineProjected(c1, vp, corner), 1);
    ASSERT_EQ(ZoomToWindow(vp, empty), 1);
    EXPECT_NEAR(vp->target[2], 0, 1e-9);
    EXPECT_NEAR(vp->target[0], 0.5 * (mid[0] + corner[0]),
                0.5 * std::fabs(mid[0] - corner[0]) + 1e-9);
}

// Shown control points: one inside the window, high above the span, one
// outside it.
double g_control[2][3] = {{15, 0.5, 40}, {40, 0, -100}};
uint8_t g_control_selected[2] = {0, 0};
int PointsOn(HEADER*)
{
    return 1;
}
int GetControl(HEADER*, double** points, uint8_t** selected, int* count)
{
    *points = &g_control[0][0];
    *selected = g_control_selected;
    *count = 2;
    return 1;
}
int PutControl(HEADER*, double**, uint8_t**, int*)
{
    return 1;
}

// Only the stretch of a kernel object's span seen through the window
// counts: the target goes to the depth of that stretch's middle.
TEST_F(Navigation, ZoomWindowTakesTheVisibleStretchOfKernelObjects)
{
    int cls = KvObjectClassIndex();
    ASSERT_GE(cls, 0);
    OBJCLASS* c = &ObjectClasses[cls];
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    RegenViewport(top);
    // z rises with x: 6 at x = 10, 7 at x = 20 (the window), 5 in the
    // middle of the whole span.
    const double a[3] = {-50, 0, 0}, b[3] = {50, 0, 10};
    ASSERT_EQ(AddKvObject(kv_crv_line(a, b, 3)), 1);
    EndUndoRecord();
    AddPoint(30, 0, 100);  // outside the window
    const double left[3] = {10, -1, 0}, right[3] = {20, 1, 0};
    double pl[2], pr[2];
    ProjectPointToPixel(left, pl, top);
    ProjectPointToPixel(right, pr, top);
    const double rect[4] = {pl[0], pr[1], pr[0], pl[1]};
    ASSERT_EQ(ZoomToWindow(top, rect), 1);
    EXPECT_NEAR(top->target[0], 15, 0.2);
    EXPECT_NEAR(top->target[1], 0, 0.2);
    EXPECT_NEAR(top->target[2], 6.5, 0.05);
    // Shown control points inside the window count too: the box now runs
    // from the span's stretch (z 6) up to the point at z 40.  The class
    // shows no control points yet: the test stands in for them.
    c->PointsAreOn = PointsOn;
    c->GetPoints = GetControl;
    c->PutPoints = PutControl;
    UndoView(top);
    RegenViewport(top);
    ASSERT_EQ(ZoomToWindow(top, rect), 1);
    EXPECT_NEAR(top->target[2], 23, 0.05);
}

TEST_F(Navigation, WithoutAnActiveViewportCommandsDoNothing)
{
    VIEWPORT* active = ActiveViewport;
    ActiveViewport = nullptr;
    for (int (*command)() :
         {ZoomWindow, ZoomExtents, ZoomSelected, ZoomIn, ZoomOut, PanLeft, RotateUp, PlaceTarget,
          PlaceCameraTarget, TopView, BackView, ViewCplaneTop, ViewCplaneBack})
        EXPECT_EQ(command(), 0);
    ActiveViewport = active;
}

// The keys against the operations they are bound to, applied to a copy of
// the view without stacks.
TEST_F(Navigation, KeysActAsBound)
{
    VIEWPORT* vp = ActiveViewport;
    ASSERT_NE(vp, nullptr);
    struct Case {
        const char* name;
        int vk;
        unsigned mods;
        std::function<void(VIEWPORT*)> op;
    } cases[] = {
        {"PageUp", VK_PRIOR, 0, [](VIEWPORT* v) { ZoomInOut(v, ZoomInFactor); }},
        {"PageDown", VK_NEXT, 0, [](VIEWPORT* v) { ZoomInOut(v, ZoomOutFactor); }},
        {"Ctrl+PageUp", VK_PRIOR, headless::Ctrl, [](VIEWPORT* v) { Dolly(v, 1); }},
        {"Ctrl+PageDown", VK_NEXT, headless::Ctrl, [](VIEWPORT* v) { Dolly(v, 0); }},
        {"Shift+PageUp", VK_PRIOR, headless::Shift, [](VIEWPORT* v) { LensZoom(v, 1); }},
        {"Shift+PageDown", VK_NEXT, headless::Shift, [](VIEWPORT* v) { LensZoom(v, 0); }},
        {"Ctrl+Shift+PageUp", VK_PRIOR, headless::Ctrl | headless::Shift,
         [](VIEWPORT* v) { ZoomInOut(v, ZoomInFactor); }},
        {"Ctrl+Shift+PageDown", VK_NEXT, headless::Ctrl | headless::Shift,
         [](VIEWPORT* v) { ZoomInOut(v, ZoomOutFactor); }},
        {"Left", VK_LEFT, 0, [](VIEWPORT* v) { RotateKey(v, VK_LEFT); }},
        {"Right", VK_RIGHT, 0, [](VIEWPORT* v) { RotateKey(v, VK_RIGHT); }},
        {"Up", VK_UP, 0, [](VIEWPORT* v) { RotateKey(v, VK_UP); }},
        {"Down", VK_DOWN, 0, [](VIEWPORT* v) { RotateKey(v, VK_DOWN); }},
        {"Ctrl+Left", VK_LEFT, headless::Ctrl, [](VIEWPORT* v) { PanKey(v, VK_LEFT); }},
        {"Ctrl+Right", VK_RIGHT, headless::Ctrl, [](VIEWPORT* v) { PanKey(v, VK_RIGHT); }},
        {"Ctrl+Up", VK_UP, headless::Ctrl, [](VIEWPORT* v) { PanKey(v, VK_UP); }},
        {"Ctrl+Down", VK_DOWN, headless::Ctrl, [](VIEWPORT* v) { PanKey(v, VK_DOWN); }},
        {"Shift+Left", VK_LEFT, headless::Shift, [](VIEWPORT* v) { RollKey(v, VK_LEFT); }},
        {"Shift+Right", VK_RIGHT, headless::Shift, [](VIEWPORT* v) { RollKey(v, VK_RIGHT); }},
        {"Shift+Up", VK_UP, headless::Shift, [](VIEWPORT* v) { RotateKey(v, VK_UP); }},
        {"Ctrl+Shift+Up", VK_UP, headless::Ctrl | headless::Shift,
         [](VIEWPORT* v) { PanKey(v, VK_UP); }},
        {"Ctrl+Shift+Left", VK_LEFT, headless::Ctrl | headless::Shift, [](VIEWPORT*) {}},
    };
    for (const Case& c : cases) {
        vp->Angle2 = 1.0;  // clear of the poles
        vp->Angle1 = 0.5;
        RegenViewport(vp);
        VIEWPORT copy = *vp;
        copy.undoviews = copy.redoviews = nullptr;
        copy.viewstacksize = 0;
        c.op(&copy);
        std::string line = apptest::CurrentLine();
        Key(c.vk, c.mods);
        ExpectSame(Fields(vp), Fields(&copy), c.name, 1e-12);
        EXPECT_EQ(apptest::CurrentLine(), line) << c.name << ": nothing typed";
    }
    // Home and End step only through valid entries.
    ClearViewUndo(vp);
    ClearViewRedo(vp);
    ViewFields now = Fields(vp);
    Key(VK_HOME);
    Key(VK_END);
    ExpectSame(Fields(vp), now, "empty stacks");
}

}  // namespace

namespace {

// A zoom window in the Top view over a mesh edge rising with x and over a
// whole spotlight: what is inside the window sets the target's depth.
TEST_F(Navigation, ZoomWindowCollectsMeshEdgesAndSpotlightSegments)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    RegenViewport(top);
    const double left[3] = {10, -3, 0}, right[3] = {20, 3, 0};
    double pl[2], pr[2];
    ProjectPointToPixel(left, pl, top);
    ProjectPointToPixel(right, pr, top);
    const double rect[4] = {pl[0], pr[1], pr[0], pl[1]};

    // z rises with x along the thin triangle: 6 at x = 10, 7 at x = 20.
    MESHDATA md{};
    ASSERT_EQ(InitMeshData(&md, 3), 1);
    const double p[3][3] = {{-50, 0, 0}, {50, 0, 10}, {50, 0.001, 10}};
    for (const auto& q : p) AddMeshPoint(&md, q);
    const int32_t f[3] = {0, 1, 2};
    AddMeshFace(&md, f);
    MESHOBJ* mesh = MakeMeshObject(&md);
    ASSERT_NE(mesh, nullptr);
    HookupObject(&mesh->header);
    RegenObject(&mesh->header);
    VIEWREC saved{};
    saved.projection = top->projection;
    memcpy(saved.target, top->target, sizeof saved.target);
    const double viewplanesize = top->viewplanesize;
    ASSERT_EQ(ZoomToWindow(top, rect), 1);
    EXPECT_NEAR(top->target[0], 15, 0.2);
    EXPECT_NEAR(top->target[2], 6.5, 0.05);
    FreeObject(&mesh->header);

    // The whole cone, base z 0 to apex z 4, lies inside the window.
    top->viewplanesize = viewplanesize;
    memcpy(top->target, saved.target, sizeof saved.target);
    ComputeViewFrame(top);
    RegenViewport(top);
    ProjectPointToPixel(left, pl, top);
    ProjectPointToPixel(right, pr, top);
    const double again[4] = {pl[0], pr[1], pr[0], pl[1]};
    CYLINDERREC cone{};
    cone.circle.frame = CPLANE{{15, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    cone.circle.radius = 2;
    cone.height = 4;
    HEADER* light = NewSpotlightObject(&cone);
    ASSERT_NE(light, nullptr);
    HookupObject(light);
    RegenObject(light);
    ASSERT_EQ(ZoomToWindow(top, again), 1);
    EXPECT_NEAR(top->target[2], 2, 1e-6);
}

}  // namespace

}  // namespace navcmds_test
