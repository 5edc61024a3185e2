// Degree elevation and the knot steps of compatible pairs: the raised or
// re-knotted spline must be the same curve (checked against an independent
// de Boor evaluation), with the stated knot structure.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace raise_test {

using kvtest::del;
using kvtest::knots_of;
using kvtest::make_spline;
using kvtest::max_deviation;
using kvtest::node_list_problems;
using kvtest::points_of;
using kvtest::runs_of;
using kvtest::t0_of;
using kvtest::t1_of;
using V = std::vector<double>;

namespace {

struct SplineCase {
    const char* name;
    int dim, m;
    V knots, points;
    int rat;
};

std::vector<SplineCase> spline_cases()
{
    const double w = std::sqrt(0.5);
    V rat_pts = {1, 0, 1, 1, 1, w, 0, 1, 1, -1, 2, 0.5, -2, 0, 1};
    V hom_pts = rat_pts;
    for (size_t i = 0; i < hom_pts.size(); i += 3) {
        hom_pts[i] *= hom_pts[i + 2];
        hom_pts[i + 1] *= hom_pts[i + 2];
    }
    return {
        {"line", 3, 1, {0, 2}, {0, 0, 0, 3, 6, 9}, 0},
        {"polyline", 2, 1, {0, 1, 3, 4}, {0, 0, 1, 1, 2, 0, 3, 2}, 0},
        {"clamped cubic, simple knot",
         2,
         3,
         {0, 0, 0, 1, 2, 2, 2},
         {0, 0, 1, 2, 2, 3, 3, 1, 4, 0},
         0},
        {"clamped cubic, double knot",
         2,
         3,
         {0, 0, 0, 1, 2, 2, 3, 4, 4, 4},
         {0, 0, 1, 2, 2, 3, 3, 1, 4, 0, 5, 2, 6, 1, 7, 3},
         0},
        {"unclamped quadratic",
         3,
         2,
         {-1, 0, 1, 2, 3, 4},
         {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 2, 2, 5, 0, 3},
         0},
        {"rational quadratic", 2, 2, {0, 0, 1, 2, 3, 3}, rat_pts, 1},
        {"homogeneous quadratic", 2, 2, {0, 0, 1, 2, 3, 3}, hom_pts, -1},
        {"quartic",
         3,
         4,
         {0, 0, 0, 0, 0.5, 1, 1, 1, 1},
         {0, 0, 0, 1, 0, 1, 2, 1, 0, 3, 0, 1, 4, 2, 2, 5, 1, 0},
         0},
    };
}

TEST(Raise, OneStepIsTheSameCurve)
{
    for (const auto& c : spline_cases()) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* S = make_spline(c.dim, c.m, c.knots, c.points, c.rat);
        const V before = knots_of(S);
        KV_SPLINE* E = kv_bs_raise_degree1(S);
        ASSERT_NE(E, nullptr);
        EXPECT_EQ(knots_of(S), before);  // S untouched
        EXPECT_EQ(E->m, c.m + 1);
        EXPECT_EQ(E->rat, c.rat);
        EXPECT_EQ(E->ctype, KV_BS_GENERAL);
        EXPECT_EQ(node_list_problems(E), "");
        EXPECT_EQ(t0_of(E), t0_of(S));
        EXPECT_EQ(t1_of(E), t1_of(S));
        EXPECT_LT(max_deviation(S, E, t0_of(S), t1_of(S), 301), 1e-12);
        // Every distinct knot of the clamped spline gains one copy: the ends
        // have m + 1 (stored as m + 1 - 1 + 1 = m + 1 nodes), interior runs
        // one more.
        const std::vector<int> runs = runs_of(E);
        EXPECT_EQ(runs.front(), c.m + 1);
        EXPECT_EQ(runs.back(), c.m + 1);
        del(S);
        del(E);
    }
    EXPECT_EQ(kv_bs_raise_degree1(nullptr), nullptr);
}

