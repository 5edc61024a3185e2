// Derivative algebra of curves (derivative lists) and surfaces (derivative
// grids) against symbolic derivatives of closed-form curves and surfaces
// (deriv_ref.h, written by tools/gen_deriv_ref.py with sympy).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "deriv_ref.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_fn_deriv.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_deriv.h"
#include "kv/object/base/kv_init.h"

namespace deriv_algebra_test {

namespace {

using deriv_ref::kCurves;
using deriv_ref::kSurfaces;

// |a - e| within 1e-10 of the larger of |e| and the quantity's scale.
void expect_rel(double a, double e, double scale, const char* what, int k)
{
    // The tolerance follows the larger of |e| and scale, so an entry that should be zero is judged
    // against its neighbours: e = 0 with scale 50 admits an error of 5e-9. With both zero only an
    // exact match passes, and a NaN in a fails the comparison.
    EXPECT_LE(std::fabs(a - e), 1e-10 * std::fmax(std::fabs(e), scale))
        << what << " entry " << k << ": " << a << " against " << e;
}

double scale_of(const double* v, int n)
{
    double m = 0.0;
    for (int i = 0; i < n; ++i) m = std::fmax(m, std::fabs(v[i]));
    return m;
}

// A derivative list of n + 1 nodes over its own storage.
struct List {
    // Each node points into v of the same object, so a List goes by reference; a copied one would
    // keep its head on the nodes of the source. Six nodes limit n to 5.
    KV_CPOINT nodes[6];
    double v[6][3] = {};
    KV_DLIST* head;
    explicit List(int n) { head = kv_set_cpt_array(nodes, &v[0][0], n, 3); }
    List(const double (*rows)[3], int n) : List(n)
    {
        for (int k = 0; k <= n; ++k)
            for (int c = 0; c < 3; ++c) v[k][c] = rows[k][c];
    }
};

void expect_rows(const List& got, const double (*want)[3], int n, const char* what)
{
    // One scale serves all n + 1 rows, so a derivative that vanishes is measured against the
    // largest entry of the whole list.
    const double scale = scale_of(&want[0][0], 3 * (n + 1));
    for (int k = 0; k <= n; ++k)
        for (int c = 0; c < 3; ++c) expect_rel(got.v[k][c], want[k][c], scale, what, k);
}

void expect_series(const double* got, const double* want, int n, const char* what)
{
    const double scale = scale_of(want, n + 1);
    for (int k = 0; k <= n; ++k) expect_rel(got[k], want[k], scale, what, k);
}

class DerivAlgebra : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

TEST_F(DerivAlgebra, CurveQuantitiesMatchSymbolicDerivatives)
{
    for (const auto& c : kCurves) {
        SCOPED_TRACE(c.name);
        List F(c.F, 4), B(c.B, 4), out(4);
        kv_dlist_scale_prod(c.g, F.head, out.head, 4, 3);
        expect_rows(out, c.prod, 4, "product");
        kv_dlist_quotient(c.g, F.head, out.head, 4, 3);
        expect_rows(out, c.quot, 4, "quotient");
        kv_dlist_cross(F.head, B.head, out.head, 4);
        expect_rows(out, c.cross, 4, "cross");
        // In place: the output list is an input.
        List Fp(c.F, 4), Bp(c.B, 4);
        // Derivative k of g F sums entries of F of orders 0 to k, so a list written over its own
        // input must not lose a low entry that a higher one still needs.
        kv_dlist_scale_prod(c.g, Fp.head, Fp.head, 4, 3);
        expect_rows(Fp, c.prod, 4, "product in place");
        // B x F is -(F x B), so negating the rows lets the result meet the same reference values.
        kv_dlist_cross(Bp.head, F.head, Bp.head, 4);
        for (auto& row : Bp.v)
            for (double& x : row) x = -x;
        expect_rows(Bp, c.cross, 4, "cross in place, reversed");
        List Fq(c.F, 4);
        kv_dlist_quotient(c.g, Fq.head, Fq.head, 4, 3);
        expect_rows(Fq, c.quot, 4, "quotient in place");

        double s[5], r[5], g[5];
        kv_dlist_dot_self(F.head, 3, s, 4);
        expect_series(s, c.dot, 4, "dot self");
        kv_dlist_sqrt(c.q, r, 4);
        expect_series(r, c.sqrt_q, 4, "sqrt");
        kv_inverse_derivs(c.qi, g, 4);
        // g_0 is q_0 by definition, not the inverse's value.
        EXPECT_EQ(g[0], c.qi[0]);
        // Both series start at order 1, so entry 0 in a failure message is the first derivative,
        // and the scale is taken from orders 1 to 4 alone.
        expect_series(g + 1, c.inv + 1, 3, "inverse");
        double comp[5];
        for (int k = 0; k <= 4; ++k) comp[k] = kv_faa_di_bruno(c.gt, c.ts, k);
        expect_series(comp, c.comp, 4, "composition");
        double graph[5], scratch[15];
        kv_graph_derivs(F.head, 4, deriv_ref::P, deriv_ref::D1, deriv_ref::D2, graph, scratch, 3);
        expect_series(graph, c.graph, 4, "graph");
        kv_graph_derivs(F.head, 4, deriv_ref::P, deriv_ref::D1, deriv_ref::D2, graph, nullptr, 3);
        expect_series(graph, c.graph, 4, "graph without scratch");

        List A(c.A_foot, 2), Bf(c.B_foot, 3), foot(2);
        int st = -1;
        kv_dlist_foot_reparam(A.head, Bf.head, foot.head, 2, 3, 1, &st);
        EXPECT_EQ(st, 0);
        expect_rows(foot, c.foot, 2, "foot reparametrisation");
    }
}

TEST_F(DerivAlgebra, StatedSmallCases)
{
    double g[5];
    const double q[5] = {1, 2, 2, 0, 0};  // x^2 at x = 1
    // By hand: g_1 = 1 / q_1 = 1/2, g_2 = -q_2 / q_1^3 = -2/8 and, with q_3 zero, g_3 = 3 q_2^2 /
    // q_1^5 = 12/32.
    kv_inverse_derivs(q, g, 4);
    const double sqrt_y[5] = {1, 0.5, -0.25, 0.375, -0.9375};
    for (int k = 1; k <= 4; ++k) EXPECT_NEAR(g[k], sqrt_y[k], 1e-15) << k;

    // The root is 2 + x, with derivatives 2, 1, 0: r_1 = 4 / (2 * 2) = 1 and r_2 = (2 - 2 * 1) /
    // (2 * 2) = 0.
    const double sq[3] = {4, 4, 2};  // (2 + x)^2 at 0
    double r[3];
    kv_dlist_sqrt(sq, r, 2);
    EXPECT_NEAR(r[0], 2, 1e-15);
    EXPECT_NEAR(r[1], 1, 1e-15);
    EXPECT_NEAR(r[2], 0, 1e-15);

    const double two[4] = {2, 0, 0, 0};
    const double rows[4][3] = {{1, 2, 3}, {-4, 5, 6}, {7, -8, 9}, {10, 11, -12}};
    List F(rows, 3), out(3);
    kv_dlist_quotient(two, F.head, out.head, 3, 3);
    for (int k = 0; k <= 3; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out.v[k][c], rows[k][c] / 2);

    const double gk[10] = {1.5, -2, 3.25, 7, -11, 0.5, 4, -6, 2.5, 9};
    // The inner function has first derivative 1 and no higher ones, so derivative k of the
    // composition is gk[k]. Its value 99 must not enter, because gk already holds the outer
    // derivatives at that point.
    const double ident[10] = {99, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k <= 9; ++k) EXPECT_DOUBLE_EQ(kv_faa_di_bruno(gk, ident, k), gk[k]) << k;

    KV_DLIST* at = nullptr;
    // Comparing addresses shows that the call hands back a node over F's own storage. Order 9 lies
    // past the list and gives its last node, row 3.
    kv_dlist_at(F.head, &at, 2);
    EXPECT_EQ(at->P, F.v[2]);
    kv_dlist_at(F.head, &at, 9);
    EXPECT_EQ(at->P, F.v[3]);
}

TEST_F(DerivAlgebra, FootRelationOfPerpendicularTangentsIsSingular)
{
    // Entry 0 of a is (0, 1, 0) and entry 1 of b is (1, 0, 0). Their dot product is 0, for which
    // status 1 is expected, while entry 0 of the output still has the 1.0 of a.
    const double a[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    const double b[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    List A(a, 2), B(b, 3), out(2);
    int st = 0;
    kv_dlist_foot_reparam(A.head, B.head, out.head, 2, 3, 1, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(out.v[0][1], 1.0);
}

// Derivative grids over a 6 x 6 storage (j + i <= 5).
struct Grid {
    // The first index j counts u derivatives and the second index i counts v derivatives. From
    // root, right leads to the grid of Su and down to that of Sv.
    KV_SPT_GRID5 g;
    KV_SPOINT* root;
    Grid()
    {
        root = kv_init_spt_d5(&g);
        for (auto& plane : g.v)
            for (auto& row : plane)
                for (double& x : row) x = 0.0;
    }
    void fill(const double (*src)[6][3], int top)
    {
        for (int j = 0; j <= top; ++j)
            for (int i = 0; i + j <= top; ++i)
                for (int c = 0; c < 3; ++c) g.v[j][i][c] = src[j][i][c];
    }
    void fill5(const double (*src)[5][3], int top)
    {
        for (int j = 0; j <= top; ++j)
            for (int i = 0; i + j <= top; ++i)
                for (int c = 0; c < 3; ++c) g.v[j][i][c] = src[j][i][c];
    }
};

// Series rows: w[j] points at row j.
struct Series {
    double v[5][5] = {};
    double* w[5];
    Series()
    {
        for (int j = 0; j < 5; ++j) w[j] = v[j];
    }
};

bool held(int j, int i, int nu, int nv)
{
    // For orders 2, 1 this holds (2, 0) and (1, 1) but not (2, 1), whose total 3 exceeds max(2,
    // 1). For 1, 3 it holds (1, 2) but not (1, 3).
    return j <= nu && i <= nv && i + j <= std::max(nu, nv);
}

template <class Got>
void expect_grid(const Got& got, const double (*want)[5][3], int nu, int nv, const char* what)
{
    for (int j = 0; j <= nu; ++j)
        for (int i = 0; i <= nv; ++i) {
            if (!held(j, i, nu, nv)) continue;
            // The scale is that of the single entry, unlike the lists above, so a partial that is
            // zero in all three coordinates must come out as exactly zero. In messages 21 means j
            // = 2, i = 1.
            const double scale = scale_of(want[j][i], 3);
            for (int c = 0; c < 3; ++c) expect_rel(got[j][i][c], want[j][i][c], scale, what, 10 * j + i);
        }
}

// Each partial gets at least the tolerance of the function's value want[0][0], so one that
// vanishes need not be hit exactly when that value is nonzero.
void expect_scalar(const Series& got, const double (*want)[5], int nu, int nv, const char* what)
{
    for (int j = 0; j <= nu; ++j)
        for (int i = 0; i <= nv; ++i)
            if (held(j, i, nu, nv))
                expect_rel(got.v[j][i], want[j][i], std::fabs(want[0][0]), what, 10 * j + i);
}

int reported = 0;
int logging_hook(int code, int detail, int cls, int severity, int* status)
{
    ++reported;
    return kv_sys_error(code, detail, cls, severity, status);
}

class DerivGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv_init_globals();
        // The hook in force is saved before it is replaced and TearDown restores it, so the
        // counting stays within this fixture.
        saved_ = kv_error_hook;
        kv_error_hook = logging_hook;
        reported = 0;
    }
    void TearDown() override { kv_error_hook = saved_; }
    KV_ERROR_HOOK saved_ = nullptr;
};

const int kOrders[][2] = {{0, 0}, {1, 1}, {2, 1}, {1, 3}, {3, 3}, {4, 4}};

TEST_F(DerivGrid, SurfaceQuantitiesMatchSymbolicDerivatives)
{
    for (const auto& c : kSurfaces) {
        SCOPED_TRACE(c.name);
        for (const auto& o : kOrders) {
            const int nu = o[0], nv = o[1];
            SCOPED_TRACE(testing::Message() << "orders " << nu << ", " << nv);
            Grid S, N, U;
            // Fourth-order partials of Su x Sv use fifth-order partials of S, so the orders 4, 4
            // need the source filled up to total order 5.
            S.fill(c.S, 5);
            kv_sptd_cross(S.root->right, S.root->down, N.root, nu, nv);
            expect_grid(N.g.v, c.N, nu, nv, "Su x Sv");
            Series s, r;
            kv_sptd_dot_self(N.root, s.w, nu, nv, 3);
            expect_scalar(s, c.s, nu, nv, "|N|^2");
            int st = 0;
            kv_sptd_sqrt(s.w, r.w, nu, nv, &st);
            EXPECT_EQ(st, 0);
            expect_scalar(r, c.r, nu, nv, "|N|");
            kv_sptd_sqrt(s.w, s.w, nu, nv, &st);
            expect_scalar(s, c.r, nu, nv, "|N| in place");
            kv_sptd_unit(N.root, U.root, nu, nv, 3, &st);
            EXPECT_EQ(st, 0);
            expect_grid(U.g.v, c.U, nu, nv, "unit normal");
            Series w;
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i) w.v[j][i] = c.w[j][i];
            Grid Q;
            kv_sptd_div(S.root, w.w, Q.root, nu, nv, 3, &st);
            EXPECT_EQ(st, 0);
            expect_grid(Q.g.v, c.Q, nu, nv, "quotient");
            if (nu < 4 && nv < 4) {
                Grid O, Of;
                kv_sptd_offset(S.root, deriv_ref::kOffset, 0, O.root, nu, nv, &st);
                EXPECT_EQ(st, 0);
                expect_grid(O.g.v, c.O, nu, nv, "offset");
                // Flipped: S - d n, that is 2 S - (S + d n) entry by entry.
                kv_sptd_offset(S.root, deriv_ref::kOffset, 1, Of.root, nu, nv, &st);
                double want[5][5][3] = {};
                for (int j = 0; j <= 4; ++j)
                    for (int i = 0; i + j <= 4; ++i)
                        for (int k = 0; k < 3; ++k) want[j][i][k] = 2 * c.S[j][i][k] - c.O[j][i][k];
                expect_grid(Of.g.v, want, nu, nv, "flipped offset");
            }
        }
    }
    EXPECT_EQ(reported, 0);
}

TEST_F(DerivGrid, InPlaceCrossAndAddScaled)
{
    const auto& c = kSurfaces[2];
    // X = A x B written over A, then over B.
    Grid A, B, A2, B2;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i + j <= 4; ++i)
            for (int k = 0; k < 3; ++k) {
                // A takes the partials of Su and B those of Sv, one order higher in u or in v.
                // With j + i up to 4 the source index reaches 5, the last row or column of c.S.
                A.g.v[j][i][k] = A2.g.v[j][i][k] = c.S[j + 1][i][k];
                B.g.v[j][i][k] = B2.g.v[j][i][k] = c.S[j][i + 1][k];
            }
    kv_sptd_cross(A.root, B.root, A.root, 3, 3);
    expect_grid(A.g.v, c.N, 3, 3, "cross over A");
    kv_sptd_cross(A2.root, B2.root, B2.root, 3, 3);
    expect_grid(B2.g.v, c.N, 3, 3, "cross over B");
    B.fill(c.S, 5);
    // R = P + s Q into Q.
    Grid P;
    P.fill(c.S, 5);
    // P and Q both hold S, so the result is S - 2 S = -S; doubling and this subtraction are exact,
    // hence the equality test.
    kv_sptd_add_scaled(P.root, -2.0, B.root, B.root, 4, 4, 3);
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i + j <= 4; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(B.g.v[j][i][k], -c.S[j][i][k]);
    double* table[25];
    // Pointers are laid out at i + 5 j, with the v order running fastest. Pairs outside orders 2,
    // 1 are null, such as table[2], where i = 2 exceeds the v order 1.
    kv_sptd_table(P.root, table, 2, 1);
    EXPECT_EQ(table[0], P.g.v[0][0]);
    EXPECT_EQ(table[1 + 5 * 1], P.g.v[1][1]);
    EXPECT_EQ(table[0 + 5 * 2], P.g.v[2][0]);
    EXPECT_EQ(table[1 + 5 * 2], nullptr);  // 3 > max(2, 1)
    EXPECT_EQ(table[2], nullptr);
}

TEST_F(DerivGrid, DivisionByAConstantAndByZero)
{
    const auto& c = kSurfaces[0];
    Grid F, G;
    F.fill(c.S, 5);
    Series w;
    // Only the value is set, so w is the constant 4 with zero partials, and each entry of the
    // quotient is that of S over 4, exact in binary.
    w.v[0][0] = 4.0;
    int st = 0;
    kv_sptd_div(F.root, w.w, G.root, 3, 3, 3, &st);
    EXPECT_EQ(st, 0);
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i + j <= 3; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(G.g.v[j][i][k], c.S[j][i][k] / 4.0);
    Grid H;
    // The 77 marks an entry that a refused division must leave alone. The divisor below is 1e-17
    // of the summed coordinates of S, far under double rounding relative to them, and has to end
    // in one report and status 4191.
    H.g.v[1][0][0] = 77.0;
    w.v[0][0] = 1e-17 * (std::fabs(c.S[0][0][0]) + std::fabs(c.S[0][0][1]) + std::fabs(c.S[0][0][2]));
    kv_sptd_div(F.root, w.w, H.root, 3, 3, 3, &st);
    EXPECT_EQ(st, 4191);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(H.g.v[1][0][0], 77.0);
    EXPECT_EQ(H.g.v[0][0][0], 0.0);
}

// The cone (u cos v, u sin v, u) has Su x Sv = u (-cos v, -sin v, 1): zero
// at the apex u = 0.
void cone_partials(double v, double (*S)[6][3])
{
    // At u = 0 the point and its pure v partials vanish, and S is linear in u, so after clearing
    // only the row j = 1 is filled.
    for (int j = 0; j <= 5; ++j)
        for (int i = 0; i + j <= 5; ++i) S[j][i][0] = S[j][i][1] = S[j][i][2] = 0.0;
    // Each v derivative turns cosine and sine by a quarter period: for i = 1, cos(v + pi/2) is
    // -sin v.
    for (int i = 0; i <= 4; ++i) {
        // d^i/dv^i of cos v and sin v.
        const double ci = std::cos(v + i * M_PI / 2), si = std::sin(v + i * M_PI / 2);
        S[1][i][0] = ci;
        S[1][i][1] = si;
    }
    S[1][0][2] = 1.0;
}

TEST_F(DerivGrid, PoleStopsTheUnitNormalAndTheOffset)
{
    double S[6][6][3];
    cone_partials(0.4, S);
    for (const auto& o : kOrders) {
        if (o[0] == 4) continue;
        Grid G, O;
        G.fill(S, 5);
        int st = 0;
        reported = 0;
        kv_sptd_offset(G.root, 0.5, 0, O.root, o[0], o[1], &st);
        EXPECT_EQ(st, 4195);
        EXPECT_EQ(reported, 1);
        // O keeps Su x Sv: its u partial is (-cos v, -sin v, 1).
        if (o[0] >= 1) {
            EXPECT_NEAR(O.g.v[1][0][0], -std::cos(0.4), 1e-15);
            EXPECT_NEAR(O.g.v[1][0][2], 1.0, 1e-15);
        }
        // The factor u makes Su x Sv vanish at the apex, so its value entry is 0 although its u
        // partial is not.
        EXPECT_EQ(O.g.v[0][0][2], 0.0);
    }
}

// The same surfaces at scales 1e-4 and 3e-5: the unit normal and its
// partials are those of scale 1 (|N|^2 is then 1e-16 to 1e-18 of the unit
// model's, below kv_eps; an absolute test took it for a pole).
TEST_F(DerivGrid, SmallModelsKeepTheirUnitNormal)
{
    for (const double L : {1e-4, 3e-5})
        for (const auto& c : kSurfaces) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << L);
            double small[6][6][3];
            for (int j = 0; j <= 5; ++j)
                for (int i = 0; i + j <= 5; ++i)
                    for (int k = 0; k < 3; ++k) small[j][i][k] = L * c.S[j][i][k];
            Grid S, O;
            S.fill(small, 5);
            int st = 0;
            // Scaling S and the distance by the same L scales the offset surface by L and leaves
            // the normal as it is, so the reference is L times c.O.
            kv_sptd_offset(S.root, L * deriv_ref::kOffset, 0, O.root, 2, 2, &st);
            EXPECT_EQ(st, 0);
            double want[5][5][3] = {};
            for (int j = 0; j <= 4; ++j)
                for (int i = 0; i + j <= 4; ++i)
                    for (int k = 0; k < 3; ++k) want[j][i][k] = L * c.O[j][i][k];
            expect_grid(O.g.v, want, 2, 2, "offset of the small model");
        }
    EXPECT_EQ(reported, 0);
}

}  // namespace

}  // namespace deriv_algebra_test
