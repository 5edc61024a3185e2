// srfcmds.cpp - SrfPoints, EdgeSrf, SrfSum, ExtrudeCrvToPt, srf1crv and
// OldSweep.
//
// Each gathers its points or curves, calls one kernel entry point and adds
// what came back; the kernel's result is the only thing added, so a
// refusal leaves the document as it was.
#include "commands/srfcmds.h"

#include "core/console.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_srf_entry.h"
#include "kv/construct/surface/kv_srf_planar_crv.h"
#include "kv/construct/surface/kv_sweep_rails.h"
#include "kv/object/base/kv_ob.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/viewport.h"

#include <cstring>

namespace {

// Turns picked points and curves into surfaces. A command collects its input with GetPoint, GetObj
// or GetObjArray, passes it to the kernel and hands a good result to AddKvObject, which then
// answers for it. The picked curves belong to the document, so a command that must alter one works
// on a copy. Highlights from picking are cleared once the curves are in hand, and most failures
// leave through EndSrfcmds so that the viewports are repainted. The limit below sizes the sweep's
// shape array and its pick request alike.
constexpr int kMaxOldSweepShapes = 100;

// --- SrfPoints ------------------------------------------------------------------

struct SRFPTSWORK {
    // Corners in the order picked; the first n are valid, and the kernel receives them in that
    // order.
    double p[4][3];
    int n;
    double cursor[3];
};

// Drawn without the waiting-input check: a few markers only.
int DrawSrfPoints(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<SRFPTSWORK*>(data);
    for (int i = 0; i < work->n; ++i) DrawPoint(vp, work->p[i], 2);
    DrawTrackingPoint(vp, work->cursor);
    return 1;
}

// Records the cursor and redraws. No surface is previewed, so there is no invalid state to erase.
void SrfPointsBand(GETPOINT* request)
{
    auto* work = static_cast<SRFPTSWORK*>(request->userdata);
    memcpy(work->cursor, request->point, sizeof work->cursor);
    if (request->viewport) DynamicDraw(request->viewport, DrawSrfPoints, work);
}

// The corner request: GetPoint's code, the point stored on 0.
int SrfPointsCorner(SRFPTSWORK* work, int flags)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.flags = flags;
    gp.dyndraw = SrfPointsBand;
    gp.userdata = work;
    // From the second corner on, the request is given the previous corner as its base point.
    if (work->n > 0) {
        gp.hasbase = 1;
        memcpy(gp.base, work->p[work->n - 1], sizeof gp.base);
    }
    const int rc = GetPoint(&gp);
    // The markers are cleared on every answer, a cancel included, so no caller has to do it.
    EraseDynamicDraw();
    // n grows only on a real point, which is how the command later tells three corners from four.
    // There is no bounds test: four calls on one record are the limit.
    if (rc == 0) memcpy(work->p[work->n++], gp.point, sizeof gp.point);
    return rc;
}

// --- shared -----------------------------------------------------------------------

// One curve picked with the prompt: 1 with the object and the pick point.
int PickOneCurve(const char* prompt, KV_OB** ob, double* pick)
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = prompt;
    go.typefilter = kGoCurve;
    // An answer of 0 without an object counts as no pick, so callers may use *ob without testing
    // it.
    if (GetObj(&go) != 0 || !go.object) return 0;
    *ob = go.object;
    // A null pick means the caller doesn't care where the curve was touched.
    if (pick) memcpy(pick, go.pickpoint, sizeof go.pickpoint);
    return 1;
}

// Passes the answer through and repaints after a failure, which lets a command end with one return
// statement.
int EndSrfcmds(int added)
{
    if (!added) UpdateViewports();
    return added;
}

}  // namespace

int SrfPointsCommand()
{
    SRFPTSWORK work{};
    for (int i = 0; i < 3; ++i)
        if (SrfPointsCorner(&work, 0) != 0) return 0;
    // Only the fourth corner may be declined with Enter or the right button; the first three take
    // a point or end the command.
    const int rc = SrfPointsCorner(&work, kGpAcceptEnter | kGpAcceptRightButton);
    // Codes 1 and 6 end the request without a point, so n is still 3 and the three-corner branch
    // below is taken.
    if (rc != 0 && rc != 1 && rc != 6) return 0;
    KV_OB* result = nullptr;
    // Three corners make a face and four a surface; both are kept as the base type for the common
    // ending.
    if (work.n == 3) {
        KV_FACE* face = nullptr;
        if (kv_face_3pt(work.p[0], work.p[1], work.p[2], &face) == 0) result = face;
    } else {
        KV_SURFACE* srf = nullptr;
        if (kv_srf_4pt(work.p[0], work.p[1], work.p[2], work.p[3], &srf) == 0) result = srf;
    }
    if (result && AddKvObject(result)) return 1;
    UpdateViewports();
    ConsolePrintf("Unable to create a surface with that input.\n");
    return 0;
}

int EdgeSrfCommand()
{
    KV_OB* curves[4] = {};
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose 3 or 4 edge curves";
    go.typefilter = kGoCurve;
    go.objects = curves;
    go.min = 3;
    go.max = 4;
    const int rc = GetObjArray(&go);
    // Cleared before the answer is examined, so a cancelled pick leaves no highlights either. The
    // pointers in curves stay usable.
    UnhighlightAllObjects();
    if (rc != 0 || go.count < 3) return EndSrfcmds(0);
    KV_OB* result = nullptr;
    const int code = go.count == 4
                         ? kv_edge_srf_4crv(curves[0], curves[1], curves[2], curves[3], &result)
                         : kv_edge_srf_3crv(curves[0], curves[1], curves[2], &result);
    return EndSrfcmds(code == 0 && result && AddKvObject(result) ? 1 : 0);
}