TEST(Raise, ToATargetDegree)
{
    // A line raised to a cubic: four collinear, evenly spaced points.
    KV_SPLINE* line = make_spline(3, 1, {0, 2}, {0, 0, 0, 3, 6, 9});
    ASSERT_EQ(kv_bs_raise_degree(line, 3), 0);
    EXPECT_EQ(line->m, 3);
    EXPECT_EQ(line->n, 1);
    const V pts = points_of(line);
    ASSERT_EQ(pts.size(), 12u);
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pts[3 * i + c], i * (c + 1.0), 1e-14) << i;
    EXPECT_EQ(t0_of(line), 0.0);
    EXPECT_EQ(t1_of(line), 2.0);
    del(line);

    // A clamped cubic with one simple interior knot: span count 3 (the knot
    // now double) and 7 control points.
    KV_SPLINE* cubic = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 3, 3, 1, 4, 0});
    KV_SPLINE* orig = kv_bs_copy(cubic, nullptr, nullptr);
    ASSERT_EQ(kv_bs_raise_degree(cubic, 4), 0);
    EXPECT_EQ(cubic->n, 3);
    EXPECT_EQ(points_of(cubic).size(), 14u);
    EXPECT_LT(max_deviation(orig, cubic, 0, 2), 1e-12);
    EXPECT_EQ(kv_bs_raise_degree(cubic, 4), 0);  // already there
    EXPECT_EQ(cubic->m, 4);
    EXPECT_EQ(kv_bs_raise_degree(cubic, 2), -1);
    EXPECT_EQ(kv_bs_raise_degree(nullptr, 2), 2);
    // Several steps at once.
    ASSERT_EQ(kv_bs_raise_degree(cubic, 7), 0);
    EXPECT_EQ(cubic->m, 7);
    EXPECT_LT(max_deviation(orig, cubic, 0, 2), 1e-12);
    EXPECT_EQ(node_list_problems(cubic), "");
    del(cubic);
    del(orig);

    // Ends that cannot be clamped (the first span shorter than kv_tol_rel):
    // refused, the spline unchanged.
    KV_SPLINE* tight = make_spline(2, 2, {-1, 0, 5e-11, 1, 2}, {0, 0, 1, 1, 2, 0, 3, 1});
    const V before = knots_of(tight);
    EXPECT_EQ(kv_bs_raise_degree(tight, 3), 1);
    EXPECT_EQ(knots_of(tight), before);
    EXPECT_EQ(tight->m, 2);
    del(tight);
}

TEST(Raise, BezierChainsSegmentBySegment)
{
    // Two cubic Bezier segments (interior knot of multiplicity 3).
    KV_SPLINE* S =
        make_spline(2, 3, {0, 0, 0, 1, 1, 1, 3, 3, 3}, {0, 0, 1, 2, 2, 2, 3, 0, 4, -1, 5, 1, 6, 0});
    KV_SPLINE* general = kv_bs_raise_degree1(S);
    KV_SPLINE* orig = kv_bs_copy(S, nullptr, nullptr);
    ASSERT_EQ(kv_bs_raise_degree_bez(S), 0);
    EXPECT_EQ(S->m, 4);
    EXPECT_EQ(node_list_problems(S), "");
    EXPECT_LT(max_deviation(orig, S, 0, 3), 1e-13);
    // The unique raised representation: the same points as the general way.
    const V a = points_of(S), b = points_of(general);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-14) << i;
    EXPECT_EQ(knots_of(S), knots_of(general));
    del(S);
    del(general);
    del(orig);
    // Not a chain: raised the general way.
    KV_SPLINE* T = make_spline(2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1, 2, 0, 3, 1});
    KV_SPLINE* keep = kv_bs_copy(T, nullptr, nullptr);
    ASSERT_EQ(kv_bs_raise_degree_bez(T), 0);
    EXPECT_EQ(T->m, 3);
    EXPECT_LT(max_deviation(keep, T, 0, 2), 1e-13);
    del(T);
    del(keep);
}

TEST(Raise, NormalisedWeightsKeepTheShape)
{
    for (int rat : {1, -1}) {
        SCOPED_TRACE(rat);
        V pts = {0, 0, 2, 1, 1, 6, 2, 0, 4, 3, 1, 8};
        if (rat == -1)
            for (size_t i = 0; i < pts.size(); i += 3) {
                pts[i] *= pts[i + 2];
                pts[i + 1] *= pts[i + 2];
            }
        KV_SPLINE* S = make_spline(2, 2, {0, 0, 1, 2, 2}, pts, rat);
        KV_SPLINE* orig = kv_bs_copy(S, nullptr, nullptr);
        EXPECT_EQ(kv_bs_norm_weights(S), 0);
        double sum = 0;
        for (KV_NODE* nd = S->node0; nd; nd = nd->next) sum += std::fabs(nd->Pw[2]);
        EXPECT_NEAR(sum / (S->n + S->m), 1.0, 1e-15);
        EXPECT_LT(max_deviation(orig, S, 0, 2), 1e-14);
        del(S);
        del(orig);
    }
    KV_SPLINE* poly = make_spline(2, 1, {0, 1}, {0, 0, 1, 1});
    EXPECT_EQ(kv_bs_norm_weights(poly), 0);
    EXPECT_EQ(points_of(poly), V({0, 0, 1, 1}));
    del(poly);
}

