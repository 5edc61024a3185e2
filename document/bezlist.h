// bezlist.h - Bezier spans and the per-node lists of them that the
// viewports flatten into screen segments, and the operations on the GK
// library's NURBS records that the document and the commands share.
//
// A BEZIER is one span over [0, 1]: order control points of dim + is_rat
// doubles each; a rational point holds the weighted coordinates followed by
// the weight.  The spans of the display lists are always dim 3, is_rat 1.
//
// NURBS records: a curve's knot vector holds order + cv_count - 2 knots and
// its domain runs from knot[order - 2] to knot[cv_count - 1].  Records made
// here own their arrays (malloc); FreeNurb and FreeNurbSrf release them.
#pragma once

#include "gk/flatten.h"
#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

#include <cstddef>

struct CPLANE;
struct DLIST;
struct LIST;
struct VIEWPORT;

struct BEZIER {
    int dim;
    int is_rat;
    int order;
    double* cv;
};

// The spans of one display node: num in use of max; the list owns its spans
// and their control points.  A pooled list holds them in one slot of the
// display trees' span pool (TakeBezlistSlot), the records first and every
// span's points after them (FreeBezlist gives the slot back; appending
// copies the points out first).
struct BEZLIST {
    BEZIER* bez;
    int num;
    int max;
    int pooled;
};

constexpr int kBezlistGrowth = 5000;

// ---------------------------------------------------------------- spans
// The span pools: the main thread's (0) and one for each thread that reads
// besides it (1 .. kSpanPools - 1).
constexpr int kSpanPools = 5;
// A slot of the calling thread's span pool for a pooled list (lists made
// one after another lie one after another), or null when no block can be
// had.
void* TakeBezlistSlot(size_t bytes);
// Lists made on the calling thread from now on come from span pool n.
void UseBezlistPool(int n);
// Every span pool's next slot comes from a block taken from now on.
void SealBezlistPools();
// The heap blocks the span pools hold now.
int BezlistPoolBlocks();
// Test hook: the size of the span pools' blocks from now on (64 KB at
// start); the size before.
size_t SetBezlistPoolBlockBytes(size_t bytes);

// Allocates order x (dim + is_rat) doubles and fills the record: 1, or 0
// when memory runs out.
int AllocBezier(BEZIER* bez, int dim, int is_rat, int order);
// Appends the record (the list takes over its control points), growing by
// kBezlistGrowth records: 1, or 0 for null arguments or no memory.
int AddBezlistBezier(BEZLIST* list, const BEZIER* bez);
// The array cut to num records (an empty list keeps no array): 1, or 0 for
// a null list or a failed reallocation.
int ShrinkBezlist(BEZLIST* list);
// Frees every span and the array; num and max become 0.
void FreeBezlist(BEZLIST* list);
// Appends the record's non-empty spans as (x, y, z, w) Beziers: 1, or 0 for
// null arguments.  A failed allocation or append stops with a console line.
int AddNurbBezierSpans(BEZLIST* list, const GK_NURB* nurb);
void AddKvSplineBezierSpans(BEZLIST* list, KV_SPLINE* spline);
// Every spline of the curve's ring, in ring order.
void AddKvCurveBezierSpans(BEZLIST* list, KV_CURVE* curve);
// The same spans handed to fn(context, ...) one by one instead (a nonzero
// answer ends that spline's spans).
void EachKvCurveBezierSpan(KV_CURVE* curve, void* context, GK_BEZIER_SPAN_FUNC fn);
// The face's iso-curves at the isodensity of the header whose display node
// the face has (1 without one): 0, or -1 when the kernel fails.
int AddKvFaceIsocurveSpans(BEZLIST* list, KV_FACE* face);
// The same iso-curves as GK_NURB records appended to the list, one per
// spline: 1, 0 when the list's element size is not a GK_NURB's (with a
// message box), -1 when the kernel fails.
int GetNurbListFromKVFace(LIST* list, KV_FACE* face);
// Calls fn(iso, data) for every iso-curve of the face at density d; the
// iso-curve is deleted after the call.  0, or -1 when the kernel fails.
// Density: per span c curves (c = 1 below 1; 2 for a lone span at 1, else
// 1; else d), never at the domain start or end; a direction of no spans,
// or of one span at density 0, has none.
int ForEachFaceIsocurve(KV_FACE* face, int d, int (*fn)(KV_OB* iso, void* data), void* data);
// Flattens one span, or every span of a record, into screen segments
// appended to a display list.
void AddBezierScreenLines(DLIST* dlist, const BEZIER* bez, const VIEWPORT* vp, const double* M,
                          double tol);
