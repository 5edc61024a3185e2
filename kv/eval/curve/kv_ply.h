// kv_ply.h: polynomial segments.  A segment is a one-span curve held in up
// to three forms (rational Bezier, homogeneous Bezier, power basis), each
// made on demand from the others, with a cached capsule tree, for the
// curve intersections and point-on-segment tests.
//
// The forms are one-span curves of the Bezier pool owned by the segment;
// hom_form is the same object as bez_form when the segment is polynomial.
// A segment caching a tree holds `keep` uses of its root.
#pragma once

#include <cstdint>

#include "kv/eval/curve/kv_cap_util.h"
#include "kv/object/kv_types.h"

struct KV_PLY {
    int32_t dim;          // 0: kv_ply_free leaves the forms alone
    KV_SPLINE* bez_form;  // rational Bezier (Euclidean coordinates and weights)
    KV_SPLINE* hom_form;  // homogeneous Bezier
    KV_SPLINE* pow_form;  // power basis
    KV_CAPTREE* tree;     // cached capsule tree
    int32_t keep;         // uses held on the tree; 0 hands it to the caller
};

// The span of a spline to make a segment of: the span starting at `node`
// (a node of bs); with want_box set the segment's Bezier box is copied to
// box_min/box_max (dim coordinates).
struct KV_PLY_REQ {
    KV_SPLINE* bs;
    KV_NODE* node;
    int32_t want_box;
    double box_min[3];
    double box_max[3];
};

// A segment with no forms, no tree and keep 1; null when the heap fails.
KV_PLY* kv_ply_new(int dim);
// Returns the forms to the pool (dim non-zero), lowers the cached tree's
// use count by keep (not below 0) and releases it, frees the segment and
// clears the pointer.
void kv_ply_free(KV_PLY** ply);
// *out = a new segment whose bez_form (curve type BEZIER) is the span asked
// for.  1 when the box was asked for (then copied and want_box cleared),
// else 0.  On failure (zero-length span, bad input, no memory) *out is null,
// 0 is returned and the request is unchanged.
int kv_ply_from_span(KV_PLY_REQ* req, KV_PLY** out);

// The forms, made from the others when missing (and cached); null when the
// segment has no form or the heap fails (the segment is then unchanged).
KV_SPLINE* kv_ply_bez(KV_PLY* ply);
KV_SPLINE* kv_ply_homog(KV_PLY* ply);
KV_SPLINE* kv_ply_pow(KV_PLY* ply);

// The capsule tree's root: the cached one (handed over and no longer cached
// when keep is 0), else a new root over the segment's interval ([0, 1] for
// BEZIER01) bounding the whole span, cached with use count keep when keep
// is non-zero.  Null with *err 1 when it cannot be built.
KV_CAPTREE* kv_ply_captree(KV_PLY* ply, int32_t* err);
// 1 with *t when P lies within 1e-6 of the segment.  *err 1 when the tree
// cannot be built, 2 when a split failed.
int kv_ply_pt_on(KV_PLY* ply, const double* P, double* t, int32_t* err);
// The capsule search from *node, which it consumes (released under the
// tree's rule): 1 with *t when found; *err 2 when a split failed.
int kv_ply_pt_search(KV_PLY* ply, KV_CAPTREE** node, const double* P, double* t, int32_t* err);
// Newton projection of P on the power form within [t0, t1] from *t (at most
// ten steps); 1 when the last evaluated point lies within 1e-6 of P.  *t
// receives the parameter reached.
int kv_ply_newton(KV_PLY* ply, const double* P, double t0, double t1, double* t);
