// kv_bs_end.h: work on the end spans of splines: the local knot-insertion
// sweep that re-expresses a span with its end knots moved, and the exact
// values of a spline at the ends of its domain.
#pragma once

#include "kv/object/kv_types.h"

// The sweep behind the end moves.  P holds the m + 1 control points of one
// span (np doubles each, contiguous) and K its 2m knots in ascending order,
// the span being [K[m-1], K[m]].  Inserts t m times at the left of the
// window; afterwards P[0 .. m-1] with K[0 .. m-1] = t are the control points
// of the same polynomial with its m start knots equal to t (P[m] and
// K[m .. 2m-1] unchanged).  t must lie below K[m].
void kv_bs_knot_shift(double* P, double* K, double t, int m, int np);

// The same with the right end of the window moved to t (t above K[m-1]):
// afterwards P[1 .. m] and K[m .. 2m-1] = t describe the span ending at t.
void kv_bs_knot_shift_end(double* P, double* K, double t, int m, int np);

// The two sweeps refusing every divisor (knot difference) not above kv_eps:
// false there, P and K then partly swept.
bool kv_bs_knot_shift_checked(double* P, double* K, double t, int m, int np);
bool kv_bs_knot_shift_end_checked(double* P, double* K, double t, int m, int np);

// Copies the window of the span starting at node s: P gets the m + 1
// points s .. s+m (np doubles each, contiguous), K the 2m knots of the nodes
// s-m+1 .. s+m.  With `homogeneous`, points stored with the weight beside
// the coordinates are multiplied out.  False when a node, knot or point is
// missing.
bool kv_bs_load_window(const KV_SPLINE* bs, KV_NODE* s, double* P, double* K, bool homogeneous);

// The stored coordinates (dim values, plus the weight when rational, in the
// spline's own form) of the curve at the start (end 0) or end (1) of its
// domain, exact for clamped and unclamped ends alike.  0, or -1 for a spline
// whose end span is missing or empty.
int kv_bs_end_raw(KV_SPLINE* bs, int end, double* out);

// The Euclidean point (dim values) at the start or end of the domain.
int kv_bs_end_euclid(KV_SPLINE* bs, int end, double* P);
