// kv_srf_ruled.h: surfaces made from splines: the tensor product of two
// splines under a combining rule, sum (translational) surfaces, extrusions,
// ruled surfaces between two curves and towards a point, and the control-
// net tools the four-curve surface needs (bilinear patch, one-span degree
// raise, net sums).  The builders take 3-D splines (a 2-D one is refused)
// and return a new surface owned by the caller; the inputs are not changed.
#pragma once

#include "kv/object/kv_types.h"

// Fills the surface control point S (at least three coordinates) from a
// control point of A and one of B (each Euclidean, weight last when its
// spline is rational).
typedef void (*KV_SRF_COMBINE_FN)(void* data, const double* a, const double* b, double* S);

// u follows A (degree, knots), v follows B; every control point (i, j) is
// fn(data, A_i, B_j), its weight A_i's, B_j's or their product as the two
// are rational.  Forms, poles and box decided.  Null when A or B is null or
// the heap fails.
KV_SURFACE* kv_srf_2bs_fn(KV_SPLINE* A, KV_SPLINE* B, KV_SRF_COMBINE_FN fn, void* data);
// A swept along B: control point (i, j) = A_i + B_j - B_0; a direction the
// builder leaves open takes its spline's form.
KV_SURFACE* kv_srf_sum(KV_SPLINE* A, KV_SPLINE* B);
// C swept along s D: v runs over [t0, t1] ([t1, t0] when t1 < t0, [0, 1]
// when equal).  Null for a null or not 3-D C.
KV_SURFACE* kv_srf_extrude(KV_SPLINE* C, const double* D, double s, double t0, double t1);
// The ruled surface between A and B, which share degree, knots and rational
// kind: direction 1 u follows the curves and v is linear (A the first row,
// B the second), direction 0 the reverse (A the first column).  The linear
// interval is [t0, t1] when they differ, else [0, L] with L the average
// length of four rulings.  Null for a null or not 3-D spline or another
// direction.
KV_SURFACE* kv_srf_ruled(KV_SPLINE* A, KV_SPLINE* B, double t0, double t1, int direction);
// u follows C; v is linear from the row P + a (C_i - P) to the row
// P + b (C_i - P).  Interval as kv_srf_ruled.  Null for a null or not 3-D C.
KV_SURFACE* kv_srf_to_pt(KV_SPLINE* C, const double* P, double t0, double t1, double a, double b);

// The bilinear one-span patch on [0, 1]^2 with corners P00 (u0, v0), P01
// (u0, v1), P10 (u1, v0), P11 (u1, v1); forms, poles and box set.
KV_SURFACE* kv_srf_bilinear(const double* P00, const double* P01, const double* P10,
                            const double* P11);
// Raises the degree of a one-span direction (0 u, 1 v) by one in place,
// the shape, domain and box kept, stype 0 (rational surfaces through
// homogeneous coordinates).  0;
// -1 for null, a direction with more than one span or heap failure (the
// surface unchanged).
int kv_srf_bez_raise(KV_SURFACE* srf, int dir);
// A new surface a + b (flag 1) or a - b (flag 0), control point by control
// point over nets of one layout (the knots are a's, or b's when only b is
// rational); weights multiplied when both are rational, kept when one is.
// With both rational the result is then not the point-wise sum or
// difference of the two surfaces (a - a has every coordinate 0 and squared
// weights); it is when the weights of a and b are all 1.  Null when either
// is null or they differ in dimension, degrees or span counts.  stype 0
// unless the plane test finds a plane.
KV_SURFACE* kv_srf_add(KV_SURFACE* a, KV_SURFACE* b, int flag);
