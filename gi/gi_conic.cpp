// gi_conic.cpp - ellipse and conic.
#include "gi/gi_conic.h"

#include "gi/gi_util.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/kv_vtol.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cstring>

namespace {

// The curve into the document: 1 added, 0 cancelled.
int AddCurveConic(KV_SPLINE* bs)
{
    KV_OB* holder = bs;
    // A nonzero answer from the document ends through GI_Cancel, whose result becomes the
    // handler's own, so callers can return this function's value directly.
    if (GI_AddObjectAndDraw(&holder) != 0) return GI_Cancel();
    GI_EndAction();
    return 1;
}

}  // namespace

int ellipse()
{
    GI_BeginAction();
    double O[3], A[3], B[3], S[3], E[3];
    if (GI_GetPoint("Ellipse center", nullptr, 0, O, nullptr, nullptr) != 0) return GI_Cancel();
    if (GI_GetPoint("Major axis point", O, 0, A, nullptr, nullptr) != 0) return GI_Cancel();
    if (GI_GetPoint("Minor axis point", O, 0, B, nullptr, nullptr) != 0) return GI_Cancel();
    // Untrimmed, the ellipse starts and ends at the major axis point.
    for (int k = 0; k < 3; ++k) S[k] = E[k] = A[k];
    int trimmed = 0;
    if (GI_AskYesNo("Do you want a trimmed ellipse?", 1, &trimmed) != 0) return GI_Cancel();
    if (trimmed) {
        if (GI_GetPoint("Starting point angle", O, 0, S, nullptr, nullptr) != 0)
            return GI_Cancel();
        if (GI_GetPoint("End point angle", O, 0, E, nullptr, nullptr) != 0) return GI_Cancel();
    }
    KV_SPLINE* bs = nullptr;
    // The status and the pointer are both tested, so a zero status without a curve still ends in
    // the message. In the untrimmed case S and E both equal A here.
    if (kv_ellipse_arc(O, A, B, S, E, &bs) != 0 || !bs) {
        // Its one message and no cancel line.
        GI_Printf("These data do not define a valid ellipse.");
        GI_EndAction();
        return 0;
    }
    return AddCurveConic(bs);
}

int conic()
{
    GI_BeginAction();
    double rho = 0.5;
    double P0[3], M[3], P2[3], P[3];
    if (GI_GetPoint("Start of conic", nullptr, 0, P0, nullptr, nullptr) != 0) return GI_Cancel();
    if (GI_GetPoint("Middle control vertex", P0, 0, M, nullptr, nullptr) != 0) return GI_Cancel();
    GI_DrawSegment(P0, M, -1, 0);
    if (GI_GetPoint("End of conic", M, 0, P2, nullptr, nullptr) != 0) return GI_Cancel();
    GI_DrawSegment(P2, M, -1, 0);
    // The buffer goes in holding the option word and is compared again after the prompt, so the
    // text here and in the strcmp below must stay the same.
    char option[64] = "Rho";
    const int got = GI_GetPointOpt("Rho/<Shoulder point>", option, M, -1, P, 0, 0);
    KV_SPLINE* bs = nullptr;
    // The rho builder would take a flat triangle and draw a line.
    double normal[3];
    // Zero means the three points gave a normal, that is, they are not in line. The normal itself
    // is not used afterwards.
    const bool triangle = kv_normal_3pt(P0, M, P2, 3, normal) == 0;
    // A result of 0 is a picked shoulder point, now in P; 3 with the option text is the request to
    // give rho as a number. Other results cancel.
    if (got == 0) {
        kv_conic_pt(P0, M, P2, P, &bs);
    } else if (got == 3 && strcmp(option, "Rho") == 0) {
        if (GI_GetNumber("rho", 2, 0.0, 2, 1.0, 1, 0, 1, &rho) != 0) return GI_Cancel();
        // With a flat triangle nothing is built, bs stays null and control falls through to the
        // messages below.
        if (triangle) kv_conic_rho(P0, M, P2, rho, &bs);
    } else {
        return GI_Cancel();
    }
    // The builders' return codes are not looked at: a null bs is the single sign of failure for
    // both the shoulder and the rho path.
    if (!bs) {
        GI_Printf("These data do not define a valid conic.");
        GI_Printf("The start, middle and end points must form a triangle.");
        GI_Printf("Shoulder point must be inside this triangle.");
        GI_Printf("Rho values must be strictly between zero and one.");
        return GI_Cancel();
    }
    return AddCurveConic(bs);
}
