// sweep_cmd_bench.cpp - what a user waits for after the last Enter of sweep1
// and sweep2: from the Enter that accepts the sweeping options to the face
// added and drawn in every viewport (the program running on the headless
// window system; picks are clicks posted in the top view).
//   sweep1: a circle along a line (a cylinder), and a circle around a circle
//           (a torus);
//   sweep2: two arcs between two lines.
// Median of 21 runs each, every run undone before the next.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "pick_replay.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "view/giobjects.h"
#include "view/projection.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using bench::Pick;
const auto& Add = bench::AddForReplay;
const auto& Report = bench::ReportPicked;

KV_OB* Circle(const double* c, double r, const double* a, const double* b)
{
    double p[3][3];
    for (int i = 0; i < 3; ++i) {
        const double t = 2 * kPi * i / 3;
        for (int k = 0; k < 3; ++k) p[i][k] = c[k] + r * (std::cos(t) * a[k] + std::sin(t) * b[k]);
    }
    int status = 0;
    return kv_crv_circle_3pt(p[0], p[1], p[2], 3, &status);
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    RegisterTransparentCommand("BenchPickNext", bench::BenchPickNext);
    GI_SetDeleteInput(0);  // no question after the last Enter
    // Everything inside the region the top view shows (about -5 .. 5).
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};

    // A circle of radius 0.5 in the xz plane along a line in y.
    const double c0[3] = {-3, -3, 0}, a0[3] = {-2.5, -3, 0}, a1[3] = {-2.5, -1, 0};
    if (!Add(Circle(c0, 0.5, x, z)) || !Add(kv_bs_line(a0, a1, 3))) return 1;
    Report("sweep1, circle along a line", {{{-3.5, -3, 0}}, {{-2.5, -2, 0}}}, "sweep1", "@\r@\r");
    // A circle of radius 0.5 in the xz plane around a circle of radius 1.5.
    const double c1[3] = {3, -2, 0}, c2[3] = {2, -2, 0};
    if (!Add(Circle(c1, 0.5, x, z)) || !Add(Circle(c2, 1.5, x, y))) return 1;
    Report("sweep1, circle around a circle", {{{2.5, -2, 0}}, {{2, -0.5, 0}}}, "sweep1", "@\r@\r");
    // Arcs between the lines x = -1 and x = 1.
    for (double yy : {1.0, 3.0}) {
        int status = 0;
        const double p[3] = {-1, yy, 0}, m[3] = {0, yy, 0.5}, q[3] = {1, yy, 0};
        if (!Add(kv_crv_arc_3pt(p, m, q, 3, &status))) return 1;
    }
    const double r0[3] = {-1, 1, 0}, r1[3] = {-1, 3, 0}, r2[3] = {1, 1, 0}, r3[3] = {1, 3, 0};
    if (!Add(kv_bs_line(r0, r1, 3)) || !Add(kv_bs_line(r2, r3, 3))) return 1;
    Report("sweep2, two arcs between two lines", {{{0, 1, 0.5}}, {{0, 3, 0.5}}, {{-1, 2, 0}}, {{1, 2, 0}}},
           "sweep2", "@@\r@@\r");
    return bench::StopProgram(folder);
}
