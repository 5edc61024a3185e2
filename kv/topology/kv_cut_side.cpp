// kv_cut_side.cpp: stretches of cutting curves along poles and seams.
#include "kv/topology/kv_cut_side.h"

#include <cmath>

#include "kv/construct/surface/kv_srf_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_closest.h"

namespace {

// Both ends of the stretch are sampled, so nine samples make eight equal steps.
constexpr int kCutSideSamples = 9;

// Sides 0..3 (v min, u max, v max, u min) of the kinds asked for, as
// bits.
int cs_sides(KV_SURFACE* s, int which)
{
    int bits = 0;
    for (int side = 0; side < 4; ++side) {
        // Sides 0 and 2 hold v fixed, so they are a seam when the surface closes in v; sides 1 and
        // 3 when it closes in u. Closed in u only and without poles, which = 3 gives bits 2 + 8 =
        // 10.
        const bool across_v = side == 0 || side == 2;
        if (((which & 1) && kv_srf_edge_singular(s, side)) || ((which & 2) && (across_v ? s->formv : s->formu) != 0))
            bits |= 1 << side;
    }
    return bits;
}

// The coordinate a side fixes (0 u, 1 v) and its value.
void cs_fixed(const double* d, int side, int* k, double* at)
{
    *k = side == 0 || side == 2 ? 1 : 0;
    *at = side == 0 ? d[1] : side == 1 ? d[2] : side == 2 ? d[3] : d[0];
}

}  // namespace

namespace {

// The sides of bits that every sample of c over [t0, t1] lies on.
int cs_on_sides(KV_SURFACE* srf, KV_CURVE* c, bool param, double t0, double t1, double tol, int bits)
{
    // The order is u min, v min, u max, v max, so d[k + 2] - d[k] is the extent of coordinate k.
    double d[4];
    if (kv_domain((KV_OB*)srf, d) != 0) return 0;
    // Each sample clears the sides it is off, and the loop stops once none is left. A curve that
    // changes from one side to another therefore fails: from 10, a sample on side 1 alone leaves
    // 2, and one on side 3 alone then leaves 0.
    for (int i = 0; bits && i < kCutSideSamples; ++i) {
        const double x = t0 + (t1 - t0) * i / (kCutSideSamples - 1);
        double P[3], uv[2];
        if (kv_eval1_0(x, (KV_OB*)c, param ? uv : P) < 0) return 0;
        if (!param && kv_srf_closest_param(srf, P, 0, uv) < 0) return 0;
        for (int side = 0; side < 4; ++side) {
            if (!(bits & (1 << side))) continue;
            int k = 0;
            double at = 0;
            cs_fixed(d, side, &k, &at);
            bool on = false;
            if (param) {
                on = std::fabs(uv[k] - at) <= 1e-9 * (d[k + 2] - d[k]);
            } else {
                // The foot is moved onto the side and the distance measured in space. Its
                // parameters alone would mislead: on a seam it may land on either of the two
                // sides, and near a pole a large parameter step can be a tiny distance.
                double q[2] = {uv[0], uv[1]}, Q[3];
                q[k] = at;
                on = kv_eval2_0(q[0], q[1], (KV_OB*)srf, Q) >= 0 && kv_v_dist(P, Q, 3) <= tol;
            }
            if (!on) bits &= ~(1 << side);
        }
    }
    return bits;
}

}  // namespace

int kv_cut_along_srf_side(KV_SURFACE* srf, KV_CURVE* pcrv, KV_CURVE* crv3d, double tol, int which)
{
    // The p-curve takes precedence when both are given, and tol then plays no part.
    KV_CURVE* c = pcrv ? pcrv : crv3d;
    double t[2];
    if (!srf || !c || kv_domain((KV_OB*)c, t) != 0) return 0;
    return cs_on_sides(srf, c, pcrv != nullptr, t[0], t[1], tol, cs_sides(srf, which)) ? 1 : 0;
}

int kv_cut_along_srf_stretch(KV_SURFACE* srf, KV_CURVE* pcrv, double t0, double t1, int which)
{
    if (!srf || !pcrv || !(t1 > t0)) return 0;
    // The tolerance is passed as 0 because p-curve samples are judged by parameters alone.
    return cs_on_sides(srf, pcrv, true, t0, t1, 0, cs_sides(srf, which)) ? 1 : 0;
}

