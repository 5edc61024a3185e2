// kv_fillet_bench.cpp - rolling-ball fillets between two faces: both offsets
// (kv_bld_srf_off, exact) plus kv_fil_srf_srf (spine trace, fit, clipping)
// against the peer's FilletSurf_Builder, which builds the same things
// (fillet surfaces, contact curves and their p-curves) on a solid's edges;
// where it refuses, against BRepFilletAPI_MakeFillet, which also trims and
// sews the solid.  The peer's solids are its analytic primitives (and
// their fusions) and the same converted to NURBS, both judged and timed.
// The rows:
//   box: the edge along y at x = z = 0 of the box [0, 10]^3, ball 1 (ours:
//   the two 10 x 10 plane faces of that edge);
//   cylinder on a plate: radius 2, height 5, standing on the plate
//   [-6, 6]^2 x [-1, 0], ball 0.5 along the circle where they meet;
//   crossing cylinders: radius 2 about the z axis and 1.5 about the x axis,
//   both 12 long and centred, ball 0.3 along both curves where they meet.
//
// The oracle, the benchmark's own closed forms: every sample of a 21 x 21
// grid over each fillet surface must lie at the ball's radius from the true
// spine (the line (1, y, 1); the circle of radius 2.5 at height 0.5; the
// curves on x^2 + y^2 = 2.3^2 and y^2 + z^2 = 1.8^2, sampled densely).  A
// sample off by more than 1e-3 is wrong; a result with any, or no result,
// is a wrong answer.  Each side's worst error is printed beside it.
//
// Then, pinned to one core, each row is timed round after round, the sides
// alternately, each in a process of its own (bench/interleave.h): ours as
// the program sets the kernel (the result check off) and with the check
// on, the peer on both inputs; medians and quartiles per call (ours
// includes building the offsets and freeing everything).
//
// Usage: kv_fillet_bench [rounds]  (default 21).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "face_split_cases.h"
#include "interleave.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/fillet/kv_fil_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_off.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <FilletSurf_Builder.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax2.hxx>
#endif

namespace {

constexpr double kWrong = 1e-3;
constexpr double kFtol = 1e-4;
constexpr double kPi = 3.14159265358979323846;

enum Shape { BOX, CYL_PLATE, CROSSING };

struct Row {
    const char* name;
    Shape shape;
    double r;
};

// ---- the oracle ------------------------------------------------------------

// Dense samples of the crossing cylinders' spine (both loops).
const std::vector<std::array<double, 3>>& crossing_spine()
{
    static std::vector<std::array<double, 3>> pts;
    if (!pts.empty()) return pts;
    const double a = 2.3, b = 1.8;
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * kPi * i / n, y = b * std::sin(t), z = b * std::cos(t);
        const double x = std::sqrt(a * a - y * y);
        pts.push_back({x, y, z});
        pts.push_back({-x, y, z});
    }
    return pts;
}

// |distance from the true spine - r|.
double off_spine(Shape s, double r, const double* X)
{
    switch (s) {
    case BOX:
        return std::fabs(std::hypot(X[0] - r, X[2] - r) - r);
    case CYL_PLATE:
        return std::fabs(std::hypot(std::hypot(X[0], X[1]) - 2.5, X[2] - 0.5) - 0.5);
    case CROSSING: {
        double best = 1e300;
        for (const auto& P : crossing_spine())
            best = std::min(best, (X[0] - P[0]) * (X[0] - P[0]) + (X[1] - P[1]) * (X[1] - P[1]) +
                                      (X[2] - P[2]) * (X[2] - P[2]));
        return std::fabs(std::sqrt(best) - r);
    }
    }
    return 1e300;
}

struct Verdict {
    int surfaces = 0;
    double worst = 0;
    int wrong = 1;
};

// Samples a surface given as an evaluator over [u0, u1] x [v0, v1].
void judge_srf(const Row& row, const std::function<void(double, double, double*)>& eval, double u0,
               double u1, double v0, double v1, Verdict* v)
{
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            double X[3];
            eval(u0 + (u1 - u0) * i / 20, v0 + (v1 - v0) * j / 20, X);
            v->worst = std::max(v->worst, off_spine(row.shape, row.r, X));
        }
    ++v->surfaces;
}

