// pointlist.cpp - the point-list input loop.  The picked points live only in
// the caller's record; the back buffers get them from the regeneration
// callback (and, for a polyline, segment by segment as the list grows), and
// RepaintAllViewportBuffers takes them away again at the end.
#include "commands/pointlist.h"

#include "core/vecmath.h"
#include "document/layer.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/osnap.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <cstring>
#include <strings.h>

namespace {

const double* At(const LIST* list, int i)
{
    return static_cast<const double*>(GetListItem(list, i));
}

// Equal points in the sense of the list: (u, v) within 1e-10 on a face,
// else 3-D points within 1e-4.
bool SamePick(const POINTLIST* list, int i, int j)
{
    if (list->face) return PointsEqual2d(At(&list->uv, i), At(&list->uv, j)) != 0;
    return PointsNearlyEqual(At(&list->points, i), At(&list->points, j)) != 0;
}

void DropLast(POINTLIST* list)
{
    if (list->points.count > 0) list->points.count--;
    if (list->face && list->uv.count > 0) list->uv.count--;
}

// Appends the point (and its (u, v) on a face): 1, or 0 when memory ran out
// (nothing appended).
int Append(POINTLIST* list, const double* p, const double* uv)
{
    if (list->face && !AddListItem(&list->uv, uv)) return 0;
    if (AddListItem(&list->points, p)) return 1;
    if (list->face) list->uv.count--;
    return 0;
}

// The fixed picture into one back buffer: the markers, and for a polyline
// the segments between them, in the current layer's colour.
void DrawFixed(VIEWPORT* vp, const POINTLIST* list, int from)
{
    if (!vp || vp->disabled) return;
    SetRasterTarget(vp);
    SetRasterValue((uint8_t)LayerColorIndex(CurrentLayer));
    for (int i = from; i < list->points.count; ++i) {
        if (list->polyline && i > 0) {
            double seg[6];
            memcpy(seg, At(&list->points, i - 1), sizeof(double) * 3);
            memcpy(seg + 3, At(&list->points, i), sizeof(double) * 3);
            DrawLine(vp, seg, 1);
        }
        DrawPoint(vp, At(&list->points, i), 1);
    }
}

void RegenPoints(VIEWPORT* vp, void* data)
{
    DrawFixed(vp, static_cast<POINTLIST*>(data), 0);
}

int WordCallback(GETPOINT* request)
{
    auto* list = static_cast<POINTLIST*>(request->userdata);
    if (!request->string) return 0;
    if (!strcasecmp(request->string, "noclose")) {
        list->noclose = !list->noclose;
        return 1;
    }
    if (!list->polyline && !strcasecmp(request->string, "sharp")) {
        list->sharp = !list->sharp;
        return 1;
    }
    return 0;
}

// Within 10 pixels of the first point's projection the tracked point is the
// first point, so that a click there closes the list.
int ClosingSnap(GETPOINT* request)
{
    auto* list = static_cast<POINTLIST*>(request->userdata);
    if (list->points.count < 3 || !request->viewport) return 0;
    const double(*first)[3] = static_cast<const double(*)[3]>(list->points.data);
    if (NearestScreenPoint(request->screenpt, 10.0, request->viewport, first, 1, nullptr) < 0)
        return 0;
    memcpy(request->point, first[0], sizeof(double) * 3);
    if (list->face) {
        request->faceu = At(&list->uv, 0)[0];
        request->facev = At(&list->uv, 0)[1];
    }
    return 1;
}

void EndInput(POINTLIST* list)
{
    (void)list;
    ClearRegenCallback();
    RepaintAllViewportBuffers();
}

}  // namespace

void InitPointList(POINTLIST* list, KV_OB* face, int polyline, GPDRAWCALLBACK preview)
{
    memset(list, 0, sizeof *list);
    InitList(&list->uv, 2 * sizeof(double), 100);
    InitList(&list->points, 3 * sizeof(double), 100);
    list->face = face;
    list->polyline = polyline;
    list->preview = preview;
}

void FreePointList(POINTLIST* list)
{
    FreeList(&list->uv);
    FreeList(&list->points);
}

int GetPointList(POINTLIST* list)
{
    SetRegenCallback(RegenPoints, list);
    for (;;) {
        const int n = list->points.count;
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.stringcallback = WordCallback;
        gp.userdata = list;
        if (list->face) {
            gp.mode = kGpObject;
            gp.object = list->face;
            gp.evaluator = list->track;
        }
        if (n > 0 || list->face) gp.flags = kGpAcceptEnter | kGpAcceptRightButton;
        if (n > 0) {
            gp.options = n < 3 ? "Undo" : "Close Undo";
            gp.dyndraw = list->preview;
            if (!list->noclose) gp.trackcallback = ClosingSnap;
            if (!list->face) {
                gp.hasbase = 1;
                memcpy(gp.base, At(&list->points, n - 1), sizeof gp.base);
            }
        }
        const int rc = GetPoint(&gp);
        if (rc == 1 || rc == 6) break;
        if (rc == 4) continue;
        if (rc == 3) {
            const bool close = n >= 3 && gp.option == 0;
            if (close) {
                double p[3], uv[2] = {0, 0};
                memcpy(p, At(&list->points, 0), sizeof p);
                if (list->face) memcpy(uv, At(&list->uv, 0), sizeof uv);
                if (!Append(list, p, uv)) goto cancel;
                break;
            }
            if (n > 0 && gp.option == (n >= 3 ? 1 : 0)) {
                DropLast(list);
                RegenAllViewports();
            }
            continue;
        }
        if (rc != 0) goto cancel;
        {
            const double uv[2] = {gp.faceu, gp.facev};
            if (!Append(list, gp.point, uv)) goto cancel;
            const int m = list->points.count;
            if (m > 1 && SamePick(list, m - 1, m - 2)) {
                DropLast(list);
                continue;
            }
            if (m > 3 && SamePick(list, m - 1, 0)) {
                memcpy(GetListItem(&list->points, m - 1), At(&list->points, 0), 3 * sizeof(double));
                if (list->face)
                    memcpy(GetListItem(&list->uv, m - 1), At(&list->uv, 0), 2 * sizeof(double));
                break;
            }
            if (list->polyline) {
                for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) DrawFixed(vp, list, m - 1);
                UpdateViewports();
            }
        }
    }
    EndInput(list);
    return 1;
cancel:
    EndInput(list);
    FreePointList(list);
    UpdateViewports();
    return 0;
}
