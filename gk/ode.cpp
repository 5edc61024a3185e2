// ode.cpp - the adaptive Runge-Kutta driver, its steppers and the
// rotation-minimising frame along a Bezier rail.
#include "gk/ode.h"

#include <cmath>
#include <cstring>

#include "gk/bez_ev.h"
#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/scratch.h"

namespace {

// Integrates ordinary differential equations with adaptive steps, and uses that to carry a vector
// along a Bezier rail. GK_NRodeint evaluates the derivative at the start of a step, sets the error
// scale and calls a stepper. The stepper gets a trial result and error estimate from rkck, shrinks
// the step until the error passes, then commits t and Y and proposes the next step.
// GK_EvBezierRPFrame runs this loop with RPFrame_rkqs and GK_RPFrameDerivative, passing the rail
// as context.
constexpr double kTwoPowMinus52Ode = 2.220446049250313e-16;

// Shrinks a rejected step the way both steppers do: by the error's fourth
// root, never below a tenth of the step; signs respected.
double shrink_step(double h, double errmax)
{
    // An errmax of 16 gives 0.9 * 0.5 = 0.45 of the step; 10000 would give 0.09, so the floor of
    // 0.1 takes over.
    const double htemp = 0.9 * h * std::pow(errmax, -0.25);
    return h >= 0.0 ? std::fmax(htemp, 0.1 * h) : std::fmin(htemp, 0.1 * h);
}

// Sizes the step that follows an accepted one. At errmax 1 it is 0.9 h; at 1.89e-4 the power
// formula reaches 5 h, so the two branches meet there. The constant branch also keeps a zero error
// out of pow, which would return infinity.
double grow_step(double h, double errmax)
{
    return errmax > 1.89e-4 ? 0.9 * h * std::pow(errmax, -0.2) : 5.0 * h;
}

// The step no longer moves t.
bool step_vanished(double t, double h)
{
    // Near t = 1 a step of 2.2e-16 or less counts as gone; this is what stops the retry loops of
    // the steppers.
    return std::fabs(h) <= std::fabs(t + h) * kTwoPowMinus52Ode;
}

}  // namespace

