// Small linear solvers against known solutions and residuals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/numeric/kv_solve.h"
#include "kv/object/base/kv_init.h"

namespace kv_solve_test {

namespace {

using V = std::vector<double>;

// Checks the small linear solvers by building a right-hand side from a chosen solution and
// comparing what comes back, then feeding singular or degenerate systems and checking the status.
// The fixture runs kv_init_globals before each test. The status conventions differ: kv_solve2,
// kv_gauss_solve and kv_plane_coords return 1 on success, kv_solve3 returns 0, and kv_band_solve
// reports through err.
class Solve : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

TEST_F(Solve, TwoByTwo)
{
    double x[2];
    // Arguments run row by row with the right-hand side last: 2x + y = 5 and x + 3y = 10.
    EXPECT_EQ(kv_solve2(x, 2, 1, 5, 1, 3, 10), 1);  // x = (1, 3)
    EXPECT_NEAR(x[0], 1, 1e-15);
    EXPECT_NEAR(x[1], 3, 1e-15);
    // Neither entry is zero beforehand, so the zeros expected below must be written by the failing
    // call.
    x[0] = x[1] = 9;
    EXPECT_EQ(kv_solve2(x, 1, 2, 3, 2, 4, 6), 0);  // singular
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
    // The determinant is 1e-12, not zero, but y = 1e12, so the call is refused for the size of its
    // answer.
    EXPECT_EQ(kv_solve2(x, 1, 1, 1, 1, 1 + 1e-12, 2), 0);  // solution beyond 1e10
}

TEST_F(Solve, ThreeByThree)
{
    const double c1[3] = {1, 0, 2}, c2[3] = {0, 3, 1}, c3[3] = {1, 1, 1};
    const double want[3] = {2, -1, 0.5};
    double rhs[3];
    // The three vectors are columns, not rows: 2 c1 - c2 + 0.5 c3 = (2.5, -2.5, 3.5).
    for (int i = 0; i < 3; ++i) rhs[i] = want[0] * c1[i] + want[1] * c2[i] + want[2] * c3[i];
    double x[3], det;
    EXPECT_EQ(kv_solve3(c1, c2, c3, rhs, x, &det), 0);
    // Expands c1 . (c2 x c3) = (1, 0, 2) . (2, 1, -3) = -4.
    EXPECT_NEAR(det, 1 * (3 - 1) - 0 + 2 * (0 - 3), 1e-15);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], want[i], 1e-14);
    const double d3[3] = {1, 3, 3};  // c1 + c2
    EXPECT_EQ(kv_solve3(c1, c2, d3, rhs, x, &det), 1);
    EXPECT_EQ(det, 0.0);
    EXPECT_EQ(x[0], 0.0);
}

// Row-major storage plus the row pointers the solver takes. The pointers refer into data, so data
// must keep its size, and a copied Matrix would still point at the source's rows.
struct Matrix {
    int n;
    V data;
    std::vector<double*> rows;
    explicit Matrix(int n_) : n(n_), data(n_ * n_), rows(n_)
    {
        for (int i = 0; i < n; ++i) rows[i] = &data[i * n];
    }
};

TEST_F(Solve, GaussTable)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 1; n <= 9; ++n)
        for (int variant = 0; variant < 3; ++variant) {
            Matrix A(n);
            V x(n), b(n, 0.0);
            for (auto& v : A.data) v = u(rng);
            if (variant == 1)  // zero diagonal: needs row exchanges
                for (int i = 0; i < n; ++i) A.rows[i][i] = 0;
            // Row i is scaled by 10^(3i - 6), from 1e-6 up to 1e18 at n = 9. This happens before b
            // is formed, so x stays the exact solution aimed at.
            if (variant == 2)  // rows of very different scales
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) A.rows[i][j] *= std::pow(10.0, 3 * i - 6);
            for (auto& v : x) v = u(rng);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) b[i] += A.rows[i][j] * x[j];
            if (n == 1 && variant == 1) continue;  // a zero 1 x 1 matrix is singular
            V got(n);
            ASSERT_EQ(kv_gauss_solve(A.rows.data(), b.data(), got.data(), n), 1)
                << n << " " << variant;
            for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], x[i], 1e-9) << n << " " << variant;
        }
    Matrix S(3);
    // Row 1 is twice row 0, and b matches that (2 = 2 * 1), so solutions exist but are not unique;
    // the solver must still return 0.
    S.data = {1, 2, 3, 2, 4, 6, 1, 0, 1};  // rows 0 and 1 dependent
    V b = {1, 2, 3}, got(3);
    EXPECT_EQ(kv_gauss_solve(S.rows.data(), b.data(), got.data(), 3), 0);
    Matrix Z(2);
    Z.data = {1, 2, 0, 0};
    V bz = {1, 0};
    EXPECT_EQ(kv_gauss_solve(Z.rows.data(), bz.data(), got.data(), 2), 0);
}

