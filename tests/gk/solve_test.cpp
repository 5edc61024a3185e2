// Linear solvers on tables of systems (singular ones reported as
// failures), the singular value decomposition, and the line and plane
// geometry built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gk/error.h"
#include "gk/gkmath.h"
#include "gk/solve.h"
#include "gk_test_util.h"

namespace gk_solve_test {

namespace {

// Dense Gaussian elimination with partial pivoting: the test's own truth.
std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b)
{
    // The matrix and right-hand side are taken by value, because elimination destroys them and
    // callers reuse theirs. There is no test for a zero pivot, so the system must be nonsingular;
    // both callers use strictly diagonally dominant matrices.
    const int n = static_cast<int>(b.size());
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
        // Swaps the row with the largest entry in this column into place, in the matrix and the
        // right-hand side together. Moving one without the other would solve a different system.
        std::swap(a[k], a[p]);
        std::swap(b[k], b[p]);
        for (int i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (int j = k; j < n; ++j) a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    // Back substitution runs upward from the last row, since x[i] needs the unknowns to its right.
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j) s -= a[i][j] * x[j];
        x[i] = s / a[i][i];
    }
    return x;
}

TEST(GkSmallSystems, TwoByTwo)
{
    // Each row is a, b, c, d, the right-hand sides, the return code and the expected x, y and
    // ratio. The first has a zero in the corner and so needs a row or column exchange. A ratio of
    // -1 means it isn't checked. The codes tell an all-zero matrix (-1) from one with dependent
    // rows (-2).
    const struct {
        double a, b, c, d, r0, r1;
        int rc;
        double x, y, ratio;
    } cases[] = {
        {0, 1, 1, 0, 2, 3, 0, 3, 2, 1},
        {2, 1, 1, 3, 5, 10, 0, 1, 3, -1},
        {1, 2, 2, 4, 1, 2, -2, 0, 0, 0},                     // singular
        {0, 0, 0, 0, 1, 1, -1, 0, 0, 0},                     // all zero
        {1e-300, 0, 0, 1e300, 1e-300, 1e300, 0, 1, 1, 0.0},  // the ratio underflows
    };
    for (const auto& c : cases) {
        // Starting from 9 shows that a failing call writes zeros to its outputs rather than
        // leaving them alone. The ratio by itself doesn't signal failure: in the last row it
        // underflows to 0 although the system is solved.
        double x = 9, y = 9, ratio = 9;
        EXPECT_EQ(GK_Solve2x2System(c.a, c.b, c.c, c.d, c.r0, c.r1, &x, &y, &ratio), c.rc);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
        if (c.ratio >= 0) {
            EXPECT_DOUBLE_EQ(ratio, c.ratio);
        }
        if (c.rc != 0) {
            EXPECT_EQ(ratio, 0.0);
        }
    }
}

TEST(GkSmallSystems, ThreeByThreeRandomAndSingular)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int trial = 0; trial < 50; ++trial) {
        double R[3][3], r[3];
        for (auto& row : R)
            for (double& v : row) v = u(rng);
        for (double& v : r) v = u(rng);
        double x, y, z, ratio;
        ASSERT_EQ(GK_Solve3x3System(R[0], R[1], R[2], r[0], r[1], r[2], &x, &y, &z, &ratio), 0);
        // The solution is put back into the equations, so no second solver is needed. The
        // tolerance grows with the right-hand side, and the ratio must lie above 0 and at most 1
        // for a solved system.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(R[i][0] * x + R[i][1] * y + R[i][2] * z, r[i],
                        1e-9 * (1 + std::fabs(r[i])));
        EXPECT_GT(ratio, 0.0);
        EXPECT_LE(ratio, 1.0);
    }
    // The code counts the rank: -1 for rank 0, -2 for rank 1 and -3 for rank 2. In the last matrix
    // the third row is the sum of the other two.
    const struct {
        double R[3][3];
        int rc;
    } singular[] = {
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, -1},
        {{{1, 2, 3}, {2, 4, 6}, {3, 6, 9}}, -2},
        {{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, -3},
    };
    for (const auto& s : singular) {
        double x = 9, y = 9, z = 9, ratio = 9;
        EXPECT_EQ(GK_Solve3x3System(s.R[0], s.R[1], s.R[2], 1, 1, 1, &x, &y, &z, &ratio), s.rc);
        EXPECT_EQ(x, 0.0);
        EXPECT_EQ(ratio, 0.0);
    }
}

