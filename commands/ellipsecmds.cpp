// ellipsecmds.cpp - ellipse, ellipsoid and regular polygon input and
// commands.  Each rubber band draws the answer's own construction on the
// cursor, so the preview is the object a click there makes.
#include "commands/ellipsecmds.h"

#include "commands/primbuild.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "core/remembered.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_ob.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/lineinput.h"
#include "view/prompts.h"

#include <cmath>
#include <cstring>

int PolygonSideCount = 4;
int PolygonEdgeSideCount = 4;

namespace {

const RememberedAnswers kPolygonRemembered(PolygonSideCount, PolygonEdgeSideCount);

// Bands and answer checks share this limit, so a preview disappears at the same size at which a
// click there would be refused.
constexpr double kMinSize = 1e-6;

// Copies a into b: the source comes first, the reverse of memcpy's order.
void Copy3Ellipsecmds(const double* a, double* b)
{
    memcpy(b, a, 3 * sizeof(double));
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Shared by the rubber bands: the candidate, the fixed points and the
// cursor.
struct SHAPEWORK_ELLIPSECMDS {
    // The asking steps zero the whole record first, so a step that sets no kind draws an ellipse
    // and nothing is shown until a band sets valid.
    ELLIPSEREC ellipse;
    ELLIPSOIDREC ellipsoid;
    POLYGONREC polygon;
    // fixed[0] is the centre or the begin point of the edge. The polygon bands compute from it, so
    // it must be filled before GetPoint runs.
    double fixed[2][3];
    int nfixed;
    double cursor[3];
    int kind;  // 0 ellipse, 1 ellipsoid, 2 polygon
    // Set anew by a band at each cursor position; 0 hides the candidate but not the points.
    int valid;
    // Polygon steps.
    int sides;
    int flag;  // circumscribed, or flipped
    int vertical;
};

// Answers 0 when MouseInterrupt cuts the drawing short and 1 when it ran to the end. The fixed
// points and the cursor are drawn even without a valid candidate, so a degenerate position still
// gives feedback.
int DrawShapeEllipsecmds(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<SHAPEWORK_ELLIPSECMDS*>(data);
    if (MouseInterrupt()) return 0;
    if (w->valid) {
        if (w->kind == 0) DrawEllipse(vp, &w->ellipse, 2);
        if (w->kind == 1) DrawEllipsoidSymbol(vp, &w->ellipsoid, 2);
        if (w->kind == 2) DrawPolygon(vp, &w->polygon, 2);
    }
    for (int i = 0; i < w->nfixed; ++i) DrawPoint(vp, w->fixed[i], 2);
    DrawTrackingPoint(vp, w->cursor);
    return 1;
}

void Show(GETPOINT* request, SHAPEWORK_ELLIPSECMDS* w)
{
    // The draw callback receives only the viewport and w, so the cursor has to travel in the
    // record.
    Copy3Ellipsecmds(request->point, w->cursor);
    DynamicDraw(request->viewport, DrawShapeEllipsecmds, w);
}

void SecondAxisBand(GETPOINT* request)
{
    auto* w = static_cast<SHAPEWORK_ELLIPSECMDS*>(request->userdata);
    // AxisLength restricts the cursor to the line of the second axis through the origin, so the
    // plain distance is the half axis. The frame and rx must already be in w.
    w->ellipse.ry = PointDistance(w->ellipse.frame.origin, request->point);
    w->valid = w->ellipse.ry >= kMinSize;
    Show(request, w);
}

void HeightBand(GETPOINT* request)
{
    auto* w = static_cast<SHAPEWORK_ELLIPSECMDS*>(request->userdata);
    double n[3], v[3];
    CplaneNormal(&w->ellipsoid.frame, n);
    VectorBetween(w->ellipsoid.frame.origin, request->point, v);
    // Dropping the sign lets the height be picked on either side of the base: a projection of -2.5
    // gives r3 = 2.5.
    w->ellipsoid.r3 = std::fabs(Dot(v, n));
    w->valid = w->ellipsoid.r3 >= kMinSize;
    Show(request, w);
}

// Mode 3 along direction from origin: the answer's distance from origin,
// or a negative value when cancelled.
double AxisLength(const char* prompt, const double* origin, const double* direction,
                  GPDRAWCALLBACK band, SHAPEWORK_ELLIPSECMDS* w, double* point)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt;
    gp.mode = kGpLine;
    Copy3Ellipsecmds(origin, gp.lineorigin);
    Copy3Ellipsecmds(direction, gp.direction);
    gp.dyndraw = band;
    gp.userdata = w;
    // Any nonzero answer counts as cancelled. The -1 is also below kMinSize, so callers can reject
    // a cancel and a too short axis with one test.
    if (GetPoint(&gp) != 0) return -1;
    if (point) Copy3Ellipsecmds(gp.point, point);
    return PointDistance(origin, gp.point);
}

// The polygon of the steps for the cursor in the request's plane.
int RadiusPolygon(const double* centre, const double* p, const CPLANE* plane, int sides,
                  int circumscribed, POLYGONREC* polygon)
{
    return circumscribed ? PolygonFromCenterMidpoint(centre, p, plane, sides, polygon)
                         : PolygonInscribed(centre, p, plane, sides, polygon);
}

void RadiusBandEllipsecmds(GETPOINT* request)
{
    auto* w = static_cast<SHAPEWORK_ELLIPSECMDS*>(request->userdata);
    // The plane is taken from the request at each move, as GetPolygonRadius does for the final
    // answer, so both build the same polygon.
    w->valid = RadiusPolygon(w->fixed[0], request->point, &request->plane, w->sides, w->flag,
                             &w->polygon);
    Show(request, w);
}

// PolygonEdge's polygon for the edge from the begin point to q.
int EdgePolygon(const SHAPEWORK_ELLIPSECMDS* w, const double* q, const CPLANE* plane, POLYGONREC* polygon)
{
    const double* p = w->fixed[0];
    // In the plane, a flip swaps the two ends and so reverses the edge's direction.
    if (!w->vertical)
        return w->flag ? PolygonFromEdge(q, p, plane, 0, w->sides, polygon)
                       : PolygonFromEdge(p, q, plane, 0, w->sides, polygon);
    // The vertical case keeps the order of the ends and negates the x axis instead, (1, 0, 0)
    // becoming (-1, 0, 0). It does so in a copy, because the caller's plane is const and belongs
    // to the request.
    CPLANE turned = *plane;
    if (w->flag)
        for (double& x : turned.xaxis) x = -x;
    return PolygonFromEdge(p, q, &turned, 1, w->sides, polygon);
}

void EdgeBand(GETPOINT* request)
{
    auto* w = static_cast<SHAPEWORK_ELLIPSECMDS*>(request->userdata);
    w->valid = EdgePolygon(w, request->point, &request->plane, &w->polygon);
    Show(request, w);
}

// "Number of sides" with the stored count: the count (at least 3, stored),
// or 0 when cancelled.
int AskSides(int* stored)
{
    // Works on a copy, so a cancelled prompt leaves the stored count alone.
    int n = *stored;
    if (GetInteger("Number of sides", 1, &n) != 0) return 0;
    // Raising 2 or less to 3 also keeps 0 free to mean cancelled.
    if (n < 3) {
        ConsolePrintf("A polygon has at least 3 sides: it gets 3.\n");
        n = 3;
    }
    *stored = n;
    return n;
}

// A null object from a failed builder is answered with 0 and never reaches AddKvObject.
int Add(KV_OB* ob)
{
    return ob && AddKvObject(ob) ? 1 : 0;
}

}  // namespace

