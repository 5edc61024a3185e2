// nurb.h - basic operations on GK_NURB records: fill, copy, arrays of
// records, domain, reversal, dimension change, rational form, closed and
// periodic tests, end clamping and the periodic helpers.
//
// A valid curve satisfies the library's standard test (reported as
// "ILLEGAL INPUT: !pNurb||!pNurb->knot||!pNurb->cv||pNurb->dim<1||..."):
// non-null arrays, dim >= 1, is_rat 0 or 1, order >= 2, cv_count >= order.
// Operations that change a record keep it valid or fail before touching it.
#pragma once

#include "gk/gk_types.h"

// Stores the six values; allocates and checks nothing.
void GK_SetNurb(int dim, int is_rat, int order, int cv_count, double* cv, double* knot,
                GK_NURB* pNurb);
// The destination gets the source's fields and its own copies of the
// arrays (an array of size 0, or one that cannot be allocated, is null).
void GK_CopyNurb(const GK_NURB* pSource, GK_NURB* pDestination);

// *papStructure = one heap block: a table of count pointers (padded to a
// multiple of 16 bytes) then count records of struct_size bytes, zeroed
// when `zero` is nonzero.  Freed with one free().  0, GK_ILLEGAL_INPUT or
// GK_OUT_OF_MEMORY (unreported).
int GK_AllocateStructArray(int count, int struct_size, int zero, void*** papStructure);
int GK_AllocateNurbArray(int count, int zero, GK_NURB*** papNurb);
// Frees each record's arrays (last to first), then the block; *papNurb = 0.
void GK_FreeNurbArray(int count, GK_NURB*** papNurb);

// The domain [t0, t1] (either pointer may be null).
int GK_GetNurbDomain(const GK_NURB* pNurb, double* t0, double* t1);
// Maps the knots linearly onto [t0, t1].
int GK_SetNurbDomain(double t0, double t1, GK_NURB* pNurb);
// knot[i] := -knot[n-1-i]: the domain [a, b] becomes [-b, -a].
int GK_ReverseKnots(int order, int cv_count, double* aKnot);
// Reverses the curve's direction in place.
int GK_ReverseNurb(GK_NURB* pNurb);
// Changes dim keeping is_rat (realloc_cv: the CV array may be grown).
int GK_ChangeNurbDim(GK_NURB* pNurb, int realloc_cv, int dim);
// Appends weight 1.0 to every CV of a non-rational curve.
void GK_MakeNurbRational(GK_NURB* pNurb, int realloc_cv);

// 0 open, 1 closed (clamped ends meeting), 2 periodic, GK_ILLEGAL_INPUT.
int GK_IsNurbClosed(const GK_NURB* pNurb);
int GK_IsPeriodicKnotVector(int order, int cv_count, const double* aKnot);
int GK_IsPeriodicCVs(int cvdim, int order, int cv_count, const double* cv);
// Makes the first and last order - 2 knots repeat the other end's spacing.
int GK_SetPeriodicKnots(int order, int cv_count, double* aKnot);
// Copies the first order - 1 CVs over the last order - 1.
int GK_WrapPeriodicCVs(int cvdim, int order, int cv_count, double* cv);
// Clamps one end (side -1 the start, 1 the end) without changing the curve
// on its domain.  Orders below 3 are left alone.
void GK_ClampNurbEnd(int side, GK_NURB* pNurb);

// The one check of a curve record (pointers, dim, is_rat, order, cv_count,
// and knots finite and non-decreasing over a domain whose length is a
// number: GK_AreKnotsFinite) that every GK entry point taking a GK_NURB
// makes first.
bool nurb_is_valid(const GK_NURB* n);
