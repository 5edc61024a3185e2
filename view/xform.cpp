// xform.cpp - applying point maps to the selection, and the drag-move.
#include "view/xform.h"

#include "core/command.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "core/pointhistory.h"
#include "core/settings.h"
#include "core/undo.h"
#include "document/object.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/osnap.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <cstring>

namespace {

bool IsSelected(const HEADER* h)
{
    return (h->flags & kHeaderSelected) != 0;
}

int Accepts(HEADER* h, POINTMAPFN map, void* data, int kind)
{
    OBJCLASS* c = ClassOf(h);
    return c->CanTransform && c->Transform && c->CanTransform(h, map, data, kind);
}

// A mapped copy of h, still unlinked; null when the copy or the map failed
// (the copy is then freed, so h stays the only version of the object).
HEADER* MappedCopy(HEADER* h, POINTMAPFN map, void* data, int kind, int mirrored)
{
    HEADER* k = CopyObject(h);
    if (!k) return nullptr;
    if (!ClassOf(k)->Transform(k, map, data, kind, mirrored)) {
        FreeObject(k);
        return nullptr;
    }
    return k;
}

// The drag's preview: the translation of the selection, a line from the
// start to the cursor, a marker at the start and the tracking point.
struct DRAGWORK {
    double start[3];
    double cursor[3];
    double offset[3];
};

int DrawDragGuide(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<DRAGWORK*>(data);
    if (MouseInterrupt()) return 0;
    double segment[6];
    memcpy(segment, work->start, sizeof work->start);
    memcpy(segment + 3, work->cursor, sizeof work->cursor);
    DrawLine(vp, segment, 2);
    DrawPoint(vp, work->start, 2);
    DrawTrackingPoint(vp, work->cursor);
    return 1;
}

void DragPreview(GETPOINT* request)
{
    auto* work = static_cast<DRAGWORK*>(request->userdata);
    memcpy(work->cursor, request->point, sizeof work->cursor);
    VectorBetween(work->start, work->cursor, work->offset);
    DynamicDrawSelected(request->viewport, MouseInterrupt, XformTranslate, work->offset, 1, 0,
                        DrawDragGuide, work);
}

int DragStart(VIEWPORT* vp, const double* screenpt, double* start)
{
    const int snap = GetPersistentOsnap();
    if (snap && OsnapAt(vp, screenpt, kOsnapTolerance, snap, start)) return 1;
    if (ScreenPointToCplane(start, screenpt, vp) != 0) return 0;
    if (GridSnap) GridSnapPoint(vp, start);
    return 1;
}

}  // namespace

void XformTranslate(const double* p, double* out, void* data)
{
    const double* d = static_cast<const double*>(data);
    for (int k = 0; k < 3; ++k) out[k] = p[k] + d[k];
}

void XformSelectedObjects(POINTMAPFN map, void* data, int kind, int mirrored)
{
    if (!ObjectClasses) return;
    // Copies go in at the head, in front of the walk, so each source is met once.
    HEADER* next = nullptr;
    for (HEADER* h = FirstHeader; h; h = next) {
        next = h->next;
        if (!IsSelected(h) || !Accepts(h, map, data, kind)) continue;
        HEADER* k = MappedCopy(h, map, data, kind, mirrored);
        if (!k) continue;
        DeleteHeader(h);
        CreateHeader(k);
    }
}

void XformSelectedAndRedraw(POINTMAPFN map, void* data, int kind, int mirrored)
{
    EraseRestore();
    XformSelectedObjects(map, data, kind, mirrored);
    RegenSelectedObjects();
    PaintSelectedObjects();
    PrepBlitAllViewports();
    BlitAllViewports();
}

void CopyXformSelected(POINTMAPFN map, void* data, int kind, int mirrored)
{
    if (!ObjectClasses) return;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        if (!IsSelected(h) || !Accepts(h, map, data, kind)) continue;
        HEADER* k = MappedCopy(h, map, data, kind, mirrored);
        if (!k) continue;
        if (ClassOf(k)->Unselect) ClassOf(k)->Unselect(k);
        if (ObjectPointsAreOn(h) && IsSelected(h))
            k->flags |= kHeaderSelected;
        else
            k->flags &= ~kHeaderSelected;
        CreateHeader(k);
        RegenObject(k);
        PaintObject(k);
    }
    FlushAllViewports();
}

void DragMoveObjects(VIEWPORT* vp, const double* screenpt)
{
    DRAGWORK work = {};
    if (!vp || !screenpt || !DragStart(vp, screenpt, work.start)) return;
    GETPOINT gp;
    InitGetPoint(&gp);
    // The drag runs outside any command: the console keeps "Command: ".
    gp.prompt = "";
    gp.hasbase = 1;
    memcpy(gp.base, work.start, sizeof gp.base);
    gp.noelevator = 1;
    gp.flags = kGpPickOnRelease;
    gp.dyndraw = DragPreview;
    gp.userdata = &work;
    if (GetPoint(&gp) == 0) {
        VectorBetween(work.start, gp.point, work.offset);
        // No command runs: the drag makes its own undo step.
        InitUndoRecord(&UndoRecord);
        XformSelectedAndRedraw(XformTranslate, work.offset, 1, 0);
        if (UndoRecord.Activedata.count + UndoRecord.Undodata.count > 0) DocumentModified = 1;
        AddUndoRecord(&UndoRecord, 1);
        InitUndoRecord(&UndoRecord);
    }
    EraseDynamicDraw();
    if (!ConsoleShowsPrompt("Command: ")) ShowCommandPrompt();
    ClearPointHistory();
}
