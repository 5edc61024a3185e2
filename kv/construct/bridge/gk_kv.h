// gk_kv.h: the bridge between the GK library's NURBS records and the
// kernel's splines and surfaces.
//
// GK records hold homogeneous control vertices (w x, w y, w z, w) and their
// knot vectors without the two outermost knots; the kernel keeps rational
// points in Euclidean form with the weight last and shares one knot double
// per run of equal knots.  Every function follows the GK frame: 0 on
// success, GK_ILLEGAL_INPUT (-32101) with a reported "ILLEGAL INPUT: "
// message for a failed argument check, kernel-style codes where stated.
// Outputs are cleared before any other check.  Objects and arrays made here
// belong to the caller (kv_delete; free of the record's arrays).

#pragma once

#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

// A new spline equal to the record.  Interior knots above the degree are
// reduced to it when the curve stays within the distance tolerance.  0;
// -32101 (also for NaN or infinite values, a zero weight, weights of mixed
// sign, a domain of zero length); -2 when the knots decrease; -3 when the
// record really breaks at a knot (split it first): no object.
int GK_ConvertNurbToKV_SPLINE(const GK_NURB* pNurb, KV_SPLINE** bs_addr);
// A new surface equal to the record (u the record's direction 0), reduced
// as the spline.  Negative weights are kept.  0; -32101 as for splines; -2
// when the knots of a direction decrease; -3 a real break at a knot.
int GK_ConvertNurbSrfToKV_SURFACE(const GK_NURBSRF* pNurbSrf, KV_SURFACE** srf_addr);
// Fills *pNurb with new arrays: the spline's knots and homogeneous control
// vertices (a span in power form gives its Bezier points).  0; -32101; -2
// the knots cannot be read; -3 the control points.
int GK_ConvertKV_SPLINEToNurb(const KV_SPLINE* bs, GK_NURB* pNurb);
// A new one-span spline over [0, 1] of the Bezier control vertices (order
// of them, homogeneous when rational).  0; -1 for a bad argument or value
// (no message).
int GK_ConvertBezierToKV_SPLINE(int dim, int is_rat, int order, const double* cv,
                                KV_SPLINE** bs_addr);
// Any curve-like object (spline, curve, boundary, trimmed edge: its 3-D
// curve, reversed when revedge is set) to one GK curve; check mode is off
// for the duration.  As GK_ConvertKV_SPLINEToNurb; -32101 for other classes.
int GK_ConvertKV_OBToNurb(KV_OB* ob, GK_NURB* pNurb);
// Fills *pNurbSrf with new arrays (u the record's direction 0).  0; -32101;
// -2 the knots of a direction cannot be read; -3 the control points.
int GK_ConvertKV_SURFACEToNurbSrf(const KV_SURFACE* srf, GK_NURBSRF* pNurbSrf);

// The arrays the exports are made of, each new on the C heap (free) and
// handed out whenever the result is not 0; a missing node, knot or point,
// a decreasing knot or a failed allocation give 0 and no array.
// The spline's n + 2m - 1 knots (m copies of each end for a one-span
// Bezier or power type): their number.
int GK_GetSplineKnotArray(const KV_SPLINE* bs, double** knots);
// The spline's m + n control points from node0, homogeneous: the number.
int GK_GetSplineCVArray(const KV_SPLINE* bs, double** cv);
// The knots of direction dir (0 u, 1 v), by the spline rule.
int GK_GetSurfaceKnotArray(const KV_SURFACE* srf, int dir, double** knots);
// The (mu + nu) x (mv + nv) control points, u index outer, homogeneous
// (width and weighting by ratu, by ratv when ratu is 0): the number of
// points, with the counts along u and v.
int GK_GetSurfaceCVArray(const KV_SURFACE* srf, int* counts, double** cv);

// A new curve through point_count points of dim coordinates (point k at
// points + k * dim): two points of an open curve without tangents give the
// straight order-2 curve with knots 0 and their distance; otherwise a cubic
// within tolerance of the points, its ends along the given tangents (either
// may be null), or with is_closed a periodic cubic back through the first
// point (an open one that closes there when an end tangent is given).
// Parametrisation: 1 chord length, 2 centripetal, anything else uniform.
// The record and its arrays are on the C heap (free all three).  0; -32101
// for a null nurb_addr or points, dim < 1, fewer than two points, a closed
// curve of two, a NaN or infinite coordinate, tangent or tolerance; -1 when
// no curve can be made (coincident points among them).
int GK_ConvertPointsToNurb(int dim, int point_count, const double* points, double tolerance,
                           int is_closed, const double* start_tangent, const double* end_tangent,
                           int parametrisation, GK_NURB** nurb_addr);
