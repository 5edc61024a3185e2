// kv_x_pebs_pln.h: where the 3-D image S(c(t)) of a parameter curve c on a
// surface S crosses a plane (point P, unit normal N), searched by Newton
// passes from a nearby t, ending in the bracketing root finder once two
// passes straddle the plane.
#pragma once

#include "kv/object/kv_types.h"

// What the plane function needs: the surface, the parameter curve (a
// KV_CURVE or a KV_SPLINE as the function says) and the plane.
struct KV_PLANE_FN_DATA {
    KV_SURFACE* srf;
    KV_OB* crv;
    const double* P;
    const double* N;
};

// f(t) = (P - S(c(t))) . N for a KV_CURVE / a KV_SPLINE.
double kv_pcrv_plane_fn(double t, void* data);
double kv_pbs_plane_fn(double t, void* data);

// The root of f in [a, b] (f(a) = fa, f(b) = fb), tol the interval tolerance.
double kv_pcrv_x_plane_brent(KV_SURFACE* srf, KV_CURVE* crv, double a, double b, double fa,
                             double fb, const double* P, const double* N, double tol);
double kv_pbs_x_plane_brent(KV_SURFACE* srf, KV_SPLINE* bs, double a, double b, double fa,
                            double fb, const double* P, const double* N, double tol);

// The passes used (1 .. 17), or 0: the plane function's slope vanished
// against the size of c', (Su, Sv) and N, an open curve was left twice at
// one end, or 17 passes did not converge (|f| < tol).  A closed curve
// continues once from its other end.  Always writes the final t, c(t) into
// uv and S(c(t)) into pt.
int kv_pcrv_x_plane(KV_SURFACE* srf, KV_CURVE* crv, double* t, const double* P, const double* N,
                    double* uv, double* pt, double tol);
// The same on one spline: leaving the domain at an end already reached
// (without converging) continues from the other end; never fails at an
// end.  t, uv and pt are written only on success.
int kv_pbs_x_plane(KV_SURFACE* srf, KV_SPLINE* bs, double* t, const double* P, const double* N,
                   double* uv, double* pt, double tol);
