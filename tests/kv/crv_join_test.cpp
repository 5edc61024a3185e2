// Curves as whole objects: evaluation at breaks and seams, the check and
// compare messages, streams, and the operations that join, merge, split and
// regroup members.  Round trips (split then append, join then evaluate)
// are checked against the independent evaluation of the original members.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/curve/kv_curve.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace crv_join_test {

using kvtest::crv_eval;
using kvtest::curve_of;
using kvtest::del;
using kvtest::dist;
using kvtest::eval;
using kvtest::make_spline;
using kvtest::Pt;
using kvtest::t0_of;
using kvtest::t1_of;
using V = std::vector<double>;

namespace {

// Three connected members over [0, 1], [1, 3], [3, 4]: a line, a clamped
// quadratic and a clamped cubic, (0,0) -> (1,0) -> (3,1) -> (5,0).
KV_CURVE* three_members()
{
    KV_CURVE* crv = curve_of(make_spline(2, 1, {0, 1}, {0, 0, 1, 0}));
    kv_crv_add_bs(crv, make_spline(2, 2, {0, 0, 2, 2}, {1, 0, 2, 0, 3, 1}));
    kv_crv_add_bs(crv, make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {3, 1, 4, 2, 4.5, 1, 5, 0}));
    return crv;
}

// Largest distance between two curves over [a, b], joints excluded.
double deviation(KV_CURVE* x, KV_CURVE* y, double a, double b, int samples = 200)
{
    double worst = 0;
    for (int i = 0; i < samples; ++i) {
        const double t = a + (b - a) * (i + 0.37) / samples;
        worst = std::fmax(worst, dist(crv_eval(x, t), crv_eval(y, t)));
    }
    return worst;
}

double eval_side(KV_OB* ob, double t, int side, Pt* P)
{
    P->assign(kv_dim(ob), 0.0);
    double* out[1] = {P->data()};
    return kv_eval1(t, ob, side, 0, out);
}

TEST(CurveClass, EvaluationAtBreaksAndSeams)
{
    // One member: exactly the spline.
    KV_SPLINE* s = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 3, 3, 1, 4, 0});
    KV_CURVE* one = curve_of(s);
    Pt P;
    for (double t : {0.0, 0.3, 1.0, 1.7, 2.0}) {
        EXPECT_EQ(eval_side(one, t, 1, &P), 0) << t;
        EXPECT_LT(dist(P, eval(s, t)), 1e-14) << t;
    }
    double dom[2];
    ASSERT_EQ(kv_domain(one, dom), 0);
    EXPECT_EQ(dom[1], 2.0);
    del(one);

    // Two members on [0, 1] and [1, 2] meeting at a corner.
    KV_CURVE* two = curve_of(make_spline(2, 1, {0, 1}, {0, 0, 1, 0}));
    kv_crv_add_bs(two, make_spline(2, 1, {0, 1}, {1, 0, 1, 1}));
    Pt D(2);
    double* out[2] = {P.data(), D.data()};
    EXPECT_EQ(kv_eval1(1.0, two, -1, 1, out), 1);
    EXPECT_EQ(two->bs, two->bs0);
    EXPECT_NEAR(D[0], 1, 1e-15);  // the first member's direction
    EXPECT_EQ(kv_eval1(1.0, two, 1, 1, out), 1);
    EXPECT_EQ(two->bs, two->bs0->next);
    EXPECT_NEAR(D[1], 1, 1e-15);  // the second's
    EXPECT_EQ(kv_eval1(0.5, two, 1, 0, out), 0);
    EXPECT_EQ(kv_eval1(0.0, two, 1, 0, out), 0);  // the open curve's own ends
    EXPECT_EQ(kv_eval1(2.0, two, -1, 0, out), 0);
    del(two);

    // Closed: at t = 2 from the right the first member at 0, at t = 0 from
    // the left the last member at 2.
    KV_CURVE* loop = curve_of(make_spline(2, 1, {0, 1}, {0, 0, 1, 0}), 1);
    kv_crv_add_bs(loop, make_spline(2, 1, {0, 1}, {1, 0, 0, 0}));
    loop->form = 1;
    EXPECT_EQ(kv_eval1(2.0, loop, 1, 1, out), 1);
    EXPECT_EQ(loop->bs, loop->bs0);
    EXPECT_NEAR(D[0], 1, 1e-15);
    EXPECT_EQ(kv_eval1(0.0, loop, -1, 1, out), 1);
    EXPECT_EQ(loop->bs, loop->bs0->prev);
    EXPECT_NEAR(D[0], -1, 1e-15);
    EXPECT_EQ(eval_side(loop, 2.5, 1, &P), 0);  // folded into the domain
    EXPECT_NEAR(P[0], 0.5, 1e-15);
    // Spans and breaks of the whole curve.
    EXPECT_EQ(kv_span_count(loop), 2);
    double breaks[3];
    EXPECT_EQ(kv_span_breaks(loop, breaks), 3);
    EXPECT_EQ(V(breaks, breaks + 3), V({0, 1, 2}));
    del(loop);
}

