// circleinput.cpp - circle and arc input steps.  The working records live
// on the stack: the step's output record, the points given so far and the
// cursor; every preview is the answer's own construction on the cursor.
#include "commands/circleinput.h"

#include "core/console.h"
#include "core/interrupt.h"
#include "document/bezlist.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/lineinput.h"
#include "view/osnap.h"
#include "view/viewport.h"

#include <cmath>

namespace {

// Asks for circles and arcs point by point and shows the result under the cursor while the user
// moves. Each step fills a work record on its stack, hands it to GetPoint as userdata with a band
// function, and then builds the answer from the final point or number. The band functions rebuild
// the figure for the cursor and pass the record to DynamicDraw with a matching draw function, or
// erase the preview when no figure exists. From GetPoint the code takes 0 as a point, 3 as a
// chosen option and 7 as a typed number; other results cancel the step.
void Copy3Circleinput(const double* a, double* b)
{
    for (int k = 0; k < 3; ++k) b[k] = a[k];
}

// A circle in the frame (origin moved to centre) with radius r.
void CircleInFrame(const double* centre, const CPLANE* frame, double r, CIRCLEREC* circle)
{
    circle->frame = *frame;
    Copy3Circleinput(centre, circle->frame.origin);
    circle->radius = r;
}

// Shared by the circle steps. The band functions write it and DrawCircleWork reads it, so
// points[0] must be set before GetPoint starts, as it is drawn and measured from.
struct CIRCLEWORK {
    CIRCLEREC circle;
    CIRCLEREC second;  // GetTwoRadii
    double points[3][3];
    double cursor[3];
    int twocircles;
};

int DrawCircleWork(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<CIRCLEWORK*>(data);
    // A waiting mouse event ends the drawing early with 0, which keeps a slow preview from lagging
    // behind the cursor.
    if (MouseInterrupt()) return 0;
    // Circles below 1e-6 are left out while the points are still drawn. This matters with two
    // radii, where one circle may be too small to show.
    if (work->circle.radius >= 1e-6) DrawCircle(vp, &work->circle, 2);
    if (work->twocircles && work->second.radius >= 1e-6) DrawCircle(vp, &work->second, 2);
    DrawPoint(vp, work->points[0], 2);
    DrawTrackingPoint(vp, work->cursor);
    return 1;
}

// Shows the record's preview, or takes the old one away when valid is false, so that no outdated
// circle stays on screen. The cursor is stored first because DrawCircleWork draws it.
void ShowCircle(GETPOINT* request, CIRCLEWORK* work, bool valid)
{
    Copy3Circleinput(request->point, work->cursor);
    if (valid)
        DynamicDraw(request->viewport, DrawCircleWork, work);
    else
        EraseDynamicDraw();
}

// GetCircleRadius: the radius is the cursor's distance in the request's plane.
void RadiusBand(GETPOINT* request)
{
    auto* work = static_cast<CIRCLEWORK*>(request->userdata);
    const double r = PointDistance(work->points[0], request->point);
    // The plane comes from the request, as in the final answer of GetCircleRadius, so the preview
    // and the result agree.
    CircleInFrame(work->points[0], &request->plane, r, &work->circle);
    ShowCircle(request, work, r >= 1e-6);
}

// The vertical circle of GetVerticalCircle for the centre and a point
// picked in the viewport vp.
int VerticalCircle(const double* centre, const double* p, const VIEWPORT* vp, CIRCLEREC* circle)
{
    CPLANE& f = circle->frame;
    if (!vp || PointsEqual(centre, p)) return 0;
    // The x axis runs from the centre to p and the y axis is the construction plane's normal, so
    // the circle stands upright on that plane. With centre (0,0,0), p (3,4,0) and normal (0,0,1)
    // the x axis is (0.6,0.8,0) and the radius 5. The axes are perpendicular when p lies in the
    // parallel plane through the centre, which is why the caller picks with kGpParallel.
    VectorBetween(centre, p, f.xaxis);
    if (!NormalizeVector(f.xaxis)) return 0;
    CplaneNormal(&vp->cplane, f.yaxis);
    Copy3Circleinput(centre, f.origin);
    circle->radius = PointDistance(centre, p);
    return 1;
}

void VerticalBand(GETPOINT* request)
{
    auto* work = static_cast<CIRCLEWORK*>(request->userdata);
    ShowCircle(request, work,
               VerticalCircle(work->points[0], request->point, request->viewport, &work->circle));
}

void AroundCurveBand(GETPOINT* request)
{
    auto* work = static_cast<CIRCLEWORK*>(request->userdata);
    // The frame was fixed by the curve before the pick, so the cursor changes nothing but the
    // radius.
    work->circle.radius = PointDistance(work->circle.frame.origin, request->point);
    ShowCircle(request, work, work->circle.radius >= 1e-6);
}

// Get2PtCircle's circle for the two points; n the normal of the plane of
// the viewport of the second point.
int DiameterCircle(const double* a, const double* b, const double* n, int vertical,
                   CIRCLEREC* circle)
{
    // Coinciding points give no diameter and so no circle; the band then erases its preview.
    if (PointsEqual(a, b)) return 0;
    return vertical ? CircleFromDiameterAxis(circle, a, b, n) : CircleFromDiameter(circle, a, b, n);
}

// Carries the vertical choice beside the circle record. The userdata is this outer record, while
// the drawing gets the inner c, the type DrawCircleWork casts to.
struct TWOPTWORK {
    CIRCLEWORK c;
    int vertical;
};

void DiameterBand(GETPOINT* request)
{
    auto* work = static_cast<TWOPTWORK*>(request->userdata);
    double n[3];
    // Taken anew on each move, because the cursor may have gone to a viewport with another
    // construction plane.
    CplaneNormal(&request->viewport->cplane, n);
    ShowCircle(
        request, &work->c,
        DiameterCircle(work->c.points[0], request->point, n, work->vertical, &work->c.circle) != 0);
}

void ThreePtBand(GETPOINT* request)
{
    auto* work = static_cast<CIRCLEWORK*>(request->userdata);
    ShowCircle(request, work,
               CircleFrom3Points(&work->circle, work->points[0], work->points[1], request->point) !=
                   0);
}

void TwoRadiiBand(GETPOINT* request)
{
    auto* work = static_cast<CIRCLEWORK*>(request->userdata);
    // Copying the whole first circle gives the second the same centre and plane; then its radius
    // is replaced.
    work->second = work->circle;
    work->second.radius = PointDistance(work->points[0], request->point);
    // One visible circle is enough, since the first radius may be zero.
    ShowCircle(request, work, work->circle.radius >= 1e-6 || work->second.radius >= 1e-6);
}

// The centre point of a circle prompt (free): 1, or 0 when cancelled.
int GetCentre(const char* prompt, double* centre)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt ? prompt : "Center of circle";
    // On a cancelled pick centre keeps its old contents.
    if (GetPoint(&gp) != 0) return 0;
    Copy3Circleinput(gp.point, centre);
    return 1;
}

