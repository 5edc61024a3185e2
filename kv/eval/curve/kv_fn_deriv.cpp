// kv_fn_deriv.cpp: Leibniz-rule algebra on derivative sequences.
#include "kv/eval/curve/kv_fn_deriv.h"

#include <cmath>

#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_init.h"

namespace {

constexpr int kMaxDimFnDeriv = 8;
// Orders 0 to 9 fit the pointer arrays sized with this; a routine below that tests n against it
// returns with out untouched when n is larger.
constexpr int kFaaMax = 9;

inline double binom_fn_deriv(int n, int k)
{
    return static_cast<double>(kv_binomial[n][k]);
}

// The vectors of the first n + 1 nodes (fewer when the list is shorter:
// the rest repeat the last node, as kv_dlist_at does).
void vectors(KV_DLIST* list, double** v, int n)
{
    KV_DLIST* x = list;
    for (int k = 0; k <= n; ++k) {
        v[k] = x->P;
        if (x->next) x = x->next;
    }
}

double dot(const double* a, const double* b, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c) s += a[c] * b[c];
    return s;
}

// kv_faa_di_bruno's tables.
double faa_fact[kFaaMax + 1];
// Borrowed pointers to the caller's arrays, set by kv_faa_di_bruno just before the recursion, so
// kv_faa_di_bruno_sum relies on that call having run.
const double* faa_g = nullptr;
const double* faa_t = nullptr;

}  // namespace

// A null list gives a null node, and k <= 0 gives list itself.
void kv_dlist_at(KV_DLIST* list, KV_DLIST** node, int k)
{
    KV_DLIST* x = list;
    for (int i = 0; i < k && x && x->next; ++i) x = x->next;
    *node = x;
}

void kv_dlist_scale_prod(const double* g, KV_DLIST* F, KV_DLIST* out, int n, int dim)
{
    double* f[kFaaMax + 1];
    double* o[kFaaMax + 1];
    if (n > kFaaMax || dim > kMaxDimFnDeriv) return;
    vectors(F, f, n);
    vectors(out, o, n);
    // From the top down, so that out may be F.
    for (int k = n; k >= 0; --k) {
        // Order k is summed here first because its i = 0 term still reads F_k, which is the same
        // memory as out_k when out is F. For k = 2 the sum is g0 F2 + 2 g1 F1 + g2 F0.
        double acc[kMaxDimFnDeriv] = {};
        for (int i = 0; i <= k; ++i) {
            const double b = binom_fn_deriv(k, i) * g[i];
            for (int c = 0; c < dim; ++c) acc[c] += b * f[k - i][c];
        }
        for (int c = 0; c < dim; ++c) o[k][c] = acc[c];
    }
}

// Solves the Leibniz expansion of F = g Q for Q_k, so orders go upward: each needs the lower Q
// already found. For k = 2, Q2 = (F2 - g2 Q0 - 2 g1 Q1) / g0. Every order divides by g[0], which
// must not be 0.
void kv_dlist_quotient(const double* g, KV_DLIST* F, KV_DLIST* out, int n, int dim)
{
    double* f[kFaaMax + 1];
    double* q[kFaaMax + 1];
    if (n > kFaaMax || dim > kMaxDimFnDeriv) return;
    vectors(F, f, n);
    vectors(out, q, n);
    for (int k = 0; k <= n; ++k) {
        double acc[kMaxDimFnDeriv];
        for (int c = 0; c < dim; ++c) acc[c] = f[k][c];
        for (int j = 0; j < k; ++j) {
            const double b = binom_fn_deriv(k, j) * g[k - j];
            for (int c = 0; c < dim; ++c) acc[c] -= b * q[j][c];
        }
        for (int c = 0; c < dim; ++c) q[k][c] = acc[c] / g[0];
    }
}

