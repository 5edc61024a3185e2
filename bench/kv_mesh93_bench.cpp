// kv_mesh93_bench.cpp - kernel shells meshed through the GK mesher
// (GK_MeshKvObject at a normal angle of 0.5 rad) against the peer's
// BRepMesh_IncrementalMesh on the same shapes as NURBS faces, single
// thread, at angle 0.5 and the linear deflection our mesh reaches.
// Shapes: the sphere r = 10, the torus 20 / 5, the cylinder r = 10,
// h = 20 with its caps.  Before timing, both sides' triangles are measured
// against the closed-form surface (the largest distance of vertices, edge
// midpoints and centroids): a side is wrong when a vertex lies off the
// surface (1e-6) or its deviation exceeds twice the other's.  Counters:
// triangles, triangles per second, deviation; the interleaved medians give
// the ratio of triangles per second.
#include "interleave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "gk/mesh.h"
#include "kv/construct/gk_kvmesh.h"
#include "kv/construct/kv_face_srf.h"
#include "kv/construct/kv_prim_entry.h"
#include "kv/construct/kv_prim_srf.h"
#include "kv/construct/kv_sphere_shell.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRepTools.hxx>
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

namespace {

constexpr double kAngle = 0.5;

using P3 = std::array<double, 3>;
using Dist = std::function<double(const P3&)>;

struct Shape {
    const char* name;
    KV_OB* (*make)();
    Dist dist;
};

KV_OB* sphere()
{
    return (KV_OB*)kv_sphere_shell(nullptr, 10.0);
}
KV_OB* torus()
{
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int status = 0;
    KV_OB* srf = kv_srf_torus(C, N, 20.0, 5.0, &status);
    return srf ? (KV_OB*)kv_shell_from_srf(&srf) : nullptr;
}
KV_OB* cylinder()
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 20};
    KV_OB* out = nullptr;
    kv_cylinder(P, Q, 10.0, 1, &out);
    return out;
}

double sphere_dist(const P3& p)
{
    return std::fabs(std::hypot(p[0], p[1], p[2]) - 10.0);
}
double torus_dist(const P3& p)
{
    return std::fabs(std::hypot(std::hypot(p[0], p[1]) - 20.0, p[2]) - 5.0);
}
double cylinder_dist(const P3& p)
{
    const double rho = std::hypot(p[0], p[1]);
    const double zc = std::min(std::max(p[2], 0.0), 20.0);
    const double side = std::hypot(rho - 10.0, p[2] - zc);
    auto cap = [&](double z) { return rho <= 10 ? std::fabs(p[2] - z) : std::hypot(rho - 10, p[2] - z); };
    return std::min({side, cap(0.0), cap(20.0)});
}

const Shape shapes[] = {
    {"sphere", sphere, sphere_dist},
    {"torus", torus, torus_dist},
    {"capped cylinder", cylinder, cylinder_dist},
};

// Largest vertex distance and largest midpoint / centroid distance.
struct Dev {
    double vertex = 0, mesh = 0;
    long triangles = 0;
};

void measure(const Dist& d, const P3& a, const P3& b, const P3& c, Dev* dev)
{
    ++dev->triangles;
    const P3* v[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        const P3 &p = *v[k], &q = *v[(k + 1) % 3];
        dev->vertex = std::max(dev->vertex, d(p));
        dev->mesh = std::max(dev->mesh, d({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2}));
    }
    dev->mesh = std::max(dev->mesh, d({(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3,
                                       (a[2] + b[2] + c[2]) / 3}));
}

GK_MESH_PARAMS params()
{
    GK_MESH_PARAMS p{};
    p.max_aspect = 4.0;
    p.min_quads = 8;
    p.angle_unit = 0;
    p.angle = kAngle;
    p.height_ratio = std::tan(kAngle / 4) / 2;
    return p;
}

// Our meshes of the shape: the triangle count, measured when dev is given.
long ours(KV_OB* ob, const Dist* d, Dev* dev)
{
    const GK_MESH_PARAMS p = params();
    int count = 0;
    GK_MESH** a = nullptr;
    if (GK_MeshKvObject(ob, &p, &count, &a) != 0) return -1;
    long tris = 0;
    for (int i = 0; i < count; ++i) {
        const GK_MESH* m = a[i];
        auto pt = [&](int v) {
            const double* q = m->points.a[m->vertices.a[v].point];
            return P3{q[0], q[1], q[2]};
        };
        for (int f = 1; f < m->faces.count; ++f) {
            const GK_MESH_FACE* F = &m->faces.a[f];
            const int n = mesh_face_corner_count(F);
            int c[4] = {0, 0, 0, 0};
            for (int k = 0; k < n; ++k) c[k] = mesh_face_corner(m, F, k);
            // The readers' split: kind 2 along corners 0-2, kind 3 along 1-3.
            const int kind = mesh_face_kind(F);
            int t[2][3] = {{c[0], c[1], c[2]}, {c[0], c[2], c[3]}};
            if (kind == GK_MESH_QUAD_13) {
                const int u[2][3] = {{c[1], c[2], c[3]}, {c[0], c[1], c[3]}};
                std::copy(&u[0][0], &u[0][0] + 6, &t[0][0]);
            }
            for (int q = 0; q < (kind == GK_MESH_TRIANGLE ? 1 : 2); ++q) {
                ++tris;
                if (dev) measure(*d, pt(t[q][0]), pt(t[q][1]), pt(t[q][2]), dev);
            }
        }
        GK_DeleteMesh(&a[i]);
    }
    std::free(a);
    return tris;
}

#ifdef BRONT_HAVE_PEER
TopoDS_Shape peer_shape(int k)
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

long peer(const TopoDS_Shape& s, double deflection, const Dist* d, Dev* dev)
{
    BRepMesh_IncrementalMesh mesh(s, deflection, Standard_False, kAngle, Standard_False);
    long tris = 0;
    for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& f = TopoDS::Face(ex.Current());
        TopLoc_Location loc;
        Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(f, loc);
        if (t.IsNull()) return -1;
        tris += t->NbTriangles();
        if (!dev) continue;
        for (int i = 1; i <= t->NbTriangles(); ++i) {
            int n[3];
            t->Triangle(i).Get(n[0], n[1], n[2]);
            P3 p[3];
            for (int k = 0; k < 3; ++k) {
                const gp_Pnt q = t->Node(n[k]).Transformed(loc);
                p[k] = {q.X(), q.Y(), q.Z()};
            }
            measure(*d, p[0], p[1], p[2], dev);
        }
    }
    return tris;
}
#endif

