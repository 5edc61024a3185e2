// Rational cubic and conic fits of evaluators: every fit is measured
// against its evaluator sampled densely, by distances to a polyline of the
// fitted spline made with the test's own de Boor evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_pcrv_fit.h"
#include "kv/object/base/kv_init.h"
#include "kv_test_util.h"

namespace pcrv_fit_test {

namespace {

// Fits closed-form curves with the cubic and the conic fit and checks the status, degree, form,
// knots and distance from the source curve. Each evaluator is a std::function that fills a point P
// and a tangent T; call() passes it to the fit's plain callback through the ctx pointer. Two case
// tables drive the tolerance tests, with worst_distance as the judge, and separate tests take the
// degenerate, noisy and half-still inputs. The test that receives a spline frees it, and the
// direction flag that one test sets is cleared at its end.
constexpr double kPi = 3.141592653589793;
using Vec = std::vector<double>;
using Fn = std::function<void(double, double*, double*)>;

// ctx has to be the address of an Fn that lives through the fit. The cast is unchecked, so the
// address of a bare lambda would compile and then be undefined behaviour.
void call(double t, void* ctx, double* P, double* T)
{
    (*static_cast<Fn*>(ctx))(t, P, T);
}

// Projects X on the line through A and B and clamps the foot to the segment. With A = (1, 0), B =
// (3, 0), X = (0, 1), t is -2 / 4 = -0.5, clamped to 0, so the result is the distance to A,
// sqrt(2).
double seg_dist(const double* X, const double* A, const double* B, int n)
{
    double ab2 = 0, t = 0;
    for (int i = 0; i < n; ++i) ab2 += (B[i] - A[i]) * (B[i] - A[i]), t += (X[i] - A[i]) * (B[i] - A[i]);
    // Equal ends make ab2 zero; t = 0 then measures to A instead of dividing 0 by 0.
    t = ab2 > 0 ? std::clamp(t / ab2, 0.0, 1.0) : 0.0;
    double d = 0;
    for (int i = 0; i < n; ++i) d += std::pow(X[i] - (A[i] + t * (B[i] - A[i])), 2);
    return std::sqrt(d);
}

// Largest distance of the evaluator's points over [t0, t1] from the spline.
double worst_distance(KV_SPLINE* bs, const Fn& f, double t0, double t1, int n)
{
    // The range comes from the spline's own knots, so its parameter need not agree with t0..t1:
    // points are matched by nearness, not by parameter.
    const Vec kn = kvtest::knots_of(bs);
    const double a = kn.front(), b = kn.back();
    std::vector<Vec> poly;
    // The chords must lie much closer to the spline than the tightest tolerance, 1e-4. On a unit
    // circle cut into 3000 even steps the sag is about 5.5e-7.
    const int m = 3000;
    for (int i = 0; i <= m; ++i) poly.push_back(kvtest::eval(bs, a + (b - a) * i / m));
    double worst = 0;
    // Takes 701 samples with both ends included. A range with t0 > t1 works too, as the step is
    // then negative.
    for (int i = 0; i <= 700; ++i) {
        double P[3], T[3];
        f(t0 + (t1 - t0) * i / 700, P, T);
        // Nearest vertex among every 16th, then the segments around it.
        size_t near = 0;
        double d2 = 1e300;
        // Visits indices 0, 16, ..., 2992. The last vertex, 3000, is not among them, but the
        // window below still reaches it.
        for (size_t k = 0; k < poly.size(); k += 16) {
            double s = 0;
            for (int j = 0; j < n; ++j) s += (poly[k][j] - P[j]) * (poly[k][j] - P[j]);
            if (s < d2) d2 = s, near = k;
        }
        double best = 1e300;
        // The test near > 48 comes before the subtraction because size_t would wrap below zero.
        // For near = 16 the window is 0..64, for near = 2992 it is 2944..3000.
        const size_t lo = near > 48 ? near - 48 : 0, hi = std::min(poly.size() - 1, near + 48);
        for (size_t k = lo; k < hi; ++k)
            best = std::min(best, seg_dist(P, poly[k].data(), poly[k + 1].data(), n));
        worst = std::max(worst, best);
    }
    return worst;
}

// One evaluator with its range and the expected outcome. t0 may be larger than t1, which asks for
// a fit that runs against the evaluator's parameter.
struct CASE {
    const char* name;
    Fn f;
    double t0, t1;
    int status;  // expected
    int form;
};

// Later tests pick entries by position: kCubic[0] must stay the line and kCubic[1] the circle arc
// of radius 3. Add new cases at the end.
const CASE kCubic[] = {
    {"line", [](double t, double* P, double* T) {
         P[0] = 1 + t, P[1] = 2 * t, P[2] = -t;
         T[0] = 1, T[1] = 2, T[2] = -1;
     }, 0, 2, 0, 0},
    {"circle arc", [](double t, double* P, double* T) {
         P[0] = 3 * std::cos(t), P[1] = 3 * std::sin(t), P[2] = 0;
         T[0] = -3 * std::sin(t), T[1] = 3 * std::cos(t), T[2] = 0;
     }, 0.3, 2.8, 0, 0},
    {"full circle", [](double t, double* P, double* T) {
         P[0] = std::cos(t), P[1] = 0, P[2] = std::sin(t);
         T[0] = -std::sin(t), T[1] = 0, T[2] = std::cos(t);
     }, 0, 2 * kPi, 0, 1},
    {"ellipse arc", [](double t, double* P, double* T) {
         P[0] = 4 * std::cos(t), P[1] = std::sin(t), P[2] = 1;
         T[0] = -4 * std::sin(t), T[1] = std::cos(t), T[2] = 0;
     }, -1, 2, 0, 0},
    {"helix", [](double t, double* P, double* T) {
         P[0] = std::cos(t), P[1] = std::sin(t), P[2] = 0.2 * t;
         T[0] = -std::sin(t), T[1] = std::cos(t), T[2] = 0.2;
     }, 0, 6, 0, 0},
    {"reversed range", [](double t, double* P, double* T) {
         // T is the derivative for growing t although the fit runs from 2 down to -1, so the
         // tangents have to be turned on the way.
         P[0] = t, P[1] = t * t * 0.5, P[2] = 0;
         T[0] = 1, T[1] = t, T[2] = 0;
     }, 2, -1, 0, 0},
    {"zero tangent at t0", [](double t, double* P, double* T) {
         // x = t^2, y = t^3: a cusp-like start with T(0) = 0.
         P[0] = t * t, P[1] = t * t * t, P[2] = 0;
         T[0] = 2 * t, T[1] = 3 * t * t, T[2] = 0;
     }, 0, 1, 1, 0},
};

TEST(PcrvFitCubic, WithinToleranceOfTheEvaluator)
{
    kv_init();
    for (const CASE& c : kCubic) {
        for (double tol : {1e-2, 1e-4}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(tol));
            Fn f = c.f;
            // Starts at -1 so that a status the fit never writes cannot pass for 0.
            int st = -1;
            KV_SPLINE* bs = kv_pcrv_fit_cubic(c.t0, c.t1, call, &f, tol, &st);
            ASSERT_NE(bs, nullptr);
            EXPECT_EQ(st, c.status);
            EXPECT_EQ(bs->m, 3);
            EXPECT_EQ(bs->rat, 1);
            EXPECT_EQ(bs->form, c.form);
            EXPECT_EQ(kvtest::node_list_problems(bs), "");
            EXPECT_LE(worst_distance(bs, c.f, c.t0, c.t1, 3), tol);
            // The ends are the evaluator's, in the fit's direction.
            double P[3], T[3];
            // For the reversed range this is the point at t = 2, (2, 2, 0), so a spline returned
            // in the evaluator's own direction would fail.
            c.f(c.t0, P, T);
            const Vec p = kvtest::points_of(bs);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], P[i], 1e-12);
            // Triple knots at every split: Bezier chains.
            const std::vector<int> runs = kvtest::runs_of(bs);
            // Skips the first and last run, which belong to the ends. A single span has two runs
            // and no split, so the loop body does not run.
            for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 3);
            kv_bs_free(&bs);
        }
    }
}