// --- arcs --------------------------------------------------------------------

struct ARCWORK {
    // The arc as last built by ArcEndBand, kept here for DrawArcWork.
    ARCREC arc;
    double centre[3];
    double d[3];  // unit start direction
    double p[3];  // unit perpendicular in the plane
    // Distance from centre to start. It stays fixed; the cursor decides the direction of the end
    // and not the size of the arc.
    double r;
    double start[3];
    double n[3];
    double cursor[3];
    // Zero until the cursor first moves, then carried from move to move, because one position
    // alone cannot tell a short arc from the long way round.
    ARCSENSE state;
};

// The arc from the start to q with the sense: exchanged ends when clockwise.
int ArcForSense(const ARCWORK* work, const double* q, ARCREC* arc)
{
    Copy3Circleinput(work->centre, arc->circle.frame.origin);
    const bool cw = work->state.sense < 0;
    // A clockwise arc from the start to q covers the same points as a counter-clockwise one from q
    // to the start. With the start at 0 degrees and q at 270, the clockwise sense gives the arc
    // from 270 to 360, a sweep of 90.
    if (!ArcFromCenterStartEnd(cw ? q : work->start, cw ? work->start : q, work->n, arc)) return 0;
    // q may lie at any distance from the centre, so the radius is set back to that of the start.
    arc->circle.radius = work->r;
    return 1;
}

