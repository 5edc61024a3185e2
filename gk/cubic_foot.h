// cubic_foot.h - Newton's method for the foot of a point on a non-rational
// cubic Bezier, for callers that only need some parameter whose point lies
// within a stop distance of the target and keep the bracketed search
// (bez_clp.h) for everything else.
#pragma once

#include <cmath>

namespace gk_foot {

// Newton steps at most before the caller's bracketed search takes over.
constexpr int kNewtonSteps = 8;

// A step this small (in the Bezier parameter) has reached the foot.
constexpr double kSettled = 1e-10;

// Drives g = (B - target).B' to zero from *u inside (lo, hi) with
// g' = B'.B' + (B - target).B''.  1 with *u at the first parameter met whose
// point lies within stop2 (a squared distance) of the target; 0 with *u at
// a local minimum of the distance inside the bracket, farther than that (a
// step below kSettled with g' positive); -1 with *u unchanged when a step
// leaves the bracket, when g' is not positive or when the steps run out:
// the caller's bracketed search decides then.
inline int newton_foot(int dim, const double* C0, const double* C1, const double* C2,
                       const double* C3, double lo, double hi, const double* target, double stop2,
                       double* u)
{
    double x = *u;
    for (int it = 0; it <= kNewtonSteps; ++it) {
        const double s = 1.0 - x;
        double f = 0.0, g = 0.0, h = 0.0;
        for (int i = 0; i < dim; ++i) {
            const double E = s * C1[i] + x * C2[i];
            const double R = x * (s * C2[i] + x * C3[i]) + s * E;
            const double L = s * (s * C0[i] + x * C1[i]) + x * E;
            const double e = s * L + x * R - target[i];
            const double d1 = 3.0 * (R - L);
            const double d2 =
                6.0 * (s * (C2[i] - 2.0 * C1[i] + C0[i]) + x * (C3[i] - 2.0 * C2[i] + C1[i]));
            f += e * e;
            g += e * d1;
            h += d1 * d1 + e * d2;
        }
        if (f <= stop2) {
            *u = x;
            return 1;
        }
        if (!(h > 0.0)) return -1;
        const double step = g / h;
        if (std::fabs(step) <= kSettled) {
            *u = x;
            return 0;
        }
        const double next = x - step;
        if (!(next > lo && next < hi)) return -1;
        x = next;
    }
    return -1;
}

}  // namespace gk_foot