int GK_NRodeint(int nvar, double* Y, double t0, double t1, double fractional_tol,
                double absolute_tol, double first_step_size, double min_step_size, int max_step,
                int* good_count, int* bad_count, GK_ODE_DERIVATIVE eval, void* context,
                GK_ODE_STEPPER ode_func, int kmax, double* tab_t, double* tab_Y, int* saved_count)
{
    if (min_step_size < 0.0) return GK_ILLEGAL("min_step_size < 0.0");
    if (min_step_size >= 0.01 * std::fabs(t1 - t0))
        return GK_ILLEGAL("min_step_size >= 0.01*fabs(t1-t0)");
    if (std::fabs(first_step_size) >= std::fabs(t1 - t0))
        return GK_ILLEGAL("fabs(first_step_size) >= fabs(t1-t0)");
    if (std::fabs(first_step_size) < min_step_size)
        return GK_ILLEGAL("fabs(first_step_size) < min_step_size");
    if (t0 == t1 || !eval || !ode_func || !Y || max_step < 100)
        return GK_ILLEGAL("t0 == t1 || !eval || !ode_func || !Y || max_step < 100");
    if (fractional_tol < 0.0 || absolute_tol < 0.0)
        return GK_ILLEGAL("fractional_tol < 0.0 || absolute_tol < 0.0");
    if (fractional_tol == 0.0 && absolute_tol == 0.0)
        return GK_ILLEGAL("fractional_tol == 0.0 && absolute_tol == 0.0");
    if (nvar < 1) return GK_ILLEGAL("nvar < 1");

    double h = std::fabs(first_step_size) == min_step_size ? (t1 - t0) * 0.01 : first_step_size;
    // The direction comes from t1 - t0 alone: going from 1 to 0, a first step of 0.1 becomes -0.1.
    h = (t1 - t0) >= 0.0 ? std::fabs(h) : -std::fabs(h);

    GkScratch<15> buf(3 * static_cast<std::size_t>(nvar));
    if (!buf.ok()) {
        GK_ERROR("GK_NRodeint");
        return GK_OUT_OF_MEMORY;
    }
    double* dydt = buf.get();
    double* yscal = dydt + nvar;

    const bool saving = saved_count && kmax >= 3 && tab_t && tab_Y;
    const double dxsav = saving ? (t1 - t0) / (kmax - 1) : 0.0;
    int kount = 0;
    double t = t0;
    // Starting two intervals back makes the first pass save t0 at once. For t0 = 0, t1 = 1 and
    // kmax = 5, dxsav is 0.25 and tsav starts at -0.5.
    double tsav = t - 2.0 * dxsav;
    auto save = [&]() {
        tab_t[kount] = t;
        std::memcpy(tab_Y + static_cast<std::size_t>(kount) * nvar, Y, nvar * sizeof(double));
        tsav = t;
        ++kount;
    };

    const double eps = fractional_tol != 0.0 ? fractional_tol : 1e-8;
    // rkqs compares error / yscal with eps, so dividing by eps here makes the constant part of the
    // limit come out as absolute_tol: 1e-8 with eps 1e-6 gives tiny = 0.01. The floor of 1e-30
    // keeps yscal above zero when Y and its derivative are both zero.
    double tiny = absolute_tol != 0.0 ? absolute_tol / eps : eps * 1e-30 / eps;
    if (tiny < 1e-30) tiny = 1e-30;

    int good = 0, bad = 0;
    int rc = 0;
    for (int step = 0; step < max_step; ++step) {
        if ((step & 15) == 15 && GK_CheckCancel() == GK_CANCEL) {
            rc = GK_CANCEL;
            break;
        }
        // Evaluated once per step: the steppers reuse dydt for each retry, since a rejected trial
        // goes back to the same t and Y.
        if (eval(context, t, Y, dydt) < 0) {
            GK_ERROR("GK_NRodeint: eval failed.");
            rc = -1;
            break;
        }
        for (int i = 0; i < nvar; ++i) yscal[i] = tiny + std::fabs(Y[i]) + std::fabs(h * dydt[i]);
        // The test against kmax - 1 keeps the last slot free for the point at t1.
        if (saving && kount < kmax - 1 && std::fabs(t - tsav) > std::fabs(dxsav)) save();
        // The product is positive only when t + h lies outside the interval. With t0 = 0, t1 = 1,
        // t = 0.95 and h = 0.1 it is 0.05 * 1.05, so h is cut to 0.05.
        if ((t + h - t1) * (t + h - t0) > 0.0) h = t1 - t;
        double h_did = 0.0, h_next = 0.0;
        if (ode_func(Y, dydt, nvar, &t, h, eps, yscal, &h_did, &h_next, eval, context) < 0) {
            GK_ERROR("GK_NRodeint: ode_func() failed.");
            rc = -2;
            break;
        }
        if (h_did == h)
            ++good;
        else
            ++bad;
        if ((t - t1) * (t1 - t0) >= 0.0) {
            // Land exactly on t1: the last step was aimed there, but t + h
            // may round past it.
            t = t1;
            if (saving) {
                if (kount < kmax) save();
                *saved_count = kount;
            }
            if (good_count) *good_count = good;
            if (bad_count) *bad_count = bad;
            return 0;
        }
        // Tested after the arrival check, so a tiny proposal following the final step is no error.
        if (std::fabs(h_next) <= min_step_size) {
            GK_ERROR("GK_NRodeint: step size too small.");
            rc = -3;
            break;
        }
        h = h_next;
        // Reached only when the last permitted step fell short of t1; without it rc would stay 0
        // and read as success.
        if (step == max_step - 1) {
            GK_ERROR("GK_NRodeint: too many steps.");
            rc = -4;
        }
    }
    if (saving) *saved_count = kount;
    if (good_count) *good_count = good;
    if (bad_count) *bad_count = bad;
    return rc;
}

