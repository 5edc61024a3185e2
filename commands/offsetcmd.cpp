// offsetcmd.cpp - Offset and Flowline.
#include "commands/offsetcmd.h"

#include "commands/trimcmds.h"
#include "core/console.h"
#include "core/frames.h"
#include "core/interrupt.h"
#include "core/settings.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/construct/face/kv_crv_face_iso.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_query.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/giobjects.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

int OffsetMode = 0;
double OffsetDistance = 1.0;
int FlowlineDirection = 2;

void InitOffsetSettings()
{
    OffsetMode = 0;
    OffsetDistance = 1.0;
    FlowlineDirection = 2;
}

namespace {

int EndOffsetcmd(int rc)
{
    UnhighlightAllObjects();
    UpdateViewports();
    return rc;
}

// A non-empty prefix of the word, letter case ignored.
bool IsPrefixOffsetcmd(const char* typed, const char* word)
{
    const size_t n = typed ? strlen(typed) : 0;
    return n > 0 && n <= strlen(word) && strncasecmp(typed, word, n) == 0;
}

// The normal of the construction plane of the viewport a point came from.
void AnswerNormal(const GETPOINT& gp, double* n)
{
    const VIEWPORT* vp = gp.viewport ? gp.viewport : ActiveViewport;
    CplaneNormal(vp ? &vp->cplane : &DefaultCplane, n);
}

// ------------------------------------------------------------------ Offset

// "Through" or any prefix of it at the first prompt.
int ThroughWord(GETPOINT* request)
{
    if (!IsPrefixOffsetcmd(request->string, "Through")) return 0;
    *static_cast<int*>(request->userdata) = 1;
    return 1;
}

// The first prompt: 1 with the mode and distance set (or kept by Enter),
// 0 when cancelled.  Distances below 1e-6 (zero, negative, two equal
// points) are refused and the prompt asked again.
int AskOffsetDistance()
{
    for (;;) {
        char prompt[80];
        if (OffsetMode == 1)
            snprintf(prompt, sizeof prompt, "Offset distance or Through <%g>", OffsetDistance);
        else
            snprintf(prompt, sizeof prompt, "Offset distance or Through <Through>");
        int through = 0;
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = prompt;
        gp.flags = kGpAcceptEnter;
        gp.stringcallback = ThroughWord;
        gp.userdata = &through;
        const int rc = GetDistance(&gp);
        if (rc == 4 && through) {
            OffsetMode = 0;
            return 1;
        }
        if (rc == 1) return 1;
        if (rc != 0) return 0;
        if (!(gp.number >= 1e-6)) continue;
        OffsetMode = 1;
        OffsetDistance = gp.number;
        return 1;
    }
}

// 1 when the curve lies in a plane (a straight one counts).
bool IsPlanarCurve(KV_OB* ob)
{
    KV_OB* conv = nullptr;
    if (kv_convert_to_crv(ob, &conv) < 0 || !conv || kv_type(conv) != KV_CURVE_ID) {
        if (conv) kv_delete(&conv);
        return false;
    }
    double n[3];
    const int planar = kv_crv_plane_normal(static_cast<KV_CURVE*>(conv), n);
    kv_delete(&conv);
    return planar != 0;
}

struct THROUGHWORK {
    KV_OB* curve;
    KV_OB* preview;  // the offset through the cursor while it is drawn
    double cursor[3];
};

int DrawThroughOffset(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<THROUGHWORK*>(data);
    if (w->preview && kv_type(w->preview) == KV_CURVE_ID)
        DrawKvCurve(vp, static_cast<KV_CURVE*>(w->preview), 2);
    DrawTrackingPoint(vp, w->cursor);
    return 1;
}

// The offset as the answer would make it, through the cursor.
void ThroughBand(GETPOINT* request)
{
    auto* w = static_cast<THROUGHWORK*>(request->userdata);
    for (int k = 0; k < 3; ++k) w->cursor[k] = request->point[k];
    double n[3];
    AnswerNormal(*request, n);
    w->preview = nullptr;
    kv_crv_offset(w->curve, n, 0, request->point, 1, 0, &w->preview);
    DynamicDraw(request->viewport, DrawThroughOffset, w);
    if (w->preview) kv_delete(&w->preview);
}

}  // namespace

int OffsetCommand()
{
    if (!AskOffsetDistance()) return 0;
    for (;;) {
        GETOBJ go;
        InitGetObj(&go);
        go.prompt = "Choose a planar curve to offset";
        go.typefilter = kGoCurve;
        if (GetObj(&go) != 0 || !go.object) return EndOffsetcmd(0);
        KV_OB* curve = go.object;
        if (!IsPlanarCurve(curve)) {
            ConsolePrintf("Curves are not coplanar.\n");
            EndOffsetcmd(0);
            continue;
        }
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.flags = kGpAcceptEnter;
        THROUGHWORK work = {curve, nullptr, {0, 0, 0}};
        if (OffsetMode == 1) {
            gp.prompt = "Side to offset?";
        } else {
            gp.prompt = "Through Point";
            gp.dyndraw = ThroughBand;
            gp.userdata = &work;
        }
        const int rc = GetPoint(&gp);
        EraseDynamicDraw();
        if (rc != 0) return EndOffsetcmd(0);
        double n[3];
        AnswerNormal(gp, n);
        KV_OB* res = nullptr;
        kv_crv_offset(curve, n, OffsetMode == 1 ? OffsetDistance : 0, gp.point, 1, 0, &res);
        UnhighlightAllObjects();
        if (res) GI_AddObject(res);
        UpdateViewports();
    }
}

