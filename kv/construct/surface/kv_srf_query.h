// kv_srf_query.h: read-only questions about a surface's sides.
//
// Sides are numbered counter-clockwise: 0 is v = vmin (the row of node0),
// 1 is u = umax, 2 is v = vmax, 3 is u = umin.  poleu 1 marks side 3, 2 side
// 1; polev 1 marks side 0, 2 side 2; 3 both.
#pragma once

#include "kv/object/kv_types.h"

// Multiplicity of the end knot of the side, counted from the domain corner
// outwards (the starting node included).  side must be 0..3; 0 for a null
// surface or another side.
int kv_srf_side_mult(KV_SURFACE* srf, int side);
// 1 when the side collapses to a point: the pole flags decide when either is
// set; otherwise a clamped side whose control points all lie within
// (box diagonal)^2 kv_eps (squared distance; 1e-12 without a box) of its
// first point.  0 otherwise, for a null surface or a side outside 0..3.
int kv_srf_edge_singular(KV_SURFACE* srf, int side);
// 1 when the corners of the first patch have equal opposite sides: the edge
// vectors P10 - P00 and P11 - P01, and P01 - P00 and P11 - P10, agree within
// kv_tol_dist over the first three coordinates (homogeneous points divided
// by their weights); else 0.
int kv_srf_is_parallelogram(KV_SURFACE* srf);
// 1 when the direction's knots are clamped at both ends (the mu - 1 nodes
// before node0 share its u cell value, the mu - 1 after noden share noden's)
// or its degree is 1; else 0 (also for a null or incomplete surface).
int kv_srf_clamped_u(KV_SURFACE* srf);
int kv_srf_clamped_v(KV_SURFACE* srf);
// 1 when the surface is one Bezier patch: one span each way and both
// directions clamped; POWER and POWER01 answer 0, BEZIER01 answers 1.
int kv_srf_is_bezier(KV_SURFACE* srf);
// 1 when a side not flagged as a pole has two consecutive control points
// within tol of each other (homogeneous points divided by their weights; a
// weight of magnitude at most machine epsilon answers 1); else 0.
int kv_srf_side_dup_pts_tol(KV_SURFACE* srf, int side, double tol);
// The same with the box diagonal times machine epsilon as tolerance (the
// distance tolerance without a box).
int kv_srf_side_dup_pts(KV_SURFACE* srf, int side);

// Number of spans of non-zero length in u (v) from node0 to noden.
int kv_srf_nspans_u(KV_SURFACE* srf);
int kv_srf_nspans_v(KV_SURFACE* srf);
// 1 when the direction is periodic (form 2) and both domain end knots are
// simple, else 0.
int kv_srf_periodic_u(KV_SURFACE* srf);
int kv_srf_periodic_v(KV_SURFACE* srf);
// 1 when the side is flagged as a pole, or is clamped and its first or last
// control-polygon leg is shorter than the tolerance of
// kv_srf_side_dup_pts; else 0.
int kv_srf_side_end_legs(KV_SURFACE* srf, int side);
// The collapsed side (0..3) on which (u, v) lies within ten machine epsilons
// of the domain's length, tested in side order; -1 for none or a null surface.
int kv_srf_pole_side(KV_SURFACE* srf, double u, double v);
// -1, 2, -2, 1 for a point on collapsed side 0, 1, 2, 3; 0 otherwise or when
// neither pole flag is set.
int kv_srf_pole_code(KV_SURFACE* srf, double u, double v);
// 1 when the value lies on a knot within kv_tol_rel (also just outside the
// domain), 0 inside a span or farther outside.  The span cache is restored.
int kv_srf_u_on_knot(double u, KV_SURFACE* srf);
int kv_srf_v_on_knot(double v, KV_SURFACE* srf);
// 1 when every control point lies within tol of the tangent plane at the
// middle of the domain (its point and unit normal written out); 0 when the
// middle has no normal.
int kv_srf_is_planar(KV_SURFACE* srf, double tol, double* P, double* N);
// 1 when every control point (homogeneous ones divided by their weights)
// lies within tol of the plane through P with unit normal N; 0 for a
// procedural surface.
int kv_srf_is_planar_pn(KV_SURFACE* srf, double tol, const double* P, const double* N);
