// kv_romberg.h: Romberg integration (trapezoidal rule refined by Richardson
// extrapolation) of one scalar function over an interval, and of up to
// KV_ROMBERG_MAX_FNS functions at once over a box of up to
// KV_ROMBERG_MAX_DIM parameters.
#pragma once

#include "kv/eval/numeric/kv_zeroin.h"

enum {
    KV_ROMBERG_MAX_FNS = 15,   // integrands of one kv_romberg_nd call
    KV_ROMBERG_MAX_DIM = 5,    // parameters of its box
    KV_ROMBERG_MAX_LEVEL = 20  // finest level: 2^20 intervals per parameter
};

// The vector integrand: the n values at the point x (dim parameters) go to
// out; data is passed through untouched.
typedef void (*KV_VEC_FN)(const double* x, void* data, double* out);

// The state of one kv_romberg_nd call, shared with the grid sum.  It lives
// on the caller's stack, so integrations on different threads do not meet.
struct KV_ROMBERG_GRID {
    KV_VEC_FN fn;
    void* data;
    const double* lo;  // the box's corners (caller's arrays)
    const double* hi;
    int n;                           // integrands
    int count;                       // intervals per parameter at this level
    double h[KV_ROMBERG_MAX_DIM];    // cell widths at this level
    double x[KV_ROMBERG_MAX_DIM];    // the point being evaluated
};

// The integral of fn over [a, b]: 0 when the diagonal of the table has
// changed by less than tol (raised to kv_eps) on two successive rows (the
// later from row 3 on), with the result in *result; 1 after 20 rows
// without that, *result 0.  Keeps
// nothing between calls, so an integrand may call it again.
int kv_romberg(KV_ZERO_FN fn, void* data, double a, double b, double tol, double* result);

// The integrals of the n functions of fn over the box [lo, hi] (dim
// parameters), refining the grid of 2^level intervals per parameter up to
// max_level (below 2 runs two levels, above 20 stops at 20).  error[i] is
// the latest change of the table's diagonal.  0 when, on two successive
// levels (the later from level 2 on), every integrand has error[i] <=
// abs_tol[i] or <= rel_tol[i] |result[i]| (rel_tol raised to kv_eps10);
// 1 at the level limit or when, from level 5
// on, the estimates stop halving below a relative 1e-6; either way result
// and error hold the last values and error estimates.  -1 writes nothing:
// dim outside 1..5, n outside 1..15, or a call from inside an integrand of
// another kv_romberg_nd call on the same thread.
int kv_romberg_nd(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int dim, int n,
                  const double* abs_tol, const double* rel_tol, int max_level, double* result,
                  double* error);

// Into out (g->n doubles): the weighted sum of the integrand over the points
// of the current grid (g->count intervals per parameter) that are new at
// its level, over parameters 0..axis with the higher ones fixed in g->x.  A
// point is new when one of its indices is odd; it weighs 2 when every index
// is strictly inside, else 1.  The top call is (g, 0, 0, dim - 1, out);
// all and end are the recursion's flags (even indices wanted, on a face).
void kv_romberg_grid_sum(KV_ROMBERG_GRID* g, int all, int end, int axis, double* out);
