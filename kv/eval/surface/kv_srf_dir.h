// kv_srf_dir.h: 3-D directions at a surface point turned into directions
// of the parameter plane; unit normals of two vectors.
//
// Thresholds compare squared lengths with the partials' own sizes, so the
// same directions come out for a surface and a scaled copy of it.
#pragma once

// A unit (du, dv) = out with du Su + dv Sv along the tangent-plane part of
// W, same sense.  *status 0; else 1 (no direction), 2 (both partials
// vanish) or 3 (parallel partials), reported through the kernel error hook
// with 5241 first; out is then undefined.
void kv_srf_dir_uv(const double* W, const double* Su, const double* Sv, double* out, int* status);
// 0 with out = (a x b) / |a x b|; when |a x b| <= 2^-26 out is zeroed and
// the result is 1 when a . b > 0, else -1.
int kv_v_unit_cross(const double* a, const double* b, double* out);
