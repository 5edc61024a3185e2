// kv_te_eval_bench.cpp - speed of the trimmed-edge evaluation (kv_eval_te,
// the 3-D curve and the p-curve on its surface, both at order 2) and of the
// tolerant point-in-face test (kv_act_fac_pt) against the peer kernel's
// edge adaptors and face classifier, in the same run, interleaved, when the
// peer is installed (BRONT_HAVE_PEER).
//
// The face: a bicubic patch over [0, 1]^2 trimmed to the parameter
// rectangle [0.15, 0.85] x [0.2, 0.8]; its edges' 3-D curves are the
// patch's iso-curves, their p-curves straight lines in the same parameter.
// The peer's face has the same surface and p-curves, its evaluation edge
// the same iso-curve.  Before the timing both sides evaluate the bottom
// edge at the same parameters and classify the same points; wrong answers
// are counted against the true class of each point (its 3-D distance to
// the edges by sampling and golden-section refinement, signed by the
// rectangle).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "interleave.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_eval_te.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_act_fac_pt.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepLib.hxx>
#include <Geom2d_Line.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Dir2d.hxx>
#include <gp_Pnt2d.hxx>
#endif

namespace {

// The trim rectangle lies strictly inside the patch. kTol is shared by the three classifiers and
// also scales the offsets in points(), so changing it moves the tests and the test points
// together.
constexpr double kU0 = 0.15, kU1 = 0.85, kV0 = 0.2, kV1 = 0.8;
constexpr double kTol = 1e-3;

std::vector<double> patch_points()
{
    std::vector<double> p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The x and y poles at even thirds make x = u and y = v exactly, so a step in the
            // parameters moves x and y by the same amount.
            p.push_back(c / 3.0);
            p.push_back(r / 3.0);
            p.push_back(0.2 * std::sin(c + r));
        }
    return p;
}

// The four sides in loop order: iso value, direction (1: u = const), the
// range on the iso-curve, the p-curve's ends and whether it runs against
// the 3-D curve.
struct Side {
    double iso;
    int index;
    double a, b;
    double pa[2], pb[2];
    int rev;
};
// The sides run bottom, right, top, left, and each p-curve ends where the next begins, so the loop
// is closed and counterclockwise. The range a to b always increases along the iso-curve; for the
// top and left sides pa and pb are swapped to keep the loop's direction.
const Side kSides[4] = {{kV0, 2, kU0, kU1, {kU0, kV0}, {kU1, kV0}, 0},
                        {kU1, 1, kV0, kV1, {kU1, kV0}, {kU1, kV1}, 0},
                        {kV1, 2, kU0, kU1, {kU1, kV1}, {kU0, kV1}, 1},
                        {kU0, 1, kV0, kV1, {kU0, kV1}, {kU0, kV0}, 1}};

KV_FACE* g_face = nullptr;
// Points at an edge inside g_face's ring, so it is usable only while the face exists and is not
// deleted separately.
KV_TEDGE* g_bottom = nullptr;

KV_FACE* kernel_face()
{
    int status = 0;
    const std::vector<double> pts = patch_points();
    KV_SURFACE* srf = kv_bld_srf_data(3, 1, nullptr, 3, 1, nullptr, 0, 0, pts.data(), 3, 0, &status);
    // A patch that could not be built yields a null face, and main stops with exit code 1.
    if (!srf) return nullptr;
    KV_TEDGE* first = nullptr;
    for (const Side& s : kSides) {
        KV_OB* iso = kv_iso_crv((KV_OB*)srf, s.iso, s.index);
        // The piece over [a, b] is taken from the full iso-curve, which is then deleted; the edge
        // keeps only the piece.
        KV_OB* e = kv_pob1_sub(iso, s.a, s.b);
        kv_delete(&iso);
        kv_obj_box(e);
        // A reversed side gets its p-curve over the negated range, so p-curve parameter t matches
        // 3-D parameter -t. The top side runs over [-0.85, -0.15] from u = 0.85 to u = 0.15, so u
        // = -t all along it and the speed is 1, as on the other sides.
        KV_CURVE* p = s.rev ? kv_crv_line_t(-s.b, -s.a, s.pa, s.pb, 2) : kv_crv_line_t(s.a, s.b, s.pa, s.pb, 2);
        kv_obj_box((KV_OB*)p);
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, e, 0, s.rev, -1, 1, p, 0, nullptr);
        if (!first) first = te;
    }
    // The first side is the bottom one. It is not reversed, so its parameter is simply u, and
    // kernel_eval can take the values of params() as they are.
    g_bottom = first;
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, nullptr, 0, first);
    kv_update_box((KV_OB*)bnd);
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
    kv_update_box((KV_OB*)f);
    return f;
}

