// Cubic systems, end tangents, interpolating cubics and fits to a tolerance,
// checked against independent dense solves written here (collocation with
// the Cox-de Boor basis of the test fixture) and against the data.
#include "bront_test_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/fit/kv_fit.h"
#include "kv/construct/fit/kv_hermite.h"
#include "kv/construct/fit/kv_interp.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_cub_sys.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace interp_fit_test {

namespace {

using V = std::vector<double>;

// A point list of dim coordinates per point.
KV_CP_LIST* list_of(const V& xs, int dim)
{
    // The count comes from integer division, so xs must hold whole points; with dim 2, seven
    // values would give three points and drop the last value.
    const int n = static_cast<int>(xs.size()) / dim;
    KV_CP_LIST* l = kv_bld_cp_list(nullptr, nullptr, n, dim);
    int i = 0;
    for (KV_CPOINT* c = l->cp1; c; c = c->next, ++i)
        for (int j = 0; j < dim; ++j) c->P[j] = xs[i * dim + j];
    return l;
}

// Frees the list when the test's scope ends, which also covers a failed ASSERT, since that returns
// from the test early. A guard owns its pointer, so copying one would free the same list twice.
struct ListGuard {
    KV_CP_LIST* l;
    ~ListGuard() { kv_cp_list_free(&l); }
};
// The same ownership rule for splines. Tests wrap a builder's result directly and check s for null
// afterwards, so no path out of the test leaks it.
struct SplineGuard {
    KV_SPLINE* s;
    ~SplineGuard() { kv_bs_free(&s); }
};

// Dense Gaussian elimination with partial pivoting; a is n x n row-major,
// b is n x m; b receives the solution.
void dense_solve(std::vector<double> a, std::vector<double>& b, int n, int m)
{
    // The matrix is taken by value and used as scratch, so the caller's copy survives, while b is
    // overwritten. The matrix must be non-singular: nothing here guards the divisions by the
    // pivot.
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
        for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
        for (int k = 0; k < m; ++k) std::swap(b[c * m + k], b[p * m + k]);
        for (int r = c + 1; r < n; ++r) {
            // The factor is taken before the row update because the update clears a[r * n + c],
            // the very entry it is computed from.
            const double f = a[r * n + c] / a[c * n + c];
            for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            for (int k = 0; k < m; ++k) b[r * m + k] -= f * b[c * m + k];
        }
    }
    // Back substitution runs from the last row up, so every b row read in the inner loop already
    // holds solved values. The m right-hand sides are independent of each other.
    for (int c = n - 1; c >= 0; --c) {
        for (int k = 0; k < m; ++k) {
            double s = b[c * m + k];
            for (int j = c + 1; j < n; ++j) s -= a[c * n + j] * b[j * m + k];
            b[c * m + k] = s / a[c * n + c];
        }
    }
}

double dist(const V& a, const double* b)
{
    double s = 0.0;
    for (size_t j = 0; j < a.size(); ++j) s += (a[j] - b[j]) * (a[j] - b[j]);
    return std::sqrt(s);
}

// The interpolant computed independently: unknown control points of a
// clamped cubic on the knots, rows: the end derivative conditions (first
// derivative D or, for a free end, zero second derivative) and the
// interpolation conditions.  Returns the control points, flattened.
V reference_interp(const V& kn, const V& pts, int dim, const V* D0, const V* D1)
{
    const int n = static_cast<int>(kn.size());  // data sites
    V t = {kn[0], kn[0], kn[0]};
    t.insert(t.end(), kn.begin(), kn.end());
    t.insert(t.end(), {kn.back(), kn.back(), kn.back()});
    // There are n interpolation rows plus one condition at either end. With six sites, N is 8 and
    // t has 12 knots, which is N + 4 as a cubic basis needs. The library's own knot vectors carry
    // one knot fewer at each end, hence the three extra copies here rather than two.
    const int N = n + 2;
    std::vector<double> A(N * N, 0.0), B(N * dim, 0.0);
    // Fills row r with the k-th derivative of every basis function at x. The side picks the
    // one-sided limit, which matters at knots, where the neighbouring polynomial pieces meet.
    auto row = [&](int r, double x, int side, int k) {
        for (int i = 0; i < N; ++i) A[r * N + i] = kvtest::basis_value(t, i, 3, x, side, k);
    };
    // Without a given derivative the row asks for the second derivative, and its right-hand side
    // stays at the zero that B was filled with.
    row(0, kn[0], 1, D0 ? 1 : 2);
    if (D0)
        for (int j = 0; j < dim; ++j) B[j] = (*D0)[j];
    for (int i = 0; i < n; ++i) {
        // The last site is taken from the left, because no span of the curve lies to its right;
        // the others are taken from the right.
        row(i + 1, kn[i], i == n - 1 ? -1 : 1, 0);
        for (int j = 0; j < dim; ++j) B[(i + 1) * dim + j] = pts[i * dim + j];
    }
    row(N - 1, kn[n - 1], -1, D1 ? 1 : 2);
    if (D1)
        for (int j = 0; j < dim; ++j) B[(N - 1) * dim + j] = (*D1)[j];
    dense_solve(A, B, N, dim);
    return B;
}

class CubicSystems : public ::testing::Test {};

TEST_F(CubicSystems, UnitSpacingGivesOneSixthFourSixthsOneSixth)
{
    // Eight knots with degree 3 need six control points, following the library's count of knots
    // minus degree plus one. Their values are zero because only the knots enter the coefficients.
    SplineGuard g{kvtest::make_spline(1, 3, {0, 1, 2, 3, 4, 5, 6, 7}, V(6, 0.0))};
    double lo[3], di[3], up[3];
    // The status starts at a value the call is not expected to give, so the check below also
    // proves that the call wrote it. Other tests seed st and err the same way.
    int st = -1;
    ASSERT_EQ(kv_cub_coeffs_plain(3, g.s->node0->prev, lo, di, up, &st), 3);
    EXPECT_EQ(st, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(lo[i], 1.0 / 6, 1e-15);
        EXPECT_NEAR(di[i], 4.0 / 6, 1e-15);
        EXPECT_NEAR(up[i], 1.0 / 6, 1e-15);
    }
}