TEST(PcrvFitCubic, ClosedCurveWithAnUnfittableHalf)
{
    kv_init();
    // A loop whose second half stands still (zero tangent) until its end:
    // that half has no usable sample, so the closed fit gives null with the
    // half's status.
    Fn loop = [](double t, double* P, double* T) {
        // u follows t up to 0.5, stays there until just before 1, then jumps to 1. The ends meet
        // at (1, 0), so the curve counts as closed, while the points between 0.5 and 1 all sit at
        // (-1, 0).
        const double u = t <= 0.5 ? t : (t < 1.0 ? 0.5 : 1.0);
        const double k = t > 0.5 && t < 1.0 ? 0.0 : 1.0;
        P[0] = std::cos(2 * kPi * u), P[1] = std::sin(2 * kPi * u), P[2] = 0;
        T[0] = -k * std::sin(2 * kPi * u), T[1] = k * std::cos(2 * kPi * u), T[2] = 0;
    };
    int st = -1;
    EXPECT_EQ(kv_pcrv_fit_cubic(0, 1, call, &loop, 1e-3, &st), nullptr);
    EXPECT_EQ(st, 4);
    // Passes on two components only, since the conic fit without a normal works in the plane. It
    // holds loop by reference, so loop must outlive it.
    Fn loop2 = [&loop](double t, double* P, double* T) {
        double Q[3], D[3];
        loop(t, Q, D);
        P[0] = Q[0], P[1] = Q[1], T[0] = D[0], T[1] = D[1];
    };
    EXPECT_EQ(kv_pcrv_fit_conic(0, 1, call, &loop2, nullptr, 1e-3, &st), nullptr);
    EXPECT_EQ(st, 2);
}

