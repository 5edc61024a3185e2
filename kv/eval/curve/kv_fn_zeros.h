// kv_fn_zeros.h: every zero of a scalar B-spline function, classified, and
// the real roots on [0, 1] of a polynomial in Bernstein form.
//
// The Bernstein root finder works in a static pool (coefficients, de
// Casteljau work values, roots) that grows to the largest degree asked for
// and is released at kernel clean-up; it is not reentrant.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// One zero; the records of a result form a chain in increasing t.
struct KV_FN_ZERO {
    double t;
    KV_FN_ZERO* next;
    KV_FN_ZERO* prev;
    int32_t contact;   // 0 simple, 1 touching, 2 flat or an end of a zero interval
    int32_t before;    // sign of f just before t: 1, -1, or -99 unknown
    int32_t after;     // sign just after t
    int32_t where;     // -2 domain start, -1 start of a span, 0 inside, 1 end of a span, 2 domain end
    int32_t isolated;  // 1 isolated zero, 0 an end of a zero interval
};

// The zeros of f's first coordinate over its whole domain (rational f
// allowed); null when there is none, f is null or memory runs out.  An
// interval where f vanishes is a pair of records with isolated 0; a zero
// on an interior knot found from both spans is one record.  When `failed`
// is given it tells the two nulls apart: 1 when memory ran out or a span
// could not be evaluated, else 0.
KV_FN_ZERO* kv_bs_fn_zeros(KV_SPLINE* f, int* failed = nullptr);
// Frees the whole chain the record belongs to and nulls the pointer; 1 for
// a null pointer, else 0.
int kv_fn_zeros_free(KV_FN_ZERO** zero);
// A new zeroed record after the last one of the chain (a new chain for
// null); null when the heap fails.
KV_FN_ZERO* kv_fn_zero_add(KV_FN_ZERO* zero);

// Roots in [0, 1] of sum c(i) B(i, n)(t), ascending, into roots (room for
// n + 1); a cubic or quadratic that is a degree-elevated lower one is
// solved as that (c and *n are updated).  A root of the derivative where
// |f| is within a few machine epsilons of the largest |c(i)| counts as a
// (touching) root.  -1 when memory runs out.
int kv_bez_roots(double* c, int* n, double* roots);
// Value and derivative at t by de Casteljau in the pool's work array; 0,
// -1 when the pool cannot hold degree n.
int kv_bez_eval(double t, const double* c, int n, double* value, double* deriv);
// A root in [a, b] where f changes sign (a or b when f vanishes there), by
// safeguarded Newton and then Brent; -1.0 without a sign change.
double kv_bez_root_refine(double a, double b, const double* c, int n);
// Makes the pool hold degree n (at least 10): 0, or -1 when the heap fails.
int kv_bez_roots_pool(int n);
void kv_bez_roots_pool_free();

// Run counters for one more control value x: zero run (|x| <= tol),
// non-negative run, non-positive run.  0.
int kv_fn_sign_runs(double x, double tol, int* zero, int* nonneg, int* nonpos);
