// Bezier spans and pools, power-basis conversions, and the basis-function
// routines: extracted spans against the spline, round trips between forms,
// pool reuse giving exactly the shape asked for, and basis values against
// the Cox-de Boor definition, partition of unity and the quotient rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/eval/curve/kv_basis.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/numeric/kv_v_value.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace bez_basis_test {

using kvtest::del;
using kvtest::dist;
using kvtest::make_spline;

namespace {

std::vector<double> at(KV_SPLINE* bs, double t)
{
    std::vector<double> P(static_cast<size_t>(bs->dim));
    EXPECT_GE(kv_eval1_0(t, bs, P.data()), 0);
    return P;
}

// ---------------------------------------------------------------------------
// Pools.

TEST(BezPool, ReuseGivesTheShapeAskedFor)
{
    // A rational planar quadratic and a polynomial 3-D quadratic share the
    // class (degree 2, three doubles a point): the second taken must be a
    // polynomial 3-D curve of the new type with the unit domain, whatever
    // the first was.
    KV_SPLINE* a = kv_bez_new(2, 1, KV_BS_BEZIER, 2);
    ASSERT_NE(a, nullptr);
    *a->node0->t = 4;
    *a->noden->t = 9;
    a->form = 1;
    kv_bez_free(&a);
    EXPECT_EQ(a, nullptr);
    KV_SPLINE* b = kv_bez_new(2, 0, KV_BS_POWER01, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->dim, 3);
    EXPECT_EQ(b->rat, 0);
    EXPECT_EQ(b->ctype, KV_BS_POWER01);
    EXPECT_EQ(b->form, 0);
    EXPECT_EQ(b->n, 1);
    EXPECT_EQ(*b->node0->t, 0.0);
    EXPECT_EQ(*b->noden->t, 1.0);
    EXPECT_EQ(b->node, b->node0);
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(b->prev, b);
    EXPECT_EQ(b->props, nullptr);
    ASSERT_NE(b->box, nullptr);
    EXPECT_LT(b->box->max[0], b->box->min[0]);  // empty
    EXPECT_EQ(kvtest::node_list_problems(b), "");
    kv_bez_free(&b);
}

TEST(BezPool, ClassLimits)
{
    // Ten kept per class; the eleventh is deleted (LeakSanitizer checks the
    // rest at clean-up).
    std::vector<KV_SPLINE*> many;
    for (int i = 0; i < 11; ++i) many.push_back(kv_bez_new(3, 0, 0, 2));
    for (KV_SPLINE*& b : many) kv_bez_free(&b);
    // Outside the classes: never pooled.
    KV_SPLINE* big = kv_bez_new(33, 0, 0, 1);
    ASSERT_NE(big, nullptr);
    kv_bez_free(&big);
    KV_SPLINE* wide = kv_bez_new(2, 1, 0, 4);  // five doubles a point
    ASSERT_NE(wide, nullptr);
    kv_bez_free(&wide);
    EXPECT_EQ(kv_bez_new(0, 0, 0, 2), nullptr);
    EXPECT_EQ(kv_bez_new(2, 0, 0, 0), nullptr);
    EXPECT_EQ(kv_bez_free(nullptr), 0);
    // A curve that left the Bezier shape is deleted, not pooled.
    KV_SPLINE* changed = kv_bez_new(2, 0, 0, 1);
    KV_SPLINE* ring = kv_bez_new(2, 0, 0, 1);
    changed->next = changed->prev = ring;  // still in someone's ring
    ring->next = ring->prev = changed;
    kv_bez_free(&changed);
    EXPECT_EQ(ring->next, ring);  // taken out of the ring first
    kv_bez_free(&ring);
    KV_BOX* box = kv_box_get(3);
    ASSERT_NE(box, nullptr);
    EXPECT_LT(box->max[0], box->min[0]);
    kv_box_put(&box, 3);
    EXPECT_EQ(box, nullptr);
    KV_BOX* big_box = kv_box_get(7);
    kv_box_put(&big_box, 7);
}

// ---------------------------------------------------------------------------
// Extraction and power form.

struct Source {
    const char* what;
    int dim, m;
    std::vector<double> knots, points;
    int rat;
};

std::vector<Source> sources()
{
    return {
        {"cubic with a double knot",
         2,
         3,
         {0, 0, 0, 1, 1, 2.5, 2.5, 2.5},
         {0, 0, 1, 2, 2, 2, 3, 1, 4, 3, 5, 0, 6, 1},
         0},
        {"unclamped quadratic", 2, 2, {-1, 0, 1, 2, 3}, {0, 0, 1, 1, 2, 0, 3, 2}, 0},
        {"rational, weights beside",
         2,
         2,
         {0, 0, 1, 2, 2},
         {1, 0, 1, 1, 1, 0.5, 0, 1, 2, -1, 1, 1, -1, 0, 1},
         1},
        {"homogeneous", 1, 3, {0, 0, 0, 1, 1, 1}, {0, 1, 0.7, 0.7, 1.2, 0.6, 2, 1}, -1},
    };
}

TEST(BezExtract, SpansAreTheCurve)
{
    for (const Source& s : sources()) {
        SCOPED_TRACE(s.what);
        KV_SPLINE* bs = make_spline(s.dim, s.m, s.knots, s.points, s.rat);
        KV_SPLINE* reuse = nullptr;
        std::vector<double> last_end;
        for (KV_NODE* x = bs->node0; x != bs->noden; x = x->next) {
            bs->node = x;
            if (*x->t == *x->next->t) {
                EXPECT_EQ(kv_bs_span_to_bez(bs, nullptr), nullptr);  // zero length
                continue;
            }
            KV_SPLINE* bez = kv_bs_span_to_bez(bs, reuse);
            ASSERT_NE(bez, nullptr);
            if (reuse) {
                EXPECT_EQ(bez, reuse);
            }
            reuse = bez;
            EXPECT_EQ(bez->rat, s.rat);  // Euclidean stays Euclidean, homogeneous stays so
            EXPECT_EQ(bez->n, 1);
            EXPECT_EQ(*bez->node0->t, *x->t);
            EXPECT_EQ(*bez->noden->t, *x->next->t);
            for (double f : {0.0, 0.25, 0.5, 1.0}) {
                const double t = *x->t + f * (*x->next->t - *x->t);
                bs->node = x;
                EXPECT_LT(dist(at(bez, t), at(bs, t)), 1e-12) << t;
            }
            // Neighbouring pieces meet.
            if (!last_end.empty()) {
                EXPECT_LT(dist(at(bez, *x->t), last_end), 1e-12);
            }
            last_end = at(bez, *x->next->t);
            if (s.rat == 1) {
                // The end weights are the curve's weights there.
                EXPECT_NEAR(bez->node0->Pw[s.dim],
                            kvtest::sum_eval(bs, *x->t, 1, 0)[static_cast<size_t>(s.dim)], 1e-12);
            }
        }
        kv_bez_free(&reuse);
        del(bs);
    }
}

TEST(BezExtract, SubIntervalAndErrors)
{
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 2, 2, 2}, {0, 0, 1, 2, 2, -1, 3, 1}, 0);
    int err = -1;
    KV_SPLINE* sub = kv_bs_span_to_bez_sub(bs, 0.5, 1.5, nullptr, &err);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(*sub->node0->t, 0.5);
    EXPECT_EQ(*sub->noden->t, 1.5);
    for (double t : {0.5, 0.9, 1.5}) EXPECT_LT(dist(at(sub, t), at(bs, t)), 1e-12);
    kv_bez_free(&sub);
    EXPECT_EQ(kv_bs_span_to_bez_sub(bs, 3.0, 4.0, nullptr, &err), nullptr);
    EXPECT_EQ(err, 2);
    sub = kv_bs_span_to_bez_sub(bs, -1.0, 9.0, nullptr, &err);  // the whole span
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(*sub->node0->t, 0.0);
    EXPECT_EQ(*sub->noden->t, 2.0);
    // A given curve of another degree does not fit.
    KV_SPLINE* wrong = kv_bez_new(2, 0, 0, 2);
    EXPECT_EQ(kv_bs_span_to_bez(bs, wrong), nullptr);
    kv_bez_free(&wrong);
    kv_bez_free(&sub);
    EXPECT_EQ(kv_bs_span_to_bez(nullptr, nullptr), nullptr);
    del(bs);
}

