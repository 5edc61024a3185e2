// mesh_tri.h - the faces of a mesh: every kept leaf quad becomes one
// quadrilateral whose edges it shares with its neighbours.
#pragma once

#include "gk/mesh.h"

// Makes the faces of every leaf; once (the triangulated flag).  The fill
// of trimmed regions is not in place yet: a mesh with boundaries gets
// GK_NOT_SUPPORTED.  0, GK_NOT_SUPPORTED, GK_OUT_OF_MEMORY.
int GK_TriangulateMesh(GK_MESH* pMesh);
// Faces of one quad: a cut quad makes none, a split quad passes the call
// to its children, a leaf makes (c0, c1, c2, c3), or a fan of triangles
// and quadrilaterals through the midpoints that finer neighbours put on its
// sides, so the faces of the leaves meet edge to edge.  Leaves with
// excluded corners are not handled yet (GK_NOT_SUPPORTED).  0,
// GK_OUT_OF_MEMORY.
int GK_MakeQuadFaces(GK_MESH* pMesh, GK_MESH_QUAD* quad);
// mid[k]: the vertex at the middle of side k where the same-level neighbour
// across it is split, else 0.  The number of split neighbours.
int GK_GetQuadMidpoints(const GK_MESH_QUAD* quad, int mid[4]);
// The edge from a to b (*rev 0), else from b to a (*rev 1), else a new
// edge from a to b (*rev 0).  The edge index or GK_OUT_OF_MEMORY.
int GK_GetMeshEdge(GK_MESH* pMesh, int a, int b, int* rev);
