// solve.cpp - linear solvers, lines and planes.
//
// The small systems use complete pivoting on local copies of their
// coefficients.  The banded solver touches only the band and the
// wrap-around block of each row, so the interpolation systems cost n b^2
// rather than n^3.  The singular value decomposition is the Golub-Reinsch
// algorithm: Householder reduction to bidiagonal form, then implicit-shift
// QR one singular value at a time.
#include "gk/solve.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gk/error.h"
#include "gk/gk_alloc.h"
#include "gk/gkmath.h"
#include "gk/scratch.h"

namespace {

// Gaussian elimination with complete pivoting on an n x n system (n <= 3).
// Returns 0, or -(k+1) when pivot k is exactly zero.
int solve_complete_pivot(int n, double m[3][3], double r[3], double x[3], double* ratio)
{
    // col[k] is the unknown now held in column k. Column exchanges permute it, and the last loop
    // uses it to return each value to its original place.
    int col[3] = {0, 1, 2};
    double pmin = 0.0, pmax = 0.0;
    for (int k = 0; k < n; ++k) {
        int pi = k, pj = k;
        double best = std::fabs(m[k][k]);
        for (int i = k; i < n; ++i)
            for (int j = k; j < n; ++j)
                if (std::fabs(m[i][j]) > best) {
                    best = std::fabs(m[i][j]);
                    pi = i;
                    pj = j;
                }
        // A nonzero best means every later division by the pivot is defined. When k > 0 the zero
        // also shows that the remaining equations are combinations of the earlier ones, up to
        // rounding.
        if (best == 0.0) {
            // Scan order: the first coefficient of the largest magnitude wins;
            // with all of them zero the pivot is zero.
            return -(k + 1);
        }
        if (pi != k) {
            for (int j = 0; j < n; ++j) {
                const double t = m[k][j];
                m[k][j] = m[pi][j];
                m[pi][j] = t;
            }
            const double t = r[k];
            r[k] = r[pi];
            r[pi] = t;
        }
        if (pj != k) {
            // The exchange runs over all n rows, finished ones included, because back substitution
            // still reads their coefficients to the right of the diagonal.
            for (int i = 0; i < n; ++i) {
                const double t = m[i][k];
                m[i][k] = m[i][pj];
                m[i][pj] = t;
            }
            const int c = col[k];
            col[k] = col[pj];
            col[pj] = c;
        }
        const double p = m[k][k];
        if (k == 0)
            pmin = pmax = std::fabs(p);
        else {
            if (std::fabs(p) < pmin) pmin = std::fabs(p);
            if (std::fabs(p) > pmax) pmax = std::fabs(p);
        }
        // Scaling the pivot row to a unit diagonal leaves back substitution free of divisions. For
        // x + 2y = 5, 3x + 4y = 11 the first pivot is 4, the row becomes 1, 0.75 | 2.75, and the
        // second pivot is -0.5.
        for (int j = k + 1; j < n; ++j) m[k][j] /= p;
        r[k] /= p;
        m[k][k] = 1.0;
        for (int i = k + 1; i < n; ++i) {
            const double f = m[i][k];
            if (f == 0.0) continue;
            for (int j = k + 1; j < n; ++j) m[i][j] -= f * m[k][j];
            r[i] -= f * r[k];
            m[i][k] = 0.0;
        }
    }
    double u[3];
    for (int k = n - 1; k >= 0; --k) {
        double v = r[k];
        for (int j = k + 1; j < n; ++j) v -= m[k][j] * u[j];
        u[k] = v;
    }
    // In the example above, col is {1, 0} and u is {2, 1}, so x[1] = 2 and x[0] = 1. The ratio is
    // 0.5 / 4 = 0.125; a small ratio marks a nearly singular system.
    for (int k = 0; k < n; ++k) x[col[k]] = u[k];
    *ratio = pmin / pmax;
    return 0;
}

// Computes sqrt(a^2 + b^2) with the larger magnitude factored out, so that squaring cannot
// overflow or underflow needlessly. For (3, 4) r is 0.75 and the result 4 * 1.25 = 5. Two zeros
// return before the division.
inline double pythag(double a, double b)
{
    const double x = std::fabs(a), y = std::fabs(b);
    if (x > y) {
        const double r = y / x;
        return x * std::sqrt(1.0 + r * r);
    }
    if (y == 0.0) return 0.0;
    const double r = x / y;
    return y * std::sqrt(1.0 + r * r);
}

// Gives the magnitude of a with the sign of b. A zero b counts as positive, so the result is
// nonzero whenever a is, which the reflections and the shift in GK_NRsvd depend on.
inline double sign_of(double a, double b)
{
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// Writes c component by component while still reading a and b, so c must not overlap either of
// them.
void cross3(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// The 3-D form of GK_DotProduct, the same arithmetic in the same order (so
// the same bits), inline for the normal of three points, called once per
// facet by the mesh writers.
inline double dot3_solve(const double* a, const double* b)
{
    double s = 0.0;
    s += a[0] * b[0];
    s += a[1] * b[1];
    s += a[2] * b[2];
    return s;
}

}  // namespace

// ---------------------------------------------------------- small systems
int GK_Solve2x2System(double a, double b, double c, double d, double r0, double r1, double* x,
                      double* y, double* ratio)
{
    *x = *y = *ratio = 0.0;
    // The system sits in the upper left of a 3 x 3 array so that the shared solver can take it.
    // With n = 2 the padding row and column are not used.
    double m[3][3] = {{a, b, 0.0}, {c, d, 0.0}, {0.0, 0.0, 0.0}};
    double r[3] = {r0, r1, 0.0};
    double u[3] = {0.0, 0.0, 0.0};
    double q = 0.0;
    const int rc = solve_complete_pivot(2, m, r, u, &q);
    // -1 means that all four coefficients are zero, -2 that the two equations have proportional
    // left sides. In both cases the outputs keep the zeros set at the top.
    if (rc == -1) return -1;
    if (rc != 0) return -2;
    *x = u[0];
    *y = u[1];
    *ratio = q;
    return 0;
}

// Solves R0.X = r0, R1.X = r1, R2.X = r2. A failure code tells the rank found: -1 for a zero
// matrix, -2 for rank one, -3 for rank two, with all outputs left at zero. The caller's rows are
// copied and stay unchanged.
int GK_Solve3x3System(const double* R0, const double* R1, const double* R2, double r0, double r1,
                      double r2, double* x, double* y, double* z, double* ratio)
{
    *x = *y = *z = *ratio = 0.0;
    double m[3][3] = {{R0[0], R0[1], R0[2]}, {R1[0], R1[1], R1[2]}, {R2[0], R2[1], R2[2]}};
    double r[3] = {r0, r1, r2};
    double u[3] = {0.0, 0.0, 0.0};
    double q = 0.0;
    const int rc = solve_complete_pivot(3, m, r, u, &q);
    if (rc != 0) return rc;
    *x = u[0];
    *y = u[1];
    *z = u[2];
    *ratio = q;
    return 0;
}

namespace {

// The body of GK_Solve3x2System; residual and ratio may be null, and the
// outputs are written only on success.  Inline so that the normal of three
// points, which needs neither, pays for neither.
inline int solve3x2(const double* A, const double* B, const double* T, double* a, double* b,
                    double* residual, double* ratio)
{
    // Equation i: A[i] a + B[i] b = T[i].  First pivot: the largest of A's
    // components, then B's.
    double m[3][2] = {{A[0], B[0]}, {A[1], B[1]}, {A[2], B[2]}};
    double r[3] = {T[0], T[1], T[2]};
    int pi = 0, pu = 0;
    double best = 0.0;
    // The strict comparison keeps the earliest of equal magnitudes, so A's column wins a tie with
    // B's and the lower row wins within a column.
    for (int u = 0; u < 2; ++u)
        for (int i = 0; i < 3; ++i)
            if (std::fabs(m[i][u]) > best) {
                best = std::fabs(m[i][u]);
                pi = i;
                pu = u;
            }
    if (best == 0.0) return -1;
    const int ov = 1 - pu;  // the other unknown
    const double p1 = m[pi][pu];
    // The pivot equation becomes u + c1 v = q1, where u is the pivot unknown and v the other. The
    // two remaining equations are then reduced to v alone.
    const double c1 = m[pi][ov] / p1;
    const double q1 = r[pi] / p1;
    int rows[2], n = 0;
    for (int i = 0; i < 3; ++i)
        if (i != pi) rows[n++] = i;
    double cv[2], rv[2];
    for (int k = 0; k < 2; ++k) {
        const int i = rows[k];
        const double f = m[i][pu];
        cv[k] = m[i][ov];
        rv[k] = r[i];
        if (f != 0.0) {
            cv[k] -= f * c1;
            rv[k] -= f * q1;
        }
    }
    // Of the two reduced equations, the one with the larger coefficient determines v. The other is
    // not used in the solution and only supplies the residual, so this is no least squares fit.
    const int s = (std::fabs(cv[1]) > std::fabs(cv[0])) ? 1 : 0;
    const double p2 = cv[s];
    if (p2 == 0.0) return -2;
    const double v = rv[s] / p2;
    const double u = q1 - c1 * v;
    if (pu == 0) {
        *a = u;
        *b = v;
    } else {
        *a = v;
        *b = u;
    }
    // The residual is signed and belongs to the unused equation. For A = (1, 0, 1), B = (0, 1, 1),
    // T = (2, 3, 6) the first two equations give a = 2, b = 3, and the third leaves 6 - 5 = 1.
    if (residual) *residual = rv[1 - s] - cv[1 - s] * v;
    // The ratio of smaller to larger pivot lies in (0, 1]. Neither pivot can be zero here, since
    // both cases returned above.
    if (ratio) {
        const double x1 = std::fabs(p1), x2 = std::fabs(p2);
        *ratio = (x1 < x2) ? x1 / x2 : x2 / x1;
    }
    return 0;
}

}  // namespace

int GK_Solve3x2System(const double* A, const double* B, const double* T, double* a, double* b,
                      double* residual, double* ratio)
{
    *a = *b = *ratio = 0.0;
    // A failed solve leaves the residual at DBL_MAX, so a caller that compares it with a tolerance
    // rejects the result. The pointers a, b and ratio are required here; only residual may be
    // null.
    if (residual) *residual = DBL_MAX;
    return solve3x2(A, B, T, a, b, residual, ratio);
}

// Forward elimination and back substitution without row exchanges, for m right-hand sides stored
// together as x[i * m + k]. sub[i - 1] couples row i to unknown i - 1, and super[i] couples row i
// to unknown i + 1. super is overwritten, and on -2 both super and x may be partly changed.
int GK_SolveTridiagonal(int m, int n, const double* sub, const double* diag, double* super,
                        const double* rhs, double* x)
{
    if (m < 1 || n < 2 || !sub || !diag || !super || !rhs || !x) return -1;
    double pivot = diag[0];
    if (pivot == 0.0) return -2;
    for (int k = 0; k < m; ++k) x[k] = rhs[k] / pivot;
    for (int i = 1; i < n; ++i) {
        // super[i - 1] must be scaled by the old pivot before the new one is formed from it. With
        // diagonal 2, 2, off-diagonals 1 and right side 3, 3 it becomes 0.5, the new pivot is 1.5,
        // and both unknowns come out as 1.
        super[i - 1] /= pivot;
        pivot = diag[i] - super[i - 1] * sub[i - 1];
        if (pivot == 0.0) return -2;
        for (int k = 0; k < m; ++k)
            x[i * m + k] = (rhs[i * m + k] - sub[i - 1] * x[(i - 1) * m + k]) / pivot;
    }
    for (int i = n - 2; i >= 0; --i)
        for (int k = 0; k < m; ++k) x[i * m + k] -= super[i] * x[(i + 1) * m + k];
    return 0;
}

// Reduces the rows to the identity in place and leaves the solution in rhs. band counts the
// diagonal, so row i reaches columns i - band + 1 to i + band - 1. Each right side row has m
// values, stride apart. There are no row exchanges, so every pivot met must be nonzero; a failure
// leaves rows and rhs partly reduced.
int GK_SolveBandedSystem(int m, int stride, int n, int band, int cyclic, double** rows, double* rhs)
{
    int b = band;
    if (n < b || (cyclic && n < 3 * b)) {
        b = n;  // small systems are solved as full ones
        cyclic = 0;
    }
    const int wrap = cyclic ? n - b : n;  // first column of the wrap-around block
    // Columns f to n - 1 form the block that wrap-around entries and their fill occupy. When the
    // system is not cyclic, f is n and this range is empty.
    int f = wrap;
    for (int i = 0; i < n; ++i) {
        // f is kept beyond the diagonal and h is cut off at f, so that the two column ranges never
        // overlap and no entry is updated twice. With n = 10, b = 3 and cyclic set, row 2 works on
        // columns 3 to 4 and 7 to 9.
        if (f < i + 1) f = i + 1;
        const int h = (i + b < f) ? i + b : f;
        double* row = rows[i];
        double* ri = rhs + static_cast<std::size_t>(i) * stride;
        const double pivot = row[i];
        if (pivot == 0.0) return GK_ILLEGAL("matrix[i0][i0] == 0.0");
        row[i] = 1.0;
        for (int c = i + 1; c < h; ++c) row[c] /= pivot;
        for (int c = f; c < n; ++c) row[c] /= pivot;
        for (int k = 0; k < m; ++k) ri[k] /= pivot;
        // Subtracts the scaled pivot row from row r, visiting just the columns where the pivot row
        // may be nonzero. It relies on row i and its right side having been divided by the pivot
        // already.
        auto eliminate = [&](int r) {
            double* rr = rows[r];
            const double factor = rr[i];
            if (factor == 0.0) return;
            rr[i] = 0.0;
            for (int c = i + 1; c < h; ++c) rr[c] -= factor * row[c];
            for (int c = f; c < n; ++c) rr[c] -= factor * row[c];
            double* rs = rhs + static_cast<std::size_t>(r) * stride;
            for (int k = 0; k < m; ++k) rs[k] -= factor * ri[k];
        };
        for (int r = i + 1; r < h; ++r) eliminate(r);
        // The last rows can have entries in early columns through the wrap-around, so they are
        // eliminated at every step as well as the rows in the band.
        for (int r = f; r < n; ++r)
            if (r != i) eliminate(r);
    }
    // Back substitution: the wrap-around columns beyond the first reach every
    // row above them, the others only the b rows above.
    for (int j = n - 1; j >= 1; --j) {
        // A wrap-around column needs every row above it. The first column of the block does not:
        // with n = 10 and b = 3, row 0 reaches back to columns 8 and 9 but not 7.
        const int H = (cyclic && j > wrap) ? n : b;
        const int r0 = (j - H > 0) ? j - H : 0;
        const double* rj = rhs + static_cast<std::size_t>(j) * stride;
        for (int r = r0; r < j; ++r) {
            double* rr = rows[r];
            const double factor = rr[j];
            if (factor == 0.0) continue;
            rr[j] = 0.0;
            // Columns to the right of j have been cleared already wherever the band allowed
            // entries, so this loop only carries along values that were left outside the band.
            for (int c = j + 1; c < n; ++c) rr[c] -= factor * rows[j][c];
            double* rs = rhs + static_cast<std::size_t>(r) * stride;
            for (int k = 0; k < m; ++k) rs[k] -= factor * rj[k];
        }
    }
    // Whatever is not the identity now was outside the band the caller gave.
    GK_PRINT_FUNC print = GK_GetPrintFunction();
    // This check reads the whole matrix and costs n^2. It reports stray entries through the print
    // function, if there is one, and does not change the return value.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double v = rows[i][j];
            if (v != (i == j ? 1.0 : 0.0) && print) print("matrix[%d][%d] = %g\n", i, j, v);
        }
    return 0;
}

// Replaces the m x n matrix a by U and fills w and the n x n matrix v so that the input equals U W
// V^T. The singular values are non-negative but not sorted. Returns -1 for a size below 2 and -2
// when a value does not converge, in which case a, w and v hold an unfinished state.
int GK_NRsvd(int max_iterations, int m, int n, double** a, double* w, double** v)
{
    if (m < 2 || n < 2) return -1;
    double* rv1 = static_cast<double*>(gk_alloc(static_cast<std::size_t>(n) * sizeof(double)));
    if (!rv1) return GK_OUT_OF_MEMORY;
    double g = 0.0, scale = 0.0, anorm = 0.0, s, f, h;
    int l = 0;
    for (int i = 0; i < n; ++i) {
        l = i + 1;
        // This stores the superdiagonal element produced by the previous row reflection. For i = 0
        // both factors are zero, so rv1[0] is 0, which the splitting test in the diagonalisation
        // needs.
        rv1[i] = scale * g;
        g = s = scale = 0.0;
        if (i < m) {
            // Dividing the column by the sum of its magnitudes keeps the squares below from
            // overflowing or underflowing. The scale is multiplied back in once the reflection has
            // been applied.
            for (int k = i; k < m; ++k) scale += std::fabs(a[k][i]);
            if (scale != 0.0) {
                for (int k = i; k < m; ++k) {
                    a[k][i] /= scale;
                    s += a[k][i] * a[k][i];
                }
                f = a[i][i];
                // g takes the sign opposite to f, so f - g adds magnitudes instead of cancelling.
                // h is then strictly negative and can be divided by.
                g = -sign_of(std::sqrt(s), f);
                h = f * g - s;
                a[i][i] = f - g;
                for (int j = l; j < n; ++j) {
                    s = 0.0;
                    for (int k = i; k < m; ++k) s += a[k][i] * a[k][j];
                    f = s / h;
                    for (int k = i; k < m; ++k) a[k][j] += f * a[k][i];
                }
                for (int k = i; k < m; ++k) a[k][i] *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i < m && i != n - 1) {
            for (int k = l; k < n; ++k) scale += std::fabs(a[i][k]);
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    a[i][k] /= scale;
                    s += a[i][k] * a[i][k];
                }
                f = a[i][l];
                g = -sign_of(std::sqrt(s), f);
                h = f * g - s;
                a[i][l] = f - g;
                // rv1[k] for k >= l is free at this point and holds the scaled reflection vector.
                // Each of these entries gets its final value when the outer loop reaches its
                // column.
                for (int k = l; k < n; ++k) rv1[k] = a[i][k] / h;
                for (int j = l; j < m; ++j) {
                    s = 0.0;
                    for (int k = l; k < n; ++k) s += a[j][k] * a[i][k];
                    for (int k = l; k < n; ++k) a[j][k] += s * rv1[k];
                }
                for (int k = l; k < n; ++k) a[i][k] *= scale;
            }
        }
        // anorm is the largest sum of a diagonal and its superdiagonal magnitude. It sets the
        // scale by which later elements are judged negligible.
        const double an = std::fabs(w[i]) + std::fabs(rv1[i]);
        if (an > anorm) anorm = an;
    }
    // Accumulation of the right-hand transformations.
    for (int i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            if (g != 0.0) {
                // Two separate divisions are used because the product a[i][l] * g could underflow.
                // g and l still hold the values of step i + 1, so the order of the assignments at
                // the end of the loop matters.
                for (int j = l; j < n; ++j) v[j][i] = (a[i][j] / a[i][l]) / g;
                for (int j = l; j < n; ++j) {
                    s = 0.0;
                    for (int k = l; k < n; ++k) s += a[i][k] * v[k][j];
                    for (int k = l; k < n; ++k) v[k][j] += s * v[k][i];
                }
            }
            for (int j = l; j < n; ++j) v[i][j] = v[j][i] = 0.0;
        }
        v[i][i] = 1.0;
        g = rv1[i];
        l = i;
    }
    // Accumulation of the left-hand transformations.
    for (int i = (m < n ? m : n) - 1; i >= 0; --i) {
        l = i + 1;
        g = w[i];
        // The part of row i right of the diagonal still holds a right-hand reflection vector. It
        // has been used for v and must be cleared before U is built in the same storage.
        for (int j = l; j < n; ++j) a[i][j] = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j < n; ++j) {
                s = 0.0;
                for (int k = l; k < m; ++k) s += a[k][i] * a[k][j];
                f = (s / a[i][i]) * g;
                for (int k = i; k < m; ++k) a[k][j] += f * a[k][i];
            }
            for (int j = i; j < m; ++j) a[j][i] *= g;
        } else {
            for (int j = i; j < m; ++j) a[j][i] = 0.0;
        }
        // The loop has formed the reflection's change to column i; adding 1 on the diagonal
        // supplies the identity part.
        a[i][i] += 1.0;
    }
    // Diagonalisation of the bidiagonal form.
    for (int k = n - 1; k >= 0; --k) {
        for (int its = 0;; ++its) {
            bool flag = true;
            int nm = 0;
            for (l = k; l >= 0; --l) {
                nm = l - 1;
                // An element is negligible when adding it to anorm does not change anorm. rv1[0]
                // stays 0, so with a finite anorm the search stops at l = 0 before w[-1] would be
                // read.
                if (std::fabs(rv1[l]) + anorm == anorm) {
                    flag = false;
                    break;
                }
                if (std::fabs(w[nm]) + anorm == anorm) break;
            }
            double c, x, y, z;
            // Here w[l - 1] is negligible but rv1[l] is not. Rotations of column l - 1 of a with
            // columns l to k push rv1[l] out, and the block from l to k then stands alone.
            if (flag) {
                c = 0.0;
                s = 1.0;
                for (int i = l; i <= k; ++i) {
                    f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm) break;
                    g = w[i];
                    h = pythag(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < m; ++j) {
                        y = a[j][nm];
                        z = a[j][i];
                        a[j][nm] = y * c + z * s;
                        a[j][i] = z * c - y * s;
                    }
                }
            }
            z = w[k];
            // The block has shrunk to one element, so w[k] has converged. Negating column k of v
            // together with w[k] leaves the product U W V^T unchanged.
            if (l == k) {
                if (z < 0.0) {  // make the singular value non-negative
                    w[k] = -z;
                    for (int j = 0; j < n; ++j) v[j][k] = -v[j][k];
                }
                break;
            }
            // The limit applies to each singular value separately, since its starts again at 0 for
            // every k.
            if (its >= max_iterations) {
                gk_free(rv1);
                return -2;
            }
            x = w[l];
            nm = k - 1;
            y = w[nm];
            g = rv1[nm];
            h = rv1[k];
            // The shift comes from the bottom 2 x 2 minor of the block. Giving the root the sign
            // of f avoids cancellation in the next denominator.
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + sign_of(g, f))) - h)) / x;
            c = s = 1.0;
            // One QR sweep: a rotation from the right creates an element below the diagonal, and
            // the rotation from the left that removes it creates one further along, until it
            // leaves the block at k. Right rotations are gathered in v, left ones in a.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = pythag(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                // x and z serve as scratch in this loop, and y and z in the one over a. The sweep
                // values they held must therefore be used before the loops and set again
                // afterwards.
                for (int jj = 0; jj < n; ++jj) {
                    x = v[jj][j];
                    z = v[jj][i];
                    v[jj][j] = x * c + z * s;
                    v[jj][i] = z * c - x * s;
                }
                z = pythag(f, h);
                w[j] = z;
                // With z zero, any rotation does, so the previous c and s are kept instead of
                // dividing by zero.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 0; jj < m; ++jj) {
                    y = a[jj][j];
                    z = a[jj][i];
                    a[jj][j] = y * c + z * s;
                    a[jj][i] = z * c - y * s;
                }
            }
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
    gk_free(rv1);
    return 0;
}

