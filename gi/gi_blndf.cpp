// gi_blndf.cpp - blndf and cap.
#include "gi/gi_blndf.h"

#include "gi/gi_util.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_rail_fit.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "view/getobj.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>

namespace {

// The stations sit at fractions 0, 1/3, 2/3 and 1 of each side's parameter domain. They serve the
// preview sections and test the side; the final fit works from the parameter curves, not from
// them.
constexpr int kBlndfStations = 4;
constexpr int kBlndfFitDepth = 6;
constexpr double kBlndfTolFloor = 1e-6;
// In degrees, because the prompt that uses it runs before blndf converts the answer to radians.
constexpr double kBlndfAngleFloor = 0.01;

void DropBlndf(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

double DistBlndf(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// One side of the blend.
struct BLNDFSIDE {
    KV_FACE* face;
    KV_OB* curve;
    double pick[3];
    // Borrowed from the face's edge while owned is 0, so it must not be changed or deleted then.
    KV_CURVE* pcrv;
    // 1 when pcrv is a fitted curve or a copy, which FreeSidesBlndf has to delete.
    int owned;
    // Starts as 1 when the pick was nearer the curve's end and is toggled once more for an edge
    // that runs against its 3-D curve. Two reversals cancel: a pick near the end of such an edge
    // gives 0, and the p-curve is used as it stands.
    int rev;
    double P[kBlndfStations][3];
    // Unit vectors across the curve in the face's tangent plane, one for each point in P.
    double B[kBlndfStations][3];
};

// The face, then the curve on it: 0, or -1 cancelled.
int PickBlndfSide(int i, BLNDFSIDE* s)
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = i ? "Second face" : "First face";
    go.typefilter = kGoFace;
    go.flags |= kGoNoHighlight;
    // The type is tested as well as the return code, since the cast below relies on it.
    if (GetObj(&go) != 0 || kv_type(go.object) != KV_FACE_ID) return -1;
    s->face = static_cast<KV_FACE*>(go.object);
    GI_UnhighlightObject(s->face);
    InitGetObj(&go);
    go.prompt = i ? "Curve on second face (select near start)" : "Curve on first face (select near start)";
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0 || !go.object) return -1;
    s->curve = go.object;
    for (int k = 0; k < 3; ++k) s->pick[k] = go.pickpoint[k];
    return 0;
}

// 1 when the curve's end lies nearer its pick point than its start.
int NearerEndBlndf(KV_OB* curve, const double* pick)
{
    double d[2], a[3], b[3];
    // A curve that cannot be evaluated counts as picked near its start, and so does a tie, so the
    // direction stays as it is.
    if (kv_domain(curve, d) != 0 || kv_eval1_0(d[0], curve, a) < 0 || kv_eval1_0(d[1], curve, b) < 0) return 0;
    return DistBlndf(b, pick) < DistBlndf(a, pick) ? 1 : 0;
}

// The parameter curve of the face's edge that holds the curve, or whose
// twin holds it (edges keep no link back from their curves): *rev toggled
// when that edge runs against the 3-D curve.  Null when none does.
KV_CURVE* EdgePcrvBlndf(KV_FACE* face, KV_OB* curve, int* rev)
{
    KV_BOUNDARY* b = face->ob;
    // Loops and their edges are circular lists, so each walk stops when next comes back to the
    // head instead of waiting for null.
    for (; b; b = b->next == face->ob ? nullptr : b->next) {
        KV_TEDGE* te = b->te0;
        for (; te; te = te->next == b->te0 ? nullptr : te->next)
            if (te->edge == curve || (te->twin && te->twin->edge == curve)) {
                *rev ^= te->revedge ? 1 : 0;
                // The edge keeps ownership; the caller gets the pointer with owned left at 0.
                return te->pedge;
            }
    }
    return nullptr;
}

// The side's parameter curve running the way it is used: a copy reversed
// when it is the edge's own.  0, or -1.
int OrientBlndf(BLNDFSIDE* s)
{
    if (!s->rev) return 0;
    // An edge's own p-curve is part of the face, and reversing it in place would alter the picked
    // object. A fitted curve is already private and is reversed directly.
    if (!s->owned) {
        KV_OB* copy = kv_copy(s->pcrv);
        if (!copy) return -1;
        s->pcrv = static_cast<KV_CURVE*>(copy);
        s->owned = 1;
    }
    kv_crv_reverse_ring(s->pcrv);
    return 0;
}

// The four stations of the side: 0, -1 when the curve fails, -2 when the
// face fails.
int StationsBlndf(BLNDFSIDE* s)
{
    double d[2];
    if (kv_domain(s->pcrv, d) != 0) return -1;
    for (int k = 0; k < kBlndfStations; ++k) {
        const double f = k / (double)(kBlndfStations - 1);
        // Weighting both ends gives exactly d[1] at the last station, where f is 1, so rounding
        // cannot push the evaluation past the domain.
        const double t = d[0] * (1 - f) + d[1] * f;
        double uv[3], duv[3];
        // The last station asks for the derivative from the other side, because the domain ends
        // there and no curve follows it.
        if (kv_eval1_tan_curv(t, s->pcrv, k == kBlndfStations - 1 ? -1 : 1, uv, duv, nullptr) < 0) return -1;
        double Su[3], Sv[3], N[3];
        if (kv_srf_normal_partials(uv[0], uv[1], s->face->srf, 1, s->P[k], Su, Sv, N) < 0) return -2;
        double T[3], B[3];
        // Chain rule: the 3-D tangent is u' times Su plus v' times Sv.
        for (int c = 0; c < 3; ++c) T[c] = duv[0] * Su[c] + duv[1] * Sv[c];
        // B is N x T. With N = (0,0,1) and T = (1,0,0) it is (0,1,0), so reversing the parameter
        // curve also flips B. That is why OrientBlndf has to run first.
        B[0] = N[1] * T[2] - N[2] * T[1];
        B[1] = N[2] * T[0] - N[0] * T[2];
        B[2] = N[0] * T[1] - N[1] * T[0];
        const double n = std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2]);
        // Written as a negation so that NaN fails too. A zero length means a vanishing tangent or
        // normal, which leaves no direction across the curve.
        if (!(n > 0)) return -2;
        for (int c = 0; c < 3; ++c) s->B[k][c] = B[c] / n;
    }
    return 0;
}

