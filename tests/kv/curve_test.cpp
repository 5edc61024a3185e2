// Curves of splines: the class record, member rings, parameter chaining,
// reversal and domain flips, the span cursor, and the slots that need no
// evaluation.  Points of curves are checked with the independent de Boor
// evaluation of the test utilities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_curve.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace curve_test {

using kvtest::crv_eval;
using kvtest::curve_of;
using kvtest::del;
using kvtest::dist;
using kvtest::eval;
using kvtest::knots_of;
using kvtest::make_spline;
using kvtest::node_list_problems;
using kvtest::runs_of;
using kvtest::t0_of;
using kvtest::t1_of;
using V = std::vector<double>;

namespace {

// Clamped quadratic from (0, 0) to (4, 0) over [0, 2] with a double knot.
KV_SPLINE* first_piece()
{
    // The knot list holds one knot fewer than points plus degree: 5 points and degree 2 give 6. A
    // clamped end therefore repeats its knot only twice, and the domain runs from the second knot,
    // 0, to the second last, 2.
    return make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 2, 2, 1, 3, -1, 4, 0});
}
// Unclamped cubic over [5, 7] (its own parameters), starting near (4, 0).
KV_SPLINE* second_piece()
{
    // With 7 knots and degree 3 the domain runs from the third knot, 5, to the fifth, 7. At 5 the
    // uniform cubic gives (P0 + 4 P1 + P2) / 6 = (4, 0.5), so this piece misses the end of the
    // first one, (4, 0), by 0.5.
    return make_spline(2, 3, {3, 4, 5, 6, 7, 8, 9}, {2, 1, 4, 0, 6, 2, 7, 3, 8, 1});
}

// Lists the members in ring order from bs0. The walk is counted by nbs and not ended by meeting
// bs0 again, so nbs must agree with the ring.
std::vector<KV_SPLINE*> members(KV_CURVE* crv)
{
    std::vector<KV_SPLINE*> out;
    KV_SPLINE* b = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, b = b->next) out.push_back(b);
    return out;
}

TEST(Curve, RecordAndMessages)
{
    KV_CLASS* c = kv_get_class(KV_CURVE_ID);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "KV_CURVE");
    EXPECT_EQ(c->parent, KV_POB1_ID);
    EXPECT_EQ(c->num_params, 1);
    EXPECT_STREQ(kv_message(KV_CURVE_ID, 14),
                 "14: ->bs does not point to a bspline in curve's loop.");
    // Comparison messages are reached by their number plus 500: 509 gives the text numbered 9,
    // while check messages such as 14 use their number as it is.
    EXPECT_STREQ(kv_message(KV_CURVE_ID, 509), "9: Curves have different bounding boxes");
    for (const char* const* texts : {c->messages->check, c->messages->compare}) {
        int count = -1;
        // Text 0 of each table states how many messages follow, and that count bounds the loop.
        // Each later text must begin with its own index, which atoi reads up to the colon, so a
        // message inserted without renumbering fails here.
        ASSERT_EQ(std::sscanf(texts[0], "0: %d ", &count), 1);
        for (int i = 1; i <= count; ++i) EXPECT_EQ(std::atoi(texts[i]), i) << texts[i];
    }
}

// A member with a NaN knot or point fails the curve's check through the
// member's own; a NaN box corner is the curve's own message.
TEST(Curve, NonFiniteNumbersFailTheCheck)
{
    struct {
        const char* what;
        int message;
        // Damages one number of a finished curve. The lambdas capture nothing, so they convert to
        // plain function pointers.
        void (*spoil)(KV_CURVE*);
    } cases[] = {
        {"sound", 0, [](KV_CURVE*) {}},
        {"NaN knot in the first member", 8, [](KV_CURVE* c) { *c->bs0->node0->next->t = NAN; }},
        {"infinite point in the last member", 9,
         [](KV_CURVE* c) { c->bs0->prev->noden->Pw[0] = INFINITY; }},
        {"NaN box corner", 15, [](KV_CURVE* c) { c->box->min[0] = NAN; }},
        {"infinite box corner", 15, [](KV_CURVE* c) { c->box->max[1] = INFINITY; }},
    };
    for (auto& k : cases) {
        // Every case builds its own curve, because the damage stays in it. The second member
        // starts at parameter 1 and point (2, 0), where the first ends, so the check passes before
        // the damage.
        KV_CURVE* crv = curve_of(make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 0}));
        kv_crv_add_bs(crv, make_spline(2, 1, {1, 2}, {2, 0, 3, 1}));
        ASSERT_EQ(kv_check(crv), 0) << k.what;
        // The last two cases write through c->box, so there must be a box before spoil runs.
        ASSERT_NE(kv_obj_box(crv), nullptr);
        k.spoil(crv);
        EXPECT_EQ(kv_check(crv), k.message) << k.what;
        del(crv);
    }
}