// Prepares w for a pseudo-inverse solution: values of at least GK_SQRT_EPSILON times the largest
// magnitude are inverted, the rest become zero so that their directions drop out. The return value
// is the numerical rank; {4, 2, 0} becomes {0.25, 0.5, 0} and gives 2.
int GK_InvertSingularValues(int n, double* w)
{
    double big = 0.0;
    for (int i = 0; i < n; ++i)
        if (std::fabs(w[i]) > big) big = std::fabs(w[i]);
    const double t = GK_SQRT_EPSILON * big;
    if (t == 0.0) return 0;
    int inverted = 0;
    for (int i = 0; i < n; ++i) {
        if (w[i] >= t) {
            w[i] = 1.0 / w[i];
            ++inverted;
        } else {
            w[i] = 0.0;
        }
    }
    return inverted;
}

// ------------------------------------------------ points, lines and planes
int GK_NormalTo3Points(const double* P0, const double* P1, const double* P2, double* N)
{
    N[0] = N[1] = N[2] = 0.0;
    double E[3][3];
    for (int i = 0; i < 3; ++i) {
        // The three half edges run round the triangle and add up to zero, so the cross product of
        // any two in cyclic order is the same vector apart from rounding.
        E[0][i] = 0.5 * (P1[i] - P0[i]);
        E[1][i] = 0.5 * (P2[i] - P1[i]);
        E[2][i] = 0.5 * (P0[i] - P2[i]);
    }
    const double L[3] = {GK_VectorLength3(E[0]), GK_VectorLength3(E[1]), GK_VectorLength3(E[2])};
    double Nc[3];
    // The shortest edge is left out because it carries the largest relative rounding error. Each
    // case keeps the cyclic order, so the normal has the orientation of (P1 - P0) x (P2 - P1)
    // whichever edge is dropped.
    if (L[0] <= L[1] && L[0] <= L[2])
        cross3(E[1], E[2], Nc);
    else if (L[2] < L[1])
        cross3(E[0], E[1], Nc);
    else
        cross3(E[2], E[0], Nc);
    const double lc = GK_VectorLength3(Nc);
    // The points are collinear or coincide, and N remains the zero vector.
    if (lc == 0.0) return -1;
    for (int i = 0; i < 3; ++i) Nc[i] /= lc;

    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(Nc[i]) > std::fabs(Nc[k])) k = i;
    // A second estimate fixes the largest component at +1 or -1, matching the sign of the cross
    // product, and solves for the other two so that all three edges are perpendicular to it. The
    // fixed component keeps the solution away from zero.
    const double sigma = Nc[k] < 0.0 ? -1.0 : 1.0;
    const int p = (k + 1) % 3, q = (k + 2) % 3;
    const double A[3] = {E[0][p], E[1][p], E[2][p]};
    const double B[3] = {E[0][q], E[1][q], E[2][q]};
    const double T[3] = {-sigma * E[0][k], -sigma * E[1][k], -sigma * E[2][k]};
    double sp = 0.0, sq = 0.0;
    if (solve3x2(A, B, T, &sp, &sq, nullptr, nullptr) != 0) {
        GK_ERROR("This should never happen in GK_NormalTo3Points.");
        return -1;
    }
    double S[3];
    S[k] = sigma;
    S[p] = sp;
    S[q] = sq;
    const double ls = GK_VectorLength3(S);
    for (int i = 0; i < 3; ++i) S[i] /= ls;

    double devS[3], devC[3], sumS = 0.0, sumC = 0.0;
    for (int j = 0; j < 3; ++j) {
        // Each deviation is the sine of the angle by which an edge leaves the plane perpendicular
        // to the candidate, so long and short edges count alike.
        devS[j] = std::fabs(dot3_solve(E[j], S)) / L[j];
        devC[j] = std::fabs(dot3_solve(E[j], Nc)) / L[j];
        sumS += devS[j];
        sumC += devC[j];
    }
    // The candidate with the smaller total deviation wins, and a tie goes to the solved one.
    const bool useS = !(sumS > sumC);
    const double* chosen = useS ? S : Nc;
    const double* dev = useS ? devS : devC;
    for (int i = 0; i < 3; ++i) N[i] = chosen[i];
    // N is filled in this case too; 1 warns that at least one edge is not perpendicular to it
    // within GK_SQRT_EPSILON.
    for (int j = 0; j < 3; ++j)
        if (dev[j] > GK_SQRT_EPSILON) return 1;
    return 0;
}

