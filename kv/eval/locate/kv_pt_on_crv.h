// kv_pt_on_crv.h: whether a point lies on a B-spline curve within a
// tolerance, and at which parameter; the real roots of polynomials in
// Bernstein form.
//
// Spans are rejected by the boxes of their control points before any
// Bezier extraction.  Lines are answered exactly, conic arcs in closed form
// from the control triangle, other degrees through the roots of
// (P - X(t)) . (end - start) in Bernstein form.  Distances are compared
// squared.
#pragma once

#include "kv/object/kv_types.h"

// 1 with *t when P lies within tol of bs; *status 1 when the conic test
// reported bad input, else 0.  The spline's current node is restored.
int kv_bs_pt_on(KV_SPLINE* bs, const double* P, double* t, double tol, int* status);
// 1 when P lies within the squared bound of the box of the m + 1 control
// points of the current span (stored coordinates, at most three).
int kv_bs_span_cp_near(KV_SPLINE* bs, const double* P, double bound2);
// Degree-1 segment: 1 with *t when the segment's point at t is within tol.
int kv_bez_pt_on_line(KV_SPLINE* bez, const double* P, double* t, double tol);
// Degree-2 segment read as a conic (rec may be null; a record made for
// another segment or node is recomputed): 1 with *t when the segment's
// point at t is within tol.  *status 1 for a null or non-quadratic segment.
int kv_bez_pt_on_conic(KV_SPLINE* bez, KV_CONIC_PROP* rec, const double* P, double* t, double tol,
                       int* status);
// Any degree: the first root of (P - X(t)) . (end - start) inside the span
// whose point lies within the squared bound of P.
int kv_bez_pt_on_general(KV_SPLINE* bez, const double* P, double* t, double bound2);
// The point of a conic span at its unit parameter tau, and tau moved to the
// foot of X on the span by a few Gauss-Newton steps (kept in [0, 1]): the
// closed-form parameter of a point off the arc need not be its foot.
void kv_conic_span_point(const KV_CONIC_PROP* rec, double tau, double* X);
double kv_conic_span_foot(const KV_CONIC_PROP* rec, const double* X, double tau);
// The roots in [a, b] of the degree-d Bernstein polynomial c, ascending
// (room for d + 1); a (b) only when its flag is set and the value there is
// zero (within kv_eps10 times the largest coefficient).  A multiple root is
// reported once.  0 for d below 1; -1 when the heap refuses the work space
// (any degree is solved).
int kv_bern_roots(const double* c, int d, double a, int inc_a, double b, int inc_b, double* roots);
// Value at x of the degree-d Bernstein polynomial c on [a, b] (de Casteljau);
// NaN when the heap refuses the work space of a degree above 32.
double kv_bern_eval(const double* c, double a, double b, int d, double x);
// out[i] = c[i + 1] - c[i] for i < count.
void kv_bern_diff(const double* c, int count, double* out);
