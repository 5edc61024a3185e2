// kv_crv_pt_tan.h: forcing a curve through a point at a parameter with given
// tangent directions on either side, changing it only near that parameter.
//
// The knot at t is raised to full multiplicity, its control point put on
// the point, and the neighbouring control point on each side moved onto
// the tangent line at a distance that keeps the shape of the polygon.
#pragma once

#include "kv/object/kv_types.h"

// Position codes of kv_bs_set_pt_tan_at.
constexpr int KV_PT_TAN_INSIDE = 0;
constexpr int KV_PT_TAN_START = 1;
constexpr int KV_PT_TAN_END = 2;

// Makes crv pass through P at *t with left tangent direction U and right
// one W (any length; dimension of the curve).  *t within 1e-10 of a member
// end is snapped to it and written back; at a joint both members are
// edited.  0 done (also for a zero tangent: nothing changes), 1 when t lies
// on no member, 2 for a periodic or unconnected curve, -1 for a null
// argument, a dimension above 16 or a failed knot insertion (the curve
// unchanged).
int kv_crv_set_pt_tan_at(KV_CURVE* crv, double* t, const double* P, const double* U,
                         const double* W);
// One spline: code KV_PT_TAN_INSIDE, _START (edit at the first control
// point, right side only) or _END (last control point, left side only); U
// and W unit.  0, or -1 when an insertion failed (the spline may then be
// half edited: callers work on a copy).
int kv_bs_set_pt_tan_at(KV_SPLINE* bs, int code, double* t, const double* P, const double* U,
                        const double* W);
// Places the control point next to node (the point's node, on the curve)
// on side 0 (right, along T) or 1 (left, along -T) on the tangent line
// through P.  0, or -1 when an insertion failed.
int kv_bs_set_side_tan(int side, KV_SPLINE* bs, KV_NODE* node, const double* P, const double* T);
// Moves cp1 to P + x T: x keeps the ratio of the polygon's legs cp0-cp1 and
// cp1-cp2 where that gives a sensible length, else |cp1 - cp0|.
void kv_tan_cp_place(const double* P, const double* T, const double* cp0, double* cp1,
                     const double* cp2, int dim);
