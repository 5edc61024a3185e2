// kv_bs_tree.h: curve subdivision trees.  A node stands for a portion of a
// curve (a run of member splines, or a run of spans of one spline) with a
// box holding it; children are made on the first split and a node is freed
// once no pending pair holds it.  Walkers keep candidate pairs on a counted
// last-in, first-out stack.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// The portion of a node.  Member-spline mode (node null): count splines
// from bs.  Span mode: count non-degenerate spans of bs from node.  index is
// the 1-based position of bs in the curve.
struct KV_BS_RANGE {
    KV_SPLINE* bs;
    KV_NODE* node;
    int32_t count;
    int32_t index;
};

// A leaf is a span-mode node whose count is at most 1.  cp_box is 1 while
// the box is still the provisional one of build or split (control points or
// member boxes), 0 once a leaf's Bezier box replaced it.
struct KV_BS_TREE {
    KV_BS_RANGE* range;
    KV_BOX* box;
    KV_BS_TREE* parent;
    KV_BS_TREE* left;
    KV_BS_TREE* right;
    int32_t refs;
    int32_t cp_box;
};

struct KV_BS_PAIR {
    KV_BS_PAIR* next;
    KV_BS_TREE* a;
    KV_BS_TREE* b;
};

// A root over the whole curve (at least one member), its box a copy of the
// curve's; null when the heap fails, the curve has no member or no box.
KV_BS_TREE* kv_bs_tree_bld(KV_CURVE* crv);
// The whole curve: member-spline mode with two or more members, else span
// mode over the first.
void kv_bs_range_init(KV_CURVE* crv, KV_BS_RANGE* range);
// The two halves of a range of count >= 2, the first of (count + 1) / 2
// items; a half of one member spline turns to span mode.  Degenerate spans
// are stepped over.
void kv_bs_range_halve(const KV_BS_RANGE* range, KV_BS_RANGE* first, KV_BS_RANGE* second);
// Box of the portion: union of member boxes, or of the span's control
// points (convex hull).  0, or -1 when a member's box cannot be had.
int kv_bs_range_box(const KV_BS_RANGE* range, KV_BOX* box, int dim);
// 1 for a leaf (n 1, out[0] the node); else 0 with n 2 and the children
// (made on the first call).  -1 when making them failed: no child linked.
int kv_bs_tree_split(KV_BS_TREE* node, int* n, KV_BS_TREE** out, int dim);
// Frees the node and its subtree unless it is null, held (refs) or has a
// parent; held children survive as roots of their own.
void kv_bs_tree_free(KV_BS_TREE* node, int dim);
// Pushes {a, b} and counts the reference on both; null (refs unchanged)
// when the heap fails.
KV_BS_PAIR* kv_bs_tree_pair_push(KV_BS_TREE* a, KV_BS_TREE* b, KV_BS_PAIR** stack);
// The pair pushed last, its entry freed and its references dropped: 1; 0
// with both null for an empty stack.
int kv_bs_tree_pair_pop(KV_BS_TREE** a, KV_BS_TREE** b, KV_BS_PAIR** stack);
