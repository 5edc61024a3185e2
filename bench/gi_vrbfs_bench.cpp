// gi_vrbfs_bench.cpp - the variable-radius sweep between two faces as
// vrbfs runs it in its default mode (one surface, the faces left whole)
// once the faces and the radii are given, against the peer's
// variable-radius edge fillet (BRepFilletAPI_MakeFillet: Add(r1, r2, E),
// Build), on the fixtures of gi_vrb_bench (vrb_fixtures.h): the edge of a
// 10^3 box, the 60-degree edge of a prism, the top edge of a half cylinder
// r 5, h 10, each with the law r 1 -> 2 (0.5 -> 1 on the half cylinder)
// and the constant law r 1 (0.5) for the agreement.
//
// Our side, from the blended edge on: its two faces, the spine from the
// edge's p-curve on the first, the law through the radii at the edge's
// ends, the half tubes' start angles, the blend core's two rails
// (GI_VrbBlend), each rail extended to its surface's border and cut back
// at its face's outer loop (GI_ExtendRail, GI_TrimRail), the rail ends
// located with their leaving directions (GI_AnalyseRailEnds), the cubic
// end sections (GI_EndShapes) and the two-rail sweep recomputing each
// station by shape mode 0 (GI_VrbSweep).  The faces are not picked (no
// intersection of their surfaces for the spine) and nothing is added to a
// document.
//
// The sweep runs its rails at r(t) from the edge along each face with
// cubic sections between, the peer rolls a ball: they are judged alike by
// the fixtures' closed forms (vrb_fixtures.h) on the blend's long
// boundaries: ours the surface's boundary iso-curves that lie on a face
// (201 samples each; the end sections lie on neither), the peer's its
// fillet faces' edges on the faces.
//
// Then, pinned to one core, each row's sides run alternately round after
// round (medians printed with the ratio peer NURBS / ours, goal 2x), and
// Google Benchmark times them registered interleaved: ours, the peer's
// NURBS fillet, the peer's analytic fillet, row by row; each label names
// the side's wrong answers.
//
// Usage: gi_vrbfs_bench [rounds] [benchmark flags]  (rounds default 15).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gi/gi_vrb.h"
#include "gi/gi_vrb_core.h"
#include "gi/gi_vrb_frame.h"
#include "gi/gi_vrbfs.h"
#include "gi/gi_vrbfs_rail.h"
#include "headless_program.h"
#include "interleave.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "vrb_driver.h"
#include "vrb_fixtures.h"

