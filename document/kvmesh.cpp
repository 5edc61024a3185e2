// kvmesh.cpp - the mesher route from kernel objects to triangle arrays.
#include "document/kvmesh.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/settings.h"
#include "document/mesh.h"
#include "gk/gk_alloc.h"
#include "kv/construct/bridge/gk_kvmesh.h"
#include "kv/eval/mesh/kv_mrefi.h"
#include "kv/eval/mesh/kv_mtan.h"
#include "kv/eval/mesh/kv_tess.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace {

// Room for np points and nf triangles (nothing for a count of 0).  The
// counts are checked against what the record stores before any size is
// formed; sizes are size_t.  1, or 0 with r empty.
int AllocMeshArrays(MESHARRAYS* r, size_t np, size_t nf)
{
    // Clearing the record first lets FreeMeshArrays run after a partial allocation, when some
    // pointers are still null. The counts stay 0 here; callers set npoints and nfaces once the
    // arrays are filled.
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

// GkMeshToArrays passes point indices here, not vertex indices: two different vertices may share
// one point, and a triangle between them would have no area.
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
    // With the pointers cleared, a second call on the same record frees nothing twice.
    std::memset(r, 0, sizeof *r);
}

// Translates limits given in triangles and degrees into the quad mesher's parameters; fields not
// set here stay 0 from the memset.
void SetMeshKvParams(GK_MESH_PARAMS* p, double max_angle, double max_aspect, int min_triangles,
                     int max_triangles, int same_size, int uniform_grid)
{
    std::memset(p, 0, sizeof *p);
    p->max_aspect = max_aspect;
    // A quad gives two triangles, so a minimum of 100 triangles asks for 50 quads.
    p->min_quads = min_triangles / 2;
    p->regular_grid = uniform_grid;
    p->uniform_size = same_size;
    p->max_quads = max_triangles;
    p->angle_unit = 1;
    p->angle = max_angle;
    // An angle of 0 would divide by sin(0), so height_ratio then keeps its 0.
    if (max_angle != 0.0) {
        const double half = max_angle * M_PI / 180.0 / 2.0;
        // This is the height of a circular arc over its chord when the arc spans max_angle: R(1 -
        // cos half) over 2R sin half. For 90 degrees, half is 45 degrees and the ratio is 0.2929 /
        // 0.7071 * 0.5, about 0.207.
        p->height_ratio = (1.0 - std::cos(half)) / std::sin(half) * 0.5;
    }
}