struct Result {
    Dev dev;
    int wrong = 0;
};
Result g_ours[3], g_peer[3];

void BM_Ours(benchmark::State& state)
{
    const int k = (int)state.range(0);
    KV_OB* ob = shapes[k].make();
    long tris = 0;
    bench::run_set(state, shapes[k].name, g_ours[k].wrong, 1, [&](std::size_t) {
        tris = ours(ob, nullptr, nullptr);
        return tris;
    });
    state.counters["triangles"] = (double)tris;
    state.counters["tri_per_s"] = benchmark::Counter((double)tris, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["deviation"] = g_ours[k].dev.mesh;
    kv_delete(&ob);
}

#ifdef BRONT_HAVE_PEER
void BM_Peer(benchmark::State& state)
{
    const int k = (int)state.range(0);
    const TopoDS_Shape s = peer_shape(k);
    long tris = 0;
    bench::run_set(state, shapes[k].name, g_peer[k].wrong, 1, [&](std::size_t) {
        BRepTools::Clean(s);
        tris = peer(s, g_ours[k].dev.mesh, nullptr, nullptr);
        return tris;
    });
    state.counters["triangles"] = (double)tris;
    state.counters["tri_per_s"] = benchmark::Counter((double)tris, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["deviation"] = g_peer[k].dev.mesh;
}
#endif

// Both sides measured once, and the ratio of triangles per second from
// interleaved runs.
void check_and_compare()
{
    for (int k = 0; k < 3; ++k) {
        KV_OB* ob = shapes[k].make();
        Result& o = g_ours[k];
        ours(ob, &shapes[k].dist, &o.dev);
        o.wrong = o.dev.vertex > 1e-6;
#ifdef BRONT_HAVE_PEER
        const TopoDS_Shape s = peer_shape(k);
        Result& p = g_peer[k];
        peer(s, o.dev.mesh, &shapes[k].dist, &p.dev);
        p.wrong = p.dev.vertex > 1e-6;
        if (o.dev.mesh > 2 * p.dev.mesh) o.wrong = 1;
        if (p.dev.mesh > 2 * o.dev.mesh) p.wrong = 1;
        long to = 0, tp = 0;
        const auto [a, b] = bench::interleaved_ms(
            7, [&] { to = ours(ob, nullptr, nullptr); },
            [&] {
                BRepTools::Clean(s);
                tp = peer(s, o.dev.mesh, nullptr, nullptr);
            });
        std::printf("%-16s ours %6ld tris %8.2f ms %9.0f tri/s dev %.4g | peer %6ld tris %8.2f ms %9.0f "
                    "tri/s dev %.4g | ratio %.2f | wrong %d/%d\n",
                    shapes[k].name, to, a, to / a * 1000, o.dev.mesh, tp, b, tp / b * 1000,
                    p.dev.mesh, (to / a) / (tp / b), o.wrong, p.wrong);
#else
        std::printf("%-16s ours %ld tris dev %.4g wrong %d\n", shapes[k].name, o.dev.triangles,
                    o.dev.mesh, o.wrong);
#endif
        kv_delete(&ob);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    kv_init();
    check_and_compare();
    bench::register_interleaved("ours/GK_MeshKvObject", BM_Ours, "peer/BRepMesh_IncrementalMesh",
                                BENCH_PEER(BM_Peer), {0, 1, 2}, 1, benchmark::kMillisecond);
    return bench::run_main(argc, argv);
}
