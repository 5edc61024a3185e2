// kv_conic_span.cpp: apex, conic weight, split and class of fitted spans.
#include "kv/eval/curve/kv_conic_span.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/surface/kv_fit_ssx.h"
#include "kv/eval/numeric/kv_solve.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_vec.h"

namespace {

// The square root of the double precision epsilon; applied to determinants and to one minus a
// cosine of unit tangents.
constexpr double kDetTol = 1.4901161193847656e-8;
// Compared with squared lengths, so it stands for a distance of 1e-6.
constexpr double kTiny2 = 1e-12;
constexpr double kAreaTol = 2.220446049250313e-15;

// kv_v_dot of three-vectors, summed as it sums (long double, rounded once):
// fitting finds apexes span after span, where the calls cost more than the
// sums.
inline double dot3_apex(const double* a, const double* b)
{
    long double s = 0;
    for (int i = 0; i < 3; ++i) s += static_cast<long double>(a[i]) * b[i];
    return static_cast<double>(s);
}

// Twice the area of the triangle spanned by a and b, without sign.
double cross_len(const double* a, const double* b)
{
    double c[3];
    kv_v_cross(a, b, c);
    return std::sqrt(kv_v_dot(c, c, 3));
}

void midpoint(const double* a, const double* b, double* m, int n)
{
    for (int i = 0; i < n; ++i) m[i] = 0.5 * (a[i] + b[i]);
}

// The signed areas x, y, z of the triangles at R (R inside P0, A, P2 when
// their signs agree); 2-D cross products, or along N in 3-D.
void areas(const double* P0, const double* R, const double* P2, const double* A, const double* N,
           int n, double* x, double* y, double* z)
{
    // x lies opposite P0, y opposite A and z opposite P2. All are doubled areas, which does no
    // harm because the weight formula only uses their ratio. N is not read in 2-D and may be null
    // there.
    double a0[3], a2[3], ar[3];
    for (int i = 0; i < n; ++i) a0[i] = P0[i] - R[i], a2[i] = P2[i] - R[i], ar[i] = A[i] - R[i];
    if (n == 2) {
        *x = kv_v_cross2(a2, ar);
        *y = kv_v_cross2(a0, a2);
        *z = kv_v_cross2(ar, a0);
        return;
    }
    double c[3];
    kv_v_cross(a2, ar, c);
    *x = kv_v_dot(N, c, 3);
    kv_v_cross(a0, a2, c);
    *y = kv_v_dot(N, c, 3);
    kv_v_cross(ar, a0, c);
    *z = kv_v_dot(N, c, 3);
}

}  // namespace

// Solves the two normal equations for the h and k that bring P0 + h T0 and P1 - k T1 closest
// together. The tangents have to be unit vectors, since 1 - b is read as one minus the cosine of
// their angle.
int kv_tangent_apex(const double* P0, const double* T0, const double* P1, const double* T1,
                    double* A0, double* A1)
{
    double D[3];
    for (int i = 0; i < 3; ++i) D[i] = P1[i] - P0[i];
    const double a = dot3_apex(T0, T0), b = dot3_apex(T0, T1), c = dot3_apex(D, T0);
    const double d = dot3_apex(T1, T1), e = dot3_apex(D, T1);
    double x[2];
    if (1.0 - b > kDetTol && kv_solve2(x, a, b, c, b, d, e)) {
        const double h = x[0], k = x[1];
        // Both tangents must run forward, and neither leg may take more than nine tenths of h + k.
        // Legs 1 and 3 give 0.25 and pass; 1 and 9.5 give 0.095 and fall back to the midpoint.
        if (h > 1e-5 && k > 1e-5 && h / (h + k) > 0.1 && h / (h + k) < 0.9) {
            for (int i = 0; i < 3; ++i) {
                A0[i] = P0[i] + h * T0[i];
                A1[i] = P1[i] - k * T1[i];
            }
            return kv_v_dist2(A0, A1, 3) <= kTiny2 ? 1 : 2;
        }
    }
    midpoint(P0, P1, A0, 3);
    midpoint(P0, P1, A1, 3);
    return 0;
}

