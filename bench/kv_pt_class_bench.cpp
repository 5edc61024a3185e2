// kv_pt_class_bench.cpp - speed of the exact point-in-face test
// (kv_face_pt_class) against the peer kernel's face classifier on the same
// trimmed face in the same run when it is installed (BRONT_HAVE_PEER).
//
// The face: a bicubic patch over [0, 1]^2 trimmed by an outer loop of cubic
// and quarter-arc edges and two holes (a circle of four quarter arcs, a
// diamond of four cubics).  Each iteration classifies a 100 x 100 grid of
// parameter points; items per second are points per second.  The two
// classifications are compared on the grid before the timing starts.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/topology/kv_pt_class.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepLib.hxx>
#include <Geom2d_BezierCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pnt2d.hxx>
#endif

namespace {

// Times point classification on one trimmed face that each kernel builds for itself from the same
// numbers: patch_points() gives the surface, loops() the trimming curves and grid() the query
// points. The faces are built on first use and kept in globals, so the comparison or benchmark
// that comes first builds them, outside the timed loops. main starts the kernel, compares the two
// where the peer is present, runs the benchmarks, and deletes the kernel face before shutting the
// kernel down.
constexpr int kGrid = 100;

// One member: a Bezier curve in the parameter plane, (u, v, w) per point.
struct Member {
    int degree;
    bool rational;
    // Holds 3 * (degree + 1) values. u and v are not multiplied by w, and w is present (as 1) even
    // when rational is false, so both builders can step by three.
    std::vector<double> pts;
};

Member cubic(double a0, double a1, double b0, double b1, double c0, double c1, double d0, double d1)
{
    return {3, false, {a0, a1, 1, b0, b1, 1, c0, c1, 1, d0, d1, 1}};
}

// The quarter arc about (cu, cv) from angle q0 * 90 degrees by dir * 90.
Member quarter(double cu, double cv, double r, int q0, int dir)
{
    // The middle control point is the corner where the end tangents meet, with weight cos 45
    // degrees. For quarter(0.6, 0.6, 0.3, 0, 1) the points are (0.9, 0.6), (0.9, 0.9) and (0.6,
    // 0.9), the middle one weighted 0.7071.
    const double h = std::acos(-1.0) / 2, a = q0 * h, b = (q0 + dir) * h;
    return {2,
            true,
            {cu + r * std::cos(a), cv + r * std::sin(a), 1, cu + r * (std::cos(a) + std::cos(b)),
             cv + r * (std::sin(a) + std::sin(b)), std::sqrt(0.5), cu + r * std::cos(b),
             cv + r * std::sin(b), 1}};
}

// The loops, outer first (counter-clockwise), holes clockwise; every
// member is monotone in u and in v.
std::vector<std::vector<Member>> loops()
{
    // Each member starts where the one before it ends, and the last returns to (0.1, 0.1); moving
    // an end point means changing its neighbour too.
    std::vector<Member> outer = {
        cubic(0.1, 0.1, 0.2, 0.05, 0.4, 0.05, 0.5, 0.05),
        cubic(0.5, 0.05, 0.6, 0.05, 0.8, 0.05, 0.9, 0.1),
        cubic(0.9, 0.1, 0.93, 0.2, 0.95, 0.3, 0.95, 0.35),
        cubic(0.95, 0.35, 0.95, 0.4, 0.93, 0.5, 0.9, 0.6),
        quarter(0.6, 0.6, 0.3, 0, 1),
        cubic(0.6, 0.9, 0.45, 0.9, 0.25, 0.9, 0.1, 0.9),
        cubic(0.1, 0.9, 0.05, 0.8, 0.05, 0.6, 0.05, 0.5),
        cubic(0.05, 0.5, 0.05, 0.4, 0.05, 0.2, 0.1, 0.1),
    };
    // Falling start angles with dir -1 give the clockwise run: (0.45, 0.35), (0.35, 0.25), (0.25,
    // 0.35), (0.35, 0.45) and back.
    std::vector<Member> circle = {quarter(0.35, 0.35, 0.1, 0, -1), quarter(0.35, 0.35, 0.1, -1, -1),
                                  quarter(0.35, 0.35, 0.1, -2, -1),
                                  quarter(0.35, 0.35, 0.1, -3, -1)};
    auto straight = [](double a0, double a1, double b0, double b1) {
        // A line written as a cubic by placing the inner points at its thirds: (0.35, 0.6) to
        // (0.25, 0.7) gets about (0.317, 0.633) and (0.283, 0.667).
        return cubic(a0, a1, a0 + (b0 - a0) / 3, a1 + (b1 - a1) / 3, a0 + 2 * (b0 - a0) / 3,
                     a1 + 2 * (b1 - a1) / 3, b0, b1);
    };
    std::vector<Member> diamond = {straight(0.35, 0.6, 0.25, 0.7), straight(0.25, 0.7, 0.35, 0.8),
                                   straight(0.35, 0.8, 0.45, 0.7), straight(0.45, 0.7, 0.35, 0.6)};
    return {outer, circle, diamond};
}

std::vector<std::array<double, 2>> grid()
{
    std::vector<std::array<double, 2>> g;
    // The unequal offsets keep points off the diamond's slanted edges. There v - u is 0.25 or
    // 0.45, while the grid gives (j - i - 0.13) / 100; with 0.5 in both, i = 30, j = 55 would land
    // on an edge.
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) g.push_back({(i + 0.5) / kGrid, (j + 0.37) / kGrid});
    return g;
}

