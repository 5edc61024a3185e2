// pipe_cmd_bench.cpp - what a user waits for after the last Enter of Pipe:
// from the Enter that takes the end radius to the pipe added and drawn in
// every viewport (the program running on the headless window system; the
// rail is picked by a click posted in the top view).
//   a capped pipe r 0.3 along a 20-span cubic rail (a wave in the top
//   view), and the same without caps;
//   a thick capped pipe, radii 0.3 and 0.2, along the same rail.
// Median of 21 runs each, every run undone before the next.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "document/bezlist.h"
#include "gk/gk_types.h"
#include "pick_replay.h"

namespace {

using bench::Pick;

// The cubic through 21 points of y = 2 sin(x) over x in [-4, 4]: 20 spans.
KV_OB* Wave(double* start)
{
    std::vector<double> pts;
    for (int i = 0; i <= 20; ++i) {
        const double x = -4 + 0.4 * i;
        pts.insert(pts.end(), {x, 2 * std::sin(x), 0});
    }
    for (int k = 0; k < 3; ++k) start[k] = pts[(size_t)k];
    GK_NURB nurb{};
    if (!InterpolatePoints3d(pts.data(), 21, 0, &nurb)) return nullptr;
    KV_OB* rail = NurbToKvCurve(&nurb);
    FreeNurb(&nurb);
    return rail;
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    RegisterTransparentCommand("BenchPickNext", bench::BenchPickNext);
    double start[3];
    if (!bench::AddForReplay(Wave(start))) return 1;
    // Picked at its first interpolation point: the beginning stays there.
    const std::vector<Pick> pick = {{{start[0], start[1], start[2]}}};
    // The options last for the run: one untimed run switches them before
    // the runs that need them.
    bench::ReportPicked("Pipe, capped r 0.3, 20-span rail", pick, "Pipe", "@0.3\r0.3\r");
    bench::RunPicked("Pipe", pick, "@Cap\r0.3\r0.3\r");
    bench::ReportPicked("Pipe, open r 0.3, 20-span rail", pick, "Pipe", "@0.3\r0.3\r");
    bench::RunPicked("Pipe", pick, "@Cap\rThick\r0.3\r0.2\r0.3\r0.2\r");
    bench::ReportPicked("Pipe, thick capped 0.3/0.2, 20-span", pick, "Pipe", "@0.3\r0.2\r0.3\r0.2\r");
    return bench::StopProgram(folder);
}
