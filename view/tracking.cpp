// tracking.cpp - point tracking for each constraint mode.
#include "view/tracking.h"

#include "core/frames.h"
#include "core/interrupt.h"
#include "core/settings.h"
#include "core/vecmath.h"
#include "kv/intersect/face/kv_face_track.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/kv_types.h"
#include "view/draw.h"
#include "view/getpoint.h"
#include "view/osnap.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <cmath>

namespace {

void CopyTracking(const double* a, double* b)
{
    for (int k = 0; k < 3; ++k) b[k] = a[k];
}

double DotTracking(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The one-shot snap, or the persistent one tried as if it were one-shot.
int TrySnap(GETPOINT* request)
{
    // A one-shot snap has precedence over the persistent one. The request gets its own value back
    // afterwards, so the persistent mode is not mistaken for a one-shot later.
    int oneshot = request->osnap;
    if (!oneshot) request->osnap = GetPersistentOsnap();
    int found = request->osnap ? OsnapPoint(request) : 0;
    request->osnap = oneshot;
    return found;
}

void SetTrackingSegment(const double* start, const double* end)
{
    CopyTracking(start, TrackingSegment);
    CopyTracking(end, TrackingSegment + 3);
}

// The point of lineorigin + t direction under the cursor, as mode 3 does it
// without a snap: 0 with t, or a failure.
int TrackAlongLine(GETPOINT* r, VIEWPORT* vp, double* t)
{
    double p[3];
    if (ScreenPointOnLine(p, t, r->screenpt, vp, r->lineorigin, r->direction) == 0) return 0;
    // The eye on the line's origin or the line pointing at it: the hit on the
    // plane through the origin parallel to the construction plane.
    if (ScreenPointToPlane(p, r->screenpt, vp, r->lineorigin) != 0) return -1;
    *t = PointDistance(r->lineorigin, p);
    // On this fallback t is a plain distance and so not negative, whichever side the cursor is on;
    // the positiveonly test in TrackLine lets it pass.
    return 0;
}

int TrackLine(GETPOINT* r, VIEWPORT* vp)
{
    double t;
    if (TrySnap(r)) {
        double d[3];
        VectorBetween(r->lineorigin, r->point, d);
        // The dot product is a length along the line only if direction has unit length. From
        // origin (0,0,0) along (0,0,1), a snap at (3,4,5) gives t = 5 and the point (0,0,5).
        t = DotTracking(d, r->direction);
        if (r->positiveonly && t < 0) return -4;
    } else {
        if (TrackAlongLine(r, vp, &t) != 0) return -1;
        // Tested before the grid rounding, so a slightly negative t is refused, not rounded first.
        // Snapped points skip the rounding altogether.
        if (r->positiveonly && t < 0) return -4;
        if (GridSnap) t = SnapToStep(vp->snapsize, t);
    }
    PointAlongVector(r->lineorigin, r->direction, t, r->point);
    r->distance = t;
    SetTrackingSegment(r->lineorigin, r->point);
    return 0;
}

// Modes 2 and 6: on r->plane.
int TrackPlane(GETPOINT* r, VIEWPORT* vp, int ortho)
{
    if (TrySnap(r)) {
        ProjectPointToCplane(r->point, &r->plane);
        return 0;
    }
    // The cplane routines read the viewport's own plane, so the request's plane is lent to it for
    // the calls below. All paths must reach the line that puts it back; do not return in between.
    CPLANE saved = vp->cplane;
    vp->cplane = r->plane;
    double p[3];
    int rc = ScreenPointToCplane(p, r->screenpt, vp);
    if (rc == -1) {
        // Seen edge-on: the point slides along the plane's x axis, else its y axis.
        double t;
        rc = ScreenPointOnLine(p, &t, r->screenpt, vp, r->plane.origin, r->plane.xaxis);
        if (rc != 0)
            rc = ScreenPointOnLine(p, &t, r->screenpt, vp, r->plane.origin, r->plane.yaxis);
        if (rc != 0) rc = -1;
    } else if (rc == 0) {
        if (ortho && r->hasbase) {
            // Ortho needs a base to measure the angle from; without one the point falls through to
            // the plain grid snap.
            SnapPointToAngle(p, r->base, OrthoAngle, &r->plane);
            if (GridSnap) GridSnapAlongView(vp, r->base, p);
        } else if (GridSnap) {
            GridSnapPoint(vp, p);
        }
        // Puts the point back on the plane after the snapping, whatever height the base had.
        ProjectPointToCplane(p, &r->plane);
    }
    vp->cplane = saved;
    // On failure r->point keeps its former value.
    if (rc != 0) return rc;
    CopyTracking(p, r->point);
    return 0;
}

// Mode 7 on a face without a snap: the pick line, with a unit direction,
// followed over the face by the request's tracking record.
int TrackFace(GETPOINT* r)
{
    auto* rec = static_cast<KV_FACE_TRACK*>(r->evaluator);
    LINE line;
    ScreenPointToLine(r->screenpt, r->viewport, &line);
    double uv[2], p[3];
    // The tests run in this order: the record must exist and the direction must have a length
    // before the face is tried.
    if (!rec || !NormalizeVector(line.dir) ||
        kv_face_track_pt(line.point, line.dir, 0, rec, nullptr, uv, p) != 1)
        return -3;
    CopyTracking(p, r->point);
    r->faceu = uv[0];
    r->facev = uv[1];
    return 0;
}

int TrackObject(GETPOINT* r)
{
    auto* ob = static_cast<KV_OB*>(r->object);
    if (!ob) return -5;
    int type = kv_type(ob);
    // The results differ in meaning: -3 is a curve or face with no point found for the cursor, -5
    // a missing object or one of another type.
    if (type == KV_CURVE_ID) return OsnapOnCurve(r) ? 0 : -3;
    if (type == KV_FACE_ID) {
        // Only a one-shot snap is tried here, not the persistent one, and if it fails the point
        // still follows the face.
        if (r->osnap && OsnapOnFace(r)) return 0;
        return TrackFace(r);
    }
    return -5;
}

}  // namespace

int TrackPoint(GETPOINT* r, int ortho)
{
    VIEWPORT* vp = r->viewport;
    if (!vp) return -5;
    // The callback has the first say: a nonzero answer means it has dealt with the point, and the
    // mode is not looked at.
    if (r->trackcallback && r->trackcallback(r)) return 0;
    double p[3];
    int rc;
    switch (r->mode) {
    case kGpFree:
        r->plane = vp->cplane;
        if (TrySnap(r)) {
            // In this mode a snapped point may lie off the construction plane. Once projected it
            // need no longer lie on the object it was snapped to, so the object is forgotten.
            if (OsnapProjection) {
                ProjectPointToCplane(r->point, &vp->cplane);
                r->object = nullptr;
            }
            return 0;
        }
        if (ortho && r->hasbase) {
            // The plane runs through the base, parallel to the construction plane, so an ortho
            // point keeps the height of its base.
            if ((rc = ScreenPointToPlane(p, r->screenpt, vp, r->base)) != 0) return rc;
            SnapPointToAngle(p, r->base, OrthoAngle, &vp->cplane);
            if (GridSnap) GridSnapAlongView(vp, r->base, p);
        } else {
            if ((rc = ScreenPointToCplane(p, r->screenpt, vp)) != 0) return rc;
            if (GridSnap) GridSnapPoint(vp, p);
        }
        CopyTracking(p, r->point);
        return 0;
    case kGpCplane:
        r->plane = vp->cplane;
        if (TrySnap(r)) {
            ProjectPointToCplane(r->point, &vp->cplane);
            return 0;
        }
        if ((rc = ScreenPointToCplane(p, r->screenpt, vp)) != 0) return rc;
        if (ortho && r->hasbase) {
            SnapPointToAngle(p, r->base, OrthoAngle, &vp->cplane);
            if (GridSnap) GridSnapAlongView(vp, r->base, p);
        } else if (GridSnap) {
            GridSnapPoint(vp, p);
        }
        // The base may lie off the plane, so a point turned about it is brought back.
        ProjectPointToCplane(p, &vp->cplane);
        CopyTracking(p, r->point);
        return 0;
    case kGpParallel:
        r->plane = vp->cplane;
        // Works on the request's copy, so the viewport's construction plane does not move.
        MoveCplaneToPoint(&r->plane, r->planepoint);
        return TrackPlane(r, vp, ortho);
    case kGpPlane: return TrackPlane(r, vp, ortho);
    case kGpLine: r->plane = vp->cplane; return TrackLine(r, vp);
    case kGpElevatedPlane: {
        r->plane = vp->cplane;
        double start[3];
        if (TrySnap(r)) {
            CopyTracking(r->point, start);
            // The snap supplies the foot, not the lifted point: on the world xy plane with
            // direction (0,0,1) and distance 5, a snap at (2,3,9) gives the foot (2,3,0) and the
            // point (2,3,5).
            ProjectPointToCplane(start, &r->plane);
            PointAlongVector(start, r->direction, r->distance, r->point);
        } else {
            double lifted[3];
            // Without a snap it goes the other way: the cursor is tracked on the plane already
            // lifted by the distance, and the foot is found by going back down.
            PointAlongVector(r->plane.origin, r->direction, r->distance, lifted);
            if ((rc = ScreenPointToPlane(p, r->screenpt, vp, lifted)) != 0) return rc;
            if (GridSnap) CplanePointSnap(vp, p, 1, 1, 0);
            CopyTracking(p, r->point);
            PointAlongVector(p, r->direction, -r->distance, start);
        }
        CopyTracking(start, r->lineorigin);
        SetTrackingSegment(start, r->point);
        return 0;
    }
    case kGpElevator: {
        double t;
        if (TrySnap(r)) {
            VectorBetween(r->lineorigin, r->point, p);
            t = DotTracking(p, r->direction);
        } else {
            double toeye[3], x[3];
            VectorBetween(r->lineorigin, vp->camera, toeye);
            // This axis is perpendicular to both the line and the direction to the eye, so the
            // plane it spans with the line is turned toward the eye. It vanishes when the eye lies
            // on the line, and there is no such plane then.
            CrossProduct(r->direction, toeye, x);
            if (IsZeroVector(x) || IsZeroVector(r->direction)) return -1;
            NormalizeVector(x);
            CPLANE saved = vp->cplane;
            // The line's direction becomes the y axis, so the grid snap works along the line. The
            // viewport's plane is lent as in TrackPlane and restored before the result is tested.
            vp->cplane = CPLANE{{r->lineorigin[0], r->lineorigin[1], r->lineorigin[2]},
                                {x[0], x[1], x[2]},
                                {r->direction[0], r->direction[1], r->direction[2]}};
            rc = ScreenPointToCplane(p, r->screenpt, vp);
            if (rc == 0 && GridSnap) GridSnapPoint(vp, p);
            vp->cplane = saved;
            if (rc != 0) return rc;
            VectorBetween(r->lineorigin, p, p);
            // Only the part along the line counts; sideways cursor movement in the plane drops
            // out.
            t = DotTracking(p, r->direction);
        }
        PointAlongVector(r->lineorigin, r->direction, t, r->point);
        r->distance = t;
        SetTrackingSegment(r->lineorigin, r->point);
        return 0;
    }
    case kGpObject: return TrackObject(r);
    default: return -5;
    }
}

int ApplyLastDistance(GETPOINT* r)
{
    // Without a positive distance or a base there is nothing to apply: the point stays and the
    // answer is still 1. Only a point equal to the base gives 0, as it has no direction.
    if (!(r->lastdistance > 0) || !r->hasbase) return 1;
    double v[3];
    VectorBetween(r->base, r->point, v);
    if (IsZeroVector(v)) return 0;
    NormalizeVector(v);
    // With base (0,0,0), point (3,4,0) and distance 10 the result is (6,8,0).
    PointAlongVector(r->base, v, r->lastdistance, r->point);
    return 1;
}

void StartElevator(GETPOINT* r)
{
    // Needs a viewport in the request. The present point becomes the foot of the line and the
    // plane's normal its direction.
    r->plane = r->viewport->cplane;
    CplaneNormal(&r->plane, r->direction);
    r->distance = 0;
    CopyTracking(r->point, r->lineorigin);
    r->mode = kGpElevator;
    // Drops the one-shot snap, so the height does not reuse it; a persistent snap still applies.
    r->osnap = 0;
}

void ConstrainPoint(GETPOINT* r)
{
    // Uses the active viewport, not the request's, so it works for a point that no cursor
    // supplied. Modes not listed leave the point as it is.
    VIEWPORT* vp = ActiveViewport;
    switch (r->mode) {
    case kGpCplane:
        if (vp) ProjectPointToCplane(r->point, &vp->cplane);
        break;
    case kGpParallel:
        if (!vp) break;
        r->plane = vp->cplane;
        MoveCplaneToPoint(&r->plane, r->planepoint);
        ProjectPointToCplane(r->point, &r->plane);
        break;
    case kGpPlane: ProjectPointToCplane(r->point, &r->plane); break;
    case kGpLine:
    case kGpElevator: {
        double v[3];
        VectorBetween(r->lineorigin, r->point, v);
        PointAlongVector(r->lineorigin, r->direction, DotTracking(v, r->direction), r->point);
        break;
    }
    default: break;
    }
}

void ComputeCurveLines(GETPOINT* r)
{
    // Cleared first, so each early return leaves lines of zero length and not those of an earlier
    // point.
    for (double& c : r->line1) c = 0;
    for (double& c : r->line2) c = 0;
    auto* ob = static_cast<KV_OB*>(r->object);
    VIEWPORT* vp = r->viewport;
    if (!ob || !vp || kv_type(ob) != KV_CURVE_ID) return;
    // Long enough to cross the view: a viewplanesize of 3000 gives 30000 each way, while 50 would
    // give 500 and is raised to 10000.
    double half = 10 * vp->viewplanesize;
    if (half < 10000) half = 10000;
    double P[3], T[3];
    if (kv_eval1_tan_curv(r->curveparam, ob, 1, P, T, nullptr) < 0) return;
    if (r->showline1) {
        double n[3], d[3];
        CplaneNormal(&vp->cplane, n);
        // Perpendicular to the tangent and parallel to the construction plane. It vanishes where
        // the tangent runs along the plane's normal, and line1 then stays zero.
        CrossProduct(T, n, d);
        if (NormalizeOrZero(d)) {
            PointAlongVector(P, d, -half, r->line1);
            PointAlongVector(P, d, half, r->line1 + 3);
        }
    }
    if (r->showline2) {
        PointAlongVector(P, T, -half, r->line2);
        PointAlongVector(P, T, half, r->line2 + 3);
    }
}

int DrawTrackingDefault(VIEWPORT* vp, void* data)
{
    auto* r = static_cast<GETPOINT*>(data);
    // Drawing in the other viewports may be dropped for fresh mouse input, which keeps the cursor
    // responsive; the viewport being tracked is always drawn. Returns 0 when dropped.
    if ((Crosshairs || r->showline1 || r->showline2) && vp != r->viewport && MouseInterrupt())
        return 0;
    if (r->showline1 || r->showline2) {
        HGDIOBJ old = SelectObject(vp->hdc, GetStockObject(WHITE_PEN));
        if (r->showline1) DrawLine(vp, r->line1, 2);
        if (r->showline2) DrawLine(vp, r->line2, 2);
        // The stock pen needs no deletion, only the old pen put back.
        SelectObject(vp->hdc, old);
    }
    DrawTrackingPoint(vp, r->point);
    return 1;
}
