// Curve evaluation: the span evaluator and the generic one-parameter
// evaluation against direct sums of Cox-de Boor basis functions (written
// independently in the test utilities), finite differences, closed forms
// (lines, circular arcs), and the cursor, side and break rules at knots.
#include <algorithm>
#include <array>
#include <random>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/curve/kv_span_poly.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace crv_eval_test {

using kvtest::del;
using kvtest::make_spline;

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

struct SplineCase {
    const char* name;
    int dim, m;
    std::vector<double> knots, points;
    int rat, form;
};

// Shapes that exercise the evaluator's paths: the fixed-width rows (2, 3
// and 4 doubles a point), the run-time width, degrees past the minimum work
// capacity, repeated interior knots, unclamped ends, both rational storages.
std::vector<SplineCase> spline_cases()
{
    return {
        {"cubic, uneven knots",
         3,
         3,
         {0, 0, 0, 0.7, 1.5, 3, 3, 3},
         {0, 0, 0, 1, 2, 0, 2, 3, 1, 3, 1, 2, 4, 0, 0, 5, 1, 1},
         0,
         0},
        {"cubic with a double knot",
         2,
         3,
         {0, 0, 0, 1, 1, 2, 2, 2},
         {0, 0, 1, 2, 2, 2, 3, 1, 4, 3, 5, 0, 6, 1},
         0,
         0},
        {"unclamped uniform cubic",
         2,
         3,
         {-2, -1, 0, 1, 2, 3, 4},
         {0, 0, 1, 3, 3, 3, 4, 0, 6, 1},
         0,
         0},
        {"quintic",
         3,
         5,
         {0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2},
         {0, 0, 0, 1, 1, 0, 2, 3, 1, 3, 2, 2, 4, 0, 1, 5, 2, 0, 6, 1, 1},
         0,
         0},
        {"polyline", 2, 1, {0, 1, 3, 4}, {0, 0, 1, 1, 3, 0, 4, 2}, 0, 0},
        {"rational quadratic, weights beside",
         2,
         2,
         {0, 0, 1, 2, 2},
         {1, 0, 1, 1, 1, 0.5, 0, 1, 2, -1, 1, 1, -1, 0, 1},
         1,
         0},
        {"rational planar cubic, weights beside",
         2,
         3,
         {0, 0, 0, 0.6, 1.4, 1.4, 1.4},
         {0, 0, 1, 1, 2, 0.6, 2, -1, 1.3, 3, 0, 0.8, 4, 1, 1},
         1,
         0},
        {"rational cubic, homogeneous",
         3,
         3,
         {0, 0, 0, 1, 1, 1},
         {0, 0, 0, 1, 1.4, 0.7, 0, 0.7, 1.2, 0.6, 1.2, 0.6, 2, 0, 1, 1},
         -1,
         0},
        {"degree 7 in 5-D, rational",
         5,
         7,
         {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1},
         [] {
             std::vector<double> p;
             for (int i = 0; i < 8; ++i) {
                 for (int c = 0; c < 5; ++c) p.push_back(std::sin(1.3 * i + c));
                 p.push_back(0.6 + 0.1 * i);
             }
             return p;
         }(),
         1,
         0},
    };
}

