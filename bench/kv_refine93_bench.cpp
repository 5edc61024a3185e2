// kv_refine93_bench.cpp - the kernel meshing route: kernel shells
// tessellated crudely (kv_tess_crude) and refined to an absolute chord
// height of 0.01 (kv_refine_mesh), against the peer's
// BRepMesh_IncrementalMesh at linear deflection 0.01 and angle 0.5 on the
// same shapes as NURBS faces, single thread.  Shapes and checks in
// mesh93_shapes.h.  Before timing both sides' triangles are measured
// against the closed-form surface (the largest distance of vertices, edge
// midpoints and centroids) and welded for cracks.  The peer runs twice: at
// the nominal deflection 0.01, and at the largest deflection whose
// measured deviation does not exceed ours (equal measured deviation).  A
// side is wrong when a vertex lies off the surface (1e-6), an edge has
// other than two triangles or the refinement did not finish.  Counters:
// triangles, triangles per second, deviation.
#include <cstdio>

#include "kv/eval/mesh/kv_mrefi.h"
#include "kv/eval/mesh/kv_tess.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/topology/kv_ring.h"
#include "mesh93_shapes.h"

namespace {

using namespace mesh93;

constexpr double kHeight = 0.01, kAngle = 0.5;

// Our mesh of the shape: the triangle count, -1 when the crude mesh or the
// refinement failed or stopped short; measured when check is given.
long ours(KV_OB* ob, const Dist* d, Check* check)
{
    KV_MESH* m = nullptr;
    long tris = -1;
    if (kv_tess_crude(ob, &m) == 0 && kv_refine_mesh(m, kHeight, 0, 0, 0, 0) == 0) {
        tris = 0;
        kv_ring_each(m->faces, [&](KV_MESHFACE* f) {
            ++tris;
            if (!check) return 0;
            P3 p[3];
            kv_mface_points(f, p[0].data(), p[1].data(), p[2].data());
            check->add(*d, p[0], p[1], p[2]);
            return 0;
        });
    }
    if (check) check->finish();
    KV_OB* o = m;
    if (o) kv_delete(&o);
    return tris;
}

}  // namespace

int main(int argc, char** argv)
{
    kv_init();
    return mesh93::bench_main(ours, kHeight, kAngle, "ours/kv_tess_crude+kv_refine_mesh", argc, argv);
}
