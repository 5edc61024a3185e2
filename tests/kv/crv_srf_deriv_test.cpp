// Derivatives of curves on surfaces, of projected and intersection curves
// and of inverse parameter maps against closed forms: composed polynomials,
// projections onto a plane and a sphere (finite differences of the closed
// foot point), two perpendicular cylinders against their parametrised
// intersection, and the singular cases.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/eval/surface/kv_crv_srf_deriv.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"

namespace crv_srf_deriv_test {

namespace {

// GoogleTest builds a fresh fixture for each TEST_F, so the library's globals are set up again
// before each test and no test leans on the order in which they run.
class CrvSrfDeriv : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

// Input or output grid of partials, together with the root through which the library reaches it.
// Values written through at() are what the library sees through root, so a Grid should stay where
// it was built: a member-wise copy would keep the root of the original.
struct Grid {
    KV_SPT_GRID5 g;
    KV_SPOINT* root;
    Grid()
    {
        // The zeros are written after the init call, so a test has to set only the partials that
        // differ from zero; the sparse grids further down count on this.
        root = kv_init_spt_d5(&g);
        for (auto& a : g.v)
            for (auto& b : a)
                for (double& x : b) x = 0.0;
    }
    // j is the order in u and i the order in v, so at(2, 1) is Suuv.
    double* at(int j, int i) { return g.v[j][i]; }
};

// A derivative list backed by plain rows: row k holds the k-th derivative itself, not the Taylor
// coefficient. The eight rows leave one spare row past order 6 for the overrun check. As with
// Grid, head is tied to this object's own arrays.
struct List {
    KV_CPOINT nodes[8];
    double v[8][3] = {};
    KV_DLIST* head;
    List() { head = kv_set_cpt_array(nodes, &v[0][0], 7, 3); }
};

// Gives 1 for k = 0 and k = 1, as the loop starts at 2; it turns a Taylor coefficient into a
// derivative and back.
double fact(int k)
{
    double f = 1;
    for (int i = 2; i <= k; ++i) f *= i;
    return f;
}

// x^(n)/ (n - k)! style falling factorial n (n - 1) ... (n - k + 1).
double falling(int n, int k)
{
    // The empty product gives 1 for k = 0, and a factor of zero turns up once k > n: falling(5, 2)
    // = 5 * 4 = 20, falling(1, 2) = 1 * 0 = 0.
    double f = 1;
    for (int i = 0; i < k; ++i) f *= n - i;
    return f;
}

using Poly = std::vector<double>;  // coefficients by rising power, truncated

// Product cut off after the power top. The result has top + 1 coefficients whatever the sizes of a
// and b, and the dropped powers cannot affect the kept ones, because a product only raises powers.
Poly mul(const Poly& a, const Poly& b, int top)
{
    Poly c(static_cast<size_t>(top) + 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size() && i + j <= static_cast<size_t>(top); ++j) c[i + j] += a[i] * b[j];
    return c;
}

// A polynomial surface: component c is sum a[c][J][K] u^J v^K, J + K <= 5.
struct PolySrf {
    // Entries with J + K > 5 stay zero and are skipped by the loops, so the partials up to total
    // order 5 describe the surface completely.
    double a[3][6][6] = {};
    PolySrf()
    {
        unsigned s = 7;
        for (auto& comp : a)
            for (int J = 0; J < 6; ++J)
                for (int K = 0; J + K < 6; ++K) {
                    // A fixed seed and unsigned wrap-around give the same coefficients on each
                    // run. The remainder 0 .. 2000 maps to -1.0 .. 1.0 in steps of 0.001.
                    s = s * 1103515245u + 12345u;
                    comp[J][K] = ((s >> 8) % 2001) / 1000.0 - 1.0;
                }
    }
    // d^(j + i) / du^j dv^i at (u, v).
    void partial(double u, double v, int j, int i, double* out) const
    {
        // Powers below j or i vanish under the derivative, so the sums start there, which also
        // keeps the exponents of pow from going negative. For example u^2 v^3 with j = i = 1 gives
        // 2 * 3 * u * v^2.
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int J = j; J < 6; ++J)
                for (int K = i; J + K < 6; ++K)
                    s += a[c][J][K] * falling(J, j) * falling(K, i) * std::pow(u, J - j) *
                         std::pow(v, K - i);
            out[c] = s;
        }
    }
    void fill(Grid* g, double u, double v) const
    {
        // Fills the 21 partials of total order up to 5, the triangle j + i <= 5.
        for (int j = 0; j <= 5; ++j)
            for (int i = 0; i + j <= 5; ++i) partial(u, v, j, i, g->at(j, i));
    }
};

