// kv_zeroin.h: the real root of a scalar function of one parameter on a
// bracketing interval (bisection mixed with secant and inverse quadratic
// steps, after the published zeroin routine).
#pragma once

// The function whose root is sought; data is passed through untouched.
typedef double (*KV_ZERO_FN)(double t, void* data);

// The root in [a, b]: a when |f(a)| < kv_eps, else b when |f(b)| < kv_eps,
// else kv_zeroin_brent on the two end values.  tol 0 asks for full precision.
double kv_zeroin(double a, double b, double tol, KV_ZERO_FN fn, void* data);

// The root in [a, b] given fa = f(a) and fb = f(b) (not evaluated again).
// Nothing checks that the ends bracket a sign change: without one the
// search still ends (interval below tolerance, zero value, or 255 function
// evaluations) and returns its best point, which then need not be a root.
double kv_zeroin_brent(double a, double b, double fa, double fb, double tol, KV_ZERO_FN fn,
                       void* data);

// The root near the guess *x: 1 with the root in *x; 0 (*x unchanged) when
// f(a), f(t) and f(b) share one non-zero sign, t being the guess when it lies
// in [a, b], else the chord's zero or the midpoint.  tol accepts a point with
// |f| <= tol at once and is the interval tolerance of the bracketed search.
int kv_zeroin_guess(double a, double b, double* x, KV_ZERO_FN fn, double tol, void* data);
