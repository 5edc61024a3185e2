// kv_srf_rev.h: surfaces of revolution of a 3-D profile about an axis,
// exact (the rational unit circle or arc in v, type SRF_REV) or with the
// circle approximated by a non-rational spline within a tolerance.
//
// The v parameter runs over the circle's knots scaled by the profile's
// mean distance r from the axis, so that v speed is about the speed along
// the parallels.  The axis direction is normalised on entry (a zero one
// builds nothing).
#pragma once

#include "kv/object/kv_types.h"

// The axis of a revolution: a point and a unit direction.
struct KV_REV_AXIS {
    double A[3];
    double d[3];
};

// The point the profile control point P and the circle control point
// (x, y) make: F + y R + x (d x R), F the foot of P on the axis and R the
// radial vector P - F.
void kv_rev_map_point(const KV_REV_AXIS* axis, const double* P, const double* xy, double* out);

// A positive tolerance bounds the surface's error: the unit circle is fitted
// within tol over the profile's largest control-point radius.
//
// The full revolution of the profile (u) about the axis through A along d.
// v starts at the circle point (1, 0), which lies on the profile turned a
// quarter turn about the axis, and runs through (0, 1), the profile itself
// (through (0, -1) first with `exchange` set, u and v then exchanged).
// tol <= 0: exact, type SRF_REV; tol > 0: the circle refitted within tol.
// *status (may be null): 0; 1 the circle could not be built; 2 its
// approximation failed.  Null on any failure, the profile unchanged.
KV_SURFACE* kv_bld_srf_rev(KV_SPLINE* profile, const double* A, const double* d, int exchange,
                           double tol, int* status);
// The revolution over the angles a0 to a1 (radians), angle 0 at the profile
// itself; closed in v when |a1 - a0| > 2 pi - 1e-6.  With `reverse` the arc
// runs the other way on the same domain and u and v are exchanged.
// *status: 0, or the refit's error when tol > 0 and the approximation
// failed.  Null when the arc cannot be built or on any failure.
KV_SURFACE* kv_bld_srf_rev_arc(KV_SPLINE* profile, const double* A, const double* d, double a0,
                               double a1, int reverse, double tol, int* status);
