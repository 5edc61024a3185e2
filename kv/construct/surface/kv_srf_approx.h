// kv_srf_approx.h: bicubic B-spline surfaces that follow an evaluated
// surface (the base itself, its offset, or an offset scaled by a second
// surface) within a tolerance: sampled on a grid, fitted by least squares
// along u and then along v, measured, and refined until close enough.
#pragma once

#include "kv/object/kv_types.h"

// What the evaluator returns at (u, v).  P and N are the base's point and
// unit normal (first quadrant).
struct KV_SRF_FUNC {
    int kind;            // 1 P, 2 P + d N, 3 P + d x N (x: srf2's first coordinate)
    KV_SURFACE* srf;     // the base
    KV_SURFACE* srf2;    // kind 3 only, else null
    double d;
};

// The evaluator's point at (u, v) into P: 0 made; non-zero when not (kind 2:
// a failed or degenerate normal; kind 3: a failed normal, else srf2's
// evaluation result, so a degenerate normal is accepted there).
int kv_srf_offset_eval(double u, double v, const KV_SRF_FUNC* f, double* P);

// The approximation of the base (d = 0 either sign), of its offset by d
// (srf2 null) or of the offset by d times srf2's first coordinate, starting
// from init when given (refitted in place and returned).  cu, cv > 0 ask
// for cu - 1 (cv - 1) extra knots in every span of the first skeleton and
// switch off automatic refinement, as does an initial surface.  tol <= 0
// fits once unmeasured.  max_err, mean_err, count: the returned surface's
// error against the evaluator over the measuring grid (0 when unmeasured).
// status: 0, or 1 when a fitting pass failed (the surface so far is still
// returned).  Null (status 1) when the heap fails or the base has no
// domain; init then stays the caller's, unchanged.
KV_SURFACE* kv_srf_approx_offset(KV_SURFACE* base, KV_SURFACE* init, KV_SURFACE* srf2, double d,
                                 int cu, int cv, double tol, double* max_err, double* mean_err,
                                 int* count, int* status);

// The refinement loop under kv_srf_approx_offset for an evaluator record.
KV_SURFACE* kv_srf_approx_loop(const KV_SRF_FUNC* f, KV_SURFACE* init, int cu, int cv, double tol,
                               double* max_err, double* mean_err, int* count, int* status);

// The skeleton of the next fit: approx (refreshed in place and returned) or,
// when null, a new clamped bicubic patch over the base's domain with the
// base's distinct interior knots (multiplicity max(1, m - p + 2)); then
// k = cu - 1 (cu > 0) else cnt_u, or the base's u degree - 3 when below 1,
// evenly spaced knots in every u span when k > 0; v likewise.  Control
// points zero.  Null when the heap fails (approx unchanged) or the base has
// no domain.
KV_SURFACE* kv_srf_approx_skeleton(KV_SURFACE* base, KV_SURFACE* approx, int cu, int cv, int cnt_u,
                                   int cnt_v);

// The evaluator signature of the fit and the error measure.
using KV_SRF_EVAL_FN = int (*)(double u, double v, const KV_SRF_FUNC* f, double* P);

// Fits srf's control points to the evaluator: u fits row by row, then v
// fits column by column.  *err: 0; 1 a v fit failed; -1 the heap failed
// (srf's points then unspecified).
void kv_srf_approx_fit(KV_SRF_EVAL_FN eval, const KV_SRF_FUNC* f, KV_SURFACE* srf, int* err);

// Distance of the evaluator's points to srf (foot points from each sample's
// (u, v)) over a grid of about 1000 samples: the largest with its (u, v),
// the mean and the number of measured samples.
void kv_srf_approx_error(const KV_SRF_FUNC* f, KV_SURFACE* srf, double* max_err, double* mean_err,
                         double* u_max, double* v_max, int* count);
