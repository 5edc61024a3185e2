// kv_pt_on_srf.h: whether a point lies on a surface within a tolerance,
// and at which (u, v).
//
// Analytic surfaces are answered in closed form from their cached records:
// the point is projected onto the axis or plane, turned into the reference
// half-plane and matched against the record's circle spans; their answers
// are final.  Other surfaces go to the global nearest-point search.
// Common arguments: (surface, P, &u, &v, tol, &status); u and v are
// written as far as they were computed, also when the answer is 0.  The
// status word only passes to the record lookup and the search.
#pragma once

#include "kv/object/kv_types.h"

int kv_pt_on_srf(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
// As kv_pt_on_srf for analytic forms; else Newton from (*u, *v), and on
// success P is replaced by the foot point.
int kv_pt_on_srf_near(KV_SURFACE* srf, double* P, double* u, double* v, double tol, int* status);
int kv_pt_on_pln(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
int kv_pt_on_cyl(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
int kv_pt_on_cone(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
int kv_pt_on_sph(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
int kv_pt_on_tor(KV_SURFACE* srf, const double* P, double* u, double* v, double tol, int* status);
// The plane (1), cylinder, cone, sphere or torus (5) test with the record
// the caller already looked up (kv_srf_form_rec of that form): the same
// answers as the functions above without their look-up; 0 for other forms.
int kv_pt_on_form_rec(KV_SURFACE* srf, int form, void* rec, const double* P, double* u, double* v,
                      double tol);
// With the caller's record, rebuilt in place when it belongs to another
// surface.
int kv_pt_on_rev(KV_SURFACE* srf, const double* P, double* u, double* v, KV_REV_PROP* rec,
                 double tol, int* status);
// Any surface, from the corner points of its span (one-span surfaces) or
// of its current span: 0 not on it, 1 on it, 2..5 P is the collapsed
// corner of a degenerate patch (P00 = P10, P10 = P11, P11 = P01, P01 =
// P00).  P is moved onto the patch's plane in place when it lies off it.
int kv_pt_on_plnquad(KV_SURFACE* srf, double* P, double* u, double* v, double tol);
// X on one of count conic spans (first hit wins), *t its parameter.
int kv_pt_on_arcs(KV_CONIC_PROP* arcs, int count, const double* X, double* t, double tol);
int kv_pt_on_conic_span(KV_CONIC_PROP* rec, const double* X, double* t, double tol);
// Parameter estimate of X near the end E of a conic span (M the middle
// control point, F the other end, EM = E - M, weights wE, wM, wF): 0
// estimate made (h, e, B), 1 X projects onto E, 2 onto M, 3 degenerate.
int kv_conic_end_param(int n, const double* X, const double* E, const double* M, const double* F,
                       const double* EM, double wE, double wM, double wF, double* h, double* e,
                       double* B);
// de Casteljau of three weights at s.
void kv_weight_casteljau(double w0, double w1, double w2, double s, double* m01, double* W,
                         double* m12);
