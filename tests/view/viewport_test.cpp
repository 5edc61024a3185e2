// The viewport windows of the running program: the default layout and its
// geometry, maximise and restore, the 2 % snapping of user moves, closing,
// the active viewport, the back buffers after start-up and their blits, and
// regeneration through the object classes.
#include "app/app_harness.h"
#include "document/object.h"
#include "platform/test.h"
#include "render/palette.h"
#include "core/command.h"
#include "shell/mainwnd.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace viewport_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

namespace {

std::string Title(const VIEWPORT* vp)
{
    char t[64];
    GetWindowText(vp->hwnd, t, sizeof t);
    return t;
}

VIEWPORT* Named(const char* title)
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        if (Title(vp) == title) return vp;
    return nullptr;
}

// A window's rectangle in the viewport frame's client coordinates.
RECT InFrame(HWND hwnd)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    POINT o{0, 0};
    ClientToScreen(ViewportFrameWindow, &o);
    return RECT{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
}

void FrameSize(int* w, int* h)
{
    RECT r;
    GetClientRect(ViewportFrameWindow, &r);
    *w = r.right;
    *h = r.bottom;
}

#define EXPECT_RECT(r, l, t, rr, b)                                                                \
    do {                                                                                           \
        RECT got_ = (r);                                                                           \
        EXPECT_EQ(got_.left, l);                                                                   \
        EXPECT_EQ(got_.top, t);                                                                    \
        EXPECT_EQ(got_.right, rr);                                                                 \
        EXPECT_EQ(got_.bottom, b);                                                                 \
    } while (0)

using ViewportLayout = AppTest;

// The tiling of the default layout in a frame of W x H pixels: neighbours
// share their border pixel, windows reaching the frame's left edge start one
// pixel before it (their border hidden), the window whose right fraction is
// exactly 1 is one pixel wider so it reaches the right edge, and with the
// console docked on top the windows start at row 0.
TEST_F(ViewportLayout, DefaultViewportsTileTheFrame)
{
    ASSERT_EQ(CountViewports(), 3);
    // Newest first: Front, Perspective, Top.
    EXPECT_EQ(Title(FirstViewport), "Front");
    EXPECT_EQ(Title(FirstViewport->next), "Perspective");
    EXPECT_EQ(Title(LastViewport()), "Top");
    EXPECT_EQ(ActiveViewport, Named("Perspective"));
    int W, H;
    FrameSize(&W, &H);
    ASSERT_GT(W, 200);
    ASSERT_GT(H, 200);
    const int hw = RoundToInt(0.5 * W), hh = RoundToInt(0.5 * H);
    EXPECT_RECT(InFrame(Named("Top")->hwnd), -1, 0, hw, H);
    EXPECT_RECT(InFrame(Named("Perspective")->hwnd), hw - 1, 0, W + 1, hh);
    EXPECT_RECT(InFrame(Named("Front")->hwnd), hw - 1, hh - 1, W + 1, H);
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        EXPECT_TRUE(IsWindowVisible(vp->hwnd));
        EXPECT_TRUE(IsViewportWindow(vp->hwnd));
        RECT c;
        GetClientRect(vp->hwnd, &c);
        // The back buffer describes the client size.
        EXPECT_EQ(vp->Width, c.right);
        EXPECT_EQ(vp->Height, c.bottom);
        EXPECT_EQ(vp->rowbytes, (vp->Width + 3) & ~3);
        EXPECT_EQ(vp->zwidth, (vp->Width + 3) & ~3);
    }
    // The standard views.
    VIEWPORT* p = Named("Perspective");
    EXPECT_EQ(p->projection, 2);
    EXPECT_NEAR(p->camera[0], 43.30127, 1e-5);
    EXPECT_NEAR(p->camera[1], -75.0, 1e-9);
    EXPECT_NEAR(p->camera[2], 50.0, 1e-9);
    VIEWPORT* f = Named("Front");
    EXPECT_NEAR(f->camera[1], -100.0, 1e-9);
    EXPECT_EQ(f->cplane.yaxis[2], 1.0);
    EXPECT_EQ(Named("Top")->projection, 1);
    EXPECT_FALSE(IsViewportWindow(ViewportFrameWindow));
}

