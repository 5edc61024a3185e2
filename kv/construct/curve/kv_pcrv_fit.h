// kv_pcrv_fit.h: rational splines fitted to a curve known only as an
// evaluator of point and tangent.
//
// A span between two parameters is held by its end points and unit end
// tangents; its sample is where the true curve crosses the splitting plane
// through the chord's middle.  A span is accepted when the fitted part
// passes close enough to the samples of its two halves, and otherwise split
// at its sample (a triple knot for the cubic fitter, a double one for the
// conic fitter) and both halves refined, to a depth of 20.  The fitted
// curve is parametrised by the length of the polygons through the samples.
// Working tolerance 0.75 tol; cubic spans pass at 0.8 of it.
//
// The direction flag negates every tangent the evaluator returns while it
// is set (the fitters set it when t0 > t1); it is static, and one fit runs
// at a time.
#pragma once

#include "kv/eval/curve/kv_conic_span.h"
#include "kv/object/kv_types.h"

// Point and tangent (3 doubles each; 2 for a conic fit in the plane) at t.
typedef void (*KV_PCRV_EVAL_FN)(double t, void* ctx, double* P, double* T);

// Rational cubic spline within tol of the evaluated curve from t0 to t1.
// *status 0, or the first problem met: 1 zero tangent at t0, 2 at t1, 3 / 4
// the first / second half of a closed curve had a problem, 5 the first span
// failed, 6 the refinement had a problem (a half without a sample, a
// crossing not found, the depth limit), 7 zero tangent at the middle of a
// closed curve.  A non-null result with a status is a usable fit; null when
// the first span fails, a closed curve is a point or a half of one yields
// no spline, or the heap fails.
KV_SPLINE* kv_pcrv_fit_cubic(double t0, double t1, KV_PCRV_EVAL_FN E, void* ctx, double tol,
                             int* status);
// Chain of conic spans within tol: in the plane without a normal, in 3-D
// with one.  *status 0; 1 a zero end tangent (null); 2 a half of a closed
// curve failed; 3 the first span failed (null); 4 the refinement had a
// problem.
KV_SPLINE* kv_pcrv_fit_conic(double t0, double t1, KV_PCRV_EVAL_FN E, void* ctx,
                             const double* normal, double tol, int* status);
void kv_pcrv_fit_set_dir(int flag);

// The cubic span P0 .. P1 (evaluator parameters t0, t1; unit tangents) of
// the span record: sample, class, and the one-span rational cubic over
// [0, |P0 - S| + |S - P1|]; null (and *status set) when no sample is
// found or the heap fails.
KV_SPLINE* kv_pcrv_fit_first_span(KV_PCRV_EVAL_FN E, void* ctx, KV_FIT_SPAN* span, double w,
                                  int* status);
// Tests the span of bs starting at `node` (fitted over [a, b]) against its
// halves and splits it where needed, recursively.  0 when every span
// passed, 1 on a problem (kept as fitted), -1 when the heap failed.
int kv_pcrv_fit_split_span(KV_PCRV_EVAL_FN E, void* ctx, KV_SPLINE* bs, KV_NODE* node,
                           KV_FIT_SPAN* span, double a, double b, double w, int depth);
// Mode of a conic span from its ends, sample and turned normal N: 1
// straight, 2 conic-compatible, 0 general (dimension n).
int kv_pcrv_fit_span_mode(const KV_FIT_SPAN* span, const double* N, double w, int n);

// k new nodes sharing the knot s linked after `node` of the rational
// (Euclidean) spline bs, holding the points P[i] with weights wt[i]; the
// span count grows by k.  false (nothing changed) when the heap fails.
bool kv_bs_insert_nodes(KV_SPLINE* bs, KV_NODE* node, double s, int k, const double* const* P,
                        const double* wt);
