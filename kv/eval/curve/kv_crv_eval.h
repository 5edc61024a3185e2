// kv_crv_eval.h: evaluation of kernel curves (KV_CURVE rings of splines and
// single KV_SPLINEs) with derivatives of any order.
//
// Method: the span to evaluate is cached in the spline's `node` (and the
// member in the curve's `bs`); the span's 2m knots and m + 1 control points
// are gathered into file-static work rows (forward, or mirrored when t lies
// nearer the span's end, so that no divisor of the derivative steps comes
// near zero), then de Boor's triangle runs in place; the diagonal it leaves
// behind gives the derivatives by scaled differences, and a rational curve
// ends with the general quotient rule (Leibniz) for every order asked.
//
// Derivative outputs: either a chain of KV_CPOINTs (node k receives the k-th
// derivative, dim doubles) or an array of output pointers (entry k, null
// entries skipped).  Orders above the degree are zero for polynomial curves
// and computed for rational ones.
//
// Not reentrant within a thread: the work rows, the output-pointer table and
// the one-member curve header are per thread.  Nothing is allocated once the
// rows have grown to the largest degree and dimension seen.
#pragma once

#include "kv/object/kv_types.h"

// Curves ---------------------------------------------------------------------

// Positions the member cache (crv->bs) and that member's span cache at *t,
// wrapping *t into the domain of a closed or periodic curve (written back).
// 1 when *t lies in the closed domain, 0 outside (the end member and end span
// are cached); -1 for a null curve or t, or a curve without members.
int kv_crv_find_span(KV_CURVE* crv, double* t);
// kv_crv_find_span, then kv_eval_bs on the current member: -1 when either
// fails, else the search result.
int kv_eval_crv(double t, int n, KV_CURVE* crv, KV_CPOINT* list);
// A one-member curve around bs (null for null), one per thread; valid until
// the next call on the thread.
KV_CURVE* kv_bs_as_curve(KV_SPLINE* bs);
int kv_eval_bs_cpl(double t, int n, KV_SPLINE* bs, KV_CPOINT* list);

// Right-sided forms of the generic one-parameter evaluation (kv_eval1_*):
// they work for any one-parameter object and return its result (0 ordinary
// point, 1 on a break, -1 failure).
int kv_eval_crv_pt(double t, KV_OB* crv, double* P);
int kv_eval_crv_pt2(double t, KV_OB* crv, double* P);
int kv_eval_crv_d1(double t, KV_OB* crv, double* P, double* D1);
int kv_eval_crv_d1_2(double t, KV_OB* crv, double* P, double* D1);
int kv_eval_crv_d2(double t, KV_OB* crv, double* P, double* D1, double* D2);
int kv_eval_crv_tan(double t, KV_OB* crv, double* T);
int kv_eval_crv_pt_tan(double t, KV_OB* crv, double* P, double* T);
int kv_eval_crv_pt_tan2(double t, KV_OB* crv, double* P, double* T);
int kv_eval_crv_pt_tan_curv(double t, KV_OB* crv, double* P, double* T, double* K);

// Splines (in the span cached in bs->node; no search) ------------------------

// Derivatives 0 .. n (n < 0 counts as 0) into the chain `list`, which must
// hold n + 1 nodes.  Results of kv_eval_bs_span; -1 for a short chain.
int kv_eval_bs(double t, int n, KV_SPLINE* bs, KV_CPOINT* list);
// The core: 0; -4 null spline; -3 a procedural curve whose evaluator failed;
// -1 the cached span is missing, incomplete or of zero length, a rational
// curve's weight at t is exactly 0, or the work rows cannot grow.  out has
// n + 1 entries; null entries are skipped.
int kv_eval_bs_span(double t, int n, KV_SPLINE* bs, double** out);
int kv_eval_bs_pt(double t, KV_SPLINE* bs, double* P);
int kv_eval_bs_d1(double t, KV_SPLINE* bs, double* P, double* D1);
int kv_eval_bs_d2(double t, KV_SPLINE* bs, double* P, double* D1, double* D2);
// The stored control points, weight included, evaluated as a polynomial
// curve of dim + 1 coordinates; outputs receive dim + 1 doubles.
int kv_eval_bs_homog(double t, int n, KV_SPLINE* bs, KV_CPOINT* list);

// Work rows for degree/order `order` and `dim` coordinates: 0, or -1 when
// the heap fails (the old rows are then kept).  Never shrinks.
int kv_bs_work_reserve(int order, int dim);
void kv_bs_work_free();

// Quotient rule on homogeneous derivative rows 0 .. n (dim coordinates and
// the weight at index dim each): afterwards rows hold the Euclidean point
// and derivatives.  0, or -1 when the weight of row 0 is exactly 0.
int kv_bs_rat_derivs(int n, double** rows, int dim);

// One-span curves in power form (ctype POWER or POWER01) ---------------------

// Derivatives 0 .. n; coefficients a_0 .. a_m in the nodes from node0
// (homogeneous when rational).  -1 for a null curve, else 0.
int kv_eval_bez(double t, int n, KV_SPLINE* bs, KV_CPOINT* list);
// The first derivative alone.  -1 for null, else 0.
int kv_eval_pow_d1(double t, KV_SPLINE* bs, double* D);
// kv_eval_bs in the cached span (a BEZIER01 span taken on [0, 1]): 1 when t
// lies in the span's closed interval, 0 when not, -1 when evaluation failed.
int kv_eval_bez_span(double t, int n, KV_SPLINE* bs, KV_CPOINT* list);

// Scalars --------------------------------------------------------------------

// Curvature vector at t dotted with vec (negated when sign > 0); -1e10 when
// the evaluation fails.
double kv_crv_curv_dot(double t, KV_CURVE* crv, const double* vec, int sign);
double kv_bs_curv_dot(double t, KV_SPLINE* bs, const double* vec, int sign);
// Sum of c[k] x^k / k!, k = 0 .. n.
double kv_taylor_eval(double x, const double* c, int n);
// c[k] = d[k] / k!, k = 0 .. n.
void kv_derivs_to_taylor(const double* d, double* c, int n);