// Averages the Euclidean points, so weights do not act as masses. The rational 2-D points (2, 4,
// 2) and (3, 1, 1) stand for (1, 2) and (3, 1) and give (2, 1.5). A zero weight is taken as 1.
int GK_GetCentroid(int dim, int is_rat, int count, const double* points, double* centroid)
{
    if (dim < 1 || count < 1 || !points || !centroid)
        return GK_ILLEGAL("dim < 1 || count < 1 || !points || !centroid");
    const int stride = dim + (is_rat ? 1 : 0);
    for (int i = 0; i < dim; ++i) centroid[i] = 0.0;
    for (int k = 0; k < count; ++k) {
        const double* p = points + static_cast<std::size_t>(k) * stride;
        double w = is_rat ? p[dim] : 1.0;
        if (w == 0.0) w = 1.0;
        for (int i = 0; i < dim; ++i) centroid[i] += p[i] / w;
    }
    for (int i = 0; i < dim; ++i) centroid[i] /= count;
    return GK_SUCCESS;
}

// Finds the unit vector (normal, constant) that minimises the sum of squares of its products with
// the rows (point, 1). The normal part alone is not of unit length, so callers must normalise it
// before measuring distances.
int GK_GetPlaneEquation(int dim, int is_rat, int count, const double* pPoints, double* pEquation)
{
    if (!pEquation) return GK_ILLEGAL("!pEquation");
    if (dim >= 1)
        for (int i = 0; i <= dim; ++i) pEquation[i] = 0.0;
    if (dim < 2) return GK_ILLEGAL("dim < 2");
    if (count < dim) return GK_ILLEGAL("count < dim");
    if (!pPoints) return GK_ILLEGAL("!pPoints");
    const int cols = dim + 1;
    // With exactly dim points the matrix would have fewer rows than columns. The centroid is added
    // as an extra row, which depends on the others and so puts no new condition on the plane.
    const int rows = count + (count == dim ? 1 : 0);
    const int stride = dim + (is_rat ? 1 : 0);
    double** A = GK_AllocateMatrix(rows, cols);
    double** V = GK_AllocateMatrix(cols, cols);
    GkScratch<16> wbuf(cols);
    int result = 0;
    if (!A || !V || !wbuf.ok()) {
        result = GK_OUT_OF_MEMORY;
    } else {
        for (int k = 0; k < count; ++k) {
            const double* p = pPoints + static_cast<std::size_t>(k) * stride;
            for (int i = 0; i < dim; ++i) A[k][i] = p[i];
            // Rational points go in undivided: scaling a row by its weight does not change which
            // planes contain the point, though it does change the row's influence on the fit.
            A[k][dim] = is_rat ? p[dim] : 1.0;
        }
        if (count == dim) {
            GK_GetCentroid(dim, is_rat, count, pPoints, A[count]);
            A[count][dim] = 1.0;
        }
        if (GK_NRsvd(30, rows, cols, A, wbuf.get(), V) != 0) {
            result = -2;
        } else {
            // The singular values come unsorted, so the smallest must be searched for. Its column
            // of V is the vector that the rows come closest to annihilating.
            int smallest = 0;
            for (int i = 1; i < cols; ++i)
                if (wbuf[i] < wbuf[smallest]) smallest = i;
            for (int i = 0; i < cols; ++i) pEquation[i] = V[i][smallest];
            // The equation has unit length, so a constant term this close to 1 leaves a normal
            // part no longer than about 1.7e-4. The equation is still returned, with 1 as a
            // warning.
            result = (std::fabs(pEquation[dim]) >= 0.9999999850988388) ? 1 : 0;
        }
    }
    if (A) GK_FreeMatrix(&A);
    if (V) GK_FreeMatrix(&V);
    return result;
}

