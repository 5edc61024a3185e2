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
#include <cstdio>
#include <cstdlib>

#include "gk/mesh.h"
#include "kv/construct/bridge/gk_kvmesh.h"
#include "kv/object/base/kv_init.h"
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

}  // namespace

int main(int argc, char** argv)
{
    kv_init();
    return mesh93::bench_main(ours, 0, kAngle, "ours/GK_MeshKvObject", argc, argv);
}