// Substitutes U(s) and V(s) into the surface polynomial, reads the exact derivatives at s = 0 off
// the coefficients, and compares them with what the chain rule makes of the grid and the parameter
// derivatives.
TEST_F(CrvSrfDeriv, ChainRuleMatchesComposedPolynomials)
{
    const PolySrf S;
    const double u0 = 0.3, v0 = -0.4;
    // u(s) = u0 + sum cu[k] s^k, v likewise.
    const Poly U{u0, 0.7, -0.4, 0.25, 0.3, -0.2, 0.1}, V{v0, -0.5, 0.6, -0.3, 0.2, 0.15, -0.1};
    const int top = 6;
    // Truth: C(s) composed as polynomials.
    Poly C[3];
    for (int c = 0; c < 3; ++c) {
        C[c].assign(top + 1, 0.0);
        // Up holds U^J and term holds U^J V^K, each obtained from the one before by a single
        // truncated product. U and V carry u0 and v0 as constant terms, so the surface is composed
        // in its own coordinates, without a shift.
        Poly Up{1.0};
        for (int J = 0; J < 6; ++J) {
            Poly term = Up;
            for (int K = 0; J + K < 6; ++K) {
                // The very first term is the constant 1 with a single coefficient, hence the
                // second bound; later terms have top + 1 coefficients.
                for (int k = 0; k <= top && k < static_cast<int>(term.size()); ++k)
                    C[c][k] += S.a[c][J][K] * term[k];
                term = mul(term, V, top);
            }
            Up = mul(Up, U, top);
        }
    }
    Grid g;
    S.fill(&g, u0, v0);
    List uv;
    for (int k = 0; k <= 6; ++k) {
        // Coefficient times k! is the k-th derivative at s = 0, the form the list expects: the s^2
        // coefficient -0.4 of U becomes u'' = -0.8.
        uv.v[k][0] = fact(k) * U[k];
        uv.v[k][1] = fact(k) * V[k];
    }
    for (int n = 0; n <= 6; ++n) {
        // The rows are preset to 99 so that a row the call fails to write, or one written past
        // order n, shows up. For n = 6 the row looked at is 7, the last one.
        List out;
        for (auto& row : out.v)
            for (double& x : row) x = 99.0;
        kv_crv_on_srf_derivs(uv.head, g.root, out.head, n, 3);
        for (int k = 0; k <= n; ++k)
            for (int c = 0; c < 3; ++c) {
                // The contract has derivatives up to order 4 only; rows 5 and 6, when asked for,
                // must be overwritten with zero rather than left at 99.
                const double want = k <= 4 ? fact(k) * C[c][k] : 0.0;
                EXPECT_NEAR(out.v[k][c], want, 1e-11 * (1 + std::fabs(want))) << "n " << n << " k " << k;
            }
        EXPECT_EQ(out.v[n + 1][0], 99.0) << "past order n";
    }
}

TEST_F(CrvSrfDeriv, StatedChainRuleCases)
{
    const PolySrf S;
    Grid g;
    S.fill(&g, 0.1, 0.2);
    // u = t, v = const: the u partials.
    List line, out;
    // Only u' is set, so C^(k) reduces to the k-th partial in u. Row 0 stays zero although the
    // grid belongs to (0.1, 0.2); the comparison begins at order 1.
    line.v[1][0] = 1.0;
    kv_crv_on_srf_derivs(line.head, g.root, out.head, 5, 3);
    for (int k = 1; k <= 4; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.v[k][c], g.at(k, 0)[c], 1e-14);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out.v[5][c], 0.0);
    // u' = v' = 0: C' = 0, C'' = u'' Su + v'' Sv.
    List still;
    // With zero first derivatives each product term of the second order drops out, leaving 0.5 Su
    // - 2 Sv.
    still.v[2][0] = 0.5;
    still.v[2][1] = -2.0;
    kv_crv_on_srf_derivs(still.head, g.root, out.head, 2, 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out.v[1][c], 0.0);
        EXPECT_NEAR(out.v[2][c], 0.5 * g.at(1, 0)[c] - 2.0 * g.at(0, 1)[c], 1e-14);
    }
    // u = t, v = t^2 on a grid of Suv alone: C''' = 6 Suv.
    Grid m;
    const double Suv[3] = {1.0, 2.0, -3.0};
    for (int c = 0; c < 3; ++c) m.at(1, 1)[c] = Suv[c];
    List par;
    // Derivatives at t = 0: u' = 1, v' = 0, v'' = 2. The mixed term of the third order is 3 (u'
    // v'' + u'' v') Suv = 3 * 2 * Suv, so the expected vector is (6, 12, -18).
    par.v[1][0] = 1.0;
    par.v[1][1] = 0.0;
    par.v[2][1] = 2.0;
    kv_crv_on_srf_derivs(par.head, m.root, out.head, 3, 3);
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(out.v[3][c], 6.0 * Suv[c]);
}

