// kv_crv_ring.h: operations on the member rings of curves and on single
// splines that the rings need: reversing and shifting parameters, copying
// rings, adding and moving members, domains, and walking a curve span by
// span.
//
// A spline belongs to exactly one ring at a time; every operation that
// changes a curve's ring keeps its nbs, bs0, bs and box up to date.  Members
// added to a connected curve (form >= 0) are parameter-chained: each starts
// where the one before it ends.
#pragma once

#include "kv/object/kv_types.h"

// Single splines ---------------------------------------------------------------

// Reverses the direction in place: knots negated and reversed (shared runs
// kept), control points reversed, node = node0, cached properties dropped.
// [t0, t1] becomes [-t1, -t0].  Returns node0 (null for null).
KV_NODE* kv_bs_reverse(KV_SPLINE* bs);
// kv_bs_reverse, then shifted back so that the domain starts at t0 again.
void kv_bs_reverse_keep_t(KV_SPLINE* bs);
// Moves every knot so that the domain starts at t; properties dropped.
void kv_bs_shift_t(double t, KV_SPLINE* bs);
// Copies of every spline of bs's ring, in a ring of their own in the same
// order; the copy of bs, or null (nothing left allocated).
KV_SPLINE* kv_bs_ring_copy(KV_SPLINE* bs);

// Curves -----------------------------------------------------------------------

// Appends one spline (made a ring of one first) after the last member;
// nothing else: no count, chaining or box.  The builders' glue.
void kv_crv_ring_append(KV_CURVE* crv, KV_SPLINE* bs);

// Adds bs, or bs's whole ring, after the last member: a spline with a null
// neighbour link is first cut loose into a ring of one.  An empty curve takes
// bs as bs0 and bs (and bs's dimension when it has none); members are chained
// when the curve's form >= 0; nbs and the box grow.  Nothing for null.
void kv_crv_add_bs(KV_CURVE* crv, KV_SPLINE* bs);

// Deep copy into the empty curve dst, or a new curve when dst is null; null
// when crv is null or a member copy fails (a new curve is then deleted).
KV_CURVE* kv_crv_copy(KV_CURVE* crv, KV_CURVE* dst);

// Shifts the first member to start at t and chains the others.
void kv_crv_set_start_t(double t, KV_CURVE* crv);
// [start knot of bs0, end knot of the last member]: 0, or -1 for a null or
// empty curve or a null output.
int kv_crv_domain(KV_CURVE* crv, double* out);
// Moves every knot of every member by -(s + e), s and e the curve's start and
// end: after a reversal by negation ([s, e] became [-e, -s]) the domain is
// [s, e] again.  Knots outside the members' domains move too, so that the
// knot vectors stay ascending.
void kv_crv_flip_domain(KV_CURVE* crv);
// -1 with *t = start when t < start + kv_tol_rel; 1 with *t = end when
// t >= end - kv_tol_rel; 0 otherwise; -2 for a null curve.
int kv_crv_clamp_t(KV_CURVE* crv, double* t);

// The span cursor is the curve's bs and that member's node.  Empty spans
// are passed over.  prev moves to the span before the cursor (from a
// member's first span to the last span of the member before it): 1, or 0
// without moving at the first span of an open curve (form 0).
int kv_crv_prev_span(KV_CURVE* crv, KV_SPLINE** bs, KV_NODE** node);
// The span after the cursor, without moving: 1, or 0 at the last span of an
// open curve.
int kv_crv_peek_next_span(KV_CURVE* crv, KV_SPLINE** bs, KV_NODE** node);
// kv_crv_peek_next_span, then the cursor moves there.
int kv_crv_next_span(KV_CURVE* crv);

// bs0 becomes the old last member; every member reversed (kv_bs_reverse) and
// its links exchanged.  Each member's domain is negated, not re-chained.
void kv_crv_reverse_ring(KV_CURVE* crv);
// Reverses the curve keeping its domain.
void kv_crv_reverse(KV_CURVE* crv);
