// kv_zeroin.cpp: bracketed one-dimensional root finding.
//
// The iteration keeps three points: b the best so far, a the previous b,
// and c the point whose value has the opposite sign of f(b), so that the root
// stays between b and c.  Each step tries inverse quadratic interpolation
// through a, b, c (the secant when a and c coincide) and falls back to
// bisection whenever the interpolated step would leave the bracket or fails
// to shrink it fast enough, which bounds the work by that of bisection.
#include "kv/eval/numeric/kv_zeroin.h"

#include <cmath>

#include "kv/object/base/kv_init.h"

namespace {

int sign_of(double v)
{
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

}  // namespace

double kv_zeroin(double a, double b, double tol, KV_ZERO_FN fn, void* data)
{
    const double fa = fn(a, data);
    if (std::fabs(fa) < kv_eps) return a;
    const double fb = fn(b, data);
    if (std::fabs(fb) < kv_eps) return b;
    return kv_zeroin_brent(a, b, fa, fb, tol, fn, data);
}

double kv_zeroin_brent(double a, double b, double fa, double fb, double tol, KV_ZERO_FN fn,
                       void* data)
{
    const double eps = kv_eps;
    const double half = 0.5 * tol;
    int steps = 256;
    double c, fc, d, e;
    for (;;) {
        // A new bracket [b, c].
        c = a;
        fc = fa;
        d = e = b - a;
        for (;;) {
            if (std::fabs(fb) > std::fabs(fc)) {
                a = b;
                b = c;
                c = a;
                fa = fb;
                fb = fc;
                fc = fa;
            }
            const double tol1 = 2.0 * eps * std::fabs(b) + half;
            const double xm = 0.5 * (c - b);
            if (std::fabs(xm) <= tol1 || fb == 0.0) return b;
            if (--steps == 0) return b;
            if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
                double p, q;
                const double s = fb / fa;
                if (a == c) {
                    p = 2.0 * xm * s;
                    q = 1.0 - s;
                } else {
                    const double qa = fa / fc, r = fb / fc;
                    p = s * (2.0 * xm * qa * (qa - r) - (b - a) * (r - 1.0));
                    q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
                }
                if (p > 0.0)
                    q = -q;
                else
                    p = -p;
                const double old_e = e;
                e = d;
                if (2.0 * p < 3.0 * xm * q - std::fabs(tol1 * q) &&
                    p < std::fabs(0.5 * old_e * q)) {
                    d = p / q;
                } else {
                    d = xm;
                    e = xm;
                }
            } else {
                d = xm;
                e = xm;
            }
            a = b;
            fa = fb;
            if (std::fabs(d) > tol1)
                b += d;
            else
                b += xm > 0.0 ? tol1 : -tol1;
            fb = fn(b, data);
            if (fb * sign_of(fc) > 0.0) break;  // the root now lies between a and b
        }
    }
}

int kv_zeroin_guess(double a, double b, double* x, KV_ZERO_FN fn, double tol, void* data)
{
    double fa = 0.0, fb = 0.0, t;
    bool have_a = false, have_b = false;
    if (a <= *x && *x <= b) {
        t = *x;
    } else {
        fa = fn(a, data);
        fb = fn(b, data);
        have_a = have_b = true;
        if (sign_of(fa) == sign_of(fb))
            t = 0.5 * (a + b);
        else
            t = (a * fb - b * fa) / (fb - fa);
    }
    const double ft = fn(t, data);
    if (std::fabs(ft) <= tol) {
        *x = t;
        return 1;
    }
    if (!have_a) fa = fn(a, data);
    if (sign_of(fa) * sign_of(ft) <= 0) {
        *x = kv_zeroin_brent(a, t, fa, ft, tol, fn, data);
        return 1;
    }
    if (!have_b) fb = fn(b, data);
    if (sign_of(fb) * sign_of(ft) > 0) return 0;
    *x = kv_zeroin_brent(t, b, ft, fb, tol, fn, data);
    return 1;
}
