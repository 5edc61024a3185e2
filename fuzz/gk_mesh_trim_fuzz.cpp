// Fuzz target: trimming polylines as they may arrive from a file's trimmed
// surface, added as boundaries to the mesh of a bicubic over the unit
// square, then trimmed and finished.  Polylines are closed or open from
// side to side, may touch themselves, repeat points or end next to their
// start.  No crash, hang or sanitizer report, and no edge of the trimmed
// mesh used by more than two faces (a hole, an edge side left open, is
// allowed).
//
// Input: one byte of polyline count, then per polyline a flags byte (bit
// 0 closed, bit 1 inner, bit 2 refine, bit 3 ends snapped to the sides,
// bit 4 last point next to the first), a point-count byte and the points
// as (u, v) byte pairs over 0..255.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gk/gk_alloc.h"
#include "gk/gk_types.h"
#include "gk/mesh.h"
#include "gk/mesh_bnd.h"
#include "gk/mesh_tree.h"
#include "gk/meshin.h"

namespace {

GK_NURBSRF& bicubic()
{
    static GK_NURBSRF s{};
    static double cv[48];
    static double knot[2][6] = {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}};
    if (!s.cv) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double* P = cv + 3 * (4 * i + j);
                P[0] = i / 3.0, P[1] = j / 3.0, P[2] = ((i * 5 + j * 3) % 4) * 0.3 - 0.4;
            }
        s.dim = 3;
        s.order[0] = s.order[1] = 4;
        s.cv_count[0] = s.cv_count[1] = 4;
        s.cv = cv;
        s.knot[0] = knot[0];
        s.knot[1] = knot[1];
    }
    return s;
}

int vertex(GK_MESH* m, double u, double v)
{
    const int k = GK_FindMeshVertex(m, u, v);
    if (k > 0) return k;
    double P[3], N[3] = {0, 0, 0};
    if (m->eval_point(m->owner, u, v, 1, P, N) < 0) return 0;
    const int p = GK_AddMeshPoint(m, P), n = GK_AddMeshNormal(m, N);
    if (p < 0 || n < 0) return 0;
    const int x = GK_AddMeshVertexInQuad(m, p, n, u, v, nullptr);
    return x < 0 ? 0 : x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 2048) return 0;
    GK_MESH_PARAMS p{};
    p.min_quads = 16;
    p.angle_unit = 1;
    p.angle = 20.0;
    p.max_quads = 4000;
    GK_MESH_INPUT* in = nullptr;
    if (GK_PrepareMeshInput(&bicubic(), 0, 0, 0, 0, &p, &in) != GK_SUCCESS) return 0;
    GK_MESH* m = nullptr;
    const int rc = GK_NewMesh(in, &m);
    gk_free(in);
    if (rc != GK_SUCCESS) return 0;
    size_t at = 1;
    const int lines = 1 + data[0] % 8;
    for (int l = 0; l < lines && at + 2 <= size; ++l) {
        const int flags = data[at], count = 2 + data[at + 1] % 48;
        at += 2;
        std::vector<int> vi;
        for (int k = 0; k < count && at + 2 <= size; ++k, at += 2) {
            double u = data[at] / 255.0, v = data[at + 1] / 255.0;
            if ((flags & 8) && (k == 0 || k == count - 1)) u = k == 0 ? 0.0 : 1.0;
            if ((flags & 16) && k == count - 1 && !vi.empty()) {
                const GK_MESH_VERTEX& f = m->vertices.a[vi[0]];
                u = f.u + 1e-9, v = f.v;
                if (u > 1.0) u = f.u - 1e-9;
            }
            const int x = vertex(m, u, v);
            if (x) vi.push_back(x);
        }
        if ((flags & 1) && vi.size() > 2) vi.push_back(vi[0]);
        if (vi.size() >= 2)
            GK_AddMeshBoundary(m, (flags >> 1) & 1, (flags >> 2) & 1, static_cast<int>(vi.size()), vi.data(),
                               nullptr);
    }
    if (GK_TrimMesh(m) == GK_SUCCESS) {
        std::vector<int> uses(m->edges.count, 0);
        for (int f = 1; f < m->faces.count; ++f) {
            const GK_MESH_FACE& F = m->faces.a[f];
            for (int i = 0; i < mesh_face_corner_count(&F); ++i) ++uses[F.edge[i]];
        }
        for (int e = 1; e < m->edges.count; ++e)
            if (uses[e] > 2) std::abort();
        GK_FinishMesh(&m);
    }
    GK_DeleteMesh(&m);
    return 0;
}