TEST(Raise, SnapAndMatchKnots)
{
    KV_SPLINE* A =
        make_spline(2, 3, {0, 0, 0, 1, 2, 3, 3, 3}, {0, 0, 1, 1, 2, 0, 3, 1, 4, 0, 5, 1});
    KV_SPLINE* B =
        make_spline(2, 3, {0, 0, 0, 1.00001, 2.5, 3, 3, 3}, {0, 1, 1, 2, 2, 1, 3, 2, 4, 1, 5, 2});
    kv_bs_snap_knots(A, 1e-4, B, 1e-4);
    const V ka = knots_of(A), kb = knots_of(B);
    EXPECT_EQ(ka[3], 1.000005);
    EXPECT_EQ(kb[3], 1.000005);
    EXPECT_EQ(ka[4], 2.0);  // too far apart
    EXPECT_EQ(kb[4], 2.5);
    EXPECT_EQ(ka.front(), 0.0);
    EXPECT_EQ(ka.back(), 3.0);
    // Unequal weights of the factors: the knot goes nearer the one of the
    // larger factor... g + (f - g) b / (a + b).
    KV_SPLINE* C = make_spline(1, 1, {0, 1, 2}, {0, 1, 2});
    KV_SPLINE* D = make_spline(1, 1, {0, 1.3, 2}, {0, 1, 2});
    kv_bs_snap_knots(C, 0.1, D, 0.3);
    EXPECT_NEAR(knots_of(C)[1], 1.3 + (1 - 1.3) * 0.75, 1e-15);
    EXPECT_EQ(knots_of(C)[1], knots_of(D)[1]);
    kv_bs_snap_knots(C, 0, D, 0);  // no tolerance: nothing
    del(C);
    del(D);

    // Matching multiplicities: A's knot 1.000005 becomes double like B's.
    KV_SPLINE* keep = kv_bs_copy(A, nullptr, nullptr);
    {
        KV_SPLINE* E = make_spline(2, 3, {0, 0, 0, 1.000005, 1.000005, 3, 3, 3},
                                   {0, 1, 1, 2, 2, 1, 3, 2, 4, 1, 5, 2});
        EXPECT_EQ(kv_bs_match_mults(A, E, 1e-10), 0);
        EXPECT_EQ(runs_of(A), std::vector<int>({3, 2, 1, 3}));
        EXPECT_LT(max_deviation(keep, A, 0, 3), 1e-13);
        del(E);
    }
    EXPECT_EQ(kv_bs_match_mults(nullptr, A, 0), 1);
    del(keep);
    del(A);
    del(B);
}

}  // namespace

namespace {

// Largest distance from the points of `from` to the curve `to` (as point
// sets: the parametrisations may differ).
double shape_deviation(KV_SPLINE* from, KV_SPLINE* to)
{
    double worst = 0;
    for (int i = 0; i <= 40; ++i) {
        const double t = t0_of(from) + (t1_of(from) - t0_of(from)) * i / 40;
        double d;
        kvtest::nearest_t(to, kvtest::eval(from, t), &d, 0, 0, 801);
        worst = std::fmax(worst, d);
    }
    return worst;
}

TEST(Raise, BezierKnots)
{
    // A uniform cubic with 4 spans: 13 control points, interior knots triple.
    KV_SPLINE* S = make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4, 5, 6},
                               {0, 0, 1, 2, 2, 0, 3, 3, 4, 1, 5, 2, 6, 0});
    KV_SPLINE* orig = kv_bs_copy(S, nullptr, nullptr);
    ASSERT_EQ(kv_bs_to_bezier_knots(S), 0);
    EXPECT_EQ(kvtest::points_of(S).size(), 26u);
    EXPECT_EQ(runs_of(S), std::vector<int>({3, 3, 3, 3, 3}));
    EXPECT_EQ(t0_of(S), 0.0);
    EXPECT_EQ(t1_of(S), 4.0);
    EXPECT_LT(max_deviation(orig, S, 0, 4), 1e-13);
    EXPECT_EQ(kv_bs_to_bezier_knots(nullptr), -1);
    del(S);
    del(orig);
}