std::vector<double> patch_points()
{
    std::vector<double> p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // x follows c, which runs fastest, and y follows r. Evenly spaced control points make
            // x = u and y = v on the patch, so only the height bends.
            p.push_back(c / 3.0);
            p.push_back(r / 3.0);
            p.push_back(0.2 * std::sin(c + r));
        }
    return p;
}

KV_FACE* kernel_face()
{
    int status = 0;
    const std::vector<double> pts = patch_points();
    KV_SURFACE* srf =
        kv_bld_srf_data(3, 1, nullptr, 3, 1, nullptr, 0, 0, pts.data(), 3, 0, &status);
    if (!srf) return nullptr;
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
    int btype = 0;
    for (const auto& loop : loops()) {
        KV_TEDGE* first = nullptr;
        for (const Member& mb : loop) {
            // A single span over [0, 1], so the degree + 1 control points go straight into the
            // nodes from node0 on.
            KV_SPLINE* bs =
                kv_bld_bs_knots(2, nullptr, nullptr, 0, mb.degree, 1, mb.rational ? 1 : 0, 0, 1);
            KV_NODE* nd = bs->node0;
            for (int i = 0; i <= mb.degree; ++i, nd = nd->next) {
                nd->Pw[0] = mb.pts[3 * static_cast<size_t>(i)];
                nd->Pw[1] = mb.pts[3 * static_cast<size_t>(i) + 1];
                // A third coordinate is written only for rational members, whose splines were made
                // with the rational flag set.
                if (mb.rational) nd->Pw[2] = mb.pts[3 * static_cast<size_t>(i) + 2];
            }
            KV_CURVE* crv = kv_crv_new(2);
            kv_crv_add_bs(crv, bs);
            // Comes after the nodes are filled, since the box has to reflect the final control
            // points; the boundary's update below likewise waits for its whole loop.
            kv_update_box(crv);
            KV_TEDGE* te =
                kv_bld_tedge(first, nullptr, nullptr, nullptr, 0, 0, -1, 1, crv, 0, nullptr);
            if (!first) first = te;
        }
        // btype is 0 for the first loop and 1 for the later ones, so loops() must keep the outer
        // loop in front.
        KV_BOUNDARY* bnd = kv_bld_boundary(face->ob, nullptr, face, btype, first);
        if (!face->ob) face->ob = bnd;
        kv_update_box(bnd);
        btype = 1;
    }
    return face;
}

KV_FACE* g_face = nullptr;

void BM_Kernel(benchmark::State& state)
{
    if (!g_face) g_face = kernel_face();
    const auto g = grid();
    for (auto _ : state) {
        int inside = 0;
        for (const auto& p : g) {
            int flag = 0;
            // Only an answer of 1 counts; the sum exists to give DoNotOptimize a result that
            // depends on every call.
            inside += kv_face_pt_class(g_face, p[0], p[1], &flag) == 1;
        }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g.size()));
}
BENCHMARK(BM_Kernel);

#ifdef BRONT_HAVE_PEER
TopoDS_Face g_peer;

