// ptcurvecmds.cpp - InterpCrv, Curve and InterpCrvSrf on the point-list
// loop.  The previews build the answer's own curve with the tracked point
// appended for the moment.
//
// InterpCrvSrf asks its points on the face, followed under the cursor by
// one face-tracking record per run.
#include "commands/ptcurvecmds.h"

#include "commands/pointlist.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "core/vecmath.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/intersect/face/kv_face_track.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/viewport.h"

#include <cstring>

namespace {

// What a preview draws: the curve, markers at all points but the last, the
// tracking point at the last.
struct PREVIEW {
    GK_NURB nurb;
    // Borrowed, either from the point list or from the control points of nurb, so it must not be
    // freed through this record.
    const double* points;
    int count;
};

int DrawPreview(VIEWPORT* vp, void* data)
{
    if (MouseInterrupt()) return 0;
    auto* p = static_cast<PREVIEW*>(data);
    DrawNurb(vp, &p->nurb, 2);
    for (int i = 0; i + 1 < p->count; ++i) DrawPoint(vp, p->points + 3 * i, 2);
    if (p->count > 0) DrawTrackingPoint(vp, p->points + 3 * (p->count - 1));
    return 1;
}

// Draws the preview when made, else erases the earlier one; frees the curve.
void ShowPreview(GETPOINT* request, PREVIEW* p, int made)
{
    if (made)
        DynamicDraw(request->viewport, DrawPreview, p);
    else
        EraseDynamicDraw();
    // Freed only after the drawing, since the markers of CurvePreview point into this curve's
    // control points.
    if (made) FreeNurb(&p->nurb);
}

void InterpPreview(GETPOINT* request)
{
    auto* list = static_cast<POINTLIST*>(request->userdata);
    const int n = PointCount(list);
    // A tracked point that equals the last picked one is not appended, so the interpolation is not
    // handed the same point twice in a row.
    const bool track = n == 0 || !PointsNearlyEqual(request->point, PointListData(list) + 3 * (n - 1));
    if (track && !AddListItem(&list->points, request->point)) return;
    // The data pointer is taken after the append, so it holds even if the list had to move its
    // storage to grow.
    PREVIEW p = {{}, PointListData(list), list->points.count};
    const int made = InterpolatePoints3d(p.points, p.count, !list->sharp, &p.nurb);
    ShowPreview(request, &p, made);
    // Takes the tracked point off again, under the same condition that put it on; otherwise each
    // mouse move would change the picked points.
    if (track) list->points.count--;
}

void CurvePreview(GETPOINT* request)
{
    auto* list = static_cast<POINTLIST*>(request->userdata);
    if (!AddListItem(&list->points, request->point)) return;
    PREVIEW p = {};
    const int made = PointsToNurbClosed(PointListData(list), PointCount(list), !list->sharp, &p.nurb);
    // The list can be restored before drawing because the markers come from the built curve, not
    // from the list.
    list->points.count--;
    if (made) {
        p.points = p.nurb.cv;
        p.count = p.nurb.cv_count;
    }
    ShowPreview(request, &p, made);
}

struct SRFINPUT {
    POINTLIST list;  // first: the point requests' userdata
    KV_SURFACE* srf;
};

void SrfPreview(GETPOINT* request)
{
    // The request carries the address of the POINTLIST; the cast to the larger record works only
    // while list stays its first member.
    auto* in = static_cast<SRFINPUT*>(request->userdata);
    POINTLIST* list = &in->list;
    const int n = PointCount(list);
    const double uv[2] = {request->faceu, request->facev};
    // On a face, repeats are judged by (u, v) as in the input loop, not by the 3-D point.
    const bool track =
        n == 0 || !PointsEqual2d(uv, static_cast<const double*>(GetListItem(&list->uv, n - 1)));
    if (track) {
        if (!AddListItem(&list->uv, uv)) return;
        if (!AddListItem(&list->points, request->point)) {
            // Both lists must keep the same length, so a failed second append undoes the first.
            list->uv.count--;
            return;
        }
    }
    PREVIEW p = {{}, PointListData(list), PointCount(list)};
    // Report is 0 here, so a failure while the cursor moves prints nothing to the console.
    KV_SPLINE* bs = SurfaceCurveFromUv(static_cast<const double*>(list->uv.data), list->uv.count,
                                       !list->sharp, in->srf, 0);
    const int made = bs && KvSplineToNurb(&p.nurb, bs);
    if (bs) kv_delete(reinterpret_cast<KV_OB**>(&bs));
    ShowPreview(request, &p, made);
    if (track) list->uv.count--, list->points.count--;
}

// Takes over the record: it is freed whether or not the conversion worked, and the caller must not
// use it again.
int AddNurb(GK_NURB* nurb)
{
    KV_SPLINE* bs = NurbToKvSpline(nurb);
    FreeNurb(nurb);
    return bs && AddKvObject(bs) ? 1 : 0;
}

}  // namespace

