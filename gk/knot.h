// knot.h - knot vectors: span search with a side and a hint, domains, span
// counts, multiplicities, the knot tolerance and the removal of superfluous
// knots at smooth Bezier joints.
//
// A knot vector is order + cv_count - 2 non-decreasing doubles (the textbook
// end knots omitted); span i is [knot[order-2+i], knot[order-1+i]] for
// i = 0 .. cv_count - order.
#pragma once

#include "gk/gk_types.h"

// The span used to evaluate at t from side +1 (right) or -1 (left): for t
// inside the domain and side +1, knot[order-2+i] <= t < knot[order-1+i];
// for side -1, knot[order-2+i] < t <= knot[order-1+i]; values outside the
// domain give the first or last span.  hint: a span index from an earlier
// call (only speeds the search).  Always returns 0.  No checks.
int GK_GetKnotSpan(int order, int cv_count, const double* knot, double t, int side, int hint,
                   int* pSpan);

// Index i with a[i] <= t < a[i+1] and a[i] < a[i+1]; -1 when t < a[0],
// count - 1 when t equals the last value, count when t is beyond it.
int GK_SearchKnots(const double* aKnot, int count, double t);

// *t0 = knot[order-2], *t1 = knot[cv_count-1]; either may be null.  0.
int GK_GetKnotDomain(int order, int cv_count, const double* knot, double* t0, double* t1);

// 1 when the order + cv_count - 2 knots are finite, non-decreasing and their
// whole range (last minus first) is finite too, so no difference of two knots
// overflows; else 0.  Records from outside pass this before the routines that
// subdivide or search by parameter see them.
int GK_AreKnotsFinite(int order, int cv_count, const double* knot);

// Maps the knots linearly so that the domain becomes [t0, t1] exactly.
int GK_SetKnotDomain(double t0, double t1, int order, int cv_count, double* knot);

// The number of non-empty spans of the domain.
int GK_GetNurbSpanCount(int order, int cv_count, const double* knot);

// How many knots equal knot[index] in the run containing it; 0 when index
// is outside [0, knot_count).
int GK_GetKnotMultiplicity(int knot_count, const double* knot, int index);

// The tolerance below which two knot values count as equal.  0; -1
// decreasing knots; -2 all knots equal; GK_ILLEGAL_INPUT.
int GK_GetKnotTolerance(int order, int cv_count, const double* aKnot, double* pTolerance);

// Removes one copy of every knot of multiplicity order - 1 at which the
// curve is continuously differentiable (cv_count shrinks; the arrays are
// not reallocated).  0 or the first failure of a step.
int GK_RemoveRedundantKnots(GK_NURB* pNurb);

// One step of it on the window of *pWindow CVs starting at cv and knot;
// *pWindow shrinks by one when a CV is removed, *pAdvance says how far the
// walk moves on.
int GK_RemoveRedundantKnot(int cvdim, int order, int* pWindow, double* cv, double* knot,
                           int* pAdvance);
