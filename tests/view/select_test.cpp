// Selecting document objects in the running program: clicks with and
// without Shift, the chooser, window, crossing and combo rectangles, the
// ways a rectangle ends, GetObjects with its words, the selection commands,
// Delete and DeleteAll.  Most objects are marks of a small test class: a
// point (or a segment) at known pixels of the Top viewport, picked through
// the shared hit tests (back-buffer pixels, as the classes are handed
// them), optionally showing its two ends as control points; point objects
// of the point class join them where their class matters.
#include "app/app_harness.h"
#include "support/headless_fixture.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/statusbar.h"
#include "document/layer.h"
#include "document/object.h"
#include "document/point.h"
#include "platform/test.h"
#include "view/chooser.h"
#include "view/getobj.h"
#include "view/hittest.h"
#include "view/projection.h"
#include "view/selcmds.h"
#include "view/select.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace select_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

namespace {

// A mark: a point (a == b) or a segment, world coordinates.
struct MARK {
    HEADER header;
    int id;
    double a[3], b[3];
    int showpoints;
    uint8_t selected[2];
};

int g_class = -1;
int g_live = 0;

MARK* Of(HEADER* h)
{
    return reinterpret_cast<MARK*>(h);
}

bool IsPoint(const MARK* m)
{
    return m->a[0] == m->b[0] && m->a[1] == m->b[1] && m->a[2] == m->b[2];
}

bool Project(VIEWPORT* vp, const double* p, double* xy)
{
    return ProjectPointToScreen(p, xy, vp) != 0;
}

int FreeMark(HEADER* h)
{
    UnhookObject(h);
    free(h);
    --g_live;
    return 1;
}

int ScreenRectMark(HEADER* h, VIEWPORT* vp, double* rect)
{
    double p[2], q[2];
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (!Project(vp, Of(h)->a, p) || !Project(vp, Of(h)->b, q)) return 1;
    rect[0] = std::min(p[0], q[0]) - 4, rect[1] = std::min(p[1], q[1]) - 4;
    rect[2] = std::max(p[0], q[0]) + 4, rect[3] = std::max(p[1], q[1]) + 4;
    return 1;
}

DLINE LineOf(VIEWPORT* vp, const MARK* m)
{
    double p[2], q[2];
    Project(vp, m->a, p);
    Project(vp, m->b, q);
    return DLINE{(int16_t)lround(p[0]), (int16_t)lround(p[1]), (int16_t)lround(q[0]),
                 (int16_t)lround(q[1])};
}

int PickMark(HEADER* h, VIEWPORT* vp, const double* click, double r, double* d)
{
    const MARK* m = Of(h);
    if (IsPoint(m)) {
        double xy[2], d2;
        if (!Project(vp, m->a, xy) || !PointNearPickBox(xy, vp, click, r, &d2)) return 0;
        *d = sqrt(d2);
        return 1;
    }
    DLINE l = LineOf(vp, m);
    double d2;
    if (HitTestDlines(click, r, &l, 1, 1, &d2) < 0) return 0;
    *d = sqrt(d2);
    return 1;
}

int SelectRectMark(HEADER* h, VIEWPORT* vp, const double* min, const double* max)
{
    DLINE l = LineOf(vp, Of(h));
    return DlinesCrossRect(min, max, &l, 1) >= 0;
}

int SelectMark(HEADER* h)
{
    h->flags |= kHeaderSelected;
    return 1;
}

int UnselectMark(HEADER* h)
{
    h->flags &= ~kHeaderSelected;
    return 1;
}

int PointsAreOnMark(HEADER* h)
{
    return Of(h)->showpoints;
}

int SetPointsOffMark(HEADER* h)
{
    Of(h)->showpoints = 0;
    return 1;
}

// The two ends, handed out as a copy and written back.
int GetPointsMark(HEADER* h, double** points, uint8_t** selected, int* count)
{
    if (!Of(h)->showpoints) return 0;
    *points = static_cast<double*>(malloc(6 * sizeof(double)));
    *selected = static_cast<uint8_t*>(malloc(2));
    memcpy(*points, Of(h)->a, 3 * sizeof(double));
    memcpy(*points + 3, Of(h)->b, 3 * sizeof(double));
    memcpy(*selected, Of(h)->selected, 2);
    *count = 2;
    return 1;
}

int PutPointsMark(HEADER* h, double** points, uint8_t** selected, int* count)
{
    if (*selected) memcpy(Of(h)->selected, *selected, 2);
    free(*points);
    free(*selected);
    *points = nullptr;
    *selected = nullptr;
    *count = 0;
    return 1;
}

int CanDeleteMark(HEADER* h)
{
    return !Of(h)->showpoints;
}

void RegisterMarks()
{
    g_class = NewObjectClass();
    OBJCLASS* c = &ObjectClasses[g_class];
    c->name = strdup("TestMark");
    c->Free = FreeMark;
    c->GetScreenRect = ScreenRectMark;
    c->PickDistance = PickMark;
    c->selectrect = SelectRectMark;
    c->Select = SelectMark;
    c->Unselect = UnselectMark;
    c->PointsAreOn = PointsAreOnMark;
    c->SetPointsOff = SetPointsOffMark;
    c->GetPoints = GetPointsMark;
    c->PutPoints = PutPointsMark;
    c->CanDelete = CanDeleteMark;
}

class Selection : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        RegisterMarks();
        g_live = 0;
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
            char text[64];
            GetWindowText(vp->hwnd, text, sizeof text);
            if (strcmp(text, "Top") == 0) top_ = vp;
        }
        ASSERT_NE(top_, nullptr);
        SelectRectMode = 2;
    }

    // The world point of the Top view that projects to window pixel (x, y).
    void WorldAt(double x, double y, double* out)
    {
        const double o[3] = {0, 0, 0}, ex[3] = {1, 0, 0};
        double po[2], px[2];
        ProjectPointToPixel(o, po, top_);
        ProjectPointToPixel(ex, px, top_);
        double s = px[0] - po[0];
        out[0] = (x - po[0]) / s;
        out[1] = -(y - po[1]) / s;
        out[2] = 0;
    }
    // A mark at window pixel (x, y) of the Top view, or a segment to (x2, y2).
    MARK* Mark(double x, double y, double x2 = NAN, double y2 = NAN, int layer = 0)
    {
        auto* m = static_cast<MARK*>(calloc(1, sizeof(MARK)));
        m->header.class_index = (int16_t)g_class;
        m->header.layer = layer;
        m->id = ++next_id_;
        WorldAt(x, y, m->a);
        if (std::isnan(x2))
            memcpy(m->b, m->a, sizeof m->a);
        else
            WorldAt(x2, y2, m->b);
        HookupObject(&m->header);
        ++g_live;
        ids_[&m->header] = m->id;
        return m;
    }
    // A point object of the point class at window pixel (x, y) of the Top view.
    HEADER* Point(double x, double y, int layer = 0)
    {
        double at[3];
        WorldAt(x, y, at);
        HEADER* h = NewPointObject(at);
        EXPECT_NE(h, nullptr);
        h->layer = layer;
        HookupObject(h);
        ids_[h] = ++next_id_;
        return h;
    }
    static bool Sel(const HEADER* h) { return (h->flags & kHeaderSelected) != 0; }
    // Ids of the selected objects, oldest first.
    std::string Selected()
    {
        std::vector<int> ids;
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (h->flags & kHeaderSelected) ids.insert(ids.begin(), ids_[h]);
        std::string s;
        for (int id : ids) s += (s.empty() ? "" : " ") + std::to_string(id);
        return s;
    }
    POINT Screen(int x, int y)
    {
        POINT p = {x, y};
        ClientToScreen(top_->hwnd, &p);
        return p;
    }
    // A left click at a window pixel of the Top view (down, then up).
    void Click(int x, int y, unsigned mods = 0, headless::When when = {})
    {
        POINT p = Screen(x, y);
        headless::Click(p.x, p.y, headless::Left, mods, when);
    }
    void Drag(int x0, int y0, int x1, int y1, unsigned mods = 0)
    {
        POINT a = Screen(x0, y0), b = Screen(x1, y1);
        headless::MouseMove(a.x, a.y, mods);
        headless::MouseDown(headless::Left, a.x, a.y, mods);
        headless::MouseMove((a.x + b.x) / 2, (a.y + b.y) / 2, mods, headless::After(5));
        headless::MouseMove(b.x, b.y, mods, headless::After(10));
        headless::MouseUp(headless::Left, b.x, b.y, mods, headless::After(15));
    }
    // Runs the program until it waits, lets the scheduled input fall due
    // (a command waiting for input meanwhile takes it as it comes), and runs
    // again until idle.
    void Settle()
    {
        RunUntilIdle();
        headless::AdvanceTime(100);
        RunUntilIdle();
    }

    // Ids along the document, newest first.
    std::vector<int> DocumentIds()
    {
        std::vector<int> ids;
        for (HEADER* h = FirstHeader; h; h = h->next) ids.push_back(ids_[h]);
        return ids;
    }

    VIEWPORT* top_ = nullptr;
    int next_id_ = 0;
    std::map<const HEADER*, int> ids_;
};

