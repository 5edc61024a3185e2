// minimize_impl.h - the bodies of GK_NRdbrent and GK_BracketMinimum as
// templates over the evaluator (any callable taking t, &f, &df), so that a
// caller with a fixed evaluator has it inlined; the exported functions run
// the same code through their function pointer, so both take the same
// steps to the same answer.
#pragma once

#include <cmath>

#include "gk/error.h"

namespace gk_min {

// Zero counts as positive for b, so a step built here keeps its full length even when b is 0.
inline double with_sign(double a, double b)
{
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// x is the best point so far, w the second best and v an older one; d is the current step and e
// the one before it, or the whole segment after a bisection. That bx lies between ax and cx is not
// checked, so the caller must ensure it.
template <class Eval>
int nr_dbrent(Eval&& evaluator, double ax, double bx, double cx, double tol, double zeps, int max_it,
              double* t_addr)
{
    if (!t_addr) return GK_ILLEGAL("!t_addr");
    if (max_it < 2) return GK_ILLEGAL("max_it < 2");
    if (tol <= 0.0 || tol >= 1.0 || zeps <= 0.0)
        return GK_ILLEGAL("tol <= 0.0 || tol >= 1.0 || zeps <= 0.0");
    double a = ax < cx ? ax : cx;
    double b = ax < cx ? cx : ax;
    double x = bx, w = bx, v = bx;
    double fx = 0.0, dx = 0.0;
    int rc = evaluator(x, &fx, &dx);
    if (rc != 0) {
        *t_addr = bx;
        return rc;
    }
    double fw = fx, fv = fx, dw = dx, dv = dx;
    double d = 0.0, e = 0.0;
    for (int iter = 0; iter < max_it; ++iter) {
        const double xm = 0.5 * (a + b);
        const double tol1 = tol * std::fabs(x) + zeps;
        const double tol2 = 2.0 * tol1;
        // True once the bracket end farther from x is within tol2. With a = 1, b = 1.2 and x =
        // 1.05 that distance is 0.05 + 0.1 = 0.15.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
            *t_addr = x;
            return 0;
        }
        bool bisect = true;
        if (std::fabs(e) > tol1) {
            // Both steps start out longer than the bracket, so when equal slopes rule out the
            // division, ok1 or ok2 rejects them.
            double d1 = 2.0 * (b - a), d2 = d1;
            // With x = 1, dx = 2, w = 0 and dw = -2, d1 = -1 * 2 / 4 = -0.5, and u1 = 0.5 is where
            // the line through the two slopes reaches zero.
            if (dw != dx) d1 = (w - x) * dx / (dx - dw);
            if (dv != dx) d2 = (v - x) * dx / (dx - dv);
            const double u1 = x + d1, u2 = x + d2;
            const bool ok1 = (a - u1) * (u1 - b) > 0.0 && dx * d1 <= 0.0;
            const bool ok2 = (a - u2) * (u2 - b) > 0.0 && dx * d2 <= 0.0;
            const double olde = e;
            e = d;
            if (ok1 || ok2) {
                if (ok1 && ok2)
                    d = (std::fabs(d1) < std::fabs(d2)) ? d1 : d2;
                else
                    d = ok1 ? d1 : d2;
                // Demanding at most half the step before last forces the secant steps to shrink;
                // otherwise bisection takes over.
                if (std::fabs(d) <= std::fabs(0.5 * olde)) {
                    bisect = false;
                    const double u = x + d;
                    if (u - a < tol2 || b - u < tol2) d = with_sign(tol1, xm - x);
                }
            }
        }
        if (bisect) {
            e = (dx >= 0.0 ? a : b) - x;
            d = 0.5 * e;
        }
        double u, fu = 0.0, du = 0.0;
        if (std::fabs(d) >= tol1) {
            u = x + d;
            rc = evaluator(u, &fu, &du);
        } else {
            // Points closer than tol1 are not worth telling apart, so the step is stretched to
            // tol1. If the value rises even there, x is the answer.
            u = x + with_sign(tol1, d);
            rc = evaluator(u, &fu, &du);
            if (rc == 0 && fu > fx) {
                *t_addr = x;
                return 0;
            }
        }
        if (rc != 0) {
            *t_addr = (rc > 0 && fu < fx) ? u : x;
            return rc;
        }
        if (fu < fx) {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            fv = fw;
            dv = dw;
            w = x;
            fw = fx;
            dw = dx;
            x = u;
            fx = fu;
            dx = du;
        } else {
            if (u < x)
                a = u;
            else
                b = u;
            // A u worse than x still narrows the bracket and may replace w or v, whose slopes feed
            // the next secants. The equality tests fill slots that still hold a duplicate.
            if (fu < fw || w == x) {
                v = w;
                fv = fw;
                dv = dw;
                w = u;
                fw = fu;
                dw = du;
            } else if (fu < fv || v == x || v == w) {
                v = u;
                fv = fu;
                dv = du;
            }
        }
    }
    *t_addr = x;
    return 2;
}

template <class Eval> int bracket_minimum(Eval&& evaluator, int count, double* lo, double* mid, double* hi)
{
    double a = *lo, b = *hi;
    if (b < a) {
        const double t = a;
        a = b;
        b = t;
    }
    *lo = a;
    *hi = b;
    if (b <= a) {
        *mid = 0.5 * (a + b);
        return -1;
    }
    double m = *mid;
    if (count < 1) {
        count = 30;
        m = 0.5 * (a + b);
    }
    double fa, da, fb, db, fm = 0.0, dm = 0.0;
    // A positive code at either end does not stop the search; it does so at m.
    if (evaluator(a, &fa, &da) < 0) {
        GK_ERROR("f(t0) eval failed in GK_BracketMinimum");
        return -1;
    }
    if (evaluator(b, &fb, &db) < 0) {
        GK_ERROR("f(t1) eval failed in GK_BracketMinimum");
        return -1;
    }
    int rc = 0;
    for (int it = 0; it < count; ++it) {
        rc = evaluator(m, &fm, &dm);
        if (rc < 0) {
            GK_ERROR("f(t) eval failed in GK_BracketMinimum");
            *lo = a;
            *mid = m;
            *hi = b;
            return -1;
        }
        if (rc > 0) break;
        if (fm < fa && fm < fb) {
            rc = 0;
            break;
        }
        // The vertex of the parabola through the three points, when the slopes
        // at the ends say there is a minimum between them.
        double u = m;
        // For (t - 1)^2 with a = 0, m = 3 and b = 4, p = -48 and q = -24, so u = 3 - 2 = 1, the
        // true vertex.
        if (da < 0.0 && db > 0.0) {
            const double p = (m - a) * (m - a) * (fm - fb) - (m - b) * (m - b) * (fm - fa);
            const double q = 2.0 * ((m - a) * (fm - fb) - (m - b) * (fm - fa));
            if (std::fabs(q) > std::fabs(p) * GK_SQRT_EPSILON) u = m - p / q;
        }
        // m replaces the higher end, so the lower end stays and the interval shrinks.
        if (fa <= fb) {
            b = m;
            fb = fm;
            db = dm;
        } else {
            a = m;
            fa = fm;
            da = dm;
        }
        // A vertex within 1/64 of the width from an end would hardly shrink the interval, so the
        // midpoint is used instead.
        const double margin = (b - a) / 64.0;
        m = (u > a + margin && u < b - margin) ? u : 0.5 * (a + b);
    }
    *lo = a;
    *mid = m;
    *hi = b;
    return rc;
}

}  // namespace gk_min
