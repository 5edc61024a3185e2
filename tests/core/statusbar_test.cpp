// The status bar along the bottom of the main window and the message window
// that floats near the cursor, in a running program.
#include "app/app_harness.h"
#include "shell/mainwnd.h"
#include "core/statusbar.h"
#include "core/winutil.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace statusbar_test {

using apptest::AppTest;

namespace {

using StatusBarTest = AppTest;

// A pane whose text pointer is null reads as "(none)", which keeps a null pointer out of
// std::string and tells it apart from a pane holding a blank.
std::string PaneText(int i)
{
    const char* t = StatusBar->panes[i].text;
    return t ? t : "(none)";
}

// The screen pixel where a world point appears in a viewport.
POINT ScreenPixelOf(VIEWPORT* vp, const double* p)
{
    double xy[2];
    // EXPECT and not ASSERT, because a fatal assertion can only return from a void function.
    EXPECT_EQ(ProjectPointToPixel(p, xy, vp), 1);
    // Rounding to whole pixels shifts the point by up to half a pixel on each axis, so callers
    // compare coordinates with a tolerance taken from the viewport's scale.
    POINT pt = {(LONG)lround(xy[0]), (LONG)lround(xy[1])};
    ClientToScreen(vp->hwnd, &pt);
    return pt;
}

TEST_F(StatusBarTest, PanesAreLaidOutInGroups)
{
    ASSERT_NE(StatusBar, nullptr);
    ASSERT_EQ(StatusBar->pane_count, 8);
    EXPECT_TRUE(IsWindowVisible(StatusBar->window));
    const int cw = StatusBar->char_width;
    const int widths[8] = {2, 8, 2, 8, 2, 8, 8, 8};
    EXPECT_EQ(StatusBar->panes[0].left, 10) << "right margin 8 - gap 3, then a gap and a pixel";
    for (int i = 0; i < 8; ++i) {
        const STATUSPANE& p = StatusBar->panes[i];
        // Each pane's width in characters covers its box plus the 2 pixels up to a joined
        // neighbour. With a char width of 8, pane 0 takes 16 pixels: left 10, right 24, and pane 1
        // starts at 26.
        EXPECT_EQ(p.right - p.left + 2, widths[i] * cw) << i;
        EXPECT_EQ(p.top, 3);
        EXPECT_EQ(p.bottom, StatusBar->height - 4);
        if (i == 0) continue;
        // Panes 0 to 5 form one group, the x, y and z labels each followed by a value; panes 6 and
        // 7 stand alone, 6 pixels from their left neighbour.
        bool joined = i <= 5;
        EXPECT_EQ(p.left - StatusBar->panes[i - 1].right, joined ? 2 : 6) << i;
        EXPECT_EQ((p.flags & kPaneJoined) != 0, joined) << i;
        // The flags come in pairs: a pane joined to its left neighbour means that neighbour gives
        // up its right edge. Pane 7 has no pane after it, so its flag is checked after the loop.
        EXPECT_EQ((StatusBar->panes[i - 1].flags & kPaneNoRightEdge) != 0, joined) << i;
    }
    EXPECT_EQ(StatusBar->panes[7].flags & kPaneNoRightEdge, 0u);
    EXPECT_EQ(PaneText(0), "x");
    EXPECT_EQ(PaneText(2), "y");
    EXPECT_EQ(PaneText(4), "z");
    // Along the bottom of the main window's client area.
    RECT bar, client;
    GetWindowRect(StatusBar->window, &bar);
    GetClientRect(MainWindow, &client);
    // The bottom of a RECT is exclusive for both rectangles, so the two values can be compared
    // without a one-pixel correction.
    POINT corner = {client.right, client.bottom};
    ClientToScreen(MainWindow, &corner);
    EXPECT_EQ(bar.bottom, corner.y);
    EXPECT_EQ(bar.bottom - bar.top, StatusBarHeight());
}

// Moving the mouse over a viewport shows the point under it on the
// construction plane.
TEST_F(StatusBarTest, ShowsTheCoordinatesUnderTheMouse)
{
    VIEWPORT* top = View("Top");
    VIEWPORT* front = View("Front");
    ASSERT_TRUE(top && front);
    // Each point lies on its viewport's construction plane, z = 0 for Top and y = 0 for Front; a
    // point off the plane would not come back as the same three coordinates.
    struct Case {
        VIEWPORT* vp;
        double p[3];
    } cases[] = {
        {top, {2, 3, 0}}, {top, {-4.5, 1.25, 0}}, {front, {1, 0, 2}}, {front, {-3, 0, -1.5}}};
    for (const Case& c : cases) {
        POINT at = ScreenPixelOf(c.vp, c.p);
        headless::MouseMove(at.x, at.y);
        // The mouse message has to be handled before the panes are read, otherwise they still show
        // the previous case.
        RunUntilIdle();
        // One pixel expressed in world units, plus a thousandth for the three decimals shown.
        double tolerance = 1.0 / c.vp->scale + 1e-3;
        for (int k = 0; k < 3; ++k) {
            // The values sit in panes 1, 3 and 5, between the labels.
            std::string text = PaneText(1 + 2 * k);
            EXPECT_NEAR(atof(text.c_str()), c.p[k], tolerance)
                << "pane " << 1 + 2 * k << ": " << text;
            EXPECT_EQ(text.find('.'), text.size() - 4) << "three decimals: " << text;
        }
        EXPECT_EQ(PaneText(6), " ") << "the value pane is cleared";
    }
}

TEST_F(StatusBarTest, TextsAndValues)
{
    ShowStatusValue(12.34567);
    EXPECT_EQ(PaneText(6), "12.346");
    ClearStatusValue();
    EXPECT_EQ(PaneText(6), " ");
    const double p[3] = {-1, 0.0005, 1e6};
    ShowCoordinates(p);
    EXPECT_EQ(PaneText(1), "-1.000");
    // The double nearest to 0.0005 lies slightly above it, so three decimals round up to 0.001.
    EXPECT_EQ(PaneText(3), "0.001");
    EXPECT_EQ(PaneText(5), "1000000.000");
    // Valid indexes run from 0 to 7. One past the end and a negative one are both refused with 0,
    // while a null text for a valid pane is accepted.
    EXPECT_EQ(SetStatusText(StatusBar, 8, "x"), 0);
    EXPECT_EQ(SetStatusText(StatusBar, -1, "x"), 0);
    EXPECT_EQ(SetStatusText(StatusBar, 7, nullptr), 1);
    EXPECT_EQ(PaneText(7), "(none)");

    // The same text again repaints nothing; another text repaints its pane.
    SetStatusText(StatusBar, 6, "same");
    RunUntilIdle();
    // Empties the update region left by the first change; without this the next check could not
    // tell an old repaint request from a new one.
    ValidateRect(StatusBar->window, nullptr);
    EXPECT_EQ(SetStatusText(StatusBar, 6, "same"), 1);
    RECT dirty;
    EXPECT_FALSE(GetUpdateRect(StatusBar->window, &dirty, FALSE));
    EXPECT_EQ(SetStatusText(StatusBar, 6, "other"), 1);
    ASSERT_TRUE(GetUpdateRect(StatusBar->window, &dirty, FALSE));
    const STATUSPANE& pane = StatusBar->panes[6];
    EXPECT_EQ(dirty.left, pane.left);
    // The update rectangle's right side is exclusive, so the + 1 brings the pane's own right pixel
    // column into the repaint.
    EXPECT_EQ(dirty.right, pane.right + 1);
}

// A group is drawn only while its last pane ends left of the client width
// minus the right margin: a narrowing bar loses pane 7, then 6, then 0 to 5.
TEST_F(StatusBarTest, ANarrowBarDropsWholeGroupsFromTheRight)
{
    const STATUSPANE* p = StatusBar->panes;
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // Samples one pixel of the pane's top edge, at left + 2 and top - 1, and takes the shadow
    // colour there as proof that the pane was drawn. For pane 0 that is client pixel (12, 2).
    auto drawn = [&](int i) {
        POINT pt = {p[i].left - 1, p[i].top - 1};
        ClientToScreen(StatusBar->window, &pt);
        return headless::ScreenPixel(pt.x + 3, pt.y) == shadow;
    };
    // Widths on both sides of each limit, with a right margin of 8. At right + 9 the test is right
    // < right + 1, so the group is drawn; at right + 8 it is right < right, so it is dropped.
    struct {
        int width;
        bool first, sixth, seventh;
    } cases[] = {
        {p[7].right + 9, true, true, true},   {p[7].right + 8, true, true, false},
        {p[6].right + 9, true, true, false},  {p[6].right + 8, true, false, false},
        {p[5].right + 9, true, false, false}, {p[5].right + 8, false, false, false},
    };
    RECT r;
    GetWindowRect(StatusBar->window, &r);
    POINT origin = {r.left, r.top};
    // MoveWindow places a child in its parent's client coordinates, whereas GetWindowRect answers
    // in screen coordinates.
    ScreenToClient(MainWindow, &origin);
    for (auto& c : cases) {
        // The main window's layout would undo the narrowing on its next size change.
        MoveWindow(StatusBar->window, origin.x, origin.y, c.width, StatusBar->height, TRUE);
        RunUntilIdle();
        UpdateWindow(StatusBar->window);
        // Pane 0 stands for the whole group of panes 0 to 5.
        EXPECT_EQ(drawn(0), c.first) << c.width;
        EXPECT_EQ(drawn(6), c.sixth) << c.width;
        EXPECT_EQ(drawn(7), c.seventh) << c.width;
    }
}

TEST_F(StatusBarTest, TheMessageWindowFloatsWithoutTakingTheFocus)
{
    HWND focus = GetFocus();
    EXPECT_EQ(HideMessageWindow(), 0) << "none yet";
    ShowMessageWindow("Pick a point", 100, 120);
    ASSERT_NE(MessageWindow, nullptr);
    EXPECT_TRUE(IsWindowVisible(MessageWindow));
    EXPECT_EQ(GetFocus(), focus);
    EXPECT_EQ(GetActiveWindow(), MainWindow);
    RECT r;
    GetWindowRect(MessageWindow, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 120);
    int small_width = r.right - r.left;
    EXPECT_GT(small_width, 8);
    char text[64];
    GetWindowText(MessageWindow, text, sizeof text);
    EXPECT_STREQ(text, "Pick a point");

    // Kept to show that later calls reuse this window instead of creating another.
    HWND note = MessageWindow;
    ShowMessageWindow("", 5, 5);
    ShowMessageWindow(nullptr, 5, 5);
    GetWindowRect(MessageWindow, &r);
    EXPECT_EQ(MessageWindow, note);
    EXPECT_EQ(r.left, 100) << "an empty text changes nothing";

    ShowMessageWindow("A much longer note than the first one", 100, 120);
    EXPECT_EQ(MessageWindow, note) << "the same window is reused";
    GetWindowRect(MessageWindow, &r);
    EXPECT_GT(r.right - r.left, small_width);

    // Near the screen's edge the note is kept on the screen.
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // Only 3 by 2 pixels would fit at this position, so the note is shifted left and up until its
    // exclusive right and bottom equal the screen size.
    ShowMessageWindow("Edge", sw - 3, sh - 2);
    GetWindowRect(MessageWindow, &r);
    EXPECT_EQ(r.right, sw);
    EXPECT_EQ(r.bottom, sh);

    // Hiding also resets MessageWindow to null, and a second call therefore reports 0 again.
    EXPECT_NE(HideMessageWindow(), 0);
    EXPECT_EQ(MessageWindow, nullptr);
    EXPECT_EQ(HideMessageWindow(), 0);
}

TEST_F(StatusBarTest, MouseMovesOverTheNoteReachTheViewportBelow)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double p[3] = {1.5, -2, 0};
    POINT at = ScreenPixelOf(top, p);
    // Puts the point 10 pixels right of and 5 below the note's corner. The assertion below guards
    // this, since a note beside the point would prove nothing.
    ShowMessageWindow("Over the viewport", at.x - 10, at.y - 5);
    RECT r;
    GetWindowRect(MessageWindow, &r);
    ASSERT_TRUE(PtInRect(&r, at)) << "the note covers the point";
    headless::MouseMove(at.x, at.y);
    RunUntilIdle();
    // The system still finds the note under the cursor, so the coordinates below can only be right
    // if the move is passed on to the viewport.
    EXPECT_EQ(WindowFromPoint(at), MessageWindow);
    EXPECT_NEAR(atof(PaneText(1).c_str()), 1.5, 1.0 / top->scale + 1e-3);
    EXPECT_NEAR(atof(PaneText(3).c_str()), -2.0, 1.0 / top->scale + 1e-3);
    HideMessageWindow();
}

