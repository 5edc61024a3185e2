// The adaptive integrator, the rotation-minimising frame and arc length:
// integrals with closed forms (exponentials, straight lines, circle arcs,
// the parabola), the frame against an independent discrete transport, and
// parameters at length fractions checked by angles on circles and by a
// brute-force length on a long quintic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gk/arc_length.h"
#include "gk/bez_ev.h"
#include "gk/circle.h"
#include "gk/error.h"
#include "gk/knot.h"
#include "gk/nurb_ev.h"
#include "gk/ode.h"
#include "gk_test_util.h"

namespace arc_length_test {

namespace {

using gktest::Curve;
using gktest::ReportCapture;

constexpr double kPi = 3.141592653589793;

// ------------------------------------------------------------ integrator

struct Recorder {
    // Holds the parameter of each successful derivative call, in call order, so its size is also
    // the 0-based index of the next call; exp_derivative compares fail_after against that size.
    std::vector<double> t;
    int fail_after = -1;  // fail on this call (0-based), -1 never
};

// Solves y' = y, whose solution through (t0, y0) is y0 * exp(t - t0). The context may be null,
// which turns off both the recording and the forced failure.
int exp_derivative(void* context, double t, const double* Y, double* dYdt)
{
    auto* r = static_cast<Recorder*>(context);
    if (r) {
        // The test comes before the push, so a failing call is not recorded. With fail_after = 3
        // the calls 0, 1 and 2 are stored and the fourth returns -1; the size then stays 3, so a
        // further call would fail as well. The value -1 can never equal a size.
        if (r->fail_after == static_cast<int>(r->t.size())) return -1;
        r->t.push_back(t);
    }
    dYdt[0] = Y[0];
    return 0;
}

// y' = 1/(1 - t)^2: the steps shrink towards t = 1.
int blowing_up(void*, double t, const double*, double* dYdt)
{
    // With y(0) = 0 the solution is t/(1 - t), which is already 9999 at t = 0.9999. The pole at t
    // = 1 must stay outside the integration range.
    dYdt[0] = 1.0 / ((1.0 - t) * (1.0 - t));
    return 0;
}

// y' = cos(w t): needs many steps at a tight tolerance.
int oscillating(void*, double t, const double*, double* dYdt)
{
    // With y(0) = 0 the solution is sin(40 t)/40.
    dYdt[0] = std::cos(40.0 * t);
    return 0;
}

TEST(NRodeint, ExponentialForwardAndBackwardWithFirstStepDefault)
{
    // Each start value lies on y = exp(t), so the exact solution is exp(t) in all rows. That lets
    // the loop check every table entry against exp(tab_t[i]) as well as the end value. The second
    // row runs backwards.
    struct Case {
        double t0, t1, y0, expect;
    } cases[] = {{0.0, 1.0, 1.0, std::exp(1.0)},
                 {1.0, 0.0, std::exp(1.0), 1.0},
                 {-2.0, 3.0, std::exp(-2.0), std::exp(3.0)}};
    for (const auto& c : cases) {
        Recorder rec;
        double Y = c.y0;
        int good = -1, bad = -1, saved = 0;
        double tab_t[20], tab_y[20];
        // The zeros after the fractional tolerance are the absolute tolerance, the first step and
        // the smallest step. A first step of 0 asks for the default that is checked below through
        // the recorded parameters.
        const int rc = GK_NRodeint(1, &Y, c.t0, c.t1, 1e-10, 0.0, 0.0, 0.0, 1000, &good, &bad,
                                   exp_derivative, &rec, rkqs, 20, tab_t, tab_y, &saved);
        ASSERT_EQ(rc, 0) << c.t0 << " -> " << c.t1;
        EXPECT_NEAR(Y, c.expect, 1e-8 * c.expect);
        EXPECT_GT(good + bad, 0);
        // The first derivative call is at t0; the next one is rkck's first
        // node at t0 + h/5, which shows h = (t1 - t0)/100 with its sign.
        ASSERT_GE(rec.t.size(), 2u);
        EXPECT_EQ(rec.t[0], c.t0);
        // Dividing the offset of the second call by 1/5 recovers the step. For 0 -> 1 the call is
        // at 0.002, so h = 0.01; for 1 -> 0 it is at 0.998, so h = -0.01.
        EXPECT_NEAR((rec.t[1] - c.t0) / 0.2, (c.t1 - c.t0) * 0.01, 1e-15);
        // Every parameter visited lies between the ends, in the integration
        // direction; the table ends exactly at t1 with y(t1).
        for (double t : rec.t) EXPECT_LE((t - c.t0) * (t - c.t1), 0.0);
        ASSERT_GE(saved, 3);
        ASSERT_LE(saved, 20);
        // The table ends are compared for equality, not nearness: the first entry is the given t0,
        // the last is the given t1, and the last y is the very value returned in Y.
        EXPECT_EQ(tab_t[0], c.t0);
        EXPECT_EQ(tab_t[saved - 1], c.t1);
        EXPECT_EQ(tab_y[saved - 1], Y);
        for (int i = 0; i < saved; ++i)
            EXPECT_NEAR(tab_y[i], std::exp(tab_t[i]), 1e-8 * std::exp(tab_t[i]));
        // Multiplying by t1 - t0 makes one test serve both directions: the product is positive
        // when the table moves strictly towards t1, whether that means up or down.
        for (int i = 1; i < saved; ++i) EXPECT_GT((tab_t[i] - tab_t[i - 1]) * (c.t1 - c.t0), 0.0);
    }
}

TEST(NRodeint, FailuresAndArgumentChecksInOrder)
{
    ReportCapture cap;
    double Y = 1.0;
    // Rows also fix which check speaks first. In the third one t0 == t1, yet the expected text is
    // about min_step_size, because 0.0 >= 0.01 * 0 already holds before the combined check that
    // names t0 == t1 is reached.
    struct Bad {
        double t0, t1, frac, abs, first, min;
        int max_step;
        const char* text;
    } bad[] = {
        {0, 1, 1e-6, 0, 0.1, -1.0, 100, "ILLEGAL INPUT: min_step_size < 0.0"},
        {0, 1, 1e-6, 0, 0.1, 0.01, 100, "ILLEGAL INPUT: min_step_size >= 0.01*fabs(t1-t0)"},
        {0, 0, 1e-6, 0, 0.0, 0.0, 100, "ILLEGAL INPUT: min_step_size >= 0.01*fabs(t1-t0)"},
        {0, 1, 1e-6, 0, -1.0, 0.0, 100, "ILLEGAL INPUT: fabs(first_step_size) >= fabs(t1-t0)"},
        {0, 1, 1e-6, 0, 1e-5, 1e-4, 100, "ILLEGAL INPUT: fabs(first_step_size) < min_step_size"},
        {0, 1, 1e-6, 0, 0.1, 0.0, 99,
         "ILLEGAL INPUT: t0 == t1 || !eval || !ode_func || !Y || max_step < 100"},
        {0, 1, -1e-6, 0, 0.1, 0.0, 100,
         "ILLEGAL INPUT: fractional_tol < 0.0 || absolute_tol < 0.0"},
        {0, 1, 0.0, 0.0, 0.1, 0.0, 100,
         "ILLEGAL INPUT: fractional_tol == 0.0 && absolute_tol == 0.0"},
    };
    for (const auto& b : bad) {
        // The message list is shared, so it is emptied for each row. Two rows expect the same
        // min_step_size text, and without the clearing the second could be satisfied by the
        // message of the first.
        ReportCapture::messages().clear();
        EXPECT_EQ(GK_NRodeint(1, &Y, b.t0, b.t1, b.frac, b.abs, b.first, b.min, b.max_step, nullptr,
                              nullptr, exp_derivative, nullptr, rkqs, 0, nullptr, nullptr, nullptr),
                  GK_ILLEGAL_INPUT)
            << b.text;
        EXPECT_TRUE(cap.saw(b.text)) << b.text;
        // A refused call must leave the state alone, which also lets the rows share one Y.
        EXPECT_EQ(Y, 1.0);
    }

    // A derivative failing at once, and one failing inside a step.
    Recorder at_once;
    // The very first derivative call is the one at t0 made by GK_NRodeint before any step, hence
    // its own code -1 and its own message.
    at_once.fail_after = 0;
    ReportCapture::messages().clear();
    EXPECT_EQ(GK_NRodeint(1, &Y, 0, 1, 1e-8, 0, 0, 0, 100, nullptr, nullptr, exp_derivative,
                          &at_once, rkqs, 0, nullptr, nullptr, nullptr),
              -1);
    EXPECT_TRUE(cap.saw("GK_NRodeint: eval failed."));
    Recorder in_step;
    // Call 0 is the one at t0, and calls 1 and 2 are the first two nodes of rkck, so call 3 fails
    // in the middle of a step. The failure passes up through the stepper and comes back as -2,
    // with a message from both levels.
    in_step.fail_after = 3;
    ReportCapture::messages().clear();
    EXPECT_EQ(GK_NRodeint(1, &Y, 0, 1, 1e-8, 0, 0, 0, 100, nullptr, nullptr, exp_derivative,
                          &in_step, rkqs, 0, nullptr, nullptr, nullptr),
              -2);
    EXPECT_TRUE(cap.saw("rkck: eval() failed."));
    EXPECT_TRUE(cap.saw("GK_NRodeint: ode_func() failed."));

    // Steps forced below the smallest allowed: -3.
    ReportCapture::messages().clear();
    double B = 0.0;
    // The arguments pass the entry checks: 0.005 is below 0.01 * 0.9999, and the first step 0.05
    // is above 0.005. The failure must therefore come from the step control, when the tolerance
    // asks for steps shorter than 0.005 near t = 1.
    EXPECT_EQ(GK_NRodeint(1, &B, 0, 0.9999, 1e-10, 0, 0.05, 0.005, 1000, nullptr, nullptr,
                          blowing_up, nullptr, rkqs, 0, nullptr, nullptr, nullptr),
              -3);
    EXPECT_TRUE(cap.saw("GK_NRodeint: step size too small."));
    EXPECT_GT(B, 0.0);  // the last accepted state

    // Too few steps allowed for the tolerance: -4; enough: the closed form.
    ReportCapture::messages().clear();
    double Z = 0.0;
    // The argument 40 t runs to 2000, about 318 periods of the cosine, far more than 100 steps can
    // follow at this tolerance. 100 is also the smallest max_step accepted, since 99 is refused
    // above.
    EXPECT_EQ(GK_NRodeint(1, &Z, 0, 50, 1e-12, 0, 0, 0, 100, nullptr, nullptr, oscillating, nullptr,
                          rkqs, 0, nullptr, nullptr, nullptr),
              -4);
    EXPECT_TRUE(cap.saw("GK_NRodeint: too many steps."));
    // Y is both start value and result, and a failed run can leave a partly integrated state in
    // it, as B shows above. The second run needs its own start at 0.
    Z = 0.0;
    EXPECT_EQ(GK_NRodeint(1, &Z, 0, 50, 1e-12, 1e-14, 0, 0, 100000, nullptr, nullptr, oscillating,
                          nullptr, rkqs, 0, nullptr, nullptr, nullptr),
              0);
    EXPECT_NEAR(Z, std::sin(40.0 * 50.0) / 40.0, 1e-9);
}

// ------------------------------------------------------------ rail frame

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The double-reflection transport of a frame vector along sampled points
// and unit tangents: fourth-order accurate approximation of the
// rotation-minimising frame, independent of any ODE.
std::vector<double> double_reflection(const GK_BEZIER& rail, double t0, double t1, int steps,
                                      std::vector<double> r)
{
    // x0, T0 and r are the state carried from sample to sample: the last point, its unit tangent
    // and the transported vector. r arrives by value, so normalising it does not touch the
    // caller's vector.
    double x0[3], T0[3];
    GK_EvBezierUnitTangent(&rail, t0, x0, T0);
    // Start perpendicular and unit.
    const double d = dot3(r.data(), T0);
    // Subtracting the part along T0 leaves the perpendicular part. It must not vanish, because its
    // length is the divisor of the normalisation that follows.
    for (int i = 0; i < 3; ++i) r[i] -= d * T0[i];
    const double l = std::sqrt(dot3(r.data(), r.data()));
    for (auto& v : r) v /= l;
    for (int k = 1; k <= steps; ++k) {
        // The parameter is computed afresh from k rather than summed, so rounding does not build
        // up over thousands of steps. A t1 below t0 gives a backward transport with no other
        // change.
        const double t = t0 + (t1 - t0) * k / steps;
        double x1[3], T1[3];
        GK_EvBezierUnitTangent(&rail, t, x1, T1);
        double v1[3], rL[3], tL[3], v2[3];
        // The chord v1 is the normal of the first mirror plane. Two successive samples must be
        // distinct points, since c1, the squared chord length, is a divisor in the next line.
        for (int i = 0; i < 3; ++i) v1[i] = x1[i] - x0[i];
        const double c1 = dot3(v1, v1);
        // A reflection across the plane with normal v takes r to r - 2 (v.r)/(v.v) v; a and b are
        // that factor for the frame vector and for the tangent.
        const double a = 2.0 / c1 * dot3(v1, r.data()), b = 2.0 / c1 * dot3(v1, T0);
        for (int i = 0; i < 3; ++i) {
            rL[i] = r[i] - a * v1[i];
            tL[i] = T0[i] - b * v1[i];
            // The second mirror has the normal T1 - tL, which carries the reflected tangent tL
            // onto the true tangent T1. The same reflection applied to rL therefore leaves r
            // perpendicular to T1. On a straight rail along x, tL is (-1, 0, 0) and v2 is (2, 0,
            // 0), so a perpendicular r comes through unchanged.
            v2[i] = T1[i] - tL[i];
        }
        const double c2 = dot3(v2, v2);
        // If tL already equals T1 there is nothing left to reflect and c2 is 0; e = 0 then keeps
        // rL as it is instead of dividing 0 by 0.
        const double e = c2 > 0.0 ? 2.0 / c2 * dot3(v2, rL) : 0.0;
        for (int i = 0; i < 3; ++i) r[i] = rL[i] - e * v2[i];
        for (int i = 0; i < 3; ++i) {
            x0[i] = x1[i];
            T0[i] = T1[i];
        }
    }
    return r;
}

TEST(RailFrame, ConstantOnAStraightRailAndMadePerpendicularFirst)
{
    // A straight cubic with uneven speed.
    double cv[] = {0, 0, 0, 0.4, 0, 0, 2.5, 0, 0, 3, 0, 0};
    GK_BEZIER rail{3, 0, 4, cv};
    const double E0[] = {0.7, 1.0, 0.3};  // a tangent component of 0.7
    double E1[3];
    // Starting from 0.2, the list covers transport forwards to 1.0 and 0.37 and backwards to 0.0.
    // The tangent never turns, so all ends must give the same vector.
    for (double t1 : {1.0, 0.37, 0.0, 0.2}) {  // 0.2: no transport, only the projection
        ASSERT_EQ(GK_EvBezierRPFrame(&rail, 0.2, t1, E0, E1), 0) << t1;
        // Removing the tangent component 0.7 leaves (0, 1, 0.3), whose length is sqrt(1.09). The
        // result must be that vector scaled to unit length.
        const double l = std::sqrt(1.0 + 0.09);
        EXPECT_NEAR(E1[0], 0.0, 1e-12);
        EXPECT_NEAR(E1[1], 1.0 / l, 1e-12);
        EXPECT_NEAR(E1[2], 0.3 / l, 1e-12);
    }
}

TEST(RailFrame, MatchesDiscreteTransportOnATwistedRail)
{
    // A cubic that turns and climbs: its rotation-minimising frame turns
    // about the tangent relative to any frame fixed by curvature.
    double cv[] = {0, 0, 0, 2, 0, 0.5, 2, 2, 1.5, 0, 2, 3};
    GK_BEZIER rail{3, 0, 4, cv};
    // This is not perpendicular to the rail at t = 0, where the tangent has the direction (2, 0,
    // 0.5). Both the function and the reference project and normalise it first, so their results
    // can be compared directly.
    const std::vector<double> E0 = {0, 0, 1};
    struct Case {
        double t0, t1;
    } cases[] = {{0.0, 1.0}, {0.25, 0.8}, {1.0, 0.1}};
    for (const auto& c : cases) {
        double E1[3];
        ASSERT_EQ(GK_EvBezierRPFrame(&rail, c.t0, c.t1, E0.data(), E1), 0);
        const auto ref = double_reflection(rail, c.t0, c.t1, 4000, E0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(E1[i], ref[i], 2e-5) << c.t0 << " " << c.t1;
        double T[3];
        GK_EvBezierUnitTangent(&rail, c.t1, nullptr, T);
        // Agreement with the reference to 2e-5 would still allow a slightly tilted or stretched
        // vector, so perpendicularity and unit length are checked separately and much more
        // tightly.
        EXPECT_NEAR(dot3(E1, T), 0.0, 1e-9);
        EXPECT_NEAR(dot3(E1, E1), 1.0, 1e-12);
    }
    // There and back again.
    double mid[3], back[3];
    // Transport along the rail is reversible, so going to 1 and back must return the start vector.
    // That is E0 after projection and scaling, not E0 itself, which is why start is built below.
    ASSERT_EQ(GK_EvBezierRPFrame(&rail, 0.0, 1.0, E0.data(), mid), 0);
    ASSERT_EQ(GK_EvBezierRPFrame(&rail, 1.0, 0.0, mid, back), 0);
    double T0[3];
    GK_EvBezierUnitTangent(&rail, 0.0, nullptr, T0);
    double start[3];
    const double d = dot3(E0.data(), T0);
    for (int i = 0; i < 3; ++i) start[i] = (E0[i] - d * T0[i]);
    const double ls = std::sqrt(dot3(start, start));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], start[i] / ls, 1e-5);
}

TEST(RailFrame, DerivativeKeepsTheTangentComponentAndStopsWhereTheRailStops)
{
    double cv[] = {0, 0, 0, 0, 0, 0, 1, 2, 0, 3, 1, 2};  // zero speed at 0
    GK_BEZIER rail{3, 0, 4, cv};
    const double E[] = {0.3, -0.2, 0.9};
    // Filled with ones so that the zeros expected after the failing call are known to have been
    // written by it.
    double dE[3] = {1, 1, 1};
    EXPECT_EQ(GK_RPFrameDerivative(&rail, 0.0, E, dE), -1);
    EXPECT_EQ(dE[0], 0.0);
    EXPECT_EQ(dE[1], 0.0);
    EXPECT_EQ(dE[2], 0.0);
    // d/dt (E.R') = dE.R' + E.R'' = 0, and dE lies along R'.
    for (double t : {0.2, 0.5, 0.9}) {
        double D1[3], D2[3];
        // The null first entry skips the point; the first and second derivatives go to D1 and D2.
        double* out[3] = {nullptr, D1, D2};
        GK_EvBezier(3, 0, 4, cv, 0.0, 1.0, t, 2, out);
        ASSERT_EQ(GK_RPFrameDerivative(&rail, t, E, dE), 0);
        EXPECT_NEAR(dot3(dE, D1) + dot3(E, D2), 0.0, 1e-12);
        // The cross product of dE and R' is zero exactly when the two are parallel. Together with
        // the check above this leaves one possible answer, dE = -(E.R'')/(R'.R') R', for a rail
        // with non-zero speed.
        double c[3] = {dE[1] * D1[2] - dE[2] * D1[1], dE[2] * D1[0] - dE[0] * D1[2],
                       dE[0] * D1[1] - dE[1] * D1[0]};
        EXPECT_NEAR(std::sqrt(dot3(c, c)), 0.0, 1e-12);
    }
}

TEST(RailFrame, RefusesAFrameAlongTheTangentOrARailWithoutTangent)
{
    ReportCapture cap;
    double cv[] = {0, 0, 0, 1, 1, 0, 2, 1, 1, 3, 0, 1};
    GK_BEZIER rail{3, 0, 4, cv};
    // A vector along the tangent has no perpendicular part, so the projection leaves nothing that
    // could be normalised into a frame.
    const double along[] = {3, 3, 0};  // the tangent at 0 is (1, 1, 0)/sqrt 2
    double E1[3];
    EXPECT_EQ(GK_EvBezierRPFrame(&rail, 0.0, 1.0, along, E1), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("GK_EvBezierRPFrame: UnitE0 not perp to rail'(t0)"));
    // All four control points coincide, so the derivatives vanish everywhere and no tangent
    // direction can be found at t0.
    double flat[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    GK_BEZIER point{3, 0, 4, flat};
    const double E0[] = {0, 0, 1};
    EXPECT_EQ(GK_EvBezierRPFrame(&point, 0.0, 1.0, E0, E1), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("GK_EvBezierRPFrame: Evalution of rail tangent at t0 failed."));
}

// ----------------------------------------------------------- arc length

// A 2-D arc of radius r from angle a0 to a1 about c.
struct Arc {
    Curve c;
    double cx, cy, r, a0;
    Arc(double cx_, double cy_, double r_, double a0_, double a1) : cx(cx_), cy(cy_), r(r_), a0(a0_)
    {
        const double center[] = {cx, cy, 0.0};
        GK_NurbArcFromAngles(2, center, r, a0_, a1, nullptr, &c.n);
    }
    // Angle swept from the start to the curve point at t.
    double angle_at(double t) const
    {
        double P[2];
        GK_EvNurbPoint(&c.n, 0, t, P);
        // atan2 answers within one turn around zero, so whole turns are added until the angle is
        // not below the start. With a0 = 0.3 and a sweep of 1.5 pi, atan2 gives -1.271, the
        // difference is -1.571, and one turn makes it 4.712. The slack of 1e-12 keeps a start
        // point that rounds slightly negative at 0. On a full circle the end coincides with the
        // start and cannot be told from it, so callers there pass interior parameters.
        double a = std::atan2(P[1] - cy, P[0] - cx) - a0;
        while (a < -1e-12) a += 2 * kPi;
        return a;
    }
};

TEST(LengthNurb, ClosedFormsWithinTheTolerance)
{
    const double tol = 1e-8;
    // Straight cubics, even and uneven CV spacing: 3.
    for (const auto& cv : {std::vector<double>{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0},
                           std::vector<double>{0, 0, 0, 0.2, 0, 0, 2.9, 0, 0, 3, 0, 0}}) {
        // The control points advance steadily along x in both cases, so the curve never doubles
        // back and its length is 3 even though the second runs at a strongly varying speed.
        Curve line(3, 0, 4, cv, {0, 0, 0, 1, 1, 1});
        double L = 0.0;
        ASSERT_EQ(GK_LengthNurb(&line.n, 0, 1, tol, nullptr, nullptr, nullptr, &L), 0);
        EXPECT_NEAR(L, 3.0, 3.0 * tol);
    }
    // Circle arcs: r x angle, over the whole arc and over a part of it.
    for (double sweep : {kPi / 3, kPi / 2, kPi, 1.5 * kPi, 2 * kPi}) {
        Arc arc(1.0, -2.0, 2.5, 0.3, 0.3 + sweep);
        const double a = arc.c.t0(), b = arc.c.t1();
        double L = 0.0;
        ASSERT_EQ(GK_LengthNurb(&arc.c.n, a, b, tol, nullptr, nullptr, nullptr, &L), 0);
        EXPECT_NEAR(L, 2.5 * sweep, 2.5 * sweep * tol) << sweep;
        const double ta = a + 0.13 * (b - a), tb = a + 0.91 * (b - a);
        ASSERT_EQ(GK_LengthNurb(&arc.c.n, ta, tb, tol, nullptr, nullptr, nullptr, &L), 0);
        // The parameter of a rational arc is not proportional to the angle, so the expected length
        // comes from the angles of the two curve points and not from the factors 0.13 and 0.91.
        const double angle = arc.angle_at(tb) - arc.angle_at(ta);
        EXPECT_NEAR(L, 2.5 * angle, 2.5 * angle * tol) << sweep;
    }
    // The parabola y = x^2 for x in [0, a] as a quadratic Bezier.
    for (double a : {0.5, 1.0, 3.0}) {
        // These control points give x = a t and y = a^2 t^2, hence y = x^2. For a = 1 the closed
        // form below is 1.1180 + 0.3609 = 1.4789.
        Curve p(2, 0, 3, {0, 0, a / 2, 0, a, a * a}, {0, 0, 1, 1});
        double L = 0.0;
        ASSERT_EQ(GK_LengthNurb(&p.n, 0, 1, tol, nullptr, nullptr, nullptr, &L), 0);
        const double exact = 0.5 * a * std::sqrt(1 + 4 * a * a) + 0.25 * std::asinh(2 * a);
        EXPECT_NEAR(L, exact, exact * tol) << a;
    }
}

TEST(LengthNurb, TableHoldsLengthsSoFarAndTooShortTablesWarn)
{
    Arc arc(0.0, 0.0, 2.0, 0.0, 1.5 * kPi);
    const double a = arc.c.t0(), b = arc.c.t1();
    const int spans = GK_GetNurbSpanCount(arc.c.n.order, arc.c.n.cv_count, arc.c.n.knot);
    // The short-table cases below rely on several spans: for a single span a room of 3 would
    // already meet the minimum of 2 x spans + 1.
    ASSERT_GE(spans, 2);
    std::vector<double> tt(40), ts(40);
    // count goes in as the room in both arrays and comes back as the number of entries written, so
    // it has to be set again before each call.
    int count = 40;
    double L = 0.0;
    ASSERT_EQ(GK_LengthNurb(&arc.c.n, a, b, 1e-9, &count, tt.data(), ts.data(), &L), 0);
    ASSERT_GE(count, 7);
    ASSERT_LE(count, 40);
    EXPECT_EQ(tt[0], a);
    EXPECT_EQ(ts[0], 0.0);
    EXPECT_EQ(tt[count - 1], b);
    EXPECT_EQ(ts[count - 1], L);
    for (int i = 1; i < count; ++i) {
        EXPECT_GT(tt[i], tt[i - 1]);
        EXPECT_GT(ts[i], ts[i - 1]);
        EXPECT_NEAR(ts[i], 2.0 * arc.angle_at(tt[i]), 1e-8) << i;
    }

    ReportCapture cap;
    // Room 2 is no table and no warning; room 3 for several spans warns.
    count = 2;
    EXPECT_EQ(GK_LengthNurb(&arc.c.n, a, b, 1e-9, &count, tt.data(), ts.data(), &L), 0);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(cap.saw("Tabulation arrays too short in GK_LengthNurb - no tabulation"));
    // The warning counter is global and may already be above zero, so the test looks at its
    // increase.
    const int warnings = GK_GetWarningCount();
    count = 3;
    // A table that does not fit gives the code 1, not an error: count is set to 0, but the length
    // is still computed, here 2 x 1.5 pi = 3 pi.
    EXPECT_EQ(GK_LengthNurb(&arc.c.n, a, b, 1e-9, &count, tt.data(), ts.data(), &L), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GK_GetWarningCount(), warnings + 1);
    EXPECT_TRUE(cap.saw("Tabulation arrays too short in GK_LengthNurb - no tabulation"));
    EXPECT_NEAR(L, 3 * kPi, 1e-7);
    // The least room that works: 2 x spans + 1.
    count = 2 * spans + 1;
    EXPECT_EQ(GK_LengthNurb(&arc.c.n, a, b, 1e-9, &count, tt.data(), ts.data(), &L), 0);
    EXPECT_GE(count, spans + 1);
    EXPECT_LE(count, 2 * spans + 1);
    EXPECT_EQ(tt[count - 1], b);
    // One entry less than the minimum accepted just above, which pins the limit from both sides.
    count = 2 * spans;
    EXPECT_EQ(GK_LengthNurb(&arc.c.n, a, b, 1e-9, &count, tt.data(), ts.data(), &L), 1);
    EXPECT_EQ(count, 0);

    const char* texts[] = {"ILLEGAL INPUT: t1 <= t0", "ILLEGAL INPUT: t0 < nurb->knot[order-2]",
                           "ILLEGAL INPUT: t1 > nurb->knot[cv_count-1]"};
    // In step with texts: a reversed range, a start before the domain and an end beyond it. The
    // two knots named in the messages bound the domain.
    const double ranges[][2] = {{b, a}, {a - 1, b}, {a, b + 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GK_LengthNurb(&arc.c.n, ranges[i][0], ranges[i][1], 1e-9, nullptr, nullptr,
                                nullptr, &L),
                  GK_ILLEGAL_INPUT);
        EXPECT_TRUE(cap.saw(texts[i])) << texts[i];
    }
}

TEST(ArcLengthPoints, EqualAnglesOnCirclesAndExactEnds)
{
    const double tol = 1e-9;
    for (double sweep : {kPi / 2, 1.25 * kPi, 2 * kPi}) {
        Arc arc(0.5, 0.5, 3.0, 1.0, 1.0 + sweep);
        const double a = arc.c.t0(), b = arc.c.t1();
        std::vector<double> s;
        // i / 12.0 gives exactly 0.0 and 1.0 at the two ends, which is what allows the end
        // parameters to be compared for equality below.
        for (int i = 0; i <= 12; ++i) s.push_back(i / 12.0);
        std::vector<double> t(s.size());
        double L = 0.0;
        const int rc = GK_ArcLengthPointsOnNurb(&arc.c.n, a, b, static_cast<int>(s.size()),
                                                s.data(), tol, t.data(), &L);
        ASSERT_GE(rc, 0);
        EXPECT_NEAR(L, 3.0 * sweep, 1e-8);
        EXPECT_EQ(t.front(), a);
        EXPECT_EQ(t.back(), b);
        // On a circle equal lengths mean equal angles, so the fraction s[i] must land at s[i] *
        // sweep. The ends are left out because angle_at cannot separate them on the full circle.
        for (size_t i = 1; i + 1 < s.size(); ++i)
            EXPECT_NEAR(arc.angle_at(t[i]), s[i] * sweep, 1e-7) << sweep << " " << i;
    }
}

TEST(ArcLengthPoints, StraightLineMidpointAndOutputOverTheFractions)
{
    // The chord (3, 4, 0) has length 5 over the parameter range 2 to 6, so the speed is a constant
    // 1.25 and parameters follow the fractions linearly.
    Curve line(3, 0, 2, {1, 1, 1, 4, 5, 1}, {2, 6});
    double s[] = {0.0, 0.5, 1.0};
    // The output array is the input array: after the call s no longer holds fractions but the
    // parameters 2, 4 and 6.
    ASSERT_EQ(GK_ArcLengthPointsOnNurb(&line.n, 2, 6, 3, s, 1e-8, s, nullptr), 0);
    EXPECT_EQ(s[0], 2.0);
    EXPECT_NEAR(s[1], 4.0, 1e-7);
    EXPECT_EQ(s[2], 6.0);
    double t = 0.0, L = 0.0;
    // From 3 to 6 the length is 3 x 1.25 = 3.75, and a quarter of the way along is t = 3 + 0.75 =
    // 3.75. The two expected values agree by coincidence.
    ASSERT_GE(GK_ArcLengthPointOnNurb(&line.n, 3, 6, 0.25, 1e-8, &t, &L), 0);
    EXPECT_NEAR(t, 3.75, 1e-7);
    EXPECT_NEAR(L, 3.75, 1e-9);
    // Only the ends asked for: the length alone is computed.
    double ends[] = {0.0, 1.0}, out[2];
    L = 0.0;
    EXPECT_EQ(GK_ArcLengthPointsOnNurb(&line.n, 2, 6, 2, ends, 1e-8, out, &L), 0);
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], 6.0);
    EXPECT_NEAR(L, 5.0, 1e-9);

