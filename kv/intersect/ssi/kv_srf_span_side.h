// kv_srf_span_side.h: the sides of a surface span and what lies across
// them, and the boundary curves of one-span patches.
//
// A span is named by its first grid node.  Its sides: 0 at the start of v,
// 1 at the end of u, 2 at the end of v, 3 at the start of u (counter-
// clockwise in (u, v)); corner k lies where sides k - 1 and k meet.  Knot
// lines are told apart by the identity of their shared knot cells.
#pragma once

#include "kv/object/kv_types.h"

// The span across the side of node's span: the neighbour below, right,
// above or left, wrapping to the far end of a closed direction (form > 0)
// at the surface's own side.  1 with *out and *entry (the neighbour's side
// that borders node's span) set; 0 when there is none or side is not 0..3.
int kv_srf_span_across(KV_SURFACE* srf, KV_SNODE* node, int side, KV_SNODE** out, int* entry);
// The (u, v) at parameter t along the side: side 0 (t, v0), 1 (u1, t),
// 2 (t, v1), 3 (u0, t) of the span [u0, u1] x [v0, v1] at node.
void kv_srf_side_uv(const KV_SNODE* node, int side, double t, double* uv);
// 1 when the span's side is a side of the surface itself.
int kv_srf_node_side_is_bnd(const KV_SURFACE* srf, const KV_SNODE* node, int side);

// The boundary curve of a one-span patch along v at the start (end 0) or
// end (end 1) of u: for a procedural patch its own iso-curve; else a Bezier
// curve of degree mv over the patch's v range whose control points are the
// patch's column at that end, refilled into crv when given.  Null when the
// heap fails or crv does not fit.
KV_SPLINE* kv_srf_edge_crv_u(int end, KV_SURFACE* patch, KV_SPLINE* crv);
// The twin along u at the start or end of v.
KV_SPLINE* kv_srf_edge_crv_v(int end, KV_SURFACE* patch, KV_SPLINE* crv);

// A point on both surfaces by Newton steps from the middle of PA and PB,
// each (u, v) kept in its surface's domain, at 0.01 x the distance
// tolerance.  The passes used (at least 1 on success, as kv_ssx_newton_pt);
// on success the outputs receive both (u, v) and points, and *dist the
// distance of A's point from the starting middle.
int kv_ssi_corner_pt(KV_SURFACE* A, KV_SURFACE* B, const double* uvA, const double* uvB,
                     const double* PA, const double* PB, double* uvA_out, double* uvB_out,
                     double* PA_out, double* PB_out, double* dist);

// Class of a side hit (KV_CSXD: at_t_knot the side-end flag, at_u_knot and
// at_v_knot the other patch's end flags, parallel the tangency flag) of the
// side curve on the other patch: 1 a corner on a corner, 2 a side end on one
// end line or an interior point on a corner, 3 a side end alone, 4 one end
// line alone, 5 a tangency (flagged, or the side's unit tangent within 1e-4
// of the patch's tangent plane), 0 an ordinary crossing.
int kv_ssi_hit_class(const KV_CSXD* hit, KV_SPLINE* side, KV_SURFACE* patch);
