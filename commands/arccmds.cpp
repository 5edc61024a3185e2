// arccmds.cpp - Circle, 2Circle, 3Circle, TestCircle, Arc, 3Arc, DirArc,
// CArc and CArcPt.
#include "commands/arccmds.h"

#include "commands/circleinput.h"
#include "commands/linecmds.h"
#include "commands/primbuild.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "document/bezlist.h"
#include "document/kvanalysis.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "gk/gk_types.h"
#include "kv/construct/curve/kv_crv_solve.h"
#include "kv/object/curve/kv_closest.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/viewport.h"

#include <cmath>

namespace {

// Prompts for circles and arcs, turns the resulting record into a curve object and adds it. The
// simplest commands go straight from a Get call to AddCircle or AddArc. Those that pick existing
// curves leave through Finish on every path, failed or not, so that highlighting is cleared and
// the viewports are updated. CArc and CArcPt keep a work record on the command's own stack and
// pass it to GetPoint as userdata; their band functions refill it as the cursor moves and hand the
// same record to DynamicDraw, so it has to live until GetPoint returns.
void Copy3(const double* a, double* b)
{
    for (int k = 0; k < 3; ++k) b[k] = a[k];
}

// A null curve from MakeKvCircle ends here with 0, so AddKvObject is never called without an
// object.
int AddCircle(const CIRCLEREC* circle)
{
    KV_CURVE* c = MakeKvCircle(circle);
    return c && AddKvObject(c) ? 1 : 0;
}

int AddArc(const ARCREC* arc)
{
    KV_SPLINE* bs = MakeKvArc(arc);
    return bs && AddKvObject(bs) ? 1 : 0;
}

// Hands its argument back unchanged, so a command can clean up and answer in one return statement,
// even when nothing was picked.
int Finish(int result)
{
    UnhighlightAllObjects();
    UpdateViewports();
    return result;
}

// The open curve to continue and its outward end; null when cancelled or
// closed (with the message).
KV_OB* CurveToContinue(double* p, double* t, double* param)
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a curve to continue";
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0 || !go.object) return nullptr;
    // A closed curve has no free end to run on from, so it is refused before an end is looked for.
    if (IsKvCurveClosed(go.object)) {
        ConsolePrintf("Can't continue from a closed curve.\n");
        return nullptr;
    }
    // The pick point goes along because an open curve has two ends and the arc starts from one of
    // them. param may be null, as CArcPt passes it.
    if (!CurveEndDirection(go.object, go.pickpoint, p, t, param)) return nullptr;
    return go.object;
}

struct CARCWORK {
    double p[3];
    double t[3];
    double centre[3];
    double cursor[3];
    int side;  // of the last cursor position: +1, -1, 0 before any move
};

// The centre candidate of CArc for a point q: P + x perp, x the signed
// distance of q from the plane through P normal to perp = unit(T x n).
int CArcCentre(const CARCWORK* work, const double* q, const double* n, double* perp, double* centre,
               double* x)
{
    // With P at the origin, T = (1,0,0) and n = (0,0,1), perp is (0,-1,0); a point q = (3,-2,0)
    // then gives x = 2 and the centre (0,-2,0), the foot of q on the perpendicular line.
    CrossProduct(work->t, n, perp);
    // The cross product vanishes when the tangent is parallel to n, that is when the curve end
    // points straight out of the plane. No side is defined then, and centre and x stay unset.
    if (!NormalizeVector(perp)) return 0;
    *x = DistanceToPlaneThrough(q, work->p, perp);
    PointAlongVector(work->p, perp, *x, centre);
    return 1;
}

// Drawn without the waiting-input check: the display is one segment.
int DrawCArc(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<CARCWORK*>(data);
    double seg[6];
    Copy3(work->p, seg);
    Copy3(work->centre, seg + 3);
    DrawLine(vp, seg, 2);
    DrawPoint(vp, work->p, 2);
    DrawTrackingPoint(vp, work->centre);
    return 1;
}

void CArcBand(GETPOINT* request)
{
    auto* work = static_cast<CARCWORK*>(request->userdata);
    Copy3(request->point, work->cursor);
    if (!request->viewport) return;
    double n[3], perp[3], x;
    CplaneNormal(&request->viewport->cplane, n);
    // Without a perpendicular the old band is erased, since it would show a centre that no longer
    // fits the cursor.
    if (!CArcCentre(work, request->point, n, perp, work->centre, &x)) {
        EraseDynamicDraw();
        return;
    }
    // CArcCommand reads this after GetPoint to give a typed distance its sign. An x of exactly 0
    // counts as +1, which keeps 0 for "no move seen yet".
    work->side = x < 0 ? -1 : 1;
    DynamicDraw(request->viewport, DrawCArc, work);
}