TEST(PcrvFitCubic, LineIsOneSpanWithThirds)
{
    kv_init();
    Fn f = kCubic[0].f;
    int st = -1;
    KV_SPLINE* bs = kv_pcrv_fit_cubic(0, 2, call, &f, 1e-3, &st);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->n, 1);
    const Vec p = kvtest::points_of(bs);
    const double A[3] = {1, 0, 0}, B[3] = {3, 4, -2};
    for (int k = 0; k < 4; ++k) {
        // The inner points use the ten-digit constant, not 1.0 / 3. The difference, about 3e-11 of
        // the length, is well above the 1e-14 allowed below. For k = 1, x is 1 + 0.3333333333 * 2.
        const double f3 = k == 0 ? 0 : k == 3 ? 1 : k == 1 ? 0.3333333333 : 1 - 0.3333333333;
        // Points are stored four doubles apart, x, y, z and weight. The weight is 1 here, so the
        // first three are the plain coordinates.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[4 * k + i], A[i] + f3 * (B[i] - A[i]), 1e-14);
        EXPECT_EQ(p[4 * k + 3], 1.0);
    }
    kv_bs_free(&bs);
}

TEST(PcrvFitCubic, DegenerateAndRoughEvaluators)
{
    kv_init();
    int st = -1;
    // A closed curve that is a point: null.
    Fn point = [](double, double* P, double* T) {
        P[0] = P[1] = P[2] = 1;
        T[0] = 1, T[1] = T[2] = 0;
    };
    EXPECT_EQ(kv_pcrv_fit_cubic(0, 1, call, &point, 1e-3, &st), nullptr);
    // Noise larger than the tolerance around a sample of the first span:
    // the refinement stops at its depth limit with status 6, the fit usable.
    Fn noisy = [](double t, double* P, double* T) {
        // The bump is up to 0.01 high, 100 times the tolerance, and its phase changes completely
        // within a few 1e-9 of t, so halving the span does not smooth it away.
        const double n = std::fabs(t - 0.25) < 1e-3 ? 0.01 * std::sin(1e9 * t) : 0.0;
        P[0] = t, P[1] = n, P[2] = 0;
        T[0] = 1, T[1] = 0, T[2] = 0;
    };
    for (Fn* f : {&noisy}) {
        KV_SPLINE* bs = kv_pcrv_fit_cubic(0, 1, call, f, 1e-4, &st);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(st, 6);
        kv_bs_free(&bs);
    }
    // The direction flag negates every tangent while it is set: a span
    // driven from 1.0 back to 0.3 gets its sample's tangent backwards.
    kv_pcrv_fit_set_dir(1);
    KV_FIT_SPAN sp{};
    Fn arc = kCubic[1].f;
    sp.t0 = 1.0, sp.t1 = 0.3;
    double T[3];
    arc(1.0, sp.P0, T);
    // The span is filled by hand: the end tangents are negated for the backward run and divided by
    // the radius 3 to give unit length.
    for (int i = 0; i < 3; ++i) sp.T0[i] = -T[i] / 3;
    arc(0.3, sp.P1, T);
    for (int i = 0; i < 3; ++i) sp.T1[i] = -T[i] / 3;
    KV_SPLINE* one = kv_pcrv_fit_first_span(call, &arc, &sp, 1e-3, &st);
    ASSERT_NE(one, nullptr);
    EXPECT_GT(sp.ts, 0.3);
    EXPECT_LT(sp.ts, 1.0);
    // The forward unit tangent of the arc is (-sin, cos); the flag must have turned it into (sin,
    // -cos).
    EXPECT_NEAR(sp.Ts[0], std::sin(sp.ts), 1e-9);
    EXPECT_NEAR(sp.Ts[1], -std::cos(sp.ts), 1e-9);
    kv_bs_free(&one);
    // The flag stays set between calls, so fits made after this test would get negated tangents
    // without this reset.
    kv_pcrv_fit_set_dir(0);
}

