// kv_cub_sys.h: the linear systems of interpolating cubic B-splines (open
// tridiagonal, periodic cyclic tridiagonal), the end control points from end
// tangents, and the tangent estimates at the ends of a run of points.
//
// The systems work in place on the spline's control points: the data points
// are copied into the sought control points, which then receive the
// solution.  The spline is non-rational; dim doubles per control point.
//
// Equation i evaluates the spline at the knot k2 of a window of five knots
// k0 .. k4 that slides one node per equation; the window of the first
// equation has k0 at the node before `start`.  Its coefficients are the
// three cubic basis values at k2: lower (the control point of k2's node),
// diag (the next) and upper (the one after).
//
// End conditions: 1 the end control points are fixed by the caller; 3 a free
// end (zero second derivative): the second control point lies on the
// segment of the first and the third, and the first equation's lower
// coefficient then acts on the first control point.
//
// Degenerate denominators and pivots (below kv_eps in magnitude) are
// replaced by 1.0 and reported in the status; the last one met wins.
#pragma once

#include "kv/object/kv_types.h"

// Coefficient status: a degenerate Q1, Q2, start-condition or
// end-condition denominator.
constexpr int KV_CUB_Q1 = 1;
constexpr int KV_CUB_Q2 = 2;
constexpr int KV_CUB_START = 3;
constexpr int KV_CUB_END = 4;

// Fills n equations from the window starting at `start` (k1 is start's
// knot); returns n, or 0 when a node or knot of the window is missing.
int kv_cub_coeffs(int n, KV_NODE* start, double* lower, double* diag, double* upper, int sc, int ec,
                  int* status);
// Both conditions 1.
int kv_cub_coeffs_plain(int n, KV_NODE* start, double* lower, double* diag, double* upper,
                        int* status);

// Solves for the n control points from two nodes after bs->node, through the
// data chain (first node: the point of the first equation).  The control
// point after bs->node and the one after the last sought one are known (set
// them first).  With sc (ec) 3 the second (next-to-last) control point is
// then placed on its segment.  *status: 0, 1 degenerate coefficients, 2 a
// degenerate pivot.  0, or -1 when arguments are missing or the heap fails
// (the control points are then unchanged).
int kv_cub_solve(KV_SPLINE* bs, int n, KV_CPOINT* data, int sc, int ec, int* status);

// Tridiagonal system in place on the control points of n consecutive nodes
// from `first`, no pivoting; diag is overwritten.  *status 1 for a
// degenerate pivot during the elimination, 2 for the last one.
void kv_tridiag_solve(int n, const double* lower, double* diag, const double* upper, KV_NODE* first,
                      int dim, int* status);
// The cyclic system of a periodic spline: lower[0] sits in the first row's
// last column, upper[n - 1] in the last row's first column.  Nothing for
// n < 3.  *status 1 for a degenerate pivot during the elimination, 2 and 3
// for the two pivots of the final 2 x 2 block.  0, or -1 when the heap fails.
int kv_cyclic_tridiag_solve(int n, const double* lower, double* diag, const double* upper,
                            KV_NODE* first, int dim, int* status);

// End control points of a cubic: the first is P0 and the last (two nodes
// after noden) Pn; with condition 1 or 3 the second is P0 + (t1 - t0)/3 T0,
// with 2 or 3 the next-to-last Pn - (tn - tn-1)/3 Tn; otherwise they repeat
// the end points.  T0 (Tn) may be null when unused.
void kv_bs_set_end_tangents(KV_SPLINE* bs, const double* P0, const double* T0, const double* Pn,
                            const double* Tn, int cond);
void kv_bs_set_end_tangents3(KV_SPLINE* bs, const double* P0, const double* T0, const double* Pn,
                             const double* Tn);
// Copies n points of the chain (dim doubles each) into the control points
// from bs->node on; weights are left alone.  Stops early at a missing node.
void kv_bs_copy_cps(KV_SPLINE* bs, int n, KV_CPOINT* points);

// Unit tangent at X0 (which 0), X1 (1) or X2 (2) of the circle through the
// three points, pointing along X0 -> X1 -> X2; n coordinates.  *status 0;
// 1 when two points are within kv_tol_dist (then the longer of the two
// chords at the point, not normalised).
void kv_tan_3pt(int which, const double* X0, const double* X1, const double* X2, double* T, int n,
                int* status);
// Unit tangent at X0 (end 0) or X3 (other ends) of the cubic through the
// four points with chord-length parameters.  *status 0; 2 when the spacing
// forced the circle tangent; 1 and a zero vector when the points coincide.
void kv_end_tan_4pt(int end, const double* X0, const double* X1, const double* X2, const double* X3,
                    double* T, int n, int* status);