int DrawArcWork(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<ARCWORK*>(data);
    if (MouseInterrupt()) return 0;
    DrawArc(vp, &work->arc, 2);
    double seg[6];
    Copy3Circleinput(work->centre, seg);
    // The first half of seg keeps the centre for both guide lines; the second half is the far end.
    PointAlongVector(work->centre, work->d, 2 * work->r, seg + 3);
    DrawLine(vp, seg, 2);
    double toward[3];
    VectorBetween(work->centre, work->cursor, toward);
    const double len = VectorLength(toward);
    // With the cursor on the centre there is no direction and the second guide line is left out.
    // Otherwise it reaches past both cursor and arc: for radius 5, a cursor 10 away gives max(12,
    // 10) = 12, and one 3 away gives 10.
    if (NormalizeVector(toward)) {
        PointAlongVector(work->centre, toward, std::fmax(1.2 * len, 2 * work->r), seg + 3);
        DrawLine(vp, seg, 2);
    }
    DrawPoint(vp, work->centre, 2);
    DrawPoint(vp, work->start, 2);
    DrawTrackingPoint(vp, work->cursor);
    return 1;
}

void ArcEndBand(GETPOINT* request)
{
    auto* work = static_cast<ARCWORK*>(request->userdata);
    Copy3Circleinput(request->point, work->cursor);
    // Must come before the arc is built, since ArcForSense reads the sense. Each move is reported,
    // as the sense follows from the change of quadrant between calls.
    UpdateArcSense(&work->state, ArcQuadrant(work->centre, work->d, work->p, request->point));
    if (ArcForSense(work, request->point, &work->arc))
        DynamicDraw(request->viewport, DrawArcWork, work);
    else
        EraseDynamicDraw();
}

// Serves both three-point arcs; dir selects the construction in ThreeArcBand and the extra line in
// DrawThreeArc.
struct THREEARCWORK {
    ARCREC arc;
    double points[3][3];
    double cursor[3];
    int dir;  // 1: GetDirArc (points start, end)
};

int DrawThreeArc(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<THREEARCWORK*>(data);
    if (MouseInterrupt()) return 0;
    DrawArc(vp, &work->arc, 2);
    // The third point gives a direction at the start, shown as a line from there to the cursor.
    if (work->dir) {
        double seg[6];
        Copy3Circleinput(work->points[0], seg);
        Copy3Circleinput(work->cursor, seg + 3);
        DrawLine(vp, seg, 2);
    }
    DrawPoint(vp, work->points[0], 2);
    DrawPoint(vp, work->points[1], 2);
    DrawTrackingPoint(vp, work->cursor);
    return 1;
}

void ThreeArcBand(GETPOINT* request)
{
    auto* work = static_cast<THREEARCWORK*>(request->userdata);
    Copy3Circleinput(request->point, work->cursor);
    const int ok =
        work->dir ? ArcFrom3Points(work->points[0], work->points[1], request->point, &work->arc)
                  : ArcThrough3Points(work->points[0], work->points[1], request->point, &work->arc);
    if (ok)
        DynamicDraw(request->viewport, DrawThreeArc, work);
    else
        EraseDynamicDraw();
}

// The third point of Get3PtArc and GetDirArc after a GetLine.
int ThirdArcPoint(const char* p1, const char* p2, const char* p3, int dir, ARCREC* arc)
{
    THREEARCWORK work = {};
    double line[6];
    if (!GetLine(line, p1, p2)) return 0;
    Copy3Circleinput(line, work.points[0]);
    Copy3Circleinput(line + 3, work.points[1]);
    work.dir = dir;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = p3;
    gp.hasbase = 1;
    // A direction is drawn from the start point, whereas a further point on the arc follows on
    // from the second one.
    Copy3Circleinput(dir ? line : line + 3, gp.base);
    gp.dyndraw = ThreeArcBand;
    gp.userdata = &work;
    if (GetPoint(&gp) != 0) return 0;
    // The same constructions as in ThreeArcBand, so the arc returned is the one previewed. Three
    // points that give no arc answer 0 here.
    return dir ? ArcFrom3Points(line, line + 3, gp.point, arc)
               : ArcThrough3Points(line, line + 3, gp.point, arc);
}

}  // namespace

