// Toolbox windows in the running program, headless: the size rule, hit
// zones, painting pixel by pixel, and presses that queue commands which the
// main loop then echoes and runs.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/settings.h"
#include "palettes/toolbox.h"
#include "platform/test.h"
#include "render/dib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace toolbox_window_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

namespace {

// Names of the commands run, in order. It outlives each test in the process, so SetUp empties it.
std::vector<std::string> g_ran;
// Each run is noted twice: in g_ran for exact comparison, and at the console, where a test can
// look for it beside the echoed command line.
int Ran(const char* name)
{
    g_ran.push_back(name);
    ConsolePrintf("ran %s\n", name);
    return 1;
}
// A command function takes no arguments, so each one has to pass its own name on.
int Alpha()
{
    return Ran("Alpha");
}
int Beta()
{
    return Ran("Beta");
}
int Gamma()
{
    return Ran("Gamma");
}

// Command text for each mouse button, where an empty string means that button runs nothing, and
// the colour that fills the picture.
struct Spec {
    const char* left;
    const char* right;
    COLORREF colour;
};

class ToolboxWindow : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        RegisterCommand("Alpha", Alpha);
        RegisterCommand("Beta", Beta);
        RegisterCommand("Gamma", Gamma);
        g_ran.clear();
        // A button whose command toggles GridSnap is drawn pressed while the setting is on, so
        // every test starts with it off.
        GridSnap = 0;
    }
    // A shown floating toolbox at (x, y) with the given buttons in display
    // order, `columns` wide.
    TOOLBOXREC* Build(const std::vector<Spec>& specs, int columns = 3, int x = 300, int y = 200)
    {
        TOOLBOXREC* t = NewToolbox();
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        for (const Spec& s : specs) {
            // Buttons are numbered from the oldest, so adding them in the order of specs gives
            // specs[i] display index i.
            TOOLBUTTON* b = NewToolboxButton(t);
            SetButtonString(&b->left_command, s.left);
            SetButtonString(&b->right_command, s.right);
            DIB* d = CreateDIB(24, 24, 24);
            FillDIB(d, GetRValue(s.colour), GetGValue(s.colour), GetBValue(s.colour));
            // The picture is copied into the toolbox's strip, so the DIB can be freed straight
            // away.
            SetButtonImage(b, d);
            free(d);
        }
        UpdateToolboxBitmap(t);
        int fx = GetSystemMetrics(SM_CXFRAME);
        // The width asks for whole 28-pixel cells plus the frame on both sides; three columns ask
        // for 84 + 2 * fx. The height of 50 is only nominal, since the window sets its own from
        // the rows needed, and it takes no more columns than it has buttons.
        SetWindowPos(t->hwnd, nullptr, x, y, columns * 28 + 2 * fx, 50, SWP_NOZORDER | SWP_NOACTIVATE);
        // Showing without activating leaves the focus on the main window, which later checks rely
        // on.
        ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
        RunUntilIdle();
        return t;
    }
    // Hit zones and button rectangles are in client coordinates, while the headless mouse and
    // ScreenPixel use screen ones, so points pass through here.
    POINT ScreenOf(const TOOLBOXREC* t, int cx, int cy)
    {
        POINT p{cx, cy};
        ClientToScreen(t->hwnd, &p);
        return p;
    }
    POINT ButtonCentre(const TOOLBOXREC* t, int index)
    {
        RECT r = ButtonRect(t, index);
        return ScreenOf(t, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

TEST_F(ToolboxWindow, TheSizeRuleSnapsToWholeCells)
{
    int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    TOOLBOXREC* empty = NewToolbox();
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->name, "noname00");
    EXPECT_FALSE(IsWindowVisible(empty->hwnd)) << "made hidden";
    RECT wr;
    GetWindowRect(empty->hwnd, &wr);
    EXPECT_EQ(wr.right - wr.left, 3 * 28 + 2 * fx) << "an empty toolbox is 3 cells wide";
    EXPECT_EQ(wr.bottom - wr.top, 28 + 2 * fy + TitleHeight - 1) << "and 1 cell high";
    // New toolboxes cascade from (120, 120) for the rest of the process:
    // earlier tests may have stepped it on, past the screen's edge and on
    // again from (150, 150).
    const LONG first_left = wr.left;
    EXPECT_GE(wr.left, 120);
    EXPECT_TRUE((wr.left - 120) % (TitleHeight + 1) == 0 || (wr.left - 150) % (TitleHeight + 1) == 0)
        << "on the cascade from 120 or from 150: " << wr.left;
    // Each step moves the default position equally right and down, so left and top stay equal.
    EXPECT_EQ(wr.top, wr.left);
    TOOLBOXREC* second = NewToolbox();
    GetWindowRect(second->hwnd, &wr);
    EXPECT_EQ(wr.left, first_left + TitleHeight + 1) << "the default position steps on";
    EXPECT_STREQ(second->name, "noname01");

    TOOLBOXREC* t = Build({{"", "", 0}, {"", "", 0}, {"", "", 0}, {"", "", 0}, {"", "", 0}});
    struct Case {
        // With five buttons, 27 spare pixels do not make a fourth column, and room for seven gives
        // only five. A width of 5 still gives one column. Two columns need three rows, because 5 /
        // 2 is rounded up.
        int width, columns, rows;
    } cases[] = {
        {3 * 28 + 2 * fx, 3, 2}, {3 * 28 + 2 * fx + 27, 3, 2}, {7 * 28 + 2 * fx, 5, 1},
        {28 + 2 * fx, 1, 5},     {5, 1, 5},                     {2 * 28 + 2 * fx, 2, 3},
    };
    for (const Case& c : cases) {
        // The call stores columns and rows in the toolbox as well as returning the outer size, so
        // both are checked.
        SIZE s = FitToolboxSize(t, c.width);
        EXPECT_EQ(t->columns, c.columns) << c.width;
        EXPECT_EQ(t->rows, c.rows) << c.width;
        EXPECT_EQ(s.cx, 28 * c.columns + 2 * fx) << c.width;
        EXPECT_EQ(s.cy, 28 * c.rows + 2 * fy + TitleHeight - 1) << c.width;
        // The window takes the same size when resized to that width.
        SetWindowPos(t->hwnd, nullptr, 0, 0, c.width, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The 300 asked for is ignored: the window's height follows from the rows that its new
        // width leaves.
        GetWindowRect(t->hwnd, &wr);
        EXPECT_EQ(wr.right - wr.left, s.cx);
        EXPECT_EQ(wr.bottom - wr.top, s.cy);
    }
}

TEST_F(ToolboxWindow, HitZonesAndButtonIndices)
{
    TOOLBOXREC* t = Build({{"", "", 0}, {"", "", 0}, {"", "", 0}, {"", "", 0}, {"", "", 0}});
    RECT cr;
    GetClientRect(t->hwnd, &cr);
    int w = cr.right, h = cr.bottom, th = TitleHeight;
    ASSERT_EQ(t->columns, 3);
    struct Case {
        // Zone 6 is outside the client area, 4 the button area, 1 the title bar, 2 the close box
        // at its left end and 3 the minimize box at its right end.
        int x, y, zone;
    } several[] = {
        {-1, 5, 6},       {w, 5, 6},          {5, -1, 6},         {0, h, 6},
        {0, th, 4},       {w - 1, h - 1, 4},  {th - 2, 0, 2},     {th - 1, 0, 1},
        {w - th, 0, 1},   {w - th + 1, 0, 3}, {w - 1, th - 1, 3}, {0, th - 1, 2},
    };
    for (const Case& c : several) EXPECT_EQ(ToolboxHitTest(t, c.x, c.y), c.zone) << c.x << "," << c.y;
    struct Index {
        // The index is plain cell arithmetic and is not checked against the buttons. Column 2 of
        // row 1 gives 3 + 2 = 5 though the last button is 4, and x = 84 gives 3 though the columns
        // end at 2. A caller must allow for an index with no button.
        int x, y, index;
    } indices[] = {
        {0, th - 1, -1}, {0, th, 0}, {27, th + 27, 0}, {28, th, 1}, {2 * 28, th + 28, 5}, {84, th, 3},
    };
    for (const Index& c : indices) EXPECT_EQ(ButtonIndexAt(t, c.x, c.y), c.index) << c.x << "," << c.y;
    // In three columns button 4 is column 1 of row 1, so its left is 28 and its top one cell below
    // the first row, which starts at TitleHeight - 1.
    RECT r = ButtonRect(t, 4);
    EXPECT_EQ(r.left, 28);
    EXPECT_EQ(r.top, 28 + th - 1);
    EXPECT_EQ(r.right, 56);
    EXPECT_EQ(r.bottom, 56 + th - 1);

    int fx = GetSystemMetrics(SM_CXFRAME);
    SetWindowPos(t->hwnd, nullptr, 0, 0, 28 + 2 * fx, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(t->hwnd, &cr);
    w = cr.right;
    ASSERT_EQ(t->columns, 1);
    // In a single column the client area is only 28 pixels wide, so each box gives up 4 pixels to
    // leave some title bar to drag. The left box's last column moves from th - 2 to th - 6.
    Case one[] = {{th - 6, 0, 2}, {th - 5, 0, 1}, {w - th + 4, 0, 1}, {w - th + 5, 0, 3}};
    for (const Case& c : one) EXPECT_EQ(ToolboxHitTest(t, c.x, c.y), c.zone) << "one column " << c.x;

    // In these cases sides 1 and 2 have an 8-pixel strip along the top and sides 3 and 4 one along
    // the left, with the buttons starting at 8. Side 5 keeps the title bar and answers like a
    // floating toolbox.
    struct Docked {
        int side, x, y, zone, index;
    } docked[] = {
        {1, 0, 7, 5, -1}, {1, 0, 8, 4, 0}, {2, 0, 8 + 28, 4, 1}, {3, 7, 0, 5, -1},
        {4, 8, 0, 4, 0},  {5, 0, th - 1, 1, -1}, {5, 0, th, 4, 0},
    };
    for (const Docked& c : docked) {
        // Only the field changes, not the window, because the hit test reads the side from the
        // record. The toolbox is still one column wide, so y = 8 + 28 on side 2 is button 1.
        t->dock_side = c.side;
        EXPECT_EQ(ToolboxHitTest(t, c.x, c.y), c.zone) << "side " << c.side << " " << c.x << "," << c.y;
        EXPECT_EQ(ButtonIndexAt(t, c.x, c.y), c.index) << "side " << c.side;
    }
    t->dock_side = 0;
}

// The bevels as tabled, drawn independently: a line from a to b sets every
// pixel from a up to but not including b.
struct Canvas {
    int w, h;
    std::vector<COLORREF> px;
    Canvas(int width, int height, COLORREF bg) : w(width), h(height), px((size_t)(width * height), bg) {}
    // Points off the canvas are dropped, since the bevel lines of the last column start one pixel
    // past its right edge.
    void Set(int x, int y, COLORREF c)
    {
        if (x >= 0 && x < w && y >= 0 && y < h) px[(size_t)(y * w + x)] = c;
    }
    // Each step moves by the sign of the difference, so segments must be level, upright or at 45
    // degrees; any other slope would step past its end and not stop. A corner is drawn by the
    // segment that starts there, so only the last point of the path is left out.
    void Poly(std::vector<POINT> p, COLORREF c)
    {
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            int x = p[i].x, y = p[i].y;
            int dx = (p[i + 1].x > x) - (p[i + 1].x < x), dy = (p[i + 1].y > y) - (p[i + 1].y < y);
            while (x != p[i + 1].x || y != p[i + 1].y) {
                Set(x, y, c);
                x += dx;
                y += dy;
            }
        }
    }
    // The right and bottom edges are left out, as with a RECT.
    void Fill(int l, int t, int r, int b, COLORREF c)
    {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) Set(x, y, c);
    }
};

TEST_F(ToolboxWindow, PaintingDrawsTheTabledBevelsPicturesAndLinkMarker)
{
    const COLORREF white = RGB(255, 255, 255), light = RGB(192, 192, 192), dark = RGB(128, 128, 128);
    // The marker case needs a toolbox of this name to exist. It is never shown, so it cannot cover
    // the pixels read below.
    TOOLBOXREC* target = NewToolbox();
    RenameToolbox(target, "Target");
    std::vector<Spec> specs = {{"Alpha", "", RGB(200, 30, 30)},
                               {"Beta", "", RGB(30, 200, 30)},
                               {"GridSnap Toggle", "", RGB(30, 30, 200)},
                               {"Gamma", "", RGB(120, 60, 10)},
                               {"", "", RGB(10, 120, 60)}};
    TOOLBOXREC* t = Build(specs, 3);
    ButtonAtIndex(t, 1)->up = 0;                                 // pressed
    // The different case is deliberate, as links find their toolbox whatever the case.
    SetButtonString(&ButtonAtIndex(t, 3)->link, "TARGET");      // marker
    SetButtonString(&ButtonAtIndex(t, 4)->link, "nowhere");     // names nothing: no marker
    for (int snap : {1, 0}) {
        GridSnap = snap;
        // The setting is changed directly, without its command, so the repaint has to be asked for
        // here.
        InvalidateAllToolboxes();
        RunUntilIdle();
        RECT cr;
        GetClientRect(t->hwnd, &cr);
        Canvas want(cr.right, cr.bottom, light);
        for (int k = 0; k < 5; ++k) {
            TOOLBUTTON* b = ButtonAtIndex(t, k);
            RECT c = ButtonRect(t, k);
            int l = c.left, tp = c.top, r = c.right, bm = c.bottom;
            // A button looks pressed either because it is held or because the setting it toggles
            // is on, which here applies to button 2 alone.
            bool pressed = !b->up || (k == 2 && snap);
            if (!pressed) {
                // The order matters, because later lines replace earlier ones where they meet: the
                // dark edge takes the top right and bottom left corners from the white one. The
                // lines start at r, one pixel into the next cell, where the next button draws over
                // them; after the last button that pixel stays.
                want.Poly({{r, tp}, {l, tp}, {l, bm}}, white);
                want.Poly({{r, tp + 1}, {l + 1, tp + 1}, {l + 1, bm}}, light);
                want.Poly({{r - 1, tp}, {r - 1, bm - 1}, {l - 1, bm - 1}}, dark);
                want.Poly({{r - 2, tp + 1}, {r - 2, bm - 2}, {l, bm - 2}}, dark);
                want.Fill(l + 2, tp + 2, l + 26, tp + 26, specs[(size_t)k].colour);
                if (k == 3) {
                    // The marker is a dark 5 by 5 square with a white 3 by 3 middle. It is drawn
                    // last because it covers the cell's corner, bevel and picture alike.
                    want.Fill(r - 5, bm - 5, r, bm, dark);
                    want.Fill(r - 4, bm - 4, r - 1, bm - 1, white);
                }
            } else {
                want.Poly({{r, tp + 1}, {l + 1, tp + 1}, {l + 1, bm}}, dark);
                want.Poly({{r, tp}, {l, tp}, {l, bm}}, dark);
                want.Poly({{r - 1, tp}, {r - 1, bm - 1}, {l - 1, bm - 1}}, white);
                // A pressed picture sits one pixel further right and down, from l + 3 to l + 26,
                // which still leaves the white edge at r - 1 clear.
                want.Fill(l + 3, tp + 3, l + 27, tp + 27, specs[(size_t)k].colour);
            }
        }
        int bad = 0;
        // The title bar rows are skipped, as the canvas does not draw them. Both loops stop after
        // five bad pixels, so one misplaced line does not flood the output.
        for (int y = TitleHeight; y < cr.bottom && bad < 5; ++y)
            for (int x = 0; x < cr.right && bad < 5; ++x) {
                POINT p = ScreenOf(t, x, y);
                COLORREF got = headless::ScreenPixel(p.x, p.y);
                if (got != want.px[(size_t)(y * cr.right + x)]) {
                    ++bad;
                    ADD_FAILURE() << "snap " << snap << " pixel " << x << "," << y << " is " << std::hex << got
                                  << " not " << want.px[(size_t)(y * cr.right + x)];
                }
            }
    }
}

TEST_F(ToolboxWindow, ClicksQueueTheirCommandsAsTypedInput)
{
    TOOLBOXREC* t = Build({{"Alpha", "Gamma", RGB(200, 0, 0)}, {"Beta", "", RGB(0, 200, 0)}, {"", "", RGB(0, 0, 200)}});
    struct Case {
        const char* what;
        int button;     // pressed
        int release;    // released over this index, -1 off the buttons
        int mouse;
        std::vector<std::string> ran;
    } cases[] = {
        {"left click", 0, 0, headless::Left, {"Alpha"}},
        {"right click", 0, 0, headless::Right, {"Gamma"}},
        {"slide onto a neighbour", 0, 1, headless::Left, {"Beta"}},
        {"release off the buttons", 0, -1, headless::Left, {}},
        {"empty left command", 2, 2, headless::Left, {}},
        {"empty right command", 1, 1, headless::Right, {}},
    };
    for (const Case& c : cases) {
        g_ran.clear();
        // The last line is the prompt that the echo will complete, so the text is taken from there
        // and can match the prompt and command together.
        size_t from = ConsoleLines().size() - 1;
        POINT down = ButtonCentre(t, c.button);
        POINT up = c.release >= 0 ? ButtonCentre(t, c.release) : ScreenOf(t, 200, 200);
        if (c.release < 0) {
            // A point 20 pixels past the window's lower right corner is off every button whatever
            // size the toolbox took.
            RECT wr;
            GetWindowRect(t->hwnd, &wr);
            up = POINT{wr.right + 20, wr.bottom + 20};
        }
        // The whole gesture is sent before RunUntilIdle. The command comes from the button under
        // the release, not the one pressed, so pressing Alpha and sliding onto its neighbour runs
        // Beta.
        headless::MouseMove(down.x, down.y);
        headless::MouseDown(c.mouse, down.x, down.y);
        headless::MouseMove(up.x, up.y);
        headless::MouseUp(c.mouse, up.x, up.y);
        RunUntilIdle();
        EXPECT_EQ(g_ran, c.ran) << c.what;
        std::string text = ConsoleTextFrom(from);
        // A press that runs nothing has no echo to look for; the comparison with g_ran already
        // covers it.
        if (!c.ran.empty()) {
            EXPECT_NE(text.find("Command: " + c.ran[0] + "\n"), std::string::npos) << c.what << ":\n" << text;
            EXPECT_NE(text.find("ran " + c.ran[0]), std::string::npos) << c.what << ":\n" << text;
        }
        EXPECT_EQ(GetFocus(), MainWindow) << c.what;
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
        // Every button must be up again, including one that was slid over or left before the
        // release.
        for (TOOLBUTTON* b = t->first_button; b; b = b->next) EXPECT_EQ(b->up, 1) << c.what;
    }
}

TEST_F(ToolboxWindow, KeysDuringAPressAreDroppedAndAQuitIsKept)
{
    TOOLBOXREC* t = Build({{"Alpha", "", RGB(200, 0, 0)}});
    POINT p = ButtonCentre(t, 0);
    headless::MouseMove(p.x, p.y);
    headless::MouseDown(headless::Left, p.x, p.y);
    // The keys arrive between press and release. If they were kept, Beta would be standing at the
    // prompt afterwards.
    headless::Type("Beta");
    headless::MouseUp(headless::Left, p.x, p.y);
    RunUntilIdle();
    EXPECT_EQ(g_ran, std::vector<std::string>{"Alpha"});
    EXPECT_EQ(apptest::CurrentLine(), "Command: ") << "typed keys went to nothing";

    // A quit arriving while a button is held is posted back for the main loop.
    RECT c = ButtonRect(t, 0);
    // The quit is already waiting when the press begins, and no release is sent, so the quit is
    // what has to end the press.
    PostQuitMessage(5);
    PressButton(t, 1, c.left + 5, c.top + 5);
    MSG m;
    // Taking the quit out of the queue proves that it was posted back, exit code included, and
    // keeps it from reaching whatever runs messages next.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_EQ(ButtonAtIndex(t, 0)->up, 1);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ToolboxWindow, AModalStateDisablesEveryToolbox)
{
    TOOLBOXREC* a = Build({{"Alpha", "", 0}});
    // The second toolbox is placed well away from the first, so it cannot cover the point clicked
    // below.
    TOOLBOXREC* b = Build({{"Beta", "", 0}}, 1, 100, 100);
    // Disabling the main window stands in for a modal dialog, and the toolboxes are expected to
    // follow its state both ways.
    EnableWindow(MainWindow, FALSE);
    EXPECT_FALSE(IsWindowEnabled(a->hwnd));
    EXPECT_FALSE(IsWindowEnabled(b->hwnd));
    POINT p = ButtonCentre(a, 0);
    headless::Click(p.x, p.y);
    RunUntilIdle();
    EXPECT_TRUE(g_ran.empty()) << "a disabled toolbox takes no click";
    EnableWindow(MainWindow, TRUE);
    EXPECT_TRUE(IsWindowEnabled(a->hwnd));
    EXPECT_TRUE(IsWindowEnabled(b->hwnd));
    // The same point is clicked again, so the only difference from the refused click is the
    // enabled state.
    headless::Click(p.x, p.y);
    RunUntilIdle();
    EXPECT_EQ(g_ran, std::vector<std::string>{"Alpha"});
    EXPECT_EQ(GetFocus(), MainWindow);
}

TEST_F(ToolboxWindow, ACommandTooLongForTheQueueIsRefusedWhole)
{
    // Ten characters more than the queue can hold, so the text cannot fit even when the queue is
    // empty.
    std::string huge((size_t)CommandQueueRoom() + 10, 'x');
    TOOLBOXREC* t = Build({{huge.c_str(), "", 0}, {"Alpha", "", 0}});
    for (int k : {0, 1}) {
        POINT p = ButtonCentre(t, k);
        headless::Click(p.x, p.y);
        // Messages run after each click, so Alpha is queued only once the refused command has been
        // dealt with. A part of the long text left behind would spoil Alpha's line.
        RunUntilIdle();
    }
    EXPECT_EQ(g_ran, std::vector<std::string>{"Alpha"}) << "the refused text left the queue usable";
    EXPECT_EQ(CommandBuffer[0], 0);
}

TEST_F(ToolboxWindow, TitleBarBoxesAndDragging)
{
    TOOLBOXREC* t = Build({{"Alpha", "", 0}, {"Beta", "", 0}});
    RECT before;
    GetWindowRect(t->hwnd, &before);
    // Client point (40, 3) is on the title bar between its two boxes, so the press starts a drag.
    POINT grab = ScreenOf(t, 40, 3);
    headless::MouseMove(grab.x, grab.y);
    headless::MouseDown(headless::Left, grab.x, grab.y);
    headless::MouseMove(grab.x + 30, grab.y + 50);
    headless::MouseUp(headless::Left, grab.x + 30, grab.y + 50);
    RunUntilIdle();
    RECT after;
    GetWindowRect(t->hwnd, &after);
    EXPECT_EQ(after.left, before.left + 30);
    EXPECT_EQ(after.top, before.top + 50);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    // A move by the user counts as a change to the toolbox, so it is marked modified.
    EXPECT_EQ(t->modified, 1);
    EXPECT_EQ(GetFocus(), MainWindow);

    // Escape takes a drag back.
    grab = ScreenOf(t, 40, 3);
    headless::MouseDown(headless::Left, grab.x, grab.y);
    headless::MouseMove(grab.x + 30, grab.y + 50);
    // Escape comes before the release, while the drag is still going on. The window must return to
    // where the first drag left it, not to where it was built.
    headless::KeyDown(VK_ESCAPE);
    headless::MouseUp(headless::Left, grab.x + 30, grab.y + 50);
    RunUntilIdle();
    RECT same;
    GetWindowRect(t->hwnd, &same);
    EXPECT_EQ(same.left, after.left);
    EXPECT_EQ(same.top, after.top);

    // The minimize box minimizes; the system's restore is refused until a
    // double-click clears the flag; the close box hides.
    RECT cr;
    GetClientRect(t->hwnd, &cr);
    // Three pixels in from the right end is inside the minimize box.
    POINT min = ScreenOf(t, cr.right - 3, 3);
    headless::Click(min.x, min.y);
    RunUntilIdle();
    EXPECT_TRUE(IsIconic(t->hwnd));
    EXPECT_EQ(t->minimized, 1);
    SendMessage(t->hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(IsIconic(t->hwnd)) << "restore refused";
    // The double-click only clears the flag and does not restore the window itself, so the restore
    // has to be sent again. SendMessage returns once the window has handled it, so the flag can be
    // read at once.
    SendMessage(t->hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    EXPECT_EQ(t->minimized, 0);
    SendMessage(t->hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(t->hwnd));
    RunUntilIdle();
    // The point is worked out after the restore, since a minimized window's client area is not
    // where the toolbox's was.
    POINT close = ScreenOf(t, 2, 3);
    headless::Click(close.x, close.y);
    RunUntilIdle();
    EXPECT_FALSE(IsWindowVisible(t->hwnd));
    EXPECT_EQ(FindToolbox(t->name), t) << "closing hides, the toolbox stays";
    EXPECT_EQ(GetFocus(), MainWindow);
}

TEST_F(ToolboxWindow, ClassAndLifetime)
{
    TOOLBOXREC* t = Build({{"Alpha", "", 0}});
    EXPECT_EQ(IsToolboxWindow(t->hwnd), 1);
    EXPECT_EQ(IsToolboxWindow(MainWindow), 0);
    // Being owned by the main window keeps the toolbox above it and destroys it along with it.
    EXPECT_EQ(GetWindow(t->hwnd, GW_OWNER), MainWindow);
    EXPECT_EQ(ToolboxFromWindow(t->hwnd), t);
    EXPECT_EQ(ToolboxCount(), 1);
    // This frees the record too, so t must not be used after this line; only the count is read.
    DestroyWindow(t->hwnd);
    EXPECT_EQ(ToolboxCount(), 0) << "the window's end frees the record";
    Build({{"Alpha", "", 0}});
    Build({{"Beta", "", 0}});
    DestroyAllToolboxes();
    EXPECT_EQ(ToolboxList, nullptr);
    // Left to the main window's end at closing.
    Build({{"Gamma", "", 0}});
}

}  // namespace

}  // namespace toolbox_window_test
