// interp.h - cubic NURBS curves through points: knot parameters from the
// data, the two free conditions at each end, the tridiagonal and cyclic
// solves, and the two entry points (argument list and input record).
//
// The interpolation layout shared by every function here and by the lofts:
// an interpolant has n CVs and n + 2 knots, the data parameters are
// knot[2], knot[3], ...
//  - open, m points:   n = m + 2; CV 0 = Q0, CV 1 = start slot,
//                      CV 2 .. CV m-1 = Q1 .. Q(m-2), CV m = end slot,
//                      CV m+1 = Q(m-1); clamped ends.
//  - closed, m points: as open with Q0 appended (n = m + 3).
//  - periodic:         n = m + 3; CV 1 .. CV m = Q0 .. Q(m-1); the solve
//                      fills CV 0, CV m+1, CV m+2; periodic knot ends.
// The slots CV 1 and CV n-2 are filled by the end conditions; the solve
// replaces the data in CV 2 .. CV n-3 by control vertices.
#pragma once

#include "gk/gk_types.h"

// count (+1 when closed) parameters from aParam[0] by the spacing exponent
// e: |e| <= 1.49e-8 uniform; otherwise running sums of the squared item
// distance raised to |e|/2 (|e| held to 0.125 .. 32), reciprocal steps
// when e < 0.  Points: their squared distance (rational: of the Euclidean
// positions, a zero weight counting as 1).  Sections: the largest squared
// distance between corresponding CVs, 1 when that is not positive.
// GK_SUCCESS or GK_ILLEGAL_INPUT.
int GK_GetPointParameters(int count, int dim, int is_rat, const double* pPoints, double exponent,
                          int is_closed, double* aParam);
int GK_GetLoftParameters(int count, GK_NURB* const* apNurb, double exponent, int is_closed,
                         double* aParam);

// Fills the start slot (side <= 0), the end slot (side 1) or both (side
// >= 2, methods 0 to 2 only) of an interpolant laid out as above.
//  0  the quadratic through the end point and the next two data points
//  1  the point a third of the way to the next data point
//  2  the cubic through the end point and the next three data points
//  3  S = E +- (L/3) V, L the distance to the next data point
//  4  S = E +- V/(3h), h the end span's length: V is divided by 3h, so V
//     is not an end derivative unless h = 1 (use method 5 with the slot
//     offset, or the tangent-taking entry point, for a derivative)
//  5  S = E + V     6  S = E - V     7  S = V
// With 4 CVs methods 0 to 2 become 1; with 5 CVs method 2 becomes 0; 0 and
// 2 fall back silently (2 to 0, 0 to 1) when their data is degenerate.
// aEndVector holds cvdim doubles.  GK_SUCCESS or GK_ILLEGAL_INPUT.
int GK_SetInterpolationEndCondition(int side, int method, const double* aEndVector, int cvdim,
                                    int cv_count, double* pCV, const double* aKnot);

// In-place solves of the layout.  0; -1 bad arguments (open n < 5,
// periodic n < 6); -2 a singular system (zero pivot, or a result that is
// not finite); GK_OUT_OF_MEMORY.
int GK_SolveOpenCubicInterpolant(int cvdim, int cv_count, const double* aKnot, double* pCV);
int GK_SolvePeriodicCubicInterpolant(int cvdim, int cv_count, const double* aKnot, double* pCV);

// Cubic through pInput->aPoint as the record prescribes.  Consecutive equal
// points (and a closing point equal to the first when closed or periodic)
// are dropped before the parameters are computed, unless the parameters are
// given.  The record's aCV and aKnot pass to the result (fields set null).
// GK_SUCCESS, GK_ILLEGAL_INPUT, GK_OUT_OF_MEMORY or the solve's code; on a
// failure after the knots are placed, the arrays stay in pNurb for the
// caller to free.
int GK_InterpolatePointsToNurb(GK_CURVE_INTERP_INPUT* pInput, GK_NURB* pNurb);

// Cubic through count points.  param_type 1 chord length, 2 square root of
// the chord length, other uniform.  The optional tangents are derivatives
// of dim doubles, used unchanged.  0; -1 bad arguments; -2 points too close
// together (chord spacings only); otherwise the solve's code.  pNurb is
// cleared first and stays cleared on failure.
int GK_CubicInterpolatePoints(int dim, int count, const double* aPoint, int is_closed,
                              const double* start_tangent, const double* end_tangent,
                              int param_type, GK_NURB* pNurb);

// Value/derivative pairs (CV 2k value, CV 2k+1 derivative at knot[2k+2])
// to the CVs of the C1 cubic with doubled inner knots, in place.  0, or -1
// for cv_count < 4 or odd, cvdim < 1, a null array or parameters that do
// not increase.
int GK_HermiteToNurb(int cvdim, int cv_count, const double* aKnot, double* pCV);
