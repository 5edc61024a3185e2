// kv_fillet_faces_bench.cpp - the face fillet operations end to end:
// kv_fillet_faces with trimming on free faces (the wedges, the cylinder on
// a plate) and kv_fillet_edge on a shell's mated edge (the box edge, the
// L's inside edge), against the peer's BRepFilletAPI_MakeFillet on the same
// shapes as solids (one edge), both NURBS-converted and analytic.  Rows:
//   box edge: the edge along y at x = z = 0 of [0, 10]^3, ball 1;
//   wedge 60 / 90 / 120: faces 10 x 10 meeting along the y axis at that
//   angle (a triangular prism for the peer), ball 1;
//   L inside edge: the concave edge along y of an L of arms 5, ball 1;
//   cylinder on a plate: radius 3, height 5 on [-6, 6]^2, ball 0.5, and
//   the row cylinder_on_plate_fillet, ball 1.
//
// The oracle, the benchmark's own closed forms: every sample of a 21 x 21
// grid over each fillet surface must lie at the ball's radius from the
// true spine (a line parallel to y, or the circle of radius 3 + r at
// height r).  A sample off by more than 1e-3, or no fillet, is a wrong answer.
//
// Then, pinned to one core, each row is timed round after round, ours and
// the peer's two routes alternately, each side in a process of its own
// (forked once the shapes are made; default heap settings in each);
// medians per call with the first and third quartiles (ours includes
// making the faces and freeing everything).
//
// Usage: kv_fillet_faces_bench [rounds] [row]  (default 21 rounds; row: only
// the rows whose name starts with it).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "face_split_cases.h"
#include "interleave.h"
#include "side_process.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/fillet/kv_fillet_faces.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/topology/kv_bnd_util.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax2.hxx>
#include <gp_Vec.hxx>
#endif

namespace {

constexpr double kWrong = 1e-3;
constexpr double kFtol = 1e-4;
constexpr double kPi = 3.14159265358979323846;

enum Shape { BOX, WEDGE, L_INSIDE, CYL_PLATE };

struct Row {
    const char* name;
    Shape shape;
    double deg;  // the wedge's angle
    double r;
};

// ---- the oracle ------------------------------------------------------------

// |distance from the true spine - r|.
double off_spine(const Row& row, const double* X)
{
    const double r = row.r;
    switch (row.shape) {
    case BOX:
    case L_INSIDE:
        return std::fabs(std::hypot(X[0] - r, X[2] - r) - r);
    case WEDGE: {
        const double a = row.deg * kPi / 180, h = r / std::sin(a / 2);
        return std::fabs(std::hypot(X[0] - h * std::cos(a / 2), X[2] - h * std::sin(a / 2)) - r);
    }
    case CYL_PLATE:
        return std::fabs(std::hypot(std::hypot(X[0], X[1]) - (3 + r), X[2] - r) - r);
    }
    return 1e300;
}

struct Verdict {
    int surfaces = 0;
    double worst = 0;
    int wrong = 1;
};

void judge_srf(const Row& row, const std::function<void(double, double, double*)>& eval, double u0,
               double u1, double v0, double v1, Verdict* v)
{
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            double X[3];
            eval(u0 + (u1 - u0) * i / 20, v0 + (v1 - v0) * j / 20, X);
            v->worst = std::max(v->worst, off_spine(row, X));
        }
    ++v->surfaces;
}

void print_verdict(const char* side, const Verdict& v)
{
    std::printf("  %-26s %d surfaces, worst %.2e: %s\n", side, v.surfaces, v.worst,
                v.wrong ? "WRONG" : "ok");
}

// ---- our side --------------------------------------------------------------

void drop(KV_OB* o)
{
    if (o) kv_delete(&o);
}

// Sign making the plane's normal point along want.
double toward(KV_SURFACE* s, const double* want)
{
    double d[4], N[3];
    kv_domain(s, d);
    kv_srf_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), s, 0, N);
    return kv_v_dot(N, want, 3) > 0 ? 1.0 : -1.0;
}

KV_FACE* plane_face(const double* O, const double* P, const double* Q)
{
    return kv_face_from_srf(kv_srf_plane_3pt(O, P, Q));
}

// Two faces sewn into a shell along their common side; the mated edge of
// the first.
KV_SHELL* edge_pair(KV_FACE* A, KV_FACE* B, KV_TEDGE** te)
{
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 0, nullptr);
    int st = 0;
    kv_shell_add_face(sh, A, 1e-6, &st);
    kv_shell_add_face(sh, B, 1e-6, &st);
    *te = nullptr;
    KV_TEDGE* e = A->ob->te0;
    do {
        if (e->twin) *te = e;
        e = e->next;
    } while (e != A->ob->te0);
    return sh;
}

