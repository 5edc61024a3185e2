// fitter.h - fitting a C1 cubic NURBS to any evaluable curve within a
// tolerance, and the refits built on it: a stretch of a NURBS curve
// (optionally by arc length, split at kinks) and several curves at once
// sharing one knot vector.
//
// The fitter makes one cubic Bezier span over an interval from the ends'
// points and tangents, checks it against the curve at seven fixed and any
// extra parameters by closest points, and halves the interval where the
// check fails.  Accepted spans are chained with double inner knots whose
// spacing keeps the joints C1.
#pragma once

#include "gk/gk_types.h"

// Fits the interval fit->t at recursion level depth (0 for the top call),
// splitting down to level max_it.  The fit record's P and D must hold the
// points and derivatives at t[0], t[4], t[8].  Appends to fit->cv/knot.
// 0 every span within tolerance; 1 some span still out of tolerance at
// level max_it; GK_ILLEGAL_INPUT; GK_CANCEL; -1 the Bezier fit failed;
// -2 the evaluator failed; -3 the check failed; -4 a zero-length span was
// met (its knot step became 1); -5 no CVs; GK_OUT_OF_MEMORY the result
// arrays could not grow (what was appended stays).  Spans appended before
// a negative code stay in the record: the caller frees them.
int GK_CubicNurbFitter(GK_FIT* fit, int depth, int max_it);

// Checks the cubic Bezier CV0..CV3 against the curve over fit->t; targets
// holds the curve's points at t[0], t[2], t[4], t[6], t[8]; Q and R are
// scratch of fit->dim doubles each.  1 passes, 0 fails, -1 an evaluation
// or closest-point search of the seven fixed checks failed.
int CheckFit(GK_FIT* fit, const double* const targets[5], const double* CV0, const double* CV1,
             const double* CV2, const double* CV3, double* Q, double* R);

// Fits eval over the nine parameters t (strictly increasing, or strictly
// decreasing for a reversed result).  pNurb receives the result (order 4,
// non-rational) whatever the code; the caller frees its arrays.  The codes
// of GK_CubicNurbFitter, GK_ILLEGAL_INPUT, or -1 when the first
// evaluations fail.
int GK_NurbFitToFunction(int dim, GK_FIT_EVAL eval, void* user_data, int use_parameters,
                         const double* t, int max_it, double tolerance, int check_count,
                         const double* check_t, GK_NURB* pNurb);

// Refits nurb between t0 and t1 (either order; the result runs from the
// point at t0 to the point at t1) by a C1 cubic within tolerance.
// cos_kink > -1 splits at kinks whose tangents' dot product is below it;
// arc_length_domain nonzero makes the domain [0, length].  nurbfit is
// cleared first and owns its arrays afterwards.  0 or 1 (the fitter's
// code), -1 the fit failed, GK_OUT_OF_MEMORY, GK_ILLEGAL_INPUT.
int GK_RefitNurbSegment(const GK_NURB* nurb, double t0, double t1, double tolerance,
                        double cos_kink, int arc_length_domain, GK_NURB* nurbfit);

// Fits count curves at once, curve i over t[2i]..t[2i+1] (its domain when t
// is null), by one cubic over [0, 1] in the space of all their coordinates
// (dimension the sum of theirs), each part within tolerance of its curve.
// angle_tolerance must be >= 0 and has no other effect.  The fitter's code
// (>= 0), -1 on failure (nothing handed out), GK_ILLEGAL_INPUT.
int GK_NurbFitToNurbs(int count, GK_NURB** apNurb, const double* t, double tolerance,
                      double angle_tolerance, GK_NURB* nurbfit);

// The record evfam evaluates: curve i runs over t[2i]..t[2i+1] (t may be
// null: the domains) as the family parameter runs over [0, 1].
struct GK_FIT_FAMILY {
    double tolerance2;
    const double* t;
    GK_NURB** apNurb;
    int* hint;
    int count;
};

// All curves of family (a GK_FIT_FAMILY) at s, one after another in P and
// (when D is not null) their derivatives by s in D.  0 or the first
// evaluation failure.
int evfam(void* family, double s, double* P, double* D);
