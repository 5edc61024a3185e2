// gi_vrb_bench.cpp - the variable-radius blend as vrbe runs it once the
// radii are given (the spine from the picked edge's p-curve, the law, the
// half tubes' start angles, GI_VrbBlend's surface) against the peer's
// variable-radius edge fillet (BRepFilletAPI_MakeFillet: Add(r1, r2, E),
// Build), one row after another:
//   box:           the edge of a 10^3 box between its top and a side;
//   prism:         the 60-degree edge of an equilateral prism (side 10,
//                  length 10) between its bottom and a slanted side;
//   half cylinder: the top edge (a half circle) of a half cylinder r 5,
//                  h 10, between its cap and its curved side;
// each with the law r 1 -> 2 (0.5 -> 1 on the half cylinder) and, for the
// agreement, the constant law r 1 (0.5).  Our solids are the kernel's own
// closed shells (the box maker; a cap face extruded), every edge twinned;
// the peer's are its primitive makers' solids converted to NURBS (the
// ratio's side), the analytic ones timed beside.  The solids, the peer's
// fillet, the closed forms and the judge live in vrb_fixtures.h, shared
// with vrbfs's benchmark.
//
// The two blends differ by design: ours runs its rails at r(t) from the
// edge along each face with cubic sections between, the peer rolls a ball
// of radius r(t) (circular sections, its own law between the ends).  They
// agree where both are fixed by the radii: a ball of radius rho touches
// faces meeting at the interior angle a at rho / tan(a / 2) from the edge,
// so the peer is given r at 90 degrees and r tan 30 at 60 degrees.  The
// oracle, the benchmark's own closed forms of the faces and the edge,
// samples the blend's long boundaries (ours: the surface's first and last
// u iso-curves, 201 samples; the peer's: its fillet faces' edges lying on
// the faces, 201 samples each) and calls an answer wrong when
//   - there is no blend, or not one boundary on each face (every sample
//     within the coarse tolerance 0.01 of that face's closed form);
//   - a sample lies farther than 0.01 outside [r1, r2] from the edge;
//   - a constant-law row's samples are not all at r within 0.01;
//   - the boundaries' ends do not give r1 at one end of the edge and r2 at
//     the other, the same on both faces, within 0.01;
//   - the boundaries do not reach within 5 % of the edge's ends.
//
// Then, pinned to one core, each row's sides run alternately round after
// round (medians printed with the ratio peer NURBS / ours, goal 2x), and
// Google Benchmark times them registered interleaved: ours, the peer's
// NURBS fillet, the peer's analytic fillet, row by row; each label names
// the side's wrong answers.
//
// Usage: gi_vrb_bench [rounds] [benchmark flags]  (rounds default 15).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gi/gi_vrb.h"
#include "gi/gi_vrb_core.h"
#include "gi/gi_vrb_frame.h"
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

// vrbe from the edge on, the radii given at the edge's ends: the blend
// surface (the caller's) or null.
KV_SURFACE* RunOurs(const Ours& o, const Row& row)
{
    KV_TEDGE* te = o.te;
    if (!te) return nullptr;
    KV_TEDGE* twin = te->twin;
    KV_FACE* fa = kv_te_face(te);
    KV_FACE* fb = kv_te_face(twin);
    KV_SURFACE* A = fa ? fa->srf : nullptr;
    KV_SURFACE* B = fb ? fb->srf : nullptr;
    if (!A || !B || !te->pedge || !twin->pedge) return nullptr;
    KV_SPLINE* spine = kv_crv_to_bs(te->pedge);
    if (!spine) return nullptr;
    const int same = (te->revedge != 0) == (twin->revedge != 0) ? 1 : 0;
    double d[2], s[2], uvB[2][2];
    KV_SPLINE* law = nullptr;
    if (kv_domain(te, d) == 0) {
        GI_RADIUSPT pts[2] = {{d[0], row.r1}, {d[1], row.r2}};
        law = GI_BuildRadiusLaw(0, 2, pts);
        if (law) kv_bs_set_box(law);
    }
    KV_SURFACE* srf = nullptr;
    if (law && kv_domain(twin->pedge, s) == 0 && kv_eval1_0(same ? s[0] : s[1], twin->pedge, uvB[0]) >= 0 &&
        kv_eval1_0(same ? s[1] : s[0], twin->pedge, uvB[1]) >= 0) {
        double coarse = 0, degrees = 0, eps = 0;
        kv_get_tol_fine(&eps);
        kv_get_tol_coarse(&coarse);
        kv_get_angle_tol(&degrees);
        double angleA = 0, angleB = 0;
        if (GI_VrbStartAngles(spine, A, B, uvB, &angleA, &angleB) == 0) {
            if (same) angleB += kPi;
            GI_VrbBlend(A, B, 0, same, angleA, angleB, eps, 0.5 * coarse, 0.5 * degrees * kPi / 180, spine, law,
                        nullptr, nullptr, &srf);
        }
    }
    Drop(&spine);
    Drop(&law);
    return srf;
}

std::vector<std::vector<P3>> OurBoundaries(KV_SURFACE* srf)
{
    std::vector<std::vector<P3>> out;
    double d[4];
    if (!srf || kv_domain(srf, d) != 0) return out;
    for (double u : {d[0], d[2]}) {
        out.emplace_back();
        for (int k = 0; k <= 200; ++k) {
            P3 p;
            if (kv_eval2_0(u, d[1] + (d[3] - d[1]) * k / 200, srf, p.data()) >= 0) out.back().push_back(p);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    GI_VrbDebugWord = 0;
    const Route route{"vrbe's blend", RunOurs, [](KV_SURFACE* srf, const Row&) { return OurBoundaries(srf); }};
    return RunBench(argc, argv, route);
}
