// kv_ssi_fit.h: the three curves of a traced intersection run (the 3-D
// curve and the parameter curves on both surfaces), fitted section by
// section between consecutive trace points.
#pragma once

#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/object/kv_types.h"

// What the section fit refines and checks against.
struct KV_SSI_FIT_CTX {
    KV_SURFACE* srfA;
    KV_SURFACE* srfB;
    double domA[4], domB[4];  // {umin, vmin, umax, vmax}
    double tol2;              // squared 3-D tolerance
    double rtol2;             // squared refinement tolerance, tol2 * 1e-6
    double errP, errA, errB;  // largest squared errors, -1 until measured
};

// Fits the branch between two trace points given by their 3-D points and
// unit tangents and their (u, v) points and unit (u, v) tangents on A and
// B.  0 converged, 1 the tolerance was not met everywhere, 2 no middle
// sample could be found (straight segments, achieved tolerances about
// 2e101).  A curve that could not be made (heap) comes back null.  The
// tolerance is raised to at least 100 distance tolerances.
int kv_ssi_fit_branch(const double* P0, const double* T0, const double* P1, const double* T1,
                      const double* a0, const double* ta0, const double* a1, const double* ta1,
                      const double* b0, const double* tb0, const double* b1, const double* tb1,
                      KV_SURFACE* srfA, KV_SURFACE* srfB, const double* domA, const double* domB,
                      double tol, KV_CURVE** crv, KV_CURVE** pcrvA, KV_CURVE** pcrvB, double* tolP,
                      double* tolA, double* tolB);

// The sample between s (7 doubles: point, uv on A, uv on B) and e, with
// their tangents ts and te (7 doubles each), into m and tm: 0 converged, 1
// not converged (the last estimate), -1 failure.
int kv_ssi_mid_sample(KV_SSI_FIT_CTX* ctx, const double* s, const double* ts, const double* e,
                      const double* te, double* m, double* tm);

// The approximation's error test of a fitted sample against the true one
// (7 doubles each): 0 within tolerance, 3 the 3-D point is off, 1 the A
// curve, 2 the B curve (a p-curve's surface point counts off beyond half
// the tolerance: it is tested at the samples only and strays further
// between them).  Raises the context's largest errors.
int kv_ssi_fit_check(int level, int deepest, KV_SSI_FIT_CTX* ctx, const double* fitted,
                     const double* exact);

// A degree-1 one-span spline from P to Q (dim coordinates) on [0, |Q - P|],
// or [0, 1] when that length is below the parametric plus the distance
// tolerance; null for dim < 1, a null point or a heap failure.
KV_SPLINE* kv_bs_segment(const double* P, const double* Q, int dim);

// Fits the run first .. last (along next) into crv, pcrvA and pcrvB with
// the largest achieved tolerances in errP, errA, errB.  srfA / srfB, when
// not null, replace the records' surfaces; a record's extra rectangle
// narrows the domain.  pow and spare arguments are not used.  1 fitted (or
// first null), 0 failed with the outputs freed and cleared; *status is set
// to -1 only when the progress callback asks to stop.
int kv_ssi_fit_trace(KV_SRFPT* recA, KV_SRFPT* recB, void* powA, void* powB, KV_SURFACE* srfA,
                     KV_SURFACE* srfB, double tol, void* spare1, void* spare2, KV_SSI_TPT* first,
                     KV_SSI_TPT* last, KV_CURVE** crv, KV_CURVE** pcrvA, KV_CURVE** pcrvB,
                     double* errP, double* errA, double* errB, int* status);
