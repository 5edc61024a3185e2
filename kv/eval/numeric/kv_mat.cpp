// kv_mat.cpp: small dense matrices on row pointers: point transforms,
// rotations, products, inversion by Gauss-Jordan elimination, and the
// cyclic Jacobi method for symmetric eigenproblems (largest off-diagonal
// entry first).
#include "kv/eval/numeric/kv_mat.h"

#include <cmath>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"

// Does small dense linear algebra on arrays of row pointers, from point transforms and rotations
// to inversion and symmetric eigenproblems. The two point transforms build their result aside, so
// output may overlay input; the plain products write straight into the output. The inverse and the
// eigen-solver both start from kv_mat_identity and accumulate in that matrix the operations they
// apply to A, which they overwrite. The eigen-solver repeats kv_jacobi_rot until the off-diagonal
// entries are small enough.
int kv_mat_xform_pt(double** rows, const double* x, double* y, int n, int m)
{
    if (!rows || !x || !y || n < 0 || m < 0) return -1;
    // The divisor comes from row m, so the matrix needs m + 1 rows of n + 1 entries each.
    double w = rows[m][n];
    for (int j = 0; j < n; ++j) w += rows[m][j] * x[j];
    // The input may be the output: build the result aside first.
    double small[16];
    double* tmp =
        m <= 16 ? small
                : static_cast<double*>(kv_alloc_array(static_cast<size_t>(m), sizeof(double)));
    // A heap failure also returns -1, but leaves y untouched, unlike the zero divisor below, which
    // stores the undivided values.
    if (!tmp) return -1;
    for (int i = 0; i < m; ++i) {
        double s = rows[i][n];
        for (int j = 0; j < n; ++j) s += rows[i][j] * x[j];
        tmp[i] = s;
    }
    int result = 0;
    if (w == 0.0) {
        for (int i = 0; i < m; ++i) y[i] = tmp[i];
        result = -1;
    } else {
        for (int i = 0; i < m; ++i) y[i] = tmp[i] / w;
    }
    if (tmp != small) kv_free(&tmp, sizeof(double) * static_cast<size_t>(m));
    return result;
}

// Sums c I, (1 - c) a a' and s times the cross-product matrix of a. The axis is not normalised
// here, so another length would give a matrix that is no rotation. A quarter turn about z gives
// M[0][1] = -1 and M[1][0] = 1, taking x to y.
void kv_mat_rot_axis(const double* a, double theta, double** M)
{
    const double c = std::cos(theta), s = std::sin(theta), k = 1.0 - c;
    const double x = a[0], y = a[1], z = a[2];
    M[0][0] = c + k * x * x;
    M[0][1] = k * x * y - s * z;
    M[0][2] = k * x * z + s * y;
    M[0][3] = 0.0;
    M[1][0] = k * y * x + s * z;
    M[1][1] = c + k * y * y;
    M[1][2] = k * y * z - s * x;
    M[1][3] = 0.0;
    M[2][0] = k * z * x - s * y;
    M[2][1] = k * z * y + s * x;
    M[2][2] = c + k * z * z;
    M[2][3] = 0.0;
    M[3][0] = 0.0;
    M[3][1] = 0.0;
    M[3][2] = 0.0;
    M[3][3] = 1.0;
}

void kv_mat_rot_about(const double* P, const double* a, double theta, double** M)
{
    double r[4][4];
    double* R[4] = {r[0], r[1], r[2], r[3]};
    kv_mat_rot_axis(a, theta, R);
    // T(P) R T(-P): the linear block stays, the translation is P - R P.
    for (int i = 0; i < 3; ++i) {
        // For a quarter turn about z through P = (1, 0, 0), R P is (0, 1, 0), so the translation
        // is (1, -1, 0) and P maps to itself.
        double rp = r[i][0] * P[0] + r[i][1] * P[1] + r[i][2] * P[2];
        M[i][0] = r[i][0];
        M[i][1] = r[i][1];
        M[i][2] = r[i][2];
        M[i][3] = P[i] - rp;
    }
    M[3][0] = 0.0;
    M[3][1] = 0.0;
    M[3][2] = 0.0;
    M[3][3] = 1.0;
}

int kv_mat_identity(double** rows, int n)
{
    if (!rows || n <= 0) return -1;
    for (int i = 0; i < n; ++i) {
        if (!rows[i]) return -1;
        for (int j = 0; j < n; ++j) rows[i][j] = i == j ? 1.0 : 0.0;
    }
    return 0;
}

void kv_mat_mul(double** A, double** B, double** C, int m, int n, int p)
{
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < p; ++k) {
            double s = 0.0;
            for (int j = 0; j < n; ++j) s += A[i][j] * B[j][k];
            C[i][k] = s;
        }
}

