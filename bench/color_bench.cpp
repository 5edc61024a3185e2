// color_bench.cpp - the colour dialog as a user waits for it, on the
// program running on the headless window system: testcolor typed until the
// dialog is shown (cold: no cached ring; warm: the ring read from the cache
// file), and one drag step of the wheel's mouse loop on the ring (a new hue
// repaints the square) and in the square.  The goal is a drag step within
// one 60 Hz frame (16.7 ms).  Run it pinned to one core (taskset -c N).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/command.h"
#include "headless_program.h"
#include "render/colordlg.h"
#include "render/colorwheel.h"

using bench::RunUntilIdle;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// testcolor typed and run until its dialog has painted: milliseconds.
double OpenOnce(const std::string& cache_file, bool cold)
{
    if (cold) remove(cache_file.c_str());
    Clock::time_point shown{};
    headless::AnswerNextDialog([&](HWND dialog) {
        UpdateWindow(dialog);
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) UpdateWindow(c);
        shown = Clock::now();
        PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    const Clock::time_point start = Clock::now();
    QueueCommand("testcolor");
    RunUntilIdle();
    return Ms(start, shown);
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1024, 768, folder)) return 1;
    const std::string cache = std::string(folder) + "/cache";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string cache_file = cache + "/bront/bront1.dat";

    std::vector<double> cold, warm;
    for (int i = 0; i < 15; ++i) cold.push_back(OpenOnce(cache_file, true));
    for (int i = 0; i < 15; ++i) warm.push_back(OpenOnce(cache_file, false));
    printf("testcolor to the dialog shown: cold cache %.2f ms, warm cache %.2f ms (median of 15)\n",
           Median(cold), Median(warm));

    // Drag steps: each press is followed by its release at once, so the
    // loop runs one step and ends.
    std::vector<double> ring, square;
    headless::AnswerNextDialog([&](HWND) {
        HWND wheel = ColorDialogWheel;
        RECT rc;
        GetClientRect(wheel, &rc);
        WHEELGEOMETRY g;
        ColorWheelGeometry(rc.right + 2, rc.bottom + 2, &g);  // the wheel's size includes its border
        for (int i = 0; i < 100; ++i) {
            const double a = 2 * M_PI * i / 100, rad = (g.inner + g.outer) / 2;
            const int x = (int)(g.cx + rad * cos(a)), y = (int)(g.cy - rad * sin(a));
            POINT p = {x, y};
            ClientToScreen(wheel, &p);
            headless::MouseUp(headless::Left, p.x, p.y);
            Clock::time_point t = Clock::now();
            ColorWheelMouseDown(wheel, x, y);
            ring.push_back(Ms(t, Clock::now()));
            const int sx = g.left + 1 + (i * 7) % (g.right - g.left - 2), sy = g.top + 1 + (i * 13) % (g.bottom - g.top - 2);
            p = {sx, sy};
            ClientToScreen(wheel, &p);
            headless::MouseUp(headless::Left, p.x, p.y);
            t = Clock::now();
            ColorWheelMouseDown(wheel, sx, sy);
            square.push_back(Ms(t, Clock::now()));
        }
        PostMessage(ColorDialogWindow, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    QueueCommand("testcolor");
    RunUntilIdle();
    printf("drag step on the ring: median %.3f ms, worst %.3f ms\n", Median(ring),
           *std::max_element(ring.begin(), ring.end()));
    printf("drag step in the square: median %.3f ms, worst %.3f ms\n", Median(square),
           *std::max_element(square.begin(), square.end()));
    printf("goal: a drag step within one 60 Hz frame (16.7 ms): %s\n",
           std::max(*std::max_element(ring.begin(), ring.end()), *std::max_element(square.begin(), square.end())) < 16.7
               ? "met"
               : "missed");
    return bench::StopProgram(folder);
}