// With the centre at 0, the axis end at (3, 0, 0) and the normal (0, 0, 1), the x axis is (1, 0,
// 0), rx is 3 and the y axis is (0, 1, 0). All is built in w, so the caller's record is written
// only on success.
int GetEllipseSecondAxis(const double* centre, const double* axisend, const CPLANE* plane,
                         int vertical, ELLIPSEREC* ellipse)
{
    SHAPEWORK_ELLIPSECMDS w = {};
    CPLANE& f = w.ellipse.frame;
    VectorBetween(centre, axisend, f.xaxis);
    if (!NormalizeVector(f.xaxis)) return 0;
    double n[3];
    CplaneNormal(plane, n);
    // The normal is square to the first axis only if that axis lies in the plane, which the caller
    // must ensure.
    if (vertical) {
        Copy3Ellipsecmds(n, f.yaxis);
    } else {
        CrossProduct(n, f.xaxis, f.yaxis);
        // Fails when the first axis runs along the normal, as the cross product then vanishes.
        if (!NormalizeVector(f.yaxis)) return 0;
    }
    Copy3Ellipsecmds(centre, f.origin);
    // Must be set before the second axis is asked for, since the band draws w.ellipse and fills in
    // only ry.
    w.ellipse.rx = PointDistance(centre, axisend);
    if (w.ellipse.rx < kMinSize) return 0;
    Copy3Ellipsecmds(centre, w.fixed[0]);
    Copy3Ellipsecmds(axisend, w.fixed[1]);
    w.nfixed = 2;
    const double r2 = AxisLength("Second axis", centre, f.yaxis, SecondAxisBand, &w, nullptr);
    if (r2 < kMinSize) return 0;
    *ellipse = w.ellipse;
    // The accepted point decides, not the ry left over from the last preview.
    ellipse->ry = r2;
    return 1;
}

