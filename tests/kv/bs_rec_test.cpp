// Spline records: builders and their knot layouts, copies, replacement,
// ends, freeing, boxes (including signed weights), rational widening, tidy,
// and the closure and Bezier queries they rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_end.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace bs_rec_test {

using kvtest::del;
using kvtest::knots_of;
using kvtest::make_spline;
using kvtest::max_deviation;
using kvtest::node_list_problems;
using kvtest::points_of;
using kvtest::runs_of;
using V = std::vector<double>;

namespace {

// A layout holds n + 2m - 1 knots for degree m and n spans, so m = 3 and n = 2 give 2 + 6 - 1 = 7.
// Form 0 repeats each end value m times. Form 2 keeps every knot single and starts at -(m - 1), so
// the same m and n run from -2 to 4. The form 1 row expects the same clamped layout as form 0.
TEST(Builders, KnotLayouts)
{
    struct Case {
        int m, n, form;
        V knots;
        // Lengths of the groups of equal knots, in order: {0, 0, 0, 1, 2, 2, 2} gives {3, 1, 3}.
        std::vector<int> runs;
    } cases[] = {
        {3, 2, 0, {0, 0, 0, 1, 2, 2, 2}, {3, 1, 3}},
        {3, 2, 2, {-2, -1, 0, 1, 2, 3, 4}, {1, 1, 1, 1, 1, 1, 1}},
        {1, 3, 0, {0, 1, 2, 3}, {1, 1, 1, 1}},
        {2, 1, 0, {0, 0, 1, 1}, {2, 2}},
        {4, 3, 1, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, {4, 1, 1, 4}},
    };
    for (const auto& c : cases) {
        // The final 1 is the flag that asks for knot values; kv_bld_bs further down has no such
        // argument and leaves the knot pointers null.
        KV_SPLINE* bs = kv_bld_bs_knots(2, nullptr, nullptr, 0, c.m, c.n, 0, c.form, 1);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(knots_of(bs), c.knots) << c.m << " " << c.n;
        EXPECT_EQ(runs_of(bs), c.runs);
        EXPECT_EQ(node_list_problems(bs), "");
        // points_of returns one flat array, so n + m points in the plane count twice: 5 points
        // give 10 numbers for the first row.
        EXPECT_EQ(static_cast<int>(points_of(bs).size()), 2 * (c.n + c.m));
        EXPECT_EQ(bs->node, bs->node0);
        EXPECT_EQ(bs->next, bs);
        ASSERT_NE(bs->box, nullptr);
        // A max below its min marks a box that has not been computed. The record exists from the
        // start, but its corners mean nothing until points are set and the box is built.
        EXPECT_LT(bs->box->max[0], bs->box->min[0]);  // empty
        del(bs);
    }
    // Without the flag every knot pointer is null.
    KV_SPLINE* bare = kv_bld_bs(3, nullptr, nullptr, 0, 3, 2, 1, 0);
    for (KV_NODE* nd = kv_bs_first_node(bare); nd; nd = nd->next) EXPECT_EQ(nd->t, nullptr);
    // Three coordinates plus one weight, because the seventh argument makes this spline rational.
    EXPECT_EQ(kv_bs_ncoord(bare), 4);
    del(bare);
}

// Each kv_bld_bs call changes one value of an acceptable shape (dimension 2, degree 3, 2 spans,
// rational flag 0), so a null result can be blamed on that value alone. Zero is refused for
// dimension, degree and spans.
TEST(Builders, RefuseBadShapes)
{
    EXPECT_EQ(kv_bld_bs(0, nullptr, nullptr, 0, 3, 2, 0, 0), nullptr);
    EXPECT_EQ(kv_bld_bs(2, nullptr, nullptr, 0, 0, 2, 0, 0), nullptr);
    EXPECT_EQ(kv_bld_bs(2, nullptr, nullptr, 0, 3, 0, 0, 0), nullptr);
    EXPECT_EQ(kv_bld_bs(2, nullptr, nullptr, 0, 3, -5, 0, 0), nullptr);
    EXPECT_EQ(kv_bld_bs(2, nullptr, nullptr, 0, 3, 2, 2, 0), nullptr);
    EXPECT_EQ(kv_bs_new_linked(-1, nullptr, nullptr, 0, 3, 2, 0, 0), nullptr);
}

TEST(Builders, RingRule)
{
    // A spline built without neighbours forms a ring of one, its own next and prev. The two link
    // arguments choose the side on which a newcomer enters an existing ring.
    KV_SPLINE* a = kv_bld_bs(2, nullptr, nullptr, 0, 1, 1, 0, 0);
    KV_SPLINE* b = kv_bld_bs(2, a, nullptr, 0, 1, 1, 0, 0);  // prev taken from a: b before a
    KV_SPLINE* c = kv_bld_bs(2, nullptr, a, 0, 1, 1, 0, 0);  // next taken from a: c after a
    // Forward order is now a, c, b and back to a. Both directions are checked, since an insertion
    // that sets only the next links would still pass the first three lines.
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->prev, b);
    EXPECT_EQ(b->prev, c);
    EXPECT_EQ(c->prev, a);
    // Deleting one joins its neighbours.
    del(c);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a);
    KV_SPLINE* first = a;
    // Frees the whole ring from one member, here a and b together, and nulls the caller's pointer.
    // A null start is accepted as an empty list and also returns 0.
    EXPECT_EQ(kv_bs_free_list(&first), 0);
    EXPECT_EQ(first, nullptr);
    KV_SPLINE* none = nullptr;
    EXPECT_EQ(kv_bs_free_list(&none), 0);
}

