// kv_patch_tree.h: lazily split trees of a surface's span grid for
// intersection by subdivision, and a line clipped to a box.
#pragma once

#include "kv/object/kv_types.h"

// One node of a patch tree: a block of spans of the surface and the box of
// the control points that influence them.
struct KV_PATCH_NODE {
    // The patch: its first control node (the node that starts its first
    // span) and its spans in u and v, counted between distinct knots.
    KV_SNODE* node;
    int32_t nu, nv;
    KV_BOX* box;  // 3-D (the surface's dimension)
    KV_PATCH_NODE* parent;
    KV_PATCH_NODE* a;  // the two halves, null until expanded
    KV_PATCH_NODE* b;
    int32_t use;  // recursions currently using the node
};

// The root of srf's tree: its whole grid, a copy of its box.  Null for a
// surface without spans or when the heap fails.
KV_PATCH_NODE* kv_patch_tree_new(KV_SURFACE* srf);
// 1 with *kind 1 and out[0] = node for a leaf (at most one span each way);
// otherwise 0 with *kind 2 and out[0], out[1] its halves, split now when it
// had none: the direction with more spans (u on a tie) is halved, the first
// half taking (n + 1) / 2 of them.  -1 when the split failed (the node left
// unexpanded) or for null arguments.
int kv_patch_expand(KV_SURFACE* srf, KV_PATCH_NODE* node, int* kind, KV_PATCH_NODE** out);
// Frees the node and its subtree, nulling *node; a node in use or with a
// parent is left alone (and *node kept).
void kv_patch_tree_free(KV_PATCH_NODE** node);

// The interval [t0, t1] of P + t D inside box widened by margin plus the
// distance tolerance, per coordinate (dim of them): 1 found, 0 the line
// misses, -1 unbounded on a side (a side left as it was).
int kv_line_box_clip(const double* P, const double* D, const KV_BOX* box, int dim, double margin,
                     double* t0, double* t1);