double dist(const double* a, const std::vector<double>& b)
{
    double s = 0.0;
    for (size_t c = 0; c < b.size(); ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
    return std::sqrt(s);
}

double norm(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// Sample parameters: every knot of the domain and points between.
std::vector<double> samples(KV_SPLINE* bs)
{
    std::vector<double> t;
    double breaks[64];
    const int count = kv_span_breaks(bs, breaks);
    for (int i = 0; i < count; ++i) {
        t.push_back(breaks[i]);
        if (i + 1 < count)
            for (double f : {0.13, 0.5, 0.91})
                t.push_back(breaks[i] + f * (breaks[i + 1] - breaks[i]));
    }
    return t;
}

TEST(CurveEval, AgreesWithBasisSumsFromBothSides)
{
    for (const SplineCase& sc : spline_cases()) {
        SCOPED_TRACE(sc.name);
        KV_SPLINE* bs = make_spline(sc.dim, sc.m, sc.knots, sc.points, sc.rat, sc.form);
        ASSERT_NE(bs, nullptr);
        ASSERT_EQ(kv_check(bs), 0);
        // Two orders past the degree: zero for polynomials, not for rational
        // curves, which the quotient rule must carry to every order.
        const int n = sc.m + 2;
        std::vector<double> store(static_cast<size_t>((n + 1) * sc.dim));
        std::vector<double*> P(static_cast<size_t>(n) + 1);
        for (int k = 0; k <= n; ++k) P[static_cast<size_t>(k)] = store.data() + k * sc.dim;
        for (double t : samples(bs))
            for (int side : {1, -1}) {
                SCOPED_TRACE("t " + std::to_string(t) + " side " + std::to_string(side));
                ASSERT_GE(kv_eval1(t, bs, side, n, P.data()), 0);
                const auto expect = kvtest::sum_derivs(bs, t, side, n);
                double scale = 1.0;
                for (int k = 0; k <= n; ++k) {
                    scale = std::fmax(scale, norm(expect[static_cast<size_t>(k)]));
                    EXPECT_LE(dist(P[static_cast<size_t>(k)], expect[static_cast<size_t>(k)]),
                              1e-10 * scale)
                        << "derivative " << k;
                }
            }
        del(bs);
    }
}

TEST(CurveEval, DerivativesMatchFiniteDifferences)
{
    // One-sided second-order differences, so that at a knot each side is
    // checked against the curve on that side only.
    const double h = 1e-5;
    for (const SplineCase& sc : spline_cases()) {
        SCOPED_TRACE(sc.name);
        KV_SPLINE* bs = make_spline(sc.dim, sc.m, sc.knots, sc.points, sc.rat, sc.form);
        double dom[2];
        ASSERT_EQ(kv_domain(bs, dom), 0);
        std::vector<double> P(static_cast<size_t>(sc.dim)), D(static_cast<size_t>(sc.dim)),
            a(static_cast<size_t>(sc.dim)), b(static_cast<size_t>(sc.dim));
        for (double t : samples(bs))
            for (int side : {1, -1}) {
                if ((side > 0 && t + 2 * h > dom[1]) || (side < 0 && t - 2 * h < dom[0])) continue;
                const double s = side * h;
                ASSERT_GE(kv_eval1(t, bs, side, 1, std::vector<double*>{P.data(), D.data()}.data()),
                          0);
                ASSERT_GE(kv_eval1_0(t + s, bs, a.data()), 0);
                ASSERT_GE(kv_eval1_0(t + 2 * s, bs, b.data()), 0);
                for (int c = 0; c < sc.dim; ++c) {
                    const double fd = (-3 * P[static_cast<size_t>(c)] +
                                       4 * a[static_cast<size_t>(c)] - b[static_cast<size_t>(c)]) /
                                      (2 * s);
                    EXPECT_NEAR(D[static_cast<size_t>(c)], fd, 1e-5 * (1 + std::fabs(fd)))
                        << "t " << t << " side " << side << " coordinate " << c;
                }
            }
        del(bs);
    }
}

TEST(CurveEval, LineIsItsClosedForm)
{
    const double P0[3] = {1, 2, 3}, P1[3] = {4, 6, 3};
    KV_SPLINE* line = kv_bs_line(P0, P1, 3);
    ASSERT_NE(line, nullptr);
    double P[3], D1[3], D2[3];
    for (double t : {0.0, 1.0, 2.5, 5.0}) {
        ASSERT_EQ(kv_eval1_2(t, line, P, D1, D2), 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(P[c], P0[c] + t / 5 * (P1[c] - P0[c]), 1e-15 * 8);
            EXPECT_NEAR(D1[c], (P1[c] - P0[c]) / 5, 1e-15);
            EXPECT_EQ(D2[c], 0.0);
        }
    }
    del(line);
}

// A full circle of radius 2 about (1, -1) as four rational quadratic arcs
// (double knots, middle weights 1/sqrt(2)): every point lies on it, the
// unit tangent is perpendicular to the radius, the curvature vector points
// to the centre with length 1/2, and the middle of each quarter is at 45
// degrees.
TEST(CurveEval, CircleIsExact)
{
    const double r = 2, cx = 1, cy = -1, w = 1 / kSqrt2;
    std::vector<double> pts;
    const double corner[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                 {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (int i = 0; i <= 8; ++i) {
        const double* c = corner[i % 8];
        pts.push_back(cx + r * c[0]);
        pts.push_back(cy + r * c[1]);
        pts.push_back(i % 2 ? w : 1.0);
    }
    for (int storage : {1, -1}) {
        std::vector<double> p = pts;
        if (storage == -1)
            for (size_t i = 0; i < p.size(); i += 3) {
                p[i] *= p[i + 2];
                p[i + 1] *= p[i + 2];
            }
        KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, p, storage, 1);
        ASSERT_EQ(kv_check(bs), 0);
        double P[2], T[2], K[2];
        for (int i = 0; i <= 400; ++i) {
            const double t = 4.0 * i / 400;
            ASSERT_GE(kv_eval1_tan_curv(t, bs, 1, P, T, K), 0);
            const double dx = P[0] - cx, dy = P[1] - cy;
            EXPECT_NEAR(std::hypot(dx, dy), r, 1e-12 * r);
            EXPECT_NEAR(T[0] * dx + T[1] * dy, 0.0, 1e-12);
            EXPECT_NEAR(K[0], -dx / (r * r), 1e-10);
            EXPECT_NEAR(K[1], -dy / (r * r), 1e-10);
        }
        for (int q = 0; q < 4; ++q) {
            ASSERT_GE(kv_eval1_0(q + 0.5, bs, P), 0);
            const double angle = (45.0 + 90.0 * q) * M_PI / 180;
            EXPECT_NEAR(P[0], cx + r * std::cos(angle), 1e-12);
            EXPECT_NEAR(P[1], cy + r * std::sin(angle), 1e-12);
        }
        del(bs);
    }
}

TEST(CurveEval, BreakResultAtKnots)
{
    // Cubic with knots 1 (simple) and 2 (double): the first derivative is
    // continuous at both, the second jumps at 2, the third at both.
    KV_SPLINE* bs =
        make_spline(2, 3, {0, 0, 0, 1, 2, 2, 3, 3, 3}, {0, 0, 1, 2, 2, 2, 3, 1, 4, 3, 5, 0, 6, 1});
    double store[4][2];
    double* P[4] = {store[0], store[1], store[2], store[3]};
    struct Case {
        double t;
        int nd, expect;
    } cases[] = {
        {0.5, 3, 0}, {1.0, 1, 0}, {1.0, 2, 0}, {1.0, 3, 1}, {2.0, 1, 0},
        {2.0, 2, 1}, {0.0, 3, 0}, {3.0, 3, 0},  // the ends of an open spline are no breaks
    };
    for (const Case& c : cases)
        for (int side : {1, -1})
            EXPECT_EQ(kv_eval1(c.t, bs, side, c.nd, P), c.expect)
                << c.t << " " << c.nd << " " << side;
    del(bs);
}

TEST(CurveEval, SidesAtAKinkAndAtTheEnds)
{
    // Degree 2 with a full-multiplicity knot at 1: a corner between two
    // parabolic pieces; each side sees its own piece's tangent.
    KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1, 2, 0, 3, 0, 4, 1});
    double R[2], L[2], P[2];
    ASSERT_EQ(kv_eval1_1(1.0, bs, P, R), 1);
    ASSERT_EQ(kv_eval1_1_left(1.0, bs, P, L), 1);
    EXPECT_NEAR(R[0], 2, 1e-12);
    EXPECT_NEAR(R[1], 0, 1e-12);
    EXPECT_NEAR(L[0], 2, 1e-12);
    EXPECT_NEAR(L[1], -2, 1e-12);
    EXPECT_EQ(kv_is_g1_at(bs, 1.0), 0);
    EXPECT_EQ(kv_is_g1_at(bs, 0.5), 1);
    // An open spline at t1 from the right uses its last span.
    ASSERT_EQ(kv_eval1_1(2.0, bs, P, R), 0);
    EXPECT_NEAR(P[0], 4, 1e-15);
    EXPECT_NEAR(R[0], 2, 1e-12);
    del(bs);
}

TEST(CurveEval, PeriodicSplineWrapsAtTheSeam)
{
    // Uniform periodic cubic: four points repeated three times around.
    std::vector<double> pts = {0, 0, 2, 0, 2, 2, 0, 2, 0, 0, 2, 0, 2, 2};
    KV_SPLINE* bs = make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4, 5, 6}, pts, 0, 2);
    ASSERT_EQ(kv_check(bs), 0);
    double a[2], da[2], b[2], db[2], c[2];
    ASSERT_GE(kv_eval1_1(0.0, bs, a, da), 0);
    ASSERT_GE(kv_eval1_1(4.0, bs, b, db), 0);  // continues into the first span
    EXPECT_EQ(bs->node, bs->node0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-14);
        EXPECT_NEAR(da[i], db[i], 1e-13);
    }
    ASSERT_GE(kv_eval1_0(4.0 + 1.3, bs, b), 0);  // outside: folded back
    ASSERT_GE(kv_eval1_0(1.3, bs, c), 0);
    EXPECT_NEAR(b[0], c[0], 1e-13);
    EXPECT_NEAR(b[1], c[1], 1e-13);
    del(bs);
}