TEST_F(Selection, ClickSelectsAndShiftAddsAndRemoves)
{
    Point(100, 100);
    Point(160, 100);
    Click(100, 100);
    Settle();
    EXPECT_EQ(Selected(), "1");
    Click(161, 101);  // inside the second point's box
    Settle();
    EXPECT_EQ(Selected(), "2");
    Click(100, 100, headless::Shift);
    Settle();
    EXPECT_EQ(Selected(), "1 2");
    Click(100, 100, headless::Shift);  // a selected one under Shift goes
    Settle();
    EXPECT_EQ(Selected(), "2");
    // A click on empty space without Shift clears the selection; with
    // Shift it keeps it.
    Click(20, 20, headless::Shift);
    Settle();
    EXPECT_EQ(Selected(), "2");
    Click(20, 20);
    Settle();
    EXPECT_EQ(Selected(), "");
    // 5.5 pixels is the tolerance: the box corner is 2 pixels from the point.
    Click(100 + 2 + 5, 100 - 2);
    Settle();
    EXPECT_EQ(Selected(), "1");
    Click(100 + 2 + 6, 100 - 2);
    Settle();
    EXPECT_EQ(Selected(), "");
}

TEST_F(Selection, ObjectsOnHiddenOrFrozenLayersAreNotPicked)
{
    int frozen = NewLayer("Frozen"), hidden = NewLayer("Hidden");
    GetLayer(frozen)->thawed = 0;
    GetLayer(hidden)->on = 0;
    Point(100, 100, frozen);
    Point(160, 100, hidden);
    Click(100, 100);
    Click(160, 100, 0, headless::After(20));
    Settle();
    EXPECT_EQ(Selected(), "");
}

