// frames.cpp - frames, rotations and planar constructions.
#include "core/frames.h"

#include "core/rects.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kTwoPi = 6.283185307179586;

void Copy3(const double* a, double* out)
{
    out[0] = a[0], out[1] = a[1], out[2] = a[2];
}

// Signed coordinate of p along the axis, measured from the frame's origin. It is a true length
// only for a unit axis: with origin (1,0,0), p (4,2,0) and axis (1,0,0) it gives 3.
double DotFromOrigin(const double* p, const CPLANE* frame, const double* axis)
{
    return (p[0] - frame->origin[0]) * axis[0] + (p[1] - frame->origin[1]) * axis[1] +
           (p[2] - frame->origin[2]) * axis[2];
}

// unit(b - a) into out; false when b - a is zero.
bool UnitBetween(const double* a, const double* b, double* out)
{
    // out is written before the test, so a caller that passes a record's own axis has already lost
    // the old value when this returns false.
    VectorBetween(a, b, out);
    if (IsZeroVector(out)) return false;
    NormalizeVector(out);
    return true;
}

// unit(a x b) into out; false when zero.
bool UnitCross(const double* a, const double* b, double* out)
{
    CrossProduct(a, b, out);
    if (IsZeroVector(out)) return false;
    NormalizeVector(out);
    return true;
}

// Normalises v in place; false when it is zero.
bool Unit(double* v)
{
    if (IsZeroVector(v)) return false;
    NormalizeVector(v);
    return true;
}

// Sweep from the record's x axis to e about its frame (ArcFromCenterStartEnd).
bool SweepTo(ARCREC* arc, const double* e)
{
    CPLANE& f = arc->circle.frame;
    double d[3];
    if (!UnitBetween(f.origin, e, d)) return false;
    // acos covers only 0 to pi, so the side of the x axis on which e lies picks the half turn. An
    // end straight along -y gives pi/2 from acos, lies on the negative side and becomes 3pi/2.
    double sweep = acos(DotClamped(f.xaxis, d));
    if (DistanceToPlaneThrough(e, f.origin, f.yaxis) < 0.0) sweep = kTwoPi - sweep;
    sweep = sweep < 0.0 ? 0.0 : sweep > kTwoPi ? kTwoPi : sweep;
    // An end in the direction of the start is refused, not taken as a full circle; arc->sweep then
    // keeps its old value.
    if (fabs(sweep) < 1e-6) return false;
    arc->sweep = sweep;
    return true;
}

}  // namespace

// The normal is not stored in the frame but derived as x cross y, so exchanging the two axes
// reverses it. XformFrame relies on this.
void CplaneNormal(const CPLANE* frame, double* out)
{
    CrossProduct(frame->xaxis, frame->yaxis, out);
    NormalizeVector(out);
}

void PlaneEqnFromCplane(const CPLANE* frame, PLANEEQN* out)
{
    double n[3];
    CplaneNormal(frame, n);
    PlaneEqnFromPointNormal(frame->origin, n, out);
}

int PointsOnCplane(const double (*points)[3], int count, const CPLANE* frame)
{
    PLANEEQN e;
    PlaneEqnFromCplane(frame, &e);
    return PointsOnPlane(points, count, &e);
}

int PointsOnCplaneSegment(const double* segment, const CPLANE* frame)
{
    // A segment is six doubles in a row, start then end, read here as two points of three.
    return PointsOnCplane(reinterpret_cast<const double(*)[3]>(segment), 2, frame);
}

// Signed: positive on the side the normal points to, negative on the other. MoveCplaneToPoint
// needs the sign.
double DistanceToCplane(const double* p, const CPLANE* frame)
{
    double n[3];
    CplaneNormal(frame, n);
    return DotFromOrigin(p, frame, n);
}

double CplaneXCoordinate(const double* p, const CPLANE* frame)
{
    return DotFromOrigin(p, frame, frame->xaxis);
}
double CplaneYCoordinate(const double* p, const CPLANE* frame)
{
    return DotFromOrigin(p, frame, frame->yaxis);
}

void CplaneCoordinates(const CPLANE* frame, const double* p, double* out)
{
    double n[3];
    CplaneNormal(frame, n);
    // All three coordinates are worked out before out is written, so p and out may be the same
    // array.
    double u = DotFromOrigin(p, frame, frame->xaxis), v = DotFromOrigin(p, frame, frame->yaxis);
    double w = DotFromOrigin(p, frame, n);
    out[0] = u, out[1] = v, out[2] = w;
}

