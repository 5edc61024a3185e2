// greville.h - solving for a run of control vertices so that a curve with
// a fixed knot vector takes given values at given parameters.
#pragma once

#include "gk/gk_types.h"

// CVs cv0..cv1 hold the data on entry (their first dim doubles are the
// Euclidean values the curve must take at gt[0..cv1-cv0]; rational CVs
// already carry the weights the result keeps) and the solved CVs on
// return; the other CVs stay and enter only the right-hand sides.
// 0; -1 a parameter cannot be placed in a span; -2 a parameter touches none
// of the CVs solved for; -3 the solve failed; -4 the curve's weight is 0 at
// a parameter; GK_OUT_OF_MEMORY; GK_ILLEGAL_INPUT.  Periodic curves are not
// handled here yet: GK_NOT_SUPPORTED.
int GK_GrevilleInterpolate(int dim, int is_rat, int order, int cv_count, double* cv,
                           const double* knot, int is_periodic, int cv0, int cv1, const double* gt);