TEST(CurveEval, NullOutputsLowerTheOrder)
{
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 1, 3, 0});
    double P[2] = {9, 9};
    double* out[3] = {P, nullptr, nullptr};
    EXPECT_EQ(kv_eval1(0.5, bs, 1, 2, out), 0);
    EXPECT_NEAR(P[0], 1.5, 1e-15);
    double* none[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(kv_eval1(0.5, bs, 1, 2, none), 0);
    EXPECT_EQ(kv_eval1(0.5, bs, 1, -1, out), -1);
    EXPECT_EQ(kv_eval1(0.5, bs, 1, 1, nullptr), -1);
    KV_OB* point = kvtest::make_point({1, 2});
    EXPECT_EQ(kv_eval1(0.5, point, 1, 0, out), -1);  // not one-parameter
    del(point);
    del(bs);
}

TEST(CurveEval, ZeroLengthSpanAndZeroWeightFail)
{
    KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1, 2, 0, 3, 0, 4, 1});
    double P[2] = {7, 7};
    bs->node = bs->node0->next;  // [1, 1]
    EXPECT_EQ(kv_eval_bs_pt(1.0, bs, P), -1);
    EXPECT_EQ(P[0], 7.0);
    EXPECT_EQ(kv_eval_bs_pt(1.0, nullptr, P), -4);
    del(bs);
    // Homogeneous with a zero weight at the parameter: no point there.
    KV_SPLINE* h = make_spline(1, 1, {0, 1}, {1, 1, -1, -1}, -1);
    h->node = h->node0;
    EXPECT_EQ(kv_eval_bs_pt(0.5, h, P), -1);
    EXPECT_EQ(kv_eval_bs_pt(0.25, h, P), 0);
    EXPECT_NEAR(P[0], 1.0, 1e-15);
    del(h);
}

TEST(CurveEval, ChainsAndHomogeneousForm)
{
    KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 4, 2, 0, 1}, 1);
    KV_CPOINT nodes[4];
    double block[4 * 3];
    KV_CPOINT* list = kv_set_cpt_array(nodes, block, 3, 3);
    bs->node = bs->node0;
    ASSERT_EQ(kv_eval_bs(0.5, 3, bs, list), 0);
    const auto expect = kvtest::sum_derivs(bs, 0.5, 1, 3);
    for (int k = 0; k <= 3; ++k)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(nodes[k].P[c], expect[static_cast<size_t>(k)][static_cast<size_t>(c)],
                        1e-12);
    // The stored values as a polynomial curve in three coordinates: the
    // Euclidean storage is not multiplied out.
    ASSERT_EQ(kv_eval_bs_homog(0.5, 1, bs, list), 0);
    EXPECT_NEAR(nodes[0].P[0], 0.25 * 0 + 0.5 * 1 + 0.25 * 2, 1e-15);
    EXPECT_NEAR(nodes[0].P[2], 0.25 * 1 + 0.5 * 4 + 0.25 * 1, 1e-15);
    EXPECT_EQ(bs->rat, 1);
    EXPECT_EQ(bs->dim, 2);
    // A chain shorter than the order asked for.
    KV_CPOINT one{};
    one.P = block;
    EXPECT_EQ(kv_eval_bs(0.5, 2, bs, &one), -1);
    del(bs);
}

// Two members on [0, 1] and [1, 3]: the member search, the joint, the ends
// and the wrap of a closed curve.
TEST(CurveEval, CurveMembersAndWrap)
{
    KV_SPLINE* a = make_spline(2, 1, {0, 1}, {0, 0, 1, 0});
    KV_SPLINE* b = make_spline(2, 2, {1, 1, 3, 3}, {1, 0, 1, 1, 0, 0});
    a->next = a->prev = b;
    b->next = b->prev = a;
    KV_CURVE crv{};
    crv.rec = KV_CURVE_ID;
    crv.dim = 2;
    crv.nbs = 2;
    crv.bs0 = a;
    KV_CPOINT nodes[2];
    double block[4];
    KV_CPOINT* list = kv_set_cpt_array(nodes, block, 1, 2);
    double t = 1.0;
    EXPECT_EQ(kv_crv_find_span(&crv, &t), 1);
    EXPECT_EQ(crv.bs, b);  // a joint belongs to the later member
    EXPECT_EQ(kv_eval_crv(3.0, 0, &crv, list), 1);
    EXPECT_EQ(crv.bs, b);
    EXPECT_NEAR(block[0], 0, 1e-15);
    EXPECT_EQ(kv_eval_crv(0.5, 0, &crv, list), 1);
    EXPECT_EQ(crv.bs, a);
    EXPECT_NEAR(block[0], 0.5, 1e-15);
    t = 4.0;
    EXPECT_EQ(kv_crv_find_span(&crv, &t), 0);  // outside an open curve
    crv.form = 1;
    t = 3.0 + 1.5;
    EXPECT_EQ(kv_crv_find_span(&crv, &t), 1);
    EXPECT_DOUBLE_EQ(t, 1.5);
    crv.bs = nullptr;
    t = 0.25;
    EXPECT_EQ(kv_crv_find_span(nullptr, &t), -1);
    EXPECT_EQ(kv_crv_find_span(&crv, nullptr), -1);
    a->next = a->prev = a;
    b->next = b->prev = b;
    del(a);
    del(b);
}

