// kvmesh.cpp - the mesher route from kernel objects to triangle arrays.
#include "document/kvmesh.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gk/gk_alloc.h"
#include "kv/construct/gk_kvmesh.h"

namespace {

// Room for np points and nf triangles (nothing for a count of 0).  The
// counts are checked against what the record stores before any size is
// formed; sizes are size_t.  1, or 0 with r empty.
int AllocMeshArrays(MESHARRAYS* r, size_t np, size_t nf)
{
    std::memset(r, 0, sizeof *r);
    if (np > (size_t)INT32_MAX || nf > (size_t)INT32_MAX) return 0;
    if (np > 0) {
        r->points = static_cast<double*>(gk_alloc(3 * np * sizeof(double)));
        r->normals = static_cast<double*>(gk_alloc(3 * np * sizeof(double)));
        r->tex_u = static_cast<double*>(gk_alloc(np * sizeof(double)));
        r->tex_v = static_cast<double*>(gk_alloc(np * sizeof(double)));
        if (!r->points || !r->normals || !r->tex_u || !r->tex_v) {
            FreeMeshArrays(r);
            return 0;
        }
    }
    if (nf > 0 && !(r->faces = static_cast<int32_t*>(gk_alloc(3 * nf * sizeof(int32_t))))) {
        FreeMeshArrays(r);
        return 0;
    }
    return 1;
}

bool Distinct(int a, int b, int c) { return a != b && b != c && a != c; }

}  // namespace

void FreeMeshArrays(MESHARRAYS* r)
{
    if (!r) return;
    gk_free(r->points);
    gk_free(r->normals);
    gk_free(r->tex_u);
    gk_free(r->tex_v);
    gk_free(r->faces);
    std::memset(r, 0, sizeof *r);
}

void SetMeshKvParams(GK_MESH_PARAMS* p, double max_angle, double max_aspect, int min_triangles,
                     int max_triangles, int same_size, int uniform_grid)
{
    std::memset(p, 0, sizeof *p);
    p->max_aspect = max_aspect;
    p->min_quads = min_triangles / 2;
    p->regular_grid = uniform_grid;
    p->uniform_size = same_size;
    p->max_quads = max_triangles;
    p->angle_unit = 1;
    p->angle = max_angle;
    if (max_angle != 0.0) {
        const double half = max_angle * M_PI / 180.0 / 2.0;
        p->height_ratio = (1.0 - std::cos(half)) / std::sin(half) * 0.5;
    }
}

int GkMeshToArrays(const GK_MESH* mesh, MESHARRAYS* out)
{
    std::memset(out, 0, sizeof *out);
    if (!mesh || mesh->faces.count < 2 || mesh->vertices.count < 2) return 1;
    double umin = 0, umax = 1, vmin = 0, vmax = 1;
    GK_GetMeshDomain(mesh, 0, &umin, &umax);
    GK_GetMeshDomain(mesh, 1, &vmin, &vmax);
    const int nvert = mesh->vertices.count;
    int32_t* map = static_cast<int32_t*>(gk_alloc((size_t)nvert * sizeof(int32_t)));
    if (!map) return 0;
    size_t np = 0, nf = 0;
    for (int v = 1; v < nvert; ++v) {
        const GK_MESH_VERTEX& V = mesh->vertices.a[v];
        map[v] = V.first_out || V.first_in ? (int32_t)np++ : -1;
    }
    for (int c = 1; c < mesh->faces.count; ++c) nf += mesh->faces.a[c].edge[3] ? 2 : 1;
    if (!AllocMeshArrays(out, np, nf)) {
        gk_free(map);
        return 0;
    }
    const double du = umax - umin, dv = vmax - vmin;
    for (int v = 1; v < nvert; ++v) {
        if (map[v] < 0) continue;
        const GK_MESH_VERTEX& V = mesh->vertices.a[v];
        const size_t k = (size_t)map[v];
        static const double zero[3] = {0, 0, 0};
        const double* P = V.point > 0 && V.point < mesh->points.count ? mesh->points.a[V.point] : zero;
        const double* N =
            V.normal > 0 && V.normal < mesh->normals.count ? mesh->normals.a[V.normal] : zero;
        std::memcpy(out->points + 3 * k, P, 3 * sizeof(double));
        std::memcpy(out->normals + 3 * k, N, 3 * sizeof(double));
        out->tex_u[k] = (V.u - umin) / du;
        out->tex_v[k] = (V.v - vmin) / dv;
    }
    out->npoints = (int32_t)np;
    size_t written = 0;
    auto emit = [&](int a, int b, int c) {
        if (map[a] < 0 || map[b] < 0 || map[c] < 0) return;
        int32_t* t = out->faces + 3 * written++;
        t[0] = map[a], t[1] = map[b], t[2] = map[c];
    };
    for (int f = 1; f < mesh->faces.count; ++f) {
        const GK_MESH_FACE& F = mesh->faces.a[f];
        int corner[4] = {0, 0, 0, 0}, p[4] = {0, 0, 0, 0}, n = 0;
        for (; n < 4; ++n) {
            const int e = F.edge[n];
            if (e < 0 || e >= mesh->edges.count) break;
            const GK_MESH_EDGE& E = mesh->edges.a[e];
            if (mesh_edge_use_count(&E) < 1) break;
            corner[n] = E.vertex[(F.flags >> n) & 1u];
            if (corner[n] < 1 || corner[n] >= nvert) break;
            p[n] = mesh->vertices.a[corner[n]].point;
        }
        if (n < 3 || !p[0] || !p[1] || !p[2]) continue;
        switch (mesh_face_kind(&F)) {
        case 1:
            if (Distinct(p[0], p[1], p[2])) emit(corner[0], corner[1], corner[2]);
            break;
        case 2:
            if (Distinct(p[0], p[1], p[2])) emit(corner[0], corner[1], corner[2]);
            if (p[3] && Distinct(p[3], p[0], p[2])) emit(corner[0], corner[2], corner[3]);
            break;
        case 3:
            if (!p[3]) break;
            if (Distinct(p[1], p[2], p[3])) emit(corner[1], corner[2], corner[3]);
            if (Distinct(p[0], p[1], p[3])) emit(corner[1], corner[3], corner[0]);
            break;
        default: break;
        }
    }
    out->nfaces = (int32_t)written;
    gk_free(map);
    return 1;
}

