// giprompts.cpp - the kernel commands' prompts and picks.
#include "view/giprompts.h"

#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/parse.h"
#include "core/vecmath.h"
#include "kv/construct/kv_ob_closest.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/erase.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/inputloop.h"
#include "view/lineinput.h"
#include "view/prompts.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The option word chosen in a request replaces the caller's option text.
void KeepChosenOption(char* options, int index)
{
    if (!options) return;
    // Works from a copy, since the buffer is both the source and the target. A single word cannot
    // be longer than the whole text, so the old length plus terminator is room enough: "Yes No
    // All" with index 1 becomes "No".
    std::string all = options;
    CopyNthWord(options, all.size() + 1, all.c_str(), index);
}

bool IsEnter(const char* word)
{
    // The cast keeps a byte above 127 from comparing as a negative number where char is signed.
    // The second test refuses longer words that merely begin with the Enter byte.
    return (unsigned char)word[0] == EnterByte && word[1] == 0;
}

// The object a snap landed on, with its parameters: a curve's t, a face's
// (u, v); null when it is of another kind or the parameters fail.
KV_OB* SnappedObject(const GETPOINT& gp, double* params)
{
    auto* ob = static_cast<KV_OB*>(gp.object);
    if (!ob) return nullptr;
    double p[2] = {0, 0};
    // Starts as a failure, so an object that is neither a curve nor a face falls through to null
    // without a branch of its own.
    int rc = -1;
    const int type = kv_type(ob);
    if (type == KV_CURVE_ID)
        rc = kv_ob_closest_param(ob, gp.point, p);
    else if (type == KV_FACE_ID)
        rc = kv_ob_closest_uv(ob, gp.point, p);
    if (rc != 0) return nullptr;
    // Written after the closest-point call has succeeded, so a failure leaves the caller's values
    // alone. A face needs room for two doubles, a curve for one.
    if (params) {
        params[0] = p[0];
        if (type == KV_FACE_ID) params[1] = p[1];
    }
    return ob;
}

// A single-member assembly, part or shell stands for its member.
KV_OB* Unwrap(KV_OB* ob)
{
    // The tests run from the outside in, each on the result of the one before. An assembly of one
    // part with a one-face outer shell comes out as that face, while a shell of two faces stays a
    // shell. A member that is its own successor is the sole one.
    if (kv_type(ob) == KV_ASSEMBLY_ID) {
        KV_PART* part = static_cast<KV_ASSEMBLY*>(ob)->part0;
        if (part && part->next == part) ob = part;
    }
    if (kv_type(ob) == KV_PART_ID) {
        KV_SHELL* shell = static_cast<KV_PART*>(ob)->oshell;
        if (shell && shell->next == shell) ob = shell;
    }
    if (kv_type(ob) == KV_SHELL_ID) {
        KV_FACE* face = static_cast<KV_SHELL*>(ob)->face0;
        if (face && face->next == face) ob = face;
    }
    return ob;
}

// A point on the curve: 0 with its parameter and point, 1 Enter, 3 option,
// -2 otherwise.
int PointOnCurve(const char* prompt, KV_OB* curve, char* options, double* t, double* point)
{
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt;
    gp.mode = kGpObject;
    gp.object = curve;
    gp.flags |= kGpAcceptEnter;
    gp.options = options;
    const int rc = GetPoint(&gp);
    if (rc == 1) return 1;
    if (rc == 3) {
        KeepChosenOption(options, gp.option);
        return 3;
    }
    // Enter and option answers have been dealt with above, so a negative result here is a cancel
    // or a failure.
    if (rc < 0) return -2;
    *t = gp.curveparam;
    // The point is evaluated at the returned parameter instead of being copied from the pick, so
    // the two outputs agree with each other.
    if (point && kv_eval1_0(*t, curve, point) < 0) return -2;
    return 0;
}

// The messages of a value outside its bounds, each with the value and the
// bound, and of a zero value.
struct BOUNDTEXTS {
    // The first four are printf formats that must take exactly two doubles, the value and then the
    // bound. The zero text is printed through "%s" and takes no arguments.
    const char* atleast;
    const char* above;
    const char* atmost;
    const char* below;
    const char* zero;
};

const BOUNDTEXTS kDistanceTexts = {
    "Distance %g is not valid.\nDistance must be greater than or equal to %g.\n"
    "Please choose another distance.\n",
    "Distance %g is not valid.\nDistance must be greater than %g.\n"
    "Please choose another distance.\n",
    "Distance %g is not valid.\nDistance must be less than or equal to %g.\n"
    "Please choose another distance.\n",
    "Distance %g is not valid.\nDistance must be less than %g.\n"
    "Please choose another distance.\n",
    "Can't use a zero value here. Please choose another distance.\n",
};