// Derivatives 0 .. n of f at t by the polynomial through 9 samples h apart.
std::vector<double> fd_derivs(const std::function<double(double)>& f, double t, double h, int n)
{
    // Nine samples fix a polynomial of degree 8, so n may be at most 8. The system is set up in
    // the scaled variable s = -4 .. 4, not in t, which keeps the matrix entries independent of the
    // tiny step h.
    const int m = 9;
    double A[m][m + 1];
    for (int r = 0; r < m; ++r) {
        const double s = r - 4;
        double p = 1;
        for (int c = 0; c < m; ++c, p *= s) A[r][c] = p;
        A[r][m] = f(t + s * h);
    }
    // Gauss-Jordan elimination with row pivoting. Each column is cleared above and below the
    // pivot, so no back substitution is needed; f is the extra last column.
    for (int c = 0; c < m; ++c) {
        int piv = c;
        for (int r = c + 1; r < m; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
        for (int k = 0; k <= m; ++k) std::swap(A[c][k], A[piv][k]);
        for (int r = 0; r < m; ++r)
            if (r != c) {
                const double q = A[r][c] / A[c][c];
                for (int k = c; k <= m; ++k) A[r][k] -= q * A[c][k];
            }
    }
    std::vector<double> d(static_cast<size_t>(n) + 1);
    // Unknown k is the coefficient of s^k with s = (t' - t) / h, so k! / h^k converts it to the
    // derivative in t. This division magnifies rounding as k grows, which is why the comparisons
    // with these values use 1e-6.
    for (int k = 0; k <= n; ++k) d[k] = A[k][m] / A[k][k] * fact(k) / std::pow(h, k);
    return d;
}

// The sphere R (cos v cos u, cos v sin u, sin v) about the origin.
void sphere_grid(double R, double u, double v, Grid* g)
{
    for (int j = 0; j <= 5; ++j)
        for (int i = 0; i + j <= 5; ++i) {
            // Each derivative of sine or cosine is a shift by a quarter turn, so one formula
            // serves all orders.
            const double cv = std::cos(v + i * M_PI / 2), sv = std::sin(v + i * M_PI / 2);
            const double cu = std::cos(u + j * M_PI / 2), su = std::sin(u + j * M_PI / 2);
            double* p = g->at(j, i);
            p[0] = R * cv * cu;
            p[1] = R * cv * su;
            // z does not depend on u, so any partial with j > 0 is zero there.
            p[2] = j == 0 ? R * sv : 0.0;
        }
}

std::array<double, 3> space_curve(double t)
{
    // At t = 0.4 this is (2.432, -0.04, 1.0192), about 2.64 from the origin and so clear of the
    // sphere of radius 1.3. x stays positive around it, which keeps the atan2 longitude away from
    // its jump.
    return {2.0 + t + 0.2 * t * t, 0.5 * t * t - 0.3 * t, 1.0 + 0.3 * t * t * t};
}

TEST_F(CrvSrfDeriv, ProjectionOntoPlaneAndSphere)
{
    const double t0 = 0.4, R = 1.3;
    List C;
    for (int c = 0; c < 3; ++c) {
        // Rows 0 .. 3 are filled for each requested order n, so the curve data is the same
        // throughout and only the output order varies.
        const auto d = fd_derivs([c](double t) { return space_curve(t)[c]; }, t0, 0.01, 3);
        for (int k = 0; k <= 3; ++k) C.v[k][c] = d[k];
    }
    // Sphere: the foot is R C / |C|, (u, v) its longitude and latitude.
    auto foot = [R](double t) {
        const auto X = space_curve(t);
        const double l = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
        return std::array<double, 3>{R * X[0] / l, R * X[1] / l, R * X[2] / l};
    };
    auto uvf = [](double t, int i) {
        const auto X = space_curve(t);
        return i == 0 ? std::atan2(X[1], X[0]) : std::asin(X[2] / std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]));
    };
    Grid g;
    sphere_grid(R, uvf(t0, 0), uvf(t0, 1), &g);
    for (int n = 0; n <= 3; ++n) {
        SCOPED_TRACE(n);
        List uv, F, D;
        // The foot's parameters are known to the caller through the grid; row 0 of uv must come
        // back as it was, and only the derivatives from order 1 on are written.
        uv.v[0][0] = 42.0;
        ASSERT_EQ(kv_proj_crv_derivs(C.head, g.root, uv.head, F.head, D.head, n), 0);
        EXPECT_EQ(uv.v[0][0], 42.0);
        for (int i = 0; i < 2; ++i) {
            const auto d = fd_derivs([&](double t) { return uvf(t, i); }, t0, 0.01, n);
            for (int k = 1; k <= n; ++k) EXPECT_NEAR(uv.v[k][i], d[k], 1e-6 * (1 + std::fabs(d[k]))) << k;
        }
        for (int c = 0; c < 3; ++c) {
            const auto d = fd_derivs([&](double t) { return foot(t)[c]; }, t0, 0.01, n);
            for (int k = 0; k <= n; ++k) {
                EXPECT_NEAR(F.v[k][c], d[k], 1e-6 * (1 + std::fabs(d[k]))) << k;
                // D is foot minus curve, in this sign, at order 0 as well as for the derivatives.
                EXPECT_NEAR(D.v[k][c], d[k] - C.v[k][c], 1e-6 * (1 + std::fabs(d[k]))) << k;
            }
        }
        // Row n + 1 was zero from the start and must still be.
        EXPECT_EQ(F.v[n + 1][0], 0.0);
    }
    // A plane O + u A + v B (oblique, not unit) and a curve on it and off it.
    const double O[3] = {1, 2, 3}, A[3] = {1, 0.5, 0}, B[3] = {0.3, 2, 0}, Nz[3] = {0, 0, 1};
    Grid p;
    // Row k of x, y and z is the k-th derivative of the curve's components along A, B and the
    // normal. Since Nz is perpendicular to A and B, the foot's parameter derivatives must be x and
    // y exactly, even though A . B = 1.3 is not zero.
    const double x[4] = {0.7, 1.1, -0.6, 0.9}, y[4] = {-0.2, 0.4, 1.3, -0.5}, z[4] = {0.5, -0.3, 0.8, 2.0};
    for (int c = 0; c < 3; ++c) {
        p.at(0, 0)[c] = O[c] + x[0] * A[c] + y[0] * B[c];
        p.at(1, 0)[c] = A[c];
        p.at(0, 1)[c] = B[c];
    }
    // With lift 0 the curve lies in the plane and D vanishes; with lift 1 the offset is not zero,
    // yet uv must come out the same.
    for (double lift : {0.0, 1.0}) {
        List Cp, uv, F, D;
        for (int k = 0; k <= 3; ++k)
            for (int c = 0; c < 3; ++c)
                Cp.v[k][c] = (k == 0 ? O[c] : 0.0) + x[k] * A[c] + y[k] * B[c] + lift * z[k] * Nz[c];
        ASSERT_EQ(kv_proj_crv_derivs(Cp.head, p.root, uv.head, F.head, D.head, 3), 0);
        for (int k = 0; k <= 3; ++k) {
            if (k > 0) {
                EXPECT_NEAR(uv.v[k][0], x[k], 1e-13);
                EXPECT_NEAR(uv.v[k][1], y[k], 1e-13);
            }
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(D.v[k][c], -lift * z[k] * Nz[c], 1e-13);
                EXPECT_NEAR(F.v[k][c], Cp.v[k][c] - lift * z[k] * Nz[c], 1e-13);
            }
        }
    }
}

