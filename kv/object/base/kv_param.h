// kv_param.h: the generic operations on parametric objects, dispatched
// through class slots 30 to 43: evaluation from a chosen side with
// derivatives, unit tangents and curvature vectors (also where the first
// derivative vanishes), surface normals (also at degenerate points),
// domains, parameter classification, span counts and breaks, splitting and
// sub-pieces, tangent-continuity tests and iso-curves.
//
// Conventions:
//  - one-parameter outputs P[0] point, P[1] first derivative, ...; two-
//    parameter outputs P, then the partials by total order and falling power
//    of u (Pu, Pv, Puu, Puv, Pvv, ...).  Each output holds kv_dim(ob) doubles;
//    null entries are skipped.
//  - side +1 evaluates the limit from larger parameters, -1 from smaller;
//    quadrants 1 (u+, v+), 2 (u-, v+), 3 (u-, v-), 4 (u+, v-), others count
//    as 1.
//  - the domain tolerance of a one-parameter object is |t1 - t0| kv_tol_rel.
// Every operation gives -1 (or null) for a missing output, an object of the
// wrong level or a failed class operation.
#pragma once

#include "kv/object/kv_types.h"

// One-parameter objects (derive from KV_POB1) --------------------------------

// The slot's result: 0 ordinary point, 1 t is a break of the object, -1
// failure (also n < 0 or P null).  Trailing null entries of P lower n; with
// P[0] null as well nothing is evaluated and the result is 0.
int kv_eval1(double t, KV_OB* ob, int side, int n, double** P);
int kv_eval1_0(double t, KV_OB* ob, double* P);
int kv_eval1_1(double t, KV_OB* ob, double* P, double* D1);
int kv_eval1_2(double t, KV_OB* ob, double* P, double* D1, double* D2);
int kv_eval1_0_left(double t, KV_OB* ob, double* P);
int kv_eval1_1_left(double t, KV_OB* ob, double* P, double* D1);

// Point (optional), unit tangent T and curvature vector K (either optional).
// The evaluation's result (0 or 1), or -1; where the first derivative
// vanishes T comes from kv_degen_tan, and without T the result is -1.
int kv_eval1_tan_curv(double t, KV_OB* ob, int side, double* P, double* T, double* K);
int kv_eval1_tan(double t, KV_OB* ob, double* P, double* T);
int kv_eval1_curv(double t, KV_OB* ob, double* P, double* K);
int kv_eval1_tan_left(double t, KV_OB* ob, double* P, double* T);
int kv_eval1_curv_left(double t, KV_OB* ob, double* P, double* K);

// T = D1 / |D1| and K = (D2 - (D2 . T) T) / |D1|^2 over n coordinates: 0; 1
// when |D1| <= tol (T and K zeroed); -1 when D1 is null, K is wanted without
// D2, n <= 0 or tol < 0.  K is zeroed when it is not perpendicular to T.
int kv_tan_curv_from_derivs(const double* D1, const double* D2, double tol, int n, double* T,
                            double* K);
// 0 and a unit tangent where the first derivative vanishes: at a clamped end
// the direction to the first distinct control point, elsewhere the unit
// second derivative.  Splines, curves (their current member) and reversed
// trimmed edges; -1 otherwise.
int kv_degen_tan(KV_OB* ob, double t, int side, double* T);

int kv_span_count(KV_OB* ob);
// Writes span count + 1 break values in increasing order; their number, or
// -1 for a null array.
int kv_span_breaks(KV_OB* ob, double* values);
// 0 outside the domain, 1 inside, 2 on an end within the domain tolerance, 3
// just outside an end within it; closed and periodic objects give 1.
int kv_t_position(KV_OB* ob, double t);
// A new object holding [t0, t] while ob keeps [t, t1]; null when t is within
// the domain tolerance of t0 (or no domain), ob itself near t1.
KV_OB* kv_pob1_split(KV_OB* ob, double t);
// A new object for [ta, tb]; null unless tb - ta exceeds the tolerance.
KV_OB* kv_pob1_sub(KV_OB* ob, double ta, double tb);
// 1 when tangent-continuous at t, 0 otherwise and on failure.
int kv_is_g1_at(KV_OB* ob, double t);

// Two-parameter objects (derive from KV_POB2) --------------------------------

// The slot's result; -1 when n < 0 or P null.  P has (n + 1)(n + 2) / 2
// entries; trailing nulls do not lower n.
int kv_eval2(double u, double v, KV_OB* ob, int quadrant, int n, double** P);
int kv_eval2_0(double u, double v, KV_OB* ob, double* P);
int kv_eval2_1(double u, double v, KV_OB* ob, double* P, double* Pu, double* Pv);
int kv_eval2_2(double u, double v, KV_OB* ob, double* P, double* Pu, double* Pv, double* Puu,
               double* Puv, double* Pvv);
// Unit normal N (point and first partials optional): 0 ordinary, 1 when it
// came from second derivatives (a degenerate point), -1 on failure.
int kv_srf_normal_partials(double u, double v, KV_OB* ob, int quadrant, double* P, double* Pu,
                           double* Pv, double* N);
int kv_srf_pt_normal(double u, double v, KV_OB* ob, int quadrant, double* P, double* N);
int kv_srf_normal(double u, double v, KV_OB* ob, int quadrant, double* N);
// Iso-curve at u = t (index 1) or v = t (index 2); null otherwise or when t
// lies outside the widened parameter interval.
KV_OB* kv_iso_crv(KV_OB* ob, double t, int index);
int kv_q_spans2(KV_OB* ob, int* nu, int* nv);
int kv_q_breaks2(KV_OB* ob, double* ubreaks, double* vbreaks);

// Every parametric object (derives from KV_POB) ------------------------------

int kv_closest_param(KV_OB* ob, const double* point, double* params);
int kv_domain(KV_OB* ob, double* out);
// 1 with the parameters when the point lies within tol; 0 when not; -1.
int kv_pt_on_pob(KV_OB* ob, const double* point, double tol, double* params);
// 1 when tangent-continuous across every inner span break, else 0 (also for
// objects that are not parametric).
int kv_is_g1(KV_OB* ob);

// A point P on the object with a direction frame: direction T, side vector
// S and normal N (each optional, three doubles).  Curves (3-D): a planar one
// gives the start point and tangent with N the negated plane normal and
// S = N x T; another gives the first sampled point with a curvature vector
// (S its direction, N = T x S).  Surfaces and faces: the middle of the
// domain with the unit partials and normal.  Lists, edges, shells, parts
// and assemblies probe their first component, boundaries their loop's
// curve.  0; 1 for a straight curve (S and N zero); -1 otherwise.
int kv_probe_frame(KV_OB* ob, double* P, double* T, double* S, double* N);
