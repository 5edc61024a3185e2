// kv_srf_cloud_fit.h: a B-spline surface fitted by weighted least squares to
// scattered points and normals at given (u, v), with fairing terms, and the
// flat bicubic start surface such a fit works on.
#pragma once

#include "kv/object/kv_types.h"

// The flat unit square (corners (0,0,0), (1,0,0), (1,1,0), (0,1,0)) as a
// non-rational bicubic with k uniform clamped spans in u and l in v (counts
// above 40 taken as 40), parametrised on [u0, u1] x [v0, v1].  Null when
// u1 <= u0, v1 <= v0, k < 1, l < 1 or the heap fails.
KV_SURFACE* kv_srf_fit_start(int k, int l, double u0, double u1, double v0, double v1);

// One kind of fit condition: n parameter pairs (u, v) and n vectors of
// three doubles.
struct KSM_FIT_SET {
    int n;
    const double* uv;
    const double* vec;
};

// Replaces the control points of srf by the fit.  held (may be null): the
// control rows kept at sides 0 (v = vmin), 1 (u = umax), 2 (v = vmax) and
// 3 (u = umin).  Soft points S = P weigh wp; hard points are interpolated;
// a normal N gives Su . N = 0 and Sv . N = 0, both of weight wn when soft
// (so exchanging u and v exchanges nothing), exact when hard.  Fairing at
// the solver's cell grid: bending a (Suu, Suv, Svv scaled by the degrees),
// third derivatives b (Suuu, Svvv), twist c (Suv).  A condition the solver
// refuses is skipped.  0; -1 no solver; -2 the held rows refused; -3 the
// solver not initialised; -4 the solve fails (conditions too few, stopped,
// or a condition lost to a heap failure); -5 the solve's heap fails.  The
// surface is unchanged on error.
int ksm_srf_fit_points_and_normals(KV_SURFACE* srf, const int* held, KSM_FIT_SET soft_pts,
                                   KSM_FIT_SET hard_pts, KSM_FIT_SET soft_nrm,
                                   KSM_FIT_SET hard_nrm, double a, double b, double c, double wp,
                                   double wn);
