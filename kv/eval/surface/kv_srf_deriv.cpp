// kv_srf_deriv.cpp: the product rule on derivative grids.  Quotients and
// square roots solve it for the highest term, entry by entry in rising
// total order.
#include "kv/eval/surface/kv_srf_deriv.h"

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/object/base/kv_init.h"

namespace {

// Orders run from 0 to KV_SPTD_MAX, hence the extra one; the flat tables have this value squared,
// 25 entries.
constexpr int N_SRF_DERIV = KV_SPTD_MAX + 1;
// Size of the accumulator in div_series; the public quotient and unit functions turn away larger
// dimensions.
constexpr int kMaxDim = 8;

inline double binom(int n, int k)
{
    return static_cast<double>(kv_binomial[n][k]);
}

// The total order is capped by the larger of the two orders. For nu = 2, nv = 1 the entries (2,0)
// and (1,1) are held, while (2,1), of total order 3, is not.
inline bool held(int j, int i, int nu, int nv)
{
    const int top = nu > nv ? nu : nv;
    return j <= nu && i <= nv && i + j <= top;
}

// Guards the fixed-size local tables, so each public function tests it before collecting vectors.
bool orders_ok(int nu, int nv)
{
    return nu >= 0 && nv >= 0 && nu <= KV_SPTD_MAX && nv <= KV_SPTD_MAX;
}

// v[j][i]: the grid's vectors.
void vecs(KV_SPOINT* grid, double* v[N_SRF_DERIV][N_SRF_DERIV], int nu, int nv)
{
    // Walks down the v derivatives and, from each, right along the u derivatives. Entries the walk
    // does not reach keep the null the caller put there, so the grid has to reach every held entry
    // the arithmetic will read.
    KV_SPOINT* row = grid;
    for (int i = 0; i <= nv && row; ++i, row = row->down) {
        KV_SPOINT* x = row;
        for (int j = 0; j <= nu && x; ++j, x = x->right) v[j][i] = held(j, i, nu, nv) ? x->P : nullptr;
    }
}

double dot_srf_deriv(const double* a, const double* b, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c) s += a[c] * b[c];
    return s;
}

}  // namespace

void kv_sptd_table(KV_SPOINT* grid, double** table, int nu, int nv)
{
    // The table is cleared before the orders are checked, so refused orders leave it entirely
    // null.
    for (int e = 0; e < N_SRF_DERIV * N_SRF_DERIV; ++e) table[e] = nullptr;
    if (!orders_ok(nu, nv)) return;
    double* v[N_SRF_DERIV][N_SRF_DERIV] = {};
    vecs(grid, v, nu, nv);
    for (int j = 0; j <= nu; ++j)
        for (int i = 0; i <= nv; ++i) table[i + N_SRF_DERIV * j] = v[j][i];
}

// Each component reads only its own position in P and Q, which is why R may share storage with
// either.
void kv_sptd_add_scaled(KV_SPOINT* P, double s, KV_SPOINT* Q, KV_SPOINT* R, int nu, int nv,
                        int dim)
{
    if (!orders_ok(nu, nv)) return;
    double* p[N_SRF_DERIV][N_SRF_DERIV] = {};
    double* q[N_SRF_DERIV][N_SRF_DERIV] = {};
    double* r[N_SRF_DERIV][N_SRF_DERIV] = {};
    vecs(P, p, nu, nv);
    vecs(Q, q, nu, nv);
    vecs(R, r, nu, nv);
    for (int j = 0; j <= nu; ++j)
        for (int i = 0; i <= nv; ++i)
            if (held(j, i, nu, nv))
                for (int c = 0; c < dim; ++c) r[j][i][c] = p[j][i][c] + s * q[j][i][c];
}

