// kv_x_bnd_ray.h: on which side of a boundary loop a parameter point lies,
// by counting the crossings of the ray from the point towards increasing v
// with the parameter curves of the loop's trimmed edges.
//
// The member splines of a parameter curve are taken to be monotone in u and
// in v (mono 1), so the box of a spline's first and last control points (its
// chord box) bounds it.  Away from its end columns a spline is cut exactly;
// where the ray passes through a vertex, the run of vertices in the narrow
// strip about the ray is judged once, by the spline that ends there.
//
// Crossing results: 1 one crossing above the point, 0 none, -1 the point
// lies on the curve.  Failure codes of an exact cut: 0 none, 1 the quadratic
// case needs a node the spline does not have, 2 the root finder gave no
// single root (or a leg of a line cut is parallel to the line), 3 the span
// search reversed direction three times.
#pragma once

#include "kv/object/kv_types.h"

// The number of crossings of the ray from (u, v) with the trimmed edge's
// parameter curve (0 without member splines), or -1 as soon as the point is
// found on it.  *flag is 1 when an exact cut failed (that spline then counts
// 0) or the edge is not marked monotone, else 0.
int kv_x_bnd_ray(double u, double v, KV_TEDGE* te, int* flag);
// The ray against one member spline whose chord box spans u: 1, 0 or -1;
// *fail as above (failures 1 and 2 are also reported to the error hook
// with code 6004, after which *fail is set).
int kv_x_ray_bs(double u, double v, KV_SPLINE* bs, int* fail);
// The vertex rule for the run of vertices beginning at the spline's end
// point, w being the strip half-width: 1 the boundary passes through the
// strip above the point, 0 it turns back (or lies below, or the spline does
// not end in the strip), -1 the point lies on the run.  The walk goes on
// through the following trimmed edges of te's loop; a loop lying wholly in
// the strip gives 0.
int kv_ray_vertex_run(double u, double v, KV_SPLINE* bs, KV_TEDGE* te, double w);
// Position code of t against the interval from a to b (a may exceed b): for
// a < b, -2 below a - tol, -1 below a + tol, 2 above b + tol, 1 above
// b - tol, else 0, tested in that order; for a >= b the mirror image.
int kv_t_in_interval(double t, double a, double b, double tol);
// min and max (two doubles each) of the spline's first and last control
// points; nothing written when the last one is missing.
void kv_bs_chord_box(KV_SPLINE* bs, double* min, double* max);

// The exact cut of the line x[ax] = c with a monotone member spline, shared
// by the ray test and the parameter-line cuts.  With ray_y given (ray mode)
// the span's range in the other coordinate may decide early: the result is
// then 0 (no crossing above ray_y) or 2 (a crossing above it, not located).
// Otherwise, and whenever the crossing is located, the result is 1 with the
// crossing's other coordinate in *h and the spline parameter in *t; 0 when
// the line misses the spline or the cut failed (*fail 1..3).  hook is the
// error code reported before failures 1 and 2 (0 for none).
int kv_x_line_bs_exact(double c, int ax, KV_SPLINE* bs, double tol, const double* ray_y, int hook,
                       double* h, double* t, int* fail);
// The following member spline of a loop: the next one of the curve, or the
// first one of the next trimmed edge that has any (*te moves with it); null
// when no edge of the ring has one.
KV_SPLINE* kv_bnd_next_bs(KV_SPLINE* bs, KV_TEDGE** te);
