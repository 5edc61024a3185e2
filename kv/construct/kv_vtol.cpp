// kv_vtol.cpp: coincidence, zero and direction predicates, plane normals and
// a conservative parallelogram proximity test.
#include "kv/construct/kv_vtol.h"

#include <cmath>

#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

// Decides whether n-vectors coincide, vanish or run parallel within a tolerance, builds unit plane
// normals, and tests whether two parallelograms may lie close together. The predicates that take a
// distance bound share one pattern: a sum of non-negative terms can only grow, so the first excess
// settles the answer early. Some variants square x themselves and others compare with it directly,
// so a caller must pass x in the form its variant expects. Nothing is kept between calls.
int kv_v_same_dist(const double* a, const double* b, double x, int n)
{
    // Squaring drops the sign of x, so -2 bounds like 2; the variants that compare with x directly
    // answer 0 for a negative x.
    const double bound = x * x;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = b[i] - a[i];
        s += d * d;
        if (s > bound) return 0;
    }
    return s <= bound ? 1 : 0;
}

int kv_v_same_dist2(const double* a, const double* b, double x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = b[i] - a[i];
        s += d * d;
        if (s > x) return 0;
    }
    return s <= x ? 1 : 0;
}

int kv_v_same_coord(const double* a, const double* b, double x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        s += std::fabs(b[i] - a[i]);
        if (s > x) return 0;
    }
    return s <= x ? 1 : 0;
}

int kv_v_same_rel(const double* a, const double* b, int n)
{
    double diff = 0.0, size = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = a[i] - b[i];
        diff += d * d;
        size += a[i] * a[i] + b[i] * b[i];
    }
    // The floor keeps short vectors from facing a vanishing bound. For n = 3 it is 9, so vectors
    // near the origin match while diff is at most 9 kv_eps; size takes over once it exceeds 9.
    const double floor = static_cast<double>(n) * n;
    return diff <= kv_eps * (size > floor ? size : floor) ? 1 : 0;
}

int kv_v_zero_tol(const double* v, double x, int n)
{
    const double bound = x * x;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        s += v[i] * v[i];
        if (s > bound) return 0;
    }
    return s <= bound ? 1 : 0;
}

int kv_v_zero_tol2(const double* v, double x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        s += v[i] * v[i];
        if (s > x) return 0;
    }
    return s <= x ? 1 : 0;
}

int kv_v_zero_l1(const double* v, double x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        s += std::fabs(v[i]);
        if (s > x) return 0;
    }
    return s <= x ? 1 : 0;
}

int kv_v_angle_class(const double* p, const double* q, double x, int n)
{
    const double lp = kv_v_len(p, n), lq = kv_v_len(q, n);
    // Both length tests must precede the division below. Two zero vectors give 0 <= 0 here and
    // answer 3, so lp * lq is not zero through a zero vector.
    if (lp <= kv_eps * lq) return 3;
    if (lq <= kv_eps * lp) return 2;
    const double c = kv_v_dot(p, q, n) / (lp * lq);
    // With x = 0.02, a cosine of 0.99 gives 1, -0.99 gives -1 and 0.5 falls through to 0.
    if (c >= 1.0 - x) return 1;
    if (c <= x - 1.0) return -1;
    return 0;
}

int kv_v_angle_class_tol(const double* p, const double* q, int n)
{
    // For a small angle 1 - cos is about half of sin squared, which turns the squared-sine
    // tolerance into the cosine slack x.
    return kv_v_angle_class(p, q, 0.5 * kv_sin2_angle_tol, n);
}