int GetCircleRadius(const double* centre, CIRCLEREC* circle, const char* prompt, int allowzero)
{
    CIRCLEWORK work = {};
    Copy3Circleinput(centre, work.points[0]);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt ? prompt : "Radius";
    gp.mode = kGpParallel;
    Copy3Circleinput(centre, gp.planepoint);
    gp.hasbase = 1;
    Copy3Circleinput(centre, gp.base);
    gp.flags = kGpAcceptNumber;
    gp.dyndraw = RadiusBand;
    gp.userdata = &work;
    const int rc = GetPoint(&gp);
    // Built aside so that the caller's circle stays untouched when the step is cancelled or the
    // radius refused.
    CIRCLEREC out;
    if (rc == 0) {
        CircleInFrame(centre, &gp.plane, PointDistance(centre, gp.point), &out);
    } else if (rc == 7) {
        // A typed number brings no picked plane, so the circle takes the construction plane of the
        // active viewport and fails without one.
        if (!ActiveViewport) return 0;
        CircleInFrame(centre, &ActiveViewport->cplane, gp.number, &out);
    } else {
        return 0;
    }
    // Without allowzero this refuses negative radii and values that are not numbers as well. With
    // it a typed -5 passes through with its sign, which GetTwoRadii removes itself.
    if (!allowzero && !(out.radius >= 1e-6)) return 0;
    *circle = out;
    return 1;
}

int GetCircleCenterRadius(CIRCLEREC* circle, const char* centreprompt, const char* radiusprompt,
                          int allowzero)
{
    double centre[3];
    if (!GetCentre(centreprompt, centre)) return 0;
    return GetCircleRadius(centre, circle, radiusprompt, allowzero);
}

int GetVerticalCircle(CIRCLEREC* circle, const char* centreprompt, const char* radiusprompt)
{
    CIRCLEWORK work = {};
    if (!GetCentre(centreprompt, work.points[0])) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = radiusprompt ? radiusprompt : "Radius Point";
    gp.mode = kGpParallel;
    Copy3Circleinput(work.points[0], gp.planepoint);
    gp.hasbase = 1;
    Copy3Circleinput(work.points[0], gp.base);
    // Numbers are not accepted in this step: the point gives the direction of the x axis as well
    // as the radius.
    gp.dyndraw = VerticalBand;
    gp.userdata = &work;
    if (GetPoint(&gp) != 0) return 0;
    return VerticalCircle(work.points[0], gp.point, gp.viewport, circle);
}

int GetCircleAroundCurve(KV_OB* curve, const double* point, CIRCLEREC* circle, const char* prompt,
                         int allowzero)
{
    if (!curve || kv_type(curve) != KV_CURVE_ID) return 0;
    double t;
    if (kv_crv_closest_param(curve, point, 0, &t) < 0) return 0;
    CIRCLEWORK work = {};
    GK_NURB nurb = {};
    if (!KvCurveToNurb(&nurb, static_cast<KV_CURVE*>(curve))) return 0;
    const int framed = NurbFrameAt(&nurb, t, &work.circle.frame);
    // The curve form is needed just for the frame and is released before the test, so both
    // outcomes free it.
    FreeNurb(&nurb);
    if (!framed) return 0;
    // The centre is the frame's origin at the closest parameter, so a point given off the curve is
    // replaced by one on it.
    Copy3Circleinput(work.circle.frame.origin, work.points[0]);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt ? prompt : "Radius";
    gp.mode = kGpPlane;
    gp.plane = work.circle.frame;
    gp.flags = kGpAcceptNumber;
    gp.dyndraw = AroundCurveBand;
    gp.userdata = &work;
    const int rc = GetPoint(&gp);
    double r;
    if (rc == 0)
        r = PointDistance(work.circle.frame.origin, gp.point);
    else if (rc == 7)
        r = std::fabs(gp.number);
    else
        return 0;
    if (!allowzero && r < 1e-6) return 0;
    *circle = work.circle;
    // The band has been writing the cursor's distance into work.circle, so the final radius is set
    // after the copy.
    circle->radius = r;
    return 1;
}

int GetCircleOnCurve(CIRCLEREC* circle, const char* centreprompt, const char* radiusprompt,
                     int allowzero)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = centreprompt ? centreprompt : "Center of circle";
    // A snap for this one pick is set only when no persistent snap is on, which leaves the user's
    // own choice in force.
    if (!GetPersistentOsnap()) gp.osnap = 6;
    if (GetPoint(&gp) != 0) return 0;
    // The curve is the object the pick reported, so a point in empty space ends with the message
    // below.
    auto* curve = static_cast<KV_OB*>(gp.object);
    if (!curve || kv_type(curve) != KV_CURVE_ID) {
        ConsolePrintf("Didn't find a curve there.\n");
        return 0;
    }
    return GetCircleAroundCurve(curve, gp.point, circle, radiusprompt, allowzero);
}