// Of the six stages the first is the caller's dYdt, so eval runs five times. Y and dYdt are only
// read, which lets a stepper retry from them with a smaller h.
int rkck(const double* Y, const double* dYdt, int nvar, double t, double h, double* Y_out,
         double* Y_err, GK_ODE_DERIVATIVE eval, void* context)
{
    // The Cash-Karp tableau.
    static const double a2 = 0.2, a3 = 0.3, a4 = 0.6, a5 = 1.0, a6 = 0.875;
    // Each row adds up to its a value, for instance b41 + b42 + b43 = 0.3 - 0.9 + 1.2 = 0.6 = a4.
    static const double b21 = 0.2, b31 = 3.0 / 40.0, b32 = 9.0 / 40.0, b41 = 0.3, b42 = -0.9,
                        b43 = 1.2, b51 = -11.0 / 54.0, b52 = 2.5, b53 = -70.0 / 27.0,
                        b54 = 35.0 / 27.0, b61 = 1631.0 / 55296.0, b62 = 175.0 / 512.0,
                        b63 = 575.0 / 13824.0, b64 = 44275.0 / 110592.0, b65 = 253.0 / 4096.0;
    static const double c1 = 37.0 / 378.0, c3 = 250.0 / 621.0, c4 = 125.0 / 594.0,
                        c6 = 512.0 / 1771.0;
    // Fifth-order weights minus fourth-order ones. They add up to zero, so a constant derivative
    // gives no error beyond rounding.
    static const double dc1 = c1 - 2825.0 / 27648.0, dc3 = c3 - 18575.0 / 48384.0,
                        dc4 = c4 - 13525.0 / 55296.0, dc5 = -277.0 / 14336.0, dc6 = c6 - 0.25;

    GkScratch<30> buf(6 * static_cast<std::size_t>(nvar));
    if (!buf.ok()) {
        GK_ERROR("rkck");
        return GK_OUT_OF_MEMORY;
    }
    double* ak2 = buf.get();
    double* ak3 = ak2 + nvar;
    double* ak4 = ak3 + nvar;
    double* ak5 = ak4 + nvar;
    double* ak6 = ak5 + nvar;
    double* yt = ak6 + nvar;
    auto derivative = [&](double tt, double* out) {
        if (eval(context, tt, yt, out) < 0) {
            GK_ERROR("rkck: eval() failed.");
            return false;
        }
        return true;
    };
    for (int i = 0; i < nvar; ++i) yt[i] = Y[i] + b21 * h * dYdt[i];
    if (!derivative(t + a2 * h, ak2)) return -1;
    for (int i = 0; i < nvar; ++i) yt[i] = Y[i] + h * (b31 * dYdt[i] + b32 * ak2[i]);
    if (!derivative(t + a3 * h, ak3)) return -1;
    for (int i = 0; i < nvar; ++i) yt[i] = Y[i] + h * (b41 * dYdt[i] + b42 * ak2[i] + b43 * ak3[i]);
    if (!derivative(t + a4 * h, ak4)) return -1;
    for (int i = 0; i < nvar; ++i)
        yt[i] = Y[i] + h * (b51 * dYdt[i] + b52 * ak2[i] + b53 * ak3[i] + b54 * ak4[i]);
    if (!derivative(t + a5 * h, ak5)) return -1;
    for (int i = 0; i < nvar; ++i)
        yt[i] =
            Y[i] + h * (b61 * dYdt[i] + b62 * ak2[i] + b63 * ak3[i] + b64 * ak4[i] + b65 * ak5[i]);
    if (!derivative(t + a6 * h, ak6)) return -1;
    for (int i = 0; i < nvar; ++i) {
        Y_out[i] = Y[i] + h * (c1 * dYdt[i] + c3 * ak3[i] + c4 * ak4[i] + c6 * ak6[i]);
        Y_err[i] = h * (dc1 * dYdt[i] + dc3 * ak3[i] + dc4 * ak4[i] + dc5 * ak5[i] + dc6 * ak6[i]);
    }
    return 0;
}

