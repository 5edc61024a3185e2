// B-spline function algebra: every product, combination, reciprocal and
// derivative evaluated at dense parameters against the pointwise operation
// on the inputs (evaluated by the test's own de Boor and basis sums), on
// polynomial, Euclidean-rational and homogeneous splines of different
// degrees and domains with interior and multiple knots.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_bs_fun.h"
#include "kv/object/base/kv_init.h"
#include "kv_test_util.h"

namespace bs_fun_test {

namespace {

using kvtest::eval;
using kvtest::make_spline;
using Vec = std::vector<double>;

// 2-D cubic on [0, 3], double knot at 2.
KV_SPLINE* cubic2()
{
    return make_spline(2, 3, {0, 0, 0, 1, 2, 2, 3, 3, 3},
                       {0, 0, 1, 2, 2, -1, 3, 1, 4, 3, 5, 0, 6, 2});
}
// 2-D quadratic on [0, 1], knot at 0.3.
KV_SPLINE* quad2()
{
    return make_spline(2, 2, {0, 0, 0.3, 1, 1}, {1, 0, 2, 1, 0, 3, -1, 1});
}
// 1-D quadratic on [0, 3], knot at 1.5; positive.
KV_SPLINE* scalar2()
{
    return make_spline(1, 2, {0, 0, 1.5, 3, 3}, {1, 2.5, 0.5, 2});
}
// 3-D Euclidean rational quadratic on [0, 1], knot at 0.5.
KV_SPLINE* rat3()
{
    return make_spline(3, 2, {0, 0, 0.5, 1, 1},
                       {1, 0, 0, 1, 1, 1, 0.5, 0.7, 0, 2, 1, 1.3, -1, 1, 2, 1}, 1);
}
// 3-D homogeneous cubic on [0, 1], knot at 0.4 (stored w x, w).
KV_SPLINE* homog3()
{
    return make_spline(3, 3, {0, 0, 0, 0.4, 1, 1, 1},
                       {0.9, 0, 0.9, 0.9, 1.2, 0.6, 1.2, 1.2, 2.2, 1.1, -0.55, 1.1, 2.4, 0.8, 0, 0.8,
                        4, 2, 1, 1},
                       -1);
}
// 3-D polynomial cubic on [0, 1] with a triple knot at 0.5 (a corner).
KV_SPLINE* corner3()
{
    return make_spline(3, 3, {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1},
                       {0, 0, 0, 1, 0, 1, 2, 1, 0, 3, 0, 1, 3, 2, 0, 2, 3, 1, 1, 4, 0});
}
// 1-D Euclidean rational cubic on [1, 2], knot at 1.5; positive.
KV_SPLINE* rat1()
{
    return make_spline(1, 3, {1, 1, 1, 1.5, 2, 2, 2}, {2, 1, 3, 0.5, 1.5, 2, 0.8, 1.4, 1, 0.9}, 1);
}
// 1-D homogeneous quadratic on [0, 1]; values positive.
KV_SPLINE* homog1()
{
    return make_spline(1, 2, {0, 0, 1, 1}, {2, 1, 1.5, 0.5, 6, 2}, -1);
}

Vec dense(double a, double b, int k = 61)
{
    Vec t;
    for (int i = 0; i <= k; ++i) t.push_back(a + (b - a) * i / k);
    return t;
}

double first_knot(KV_SPLINE* s)
{
    return *s->node0->t;
}
double last_knot(KV_SPLINE* s)
{
    return *s->noden->t;
}

// Parameter of s at the unit position x of the common domain.
double at(KV_SPLINE* s, double x)
{
    return first_knot(s) + x * (last_knot(s) - first_knot(s));
}

// Relative deviation of R from the oracle over R's domain; R may be a
// chain of splines, each sampled over its own domain.
double deviation(KV_SPLINE* R, const std::function<Vec(double)>& oracle, bool chain = true)
{
    double worst = 0.0;
    KV_SPLINE* s = R;
    do {
        for (double t : dense(first_knot(s), last_knot(s))) {
            const Vec got = eval(s, t), want = oracle(t);
            double big = 1.0;
            for (double w : want) big = std::max(big, std::fabs(w));
            for (size_t c = 0; c < want.size(); ++c)
                worst = std::max(worst, std::fabs(got[c] - want[c]) / big);
        }
        s = s->next;
    } while (chain && s && s != R);
    return worst;
}

Vec pointwise(int type, const Vec& p, const Vec& q)
{
    Vec r;
    switch (type) {
    case KV_FN_SCALE:
        for (double x : q) r.push_back(p[0] * x);
        break;
    case KV_FN_DOT: {
        double s = 0;
        for (size_t i = 0; i < p.size(); ++i) s += p[i] * q[i];
        r.push_back(s);
        break;
    }
    case KV_FN_CROSS:
        r = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
        break;
    case KV_FN_COMPONENT:
        for (size_t i = 0; i < p.size(); ++i) r.push_back(p[i] * q[i]);
        break;
    default: r.push_back(p[0] * q[1] - p[1] * q[0]);
    }
    return r;
}

void wedge(const double* P, const double* Q, void*, double* out)
{
    out[0] = P[0] * Q[1] - P[1] * Q[0];
}

struct ProductCase {
    const char* name;
    KV_SPLINE* (*a)();
    KV_SPLINE* (*b)();
    int type;
    int dim;
};

TEST(BsFnProduct, EveryTypeMatchesThePointwiseProduct)
{
    const ProductCase cases[] = {
        {"scalar times vector", scalar2, cubic2, KV_FN_SCALE, 2},
        {"vector times scalar (exchanged)", cubic2, scalar2, KV_FN_SCALE, 2},
        {"rational scalar times rational vector", rat1, rat3, KV_FN_SCALE, 3},
        {"dot of two rational curves", rat3, homog3, KV_FN_DOT, 1},
        {"cross of polynomial and homogeneous", corner3, homog3, KV_FN_CROSS, 3},
        {"componentwise, domains [0, 3] and [0, 1]", cubic2, quad2, KV_FN_COMPONENT, 2},
        {"custom wedge", quad2, cubic2, KV_FN_CUSTOM, 1},
        {"homogeneous scalars", homog1, rat1, KV_FN_SCALE, 1},
    };
    for (const ProductCase& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* A = c.a();
        KV_SPLINE* B = c.b();
        KV_SPLINE* R = kv_bs_fn_product(A, B, c.type, c.type == KV_FN_CUSTOM ? wedge : nullptr,
                                        nullptr, 1);
        ASSERT_NE(R, nullptr);
        EXPECT_EQ(R->dim, c.dim);
        EXPECT_EQ(R->m, A->m + B->m);
        EXPECT_EQ(R->rat, A->rat || B->rat ? -1 : 0);
        EXPECT_EQ(kvtest::node_list_problems(R), "");
        // Every interior breakpoint at full multiplicity.
        const std::vector<int> runs = kvtest::runs_of(R);
        for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], R->m);
        const bool same = first_knot(A) == first_knot(B) && last_knot(A) == last_knot(B);
        const double r0 = first_knot(R), r1 = last_knot(R);
        EXPECT_EQ(r0, same ? first_knot(A) : 0.0);
        EXPECT_EQ(r1, same ? last_knot(A) : 1.0);
        KV_SPLINE* S = c.type == KV_FN_SCALE && A->dim != 1 ? B : A;
        KV_SPLINE* V = S == A ? B : A;
        EXPECT_LT(deviation(R,
                            [&](double t) {
                                const double x = (t - r0) / (r1 - r0);
                                return pointwise(c.type, eval(S, at(S, x)), eval(V, at(V, x)));
                            }),
                  1e-12);
        kv_bs_free(&R);
        kv_bs_free(&A);
        kv_bs_free(&B);
    }
}