// Each y[i] is stored before the next row reads x, so y must not be x; no translation column is
// read.
void kv_mat_vec(double** rows, const double* x, double* y, int n, int m)
{
    for (int i = 0; i < m; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += rows[i][j] * x[j];
        y[i] = s;
    }
}

void kv_mat_vec_rows(double** rows, const double* x, double* y, int m, int n)
{
    // The two counts change places: here m is the number of rows, there it comes last.
    kv_mat_vec(rows, x, y, n, m);
}

void kv_mat_affine_pt(double** rows, const double* x, double* y, int n, int m)
{
    if (!rows || !x || !y || n < 0 || m <= 0) return;
    // The input may be the output: build the result aside first.
    double small[16];
    double* tmp =
        m <= 16 ? small
                : static_cast<double*>(kv_alloc_array(static_cast<size_t>(m), sizeof(double)));
    // No status is returned, so on a heap failure the caller simply keeps the old y.
    if (!tmp) return;
    for (int i = 0; i < m; ++i) {
        double s = rows[i][n];
        for (int j = 0; j < n; ++j) s += rows[i][j] * x[j];
        tmp[i] = s;
    }
    for (int i = 0; i < m; ++i) y[i] = tmp[i];
    if (tmp != small) kv_free(&tmp, sizeof(double) * static_cast<size_t>(m));
}

int kv_mat_transpose(double** rows, int n, int m, double** out)
{
    // Only the pointer arrays are compared. The same rows reached through a second pointer array
    // would take the copying path, which overwrites entries before they are read.
    if (out == rows) {
        const int k = n < m ? n : m;
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < i; ++j) {
                const double t = rows[i][j];
                rows[i][j] = rows[j][i];
                rows[j][i] = t;
            }
        return n;
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) out[j][i] = rows[i][j];
    return n;
}

// Every row operation on A is repeated on Inv, so once A is reduced to the identity, Inv holds the
// inverse. Column i first picks its largest remaining entry as pivot, then scales the rows below,
// and finally clears the column in every other row.
int kv_mat_invert(double** A, int n, double** Inv, double* scalar)
{
    double dummy;
    if (!scalar) scalar = &dummy;
    *scalar = 0.0;
    if (!A || !Inv || n < 1 || kv_mat_identity(Inv, n) != 0) return 1;
    const double eps = 100.0 * kv_eps;
    double s = 1.0;
    for (int i = 0; i < n; ++i) {
        int p = i;
        double v = 0.0;
        for (int j = i; j < n; ++j) {
            v += std::fabs(A[j][i]);
            if (std::fabs(A[j][i]) > std::fabs(A[p][i])) p = j;
        }
        // A column without weight left (also a NaN) means no inverse.
        const bool singular = i == 0 ? !(eps * eps * n <= v) : !(v >= eps * (n - i));
        // The first column is tested before any scaling, so its bound is the far smaller eps * eps
        // * n; later columns have been rescaled and are held to eps per remaining row.
        if (singular) {
            *scalar = 0.0;
            return 1;
        }
        if (p != i) {
            // Columns left of i are already exact zeros in both rows of A, so the swap starts at
            // i; Inv has no such zeros and swaps whole rows.
            for (int k = i; k < n; ++k) {
                const double t = A[i][k];
                A[i][k] = A[p][k];
                A[p][k] = t;
            }
            for (int k = 0; k < n; ++k) {
                const double t = Inv[i][k];
                Inv[i][k] = Inv[p][k];
                Inv[p][k] = t;
            }
        }
        // The rows still to be pivoted get an average magnitude of 1 in this
        // column, so that the tests of the next columns are relative.
        const double w = (n - i) / v;
        for (int j = i + 1; j < n; ++j) {
            for (int k = i; k < n; ++k) A[j][k] *= w;
            for (int k = 0; k < n; ++k) Inv[j][k] *= w;
            // Scaling a row by w multiplies the determinant by w, so s divides it out again.
            s /= w;
        }
        const double piv = A[i][i];
        for (int k = i + 1; k < n; ++k) A[i][k] /= piv;
        for (int k = 0; k < n; ++k) Inv[i][k] /= piv;
        A[i][i] = 1.0;
        // Row swaps are not counted, hence the open sign. For rows (2, 1) and (4, 5) the swap
        // makes 4 the pivot, the scaling by 1/3 brings s to 3, and the pivots 4 and -0.5 give -6,
        // while the determinant is 6.
        s *= piv;
        for (int r = 0; r < n; ++r) {
            if (r == i) continue;
            const double f = A[r][i];
            if (f == 0.0) continue;
            // Cancellation residue in the scaled A is flushed to exact zeros.
            // The inverse is not flushed: its entries carry the scale of the
            // original matrix and may be legitimately tiny.
            for (int k = i + 1; k < n; ++k) {
                const double x = A[r][k] - f * A[i][k];
                A[r][k] = std::fabs(x) < eps ? 0.0 : x;
            }
            A[r][i] = 0.0;
            for (int k = 0; k < n; ++k) Inv[r][k] -= f * Inv[i][k];
        }
    }
    *scalar = s;
    return 0;
}

