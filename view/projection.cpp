// projection.cpp - view frame, matrices and the pixel mappings.
#include "view/projection.h"

#include "core/frames.h"
#include "view/viewport.h"

#include <cmath>

// Turns a viewport's target, angles, distance and size into a camera frame, scale, planes and
// matrices, then maps world points to pixels and pixels back to lines and plane points. The scale
// and frame feed the matrices, so the set-up must run again after one of these inputs changes.
// ScreenYFactor is state shared by the forward mappings and the conditional flips; the pick
// functions take window pixels and ignore it. Grid snapping moves points into construction-plane
// coordinates and back.
double ScreenYFactor = 1.0;

void ResetScreenYFlip()
{
    ScreenYFactor = 1.0;
}

static double Dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
static double PlaneDot(const PLANEEQN& e, const double* p)
{
    return e.a * p[0] + e.b * p[1] + e.c * p[2] + e.d;
}

// Offsets, window size and boxes for the current Width and Height.
static void SetViewportSize(VIEWPORT* vp)
{
    // Pixels run from 0 to Width - 1, so the centre is near half of that: 801 by 601 gives xoff
    // 399.99, yoff 299.99 and windowsize 299.99, the smaller half.
    vp->xoff = (vp->Width - 1) / 2.0 - 0.01;
    vp->yoff = (vp->Height - 1) / 2.0 - 0.01;
    vp->windowsize = vp->yoff > vp->xoff ? vp->xoff : vp->yoff;
    vp->fwidth = vp->Width;
    vp->fheight = vp->Height;
    vp->bufferbox[0] = vp->clipbox[0] = 0;
    vp->bufferbox[1] = vp->clipbox[1] = 0;
    vp->bufferbox[2] = vp->clipbox[2] = vp->Width - 1;
    vp->bufferbox[3] = vp->clipbox[3] = vp->Height - 1;
}

// Steps shared by both set-ups: clamps, scale, frame, near plane.
static void FinishProjection(VIEWPORT* vp)
{
    // The clamps come first because both sizes are divisors below, and a clipdist of at least 1e-5
    // keeps nearclip above zero for the perspective divide.
    if (vp->viewplanesize < 1e-6) vp->viewplanesize = 1e-6;
    if (vp->windowsize < 1e-6) vp->windowsize = 1e-6;
    if (vp->clipdist < 1e-5) vp->clipdist = 1e-5;
    // Pixels per world unit (in perspective, at depth 1): windowsize 300 over viewplanesize 10
    // gives 30.
    vp->scale = vp->windowsize / vp->viewplanesize;
    vp->invscale = vp->viewplanesize / vp->windowsize;
    vp->nearclip = vp->clipdist - 1e-6;
    ComputeViewFrame(vp);
    double p[3];
    // Needs the camera and vzaxis just computed. The plane lies 2e-6 deeper than nearclip, so a
    // point cut exactly on it still passes the depth test in ProjectPointToScreen.
    PointAlongVector(vp->camera, vp->vzaxis, vp->clipdist + 1e-6, p);
    PlaneEqnFromPointNormal(p, vp->vzaxis, &vp->nearplane);
}

int SetupViewportProjection(VIEWPORT* vp)
{
    RECT rc;
    if (!GetClientRect(vp->hwnd, &rc)) return 0;
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return 0;
    if (w != vp->Width || h != vp->Height) {
        vp->Width = w;
        vp->Height = h;
        if (!CreateViewportBackBuffer(vp)) return 0;
        SetViewportSize(vp);
    }
    FinishProjection(vp);
    return 1;
}

void RecomputeProjection(VIEWPORT* vp)
{
    SetViewportSize(vp);
    FinishProjection(vp);
    BuildViewportProjections(vp);
}

void BuildViewportProjections(VIEWPORT* vp)
{
    ScreenYFactor = 1.0;
    GetScreenXform(vp, vp->rasterproj);
    ScreenYFactor = -1.0;
    GetScreenXform(vp, vp->windowproj);
    ScreenYFactor = 1.0;
}

static void RotateAboutZ(double* p, double a)
{
    double c = cos(a), s = sin(a);
    double x = p[0] * c - p[1] * s, y = p[1] * c + p[0] * s;
    p[0] = x, p[1] = y;
}