    ReportCapture cap;
    // Fractions must be strictly increasing and lie in [0, 1]. The rows break this with a negative
    // start, a repeated value, a decreasing pair and a value above 1.
    const std::vector<std::vector<double>> bad = {{-0.1, 0.5}, {0.5, 0.5}, {0.6, 0.4}, {0.2, 1.1}};
    for (const auto& b : bad) {
        double o[2];
        EXPECT_EQ(GK_ArcLengthPointsOnNurb(&line.n, 2, 6, 2, b.data(), 1e-8, o, nullptr),
                  GK_ILLEGAL_INPUT);
    }
    EXPECT_EQ(GK_ArcLengthPointsOnNurb(&line.n, 2, 6, 0, s, 1e-8, s, nullptr), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: s[i] <= s[i-1] || s[i] > 1.0"));
    EXPECT_TRUE(cap.saw("ILLEGAL INPUT: count < 1 || !s || s[0] < 0.0 || s[0] > 1.0"));
}

// Length of the curve from a to b by composite Gauss-Legendre on each span
// piece (many sub-intervals): an independent reference.
double brute_length(const GK_NURB& c, double a, double b)
{
    // Nodes and weights of the five-point Gauss-Legendre rule on [-1, 1]; the weights sum to 2,
    // the length of that interval.
    static const double x[] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                               0.9061798459386640};
    static const double w[] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                               0.4786286704993665, 0.2369268850561891};
    double sum = 0.0;
    const int n = 400;
    for (int k = 0; k < n; ++k) {
        const double u0 = a + (b - a) * k / n, u1 = a + (b - a) * (k + 1) / n;
        for (int q = 0; q < 5; ++q) {
            // Maps a node from [-1, 1] to the piece [u0, u1]; the factor 0.5 * (u1 - u0) in the
            // sum is the matching scale for the weight. Speeds come from the test helper's
            // derivatives, not from the integrator being tested.
            const double u = 0.5 * (u0 + u1) + 0.5 * (u1 - u0) * x[q];
            const auto d = gktest::reference_derivatives(c, u, 1);
            sum += 0.5 * (u1 - u0) * w[q] * gktest::norm(d[1]);
        }
    }
    return sum;
}