// The saddle (u, v, uv): its mixed partial Suv = (0, 0, 1) meets the offset
// from a curve lying above it, which the sphere and the plane never show.
TEST_F(CrvSrfDeriv, ProjectionOntoASaddleUsesTheMixedPartial)
{
    // Newton supplies the foot at each sample point, and fd_derivs then differentiates that
    // numeric foot to give the reference values.
    const double t0 = 0.4;
    auto X = [](double t) {
        return std::array<double, 3>{0.8 + t + 0.2 * t * t, 0.5 + 0.5 * t * t - 0.3 * t,
                                     1.5 + 0.3 * t * t * t};
    };
    // The foot by Newton on (S - X).Su = (S - X).Sv = 0, from the point below X.
    auto foot_uv = [&X](double t) {
        const auto P = X(t);
        double u = P[0], v = P[1];
        for (int it = 0; it < 60; ++it) {
            const double d[3] = {u - P[0], v - P[1], u * v - P[2]};
            // f1 and f2 are the two orthogonality conditions, with Su = (1, 0, v) and Sv = (0, 1,
            // u) written out.
            const double f1 = d[0] + d[2] * v, f2 = d[1] + d[2] * u;
            // The Jacobian is symmetric. Its off-diagonal entry is Su . Sv + (S - X) . Suv = u v +
            // d[2]; the diagonal has no such extra term because Suu and Svv are zero.
            const double j11 = 1 + v * v, j22 = 1 + u * u, j12 = u * v + d[2];
            const double det = j11 * j22 - j12 * j12;
            u -= (j22 * f1 - j12 * f2) / det;
            v -= (j11 * f2 - j12 * f1) / det;
        }
        return std::array<double, 2>{u, v};
    };
    const auto uv0 = foot_uv(t0);
    const double u = uv0[0], v = uv0[1];
    {
        const auto P = X(t0);
        // If the gap were near zero, the product of the offset with Suv would vanish, and the test
        // would pass even with the mixed partial left out.
        ASSERT_GT(std::fabs(u * v - P[2]), 0.1) << "the curve must lie off the saddle";
    }
    Grid g;
    const double S[3] = {u, v, u * v}, Su[3] = {1, 0, v}, Sv[3] = {0, 1, u}, Suv[3] = {0, 0, 1};
    // These four entries are the whole Taylor expansion of the saddle; the zeros left by Grid are
    // exact for the rest.
    for (int c = 0; c < 3; ++c) {
        g.at(0, 0)[c] = S[c];
        g.at(1, 0)[c] = Su[c];
        g.at(0, 1)[c] = Sv[c];
        g.at(1, 1)[c] = Suv[c];
    }
    List C;
    for (int c = 0; c < 3; ++c) {
        const auto d = fd_derivs([&X, c](double t) { return X(t)[c]; }, t0, 0.01, 3);
        for (int k = 0; k <= 3; ++k) C.v[k][c] = d[k];
    }
    for (int n = 0; n <= 3; ++n) {
        SCOPED_TRACE(n);
        List uv, F, D;
        ASSERT_EQ(kv_proj_crv_derivs(C.head, g.root, uv.head, F.head, D.head, n), 0);
        for (int i = 0; i < 2; ++i) {
            const auto d = fd_derivs([&](double t) { return foot_uv(t)[i]; }, t0, 0.01, n);
            for (int k = 1; k <= n; ++k)
                EXPECT_NEAR(uv.v[k][i], d[k], 1e-6 * (1 + std::fabs(d[k]))) << k;
        }
        auto foot = [&](double t, int c) {
            const auto q = foot_uv(t);
            return c == 0 ? q[0] : c == 1 ? q[1] : q[0] * q[1];
        };
        for (int c = 0; c < 3; ++c) {
            const auto d = fd_derivs([&](double t) { return foot(t, c); }, t0, 0.01, n);
            for (int k = 0; k <= n; ++k)
                EXPECT_NEAR(F.v[k][c], d[k], 1e-6 * (1 + std::fabs(d[k]))) << k;
        }
    }
}