int GK_ArePointsPlanar(int is_rat, int count, const double* points, double tolerance,
                       double* Origin, double* Normal)
{
    if (count < 3 || !points || tolerance < 0.0)
        return GK_ILLEGAL("count < 3 || !points || tolerance < 0.0");
    double centroid[3], eq[4], normal[3];
    if (GK_GetCentroid(3, is_rat, count, points, centroid) != 0) return -1;
    // The warning result 1 is refused as well, because the normal is about to be normalised.
    if (GK_GetPlaneEquation(3, is_rat, count, points, eq) != 0) return -1;
    const double ln = GK_VectorLength(3, eq);
    if (ln == 0.0) return -1;
    for (int i = 0; i < 3; ++i) normal[i] = eq[i] / ln;
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(eq[i]) > std::fabs(eq[k])) k = i;
    double origin[3] = {centroid[0], centroid[1], centroid[2]};
    // Moves the centroid onto the plane along the axis of the largest normal component, which
    // gives the best conditioned division. For the equation (0, 0, 1, -2) and centroid (1, 1, 2.5)
    // the z coordinate drops by 0.5 to 2.
    origin[k] -= (eq[0] * centroid[0] + eq[1] * centroid[1] + eq[2] * centroid[2] + eq[3]) / eq[k];
    // The plane is handed out before the points are tested, so a caller also gets it when the
    // answer is 0.
    if (Origin) std::memcpy(Origin, origin, sizeof origin);
    if (Normal) std::memcpy(Normal, normal, sizeof normal);
    const int stride = 3 + (is_rat ? 1 : 0);
    for (int j = 0; j < count; ++j) {
        const double* p = points + static_cast<std::size_t>(j) * stride;
        double w = is_rat ? p[3] : 1.0;
        if (w == 0.0) w = 1.0;
        const double q[3] = {p[0] / w, p[1] / w, p[2] / w};
        if (std::fabs(GK_DotProductOfDifference(3, normal, origin, q)) > tolerance) return 0;
    }
    return 1;
}

