// kv_bibez.h: bi-Bezier patches of surface spans, their pool, and the
// changes between Bezier and power-basis coefficients and between the
// Euclidean rational, homogeneous and non-rational storage of surfaces.
//
// A patch is a KV_SURFACE with one span in each direction; its start and
// end knots in each direction are one shared cell each, so writing the two
// cells sets the whole knot vector.  Pooled patches are kept per (mu 0..32,
// mv 0..32, doubles per point 0..4), at most 10 per class, linked through
// their box field; a pooled patch keeps its grid, knot cells and control
// arrays.  Patches outside the classes are built new and deleted on
// release.  The pool is not reentrant and is emptied at kernel clean-up.
#pragma once

#include "kv/object/kv_types.h"

// A patch of that shape with domain [0, 1] x [0, 1], node = node0, a new
// empty box and no property list; control points not initialised.  Null
// for bad arguments (as kv_bld_srf_bez) or when the heap fails.
KV_SURFACE* kv_bibez_new(int mu, int mv, int ratu, int ratv, int dim);
// Returns the patch to its pool, or deletes it; clears the pointer.  0.
int kv_bibez_free(KV_SURFACE** patch);
// Deletes every pooled patch (then releases the box pool).
void kv_bibez_pool_release();
// Forgets the pool's contents without freeing them (first use only).
void kv_bibez_pool_reset();
// Number of patches pooled in a class (-1 for no such class).
int kv_bibez_pool_count(int mu, int mv, int size);

// The bi-Bezier patch of the cached span (srf->node), with the span's
// domain, in patch (which must have the surface's degrees and point size)
// or in a pooled one.  Pole flags follow the span's place; a Euclidean
// rational surface gives a Euclidean patch, a homogeneous one a homogeneous
// patch.  *err: 0 (also with a null result for a zero-length span), 1 dim
// below 1, a missing span, or a patch that does not fit, 2 the procedure
// record of a procedural surface could not be copied.
KV_SURFACE* kv_srf_span_to_bibez(KV_SURFACE* srf, KV_SURFACE* patch, int* err);
// The same in a pooled patch, the span's Bezier net given: homogeneous
// points (dim coordinates, then the weight when rational), node (k, l) at
// net + (k (mv + 1) + l) np, as the surface's patch cache keeps them
// (kv_srf_poly_net).
KV_SURFACE* kv_srf_span_to_bibez_net(KV_SURFACE* srf, const double* net, int* err);
// Power-basis coefficients in place (c[j][i] of s^j t^i on the unit
// parameters); BEZIER01 becomes POWER01, any other type POWER.  A rational
// patch not flagged homogeneous is multiplied by its weights first, its
// flags unchanged.  Returns patch.
KV_SURFACE* kv_bibez_to_pow(KV_SURFACE* patch);
// The inverse in place; stype becomes BEZIER (103).  Returns patch.
KV_SURFACE* kv_pow_to_bibez(KV_SURFACE* patch);

// Kind 1 -> -1: coordinates multiplied by their weights (weights exactly 1
// skipped).  The property list is dropped.
void kv_srf_to_homogeneous(KV_SURFACE* srf);
// Kind -1 -> 1: coordinates divided by weights other than exactly 1 and 0;
// box recomputed; property list dropped.
void kv_srf_to_euclidean(KV_SURFACE* srf);
// A non-rational surface gets weight 1 on every control point and kind 1
// (property list dropped); a rational or null surface is returned as it
// is.  Null when the heap fails (the surface is then unchanged).
KV_SURFACE* kv_srf_make_rational(KV_SURFACE* srf);