using WindowUtilities = AppTest;

TEST_F(WindowUtilities, RectanglesTextsAndKeys)
{
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // A rectangle is shifted, not shrunk: sw - 10 to sw + 30 keeps its width of 40 and becomes sw
    // - 40 to sw. When it is wider than the screen the left edge wins, and the right side stays
    // outside at sw + 100.
    struct {
        RECT in, out;
    } cases[] = {
        {{sw - 10, 10, sw + 30, 40}, {sw - 40, 10, sw, 40}}, {{-20, -5, 30, 20}, {0, 0, 50, 25}},
        {{100, 0, sw + 200, 10}, {0, 0, sw + 100, 10}},  // wider than the screen
        {{5, sh - 1, 25, sh + 9}, {5, sh - 10, 25, sh}},     {{5, 6, 7, 8}, {5, 6, 7, 8}},
    };
    for (auto& c : cases) {
        RECT r = c.in;
        ClampRectToScreen(&r);
        EXPECT_TRUE(EqualRect(&r, &c.out))
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }

    RECT inside;
    GetWindowRectInParent(StatusBar->window, &inside);
    RECT client;
    GetClientRect(MainWindow, &client);
    EXPECT_EQ(inside.left, 0);
    EXPECT_EQ(inside.bottom, client.bottom);

    char* title = GetWindowTextCopy(MainWindow);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "Brontivane 1.0 - Untitled.3dm");
    // The copy is allocated on the heap and belongs to the caller.
    free(title);
    EXPECT_EQ(GetWindowTextCopy(nullptr), nullptr);

    EXPECT_EQ(HighWord(0x12345678u), 0x1234);
    // IsZoomed promises only a nonzero value, while the wrapper answers exactly 1.
    EXPECT_EQ(IsWindowMaximized(MainWindow), IsZoomed(MainWindow) ? 1 : 0);
    EXPECT_EQ(ShiftKeyDown(), 0);
    headless::KeyDown(VK_SHIFT);
    RunUntilIdle();
    EXPECT_EQ(ShiftKeyDown(), 1);
    EXPECT_EQ(CtrlKeyDown(), 0);
    headless::KeyUp(VK_SHIFT);
    RunUntilIdle();
    EXPECT_EQ(ShiftKeyDown(), 0);
}

}  // namespace

}  // namespace statusbar_test