// Moves the shape curve along the path. The end at which the path was picked matters, so its pick
// point is kept, while the shape's is not asked for.
int SrfSumCommand()
{
    KV_OB *shape = nullptr, *path = nullptr;
    double pick[3];
    if (!PickOneCurve("Choose the shape curve", &shape, nullptr)) return EndSrfcmds(0);
    if (!PickOneCurve("Choose the path curve", &path, pick)) {
        // The shape curve is still highlighted from the first pick, even though the second was
        // given up.
        UnhighlightAllObjects();
        return EndSrfcmds(0);
    }
    KV_OB* copy = kv_copy(path);
    // A path picked near its end is reversed, so that it starts at the end the user touched. If
    // the reversal fails the copy is deleted, and the next step counts on kv_delete having cleared
    // the pointer.
    if (copy && NearCurveEnd(path, pick) == 1 && kv_flip_ob(&copy) != 0) kv_delete(&copy);
    UnhighlightAllObjects();
    KV_OB* result = nullptr;
    // -2 stands in for a kernel code when there is no copy, so both failures end in the same
    // message.
    const int code = copy ? kv_sum_srf(shape, copy, &result) : -2;
    kv_delete(&copy);
    if (code == 0 && result && AddKvObject(result)) return 1;
    ConsolePrintf("Unable to construct a surface with that input\n");
    return EndSrfcmds(0);
}

// Needs a curve and then an apex; the request for the apex sets no prompt of its own.
int ExtrudeCrvToPtCommand()
{
    KV_OB* curve = nullptr;
    if (!PickOneCurve("Choose a curve to extrude", &curve, nullptr)) return EndSrfcmds(0);
    GETPOINT gp;
    InitGetPoint(&gp);
    const int rc = GetPoint(&gp);
    UnhighlightAllObjects();
    if (rc != 0) return EndSrfcmds(0);
    KV_OB* result = nullptr;
    if (kv_extrude_to_pt(curve, gp.point, 1.0, 0.0, &result) != 0 || !result) return EndSrfcmds(0);
    // The result isn't in the document yet, so when it can't be turned over it has to be deleted
    // here.
    if (kv_flip_ob(&result) != 0) {
        kv_delete(&result);
        return EndSrfcmds(0);
    }
    return EndSrfcmds(AddKvObject(result) ? 1 : 0);
}

int Srf1CrvCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a closed, planar curve";
    go.typefilter = kGoCurve;
    go.subfilter = 5;  // closed and planar
    const int rc = GetObj(&go);
    KV_FACE* face = nullptr;
    // Runs while the curve is still highlighted, and only on a real pick; otherwise -2 marks that
    // the kernel was not called.
    const int code = rc == 0 && go.object ? kv_srf_planar_crv(go.object, &face) : -2;
    UnhighlightAllObjects();
    // A cancelled pick leaves without a message; the message further down is for a curve the
    // kernel refused.
    if (rc != 0 || !go.object) return EndSrfcmds(0);
    // The kernel's face looks against the curve's turning sense: turned
    // so that it faces the way the curve runs counter-clockwise.
    KV_OB* result = face;
    if (code == 0 && result && kv_flip_ob(&result) == 0) {
        // AddKvObject deletes what it could not wrap.
        if (AddKvObject(result)) return 1;
        // Already disposed of by the failed add, so the pointer is cleared to keep the line below
        // from deleting it twice.
        result = nullptr;
    }
    // Catches a face that came with an error code or couldn't be turned over.
    if (result) kv_delete(&result);
    UpdateViewports();
    ConsolePrintf("Unable to construct a surface there.\n");
    return 0;
}

// Takes two rails and then up to 100 shape curves, handed to the kernel in the order of the array.
// Each early exit clears the highlights of the picks already made.
int OldSweepCommand()
{
    KV_OB *rail1 = nullptr, *rail2 = nullptr;
    if (!PickOneCurve("Choose first rail", &rail1, nullptr)) return EndSrfcmds(0);
    if (!PickOneCurve("Choose second rail", &rail2, nullptr)) {
        UnhighlightAllObjects();
        return EndSrfcmds(0);
    }
    KV_OB* shapes[kMaxOldSweepShapes] = {};
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose shape curves - (press return when done)";
    go.typefilter = kGoCurve;
    go.objects = shapes;
    go.min = 1;
    go.max = kMaxOldSweepShapes;
    const int rc = GetObjArray(&go);
    if (rc != 0 || go.count < 1) {
        UnhighlightAllObjects();
        return EndSrfcmds(0);
    }
    KV_SURFACE* srf = nullptr;
    const int code = kv_sweep_rails(rail1, rail2, go.count, shapes, &srf);
    UnhighlightAllObjects();
    // A failed sweep adds nothing, and the command says so by its answer
    // like every other construction command; a partial surface (1) counts.
    if (code < 0 || !srf) {
        // kv_delete wants the address of a base pointer, hence the cast; a surface returned with a
        // negative code is dropped, not added.
        if (srf) kv_delete(reinterpret_cast<KV_OB**>(&srf));
        return EndSrfcmds(0);
    }
    return EndSrfcmds(AddKvObject(srf) ? 1 : 0);
}
