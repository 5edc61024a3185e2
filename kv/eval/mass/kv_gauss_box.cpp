// kv_gauss_box.cpp: the Gauss-Legendre rules and the adaptive box.
//
// The rules come from Newton's iteration on the Legendre polynomial,
// started from the asymptotic node estimates; they are computed once, on
// first use, into a function-local table.
#include "kv/eval/mass/kv_gauss_box.h"

#include <cmath>

namespace {

// Integrates several functions at once over a two-parameter box with Gauss-Legendre product rules.
// The nodes and weights for each point count sit in one shared table, built on first use and only
// read afterwards; row n holds the n-point rule and its unused tail stays zero. The adaptive entry
// checks its arguments, clamps the depth and recurses through box, which compares rules of rising
// order before it splits. The other two entries apply or copy a single rule.
struct GAUSS_TABLE {
    double x[KV_GAUSS_MAX_POINTS + 1][KV_GAUSS_MAX_POINTS];
    double w[KV_GAUSS_MAX_POINTS + 1][KV_GAUSS_MAX_POINTS];
};

// Finds only the non-negative half of the nodes and mirrors them, since the roots of P_n are
// symmetric about 0. The estimates run from the largest root down, so -z fills x from the front in
// ascending order. For n = 2 the start 0.588 converges to 0.57735, where dp * dp = 3 and the
// weight is 2 / (2/3 * 3) = 1.
void make_rule(int n, double* x, double* w)
{
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < (n + 1) / 2; ++i) {
        double z = std::cos(pi * (i + 0.75) / (n + 0.5));
        double dp = 1;
        // The cap ends the iteration if rounding keeps the step above 1e-16.
        for (int it = 0; it < 100; ++it) {
            // P_n(z) and its derivative by the three-term recurrence.
            double p0 = 1, p1 = z;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            if (n == 1) p0 = 1;
            dp = n * (z * p1 - p0) / (z * z - 1);
            const double step = p1 / dp;
            z -= step;
            if (std::fabs(step) <= 1e-16) break;
        }
        // Recomputed at the converged node.
        double p0 = 1, p1 = z;
        for (int k = 2; k <= n; ++k) {
            const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
            p0 = p1;
            p1 = p2;
        }
        // The loop's dp belongs to z before its last step, while the weight needs the slope at the
        // final node.
        dp = n * (z * p1 - p0) / (z * z - 1);
        const double wt = 2 / ((1 - z * z) * dp * dp);
        x[i] = -z;
        x[n - 1 - i] = z;
        w[i] = w[n - 1 - i] = wt;
    }
    // For odd n both mirrored writes hit the middle slot, which would keep a rounding residue
    // instead of an exact 0.
    if (n % 2 == 1) x[n / 2] = 0;
}

const GAUSS_TABLE& table()
{
    static const GAUSS_TABLE t = [] {
        GAUSS_TABLE g{};
        g.x[1][0] = 0;
        g.w[1][0] = 2;
        for (int n = 2; n <= KV_GAUSS_MAX_POINTS; ++n) make_rule(n, g.x[n], g.w[n]);
        return g;
    }();
    return t;
}

// The tensor rule of n points a side over [lo, hi] into sum.
void tensor(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int m, int n,
            double* sum)
{
    const GAUSS_TABLE& g = table();
    // Centre and half-width map [-1, 1] onto each side. Over [0, 2] x [0, 3] a constant 1 sums to
    // 4, and hu * hv = 1.5 turns that into the area 6.
    const double cu = 0.5 * (lo[0] + hi[0]), hu = 0.5 * (hi[0] - lo[0]);
    const double cv = 0.5 * (lo[1] + hi[1]), hv = 0.5 * (hi[1] - lo[1]);
    for (int k = 0; k < m; ++k) sum[k] = 0;
    double out[KV_ROMBERG_MAX_FNS];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // The first parameter stays fixed through the inner loop; rect_eval in
            // kv_mass_integ.cpp relies on this to reuse its p-curve point.
            const double x[2] = {cu + hu * g.x[n][i], cv + hv * g.x[n][j]};
            fn(x, data, out);
            const double wt = g.w[n][i] * g.w[n][j];
            for (int k = 0; k < m; ++k) sum[k] += wt * out[k];
        }
    for (int k = 0; k < m; ++k) sum[k] *= hu * hv;
}

