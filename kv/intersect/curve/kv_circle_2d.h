// kv_circle_2d.h: two constructions on circles in the plane (points of two
// doubles).
#pragma once

// The point of the circle about M through A on the bisector of the radii to
// A and B, written over M: 0, or -1 (M unchanged) when the bisector
// vanishes (opposite or zero radii).  The interface has no sense of the
// arc, so this is always the middle of the minor arc.
int kv_arc_mid_2d(const double* A, const double* B, double* M);

// The common points of two circles within tol (a negative tol counts as
// 0): 0 none, 1 touching (X1), 2 crossing (X1, X2), 3 the same circle.
int kv_circles_x_2d(const double* c1, double r1, const double* c2, double r2, double tol,
                    double* X1, double* X2);