TEST(GkSmallSystems, ThreeByTwoLeastSquares)
{
    const double A[3] = {1, 0, 2}, B[3] = {0, 1, 1};
    // T is built as 3A - 2B = (3, -2, 4), so the exact answer is known and the residual is zero.
    // Adding 1 to the third component takes it out of the plane of A and B; the call still
    // succeeds, and only res reveals the mismatch.
    const double T[3] = {3 * A[0] - 2 * B[0], 3 * A[1] - 2 * B[1], 3 * A[2] - 2 * B[2]};
    double a, b, res, ratio;
    ASSERT_EQ(GK_Solve3x2System(A, B, T, &a, &b, &res, &ratio), 0);
    EXPECT_DOUBLE_EQ(a, 3.0);
    EXPECT_DOUBLE_EQ(b, -2.0);
    EXPECT_NEAR(res, 0.0, 1e-15);
    const double T2[3] = {T[0], T[1], T[2] + 1};  // inconsistent third component
    ASSERT_EQ(GK_Solve3x2System(A, B, T2, &a, &b, &res, &ratio), 0);
    EXPECT_NE(res, 0.0);
    const double P[3] = {1, 0, 0}, Q[3] = {2, 0, 0}, Z[3] = {0, 0, 0};
    EXPECT_EQ(GK_Solve3x2System(P, Q, T, &a, &b, &res, &ratio), -2);
    EXPECT_EQ(GK_Solve3x2System(Z, Z, T, &a, &b, &res, &ratio), -1);
    // On failure the residual is the largest finite double, so a caller that compares it with a
    // tolerance rejects the result even without looking at the return code.
    EXPECT_EQ(res, 1.7976931348623157e308);
}

TEST(GkTridiagonal, AgreesWithDenseSolveForSeveralRightHandSides)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 12, m = 2;
    // The two off-diagonals have one entry fewer than the diagonal. Right-hand sides and solutions
    // are interleaved: component k of row i is at i * m + k.
    std::vector<double> sub(n - 1), diag(n), super(n - 1), rhs(n * m), x(n * m);
    // Diagonal entries lie between 3 and 5 while the two neighbours together stay within 2 in
    // size, so elimination without row exchanges is stable.
    for (int i = 0; i < n; ++i) diag[i] = 4 + u(rng);
    for (int i = 0; i < n - 1; ++i) {
        sub[i] = u(rng);
        super[i] = u(rng);
    }
    for (double& v : rhs) v = u(rng);
    std::vector<std::vector<double>> A(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) {
        A[i][i] = diag[i];
        // sub[i - 1] belongs to row i but super[i] to row i as well, so the two arrays are shifted
        // against each other. Mixing this up would compare against the transposed layout.
        if (i > 0) A[i][i - 1] = sub[i - 1];
        if (i < n - 1) A[i][i + 1] = super[i];
    }
    ASSERT_EQ(
        GK_SolveTridiagonal(m, n, sub.data(), diag.data(), super.data(), rhs.data(), x.data()), 0);
    for (int k = 0; k < m; ++k) {
        std::vector<double> b(n);
        for (int i = 0; i < n; ++i) b[i] = rhs[i * m + k];
        const auto want = dense_solve(A, b);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i * m + k], want[i], 1e-13);
    }
    std::vector<double> zero_diag = diag;
    // A zero first pivot stops the solver with -2, since it works without exchanging rows. The
    // sentinel value 7 shows that the solution array is not touched before that test.
    zero_diag[0] = 0;
    std::vector<double> untouched(n * m, 7.0);
    EXPECT_EQ(GK_SolveTridiagonal(m, n, sub.data(), zero_diag.data(), super.data(), rhs.data(),
                                  untouched.data()),
              -2);
    for (double v : untouched) EXPECT_EQ(v, 7.0);
    EXPECT_EQ(
        GK_SolveTridiagonal(0, n, sub.data(), diag.data(), super.data(), rhs.data(), x.data()), -1);
}

// Collects what the banded solver prints.
std::string& printed()
{
    // The print callback has no argument for user data, so the text is gathered in a static
    // string. It grows across calls and must be cleared before each solve whose output matters.
    static std::string s;
    return s;
}
int capture_print(const char* format, ...)
{
    // A piece longer than 255 characters is cut off by vsnprintf. Pieces are appended, so a
    // message printed in several calls is still found whole.
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    printed() += buf;
    return 0;
}

