// Newton's foot search on a cubic Bezier and the fit check that uses it:
// answers against brute-force distances and against spans whose distance
// from their target is known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "gk/bez_ev.h"
#include "gk/cubic_foot.h"
#include "gk/fitter.h"
#include "gk/gk_types.h"

namespace cubic_foot70c_test {

namespace {

// A planar S-shaped cubic in z = 0.
const double kC[4][3] = {{0, 0, 0}, {1, 2, 0}, {2, -1, 0}, {3, 1, 0}};

void point(double u, double* P)
{
    GK_EvCubicBezier(3, kC[0], kC[1], kC[2], kC[3], u, P, nullptr);
}

double dist2(const double* a, const double* b)
{
    double s = 0.0;
    for (int i = 0; i < 3; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

// The smallest squared distance from X to the cubic over [lo, hi]: 20,000
// samples, then twice 2,000 more between the best one's neighbours.
double brute_min2(double lo, double hi, const double* X, double* at)
{
    double a = lo, b = hi, best = 1e300, P[3];
    for (int n : {20000, 2000, 2000}) {
        for (int i = 0; i <= n; ++i) {
            point(a + (b - a) * i / n, P);
            const double d = dist2(P, X);
            if (d < best) best = d, *at = a + (b - a) * i / n;
        }
        const double step = (b - a) / n;
        a = std::max(lo, *at - step);
        b = std::min(hi, *at + step);
    }
    return best;
}

TEST(CubicFoot, NewtonAnswersAgreeWithBruteForce)
{
    // Targets off the curve: 'off' along the curve's unit normal in its
    // plane from the point at 'foot', and 'z' out of the plane.
    struct Case {
        const char* name;
        double foot, off, z, lo, hi, start, stop;
        int expect;  // 1 within stop, 0 settled farther, -1 gives up
    };
    const Case table[] = {
        {"near, started at the bracket's middle", 0.31, 0.0, 4e-4, 0.0, 1.0, 0.5, 1e-3, 1},
        {"near, started far from the foot", 0.8, 0.0, 2e-4, 0.0, 1.0, 0.6, 1e-3, 1},
        {"just inside the stop distance", 0.45, 0.0, 0.999e-3, 0.0, 1.0, 0.5, 1e-3, 1},
        {"out of the plane beyond the stop", 0.3, 0.0, 5e-3, 0.0, 1.0, 0.35, 1e-3, 0},
        {"in the plane beyond the stop", 0.3, 0.05, 0.0, 0.0, 1.0, 0.33, 1e-3, 0},
        {"foot outside a narrow bracket", 0.8, 0.0, 5e-3, 0.1, 0.3, 0.2, 1e-3, -1},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        double F[3], D[3];
        GK_EvCubicBezier(3, kC[0], kC[1], kC[2], kC[3], c.foot, F, D);
        const double l = std::hypot(D[0], D[1]);
        const double X[3] = {F[0] - c.off * D[1] / l, F[1] + c.off * D[0] / l, c.z};
        double u = c.start;
        const int r =
            gk_foot::newton_foot(3, kC[0], kC[1], kC[2], kC[3], c.lo, c.hi, X, c.stop * c.stop, &u);
        ASSERT_EQ(r, c.expect);
        double at = 0.0;
        const double best = brute_min2(c.lo, c.hi, X, &at);
        double P[3];
        point(u, P);
        if (r == 1) {
            EXPECT_LE(dist2(P, X), c.stop * c.stop);
            EXPECT_GT(u, c.lo);
            EXPECT_LT(u, c.hi);
        } else if (r == 0) {
            // The foot itself: the brute-force minimum, at its parameter.
            EXPECT_NEAR(std::sqrt(dist2(P, X)), std::sqrt(best), 1e-12);
            EXPECT_NEAR(u, at, 1e-7);
            EXPECT_GT(best, c.stop * c.stop);
        } else {
            EXPECT_EQ(u, c.start);
        }
    }
}

TEST(CubicFoot, NewtonGivesUpOnUnusableSteps)
{
    double u = 0.5;
    // Far out on the concave side of a tight bend the second derivative
    // term turns g' negative.
    const double C[4][3] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
    const double far[3] = {1.5, -100.0, 0.0};
    EXPECT_EQ(gk_foot::newton_foot(3, C[0], C[1], C[2], C[3], 0.0, 1.0, far, 1e-6, &u), -1);
    EXPECT_EQ(u, 0.5);
    // At the centre of curvature of the arch's top the distance has a flat
    // minimum: the steps shrink by about a third each and run out first.
    const double centre[3] = {1.5, -0.75, 0.0};
    u = 0.55;
    EXPECT_EQ(gk_foot::newton_foot(3, C[0], C[1], C[2], C[3], 0.0, 1.0, centre, 1e-6, &u), -1);
    EXPECT_EQ(u, 0.55);
    u = 0.5;
    double N[4][3];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) N[k][i] = C[k][i];
    N[2][1] = std::numeric_limits<double>::quiet_NaN();
    const double near[3] = {1.5, 0.7, 0.0};
    EXPECT_EQ(gk_foot::newton_foot(3, N[0], N[1], N[2], N[3], 0.0, 1.0, near, 1e-6, &u), -1);
    EXPECT_EQ(u, 0.5);
}

// The target of the fit check: the cubic run at a non-uniform speed, with
// a bump out of its plane of height 'bump' about the parameter 'at'.
struct BumpTarget {
    double bump, at;
};

int bump_eval(void* user, double t, double* P, double* D)
{
    const BumpTarget* b = static_cast<const BumpTarget*>(user);
    const double u = t + 0.3 * t * (1.0 - t);
    GK_EvCubicBezier(3, kC[0], kC[1], kC[2], kC[3], u, P, D);
    const double w = (t - b->at) / 0.01;
    P[2] = b->bump * std::exp(-w * w);
    if (D) {
        for (int i = 0; i < 3; ++i) D[i] *= 1.0 + 0.3 * (1.0 - 2.0 * t);
        D[2] = P[2] * (-2.0 * w / 0.01);
    }
    return 0;
}

TEST(CubicFoot, FitCheckDecidesByTheTrueDistance)
{
    // The span is the cubic itself lifted by 'lift' out of its plane: the
    // distance of a target point at height z from it is exactly |lift - z|
    // (the plane's foot lies on the lifted span).
    const double tol = 1e-3;
    struct Case {
        const char* name;
        double lift, bump, at;
        bool with_check;  // the bump's parameter as an extra check
        int expect;
    };
    const Case table[] = {
        {"lifted half the tolerance", 0.5 * tol, 0.0, 0.5, false, 1},
        {"lifted just inside", 0.99 * tol, 0.0, 0.5, false, 1},
        {"lifted just outside", 1.01 * tol, 0.0, 0.5, false, 0},
        {"lifted ten tolerances", 10 * tol, 0.0, 0.5, false, 0},
        {"bump of two tolerances at a fixed check", 0.0, 2 * tol, 0.375, false, 0},
        {"bump of half a tolerance at a fixed check", 0.0, 0.5 * tol, 0.375, false, 1},
        {"bump between the fixed checks, unchecked", 0.0, 2 * tol, 0.3, false, 1},
        {"bump between the fixed checks, checked there", 0.0, 2 * tol, 0.3, true, 0},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        BumpTarget b{c.bump, c.at};
        GK_FIT fit{};
        fit.dim = 3;
        fit.eval = bump_eval;
        fit.user_data = &b;
        for (int k = 0; k <= 8; ++k) fit.t[k] = k / 8.0;
        fit.tolerance = tol;
        const double check = c.at;
        if (c.with_check) {
            fit.check_t = &check;
            fit.check_count = 1;
        }
        double T[5][3];
        const double* targets[5];
        for (int k = 0; k < 5; ++k) {
            bump_eval(&b, fit.t[2 * k], T[k], nullptr);
            targets[k] = T[k];
        }
        double S[4][3];
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 3; ++i) S[k][i] = kC[k][i];
            S[k][2] += c.lift;
        }
        double Q[3], R[3];
        EXPECT_EQ(CheckFit(&fit, targets, S[0], S[1], S[2], S[3], Q, R), c.expect);
    }
}

}  // namespace

}  // namespace cubic_foot70c_test
