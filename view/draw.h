// draw.h - wireframe drawing: Bezier spans and NURBS curves, lines, circles
// and the symbols of primitive solids, point markers, cross-hairs and
// arrows, into a viewport's back buffer or onto its window.
//
// Draw flags: 1 draws into the back buffer through the raster routines (the
// lasting picture; the caller has made the viewport the raster target and
// set the value); 2 draws on the window with the window DC's current pen
// and brush, y flipped through the window projection, and grows the
// viewport's dirty rectangle so one copy from the back buffer erases it.
// Both may be given.  Nothing is drawn in a disabled viewport.
//
// The heart is BezierToScreenLines: a homogeneous span is subdivided in
// screen space until flat and its chords are clipped to the clipbox (and, in
// perspective, to the space in front of the camera).  It uses one work
// area per thread, so it is not re-entrant, but threads may flatten at
// once (into chord arrays of their own, from views of their own).
#pragma once

#include "document/bezlist.h"
#include "gk/gk_types.h"
#include "kv/object/kv_types.h"
#include "core/frames.h"
#include "core/view_types.h"

#include <vector>

struct HEADER;

constexpr int kMaxBezierPoints = 500;  // spans with more control points are not drawn

// Display settings the drawing reads (program-wide options).
extern int PointSize;              // marker half-size in pixels, 2
extern int PointStyle;             // 0 square, 1 round
extern int Crosshairs;             // cross-hairs with the tracking point
extern int TrackingLine;           // draw TrackingSegment with dynamic drawing
extern double TrackingSegment[6];  // set by point input while tracking

// Receives one visible stretch: end pixels with ya <= yb (on equal rows the
// stretch's end point first) and their span parameters in [0, 1].
typedef int (*SCREENLINEPROC)(int xa, int ya, int xb, int yb, double ta, double tb, void* data);

// cv: n homogeneous points (x, y, z, w); M: one of the viewport's two
// projections; tol: flatness in pixels.  Nothing for n > 500.
void BezierToScreenLines(const double* cv, int n, const VIEWPORT* vp, const double* M, double tol,
                         SCREENLINEPROC callback, void* data);
// The same stretches appended to `chords` as display-list lines.
void BezierToScreenChords(const double* cv, int n, const VIEWPORT* vp, const double* M, double tol,
                          std::vector<DLINE>* chords);
// What the chords of a viewport depend on, copied for flattening away from
// the viewport record (on another thread while the record may change).
struct SCREENVIEW {
    double proj[16];  // the raster projection
    double clip[4];   // the clip box
    bool perspective;
};
void TakeScreenView(const VIEWPORT* vp, SCREENVIEW* view);
// The chords through the view's raster projection.
void BezierToScreenChords(const double* cv, int n, const SCREENVIEW& view, double tol,
                          std::vector<DLINE>* chords);
void DrawBezier(VIEWPORT* vp, const BEZIER* bez, int flags);
// Each span of the curve (GK_NurbToBezierSpans) through DrawBezier.
void DrawNurb(VIEWPORT* vp, const GK_NURB* nurb, int flags);
// A kernel spline as a NURBS record through DrawNurb; a curve, each spline
// of its ring once round.
void DrawKvSpline(VIEWPORT* vp, KV_SPLINE* spline, int flags);
void DrawKvCurve(VIEWPORT* vp, KV_CURVE* curve, int flags);
// The wireframe of any kernel object (shells, faces by their boundary
// edges, trimmed edges, curves, splines); the interrupt test (optional) is
// asked before each member.  1 complete, 0 interrupted.
int DrawKvObject(VIEWPORT* vp, KV_OB* ob, int flags, int (*interrupt)());
// segment: two 3-D points.
void DrawLine(VIEWPORT* vp, const double* segment, int flags);
// On the window DC with its current pen; the dirty rectangle grows to
// include both ends.
void DrawGdiLine(VIEWPORT* vp, int x0, int y0, int x1, int y1);
// Rectangle (x - r, y - r, x + r + 1, y + r + 1) with the current pen and
// brush; the dirty rectangle grows by it.
void DrawGdiSquare(VIEWPORT* vp, int x, int y, int r);

