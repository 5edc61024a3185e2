// gi_curve_cmds_bench.cpp - the curve commands on faces and from picks,
// what a user waits for after the last answer (the program running on the
// headless window system, every pick a click posted in the top view): cof
// on a cylinder face through two points, cofoff of a line on a plane face
// by a typed distance, qmflowline across a holed square, bez through 4
// and 20 picks, c2view of a circle in Top and a parabola in Front.  From
// the last answer or pick to the curves drawn; median of 21 runs each,
// every run undone before the next, each row on its own document.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/gi/gi_holed_face.h"
#include "core/command.h"
#include "document/kvobject.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "pick_replay.h"

namespace {

constexpr double kR = 3;  // the cylinder's radius about the x axis

// The plane z = 0 over [0, 10]^2.
KV_OB* PlaneFace()
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0};
    KV_SURFACE* s = kv_srf_plane_3pt(a, b, c);
    return s ? kv_face_from_srf(s) : nullptr;
}

// The cylinder of radius kR about the x axis from x = 0 to 10.
KV_OB* CylinderFace()
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    int status = 0;
    KV_SURFACE* s = kv_srf_cylinder(a, b, kR, &status);
    return s ? kv_face_from_srf(s) : nullptr;
}

KV_OB* Line(double x0, double y0, double x1, double y1)
{
    const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
    return kv_bs_line(a, b, 3);
}

// The circle of radius 2 about the origin in z = 0.
KV_OB* Circle()
{
    const double a[3] = {2, 0, 0}, b[3] = {0, 2, 0}, c[3] = {-2, 0, 0};
    int status = 0;
    return kv_crv_circle_3pt(a, b, c, 3, &status);
}

// z = x^2 / 4 over x in [-3, 3] in y = 0, one quadratic span.
KV_OB* Parabola()
{
    const double cv[9] = {-3, 0, 2.25, 0, 0, -2.25, 3, 0, 2.25};
    KV_SPLINE* bs = nullptr;
    return GK_ConvertBezierToKV_SPLINE(3, 0, 3, cv, &bs) == 0 ? bs : nullptr;
}

int CountObjects()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

// The objects one run adds, the run then undone: whether the replay
// reaches the command's end, told before its timing.
int Made(const char* command, const std::vector<bench::Pick>& picks, const std::string& typed)
{
    const int before = CountObjects();
    bench::PickReplay& r = bench::Replay();
    r.picks.assign(picks.begin(), picks.end());
    r.typed.clear();
    std::vector<std::string> pieces(1);
    for (char c : typed) {
        if (c == '@') {
            pieces.back() += "BenchPickNext\r";
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    r.typed.assign(pieces.begin() + 1, pieces.end());
    headless::Type(pieces[0].c_str());
    RunCommand(FindCommand(command));
    bench::RunUntilIdle();
    const int made = CountObjects() - before;
    if (made > 0) {
        QueueCommand("Undo");
        bench::RunUntilIdle();
    }
    return made;
}

struct ROW {
    const char* name;
    std::vector<KV_OB*> (*fixture)();
    const char* command;
    std::vector<bench::Pick> picks;
    std::string typed;  // "@": a click at the next pick
    int curves;         // the curves one run adds
};

// Median and worst of 21 runs on the row's own document.
void Report(const ROW& row)
{
    bench::ClearDocument();
    for (KV_OB* ob : row.fixture())
        if (!bench::AddForReplay(ob)) {
            std::printf("%-36s fixture not added\n", row.name);
            return;
        }
    bench::RunUntilIdle();
    const int made = Made(row.command, row.picks, row.typed);
    if (made != row.curves) {
        std::printf("%-36s %d curves made, %d wanted\n", row.name, made, row.curves);
        return;
    }
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        const double t = bench::RunPicked(row.command, row.picks, row.typed);
        if (t < 0) {
            std::printf("%-36s no curve made in run %d\n", row.name, i);
            return;
        }
        ms.push_back(t);
    }
    std::printf("%-36s median %.2f ms, worst %.2f ms from the last answer to %d curve%s drawn\n",
                row.name, bench::Median(ms), *std::max_element(ms.begin(), ms.end()), made,
                made == 1 ? "" : "s");
}

std::string Coords(double x, double y, double z)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.17g,%.17g,%.17g", x, y, z);
    return buf;
}

// n picks along a wave over the square [0, 10]^2.
std::vector<bench::Pick> Wave(int n)
{
    std::vector<bench::Pick> p;
    for (int i = 0; i < n; ++i) p.push_back({{1 + 8.0 * i / (n - 1), 5 + 3 * std::sin(6.0 * i / (n - 1)), 0}});
    return p;
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    RegisterTransparentCommand("BenchPickNext", bench::BenchPickNext);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The directions are typed level with their picks on the cylinder: the
    // face's height above (x, y) of Top is sqrt(R^2 - y^2).
    const double z0 = std::sqrt(kR * kR - 1), z1 = std::sqrt(kR * kR - 0.25);
    const std::string clicks4(4, '@'), clicks20(20, '@');
    const ROW rows[] = {
        // The face, the From point, the start direction, one to point,
        // Enter, the end direction.
        {"cof, cylinder face, two points", [] { return std::vector<KV_OB*>{CylinderFace()}; }, "cof",
         {{{0, -1, 0}}, {{2, 1, 0}}, {{8, 0.5, 0}}},
         "@@" + Coords(6, 1, z0) + "\r@\r" + Coords(4, 0.5, z1) + "\r", 1},
        // The line, the face, the side point, the distance.
        {"cofoff, line on a plane face, d 2",
         [] { return std::vector<KV_OB*>{PlaneFace(), Line(1, 5, 9, 5)}; }, "cofoff",
         {{{4, 5, 0}}, {{2, 0, 0}}, {{5, 8, 0}}}, "@@@2\r", 1},
        // The face, the point: four pieces across the hole.
        {"qmflowline, holed square",
         [] { return std::vector<KV_OB*>{holedface::HoledSquare(0, 0, 10)}; }, "qmflowline",
         {{{2, 0, 0}}, {{4, 4, 0}}}, "@@", 4},
        {"bez, 4 picks", [] { return std::vector<KV_OB*>{}; }, "bez", Wave(4), clicks4 + "\r", 1},
        {"bez, 20 picks", [] { return std::vector<KV_OB*>{}; }, "bez", Wave(20), clicks20 + "\r", 1},
        // The circle, the parabola, Enter at the fitting tolerance.
        {"c2view, circle in Top, parabola", [] { return std::vector<KV_OB*>{Circle(), Parabola()}; },
         "c2view", {{{0, 2, 0}}, {{2.7, 0, 1.8225}}}, "@@\r", 1},
    };
    for (const ROW& row : rows) Report(row);
    bench::ClearDocument();
    return bench::StopProgram(folder);
}
