// kv_circle_2d.cpp: plane circle constructions.
#include "kv/intersect/curve/kv_circle_2d.h"

#include <cmath>
#include <utility>

int kv_arc_mid_2d(const double* A, const double* B, double* M)
{
    // The sum of the two radius vectors, which points along their bisector.
    const double w[2] = {A[0] + B[0] - 2.0 * M[0], A[1] + B[1] - 2.0 * M[1]};
    const double ww = w[0] * w[0] + w[1] * w[1];
    if (ww == 0.0) return -1;
    const double a[2] = {A[0] - M[0], A[1] - M[1]};
    // Scales w to the length of the radius to A. With M at the origin, A (1, 0) and B (0, 1), w is
    // (1, 1), c is 0.707 and the result is (0.707, 0.707).
    const double c = std::sqrt((a[0] * a[0] + a[1] * a[1]) / ww);
    M[0] += c * w[0];
    M[1] += c * w[1];
    return 0;
}

int kv_circles_x_2d(const double* c1, double r1, const double* c2, double r2, double tol,
                    double* X1, double* X2)
{
    // From here r1 is the smaller radius, so only circle 1 can lie inside circle 2.
    if (r2 < r1) {
        std::swap(c1, c2);
        std::swap(r1, r2);
    }
    if (tol < 0.0) tol = 0.0;
    const double e[2] = {c2[0] - c1[0], c2[1] - c1[1]};
    const double d = std::sqrt(e[0] * e[0] + e[1] * e[1]);
    if (d + (r2 - r1) <= tol) return 3;
    const double g = d - r1 - r2;
    if (g > tol) return 0;
    auto along = [&](double f, double* X) {
        X[0] = c1[0] + f * e[0];
        X[1] = c1[1] + f * e[1];
    };
    if (std::fabs(g) <= tol) {
        // For r1 1, r2 3 and d 4 the factor is 0.25, a point 1 away from c1 towards c2. A small
        // gap or overlap is shared evenly.
        along(0.5 - (r2 - r1) / (2.0 * d), X1);
        return 1;
    }
    const double h = d - (r2 - r1);
    if (h < -tol) return 0;
    if (h <= tol) {
        // Touching from inside: r1 1, r2 3 and d 2 give -0.5, a point 1 away from c1 on the side
        // facing away from c2.
        along(0.5 - (r1 + r2) / (2.0 * d), X1);
        return 1;
    }
    const double a = (r2 * r2 - r1 * r1) / d;
    // Distances from the centres to the common chord along the line of centres. With both radii 5
    // and d 6 they are 3 and 3, and the half chord is 4.
    const double x1 = (d - a) / 2.0, x2 = (d + a) / 2.0;
    const double F[2] = {c1[0] * (x2 / d) + c2[0] * (x1 / d), c1[1] * (x2 / d) + c2[1] * (x1 / d)};
    const double k = std::sqrt(((r2 * r2 - x2 * x2) + (r1 * r1 - x1 * x1)) / 2.0) / d;
    const double o[2] = {k * e[1], -k * e[0]};
    X1[0] = F[0] - o[0];
    X1[1] = F[1] - o[1];
    X2[0] = F[0] + o[0];
    X2[1] = F[1] + o[1];
    return 2;
}