TEST(Raise, CompatiblePairs)
{
    const double w = std::sqrt(0.5);
    struct Case {
        const char* name;
        SplineCase a, b;
    } cases[] = {
        {"line and quarter circle",
         {"line", 2, 1, {0, 3}, {0, 0, 3, 1}, 0},
         {"arc", 2, 2, {0, 0, 1.5, 1.5}, {1, 0, 1, 1, 1, w, 0, 1, 1}, 1}},
        {"cubic and quadratic on other domains",
         {"cubic",
          3,
          3,
          {0, 0, 0, 1, 2.5, 4, 4, 4},
          {0, 0, 0, 1, 1, 0, 2, 0, 1, 3, 1, 1, 4, 0, 0, 5, 1, 1},
          0},
         {"quadratic", 3, 2, {10, 10, 12, 15, 15}, {0, 2, 0, 1, 3, 1, 2, 2, 0, 3, 3, 1}, 0}},
        {"homogeneous and plain",
         {"homogeneous", 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 2, 2, 0, 1}, -1},
         {"plain", 2, 2, {0, 0, 0.5, 1, 1}, {0, 1, 1, 2, 2, 2, 3, 1}, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* A = make_spline(c.a.dim, c.a.m, c.a.knots, c.a.points, c.a.rat);
        KV_SPLINE* B = make_spline(c.b.dim, c.b.m, c.b.knots, c.b.points, c.b.rat);
        KV_SPLINE* A0 = kv_bs_copy(A, nullptr, nullptr);
        KV_SPLINE* B0 = kv_bs_copy(B, nullptr, nullptr);
        ASSERT_EQ(kv_bs_compatible(A, B), 0);
        EXPECT_EQ(A->m, B->m);
        EXPECT_EQ(A->rat, B->rat);
        EXPECT_EQ(A->n, B->n);
        EXPECT_EQ(kv_bs_knots_equal(A, B), 1);
        EXPECT_EQ(node_list_problems(A), "");
        EXPECT_EQ(node_list_problems(B), "");
        if (A->rat) {
            const int d = A->dim;
            EXPECT_NEAR(A->node0->Pw[d], 1, 1e-14);
            EXPECT_NEAR(kv_bs_last_node(A)->Pw[d], 1, 1e-14);
            EXPECT_NEAR(B->node0->Pw[d], 1, 1e-14);
        }
        // The shapes stay (the parametrisations may change).
        EXPECT_LT(shape_deviation(A0, A), 1e-9);
        EXPECT_LT(shape_deviation(B0, B), 1e-9);
        del(A);
        del(B);
        del(A0);
        del(B0);
    }
    KV_SPLINE* A = make_spline(2, 1, {0, 1}, {0, 0, 1, 1});
    const V before = knots_of(A);
    EXPECT_EQ(kv_bs_union_knots(A, A, -1), 1);
    EXPECT_EQ(knots_of(A), before);
    EXPECT_EQ(kv_bs_make_compatible(A, 0, nullptr, 0), 1);
    del(A);
}


// A pair made compatible while one allocation after another fails: each run
// either reports the failure or gives the clean run's pair.  The conic's
// unequal end weights make the weight normalisation allocate.
TEST(Raise, CompatiblePairsFailOrMatchTheCleanRun)
{
    const double w = std::sqrt(0.5);
    // Second pair: a double knot against a single one, so that matching the
    // multiplicities inserts.
    for (int pair = 0; pair < 2; ++pair) {
        SCOPED_TRACE(pair);
        auto make_pair = [w, pair](KV_SPLINE** A, KV_SPLINE** B) {
            if (pair == 0) {
                *A = make_spline(2, 2, {0, 0, 2, 2}, {1, 0, 1, 1, 1, w, 0, 1, 3}, 1);
                *B = make_spline(2, 3, {0, 0, 0, 1, 2.5, 4, 4, 4},
                                 {0, 0, 0, 1, 1, 0, 2, 0, 1, 3, 1, 1, 4, 0, 0, 5, 1, 1}, 0);
            } else {
                *A = make_spline(2, 3, {0, 0, 0, 2, 2, 4, 4, 4},
                                 {0, 0, 1, 1, 2, 0, 3, 1, 4, 0, 5, 1}, 0);
                *B = make_spline(2, 3, {0, 0, 0, 2, 4, 4, 4}, {0, 1, 1, 2, 2, 1, 3, 2, 4, 1}, 0);
            }
        };
        KV_SPLINE *A0, *B0;
        make_pair(&A0, &B0);
        ASSERT_EQ(kv_bs_compatible(A0, B0), 0);
        int failures = 0;
        for (long n = 1; n < 100000; ++n) {
            KV_SPLINE *A, *B;
            make_pair(&A, &B);
            kv_alloc_fail_at(n);
            const int rc = kv_bs_compatible(A, B);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            if (rc != 0) {
                ++failures;
                EXPECT_GE(made, n) << "failure without a failed allocation, n=" << n;
            } else {
                EXPECT_EQ(kv_compare((KV_OB*)A, (KV_OB*)A0), 0) << "n=" << n;
                EXPECT_EQ(kv_compare((KV_OB*)B, (KV_OB*)B0), 0) << "n=" << n;
            }
            del(A);
            del(B);
            if (made < n || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0);
        del(A0);
        del(B0);
    }
}

}  // namespace

}  // namespace raise_test
