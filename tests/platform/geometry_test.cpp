// Window geometry: frames from the fixed metrics, WM_WINDOWPOSCHANGING
// honoured (hidden windows too), creation and destruction message order,
// pointer-sized window data, minimised windows and owned pop-ups hidden with
// their owner.
#include "support/headless_fixture.h"
#include "support/message_recorder.h"

#include <algorithm>
#include <cstring>

#include <ostream>

namespace geometry_test {

using namespace testsupport;

namespace {

class GeometryTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the class is registered. A failed assertion in SetUp
        // keeps the test body from running.
        HeadlessTest::SetUp();
        // WindowDataHoldsWholePointers depends on the 4 passed here: it expects a single data slot
        // at offset 0 and nothing at offset 4.
        ASSERT_TRUE(rec.Register("Win", 0, nullptr, 4));
    }
    // Sizes are those of the whole window, frame included, and the window stays hidden unless the
    // style has WS_VISIBLE.
    HWND Make(const char* name, DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
              DWORD ex = 0)
    {
        return CreateWindowEx(ex, "Win", name, style, x, y, w, h, parent, nullptr,
                              PlatformInstance(), nullptr);
    }
    MessageRecorder rec;
};

struct FrameCase {
    const char* name;
    DWORD style;
    DWORD exstyle;
    bool menu;
    RECT insets;  // expected left, top, right, bottom of the frame
};

// Parameters print as their names (test lists and CTest stay readable).
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameTest : public GeometryTest, public ::testing::WithParamInterface<FrameCase> {};

// Client rectangle = window rectangle minus frame, caption and menu bar; and
// AdjustWindowRect inverts it (scroll bars, which it does not count, aside).
TEST_P(FrameTest, ClientAreaFollowsTheMetrics)
{
    const FrameCase& c = GetParam();
    int f = GetSystemMetrics(SM_CXFRAME);
    EXPECT_EQ(f, 4);
    // A WS_CHILD window cannot be created without a parent, so the child styles get one large
    // enough to hold them.
    HWND parent =
        (c.style & WS_CHILD) ? Make("parent", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400) : nullptr;
    HWND w = Make("w", c.style, 20, 30, 300, 200, parent, c.exstyle);
    if (c.menu) {
        // A menu bar comes from the class; build a class that names one.
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "WithMenu";
        wc.lpszMenuName = "MENU_1";
        ASSERT_TRUE(RegisterClass(&wc));
        // The window made above has no menu, so it is replaced by one of the new class with the
        // same styles and position.
        DestroyWindow(w);
        w = CreateWindowEx(c.exstyle, "WithMenu", "w", c.style, 20, 30, 300, 200, parent, nullptr,
                           nullptr, nullptr);
    }
    ASSERT_TRUE(w);
    RECT wr, cr;
    GetWindowRect(w, &wr);
    GetClientRect(w, &cr);
    EXPECT_EQ(cr.right, 300 - c.insets.left - c.insets.right);
    EXPECT_EQ(cr.bottom, 200 - c.insets.top - c.insets.bottom);
    POINT o{0, 0};
    ClientToScreen(w, &o);
    EXPECT_EQ(o.x - wr.left, c.insets.left);
    EXPECT_EQ(o.y - wr.top, c.insets.top);
    // For MainWindow the client area is 292 by 156; adding 4 + 4 across and 40 + 4 down gives 300
    // by 200 again.
    RECT adj = cr;
    AdjustWindowRectEx(&adj, c.style, c.menu, c.exstyle);
    // For HistoryWindow the client width is 276. AdjustWindowRectEx makes it 284, and the 16 of
    // the scroll bar completes 300.
    int sb = (c.style & WS_VSCROLL) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    EXPECT_EQ(adj.right - adj.left + sb, 300);
    EXPECT_EQ(adj.bottom - adj.top, 200);
    if (c.menu) UnregisterClass("WithMenu", nullptr);
}

