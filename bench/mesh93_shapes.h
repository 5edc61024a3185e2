// mesh93_shapes.h - the closed shells both meshing benchmarks time (the
// sphere r = 10, the torus 20 / 5, the cylinder r = 10, h = 20 with its
// caps) as kernel shells and as the peer's NURBS faces, their closed-form
// distances, and the checks made on every mesh before timing: the largest
// distance of vertices, edge midpoints and centroids from the exact
// surface, and cracks (after welding equal points every edge must have
// exactly two triangles).  The peer's linear deflection can be searched so
// that its measured deviation matches a given one.
#pragma once

#include <algorithm>
#include <cstdio>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/object/base/kv_ob.h"
#include "interleave.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>
#endif

namespace mesh93 {

using P3 = std::array<double, 3>;
using Dist = std::function<double(const P3&)>;

struct Shape {
    const char* name;
    KV_OB* (*make)();
    Dist dist;
};

inline KV_OB* sphere()
{
    return (KV_OB*)kv_sphere_shell(nullptr, 10.0);
}
inline KV_OB* torus()
{
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int status = 0;
    KV_OB* srf = kv_srf_torus(C, N, 20.0, 5.0, &status);
    return srf ? (KV_OB*)kv_shell_from_srf(&srf) : nullptr;
}
inline KV_OB* cylinder()
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 20};
    KV_OB* out = nullptr;
    kv_cylinder(P, Q, 10.0, 1, &out);
    return out;
}

inline double sphere_dist(const P3& p)
{
    return std::fabs(std::hypot(p[0], p[1], p[2]) - 10.0);
}
inline double torus_dist(const P3& p)
{
    return std::fabs(std::hypot(std::hypot(p[0], p[1]) - 20.0, p[2]) - 5.0);
}
inline double cylinder_dist(const P3& p)
{
    const double rho = std::hypot(p[0], p[1]);
    const double zc = std::min(std::max(p[2], 0.0), 20.0);
    const double side = std::hypot(rho - 10.0, p[2] - zc);
    auto cap = [&](double z) { return rho <= 10 ? std::fabs(p[2] - z) : std::hypot(rho - 10, p[2] - z); };
    return std::min({side, cap(0.0), cap(20.0)});
}

inline const Shape shapes[] = {
    {"sphere", sphere, sphere_dist},
    {"torus", torus, torus_dist},
    {"capped cylinder", cylinder, cylinder_dist},
};

// What one mesh measured: the largest vertex distance, the largest of
// vertices and edge midpoints (the chord height), the largest of those and
// the centroids (the deviation), the
// triangles, and after finish() the edges without exactly two triangles
// and the triangles that collapse when equal points are welded.
struct Check {
    double vertex = 0, edge = 0, mesh = 0;
    long triangles = 0;
    long cracks = 0, collapsed = 0;
    std::vector<P3> corners;

    void add(const Dist& d, const P3& a, const P3& b, const P3& c)
    {
        ++triangles;
        const P3* v[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k) {
            const P3 &p = *v[k], &q = *v[(k + 1) % 3];
            corners.push_back(p);
            vertex = std::max(vertex, d(p));
            edge = std::max({edge, vertex, d({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2})});
        }
        mesh = std::max({mesh, edge, d({(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3})});
    }

    // Welds points within 1e-7 (a cell hash over 1e-6 cells) and counts the
    // undirected edges used by other than two triangles.
    void finish()
    {
        const double cell = 1e-6, tol = 1e-7;
        using Key = std::tuple<int64_t, int64_t, int64_t>;
        struct Hash {
            size_t operator()(const Key& k) const
            {
                return (size_t)(std::get<0>(k) * 73856093 ^ std::get<1>(k) * 19349663 ^ std::get<2>(k) * 83492791);
            }
        };
        std::unordered_map<Key, std::vector<int>, Hash> grid;
        std::vector<P3> pts;
        auto id_of = [&](const P3& p) {
            const int64_t c[3] = {(int64_t)std::floor(p[0] / cell), (int64_t)std::floor(p[1] / cell),
                                  (int64_t)std::floor(p[2] / cell)};
            for (int64_t i = -1; i <= 1; ++i)
                for (int64_t j = -1; j <= 1; ++j)
                    for (int64_t k = -1; k <= 1; ++k) {
                        auto it = grid.find({c[0] + i, c[1] + j, c[2] + k});
                        if (it == grid.end()) continue;
                        for (int n : it->second)
                            if (std::hypot(pts[n][0] - p[0], pts[n][1] - p[1], pts[n][2] - p[2]) <= tol) return n;
                    }
            pts.push_back(p);
            grid[{c[0], c[1], c[2]}].push_back((int)pts.size() - 1);
            return (int)pts.size() - 1;
        };
        std::map<std::pair<int, int>, int> edges;
        for (size_t t = 0; t + 2 < corners.size(); t += 3) {
            const int v[3] = {id_of(corners[t]), id_of(corners[t + 1]), id_of(corners[t + 2])};
            if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) {
                ++collapsed;
                continue;
            }
            for (int k = 0; k < 3; ++k) ++edges[std::minmax(v[k], v[(k + 1) % 3])];
        }
        cracks = 0;
        for (const auto& e : edges)
            if (e.second != 2) ++cracks;
        corners.clear();
        corners.shrink_to_fit();
    }
};