// Tests the points against the unbounded line through P0 and P1, not the segment between them.
// Returns 1 or 0, or a negative code for coincident line points or a zero weight; max_distance
// then stays at -1.
int GK_ArePointsOnLine(int dim, int is_rat, int count, const double* points, const double* P0,
                       const double* P1, double tolerance, double* max_distance)
{
    if (max_distance) *max_distance = -1.0;
    if (dim < 2 || tolerance < 0.0 || count < 1 || !points || !P0 || !P1)
        return GK_ILLEGAL("dim < 2 || tolerance < 0.0 || count < 1 || !points || !P0 || !P1");
    const int stride = dim + (is_rat ? 1 : 0);
    GkScratch<48> buf(4 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    double* M = buf.get();
    double* U = M + dim;
    double* Q = U + dim;
    double* X = Q + dim;
    const double w0 = is_rat ? P0[dim] : 1.0, w1 = is_rat ? P1[dim] : 1.0;
    if (w0 == 0.0 || w1 == 0.0) return -1;
    for (int i = 0; i < dim; ++i) {
        const double a = P0[i] / w0, b = P1[i] / w1;
        // Offsets are measured from the midpoint rather than from an end, which keeps them small
        // for points lying between P0 and P1.
        M[i] = 0.5 * (a + b);
        U[i] = b - a;
    }
    const double lu = GK_VectorLength(dim, U);
    if (lu == 0.0) {
        GK_ERROR("P0 = P1");
        return -1;
    }
    for (int i = 0; i < dim; ++i) U[i] /= lu;
    const double tol2 = tolerance * tolerance;
    double largest = 0.0;
    int result = 1;
    for (int j = 0; j < count; ++j) {
        const double* p = points + static_cast<std::size_t>(j) * stride;
        const double w = is_rat ? p[dim] : 1.0;
        if (w == 0.0) return -1;
        for (int i = 0; i < dim; ++i) Q[i] = p[i] / w - M[i];
        const double s = GK_DotProduct(dim, Q, U);
        for (int i = 0; i < dim; ++i) X[i] = s * U[i] - Q[i];
        const double d2 = GK_LengthSquared(dim, X);
        if (d2 > largest) largest = d2;
        // The search stops at the first point beyond the tolerance, so with result 0 max_distance
        // is that point's distance and later points may lie further away.
        if (largest > tol2) {
            result = 0;
            break;
        }
    }
    if (max_distance) {
        double d = std::sqrt(largest);
        // The decision was made on squares, and rounding in the root could contradict it. Clamping
        // to the tolerance keeps the reported distance consistent with the result.
        if ((result == 1 && d > tolerance) || (result == 0 && d < tolerance)) d = tolerance;
        *max_distance = d;
    }
    return result;
}

// D must be a unit vector, because the projection s is not divided by its squared length. For P =
// (0, 0), D = (1, 0), Q = (3, 4) s is 3 and the distance 4. Only Q may be rational; P holds dim
// plain coordinates.
int GK_DistanceToLine(const double* P, const double* D, int dim, int is_rat, const double* Q,
                      double* distance)
{
    if (distance) *distance = -1.0;
    if (!distance) return GK_ILLEGAL("!distance");
    GkScratch<32> buf(2 * static_cast<std::size_t>(dim));
    if (!buf.ok()) return GK_OUT_OF_MEMORY;
    double* d = buf.get();
    double* x = d + dim;
    double w = 1.0;
    if (is_rat) {
        w = Q[dim];
        if (w == 0.0) {
            GK_ERROR("GK_DistanceToLine: rational point has zero weight");
            return GK_ILLEGAL_INPUT;
        }
    }
    for (int i = 0; i < dim; ++i) d[i] = (w == 1.0 ? Q[i] : Q[i] / w) - P[i];
    const double s = GK_DotProduct(dim, d, D);
    for (int i = 0; i < dim; ++i) x[i] = s * D[i] - d[i];
    *distance = GK_VectorLength(dim, x);
    return 0;
}

int GK_ClosestPointOnLine(int dim, const double* P0, const double* P1, const double* Q, double* t)
{
    double den = 0.0, num = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double e = P1[i] - P0[i];
        den += e * e;
        num += (Q[i] - P0[i]) * e;
    }
    // Catches quotients that would overflow, including 0 / 0 when P0 equals P1. With den at least
    // 1 the quotient cannot exceed num, so no test is needed then. For P0 = (0, 0), P1 = (4, 0), Q
    // = (1, 3) t is 4 / 16 = 0.25.
    if (den < 1.0 && std::fabs(num) >= den * DBL_MAX) {
        *t = 0.5;
        GK_ERROR("degenerte case in GK_ClosestPointOnLine()");
        return -1;
    }
    *t = num / den;
    return 0;
}