namespace {

using namespace vrbfix;

// The mode word vrbfs starts with: a surface, the rails extended (and
// therefore trimmed), shape mode 0, the faces whole.
constexpr uint32_t kDefaultMode = GI_VRB_MAKE_SURFACE | GI_VRB_EXTEND_RAILS | GI_VRB_TRIM_RAILS;

// What one run holds, freed on every way out.
struct Run {
    KV_SPLINE* spine = nullptr;
    KV_SPLINE* law = nullptr;
    KV_SPLINE* rail[2] = {nullptr, nullptr};
    GK_NURB shape1{};
    GK_NURB shape0{};
    ~Run()
    {
        Drop(&spine);
        Drop(&law);
        for (KV_SPLINE*& r : rail) Drop(&r);
        GI_FreeShape(&shape1);
        GI_FreeShape(&shape0);
    }
};

// vrbfs from the faces on, the radii given at the edge's ends: the sweep's
// surface (the caller's) or null.
KV_SURFACE* RunOurs(const Ours& o, const Row& row)
{
    KV_TEDGE* te = o.te;
    if (!te) return nullptr;
    KV_TEDGE* twin = te->twin;
    KV_FACE* face[2] = {kv_te_face(te), kv_te_face(twin)};
    if (!face[0] || !face[1] || !face[0]->srf || !face[1]->srf || !te->pedge || !twin->pedge) return nullptr;
    Run run;
    run.spine = kv_crv_to_bs(te->pedge);
    if (!run.spine) return nullptr;
    // Twins of one orientation run the same way, and B's normal then
    // points into the blend's side.
    const int r = 0, s = (te->revedge != 0) == (twin->revedge != 0) ? 1 : 0;
    double d[2], t[2], uvB[2][2];
    if (kv_domain(te, d) != 0 || kv_domain(twin->pedge, t) != 0 ||
        kv_eval1_0(s ? t[0] : t[1], twin->pedge, uvB[0]) < 0 || kv_eval1_0(s ? t[1] : t[0], twin->pedge, uvB[1]) < 0)
        return nullptr;
    GI_RADIUSPT pts[2] = {{d[0], row.r1}, {d[1], row.r2}};
    run.law = GI_BuildRadiusLaw(0, 2, pts);
    if (!run.law) return nullptr;
    kv_bs_set_box(run.law);
    double angleA = 0, angleB = 0;
    if (GI_VrbStartAngles(run.spine, face[0]->srf, face[1]->srf, uvB, &angleA, &angleB) != 0) return nullptr;
    if (s) angleB += kPi;
    double eps = 0, coarse = 0, degrees = 0;
    kv_get_tol_fine(&eps);
    kv_get_tol_coarse(&coarse);
    kv_get_angle_tol(&degrees);
    const uint32_t mode = GI_VrbModeWord;
    if (GI_VrbBlend(face[0]->srf, face[1]->srf, r, s, angleA, angleB, eps, 0.5 * coarse,
                    0.5 * degrees * kPi / 180, run.spine, run.law, &run.rail[0], &run.rail[1], nullptr) != 0 ||
        !run.rail[0] || !run.rail[1])
        return nullptr;
    if ((mode & GI_VRB_EXTEND_RAILS) &&
        (GI_ExtendRail(&run.rail[0], face[0]) != 0 || GI_ExtendRail(&run.rail[1], face[1]) != 0))
        return nullptr;
    if ((mode & GI_VRB_TRIM_RAILS) &&
        (GI_TrimRail(&run.rail[0], face[0]) != 0 || GI_TrimRail(&run.rail[1], face[1]) != 0))
        return nullptr;
    GI_VRBSIDE side[2] = {};
    for (int i = 0; i < 2; ++i) {
        side[i].rail = run.rail[i];
        side[i].face = face[i];
        side[i].flag = i == 0 ? r : s;
        side[i].tol = coarse;
    }
    if (GI_AnalyseRailEnds(&side[0], &side[1]) != 0 || GI_EndShapes(&side[0], &side[1], &run.shape1, &run.shape0) != 0)
        return nullptr;
    KV_SURFACE* srf = nullptr;
    if (GI_VrbSweep(&side[0], &side[1], &run.shape1, &run.shape0, static_cast<int>(mode & GI_VRB_SHAPE), &srf) != 0)
        Drop(&srf);
    return srf;
}

// The surface's four boundary iso-curves that lie on a face of the row's
// edge: the rails' images; the end sections leave both faces.
std::vector<std::vector<P3>> OurBoundaries(KV_SURFACE* srf, const Row& row)
{
    std::vector<std::vector<P3>> out;
    double d[4];
    if (!srf || kv_domain(srf, d) != 0) return out;
    for (int dir = 0; dir < 2; ++dir)
        for (int end = 0; end < 2; ++end) {
            std::vector<P3> pts;
            double worst[2] = {0, 0};
            for (int k = 0; k <= 200; ++k) {
                const double w = double(k) / 200;
                const double u = dir == 0 ? d[2 * end] : d[0] + (d[2] - d[0]) * w;
                const double v = dir == 0 ? d[1] + (d[3] - d[1]) * w : d[1 + 2 * end];
                P3 p;
                if (kv_eval2_0(u, v, srf, p.data()) < 0) continue;
                pts.push_back(p);
                for (int i = 0; i < 2; ++i) worst[i] = std::max(worst[i], FaceDist(row.shape, i, p));
            }
            if (std::min(worst[0], worst[1]) <= kTol) out.push_back(pts);
        }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    GI_VrbDebugWord = 0;
    GI_VrbModeWord = kDefaultMode;
    const Route route{"vrbfs's sweep", RunOurs, OurBoundaries};
    return RunBench(argc, argv, route);
}
