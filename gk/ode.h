// ode.h - adaptive Runge-Kutta integration of ordinary differential
// equations (Cash-Karp fifth-order pair with step control) and the
// rotation-minimising frame it carries along a Bezier rail.
//
// State vectors are nvar doubles.  A derivative callback returns a negative
// value on failure; a stepper takes one accepted step from *t, trying h_try
// first, and reports the step it took (*h_did) and the one to try next
// (*h_next).
#pragma once

#include "gk/gk_types.h"

typedef int (*GK_ODE_DERIVATIVE)(void* context, double t, const double* Y, double* dYdt);
typedef int (*GK_ODE_STEPPER)(double* Y, double* dYdt, int nvar, double* t, double h_try,
                              double eps, const double* yscal, double* h_did, double* h_next,
                              GK_ODE_DERIVATIVE eval, void* context);

// Integrates Y from t0 to t1 (either direction).  Each step's error is kept
// below fractional_tol*(|Y| + |h Y'|) + absolute_tol.  A first step equal
// in size to min_step_size (both 0 included) becomes (t1 - t0)/100.
// With saved_count and kmax >= 3, up to kmax points (t, Y) are saved into
// tab_t and tab_Y (kmax x nvar) about (t1 - t0)/(kmax - 1) apart, the last
// one at t1; *saved_count receives how many.  good_count/bad_count (may be
// null) count steps taken as tried and shortened.  Y holds the last
// accepted state whatever happens.
// 0; -1 derivative failed; -2 stepper failed; -3 step too small; -4 more
// than max_step steps; GK_CANCEL; GK_OUT_OF_MEMORY; GK_ILLEGAL_INPUT.
int GK_NRodeint(int nvar, double* Y, double t0, double t1, double fractional_tol,
                double absolute_tol, double first_step_size, double min_step_size, int max_step,
                int* good_count, int* bad_count, GK_ODE_DERIVATIVE eval, void* context,
                GK_ODE_STEPPER ode_func, int kmax, double* tab_t, double* tab_Y, int* saved_count);

// One Cash-Karp step of size h: the fifth-order result in Y_out and the
// difference to the embedded fourth-order one in Y_err.  0, -1 (derivative
// failed) or GK_OUT_OF_MEMORY.
int rkck(const double* Y, const double* dYdt, int nvar, double t, double h, double* Y_out,
         double* Y_err, GK_ODE_DERIVATIVE eval, void* context);

// Quality-controlled step: shrinks h until the scaled error is below eps,
// then advances *t and Y.  0; -1 rkck failed; -2 the step vanished beside
// t; GK_OUT_OF_MEMORY.
int rkqs(double* Y, double* dYdt, int nvar, double* t, double h_try, double eps,
         const double* yscal, double* h_did, double* h_next, GK_ODE_DERIVATIVE eval, void* context);

// The same control for the frame vector of GK_RPFrameDerivative (nvar 3,
// context the rail GK_BEZIER): after each trial step E is put back
// perpendicular to the rail and to unit length, and what that moved counts
// as error.  yscal is not used.  0 or -1.
int RPFrame_rkqs(double* Y, double* dYdt, int nvar, double* t, double h_try, double eps,
                 const double* yscal, double* h_did, double* h_next, GK_ODE_DERIVATIVE eval,
                 void* context);

// dE = -((R''.E)/|R'|^2) R' for the 3-D rail Bezier `rail` (a GK_BEZIER on
// [0, 1]): it keeps E.R' constant and never turns E about the tangent.
// 0; -1 where the rail has zero speed (dE zero) or cannot be evaluated.
int GK_RPFrameDerivative(void* rail, double t, const double* E, double* dE);

// Carries E0 (made perpendicular to the rail at t0 and unit) along the 3-D
// rail from t0 to t1 without rotation about the tangent; E1 receives it.
// 0, GK_ILLEGAL_INPUT (no tangent at t0, E0 along the tangent) or the
// integrator's failure.
int GK_EvBezierRPFrame(const GK_BEZIER* rail, double t0, double t1, const double* E0, double* E1);
