// fit_measure.h - the tests' own measure of how far two curves are apart:
// dense samples of one curve, each's distance to the other found by a
// brute-force scan of the other's samples and a golden-section refinement
// around the nearest one.  Uses none of the library's closest-point code.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "gk/gk_types.h"
#include "gk_test_util.h"

namespace gktest {

using CurveFn = std::function<std::vector<double>(double)>;

inline double distance(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// The largest distance from A's samples over [a0, a1] to B over [b0, b1].
inline double one_sided_distance(const CurveFn& A, double a0, double a1, int na, const CurveFn& B,
                                 double b0, double b1, int nb)
{
    std::vector<double> u(nb + 1);
    std::vector<std::vector<double>> Bs(nb + 1);
    for (int j = 0; j <= nb; ++j) {
        u[j] = b0 + (b1 - b0) * j / nb;
        Bs[j] = B(u[j]);
    }
    double worst = 0.0;
    for (int i = 0; i <= na; ++i) {
        const auto X = A(a0 + (a1 - a0) * i / na);
        int best = 0;
        double bd = distance(X, Bs[0]);
        for (int j = 1; j <= nb; ++j) {
            const double d = distance(X, Bs[j]);
            if (d < bd) bd = d, best = j;
        }
        double lo = u[best > 0 ? best - 1 : 0], hi = u[best < nb ? best + 1 : nb];
        const double g = 0.5 * (std::sqrt(5.0) - 1.0);
        double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        double f1 = distance(X, B(x1)), f2 = distance(X, B(x2));
        for (int k = 0; k < 60; ++k) {
            if (f1 < f2) {
                hi = x2, x2 = x1, f2 = f1;
                x1 = hi - g * (hi - lo);
                f1 = distance(X, B(x1));
            } else {
                lo = x1, x1 = x2, f1 = f2;
                x2 = lo + g * (hi - lo);
                f2 = distance(X, B(x2));
            }
        }
        const double d = std::fmin(bd, std::fmin(f1, f2));
        if (d > worst) worst = d;
    }
    return worst;
}

// Both ways: the larger of the two one-sided distances.
inline double curve_distance(const CurveFn& A, double a0, double a1, const CurveFn& B, double b0,
                             double b1, int samples = 250, int dense = 1000)
{
    return std::fmax(one_sided_distance(A, a0, a1, samples, B, b0, b1, dense),
                     one_sided_distance(B, b0, b1, samples, A, a0, a1, dense));
}

// A curve record as a function by the textbook definition.
inline CurveFn textbook(const GK_NURB& n)
{
    return [&n](double t) { return reference_point(n, t); };
}

// Only coordinates first .. first+dim-1 of a curve.
inline CurveFn part(const CurveFn& f, int first, int dim)
{
    return [f, first, dim](double t) {
        const auto p = f(t);
        return std::vector<double>(p.begin() + first, p.begin() + first + dim);
    };
}

}  // namespace gktest