#ifdef BRONT_HAVE_PEER
// The shape as the peer's NURBS faces.
inline TopoDS_Shape peer_shape(int k)
{
    BRep_Builder b;
    TopoDS_Compound c;
    b.MakeCompound(c);
    const gp_Ax3 ax(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
    if (k == 0) {
        b.Add(c, BRepBuilderAPI_MakeFace(new Geom_SphericalSurface(ax, 10.0), 1e-7).Face());
    } else if (k == 1) {
        b.Add(c, BRepBuilderAPI_MakeFace(new Geom_ToroidalSurface(ax, 20.0, 5.0), 1e-7).Face());
    } else {
        Handle(Geom_CylindricalSurface) s = new Geom_CylindricalSurface(ax, 10.0);
        b.Add(c, BRepBuilderAPI_MakeFace(s, 0, 2 * M_PI, 0, 20, 1e-7).Face());
        for (double z : {0.0, 20.0}) {
            const gp_Ax2 a2(gp_Pnt(0, 0, z), gp_Dir(0, 0, 1));
            TopoDS_Wire w = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(gp_Circ(a2, 10.0)));
            b.Add(c, BRepBuilderAPI_MakeFace(gp_Pln(a2), w).Face());
        }
    }
    BRepBuilderAPI_NurbsConvert nc(c, Standard_True);
    return nc.Shape();
}

// The peer's mesh of s (its old one cleaned first) at the deflection and
// angle: the triangle count, -1 without a triangulation; measured into
// check when given.
inline long peer_mesh(const TopoDS_Shape& s, double deflection, double angle, const Dist* d, Check* check)
{
    BRepTools::Clean(s);
    BRepMesh_IncrementalMesh mesh(s, deflection, Standard_False, angle, Standard_False);
    long tris = 0;
    for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& f = TopoDS::Face(ex.Current());
        TopLoc_Location loc;
        Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(f, loc);
        if (t.IsNull()) return -1;
        tris += t->NbTriangles();
        if (!check) continue;
        for (int i = 1; i <= t->NbTriangles(); ++i) {
            int n[3];
            t->Triangle(i).Get(n[0], n[1], n[2]);
            P3 p[3];
            for (int c = 0; c < 3; ++c) {
                const gp_Pnt q = t->Node(n[c]).Transformed(loc);
                p[c] = {q.X(), q.Y(), q.Z()};
            }
            check->add(*d, p[0], p[1], p[2]);
        }
    }
    if (check) check->finish();
    return tris;
}

// The largest linear deflection (from a geometric scan around target) at
// which the peer's measured deviation does not exceed target, with that
// mesh's check: the peer's mesh at equal or finer measured deviation.
// `mesh` is peer_mesh or another reading of the peer's mesh with its
// arguments.
using PeerMesher = long (*)(const TopoDS_Shape& s, double deflection, double angle, const Dist* d, Check* check);
inline double matched_deflection(const TopoDS_Shape& s, double angle, const Dist& d, double target, Check* best,
                                 PeerMesher mesh = peer_mesh)
{
    double found = 0;
    for (double f = target / 2; f <= target * 64; f *= 1.12) {
        Check c;
        if (mesh(s, f, angle, &d, &c) < 0) continue;
        if (c.mesh <= target) {
            found = f;
            *best = c;
        }
    }
    return found;
}
#endif

// A meshing route of ours: the triangle count of the shape's mesh, -1 on
// failure; measured when check is given.
using Mesher = long (*)(KV_OB* ob, const Dist* d, Check* check);

struct Result {
    Check check;
    double deflection = 0;  // the peer's, at equal measured deviation
    int wrong = 0;
};

// A side is wrong without triangles, with a vertex off the surface or an
// edge that has other than two triangles.
inline int wrong(const Check& c)
{
    return c.triangles <= 0 || c.vertex > 1e-6 || c.cracks > 0;
}

