// lineinput.cpp - two-point line input.
#include "view/lineinput.h"

#include "core/interrupt.h"
#include "core/vecmath.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"

namespace {

// The working pair: the first point and the cursor point.
struct LINEWORK {
    double segment[6];
};

int DrawRubberBand(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<LINEWORK*>(data);
    if (MouseInterrupt()) return 0;
    DrawLine(vp, work->segment, 2);
    DrawPoint(vp, work->segment, 2);
    DrawTrackingPoint(vp, work->segment + 3);
    return 1;
}

void RubberBand(GETPOINT* request)
{
    auto* work = static_cast<LINEWORK*>(request->userdata);
    for (int k = 0; k < 3; ++k) work->segment[3 + k] = request->point[k];
    if (PointsEqual(work->segment, work->segment + 3))
        EraseDynamicDraw();
    else
        DynamicDraw(request->viewport, DrawRubberBand, work);
}

int TwoPoints(double* line, CPLANE* plane, const char* prompt1, const char* prompt2,
              const char* default2, int firstmode)
{
    LINEWORK work = {};
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt1 ? prompt1 : "Beginning point of line";
    gp.mode = firstmode;
    if (GetPoint(&gp) != 0) return 0;
    for (int k = 0; k < 3; ++k) work.segment[k] = gp.point[k];
    CPLANE used = gp.plane;
    InitGetPoint(&gp);
    gp.prompt = prompt2 ? prompt2 : default2;
    gp.hasbase = 1;
    for (int k = 0; k < 3; ++k) gp.base[k] = work.segment[k];
    if (plane && firstmode == kGpFree) {
        gp.mode = kGpParallel;
        for (int k = 0; k < 3; ++k) gp.planepoint[k] = work.segment[k];
    } else if (plane) {
        gp.mode = kGpPlane;
        gp.plane = used;
    }
    gp.dyndraw = RubberBand;
    gp.userdata = &work;
    if (GetPoint(&gp) != 0) return 0;
    for (int k = 0; k < 3; ++k) work.segment[3 + k] = gp.point[k];
    if (PointsEqual(work.segment, work.segment + 3)) return 0;
    for (int k = 0; k < 6; ++k) line[k] = work.segment[k];
    // The parallel mode builds the plane it used into the request.
    if (plane) *plane = firstmode == kGpFree ? gp.plane : used;
    return 1;
}

}  // namespace

int GetLine(double* line, const char* prompt1, const char* prompt2)
{
    return TwoPoints(line, nullptr, prompt1, prompt2, "Ending point of line", kGpFree);
}

int GetLineEnds(double* line, CPLANE* plane, const char* prompt1, const char* prompt2)
{
    return TwoPoints(line, plane, prompt1, prompt2, "End point of line", kGpCplane);
}

int GetPlanarLine(double* line, CPLANE* plane, const char* prompt1, const char* prompt2)
{
    return TwoPoints(line, plane, prompt1, prompt2, "End point of line", kGpFree);
}
