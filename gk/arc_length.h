// arc_length.h - arc length of Bezier and NURBS curves by integrating the
// speed, with optional tables of (parameter, length so far), and the
// inverse: the parameters at given fractions of the length.
//
// Tables: tab_t and tab_s of equal size; tab_s[i] is the length from the
// start of the interval to tab_t[i]; both increase.  *pCount passes the
// room in and the number of entries out; room below 3 means no table.
#pragma once

#include "gk/gk_types.h"

// dYdt[0] = |C'(t)| of `context`, a GK_BEZIER whose cv holds power-basis
// coefficients (GK_BezierToPolynomial).  0 or -1.
int GK_LengthBezierDerivative(void* context, double t, const double* Y, double* dYdt);

// Length of the Bezier over [t0, t1] (its parameter runs over [0, 1]).
// 0 or -1.
int GK_LengthBezier(const GK_BEZIER* pBezier, double t0, double t1, double fractional_tolerance,
                    int* pCount, double* tab_t, double* tab_s, double* length);

// Length of the curve over [t0, t1] inside its domain.  0; 1 when the table
// room is below 2 x (non-empty spans) + 1 (the length is still computed,
// the table not); -1, -2 span search failed; -3 a span's length failed;
// GK_ILLEGAL_INPUT.
int GK_LengthNurb(const GK_NURB* pNurb, double t0, double t1, double fractional_tolerance,
                  int* pCount, double* tab_t, double* tab_s, double* length);

// Parameters t[i] in [t0, t1] at the fractions s[i] (0 <= s[0] < s[1] <
// ... <= 1) of the length of [t0, t1]; t may be s itself.  A fraction 0 at
// the start or 1 at the end is answered exactly.  *length (may be null)
// receives the total.  The number of targets not pinned down within the
// tolerance (0 normally); negative failures: -1 length failed,
// GK_OUT_OF_MEMORY, GK_ILLEGAL_INPUT.
int GK_ArcLengthPointsOnNurb(const GK_NURB* pNurb, double t0, double t1, int count, const double* s,
                             double fractional_tolerance, double* t, double* length);
int GK_ArcLengthPointOnNurb(const GK_NURB* pNurb, double t0, double t1, double s,
                            double fractional_tolerance, double* t, double* length);