int GetEllipseAroundCurve(KV_OB* curve, const double* point, ELLIPSEREC* ellipse)
{
    // The type test is what makes the cast to KV_CURVE below valid.
    if (!curve || kv_type(curve) != KV_CURVE_ID) return 0;
    double t;
    if (kv_crv_closest_param(curve, point, 0, &t) < 0) return 0;
    GK_NURB nurb = {};
    if (!KvCurveToNurb(&nurb, static_cast<KV_CURVE*>(curve))) return 0;
    SHAPEWORK_ELLIPSECMDS w = {};
    CPLANE& f = w.ellipse.frame;
    const int framed = NurbFrameAt(&nurb, t, &f);
    // Freed before the result is tested, so the failing path releases the NURB copy too.
    FreeNurb(&nurb);
    if (!framed) return 0;
    Copy3Ellipsecmds(f.origin, w.fixed[0]);
    w.nfixed = 1;
    // No band here: without a second radius there is no ellipse to preview. The answer goes
    // straight into fixed[1], which nfixed = 2 then makes visible during the second step.
    const double r1 = AxisLength("First Axis", f.origin, f.xaxis, nullptr, &w, w.fixed[1]);
    if (r1 < kMinSize) return 0;
    w.ellipse.rx = r1;
    w.nfixed = 2;
    const double r2 = AxisLength("Second Axis", f.origin, f.yaxis, SecondAxisBand, &w, nullptr);
    if (r2 < kMinSize) return 0;
    *ellipse = w.ellipse;
    ellipse->ry = r2;
    return 1;
}

int GetEllipse(ELLIPSEREC* ellipse)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Center point";
    gp.options = "Vertical OnCurve";
    const int rc = GetPoint(&gp);
    double line[6];
    CPLANE plane;
    // GetPoint answers 0 for a point and 3 for an option, whose index follows the order of the
    // words in gp.options; anything else ends the command.
    if (rc == 0) {
        // line holds two points: the centre in its first three numbers, the end of the first axis
        // in the last three.
        Copy3Ellipsecmds(gp.point, line);
        if (!GetPlanarSecondPoint(line, &plane, "First axis")) return 0;
        return GetEllipseSecondAxis(line, line + 3, &plane, 0, ellipse);
    }
    if (rc != 3) return 0;
    // Vertical asks for the centre again, because the first prompt ended with the option and not
    // with a point.
    if (gp.option == 0) {
        if (!GetPlanarLine(line, &plane, "Center point", "First axis")) return 0;
        return GetEllipseSecondAxis(line, line + 3, &plane, 1, ellipse);
    }
    double at[3];
    auto* curve = static_cast<KV_OB*>(GetPointOnCurve(at, "Center point"));
    if (!curve) return 0;
    return GetEllipseAroundCurve(curve, at, ellipse);
}

int GetEllipsoid(ELLIPSOIDREC* ellipsoid)
{
    double line[6];
    CPLANE plane;
    if (!GetPlanarLine(line, &plane, "Center point", "First axis")) return 0;
    ELLIPSEREC base;
    if (!GetEllipseSecondAxis(line, line + 3, &plane, 0, &base)) return 0;
    SHAPEWORK_ELLIPSECMDS w = {};
    w.kind = 1;
    // The height starts at 0 and valid stays 0, so no ellipsoid appears until HeightBand has
    // measured one.
    w.ellipsoid = {base.frame, base.rx, base.ry, 0};
    Copy3Ellipsecmds(line, w.fixed[0]);
    w.nfixed = 1;
    double n[3], p[3];
    CplaneNormal(&base.frame, n);
    // Only a cancel is caught here; the height is measured along the normal below, just as the
    // band does, and checked there.
    if (AxisLength("Height", line, n, HeightBand, &w, p) < 0) return 0;
    double v[3];
    VectorBetween(line, p, v);
    const double d = Dot(v, n);
    if (std::fabs(d) < kMinSize) return 0;
    *ellipsoid = w.ellipsoid;
    ellipsoid->r3 = std::fabs(d);
    return 1;
}

