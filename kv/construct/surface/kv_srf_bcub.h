// kv_srf_bcub.h: a B-spline surface copied out of any surface-bearing
// object, and the bicubic Hermite approximation of a surface sampled on a
// uniform grid of its domain.
#pragma once

#include "kv/object/kv_types.h"

// A copy of the surface of obj with its box: a surface's own copy; a
// face's surface, transposed (normal reversed) when the face is flipped; a
// list, surface list, shell, part or assembly gives its first component's.
// 0; 1 in check mode when the copy's only complaint is 55 (not G1, kept);
// -1 no out (*out null first); -2 a null object; -3 no surface found or
// the copy failed; -99 check mode rejected the copy (deleted).
int kv_srf_of_ob(KV_OB* obj, KV_SURFACE** out);

// The bicubic Hermite surface (C1, double interior knots) through nu x nv
// samples of srf with their partials and twists; nu, nv >= 2.  Null when
// a sample, a spline or the heap fails.
KV_SURFACE* kv_srf_bcub(KV_SURFACE* srf, int nu, int nv);

// Fills u[nu], v[nv] uniformly over srf's domain and the grids (nu columns
// by nv rows of 3-D points) with P, Su, Sv and Suv there.  0; 1 when an
// evaluation fails (the later entries stay as they were) or an argument is
// missing.
int kv_srf_bcub_sample(KV_SURFACE* srf, int nu, int nv, double* u, double* v, KV_SP_ARRAY* P,
                       KV_SP_ARRAY* Su, KV_SP_ARRAY* Sv, KV_SP_ARRAY* Suv);

// The surface from the four grids at the parameters u, v (dim coordinates
// a point).  *status 0; 1 missing or too small input; 2 a Hermite spline
// could not be built; 3 the heap failed.  Null unless 0.
KV_SURFACE* kv_srf_bcub_grid(KV_SP_ARRAY* P, KV_SP_ARRAY* Su, KV_SP_ARRAY* Sv, KV_SP_ARRAY* Suv,
                             const double* u, const double* v, int nu, int nv, int dim,
                             int* status);
