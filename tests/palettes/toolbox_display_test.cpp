// A floating toolbox in the running program on the display back end, run by
// toolbox_smoke.sh under a virtual X server (skipped otherwise).  The
// program shows a toolbox of two coloured buttons over its main window and
// writes where they and the title bar are; the script reads the screen back,
// clicks a button and drags the title bar through the X server, asks for a
// report by typing at the console, and types exit.  Passing means the click
// ran the button's command once, echoed at the console as typed input.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "palettes/toolbox.h"
#include "platform/test.h"
#include "render/dib.h"
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace toolbox_display_test {

namespace {

std::string g_dir;
TOOLBOXREC* g_toolbox = nullptr;
int g_alpha_runs = 0;

// Writes `text` to the smoke folder's file `name` whole (a temporary file
// renamed), so the script never reads half of it.
void Publish(const char* name, const std::string& text)
{
    std::string path = g_dir + "/" + name, tmp = path + ".tmp";
    if (FILE* f = fopen(tmp.c_str(), "w")) {
        fputs(text.c_str(), f);
        fclose(f);
        rename(tmp.c_str(), path.c_str());
    }
}

int SmokeAlpha()
{
    ++g_alpha_runs;
    ConsolePrintf("ran SmokeAlpha\n");
    Publish("ran", std::to_string(g_alpha_runs) + "\n");
    return 1;
}

int SmokeBeta()
{
    ConsolePrintf("ran SmokeBeta\n");
    Publish("beta", "1\n");
    return 1;
}

// Where the toolbox is now, and whether the focus stayed on the main window.
int SmokeReport()
{
    RECT r{};
    if (g_toolbox) GetWindowRect(g_toolbox->hwnd, &r);
    Publish("report", std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                          std::to_string(GetFocus() == MainWindow) + "\n");
    return 1;
}

POINT ScreenOf(HWND hwnd, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
}

TEST(ToolboxDisplaySmoke, ClickAndDragThroughTheXServer)
{
    const char* dir = getenv("BRONT_SMOKE_DIR");
    const char* display = getenv("DISPLAY");
    if (!dir || !display || !*display)
        GTEST_SKIP() << "run by toolbox_smoke.sh under a virtual X server";
    g_dir = dir;
    std::string folder = g_dir + "/program";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    PlatformOptions o;
    o.backend = PlatformBackend::Display;
    o.width = 800;
    o.height = 600;
    ASSERT_TRUE(PlatformInit(o));
    headless::SetModuleFileNameOverride((folder + "/bront").c_str());
    char command_line[] = "";
    ASSERT_TRUE(StartUp(PlatformInstance(), command_line, SW_SHOWDEFAULT));
    RegisterCommand("SmokeAlpha", SmokeAlpha);
    RegisterCommand("SmokeBeta", SmokeBeta);
    RegisterCommand("SmokeReport", SmokeReport);

    // Two buttons, red and green, on a toolbox three cells wide.
    TOOLBOXREC* t = g_toolbox = NewToolbox();
    ASSERT_NE(t, nullptr);
    const COLORREF colours[2] = {RGB(220, 20, 30), RGB(20, 170, 60)};
    const char* commands[2] = {"SmokeAlpha", "SmokeBeta"};
    for (int i = 0; i < 2; ++i) {
        TOOLBUTTON* b = NewToolboxButton(t);
        ASSERT_NE(b, nullptr);
        SetButtonString(&b->left_command, commands[i]);
        DIB* d = CreateDIB(24, 24, 24);
        FillDIB(d, GetRValue(colours[i]), GetGValue(colours[i]), GetBValue(colours[i]));
        SetButtonImage(b, d);
        free(d);
    }
    UpdateToolboxBitmap(t);
    int fx = GetSystemMetrics(SM_CXFRAME);
    SetWindowPos(t->hwnd, nullptr, 300, 200, 3 * 28 + 2 * fx, 50, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(t->hwnd);

    // Where to look and click, in the program's screen coordinates: the
    // two buttons' middles, a point of the title bar clear of its boxes, a
    // point of the main window beside the toolbox, and the toolbox's corner.
    RECT b0 = ButtonRect(t, 0), b1 = ButtonRect(t, 1), wr;
    POINT p0 = ScreenOf(t->hwnd, (b0.left + b0.right) / 2, (b0.top + b0.bottom) / 2);
    POINT p1 = ScreenOf(t->hwnd, (b1.left + b1.right) / 2, (b1.top + b1.bottom) / 2);
    RECT cr;
    GetClientRect(t->hwnd, &cr);
    POINT title = ScreenOf(t->hwnd, cr.right / 2, TitleHeight / 2);
    GetWindowRect(t->hwnd, &wr);
    RECT main_rect, both;
    GetWindowRect(MainWindow, &main_rect);
    UnionRect(&both, &main_rect, &wr);
    EXPECT_TRUE(EqualRect(&both, &main_rect)) << "the toolbox lies over the main window";
    char ready[200];
    snprintf(ready, sizeof ready, "%ld %ld %ld %ld %ld %ld %ld %ld %ld %ld\n", (long)p0.x,
             (long)p0.y, (long)p1.x, (long)p1.y, (long)title.x, (long)title.y, (long)wr.left - 20,
             (long)p0.y, (long)wr.left, (long)wr.top);
    Publish("ready", ready);

    size_t from = apptest::ConsoleLines().size() - 1;
    BeginMainLoop(command_line);
    int code = -1;
    std::string console;
    for (;;) {
        if (!CommandBuffer[0]) WaitMessage();
        // The console's text, kept while it exists (shutdown frees it).
        if (Console) console = apptest::ConsoleTextFrom(from);
        if (!MainLoopTurn(&code)) break;
    }
    g_toolbox = nullptr;
    PlatformShutdown();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_alpha_runs, 1) << "the click ran the button's command once";
    // Queued as typed input: echoed at the prompt, then run.
    size_t echo = console.find("SmokeAlpha\n");
    EXPECT_NE(echo, std::string::npos) << console;
    EXPECT_NE(console.find("ran SmokeAlpha", echo == std::string::npos ? 0 : echo),
              std::string::npos)
        << console;
}

}  // namespace

}  // namespace toolbox_display_test
