// The window frame: hit testing of every part, moving and sizing with the
// mouse (limits from WM_GETMINMAXINFO, children kept inside their parent,
// Escape cancelling without leaving a pixel changed), the caption buttons,
// icons (double-click restore refused or allowed by WM_QUERYOPEN, arranged
// in slots), and the vertical scroll bar's WM_VSCROLL codes.
#include "support/headless_fixture.h"
#include "support/message_recorder.h"

#include <ostream>
#include <string>
#include <vector>

namespace nonclient_test {

using namespace testsupport;
using headless::After;

namespace {

class FrameLoopTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ASSERT_TRUE(rec.Register("Win", 0, (HBRUSH)GetStockObject(WHITE_BRUSH)));
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Menued";
        wc.lpszMenuName = "NoSuchMenu";  // an empty bar
        ASSERT_TRUE(RegisterClass(&wc));
    }
    void TearDown() override
    {
        UnregisterClass("Menued", nullptr);
        HeadlessTest::TearDown();
    }
    HWND Make(const char* name, DWORD style, int x, int y, int w, int h, HWND parent = nullptr)
    {
        return CreateWindow("Win", name, style, x, y, w, h, parent, nullptr, PlatformInstance(),
                            nullptr);
    }
    RECT Rect(HWND w)
    {
        RECT r;
        GetWindowRect(w, &r);
        return r;
    }
    // Press at a screen point, move in steps, release: 10 ms apart.
    void Drag(POINT from, std::vector<POINT> path)
    {
        headless::MouseDown(headless::Left, from.x, from.y);
        uint32_t t = 10;
        for (POINT p : path) {
            headless::MouseMove(p.x, p.y, 0, After(t));
            t += 10;
        }
        POINT end = path.empty() ? from : path.back();
        headless::MouseUp(headless::Left, end.x, end.y, 0, After(t));
    }
    MessageRecorder rec;
};

// --- hit testing ---------------------------------------------------------------------

struct HitCase {
    const char* name;
    int x, y;  // window coordinates of a 400 x 300 overlapped window with menu and scroll bar
    LRESULT hit;
};

void PrintTo(const HitCase& c, std::ostream* os)
{
    *os << c.name;
}

class HitTest : public FrameLoopTest, public ::testing::WithParamInterface<HitCase> {};

// Frame 4, caption 18 (buttons 16 x 14, 2 pixels in), menu bar 18, scroll bar 16.
TEST_P(HitTest, FindsThePart)
{
    const HitCase& c = GetParam();
    HWND w = CreateWindow("Menued", "w", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 40, 30, 400,
                          300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(40 + c.x, 30 + c.y)), c.hit);
}

const HitCase kHits[] = {
    {"Caption", 200, 12, HTCAPTION},
    {"SystemMenuBox", 10, 12, HTSYSMENU},
    {"CloseBox", 386, 12, HTCLOSE},
    {"GapBeforeCloseBox", 377, 12, HTCAPTION},
    {"MaximiseBox", 368, 12, HTMAXBUTTON},
    {"MinimiseBox", 352, 12, HTMINBUTTON},
    {"MenuBar", 100, 30, HTMENU},
    {"ScrollBar", 388, 150, HTVSCROLL},
    {"Client", 200, 150, HTCLIENT},
    {"LeftEdge", 1, 150, HTLEFT},
    {"RightEdge", 398, 150, HTRIGHT},
    {"TopEdge", 200, 1, HTTOP},
    {"BottomEdge", 200, 298, HTBOTTOM},
    {"TopLeftCorner", 1, 1, HTTOPLEFT},
    {"TopRightCorner", 398, 10, HTTOPRIGHT},
    {"BottomLeftCorner", 10, 298, HTBOTTOMLEFT},
    {"BottomRightCorner", 398, 298, HTBOTTOMRIGHT},
};

INSTANTIATE_TEST_SUITE_P(Parts, HitTest, ::testing::ValuesIn(kHits),
                         [](const ::testing::TestParamInfo<HitCase>& i) {
                             return std::string(i.param.name);
                         });

// --- moving and sizing ------------------------------------------------------------------

