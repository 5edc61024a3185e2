// Power-basis arithmetic and the small polynomial and plane routines:
// results against evaluation at random points and against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/numeric/kv_poly.h"
#include "kv/eval/curve/kv_pow_arith.h"
#include "kv/intersect/curve/kv_ply_plane.h"
#include "span_fixtures.h"

namespace pow_arith_test {

namespace {

using V = std::vector<double>;

// Evaluates c[0] + c[1] t + ... + c[n] t^n, constant term first. The argument n is a degree, so n
// + 1 coefficients are read. For the degree -1 that marks the zero polynomial the loop never runs
// and the result is 0.
double ev(const V& c, int n, double t)
{
    double s = 0, p = 1;
    for (int i = 0; i <= n; ++i, p *= t) s += c[i] * p;
    return s;
}

TEST(PolyArith, AgreesWithEvaluation)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int rep = 0; rep < 50; ++rep) {
        // na cycles through 0..5 and nb moves on once every six rounds through 0..4. The first 30
        // rounds cover every pair of degrees, constants included, and the last 20 repeat pairs
        // with new coefficients.
        const int na = rep % 6, nb = (rep / 6) % 5;
        // The product needs na + nb + 1 coefficients, the largest count of the operations below,
        // so one buffer with a spare slot serves them all.
        V a(na + 1), b(nb + 1), out(na + nb + 2);
        for (double& x : a) x = u(rng);
        for (double& x : b) x = u(rng);
        const double s = u(rng);
        int deg = -9;
        for (int k = 0; k < 5; ++k) {
            const double t = u(rng);
            kv_poly_add(a.data(), na, b.data(), nb, out.data(), &deg);
            EXPECT_EQ(deg, std::max(na, nb));
            EXPECT_NEAR(ev(out, deg, t), ev(a, na, t) + ev(b, nb, t), 1e-12);
            kv_poly_sub(a.data(), na, b.data(), nb, out.data(), &deg);
            EXPECT_NEAR(ev(out, deg, t), ev(a, na, t) - ev(b, nb, t), 1e-12);
            kv_poly_mul(a.data(), na, b.data(), nb, out.data(), &deg);
            EXPECT_EQ(deg, na + nb);
            EXPECT_NEAR(ev(out, deg, t), ev(a, na, t) * ev(b, nb, t), 1e-11);
            kv_poly_scale(s, a.data(), na, out.data(), &deg);
            EXPECT_NEAR(ev(out, deg, t), s * ev(a, na, t), 1e-12);
            kv_poly_diff(a.data(), na, out.data(), &deg);
            const double h = 1e-5;
            // The central difference is off by about h^2 / 6 times the third derivative. With
            // degree at most 5 and coefficients and t within 2, that stays near 1e-8, well inside
            // the 1e-6 allowed.
            const double fd = (ev(a, na, t + h) - ev(a, na, t - h)) / (2 * h);
            EXPECT_NEAR(deg < 0 ? 0.0 : ev(out, deg, t), fd, 1e-6);
            kv_poly_copy(a.data(), na, out.data(), &deg);
            // Exact equality is right here: copied coefficients go through the same loop in the
            // same order, so even the rounding agrees.
            EXPECT_EQ(ev(out, deg, t), ev(a, na, t));
        }
    }
}

