// kv_closest.cpp: closest parameters on curves.
#include "kv/object/curve/kv_closest.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/eval/numeric/kv_scratch.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

// The end cases are settled first, so the bisection sees only breaks[0] <= t < breaks[count - 2].
// On equal breaks the last one wins: with {0, 1, 1, 2, 3} and t = 1 the result is 2, the span [1,
// 2], not the empty one at 1.
int kv_find_break(double t, const double* breaks, int count)
{
    if (count < 2) return -2;
    if (t < breaks[0]) return -1;
    if (t == breaks[count - 1]) return count - 1;
    if (t > breaks[count - 1]) return count;
    if (t >= breaks[count - 2]) return count - 2;
    // breaks[lo] <= t < breaks[hi]; the span found has breaks[lo] < breaks[lo + 1].
    int lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (breaks[mid] <= t)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

namespace {

// Size of the stack buffer in dist2_at, which does not check it: kv_crv_brent_min turns away
// larger dimensions before the first evaluation.
constexpr int kMaxDim = 32;

// Squared distance from p to the point at t; false on a failed evaluation.
bool dist2_at(KV_OB* ob, const double* p, int dim, double t, double* f)
{
    double Q[kMaxDim];
    if (kv_eval1_0(t, ob, Q) < 0) return false;
    double s = 0.0;
    for (int c = 0; c < dim; ++c) s += (Q[c] - p[c]) * (Q[c] - p[c]);
    *f = s;
    return true;
}

// Room for the breaks kv_span_breaks writes, found without walking the
// knots (a Newton search near a seed reads few of them, and counting the
// spans of a long chain cost as much as listing them): a spline writes at
// most n + 1, a curve at most its members' sum; other objects count their
// spans.  Below 2 when there are no spans.
int break_room_closest(KV_OB* ob)
{
    if (ob->rec == KV_SPLINE_ID) {
        const KV_SPLINE* bs = static_cast<const KV_SPLINE*>(ob);
        return bs->n >= 1 ? bs->n + 1 : 0;
    }
    if (ob->rec == KV_CURVE_ID) {
        const KV_CURVE* crv = static_cast<const KV_CURVE*>(ob);
        long room = 0;
        const KV_SPLINE* bs = crv->bs0;
        for (int i = 0; i < crv->nbs && bs; ++i, bs = bs->next) room += std::max(bs->n, 0) + 1;
        // The upper bound keeps the cast to int from overflowing; past it the room counts as 0,
        // which kv_crv_local_param answers with -1.
        return room > 1 && room < (1L << 30) ? static_cast<int>(room) : 0;
    }
    const int spans = kv_span_count(ob);
    return spans >= 1 ? spans + 1 : 0;
}

}  // namespace

// x is the best point so far, w the second best and v the one before; a and b close in around x.
// Each pass makes one evaluation, at the vertex of the parabola through the three points or,
// failing that, at a golden-section point.
int kv_crv_brent_min(KV_OB* ob, const double* p, double a, double x, double b, double fx, int count,
                     double* t)
{
    const int dim = kv_dim(ob);
    if (dim < 1 || dim > kMaxDim) return -1;
    if (a > b) {
        const double s = a;
        a = b;
        b = s;
    }
    const double golden = 0.381966;
    const double x0 = x;
    double v = x, w = x, fv = fx, fw = fx, d = 0.0, e = 0.0;
    const int limit = count > 5 ? count : 5;
    for (int evals = 0;;) {
        const double xm = 0.5 * (a + b);
        // Near a minimum at 0 the term |x| vanishes; the interval's width and the starting point
        // x0 then hold the tolerance up.
        const double tol1 =
            kv_sqrt_eps * std::fabs(x) + kv_sqrt_eps * (std::fabs(b - a) + std::fabs(x0));
        const double tol2 = 2.0 * tol1;
        // Equivalent to both ends lying within tol2 of x. With a = 0, b = 0.012, x = 0.005 and
        // tol2 = 0.01, 0.001 <= 0.004 holds, and the farther end is 0.007 away.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
            *t = x;
            return 0;
        }
        // Tested after convergence, so a last permitted evaluation that closes the interval still
        // returns 0.
        if (evals >= limit) {
            *t = x;
            return 1;
        }
        bool golden_step = true;
        // e is the step before last. It starts at 0, so the first pass takes a golden step, while
        // v, w and x still coincide and define no parabola.
        if (std::fabs(e) > tol1) {
            // pp / q becomes the offset from x to the parabola's vertex. For values 1, 4, 4 at x =
            // 1, w = 0, v = 4: r = -3, q = 9, pp = -24, then q = 24 and pp = 24, so the step is 1
            // and lands on the vertex at 2.
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double pp = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) pp = -pp;
            q = std::fabs(q);
            const double last = e;
            e = d;
            // The step must be under half the step before last and stay strictly inside (a, b).
            // Since q is now non-negative, no division is needed to test this, and q = 0 fails the
            // first test, so pp / q is not reached.
            if (std::fabs(pp) < std::fabs(0.5 * q * last) && pp > q * (a - x) && pp < q * (b - x)) {
                d = pp / q;
                const double u = x + d;
                // A vertex too close to an end is replaced by the smallest step from x towards the
                // middle.
                if (u - a < tol2 || b - u < tol2) d = xm - x >= 0.0 ? tol1 : -tol1;
                golden_step = false;
            }
        }
        if (golden_step) {
            // Steps into the longer part: with a = 0, b = 1, x = 0.3, e = 0.7 and d is about
            // 0.267, so the next point is about 0.567.
            e = x >= xm ? a - x : b - x;
            d = golden * e;
        }
        // Points closer to x than tol1 are not tried, as their values could hardly be told apart
        // from fx.
        const double u = std::fabs(d) >= tol1 ? x + d : x + (d >= 0.0 ? tol1 : -tol1);
        double fu;
        if (!dist2_at(ob, p, dim, u, &fu)) {
            *t = x;
            return 1;
        }
        ++evals;
        // The old x becomes the bound on the side away from u, so this must come before x is
        // overwritten; v, w and x then shift down in that order.
        if (fu <= fx) {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            // A worse u becomes a bound itself and x stays. It may still replace w or v; the
            // equality tests fill those slots while they still coincide with better points.
            if (u < x)
                a = u;
            else
                b = u;
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
}

// Each step projects p - Q on the tangent, s = (p - Q).D / D.D, using first derivatives only. Once
// the distance grows or the step turns back, the last two iterates are handed to kv_crv_brent_min
// as a bracket.
int kv_crv_local_param(KV_OB* ob, const double* p, double* t, int count)
{
    const int dim = kv_dim(ob);
    if (dim < 2 || dim > 16 || !p || !t) return -1;
    const int room = break_room_closest(ob);
    if (room < 2) return -1;
    KV_SCRATCH<64> scratch;
    double* b = scratch.get(static_cast<size_t>(room));
    if (!b) {
        // The bound can pass the stack's room where the breaks themselves
        // fit it: a refused heap falls back on their count.
        const int spans = kv_span_count(ob);
        if (spans < 1) return -1;
        b = scratch.get(static_cast<size_t>(spans) + 1);
        if (!b) return -1;
    }
    const int nb = kv_span_breaks(ob, b);
    if (nb < 2) return -1;
    const double first = b[0], last = b[nb - 1];
    double x = std::fmax(first, std::fmin(*t, last));
    int i = kv_find_break(x, b, nb);
    // At the end of the domain kv_find_break gives nb - 1, which starts no span; i must stay at
    // most nb - 2 because b[i + 1] is read below.
    if (i > nb - 2) i = nb - 2;
    if (i < 0) i = 0;
    // Both lambdas capture i by reference, so calling them again after i moves gives the new
    // span's values.
    auto span_tol = [&] { return (b[i + 1] - b[i]) * kv_sqrt_eps; };
    auto span_mid = [&] { return 0.5 * (b[i] + b[i + 1]); };
    double step_tol = span_tol(), mid = span_mid();
    if (count < 5) count = 5;
    double Q[16], D[16];
    double prev_t = x, prev_k = 1e100;
    int first_sign = 0;
    for (int it = 0; it < count; ++it) {
        // At a break the side is chosen by the current span: x at its start takes the first
        // evaluator, x at its end the left one. Tangents can differ across a break, so i and mid
        // must be updated together.
        const int r = x <= mid ? kv_eval1_1(x, ob, Q, D) : kv_eval1_1_left(x, ob, Q, D);
        if (r < 0) return -1;
        double dd = 0.0, pd = 0.0, k = 0.0;
        for (int c = 0; c < dim; ++c) {
            dd += D[c] * D[c];
            pd += (p[c] - Q[c]) * D[c];
            k += (Q[c] - p[c]) * (Q[c] - p[c]);
        }
        if (dd == 0.0) return -2;
        const double s = pd / dd;
        if (std::fabs(s) <= step_tol) {
            *t = x;
            return 0;
        }
        // The step points out of the domain, so the end itself is the local answer.
        if ((x <= first && s < 0.0) || (x >= last && s > 0.0)) {
            *t = x;
            return 0;
        }
        const int sign = s > 0.0 ? 1 : -1;
        if (it == 0) {
            first_sign = sign;
        } else if (k > prev_k || sign != first_sign) {
            // Diverging: the minimum lies between the last two iterates.
            double ta = prev_t, tb = x, fa = prev_k, fb = k;
            if (ta > tb) {
                std::swap(ta, tb);
                std::swap(fa, fb);
            }
            // Looks for an interior point lower than both ends, which the minimiser needs. The
            // sign of g tells which way the distance falls, and u moves halfway to that end while
            // ta and tb stay: from 0.5 in [0, 1] to 0.75, then 0.875.
            double u = 0.5 * (ta + tb);
            for (int j = 0; j < count; ++j) {
                double QQ[16], DD[16];
                if (kv_eval1_1(u, ob, QQ, DD) < 0) return -1;
                double F = 0.0, g = 0.0;
                for (int c = 0; c < dim; ++c) {
                    F += (QQ[c] - p[c]) * (QQ[c] - p[c]);
                    g += (p[c] - QQ[c]) * DD[c];
                }
                if (F < fa && F < fb)
                    return kv_crv_brent_min(ob, p, ta, u, tb, F, count, t) == 0 ? 0 : -4;
                u = g >= 0.0 ? 0.5 * (u + tb) : 0.5 * (u + ta);
            }
            return -3;
        }
        prev_t = x;
        prev_k = k;
        x += s;
        // Never more than one span per step.
        if (x > b[i + 1]) {
            // Stopping exactly on the break lets the next pass restart in the neighbouring span:
            // with spans [0, 1] and [1, 2], x = 0.8 and s = 3 give x = 1 and the second span. In
            // the last span i stays, so x rests at the domain's end.
            x = b[i + 1];
            if (i + 2 < nb) ++i;
        } else if (x < b[i]) {
            x = b[i];
            if (i > 0) --i;
        }
        step_tol = span_tol();
        mid = span_mid();
    }
    *t = x;
    return 1;
}

int kv_crv_closest_param(KV_OB* ob, const double* p, int n, double* t)
{
    if (!ob || !p || !t) return -1;
    const bool spline = ob->rec == KV_SPLINE_ID, curve = ob->rec == KV_CURVE_ID;
    bool closed = false;
    if (spline)
        closed = static_cast<KV_SPLINE*>(ob)->form > 0;
    else if (curve)
        closed = static_cast<KV_CURVE*>(ob)->form > 0;
    // Kept because both searches overwrite *t, and the seam step needs the caller's value.
    const double guess = *t;
    int result = -1;
    if (n > 0) result = kv_crv_local_param(ob, p, t, n > 5 ? n : 5);
    // Any local result but 0 leads here, the iteration limit included. Objects that are neither
    // spline nor curve have no global search, so ok stays 0 for them.
    if (result != 0) {
        int status = 0;
        double found = *t;
        int ok = 0;
        if (spline)
            ok = kv_bs_closest_pt(static_cast<KV_SPLINE*>(ob), p, &found, &status);
        else if (curve)
            ok = kv_crv_closest_pt(static_cast<KV_CURVE*>(ob), p, &found, &status);
        if (!ok) {
            if (n > 0) return spline ? -2 : curve ? -3 : -4;
            return spline ? -5 : -6;
        }
        *t = found;
        result = status;
    }
    if (n > 0 && closed) {
        double dom[2];
        if (kv_domain(ob, dom) == 0) {
            const double L = dom[1] - dom[0];
            const double e = kv_tol_rel * std::fmax(L, 1.0);
            // On the domain [0, 1] a guess of 0.95 with the answer 0 is 0.95 apart, so the answer
            // becomes 1; a guess of 0.5 leaves it at 0. Answers away from both ends are not moved.
            if (std::fabs(*t - guess) > 0.6 * L) {
                if (std::fabs(*t - dom[0]) <= e)
                    *t = dom[1];
                else if (std::fabs(*t - dom[1]) <= e)
                    *t = dom[0];
            }
        }
    }
    return result;
}

int kv_srf_closest_param(KV_SURFACE* srf, const double* p, int n, double* uv)
{
    if (!srf || !p || !uv || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u)
        return -1;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    const double guess[2] = {uv[0], uv[1]};
    bool found = false;
    if (n >= 1) {
        // The forms must be put back before any return: the surface belongs to the caller, and the
        // seam step below reads them.
        const int fu = srf->formu, fv = srf->formv;
        srf->formu = srf->formv = 0;
        double u = std::clamp(uv[0], u0, u1), v = std::clamp(uv[1], v0, v1), Q[3];
        found = kv_srf_project_newton(srf, p, &u, &v, Q, -kv_tol_dist) != 0;
        srf->formu = fu;
        srf->formv = fv;
        // uv is written only on success, so after a failed projection the global search is handed
        // the caller's own values.
        if (found) uv[0] = u, uv[1] = v;
    }
    if (!found) {
        int err = 0;
        if (!kv_srf_closest_pt(srf, p, uv, &err)) return -1;
    }
    if (n > 0) {
        auto seam = [](double* x, double g, double lo, double hi) {
            const double L = hi - lo, e = kv_tol_rel * std::max(L, 1.0);
            if (std::fabs(*x - g) <= 0.6 * L) return;
            if (std::fabs(*x - lo) <= e)
                *x = hi;
            else if (std::fabs(*x - hi) <= e)
                *x = lo;
        };
        // Each direction is judged by its own form, and before the pole tests, so the side
        // reported is the one the final uv lies on.
        if (srf->formu != 0) seam(&uv[0], guess[0], u0, u1);
        if (srf->formv != 0) seam(&uv[1], guess[1], v0, v1);
    }
    const double e = kv_tol_rel;
    // Bit 1 of a pole flag marks the low side and bit 2 the high side. The first match wins: where
    // u = u0 and v = v1 are both collapsed, their corner gives 1.
    if ((srf->poleu & 1) && std::fabs(uv[0] - u0) <= e) return 1;
    if ((srf->polev & 2) && std::fabs(uv[1] - v1) <= e) return 2;
    if ((srf->poleu & 2) && std::fabs(uv[0] - u1) <= e) return 3;
    if ((srf->polev & 1) && std::fabs(uv[1] - v0) <= e) return 4;
    return 0;
}
