// rectinput.cpp - the rectangle input steps.
#include "view/rectinput.h"

#include "core/console.h"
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
constexpr double kMinSide = 1e-10;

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
    int corner;  // the axes come from the plane of the request
};

int DrawCandidate(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<RECTWORK*>(data);
    if (MouseInterrupt()) return 0;
    DrawRectangle(vp, &work->rect, 2);
    DrawPoint(vp, work->p0, 2);
    if (!work->corner) DrawPoint(vp, work->p1, 2);
    return 1;
}

int FinishRectinput(RECTWORK* work, GETPOINT* request)
{
    if (work->corner) {
        memcpy(work->rect.frame.xaxis, request->plane.xaxis, sizeof work->rect.frame.xaxis);
        memcpy(work->rect.frame.yaxis, request->plane.yaxis, sizeof work->rect.frame.yaxis);
    }
    return work->finish(work, request->point);
}

void RubberBandRectinput(GETPOINT* request)
{
    auto* work = static_cast<RECTWORK*>(request->userdata);
    if (!FinishRectinput(work, request)) {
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

// Corner to corner: the coordinates of q along the plane's axes from the
// first corner.
int FinishCorner(RECTWORK* work, const double* q)
{
    work->rect.width = CplaneXCoordinate(q, &work->rect.frame);
    work->rect.height = CplaneYCoordinate(q, &work->rect.frame);
    return std::fabs(work->rect.width) >= kMinSide && std::fabs(work->rect.height) >= kMinSide;
}

int LastPointRectinput(RECTWORK* work, GETPOINT* gp, RECTREC* rect)
{
    gp->dyndraw = RubberBandRectinput;
    gp->userdata = work;
    // A flat answer is refused and the same point asked again.
    const GETPOINT ask = *gp;
    for (;;) {
        if (GetPoint(gp) != 0) return 0;
        if (FinishRectinput(work, gp)) break;
        ConsolePrintf("A rectangle needs a width and a height.\n");
        *gp = ask;
    }
    *rect = work->rect;
    return 1;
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
    return LastPointRectinput(&work, &gp, rect);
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
    return LastPointRectinput(&work, &gp, rect);
}

int GetOtherCorner(const double* first, RECTREC* rect)
{
    RECTWORK work = {};
    memcpy(work.p0, first, sizeof work.p0);
    memcpy(work.rect.frame.origin, first, sizeof work.p0);
    work.finish = FinishCorner;
    work.corner = 1;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Other corner";
    gp.mode = kGpParallel;
    memcpy(gp.planepoint, first, sizeof gp.planepoint);
    return LastPointRectinput(&work, &gp, rect);
}

int GetCornerRect(RECTREC* rect)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "First corner";
    if (GetPoint(&gp) != 0) return 0;
    return GetOtherCorner(gp.point, rect);
}
