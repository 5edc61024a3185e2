// kv_crv_tan.h: perpendicular feet and tangent points of curves seen from
// a point.
#pragma once

#include "kv/object/kv_types.h"

// Kinds of the tangent records of kv_crv_tan_from_pt.
enum {
    KV_TAN_INSIDE = 0,       // a tangent point inside a span, or a joint found from both sides
    KV_TAN_SPAN_START = 1,   // a tangent point at the start of a span
    KV_TAN_SPAN_END = -1,    // a tangent point at the end of a span
    KV_TAN_LINE_START = 2,   // a straight stretch pointing at the point begins
    KV_TAN_LINE_END = -2,    // such a stretch ends
    KV_TAN_LINE_AT_TAN = 3,  // a stretch beginning at a tangent point already recorded
    KV_TAN_END_AT_TAN = -3,  // a stretch end that meets a following tangent point
};

// Among the feet of the perpendiculars from Q on the curve, the one
// nearest P: 1 with its parameter in *t (the curve's bs and that member's
// node at it), 0 when there is none.  *status (may be null) is 0.
int kv_crv_perp_from_pt(KV_CURVE* crv, const double* Q, const double* P, double* t, int* status);

// The points of the curve within [t0, t1] whose tangent line passes through
// P, in the plane of normal `normal` (3-D curves; null: the curve's own
// plane) or the curve's own plane (2-D).  Up to cap records go to params and
// kinds (the kinds above), their number to *count.  Returns *status: 0 done,
// 1 a 3-D curve that is not planar and no normal given, 2 the range misses
// the domain, 3 a span could not be extracted, 4 a span could not be taken
// to the plane; -1 bad arguments.
int kv_crv_tan_from_pt(KV_CURVE* crv, const double* P, const double* normal, double t0, double t1,
                       int cap, double* params, int* kinds, int* count, int* status);
