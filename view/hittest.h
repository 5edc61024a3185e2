// hittest.h - the screen-space hit tests that picking, selection and the
// object classes' own pick operations rest on.
//
// Coordinates are pixels as the display lists store them (back-buffer
// pixels, y growing upward) unless a routine says otherwise; a display line
// is four 16-bit integers.  Rectangles of doubles are x0, y0, x1, y1.
#pragma once

#include "core/view_types.h"

// The display line nearest (nearest = 1; ties keep the first) or the first
// (nearest = 0) within radius of the point; its squared distance into *d2
// when given.  Index, or -1.
int HitTestDlines(const double* point, double radius, const DLINE* lines, int n, int nearest,
                  double* d2);
// Index of the first line with an end inside the rectangle (edges included)
// or crossing one of its edges; -1.
int DlinesCrossRect(const double* min, const double* max, const DLINE* lines, int n);
// Index of the first line whose bounding box meets the rectangle and that
// crosses an edge of the closed polygon of `corners` points; -1.
int DlinesCrossPolygon(const double* min, const double* max, const double (*polygon)[2],
                       int corners, const DLINE* lines, int n);
// Index of the first line with an end inside the region; -1.
int DlinesInRegion(HRGN region, const DLINE* lines, int n);
// 1 when the rectangles do not overlap; touching counts as overlap.
int RectsDisjoint(const double* a, const double* b);
void SquareAround(const double* point, double r, double* rect);
void RectUnion(const RECT* a, const RECT* b, RECT* out);

// The 3-D point's back-buffer projection lies inside the viewport's clip
// box (from 0 up to, not including, its maximum x and y) and within r of the
// click (back-buffer pixels); 1 with the squared distance.
int PointInPickRadius(const double* point, const VIEWPORT* vp, const double* click, double r,
                      double* d2);
// A projected point (back-buffer pixels) whose 3-pixel square lies inside
// the viewport is hit when the click lies inside its point box (distance 0)
// or within r of the box's corner toward the click; 1 with the squared
// distance.
int PointNearPickBox(const double* projected, const VIEWPORT* vp, const double* click, double r,
                     double* d2);
// The projection lies inside the rectangle, edges included.
int PointInScreenRect(const VIEWPORT* vp, const double* point, const double* min,
                      const double* max);
// The projection lies within the squared tolerance of the click.
int PointWithinDistance(const VIEWPORT* vp, const double* point, const double* click, double d2max);
