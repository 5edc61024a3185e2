// kv_line.h: lines, polylines and the empty curve object, the interface
// entry point for a polyline through an array of points, and the generic box
// refresh.
//
// A line is a KV_SPLINE of degree 1 with one span, not rational, ctype LINE,
// form 0; its control points are the two end points.
#pragma once

#include "kv/object/kv_types.h"

// Line from P0 to P1 (d coordinates) on [0, |P1 - P0|]; null when the length
// is below the distance tolerance (1e-6) or not finite (NaN or infinite
// coordinates) or the heap fails.  The other builders here refuse NaN and
// infinite coordinates and parameters too.
KV_SPLINE* kv_bs_line(const double* P0, const double* P1, int d);
// A curve holding kv_bs_line; null when that is null.
KV_CURVE* kv_crv_line(const double* P0, const double* P1, int d);
// Line on [t0, t1] as given (no length test, no order enforced).
KV_SPLINE* kv_bs_line_t(double t0, double t1, const double* P0, const double* P1, int d);
// A curve holding kv_bs_line_t; null when |P1 - P0|^2 <= 1e-12.
KV_CURVE* kv_crv_line_t(double t0, double t1, const double* P0, const double* P1, int d);
// Degree-1 spline through the list's points in order with chord-length
// knots (steps below 1e-6 count as 1e-6); form decided (closed when the
// last point meets the first).  Null for fewer than two points or two
// consecutive points within squared distance 1e-12.
KV_SPLINE* kv_bs_polyline(KV_CP_LIST* list);
KV_CURVE* kv_crv_polyline(KV_CP_LIST* list);
// Interface entry point: a curve through N points of three doubles.  0 with
// the curve in *out; -1 out null; -2 N < 1 or pts null; -3 the point list
// could not be made; -4 fewer than two points remain once consecutive
// duplicates are removed; -5 the builder failed; -99 the result failed its
// check in check mode (deleted).
int kv_polyline(int N, const double* pts, KV_CURVE** out);
// Interface entry point: the straight segment P0 to P1 (three doubles each)
// as kv_bs_line builds it.  0 with the spline in *out; -1 out null; -2 a
// point null; -3 the points are closer than the line's length tolerance;
// -99 the result failed its check in check mode (deleted).
int kv_line(const double* P0, const double* P1, KV_SPLINE** out);

// A new empty curve of dimension d with an empty box; null when d < 1 or the
// heap fails.
KV_CURVE* kv_crv_new(int d);
// Generic delete; the pointer is cleared.
void kv_crv_free(KV_CURVE** crv);
// Drops the object's cached data and recomputes its box through its class:
// 0, or -1 when the object is not geometric or has no box.
int kv_set_box(KV_OB* ob);
