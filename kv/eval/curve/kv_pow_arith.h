// kv_pow_arith.h: arithmetic on power-basis polynomials and on one-span
// curves held in power form (node i from node0 holds the coefficient vector
// of t^i, homogeneous when rational).
//
// A polynomial of degree n is c[0] .. c[n], c[0] the constant; degree -1 is
// the zero polynomial and has no coefficients.  Every routine writes the
// result's degree to *deg and never trims leading zeros.  Results go to
// caller arrays of at least the result degree plus one; out may be an
// operand except for kv_poly_mul.
#pragma once

#include "kv/object/kv_types.h"

void kv_poly_copy(const double* c, int n, double* out, int* deg);
// out[i - 1] = i c[i]; the zero polynomial for n <= 0.
void kv_poly_diff(const double* c, int n, double* out, int* deg);
// Degree -1 when s is zero (either sign).
void kv_poly_scale(double s, const double* c, int n, double* out, int* deg);
// Degree max(na, nb).
void kv_poly_add(const double* a, int na, const double* b, int nb, double* out, int* deg);
void kv_poly_sub(const double* a, int na, const double* b, int nb, double* out, int* deg);
// Degree na + nb, or -1 when either operand is the zero polynomial.
void kv_poly_mul(const double* a, int na, const double* b, int nb, double* out, int* deg);

// A(t).B(t) over dim coordinates of two power-form spans; degree -1 when
// either is null.
void kv_pow_dot(KV_SPLINE* A, KV_SPLINE* B, double* out, int* deg, int dim);
// The weight polynomial: coordinate dim of every coefficient of a rational
// span, the constant 1 otherwise (also for null).
void kv_pow_weight(KV_SPLINE* c, double* out, int* deg);
// The derivative span (coefficients i c_i, weights included), written into
// out (which must have degree m - 1 and c's point size) or into a new
// pooled curve of curve type 0 with c's domain.  Null for a null curve, a
// degree below 1, when the heap fails, or for a degree-1 c without out (the
// pool makes no constant curves).
KV_SPLINE* kv_pow_deriv(KV_SPLINE* c, KV_SPLINE* out);

// Point and first two derivatives at u (Euclidean, derivatives in u) of a
// span given by its m + 1 power coefficient vectors a, four doubles each:
// dim coordinates, then (rat non-zero) the homogeneous weight at index dim.
// X1 or X2 may be null.
void kv_pow4_eval(const double* a, int m, int dim, int rat, double u, double* X, double* X1,
                  double* X2);