TEST_F(CrvSrfDeriv, ProjectionFromACylindersAxisIsSingular)
{
    // (R cos u, R sin u, v) and the curve (0, 0, t) on its axis.
    const double R = 2.0, u = 0.3, v = 0.5;
    Grid g;
    // On the axis S - X = R (cos u, sin u, 0) and Suu is its negative, so Su . Su + (S - X) . Suu
    // = 4 - 4 = 0: the foot's equations have no unique solution for u'.
    for (int j = 0; j <= 4; ++j) {
        g.at(j, 0)[0] = R * std::cos(u + j * M_PI / 2);
        g.at(j, 0)[1] = R * std::sin(u + j * M_PI / 2);
    }
    g.at(0, 0)[2] = v;
    g.at(0, 1)[2] = 1.0;
    List C, uv, F, D;
    C.v[0][2] = v;
    C.v[1][2] = 1.0;
    // The sevens show that a failing call writes to none of the three lists.
    for (auto* L : {&uv, &F, &D})
        for (auto& row : L->v)
            for (double& x : row) x = 7.0;
    EXPECT_EQ(kv_proj_crv_derivs(C.head, g.root, uv.head, F.head, D.head, 1), 1);
    for (auto* L : {&uv, &F, &D})
        for (auto& row : L->v)
            for (double x : row) EXPECT_EQ(x, 7.0);
    EXPECT_EQ(kv_proj_crv_derivs(C.head, g.root, uv.head, F.head, D.head, 4), 1);
}

// Cylinder 1 (2 cos u, 2 sin u, v) about z, cylinder 2 (v, sin u, cos u)
// about x; they meet along X(a) = (sqrt(4 - sin^2 a), sin a, cos a).
struct Cylinders {
    Grid g1, g2;
    double X[4][3];  // d^k X / da^k
    explicit Cylinders(double a)
    {
        const double s = std::sin(a), c = std::cos(a);
        // G is the radicand of x, and G1 .. G3 are its derivatives in a. G is at least 3, so the
        // divisions by powers of x below cannot meet zero.
        const double G = 4 - s * s, G1 = -std::sin(2 * a), G2 = -2 * std::cos(2 * a),
                     G3 = 4 * std::sin(2 * a);
        const double x = std::sqrt(G);
        const double xs[4] = {x, G1 / (2 * x), G2 / (2 * x) - G1 * G1 / (4 * x * x * x),
                              G3 / (2 * x) - 0.75 * G1 * G2 / (x * x * x) +
                                  0.375 * G1 * G1 * G1 / (x * x * x * x * x)};
        const double ys[4] = {s, c, -s, -c}, zs[4] = {c, -s, -c, s};
        for (int k = 0; k < 4; ++k) X[k][0] = xs[k], X[k][1] = ys[k], X[k][2] = zs[k];
        // Chosen so that 2 cos u1 = x and 2 sin u1 = s, which holds as x^2 + s^2 = 4. Both grids
        // therefore describe their surface at the same point X(a).
        const double u1 = std::atan2(s, x);
        for (int j = 0; j <= 4; ++j) {
            g1.at(j, 0)[0] = 2 * std::cos(u1 + j * M_PI / 2);
            g1.at(j, 0)[1] = 2 * std::sin(u1 + j * M_PI / 2);
            g2.at(j, 0)[1] = std::sin(a + j * M_PI / 2);
            g2.at(j, 0)[2] = std::cos(a + j * M_PI / 2);
        }
        g1.at(0, 0)[2] = c;
        g1.at(0, 1)[2] = 1.0;
        g2.at(0, 0)[0] = x;
        g2.at(0, 1)[0] = 1.0;
    }
};

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST_F(CrvSrfDeriv, IntersectionOfPerpendicularCylinders)
{
    const double a = 0.7;
    Cylinders cy(a);
    const double q[3] = {0.2, 0.9, -0.4};
    // w = q . X'(a), about 0.89, is the speed of the new parameter q . X along a. Dividing by it
    // gives the derivative X1; differentiating X1 in a and dividing by w once more gives X2.
    const double w = dot(q, cy.X[1]);
    double X1[3], X2[3];
    for (int c = 0; c < 3; ++c) {
        X1[c] = cy.X[1][c] / w;
        X2[c] = (cy.X[2][c] * w - cy.X[1][c] * dot(q, cy.X[2])) / (w * w * w);
    }
    for (int n = 0; n <= 2; ++n) {
        List out;
        int st = -1;
        kv_ssx_crv_derivs(cy.g1.root, cy.g2.root, out.head, q, n, &st);
        EXPECT_EQ(st, 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(out.v[0][c], cy.X[0][c], 1e-14);
            if (n >= 1) {
                EXPECT_NEAR(out.v[1][c], X1[c], 1e-13);
            }
            if (n >= 2) {
                EXPECT_NEAR(out.v[2][c], X2[c], 1e-12);
            }
        }
        if (n >= 1) {
            // This is the condition that fixes the parametrisation: the tangent is scaled so that
            // its product with q is 1.
            EXPECT_NEAR(dot(q, out.v[1]), 1.0, 1e-14);
        }
    }
    // Order 3 is refused with nothing written; so is an order below 0.
    for (int n : {3, -1}) {
        List out;
        out.v[0][0] = 5.0;
        int st = 0;
        kv_ssx_crv_derivs(cy.g1.root, cy.g2.root, out.head, q, n, &st);
        EXPECT_EQ(st, 2);
        EXPECT_EQ(out.v[0][0], 5.0);
    }
    // q across the curve: no parametrisation with q . X' = 1.
    const double t[3] = {cy.X[1][0], cy.X[1][1], cy.X[1][2]};
    // qs . t = t[1] t[0] - t[0] t[1] = 0, so no multiple of the tangent can reach a product of 1.
    const double qs[3] = {t[1], -t[0], 0.0};
    List out;
    out.v[1][0] = 5.0;
    int st = 0;
    kv_ssx_crv_derivs(cy.g1.root, cy.g2.root, out.head, qs, 1, &st);
    EXPECT_NE(st, 0);
    EXPECT_EQ(out.v[1][0], 5.0);
}

