// gi_xface.h - one surface from one picked curve: xtrdc (extruded along a
// direction or translated along a path curve), rev (turned about an axis)
// and fcone (lines from the curve toward an apex).
#pragma once

// Handlers: 1 done, 0 cancelled or failed.
int xtrdc();
int fcone();
int rev();

// The distance of P from the axis through M along the unit D (never NaN:
// a point on the axis gives 0).
double GI_AxisDistance(const double* P, const double* M, const double* D);
