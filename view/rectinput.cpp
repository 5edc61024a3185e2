// rectinput.cpp - the rectangle input steps.
#include "view/rectinput.h"

#include "core/interrupt.h"
#include "core/vecmath.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/lineinput.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kMinHeight = 1e-6;

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The working record of the rubber band: the rectangle so far, the given
// corners and the rule that finishes the rectangle from the cursor.
struct RECTWORK {
    RECTREC rect;
    double p0[3], p1[3];
    int (*finish)(RECTWORK* work, const double* q);
};

int DrawCandidate(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<RECTWORK*>(data);
    if (MouseInterrupt()) return 0;
    DrawRectangle(vp, &work->rect, 2);
    DrawPoint(vp, work->p0, 2);
    DrawPoint(vp, work->p1, 2);
    return 1;
}

void RubberBand(GETPOINT* request)
{
    auto* work = static_cast<RECTWORK*>(request->userdata);
    if (!work->finish(work, request->point)) {
        EraseDynamicDraw();
        return;
    }
    DynamicDraw(request->viewport, DrawCandidate, work);
    DrawTrackingPoint(request->viewport, request->point);
}

// The rectangle's x axis and width from the first edge.
void FirstEdge(RECTWORK* work)
{
    memcpy(work->rect.frame.origin, work->p0, sizeof work->p0);
    VectorBetween(work->p0, work->p1, work->rect.frame.xaxis);
    work->rect.width = VectorLength(work->rect.frame.xaxis);
    NormalizeVector(work->rect.frame.xaxis);
}

// Vertical: y is fixed; the height is q's signed distance from the plane
// through the first corner with normal y.
int FinishVertical(RECTWORK* work, const double* q)
{
    double d[3];
    VectorBetween(work->p0, q, d);
    work->rect.height = Dot(d, work->rect.frame.yaxis);
    return std::fabs(work->rect.height) >= kMinHeight;
}

// Three points: y is the part of q - p0 square to x, on q's side.
int Finish3Pt(RECTWORK* work, const double* q)
{
    double d[3], u[3], n[3];
    VectorBetween(work->p0, q, d);
    memcpy(u, d, sizeof u);
    if (!NormalizeOrZero(u)) return 0;
    CrossProduct(work->rect.frame.xaxis, u, n);
    if (!NormalizeOrZero(n)) return 0;
    CrossProduct(n, work->rect.frame.xaxis, work->rect.frame.yaxis);
    NormalizeVector(work->rect.frame.yaxis);
    work->rect.height = Dot(d, work->rect.frame.yaxis);
    return work->rect.height >= kMinHeight;
}

int LastPoint(RECTWORK* work, GETPOINT* gp, RECTREC* rect)
{
    gp->dyndraw = RubberBand;
    gp->userdata = work;
    if (GetPoint(gp) != 0) return 0;
    if (!work->finish(work, gp->point)) return 0;
    *rect = work->rect;
    return 1;
}

// GetCornerRect: the rectangle from the first corner to q in the axes of
// the request's plane; sides below 1e-10 fail.
int CornerRect(const double* p0, const double* q, const CPLANE* plane, RECTREC* rect)
{
    rect->frame = *plane;
    memcpy(rect->frame.origin, p0, sizeof rect->frame.origin);
    rect->width = CplaneXCoordinate(q, &rect->frame);
    rect->height = CplaneYCoordinate(q, &rect->frame);
    return std::fabs(rect->width) >= 1e-10 && std::fabs(rect->height) >= 1e-10;
}

void CornerBand(GETPOINT* request)
{
    auto* work = static_cast<RECTWORK*>(request->userdata);
    if (!CornerRect(work->p0, request->point, &request->plane, &work->rect)) {
        EraseDynamicDraw();
        return;
    }
    memcpy(work->p1, work->p0, sizeof work->p1);
    DynamicDraw(request->viewport, DrawCandidate, work);
    DrawTrackingPoint(request->viewport, request->point);
}

}  // namespace

int GetVerticalRect(RECTREC* rect)
{
    RECTWORK work = {};
    double line[6];
    CPLANE plane;
    if (!GetPlanarLine(line, &plane, nullptr, nullptr)) return 0;
    memcpy(work.p0, line, sizeof work.p0);
    memcpy(work.p1, line + 3, sizeof work.p1);
    FirstEdge(&work);
    CplaneNormal(&plane, work.rect.frame.yaxis);
    NormalizeVector(work.rect.frame.yaxis);
    work.finish = FinishVertical;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Height of rectangle";
    gp.mode = kGpLine;
    memcpy(gp.lineorigin, work.p1, sizeof gp.lineorigin);
    memcpy(gp.direction, work.rect.frame.yaxis, sizeof gp.direction);
    return LastPoint(&work, &gp, rect);
}

int Get3PtRect(RECTREC* rect)
{
    RECTWORK work = {};
    double line[6];
    if (!GetLine(line, "First point", "Second point")) return 0;
    memcpy(work.p0, line, sizeof work.p0);
    memcpy(work.p1, line + 3, sizeof work.p1);
    FirstEdge(&work);
    work.finish = Finish3Pt;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Third point";
    return LastPoint(&work, &gp, rect);
}

int GetCornerRect(RECTREC* rect)
{
    RECTWORK work = {};
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "First corner";
    if (GetPoint(&gp) != 0) return 0;
    memcpy(work.p0, gp.point, sizeof work.p0);
    InitGetPoint(&gp);
    gp.prompt = "Other corner";
    gp.mode = kGpParallel;
    memcpy(gp.planepoint, work.p0, sizeof gp.planepoint);
    gp.hasbase = 1;
    memcpy(gp.base, work.p0, sizeof gp.base);
    gp.dyndraw = CornerBand;
    gp.userdata = &work;
    if (GetPoint(&gp) != 0) return 0;
    return CornerRect(work.p0, gp.point, &gp.plane, rect);
}
