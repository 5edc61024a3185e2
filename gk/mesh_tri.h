// mesh_tri.h - the faces of a mesh: every kept leaf quad becomes one
// quadrilateral (or a fixed pattern next to finer neighbours and excluded
// corners) whose edges it shares with its neighbours; with boundaries, the
// gap between the kept quads and the boundaries is filled by triangles
// grown from the open edges in (u, v).
#pragma once

#include "gk/mesh.h"

// Makes the faces of every leaf, then fills every open edge side facing
// the trimmed region (boundary edges on their left only), edges the fill
// makes included; once (the triangulated flag).  The cancel query is
// polled at edge indices that are multiples of 256: GK_CANCEL leaves
// triangulated 2 and the mesh is to be deleted.  An edge side no
// candidate can close stays open.  0, GK_CANCEL, GK_OUT_OF_MEMORY.
int GK_TriangulateMesh(GK_MESH* pMesh);
// Faces of one quad: a cut quad makes none, a split quad passes the call
// to its children, a leaf makes (c0, c1, c2, c3), a fan of triangles and
// quadrilaterals through the midpoints that finer neighbours put on its
// sides, or with a corner excluded the triangle of the other three (and
// the midpoints on the sides away from that corner).  0,
// GK_OUT_OF_MEMORY.
int GK_MakeQuadFaces(GK_MESH* pMesh, GK_MESH_QUAD* quad);
// mid[k]: the vertex at the middle of side k where the same-level neighbour
// across it is split, else 0.  The number of split neighbours.
int GK_GetQuadMidpoints(const GK_MESH_QUAD* quad, int mid[4]);
// The edge from a to b (*rev 0), else from b to a (*rev 1), else a new
// edge from a to b (*rev 0).  The edge index or GK_OUT_OF_MEMORY.
int GK_GetMeshEdge(GK_MESH* pMesh, int a, int b, int* rev);
// Grows one triangle on the empty side of edge ei (flip 0 its left, 1 its
// right) towards the best-placed front vertex; marks holds one int per
// vertex, nonzero for vertices with open edges (see GK_TriangulateMesh).
// The new face, 0 when none was made (a dropped or full side, or no
// candidate), GK_ILLEGAL_INPUT, GK_OUT_OF_MEMORY.
int GK_FillMeshEdge(GK_MESH* pMesh, int* marks, int ei, int flip);
