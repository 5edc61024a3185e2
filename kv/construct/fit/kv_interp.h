// kv_interp.h: cubic B-splines through a list of points (open with end
// conditions, or periodic) and the one-span rational cubic.
//
// Parametrisation kinds: 0 chord length, 1 uniform, 2 centripetal (see
// kv_bs_param_knots).  End kinds, per end: 0 tangent from the three end
// points, 1 from the four end points (three when only three are given), 2
// tangent given by the caller, 3 free end (zero second derivative).  A
// given tangent counts only by its direction and is never changed.
// Errors: 0 none, 1 the interior solve reported a degenerate system (the
// curve is still returned), 2 two consecutive points coincide, 3 a
// two-point curve without length.  Null also when the heap fails.
#pragma once

#include "kv/object/kv_types.h"

KV_SPLINE* kv_bs_interp_cub(KV_CP_LIST* pts, const double* T0, int k0, const double* T1, int k1,
                            int param, int* err);
// Chord-length parameters.
KV_SPLINE* kv_bs_interp_cub0(KV_CP_LIST* pts, const double* T0, int k0, const double* T1, int k1,
                             int* err);
// Periodic cubic (form 2) with n - 1 spans through the points, the last
// point closing the curve onto the first; null for fewer than four points.
// Error 1 degenerate coefficients, 2 a degenerate pivot or two coincident
// consecutive points (null then).
KV_SPLINE* kv_bs_interp_cub_per(KV_CP_LIST* pts, int param, int* err);

// Control points of a periodic cubic whose knots (also outside the domain)
// are set, through the first bs->n points of the chain at its knots
// node0 .. noden-1; the wrapped control points follow.  *err 0, 1 degenerate
// coefficients, 2 a degenerate pivot.  0, or -1 for missing data or when the
// heap fails (control points unchanged).
int kv_bs_per_cub_cps(KV_SPLINE* bs, KV_CPOINT* data, int* err);

struct KV_CUBIC_BEZ {
    const double* P0;
    const double* P1;
    const double* P2;
    const double* P3;
    double w1, w2;  // inner weights; the end weights are 1
    double t0, t1;  // domain
    int dim;
};
// A rational (Euclidean) one-span cubic; null for bad input or heap failure.
KV_SPLINE* kv_bld_cubic_bez(const KV_CUBIC_BEZ* rec);
