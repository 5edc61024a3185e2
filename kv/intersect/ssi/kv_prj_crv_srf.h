// kv_prj_crv_srf.h: the stretches of a 3-D curve whose normal projection
// falls on a surface, found one at a time by walking the curve.
//
// A curve point "projects" when the normal line of its nearest surface
// point (or of the nearest point of the parameter box's boundary) passes
// through it; its height above the surface is never tested.  On a closed
// direction the box is halved around the half the trace started in (the
// side code), so a stretch ends where the curve crosses the seam and where
// it crosses the middle of the closed range.
#pragma once

#include "kv/object/kv_types.h"

// Side code of (u, v): 0 when neither direction is closed; 1 / 2 u closed
// only, u below / at or above the middle; 3 / 4 likewise for v; -1..-4 both
// closed: (u lower, v lower), (upper, lower), (upper, upper), (lower,
// upper).  Below the middle means strictly less than it.
int kv_prj_side_code(KV_SURFACE* srf, const double* uv);

// (u, v) against box [umin, vmin, umax, vmax] halved and wrapped by the side
// code: 1 strictly inside (out the nearest point of the box's boundary), 0
// on the boundary within the parametric tolerance (out snapped onto it), -1
// outside (out the point clamped onto the box); -99 for an unknown side
// code.  When u and v lie equally far from the boundary, u is snapped.
int kv_prj_uv_class(const double* uv, const double* box, int side, double* out);

// The curve point at t against the surface: 1 its foot lies strictly inside
// (uv the foot), 0 it lies on the normal line of the boundary point nearest
// its foot (uv that point, or the foot's own on a collapsed side), -1
// outside (uv the boundary point), -2 on an evaluation or search failure.
// local: a 20-iteration search from uv, else a global one.
int kv_prj_pt_class(KV_SPLINE* bs, KV_SURFACE* srf, int side, double t, int local, double* uv,
                    double tol);

// The walk's state over one call of kv_prj_crv_srf_step.
struct KV_PRJ_WALK {
    int side;          // side code of the open stretch
    int open;          // 1 once the stretch has its start
    double t_start;
    double t_end;
    double uv_start[2];
    double uv_end[2];
};

// One knot span [a, b] of the spline, at the kernel's distance tolerance:
// 1 the open stretch ended inside the span (t_end set), 2 the stretch runs
// to b (opened here or before), 0 nothing projects here (or the stretch
// had ended at a) or a refinement failed.
int kv_prj_span_step(KV_SPLINE* bs, KV_SURFACE* srf, double a, double b, KV_PRJ_WALK* w);

// Narrows the crossing between A < B.  direction 1: A inside, B outside;
// -1: A outside, B inside; 0: A outside, no inside point known (becomes -1
// when one is met).  |direction| on success, 0 when the crossing could not
// be bracketed; uv the boundary point at the outside end.
int kv_prj_refine_exit(KV_SPLINE* bs, KV_SURFACE* srf, int side, int* direction, double* A,
                       double* B, double tol, double* uv);

// Re-marches the bracket [A, B] from its outside end in steps of
// (B - A)/(3 degree + 1) for the first point inside or on the boundary
// and closes the bracket around it; direction 0 becomes -1 when one is met.
void kv_prj_rebracket(KV_SPLINE* bs, KV_SURFACE* srf, int side, int* direction, double* A,
                      double* B, double tol);

// A parameter step from the outside end of [A, B] towards the crossing,
// from the distance to the nearest box corner or edge along the tangent;
// *converged 1 when the bracket is already below the resolution.
double kv_prj_exit_step(KV_SPLINE* bs, KV_SURFACE* srf, int side, int direction, double A,
                        double B, int* converged);

// The next stretch of crv whose projection falls on srf: 1 with
// t_start < t_end and the (u, v) at both ends, 0 when none is left.  A
// caller cuts the curve at t_end and calls again on the rest.
int kv_prj_crv_srf_step(KV_CURVE* crv, KV_SURFACE* srf, double tol, double* t_start,
                        double* t_end, double* uv_start, double* uv_end);
