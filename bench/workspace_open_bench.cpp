// workspace_open_bench.cpp - what the user waits for when opening a large
// workspace: OpenWS of 40 toolboxes of 60 buttons each (every button with
// its picture, title and commands), from the command to the next prompt, in
// the program running on the headless window system; median of 15 opens.
// Goal: under 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/command.h"
#include "headless_program.h"
#include "palettes/toolbox.h"
#include "palettes/workspace.h"
#include "render/dib.h"

namespace {

using bench::RunUntilIdle;

bool BuildWorkspace()
{
    for (int k = 0; k < 40; ++k) {
        TOOLBOXREC* t = NewToolbox();
        if (!t) return false;
        RenameToolbox(t, ("Box" + std::to_string(k)).c_str());
        for (int i = 0; i < 60; ++i) {
            TOOLBUTTON* b = NewToolboxButton(t);
            if (!b) return false;
            SetButtonString(&b->title, ("Button " + std::to_string(i)).c_str());
            SetButtonString(&b->left_command, "Line 0,0,0 1,1,0");
            SetButtonString(&b->right_command, "Circle 0,0,0 1");
            if (i % 10 == 0) SetButtonString(&b->link, ("Box" + std::to_string((k + 1) % 40)).c_str());
            DIB* d = CreateDIB(24, 24, 24);
            if (!d) return false;
            FillDIB(d, (k * 7) % 256, (i * 4) % 256, 120);
            SetButtonImage(b, d);
            free(d);
        }
        UpdateToolboxBitmap(t);
        if (k % 8 == 0) {
            DockToolboxWindow(t);
            t->dock_side = 1 + k % 4;
            t->dock_order = k;
        }
        ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // workspace_open_bench N: N loads alone after the measures (for a profiler).
    const int profile_loads = argc > 1 ? std::atoi(argv[1]) : 0;
    char folder[32];
    if (!bench::StartProgram(1024, 768, folder)) return 1;
    if (!BuildWorkspace()) return 1;
    const std::string path = std::string(folder) + "/big.ws";
    if (WriteWorkspace(path.c_str()) != 1) return 1;
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
        headless::AnswerNextFileDialog(path.c_str());
        const auto start = std::chrono::steady_clock::now();
        if (!QueueCommand("OpenWS")) return 1;
        RunUntilIdle();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (ToolboxCount() != 40) {
            std::printf("the workspace did not load (%d toolboxes)\n", ToolboxCount());
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("OpenWS of 40 toolboxes x 60 buttons: median %.1f ms (goal 50 ms), fastest %.1f ms\n",
                ms[ms.size() / 2], ms.front());
    // Where it goes: the load alone, then the painting that follows it.
    std::vector<double> load, paint;
    for (int i = 0; i < 15; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (LoadWorkspace(path.c_str()) != 1) return 1;
        auto mid = std::chrono::steady_clock::now();
        RunUntilIdle();
        auto end = std::chrono::steady_clock::now();
        load.push_back(std::chrono::duration<double, std::milli>(mid - start).count());
        paint.push_back(std::chrono::duration<double, std::milli>(end - mid).count());
    }
    std::sort(load.begin(), load.end());
    std::sort(paint.begin(), paint.end());
    std::printf("  of which LoadWorkspace %.1f ms, the painting after it %.1f ms (medians)\n", load[7], paint[7]);
    for (int i = 0; i < profile_loads; ++i)
        if (LoadWorkspace(path.c_str()) != 1) return 1;
    return bench::StopProgram(folder);
}
