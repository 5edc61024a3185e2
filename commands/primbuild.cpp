// primbuild.cpp - the segment and arc builders of the drawing commands.
#include "commands/primbuild.h"

#include "kv/construct/kv_conic.h"
#include "kv/construct/kv_line.h"
#include "kv/construct/kv_prim_srf.h"

#include <cmath>

KV_SPLINE* MakeKvLine(const double* line)
{
    KV_SPLINE* out = nullptr;
    kv_line(line, line + 3, &out);
    return out;
}

KV_SPLINE* MakeKvArc(const ARCREC* arc)
{
    const CPLANE& f = arc->circle.frame;
    const double r = arc->circle.radius;
    if (!(r > 0.0) || arc->sweep == 0.0) return nullptr;
    double xpoint[3], n[3];
    PointAlongVector(f.origin, f.xaxis, r, xpoint);
    CplaneNormal(&f, n);
    KV_SPLINE* out = nullptr;
    kv_arc_center_deg(f.origin, xpoint, n, 0.0, arc->sweep * 180.0 / M_PI, &out);
    return out;
}

KV_CURVE* MakeKvRectangle(const RECTREC* rect)
{
    double corners[4][3], pts[5][3];
    RectangleCorners(rect, corners);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 3; ++k) pts[i][k] = corners[i % 4][k];
    KV_CURVE* out = nullptr;
    kv_polyline(5, pts[0], &out);
    return out;
}

KV_SURFACE* MakeKvPlaneFromRect(const RECTREC* rect)
{
    RECTREC r = *rect;
    NormalizeRectangle(&r);
    double px[3], py[3];
    PointAlongVector(r.frame.origin, r.frame.xaxis, r.width, px);
    PointAlongVector(r.frame.origin, r.frame.yaxis, r.height, py);
    KV_SURFACE* out = nullptr;
    kv_plane_3pt(r.frame.origin, px, py, &out);
    return out;
}
