// ffb_cmd_bench.cpp - what a user waits for after the last answers of ffb
// and ss: from the typed answers after the last pick (for ffb the Enters
// that end the second chain, skip the shapes and points and take the
// default end and shape types; for ss the pooch factor) to the surface
// added and drawn in every viewport (the program running on the headless
// window system; picks are clicks posted in the top view).
//   ffb: two planar faces at different heights along parallel edges;
//   ss:  a bicubic face, legs doubled along half of one boundary.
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
#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "view/giobjects.h"
#include "view/projection.h"

namespace {

using bench::RunUntilIdle;
using Clock = std::chrono::steady_clock;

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

KV_FACE* FaceOf(KV_SURFACE* s)
{
    return s ? kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, kv_srf_natural_bnd(s, 1)) : nullptr;
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    RegisterTransparentCommand("BenchPickNext", BenchPickNext);
    // Everything inside the region the top view shows (about -5 .. 5).
    // ffb: z = 0 for x in [-4, -1] and z = 1 for x in [1, 4], y in [-3, 0].
    const double a0[3] = {-4, -3, 0}, a1[3] = {-1, -3, 0}, a2[3] = {-4, 0, 0};
    const double b0[3] = {1, -3, 1}, b1[3] = {4, -3, 1}, b2[3] = {1, 0, 1};
    if (!Add(FaceOf(kv_srf_plane_3pt(a0, a1, a2))) || !Add(FaceOf(kv_srf_plane_3pt(b0, b1, b2))))
        return 1;
    Report("ffb, two planar faces", {{{-1, -1.5, 0}}, {{1, -1.5, 1}}}, "ffb", "@\r@\r\r\r\r\r\r\r\r\r");
    // ss: a bicubic over [0, 4] x [0, 2] placed at x in [-2, 2], y in [1, 3].
    std::vector<double> ku = {0, 0, 0, 1, 2.5, 4, 4, 4}, kv = {0, 0, 0, 1, 2, 2, 2}, cv;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j) cv.insert(cv.end(), {-2 + i * 0.8, 1 + j * 0.5, 0.05 * i * j});
    GK_NURBSRF g{};
    g.dim = 3;
    g.order[0] = g.order[1] = 4;
    g.cv_count[0] = 6;
    g.cv_count[1] = 5;
    g.knot[0] = ku.data();
    g.knot[1] = kv.data();
    g.cv = cv.data();
    KV_SURFACE* s = nullptr;
    if (GK_ConvertNurbSrfToKV_SURFACE(&g, &s) != 0 || !Add(FaceOf(s))) return 1;
    Report("ss, bicubic face, factor 2", {{{-1, 1, 0}}, {{-1, 1.2, 0}}, {{1, 1, 0}}, {{1, 1.3, 0}}}, "ss",
           "@@@@2\r");
    return bench::StopProgram(folder);
}