void kv_jacobi_rot(double** V, double** A, int p, int q, int n)
{
    const double alpha = 0.5 * (A[p][p] - A[q][q]);
    const double beta = -A[p][q];
    if (beta == 0.0) return;  // already zero; the formula below would divide 0 by 0
    const double r2 = alpha * alpha + beta * beta;
    double omega = beta / std::sqrt(r2);
    // Turning the sign with alpha keeps the rotation within 45 degrees, the smaller of the angles
    // that zero the entry.
    if (alpha < 0.0) omega = -omega;
    // Half-angle formula: omega is the sine of twice the angle, s the sine of the angle itself.
    // For a 2 x 2 matrix with 2 on the diagonal and 1 beside it, s is -0.707 and the new diagonal
    // entries are 3 for p and 1 for q.
    const double s = omega / std::sqrt(2.0 * (1.0 + std::sqrt(alpha * alpha / r2)));
    const double c = std::sqrt(1.0 - s * s);
    for (int k = 0; k < n; ++k) {
        const double vp = V[k][p], vq = V[k][q];
        V[k][p] = c * vp - s * vq;
        V[k][q] = s * vp + c * vq;
    }
    for (int i = 0; i < n; ++i) {
        if (i == p || i == q) continue;
        const double ap = A[p][i], aq = A[q][i];
        A[p][i] = c * ap - s * aq;
        A[q][i] = s * ap + c * aq;
        const double bp = A[i][p], bq = A[i][q];
        A[i][p] = c * bp - s * bq;
        A[i][q] = s * bp + c * bq;
    }
    // All three old values are needed by both diagonal formulas, so they are saved before either
    // is overwritten.
    const double app = A[p][p], aqq = A[q][q], apq = A[p][q];
    A[p][p] = c * c * app - 2.0 * c * s * apq + s * s * aqq;
    A[q][q] = s * s * app + 2.0 * c * s * apq + c * c * aqq;
    // Stored as exact zeros, so that no rounding residue can be picked again as the largest entry.
    A[p][q] = A[q][p] = 0.0;
}

void kv_jacobi_eigen(double** A, double** V, int n, int max_rot, double tol, int* status)
{
    int dummy;
    if (!status) status = &dummy;
    *status = 0;
    if (kv_mat_identity(V, n) != 0 || n < 2) return;
    int done = 0;
    // A rotation can refill entries that earlier ones zeroed, so the whole lower triangle is
    // searched again each time. It stands for the upper one because A stays symmetric.
    for (;;) {
        int bp = 1, bq = 0;
        double best = std::fabs(A[1][0]);
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j)
                if (std::fabs(A[i][j]) > best) {
                    best = std::fabs(A[i][j]);
                    bp = i;
                    bq = j;
                }
        if (!(best > tol)) return;
        if (done > max_rot) {
            *status = 1;
            return;
        }
        kv_jacobi_rot(V, A, bp, bq, n);
        ++done;
    }
}

void kv_mat3_axes_perm(double** M, int* perm, int* signs)
{
    // The sign of det M decides the handedness the permutation must keep.
    const double d = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                     M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                     M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    const int want = d >= 0.0 ? 1 : -1;
    perm[0] = 0;
    perm[1] = 1;
    perm[2] = 2;
    signs[0] = signs[1] = signs[2] = 1;
    double best = M[0][0] + M[1][1] + M[2][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == j) continue;
            const int k = 3 - i - j;
            // Parity of the permutation (i, j, k): even for the cyclic ones.
            const int parity = (j == (i + 1) % 3) ? 1 : -1;
            for (int f = -1; f <= 1; f += 2)
                for (int g = -1; g <= 1; g += 2) {
                    // The third sign is not free: it is chosen so that parity times the three
                    // signs equals want. For rows (0, 2, 1) with want, f and g all 1, the parity
                    // is -1 and e becomes -1.
                    const int e = want * parity * f * g;
                    // All signed permutation matrices have the same norm, so the one with the
                    // largest entrywise product sum with M is the nearest.
                    const double score = f * M[i][0] + g * M[j][1] + e * M[k][2];
                    // For a quarter turn about z the identity scores 1, while rows (1, 0, 2) with
                    // signs (1, -1, 1) score 3 and win. On a tie the earlier choice stays.
                    if (score > best) {
                        best = score;
                        perm[0] = i;
                        perm[1] = j;
                        perm[2] = k;
                        signs[0] = f;
                        signs[1] = g;
                        signs[2] = e;
                    }
                }
        }
}
