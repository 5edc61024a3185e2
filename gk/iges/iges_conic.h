// iges_conic.h - the planar curve entities of IGES as NURBS curves in the
// entity's own coordinates (the caller applies the entry's transformation):
// the circular arc (100) as a rational quadratic arc or circle, the conic
// arc (104) as a rational quadratic ellipse or elliptic arc or a quadratic
// parabola arc, and a line as a degree-1 curve.  Curves lie in the plane
// z = zt for dim 3.  The curve's arrays are allocated here when the record
// comes with none; after a failure the record may hold a partly built
// curve whose arrays the caller frees.
#pragma once

#include "gk/gk_types.h"

// Center, StartPoint, EndPoint: (x, y) each.  0 or a failure
// (GK_ILLEGAL_INPUT for radii that differ by more than 1e-4 of their mean).
// Start and end within that tolerance give the full circle on [0, 2 pi];
// otherwise the counter-clockwise arc on [a0, a1], its angles.
int GK_IGES_100ToNurb(double zt, const double* Center, const double* StartPoint,
                      const double* EndPoint, int dim, GK_NURB* pNurb);

// ConicCoeff: A..F of A x^2 + B xy + C y^2 + D x + E y + F = 0; the points
// (x, y) each.  0; 1 an ellipse that could not be trimmed (returned
// whole); GK_FAILURE for a hyperbola (no curve is made); GK_ILLEGAL_INPUT
// for a degenerate conic; other failures.
int GK_IGES_104ToNurb(int form, const double* ConicCoeff, double zt, const double* StartPoint,
                      const double* EndPoint, int dim, GK_NURB* pNurb);

// The caller supplies cv (2 * dim doubles) and knot (2 doubles).  0; 1
// when the two points coincide (the curve is filled all the same).
int GK_LineToNurb(const double* Point0, const double* Point1, int dim, GK_NURB* pNurb);
