// coniccmds.cpp - conic input and commands.  The shaping preview builds the
// candidate conic for every cursor position and deletes it after drawing.
#include "commands/coniccmds.h"

#include "core/console.h"
#include "core/frames.h"
#include "core/interrupt.h"
#include "core/settings.h"
#include "document/kvobject.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/viewport.h"

#include <cstring>

namespace {

// Asks for the three points of a conic, lets the user shape the curve with the cursor or a typed
// rho, and adds the result to the document. The two commands differ in how they collect A, B and
// E; both then go through GetConicShape and AddConic. While a point is tracked, a band callback
// stores the cursor in a work record, found through the request's userdata, and passes it to a
// drawing callback. ThroughPoint makes both the previewed and the final curve, so the picked point
// yields what was shown.
void Copy3Coniccmds(const double* a, double* b)
{
    memcpy(b, a, 3 * sizeof(double));
}

// Given points and the cursor: the polyline through them.
struct PICKWORK {
    double points[3][3];
    int count;  // points given
    double cursor[3];
};

int DrawPicks(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<PICKWORK*>(data);
    if (MouseInterrupt()) return 0;
    for (int i = 0; i < w->count; ++i) {
        double seg[6];
        Copy3Coniccmds(w->points[i], seg);
        // The last given point is joined to the cursor: with two points given, the segments run
        // from the first to the second and from the second to the cursor.
        Copy3Coniccmds(i + 1 < w->count ? w->points[i + 1] : w->cursor, seg + 3);
        DrawLine(vp, seg, 2);
        DrawPoint(vp, w->points[i], 2);
    }
    DrawTrackingPoint(vp, w->cursor);
    return 1;
}

void PickBand(GETPOINT* request)
{
    auto* w = static_cast<PICKWORK*>(request->userdata);
    Copy3Coniccmds(request->point, w->cursor);
    DynamicDraw(request->viewport, DrawPicks, w);
}

struct SHAPEWORK {
    const double *A, *B, *E;
    double folded[3][3];
    double cursor[3];
    KV_SPLINE* candidate;
};

// ConicThroughPoint on copies that the caller keeps: the folded ends and
// the shoulder used.
KV_SPLINE* ThroughPoint(const double* A, const double* B, const double* E, const double* Q,
                        double (*out)[3])
{
    double a[3], e[3];
    VectorBetween(B, A, a);
    VectorBetween(B, E, e);
    OrientDirectionsToPoint(B, a, e, Q);
    // The folded points are written before the region test, so DrawShape has current markers to
    // draw even when no conic comes back.
    AddVectors(B, a, out[0]);
    Copy3Coniccmds(B, out[1]);
    AddVectors(B, e, out[2]);
    const int region = SideOfCorner(B, a, e, Q);
    if (region == 0) return nullptr;
    // With B at (0,0), A at (1,0) and E at (0,1), a Q of (0.8,0.8) lies beyond the chord, so the
    // shoulder becomes (1,1) and the conic bulges away from B.
    if (region == 2) SumOfThreePoints(B, a, e, out[1]);
    KV_SPLINE* conic = nullptr;
    if (kv_conic_pt(out[0], out[1], out[2], Q, &conic) != 0) return nullptr;
    return conic;
}

int DrawShape(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<SHAPEWORK*>(data);
    if (MouseInterrupt()) return 0;
    double seg[6];
    Copy3Coniccmds(w->A, seg);
    Copy3Coniccmds(w->B, seg + 3);
    DrawLine(vp, seg, 2);
    Copy3Coniccmds(w->E, seg);
    DrawLine(vp, seg, 2);
    if (w->candidate) DrawKvSpline(vp, w->candidate, 2);
    for (const auto& p : w->folded) DrawPoint(vp, p, 2);
    DrawTrackingPoint(vp, w->cursor);
    return 1;
}

void ShapeBand(GETPOINT* request)
{
    auto* w = static_cast<SHAPEWORK*>(request->userdata);
    Copy3Coniccmds(request->point, w->cursor);
    w->candidate = ThroughPoint(w->A, w->B, w->E, request->point, w->folded);
    DynamicDraw(request->viewport, DrawShape, w);
    // The candidate belongs to this one cursor position; without the delete a spline would leak on
    // each move.
    if (w->candidate) kv_delete(reinterpret_cast<KV_OB**>(&w->candidate));
}

int AddConic(KV_SPLINE* conic)
{
    return conic && AddKvObject(conic) ? 1 : 0;
}

}  // namespace

