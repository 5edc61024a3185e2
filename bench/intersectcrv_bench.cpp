// intersectcrv_bench.cpp - IntersectCrv on the box 10^3 and a ball of
// radius 6 about its corner, in the running program on the headless window
// system, picked by clicks in Top: the time from the second pick to the
// picture (the intersection curves added, selected and drawn).  It is the
// difference of two runs made alike but for the second pick: one where the
// second pick is made, one where the command is cancelled there instead.
// No peer.  Before the timing the first run's curves are checked: three
// quarter circles of radius 6, 9 pi in all, every sample on the ball and on
// the box's boundary within the coarse tolerance.  Every figure is the
// median of 11 pairs of runs.  Run pinned to one core (taskset -c N).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "headless_program.h"
#include "core/command.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/navigate.h"
#include "view/projection.h"

namespace {

using bench::Median;
using bench::Ms;
using bench::RunUntilIdle;

// The desktop pixel of a world point in the viewport.
POINT DesktopOf(VIEWPORT* vp, double x, double y, double z)
{
    const double world[3] = {x, y, z};
    double xy[2] = {0, 0};
    ProjectPointToScreen(world, xy, vp);
    FlipScreenY(vp, xy);
    POINT p = {(LONG)std::lround(xy[0]), (LONG)std::lround(xy[1])};
    ClientToScreen(vp->hwnd, &p);
    return p;
}

bool AddSolids()
{
    const double P[3] = {0, 0, 0}, D[3] = {10, 10, 10};
    KV_SHELL* box = nullptr;
    if (kv_block_corner_diag(P, D, &box) != 0 || !AddKvObject(box)) return false;
    KV_SHELL* ball = kv_sphere_shell(nullptr, 6);
    if (!ball || !AddKvObject(ball)) return false;
    EndUndoRecord();
    RunUntilIdle();
    return true;
}

// The command with the first pick, then the second or a cancel: wall
// milliseconds until everything waiting has run.
double Run(POINT first, POINT second, bool pick_second)
{
    uint32_t t = 20;
    headless::MouseMove(first.x, first.y, 0, headless::After(t += 5));
    headless::Click(first.x, first.y, headless::Left, 0, headless::After(t += 5));
    if (pick_second) {
        headless::MouseMove(second.x, second.y, 0, headless::After(t += 5));
        headless::Click(second.x, second.y, headless::Left, 0, headless::After(t += 5));
    } else {
        headless::MouseMove(second.x, second.y, 0, headless::After(t += 5));
        headless::Type("!\r", headless::After(t += 5));
    }
    // A pick that missed leaves the command waiting: these end it.
    headless::Type("!\r", headless::After(t += 20));
    headless::Type("!\r", headless::After(t += 5));
    const auto start = std::chrono::steady_clock::now();
    QueueCommand("IntersectCrv");
    RunUntilIdle();
    while (headless::PendingEvents()) {
        headless::AdvanceTime(5);
        RunUntilIdle();
    }
    return Ms(start);
}

// The curves the command added (objects after the two solids): their
// summed length and their samples' worst distance from the ball and the
// box's boundary.
int Judge(double* length, double* worst)
{
    *length = 0;
    *worst = 0;
    int curves = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        if (!ob || (kv_type(ob) != KV_CURVE_ID && kv_type(ob) != KV_SPLINE_ID)) continue;
        ++curves;
        double d[2];
        if (kv_domain(ob, d) < 0) return -1;
        double prev[3] = {0, 0, 0};
        for (int i = 0; i <= 2000; ++i) {
            double p[3];
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / 2000, ob, p);
            if (i) *length += std::hypot(p[0] - prev[0], p[1] - prev[1], p[2] - prev[2]);
            std::copy(p, p + 3, prev);
            double out = 0, in = 1e300;
            for (int k = 0; k < 3; ++k) {
                const double e = std::max({-p[k], 0.0, p[k] - 10});
                out += e * e;
                in = std::min({in, std::fabs(p[k]), std::fabs(10 - p[k])});
            }
            const double box = out > 0 ? std::sqrt(out) : in;
            *worst = std::max({*worst, box, std::fabs(std::hypot(p[0], p[1], p[2]) - 6)});
        }
    }
    return curves;
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1700, 1200, folder)) return 1;
    VIEWPORT* vp = bench::View("Top");
    if (!vp) return 1;
    MaximizeViewport(vp);
    RunUntilIdle();
    BBOX box{1, {-8, -8, -6}, {12, 12, 10}};
    ZoomToBox(vp, &box);
    RunUntilIdle();
    // The box picked on its edge x = 10, the ball on its outline left of
    // the box.
    const POINT first = DesktopOf(vp, 10, 5, 10), second = DesktopOf(vp, -6, 0, 0);
    std::vector<double> ms;
    bool agree = true;
    for (int run = 0; run < 11; ++run) {
        bench::ClearDocument();
        if (!AddSolids()) return 1;
        const double cancelled = Run(first, second, false);
        int count = 0;
        for (HEADER* h = FirstHeader; h; h = h->next) ++count;
        agree = agree && count == 2;
        const double picked = Run(first, second, true);
        if (run == 0) {
            double length = 0, worst = 0;
            const int curves = Judge(&length, &worst);
            std::printf("IntersectCrv box, ball: %d curves, length %.6f (9 pi = %.6f), worst %.2e\n", curves,
                        length, 9 * M_PI, worst);
            agree = agree && curves > 0 && std::fabs(length - 9 * M_PI) < 5e-3 * 9 * M_PI && worst <= 0.01;
        }
        ms.push_back(picked - cancelled);
    }
    std::printf("IntersectCrv, second pick to picture: %.2f ms (median of 11)%s\n", Median(ms),
                agree ? "" : "  WRONG ANSWER");
    bench::ClearDocument();
    return bench::StopProgram(folder) || !agree;
}