// Works in two passes: the first numbers the vertices in use and bounds the triangle count so that
// the arrays can be allocated once, the second fills them. An empty mesh is a success with empty
// arrays; 0 means that memory ran out.
int GkMeshToArrays(const GK_MESH* mesh, MESHARRAYS* out)
{
    std::memset(out, 0, sizeof *out);
    // Record 0 of the mesh arrays is not a real element, as the loops from 1 show, so a count
    // below 2 means there is nothing to convert.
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
        // Vertices with no edge going out or coming in are dropped and the rest are numbered from
        // 0 without gaps. If vertex 2 of 1, 2, 3 is isolated, the map reads 0, -1, 1.
        map[v] = V.first_out || V.first_in ? (int32_t)np++ : -1;
    }
    // This is an upper bound, two triangles for a face with a fourth side and one otherwise. Faces
    // skipped below leave unused room at the end, and nfaces gets the number really written.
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
        // Index 0 and indices out of range give a zero vector, so a vertex without a point or
        // normal still fills its slot.
        const double* P = V.point > 0 && V.point < mesh->points.count ? mesh->points.a[V.point] : zero;
        const double* N =
            V.normal > 0 && V.normal < mesh->normals.count ? mesh->normals.a[V.normal] : zero;
        std::memcpy(out->points + 3 * k, P, 3 * sizeof(double));
        std::memcpy(out->normals + 3 * k, N, 3 * sizeof(double));
        // Parameters are rescaled from the mesh domain to 0..1; with a domain of 2 to 6, u = 3
        // becomes 0.25.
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
        // Collects the corners in side order and stops at the first side that is missing or
        // invalid. A triangle therefore leaves with n = 3 and p[3] still 0, which is what the p[3]
        // tests below rely on.
        for (; n < 4; ++n) {
            const int e = F.edge[n];
            if (e < 0 || e >= mesh->edges.count) break;
            const GK_MESH_EDGE& E = mesh->edges.a[e];
            if (mesh_edge_use_count(&E) < 1) break;
            // Bit n of the flags tells which way side n runs along its edge, and so which end of
            // the edge is this face's corner n.
            corner[n] = E.vertex[(F.flags >> n) & 1u];
            if (corner[n] < 1 || corner[n] >= nvert) break;
            p[n] = mesh->vertices.a[corner[n]].point;
        }
        if (n < 3 || !p[0] || !p[1] || !p[2]) continue;
        switch (mesh_face_kind(&F)) {
        case 1:
            // The test compares points while the triangle stores vertices, so corners that share a
            // point but differ in normal or parameters stay separate in the output.
            if (Distinct(p[0], p[1], p[2])) emit(corner[0], corner[1], corner[2]);
            break;
        // Here the quad is split along the diagonal from corner 0 to corner 2, and in case 3 from
        // corner 1 to corner 3. Both keep the corner order, so the winding is that of the face.
        // Each half is tested on its own, so a quad with one collapsed side still gives one
        // triangle.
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

// Joins two meshes without merging points they have in common. The output record is cleared before
// anything is copied, so it must not be either input.
int AppendMeshArrays(const MESHARRAYS* a, const MESHARRAYS* b, MESHARRAYS* out)
{
    const size_t na = (size_t)a->npoints, nb = (size_t)b->npoints;
    const size_t fa = (size_t)a->nfaces, fb = (size_t)b->nfaces;
    if (!AllocMeshArrays(out, na + nb, fa + fb)) return 0;
    auto copy = [](void* to, const void* from, size_t bytes) {
        // An empty mesh has null arrays, and memcpy must not be given a null pointer even for zero
        // bytes.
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
    // The points of b follow those of a, so its indices move up by na: with 100 points in a, index
    // 5 of b becomes 105.
    for (size_t i = 0; i < 3 * fb; ++i) out->faces[3 * fa + i] = b->faces[i] + (int32_t)na;
    out->npoints = (int32_t)(na + nb);
    out->nfaces = (int32_t)(fa + fb);
    return 1;
}

// Meshes the object through the bridge, converts each resulting mesh into its own part, then joins
// the parts into one set of arrays. On failure the output is empty and the parts are freed.
int MeshKvObjectArrays(KV_OB* object, MESHARRAYS* out, double max_angle, double max_aspect,
                       int min_triangles, int max_triangles, int same_size, int uniform_grid)
{
    std::memset(out, 0, sizeof *out);
    GK_MESH_PARAMS params;
    SetMeshKvParams(&params, max_angle, max_aspect, min_triangles, max_triangles, same_size,
                    uniform_grid);
    int count = 0;
    GK_MESH** meshes = nullptr;
    // A failing bridge has freed what it made (count 0, no array).
    if (GK_MeshKvObject(object, &params, &count, &meshes) != 0 || count < 1) {
        std::free(meshes);
        return 0;
    }
    // Every mesh's arrays first, then one copy into arrays of the whole
    // size: appending mesh by mesh copied all earlier meshes again each
    // time, a cost that grew with the square of the shell's faces.
    MESHARRAYS* parts = static_cast<MESHARRAYS*>(gk_alloc_zero((size_t)count, sizeof(MESHARRAYS)));
    int ok = parts != nullptr;
    size_t np = 0, nf = 0;
    // The loop runs to the end even after a failure, because each mesh must still be deleted.
    for (int i = 0; i < count; ++i) {
        if (ok && GkMeshToArrays(meshes[i], &parts[i])) {
            np += (size_t)parts[i].npoints;
            nf += (size_t)parts[i].nfaces;
        } else {
            ok = 0;
        }
        GK_DeleteMesh(&meshes[i]);
    }
    std::free(meshes);
    // The sums are kept in size_t and AllocMeshArrays refuses totals above INT32_MAX, so the
    // int32_t casts further down cannot overflow.
    if (ok) ok = AllocMeshArrays(out, np, nf);
    size_t at_p = 0, at_f = 0;
    for (int i = 0; ok && i < count; ++i) {
        const MESHARRAYS& a = parts[i];
        const size_t n = (size_t)a.npoints, f = (size_t)a.nfaces;
        if (n) {
            std::memcpy(out->points + 3 * at_p, a.points, 3 * n * sizeof(double));
            std::memcpy(out->normals + 3 * at_p, a.normals, 3 * n * sizeof(double));
            std::memcpy(out->tex_u + at_p, a.tex_u, n * sizeof(double));
            std::memcpy(out->tex_v + at_p, a.tex_v, n * sizeof(double));
        }
        // Each part numbers its points from 0, so its indices are shifted by the number of points
        // already copied.
        for (size_t k = 0; k < 3 * f; ++k) out->faces[3 * at_f + k] = a.faces[k] + (int32_t)at_p;
        at_p += n;
        at_f += f;
    }
    if (ok) {
        out->npoints = (int32_t)np;
        out->nfaces = (int32_t)nf;
    }
    for (int i = 0; parts && i < count; ++i) FreeMeshArrays(&parts[i]);
    gk_free(parts);
    if (!ok) FreeMeshArrays(out);
    return ok;
}

// ------------------------------------------------------------ kernel route

KV_MESH* RefineKvObjectMesh(KV_OB* object, double chord_ratio, double first_tolerance,
                            double edge_fraction, int depth)
{
    // Builds a crude mesh, refines it, turns clockwise faces, then adds tangents and labels. The
    // labels have to come after refinement, since KvMeshToArrays uses them as indices into the
    // finished vertex list. The caller owns the mesh returned.
    ConsolePrintf("before crude tesselation\n");
    KV_MESH* mesh = nullptr;
    kv_tess_crude(object, &mesh);
    ConsolePrintf("after crude tesselation\n");
    if (!mesh) return nullptr;
    double lo[3], hi[3], max_edge = 0.0;
    // The edge limit is a fraction of the box diagonal, so it scales with the object: a diagonal
    // of 50 and a fraction of 0.1 give 5. It stays 0 when no box can be had.
    if (kv_get_box(object, lo, hi) == 0) max_edge = kv_v_dist(lo, hi, 3) * edge_fraction;
    ConsolePrintf("Before kv_refine_mesh\n");
    kv_refine_mesh(mesh, first_tolerance, chord_ratio, max_edge, depth, 0);
    if (KV_MESHFACE* first = mesh->faces) {
        KV_MESHFACE* f = first;
        do {
            // Only a triangle known to run clockwise is turned: one whose
            // (u, v) cannot be had (corners still on edge curves) or that
            // has a side of zero length keeps the winding it was built with.
            const int orient = kv_mface_uv_orient(f);
            if (orient == 1 || orient == 3) kv_mface_flip(f);
            // The face list may be a ring or end in null; the loop condition handles both.
            f = f->next;
        } while (f && f != first);
    }
    ConsolePrintf("After kv_refine_mesh\n");
    if (kv_mesh_count(mesh, 2) > 0) kv_mesh_tangents(mesh);
    kv_mesh_label(mesh, "v");
    return mesh;
}

namespace {

bool IsZero(const double* v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

// Shrinks the per-point arrays to n points: false when a resize fails.
bool ShrinkPoints(MESHARRAYS* r, size_t n)
{
    void* p[4] = {r->points, r->normals, r->tex_u, r->tex_v};
    const size_t bytes[4] = {3 * n * sizeof(double), 3 * n * sizeof(double), n * sizeof(double),
                             n * sizeof(double)};
    for (int i = 0; i < 4; ++i) {
        void* q = gk_realloc(p[i], bytes[i]);
        if (!q) return false;
        // Each new pointer is stored in r at once, so if a later resize fails the caller's
        // FreeMeshArrays gets the current blocks and not ones already moved.
        p[i] = q;
        (i == 0 ? r->points : i == 1 ? r->normals : i == 2 ? r->tex_u : r->tex_v) = static_cast<double*>(q);
    }
    return true;
}

}  // namespace

// Copies the vertices in list order and lets faces refer to them by label, adding extra points
// only where a singular vertex is used by more than one face. Empty meshes give 0 here, unlike in
// GkMeshToArrays. A face whose normals or labels cannot be had is left out without failing the
// whole mesh.
int KvMeshToArrays(KV_MESH* mesh, MESHARRAYS* out)
{
    std::memset(out, 0, sizeof *out);
    const int nf = mesh ? kv_mesh_count(mesh, 2) : 0;
    if (nf <= 0) return 0;
    // Three points per face is the most that can be needed, when no corner is shared. The arrays
    // start at that size and are shrunk at the end.
    const size_t cap = 3 * (size_t)nf;
    if (!AllocMeshArrays(out, cap, (size_t)nf)) return 0;
    const int nv = kv_mesh_count(mesh, 0);
    if (nv < 0 || (size_t)nv > cap) {
        ConsolePrintf("Mesh error\n");
        FreeMeshArrays(out);
        return 0;
    }
    // Points that no written face reaches keep these zeros as their normal and texture
    // coordinates.
    std::memset(out->normals, 0, 3 * cap * sizeof(double));
    std::memset(out->tex_u, 0, cap * sizeof(double));
    std::memset(out->tex_v, 0, cap * sizeof(double));
    // One byte per original vertex records whether a singular vertex has already given its own
    // slot to a face.
    uint8_t* taken = static_cast<uint8_t*>(gk_alloc_zero(nv > 0 ? (size_t)nv : 1, 1));
    if (!taken) {
        FreeMeshArrays(out);
        return 0;
    }
    size_t used = 0;
    if (KV_MESHVERTEX* first = mesh->vertices) {
        KV_MESHVERTEX* v = first;
        do {
            // Slot i receives the i-th vertex of the list, the order in which the labels are used
            // as indices below.
            std::memcpy(out->points + 3 * used++, v->coordinates, 3 * sizeof(double));
            v = v->next;
        } while (v && v != first && used < (size_t)nv);
    }
    size_t written = 0;
    int ok = 1;
    KV_MESHFACE* first = mesh->faces;
    KV_MESHFACE* f = first;
    for (int n = 0; ok && f && n < nf; ++n, f = f->next) {
        int label[3];
        KV_MESHVERTEX* k[3];
        double N[3][3];
        kv_mface_labels(f, &label[0], &label[1], &label[2]);
        kv_mface_vertices(f, &k[0], &k[1], &k[2]);
        if (kv_get_meshface_normal(f, N[0], N[1], N[2]) != 0) {
            ConsolePrintf("kv_get_meshface_normal failure\n");
            continue;
        }
        int32_t idx[3];
        bool skip = false;
        for (int c = 0; c < 3 && ok && !skip; ++c) {
            // Labels count from 1 and may carry a sign, so both 5 and -5 mean index 4; a label of
            // 0 gives -1 and the face is skipped.
            const int l = std::abs(label[c]) - 1;
            if (l < 0 || l >= nv || !k[c]) {
                skip = true;
                break;
            }
            idx[c] = l;
            // Ordinary vertices are shared by their faces, so the last face written sets the
            // normal and texture coordinates stored there.
            if (k[c]->singular == 0) continue;
            // At a singular vertex each face needs its own normal and parameters. The first face
            // keeps the original slot and later ones get copies at the end: with 10 vertices, a
            // singular one at index 3 is 3 for the first face, 10 for the second and, if no other
            // copy comes between, 11 for the third.
            if (!taken[l]) {
                taken[l] = 1;
                continue;
            }
            if (used >= cap) {
                ConsolePrintf("mesh error%d\n", c + 1);
                ok = 0;
                break;
            }
            std::memcpy(out->points + 3 * used, out->points + 3 * (size_t)l, 3 * sizeof(double));
            idx[c] = (int32_t)used++;
        }
        if (!ok || skip) continue;
        KV_SURFACE* srf = nullptr;
        int flip = 0;
        double uv[3][2];
        const int rc = ksm_get_meshface_uv(f, &srf, &flip, uv[0], uv[1], uv[2]);
        bool degenerate = false;
        if (rc < 0) {
            ConsolePrintf("ksm_get_meshface_uv failure\n");
        } else {
            if (rc > 0) ConsolePrintf("ksm_get_meshface_uv problem rc = %d\n", rc);
            for (int c = 0; c < 3; ++c) {
                // A zero normal is replaced by the surface's own at the corner's parameters. Only
                // this replacement is reversed by flip; normals that came with the face are left
                // as they are.
                if (IsZero(N[c])) {
                    double P[3];
                    if (kv_srf_pt_normal(uv[c][0], uv[c][1], srf, 0, P, N[c]) < 0) N[c][0] = N[c][1] = N[c][2] = 0;
                    if (flip)
                        for (double& x : N[c]) x = -x;
                }
                if (IsZero(N[c])) degenerate = true;
            }
            if (degenerate) {
                ConsolePrintf("degenerate normal 1\n");
            } else {
                // The domain is stored as u min, v min, u max, v max; if kv_domain leaves it
                // alone, the unit square passes the parameters through unchanged.
                double d[4] = {0, 0, 1, 1};
                kv_domain(srf, d);
                for (int c = 0; c < 3; ++c) {
                    // The zero test above has ruled out a zero length for all three corners before
                    // any division.
                    const double len = std::sqrt(N[c][0] * N[c][0] + N[c][1] * N[c][1] + N[c][2] * N[c][2]);
                    for (double& x : N[c]) x /= len;
                    out->tex_u[idx[c]] = (uv[c][0] - d[0]) / (d[2] - d[0]);
                    out->tex_v[idx[c]] = (uv[c][1] - d[1]) / (d[3] - d[1]);
                }
            }
        }
        for (int c = 0; c < 3; ++c) {
            std::memcpy(out->normals + 3 * (size_t)idx[c], N[c], 3 * sizeof(double));
            out->faces[3 * written + c] = idx[c];
        }
        // Skipped faces do not advance this count, so the triangles stay packed and faces is
        // filled without gaps.
        ++written;
        if (f->next == first) break;
    }
    gk_free(taken);
    // Shrinking to at least one point avoids a resize to zero bytes, whose null result could be
    // taken for a failure.
    if (!ok || (used < cap && !ShrinkPoints(out, used ? used : 1))) {
        FreeMeshArrays(out);
        return 0;
    }
    out->npoints = (int32_t)used;
    out->nfaces = (int32_t)written;
    return 1;
}

// Runs RefineKvObjectMesh and KvMeshToArrays in turn and hands the arrays over to the caller. The
// outputs are cleared first, so on failure they are all null or 0.
int MeshKVObject(KV_OB* object, int* npoints, double** points, double** normals, double** tex_u,
                 double** tex_v, int* nfaces, int32_t** faces, double chord_ratio,
                 double edge_fraction, double first_tolerance, int depth)
{
    *npoints = *nfaces = 0;
    *points = *normals = *tex_u = *tex_v = nullptr;
    *faces = nullptr;
    ConsolePrintf("before mesh chr = %g edge_length = %g \n", chord_ratio, edge_fraction);
    KV_MESH* mesh = RefineKvObjectMesh(object, chord_ratio, first_tolerance, edge_fraction, depth);
    ConsolePrintf("after mesh\n");
    if (!mesh) return 0;
    MESHARRAYS r;
    const int ok = KvMeshToArrays(mesh, &r);
    // The arrays are copies, so the mesh can go before they are returned. kv_delete takes the
    // address of a base pointer, hence the extra variable.
    KV_OB* ob = mesh;
    kv_delete(&ob);
    if (!ok) return 0;
    *npoints = r.npoints;
    *nfaces = r.nfaces;
    *points = r.points;
    *normals = r.normals;
    *tex_u = r.tex_u;
    *tex_v = r.tex_v;
    *faces = r.faces;
    return 1;
}

// Meshes with the settings' OldMesh values and splits the result: the points and faces belong to
// the returned record, while normals and texture coordinates go to the caller through the three
// outputs.
MESHDATA* MeshKvObjectData(KV_OB* object, double** normals, double** tex_u, double** tex_v)
{
    int np = 0, nf = 0;
    double* points = nullptr;
    int32_t* faces = nullptr;
    ConsolePrintf("Before MeshKVObject\n");
    const int ok = MeshKVObject(object, &np, &points, normals, tex_u, tex_v, &nf, &faces,
                                OldMeshChordRatio, OldMeshEdgeFraction, OldMeshFirstTolerance,
                                OldMeshDepth);
    ConsolePrintf("After MeshKVObject\n");
    MESHDATA* md = ok ? static_cast<MESHDATA*>(calloc(1, sizeof(MESHDATA))) : nullptr;
    if (!md) {
        // Reached when meshing failed, with all pointers null, or when calloc did, with all arrays
        // made. Gathering them in one record lets the same call release either case.
        MESHARRAYS r{points, *normals, *tex_u, *tex_v, faces, np, nf};
        FreeMeshArrays(&r);
        *normals = *tex_u = *tex_v = nullptr;
        return nullptr;
    }
    md->points = points;
    md->faces = faces;
    // Capacity equals the count, so the record claims no spare room for further points or faces.
    md->npoints = md->point_capacity = np;
    md->nfaces = md->face_capacity = nf;
    return md;
}
