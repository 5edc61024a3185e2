// gi_blendc.h - short smooth curves between two places, every candidate
// direction made where an end's direction is ambiguous: blndc (between two
// points, each optionally on a curve or face), cbf (between two face
// points, tangent to the faces) and cxfillet (a circular fillet of a given
// radius between coplanar curves, with the rest of its circle).
#pragma once

// Handlers: 1 done, 0 cancelled or failed.
int blndc();
int cbf();
int cxfillet();

// The middle control point M of the quadratic Bezier leaving P along the
// unit T and ending at Q: 0, or 1 with M = P when P and Q coincide.
int GI_QuadMiddlePoint(const double* P, const double* T, const double* Q, double* M);
