// binom.cpp - binomial coefficients and the quotient rule for rational
// derivatives.
//
// Binomials up to n = 53 are exact integers (below 2^53) and read from a
// table built at compile time.  Above that each value is the Pascal sum of
// its two neighbours, computed row by row in doubles, so every value is the
// same sum of the same rounded terms whichever way it is reached.
//
// The surface quotient rule handles every total order: with S = A/w,
// S^(a,b) = (A^(a,b) - sum over (i,j) != (0,0) of C(a,i) C(b,j) w^(i,j)
// S^(a-i,b-j)) / w, the lower orders already converted.
#include "gk/binom.h"

#include <cstdint>

#include "gk/scratch.h"

namespace {

constexpr int kExactRows = 54;  // n = 0 .. 53

struct PascalTable {
    double c[kExactRows][kExactRows];
};

constexpr PascalTable make_pascal()
{
    PascalTable t{};
    std::uint64_t row[kExactRows] = {};
    for (int n = 0; n < kExactRows; ++n) {
        for (int k = n; k >= 1; --k) row[k] = row[k] + row[k - 1];
        row[0] = 1;
        for (int k = 0; k <= n; ++k) t.c[n][k] = static_cast<double>(row[k]);
    }
    return t;
}

constexpr PascalTable kPascal = make_pascal();

// Index of the derivative (a, b) in a surface table: by total order, then
// from the pure u to the pure v derivative.
inline int srf_index(int a, int b)
{
    const int n = a + b;
    return n * (n + 1) / 2 + b;
}

}  // namespace

double GK_BinomialCoefficient(int i, int j)
{
    if (i < 0 || j < 0) return 0.0;
    if (i == 0 || j == 0) return 1.0;
    const int n = i + j;
    if (i == 1 || j == 1) return static_cast<double>(n);
    if (n < kExactRows) return kPascal.c[n][i];
    // Pascal rows over the rectangle [0..i] x [0..j], one row kept.
    GkScratch<64> row(static_cast<std::size_t>(j) + 1);
    if (!row.ok()) return 0.0;
    for (int a = 0; a <= i; ++a) {
        for (int b = 0; b <= j; ++b) {
            const int m = a + b;
            double v;
            if (a == 0 || b == 0)
                v = 1.0;
            else if (a == 1 || b == 1)
                v = static_cast<double>(m);
            else if (m < kExactRows)
                v = kPascal.c[m][a];
            else
                v = row[b] + row[b - 1];  // C(a-1, b) + C(a, b-1)
            row[b] = v;
        }
    }
    return row[j];
}

int GK_EvRationalDerivatives(int dim, int der_count, double* v)
{
    const int cvdim = dim + 1;
    const double w0 = v[dim];
    if (w0 == 0.0) return -1;
    const int n = (der_count + 1) * cvdim;
    for (int i = 0; i < n; ++i) v[i] /= w0;
    if (der_count < 1) return 0;
    double* P0 = v;
    double* P1 = v + cvdim;
    const double w1 = P1[dim];
    for (int i = 0; i < dim; ++i) P1[i] -= w1 * P0[i];
    if (der_count < 2) return 0;
    double* P2 = P1 + cvdim;
    const double w2 = P2[dim];
    for (int i = 0; i < dim; ++i) P2[i] -= 2.0 * w1 * P1[i] + w2 * P0[i];
    for (int k = 3; k <= der_count; ++k) {
        double* Pk = v + static_cast<std::size_t>(k) * cvdim;
        for (int j = 1; j <= k; ++j) {
            const double c =
                GK_BinomialCoefficient(j, k - j) * v[static_cast<std::size_t>(j) * cvdim + dim];
            const double* Q = v + static_cast<std::size_t>(k - j) * cvdim;
            for (int i = 0; i < dim; ++i) Pk[i] -= c * Q[i];
        }
    }
    return 0;
}

int GK_EvRationalSrfDerivatives(int dim, int der_count, double* v)
{
    const int cvdim = dim + 1;
    const double w0 = v[dim];
    if (w0 == 0.0) return -1;
    const int values = (der_count + 1) * (der_count + 2) / 2;
    for (int i = 0; i < values * cvdim; ++i) v[i] /= w0;
    if (der_count < 1) return 0;
    double* S = v;
    double* Su = v + cvdim;
    double* Sv = Su + cvdim;
    const double wu = Su[dim], wv = Sv[dim];
    for (int i = 0; i < dim; ++i) {
        Su[i] -= wu * S[i];
        Sv[i] -= wv * S[i];
    }
    if (der_count >= 2) {
        double* Suu = Sv + cvdim;
        double* Suv = Suu + cvdim;
        double* Svv = Suv + cvdim;
        const double wuu = Suu[dim], wuv = Suv[dim], wvv = Svv[dim];
        for (int i = 0; i < dim; ++i) {
            Suu[i] -= 2.0 * wu * Su[i] + wuu * S[i];
            Suv[i] -= wv * Su[i] + wu * Sv[i] + wuv * S[i];
            Svv[i] -= 2.0 * wv * Sv[i] + wvv * S[i];
        }
    }
    for (int n = 3; n <= der_count; ++n) {
        for (int a = n; a >= 0; --a) {
            const int b = n - a;
            double* Sab = v + static_cast<std::size_t>(srf_index(a, b)) * cvdim;
            for (int i = 0; i <= a; ++i) {
                const double ca = GK_BinomialCoefficient(i, a - i);
                for (int j = 0; j <= b; ++j) {
                    if (i == 0 && j == 0) continue;
                    const double c = ca * GK_BinomialCoefficient(j, b - j) *
                                     v[static_cast<std::size_t>(srf_index(i, j)) * cvdim + dim];
                    const double* Q = v + static_cast<std::size_t>(srf_index(a - i, b - j)) * cvdim;
                    for (int k = 0; k < dim; ++k) Sab[k] -= c * Q[k];
                }
            }
        }
    }
    return 0;
}
