// Node lists and knot editing: every edit keeps the node-list invariants
// and the curve itself (checked against an independent de Boor evaluation).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace kv_knot_test {

using kvtest::del;
using kvtest::knots_of;
using kvtest::make_spline;
using kvtest::max_deviation;
using kvtest::node_list_problems;
using kvtest::points_of;
using kvtest::runs_of;
using V = std::vector<double>;

namespace {

// ---------------------------------------------------------------------------
// Spline fixtures.

// Clamped cubic on [0, 4] with an interior double knot at 2.
KV_SPLINE* clamped_cubic()
{
    return make_spline(2, 3, {0, 0, 0, 1, 2, 2, 3, 4, 4, 4},
                       {0, 0, 1, 2, 2, 3, 3, 1, 4, 0, 5, 2, 6, 1, 7, 3});
}

// Unclamped uniform quadratic on [0, 3].
KV_SPLINE* uniform_quadratic()
{
    return make_spline(3, 2, {-1, 0, 1, 2, 3, 4}, {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 2, 2, 5, 0, 3});
}

// Rational quadratic with weights beside the coordinates (a quarter circle
// followed by a straight-ish span).
KV_SPLINE* rational_quadratic(int rat)
{
    const double w = std::sqrt(0.5);
    V pts = {1, 0, 1, 1, 1, w, 0, 1, 1, -1, 2, 0.5, -2, 0, 1};
    if (rat == -1)
        for (size_t i = 0; i < pts.size(); i += 3) {
            pts[i] *= pts[i + 2];
            pts[i + 1] *= pts[i + 2];
        }
    return make_spline(2, 2, {0, 0, 1, 2, 3, 3}, pts, rat);
}

// Periodic cubic: `count` base points on a circle, uniform knots, the
// first three points wrapped after noden.
KV_SPLINE* periodic_cubic(int count = 4)
{
    V base;
    for (int i = 0; i < count; ++i)
        base.insert(base.end(), {std::cos(2 * M_PI * i / count), std::sin(2 * M_PI * i / count)});
    V pts = base;
    pts.insert(pts.end(), base.begin(), base.begin() + 6);
    V knots;
    for (int i = -2; i <= count + 2; ++i) knots.push_back(i);
    return make_spline(2, 3, knots, pts, 0, 2);
}

double t0_of(KV_SPLINE* bs)
{
    return *bs->node0->t;
}
double t1_of(KV_SPLINE* bs)
{
    return *bs->noden->t;
}

// ---------------------------------------------------------------------------
// Node lists.

TEST(NodeList, FreeKeepsSharedKnots)
{
    double* shared = static_cast<double*>(kv_alloc(sizeof(double)));
    *shared = 2.0;
    KV_NODE* a = kv_bld_node(nullptr, nullptr, nullptr, shared);
    KV_NODE* b = kv_bld_node(nullptr, a, nullptr, shared);
    KV_NODE* c =
        kv_bld_node(nullptr, b, static_cast<double*>(kv_alloc(2 * sizeof(double))), nullptr);
    ASSERT_EQ(a->next, b);
    ASSERT_EQ(c->prev, b);
    EXPECT_EQ(kv_node_mult(a), 2);
    EXPECT_EQ(kv_node_mult(b), 2);
    EXPECT_EQ(kv_node_mult(c), 0);  // no knot
    EXPECT_EQ(kv_node_mult(nullptr), 0);
    kv_node_free(&b, 2);  // the neighbour keeps the shared double
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(*a->t, 2.0);
    kv_node_free(&a, 2);
    kv_node_free(&c, 2);
    kv_node_free(&c, 2);  // null does nothing
}

TEST(NodeList, ListFreeFromAnyNodeAndFromARing)
{
    for (int start = 0; start < 6; ++start) {
        KV_SPLINE* bs = clamped_cubic();
        KV_NODE* nd = kv_bs_first_node(bs);
        for (int i = 0; i < start; ++i) nd = nd->next;
        kv_node_list_free(&nd, 3);  // LeakSanitizer checks that all is freed once
        EXPECT_EQ(nd, nullptr);
        bs->node0 = bs->noden = bs->node = nullptr;
        del(bs);
    }
    double* t = static_cast<double*>(kv_alloc(sizeof(double)));
    *t = 1;
    KV_NODE* a = kv_bld_node(nullptr, nullptr, nullptr, t);
    KV_NODE* b = kv_bld_node(nullptr, a, nullptr, t);
    KV_NODE* c = kv_bld_node(a, b, nullptr, nullptr);  // closes the ring
    (void)c;
    kv_node_list_free(&b, 0);
    EXPECT_EQ(b, nullptr);
}

TEST(NodeList, FillingABuiltSpline)
{
    KV_SPLINE* bs = kv_bld_bs(2, nullptr, nullptr, 0, 3, 2, 0, 0);
    ASSERT_NE(bs, nullptr);
    const double p[5][2] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
    const double one = 1, two = 2;
    kv_set_node_first(bs, 0.0, p[0], 1.0);
    kv_set_node_next(bs, &one, p[1], 1.0);
    kv_set_node_next(bs, &two, p[2], 1.0);
    kv_set_node_next(bs, nullptr, p[3], 1.0);
    kv_set_node_next(bs, nullptr, p[4], 1.0);
    kv_set_node_next(bs, nullptr, p[4], 1.0);  // past the last node: nothing
    EXPECT_EQ(knots_of(bs), (V{0, 0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(runs_of(bs), (std::vector<int>{3, 1, 3}));
    EXPECT_EQ(points_of(bs), (V{0, 0, 1, 1, 2, 0, 3, 1, 4, 0}));
    EXPECT_EQ(node_list_problems(bs), "");
    // Refilling replaces the knots without leaking the old ones.
    kv_set_node_first(bs, -1.0, p[0], 1.0);
    EXPECT_EQ(knots_of(bs)[0], -1.0);
    kv_set_node_first(nullptr, 0, p[0], 1);
    kv_set_node_next(nullptr, &one, p[0], 1);
    del(bs);
}

TEST(NodeList, CopyAndReadKnots)
{
    KV_SPLINE* src = clamped_cubic();
    KV_SPLINE* dst = kv_bld_bs(2, nullptr, nullptr, 0, 3, src->n, 0, 0);
    ASSERT_EQ(kv_bs_copy_knots(src, dst), 0);
    EXPECT_EQ(knots_of(dst), knots_of(src));
    EXPECT_EQ(runs_of(dst), runs_of(src));
    EXPECT_NE(dst->node0->t, src->node0->t);  // its own doubles
    // Again, over knots it already has: they are replaced, not leaked.
    ASSERT_EQ(kv_bs_copy_knots(src, dst), 0);
    EXPECT_EQ(runs_of(dst), runs_of(src));
    V all(static_cast<size_t>(src->n + 2 * src->m - 1));
    kv_bs_get_knots(src, all.data() + (src->m - 1));  // node0's knot at index 0
    EXPECT_EQ(all, knots_of(src));
    del(src);
    del(dst);
}

// ---------------------------------------------------------------------------
// Open insertion.

struct Insert {
    const char* what;
    KV_SPLINE* (*make)();
    double t;
    int k;
    int inserted;
    double at;  // the knot value that ends up with multiplicity k (when inserted)
};

KV_SPLINE* rat1()
{
    return rational_quadratic(1);
}
KV_SPLINE* ratm1()
{
    return rational_quadratic(-1);
}

const Insert kInserts[] = {
    {"new knot", clamped_cubic, 0.5, 1, 1, 0.5},
    {"new knot twice", clamped_cubic, 2.7, 2, 2, 2.7},
    {"new knot to full multiplicity", clamped_cubic, 3.25, 3, 3, 3.25},
    {"beyond the degree is capped", clamped_cubic, 1.5, 9, 3, 1.5},
    {"existing double knot, k = 2", clamped_cubic, 2.0, 2, 0, 2.0},
    {"existing double knot raised", clamped_cubic, 2.0, 3, 1, 2.0},
    {"snaps right to an existing knot", clamped_cubic, 1.0 - 1e-11, 2, 1, 1.0},
    {"snaps left to an existing knot", clamped_cubic, 1.0 + 1e-11, 2, 1, 1.0},
    {"near both knots: the left wins", clamped_cubic, 1.0 + 0.4e-10, 2, 1, 1.0},
    {"at the start", clamped_cubic, 1e-11, 1, 0, 0},
    {"at the end", clamped_cubic, 4.0 - 1e-11, 1, 0, 0},
    {"outside", clamped_cubic, 5.0, 1, 0, 0},
    {"unclamped quadratic", uniform_quadratic, 1.5, 2, 2, 1.5},
    {"unclamped, first span", uniform_quadratic, 0.25, 1, 1, 0.25},
    {"rational beside weights", rat1, 0.5, 2, 2, 0.5},
    {"rational at a knot", rat1, 2.0, 2, 1, 2.0},
    {"homogeneous rational", ratm1, 1.5, 1, 1, 1.5},
};

void PrintTo(const Insert& c, std::ostream* os)
{
    *os << c.what;
}

class InsertTable : public ::testing::TestWithParam<Insert> {};

TEST_P(InsertTable, KeepsInvariantsAndShape)
{
    const Insert& c = GetParam();
    KV_SPLINE* bs = c.make();
    KV_SPLINE* before = kv_bs_copy(bs, nullptr, nullptr);
    const int n0 = bs->n;
    const double lo = t0_of(bs), hi = t1_of(bs);
    const int count = kv_bs_insert_knot(c.t, c.k, bs, 1e-10);
    EXPECT_EQ(count, c.inserted);
    EXPECT_EQ(bs->n, n0 + count);
    EXPECT_EQ(node_list_problems(bs), "");
    EXPECT_EQ(t0_of(bs), lo);
    EXPECT_EQ(t1_of(bs), hi);
    EXPECT_LT(max_deviation(bs, before, lo, hi), 1e-12);
    if (count > 0) {
        KV_NODE* nd = bs->node0;
        while (*nd->t != c.at) nd = nd->next;
        EXPECT_EQ(kv_node_mult(nd), c.k < bs->m ? c.k : bs->m);
        EXPECT_LE(*bs->node->t, c.t + 1e-10);  // the cursor is on the span at t
    } else {
        EXPECT_EQ(knots_of(bs), knots_of(before));
        EXPECT_EQ(points_of(bs), points_of(before));
    }
    del(bs);
    del(before);
}

INSTANTIATE_TEST_SUITE_P(Knots, InsertTable, ::testing::ValuesIn(kInserts),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Insert, BezierTypeIsClearedAndNullIsHarmless)
{
    KV_SPLINE* bez = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 0});
    bez->ctype = KV_BS_BEZIER;
    EXPECT_EQ(kv_bs_insert_knot(0.5, 1, bez, 1e-10), 1);
    EXPECT_EQ(bez->ctype, KV_BS_GENERAL);
    EXPECT_EQ(kv_bs_insert_knot(0.5, 1, nullptr, 1e-10), 0);
    EXPECT_EQ(kv_bs_add_knot(0.5, 1, nullptr), 0);
    // kv_bs_add_knot leaves the cursor and the type alone.
    bez->ctype = KV_BS_BEZIER01;
    bez->node = bez->node0;
    EXPECT_EQ(kv_bs_add_knot(0.25, 1, bez), 1);
    EXPECT_EQ(bez->ctype, KV_BS_BEZIER01);
    EXPECT_EQ(node_list_problems(bez), "");
    EXPECT_EQ(knots_of(bez), (V{0, 0, 0.25, 0.5, 1, 1}));
    del(bez);
}

TEST(Insert, BareNodes)
{
    KV_SPLINE* bs = clamped_cubic();
    const int n0 = bs->n;
    EXPECT_EQ(kv_bs_insert_knot_nodes(1.5, 2, bs), 2);
    EXPECT_EQ(bs->n, n0 + 2);
    EXPECT_EQ(node_list_problems(bs), "");
    EXPECT_EQ(kv_bs_insert_knot_nodes(1.5, 2, bs), 0);  // already there
    EXPECT_EQ(kv_bs_insert_knot_nodes(0.0, 1, bs), 0);  // domain end
    EXPECT_EQ(kv_bs_insert_knot_nodes(1.0, 1, nullptr), 0);
    del(bs);
}

// ---------------------------------------------------------------------------
// Removal.

TEST(Remove, UndoesAnInsertion)
{
    for (KV_SPLINE* (*make)() : {clamped_cubic, uniform_quadratic, rat1, ratm1}) {
        KV_SPLINE* bs = make();
        KV_SPLINE* orig = kv_bs_copy(bs, nullptr, nullptr);
        const double t = 0.5 * (t0_of(bs) + t1_of(bs)) + 0.125;
        ASSERT_EQ(kv_bs_insert_knot(t, 1, bs, 1e-10), 1);
        KV_NODE* nd = bs->node0;
        while (*nd->t != t) nd = nd->next;
        bs->node = nd;
        EXPECT_EQ(kv_bs_remove_knot(bs, 1e-9, 0), 1);  // a test changes nothing
        EXPECT_EQ(bs->n, orig->n + 1);
        EXPECT_EQ(kv_bs_remove_knot(bs, 1e-9, 1), 1);
        EXPECT_EQ(bs->n, orig->n);
        EXPECT_EQ(node_list_problems(bs), "");
        EXPECT_EQ(knots_of(bs), knots_of(orig));
        const V a = points_of(bs), b = points_of(orig);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << i;
        del(bs);
        del(orig);
    }
}

TEST(Remove, RefusalsAndModes)
{
    KV_SPLINE* bs = clamped_cubic();
    bs->node = bs->node0;  // the start knot
    EXPECT_EQ(kv_bs_remove_knot(bs, 1.0, 2), 0);
    bs->node = bs->noden;  // the end knot
    EXPECT_EQ(kv_bs_remove_knot(bs, 1.0, 2), 0);
    bs->node = kv_bs_first_node(bs);  // a knot-only node sharing the start knot
    EXPECT_EQ(kv_bs_remove_knot(bs, 1.0, 2), 0);
    bs->node = nullptr;
    EXPECT_EQ(kv_bs_remove_knot(bs, 1.0, 2), 0);
    // The interior knot 1 carries real shape: a small tolerance refuses it,
    // mode 2 removes it regardless, an unknown mode only computes.
    KV_NODE* at1 = bs->node0->next;
    ASSERT_EQ(*at1->t, 1.0);
    bs->node = at1;
    EXPECT_EQ(kv_bs_remove_knot(bs, 1e-6, 0), 0);
    EXPECT_EQ(kv_bs_remove_knot(bs, 1e-6, 1), 0);
    EXPECT_EQ(kv_bs_remove_knot(bs, 1e-6, 7), 0);
    const int n0 = bs->n;
    EXPECT_EQ(kv_bs_remove_knot(bs, 1e-6, 2), 1);
    EXPECT_EQ(bs->n, n0 - 1);
    EXPECT_EQ(node_list_problems(bs), "");
    // One copy of the double knot at 2 goes; the cursor stays on its run.
    KV_NODE* at2 = bs->node0;
    while (*at2->t != 2.0) at2 = at2->next;
    bs->node = at2;
    EXPECT_EQ(kv_bs_remove_knot(bs, 1e3, 1), 1);
    EXPECT_EQ(kv_node_mult(bs->node), 1);
    EXPECT_EQ(*bs->node->t, 2.0);
    EXPECT_EQ(node_list_problems(bs), "");
    del(bs);
}

// ---------------------------------------------------------------------------
// Clamping.

TEST(Clamp, UnclampedCubicBecomesClampedWithTheSameShape)
{
    KV_SPLINE* bs = make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4}, {0, 0, 1, 2, 2, -1, 3, 0, 5, 1});
    KV_SPLINE* orig = kv_bs_copy(bs, nullptr, nullptr);
    EXPECT_EQ(kv_bs_clamp_ends(bs, 0), 0);
    EXPECT_EQ(knots_of(bs), (V{0, 0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(runs_of(bs), (std::vector<int>{3, 1, 3}));
    EXPECT_EQ(node_list_problems(bs), "");
    EXPECT_LT(max_deviation(bs, orig, 0, 2), 1e-12);
    EXPECT_EQ(kv_bs_clamped(bs), 1);
    // Clamping again changes nothing.
    const V pts = points_of(bs);
    EXPECT_EQ(kv_bs_clamp_ends(bs, 0), 0);
    EXPECT_EQ(points_of(bs), pts);
    del(bs);
    del(orig);
}

TEST(Clamp, OneEndAtATimeAndRational)
{
    for (int which : {-1, 1}) {
        KV_SPLINE* bs = uniform_quadratic();
        KV_SPLINE* orig = kv_bs_copy(bs, nullptr, nullptr);
        EXPECT_EQ(kv_bs_clamp_ends(bs, which), 0);
        EXPECT_EQ(kv_bs_end_clamped(bs, which == -1 ? 0 : 1), 1);
        EXPECT_EQ(kv_bs_end_clamped(bs, which == -1 ? 1 : 0), 0);
        EXPECT_LT(max_deviation(bs, orig, 0, 3), 1e-12);
        del(bs);
        del(orig);
    }
    KV_SPLINE* w = make_spline(2, 2, {-1, 0, 1, 2}, {0, 0, 1, 1, 2, 3, 2, 0, 0.5}, 1);
    KV_SPLINE* wo = kv_bs_copy(w, nullptr, nullptr);
    EXPECT_EQ(kv_bs_clamp_ends(w, 0), 0);
    EXPECT_LT(max_deviation(w, wo, 0, 1), 1e-12);
    for (KV_NODE* nd = w->node0; nd; nd = nd->next) EXPECT_GT(nd->Pw[2], 0.0);
    del(w);
    del(wo);
}

TEST(Clamp, Codes)
{
    KV_SPLINE* bs = uniform_quadratic();
    EXPECT_EQ(kv_bs_clamp_ends(nullptr, 0), 1);
    EXPECT_EQ(kv_bs_clamp_ends(bs, 2), 1);
    EXPECT_EQ(kv_bs_clamp_ends(bs, -2), 1);
    del(bs);
    // A start knot closer than kv_tol_rel to the next knot cannot be clamped.
    KV_SPLINE* close = make_spline(2, 2, {-1, 0, 0.5e-10, 2, 3}, {0, 0, 1, 1, 2, 0, 3, 3});
    EXPECT_EQ(kv_bs_clamp_ends(close, -1), 2);
    EXPECT_EQ(kv_bs_clamp_ends(close, 0), 2);
    EXPECT_EQ(kv_bs_clamp_ends(close, 1), 0);  // the end alone is fine
    del(close);
    KV_SPLINE* close_end = make_spline(2, 2, {-1, 0, 2 - 0.5e-10, 2, 3}, {0, 0, 1, 1, 2, 0, 3, 3});
    EXPECT_EQ(kv_bs_clamp_ends(close_end, 1), 3);
    EXPECT_EQ(kv_bs_clamp_ends(close_end, 0), 3);
    del(close_end);
    KV_SPLINE* per = periodic_cubic();
    EXPECT_EQ(kv_bs_clamp_ends(per, 0), 0);
    EXPECT_EQ(per->form, 1);  // periodic becomes closed
    EXPECT_EQ(kv_q_closed(per, kv_tol_rel, kv_tol_dist), 1);
    del(per);
}

// ---------------------------------------------------------------------------
// Periodic insertion keeps the wrapped data periodic.

TEST(Periodic, InsertionsAnywhereKeepThePeriodicWrap)
{
    struct Case {
        int spans;
        double t;
        int k, inserted;
    } cases[] = {
        {8, 4.0, 2, 1},   // middle knot: the open insertion
        {8, 4.5, 3, 3},   // middle span
        {8, 6.5, 1, 1},   // last spans
        {8, 1.25, 2, 2},  // first spans
        {4, 2.0, 2, 1},   // four spans of a cubic have no middle: all go round
        {4, 2.5, 1, 1},         {4, 0.5, 1, 1},  // first span
        {4, 3.5, 2, 2},                          // last span
        {4, 0.0, 2, 1},                          // at the seam
        {4, 4.0, 3, 2},                          // at the seam from the other side
        {4, 4.75, 1, 1},                         // beyond the end: folded into the first span
        {4, -0.25, 1, 1},                        // before the start
        {4, 1.0 + 1e-12, 3, 2},
    };
    for (const auto& c : cases) {
        KV_SPLINE* bs = periodic_cubic(c.spans);
        KV_SPLINE* orig = kv_bs_copy(bs, nullptr, nullptr);
        ASSERT_EQ(kv_bs_periodic_data(bs, kv_tol_rel, kv_tol_dist), 1);
        EXPECT_EQ(kv_bs_insert_knot(c.t, c.k, bs, 1e-10), c.inserted) << c.t;
        EXPECT_EQ(node_list_problems(bs), "") << c.t;
        EXPECT_EQ(bs->n, c.spans + c.inserted) << c.t;
        EXPECT_EQ(t0_of(bs), 0.0);
        EXPECT_EQ(t1_of(bs), c.spans);
        EXPECT_EQ(kv_bs_periodic_data(bs, kv_tol_rel, kv_tol_dist), 1) << c.t;
        EXPECT_LT(max_deviation(bs, orig, 0, c.spans), 1e-12) << c.t;
        // A second pass at the same place inserts nothing more.
        EXPECT_EQ(kv_bs_insert_knot(c.t, c.k, bs, 1e-10), 0) << c.t;
        del(bs);
        del(orig);
    }
}

// ---------------------------------------------------------------------------
// Knots from data points.

TEST(ParamKnots, ChordUniformCentripetal)
{
    // Points 0, 3, 3 (coincident), 7 along x: chords 3, 0 (-> kv_tol_dist), 4.
    const double pts[4][3] = {{0, 0, 0}, {3, 0, 0}, {3, 0, 0}, {7, 0, 0}};
    KV_CPOINT nodes[4];
    double block[12];
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) block[3 * i + c] = pts[i][c];
    kv_set_cpt_array(nodes, block, 3, 3);
    struct Case {
        int kind;
        V interior;  // knots at node0 .. noden
    } cases[] = {
        {0, {0, 3, 3 + 1e-6, 7 + 1e-6}},
        {1, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        KV_SPLINE* bs = kv_bld_bs(3, nullptr, nullptr, 0, 2, 3, 0, 0);
        kv_bs_param_knots(bs, nodes, c.kind);
        V k = knots_of(bs);
        EXPECT_EQ(k.front(), 0.0);
        V mid(k.begin() + 1, k.end() - 1);
        ASSERT_EQ(mid.size(), c.interior.size());
        for (size_t i = 0; i < mid.size(); ++i)
            EXPECT_NEAR(mid[i], c.interior[i], 1e-15) << c.kind << " " << i;
        EXPECT_EQ(runs_of(bs), (std::vector<int>{2, 1, 1, 2}));
        del(bs);
    }
    // Centripetal: square roots of the chords, scaled to the chord length.
    KV_SPLINE* bs = kv_bld_bs(3, nullptr, nullptr, 0, 2, 3, 0, 0);
    kv_bs_param_knots(bs, nodes, 2);
    const double total = 7 + 1e-6;
    const double r = std::sqrt(3.0) + std::sqrt(1e-6) + 2.0;
    V k = knots_of(bs);
    EXPECT_NEAR(k[2], std::sqrt(3.0) * total / r, 1e-12);
    EXPECT_NEAR(k[3], (std::sqrt(3.0) + std::sqrt(1e-6)) * total / r, 1e-12);
    EXPECT_EQ(k[4], total);
    for (size_t i = 2; i < k.size() - 1; ++i) EXPECT_LT(k[i - 1], k[i]);
    del(bs);
}

}  // namespace

}  // namespace kv_knot_test