int GK_ClosestPointOnSegment(int dim, const double* P0, const double* P1, const double* Q,
                             double* t)
{
    // A degenerate segment yields t = 0.5, which the clamping leaves alone, so t is usable even
    // when rc is -1.
    const int rc = GK_ClosestPointOnLine(dim, P0, P1, Q, t);
    if (*t < 0.0)
        *t = 0.0;
    else if (*t > 1.0)
        *t = 1.0;
    return rc;
}

int GK_LineLineClosestPoints(const double* P0, const double* D0, const double* P1, const double* D1,
                             double* s, double* t, double* M)
{
    double E[3] = {P0[0] - P1[0], P0[1] - P1[1], P0[2] - P1[2]};
    const double a = GK_DotProduct(3, D0, D0), b = GK_DotProduct(3, D0, D1),
                 d = GK_DotProduct(3, D1, D1);
    const double e0 = GK_DotProduct(3, E, D0), e1 = GK_DotProduct(3, E, D1);
    double ss = 0.0, tt = 0.0, ratio = 0.0;
    // Setting the derivatives of the squared distance by s and t to zero gives these two
    // equations. For the x axis and the line (2, 3, 1) + t (0, 1, 0), s is 2 and t is -3, so the
    // closest points are (2, 0, 0) and (2, 0, 1).
    int result = GK_Solve2x2System(a, -b, -b, d, -e0, e1, &ss, &tt, &ratio);
    if (result != 0) {
        // The directions are parallel or one is zero. P0 is then kept as the point on the first
        // line and projected onto the second, or onto P1 itself when D1 is zero.
        ss = 0.0;
        tt = (d == 0.0) ? 0.0 : e1 / d;
    } else {
        // 1 marks nearly parallel lines: s and t are still the solved values but may be
        // inaccurate.
        result = (ratio < GK_SQRT_EPSILON) ? 1 : 0;
    }
    if (s) *s = ss;
    if (t) *t = tt;
    if (M)
        for (int i = 0; i < 3; ++i) M[i] = 0.5 * (P0[i] + ss * D0[i] + P1[i] + tt * D1[i]);
    return result;
}

