// kv_solve.cpp: small dense and banded linear solvers.
#include "kv/eval/numeric/kv_solve.h"

#include <cmath>

#include "kv/object/base/kv_init.h"

// Solves small linear systems directly: determinant ratios for two and three unknowns, elimination
// inside the caller's arrays for dense and banded ones. The routines share no state, but the fit
// of a point to a plane frame goes through the 2 x 2 solver and falls back to a single direction
// when that refuses. The meaning of the return value differs between routines, so a check copied
// from one call to another may need turning round.
int kv_solve2(double* x, double a, double b, double c, double d, double e, double f)
{
    const double det = a * e - b * d;
    const double n0 = c * e - b * f;
    const double n1 = a * f - c * d;
    // A zero determinant makes this bound 0, and the strict comparisons then fail even for zero
    // numerators, so the divisions are not reached. A NaN fails them too.
    const double bound = 1e10 * std::fabs(det);
    if (std::fabs(n0) < bound && std::fabs(n1) < bound) {
        x[0] = n0 / det;
        x[1] = n1 / det;
        return 1;
    }
    x[0] = x[1] = 0.0;
    return 0;
}

namespace {

double triple(const double* a, const double* b, const double* c)
{
    return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

}  // namespace

int kv_solve3(const double* c1, const double* c2, const double* c3, const double* rhs, double* x,
              double* det)
{
    const double D = triple(c1, c2, c3);
    if (det) *det = D;
    // Only an exact zero is refused. The 1 returned here means no solution, the reverse of
    // kv_solve2.
    if (D == 0.0) {
        x[0] = x[1] = x[2] = 0.0;
        return 1;
    }
    x[0] = triple(rhs, c2, c3) / D;
    x[1] = triple(c1, rhs, c3) / D;
    x[2] = triple(c1, c2, rhs) / D;
    return 0;
}

int kv_gauss_solve(double** rows, double* rhs, double* x, int n)
{
    if (!rows || !rhs || !x || n < 1) return 0;
    const double eps = kv_eps;
    // Equilibrate: every row gets an average magnitude of 1, so that the
    // pivot choice compares like with like.
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += std::fabs(rows[i][j]);
        // Written as a negation so that a NaN sum is refused along with an empty row.
        if (!(s >= eps) || s < eps * std::fabs(rhs[i])) return 0;
        // Row (1, 3) with right side 4 has s = 4 and f = 2 / 4, giving (0.5, 1.5) and 2; the
        // solution is unchanged.
        const double f = n / s;
        for (int j = 0; j < n; ++j) rows[i][j] *= f;
        rhs[i] *= f;
    }
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(rows[i][k]) > std::fabs(rows[p][k])) p = i;
        if (!(std::fabs(rows[p][k]) >= eps)) return 0;
        if (p != k) {
            // The values move, not the row pointers, so the caller's pointer array keeps its
            // order.
            for (int j = 0; j < n; ++j) {
                const double t = rows[k][j];
                rows[k][j] = rows[p][j];
                rows[p][j] = t;
            }
            const double t = rhs[k];
            rhs[k] = rhs[p];
            rhs[p] = t;
        }
        const double piv = rows[k][k];
        for (int j = k + 1; j < n; ++j) rows[k][j] /= piv;
        rows[k][k] = 1.0;
        rhs[k] /= piv;
        for (int i = k + 1; i < n; ++i) {
            const double f = rows[i][k];
            if (f == 0.0) continue;
            for (int j = k + 1; j < n; ++j) rows[i][j] -= f * rows[k][j];
            rows[i][k] = 0.0;
            rhs[i] -= f * rhs[k];
        }
    }
    // Each pivot row was scaled to a unit diagonal, so going upwards needs no division.
    for (int i = n - 1; i >= 0; --i) {
        double s = rhs[i];
        for (int j = i + 1; j < n; ++j) s -= rows[i][j] * x[j];
        x[i] = s;
    }
    return 1;
}

void kv_band_solve(int n, double** diagonals, int lower, int upper, double** rhs, int dim, int* err)
{
    int dummy;
    if (!err) err = &dummy;
    *err = 0;
    if (n < 1 || !diagonals || !rhs || lower < 0 || upper < 0 || dim < 0) {
        *err = n < 1 ? 0 : 1;
        return;
    }
    // A[r][r + d] lives in diagonals[lower + d][r].
    auto A = [&](int r, int d) -> double& { return diagonals[lower + d][r]; };
    for (int j = 0; j < n; ++j) {
        const double piv = A(j, 0);
        if (!(std::fabs(piv) >= kv_eps)) {
            *err = 1;
            return;
        }
        // Row j divided by its pivot; the stored pivot is left and counts as 1.
        for (int l = 1; l <= upper && j + l < n; ++l) A(j, l) /= piv;
        for (int c = 0; c < dim; ++c) rhs[j][c] /= piv;
        for (int k = 1; k <= lower && j + k < n; ++k) {
            const double h = A(j + k, -k);
            if (h == 0.0) continue;
            // Offset l - k in row j + k is column j + l, the same column as A(j, l). It stays
            // within 1 - lower .. upper - 1, so the elimination creates nothing outside the band.
            for (int l = 1; l <= upper && j + l < n; ++l) A(j + k, l - k) -= h * A(j, l);
            for (int c = 0; c < dim; ++c) rhs[j + k][c] -= h * rhs[j][c];
        }
    }
    for (int r = n - 2; r >= 0; --r)
        for (int l = 1; l <= upper && r + l < n; ++l) {
            const double a = A(r, l);
            for (int c = 0; c < dim; ++c) rhs[r][c] -= a * rhs[r + l][c];
        }
}

int kv_plane_coords(const double* P, const double* O, const double* U, const double* V, double* ab)
{
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = P[i] - O[i];
    const double uu = U[0] * U[0] + U[1] * U[1] + U[2] * U[2];
    const double vv = V[0] * V[0] + V[1] * V[1] + V[2] * V[2];
    const double uv = U[0] * V[0] + U[1] * V[1] + U[2] * V[2];
    const double du = d[0] * U[0] + d[1] * U[1] + d[2] * U[2];
    const double dv = d[0] * V[0] + d[1] * V[1] + d[2] * V[2];
    double x[2];
    if (kv_solve2(x, uu, uv, du, uv, vv, dv)) {
        ab[0] = x[0];
        ab[1] = x[1];
        return 1;
    }
    // Reached only when the 2 x 2 solve refuses, as for parallel U and V. Past this test the
    // longer vector has a squared length above kv_eps10, so the division below cannot be by zero.
    if (uu <= kv_eps10 && vv <= kv_eps10) return 0;
    if (uu > vv) {
        ab[0] = du / uu;
        ab[1] = 0.0;
    } else {
        ab[0] = 0.0;
        ab[1] = dv / vv;
    }
    return 1;
}
