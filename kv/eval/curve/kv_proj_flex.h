// kv_proj_flex.h: where a spline's projection on a direction changes the
// sense of its bending (the second derivative of p . C vanishes), and knots
// inserted there so that no span bends both ways along p.
#pragma once

#include "kv/object/kv_types.h"

// The parameters in the open span where (p . C)'' vanishes, C the Bezier
// span (rational: the numerator of the quotient's second derivative); the
// span is turned into power form in place.  Their count (at most 3m), 0 for
// a projection whose second derivative vanishes throughout.
int kv_bez_proj_flex_roots(KV_SPLINE* bez, const double* p, double* ts);
// Inserts a single knot at each such parameter of every span of bs: the
// number inserted, or -1 when the heap failed (knots inserted before stay).
int kv_bs_split_proj_flex(KV_SPLINE* bs, const double* p);
