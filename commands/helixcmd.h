// helixcmd.h - Helix and Spiral: fitted NURBS helices and spirals on a
// cylinder, a truncated cone, the construction plane or around a curve, and
// the four builders behind them.
//
// The builders fit a GK record within the tolerance kHelixFitTolerance
// (axis forms) or through 8 points per turn (around a curve), convert it
// to a new kernel spline and free the record.  Each returns the spline
// (the caller owns it) or null when the fit or the conversion fails.
#pragma once

#include "core/frames.h"
#include "kv/object/kv_types.h"
#include "view/draw.h"

// The turns of the next Helix and Spiral (1.0 at start-up, never written
// to the settings file).  Signed: a negative count winds clockwise about
// the axis.
extern double HelixCommandTurns;
extern double SpiralCommandTurns;
void InitHelixSettings();

constexpr double kHelixFitTolerance = 0.01;
constexpr int kHelixPointsPerTurn = 8;

// About the cylinder's axis (origin along the frame normal), starting on
// the frame's x axis at the cylinder's radius; pitch = height / |turns|.
KV_SPLINE* HelixFromCylinder(const CYLINDERREC* cylinder, double turns);
// The same from the bottom radius r1 to the top radius r2; height 0 gives
// a flat spiral in the frame's plane.
KV_SPLINE* SpiralFromCone(const TCONEREC* cone, double turns);
// Around the curve (a KV_CURVE) from its start, or from its end when
// reverse, starting on the rail frame's first normal there.
KV_SPLINE* HelixAroundCurve(double turns, double radius, KV_OB* curve, int reverse);
KV_SPLINE* SpiralAroundCurve(double turns, double begin_radius, double end_radius, KV_OB* curve,
                             int reverse);

// "Base point" with "Vertical AroundCurve NumTurns=%g" and typed turns; 1
// when a helix was added, 0 otherwise.
int HelixCommand();
// "Base point" with "Vertical Flat AroundCurve NumTurns=%g".
int SpiralCommand();
