// kv_eval_srf.h: evaluation of B-spline surfaces and location of the span
// (knot rectangle) that holds a parameter pair.
//
// Span cache: srf->node is the node that starts the span of the last search
// (null before the first).  The search walks from it, comparing knot
// pointers, never stopping on a zero-length span; every surface keeps its
// own cache, so alternating between surfaces costs only a search each.
//
// Evaluation gathers the span's 2 mu x 2 mv knots and (mu + 1) x (mv + 1)
// control points into per-thread work arrays (forward from the span start,
// or backward from its far corner when the parameter lies nearer the span's
// end, so that no derivative divisor tends to zero), runs de Boor in u then
// v, takes derivatives from the triangles' diagonals and ends rational
// surfaces with the general quotient rule.  The work arrays grow with the
// largest degree, requested order and point size seen; they are freed at
// thread exit and by kv_cleanup.
//
// Derivative requests: nu, nv give the highest orders in u and v; the
// entries are D(j, i) = d^(j+i) S / du^j dv^i with j <= nu, i <= nv and
// i + j <= max(nu, nv).  Output-pointer lists hold them in row order: row i
// (v order) holds j = 0 .. min(nu, max(nu, nv) - i); {P, Pu, Pv} for 1, 1
// and {P, Pu, Puu, Pv, Puv, Pvv} for 2, 2.  Null entries are skipped.  A
// request of more than 561 entries (all orders up to 32 for nu = nv) is
// refused without writing.
#pragma once

#include "kv/object/kv_types.h"

constexpr int KV_SRF_MAX_ENTRIES = 561;

// Number of entries of a request (nu, nv); negative orders count as 0.
int kv_srf_entry_count(int nu, int nv);

// Span location ----------------------------------------------------------------

// Caches the span that holds (u, v) in srf->node: 1 inside the closed
// domain, 0 outside (the nearest end span is cached).  On an interior knot
// the span follows the walk: reached forward, the span that ends there;
// backward, the one that starts there.  0 for a null or incomplete surface.
int kv_srf_find_span(double u, double v, KV_SURFACE* srf);
// kv_srf_find_span, then, where (u, v) lies on a span border (within
// kv_tol_rel) and (du, dv) points across it, the neighbouring non-zero span;
// 0 when that step would leave the domain.
int kv_srf_find_span_dir(double u, double v, double du, double dv, KV_SURFACE* srf);
// Wraps u (v) into the domain of a closed or periodic direction (written
// back), then kv_srf_find_span.  0 for a null surface.
int kv_srf_locate(KV_SURFACE* srf, double* u, double* v);

// Evaluation (wrap and locate first; 1 inside the domain, 0 outside, where
// the end span's polynomials are continued; 0 for a null surface; -1 for a
// refused request or an incomplete span) ---------------------------------------

int kv_eval_srf_spt(double u, double v, int nu, int nv, KV_SURFACE* srf, KV_SPOINT* grid);
// A bilinear planar patch is interpolated directly (kv_eval_bilinear),
// without wrapping or touching the cache, and gives its result.
int kv_eval_srf_pt(double u, double v, KV_SURFACE* srf, double* P);
int kv_eval_srf_d1(double u, double v, KV_SURFACE* srf, double* P, double* Pu, double* Pv);
int kv_eval_srf_d2(double u, double v, KV_SURFACE* srf, double* P, double* Pu, double* Pv,
                   double* Puu, double* Puv, double* Pvv);

// Normals: -1 unless the surface exists, has dim 3 and N is given; else the
// result of kv_srf_unit_normal (0 regular, 1 from flagged partials, -1 none).
int kv_eval_srf_pt_d1_normal(double u, double v, KV_SURFACE* srf, double* P, double* Pu, double* Pv,
                             double* N);
int kv_eval_srf_normal(double u, double v, KV_SURFACE* srf, double* N);
int kv_eval_srf_pt_normal(double u, double v, KV_SURFACE* srf, double* P, double* N);
int kv_eval_srf_d2_normal(double u, double v, KV_SURFACE* srf, double* P, double* Pu, double* Pv,
                          double* Puu, double* Puv, double* Pvv, double* N);