TEST(CurveEval, OneMemberHeaderEvaluatesTheSpline)
{
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 2, 3, 1, 4, 0});
    KV_CPOINT nodes[2];
    double block[4];
    KV_CPOINT* list = kv_set_cpt_array(nodes, block, 1, 2);
    for (double t : {0.0, 0.4, 1.0, 1.7, 2.0}) {
        ASSERT_EQ(kv_eval_bs_cpl(t, 1, bs, list), 1);
        const auto expect = kvtest::sum_derivs(bs, t, 1, 1);
        EXPECT_NEAR(block[0], expect[0][0], 1e-13);
        EXPECT_NEAR(block[3], expect[1][1], 1e-12);
    }
    EXPECT_EQ(kv_bs_as_curve(nullptr), nullptr);
    del(bs);
}

TEST(CurveEval, PowerForm)
{
    // POWER01 quadratic with coefficients a0, a1, a2 at t = 0.5.
    KV_SPLINE* p = kv_bez_new(2, 0, KV_BS_POWER01, 1);
    const double a[3] = {1, 2, 4};
    KV_NODE* x = p->node0;
    for (int i = 0; i < 3; ++i, x = x->next) x->Pw[0] = a[i];
    KV_CPOINT nodes[4];
    double block[4];
    KV_CPOINT* list = kv_set_cpt_array(nodes, block, 3, 1);
    ASSERT_EQ(kv_eval_bez(0.5, 3, p, list), 0);
    EXPECT_DOUBLE_EQ(block[0], 1 + 2 * 0.5 + 4 * 0.25);
    EXPECT_DOUBLE_EQ(block[1], 2 + 2 * 4 * 0.5);
    EXPECT_DOUBLE_EQ(block[2], 2 * 4);
    EXPECT_DOUBLE_EQ(block[3], 0);
    double d;
    ASSERT_EQ(kv_eval_pow_d1(0.5, p, &d), 0);
    EXPECT_DOUBLE_EQ(d, 6);
    kv_bez_free(&p);

    // Any span converted to power form evaluates like the span, rational
    // ones included, on the span's own parameter.
    for (const SplineCase& sc : spline_cases()) {
        SCOPED_TRACE(sc.name);
        KV_SPLINE* bs = make_spline(sc.dim, sc.m, sc.knots, sc.points, sc.rat);
        bs->node = bs->node0;
        while (bs->node->t == bs->node->next->t) bs->node = bs->node->next;
        const double lo = *bs->node->t, hi = *bs->node->next->t;
        KV_SPLINE* pow = kv_bs_span_to_pow(bs, nullptr, nullptr);
        ASSERT_NE(pow, nullptr);
        EXPECT_EQ(pow->ctype, KV_BS_POWER);
        const int n = 2;
        std::vector<double> got(static_cast<size_t>((n + 1) * sc.dim));
        std::vector<KV_CPOINT> chain(static_cast<size_t>(n) + 1);
        KV_CPOINT* lp = kv_set_cpt_array(chain.data(), got.data(), n, sc.dim);
        for (double f : {0.0, 0.3, 1.0}) {
            const double t = lo + f * (hi - lo);
            ASSERT_EQ(kv_eval_bez(t, n, pow, lp), 0);
            // The span's own polynomial, also at its end knot.
            const auto expect = kvtest::sum_derivs(bs, t, f < 1.0 ? 1 : -1, n);
            for (int k = 0; k <= n; ++k) {
                const double scale = 1 + norm(expect[static_cast<size_t>(k)]);
                EXPECT_LE(dist(got.data() + k * sc.dim, expect[static_cast<size_t>(k)]),
                          1e-10 * scale)
                    << k;
            }
            std::vector<double> D(static_cast<size_t>(sc.dim));
            ASSERT_EQ(kv_eval_pow_d1(t, pow, D.data()), 0);
            EXPECT_LE(dist(D.data(), expect[1]), 1e-10 * (1 + norm(expect[1])));
        }
        kv_bez_free(&pow);
        del(bs);
    }
}

TEST(CurveEval, BezierSpanUnitDomain)
{
    KV_SPLINE* b = kv_bez_new(2, 0, KV_BS_BEZIER01, 1);
    *b->node0->t = 5;
    *b->noden->t = 7;
    KV_NODE* x = b->node0;
    for (double v : {0.0, 1.0, 0.0}) (x->Pw[0] = v, x = x->next);
    KV_CPOINT nodes[1];
    double value;
    KV_CPOINT* list = kv_set_cpt_array(nodes, &value, 0, 1);
    EXPECT_EQ(kv_eval_bez_span(0.5, 0, b, list), 1);
    EXPECT_DOUBLE_EQ(value, 0.5);
    EXPECT_EQ(*b->node0->t, 5.0);  // knots put back
    EXPECT_EQ(kv_eval_bez_span(1.5, 0, b, list), 0);
    kv_bez_free(&b);
}

TEST(CurveEval, TaylorUtilities)
{
    const double c[3] = {1, 2, 3};
    EXPECT_DOUBLE_EQ(kv_taylor_eval(0.5, c, 2), 1 + 2 * 0.5 + 3 * 0.25 / 2);
    const double d[4] = {1, 1, 2, 6};
    double out[4];
    kv_derivs_to_taylor(d, out, 3);
    for (double v : out) EXPECT_DOUBLE_EQ(v, 1.0);
}

TEST(CurveEval, CurvatureDotCallbacks)
{
    // Unit circle quarter: curvature vector -P, so its dot with (1, 0) at
    // the start is -1.
    KV_SPLINE* arc = make_spline(2, 2, {0, 0, 1, 1}, {1, 0, 1, 1, 1, 1 / kSqrt2, 0, 1, 1}, 1);
    const double v[2] = {1, 0};
    EXPECT_NEAR(kv_bs_curv_dot(0.0, arc, v, 0), -1.0, 1e-12);
    EXPECT_NEAR(kv_bs_curv_dot(0.0, arc, v, 1), 1.0, 1e-12);
    EXPECT_NEAR(kv_crv_curv_dot(0.0, kv_bs_as_curve(arc), v, 0), -1.0, 1e-12);
    EXPECT_EQ(kv_bs_curv_dot(0.0, nullptr, v, 0), -1e10);
    del(arc);
}

}  // namespace

