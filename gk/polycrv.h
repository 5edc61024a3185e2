// polycrv.h - plane profiles of lines and circular arcs (GK_POLYCRV) and
// their conversion into one NURBS curve.
//
// Segment types, each consuming points after the current point:
//   0        line to the next point                    (1 point)
//   1        arc: centre, a point on the arc, end      (3 points)
//            counter-clockwise when the current point, the point on the
//            arc and the centre turn counter-clockwise
//   2, 3     full circle about the next point, counter-clockwise / clockwise,
//            from the current point back to it          (1 point)
//   4, 128+  counted by GK_GetPolycrvPointCount only: their geometry is not
//            defined, so the conversion refuses them
//   5..127   illegal
#pragma once

#include "gk/gk_types.h"

// (Re)allocates segment_type to type_capacity bytes and point to
// point_capacity points, each only when its capacity is positive.
// GK_SUCCESS, GK_OUT_OF_MEMORY (the old arrays kept) or GK_ILLEGAL_INPUT.
int GK_CreatePolycrv(GK_POLYCRV* pCrv);
// Frees both arrays and sets them to null.
int GK_FreePolycrv(GK_POLYCRV* pCrv);

// Fills dim (2), is_rat, order and cv_count (an upper bound of the CVs the
// conversion writes) of the curve the conversion makes; cv and knot are
// left alone.  GK_SUCCESS, GK_ILLEGAL_INPUT, or -1 for a type 5..127.
int GK_GetPolycrvPointCount(const GK_POLYCRV* pCrv, GK_NURB* pNurb);

// The profile as one curve (z = 0 when make_3d).  Lines become straight
// Beziers of the common order with knots at the running length; arcs are
// rational quadratics with their arc-length knots appended.  Zero-length
// lines are skipped.  pNurb's cv and knot are used when present (the
// caller guarantees their size) and allocated otherwise.  -1 (reported,
// nothing written) when the segments need more points than there are, a
// segment cannot be converted (types 4 and 128+, an arc of zero radius) or
// nothing is left to convert.
int GK_PolycrvToNurb(const GK_POLYCRV* pCrv, int make_3d, GK_NURB* pNurb);