// A given curve of the same point size may have fewer coordinates (a
// rational plane curve for a polynomial space curve): the result's box must
// hold them all.
TEST(BezExtract, IntoACurveOfTheSamePointSizeAndAnotherDimension)
{
    KV_SPLINE* bs = make_spline(3, 2, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 2, 3, 2, 0, 1, 3, 1, 0});
    KV_SPLINE* plane = kv_bez_new(2, 1, 0, 2);
    ASSERT_NE(plane->box, nullptr);
    bs->node = bs->node0;
    ASSERT_EQ(kv_bs_span_to_bez(bs, plane), plane);
    EXPECT_EQ(plane->dim, 3);
    for (double t : {0.0, 0.5, 1.0}) EXPECT_LT(dist(at(plane, t), at(bs, t)), 1e-12) << t;
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(plane, lo, hi), 0);
    for (double t : {0.0, 0.3, 0.7, 1.0}) {
        const std::vector<double> P = at(bs, t);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(lo[c], P[c] + 1e-12) << c;
            EXPECT_GE(hi[c], P[c] - 1e-12) << c;
        }
    }
    kv_bez_free(&plane);
    del(bs);
}

TEST(BezPower, RoundTripKeepsThePoints)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        KV_SPLINE* bez = kv_bez_new(3, rat, KV_BS_BEZIER, 2);
        const double pts[4][3] = {{0, 0, 1}, {1, 3, 2}, {3, 3, 0.5}, {4, 0, 1}};
        KV_NODE* x = bez->node0;
        for (int i = 0; i < 4; ++i, x = x->next)
            for (int c = 0; c < (rat ? 3 : 2); ++c) x->Pw[c] = pts[i][c];
        *bez->node0->t = 1;
        *bez->noden->t = 3;
        KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(bez));
        kv_bez_to_pow(bez);
        EXPECT_EQ(bez->ctype, KV_BS_POWER);
        EXPECT_EQ(bez->rat, rat ? -1 : 0);
        kv_pow_to_bez(bez);
        EXPECT_EQ(bez->rat, rat ? 1 : 0);
        // The same curve, and for a polynomial the same control points.
        for (double t : {1.0, 1.7, 3.0}) EXPECT_LT(dist(at(bez, t), at(orig, t)), 1e-12) << t;
        if (rat == 0) {
            x = bez->node0;
            KV_NODE* y = orig->node0;
            for (int i = 0; i < 4; ++i, x = x->next, y = y->next)
                for (int c = 0; c < 2; ++c) EXPECT_NEAR(x->Pw[c], y->Pw[c], 1e-13);
        }
        del(orig);
        kv_bez_free(&bez);
    }
}