TEST(ArcLengthPoints, LongQuinticAgainstBruteForceLengths)
{
    // The fixed seed makes the engine produce the same sequence in each run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int order = 6, n = 64;
    std::vector<double> cv;
    for (int i = 0; i < n; ++i) {
        cv.push_back(i * 0.5 + 0.3 * u(rng));
        cv.push_back(2.0 * u(rng));
        cv.push_back(u(rng));
    }
    Curve q(3, 0, order, cv, gktest::clamped_knots(order, n));
    const double a = q.t0(), b = q.t1();
    std::vector<double> s = {0.05, 0.2, 0.33, 0.5, 0.71, 0.9, 0.999};
    std::vector<double> t(s.size());
    double L = 0.0;
    const double tol = 1e-8;
    ASSERT_GE(GK_ArcLengthPointsOnNurb(&q.n, a, b, static_cast<int>(s.size()), s.data(), tol,
                                       t.data(), &L),
              0);
    const double ref = brute_length(q.n, a, b);
    EXPECT_NEAR(L, ref, ref * 1e-8);
    // Each returned parameter is judged by the length it cuts off, measured independently from a.
    // No closed form for the parameter is needed, and the error is a distance along the curve.
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_NEAR(brute_length(q.n, a, t[i]), s[i] * ref, ref * 1e-7) << s[i];
}

