// kv_sbx.h: subdivision trees of the marching surface-surface intersection
// and the seed stage that pairs their leaves.
//
// A tree halves a surface's non-degenerate knot spans, the longer direction
// first (u on ties), down to single spans (leaves).  The seed stage marks
// the leaves whose boxes come within eps of a leaf box of the other tree,
// gives them patch records, corner points and boundary sections shared
// with the leaf across each side, and pairs them: every leaf of either tree
// lists the leaves of the other it may meet, sorted by their span's corner
// (v first, then u).
//
// Statuses are the KV_BISP_* codes of kv_bisp.h (KV_BISP_HEAP when the
// heap fails); 0 is success.
#pragma once

#include "kv/intersect/ssi/kv_ssi_types.h"

// Both trees, marked, prepared and paired, into *treeA and *treeB.  On a
// failure the stage stops with the trees made so far in *treeA and *treeB
// (for kv_free_ssi_work) and the status in *status; returns *status.  A
// missing tree without a status means the region box excludes a surface.
int kv_ssi_seeds(KV_SURFACE* srfA, KV_SURFACE* srfB, KV_BOX* region, double eps,
                 KV_SBX_NODE** treeA, KV_SBX_NODE** treeB, int* status);

// The root of a new tree over the whole surface, its nodes' boxes from the
// spans' control points (a procedural surface's own span boxes).  With a
// region box, nodes not within eps of it are left out.  Null when nothing
// is left, or with *err (when given) KV_BISP_HEAP when the heap fails.
KV_SBX_NODE* kv_sbx_build(KV_SURFACE* srf, KV_BOX* region, double eps, int* err = nullptr);
// Marks both leaves of every leaf pair whose boxes overlap within eps, and
// every node above a marked leaf.
void kv_sbx_mark(KV_SBX_NODE* a, KV_SBX_NODE* b, double eps);
// For every marked leaf under node: its patch record and box, its corners
// and the boundary sections it makes (sharing them with the leaves across,
// found from root).  Returns *status (set on the first failure).
int kv_sbx_prepare(KV_SURFACE* srf, KV_SBX_NODE* node, KV_SBX_NODE* root, int* status);
// 1 when the leaf makes side k's section in the first pass: the left and
// bottom sides on the surface's own start (not at a pole), and the right
// and top sides unless they lie on the surface's end at a pole or in a
// closed direction.
int kv_sbx_side_test(KV_SURFACE* srf, const KV_SBX_NODE* leaf, int k);
// Pushes a partner entry on a's leaves for every leaf of b whose box and
// bounding slab come within eps.  Returns *status.
int kv_sbx_pair(KV_SBX_NODE* a, KV_SBX_NODE* b, double eps, int* status);
// Merge sort of a partner list by the partner span's corner, v then u.
void kv_sbx_sort(KV_SBX_PARTNER** list);
// Gives every partner of each leaf of treeA an entry naming that leaf.
// Returns *status.
int kv_sbx_mirror(KV_SBX_NODE* treeA, int* status);

// The leaf whose span is `span` into *out (1), or null (0) when no 1 x 1
// leaf of the tree has that span.
int kv_sbx_find_leaf(KV_SBX_NODE* node, KV_SNODE* span, KV_SBX_NODE** out);
// Leaves in tree order; null after the last.
KV_SBX_NODE* kv_sbx_first_leaf(KV_SBX_NODE* node);
KV_SBX_NODE* kv_sbx_next_leaf(KV_SBX_NODE* leaf);
int kv_sbx_count_leaves(KV_SBX_NODE* root);

// Frees the tree with what its leaves own: the sections they made, patch
// records, partner entries with their hit rings; then boxes and nodes.
void kv_sbx_free(KV_SBX_NODE** root);