TEST(CurveClass, CheckMessages)
{
    struct Case {
        const char* name;
        int message;
        void (*corrupt)(KV_CURVE*);
        void (*restore)(KV_CURVE*);
    } cases[] = {
        {"valid", 0, [](KV_CURVE*) {}, [](KV_CURVE*) {}},
        {"no members", 3, [](KV_CURVE* c) { c->nbs = 0; }, [](KV_CURVE* c) { c->nbs = 3; }},
        {"bad form", 4, [](KV_CURVE* c) { c->form = 3; }, [](KV_CURVE* c) { c->form = 0; }},
        {"gap", 12, [](KV_CURVE* c) { kv_bs_shift_t(3.001, c->bs0->prev); },
         [](KV_CURVE* c) { kv_bs_shift_t(3, c->bs0->prev); }},
        {"gap, not connected", 0,
         [](KV_CURVE* c) {
             kv_bs_shift_t(3.001, c->bs0->prev);
             c->form = -1;
         },
         [](KV_CURVE* c) {
             kv_bs_shift_t(3, c->bs0->prev);
             c->form = 0;
         }},
        {"member dimension", 11, [](KV_CURVE* c) { c->dim = 3; }, [](KV_CURVE* c) { c->dim = 2; }},
        {"short ring", 13, [](KV_CURVE* c) { c->nbs = 4; }, [](KV_CURVE* c) { c->nbs = 3; }},
        {"broken ring", 6, [](KV_CURVE* c) { c->bs0->prev = c->bs0; },
         [](KV_CURVE* c) { c->bs0->prev = c->bs0->next->next; }},
        {"bad first member", 8, [](KV_CURVE* c) { c->bs0->m = 0; },
         [](KV_CURVE* c) { c->bs0->m = 1; }},
        {"bad last member", 9, [](KV_CURVE* c) { c->bs0->prev->m = 0; },
         [](KV_CURVE* c) { c->bs0->prev->m = 3; }},
        {"bad middle member", 10, [](KV_CURVE* c) { c->bs0->next->m = 0; },
         [](KV_CURVE* c) { c->bs0->next->m = 2; }},
        {"foreign cursor", 14, [](KV_CURVE* c) { c->bs = reinterpret_cast<KV_SPLINE*>(c); },
         [](KV_CURVE* c) { c->bs = c->bs0; }},
    };
    for (const auto& c : cases) {
        KV_CURVE* crv = three_members();
        c.corrupt(crv);
        EXPECT_EQ(kv_check(crv), c.message) << c.name;
        c.restore(crv);
        EXPECT_EQ(kv_check(crv), 0) << c.name;
        del(crv);
    }
}

