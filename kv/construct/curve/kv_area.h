// kv_area.h: which way a planar curve runs about a normal, by the signed
// (shoelace) area of its control polygons with exact end points.
#pragma once

#include "kv/object/kv_types.h"

// X perpendicular to the normal N and Y = N x X (3 doubles each).
void kv_plane_axes(const double* N, double* X, double* Y);
// The spline's signed area in the (X, Y) frame: 0, or -1 for a failed end
// evaluation or a weight not above 0.
int kv_bs_area_proj(KV_SPLINE* bs, const double* X, const double* Y, double* area);
// The same for a 2-D spline in its own coordinates.
int kv_bs_area2d(KV_SPLINE* bs, double* area);
// 1 counter-clockwise seen with N towards the viewer, -1 clockwise, 0 when
// the area is zero, the dimension is wrong or a member fails.
int kv_crv_area_sign(KV_CURVE* crv, const double* N);
int kv_bs_area_sign(KV_SPLINE* bs, const double* N);
int kv_crv_area_sign2d(KV_CURVE* crv);