TEST(BezRational, StorageConversions)
{
    KV_SPLINE* bs = make_spline(2, 1, {0, 1}, {2, 4, 2, 3, 3, 1}, 1);
    kv_bs_to_homogeneous(bs);
    EXPECT_EQ(bs->rat, -1);
    EXPECT_EQ(bs->node0->Pw[0], 4.0);
    kv_bs_to_homogeneous(bs);  // nothing for a homogeneous spline
    EXPECT_EQ(bs->node0->Pw[0], 4.0);
    kv_bs_to_euclidean(bs);
    EXPECT_EQ(bs->rat, 1);
    EXPECT_EQ(bs->node0->Pw[0], 2.0);
    EXPECT_EQ(bs->noden->Pw[0], 3.0);
    del(bs);
}

// ---------------------------------------------------------------------------
// Basis functions.

TEST(Basis, AgreesWithTheDefinition)
{
    // Random-ish windows of degrees 1 to 6, derivatives of every order;
    // values sum to one and derivatives to zero.
    for (int m = 1; m <= 6; ++m) {
        std::vector<double> knots;  // 2m knots around the span [k[m-1], k[m]]
        double x = 0.0;
        for (int i = 0; i < 2 * m; ++i) {
            knots.push_back(x);
            x += 0.3 + 0.2 * std::fabs(std::sin(3.1 * i + m));
        }
        const double* t = knots.data() + (m - 1);
        // The full vector for the definition: knots[0 .. 2m-1] with the
        // functions 0 .. m of the span.
        std::vector<double> full = {knots.front()};
        full.insert(full.end(), knots.begin(), knots.end());
        full.push_back(knots.back());
        for (double f : {0.0, 0.3, 0.999}) {
            const double u = t[0] + f * (t[1] - t[0]);
            std::vector<std::vector<double>> rows(static_cast<size_t>(m) + 3,
                                                  std::vector<double>(static_cast<size_t>(m) + 1));
            std::vector<double*> rp;
            for (auto& r : rows) rp.push_back(r.data());
            ASSERT_EQ(kv_basis_ders(t, m, u, rp.data(), m + 2), 0);
            for (int r = 0; r <= m + 2; ++r) {
                double sum = 0.0;
                std::vector<double> single(static_cast<size_t>(m) + 1);
                kv_basis_funs(t, m, u, single.data(), r);
                for (int k = 0; k <= m; ++k) {
                    const double def = kvtest::basis_value(full, k, m, u, 1, r);
                    EXPECT_NEAR(rows[static_cast<size_t>(r)][static_cast<size_t>(k)], def,
                                1e-9 * (1 + std::fabs(def)))
                        << "m " << m << " r " << r << " k " << k;
                    EXPECT_NEAR(single[static_cast<size_t>(k)], def, 1e-9 * (1 + std::fabs(def)));
                    sum += rows[static_cast<size_t>(r)][static_cast<size_t>(k)];
                }
                EXPECT_NEAR(sum, r == 0 ? 1.0 : 0.0, 1e-9) << "m " << m << " r " << r;
            }
        }
    }
}