struct D2 {
    // Row 0 is the point, row 1 the first derivative and row 2 the second; kernel_eval and
    // peer_eval both fill it this way.
    double v[3][3];
};

D2 kernel_eval(double t, int kind)
{
    D2 d;
    KV_CPOINT nd[3];
    // Ties the three nodes to the rows of d, so the evaluator writes its results straight into the
    // value returned. Kind 1 uses the 3-D curve and kind 2 the p-curve on the surface.
    KV_CPOINT* L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], d.v[0], d.v[1], d.v[2]);
    int st = 0, err = 0;
    kv_eval_te(t, 2, g_bottom, kind, L, nullptr, nullptr, nullptr, nullptr, &st, &err);
    return d;
}

int kernel_class(const double* uv)
{
    int code = 0;
    kv_act_fac_pt(g_face, uv, kTol, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Codes from -1 to 1 all fold into "on". true_class and peer_class return the same 1, 0 and
    // -1, so the results can be compared directly.
    return code >= 2 ? 1 : code <= -2 ? 0 : -1;  // 1 in, 0 out, -1 on
}

std::vector<double> params()
{
    std::vector<double> t;
    // The offset of 0.31 keeps all 200 values strictly inside the edge, from about 0.1511 to
    // 0.8476.
    for (int i = 0; i < 200; ++i) t.push_back(kU0 + (kU1 - kU0) * (i + 0.31) / 200);
    return t;
}

// A grid over the patch and points across the edges within 2 tol.
std::vector<std::array<double, 2>> points()
{
    std::vector<std::array<double, 2>> g;
    // None of the 1600 grid points comes nearer than 0.009 to an edge line, well outside kTol, so
    // the grid tests clear cases and the next loop the hard ones.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) g.push_back({(i + 0.5) / 40, (j + 0.37) / 40});
    for (int i = 0; i < 400; ++i) {
        // The multiplier 37 scatters h between -2 and 2 tolerances without following s. For i = 0,
        // h is -0.002, which puts the point at v = 0.198, outside; for i = 1 it is -0.00052,
        // inside the "on" band.
        const double s = (i + 0.5) / 400, h = kTol * (-2 + 4 * ((i * 37) % 101) / 100.0);
        const int side = i % 4;
        const double u = kU0 + s * (kU1 - kU0), v = kV0 + s * (kV1 - kV0);
        if (side == 0) g.push_back({u, kV0 + h});
        if (side == 1) g.push_back({kU1 + h, v});
        if (side == 2) g.push_back({u, kV1 + h});
        if (side == 3) g.push_back({kU0 + h, v});
    }
    return g;
}

void BM_KernelEdge(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const auto ts = params();
    // The x of the second derivative is handed back so that each call yields a value that depends
    // on the full evaluation.
    bench::run_set(state, kind == 1 ? "3-D curve, order 2" : "p-curve on surface, order 2", 0, ts.size(),
                   [&](std::size_t k) { return kernel_eval(ts[k], kind).v[2][0]; });
}

void BM_KernelClassify(benchmark::State& state)
{
    const auto g = points();
    bench::run_set(state, "points", 0, g.size(), [&](std::size_t k) { return kernel_class(g[k].data()); });
}

#ifdef BRONT_HAVE_PEER
// The true class: the 3-D distance to the nearest edge (samples, then a
// golden-section search beside the best one) signed by the rectangle.
int true_class(const double* uv)
{
    double S[3];
    kv_eval_srf_pt(uv[0], uv[1], g_face->srf, S);
    double best = 1e300;
    for (const Side& s : kSides) {
        auto dist = [&](double x) {
            double P[3];
            // With index 2 the side has constant v and x runs along u; with index 1 the roles are
            // swapped.
            kv_eval_srf_pt(s.index == 2 ? x : s.iso, s.index == 2 ? s.iso : x, g_face->srf, P);
            return std::hypot(P[0] - S[0], P[1] - S[1], P[2] - S[2]);
        };
        const int n = 400;
        int k = 0;
        for (int i = 1; i <= n; ++i)
            if (dist(s.a + (s.b - s.a) * i / n) < dist(s.a + (s.b - s.a) * k / n)) k = i;
        // The search is confined to one sample step either side of the best sample and stays
        // within the side, so a nearest point at a corner is found too.
        double lo = s.a + (s.b - s.a) * std::max(0, k - 1) / n, hi = s.a + (s.b - s.a) * std::min(n, k + 1) / n;
        const double g = (std::sqrt(5.0) - 1) / 2;
        for (int it = 0; it < 80; ++it) {
            const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
            if (dist(x1) < dist(x2))
                hi = x2;
            else
                lo = x1;
        }
        best = std::min(best, dist(0.5 * (lo + hi)));
    }
    const bool in = uv[0] > kU0 && uv[0] < kU1 && uv[1] > kV0 && uv[1] < kV1;
    // The distance is made positive inside the rectangle and negative outside, so one comparison
    // with kTol gives the class: 0.0005 or -0.0005 is "on", -0.002 is out.
    const double d = in ? best : -best;
    // Within 1e-9 of a threshold either answer is right.
    if (std::fabs(std::fabs(d) - kTol) < 1e-9) return 2;
    return d > kTol ? 1 : d < -kTol ? 0 : -1;
}

Handle(Geom_BSplineSurface) g_psrf;
TopoDS_Face g_pface;
TopoDS_Edge g_pedge3d, g_pedge_on_face;

void peer_build()
{
    const std::vector<double> pts = patch_points();
    TColgp_Array2OfPnt poles(1, 4, 1, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const size_t k = 3 * static_cast<size_t>(4 * r + c);
            poles.SetValue(c + 1, r + 1, gp_Pnt(pts[k], pts[k + 1], pts[k + 2]));
        }
    TColStd_Array1OfReal knots(1, 2);
    knots.SetValue(1, 0.0);
    knots.SetValue(2, 1.0);
    TColStd_Array1OfInteger mults(1, 2);
    mults.SetValue(1, 4);
    mults.SetValue(2, 4);
    g_psrf = new Geom_BSplineSurface(poles, knots, knots, mults, mults, 3, 3);
    BRepBuilderAPI_MakeWire wire;
    for (int i = 0; i < 4; ++i) {
        const Side& s = kSides[i];
        // A line whose parameter is the kernel p-curve's.
        gp_Pnt2d o = s.index == 2 ? gp_Pnt2d(0, s.iso) : gp_Pnt2d(s.iso, 0);
        // Each line starts at coordinate 0 with unit speed, so its parameter is u or v itself,
        // negated on reversed sides. On the top side t = -0.85 gives u = 0.85.
        gp_Dir2d d = s.index == 2 ? gp_Dir2d(s.rev ? -1 : 1, 0) : gp_Dir2d(0, s.rev ? -1 : 1);
        Handle(Geom2d_Line) line = new Geom2d_Line(o, d);
        const double a = s.rev ? -s.b : s.a, b = s.rev ? -s.a : s.b;
        TopoDS_Edge e = BRepBuilderAPI_MakeEdge(line, g_psrf, a, b);
        // An edge made from a line on a surface has only that p-curve; this call adds the 3-D
        // curve.
        BRepLib::BuildCurves3d(e);
        wire.Add(e);
        if (i == 0) g_pedge_on_face = e;
    }
    BRepBuilderAPI_MakeFace mf(g_psrf, wire.Wire());
    g_pface = mf.Face();
    // The evaluation edge on the face must be the face's own edge.
    for (TopExp_Explorer ex(g_pface, TopAbs_EDGE); ex.More(); ex.Next()) {
        TopoDS_Edge e = TopoDS::Edge(ex.Current());
        BRepAdaptor_Curve c(e, g_pface);
        gp_Pnt P = c.Value(0.5 * (c.FirstParameter() + c.LastParameter()));
        // Since y = v, only the bottom edge has its midpoint at y = kV0; the left and right edges
        // have theirs at 0.5 and the top at 0.8.
        if (std::fabs(P.Y() - kV0) < 1e-9) g_pedge_on_face = e;
    }
    Handle(Geom_Curve) iso = g_psrf->VIso(kV0);
    // A separate edge built on the iso-curve itself, so that kind 1 compares a plain 3-D curve on
    // both sides.
    g_pedge3d = BRepBuilderAPI_MakeEdge(new Geom_TrimmedCurve(iso, kU0, kU1));
}

D2 peer_eval(const BRepAdaptor_Curve& c, double t)
{
    gp_Pnt P;
    gp_Vec V1, V2;
    c.D2(t, P, V1, V2);
    return D2{{{P.X(), P.Y(), P.Z()}, {V1.X(), V1.Y(), V1.Z()}, {V2.X(), V2.Y(), V2.Z()}}};
}

int peer_class(const double* uv)
{
    BRepClass_FaceClassifier clf(g_pface, gp_Pnt2d(uv[0], uv[1]), kTol);
    // Any state other than in or out counts as "on".
    return clf.State() == TopAbs_IN ? 1 : clf.State() == TopAbs_OUT ? 0 : -1;
}

void BM_PeerEdge(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const auto ts = params();
    // The adaptor is set up once before the timed set, so only the evaluations are measured.
    BRepAdaptor_Curve c = kind == 1 ? BRepAdaptor_Curve(g_pedge3d) : BRepAdaptor_Curve(g_pedge_on_face, g_pface);
    bench::run_set(state, kind == 1 ? "edge curve, order 2" : "edge on face, order 2", 0, ts.size(),
                   [&](std::size_t k) { return peer_eval(c, ts[k]).v[2][0]; });
}

void BM_PeerClassify(benchmark::State& state)
{
    const auto g = points();
    bench::run_set(state, "points", 0, g.size(), [&](std::size_t k) { return peer_class(g[k].data()); });
}

double d2_diff(const D2& a, const D2& b)
{
    // Adding 1 to the divisor makes the measure relative for large components and close to
    // absolute near zero, so a component that should vanish does not blow up the result. For 101
    // against 100 it is about 0.0099.
    double m = 0;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) m = std::max(m, std::fabs(a.v[k][i] - b.v[k][i]) / (1 + std::fabs(b.v[k][i])));
    return m;
}

