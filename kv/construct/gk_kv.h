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
//
// So far this holds the record conversions the document needs; the Bezier,
// whole-object, surface-export and point-fit conversions come with the rest
// of the bridge.
#pragma once

#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

// A new spline equal to the record.  Interior knots of full multiplicity
// are reduced to the degree.  0; -32101; -2 when the knots decrease.
int GK_ConvertNurbToKV_SPLINE(const GK_NURB* pNurb, KV_SPLINE** bs_addr);
// A new surface equal to the record (u the record's direction 0).  0;
// -32101; -2 when the knots of a direction decrease.
int GK_ConvertNurbSrfToKV_SURFACE(const GK_NURBSRF* pNurbSrf, KV_SURFACE** srf_addr);
// Fills *pNurb with new arrays: the spline's knots and homogeneous control
// vertices.  0; -32101; -2 the knots cannot be read; -3 the control points.
int GK_ConvertKV_SPLINEToNurb(const KV_SPLINE* bs, GK_NURB* pNurb);
