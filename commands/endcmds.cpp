// endcmds.cpp - FixCurveEnd, AttachEnd, EndBulge, Test, CurveBlendPerp,
// CurveEdit, DupEdge and the Divide and Attach placeholders.
//
// A command that replaces a curve builds and adds the new one first, gives
// it the old one's document properties, and only then deletes the old one,
// so a failure on the way leaves the document as it was.
#include "commands/endcmds.h"

#include "commands/primbuild.h"
#include "core/console.h"
#include "core/vecmath.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/object.h"
#include "gk/gkmath.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "gk/nurb_op.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_edit.h"
#include "kv/object/topology/kv_access.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/giobjects.h"
#include "view/osnap.h"
#include "view/projection.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Every command ends here: highlights off, the viewports brought up to date.
int EndEndcmds(int rc)
{
    // The picker can leave objects highlighted, so early returns come through here as well as
    // successes. The result code passes through unchanged: 1 when the document changed, 0 when it
    // did not.
    UnhighlightAllObjects();
    UpdateViewports();
    return rc;
}

void DropEndcmds(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// Control point i of the record, divided by its weight.
void CvEndcmds(const GK_NURB& n, int i, double* p)
{
    // Each control point takes dim doubles, plus one for the weight when the record is rational,
    // with the weight last. A 3D rational point therefore takes 4 and point 2 starts at offset 8.
    const int stride = n.dim + n.is_rat;
    const double* cv = n.cv + (size_t)i * stride;
    // A zero weight counts as 1 here, which avoids a division by zero.
    const double w = n.is_rat && cv[n.dim] != 0 ? cv[n.dim] : 1.0;
    // The caller always gets three coordinates; those a lower-dimensional record lacks are 0.
    for (int k = 0; k < 3; ++k) p[k] = k < n.dim ? cv[k] / w : 0;
}

// Control point i of the record set to the point (its weight kept).
void SetCvEndcmds(GK_NURB& n, int i, const double* p)
{
    const int stride = n.dim + n.is_rat;
    double* cv = n.cv + (size_t)i * stride;
    // Coordinates are stored already multiplied by the weight. Point (3,0,0) with weight 2 is
    // written as 6,0,0 and CvEndcmds reads it back as (3,0,0).
    const double w = n.is_rat ? cv[n.dim] : 1.0;
    for (int k = 0; k < n.dim && k < 3; ++k) cv[k] = p[k] * w;
}

// True only when an object was really picked. The pick point stays in go, and callers need it
// afterwards to tell which end of the curve was meant.
bool PickCurve(const char* prompt, GETOBJ* go)
{
    InitGetObj(go);
    go->prompt = prompt;
    go->typefilter = kGoCurve;
    return GetObj(go) == 0 && go->object;
}

// The new curve added, given the old one's properties, then the old one
// deleted: 1, or 0 (nothing changed; the new curve deleted).
int ReplaceCurveEndcmds(KV_OB* old, KV_OB* made)
{
    if (!made) return 0;
    if (GI_AddObject(made) != 0) return 0;
    // The attributes must be copied while the old curve is still there to read from, so this stays
    // ahead of the delete.
    CopyKvObjectAttributes(old, made);
    // This clears at most the local pointer. The caller's own pointer to the old curve must not be
    // used after a successful return.
    GI_DeleteObjectNoRedraw(&old);
    RepaintAllViewportBuffers();
    return 1;
}

// The whole curve as one record: 1, or 0 (not a curve, or no record).
int CurveNurbEndcmds(KV_OB* ob, GK_NURB* n)
{
    *n = {};
    // The type is checked before the cast below, so an object of another kind is refused instead
    // of being read as a curve. The record is zeroed beforehand and holds no stale pointers on
    // this path.
    if (!ob || kv_type(ob) != KV_CURVE_ID) return 0;
    return KvCurveToNurb(n, static_cast<KV_CURVE*>(ob));
}

// ------------------------------------------------------------ FixCurveEnd

int FixCurveEndRun()
{
    GETOBJ ga, gb;
    if (!PickCurve("Choose curve to change (pick near end)", &ga)) return EndEndcmds(0);
    if (!PickCurve("Choose curve to match it to (pick near end)", &gb)) return EndEndcmds(0);
    KV_OB* A = ga.object;
    KV_OB* B = gb.object;
    // Only an answer of exactly 1 passes, so closed curves and failed queries both stop here.
    if (kv_ob_is_open(A) != 1 || kv_ob_is_open(B) != 1) return EndEndcmds(0);
    const int a = NearCurveEnd(A, ga.pickpoint);
    const int b = NearCurveEnd(B, gb.pickpoint);
    GK_NURB na, nb;
    if (!CurveNurbEndcmds(A, &na)) return EndEndcmds(0);
    if (!CurveNurbEndcmds(B, &nb)) {
        FreeNurb(&na);
        return EndEndcmds(0);
    }
    int rc = 0;
    // The refusal falls through to the frees at the bottom instead of returning, because both
    // records are already allocated.
    if (na.is_rat) {
        ConsolePrintf("Can't change a rational curve just yet...\n");
    } else {
        const int n = na.cv_count;
        // ie is the control point at the picked end and jf its neighbour inward. With 5 control
        // points, the end gives 4 and 3, the start 0 and 1.
        const int ie = a ? n - 1 : 0, jf = a ? n - 2 : 1;
        double E[3], F[3], Pb[3], G[3];
        CvEndcmds(na, ie, E);
        CvEndcmds(na, jf, F);
        // The length of the end leg is measured before anything moves, so that the neighbour can
        // be put back at the same distance from the new end point.
        const double d = PointDistance(E, F);
        const int got = b ? kv_ob_end_pt(B, Pb) : kv_ob_start_pt(B, Pb);
        CvEndcmds(nb, b ? nb.cv_count - 2 : 1, G);
        bool ok = got >= 0;
        SetCvEndcmds(na, ie, Pb);
        // With only two control points the neighbour is the curve's other end, so a line just has
        // its picked end moved and its far end stays put.
        if (ok && n > 2) {
            // u points from B's second control point out through B's end, the direction in which B
            // would carry on. Placing F along it makes A leave in line with B. With Pb (10,0,0), G
            // (8,0,0) and d 3, u is (1,0,0) and F becomes (13,0,0).
            double u[3] = {Pb[0] - G[0], Pb[1] - G[1], Pb[2] - G[2]};
            // When B's end and its neighbour coincide there is no direction to match, and the
            // command gives up with A untouched, since only the private record has been edited.
            ok = NormalizeOrZero(u) != 0;
            if (ok) {
                for (int k = 0; k < 3; ++k) F[k] = Pb[k] + u[k] * d;
                SetCvEndcmds(na, jf, F);
            }
        }
        if (ok) rc = ReplaceCurveEndcmds(A, NurbToKvCurve(&na));
    }
    FreeNurb(&na);
    FreeNurb(&nb);
    return EndEndcmds(rc);
}

// -------------------------------------------------------------- AttachEnd

int AttachEndRun()
{
    GETOBJ ga, gb;
    if (!PickCurve("Choose curve to change (pick near end)", &ga)) return EndEndcmds(0);
    if (!PickCurve("Choose curve to match it to (pick near end)", &gb)) return EndEndcmds(0);
    KV_OB* A = ga.object;
    KV_OB* B = gb.object;
    if (kv_ob_is_open(A) != 1 || kv_ob_is_open(B) != 1) {
        ConsolePrintf("Can only attach ends of open curves.\n");
        return EndEndcmds(0);
    }
    double d[2], Pb[3];
    if (kv_domain(B, d) != 0 || kv_eval1_0(NearCurveEnd(B, gb.pickpoint) ? d[1] : d[0], B, Pb) < 0)
        return EndEndcmds(0);
    GK_NURB na;
    if (!CurveNurbEndcmds(A, &na)) return EndEndcmds(0);
    // Just the one control point moves, unlike FixCurveEnd, which also moves its neighbour to
    // match the tangent. The weight is kept, so rational curves are accepted here.
    SetCvEndcmds(na, NearCurveEnd(A, ga.pickpoint) ? na.cv_count - 1 : 0, Pb);
    KV_CURVE* made = NurbToKvCurve(&na);
    // The record is freed only after the new curve has been built from it. A failed build gives
    // null, which ReplaceCurveEndcmds turns into 0.
    FreeNurb(&na);
    return EndEndcmds(ReplaceCurveEndcmds(A, made));
}

// --------------------------------------------------------------- EndBulge

struct BULGEWORK {
    // Source of both working copies and of the end frames; it is not changed once those have been
    // taken.
    GK_NURB A;      // the reference, after the raise
    GK_NURB B;      // the working copy
    // Inward unit tangent and curvature vector at the start (0) and the end (1). They are taken
    // once from A and reused for each adjustment, so repeated edits keep aiming at the original
    // values and do not drift.
    double T0[3], K0[3], T1[3], K1[3];
    int index;      // 1 .. 4
    double cursor[3];
    // It has the same sizes and knots as B, so refreshing it for a cursor move takes only a copy
    // of the control points.
    GK_NURB shown;  // B with the cursor's move applied (the preview)
};

// The control point index of marker index 1 .. 4.
int BulgeCv(const GK_NURB& n, int index)
{
    // With 7 control points, markers 1 to 4 are control points 1, 2, 4 and 5; number 3 in the
    // middle has no marker.
    switch (index) {
    case 1: return 1;
    case 2: return 2;
    case 3: return n.cv_count - 3;
    default: return n.cv_count - 2;
    }
}

// The six end markers: CV0, CV1, CV2, CV(n-3), CV(n-2), CV(n-1).
void BulgeMarkers(const GK_NURB& n, double (*m)[3])
{
    // These are six different points only when the curve has at least 6 control points, which is
    // why EndBulgeRun raises the degree of smaller curves first.
    const int idx[6] = {0, 1, 2, n.cv_count - 3, n.cv_count - 2, n.cv_count - 1};
    for (int i = 0; i < 6; ++i) CvEndcmds(n, idx[i], m[i]);
}

// The point moved to p; at the outer markers the end's point, tangent and
// curvature are solved back.
void ApplyBulge(GK_NURB* n, int index, const double* p, const BULGEWORK& w)
{
    SetCvEndcmds(*n, BulgeCv(*n, index), p);
    // Markers 2 and 3 slide parallel to the end tangent. That leaves the end's point, tangent and
    // curvature alone, so nothing has to be solved back.
    if (index != 1 && index != 4) return;
    const int end = index == 4 ? 1 : 0;
    const double t = end ? NurbDomainEnd(n) : NurbDomainStart(n);
    double P[3] = {}, D1[3] = {}, D2[3];
    if (GK_EvNurb1Der(n, 0, t, end ? -1 : 1, P, D1) < 0) return;
    const double dd = D1[0] * D1[0] + D1[1] * D1[1] + D1[2] * D1[2];
    const double* K = end ? w.K1 : w.K0;
    // Sliding the neighbour changes the speed at the end, and curvature stays the same only if the
    // second derivative grows with the square of that speed. If the length of D1 goes from 2 to 4,
    // D2 must go from 4K to 16K.
    for (int k = 0; k < 3; ++k) D2[k] = dd * K[k];
    GK_SetNurbEndDerivatives(P, D1, D2, end, n);
}

// Shared by the redraw, which passes B, and the drag preview, which passes the shown record, so
// both display the curve and its six markers alike.
void DrawBulge(VIEWPORT* vp, const GK_NURB& n, int flags)
{
    DrawNurb(vp, &n, flags);
    double m[6][3];
    BulgeMarkers(n, m);
    for (auto& p : m) DrawPoint(vp, p, flags);
}

// Draws the last accepted state, B. It is installed only while a marker is being chosen; during a
// drag the preview takes over.
void BulgeRegen(VIEWPORT* vp, void* data)
{
    if (!vp || vp->disabled) return;
    SetRasterTarget(vp);
    SetRasterValue((uint8_t)LayerColorIndex(CurrentLayer));
    DrawBulge(vp, static_cast<BULGEWORK*>(data)->B, 1);
}

int DrawBulgePreview(VIEWPORT* vp, void* data)
{
    DrawBulge(vp, static_cast<BULGEWORK*>(data)->shown, 2);
    return 1;
}

void BulgeBand(GETPOINT* request)
{
    auto* w = static_cast<BULGEWORK*>(request->userdata);
    memcpy(w->cursor, request->point, sizeof w->cursor);
    const size_t ncv = (size_t)w->B.cv_count * (w->B.dim + w->B.is_rat);
    // Each cursor move starts again from B. Applying it to the previous preview instead would pile
    // up the changes of all earlier positions.
    memcpy(w->shown.cv, w->B.cv, ncv * sizeof(double));
    ApplyBulge(&w->shown, w->index, request->point, *w);
    DynamicDraw(request->viewport, DrawBulgePreview, w);
}

int CopyNurbEndcmds(const GK_NURB& from, GK_NURB* to)
{
    *to = {from.dim, from.is_rat, from.order, from.cv_count, nullptr, nullptr};
    // On failure the caller still frees the record through give_up, so a partly set up copy needs
    // no cleanup here.
    if (!AllocNurb(to)) return 0;
    memcpy(to->cv, from.cv, sizeof(double) * (size_t)from.cv_count * (from.dim + from.is_rat));
    // This knot convention stores order + cv_count - 2 knots: order 4 with 6 control points has 8.
    memcpy(to->knot, from.knot, sizeof(double) * (size_t)(from.order + from.cv_count - 2));
    return 1;
}

// The end's unit tangent (outward at the end) and curvature vector.
bool EndFrame(const GK_NURB& n, int end, double* T, double* K)
{
    const double t = end ? NurbDomainEnd(&n) : NurbDomainStart(&n);
    double P[3] = {}, D1[3] = {}, D2[3] = {};
    // The derivatives are taken from inside the domain: from below at the end, from above at the
    // start.
    if (GK_EvNurb2Der(&n, 0, t, end ? -1 : 1, P, D1, D2) < 0) return false;
    if (GK_EvCurvature(3, D1, D2, T, K) != 0) return false;
    // The derivative follows the parameter, so at the end it points out of the curve. Negated, it
    // points back in, as the start's tangent already does. The curvature vector does not depend on
    // the direction of travel and is left alone.
    if (end)
        for (int k = 0; k < 3; ++k) T[k] = -T[k];
    return true;
}

// Alternates between picking a marker and dragging it along a guide line, gathering the accepted
// moves in B. The document is untouched until Enter at the marker prompt adds B as a new curve and
// deletes the picked one; cancelling at either prompt drops every move.
int EndBulgeRun()
{
    GETOBJ go;
    if (!PickCurve("Choose a curve to adjust", &go)) return EndEndcmds(0);
    KV_OB* picked = go.object;
    BULGEWORK w = {};
    if (!CurveNurbEndcmds(picked, &w.A)) return EndEndcmds(0);
    // Used for success and failure alike. The work struct starts zeroed, so B and shown can be
    // freed before they were ever filled. The callback must be cleared here because it holds the
    // address of this function's local w.
    auto give_up = [&](int rc) {
        FreeNurb(&w.A);
        FreeNurb(&w.B);
        FreeNurb(&w.shown);
        ClearRegenCallback();
        RepaintAllViewportBuffers();
        return EndEndcmds(rc);
    };
    if (GK_IsNurbClosed(&w.A) == 2) {
        ConsolePrintf("Can't do this operation on a closed periodic curve.\n");
        return give_up(0);
    }
    if (w.A.dim != 3) return give_up(0);
    // The markers need 6 control points. An order of 6 or more guarantees that many, while a curve
    // of order 4 or 5 passes only if it already has them: order 4 with 5 control points is raised,
    // with 6 it is not.
    if (w.A.order < 4 || (w.A.order < 6 && w.A.cv_count < 6)) {
        if (GK_IncreaseNurbDegree(&w.A, 1, 1, 5) != 0) return give_up(0);
    }
    if (!CopyNurbEndcmds(w.A, &w.B) || !CopyNurbEndcmds(w.A, &w.shown)) return give_up(0);
    if (!EndFrame(w.A, 0, w.T0, w.K0) || !EndFrame(w.A, 1, w.T1, w.K1)) return give_up(0);
    for (;;) {
        // Installed anew on each pass, because the drag below removes it.
        SetRegenCallback(BulgeRegen, &w);
        RepaintAllViewportBuffers();
        UpdateViewports();
        GETPOINT sp;
        InitGetScreenPoint(&sp);
        sp.prompt = "Pick a point to adjust - enter to finish";
        sp.flags = kGpAcceptEnter;
        const int rc = GetScreenPoint(&sp);
        if (rc == 1) {
            ClearRegenCallback();
            KV_SPLINE* bs = NurbToKvSpline(&w.B);
            int done = 0;
            if (bs && GI_AddObject(bs) == 0) {
                // The new object is reached through the head of the object list, so nothing else
                // may be added between the add and this line.
                CopyKvObjectAttributes(picked, GetObjectKvObject(FirstHeader));
                GI_DeleteObjectNoRedraw(&picked);
                done = 1;
            }
            return give_up(done);
        }
        if (rc != 0 || !sp.viewport) return give_up(0);
        double m[6][3];
        BulgeMarkers(w.B, m);
        const int hit = NearestScreenPoint(sp.screenpt, 100, sp.viewport, m, 6, nullptr);
        // A click away from all markers just asks again.
        if (hit < 0) continue;
        if (hit == 0 || hit == 5) {
            ConsolePrintf("\nCan't adjust first or last point. Choose one of the interior points.\n");
            continue;
        }
        w.index = hit;
        ClearRegenCallback();
        RepaintAllViewportBuffers();
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = "Choose a bulge - enter for no change";
        gp.flags = kGpAcceptEnter;
        gp.mode = kGpLine;
        const int ncv = w.B.cv_count;
        const double* dir = hit <= 2 ? w.T0 : w.T1;
        // Markers 1 and 4 slide on the tangent line through the end point itself, markers 2 and 3
        // on a parallel line through their own position. With 7 control points, the lines for
        // markers 1 to 4 pass through control points 0, 2, 4 and 6.
        const int through = hit == 1 ? 0 : hit == 2 ? 2 : hit == 3 ? ncv - 3 : ncv - 1;
        CvEndcmds(w.B, through, gp.lineorigin);
        memcpy(gp.direction, dir, sizeof gp.direction);
        gp.dyndraw = BulgeBand;
        gp.userdata = &w;
        const int code = GetPoint(&gp);
        EraseDynamicDraw();
        // A picked point is applied to B. Enter, code 1, leaves B as it was and returns to the
        // marker prompt; other codes end the command.
        if (code == 0)
            ApplyBulge(&w.B, w.index, gp.point, w);
        else if (code != 1)
            return give_up(0);
    }
}

// ------------------------------------------------------------------- Test

struct TESTWORK {
    double P0[3], T[3], K[3];
    double cv[4][3];
};

// Fills the first three control points: the curve's end, the given point, and a third one worked
// out from those two and the curvature. The fourth plays no part in the end curvature and can be
// picked freely later.
void TestBezierCvs(TESTWORK* w, const double* p)
{
    memcpy(w->cv[0], w->P0, sizeof w->P0);
    memcpy(w->cv[1], p, sizeof w->P0);
    GK_Get3rdBezCVFromCurvature(3, 4, w->cv[0], w->cv[1], w->K, w->cv[2]);
}

int DrawTestPreview(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<TESTWORK*>(data);
    const double seg[6] = {w->cv[0][0], w->cv[0][1], w->cv[0][2],
                           w->cv[1][0], w->cv[1][1], w->cv[1][2]};
    DrawLine(vp, seg, 2);
    DrawPoint(vp, w->cv[0], 2);
    DrawPoint(vp, w->cv[2], 2);
    return 1;
}

void TestBand(GETPOINT* request)
{
    auto* w = static_cast<TESTWORK*>(request->userdata);
    TestBezierCvs(w, request->point);
    DynamicDraw(request->viewport, DrawTestPreview, w);
}

int TestRun()
{
    GETOBJ go;
    if (!PickCurve(nullptr, &go)) return EndEndcmds(0);
    KV_OB* c = go.object;
    if (kv_ob_is_open(c) != 1) return EndEndcmds(0);
    double d[2];
    if (kv_domain(c, d) != 0) return EndEndcmds(0);
    const int end = NearCurveEnd(c, go.pickpoint);
    TESTWORK w = {};
    if (kv_eval1_tan_curv(end ? d[1] : d[0], c, end ? -1 : 1, w.P0, w.T, w.K) < 0)
        return EndEndcmds(0);
    // The tangent follows the parameter and at the start points into the curve. Reversed there, it
    // points away from the curve at either end, so a positive typed number extends outward.
    if (!end)
        for (double& x : w.T) x = -x;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.mode = kGpLine;
    gp.flags = kGpAcceptNumber;
    memcpy(gp.lineorigin, w.P0, sizeof w.P0);
    memcpy(gp.direction, w.T, sizeof w.T);
    gp.dyndraw = TestBand;
    gp.userdata = &w;
    int rc = GetPoint(&gp);
    EraseDynamicDraw();
    if (rc == 7) {
        // A typed number is a distance along the unit tangent: from P0 (1,0,0) with T (1,0,0), 3
        // gives (4,0,0).
        for (int k = 0; k < 3; ++k) gp.point[k] = w.P0[k] + w.T[k] * gp.number;
    } else if (rc != 0) {
        return EndEndcmds(0);
    }
    // Computed again for the final point, since a typed number never went through TestBand and the
    // control points may still hold the last cursor position.
    TestBezierCvs(&w, gp.point);
    GETPOINT g3;
    InitGetPoint(&g3);
    if (GetPoint(&g3) != 0) return EndEndcmds(0);
    memcpy(w.cv[3], g3.point, sizeof g3.point);
    // The four rows of cv lie one after another in memory, so the Bezier record can point straight
    // at them as 12 doubles. w must outlive the conversion.
    BEZIER bez = {3, 0, 4, &w.cv[0][0]};
    KV_SPLINE* bs = BezierToKvSpline(&bez);
    return EndEndcmds(bs && AddKvObject(bs) ? 1 : 0);
}

// --------------------------------------------------------- CurveBlendPerp

// The face whose boundary holds the curve: edge, boundary and face checked
// up the owner chain; null for a free curve.
KV_FACE* EdgeFace(KV_OB* curve)
{
    // The pick may be the trimmed edge itself or the curve beneath it, whose owner is then the
    // trimmed edge.
    KV_OB* te = kv_type(curve) == KV_TEDGE_ID ? curve : kv_owner(curve);
    if (!te || kv_type(te) != KV_TEDGE_ID) return nullptr;
    KV_OB* bnd = kv_owner(te);
    if (!bnd || kv_type(bnd) != KV_BOUNDARY_ID) return nullptr;
    KV_OB* face = kv_owner(bnd);
    if (!face || kv_type(face) != KV_FACE_ID) return nullptr;
    return static_cast<KV_FACE*>(face);
}

// The blend's leaving direction at P (curve parameter t) toward Q.
bool LeavingDirection(KV_OB* curve, double t, const double* P, const double* Q, double* out)
{
    double X[3], T[3], chord[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
    // Coinciding points give no chord, so the blend is refused before any direction is worked out.
    if (kv_eval1_tan(t, curve, X, T) < 0 || !NormalizeOrZero(chord)) return false;
    if (KV_FACE* face = EdgeFace(curve)) {
        double uv[2], N[3];
        if (!face->srf || kv_srf_closest_param(face->srf, P, 0, uv) < 0 ||
            kv_srf_normal(uv[0], uv[1], face->srf, 0, N) < 0)
            return false;
        double c[3];
        CrossProduct(N, T, c);
        if (!NormalizeOrZero(c)) return false;
        // The cross product lies in the face's tangent plane, square to the edge, but may point
        // either way; the sign turns it toward Q. With N (0,0,1), T (1,0,0) and a chord of
        // (0,-1,0), c is (0,1,0) and the result (0,-1,0).
        const double s = (c[0] * chord[0] + c[1] * chord[1] + c[2] * chord[2]) >= 0 ? 1 : -1;
        for (int k = 0; k < 3; ++k) out[k] = s * c[k];
        return true;
    }
    double a[3];
    CrossProduct(chord, T, a);
    if (!NormalizeOrZero(a)) return false;
    // The double cross product leaves the part of the chord square to the tangent. With T (1,0,0)
    // and chord (0.6,0.8,0), a is (0,0,-0.8) before normalizing and the result is (0,1,0). A chord
    // along the tangent has no such part and fails above.
    CrossProduct(T, a, out);
    return NormalizeOrZero(out) != 0;
}

bool PickCurvePoint(GETOBJ* go, GETPOINT* gp, KV_OB** curve)
{
    InitGetObj(go);
    go->typefilter = kGoCurve | kGoEdge;
    if (GetObj(go) != 0 || !go->object) return false;
    *curve = go->object;
    // An edge is exchanged for its underlying curve, so that the point pick and its parameter
    // refer to the same curve that is evaluated later.
    if (kv_type(*curve) == KV_TEDGE_ID) *curve = kv_te_edge(static_cast<KV_TEDGE*>(*curve));
    if (!*curve) return false;
    InitGetPoint(gp);
    gp->mode = kGpObject;
    gp->object = *curve;
    return GetPoint(gp) == 0;
}

int CurveBlendPerpRun()
{
    GETOBJ ga, gb;
    GETPOINT pa, pb;
    KV_OB *A = nullptr, *B = nullptr;
    if (!PickCurvePoint(&ga, &pa, &A)) return EndEndcmds(0);
    if (!PickCurvePoint(&gb, &pb, &B)) return EndEndcmds(0);
    const double* P = pa.point;
    const double* Q = pb.point;
    const double L = PointDistance(P, Q);
    double da[3], db[3];
    // The second call swaps the points, so db leaves Q toward P, and both inner control points are
    // reached by adding.
    if (!LeavingDirection(A, pa.curveparam, P, Q, da) ||
        !LeavingDirection(B, pb.curveparam, Q, P, db)) {
        ConsolePrintf("Unable to construct a blend there.\n");
        return EndEndcmds(0);
    }
    double cv[4][3];
    for (int k = 0; k < 3; ++k) {
        cv[0][k] = P[k];
        // Each inner control point sits a quarter of the distance between the picks from its end:
        // picks 8 apart put it 2 away.
        cv[1][k] = P[k] + L / 4 * da[k];
        cv[2][k] = Q[k] + L / 4 * db[k];
        cv[3][k] = Q[k];
    }
    KV_SPLINE* bs = MakeKvBezierCubic(cv);
    return EndEndcmds(bs && AddKvObject(bs) ? 1 : 0);
}

// -------------------------------------------------------------- CurveEdit

struct EDITWORK {
    // The edit session works on copy, so it has to be ended before copy is deleted or added to the
    // document.
    KV_CRV_EDIT* edit;
    KV_OB* copy;
};

int DrawEditPreview(VIEWPORT* vp, void* data)
{
    DrawKvObject(vp, static_cast<EDITWORK*>(data)->copy, 2, nullptr);
    return 1;
}

void EditBand(GETPOINT* request)
{
    auto* w = static_cast<EDITWORK*>(request->userdata);
    double P[3];
    memcpy(P, request->point, sizeof P);
    // Applying the move reshapes the copy itself, which the preview then draws. A move the editor
    // refuses draws nothing new.
    if (kv_crv_edit_apply(w->edit, 0, P, nullptr, nullptr) == 0)
        DynamicDraw(request->viewport, DrawEditPreview, w);
}

// The edit is made on a copy that is added as a further curve; the picked curve stays in the
// document. Each failure after the copy is made has to drop it.
int CurveEditRun()
{
    GETOBJ go;
    if (!PickCurve("Choose a curve to edit", &go)) return EndEndcmds(0);
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.mode = kGpObject;
    gp.object = go.object;
    if (GetPoint(&gp) != 0) return EndEndcmds(0);
    // The parameter was picked on the original and is used unchanged on the copy.
    const double t = gp.curveparam;
    KV_OB* copy = kv_copy(go.object);
    if (!copy) {
        ConsolePrintf("couldn't get a copy of the curve\n");
        return EndEndcmds(0);
    }
    double d[2];
    if (kv_domain(copy, d) != 0) {
        ConsolePrintf("kv_domain() error\n");
        DropEndcmds(copy);
        return EndEndcmds(0);
    }
    if (kv_check(copy) != 0) {
        ConsolePrintf("kv_check failure\n");
        DropEndcmds(copy);
        return EndEndcmds(0);
    }
    double P[3] = {}, D[3] = {};
    const int erc = kv_eval1_1(t, copy, P, D);
    ConsolePrintf("kv_eval1_1 rc %d t %lf   %lf %lf %lf   %lf %lf %lf\n", erc, t, P[0], P[1], P[2],
                  D[0], D[1], D[2]);
    if (erc < 0) {
        DropEndcmds(copy);
        return EndEndcmds(0);
    }
    ConsolePrintf("Editing the curve at t = %lf domain = %lf to %lf\n", t, d[0], d[1]);
    EDITWORK w = {nullptr, copy};
    int editable[3] = {};
    double T1[3], T2[3];
    const int brc = kv_crv_edit_begin(copy, t, &w.edit, editable, P, T1, T2);
    if (brc != 0) {
        ConsolePrintf("Can't edit this curve at that point.. rc = %d\n", brc);
        DropEndcmds(copy);
        return EndEndcmds(0);
    }
    // The first flag tells whether the point may be moved, the only kind of change made here. The
    // session is already open, so this exit must end it as well.
    if (!editable[0]) {
        ConsolePrintf("Can't edit curve at that point.. editable[0] == FALSE\n");
        kv_crv_edit_end(&w.edit);
        DropEndcmds(copy);
        return EndEndcmds(0);
    }
    GETPOINT np;
    InitGetPoint(&np);
    np.dyndraw = EditBand;
    np.userdata = &w;
    const int rc = GetPoint(&np);
    EraseDynamicDraw();
    // The accepted point is applied once more, since the last preview may have been for another
    // cursor position.
    if (rc == 0) kv_crv_edit_apply(w.edit, 0, np.point, nullptr, nullptr);
    kv_crv_edit_end(&w.edit);
    if (rc != 0) {
        DropEndcmds(copy);
        return EndEndcmds(0);
    }
    return EndEndcmds(AddKvObject(copy) ? 1 : 0);
}

// ---------------------------------------------------------------- DupEdge

int DupEdgeRun()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose an edge to duplicate as a curve";
    go.typefilter = kGoEdge;
    if (GetObj(&go) != 0 || !go.object) return EndEndcmds(0);
    // Either the trimmed edge or its curve may come back from the pick; from a curve, the owner
    // leads to the edge.
    KV_OB* te = kv_type(go.object) == KV_TEDGE_ID ? go.object : kv_owner(go.object);
    KV_OB* curve = te && kv_type(te) == KV_TEDGE_ID ? kv_te_edge(static_cast<KV_TEDGE*>(te))
                                                    : nullptr;
    // The face keeps its own edge curve, and only the copy goes into the document.
    KV_OB* copy = curve ? kv_copy(curve) : nullptr;
    return EndEndcmds(copy && AddKvObject(copy) ? 1 : 0);
}

}  // namespace

int FixCurveEndCommand() { return FixCurveEndRun(); }
int AttachEndCommand() { return AttachEndRun(); }
int EndBulgeCommand() { return EndBulgeRun(); }
int TestCurveEndCommand() { return TestRun(); }
int CurveBlendPerpCommand() { return CurveBlendPerpRun(); }
int CurveEditCommand() { return CurveEditRun(); }
int DupEdgeCommand() { return DupEdgeRun(); }

// Changes nothing and returns 0, but still ends through the common exit so that highlights are
// cleared.
int DividePlaceholderCommand()
{
    ConsolePrintf("This isn't quite finished yet. Next beta.\n");
    return EndEndcmds(0);
}

int AttachPlaceholderCommand()
{
    ConsolePrintf("This isn't quite finished yet. Next beta.\n");
    return EndEndcmds(0);
}