TEST(CurveClass, CompareCopyAndStreams)
{
    KV_CURVE* a = three_members();
    KV_CURVE* b = static_cast<KV_CURVE*>(kv_copy(a));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(kv_compare(a, b), 0);
    struct Case {
        const char* name;
        int message;
        void (*change)(KV_CURVE*);
    } cases[] = {
        {"dim", 501, [](KV_CURVE* c) { c->dim = 3; }},
        {"form", 502, [](KV_CURVE* c) { c->form = -1; }},
        {"nbs", 503, [](KV_CURVE* c) { c->nbs = 2; }},
        {"first member", 505, [](KV_CURVE* c) { c->bs0->node0->Pw[1] += 1; }},
        {"last member", 506, [](KV_CURVE* c) { c->bs0->prev->node0->next->Pw[1] += 1; }},
        {"middle member", 507, [](KV_CURVE* c) { c->bs0->next->node0->next->Pw[1] += 1; }},
    };
    for (const auto& c : cases) {
        KV_CURVE* x = static_cast<KV_CURVE*>(kv_copy(a));
        KV_CURVE* saved = static_cast<KV_CURVE*>(kv_copy(a));
        c.change(x);
        EXPECT_EQ(kv_compare(a, x), c.message) << c.name;
        // Restore the fields the change touched before the delete.
        x->dim = saved->dim;
        x->nbs = saved->nbs;
        del(x);
        del(saved);
    }

    // Stream round trip: byte-exact again, owner not kept.
    kv_obj_box(a);
    a->owner = a;
    kvtest::expect_stream_round_trip(a, [](KV_OB* ob) {
        KV_CURVE* back = static_cast<KV_CURVE*>(ob);
        EXPECT_EQ(back->owner, nullptr);
        EXPECT_EQ(back->nbs, 3);
        EXPECT_EQ(kv_check(back), 0);
    }, 7);
    a->owner = nullptr;
    del(a);
    del(b);
}

