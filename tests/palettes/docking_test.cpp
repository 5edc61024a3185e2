// Docking, dragging, tooltips and cascades in the running program,
// headless: the main window's layout table, title drags that dock and
// undock, button drags that move, copy, link and delete, the tooltip's
// timing and place, and linked toolboxes opened as cascades.  Input is
// injected on the virtual clock; a loop that holds the capture takes the
// events scheduled for it as they fall due.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/statusbar.h"
#include "core/winutil.h"
#include "palettes/layout.h"
#include "palettes/toolbox.h"
#include "palettes/workspace.h"
#include "platform/queue.h"
#include "platform/test.h"
#include "render/dib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace docking_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using headless::After;

namespace {

// Names of the commands run, in order. The list is global because command functions take no
// arguments and cannot reach the fixture; SetUp empties it for each test.
std::vector<std::string> g_ran;
// Leaves two traces of a run, the name in g_ran and a line such as "ran Beta" in the console, and
// returns 1 as the command's result.
int RanCommand(const char* name)
{
    g_ran.push_back(name);
    ConsolePrintf("ran %s\n", name);
    return 1;
}
int AlphaCmd()
{
    return RanCommand("Alpha");
}
int BetaCmd()
{
    return RanCommand("Beta");
}
int GammaCmd()
{
    return RanCommand("Gamma");
}
int DeltaCmd()
{
    return RanCommand("Delta");
}

// GetWindowRect answers in screen coordinates, so both corners are converted to the parent's
// client area, where the layout's sums are made. The result includes the child's borders.
RECT ClientRectIn(HWND parent, HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(parent, &a);
    ScreenToClient(parent, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

// Reads the screen row by row, so pixel (x, y) is at index y * w + x; ChangedOutside relies on
// that order.
std::vector<COLORREF> ScreenPixels()
{
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    std::vector<COLORREF> px;
    px.reserve((size_t)(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px.push_back(headless::ScreenPixel(x, y));
    return px;
}

// Pixels that differ outside the given screen rectangles.
int ChangedOutside(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b, std::vector<RECT> keep)
{
    // Both snapshots must have been taken at the present screen size, as the loops index them by
    // it. With no rectangles to keep, the whole screen is compared.
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN), n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool inside = false;
            // Right and bottom edges are exclusive, as is usual for a RECT, and overlapping
            // rectangles do no harm since one hit is enough.
            for (const RECT& r : keep)
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) inside = true;
            if (!inside && a[(size_t)(y * w + x)] != b[(size_t)(y * w + x)]) ++n;
        }
    return n;
}

// Builds toolboxes of known size and colour, docks them without a drag, and turns button indexes
// into screen points. Input goes through the headless queue, so a test schedules a whole gesture
// first and then lets RunUntilIdle and Settle play it out.
class Docking : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        RegisterCommand("Alpha", AlphaCmd);
        RegisterCommand("Beta", BetaCmd);
        RegisterCommand("Gamma", GammaCmd);
        RegisterCommand("Delta", DeltaCmd);
        g_ran.clear();
    }
    // Makes a floating toolbox with one button per command, the first command at index 0. Titles
    // are the toolbox's name and the index, such as "Draw 0", by which the tooltip and cascade
    // tests recognise a button.
    TOOLBOXREC* Build(const char* name, const std::vector<const char*>& commands, int columns, int x, int y)
    {
        TOOLBOXREC* t = NewToolbox();
        EXPECT_NE(t, nullptr);
        RenameToolbox(t, name);
        int k = 0;
        for (const char* c : commands) {
            TOOLBUTTON* b = NewToolboxButton(t);
            SetButtonString(&b->left_command, c);
            SetButtonString(&b->title, (std::string(name) + " " + std::to_string(k)).c_str());
            DIB* d = CreateDIB(24, 24, 24);
            // Each button gets a plain colour of its own. The second button of "Draw" is filled
            // with 50, 180 and 204, the last being 68 * 3 from the letter D, so a picture can be
            // traced to its toolbox.
            FillDIB(d, 30 * k + 20, 200 - 20 * k, (int)(name[0] * 3 % 256));
            SetButtonImage(b, d);
            free(d);
            ++k;
        }
        UpdateToolboxBitmap(t);
        // Wide enough for the wanted columns of 28 pixel cells and the frame on both sides: three
        // columns take 84 pixels plus two frame widths.
        SetWindowPos(t->hwnd, nullptr, x, y, columns * 28 + 2 * GetSystemMetrics(SM_CXFRAME), 50,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
        RunUntilIdle();
        return t;
    }
    // Docks directly, without a drag. Side 1 is the left edge and side 3 the top in these tests.
    // Each call takes the next order number, so toolboxes are laid out in the order in which they
    // were docked.
    void Dock(TOOLBOXREC* t, int side)
    {
        DockToolboxWindow(t);
        t->dock_side = side;
        t->dock_order = NextDockOrder++;
        // The side and the order must be set before this call, since the layout places the toolbox
        // by them.
        LayoutMainWindow();
        RunUntilIdle();
    }
    POINT Screen(const TOOLBOXREC* t, int x, int y)
    {
        POINT p{x, y};
        ClientToScreen(t->hwnd, &p);
        return p;
    }
    // ButtonRect gives client coordinates while the injected mouse wants screen ones, hence the
    // conversion. Asked for afresh before a drag, it follows buttons and toolboxes that have
    // moved.
    POINT Centre(const TOOLBOXREC* t, int index)
    {
        RECT r = ButtonRect(t, index);
        return Screen(t, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Reads the left commands in index order. The list is linked the other way round: from index 0
    // the next higher index is reached through prev, not next.
    std::vector<std::string> Lefts(const TOOLBOXREC* t)
    {
        std::vector<std::string> out;
        for (TOOLBUTTON* b = ButtonAtIndex(t, 0); b; b = b->prev) out.push_back(b->left_command);
        return out;
    }
    RECT Frame() { return ClientRectIn(MainWindow, ViewportFrameWindow); }
};

TEST_F(Docking, TheLayoutTable)
{
    ASSERT_NE(ViewportFrameWindow, nullptr);
    RECT client;
    GetClientRect(MainWindow, &client);
    // The layout gives no room to a status bar that does not exist, so its height counts as 0
    // then; the assertion below makes sure that this is not the case here.
    const int bar = StatusBar && StatusBar->window ? StatusBarHeight() : 0;
    const int pane = CommandPaneHeight();
    ASSERT_GT(bar, 0);
    ASSERT_GT(pane, 0);
    const int cw = 28, ch = 28;

    ConsoleOnTop = 1;
    TOOLBOXREC* left = Build("Left", {"Alpha", "Beta"}, 2, 300, 300);
    Dock(left, 1);
    RECT f = Frame(), l = ClientRectIn(MainWindow, left->hwnd);
    EXPECT_EQ(f.top, pane) << "below the console";
    // Two cells of 28 and 2 pixels more make 58, which is both the width of the toolbox and the
    // left edge of the frame.
    EXPECT_EQ(f.left, 2 * cw + 2) << "right of the toolbox";
    EXPECT_EQ(f.bottom, client.bottom - bar) << "above the status bar";
    EXPECT_EQ(f.right, client.right);
    EXPECT_EQ(l.left, 0);
    EXPECT_EQ(l.top, pane);
    EXPECT_EQ(l.right - l.left, 2 * cw + 2);
    EXPECT_EQ(l.bottom, client.bottom - bar);

    // Console at the bottom; two docked at the top after the left one has
    // gone, then a left one after them.
    ConsoleOnTop = 0;
    DestroyWindow(left->hwnd);
    TOOLBOXREC* a = Build("TopA", {"Alpha"}, 1, 300, 300);
    TOOLBOXREC* b = Build("TopB", {"Beta"}, 1, 320, 320);
    Dock(a, 3);
    Dock(b, 3);
    TOOLBOXREC* c = Build("Side", {"Gamma"}, 1, 340, 340);
    Dock(c, 1);
    RECT ra = ClientRectIn(MainWindow, a->hwnd), rb = ClientRectIn(MainWindow, b->hwnd),
         rc = ClientRectIn(MainWindow, c->hwnd);
    f = Frame();
    EXPECT_EQ(ra.top, 0);
    EXPECT_EQ(ra.bottom - ra.top, ch + 2);
    // Docked before anything at the sides, a top toolbox spans the whole client width, although it
    // has a single button.
    EXPECT_EQ(ra.right - ra.left, client.right);
    EXPECT_EQ(rb.top, ch + 2) << "stacks below the first docked";
    EXPECT_EQ(rc.top, 2 * (ch + 2)) << "the left one gets the height below them";
    EXPECT_EQ(rc.bottom, client.bottom - bar - pane);
    EXPECT_EQ(f.top, 2 * (ch + 2));
    // "Side" has one button, yet it is laid out two columns wide: 2 * 28 + 2 = 58. The two above
    // it take 30 each, so the frame starts at 60.
    EXPECT_EQ(f.left, 2 * cw + 2);
    EXPECT_EQ(f.bottom, client.bottom - bar - pane);

    // A top one docked after the left one spans only what is left of R.
    TOOLBOXREC* after = Build("After", {"Delta"}, 1, 360, 360);
    Dock(after, 3);
    RECT rd = ClientRectIn(MainWindow, after->hwnd);
    // Each docked toolbox is cut from the rectangle the earlier ones have left. "Side" came first,
    // so this one starts at 58 instead of 0 and lies below the 60 pixels already taken.
    EXPECT_EQ(rd.left, 2 * cw + 2);
    EXPECT_EQ(rd.right, client.right);
    EXPECT_EQ(rd.top, 2 * (ch + 2));
    DestroyWindow(after->hwnd);
    // Laid out by hand so that the next measurements start from a table without the destroyed
    // toolbox.
    LayoutMainWindow();

    // Equal orders (as a file may give) each keep a place.
    b->dock_order = a->dock_order;
    LayoutMainWindow();
    rb = ClientRectIn(MainWindow, b->hwnd);
    ra = ClientRectIn(MainWindow, a->hwnd);
    // Which of the two comes first is left open; they must only not land on the same place.
    EXPECT_NE(ra.top, rb.top) << "neither passed over";

    // Hidden docked toolboxes take no room; too many leave the frame empty,
    // never negative.
    ShowWindow(a->hwnd, SW_HIDE);
    LayoutMainWindow();
    // Of the two at the top only "TopB" still counts, so the frame starts at 60 - 30 = 30.
    EXPECT_EQ(Frame().top, 2 * (ch + 2) - (ch + 2));
    // Twenty more at 30 pixels each ask for 600, on top of the 30 already taken, which is more
    // height than the frame has.
    for (int k = 0; k < 20; ++k) Dock(Build(("Many" + std::to_string(k)).c_str(), {"Alpha"}, 1, 300, 300), 3);
    f = Frame();
    EXPECT_EQ(f.bottom - f.top, 0);
    EXPECT_GE(f.right - f.left, 0);
}

TEST_F(Docking, DropZonesAlongTheFrame)
{
    RECT f;
    GetWindowRect(ViewportFrameWindow, &f);
    // The middle of each edge is far from the corners, so a point there is near one edge only.
    const int mx = (f.left + f.right) / 2, my = (f.top + f.bottom) / 2;
    struct Case {
        // Zones are 1 left, 2 top, 3 right, 4 bottom and 0 none. They are not the dock_side
        // values: a drop in zone 2 gives side 3. The band reaches 29 pixels to either side of an
        // edge and the 30th is out. Near the top left corner the top wins over the left.
        int x, y, zone;
    } cases[] = {
        {mx, f.top, 2},          {mx, f.top - 29, 2},      {mx, f.top + 29, 2},     {mx, f.top - 30, 0},
        {mx, f.bottom, 4},       {mx, f.bottom + 29, 4},   {mx, f.bottom - 30, 0},  {f.left, my, 1},
        {f.left + 29, my, 1},    {f.left - 29, my, 1},     {f.left + 30, my, 0},    {f.right, my, 3},
        {f.right - 29, my, 3},   {f.right + 29, my, 3},    {f.right - 30, my, 0},   {mx, my, 0},
        {f.left - 29, f.top, 2}, {f.right + 30, f.top, 0}, {f.left, f.top - 30, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DockZone(POINT{c.x, c.y}), c.zone) << c.x << "," << c.y;
}

TEST_F(Docking, TitleDragsDockUndockAndEscape)
{
    TOOLBOXREC* t = Build("Main", {"Alpha", "Beta", "Gamma"}, 3, 400, 300);
    RECT frame0;
    GetWindowRect(ViewportFrameWindow, &frame0);
    RECT before;
    GetWindowRect(t->hwnd, &before);
    // The title strip belongs to the client area, so a point 3 pixels down from the client origin
    // grabs the toolbox by its title.
    POINT grab = Screen(t, 40, 3);
    // 20 pixels below the frame's top edge, inside the 29 pixel band that docks at the top.
    POINT drop{(frame0.left + frame0.right) / 2, frame0.top + 20};
    // Orders handed out stop where a workspace file can still hold them.
    NextDockOrder = 0x7FFFFFFE;
    headless::MouseMove(grab.x, grab.y);
    headless::MouseDown(headless::Left, grab.x, grab.y);
    headless::MouseMove(drop.x, drop.y, 0, After(10));
    headless::MouseUp(headless::Left, drop.x, drop.y, 0, After(20));
    RunUntilIdle();
    Settle();
    EXPECT_EQ(t->dock_side, 3) << "docked at the top";
    EXPECT_EQ(t->dock_order, 0x7FFFFFFE);
    EXPECT_EQ(NextDockOrder, 0x7FFFFFFE);
    EXPECT_EQ(GetParent(t->hwnd), MainWindow);
    RECT frame1;
    GetWindowRect(ViewportFrameWindow, &frame1);
    // One row of 28 pixel cells and 2 more: the three buttons fit side by side along the top.
    EXPECT_EQ(frame1.top - frame0.top, 28 + 2) << "the frame loses ch + 2";
    EXPECT_EQ(ToolboxFromWindow(t->hwnd), t);
    // The floating place is remembered when the toolbox docks, and the drag away from the edge
    // below takes its size from it.
    EXPECT_EQ(t->float_rect.left, before.left);
    EXPECT_EQ(GetFocus(), MainWindow);

    // Dragged away by its grip: floats at (P.x - 30, P.y - 5), old size.
    POINT grip = Screen(t, 3, 5);
    POINT away{300, 450};
    headless::MouseDown(headless::Left, grip.x, grip.y);
    headless::MouseMove(away.x, away.y, 0, After(10));
    headless::MouseUp(headless::Left, away.x, away.y, 0, After(20));
    RunUntilIdle();
    Settle();
    EXPECT_EQ(t->dock_side, 0);
    RECT now;
    GetWindowRect(t->hwnd, &now);
    // For the release at (300, 450) the toolbox lands at (270, 445), wherever on the grip it was
    // taken.
    EXPECT_EQ(now.left, away.x - 30);
    EXPECT_EQ(now.top, away.y - 5);
    EXPECT_EQ(now.right - now.left, before.right - before.left);
    EXPECT_EQ(now.bottom - now.top, before.bottom - before.top);
    RECT frame2;
    GetWindowRect(ViewportFrameWindow, &frame2);
    EXPECT_EQ(frame2.top, frame0.top) << "the frame has its room back";

    // With Control held the same drop keeps it floating.
    grab = Screen(t, 40, 3);
    RECT was;
    GetWindowRect(t->hwnd, &was);
    // Control goes with the press, the move and the release alike, so it is down whenever the drag
    // looks at it.
    headless::MouseDown(headless::Left, grab.x, grab.y, headless::Ctrl);
    headless::MouseMove(drop.x, drop.y, headless::Ctrl, After(10));
    headless::MouseUp(headless::Left, drop.x, drop.y, headless::Ctrl, After(20));
    RunUntilIdle();
    Settle();
    EXPECT_EQ(t->dock_side, 0) << "Control forbids docking";
    GetWindowRect(t->hwnd, &now);
    EXPECT_EQ(now.left, was.left + drop.x - grab.x) << "moved by the pointer's travel";
    EXPECT_EQ(now.top, was.top + drop.y - grab.y);

    // Escape: the screen and the toolbox as before.
    RunUntilIdle();
    Settle();
    RECT still;
    GetWindowRect(t->hwnd, &still);
    // Taken once everything has been painted, because a late repaint would count as a difference
    // later on.
    std::vector<COLORREF> screen0 = ScreenPixels();
    grab = Screen(t, 40, 3);
    headless::MouseDown(headless::Left, grab.x, grab.y);
    headless::MouseMove(drop.x, drop.y, 0, After(10));
    // This point lies 220 pixels below the frame's top and so outside the docking band. The
    // outline has by then been shown both in and out of a docking place, and both must be undone.
    headless::MouseMove(drop.x + 10, drop.y + 200, 0, After(20));
    headless::KeyDown(VK_ESCAPE, 0, After(30));
    // The button comes up only after Escape has ended the drag. This late release must neither
    // dock nor move the toolbox.
    headless::MouseUp(headless::Left, drop.x, drop.y, 0, After(40));
    RunUntilIdle();
    Settle();
    GetWindowRect(t->hwnd, &now);
    EXPECT_EQ(now.left, still.left);
    EXPECT_EQ(now.top, still.top);
    EXPECT_EQ(t->dock_side, 0);
    EXPECT_EQ(ChangedOutside(screen0, ScreenPixels(), {}), 0) << "the outline left nothing behind";

    // A quit arriving during the drag is posted back for the main loop.
    PostQuitMessage(6);
    // Called directly, so that the drag's own loop and not the main loop meets the waiting quit
    // message. The exit code must survive the way back into the queue.
    DragToolbox(t, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 6u);
    GetWindowRect(t->hwnd, &now);
    EXPECT_EQ(now.left, still.left);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Docking, ButtonDragsMoveCopyLinkAndDelete)
{
    TOOLBOXREC* draw = Build("Draw", {"Alpha", "Beta", "Gamma"}, 3, 100, 300);
    TOOLBOXREC* main = Build("Main", {"Delta"}, 3, 450, 300);
    // Plays one whole drag from the middle of a button to a screen point. The move and the release
    // are scheduled ahead, because the drag's loop runs inside the handling of the press and takes
    // them from there.
    auto drag = [&](TOOLBOXREC* from, int index, POINT to, int button, unsigned mods) {
        POINT p = Centre(from, index);
        headless::MouseMove(p.x, p.y);
        headless::MouseDown(button, p.x, p.y, mods);
        headless::MouseMove(to.x, to.y, mods, After(10));
        headless::MouseUp(button, to.x, to.y, mods, After(20));
        RunUntilIdle();
        Settle();
    };
    // The region that may rightly look different after a drag: the toolbox and 60 pixels to the
    // right and below, where a changed number of buttons can alter its size.
    auto around = [](const TOOLBOXREC* t) {
        RECT r;
        GetWindowRect(t->hwnd, &r);
        return RECT{r.left, r.top, r.right + 60, r.bottom + 60};
    };

    std::vector<COLORREF> screen0 = ScreenPixels();
    // The index dropped on is the index the button ends up with. Alpha goes from 0 to 2 while Beta
    // and Gamma each move up by one.
    drag(draw, 0, Centre(draw, 2), headless::Left, headless::Shift);
    EXPECT_EQ(Lefts(draw), (std::vector<std::string>{"Beta", "Gamma", "Alpha"})) << "first onto third: third";
    EXPECT_EQ(draw->modified, 1);
    EXPECT_EQ(ChangedOutside(screen0, ScreenPixels(), {around(draw), around(main)}), 0);
    drag(draw, 2, Centre(draw, 0), headless::Left, headless::Shift);
    EXPECT_EQ(Lefts(draw), (std::vector<std::string>{"Alpha", "Beta", "Gamma"})) << "third onto first: first";

    // Control: another toolbox copies without a question.
    size_t boxes = headless::MessageBoxLog().size();
    drag(draw, 1, Centre(main, 0), headless::Left, headless::Ctrl);
    // The copy takes the place of the button it is dropped on and pushes that one back, so Beta
    // stands before Delta.
    EXPECT_EQ(Lefts(main), (std::vector<std::string>{"Beta", "Delta"}));
    EXPECT_EQ(Lefts(draw).size(), 3u);
    EXPECT_EQ(headless::MessageBoxLog().size(), boxes);
    // Into its own toolbox after the question; Cancel does nothing.
    headless::AnswerNextMessageBox(IDCANCEL);
    drag(draw, 0, Centre(draw, 2), headless::Left, headless::Ctrl);
    EXPECT_EQ(Lefts(draw).size(), 3u);
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Ok to duplicate button?");
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "Duplicate Button?");
    EXPECT_EQ(headless::MessageBoxLog().back().type, (UINT)(MB_OKCANCEL | MB_ICONQUESTION));
    headless::AnswerNextMessageBox(IDOK);
    drag(draw, 0, Centre(draw, 2), headless::Left, headless::Ctrl);
    // The original stays at 0 and its copy goes in at 2, which moves Gamma to 3. The next drag
    // takes Gamma from there.
    EXPECT_EQ(Lefts(draw), (std::vector<std::string>{"Alpha", "Beta", "Alpha", "Gamma"}));

    // Control-right from Draw into Main: a copy linked to Draw.  A link
    // into its own toolbox, and copies and links dropped outside, do nothing.
    drag(draw, 3, Centre(main, 1), headless::Right, headless::Ctrl);
    ASSERT_EQ(Lefts(main), (std::vector<std::string>{"Beta", "Gamma", "Delta"}));
    EXPECT_STREQ(ButtonAtIndex(main, 1)->link, "Draw");
    drag(draw, 0, Centre(draw, 1), headless::Right, headless::Ctrl);
    drag(draw, 0, POINT{700, 560}, headless::Left, headless::Ctrl);
    drag(draw, 0, POINT{700, 560}, headless::Right, headless::Ctrl);
    EXPECT_EQ(Lefts(draw).size(), 4u);
    // The two questions counted are those for the duplicates above; the three drags without effect
    // have asked nothing.
    EXPECT_EQ(headless::MessageBoxLog().size(), boxes + 2);

    // Shift to the desktop: Cancel keeps, OK deletes.
    headless::AnswerNextMessageBox(IDCANCEL);
    drag(draw, 0, POINT{700, 560}, headless::Left, headless::Shift);
    EXPECT_EQ(Lefts(draw).size(), 4u);
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Ok to delete button?");
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "Delete Button");
    headless::AnswerNextMessageBox(IDOK);
    // Taken again because the toolboxes have changed since the first snapshot. The question and
    // the outline must leave no trace on the rest of the screen.
    screen0 = ScreenPixels();
    drag(draw, 0, POINT{700, 560}, headless::Left, headless::Shift);
    // Two buttons run Alpha by now. The one dragged, at index 0, is deleted and its copy stays.
    EXPECT_EQ(Lefts(draw), (std::vector<std::string>{"Beta", "Alpha", "Gamma"}));
    EXPECT_EQ(ChangedOutside(screen0, ScreenPixels(), {around(draw), around(main)}), 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetFocus(), MainWindow);
    // No button may be left drawn as pressed, including those whose drag was refused or cancelled.
    for (TOOLBUTTON* b = draw->first_button; b; b = b->next) EXPECT_EQ(b->up, 1);

    // A quit arriving during a drag is posted back for the main loop.
    PostQuitMessage(4);
    // A point 3 pixels inside the first button, in client coordinates, stands in for the press
    // that would normally start the drag.
    RECT c = ButtonRect(draw, 0);
    DragButton(draw, c.left + 3, c.top + 3, 1);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 4u);
}

// A window whose internal-timer messages look at the tooltip: the hover
// loop dispatches them while it waits.
struct TipSeen {
    // Virtual time in milliseconds, compared with the start of the test's gesture.
    uint32_t at;
    // Empty when no tooltip is visible, which is how the early samples are told from the later
    // ones.
    std::string text;
    RECT rect;
};
std::vector<TipSeen> g_tips;
// Takes a sample at each timer message, also while there is no tooltip, so that its absence is on
// record too. Looking from inside the message leaves the hover loop running undisturbed.
LRESULT CALLBACK TipProbeProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_SYSTIMER) {
        HWND tip = TooltipWindow();
        TipSeen s{headless::Now(), "", RECT{}};
        if (tip && IsWindowVisible(tip)) {
            char text[256];
            GetWindowText(tip, text, sizeof text);
            s.text = text;
            GetWindowRect(tip, &s.rect);
        }
        g_tips.push_back(s);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(Docking, TooltipsShowAfterTheRestAndFollowThePointer)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = TipProbeProc;
    wc.lpszClassName = "DockingTipProbe";
    RegisterClass(&wc);
    HWND probe = CreateWindow("DockingTipProbe", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    TOOLBOXREC* t = Build("Main", {"Alpha", "Beta", "Gamma"}, 3, 300, 300);
    POINT p0 = Centre(t, 0), p1 = Centre(t, 1);
    g_tips.clear();
    const uint32_t start = headless::Now();
    // A sample every 100 ms puts at least two into each of the time windows checked below.
    plat::SetSystemTimer(probe, 1, 100);
    headless::MouseMove(p0.x, p0.y);
    headless::MouseMove(p0.x + 3, p0.y + 2, 0, After(300));  // within the button: still resting
    // The first button is left at 1300 and the second at 1700, so the second tooltip has to show
    // in less time than the 900 ms the first one needed.
    headless::MouseMove(p1.x, p1.y, 0, After(1300));
    headless::MouseMove(p1.x, p1.y + 400, 0, After(1700));
    RunUntilIdle();
    Settle();
    plat::KillSystemTimer(probe, 1);
    bool early = false, first = false, second = false;
    for (const TipSeen& s : g_tips) {
        uint32_t at = s.at - start;
        if (at < 890 && !s.text.empty()) early = true;
        // The windows keep 50 ms away from each change, so a sample taken just at a change is not
        // judged.
        if (at > 950 && at < 1250) {
            RECT c = ButtonRect(t, 0);
            // The tooltip's corner is tied to the button, 2 pixels in and at its lower edge, and
            // not to the pointer, which moved within the button at 300 ms.
            POINT q{c.left + 2, c.bottom - 1};
            ClientToScreen(t->hwnd, &q);
            EXPECT_EQ(s.text, "Main 0") << at;
            EXPECT_EQ(s.rect.left, q.x) << at;
            EXPECT_EQ(s.rect.top, q.y) << at;
            first = true;
        }
        if (at > 1350 && at < 1650) {
            EXPECT_EQ(s.text, "Main 1") << "moves at once to the next button";
            second = true;
        }
    }
    EXPECT_FALSE(early) << "nothing before 900 ms";
    // Without these flags the checks inside the loop would pass unnoticed if no sample had fallen
    // into their windows.
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(TooltipWindow(), nullptr) << "hidden when the pointer left";
    EXPECT_EQ(GetCapture(), nullptr);

    // The tooltip window: at most 1998 characters, a blank for none, its
    // rectangle the text's plus 8 by 3, kept on the screen.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    std::string long_text(3000, 'w');
    // Five pixels from the lower right corner even a small tooltip would run off the screen, so it
    // has to be moved.
    ShowTooltip(long_text.c_str(), sw - 5, sh - 5);
    HWND tip = TooltipWindow();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(GetWindowTextLength(tip), 1998);
    RECT tr;
    GetWindowRect(tip, &tr);
    EXPECT_LE(tr.bottom, sh);
    EXPECT_GE(tr.left, 0);
    ShowTooltip("Wide", 10, 10);
    EXPECT_EQ(TooltipWindow(), tip) << "the one window, moved";
    GetWindowRect(tip, &tr);
    HDC dc = GetDC(tip);
    // The text must be measured in the tooltip's own font for the sizes to agree. The old font is
    // put back before the DC is released.
    HGDIOBJ old_font = SelectObject(dc, ToolboxResources.tip_font);
    RECT m{0, 0, 0, 0};
    // DT_CALCRECT only works out the rectangle and draws nothing.
    DrawText(dc, "Wide", -1, &m, DT_CENTER | DT_CALCRECT);
    SelectObject(dc, old_font);
    ReleaseDC(tip, dc);
    EXPECT_EQ(tr.left, 10);
    EXPECT_EQ(tr.right - tr.left, m.right - m.left + 8);
    EXPECT_EQ(tr.bottom - tr.top, m.bottom - m.top + 3);
    SetWindowText(tip, "");
    char text[8];
    GetWindowText(tip, text, sizeof text);
    EXPECT_STREQ(text, " ") << "a blank for none";
    ShowTooltip("", 0, 0);
    EXPECT_EQ(TooltipWindow(), nullptr) << "an empty text hides";

    // Never while a line waits in the queue.
    g_tips.clear();
    QueueCommandWord("Alpha");
    // Makes sure a line really is waiting; with an empty buffer the call below would test the
    // ordinary hover instead.
    ASSERT_NE(CommandBuffer[0], 0);
    TrackTooltip(ButtonAtIndex(t, 0));
    EXPECT_EQ(GetCapture(), nullptr) << "returned at once";
    // Lets the queued line run, so that it is not left in the buffer.
    RunUntilIdle();
    // The window goes first, because a class cannot be unregistered while one of its windows
    // exists.
    DestroyWindow(probe);
    UnregisterClass("DockingTipProbe", nullptr);
}

TEST_F(Docking, LinkedButtonsOpenCascades)
{
    TOOLBOXREC* draw = Build("Draw", {"Alpha", "Beta"}, 2, 100, 100);
    // The first button has a link and no command of its own, the second has both; they open their
    // cascades in different ways.
    TOOLBOXREC* main = Build("Main", {"", "Gamma"}, 2, 300, 300);
    SetButtonString(&ButtonAtIndex(main, 0)->link, "Draw");
    SetButtonString(&ButtonAtIndex(main, 1)->link, "Draw");
    RunUntilIdle();

    // A linked button without a left command cascades at once; the cascade
    // opens right of the button, its buttons where the toolbox draws them.
    const int th = TitleHeight;
    // Works out from the layout rules where button k of the cascade will be, since the window does
    // not yet exist when the input is scheduled. Unflipped it starts 28 / 3 + 1 = 10 pixels right
    // of the button's middle and 14 above it.
    auto cascade_button = [&](const TOOLBOXREC* from, int index, int k, bool flipped_x) {
        RECT c = ButtonRect(from, index);
        POINT anchor{(c.left + c.right) / 2, (c.top + c.bottom) / 2};
        ClientToScreen(from->hwnd, &anchor);
        int width = 28 * 2 + 2 * GetSystemMetrics(SM_CXBORDER);
        int x = flipped_x ? anchor.x - width - (28 / 3 + 1) : anchor.x + 28 / 3 + 1;
        int y = anchor.y - 14;
        return POINT{x + GetSystemMetrics(SM_CXBORDER) + 28 * k + 14,
                     y + GetSystemMetrics(SM_CYBORDER) + th + 14};
    };
    g_ran.clear();
    size_t from = ConsoleLines().size() - 1;
    POINT p = Centre(main, 0);
    POINT pick = cascade_button(main, 0, 1, false);
    headless::MouseMove(p.x, p.y);
    headless::MouseDown(headless::Left, p.x, p.y);
    // This release over the originating button must leave the cascade open, or the press at 150 ms
    // would find nothing there.
    headless::MouseUp(headless::Left, p.x, p.y, 0, After(50));
    headless::MouseMove(pick.x, pick.y, 0, After(100));
    headless::MouseDown(headless::Left, pick.x, pick.y, 0, After(150));
    headless::MouseUp(headless::Left, pick.x, pick.y, 0, After(200));
    RunUntilIdle();
    Settle();
    EXPECT_EQ(g_ran, std::vector<std::string>{"Beta"}) << "a release in the cascade runs its command";
    EXPECT_NE(ConsoleTextFrom(from).find("Beta\n"), std::string::npos) << "echoed";
    EXPECT_EQ(draw->in_cascade, 0);
    EXPECT_EQ(main->in_cascade, 0);
    // While it is open as a cascade the toolbox uses a different window. Afterwards its hwnd must
    // lead back to it again, or later messages would not find their toolbox.
    EXPECT_EQ(ToolboxFromWindow(draw->hwnd), draw) << "its own window back";
    EXPECT_EQ(draw->dock_side, 0);
    EXPECT_TRUE(IsWindowEnabled(main->hwnd));

    // With a command: a quick click runs it; held 400 ms it cascades; a key
    // closes the cascade with nothing queued.
    g_ran.clear();
    p = Centre(main, 1);
    headless::Click(p.x, p.y);
    RunUntilIdle();
    EXPECT_EQ(g_ran, std::vector<std::string>{"Gamma"});
    g_ran.clear();
    headless::MouseDown(headless::Left, p.x, p.y);
    // At 600 ms the button has been down longer than the 400 ms needed, so the cascade is open
    // when the key arrives. The release at 700 comes too late to run Gamma.
    headless::KeyDown(VK_ESCAPE, 0, After(600));
    headless::MouseUp(headless::Left, p.x, p.y, 0, After(700));
    RunUntilIdle();
    Settle();
    EXPECT_TRUE(g_ran.empty()) << "a key closes the cascade, nothing queued";
    EXPECT_EQ(CommandBuffer[0], 0);
    EXPECT_EQ(draw->in_cascade, 0);

    // Float to Top: the chosen button takes the originating one's place
    // and runs.
    ButtonAtIndex(main, 0)->float_to_top = 1;
    main->modified = 0;
    g_ran.clear();
    p = Centre(main, 0);
    pick = cascade_button(main, 0, 0, false);
    headless::MouseDown(headless::Left, p.x, p.y);
    headless::MouseUp(headless::Left, p.x, p.y, 0, After(50));
    headless::MouseMove(pick.x, pick.y, 0, After(100));
    headless::MouseDown(headless::Left, pick.x, pick.y, 0, After(150));
    headless::MouseUp(headless::Left, pick.x, pick.y, 0, After(200));
    RunUntilIdle();
    Settle();
    EXPECT_EQ(g_ran, std::vector<std::string>{"Alpha"});
    // Command and title come from Draw's first button; its title "Draw 0" shows which one it was.
    EXPECT_STREQ(ButtonAtIndex(main, 0)->left_command, "Alpha");
    EXPECT_STREQ(ButtonAtIndex(main, 0)->title, "Draw 0");
    EXPECT_STREQ(ButtonAtIndex(main, 0)->link, "Draw") << "the link stays";
    EXPECT_EQ(main->modified, 1);

    // A toolbox linked from its own button never opens; a link to a
    // toolbox already in a cascade neither.
    SetButtonString(&ButtonAtIndex(draw, 0)->link, "Draw");
    ShowLinkedToolbox(ButtonAtIndex(draw, 0));
    EXPECT_EQ(draw->in_cascade, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    main->in_cascade = 0;
    // Set by hand to look like a cascade already open. It is cleared again below, as the last case
    // needs Draw free to open.
    draw->in_cascade = 1;
    ShowLinkedToolbox(ButtonAtIndex(main, 0));
    EXPECT_EQ(main->in_cascade, 0) << "nothing opened";
    EXPECT_EQ(ToolboxFromWindow(draw->hwnd), draw);
    draw->in_cascade = 0;

    // A quit arriving while a cascade is open is posted back; the toolbox
    // gets its window back.
    PostQuitMessage(7);
    // The cascade's own loop meets the quit message here. It has to close and give the window back
    // before the message is posted again for the main loop.
    ShowLinkedToolbox(ButtonAtIndex(main, 0));
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(ToolboxFromWindow(draw->hwnd), draw);
    EXPECT_EQ(draw->dock_side, 0);
    EXPECT_EQ(draw->in_cascade, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Docking, CascadesFlipAtTheEdgesAndTearOff)
{
    TOOLBOXREC* draw = Build("Draw", {"Alpha", "Beta"}, 2, 100, 100);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // Only 40 pixels from the right edge and 60 from the bottom, too little room for the cascade
    // on its usual side.
    TOOLBOXREC* main = Build("Main", {""}, 1, sw - 40, sh - 60);
    SetButtonString(&ButtonAtIndex(main, 0)->link, "Draw");
    RunUntilIdle();
    RECT c = ButtonRect(main, 0);
    POINT anchor{(c.left + c.right) / 2, (c.top + c.bottom) / 2};
    ClientToScreen(main->hwnd, &anchor);
    const int bx = GetSystemMetrics(SM_CXBORDER), by = GetSystemMetrics(SM_CYBORDER);
    const int width = 28 * 2 + 2 * bx, height = 28 + 2 * by + TitleHeight - 1;
    // Left of the button and upwards.
    const int x = anchor.x - width - (28 / 3 + 1), y = anchor.y + 14 - height;
    POINT pick{x + bx + 28 + 14, y + by + TitleHeight + 14};
    g_ran.clear();
    POINT p = Centre(main, 0);
    headless::MouseDown(headless::Left, p.x, p.y);
    headless::MouseUp(headless::Left, p.x, p.y, 0, After(50));
    headless::MouseMove(pick.x, pick.y, 0, After(100));
    // No second press comes before this one: a release over a cascade button is enough to choose
    // it.
    headless::MouseUp(headless::Left, pick.x, pick.y, 0, After(150));
    // Closes the cascade if the release missed its button, so that a wrong position ends in a
    // failed check and not in an endless wait.
    headless::KeyDown(VK_ESCAPE, 0, After(300));
    RunUntilIdle();
    Settle();
    EXPECT_EQ(g_ran, std::vector<std::string>{"Beta"}) << "flipped at the right and bottom edges";

    // Tear-off: a press on the cascade's title floats the toolbox and drags
    // it at once; docking is off during that drag.
    RECT frame;
    GetWindowRect(ViewportFrameWindow, &frame);
    POINT title{x + 20, y + 3};
    // Inside the band that would dock at the top, as an ordinary title drag to this place would
    // do.
    POINT to{(frame.left + frame.right) / 2, frame.top + 10};
    draw->modified = 0;
    headless::MouseDown(headless::Left, p.x, p.y);
    headless::MouseUp(headless::Left, p.x, p.y, 0, After(50));
    headless::MouseDown(headless::Left, title.x, title.y, 0, After(100));
    headless::MouseMove(to.x, to.y, 0, After(150));
    headless::MouseUp(headless::Left, to.x, to.y, 0, After(200));
    RunUntilIdle();
    Settle();
    EXPECT_EQ(draw->dock_side, 0) << "not docked by the tear-off's drag";
    EXPECT_EQ(draw->modified, 1);
    EXPECT_EQ(draw->in_cascade, 0);
    EXPECT_TRUE(IsWindowVisible(draw->hwnd));
    RECT dr;
    GetWindowRect(draw->hwnd, &dr);
    // The floating window starts 2 pixels left of and above the cascade's place and then moves by
    // the pointer's travel.
    EXPECT_EQ(dr.left, x - 2 + to.x - title.x);
    EXPECT_EQ(dr.top, y - 2 + to.y - title.y);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Docking, ANestedFloatToTopKeepsThePicturesAndTheFlag)
{
    TOOLBOXREC* inner = Build("Inner", {"Alpha"}, 1, 500, 60);
    TOOLBOXREC* mid = Build("Mid", {""}, 1, 100, 100);
    TOOLBOXREC* main = Build("Main", {""}, 1, 300, 300);
    SetButtonString(&ButtonAtIndex(main, 0)->link, "Mid");
    SetButtonString(&ButtonAtIndex(mid, 0)->link, "Inner");
    // Only the middle link floats its choice to the top, so Mid must change while it is itself
    // open as a cascade.
    ButtonAtIndex(mid, 0)->float_to_top = 1;
    mid->modified = 0;
    RunUntilIdle();
    // Main's button opens Mid; holding Mid's button opens Inner; a release
    // on Inner's button floats it to the top of Mid.
    RECT c = ButtonRect(main, 0);
    POINT anchor{(c.left + c.right) / 2, (c.top + c.bottom) / 2};
    ClientToScreen(main->hwnd, &anchor);
    const int bx = GetSystemMetrics(SM_CXBORDER), by = GetSystemMetrics(SM_CYBORDER);
    POINT mid_button{anchor.x + 28 / 3 + 1 + bx + 14, anchor.y - 14 + by + TitleHeight + 14};
    // The same step as from Main to Mid, taken from the middle of Mid's button: 10 pixels right of
    // it and 14 up, then past the border and the title to the middle of the cell.
    POINT inner_button{mid_button.x + 28 / 3 + 1 + bx + 14, mid_button.y - 14 + by + TitleHeight + 14};
    POINT p = Centre(main, 0);
    g_ran.clear();
    headless::MouseDown(headless::Left, p.x, p.y);
    headless::MouseUp(headless::Left, p.x, p.y, 0, After(50));
    headless::MouseMove(mid_button.x, mid_button.y, 0, After(100));
    headless::MouseDown(headless::Left, mid_button.x, mid_button.y, 0, After(150));
    // The button stays down from 150 ms on and the pointer moves at 800, when Inner has long been
    // open. The release there chooses Alpha.
    headless::MouseMove(inner_button.x, inner_button.y, 0, After(800));
    headless::MouseUp(headless::Left, inner_button.x, inner_button.y, 0, After(850));
    RunUntilIdle();
    Settle();
    EXPECT_EQ(g_ran, std::vector<std::string>{"Alpha"});
    EXPECT_STREQ(ButtonAtIndex(mid, 0)->left_command, "Alpha");
    // The change is made while the cascade is open, so closing it and handing the window back must
    // not clear the flag.
    EXPECT_EQ(mid->modified, 1) << "stays modified";
    EXPECT_EQ(ToolboxFromWindow(mid->hwnd), mid);
    EXPECT_EQ(mid->in_cascade, 0);
    EXPECT_EQ(inner->in_cascade, 0);
    // Mid paints the picture it now holds.
    InvalidateRect(mid->hwnd, nullptr, TRUE);
    RunUntilIdle();
    DIB* want = GetButtonImage(ButtonAtIndex(inner, 0));
    ASSERT_NE(want, nullptr);
    int r = 0, g = 0, b = 0;
    GetDIBPixel(want, 5, 5, &r, &g, &b);
    // The picture returned by GetButtonImage is the caller's to free.
    free(want);
    RECT cell = ButtonRect(mid, 0);
    // The 24 pixel picture lies 2 pixels inside its 28 pixel cell. Row 5 of a bitmap stored from
    // the bottom up is row 23 - 5 = 18 from the top.
    POINT q{cell.left + 2 + 5, cell.top + 2 + 18};
    ClientToScreen(mid->hwnd, &q);
    EXPECT_EQ(headless::ScreenPixel(q.x, q.y), RGB(r, g, b));
}

TEST_F(Docking, OpenWSLoadsTheChosenWorkspace)
{
    TOOLBOXREC* t = Build("Main", {"Alpha"}, 1, 300, 300);
    // The two files differ only in the toolbox's name, "Main" in the first and "Other" in the
    // second, so the name found tells which one was loaded.
    const std::string one = Folder() + "/one.ws", two = Folder() + "/two.ws";
    ASSERT_EQ(WriteWorkspace(one.c_str()), 1);
    RenameToolbox(t, "Other");
    ASSERT_EQ(WriteWorkspace(two.c_str()), 1);

    // Without a current workspace nothing is asked.
    size_t boxes = headless::MessageBoxLog().size();
    headless::AnswerNextFileDialog(one.c_str());
    TypeLine("OpenWS");
    // Looked up by name from here on, because loading replaces the toolboxes and the pointer from
    // Build can no longer be relied on.
    EXPECT_NE(FindToolbox("Main"), nullptr);
    EXPECT_EQ(FindToolbox("Other"), nullptr);
    EXPECT_EQ(std::string(WorkspaceFileName), one);
    EXPECT_EQ(headless::MessageBoxLog().size(), boxes);

    // Changed: asked; Yes writes the changes first.
    RenameToolbox(FindToolbox("Main"), "Changed");
    // The flag is what the question depends on, so it is set explicitly after the renaming.
    FindToolbox("Changed")->modified = 1;
    headless::AnswerNextMessageBox(IDYES);
    headless::AnswerNextFileDialog(two.c_str());
    TypeLine("OpenWS");
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Workspace has changed. Would you like to save it?");
    EXPECT_EQ(headless::MessageBoxLog().back().caption, "Save Changes?");
    EXPECT_NE(FindToolbox("Other"), nullptr);
    EXPECT_EQ(std::string(WorkspaceFileName), two);
    // Yes must have saved to one.ws, the current name at that moment, and not to the file chosen
    // afterwards. Reading it back shows the new toolbox name.
    ASSERT_EQ(LoadWorkspace(one.c_str()), 1);
    EXPECT_NE(FindToolbox("Changed"), nullptr) << "Yes wrote the changes";

    // Cancelled, or a foreign file: the name stays.
    snprintf(WorkspaceFileName, sizeof WorkspaceFileName, "%s", two.c_str());
    // A null path stands for a dialog closed with Cancel.
    headless::AnswerNextFileDialog(nullptr);
    TypeLine("OpenWS");
    EXPECT_EQ(std::string(WorkspaceFileName), two);
    headless::AnswerNextFileDialog(nullptr);
    EXPECT_EQ(OpenWSCommand(), 0) << "a cancelled dialog did nothing";
    FILE* f = fopen((Folder() + "/bad.ws").c_str(), "wb");
    fputs("not a workspace", f);
    fclose(f);
    headless::AnswerNextFileDialog((Folder() + "/bad.ws").c_str());
    // The refusal shows a message box, and its answer has to be ready before the command runs.
    headless::AnswerNextMessageBox(IDOK);
    TypeLine("OpenWS");
    EXPECT_EQ(std::string(WorkspaceFileName), two);
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Unknown file format");
    // The foreign file is turned down before the loaded toolboxes are given up, so the workspace
    // is still usable.
    EXPECT_NE(FindToolbox("Changed"), nullptr);
}

}  // namespace

}  // namespace docking_test