TEST_F(ViewportLayout, MaximiseFillsTheFrameAndRestoreBringsBackTheLayout)
{
    int W, H;
    FrameSize(&W, &H);
    std::map<std::string, RECT> before;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) before[Title(vp)] = InFrame(vp->hwnd);
    VIEWPORT* p = Named("Perspective");
    SendMessage(p->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    RunUntilIdle();
    EXPECT_EQ(MaximizedViewport, p);
    EXPECT_RECT(InFrame(p->hwnd), -1, 0, W + 1, H);
    EXPECT_EQ(GetWindowLong(p->hwnd, GWL_STYLE) & WS_CAPTION,
              WS_BORDER);  // a thin border, no caption
    EXPECT_EQ(p->disabled, 0);
    RECT c;
    GetClientRect(p->hwnd, &c);
    EXPECT_EQ(p->Width, c.right);  // regenerated at the new size
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        if (vp == p) continue;
        EXPECT_EQ(vp->disabled, 1);
        EXPECT_FALSE(IsWindowVisible(vp->hwnd));
        RECT r = InFrame(vp->hwnd);
        EXPECT_EQ(r.right - r.left, 0);
        EXPECT_EQ(r.bottom - r.top, 0);
    }
    // Maximising another one takes over.
    VIEWPORT* top = Named("Top");
    MaximizeViewport(top);
    EXPECT_EQ(MaximizedViewport, top);
    EXPECT_EQ(p->disabled, 1);
    EXPECT_EQ(GetWindowLong(p->hwnd, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
    RestoreViewports();
    RunUntilIdle();
    EXPECT_EQ(MaximizedViewport, nullptr);
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        EXPECT_EQ(vp->disabled, 0);
        EXPECT_TRUE(IsWindowVisible(vp->hwnd));
        EXPECT_EQ(GetWindowLong(vp->hwnd, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
        RECT r = InFrame(vp->hwnd), b = before[Title(vp)];
        EXPECT_RECT(r, b.left, b.top, b.right, b.bottom);
    }
    // Restoring with nothing maximised only reports it.  (No menu bar yet
    // here: the restore item is checked below.)
    size_t from = ConsoleLines().size() - 1;
    RestoreViewports();
    EXPECT_NE(ConsoleTextFrom(from).find("Error - couldn't find the maximized viewport to restore"),
              std::string::npos);
}

// A user's move or resize snaps to 2 % steps of the frame and changes the
// stored fractions; a window the program places keeps its fractions.
// While a viewport is maximised the main menu ends with a right-justified
// picture item that restores the layout; it goes when the layout comes back
// or the maximised viewport is closed.
TEST_F(ViewportLayout, TheRestoreItemComesAndGoesWithTheMaximisedViewport)
{
    HMENU bar = CreateMenu();
    AppendMenu(bar, MF_STRING, 100, "File");
    SetMenu(MainWindow, bar);
    MaximizeViewport(Named("Front"));
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetMenuItemID(bar, 1), kRestoreItem);
    EXPECT_TRUE(GetMenuState(bar, kRestoreItem, MF_BYCOMMAND) & MF_BITMAP);
    EXPECT_TRUE(GetMenuState(bar, kRestoreItem, MF_BYCOMMAND) & MF_HELP);
    MaximizeViewport(Named("Top"));  // one item, not two
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    RestoreViewports();
    EXPECT_EQ(GetMenuItemCount(bar), 1);
    MaximizeViewport(Named("Top"));
    SendMessage(Named("Top")->hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(MaximizedViewport, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 1);
    // The viewports hidden behind it come back, laid out again.
    int W, H;
    FrameSize(&W, &H);
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        EXPECT_EQ(vp->disabled, 0);
        EXPECT_TRUE(IsWindowVisible(vp->hwnd));
    }
    EXPECT_RECT(InFrame(Named("Perspective")->hwnd), RoundToInt(0.5 * W) - 1, 0, W + 1,
                RoundToInt(0.5 * H));
}

TEST_F(ViewportLayout, UserMovesSnapToTwoPercentSteps)
{
    int W, H;
    FrameSize(&W, &H);
    VIEWPORT* top = Named("Top");
    // The right edge dragged to 31.25 % of the width snaps to 32 %.
    RECT r = InFrame(top->hwnd);
    int right = (int)(0.3125 * W);
    MoveWindow(top->hwnd, r.left, r.top, right - r.left, r.bottom - r.top, TRUE);
    EXPECT_NEAR(top->frame[2], 0.32, 1e-12);
    EXPECT_NEAR(top->frame[0], 0.0, 1e-12);
    EXPECT_EQ(InFrame(top->hwnd).right, RoundToInt(0.32 * W));
    // Placed by the program: fractions kept although the rectangle snaps.
    top->frame[2] = 0.333;
    PlaceViewportWindow(top);
    EXPECT_EQ(top->frame[2], 0.333);
    EXPECT_EQ(top->placed, 0);  // read and cleared by the position handler
}

// A press at a screen point, a move half way, the rest, the release.
void DragScreen(POINT from, int dx, int dy)
{
    headless::MouseMove(from.x, from.y);
    headless::MouseDown(headless::Left, from.x, from.y);
    headless::MouseMove(from.x + dx / 2, from.y + dy / 2, 0, headless::After(5));
    headless::MouseMove(from.x + dx, from.y + dy, 0, headless::After(10));
    headless::MouseUp(headless::Left, from.x + dx, from.y + dy, 0, headless::After(15));
}

class ViewportDrag : public AppTest {
protected:
    void Settle()
    {
        RunUntilIdle();
        headless::AdvanceTime(100);
        RunUntilIdle();
    }
    // The middle of the window's caption, checked by hit testing.
    static POINT Caption(HWND hwnd)
    {
        RECT r;
        GetWindowRect(hwnd, &r);
        POINT p{(r.left + r.right) / 2,
                r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
        EXPECT_EQ(SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTCAPTION);
        return p;
    }
    // The middle of the window's right sizing border.
    static POINT RightBorder(HWND hwnd)
    {
        RECT r;
        GetWindowRect(hwnd, &r);
        POINT p{r.right - 2, (r.top + r.bottom) / 2};
        EXPECT_EQ(SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTRIGHT);
        return p;
    }
};

// Moving a frame by its caption keeps its size: the stored right and
// bottom edges follow the left and top ones, the window agrees with the
// stored fractions, ViewInfo shows them, and a saved model opens with them.
TEST_F(ViewportDrag, ACaptionDragKeepsTheFramesSize)
{
    int W, H;
    FrameSize(&W, &H);
    VIEWPORT* front = Named("Front");  // 0.5, 0.5, 1.0, 1.0
    ASSERT_NE(front, nullptr);
    struct Case {
        double left, top;  // where the caption takes the frame
        double right, bottom;
    } cases[] = {
        {0.46, 0.40, 0.96, 0.90},
        {0.20, 0.30, 0.70, 0.80},
        {0.50, 0.50, 1.00, 1.00},  // back home: the right edge is exactly 1 again
    };
    for (const Case& c : cases) {
        RECT r = InFrame(front->hwnd);
        DragScreen(Caption(front->hwnd), RoundToInt(c.left * W) - 1 - r.left,
                   RoundToInt(c.top * H) - 1 - r.top);
        Settle();
        EXPECT_NEAR(front->frame[0], c.left, 1e-12);
        EXPECT_NEAR(front->frame[1], c.top, 1e-12);
        EXPECT_NEAR(front->frame[2], c.right, 1e-12) << c.left;
        EXPECT_NEAR(front->frame[3], c.bottom, 1e-12) << c.top;
        // Where the program itself would place those fractions.
        RECT moved = InFrame(front->hwnd);
        PlaceViewportWindow(front);
        EXPECT_RECT(moved, InFrame(front->hwnd).left, InFrame(front->hwnd).top,
                    InFrame(front->hwnd).right, InFrame(front->hwnd).bottom);
    }
    DragScreen(Caption(front->hwnd), RoundToInt(0.46 * W) - RoundToInt(0.5 * W),
               RoundToInt(0.4 * H) - RoundToInt(0.5 * H));
    Settle();
    SetActiveViewport(front);
    size_t from = ConsoleLines().size() - 1;
    TypeLine("ViewInfo");
    EXPECT_NE(ConsoleTextFrom(from).find("left 0.46  top 0.40  right 0.96  bottom0.90"),
              std::string::npos)
        << ConsoleTextFrom(from);

    const std::string saved = Folder() + "/moved.3dm";
    TypeLine(("SaveAs " + saved).c_str());
    TypeLine("New");
    TypeLine(("Open \"" + saved + "\"").c_str());
    front = Named("Front");
    ASSERT_NE(front, nullptr);
    EXPECT_NEAR(front->frame[2], 0.96, 1e-9);
    EXPECT_NEAR(front->frame[3], 0.90, 1e-9);
    EXPECT_EQ(InFrame(front->hwnd).bottom, RoundToInt(0.9 * H));
}

// A border dragged by d pixels lands on the 2 % step of the frame nearest
// to where it was dropped, so the edge moves by a whole number of steps
// (30 pixels in a frame 1276 wide move it 26).
TEST_F(ViewportDrag, ABorderDragMovesTheEdgeByWholeTwoPercentSteps)
{
    int W, H;
    FrameSize(&W, &H);
    VIEWPORT* top = Named("Top");
    ASSERT_NE(top, nullptr);
    const double step = 0.02 * W;
    for (int d : {30, 7, -9, 45}) {
        top->frame[2] = 0.5;
        PlaceViewportWindow(top);
        const int before = InFrame(top->hwnd).right;
        DragScreen(RightBorder(top->hwnd), d, 0);
        Settle();
        const int after = InFrame(top->hwnd).right;
        const double steps = std::round(d / step);
        EXPECT_EQ(after, RoundToInt((0.5 + 0.02 * steps) * W)) << d;
        EXPECT_LE(std::fabs((after - before) - d), step / 2 + 1) << d;
        EXPECT_NEAR(top->frame[2], 0.5 + 0.02 * steps, 1e-12) << d;
    }
}

TEST_F(ViewportLayout, ClosingStopsAtTheLastViewport)
{
    size_t from = ConsoleLines().size() - 1;
    SetViewportCloseLock(1);
    SendMessage(Named("Top")->hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(CountViewports(), 3);
    EXPECT_EQ(SetViewportCloseLock(0), 1);
    SendMessage(Named("Top")->hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(CountViewports(), 2);
    EXPECT_EQ(ActiveViewport, FirstViewport);
    SendMessage(FirstViewport->hwnd, WM_CLOSE, 0, 0);
    ASSERT_EQ(CountViewports(), 1);
    SendMessage(FirstViewport->hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(CountViewports(), 1);
    EXPECT_NE(ConsoleTextFrom(from).find("Can't close the last viewport."), std::string::npos);
}

TEST_F(ViewportLayout, CommandsWalkAndReplaceTheViewports)
{
    VIEWPORT* front = Named("Front");
    VIEWPORT* top = Named("Top");
    TypeLine("NextViewport");
    EXPECT_EQ(ActiveViewport, top);
    TypeLine("nextviewport");  // wraps to the head
    EXPECT_EQ(ActiveViewport, front);
    TypeLine("PrevViewport");  // wraps to the tail
    EXPECT_EQ(ActiveViewport, top);
    TypeLine("4View");
    ASSERT_EQ(CountViewports(), 4);
    EXPECT_EQ(Title(FirstViewport), "Perspective");
    EXPECT_EQ(ActiveViewport, FirstViewport);
    VIEWPORT* right = Named("Right");
    ASSERT_TRUE(right);
    EXPECT_NEAR(right->camera[0], 100.0, 1e-9);
    // One quadrant each: left, top, right, bottom as fractions of the frame.
    struct {
        const char* title;
        double frame[4];
    } quadrants[] = {{"Top", {0, 0, 0.5, 0.5}},
                     {"Front", {0, 0.5, 0.5, 1}},
                     {"Right", {0.5, 0.5, 1, 1}},
                     {"Perspective", {0.5, 0, 1, 0.5}}};
    for (auto& q : quadrants) {
        VIEWPORT* v = Named(q.title);
        ASSERT_TRUE(v) << q.title;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v->frame[k], q.frame[k]) << q.title << " " << k;
    }
    TypeLine("NewViewport");
    EXPECT_EQ(CountViewports(), 5);
    EXPECT_EQ(Title(FirstViewport), "Viewport");
    TypeLine("3View");
    EXPECT_EQ(CountViewports(), 3);
    EXPECT_EQ(ActiveViewport, Named("Perspective"));
    size_t from = ConsoleLines().size() - 1;
    TypeLine("ViewInfo");
    std::string info = ConsoleTextFrom(from);
    EXPECT_NE(info.find("Projection method = PERSPECTIVE"), std::string::npos) << info;
    EXPECT_NE(info.find("Camera -> Target distance = 100.000000"), std::string::npos) << info;
    EXPECT_NE(info.find("Angle2=1.05 Angle3=0.52"), std::string::npos) << info;
}

// After start-up each back buffer holds the background and the grid: the
// Top view's x axis runs right from the origin's pixel in its own colour,
// the middle of a grid cell is background, and the window shows the buffer
// through its colour table, rows flipped.
TEST_F(ViewportLayout, BackBuffersHoldTheGridAndShowOnTheWindows)
{
    VIEWPORT* top = Named("Top");
    double d[2];
    const double origin[3] = {0, 0, 0};
    ASSERT_EQ(ProjectPointToScreen(origin, d, top), 1);
    const int ox = (int)floor(d[0] + 0.5), oy = (int)floor(d[1] + 0.5);
    // Both axes are two pixels wide: the y axis's second column covers
    // (ox + 1, oy), so the x axis shows from ox + 2.
    for (int x = ox + 2; x < top->Width; ++x) ASSERT_EQ(top->rows[oy][x], GridXAxisIndex) << x;
    for (int y = oy; y < top->Height; ++y) ASSERT_EQ(top->rows[y][ox], GridYAxisIndex) << y;
    const double mid[3] = {-0.5, -0.5, 0};
    int16_t m[2];
    ASSERT_EQ(ProjectPointToScreenShort(mid, m, top), 1);
    EXPECT_EQ(top->rows[m[1]][m[0]], BackgroundIndex);
    // Everything but the axis icon in the lower left corner.
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
        for (int y = 0; y < vp->Height; ++y)
            for (int x = 0; x < vp->Width; ++x) {
                if (x < 90 && y < 100) continue;
                int v = vp->rows[y][x];
                ASSERT_TRUE(v == BackgroundIndex || v == GridIndex || v == ThickGridIndex ||
                            v == GridXAxisIndex || v == GridYAxisIndex)
                    << Title(vp) << " " << x << "," << y << " = " << v;
            }
    // The window shows the buffer.
    RunUntilIdle();
    POINT org{0, 0};
    ClientToScreen(top->hwnd, &org);
    const RGBQUAD* table = (const RGBQUAD*)((const uint8_t*)top->bitmapinfo + 40);
    for (int y = 0; y < top->Height; y += 7)
        for (int x = 0; x < top->Width; x += 5) {
            const RGBQUAD& q = table[top->rows[top->Height - 1 - y][x]];
            ASSERT_EQ(headless::ScreenPixel(org.x + x, org.y + y),
                      RGB(q.rgbRed, q.rgbGreen, q.rgbBlue))
                << x << "," << y;
        }
}

// A document object class of the test's own: one horizontal line per
// object, in its own palette index, drawn from the object's display data.
struct LineObject {
    HEADER h;
    int row, x0, x1;  // back-buffer pixels
    uint8_t value;
    int regens, clears, frees;
};

int g_draws = 0;

int TestRegen(HEADER* h, VIEWPORT*)
{
    ++((LineObject*)h)->regens;
    return 1;
}
void TestClear(HEADER* h, VIEWPORT*)
{
    ++((LineObject*)h)->clears;
}
void TestFreeDlist(HEADER* h, VIEWPORT*)
{
    ++((LineObject*)h)->frees;
}
int TestDraw(HEADER* h, VIEWPORT* vp, INTERRUPTFN)
{
    auto* o = (LineObject*)h;
    if (o->row < 0 || o->row >= vp->Height) return 1;
    for (int x = std::max(o->x0, 0); x <= std::min(o->x1, vp->Width - 1); ++x)
        vp->rows[o->row][x] = o->value;
    ++g_draws;
    return 1;
}
int TestScreenRect(HEADER* h, VIEWPORT*, double* r)
{
    auto* o = (LineObject*)h;
    r[0] = o->x0, r[1] = o->row, r[2] = o->x1, r[3] = o->row;
    return 1;
}

class ObjectViewport : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_NE(ObjectClasses, nullptr);
        cls_ = NewObjectClass();
        OBJCLASS& c = ObjectClasses[cls_];
        c.RegenDlist = TestRegen;
        c.ClearDlist = TestClear;
        c.FreeDlist = TestFreeDlist;
        c.DrawNormal = TestDraw;
        c.GetScreenRect = TestScreenRect;
    }
    void TearDown() override
    {
        for (LineObject* o : objects_) UnhookObject(&o->h);
        for (LineObject* o : objects_) delete o;
        AppTest::TearDown();
    }
    LineObject* Add(int row, int x0, int x1, uint8_t value)
    {
        auto* o = new LineObject{};
        o->h.class_index = (int16_t)cls_;
        o->row = row, o->x0 = x0, o->x1 = x1, o->value = value;
        HookupObject(&o->h);
        objects_.push_back(o);
        return o;
    }
    int cls_ = -1;
    std::vector<LineObject*> objects_;
};

TEST_F(ObjectViewport, RegenerationDrawsEveryObjectThroughItsClass)
{
    LineObject* a = Add(10, 5, 40, 174);
    LineObject* b = Add(20, 0, 99999, 78);
    VIEWPORT* top = Named("Top");
    int calls = 0;
    SetRegenCallback([](VIEWPORT* vp, void* data) { ++*(int*)data, vp->rows[0][0] = 1; }, &calls);
    EXPECT_EQ(RegenViewport(top), 1);
    ClearRegenCallback();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a->clears, 1);
    EXPECT_EQ(a->regens, 1);
    EXPECT_EQ(b->regens, 1);
    for (int x = 5; x <= 40; ++x) EXPECT_EQ(top->rows[10][x], 174);
    EXPECT_EQ(top->rows[20][top->Width - 1], 78);
    EXPECT_EQ(top->rows[0][0], 1);  // the callback draws after the objects
    // Closing a viewport frees each object's display data there.
    SendMessage(top->hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(a->frees, 1);
}

// Removing selected objects from a back buffer: their area is erased to the
// background (clipped to the buffer even when it reaches beyond), the grid is
// drawn again there, and overlapping unselected objects are repainted.
TEST_F(ObjectViewport, EraseRestoreRemovesOnlyTheSelectedObjects)
{
    VIEWPORT* top = Named("Top");
    LineObject* keep = Add(30, 0, 60, 174);
    LineObject* gone = Add(30, 40, 100, 78);
    RegenAllViewports();
    std::vector<uint8_t> regen(top->bits, top->bits + top->imagesize);
    gone->h.flags |= kHeaderSelected;
    // What the buffer must become: the regenerated picture without `gone`.
    gone->value = 0;
    EraseRestore();
    for (int x = 0; x < top->Width; ++x) {
        uint8_t want = x <= 60 ? 174 : (x <= 100 ? 0xFF : regen[30 * top->rowbytes + x]);
        if (want == 0xFF) {
            // Erased: background or the grid drawn again (whatever the
            // regeneration had under the line there).
            uint8_t g = top->rows[30][x];
            EXPECT_TRUE(g == BackgroundIndex || g == GridIndex || g == ThickGridIndex ||
                        g == GridXAxisIndex || g == GridYAxisIndex)
                << x;
        } else {
            EXPECT_EQ(top->rows[30][x], want) << x;
        }
    }
    (void)keep;
    // A union reaching left of the buffer is reported after a clipped erase.
    // (The object has the same rectangle in all three viewports: one report each.)
    gone->x0 = -50;
    for (int i = 0; i < 3; ++i) headless::AnswerNextMessageBox(IDOK);
    EraseRestore();
    ASSERT_EQ(headless::MessageBoxLog().size(), 3u);
    for (auto& box : headless::MessageBoxLog())
        EXPECT_EQ(box.text, "EraseRestore totalrect.left < 0");
    for (int x = 0; x <= 60; ++x) EXPECT_EQ(top->rows[30][x], 174) << x;
}

TEST_F(ObjectViewport, EraseRectStaysInsideTheBuffer)
{
    VIEWPORT* top = Named("Top");
    memset(top->bits, 7, (size_t)top->imagesize);
    EraseRect(top, -5, -3, 4, 2);  // before the first column and row: clipped
    for (int y = 0; y < top->Height; ++y)
        for (int x = 0; x < top->Width; ++x)
            ASSERT_EQ(top->rows[y][x], (x <= 4 && y <= 2) ? BackgroundIndex : 7) << x << "," << y;
    headless::AnswerNextMessageBox(IDOK);
    EraseRect(top, 0, 0, top->Width, 2);  // right edge beyond the last column
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Error in EraseRect - x out of bounds");
    EXPECT_EQ(top->rows[2][10], 7);
}

// Drawing on a window and erasing it gives back exactly the pixels before.
TEST_F(ObjectViewport, DynamicDrawingIsErasedExactly)
{
    VIEWPORT* p = Named("Perspective");
    RunUntilIdle();
    POINT org{0, 0};
    ClientToScreen(p->hwnd, &org);
    auto snapshot = [&]() {
        std::vector<COLORREF> s;
        for (int y = 0; y < p->Height; ++y)
            for (int x = 0; x < p->Width; ++x)
                s.push_back(headless::ScreenPixel(org.x + x, org.y + y));
        return s;
    };
    std::vector<COLORREF> before = snapshot();
    struct Band {
        static int Draw(VIEWPORT* vp, void*)
        {
            const double seg[6] = {-3, -2, 0, 4, 5, 1};
            DrawLine(vp, seg, 2);
            const double pt[3] = {1, 1, 0};
            DrawPoint(vp, pt, 2);
            return 1;
        }
    };
    DynamicDraw(p, Band::Draw, nullptr);
    EXPECT_NE(snapshot(), before);
    EXPECT_GT(p->dirtyrect.right, 0);
    EraseDynamicDraw();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(p->dirtyrect.right, 0);
}

// A key the user presses stops a regeneration between objects: the
// picture so far stays, the result is 0, and the key is still queued.
TEST_F(ObjectViewport, ARegenerationStopsAtAnInterruptKey)
{
    LineObject* a = Add(10, 5, 40, 174);
    VIEWPORT* top = Named("Top");
    RunUntilIdle();
    headless::KeyDown(VK_ESCAPE);
    EXPECT_EQ(RegenViewport(top), 0);
    EXPECT_EQ(a->regens, 0);
    EXPECT_NE(top->rows[10][20], 174);
    MSG m;
    EXPECT_TRUE(PeekMessage(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, (WPARAM)VK_ESCAPE);
    PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE);
    // Without interruption the same regeneration completes.
    RedrawInterruption = 1;
    headless::KeyDown(VK_ESCAPE);
    EXPECT_EQ(RegenViewport(top), 1);
    RedrawInterruption = 0;
    EXPECT_EQ(top->rows[10][20], 174);
}

// The picture so far is shown once a second of real time.  The headless
// clock is no guide: the interrupt polls of a regeneration move it.  Each
// object's row is its own, so an object finding its predecessor already on
// the window counts one blit between the two.
TEST_F(ObjectViewport, IntermediateBlitsFollowRealTime)
{
    static struct {
        VIEWPORT* vp;
        POINT org;
        std::vector<LineObject*> drawn;
        int blits;
        uint32_t virtual_step, sleep_first;
        COLORREF background;
    } g;
    VIEWPORT* top = Named("Top");
    RunUntilIdle();
    g = {};
    g.vp = top;
    ClientToScreen(top->hwnd, &g.org);
    ObjectClasses[cls_].DrawNormal = [](HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt) {
        auto* o = (LineObject*)h;
        if (!g.drawn.empty()) {
            const LineObject* before = g.drawn.back();
            const int y = vp->Height - 1 - before->row;
            if (headless::ScreenPixel(g.org.x + before->x0, g.org.y + y) != g.background) ++g.blits;
        }
        g.drawn.push_back(o);
        if (g.sleep_first && g.drawn.size() == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(g.sleep_first));
        if (g.virtual_step) headless::AdvanceTime(g.virtual_step);
        return TestDraw(h, vp, interrupt);
    };
    const int count = 3 * (int)kObjectsPerPoll;
    for (int i = 0; i < count; ++i) Add(10 + i, 3 * (i % 50), 3 * (i % 50) + 1, 174);
    // The window's colour where no object or grid line is drawn.
    const RGBQUAD& q = ((const RGBQUAD*)((const uint8_t*)top->bitmapinfo + 40))[BackgroundIndex];
    g.background = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    const int icon = top->showicon;
    top->showgrid = top->showaxes = top->showicon = 0;
    for (int sleep : {0, 1100}) {
        g.drawn.clear();
        g.blits = 0;
        g.virtual_step = sleep ? 0 : 1500;
        g.sleep_first = (uint32_t)sleep;
        FillViewportBuffer(top, (uint8_t)BackgroundIndex);
        FlushViewport(top);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(RegenViewport(top), 1);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ((int)g.drawn.size(), count);
        EXPECT_LE(g.blits, (int)seconds) << "virtual step " << g.virtual_step;
        if (sleep) {
            EXPECT_GE(g.blits, 1) << "a second passed before the last objects";
        }
    }
    top->showgrid = top->showaxes = 1;
    top->showicon = icon;
    // The clock the measuring commands read moves with real time alone.
    const uint32_t virtual0 = headless::Now(), real0 = ElapsedMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GE(ElapsedMilliseconds() - real0, 30u);
    EXPECT_EQ(headless::Now(), virtual0);
}

// The drag preview of the transform commands: every selected object drawn
// as transformed, in the given viewport first and then the other enabled
// ones; a callback answer of 0 stops the round.
TEST_F(ObjectViewport, DynamicDrawSelectedVisitsTheViewportsInOrder)
{
    static std::vector<VIEWPORT*> seen;
    seen.clear();
    ObjectClasses[cls_].DrawTransformed = [](HEADER*, VIEWPORT* vp, INTERRUPTFN, POINTMAPFN, void*,
                                             int, int) {
        seen.push_back(vp);
        return 1;
    };
    LineObject* a = Add(10, 5, 40, 174);
    Add(12, 5, 40, 174);  // unselected: not drawn
    a->h.flags |= kHeaderSelected;
    VIEWPORT* p = Named("Perspective");
    DynamicDrawSelected(p, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], p);
    EXPECT_EQ(seen[1], Named("Front"));
    EXPECT_EQ(seen[2], Named("Top"));
    seen.clear();
    DynamicDrawSelected(
        p, nullptr, nullptr, nullptr, 1, 0, [](VIEWPORT*, void*) { return 0; }, nullptr);
    EXPECT_TRUE(seen.empty());
}

}  // namespace

}  // namespace viewport_test