TEST(BsFnProduct, RefusesOperandsThatDoNotFit)
{
    KV_SPLINE* a = cubic2();
    KV_SPLINE* b = quad2();
    KV_SPLINE* c = rat3();
    const Vec before = kvtest::points_of(a);
    EXPECT_EQ(kv_bs_fn_product(a, b, KV_FN_SCALE, nullptr, nullptr, 0), nullptr);  // neither 1-D
    EXPECT_EQ(kv_bs_fn_product(a, c, KV_FN_DOT, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(kv_bs_fn_product(a, b, KV_FN_CROSS, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(kv_bs_fn_product(a, c, KV_FN_COMPONENT, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(kv_bs_fn_product(a, b, KV_FN_CUSTOM, wedge, nullptr, 0), nullptr);
    EXPECT_EQ(kvtest::points_of(a), before);
    for (KV_SPLINE** s : {&a, &b, &c}) kv_bs_free(s);
}

// de Casteljau on plain numbers, for the test's own evaluation.
double bern(const Vec& c, double t)
{
    Vec b = c;
    for (size_t k = b.size() - 1; k > 0; --k)
        for (size_t i = 0; i < k; ++i) b[i] = (1 - t) * b[i] + t * b[i + 1];
    return b[0];
}

TEST(BezFnProduct, DomainRuleAndDegreesBeyondTheBinomialTable)
{
    // Degree 32 + 32 uses the table's row 64; 33 + 33 would need row 66,
    // beyond it, and is refused (splines stop at degree 64) without reading
    // past the table.
    Vec a, b, a33, b33;
    for (int i = 0; i <= 32; ++i) a.push_back(std::sin(0.3 * i) + 1.5);
    for (int i = 0; i <= 32; ++i) b.push_back(std::cos(0.2 * i));
    Vec k(32, 0.0), k33(33, 0.0);
    k.insert(k.end(), 32, 2.0);
    k33.insert(k33.end(), 33, 2.0);
    KV_SPLINE* A = make_spline(1, 32, k, a);
    KV_SPLINE* B = make_spline(1, 32, k, b);
    {
        KV_SPLINE* C = make_spline(1, 33, k33, Vec(34, 1.0));
        EXPECT_EQ(kv_bez_fn_product(C, C, KV_FN_SCALE, nullptr, nullptr, 0), nullptr);
        kv_bs_free(&C);
    }
    ASSERT_TRUE(A && B);
    KV_SPLINE* R = kv_bez_fn_product(A, B, KV_FN_SCALE, nullptr, nullptr, 0);
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->m, 64);
    EXPECT_EQ(R->ctype, KV_BS_BEZIER);
    EXPECT_EQ(first_knot(R), 0.0);
    EXPECT_EQ(last_knot(R), 2.0);
    Vec r;
    KV_NODE* nd = R->node0;
    for (int i = 0; i <= 64; ++i, nd = nd->next) r.push_back(nd->Pw[0]);
    for (double t : dense(0, 1, 37)) EXPECT_NEAR(bern(r, t), bern(a, t) * bern(b, t), 1e-12 * 4) << t;
    kv_bez_free(&R);
    // Different domains give [0, 1].
    KV_SPLINE* Q = make_spline(1, 2, {0, 0, 1, 1}, {1, 2, 3});
    R = kv_bez_fn_product(Q, A, KV_FN_SCALE, nullptr, nullptr, 0);
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(first_knot(R), 0.0);
    EXPECT_EQ(last_knot(R), 1.0);
    kv_bez_free(&R);
    for (KV_SPLINE** s : {&A, &B, &Q}) kv_bs_free(s);
}

struct CombineCase {
    const char* name;
    KV_SPLINE* (*a)();
    KV_SPLINE* (*b)();
    int type;
};

KV_SPLINE* rat3_other_weights()
{
    return make_spline(3, 2, {0, 0, 0.5, 1, 1},
                       {0, 1, 0, 1, 1, 0, 0.5, 2, 2, 2, 1, 0.6, 0, 1, 2, 1}, 1);
}
KV_SPLINE* poly3()
{
    return make_spline(3, 2, {0, 0, 0.25, 1, 1}, {1, 1, 1, 0, 2, 1, -1, 0, 2, 3, 3, 0});
}
// rat3 with other points but the same weights (the direct homogeneous path).
KV_SPLINE* rat3_same_weights()
{
    return make_spline(3, 2, {0, 0, 0.5, 1, 1},
                       {0, 2, 1, 1, 3, 0, 0.5, 0.7, -1, 1, 1, 1.3, 0, 0, 1, 1}, 1);
}

TEST(BsFnCombine, SumsAndDifferencesMatchPointwiseInOperandOrder)
{
    const CombineCase cases[] = {
        {"cubic minus quadratic (raised), domains differ", cubic2, quad2, 2},
        {"quadratic minus cubic", quad2, cubic2, 2},
        {"polynomial plus polynomial", poly3, corner3, 1},
        {"rational minus rational, other weights", rat3, rat3_other_weights, 2},
        {"rational plus rational, same weights", rat3, rat3_same_weights, 1},
        {"polynomial minus homogeneous", poly3, homog3, 2},
        {"homogeneous minus polynomial", homog3, poly3, 2},
    };
    for (const CombineCase& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* A = c.a();
        KV_SPLINE* B = c.b();
        const Vec before = kvtest::points_of(A);
        KV_SPLINE* R = kv_bs_fn_combine(A, B, c.type, nullptr, nullptr);
        ASSERT_NE(R, nullptr);
        EXPECT_EQ(kvtest::points_of(A), before);
        EXPECT_EQ(R->rat, A->rat || B->rat ? -1 : 0);
        const double r0 = first_knot(R), r1 = last_knot(R);
        EXPECT_LT(deviation(R,
                            [&](double t) {
                                const double x = (t - r0) / (r1 - r0);
                                Vec p = eval(A, at(A, x)), q = eval(B, at(B, x));
                                for (size_t i = 0; i < p.size(); ++i) p[i] += c.type == 1 ? q[i] : -q[i];
                                return p;
                            }),
                  1e-12);
        kv_bs_free(&R);
        kv_bs_free(&A);
        kv_bs_free(&B);
    }
    KV_SPLINE* a = cubic2();
    KV_SPLINE* b = rat3();
    EXPECT_EQ(kv_bs_fn_sub(a, b), nullptr);  // dimensions differ
    kv_bs_free(&a);
    kv_bs_free(&b);
}

TEST(BsFnCombine, CustomOperationOnMatchingControlPoints)
{
    KV_SPLINE* A = quad2();
    KV_SPLINE* B = cubic2();
    // Pointwise mean is linear, so it commutes with evaluation.
    auto mean = [](const double* P, const double* Q, void*, double* out) {
        for (int c = 0; c < 2; ++c) out[c] = 0.5 * (P[c] + Q[c]);
    };
    KV_SPLINE* R = kv_bs_fn_combine(A, B, 0, mean, nullptr);
    ASSERT_NE(R, nullptr);
    EXPECT_LT(deviation(R,
                        [&](double x) {
                            Vec p = eval(A, at(A, x)), q = eval(B, at(B, x));
                            return Vec{0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1])};
                        }),
              1e-12);
    for (KV_SPLINE** s : {&A, &B, &R}) kv_bs_free(s);
}

TEST(BsFnRecip, ReciprocalOfPolynomialAndRationalFunctions)
{
    for (auto make : {scalar2, rat1, homog1}) {
        KV_SPLINE* f = make();
        KV_SPLINE* R = kv_bs_fn_recip(f);
        ASSERT_NE(R, nullptr);
        EXPECT_EQ(R->rat, -1);
        EXPECT_LT(deviation(R, [&](double t) { return Vec{1.0 / eval(f, t)[0]}; }), 1e-12);
        kv_bs_free(&R);
        kv_bs_free(&f);
    }
    KV_SPLINE* v = quad2();
    EXPECT_EQ(kv_bs_fn_recip(v), nullptr);
    kv_bs_free(&v);
}

TEST(BsWeightFn, WeightsOfRationalAndOnesOfPolynomial)
{
    KV_SPLINE* r = rat3();
    KV_SPLINE* W = kv_bs_weight_fn(r);
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(W->dim, 1);
    EXPECT_EQ(W->rat, 0);
    EXPECT_EQ(kvtest::knots_of(W), kvtest::knots_of(r));
    EXPECT_EQ(kvtest::points_of(W), (Vec{1, 0.7, 1.3, 1}));
    kv_bs_free(&W);
    KV_SPLINE* p = cubic2();
    W = kv_bs_weight_fn(p);
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(kvtest::points_of(W), Vec(7, 1.0));
    for (KV_SPLINE** s : {&r, &p, &W}) kv_bs_free(s);
}

// The derivative of the input by the test's own basis sums (quotient rule
// written out there for rational input).
Vec d1_of(KV_SPLINE* bs, double t, int side)
{
    return kvtest::sum_derivs(bs, t, side, 1)[1];
}

int members(KV_SPLINE* R)
{
    int n = 0;
    KV_SPLINE* s = R;
    do {
        ++n;
        s = s->next;
    } while (s && s != R);
    return n;
}

KV_SPLINE* rat_corner()
{
    // 2-D Euclidean rational quadratic with a double knot at 0.5 and a turn there.
    return make_spline(2, 2, {0, 0, 0.5, 0.5, 1, 1},
                       {0, 0, 1, 1, 0.6, 1.5, 2, 0, 1, 3, 1, 0.8, 4, 0, 1}, 1);
}

// Tangent continuous in space at its double knot, but the weights make the
// homogeneous curve turn there.
KV_SPLINE* rat_weight_corner()
{
    return make_spline(3, 2, {0, 0, 0.5, 0.5, 1, 1},
                       {0, 0, 0, 1, 1, 1, 0.5, 0.6, 2, 1, 0.5, 1, 3, 1, 0.5, 1.5, 4, 0, 1, 1}, 1);
}

TEST(BsDeriv, HodographMatchesTheDerivativeOfTheInput)
{
    struct Case {
        const char* name;
        KV_SPLINE* (*make)();
        int pieces;
    } cases[] = {
        {"cubic with a double knot", cubic2, 1},
        {"rational quadratic", rat3, 1},
        {"homogeneous cubic", homog3, 1},
        {"rational cubic 1-D", rat1, 1},
        {"cubic with a corner at a triple knot", corner3, 2},
        {"rational quadratic with a corner", rat_corner, 2},
        {"rational, smooth in space, weights turning at a knot", rat_weight_corner, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* S = c.make();
        const Vec before = kvtest::points_of(S);
        KV_SPLINE* D = kv_bs_deriv(S);
        ASSERT_NE(D, nullptr);
        EXPECT_EQ(kvtest::points_of(S), before);
        EXPECT_EQ(members(D), c.pieces);
        if (c.pieces == 2) {
            EXPECT_EQ(last_knot(D), first_knot(D->next));
        }
        EXPECT_EQ(D->rat, S->rat ? -1 : 0);
        // Each piece over its own domain, one-sided at its ends.
        KV_SPLINE* p = D;
        do {
            const double b = last_knot(p);
            EXPECT_LT(deviation(p, [&](double t) { return d1_of(S, t, t == b ? -1 : 1); }, false), 1e-12);
            EXPECT_EQ(p->next->prev, p);
            p = p->next;
        } while (p != D);
        kv_bs_free_list(&D);
        kv_bs_free(&S);
    }
}

TEST(BsDeriv, LineGivesConstantDegreeOneSpline)
{
    KV_SPLINE* L = make_spline(3, 1, {2, 4}, {1, 1, 1, 5, 3, 0});
    KV_SPLINE* D = kv_bs_deriv(L);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->m, 1);
    EXPECT_EQ(D->n, 1);
    EXPECT_EQ(first_knot(D), 2.0);
    EXPECT_EQ(last_knot(D), 4.0);
    EXPECT_EQ(kvtest::points_of(D), (Vec{2, 1, -0.5, 2, 1, -0.5}));
    kv_bs_free(&D);
    kv_bs_free(&L);
}

TEST(BsC1Test, CodesAndTheNodeLeftAtTheCorner)
{
    KV_SPLINE* c = corner3();
    KV_SPLINE* q = quad2();
    EXPECT_EQ(kv_bs_c1_test(c, 0, 2), -3);
    EXPECT_EQ(kv_bs_c1_test(c, 0, -2), -3);
    EXPECT_EQ(kv_bs_c1_test(c, -1e-9, 0), -2);
    EXPECT_EQ(kv_bs_c1_test(c, std::acos(0.0), 1), -2);  // pi / 2
    c->node = c->noden;
    EXPECT_EQ(kv_bs_c1_test(c, 0, 0), -1);
    c->node = c->node0;
    EXPECT_EQ(kv_bs_c1_test(c, 0, 0), 0);
    EXPECT_EQ(*c->node->t, 0.5);
    c->node = c->node0;
    EXPECT_EQ(kv_bs_c1_test(c, 1e9, 0), 1);
    EXPECT_EQ(c->node, c->node0);  // restored after a pass
    // A 5 degree turn: unit tangents 2 sin(2.5 deg) apart, within tan(a / 2)
    // for a = 20 degrees, not for a = 5.
    const double deg = std::acos(-1.0) / 180;
    KV_SPLINE* bend = make_spline(2, 2, {0, 0, 0.5, 0.5, 1, 1},
                                  {0, 0, 1, 0, 2, 0, 3, std::tan(5 * deg), 4, 2 * std::tan(5 * deg)});
    EXPECT_EQ(kv_bs_c1_test(bend, 20 * deg, 1), 1);
    EXPECT_EQ(kv_bs_c1_test(bend, 5 * deg, 1), 0);
    kv_bs_free(&bend);
    // From the corner on nothing is left to fail.
    c->node = c->node0;
    ASSERT_EQ(kv_bs_c1_test(c, 0, 0), 0);
    EXPECT_EQ(kv_bs_c1_test(c, 0, 0), 1);
    q->node = q->node0;
    EXPECT_EQ(kv_bs_c1_test(q, 0, 0), 1);  // a simple knot of a quadratic
    KV_SPLINE* one = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 0});
    EXPECT_EQ(kv_bs_c1_test(one, 0, 0), 1);
    // Mode -1 on a rational spline: the homogeneous curve jumps in the
    // weight's derivative though the Euclidean one could be smooth.
    KV_SPLINE* r = rat_corner();
    r->node = r->node0;
    EXPECT_EQ(kv_bs_c1_test(r, 0, -1), 0);
    EXPECT_EQ(*r->node->t, 0.5);
    for (KV_SPLINE** s : {&c, &q, &one, &r}) kv_bs_free(s);
}

}  // namespace

}  // namespace bs_fun_test
