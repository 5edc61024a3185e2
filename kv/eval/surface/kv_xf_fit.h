// kv_xf_fit.h: an intersection curve of two surfaces known exactly through
// evaluators (its point and tangent, and its (u, v) and parameter-space
// direction on each surface) turned into the three curves of a face-face
// edge: a rational cubic in space and a rational conic parameter curve on
// each surface, refined together until each lies within the tolerance of
// the exact curve.
//
// The fitted parameter s runs from t0 over |t1 - t0|: t = t0 + (s - t0)
// when t0 <= t1, t = t0 - (s - t0) otherwise, so that a fit with t1 < t0
// starts at the curve's point at t0 and every tangent and direction the
// evaluators give is turned round.
#pragma once

#include "kv/eval/surface/kv_fit_ssx.h"
#include "kv/object/kv_types.h"

// Point and tangent of the exact curve at t: 0, or non-zero where the curve
// cannot be evaluated.  The tangent need not be unit.
typedef int (*KV_XF_CRV_FN)(double t, void* data, double* P, double* T);
// (u, v) and parameter-space direction (need not be unit) of the curve on
// the surface chosen by sel at t; a failure sets *status.
typedef void (*KV_XF_UV_FN)(double t, void* data, int sel, double* uv, double* duv, int* status);

// Statuses of the fit besides those of the services it calls (the error
// hook's codes, KV_BISP_HEAP for the heap).
enum : int {
    KV_XF_ZERO_DIR = -1,    // a zero tangent, direction or chord
    KV_XF_EVAL = -4,        // an evaluator failed or no mid point was found
    KV_XF_DEPTH = -5,       // the refinement reached its depth limit
    KV_XF_PLANE = 6754,     // a parameter curve missed a half's plane
};

// What the checks of the parameter curves share: both surfaces, the fit
// tolerance (three times) and its square, the plane-search tolerance, and
// the largest squared deviation met per parameter curve.
struct KV_XF_TOL {
    KV_SURFACE* srf[2];
    double tol[3];
    double tol_sq;
    double plane_tol;
    double dev_sq[2];
};

// The three curves over the fitted parameter (see above): crv within tol of
// the exact curve, pcA and pcB mapped by their surfaces within tol of it.
// 1, or 0 with *status set; the outputs made so far are left in *crv,
// *pcA, *pcB for the caller to free.  The ends' (u, v) are carried across a
// closed surface's seam to follow the directions.  dev_sq, when given,
// receives the largest squared deviations of the parameter curves met by
// their checks.  The exact curve must not cross a closed surface's seam
// inside (t0, t1).  One fit runs at a time (the 3-D halves check reads the
// running fit's state).
int kv_xf_fit_curves(double t0, double t1, KV_XF_CRV_FN f, void* data, KV_XF_UV_FN fa, int sela,
                     KV_XF_UV_FN fb, int selb, KV_SPLINE** crv, KV_SPLINE** pcA, KV_SPLINE** pcB,
                     KV_SURFACE* srfA, KV_SURFACE* srfB, double tol, int* status,
                     double* dev_sq = nullptr);

// The straight 2-D (dim) line from uv0 to uv1 over [t0, t1] when the unit
// end directions agree within tol and the chord runs along duv0 (either
// sense) within tol; null otherwise.  A zero direction or chord sets
// *status (KV_XF_ZERO_DIR), the heap KV_BISP_HEAP.
KV_SPLINE* kv_xf_pcrv_line(const double* uv0, const double* duv0, const double* uv1,
                           const double* duv1, double t0, double t1, double tol, int dim,
                           int* status);
// The first parameter span of the span record on surface index (0 A, 1 B):
// the line of kv_xf_pcrv_line (*cls 1) or the conic arc through the mid
// point (*cls 0); null with *status set on failure.
KV_SPLINE* kv_xf_fit_pcrv(int index, int* cls, const KV_FIT_SSX* sp, int* status);

// The tolerance record of a fit within tol on the two surfaces.
void kv_xf_fit_tol_rec(KV_SURFACE* srfA, KV_SURFACE* srfB, double tol, KV_XF_TOL* rec);
// The half records of sp (each mid parameter in the middle of its range),
// their mid slots cleared.
void kv_xf_halve_span(const KV_FIT_SSX* sp, KV_FIT_SSX* h1, KV_FIT_SSX* h2);
// Clears the mid slots of a span record and puts its mid parameter in the
// middle of its range.
void kv_xf_set_span_work(KV_FIT_SSX* sp);
// Checks the span at pc's cursor (parameter curve index) against the
// halves' mid points S (their planes normal to Tm): 1 kept (the box
// recomputed, the deviations raised), 0 split at the halves' common end
// into two conic spans, or 0 with *status set when a plane is missed
// (KV_XF_PLANE through the error hook) or the heap fails.
int kv_xf_check_pcrv_halves(int index, KV_SPLINE* pc, const KV_FIT_SSX* h1, const KV_FIT_SSX* h2,
                            KV_XF_TOL* rec, int* status);
