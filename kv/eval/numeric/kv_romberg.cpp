// kv_romberg.cpp: Romberg integration over an interval and over a box.
//
// Both integrators reuse every function value: a row (a level) evaluates
// only the points its halving introduces.  The box integrator's level
// estimate is V x A, A the running weighted sum of the grid sum: its
// level-0 term holds two opposite corners only, which differs from the
// trapezoid rule's corners by a multiple of the cell volume, a term the
// first Richardson step removes in two parameters.
#include "kv/eval/numeric/kv_romberg.h"

#include <cmath>
#include <cstring>

#include "kv/object/base/kv_init.h"

namespace {

// Set while a kv_romberg_nd call of this thread runs its integrand.
thread_local bool nd_busy = false;

struct BusyGuard {
    BusyGuard() { nd_busy = true; }
    ~BusyGuard() { nd_busy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

}  // namespace

int kv_romberg(KV_ZERO_FN fn, void* data, double a, double b, double tol, double* result)
{
    if (tol < kv_eps) tol = kv_eps;
    double rows[2][KV_ROMBERG_MAX_LEVEL + 1];
    double* prev = rows[0];
    double* cur = rows[1];
    double h = b - a;
    *result = 0.0;
    prev[1] = (fn(a, data) + fn(b, data)) * h / 2.0;
    long mids = 1;
    for (int i = 2; i <= KV_ROMBERG_MAX_LEVEL; ++i) {
        double s = 0.0;
        for (long j = 1; j <= mids; ++j) s += fn(a + (static_cast<double>(j) - 0.5) * h, data);
        cur[1] = (h * s + prev[1]) / 2.0;
        double p = 4.0;
        for (int k = 2; k <= i; ++k) {
            cur[k] = (p * cur[k - 1] - prev[k - 1]) / (p - 1.0);
            p *= 4.0;
        }
        // Two entries of one row agree long before the estimate is good; the
        // change of the diagonal bounds the error of the previous diagonal
        // entry, which the current one improves on.
        if (i >= 3 && std::fabs(cur[i] - prev[i - 1]) < tol) {
            *result = cur[i];
            return 0;
        }
        h /= 2.0;
        mids *= 2;
        double* t = prev;
        prev = cur;
        cur = t;
    }
    return 1;
}

void kv_romberg_grid_sum(KV_ROMBERG_GRID* g, int all, int end, int axis, double* out)
{
    const int n = g->n;
    const int count = g->count;
    const double lo = g->lo[axis];
    const double hi = g->hi[axis];
    const double h = g->h[axis];
    if (axis == 0) {
        double odd[KV_ROMBERG_MAX_FNS] = {};
        double ends[KV_ROMBERG_MAX_FNS] = {};
        for (int i = 1; i < count; i += 2) {
            g->x[0] = lo + i * h;
            g->fn(g->x, g->data, out);
            for (int m = 0; m < n; ++m) odd[m] += out[m];
        }
        if (all) {
            g->x[0] = lo;
            g->fn(g->x, g->data, out);
            for (int m = 0; m < n; ++m) ends[m] = out[m];
            g->x[0] = hi;
            g->fn(g->x, g->data, out);
            for (int m = 0; m < n; ++m) ends[m] += out[m];
            for (int i = 2; i < count; i += 2) {
                g->x[0] = lo + i * h;
                g->fn(g->x, g->data, out);
                for (int m = 0; m < n; ++m) odd[m] += out[m];
            }
        }
        const double w = end ? 1.0 : 2.0;
        for (int m = 0; m < n; ++m) out[m] = ends[m] + w * odd[m];
        return;
    }
    double sum[KV_ROMBERG_MAX_FNS] = {};
    g->x[axis] = lo;
    kv_romberg_grid_sum(g, all, 1, axis - 1, out);
    for (int m = 0; m < n; ++m) sum[m] += out[m];
    for (int i = 1; i < count; ++i) {
        g->x[axis] = lo + i * h;
        kv_romberg_grid_sum(g, (i & 1) ? 1 : all, end, axis - 1, out);
        for (int m = 0; m < n; ++m) sum[m] += out[m];
    }
    g->x[axis] = hi;
    kv_romberg_grid_sum(g, all, 1, axis - 1, out);
    for (int m = 0; m < n; ++m) out[m] = sum[m] + out[m];
}

int kv_romberg_nd(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int dim, int n,
                  const double* abs_tol, const double* rel_tol, int max_level, double* result,
                  double* error)
{
    if (nd_busy || dim < 1 || dim > KV_ROMBERG_MAX_DIM || n < 1 || n > KV_ROMBERG_MAX_FNS)
        return -1;
    BusyGuard guard;

    KV_ROMBERG_GRID g;
    g.fn = fn;
    g.data = data;
    g.lo = lo;
    g.hi = hi;
    g.n = n;
    g.count = 2;
    double rel[KV_ROMBERG_MAX_FNS];
    for (int m = 0; m < n; ++m) rel[m] = rel_tol[m] < kv_eps10 ? kv_eps10 : rel_tol[m];
    if (max_level < 2) max_level = 2;
    if (max_level > KV_ROMBERG_MAX_LEVEL) max_level = KV_ROMBERG_MAX_LEVEL;

    double vol = 1.0;
    for (int k = 0; k < dim; ++k) {
        g.h[k] = hi[k] - lo[k];
        vol *= g.h[k];
    }
    const double cells = static_cast<double>(1 << dim);

    double tables[2][KV_ROMBERG_MAX_LEVEL + 1][KV_ROMBERG_MAX_FNS];
    double (*prev)[KV_ROMBERG_MAX_FNS] = tables[0];
    double (*cur)[KV_ROMBERG_MAX_FNS] = tables[1];
    double acc[KV_ROMBERG_MAX_FNS];
    double val[KV_ROMBERG_MAX_FNS];
    double prev_err[KV_ROMBERG_MAX_FNS];

    fn(lo, data, val);
    for (int m = 0; m < n; ++m) acc[m] = val[m];
    fn(hi, data, val);
    for (int m = 0; m < n; ++m) {
        acc[m] = (acc[m] + val[m]) / 2.0;
        prev[0][m] = vol * acc[m];
        error[m] = 0.0;
        prev_err[m] = 0.0;
    }

    bool converged = false;
    bool last_pass = false;
    int level = 1;
    for (;;) {
        vol /= cells;
        for (int k = 0; k < dim; ++k) g.h[k] /= 2.0;
        std::memcpy(g.x, lo, sizeof(double) * static_cast<size_t>(dim));
        kv_romberg_grid_sum(&g, 0, 0, dim - 1, val);
        for (int m = 0; m < n; ++m) {
            acc[m] += val[m] / 2.0;
            cur[0][m] = vol * acc[m];
        }
        double p = 4.0;
        for (int k = 1; k <= level; ++k) {
            for (int m = 0; m < n; ++m)
                cur[k][m] = (p * cur[k - 1][m] - prev[k - 1][m]) / (p - 1.0);
            p *= 4.0;
        }
        // The change of the diagonal, as in the scalar integrator; the
        // previous level must have passed too.
        bool pass = true;
        for (int m = 0; m < n; ++m) {
            prev_err[m] = error[m];
            error[m] = std::fabs(cur[level][m] - prev[level - 1][m]);
            pass = pass && (error[m] <= abs_tol[m] || error[m] <= rel[m] * std::fabs(cur[level][m]));
        }
        if (level >= 2 && pass && last_pass) {
            converged = true;
            break;
        }
        last_pass = pass;
        if (level >= 5) {
            bool stalled = true;
            for (int m = 0; m < n && stalled; ++m)
                stalled = error[m] <= 1e-6 * std::fabs(cur[level][m]) && 2.0 * error[m] >= prev_err[m];
            if (stalled) break;
        }
        if (level >= max_level) break;
        ++level;
        double (*t)[KV_ROMBERG_MAX_FNS] = prev;
        prev = cur;
        cur = t;
        g.count *= 2;
    }
    for (int m = 0; m < n; ++m) result[m] = cur[level][m];
    return converged ? 0 : 1;
}
