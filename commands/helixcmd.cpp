// helixcmd.cpp - Helix and Spiral.
//
// Both run one loop: "Base point" with its options until a curve is made
// or the user cancels.  A point starts the axis input from that base, an
// option the standing (Vertical), flat or around-a-curve input, a typed
// number sets the turns.  A builder that fails sends the loop back to
// "Base point"; a cancel inside any input step ends the command with 0.
#include "commands/helixcmd.h"

#include "commands/circleinput.h"
#include "commands/solidinput.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "gk/nurb.h"
#include "gk/rail_frame.h"
#include "gk/spiral.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/object/base/kv_ob.h"
#include "view/getobj.h"
#include "view/getpoint.h"
#include "view/prompts.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdio>

double HelixCommandTurns = 1.0;
double SpiralCommandTurns = 1.0;

void InitHelixSettings()
{
    HelixCommandTurns = 1.0;
    SpiralCommandTurns = 1.0;
}

namespace {

// Typed turns and NumTurns answers smaller than this do not count.
constexpr double kHelixMinTurns = 1e-6;

// The fitted record as a new spline; the record is freed either way.
KV_SPLINE* HelixSplineOf(int rc, GK_NURB* nurb)
{
    KV_SPLINE* out = rc >= 0 ? NurbToKvSpline(nurb) : nullptr;
    FreeNurb(nurb);
    return out;
}

// A helix or spiral about the frame's normal through its origin, from r0
// at the origin's height to r1 at `height`.
KV_SPLINE* HelixAboutAxis(const CPLANE* frame, double height, double r0, double r1, double turns)
{
    if (!frame || turns == 0.0 || !std::isfinite(turns)) return nullptr;
    double N[3], S[3];
    CplaneNormal(frame, N);
    for (int k = 0; k < 3; ++k) S[k] = frame->origin[k] + frame->xaxis[k];
    const double pitch = height / std::fabs(turns);
    GK_NURB nurb = {};
    const int rc = GK_NurbFitToSpiral(frame->origin, N, S, pitch, turns, r0, r1,
                                      kHelixFitTolerance, &nurb);
    return HelixSplineOf(rc, &nurb);
}

// The helix command's state: which command, and its turns.
struct HELIXRUN {
    int spiral;     // 0 Helix, 1 Spiral
    double* turns;  // the program-wide setting
};

// The ends of the command: highlights cleared and the viewports updated.
int HelixFinish(int result)
{
    UnhighlightAllObjects();
    UpdateViewports();
    return result;
}

// "AroundCurve": the picked curve and its end nearer the pick (1: the
// curve's end), with that end's point and the other's.  0 when cancelled
// or the curve has no ends to give.
int HelixPickCurve(KV_OB** curve, int* atend, double* near_pt, double* far_pt)
{
    GETOBJ go;
    InitGetObj(&go);
    go.prompt = "Choose a curve";
    go.typefilter = kGoCurve;
    if (GetObj(&go) != 0 || !go.object || kv_type(go.object) != KV_CURVE_ID) return 0;
    *curve = go.object;
    *atend = NearCurveEnd(go.object, go.pickpoint);
    auto* crv = static_cast<KV_CURVE*>(go.object);
    return kv_crv_end_pt(crv, *atend, near_pt) == 0 && kv_crv_end_pt(crv, 1 - *atend, far_pt) == 0;
}

// The around-curve answer: 1 with *made (possibly null: the loop asks
// again), 0 to end the command with 0.
int HelixAroundCurveStep(const HELIXRUN* run, KV_SPLINE** made)
{
    KV_OB* curve = nullptr;
    int atend = 0;
    double P[3], Q[3];
    if (!HelixPickCurve(&curve, &atend, P, Q)) return 0;
    CIRCLEREC begin, end;
    if (!run->spiral) {
        if (!GetCircleAroundCurve(curve, P, &begin, "Radius", 0)) return 0;
        *made = HelixAroundCurve(*run->turns, begin.radius, curve, atend);
    } else {
        if (!GetCircleAroundCurve(curve, P, &begin, "Begin radius", 1) ||
            !GetCircleAroundCurve(curve, Q, &end, "End radius", 1))
            return 0;
        if (begin.radius == 0.0 && end.radius == 0.0) return 0;
        *made = SpiralAroundCurve(*run->turns, begin.radius, end.radius, curve, atend);
    }
    UnhighlightAllObjects();
    return 1;
}

// The loop of both commands.
int HelixLoop(const HELIXRUN* run)
{
    for (;;) {
        char options[96];
        snprintf(options, sizeof options,
                 run->spiral ? "Vertical Flat AroundCurve NumTurns=%g"
                             : "Vertical AroundCurve NumTurns=%g",
                 *run->turns);
        GETPOINT gp;
        InitGetPoint(&gp);
        gp.prompt = "Base point";
        gp.options = options;
        gp.flags = kGpAcceptNumber;
        const int rc = GetPoint(&gp);
        if (rc == 7) {
            if (std::fabs(gp.number) >= kHelixMinTurns) *run->turns = gp.number;
            continue;
        }
        // The options by index; Helix has no "Flat".
        int option = rc == 3 ? gp.option : -1;
        if (option >= 1 && !run->spiral) ++option;
        KV_SPLINE* made = nullptr;
        CYLINDERREC cylinder;
        TCONEREC cone;
        if (rc == 0 && !run->spiral) {
            if (!GetCylinderFromBase(gp.point, &cylinder)) return HelixFinish(0);
            made = HelixFromCylinder(&cylinder, *run->turns);
        } else if (rc == 0) {
            if (!GetTruncatedConeFromBase(gp.point, &cone)) return HelixFinish(0);
            made = SpiralFromCone(&cone, *run->turns);
        } else if (option == 0 && !run->spiral) {
            if (!GetVerticalCylinder(&cylinder)) return HelixFinish(0);
            made = HelixFromCylinder(&cylinder, *run->turns);
        } else if (option == 0) {
            if (!GetVerticalTruncatedCone(&cone)) return HelixFinish(0);
            made = SpiralFromCone(&cone, *run->turns);
        } else if (option == 1) {
            // Flat: from the second radius to the first, in the circles' plane.
            CIRCLEREC second, first;
            if (!GetCenterTwoRadii(&second, &first, nullptr, nullptr, nullptr))
                return HelixFinish(0);
            cone.frame = first.frame;
            cone.r1 = second.radius;
            cone.r2 = first.radius;
            cone.height = 0.0;
            made = SpiralFromCone(&cone, *run->turns);
        } else if (option == 2) {
            if (!HelixAroundCurveStep(run, &made)) return HelixFinish(0);
        } else if (option == 3) {
            double v = *run->turns;
            if (GetReal("Number of turns", 1, &v) != 0) return HelixFinish(0);
            *run->turns = std::fabs(v) < kHelixMinTurns ? 1.0 : v;
            continue;
        } else {
            return HelixFinish(0);
        }
        if (made) return HelixFinish(AddKvObject(made) ? 1 : 0);
    }
}

}  // namespace