TopoDS_Face peer_face()
{
    const std::vector<double> pts = patch_points();
    TColgp_Array2OfPnt poles(1, 4, 1, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Undoes the order of patch_points(): row r, column c starts at 3 * (4r + c). The
            // peer's arrays count from 1, with the u index first.
            const size_t k = 3 * static_cast<size_t>(4 * r + c);
            poles.SetValue(c + 1, r + 1, gp_Pnt(pts[k], pts[k + 1], pts[k + 2]));
        }
    TColStd_Array1OfReal knots(1, 2);
    knots.SetValue(1, 0.0);
    knots.SetValue(2, 1.0);
    TColStd_Array1OfInteger mults(1, 2);
    // Multiplicity 4, degree plus one, at both ends clamps the cubic to one span with four poles
    // each way.
    mults.SetValue(1, 4);
    mults.SetValue(2, 4);
    Handle(Geom_BSplineSurface) srf =
        new Geom_BSplineSurface(poles, knots, knots, mults, mults, 3, 3);
    TopoDS_Face face;
    bool first = true;
    for (const auto& loop : loops()) {
        BRepBuilderAPI_MakeWire wire;
        for (const Member& mb : loop) {
            TColgp_Array1OfPnt2d cp(1, mb.degree + 1);
            TColStd_Array1OfReal w(1, mb.degree + 1);
            for (int i = 0; i <= mb.degree; ++i) {
                cp.SetValue(i + 1, gp_Pnt2d(mb.pts[3 * static_cast<size_t>(i)],
                                            mb.pts[3 * static_cast<size_t>(i) + 1]));
                w.SetValue(i + 1, mb.pts[3 * static_cast<size_t>(i) + 2]);
            }
            Handle(Geom2d_BezierCurve) c2 =
                mb.rational ? new Geom2d_BezierCurve(cp, w) : new Geom2d_BezierCurve(cp);
            TopoDS_Edge e = BRepBuilderAPI_MakeEdge(c2, srf);
            // An edge made from a parameter curve and a surface has no 3-D curve yet, so one is
            // built before the edge joins the wire.
            BRepLib::BuildCurves3d(e);
            wire.Add(e);
        }
        if (first) {
            BRepBuilderAPI_MakeFace mf(srf, wire.Wire());
            face = mf.Face();
            first = false;
        } else {
            // Later loops are added to a maker started from the face so far, and its result
            // replaces that face.
            BRepBuilderAPI_MakeFace mf(face);
            mf.Add(wire.Wire());
            face = mf.Face();
        }
    }
    return face;
}

void BM_Peer(benchmark::State& state)
{
    if (g_peer.IsNull()) g_peer = peer_face();
    const auto g = grid();
    for (auto _ : state) {
        int inside = 0;
        for (const auto& p : g) {
            // A new classifier is constructed for each point, so its set-up is part of the
            // measured time.
            BRepClass_FaceClassifier clf(g_peer, gp_Pnt2d(p[0], p[1]), 1e-7);
            inside += clf.State() == TopAbs_IN;
        }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g.size()));
}
BENCHMARK(BM_Peer);

// Both kernels on the same grid, before the timing.
void compare()
{
    if (!g_face) g_face = kernel_face();
    if (g_peer.IsNull()) g_peer = peer_face();
    int differ = 0, inside = 0;
    for (const auto& p : grid()) {
        int flag = 0;
        const int k = kv_face_pt_class(g_face, p[0], p[1], &flag);
        BRepClass_FaceClassifier clf(g_peer, gp_Pnt2d(p[0], p[1]), 1e-7);
        // Maps the peer's states to the kernel's codes: 1 inside, -1 on the boundary, 0 for the
        // rest. A point one side calls inside and the other on the boundary counts as different.
        const int q = clf.State() == TopAbs_IN ? 1 : clf.State() == TopAbs_ON ? -1 : 0;
        differ += k != q;
        inside += k == 1;
    }
    std::printf("grid of %d points: %d inside, %d classified differently by the peer\n",
                kGrid * kGrid, inside, differ);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    kv_init();
#ifdef BRONT_HAVE_PEER
    compare();
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Still null if a filter left out BM_Kernel and no comparison ran. The deletion must precede
    // kv_cleanup().
    if (g_face) {
        KV_OB* ob = g_face;
        kv_delete(&ob);
    }
    kv_cleanup();
    return 0;
}
