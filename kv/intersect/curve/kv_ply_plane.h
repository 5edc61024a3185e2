// kv_ply_plane.h: small routines shared by the curve-curve and curve-surface
// intersections: a one-span curve's control points as a flat array,
// Bernstein to power coefficients, a power-form segment against a plane, and
// the meeting of planes and lines.  Tolerances are absolute (kv_tol_dist),
// so directions and normals are expected to be of unit order.
#pragma once

#include "kv/object/kv_types.h"

// The m + 1 control points into out, four doubles each: dim coordinates,
// then the weight when rational; other slots are left as they were.
void kv_bs_get_cv4(KV_SPLINE* bs, double* out);
// n + 1 Bernstein coefficients on [0, 1] to power coefficients, in place.
void kv_fwd_diff(double* c, int n);
// Parameters (room for degree + 1) where the power-form segment crosses the
// plane through P with normal D, mapped to the segment's knot interval;
// kv_poly_roots' count, or its -1 (the segment lies in the plane) or -2.
int kv_ply_plane_roots(KV_SPLINE* seg, const double* P, const double* D, double* roots);
// The line where plane (P1, N1) meets plane (P2, N2): 1 with a point Q and
// the direction L = N1 x N2 (not normalised); 0 for parallel planes.
int kv_pln_pln_meet(const double* P1, const double* N1, const double* P2, const double* N2,
                    double* Q, double* L);
// The point X (n coordinates) where the line through P with direction D
// meets the plane through Q with normal N: 1; 0 when the line is parallel
// to the plane and off it; -1 when it lies in the plane (X not written).
int kv_line_pln_pt(const double* P, const double* D, const double* Q, const double* N, double* X,
                   int n);
