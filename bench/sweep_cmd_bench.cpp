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
#include "headless_program.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "view/giobjects.h"
#include "view/projection.h"

namespace {

using bench::RunUntilIdle;
using Clock = std::chrono::steady_clock;

constexpr double kPi = 3.14159265358979323846;

struct Pick {
    double at[3];
};

std::deque<Pick> g_picks;
std::deque<std::string> g_typed;  // typed after each pick
Clock::time_point g_last_enter;

// Posts a left click at the next pick point in the top view, then types
// what follows it; the last piece holds the last Enter.
int BenchPickNext()
{
    if (g_picks.empty()) return 0;
    const Pick p = g_picks.front();
    g_picks.pop_front();
    VIEWPORT* vp = bench::View("Top");
    double xy[2];
    if (!vp || !ProjectPointToScreen(p.at, xy, vp)) return 0;
    FlipScreenY(vp, xy);
    const int wx = (int)std::floor(xy[0] + 0.5), wy = (int)std::floor(xy[1] + 0.5);
    PostMessage(vp->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(wx, wy));
    PostMessage(vp->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(wx, wy));
    if (!g_typed.empty()) {
        headless::Type(g_typed.front().c_str());
        g_typed.pop_front();
        if (g_picks.empty()) g_last_enter = Clock::now();
    }
    return 1;
}

// Runs the command with the typed text, "@" being a click at the next
// point: the ms from the last Enter to the end of the drawing, or -1 when
// no object was added.
double Run(const char* command, const std::vector<Pick>& picks, const std::string& typed)
{
    g_picks.assign(picks.begin(), picks.end());
    g_typed.clear();
    std::string piece;
    std::vector<std::string> pieces;
    for (char c : typed) {
        if (c == '@') {
            pieces.push_back(piece + "BenchPickNext\r");
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.push_back(piece);
    g_typed.assign(pieces.begin() + 1, pieces.end());
    HEADER* before = FirstHeader;
    headless::Type(pieces[0].c_str());
    RunCommand(FindCommand(command));
    RunUntilIdle();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - g_last_enter).count();
    if (FirstHeader == before) return -1;
    QueueCommand("Undo");
    RunUntilIdle();
    return ms;
}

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

bool Add(KV_OB* ob)
{
    const bool ok = ob && AddKvObject(ob);
    EndUndoRecord();
    return ok;
}

void Report(const char* name, const std::vector<Pick>& picks, const char* command, const std::string& typed)
{
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        const double t = Run(command, picks, typed);
        if (t < 0) {
            std::printf("%-36s no surface made\n", name);
            return;
        }
        ms.push_back(t);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-36s median %.2f ms, worst %.2f ms from the last Enter to the face drawn\n", name,
                ms[ms.size() / 2], ms.back());
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    RegisterTransparentCommand("BenchPickNext", BenchPickNext);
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