const BOUNDTEXTS kNumberTexts = {
    "Number %g is not valid.\nNumber must be greater than or equal to %g.\n"
    "Please choose another number.\n",
    "Number %g is not valid.\nNumber must be greater than %g.\n"
    "Please choose another number.\n",
    "Number %g is not valid.\nNumber must be less than or equal to %g.\n"
    "Please choose another number\n.",
    "Number %g is not valid.\nNumber must be less than %g.\n"
    "Please choose another number.\n",
    "Can't use a zero value here. Please choose another number.\n",
};

// 1 when v passes the bounds; otherwise the first failed check's message
// is printed and 0 returned.
int WithinBounds(double v, const BOUNDTEXTS& texts, int lowkind, double low, int upkind,
                 double up, int nonzero)
{
    const char* format = nullptr;
    double bound = 0;
    // The order decides which message appears: lower bound, upper bound, then zero. With "greater
    // than 0" and nonzero both set, a value of 0 gets the bound's message and not the zero text.
    // Bound kinds other than 1 and 2 check nothing.
    if (lowkind == 1 && v < low)
        format = texts.atleast, bound = low;
    else if (lowkind == 2 && v <= low)
        format = texts.above, bound = low;
    else if (upkind == 1 && v > up)
        format = texts.atmost, bound = up;
    else if (upkind == 2 && v >= up)
        format = texts.below, bound = up;
    if (format) {
        ConsolePrintf(format, v, bound);
        return 0;
    }
    if (nonzero && v == 0) {
        ConsolePrintf("%s", texts.zero);
        return 0;
    }
    return 1;
}

}  // namespace

int GI_GetPoint(const char* prompt, const double* base, int mode, double* point, KV_OB** object,
                double* params)
{
    if (!point || mode < -1 || mode > 1) return -1;
    if (object) *object = nullptr;
    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = prompt;
    BANDWORK band = {};
    if (base) {
        gp.hasbase = 1;
        // Both ends of the band start at the base, so it has zero length until the cursor moves.
        // The band data is local, which is enough because it is needed just while GetPoint runs.
        for (int k = 0; k < 3; ++k) gp.base[k] = band.segment[k] = band.segment[3 + k] = base[k];
        gp.dyndraw = RubberBand;
        gp.userdata = &band;
    }
    if (mode == -1) gp.flags |= kGpAcceptEnter;
    const int rc = GetPoint(&gp);
    // Comes before the result is looked at, so the rubber line is removed after Enter and a cancel
    // as well as after a pick.
    EraseDynamicDraw();
    if (rc == 1) return 1;
    if (rc != 0) return -2;
    for (int k = 0; k < 3; ++k) point[k] = gp.point[k];
    // The parameters are filled as part of finding the object, so a caller that passes no object
    // holder gets none.
    if (object) *object = SnappedObject(gp, params);
    return 0;
}

int GI_GetPoints(const char* prompt, int* count, double** points)
{
    if (!count || !points) return -1;
    *count = 0;
    *points = nullptr;
    double* list = nullptr;
    int n = 0;
    for (;;) {
        double p[3];
        const int rc = GI_GetPoint(prompt, nullptr, -1, p, nullptr, nullptr);
        // Enter ends the list once there is a point. With none yet, its result 1 falls into the
        // next test and counts as a cancel.
        if (rc == 1 && n > 0) break;
        if (rc != 0) {
            free(list);
            return -2;
        }
        // The result goes into a second pointer because a failed realloc leaves the old block
        // allocated, and it must still be freed.
        auto* grown = static_cast<double*>(realloc(list, (size_t)(n + 1) * 3 * sizeof(double)));
        if (!grown) {
            free(list);
            return -1;
        }
        list = grown;
        // Points are packed as three doubles each: the third point, with n at 2, fills elements 6
        // to 8. The caller's outputs stay 0 and null until the loop has ended with Enter.
        memcpy(list + 3 * n++, p, sizeof p);
    }
    *count = n;
    *points = list;
    return 0;
}

