// clip.h - parametric clipping of 2-D segments against a rectangle or one
// pair of its sides, clipping of a 3-D segment against a plane, and the four
// side planes of the view volume seen through a window rectangle.
//
// A 2-D segment is four doubles x0, y0, x1, y1 (window pixels); its visible
// part is start + t (end - start) for t0 <= t <= t1.  A 3-D segment is six
// doubles, the two end points.
#pragma once

#include "core/vecmath.h"

struct VIEWPORT;

// 1 with t0 < t1 bounding the part inside the rectangle (edges included),
// 0 when none of it is inside.  An end coordinate that does not compare
// (NaN) counts as below the minimum; a side is never crossed by a segment
// whose matching difference is below 1e-8 (0 then, nothing divided).
int ClipSegmentToRect(const double* segment, double xmin, double ymin, double xmax, double ymax,
                      double* t0, double* t1);
// The same against the strip xmin <= x <= xmax only (y ignored).
int ClipSegmentX(const double* segment, double xmin, double xmax, double* t0, double* t1);
// The same against the band ymin <= y <= ymax only (x ignored).
int ClipSegmentY(const double* segment, double ymin, double ymax, double* t0, double* t1);

// Keeps the part of the segment in front of the plane (value >= 0): 0 when
// both ends lie behind it (or the line meets it nowhere), else 1 with the
// end behind, if any, moved to the crossing.
int ClipSegmentToPlane(double* segment, const PLANEEQN* plane);

// The four planes bounding what the viewport shows through the window
// rectangle a (upper left) - b (lower right), window pixels, normals
// pointing inward: left, right, bottom, top.  1, or 0 when a perspective
// side is degenerate (a rectangle without width or height).
int WindowClipPlanes(const VIEWPORT* vp, const double* a, const double* b, PLANEEQN planes[4]);