TEST_F(CrvSrfDeriv, EdgeIntersectionDerivativesFollowTheEdgeCurve)
{
    const double a = 0.7;
    Cylinders cy(a);
    // B is the intersection curve itself in its own parameter: the edge's
    // derivatives come out as B's.
    List B;
    for (int k = 0; k <= 3; ++k)
        for (int c = 0; c < 3; ++c) B.v[k][c] = cy.X[k][c];
    // Row 1 of edge is both input and output: it brings in q, and from order 1 on it is
    // overwritten by the derivative. B sets the speed, so the result is X' itself rather than X'
    // scaled to q . X' = 1.
    for (int n = 0; n <= 2; ++n) {
        List edge;
        const double q[3] = {0.3, 0.8, 0.1};
        for (int c = 0; c < 3; ++c) edge.v[1][c] = q[c];
        int st = -1;
        kv_ssx_crv_derivs_te(cy.g1.root, cy.g2.root, edge.head, B.head, n, &st);
        EXPECT_EQ(st, 0);
        for (int k = 0; k <= n; ++k)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(edge.v[k][c], cy.X[k][c], 1e-11) << n << " " << k;
    }
    List edge;
    edge.v[1][0] = 1.0;
    edge.v[2][0] = 9.0;
    int st = 0;
    kv_ssx_crv_derivs_te(cy.g1.root, cy.g2.root, edge.head, B.head, 3, &st);
    // A refused order leaves the edge list alone, including the direction in row 1.
    EXPECT_EQ(st, 2);
    EXPECT_EQ(edge.v[2][0], 9.0);
    EXPECT_EQ(edge.v[1][0], 1.0);
}

// P(u, v) = (u + 0.3 v^2 + 0.1 u v, v - 0.2 u^2 + 0.05 u v).
void planar_map(double u, double v, double* P)
{
    P[0] = u + 0.3 * v * v + 0.1 * u * v;
    P[1] = v - 0.2 * u * u + 0.05 * u * v;
}

// Its inverse by Newton from (x, y).
void inverse(double x, double y, double* uv)
{
    // The map differs from the identity by small quadratic terms only, so the target itself serves
    // as the starting point near the origin.
    double u = x, v = y;
    for (int it = 0; it < 50; ++it) {
        double P[2];
        planar_map(u, v, P);
        // a, b, c, d are the Jacobian entries by rows: P0 by u and v, then P1 by u and v. The step
        // below solves the 2 x 2 system by Cramer's rule.
        const double a = 1 + 0.1 * v, b = 0.6 * v + 0.1 * u, c = -0.4 * u + 0.05 * v, d = 1 + 0.05 * u;
        const double det = a * d - b * c, rx = P[0] - x, ry = P[1] - y;
        u -= (d * rx - b * ry) / det;
        v -= (a * ry - c * rx) / det;
    }
    uv[0] = u;
    uv[1] = v;
}