int GI_GetPointOnObject(const char* prompt, KV_OB* ob, double* param, char* options,
                        double* point)
{
    if (!ob || (!param && !point)) return -1;
    // Unwrapping first lets the cases below deal with just the curve, the edge and the face. A
    // body with several members keeps its type and ends in the message box.
    ob = Unwrap(ob);
    double t = 0, at[3];
    switch (kv_type(ob)) {
    case KV_CURVE_ID: {
        const int rc = PointOnCurve(prompt, ob, options, &t, at);
        if (rc != 0) return rc;
        break;
    }
    case KV_TEDGE_ID: {
        auto* te = static_cast<KV_TEDGE*>(ob);
        KV_OB* curve = kv_te_edge(te);
        if (!curve) return -1;
        const int rc = PointOnCurve(prompt, curve, options, &t, at);
        if (rc != 0) return rc;
        // The pick was made on the underlying curve, so its parameter is turned into the edge's:
        // 2.5 becomes -2.5. The point is the same either way and is left alone.
        if (te->revedge) t = -t;
        break;
    }
    case KV_FACE_ID: {
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = prompt;
        gp.mode = kGpObject;
        gp.object = ob;
        gp.flags |= kGpAcceptEnter;
        // The option text is not handed over for a face, so no words are offered and a result
        // other than 0 or 1 is treated as a cancel.
        const int rc = GetPoint(&gp);
        if (rc == 1) return 1;
        if (rc != 0) return -2;
        if (param) {
            // A face writes two values, so param must have room for two doubles whenever the
            // object can be a face.
            param[0] = gp.faceu;
            param[1] = gp.facev;
        }
        if (point)
            for (int k = 0; k < 3; ++k) point[k] = gp.point[k];
        return 0;
    }
    default: {
        char text[200];
        snprintf(text, sizeof text, "GI_GetPointOnObject() - %s is unsupported at this time.",
                 kv_type_to_name(kv_type(ob)));
        MessageBox(MainWindow, text, "GI_GetPointOnObject()", MB_OK);
        return -1;
    }
    }
    if (param) *param = t;
    if (point)
        for (int k = 0; k < 3; ++k) point[k] = at[k];
    return 0;
}

int GI_GetPointOnObjectNoOpt(const char* prompt, KV_OB* ob, double* param, double* point)
{
    return GI_GetPointOnObject(prompt, ob, param, nullptr, point);
}

int GI_GetDistanceOpt(const char* prompt, const double* base, int lowkind, double low,
                      int upkind, double up, int nonzero, int mode, char* options,
                      double* value)
{
    if (!value) return -1;
    std::string text = prompt ? prompt : "Choose a distance";
    // The default is put into the prompt once, before the loop. That stays correct because *value
    // does not change until an answer is accepted: "Radius " with 2.5 gives "Radius <2.5> ".
    if (mode == 1) {
        char shown[64];
        snprintf(shown, sizeof shown, "<%g> ", *value);
        text += shown;
    }
    for (;;) {
        // Set up afresh for each round, so nothing from a refused answer carries over into the
        // next request.
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = text.c_str();
        if (base) {
            gp.hasbase = 1;
            for (int k = 0; k < 3; ++k) gp.base[k] = base[k];
        }
        if (mode == 1 || mode == -1) gp.flags |= kGpAcceptEnter;
        gp.options = options;
        const int rc = GetDistance(&gp);
        EraseDynamicDraw();
        // In mode 1 Enter is an answer that leaves *value as it was, without passing it through
        // WithinBounds.
        if (rc == 1) return mode == 1 ? 0 : 1;
        if (rc == 3) {
            KeepChosenOption(options, gp.option);
            return 3;
        }
        if (rc != 0) return -2;
        if (WithinBounds(gp.number, kDistanceTexts, lowkind, low, upkind, up, nonzero)) {
            *value = gp.number;
            return 0;
        }
    }
}

int GI_GetDistance(const char* prompt, const double* base, int lowkind, double low, int upkind,
                   double up, int nonzero, int mode, double* value)
{
    return GI_GetDistanceOpt(prompt, base, lowkind, low, upkind, up, nonzero, mode, nullptr,
                             value);
}

int GI_GetNumber(const char* prompt, int lowkind, double low, int upkind, double up, int nonzero,
                 int integer, int has_default, double* value)
{
    if (!value) return -1;
    if (!prompt) prompt = "Choose a Number";
    for (;;) {
        // Works on a copy, so a refused answer does not replace the default shown in the next
        // round's prompt.
        double v = *value;
        char text[600];
        if (integer && has_default)
            snprintf(text, sizeof text, "%s <%d>: ", prompt, (int)*value);
        else if (has_default)
            snprintf(text, sizeof text, "%s <%g>: ", prompt, *value);
        else
            snprintf(text, sizeof text, "%s: ", prompt);
        ConsolePrompt(text);
        if (ReadNumberAnswer(text, 0, has_default, &v) != 0) return -2;
        if (!WithinBounds(v, kNumberTexts, lowkind, low, upkind, up, nonzero)) continue;
        // The test is one-sided on purpose: just above an integer passes and
        // is rounded down, just below it is refused.
        if (integer && std::fabs(std::fmod(v, 1.0)) > 1e-6) {
            ConsolePrintf("Number must be an integer. Please choose another number.\n");
            continue;
        }
        *value = integer ? std::floor(v + 0.125) : v;
        return 0;
    }
}

