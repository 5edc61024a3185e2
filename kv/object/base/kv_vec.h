// kv_vec.h: arithmetic on n-vectors of doubles (points, directions and
// homogeneous points with the weight at index n).  Plain loops, no
// allocation; unless stated an output may be the same array as an input.
// Sums of products are accumulated in extended precision.
#pragma once

double kv_v_dist(const double* a, const double* b, int n);
double kv_v_dist_l1(const double* a, const double* b, int n);
double kv_v_dist2(const double* a, const double* b, int n);
double kv_v_dot(const double* a, const double* b, int n);
double kv_v_difdot(const double* p, const double* q, const double* r, int n);  // (p - q) . r
double kv_v_len(const double* a, int n);
double kv_v_len_l1(const double* a, int n);
double kv_v_len2(const double* a, int n);
double kv_v_coord_sum(const double* a, int n);
double kv_v_trip(const double* a, const double* b, const double* c);  // a . (b x c)

void kv_v_diff(const double* a, const double* b, double* r, int n);                  // a - b
void kv_v_sum(const double* a, const double* b, double* r, int n);                   // a + b
void kv_v_sub_scaled(const double* p, double s, const double* q, double* r, int n);  // p - s q
void kv_v_add_scaled(const double* p, double s, const double* q, double* r, int n);  // p + s q
void kv_v_scale(double s, const double* p, double* r, int n);                        // s p
void kv_v_comb2(double a, const double* p, double b, const double* q, double* r,
                int n);  // a p + b q
void kv_v_add_comb2(const double* p, double a, const double* q, double b, const double* s,
                    double* r,
                    int n);  // p + a q + b s
void kv_v_comb3(double a, const double* p, double b, const double* q, double c, const double* s,
                double* r, int n);  // a p + b q + c s
void kv_v_comb2_add(double a, const double* p, double b, const double* q, const double* s,
                    double* r,
                    int n);  // a p + b q + s
void kv_v_comb2_sub(double a, const double* p, double b, const double* q, const double* s,
                    double* r,
                    int n);  // a p + b q - s
void kv_v_comb4(double a, const double* p, double b, const double* q, double c, const double* s,
                double d, const double* t, double* r, int n);  // a p + b q + c s + d t
void kv_v_comb2_minus(double a, const double* p, double b, const double* q, double* r,
                      int n);                                                       // a p - b q
void kv_v_scale_sub(double s, const double* p, const double* q, double* r, int n);  // s p - q
void kv_v_scale_add(double s, const double* p, const double* q, double* r, int n);  // s p + q
void kv_v_sub_scaled_to(double s, const double* p, double* q, int n);               // q -= s p
void kv_v_add_scaled_to(double s, const double* p, double* q, int n);               // q += s p
void kv_v_mid(const double* p, const double* q, double* r, int n);
void kv_v_neg(const double* p, double* r, int n);
void kv_v_mul(const double* p, const double* q, double* r, int n);
void kv_v_mul_scaled(double x, const double* p, const double* q, double* r, int n);
int kv_v_copy(const double* src, double* dst, int n);  // returns n
void kv_v_swap(double* p, double* q, int n);
void kv_v_zero(double* p, int n);
void kv_v_set2(double x, double y, double* p);
void kv_v_set3(double x, double y, double z, double* p);

// c = a x b for 3-vectors; c must not be a or b.
void kv_v_cross(const double* a, const double* b, double* c);
// c = a x b and a code: 1 |a| negligible against |b|, 2 the reverse, 3 both
// (or both zero), 4 parallel within kv_sqrt_eps, else 0.
int kv_v_cross_classify(const double* a, const double* b, double* c);
// Normalises in place: 1, or 0 with p zeroed when |p|^2 < kv_eps_sq.
int kv_v_unit(double* p, int n);
// q = p / |p| and 1 when |p| >= min and |p| >= kv_eps, else q = p and 0.
int kv_v_unit_min(const double* p, double* q, int n, double min);
// q = unit copy and 1; a zero p gives the last axis, *flag = -1 and 0.
int kv_v_unit_or_axis(const double* p, double* q, int n, int* flag);
// dst = src with coordinates of magnitude below kv_eps set to 0.
void kv_v_zero_small(const double* src, double* dst, int n);
// Right-handed orthonormal frame (w, u, x) from the 3-vector v; all zero
// for a zero v.
void kv_v_perp_frame(const double* v, double* w, double* u, double* x);
// n = 3: out = p x q (negated with flag); n = 2: q turned +90 (-90 with flag).
void kv_v_perp(const double* p, int flag, const double* q, double* out, int n);
// dst[i] = src[i] / src[n] (i < n), dst[n] = src[n].
void kv_v_unweight(const double* src, double* dst, int n);
// dst[i] = src[i] * src[n] (i < n), dst[n] = src[n].
void kv_v_weight(const double* src, double* dst, int n);
// r = b p + a q; rational points (weights at index n) combine their
// homogeneous forms and give the Euclidean point with the combined weight.
void kv_v_blend(double a, double b, const double* p, const double* q, double* r, int rational,
                int n);
// The point at fraction a from p to q (b = 1 - a), rational points through
// their weights: kv_v_blend under the name its callers use.
void kv_v_lerp_rat(double a, double b, const double* p, const double* q, double* r, int rational,
                   int n);
