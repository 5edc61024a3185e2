// kv_crv_query.h: questions about one-parameter objects and their control
// data: closure and periodicity, clamped ends, Bezier form.
#pragma once

#include "kv/object/kv_types.h"

// 2 periodic control data, 1 closed (start and end points meet within dtol,
// or relative to their size when dtol <= 0), 0 open (also for an object
// without dimension or domain).
int kv_q_closed(KV_OB* ob, double ptol, double dtol);

// The periodic part of that test for a spline of degree above 1: 1 when the
// control data wrap around (points within dtol, knot intervals within ptol).
int kv_bs_periodic_data(KV_SPLINE* bs, double ptol, double dtol);

// 1 when the end knot (end 1) or start knot (end 0) has full multiplicity;
// always 1 for degree 1; 0 for null.
int kv_bs_end_clamped(KV_SPLINE* bs, int end);
int kv_bs_clamped(KV_SPLINE* bs);
// 1 when the spline is one Bezier span (power bases never are).
int kv_bs_is_bezier(KV_SPLINE* bs);