// One whole run; the fillet handed to `look` before everything is freed.
// 0 when a fillet was made.
int our_run(const Row& row, const std::function<void(KV_OB*)>& look)
{
    const double O[3] = {0, 0, 0}, Y[3] = {0, 10, 0};
    KV_OB* out = nullptr;
    int rc = -1;
    if (row.shape == BOX || row.shape == L_INSIDE) {
        // Box: the faces z = 0 and x = 0 of [0, 10]^3; L: z = 0 over x in
        // [0, 5] and x = 0 over z in [0, 5], the air between them.
        const double s = row.shape == BOX ? 10 : 5;
        const double X[3] = {s, 0, 0}, Z[3] = {0, 0, s};
        KV_FACE* A = plane_face(O, X, Y);
        KV_FACE* B = plane_face(O, Y, Z);
        // Outward normals: out of the box (-z, -x), or into the L's air.
        const double o = row.shape == BOX ? -1 : 1;
        const double nA[3] = {0, 0, o}, nB[3] = {o, 0, 0};
        A->flipnorm = toward(A->srf, nA) < 0;
        B->flipnorm = toward(B->srf, nB) < 0;
        KV_TEDGE* te = nullptr;
        KV_SHELL* sh = edge_pair(A, B, &te);
        if (te) rc = kv_fillet_edge(te, row.r, 0, kFtol, 0.5, &out);
        if (look && rc == 0) look(out);
        drop(sh);
    } else if (row.shape == WEDGE) {
        const double a = row.deg * kPi / 180;
        const double X[3] = {10, 0, 0}, Bd[3] = {10 * std::cos(a), 0, 10 * std::sin(a)};
        const double up[3] = {0, 0, 1}, in[3] = {std::sin(a), 0, -std::cos(a)};
        KV_FACE* A = plane_face(O, X, Y);
        KV_FACE* B = plane_face(O, Y, Bd);
        rc = kv_fillet_faces(&A, row.r * toward(A->srf, up), &B, row.r * toward(B->srf, in), 1, 0,
                             kFtol, 0.5, &out);
        if (look && rc == 0) look(out);
        drop(A);
        drop(B);
    } else {
        const double Q[3] = {0, 0, 5}, P0[3] = {-6, -6, 0}, P1[3] = {6, -6, 0}, P2[3] = {-6, 6, 0};
        int st = 0;
        KV_SURFACE* C = kv_srf_cylinder(O, Q, 3, &st);
        KV_SURFACE* S = kv_srf_plane_3pt(P0, P1, P2);
        double d[4], P[3], N[3];
        kv_domain(C, d);
        kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), C, P);
        kv_srf_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), C, 0, N);
        const double out_sign = P[0] * N[0] + P[1] * N[1] > 0 ? 1 : -1;
        const double up[3] = {0, 0, 1};
        const double rP = row.r * toward(S, up);
        KV_FACE* A = kv_face_from_srf(C);
        KV_FACE* B = kv_face_from_srf(S);
        rc = kv_fillet_faces(&A, row.r * out_sign, &B, rP, 1, 0, kFtol, 0.5, &out);
        if (look && rc == 0) look(out);
        drop(A);
        drop(B);
    }
    drop(out);
    return rc;
}

Verdict judge_ours(const Row& row)
{
    Verdict v;
    const int rc = our_run(row, [&](KV_OB* out) {
        KV_FACE* f0 = kv_type(out) == KV_SHELL_ID ? static_cast<KV_SHELL*>(out)->face0
                                                  : static_cast<KV_FACE*>(out);
        KV_FACE* f = f0;
        do {
            double d[4];
            kv_domain(f->srf, d);
            judge_srf(row, [&](double u, double w, double* X) { kv_eval2_0(u, w, f->srf, X); },
                      d[0], d[2], d[1], d[3], &v);
            f = f->next;
        } while (f && f != f0);
    });
    v.wrong = rc != 0 || v.surfaces == 0 || v.worst > kWrong ? 1 : 0;
    return v;
}

#ifdef BRONT_HAVE_PEER
// ---- the peer's side -------------------------------------------------------

struct Peer {
    TopoDS_Shape shape;
    TopoDS_Edge edge;
};

// A prism along y (length 10) of the polygon in the xz plane.
TopoDS_Shape prism(std::initializer_list<std::pair<double, double>> pts)
{
    BRepBuilderAPI_MakePolygon poly;
    for (const auto& p : pts) poly.Add(gp_Pnt(p.first, 0, p.second));
    poly.Close();
    TopoDS_Face f = BRepBuilderAPI_MakeFace(poly.Wire()).Face();
    return BRepPrimAPI_MakePrism(f, gp_Vec(0, 10, 0)).Shape();
}

// The first edge all of whose samples satisfy `on`.
TopoDS_Edge pick_edge(const TopoDS_Shape& s, const std::function<bool(const gp_Pnt&)>& on)
{
    TopTools_IndexedMapOfShape all;
    TopExp::MapShapes(s, TopAbs_EDGE, all);
    for (int i = 1; i <= all.Extent(); ++i) {
        const TopoDS_Edge& E = TopoDS::Edge(all(i));
        double a, b;
        Handle(Geom_Curve) c = BRep_Tool::Curve(E, a, b);
        if (c.IsNull()) continue;
        bool on_all = true;
        for (int k = 0; k <= 8 && on_all; ++k) on_all = on(c->Value(a + (b - a) * k / 8));
        if (on_all) return E;
    }
    return TopoDS_Edge();
}

