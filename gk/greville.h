// greville.h - interpolation at given parameters: solves for a run of
// control vertices of a curve with a fixed knot vector so that the curve
// takes given values at given parameters (usually the Greville abscissae,
// hence the name); the other CVs stay as they are.
#pragma once

#include "gk/gk_types.h"

// On entry CVs cv0 .. cv1 carry the data: their first dim doubles are the
// Euclidean values to take; for a rational curve their weights are already
// the result's.  On return they hold the solved CVs (weights untouched).
// The parameter of CV cv0 + r is gt[r] for an open curve and gt[cv0 + r]
// for a periodic one (cv1 = cv0 + cv_count - order, cv0 <= order - 2; the
// wrap-around CVs are made consistent before and copied after).
// GK_SUCCESS; GK_ILLEGAL_INPUT (reported; also an order above
// GK_MAX_ORDER); GK_OUT_OF_MEMORY; -1 a parameter outside the domain or an
// unevaluable span; -2 a parameter touching none of the CVs solved for;
// -3 a singular system; -4 a zero weight at a parameter.
//
// The matrix is held banded: each row stores the columns from its first
// non-zero to the end of the fill it can receive, plus (periodic) the
// wrap-around columns, so the memory grows with the CV count, not its
// square, for parameters near their CVs' supports.
int GK_GrevilleInterpolate(int dim, int is_rat, int order, int cv_count, double* cv,
                           const double* knot, int is_periodic, int cv0, int cv1, const double* gt);
