// mesh_fixtures.cpp: see mesh_fixtures.h.
#include "mesh_fixtures.h"

#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"

namespace kvtest {

// Builds the solid face by face, creating an edge only when no earlier face has made it, so
// neighbouring faces share their edges. Vertices come first because edges and faces refer to them.
KV_MESH* tetra_mesh()
{
    const double pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    KV_MESH* m = static_cast<KV_MESH*>(kv_new(KV_MESH_ID));
    KV_MESHVERTEX* v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = kv_bld_mvert(pts[i]);
        kv_mesh_add_vertex(v[i], 0, m);
    }
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (const auto& c : faces) {
        // Side s runs from corner from[s] to corner to[s].
        KV_MESHEDGE* side[3];
        int rev[3];
        const int from[3] = {c[1], c[2], c[0]}, to[3] = {c[2], c[0], c[1]};
        for (int s = 0; s < 3; ++s) {
            side[s] = kv_medge_find(v[from[s]], v[to[s]]);
            if (!side[s]) kv_mesh_add_edge(side[s] = kv_bld_medge(v[from[s]], v[to[s]]), 0, m);
            // Set when the stored edge runs against this side: the first face stores 1 -> 0, so
            // the second, going 0 -> 1, gets 1.
            rev[s] = side[s]->vertex[0] != v[from[s]];
        }
        kv_mesh_add_face(kv_bld_mface(side[0], rev[0], side[1], rev[1], side[2], rev[2]), 0, m);
    }
    kv_mesh_label(m, "vef");
    return m;
}

}  // namespace kvtest