TEST_F(CubicSystems, CoincidentKnotsReportTheDenominator)
{
    // Window 0 1 1 1 2: k1 = k2 = k3 makes Q1 and Q2 zero; the last one
    // met (Q2) is reported.
    SplineGuard g{kvtest::make_spline(1, 3, {0, 1, 1, 1, 2, 3, 4}, V(5, 0.0))};
    double lo[1], di[1], up[1];
    int st = 0;
    ASSERT_EQ(kv_cub_coeffs_plain(1, g.s->node0->prev, lo, di, up, &st), 1);
    EXPECT_EQ(st, KV_CUB_Q2);
    // A vanishing denominator must be reported through the status and still leave usable numbers,
    // not infinities or NaN.
    EXPECT_TRUE(std::isfinite(lo[0]) && std::isfinite(di[0]) && std::isfinite(up[0]));
}

TEST_F(CubicSystems, TridiagonalAndCyclicMatchDenseSolves)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {1, 2, 3, 4, 7}) {
        V lo(n), di(n), up(n), rhs(2 * n);
        // The diagonal lies between 2 and 4 while both neighbours stay within 1 in size, so the
        // diagonal dominates and no pivot vanishes. That is why a status of 0 can be demanded for
        // every n.
        for (int i = 0; i < n; ++i) lo[i] = u(rng), up[i] = u(rng), di[i] = 3 + u(rng);
        for (double& r : rhs) r = u(rng);
        for (int cyclic = 0; cyclic < 2; ++cyclic) {
            // The cyclic solver leaves systems of two equations alone, as the next test shows, so
            // the comparison starts at three.
            if (cyclic && n < 3) continue;
            V kn(n + 1), padded = rhs;
            for (int i = 0; i <= n; ++i) kn[i] = i;
            // A degree 1 spline on n + 1 knots has n + 1 control points, one more than there are
            // equations. The padding fills that extra point, which the comparison below leaves
            // out.
            padded.insert(padded.end(), {0, 0});
            SplineGuard g{kvtest::make_spline(2, 1, kn, padded)};  // its nodes hold the rhs
            std::vector<double> A(n * n, 0.0);
            for (int i = 0; i < n; ++i) {
                A[i * n + i] = di[i];
                if (i > 0) A[i * n + i - 1] = lo[i];
                if (i + 1 < n) A[i * n + i + 1] = up[i];
            }
            // In the cyclic system the first row's lower entry wraps to the last column and the
            // last row's upper entry to the first column. In the plain system these two values
            // stay out of the matrix.
            if (cyclic) A[0 * n + n - 1] = lo[0], A[(n - 1) * n + 0] = up[n - 1];
            V want = V(rhs.begin(), rhs.begin() + 2 * n);
            dense_solve(A, want, n, 2);
            // The solver gets a copy of the diagonal, so di is still intact for the cyclic pass.
            // The spline is rebuilt for each pass too, since the solution replaces the right-hand
            // side held in its nodes.
            V d = di;
            int st = -1;
            if (cyclic) {
                ASSERT_EQ(
                    kv_cyclic_tridiag_solve(n, lo.data(), d.data(), up.data(), g.s->node0, 2, &st),
                    0);
            } else {
                kv_tridiag_solve(n, lo.data(), d.data(), up.data(), g.s->node0, 2, &st);
            }
            EXPECT_EQ(st, 0);
            V got = kvtest::points_of(g.s);
            for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << n << cyclic << i;
        }
    }
}