KV_SPLINE* sample()
{
    // Dimension 3 and degree 3 with 7 points, hence 7 + 3 - 1 = 9 knots. The double knot at 1
    // gives the tests an inner group, and both ends are clamped, so the curve starts at (0, 0, 0)
    // and ends at (6, 0, 0). The caller owns the result.
    return make_spline(3, 3, {0, 0, 0, 1, 1, 2.5, 4, 4, 4},
                       {0, 0, 0, 1, 2, 0, 2, 2, 1, 3, 0, 2, 4, 1, 0, 5, 3, 1, 6, 0, 0});
}

TEST(Builders, CopyIsDeepAndEqual)
{
    KV_SPLINE* s = sample();
    KV_SPLINE* c = kv_bs_copy(s, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(knots_of(c), knots_of(s));
    EXPECT_EQ(runs_of(c), runs_of(s));
    EXPECT_EQ(points_of(c), points_of(s));
    // Equal values are not enough for a deep copy: the point and knot storage must differ too, or
    // deleting the source below would leave the copy with dangling pointers.
    EXPECT_NE(c->node0->Pw, s->node0->Pw);
    EXPECT_NE(c->node0->t, s->node0->t);
    ASSERT_NE(c->box, nullptr);
    EXPECT_EQ(V(c->box->min, c->box->min + 3), V(s->box->min, s->box->min + 3));
    // The copy is given no neighbours, so it stands in a ring of its own and not in the source's.
    EXPECT_EQ(c->next, c);
    del(s);  // deleting the source leaves the copy whole
    EXPECT_EQ(node_list_problems(c), "");
    del(c);
    EXPECT_EQ(kv_bs_copy(nullptr, nullptr, nullptr), nullptr);
}

TEST(Builders, CopyOfASplineWithoutBox)
{
    KV_SPLINE* s = sample();
    // The dimension goes along because each corner is an array of that many doubles. The copy must
    // then carry over the missing box as null and not make a new one.
    kv_mmbox_free(&s->box, s->dim);
    KV_SPLINE* c = kv_bs_copy(s, nullptr, nullptr);
    EXPECT_EQ(c->box, nullptr);
    del(s);
    del(c);
}

TEST(Builders, SameKnotsMergesWithinTheTolerance)
{
    // The first three knots lie 0.0001 apart, so a tolerance between 0.0001 and 0.0002 shows what
    // a knot is measured against.
    KV_SPLINE* s = make_spline(2, 2, {0, 0.0001, 0.0002, 1, 1.5}, {0, 0, 1, 0, 2, 0, 3, 0});
    KV_SPLINE* exact = kv_bs_same_knots(s, 2, nullptr, nullptr, 0, 0, 0, 0.0);
    EXPECT_EQ(runs_of(exact), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(exact->box, nullptr);
    // With 0.00015 the knot 0.0001 joins 0. The knot 0.0002 stays apart, although it is only
    // 0.0001 from its neighbour, because it is 0.0002 from the value 0 that the group took. Close
    // knots therefore cannot chain into one long group.
    KV_SPLINE* merged = kv_bs_same_knots(s, 2, nullptr, nullptr, 0, 0, 0, 0.00015);
    EXPECT_EQ(runs_of(merged), (std::vector<int>{2, 1, 1, 1}));
    // Merging changes values, not the number of knots: there are still five, and the second now
    // equals the first.
    EXPECT_EQ(knots_of(merged), (V{0, 0, 0.0002, 1, 1.5}));
    del(s);
    del(exact);
    del(merged);
}

TEST(Builders, ReplaceTakesTheOtherSplinesContents)
{
    KV_SPLINE* a = sample();
    // Puts a second spline into the ring of a, so that the test can tell whether the replacement
    // disturbs the links.
    KV_SPLINE* ring_mate = kv_bld_bs(3, a, nullptr, 0, 1, 1, 0, 0);
    KV_SPLINE* b = make_spline(2, 1, {0, 1}, {5, 5, 6, 6});
    // Gives a a property that b lacks; after the replacement it must be gone, not left hanging on
    // the new contents.
    kv_prop_set(&a->props, kv_alloc(16), 32, 16, 0);
    kv_bs_replace(a, &b);
    // The contents of b have moved into a, so b is nulled and must not be deleted again.
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(a->dim, 2);
    EXPECT_EQ(a->m, 1);
    EXPECT_EQ(points_of(a), (V{5, 5, 6, 6}));
    EXPECT_EQ(a->props, nullptr);
    EXPECT_EQ(a->next, ring_mate);  // A keeps its ring links
    EXPECT_EQ(node_list_problems(a), "");
    // Freeing from a also releases ring_mate, which is possible only if the ring is still whole.
    KV_SPLINE* first = a;
    kv_bs_free_list(&first);
}

TEST(Builders, EndsLegsAndFree)
{
    KV_SPLINE* a = make_spline(2, 1, {0, 1, 2}, {0, 0, 1, 0, 2, 0});
    KV_SPLINE* b = make_spline(2, 1, {0, 1}, {2, 2, 3, 2});
    EXPECT_EQ(kv_bs_first_node(a), a->node0);
    EXPECT_EQ(kv_bs_last_node(a), a->noden);
    EXPECT_EQ(kv_bs_first_node(nullptr), nullptr);
    // Only directions count here: the end of a at (2, 0) and the start of b at (2, 2) are two
    // units apart. The spline named back starts from that same point but runs along -x, and a null
    // spline counts as agreeing.
    EXPECT_EQ(kv_bs_legs_agree(a, b), 1);  // both run along +x
    KV_SPLINE* back = make_spline(2, 1, {0, 1}, {2, 2, 1, 2});
    EXPECT_EQ(kv_bs_legs_agree(a, back), 0);
    EXPECT_EQ(kv_bs_legs_agree(nullptr, b), 1);
    // Both end points move to their midpoint: (2, 0) and (2, 2) become (2, 1).
    kv_bs_meet_ends(a, b);
    EXPECT_EQ(kv_bs_last_node(a)->Pw[1], 1.0);
    EXPECT_EQ(b->node0->Pw[0], 2.0);
    EXPECT_EQ(b->node0->Pw[1], 1.0);
    kv_bs_free(&a);
    EXPECT_EQ(a, nullptr);
    // The pointer is already null after the first call, so a second free must do nothing.
    kv_bs_free(&a);
    del(b);
    del(back);
}

TEST(Builders, MakeRational)
{
    KV_SPLINE* s = sample();
    s->props = nullptr;
    // Attaches a property before the conversion; the call is expected to drop it along with the
    // non-rational form.
    kv_prop_set(&s->props, kv_alloc(8), 32, 8, 0);
    EXPECT_EQ(kv_bs_make_rat(s), 0);
    EXPECT_EQ(s->rat, 1);
    EXPECT_EQ(s->props, nullptr);
    const V pts = points_of(s);
    ASSERT_EQ(pts.size(), 7u * 4);
    // Each point grows from 3 to 4 numbers, so the weights sit at indices 3, 7, 11 and so on, and
    // each is 1, which leaves the curve as it was.
    for (size_t i = 3; i < pts.size(); i += 4) EXPECT_EQ(pts[i], 1.0);
    EXPECT_EQ(pts[4], 1.0);           // the second point's x
    EXPECT_EQ(kv_bs_make_rat(s), 0);  // already rational: unchanged
    EXPECT_EQ(points_of(s), pts);
    del(s);
}

// ---------------------------------------------------------------------------
// Boxes.

TEST(SplineBox, HullOfControlPoints)
{
    KV_SPLINE* s = sample();
    KV_BOX* box = kv_obj_box(s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::vector<double>(box->min, box->min + 3), (V{0, 0, 0}));
    // Each maximum comes from a different control point: x = 6 from the last, y = 3 from the
    // sixth, z = 2 from the fourth.
    EXPECT_EQ(std::vector<double>(box->max, box->max + 3), (V{6, 3, 2}));
    double lo[3], hi[3];
    EXPECT_EQ(kv_get_box(s, lo, hi), 0);
    EXPECT_EQ(hi[1], 3.0);
    const double pmin[3] = {-1, -1, -1}, pmax[3] = {9, 9, 9};
    // Stores a box looser than the hull. kv_obj_box returns any box that is not stale, so the 9
    // stays until kv_update_box forces a new computation and brings back 6.
    EXPECT_EQ(kv_put_box(s, pmin, pmax), 0);
    EXPECT_EQ(kv_obj_box(s)->max[0], 9.0);  // not stale: kept
    EXPECT_EQ(kv_update_box(s), 0);
    EXPECT_EQ(kv_obj_box(s)->max[0], 6.0);
    s->ctype = KV_BS_POWER;
    // Inverting the box by hand makes it stale. Without this the box kept from above could be
    // returned, and the refusal for power bases would not be reached.
    s->box->min[0] = 1;
    s->box->max[0] = -1;
    EXPECT_EQ(kv_obj_box(s), nullptr);  // power bases have no control hull
    del(s);
}

TEST(SplineBox, HomogeneousWeights)
{
    // A homogeneous quadratic Bezier with a negative middle weight whose
    // denominator stays positive: w(t) = (1-t)^2 - 2 * 0.4 t (1-t) ... > 0.
    // The box must hold every curve point and be no larger than needed.
    const double w1 = -0.2;
    // The middle row is the point (1, 2) times its weight -0.2. At t = 0.5 the denominator is 0.25
    // - 0.1 + 0.25 = 0.4 and the y numerator is -0.2, so the curve passes through (1, -0.5). It
    // bends away from its control point, and a box over the divided points, with y from 0 to 2,
    // would miss it.
    KV_SPLINE* s = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1 * w1, 2 * w1, w1, 2, 0, 1}, -1);
    ASSERT_NE(kv_obj_box(s), nullptr);
    KV_BOX* box = s->box;
    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
    for (int i = 0; i <= 400; ++i) {
        const V p = kvtest::eval(s, i / 400.0);
        xmin = std::fmin(xmin, p[0]);
        xmax = std::fmax(xmax, p[0]);
        ymin = std::fmin(ymin, p[1]);
        ymax = std::fmax(ymax, p[1]);
        EXPECT_GE(p[0], box->min[0] - 1e-12);
        EXPECT_LE(p[0], box->max[0] + 1e-12);
        EXPECT_GE(p[1], box->min[1] - 1e-12);
        EXPECT_LE(p[1], box->max[1] + 1e-12);
    }
    // Halving converges on the curve: the box is close to the sampled hull.
    EXPECT_LT(box->max[1] - ymax, 0.5 * (ymax - ymin));
    del(s);
    // End weights of opposite signs: the curve goes through infinity.
    KV_SPLINE* bad = make_spline(2, 1, {0, 1}, {0, 0, 1, 1, 1, -1}, -1);
    EXPECT_EQ(kv_obj_box(bad), nullptr);
    del(bad);
}