// Scripts the chooser once it is open: each step is run by a timer tick.
std::vector<std::function<void(HWND)>> g_steps;
std::vector<std::string> g_texts;

void CALLBACK ChooserTick(HWND, UINT, UINT_PTR id, DWORD)
{
    if (!ChooserWindow) return;
    char text[64];
    GetDlgItemText(ChooserWindow, kChooserText1, text, sizeof text);
    g_texts.push_back(text);
    if (g_steps.empty()) {
        KillTimer(nullptr, id);
        return;
    }
    auto step = g_steps.front();
    g_steps.erase(g_steps.begin());
    step(ChooserWindow);
}

void Press(HWND dialog, int id)
{
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

TEST_F(Selection, CandidatesWithinTwoPixelsGoToTheChooser)
{
    HEADER* a = Point(100, 100);
    HEADER* b = Point(101, 100);
    Point(104, 100);  // 3 pixels from a: never a candidate with a
    // Next, then OK: the second candidate (b, the older object order kept
    // for the equal distances) is chosen.
    g_texts.clear();
    g_steps = {[](HWND d) { Press(d, kChooserNext); }, [](HWND d) { Press(d, IDOK); }};
    UINT_PTR timer = SetTimer(nullptr, 0, 10, ChooserTick);
    const double at[2] = {100, 100};
    EXPECT_EQ(ClickSelect(top_, at, 0, 1), 0);
    KillTimer(nullptr, timer);
    ASSERT_EQ(g_texts.size(), 2u);
    EXPECT_EQ(g_texts[0], "Object #1 of 2");
    EXPECT_EQ(g_texts[1], "Object #2 of 2");
    EXPECT_EQ(Sel(a) + Sel(b), 1);
    EXPECT_EQ(CommandDepth, 0);  // the busy count is lowered again

    // Cancel unselects the current one; Escape leaves it selected.
    UnselectAll(1);
    g_steps = {[](HWND d) { Press(d, IDCANCEL); }};
    timer = SetTimer(nullptr, 0, 10, ChooserTick);
    EXPECT_EQ(ClickSelect(top_, at, 0, 1), -1);
    KillTimer(nullptr, timer);
    EXPECT_EQ(Selected(), "");
    g_steps = {[](HWND) { headless::KeyDown(VK_ESCAPE); }};
    timer = SetTimer(nullptr, 0, 10, ChooserTick);
    EXPECT_EQ(ClickSelect(top_, at, 0, 1), -1);
    KillTimer(nullptr, timer);
    EXPECT_EQ(Selected().size(), 1u);
    EXPECT_EQ(ChooserWindow, nullptr);

    // Three pixels apart the nearer is taken without a chooser.
    UnselectAll(1);
    const double at3[2] = {104, 100};
    EXPECT_EQ(ClickSelect(top_, at3, 0, 1), 0);
    EXPECT_EQ(Selected(), "3");
}

TEST_F(Selection, TheLargeChooserOnAScreen800PixelsWide)
{
    // The template is chosen by the screen's width: 800 here takes the large one.
    std::string caption;
    g_steps = {[&caption](HWND d) {
        char text[64];
        GetWindowText(d, text, sizeof text);
        caption = text;
        Press(d, IDOK);
    }};
    Point(100, 100);
    Point(100, 101);
    UINT_PTR timer = SetTimer(nullptr, 0, 10, ChooserTick);
    const double at[2] = {100, 100};
    EXPECT_EQ(ClickSelect(top_, at, 0, 1), 0);
    KillTimer(nullptr, timer);
    EXPECT_EQ(caption, "Choose between multiple objects");
}

TEST_F(Selection, ComboRectanglesChooseWindowOrCrossingByDirection)
{
    Mark(100, 100);          // wholly inside both rectangles
    Mark(120, 90, 300, 90);  // a segment partly inside
    Mark(300, 250);          // outside
    Drag(50, 50, 200, 150);  // rightward: window
    Settle();
    EXPECT_EQ(Selected(), "1");
    Drag(200, 150, 50, 50);  // leftward: crossing
    Settle();
    EXPECT_EQ(Selected(), "1 2");
    // A fixed mode overrides the direction.
    SelectRectMode = 0;
    Drag(200, 150, 50, 50);
    Settle();
    EXPECT_EQ(Selected(), "1");
    SelectRectMode = 1;
    Drag(50, 50, 200, 150);
    Settle();
    EXPECT_EQ(Selected(), "1 2");
}

TEST_F(Selection, ShiftRectangleOverSelectedObjectsUnselectsThem)
{
    Mark(100, 100);
    Mark(120, 110);
    Mark(300, 250);
    SelectRectMode = 0;
    Drag(50, 50, 200, 150);
    Settle();
    EXPECT_EQ(Selected(), "1 2");
    Click(300, 250, headless::Shift);
    Settle();
    EXPECT_EQ(Selected(), "1 2 3");
    Drag(50, 50, 200, 150, headless::Shift);  // all selected: unselected
    Settle();
    EXPECT_EQ(Selected(), "3");
    Click(100, 100, headless::Shift);
    Settle();
    EXPECT_EQ(Selected(), "1 3");
    Drag(50, 50, 200, 150, headless::Shift);  // one unselected: added
    Settle();
    EXPECT_EQ(Selected(), "1 2 3");
}

TEST_F(Selection, TheRectangleEndsWithEscapeAndWithAnotherKey)
{
    Mark(100, 100);
    double min[2], max[2];
    const double corner[2] = {50, 50};
    struct {
        int vk;
        bool reposted;
    } cases[] = {{VK_ESCAPE, false}, {'K', true}, {VK_SHIFT, false}};
    for (const auto& c : cases) {
        PostMessage(top_->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(150, 150));
        PostMessage(top_->hwnd, WM_KEYDOWN, c.vk, 0);
        if (c.vk == VK_SHIFT) PostMessage(top_->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(160, 140));
        int mode = 2;
        int got = DragRectangle(top_, corner, min, max, &mode);
        bool seen = false;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_PAINT) DispatchMessage(&m);  // stays queued until painted
            if (m.hwnd == MainWindow && m.message == WM_KEYDOWN && m.wParam == (WPARAM)c.vk)
                seen = true;
        }
        EXPECT_EQ(seen, c.reposted) << c.vk;
        if (c.vk == VK_SHIFT) {  // ignored: the release ends it
            EXPECT_EQ(got, 0);
            EXPECT_EQ(mode, 0);
            EXPECT_EQ(min[0], 50);
            EXPECT_EQ(min[1], 50);
            EXPECT_EQ(max[0], 160);
            EXPECT_EQ(max[1], 140);
        } else {
            EXPECT_EQ(got, -1) << c.vk;
        }
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(ViewportCloseLock, 0);
    }
    // Moving into another viewport ends it too.
    VIEWPORT* other = top_->next ? top_->next : top_->prev;
    ASSERT_NE(other, nullptr);
    PostMessage(other->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    int mode = 2;
    EXPECT_EQ(DragRectangle(top_, corner, min, max, &mode), -1);
    // And through DragSelectRect nothing is selected after a cancel.
    PostMessage(top_->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(DragSelectRect(top_, corner, 0, 2), -1);
    EXPECT_EQ(Selected(), "");
}

// The status bar follows the mouse while a rectangle is dragged.
TEST_F(Selection, TheStatusBarFollowsTheRectangle)
{
    Drag(50, 50, 200, 150);
    Settle();
    double at[3];
    WorldAt(200, 150, at);
    char x[32], y[32];
    snprintf(x, sizeof x, "%.3lf", at[0]);
    snprintf(y, sizeof y, "%.3lf", at[1]);
    ASSERT_NE(StatusBar, nullptr);
    ASSERT_NE(StatusBar->panes[1].text, nullptr);
    ASSERT_NE(StatusBar->panes[3].text, nullptr);
    EXPECT_STREQ(StatusBar->panes[1].text, x);
    EXPECT_STREQ(StatusBar->panes[3].text, y);
}

// Typed lines while w, c or Delete wait: corners may be typed (the other
// corner is then asked with its own prompt), and a line the request cannot
// take is answered, never dropped; after the command the next line runs.
TEST_F(Selection, TypedLinesWhileARectangleOrDeleteWaits)
{
    Mark(100, 100);          // 1
    Mark(120, 90, 300, 90);  // 2: crosses the rectangle below
    Mark(300, 250);          // 3
    SetActiveViewport(top_);  // typed points lie in the active viewport
    auto at = [this](double x, double y) {
        double w[3];
        WorldAt(x, y, w);
        char text[64];
        snprintf(text, sizeof text, "%.4f,%.4f", w[0], w[1]);
        return std::string(text);
    };
    const std::string a = at(90, 80), b = at(130, 130);
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool click;                        // the other corner clicked at (130, 130)
        std::vector<std::string> printed;  // in the console, in this order
        const char* selected;
        int objects;  // left in the document
    } cases[] = {
        {"window, both typed", {"w", a, b}, false,
         {"Choose first corner: " + a, "Choose other corner: " + b}, "1", 3},
        {"crossing, both typed", {"c", b, a}, false,
         {"Choose first corner: " + b, "Choose other corner: " + a}, "1 2", 3},
        {"window, typed then clicked", {"w", a}, true, {"Choose other corner: "}, "1", 3},
        {"then the next line runs", {"w", a, b, "Invert"}, false,
         {"Choose other corner: " + b, "Command: Invert"}, "2 3", 3},
        {"a word that is no answer",
         {"w", "hello", "!", "All"},
         false,
         {"hello isn't an answer here (! cancels the command).", "Choose first corner: !",
          "Command: All"},
         "1 2 3", 3},
        {"a command that cannot run",
         {"w", "Delete", "!"},
         false,
         {"Delete can't run while another command waits for input (! cancels it).",
          "Choose first corner: !"},
         "", 3},
        {"Delete with nothing selected",
         {"Delete", "hello", "Line", "All", "\r"},
         false,
         {"Pick some objects and press enter.", "hello isn't an answer here",
          "Line can't run while another command waits"},
         "", 0},
    };
    for (const Case& c : cases) {
        Typed({"None"});
        ASSERT_EQ(Selected(), "") << c.name;
        size_t from = ConsoleLines().size() - 1;
        uint32_t t = 0;
        for (const std::string& line : c.lines) {
            headless::Type((line == "\r" ? line : line + "\r").c_str(), headless::After(t));
            t += 30;
        }
        if (c.click) Click(130, 130, 0, headless::After(t));
        headless::KeyDown(VK_ESCAPE, 0, headless::After(t + 100));  // ends what still waits
        Settle();
        headless::AdvanceTime(300);
        RunUntilIdle();
        const std::string text = ConsoleTextFrom(from);
        size_t pos = 0;
        for (const std::string& p : c.printed) {
            size_t found = text.find(p, pos);
            EXPECT_NE(found, std::string::npos) << c.name << ": " << p << "\n" << text;
            if (found != std::string::npos) pos = found + p.size();
        }
        EXPECT_EQ(Selected(), c.selected) << c.name << "\n" << text;
        EXPECT_EQ((int)DocumentIds().size(), c.objects) << c.name << "\n" << text;
        EXPECT_EQ(CommandDepth, 0) << c.name;
    }
}

