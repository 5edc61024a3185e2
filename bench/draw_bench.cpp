// draw_bench.cpp - the wireframe regeneration the user waits for: 100,000
// one-span cubic curves (pieces of a long wound curve, most a few pixels
// long) in a maximised 1600 x 1000 viewport of the program running on the
// headless window system, timed through RegenViewport (display lists,
// raster, blit).  Medians of 7 rounds (the first argument), in wall time
// and in the thread's processor time (what a loaded machine inflates less),
// the kinds interleaved round by round:
//   view change: a pan of a tenth of a pixel, so every span is flattened
//                again;
//   zoom by 2:   the spans break into other numbers of chords;
//   unchanged:   the view stays, as after a layer change or a repaint
//                request (the kept lines are drawn), also with one curve
//                selected;
//   1 thread:    the view change and the zoom with the flattening on the
//                regeneration's own thread, for the ratio to the worker
//                threads' (pinned to one CPU there are none; the
//                environment variable DRAW_BENCH_WORKERS sets how many);
//   flattening:  the spans through BezierToScreenLines alone, chords
//                counted, from the objects and from one packed copy (the
//                arithmetic without the memory misses).
// The goal for a full redraw is under 16 ms.  Before timing, the picture of
// a regeneration after the view came back equals the one made fresh, and a
// fingerprint of the picture of five views (home, panned, zoomed, rotated,
// in perspective) is printed, to hold against another build's
// (draw51_compare.py runs two builds alternately).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/workers.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "headless_program.h"
#include "view/draw.h"
#include "view/navigate.h"