int rkqs(double* Y, double* dYdt, int nvar, double* t, double h_try, double eps,
         const double* yscal, double* h_did, double* h_next, GK_ODE_DERIVATIVE eval, void* context)
{
    GkScratch<10> buf(2 * static_cast<std::size_t>(nvar));
    if (!buf.ok()) {
        GK_ERROR("rkqs");
        return GK_OUT_OF_MEMORY;
    }
    double* ytemp = buf.get();
    double* yerr = ytemp + nvar;
    double h = h_try, errmax;
    for (;;) {
        const int rc = rkck(Y, dYdt, nvar, *t, h, ytemp, yerr, eval, context);
        if (rc != 0) {
            GK_ERROR("rkqs: rkck() failed.");
            return rc == GK_OUT_OF_MEMORY ? rc : -1;
        }
        errmax = 0.0;
        // The worst component decides. An error of 2e-6 with yscal 1 and eps 1e-6 ends as errmax
        // 2, and the retry uses about 0.76 of h.
        for (int i = 0; i < nvar; ++i) errmax = std::fmax(errmax, std::fabs(yerr[i] / yscal[i]));
        errmax /= eps;
        if (errmax <= 1.0) break;
        h = shrink_step(h, errmax);
        if (step_vanished(*t, h)) {
            GK_ERROR("rkqs: stepsize too small");
            return -2;
        }
    }
    *h_next = grow_step(h, errmax);
    *t += (*h_did = h);
    // Y is overwritten only after the error test has passed, so a failed call leaves the caller's
    // state as it was.
    std::memcpy(Y, ytemp, nvar * sizeof(double));
    return 0;
}

int RPFrame_rkqs(double* Y, double* dYdt, int nvar, double* t, double h_try, double eps,
                 const double*, double* h_did, double* h_next, GK_ODE_DERIVATIVE eval,
                 void* context)
{
    if (nvar != 3 || !context) return -1;
    const GK_BEZIER* rail = static_cast<const GK_BEZIER*>(context);
    double E[3], err[3], T[3];
    double h = h_try, errmax;
    for (;;) {
        if (rkck(Y, dYdt, 3, *t, h, E, err, eval, context) != 0) {
            GK_ERROR("rkck failed to compute E.");
            return -1;
        }
        if (GK_EvBezierUnitTangent(rail, *t + h, nullptr, T) != 0) return -1;
        const double c = -(T[0] * E[0] + T[1] * E[1] + T[2] * E[2]);
        if (c != 0.0)
            for (int i = 0; i < 3; ++i) {
                E[i] += c * T[i];
                // Drift out of the plane normal to the rail is charged as error, so a step that
                // needed a large correction is rejected like an inaccurate one.
                err[i] += std::fabs(c * T[i]);
            }
        const double len = GK_VectorLength(3, E);
        if (len == 0.0) {
            GK_ERROR("|Etemp| = 0.");
            return -1;
        }
        const double f = 1.0 / len;
        for (int i = 0; i < 3; ++i) {
            E[i] *= f;
            // The error grows with E when E is short (length 0.5 doubles it) but is not reduced
            // when E is long, so rescaling never loosens the test.
            if (f > 1.0) err[i] *= f;
        }
        errmax = 0.0;
        // No scaling by component is needed because E has unit length here; eps acts as an
        // absolute limit.
        for (int i = 0; i < 3; ++i) errmax = std::fmax(errmax, std::fabs(err[i]));
        errmax /= eps;
        if (errmax <= 1.0) break;
        h = shrink_step(h, errmax);
        if (step_vanished(*t, h)) {
            GK_ERROR("stepsize too small in RPFrame_rkqs");
            return -1;
        }
    }
    *h_next = grow_step(h, errmax);
    *t += (*h_did = h);
    std::memcpy(Y, E, 3 * sizeof(double));
    return 0;
}

