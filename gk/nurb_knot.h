// nurb_knot.h - changing curves by knot insertion: de Boor's algorithm on
// one span, span-to-Bezier conversion, Boehm insertion, inserting a knot
// with a multiplicity, trimming at a parameter and moving the seam of a
// closed curve.
#pragma once

#include "gk/gk_types.h"

// de Boor on the order CVs and 2*order - 2 knots of one span, in place:
//  side -1: the CVs of the part left of t (full-multiplicity knot at t on
//           the right; the last CV is the point at t);
//  side +1: the part right of t (the first CV is the point at t);
//  side -2/+2: as -1/+1, the span's left (respectively right) knots being
//           taken as a full-multiplicity knot at mult_k.
// 0, or -1 (reported) when the span is empty.
int GK_EvdeBoor(int cvdim, int order, double* cv, const double* knot, int side, double mult_k,
                double t);
// Replaces the CVs of one span by the Bezier CVs of its part [t0, t1].
int GK_ConvertSpanToBezier(int cvdim, int order, double* cv, const double* knot, double t0,
                           double t1);
// Inserts t (knot[order-2] <= t <= knot[order-1]) into the span: order CVs
// become order + 1 and the span's upper order - 1 knots move up one place
// (the caller provides room for one more CV and knot).
int GK_AddNurbKnotBohm(int cvdim, int order, double* cv, double* knot, double t);

// Makes t a knot of at least the given multiplicity (capped at order - 1).
// 0 knots added or an end clamped; 1 already so; -1 span search failed;
// -2/-3 an end knot asked with less than full multiplicity; -4 a Boehm
// step failed; GK_OUT_OF_MEMORY; GK_ILLEGAL_INPUT.  realloc_cv/realloc_knot
// 0: the caller guarantees the arrays have room.
int GK_AddNurbKnot(GK_NURB* pNurb, int realloc_cv, int realloc_knot, int t_multiplicity, double t);

// Keeps the part before t (side < 0) or after it (side > 0), in place.
int GK_TrimNurb(double t, int side, GK_NURB* pNurb);

// Makes the closed curve start and end at t.  0 moved, 1 t is the start
// (or within tolerance of it), 2 t is the end, -1, -2, -3, GK_OUT_OF_MEMORY,
// GK_ILLEGAL_INPUT.
int GK_SetClosedNurbStart(double t, double tolerance, int realloc_cv, int realloc_knot,
                          GK_NURB* pNurb);