void print_verdict(const char* side, const Verdict& v)
{
    std::printf("  %-26s %d surfaces, worst %.2e: %s\n", side, v.surfaces, v.worst,
                v.wrong ? "WRONG" : "ok");
}

// ---- our side --------------------------------------------------------------

struct Ours {
    KV_FACE* fA = nullptr;
    KV_FACE* fB = nullptr;
    double dA = 0, dB = 0;
};

double toward(KV_SURFACE* s, const double* want_at_mid, bool radial)
{
    double dom[4], P[3], N[3], w[3];
    kv_domain(s, dom);
    const double u = 0.5 * (dom[0] + dom[2]), v = 0.3 * dom[1] + 0.7 * dom[3];
    kv_eval2_0(u, v, s, P);
    kv_srf_normal(u, v, s, 0, N);
    if (radial) {
        kv_v_copy(P, w, 3);
        for (int k = 0; k < 3; ++k) w[k] *= want_at_mid[k];
    } else {
        kv_v_copy(want_at_mid, w, 3);
    }
    return kv_v_dot(N, w, 3) > 0 ? 1.0 : -1.0;
}

Ours our_faces(const Row& row)
{
    Ours o;
    const double O[3] = {0, 0, 0};
    int st = 0;
    if (row.shape == BOX) {
        const double X[3] = {10, 0, 0}, Y[3] = {0, 10, 0}, Z[3] = {0, 0, 10};
        const double up[3] = {0, 0, 1}, in[3] = {1, 0, 0};
        KV_SURFACE* A = kv_srf_plane_3pt(O, X, Y);
        KV_SURFACE* B = kv_srf_plane_3pt(O, Y, Z);
        o.dA = row.r * toward(A, up, false);
        o.dB = row.r * toward(B, in, false);
        o.fA = kv_face_from_srf(A);
        o.fB = kv_face_from_srf(B);
    } else if (row.shape == CYL_PLATE) {
        const double Q[3] = {0, 0, 5}, P0[3] = {-6, -6, 0}, P1[3] = {6, -6, 0}, P2[3] = {-6, 6, 0};
        const double xy[3] = {1, 1, 0}, up[3] = {0, 0, 1};
        KV_SURFACE* C = kv_srf_cylinder(O, Q, 2, &st);
        KV_SURFACE* A = kv_srf_plane_3pt(P0, P1, P2);
        o.dA = row.r * toward(C, xy, true);
        o.dB = row.r * toward(A, up, false);
        o.fA = kv_face_from_srf(C);
        o.fB = kv_face_from_srf(A);
    } else {
        const double za[3] = {0, 0, -6}, zb[3] = {0, 0, 6}, xa[3] = {-6, 0, 0}, xb[3] = {6, 0, 0};
        const double xy[3] = {1, 1, 0}, yz[3] = {0, 1, 1};
        KV_SURFACE* A = kv_srf_cylinder(za, zb, 2, &st);
        KV_SURFACE* B = kv_srf_cylinder(xa, xb, 1.5, &st);
        o.dA = row.r * toward(A, xy, true);
        o.dB = row.r * toward(B, yz, true);
        o.fA = kv_face_from_srf(A);
        o.fB = kv_face_from_srf(B);
    }
    return o;
}

// One whole run: offsets, fillet, release.  The pieces are handed to
// `look` before they are freed (null: just freed).
int our_run(const Ours& o, const std::function<void(KV_FIL_PIECE*)>& look)
{
    KV_FIL_DATA d{};
    d.srfA = o.fA->srf;
    d.srfB = o.fB->srf;
    d.offA = kv_bld_srf_off(d.srfA, o.dA, 1);
    d.offB = kv_bld_srf_off(d.srfB, o.dB, 1);
    d.tol = kv_tol_dist;
    d.ftol = kFtol;
    int err = 0;
    const int n = d.offA && d.offB ? kv_fil_srf_srf(o.fA, o.fB, &d, 1, 0.01, &err) : -1;
    if (look && err == 0) look(d.pieces);
    kv_fil_free_list(&d.pieces);
    for (KV_OB* s : {(KV_OB*)d.offA, (KV_OB*)d.offB})
        if (s) kv_delete(&s);
    return err ? -1 : n;
}