// The top inset is frame plus caption plus menu: 4 + 18 + 18 = 40 for MainWindow and 3 + 18 = 21
// for Dialog. A sizing frame replaces the thin border, so FloatingToolbox has 4 and not 5.
const FrameCase kFrames[] = {
    // caption 18, sizing frame 4, dialog frame 3, border 1, menu 18, scroll bar 16
    {"MainWindow", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, true, {4, 40, 4, 4}},
    {"HistoryWindow", WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, false, {4, 22, 20, 4}},
    {"Viewport",
     WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
     0,
     false,
     {4, 22, 4, 4}},
    {"MaximisedViewport", WS_CHILD | WS_BORDER, 0, false, {1, 1, 1, 1}},
    {"FloatingToolbox", WS_POPUP | WS_BORDER | WS_THICKFRAME, 0, false, {4, 4, 4, 4}},
    {"Tooltip", WS_POPUP | WS_BORDER, WS_EX_TOPMOST, false, {1, 1, 1, 1}},
    {"Dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, false, {3, 21, 3, 3}},
    {"DialogWithMenu",
     WS_POPUP | WS_CAPTION | WS_SYSMENU,
     WS_EX_DLGMODALFRAME,
     true,
     {3, 39, 3, 3}},
    {"DisplayWindow", WS_OVERLAPPEDWINDOW, 0, true, {4, 40, 4, 4}},
    {"PlainChild", WS_CHILD, 0, false, {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Styles, FrameTest, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<FrameCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(GeometryTest, PositionChangingIsHonouredEvenWhenHidden)
{
    HWND w = Make("w", WS_POPUP | WS_THICKFRAME, 0, 0, 100, 100);
    // A size rule like the toolbox's: widths snap to multiples of 28 plus the frame.
    rec.Handle(w, WM_WINDOWPOSCHANGING, [](HWND, UINT, WPARAM, LPARAM lp) -> LRESULT {
        auto* wp = (WINDOWPOS*)lp;
        // With SWP_NOSIZE set, cx and cy carry no size and must be left alone.
        if (!(wp->flags & SWP_NOSIZE)) {
            // Integer division rounds down: (100 - 8) / 28 = 3, and 3 * 28 + 8 = 92.
            wp->cx = (wp->cx - 8) / 28 * 28 + 8;
            wp->cy = 60;
        }
        return 0;
    });
    rec.Clear();
    ASSERT_FALSE(IsWindowVisible(w));
    MoveWindow(w, 10, 20, 100, 100, TRUE);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right - r.left, 92);
    EXPECT_EQ(r.bottom - r.top, 60);
    EXPECT_EQ(rec.Trace({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
              (std::vector<std::string>{"w:WM_WINDOWPOSCHANGING", "w:WM_WINDOWPOSCHANGED",
                                        "w:WM_MOVE", "w:WM_SIZE"}));
    auto size = rec.Filter({WM_SIZE});
    // WM_SIZE reports the client area, so the frame of 4 on both sides is taken off. WM_MOVE
    // likewise reports 10 + 4 = 14, not the window's left edge.
    EXPECT_EQ(LOWORD(size[0].lparam), 92 - 8);
    EXPECT_EQ(HIWORD(size[0].lparam), 60 - 8);
    auto move = rec.Filter({WM_MOVE});
    EXPECT_EQ(GET_X_LPARAM(move[0].lparam), 14);  // the client origin
    // Moving without resizing says so, and no WM_SIZE follows.
    rec.Clear();
    // The zero width and height are ignored because of SWP_NOSIZE.
    SetWindowPos(w, nullptr, 50, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(rec.Trace({WM_MOVE, WM_SIZE}), (std::vector<std::string>{"w:WM_MOVE"}));
}

TEST_F(GeometryTest, CreationMessagesArriveBeforeCreateWindowReturns)
{
    // The handle is not known before creation, so the handler is registered with a null window.
    rec.Handle(nullptr, WM_NCCREATE, [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // No record pointer is stored yet; everything goes to the default.
        EXPECT_EQ(GetWindowLong(h, 0), 0);
        return DefWindowProc(h, m, wp, lp);
    });
    HWND w = Make("w", WS_POPUP | WS_THICKFRAME, 5, 5, 50, 50);
    // WM_SHOWWINDOW is in the filter but not in the expected list, which shows that creating a
    // hidden window does not send it.
    EXPECT_EQ(
        rec.Trace({WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}),
        // The size limits are asked before the window has its title.
        (std::vector<std::string>{"?:WM_GETMINMAXINFO", "w:WM_NCCREATE", "w:WM_CREATE", "w:WM_SIZE",
                                  "w:WM_MOVE"}));
    EXPECT_FALSE(IsWindowVisible(w));
    char text[8];
    EXPECT_EQ(GetWindowText(w, text, sizeof text), 1);
    EXPECT_STREQ(text, "w");
}

TEST_F(GeometryTest, WindowDataHoldsWholePointers)
{
    HWND w = Make("w", WS_POPUP, 0, 0, 10, 10);
    static int record;
    void* p = &record;
    // SetWindowLong returns the previous value, zero for a new window.
    EXPECT_EQ(SetWindowLong(w, 0, (LONG_PTR)p), 0);
    EXPECT_EQ((void*)GetWindowLong(w, 0), p);
    EXPECT_EQ((void*)GetWindowLongPtr(w, 0), p);
    EXPECT_EQ(GetWindowLong(w, 4), 0);  // beyond the one slot: refused, no overrun
    // A refused write returns zero as well, so the value is read back to show that nothing was
    // stored.
    EXPECT_EQ(SetWindowLong(w, 4, 1), 0);
    EXPECT_EQ(GetWindowLong(w, 4), 0);
}

TEST_F(GeometryTest, DestructionOrder)
{
    HWND main = Make("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    HWND frame = Make("frame", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, main);
    Make("view", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame);
    // For a window without WS_CHILD the parent argument names an owner. tool and history are
    // therefore owned by main, not its children.
    Make("tool", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, main);
    Make("history", WS_OVERLAPPEDWINDOW, 10, 10, 50, 50, main);
    rec.Clear();
    DestroyWindow(main);
    std::vector<std::string> t = rec.Trace({WM_DESTROY, WM_NCDESTROY});
    // Owned windows first, then the window and its children top-down, then
    // the final messages bottom-up.
    ASSERT_EQ(t.size(), 10u);
    std::vector<std::string> owned(t.begin(), t.begin() + 4);
    // The order between the two owned windows is left open, so their four messages are sorted
    // before comparing.
    std::sort(owned.begin(), owned.end());
    EXPECT_EQ(owned, (std::vector<std::string>{"history:WM_DESTROY", "history:WM_NCDESTROY",
                                               "tool:WM_DESTROY", "tool:WM_NCDESTROY"}));
    EXPECT_EQ(
        std::vector<std::string>(t.begin() + 4, t.end()),
        (std::vector<std::string>{"main:WM_DESTROY", "frame:WM_DESTROY", "view:WM_DESTROY",
                                  "view:WM_NCDESTROY", "frame:WM_NCDESTROY", "main:WM_NCDESTROY"}));
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(frame));
}

TEST_F(GeometryTest, DestroyingAnotherWindowFromAProcedureIsSafe)
{
    HWND a = Make("a", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    HWND b = Make("b", WS_POPUP | WS_VISIBLE, 60, 0, 50, 50);
    // b is captured by value. The result 5 must still reach SendMessage although the window it was
    // sent to is gone by then.
    rec.Handle(a, WM_USER, [b](HWND self, UINT, WPARAM, LPARAM) -> LRESULT {
        DestroyWindow(b);
        DestroyWindow(self);  // and itself, while its procedure runs
        return 5;
    });
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 5);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
}

TEST_F(GeometryTest, MinimisedWindowSitsAtItsMinPosition)
{
    HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 150);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    // Reading the placement first keeps the normal rectangle valid, since SetWindowPlacement
    // applies the whole structure.
    GetWindowPlacement(w, &wp);
    wp.flags = WPF_SETMINPOSITION;
    wp.ptMinPosition = POINT{300, 400};
    wp.showCmd = SW_SHOWMINNOACTIVE;
    SetWindowPlacement(w, &wp);
    EXPECT_TRUE(IsIconic(w));
    RECT r, c;
    GetWindowRect(w, &r);
    GetClientRect(w, &c);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 400);
    // The client area of a minimised window is exactly one icon in size.
    EXPECT_EQ(c.right, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(c.bottom, GetSystemMetrics(SM_CYICON));
    GetWindowPlacement(w, &wp);
    // The normal rectangle survives while minimised, 50 to 50 + 200, and SW_RESTORE goes back to
    // it.
    EXPECT_EQ(wp.rcNormalPosition.left, 50);
    EXPECT_EQ(wp.rcNormalPosition.right, 250);
    EXPECT_EQ(wp.ptMinPosition.x, 300);
    ShowWindow(w, SW_RESTORE);
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.right, 250);
}

TEST_F(GeometryTest, OwnedPopupsHideWithTheirMinimisedOwner)
{
    HWND main = Make("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    HWND tool = Make("tool", WS_POPUP, 10, 10, 50, 50, main);
    // This window is not shown before the owner is minimised, so it must get no message and must
    // not appear on restore.
    HWND hidden = Make("hidden", WS_POPUP, 10, 10, 50, 50, main);
    ShowWindow(tool, SW_SHOWNA);
    rec.Clear();
    ShowWindow(main, SW_MINIMIZE);
    EXPECT_FALSE(IsWindowVisible(tool));
    auto sw = rec.Filter({WM_SHOWWINDOW});
    ASSERT_EQ(sw.size(), 1u);
    EXPECT_EQ(sw[0].hwnd, tool);
    EXPECT_EQ(sw[0].wparam, (WPARAM)FALSE);
    // The lparam tells the pop-up that its owner caused the change, not a direct ShowWindow call.
    EXPECT_EQ(sw[0].lparam, SW_PARENTCLOSING);
    rec.Clear();
    ShowWindow(main, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(tool));
    EXPECT_FALSE(IsWindowVisible(hidden));  // it was hidden before: it stays so
    sw = rec.Filter({WM_SHOWWINDOW});
    ASSERT_GE(sw.size(), 1u);
    EXPECT_EQ(sw[0].hwnd, tool);
    EXPECT_EQ(sw[0].wparam, (WPARAM)TRUE);
    EXPECT_EQ(sw[0].lparam, SW_PARENTOPENING);
}

TEST_F(GeometryTest, MaximiseAsksMinMaxInfoAndRestores)
{
    HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 200, 100);
    rec.Clear();
    ShowWindow(w, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(w));
    EXPECT_EQ(rec.Count(w, WM_GETMINMAXINFO), 1);
    RECT c;
    GetClientRect(w, &c);
    // The frame lies just off the screen; the caption is at the top.
    EXPECT_EQ(c.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(c.bottom, GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYCAPTION));
    auto sizes = rec.Filter({WM_SIZE});
    ASSERT_FALSE(sizes.empty());
    // The last WM_SIZE is the one checked, as it describes the final state.
    EXPECT_EQ(sizes.back().wparam, (WPARAM)SIZE_MAXIMIZED);
    ShowWindow(w, SW_RESTORE);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.bottom, 140);
}

TEST_F(GeometryTest, MovingAWindowExposesWhatWasBelow)
{
    HWND back = Make("back", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    HWND front = Make("front", WS_POPUP | WS_VISIBLE, 50, 50, 100, 100);
    // Clears the paints owed from creation, which would otherwise put the whole back window in its
    // update rectangle.
    PumpMessages();
    rec.Clear();
    // The new place, 200 to 300, does not overlap the old one at 50 to 150, so the full old area
    // is uncovered.
    MoveWindow(front, 200, 200, 100, 100, TRUE);
    RECT u;
    ASSERT_TRUE(GetUpdateRect(back, &u, FALSE));
    // What the move uncovered, not more of the back window than needed.
    EXPECT_EQ(u.left, 50);
    EXPECT_EQ(u.top, 50);
    EXPECT_EQ(u.right, 150);
    EXPECT_EQ(u.bottom, 150);
    ASSERT_TRUE(GetUpdateRect(front, &u, FALSE));  // the moved window repaints whole
    EXPECT_EQ(u.right, 100);
    EXPECT_EQ(u.bottom, 100);
}

TEST_F(GeometryTest, WindowFromPointSeesChildrenAndZOrder)
{
    HWND top = Make("top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = Make("child", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
    HWND over = Make("over", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
    EXPECT_EQ(WindowFromPoint(POINT{20, 20}), child);
    EXPECT_EQ(WindowFromPoint(POINT{70, 70}), top);
    // Both top-level windows contain this point; the one created later lies above.
    EXPECT_EQ(WindowFromPoint(POINT{150, 150}), over);
    EXPECT_EQ(WindowFromPoint(POINT{500, 450}), nullptr);
    // This call takes client coordinates of `top`, which equal screen coordinates here because the
    // window sits at (0,0) without a frame.
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{20, 20}), child);
    POINT p{20, 20};
    // The point goes from child to screen, 20 + 10 = 30, and then into `over`, 30 - 100 = -70.
    // Negative results are valid.
    MapWindowPoints(child, over, &p, 1);
    EXPECT_EQ(p.x, 20 + 10 - 100);
}

}  // namespace

}  // namespace geometry_test