// Swaps the two largest components of V with one sign changed and sets the third to zero, giving a
// unit vector. V = (0, 3, 4) yields (0, 0.8, -0.6). P must not be the same array as V, since V is
// read after P is first written.
int GK_PerpendicularVector(const double* V, double* P)
{
    const double x[3] = {std::fabs(V[0]), std::fabs(V[1]), std::fabs(V[2])};
    int a = (x[1] > x[0]) ? 1 : 0;
    if (x[2] > x[a]) a = 2;
    if (x[a] == 0.0) {
        P[0] = P[1] = P[2] = 0.0;
        return -1;
    }
    const int i1 = (a + 1) % 3, i2 = (a + 2) % 3;
    const int m = (x[i2] > x[i1]) ? i2 : i1;
    // The three indices add up to 3, so this is the one that is neither a nor m.
    const int third = 3 - a - m;
    const double r = V[m] / V[a];
    // Factoring out the largest magnitude keeps the length from overflowing; r never exceeds 1 in
    // magnitude.
    const double scale = 1.0 / (x[a] * std::sqrt(1.0 + r * r));
    P[a] = -V[m] * scale;
    P[m] = V[a] * scale;
    P[third] = 0.0;
    return 0;
}

// Completes V to a right-handed set V, P, Q in which P and Q have unit length while V keeps its
// own. The cross product has the length of V and is therefore normalised. A zero V gives zero P
// and Q and -1.
int GK_GetPerpendicularVectors(const double* V, double* P, double* Q)
{
    if (GK_PerpendicularVector(V, P) != 0) {
        Q[0] = Q[1] = Q[2] = 0.0;
        return -1;
    }
    double c[3];
    cross3(V, P, c);
    const double l = GK_VectorLength(3, c);
    for (int i = 0; i < 3; ++i) Q[i] = c[i] / l;
    return 0;
}
