// polyline.h - growable polylines whose points may carry a curve parameter
// and a unit tangent (GK_POLYLINE), and their thinning by tolerance.
//
// A record lives from GK_InitPolyline to GK_FreePolyline.  Each of its three
// arrays is optional; a record with no capacity yet takes the arrays of the
// first values given to it.  Arrays grow 512 points at a time.
#pragma once

#include "gk/gk_types.h"

// Clears the record and sets dim.  0.
int GK_InitPolyline(int dim, GK_POLYLINE* pPolyline);
// Makes room for count points (a record with no capacity and no arrays
// gets all three).  0, or GK_OUT_OF_MEMORY with the record unchanged.
int GK_ReservePolyline(int count, GK_POLYLINE* pPolyline);
// Appends one point, copying the values given (each may be null).  0,
// GK_ILLEGAL_INPUT (a value for an array the record does not have), or
// GK_OUT_OF_MEMORY with the record unchanged.
int GK_AppendPolylinePoint(const double* t, const double* P, const double* T,
                           GK_POLYLINE* pPolyline);
// Frees the arrays and clears the record.
void GK_FreePolyline(GK_POLYLINE* pPolyline);
// Shrinks the arrays to count points.  0.
int GK_CompactPolyline(GK_POLYLINE* pPolyline);
// Appends the points of p2 from index first on to p1.  Both must have the
// same dim and the same arrays (p1 without capacity takes p2's).  0,
// GK_ILLEGAL_INPUT, or GK_OUT_OF_MEMORY with p1 unchanged.
int GK_AppendPolyline(GK_POLYLINE* p1, const GK_POLYLINE* p2, int first);
// The length of the point sequence.  0 or the failure of GK_LengthPolygon.
int GK_LengthPolyline(const GK_POLYLINE* pPolyline, double* length);
// Indexes k of the shortest and the longest segment (point k to k+1), the
// first of equal ones; either output may be null.  0, or GK_ILLEGAL_INPUT
// for fewer than two points.
int GK_GetPolylineSegmentExtremes(const GK_POLYLINE* pPolyline, int* shortest, int* longest);
// Removes the points between start and end (exclusive) that the tolerances
// allow: tangents within angle (only for 0 < angle < pi/2), every removed
// point within distance of its chord and within ratio times the chord's
// length, projecting inside the chord, chords no longer than length.  A
// value of 0 or less sets no limit.  Works for dim 2 and 3 only.  Returns
// the number of points removed.
int GK_ReducePolyline(double angle, double ratio, double distance, double length, int start,
                      int end, GK_POLYLINE* pPolyline);

// The curve a polyline with parameters was made from: its point (dim
// doubles) at t.  Negative on failure.
typedef int (*GK_POLYLINE_CURVE)(const void* curve, double t, double* P);

// GK_ReducePolyline for a polyline whose points lie on a curve: a chord
// must also pass the distance and ratio tests at the curve's points half
// way between the points it replaces, so the curve between them cannot
// stray from the merged chord unseen.  Without parameters it is
// GK_ReducePolyline.
int reduce_polyline_on_curve(double angle, double ratio, double distance, double length, int start,
                             int end, GK_POLYLINE* pPolyline, GK_POLYLINE_CURVE curve_point,
                             const void* curve);