// The same closest-point equations solved by Cramer's rule, but without the limit on the ratio of
// the legs. The apex is taken on the first line only, so for skew lines in 3-D it does not lie on
// the second, and the result does not tell.
int kv_lines_apex(const double* P0, const double* T0, const double* P2, const double* T2,
                  double* apex, int dim)
{
    double D[3];
    for (int i = 0; i < dim; ++i) D[i] = P2[i] - P0[i];
    const double a = kv_v_dot(T0, T0, dim), b = kv_v_dot(T0, T2, dim), c = kv_v_dot(D, T0, dim);
    const double d = kv_v_dot(T2, T2, dim), e = kv_v_dot(D, T2, dim);
    const double det = a * d - b * b;
    // For unit tangents det is the squared sine of their angle, so lines within about 1.2e-4
    // radians of parallel, in either sense, have no apex.
    if (std::fabs(det) > kDetTol) {
        const double h = (c * d - b * e) / det, k = (a * e - b * c) / det;
        if (h > 1e-5 && k > 1e-5) {
            for (int i = 0; i < dim; ++i) apex[i] = P0[i] + h * T0[i];
            return 1;
        }
    }
    midpoint(P0, P2, apex, dim);
    return 0;
}

int kv_signs_agree(double x, double y, double z)
{
    // Three zeros pass through the second half, so agreement alone does not make a division by x
    // or z possible; kv_conic_weight_2d tests the sizes as well.
    return (x >= 0.0 && y > 0.0 && z >= 0.0) || (x <= 0.0 && y <= 0.0 && z <= 0.0);
}

int kv_conic_weight_2d(const double* P0, const double* T0, const double* R, const double* P2,
                       const double* T2, double* apex, double* w, int* status)
{
    const double t = kAreaTol;
    double A[2], x, y, z;
    if (kv_lines_apex(P0, T0, P2, T2, A, 2)) {
        // The weight is |y| / (2 sqrt(|x z|)). For P0 = (0,0), P2 = (2,0), A = (1,1) and R =
        // (1,0.5) the areas are 0.5, 1 and 0.5, which gives 1, a parabola.
        areas(P0, R, P2, A, nullptr, 2, &x, &y, &z);
        if (kv_signs_agree(x, y, z) && std::fabs(x) > t && std::fabs(y) > t && std::fabs(z) > t) {
            const double den = 2.0 * std::sqrt(std::fabs(x) * std::fabs(z));
            if (den < t) {
                kv_error_hook(1349, 1, 904, 2, status);
                return 0;
            }
            const double v = std::fabs(y) / den;
            // A weight outside this range rejects the tangent apex too, and the construction over
            // the chord below takes over.
            if (v >= 0.01 && v <= 99.0) {
                apex[0] = A[0], apex[1] = A[1];
                *w = v;
                return 1;
            }
        }
    }
    // The apex opposite the chord, as far from R as R from its foot.
    const double K[2] = {P2[0] - P0[0], P2[1] - P0[1]};
    const double k2 = kv_v_dot(K, K, 2);
    if (k2 < t) {
        kv_error_hook(1349, 1, 904, 2, status);
        return 0;
    }
    // Position of R's foot along the chord. For the chord (0,0) to (2,0) and R = (0.5,0.3), s is
    // 0.25, the foot (0.5,0) and the apex (0.5,0.6); the areas then give a weight of about 1.155.
    const double s = ((R[0] - P0[0]) * K[0] + (R[1] - P0[1]) * K[1]) / k2;
    for (int i = 0; i < 2; ++i) apex[i] = 2.0 * R[i] - (P0[i] + s * K[i]);
    areas(P0, R, P2, apex, nullptr, 2, &x, &y, &z);
    *w = 1.0;
    // The weight stays 1 when R lies on the chord or its foot falls beyond an end.
    if (kv_signs_agree(x, y, z) && std::fabs(x) > t && std::fabs(y) > t && std::fabs(z) > t) {
        const double v = std::fabs(y) / (2.0 * std::sqrt(std::fabs(x) * std::fabs(z)));
        if (v >= 0.01 && v <= 99.0) *w = v;
    }
    return 0;
}