TEST_F(Selection, WaitForDragStartNeedsMoreThanEightPixels)
{
    const double at[2] = {100, 100};
    struct {
        int dx, dy;
        UINT end;
        int want;
    } cases[] = {{8, 0, WM_LBUTTONUP, 0}, {6, 6, 0, 1}, {0, 9, 0, 1}, {3, 0, WM_KEYDOWN, 0}};
    for (const auto& c : cases) {
        PostMessage(top_->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(100 + c.dx, 100 + c.dy));
        if (c.end == WM_KEYDOWN) PostMessage(top_->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        if (c.end == WM_LBUTTONUP) PostMessage(top_->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(108, 100));
        EXPECT_EQ(WaitForDragStart(at), c.want) << c.dx << "," << c.dy;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {}
    }
}

// While it waits, only mouse and keyboard input leaves the queue: a posted
// message, a timer that fell due and a quit are still there afterwards.
TEST_F(Selection, WaitForDragStartLeavesOtherMessagesQueued)
{
    const double at[2] = {100, 100};
    const UINT mine = RegisterWindowMessage("SelectionTestMessage");
    PostMessage(top_->hwnd, mine, 7, 0);
    PostMessage(top_->hwnd, WM_USER + 5, 0, 0);
    ASSERT_NE(SetTimer(top_->hwnd, 77, 1, nullptr), 0u);
    const POINT far = Screen(100, 130);  // 30 pixels away: starts the drag
    headless::MouseMove(far.x, far.y, 0, headless::After(20));
    EXPECT_EQ(WaitForDragStart(at), 1);
    MSG m;
    EXPECT_TRUE(PeekMessage(&m, top_->hwnd, mine, mine, PM_REMOVE));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_TRUE(PeekMessage(&m, top_->hwnd, WM_USER + 5, WM_USER + 5, PM_REMOVE));
    EXPECT_TRUE(PeekMessage(&m, top_->hwnd, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    KillTimer(top_->hwnd, 77);
    // A quit during the wait ends it and stays queued for the main loop.
    PostQuitMessage(3);
    EXPECT_EQ(WaitForDragStart(at), 0);
    EXPECT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {}
}

int g_getobjects = -2;
int TestGetObjects()
{
    g_getobjects = GetObjects(1);
    ConsolePrintf("result %d, %d selected\n", g_getobjects, CountSelected(1));
    return 1;
}

TEST_F(Selection, GetObjectsUsesTheSelectionOrAsks)
{
    RegisterCommand("TestGetObjects", TestGetObjects);
    MARK* a = Mark(100, 100);
    Mark(160, 100);
    // With a selection: no prompt, and the selection stays after the command.
    SelectMark(&a->header);
    std::string text = Typed({"TestGetObjects"});
    EXPECT_EQ(text.find("Pick some objects"), std::string::npos) << text;
    EXPECT_NE(text.find("result 0, 1 selected"), std::string::npos) << text;
    EXPECT_EQ(Selected(), "1");

    // Without: the prompt, a reminder for an early Enter, a click, Enter;
    // the command's own selection is gone after the command.
    UnselectAll(1);
    size_t from = ConsoleLines().size() - 1;
    headless::Type("TestGetObjects\r");
    headless::Type("\r", headless::After(20));
    Click(160, 100, 0, headless::After(40));
    headless::Type("\r", headless::After(60));
    Settle();
    text = ConsoleTextFrom(from);
    EXPECT_NE(text.find("Pick some objects and press enter.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("You haven't selected anything yet. Press Enter after picking "
                        "something.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("result 0, 1 selected"), std::string::npos) << text;
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(PickedObjectsPending, 0);

    // Escape cancels.
    from = ConsoleLines().size() - 1;
    headless::Type("TestGetObjects\r");
    headless::KeyDown(VK_ESCAPE, 0, headless::After(20));
    Settle();
    EXPECT_NE(ConsoleTextFrom(from).find("result -1"), std::string::npos);
}

TEST_F(Selection, GetObjectsTakesEverySelectionWord)
{
    RegisterCommand("TestGetObjects", TestGetObjects);
    int frozen = NewLayer("Frozen");
    GetLayer(frozen)->thawed = 0;
    Mark(100, 100);
    Mark(160, 100);
    Mark(200, 100, NAN, NAN, frozen);
    // A press for the first corner, a drag, and the release for the other
    // corner, starting at time t.
    auto drag = [this](int x0, int y0, int x1, int y1, uint32_t t) {
        POINT a = Screen(x0, y0), b = Screen(x1, y1);
        headless::MouseMove(a.x, a.y, 0, headless::After(t));
        headless::MouseDown(headless::Left, a.x, a.y, 0, headless::After(t));
        headless::MouseMove(b.x, b.y, 0, headless::After(t + 5));
        headless::MouseUp(headless::Left, b.x, b.y, 0, headless::After(t + 10));
    };
    struct Case {
        std::vector<std::string> words;  // typed after the command, then Enter
        std::function<void()> input;     // clicks and drags meanwhile
        int selected;                    // when the command ends
    } cases[] = {
        {{"all"}, nullptr, 2},
        {{"ALL", "none", "invert"}, nullptr, 2},
        {{"none"}, nullptr, -1},  // nothing: the reminder, then Escape
        {{"w"}, [&] { drag(90, 90, 130, 130, 70); }, 1},
        {{"c"}, [&] { drag(170, 110, 150, 90, 70); }, 1},
        {{"SelectLayer"}, nullptr, 2},
    };
    for (const Case& c : cases) {
        UnselectAll(1);
        g_getobjects = -2;
        if (c.input) c.input();
        if (c.words[0] == "SelectLayer")
            headless::AnswerNextDialog([](HWND dialog) {
                SendDlgItemMessage(dialog, 101, LB_SETCURSEL, 0, 0);
                SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            });
        size_t from = ConsoleLines().size() - 1;
        headless::Type("TestGetObjects\r");
        uint32_t t = 50;
        for (const std::string& w : c.words) {
            headless::Type((w + "\r").c_str(), headless::After(t));
            t += 50;
        }
        headless::Type("\r", headless::After(200));
        if (c.selected < 0) headless::KeyDown(VK_ESCAPE, 0, headless::After(250));
        Settle();
        headless::AdvanceTime(300);
        RunUntilIdle();
        std::string text = ConsoleTextFrom(from);
        if (c.selected < 0) {
            EXPECT_NE(text.find("You haven't selected anything yet."), std::string::npos) << text;
            EXPECT_EQ(g_getobjects, -1) << text;
        } else {
            EXPECT_EQ(g_getobjects, 0) << c.words[0] << "\n" << text;
            EXPECT_NE(text.find("result 0, " + std::to_string(c.selected) + " selected"),
                      std::string::npos)
                << c.words[0] << "\n"
                << text;
        }
        EXPECT_EQ(Selected(), "") << c.words[0];  // the command's own selection ends with it
    }
}

TEST_F(Selection, AllNoneInvertAndTheClassCommands)
{
    int frozen = NewLayer("Frozen");
    GetLayer(frozen)->thawed = 0;
    MARK* a = Mark(100, 100);
    Mark(160, 100);
    MARK* f = Mark(200, 100, NAN, NAN, frozen);
    HEADER* p = Point(240, 100);
    HEADER* q = Point(280, 100, frozen);
    Typed({"All"});
    EXPECT_EQ(Selected(), "1 2 4");  // not the frozen ones
    SelectMark(&f->header);
    Typed({"None"});
    EXPECT_EQ(Selected(), "");  // the frozen one too
    UnselectMark(&f->header);
    SelectMark(&a->header);
    Typed({"Invert"});
    EXPECT_EQ(Selected(), "2 4");
    Typed({"None"});
    Typed({"SelPoint"});  // pickable point objects only
    EXPECT_EQ(Selected(), "4");
    EXPECT_TRUE(Sel(p));
    EXPECT_FALSE(Sel(q));
    Typed({"None"});
    // An object showing its points inverts its points, not itself.
    a->showpoints = 1;
    a->selected[0] = 1;
    Typed({"Invert"});
    EXPECT_EQ(Selected(), "2 4");
    EXPECT_EQ(a->selected[0], 0);
    EXPECT_EQ(a->selected[1], 1);
    EXPECT_EQ(CountSelectedPoints(&a->header), 1);
    a->showpoints = 0;
    EXPECT_EQ(CountSelectedPoints(&a->header), -1);
    // The class commands find no object of their class among marks.
    Typed({"None"});
    for (const char* cmd : {"SelMesh", "SelCurve", "SelSurface", "SelSolid", "SelLight"}) {
        Typed({cmd});
        EXPECT_EQ(Selected(), "") << cmd;
    }
}

TEST_F(Selection, SelectLayerSelectsTheChosenShownLayer)
{
    int parts = NewLayer("Parts"), off = NewLayer("Off");
    GetLayer(off)->on = 0;
    Mark(100, 100);
    Mark(160, 100, NAN, NAN, parts);
    Mark(200, 100, NAN, NAN, parts);
    Mark(240, 100, NAN, NAN, off);
    auto choose = [](int layer) {
        headless::AnswerNextDialog([layer](HWND dialog) {
            SendDlgItemMessage(dialog, 101, LB_SETCURSEL, (WPARAM)layer, 0);
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
    };
    DocumentModified = 0;
    choose(off);
    Typed({"SelectLayer"});
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(DocumentModified, 0);
    choose(parts);
    Typed({"SelectLayer"});
    EXPECT_EQ(Selected(), "2 3");
    EXPECT_EQ(DocumentModified, 1);
    headless::AnswerNextDialog([](HWND dialog) {
        char title[64];
        GetWindowText(dialog, title, sizeof title);
        EXPECT_STREQ(title, "Pick layer to select");
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    Typed({"SelectLayer"});
    EXPECT_EQ(Selected(), "2 3");
}

TEST_F(Selection, DeleteAsksThenUndoBringsTheObjectsBack)
{
    Mark(100, 100);
    Mark(160, 100);
    MARK* c = Mark(200, 100);
    size_t from = ConsoleLines().size() - 1;
    headless::Type("Delete\r");
    Click(160, 100, 0, headless::After(20));
    headless::Type("\r", headless::After(40));
    Settle();
    std::string text = ConsoleTextFrom(from);
    EXPECT_NE(text.find("Pick some objects and press enter.\n"), std::string::npos) << text;
    EXPECT_EQ(DocumentIds(), (std::vector<int>{3, 1}));
    Typed({"Undo"});
    EXPECT_EQ(DocumentIds().size(), 3u);
    // An object showing its points is not deleted whole: its class keeps it.
    UnselectAll(1);
    c->showpoints = 1;
    c->selected[0] = 1;
    c->header.flags |= kHeaderSelected;  // an object showing points counts as selected
    Typed({"Delete"});
    bool kept = false;
    for (HEADER* h = FirstHeader; h; h = h->next) kept |= h == &c->header;
    EXPECT_TRUE(kept);
    // Escape at the prompt cancels without deleting.
    c->showpoints = 0;
    c->selected[0] = 0;
    UnselectAll(1);
    headless::Type("Delete\r");
    headless::KeyDown(VK_ESCAPE, 0, headless::After(20));
    Settle();
    EXPECT_EQ(DocumentIds().size(), 3u);
    Typed({"DeleteAll"});
    EXPECT_EQ(FirstHeader, nullptr);
    Typed({"Undo"});
    EXPECT_EQ(DocumentIds().size(), 3u);
}

TEST(SelectConnected, OneRingPerCall)
{
    // A strip of triangles over vertices 0..7: (0 1 2) (1 2 3) (2 3 4) ...
    std::vector<int> tris;
    for (int i = 0; i + 2 < 8; ++i) tris.insert(tris.end(), {i, i + 1, i + 2});
    struct {
        std::vector<uint8_t> start;
        std::vector<std::vector<uint8_t>> rings;
    } cases[] = {
        {{1, 0, 0, 0, 0, 0, 0, 0},
         {{1, 1, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 0}}},
        {{0, 0, 0, 0, 1, 0, 0, 0}, {{0, 0, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1}}},
        {{0, 0, 0, 0, 0, 0, 0, 0}, {{0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> sel = c.start;
        for (const auto& ring : c.rings) {
            GrowSelectionRing(tris.data(), (int)tris.size() / 3, sel.data(), 8);
            EXPECT_EQ(sel, ring);
        }
    }
    // Marks made in a pass do not spread in the same pass, whatever the
    // triangle order; an index out of range is skipped.
    const int fan[] = {0, 1, 2, 2, 3, 4, 1, 2, 9};
    std::vector<uint8_t> sel = {1, 0, 0, 0, 0};
    GrowSelectionRing(fan, 3, sel.data(), 5);
    EXPECT_EQ(sel, (std::vector<uint8_t>{1, 1, 1, 0, 0}));
}

// The templates by the screen's width, for both choosers: the compact ones
// below 800 pixels.
class NarrowScreen : public testsupport::HeadlessTest {
protected:
    NarrowScreen() : HeadlessTest(799, 600) {}
};

TEST_F(NarrowScreen, TheCompactChoosersAreUsed)
{
    RegisterSelectDialogs();
    RegisterGetObjDialogs();
    struct {
        const char* large;
        const char* compact;
    } pairs[] = {{"Choose2ObjectBak", "Choose2Object"}, {"ChooseObjectBak", "ChooseObject"}};
    for (const auto& p : pairs) {
        static std::string caption;
        caption.clear();
        CHOOSER c = {2, 0, nullptr, nullptr, nullptr, nullptr};
        UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
            if (!ChooserWindow) return;
            char text[64];
            GetWindowText(ChooserWindow, text, sizeof text);
            caption = text;
            KillTimer(nullptr, id);
            SendMessage(ChooserWindow, WM_COMMAND, MAKEWPARAM(kChooserNext, BN_CLICKED), 0);
            SendMessage(ChooserWindow, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        EXPECT_EQ(RunChooser(&c, p.large, p.compact), 1);  // Next, then OK
        KillTimer(nullptr, timer);
        EXPECT_EQ(caption, "Choose specific object") << p.compact;
    }
}

}  // namespace

}  // namespace select_test