TEST_F(CrvSrfDeriv, InverseMapAgainstNumericInverse)
{
    const double u = 0.4, v = -0.3;
    Grid g;
    // The map has two components; the third one of the grid stays zero.
    planar_map(u, v, g.at(0, 0));
    const double xu[2] = {1 + 0.1 * v, -0.4 * u + 0.05 * v}, xv[2] = {0.6 * v + 0.1 * u, 1 + 0.05 * u};
    for (int c = 0; c < 2; ++c) g.at(1, 0)[c] = xu[c], g.at(0, 1)[c] = xv[c];
    g.at(2, 0)[0] = 0.0, g.at(2, 0)[1] = -0.4;
    g.at(1, 1)[0] = 0.1, g.at(1, 1)[1] = 0.05;
    g.at(0, 2)[0] = 0.6, g.at(0, 2)[1] = 0.0;
    Grid out;
    ASSERT_EQ(kv_inv_map_d2(g.root, out.root), 0);
    // With h = 1e-4 the second differences divide by 1e-8, so rounding of the inverse is magnified
    // far more than in the first ones; hence 1e-5 against 1e-7 in the tolerances.
    const double x = g.at(0, 0)[0], y = g.at(0, 0)[1], h = 1e-4;
    auto G = [](double px, double py, int i) {
        double r[2];
        inverse(px, py, r);
        return r[i];
    };
    for (int i = 0; i < 2; ++i) {
        const double gx = (G(x + h, y, i) - G(x - h, y, i)) / (2 * h);
        const double gy = (G(x, y + h, i) - G(x, y - h, i)) / (2 * h);
        const double gxx = (G(x + h, y, i) - 2 * G(x, y, i) + G(x - h, y, i)) / (h * h);
        const double gyy = (G(x, y + h, i) - 2 * G(x, y, i) + G(x, y - h, i)) / (h * h);
        const double gxy =
            (G(x + h, y + h, i) - G(x + h, y - h, i) - G(x - h, y + h, i) + G(x - h, y - h, i)) /
            (4 * h * h);
        // In the output grid the roles are swapped: the indices count derivatives in x and y, and
        // the components are u and v.
        EXPECT_NEAR(out.at(1, 0)[i], gx, 1e-7);
        EXPECT_NEAR(out.at(0, 1)[i], gy, 1e-7);
        EXPECT_NEAR(out.at(2, 0)[i], gxx, 1e-5);
        EXPECT_NEAR(out.at(1, 1)[i], gxy, 1e-5);
        EXPECT_NEAR(out.at(0, 2)[i], gyy, 1e-5);
    }
    Grid first;
    ASSERT_EQ(kv_inv_map_d1(g.root, first.root), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(first.at(1, 0)[i], out.at(1, 0)[i]);
        EXPECT_DOUBLE_EQ(first.at(0, 1)[i], out.at(0, 1)[i]);
    }
    // Parallel partials.
    Grid flat, o2;
    // Partials (1, 1) and (2, 2) have determinant 1 * 2 - 2 * 1 = 0, so no inverse exists; both
    // routines return 1 and keep the 3 in the output.
    flat.at(1, 0)[0] = flat.at(1, 0)[1] = 1.0;
    flat.at(0, 1)[0] = flat.at(0, 1)[1] = 2.0;
    o2.at(1, 0)[0] = 3.0;
    EXPECT_EQ(kv_inv_map_d1(flat.root, o2.root), 1);
    EXPECT_EQ(kv_inv_map_d2(flat.root, o2.root), 1);
    EXPECT_EQ(o2.at(1, 0)[0], 3.0);
}

