// kv_bez_patch_uv.h: the parameter-plane image of a curve piece lying on a
// surface inside one patch, fitted from point inversions.
#pragma once

#include "kv/object/kv_types.h"

// The (u, v) image of bs over its domain on srf: a 2-D cubic spline over
// the same domain (Hermite pieces of the inverted points and their
// parameter derivatives, halved where needed) whose surface point at each
// parameter stays within tol of bs's point there.  box (u0, v0, u1, v1) is the patch the
// piece lies in: on a closed surface an inverted point is carried by the
// period into it, so that the image does not jump across the seam.  Null
// with *err -1 when a point could not be inverted or evaluated, 1 when the
// heap failed.
KV_SPLINE* kv_bez_to_patch_uv(KV_SPLINE* bs, KV_SURFACE* srf, const double* box, double tol,
                              int* err);
