// minimize.h - one-dimensional minimisation of a function known with its
// derivative: bracketing a minimum, and Brent's method with derivatives.
//
// The function is a GK_EVALUATOR: negative for a failed evaluation, 0 to go
// on, positive when the value is good enough to stop at once.
#pragma once

#include "gk/gk_types.h"

// Brent's minimisation with derivatives on the bracket (ax, bx, cx).
// 0 converged; 2 the iteration limit was reached; an evaluator's nonzero
// code; GK_ILLEGAL_INPUT.  *t_addr gets the best parameter.
int GK_NRdbrent(GK_EVALUATOR evaluator, void* context, double ax, double bx, double cx, double tol,
                double zeps, int max_it, double* t_addr);

// Looks for mid in (lo, hi) with a value below both ends, moving the ends
// in.  count < 1: 30 iterations from the midpoint; otherwise count
// iterations from the caller's mid.  0, positive (the evaluator asked to
// stop), -1; lo, mid and hi are written back.
int GK_BracketMinimum(GK_EVALUATOR evaluator, void* context, int count, double* lo, double* mid,
                      double* hi);
