// Allocation failures in the palettes: every block they take comes through
// PaletteAlloc, and each operation here runs once for every allocation it
// makes, with that one failing.  Whatever fails, the toolboxes keep the
// model's rules, a refused load or write changes nothing, and nothing leaks
// (the leak checker sees the process end).
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "palettes/layout.h"
#include "palettes/palalloc.h"
#include "palettes/toolbox.h"
#include "palettes/workspace.h"
#include "platform/test.h"
#include "render/dib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace palette_alloc_sweep_test {

using apptest::AppTest;
using headless::After;

namespace {

int g_allocs = 0, g_fail_at = -1;
bool g_counting = false;
void* FailingPaletteAlloc(size_t bytes)
{
    if (g_counting && g_allocs++ == g_fail_at) return nullptr;
    return calloc(1, bytes ? bytes : 1);
}

// The checks and the clearing up after an operation allocate normally.
void StopFailing()
{
    // FailingPaletteAlloc stays installed until the step returns, but with the flag off it only
    // passes requests on to calloc. Each step calls this once its operation is over.
    g_counting = false;
}

// Runs `step` with allocation k failing, for k = 0, 1, ... until a run
// makes no more than k allocations; returns the number of runs.
template <class F>
int Sweep(F step)
{
    void* (*saved)(size_t) = PaletteAlloc;
    int k = 0;
    for (;; ++k) {
        g_allocs = 0;
        g_fail_at = k;
        g_counting = true;
        PaletteAlloc = FailingPaletteAlloc;
        step(k);
        PaletteAlloc = saved;
        // The run ends the sweep when request k was never made. The count is taken anew each time,
        // since a failure can change how many requests follow it. The cap is a stop for a count
        // that never settles.
        if (g_allocs <= k || k > 20000) break;
    }
    return k;
}

// Reads in binary mode, so sizes and contents compare byte for byte.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Checks the list after a run. An empty toolbox passes without a strip; otherwise every button's
// picture must lie inside it.
void ExpectSound(int k)
{
    std::vector<std::string> names;
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next) {
        for (const std::string& n : names) EXPECT_NE(strcasecmp(n.c_str(), t->name), 0) << k;
        names.push_back(t->name);
        EXPECT_EQ(ToolboxFromWindow(t->hwnd), t) << k;
        if (!t->first_button) continue;
        ASSERT_NE(t->strip, nullptr) << k;
        EXPECT_EQ(DIBBitCount(t->strip), 24) << k;
        for (TOOLBUTTON* b = t->first_button; b; b = b->next) {
            EXPECT_EQ(b->owner, t) << k;
            EXPECT_LE((b->image_index + 1) * t->button_width, DIBWidth(t->strip)) << k;
            EXPECT_TRUE(b->link && b->title && b->reserved && b->left_command && b->right_command) << k;
        }
    }
}

// Keeps the list order, so comparing two results also catches toolboxes that changed places.
std::vector<std::string> Names()
{
    std::vector<std::string> n;
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next) n.push_back(t->name);
    return n;
}

// Gives the name SweepAlpha, which the buttons carry as their left command, something harmless to
// run.
int AlphaSweepCmd()
{
    return 1;
}