// Shapes.  Records that are not planar constructions of the frame library:
struct ELLIPSEREC {
    CPLANE frame;
    double rx, ry;
};
struct TCONEREC {  // truncated cone
    CPLANE frame;
    double r1, r2, height;
};
struct TUBEREC {
    CPLANE frame;
    double r1, r2, height;
};
struct TORUSREC {
    CPLANE frame;
    double major, minor;
};
struct SPHEREREC {
    CPLANE frame;
    double radius;
};
struct ELLIPSOIDREC {
    CPLANE frame;
    double r1, r2, r3;  // along x, y and the normal
};
struct VECTORSREC {  // a point and up to three vectors
    double point[3];
    double v[3][3];
};

// 60 points at angles k 2pi/59 (the last on the first), 60 segments, all
// projected and clipped together.
void DrawCircle(VIEWPORT* vp, const CIRCLEREC* circle, int flags);
void DrawEllipse(VIEWPORT* vp, const ELLIPSEREC* ellipse, int flags);
void DrawArc(VIEWPORT* vp, const ARCREC* arc, int flags);  // 60 points, 59 segments
void DrawLineVector(VIEWPORT* vp, const VECTORSREC* rec, int flags);
void DrawTwoVectors(VIEWPORT* vp, const VECTORSREC* rec, int flags);
void DrawThreeVectors(VIEWPORT* vp, const VECTORSREC* rec, int flags);
void DrawPolygon(VIEWPORT* vp, const POLYGONREC* polygon, int flags);
void DrawRectangle(VIEWPORT* vp, const RECTREC* rect, int flags);
void DrawBox(VIEWPORT* vp, const BOXREC* box, int flags);
void DrawBBox(VIEWPORT* vp, const BBOX* box, int flags);
void DrawCylinder(VIEWPORT* vp, const CYLINDERREC* cylinder, int flags);
void DrawCone(VIEWPORT* vp, const CYLINDERREC* cone, int flags);
void DrawTruncatedCone(VIEWPORT* vp, const TCONEREC* cone, int flags);
void DrawTube(VIEWPORT* vp, const TUBEREC* tube, int flags);
void DrawTorus(VIEWPORT* vp, const TORUSREC* torus, int flags);
void DrawSphereSymbol(VIEWPORT* vp, const SPHEREREC* sphere, int flags);
void DrawEllipsoidSymbol(VIEWPORT* vp, const ELLIPSOIDREC* ellipsoid, int flags);
// Computes (draws nothing): n points at angles 2pi k/n, and the n segments
// k -> k + 1 closing back on point 0.
void CirclePointsClosed(const CIRCLEREC* circle, double (*segments)[6], int n);
void CirclePoints(const CIRCLEREC* circle, double (*points)[3], int n);

// Points: nothing when the projection fails or lands outside the clipbox.
void DrawPoint(VIEWPORT* vp, const double* p, int flags);
void DrawPointCross(VIEWPORT* vp, const double* p, int flags);
void DrawPixelPoint(VIEWPORT* vp, const double* p, int flags);
void DrawCrossHairs(VIEWPORT* vp, const double* p);
void DrawTrackingPoint(VIEWPORT* vp, const double* p);
// GDI drawing on the memory DC, i.e. into the back buffer with a pen.
void DrawMarkerOnBuffer(VIEWPORT* vp, const double* p);
void DrawLineOnBuffer(VIEWPORT* vp, const double* segment);
void DrawPointAllViewports(const double* p);

// Arrows: the shaft p0 -> p1 and two head lines at 30 degrees, a fifth of
// the shaft long.
void DrawArrow(VIEWPORT* vp, const double* segment, int flags);
// An arrow of `size` pixels from a toward b.
void DrawArrowhead(VIEWPORT* vp, const double* segment, int flags, double size);
// A point object's "BrAnnotateArrow" (a vector v): the line from the
// point's pixel to the pixel of point + v and a triangle filled with the
// current brush, tip there, `size` pixels long and half as wide.  On the
// window for target 2, else on the back buffer's memory DC.  Nothing for
// another object, a missing vector, an end that cannot be projected or two
// ends on one pixel.
void DrawAnnotationArrow(HEADER* h, VIEWPORT* vp, int target, double size);
