// kv_v_value.h: small numeric utilities: clamping and periodic folding of
// parameters, integer powers and binomial coefficients, signed areas, the
// conic shape ratio, and distances between points, segments, lines and
// parallelograms.
#pragma once

double kv_clamp(double x, double lo, double hi);
// Clamps *x; -1 when it was at or below lo, 1 at or above hi, else 0.
int kv_clamp_flag(double* x, double lo, double hi);
// x folded by whole periods into [lo, hi).
double kv_fold_periodic(double x, double lo, double hi);
// *x folded into [lo, hi] when outside; a value coming from at or above hi
// that lands within (hi - lo) kv_eps of lo stays at hi.
void kv_wrap_periodic(double lo, double hi, double* x);
// *w = (1 - *w) a + *w b and 0, unless w is null or holds the marker 1e15 (1).
int kv_lerp_w(double a, double b, double* w);
int kv_argmax(const double* v, int n);  // first index of the largest; -1 for n < 1
int kv_argmin(const double* v, int n);

double kv_pow_int(double x, int n);
// Binomial coefficient as a double; 0 outside 0 <= k <= n.
double kv_binom(int n, int k);
// Frees the cache of kv_binom (registered with the kernel's clean-up).
void kv_binom_free();

double kv_v_cross2(const double* a, const double* b);
double kv_v_cross_nd(const double* normal, const double* a, const double* b, int dim);
double kv_conic_shape(const double* p, const double* q, const double* r, const double* s,
                      const double* normal, int dim);

// Distance from p to the line through q with unit direction d.
double kv_dist_pt_line(const double* p, const double* q, const double* d, int dim);
// Squared distance of segments P + sU (0..lp) and Q + tV (0..lq), U and V
// unit; parameters of the nearest pair(s), parallel and unique flags.
double kv_dist2_seg_seg(const double* P, const double* U, double lp, const double* Q,
                        const double* V, double lq, double* s1, double* t1, double* s2, double* t2,
                        int* parallel, int* unique, int dim);
// Distance between the segment S + tD (0..l, D unit) and the parallelogram
// O + x E1 + y E2 (0..a, 0..b) with unit normal N.
double kv_dist_seg_pgram(const double* O, const double* N, const double* E1, const double* E2,
                         double a, double b, const double* S, const double* D, double l);
// Squared distance from Q to the parallelogram P + sU + tV (0..a, 0..b)
// with unit normal W; out = (s, t) of the nearest point.
double kv_dist2_pt_pgram(const double* P, const double* U, const double* V, const double* W,
                         double a, double b, const double* Q, double out[2]);
