// mesh_tree.h - the mesh's quad tree: the grid of top quads laid out from
// a prepared input, evaluated, tied across singular sides and closed seams,
// and walked leaf by leaf.
#pragma once

#include "gk/mesh.h"
#include "gk/meshin.h"

// Builds the mesh of the input's grid: one vertex per grid point shared by
// up to four top quads, evaluated through eval_grid (or eval_point), grid
// vertices of a singular side sharing one point, the u-end (v-end) side
// sharing the points of the start side when closed (and normals when
// periodic), equal domain corners sharing a point.  The mesh holds no
// pointer into the input.  0 and the mesh in *ppMesh; GK_ILLEGAL_INPUT
// (null arguments, fewer than two grid parameters or parameters that do
// not strictly increase), GK_OUT_OF_MEMORY or an evaluation's failure,
// each with *ppMesh untouched.
int GK_NewMesh(const GK_MESH_INPUT* pInput, GK_MESH** ppMesh);

// fn(pMesh, leaf, arg) for every leaf: the top quads column by column (u
// outer) and below each its children 0..3 depth first.  The first nonzero
// result, or 0.
typedef int (*GK_MESH_LEAF_FUNC)(GK_MESH* pMesh, GK_MESH_QUAD* leaf, void* arg);
int GK_ForEachMeshLeaf(GK_MESH* pMesh, void* arg, GK_MESH_LEAF_FUNC fn);