// ---------------------------------------------------------------- Flowline

namespace {

const char* const kFlowDirOptions[] = {"Direction=U", "Direction=V", "Direction=Both"};

struct FLOWWORK {
    KV_FACE* face;
    int direction;  // 0 U, 1 V, 2 both
    KV_CURVE* curves[2];
    double cursor[3];
};

// The iso-curves through (u, v) in the direction: the curve of constant v
// (along u) for U and both, the curve of constant u for V and both; null
// where the line misses the face.
void FlowCurves(KV_FACE* face, int direction, double u, double v, KV_CURVE** out)
{
    out[0] = out[1] = nullptr;
    if (!face->srf) return;
    int status = 0;
    if (direction != 1) out[0] = kv_crv_vface(v, face->srf, face->ob, &status);
    if (direction != 0) out[1] = kv_crv_uface(u, face->srf, face->ob, &status);
}

void DropFlowCurves(KV_CURVE** curves)
{
    for (int i = 0; i < 2; ++i) {
        KV_OB* ob = curves[i];
        if (ob) kv_delete(&ob);
        curves[i] = nullptr;
    }
}

int DrawFlowCurves(VIEWPORT* vp, void* data)
{
    auto* w = static_cast<FLOWWORK*>(data);
    if (MouseInterrupt()) return 0;
    for (KV_CURVE* c : w->curves)
        if (c) DrawKvCurve(vp, c, 2);
    DrawTrackingPoint(vp, w->cursor);
    return 1;
}

void FlowBand(GETPOINT* request)
{
    auto* w = static_cast<FLOWWORK*>(request->userdata);
    for (int k = 0; k < 3; ++k) w->cursor[k] = request->point[k];
    FlowCurves(w->face, w->direction, request->faceu, request->facev, w->curves);
    DynamicDraw(request->viewport, DrawFlowCurves, w);
    DropFlowCurves(w->curves);
}

// "u", "v" and prefixes of "Both" set the direction.
int FlowWord(GETPOINT* request)
{
    auto* w = static_cast<FLOWWORK*>(request->userdata);
    const char* s = request->string;
    if (!s) return 0;
    if (!strcasecmp(s, "u"))
        w->direction = 0;
    else if (!strcasecmp(s, "v"))
        w->direction = 1;
    else if (IsPrefixOffsetcmd(s, "Both"))
        w->direction = 2;
    else
        return 0;
    return 1;
}

void AddFlowObject(KV_OB* ob)
{
    HEADER* h = NewKvObject(ob);
    if (!h) return;
    CreateHeader(h);
    RegenObject(h);
    PaintObject(h);
}

// The curve added, or its connected pieces one by one when it falls apart;
// the curve is used up.
void AddFlowCurve(KV_CURVE* crv)
{
    kv_crv_set_form(crv);
    if (crv->form != -1) {
        AddFlowObject(crv);
        return;
    }
    KV_LIST* list = nullptr;
    kv_crv_break_list(crv, &list);
    KV_OB* whole = crv;
    kv_delete(&whole);
    if (!list) return;
    KV_LIST_LINK* k = list->link0;
    for (int i = 0; k && i < list->length; ++i, k = k->next)
        if (k->ob) AddFlowObject(k->ob);
    clear_list_ownership(list);
    KV_OB* l = list;
    kv_delete(&l);
}

}  // namespace

int FlowlineCommand()
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a face";
    go.typefilter = kGoFace;
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_FACE_ID)
        return EndOffsetcmd(0);
    FLOWWORK w = {};
    w.face = static_cast<KV_FACE*>(go.object);
    w.direction = FlowlineDirection;
    GETPOINT gp;
    for (;;) {
        InitGetPoint(&gp);
        gp.prompt = "Choose a point";
        gp.options = kFlowDirOptions[w.direction];
        gp.mode = kGpObject;
        gp.object = w.face;
        gp.stringcallback = FlowWord;
        gp.dyndraw = FlowBand;
        gp.userdata = &w;
        const int rc = GetPoint(&gp);
        EraseDynamicDraw();
        if (rc == 4) continue;
        if (rc == 3) {
            if (GetOption("Direction to extract?", "U V Both", 1, &w.direction) != 0)
                return EndOffsetcmd(0);
            continue;
        }
        if (rc != 0) return EndOffsetcmd(0);
        break;
    }
    FlowlineDirection = w.direction;
    HighlightKvObject(w.face, 0);
    KV_CURVE* curves[2];
    FlowCurves(w.face, w.direction, gp.faceu, gp.facev, curves);
    for (KV_CURVE* c : curves)
        if (c) AddFlowCurve(c);
    UpdateViewports();
    return 1;
}