int GetPolygonRadius(const double* centre, int sides, int circumscribed, POLYGONREC* polygon)
{
    SHAPEWORK_ELLIPSECMDS w = {};
    w.kind = 2;
    w.sides = sides;
    w.flag = circumscribed;
    Copy3Ellipsecmds(centre, w.fixed[0]);
    w.nfixed = 1;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Radius";
    gp.mode = kGpParallel;
    Copy3Ellipsecmds(centre, gp.planepoint);
    gp.hasbase = 1;
    Copy3Ellipsecmds(centre, gp.base);
    gp.dyndraw = RadiusBandEllipsecmds;
    gp.userdata = &w;
    if (GetPoint(&gp) != 0) return 0;
    return RadiusPolygon(centre, gp.point, &gp.plane, sides, circumscribed, polygon);
}

int GetPolygon(POLYGONREC* polygon)
{
    // The count is stored at once, so it remains the next default even if a later step is
    // cancelled.
    const int sides = AskSides(&PolygonSideCount);
    if (!sides) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Center of polygon";
    gp.options = "Circumscribed";
    int rc = GetPoint(&gp);
    int circumscribed = 0;
    if (rc == 3) {
        circumscribed = 1;
        // The request is set up afresh without options, so this second prompt can only give a
        // point or end the command.
        InitGetPoint(&gp);
        gp.prompt = "Center of polygon";
        rc = GetPoint(&gp);
    }
    if (rc != 0) return 0;
    return GetPolygonRadius(gp.point, sides, circumscribed, polygon);
}

int GetPolygonEdge(POLYGONREC* polygon)
{
    SHAPEWORK_ELLIPSECMDS w = {};
    w.kind = 2;
    w.sides = AskSides(&PolygonEdgeSideCount);
    if (!w.sides) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Begin point of edge";
    gp.options = "Vertical";
    int rc = GetPoint(&gp);
    if (rc == 3) {
        w.vertical = 1;
        InitGetPoint(&gp);
        gp.prompt = "Begin point of edge";
        rc = GetPoint(&gp);
    }
    if (rc != 0) return 0;
    Copy3Ellipsecmds(gp.point, w.fixed[0]);
    w.nfixed = 1;
    // Each Flip toggles the flag and asks again with a request refilled from scratch. The begin
    // point, side count and flag live in w and so survive the loop; a second Flip restores the
    // first state.
    for (;;) {
        InitGetPoint(&gp);
        gp.prompt = "End point of edge";
        gp.options = "Flip";
        gp.mode = kGpParallel;
        Copy3Ellipsecmds(w.fixed[0], gp.planepoint);
        gp.hasbase = 1;
        Copy3Ellipsecmds(w.fixed[0], gp.base);
        gp.dyndraw = EdgeBand;
        gp.userdata = &w;
        rc = GetPoint(&gp);
        if (rc == 3) {
            w.flag = !w.flag;
            continue;
        }
        if (rc != 0) return 0;
        return EdgePolygon(&w, gp.point, &gp.plane, polygon);
    }
}

int EllipseCommand()
{
    ELLIPSEREC rec;
    return GetEllipse(&rec) ? Add(MakeKvEllipse(&rec)) : 0;
}

int EllipsoidCommand()
{
    ELLIPSOIDREC rec;
    return GetEllipsoid(&rec) ? Add(MakeKvEllipsoid(&rec)) : 0;
}

int PolygonCommand()
{
    POLYGONREC rec;
    return GetPolygon(&rec) ? Add(MakeKvPolygon(&rec)) : 0;
}

int PolygonEdgeCommand()
{
    POLYGONREC rec;
    return GetPolygonEdge(&rec) ? Add(MakeKvPolygon(&rec)) : 0;
}
