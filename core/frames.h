// frames.h - frames (construction planes), rotations by a pair of frames,
// the angle snap of point input, and the planar records the drawing
// commands exchange with the viewports: circles, arcs, regular polygons,
// rectangles and boxes in a frame.
//
// A frame is a CPLANE {origin, x axis, y axis} with unit perpendicular axes;
// its normal is unit(x axis x y axis), so frames are right-handed.  A
// point's frame coordinates are u = (p - origin) . x axis, v = ... . y axis,
// w = ... . normal.  Builders return 1 when they filled their output and 0
// for a degenerate input, after which the output may be partly written and
// must not be used.  Tolerances are those of vecmath.h.
#pragma once

#include "core/vecmath.h"
#include "core/view_types.h"

// Planar records: each begins like a frame (for a circle, arc, polygon,
// cylinder or cone the origin is the centre).  The x axis of a circle
// points from the centre to its start point; an arc starts on the x axis
// and sweeps counter-clockwise about the normal.
struct CIRCLEREC {
    CPLANE frame;
    double radius;
};
struct ARCREC {
    CIRCLEREC circle;
    double sweep;  // radians, 0 < sweep <= 2 pi
};
struct POLYGONREC {
    CPLANE frame;
    double radius;  // circumradius; the first vertex lies on the x axis
    int sides;
};
struct RECTREC {
    CPLANE frame;          // origin is a corner
    double width, height;  // signed until normalised
};
// A square made from a circle record that carries a further double.
struct SQUAREREC {
    RECTREC rect;
    double extra;
};
struct BOXREC {
    CPLANE frame;                 // origin is a corner
    double width, depth, height;  // along x, y and the normal
};
// A cylinder or cone: a circle and the height along the normal.
struct CYLINDERREC {
    CIRCLEREC circle;
    double height;
};
// An origin and three vectors.
struct AXISSEGREC {
    double origin[3];
    double v1[3], v2[3], v3[3];
};
// Rotation about an axis as the frame a point is read in and the frame it
// is written to.
struct CPLANEPAIR {
    CPLANE from;
    CPLANE to;
};

// Frames and frame coordinates
void CplaneNormal(const CPLANE* frame, double* out);
void PlaneEqnFromCplane(const CPLANE* frame, PLANEEQN* out);
int PointsOnCplane(const double (*points)[3], int count, const CPLANE* frame);
// Both end points of a segment (six doubles) on the frame's plane.
int PointsOnCplaneSegment(const double* segment, const CPLANE* frame);
double DistanceToCplane(const double* p, const CPLANE* frame);
double CplaneXCoordinate(const double* p, const CPLANE* frame);
double CplaneYCoordinate(const double* p, const CPLANE* frame);
void CplaneCoordinates(const CPLANE* frame, const double* p, double* out);  // (u, v, w)
void PointFromCplaneCoordinates(const double* uv, const CPLANE* frame, double* out);
void PointAlongCplaneNormal(const CPLANE* frame, double t, double* out);
// The centre of the far end of a cylinder or cone.
void TopCenterPoint(const CYLINDERREC* record, double* out);
// The point with the same (u, v, w) in frame2 as p has in frame1.
void ChangeCplane(const CPLANE* frame1, const double* p, const CPLANE* frame2, double* out);
void ProjectPointToCplane(double* p, const CPLANE* frame);
// Moves the origin along the normal so the plane passes through p.
void MoveCplaneToPoint(CPLANE* frame, const double* p);
// Unit axes perpendicular to the unit normal n: the world axes for +z,
// (1, 0, 0) and (0, -1, 0) for -z, otherwise a horizontal x axis.
void CplaneAxesFromNormal(const double* n, double* xaxis, double* yaxis);
void CplaneFromPointNormal(const double* p, const double* n, CPLANE* frame);
// Origin a, normal along b - a; 0 when b - a is zero.
int CplaneFromSegment(const double* a, const double* b, CPLANE* frame);
int SegmentCplaneLength(const double* a, const double* b, CPLANE* frame, double* length);
// Origin a, x axis toward b, c on the positive-y side.
int CplaneFrom3Points(const double* a, const double* b, const double* c, CPLANE* frame);
// Origin b, x axis toward c, a on the positive-y side.
int CplaneFrom3PointsAtSecond(const double* a, const double* b, const double* c, CPLANE* frame);
// Segments from the origin along each axis; each output may be null.
void CplaneAxisSegments(const CPLANE* frame, double* sx, double* sy, double* sn);
void BoxAxisSegments(const AXISSEGREC* record, double* s1, double* s2, double* s3);
// The counter-clockwise angle in [0, 2 pi) from a to b about c and the
// frame's normal; 0 when a point is off the plane or a or b is at c.
int AngleInCplane(const CPLANE* frame, const double* c, const double* a, const double* b,
                  double* angle);