// Entry (j, i) sums binom(j,k) binom(i,l) A_kl x B_(j-k)(i-l) over all splits. For (1, 0) that is
// A x Bu + Au x B, with the factor order kept because the cross product is not commutative.
void kv_sptd_cross(KV_SPOINT* A, KV_SPOINT* B, KV_SPOINT* X, int nu, int nv)
{
    if (!orders_ok(nu, nv)) return;
    double* a[N_SRF_DERIV][N_SRF_DERIV] = {};
    double* b[N_SRF_DERIV][N_SRF_DERIV] = {};
    double* x[N_SRF_DERIV][N_SRF_DERIV] = {};
    vecs(A, a, nu, nv);
    vecs(B, b, nu, nv);
    vecs(X, x, nu, nv);
    // Highest total order first: an entry is the last to read its own
    // inputs, so X may be A or B.
    for (int t = nu + nv; t >= 0; --t)
        for (int j = 0; j <= nu; ++j) {
            const int i = t - j;
            if (i < 0 || !held(j, i, nu, nv)) continue;
            // Collected aside because the splits still read entry (j, i) of A and B, which may be
            // the very vector being written.
            double acc[3] = {};
            for (int k = 0; k <= j; ++k)
                for (int l = 0; l <= i; ++l) {
                    const double c = binom(j, k) * binom(i, l);
                    const double* p = a[k][l];
                    const double* q = b[j - k][i - l];
                    acc[0] += c * (p[1] * q[2] - p[2] * q[1]);
                    acc[1] += c * (p[2] * q[0] - p[0] * q[2]);
                    acc[2] += c * (p[0] * q[1] - p[1] * q[0]);
                }
            x[j][i][0] = acc[0], x[j][i][1] = acc[1], x[j][i][2] = acc[2];
        }
}

void kv_sptd_dot_self(KV_SPOINT* A, double** s, int nu, int nv, int dim)
{
    if (!orders_ok(nu, nv)) return;
    double* a[N_SRF_DERIV][N_SRF_DERIV] = {};
    vecs(A, a, nu, nv);
    for (int j = 0; j <= nu; ++j)
        for (int i = 0; i <= nv; ++i) {
            if (!held(j, i, nu, nv)) continue;
            // Split (k, l) pairs with (j - k, i - l): each pair once, doubled.
            double sum = 0.0, mid = 0.0;
            for (int k = 0; k <= j; ++k)
                for (int l = 0; l <= i; ++l) {
                    // Numbers a split and its partner so they can be compared. For (2, 0) the
                    // codes are 0 against 10 and 5 against 5: A . Auu is doubled and the middle
                    // term enters once with binomial 2, giving 2 A . Auu + 2 Au . Au.
                    const int code = k * N_SRF_DERIV + l, other = (j - k) * N_SRF_DERIV + (i - l);
                    if (code > other) continue;
                    const double term = binom(j, k) * binom(i, l) * dot_srf_deriv(a[k][l], a[j - k][i - l], dim);
                    if (code == other)
                        mid += term;
                    else
                        sum += term;
                }
            s[j][i] = 2.0 * sum + mid;
        }
}