// Uses only the first two coordinates, so the result lies in the frame's plane. For a point on
// that plane it undoes CplaneCoordinates.
void PointFromCplaneCoordinates(const double* uv, const CPLANE* frame, double* out)
{
    double u = uv[0], v = uv[1];
    PointAlong2Vectors(frame->origin, frame->xaxis, u, frame->yaxis, v, out);
}

void PointAlongCplaneNormal(const CPLANE* frame, double t, double* out)
{
    double n[3];
    CplaneNormal(frame, n);
    PointAlongVector(frame->origin, n, t, out);
}

void TopCenterPoint(const CYLINDERREC* record, double* out)
{
    PointAlongCplaneNormal(&record->circle.frame, record->height, out);
}

// Takes p's coordinates in frame1 and rebuilds a point with the same coordinates in frame2, which
// moves p along with the frame and does not re-express it. If frame2 is frame1 shifted by (5,0,0),
// a point (1,2,3) becomes (6,2,3). AxisRotationCplanes builds its pairs for this.
void ChangeCplane(const CPLANE* frame1, const double* p, const CPLANE* frame2, double* out)
{
    double c[3], n2[3];
    CplaneCoordinates(frame1, p, c);
    CplaneNormal(frame2, n2);
    PointAlong3Vectors(frame2->origin, frame2->xaxis, c[0], frame2->yaxis, c[1], n2, c[2], out);
}

void ProjectPointToCplane(double* p, const CPLANE* frame)
{
    double n[3];
    CplaneNormal(frame, n);
    // Stepping back by the signed distance works from both sides: a point at -2 moves +2 along the
    // normal.
    PointAlongVector(p, n, -DotFromOrigin(p, frame, n), p);
}

// Slides the origin along the normal until the plane contains p. The origin does not land on p;
// its position across the plane and both axes stay as they were.
void MoveCplaneToPoint(CPLANE* frame, const double* p)
{
    double n[3];
    CplaneNormal(frame, n);
    PointAlongVector(frame->origin, n, DistanceToCplane(p, frame), frame->origin);
}

void CplaneAxesFromNormal(const double* n, double* xaxis, double* yaxis)
{
    // Adding 1 to z makes w cross n equal to (-n[1], n[0], 0), so the x axis comes out parallel to
    // the world's xy plane. For n = (1,0,0) this gives x = (0,1,0) and y = (0,0,1).
    const double w[3] = {n[0], n[1], n[2] + 1.0};
    double x[3];
    CrossProduct(w, n, x);
    // With n along world z the product vanishes and gives no direction, so world x is used. The
    // sign of y then follows n: for (0,0,-1), y is (0,-1,0) and x cross y still points down.
    if (fabs(x[0]) < 1e-6 && fabs(x[1]) < 1e-6 && fabs(x[2]) < 1e-6) {
        xaxis[0] = 1.0, xaxis[1] = 0.0, xaxis[2] = 0.0;
        yaxis[0] = 0.0, yaxis[1] = n[2] >= 0 ? 1.0 : -1.0, yaxis[2] = 0.0;
        return;
    }
    NormalizeVector(x);
    Copy3(x, xaxis);
    CrossProduct(n, xaxis, yaxis);
    NormalizeVector(yaxis);
}

void CplaneFromPointNormal(const double* p, const double* n, CPLANE* frame)
{
    Copy3(p, frame->origin);
    CplaneAxesFromNormal(n, frame->xaxis, frame->yaxis);
}

int CplaneFromSegment(const double* a, const double* b, CPLANE* frame)
{
    double n[3];
    if (!UnitBetween(a, b, n)) return 0;
    CplaneFromPointNormal(a, n, frame);
    return 1;
}

int SegmentCplaneLength(const double* a, const double* b, CPLANE* frame, double* length)
{
    if (!CplaneFromSegment(a, b, frame)) return 0;
    *length = PointDistance(a, b);
    return 1;
}

// Puts the origin at a, x towards b, and y square to x on the side of c. Everything is built in
// locals, so coincident or collinear points return 0 with the frame unchanged.
int CplaneFrom3Points(const double* a, const double* b, const double* c, CPLANE* frame)
{
    double x[3], d[3], n[3], y[3];
    if (!UnitBetween(a, b, x) || !UnitBetween(a, c, d) || !UnitCross(x, d, n) ||
        !UnitCross(n, x, y))
        return 0;
    Copy3(a, frame->origin);
    Copy3(x, frame->xaxis);
    Copy3(y, frame->yaxis);
    return 1;
}