TEST(Curve, AddingChainsParametersAndGrowsTheBox)
{
    KV_CURVE* crv = curve_of(first_piece());
    EXPECT_EQ(crv->nbs, 1);
    EXPECT_EQ(crv->dim, 2);
    EXPECT_EQ(crv->bs, crv->bs0);
    KV_SPLINE* second = second_piece();
    // Taken before the spline joins the curve, since joining moves its parameters: [5, 7] becomes
    // [2, 4], a shift of -3, and the point at 5.5 is then found at 2.5.
    const V p5 = eval(second, 5.5);
    kv_crv_add_bs(crv, second);
    EXPECT_EQ(crv->nbs, 2);
    // Chained: the second starts where the first ends; its points stay.
    EXPECT_EQ(t0_of(second), 2.0);
    EXPECT_EQ(t1_of(second), 4.0);
    EXPECT_LT(dist(eval(second, 2.5), p5), 1e-15);
    EXPECT_EQ(crv->bs0->prev, second);
    EXPECT_EQ(second->next, crv->bs0);
    double dom[2];
    ASSERT_EQ(kv_crv_domain(crv, dom), 0);
    EXPECT_EQ(dom[0], 0.0);
    EXPECT_EQ(dom[1], 4.0);
    double lo[2], hi[2];
    // The box encloses the control points, not just the curve. The second piece ends at x = (6 + 4
    // * 7 + 8) / 6 = 7, yet the upper x is 8, that of its last control point.
    ASSERT_EQ(kv_get_box(crv, lo, hi), 0);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(hi[0], 8.0);
    EXPECT_EQ(lo[1], -1.0);
    EXPECT_EQ(hi[1], 3.0);
    EXPECT_EQ(kv_dim(crv), 2);
    EXPECT_EQ(kv_num_components(crv), 2);
    EXPECT_EQ(kv_get_component(crv, 1), second);
    // The component index runs round the ring: with two members, -1 names the last one and 2 comes
    // back to the first.
    EXPECT_EQ(kv_get_component(crv, -1), second);
    EXPECT_EQ(kv_get_component(crv, 2), crv->bs0);
    EXPECT_GE(kv_mem_size(crv), sizeof(KV_CURVE) + 2 * sizeof(KV_SPLINE));

    // A ring of two added at once; and a spline cut loose from a chain.
    KV_SPLINE* r1 = make_spline(2, 1, {0, 1}, {8, 1, 9, 1});
    KV_SPLINE* r2 = make_spline(2, 1, {0, 1}, {9, 1, 9, 2});
    // The two splines are linked both ways into a closed ring by hand, because kv_crv_add_bs takes
    // in the whole ring of the spline it is given. Their own [0, 1] domains become [4, 5] and [5,
    // 6], in ring order from r1.
    r2->next = r1;
    r2->prev = r1;
    r1->next = r2;
    r1->prev = r2;
    kv_crv_add_bs(crv, r1);
    EXPECT_EQ(crv->nbs, 4);
    EXPECT_EQ(t0_of(r1), 4.0);
    EXPECT_EQ(t0_of(r2), 5.0);
    EXPECT_EQ(t1_of(r2), 6.0);
    EXPECT_EQ(members(crv).back(), r2);
    ASSERT_EQ(kv_get_box(crv, lo, hi), 0);
    EXPECT_EQ(hi[0], 9.0);
    del(crv);

    KV_SPLINE* a = make_spline(1, 1, {0, 1}, {0, 1});
    KV_SPLINE* b = make_spline(1, 1, {0, 1}, {1, 2});
    a->next = b;
    a->prev = nullptr;
    b->prev = a;
    b->next = nullptr;
    KV_CURVE* cut = curve_of(make_spline(1, 1, {0, 1}, {5, 6}));
    kv_crv_add_bs(cut, b);  // b has a null next: cut loose, a's link cleared
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(cut->nbs, 2);
    // The spline a did not go into the curve, so it must be freed on its own. It is first closed
    // into a ring of one, since both its links are null by now.
    a->next = a->prev = a;
    del(a);
    del(cut);
}