namespace {

bool sqrt_series(double** s, double** r, int nu, int nv, int* status)
{
    double scale = 0.0;
    if (nu >= 1) scale = std::fabs(s[1][0]);
    if (nv >= 1) scale = std::fmax(scale, std::fabs(s[0][1]));
    // The negated test also rejects NaN. With both orders 0 there is no partial to compare with,
    // and s_00 need only be positive.
    if (!(s[0][0] > kv_eps * scale)) {
        kv_error_hook(4195, 1, 904, 2, status);
        return false;
    }
    r[0][0] = std::sqrt(s[0][0]);
    const double half = 0.5 / r[0][0];
    // Rising total order, as each entry needs the roots of all lower ones. s[j][i] is read just
    // before r[j][i] is stored, so both may be the same array.
    for (int t = 1; t <= nu + nv; ++t)
        for (int j = 0; j <= nu; ++j) {
            const int i = t - j;
            if (i < 0 || !held(j, i, nu, nv)) continue;
            double sum = 0.0, mid = 0.0;
            for (int k = 0; k <= j; ++k)
                for (int l = 0; l <= i; ++l) {
                    const int code = k * N_SRF_DERIV + l, other = (j - k) * N_SRF_DERIV + (i - l);
                    // Code 0 pairs r_00 with the unknown r[j][i]; that term is what the equation
                    // is solved for.
                    if (code > other || code == 0) continue;
                    const double term = binom(j, k) * binom(i, l) * r[k][l] * r[j - k][i - l];
                    if (code == other)
                        mid += term;
                    else
                        sum += term;
                }
            // With s_00 = 4, s_10 = 8 and s_20 = 12, r_00 = 2 and half = 0.25. Then r_10 = 8 *
            // 0.25 = 2, and r_20 = (12 - 2 * 2 * 2) * 0.25 = 1.
            r[j][i] = (s[j][i] - 2.0 * sum - mid) * half;
        }
    return true;
}

// Solves w G = F for the highest term of G at each entry. The sums read G only at lower orders,
// already final, so G may overwrite F as the loop advances.
bool div_series(KV_SPOINT* F, double** w, KV_SPOINT* G, int nu, int nv, int dim, int* status)
{
    double* f[N_SRF_DERIV][N_SRF_DERIV] = {};
    double* g[N_SRF_DERIV][N_SRF_DERIV] = {};
    vecs(F, f, nu, nv);
    vecs(G, g, nu, nv);
    double size = 0.0;
    for (int c = 0; c < dim; ++c) size += std::fabs(f[0][0][c]);
    // The divisor is judged against the size of F, and the added kv_eps keeps the threshold above
    // zero when F vanishes.
    if (std::fabs(w[0][0]) < kv_eps * (size + kv_eps)) {
        kv_error_hook(4191, 1, 904, 2, status);
        return false;
    }
    for (int t = 0; t <= nu + nv; ++t)
        for (int j = 0; j <= nu; ++j) {
            const int i = t - j;
            if (i < 0 || !held(j, i, nu, nv)) continue;
            double acc[kMaxDim];
            for (int c = 0; c < dim; ++c) acc[c] = f[j][i][c];
            for (int k = 0; k <= j; ++k)
                for (int l = 0; l <= i; ++l) {
                    // This split holds the unknown g[j][i] itself, which is left on the other side
                    // and divided out below.
                    if (k == 0 && l == 0) continue;
                    const double b = binom(j, k) * binom(i, l) * w[k][l];
                    for (int c = 0; c < dim; ++c) acc[c] -= b * g[j - k][i - l][c];
                }
            // With F = 6, Fu = 7, w = 2 and wu = 1, g_00 = 3 and g_10 = (7 - 1 * 3) / 2 = 2.
            for (int c = 0; c < dim; ++c) g[j][i][c] = acc[c] / w[0][0];
        }
    return true;
}

// The unit vector: false after the failing step reported.
bool unit_grid(KV_SPOINT* A, KV_SPOINT* U, int nu, int nv, int dim, int* status)
{
    double series[N_SRF_DERIV][N_SRF_DERIV] = {};
    double* s[N_SRF_DERIV];
    for (int j = 0; j < N_SRF_DERIV; ++j) s[j] = series[j];
    kv_sptd_dot_self(A, s, nu, nv, dim);
    // The series goes from |A|^2 to |A| in place. The division runs only if the root succeeded,
    // and U is written by the division alone, so a failure leaves A intact even when U is A.
    return sqrt_series(s, s, nu, nv, status) && div_series(A, s, U, nu, nv, dim, status);
}

}  // namespace

// Orders out of range return without writing r or *status; the same holds for the quotient and the
// unit vector below.
void kv_sptd_sqrt(double** s, double** r, int nu, int nv, int* status)
{
    if (orders_ok(nu, nv)) sqrt_series(s, r, nu, nv, status);
}

void kv_sptd_div(KV_SPOINT* F, double** w, KV_SPOINT* G, int nu, int nv, int dim, int* status)
{
    if (orders_ok(nu, nv) && dim <= kMaxDim) div_series(F, w, G, nu, nv, dim, status);
}

void kv_sptd_unit(KV_SPOINT* A, KV_SPOINT* U, int nu, int nv, int dim, int* status)
{
    if (orders_ok(nu, nv) && dim <= kMaxDim) unit_grid(A, U, nu, nv, dim, status);
}

// Starting one node right or down turns the grid of S into the grids of Su and Sv, which is why S
// needs one order more: orders (3, 3) for an offset of orders (2, 2).
void kv_sptd_offset(KV_SPOINT* S, double d, int flip, KV_SPOINT* O, int nu, int nv, int* status)
{
    if (!orders_ok(nu, nv) || !S || !S->right || !S->down) return;
    kv_sptd_cross(S->right, S->down, O, nu, nv);
    // O serves in turn as cross product, unit normal and result, relying on each step working in
    // place. The offset is added only once the normal exists.
    if (unit_grid(O, O, nu, nv, 3, status)) kv_sptd_add_scaled(S, flip ? -d : d, O, O, nu, nv, 3);
}
