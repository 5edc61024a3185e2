// primbuild.h - kernel objects from the plain records the input steps fill:
// a point pair to a straight segment, an arc record to a circular arc.
// Builders print nothing and never touch the document; the caller hands
// the result to AddKvObject, which does nothing for null.
#pragma once

#include "core/frames.h"
#include "document/kvutil.h"
#include "kv/object/kv_types.h"

// MakeKvLine lives with the document, whose file readers need it too.
// The arc of the record: a rational quadratic spline starting on the frame's
// x axis and sweeping about its normal (clockwise for a negative sweep), or
// null for a zero sweep or a radius that is not positive.
KV_SPLINE* MakeKvArc(const ARCREC* arc);

struct ELLIPSEREC;
struct TCONEREC;
struct TUBEREC;
struct TORUSREC;
struct ELLIPSOIDREC;
struct GK_NURB;

// The polyline through count points (three doubles each) with repeated
// neighbours removed; null when fewer than two remain.
KV_CURVE* MakeKvPolyline(const double* points, int count);
// The closed outline of the rectangle with its signed extents.
KV_CURVE* MakeKvRectangle(const RECTREC* rect);
// The closed regular polygon; null for fewer than 3 sides.
KV_CURVE* MakeKvPolygon(const POLYGONREC* polygon);
// The full ellipse with its first axis along the frame's x axis.
KV_SPLINE* MakeKvEllipse(const ELLIPSEREC* ellipse);
// The bilinear plane on the rectangle, normalised first.
KV_SURFACE* MakeKvPlaneFromRect(const RECTREC* rect);
// Closed shells; the box with its record's signed extents.
KV_SHELL* MakeKvBox(const BOXREC* box);
// The capped cylinder or cone: a closed shell, or the bare side surface
// when capping failed.
KV_OB* MakeKvCylinder(const CYLINDERREC* cylinder);
KV_OB* MakeKvCone(const CYLINDERREC* cone);
// r1 the bottom radius, r2 the top one.
KV_OB* MakeKvTruncatedCone(const TCONEREC* cone);
// r1 the inner radius, r2 the outer one.
KV_SHELL* MakeKvTube(const TUBEREC* tube);
KV_SHELL* MakeKvSphere(const CIRCLEREC* sphere);
// The sphere of revolution whose poles lie on the image of world x under
// the map of the frame (centre, normal, y axis) to the record's frame.
KV_SURFACE* MakeKvPolarSphere(const CIRCLEREC* sphere);
KV_SHELL* MakeKvEllipsoid(const ELLIPSOIDREC* ellipsoid);
// major the distance of the tube's centre from the axis, minor its radius.
KV_SURFACE* MakeKvTorus(const TORUSREC* torus);
// The rational quadratic GK circle; the GK code.
int MakeNurbCircle(const CIRCLEREC* circle, GK_NURB* out);
// Bezier segments: four points (cubic, on [0, 1]); three or two points on
// [a, a + 1].
KV_SPLINE* MakeKvBezierCubic(const double (*points)[3]);
KV_SPLINE* MakeKvBezierQuadratic(const double (*points)[3], double a);
KV_SPLINE* MakeKvBezierLinear(const double (*points)[3], double a);
