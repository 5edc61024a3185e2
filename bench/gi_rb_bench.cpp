// gi_rb_bench.cpp - what a user waits for after the last answer of rb and
// ffblend: from the Enter that takes the radius to the blends (and
// ffblend's cut faces) added and drawn in every viewport (the program
// running on the headless window system; picks are clicks posted in the
// top view).
//   rb:      the top face of a 10^3 box (open at the bottom, so that the
//            top view shows the top face alone), r 1: four edge blends;
//   ffblend: two 4 x 4 squares crossing at a right angle, r 1: the blend
//            and both squares cut back along their rails.
// Median and worst of 21 runs each, every run undone before the next.
//
// With the peer (BRONT_BENCH_PEER) the same box's four top edges are
// filleted by the peer's BRepFilletAPI_MakeFillet at r 1 (its trims and
// corners included, which rb does not make), converted to NURBS first and
// analytic, for scale.
//
// Usage: gi_rb_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/command.h"
#include "document/kvobject.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "pick_replay.h"

#ifdef BRONT_HAVE_PEER
#include <BRep_Tool.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

using bench::Pick;
const auto& Add = bench::AddForReplay;
const auto& Report = bench::ReportPicked;

// The box [-5, 5]^2 x [0, 10] without its bottom face.
KV_OB* OpenBox()
{
    const double P[3] = {-5, -5, 0}, D[3] = {10, 10, 10};
    KV_SHELL* box = kv_bld_box_shell(P, D);
    if (!box) return nullptr;
    KV_FACE* f = box->face0;
    do {
        double d[4], Q[3];
        if (kv_domain(f->srf, d) == 0 && kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, Q) >= 0 &&
            std::fabs(Q[2]) < 1e-9) {
            if (kv_shell_remove_face(box, f) != 1) break;
            KV_OB* bottom = f;
            kv_delete(&bottom);
            return box;
        }
        f = f->next;
    } while (f != box->face0);
    KV_OB* ob = box;
    kv_delete(&ob);
    return nullptr;
}

#ifdef BRONT_HAVE_PEER
// The peer's fillet of the box's four top edges at r 1: the median ms of
// 21 builds, or -1 when it fails.
double PeerBoxFillet(bool nurbs)
{
    TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(-5, -5, 0), 10, 10, 10).Shape();
    if (nurbs) box = BRepBuilderAPI_NurbsConvert(box).Shape();
    std::vector<TopoDS_Edge> top;
    for (TopExp_Explorer e(box, TopAbs_EDGE); e.More(); e.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
        bool high = true;
        for (TopExp_Explorer v(edge, TopAbs_VERTEX); v.More(); v.Next())
            high = high && BRep_Tool::Pnt(TopoDS::Vertex(v.Current())).Z() > 9.999;
        if (high && std::find_if(top.begin(), top.end(), [&](const TopoDS_Edge& t) { return t.IsSame(edge); }) ==
                        top.end())
            top.push_back(edge);
    }
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        BRepFilletAPI_MakeFillet fillet(box);
        for (const TopoDS_Edge& e : top) fillet.Add(1.0, e);
        fillet.Build();
        const bool ok = fillet.IsDone();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!ok) return -1;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
#endif

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    RegisterTransparentCommand("BenchPickNext", bench::BenchPickNext);
    // rb: the top face picked on its middle iso-line, the radius kept at 1.
    if (!Add(OpenBox())) return 1;
    Report("rb, top face of a 10^3 box, r 1", {{{0, 2, 10}}}, "rb", "@1\r");
    QueueCommand("Undo");
    bench::RunUntilIdle();
    // ffblend: A in z = 0 over x in [-2, 2], B in x = 0 over z in [-2, 2],
    // both over y in [0, 4]; A picked on its iso-line y = 2, B beside it.
    const double a0[3] = {-2, 0, 0}, a1[3] = {2, 0, 0}, a2[3] = {-2, 4, 0};
    const double b0[3] = {0, 0, -2}, b1[3] = {0, 0, 2}, b2[3] = {0, 4, -2};
    if (!Add(kv_face_from_srf(kv_srf_plane_3pt(a0, a1, a2))) || !Add(kv_face_from_srf(kv_srf_plane_3pt(b0, b1, b2))))
        return 1;
    Report("ffblend, squares at 90 degrees, r 1", {{{1.5, 2, 0}}, {{0, 1, 0}}}, "ffblend", "@@\r");
#ifdef BRONT_HAVE_PEER
    std::printf("%-36s NURBS median %.2f ms, analytic %.2f ms (its trims and corners in)\n",
                "peer fillet, the box's top edges", PeerBoxFillet(true), PeerBoxFillet(false));
#endif
    return bench::StopProgram(folder);
}
