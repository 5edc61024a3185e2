// polylinecmds.cpp - Polyline and Lines on the shared point-list loop.
#include "commands/polylinecmds.h"

#include "commands/pointlist.h"
#include "commands/primbuild.h"
#include "core/interrupt.h"
#include "document/kvobject.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/viewport.h"

#include <cstring>

namespace {

// The rubber segment from the last fixed point to the tracked one.
struct BANDDRAW {
    double seg[6];
};

int DrawBand(VIEWPORT* vp, void* data)
{
    if (MouseInterrupt()) return 0;
    auto* band = static_cast<BANDDRAW*>(data);
    DrawLine(vp, band->seg, 2);
    DrawTrackingPoint(vp, band->seg + 3);
    return 1;
}

void PolylineBand(GETPOINT* request)
{
    auto* list = static_cast<POINTLIST*>(request->userdata);
    const int n = PointCount(list);
    if (n < 1) return;
    BANDDRAW band;
    // The last fixed point starts at double 3 * (n - 1), so without the test above an empty list
    // would be read before its start.
    memcpy(band.seg, PointListData(list) + 3 * (n - 1), 3 * sizeof(double));
    memcpy(band.seg + 3, request->point, 3 * sizeof(double));
    DynamicDraw(request->viewport, DrawBand, &band);
}

}  // namespace

int GetPolylinePoints(LIST* out)
{
    POINTLIST list;
    InitPointList(&list, nullptr, 1, PolylineBand);
    // A cancelled input has already freed both lists, so nothing is left to release here.
    if (!GetPointList(&list)) return 0;
    FreeList(&list.uv);
    if (PointCount(&list) < 2) {
        FreePointList(&list);
        return 0;
    }
    *out = list.points;
    // The struct copy above hands the point storage to the caller, so the local list must not be
    // freed on this path.
    return 1;
}

int PolylineCommand()
{
    LIST points;
    if (!GetPolylinePoints(&points)) return 0;
    KV_CURVE* curve = MakeKvPolyline(static_cast<const double*>(points.data), points.count);
    FreeList(&points);
    return curve && AddKvObject(curve) ? 1 : 0;
}

int LinesCommand()
{
    LIST points;
    if (!GetPolylinePoints(&points)) return 0;
    const auto* p = static_cast<const double*>(points.data);
    int added = 0;
    for (int i = 0; i + 1 < points.count; ++i) {
        double seg[6];
        memcpy(seg, p + 3 * i, 6 * sizeof(double));
        KV_SPLINE* line = MakeKvLine(seg);
        // A segment that fails is skipped and the others still go in; one added line is enough for
        // success.
        if (line && AddKvObject(line)) ++added;
    }
    FreeList(&points);
    UpdateViewports();
    return added ? 1 : 0;
}