TEST(SplineBox, MemSizeCountsNodesKnotsPointsAndBox)
{
    KV_SPLINE* s = sample();  // 9 nodes, 4 distinct knots, 7 points of 3
    // Each knot has its own node, but the nodes of one group share a single stored value: 9 nodes,
    // yet only the 4 doubles 0, 1, 2.5 and 4. The box adds its record and two corners of 3
    // doubles.
    const size_t expected = sizeof(KV_SPLINE) + 9 * sizeof(KV_NODE) + 4 * sizeof(double) +
                            7 * 3 * sizeof(double) + sizeof(KV_BOX) + 6 * sizeof(double);
    EXPECT_EQ(kv_mem_size(s), expected);
    EXPECT_EQ(kv_num_components(s), 7);
    EXPECT_EQ(kv_dim(s), 3);
    del(s);
}

// ---------------------------------------------------------------------------
// End values, closure and Bezier queries.

TEST(Ends, ExactForClampedAndUnclamped)
{
    // Degree 3 with 5 points: the curve lives on [0, 2], and the knots outside that interval only
    // shape its ends. The end values are therefore compared at 0 and 2, not at -2 and 4.
    KV_SPLINE* u = make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4}, {0, 0, 1, 2, 2, -1, 3, 0, 5, 1});
    double p[2];
    ASSERT_EQ(kv_bs_end_euclid(u, 0, p), 0);
    const V s = kvtest::eval(u, 0.0);
    EXPECT_NEAR(p[0], s[0], 1e-14);
    EXPECT_NEAR(p[1], s[1], 1e-14);
    ASSERT_EQ(kv_bs_end_euclid(u, 1, p), 0);
    const V e = kvtest::eval(u, 2.0);
    EXPECT_NEAR(p[0], e[0], 1e-14);
    EXPECT_NEAR(p[1], e[1], 1e-14);
    del(u);
    KV_SPLINE* c = sample();
    double q[3];
    ASSERT_EQ(kv_bs_end_euclid(c, 1, q), 0);
    // A clamped end is the stored point itself, hence the exact comparison where the unclamped
    // ends needed a tolerance.
    EXPECT_EQ(V(q, q + 3), (V{6, 0, 0}));
    del(c);
}