int GetCircle(CIRCLEREC* circle, const char* centreprompt, const char* radiusprompt, int allowzero)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = centreprompt ? centreprompt : "Center of circle";
    gp.options = "Vertical OnCurve";
    const int rc = GetPoint(&gp);
    if (rc == 0) return GetCircleRadius(gp.point, circle, radiusprompt, allowzero);
    if (rc != 3) return 0;
    // Options count from 0 in the order of the string: Vertical is 0, OnCurve 1. Either one asks
    // for the centre again under its own rules.
    if (gp.option == 0) return GetVerticalCircle(circle, centreprompt, radiusprompt);
    return GetCircleOnCurve(circle, centreprompt, radiusprompt, allowzero);
}

int Get2PtCircle(CIRCLEREC* circle)
{
    TWOPTWORK work = {};
    GETPOINT gp;
    for (;;) {
        InitGetPoint(&gp);
        gp.prompt = "First point";
        gp.options = work.vertical ? nullptr : "Vertical";
        const int rc = GetPoint(&gp);
        if (rc == 3) {
            // Vertical stays set for the rest of the step. The first point is asked for again, now
            // without the option.
            work.vertical = 1;
            continue;
        }
        if (rc != 0) return 0;
        break;
    }
    Copy3Circleinput(gp.point, work.c.points[0]);
    InitGetPoint(&gp);
    gp.prompt = "Second point";
    gp.mode = kGpParallel;
    Copy3Circleinput(work.c.points[0], gp.planepoint);
    gp.hasbase = 1;
    Copy3Circleinput(work.c.points[0], gp.base);
    gp.dyndraw = DiameterBand;
    gp.userdata = &work;
    // The viewport of the second point supplies the normal, so a point without one cannot be used.
    if (GetPoint(&gp) != 0 || !gp.viewport) return 0;
    double n[3];
    CplaneNormal(&gp.viewport->cplane, n);
    return DiameterCircle(work.c.points[0], gp.point, n, work.vertical, circle);
}

int Get3PtCircle(CIRCLEREC* circle)
{
    CIRCLEWORK work = {};
    double line[6];
    if (!GetLine(line, "First point", "Second point")) return 0;
    Copy3Circleinput(line, work.points[0]);
    Copy3Circleinput(line + 3, work.points[1]);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Third point";
    gp.hasbase = 1;
    Copy3Circleinput(line + 3, gp.base);
    gp.dyndraw = ThreePtBand;
    gp.userdata = &work;
    if (GetPoint(&gp) != 0) return 0;
    return CircleFrom3Points(circle, line, line + 3, gp.point);
}

// Note the order of the results: second comes before first. The names follow the order of input,
// not size, so the second radius may be the smaller. Either radius may be zero, and both outputs
// are written only once the second step succeeds.
int GetTwoRadii(const double* centre, CIRCLEREC* second, CIRCLEREC* first, const char* prompt1,
                const char* prompt2)
{
    CIRCLEWORK work = {};
    if (!GetCircleRadius(centre, &work.circle, prompt1, 1)) return 0;
    // A typed radius counts by its size, as around a curve.
    work.circle.radius = std::fabs(work.circle.radius);
    Copy3Circleinput(centre, work.points[0]);
    work.twocircles = 1;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt2 ? prompt2 : "Second radius";
    gp.mode = kGpPlane;
    // Picking in the plane of the first circle keeps the measured radius within that plane.
    gp.plane = work.circle.frame;
    gp.hasbase = 1;
    Copy3Circleinput(centre, gp.base);
    gp.flags = kGpAcceptNumber;
    gp.dyndraw = TwoRadiiBand;
    gp.userdata = &work;
    const int rc = GetPoint(&gp);
    double r;
    if (rc == 0)
        r = PointDistance(centre, gp.point);
    else if (rc == 7)
        r = std::fabs(gp.number);
    else
        return 0;
    *first = work.circle;
    *second = work.circle;
    second->radius = r;
    return 1;
}

int GetCenterTwoRadii(CIRCLEREC* second, CIRCLEREC* first, const char* centreprompt,
                      const char* prompt1, const char* prompt2)
{
    double centre[3];
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = centreprompt;
    if (GetPoint(&gp) != 0) return 0;
    Copy3Circleinput(gp.point, centre);
    return GetTwoRadii(centre, second, first, prompt1, prompt2);
}

