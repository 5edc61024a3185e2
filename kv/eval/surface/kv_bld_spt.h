// kv_bld_spt.h: point grids (KV_SP_ARRAY): the array object and its grid
// of KV_SPOINT nodes, linked both ways along rows (unext, uprev) and
// columns (vnext, vprev), each owning a point of dim doubles.
#pragma once

#include "kv/object/kv_types.h"

// A new array (generic create, class 10) with a zeroed grid of nu columns by
// nv rows, spn at the top-right node and an empty box of dim coordinates
// (none for dim 0).  nu = nv = 0 gives an empty array; null for negative
// sizes, one size 0 and the other not, or when the heap fails.
KV_SP_ARRAY* kv_sp_array_new(int nu, int nv, int dim);
// Generic delete of *array; the pointer is cleared.  Nothing for null.
void kv_sp_array_free(KV_SP_ARRAY** array);
// The first node (bottom left) of a new grid of nu x nv nodes, built row by
// row, each node holding a zeroed point of dim doubles (no point for dim
// 0).  Null for nu or nv below 1, or when the heap fails (nothing is left).
KV_SPOINT* kv_sp_grid_new(int nu, int nv, int dim);
// A new node with these links and point (taken over); each given neighbour
// gets the reverse link.  Null when the heap fails (the point stays the
// caller's).
KV_SPOINT* kv_sp_node_new(KV_SPOINT* unext, KV_SPOINT* uprev, KV_SPOINT* vnext, KV_SPOINT* vprev,
                          double* P);
// Frees every node of the grid of *first and its point, walking a
// serpentine: along the first row, up one node, back along the second row,
// and so on.  *first is cleared.  0 (also for a null address or grid).
int kv_sp_grid_free(KV_SPOINT** first, int dim);
// Unlinks the node (each neighbour's link to it becomes the node's own link
// beyond it) and frees its point and the node; the pointer is cleared.  0.
int kv_sp_node_free(KV_SPOINT** node, int dim);