// An end whose knot has full multiplicity is its control point exactly, as
// stored (raw) and divided by its weight (Euclidean); an end short of full
// multiplicity is the curve's point there (de Boor on the test's side).
// Rows: every degree to 3, either storage of weights, zero and huge
// coordinates, ends clamped on one side only and clamped short by one knot.
TEST(Ends, ClampedEndsAreTheirControlPoints)
{
    struct Row {
        const char* what;
        // rat is 0 for plain points, 1 for a weight stored beside undivided coordinates, and -1
        // for coordinates already multiplied by their weight.
        int m, rat;
        V knots, points;
        bool clamped0, clamped1;
    };
    const Row rows[] = {
        {"line", 1, 0, {0, 1}, {0, 0, 3, -4}, true, true},
        {"quadratic", 2, 0, {0, 0, 1, 1}, {0, 1e300, -1e-300, 2, 5, 0}, true, true},
        {"quadratic, weights beside", 2, 1, {0, 0, 1, 1}, {1, 2, 1, 2, 3, 0.5, 4, 0, 2}, true, true},
        {"quadratic, homogeneous", 2, -1, {0, 0, 1, 1}, {2, 4, 2, 3, 3, 1.5, 12, 0, 3}, true, true},
        {"cubic, interior knot", 3, 0, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 3, 3, 1, 4, 0}, true, true},
        {"cubic, start free", 3, 0, {-2, -1, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, -1, 3, 0, 5, 1}, false, true},
        {"cubic, end free", 3, 0, {0, 0, 0, 1, 2, 3, 4}, {0, 0, 1, 2, 2, -1, 3, 0, 5, 1}, true, false},
        {"cubic, ends one knot short", 3, 0, {0, 0, 1, 2, 3, 4, 4}, {1, 0, 1, 2, 2, -1, 3, 0, 5, 1}, false,
         false},
        {"quadratic, weights beside, end free", 2, 1, {0, 0, 1, 2}, {1, 2, 1, 2, 3, 0.5, 4, 0, 2}, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KV_SPLINE* bs = make_spline(2, r.m, r.knots, r.points, r.rat);
        ASSERT_NE(bs, nullptr);
        // Both rational kinds store a third number per point, so the stride depends only on
        // whether rat is nonzero.
        const int np = 2 + (r.rat ? 1 : 0);
        const int count = static_cast<int>(r.points.size()) / np;
        // Parameters of the two ends, needed to evaluate the curve where an end is not clamped.
        const double ends[2] = {*bs->node0->t, *bs->noden->t};
        for (int end = 0; end < 2; ++end) {
            SCOPED_TRACE(end);
            const double* P = &r.points[static_cast<size_t>(end == 0 ? 0 : count - 1) * np];
            double raw[3] = {}, e[2] = {};
            ASSERT_EQ(kv_bs_end_raw(bs, end, raw), 0);
            ASSERT_EQ(kv_bs_end_euclid(bs, end, e), 0);
            if (end == 0 ? r.clamped0 : r.clamped1) {
                for (int c = 0; c < np; ++c) EXPECT_EQ(raw[c], P[c]) << c;
                // Only homogeneous storage needs the division: the last point (12, 0, 3) gives (4,
                // 0), while (4, 0, 2) with the weight beside is already (4, 0).
                const double w = r.rat == -1 ? P[2] : 1.0;
                // The tolerance scales with the value, so 1e300 is allowed its rounding while an
                // expected 0 must be met exactly.
                for (int c = 0; c < 2; ++c) EXPECT_NEAR(e[c], P[c] / w, 4e-16 * std::fabs(P[c] / w)) << c;
            } else {
                const V on = kvtest::eval(bs, ends[end]);
                for (int c = 0; c < 2; ++c) EXPECT_NEAR(e[c], on[c], 1e-13) << c;
            }
        }
        del(bs);
    }
}

