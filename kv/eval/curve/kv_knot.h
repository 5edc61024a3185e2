// kv_knot.h: knot editing on spline node lists: insertion (Boehm) for open
// and periodic splines, bare knot nodes, removal with a deviation test,
// clamping of the ends, and knots from data points.
//
// Insertion snaps t to an existing knot within the tolerance (the left one
// when both are near) and never inserts within the tolerance of a domain
// end; multiplicity counts equal values there.  A knot is never raised
// above the degree.  node0 and noden stay on the same nodes.
#pragma once

#include "kv/object/kv_types.h"

// Out of memory in an insertion: nothing was inserted.
constexpr int KV_INSERT_NO_MEMORY = -1;

// Raises the multiplicity of the knot at t to k; returns how many copies
// were inserted.  Periodic splines keep their wrapped control data.  With a
// result above 0 the cursor moves to the span at t and a Bezier ctype is
// cleared.  0 for a null spline or nothing to insert; KV_INSERT_NO_MEMORY
// when memory ran out (the same from the functions below).
int kv_bs_insert_knot(double t, int k, KV_SPLINE* bs, double tol);
// The same with kv_tol_rel, cursor and ctype left alone.
int kv_bs_add_knot(double t, int k, KV_SPLINE* bs);
int kv_bs_insert_knot_open(double t, int k, KV_SPLINE* bs, double tol);
int kv_bs_insert_knot_per(double t, int k, KV_SPLINE* bs, double tol);
// Inserts bare nodes (zeroed control points for the caller to compute)
// raising the multiplicity of t to k; n grows, the box is left alone.
int kv_bs_insert_knot_nodes(double t, int k, KV_SPLINE* bs);
// Removes one copy of the knot at the cursor.  Mode 0 tests (1 when the
// deviation is within tol), 1 removes within tol, 2 removes always; 1 when
// removed (or removable in mode 0), else 0.
int kv_bs_remove_knot(KV_SPLINE* bs, double tol, int mode);
// Gives the start (which -1), end (1) or both ends (0) full multiplicity
// without changing the curve: 0 done, 1 bad arguments, 2 start impossible,
// 3 end impossible.  A periodic spline becomes closed.
int kv_bs_clamp_ends(KV_SPLINE* bs, int which);
// Sets all knots from the chain of n + 1 data points: kind 0 chord length,
// 1 uniform, 2 centripetal (scaled to span the chord length).
void kv_bs_param_knots(KV_SPLINE* bs, KV_CPOINT* points, int kind);

// Length estimate: from the start point, for every later node up to noden
// the chords to the curve points at the middle of the knot interval and at
// the node's knot (empty intervals add nothing).  0 for null.
double kv_bs_length_est(KV_SPLINE* bs);