// The result has another sense than in 2-D: 1 marks a straight span, while 0 is returned for an
// apex from the tangents as well as for the fallback.
int kv_conic_weight_3d(const double* P0, const double* T0, const double* R, const double* P2,
                       const double* T2, const double* N, double* apex, double* w, int* status)
{
    double A[3], x, y, z;
    if (kv_lines_apex(P0, T0, P2, T2, A, 3)) {
        areas(P0, R, P2, A, N, 3, &x, &y, &z);
        const double sum = std::fabs(x) + std::fabs(y) + std::fabs(z);
        *w = 1.0;
        // For a nonzero sum each area must hold at least a thousandth of it, which keeps w between
        // about 0.001 and 499. Otherwise the apex is kept with weight 1.
        if (kv_signs_agree(x, y, z) && std::fabs(x) >= 0.001 * sum &&
            std::fabs(y) >= 0.001 * sum && std::fabs(z) >= 0.001 * sum)
            *w = std::fabs(y) / (2.0 * std::sqrt(std::fabs(x) * std::fabs(z)));
        for (int i = 0; i < 3; ++i) apex[i] = A[i];
        return 0;
    }
    double M[3], K[3];
    midpoint(P0, P2, M, 3);
    for (int i = 0; i < 3; ++i) K[i] = P2[i] - P0[i];
    const double k2 = kv_v_dot(K, K, 3);
    if (k2 < kTiny2) {
        kv_error_hook(1375, 1, 904, 3, status);
        return 0;
    }
    const double s = ((R[0] - P0[0]) * K[0] + (R[1] - P0[1]) * K[1] + (R[2] - P0[2]) * K[2]) / k2;
    double F[3];
    for (int i = 0; i < 3; ++i) F[i] = P0[i] + s * K[i];
    *w = 1.0;
    // The distance is taken to the whole chord line, so R beyond an end of the chord also counts
    // as straight.
    if (kv_v_dist2(F, R, 3) <= kTiny2) {
        for (int i = 0; i < 3; ++i) apex[i] = M[i];
        return 1;
    }
    // Built from the midpoint M, not the foot F, so that weight 1 is exact: the curve's middle (P0
    // + 2 apex + P2) / 4 = (M + apex) / 2 is then R.
    for (int i = 0; i < 3; ++i) apex[i] = 2.0 * R[i] - M[i];
    return 0;
}

// Compares doubled triangle areas: f for the whole triangle, g for the one S forms with the chord
// PR, dd and e for those with the legs PQ and QR. For P = (0,0), R = (2,0), Q = (1,1), S =
// (1,0.5): f = 2, g = 1, dd = e = 0.5 and rho = 0.5.
int kv_conic_rho_4pt(const double* P, const double* Q, const double* R, const double* S,
                     double* rho)
{
    double a[3], b[3], c[3], d[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = R[i] - P[i], b[i] = Q[i] - P[i];
    }
    const double f = cross_len(a, b);
    for (int i = 0; i < 3; ++i) {
        a[i] = R[i] - S[i], b[i] = Q[i] - S[i], c[i] = P[i] - S[i];
        d[i] = a[i];
    }
    const double e = cross_len(a, b);
    const double g = cross_len(c, d);
    const double dd = cross_len(b, c);
    *rho = 0.5;
    // The areas carry no sign. Inside the triangle the three add up to f; for a point of its plane
    // outside it, some pair alone exceeds f.
    if (g + e > f || dd + e > f || dd + g > f) return 0;
    if (e < 0.001 * f || g < 0.001 * f || dd < 0.001 * f) return 0;
    const double den = g + 2.0 * std::sqrt(dd * e);
    if (den < kAreaTol) return 0;
    *rho = g / den;
    return 1;
}

// The fifth argument is ignored. Coordinates beyond n are zero, so 2-D points lie in the plane z =
// 0 for the cross products.
double kv_conic_shoulder_weight(const double* P0, const double* P1, const double* P2,
                                const double* S, const double*, int n)
{
    double p[4][3] = {};
    const double* src[4] = {P0, P1, P2, S};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < n && i < 3; ++i) p[k][i] = src[k][i];
    double rho = 0.5;
    if (!kv_conic_rho_4pt(p[0], p[1], p[2], p[3], &rho)) return 1.0;
    return rho / (1.0 - rho);
}

int kv_fit_split_params(const double* P, const double* Q, int mode, const double* R,
                        const double* S, double tol, double* alpha, double* beta)
{
    *alpha = *beta = 0.5;
    // A sample at the chord's midpoint gives no direction to split along, so the defaults stay.
    if (kv_v_dist2(R, S, 3) <= kTiny2 || mode == 0) return 0;
    if (mode == 1) {
        double M[3], MR[3];
        midpoint(P, Q, M, 3);
        for (int i = 0; i < 3; ++i) MR[i] = M[i] - R[i];
        const double m2 = kv_v_dot(MR, MR, 3);
        double a = 0.5;
        if (m2 >= kv_eps) {
            double SR[3];
            for (int i = 0; i < 3; ++i) SR[i] = S[i] - R[i];
            // Fraction of the way from R to the apex midpoint M at which S projects. With R =
            // (0,0), M = (0,2) and S = (0,1) it is 0.5.
            a = kv_v_dot(SR, MR, 3) / m2;
        }
        if (a > 0.1 && a < 0.9) {
            *alpha = a;
            double X[3];
            for (int i = 0; i < 3; ++i) X[i] = R[i] + a * MR[i];
            // S must also lie on that median for a result of 1; alpha keeps the projected value
            // even when 0 is returned.
            return kv_v_dist2(X, S, 3) <= kTiny2 ? 1 : 0;
        }
        return 0;
    }
    double U[3], V[3], W[3];
    for (int i = 0; i < 3; ++i) U[i] = S[i] - R[i], V[i] = Q[i] - P[i], W[i] = P[i] - R[i];
    const double uu = kv_v_dot(U, U, 3), uv = kv_v_dot(U, V, 3), vv = kv_v_dot(V, V, 3);
    double xy[2];
    // Meets the line R + x (S - R) with P + y (Q - P) in the least squares sense. If x is 2, S
    // lies halfway to the line PQ and alpha is 0.5.
    if (!kv_solve2(xy, uu, -uv, kv_v_dot(W, U, 3), uv, -vv, kv_v_dot(W, V, 3))) return 0;
    const double x = xy[0], y = xy[1];
    if (x == 0.0 || !(1.0 / x > 0.1 && 1.0 / x < 0.9) || !(y > 0.0 && y < 1.0)) return 0;
    *alpha = 1.0 / x;
    double b = y;
    if (b < 0.45 || b > 0.55) {
        const double L = std::sqrt(vv);
        if (2.0 * tol > L) {
            b = 0.5;
        } else {
            // beta is drawn towards 0.5, but the point on PQ moves by no more than 2 tol: with b =
            // 0.3, L = 10 and tol = 0.5 it becomes 0.4. Values already within 0.45 to 0.55 are
            // kept.
            const double m = 2.0 * tol / L;
            if (b < 0.5) b = b + m > 0.5 ? 0.5 : b + m;
            else b = b - m < 0.5 ? 0.5 : b - m;
        }
    }
    *beta = b;
    return 1;
}

