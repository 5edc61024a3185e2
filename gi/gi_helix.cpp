// gi_helix.cpp - helix and torhelix.
#include "gi/gi_helix.h"

#include "core/remembered.h"
#include "gi/gi_util.h"
#include "gk/gkmath.h"
#include "gk/nurb_ev.h"
#include "gk/primitive.h"
#include "gk/spiral.h"
#include "gk/transfrm.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/object/base/kv_init.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Remembered from one helix to the next; every answer replaces its value.
double HelixPitch = 1.0;
double HelixStartRadius = 1.0;
double HelixEndRadius = 1.0;
double HelixTurns = 1.0;
const RememberedAnswers kHelixRemembered(HelixPitch, HelixStartRadius, HelixEndRadius, HelixTurns);

// A unit direction from base to a picked point, with the caller's prompt;
// a point on base is asked again.
int DirectionHelix(const char* prompt, const double* base, double* dir)
{
    // Ends with a usable direction or with the prompt's own nonzero code, which is passed on. A
    // pick on base has no length to scale to 1, so the unit vector call fails and the prompt is
    // repeated.
    for (;;) {
        double p[3];
        const int rc = GI_GetPoint(prompt, base, 0, p, nullptr, nullptr);
        if (rc != 0) return rc;
        const double d[3] = {p[0] - base[0], p[1] - base[1], p[2] - base[2]};
        if (GK_UnitVector(3, d, dir) == 0) return 0;
    }
}

// Frees the arrays but not the record, which callers keep on the stack. The pointers are cleared,
// so a second call does nothing, and a zeroed record that was never filled can be passed too.
void FreeArraysHelix(GK_NURB* n)
{
    free(n->cv);
    free(n->knot);
    n->cv = nullptr;
    n->knot = nullptr;
}

// The fitted record into the document: its arrays freed, the spline added.
int AddFittedHelix(GK_NURB* fitted)
{
    KV_SPLINE* bs = nullptr;
    GK_ConvertNurbToKV_SPLINE(fitted, &bs);
    // The record's arrays are released whether or not the conversion gave a spline, so neither
    // exit below has to free them.
    FreeArraysHelix(fitted);
    if (!bs) return GI_Cancel();
    KV_OB* holder = bs;
    if (GI_AddObjectAndDraw(&holder) != 0) return GI_Cancel();
    // This ends the action that helix began, so adding the curve has to be the command's last
    // step.
    GI_EndAction();
    return 1;
}

}  // namespace

int GI_TorHelixCurve(const double* O, const double* S, const double* U, double diameter,
                     int turns, double tol, KV_SPLINE** out, const char** fault)
{
    // These two are checked first because they are written to next. After that, even a null point
    // leaves the caller with a null spline and a null message.
    if (!out || !fault) return -1;
    *out = nullptr;
    *fault = nullptr;
    if (!O || !S || !U) return -1;
    // S lies on the tube's outer equator.
    const double r = diameter / 2, R = GK_Distance(3, S, O) - r;
    // The two radii add up to the distance from O to S. With S 10 away from O and a diameter of 4,
    // r is 2 and R is 8.
    GK_Torus torus;
    if (GK_SetTorus(r, R, &torus) < 0) {
        *fault = "Unable to create torus.";
        return -1;
    }
    // Zeroed so that the arrays can be freed even if the fit fails before it allocates them.
    GK_NURB fitted = {};
    if (GK_NurbFitToTorusSpiral(&torus, turns, tol, &fitted) < 0) {
        FreeArraysHelix(&fitted);
        *fault = "Unable to create toridal helix.";
        return -1;
    }
    // The frame: the torus' x axis toward S, its z axis up.
    double X[3], Y[3], N[3];
    const double OS[3] = {S[0] - O[0], S[1] - O[1], S[2] - O[2]};
    const double OU[3] = {U[0] - O[0], U[1] - O[1], U[2] - O[2]};
    // The tests form a chain because each needs the result of the one before. Failures only set
    // the message, so that the fitted arrays are freed in one place below.
    if (GK_UnitVector(3, OS, X) != 0) {
        *fault = "Center and Start point are too close together.";
    } else if (GK_UnitVector(3, OU, Y) != 0) {
        *fault = "Center and Up point are too close together.";
    } else {
        // The up direction need not be square to X, so its part along X is removed and the rest is
        // scaled to length 1. With X = (1,0,0) and Y = (0.6,0,0.8), along is 0.6, off is (0,0,0.8)
        // and Y becomes (0,0,1). If U lies on the line through O and S nothing is left, which is
        // the third message.
        const double along = GK_DotProduct(3, Y, X);
        const double off[3] = {Y[0] - along * X[0], Y[1] - along * X[1], Y[2] - along * X[2]};
        if (GK_UnitVector(3, off, Y) != 0)
            *fault = "Line from Center to Start is too close to Up point.";
    }
    if (*fault) {
        FreeArraysHelix(&fitted);
        return -1;
    }
    // Up cross X, in this order, gives a right-handed frame. For X = (1,0,0) and Y = (0,0,1) it is
    // (0,1,0), and the matrix below is then the identity.
    double YxX[3];
    GK_CrossProduct(Y, X, YxX, nullptr);
    GK_UnitVector(3, YxX, N);
    GK_XFORM place;
    GK_IdentityXform(place);
    // The columns are the images of the torus' x, y and z axes, so Y, the up direction, goes into
    // the third one. Only the rotation is set; the move away from the origin comes with the shift
    // below.
    for (int k = 0; k < 3; ++k) {
        place[k][0] = X[k];
        place[k][1] = N[k];
        place[k][2] = Y[k];
    }
    GK_XformNurb(place, &fitted);
    // Started exactly at S, whatever the fit's start.
    double start[3];
    // The start has to be read after the rotation, since the shift is measured from the rotated
    // curve to S.
    GK_EvNurbStartPoint(&fitted, start);
    const double shift[3] = {S[0] - start[0], S[1] - start[1], S[2] - start[2]};
    GK_XFORM move;
    GK_GetTranslationXform(shift, move);
    GK_XformNurb(move, &fitted);
    GK_ConvertNurbToKV_SPLINE(&fitted, out);
    FreeArraysHelix(&fitted);
    return *out ? 0 : -1;
}