TEST_F(FrameLoopTest, CaptionDragMovesOnceAtTheEnd)
{
    HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200);
    PumpMessages();
    rec.Clear();
    Drag(POINT{140, 40}, {{160, 50}, {180, 70}, {190, 80}});
    PumpMessages();
    RECT r = Rect(w);
    EXPECT_EQ(r.left, 90);
    EXPECT_EQ(r.top, 70);
    EXPECT_EQ(r.right - r.left, 300);
    // The outline follows the mouse; the window itself moves once.
    EXPECT_EQ(rec.Count(w, WM_WINDOWPOSCHANGING), 1);
    EXPECT_EQ(rec.Count(w, WM_MOVE), 1);
    EXPECT_EQ(rec.Count(w, WM_SIZE), 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(FrameLoopTest, EscapeCancelsAndTheOutlineLeavesNoTrace)
{
    HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200);
    PumpMessages();
    std::vector<COLORREF> before;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) before.push_back(headless::ScreenPixel(x, y));
    headless::MouseDown(headless::Left, 140, 40);
    headless::MouseMove(200, 120, 0, After(10));
    headless::MouseMove(260, 150, 0, After(20));
    headless::KeyDown(VK_ESCAPE, 0, After(30));
    headless::KeyUp(VK_ESCAPE, 0, After(31));
    headless::MouseUp(headless::Left, 260, 150, 0, After(40));
    PumpMessages();
    EXPECT_EQ(Rect(w).left, 40);
    size_t changed = 0, i = 0;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) changed += headless::ScreenPixel(x, y) != before[i++];
    EXPECT_EQ(changed, 0u);
}

TEST_F(FrameLoopTest, SizingKeepsToTheTrackingLimits)
{
    HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200);
    rec.Handle(w, WM_GETMINMAXINFO, [](HWND, UINT, WPARAM, LPARAM lp) -> LRESULT {
        auto* mmi = (MINMAXINFO*)lp;
        mmi->ptMinTrackSize = POINT{50, 50};
        mmi->ptMaxTrackSize = POINT{350, 260};
        return 0;
    });
    PumpMessages();
    // The bottom-right corner far up and left: the minimum; the left edge far
    // left: the maximum width, the right edge staying put.
    Drag(POINT{40 + 298, 30 + 198}, {{0, 0}});
    PumpMessages();
    RECT r = Rect(w);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, 50);
    EXPECT_EQ(r.bottom - r.top, 50);
    Drag(POINT{40, 30 + 25}, {{-500, 55}});
    PumpMessages();
    r = Rect(w);
    EXPECT_EQ(r.right, 90);
    EXPECT_EQ(r.right - r.left, 350);
}

TEST_F(FrameLoopTest, AChildIsDraggedOnlyInsideItsParent)
{
    HWND frame = Make("frame", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HWND view = Make(
        "view", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
        10, 10, 100, 80, frame);
    PumpMessages();
    // Caption at (frame 100 + 10 + 4 + 30, 100 + 10 + 4 + 5); dragged far
    // beyond the frame's bottom right, the pointer stops at its last pixel.
    Drag(POINT{144, 119}, {{900, 700}});
    PumpMessages();
    RECT r;
    GetWindowRect(view, &r);
    EXPECT_EQ(r.left, 110 + (399 - 144));
    EXPECT_EQ(r.top, 110 + (299 - 119));
    RECT clip;
    GetClipCursor(&clip);
    EXPECT_EQ(clip.right, width_) << "the pointer is free again";
}

// --- caption buttons -----------------------------------------------------------------------

struct ButtonCase {
    const char* name;
    int x;           // window x of the press (y 12)
    int release_dx;  // where the release happens relative to the press
    const char* result;
};

void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaptionButton : public FrameLoopTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(CaptionButton, ActsOnlyWhenReleasedOnIt)
{
    const ButtonCase& c = GetParam();
    HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200);
    int closes = 0;
    rec.Handle(w, WM_CLOSE,
               [&closes](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++closes, 0; });
    PumpMessages();
    Drag(POINT{40 + c.x, 42}, {{40 + c.x + c.release_dx, 42}});
    PumpMessages();
    std::string state = closes        ? "closed"
                        : IsIconic(w) ? "iconic"
                        : IsZoomed(w) ? "zoomed"
                                      : "normal";
    EXPECT_EQ(state, c.result);
}

// Close box at x 278..294, maximise 260..276, minimise 244..260.
const ButtonCase kButtons[] = {
    {"Close", 286, 0, "closed"},
    {"Maximise", 268, 0, "zoomed"},
    {"Minimise", 252, 0, "iconic"},
    {"CloseReleasedElsewhere", 286, -100, "normal"},
    {"MaximiseReleasedOnClose", 268, 18, "normal"},
};