// Rotation
// The pair that turns points about the axis p0 -> p1 by the angle (right-
// hand rule); null when the axis points coincide.
CPLANEPAIR* AxisRotationCplanes(const double* p0, const double* p1, double angle, CPLANEPAIR* pair);
void RotatePointWithCplanes(const double* p, double* out, const CPLANEPAIR* pair);
// A point map of the transform commands: (point, out point, data); the
// document's object classes take the same type.
typedef void (*POINTMAPFN)(const double* p, double* out, void* data);
// Maps the frame in place: origin, origin + x axis and origin + y axis go
// through the map; the new axes are the unit vectors from the mapped origin
// to the other two (normalised, not made orthogonal again), exchanged when
// swap is non-zero.
void XformFrame(CPLANE* frame, POINTMAPFN map, void* data, int swap);
// Maps a cone record in place: the frame as XformFrame does, the radius
// and height becoming the distances from the mapped origin to the mapped
// ends origin + radius x axis and origin + height normal (so both come
// back non-negative).  Returns the record.
CYLINDERREC* XformConeFrame(CYLINDERREC* cone, POINTMAPFN map, void* data, int swap);
// Maps a rectangle record in place the same way: the width and height
// become the distances from the mapped origin to the mapped origin + width
// x axis and origin + height y axis.  Returns the record.
RECTREC* XformRectFrame(RECTREC* rect, POINTMAPFN map, void* data, int swap);
// v turned about the axis through the origin, in place.
void RotateVectorAboutAxis(double* v, const double* axis, double angle);
// p moved onto the nearest ray from base at a multiple of step (in the
// frame through base), keeping its length along that ray.
void SnapPointToAngle(double* p, const double* base, double step, const CPLANE* frame);

// Planar constructions
int CircleFromDiameter(CIRCLEREC* circle, const double* a, const double* b, const double* n);
int CircleFromDiameterAxis(CIRCLEREC* circle, const double* a, const double* b,
                           const double* yaxis);
int CircleFrom3Points(CIRCLEREC* circle, const double* a, const double* b, const double* c);
int CircleFromCenterPoint(const double* c, const double* p, const CPLANE* frame, CIRCLEREC* circle);
// The centre must be in the record; the radius is left to the caller.
int ArcFromCenterStartEnd(const double* s, const double* e, const double* n, ARCREC* arc);
int ArcThrough3Points(const double* a, const double* b, const double* c, ARCREC* arc);
// Through s and e, tangent at s to d - s; starts at e and sweeps to s.
int ArcFrom3Points(const double* s, const double* e, const double* d, ARCREC* arc);
int PolygonFromCenterMidpoint(const double* c, const double* m, const CPLANE* frame, int n,
                              POLYGONREC* polygon);
// The polygon of n sides about c whose first vertex is p, in the frame's
// plane: 0 when p is within 1e-6 of c.
int PolygonInscribed(const double* c, const double* p, const CPLANE* frame, int n,
                     POLYGONREC* polygon);
// side 0: in the frame's plane, left of a -> b; otherwise standing across it.
int PolygonFromEdge(const double* a, const double* b, const CPLANE* frame, int side, int n,
                    POLYGONREC* polygon);
void PointsOnCircle(double (*points)[3], const CIRCLEREC* circle, int count, double r);
int RectangleFromPoints(const double* a, const double* b, const CPLANE* frame, RECTREC* rect);
void RectangleCorners(const RECTREC* rect, double out[4][3]);
void NormalizeRectangle(RECTREC* rect);
void NormalizeBoxRecord(BOXREC* box);
void SquareAroundCircle(SQUAREREC* square, const CYLINDERREC* circle);
void BoxRecordBBox(BBOX* out, const BOXREC* box);
// q against the directions a and b from the corner p: with A "q on a's
// side toward b" and B "q on b's side toward a": 0 for both (q between a
// and b, or degenerate directions), 1 for A only, 2 for neither, 3 for B only.
int SectorOfPoint(const double* p, const double* a, const double* b, const double* q);
void OrientDirectionsToPoint(const double* p, double* a, double* b, const double* q);
// 1 inside the triangle p, p + a', p + b', 2 beyond its chord inside the
// parallelogram, 0 outside (a', b' oriented toward q).
int SideOfCorner(const double* p, const double* a, const double* b, const double* q);
