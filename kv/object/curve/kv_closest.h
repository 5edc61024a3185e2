// kv_closest.h: the parameter of the point of a curve nearest a given
// point: a Newton search from the caller's guess that never leaves the
// guess's neighbourhood by more than one span per step, bracketed
// minimisation when it diverges, and the global search as the fallback.
#pragma once

#include "kv/object/kv_types.h"

// ob a KV_SPLINE or KV_CURVE; *t the guess (used when n > 0) and the
// answer.  n > 0: the local search with at least 5 iterations first; n = 0:
// the global search alone.  0 found (or the global search's status); -1
// null object or point; with a local search asked for and the fallback
// failing: -2 spline, -3 curve, -4 other classes; without one: -5 spline,
// -6 curve or other classes.  On a closed curve a local answer lands on the
// guess's side of the seam.
int kv_crv_closest_param(KV_OB* ob, const double* p, int n, double* t);

// Newton iteration from *t: 0 converged (or stuck at an end), 1 iteration
// limit (t is the last iterate), -1 dimension outside 2..16, no spans or a
// failed evaluation, -2 zero derivative, -3 no bracket found after a
// divergence, -4 the bracketed minimisation did not converge.
int kv_crv_local_param(KV_OB* ob, const double* p, double* t, int count);

// Minimum of the squared distance from p to the point of ob at t inside
// [a, b] (x interior with value fx): golden-section steps mixed with
// parabolic interpolation.  0 converged, 1 evaluation limit (t the best
// point), -1 dimension outside 1..32.
int kv_crv_brent_min(KV_OB* ob, const double* p, double a, double x, double b, double fx, int count,
                     double* t);

// The span i with breaks[i] <= t < breaks[i + 1] (never an empty one) of
// count ascending breaks: -2 count < 2; -1 t below the first; count - 1 t
// equal to the last; count beyond it.
int kv_find_break(double t, const double* breaks, int count);

// The (u, v) of the point of a surface nearest p, in uv: with n >= 1 the
// Newton projection from the guess in uv first (forms opened for it), the
// global search when that does not converge (or n < 1); on a closed
// direction an answer more than 0.6 of the domain away from the guess
// lands on the guess's side of the seam.  -1 failure; else 0, or the
// collapsed side the answer lies on: 1 u = u0, 2 v = v1, 3 u = u1, 4 v = v0.
int kv_srf_closest_param(KV_SURFACE* srf, const double* p, int n, double* uv);