namespace {

// Evaluation depends only on the curve and the parameter, never on what was
// evaluated before: intersection and closest-point searches revisit
// parameters and must see the same values bit for bit.
TEST(CurveEval, ResultsDoNotDependOnHistory)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        KV_SPLINE* bs =
            rat ? make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                              {0, 0, 1, 1, 2, 2, 2, 3, 1, 3, 2, 1, 4, 0, 1}, rat)
                : make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 3, 3, 2, 4, 0});
        auto eval_at = [&](double t) {
            std::array<double, 4> r{};
            EXPECT_GE(kv_eval1_1(t, bs, &r[0], &r[2]), 0);
            return r;
        };
        const double probe = 0.3456;
        const auto first = eval_at(probe);
        for (int i = 0; i < 5; ++i) eval_at(0.3 + 0.01 * i);  // a sweep through the same span
        EXPECT_EQ(eval_at(probe), first);
        eval_at(1.5);
        EXPECT_EQ(eval_at(probe), first);
        del(bs);
    }
}

TEST(CurveEval, SideAtAKnotDoesNotDependOnHistory)
{
    // A staircase polyline: at each interior knot the right side's direction
    // is the next leg's, the left side's the previous leg's, whichever side
    // was evaluated before.  Once as one spline, once as a curve of two
    // members joined at 2.
    const std::vector<double> pts = {0, 0, 1, 0, 1, 1, 2, 1, 2, 2};
    const double leg[4][2] = {{1, 0}, {0, 1}, {1, 0}, {0, 1}};
    KV_SPLINE* whole = make_spline(2, 1, {0, 1, 2, 3, 4}, pts);
    KV_SPLINE* a = make_spline(2, 1, {0, 1, 2}, {0, 0, 1, 0, 1, 1});
    KV_SPLINE* b = make_spline(2, 1, {2, 3, 4}, {1, 1, 2, 1, 2, 2});
    a->next = a->prev = b;
    b->next = b->prev = a;
    KV_CURVE joined{};
    joined.rec = KV_CURVE_ID;
    joined.dim = 2;
    joined.nbs = 2;
    joined.bs0 = a;
    KV_CPOINT nodes[2];
    double block[4];
    KV_CPOINT* list = kv_set_cpt_array(nodes, block, 1, 2);
    for (int k = 1; k <= 3; ++k) {
        for (double before : {k - 0.5, k + 0.5}) {
            SCOPED_TRACE(testing::Message() << "knot " << k << " after " << before);
            // Curve evaluation: the knot belongs to the span after it.
            ASSERT_GE(kv_eval_bs_cpl(before, 1, whole, list), 0);
            ASSERT_GE(kv_eval_bs_cpl(k, 1, whole, list), 0);
            EXPECT_EQ(block[2], leg[k][0]);
            EXPECT_EQ(block[3], leg[k][1]);
            ASSERT_GE(kv_eval_crv(before, 1, &joined, list), 0);
            ASSERT_GE(kv_eval_crv(k, 1, &joined, list), 0);
            EXPECT_EQ(block[2], leg[k][0]);
            EXPECT_EQ(block[3], leg[k][1]);
            // The generic evaluation honours the side asked for.
            double P[2], D[2];
            ASSERT_GE(kv_eval1_1(before, whole, P, D), 0);
            ASSERT_GE(kv_eval1_1(k, whole, P, D), 0);
            EXPECT_EQ(D[0], leg[k][0]);
            EXPECT_EQ(D[1], leg[k][1]);
            ASSERT_GE(kv_eval1_1(before, whole, P, D), 0);
            ASSERT_GE(kv_eval1_1_left(k, whole, P, D), 0);
            EXPECT_EQ(D[0], leg[k - 1][0]);
            EXPECT_EQ(D[1], leg[k - 1][1]);
        }
    }
    a->next = a->prev = a;
    b->next = b->prev = b;
    del(a);
    del(b);
    del(whole);
}

TEST(CurveEval, LongSplinesInAnyOrderGiveTheSameBits)
{
    // 60 spans with uneven, partly repeated knots: long enough for the span
    // lookup.  Every knot and points between, evaluated in order and then
    // shuffled twice with other curves evaluated in between: the same bits
    // every time, and the independent basis sums' values.
    for (int rat : {0, 1}) {
        SCOPED_TRACE(rat);
        const int n = 60, m = 3, np = 2 + (rat ? 1 : 0);
        std::vector<double> knots = {0, 0};
        double x = 0.0;
        for (int i = 0; i <= n; ++i) {
            knots.push_back(x);
            if (i % 13 == 5 && i < n) knots.push_back(x);  // a double knot
            x += 0.5 + 0.37 * std::fabs(std::sin(1.7 * i));
        }
        knots.push_back(knots.back());
        knots.push_back(knots.back());
        const int spans = static_cast<int>(knots.size()) - 2 * m + 1;
        std::vector<double> pts;
        for (int i = 0; i < spans + m; ++i) {
            pts.push_back(std::cos(0.3 * i) * (1 + 0.1 * i));
            pts.push_back(std::sin(0.3 * i) * (1 + 0.1 * i));
            if (rat) pts.push_back(0.7 + 0.25 * std::cos(1.1 * i));
        }
        KV_SPLINE* bs = make_spline(2, m, knots, pts, rat);
        KV_SPLINE* other = make_spline(2, m, knots, pts, rat);
        ASSERT_NE(bs, nullptr);
        ASSERT_EQ(bs->n, spans);
        std::vector<double> params;
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        for (size_t i = m - 1; i + m - 1 < knots.size(); ++i) params.push_back(knots[i]);
        for (int i = 0; i < 500; ++i)
            params.push_back(t0 + (t1 - t0) * std::fmod(0.618034 * i, 1.0));
        auto eval_all = [&](const std::vector<size_t>& order) {
            std::vector<std::array<double, 4>> out(params.size());
            for (size_t k : order) {
                EXPECT_GE(kv_eval1_1(params[k], bs, &out[k][0], &out[k][2]), 0);
                double scratch[4];
                kv_eval1_1(t1 - params[k] + t0, other, scratch, scratch + 2);
            }
            return out;
        };
        std::vector<size_t> order(params.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        const auto sorted = eval_all(order);
        for (int round = 0; round < 2; ++round) {
            for (size_t i = order.size() - 1; i > 0; --i)
                std::swap(order[i], order[(i * 7919 + 13 * round + 3) % (i + 1)]);
            EXPECT_EQ(eval_all(order), sorted);
        }
        for (size_t k = 0; k < params.size(); k += 7) {
            const auto expect = kvtest::sum_derivs(bs, params[k], 1, 1);
            EXPECT_NEAR(sorted[k][0], expect[0][0], 1e-12) << params[k];
            EXPECT_NEAR(sorted[k][1], expect[0][1], 1e-12) << params[k];
            EXPECT_NEAR(sorted[k][2], expect[1][0], 1e-10) << params[k];
            EXPECT_NEAR(sorted[k][3], expect[1][1], 1e-10) << params[k];
        }
        // Knots moved behind the kernel's back: the lookup notices, and the
        // result is still the one of the live knots.
        for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next)
            if (nd->t && (!nd->prev || nd->prev->t != nd->t)) *nd->t *= 2;
        for (size_t k = 0; k < params.size(); k += 11) {
            double P[2], D[2];
            ASSERT_GE(kv_eval1_1(2 * params[k], bs, P, D), 0);
            const auto expect = kvtest::sum_derivs(bs, 2 * params[k], 1, 1);
            EXPECT_NEAR(P[0], expect[0][0], 1e-12) << params[k];
            EXPECT_NEAR(D[1], expect[1][1], 1e-10) << params[k];
        }
        (void)np;
        del(bs);
        del(other);
    }
}