TEST_F(Solve, BandedAgainstDense)
{
    struct Case {
        int n, lower, upper, dim;
    } cases[] = {{1, 0, 0, 1}, {6, 1, 1, 3}, {9, 2, 1, 2},
                 {7, 0, 3, 1}, {8, 3, 0, 2}, {5, 2, 2, 3}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    for (const auto& c : cases) {
        // Diagonally dominant, so no pivoting is needed.
        const int nd = c.lower + 1 + c.upper;
        // One array per diagonal, lowest first: diag[lower + d][r] holds A[r][r + d]. With lower =
        // 1, diag[0][r] is A[r][r - 1]. Slots that fall outside the matrix stay 0.
        std::vector<V> diag(nd, V(c.n, 0.0));
        std::vector<double*> dp(nd);
        for (int d = 0; d < nd; ++d) dp[d] = diag[d].data();
        Matrix A(c.n);
        for (int r = 0; r < c.n; ++r)
            for (int d = -c.lower; d <= c.upper; ++d) {
                if (r + d < 0 || r + d >= c.n) continue;
                const double v = d == 0 ? 4 + u(rng) : u(rng);
                diag[c.lower + d][r] = v;
                A.rows[r][r + d] = v;
            }
        std::vector<V> x(c.n, V(c.dim)), b(c.n, V(c.dim, 0.0));
        std::vector<double*> bp(c.n);
        for (int r = 0; r < c.n; ++r) {
            for (auto& v : x[r]) v = u(rng);
            bp[r] = b[r].data();
        }
        for (int r = 0; r < c.n; ++r)
            for (int j = 0; j < c.n; ++j)
                for (int k = 0; k < c.dim; ++k) b[r][k] += A.rows[r][j] * x[j][k];
        // Starts at -1 so that the 0 expected below has to come from the solver.
        int err = -1;
        kv_band_solve(c.n, dp.data(), c.lower, c.upper, bp.data(), c.dim, &err);
        EXPECT_EQ(err, 0);
        // The solution replaces the right-hand side in place through bp, so b is now compared with
        // x.
        for (int r = 0; r < c.n; ++r)
            for (int k = 0; k < c.dim; ++k)
                EXPECT_NEAR(b[r][k], x[r][k], 1e-12) << c.n << " " << c.lower << " " << c.upper;
    }
    // A zero pivot is reported.
    V lo = {0, 1, 1}, mid = {1, 1, 1}, up = {1, 1, 0};
    // The rows are (1 1 0), (1 1 1), (0 1 1), with determinant -1: the matrix is regular, and the
    // error arises only because rows are not exchanged.
    double* dp[3] = {lo.data(), mid.data(), up.data()};
    V b0 = {1}, b1 = {2}, b2 = {3};
    double* bp[3] = {b0.data(), b1.data(), b2.data()};
    int err = 0;
    kv_band_solve(3, dp, 1, 1, bp, 1, &err);  // second pivot 1 - 1*1 = 0
    EXPECT_EQ(err, 1);
}

TEST_F(Solve, PlaneCoordinates)
{
    const double O[3] = {1, 1, 1};
    double ab[2] = {-9, -9};
    // Skew frame: P = O + 2U - 3V + a normal offset that must not matter.
    const double U[3] = {1, 0, 0}, V3[3] = {1, 1, 0};
    // Gives P = (0, -2, 6); the 5 along z is the offset normal to the plane of U and V3.
    const double P[3] = {1 + 2 - 3, 1 - 3, 1 + 5};
    EXPECT_EQ(kv_plane_coords(P, O, U, V3, ab), 1);
    EXPECT_NEAR(ab[0], 2, 1e-14);
    EXPECT_NEAR(ab[1], -3, 1e-14);
    const double Z[3] = {0, 0, 0}, V2[3] = {0, 2, 0}, Q[3] = {1, 2, 1};
    EXPECT_EQ(kv_plane_coords(Q, O, Z, V2, ab), 1);
    EXPECT_EQ(ab[0], 0.0);
    // With a zero first axis only V2 counts: Q - O = (0, 1, 0) is half of V2.
    EXPECT_EQ(ab[1], 0.5);
    const double W[3] = {4, 0, 0}, R[3] = {3, 7, 1};
    EXPECT_EQ(kv_plane_coords(R, O, W, U, ab), 1);  // parallel: the longer one
    // R - O = (2, 6, 0) projected on W gives 2 * 4 / 16 = 0.5, and the shorter axis gets 0.
    EXPECT_EQ(ab[0], 0.5);
    EXPECT_EQ(ab[1], 0.0);
    ab[0] = ab[1] = 42;
    EXPECT_EQ(kv_plane_coords(R, O, Z, Z, ab), 0);
    // With both axes zero the call fails and leaves ab as it was.
    EXPECT_EQ(ab[0], 42.0);
}

}  // namespace

}  // namespace kv_solve_test