int kv_pole_param_leaving(KV_SURFACE* srf, const double* T, double* uv)
{
    double d[4];
    if (!srf || !T || !uv || kv_domain((KV_OB*)srf, d) != 0) return 0;
    int along = -1, pole_side = -1;
    for (int side = 0; side < 4 && along < 0; ++side) {
        int k = 0;
        double at = 0;
        cs_fixed(d, side, &k, &at);
        // The first collapsed side that uv lies on is taken, and along becomes the coordinate that
        // stays fixed on it.
        if (kv_srf_edge_singular(srf, side) && std::fabs(uv[k] - at) <= 1e-9 * (d[k + 2] - d[k])) {
            along = k;
            pole_side = side;
        }
    }
    if (along < 0) return 0;
    const int around = 1 - along;
    // The meridian leaving the pole at r runs along the partial across
    // the pole line there, pointing into the domain: the one closest to T
    // in direction names r.
    const double into = pole_side == 1 || pole_side == 2 ? -1.0 : 1.0;
    // At the max sides the partial points out of the domain, so its sign is turned. T has unit
    // length, which makes the result a true cosine. A partial too short to have a direction is
    // reported as failure.
    auto cosine = [&](double r, double* c) {
        double q[2], P[3], Su[3], Sv[3];
        q[along] = uv[along];
        q[around] = r;
        if (kv_eval2_1(q[0], q[1], (KV_OB*)srf, P, Su, Sv) < 0) return false;
        const double* M = along == 0 ? Su : Sv;
        const double len = kv_v_len(M, 3);
        if (len < kv_eps10) return false;
        *c = into * kv_v_dot(M, T, 3) / len;
        return true;
    };
    const double lo = d[around], hi = d[around + 2], range = hi - lo;
    const int n = 64;
    // The start value lies below any cosine, so the first sample that evaluates is accepted.
    double best = -2, at = uv[around];
    for (int i = 0; i <= n; ++i) {
        double c = 0;
        const double r = lo + range * i / n;
        if (cosine(r, &c) && c > best) {
            best = c;
            at = r;
        }
    }
    // A cosine under 0.5 means that even the best meridian is more than 60 degrees off T, so the
    // direction is not trusted and uv is left alone.
    if (best < 0.5) return 0;
    // Golden section on the bracket around the best sample.
    double a = std::fmax(lo, at - range / n), b = std::fmin(hi, at + range / n);
    // Each step keeps about 0.618 of the bracket. From at most 2/64 of the range it takes about 60
    // steps to reach 1e-14, within the limit of 80.
    const double g = 0.6180339887498949;
    for (int it = 0; it < 80 && b - a > 1e-14 * range; ++it) {
        const double x1 = b - g * (b - a), x2 = a + g * (b - a);
        // A sample that fails keeps -2 and loses to one that evaluates, so the bracket moves away
        // from it.
        double c1 = -2, c2 = -2;
        cosine(x1, &c1);
        cosine(x2, &c2);
        if (c1 > c2)
            b = x2;
        else
            a = x1;
    }
    double r = 0.5 * (a + b);
    // On a seam the end that keeps uv's side.
    const bool closed = (around == 0 ? srf->formu : srf->formv) != 0;
    // A shift by one period puts the result beyond the end, and the clamp below brings it back to
    // the seam. On a range of 0 to 1, uv at 1 and r at 0 give 1, not 0.
    if (closed && std::fabs(r - uv[around]) > 0.5 * range) r += r < uv[around] ? range : -range;
    uv[around] = std::fmin(std::fmax(r, lo), hi);
    return 1;
}

int kv_pcrv_traces(KV_SURFACE* srf, KV_OB* pcrv, KV_OB* crv3d, double tol)
{
    double d[2], e[2];
    if (!srf || !pcrv || !crv3d || kv_domain(pcrv, d) != 0 || kv_domain(crv3d, e) != 0) return 0;
    const int n = 64;
    for (int i = 0; i <= n; ++i) {
        const double s = static_cast<double>(i) / n;
        double uv[2], P[3], C[3];
        if (kv_eval1_0(d[0] + s * (d[1] - d[0]), pcrv, uv) < 0 ||
            kv_eval2_0(uv[0], uv[1], (KV_OB*)srf, P) < 0 ||
            kv_eval1_0(e[0] + s * (e[1] - e[0]), crv3d, C) < 0)
            return 0;
        // Points at the same fraction of both domains are compared first, which is enough when the
        // curves run at the same pace. Only a miss pays for a closest point search.
        if (kv_v_dist(P, C, 3) <= tol) continue;
        double t = e[0] + s * (e[1] - e[0]);
        if (kv_crv_closest_param(crv3d, P, 5, &t) < 0 || kv_eval1_0(t, crv3d, C) < 0 ||
            kv_v_dist(P, C, 3) > tol)
            return 0;
    }
    return 1;
}

int kv_pole_uv_tangent(KV_SURFACE* srf, KV_OB* crv, double t, double t_other, const double* uv, double* duv)
{
    double d[4];
    if (!srf || !crv || !uv || !duv || t_other == t || kv_domain((KV_OB*)srf, d) != 0) return 0;
    // The step carries the sign of t_other - t. Dividing by it later turns the result towards
    // increasing t even when the samples lie before t.
    const double h = 1e-3 * (t_other - t);
    double q[2][2];
    for (int k = 0; k < 2; ++k) {
        double P[3];
        if (kv_eval1_0(t + (k + 1) * h, crv, P) < 0 || kv_srf_closest_param(srf, P, 0, q[k]) < 0) return 0;
        for (int c = 0; c < 2; ++c) {
            const double range = d[c + 2] - d[c];
            const bool closed = (c == 0 ? srf->formu : srf->formv) != 0;
            // A foot found across the seam is moved by one period before differences are taken. On
            // a range of 0 to 1 with uv at 1, a foot at 0.01 becomes 1.01 and the difference is
            // 0.01 instead of -0.99.
            if (closed && std::fabs(q[k][c] - uv[c]) > 0.5 * range) q[k][c] += q[k][c] < uv[c] ? range : -range;
        }
    }
    // Richardson on the two chords: the derivative to second order.
    double D[2];
    // With differences a*h + b*h*h and 2*a*h + 4*b*h*h, twice the first less half the second
    // leaves a*h, so the curvature term cancels.
    for (int c = 0; c < 2; ++c) D[c] = (2 * (q[0][c] - uv[c]) - 0.5 * (q[1][c] - uv[c])) / h;
    const double len = std::hypot(D[0], D[1]);
    // Written this way the test also rejects a length that is not a number, and duv stays
    // untouched.
    if (!(len > 0)) return 0;
    duv[0] = D[0] / len;
    duv[1] = D[1] / len;
    return 1;
}
