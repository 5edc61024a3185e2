// kv_tribez.h: the triangular Bezier patch class KV_TRIBEZIER (type 19,
// parent KV_POB2).
//
// One patch of any degree over u >= 0, v >= 0, u + v <= 1, with w = 1 - u - v:
// P(u, v) = sum over i + j + k = degree of degree! / (i! j! k!) v^i u^j w^k
// P(i, j).  The point (i, j), m = i + j, is stored at i + m (m + 1) / 2, so
// the net runs in rows m = 0 .. degree; row m = degree is the side u + v = 1,
// the points with j = 0 the side u = 0, those with i = 0 the side v = 0.  A
// rational patch keeps dim coordinates multiplied by the weight, then the
// weight.
//
// kv_tribez.cpp holds the class record, the evaluation, the iso-curves and
// the draw; kv_tribez_io.cpp the dump and the stream body.
#pragma once

#include <cstddef>

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_tribez(KV_CLASS** table);

// Doubles of the control net, (dim + rat) (degree + 1) (degree + 2) / 2.
size_t kv_tribez_count(const KV_TRIBEZIER* t);

// Slot 38: P, Pu, Pv, Puu, Puv, Pvv (the first (n + 1)(n + 2) / 2, null ones
// skipped) at (u, v) by the triangle de Casteljau construction; the quadrant
// is ignored.  0 for a polynomial patch; a rational one 2, or 1 where its
// weight vanishes (the point and the first partials, taken as the limit
// along the parameter direction whose weight partial is larger, v on a
// tie); -1 for n outside 0 .. 2, a patch without points, a failed
// allocation, a vanishing weight whose direction gives no limit, or a result
// below n; -2 where the weight vanishes but the point does not.
int kv_tribez_eval(double u, double v, KV_OB* ob, int quadrant, int n, double** P);

// The iso-curve u = t (dir 1), v = t (dir 2) or u + v = 1 - t (dir 0) as a
// Bezier curve of the patch's degree and dimension (homogeneous when the
// patch is rational) over [0, 1 - t], parametrised as P(t, s), P(s, t) and
// P(1 - t - s, s).  Null for another direction, a patch without points, t
// outside [-1e-10, 1 - 1e-10] or a failed allocation.
KV_SPLINE* kv_tribez_iso(KV_TRIBEZIER* t, double s, int dir);
