// kv_te_sing.h: the test for a trimmed edge that runs along a collapsed side
// of its face's surface (a singular edge at a pole).
#pragma once

#include "kv/object/kv_types.h"

// The side along which the degenerate edge runs: 1 bottom (v = vmin), 2
// right (u = umax), 3 top (v = vmax), 4 left (u = umin); 0 when the edge is
// no such edge.  It qualifies when it has neither a twin nor a 3-D curve and
// its pedge is one straight, non-rational 2-D segment lying on a side that the
// surface collapses to a point.  With strict set the segment's knots must run
// with the side as the natural boundary lays it out.  For a non-zero result
// the pole (the surface's point at the segment's start, the surface's
// dimension) is written to pole when given.
int kv_q_te_sing(KV_TEDGE* te, int strict, double* pole);