TEST(CurveEval, ThreadsEvaluateApart)
{
    // Each thread evaluates its own copy of a cubic while the others run:
    // with one set of work rows for all they would overwrite each other.
    const std::vector<double> knots = {0, 0, 0, 1, 2, 3, 4, 5, 5, 5};
    std::vector<double> pts;
    for (int i = 0; i < 8; ++i) {
        pts.push_back(std::cos(0.8 * i));
        pts.push_back(std::sin(1.3 * i));
        pts.push_back(0.1 * i * i);
    }
    auto run = [&](std::vector<double>* out) {
        KV_SPLINE* bs = make_spline(3, 3, knots, pts);
        for (int i = 0; i < 20000; ++i) {
            double P[3], D[3];
            kv_eval1_1(std::fmod(0.7548776662 * i, 1.0) * 5.0, bs, P, D);
            out->insert(out->end(), {P[0], P[1], P[2], D[0], D[1], D[2]});
        }
        del(bs);
    };
    std::vector<double> alone;
    run(&alone);
    std::vector<std::vector<double>> got(4);
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back(run, &g);
    for (auto& th : threads) th.join();
    for (const auto& g : got) EXPECT_TRUE(g == alone);
}

TEST(CurveEval, BatchPointsThroughSpanFormsInAnyOrder)
{
    // Every shape of the table, parameters at knots, between and outside:
    // the batch points agree with the basis sums, and a shuffled list gives
    // each parameter the same bits as the sorted one, other curves
    // evaluated in between and the cache dropped and rebuilt.
    for (const SplineCase& c : spline_cases()) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = make_spline(c.dim, c.m, c.knots, c.points, c.rat, c.form);
        KV_SPLINE* other = make_spline(c.dim, c.m, c.knots, c.points, c.rat, c.form);
        std::vector<double> ts = samples(bs);
        const size_t n = ts.size();
        std::vector<double> sorted(n * c.dim), shuffled(n * c.dim), scratch(n * c.dim);
        ASSERT_EQ(kv_bs_eval_pts(bs, static_cast<int>(n), ts.data(), sorted.data()), 0);
        for (size_t i = 0; i < n; ++i) {
            const auto expect = kvtest::sum_derivs(bs, ts[i], 1, 0);
            for (int d = 0; d < c.dim; ++d)
                EXPECT_NEAR(sorted[i * c.dim + d], expect[0][d], 1e-11 * (1 + norm(expect[0])))
                    << ts[i];
        }
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = n - 1 - i;
        for (size_t i = 1; i < n; i += 2) std::swap(order[i], order[(i * 5) % n]);
        std::vector<double> tperm(n);
        for (size_t i = 0; i < n; ++i) tperm[i] = ts[order[i]];
        ASSERT_EQ(kv_bs_eval_pts(other, static_cast<int>(n), tperm.data(), scratch.data()), 0);
        kv_prop_free_all(&bs->props);  // rebuilt from the spline alone
        ASSERT_EQ(kv_bs_eval_pts(bs, static_cast<int>(n), tperm.data(), shuffled.data()), 0);
        for (size_t i = 0; i < n; ++i)
            for (int d = 0; d < c.dim; ++d)
                EXPECT_EQ(shuffled[i * c.dim + d], sorted[order[i] * c.dim + d]) << tperm[i];
        EXPECT_EQ(kv_bs_eval_pts(nullptr, 1, ts.data(), sorted.data()), -1);
        del(bs);
        del(other);
    }
}

TEST(CurveEval, SecondDerivativeThroughSpanForms)
{
    // Every shape of the table at knots, between and at the ends: the point
    // has the batch routine's bits, the derivatives are the basis sums' of
    // the span after a knot (the one before it at the domain's end).
    for (const SplineCase& c : spline_cases()) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = make_spline(c.dim, c.m, c.knots, c.points, c.rat, c.form);
        const std::vector<double> ts = samples(bs);
        for (size_t i = 0; i < ts.size(); ++i) {
            std::vector<double> P(static_cast<size_t>(c.dim)), D(P.size()), D2(P.size()), B(P.size());
            ASSERT_EQ(kv_bs_eval_pt_d2(bs, ts[i], P.data(), D.data(), D2.data()), 0);
            ASSERT_EQ(kv_bs_eval_pts(bs, 1, &ts[i], B.data()), 0);
            const auto expect = kvtest::sum_derivs(bs, ts[i], i + 1 == ts.size() ? -1 : 1, 2);
            for (int d = 0; d < c.dim; ++d) {
                EXPECT_EQ(P[d], B[d]) << ts[i];
                EXPECT_NEAR(D[d], expect[1][d], 1e-10 * (1 + norm(expect[1]))) << ts[i];
                EXPECT_NEAR(D2[d], expect[2][d], 1e-9 * (1 + norm(expect[2]))) << ts[i];
            }
        }
        double P[16], D[16], D2[16];
        EXPECT_EQ(kv_bs_eval_pt_d2(nullptr, ts[0], P, D, D2), -1);
        EXPECT_EQ(kv_bs_eval_pt_d2(bs, ts[0], P, D, nullptr), -1);
        del(bs);
    }
}