int GI_GetDirection(const double* base, int mode, double* direction)
{
    if (mode < -1 || mode > 1 || !direction) return -1;
    if (mode == 1 && !NormalizeOrZero(direction)) return -1;
    // Cleared before the first pick, so a cancel leaves a zero vector in the output.
    for (int k = 0; k < 3; ++k) direction[k] = 0;
    if (!base) return -1;
    for (;;) {
        double p[3];
        const int rc = GI_GetPoint("Direction", base, mode, p, nullptr, nullptr);
        if (rc != 0) return rc;
        double d[3] = {p[0] - base[0], p[1] - base[1], p[2] - base[2]};
        // A pick on the base itself has no direction and is asked for again. From base (1, 1, 0) a
        // pick at (4, 5, 0) gives (3, 4, 0), stored as (0.6, 0.8, 0).
        if (NormalizeOrZero(d)) {
            for (int k = 0; k < 3; ++k) direction[k] = d[k];
            return 0;
        }
    }
}

int GI_GetOption(const char* prompt, int count, const char* const* words, int mode, int* index)
{
    if (count < 1 || !words || !index) return -2;
    std::string options;
    for (int i = 0; i < count; ++i) {
        if (i) options += ' ';
        options += words[i] ? words[i] : "";
    }
    // This text must be freed, so the loop below leaves by break and not by return. If it is null,
    // words are still read, just without a prompt.
    char* text = MakePrompt(prompt, options.c_str());
    int result;
    for (;;) {
        if (text) ConsolePrompt(text);
        char word[256];
        if (!GetCommandWord(word, sizeof word)) {
            result = -2;
            break;
        }
        // Enter depends on the mode: 1 keeps the caller's index, -1 answers 1 with index -1, and
        // any other mode shows the prompt again.
        if (IsEnter(word)) {
            if (mode == 1) {
                result = 0;
                break;
            }
            if (mode == -1) {
                *index = -1;
                result = 1;
                break;
            }
            continue;
        }
        const int i = MatchOption(word, options.c_str());
        if (i >= 0) {
            *index = i;
            result = 0;
            break;
        }
        RefuseWord(word, ("Type one of " + options + (mode != 0 ? ", or Enter" : "") + ".\n").c_str());
    }
    free(text);
    return result;
}

int GI_AskYesNo(const char* text, int mode, int* answer)
{
    if (!answer) return -1;
    UINT type = mode == -1 ? MB_YESNOCANCEL : MB_YESNO;
    // Without this the box preselects Yes, so a default of No has to be asked for.
    if (mode == 1 && *answer == 0) type |= MB_DEFBUTTON2;
    const int id = MessageBox(MainWindow, text, " ", type);
    // The caller's answer is left untouched on Cancel, a button that just mode -1 offers.
    if (id == IDCANCEL) return -2;
    *answer = id == IDYES ? 1 : 0;
    return 0;
}

int GI_NthWord(char* text, int n)
{
    if (!text) return -1;
    // The word is built in a buffer of its own because text is both source and target. Copying
    // back cannot overrun, since a word is no longer than the text it came from: "12 abc 7" with n
    // 1 becomes "abc".
    char word[64] = "";
    const int found = CopyNthWord(word, sizeof word, text, n);
    memcpy(text, word, strlen(word) + 1);
    return found ? 0 : -1;
}

int GI_GetObjects(const char* prompt, int filter, int* count, KV_OB*** objects)
{
    if (!count || !objects) return -1;
    *count = 0;
    *objects = nullptr;
    constexpr int kMost = 1000;
    auto* list = static_cast<KV_OB**>(calloc(kMost, sizeof(KV_OB*)));
    if (!list) return -1;
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = prompt;
    go.typefilter = filter;
    // The picks are written straight into this array, so max must not exceed the number of entries
    // allocated.
    go.objects = list;
    go.min = 1;
    go.max = kMost;
    if (GetObjList(&go) != 0 || go.count < 1) {
        free(list);
        return -2;
    }
    *count = go.count;
    *objects = list;
    return 0;
}

int GI_NotifyPick(KV_OB*, const double*)
{
    return 0;
}