TEST(PolyArith, ZeroPolynomialAndLeadingZeros)
{
    const V sq = {0, 0, 1}, neg = {0, 0, -1}, zero0 = {0.0}, c5 = {5.0};
    // The buffer starts at 7 so that a coefficient a routine should have written, but did not,
    // shows up as a wrong value instead of a lucky zero.
    V out(8, 7.0);
    int deg = -9;
    // A null pointer with degree -1 is the zero polynomial, and it makes the product degree -1
    // too. A stored constant 0.0 has degree 0 instead: the next product keeps degree 2 + 0 = 2 and
    // writes out zero coefficients.
    kv_poly_mul(sq.data(), 2, nullptr, -1, out.data(), &deg);
    EXPECT_EQ(deg, -1);
    kv_poly_mul(sq.data(), 2, zero0.data(), 0, out.data(), &deg);
    EXPECT_EQ(deg, 2);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[2], 0.0);
    // t^2 + (-t^2) cancels completely, yet the degree stays 2. Sums are not trimmed, so callers
    // have to expect leading zeros.
    kv_poly_add(sq.data(), 2, neg.data(), 2, out.data(), &deg);
    EXPECT_EQ(deg, 2);
    EXPECT_EQ(out[2], 0.0);
    // The shorter operand counts as zero beyond its degree: 5 - t^2 has to give 0 - 1 = -1 in the
    // top slot.
    kv_poly_sub(c5.data(), 0, sq.data(), 2, out.data(), &deg);
    EXPECT_EQ(deg, 2);
    EXPECT_EQ(out[2], -1.0);
    kv_poly_diff(c5.data(), 0, out.data(), &deg);
    EXPECT_EQ(deg, -1);
    // Negative zero compares equal to zero, so scaling by it collapses to degree -1 just as a
    // plain zero factor would, rather than leaving three signed zeros.
    kv_poly_scale(-0.0, sq.data(), 2, out.data(), &deg);
    EXPECT_EQ(deg, -1);
    kv_poly_add(nullptr, -1, c5.data(), 0, out.data(), &deg);
    EXPECT_EQ(deg, 0);
    EXPECT_EQ(out[0], 5.0);
}

// Power-form spans from random Bezier spans (kernel conversion), checked
// against the test's own point evaluation.
TEST(PowSpan, DotWeightAndDerivative)
{
    std::mt19937 rng(11);
    for (int rat = 0; rat < 2; ++rat)
        for (int m = 1; m <= 4; ++m) {
            // B has one degree more than A and is not rational. The unequal degrees make the dot
            // product's degree m + (m + 1) = 2m + 1, and B's weight of 1 leaves A's weight as the
            // sole factor in the expected values.
            kvtest::SpanData da = kvtest::random_span(rng, 3, m, rat),
                             db = kvtest::random_span(rng, 3, m + 1, false);
            KV_SPLINE* A = kv_bez_to_pow(kvtest::make_bez(da));
            KV_SPLINE* B = kv_bez_to_pow(kvtest::make_bez(db));
            V dot(2 * m + 3), w(m + 2);
            int deg = -9, wdeg = -9;
            kv_pow_dot(A, B, dot.data(), &deg, 3);
            EXPECT_EQ(deg, 2 * m + 1);
            kv_pow_weight(A, w.data(), &wdeg);
            // A span without weights has the constant weight 1, which is a polynomial of degree 0
            // whatever m is.
            EXPECT_EQ(wdeg, rat ? m : 0);
            KV_SPLINE* D = kv_pow_deriv(A, nullptr);
            // Differentiating a degree 1 span would leave degree 0, and the routine answers null
            // instead of a constant span. From degree 2 on, the result has degree m - 1 over the
            // same parameter interval.
            if (m == 1) {
                EXPECT_EQ(D, nullptr);
            } else {
                ASSERT_NE(D, nullptr);
                EXPECT_EQ(D->m, m - 1);
                EXPECT_EQ(D->ctype, 0);
                EXPECT_EQ(*D->node0->t, da.a);
                EXPECT_EQ(*D->noden->t, da.b);
            }
            for (double t : {0.0, 0.3, 0.77, 1.0}) {
                const auto pa = kvtest::span_point(da, t), pb = kvtest::span_point(db, t);
                double W = 1;
                if (rat) {
                    // The homogeneous weight: the Bernstein sum of the weights.
                    W = 0;
                    // tgamma(k + 1) is k!, so the quotient is the binomial coefficient: for m = 2
                    // and i = 1 it is 2 / (1 * 1) = 2. pow(0, 0) is 1, so t = 0 yields w[0] and t
                    // = 1 yields w[m].
                    for (int i = 0; i <= m; ++i)
                        W += da.w[i] * std::pow(t, i) * std::pow(1 - t, m - i) *
                             std::tgamma(m + 1) / (std::tgamma(i + 1) * std::tgamma(m - i + 1));
                }
                EXPECT_NEAR(ev(w, wdeg, t), W, 1e-12);
                double want = 0;
                // The power form of A holds homogeneous coordinates, so its dot product with B is
                // W times the product of the actual points, with no division by the weight.
                for (int c = 0; c < 3; ++c) want += pa[c] * W * pb[c];
                EXPECT_NEAR(ev(dot, deg, t), want, 1e-12);
                if (D) {
                    // Homogeneous coordinate x W against a difference quotient.
                    const double h = 1e-6;
                    // At t = 0 and t = 1 the quotient steps outside the span by h. The weights sum
                    // still holds there, since it is a polynomial and pow accepts a slightly
                    // negative base with a whole exponent.
                    auto hx = [&](double s) {
                        double Ws = 1;
                        if (rat) {
                            Ws = 0;
                            for (int i = 0; i <= m; ++i)
                                Ws += da.w[i] * std::pow(s, i) * std::pow(1 - s, m - i) *
                                      std::tgamma(m + 1) /
                                      (std::tgamma(i + 1) * std::tgamma(m - i + 1));
                        }
                        return kvtest::span_point(da, s)[0] * Ws;
                    };
                    double d0 = 0, p = 1;
                    KV_NODE* x = D->node0;
                    // A derivative of degree m - 1 has m nodes, each holding one power
                    // coefficient, lowest power first. The loop is ev over the node chain, for x
                    // alone.
                    for (int i = 0; i < m; ++i, x = x->next, p *= t) d0 += x->Pw[0] * p;
                    EXPECT_NEAR(d0, (hx(t + h) - hx(t - h)) / (2 * h), 1e-6);
                }
            }
            kv_bez_free(&D);
            kv_bez_free(&A);
            kv_bez_free(&B);
        }
    int deg = 5;
    V out(2);
    kv_pow_dot(nullptr, nullptr, out.data(), &deg, 3);
    EXPECT_EQ(deg, -1);
    EXPECT_EQ(kv_pow_deriv(nullptr, nullptr), nullptr);
}