namespace {

constexpr int kCurves = 100000;

using bench::RunUntilIdle;
using bench::Ms;

// A spring seen from above, about 1400 x 900 units.
void Spring(double t, double* p)
{
    p[0] = 700 * std::cos(0.0021 * t) * (0.6 + 0.4 * std::sin(0.00003 * t));
    p[1] = 450 * std::sin(0.0023 * t);
    p[2] = 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The thread's processor time in ms: on a loaded machine it leaves out the
// time the thread waited for a processor, which wall time does not.
double CpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// Wall and processor times of the runs of one kind.
struct Times {
    std::vector<double> wall, cpu;
    template <class F> void Time(F&& f)
    {
        const double cpu0 = CpuMs();
        const auto start = std::chrono::steady_clock::now();
        f();
        wall.push_back(Ms(start));
        cpu.push_back(CpuMs() - cpu0);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Rounds of each timing (7; more for a profile).
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    char folder[32];
    if (!bench::StartProgram(1700, 1200, folder)) return 1;
    VIEWPORT* vp = bench::View("Top");
    if (!vp) return 1;
    MaximizeViewport(vp);
    RunUntilIdle();
    // The viewport's client area made 1600 x 1000 exactly.
    RECT frame;
    GetWindowRect(ViewportFrameWindow, &frame);
    RECT main;
    GetWindowRect(MainWindow, &main);
    MoveWindow(MainWindow, main.left, main.top, (main.right - main.left) + (1600 - vp->Width),
               (main.bottom - main.top) + (1000 - vp->Height), TRUE);
    RunUntilIdle();
    std::printf("viewport %d x %d\n", vp->Width, vp->Height);

    // The other viewports are hidden behind the maximised one; it is set
    // aside too while the curves are added, so that no add blits it.
    vp->disabled = 1;
    const auto add_start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCurves; ++i) {
        double cv[12];
        for (int k = 0; k < 4; ++k) Spring(i + k / 3.0, cv + 3 * k);
        // Inner points off the chord a little, as a curved span's are.
        cv[4] += 0.2 * std::sin(0.7 * i);
        cv[7] += 0.2 * std::sin(0.7 * i);
        double knot[6] = {0, 0, 0, 1, 1, 1};
        GK_NURB nurb{3, 0, 4, 4, cv, knot};
        if (!AddKvObject(NurbToKvCurve(&nurb))) return 1;
        // One undo step per thousand, as a script of commands would make.
        if (i % 1000 == 999) EndUndoRecord();
    }
    EndUndoRecord();
    std::printf("%d curves added in %.0f ms\n", kCurves, Ms(add_start));
    vp->disabled = 0;
    BBOX box{1, {-720, -460, 0}, {720, 460, 0}};
    ZoomToBox(vp, &box);
    RunUntilIdle();

    // Two views a tenth of a pixel apart: each regeneration after a switch
    // flattens every span again.
    VIEWPORT home = *vp;
    auto set_view = [&](int which) {
        std::memcpy(vp->target, home.target, sizeof vp->target);
        vp->target[0] += which * 0.1 * vp->viewplanesize / vp->Width;
    };
    set_view(0);
    RegenViewport(vp);
    std::vector<uint8_t> fresh(vp->bits, vp->bits + vp->imagesize);
    set_view(1);
    RegenViewport(vp);
    set_view(0);
    RegenViewport(vp);
    RegenViewport(vp);
    if (std::memcmp(fresh.data(), vp->bits, fresh.size()) != 0) {
        std::printf("the pictures differ\n");
        return 1;
    }
    long lit = 0;
    for (uint8_t b : fresh) lit += b != fresh[0];
    std::printf("the picture agrees (%ld pixels differ from the corner's)\n", lit);
    // Fingerprints of the pictures of a few views, to hold against those of
    // another build of the program.
    auto fingerprint = [&](const char* what) {
        RegenViewport(vp);
        uint64_t f = 1469598103934665603ull;
        for (int i = 0; i < vp->imagesize; ++i) f = (f ^ vp->bits[i]) * 1099511628211ull;
        std::printf("picture %-28s %016llx\n", what, (unsigned long long)f);
    };
    fingerprint("home");
    vp->target[1] += 37.3 * vp->viewplanesize / vp->Width;
    fingerprint("panned");
    vp->viewplanesize *= 0.4;
    fingerprint("zoomed");
    vp->Angle2 += 0.3, vp->Angle3 += 0.5;
    fingerprint("rotated");
    vp->projection = 2;
    fingerprint("in perspective");
    vp->projection = home.projection;
    vp->Angle2 = home.Angle2, vp->Angle3 = home.Angle3;
    vp->viewplanesize = home.viewplanesize;
    set_view(0);

    // Each regeneration that flattens also timed on this thread alone,
    // interleaved with the one that uses the workers, first and second by
    // turns.
    // Without workers the process has no other thread (they are joined,
    // and started again before the next timing).
    const int workers = WorkerThreads();
    auto alone = [&](Times& t) {
        SetWorkerThreads(0);
        t.Time([&] { RegenViewport(vp); });
        SetWorkerThreads(workers);
        ReadyWorkers();
    };
    Times changed, same, zoomed, changed_alone, zoomed_alone;
    int view = 0;
    auto next_view = [&] { set_view(view ^= 1); };
    for (int r = 0; r < rounds; ++r) {
        if (r & 1) next_view(), alone(changed_alone);
        next_view();
        changed.Time([&] { RegenViewport(vp); });
        same.Time([&] { RegenViewport(vp); });
        if (!(r & 1)) next_view(), alone(changed_alone);
    }
    // Zoomed in and out by 2: the spans break into other numbers of chords.
    int zoom = 0;
    auto next_zoom = [&] { vp->viewplanesize = home.viewplanesize * ((zoom ^= 1) ? 0.5 : 1.0); };
    for (int r = 0; r < rounds; ++r) {
        if (r & 1) next_zoom(), alone(zoomed_alone);
        next_zoom();
        zoomed.Time([&] { RegenViewport(vp); });
        if (!(r & 1)) next_zoom(), alone(zoomed_alone);
    }
    vp->viewplanesize = home.viewplanesize;
    set_view(0);
    RegenViewport(vp);
    // One curve selected: the second pass has a highlighted object to find.
    ClassOf(FirstHeader)->Select(FirstHeader);
    Times selected;
    for (int r = 0; r < rounds; ++r) selected.Time([&] { RegenViewport(vp); });
    UnhighlightAllObjects();

    // The flattening alone: each round gives every span `spans` visits to
    // BezierToScreenLines, chords counted.
    auto time_flattening = [&](long* chords, auto&& spans) {
        std::vector<double> ms;
        auto count = [](int, int, int, int, double, double, void* data) {
            ++*static_cast<long*>(data);
            return 1;
        };
        for (int r = 0; r < rounds; ++r) {
            *chords = 0;
            const auto start = std::chrono::steady_clock::now();
            spans([&](const double* cv, int order) {
                BezierToScreenLines(cv, order, vp, vp->rasterproj, 0.5, count, chords);
            });
            ms.push_back(Ms(start));
        }
        return ms;
    };
    // From the curves' own spans.
    long chords = 0;
    const std::vector<double> flatten = time_flattening(&chords, [](auto&& flat) {
        for (HEADER* h = FirstHeader; h; h = h->next) {
            const BEZLIST& bl = reinterpret_cast<KVOBJHEADER*>(h)->kvobject->bezlist;
            for (int i = 0; i < bl.num; ++i) flat(bl.bez[i].cv, bl.bez[i].order);
        }
    });
    // The same spans packed in one array, read in order: the arithmetic of
    // the flattening without the misses of reaching each object's points.
    std::vector<double> packed;
    std::vector<int> orders;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        const BEZLIST& bl = reinterpret_cast<KVOBJHEADER*>(h)->kvobject->bezlist;
        for (int i = 0; i < bl.num; ++i) {
            packed.insert(packed.end(), bl.bez[i].cv, bl.bez[i].cv + 4 * bl.bez[i].order);
            orders.push_back(bl.bez[i].order);
        }
    }
    long packed_chords = 0;
    const std::vector<double> flatten_packed = time_flattening(&packed_chords, [&](auto&& flat) {
        const double* cv = packed.data();
        for (int order : orders) {
            flat(cv, order);
            cv += 4 * order;
        }
    });

    std::printf("\n%-44s %10s  (%d worker threads)\n", "100,000 one-span cubics, 1600 x 1000",
                "median ms", workers);
    const struct {
        const char* name;
        const Times& times;
    } rows[] = {
        {"RegenViewport after a view change", changed},
        {"RegenViewport after a zoom by 2", zoomed},
        {"RegenViewport, view unchanged", same},
        {"RegenViewport, unchanged, one curve selected", selected},
        {"RegenViewport after a pan, 1 thread", changed_alone},
        {"RegenViewport after a zoom, 1 thread", zoomed_alone},
    };
    for (const auto& row : rows) std::printf("%-44s %10.2f\n", row.name, Median(row.times.wall));
    for (const auto& row : rows) {
        const std::string name = std::string("RegenViewport cpu") + (row.name + 13);
        std::printf("%-44.44s %10.2f\n", name.c_str(), Median(row.times.cpu));
    }
    std::printf("%-44s %10.2f  (%ld chords)\n", "flattening alone", Median(flatten), chords);
    std::printf("%-44s %10.2f  (%ld chords)\n", "flattening alone, spans packed",
                Median(flatten_packed), packed_chords);
    std::printf("goal: a full redraw under 16 ms\n");

    return bench::StopProgram(folder);
}