Verdict judge_ours(const Row& row, const Ours& o)
{
    Verdict v;
    bool any = false;
    const int n = our_run(o, [&](KV_FIL_PIECE* ring) {
        KV_FIL_PIECE* p = ring;
        if (p) do {
                if (p->srf) {
                    double dom[4];
                    kv_domain(p->srf, dom);
                    judge_srf(
                        row, [&](double u, double w, double* X) { kv_eval2_0(u, w, p->srf, X); },
                        dom[0], dom[2], dom[1], dom[3], &v);
                    any = true;
                }
                p = p->next;
            } while (p != ring);
    });
    v.wrong = n < 1 || !any || v.worst > kWrong ? 1 : 0;
    return v;
}

#ifdef BRONT_HAVE_PEER
// ---- the peer's side -------------------------------------------------------

struct Peer {
    TopoDS_Shape shape;
    TopTools_ListOfShape edges;
};

// Edges all of whose samples satisfy `on`.
void pick_edges(Peer* p, const std::function<bool(const gp_Pnt&)>& on)
{
    TopTools_IndexedMapOfShape all;
    TopExp::MapShapes(p->shape, TopAbs_EDGE, all);
    for (int i = 1; i <= all.Extent(); ++i) {
        const TopoDS_Edge& E = TopoDS::Edge(all(i));
        double a, b;
        Handle(Geom_Curve) c = BRep_Tool::Curve(E, a, b);
        if (c.IsNull()) continue;
        bool on_all = true;
        for (int k = 0; k <= 8 && on_all; ++k) on_all = on(c->Value(a + (b - a) * k / 8));
        if (on_all) p->edges.Append(E);
    }
}

Peer peer_shape(const Row& row, bool nurbs)
{
    Peer p;
    TopoDS_Shape s;
    if (row.shape == BOX) {
        s = BRepPrimAPI_MakeBox(10, 10, 10).Shape();
    } else if (row.shape == CYL_PLATE) {
        TopoDS_Shape c = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 2, 5).Shape();
        TopoDS_Shape b = BRepPrimAPI_MakeBox(gp_Pnt(-6, -6, -1), 12, 12, 1).Shape();
        s = BRepAlgoAPI_Fuse(c, b).Shape();
    } else {
        TopoDS_Shape a = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -6), gp_Dir(0, 0, 1)), 2, 12).Shape();
        TopoDS_Shape b = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-6, 0, 0), gp_Dir(1, 0, 0)), 1.5, 12).Shape();
        s = BRepAlgoAPI_Fuse(a, b).Shape();
    }
    p.shape = nurbs ? BRepBuilderAPI_NurbsConvert(s).Shape() : s;
    const double t = 1e-6;
    if (row.shape == BOX)
        pick_edges(&p, [&](const gp_Pnt& q) { return std::fabs(q.X()) < t && std::fabs(q.Z()) < t; });
    else if (row.shape == CYL_PLATE)
        pick_edges(&p, [&](const gp_Pnt& q) {
            return std::fabs(q.Z()) < t && std::fabs(std::hypot(q.X(), q.Y()) - 2) < 1e-5;
        });
    else
        pick_edges(&p, [&](const gp_Pnt& q) {
            return std::fabs(std::hypot(q.X(), q.Y()) - 2) < 1e-5 &&
                   std::fabs(std::hypot(q.Y(), q.Z()) - 1.5) < 1e-5;
        });
    return p;
}

