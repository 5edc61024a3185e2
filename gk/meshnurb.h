// meshnurb.h - NURBS curves to polylines within angle, distance, ratio and
// length tolerances, adaptively or evenly by arc length.
//
// Each span becomes a homogeneous Bezier in one workspace and is halved by
// de Casteljau until every piece is flat enough; the polyline points carry
// the curve parameter and the unit tangent.  Results are appended, so
// several curves chain into one polyline (the first flag says whether a
// curve's start point is added).
#pragma once

#include "gk/gk_types.h"

// The working record of one conversion.  B holds the current span's
// homogeneous (x, y, z, w) Bezier points followed by the points of every
// subdivision level.
struct GK_POLYLINE_WORK {
    double cos_angle;  // cosine of the angle tolerance, or 0
    double ratio2;     // (distance to chord / chord length)^2
    double distance2;  // distance to chord, squared
    double length2;    // segment length, squared
    int max_depth;     // subdivision depth limit
    int max_count;     // point limit of the polyline
    int Blength;       // homogeneous points B holds
    double* B;
    GK_POLYLINE* pPolyline;
};

// Appends the polyline of pNurb between t0 and t1 (the whole domain when
// t1 <= t0 or the range leaves the domain).  n > 0: n x m points evenly by
// arc length.  uniformity >= 1 redoes a result whose longest segment is
// more than uniformity times its shortest evenly (uniformity below sqrt(2)
// counts as sqrt(2)), unless that would take more than 1,000,000 points or
// 64 times the first result's.  A tolerance of 0 sets no limit; the angle
// counts for 0 < angle < pi.  0, GK_ILLEGAL_INPUT, GK_OUT_OF_MEMORY, or the
// first failure of a span; points made before a failure stay in the record.
int GK_NurbToPolyline(const GK_NURB* pNurb, double t0, double t1, int first, int n, int m,
                      double angle, double ratio, double uniformity, double distance,
                      double length, GK_POLYLINE* pPolyline);

// Appends n x m segments equally spaced by arc length; with m > 1 each group
// of m is thinned by the tolerances.  0 or a failure code.
int GK_NurbToPolylineUniform(const GK_NURB* pNurb, double t0, double t1, int first, int n, int m,
                             double angle, double ratio, double distance, double length,
                             GK_POLYLINE* pPolyline);

// Appends the polyline of the Bezier span of the given order held at the
// start of pMB->B over [t0, t1].  Zero end points lower the degree; a span
// with both end weights negative is negated.  0 or a failure code.
int GK_BezierToPolyline(int order, double t0, double t1, int first, GK_POLYLINE_WORK* pMB);

// The recursive step: the span at B[src] (order points) with its end
// points and unit tangents, halved into B[next_free ...].
int GK_SubdivideBezierToPolyline(double t0, double t1, const double* P0, const double* P1,
                                 const double* T0, const double* T1, GK_POLYLINE_WORK* pMB,
                                 int order, int depth, int src, int next_free);