TEST(Basis, BernsteinAndRationalDerivatives)
{
    const double knots[6] = {0, 0, 0, 1, 1, 1};
    const double* t = knots + 2;
    double N[4];
    kv_basis_funs(t, 3, 0.5, N, 0);
    const double bern[4] = {0.125, 0.375, 0.375, 0.125};
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(N[k], bern[k]);
    kv_basis_funs(t, 3, 0.5, N, 4);  // above the degree
    for (double v : N) EXPECT_EQ(v, 0.0);
    // Rational basis derivatives: weights 1 reproduce the plain ones;
    // other weights satisfy (w N / W)(W) = w N to every order.
    double rows_d[4][4], out_d[4][4];
    double* rows[4] = {rows_d[0], rows_d[1], rows_d[2], rows_d[3]};
    double* out[4] = {out_d[0], out_d[1], out_d[2], out_d[3]};
    ASSERT_EQ(kv_basis_ders(t, 3, 0.3, rows, 3), 0);
    const double ones[4] = {1, 1, 1, 1};
    ASSERT_EQ(kv_rat_basis_ders(3, rows, 3, ones, out), 0);
    for (int r = 0; r <= 3; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out_d[r][k], rows_d[r][k], 1e-13);
    const double w[4] = {1, 2, 0.5, 1.5};
    ASSERT_EQ(kv_rat_basis_ders(3, rows, 3, w, out), 0);
    double W[4] = {0, 0, 0, 0};
    for (int r = 0; r <= 3; ++r)
        for (int k = 0; k < 4; ++k) W[r] += w[k] * rows_d[r][k];
    for (int r = 0; r <= 3; ++r)
        for (int k = 0; k < 4; ++k) {
            double leibniz = 0.0;  // sum_j C(r, j) R^(j) W^(r-j)
            for (int j = 0; j <= r; ++j) leibniz += kv_binom(r, j) * out_d[j][k] * W[r - j];
            EXPECT_NEAR(leibniz, w[k] * rows_d[r][k], 1e-12) << r << " " << k;
        }
    const double zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(kv_rat_basis_ders(3, rows, 3, zeros, out), 1);
}

