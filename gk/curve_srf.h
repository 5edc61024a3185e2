// curve_srf.h - exact NURBS surfaces made from curves: extrusion along a
// vector, the tensor product of two curves through a point callback, the
// surface of revolution and the swing of a profile along a trajectory.
//
// The builders keep the output record's knot[0], knot[1] and cv arrays
// when they are not null (the caller guarantees their size) and allocate
// the missing ones (C heap, owned by the record afterwards); the record's
// other fields are overwritten.  A failed builder may leave the record
// partly filled.
#pragma once

#include "gk/gk_types.h"

// The tensor-product callback: P0 is a CV of the first curve and P1 one of
// the second, both as stored (homogeneous when rational); s0 and s1 are the
// reciprocals of their weights (1 for a non-rational curve, 0 for a zero
// weight).  Writes the dim Euclidean coordinates of the surface CV into
// out.  Its result is ignored.
typedef int (*GK_TENSOR_PRODUCT_FUNC)(void* data, double s0, const double* P0, double s1,
                                      const double* P1, double* out);

// Row 0 is the profile at z = 0 (a 2-D profile is lifted), row 1 the same
// moved by Direction; knot[0] = {0, |Direction|}.  0; -1 for a zero
// Direction; GK_ILLEGAL_INPUT; GK_OUT_OF_MEMORY (arrays this call
// allocated are released again, the record's arrays stay as they were).
int GK_ExtrudeNurb(const GK_EXTRUDE_INPUT* pInput, GK_NURBSRF* pNurbSrf);

// The surface whose CV (i, j) is callback(data, CV i of pNurb0, CV j of
// pNurb1); direction 0 comes from pNurb0, direction 1 from pNurb1.  dim is
// kept when the record's dim is >= 1 on entry, else 3; rational when either
// curve is (points multiplied by w0*w1, weight w0*w1 appended).  0,
// GK_ILLEGAL_INPUT or GK_OUT_OF_MEMORY.
int GK_TensorProduct(const GK_NURB* pNurb0, const GK_NURB* pNurb1, void* data,
                     GK_TENSOR_PRODUCT_FUNC callback, GK_NURBSRF* pNurbSrf);

// The axis frame the revolve and swing callbacks read through `data`: 13
// doubles, O, X, Y, Z (right-handed, Z along the axis), then the scale.
struct GK_AXIS_FRAME {
    double O[3];
    double X[3];
    double Y[3];
    double Z[3];
    double scale;
};

// P0 (via s0) is a 2-D arc point (c, s): P1 turned counter-clockwise about
// the axis by the angle of (c, s), its distance from the axis multiplied by
// |(c, s)|.  data is a GK_AXIS_FRAME.
int GK_RevolveSurfacePoint(void* data, double s0, const double* P0, double s1, const double* P1,
                           double* out);
// P0 (via s0) is a 3-D trajectory point T: the component of P1 across the
// axis multiplied, as a complex number, by T's component across the axis
// and by the scale; P1's component along the axis kept.
int GK_SwingSurfacePoint(void* data, double s0, const double* P0, double s1, const double* P1,
                         double* out);

// Direction u the rotation from start_angle to end_angle (equal angles or a
// full turn apart: a whole turn), direction v the 3-D profile; u runs over
// [0, R*angle], R the largest distance of a profile CV from the axis.  0;
// 1 when the whole profile lies on the axis (u over [0, angle]); -1 for
// angles the arc builder refuses; GK_OUT_OF_MEMORY; GK_ILLEGAL_INPUT; the
// tensor product's failure.
int GK_RevolveNurb(const GK_REVOLVE_INPUT* pInput, GK_NURBSRF* pNurbSrf);

// Direction u the trajectory, v the profile (both 3-D).  The tensor
// product's result, or GK_ILLEGAL_INPUT.
int GK_SwingNurb(const GK_SWING_INPUT* pInput, GK_NURBSRF* pNurbSrf);
