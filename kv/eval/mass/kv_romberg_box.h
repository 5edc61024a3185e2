// kv_romberg_box.h: scalar Romberg integration over a box of up to
// KV_ROMBERG_MAX_DIM parameters, and the bounded box integrations the mass
// properties run on parameter rectangles (scalar and vector).
//
// A bounded integration stops each Romberg run at level KV_MASS_LEVELS; a
// box that has not converged there is halved across its longer side, each
// half with half the absolute tolerances, at most KV_MASS_SPLITS times
// deep.  A C1 integrand (a fan of a trimmed loop crossing knot lines of
// its surface) would otherwise run on to level 20, 4^20 evaluations of a
// two-parameter box.
#pragma once

#include "kv/eval/numeric/kv_romberg.h"

enum {
    KV_MASS_LEVELS = 10,  // finest Romberg level of a bounded integration
    KV_MASS_SPLITS = 6    // halvings of an unconverged box, at most
};

// The scalar integrand of a box: its value at the point x.
typedef double (*KV_RBOX_FN)(const double* x, void* data);

// The integral of f over the box [lo, hi] (n parameters) into *value, the
// change of the table's diagonal, |R[i][i] - R[i-1][i-1]|, into *error.
// Level 0 evaluates the corners lo and hi only; level i adds the points of
// the grid of 2^i intervals a side that have an odd index, weighted 1 on
// the box's boundary and 2 inside.  rel_tol is raised to 2.22e-15.
// 0 converged from level 2 on (error <= abs_tol or <= rel_tol |value|);
// 1 not converged: after max_level (clamped to 1..20), or from level 5 on
// when the error is at most 1e-6 |value| and no longer halving.  -1 writes
// nothing: n outside 1..KV_ROMBERG_MAX_DIM, null f or outputs.
int kv_romberg_box(KV_RBOX_FN f, void* data, const double* lo, const double* hi, int n,
                   double abs_tol, double rel_tol, int max_level, double* value, double* error);

// kv_romberg_box bounded as above: 0 when every piece converged, 1 when
// some piece still missed after the last halving (its value and error are
// added all the same), -1 as kv_romberg_box.
int kv_romberg_box_bounded(KV_RBOX_FN f, void* data, const double* lo, const double* hi, int n,
                           double abs_tol, double rel_tol, double* value, double* error);

// The same for the m integrands of fn (kv_romberg_nd, per-component
// tolerances): 0 converged, 1 some piece missed, -1 kv_romberg_nd refused
// the call (nothing written).
int kv_romberg_nd_bounded(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int n,
                          int m, const double* abs_tol, const double* rel_tol, double* value,
                          double* error);