int box(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int m, const double* a,
        const double* r, int depth, int max_depth, double* value, double* error)
{
    double low[KV_ROMBERG_MAX_FNS];
    tensor(fn, data, lo, hi, m, KV_GAUSS_LOW, low);
    tensor(fn, data, lo, hi, m, KV_GAUSS_HIGH, value);
    bool met = true;
    for (int k = 0; k < m; ++k) {
        error[k] = std::fabs(value[k] - low[k]);
        // Negated so that a NaN error counts as a miss.
        if (!(error[k] <= a[k] || error[k] <= r[k] * std::fabs(value[k]))) met = false;
    }
    if (met) return 0;
    // A smooth box the lower rule was too coarse for: a rule of higher
    // order, judged against the higher one, before any quartering.
    {
        double top[KV_ROMBERG_MAX_FNS];
        tensor(fn, data, lo, hi, m, KV_GAUSS_TOP, top);
        met = true;
        for (int k = 0; k < m; ++k) {
            const double e2 = std::fabs(top[k] - value[k]);
            if (e2 < error[k]) {
                error[k] = e2;
                value[k] = top[k];
            }
            if (!(error[k] <= a[k] || error[k] <= r[k] * std::fabs(value[k]))) met = false;
        }
        if (met) return 0;
    }
    if (depth >= max_depth) return 1;
    double q[KV_ROMBERG_MAX_FNS];
    for (int k = 0; k < m; ++k) {
        // Four quarters together may then use no more than this box's absolute tolerance: 0.04
        // becomes 0.01 each. The relative tolerances pass down unchanged.
        q[k] = 0.25 * a[k];
        value[k] = error[k] = 0;
    }
    const double mid[2] = {0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1])};
    int rc = 0;
    for (int c = 0; c < 4; ++c) {
        // Bit 0 of c picks the upper half of the first parameter, bit 1 that of the second.
        const double clo[2] = {c & 1 ? mid[0] : lo[0], c & 2 ? mid[1] : lo[1]};
        const double chi[2] = {c & 1 ? hi[0] : mid[0], c & 2 ? hi[1] : mid[1]};
        double cv[KV_ROMBERG_MAX_FNS], ce[KV_ROMBERG_MAX_FNS];
        // A miss is remembered but the loop goes on, so the sums still cover the whole box.
        if (box(fn, data, clo, chi, m, q, r, depth + 1, max_depth, cv, ce) != 0) rc = 1;
        for (int k = 0; k < m; ++k) {
            value[k] += cv[k];
            error[k] += ce[k];
        }
    }
    return rc;
}

}  // namespace

int kv_gauss_rule(int n, double* x, double* w)
{
    if (n < 1 || n > KV_GAUSS_MAX_POINTS || !x || !w) return -1;
    const GAUSS_TABLE& g = table();
    for (int i = 0; i < n; ++i) {
        x[i] = g.x[n][i];
        w[i] = g.w[n][i];
    }
    return 0;
}

int kv_gauss_tensor(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int m, int n,
                    double* value)
{
    if (!fn || !lo || !hi || !value || m < 1 || m > KV_ROMBERG_MAX_FNS || n < 1 ||
        n > KV_GAUSS_MAX_POINTS)
        return -1;
    tensor(fn, data, lo, hi, m, n, value);
    return 0;
}

int kv_gauss_box(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int m,
                 const double* abs_tol, const double* rel_tol, int max_depth, double* value,
                 double* error)
{
    if (!fn || !lo || !hi || !abs_tol || !rel_tol || !value || !error || m < 1 ||
        m > KV_ROMBERG_MAX_FNS)
        return -1;
    if (max_depth < 0) max_depth = 0;
    if (max_depth > KV_GAUSS_DEPTH) max_depth = KV_GAUSS_DEPTH;
    // At depth 7 a box can end in up to 4^7 = 16384 leaves, so max_depth is what bounds the cost
    // of a rough integrand.
    return box(fn, data, lo, hi, m, abs_tol, rel_tol, 0, max_depth, value, error);
}