// Numbers the quadrants counter-clockwise from the start direction d, using the signs of the
// distances along d and p. With d (1,0,0), p (0,1,0) and the centre at the origin, (-2,1,0) is 1
// and (2,-1,0) is 3. Points on a dividing line count as the positive side, so the centre itself
// gives 0, as does a zero d or p.
int ArcQuadrant(const double* centre, const double* d, const double* p, const double* q)
{
    if (IsZeroVector(d) || IsZeroVector(p)) return 0;
    const bool ond = DistanceToPlaneThrough(q, centre, d) >= 0.0;
    const bool onp = DistanceToPlaneThrough(q, centre, p) >= 0.0;
    if (ond && onp) return 0;
    if (onp) return 1;
    if (!ond) return 2;
    return 3;
}

void UpdateArcSense(ARCSENSE* state, int q)
{
    // The first move picks the sense: quadrants 0 and 1 counter-clockwise, 2 and 3 clockwise.
    // After that it changes only on a step across the start direction, between 0 and 3. Moving
    // through 0, 1, 2, 3 therefore stays counter-clockwise and lets the arc grow past 180 degrees,
    // while going from 0 straight to 3 turns it clockwise.
    if (state->sense == 0)
        state->sense = q <= 1 ? 1 : -1;
    else if (state->quadrant == 0 && q == 3)
        state->sense = -1;
    else if (state->quadrant == 3 && q == 0)
        state->sense = 1;
    state->quadrant = q;
}

int GetArcEnd(const double* centre, const double* start, const CPLANE* plane, ARCREC* arc)
{
    ARCWORK work = {};
    Copy3Circleinput(centre, work.centre);
    Copy3Circleinput(start, work.start);
    CplaneNormal(plane, work.n);
    VectorBetween(centre, start, work.d);
    // Measured before d is made a unit vector, since the length is lost then.
    work.r = VectorLength(work.d);
    if (!NormalizeVector(work.d) || work.r < 1e-6) return 0;
    // Normal times start direction gives the counter-clockwise perpendicular: (0,0,1) and (1,0,0)
    // make (0,1,0). It vanishes when the start lies along the normal from the centre, and the step
    // then fails.
    CrossProduct(work.n, work.d, work.p);
    if (!NormalizeVector(work.p)) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "End point or angle";
    gp.mode = kGpPlane;
    gp.plane = *plane;
    gp.hasbase = 1;
    Copy3Circleinput(centre, gp.base);
    gp.flags = kGpAcceptNumber;
    gp.dyndraw = ArcEndBand;
    gp.userdata = &work;
    const int rc = GetPoint(&gp);
    // The sense comes from the cursor's moves only: a point typed or clicked
    // before any move makes a counter-clockwise arc.
    if (rc == 0) return ArcForSense(&work, gp.point, arc);
    if (rc != 7) return 0;
    // For a typed angle the frame starts at the start point and the sweep carries the sense by its
    // sign, so no ends are exchanged. Typing 90 gives about 1.5708, or -1.5708 after a clockwise
    // move.
    CPLANE& f = arc->circle.frame;
    Copy3Circleinput(centre, f.origin);
    Copy3Circleinput(work.d, f.xaxis);
    Copy3Circleinput(work.p, f.yaxis);
    arc->circle.radius = work.r;
    arc->sweep = gp.number * M_PI / 180.0;
    if (work.state.sense < 0) arc->sweep = -arc->sweep;
    return 1;
}

int GetArcCenterStartEnd(ARCREC* arc)
{
    double line[6];
    CPLANE plane;
    // The line's first point is the centre and its second the start. The plane found with them is
    // reused, so the end is picked in the same plane.
    if (!GetPlanarLine(line, &plane, "Center point", "Start of arc")) return 0;
    return GetArcEnd(line, line + 3, &plane, arc);
}

int Get3PtArc(ARCREC* arc)
{
    return ThirdArcPoint("First point", "Second point", "Third point", 0, arc);
}

int GetDirArc(ARCREC* arc)
{
    // The last 1 makes the third point a direction at the start instead of a point to pass
    // through.
    return ThirdArcPoint("Start point", "End point", "Direction", 1, arc);
}
