// primbuild.cpp - the segment and arc builders of the drawing commands.
#include "commands/primbuild.h"

#include "kv/construct/kv_conic.h"
#include "kv/construct/kv_line.h"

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
