// kv_local_cubic.h: a curve near a point as a cubic graph over a frame.
#pragma once

#include "kv/object/kv_types.h"

// From the point and its first deg (at most 3) derivatives in list, the
// cubic Taylor series about tangential offset 0 (the point M) of the normal
// offset (P - M).n and of the parameter change, both as functions of the
// tangential offset X = (P - M).r: yser[k] and tser[k] are the k-th
// derivatives in X, k = 0 .. 3.  r and n have three coordinates (the third
// unused for dim 2).  0, or 1 when the curve does not advance along r.
int kv_crv_local_cubic(KV_CPOINT* list, int deg, const double* M, const double* r,
                       const double* n, double* yser, double* tser, int dim);
