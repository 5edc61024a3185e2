// kv_span_cand.h: candidate parameters of one span (a one-span curve,
// rational or not, 2-D or 3-D) against a point, a line and a circle.  The
// squared distance to the other object is written as a polynomial in the
// span's unit parameter; its zeros (meetings) and stationary points
// (closest approaches) are the candidates, mapped to the span's knot
// interval.  Callers evaluate and measure them.
//
// A polynomial counts as vanishing when the sum of its coefficients'
// magnitudes is within the distance tolerance (1e-6) in its own units:
// squared distances against tol^2 (line, point at 0), the distance less x
// times the distance plus x against tol (2x + tol), the circle's product of
// squared distances against (tol (2r + tol))^2, each scaled by the span's
// smallest weight to the power of the weights it carries.  A count of -1
// therefore means the whole span lies within the tolerance of the object.
#pragma once

#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/object/kv_types.h"

// Parameters where the span's distance from P equals x (meets, room for
// 2m + 1) and where it is stationary (stats, room for 4m); either count is
// -1 when its polynomial vanishes.
void kv_crv_pt_dist_roots(KV_SPLINE* span, const double* P, double x, double* meets, int* nmeet,
                          double* stats, int* nstat);
// Against the infinite line through P0 with direction D: meetings, then
// stationary distances (roots, room for 6m + 2); the count, or -1 when the
// span lies on the line.
int kv_bez_line_params(KV_SPLINE* span, const double* P0, const double* D, double* roots);
// Against the circle of centre Q, unit normal N and radius r: meetings,
// then closest approaches (room for 12m + 2); -1 when the span lies on it.
int kv_bez_circle_params(KV_SPLINE* span, const double* Q, const double* N, double r,
                         double* roots);
// Newton steps on the distance to the circle from *cand towards the span's
// nearest approach; *cand keeps the last accepted value and never leaves
// the span.
void kv_bez_circle_refine(double* cand, KV_SPLINE* span, const double* Q, double r, const double* N,
                          double hmin, int maxit);
// rec for P against the span, with no distance limit: end_flag always 1.
// Returns 1.
int kv_pt_bez_nearest(const double* P, KV_SPLINE* span, KV_PTCRV* rec);
// Maps n parameters from [0, 1] to the span's knot interval, in place.
void kv_bez_map_params(KV_SPLINE* span, double* roots, int n);
// The *n ascending roots of poly (degree deg) found in [lo, hi]: a first
// root exactly at lo or a last one exactly at hi is dropped unless poly has
// a root within 1e-10 of it; the rest are mapped and moved to the front,
// *n their number.
void kv_bez_map_roots(KV_SPLINE* span, const double* poly, int deg, double lo, double hi,
                      double* roots, int* n);