int CplaneFrom3PointsAtSecond(const double* a, const double* b, const double* c, CPLANE* frame)
{
    // Passing the points in cyclic order keeps the normal on the same side as for a, b, c; only
    // the origin and the axes differ.
    return CplaneFrom3Points(b, c, a, frame);
}

void CplaneAxisSegments(const CPLANE* frame, double* sx, double* sy, double* sn)
{
    double n[3];
    CplaneNormal(frame, n);
    const double* axes[3] = {frame->xaxis, frame->yaxis, n};
    double* outs[3] = {sx, sy, sn};
    for (int i = 0; i < 3; ++i) {
        // A caller that wants only some of the axes passes null for the others. Each segment is
        // six doubles, with the end stored from index 3.
        if (!outs[i]) continue;
        Copy3(frame->origin, outs[i]);
        AddVectors(frame->origin, axes[i], outs[i] + 3);
    }
}

void BoxAxisSegments(const AXISSEGREC* record, double* s1, double* s2, double* s3)
{
    const double* v[3] = {record->v1, record->v2, record->v3};
    double* outs[3] = {s1, s2, s3};
    for (int i = 0; i < 3; ++i) {
        if (!outs[i]) continue;
        Copy3(record->origin, outs[i]);
        // The vectors are added at their stored length, not normalised, so each segment is as long
        // as its vector.
        AddVectors(record->origin, v[i], outs[i] + 3);
    }
}

