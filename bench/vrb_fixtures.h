// vrb_fixtures.h - the variable-radius blend benchmarks' fixtures and
// judging, shared by gi_vrb_bench (vrbe's blend) and gi_vrbfs_bench
// (vrbfs's sweep): the three solids and their blended edges on both sides,
// the closed forms of the faces and the edges, the judge of a blend's long
// boundaries, the peer's variable-radius fillet and the rows.
//
// Our solids are the kernel's own closed shells (the box maker; a cap face
// extruded), every edge twinned; the peer's are its primitive makers'
// solids, converted to NURBS for the ratio's side.  A ball of radius rho
// touches faces meeting at the interior angle a at rho / tan(a / 2) from
// the edge, so the peer is given r tan(a / 2) to put its contacts at r.
// The judge calls an answer wrong when
//   - there is no blend, or not one boundary on each face (every sample
//     within the coarse tolerance 0.01 of that face's closed form);
//   - a sample lies farther than 0.01 outside [r1, r2] from the edge;
//   - the boundaries' ends do not give r1 at one end of the edge and r2 at
//     the other, the same on both faces, within 0.01;
//   - the boundaries do not reach within 5 % of the edge's ends.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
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

namespace vrbfix {

using P3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 0.01;  // the kernel's coarse tolerance: wrong beyond it
inline const double kS60 = std::sqrt(3.0) / 2;

enum Shape { BOX, PRISM, HALF_CYLINDER };

// ---- the closed forms ------------------------------------------------------

// Distance of P from the blended edge.
inline double EdgeDist(Shape s, const P3& p)
{
    switch (s) {
    case BOX: return std::hypot(p[0] - 10, p[2] - 10);
    case PRISM: return std::hypot(p[0], p[2]);
    case HALF_CYLINDER: return std::hypot(std::hypot(p[0], p[1]) - 5, p[2] - 10);
    }
    return 1e300;
}

// Distance of P from face k (0, 1) of the edge.
inline double FaceDist(Shape s, int k, const P3& p)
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
inline double Along(Shape s, const P3& p)
{
    return s == HALF_CYLINDER ? std::atan2(std::fabs(p[1]), p[0]) : p[1];
}
inline double AlongEnd(Shape s)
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
inline Verdict Judge(const Row& row, const std::vector<std::vector<P3>>& pieces)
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

inline void PrintVerdict(const char* side, const Verdict& v)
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
inline KV_SHELL* Extruded(const std::vector<KV_SPLINE*>& chain, const double* D)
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

inline KV_SHELL* OurSolid(Shape s)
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
inline void MakeOurs(Shape s, Ours* o)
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


#ifdef BRONT_HAVE_PEER
// ---- the peer's side -------------------------------------------------------

struct Peer {
    TopoDS_Shape shape[2];  // NURBS, analytic
    TopoDS_Edge edge[2];
};

inline TopoDS_Shape PeerSolid(Shape s)
{
    if (s == BOX) return BRepPrimAPI_MakeBox(10, 10, 10).Shape();
    if (s == PRISM) {
        BRepBuilderAPI_MakePolygon tri(gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0), gp_Pnt(5, 0, 10 * kS60), true);
        TopoDS_Face f = BRepBuilderAPI_MakeFace(tri.Wire());
        return BRepPrimAPI_MakePrism(f, gp_Vec(0, 10, 0)).Shape();
    }
    return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 5, 10, kPi).Shape();
}

inline TopoDS_Edge PeerEdge(const TopoDS_Shape& sh, Shape s)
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

inline void MakePeer(Shape s, Peer* p)
{
    p->shape[1] = PeerSolid(s);
    p->shape[0] = BRepBuilderAPI_NurbsConvert(p->shape[1]).Shape();
    for (int k = 0; k < 2; ++k) p->edge[k] = PeerEdge(p->shape[k], s);
}

// The fillet; its boundary pieces into *pieces when given.  A ball of
// radius r tan(a / 2) has its contacts at r from the edge.
inline bool RunPeer(const Peer& p, int k, const Row& row, std::vector<std::vector<P3>>* pieces)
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

inline const Row kRows[] = {
    {"box 10^3 edge, r 1", BOX, 1, 1, 90},
    {"box 10^3 edge, r 1 -> 2", BOX, 1, 2, 90},
    {"60-degree prism edge, r 1", PRISM, 1, 1, 60},
    {"60-degree prism edge, r 1 -> 2", PRISM, 1, 2, 60},
    {"half cylinder top edge, r 0.5", HALF_CYLINDER, 0.5, 0.5, 90},
    {"half cylinder top edge, r 0.5 -> 1", HALF_CYLINDER, 0.5, 1, 90},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

}  // namespace vrbfix