// 1 FilletSurf_Builder answered, 2 BRepFilletAPI_MakeFillet did, 0 neither.
int peer_run(const Row& row, const Peer& p, Verdict* v)
{
    FilletSurf_Builder fb(p.shape, p.edges, row.r, 1e-2, kFtol, 1e-5);
    fb.Perform();
    if (fb.IsDone() == FilletSurf_IsOk) {
        if (v)
            for (int i = 1; i <= fb.NbSurface(); ++i) {
                Handle(Geom_Surface) s = fb.SurfaceFillet(i);
                double u0, u1, v0, v1;
                s->Bounds(u0, u1, v0, v1);
                judge_srf(row, [&](double u, double w, double* X) { s->Value(u, w).Coord(X[0], X[1], X[2]); },
                          u0, u1, v0, v1, v);
            }
        return 1;
    }
    BRepFilletAPI_MakeFillet mf(p.shape);
    for (const TopoDS_Shape& e : p.edges) mf.Add(row.r, TopoDS::Edge(e));
    mf.Build();
    if (!mf.IsDone()) return 0;
    if (v)
        for (int i = 1; i <= mf.NbSurfaces(); ++i)
            for (const TopoDS_Shape& f : mf.NewFaces(i)) {
                const TopoDS_Face& F = TopoDS::Face(f);
                Handle(Geom_Surface) s = BRep_Tool::Surface(F);
                double u0, u1, v0, v1;
                BRepTools::UVBounds(F, u0, u1, v0, v1);
                judge_srf(row, [&](double u, double w, double* X) { s->Value(u, w).Coord(X[0], X[1], X[2]); },
                          u0, u1, v0, v1, v);
            }
    return 2;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    kv_init();
    bench::PinToFirstCore();
    const Row rows[] = {
        {"box edge, r 1", BOX, 1},
        {"cylinder r 2 on a plate, r 0.5", CYL_PLATE, 0.5},
        {"crossing cylinders r 2, 1.5, r 0.3", CROSSING, 0.3},
    };
    std::printf("Agreement (21 x 21 samples of every fillet surface at r from the true spine within %.0e):\n",
                kWrong);
    struct Timed {
        const char* name;
        std::vector<bench::Spread> t;
        int wrong[3];
        std::string peer_kind[2];
    };
    std::vector<Timed> table;
    for (const Row& row : rows) {
        std::printf("%s\n", row.name);
        Ours o = our_faces(row);
        const Verdict vo = judge_ours(row, o);
        print_verdict("ours", vo);
        Timed tr{row.name, {}, {vo.wrong, -1, -1}, {"none", "none"}};
        std::vector<bench::Side> sides = {{"ours, check off", [&o] { our_run(o, nullptr); }, [] { kv_check_mode_off(); }},
                                          {"ours, check on", [&o] { our_run(o, nullptr); }, [] { kv_check_mode_on(); }}};
#ifdef BRONT_HAVE_PEER
        Peer p[2] = {peer_shape(row, false), peer_shape(row, true)};
        for (int nurbs = 0; nurbs < 2; ++nurbs) {
            Verdict vp;
            const int answered = peer_run(row, p[nurbs], &vp);
            vp.wrong = answered == 0 || vp.surfaces == 0 || vp.worst > kWrong ? 1 : 0;
            tr.peer_kind[nurbs] = answered == 1 ? "FilletSurf_Builder" : answered == 2 ? "MakeFillet" : "refused both";
            print_verdict((std::string(nurbs ? "NURBS " : "analytic ") + tr.peer_kind[nurbs]).c_str(), vp);
            tr.wrong[1 + nurbs] = vp.wrong;
            const Peer* pp = &p[nurbs];
            sides.push_back({nurbs ? "peer, NURBS" : "peer, analytic", [&row, pp] { peer_run(row, *pp, nullptr); }});
        }
#endif
        tr.t = bench::alternate(rounds, sides);
        table.push_back(tr);
        for (KV_OB* f : {(KV_OB*)o.fA, (KV_OB*)o.fB})
            if (f) kv_delete(&f);
    }
    std::printf("\nms per call, median [quartiles] of %d alternated rounds; %s\n", rounds, bench::heap_note().c_str());
    std::printf("%-36s %-25s %-25s %-25s %-25s %8s %8s %9s  %s\n", "row", "ours, check off", "ours, check on",
                "peer, analytic", "peer, NURBS", "an/off", "nu/off", "wrong o/a/n", "peer (analytic, NURBS)");
    for (const Timed& tr : table) {
        std::printf("%-36s", tr.name);
        for (size_t k = 0; k < 4; ++k) std::printf(" %-25s", k < tr.t.size() ? bench::spread_text(tr.t[k]).c_str() : "-");
        for (size_t k = 2; k < 4; ++k)
            std::printf(" %7.2fx", k < tr.t.size() && tr.t[0].median > 0 ? tr.t[k].median / tr.t[0].median : 0.0);
        std::printf(" %3d/%d/%-3d  %s, %s\n", tr.wrong[0], tr.wrong[1], tr.wrong[2], tr.peer_kind[0].c_str(),
                    tr.peer_kind[1].c_str());
    }
    if (bench::timed_in_process()) std::printf("(the sides ran in this process)\n");
    return 0;
}