void AddNurbScreenLines(const GK_NURB* nurb, DLIST* dlist, const VIEWPORT* vp, const double* M,
                        double tol);

// The point of a span at t in [0, 1]: 1 on success, 0 when the span cannot
// be evaluated there.
int EvalBezierPoint(const BEZIER* bez, double t, double* point);

// -------------------------------------------------------- NURBS records
void FreeNurb(GK_NURB* nurb);
void FreeNurbSrf(GK_NURBSRF* srf);
// Arrays for the record's dim, is_rat, order and cv_count (counts of the
// surface): 1, or 0 when memory runs out (nothing allocated then).
int AllocNurb(GK_NURB* nurb);
int AllocNurbSrf(GK_NURBSRF* srf);
// order - 1 zeros, then 1, 2, ... spans, the last repeated: the number of
// knots written (order + cv_count - 2); order, writing nothing, when
// cv_count < order.
int MakeUniformKnots(double* knots, int order, int cv_count);
int EvalNurbPoint(const GK_NURB* nurb, double t, double* point);

KV_SPLINE* NurbToKvSpline(const GK_NURB* nurb);
KV_SURFACE* NurbSrfToKvSurface(const GK_NURBSRF* srf);
int KvSplineToNurb(GK_NURB* nurb, const KV_SPLINE* spline);
// The whole curve as one record: 1, or 0 (record zeroed).
int KvCurveToNurb(GK_NURB* nurb, KV_CURVE* curve);
// A new open general curve split at its kinks, or null.
KV_CURVE* NurbToKvCurve(const GK_NURB* nurb);
int BezierToNurb(const BEZIER* bez, GK_NURB* nurb);
KV_SPLINE* BezierToKvSpline(const BEZIER* bez);

double NurbDomainStart(const GK_NURB* nurb);
double NurbDomainEnd(const GK_NURB* nurb);
double NurbParamAt(const GK_NURB* nurb, double f);
// Arc length over the whole domain; 0 for an object that is not a curve.
double KvCurveLength(KV_OB* curve);
// 1 when the curve point nearest the pick lies in the second half of the
// domain.
int NearCurveEnd(KV_OB* curve, const double* pick);

// Control-point curve through the points in a record the caller allocated
// for count points: 1, or 0 for null arguments or fewer than 2 points.
int PointsToNurb(const double* points, int count, GK_NURB* nurb);
// As PointsToNurb, but a closed polygon whose closing corner is nearly
// straight gets a smooth seam (one more control point).  The record is
// allocated here (its old arrays are not freed): 1 or 0.
int PointsToNurbClosed(const double* points, int count, int closed, GK_NURB* nurb);
// Cubic through the points (closed when asked and the ends agree): 1 or 0.
int InterpolatePoints3d(const double* points, int count, int closed, GK_NURB* nurb);
int InterpolatePoints2d(const double* points, int count, int closed, GK_NURB* nurb);

// Unit vector in the plane, perpendicular to the curve's tangent at t (or
// at the parameter nearest point when given; t is then set): 1 or 0.
int CurveSideVector(const CPLANE* plane, KV_OB* curve, const double* point, double* t, double* out);
// The x axis of the curve's rotation-minimizing frame at t (or nearest
// point): 1 or 0.
int CurveFrameAxis(KV_OB* curve, const double* point, double* t, double* out);
int NurbRailFrame(const GK_NURB* nurb, double t, GK_RAIL_FRAME* frame);
int NurbFrameAt(const GK_NURB* nurb, double t, CPLANE* plane);
// Control points given in the frame's coordinates (scaled) to world ones.
void PlaceNurbInFrame(GK_NURB* nurb, const GK_RAIL_FRAME* frame, double scale);