TEST(FwdDiff, BernsteinToPower)
{
    // The conversion works in place: coefficient k becomes the k-th forward difference at the
    // start times n over k. Values 0, 0, 1 have first difference 0 and second difference 1, which
    // is t^2. Equal values have no differences, so only the constant 1 survives.
    V a = {0, 0, 1};
    kv_fwd_diff(a.data(), 2);
    EXPECT_EQ(a, (V{0, 0, 1}));
    V b = {1, 1, 1};
    kv_fwd_diff(b.data(), 2);
    EXPECT_EQ(b, (V{1, 0, 0}));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 1; n <= 9; ++n) {
        kvtest::SpanData d = kvtest::random_span(rng, 1, n, false);
        // With dimension 1 the control points are plain numbers and serve directly as Bernstein
        // coefficients. The copy keeps d intact for the comparison.
        V c(d.pts);
        kv_fwd_diff(c.data(), n);
        for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
            d.dim = 1;
            EXPECT_NEAR(ev(c, n, t), kvtest::span_point(d, t)[0], 1e-12) << n;
        }
    }
}

TEST(PlyPlane, SegmentCrossings)
{
    // The straight segment (0,0,0)..(2,0,0) on [4, 6] against x = 1.
    kvtest::SpanData d;
    d.m = 1;
    d.pts = {0, 0, 0, 2, 0, 0};
    d.w = {1, 1};
    d.a = 4;
    d.b = 6;
    KV_SPLINE* seg = kv_bez_to_pow(kvtest::make_bez(d));
    const double P[3] = {1, 0, 0}, X[3] = {1, 0, 0}, Z[3] = {0, 0, 1};
    double r[4];
    // On [4, 6] the segment has x = t - 4, which reaches 1 at t = 5. Roots are therefore given in
    // the span's own parameter, not in 0..1.
    ASSERT_EQ(kv_ply_plane_roots(seg, P, X, r), 1);
    EXPECT_NEAR(r[0], 5.0, 1e-14);
    EXPECT_EQ(kv_ply_plane_roots(seg, P, Z, r), -1);  // lies in the plane
    kv_bez_free(&seg);
    // Rational cubics against random planes: the sign changes found by
    // dense sampling of the test's own evaluation.
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 30; ++rep) {
        kvtest::SpanData c = kvtest::random_span(rng, 3, 3, rep % 2);
        // An interval other than 0..1 makes a root that was left in local form fail the
        // comparison.
        c.a = -1;
        c.b = 2;
        KV_SPLINE* s = kv_bez_to_pow(kvtest::make_bez(c));
        double Q[3] = {0, 0, u(rng) * 0.5}, N[3] = {u(rng), u(rng), 1};
        double roots[4];
        const int n = kv_ply_plane_roots(s, Q, N, roots);
        std::vector<double> want;
        auto f = [&](double t) {
            const auto p = kvtest::span_point(c, t);
            return (p[0] - Q[0]) * N[0] + (p[1] - Q[1]) * N[1] + (p[2] - Q[2]) * N[2];
        };
        // Each step is 0.001 wide and counts as a crossing when the signs at its ends differ.
        // Steps are visited upwards, so want is ascending, and the comparison by index needs the
        // routine's roots in ascending order as well.
        for (int i = 0; i < 3000; ++i) {
            double lo = c.a + 3.0 * i / 3000, hi = c.a + 3.0 * (i + 1) / 3000;
            if ((f(lo) < 0) == (f(hi) < 0)) continue;
            // The conditional picks which end to overwrite: lo when the midpoint has its sign, hi
            // otherwise. Sixty halvings of 0.001 reach the resolution of a double.
            for (int k = 0; k < 60; ++k)
                ((f(lo) < 0) == (f(0.5 * (lo + hi)) < 0) ? lo : hi) = 0.5 * (lo + hi);
            want.push_back(lo);
        }
        ASSERT_EQ(n, static_cast<int>(want.size())) << rep;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(roots[i], want[i], 1e-9);
        kv_bez_free(&s);
    }
}