void kv_dlist_cross(KV_DLIST* A, KV_DLIST* B, KV_DLIST* out, int n)
{
    double* a[kFaaMax + 1];
    double* b[kFaaMax + 1];
    double* o[kFaaMax + 1];
    if (n > kFaaMax) return;
    vectors(A, a, n);
    vectors(B, b, n);
    vectors(out, o, n);
    // Downward for the same reason as in kv_dlist_scale_prod: order k reads only orders up to k,
    // so overwriting out_k leaves the lower ones of A and B intact.
    for (int k = n; k >= 0; --k) {
        double acc[3] = {};
        for (int i = 0; i <= k; ++i) {
            const double c = binom_fn_deriv(k, i);
            const double* p = a[i];
            const double* q = b[k - i];
            acc[0] += c * (p[1] * q[2] - p[2] * q[1]);
            acc[1] += c * (p[2] * q[0] - p[0] * q[2]);
            acc[2] += c * (p[0] * q[1] - p[1] * q[0]);
        }
        o[k][0] = acc[0], o[k][1] = acc[1], o[k][2] = acc[2];
    }
}

void kv_dlist_dot_self(KV_DLIST* A, int dim, double* out, int n)
{
    double* a[kFaaMax + 1];
    if (n > kFaaMax) return;
    vectors(A, a, n);
    for (int k = 0; k <= n; ++k) {
        double s = 0.0;
        // Terms i and k - i are equal, so each pair is computed once and doubled; an even k has an
        // unpaired middle term added after. For k = 2 that gives 2 A0.A2 + 2 A1.A1.
        for (int i = 0; 2 * i < k; ++i) s += binom_fn_deriv(k, i) * dot(a[i], a[k - i], dim);
        s *= 2.0;
        if (k % 2 == 0) s += binom_fn_deriv(k, k / 2) * dot(a[k / 2], a[k / 2], dim);
        out[k] = s;
    }
}

void kv_dlist_sqrt(const double* q, double* out, int n)
{
    out[0] = std::sqrt(q[0]);
    for (int k = 1; k <= n; ++k) {
        double s = 0.0;
        // Starts at i = 1 because the i = 0 pair, 2 out_0 out_k, holds the unknown solved for
        // below. With q = (4, 4, 2), out is 2, then 4 / 4 = 1, then (2 - 2) / 4 = 0.
        for (int i = 1; 2 * i < k; ++i) s += binom_fn_deriv(k, i) * out[i] * out[k - i];
        s *= 2.0;
        if (k % 2 == 0 && k > 1) s += binom_fn_deriv(k, k / 2) * out[k / 2] * out[k / 2];
        out[k] = (q[k] - s) / (2.0 * out[0]);
    }
}

void kv_inverse_derivs(const double* q, double* g, int n)
{
    g[0] = q[0];
    if (n < 1) return;
    // The slope q[1] must not be 0: every higher order is built on its reciprocal. With q1 = 2 and
    // q2 = 4, g1 = 0.5 and g2 = -0.5.
    const double g1 = 1.0 / q[1];
    g[1] = g1;
    if (n < 2) return;
    const double g12 = g1 * g1;
    g[2] = -g12 * g1 * q[2];
    if (n < 3) return;
    g[3] = -(q[3] * g12 + 3.0 * g[2] * q[2]) * g12;
    if (n < 4) return;
    g[4] = -(g12 * g12 * q[4] + 6.0 * g[2] * q[3] * g12 + (4.0 * g[3] * g1 + 3.0 * g[2] * g[2]) * q[2]) *
           g1;
}

// Takes i parts of size m, each weighted by t_m / m!, and leaves the rest to smaller parts; offset
// + j at the bottom is the total number of parts and so the order of g. For k = 2 the branches
// give g2 t1^2 / 2 and g1 t2 / 2, which the caller multiplies by 2!.
double kv_faa_di_bruno_sum(int m, int j, int offset)
{
    if (m < 2) return kv_pow_int(faa_t[1], j) * faa_g[offset + j] / faa_fact[j];
    double s = 0.0;
    const double tm = faa_t[m] / faa_fact[m];
    double power = 1.0;  // (t_m / m!)^i / i!
    for (int i = 0; j - i * m >= 0; ++i) {
        s += kv_faa_di_bruno_sum(m - 1, j - i * m, offset + i) * power;
        power *= tm / (i + 1);
    }
    return s;
}