INSTANTIATE_TEST_SUITE_P(Boxes, CaptionButton, ::testing::ValuesIn(kButtons),
                         [](const ::testing::TestParamInfo<ButtonCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(FrameLoopTest, CaptionDoubleClickMaximisesAndRestores)
{
    HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200);
    PumpMessages();
    headless::Click(140, 40);
    headless::Click(140, 40, headless::Left, 0, After(100));
    headless::AdvanceTime(200);
    PumpMessages();
    EXPECT_TRUE(IsZoomed(w));
    headless::Click(140, 10);
    headless::Click(140, 10, headless::Left, 0, After(100));
    headless::AdvanceTime(200);
    PumpMessages();
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_EQ(Rect(w).left, 40);
}

// --- icons ------------------------------------------------------------------------------------

TEST_F(FrameLoopTest, DoubleClickOnAnIconAsksWhetherItMayOpen)
{
    HWND w = Make("tool", WS_POPUP | WS_THICKFRAME | WS_VISIBLE, 40, 30, 120, 80);
    bool allow = false;
    rec.Handle(w, WM_QUERYOPEN, [&allow](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return allow; });
    ShowWindow(w, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(w));
    RECT r = Rect(w);
    POINT c{(r.left + r.right) / 2, r.top + 10};
    // The icon is the 32 x 32 client area with the title beneath.
    RECT cr;
    GetClientRect(w, &cr);
    EXPECT_EQ(cr.right, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(cr.bottom, GetSystemMetrics(SM_CYICON));
    EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), HTCAPTION);
    PumpMessages();
    rec.Clear();
    headless::Click(c.x, c.y);
    headless::Click(c.x, c.y, headless::Left, 0, After(50));
    headless::AdvanceTime(100);
    PumpMessages();
    EXPECT_EQ(rec.Count(w, WM_NCLBUTTONDBLCLK), 1);
    EXPECT_EQ(rec.Count(w, WM_QUERYOPEN), 1);
    EXPECT_TRUE(IsIconic(w)) << "refused";
    allow = true;
    headless::AdvanceTime(1000);
    headless::Click(c.x, c.y);
    headless::Click(c.x, c.y, headless::Left, 0, After(50));
    headless::AdvanceTime(100);
    PumpMessages();
    EXPECT_FALSE(IsIconic(w));
    EXPECT_EQ(Rect(w).left, 40);
    EXPECT_EQ(Rect(w).right, 160);
}