TEST(CurveJoin, SplitThenAppendRoundTrips)
{
    struct Case {
        double t;
        int head_members;  // 0: null (at the start); -1: the curve itself
    } cases[] = {{2.0, 2}, {0.5, 1}, {1.0, 1}, {3.5, 3}, {0.0, 0}, {4.0, -1}, {5e-11, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        KV_CURVE* orig = three_members();
        KV_CURVE* crv = three_members();
        KV_CURVE* head = kv_crv_split(crv, c.t);
        if (c.head_members == 0) {
            EXPECT_EQ(head, nullptr);
        } else if (c.head_members < 0) {
            EXPECT_EQ(head, crv);
        } else {
            ASSERT_NE(head, nullptr);
            ASSERT_NE(head, crv);
            EXPECT_EQ(head->nbs, c.head_members);
            EXPECT_EQ(kv_check(head), 0);
            EXPECT_EQ(kv_check(crv), 0);
            double hd[2], cd[2];
            ASSERT_EQ(kv_crv_domain(head, hd), 0);
            ASSERT_EQ(kv_crv_domain(crv, cd), 0);
            EXPECT_EQ(hd[0], 0.0);
            EXPECT_NEAR(hd[1], c.t, 1e-12);
            EXPECT_NEAR(cd[0], c.t, 1e-12);
            EXPECT_LT(deviation(head, orig, 0, c.t), 1e-13);
            EXPECT_LT(deviation(crv, orig, c.t, 4), 1e-13);
            EXPECT_EQ(kv_crv_append(head, crv), head);
            EXPECT_EQ(crv->nbs, 0);
            EXPECT_LT(deviation(head, orig, 0, 4), 1e-13);
            EXPECT_EQ(kv_check(head), 0);
            del(head);
        }
        del(crv);
        del(orig);
    }
    // The split slot is the same operation.
    KV_CURVE* crv = three_members();
    KV_OB* head = kv_pob1_split(crv, 2.5);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(static_cast<KV_CURVE*>(head)->nbs, 2);
    del(head);
    // A sub-curve, its ends clamped into the domain.
    KV_CURVE* orig = three_members();
    KV_CURVE* sub = kv_crv_sub(crv, 2.7, 9);
    ASSERT_NE(sub, nullptr);
    double d[2];
    ASSERT_EQ(kv_crv_domain(sub, d), 0);
    EXPECT_NEAR(d[0], 2.7, 1e-12);
    EXPECT_NEAR(d[1], 4, 1e-12);
    EXPECT_LT(deviation(sub, orig, 2.7, 4), 1e-13);
    EXPECT_EQ(kv_crv_sub(crv, 3, 3), nullptr);
    del(sub);
    del(crv);
    // The same cuts made on the curve itself, which is consumed whatever
    // comes of them: inside, over the whole domain, and empty.
    struct Own {
        double t0, t1, d0, d1;  // d0 > d1: no part
    } owns[] = {{2.7, 9, 2.7, 4}, {-1, 9, 0, 4}, {0.5, 1.5, 0.5, 1.5}, {3, 3, 1, 0}};
    for (const Own& o : owns) {
        SCOPED_TRACE(o.t0);
        KV_CURVE* own = three_members();
        KV_CURVE* part = kv_crv_sub_own(&own, o.t0, o.t1);
        EXPECT_EQ(own, nullptr);
        if (o.d0 > o.d1) {
            EXPECT_EQ(part, nullptr);
            continue;
        }
        ASSERT_NE(part, nullptr);
        ASSERT_EQ(kv_crv_domain(part, d), 0);
        EXPECT_NEAR(d[0], o.d0, 1e-12);
        EXPECT_NEAR(d[1], o.d1, 1e-12);
        EXPECT_LT(deviation(part, orig, o.d0, o.d1), 1e-13);
        EXPECT_EQ(kv_check(part), 0);
        del(part);
    }
    KV_CURVE* none = nullptr;
    EXPECT_EQ(kv_crv_sub_own(&none, 0, 1), nullptr);
    EXPECT_EQ(kv_crv_sub_own(nullptr, 0, 1), nullptr);
    del(orig);
}

TEST(CurveJoin, JoinEndsInEveryOrientation)
{
    // a: (0,0) -> (1,0); b: (1,0) -> (1,1) given in each of its two
    // directions and on either side of a.
    struct Case {
        const char* name;
        V a, b;
        Pt start, end;
    } cases[] = {
        {"end to start", {0, 0, 1, 0}, {1, 0, 1, 1}, {0, 0}, {1, 1}},
        {"end to end", {0, 0, 1, 0}, {1, 1, 1, 0}, {0, 0}, {1, 1}},
        {"start to end", {1, 0, 0, 0}, {1, 1, 1, 0}, {1, 1}, {0, 0}},
        {"start to start", {1, 0, 0, 0}, {1, 0, 1, 1}, {1, 1}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV_CURVE* a = curve_of(make_spline(2, 1, {0, 1}, c.a));
        KV_CURVE* b = curve_of(make_spline(2, 1, {0, 1}, c.b));
        KV_CURVE* j = kv_crv_join_ends(&a, &b);
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(j->nbs, 2);
        EXPECT_EQ(kv_check(j), 0);
        double d[2];
        ASSERT_EQ(kv_crv_domain(j, d), 0);
        EXPECT_LT(dist(crv_eval(j, d[0]), c.start), 1e-15);
        EXPECT_LT(dist(crv_eval(j, d[1]), c.end), 1e-15);
        del(j);
    }
    KV_CURVE* a = curve_of(make_spline(2, 1, {0, 1}, {0, 0, 1, 0}));
    KV_CURVE* far = curve_of(make_spline(2, 1, {0, 1}, {5, 5, 6, 6}));
    EXPECT_EQ(kv_crv_join_ends(&a, &far), nullptr);
    EXPECT_NE(a, nullptr);
    KV_CURVE* three = curve_of(make_spline(3, 1, {0, 1}, {1, 0, 0, 2, 2, 2}));
    EXPECT_EQ(kv_crv_join_ends(&a, &three), nullptr);
    del(a);
    del(far);
    del(three);
}

TEST(CurveJoin, JoinMergeAndWholeSplines)
{
    KV_CURVE* orig = three_members();
    // All members into one spline: degrees raised to 3.
    KV_SPLINE* whole = kv_crv_to_bs(orig);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->m, 3);
    EXPECT_EQ(t0_of(whole), 0.0);
    EXPECT_NEAR(t1_of(whole), 4.0, 1e-13);
    KV_CURVE* wc = curve_of(whole);
    EXPECT_LT(deviation(wc, orig, 0, 4), 1e-12);
    EXPECT_EQ(orig->nbs, 3);  // untouched
    del(wc);

    // Joining members of one degree in place.
    KV_CURVE* lines = curve_of(make_spline(2, 1, {0, 1}, {0, 0, 1, 0}));
    kv_crv_add_bs(lines, make_spline(2, 1, {0, 2}, {1, 0, 1, 2}));
    kv_crv_add_bs(lines, make_spline(2, 1, {0, 1}, {1, 2, 0, 0}));
    KV_CURVE* ref = kv_crv_copy(lines, nullptr);
    kv_crv_join_bs(0, lines);
    EXPECT_EQ(lines->nbs, 1);
    EXPECT_EQ(lines->form, 1);  // the joined spline closed
    EXPECT_LT(deviation(lines, ref, 0, 4), 1e-14);
    del(lines);
    del(ref);

    // Members that do not meet stay apart and mark the curve not connected.
    KV_CURVE* gap = curve_of(make_spline(2, 1, {0, 1}, {0, 0, 1, 0}));
    kv_crv_add_bs(gap, make_spline(2, 1, {0, 1}, {2, 0, 3, 0}));
    kv_crv_join_bs(0, gap);
    EXPECT_EQ(gap->nbs, 2);
    EXPECT_EQ(gap->form, -1);
    EXPECT_EQ(kv_crv_to_bs(gap), nullptr);
    del(gap);

    // Merging tangent-continuous neighbours of different degrees: all three
    // meet smoothly and become one cubic.
    KV_CURVE* merged = three_members();
    kv_crv_merge_bs(merged);
    EXPECT_EQ(merged->nbs, 1);
    EXPECT_EQ(merged->bs0->m, 3);
    EXPECT_EQ(kv_check(merged), 0);
    EXPECT_LT(deviation(merged, orig, 0, 4), 1e-13);
    del(merged);
    // With a corner where the cubic starts, the cubic stays apart.
    KV_CURVE* cornered = three_members();
    cornered->bs0->prev->node0->next->Pw[1] = 0.0;  // leaves (3, 1) towards (4, 0)
    KV_CURVE* cref = kv_crv_copy(cornered, nullptr);
    kv_crv_merge_bs(cornered);
    EXPECT_EQ(cornered->nbs, 2);
    EXPECT_EQ(cornered->bs0->m, 2);
    EXPECT_EQ(kv_check(cornered), 0);
    EXPECT_LT(deviation(cornered, cref, 0, 4), 1e-13);
    del(cornered);
    del(cref);
    del(orig);
}

TEST(CurveJoin, KinksAndConnectedPieces)
{
    // A cubic with a triple knot at 1 where it turns a corner, and a
    // triple knot at 2 where it stays smooth.
    KV_SPLINE* s = make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3},
                               {0, 0, 1, 0, 2, 0, 3, 0, 3, 1, 3, 2, 3, 3, 3, 4, 4, 5, 5, 5});
    KV_CURVE* crv = curve_of(s);
    KV_CURVE* orig = kv_crv_copy(crv, nullptr);
    EXPECT_EQ(kv_crv_split_kinks(crv), 1);
    EXPECT_EQ(crv->nbs, 2);
    EXPECT_EQ(kv_check(crv), 0);
    EXPECT_LT(deviation(crv, orig, 0, 3), 1e-13);
    EXPECT_EQ(kv_crv_split_kinks(crv), 0);
    del(crv);
    del(orig);
    KV_CURVE* single = curve_of(make_spline(2, 1, {0, 1}, {0, 0, 1, 1}));
    EXPECT_EQ(kv_crv_split_kinks(single), 0);
    del(single);

    // Four members forming two separate chains, one of them given backwards.
    KV_CURVE* loose = curve_of(make_spline(2, 1, {0, 1}, {0, 0, 1, 0}), -1);
    kv_crv_add_bs(loose, make_spline(2, 1, {0, 1}, {5, 5, 6, 5}));
    kv_crv_add_bs(loose, make_spline(2, 1, {0, 1}, {1, 0, 1, 1}));
    kv_crv_add_bs(loose, make_spline(2, 1, {0, 1}, {4, 5, 5, 5}));
    loose->form = -1;
    KV_CRVS_LIST* list = nullptr;
    ASSERT_EQ(kv_crv_to_crvl(10, loose, 0, &list), list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->n, 2);
    EXPECT_EQ(loose->nbs, 0);
    EXPECT_EQ(loose->bs0, nullptr);
    for (KV_CRVS* node = list->crvs0; node; node = node->next) {
        EXPECT_EQ(node->crv->nbs, 2);
        EXPECT_EQ(node->crv->form, 0);
        double d[2];
        ASSERT_EQ(kv_crv_domain(node->crv, d), 0);
        EXPECT_EQ(d[0], 10.0);
        EXPECT_EQ(kv_check(node->crv), 0);
    }
    EXPECT_EQ(kv_check(list), 0);
    // And back into one (not connected) curve.
    KV_CURVE* back = kv_crvl_to_crv(list);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->nbs, 4);
    EXPECT_EQ(back->form, -1);
    EXPECT_EQ(list->n, 0);
    EXPECT_EQ(kv_check(list), 0);
    del(back);
    del(list);
    del(loose);

    // A connected curve goes over whole as one copy, joined when asked.
    KV_CURVE* con = three_members();
    KV_CRVS_LIST* one = kv_crv_to_crvl(0, con, 1, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->n, 1);
    EXPECT_EQ(one->crvs0->crv->nbs, 3);  // different degrees: no joins
    EXPECT_EQ(con->nbs, 3);
    del(one);
    del(con);
}