// Measures from ca round to cb, counterclockwise as seen against the frame's normal, giving 0 to
// 2pi. With a along x and b along -y the result is 3pi/2, not pi/2. Points off the plane, or a or
// b at c, return 0 and leave *angle alone.
int AngleInCplane(const CPLANE* frame, const double* c, const double* a, const double* b,
                  double* angle)
{
    const double points[3][3] = {{c[0], c[1], c[2]}, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    if (!PointsOnCplane(points, 3, frame)) return 0;
    double u[3], v[3], n[3], s[3];
    if (!UnitBetween(c, a, u) || !UnitBetween(c, b, v)) return 0;
    double result = acos(DotClamped(u, v));
    CplaneNormal(frame, n);
    // s is ca turned a quarter turn about the normal, so a b on its negative side is more than
    // half a turn away.
    CrossProduct(n, u, s);
    NormalizeOrZero(s);
    if (DistanceToPlaneThrough(b, c, s) < 0.0) result = kTwoPi - result;
    *angle = result;
    return 1;
}

CPLANEPAIR* AxisRotationCplanes(const double* p0, const double* p1, double angle, CPLANEPAIR* pair)
{
    double d[3];
    if (!UnitBetween(p0, p1, d)) return nullptr;
    // The first frame has the rotation axis as its normal. The second shares its origin and normal
    // and differs only by the turned axes, so ChangeCplane keeps a point's distance along the axis
    // and turns the rest.
    CplaneFromPointNormal(p0, d, &pair->from);
    // (1, 0) turned by the angle is (cos, sin).
    double turned[2] = {1.0, 0.0};
    Rotate2d(turned, angle);
    double c = turned[0], s = turned[1];
    const double* X = pair->from.xaxis;
    const double* Y = pair->from.yaxis;
    Copy3(p0, pair->to.origin);
    for (int i = 0; i < 3; ++i) {
        // For a quarter turn c is 0 and s is 1, so the new x is the old y and the new y is the old
        // x reversed.
        pair->to.xaxis[i] = c * X[i] + s * Y[i];
        pair->to.yaxis[i] = -s * X[i] + c * Y[i];
    }
    return pair;
}

void RotatePointWithCplanes(const double* p, double* out, const CPLANEPAIR* pair)
{
    ChangeCplane(&pair->from, p, &pair->to, out);
}

void XformFrame(CPLANE* frame, POINTMAPFN map, void* data, int swap)
{
    // The map works on points, so each axis is carried as the tip it reaches from the origin.
    // Subtracting the mapped origin afterwards cancels any shift: a pure move leaves both axes as
    // they were.
    double ends[3][3];
    for (int k = 0; k < 3; ++k) {
        ends[0][k] = frame->origin[k];
        ends[1][k] = frame->origin[k] + frame->xaxis[k];
        ends[2][k] = frame->origin[k] + frame->yaxis[k];
    }
    // The map is called with the same array for input and output, so it must read its input before
    // overwriting it.
    for (double* p : ends) map(p, p, data);
    Copy3(ends[0], frame->origin);
    VectorBetween(ends[0], ends[1], frame->xaxis);
    VectorBetween(ends[0], ends[2], frame->yaxis);
    NormalizeOrZero(frame->xaxis);
    NormalizeOrZero(frame->yaxis);
    // A mirroring map needs the swap, because x cross y of the mirrored axes is opposite to the
    // mirrored normal. Mirroring z leaves x and y alone while the normal should go from (0,0,1) to
    // (0,0,-1); exchanging the axes does that.
    if (swap)
        for (int k = 0; k < 3; ++k) {
            double t = frame->xaxis[k];
            frame->xaxis[k] = frame->yaxis[k];
            frame->yaxis[k] = t;
        }
}

CYLINDERREC* XformConeFrame(CYLINDERREC* cone, POINTMAPFN map, void* data, int swap)
{
    CPLANE& f = cone->circle.frame;
    double rim[3], apex[3];
    // The rim point and the apex are taken from the old frame, so this must come before XformFrame
    // overwrites it. Measuring them again after mapping carries scale into the sizes: doubling
    // turns radius 3 into 6.
    PointAlongVector(f.origin, f.xaxis, cone->circle.radius, rim);
    PointAlongCplaneNormal(&f, cone->height, apex);
    XformFrame(&f, map, data, swap);
    map(rim, rim, data);
    map(apex, apex, data);
    cone->circle.radius = PointDistance(f.origin, rim);
    cone->height = PointDistance(f.origin, apex);
    return cone;
}

RECTREC* XformRectFrame(RECTREC* rect, POINTMAPFN map, void* data, int swap)
{
    CPLANE& f = rect->frame;
    double xend[3], yend[3];
    // Both far points need the old origin and axes, so they are taken before XformFrame changes
    // the frame.
    PointAlongVector(f.origin, f.xaxis, rect->width, xend);
    PointAlongVector(f.origin, f.yaxis, rect->height, yend);
    XformFrame(&f, map, data, swap);
    map(xend, xend, data);
    map(yend, yend, data);
    rect->width = PointDistance(f.origin, xend);
    rect->height = PointDistance(f.origin, yend);
    return rect;
}

void RotateVectorAboutAxis(double* v, const double* axis, double angle)
{
    const double origin[3] = {0.0, 0.0, 0.0};
    CPLANEPAIR pair;
    // A zero axis gives no rotation, and v stays as it was. Otherwise the length of the axis does
    // not matter.
    if (!AxisRotationCplanes(origin, axis, angle, &pair)) return;
    double out[3];
    RotatePointWithCplanes(v, out, &pair);
    Copy3(out, v);
}

// Turns p's direction from base to a snapped angle by projecting p onto that ray, not by swinging
// it round at its old distance. With base at the origin and a step of pi/4, (10,1) snaps to angle
// 0 and becomes (10,0). A height of p above the plane through base is dropped.
void SnapPointToAngle(double* p, const double* base, double step, const CPLANE* frame)
{
    CPLANE at = *frame;
    Copy3(base, at.origin);
    double uv[2] = {CplaneXCoordinate(p, &at), CplaneYCoordinate(p, &at)};
    // Closer than about 3e-8 to base there is no usable direction, so p is left alone.
    if (uv[0] * uv[0] + uv[1] * uv[1] < 1e-15) return;
    double unit[2] = {uv[0], uv[1]};
    NormalizeVector2d(unit);
    const double xdir[2] = {1.0, 0.0};
    double theta = acos(DotClamped2d(unit, xdir));
    if (uv[1] < 0.0) theta = kTwoPi - theta;
    theta = SnapToStep(step, theta);
    if (theta > kTwoPi) theta = 0.0;
    const double ray[4] = {0.0, 0.0, cos(theta), sin(theta)};
    ClosestPointOnLine2d(ray, uv);
    PointAlong2Vectors(base, at.xaxis, uv[0], at.yaxis, uv[1], p);
}

// Centres the circle on the midpoint of a-b, with x towards b, so b is the point at angle 0. n
// needs a component across a-b, since y is their cross product.
int CircleFromDiameter(CIRCLEREC* circle, const double* a, const double* b, const double* n)
{
    CPLANE& f = circle->frame;
    if (!UnitBetween(a, b, f.xaxis)) return 0;
    for (int i = 0; i < 3; ++i) f.origin[i] = 0.5 * (a[i] + b[i]);
    circle->radius = 0.5 * PointDistance(a, b);
    CrossProduct(n, f.xaxis, f.yaxis);
    NormalizeOrZero(f.yaxis);
    return 1;
}

int CircleFromDiameterAxis(CIRCLEREC* circle, const double* a, const double* b, const double* yaxis)
{
    CPLANE& f = circle->frame;
    if (!UnitBetween(a, b, f.xaxis)) return 0;
    for (int i = 0; i < 3; ++i) f.origin[i] = 0.5 * (a[i] + b[i]);
    circle->radius = 0.5 * PointDistance(a, b);
    // Taken as given, so the caller must pass a unit vector square to a-b.
    Copy3(yaxis, f.yaxis);
    return 1;
}

// Finds the centre in a plane frame whose origin is a, which removes a from the equations. For a
// (0,0), b (4,0), c (0,2): D is 16, h is 32/16 = 2 and k is 16/16 = 1, so the centre is (2,1).
int CircleFrom3Points(CIRCLEREC* circle, const double* a, const double* b, const double* c)
{
    CPLANE F;
    if (!CplaneFrom3Points(a, b, c, &F)) return 0;
    double xb = CplaneXCoordinate(b, &F), yb = CplaneYCoordinate(b, &F);
    double xc = CplaneXCoordinate(c, &F), yc = CplaneYCoordinate(c, &F);
    double D = 2.0 * (xb * (yc - yb) - yb * (xc - xb));
    // D is four times the area of the triangle, so points nearly on one line are refused before
    // the division.
    if (fabs(D) < 1e-6) return 0;
    double bb = xb * xb + yb * yb, cc = xc * xc + yc * yc;
    double h = (bb * yc - cc * yb) / D, k = (cc * xb - bb * xc) / D;
    CPLANE& f = circle->frame;
    PointAlong2Vectors(a, F.xaxis, h, F.yaxis, k, f.origin);
    double n[3];
    CplaneNormal(&F, n);
    // Points x at a and keeps the normal of a, b, c, so going round from angle 0 meets a, then b,
    // then c. ArcThrough3Points depends on that order.
    if (!UnitBetween(f.origin, a, f.xaxis) || !UnitCross(n, f.xaxis, f.yaxis)) return 0;
    circle->radius = PointDistance(f.origin, a);
    return circle->radius >= 1e-6;
}

int CircleFromCenterPoint(const double* c, const double* p, const CPLANE* frame, CIRCLEREC* circle)
{
    CPLANE& f = circle->frame;
    // The radius is stored before it is tested, so a failed call still changes it.
    circle->radius = PointDistance(c, p);
    if (circle->radius < 1e-6) return 0;
    Copy3(c, f.origin);
    VectorBetween(c, p, f.xaxis);
    NormalizeVector(f.xaxis);
    double n[3];
    // The given frame supplies only its normal; its origin and axes play no part.
    CplaneNormal(frame, n);
    CrossProduct(n, f.xaxis, f.yaxis);
    NormalizeOrZero(f.yaxis);
    return 1;
}

// The centre is an input here: the caller must have set arc->circle.frame.origin beforehand. The
// radius is not written either.
int ArcFromCenterStartEnd(const double* s, const double* e, const double* n, ARCREC* arc)
{
    CPLANE& f = arc->circle.frame;
    if (!UnitBetween(f.origin, s, f.xaxis)) return 0;
    CrossProduct(n, f.xaxis, f.yaxis);
    NormalizeOrZero(f.yaxis);
    return SweepTo(arc, e) ? 1 : 0;
}

int ArcThrough3Points(const double* a, const double* b, const double* c, ARCREC* arc)
{
    if (!CircleFrom3Points(&arc->circle, a, b, c)) return 0;
    // x already points at a and b comes before c, so the sweep to c passes through b.
    return SweepTo(arc, c) ? 1 : 0;
}

// Builds the arc that joins s and e and leaves s in the direction of d. The result is stored
// running from e to s about the normal, so e is at angle 0. For s (0,0), e (2,0), d (0,1): centre
// (1,0), radius 1, sweep pi, over the top.
int ArcFrom3Points(const double* s, const double* e, const double* d, ARCREC* arc)
{
    double x[3], t[3], n[3];
    // A d in line with s and e means a straight path, for which no arc exists.
    if (!UnitBetween(s, e, x) || !UnitBetween(s, d, t) || !UnitCross(x, t, n)) return 0;
    CPLANE G;
    Copy3(s, G.origin);
    Copy3(x, G.xaxis);
    CrossProduct(n, x, G.yaxis);
    NormalizeVector(G.yaxis);
    double xe = CplaneXCoordinate(e, &G);
    double dd[2] = {CplaneXCoordinate(d, &G), CplaneYCoordinate(d, &G)};
    // The perpendicular bisector of s-e and the normal to the tangent at s.
    double ue[2] = {xe, 0.0};
    NormalizeVector2d(ue);
    Perpendicular2d(ue);
    double ud[2] = {dd[0], dd[1]};
    NormalizeVector2d(ud);
    Perpendicular2d(ud);
    // The centre is equally far from s and e, which puts it on the first line, and square to the
    // tangent at s, which puts it on the second.
    const double line1[4] = {xe / 2, 0.0, xe / 2 + ue[0], ue[1]};
    const double line2[4] = {0.0, 0.0, ud[0], ud[1]};
    double uv[2];
    if (!LinesIntersection2d(line1, line2, uv)) return 0;
    CPLANE& f = arc->circle.frame;
    PointAlong2Vectors(s, G.xaxis, uv[0], G.yaxis, uv[1], f.origin);
    arc->circle.radius = PointDistance(f.origin, s);
    if (arc->circle.radius < 1e-6) return 0;
    double back[3];
    if (!UnitBetween(f.origin, e, f.xaxis) || !UnitCross(n, f.xaxis, f.yaxis) ||
        !UnitBetween(f.origin, s, back))
        return 0;
    double sweep = acos(DotClamped(f.xaxis, back));
    if (fabs(sweep) < 1e-6) return 0;
    if (DistanceToPlaneThrough(s, f.origin, f.yaxis) < 0.0) sweep = kTwoPi - sweep;
    if (sweep < 0.0) return 0;
    arc->sweep = sweep;
    return 1;
}

int PolygonFromCenterMidpoint(const double* c, const double* m, const CPLANE* frame, int n,
                              POLYGONREC* polygon)
{
    if (n <= 0) return 0;
    double r = PointDistance(c, m);
    if (r < 1e-6) return 0;
    double half = M_PI / n;
    // Rejects one and two sides, whose half angles of pi and pi/2 have no positive cosine to
    // divide by.
    if (cos(half) < 1e-6) return 0;
    CPLANE& f = polygon->frame;
    if (!UnitBetween(c, m, f.xaxis)) return 0;
    double normal[3];
    CplaneNormal(frame, normal);
    // m is the middle of an edge, so the x axis is turned half a side's angle to reach a corner.
    // The corner distance is r / cos(half): for four sides and r = 1, a turn of 45 degrees and
    // radius 1.414.
    RotateVectorAboutAxis(f.xaxis, normal, half);
    if (!Unit(f.xaxis) || !UnitCross(normal, f.xaxis, f.yaxis)) return 0;
    Copy3(c, f.origin);
    polygon->radius = r / cos(half);
    polygon->sides = n;
    return 1;
}

int PolygonInscribed(const double* c, const double* p, const CPLANE* frame, int n,
                     POLYGONREC* polygon)
{
    if (n <= 0) return 0;
    const double r = PointDistance(c, p);
    if (r < 1e-6) return 0;
    CPLANE& f = polygon->frame;
    double normal[3];
    CplaneNormal(frame, normal);
    // p is itself a corner, so x points straight at it and no half turn is needed, unlike in
    // PolygonFromCenterMidpoint.
    if (!UnitBetween(c, p, f.xaxis) || !UnitCross(normal, f.xaxis, f.yaxis)) return 0;
    Copy3(c, f.origin);
    polygon->radius = r;
    polygon->sides = n;
    return 1;
}

int PolygonFromEdge(const double* a, const double* b, const CPLANE* frame, int side, int n,
                    POLYGONREC* polygon)
{
    if (n <= 0) return 0;
    double L = PointDistance(a, b);
    if (L < 1e-6) return 0;
    double half = L / 2, R = half / sin(M_PI / n);
    // Distance from the centre to the edge. For four sides and an edge of 2, R is 1.414 and this
    // is 1. The fabs keeps a difference that rounds just below zero from giving NaN.
    double apothem = sqrt(fabs(R * R - half * half));
    double m[3], normal[3], centre[3];
    for (int i = 0; i < 3; ++i) m[i] = a[i] + 0.5 * (b[i] - a[i]);
    CplaneNormal(frame, normal);
    CPLANE& f = polygon->frame;
    // Side 0 lays the polygon in the frame's plane, to the left of a-b as seen against the normal:
    // for a (0,0), b (2,0) and four sides the centre is (1,1).
    if (side == 0) {
        double toward[3];
        VectorBetween(a, b, toward);
        ScaleVector(toward, 0.5);
        RotateVectorAboutAxis(toward, normal, M_PI / 2);
        if (!Unit(toward)) return 0;
        PointAlongVector(m, toward, apothem, centre);
        if (!UnitBetween(centre, a, f.xaxis) || !UnitCross(normal, f.xaxis, f.yaxis)) return 0;
    } else {
        // Otherwise the polygon stands upright on the edge, with its centre above the midpoint. y
        // is the downward direction made square to x, so the plane contains both the edge and the
        // normal, and the turn from a goes towards b.
        PointAlongVector(m, normal, apothem, centre);
        double down[3] = {-normal[0], -normal[1], -normal[2]}, w[3];
        if (!UnitBetween(centre, a, f.xaxis) || !UnitCross(down, f.xaxis, w) ||
            !UnitCross(f.xaxis, w, f.yaxis))
            return 0;
    }
    Copy3(centre, f.origin);
    polygon->radius = R;
    polygon->sides = n;
    return 1;
}

void PointsOnCircle(double (*points)[3], const CIRCLEREC* circle, int count, double r)
{
    const CPLANE& f = circle->frame;
    for (int i = 0; i < count; ++i) {
        // Multiplying by the double first avoids integer division. Four points fall at 0, 90, 180
        // and 270 degrees; the first is not repeated at the end. The radius used is r, not the
        // record's own.
        double t = kTwoPi * i / count;
        PointAlong2Vectors(f.origin, f.xaxis, r * cos(t), f.yaxis, r * sin(t), points[i]);
    }
}

int RectangleFromPoints(const double* a, const double* b, const CPLANE* frame, RECTREC* rect)
{
    const double points[2][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    if (!PointsOnCplane(points, 2, frame)) return 0;
    rect->frame = *frame;
    Copy3(a, rect->frame.origin);
    // Sizes are signed. In the frame's coordinates, a (3,1) and b (1,4) give width -2 and height
    // 3; NormalizeRectangle makes them positive.
    rect->width = CplaneXCoordinate(b, frame) - CplaneXCoordinate(a, frame);
    rect->height = CplaneYCoordinate(b, frame) - CplaneYCoordinate(a, frame);
    return 1;
}

// Corners go round the outline from the origin, x side first, so neighbours in the array share an
// edge.
void RectangleCorners(const RECTREC* rect, double out[4][3])
{
    const CPLANE& f = rect->frame;
    Copy3(f.origin, out[0]);
    PointAlongVector(f.origin, f.xaxis, rect->width, out[1]);
    PointAlong2Vectors(f.origin, f.xaxis, rect->width, f.yaxis, rect->height, out[2]);
    PointAlongVector(f.origin, f.yaxis, rect->height, out[3]);
}

void NormalizeRectangle(RECTREC* rect)
{
    CPLANE& f = rect->frame;
    if (rect->width < 0) {
        // The origin moves by the still negative width, so this comes before the sign change. A
        // width of -2 from x = 3 becomes a width of 2 from x = 1. The axes, and so the normal,
        // stay.
        PointAlongVector(f.origin, f.xaxis, rect->width, f.origin);
        rect->width = -rect->width;
    }
    if (rect->height < 0) {
        PointAlongVector(f.origin, f.yaxis, rect->height, f.origin);
        rect->height = -rect->height;
    }
}

void NormalizeBoxRecord(BOXREC* box)
{
    CPLANE& f = box->frame;
    double n[3];
    // Only the origin moves below, so this normal remains right for all three passes.
    CplaneNormal(&f, n);
    double* lengths[3] = {&box->width, &box->depth, &box->height};
    const double* axes[3] = {f.xaxis, f.yaxis, n};
    for (int i = 0; i < 3; ++i)
        if (*lengths[i] < 0) {
            PointAlongVector(f.origin, axes[i], *lengths[i], f.origin);
            *lengths[i] = -*lengths[i];
        }
}

void SquareAroundCircle(SQUAREREC* square, const CYLINDERREC* circle)
{
    const CPLANE& c = circle->circle.frame;
    double r = circle->circle.radius;
    RECTREC& rect = square->rect;
    rect.frame = c;
    // A rectangle's origin is a corner, so it starts one radius back from the centre along both
    // axes: radius 5 gives a corner at (-5,-5) and sides of 10.
    PointAlong2Vectors(c.origin, c.xaxis, -r, c.yaxis, -r, rect.frame.origin);
    rect.width = rect.height = 2 * r;
    square->extra = circle->height;
}

void BoxRecordBBox(BBOX* out, const BOXREC* box)
{
    const CPLANE& f = box->frame;
    double n[3], corners[8][3];
    CplaneNormal(&f, n);
    double a = box->width, b = box->depth, c = box->height;
    Copy3(f.origin, corners[0]);
    PointAlongVector(f.origin, f.xaxis, a, corners[1]);
    PointAlong2Vectors(f.origin, f.xaxis, a, f.yaxis, b, corners[2]);
    PointAlongVector(f.origin, f.yaxis, b, corners[3]);
    // Entries 4 to 7 are the base corners moved by the height along the normal.
    for (int i = 0; i < 4; ++i) PointAlongVector(corners[i], n, c, corners[4 + i]);
    BoxOfPoints(corners, 8, out);
}

// The lines through p along a and b cut the plane into four sectors, numbered from the one between
// a and b on towards -a. For a = x and b = y, (1,1) is 0, (-1,1) is 1, (-1,-1) is 2 and (1,-1) is
// 3. Zero or parallel directions also give 0.
int SectorOfPoint(const double* p, const double* a, const double* b, const double* q)
{
    double ua[3] = {a[0], a[1], a[2]}, ub[3] = {b[0], b[1], b[2]}, k[3], s1[3], s2[3];
    if (!Unit(ua) || !Unit(ub) || !UnitCross(ua, ub, k)) return 0;
    // s1 points from line a to b's side and s2 from line b to a's side, so q is between them when
    // above both.
    CrossProduct(k, ua, s1);
    CrossProduct(ub, k, s2);
    NormalizeOrZero(s1);
    NormalizeOrZero(s2);
    bool A = PointAbovePlane(p, s1, q), B = PointAbovePlane(p, s2, q);
    return A && B ? 0 : A ? 1 : B ? 3 : 2;
}

// Reverses whichever directions are needed for q to lie between them. Lengths are kept, which
// SideOfCorner relies on.
void OrientDirectionsToPoint(const double* p, double* a, double* b, const double* q)
{
    switch (SectorOfPoint(p, a, b, q)) {
    case 1: NegateVector(a); break;
    case 2:
        NegateVector(a);
        NegateVector(b);
        break;
    case 3: NegateVector(b); break;
    default: break;
    }
}

int SideOfCorner(const double* p, const double* a, const double* b, const double* q)
{
    // Works on copies, since orienting them would otherwise change the caller's directions.
    double a1[3] = {a[0], a[1], a[2]}, b1[3] = {b[0], b[1], b[2]};
    OrientDirectionsToPoint(p, a1, b1, q);
    double ua[3] = {a1[0], a1[1], a1[2]}, ub[3] = {b1[0], b1[1], b1[2]}, k[3];
    if (!Unit(ua) || !Unit(ub) || !UnitCross(ua, ub, k)) return 0;
    double tip_a[3], tip_b[3], na[3], nb[3];
    AddVectors(p, a1, tip_a);
    AddVectors(p, b1, tip_b);
    CrossProduct(k, ua, na);
    CrossProduct(ub, k, nb);
    NormalizeOrZero(na);
    NormalizeOrZero(nb);
    // Outside the parallelogram spanned by the two directions at full length: q is past the line
    // through one tip parallel to the other direction.
    if (PointAbovePlane(tip_b, na, q) || PointAbovePlane(tip_a, nb, q)) return 0;
    double mid[3], chord[3], nc[3];
    for (int i = 0; i < 3; ++i) mid[i] = p[i] + 0.5 * (a1[i] + b1[i]);
    // The diagonal between the tips splits the parallelogram, and nc points away from p. With a =
    // (1,0) and b = (0,1) from the origin, (0.2,0.2) gives 1, (0.9,0.9) gives 2 and (1.5,0.2) has
    // already given 0.
    VectorBetween(b1, a1, chord);
    if (!Unit(chord) || !UnitCross(k, chord, nc)) return 1;
    return PointAbovePlane(mid, nc, q) ? 2 : 1;
}
