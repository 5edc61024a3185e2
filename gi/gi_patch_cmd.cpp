// gi_patch_cmd.cpp - the parameter menu and the switches over PatchSettings.
#include "gi/gi_patch_cmd.h"

#include "gi/gi_patch.h"
#include "gi/gi_util.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

namespace {

// A real setter: stored only when the prompt is answered.
void PatchAskReal(const char* prompt, bool non_negative, double* field)
{
    // The prompt works on a copy, so a cancelled one leaves the field alone. The upper limit is
    // 10; the lower limit of 0 is switched on for the two weights, while tension, rigidity and
    // antitwist may go negative.
    double v = *field;
    if (GI_GetNumber(prompt, non_negative ? 1 : 0, 0.0, 1, 10.0, 0, 0, 1, &v) == 0) *field = v;
}

void PatchAskInt(const char* prompt, int low, int high, int* field)
{
    // The number prompt works in doubles, so the answer is converted on the way in and back to int
    // before it is stored.
    double v = *field;
    if (GI_GetNumber(prompt, 1, low, 1, high, 1, 1, 1, &v) == 0) *field = static_cast<int>(v);
}

void PatchPrintValues()
{
    const PATCH_SETTINGS& ps = PatchSettings;
    GI_Printf("%s", "");
    GI_Printf("Tension:       %.5lf", ps.tension);
    GI_Printf("Rigidity:      %.5lf", ps.rigidity);
    GI_Printf("AntiTwist:     %.5lf", ps.antitwist);
    GI_Printf("Point weight:  %.5lf", ps.point_weight);
    GI_Printf("Normal weight: %.5lf", ps.normal_weight);
    // This line reflects exact_points alone; exact_normals has its own switch and may differ.
    GI_Printf("Exact corners: %s", ps.exact_points ? "On" : "Off");
    GI_Printf("Total points:  %d", ps.total_points);
    GI_Printf("Surface spans: %d x %d", ps.spans_u, ps.spans_v);
}

// One switch: the question with the current value proposed.
int PatchSwitch(const char* question, int* field)
{
    GI_BeginAction();
    int answer = *field ? 1 : 0;
    if (GI_AskYesNo(question, 1, &answer) == 0) *field = answer;
    GI_EndAction();
    return 1;
}

}  // namespace

void GI_SetSurfaceSpans()
{
    // Each question stands by itself: cancelling the first still leads to the second.
    PatchAskInt("Surface Spans in u", 1, 40, &PatchSettings.spans_u);
    PatchAskInt("Surface Spans in v", 1, 40, &PatchSettings.spans_v);
}

void GI_PatchParameterMenu()
{
    static const char* const kWords[8] = {"Tension",      "Rigidity",     "Antitwist",
                                          "pointWeight",  "Normalweight", "eXactcorners",
                                          "totalPoints",  "Surfacespans"};
    PATCH_SETTINGS& ps = PatchSettings;
    for (;;) {
        PatchPrintValues();
        int index = -1;
        if (GI_GetOption("Parameter to change", 8, kWords, -1, &index) != 0 || index < 0) return;
        // The case numbers follow the order of kWords, so a word added or moved needs its case
        // changed as well. Surfacespans, index 7, is handled by default.
        switch (index) {
        case 0: PatchAskReal("Tension", false, &ps.tension); break;
        case 1: PatchAskReal("Rigidity", false, &ps.rigidity); break;
        case 2: PatchAskReal("Antitwist", false, &ps.antitwist); break;
        case 3: PatchAskReal("Fitted point weight", true, &ps.point_weight); break;
        case 4: PatchAskReal("Fitted normal weight", true, &ps.normal_weight); break;
        case 5: {
            int answer = ps.exact_points ? 1 : 0;
            // One answer sets both flags here, whereas expoints and exnormals change them one at a
            // time.
            if (GI_AskYesNo("Use exact corners?", 1, &answer) == 0)
                ps.exact_points = ps.exact_normals = answer;
            break;
        }
        // The count also sizes the sample arrays, which GI_FitPatch allocates anew for each fit.
        case 6: PatchAskInt("Total points", 3, 600, &ps.total_points); break;
        default: GI_SetSurfaceSpans(); break;
        }
    }
}