int AppendMeshArrays(const MESHARRAYS* a, const MESHARRAYS* b, MESHARRAYS* out)
{
    const size_t na = (size_t)a->npoints, nb = (size_t)b->npoints;
    const size_t fa = (size_t)a->nfaces, fb = (size_t)b->nfaces;
    if (!AllocMeshArrays(out, na + nb, fa + fb)) return 0;
    auto copy = [](void* to, const void* from, size_t bytes) {
        if (bytes) std::memcpy(to, from, bytes);
    };
    copy(out->points, a->points, 3 * na * sizeof(double));
    copy(out->points + 3 * na, b->points, 3 * nb * sizeof(double));
    copy(out->normals, a->normals, 3 * na * sizeof(double));
    copy(out->normals + 3 * na, b->normals, 3 * nb * sizeof(double));
    copy(out->tex_u, a->tex_u, na * sizeof(double));
    copy(out->tex_u + na, b->tex_u, nb * sizeof(double));
    copy(out->tex_v, a->tex_v, na * sizeof(double));
    copy(out->tex_v + na, b->tex_v, nb * sizeof(double));
    copy(out->faces, a->faces, 3 * fa * sizeof(int32_t));
    for (size_t i = 0; i < 3 * fb; ++i) out->faces[3 * fa + i] = b->faces[i] + (int32_t)na;
    out->npoints = (int32_t)(na + nb);
    out->nfaces = (int32_t)(fa + fb);
    return 1;
}

int MeshKvObjectArrays(KV_OB* object, MESHARRAYS* out, double max_angle, double max_aspect,
                       int min_triangles, int max_triangles, int same_size, int uniform_grid)
{
    std::memset(out, 0, sizeof *out);
    GK_MESH_PARAMS params;
    SetMeshKvParams(&params, max_angle, max_aspect, min_triangles, max_triangles, same_size,
                    uniform_grid);
    int count = 0;
    GK_MESH** meshes = nullptr;
    if (GK_MeshKvObject(object, &params, &count, &meshes) != 0 || count < 1) {
        for (int i = 0; i < count; ++i) GK_DeleteMesh(&meshes[i]);
        std::free(meshes);
        return 0;
    }
    int ok = 1;
    for (int i = 0; i < count; ++i) {
        MESHARRAYS one, joined;
        if (ok && GkMeshToArrays(meshes[i], &one)) {
            ok = AppendMeshArrays(out, &one, &joined);
            FreeMeshArrays(&one);
            if (ok) {
                FreeMeshArrays(out);
                *out = joined;
            }
        } else {
            ok = 0;
        }
        GK_DeleteMesh(&meshes[i]);
    }
    std::free(meshes);
    if (!ok) FreeMeshArrays(out);
    return ok;
}
