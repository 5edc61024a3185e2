// kv_conic_span.h: the small constructions of span-by-span curve fitting:
// where the end tangents of a span meet (the apex of its control
// triangle), the conic weight or shape value that passes a span through a
// sample point, where to split a span, its splitting plane, its class and
// the inner points of its rational cubic.
//
// Points are 3-D unless a dimension is passed.  Degenerate chords are
// reported through the kernel error hook (1349 in 2-D, 1375 in 3-D) with
// result 0; every other degenerate input falls back to the chord's
// midpoint as apex, weight 1 or split values 0.5.
#pragma once

// A span between two places of a fitted curve: ends, unit end tangents, the
// sample between them with its unit tangent, the splitting plane and the
// lengths of the polygon through the sample.
struct KV_FIT_SPAN {
    double t0, t1;          // evaluator parameters of the ends
    double P0[3], T0[3];
    double P1[3], T1[3];
    double ts;              // evaluator parameter of the sample
    double S[3], Ts[3];
    double Q[3], N[3];      // splitting plane: point and unit normal
    double l0, l1;          // |P0 - S|, |S - P1|
    int mode;               // 0 general, 1 straight, 2 (or 3) conic-compatible
};

// Closest points A0 = P0 + h T0, A1 = P1 - k T1 of the end tangent lines:
// 1 when they meet (squared distance 1e-12), 2 when they pass each other,
// 0 when no usable apex exists (both outputs the chord's midpoint).
int kv_tangent_apex(const double* P0, const double* T0, const double* P1, const double* T1,
                    double* A0, double* A1);
// 1 and apex = P0 + h T0 where the lines P0 + h T0 and P2 - k T2 come
// closest at h, k > 1e-5; else 0 and the midpoint.
int kv_lines_apex(const double* P0, const double* T0, const double* P2, const double* T2,
                  double* apex, int dim);
// Weight w of the middle control point (apex) of the rational quadratic
// from P0 to P2 through R (2-D); 1 when the apex came from the tangent
// lines, 0 otherwise (or on a degenerate chord, error 1349 in *status).
int kv_conic_weight_2d(const double* P0, const double* T0, const double* R, const double* P2,
                       const double* T2, double* apex, double* w, int* status);
// The same in 3-D with areas measured along N; 1 when R lies on the chord
// (a straight span, apex the midpoint, w 1); error 1375 on a degenerate
// chord.
int kv_conic_weight_3d(const double* P0, const double* T0, const double* R, const double* P2,
                       const double* T2, const double* N, double* apex, double* w, int* status);
// Shape value rho = w / (1 + w) of the conic from P to R with apex Q
// through S: 1, or 0 with rho 0.5 when S is outside the triangle or too
// near a side.
int kv_conic_rho_4pt(const double* P, const double* Q, const double* R, const double* S,
                     double* rho);
// Middle weight of the conic from P0 to P2 with shoulder P1 through S
// (n = 2 or 3 coordinates): rho / (1 - rho), 1 when degenerate.
double kv_conic_shoulder_weight(const double* P0, const double* P1, const double* P2,
                                const double* S, const double* N, int n);
// 1 when x >= 0, y > 0, z >= 0 or x <= 0, y <= 0, z <= 0.
int kv_signs_agree(double x, double y, double z);
// Split values of a span with apex points P, Q (mode: apex code), chord
// midpoint R and sample S: 1 when found, else 0 with 0.5 and 0.5.
int kv_fit_split_params(const double* P, const double* Q, int mode, const double* R,
                        const double* S, double tol, double* alpha, double* beta);

// Splitting plane of the span P0 .. P1 with apex points A, B: point the
// chord's midpoint, unit normal as the apex code suggests (chord direction
// by default).  1, or 0 for a chord shorter than kv_eps.
int kv_fit_mid_plane(const double* P0, const double* A, const double* B, const double* P1,
                     int code, double* Q, double* N);
// span->mode: apex code + 1 when positive and split values were found,
// else 1 when S lies on both end tangent lines and both ends on the
// sample's tangent line (within tol), else 0.
void kv_fit_span_class(int code, int found, KV_FIT_SPAN* span, double tol);
// A and B rewritten into the inner control points of the rational cubic
// from P0 to P1 for split values a, b; their weights in w1, w2.
void kv_fit_cubic_inner_pts(double a, double b, const double* P0, double* A, double* B,
                            const double* P1, double* w1, double* w2);
