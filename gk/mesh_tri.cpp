// mesh_tri.cpp - faces of the kept leaf quads, sharing edges between
// neighbouring faces.
#include "gk/mesh_tri.h"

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
        if ((quad->neighbour[k] && quad->neighbour[k]->child[0]) || mesh_quad_corner_excluded(quad, k))
            return GK_NOT_SUPPORTED;
    int e[4], r[4];
    for (int k = 0; k < 4; ++k) {
        e[k] = GK_GetMeshEdge(pMesh, quad->corner[k], quad->corner[(k + 1) % 4], &r[k]);
        if (e[k] < 0) return e[k];
    }
    const int f = GK_AddMeshFace(pMesh, e[0], e[1], e[2], e[3], r[0], r[1], r[2], r[3]);
    return f < 0 ? f : GK_SUCCESS;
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
