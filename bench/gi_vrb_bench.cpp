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
// ratio's side), the analytic ones timed beside.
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
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/topology/kv_topo_walk.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#endif

namespace {

using P3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 0.01;  // the kernel's coarse tolerance: wrong beyond it
const double kS60 = std::sqrt(3.0) / 2;

enum Shape { BOX, PRISM, HALF_CYLINDER };

// ---- the closed forms ------------------------------------------------------

// Distance of P from the blended edge.
double EdgeDist(Shape s, const P3& p)
{
    switch (s) {
    case BOX: return std::hypot(p[0] - 10, p[2] - 10);
    case PRISM: return std::hypot(p[0], p[2]);
    case HALF_CYLINDER: return std::hypot(std::hypot(p[0], p[1]) - 5, p[2] - 10);
    }
    return 1e300;
}

// Distance of P from face k (0, 1) of the edge.
double FaceDist(Shape s, int k, const P3& p)
{
    switch (s) {
    case BOX: return k == 0 ? std::fabs(p[2] - 10) : std::fabs(p[0] - 10);
    case PRISM: return k == 0 ? std::fabs(p[2]) : std::fabs(-kS60 * p[0] + 0.5 * p[2]);
    case HALF_CYLINDER: return k == 0 ? std::fabs(p[2] - 10) : std::fabs(std::hypot(p[0], p[1]) - 5);
    }
    return 1e300;
}

// Where along the edge P stands, and the edge's range of that measure
// (the half cylinder lies in y >= 0: a sample a hair below y = 0 at its far
// end must not read as -pi).
double Along(Shape s, const P3& p)
{
    return s == HALF_CYLINDER ? std::atan2(std::fabs(p[1]), p[0]) : p[1];
}
double AlongEnd(Shape s)
{
    return s == HALF_CYLINDER ? kPi : 10;
}

struct Row {
    const char* name;
    Shape shape;
    double r1, r2;
    double angle;  // interior angle of the faces at the edge, degrees
};

struct Verdict {
    bool wrong = true;
    std::string why;
    double lo = 0, hi = 0, ends[2][2] = {{0, 0}, {0, 0}};
};

// Judges the blend's boundary samples (any number of pieces, either
// side's).
Verdict Judge(const Row& row, const std::vector<std::vector<P3>>& pieces)
{
    Verdict v;
    std::vector<P3> on[2];
    for (const auto& piece : pieces) {
        if (piece.empty()) continue;
        double worst[2] = {0, 0};
        for (const P3& p : piece)
            for (int k = 0; k < 2; ++k) worst[k] = std::max(worst[k], FaceDist(row.shape, k, p));
        const int k = worst[0] <= worst[1] ? 0 : 1;
        if (worst[k] > kTol) {
            v.why = "a boundary off both faces";
            return v;
        }
        on[k].insert(on[k].end(), piece.begin(), piece.end());
    }
    if (on[0].empty() || on[1].empty()) {
        v.why = pieces.empty() ? "no blend" : "no boundary on one face";
        return v;
    }
    const double rmin = std::min(row.r1, row.r2), rmax = std::max(row.r1, row.r2);
    v.lo = 1e300, v.hi = 0;
    bool ends_ok = true, reach = true;
    for (int k = 0; k < 2; ++k) {
        auto by_along = [&](const P3& a, const P3& b) { return Along(row.shape, a) < Along(row.shape, b); };
        const auto lo = std::min_element(on[k].begin(), on[k].end(), by_along);
        const auto hi = std::max_element(on[k].begin(), on[k].end(), by_along);
        v.ends[k][0] = EdgeDist(row.shape, *lo);
        v.ends[k][1] = EdgeDist(row.shape, *hi);
        reach = reach && Along(row.shape, *lo) <= 0.05 * AlongEnd(row.shape) &&
                Along(row.shape, *hi) >= 0.95 * AlongEnd(row.shape);
        for (const P3& p : on[k]) {
            const double d = EdgeDist(row.shape, p);
            v.lo = std::min(v.lo, d);
            v.hi = std::max(v.hi, d);
        }
    }
    // r1 at one end and r2 at the other, the same on both faces.
    for (int e = 0; e < 2; ++e) ends_ok = ends_ok && std::fabs(v.ends[0][e] - v.ends[1][e]) <= kTol;
    const bool forward = std::fabs(v.ends[0][0] - row.r1) <= kTol && std::fabs(v.ends[0][1] - row.r2) <= kTol;
    const bool backward = std::fabs(v.ends[0][0] - row.r2) <= kTol && std::fabs(v.ends[0][1] - row.r1) <= kTol;
    ends_ok = ends_ok && (forward || backward);
    if (v.lo < rmin - kTol || v.hi > rmax + kTol) v.why += "off the radii's range; ";
    if (!ends_ok) v.why += "end values; ";
    if (!reach) v.why += "short of the edge's ends; ";
    v.wrong = !v.why.empty();
    return v;
}

void PrintVerdict(const char* side, const Verdict& v)
{
    std::printf("  %-15s %-6s from the edge %.4f..%.4f, ends %.4f/%.4f and %.4f/%.4f%s%s\n", side,
                v.wrong ? "WRONG" : "right", v.lo, v.hi, v.ends[0][0], v.ends[1][0], v.ends[0][1], v.ends[1][1],
                v.wrong ? ": " : "", v.wrong ? v.why.c_str() : "");
}

// ---- our side --------------------------------------------------------------

template <class T> void Drop(T** p)
{
    KV_OB* ob = *p;
    *p = nullptr;
    if (ob) kv_delete(&ob);
}

// The planar face bounded by the closed chain of splines, extruded along D.
KV_SHELL* Extruded(const std::vector<KV_SPLINE*>& chain, const double* D)
{
    KV_CURVE* c = kv_crv_new(3);
    if (!c) return nullptr;
    for (KV_SPLINE* bs : chain)
        if (bs) kv_crv_add_bs(c, bs);
    c->form = 1;
    int so = 0, st = 0;
    KV_FACE* f = kv_cap_face(c, &so, &st);
    Drop(&c);
    KV_SHELL* sh = nullptr;
    if (f) kv_extrude_face(f, D, &sh);
    Drop(&f);
    return sh;
}

KV_SHELL* OurSolid(Shape s)
{
    if (s == BOX) {
        const double P[3] = {0, 0, 0}, D[3] = {10, 10, 10};
        return kv_bld_box_shell(P, D);
    }
    if (s == PRISM) {
        const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {5, 0, 10 * kS60}, D[3] = {0, 10, 0};
        return Extruded({kv_bs_line(a, b, 3), kv_bs_line(b, c, 3), kv_bs_line(c, a, 3)}, D);
    }
    int st = 0;
    const double a[3] = {5, 0, 0}, m[3] = {0, 5, 0}, b[3] = {-5, 0, 0}, D[3] = {0, 0, 10};
    return Extruded({kv_bs_arc_3pt(a, m, b, 3, &st), kv_bs_line(b, a, 3)}, D);
}

struct Ours {
    KV_SHELL* solid = nullptr;
    KV_TEDGE* te = nullptr;
    ~Ours() { Drop(&solid); }
};

// The solid and its edge (either side of the twin pair) on the blended
// edge's closed form.
void MakeOurs(Shape s, Ours* o)
{
    o->solid = OurSolid(s);
    if (!o->solid) return;
    std::vector<KV_TEDGE*> edges(64);
    const int n = kv_shell_edge_walk(o->solid, edges.data(), (int)edges.size());
    for (int i = 0; i < n && i < (int)edges.size(); ++i) {
        KV_TEDGE* te = edges[(size_t)i];
        double d[2];
        if (!te->twin || kv_domain(te, d) != 0) continue;
        bool on = true;
        for (int k = 0; k <= 8 && on; ++k) {
            P3 p;
            on = kv_eval1_0(d[0] + (d[1] - d[0]) * k / 8, te, p.data()) >= 0 && EdgeDist(s, p) < 1e-7;
        }
        if (on) {
            o->te = te;
            return;
        }
    }
}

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

#ifdef BRONT_HAVE_PEER
// ---- the peer's side -------------------------------------------------------

struct Peer {
    TopoDS_Shape shape[2];  // NURBS, analytic
    TopoDS_Edge edge[2];
};

TopoDS_Shape PeerSolid(Shape s)
{
    if (s == BOX) return BRepPrimAPI_MakeBox(10, 10, 10).Shape();
    if (s == PRISM) {
        BRepBuilderAPI_MakePolygon tri(gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0), gp_Pnt(5, 0, 10 * kS60), true);
        TopoDS_Face f = BRepBuilderAPI_MakeFace(tri.Wire());
        return BRepPrimAPI_MakePrism(f, gp_Vec(0, 10, 0)).Shape();
    }
    return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 5, 10, kPi).Shape();
}