TEST(Curve, ParameterPositions)
{
    KV_CURVE* open = curve_of(make_spline(1, 1, {0, 1}, {0, 1}));
    // The codes are 1 inside, 2 at an end or just within it, 3 just beyond an end, and 0 clearly
    // outside. An offset of 5e-11 still counts as at the end, on either side; 0.1 does not.
    struct Case {
        double t;
        int expected;
    } cases[] = {{0.5, 1}, {1.0, 2},    {1 - 5e-11, 2}, {1 + 5e-11, 3},
                 {1.1, 0}, {-5e-11, 3}, {0, 2},         {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(kv_get_class(KV_CURVE_ID)->param_position(open, c.t), c.expected) << c.t;
    // Once the curve is closed every parameter counts as inside, even -1 and 1.1, which lie off
    // the ring's own [0, 1].
    open->form = 1;
    for (const auto& c : cases)
        EXPECT_EQ(kv_get_class(KV_CURVE_ID)->param_position(open, c.t), 1) << c.t;
    del(open);
    KV_CURVE* loose = curve_of(make_spline(1, 1, {0, 1}, {0, 1}), -1);
    double dom[2];
    // With form -1 the class's domain slot refuses to answer, so code that needs the span anyway
    // has to call kv_crv_domain.
    EXPECT_EQ(kv_get_class(KV_CURVE_ID)->domain(loose, dom), -1);
    EXPECT_EQ(kv_crv_domain(loose, dom), 0);  // the ring's own span, whatever the form
    del(loose);
}

TEST(Curve, SplineReversal)
{
    struct Case {
        const char* name;
        int dim, m;
        // A rational case lists dim + 1 numbers a point: its 12 numbers make 4 points, which fits
        // 5 knots at degree 2.
        V knots, points;
        int rat;
    } cases[] = {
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
        {"rational", 2, 2, {1, 1, 2, 3, 3}, {1, 0, 1, 1, 1, 0.7, 0, 1, 2, -1, 2, 1}, 1},
        {"line", 1, 1, {2, 5}, {7, 9}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = make_spline(c.dim, c.m, c.knots, c.points, c.rat);
        // Reversal works in place, so an untouched copy is kept to compare with.
        KV_SPLINE* orig = kv_bs_copy(bs, nullptr, nullptr);
        std::vector<int> runs = runs_of(bs);
        EXPECT_EQ(kv_bs_reverse(bs), bs->node0);
        EXPECT_EQ(node_list_problems(bs), "");
        std::reverse(runs.begin(), runs.end());
        EXPECT_EQ(runs_of(bs), runs);
        // Reversal negates the parameters: the line over [2, 5] comes to lie over [-5, -2], and
        // the point once at t is now at -t.
        EXPECT_EQ(t0_of(bs), -t1_of(orig));
        EXPECT_EQ(t1_of(bs), -t0_of(orig));
        for (int i = 0; i <= 20; ++i) {
            const double t = t0_of(orig) + (t1_of(orig) - t0_of(orig)) * i / 20;
            EXPECT_LT(dist(eval(bs, -t), eval(orig, t)), 1e-14) << t;
        }
        kv_bs_reverse(bs);  // twice: the original again
        // Negating a floating-point number is exact, so two reversals must restore the knots and
        // points bit for bit, and no tolerance is used.
        EXPECT_EQ(knots_of(bs), knots_of(orig));
        EXPECT_EQ(kvtest::points_of(bs), kvtest::points_of(orig));
        // Keeping the domain.
        kv_bs_reverse_keep_t(bs);
        EXPECT_EQ(t0_of(bs), t0_of(orig));
        EXPECT_NEAR(t1_of(bs), t1_of(orig), 1e-15);
        // With the domain kept, t goes to the sum of the ends minus t. On [2, 5] the sum is 7, so
        // the point once at 2 is now at 5. The shift can round, hence the wider tolerance than for
        // plain negation.
        const double s = t0_of(orig) + t1_of(orig);
        for (int i = 0; i <= 20; ++i) {
            const double t = t0_of(orig) + (t1_of(orig) - t0_of(orig)) * i / 20;
            EXPECT_LT(dist(eval(bs, s - t), eval(orig, t)), 1e-13) << t;
        }
        // Shifting moves every knot.
        kv_bs_shift_t(10, bs);
        EXPECT_EQ(t0_of(bs), 10.0);
        EXPECT_EQ(node_list_problems(bs), "");
        del(bs);
        del(orig);
    }
    EXPECT_EQ(kv_bs_reverse(nullptr), nullptr);
}

TEST(Curve, RingCopies)
{
    KV_SPLINE* a = first_piece();
    KV_SPLINE* s = second_piece();
    KV_SPLINE* b = kv_bs_copy(s, a, nullptr);  // linked after a: the ring a, b
    del(s);
    // The copy starts from the spline passed in, not from the head: copy matches b and copy->next
    // matches a. Parameters are not chained, so each keeps its own knots.
    KV_SPLINE* copy = kv_bs_ring_copy(b);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, b);
    EXPECT_EQ(copy->next->next, copy);
    EXPECT_EQ(copy->prev, copy->next);
    EXPECT_EQ(knots_of(copy), knots_of(b));
    EXPECT_EQ(knots_of(copy->next), knots_of(a));
    // Each call releases a whole ring, so b goes with a and must not be freed again.
    kv_bs_free_list(&copy);
    kv_bs_free_list(&a);
}

TEST(Curve, ReversalKeepsTheDomainAndFlipsTheWay)
{
    KV_CURVE* crv = curve_of(first_piece());
    kv_crv_add_bs(crv, second_piece());
    KV_CURVE* orig = kv_crv_copy(crv, nullptr);
    ASSERT_NE(orig, nullptr);
    kv_crv_reverse(crv);
    double dom[2];
    ASSERT_EQ(kv_crv_domain(crv, dom), 0);
    EXPECT_EQ(dom[0], 0.0);
    EXPECT_NEAR(dom[1], 4.0, 1e-15);
    // The members do not meet, so the joint itself is left out.
    for (int i = 0; i < 40; ++i) {
        // The quarter step keeps samples off the joint at 2: i = 19 gives 1.925 and i = 20 gives
        // 2.025. At the joint the two curves could answer from different members, whose ends lie
        // 0.5 apart.
        const double t = 4.0 * (i + 0.25) / 40;
        EXPECT_LT(dist(crv_eval(crv, t), crv_eval(orig, 4.0 - t)), 1e-13) << t;
    }
    for (KV_SPLINE* b : members(crv)) EXPECT_EQ(node_list_problems(b), "");

    // Reversal by negation, then the domain flipped back: every knot moves,
    // also the ones outside an unclamped member's domain.
    KV_CURVE* neg = kv_crv_copy(orig, nullptr);
    kv_crv_reverse_ring(neg);
    ASSERT_EQ(kv_crv_domain(neg, dom), 0);
    EXPECT_EQ(dom[0], -4.0);
    EXPECT_EQ(dom[1], 0.0);
    // The flip takes [a, b] to [-b, -a] by sliding the knots, here by +4, without turning the
    // curve round again. The point at -1, the original's at 1, moves to 3 = 4 - 1.
    kv_crv_flip_domain(neg);
    ASSERT_EQ(kv_crv_domain(neg, dom), 0);
    EXPECT_EQ(dom[0], 0.0);
    EXPECT_EQ(dom[1], 4.0);
    for (KV_SPLINE* b : members(neg))
        EXPECT_EQ(node_list_problems(b), "");  // knots still ascending
    for (int i = 0; i < 40; ++i) {
        const double t = 4.0 * (i + 0.25) / 40;
        EXPECT_LT(dist(crv_eval(neg, t), crv_eval(orig, 4.0 - t)), 1e-13) << t;
    }
    del(neg);
    del(crv);
    del(orig);
}

TEST(Curve, StartParameterAndClamping)
{
    KV_CURVE* crv = curve_of(first_piece());
    kv_crv_add_bs(crv, second_piece());
    // Moving the start slides the whole chain by the same amount: [0, 4] becomes [-3, 1], and the
    // joint goes from 2 to -1.
    kv_crv_set_start_t(-3, crv);
    double dom[2];
    ASSERT_EQ(kv_crv_domain(crv, dom), 0);
    EXPECT_EQ(dom[0], -3.0);
    EXPECT_EQ(dom[1], 1.0);
    EXPECT_EQ(t0_of(crv->bs0->next), -1.0);
    struct Case {
        double t;
        int result;
        double after;
    } cases[] = {{-4, -1, -3}, {-3 + 5e-11, -1, -3}, {0, 0, 0}, {1 - 5e-11, 1, 1}, {7, 1, 1}};
    for (const auto& c : cases) {
        double t = c.t;
        // The result tells the side: -1 at or before the start, 0 inside, 1 at or past the end. A
        // parameter within 5e-11 of an end is set to that end exactly, which is why the value is
        // compared without tolerance. A null curve gives -2, apart from all three.
        EXPECT_EQ(kv_crv_clamp_t(crv, &t), c.result) << c.t;
        EXPECT_EQ(t, c.after) << c.t;
    }
    double t = 0;
    EXPECT_EQ(kv_crv_clamp_t(nullptr, &t), -2);
    EXPECT_EQ(kv_crv_domain(nullptr, dom), -1);
    del(crv);
}

TEST(Curve, SpanCursor)
{
    // Spans: member 1 [0,1], [1,2] (an empty span between them at the double
    // knot); member 2 [2,3], [3,4] (chained from its own [5, 7]).
    KV_CURVE* crv = curve_of(first_piece());
    kv_crv_add_bs(crv, second_piece());
    crv->bs = crv->bs0;
    // The cursor is a pair, the curve's current member and that member's current node. Both must
    // be placed before the first step.
    crv->bs0->node = crv->bs0->node0;
    std::vector<double> starts = {*crv->bs0->node->t};
    while (kv_crv_next_span(crv) == 1) {
        starts.push_back(*crv->bs->node->t);
        // Stops the test if the cursor keeps going round instead of ending at the last span.
        ASSERT_LT(starts.size(), 10u);
    }
    EXPECT_EQ(starts, V({0, 1, 2, 3}));
    // Backwards to the first span, where an open curve stops.
    std::vector<double> back;
    KV_SPLINE* b;
    KV_NODE* nd;
    // The failed step forward left the cursor on the span starting at 3, so the first step back
    // reports 2. Each step also hands out the member and node it moved to.
    while (kv_crv_prev_span(crv, &b, &nd) == 1) {
        back.push_back(*nd->t);
        EXPECT_EQ(b, crv->bs);
        ASSERT_LT(back.size(), 10u);
    }
    EXPECT_EQ(back, V({2, 1, 0}));
    EXPECT_EQ(kv_crv_peek_next_span(crv, &b, &nd), 1);
    EXPECT_EQ(*nd->t, 1.0);
    EXPECT_EQ(*crv->bs->node->t, 0.0);  // peeking does not move
    // A closed curve wraps round.
    crv->form = 1;
    // From the first span a closed curve steps back to the last span of the last member, [3, 4],
    // and the next step forward returns to bs0 at 0.
    EXPECT_EQ(kv_crv_prev_span(crv, &b, &nd), 1);
    EXPECT_EQ(b, crv->bs0->prev);
    EXPECT_EQ(*nd->t, 3.0);
    EXPECT_EQ(kv_crv_next_span(crv), 1);
    EXPECT_EQ(crv->bs, crv->bs0);
    EXPECT_EQ(*crv->bs->node->t, 0.0);
    del(crv);
    // One closed member: from the first span to its own last span.
    KV_CURVE* one = curve_of(make_spline(2, 1, {0, 1, 2, 3}, {0, 0, 1, 0, 1, 1, 0, 0}), 1);
    one->bs0->node = one->bs0->node0;
    EXPECT_EQ(kv_crv_prev_span(one, &b, &nd), 1);
    EXPECT_EQ(b, one->bs0);
    EXPECT_EQ(*nd->t, 2.0);
    del(one);
    // A null curve reports no move and clears both outputs, so the pointers of the call before do
    // not linger.
    EXPECT_EQ(kv_crv_prev_span(nullptr, &b, &nd), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(nd, nullptr);
}

// An emptied curve can still hold a box of its old dimension; a copy of a
// curve of more coordinates must not write them into the old corners.
TEST(Curve, DeepCopyIntoAnEmptyCurveOfFewerCoordinates)
{
    KV_CURVE* crv = curve_of(make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 2, 3}));
    ASSERT_NE(kv_obj_box(crv), nullptr);
    KV_CURVE* into = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
    // Sets up the leftover state by hand: no members, but a box with one coordinate a corner.
    // Copying has to replace it with three, and the old -5 and 5 must not survive in the result.
    into->dim = 1;
    const double lo[1] = {-5}, hi[1] = {5};
    ASSERT_EQ(kv_put_box(into, lo, hi), 0);
    EXPECT_EQ(kv_crv_copy(crv, into), into);
    EXPECT_EQ(into->dim, 3);
    double min[3], max[3];
    ASSERT_EQ(kv_get_box(into, min, max), 0);
    EXPECT_EQ(std::vector<double>(min, min + 3), std::vector<double>({0, 0, 0}));
    EXPECT_EQ(std::vector<double>(max, max + 3), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(kv_check(into), 0);
    del(into);
    del(crv);
}

TEST(Curve, CopiesAndTheDeepCopyHelper)
{
    KV_CURVE* crv = curve_of(first_piece());
    kv_crv_add_bs(crv, second_piece());
    // Gives the source a box, so that the check on into->box below has one to find.
    kv_obj_box(crv);
    KV_CURVE* copy = static_cast<KV_CURVE*>(kv_copy(crv));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nbs, 2);
    EXPECT_EQ(copy->bs, copy->bs0);
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_NE(copy->bs0, crv->bs0);
    EXPECT_EQ(copy->bs0->prev->next, copy->bs0);
    // Equality is exact, also at the joint t = 2 (i = 8), because the copy holds the same numbers
    // and chooses the same member there.
    for (int i = 0; i <= 16; ++i) EXPECT_EQ(crv_eval(copy, i / 4.0), crv_eval(crv, i / 4.0));
    KV_CURVE* into = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
    EXPECT_EQ(kv_crv_copy(crv, into), into);
    EXPECT_EQ(into->nbs, 2);
    EXPECT_NE(into->box, nullptr);
    // A null source yields null but leaves the target alive; it is still deleted below. Copying a
    // curve without members through kv_copy also yields null.
    EXPECT_EQ(kv_crv_copy(nullptr, into), nullptr);
    KV_CURVE* empty = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
    EXPECT_EQ(kv_copy(empty), nullptr);
    {
        kvtest::PrintCapture cap;
        EXPECT_EQ(kv_print(crv, 1), 0);
        EXPECT_NE(cap.text().find("->nbs          2\n"), std::string::npos) << cap.text();
    }
    for (KV_CURVE* c : {crv, copy, into, empty}) del(c);
}

}  // namespace

}  // namespace curve_test
