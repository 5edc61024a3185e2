// nurb_ev.h - evaluation of GK_NURB curves and GK_NURBSRF surfaces: points
// and derivatives from a chosen side of a knot, unit tangents and surface
// normals with their fallbacks at degenerate points.
//
// side: +1 evaluates from the right of t (at a knot, the span that starts
// there), -1 from the left.  A surface quadrant gives both sides:
// 1 = (+1, +1), 2 = (-1, +1), 3 = (-1, -1), 4 = (+1, -1) for (u, v).
// hint: a span index from an earlier call; it never changes the result.
// Results are Euclidean (dim values each); outputs are arrays of pointers,
// null entries skipped.  The fast evaluators check nothing and rely on a
// valid record.
#pragma once

#include "gk/gk_types.h"

// Point and the first der_count derivatives at t into aOut[0..der_count].
// Returns the span index used (>= 0) or a negative failure (-1 a rational
// point of zero weight; GK_ILLEGAL_INPUT an order above GK_MAX_ORDER).
int GK_EvNurb(const GK_NURB* pNurb, int hint, double t, int der_count, int side, double** aOut);
int GK_EvNurbPoint(const GK_NURB* pNurb, int hint, double t, double* Point);
int GK_EvNurb1Der(const GK_NURB* pNurb, int hint, double t, int side, double* Point, double* Der1);
int GK_EvNurb2Der(const GK_NURB* pNurb, int hint, double t, int side, double* Point, double* Der1,
                  double* Der2);
// The points at the domain start (from the right) and end (from the left).
// 0 or the negative evaluation result.
int GK_EvNurbStartPoint(const GK_NURB* pNurb, double* Point);
int GK_EvNurbEndPoint(const GK_NURB* pNurb, double* Point);
// Point and unit tangent; where the derivative vanishes the tangent is the
// direction the curve leaves t in.  Span index, or -3 (reported).
int GK_EvNurbUnitTangent(const GK_NURB* pNurb, int hint, double t, int side, double* Point,
                         double* UnitTangent);

// Point and all partials up to total order der_count at (s, t):
// aOut[(n(n+1))/2 + b] is the partial with a = n - b u-derivatives and b
// v-derivatives (S, Su, Sv, Suu, Suv, Svv, ...).  aHint: null or two span
// indexes, replaced by the spans used.  0, -1 (zero rational weight) or
// GK_ILLEGAL_INPUT (an order above GK_MAX_ORDER).
int GK_EvNurbSrf(const GK_NURBSRF* pNurbSrf, int* aHint, double s, double t, int der_count,
                 int quadrant, double** aOut);
int GK_EvNurbSrfPoint(const GK_NURBSRF* pNurbSrf, int* aHint, double s, double t, double* Point);
// The same on the grid s[0 .. count_s-1] x t[0 .. count_t-1]: the spans and
// basis rows of each s and each t are computed once, and every point comes
// out with the same bits as GK_EvNurbSrf gives it alone.  aOut receives, for
// i over s and j over t (j fastest), the (der_count + 1)(der_count + 2) / 2
// partials of dim doubles each, ordered as GK_EvNurbSrf orders them.  0, -1
// (zero rational weight), GK_ILLEGAL_INPUT (an order above GK_MAX_ORDER or
// der_count above 9) or GK_OUT_OF_MEMORY.
int GK_EvNurbSrfGrid(const GK_NURBSRF* pNurbSrf, int count_s, const double* s, int count_t,
                     const double* t, int der_count, int quadrant, double* aOut);
// Point, first partials and unit normal of a 3-D surface (Point, Su, Sv may
// be null).  0; -1 evaluation failed (Normal zero); -2 Su x Sv of zero
// length; -3 the fallback at a degenerate point failed.
int GK_EvNurbSrfNormal(const GK_NURBSRF* pNurbSrf, int* aHint, double s, double t, int quadrant,
                       double* Point, double* Su, double* Sv, double* Normal);
