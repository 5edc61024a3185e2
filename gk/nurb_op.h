// nurb_op.h - operations that change whole curves: degree raising, joining
// end to end, extending beyond an end, kinks, and making a set of curves
// compatible (same domain, degree, rationality and knots) so that they can
// be lofted or swept into one surface.
//
// realloc_cv / realloc_knot nonzero let an operation reallocate a record's
// arrays to the size it needs; zero means the caller guarantees the room.
// apNurb is an array of count curve pointers.  A kink is identified by the
// index of the last knot of its knot run.  The set operations may leave
// earlier curves changed when a later one fails: the whole set is then
// unusable.
#pragma once

#include "gk/gk_types.h"

// The knot count after raising to `degree` (the present count when the
// degree is not higher), or GK_ILLEGAL_INPUT.
int GK_GetRaisedDegreeKnotCount(const GK_NURB* pNurb, int degree);
// Raises the degree keeping the curve; the result is clamped.  0; 1 already
// that degree; 2 a lower degree asked (nothing changes); GK_ILLEGAL_KNOTS
// an inner knot of multiplicity order or more; GK_OUT_OF_MEMORY;
// GK_ILLEGAL_INPUT; GK_FAILURE.  The curve is unchanged on failure.
int GK_IncreaseNurbDegree(GK_NURB* pNurb, int realloc_cv, int realloc_knot, int degree);

// Every curve raised to the largest order of the set.
int GK_MakeNurbsDegreeCompatible(int count, GK_NURB** apNurb, int realloc_cv, int realloc_knot);
// Every curve made rational when any is.
int GK_MakeNurbsRationalCompatible(int count, GK_NURB** apNurb, int realloc_cv);
// Every curve given the domain [t0, t1]; t1 <= t0 takes the domain of the
// curve with the longest parameter interval (the first on ties).
int GK_MakeNurbsDomainCompatible(double t0, double t1, int count, GK_NURB** apNurb);
// The CV count of the union of two knot vectors with the same domain
// (inner knots within tolerance become one, their average when they
// differ); with aMerged the merged knots are written there.
int GK_MergeKnotVectors(int order, int cv_count0, const double* aKnot0, int cv_count1,
                        const double* aKnot1, double tolerance, double* aMerged);
// Same domain, degree and knot vector for all by knot insertion; knots
// within tolerance of another curve's are moved onto it.  0; -1 domains or
// a knot insertion failed; -2 no knot tolerance; -3 all knots equal; -4
// knots closer than twice the tolerance; GK_OUT_OF_MEMORY; the failure of
// the degree step or of the merge.
int GK_MakeNurbsKnotCompatible(double tolerance, int count, GK_NURB** apNurb, int realloc_cv,
                               int realloc_knot);
// Knot compatibility, then rational compatibility.
int GK_MakeNurbsCompatible(double tolerance, int count, GK_NURB** apNurb, int realloc_cv,
                           int realloc_knot);

// Joins the curves in order into pNurb (which may be apNurb[0]): common
// order, dimension and rationality; each following curve's first CV
// replaces the result's last one (the ends are not tested for meeting) and
// its parameter continues from the result's end.  0; -2 a following
// rational curve starts with weight 0; GK_OUT_OF_MEMORY; the failure of a
// degree raise.
int GK_JoinNurbs(int count, GK_NURB** apNurb, int realloc_cv, int realloc_knot, GK_NURB* pNurb);

// Extends the curve at its start (side -1) or end (side 1) by distance:
// method 0 continues the end span's polynomial, method 1 adds a straight
// span ending at that distance along the end tangent (non-rational curves
// of order 2 always use method 0).  The curve is unchanged on its old
// domain.  0; -1 unusable end tangent; -2 negligible distance;
// GK_OUT_OF_MEMORY; GK_ILLEGAL_INPUT.
int GK_ExtendNurb(int method, double distance, int side, int realloc_cv, int realloc_knot,
                  GK_NURB* pNurb);

// The knot index of the first kink in (t0, t1) (where the unit tangents
// from the left and the right have a dot product below cos_tolerance), 0
// when there is none, or a negative failure.
int GK_GetNextNurbKink(const GK_NURB* pNurb, double t0, double t1, double cos_tolerance);
// The number of kinks in (t0, t1); their knot indexes go to aKinkIndex
// when it is not null.
int GK_GetNurbKinks(const GK_NURB* pNurb, double t0, double t1, double cos_tolerance,
                    int* aKinkIndex);
// Matches the kinks of the curves by arc length and reparametrises them so
// that matching kinks share parameters.  *pMaxKinkCount = the largest kink
// count; *paKinkParameter = a new heap array of the common kink parameters
// (the caller frees it) or null.  0 or a negative failure.
int GK_GetNurbsKinks(double cos_tolerance, int count, GK_NURB** apNurb, int* pMaxKinkCount,
                     double** paKinkParameter);
// Shifts the knots so that the domain starts at 0, then maps them piece by
// piece so that knot aKinkIndex[i] becomes aTarget[i] and the domain end
// becomes aTarget[kink_count] (aTarget holds kink_count + 1 values).
int GK_ReparametrizeNurbAtKinks(int kink_count, const int* aKinkIndex, const double* aTarget,
                                int order, int cv_count, double* knot);
