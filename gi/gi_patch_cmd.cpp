// gi_patch_cmd.cpp - the parameter menu and the switches over PatchSettings.
#include "gi/gi_patch_cmd.h"

#include "gi/gi_patch.h"
#include "gi/gi_util.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

namespace {

// A real setter: stored only when the prompt is answered.
void PatchAskReal(const char* prompt, bool non_negative, double* field)
{
    double v = *field;
    if (GI_GetNumber(prompt, non_negative ? 1 : 0, 0.0, 1, 10.0, 0, 0, 1, &v) == 0) *field = v;
}

void PatchAskInt(const char* prompt, int low, int high, int* field)
{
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
        switch (index) {
        case 0: PatchAskReal("Tension", false, &ps.tension); break;
        case 1: PatchAskReal("Rigidity", false, &ps.rigidity); break;
        case 2: PatchAskReal("Antitwist", false, &ps.antitwist); break;
        case 3: PatchAskReal("Fitted point weight", true, &ps.point_weight); break;
        case 4: PatchAskReal("Fitted normal weight", true, &ps.normal_weight); break;
        case 5: {
            int answer = ps.exact_points ? 1 : 0;
            if (GI_AskYesNo("Use exact corners?", 1, &answer) == 0)
                ps.exact_points = ps.exact_normals = answer;
            break;
        }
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
    if (!PatchSettings.exact_points) {
        GI_BeginAction();
        GI_Printf("\nExact points must be enabled first\n");
        GI_EndAction();
        return 1;
    }
    return PatchSwitch("Use exact normals?", &PatchSettings.exact_normals);
}