TEST_F(FrameLoopTest, ArrangeIconicWindowsFillsTheSlotsAlongTheBottom)
{
    HWND frame = Make("frame", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
    std::vector<HWND> views;
    for (int i = 0; i < 3; ++i) {
        HWND v = Make("v", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, 20 * i, 20 * i, 100,
                      80, frame);
        ShowWindow(v, SW_SHOWMINNOACTIVE);
        SetWindowPos(v, nullptr, 37 * i + 5, 11 * i + 7, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        views.push_back(v);
    }
    EXPECT_EQ(ArrangeIconicWindows(frame), (UINT)GetSystemMetrics(SM_CXICONSPACING));
    std::vector<POINT> at;
    for (HWND v : views) {
        RECT r = Rect(v);
        at.push_back(POINT{r.left, r.top});
        EXPECT_EQ(r.bottom, 300 - (64 - (r.bottom - r.top)) / 2)
            << "centred in the bottom row of slots";
        EXPECT_EQ(r.left % 64, 0);
    }
    EXPECT_TRUE(at[0].x != at[1].x && at[1].x != at[2].x && at[0].x != at[2].x);
    // The placement reports the slot as the minimised position.
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(views[1], &wp);
    EXPECT_EQ(wp.ptMinPosition.x, at[1].x);
    EXPECT_EQ(wp.showCmd, (UINT)SW_SHOWMINIMIZED);
}

// --- the vertical scroll bar ------------------------------------------------------------------

class ScrollBarTest : public FrameLoopTest {
protected:
    void SetUp() override
    {
        FrameLoopTest::SetUp();
        // 400 x 300 at (40, 30): the bar runs from y 22 to 296 at x 380..396
        // (window coordinates): arrows 16 high, a 226-pixel thumb travel.
        w = Make("history", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 40, 30, 400, 300);
        SetScrollRange(w, SB_VERT, 0, 500, TRUE);
        rec.Handle(w, WM_VSCROLL, [this](HWND h, UINT, WPARAM wp, LPARAM lp) -> LRESULT {
            codes.push_back(LOWORD(wp));
            EXPECT_EQ(lp, 0);
            if (LOWORD(wp) == SB_THUMBTRACK || LOWORD(wp) == SB_THUMBPOSITION) {
                positions.push_back(HIWORD(wp));
                SetScrollPos(h, SB_VERT, HIWORD(wp), TRUE);
            }
            return 0;
        });
        PumpMessages();
    }
    HWND w = nullptr;
    std::vector<int> codes, positions;
};

TEST_F(ScrollBarTest, ArrowsRepeatWhileHeld)
{
    headless::MouseDown(headless::Left, 40 + 388, 30 + 22 + 8);
    headless::MouseUp(headless::Left, 40 + 388, 30 + 22 + 8, 0, After(10));
    PumpMessages();
    EXPECT_EQ(codes, (std::vector<int>{SB_LINEUP, SB_ENDSCROLL}));
    codes.clear();
    // Held for 480 ms: at once, after 400 ms, then every 50 ms.
    headless::MouseDown(headless::Left, 40 + 388, 30 + 296 - 8);
    headless::MouseUp(headless::Left, 40 + 388, 30 + 296 - 8, 0, After(480));
    PumpMessages();
    EXPECT_EQ(codes, (std::vector<int>{SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_ENDSCROLL}));
}

TEST_F(ScrollBarTest, PageAreaAndThumb)
{
    headless::Click(40 + 388, 30 + 200);
    PumpMessages();
    EXPECT_EQ(codes, (std::vector<int>{SB_PAGEDOWN, SB_ENDSCROLL}));
    codes.clear();
    // The thumb sits at the top of its travel (38..54); taken by its middle
    // and moved half the travel down, it reports the middle of the range.
    Drag(POINT{40 + 388, 30 + 46}, {{40 + 388, 30 + 46 + 56}, {40 + 388, 30 + 46 + 113}});
    PumpMessages();
    EXPECT_EQ(codes,
              (std::vector<int>{SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    EXPECT_EQ(positions, (std::vector<int>{124, 250, 250}));
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 250);
}

}  // namespace

namespace {

// The main window's placement round trip: maximised, then minimised, it
// remembers both its normal rectangle and that it restores maximised.
TEST_F(FrameLoopTest, PlacementRemembersRestoringMaximised)
{
    HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 300, 200);
    ShowWindow(w, SW_SHOWMAXIMIZED);
    ShowWindow(w, SW_MINIMIZE);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(w, &wp));
    EXPECT_EQ(wp.showCmd, (UINT)SW_SHOWMINIMIZED);
    EXPECT_TRUE(wp.flags & WPF_RESTORETOMAXIMIZED);
    EXPECT_EQ(wp.rcNormalPosition.left, 30);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 240);
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(w));
    // Placed as a start-up would: a normal rectangle, shown maximised; the
    // restore goes to the rectangle.
    HWND v = Make("v", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    GetWindowPlacement(v, &p);
    p.rcNormalPosition = RECT{10, 20, 310, 220};
    p.showCmd = SW_SHOWMAXIMIZED;
    ASSERT_TRUE(SetWindowPlacement(v, &p));
    EXPECT_TRUE(IsZoomed(v));
    EXPECT_TRUE(IsWindowVisible(v));
    ShowWindow(v, SW_RESTORE);
    EXPECT_EQ(Rect(v).left, 10);
    EXPECT_EQ(Rect(v).bottom, 220);
}

// A maximised child fills its parent's client area, frame outside it.
TEST_F(FrameLoopTest, MaximisedChildFillsItsParent)
{
    HWND frame = Make("frame", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300);
    HWND view = Make(
        "view", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
        10, 10, 100, 80, frame);
    SendMessage(view, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(view));
    RECT c;
    GetClientRect(view, &c);
    EXPECT_EQ(c.right, 400);
    EXPECT_EQ(c.bottom, 300 - GetSystemMetrics(SM_CYCAPTION));
    POINT o{0, 0};
    ClientToScreen(view, &o);
    EXPECT_EQ(o.x, 50);
    // A maximised window is neither moved nor sized by its frame.
    EXPECT_EQ(SendMessage(view, WM_NCHITTEST, 0, MAKELPARAM(52, 80)), HTCLIENT);
    EXPECT_EQ(SendMessage(view, WM_NCHITTEST, 0, MAKELPARAM(200, 55)), HTCAPTION);
    SendMessage(view, WM_SYSCOMMAND, SC_RESTORE, 0);
    RECT r = Rect(view);
    EXPECT_EQ(r.left, 60);
    EXPECT_EQ(r.right - r.left, 100);
}

}  // namespace

}  // namespace nonclient_test