void compare_and_time()
{
    const auto ts = params();
    for (int kind : {1, 2}) {
        BRepAdaptor_Curve c = kind == 1 ? BRepAdaptor_Curve(g_pedge3d) : BRepAdaptor_Curve(g_pedge_on_face, g_pface);
        double worst = 0;
        for (double t : ts) worst = std::max(worst, d2_diff(kernel_eval(t, kind), peer_eval(c, t)));
        const auto [k, p] = bench::interleaved_ms(
            31,
            [&] {
                double s = 0;
                // Twenty passes over 200 parameters make 4000 evaluations per measurement, the
                // count printed below.
                for (int r = 0; r < 20; ++r)
                    for (double t : ts) s += kernel_eval(t, kind).v[2][0];
                // The sum is handed to the benchmark library so that the compiler cannot drop the
                // evaluations as unused.
                benchmark::DoNotOptimize(s);
            },
            [&] {
                double s = 0;
                for (int r = 0; r < 20; ++r)
                    for (double t : ts) s += peer_eval(c, t).v[2][0];
                benchmark::DoNotOptimize(s);
            });
        std::printf("kind %d (%s) at order 2: largest relative difference %.2e; kernel %.3f ms, peer %.3f ms "
                    "for %zu evaluations: %.2fx\n",
                    kind, kind == 1 ? "3-D curve" : "p-curve on surface", worst, k, p, 20 * ts.size(), p / k);
    }
    const auto g = points();
    int wrong_k = 0, wrong_p = 0, wrong_k_only = 0, on = 0;
    for (const auto& q : g) {
        const int truth = true_class(q.data());
        // Points too close to a threshold to have one right answer are left out of the counts,
        // though the timing below still includes them.
        if (truth == 2) continue;
        on += truth == -1;
        const int a = kernel_class(q.data()), b = peer_class(q.data());
        wrong_k += a != truth;
        wrong_p += b != truth;
        wrong_k_only += a != truth && b == truth;
    }
    const auto [k, p] = bench::interleaved_ms(
        11,
        [&] {
            int s = 0;
            for (const auto& q : g) s += kernel_class(q.data());
            benchmark::DoNotOptimize(s);
        },
        [&] {
            int s = 0;
            for (const auto& q : g) s += peer_class(q.data());
            benchmark::DoNotOptimize(s);
        });
    std::printf("classification of %zu points (%d on the boundary within %.0e): wrong kernel %d, peer %d, "
                "kernel only %d; kernel %.3f ms, peer %.3f ms: %.2fx\n",
                g.size(), on, kTol, wrong_k, wrong_p, wrong_k_only, k, p, p / k);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    // Order matters: the kernel is initialised first, then the face is built, and the comparison
    // comes after both sides exist.
    kv_init();
    g_face = kernel_face();
    if (!g_face) return 1;
#ifdef BRONT_HAVE_PEER
    peer_build();
    compare_and_time();
    bench::register_interleaved("BM_KernelEdge", BM_KernelEdge, "BM_PeerEdge", BENCH_PEER(BM_PeerEdge), {1, 2}, 1,
                                benchmark::kMicrosecond);
    bench::register_interleaved("BM_KernelClassify", BM_KernelClassify, "BM_PeerClassify",
                                BENCH_PEER(BM_PeerClassify), {0}, 1, benchmark::kMillisecond);
#else
    benchmark::RegisterBenchmark("BM_KernelEdge", BM_KernelEdge)->Arg(1)->Arg(2);
    benchmark::RegisterBenchmark("BM_KernelClassify", BM_KernelClassify);
#endif
    // The exit code is held back so that the face can be deleted, and the kernel shut down after
    // it, once the benchmarks have finished with them.
    const int rc = bench::run_main(argc, argv);
    KV_OB* ob = g_face;
    kv_delete(&ob);
    kv_cleanup();
    return rc;
}
