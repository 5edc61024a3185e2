// kv_crv_refit.h: curves re-approximated by fresh cubic B-splines through
// the evaluator fit (kv_fit_crv_evaluator): one curve over an interval, to
// take out kinks and wiggles, or a group of curves at once so that the fits
// share one parametrisation and knot vector.  Inputs are never changed.
#pragma once

#include "kv/construct/fit/kv_fit_eval.h"
#include "kv/object/kv_types.h"

// What the two callbacks read: the group's curves and the tolerance.
struct KV_REFIT {
    KV_OB** curves;
    double tol;
};

// The acceptance test: 0 when, for every curve of the group (data is a
// KV_REFIT), the segment's point block lies within tol of the sample's
// (squared distance against tol squared); 1 otherwise.
int kv_refit_check(int depth, int max_depth, void* data, int c, const int* dims,
                   const double* sample, const double* seg);
// The evaluator: every curve's point and first derivative at its parameter
// tm[i] from the right, the derivatives stacked and normalised together
// (tm unchanged).  0; -1 when an evaluation fails or the stacked vector is
// zero.
int kv_refit_eval(int depth, int max_depth, void* data, int c, const int* dims,
                  const KV_FIT_PT* start, const KV_FIT_PT* end, double* tm, double* Pm, double* Dm);

// One refit: curve over [t0, t1] within tol, option the fit's maximum
// depth; *result receives the new spline.
struct KV_CRV_REFIT {
    KV_OB* curve;
    double t0, t1;
    double tol;
    int option;
    KV_SPLINE** result;
};

// Samples at t0 and the middle from the right and t1 from the left (points
// and unit tangents), the fit, then for dimension up to 3 the knots
// removable within 1e-10, and a fit straight within 2e-10 becomes a degree-1
// line on [t0, t1].  0; -1 the interval reaches outside the domain or is
// empty; -2 a null record, curve or result address, a dimension outside
// 1..5 or no domain; -3 a sample failed; the fitter's code otherwise: -1
// with no result, a positive code with the fit handed back (steps above
// done).
int kv_crv_refit(KV_CRV_REFIT* rec);

// The n curves (1..128) fitted together within tol (option the maximum
// depth), each over its whole domain, into results[i]: one parametrisation
// and one knot vector for all.  0; -1 n out of range or a null array; -2 a
// curve that is not a one-parameter object, without dimension or domain;
// -3 a sample failed or a stacked tangent is zero; the fitter's code
// otherwise (results cleared first; a positive code still hands the fits
// back).
int kv_crvs_refit_compatible(int n, KV_OB** curves, double tol, int option, KV_SPLINE** results);