TEST_F(CubicSystems, ZeroPivotBecomesOneAndIsReported)
{
    // With both off-diagonals zero, the rows are independent. Row 0 has pivot 0, which is replaced
    // by 1 and gives 5 / 1 = 5; the others give 7 / 1 = 7 and 9 / 2 = 4.5.
    SplineGuard g{kvtest::make_spline(1, 1, {0, 1, 2}, {5, 7, 9})};
    V lo = {0, 0, 0}, di = {0, 1, 2}, up = {0, 0, 0};
    int st = 0;
    kv_tridiag_solve(3, lo.data(), di.data(), up.data(), g.s->node0, 1, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(kvtest::points_of(g.s), (V{5, 7, 4.5}));
    // A cyclic system of two equations is left alone.
    V d2 = {2, 2};
    EXPECT_EQ(kv_cyclic_tridiag_solve(2, lo.data(), d2.data(), up.data(), g.s->node0, 1, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kvtest::points_of(g.s), (V{5, 7, 4.5}));
}

TEST_F(CubicSystems, EndTangentsPlaceTheEndControlPoints)
{
    // The inner control point sits at a third of the end knot interval along the tangent. At the
    // start that is (1,1) + 3/3 * (1,0) = (2,1), and at the end (5,5) - 6/3 * (0,2) = (5,1).
    SplineGuard g{kvtest::make_spline(2, 3, {0, 0, 0, 3, 9, 9, 9}, V(10, 0.0))};
    const double P0[2] = {1, 1}, T0[2] = {1, 0}, Pn[2] = {5, 5}, Tn[2] = {0, 2};
    struct Case {
        // Bit 1 applies the start tangent and bit 2 the end tangent. An end whose bit is clear
        // gets its inner point placed on the end point itself. The middle control point stays
        // untouched throughout.
        int cond;
        V want;
    } cases[] = {
        {3, {1, 1, 2, 1, 0, 0, 5, 1, 5, 5}},
        {1, {1, 1, 2, 1, 0, 0, 5, 5, 5, 5}},
        {2, {1, 1, 1, 1, 0, 0, 5, 1, 5, 5}},
        {0, {1, 1, 1, 1, 0, 0, 5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        kv_bs_set_end_tangents(g.s, P0, T0, Pn, Tn, c.cond);
        EXPECT_EQ(kvtest::points_of(g.s), c.want) << c.cond;
    }
}

TEST_F(CubicSystems, CircleTangentsFromThreePoints)
{
    // Points on the unit circle at 0, 70 and 150 degrees, counter-clockwise.
    const double a[3] = {0.0, 70.0, 150.0};
    double X[3][2];
    for (int i = 0; i < 3; ++i)
        X[i][0] = std::cos(a[i] * M_PI / 180), X[i][1] = std::sin(a[i] * M_PI / 180);
    // The index w picks which of the three points gets the tangent. On a unit circle run
    // counter-clockwise, the tangent at (x, y) is (-y, x), which is what the two checks below
    // compare with.
    for (int w = 0; w < 3; ++w) {
        double T[2];
        int st = -1;
        kv_tan_3pt(w, X[0], X[1], X[2], T, 2, &st);
        EXPECT_EQ(st, 0);
        EXPECT_NEAR(T[0], -X[w][1], 1e-14) << w;
        EXPECT_NEAR(T[1], X[w][0], 1e-14) << w;
    }
    // Collinear evenly spaced points, and a coincident pair.
    const double L[3][3] = {{0, 0, 0}, {1, 2, 2}, {2, 4, 4}};
    double T[3];
    int st = -1;
    kv_tan_3pt(1, L[0], L[1], L[2], T, 3, &st);
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(T[0], 1.0 / 3, 1e-15);
    EXPECT_NEAR(T[2], 2.0 / 3, 1e-15);
    // The first two points coincide, so no circle exists and the status must say so. The result is
    // then a raw chord of length 3, and a caller that needs a unit vector has to look at the
    // status.
    const double C[3][2] = {{0, 0}, {0, 0}, {3, 0}};
    kv_tan_3pt(0, C[0], C[1], C[2], T, 2, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(T[0], -3.0);  // the longer chord at X0: X0 - X2, not normalised
    EXPECT_EQ(T[1], 0.0);
}

TEST_F(CubicSystems, FourPointEndTangents)
{
    // The points are collinear but unevenly spaced, so both ends must still give the unit
    // direction (1,1) / sqrt(2), whatever the chord lengths.
    const double X[4][2] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}};
    double T[2];
    int st = -1;
    for (int end : {0, 1}) {
        kv_end_tan_4pt(end, X[0], X[1], X[2], X[3], T, 2, &st);
        EXPECT_EQ(st, 0);
        EXPECT_NEAR(T[0], std::sqrt(0.5), 1e-14);
        EXPECT_NEAR(T[1], std::sqrt(0.5), 1e-14);
    }
    // X2 = X3: the circle tangent of X0, X1, X3.
    const double Y[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {-1, 0}};
    kv_end_tan_4pt(1, Y[0], Y[1], Y[2], Y[3], T, 2, &st);
    EXPECT_EQ(st, 2);
    EXPECT_NEAR(T[0], 0, 1e-14);
    EXPECT_NEAR(T[1], -1, 1e-14);
    // When all four points coincide there is no direction to estimate, so the tangent comes out as
    // zero with status 1.
    const double Z[4][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    kv_end_tan_4pt(0, Z[0], Z[1], Z[2], Z[3], T, 2, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(T[0], 0.0);
}

class Interp : public ::testing::Test {};

const V kPts = {0, 0, 1, 0.5, 2.2, 0.1, 3, 1.4, 3.5, 2.8, 5, 3};  // six points in the plane

TEST_F(Interp, OpenInterpolantsMatchTheDenseReference)
{
    ListGuard l{list_of(kPts, 2)};
    const double Ts[2] = {0, 3}, Te[2] = {1, 1};  // given tangents, normalised by the builder
    struct Case {
        // Kind 2 takes the given tangent, kind 3 leaves the end free with zero second derivative,
        // and kinds 0 and 1 estimate a tangent from four or three points. The list mixes kinds at
        // the two ends so that neither end can borrow the other's setting.
        int k0, k1, param;
    } cases[] = {{2, 2, 0}, {3, 3, 0}, {2, 3, 1}, {3, 2, 2}, {0, 0, 0}, {1, 1, 0}, {0, 1, 2}};
    for (const Case& c : cases) {
        int err = -1;
        V ts(Ts, Ts + 2), te(Te, Te + 2);
        SplineGuard g{kv_bs_interp_cub(l.l, c.k0 == 2 ? ts.data() : nullptr, c.k0,
                                       c.k1 == 2 ? te.data() : nullptr, c.k1, c.param, &err)};
        ASSERT_NE(g.s, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ts, V(Ts, Ts + 2));  // the caller's tangents are unchanged
        EXPECT_EQ(g.s->n, 5);
        V kn = kvtest::knots_of(g.s);
        // The library repeats each end knot three times. Dropping two at either side leaves six
        // knots, one per data point, which is the form the reference solver expects.
        kn = V(kn.begin() + 2, kn.end() - 2);
        // End derivatives as the builder sets them: unit direction times
        // chord over knot interval; estimated ones taken from the result.
        V P = kvtest::points_of(g.s);
        // At a clamped end the first derivative is 3 times the first control leg over the first
        // knot interval. For the estimated kinds this is read back from the result, so those cases
        // check the interpolation and not the estimate itself.
        V D0 = {3 * (P[2] - P[0]) / (kn[1] - kn[0]), 3 * (P[3] - P[1]) / (kn[1] - kn[0])};
        V D1 = {3 * (P[14] - P[12]) / (kn[5] - kn[4]), 3 * (P[15] - P[13]) / (kn[5] - kn[4])};
        if (c.k0 == 2) {
            // The given tangent (0,3) has unit direction (0,1), so only y carries the speed. With
            // param 0 the first interval equals the first chord, about 1.118, and s is 1; the
            // other parametrisations give a different speed.
            const double s = std::hypot(1, 0.5) / (kn[1] - kn[0]);
            EXPECT_NEAR(D0[0], 0, 1e-12);
            EXPECT_NEAR(D0[1], s, 1e-12);
        }
        if (c.k1 == 2) {
            // The unit form of (1,1) has both components equal to sqrt(0.5), so one value of s
            // serves x and y alike.
            const double s = std::hypot(1.5, 0.2) / (kn[5] - kn[4]) * std::sqrt(0.5);
            EXPECT_NEAR(D1[0], s, 1e-12);
            EXPECT_NEAR(D1[1], s, 1e-12);
        }
        V want =
            reference_interp(kn, kPts, 2, c.k0 == 3 ? nullptr : &D0, c.k1 == 3 ? nullptr : &D1);
        ASSERT_EQ(want.size(), P.size());
        for (size_t i = 0; i < P.size(); ++i)
            EXPECT_NEAR(P[i], want[i], 1e-10) << c.k0 << c.k1 << c.param;
        for (int i = 0; i < 6; ++i) {
            double Q[2];
            ASSERT_GE(kv_eval1_0(kn[i], g.s, Q), 0);
            EXPECT_LE(dist(V(kPts.begin() + 2 * i, kPts.begin() + 2 * i + 2), Q), 1e-12 * 6);
        }
        // Param 0 is accumulated chord length starting at 0, so each knot must equal the running
        // sum of distances between consecutive points.
        if (c.param == 0) {
            double s = 0;
            for (int i = 1; i < 6; ++i) {
                s += std::hypot(kPts[2 * i] - kPts[2 * i - 2], kPts[2 * i + 1] - kPts[2 * i - 1]);
                EXPECT_NEAR(kn[i], s, 1e-14);
            }
        }
    }
}

TEST_F(Interp, ThreePointsWithFourPointKindActAsThreePoint)
{
    // A four-point estimate has too few points here and must fall back to the three-point one.
    // Both runs then take the same path, which is why exact equality is asked for.
    ListGuard l{list_of({0, 0, 1, 1, 3, 0}, 2)};
    int e1 = -1, e2 = -1;
    SplineGuard a{kv_bs_interp_cub(l.l, nullptr, 1, nullptr, 1, 0, &e1)};
    SplineGuard b{kv_bs_interp_cub(l.l, nullptr, 0, nullptr, 0, 0, &e2)};
    ASSERT_TRUE(a.s && b.s);
    EXPECT_EQ(kvtest::points_of(a.s), kvtest::points_of(b.s));
}

TEST_F(Interp, ErrorsAndSmallCases)
{
    int err = -1;
    {
        // Two points still give a cubic, not a line of degree 1. The check uses a quarter of the
        // domain because at the start both coordinates are 0 and the ratio would be undefined.
        ListGuard l{list_of({0, 0, 3, 4}, 2)};
        SplineGuard g{kv_bs_interp_cub(l.l, nullptr, 0, nullptr, 0, 0, &err)};
        ASSERT_NE(g.s, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(g.s->m, 3);
        double Q[2];
        kv_eval1_0(*g.s->node0->t + 0.25 * (*g.s->noden->t - *g.s->node0->t), g.s, Q);
        EXPECT_NEAR(Q[1] / Q[0], 4.0 / 3, 1e-12);  // straight
    }
    {
        // Two equal points are refused with code 3, while a repeated neighbour in a longer list
        // gives code 2 below. Callers can tell the two cases apart.
        ListGuard l{list_of({1, 1, 1, 1}, 2)};
        EXPECT_EQ(kv_bs_interp_cub(l.l, nullptr, 0, nullptr, 0, 0, &err), nullptr);
        EXPECT_EQ(err, 3);
    }
    {
        ListGuard l{list_of({0, 0, 1, 0, 1, 0, 2, 1}, 2)};
        EXPECT_EQ(kv_bs_interp_cub(l.l, nullptr, 0, nullptr, 0, 0, &err), nullptr);
        EXPECT_EQ(err, 2);
        EXPECT_EQ(kv_bs_interp_cub_per(l.l, 0, &err), nullptr);
        EXPECT_EQ(err, 2);  // the periodic one refuses repeats as well
    }
    {
        // A zero tangent is ignored; the end keeps its kind.
        ListGuard l{list_of(kPts, 2)};
        const double zero[2] = {0, 0};
        SplineGuard a{kv_bs_interp_cub(l.l, zero, 0, zero, 3, 0, &err)};
        SplineGuard b{kv_bs_interp_cub(l.l, nullptr, 0, nullptr, 3, 0, &err)};
        ASSERT_TRUE(a.s && b.s);
        EXPECT_EQ(kvtest::points_of(a.s), kvtest::points_of(b.s));
    }
    EXPECT_EQ(kv_bs_interp_cub(nullptr, nullptr, 0, nullptr, 0, 0, &err), nullptr);
}

TEST_F(Interp, PeriodicInterpolantClosesWithContinuousDerivatives)
{
    for (int n : {4, 9}) {
        V xs;
        for (int i = 0; i < n - 1; ++i) {
            const double a = 2 * M_PI * i / (n - 1);
            xs.push_back((2 + 0.3 * std::sin(3 * a)) * std::cos(a));
            xs.push_back(1.5 * std::sin(a));
        }
        // The closing point is copied, not computed from the angle 2 * pi, because sin would not
        // return exactly to 0 there and the ends would differ by rounding.
        xs.push_back(xs[0]);
        xs.push_back(xs[1]);
        ListGuard l{list_of(xs, 2)};
        for (int param : {0, 1, 2}) {
            int err = -1;
            SplineGuard g{kv_bs_interp_cub_per(l.l, param, &err)};
            ASSERT_NE(g.s, nullptr);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(g.s->form, 2);
            EXPECT_EQ(g.s->n, n - 1);
            V kn = kvtest::knots_of(g.s);
            // The data sites are kn[2] to kn[n + 1], so their difference is the period. The two
            // knots on either side are sites from the other end shifted by it: kn[0] lies two
            // before the start and matches kn[n - 1], two before the end.
            const double P = kn[n + 1] - kn[2];
            EXPECT_NEAR(kn[0], kn[n - 1] - P, 1e-14);
            EXPECT_NEAR(kn[n + 3], kn[4] + P, 1e-14);
            V cp = kvtest::points_of(g.s);
            // The last three control points repeat the first three.
            for (int j = 0; j < 6; ++j) EXPECT_EQ(cp[2 * (n - 1) + j], cp[j]);
            for (int i = 0; i < n; ++i) {
                auto v = kvtest::eval(g.s, kn[i + 2] - (i == n - 1 ? 1e-300 : 0));
                EXPECT_NEAR(v[0], xs[2 * i], 1e-12);
                EXPECT_NEAR(v[1], xs[2 * i + 1], 1e-12);
            }
            // The derivatives are compared across the seam, from the right at the start and from
            // the left at the end. Position is already covered by the interpolation checks above.
            for (int k = 1; k <= 2; ++k) {
                V a = kvtest::sum_eval(g.s, kn[2], 1, k),
                  b = kvtest::sum_eval(g.s, kn[n + 1], -1, k);
                EXPECT_NEAR(a[0], b[0], 1e-9) << k;
                EXPECT_NEAR(a[1], b[1], 1e-9) << k;
            }
        }
    }
    // The first and last points coincide, which leaves only two distinct points, too few for a
    // periodic cubic.
    ListGuard few{list_of({0, 0, 1, 0, 0, 0}, 2)};
    int err = -1;
    EXPECT_EQ(kv_bs_interp_cub_per(few.l, 0, &err), nullptr);
}

TEST_F(Interp, RationalCubicBezier)
{
    const double P0[2] = {1, 0}, P1[2] = {1, 2}, P2[2] = {-1, 2}, P3[2] = {-1, 0};
    // The inner weights are 1/3 and the end weights 1. At the middle the denominator is 1/8 + 1/8
    // + 1/8 + 1/8 = 1/2 and the y numerator is (1/8 + 1/8) * 2 = 1/2, so y is 1.
    KV_CUBIC_BEZ r = {P0, P1, P2, P3, 1.0 / 3, 1.0 / 3, 0, 2, 2};
    SplineGuard g{kv_bld_cubic_bez(&r)};
    ASSERT_NE(g.s, nullptr);
    EXPECT_EQ(g.s->rat, 1);
    EXPECT_EQ(kvtest::knots_of(g.s), (V{0, 0, 0, 2, 2, 2}));
    double Q[2];
    kv_eval1_0(1, g.s, Q);  // a half circle: the midpoint is (0, 1)
    EXPECT_NEAR(Q[0], 0, 1e-14);
    EXPECT_NEAR(Q[1], 1, 1e-14);
}

// Points sampled from smooth or wiggly curves.
V samples(int n, bool wiggly, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(0.8, 1.2);
    V xs;
    double s = 0;
    for (int i = 0; i < n; ++i) {
        xs.push_back(s);
        xs.push_back(wiggly ? 0.3 * std::sin(7 * s) + 0.05 * std::sin(31 * s) : std::sin(s));
        xs.push_back(0.2 * s * s);
        // The step is 4 / n scaled by 0.8 to 1.2, so x always grows and neighbouring points never
        // coincide, which the builders would refuse. The range stays near 0 to 4 for any n.
        s += 4.0 / n * jitter(rng);
    }
    return xs;
}

double max_point_dist(KV_SPLINE* bs, const V& xs)
{
    double worst = 0;
    const int n = static_cast<int>(xs.size()) / 3;
    KV_PROJ pr = {0, 0, nullptr};
    for (int i = 0; i < n; ++i) {
        // Each projection starts from the beginning of the domain and not from the previous foot,
        // so the result does not depend on the order of the points.
        const double t0 = *bs->node0->t;
        EXPECT_EQ(kv_crv_pt_proj(bs, &t0, 1e-9, &xs[3 * i], &pr), 1);
        worst = std::fmax(worst, std::sqrt(pr.d2));
    }
    return worst;
}

class Fit : public ::testing::Test {};

// The foot on the parabola y = x^2, x = 2t - 1 on [0, 1], of a point put at
// a distance along the normal at a chosen foot.  However coarse the caller's
// tolerance, Newton runs on until its step is a tiny part of the domain, so
// the foot is found to far below that tolerance.
TEST_F(Fit, ProjectionFeetAreExactWhateverTheTolerance)
{
    const double third = 1.0 / 3.0;
    // The quadratic control points (-1,1), (0,-1), (1,1) raised to degree 3: the second is a third
    // of the first plus two thirds of the middle one, which gives (-1/3, -1/3).
    SplineGuard g{kvtest::make_spline(2, 3, {0, 0, 0, 1, 1, 1},
                                      {-1, 1, -third, -third, third, -third, 1, 1})};
    ASSERT_NE(g.s, nullptr);
    const struct {
        double x;    // of the foot
        double off;  // along the downward (outer) normal
        double tol;
        double t0;  // negative: no start value
    } cases[] = {
        {0.3, 0.3, 1e-2, -1},  {0.3, 0.3, 1e-2, 0},  {-0.55, 0.1, 5e-2, 1},
        {0.8, 0.05, 1e-3, -1}, {0.3, 0.3, 1e-9, -1}, {-0.1, 0.4, 0.2, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.tol << " " << c.t0);
        const double len = std::sqrt(1 + 4 * c.x * c.x);
        // The unit normal at x is (2x, -1) / len. It points to the convex side, where normals do
        // not cross, so the chosen foot is the nearest point at any distance. For x = 0.3 and off
        // = 0.3, t must be 0.65 and d2 0.09.
        const double X[2] = {c.x + c.off * 2 * c.x / len, c.x * c.x - c.off / len};
        KV_PROJ pr = {0, 0, nullptr};
        ASSERT_EQ(kv_crv_pt_proj(g.s, c.t0 < 0 ? nullptr : &c.t0, c.tol, X, &pr), 1);
        // The nearest point visited is taken, and the distance is flat at
        // the foot: t is good to about the root of the rounding.
        EXPECT_NEAR(pr.t, (c.x + 1) / 2, 1e-9);
        EXPECT_NEAR(pr.d2, c.off * c.off, 1e-14);
    }
}

TEST_F(Fit, FitsLieWithinTheTolerance)
{
    for (int n : {12, 150, 1200})
        for (bool wiggly : {false, true})
            for (double tol : {1e-2, 1e-4}) {
                V xs = samples(n, wiggly, 3);
                ListGuard l{list_of(xs, 3)};
                int err = -1;
                SplineGuard g{kv_bs_fit_pts(l.l, tol, nullptr, 0, nullptr, 0, 0, &err)};
                ASSERT_NE(g.s, nullptr);
                EXPECT_EQ(err, 0);
                // The interpolant has n - 1 spans and is the finest result, so a fit may reach
                // that count but not exceed it.
                EXPECT_LE(g.s->n, n - 1);
                EXPECT_LT(max_point_dist(g.s, xs), tol) << n << wiggly << tol;
            }
}

TEST_F(Fit, InitialSpanCountsOnAStraightLine)
{
    // A straight line is met at the first attempt, so the final span count reveals the initial
    // one. The pairs 10 and 11, and 100 and 101, sit on both sides of a step.
    struct Case {
        int n, spans;
    } cases[] = {{10, 2}, {11, 4}, {100, 4}, {101, 8}, {1001, 16}};
    for (const Case& c : cases) {
        V xs;
        for (int i = 0; i < c.n; ++i) xs.insert(xs.end(), {double(i), 2.0 * i, 0});
        ListGuard l{list_of(xs, 3)};
        int err = -1;
        SplineGuard g{kv_bs_fit_pts(l.l, 1e-6, nullptr, 0, nullptr, 0, 0, &err)};
        ASSERT_NE(g.s, nullptr);
        EXPECT_EQ(g.s->n, c.spans) << c.n;
    }
}

TEST_F(Fit, ATightFitReturnsTheInterpolant)
{
    // The zigzag cannot be met to 1e-9 with fewer spans, so the fit ends at the interpolant. The
    // control points must be equal exactly, not merely close.
    V xs = {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 1, 0, 4, -1, 0, 5, 0, 0};
    ListGuard l{list_of(xs, 3)};
    int err = -1;
    SplineGuard g{kv_bs_fit_pts(l.l, 1e-9, nullptr, 0, nullptr, 0, 0, &err)};
    SplineGuard I{kv_bs_interp_cub(l.l, nullptr, 0, nullptr, 0, 0, &err)};
    ASSERT_TRUE(g.s && I.s);
    EXPECT_EQ(g.s->n, 5);
    EXPECT_EQ(kvtest::points_of(g.s), kvtest::points_of(I.s));
}

TEST_F(Fit, PeriodicFitOfAClosedSketch)
{
    V xs;
    const int n = 200;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / (n - 1);
        xs.insert(xs.end(),
                  {(3 + std::cos(5 * a)) * std::cos(a), (3 + std::cos(5 * a)) * std::sin(a), 0});
    }
    // The last sample is overwritten with the first, so the sketch closes exactly and not just up
    // to the rounding in the angle.
    xs[3 * (n - 1)] = xs[0], xs[3 * (n - 1) + 1] = xs[1];
    ListGuard l{list_of(xs, 3)};
    int err = -1;
    SplineGuard g{kv_bs_fit_pts_per(l.l, 1e-3, 0, &err)};
    ASSERT_NE(g.s, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(g.s->form, 2);
    EXPECT_LT(g.s->n, n - 1);
    EXPECT_LT(max_point_dist(g.s, xs), 1e-3);
}

TEST_F(Fit, RefitOfAClosedCurveIsPeriodic)
{
    // A closed clamped cubic around a rounded square (first and last
    // control points equal).
    const V kn = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7};
    const V pts = {2, 0, 2, 2, 0, 2, -2, 2, -2, 0, -2, -2, 0, -2, 2, -2, 2, 0, 2, 0};
    SplineGuard src{kvtest::make_spline(2, 3, kn, pts, 0, 1)};
    ASSERT_NE(src.s, nullptr);
    int err = -1;
    SplineGuard g{kv_bs_refit(src.s, 0.001, &err)};
    ASSERT_NE(g.s, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(g.s->form, 2);
    KV_PROJ pr = {0, 0, nullptr};
    double worst = 0;
    for (int i = 0; i <= 2000; ++i) {
        double Q[2];
        kv_eval1_0(7.0 * i / 2000, src.s, Q);
        const double t0 = *g.s->node0->t;
        kv_crv_pt_proj(g.s, &t0, 1e-9, Q, &pr);
        worst = std::fmax(worst, std::sqrt(pr.d2));
    }
    EXPECT_LT(worst, 0.001);
}

TEST_F(Fit, SpanTestPassesOnlyWithinTheTolerance)
{
    // The reference: a cubic through five points on a line; the span: the
    // same line shifted by 0.01 across it.
    ListGuard l{list_of({0, 0, 1, 0, 2, 0, 3, 0, 4, 0}, 2)};
    int err = -1;
    SplineGuard ref{kv_bs_interp_cub(l.l, nullptr, 0, nullptr, 0, 0, &err)};
    // The reference is parametrised by chord length, so its x equals its parameter and its knots
    // 1, 2 and 3 lie inside this span. Each is 0.01 away, between the two tolerances tried.
    SplineGuard span{kvtest::make_spline(2, 1, {0.5, 3.5}, {0.5, 0.01, 3.5, 0.01})};
    ASSERT_TRUE(ref.s && span.s);
    EXPECT_EQ(kv_bez_near_bs(span.s, ref.s, 0.02), 1);
    EXPECT_EQ(kv_bez_near_bs(span.s, ref.s, 0.005), 0);
    // A span holding no reference knot passes at once.
    SplineGuard thin{kvtest::make_spline(2, 1, {1.2, 1.8}, {9, 9, 9, 9})};
    EXPECT_EQ(kv_bez_near_bs(thin.s, ref.s, 0.005), 1);
}

TEST_F(Fit, RefitSampleCounts)
{
    EXPECT_EQ(kv_refit_samples(0.0625), 8);
    EXPECT_EQ(kv_refit_samples(0.125), 17);
    EXPECT_EQ(kv_refit_samples(0.00005), 1025);
    // A tolerance of zero yields no samples; the refit itself returns null for it, as the end of
    // the next test checks.
    EXPECT_EQ(kv_refit_samples(0), 0);
}

TEST_F(Fit, RefitOfALongCurveStaysWithinTheTolerance)
{
    // Forty wiggly spans: the stated 17 samples alone would cut corners.
    V kn = {0, 0};
    V pts;
    for (int i = 0; i <= 40; ++i) kn.push_back(i);
    kn.insert(kn.end(), {40, 40});
    // With 45 knots, degree 3 needs 43 control points. Their y alternates between -1 and 1, so the
    // curve bends in every span.
    for (int i = 0; i < 43; ++i) pts.insert(pts.end(), {double(i), i % 2 ? 1.0 : -1.0, 0.1 * i});
    SplineGuard src{kvtest::make_spline(3, 3, kn, pts)};
    for (double tol : {0.2, 0.01}) {
        int err = -1;
        SplineGuard g{kv_bs_refit(src.s, tol, &err)};
        ASSERT_NE(g.s, nullptr);
        EXPECT_EQ(err, 0);
        KV_PROJ pr = {0, 0, nullptr};
        double worst = 0;
        // The 4001 samples put 100 steps in each of the 40 spans, so the error is measured between
        // the points used for fitting and not only at them.
        for (int i = 0; i <= 4000; ++i) {
            double Q[3];
            kv_eval1_0(40.0 * i / 4000, src.s, Q);
            const double t0 = *g.s->node0->t;
            kv_crv_pt_proj(g.s, &t0, 1e-9, Q, &pr);
            worst = std::fmax(worst, std::sqrt(pr.d2));
        }
        EXPECT_LT(worst, tol) << tol;
    }
    // A curve collapsed to a point.
    SplineGuard dot{kvtest::make_spline(2, 1, {0, 1}, {1, 1, 1, 1})};
    int err = -1;
    EXPECT_EQ(kv_bs_refit(dot.s, 0.01, &err), nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(kv_bs_refit(src.s, 0, &err), nullptr);
}

// JSON of a flat array of points, dim per row.
std::string rows_json(const V& v, int dim)
{
    std::ostringstream o;
    // Seventeen significant digits carry a double through text unchanged; fewer would add an error
    // of their own to the 1e-10 comparison. The values must be finite, since infinities and NaN
    // have no JSON form, and v must hold whole rows of dim.
    o.precision(17);
    o << "[";
    for (size_t i = 0; i < v.size(); i += dim) {
        o << (i ? ",[" : "[");
        for (int j = 0; j < dim; ++j) o << (j ? "," : "") << v[i + j];
        o << "]";
    }
    o << "]";
    return o.str();
}

std::string list_json(const V& v)
{
    std::ostringstream o;
    o.precision(17);
    o << "[";
    for (size_t i = 0; i < v.size(); ++i) o << (i ? "," : "") << v[i];
    o << "]";
    return o.str();
}

// The interpolants and a least-squares fit against scipy (which
// scripts/deps installs: a missing module fails the test).
TEST(Scipy, InterpolantsAndLeastSquaresAgree)
{
    std::ostringstream js;
    js << "[";
    // Counts the cases written and also decides the commas: the first open case gets none. The
    // periodic and least-squares blocks start with a comma outright, so they rely on an open case
    // coming before them.
    int ncases = 0;
    ListGuard l{list_of(kPts, 2)};
    const double Ts[2] = {0, 3}, Te[2] = {1, 1};
    struct Case {
        int k0, k1, param;
    } cases[] = {{2, 2, 0}, {3, 3, 0}, {2, 3, 1}, {3, 2, 2}, {0, 1, 0}};
    for (const Case& c : cases) {
        int err = -1;
        SplineGuard g{kv_bs_interp_cub(l.l, c.k0 == 2 ? Ts : nullptr, c.k0,
                                       c.k1 == 2 ? Te : nullptr, c.k1, c.param, &err)};
        ASSERT_NE(g.s, nullptr);
        V kn = kvtest::knots_of(g.s);
        kn = V(kn.begin() + 2, kn.end() - 2);
        V P = kvtest::points_of(g.s);
        const size_t L = P.size();
        V D0 = {3 * (P[2] - P[0]) / (kn[1] - kn[0]), 3 * (P[3] - P[1]) / (kn[1] - kn[0])};
        V D1 = {3 * (P[L - 2] - P[L - 4]) / (kn[5] - kn[4]),
                3 * (P[L - 1] - P[L - 3]) / (kn[5] - kn[4])};
        // A free end is sent as null in place of a derivative, and the other kinds send the
        // derivative read from the control points.
        js << (ncases++ ? "," : "") << "{\"name\":\"open" << c.k0 << c.k1 << c.param
           << "\",\"kind\":\"open\",\"x\":" << list_json(kn) << ",\"y\":" << rows_json(kPts, 2)
           << ",\"d0\":" << (c.k0 == 3 ? "null" : list_json(D0))
           << ",\"d1\":" << (c.k1 == 3 ? "null" : list_json(D1)) << ",\"cps\":" << rows_json(P, 2)
           << "}";
    }
    {
        V xs;
        const int n = 11;
        for (int i = 0; i < n - 1; ++i) {
            // The added sine makes the angles uneven. It shifts a step by at most 0.2 against a
            // base step of about 0.63, so they still increase and the points keep their order.
            const double a = 2 * M_PI * i / (n - 1) + 0.1 * std::sin(3.0 * i);
            xs.insert(xs.end(), {(2 + 0.4 * std::cos(3 * a)) * std::cos(a), 1.5 * std::sin(a),
                                 0.3 * std::sin(2 * a)});
        }
        xs.insert(xs.end(), {xs[0], xs[1], xs[2]});
        ListGuard pl{list_of(xs, 3)};
        for (int param : {0, 1, 2}) {
            int err = -1;
            SplineGuard g{kv_bs_interp_cub_per(pl.l, param, &err)};
            ASSERT_NE(g.s, nullptr);
            V kn = kvtest::knots_of(g.s);
            const double P = kn[n + 1] - kn[2];
            V x(kn.begin() + 2, kn.begin() + 2 + n);
            // A full cubic knot vector has one more knot at each end than the library stores. The
            // one in front lies three before the start, so it is kn[n - 2], three before the end,
            // less the period; the one behind is kn[5] plus the period.
            V t = kn;
            t.insert(t.begin(), kn[n - 2] - P);
            t.push_back(kn[5] + P);
            js << ",{\"name\":\"periodic" << param
               << "\",\"kind\":\"periodic\",\"x\":" << list_json(x) << ",\"y\":" << rows_json(xs, 3)
               << ",\"t\":" << list_json(t) << ",\"cps\":" << rows_json(kvtest::points_of(g.s), 3)
               << "}";
            ++ncases;
        }
    }
    {
        const V kn = {0, 0, 0, 0.7, 1.5, 3, 3.2, 4, 4, 4};
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u01(0, 4);
        V u, ys;
        for (int i = 0; i < 80; ++i) u.push_back(u01(rng));
        // Sorting comes before the values are computed, so each row of ys belongs to its own
        // parameter.
        std::sort(u.begin(), u.end());
        for (double x : u) ys.insert(ys.end(), {std::sin(2 * x), x * x / 8});
        // The pointers are collected only once ys is complete, because growing the vector could
        // move its storage and leave them dangling.
        std::vector<const double*> pp;
        for (size_t i = 0; i < u.size(); ++i) pp.push_back(&ys[2 * i]);
        SplineGuard g{kvtest::make_spline(2, 3, kn, V(16, 0.0))};
        int err = -1;
        // The fit keeps the knots and replaces the zero control points of the spline in place.
        kv_bs_lsq_fit(g.s, static_cast<int>(u.size()), u.data(), pp.data(), 0, 0, &err);
        ASSERT_EQ(err, 0);
        V t = kn;
        t.insert(t.begin(), 0.0);
        t.push_back(4.0);
        js << ",{\"name\":\"lsq\",\"kind\":\"lsq\",\"x\":" << list_json(u)
           << ",\"y\":" << rows_json(ys, 2) << ",\"t\":" << list_json(t)
           << ",\"cps\":" << rows_json(kvtest::points_of(g.s), 2) << "}";
        ++ncases;
    }
    js << "]";
    // The name must be a writable array ending in six X characters, because mkstemp fills them in
    // to create a file that did not exist before.
    char path[] = "/tmp/kv_scipy_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    std::fputs(js.str().c_str(), f);
    // Closing the stream flushes its buffer and also closes fd, which fdopen took over. It has to
    // happen before the script starts, or the script could read an incomplete file.
    std::fclose(f);
    // Error output is merged into the pipe, so a Python traceback ends up in out and is shown by
    // the failure messages.
    const std::string command =
        std::string("/usr/bin/python3 " BRONT_SOURCE_DIR "/tests/kv/interp_scipy.py ") + path +
        " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    // The pipe is read to its end before pclose, since a script still writing into a full pipe
    // would never exit. A nonzero status is reported with the whole output.
    EXPECT_EQ(pclose(p), 0) << out;
    std::remove(path);
    std::istringstream in(out);
    std::string word, name;
    double diff;
    int seen = 0;
    // Each result is a triple of the word case, a name and a difference. Stray text among them
    // fails the check on the first word.
    while (in >> word >> name >> diff) {
        ASSERT_EQ(word, "case") << out;
        EXPECT_LT(diff, 1e-10) << name;
        ++seen;
    }
    // Guards against a script that exits normally but skips cases: five open, three periodic and
    // one least-squares case make nine.
    EXPECT_EQ(seen, ncases) << out;
}

}  // namespace

}  // namespace interp_fit_test
