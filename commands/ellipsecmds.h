// ellipsecmds.h - ellipses, ellipsoids and regular polygons: their input
// steps and commands.  Every step returns 1 with its record filled, or 0
// when cancelled or for degenerate input (coincident points, a radius or
// axis below 1e-6); the commands add the built object and answer 1, or 0
// with nothing added.
#pragma once

#include "core/frames.h"
#include "kv/object/kv_types.h"
#include "view/draw.h"

// The side counts offered by Polygon and PolygonEdge: 4 at start, each
// answer stored (below 3 as 3), never saved.
extern int PolygonSideCount;
extern int PolygonEdgeSideCount;

// "Second axis" along the plane's normal (vertical) or in the plane,
// perpendicular to the first axis from centre to axisend.
int GetEllipseSecondAxis(const double* centre, const double* axisend, const CPLANE* plane,
                         int vertical, ELLIPSEREC* ellipse);
// The ellipse about the curve point nearest point, in the curve's normal
// plane there: "First Axis" along the frame's first normal, "Second Axis"
// along its second.
int GetEllipseAroundCurve(KV_OB* curve, const double* point, ELLIPSEREC* ellipse);
// "Center point" with "Vertical OnCurve", "First axis", "Second axis".
int GetEllipse(ELLIPSEREC* ellipse);
// The base ellipse, then "Height" along its normal (either side).
int GetEllipsoid(ELLIPSOIDREC* ellipsoid);
// "Radius" about the centre in the plane parallel to the construction
// plane: the point is a vertex, or with circumscribed an edge midpoint.
int GetPolygonRadius(const double* centre, int sides, int circumscribed, POLYGONREC* polygon);
// "Number of sides", "Center of polygon" (option "Circumscribed"), "Radius".
int GetPolygon(POLYGONREC* polygon);
// "Number of sides", "Begin point of edge" (option "Vertical"), "End point
// of edge" (option "Flip").
int GetPolygonEdge(POLYGONREC* polygon);

int EllipseCommand();
int EllipsoidCommand();
int PolygonCommand();
int PolygonEdgeCommand();
