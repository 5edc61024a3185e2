// kv_node.h: the node list of a spline.  One node per knot; the spline of
// degree m and n spans has n + 2m - 1 nodes: m - 1 knot-only nodes, node0,
// ..., noden (n steps after node0), and m - 1 more.  Equal neighbouring
// knots share one heap double; the double belongs to its run of nodes and
// is freed with the last of them.
#pragma once

#include <cstddef>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/kv_types.h"

// A new node holding the given Pw and t pointers (not copies), linked
// between prev and next (either may be null); null when the heap fails.
// The node is cut from a neighbour's block while it has room.
KV_NODE* kv_bld_node(KV_NODE* next, KV_NODE* prev, double* Pw, double* t);
// The same, the node cut from blk (the heap when null or full).
KV_NODE* kv_bld_node_in(KV_BLOCK* blk, KV_NODE* next, KV_NODE* prev, double* Pw, double* t);

// Block space for a whole node list of degree m and n spans: its nodes,
// their n + m control points of ncoord doubles and a knot cell per node.
size_t kv_bs_block_bytes(int m, int n, int ncoord);

// Unlinks one node, frees its Pw (ncoord doubles), its knot unless a
// neighbour shares it, and the node; clears the pointer.
void kv_node_free(KV_NODE** node, int ncoord);

// Frees the whole list through `node`, each shared knot double once.
void kv_node_list_free(KV_NODE** node, int ncoord);

// Fills a built spline: node0 becomes current and gets the knot t (shared
// with the m - 1 nodes before it), the point P and, when rational, weight w.
void kv_set_node_first(KV_SPLINE* bs, double t, const double* P, double w);
// Advances the current node; it gets a new knot *t or, for null, shares the
// previous node's knot; and the point P (and w).
void kv_set_node_next(KV_SPLINE* bs, const double* t, const double* P, double w);

// A new knot double holding value, for a node list; null when the heap fails.
double* kv_node_new_knot(double value);
// The same, cut from blk (the heap when null or full).
double* kv_node_new_knot_in(KV_BLOCK* blk, double value);
// Points the node at the knot double t (may be null); its old double is
// freed unless it is t or a neighbour still holds it.
void kv_node_set_knot(KV_NODE* node, double* t);

// Length of the run of nodes sharing the node's knot pointer; 0 for a null
// node or knot.
int kv_node_mult(const KV_NODE* node);

// Gives dst (a node list of the same shape) its own knot doubles with the
// values and the sharing pattern of src.  0, or -1 when the heap fails.
int kv_bs_copy_knots(KV_SPLINE* src, KV_SPLINE* dst);

// Writes every knot into knots[-(m-1) .. n+m-1] (node0's knot at index 0).
void kv_bs_get_knots(KV_SPLINE* bs, double* knots);

// Doubles per control point: dim, plus the weight when rational.
inline int kv_bs_ncoord(const KV_SPLINE* bs)
{
    return bs->dim + (bs->rat ? 1 : 0);
}
