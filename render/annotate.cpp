// annotate.cpp - annotation dots and arrows, and the edge parameter test.
#include "render/annotate.h"

#include "core/console.h"
#include "document/attribute.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "document/point.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_te_pedge.h"
#include "render/render_alloc.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/lineinput.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A new point with the attribute `name` holding a copy of `size` bytes,
// added to the document (recorded for undo) and drawn; 0 without memory,
// nothing left behind.
int AddAnnotation(const double* at, const char* name, const void* value, int size)
{
    // The point stays out of the document until its attribute is complete, so a failure needs only
    // plain frees and no undo step.
    HEADER* h = RenderAllocation([&] { return NewPointObject(at); });
    if (!h) return 0;
    void* copy = RenderAllocation([&] { return malloc((size_t)size); });
    // AddAttribute is skipped when the copy failed, so the one test of a below covers both
    // failures.
    ATTRIBUTE* a = copy ? RenderAllocation([&] { return AddAttribute(h, name); }) : nullptr;
    if (!a) {
        // copy may be null here, which free accepts. The attributes go before the header they hang
        // on.
        free(copy);
        FreeAttributes(h);
        free(h);
        return 0;
    }
    memcpy(copy, value, (size_t)size);
    // The attribute takes over the malloc'd block, so copy is not freed on this path.
    a->value = copy;
    a->size = size;
    AddHeader(h);
    UpdateViewports();
    return 1;
}

int AddArrow(const double* at, const double* vector)
{
    return AddAnnotation(at, kAnnotateArrow, vector, 3 * (int)sizeof(double));
}

// The edge parameter test's state while the point slides.
struct KVTESTWORK {
    KV_OB* curve;
    double t;
    double point[3];
    int found;     // the parameter curve's point below is valid
    double uv[3];  // (u, v, 0)
};

// The parameter curve's point matching t on the curve's owning trimmed
// edge: 1 with (u, v) and s, 0 without owner or parameter curve.
int PedgePointAnnotate(KV_OB* curve, double t, double* uv, double* s)
{
    KV_OB* owner = curve ? kv_owner(curve) : nullptr;
    if (!owner || kv_type(owner) != KV_TEDGE_ID) return 0;
    auto* te = static_cast<KV_TEDGE*>(owner);
    KV_CURVE* pcurve = kv_te_pedge(te);
    if (!pcurve) return 0;
    // t belongs to the edge's curve and s to the parameter curve, so t is converted before the
    // evaluation.
    if (kv_te_pedge_param(te, t, s, nullptr) != 0) return 0;
    double p[3] = {0, 0, 0};
    // uv is written only after a successful evaluation; on failure the caller's values stay as
    // they were.
    if (kv_eval1_0(*s, pcurve, p) < 0) return 0;
    uv[0] = p[0], uv[1] = p[1], uv[2] = 0;
    return 1;
}

int DrawPedgePoint(VIEWPORT* vp, void* data)
{
    auto* work = static_cast<KVTESTWORK*>(data);
    // Without a match neither point is drawn, and the viewport still reports success.
    if (!work->found) return 1;
    DrawTrackingPoint(vp, work->uv);
    DrawTrackingPoint(vp, work->point);
    return 1;
}

// The parameter is found and printed once per redraw; every viewport then
// shows the two points.
void KvtestDynamicDraw(GETPOINT* request)
{
    auto* work = static_cast<KVTESTWORK*>(request->userdata);
    work->t = request->curveparam;
    memcpy(work->point, request->point, sizeof work->point);
    double s = 0;
    // On a miss uv may still hold the previous position, so DrawPedgePoint must go by found.
    work->found = PedgePointAnnotate(work->curve, work->t, work->uv, &s);
    if (work->found) ConsolePrintf("Pedge t = %g\n", s);
    DynamicDraw(request->viewport, DrawPedgePoint, work);
}

}  // namespace

int GetAnnotationKind(HEADER* h)
{
    // The negative test comes first so that an unset class index can never match an object.
    if (!h || PointClassIndex < 0 || h->class_index != PointClassIndex) return 0;
    if (FindAttribute(h, kAnnotateDot)) return 1;
    if (FindAttribute(h, kAnnotateArrow)) return 2;
    return 0;
}

int CountAnnotations()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (GetAnnotationKind(h)) ++n;
    return n;
}

int AnnotateDot()
{
    char text[199] = "";
    if (GetString("Text to display", 0, text, sizeof text) != 0) return 0;
    GETPOINT gp;
    InitGetPoint(&gp);
    if (GetPoint(&gp) != 0) return 0;
    // The terminator is stored too: "abc" takes 4 bytes.
    return AddAnnotation(gp.point, kAnnotateDot, text, (int)strlen(text) + 1);
}

int AnnotateArrow()
{
    double line[6];
    // GetLine reports success with nonzero, whereas GetPoint and GetString report it with 0.
    if (!GetLine(line, nullptr, nullptr)) return 0;
    // A line from (1,2,0) to (4,6,0) gives the vector (3,4,0), anchored at the line's first point.
    const double v[3] = {line[3] - line[0], line[4] - line[1], line[5] - line[2]};
    return AddArrow(line, v);
}

int AnnotateArrowhead()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a curve to add an arrowhead to.";
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0 || !go.object) return 0;
    UnhighlightAllObjects();
    KV_OB* curve = go.object;
    double d[2];
    if (kv_domain(curve, d) != 0) return 0;
    const int at_end = NearCurveEnd(curve, go.pickpoint);
    double p[3], tangent[3];
    if (kv_eval1_1(at_end ? d[1] : d[0], curve, p, tangent) < 0) return 0;
    const double len = std::sqrt(tangent[0] * tangent[0] + tangent[1] * tangent[1] +
                                 tangent[2] * tangent[2]);
    // Written as a negation so that a NaN length is refused along with a zero one before the
    // division.
    if (!(len > 0)) return 0;
    // The arrow gets length 0.00001 whatever the tangent's length, and points away from the curve
    // at either end. At the start, tangent (3,0,4) has length 5, so f is -0.000002 and v is
    // (-0.000006, 0, -0.000008).
    const double f = (at_end ? 1 : -1) * 0.00001 / len;
    const double v[3] = {tangent[0] * f, tangent[1] * f, tangent[2] * f};
    return AddArrow(p, v);
}

int kvtest()
{
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoEdge;
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_TEDGE_ID) return 0;
    KVTESTWORK work = {};
    // PedgePointAnnotate finds its way back from this curve to the trimmed edge through the
    // curve's owner.
    work.curve = kv_te_edge(static_cast<KV_TEDGE*>(go.object));
    if (!work.curve) return 0;
    UnhighlightAllObjects();
    UpdateViewports();
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.mode = kGpObject;
    gp.object = work.curve;
    gp.dyndraw = KvtestDynamicDraw;
    // work is a local, so this pointer is good only until kvtest returns.
    gp.userdata = &work;
    const int rc = GetPoint(&gp);
    // Runs before rc is tested, so the tracking points are erased after a cancel as well.
    EraseDynamicDraw();
    if (rc != 0) return 0;
    double uv[3], s;
    PedgePointAnnotate(work.curve, gp.curveparam, uv, &s);
    return 1;
}
