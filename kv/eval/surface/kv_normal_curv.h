// kv_normal_curv.h: normal curvature of a surface in a direction, and the
// comparison of two surfaces' curvatures across a curve where they touch.
#pragma once

#include "kv/object/kv_types.h"

// Normal curvature *k in the parameter direction (du, dv) from a
// second-order grid (P, Pu, Pv, Puu, Puv, Pvv), the normal Pu x Pv negated
// when flip is non-zero.  Returns and sets *status: 0; 1 degenerate normal,
// 2 degenerate direction (k = 0, reported through the error hook with 4245
// first).  Both tests are relative to the partials' sizes.
int kv_normal_curv(double du, double dv, int flip, KV_SPOINT* grid, double* k, int* status);
// Curvature of srf at uv across the 3-D direction vec (the tangent-plane
// direction N x vec, or vec x N with flip, negated for turn 1), taken from
// the span the direction points into.  *k = 0 first; *status unchanged on
// success, 1 no parameter direction, 2 the curvature failed.  Returns
// *status's new value or 0.
int kv_srf_normal_curv_dir(const double* uv, const double* vec, int turn, int flip, KV_SURFACE* srf,
                           double* k, int* status);
// Signed comparison of two surfaces' curvatures across vec: code1 from the
// first evaluation, code2 after re-evaluating surfaces whose parameters lie
// on a span border from the other side; 2 / -2 differ by kv_tol_dist or
// more, -3 / 3 equal (same < 1 / same >= 1).  *failed 1 or 2 names the
// surface whose curvature failed.
void kv_srfs_curv_compare(const double* vec, int same, int flip1, const double* uv1,
                          KV_SURFACE* srf1, int flip2, const double* uv2, KV_SURFACE* srf2,
                          int* code1, int* code2, int* failed);
