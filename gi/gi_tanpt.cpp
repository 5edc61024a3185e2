// gi_tanpt.cpp - tan, perp, ctan and clspt.
#include "gi/gi_tanpt.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "kv/construct/curve/kv_crv_tan.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/kv_ob_closest.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <iterator>

namespace {

// Makes line segments and points from something picked on a curve or face. tan and perp share one
// path: RunTanPerp picks the object and point, settles a direction, and SegmentTanpt asks the
// length and adds the line. ctan and clspt pick for themselves, let the kernel find parameters on
// the object and evaluate those into points. Each handler starts with GI_BeginAction and leaves
// through GI_EndAction or GI_Cancel, which also ends the action.
constexpr int kMaxTangents = 16;

// Remembered for the rest of the run, each command its own.
double TanLength = 1.0;
double PerpLength = 1.0;
const RememberedAnswers kTanptRemembered(TanLength, PerpLength);

bool IsCurveTanpt(KV_OB* ob)
{
    const int t = kv_type(ob);
    return t == KV_CURVE_ID || t == KV_SPLINE_ID;
}

// "Length" from P along the unit D, then the segment: 1 added, 0 cancelled.
int SegmentTanpt(const double* P, const double* D, double* stored)
{
    // The prompt works on a local copy, so a cancelled question leaves the remembered length as it
    // was.
    double len = *stored;
    if (GI_GetDistance("Length", P, 2, 0.0, 0, 0.0, 1, 1, &len) != 0) return GI_Cancel();
    *stored = len;
    // D has unit length, so E lies exactly len from P: P (1, 0, 0), D (0, 1, 0) and len 2.5 give E
    // (1, 2.5, 0).
    double E[3];
    for (int k = 0; k < 3; ++k) E[k] = P[k] + len * D[k];
    if (GI_AddLine(P, E) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

// mode 0 tan, 1 perp.
int RunTanPerp(int mode)
{
    GI_BeginAction();
    int is_curve = 0;
    KV_OB* ob = nullptr;
    double prm[2] = {0, 0}, P[3], T[3], D[3];
    if (GI_PickPointOnCurveOrFace(&is_curve, &ob, prm, P) != 0) return GI_Cancel();
    if (is_curve) {
        if (kv_eval1_tan_curv(prm[0], ob, 1, P, T, nullptr) < 0) return GI_Cancel();
    } else {
        if (kv_srf_pt_normal(prm[0], prm[1], ob, 1, P, T) < 0) return GI_Cancel();
    }
    // The curve's tangent (perp) or the face's normal (tan) would be the
    // direction input's reference, which it does not use.
    if ((mode == 0) != (is_curve != 0)) {
        if (GI_GetDirection(P, 0, D) != 0) return GI_Cancel();
    } else {
        // Reached by tan on a curve, where T is the tangent, and by perp on a face, where T is the
        // normal; the other two pairings have to ask for a direction.
        for (int k = 0; k < 3; ++k) D[k] = T[k];
    }
    return SegmentTanpt(P, D, mode == 0 ? &TanLength : &PerpLength);
}

// A curve of the picked curve or spline for the routines that take one;
// *owned is set when it is a copy.
KV_CURVE* AsCurveTanpt(KV_OB* ob, bool* owned)
{
    *owned = false;
    if (kv_type(ob) == KV_CURVE_ID) return static_cast<KV_CURVE*>(ob);
    if (kv_type(ob) != KV_SPLINE_ID) return nullptr;
    // The conversion works on a copy, so the picked spline never becomes part of a curve that ctan
    // deletes. If it fails, the copy is still ours and is deleted here.
    KV_OB* copy = kv_copy(ob);
    if (!copy) return nullptr;
    KV_CURVE* c = kv_crv_from_bs(static_cast<KV_SPLINE*>(copy));
    if (!c) {
        kv_delete(&copy);
        return nullptr;
    }
    *owned = true;
    return c;
}

}  // namespace

// The outputs count only when the result is 0: is_curve and object are already written when the
// point prompt is cancelled, and its code is returned after the highlight is gone.
int GI_PickPointOnCurveOrFace(int* is_curve, KV_OB** object, double* params, double* point)
{
    if (!is_curve || !object || !params || !point) return -1;
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve | kGoFace;
    const int rc = GetObj(&go);
    if (rc != 0) return rc;
    KV_OB* ob = go.object;
    const char* prompt;
    if (kv_type(ob) == KV_CURVE_ID) {
        *is_curve = 1;
        prompt = "Point on curve";
    } else if (kv_type(ob) == KV_FACE_ID) {
        *is_curve = 0;
        prompt = "Point on face";
    } else {
        return -1;
    }
    GI_HighlightObject(ob);
    const int got = GI_GetPointOnObjectNoOpt(prompt, ob, params, point);
    GI_UnhighlightObject(ob);
    *object = ob;
    return got;
}

// Without parameters this is an overload beside the math library's tan(double), not a replacement
// for it.
int tan()
{
    return RunTanPerp(0);
}

int perp()
{
    return RunTanPerp(1);
}

// Asks for the tangency parameters as seen from P, then turns each into a line from P to the
// evaluated curve point.
int ctan()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0) return GI_Cancel();
    KV_OB* ob = go.object;
    GI_HighlightObject(ob);
    double P[3];
    if (GI_GetPoint("Point on desired tangent line(s)", nullptr, 0, P, nullptr, nullptr) != 0)
        return GI_Cancel();
    bool owned = false;
    KV_CURVE* crv = AsCurveTanpt(ob, &owned);
    double d[2];
    double params[kMaxTangents];
    int kinds[kMaxTangents];
    int count = 0, status = 0;
    // If the conversion or the domain query fails, count stays 0 and the command ends with "No
    // tangents found."
    if (crv && kv_domain(crv, d) == 0)
        kv_crv_tan_from_pt(crv, P, nullptr, d[0], d[1], kMaxTangents, params, kinds, &count,
                           &status);
    GI_UnhighlightObject(ob);
    // The arrays hold kMaxTangents entries, so a reported count of 20 is read as 16.
    if (count > kMaxTangents) count = kMaxTangents;
    KV_OB* lines[kMaxTangents];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        double Q[3];
        // A parameter that cannot be evaluated is skipped, so n, not count, says how many lines
        // exist.
        if (kv_eval1_0(params[i], crv, Q) < 0) continue;
        if (KV_OB* line = kv_crv_line(P, Q, 3)) lines[n++] = line;
    }
    // Deleted only after the loop, which still evaluates crv; a picked curve is not owned and must
    // stay.
    if (owned) {
        KV_OB* c = crv;
        kv_delete(&c);
    }
    if (n == 0) {
        GI_Printf("No tangents found.");
        return GI_Cancel();
    }
    if (n == 1) {
        if (GI_AddObjectAndDraw(&lines[0]) != 0) return GI_Cancel();
    } else if (GI_AddObjectArray(&n, lines) != 0) {
        return GI_Cancel();
    }
    GI_EndAction();
    return 1;
}