void FreeSidesBlndf(BLNDFSIDE* side)
{
    // Clearing the pointer and the flag makes a second call harmless, and a side that was never
    // prepared is skipped because its owned is 0.
    for (int i = 0; i < 2; ++i)
        if (side[i].owned) {
            DropBlndf(side[i].pcrv);
            side[i].pcrv = nullptr;
            side[i].owned = 0;
        }
}

int CancelBlndf(BLNDFSIDE* side)
{
    FreeSidesBlndf(side);
    return GI_Cancel();
}

// Shows candidate j's sections and asks for it: 0 with *answer, -2
// cancelled.  The sections leave the document again either way.
int OfferBlndf(const BLNDFSIDE* side, int j, int* answer)
{
    KV_OB* shown[kBlndfStations] = {};
    int added = 0;
    for (int k = 0; k < kBlndfStations; ++k) {
        // j holds two independent choices: j % 2 is the direction on the first side, j / 2 on the
        // second. Candidates 0 to 3 are thus (0,0), (1,0), (0,1) and (1,1).
        KV_SPLINE* bs = GI_BlndfSection(side[0].P[k], side[0].B[k], side[1].P[k], side[1].B[k], j % 2, j / 2);
        // As a curve the document keeps the object itself (a spline it
        // would replace), so that it can be found again to delete.
        KV_CURVE* sec = bs ? kv_crv_from_bs(bs) : nullptr;
        // Without a curve around it the spline still belongs to this function.
        if (!sec) DropBlndf(bs);
        // GI_AddObject frees what it cannot add.
        if (sec && GI_AddObject(sec) == 0) shown[added++] = sec;
    }
    for (int k = 0; k < added; ++k) GI_HighlightObject(shown[k]);
    const int rc = GI_AskYesNo("Do you want this blend", 1, answer);
    // Removed before the answer is looked at, so a refusal, an acceptance and a cancel all leave
    // the document without previews.
    GI_DeleteObjects(added, shown);
    return rc;
}

}  // namespace

KV_CURVE* GI_BlndfParamCurve(KV_FACE* face, KV_OB* curve, double tol, int* rev, int* owned)
{
    if (!face || !face->srf || !curve || !rev || !owned) return nullptr;
    *owned = 0;
    // The edge's p-curve is preferred because it needs no fitting; only this path touches *rev.
    if (KV_CURVE* pc = EdgePcrvBlndf(face, curve, rev)) return pc;
    if (kv_type(curve) != KV_CURVE_ID && kv_type(curve) != KV_SPLINE_ID) return nullptr;
    double d[2];
    if (kv_domain(curve, d) != 0) return nullptr;
    KV_SPLINE* bs = nullptr;
    const int rc = kv_crv_to_face_uv(face->srf, curve, d[0], nullptr, nullptr, d[1], nullptr, nullptr,
                                     tol / 2, kBlndfFitDepth, &bs);
    // A failed fit may still have produced a spline, so it is deleted here before null is
    // returned.
    if (rc < 0 || !bs) {
        DropBlndf(bs);
        return nullptr;
    }
    KV_CURVE* pc = kv_crv_from_bs(bs);
    if (!pc) {
        DropBlndf(bs);
        return nullptr;
    }
    *owned = 1;
    return pc;
}

KV_SPLINE* GI_BlndfSection(const double* P0, const double* B0, const double* P1, const double* B1,
                           int s0, int s1)
{
    const double d = DistBlndf(P0, P1);
    // The sign carries the choice of direction; the length is a third of the chord either way.
    // Coinciding points give 0 and collapse all four control points.
    const double a = s0 ? d / 3 : -d / 3;
    const double b = s1 ? d / 3 : -d / 3;
    double cv[12];
    for (int c = 0; c < 3; ++c) {
        // With P0 = (0,0,0), P1 = (3,0,0), both B = (1,0,0) and both flags 1, the control points
        // lie at x = 0, 1, 2 and 3: a straight, evenly spaced section. With s0 = 0 the second one
        // moves to x = -1.
        cv[c] = P0[c];
        cv[3 + c] = P0[c] + a * B0[c];
        cv[6 + c] = P1[c] - b * B1[c];
        cv[9 + c] = P1[c];
    }
    KV_SPLINE* bs = nullptr;
    if (GK_ConvertBezierToKV_SPLINE(3, 0, 4, cv, &bs) != 0) return nullptr;
    return bs;
}

