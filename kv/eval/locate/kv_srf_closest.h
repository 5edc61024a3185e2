// kv_srf_closest.h: the point of a surface nearest a given point.
//
// The global search visits the surface's spans nearest control-point box
// first and stops at the first span whose box lies farther than the best
// point found; each visited span is extracted as a bi-Bezier patch and
// projected on (iso-curve sampling, Newton, then alternating iso-curve
// projections; then a descent from every local minimum of a grid of
// samples, the nearest result kept).  A Newton refinement on the whole surface is kept only when
// it comes nearer, and (u, v) within a hair of a domain end is snapped onto
// it.  Squared-distance bounds below -1 mean "none yet" (callers pass -2).
// Not reentrant: the patch pools, the sort and the span caches are shared.
#pragma once

#include "kv/object/kv_types.h"

// A per-patch projection: (patch, data, P, patch-local (s, t) out, squared
// distance out) -> non-zero when it produced a point.
typedef int (*KV_PATCH_CLOSEST_FN)(KV_SURFACE* patch, void* data, const double* P, double* st,
                                   double* d2);

// 1 with uv = (u, v) of the nearest point, else 0 (uv unset).  *err is
// cleared, then set by a patch extraction that failed.  The surface's span
// cache is left at the winning span.
int kv_srf_closest_pt(KV_SURFACE* srf, const double* P, double* uv, int* err);
// The search itself with the patch routine fn: 1 when a patch answered
// nearer than *bound (below -1: none), with uv and *bound the winner's
// (u, v) and squared distance.  Up to 25 spans need no allocation.
int kv_srf_global_closest(KV_SURFACE* srf, KV_PATCH_CLOSEST_FN fn, void* data, const double* P,
                          double* uv, double* bound, int* err);
// The per-patch projection (data unused): 1 with the patch-local (s, t).
int kv_srf_patch_closest(KV_SURFACE* patch, void* data, const double* P, double* st, double* d2);
// Best point of nu curves at fixed u and nv at fixed v of a patch in power
// form (fixed values 0, 1/(k-1), ..., 1; one curve sits at 0).
void kv_patch_iso_closest(KV_SURFACE* patch, const double* P, int nu, int nv, double* st,
                          double* d2);
// Alternating projections on the iso-curves through uv (patch parameters):
// 1 when the squared step between points fell to x^2 / 4 within maxit
// iterations.  *d2 the squared distance of the last point.
int kv_patch_alt_proj(KV_SURFACE* patch, const double* P, double x, int maxit, double* uv,
                      double* d2);
// Newton projection from (*u, *v), steps kept in the domain: 1 when it
// converged, with the foot point; tol as kv_srf_newton_proj's x.
int kv_srf_project_newton(KV_SURFACE* srf, const double* P, double* u, double* v, double* foot,
                          double tol);
// The same with steps kept in [lo, hi] (two (u, v) corners).
int kv_srf_project_newton_box(KV_SURFACE* srf, const double* P, double* u, double* v,
                              const double* lo, const double* hi, double* foot, double tol);
// (P - Q) . N at the Newton foot Q from (*u, *v): *status 0, 1 projection
// failed (0 returned), 2 no normal (0 returned), 3 the normal came from
// degenerate or parallel partials.
double kv_srf_signed_dist(KV_SURFACE* srf, const double* P, double* foot, double* u, double* v,
                          double tol, int* status);
// 1 when some surface of the list has a nearest point Q with P on it or
// with its unit normal within tol of the unit vector from Q to P (either
// sense); foot receives that Q.  Surfaces whose search fails are skipped.
int kv_srf_list_normal_hit(const double* P, KV_SRFS_LIST* list, double* foot, double tol);
