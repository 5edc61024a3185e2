// kv_plane_newton.h: the point on two surfaces and in a cutting plane, by a
// Newton iteration on the tangent planes.  Two entries share one iteration:
// the curve tracer's records with a parameter box, and the branch fitter's
// domains with periodic wrap.  Nothing here allocates.
#pragma once

#include "kv/object/kv_types.h"

// One surface as the tracer hands it over (owned by the caller).  uv is
// updated in place; pt, su, sv and nrm receive the point, the partials and
// the unit normal at the last evaluation.  cache is the evaluator's work
// record; the surface's own span cache serves, so it may be null.  uvbox
// {umin, vmin, umax, vmax} bounds the steps; null means the domain.
struct KV_SRF_EVAL {
    KV_SURFACE* srf;
    double* uv;
    double* pt;
    double* su;
    double* sv;
    double* nrm;
    void* cache;
    const double* uvbox;
};

// The point R on both surfaces and in the plane through P with normal Q,
// from A's and B's uv: k >= 1 the iteration that converged (R within tol of
// both surface points of that iteration), 0 none within 17 iterations or a
// degenerate normal or direction, -1 parallel tangent planes, -2 the
// intersection direction lies in the plane, -3 a parameter step has no
// solution.
int kv_srf_srf_newton_pt(KV_SRF_EVAL* A, KV_SRF_EVAL* B, const double* P, const double* Q, double* R,
                         double tol);

// The same for the fitter: the (u, v) pairs are clamped to domA / domB
// {umin, vmin, umax, vmax} and stepped with periodic directions wrapped.
// uvA/uvB in and out; SA, SB receive the surface points, X the point, D the
// unit curve direction (each may be null).  tol2 is a squared distance.
// Iterations taken (1 .. 17) when converged, 0 not converged, -1 evaluation
// failure or tangent surfaces, -2 the direction lies in the plane, -3 a
// projection failed.
int kv_ssx_plane_newton(KV_SURFACE* srfA, KV_SURFACE* srfB, const double* domA, const double* domB,
                        double* uvA, double* uvB, double* SA, double* SB, const double* M,
                        const double* n, double* X, double* D, double tol2);
// kv_ssx_plane_newton with the partials of its last evaluation: Su and Sv
// of A, then of B (12 doubles) into partials when it is not null.
int kv_ssx_plane_newton_d1(KV_SURFACE* srfA, KV_SURFACE* srfB, const double* domA,
                           const double* domB, double* uvA, double* uvB, double* SA, double* SB,
                           const double* M, const double* n, double* X, double* D, double tol2,
                           double* partials);