// These evaluators write two components and leave P[2] and T[2] unset, so distances are taken with
// n = 2.
const CASE kConic[] = {
    {"2-D ellipse arc", [](double t, double* P, double* T) {
         P[0] = 2 * std::cos(t), P[1] = std::sin(t);
         T[0] = -2 * std::sin(t), T[1] = std::cos(t);
     }, 0.2, 2.5, 0, 0},
    {"2-D parameter curve", [](double t, double* P, double* T) {
         // The curvature changes sign at t = pi / 3, inside the range. A single conic has no
         // inflection, so this case needs more than one span.
         P[0] = t, P[1] = 0.3 * std::sin(3 * t);
         T[0] = 1, T[1] = 0.9 * std::cos(3 * t);
     }, 0, 2, 0, 0},
    {"2-D full circle", [](double t, double* P, double* T) {
         P[0] = std::cos(t), P[1] = std::sin(t);
         T[0] = -std::sin(t), T[1] = std::cos(t);
     }, 0, 2 * kPi, 0, 1},
    {"2-D line", [](double t, double* P, double* T) {
         P[0] = t, P[1] = 1 - t;
         T[0] = 1, T[1] = -1;
     }, 0, 1, 0, 0},
};

TEST(PcrvFitConic, WithinToleranceInThePlaneAndIn3D)
{
    kv_init();
    for (const CASE& c : kConic) {
        for (double tol : {1e-2, 1e-4}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(tol));
            Fn f = c.f;
            int st = -1;
            KV_SPLINE* bs = kv_pcrv_fit_conic(c.t0, c.t1, call, &f, nullptr, tol, &st);
            ASSERT_NE(bs, nullptr);
            EXPECT_EQ(st, c.status);
            EXPECT_EQ(bs->m, 2);
            EXPECT_EQ(bs->dim, 2);
            EXPECT_EQ(bs->form, c.form);
            EXPECT_EQ(kvtest::node_list_problems(bs), "");
            EXPECT_LE(worst_distance(bs, c.f, c.t0, c.t1, 2), tol);
            kv_bs_free(&bs);
        }
    }
    // A circle arc in a tilted plane, with that plane's normal.
    const double s = std::sqrt(0.5);
    Fn tilted = [s](double t, double* P, double* T) {
        P[0] = std::cos(t), P[1] = s * std::sin(t), P[2] = s * std::sin(t);
        T[0] = -std::sin(t), T[1] = s * std::cos(t), T[2] = s * std::cos(t);
    };
    // Unit normal of the plane y = z, equal to P(0) x T(0) = (1, 0, 0) x (0, s, s), so the arc
    // turns counter-clockwise about it.
    const double N[3] = {0, -s, s};
    int st = -1;
    KV_SPLINE* bs = kv_pcrv_fit_conic(0, 2.5, call, &tilted, N, 1e-4, &st);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(bs->dim, 3);
    EXPECT_LE(worst_distance(bs, tilted, 0, 2.5, 3), 1e-4);
    kv_bs_free(&bs);
}

TEST(PcrvFitConic, ZeroTangentNoiseAndPoint)
{
    kv_init();
    int st = -1;
    // The curve the cubic fit still approximates with status 1. The conic fit reports the same
    // status but returns no spline.
    Fn cusp = [](double t, double* P, double* T) {
        P[0] = t * t, P[1] = t * t * t;
        T[0] = 2 * t, T[1] = 3 * t * t;
    };
    EXPECT_EQ(kv_pcrv_fit_conic(0, 1, call, &cusp, nullptr, 1e-3, &st), nullptr);
    EXPECT_EQ(st, 1);
    Fn noisy = [](double t, double* P, double* T) {
        const double n = std::fabs(t - 0.6180339887) < 1e-3 ? 0.01 * std::sin(1e9 * t) : 0.0;
        P[0] = t, P[1] = t * t + n;
        T[0] = 1, T[1] = 2 * t;
    };
    KV_SPLINE* bs = kv_pcrv_fit_conic(0, 1, call, &noisy, nullptr, 1e-4, &st);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(st, 4);
    kv_bs_free(&bs);
    Fn point = [](double, double* P, double* T) {
        P[0] = P[1] = 1;
        T[0] = 1, T[1] = 0;
    };
    EXPECT_EQ(kv_pcrv_fit_conic(0, 1, call, &point, nullptr, 1e-3, &st), nullptr);
}

}  // namespace

}  // namespace pcrv_fit_test
