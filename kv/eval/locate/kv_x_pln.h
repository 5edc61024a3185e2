// kv_x_pln.h: where a curve crosses a plane (point Q, normal N, N not
// necessarily unit), by Newton steps kept inside a parameter interval with
// restarts from its ends and a bracketing root finder once the plane
// function f(t) = (Q - C(t)) . N has changed sign; and the inflection point
// inside a span of a curve.
//
// The searches converge when |f| < tol (f scales with |N|).  They make at
// most 17 passes, the 15th restarting from the interval's upper end and
// the 16th from its lower end, and fail (0, the parameter restored) when
// C' . N vanishes (below kv_sqrt_eps) or no pass converged.  On success
// they return the passes used and write the parameter and the point there.
#pragma once

#include "kv/object/kv_types.h"

// Over the whole domain of a curve or spline; convergence tested after the
// step (the step from a converged point is still taken).
int kv_x_crv_pln_newton(KV_OB* crv, double* t, const double* Q, const double* N, double* P,
                        double tol);
// In the spline's current span, evaluated into the caller's chain (point
// and first derivative); convergence tested before the step.  The current
// node is restored.
int kv_x_obj_pln_newton(KV_SPLINE* bs, double* t, double tol, const double* Q, const double* N,
                        KV_CPOINT* list);
// In the spline's current span with its own evaluation; convergence tested
// after the step.
int kv_x_bs_pln_newton(KV_SPLINE* bs, double* t, const double* Q, const double* N, double* P,
                       double tol);
// The plane function's root between t1 and t2 (values f1, f2).
double kv_x_pln_brent(KV_OB* crv, double t1, double f1, double t2, double f2, const double* Q,
                      const double* N, double tol);
// What kv_x_pln_dist reads.
struct KV_X_PLN {
    KV_OB* crv;
    const double* Q;
    const double* N;
};
double kv_x_pln_dist(double t, void* data);

// Where the curvature of the spline's current span (2-D, or about the
// normal in 3-D) changes sign: 1 with the parameter and the point there, or
// 0 (nothing written).
int kv_bs_span_inflect(KV_SPLINE* bs, const double* normal, double* P, double* t);
// The root of kv_inflect_area in [lo, hi] from *t: 1 with it in *t, else 0.
int kv_bs_span_inflect_rat(KV_SPLINE* bs, const double* normal, double lo, double hi, double* t);
struct KV_INFLECT {
    KV_SPLINE* bs;
    const double* normal;
};
// Signed area of the first and second derivatives at t.
double kv_inflect_area(double t, void* data);

// The point X where the span of bs starting at `span` crosses the plane
// through S with normal N, Newton steps from *t kept in the span, at most
// 15; the steps used (> 0) with *t and X written, or 0.
int kv_fit_eval_span(KV_SPLINE* bs, KV_NODE* span, const double* S, const double* N, double* t,
                     double* X, double tol);
