// kv_srf_kn.h: editing a surface's knot vectors in place without changing
// its shape: knot insertion (open and periodic directions), the knots of a
// spline carried into a surface, clamping at given values, clamping both
// ends, and knot removal with its cost measured.
//
// Directions: 0 is u, 1 is v.  Euclidean rational nets (kind 1) are combined
// through their weights; polynomial and homogeneous (kind -1) nets by plain
// linear combination of the stored values, which is exact for them.
// Insertions reset a BEZIER (103) or BEZIER01 (104) type to 0, drop the
// property list, recompute the box and leave the span cache at node0.
#pragma once

#include "kv/object/kv_types.h"

// Result of an insertion that ran out of memory: the knots inserted before
// stay (the surface is whole and unchanged in shape).
constexpr int KV_SRF_INSERT_NO_MEMORY = -1;

// Raises the multiplicity of the knot at t: periodic directions through the
// periodic routines (one knot whatever mult asks), others through the open
// ones.  The number of knots inserted; 0 for a null surface;
// KV_SRF_INSERT_NO_MEMORY (from the functions below too).
int kv_srf_insert_knot(double t, int mult, KV_SURFACE* srf, int dir, double tol);
// Open insertion: mult capped at the degree; t within tol of a knot takes
// that knot's value (and counts its multiplicity); nothing within tol of a
// domain end.  The number of knots inserted.
int kv_srf_ins_knot_u(double t, int mult, KV_SURFACE* srf, double tol);
int kv_srf_ins_knot_v(double t, int mult, KV_SURFACE* srf, double tol);
// One knot into a periodic direction (the wrapped columns copied again and
// the border knots shifted by the period): 1, or 0 when the direction is not
// periodic, has fewer spans than its degree, or t lies within tol of a
// domain end or of a knot.
int kv_srf_ins_knot_per_u(double t, KV_SURFACE* srf, double tol);
int kv_srf_ins_knot_per_v(double t, KV_SURFACE* srf, double tol);
// Every interior knot of the spline becomes a knot of the surface in that
// direction with at least the spline's multiplicity (capped at the degree).
void kv_srf_insert_bs_knots(KV_SURFACE* srf, KV_SPLINE* bs, int dir);
// Clamps the direction at a (start) and b (end): an end whose domain value
// is already past the given one clamps at the domain end.  Values inside the
// first and last span only.  nu (nv), the grid and the box stay as they were.
void kv_srf_sub_u(double a, double b, KV_SURFACE* srf);
void kv_srf_sub_v(double a, double b, KV_SURFACE* srf);
// Clamps the ends of both directions at the domain: per direction -2 leaves
// it, -1 the start, 0 both ends, 1 the end; a periodic direction becomes
// closed.  0 done, 1 bad input, 2 a start cannot be clamped, 3 an end cannot
// (a run longer than the degree, or a short run on an end span of no
// length); the surface is unchanged on 1 to 3.
int kv_srf_clamp_ends(KV_SURFACE* srf, int cu, int cv);
// Removes one copy of the knot of the span cache (selector -1) in the
// direction, solving the new points from the left.  With measure set
// nothing changes and the result is the largest removal error over the
// lines (sum of absolute differences of the stored values); otherwise 0.
// err is set to 1 (nothing changes) for a null surface, another selector,
// a cached knot that is not interior, or heap failure; else 0.
double kv_srf_remove_knot(KV_SURFACE* srf, int dir, int selector, int measure, int* err);
// One line of a direction with the knot U[r] (multiplicity s, the last of
// its run) removed once: P holds npts points of np doubles, U the line's
// npts + p + 1 knots (with the outermost knot at each end, which the
// surface does not store); Q receives npts - 1 points.  The removal error
// (sum of absolute differences at the check point); -1 when the knot is
// not removable by these indices.
double kv_col_remove_knot(const double* P, int npts, const double* U, double t, int r, int s, int p,
                          int np, double* Q);