TEST(Basis, SurfaceProductsAndRationalSurfaceBasis)
{
    const double ku[6] = {0, 0, 0, 1, 1, 1};  // cubic Bernstein in u
    const double kv[4] = {0, 0, 1, 1};        // quadratic Bernstein in v
    const double* tu = ku + 2;
    const double* tv = kv + 1;
    // Weights all 1: the rational basis is the product of the plain ones.
    double wd[4][3];
    double* w[4] = {wd[0], wd[1], wd[2], wd[3]};
    for (auto& r : wd)
        for (double& x : r) x = 1.0;
    double od[4][3];
    double* out[4] = {od[0], od[1], od[2], od[3]};
    ASSERT_EQ(kv_srf_rat_basis(tu, tv, w, 3, 2, 0.4, 0.7, out, 1, 1), 0);
    double Nu[4], Mv[3];
    kv_basis_funs(tu, 3, 0.4, Nu, 1);
    kv_basis_funs(tv, 2, 0.7, Mv, 1);
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 3; ++l) EXPECT_NEAR(od[k][l], Nu[k] * Mv[l], 1e-13);
    // Other weights: the mixed partial of the sum of the rational basis
    // functions (identically one) vanishes; the values sum to one.
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 3; ++l) wd[k][l] = 0.5 + 0.3 * k + 0.2 * l * l;
    double sum = 0.0;
    ASSERT_EQ(kv_srf_rat_basis(tu, tv, w, 3, 2, 0.4, 0.7, out, 1, 1), 0);
    for (auto& r : od)
        for (double x : r) sum += x;
    EXPECT_NEAR(sum, 0.0, 1e-12);
    ASSERT_EQ(kv_srf_rat_basis(tu, tv, w, 3, 2, 0.4, 0.7, out, 0, 0), 0);
    sum = 0.0;
    for (auto& r : od)
        for (double x : r) sum += x;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // The release calls.
    EXPECT_EQ(kv_srf_rat_basis(tu, tv, w, 0, 2, 0, 0, out, 0, 0), 1);
    EXPECT_EQ(kv_basis_products(tu, tv, 0, 2, 0, 0, nullptr, 0, 0), -2);
}

TEST(Basis, BufferReserves)
{
    KV_BASIS_ROWS* rows = kv_basis_rows_new();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->a, -1);
    EXPECT_EQ(kv_basis_rows_reserve(rows, 3, 2), 0);
    EXPECT_EQ(rows->a, 3);
    EXPECT_EQ(rows->mid, rows->scratch + 2);
    EXPECT_EQ(kv_basis_rows_reserve(rows, 2, 1), 0);  // fits: kept
    EXPECT_EQ(rows->a, 3);
    EXPECT_EQ(kv_basis_rows_reserve(rows, -1, 1), -1);
    EXPECT_EQ(kv_basis_rows_reserve(rows, 0, 1), -2);
    EXPECT_EQ(rows->a, -1);
    kv_basis_rows_free(&rows);
    KV_BASIS_TABLE* table = kv_basis_table_new();
    EXPECT_EQ(kv_basis_table_reserve(table, 3, 1, 2, 1), 0);
    table->T[1][1][3][2] = 5.0;  // the far corner exists
    EXPECT_EQ(kv_basis_table_reserve(table, 3, 1, 0, 1), -1);
    EXPECT_EQ(kv_basis_table_reserve(table, 0, 1, 2, 1), -2);
    kv_basis_table_free(&table);
}

}  // namespace

}  // namespace bez_basis_test
