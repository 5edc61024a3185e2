// gi_topo_cmds_bench.cpp - what a user waits for after the last answer of
// two kernel topology commands (the program running on the headless window
// system; picks are clicks posted in the top view):
//   qmsplit: an 8 x 4 planar face cut by a zigzag polyline of four legs,
//            from the Enter after the face's pick to the shell drawn;
//   enaked:  a shell of 10,000 unjoined squares (40,000 naked edges), from
//            the pick to every edge lit; the first argument sets another
//            grid side than 100.
// Median of 21 runs each; qmsplit is undone and enaked's highlights are
// cleared by an empty command before the next run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/command.h"
#include "document/kvobject.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "pick_replay.h"

namespace {

KV_FACE* Square(double x0, double y0, double w, double h)
{
    const double a[3] = {x0, y0, 0}, b[3] = {x0 + w, y0, 0}, c[3] = {x0, y0 + h, 0};
    return kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
}

// n x n unit squares from (x0, y0), scaled by s, in one shell ring.
KV_OB* SquareShell(int n, double x0, double y0, double s)
{
    KV_FACE* first = nullptr;
    KV_FACE* last = nullptr;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            KV_FACE* f = Square(x0 + i * s, y0 + j * s, s, s);
            if (!f) return nullptr;
            if (!first) {
                first = last = f;
                continue;
            }
            f->prev = last;
            f->next = first;
            last->next = f;
            first->prev = f;
            last = f;
        }
    return kv_shell_from_faces(first);
}

// enaked's run: the ms from the pick to the end of the drawing.
double RunLit(const bench::Pick& at)
{
    bench::PickReplay& r = bench::Replay();
    r.picks.assign(1, at);
    r.typed.assign(1, "");
    headless::Type("BenchPickNext\r");
    RunCommand(FindCommand("enaked"));
    bench::RunUntilIdle();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r.last_enter).count();
    QueueCommand("qmdir");
    bench::RunUntilIdle();
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    const int side = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    RegisterTransparentCommand("BenchPickNext", bench::BenchPickNext);
    // Everything inside the region the top view shows (about -5 .. 5).
    const double zig[] = {-5, -1, 0, -2, 1, 0, 0, -1, 0, 2, 1, 0, 5, -1, 0};
    KV_CURVE* poly = nullptr;
    if (kv_polyline(5, zig, &poly) != 0 || !bench::AddForReplay(poly)) return 1;
    if (!bench::AddForReplay(Square(-4, -2, 8, 4))) return 1;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    bench::ReportPicked("qmsplit, face by a zigzag polyline", {{{4.75, -5.0 / 6, 0}}, {{-4, 1.5, 0}}}, "qmsplit",
                        "@\r@");
    QueueCommand("Undo");
    QueueCommand("Undo");
    bench::RunUntilIdle();
    // side x side squares over [-4, 4]^2.
    if (!bench::AddForReplay(SquareShell(side, -4, -4, 8.0 / side))) {
        std::printf("the shell of squares was not made\n");
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) ms.push_back(RunLit({{-4, -4 + 1.0 / side, 0}}));
    std::sort(ms.begin(), ms.end());
    std::printf("enaked, %d-face shell%*s median %.2f ms, worst %.2f ms from the pick to the edges lit\n",
                side * side, 16, "", ms[ms.size() / 2], ms.back());
    return bench::StopProgram(folder);
}