// Works in two stages: a 2-D curve through the (u, v) pairs, then its image on the surface over
// the whole domain of that curve. Two pairs give a straight line in (u, v), more are interpolated,
// and fewer than two give null. The caller owns the result.
KV_SPLINE* SurfaceCurveFromUv(const double* uv, int count, int closed, KV_SURFACE* srf, int report)
{
    if (!uv || !srf || count < 2) return nullptr;
    KV_SPLINE* pcrv = nullptr;
    if (count == 2) {
        pcrv = kv_bs_line(uv, uv + 2, 2);
    } else {
        GK_NURB nurb = {};
        if (!InterpolatePoints2d(uv, count, closed, &nurb)) return nullptr;
        pcrv = NurbToKvSpline(&nurb);
        FreeNurb(&nurb);
    }
    if (!pcrv) return nullptr;
    double d[2];
    KV_SPLINE* out = nullptr;
    if (kv_domain(pcrv, d) != 0) {
        // Only this failure is reported, and out stays null, so the function still returns null
        // after freeing the 2-D curve.
        if (report) ConsolePrintf("kv_domain failure on 2d bspline\n");
    } else if (kv_crv_to_srf_uv(pcrv, srf, d[0], nullptr, nullptr, d[1], nullptr, nullptr, 0.01, 6,
                                &out) < 0 &&
               out) {
        // A negative code can come with a curve already made; it is deleted here so that it is not
        // returned as a result.
        kv_delete(reinterpret_cast<KV_OB**>(&out));
    }
    kv_delete(reinterpret_cast<KV_OB**>(&pcrv));
    return out;
}

namespace {

// The point list, then the curve built on it (closed unless sharp).
int CurveFromList(GPDRAWCALLBACK preview, int (*build)(const double*, int, int, GK_NURB*))
{
    POINTLIST list;
    InitPointList(&list, nullptr, 0, preview);
    // On cancel the loop has already freed the lists.
    if (!GetPointList(&list)) return 0;
    GK_NURB nurb = {};
    const int made = build(PointListData(&list), PointCount(&list), !list.sharp, &nurb);
    // The built curve is all that is needed from here on, so the list is released before the
    // outcome is tested and neither path leaks it.
    FreePointList(&list);
    if (!made) {
        UpdateViewports();
        return 0;
    }
    return AddNurb(&nurb);
}

}  // namespace

int InterpCrvCommand()
{
    return CurveFromList(InterpPreview, InterpolatePoints3d);
}

int CurveCommand()
{
    return CurveFromList(CurvePreview, PointsToNurbClosed);
}

int InterpCrvSrfCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a face";
    go.typefilter = kGoFace;
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_FACE_ID) {
        UnhighlightAllObjects();
        UpdateViewports();
        return 0;
    }
    SRFINPUT in;
    InitPointList(&in.list, go.object, 0, SrfPreview);
    // The cast relies on the type test above, which lets only a face through.
    in.srf = static_cast<KV_FACE*>(go.object)->srf;
    // One tracking record serves every point of the run.
    KV_FACE_TRACK* track = nullptr;
    kv_face_track_new(in.srf, &track);
    // Must follow InitPointList, which zeroes the whole record and would wipe the pointer.
    in.list.track = track;
    const int got = GetPointList(&in.list);
    // The list does not own the tracking record, so it is freed here, after the loop has made its
    // last request and whether or not the input was cancelled.
    kv_face_track_free(&track);
    HighlightKvObject(go.object, 0);
    UpdateViewports();
    if (!got) return 0;
    // The final curve is rebuilt from the stored (u, v) pairs, this time with reporting on. A
    // single picked point gives null, and the command returns 0.
    KV_SPLINE* bs = SurfaceCurveFromUv(static_cast<const double*>(in.list.uv.data),
                                       in.list.uv.count, !in.list.sharp, in.srf, 1);
    FreePointList(&in.list);
    return bs && AddKvObject(bs) ? 1 : 0;
}
