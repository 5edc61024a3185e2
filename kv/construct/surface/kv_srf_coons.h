// kv_srf_coons.h: the surface bounded by four curves meeting at their ends
// (or three, the fourth side collapsing to a point): a bilinearly blended
// Coons patch, the two ruled surfaces between opposite curves minus the
// bilinear patch through the four corners.
//
// Curve roles after ordering: C0 along v = vmin from P00 to P10, C1 along
// u = umax from P10 to P11, C2 along v = vmax from P01 to P11, C3 along
// u = umin from P00 to P01; C0 fixes the u direction and its orientation.
// The corners must meet within 100 times the parametric tolerance.  The
// caller's curves are never changed.
#pragma once

#include "kv/object/kv_types.h"

// The Coons surface of four 3-D splines (C3 may be null, or one of C0..C2
// null with C3 given: three curves).  Null for too few curves or when the
// curves do not close into a loop of four corners.
KV_SURFACE* kv_srf_4bs(KV_SPLINE* C0, KV_SPLINE* C1, KV_SPLINE* C2, KV_SPLINE* C3);
// The same for curves, each merged into one spline first.
KV_SURFACE* kv_srf_4crv(KV_CURVE* C0, KV_CURVE* C1, KV_CURVE* C2, KV_CURVE* C3);
// The ordering step alone on the copies (reversals and role exchanges in
// place): 0, or the code 1 .. 4 of the corner that does not meet.
int kv_srf_4bs_order(KV_SPLINE** C, int three);