Peer peer_shape(const Row& row, bool nurbs)
{
    TopoDS_Shape s;
    if (row.shape == BOX) {
        s = BRepPrimAPI_MakeBox(10, 10, 10).Shape();
    } else if (row.shape == WEDGE) {
        const double a = row.deg * kPi / 180;
        s = prism({{0, 0}, {10, 0}, {10 * std::cos(a), 10 * std::sin(a)}});
    } else if (row.shape == L_INSIDE) {
        s = prism({{-5, -5}, {5, -5}, {5, 0}, {0, 0}, {0, 5}, {-5, 5}});
    } else {
        TopoDS_Shape c = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 3, 5).Shape();
        TopoDS_Shape b = BRepPrimAPI_MakeBox(gp_Pnt(-6, -6, -1), 12, 12, 1).Shape();
        s = BRepAlgoAPI_Fuse(c, b).Shape();
    }
    Peer p;
    p.shape = nurbs ? BRepBuilderAPI_NurbsConvert(s).Shape() : s;
    const double t = 1e-6;
    if (row.shape == CYL_PLATE)
        p.edge = pick_edge(p.shape, [&](const gp_Pnt& q) {
            return std::fabs(q.Z()) < t && std::fabs(std::hypot(q.X(), q.Y()) - 3) < 1e-5;
        });
    else
        p.edge = pick_edge(p.shape, [&](const gp_Pnt& q) {
            return std::fabs(q.X()) < t && std::fabs(q.Z()) < t;
        });
    return p;
}

// 1 when the peer made the fillet.
int peer_run(const Row& row, const Peer& p, Verdict* v)
{
    if (p.edge.IsNull()) return 0;
    BRepFilletAPI_MakeFillet mf(p.shape);
    mf.Add(row.r, p.edge);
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
    return 1;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    kv_init();
    bench::PinToFirstCore();
    const Row rows[] = {
        {"box edge, r 1", BOX, 90, 1},
        {"wedge 60, r 1", WEDGE, 60, 1},
        {"wedge 90, r 1", WEDGE, 90, 1},
        {"wedge 120, r 1", WEDGE, 120, 1},
        {"L inside edge, r 1", L_INSIDE, 90, 1},
        {"cylinder r 3 on a plate, r 0.5", CYL_PLATE, 90, 0.5},
        {"cylinder_on_plate_fillet, r 1", CYL_PLATE, 90, 1},
    };
    std::printf("Agreement (21 x 21 samples of every fillet surface at r from the true spine within %.0e):\n",
                kWrong);
    std::printf("%-32s %9s %9s %7s %9s %7s %7s\n", "row", "ours ms", "nurbs ms", "ratio", "exact ms",
                "ratio", "wrong");
    const char* only = argc > 2 ? argv[2] : nullptr;
    for (const Row& row : rows) {
        if (only && std::strncmp(row.name, only, std::strlen(only)) != 0) continue;
        std::printf("%s\n", row.name);
        const Verdict vo = judge_ours(row);
        print_verdict("ours", vo);
        std::function<void()> nurbs = [] {}, exact = [] {};
        int wrong_n = -1, wrong_e = -1;
#ifdef BRONT_HAVE_PEER
        const Peer pn = peer_shape(row, true), pe = peer_shape(row, false);
        Verdict vn, ve;
        const int an = peer_run(row, pn, &vn), ae = peer_run(row, pe, &ve);
        vn.wrong = an == 0 || vn.surfaces == 0 || vn.worst > kWrong ? 1 : 0;
        ve.wrong = ae == 0 || ve.surfaces == 0 || ve.worst > kWrong ? 1 : 0;
        print_verdict("peer, NURBS", vn);
        print_verdict("peer, analytic", ve);
        wrong_n = vn.wrong;
        wrong_e = ve.wrong;
        nurbs = [&row, &pn] { peer_run(row, pn, nullptr); };
        exact = [&row, &pe] { peer_run(row, pe, nullptr); };
#endif
        // Each side in a process of its own, the three alternating call by
        // call.
        bench::SideProcess so_([&row] { our_run(row, nullptr); }), sn_(nurbs), se_(exact);
        std::vector<double> t[3];
        for (int r = 0; r < rounds; ++r) {
            t[0].push_back(so_.run());
            t[1].push_back(sn_.run());
            t[2].push_back(se_.run());
        }
        const bench::SideSpread so = bench::side_spread_of(t[0]), sn = bench::side_spread_of(t[1]), se = bench::side_spread_of(t[2]);
        std::printf("%-32s %9.3f %9.3f %7.2f %9.3f %7.2f %d/%d/%d\n", row.name, so.median, sn.median,
                    so.median > 0 ? sn.median / so.median : 0.0, se.median,
                    so.median > 0 ? se.median / so.median : 0.0, vo.wrong, wrong_n, wrong_e);
        std::printf("%-32s [%.3f - %.3f] [%.3f - %.3f] [%.3f - %.3f] (first - third quartile)\n", "", so.q1, so.q3,
                    sn.q1, sn.q3, se.q1, se.q3);
    }
    return 0;
}