int kv_normal_3pt(const double* A, const double* B, const double* C, int n, double* N)
{
    double d1[3] = {0.0, 0.0, 0.0}, d2[3] = {0.0, 0.0, 0.0};
    const int k = n == 2 ? 2 : 3;
    kv_v_diff(A, B, d1, k);
    kv_v_diff(C, B, d2, k);
    if (n == 2) {
        // A = (1, 0), B = (0, 0), C = (0, 1) gives z = 1 and N = (0, 0, 1); swapping A and C flips
        // N. N is a unit vector even when the collinear answer 1 is returned.
        const double z = d1[0] * d2[1] - d1[1] * d2[0];
        N[0] = 0.0;
        N[1] = 0.0;
        N[2] = z < 0.0 ? -1.0 : 1.0;
        return std::fabs(z) < kv_eps ? 1 : 0;
    }
    kv_v_cross(d1, d2, N);
    if (kv_v_unit(N, 3)) return 0;
    // Collinear: any unit vector across the line.
    const double* line = kv_v_zero_tol(d1, kv_eps, 3) ? d2 : d1;
    // The line direction is d1 unless A and B coincide within kv_eps, in which case d2 is used.
    // Each candidate normal is kept only if it can be normalised, and the z axis is the last
    // resort.
    double w[3], u[3], x[3];
    kv_v_perp_frame(line, w, u, x);
    kv_v_copy(u, N, 3);
    if (kv_v_unit(N, 3)) return 1;
    kv_v_cross(w, u, N);
    if (kv_v_unit(N, 3)) return 1;
    kv_v_set3(0.0, 0.0, 1.0, N);
    return 1;
}

int kv_normal_3pt3(const double* A, const double* B, const double* C, double* N)
{
    return kv_normal_3pt(A, B, C, 3, N);
}

int kv_pgram_pgram_near(const double* P, const double* U, const double* V, double a, double b,
                        const double* M, const double* Q, const double* S, const double* T,
                        double c, double d, const double* K, double x)
{
    double C1[3], C2[3], D[3];
    kv_v_add_comb2(P, 0.5 * a, U, 0.5 * b, V, C1, 3);
    kv_v_add_comb2(Q, 0.5 * c, S, 0.5 * d, T, C2, 3);
    kv_v_diff(C2, C1, D, 3);
    const double L = kv_v_len(D, 3);
    if (L <= x) return 1;
    double m[3];
    // Scaling by 1 / (2L) rather than 1 / L makes h1 and h2 half-extents along the line of
    // centres.
    kv_v_scale(1.0 / (2.0 * L), D, m, 3);
    const double h1 = std::fabs(a * kv_v_dot(U, m, 3)) + std::fabs(b * kv_v_dot(V, m, 3));
    const double h2 = std::fabs(c * kv_v_dot(S, m, 3)) + std::fabs(d * kv_v_dot(T, m, 3));
    // Two unit squares in one plane, side by side with centres 3 apart, have h1 = h2 = 0.5. For x
    // = 1 the test is 1.5 >= 2.5, which fails, so they are separated without any edge work.
    if (!(x + h1 >= L - h2)) return 0;
    if (kv_v_dist(P, Q, 3) <= x) return 1;
    double pa[3], pb[3], qc[3], qd[3];
    kv_v_add_scaled(P, a, U, pa, 3);
    kv_v_add_scaled(P, b, V, pb, 3);
    kv_v_add_scaled(Q, c, S, qc, 3);
    kv_v_add_scaled(Q, d, T, qd, 3);
    // The edges of each against the other.
    if (kv_dist_seg_pgram(Q, K, S, T, c, d, P, U, a) <= x) return 1;
    if (kv_dist_seg_pgram(Q, K, S, T, c, d, pa, V, b) <= x) return 1;
    if (kv_dist_seg_pgram(Q, K, S, T, c, d, pb, U, a) <= x) return 1;
    if (kv_dist_seg_pgram(Q, K, S, T, c, d, P, V, b) <= x) return 1;
    if (kv_dist_seg_pgram(P, M, U, V, a, b, Q, S, c) <= x) return 1;
    if (kv_dist_seg_pgram(P, M, U, V, a, b, qc, T, d) <= x) return 1;
    if (kv_dist_seg_pgram(P, M, U, V, a, b, qd, S, c) <= x) return 1;
    if (kv_dist_seg_pgram(P, M, U, V, a, b, Q, T, d) <= x) return 1;
    return 0;
}