int blndf()
{
    GI_BeginAction();
    // Zeroed so that owned is 0 on both sides and CancelBlndf can run at any later point.
    BLNDFSIDE side[2] = {};
    for (int i = 0; i < 2; ++i)
        if (PickBlndfSide(i, &side[i]) != 0) return GI_Cancel();
    double tol = kv_tol_coarse, angle = kv_angle_tol;
    if (GI_GetNumber("Fitting tolerance", 1, kBlndfTolFloor, 0, 0.0, 0, 0, 1, &tol) != 0 ||
        GI_GetNumber("Angle tolerance (in degrees)", 1, kBlndfAngleFloor, 0, 0.0, 0, 0, 1, &angle) != 0)
        return GI_Cancel();
    angle *= M_PI / 180;
    // Must come before GI_BlndfParamCurve, which toggles this value instead of setting it.
    for (BLNDFSIDE& s : side) s.rev = NearerEndBlndf(s.curve, s.pick);
    static const char* const kNoCurve[2] = {"Unable to use first face or curve.",
                                            "Unable to use second face or curve."};
    static const char* const kBadCurve[2] = {"Unable to use first curve.", "Unable to use second curve."};
    static const char* const kBadFace[2] = {"Unable to use first face.", "Unable to use second face."};
    for (int i = 0; i < 2; ++i) {
        side[i].pcrv = GI_BlndfParamCurve(side[i].face, side[i].curve, tol, &side[i].rev, &side[i].owned);
        if (!side[i].pcrv) {
            GI_Printf("%s", kNoCurve[i]);
            return CancelBlndf(side);
        }
    }
    for (int i = 0; i < 2; ++i) {
        // Orientation comes first so that station k on one side faces station k on the other, both
        // counted from the picked ends.
        const int rc = OrientBlndf(&side[i]) != 0 ? -1 : StationsBlndf(&side[i]);
        if (rc != 0) {
            GI_Printf("%s", rc == -1 ? kBadCurve[i] : kBadFace[i]);
            return CancelBlndf(side);
        }
    }
    GI_Printf("There are 4 possible blend surfaces.");
    for (BLNDFSIDE& s : side) {
        GI_UnhighlightObject(s.face);
        GI_UnhighlightObject(s.curve);
    }
    int j = 0, answer = 0;
    for (;;) {
        if (OfferBlndf(side, j, &answer) != 0) return CancelBlndf(side);
        if (answer) break;
        // Refusing the fourth candidate starts again at the first; the loop ends only on a yes or
        // a cancel.
        j = (j + 1) % 4;
    }
    // Takes the same split of j as the previews, so the fitted surface follows the sections that
    // were accepted.
    KV_OB* srf = kv_rail_fit(side[0].face->srf, side[1].face->srf, side[0].pcrv, side[1].pcrv, j % 2,
                             j / 2, tol, angle);
    FreeSidesBlndf(side);
    if (!srf || GI_AddObjectAndDraw(&srf) != 0) return GI_Cancel();
    // Only the two curves are handed over for deletion, and only once the blend is in the
    // document; the faces stay.
    KV_OB* curves[2] = {side[0].curve, side[1].curve};
    GI_DeleteInputObjects(2, curves);
    GI_EndAction();
    return 1;
}

int cap()
{
    GI_BeginAction();
    GETOBJ go;
    InitGetObj(&go);
    go.typefilter = kGoShell;
    go.subfilter = 0x4000000;  // open shells
    if (GetObj(&go) != 0 || !go.object) return GI_Cancel();
    KV_OB* picked = go.object;
    KV_SHELL* shell = nullptr;
    // The work is done on the converted shell, which is deleted on the failure paths below while
    // the picked object stays in the document.
    if (kv_convert_to_shell(picked, &shell) != 0 || !shell) return GI_Cancel();
    KV_OB* made = shell;
    if (shell->outer != 0) {
        GI_Printf("This shell is already closed.");
        DropBlndf(made);
        return GI_Cancel();
    }
    int status = 0;
    // A count of zero or less means that nothing was capped, so the shell is dropped instead of
    // replacing the original unchanged.
    if (kv_shell_cap_holes(shell, kv_tol_coarse, kv_tol_coarse, &status) <= 0) {
        GI_Printf("Could not find any planar holes to cap.");
        DropBlndf(made);
        return GI_Cancel();
    }
    GI_NotifyPick(picked, go.pickpoint);
    // Added before the original goes: a failed add keeps the picked shell.
    if (GI_AddObjectAndDraw(&made) != 0) return GI_Cancel();
    GI_DeleteObject(&picked);
    GI_EndAction();
    return 1;
}
