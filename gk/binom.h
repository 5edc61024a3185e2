// binom.h - binomial coefficients and the rational quotient rule, which
// turns homogeneous derivatives of rational curves and surfaces into
// Euclidean ones.
#pragma once

#include "gk/gk_types.h"

// C(i + j, i) as a double; 0 when i or j is negative.
double GK_BinomialCoefficient(int i, int j);

// In place: der_count + 1 homogeneous values (point and derivatives, each
// dim + 1 doubles) become the Euclidean point and derivatives in the first
// dim doubles of each.  0, or -1 when the point's weight is zero.
int GK_EvRationalDerivatives(int dim, int der_count, double* v);

// The same for a surface's table S, Su, Sv, Suu, Suv, Svv, Suuu, ... of
// (der_count + 1)(der_count + 2)/2 values, every total order included.
int GK_EvRationalSrfDerivatives(int dim, int der_count, double* v);
