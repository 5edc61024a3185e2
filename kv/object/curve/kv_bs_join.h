// kv_bs_join.h: splitting a spline at a parameter and joining two splines
// end to start, both on the node lists in place (no re-interpolation: the
// pieces are exactly the curve).
#pragma once

#include "kv/object/kv_types.h"

// The new spline holding [t0, t], linked into bs's ring just before bs,
// while bs keeps [t, t1].  Both ends are clamped (a periodic spline becomes
// closed) and the knot t is raised to full multiplicity.  Null when t is at
// (within kv_tol_rel of) the start or before it; bs itself when t is at the
// end or beyond; both with bs unchanged.  A failed cut (the heap) is null
// too, with *err set to 1 (0 otherwise) and bs unchanged.
KV_SPLINE* kv_bs_split(KV_SPLINE* bs, double t, int* err = nullptr);

// Appends b to a: b's knots shifted to start at a's end, a rational b
// rescaled to a's end weight, a's end and b's start clamped, the node lists
// spliced; b is freed and *b cleared.  Returns a's form (1 when the joined
// spline closes).  -2 without changing anything when either is null or the
// two differ in dimension, degree or rational kind.
int kv_bs_join(KV_SPLINE* a, KV_SPLINE** b);
// -2 when either is null, the dimensions differ, a's end and b's start do
// not meet (squared distance above kv_tol_tiny) or either is closed; -1 when
// the degrees or rational kinds differ; else kv_bs_join.
int kv_bs_try_join(KV_SPLINE* a, KV_SPLINE** b);
