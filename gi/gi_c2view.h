// gi_c2view.h - c2view: the 3-D curve whose views in two planes are two
// planar curves, as the meeting of the curves' extrusions perpendicular
// to their planes.
#pragma once

#include "kv/object/kv_types.h"

// Handler: 1 done, 0 cancelled or failed.
int c2view();

// The unit normal of the spline's plane: 0.  A line or a curve that is not
// planar says so and asks for a direction from base instead: the
// direction input's answer, the direction in normal when 0.  -1 for a
// missing spline or normal.
int GI_PlaneOrDirection(KV_SPLINE* bs, const double* base, double* normal);

// How far each view is extruded to either side of its plane: the largest
// distance between a corner of box 0 and a corner of box 1 (min then max,
// three doubles each), divided by the sine of the angle between the unit
// view directions N0 and N1, plus 1 % and 10 tol.  A point of the 3-D curve
// lies that far at most from either plane.  1.0 for coinciding boxes; -1
// for a missing argument or parallel directions.
double GI_TwoViewReach(const double* box0, const double* box1, const double* N0,
                       const double* N1, double tol);

// The curves whose views along the unit directions N0 and N1 lie on bs0
// and bs1: both extruded both ways by GI_TwoViewReach (tol the fitting
// tolerance ftol) and intersected within fine.  0 with a new header in
// *out holding the curves in x_crvs (no surfaces; none found is not a
// failure); the intersection's status when it failed; -1 for a bad
// argument or when an extrusion or the header could not be made.  The
// splines are not changed; nothing is left behind on failure.
int GI_TwoViewCurves(KV_SPLINE* bs0, KV_SPLINE* bs1, const double* N0, const double* N1,
                     double ftol, double fine, KV_XSS_3D_HEADER** out);
