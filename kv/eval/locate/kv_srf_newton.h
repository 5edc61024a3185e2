// kv_srf_newton.h: Newton iterations that put a point onto a surface or
// onto the meeting of two, the parameter step they share, and closed-form
// distances from analytic surfaces.  Nothing here allocates.
#pragma once

#include "kv/object/kv_types.h"

// Projects P onto rec's surface from rec->uv: the number of passes used
// (1 to 17) or 0 on failure.  On success uv is the foot's parameters, P, Pu
// and Pv are evaluated there and q holds the last foot on the tangent plane.
// x > 0 is a distance tolerance (at least kv_tol_dist); x <= 0 (at least
// -kv_tol_dist) runs on while the steps more than halve.
int kv_srf_newton_proj(const double* P, KV_SRFPT* rec, double* q, double x);
// Moves A's and B's uv to the point of the two surfaces' meeting nearest P
// (written to q): the passes used (1 to 17) or 0 on failure (at once when
// the tangent planes are parallel).  x <= 0 means kv_tol_dist and runs on
// while the distances keep shrinking.
int kv_ssx_newton_pt(const double* P, KV_SRFPT* A, KV_SRFPT* B, double* q, double x);
// uv += step, a periodic direction folded back into its domain, then
// clamped to the box {lower (u, v), upper (u, v)} or, without one, to the
// domain widened by kv_tol_rel.  A step that is not a finite number leaves
// uv unchanged.
void kv_srf_uv_step(double* uv, const double* step, void* box, KV_SURFACE* srf);
// Signed distance of P from an analytic surface (forms 1, 21, 2, 3, 4, 5),
// positive on the side the surface normal points to.  *status 1 (and 0
// returned) for other forms or when the record cannot be had, else 0.
double kv_pt_anl_srf_dist(const double* P, KV_SURFACE* srf, int* status);
// The same with the form and record the caller looked up (kv_srf_form and
// kv_srf_form_rec): *status 1 for another form or no record.
double kv_pt_anl_form_dist(const double* P, int form, const void* rec, int* status);
// Distance of P from the circle of radius R about centre in the plane
// perpendicular to the unit axis; | |P - centre| - R | for dim 2.
double kv_pt_torus_core_dist(const double* P, const double* centre, const double* axis, double R,
                             int dim);