static void RotateAboutX(double* p, double a)
{
    double c = cos(a), s = sin(a);
    double y = p[1] * c - p[2] * s, z = p[1] * s + p[2] * c;
    p[1] = y, p[2] = z;
}

void ComputeViewFrame(VIEWPORT* vp)
{
    // E is the camera as an offset from the target; Ex and Ey lie one unit from it along its x and
    // y axes. Rotating all three and subtracting E yields the turned axes.
    double E[3] = {0, 0, vp->distance}, Ex[3] = {1, 0, vp->distance}, Ey[3] = {0, 1, vp->distance};
    double* pts[3] = {E, Ex, Ey};
    if (vp->Angle1 != 0)
        for (double* p : pts) RotateAboutZ(p, vp->Angle1);
    if (vp->Angle2 != 0)
        for (double* p : pts) RotateAboutX(p, vp->Angle2);
    if (vp->Angle3 != 0)
        for (double* p : pts) RotateAboutZ(p, vp->Angle3);
    VectorBetween(E, Ex, vp->vxaxis);
    NormalizeVector(vp->vxaxis);
    VectorBetween(E, Ey, vp->vyaxis);
    NormalizeVector(vp->vyaxis);
    // y cross x, not x cross y, makes vzaxis point into the scene, so depth grows away from the
    // camera. With all angles 0 and distance 10 the camera is at target + (0, 0, 10) and vzaxis is
    // (0, 0, -1).
    CrossProduct(vp->vyaxis, vp->vxaxis, vp->vzaxis);
    NormalizeVector(vp->vzaxis);
    AddVectors(vp->target, E, vp->camera);
    // One unit in front of the camera perspective depth is 1, so a pixel offset times invscale is
    // a world offset here in both projections.
    AddVectors(vp->camera, vp->vzaxis, vp->vorigin);
    PlaneEqnFromPointNormal(vp->camera, vp->vxaxis, &vp->PX);
    PlaneEqnFromPointNormal(vp->camera, vp->vzaxis, &vp->PZ);
    PlaneEqnFromPointNormal(vp->camera, vp->vyaxis, &vp->PY);
}

int GetScreenXform(const VIEWPORT* vp, double* M)
{
    const double e = vp->scale, g = vp->scale * ScreenYFactor, f = vp->xoff, h = vp->yoff;
    const double px[4] = {vp->PX.a, vp->PX.b, vp->PX.c, vp->PX.d};
    const double py[4] = {vp->PY.a, vp->PY.b, vp->PY.c, vp->PY.d};
    const double pz[4] = {vp->PZ.a, vp->PZ.b, vp->PZ.c, vp->PZ.d};
    if (vp->projection == 1) {
        for (int k = 0; k < 4; ++k) {
            M[k] = e * px[k];
            M[4 + k] = g * py[k];
            M[8 + k] = pz[k];
            M[12 + k] = k == 3 ? 1.0 : 0.0;
        }
        M[3] += f;
        M[7] += h;
        return 0;
    }
    if (vp->projection == 2) {
        for (int k = 0; k < 4; ++k) {
            // The centre offset is multiplied by depth because row 3 is the depth: (e PX + f PZ) /
            // PZ leaves e PX / PZ + f, the pixel ProjectPointToScreen computes.
            M[k] = e * px[k] + f * pz[k];
            M[4 + k] = g * py[k] + h * pz[k];
            M[8 + k] = pz[k];
            M[12 + k] = pz[k];
        }
        M[11] -= vp->clipdist;
        return 0;
    }
    return -1;
}

int ProjectPointToScreen(const double* p, double xy[2], const VIEWPORT* vp)
{
    double sx = PlaneDot(vp->PX, p), sy = PlaneDot(vp->PY, p);
    if (vp->projection == 2) {
        double w = PlaneDot(vp->PZ, p);
        // Tested before the divide, and xy stays unset on this exit. Parallel views have no depth
        // test, so points behind the camera still get a pixel.
        if (w < vp->nearclip) return 0;
        sx /= w;
        sy /= w;
    }
    sy *= ScreenYFactor;
    xy[0] = vp->xoff + vp->scale * sx;
    xy[1] = vp->yoff + vp->scale * sy;
    // A point that is not finite has no pixel.
    return std::isfinite(xy[0]) && std::isfinite(xy[1]);
}

