// Curve-plane Newton searches on curves with known crossings, and span
// inflections checked by the sign change of the curvature (the test's own
// derivative sums) on both sides of the answer.
#include <gtest/gtest.h>

#include <cmath>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/locate/kv_x_pln.h"
#include "kv/object/base/kv_init.h"
#include "kv_test_util.h"

namespace x_pln_test {

namespace {

using kvtest::make_spline;

// x(t) = t^2 - 2t on [0, 3] (a quadratic Bezier), y = z = 0.
KV_SPLINE* parabola_x()
{
    return make_spline(3, 2, {0, 0, 3, 3}, {0, 0, 0, -3, 0, 0, 3, 0, 0});
}

// The mirror image x(t) = (3 - t)^2 - 2 (3 - t).
KV_SPLINE* parabola_x_back()
{
    return make_spline(3, 2, {0, 0, 3, 3}, {3, 0, 0, -3, 0, 0, 0, 0, 0});
}

KV_SPLINE* line_x()
{
    return make_spline(3, 1, {0, 4}, {0, 0, 0, 4, 0, 0});
}

enum Variant { CRV, OBJ, BS };

int search(Variant v, KV_SPLINE* bs, double* t, const double* Q, const double* N, double* P)
{
    bs->node = bs->node0;
    if (v == CRV) return kv_x_crv_pln_newton((KV_OB*)bs, t, Q, N, P, 1e-10);
    if (v == BS) return kv_x_bs_pln_newton(bs, t, Q, N, P, 1e-10);
    double a[3], b[3];
    KV_CPOINT c1{nullptr, nullptr, b}, c0{&c1, nullptr, a};
    c1.prev = &c0;
    KV_NODE* keep = bs->node;
    const int r = kv_x_obj_pln_newton(bs, t, 1e-10, Q, N, &c0);
    EXPECT_EQ(bs->node, keep);
    for (int i = 0; i < 3; ++i) P[i] = a[i];
    return r;
}

TEST(PlaneNewton, LineConvergesInOneOrTwo)
{
    kv_init();
    for (Variant v : {CRV, OBJ, BS}) {
        KV_SPLINE* bs = line_x();
        const double Q[3] = {1.3, 5, 5}, N[3] = {2, 0, 0};  // N not unit
        double t = 3.0, P[3] = {9, 9, 9};
        const int r = search(v, bs, &t, Q, N, P);
        EXPECT_GE(r, 1) << v;
        EXPECT_LE(r, 2) << v;
        EXPECT_NEAR(t, 1.3, 1e-12);
        EXPECT_NEAR(P[0], 1.3, 1e-12);
        kv_bs_free(&bs);
    }
}

TEST(PlaneNewton, StepOutOfTheIntervalJumpsToTheOtherEnd)
{
    kv_init();
    // From t = 0 the step leaves below 0: the search continues from t = 3
    // and finds the crossing x = 1.5 at t = 1 + sqrt(2.5); the mirror from
    // t = 3 continues from 0.
    const double root = 1 + std::sqrt(2.5);
    const double Q[3] = {1.5, 0, 0}, N[3] = {1, 0, 0};
    for (Variant v : {CRV, OBJ, BS}) {
        KV_SPLINE* a = parabola_x();
        double t = 0, P[3];
        EXPECT_GT(search(v, a, &t, Q, N, P), 0) << v;
        EXPECT_NEAR(t, root, 1e-9) << v;
        KV_SPLINE* b = parabola_x_back();
        t = 3;
        EXPECT_GT(search(v, b, &t, Q, N, P), 0) << v;
        EXPECT_NEAR(t, 3 - root, 1e-9) << v;
        kv_bs_free(&a);
        kv_bs_free(&b);
    }
}

TEST(PlaneNewton, FailuresRestoreTheParameter)
{
    kv_init();
    for (Variant v : {CRV, OBJ, BS}) {
        // Tangent to the plane's direction: C' . N = 0 at the start.
        KV_SPLINE* bs = parabola_x();
        const double Q[3] = {1, 1, 0}, Ny[3] = {0, 1, 0};
        double t = 0.7, P[3];
        EXPECT_EQ(search(v, bs, &t, Q, Ny, P), 0) << v;
        EXPECT_EQ(t, 0.7);
        // No crossing at all: 17 passes, then failure.
        const double Far[3] = {-5, 0, 0}, Nx[3] = {1, 0, 0};
        t = 2.0;
        EXPECT_EQ(search(v, bs, &t, Far, Nx, P), 0) << v;
        EXPECT_EQ(t, 2.0);
        kv_bs_free(&bs);
    }
}

TEST(PlaneNewton, NearTangentCrossingFromOneSide)
{
    kv_init();
    // x(t) = (t - 1)^2 - 1e-4 crosses x = 0 at t = 1.01 from above; from
    // t = 3 the Newton steps halve the distance with f keeping its sign for
    // more than five passes, so no bracket exists and Newton must finish.
    // Either normal sign gives the same crossing.
    const double Q[3] = {0, 0, 0};
    for (double s : {1.0, -1.0}) {
        const double N[3] = {s, 0, 0};
        for (Variant v : {CRV, OBJ, BS}) {
            KV_SPLINE* bs = make_spline(3, 2, {0, 0, 3, 3},
                                        {1 - 1e-4, 0, 0, -2 - 1e-4, 0, 0, 4 - 1e-4, 0, 0});
            double t = 3.0, P[3];
            EXPECT_GT(search(v, bs, &t, Q, N, P), 0) << v << s;
            EXPECT_NEAR(t, 1.01, 1e-8) << v << s;
            EXPECT_NEAR(P[0], 0.0, 1e-9) << v << s;
            kv_bs_free(&bs);
        }
    }
}

TEST(FitEvalSpan, CrossingInTheSpanOrNone)
{
    kv_init();
    // x(t) = t^2 - 2t on [0, 1] then on [1, 3] after a double knot at 1
    // (the same parabola): the plane x = 1.5 is met at t = 1 + sqrt(2.5).
    KV_SPLINE* bs = make_spline(3, 2, {0, 0, 1, 1, 3, 3},
                                {0, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 3, 0, 0});
    const double S[3] = {1.5, 7, 7}, N[3] = {1, 0, 0};
    KV_NODE* last = nullptr;
    KV_NODE* empty = nullptr;
    for (KV_NODE* nd = bs->node0; nd != bs->noden; nd = nd->next) {
        if (*nd->t == *nd->next->t) empty = nd;
        if (*nd->t == 1.0 && *nd->next->t == 3.0) last = nd;
    }
    ASSERT_NE(last, nullptr);
    ASSERT_NE(empty, nullptr);
    double t = 2.0, X[3] = {9, 9, 9};
    EXPECT_GT(kv_fit_eval_span(bs, last, S, N, &t, X, 1e-12), 0);
    EXPECT_NEAR(t, 1 + std::sqrt(2.5), 1e-10);
    EXPECT_NEAR(X[0], 1.5, 1e-11);
    EXPECT_NEAR(X[1], 0.0, 1e-15);
    // A span of zero length cannot be evaluated: nothing written.
    t = 1.0;
    X[0] = 9;
    EXPECT_EQ(kv_fit_eval_span(bs, empty, S, N, &t, X, 1e-12), 0);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(X[0], 9.0);
    kv_bs_free(&bs);
}

// Signed curvature area of the spline at x from the test's derivative sums.
double curv(KV_SPLINE* bs, double x)
{
    const auto d = kvtest::sum_derivs(bs, x, 1, 2);
    if (bs->dim == 2) return d[1][0] * d[2][1] - d[1][1] * d[2][0];
    return d[1][0] * d[2][1] - d[1][1] * d[2][0];  // about z
}

void expect_inflection(KV_SPLINE* bs, KV_NODE* span)
{
    const double N[3] = {0, 0, 1};
    bs->node = span;
    double t = -1, P[3];
    ASSERT_EQ(kv_bs_span_inflect(bs, N, P, &t), 1);
    EXPECT_GT(t, *span->t);
    EXPECT_LT(t, *span->next->t);
    EXPECT_LT(curv(bs, t - 1e-4) * curv(bs, t + 1e-4), 0.0) << t;
    const auto X = kvtest::eval(bs, t);
    for (int i = 0; i < bs->dim; ++i) EXPECT_NEAR(P[i], X[i], 1e-12);
}

TEST(SpanInflect, CubicQuarticAndBSplineSpans)
{
    kv_init();
    // S-shaped cubic spans: the symmetric one turns at the middle.
    KV_SPLINE* s = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, -1, 3, 0});
    expect_inflection(s, s->node0);
    s->node = s->node0;
    double t, P[2];
    kv_bs_span_inflect(s, nullptr, P, &t);
    EXPECT_NEAR(t, 0.5, 1e-12);
    kv_bs_free(&s);
    KV_SPLINE* a = make_spline(3, 3, {2, 2, 2, 5, 5, 5}, {0, 0, 0, 1, 2, 0, 2, -1, 0, 3, 0.5, 0});
    expect_inflection(a, a->node0);
    kv_bs_free(&a);
    // A control polygon turning one way: none.
    KV_SPLINE* c = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 1, 3, 0});
    c->node = c->node0;
    EXPECT_EQ(kv_bs_span_inflect(c, nullptr, P, &t), 0);
    kv_bs_free(&c);
    // Degree 4: the cubic formula on four of its points would be wrong.
    KV_SPLINE* q = make_spline(2, 4, {0, 0, 0, 0, 1, 1, 1, 1},
                               {0, 0, 1, 2, 2, 0.5, 3, -2.5, 4, 0});
    expect_inflection(q, q->node0);
    kv_bs_free(&q);
    // A cubic B-spline whose inflection lies in its second span: its
    // control points are not that span's Bezier points.
    KV_SPLINE* b = make_spline(2, 3, {0, 0, 0, 1, 2, 3, 3, 3},
                               {0, 0, 1, 1.5, 2, 1.5, 3, -0.5, 4, -1.5, 5, 0});
    KV_NODE* span = nullptr;
    for (KV_NODE* nd = b->node0; nd != b->noden; nd = nd->next)
        if (curv(b, *nd->t + 1e-9) * curv(b, *nd->next->t - 1e-9) < 0) span = nd;
    ASSERT_NE(span, nullptr);
    expect_inflection(b, span);
    kv_bs_free(&b);
    // Rational cubic: the area root.
    KV_SPLINE* r = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 1, 2, 2, -1, 2, 3, 0, 1}, 1);
    expect_inflection(r, r->node0);
    kv_bs_free(&r);
}

}  // namespace

}  // namespace x_pln_test
