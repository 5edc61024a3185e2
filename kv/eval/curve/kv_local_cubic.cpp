// kv_local_cubic.cpp: series reversion of the tangential coordinate, then
// composition with the normal one, exact to cubic order.
#include "kv/eval/curve/kv_local_cubic.h"

#include <cmath>

int kv_crv_local_cubic(KV_CPOINT* list, int deg, const double* M, const double* r,
                       const double* n, double* yser, double* tser, int dim)
{
    // Taylor coefficients in the parameter change h of x = (P - M).r and
    // y = (P - M).n.
    double x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0};
    const double fact[4] = {1, 1, 2, 6};
    KV_CPOINT* p = list;
    for (int k = 0; k <= deg && k < 4 && p; ++k, p = p->next) {
        for (int c = 0; c < dim && c < 3; ++c) {
            const double v = k == 0 ? p->P[c] - M[c] : p->P[c];
            x[k] += v * r[c];
            y[k] += v * n[c];
        }
        x[k] /= fact[k];
        y[k] /= fact[k];
    }
    if (!(std::fabs(x[1]) > 0.0) || !std::isfinite(x[1])) return 1;
    // h as a series in xi = X - x0.
    const double c1 = x[1], c2 = x[2], c3 = x[3];
    const double a1 = 1.0 / c1;
    const double a2 = -c2 * a1 * a1 * a1;
    const double a3 = (2.0 * c2 * c2 - c1 * c3) * a1 * a1 * a1 * a1 * a1;
    // y composed with h(xi).
    const double q[4] = {y[0], y[1] * a1, y[1] * a2 + y[2] * a1 * a1,
                         y[1] * a3 + 2.0 * y[2] * a1 * a2 + y[3] * a1 * a1 * a1};
    const double h[4] = {0.0, a1, a2, a3};
    // Both cubics moved from xi = X - x0 to X, then to derivatives.
    const double x0 = x[0];
    const double binom[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    for (int j = 0; j < 4; ++j) {
        double sy = 0.0, st = 0.0;
        for (int k = j; k < 4; ++k) {
            const double f = binom[k][j] * std::pow(-x0, k - j);
            sy += q[k] * f;
            st += h[k] * f;
        }
        yser[j] = sy * fact[j];
        tser[j] = st * fact[j];
    }
    return 0;
}