int GetConicPoints(double* A, double* B, double* E)
{
    PICKWORK w = {};
    double* out[3] = {A, B, E};
    for (int i = 0; i < 3; ++i) {
        GETPOINT gp;
        InitGetPoint(&gp);
        if (i > 0) {
            gp.hasbase = 1;
            Copy3Coniccmds(w.points[i - 1], gp.base);
            gp.dyndraw = PickBand;
            gp.userdata = &w;
        }
        if (GetPoint(&gp) != 0) return 0;
        Copy3Coniccmds(gp.point, w.points[i]);
        w.count = i + 1;
    }
    // The caller's points are written after the third answer, so a cancel part way leaves them as
    // they were.
    for (int i = 0; i < 3; ++i) Copy3Coniccmds(w.points[i], out[i]);
    return 1;
}

int GetPConicPoints(double* A, double* B, double* E)
{
    auto* curve = static_cast<KV_OB*>(GetPointOnCurve(A, "Choose point on curve"));
    if (!curve) return 0;
    if (!GetPointOnPerpendicular(curve, A, B, "Choose point on perpendicular")) return 0;
    double d[3], P[3], T[3], n[3], t;
    VectorBetween(A, B, d);
    // B picked on top of A leaves no direction to build the third point's line from.
    if (!NormalizeVector(d)) return 0;
    if (kv_crv_closest_param(curve, A, 0, &t) < 0 || kv_eval1_tan(t, curve, P, T) < 0 ||
        !NormalizeVector(T))
        return 0;
    // Square to both B - A and the tangent, this is the direction of the line through B on which E
    // is tracked.
    CrossProduct(d, T, n);
    if (!NormalizeVector(n)) return 0;
    PICKWORK w = {};
    Copy3Coniccmds(A, w.points[0]);
    Copy3Coniccmds(B, w.points[1]);
    w.count = 2;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Choose third point";
    gp.mode = kGpLine;
    Copy3Coniccmds(B, gp.lineorigin);
    Copy3Coniccmds(n, gp.direction);
    gp.dyndraw = PickBand;
    gp.userdata = &w;
    if (GetPoint(&gp) != 0) return 0;
    Copy3Coniccmds(gp.point, E);
    return 1;
}

KV_SPLINE* ConicThroughPoint(const double* A, const double* B, const double* E, const double* Q)
{
    double folded[3][3];
    return ThroughPoint(A, B, E, Q, folded);
}

KV_SPLINE* GetConicShape(const double* A, const double* B, const double* E)
{
    SHAPEWORK w = {A, B, E, {}, {}, nullptr};
    GETPOINT gp;
    InitGetPoint(&gp);
    const double triple[3][3] = {{A[0], A[1], A[2]}, {B[0], B[1], B[2]}, {E[0], E[1], E[2]}};
    const CPLANE cplane = ActiveViewport ? ActiveViewport->cplane : DefaultCplane;
    // When the triple is off the construction plane, the cursor is tracked in the triple's own
    // plane instead: origin B, x towards E, y square to x on A's side. Collinear points give a
    // zero normal, and the request keeps its default mode.
    if (!PointsOnCplane(triple, 3, &cplane)) {
        CPLANE& f = gp.plane;
        double a[3], n[3];
        VectorBetween(B, A, a);
        VectorBetween(B, E, f.xaxis);
        CrossProduct(f.xaxis, a, n);
        if (NormalizeVector(f.xaxis) && NormalizeVector(n)) {
            CrossProduct(n, f.xaxis, f.yaxis);
            NormalizeVector(f.yaxis);
            Copy3Coniccmds(B, f.origin);
            gp.mode = kGpPlane;
        }
    }
    gp.flags = kGpAcceptNumber;
    gp.dyndraw = ShapeBand;
    gp.userdata = &w;
    // A rho out of range is asked again: the three points stay.
    const GETPOINT ask = gp;
    for (;;) {
        // Starting again from the untouched copy keeps the refused answer out of the next request.
        gp = ask;
        const int rc = GetPoint(&gp);
        if (rc == 7) {
            // Written as a negated range so that a NaN is refused too, along with 0 and 1
            // themselves.
            if (!(gp.number > 0 && gp.number < 1)) {
                ConsolePrintf("Rho values for a conic should be strictly between zero and one.\n");
                continue;
            }
            KV_SPLINE* conic = nullptr;
            return kv_conic_rho(A, B, E, gp.number, &conic) == 0 ? conic : nullptr;
        }
        // The previewed candidate is already deleted, so the conic is built anew and passes to the
        // caller.
        if (rc == 0) return ConicThroughPoint(A, B, E, gp.point);
        return nullptr;
    }
}

int ConicCommand()
{
    double A[3], B[3], E[3];
    if (!GetConicPoints(A, B, E)) return 0;
    return AddConic(GetConicShape(A, B, E));
}

int PConicCommand()
{
    double A[3], B[3], E[3];
    if (!GetPConicPoints(A, B, E)) return 0;
    return AddConic(GetConicShape(A, B, E));
}