int ProjectPointToPixel(const double* p, double xy[2], const VIEWPORT* vp)
{
    double saved = ScreenYFactor;
    ScreenYFactor = -1.0;
    int ok = ProjectPointToScreen(p, xy, vp);
    // Put back even when the point failed, because later projections read the same global.
    ScreenYFactor = saved;
    return ok;
}

int ProjectPointToScreenShort(const double* p, int16_t xy[2], const VIEWPORT* vp)
{
    double d[2];
    if (!ProjectPointToScreen(p, d, vp)) return 0;
    // Testing before the casts bounds the values narrowed to 16 bits.
    if (d[0] < vp->clipbox[0] || d[0] > vp->clipbox[2] || d[1] < vp->clipbox[1] ||
        d[1] > vp->clipbox[3])
        return 0;
    xy[0] = (int16_t)floor(d[0]);
    xy[1] = (int16_t)floor(d[1]);
    return 1;
}

void FlipScreenY(const VIEWPORT* vp, double* point)
{
    point[1] = 2 * vp->yoff - point[1];
}

void FlipScreenPointY(const VIEWPORT* vp, double* point)
{
    if (ScreenYFactor > 0) FlipScreenY(vp, point);
}

void FlipScreenRectY(const VIEWPORT* vp, double* rect)
{
    if (ScreenYFactor <= 0) return;
    // Mirroring swaps the lower and upper edge, so they are sorted again: with yoff 299.99, rows
    // 100 and 200 become 499.98 and 399.98, stored as 399.98 and 499.98.
    double y0 = 2 * vp->yoff - rect[1], y1 = 2 * vp->yoff - rect[3];
    rect[1] = y0 < y1 ? y0 : y1;
    rect[3] = y0 < y1 ? y1 : y0;
}

void ScreenPointToLine(const double xy[2], const VIEWPORT* vp, LINE* line)
{
    // dy is negated because window rows run downward while vyaxis points up the screen.
    double dx = (xy[0] - vp->xoff) * vp->invscale, dy = -(xy[1] - vp->yoff) * vp->invscale;
    double r[3];
    for (int k = 0; k < 3; ++k) r[k] = vp->vorigin[k] + dx * vp->vxaxis[k] + dy * vp->vyaxis[k];
    if (vp->projection == 2) {
        LineFromPoints(vp->camera, r, line);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        // Stepping back by vzaxis starts the line in the camera's own plane; parallel pick lines
        // share one direction.
        line->point[k] = r[k] - vp->vzaxis[k];
        line->dir[k] = vp->vzaxis[k];
    }
}

// The pick line against a plane: the whole line in parallel views, the ray
// from the camera in perspective views.
static int PickOnPlane(double* out, const double xy[2], const VIEWPORT* vp, const PLANEEQN* plane)
{
    LINE line;
    ScreenPointToLine(xy, vp, &line);
    return vp->projection == 2 ? IntersectRayPlane(plane, &line, out)
                               : IntersectLinePlane(plane, &line, out);
}

int ScreenPointToCplane(double* out, const double xy[2], const VIEWPORT* vp)
{
    PLANEEQN plane;
    PlaneEqnFromCplane(&vp->cplane, &plane);
    return PickOnPlane(out, xy, vp, &plane);
}

int ScreenPointToPlane(double* out, const double xy[2], const VIEWPORT* vp,
                       const double* planepoint)
{
    double n[3];
    CplaneNormal(&vp->cplane, n);
    PLANEEQN plane;
    PlaneEqnFromPointNormal(planepoint, n, &plane);
    return PickOnPlane(out, xy, vp, &plane);
}

int ScreenPointToLineProjected(const double xy[2], const VIEWPORT* vp, double* out)
{
    return ScreenPointToCplane(out, xy, vp) == 0 ? 1 : 0;
}

