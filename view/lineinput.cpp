// lineinput.cpp - two-point line input.
#include "view/lineinput.h"

#include "core/console.h"
#include "core/interrupt.h"
#include "core/vecmath.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"

namespace {

// Expects the whole pair in the BANDWORK, so RubberBand stores the cursor point before handing
// this over. An interrupt is checked first, and then nothing is drawn.
int DrawRubberBand(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<BANDWORK*>(data);
    if (MouseInterrupt()) return 0;
    DrawLine(vp, work->segment, 2);
    DrawPoint(vp, work->segment, 2);
    DrawTrackingPoint(vp, work->segment + 3);
    return 1;
}

}  // namespace

void RubberBand(GETPOINT* request)
{
    auto* work = static_cast<BANDWORK*>(request->userdata);
    for (int k = 0; k < 3; ++k) work->segment[3 + k] = request->point[k];
    // With the cursor still on the first point there is no line to show, so the band is erased
    // instead of drawn with zero length.
    if (PointsEqual(work->segment, work->segment + 3))
        EraseDynamicDraw();
    else
        DynamicDraw(request->viewport, DrawRubberBand, work);
}

namespace {

// The second point from the first in work.segment: mode 0 free, 2 parallel
// through the first point, 6 in *given.  1 with the pair and the plane the
// request used, 0 when cancelled or coincident.
int SecondPoint(BANDWORK* work, const char* prompt, int mode, const CPLANE* given, CPLANE* used)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt;
    gp.hasbase = 1;
    for (int k = 0; k < 3; ++k) gp.base[k] = work->segment[k];
    gp.mode = mode;
    if (mode == kGpParallel)
        for (int k = 0; k < 3; ++k) gp.planepoint[k] = work->segment[k];
    else if (mode == kGpPlane)
        gp.plane = *given;
    gp.dyndraw = RubberBand;
    // The band writes the tracked point into the same pair that holds the first point, so work
    // must outlive the GetPoint call.
    gp.userdata = work;
    if (GetPoint(&gp) != 0) return 0;
    // Overwrites whatever cursor position the band last left here with the point actually chosen.
    for (int k = 0; k < 3; ++k) work->segment[3 + k] = gp.point[k];
    if (PointsEqual(work->segment, work->segment + 3)) {
        ConsolePrintf("The two points are the same point.\n");
        return 0;
    }
    if (used) *used = gp.plane;
    return 1;
}

int TwoPoints(double* line, CPLANE* plane, const char* prompt1, const char* prompt2,
              const char* default2, int firstmode)
{
    BANDWORK work = {};
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt1 ? prompt1 : "Beginning point of line";
    gp.mode = firstmode;
    if (GetPoint(&gp) != 0) return 0;
    for (int k = 0; k < 3; ++k) work.segment[k] = gp.point[k];
    // The plane the first request used is the one the second point keeps to.
    const CPLANE first = gp.plane;
    // GetLine passes no plane and gets a free second point. GetPlanarLine starts free and gets the
    // parallel mode, while GetLineEnds starts on the construction plane and its second point is
    // held to the plane in first.
    const int mode = !plane ? kGpFree : firstmode == kGpFree ? kGpParallel : kGpPlane;
    CPLANE used;
    if (!SecondPoint(&work, prompt2 ? prompt2 : default2, mode, &first, &used)) return 0;
    // The caller's line is written only now, after both points succeeded, so a cancel at either
    // prompt leaves it unchanged.
    for (int k = 0; k < 6; ++k) line[k] = work.segment[k];
    // In parallel mode the plane is settled by the second request, so it is taken from there.
    // Otherwise the first request's plane is the one that held both points.
    if (plane) *plane = mode == kGpParallel ? used : first;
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

int GetLineSecondPoint(double* line, const char* prompt)
{
    BANDWORK work = {};
    // The band changes the second half of its pair as the cursor moves. Working on a copy keeps
    // line[3..5] intact if the input is cancelled or the points coincide.
    for (int k = 0; k < 3; ++k) work.segment[k] = line[k];
    if (!SecondPoint(&work, prompt ? prompt : "Second Point", kGpFree, nullptr, nullptr)) return 0;
    for (int k = 0; k < 3; ++k) line[3 + k] = work.segment[3 + k];
    return 1;
}

int GetPlanarSecondPoint(double* line, CPLANE* plane, const char* prompt)
{
    BANDWORK work = {};
    for (int k = 0; k < 3; ++k) work.segment[k] = line[k];
    // Filled by SecondPoint only on success, so it is read only after the check below, and *plane
    // stays untouched on failure.
    CPLANE used;
    if (!SecondPoint(&work, prompt ? prompt : "Second Point", kGpParallel, nullptr, &used))
        return 0;
    for (int k = 0; k < 3; ++k) line[3 + k] = work.segment[3 + k];
    if (plane) *plane = used;
    return 1;
}