inline void set_counters(benchmark::State& state, long tris, const Result& r)
{
    state.counters["triangles"] = (double)tris;
    state.counters["tri_per_s"] = benchmark::Counter((double)tris, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["deviation"] = r.check.mesh;
}

inline void run_ours(benchmark::State& state, Mesher ours, const Result* results)
{
    const int k = (int)state.range(0);
    KV_OB* ob = shapes[k].make();
    long tris = 0;
    bench::run_set(state, shapes[k].name, results[k].wrong, 1, [&](std::size_t) {
        tris = ours(ob, nullptr, nullptr);
        return tris;
    });
    set_counters(state, tris, results[k]);
    kv_delete(&ob);
}

#ifdef BRONT_HAVE_PEER
// The peer at equal measured deviation.
inline void run_peer(benchmark::State& state, double angle, const Result* results)
{
    const int k = (int)state.range(0);
    const TopoDS_Shape s = peer_shape(k);
    long tris = 0;
    bench::run_set(state, shapes[k].name, results[k].wrong, 1, [&](std::size_t) {
        tris = peer_mesh(s, results[k].deflection, angle, nullptr, nullptr);
        return tris;
    });
    set_counters(state, tris, results[k]);
    state.counters["deflection"] = results[k].deflection;
}
#endif

inline void print_side(const char* who, long tris, double ms, const Check& c)
{
    std::printf(" | %s %7ld tris %8.2f ms %9.0f tri/s dev %.4g edge %.4g vtx %.2g cracks %ld", who, tris, ms,
                tris / ms * 1000, c.mesh, c.edge, c.vertex, c.cracks);
}

// Both sides measured once per shape, then the ratios of triangles per
// second from interleaved runs: against the peer at the nominal deflection
// (our measured deviation when nominal <= 0) and at equal measured
// deviation.
inline void check_and_compare(Mesher ours, double nominal, double angle, Result* g_ours, Result* g_peer)
{
    for (int k = 0; k < 3; ++k) {
        KV_OB* ob = shapes[k].make();
        Result& o = g_ours[k];
        ours(ob, &shapes[k].dist, &o.check);
        o.wrong = wrong(o.check);
#ifdef BRONT_HAVE_PEER
        const TopoDS_Shape s = peer_shape(k);
        const double first = nominal > 0 ? nominal : o.check.mesh;
        Check at_first;
        peer_mesh(s, first, angle, &shapes[k].dist, &at_first);
        Result& p = g_peer[k];
        p.deflection = matched_deflection(s, angle, shapes[k].dist, o.check.mesh, &p.check);
        p.wrong = wrong(p.check) || p.deflection <= 0;
        for (int pass = 0; pass < 2; ++pass) {
            const double defl = pass == 0 ? first : p.deflection;
            long to = 0, tp = 0;
            const auto [a, b] = bench::interleaved_ms(
                7, [&] { to = ours(ob, nullptr, nullptr); },
                [&] { tp = peer_mesh(s, defl, angle, nullptr, nullptr); });
            std::printf("%-16s %s", shapes[k].name, pass == 0 ? "peer nominal  " : "equal measured");
            print_side("ours", to, a, o.check);
            print_side("peer", tp, b, pass == 0 ? at_first : p.check);
            std::printf(" | defl %.4g ratio %.2f time ratio %.2f | wrong %d/%d\n", defl, (to / a) / (tp / b),
                        b / a, o.wrong, pass == 0 ? wrong(at_first) : p.wrong);
        }
#else
        (void)nominal, (void)angle, (void)g_peer;
        std::printf("%-16s ours %ld tris dev %.4g cracks %ld wrong %d\n", shapes[k].name, o.check.triangles,
                    o.check.mesh, o.check.cracks, o.wrong);
#endif
        kv_delete(&ob);
    }
}

// The benchmark program of a route: checks and interleaved ratios first,
// then our side and the peer at equal measured deviation registered
// alternately per shape.
inline Mesher g_mesher = nullptr;
inline double g_angle = 0;
inline Result g_ours[3], g_peer[3];

inline void bm_ours(benchmark::State& state)
{
    run_ours(state, g_mesher, g_ours);
}

#ifdef BRONT_HAVE_PEER
inline void bm_peer(benchmark::State& state)
{
    run_peer(state, g_angle, g_peer);
}
#endif

inline int bench_main(Mesher ours, double nominal, double angle, const char* ours_name, int argc, char** argv)
{
    g_mesher = ours;
    g_angle = angle;
    check_and_compare(ours, nominal, angle, g_ours, g_peer);
    bench::register_interleaved(ours_name, bm_ours, "peer/BRepMesh_IncrementalMesh at equal deviation",
                                BENCH_PEER(bm_peer), {0, 1, 2}, 1, benchmark::kMillisecond);
    return bench::run_main(argc, argv);
}

}  // namespace mesh93