// An order-2 curve has a constant speed on each span: the points land on
// the polyline where its chords say, however coarse the tolerance.
TEST(ArcLengthPoints, PolylineExactAtACoarseTolerance)
{
    // Chords 3, 1, 5 over uneven knots.
    Curve poly(2, 0, 2, {0, 0, 3, 0, 3, 1, 7, 4}, {0.0, 0.2, 1.5, 2.0});
    // The range starts at the knot 0.2, the point (3, 0), so the chord of length 3 is left out and
    // the total is 1 + 5 = 6. The fractions 0.1 falls on the short chord, the others on the long
    // one; 0.5 means distance 3 and the point (4.6, 2.2).
    std::vector<double> s = {0.1, 0.3, 1.0 / 3.0, 0.35, 0.44, 0.5, 0.9};
    std::vector<double> t(s.size());
    double L = 0.0;
    ASSERT_EQ(GK_ArcLengthPointsOnNurb(&poly.n, 0.2, 2.0, static_cast<int>(s.size()), s.data(),
                                       0.01, t.data(), &L),
              0);
    // Far tighter than the tolerance of 0.01 passed in, as a constant speed on each span leaves no
    // integration error beyond rounding.
    EXPECT_NEAR(L, 6.0, 1e-12);
    for (size_t i = 0; i < s.size(); ++i) {
        // Walk the chords from (3, 0).
        const double d = s[i] * 6.0;
        // The last chord runs from (3, 1) to (7, 4), so its unit direction is (0.8, 0.6);
        // distances up to 1 still lie on the vertical chord at x = 3.
        const double want[2] = {d <= 1.0 ? 3.0 : 3.0 + 0.8 * (d - 1.0),
                                d <= 1.0 ? d : 1.0 + 0.6 * (d - 1.0)};
        double P[2];
        GK_EvNurbPoint(&poly.n, 0, t[i], P);
        EXPECT_NEAR(P[0], want[0], 1e-12) << s[i];
        EXPECT_NEAR(P[1], want[1], 1e-12) << s[i];
    }
}