// Asks for the axis, a start direction, the pitch, two radii and the turns, and then fits the
// curve. Any cancelled prompt ends the command, but answers already stored in the remembered
// values stay.
int helix()
{
    GI_BeginAction();
    double A[3], Z[3], D[3];
    if (GI_GetPoint("Axis start", nullptr, 0, A, nullptr, nullptr) != 0) return GI_Cancel();
    if (DirectionHelix("Axis end", A, Z) != 0) return GI_Cancel();
    if (DirectionHelix("Start of helix (direction)", A, D) != 0) return GI_Cancel();
    // One unit from the axis start, so it carries only the picked direction; the radii are asked
    // for and passed separately.
    const double S[3] = {A[0] + D[0], A[1] + D[1], A[2] + D[2]};
    if (GI_GetDistance("Pitch (0 for a spiral)", nullptr, 0, 0.0, 0, 0.0, 0, 1, &HelixPitch) != 0)
        return GI_Cancel();
    for (;;) {
        if (GI_GetDistance("Start radius", A, 0, 0.0, 0, 0.0, 0, 1, &HelixStartRadius) != 0)
            return GI_Cancel();
        if (GI_GetDistance("End radius", A, 0, 0.0, 0, 0.0, 0, 1, &HelixEndRadius) != 0)
            return GI_Cancel();
        // Without pitch, equal radii would only go round a circle. Both radii are asked for again,
        // since either may be the wrong one.
        if (HelixPitch == 0.0 && HelixEndRadius == HelixStartRadius) {
            GI_Printf("Spirals must have different starting and ending radii.");
        } else if (HelixStartRadius == 0.0 && HelixEndRadius == 0.0) {
            GI_Printf("At least one radius must be nonzero.");
        } else {
            break;
        }
    }
    for (;;) {
        if (GI_GetNumber("Number of turns (<0 for left handed)", 0, 0.0, 0, 0.0, 0, 0, 1,
                         &HelixTurns) != 0)
            return GI_Cancel();
        if (HelixTurns != 0.0) break;
        GI_Printf("The number of turns must be nonzero.");
    }
    double coarse = 0.01, fine = 0.001;
    kv_get_tol_coarse(&coarse);
    kv_get_tol_fine(&fine);
    // One percent of the larger radius, but no finer than the coarse tolerance. Radii 5 and 8 give
    // 0.08; with a coarse tolerance of 0.01, radii of 0.5 give 0.01 and not 0.005.
    double tol = std::max(0.01 * std::max(HelixStartRadius, HelixEndRadius), coarse);
    if (GI_AskFitTolerance() &&
        GI_GetNumber("Fitting tolerance", 1, fine, 0, 0.0, 0, 0, 1, &tol) != 0)
        return GI_Cancel();
    GK_NURB fitted = {};
    if (GK_NurbFitToSpiral(A, Z, S, HelixPitch, HelixTurns, HelixStartRadius, HelixEndRadius,
                           tol, &fitted) < 0) {
        FreeArraysHelix(&fitted);
        return GI_Cancel();
    }
    return AddFittedHelix(&fitted);
}

int torhelix()
{
    GI_BeginAction();
    double tol = 0.01;
    kv_get_tol_coarse(&tol);
    double O[3], S[3], U[3];
    if (GI_GetPoint("Torus center", nullptr, 0, O, nullptr, nullptr) != 0) return GI_Cancel();
    double D = 0;
    for (;;) {
        if (GI_GetPoint("Start of toridal helix", nullptr, 0, S, nullptr, nullptr) != 0)
            return GI_Cancel();
        D = GK_Distance(3, S, O);
        // The diameter prompt below gets 2 * tol and D as its limits, so D must be the larger one.
        // With a diameter of at most D, the tube radius can't exceed the radius of the torus: at D
        // = 10 and diameter 10 both are 5.
        if (2 * tol < D) break;
        GI_Printf("Start is too close to center.");
    }
    double diameter = 0;
    if (GI_GetDistance("Helix diameter", S, 2, 2 * tol, 2, D, 0, 0, &diameter) != 0)
        return GI_Cancel();
    if (GI_GetPoint("Point above center (\"up\" direction)", O, 0, U, nullptr, nullptr) != 0)
        return GI_Cancel();
    double turns = 1;
    if (GI_GetNumber("Turn count", 1, 1.0, 1, 10000.0, 0, 1, 0, &turns) != 0) return GI_Cancel();
    KV_SPLINE* bs = nullptr;
    const char* fault = nullptr;
    // The turns are read as a double but the winding takes an integer.
    if (GI_TorHelixCurve(O, S, U, diameter, (int)turns, tol, &bs, &fault) != 0) {
        // A failed conversion leaves no message, so the pointer is tested before printing.
        if (fault) GI_Printf("%s", fault);
        return GI_Cancel();
    }
    KV_OB* holder = bs;
    if (GI_AddObjectAndDraw(&holder) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}
