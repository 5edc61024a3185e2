// kv_dist_misc.cpp: closest points of two lines.
#include "kv/eval/numeric/kv_dist_misc.h"

#include <cmath>

#include "kv/object/base/kv_init.h"

int kv_lines_closest(const double* P0, const double* D0, const double* P1, const double* D1,
                     double* dist, double* F0, double* F1, int n)
{
    double c = 0.0, a = 0.0, b = 0.0;
    for (int i = 0; i < n; ++i) {
        c += D0[i] * D1[i];
        const double d = P1[i] - P0[i];
        a += d * D0[i];   // (P1 - P0) . D0
        b += -d * D1[i];  // (P0 - P1) . D1
    }
    const double det = 1.0 - c * c;
    double s, t;
    int parallel;
    if (std::fabs(det) >= kv_sqrt_eps) {
        // (P1 - P0) . (D0 - c D1) = a + c b and (P0 - P1) . (D1 - c D0) = b + c a.
        s = (a + c * b) / det;
        t = (b + c * a) / det;
        parallel = 0;
    } else {
        s = 0.5 * a;
        t = 0.5 * b;
        parallel = 1;
    }
    double d2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double f0 = P0[i] + s * D0[i], f1 = P1[i] + t * D1[i];
        if (F0) F0[i] = f0;
        if (F1) F1[i] = f1;
        d2 += (f1 - f0) * (f1 - f0);
    }
    if (dist) *dist = std::sqrt(d2);
    return parallel;
}

int kv_lines_isect(const double* P0, const double* D0, const double* P1, const double* D1,
                   double* point, int n)
{
    double F0[3], F1[3], dist;
    const int parallel = kv_lines_closest(P0, D0, P1, D1, &dist, F0, F1, n);
    for (int i = 0; i < n; ++i) point[i] = 0.5 * (F0[i] + F1[i]);
    return !parallel && dist <= kv_tol_dist ? 1 : 0;
}