TEST(Queries, ClosureAndBezier)
{
    // Closed: last point on the first.
    KV_SPLINE* closed = make_spline(2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 0});
    EXPECT_EQ(kv_q_closed(closed, kv_tol_rel, kv_tol_dist), 1);
    closed->node0->Pw[0] = 1e-7;  // within 1e-6
    EXPECT_EQ(kv_q_closed(closed, kv_tol_rel, kv_tol_dist), 1);
    closed->node0->Pw[0] = 1e-5;
    EXPECT_EQ(kv_q_closed(closed, kv_tol_rel, kv_tol_dist), 0);
    // dtol 0 compares relative to size, not exactly.
    closed->node0->Pw[0] = 1e-9;
    // With a distance tolerance of 0 the gap is judged against the curve's size, about 2 here:
    // 1e-9 still counts as closed, 1e-3 does not.
    EXPECT_EQ(kv_q_closed(closed, kv_tol_rel, 0.0), 1);
    closed->node0->Pw[0] = 1e-3;
    EXPECT_EQ(kv_q_closed(closed, kv_tol_rel, 0.0), 0);
    del(closed);
    KV_SPLINE* open = sample();
    EXPECT_EQ(kv_q_closed(open, kv_tol_rel, kv_tol_dist), 0);
    EXPECT_EQ(kv_q_closed(nullptr, kv_tol_rel, kv_tol_dist), 0);
    EXPECT_EQ(kv_bs_is_bezier(open), 0);  // several spans
    del(open);
    // A Bezier curve has one span with full multiplicity at both ends. The type matters as well:
    // the same knots are refused once the type says power basis, and accepted again for
    // KV_BS_BEZIER01.
    KV_SPLINE* bez = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 1, 3, 0});
    EXPECT_EQ(kv_bs_is_bezier(bez), 1);
    bez->ctype = KV_BS_POWER;
    EXPECT_EQ(kv_bs_is_bezier(bez), 0);
    bez->ctype = KV_BS_BEZIER01;
    EXPECT_EQ(kv_bs_is_bezier(bez), 1);
    del(bez);
    // One span on [0, 1] but single end knots, which shows that a single span alone does not make
    // a Bezier curve.
    KV_SPLINE* unclamped = make_spline(2, 2, {-1, 0, 1, 2}, {0, 0, 1, 1, 2, 0});
    EXPECT_EQ(kv_bs_is_bezier(unclamped), 0);
    EXPECT_EQ(kv_bs_end_clamped(unclamped, 0), 0);
    del(unclamped);
}

