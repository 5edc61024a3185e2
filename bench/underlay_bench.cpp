// underlay_bench.cpp - what a tracing underlay adds to the viewport the
// user waits on: RegenViewport and RepaintViewportBuffer of a 1024 x 768
// Top viewport of the program running on the headless window system, empty
// but for a 3000 x 2000 grey underlay that fills it, against the same
// viewport without the underlay.  Medians of 15 rounds (the first argument)
// in wall time, the process pinned to one core.  The goal: the underlay
// adds less than one 60 Hz frame (16.7 ms).

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/globals.h"
#include "headless_program.h"
#include "render/dib.h"
#include "render/palette.h"
#include "view/erase.h"
#include "view/projection.h"
#include "view/viewport.h"

namespace {

using bench::RunUntilIdle;
using bench::Median;
using bench::TimeMs;

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    bench::PinToFirstCore();
    char folder[32];
    if (!bench::StartProgram(1400, 1100, folder)) return 1;
    VIEWPORT* vp = bench::SizedView("Top", 1024, 768);
    if (!vp) return 1;
    RegenViewport(vp);
    std::printf("viewport %d x %d\n", vp->Width, vp->Height);

    // The picture: greys of the shading ramp in a pattern.
    const int W = 3000, H = 2000;
    DIB* picture = CreateDIB(W, H, 8);
    uint8_t** rows = picture ? DIBRowTable(picture) : nullptr;
    if (!rows) return 1;
    SetDIBShadeColors(picture);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) rows[y][x] = (uint8_t)(ReservedColors + ((x / 7 + y / 5) & 63));
    // Placed over the whole view: the world points of two window corners,
    // widened so that the picture's aspect covers both sides.
    double a[3], b[3];
    const double wa[2] = {0, (double)(vp->Height - 1)}, wb[2] = {(double)(vp->Width - 1), 0};
    if (ScreenPointToCplane(a, wa, vp) != 0 || ScreenPointToCplane(b, wb, vp) != 0) return 1;
    double width = (b[0] - a[0]) * 1.02, height = width * H / W;
    if (height < (b[1] - a[1]) * 1.02) height = (b[1] - a[1]) * 1.02, width = height * W / H;
    TRACEPLACE place = {{{a[0] - 0.01 * width, a[1] - 0.01 * height, 0}, {1, 0, 0}, {0, 1, 0}},
                        width,
                        height};

    struct Row {
        const char* what;
        bool underlay;
        bool repaint;
    } table[] = {{"regeneration, empty", false, false},
                 {"regeneration, underlay", true, false},
                 {"repaint, empty", false, true},
                 {"repaint, underlay", true, true}};
    double median[4] = {};
    int status = 0;
    for (int r = 0; r < 4; ++r) {
        vp->tracebitmap = table[r].underlay ? picture : nullptr;
        vp->tracerows = table[r].underlay ? rows : nullptr;
        vp->traceplace = place;
        RegenViewport(vp);
        if (table[r].underlay && !vp->tracedrawn) {
            std::printf("the underlay was not drawn\n");
            status = 1;
        }
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i)
            ms.push_back(TimeMs([&] {
                if (table[r].repaint)
                    RepaintViewportBuffer(vp);
                else
                    RegenViewport(vp);
            }));
        median[r] = Median(ms);
        std::printf("%-26s %8.3f ms\n", table[r].what, median[r]);
    }
    std::printf("the underlay adds %.3f ms to a regeneration and %.3f ms to a repaint "
                "(goal: below 16.7 ms)\n",
                median[1] - median[0], median[3] - median[2]);
    vp->tracebitmap = nullptr;
    vp->tracerows = nullptr;
    free(rows);
    free(picture);
    const int stopped = bench::StopProgram(folder);
    return status ? status : stopped;
}