namespace {

int no_procedure(double, int, KV_SPLINE*, double**)
{
    return 0;
}

}  // namespace

TEST(CurveEval, ShiftedFormsAgreeWithTheSpanForms)
{
    // Every shape of the table at knots, between and beyond both ends:
    // the forms in the offset from the span start agree with the unit
    // span forms to 1e-14 of each order's size (the shapes they are not
    // kept for get the same answer); each parameter keeps its bits swept
    // up, then down, then shuffled with the cache dropped first; the unit
    // forms' bits do not move when shifted calls come between.  A 1-D
    // cubic joins the table: its width has no fixed-size sum.
    std::vector<SplineCase> all = spline_cases();
    all.push_back({"1-D cubic", 1, 3, {0, 0, 0, 1, 2.5, 2.5, 2.5}, {0, 1, -1, 2, 0.5}, 0, 0});
    // Four coordinates and a weight: wider than the kept forms.
    all.push_back({"rational cubic in 4-D",
                   4,
                   3,
                   {0, 0, 0, 1, 1, 1},
                   {0, 0, 0, 1, 1, 1, 1, 0, 2, 0.8, 2, 2, 1, 1, 1.2, 3, 1, 0, 2, 1},
                   1,
                   0});
    for (const SplineCase& c : all) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = make_spline(c.dim, c.m, c.knots, c.points, c.rat, c.form);
        std::vector<double> ts = samples(bs);
        const double lo = ts.front(), hi = ts.back(), w = hi - lo;
        ts.insert(ts.begin(), {lo - 0.3 * w, lo - 0.1 * w});
        ts.insert(ts.end(), {hi + 0.1 * w, hi + 0.3 * w});
        const size_t n = ts.size(), dim = static_cast<size_t>(c.dim);
        std::vector<double> want(n * 3 * dim), got(n * 3 * dim);
        for (size_t k = 0; k < n; ++k) {
            double* o = &want[k * 3 * dim];
            ASSERT_EQ(kv_bs_eval_pt_d2(bs, ts[k], o, o + dim, o + 2 * dim), 0) << ts[k];
        }
        auto run = [&](const std::vector<size_t>& order) {
            std::vector<double> out(n * 3 * dim);
            for (size_t k : order) {
                double* o = &out[k * 3 * dim];
                EXPECT_EQ(kv_bs_eval_pt_d2_shifted(bs, ts[k], o, o + dim, o + 2 * dim), 0) << ts[k];
                // A unit-form call between: its bits are not moved.
                double u[3 * 16];
                EXPECT_EQ(kv_bs_eval_pt_d2(bs, ts[k], u, u + dim, u + 2 * dim), 0);
                EXPECT_EQ(std::memcmp(u, &want[k * 3 * dim], 3 * dim * sizeof(double)), 0) << ts[k];
            }
            return out;
        };
        std::vector<size_t> up(n), down(n), mixed(n);
        for (size_t i = 0; i < n; ++i) up[i] = mixed[i] = i, down[i] = n - 1 - i;
        std::shuffle(mixed.begin(), mixed.end(), std::mt19937(5));
        got = run(up);
        double size[3] = {0, 0, 0};
        for (size_t k = 0; k < n; ++k)
            for (size_t q = 0; q < 3 * dim; ++q)
                size[q / dim] = std::max(size[q / dim], std::fabs(want[k * 3 * dim + q]));
        for (size_t k = 0; k < n; ++k)
            for (size_t q = 0; q < 3 * dim; ++q)
                EXPECT_LE(std::fabs(got[k * 3 * dim + q] - want[k * 3 * dim + q]),
                          1e-14 * size[q / dim])
                    << "t " << ts[k] << " order " << q / dim << " coordinate " << q % dim;
        EXPECT_TRUE(run(down) == got);
        kv_prop_free_all(&bs->props);
        EXPECT_TRUE(run(mixed) == got);
        double P[16], D[16], D2[16];
        EXPECT_EQ(kv_bs_eval_pt_d2_shifted(nullptr, ts[0], P, D, D2), -1);
        EXPECT_EQ(kv_bs_eval_pt_d2_shifted(bs, ts[0], P, D, nullptr), -1);
        EXPECT_EQ(kv_bs_eval_pt_d2_shifted(bs, ts[0], P, nullptr, D2), -1);
        EXPECT_EQ(kv_bs_eval_pt_d2_shifted(bs, ts[0], nullptr, D, D2), -1);
        // A spline whose dimension changed in place is not answered from
        // the form kept for the old one.
        if (c.dim == 3 && !c.rat) {
            const double t = ts[n / 2];
            ASSERT_EQ(kv_bs_eval_pt_d2_shifted(bs, t, P, D, D2), 0);
            bs->dim = 2;
            double W[3][16];
            std::fill(P, P + 16, NAN);
            ASSERT_EQ(kv_bs_eval_pt_d2_shifted(bs, t, P, D, D2), 0);
            ASSERT_EQ(kv_bs_eval_pt_d2(bs, t, W[0], W[1], W[2]), 0);
            for (int q = 0; q < 2; ++q) {
                EXPECT_NEAR(P[q], W[0][q], 1e-14 * size[0]);
                EXPECT_NEAR(D2[q], W[2][q], 1e-14 * size[2]);
            }
            EXPECT_TRUE(std::isnan(P[2]));
            bs->dim = 3;
        }
        // A procedure attached after the form was kept: its net no longer
        // answers.
        KV_BS_PRC* rec = kv_bld_bs_prc(bs, 0, 0, nullptr, nullptr, no_procedure, nullptr);
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(kv_prop_set(&bs->props, rec, KV_PROP_BS_PRC, sizeof(KV_BS_PRC), 0), 1);
        EXPECT_EQ(kv_bs_eval_pt_d2_shifted(bs, ts[0], P, D, D2), -1);
        EXPECT_EQ(kv_bs_eval_pt_d2_shifted(bs, ts[n / 2], P, D, D2), -1);
        del(bs);
    }
}