struct CARCPTWORK {
    ARCREC arc;
    double p[3];
    double d[3];
    double cursor[3];
};

int DrawCArcPt(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<CARCPTWORK*>(data);
    // Answers 0 before anything is drawn when input is waiting, so that a slow arc does not hold
    // up the cursor.
    if (MouseInterrupt()) return 0;
    DrawArc(vp, &work->arc, 2);
    DrawPoint(vp, work->p, 2);
    DrawTrackingPoint(vp, work->cursor);
    return 1;
}

void CArcPtBand(GETPOINT* request)
{
    auto* work = static_cast<CARCPTWORK*>(request->userdata);
    Copy3(request->point, work->cursor);
    // When no arc fits the cursor position the band is erased, because work->arc no longer matches
    // the cursor.
    if (ArcFrom3Points(work->p, request->point, work->d, &work->arc))
        DynamicDraw(request->viewport, DrawCArcPt, work);
    else
        EraseDynamicDraw();
}

}  // namespace

int TestCircleNurb(const CIRCLEREC* circle, GK_NURB* nurb)
{
    // The last three rows repeat the first three. With order 4 and even knot steps this closes the
    // curve smoothly, so a change to rows 0 to 2 has to be made in rows 8 to 10 too.
    static const double kCvs[11][4] = {
        {1, 0, 0, 1},  {0.5, 0.5, 0, 0.5},   {0, 1, 0, 1},  {-0.5, 0.5, 0, 0.5},
        {-1, 0, 0, 1}, {-0.5, -0.5, 0, 0.5}, {0, -1, 0, 1}, {0.5, -0.5, 0, 0.5},
        {1, 0, 0, 1},  {0.5, 0.5, 0, 0.5},   {0, 1, 0, 1},
    };
    *nurb = {};
    nurb->dim = 3;
    nurb->is_rat = 1;
    nurb->order = 4;
    nurb->cv_count = 11;
    // The dimension, rational flag, order and count have to be set before this call, which sizes
    // the arrays from them.
    if (!AllocNurb(nurb)) return 0;
    // The knot count is cv_count + order - 2, here 11 + 4 - 2 = 13.
    for (int i = 0; i < 13; ++i) nurb->knot[i] = i;
    const CPLANE& f = circle->frame;
    double n[3];
    CplaneNormal(&f, n);
    const double r = circle->radius;
    for (int i = 0; i < 11; ++i) {
        // The table is homogeneous (x, y, z times the weight); the place
        // is taken on the plain point and the weight put back.
        const double w = kCvs[i][3];
        double* cv = nurb->cv + 4 * i;
        for (int c = 0; c < 3; ++c) {
            const double x = kCvs[i][0], y = kCvs[i][1], z = kCvs[i][2];
            cv[c] = w * (f.origin[c] + r * x * f.xaxis[c] + r * y * f.yaxis[c] + r * z * n[c]);
        }
        cv[3] = w;
    }
    return 1;
}

int CircleCommand()
{
    CIRCLEREC circle;
    if (!GetCircle(&circle, nullptr, nullptr, 0)) return 0;
    return AddCircle(&circle);
}

int TwoPtCircleCommand()
{
    CIRCLEREC circle;
    if (!Get2PtCircle(&circle)) return 0;
    return AddCircle(&circle);
}

int ThreePtCircleCommand()
{
    CIRCLEREC circle;
    if (!Get3PtCircle(&circle)) return 0;
    return AddCircle(&circle);
}

int TestCircleCommand()
{
    CIRCLEREC circle;
    if (!GetCircle(&circle, nullptr, nullptr, 0)) return 0;
    GK_NURB nurb;
    if (!TestCircleNurb(&circle, &nurb)) return 0;
    const int added = AddKvObjectFromNurb(&nurb);
    // The record is freed whether or not the curve was added, which is why the answer waits in a
    // variable.
    FreeNurb(&nurb);
    return added ? 1 : 0;
}

int ArcCommand()
{
    ARCREC arc;
    if (!GetArcCenterStartEnd(&arc)) return 0;
    return AddArc(&arc);
}

int ThreePtArcCommand()
{
    ARCREC arc;
    if (!Get3PtArc(&arc)) return 0;
    return AddArc(&arc);
}

int DirArcCommand()
{
    ARCREC arc;
    if (!GetDirArc(&arc)) return 0;
    return AddArc(&arc);
}

