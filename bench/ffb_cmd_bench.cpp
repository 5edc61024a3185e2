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
#include "pick_replay.h"
#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "view/giobjects.h"
#include "view/projection.h"

namespace {

using bench::Pick;
const auto& Add = bench::AddForReplay;
const auto& Report = bench::ReportPicked;

KV_FACE* FaceOf(KV_SURFACE* s)
{
    return s ? kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, kv_srf_natural_bnd(s, 1)) : nullptr;
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    RegisterTransparentCommand("BenchPickNext", bench::BenchPickNext);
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