TEST(PlaneMeet, LinesAndPlanes)
{
    struct Case {
        double P[3], D[3], Q[3], N[3];
        int want;
        double X[3];
    };
    // The codes are 1 for a point, 0 for a parallel line off the plane and -1 for a line inside
    // it. In the first row z reaches 3 after three steps of (1, 1, 1). In the last row the start
    // is 5e-7 off the plane, which counts as on it, and it comes back unchanged rather than moved
    // to z = 0.
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {0, 0, 3}, {0, 0, 1}, 1, {3, 3, 3}},
        {{1, 2, 3}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0, {}},               // parallel, 3 off
        {{1, 2, 0}, {1, 0, 0}, {5, 5, 0}, {0, 0, 1}, -1, {}},              // in the plane
        {{1, 2, 5e-7}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}, 1, {1, 2, 5e-7}},  // already on it
    };
    for (const Case& c : cases) {
        // The 9s must survive when there is no single point: X is written only together with the
        // code 1.
        double X[3] = {9, 9, 9};
        EXPECT_EQ(kv_line_pln_pt(c.P, c.D, c.Q, c.N, X, 3), c.want);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(X[k], c.want == 1 ? c.X[k] : 9.0, 1e-15);
    }
    // Two planes: the line lies in both, along N1 x N2 unnormalised.
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 20; ++rep) {
        double P1[3], N1[3], P2[3], N2[3], Q[3], L[3];
        for (int k = 0; k < 3; ++k) {
            P1[k] = u(rng);
            P2[k] = u(rng);
            N1[k] = u(rng);
            N2[k] = u(rng);
        }
        ASSERT_EQ(kv_pln_pln_meet(P1, N1, P2, N2, Q, L), 1);
        double on1 = 0, on2 = 0;
        for (int k = 0; k < 3; ++k) {
            on1 += (Q[k] - P1[k]) * N1[k];
            on2 += (Q[k] - P2[k]) * N2[k];
        }
        EXPECT_NEAR(on1, 0, 1e-12);
        EXPECT_NEAR(on2, 0, 1e-9);
        EXPECT_NEAR(L[0], N1[1] * N2[2] - N1[2] * N2[1], 1e-15);
        EXPECT_NEAR(L[2], N1[0] * N2[1] - N1[1] * N2[0], 1e-15);
    }
    // Absolute tolerances: unit normals a few 1e-4 rad apart count as parallel.
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    // The second plane passes one unit above the first, so parallel planes here never coincide.
    // The 1e-3 merely separates the sample angles: 5e-4 has to count as parallel and 5e-3 has to
    // give a line.
    for (double a : {0.0, 5e-4, 5e-3}) {
        const double N2[3] = {std::sin(a), 0, std::cos(a)}, P2[3] = {0, 0, 1};
        double Q[3], L[3];
        EXPECT_EQ(kv_pln_pln_meet(O, Z, P2, N2, Q, L), a > 1e-3 ? 1 : 0) << a;
    }
}

}  // namespace

}  // namespace pow_arith_test