int CArcCommand()
{
    CARCWORK work = {};
    double param;
    KV_OB* curve = CurveToContinue(work.p, work.t, &param);
    if (!curve) return Finish(0);
    CIRCLEREC osculating;
    // The option is offered only when this circle exists, so the answer 3 below can rely on
    // osculating being filled.
    const int hasdefault = CurvatureCircleAt(curve, param, &osculating);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Center of arc or distance";
    gp.options = hasdefault ? "DefaultCenter" : nullptr;
    gp.mode = kGpParallel;
    Copy3(work.p, gp.planepoint);
    gp.flags = kGpAcceptNumber;
    gp.dyndraw = CArcBand;
    gp.userdata = &work;
    const int rc = GetPoint(&gp);
    double centre[3];
    CPLANE plane;
    if (rc == 3) {
        Copy3(osculating.frame.origin, centre);
        plane = osculating.frame;
    } else if (rc == 0 || rc == 7) {
        double n[3], perp[3], x;
        // A typed distance has no tracked plane: the active viewport's, as
        // typed points take.
        CplaneNormal(rc == 7 && ActiveViewport ? &ActiveViewport->cplane : &gp.plane, n);
        // For a typed distance only perp matters from this call; centre and x are worked out again
        // below.
        if (!CArcCentre(&work, gp.point, n, perp, centre, &x)) {
            ConsolePrintf("Can't find a perpendicular for that viewport.\n");
            return Finish(0);
        }
        if (rc == 7) {
            // A distance typed before any cursor move takes the positive side.
            x = std::fabs(gp.number);
            // Only the size of the typed number counts, and the side comes from the cursor: 5 or
            // -5 typed with the cursor on the negative side both give x = -5.
            if (work.side < 0) x = -x;
            PointAlongVector(work.p, perp, x, centre);
        }
        // The plane's y axis points to the centre, so that the arc's
        // counter-clockwise sense runs on from the curve, on either side.
        if (x < 0)
            for (double& c : perp) c = -c;
        // For example, with the tangent (1,0,0) and the centre 2 above P, y is (0,1,0), and
        // turning counter-clockwise from P sets off along (1,0,0).
        Copy3(work.p, plane.origin);
        Copy3(work.t, plane.xaxis);
        Copy3(perp, plane.yaxis);
    } else {
        return Finish(0);
    }
    ARCREC arc;
    if (!GetArcEnd(centre, work.p, &plane, &arc)) return Finish(0);
    return Finish(AddArc(&arc));
}

int CArcPtCommand()
{
    CARCPTWORK work = {};
    double t[3];
    if (!CurveToContinue(work.p, t, nullptr)) return Finish(0);
    // d is a point, not a direction: one tangent vector beyond the curve's end, in the form that
    // ArcFrom3Points takes.
    AddVectors(work.p, t, work.d);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Choose endpoint of arc";
    gp.hasbase = 1;
    Copy3(work.p, gp.base);
    gp.dyndraw = CArcPtBand;
    gp.userdata = &work;
    if (GetPoint(&gp) != 0) return Finish(0);
    ARCREC arc;
    // The arc is built again from the final point, since work.arc holds whatever the last band
    // left there.
    if (!ArcFrom3Points(work.p, gp.point, work.d, &arc)) return Finish(0);
    return Finish(AddArc(&arc));
}

int CircleTTTCommand()
{
    static const char* const kPrompts[3] = {"Choose first curve", "Choose second curve",
                                            "Choose third curve"};
    KV_OB* c[3];
    double t[3], picks[3][3];
    for (int i = 0; i < 3; ++i) {
        GETOBJ go;
        InitGetObj(&go);
        go.prompt = kPrompts[i];
        go.typefilter = kGoCurve;
        if (GetObj(&go) != 0 || !go.object) return Finish(0);
        c[i] = go.object;
        Copy3(go.pickpoint, picks[i]);
        // The parameter nearest each pick is the solver's starting value, so where the user clicks
        // can decide which of several tangent circles is found.
        if (kv_crv_closest_param(c[i], picks[i], 0, &t[i]) < 0) return Finish(0);
    }
    UnhighlightAllObjects();
    // The circle lies in the plane of the three picks; both failures say
    // the same.
    CIRCLEREC circle;
    double n[3];
    // Picks that coincide or lie on one line span no plane, so there is nothing to solve in.
    if (!CplaneFrom3Points(picks[0], picks[1], picks[2], &circle.frame)) {
        ConsolePrintf("Unable to calculate circle tangent to those 3 curves.\n");
        return Finish(0);
    }
    CplaneNormal(&circle.frame, n);
    // The solver's centre replaces the origin that CplaneFrom3Points set, while the frame keeps
    // its axes; n therefore has to be taken from the frame beforehand.
    if (kv_circle_ttt(c[0], &t[0], c[1], &t[1], c[2], &t[2], n, &circle.radius,
                      circle.frame.origin) != 0) {
        ConsolePrintf("Unable to calculate circle tangent to those 3 curves.\n");
        return Finish(0);
    }
    return Finish(AddCircle(&circle));
}