int showpoints() { return PatchSwitch("Display sampled points?", &PatchSettings.show_points); }

int autotrim() { return PatchSwitch("Trim automatically?", &PatchSettings.auto_trim); }

int expoints() { return PatchSwitch("Use exact points?", &PatchSettings.exact_points); }

int exnormals()
{
    // The condition is tested when the question is asked; turning exact points off later does not
    // reset exact_normals.
    if (!PatchSettings.exact_points) {
        GI_BeginAction();
        GI_Printf("\nExact points must be enabled first\n");
        GI_EndAction();
        return 1;
    }
    return PatchSwitch("Use exact normals?", &PatchSettings.exact_normals);
}

namespace {

// Sizes the picks array in patch() and is the pick limit given to GetObjArray, so the two stay in
// step.
constexpr int kPatchMaxPicks = 60;

// The surface fitted through the picks, trimmed by their loop when asked:
// 0 with the new object in *made, else the failure (nothing made).
int PatchBuild(KV_SURFACE* start, int n, KV_OB** picks, KV_OB** made)
{
    *made = nullptr;
    KV_LIST* loop = nullptr;
    // The result is not tested because loop stays null when the picks do not close, and the fitted
    // surface is then returned untrimmed.
    GI_PatchTrimLoop(n, picks, &loop);
    KV_OB* owned_loop = loop;
    KV_SURFACE* srf = start;
    int rc = GI_FitPatch(&srf, n, picks);
    // If the fit ended before making a surface, srf is still the caller's start surface; clearing
    // it keeps the cleanup below from deleting that.
    if (srf == start) srf = nullptr;
    if (rc == 0 && PatchSettings.auto_trim && loop) {
        KV_FACE* face = nullptr;
        rc = GI_TrimSurfaceByLoop(&srf, loop, &face);
        if (rc == 0 && !face) rc = -1;
        *made = face;
    } else if (rc == 0) {
        *made = srf;
        srf = nullptr;
    }
    // What is left here is a fitted surface that did not reach *made, after a failed fit or when
    // no face could be made from it. Deleting the loop does not touch the picks, which it does not
    // own.
    KV_OB* left = srf;
    if (left) kv_delete(&left);
    if (owned_loop) kv_delete(&owned_loop);
    return rc;
}

}  // namespace

int patch()
{
    GI_BeginAction();
    KV_OB* picks[kPatchMaxPicks] = {};
    GETOBJ go;
    InitGetObj(&go);
    go.objects = picks;
    go.min = 1;
    go.max = kPatchMaxPicks;
    go.typefilter = kGoCurve | kGoEdge;
    go.prompt = "Edge or Curve";
    go.options = "Parameters";
    // A result of 3 means the Parameters option was chosen: the menu runs, then picking goes on
    // with the same GETOBJ.
    int rc;
    while ((rc = GetObjArray(&go)) == 3) GI_PatchParameterMenu();
    if (rc != 0 || go.count < 1) return GI_Cancel();
    // The count is saved because the same GETOBJ is used again for the starting face.
    const int n = go.count;
    go.typefilter = kGoFace;
    go.options = nullptr;
    go.flags |= kGoAcceptEnter;
    go.flags &= ~kGoAcceptUndo;
    go.prompt = "Starting surface (ENTER for none)";
    KV_SURFACE* start = nullptr;
    rc = GetObj(&go);
    // A result of 1 is Enter and leaves start null. The surface still belongs to the picked face
    // and is just lent to PatchBuild.
    if (rc == 0 && kv_type(go.object) == KV_FACE_ID)
        start = reinterpret_cast<KV_FACE*>(go.object)->srf;
    else if (rc != 1)
        return GI_Cancel();
    GI_Printf("\n");
    KV_OB* made = nullptr;
    rc = PatchBuild(start, n, picks, &made);
    if (rc == 0) rc = GI_AddObjectAndDraw(&made);
    if (rc != 0) return GI_Cancel();
    // The picks are deleted after the new object has been added, so each earlier exit leaves them
    // in place.
    GI_DeleteInputObjects(n, picks);
    GI_EndAction();
    return 1;
}
