// osnap_bench.cpp - object snaps per mouse move: the end, near and knot
// snaps at 200 cursor positions of the top view over 10,000 short curves
// spread across it (the program running on the headless window system).
// The goal is one mouse move in under 16 ms per snap.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/command.h"
#include "document/kvobject.h"
#include "kv/construct/curve/kv_line.h"
#include "headless_program.h"
#include "view/getpoint.h"
#include "view/osnap.h"
#include "view/projection.h"
#include "view/viewport.h"

using bench::RunUntilIdle;

int main()
{
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    VIEWPORT* vp = bench::View("Top");
    if (!vp) return 1;

    // 100 x 100 polylines of three spans, each inside a cell of the region
    // the top view shows (about -5 .. 5 in x and y).
    const int side = 100;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const double x = -5 + 10.0 * i / side, y = -4 + 8.0 * j / side, s = 0.08;
            const double pts[12] = {x, y, 0, x + s, y + s / 2, 0, x + s / 2, y + s, 0, x, y + s, 0};
            KV_CURVE* crv = nullptr;
            if (kv_polyline(4, pts, &crv) != 0 || !AddKvObject(crv)) return 1;
            EndUndoRecord();
        }
    RunUntilIdle();

    std::vector<std::array<double, 2>> moves;
    for (int k = 0; k < 200; ++k) {
        const double p[3] = {-4.5 + 9.0 * ((k * 37) % 200) / 200,
                             -3.5 + 7.0 * ((k * 91) % 200) / 200, 0};
        double xy[2];
        if (ProjectPointToPixel(p, xy, vp)) moves.push_back({xy[0], xy[1]});
    }
    const struct {
        int snap;
        const char* name;
    } snaps[] = {{1, "end"}, {6, "near"}, {3, "knot"}};
    for (const auto& s : snaps) {
        std::vector<double> ms;
        int found = 0;
        for (const auto& m : moves) {
            GETPOINT r;
            InitGetPoint(&r);
            r.viewport = vp;
            r.osnap = s.snap;
            r.screenpt[0] = m[0];
            r.screenpt[1] = m[1];
            const auto start = std::chrono::steady_clock::now();
            found += OsnapPoint(&r);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("OsnapPoint %-4s over %d curves: median %.2f ms, worst %.2f ms per move "
                    "(goal 16 ms), %d of %zu moves snapped\n",
                    s.name, side * side, ms[ms.size() / 2], ms.back(), found, ms.size());
    }
    return bench::StopProgram(folder);
}
