// kv_mesh93_bench.cpp - kernel shells meshed through the GK mesher
// (GK_MeshKvObject at a normal angle of 0.5 rad) against the peer's
// BRepMesh_IncrementalMesh on the same shapes as NURBS faces, single
// thread, at angle 0.5.  Shapes and checks in mesh93_shapes.h.  Before
// timing both sides' triangles are measured against the closed-form
// surface (the largest distance of vertices, edge midpoints and
// centroids) and welded for cracks.  The peer runs twice: at the linear
// deflection our mesh reaches (its measured deviation then comes out
// finer), and at the largest deflection whose measured deviation does not
// exceed ours (equal measured deviation, the like-with-like ratio).  A
// side is wrong when a vertex lies off the surface (1e-6) or an edge has
// other than two triangles.  Counters: triangles, triangles per second,
// deviation.
#include "interleave.h"

#include <cstdio>
#include <cstdlib>

#include "gk/mesh.h"
#include "kv/construct/gk_kvmesh.h"
#include "kv/object/kv_init.h"
#include "mesh93_shapes.h"

namespace {

using namespace mesh93;

constexpr double kAngle = 0.5;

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

// Our meshes of the shape: the triangle count, measured when check is given.
long ours(KV_OB* ob, const Dist* d, Check* check)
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
                if (check) check->add(*d, pt(t[q][0]), pt(t[q][1]), pt(t[q][2]));
            }
        }
        GK_DeleteMesh(&a[i]);
    }
    std::free(a);
    if (check) check->finish();
    return tris;
}

struct Result {
    Check check;
    double deflection = 0;  // the peer's
    int wrong = 0;
};
Result g_ours[3], g_peer[3];

int wrong(const Check& c)
{
    return c.vertex > 1e-6 || c.cracks > 0;
}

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
    state.counters["deviation"] = g_ours[k].check.mesh;
    kv_delete(&ob);
}

#ifdef BRONT_HAVE_PEER
// The peer at equal measured deviation.
void BM_Peer(benchmark::State& state)
{
    const int k = (int)state.range(0);
    const TopoDS_Shape s = peer_shape(k);
    long tris = 0;
    bench::run_set(state, shapes[k].name, g_peer[k].wrong, 1, [&](std::size_t) {
        tris = peer_mesh(s, g_peer[k].deflection, kAngle, nullptr, nullptr);
        return tris;
    });
    state.counters["triangles"] = (double)tris;
    state.counters["tri_per_s"] = benchmark::Counter((double)tris, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["deviation"] = g_peer[k].check.mesh;
    state.counters["deflection"] = g_peer[k].deflection;
}
#endif

void print_side(const char* who, long tris, double ms, const Check& c)
{
    std::printf(" | %s %6ld tris %8.2f ms %9.0f tri/s dev %.4g cracks %ld", who, tris, ms, tris / ms * 1000, c.mesh,
                c.cracks);
}

// Both sides measured once, and the ratios of triangles per second from
// interleaved runs: against the peer at our deviation as its deflection,
// and against the peer at equal measured deviation.
void check_and_compare()
{
    for (int k = 0; k < 3; ++k) {
        KV_OB* ob = shapes[k].make();
        Result& o = g_ours[k];
        ours(ob, &shapes[k].dist, &o.check);
        o.wrong = wrong(o.check);
#ifdef BRONT_HAVE_PEER
        const TopoDS_Shape s = peer_shape(k);
        Check nominal;
        peer_mesh(s, o.check.mesh, kAngle, &shapes[k].dist, &nominal);
        Result& p = g_peer[k];
        p.deflection = matched_deflection(s, kAngle, shapes[k].dist, o.check.mesh, &p.check);
        p.wrong = wrong(p.check) || p.deflection <= 0;
        for (int pass = 0; pass < 2; ++pass) {
            const double defl = pass == 0 ? o.check.mesh : p.deflection;
            long to = 0, tp = 0;
            const auto [a, b] = bench::interleaved_ms(
                7, [&] { to = ours(ob, nullptr, nullptr); },
                [&] { tp = peer_mesh(s, defl, kAngle, nullptr, nullptr); });
            std::printf("%-16s %s", shapes[k].name, pass == 0 ? "peer at our dev " : "equal measured  ");
            print_side("ours", to, a, o.check);
            print_side("peer", tp, b, pass == 0 ? nominal : p.check);
            std::printf(" | defl %.4g ratio %.2f | wrong %d/%d\n", defl, (to / a) / (tp / b), o.wrong,
                        pass == 0 ? wrong(nominal) : p.wrong);
        }
#else
        std::printf("%-16s ours %ld tris dev %.4g cracks %ld wrong %d\n", shapes[k].name, o.check.triangles,
                    o.check.mesh, o.check.cracks, o.wrong);
#endif
        kv_delete(&ob);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    kv_init();
    check_and_compare();
    bench::register_interleaved("ours/GK_MeshKvObject", BM_Ours, "peer/BRepMesh_IncrementalMesh at equal deviation",
                                BENCH_PEER(BM_Peer), {0, 1, 2}, 1, benchmark::kMillisecond);
    return bench::run_main(argc, argv);
}