// band counts the diagonal and the places to one side of it, so entries with |i - j| < band may be
// nonzero; band 3 allows two on either side.
struct Banded {
    int n, band, cyclic;
};

TEST(GkBanded, OpenAndCyclicSystemsAgreeWithDenseSolve)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    // Two shapes are extremes. With n = 5, band 3 and wrapping, no two indices are more than 2
    // apart, so the matrix is full. With n = 2 and band 3 the band is wider than the matrix.
    const Banded cases[] = {{10, 3, 0}, {12, 4, 1}, {9, 3, 1}, {5, 3, 1}, {2, 3, 0}};
    GK_PRINT_FUNC old = GK_SetPrintFunction(capture_print);
    for (const Banded& c : cases) {
        const int n = c.n, b = c.band, m = 3, stride = 4;
        std::vector<std::vector<double>> A(n, std::vector<double>(n, 0.0));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // The extra n is needed because % keeps the sign of a negative number in C++. For
                // n = 12, row 11 and column 1 the result is (-10 + 12) % 12 = 2, so with band 4
                // this corner entry belongs to the cyclic band.
                const int d = ((j - i) % n + n) % n;  // distance to the right, wrapping
                const int e = ((i - j) % n + n) % n;  // distance to the left, wrapping
                const bool in_band = c.cyclic ? (d < b || e < b) : std::abs(i - j) < b;
                // At most 2b - 2 other entries of size up to 1 share a row with a diagonal of at
                // least 2b - 1. That dominance keeps the pivots away from zero in both solvers.
                if (in_band) A[i][j] = (i == j) ? 2.0 * b + u(rng) : u(rng);
            }
        double** rows = GK_AllocateMatrix(n, n);
        std::vector<double> rhs(n * stride, 0.0);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) rows[i][j] = A[i][j];
            for (int k = 0; k < m; ++k) rhs[i * stride + k] = u(rng);
        }
        // The solver writes the solution over rhs, so the original is kept for the dense solve.
        // Just three of the four columns are solved; the fourth is padding from the stride and
        // must remain zero.
        const std::vector<double> rhs0 = rhs;
        printed().clear();
        ASSERT_EQ(GK_SolveBandedSystem(m, stride, n, b, c.cyclic, rows, rhs.data()), 0);
        EXPECT_EQ(printed(), "") << n << " " << b << " " << c.cyclic;
        for (int k = 0; k < m; ++k) {
            std::vector<double> col(n);
            for (int i = 0; i < n; ++i) col[i] = rhs0[i * stride + k];
            const auto want = dense_solve(A, col);
            for (int i = 0; i < n; ++i) EXPECT_NEAR(rhs[i * stride + k], want[i], 1e-12);
        }
        for (int i = 0; i < n; ++i) EXPECT_EQ(rhs[i * stride + 3], 0.0);  // beyond m: untouched
        GK_FreeMatrix(&rows);
    }
    // An entry outside the band the caller gave is listed.
    double** rows = GK_AllocateMatrix(6, 6);
    std::vector<double> rhs(6, 1.0);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            rows[i][j] = (i == j) ? 4.0 : (std::abs(i - j) == 1 ? 1.0 : 0.0);
    // Column 5 is five places from row 0, outside band 2. The system isn't cyclic; if it were, the
    // wrapped distance would be 1 and the entry would be inside. The solver reports the entry but
    // still returns 0.
    rows[0][5] = 0.5;
    printed().clear();
    ASSERT_EQ(GK_SolveBandedSystem(1, 1, 6, 2, 0, rows, rhs.data()), 0);
    EXPECT_NE(printed().find("matrix[0][5] = "), std::string::npos);
    // A zero pivot is an argument failure.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) rows[i][j] = (i == j && i != 2) ? 1.0 : 0.0;
    gktest::ReportCapture capture;
    // Row 2 is entirely zero, so its pivot is zero. What rhs holds from the previous solve doesn't
    // matter, since the expected outcome is a refusal.
    EXPECT_EQ(GK_SolveBandedSystem(1, 1, 6, 2, 0, rows, rhs.data()), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: matrix[i0][i0] == 0.0"));
    GK_FreeMatrix(&rows);
    // Puts back the function saved at the start, so later tests don't print into this file's
    // string.
    GK_SetPrintFunction(old);
}

