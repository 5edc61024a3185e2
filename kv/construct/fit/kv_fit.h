// kv_fit.h: cubic B-splines with few spans within a distance tolerance of
// a list of points or of another curve, and the foot of a point on a curve.
//
// A fit interpolates the points exactly (kv_interp.h), then fits a coarse
// cubic with uniform knots through points of that interpolant and splits
// every span that strays from it at its midpoint until all spans pass; when
// the fit would need as many spans as the interpolant, the interpolant is
// returned.  End and parametrisation kinds are those of kv_bs_interp_cub.
#pragma once

#include "kv/object/kv_types.h"

// Foot of a point on a spline.
struct KV_PROJ {
    double t;   // parameter of the foot
    double d2;  // squared distance of the point from it
    double* P;  // the caller's room for the foot point (dim doubles), or null
};
// The foot of X on the spline by Newton iteration on the squared distance
// from the start value *t0 and from the best of four samples per span, kept
// inside the domain (closed splines wrap round their seam); ends count as
// feet.  The nearest foot goes to res.  The number of feet found: 1, or 0
// when the spline cannot be evaluated or tol is not positive.  A step below
// tol (at most 1e-12 of the domain length) ends an iteration.
int kv_crv_pt_proj(KV_SPLINE* bs, const double* t0, double tol, const double* X, KV_PROJ* res);

// Open cubic within tol of the points.  Errors: 0; 1 the interpolation
// reported a problem; 2 a solve during refinement did; 3 an end tangent of
// the interpolant is zero (null).  Null for fewer than two points, no
// interpolant or heap failure.
KV_SPLINE* kv_bs_fit_pts(KV_CP_LIST* pts, double tol, const double* T0, int k0, const double* T1,
                         int k1, int param, int* err);
// Periodic cubic within tol of the points (at least four, the last closing
// onto the first).  Errors 1 and 2 as above.
KV_SPLINE* kv_bs_fit_pts_per(KV_CP_LIST* pts, double tol, int param, int* err);

// 1 when every knot of ref inside the span curve's interval (its end
// included) projects onto the span within tol, the coarse positions tested
// first; 0 at the first failure or a zero derivative of ref; -1 when the
// test cannot be made (no memory, ref or the span not evaluable).
int kv_bez_near_bs(KV_SPLINE* span, KV_SPLINE* ref, double tol);

// A cubic within tol of the spline (a line when it samples to two points).
// At least 17 samples (tol > 0.1), 1025 (tol < 0.0001) or 0.5 / tol, and at
// least four per span; the result is checked against the spline between
// the samples and fitted again from twice the samples while it strays.
// Errors: 1 fewer than two distinct samples (null), 2 the fit reported an
// error.  Null for tol <= 0.
KV_SPLINE* kv_bs_refit(KV_SPLINE* bs, double tol, int* err);

// Samples kv_bs_refit starts from for a tolerance (before the per-span
// minimum); 0 for tol <= 0.
int kv_refit_samples(double tol);
