// kv_span_poly.h: batch evaluation of spline points through a per-span
// cache of polynomial forms.
//
// Each non-empty span's power form on its unit parameter (homogeneous when
// rational) is computed the first time a parameter falls in that span and
// kept on the spline's property list with the other cached data (dropped on
// every geometric change).  A span's form depends only on the spline, and
// every evaluation of the batch routine goes through it, so one (span,
// parameter) gives the same bits whatever was evaluated before; the bits
// differ in the last places from the de Boor evaluation of kv_eval_bs_pt,
// which keeps its method.  For drawing, meshing samples and other batches
// where the method is free.
#pragma once

#include "kv/object/kv_types.h"

// Points (dim doubles each, Euclidean) of the spline at t[0 .. count-1] into
// P.  A parameter on an interior knot takes the span after it, the domain
// end the last span; parameters outside the domain extend the end spans.
// 0; -1 for a null or malformed spline or when the heap fails (P is then
// partly written).
int kv_bs_eval_pts(KV_SPLINE* bs, int count, const double* t, double* P);

// The point and first derivative by t (dim doubles each, Euclidean) of the
// spline at t through the same cache: the point has the bits
// kv_bs_eval_pts gives for t.  The same span rule.  0; -1 as there, also
// for a zero weight or more than 16 doubles per point.
int kv_bs_eval_pt_d1(KV_SPLINE* bs, double t, double* P, double* D);

// The point and the first and second derivatives by t (dim doubles each,
// Euclidean) through the same cache: the point has the bits kv_bs_eval_pts
// gives for t.  The same span rule.  0; -1 as kv_bs_eval_pt_d1, also for a
// procedural spline.
int kv_bs_eval_pt_d2(KV_SPLINE* bs, double t, double* P, double* D, double* D2);
