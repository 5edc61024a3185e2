// mesh_bnd.h - trimming boundaries of a mesh: polylines of mesh vertices
// taken in as portions (chains of tagged edges), snapped onto the
// parameter rectangle, linked end to start with the other portions, and
// the quad tree refined around their vertices.
//
// The region kept lies left of every boundary edge: outer loops run
// counterclockwise in (u, v), holes clockwise.
#pragma once

#include "gk/mesh.h"

// Adds one portion through the vcnt vertices vi; inner nonzero for a hole;
// refine nonzero splits the leaves at each vertex until they are about as
// small as the boundary's spacing (at most 5 splits a vertex); ei null
// (edges are made) or vcnt - 1 edges to use, edge k from vi[k] to
// vi[k + 1].  Vertices within 1.490116119385e-8 of the domain's extent
// from a side of the rectangle are snapped onto it.  0, also for a portion
// refused with a reported error, which leaves the mesh as it was;
// GK_ILLEGAL_INPUT for a null mesh or vi, vcnt < 2, a vertex index beyond
// the vertices, a vertex outside the domain or a hole touching its edge
// (the mesh as it was); GK_OUT_OF_MEMORY, or a split's failure during the
// refinement (the portion is in).
int GK_AddMeshBoundary(GK_MESH* pMesh, int inner, int refine, int vcnt, const int* vi, const int* ei);
// GK_AddMeshBoundary with refinement, unless the mesh is triangulated from
// its boundaries (mesh_cdt.h).
int GK_AddMeshBoundaryRefined(GK_MESH* pMesh, int inner, int vcnt, const int* vi, const int* ei);
// GK_AddMeshBoundary without refinement; when the portion went in and
// 0 <= first < last < vcnt, its edges first .. last - 1 are marked as
// running along the rectangle's edge (edge_first, edge_last).
int GK_AddOuterBoundary(GK_MESH* pMesh, int inner, int first, int last, int vcnt, const int* vi,
                        const int* ei);
// Frees the portion's lists and zeroes the record.
void GK_FreeMeshBoundary(GK_MESH_BOUNDARY* b);
// Joins the end of chain portion a to the start of chain portion b
// counterclockwise along the rectangle's edge, through the leaf corners
// there (a corner crowding either end within a quarter of its spacing is
// left out).  0, -1 when an end lies in no leaf, GK_ILLEGAL_INPUT for an
// end off the edge, GK_OUT_OF_MEMORY.
int FinishOuterBoundary(GK_MESH* pMesh, int a, int b);
