// mesh_tree.h - the mesh's quad tree: the grid of top quads laid out from
// a prepared input, evaluated, tied across singular sides and closed seams,
// refined where the surface bends and walked leaf by leaf.
//
// The tree is kept balanced: leaves that share a side differ by at most one
// level, so a leaf side carries at most one midpoint of a finer neighbour.
// A quad's neighbour[k] is the quad of its own level across side k, or null
// where a coarser leaf (or nothing) lies there.
#pragma once

#include "gk/mesh.h"
#include "gk/meshin.h"

// Builds the mesh of the input's grid: one vertex per grid point shared by
// up to four top quads, evaluated through eval_grid (or eval_point), grid
// vertices of a singular side sharing one point, the u-end (v-end) side
// sharing the points of the start side when closed (and normals when
// periodic), equal domain corners sharing a point.  The mesh holds no
// pointer into the input.  The tree is then refined in level-order passes
// (the quad test of the input, else GK_DefaultQuadTest) until every leaf
// passes, the depth reaches max_depth or, checked between passes, the quad
// count reaches max_quads; a negative test ends the refinement and the mesh
// is still returned.  Last, leaves across a closed seam are made equal.
// 0 and the mesh in *ppMesh; GK_ILLEGAL_INPUT
// (null arguments, fewer than two grid parameters or parameters that do
// not strictly increase), GK_OUT_OF_MEMORY or an evaluation's failure,
// each with *ppMesh untouched.
int GK_NewMesh(const GK_MESH_INPUT* pInput, GK_MESH** ppMesh);

// fn(pMesh, leaf, arg) for every leaf: the top quads column by column (u
// outer) and below each its children 0..3 depth first.  The first nonzero
// result, or 0.
typedef int (*GK_MESH_LEAF_FUNC)(GK_MESH* pMesh, GK_MESH_QUAD* leaf, void* arg);
int GK_ForEachMeshLeaf(GK_MESH* pMesh, void* arg, GK_MESH_LEAF_FUNC fn);

// Splits a leaf into four (nothing for a quad with children), first
// splitting coarser neighbours so the tree stays balanced.  Side midpoints
// come from a split neighbour of the same level; across a closed seam a new
// vertex shares the other side's point (and normal when both corners share
// one).  0, GK_ILLEGAL_INPUT, or GK_OUT_OF_MEMORY or an evaluation's
// failure with the quad unsplit (balancing splits already made stay).
int GK_SplitMeshQuad(GK_MESH* pMesh, GK_MESH_QUAD* quad);
// 0 to keep the quad, else why to split it: 1 corner normals too far
// apart, 2 or 3 folded, 4 a top quad with a side of zero length, 5 the
// side's middle does not project into the middle half of its chord, 6 the
// chord height or side length is beyond the mesh limits.  owner unused.
int GK_DefaultQuadTest(void* owner, GK_MESH* pMesh, GK_MESH_QUAD* quad);
// The vertex at exactly (u, v): one waiting in the vertex list of the leaf
// below quad holding (u, v), or of the east (north) neighbour's when (u, v)
// lies on quad's east (north) side, is taken out of that list; else a new
// one, evaluated from quad's quadrant where point or normal is 0.  The
// vertex index or a negative failure.
int GK_MakeMeshVertex(GK_MESH* pMesh, GK_MESH_QUAD* quad, int point, int normal, double u, double v);
// The leaf holding (u, v), searched upwards from *ppQuad when given: a
// point on a side next to a finer neighbour goes to that neighbour's child.
// *side (may be null): 8 on the south or 2 on the north side, plus 4 on
// the west or 1 on the east side.  0, or GK_ILLEGAL_INPUT for a null
// ppQuad.
int GK_FindMeshQuad(double u, double v, GK_MESH* pMesh, GK_MESH_QUAD** ppQuad, int* side);
// The top quad (i, j) holding (u, v), clamped to the grid.  0.
int GK_FindGridQuad(const GK_MESH* pMesh, double u, double v, int* i, int* j);
// The vertex at exactly (u, v) among the corners and the vertex list of
// the leaf holding it, or 0.
int GK_FindMeshVertex(GK_MESH* pMesh, double u, double v);
// The same among the corners alone: a caller that keeps its own vertices
// need not scan a leaf's list, which grows long where the tree is not
// refined at the boundaries.  *leaf (may be null) receives the leaf.
int GK_FindMeshCorner(GK_MESH* pMesh, double u, double v, GK_MESH_QUAD** leaf);
// A new vertex at the head of the vertex list of the leaf holding (u, v),
// found from quad.  The vertex index or GK_OUT_OF_MEMORY.
int GK_AddMeshVertexInQuad(GK_MESH* pMesh, int point, int normal, double u, double v,
                           GK_MESH_QUAD* quad);
// The leaf below quad whose closed box holds (u, v): below the split point
// to the lower and left children, at or above it to the upper and right.
GK_MESH_QUAD* mesh_leaf_below(const GK_MESH* pMesh, GK_MESH_QUAD* quad, double u, double v);
// uv: u start, u end, v start, v end; P and N: 12 doubles, the points and
// normals of corners 0..3 (a zero normal where a corner has none).  Any
// output may be null.
void GK_GetQuadCorners(const GK_MESH* pMesh, const GK_MESH_QUAD* quad, double* uv, double* P,
                       double* N);