int kv_fit_mid_plane(const double* P0, const double* A, const double* B, const double* P1,
                     int code, double* Q, double* N)
{
    double C[3];
    for (int i = 0; i < 3; ++i) C[i] = P1[i] - P0[i];
    const double len = std::sqrt(kv_v_dot(C, C, 3));
    if (len < kv_eps) return 0;
    midpoint(P0, P1, Q, 3);
    for (int i = 0; i < 3; ++i) N[i] = C[i] / len;
    double cand[3] = {0, 0, 0};
    double AM[3], BM[3], t[3];
    for (int i = 0; i < 3; ++i) AM[i] = A[i] - Q[i], BM[i] = B[i] - Q[i];
    if (code == 1) {
        // The double product is the part of the chord perpendicular to AM, so the plane passes
        // through A as well as the chord's midpoint. For code 2 the plane contains both A and B.
        kv_v_cross(C, AM, t);
        kv_v_cross(AM, t, cand);
    } else if (code == 2) {
        kv_v_cross(BM, AM, cand);
    } else {
        return 1;
    }
    const double cl = std::sqrt(kv_v_dot(cand, cand, 3));
    if (cl < kv_eps) return 1;
    for (int i = 0; i < 3; ++i) cand[i] /= cl;
    // The candidate replaces the chord direction only within about 75.5 degrees of it, so the
    // plane still cuts across the span. The sign is ignored, so N may point back towards P0.
    if (std::fabs(kv_v_dot(cand, N, 3)) >= 0.25)
        for (int i = 0; i < 3; ++i) N[i] = cand[i];
    return 1;
}

void kv_fit_span_class(int code, int found, KV_FIT_SPAN* sp, double tol)
{
    // Codes 1 and 2 become modes 2 and 3; the straightness test runs only when there is no usable
    // apex.
    if (code > 0 && found) {
        sp->mode = code + 1;
        return;
    }
    sp->mode = kv_fit_span_is_line_b(sp, tol) ? 1 : 0;
}

// A and B hold the apex points on entry and are overwritten; a must stay below 1. With a = b =
// 0.5: e = g = k = 3, f = 0, h = f2 = 1/3, both weights are 1 and A becomes P0/3 + 2A/3, the usual
// degree elevation of a parabola.
void kv_fit_cubic_inner_pts(double a, double b, const double* P0, double* A, double* B,
                            const double* P1, double* w1, double* w2)
{
    const double e = (1.0 + a) / (1.0 - a);
    const double f = a * (1.0 - 2.0 * b);
    const double g = 2.0 * b * f + (1.0 + f) * e;
    const double k = (1.0 - f) * e - 2.0 * f * (1.0 - b);
    const double h = 1.0 - a * b * (k + g + 2.0 * (k * b + g * (1.0 - b)) / e) / k;
    const double f2 = h * k / g;
    const double c = b * f2 + (1.0 - b) * h;
    *w1 = h * e / (3.0 * c);
    *w2 = f2 * e / (3.0 * c);
    for (int i = 0; i < 3; ++i) {
        A[i] = f2 * P0[i] + (1.0 - f2) * A[i];
        B[i] = h * P1[i] + (1.0 - h) * B[i];
    }
}