int ScreenPointOnLine(double* out, double* t, const double xy[2], VIEWPORT* vp, const double* P,
                      const double* D)
{
    double n[3], m[3];
    VectorBetween(P, vp->camera, n);
    if (IsZeroVector(n)) return -3;
    NormalizeVector(n);
    // m is perpendicular to D and to the sight line from P, so the plane spanned by D and m
    // contains the line and faces the camera as squarely as it can.
    CrossProduct(D, n, m);
    if (IsZeroVector(m)) return -4;
    NormalizeVector(m);
    // The viewport's construction plane is borrowed so the ordinary plane pick can be reused. It
    // is restored before rc is tested, so a failed pick also leaves the view as it was.
    CPLANE saved = vp->cplane;
    for (int k = 0; k < 3; ++k) {
        vp->cplane.origin[k] = P[k];
        vp->cplane.xaxis[k] = D[k];
        vp->cplane.yaxis[k] = m[k];
    }
    double q[3];
    int rc = ScreenPointToCplane(q, xy, vp);
    double s = rc == 0 ? CplaneXCoordinate(q, &vp->cplane) : 0.0;
    vp->cplane = saved;
    if (rc != 0) return rc;
    PointAlongVector(P, D, s, out);
    if (t) *t = s;
    return 0;
}

void UnprojectPixel(const double xy[2], const VIEWPORT* vp, double* out)
{
    // v keeps its sign, unlike dy in ScreenPointToLine, because back-buffer rows run upward.
    double u = (xy[0] - vp->xoff) / vp->scale, v = (xy[1] - vp->yoff) / vp->scale;
    for (int k = 0; k < 3; ++k) out[k] = vp->vorigin[k] + u * vp->vxaxis[k] + v * vp->vyaxis[k];
}

int ViewportBoxVisibility(const VIEWPORT* vp, const BBOX* box)
{
    double corners[8][3];
    BoxCorners(box, corners);
    int all = ~0, any = 0;
    for (auto& c : corners) {
        int code = 0;
        double xy[2] = {0, 0};
        if (vp->projection == 2 && !(PlaneDot(vp->PZ, c) > vp->nearclip)) {
            code = 16;
        } else {
            ProjectPointToScreen(c, xy, vp);
            if (xy[0] < vp->clipbox[0]) code |= 1;
            if (xy[0] > vp->clipbox[2]) code |= 2;
            if (xy[1] < vp->clipbox[1]) code |= 4;
            if (xy[1] > vp->clipbox[3]) code |= 8;
        }
        all &= code;
        any |= code;
    }
    // A bit left in all means every corner is beyond the same side, so nothing can show. Corners
    // beyond different sides, say codes 1 and 4, give 1 even if the box misses the window.
    return all ? 2 : any ? 1 : 0;
}

void ScreenBoxOfPoints(const int16_t (*points)[2], int count, int32_t rect[4])
{
    if (count <= 0) {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
        return;
    }
    rect[0] = rect[2] = points[0][0];
    rect[1] = rect[3] = points[0][1];
    for (int i = 1; i < count; ++i) {
        if (points[i][0] < rect[0]) rect[0] = points[i][0];
        if (points[i][0] > rect[2]) rect[2] = points[i][0];
        if (points[i][1] < rect[1]) rect[1] = points[i][1];
        if (points[i][1] > rect[3]) rect[3] = points[i][1];
    }
}

void ToggleProjection(VIEWPORT* vp)
{
    int to = vp->projection == 2 ? 1 : 2;
    // Each projection keeps its own viewplanesize, with the idle one parked in othersize. Leaving
    // a perspective view of size 0.12 with othersize 0 gives parallel size 16 and parks 0.12. The
    // scale is not updated here, so the set-up must follow.
    if (fabs(vp->othersize) < 1e-15) vp->othersize = to == 1 ? 16.0 : 0.12;
    double size = vp->viewplanesize;
    vp->viewplanesize = vp->othersize;
    vp->othersize = size;
    vp->projection = to;
}

int IsViewAlongCplaneNormal(const VIEWPORT* vp)
{
    if (PointsEqual(vp->camera, vp->target)) return 0;
    double v[3], n[3];
    VectorBetween(vp->target, vp->camera, v);
    NormalizeVector(v);
    CrossProduct(vp->cplane.xaxis, vp->cplane.yaxis, n);
    NormalizeVector(n);
    // Allows about 0.026 degrees of tilt. A camera looking from the far side of the plane gives -1
    // and so returns 0.
    return DotClamped(v, n) > 0.9999999;
}

double ViewAspectRatio(double a, double b, double c, double d)
{
    // All four values must be positive; the result is then at most 1. With a = 2 and b = 4, r is
    // 2: c = 2, d = 3 gives 1.5 / 2 = 0.75, d no greater than c gives 0.5, and d / c of 2 or more
    // gives 1.
    double r = b / a;
    if (b > a) {
        if (d <= c) return a / b;
        if (d / c < r) return (d / c) / r;
        return 1.0;
    }
    if (d > c) return r;
    if (c / d < a / b) return (c / d) / (a / b);
    return 1.0;
}