// Adds either a segment to the nearest point or, when that point is close or the segment is
// declined, the point itself.
int clspt()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoCurve | kGoFace;
    if (GetObj(&go) != 0) return GI_Cancel();
    KV_OB* ob = go.object;
    GI_HighlightObject(ob);
    double P[3], Q[3];
    if (GI_GetPoint(nullptr, nullptr, 0, P, nullptr, nullptr) != 0) return GI_Cancel();
    // Set only when both the search and the evaluation succeed, so Q is valid whenever found is
    // true.
    bool found = false;
    if (kv_type(ob) == KV_FACE_ID) {
        // The trimmed face's own nearest point: the projection when it lies
        // on the face, else the nearest boundary point.
        double uv[2];
        found = kv_face_closest_uv(static_cast<KV_FACE*>(ob), P, uv) == 1 &&
                kv_eval2_0(uv[0], uv[1], ob, Q) >= 0;
    } else if (IsCurveTanpt(ob)) {
        double t = 0;
        found = kv_crv_closest_param(ob, P, 0, &t) == 0 && kv_eval1_0(t, ob, Q) >= 0;
    }
    if (!found) {
        GI_Printf("Unable to find a closest point.");
        return GI_Cancel();
    }
    double coarse = 0.01;
    kv_get_tol_coarse(&coarse);
    const double gap =
        std::sqrt((Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) +
                  (Q[2] - P[2]) * (Q[2] - P[2]));
    int segment = 0;
    // With a coarse tolerance of 0.01 the question appears only for gaps above 0.1; a gap of 0.05
    // gives a point at once.
    if (gap > 10.0 * coarse) {
        segment = 1;
        if (GI_AskYesNo("Create line segment from pick point to point on object?", 1, &segment) != 0)
            return GI_Cancel();
    }
    if (segment) {
        if (GI_AddLine(Q, P) != 0) return GI_Cancel();
    } else {
        // The point takes over the array it is given: a new one.
        KV_POINT* made = kv_bld_point(3, nullptr);
        if (!made) return GI_Cancel();
        for (int k = 0; k < 3; ++k) made->array[k] = Q[k];
        KV_OB* pt = made;
        if (GI_AddObjectAndDraw(&pt) != 0) return GI_Cancel();
    }
    GI_EndAction();
    return 1;
}
