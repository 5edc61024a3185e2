// OpenWS in the real program run headless with a script on its standard
// input: the file dialog answered by @file with a workspace this test wrote,
// a button of the loaded toolbox clicked, its title dragged with
// @down/@move/@up and the button clicked at its new place.  The geometry
// (frame, title height) is the same window system's, read in-process.
#include "app/app_harness.h"
#include "palettes/toolbox.h"
#include "palettes/workspace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace workspace_script_test {

using apptest::AppTest;

namespace {

// Runs the program headless on a 640 x 480 screen in `folder` with the
// script on its standard input; the exit status, its standard output.
int RunScriptedProgram(const std::string& folder, const std::string& script, std::string* out)
{
    const std::string exe = folder + "/bront";
    std::error_code ec;
    std::filesystem::create_hard_link(BRONT_EXE, exe, ec);
    if (ec) std::filesystem::copy_file(BRONT_EXE, exe, ec);
    const std::string in = folder + "/script.txt";
    FILE* f = fopen(in.c_str(), "w");
    if (!f) return -1;
    fputs(script.c_str(), f);
    fclose(f);
    std::string cmd = exe + " --headless --screen 640x480 < " + in + " 2> " + folder + "/stderr.txt";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) *out += buf;
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WorkspaceScript : public AppTest {};

TEST_F(WorkspaceScript, OpenWSThenClickAndDragThroughTheScript)
{
    // The workspace: one shown toolbox at (200, 150) whose first button
    // runs Point.
    TOOLBOXREC* t = NewToolbox();
    ASSERT_NE(t, nullptr);
    RenameToolbox(t, "Main");
    TOOLBUTTON* b = NewToolboxButton(t);
    SetButtonString(&b->left_command, "Point");
    SetButtonString(&b->title, "A point");
    UpdateToolboxBitmap(t);
    SetWindowPos(t->hwnd, nullptr, 200, 150, 100, 50, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
    RunUntilIdle();
    const std::string ws = Folder() + "/main.ws";
    ASSERT_EQ(WriteWorkspace(ws.c_str()), 1);
    RECT wr;
    GetWindowRect(t->hwnd, &wr);
    const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    // The first button's centre, and a point of the title bar.
    const int bx = wr.left + fx + 14, by = wr.top + fy + TitleHeight - 1 + 14;
    // One column: the title bar between the two boxes is at its middle.
    const int tx = wr.left + fx + 14, ty = wr.top + fy + TitleHeight / 2;
    const int dx = 60, dy = 90;

    const std::string run = Folder() + "/run";
    std::filesystem::create_directory(run);
    char script[1024];
    snprintf(script, sizeof script,
             "@file %s\nOpenWS\n@click %d %d\n1,2,3\n@down %d %d\n@move %d %d\n@up %d %d\n@click %d %d\n4,5,6\n@answer no\n",
             ws.c_str(), bx, by, tx, ty, tx + dx, ty + dy, tx + dx, ty + dy, bx + dx, by + dy);
    std::string out;
    EXPECT_EQ(RunScriptedProgram(run, script, &out), 0) << out;
    // The click queued Point as typed input (echoed), which took 1,2,3; the
    // dragged toolbox's button, clicked where it went, ran it again.
    size_t first = out.find("Command: OpenWS");
    ASSERT_NE(first, std::string::npos) << out;
    size_t one = out.find("Point", first);
    ASSERT_NE(one, std::string::npos) << out;
    size_t p1 = out.find("1,2,3", one);
    ASSERT_NE(p1, std::string::npos) << out;
    size_t two = out.find("Point", p1);
    ASSERT_NE(two, std::string::npos) << "the button at its new place:\n" << out;
    EXPECT_NE(out.find("4,5,6", two), std::string::npos) << out;
    EXPECT_EQ(out.find("Unknown Command"), std::string::npos) << out;
}

}  // namespace

}  // namespace workspace_script_test
