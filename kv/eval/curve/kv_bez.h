// kv_bez.h: Bezier spans of splines and the pools of one-span curves and
// boxes that make them cheap.
//
// A one-span curve (Bezier curve) is a KV_SPLINE with n = 1: node0 and the
// m - 1 nodes before it share the start knot double, noden and the m - 1
// nodes after it the end knot double.  Extraction and power-basis arithmetic
// work in homogeneous form.
//
// Pools: curves are kept per (degree 0..32, doubles per point 0..4), at most
// 10 per class, linked through `next`; boxes per dimension 1..4, at most 660,
// linked through the first word of their min array.  A pooled curve keeps its
// node list, knot doubles and coordinate arrays; taking it out gives it the
// shape asked for (dimension, rational flag, curve type, form, domain [0, 1])
// exactly as a new one.  Curves and boxes outside the classes are built new
// and deleted on release.  Not reentrant; the pools are emptied at kernel
// clean-up.
#pragma once

#include "kv/object/kv_types.h"

// Pools ------------------------------------------------------------------------

// A one-span curve of degree m, domain [0, 1], node = node0, a new empty box,
// no property list; its control points are not initialised.  Null for m < 1,
// dim < 1, rat outside -1..1 or when the heap fails.
KV_SPLINE* kv_bez_new(int m, int rat, int ctype, int dim);
// Returns a curve to its pool (taking it out of any ring first) or deletes
// it; clears the pointer.  0.
int kv_bez_free(KV_SPLINE** bez);
// A pooled or new box of dim coordinates, empty (stale).
KV_BOX* kv_box_get(int dim);
// Pools the box or frees it; clears the pointer.  0.
int kv_box_put(KV_BOX** box, int dim);
void kv_bez_pool_release();
void kv_box_pool_release();
void kv_bez_pool_reset();

// Extraction and conversions ---------------------------------------------------

// Gives the curve dim coordinates; a box it has is replaced by an empty one
// of the new dimension when that differs (the corners are sized for the
// old one).
void kv_bez_set_dim(KV_SPLINE* bez, int dim);

// The m + 1 control-point arrays of a one-span curve, from node0 on, into
// pts; false when a node or an array is missing.
bool kv_bez_points(KV_SPLINE* bez, double** pts);

// The Bezier curve of the cached span [a, b] of bs (bs->node), with domain
// [a, b], in bez (which must have bs's degree and doubles per point) or in a
// new pooled curve.  A Euclidean rational bs gives a Euclidean result, a
// homogeneous one a homogeneous result.  Null when bs or its span is
// missing or of zero length, or bez does not fit.
KV_SPLINE* kv_bs_span_to_bez(KV_SPLINE* bs, KV_SPLINE* bez);
// The same restricted to [a', b'] within the span (t0, t1 replace the span
// ends when more than kv_tol_rel inside).  err: 0 success, 1 zero-length span
// (or bad input), 2 the interval misses the span, 3 a blend divides by a
// knot difference below kv_eps.
KV_SPLINE* kv_bs_span_to_bez_sub(KV_SPLINE* bs, double t0, double t1, KV_SPLINE* bez, int* err);
// In place to power-basis coefficients on the unit parameter of the span
// (rational curves end homogeneous); BEZIER01 becomes POWER01, any other
// type POWER.  Returns bez.
KV_SPLINE* kv_bez_to_pow(KV_SPLINE* bez);
// The inverse; a homogeneous result goes back to Euclidean form; box, form
// and curve type recomputed.  Returns bez.
KV_SPLINE* kv_pow_to_bez(KV_SPLINE* bez);
KV_SPLINE* kv_bs_span_to_pow(KV_SPLINE* bs, KV_SPLINE* bez, int* err);

// rat 1 -> -1: coordinates multiplied by their weights.
void kv_bs_to_homogeneous(KV_SPLINE* bs);
// rat -1 -> 1: coordinates divided by their weights (weights exactly 1 or 0
// skipped), box recomputed.
void kv_bs_to_euclidean(KV_SPLINE* bs);