class PaletteAllocSweep : public AppTest {
protected:
    TOOLBOXREC* Build(const char* name, int buttons, int x, int y)
    {
        TOOLBOXREC* t = NewToolbox();
        RenameToolbox(t, name);
        for (int k = 0; k < buttons; ++k) {
            TOOLBUTTON* b = NewToolboxButton(t);
            SetButtonString(&b->left_command, "SweepAlpha");
            SetButtonString(&b->title, (std::string(name) + std::to_string(k)).c_str());
            DIB* d = CreateDIB(24, 24, 24);
            FillDIB(d, 40 * k, 100, 200);
            SetButtonImage(b, d);
            free(d);
        }
        UpdateToolboxBitmap(t);
        SetWindowPos(t->hwnd, nullptr, x, y, 3 * 28 + 2 * GetSystemMetrics(SM_CXFRAME), 50,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
        RunUntilIdle();
        return t;
    }
    // ButtonRect works in client coordinates, while the simulated mouse is given screen points,
    // hence the conversion.
    POINT Centre(const TOOLBOXREC* t, int index)
    {
        RECT r = ButtonRect(t, index);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(t->hwnd, &p);
        return p;
    }
};

TEST_F(PaletteAllocSweep, LoadingAndWritingAWorkspace)
{
    TOOLBOXREC* draw = Build("Draw", 3, 100, 300);
    Build("Main", 2, 400, 300);
    // A link by name from one saved toolbox to another gives the file a cross-reference to load.
    SetButtonString(&ButtonAtIndex(draw, 0)->link, "Main");
    DockToolboxWindow(draw);
    draw->dock_side = 1;
    // The saved order 4 is what makes NextDockOrder 5 after a load, one past the highest in use.
    draw->dock_order = 4;
    LayoutMainWindow();
    const std::string file = Folder() + "/sweep.ws";
    ASSERT_EQ(WriteWorkspace(file.c_str()), 1);
    const std::string bytes = ReadAll(file);
    // Keep is built after the file is written, so it is in memory but not in the file. A
    // successful load must drop it and a refused one must leave it.
    Build("Keep", 1, 300, 100);

    int runs = Sweep([&](int k) {
        // Taken afresh in each run, because a load that succeeds changes what the next run starts
        // from. These strings don't come from PaletteAlloc, so they aren't counted.
        const std::vector<std::string> before = Names();
        const int order = NextDockOrder;
        int r = LoadWorkspace(file.c_str());
        StopFailing();
        if (r == 1) {
            EXPECT_EQ(Names(), (std::vector<std::string>{"Draw", "Main"})) << k << " (read reversed)";
            EXPECT_EQ(NextDockOrder, 5) << k;
        } else {
            EXPECT_EQ(Names(), before) << k;
            EXPECT_EQ(NextDockOrder, order) << k;
        }
        ExpectSound(k);
    });
    EXPECT_GT(runs, 10);

    // Writing: a failure leaves the file and the flags.
    const std::string out = Folder() + "/out.ws";
    {
        std::ofstream f(out, std::ios::binary);
        // Known contents make a truncated or half-written file show up even in the first run.
        f << "old";
    }
    runs = Sweep([&](int k) {
        // A successful write clears the flags, so they are set again in each run. Otherwise a
        // refused write couldn't be seen to leave them alone.
        for (TOOLBOXREC* t = ToolboxList; t; t = t->next) t->modified = 1;
        std::string was = ReadAll(out);
        int r = WriteWorkspace(out.c_str());
        StopFailing();
        if (r == 0) {
            EXPECT_EQ(ReadAll(out), was) << k;
            EXPECT_EQ(AnyToolboxModified(), 1) << k;
        } else {
            EXPECT_EQ(AnyToolboxModified(), 0) << k;
            // The load sweep ended with a run without failure, so memory holds the same two
            // toolboxes as the first file and the sizes must agree.
            EXPECT_EQ(ReadAll(out).size(), bytes.size()) << k;
        }
        ExpectSound(k);
    });
    EXPECT_GE(runs, 1);
}

TEST_F(PaletteAllocSweep, AButtonDropAndACascadeWithFloatToTop)
{
    RegisterCommand("SweepAlpha", AlphaSweepCmd);
    TOOLBOXREC* draw = Build("Draw", 3, 100, 300);
    TOOLBOXREC* main = Build("Main", 1, 400, 300);
    int runs = Sweep([&](int k) {
        const int before_main = ButtonCount(main), before_draw = ButtonCount(draw);
        POINT from = Centre(draw, 0), to = Centre(main, 0);
        // A Shift drag from the first button of Draw to the first of Main. The move and release
        // carry delays of 10 and 20, so they arrive after the press has been handled.
        headless::MouseMove(from.x, from.y);
        headless::MouseDown(headless::Left, from.x, from.y, headless::Shift);
        headless::MouseMove(to.x, to.y, headless::Shift, After(10));
        headless::MouseUp(headless::Left, to.x, to.y, headless::Shift, After(20));
        RunUntilIdle();
        Settle();
        StopFailing();
        // A move either lands whole or leaves the source where it was.
        EXPECT_EQ(ButtonCount(main) + ButtonCount(draw), before_main + before_draw) << k;
        ExpectSound(k);
        // Put it back for the next run.
        if (ButtonCount(draw) < before_draw) {
            // The drop was made on Main's first button, and the moved one is taken back from index
            // 0. It is copied into Draw before it is deleted, as the copy needs its source.
            TOOLBUTTON* moved = ButtonAtIndex(main, 0);
            InsertButtonCopy(draw, ButtonAtIndex(draw, 0), moved);
            DeleteButton(moved);
            ResizeToolbox(draw);
            ResizeToolbox(main);
            RunUntilIdle();
        }
    });
    EXPECT_GT(runs, 3);

    // Float to Top from a cascade.
    SetButtonString(&ButtonAtIndex(main, 0)->link, "Draw");
    SetButtonString(&ButtonAtIndex(main, 0)->left_command, "");
    // Main's first button now links to Draw and has the flag set, so a pick from the cascade goes
    // through the Float to Top path.
    ButtonAtIndex(main, 0)->float_to_top = 1;
    RunUntilIdle();
    runs = Sweep([&](int k) {
        POINT p = Centre(main, 0);
        RECT c = ButtonRect(main, 0);
        POINT anchor{(c.left + c.right) / 2, (c.top + c.bottom) / 2};
        ClientToScreen(main->hwnd, &anchor);
        // The pick point is worked out from the button's centre. Across, 28 / 3 is 9 in whole
        // numbers, so a 1-pixel border gives 9 + 1 + 1 + 28 + 14 = 53 pixels: one full 28-pixel
        // cell and half of the next. Down, the two 14s cancel, leaving the border plus
        // TitleHeight.
        POINT pick{anchor.x + 28 / 3 + 1 + GetSystemMetrics(SM_CXBORDER) + 28 + 14,
                   anchor.y - 14 + GetSystemMetrics(SM_CYBORDER) + TitleHeight + 14};
        headless::MouseDown(headless::Left, p.x, p.y);
        headless::MouseUp(headless::Left, p.x, p.y, 0, After(50));
        headless::MouseMove(pick.x, pick.y, 0, After(100));
        headless::MouseUp(headless::Left, pick.x, pick.y, 0, After(150));
        // Escape comes well after the pick, to close whatever is still open when a failed
        // allocation kept the pick from landing.
        headless::KeyDown(VK_ESCAPE, 0, After(400));
        RunUntilIdle();
        Settle();
        StopFailing();
        ExpectSound(k);
        // Draw must have left the cascade state and still be found from its window, or the next
        // run couldn't cascade it again.
        EXPECT_EQ(draw->in_cascade, 0) << k;
        EXPECT_EQ(ToolboxFromWindow(draw->hwnd), draw) << k;
        // Returns the field to its value from before the sweep, so every run starts alike.
        SetButtonString(&ButtonAtIndex(main, 0)->left_command, "");
    });
    EXPECT_GT(runs, 1);
}

}  // namespace

}  // namespace palette_alloc_sweep_test
