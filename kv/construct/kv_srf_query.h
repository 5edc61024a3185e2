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
// 1 when the corners of the first patch have equal opposite sides (squared
// lengths within kv_tol_dist), else 0.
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