double kv_faa_di_bruno(const double* g, const double* t, int k)
{
    if (k < 0 || k > kFaaMax) return 0.0;
    faa_fact[0] = 1.0;
    for (int i = 1; i <= k; ++i) faa_fact[i] = faa_fact[i - 1] * i;
    faa_g = g;
    faa_t = t;
    return faa_fact[k] * kv_faa_di_bruno_sum(k, k, 0);
}

void kv_graph_derivs(KV_DLIST* C, int n, const double* P, const double* D1, const double* D2,
                     double* out, double* scratch, int dim)
{
    double local[15];
    if (n > 4 || n < 0 || dim > kMaxDimFnDeriv) return;
    double* q = scratch ? scratch : local;
    // The buffer is cut into three runs of n + 1 values, q, h and t; at n = 4 that fills the 15
    // local doubles.
    double* h = q + (n + 1);
    double* t = h + (n + 1);
    double* c[5];
    vectors(C, c, n);
    for (int k = 0; k <= n; ++k) {
        double rel[kMaxDimFnDeriv];
        // Only the position depends on the origin P; derivatives are the same for a shifted curve.
        for (int i = 0; i < dim; ++i) rel[i] = k == 0 ? c[0][i] - P[i] : c[k][i];
        q[k] = dot(rel, D1, dim);
        h[k] = dot(rel, D2, dim);
    }
    kv_inverse_derivs(q, t, n);
    for (int k = 0; k <= n; ++k) out[k] = kv_faa_di_bruno(h, t, k);
}

void kv_dlist_foot_reparam(KV_DLIST* A, KV_DLIST* B, KV_DLIST* out, int n, int dim, int mode,
                           int* status)
{
    *status = 0;
    if (mode != 1 || n < 0 || n > 2 || dim > kMaxDimFnDeriv) return;
    double* a[3];
    double* b[4];
    double* o[3];
    vectors(A, a, n);
    // The foot relation already contains B', so differentiating it n times needs B one order
    // further than A.
    vectors(B, b, n + 1);
    vectors(out, o, n);
    double w[kMaxDimFnDeriv];
    for (int c = 0; c < dim; ++c) w[c] = a[0][c] - b[0][c];
    // A_1 and A_2 are read before out overwrites them (out may be A).
    double a1[kMaxDimFnDeriv], a2[kMaxDimFnDeriv];
    for (int c = 0; c < dim; ++c) {
        a1[c] = n >= 1 ? a[1][c] : 0.0;
        a2[c] = n >= 2 ? a[2][c] : 0.0;
    }
    for (int c = 0; c < dim; ++c) o[0][c] = a[0][c];
    if (n < 1) return;
    const double k = dot(a1, b[1], dim);
    if (k == 0.0) {
        *status = 1;
        return;
    }
    // lambda is dt/ds, from differentiating the relation once: lambda A'.B' - B'.B' + w.B'' = 0
    // with w = A - B.
    const double lambda = (dot(b[1], b[1], dim) - dot(w, b[2], dim)) / k;
    for (int c = 0; c < dim; ++c) o[1][c] = lambda * a1[c];
    if (n < 2) return;
    // Differentiating the foot relation twice gives dt2 = d^2 t / ds^2.
    double x[kMaxDimFnDeriv], m1[kMaxDimFnDeriv];
    for (int c = 0; c < dim; ++c) {
        x[c] = lambda * lambda * a2[c] - b[2][c];
        m1[c] = lambda * a1[c] - b[1][c];
    }
    // x is the part of the second derivative of A - B known without dt2, m1 its first derivative;
    // m1.B'' counts twice because both factors of the relation are differentiated twice in turn.
    const double dt2 = -(dot(x, b[1], dim) + 2.0 * dot(m1, b[2], dim) + dot(w, b[3], dim)) / k;
    for (int c = 0; c < dim; ++c) o[2][c] = lambda * lambda * a2[c] + dt2 * a1[c];
}
