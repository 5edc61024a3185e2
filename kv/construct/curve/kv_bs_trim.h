// kv_bs_trim.h: local edits at the ends of a spline, in place: moving the
// start or end within (or beyond) the end span, which clamps that end and
// extrapolates when the new end lies outside the domain; extending to a
// point; moving the ends of one Bezier span by de Casteljau subdivision;
// adding and dropping a coordinate.
//
// The end moves work on one span's 2m knots and m + 1 points: degrees above
// 32 are refused with -2.  Rational splines are worked in homogeneous form
// and stored back in their own form, except that an extrapolation needing
// weights of zero or below leaves them homogeneous.
#pragma once

#include "kv/object/kv_types.h"

// When t lies before the first interior knot by more than 1e-10, the spline
// starts at t, clamped, describing the same polynomial on its first span;
// 1.  Otherwise nothing and 0 (also for null); -2 for a degree above 32.
int kv_bs_trim_start(KV_SPLINE* S, double t);
// The same at the end: t must lie beyond the last interior knot by 1e-10.
int kv_bs_trim_end(KV_SPLINE* S, double t);
// kv_bs_trim_start(S, t0), then kv_bs_trim_end(S, t1); the latter's result.
int kv_bs_trim(double t0, double t1, KV_SPLINE* S);
// Extends S at its end (1) or start (0) so that it ends exactly at P: the
// end span is extrapolated by the distance over the end speed, the old end
// knot inserted, and the new end control point set to P.  1, or 0 for null
// or a vanishing end derivative, -2 for a degree above 32.
int kv_bs_extend_to_pt(KV_SPLINE* S, const double* P, int end);

// One-span splines: the start (end) moves to t, the control points becoming
// those of the same polynomial on the new domain (a trim inside [a, b], an
// extrapolation outside).  0, or -1 for a spline that is not one span.
int kv_bez_set_start(KV_SPLINE* B, double t);
int kv_bez_set_end(KV_SPLINE* B, double t);
// The de Casteljau steps at fraction s: the points of the part from s to 1
// (cut_start) or from 0 to s (cut_end).  The box is recomputed.
int kv_bez_cut_start(KV_SPLINE* B, double s);
int kv_bez_cut_end(KV_SPLINE* B, double s);

// One more coordinate x (curve: every member, and its box); 0, or -1 without
// change when the heap fails.
int kv_crv_add_dim(KV_CURVE* crv, double x);
int kv_bs_add_dim(KV_SPLINE* bs, double x);
// Coordinate k dropped (the weight stays last); 0, or -1 for k outside the
// dimension or a dimension below 2.
int kv_crv_drop_dim(KV_CURVE* crv, int k);
int kv_bs_drop_dim(KV_SPLINE* bs, int k);