// Each allocation of a second-order evaluation refused in turn, the
// curve's kept records dropped first: a refusal answers -1 and the next call
// gives the clean bits; the call that needs no more than it got answers
// with them at once.
void sweep_second_derivative_heap(int (*eval)(KV_SPLINE*, double, double*, double*, double*))
{
    const SplineCase c = spline_cases()[0];
    KV_SPLINE* bs = make_spline(c.dim, c.m, c.knots, c.points, c.rat, c.form);
    const double t = 1.1;
    double want[9], got[9];
    ASSERT_EQ(eval(bs, t, want, want + 3, want + 6), 0);
    for (long n = 1; n < 40; ++n) {
        kv_prop_free_all(&bs->props);
        std::fill(got, got + 9, NAN);
        kv_alloc_fail_at(n);
        const int rc = eval(bs, t, got, got + 3, got + 6);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        if (made < n) {
            EXPECT_EQ(rc, 0) << n;
            EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << n;
            break;
        }
        EXPECT_EQ(rc, -1) << n;
        ASSERT_EQ(eval(bs, t, got, got + 3, got + 6), 0) << n;
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << n;
    }
    del(bs);
}

TEST(CurveEval, ShiftedFormsAtAZeroWeightAndWhenTheHeapFails)
{
    // A rational line whose weight passes through zero: refused there,
    // as by the unit forms.
    KV_SPLINE* bs = make_spline(2, 1, {0, 1}, {0, 0, 1, 1, 1, -1}, 1, 0);
    double P[2], D[2], D2[2];
    EXPECT_EQ(kv_bs_eval_pt_d2(bs, 0.5, P, D, D2), -1);
    EXPECT_EQ(kv_bs_eval_pt_d2_shifted(bs, 0.5, P, D, D2), -1);
    EXPECT_EQ(kv_bs_eval_pt_d2_shifted(bs, 0.25, P, D, D2), 0);
    EXPECT_EQ(kv_bs_eval_pt_d2_shifted(bs, 0.5, P, D, D2), -1);
    del(bs);
    // The record or the span's form refused: -1; every answer of 0 has a
    // clean evaluation's bits.
    sweep_second_derivative_heap(kv_bs_eval_pt_d2_shifted);
}

TEST(CurveEval, SecondDerivativeBitsDoNotDependOnOrder)
{
    // A call in the span of the one before reads that span's kept values;
    // any other call locates its span.  Every shape of the table at knots,
    // between and beyond both ends, swept up, then down, then shuffled with
    // the cache dropped first: each parameter keeps its bits.
    for (const SplineCase& c : spline_cases()) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = make_spline(c.dim, c.m, c.knots, c.points, c.rat, c.form);
        std::vector<double> ts = samples(bs);
        const double lo = ts.front(), hi = ts.back(), w = hi - lo;
        ts.insert(ts.begin(), {lo - 0.3 * w, lo - 0.1 * w});
        ts.insert(ts.end(), {hi + 0.1 * w, hi + 0.3 * w});
        const size_t n = ts.size(), dim = static_cast<size_t>(c.dim);
        auto run = [&](const std::vector<size_t>& order) {
            std::vector<double> out(n * 3 * dim);
            for (size_t k : order) {
                double* o = &out[k * 3 * dim];
                EXPECT_EQ(kv_bs_eval_pt_d2(bs, ts[k], o, o + dim, o + 2 * dim), 0) << ts[k];
            }
            return out;
        };
        std::vector<size_t> up(n), down(n), mixed(n);
        for (size_t i = 0; i < n; ++i) up[i] = mixed[i] = i, down[i] = n - 1 - i;
        std::shuffle(mixed.begin(), mixed.end(), std::mt19937(3));
        const std::vector<double> first = run(up);
        EXPECT_TRUE(run(down) == first);
        kv_prop_free_all(&bs->props);
        EXPECT_TRUE(run(mixed) == first);
        del(bs);
    }
}

TEST(CurveEval, SecondDerivativeWhenTheHeapFails)
{
    // The record refused: -1; once the heap serves again the same bits as
    // a clean evaluation.
    sweep_second_derivative_heap(kv_bs_eval_pt_d2);
}

TEST(CurveEval, PointAndDerivativeThroughSpanForms)
{
    // Every shape of the table at knots, between and at the ends: the point
    // has the batch routine's bits and the derivative is the basis sums' of
    // the span after a knot (the one before it at the domain's end).
    for (const SplineCase& c : spline_cases()) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = make_spline(c.dim, c.m, c.knots, c.points, c.rat, c.form);
        const std::vector<double> ts = samples(bs);
        for (size_t i = 0; i < ts.size(); ++i) {
            std::vector<double> P(static_cast<size_t>(c.dim)), D(P.size()), B(P.size());
            ASSERT_EQ(kv_bs_eval_pt_d1(bs, ts[i], P.data(), D.data()), 0);
            ASSERT_EQ(kv_bs_eval_pts(bs, 1, &ts[i], B.data()), 0);
            const auto expect = kvtest::sum_derivs(bs, ts[i], i + 1 == ts.size() ? -1 : 1, 1);
            for (int d = 0; d < c.dim; ++d) {
                EXPECT_EQ(P[d], B[d]) << ts[i];
                EXPECT_NEAR(D[d], expect[1][d], 1e-10 * (1 + norm(expect[1]))) << ts[i];
            }
        }
        double P[16], D[16];
        EXPECT_EQ(kv_bs_eval_pt_d1(nullptr, ts[0], P, D), -1);
        EXPECT_EQ(kv_bs_eval_pt_d1(bs, ts[0], P, nullptr), -1);
        // A heap failure building the cache or a span's form answers -1
        // (or is got round inside); every answer of 0 has the clean bits.
        const double t = ts[ts.size() / 2];
        double want[2][16];
        ASSERT_EQ(kv_bs_eval_pt_d1(bs, t, want[0], want[1]), 0);
        int refused = 0;
        for (long n = 1; n < 40; ++n) {
            kv_prop_free_all(&bs->props);
            std::fill(P, P + 16, NAN);
            std::fill(D, D + 16, NAN);
            kv_alloc_fail_at(n);
            const int rc = kv_bs_eval_pt_d1(bs, t, P, D);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            refused += rc == -1;
            EXPECT_TRUE(rc == 0 || (rc == -1 && made >= n)) << n;
            if (rc == 0)
                for (int d = 0; d < c.dim; ++d) {
                    EXPECT_EQ(P[d], want[0][d]) << n;
                    EXPECT_EQ(D[d], want[1][d]) << n;
                }
            if (made < n) break;
        }
        EXPECT_GT(refused, 0);
        del(bs);
    }
}

}  // namespace

}  // namespace crv_eval_test
