// circle.h - exact circles, arcs and ellipses as rational quadratic
// GK_NURB curves, and the plane geometry around them.
//
// Every arc and circle made here has n segments of equal angle phi and
// 2n + 1 CVs: even CVs on the circle with weight 1, odd CVs where the
// neighbouring tangents meet (distance r/cos(phi/2) from the centre) with
// weight cos(phi/2); every segment boundary is a double knot.  The builders
// use the record's cv and knot arrays when these are not null (room for 9
// CVs and 10 knots) and allocate them otherwise.
#pragma once

#include "gk/gk_types.h"

// The angle of the arc with midpoint mid and end point end about center.
double GK_GetArcAngle(int dim, const double* end, const double* mid, const double* center);
// Centre of the circle through three 2-D points.  0; 1 the three distances
// disagree; 2 ill-conditioned; -1 collinear.
int GK_CircleCenter2d(const double* P0, const double* P1, const double* P2, double* C);
// Midpoint of the 2-D arc from P0 to P1 with the given bulge (tangent of a
// quarter of the included angle, positive counter-clockwise).  0; 1 bulge
// zero (chord midpoint); -1 zero chord.
int GK_BulgeArcMidPoint(const double* P0, const double* P1, double bulge, double* M);
// The point halfway along the counter-clockwise arc about O from P0 to P1.
// 0; 1 P0 and P1 coincide (M is opposite P0); -1 P1 in P0's direction.
int GK_ArcMidPoint2d(const double* P0, const double* P1, const double* O, double* M);
// The same in 3-D about O and the unit plane normal N.
int GK_ArcMidPoint(const double* P0, const double* P1, const double* O, const double* N, double* M);
// The closed ellipse C + cos t A0 + sin t A1 (center null: the origin).
int GK_QuadraticNurbEllipse(int dim, const double* center, const double* Axis0, const double* Axis1,
                            GK_NURB* pNurb);
// The arc from pStart through pMidpoint to pEnd about center,
// counter-clockwise about pNormal (null: +z), sweeping angle (0, 2 pi].
// The knots measure arc length (angle when radius is 0).
int GK_Quadratic3dNurbArc(int dim, const double* pNormal, const double* center, double radius,
                          const double* pStart, const double* pMidpoint, const double* pEnd,
                          double angle, GK_NURB* pNurb);
// The arc record as a curve.
int GK_ArcToNurb(const GK_Arc* pArc, GK_NURB* pNurb);
// The arc from angle0 to angle1 counter-clockwise about center (xy-plane
// for dim 2, xz-plane for dim 3).  0 an arc, 1 a full circle, -1 failure;
// swept (may be null) receives the angle covered.
int GK_NurbArcFromAngles(int dim, const double* center, double radius, double angle0, double angle1,
                         double* swept, GK_NURB* pNurb);
