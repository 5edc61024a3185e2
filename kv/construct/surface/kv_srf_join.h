// kv_srf_join.h: in-place edits of a surface's parametrisation that keep
// its shape: joining a second surface onto the end of a first in u or v,
// the test whether two surfaces can be joined, linear reparametrisation,
// shifting and reversing a direction.
//
// Knot values are shared cells: a reparametrisation changes every distinct
// cell of the direction once, so multiplicities are kept; the exact domain
// ends are written last.  A BEZIER01 or POWER01 type is reset to 0 when
// the domain is no longer [0, 1] x [0, 1].
#pragma once

#include "kv/object/kv_types.h"

// Appends *b to a in u: b is moved to start at a's umax (shifted when the
// gap exceeds 1e-10, else only its start knot taken as a's umax), its first
// column (a copy of a's last) dropped, and the joint keeps a's end
// multiplicity; nu grows by b's nu + mu - 1.  b is consumed and *b set to
// null; a keeps its identity (its grid is replaced), stype becomes 0, box,
// closed flags and pole flags decided, property list dropped.  Nothing is
// done (and *b stays the caller's) when either is missing, when they differ
// in dimension, degrees, span count across or rational kinds, when a is not
// clamped at its u end or b not at its u start, or when the heap fails.
void kv_srf_join_u(KV_SURFACE* a, KV_SURFACE** b);
void kv_srf_join_v(KV_SURFACE* a, KV_SURFACE** b);
// 1 when b can be appended to a in u: equal dimension, degrees, nv and
// rational kinds, and a's last column and b's node0 column agree (v knots
// within the parametric tolerance 1e-10, control points within a squared
// distance of 1e-12, the weight included).  Else 0 (also for null).
int kv_srf_can_join_u(KV_SURFACE* a, KV_SURFACE* b);
// The u (v) domain mapped linearly onto [a, b]; control points and box
// unchanged, property list dropped.  1; 0 for a null surface or an empty
// domain (nothing changed).
int kv_srf_reparam_u(KV_SURFACE* srf, double a, double b);
int kv_srf_reparam_v(KV_SURFACE* srf, double a, double b);
// Direction 0 u, any other v.
int kv_srf_reparam(KV_SURFACE* srf, int dir, double a, double b);
// The direction's domain moved to start at s, its length kept.
void kv_srf_shift_u(double s, KV_SURFACE* srf);
void kv_srf_shift_v(double s, KV_SURFACE* srf);
// Reverses the direction in place: the domain [lo, hi] becomes [-hi, -lo]
// (every distinct knot value negated once, the order of the knots and of
// each line's control points reversed), pole flags 1 and 2 exchanged; the
// surface's points are unchanged.  Property list dropped.
void kv_srf_reverse_u(KV_SURFACE* srf);
void kv_srf_reverse_v(KV_SURFACE* srf);
