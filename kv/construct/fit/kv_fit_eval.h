// kv_fit_eval.h: cubic B-splines fitted to a curve known only through
// callbacks, and the cubic Bezier tools the fit is made of.
//
// A curve has c components sharing one parameter, each of its own
// dimension; a point (or derivative) of the whole curve is the
// concatenation of the component points (D doubles, D the sum of the
// dimensions), and each component has its own parameter value.  The fit
// builds one cubic Bezier segment per span from the span's end points, end
// derivatives and middle point, tests it at up to seven samples with the
// caller's error test, halves the span where the test fails, and joins the
// accepted segments into tangent-continuous cubic B-splines (double
// interior knots), one per component.
//
// Derivatives are taken as directions: the handles come from their
// direction and the chord, so evaluators give unit tangents.
//
// Not reentrant: the accumulator of accepted segments and the intersection
// flag are file-static, and one fit runs at a time.
#pragma once

#include "kv/object/kv_types.h"

// Parameters (c doubles), point and derivative (D doubles each) of a curve
// at one place.
struct KV_FIT_PT {
    double* t;
    double* P;
    double* D;
};

// The point between two known places: tm holds the components' middle
// parameters on entry and may be moved to the true curve; Pm and Dm receive
// the point and derivative there.  Negative on failure.
typedef int (*KV_FIT_EVAL_FN)(int depth, int max_depth, void* data, int c, const int* dims,
                              const KV_FIT_PT* start, const KV_FIT_PT* end, double* tm,
                              double* Pm, double* Dm);
// 0 when the segment point seg (D doubles) is close enough to the curve's
// sample point, non-zero otherwise.
typedef int (*KV_FIT_TEST_FN)(int depth, int max_depth, void* data, int c, const int* dims,
                              const double* sample, const double* seg);

// Fits the span [start, end] (middle data in mid) into out[0 .. c-1].  A
// top-level call passes depth 0, or depth -3 with c = 3 and dims 3, 2, 2
// for an intersection curve (its 3-D curve and its parameter curves on two
// surfaces: each part gets its own handles, only samples 0-2 are tested and
// the knots follow the 3-D control polygon's length).  lo and hi (D doubles
// or null) bound the segments' inner control points.  Returns 0 when every
// segment passed; -1 when no segment was made or the heap failed (out all
// null); otherwise a segment was accepted without passing: 1 from a halved
// span, 8 or 9 when handles could not be made at the depth limit, 10 when
// the evaluator failed, or the number of the failed sample plus 1.
// Splines are built whenever a segment exists.  max_depth below 0 counts
// as 0.
int kv_fit_crv_evaluator(KV_FIT_TEST_FN test, KV_FIT_EVAL_FN eval, void* data, int c,
                         const int* dims, const double* lo, const double* hi,
                         const KV_FIT_PT* start, const KV_FIT_PT* mid, const KV_FIT_PT* end,
                         int max_depth, int depth, KV_SPLINE** out);

// Inner control points P1, P2 (4 * D doubles seg: P0 P1 P2 P3) of the
// segment from the span data and its middle point, then shortened against
// the bounds.  0, or -1 when a part's handles could not be made (it gets
// straight thirds) or a shortened polygon has coincident points.
int kv_fit_seg_build(int c, const int* dims, int x3, const double* lo, const double* hi,
                     const KV_FIT_PT* start, const KV_FIT_PT* mid, const KV_FIT_PT* end,
                     double* seg);
// Appends an accepted segment (4 * D doubles) over the component-0
// parameters [t0, t1] to the accumulator.  0, -1 when the heap fails.
int kv_fit_seg_store(const double* seg, double t0, double t1);
// The accumulator's splines for the general mode, the domain rescaled to
// [t0, t0 + (t1 - t0)]; 0, or -1 (out all null) when the heap fails.
int kv_fit_assemble(int c, const int* dims, double t0, double t1, KV_SPLINE** out);
// The same for the intersection mode (Bezier chains, knots from the 3-D
// control polygon).
int kv_fit_assemble_x3(const int* dims, KV_SPLINE** out);
// Knots of k chained segments whose first control legs (lead) and last
// control legs (tail) have the given lengths: knots[0] = 0, knots[i] the
// end of segment i; first span `first`, each further span the previous
// times lead[i] / tail[i-1] (0 when that is 0), then scaled so that the
// last knot is `total`.
void kv_fit_c1_knots(int k, const double* lead, const double* tail, double first, double total,
                     double* knots);
// Empties the accumulator.
void kv_fit_accum_clear();
// Segments in the accumulator (for tests).
int kv_fit_accum_count();

// Point (P) and first derivative (D) of the cubic Bezier P0..P3 (n
// coordinates) at a in [0, 1]; either output may be null.
void kv_cubic_subdiv(int n, const double* P0, const double* P1, const double* P2,
                     const double* P3, double a, double* P, double* D);
// Handle length along T for the chord C = P3 - P0 of length d.
double kv_bez_handle_len(int n, const double* T, const double* C, double d);
// P1 = P0 + h(T0) T0, P2 = P3 - h(T3) T3.  0; 1 when P0 and P3 coincide
// (P1 = P0, P2 = P3); -1 for n <= 0.
int kv_set_cub_bez_2pt_tan(int n, const double* P0, const double* T0, const double* P3,
                           const double* T3, double* P1, double* P2);
// Handles of kv_set_cub_bez_2pt_tan scaled together so that the cubic
// passes nearest M.  0; -1 when no handles can be made; -2 for n < 1.
int kv_bez_hermite_mid(int n, const double* P0, const double* T0, const double* P3,
                       const double* T3, const double* M, double* P1, double* P2);
// Least-squares factor k of both handles bringing B(t) to M; 0, or -1 when
// undetermined.
int kv_bez_handle_scale(const double* P0, const double* P1, const double* P2, const double* P3,
                        double t, const double* M, double* k, int n);
// Parameter of X's nearest point on the cubic within [lo, hi] from *t.
// 1 found (within bound when bound >= 0); 0 stopped without meeting it;
// -2 no improvement; -1 bad arguments (*t then untouched).
int kv_bez_closest_t(int n, const double* P0, const double* P1, const double* P2,
                     const double* P3, double lo, double hi, const double* X, double bound,
                     double tol, int max_steps, double* t);
// Brent's minimisation with derivatives of |B(t) - X|^2 on [a, b] from x;
// the best parameter.
double kv_bez_closest_t_brent(int n, const double* P0, const double* P1, const double* P2,
                              const double* P3, double a, double b, double x, const double* X,
                              double tol, int max_steps);