int GK_RPFrameDerivative(void* rail, double t, const double* E, double* dE)
{
    const GK_BEZIER* r = static_cast<const GK_BEZIER*>(rail);
    dE[0] = dE[1] = dE[2] = 0.0;
    if (!r || r->dim != 3) return -1;
    double D1[3], D2[3];
    double* out[3] = {nullptr, D1, D2};
    if (GK_EvBezier(3, r->is_rat, r->order, r->cv, 0.0, 1.0, t, 2, out) != 0) return -1;
    const double speed2 = D1[0] * D1[0] + D1[1] * D1[1] + D1[2] * D1[2];
    if (speed2 == 0.0) return -1;
    // Keeping E.R' constant means dE.R' + E.R'' = 0, and putting dE = f R' into that gives this f.
    // For E.R'' = 2 and |R'|^2 = 4, f is -0.5.
    const double f = -(D2[0] * E[0] + D2[1] * E[1] + D2[2] * E[2]) / speed2;
    for (int i = 0; i < 3; ++i) dE[i] = f * D1[i];
    return 0;
}

int GK_EvBezierRPFrame(const GK_BEZIER* rail, double t0, double t1, const double* E0, double* E1)
{
    if (!rail || !E0 || !E1 || rail->dim != 3)
        return GK_ILLEGAL("!rail || !E0 || !E1 || rail->dim != 3");
    if (rail->order > GK_MAX_ORDER) return GK_ILLEGAL("rail->order > GK_MAX_ORDER");
    // Working on a copy lets E1 be the same array as E0 and leaves E1 untouched on failure.
    double E[3] = {E0[0], E0[1], E0[2]};
    double T0[3];
    if (GK_EvBezierUnitTangent(rail, t0, nullptr, T0) != 0) {
        GK_ERROR("GK_EvBezierRPFrame: Evalution of rail tangent at t0 failed.");
        return GK_ILLEGAL_INPUT;
    }
    const double e0 = GK_VectorLength(3, E);
    const double d = E[0] * T0[0] + E[1] * T0[1] + E[2] * T0[2];
    for (int i = 0; i < 3; ++i) E[i] -= d * T0[i];
    // What survives of a vector along the tangent is rounding, not a direction.
    const double len = GK_VectorLength(3, E);
    // The limit is relative to the length of E0, so its scale does not matter. The negated form
    // also refuses NaN and a zero E0, for which the comparison is 0 > 0.
    if (!(len > 64.0 * GK_EPSILON * e0)) {
        GK_ERROR("GK_EvBezierRPFrame: UnitE0 not perp to rail'(t0)");
        return GK_ILLEGAL_INPUT;
    }
    for (int i = 0; i < 3; ++i) E[i] /= len;
    // GK_NRodeint refuses an empty interval; for t0 == t1 the answer is the projected unit vector
    // itself.
    if (t0 != t1) {
        // The minimum step is the rounding unit of the largest parameter size involved: from 0 to
        // 1 it is 2.2e-16, against a first step of 0.01.
        double scale = std::fmax(std::fabs(t0), std::fabs(t1));
        scale = std::fmax(scale, std::fabs(t1 - t0));
        int good = 0, bad = 0;
        const int rc =
            GK_NRodeint(3, E, t0, t1, 1e-6, GK_SQRT_EPSILON, (t1 - t0) * 0.01,
                        scale * kTwoPowMinus52Ode, 10000, &good, &bad, GK_RPFrameDerivative,
                        const_cast<GK_BEZIER*>(rail), RPFrame_rkqs, 0, nullptr, nullptr, nullptr);
        if (rc != 0) {
            GK_ERROR("GK_EvBezierRPFrame: GK_NRodeint() failed");
            return rc;
        }
    }
    E1[0] = E[0];
    E1[1] = E[1];
    E1[2] = E[2];
    return 0;
}