TEST(GkSvd, DecompositionReconstructsTheMatrix)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-2, 2);
    const struct {
        int m, n;
        bool rank_deficient;
    } shapes[] = {{4, 3, false}, {6, 4, false}, {3, 3, false}, {5, 3, true}, {2, 2, false}};
    for (const auto& s : shapes) {
        double** a = GK_AllocateMatrix(s.m, s.n);
        double** v = GK_AllocateMatrix(s.n, s.n);
        std::vector<double> w(s.n);
        std::vector<std::vector<double>> A(s.m, std::vector<double>(s.n));
        for (int i = 0; i < s.m; ++i)
            for (int j = 0; j < s.n; ++j) A[i][j] = u(rng);
        // Makes the third column a combination of the first two, so the rank is 2 and one singular
        // value must vanish up to rounding.
        if (s.rank_deficient)
            for (int i = 0; i < s.m; ++i) A[i][2] = A[i][0] - 2 * A[i][1];
        // The call overwrites a with the left singular vectors, so the test keeps its own copy in
        // A for the reconstruction.
        for (int i = 0; i < s.m; ++i)
            for (int j = 0; j < s.n; ++j) a[i][j] = A[i][j];
        ASSERT_EQ(GK_NRsvd(30, s.m, s.n, a, w.data(), v), 0);
        for (double x : w) EXPECT_GE(x, 0.0);
        for (int i = 0; i < s.m; ++i)
            for (int j = 0; j < s.n; ++j) {
                double r = 0;
                // v holds V itself and not its transpose, hence v[j][k] with the column of A
                // first. Swapping the indices would give a wrong product.
                for (int k = 0; k < s.n; ++k) r += a[i][k] * w[k] * v[j][k];
                EXPECT_NEAR(r, A[i][j], 1e-12);
            }
        for (int j = 0; j < s.n; ++j)
            for (int k = 0; k < s.n; ++k) {
                double vv = 0, uu = 0;
                for (int i = 0; i < s.n; ++i) vv += v[i][j] * v[i][k];
                for (int i = 0; i < s.m; ++i) uu += a[i][j] * a[i][k];
                EXPECT_NEAR(vv, j == k ? 1.0 : 0.0, 1e-12);
                // A column of U that belongs to a vanishing singular value adds nothing to the
                // product, so its length and direction are not tested. V must be orthogonal even
                // in the rank-deficient case.
                if (w[j] > 1e-10 && w[k] > 1e-10) {
                    EXPECT_NEAR(uu, j == k ? 1.0 : 0.0, 1e-12);
                }
            }
        if (s.rank_deficient) {
            // Searches for the minimum because the test doesn't assume that singular values come
            // sorted.
            double smallest = w[0];
            for (double x : w) smallest = std::min(smallest, x);
            EXPECT_LT(smallest, 1e-12);
        }
        GK_FreeMatrix(&a);
        GK_FreeMatrix(&v);
    }
    double** a = GK_AllocateMatrix(1, 3);
    double** v = GK_AllocateMatrix(3, 3);
    double w[3];
    // Fewer rows than columns, 1 against 3, is refused with -1.
    EXPECT_EQ(GK_NRsvd(30, 1, 3, a, w, v), -1);
    GK_FreeMatrix(&a);
    GK_FreeMatrix(&v);
    // The return value counts the values that were inverted. 2 becomes 0.5, while 1e-9 counts as
    // zero and gives 0 rather than 1e9, which would blow up a solution built from it. With zeros
    // alone the count is 0.
    double sv[3] = {2, 1e-9, 0};
    EXPECT_EQ(GK_InvertSingularValues(3, sv), 1);
    EXPECT_EQ(sv[0], 0.5);
    EXPECT_EQ(sv[1], 0.0);
    double zeros[2] = {0, 0};
    EXPECT_EQ(GK_InvertSingularValues(2, zeros), 0);
}

