// spiral.h - helices and spirals as cubic NURBS: a helix or flat spiral
// about a straight axis and a curve winding around a torus tube, fitted to
// a tolerance with the exact curve as evaluator; and a helix wound around
// any rail curve, interpolated through points placed in the rail's
// rotation-minimising frames.
#pragma once

#include "gk/gk_types.h"

// The spiral evaluator's record.  The parameter counts turns.
struct GK_SPIRAL {
    double origin[3];  // axis start
    double X[3];       // unit, toward the start point
    double Y[3];       // Z x X
    double Z[3];       // unit axis direction
    double pitch;      // rise along Z per turn
    double r0;         // radius at the start
    double dr;         // radius change per turn
    double omega;      // 2 pi, or -2 pi for a negative turn count
};

// point(t) = origin + r(t)(cos wt X + sin wt Y) + pitch t Z with
// r(t) = r0 + t dr, and its derivative into D (may be null).  Always 0.
int GK_EvSpiral(void* spiral, double t, double* P, double* D);

// A helix (pitch != 0) or flat spiral about the axis through AxisStart,
// starting in the direction of StartPoint at radius r0 and ending at r1
// after |turn_count| turns (a negative count winds clockwise about the
// axis).  The domain is [0, |turn_count|].  -1 helix null or a degenerate
// record; -2 the fit failed; else the fitter's code (0 or 1).
int GK_NurbFitToSpiral(const double* AxisStart, const double* AxisDirection,
                       const double* StartPoint, double pitch, double turn_count, double r0,
                       double r1, double tolerance, GK_NURB* helix);

// turn_count times around the tube while once around the torus axis;
// domain [0, turn_count].  GK_ILLEGAL_INPUT or the fitter's code.
int GK_NurbFitToTorusSpiral(const GK_Torus* pTorus, int turn_count, double tolerance,
                            GK_NURB* pNurb);

// A cubic helix around pRail (3-D, or 2-D taken at z = 0) over
// [rail_t0, rail_t1] (the whole domain unless rail_t0 < rail_t1; a closed
// rail over its whole domain gives a periodic helix), radius from radius0
// to radius1, starting toward StartPoint; turn_count 0 means rail length
// / pitch.  A negative count winds the other way with as many points as
// its magnitude.  pHelix2 (optional) gets the helix half a turn out of
// phase.  0; -2 singular interpolation or StartPoint on the rail; -1 zero
// rail tangent at the start; -3 StartPoint along the tangent; -4 no rail
// length; the frames' negative code; GK_OUT_OF_MEMORY; GK_ILLEGAL_INPUT
// (also for more points than the library's arrays hold).  On failure the outputs are cleared.
int GK_NurbFitToSweptHelix(const GK_NURB* pRail, double rail_t0, double rail_t1,
                           const double* StartPoint, double pitch, double turn_count,
                           double radius0, double radius1, int points_per_turn, GK_NURB* pHelix,
                           GK_NURB* pHelix2);
