// kv_cap_util.h: capsule trees.  A node bounds the arc of one curve over
// [t0, t1] by a capsule; children over the two halves are made on demand by
// the midpoint split and kept until the node is released.  The tree does
// not hold the curve: callers pass the curve the root was built for.
//
// Release rule: a node with a non-zero use count or with a parent is never
// freed; freeing a node detaches its children and releases each by the same
// rule, so pinned children survive as roots.
#pragma once

#include <cstdint>

#include "kv/eval/curve/kv_capsule.h"
#include "kv/object/kv_types.h"

struct KV_CAPTREE {
    double t0;
    double t1;
    int32_t use_count;    // holders pinning the node
    KV_CAPTREE* parent;   // null for a root
    KV_CAPTREE* left;     // [t0, (t0 + t1)/2]; both children or neither
    KV_CAPTREE* right;    // [(t0 + t1)/2, t1]
    KV_CAPSULE* capsule;  // always present; owned
};

// An uninitialised capsule, or null when the heap fails.
KV_CAPSULE* kv_cap_new();
void kv_cap_free(KV_CAPSULE** cap);
// Copies axis_len, radius, bend and dim coordinates of start and axis_dir
// into dst (a new capsule when null); returns dst, null when the heap fails.
KV_CAPSULE* kv_cap_copy(const KV_CAPSULE* src, KV_CAPSULE* dst, int dim);

// A new node with no children and a fresh capsule (cap copied into it when
// given); null when the heap fails.
KV_CAPTREE* kv_captree_new(double t0, double t1, int use_count, KV_CAPTREE* parent,
                           const KV_CAPSULE* cap, int dim);
// Releases *node under the release rule; the pointer is cleared only when
// the node was freed.
void kv_captree_free(KV_CAPTREE** node);
// Gives the node its two children with their capsules.  *err 0, also for a
// node already split (its children stay); 1 when the children could not be
// made or filled: then none are left and the node stays a leaf.
void kv_captree_split(KV_CAPTREE* node, KV_SPLINE* crv, int32_t* err);

// Fills caps[i] for [p[i], p[i + 1]] (i < n) of the one-span curve crv
// (Euclidean or homogeneous storage; parameters outside the span use it
// whole).  *status: 0; 1 a procedural curve's chord bound failed; 2 a
// rational control point of an interval weighs below kv_eps10 (both
// reported through the error hook); 3 bad input, more than nine intervals
// or no memory.  Capsules filled before a failure stay filled.
void kv_cap_build(KV_SPLINE* crv, int n, const double* p, KV_CAPSULE** caps, int32_t* status);

// 1 when P lies within radius + tol of the capsule's axis segment.
int kv_cap_pt_near(const KV_CAPSULE* cap, const double* P, double tol, int dim);
// Distance of the two axis segments less both radii; 0 when not positive.
double kv_cap_dist(const KV_CAPSULE* a, const KV_CAPSULE* b, int dim);
