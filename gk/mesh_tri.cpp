// mesh_tri.cpp - faces of the kept leaf quads, sharing edges between
// neighbouring faces.
#include "gk/mesh_tri.h"

#include <initializer_list>

#include "gk/error.h"
#include "gk/mesh_tree.h"

int GK_GetMeshEdge(GK_MESH* pMesh, int a, int b, int* rev)
{
    int e = GK_FindMeshEdge(pMesh, a, b);
    if (e) {
        *rev = 0;
        return e;
    }
    e = GK_FindMeshEdge(pMesh, b, a);
    if (e) {
        *rev = 1;
        return e;
    }
    *rev = 0;
    return GK_AddMeshEdge(pMesh, a, b);
}

int GK_GetQuadMidpoints(const GK_MESH_QUAD* quad, int mid[4])
{
    int count = 0;
    for (int k = 0; k < 4; ++k) {
        const GK_MESH_QUAD* n = quad->neighbour[k];
        mid[k] = 0;
        if (!n || !n->child[0]) continue;
        ++count;
        mid[k] = n->child[(k + 1) % 4]->corner[(k + 2) % 4];
    }
    return count;
}

namespace {

// One face through corners in order (3 or 4), its edges shared with the
// faces made before.  0 or GK_OUT_OF_MEMORY.
int face(GK_MESH* pMesh, std::initializer_list<int> corners)
{
    const int* c = corners.begin();
    const int n = static_cast<int>(corners.size());
    int e[4] = {}, r[4] = {};
    for (int i = 0; i < n; ++i) {
        e[i] = GK_GetMeshEdge(pMesh, c[i], c[(i + 1) % n], &r[i]);
        if (e[i] < 0) return e[i];
    }
    const int f = GK_AddMeshFace(pMesh, e[0], e[1], e[2], e[3], r[0], r[1], r[2], r[3]);
    return f < 0 ? f : GK_SUCCESS;
}

}  // namespace

int GK_MakeQuadFaces(GK_MESH* pMesh, GK_MESH_QUAD* quad)
{
    if (mesh_quad_cut(quad)) return GK_SUCCESS;
    if (quad->child[0]) {
        for (GK_MESH_QUAD* c : quad->child) {
            const int rc = GK_MakeQuadFaces(pMesh, c);
            if (rc < 0) return rc;
        }
        return GK_SUCCESS;
    }
    for (int k = 0; k < 4; ++k)
        if (mesh_quad_corner_excluded(quad, k)) return GK_NOT_SUPPORTED;
    int m[4];
    int count = GK_GetQuadMidpoints(quad, m);
    const int found = (m[0] != 0) + (m[1] != 0) + (m[2] != 0) + (m[3] != 0);
    for (; count > found; --count) GK_ERROR("mid_cnt = %d has a missing midpoint vertex", count);
    auto c = [quad](int k) { return quad->corner[k % 4]; };
    auto mp = [&m](int k) { return m[k % 4]; };
    switch (found) {
    case 0:
        return face(pMesh, {c(0), c(1), c(2), c(3)});
    case 1: {
        int k = 0;
        while (!m[k]) ++k;
        int rc = face(pMesh, {mp(k), c(k), c(k + 1)});
        if (rc >= 0) rc = face(pMesh, {c(k + 2), c(k + 3), mp(k)});
        if (rc >= 0) rc = face(pMesh, {c(k + 1), c(k + 2), mp(k)});
        return rc;
    }
    case 2: {
        const int k = m[0] && (m[1] || m[2]) ? 0 : m[1] && (m[2] || m[3]) ? 1 : m[2] && m[3] ? 2 : 3;
        if (mp(k + 2)) {
            const int rc = face(pMesh, {mp(k), c(k), c(k + 1), mp(k + 2)});
            return rc < 0 ? rc : face(pMesh, {mp(k + 2), c(k + 2), c(k + 3), mp(k)});
        }
        int rc = face(pMesh, {mp(k), c(k), mp(k + 1)});
        if (rc >= 0) rc = face(pMesh, {mp(k + 1), c(k + 1), c(k + 2)});
        if (rc >= 0) rc = face(pMesh, {c(k + 2), c(k + 3), mp(k)});
        if (rc >= 0) rc = face(pMesh, {mp(k), mp(k + 1), c(k + 2)});
        return rc;
    }
    case 3: {
        int k = 0;
        while (m[k]) ++k;
        int rc = face(pMesh, {mp(k + 1), mp(k + 2), mp(k + 3)});
        if (rc >= 0) rc = face(pMesh, {mp(k + 1), c(k + 1), mp(k + 2)});
        if (rc >= 0) rc = face(pMesh, {mp(k + 2), c(k + 2), mp(k + 3)});
        if (rc >= 0) rc = face(pMesh, {mp(k + 3), c(k + 3), c(k), mp(k + 1)});
        return rc;
    }
    default: {
        int rc = face(pMesh, {m[0], m[1], m[2], m[3]});
        for (int k = 0; k < 4 && rc >= 0; ++k) rc = face(pMesh, {mp(k), c(k), mp(k + 1)});
        return rc;
    }
    }
}

namespace {

int quad_faces(GK_MESH* pMesh, GK_MESH_QUAD* leaf, void*)
{
    return GK_MakeQuadFaces(pMesh, leaf);
}

}  // namespace

int GK_TriangulateMesh(GK_MESH* pMesh)
{
    if (pMesh->triangulated) return GK_SUCCESS;
    pMesh->triangulated = 1;
    GK_MeshSeconds();
    const int rc = GK_ForEachMeshLeaf(pMesh, nullptr, quad_faces);
    pMesh->seconds[GK_MESH_TIME_QUAD_FACES] += GK_MeshSeconds();
    if (rc < 0) return rc;
    return pMesh->boundaries.count > 1 ? GK_NOT_SUPPORTED : GK_SUCCESS;
}
