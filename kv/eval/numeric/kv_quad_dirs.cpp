// kv_quad_dirs.cpp: the real directions of a homogeneous quadratic.
#include "kv/eval/numeric/kv_quad_dirs.h"

#include <cmath>

#include "kv/object/base/kv_init.h"

namespace {

// Scales (x, y) to unit length by dividing by that length, so x and y must not both be zero.
void set(double* d, double x, double y)
{
    const double l = std::hypot(x, y);
    d[0] = x / l;
    d[1] = y / l;
}

}  // namespace

int kv_quad_dirs(double a, double b, double c, double tol, double* d1, double* d2)
{
    d1[0] = d1[1] = d2[0] = d2[1] = 0.0;
    const double s = std::fabs(a) + std::fabs(b) + std::fabs(c);
    if (s < 4.93e-32) return -1;
    // Dividing by the positive sum s leaves the directions unchanged and makes tol relative to the
    // size of the coefficients.
    a /= s;
    b /= s;
    c /= s;
    tol = std::fmax(tol, kv_eps);
    const bool sa = std::fabs(a) > tol, sb = std::fabs(b) > tol, sc = std::fabs(c) > tol;
    if (sb && !sa && !sc) {
        set(d1, 1, 0);
        set(d2, 0, 1);
        return 2;
    }
    if (!sb && (sa != sc)) {
        set(d1, sa ? 0 : 1, sa ? 1 : 0);
        set(d2, d1[0], d1[1]);
        return 1;
    }
    // After the scaling the discriminant lies between -1 and 1.
    const double disc = b * b - 4 * a * c;
    if (disc < -tol) return 0;
    const bool one = disc <= tol;
    // A double root takes q = 0, so a slightly negative discriminant never reaches sqrt.
    const double q = one ? 0.0 : std::sqrt(disc);
    // Solve for the ratio against the larger of the square terms.
    for (int k = 0; k < (one ? 1 : 2); ++k) {
        // r is y / x when c is the larger square term, else x / y. Scaled a = 0, b = c = 0.5 gives
        // q = 0.5 and r = 0, then -1.
        const double r = (-b + (k ? -q : q)) / (std::fabs(c) >= std::fabs(a) ? 2 * c : 2 * a);
        double* d = k ? d2 : d1;
        if (std::fabs(c) >= std::fabs(a))
            set(d, 1, r);
        else
            set(d, r, 1);
    }
    if (one) {
        set(d2, d1[0], d1[1]);
        return 1;
    }
    // The sign of the divisor decides which root came first, so the order is settled here; t keeps
    // d1 while it is overwritten.
    if (d2[1] < d1[1]) {
        const double t[2] = {d1[0], d1[1]};
        set(d1, d2[0], d2[1]);
        set(d2, t[0], t[1]);
    }
    return 2;
}