TEST(GkPlanes, NormalsCentroidsAndPlaneEquations)
{
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, X2[3] = {2, 0, 0};
    double N[3];
    EXPECT_EQ(GK_NormalTo3Points(O, X, Y, N), 0);
    EXPECT_DOUBLE_EQ(N[2], 1.0);
    // Exchanging two points reverses the normal, so the order of the points decides the side.
    // Three points on one line give -1 and a zero vector.
    EXPECT_EQ(GK_NormalTo3Points(O, Y, X, N), 0);
    EXPECT_DOUBLE_EQ(N[2], -1.0);
    EXPECT_EQ(GK_NormalTo3Points(O, X, X2, N), -1);
    EXPECT_EQ(N[0], 0.0);
    EXPECT_EQ(N[2], 0.0);
    // A general triangle: the normal is perpendicular to every side.
    const double A[3] = {1, 2, 3}, B[3] = {-2, 0.5, 4}, C[3] = {0.3, -1, -2};
    EXPECT_EQ(GK_NormalTo3Points(A, B, C, N), 0);
    for (const double* e : {A, B}) {
        const double side[3] = {C[0] - e[0], C[1] - e[1], C[2] - e[2]};
        EXPECT_NEAR(GK_DotProduct(3, side, N), 0.0, 1e-14);
    }

    const double sq[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    double eq[4];
    EXPECT_EQ(GK_GetPlaneEquation(3, 0, 4, sq, eq), 0);
    // The absolute value is taken because either direction of the normal describes the same plane.
    EXPECT_NEAR(std::fabs(eq[2]), 1.0, 1e-15);
    EXPECT_NEAR(eq[3], 0.0, 1e-15);
    // Three points: the centroid is appended as a fourth row.
    EXPECT_EQ(GK_GetPlaneEquation(3, 0, 3, sq, eq), 0);
    EXPECT_NEAR(std::fabs(eq[2]), 1.0, 1e-15);
    // A far plane gives 1.
    const double far[9] = {0, 0, 1e6, 1, 0, 1e6, 0, 1, 1e6};
    EXPECT_EQ(GK_GetPlaneEquation(3, 0, 3, far, eq), 1);
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_GetPlaneEquation(1, 0, 3, sq, eq), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_GetPlaneEquation(3, 0, 2, sq, eq), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: dim < 2"));
    EXPECT_TRUE(capture.saw("ILLEGAL INPUT: count < dim"));

    const double raised[12] = {0, 0, 5, 1, 0, 5, 0, 1, 5, 1, 1, 5};
    double origin[3], normal[3];
    EXPECT_EQ(GK_ArePointsPlanar(0, 4, raised, 1e-9, origin, normal), 1);
    EXPECT_NEAR(origin[2], 5.0, 1e-12);
    EXPECT_NEAR(std::fabs(normal[2]), 1.0, 1e-15);
    // Raising one corner of the square by 0.1 leaves a gap of about 0.025 for even the best plane,
    // well over the tolerance of 1e-3. The call also shows that the origin and normal outputs may
    // be null.
    const double bent[12] = {0, 0, 5, 1, 0, 5, 0, 1, 5, 1, 1, 5.1};
    EXPECT_EQ(GK_ArePointsPlanar(0, 4, bent, 1e-3, nullptr, nullptr), 0);

    const double pts[6] = {1, 2, 3, 6, 2, 1};  // 2-D
    double c[2];
    EXPECT_EQ(GK_GetCentroid(2, 0, 3, pts, c), 0);
    EXPECT_DOUBLE_EQ(c[0], 2.0);
    EXPECT_DOUBLE_EQ(c[1], 3.0);
}

TEST(GkLines, DistancesAndClosestPoints)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0};
    // The third point lies at x = 3, past P1 at x = 2, and is still accepted, so the test is
    // against the endless line and not the segment. The largest distance is stored for a negative
    // answer too, as the next case shows.
    const double on[9] = {0.5, 0, 0, 1, 1e-7, 0, 3, 0, -1e-7};
    double maxd;
    EXPECT_EQ(GK_ArePointsOnLine(3, 0, 3, on, P0, P1, 1e-6, &maxd), 1);
    EXPECT_NEAR(maxd, 1e-7, 1e-15);
    const double off[6] = {0.5, 0, 0, 1, 0.1, 0};
    EXPECT_EQ(GK_ArePointsOnLine(3, 0, 2, off, P0, P1, 1e-6, &maxd), 0);
    EXPECT_NEAR(maxd, 0.1, 1e-15);
    gktest::ReportCapture capture;
    EXPECT_EQ(GK_ArePointsOnLine(3, 0, 2, off, P0, P0, 1e-6, &maxd), -1);
    EXPECT_TRUE(capture.saw("P0 = P1"));

    const double D[3] = {1, 0, 0}, Q[4] = {6, 8, 0, 2};  // rational (3, 4, 0)
    double d;
    EXPECT_EQ(GK_DistanceToLine(P0, D, 3, 1, Q, &d), 0);
    EXPECT_DOUBLE_EQ(d, 4.0);
    // A zero weight has no Euclidean point, so the call is refused and the distance is set to -1,
    // a value no real distance can have.
    const double Qz[4] = {1, 1, 1, 0};
    EXPECT_EQ(GK_DistanceToLine(P0, D, 3, 1, Qz, &d), GK_ILLEGAL_INPUT);
    EXPECT_EQ(d, -1.0);

    double t;
    // The foot of this point is at x = 3 on a segment of length 2, so the line parameter is 1.5
    // and the segment version clamps it to 1.
    const double q[3] = {3, 1, 0};
    EXPECT_EQ(GK_ClosestPointOnLine(3, P0, P1, q, &t), 0);
    EXPECT_DOUBLE_EQ(t, 1.5);
    EXPECT_EQ(GK_ClosestPointOnSegment(3, P0, P1, q, &t), 0);
    EXPECT_DOUBLE_EQ(t, 1.0);
    EXPECT_EQ(GK_ClosestPointOnLine(3, P0, P0, q, &t), -1);
    // When both points coincide no parameter is better than another; the call returns -1 and still
    // sets t to 0.5.
    EXPECT_EQ(t, 0.5);
    EXPECT_TRUE(capture.saw("degenerte case in GK_ClosestPointOnLine()"));

    const double L0[3] = {0, 0, 0}, E0[3] = {1, 0, 0}, L1[3] = {0, 0, 1}, E1[3] = {0, 1, 0};
    double s, u, M[3];
    EXPECT_EQ(GK_LineLineClosestPoints(L0, E0, L1, E1, &s, &u, M), 0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(u, 0.0);
    // M is halfway between the two closest points, here (0, 0, 0) and (0, 0, 1).
    EXPECT_EQ(M[2], 0.5);
    // Skew lines: the connecting segment is perpendicular to both.
    const double A0[3] = {1, 2, 3}, AD[3] = {1, -1, 2}, B0[3] = {-1, 0, 1}, BD[3] = {2, 1, 0};
    EXPECT_EQ(GK_LineLineClosestPoints(A0, AD, B0, BD, &s, &u, M), 0);
    double w[3];
    for (int i = 0; i < 3; ++i) w[i] = (A0[i] + s * AD[i]) - (B0[i] + u * BD[i]);
    EXPECT_NEAR(GK_DotProduct(3, w, AD), 0.0, 1e-13);
    EXPECT_NEAR(GK_DotProduct(3, w, BD), 0.0, 1e-13);
    // Parallel lines: the solver's code, s = 0 and the foot of P0.
    const double C1[3] = {0, 3, 0};
    // Parallel directions make the underlying system singular, which gives the negative code. The
    // answer is still usable: s is fixed at 0, and the foot of (0, 0, 0) on the second line is its
    // base point, so u is 0 too.
    EXPECT_LT(GK_LineLineClosestPoints(L0, E0, C1, E0, &s, &u, M), 0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(u, 0.0);
}

TEST(GkLines, PerpendicularVectors)
{
    // The table fixes the choice among the many perpendicular vectors, including its sign, and
    // shows that the length of the input drops out. EXPECT_DOUBLE_EQ treats 0 and -0 as equal, so
    // a negated zero does no harm.
    const struct {
        double v[3];
        double p[3];
    } cases[] = {{{0, 0, 2}, {1, 0, 0}}, {{3, 0, 0}, {0, 1, 0}}, {{0, -2, 0}, {0, 0, -1}}};
    for (const auto& c : cases) {
        double p[3];
        EXPECT_EQ(GK_PerpendicularVector(c.v, p), 0);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(p[i], c.p[i]) << c.v[0] << c.v[1] << c.v[2];
    }
    const double zero[3] = {0, 0, 0};
    double p[3], q[3];
    EXPECT_EQ(GK_PerpendicularVector(zero, p), -1);
    const double v[3] = {1, 2, -3};
    EXPECT_EQ(GK_GetPerpendicularVectors(v, p, q), 0);
    EXPECT_NEAR(GK_DotProduct(3, v, p), 0, 1e-15);
    EXPECT_NEAR(GK_DotProduct(3, v, q), 0, 1e-15);
    EXPECT_NEAR(GK_DotProduct(3, p, q), 0, 1e-15);
    EXPECT_NEAR(GK_VectorLength(3, q), 1.0, 1e-15);
}

}  // namespace

}  // namespace gk_solve_test