// Frame coordinates of p: along x, y and the unit normal.
static void CplaneCoords(const CPLANE* f, const double* n, const double* p, double* uvw)
{
    double d[3];
    VectorBetween(f->origin, p, d);
    uvw[0] = Dot3(d, f->xaxis);
    uvw[1] = Dot3(d, f->yaxis);
    uvw[2] = Dot3(d, n);
}

static void FromCplaneCoords(const CPLANE* f, const double* n, const double* uvw, double* p)
{
    // Undoes CplaneCoords provided the plane's axes are perpendicular unit vectors.
    for (int k = 0; k < 3; ++k)
        p[k] = f->origin[k] + uvw[0] * f->xaxis[k] + uvw[1] * f->yaxis[k] + uvw[2] * n[k];
}

void CplanePointSnap(const VIEWPORT* vp, double* p, int snapx, int snapy, int snapz)
{
    double n[3], uvw[3];
    CplaneNormal(&vp->cplane, n);
    CplaneCoords(&vp->cplane, n, p, uvw);
    if (snapx) uvw[0] = SnapToStep(vp->snapsize, uvw[0]);
    if (snapy) uvw[1] = SnapToStep(vp->snapsize, uvw[1]);
    if (snapz) uvw[2] = SnapToStep(vp->snapsize, uvw[2]);
    FromCplaneCoords(&vp->cplane, n, uvw, p);
}

void GridSnapPoint(const VIEWPORT* vp, double* p)
{
    CplanePointSnap(vp, p, 1, 1, 1);
}

void GridSnapAlongView(const VIEWPORT* vp, const double* base, double* p)
{
    double n[3], b[3], q[3];
    CplaneNormal(&vp->cplane, n);
    CplaneCoords(&vp->cplane, n, base, b);
    CplaneCoords(&vp->cplane, n, p, q);
    double xs = SnapToStep(vp->snapsize, q[0]), ys = SnapToStep(vp->snapsize, q[1]);
    // Keeps the point on the line from base to p while putting it on a grid line through the
    // snapped position. With base (0, 0) and p (2.8, 1.4) snapped to (3, 1), the path meets y = 1
    // at (2, 1) and x = 3 at (3, 1.5); the second is nearer p and wins.
    const double path[4] = {b[0], b[1], q[0], q[1]};
    const double alongx[4] = {xs, ys, xs + 1.0, ys};
    const double alongy[4] = {xs, ys, xs, ys + 1.0};
    double h1[2], h2[2];
    int got1 = LinesIntersection2d(path, alongx, h1);
    int got2 = LinesIntersection2d(path, alongy, h2);
    // With no crossing at all p is left unsnapped.
    if (!got1 && !got2) return;
    const double* pick = got1 ? h1 : h2;
    if (got1 && got2) {
        double d1 = (h1[0] - q[0]) * (h1[0] - q[0]) + (h1[1] - q[1]) * (h1[1] - q[1]);
        double d2 = (h2[0] - q[0]) * (h2[0] - q[0]) + (h2[1] - q[1]) * (h2[1] - q[1]);
        pick = d1 < d2 ? h1 : h2;
    }
    const double uvw[3] = {pick[0], pick[1], q[2]};
    FromCplaneCoords(&vp->cplane, n, uvw, p);
}

void CopyViewSettings(VIEWPORT* record, const VIEWPORT* vp)
{
    // Copies settings, not derived values: the record needs its own Width and Height and a
    // RecomputeProjection before it can project points.
    record->projection = vp->projection;
    for (int k = 0; k < 3; ++k) record->target[k] = vp->target[k];
    record->Angle1 = vp->Angle1;
    record->Angle2 = vp->Angle2;
    record->Angle3 = vp->Angle3;
    record->viewplanesize = vp->viewplanesize;
    record->distance = vp->distance;
    record->othersize = vp->othersize;
    record->cplane = vp->cplane;
    record->gridspacing = vp->gridspacing;
    record->gridlines = vp->gridlines;
    record->thickfreq = vp->thickfreq;
    record->showgrid = vp->showgrid;
    record->showaxes = vp->showaxes;
    record->clipdist = 0.001;
}