KV_SPLINE* HelixFromCylinder(const CYLINDERREC* cylinder, double turns)
{
    if (!cylinder) return nullptr;
    return HelixAboutAxis(&cylinder->circle.frame, cylinder->height, cylinder->circle.radius,
                          cylinder->circle.radius, turns);
}

KV_SPLINE* SpiralFromCone(const TCONEREC* cone, double turns)
{
    if (!cone) return nullptr;
    return HelixAboutAxis(&cone->frame, cone->height, cone->r1, cone->r2, turns);
}

KV_SPLINE* SpiralAroundCurve(double turns, double begin_radius, double end_radius, KV_OB* curve,
                             int reverse)
{
    if (!curve || kv_type(curve) != KV_CURVE_ID) return nullptr;
    GK_NURB rail = {};
    if (!KvCurveToNurb(&rail, static_cast<KV_CURVE*>(curve))) return nullptr;
    if (reverse && GK_ReverseNurb(&rail) != GK_SUCCESS) {
        FreeNurb(&rail);
        return nullptr;
    }
    const double t0 = NurbDomainStart(&rail), t1 = NurbDomainEnd(&rail);
    GK_RAIL_FRAME frame;
    if (GK_Get1RailFrames(nullptr, &rail, 1, &t0, &frame) != GK_SUCCESS) {
        FreeNurb(&rail);
        return nullptr;
    }
    double S[3];
    for (int k = 0; k < 3; ++k) S[k] = frame.origin[k] + frame.x_axis[k];
    GK_NURB helix = {};
    const int rc = GK_NurbFitToSweptHelix(&rail, t0, t1, S, 0.0, turns, begin_radius, end_radius,
                                          kHelixPointsPerTurn, &helix, nullptr);
    FreeNurb(&rail);
    return HelixSplineOf(rc == GK_SUCCESS ? 0 : -1, &helix);
}

KV_SPLINE* HelixAroundCurve(double turns, double radius, KV_OB* curve, int reverse)
{
    return SpiralAroundCurve(turns, radius, radius, curve, reverse);
}

int HelixCommand()
{
    const HELIXRUN run = {0, &HelixCommandTurns};
    return HelixLoop(&run);
}

int SpiralCommand()
{
    const HELIXRUN run = {1, &SpiralCommandTurns};
    return HelixLoop(&run);
}