TopoDS_Edge PeerEdge(const TopoDS_Shape& sh, Shape s)
{
    for (TopExp_Explorer ex(sh, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge e = TopoDS::Edge(ex.Current());
        BRepAdaptor_Curve c(e);
        bool on = true;
        for (int k = 0; k <= 8 && on; ++k) {
            const gp_Pnt p = c.Value(c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * k / 8);
            on = EdgeDist(s, {p.X(), p.Y(), p.Z()}) < 1e-7;
        }
        if (on) return e;
    }
    return TopoDS_Edge();
}

void MakePeer(Shape s, Peer* p)
{
    p->shape[1] = PeerSolid(s);
    p->shape[0] = BRepBuilderAPI_NurbsConvert(p->shape[1]).Shape();
    for (int k = 0; k < 2; ++k) p->edge[k] = PeerEdge(p->shape[k], s);
}

// The fillet; its boundary pieces into *pieces when given.  A ball of
// radius r tan(a / 2) has its contacts at r from the edge.
bool RunPeer(const Peer& p, int k, const Row& row, std::vector<std::vector<P3>>* pieces)
{
    if (p.edge[k].IsNull()) return false;
    const double f = std::tan(row.angle * kPi / 360);
    try {
        BRepFilletAPI_MakeFillet mk(p.shape[k]);
        mk.Add(row.r1 * f, row.r2 * f, p.edge[k]);
        mk.Build();
        if (!mk.IsDone()) return false;
        if (pieces) {
            const TopTools_ListOfShape& gen = mk.Generated(p.edge[k]);
            for (TopTools_ListOfShape::Iterator it(gen); it.More(); it.Next()) {
                if (it.Value().ShapeType() != TopAbs_FACE) continue;
                for (TopExp_Explorer ex(it.Value(), TopAbs_EDGE); ex.More(); ex.Next()) {
                    BRepAdaptor_Curve c(TopoDS::Edge(ex.Current()));
                    std::vector<P3> pts;
                    double worst[2] = {0, 0};
                    for (int n = 0; n <= 200; ++n) {
                        const gp_Pnt q = c.Value(c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * n / 200);
                        pts.push_back({q.X(), q.Y(), q.Z()});
                        for (int i = 0; i < 2; ++i) worst[i] = std::max(worst[i], FaceDist(row.shape, i, pts.back()));
                    }
                    // The sections across the blend leave both faces: not a
                    // boundary along it.
                    if (std::min(worst[0], worst[1]) <= kTol) pieces->push_back(pts);
                }
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}
#endif

// ---- the rows --------------------------------------------------------------

const Row kRows[] = {
    {"box 10^3 edge, r 1", BOX, 1, 1, 90},
    {"box 10^3 edge, r 1 -> 2", BOX, 1, 2, 90},
    {"60-degree prism edge, r 1", PRISM, 1, 1, 60},
    {"60-degree prism edge, r 1 -> 2", PRISM, 1, 2, 60},
    {"half cylinder top edge, r 0.5", HALF_CYLINDER, 0.5, 0.5, 90},
    {"half cylinder top edge, r 0.5 -> 1", HALF_CYLINDER, 0.5, 1, 90},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

struct Item {
    Ours ours;
    int wrong[3] = {1, -1, -1};  // ours, peer NURBS, peer analytic (-1 not run)
#ifdef BRONT_HAVE_PEER
    Peer peer;
#endif
};

Item* items()
{
    static Item all[kRowCount];
    static bool made = false;
    if (made) return all;
    made = true;
    kv_init();
    GI_VrbDebugWord = 0;
    std::printf("Agreement (boundaries judged by the closed forms, wrong beyond %.2f):\n", kTol);
    for (int i = 0; i < kRowCount; ++i) {
        const Row& row = kRows[i];
        Item& it = all[i];
        std::printf("%s\n", row.name);
        MakeOurs(row.shape, &it.ours);
        KV_SURFACE* srf = RunOurs(it.ours, row);
        const Verdict vo = Judge(row, OurBoundaries(srf));
        Drop(&srf);
        PrintVerdict("ours", vo);
        it.wrong[0] = vo.wrong ? 1 : 0;
#ifdef BRONT_HAVE_PEER
        MakePeer(row.shape, &it.peer);
        for (int k = 0; k < 2; ++k) {
            std::vector<std::vector<P3>> pieces;
            const bool ok = RunPeer(it.peer, k, row, &pieces);
            Verdict vp = Judge(row, pieces);
            if (!ok) vp.wrong = true, vp.why = "refused";
            PrintVerdict(k == 0 ? "peer (NURBS)" : "peer (analytic)", vp);
            it.wrong[1 + k] = vp.wrong ? 1 : 0;
        }
#endif
    }
    return all;
}

void Ours1(const Item& it, const Row& row)
{
    KV_SURFACE* s = RunOurs(it.ours, row);
    Drop(&s);
}

void BM_Ours(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[0], 1, [&](size_t) {
        Ours1(it, kRows[i]);
        return 0;
    });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerNurbs(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[1], 1, [&](size_t) { return RunPeer(it.peer, 0, kRows[i], nullptr); });
}

void BM_PeerAnalytic(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[2], 1, [&](size_t) { return RunPeer(it.peer, 1, kRows[i], nullptr); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    if (argc > 1 && argv[1][0] != '-') {
        rounds = std::max(1, std::atoi(argv[1]));
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    bench::PinToFirstCore();
    Item* all = items();
    std::printf("\nvrbe's blend against the peer's fillet; medians of %d alternated rounds (ms)\n", rounds);
    std::printf("%-36s %9s %11s %13s %9s %7s %11s\n", "row", "ours", "peer NURBS", "peer analytic", "ratio", "goal",
                "wrong o/n/a");
    for (int i = 0; i < kRowCount; ++i) {
        const Item& it = all[i];
        std::function<void()> peer[2] = {[] {}, [] {}};
#ifdef BRONT_HAVE_PEER
        for (int k = 0; k < 2; ++k) peer[k] = [&it, k, i] { RunPeer(it.peer, k, kRows[i], nullptr); };
#endif
        const auto nurbs = bench::interleaved_ms(rounds, [&] { Ours1(it, kRows[i]); }, peer[0]);
        const auto analytic = bench::interleaved_ms(rounds, [&] { Ours1(it, kRows[i]); }, peer[1]);
        const double ours = std::min(nurbs.first, analytic.first);
        const bool timed = it.wrong[1] >= 0;
        const double ratio = timed && nurbs.first > 0 ? nurbs.second / nurbs.first : 0;
        std::printf("%-36s %9.3f %11.3f %13.3f %8.2fx %7s %3d/%d/%d\n", kRows[i].name, ours, nurbs.second,
                    analytic.second, ratio, !timed ? "-" : ratio >= 2 ? "met" : "MISSED", it.wrong[0], it.wrong[1],
                    it.wrong[2]);
    }
    std::printf("goal: peer (NURBS) / ours at least 2x; no wrong answer of ours where the peer has none\n\n");
    std::vector<int64_t> args;
    for (int i = 0; i < kRowCount; ++i) args.push_back(i);
    for (int64_t a : args) {
        benchmark::RegisterBenchmark("ours", BM_Ours)->Arg(a)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark("peer NURBS", BM_PeerNurbs)->Arg(a)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("peer analytic", BM_PeerAnalytic)->Arg(a)->Unit(benchmark::kMillisecond);
#endif
    }
    return bench::run_main(argc, argv);
}