TEST_F(CrvSrfDeriv, LocalQuadricOfGraphsSkewedMapsAndASphere)
{
    double r0[3], r1[2], r2[1];
    // rows[j][i] is the derivative of height along Z, j times in X and i times in Y. Only j + i <=
    // 2 exists, so the rows have 3, 2 and 1 entries.
    double* rows[3] = {r0, r1, r2};
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
    // z = a u^2 + b u v + c v^2 over (u, v).
    {
        Grid g;
        g.at(1, 0)[0] = 1.0;
        g.at(0, 1)[1] = 1.0;
        // A second derivative is twice the square's coefficient: a = 0.7 gives 1.4 and c = 1.5
        // gives 3.0, while the mixed one is b = -0.4 unchanged.
        g.at(2, 0)[2] = 2 * 0.7;
        g.at(1, 1)[2] = -0.4;
        g.at(0, 2)[2] = 2 * 1.5;
        ASSERT_EQ(kv_srf_local_quadric(g.root, X, Y, Z, rows), 0);
        EXPECT_NEAR(r2[0], 1.4, 1e-15);
        EXPECT_NEAR(r1[1], -0.4, 1e-15);
        EXPECT_NEAR(r0[2], 3.0, 1e-15);
        EXPECT_EQ(r0[0], 0.0);
        EXPECT_EQ(r0[1], 0.0);
        EXPECT_EQ(r1[0], 0.0);
    }
    // (u + v, u - v, (u + v)^2): z = x^2 whatever the parametrisation.
    {
        Grid g;
        const double Su[3] = {1, 1, 0}, Sv[3] = {1, -1, 0};
        for (int c = 0; c < 3; ++c) g.at(1, 0)[c] = Su[c], g.at(0, 1)[c] = Sv[c];
        // All three second partials of (u + v)^2 are 2. In terms of x = u + v only the second
        // derivative in x remains, which checks that the parametrisation is divided out.
        g.at(2, 0)[2] = g.at(1, 1)[2] = g.at(0, 2)[2] = 2.0;
        ASSERT_EQ(kv_srf_local_quadric(g.root, X, Y, Z, rows), 0);
        EXPECT_NEAR(r2[0], 2.0, 1e-15);
        EXPECT_NEAR(r1[1], 0.0, 1e-15);
        EXPECT_NEAR(r0[2], 0.0, 1e-15);
    }
    // A sphere of radius R in a frame turned in its tangent plane: -1/R
    // both ways along the outward normal.
    {
        const double R = 1.7, u = 0.4, v = 0.6, phi = 0.5;
        Grid g;
        sphere_grid(R, u, v, &g);
        double p0[3], q0[3], n[3];
        const double* Su = g.at(1, 0);
        const double* Sv = g.at(0, 1);
        const double lu = std::sqrt(dot(Su, Su)), lv = std::sqrt(dot(Sv, Sv));
        // Su and Sv are perpendicular on this sphere, so scaling them to unit length already gives
        // an orthonormal tangent frame; the position divided by R is the outward normal.
        for (int c = 0; c < 3; ++c) p0[c] = Su[c] / lu, q0[c] = Sv[c] / lv, n[c] = g.at(0, 0)[c] / R;
        double p[3], q[3];
        for (int c = 0; c < 3; ++c) {
            p[c] = std::cos(phi) * p0[c] + std::sin(phi) * q0[c];
            q[c] = -std::sin(phi) * p0[c] + std::cos(phi) * q0[c];
        }
        ASSERT_EQ(kv_srf_local_quadric(g.root, p, q, n, rows), 0);
        // The sphere curves equally in each tangent direction, so the turn by phi must not change
        // the result or bring in a mixed term; the sign is negative because the surface falls away
        // from the outward normal.
        EXPECT_NEAR(r2[0], -1 / R, 1e-14);
        EXPECT_NEAR(r1[1], 0.0, 1e-14);
        EXPECT_NEAR(r0[2], -1 / R, 1e-14);
    }
    // Partials along one line: no inverse, all rows zero.
    {
        Grid g;
        g.at(1, 0)[0] = 1.0;
        g.at(0, 1)[0] = 2.0;
        g.at(2, 0)[2] = 1.0;
        // Unlike the inverse maps, a failing call here clears its output, so the nines must be
        // gone afterwards.
        r0[0] = r0[1] = r0[2] = r1[0] = r1[1] = r2[0] = 9.0;
        EXPECT_NE(kv_srf_local_quadric(g.root, X, Y, Z, rows), 0);
        for (double x : {r0[0], r0[1], r0[2], r1[0], r1[1], r2[0]}) EXPECT_EQ(x, 0.0);
    }
}

TEST_F(CrvSrfDeriv, DirectionsBetweenSpaceAndParameters)
{
    KV_SURFACE* s = kvtest::make_srf(kvtest::cylinder_data(1.0, 2.0));
    ASSERT_NE(s, nullptr);
    double d[4];
    kv_domain((KV_OB*)s, d);
    // kv_domain gives the lower corner first and then the upper one: u runs from d[0] to d[2], v
    // from d[1] to d[3].
    const double u = d[0] + 0.3 * (d[2] - d[0]), v = 0.5 * (d[1] + d[3]);
    double P[3], Su[3], Sv[3];
    ASSERT_GE(kv_eval2_1(u, v, (KV_OB*)s, P, Su, Sv), 0);
    // The axis direction: along v only.
    const double axis[3] = {0, 0, -3};
    double duv[2];
    int err = -1;
    EXPECT_EQ(kv_srf_dir_uv_at(s, axis, u, v, duv, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(duv[0], 0.0, 1e-14);
    // The direction has length 3, yet the parameter direction comes back with length 1. Its sign
    // depends on whether v rises or falls along z, which Sv tells.
    EXPECT_NEAR(duv[1] * (Sv[2] > 0 ? 1 : -1), -1.0, 1e-14);
    // The normal: no direction.
    const double nrm[3] = {P[0], P[1], 0};
    EXPECT_EQ(kv_srf_dir_uv_at(s, nrm, u, v, duv, &err), 0);
    // Back to 3-D.
    double out[3] = {5, 5, 5};
    const double zero[2] = {0, 0};
    EXPECT_EQ(kv_srf_uv_to_dir(s, u, v, zero, out), 0);
    // A zero parameter direction has no image: the call returns 0 and leaves the output as it was.
    EXPECT_EQ(out[0], 5.0);
    const double one[2] = {1, 0};
    EXPECT_EQ(kv_srf_uv_to_dir(s, u, v, one, out), 1);
    // The result is Su scaled to length 1, so only the direction survives, not the speed of the
    // parametrisation.
    const double l = std::sqrt(dot(Su, Su));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], Su[c] / l, 1e-15);
    kv_delete(reinterpret_cast<KV_OB**>(&s));
}

}  // namespace

}  // namespace crv_srf_deriv_test