// ---------------------------------------------------------------------------
// Tidy.

TEST(Tidy, TypeFormWeightsBoxAndCursor)
{
    KV_SPLINE* line = make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 1, 1});
    line->form = 1;  // stored closed, but its ends differ
    line->node = nullptr;
    // Repairs the null cursor as well as the type and form, and returns the cursor it has set.
    EXPECT_EQ(kv_bs_tidy(line), line->node0);
    EXPECT_EQ(line->ctype, KV_BS_LINE);
    EXPECT_EQ(line->form, 0);
    EXPECT_EQ(line->node, line->node0);
    del(line);
    // An open spline stays open even when its ends meet.
    KV_SPLINE* loop = make_spline(2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 0});
    kv_bs_tidy(loop);
    EXPECT_EQ(loop->form, 0);
    EXPECT_EQ(loop->ctype, KV_BS_GENERAL);
    // Form 3 leaves the choice to the geometry. The ends coincide at the origin, so the result is
    // 1, although form 0 on the same points was left alone above.
    loop->form = 3;  // asks the tidy to decide
    kv_bs_tidy(loop);
    EXPECT_EQ(loop->form, 1);
    del(loop);
    KV_SPLINE* bez = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 0});
    kv_bs_tidy(bez);
    EXPECT_EQ(bez->ctype, KV_BS_BEZIER);
    del(bez);
    // Negative weights at the start turn positive, for both rational kinds,
    // and the curve stays the same.
    KV_SPLINE* r1 = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, -2, 1, 1, -1, 2, 0, -2}, 1);
    // The tidy works in place, so the original shape has to be copied first to have something to
    // compare with.
    KV_SPLINE* r1_before = kv_bs_copy(r1, nullptr, nullptr);
    kv_bs_tidy(r1);
    // With weights stored beside the coordinates only the weights change sign; negating the
    // coordinates too would move the curve.
    EXPECT_EQ(points_of(r1), (V{0, 0, 2, 1, 1, 1, 2, 0, 2}));
    EXPECT_LT(max_deviation(r1, r1_before, 0, 1), 1e-14);
    del(r1);
    del(r1_before);
    KV_SPLINE* rh = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, -2, -1, -1, -1, -4, 0, -2}, -1);
    KV_SPLINE* rh_before = kv_bs_copy(rh, nullptr, nullptr);
    kv_bs_tidy(rh);
    // In homogeneous storage every number changes sign, because the point is the quotient: (-4, 0,
    // -2) and (4, 0, 2) both mean (2, 0). The negated zeros compare equal to 0.
    EXPECT_EQ(points_of(rh), (V{-0.0, -0.0, 2, 1, 1, 1, 4, -0.0, 2}));
    EXPECT_LT(max_deviation(rh, rh_before, 0, 1), 1e-14);
    del(rh);
    del(rh_before);
    EXPECT_EQ(kv_bs_tidy(nullptr), nullptr);
}

TEST(SetBox, NullAndStale)
{
    EXPECT_EQ(kv_bs_set_box(nullptr), 0);
    KV_SPLINE* s = sample();
    // kv_obj_box would keep this box, since max is still above min. kv_bs_set_box computes without
    // asking, so the hull's 6 returns.
    s->box->max[0] = 100;  // wrong but not stale
    EXPECT_EQ(kv_bs_set_box(s), 0);
    EXPECT_EQ(s->box->max[0], 6.0);
    del(s);
}

}  // namespace

}  // namespace bs_rec_test