// kv_eval_srf_pt_normal at the middle of the domain; -1 for a null surface.
int kv_eval_srf_mid_normal(KV_SURFACE* srf, double* P, double* N);
// The unit normal from given partials.  Where a partial vanishes on a side
// that collapses to a point (pole flags, or a collapsed clamped side), the
// normal comes from the mixed partial Puv (evaluated in the cached span when
// not given): side 0 Puv x Pv, 1 Puv x Pu, 2 Pv x Puv, 3 Pu x Puv.
// 0 regular, 1 the cross product flagged its partials as degenerate or
// parallel, -1 no normal (N zero).
int kv_srf_unit_normal(double u, double v, KV_SURFACE* srf, const double* Pu, const double* Pv,
                       const double* Puv, double* N);

// Evaluation in the cached span (no wrapping, no search) --------------------------

// The core.  outptrs in row order.  nv + 1; 0 for a null surface; a
// procedural surface's evaluator result; -1 for a refused request, a
// missing cache or node, a rational weight of 0, or work arrays that cannot
// grow.
int kv_eval_srf_span(double u, double v, int nu, int nv, KV_SURFACE* srf, double** outptrs);
// The same into a surface-point grid.
void kv_eval_srf_spt_in_span(double u, double v, int nu, int nv, KV_SURFACE* srf, KV_SPOINT* grid);
// Work arrays large enough for degrees mu, mv: 1 when they were
// reallocated, 0 when already large enough, -1 when the heap failed.
int kv_srf_work_reserve(int mu, int mv);
void kv_srf_work_free();
// Quotient rule on homogeneous derivatives in row order (dim coordinates
// and the weight at index dim each): afterwards the coordinates hold the
// derivatives of the rational surface (weights unchanged).  Every order
// the list holds; 0, -1 when a pointer is null or the weight of P is 0.
int kv_srf_rat_derivs(int nu, int nv, double** rows, int dim);

// Other entries -------------------------------------------------------------------

// 1 for a PLANE or PLNQUAD surface of degree 1 and one span in both
// directions, neither rational nor procedural; else 0.
int kv_srf_is_bilinear(KV_SURFACE* srf);
// Bilinear interpolation of the four control points: 1 when the unit
// parameters lie within kv_tol_rel of [0, 1] in both directions, else 0
// (P holds the extrapolated point); 0 for a null surface.
int kv_eval_bilinear(double u, double v, KV_SURFACE* srf, double* P);
// A one-patch surface held in power form (POWER 101 on its domain, POWER01
// 102 on unit parameters; coefficients c[j][i] of u^j v^i from node0,
// homogeneous when rational), derivatives into the grid.
void kv_eval_bibez(double u, double v, int nu, int nv, KV_SURFACE* srf, KV_SPOINT* grid);
// rec->spt evaluated to first order in the cached span at rec->uv, N =
// unit Pu x Pv: 1 when |Pu x Pv| > kv_eps, else 0 (N unnormalised); 0 for a
// null record or surface.
int kv_srf_rec_unit_normal(KV_SRFPT* rec);
// The distinct knots of the direction from the domain start to its end,
// ascending, as a chain of one-dimensional point nodes (free with
// kv_cpt_list_free(&chain, 1)); null for a null surface or when the heap
// fails.
KV_CPOINT* kv_srf_u_breaks(KV_SURFACE* srf);
KV_CPOINT* kv_srf_v_breaks(KV_SURFACE* srf);
// uv = ((1 - s) umin + s umax, (1 - t) vmin + t vmax).
void kv_srf_uv_from_unit(const double* st, KV_SURFACE* srf, double* uv);
// st from uv; a direction of zero length gets 0.5, and then the result is 1.
int kv_srf_uv_to_unit(double* st, KV_SURFACE* srf, const double* uv);