// Ends meet when their squared distance is within the square root of the
// machine epsilon (ends up to about 1.2e-4 apart): the pieces of a circle
// that the analytic surface pairs build from slightly different centres
// join into one closed curve.  A table of gaps between two members and the
// chains they give.
TEST(CurveJoin, ConnectedPiecesMeetWithinASquaredRootOfEpsilon)
{
    const struct {
        double gap;
        int chains;
    } rows[] = {{0.0, 1}, {1e-9, 1}, {1e-7, 1}, {1e-4, 1}, {1.3e-4, 2}, {1e-2, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.gap);
        KV_CURVE* two = curve_of(make_spline(2, 1, {0, 1}, {0, 0, 1, 0}), -1);
        kv_crv_add_bs(two, make_spline(2, 1, {0, 1}, {1 + r.gap, 0, 2, 1}));
        two->form = -1;
        KV_CRVS_LIST* list = nullptr;
        ASSERT_EQ(kv_crv_to_crvl(0, two, 0, &list), list);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->n, r.chains);
        del(list);
        del(two);
    }
}

TEST(CurveList, ClassMessagesAndStream)
{
    KV_CRVS_LIST* list = kv_bld_crvl(three_members());
    kv_crvl_add(list, curve_of(make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 1, 1})));
    EXPECT_EQ(list->n, 2);
    EXPECT_EQ(list->crvs, list->crvs0);
    EXPECT_EQ(kv_check(list), 0);
    EXPECT_EQ(kv_dim(list), 3);
    EXPECT_EQ(kv_get_component(list, 3), list->crvs0->next->crv);
    EXPECT_EQ(kv_get_component(list, -2), list->crvs0->crv);
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(list, lo, hi), 0);
    EXPECT_EQ(hi[0], 5.0);
    EXPECT_EQ(hi[2], 1.0);
    KV_MEMBUF* buf = kv_write_to_buf(list);
    ASSERT_NE(buf, nullptr);
    KV_CRVS_LIST* back = static_cast<KV_CRVS_LIST*>(kv_read_from_buf(buf));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(kv_compare(list, back), 0);
    kv_buf_free(&buf);
    KV_CRVS_LIST* copy = static_cast<KV_CRVS_LIST*>(kv_copy(list));
    EXPECT_EQ(kv_compare(list, copy), 0);
    struct Case {
        const char* name;
        int message;
        void (*corrupt)(KV_CRVS_LIST*);
        void (*restore)(KV_CRVS_LIST*);
    } cases[] = {
        {"negative n", 2, [](KV_CRVS_LIST* l) { l->n = -1; }, [](KV_CRVS_LIST* l) { l->n = 2; }},
        {"too many", 5, [](KV_CRVS_LIST* l) { l->n = 3; }, [](KV_CRVS_LIST* l) { l->n = 2; }},
        {"too few", 8, [](KV_CRVS_LIST* l) { l->n = 1; }, [](KV_CRVS_LIST* l) { l->n = 2; }},
        {"prev of the first", 7, [](KV_CRVS_LIST* l) { l->crvs0->prev = l->crvs0; },
         [](KV_CRVS_LIST* l) { l->crvs0->prev = nullptr; }},
        {"bad curve", 6, [](KV_CRVS_LIST* l) { l->crvs0->crv->nbs = 0; },
         [](KV_CRVS_LIST* l) { l->crvs0->crv->nbs = 3; }},
        {"cursor elsewhere", 9, [](KV_CRVS_LIST* l) { l->crvs = reinterpret_cast<KV_CRVS*>(l); },
         [](KV_CRVS_LIST* l) { l->crvs = l->crvs0; }},
    };
    for (const auto& c : cases) {
        c.corrupt(list);
        EXPECT_EQ(kv_check(list), c.message) << c.name;
        c.restore(list);
        EXPECT_EQ(kv_check(list), 0) << c.name;
    }
    del(list);
    del(back);
    del(copy);

    // Nodes linked into a ring are all freed, each with its curve.
    KV_CRVS* a = kv_bld_crvl_node(nullptr, nullptr, three_members());
    KV_CRVS* b = kv_bld_crvl_node(nullptr, a, three_members());
    KV_CRVS* c = kv_bld_crvl_node(a, b, three_members());
    EXPECT_EQ(a->prev, c);
    kv_crvl_nodes_free(&a);
    EXPECT_EQ(a, nullptr);
    KV_CRVS_LIST* gone = kv_bld_crvl(nullptr);
    kv_crvl_free(&gone);
    EXPECT_EQ(gone, nullptr);
}

TEST(CurveJoin, CurveFromSplines)
{
    // A lone spline, and a ring of two splines given in their own
    // parameters: chained into one curve, its form decided.
    KV_CURVE* one = kv_crv_from_bs(make_spline(2, 1, {0, 1, 2}, {0, 0, 1, 0, 0, 0}));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->nbs, 1);
    EXPECT_EQ(one->form, 1);
    del(one);
    KV_SPLINE* p = make_spline(2, 1, {0, 1}, {0, 0, 1, 0});
    KV_SPLINE* q = make_spline(2, 1, {7, 8}, {1, 0, 1, 1});
    p->next = p->prev = q;
    q->next = q->prev = p;
    KV_CURVE* two = kv_crv_from_bs(p);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->nbs, 2);
    EXPECT_EQ(two->form, 0);
    EXPECT_EQ(t0_of(q), 1.0);
    EXPECT_EQ(kv_check(two), 0);
    del(two);
    EXPECT_EQ(kv_crv_from_bs(nullptr), nullptr);
}

}  // namespace

}  // namespace crv_join_test