// Coarse tolerances hold against lengths summed independently: one span
// with a strongly varying speed, a rational arc, many spans (more pieces
// than are kept between the passes), and fractions a rounding short of 1.
TEST(ArcLengthPoints, PositionsWithinCoarseTolerances)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> wiggly;
    for (int i = 0; i < 48; ++i) wiggly.insert(wiggly.end(), {i * 0.4, 2.0 * u(rng), u(rng)});
    // The middle weight of a quarter circle, cos(45 degrees). The control points in the row below
    // are stored multiplied by their weights, so (2w, 2w, w) stands for the point (2, 2).
    const double w = std::sqrt(0.5);
    struct Row {
        const char* name;
        Curve c;
        double tol;
    } rows[] = {
        {"uneven cubic", Curve(3, 0, 4, {0, 0, 0, 0.05, 0, 0, 4, 3, 0, 4, 3.2, 1}, {0, 0, 0, 1, 1, 1}),
         1e-3},
        {"rational quarter circle", Curve(2, 1, 3, {2, 0, 1, 2 * w, 2 * w, w, 0, 2, 1}, {0, 0, 1, 1}),
         1e-3},
        {"48 cubic spans", Curve(3, 0, 4, wiggly, gktest::clamped_knots(4, 48)), 1e-4},
    };
    // The largest double below 1. It is not the exact fraction 1.0, so its parameter has to be
    // located like an interior one.
    const double before_one = std::nextafter(1.0, 0.0);
    for (const Row& row : rows) {
        const double a = row.c.t0(), b = row.c.t1();
        // Includes a point almost at the start and a pair only 1e-7 apart, much closer together
        // than the tolerances in the rows.
        std::vector<double> s = {1e-6, 0.05, 0.21, 0.5, 0.5 + 1e-7, 0.77, 0.98, before_one};
        std::vector<double> t(s.size());
        double L = 0.0;
        ASSERT_EQ(GK_ArcLengthPointsOnNurb(&row.c.n, a, b, static_cast<int>(s.size()), s.data(),
                                           row.tol, t.data(), &L),
                  0)
            << row.name;
        const double ref = brute_length(row.c.n, a, b);
        EXPECT_NEAR(L, ref, ref * row.tol) << row.name;
        for (size_t i = 0; i < s.size(); ++i) {
            // Positions may be off by one and a half times the error allowed for the whole length.
            // For the quarter circle, of length pi, that is about 0.0047.
            EXPECT_NEAR(brute_length(row.c.n, a, t[i]), s[i] * ref, 1.5 * ref * row.tol)
                << row.name << " " << s[i];
            EXPECT_LE(t[i], b) << row.name;
            if (i > 0) {
                // Equality is allowed because fractions closer than the tolerance may map to the
                // same parameter, but the order must never be reversed.
                EXPECT_GE(t[i], t[i - 1]) << row.name << " " << s[i];
            }
        }
    }
}

}  // namespace

}  // namespace arc_length_test
