// kv_romberg_box.cpp: scalar Romberg integration over a box and the
// bounded (level-capped, halving) box integrations.
//
// The scalar integrator shares the grid sum of kv_romberg_nd, so both
// weigh the new points of a level alike: the running sum starts from the
// two opposite corners lo and hi, which differs from the trapezoid rule's
// corners by a multiple of the cell volume that the first Richardson step
// removes.  Its state lives on the caller's stack: an integrand may
// integrate again.
#include "kv/eval/mass/kv_romberg_box.h"

#include <cmath>
#include <cstring>

namespace {

// Below this relative tolerance the table only chases rounding.
constexpr double kRelFloor = 2.22e-15;

struct SCALAR_FN {
    KV_RBOX_FN f;
    void* data;
};

void scalar_as_vector(const double* x, void* data, double* out)
{
    const auto* s = static_cast<const SCALAR_FN*>(data);
    out[0] = s->f(x, s->data);
}

// The longer side of the box.
int longest_side(const double* lo, const double* hi, int n)
{
    int k = 0;
    for (int i = 1; i < n; ++i)
        if (hi[i] - lo[i] > hi[k] - lo[k]) k = i;
    return k;
}

int box_split(KV_RBOX_FN f, void* data, const double* lo, const double* hi, int n, double a,
              double r, int depth, double* value, double* error)
{
    const int rc = kv_romberg_box(f, data, lo, hi, n, a, r, KV_MASS_LEVELS, value, error);
    if (rc != 1 || depth >= KV_MASS_SPLITS) return rc;
    const int k = longest_side(lo, hi, n);
    double mid[KV_ROMBERG_MAX_DIM], lo2[KV_ROMBERG_MAX_DIM];
    std::memcpy(mid, hi, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(lo2, lo, sizeof(double) * static_cast<size_t>(n));
    mid[k] = lo2[k] = 0.5 * (lo[k] + hi[k]);
    double v1 = 0, e1 = 0, v2 = 0, e2 = 0;
    const int r1 = box_split(f, data, lo, mid, n, 0.5 * a, r, depth + 1, &v1, &e1);
    const int r2 = box_split(f, data, lo2, hi, n, 0.5 * a, r, depth + 1, &v2, &e2);
    *value = v1 + v2;
    *error = e1 + e2;
    return r1 != 0 || r2 != 0 ? 1 : 0;
}

int nd_split(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int n, int m,
             const double* a, const double* r, int depth, double* value, double* error)
{
    const int rc = kv_romberg_nd(fn, data, lo, hi, n, m, a, r, KV_MASS_LEVELS, value, error);
    if (rc != 1 || depth >= KV_MASS_SPLITS) return rc;
    const int k = longest_side(lo, hi, n);
    double mid[KV_ROMBERG_MAX_DIM], lo2[KV_ROMBERG_MAX_DIM];
    std::memcpy(mid, hi, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(lo2, lo, sizeof(double) * static_cast<size_t>(n));
    mid[k] = lo2[k] = 0.5 * (lo[k] + hi[k]);
    double half[KV_ROMBERG_MAX_FNS];
    for (int i = 0; i < m; ++i) half[i] = 0.5 * a[i];
    double v1[KV_ROMBERG_MAX_FNS], e1[KV_ROMBERG_MAX_FNS];
    double v2[KV_ROMBERG_MAX_FNS], e2[KV_ROMBERG_MAX_FNS];
    const int r1 = nd_split(fn, data, lo, mid, n, m, half, r, depth + 1, v1, e1);
    if (r1 < 0) return r1;
    const int r2 = nd_split(fn, data, lo2, hi, n, m, half, r, depth + 1, v2, e2);
    if (r2 < 0) return r2;
    for (int i = 0; i < m; ++i) {
        value[i] = v1[i] + v2[i];
        error[i] = e1[i] + e2[i];
    }
    return r1 != 0 || r2 != 0 ? 1 : 0;
}

}  // namespace

int kv_romberg_box(KV_RBOX_FN f, void* data, const double* lo, const double* hi, int n,
                   double abs_tol, double rel_tol, int max_level, double* value, double* error)
{
    if (!f || !lo || !hi || !value || !error || n < 1 || n > KV_ROMBERG_MAX_DIM) return -1;
    if (rel_tol < kRelFloor) rel_tol = kRelFloor;
    if (max_level > KV_ROMBERG_MAX_LEVEL) max_level = KV_ROMBERG_MAX_LEVEL;
    if (max_level < 1) max_level = 1;

    SCALAR_FN sf = {f, data};
    KV_ROMBERG_GRID g;
    g.fn = scalar_as_vector;
    g.data = &sf;
    g.lo = lo;
    g.hi = hi;
    g.n = 1;
    g.count = 1;
    double vol = 1.0;
    for (int k = 0; k < n; ++k) {
        g.h[k] = hi[k] - lo[k];
        vol *= g.h[k];
    }
    const double cells = std::ldexp(1.0, n);

    double rows[2][KV_ROMBERG_MAX_LEVEL + 1];
    double* prev = rows[0];
    double* cur = rows[1];
    double sigma = 0.5 * (f(lo, data) + f(hi, data));
    prev[0] = sigma * vol;
    double prev_err = 0.0;
    int rc = 1;
    for (int i = 1; i <= max_level; ++i) {
        g.count *= 2;
        vol /= cells;
        for (int k = 0; k < n; ++k) g.h[k] /= 2.0;
        std::memcpy(g.x, lo, sizeof(double) * static_cast<size_t>(n));
        double s = 0.0;
        kv_romberg_grid_sum(&g, 0, 0, n - 1, &s);
        sigma += 0.5 * s;
        cur[0] = sigma * vol;
        double p = 4.0;
        for (int k = 1; k <= i; ++k) {
            cur[k] = (p * cur[k - 1] - prev[k - 1]) / (p - 1.0);
            p *= 4.0;
        }
        *value = cur[i];
        // The change of the diagonal: the change within the row,
        // |R[i][i] - R[i][i-1]|, is only the last extrapolation's step, the
        // diagonal's change over 4^i - 1, and passes far from the integral.
        *error = std::fabs(cur[i] - prev[i - 1]);
        const double mag = std::fabs(cur[i]);
        if (i >= 2 && (*error <= abs_tol || *error <= rel_tol * mag)) {
            rc = 0;
            break;
        }
        if (i >= 5 && *error <= 1e-6 * mag && *error >= 0.5 * prev_err) break;
        prev_err = *error;
        double* t = prev;
        prev = cur;
        cur = t;
    }
    return rc;
}

int kv_romberg_box_bounded(KV_RBOX_FN f, void* data, const double* lo, const double* hi, int n,
                           double abs_tol, double rel_tol, double* value, double* error)
{
    if (!f || !lo || !hi || !value || !error || n < 1 || n > KV_ROMBERG_MAX_DIM) return -1;
    return box_split(f, data, lo, hi, n, abs_tol, rel_tol, 0, value, error);
}

int kv_romberg_nd_bounded(KV_VEC_FN fn, void* data, const double* lo, const double* hi, int n,
                          int m, const double* abs_tol, const double* rel_tol, double* value,
                          double* error)
{
    if (!fn || !lo || !hi || !abs_tol || !rel_tol || !value || !error || m < 1 ||
        m > KV_ROMBERG_MAX_FNS)
        return -1;
    return nd_split(fn, data, lo, hi, n, m, abs_tol, rel_tol, 0, value, error);
}
