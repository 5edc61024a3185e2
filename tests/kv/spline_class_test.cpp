// The KV_SPLINE class: its check and compare messages on the corruptions
// that produce them, the stream body (round trips byte for byte, damaged and
// hostile streams refused without leaks), the dump, the transforms against
// transformed points, spans and parameter positions, splitting and joining
// against the unsplit curve, and drawing through the Bezier callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_spline_chk.h"
#include "kv/object/curve/kv_spline_geo.h"
#include "kv/object/base/kv_stream.h"
#include "kv_test_util.h"

namespace spline_class_test {

using kvtest::del;
using kvtest::make_spline;

namespace {

// A planar cubic of two spans, the check's reference object.
KV_SPLINE* cubic(int rat = 0)
{
    // Seven knots serve degree 3 over two spans because the two outermost knots of the textbook
    // vector are left out: knots = n + 2m - 1 = 2 + 6 - 1 = 7, and points = n + m = 5. node0 is
    // therefore the third node (the last 0) and noden the fifth (the first 2).
    if (rat == 0) return make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 3, 3, 2, 4, 0});
    // Three numbers per point, the weight last, so the weights are 1, 2, 1, 1, 1. With rat 1 the
    // second entry is the point (1, 2) with weight 2; with rat -1 the coordinates already carry
    // the weight and the same entry means the point (0.5, 1).
    return make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 2, 2, 3, 1, 3, 2, 1, 4, 0, 1},
                       rat);
}

// Walks i links without testing for the end of the list, so i must not exceed the number of nodes
// after x. Control points start at node0, which makes nth(node0, i) the holder of point i.
KV_NODE* nth(KV_NODE* x, int i)
{
    for (; i > 0; --i) x = x->next;
    return x;
}

// One row of the check table: make builds a spline, spoil breaks it, and repair brings it back to
// a state that passes the check. Rows whose spoil is empty are built faulty from the start, and
// their repair changes the numbers or switches the G1 check off.
struct Break {
    const char* what;
    int message;
    std::function<KV_SPLINE*()> make;
    std::function<void(KV_SPLINE*)> spoil;
    std::function<void(KV_SPLINE*)> repair;
};

TEST(SplineCheck, MessageTable)
{
    // These locals are captured by reference and shared by many rows. That works because the loop
    // finishes one row's spoil and repair before it starts the next; nesting two rows would
    // overwrite a saved pointer and lose part of a list.
    KV_NODE* saved = nullptr;
    double* saved_t = nullptr;
    double* saved_pw = nullptr;
    KV_NODE stray{};
    double value = 0;
    auto plain = [] { return cubic(); };
    const std::vector<Break> cases = {
        {"valid", 0, plain, [](KV_SPLINE*) {}, [](KV_SPLINE*) {}},
        {"no node0", 2, plain,
         [&](KV_SPLINE* b) {
             saved = b->node0;
             b->node0 = nullptr;
         },
         [&](KV_SPLINE* b) { b->node0 = saved; }},
        {"no noden", 3, plain,
         [&](KV_SPLINE* b) {
             saved = b->noden;
             b->noden = nullptr;
         },
         [&](KV_SPLINE* b) { b->noden = saved; }},
        {"dim 0", 4, plain, [](KV_SPLINE* b) { b->dim = 0; }, [](KV_SPLINE* b) { b->dim = 2; }},
        {"degree 0", 5, plain, [](KV_SPLINE* b) { b->m = 0; }, [](KV_SPLINE* b) { b->m = 3; }},
        {"no spans", 6, plain, [](KV_SPLINE* b) { b->n = 0; }, [](KV_SPLINE* b) { b->n = 2; }},
        {"rat 2", 7, plain, [](KV_SPLINE* b) { b->rat = 2; }, [](KV_SPLINE* b) { b->rat = 0; }},
        {"form 3", 8, plain, [](KV_SPLINE* b) { b->form = 3; }, [](KV_SPLINE* b) { b->form = 0; }},
        {"ctype 300", 9, plain, [](KV_SPLINE* b) { b->ctype = 300; },
         [](KV_SPLINE* b) { b->ctype = 0; }},
        {"too few nodes before node0", 10, plain, [](KV_SPLINE* b) { b->m = 4; },
         [](KV_SPLINE* b) { b->m = 3; }},
        {"too many nodes before node0", 11, plain, [](KV_SPLINE* b) { b->m = 2; },
         [](KV_SPLINE* b) { b->m = 3; }},
        {"node0 without next", 12, plain,
         [&](KV_SPLINE* b) {
             saved = b->node0->next;
             b->node0->next = nullptr;
         },
         [&](KV_SPLINE* b) { b->node0->next = saved; }},
        {"too few nodes after node0", 13, plain, [](KV_SPLINE* b) { b->n = 9; },
         [](KV_SPLINE* b) { b->n = 2; }},
        {"noden elsewhere", 14, plain,
         [&](KV_SPLINE* b) {
             saved = b->noden;
             // node0->next is one step from node0 while n still says two, so the count and the end
             // pointer disagree although the list itself is whole.
             b->noden = b->node0->next;
         },
         [&](KV_SPLINE* b) { b->noden = saved; }},
        {"list cut short after noden", 15, plain,
         [&](KV_SPLINE* b) {
             saved = b->noden->next;
             b->noden->next = nullptr;
         },
         [&](KV_SPLINE* b) { b->noden->next = saved; }},
        {"too many nodes after noden", 16, plain,
         [&](KV_SPLINE* b) {
             saved = b->noden;
             // Moving noden back and lowering n together keeps the count between node0 and noden
             // right. What remains wrong is the tail: three nodes now follow noden, where degree 3
             // leaves m - 1 = 2.
             b->noden = b->noden->prev;
             b->n = 1;
         },
         [&](KV_SPLINE* b) {
             b->noden = saved;
             b->n = 2;
         }},
        {"cursor outside the list", 17, plain, [&](KV_SPLINE* b) { b->node = &stray; },
         [](KV_SPLINE* b) { b->node = b->node0; }},
        {"knot pointer missing", 18, plain,
         [&](KV_SPLINE* b) {
             // The pointer is kept rather than the value, since this node holds the knot 1 alone
             // and nothing else in the list leads to that double.
             saved_t = b->node0->next->t;
             b->node0->next->t = nullptr;
         },
         [&](KV_SPLINE* b) { b->node0->next->t = saved_t; }},
        {"empty domain", 19, plain,
         [&](KV_SPLINE* b) {
             // The three nodes at the end share one double, so this single write moves the whole
             // run to -1. The domain becomes [0, -1] without breaking the sharing inside the run.
             value = *b->noden->t;
             *b->noden->t = -1;
         },
         [&](KV_SPLINE* b) { *b->noden->t = value; }},
        {"run longer than the degree", 20, plain,
         [&](KV_SPLINE* b) {
             saved_t = b->node0->next->t;
             // Shares the double of the start run, which makes four nodes at 0 where degree 3
             // allows three. Writing the value 0 into the node's own double would be another
             // fault, equal knots that are not shared.
             b->node0->next->t = b->node0->t;
         },
         [&](KV_SPLINE* b) { b->node0->next->t = saved_t; }},
        {"knots descending", 21, plain, [](KV_SPLINE* b) { *b->node0->next->t = 5; },
         [](KV_SPLINE* b) { *b->node0->next->t = 1; }},
        {"point missing", 22, plain,
         [&](KV_SPLINE* b) {
             saved_pw = b->node0->next->Pw;
             b->node0->next->Pw = nullptr;
         },
         [&](KV_SPLINE* b) { b->node0->next->Pw = saved_pw; }},
        {"non-positive weight", 23, [] { return cubic(1); },
         [](KV_SPLINE* b) { b->node0->next->Pw[2] = 0; },
         [](KV_SPLINE* b) { b->node0->next->Pw[2] = 2; }},
        {"homogeneous, weight at a clamped end", 26, [] { return cubic(-1); },
         [](KV_SPLINE* b) { b->node0->Pw[2] = -1; }, [](KV_SPLINE* b) { b->node0->Pw[2] = 1; }},
        {"homogeneous, unclamped start", 24,
         [] {
             // The start knots are simple, so the denominator at t = 0 mixes three weights as 1/6,
             // 4/6, 1/6. With weights -1, -1, 1 that gives -2/3, and it takes the first two
             // weights set to 1 to mend it.
             return make_spline(1, 3, {-2, -1, 0, 1, 2, 2, 2}, {0, -1, 1, -1, 2, 1, 3, 1, 4, 1},
                                -1);
         },
         [](KV_SPLINE*) {}, [](KV_SPLINE* b) { b->node0->Pw[1] = b->node0->next->Pw[1] = 1; }},
        {"homogeneous, unclamped end", 25,
         [] {
             // The mirror image of the row before: at t = 2 the weights 1, -1, -1 mix to 1/6 - 4/6
             // - 1/6 = -2/3. The last two points sit three and four nodes after node0.
             return make_spline(1, 3, {0, 0, 0, 1, 2, 3, 4}, {0, 1, 1, 1, 2, 1, 3, -1, 4, -1}, -1);
         },
         [](KV_SPLINE*) {},
         [](KV_SPLINE* b) { nth(b->node0, 3)->Pw[1] = nth(b->node0, 4)->Pw[1] = 1; }},
        {"closed flag on an open curve", 27, plain, [](KV_SPLINE* b) { b->form = 1; },
         [](KV_SPLINE* b) { b->form = 0; }},
        {"Bezier type on two spans", 28, plain, [](KV_SPLINE* b) { b->ctype = KV_BS_BEZIER; },
         [](KV_SPLINE* b) { b->ctype = 0; }},
        {"C2 cubic of degree 2", 29,
         [] {
             return make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 0});
         },
         [](KV_SPLINE* b) { b->ctype = KV_BS_C2_CUBIC; }, [](KV_SPLINE* b) { b->ctype = 0; }},
        {"unknown type", 30, plain, [](KV_SPLINE* b) { b->ctype = 7; },
         [](KV_SPLINE* b) { b->ctype = 0; }},
        {"POWER_STD is printed, not accepted", 30, plain,
         [](KV_SPLINE* b) { b->ctype = KV_BS_POWER_STD; }, [](KV_SPLINE* b) { b->ctype = 0; }},
        {"kink", 31,
         [] {
             // The double knot at 1 makes the quadratic pass through its third point (2, 0). It
             // arrives in direction (1, -1) and leaves in direction (1, 0), so the tangent jumps.
             // The shape is not altered by the repair, which turns the G1 test off for the rest of
             // this row.
             return make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1, 2, 0, 3, 0, 4, 1});
         },
         [](KV_SPLINE*) {}, [](KV_SPLINE*) { kv_bs_g1_check_off(); }},
        // What the stream cannot hold, and numbers no computation can use.
        {"spans beyond the stream's count", 6, plain,
         [](KV_SPLINE* b) { b->n = KV_MAX_STREAM_COUNT + 1; }, [](KV_SPLINE* b) { b->n = 2; }},
        {"degree above the stream's", 32, plain,
         [](KV_SPLINE* b) { b->m = KV_MAX_STREAM_DEGREE + 1; }, [](KV_SPLINE* b) { b->m = 3; }},
        {"dimension above the stream's", 33, plain,
         [](KV_SPLINE* b) { b->dim = KV_MAX_STREAM_DIM + 1; }, [](KV_SPLINE* b) { b->dim = 2; }},
        {"NaN inner knot", 34, plain, [](KV_SPLINE* b) { *b->node0->next->t = NAN; },
         [](KV_SPLINE* b) { *b->node0->next->t = 1; }},
        {"infinite end knot", 34, plain, [](KV_SPLINE* b) { *b->noden->t = INFINITY; },
         [](KV_SPLINE* b) { *b->noden->t = 2; }},
        {"NaN coordinate", 35, plain, [](KV_SPLINE* b) { b->node0->next->Pw[1] = NAN; },
         [](KV_SPLINE* b) { b->node0->next->Pw[1] = 1; }},
        {"infinite weight", 35, [] { return cubic(1); },
         [](KV_SPLINE* b) { b->node0->next->Pw[2] = INFINITY; },
         [](KV_SPLINE* b) { b->node0->next->Pw[2] = 2; }},
        {"domain [0, 5e-324]", 36,
         [] {
             // 5e-324 is the smallest positive double. The knots do ascend, but dividing by such a
             // length overflows to infinity, so an ascending order alone does not make a domain
             // usable.
             return make_spline(1, 1, {0, 5e-324}, {0, 1});
         },
         [](KV_SPLINE*) {}, [](KV_SPLINE* b) { *b->noden->t = 1; }},
        {"domain of overflowing length", 36, plain,
         [](KV_SPLINE* b) {
             *b->node0->t = -1.7e308;
             *b->noden->t = 1.7e308;
         },
         [](KV_SPLINE* b) {
             *b->node0->t = 0;
             *b->noden->t = 2;
         }},
        // Weights 1, -3, 1 over one quadratic span: positive at both ends,
        // -1 in the middle.  With -0.1 in the middle the denominator stays
        // positive (0.45 at its least).
        {"homogeneous, denominator negative inside", 37,
         [] {
             return make_spline(1, 2, {0, 0, 1, 1}, {0, 1, -1.5, -3, 1, 1}, -1);
         },
         [](KV_SPLINE*) {}, [](KV_SPLINE* b) { b->node0->next->Pw[1] = -0.1; }},
        {"NaN box corner", 38,
         [] {
             KV_SPLINE* b = cubic();
             kv_bs_set_box(b);
             return b;
         },
         [](KV_SPLINE* b) { b->box->min[1] = NAN; }, [](KV_SPLINE* b) { kv_bs_set_box(b); }},
    };
    for (const Break& c : cases) {
        SCOPED_TRACE(c.what);
        KV_SPLINE* bs = c.make();
        c.spoil(bs);
        // The exact number matters: a spoiled spline may break several rules, and the table fixes
        // which of them is reported.
        EXPECT_EQ(kv_check(bs), c.message);
        if (c.message) {
            // The text of a message starts with its own number, which atoi reads up to the colon.
            // A message table that slipped by one entry would show here.
            EXPECT_EQ(std::atoi(kv_message(KV_SPLINE_ID, c.message)), c.message);
        }
        // Repairing comes before del so that the list is whole again when it is freed. The second
        // check also shows that the spoiled detail alone caused the message.
        c.repair(bs);
        EXPECT_EQ(kv_check(bs), 0);
        // The G1 check is a global switch that the kink row leaves off. Turning it on after each
        // row keeps the rows independent of their order.
        kv_bs_g1_check_on();
        del(bs);
    }
    EXPECT_EQ(std::string(kv_message(KV_SPLINE_ID, 31)),
              "31: bspline is not G1 and has degree >= 2");
    EXPECT_EQ(std::string(kv_message(KV_SPLINE_ID, 37)),
              "37: denominator changes sign inside the domain");
    // Compare results carry an offset of 500 to keep them apart from check results, and the
    // printed text drops it: 512 becomes 12.
    EXPECT_EQ(std::string(kv_message(KV_SPLINE_ID, 512)), "12: Different bounding boxes");
}

TEST(SplineCheck, SignedWeightsWithPositiveDenominator)
{
    // Homogeneous with a negative interior weight: the curve's denominator
    // stays positive, so the spline is valid and boxed by halving.
    KV_SPLINE* bs = make_spline(1, 2, {0, 0, 1, 1}, {0, 1, -0.1, -0.1, 1, 1}, -1);
    EXPECT_EQ(kv_check(bs), 0);
    ASSERT_NE(kv_obj_box(bs), nullptr);
    double lo, hi;
    ASSERT_EQ(kv_get_box(bs, &lo, &hi), 0);
    // The curve leaves the range [0, 1] of its control points, so a box taken from those alone
    // would fail. At t = 0.1 the numerator is -0.018 + 0.01 = -0.008 and the denominator 0.81 -
    // 0.018 + 0.01 = 0.802, which puts the point near -0.01.
    for (int i = 0; i <= 50; ++i) {
        double P;
        ASSERT_GE(kv_eval1_0(i / 50.0, bs, &P), 0);
        EXPECT_GE(P, lo - 1e-12);
        EXPECT_LE(P, hi + 1e-12);
    }
    del(bs);
    // End weights of opposite signs: no box.
    KV_SPLINE* bad = make_spline(1, 2, {0, 0, 1, 1}, {0, 1, 1, 1, 1, -1}, -1);
    // The denominator is 1 - 2t^2, which is zero near t = 0.707 while the numerator 2t - t^2 is
    // about 0.91 there. The curve runs to infinity, so no finite box can hold it.
    EXPECT_EQ(kv_obj_box(bad), nullptr);
    del(bad);
}

TEST(SplineCompare, MessageTable)
{
    // change alters one property of b while a stays as built; result is 0 or 500 plus the number
    // of the reported difference.
    struct Case {
        const char* what;
        int result;
        std::function<void(KV_SPLINE*)> change;
    };
    const std::vector<Case> cases = {
        {"equal", 0, [](KV_SPLINE*) {}},
        {"dimension", 501, [](KV_SPLINE* b) { b->dim = 3; }},
        {"type", 502, [](KV_SPLINE* b) { b->ctype = 1; }},
        {"form", 503, [](KV_SPLINE* b) { b->form = 1; }},
        {"degree", 504, [](KV_SPLINE* b) { b->m = 2; }},
        {"spans", 505, [](KV_SPLINE* b) { b->n = 3; }},
        {"rat", 506, [](KV_SPLINE* b) { b->rat = 1; }},
        {"domain length", 507, [](KV_SPLINE* b) { *b->noden->t = 2.5; }},
        {"shifted domain", 508,
         [](KV_SPLINE* b) {
             const double* last = nullptr;
             for (KV_NODE* x = kv_bs_first_node(b); x; x = x->next) {
                 // Nodes of one run point to the same double, so it is moved when the run is
                 // entered and skipped after that. Without the test the start run would move by
                 // 1.5 instead of 0.5, and the domain length would differ as well, which is
                 // another row's message.
                 if (x->t != last) *x->t += 0.5;
                 last = x->t;
             }
         }},
        {"knot sharing", 509,
         [](KV_SPLINE* b) {
             double* own = static_cast<double*>(kv_alloc(sizeof(double)));
             *own = *b->node0->t;
             b->node0->prev->t = own;  // equal value, separate double
         }},
        {"control point", 511, [](KV_SPLINE* b) { b->node0->next->Pw[1] += 1e-6; }},
        {"box", 512, [](KV_SPLINE* b) { b->box->max[0] += 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KV_SPLINE* a = cubic();
        KV_SPLINE* b = cubic();
        // A shallow copy: its pointers lead into b's own list, so only the plain numbers are taken
        // from it later and it must not be freed.
        KV_SPLINE saved = *b;
        c.change(b);
        EXPECT_EQ(kv_compare(a, b), c.result);
        // dim, m, n and rat describe how many nodes there are and how long each point is, so they
        // have to match the allocated list again before del. ctype and form can stay changed
        // because they say nothing about storage.
        b->dim = saved.dim;
        b->m = saved.m;
        b->n = saved.n;
        b->rat = saved.rat;
        del(a);
        del(b);
    }
}

// ---------------------------------------------------------------------------
// Streams.

std::vector<KV_SPLINE*> stream_samples()
{
    // The caller owns the splines and deletes each one. The set covers the three rat values, a
    // periodic curve whose first three points are repeated at its end, a straight line in space
    // and a spline without a box.
    std::vector<KV_SPLINE*> out;
    out.push_back(cubic());
    out.push_back(cubic(1));
    out.push_back(cubic(-1));
    out.push_back(make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4, 5, 6},
                              {0, 0, 2, 0, 2, 2, 0, 2, 0, 0, 2, 0, 2, 2}, 0, 2));
    out.push_back(make_spline(3, 1, {0, 2}, {1, 2, 3, 4, 5, 6}));
    // One without a box: the box item is then absent from the stream.
    KV_SPLINE* nobox = cubic();
    kv_mmbox_free(&nobox->box, nobox->dim);
    out.push_back(nobox);
    return out;
}

TEST(SplineStream, RoundTripsByteForByte)
{
    for (KV_SPLINE* bs : stream_samples()) {
        ASSERT_EQ(kv_check(bs), 0);
        // The callback gets the spline that was read back, so the links and shared knots of the
        // rebuilt list are examined as well as the bytes.
        kvtest::expect_stream_round_trip(bs, [](KV_OB* back) {
            EXPECT_EQ(kvtest::node_list_problems(static_cast<KV_SPLINE*>(back)), "");
        });
        del(bs);
    }
}

TEST(SplineStream, FileIsBigEndian)
{
    KV_SPLINE* bs = make_spline(1, 1, {0, 1}, {2, 3});
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(kv_write(bs, f), 0);
    std::rewind(f);
    // The head is the 10-byte class name with its zero, six 4-byte integers, and the first knot
    // run as a 4-byte count and an 8-byte value. The run therefore starts at byte 10 + 24 = 34,
    // and 46 bytes are read.
    unsigned char head[10 + 4 * 6 + 12];
    ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    EXPECT_EQ(std::memcmp(head, "KV_SPLINE\0", 10), 0);
    const unsigned char dim[4] = {0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(head + 10, dim, 4), 0);
    // First knot run: multiplicity 1, value 0.0.
    const unsigned char run[12] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(head + 34, run, 12), 0);
    // Reading starts over at the class name, since the fread above has already consumed the first
    // 46 bytes.
    std::rewind(f);
    KV_OB* back = kv_read(f);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(kv_compare(bs, back), 0);
    std::fclose(f);
    del(back);
    del(bs);
}

// Hand-made bodies (native byte order, memory stream): each breaks one rule.
struct Body {
    std::vector<unsigned char> bytes;
    // The bytes go in exactly as they lie in memory. This suits the memory stream only; the file
    // form is big-endian.
    void i32(int32_t v) { push(&v, 4); }
    void f64(double v) { push(&v, 8); }
    void push(const void* p, size_t n)
    {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), c, c + n);
    }
};

Body header(int dim, int form, int ctype, int m, int n, int rat)
{
    Body b;
    // Ten bytes take in the terminating zero, which belongs to the class name in the stream.
    b.push("KV_SPLINE", 10);
    for (int v : {dim, form, ctype, m, n, rat}) b.i32(v);
    return b;
}

TEST(SplineStream, HostileBodiesAreRefused)
{
    struct Case {
        const char* what;
        Body body;
    };
    std::vector<Case> cases;
    // The header-only bodies each put one number out of range: dim, form, rat or degree. No knots
    // follow, so nothing after the header can be needed to refuse them.
    cases.push_back({"dim 0", header(0, 0, 0, 1, 1, 0)});
    cases.push_back({"form 3", header(1, 3, 0, 1, 1, 0)});
    cases.push_back({"rat 2", header(1, 0, 0, 1, 1, 2)});
    cases.push_back({"degree beyond the cap", header(1, 0, 0, 1000, 1, 0)});
    {
        // A whole quadratic body (4 knots, 3 points, no box) whose first run
        // has multiplicity 3; the same body with runs of 2 and 2 reads.
        auto quadratic = [](int first_run) {
            // Degree 2 over one span needs 1 + 4 - 1 = 4 knots and 1 + 2 = 3 points. The second
            // run takes what the first leaves, so the total is right for 2 + 2 and for 3 + 1, and
            // the length of the run is the sole difference between the two bodies.
            Body b = header(1, 0, 0, 2, 1, 0);
            b.i32(first_run);
            b.f64(0);
            b.i32(4 - first_run);
            b.f64(1);
            for (double y : {5.0, 6.0, 7.0}) b.f64(y);
            // The box item opens with its dimension, and 0 stands for a spline without one.
            b.i32(0);
            return b;
        };
        Body fine = quadratic(2);
        // The buffer borrows the vector's storage, so the body has to outlive the read, and the
        // buffer must not be freed as one made by kv_write_to_buf is.
        KV_MEMBUF buf{static_cast<int32_t>(fine.bytes.size()), fine.bytes.data()};
        KV_OB* ob = kv_read_from_buf(&buf);
        EXPECT_NE(ob, nullptr) << "the legal body";
        del(ob);
        cases.push_back({"multiplicity above degree", quadratic(3)});
    }
    {
        Body b = header(1, 0, 0, 2, 1, 0);  // needs 2 knots in runs
        b.i32(1);
        b.f64(0);
        b.i32(2);  // overshoots
        b.f64(1);
        cases.push_back({"runs overshoot", b});
    }
    {
        // The count asks for 16777219 points of two doubles, about 268 MB, while the whole body is
        // 46 bytes long. The reader has to stop at the end of the data, and the nodes made so far
        // must not leak.
        Body b = header(2, 0, 0, 3, 1 << 24, 0);  // huge count, no data behind it
        b.i32(3);
        b.f64(0);
        cases.push_back({"huge span count", b});
    }
    {
        // Degree 1 over one span needs two points. The knots are complete here, so the failure
        // comes while the points are being read, after nodes already exist.
        Body b = header(1, 0, 0, 1, 1, 0);
        b.i32(1);
        b.f64(0);
        b.i32(1);
        b.f64(1);
        b.f64(5);  // one point of two
        cases.push_back({"points short", b});
    }
    {
        // Everything up to the box is a legal one-dimensional line from 5 to 6; only the box
        // claims two dimensions.
        Body b = header(1, 0, 0, 1, 1, 0);
        b.i32(1);
        b.f64(0);
        b.i32(1);
        b.f64(1);
        b.f64(5);
        b.f64(6);
        b.i32(2);  // box of the wrong dimension
        cases.push_back({"box dimension", b});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        KV_MEMBUF buf{static_cast<int32_t>(c.body.bytes.size()), c.body.bytes.data()};
        KV_OB* ob = kv_read_from_buf(&buf);
        EXPECT_EQ(ob, nullptr);
        // Frees the object in case the reader did accept the body, so that a failed expectation
        // does not also show up as a leak.
        del(ob);
    }
}

TEST(SplineStream, WriterRefusesBrokenSplines)
{
    KV_SPLINE* bs = cubic();
    double* t = bs->node0->next->t;
    // Four nodes now share the knot 0 in a cubic. The double of the knot 1 is reachable only
    // through the local t until it is put back.
    bs->node0->next->t = bs->node0->t;  // a run longer than the degree
    EXPECT_EQ(kv_write_to_buf(bs), nullptr);
    bs->node0->next->t = t;
    // Three spans of degree 3 would need 3 + 6 - 1 = 8 knots, and the list has seven.
    bs->n = 3;  // runs no longer add up
    EXPECT_EQ(kv_write_to_buf(bs), nullptr);
    bs->n = 2;
    // The same spline is written once its fields are back, so the refusals came from the damage
    // and left the spline usable.
    KV_MEMBUF* ok = kv_write_to_buf(bs);
    EXPECT_NE(ok, nullptr);
    kv_buf_free(&ok);
    del(bs);
}

TEST(SplinePrint, Levels)
{
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 3, 3, 2, 4, 0}, 0, 0);
    kvtest::PrintCapture cap;
    // Each level adds to the one below: 1 prints the header fields, 2 the knot runs and the first
    // and last point, 3 the points one by one. The missing knot vector in the first text pins the
    // lower limit of level 2.
    EXPECT_EQ(kv_print(bs, 1), 0);
    const std::string one = cap.text();
    EXPECT_NE(one.find("dimension: 2\ndegree 3  spans 2\n->rat 0 (not rational)\n"
                       "B-spline type: 0 (nothing special)\n->form 0  (open)\n->prev "),
              std::string::npos)
        << one;
    EXPECT_EQ(one.find("knot vector"), std::string::npos);
    cap.clear();
    EXPECT_EQ(kv_print(bs, 2), 0);
    EXPECT_NE(cap.text().find("knot vector (multiplicity) value\n(3) 0  (1) 1  (3) 2\n"),
              std::string::npos)
        << cap.text();
    // The number in the middle counts the points left out, not all of them: five points less the
    // two printed ones give 3.
    EXPECT_NE(
        cap.text().find("\nControl points: { 0, 0 }, ... ( 3 control points ) ..., { 4, 0 }\n"),
        std::string::npos)
        << cap.text();
    cap.clear();
    EXPECT_EQ(kv_print(bs, 3), 0);
    EXPECT_NE(cap.text().find("\n\n  0: { 0, 0 }\n  1: { 1, 2 }\n"), std::string::npos)
        << cap.text();
    cap.clear();
    bs->n = 3;
    // With n = 3 the dump runs out of knots, reports it in the text and returns -1 instead of
    // walking past the end of the list.
    EXPECT_EQ(kv_print(bs, 2), -1);
    EXPECT_NE(cap.text().find("Not enough knots\n"), std::string::npos);
    bs->n = 2;
    bs->ctype = KV_BS_POWER_STD;
    bs->rat = 5;
    cap.clear();
    // A dump has to show illegal values too, since it is used on broken splines. rat is set back
    // before del because it decides how long a point is.
    kv_print(bs, 1);
    EXPECT_NE(cap.text().find("->rat 5 (Illegal value)\nB-spline type: 105 (POWER_STD)"),
              std::string::npos);
    bs->rat = 0;
    del(bs);
}

// ---------------------------------------------------------------------------
// Transforms: the transformed spline evaluates to the transformed points.

std::vector<double> point_at(KV_SPLINE* bs, double t)
{
    // The result has dim coordinates and no weight, also for rational splines. A negative return
    // of the evaluator means failure; zero and positive values both count as success.
    std::vector<double> P(static_cast<size_t>(bs->dim));
    EXPECT_GE(kv_eval1_0(t, bs, P.data()), 0);
    return P;
}

TEST(SplineTransform, MapsEveryPoint)
{
    using Map = std::function<std::vector<double>(const std::vector<double>&)>;
    struct Case {
        const char* what;
        std::function<int(KV_SPLINE*)> apply;
        Map map;
    };
    // q is the unit normal of the mirror line (0.36 + 0.64 = 1), and the mirror formula below
    // depends on that length.
    const double p[2] = {1, -1}, q[2] = {0.6, 0.8}, v[2] = {3, -2};
    const std::vector<Case> cases = {
        {"translate", [&](KV_SPLINE* b) { return kv_translate(b, v); },
         [&](const std::vector<double>& x) {
             return std::vector<double>{x[0] + v[0], x[1] + v[1]};
         }},
        {"scale", [&](KV_SPLINE* b) { return kv_scale(b, p, -1.5); },
         [&](const std::vector<double>& x) {
             // The factor is negative, so the curve is also turned about p and the lower and upper
             // box corners change places. For p = (1, -1) the point (2, 3) goes to (-0.5, -7).
             return std::vector<double>{p[0] - 1.5 * (x[0] - p[0]), p[1] - 1.5 * (x[1] - p[1])};
         }},
        {"mirror", [&](KV_SPLINE* b) { return kv_mirror(b, p, q); },
         [&](const std::vector<double>& x) {
             // d is twice the signed distance from x to the mirror line. For x = (0, 0) it is 2 *
             // (0.6 - 0.8) = -0.4, and the image is (-0.24, -0.32).
             const double d = 2 * ((p[0] - x[0]) * q[0] + (p[1] - x[1]) * q[1]);
             return std::vector<double>{x[0] + d * q[0], x[1] + d * q[1]};
         }},
        {"affine",
         [](KV_SPLINE* b) {
             double r[3][3] = {{0, -2, 1}, {2, 0, 3}, {0, 0, 2}};
             double* rows[3] = {r[0], r[1], r[2]};
             return kv_transform(b, rows);
         },
         [](const std::vector<double>& x) {
             // The corner entry 2 of the matrix divides both coordinates: (1, 2) goes to (-1.5,
             // 2.5).
             return std::vector<double>{(-2 * x[1] + 1) / 2, (2 * x[0] + 3) / 2};
         }},
        {"projective",
         [](KV_SPLINE* b) {
             double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0.1, 0.05, 1}};
             double* rows[3] = {r[0], r[1], r[2]};
             return kv_transform(b, rows);
         },
         [](const std::vector<double>& x) {
             // The control points have no negative coordinates, so w is at least 1 along the curve
             // and no point goes to infinity. It varies with the point, so a polynomial spline
             // must come out rational for the same t to give the mapped point.
             const double w = 0.1 * x[0] + 0.05 * x[1] + 1;
             return std::vector<double>{x[0] / w, x[1] / w};
         }},
    };
    for (const Case& c : cases)
        for (int rat : {0, 1, -1}) {
            SCOPED_TRACE(std::string(c.what) + " rat " + std::to_string(rat));
            KV_SPLINE* bs = cubic(rat);
            std::vector<std::vector<double>> before;
            // The transforms work in place, so the points are sampled first. The 21 parameters i /
            // 10 cover the domain [0, 2] with both ends.
            for (int i = 0; i <= 20; ++i) before.push_back(point_at(bs, i / 10.0));
            ASSERT_EQ(c.apply(bs), 0);
            EXPECT_EQ(kv_check(bs), 0);
            double lo[2], hi[2];
            ASSERT_EQ(kv_get_box(bs, lo, hi), 0);
            for (int i = 0; i <= 20; ++i) {
                const std::vector<double> want = c.map(before[static_cast<size_t>(i)]);
                const std::vector<double> got = point_at(bs, i / 10.0);
                for (int k = 0; k < 2; ++k) {
                    EXPECT_NEAR(got[static_cast<size_t>(k)], want[static_cast<size_t>(k)], 1e-12);
                    EXPECT_GE(got[static_cast<size_t>(k)], lo[k] - 1e-12);
                    EXPECT_LE(got[static_cast<size_t>(k)], hi[k] + 1e-12);
                }
            }
            del(bs);
        }
}

TEST(SplineTransform, RefusesAffineMatrixWithZeroScale)
{
    KV_SPLINE* bs = cubic();
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    double* rows[3] = {r[0], r[1], r[2]};
    // The last row maps every point to w = 0, so there is nothing to divide by and the matrix is
    // refused.
    EXPECT_EQ(kv_transform(bs, rows), -1);
    del(bs);
}

// ---------------------------------------------------------------------------
// Spans, domain and parameter position.

TEST(SplineParams, SpansBreaksAndPositions)
{
    KV_SPLINE* bs =
        make_spline(2, 3, {0, 0, 0, 1, 2, 2, 4, 4, 4}, {0, 0, 1, 2, 2, 2, 3, 1, 4, 3, 5, 0, 6, 1});
    // Nine knots of degree 3 give n = 9 - 6 + 1 = 4, but the double knot at 2 makes one of these
    // intervals empty. Counts and breaks leave it out: three spans, four breaks.
    EXPECT_EQ(kv_span_count(bs), 3);
    double b[8];
    ASSERT_EQ(kv_span_breaks(bs, b), 4);
    EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{0, 1, 2, 4}));
    // The tolerance is relative to the domain length, which is 4. The positions are 1 inside, 2 at
    // an end, 3 just outside an end but within the tolerance, and 0 outside.
    const double e = 4 * kv_tol_rel;
    struct Case {
        double t;
        int position;
    } cases[] = {{2, 1},      {0, 2}, {e / 2, 2},     {-e / 2, 3},
                 {-2 * e, 0}, {4, 2}, {4 + e / 2, 3}, {4.1, 0}};
    for (const Case& c : cases) EXPECT_EQ(kv_t_position(bs, c.t), c.position) << c.t;
    // With the closed form set, a parameter beyond the ends counts as inside: 9 gives 1, where the
    // open curve gives 0 for 4.1.
    bs->form = 1;
    EXPECT_EQ(kv_t_position(bs, 9), 1);
    bs->form = 0;
    double d[2];
    ASSERT_EQ(kv_domain(bs, d), 0);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 4);
    // This type reports the domain end as 1 although the last knot is still 4, so callers must ask
    // kv_domain rather than read the knots.
    bs->ctype = KV_BS_POWER01;
    ASSERT_EQ(kv_domain(bs, d), 0);
    EXPECT_EQ(d[1], 1);
    bs->ctype = 0;
    EXPECT_EQ(kv_domain(bs, nullptr), -1);
    del(bs);
}

TEST(SplineParams, LineClosestAndPointOn)
{
    // The line runs from (0, 0) to (2, 0) over [0, 2], so the closest parameter is x itself, held
    // to the ends: -3 gives 0 and 7 gives 2.
    KV_SPLINE* line = make_spline(2, 1, {0, 2}, {0, 0, 2, 0});
    line->ctype = KV_BS_LINE;
    struct Case {
        double x, y, t;
    } cases[] = {{1, 5, 1}, {-3, 1, 0}, {7, -1, 2}, {0.5, 0, 0.5}};
    for (const Case& c : cases) {
        const double p[2] = {c.x, c.y};
        double t = -1;
        ASSERT_EQ(kv_closest_param(line, p, &t), 0);
        EXPECT_DOUBLE_EQ(t, c.t);
    }
    // Any other spline goes to the nearest-point search: checked against
    // dense sampling.
    KV_SPLINE* bs = cubic();
    const double targets[3][2] = {{2, 3}, {-1, -1}, {3.5, 0.2}};
    for (const auto& p : targets) {
        double t = -1;
        ASSERT_EQ(kv_closest_param(bs, p, &t), 0);
        double best = 1e9, best_t = 0;
        // The samples lie 1e-4 apart. The search may not be worse than the best sample by more
        // than 1e-9, while the parameter gets the wider 1e-3 because the distance hardly changes
        // near its minimum.
        for (int i = 0; i <= 20000; ++i) {
            const double u = 2.0 * i / 20000;
            const std::vector<double> P = point_at(bs, u);
            const double d = std::hypot(P[0] - p[0], P[1] - p[1]);
            if (d < best) {
                best = d;
                best_t = u;
            }
        }
        const std::vector<double> P = point_at(bs, t);
        EXPECT_LE(std::hypot(P[0] - p[0], P[1] - p[1]), best + 1e-9);
        EXPECT_NEAR(t, best_t, 1e-3);
    }
    del(bs);
    const double on[2] = {1.5, 1e-7}, off[2] = {1.5, 1e-3};
    double t;
    // The first point is 1e-7 off the line and within the tolerance 1e-6, the second is 1e-3 off
    // and outside it. The return value is 1 or 0, and on a hit t receives the parameter.
    EXPECT_EQ(kv_pt_on_pob(line, on, 1e-6, &t), 1);
    EXPECT_DOUBLE_EQ(t, 1.5);
    EXPECT_EQ(kv_pt_on_pob(line, off, 1e-6, &t), 0);
    del(line);
}

// ---------------------------------------------------------------------------
// Split and join.

struct SplitCase {
    // make returns a fresh spline, as splitting alters its argument. t must lie strictly inside
    // the domain, because at the ends no second piece is made.
    const char* what;
    std::function<KV_SPLINE*()> make;
    double t;
};

std::vector<SplitCase> split_cases()
{
    return {
        {"inside a span", [] { return cubic(); }, 0.4},
        {"at an interior knot", [] { return cubic(); }, 1.0},
        {"rational, weights beside", [] { return cubic(1); }, 1.3},
        {"homogeneous", [] { return cubic(-1); }, 0.7},
        {"unclamped ends",
         [] {
             return make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4}, {0, 0, 1, 3, 3, 3, 4, 0, 6, 1});
         },
         0.5},
        {"periodic",
         [] {
             return make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4, 5, 6},
                                {0, 0, 2, 0, 2, 2, 0, 2, 0, 0, 2, 0, 2, 2}, 0, 2);
         },
         2.5},
        {"quintic at a triple knot",
         [] {
             // Thirteen knots of degree 5 give n = 4 and nine points. The knot 1 already has
             // multiplicity 3, so only two more are needed to reach 5, where the curve meets its
             // control point and can be cut.
             return make_spline(1, 5, {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2},
                                {0, 1, 3, 2, 5, 4, 6, 2, 1});
         },
         1.0},
    };
}

TEST(SplineSplit, PiecesAreTheCurveAndJoinBack)
{
    for (const SplitCase& c : split_cases()) {
        SCOPED_TRACE(c.what);
        KV_SPLINE* bs = c.make();
        // The copy stays as the reference, since the split shortens bs itself to the right-hand
        // piece.
        KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(bs));
        double d[2];
        ASSERT_EQ(kv_domain(bs, d), 0);
        // At or before the start: null without an error; at or past the
        // end: the spline itself; neither clamps or otherwise touches it.
        for (double t : {d[0], d[0] + 1e-13, d[0] - 0.25, d[1], d[1] - 1e-13}) {
            if (bs->form == 2 && t < d[0]) continue;  // folds into the domain
            int err = -1;
            // The values 1e-13 from an end count as the end. Of the five parameters, the three
            // around the start give null and the two around the end give bs. err starts at -1 so
            // that the 0 has to be written by the call.
            EXPECT_EQ(kv_bs_split(bs, t, &err), t < d[1] - 1e-12 ? nullptr : bs) << t;
            EXPECT_EQ(err, 0);
            EXPECT_EQ(kv_compare(bs, orig), 0);
        }
        KV_SPLINE* left = kv_bs_split(bs, c.t);
        ASSERT_NE(left, nullptr);
        ASSERT_NE(left, bs);
        EXPECT_EQ(left->next, bs);  // linked just before
        EXPECT_EQ(bs->prev, left);
        EXPECT_EQ(kvtest::node_list_problems(left), "");
        EXPECT_EQ(kvtest::node_list_problems(bs), "");
        EXPECT_EQ(kv_check(left), 0);
        EXPECT_EQ(kv_check(bs), 0);
        double l[2], r[2];
        ASSERT_EQ(kv_domain(left, l), 0);
        ASSERT_EQ(kv_domain(bs, r), 0);
        // The outer ends must be kept to the last bit, while the cut parameter may differ by a few
        // rounding steps.
        EXPECT_EQ(l[0], d[0]);
        EXPECT_DOUBLE_EQ(l[1], c.t);
        EXPECT_DOUBLE_EQ(r[0], c.t);
        EXPECT_EQ(r[1], d[1]);
        EXPECT_LT(kvtest::max_deviation(left, orig, l[0], l[1]), 1e-12);
        EXPECT_LT(kvtest::max_deviation(bs, orig, r[0], r[1]), 1e-12);
        // Join: the left piece takes the right one back.
        KV_SPLINE* right = bs;
        bs = left;
        // Each piece is made a ring of one, which is how a lone spline is linked. The split had
        // put them into one ring, and the join must not leave left pointing at a piece that no
        // longer exists.
        right->next = right->prev = right;
        left->next = left->prev = left;
        // The joined spline is closed exactly when the original curve was.
        EXPECT_EQ(kv_bs_try_join(left, &right), orig->form == 0 ? 0 : 1);
        // A successful join takes over the right piece and clears the caller's pointer, so left is
        // all that remains to be deleted.
        EXPECT_EQ(right, nullptr);
        EXPECT_EQ(kvtest::node_list_problems(left), "");
        EXPECT_EQ(kv_check(left), 0);
        ASSERT_EQ(kv_domain(left, l), 0);
        EXPECT_EQ(l[0], d[0]);
        EXPECT_EQ(l[1], d[1]);
        EXPECT_LT(kvtest::max_deviation(left, orig, d[0], d[1]), 1e-12);
        del(left);
        del(orig);
    }
}

TEST(SplineSplit, EndsAndSubPieces)
{
    KV_SPLINE* bs = cubic();
    EXPECT_EQ(kv_pob1_split(bs, 0.0), nullptr);
    EXPECT_EQ(kv_pob1_split(bs, 2.0), bs);
    EXPECT_EQ(kv_bs_split(bs, -1.0), nullptr);
    EXPECT_EQ(kv_bs_split(bs, 3.0), bs);
    // Taking a part leaves bs as it was and returns a new spline that the caller deletes. Over the
    // full domain the result compares equal to bs, and the empty range [1, 1] further down gives
    // null.
    KV_OB* whole = kv_pob1_sub(bs, 0.0, 2.0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(kv_compare(whole, bs), 0);
    del(whole);
    KV_OB* mid = kv_pob1_sub(bs, 0.5, 1.5);
    ASSERT_NE(mid, nullptr);
    double d[2];
    ASSERT_EQ(kv_domain(mid, d), 0);
    EXPECT_DOUBLE_EQ(d[0], 0.5);
    EXPECT_DOUBLE_EQ(d[1], 1.5);
    EXPECT_EQ(kv_next(mid), mid);  // a lone spline, the cut-off pieces deleted
    EXPECT_LT(kvtest::max_deviation(static_cast<KV_SPLINE*>(mid), bs, 0.5, 1.5), 1e-12);
    del(mid);
    EXPECT_EQ(kv_pob1_sub(bs, 1.0, 1.0), nullptr);
    del(bs);
}

TEST(SplineSplit, JoinRefusals)
{
    KV_SPLINE* a = cubic();
    KV_SPLINE* far = cubic();
    const double v[2] = {10, 0};
    kv_translate(far, v);
    // The first curve ends at (4, 0) and the moved one starts at (10, 0). A refused join leaves
    // the second spline with the caller, which is why far and quad are deleted at the end.
    EXPECT_EQ(kv_bs_try_join(a, &far), -2);  // ends do not meet
    // Starts at (4, 0) and at parameter 2, just where a ends, so the position does not stand in
    // the way and the differing degree is what try_join reports.
    KV_SPLINE* quad = make_spline(2, 2, {2, 2, 3, 3}, {4, 0, 5, 1, 6, 0});
    EXPECT_EQ(kv_bs_try_join(a, &quad), -1);  // degrees differ
    EXPECT_EQ(kv_bs_join(a, &quad), -2);
    EXPECT_NE(quad, nullptr);
    KV_SPLINE* none = nullptr;
    EXPECT_EQ(kv_bs_try_join(a, &none), -2);
    del(a);
    del(far);
    del(quad);
}

// ---------------------------------------------------------------------------
// Drawing: each span handed to the callback as Bezier points that reproduce
// the span.

std::vector<std::vector<double>> drawn;

// The callback has no argument for user data, so the spans collect in a global that each case
// clears. The points are copied, four homogeneous numbers each, so that they stay valid after the
// callback returns.
int record(int count, double* points)
{
    drawn.emplace_back(points, points + 4 * count);
    return 0;
}

// Evaluates one span at s in [0, 1] by repeated linear interpolation of the homogeneous points;
// the division by the weight waits until the end. P is taken by value because it serves as the
// work array.
std::vector<double> de_casteljau(std::vector<double> P, double s)
{
    const size_t n = P.size() / 4;
    // Going upwards in i makes the overwriting harmless, as point i + 1 still has the value of the
    // previous level when point i is computed. After the last level the result is in the first
    // point.
    for (size_t level = 1; level < n; ++level)
        for (size_t i = 0; i + level < n; ++i)
            for (size_t c = 0; c < 4; ++c)
                P[4 * i + c] = (1 - s) * P[4 * i + c] + s * P[4 * (i + 1) + c];
    return {P[0] / P[3], P[1] / P[3], P[2] / P[3]};
}

TEST(SplineDraw, BezierSpansReproduceTheCurve)
{
    // Both this line and the last draw expect -1 because no callback is set, so the test depends
    // on none being installed when it starts.
    EXPECT_EQ(kv_call_bezier_cb(0, nullptr), -1);
    KV_BEZIER_CB old = kv_set_bezier_cb(record);
    struct Case {
        const char* what;
        KV_SPLINE* bs;
        bool graph;
    } cases[] = {
        {"cubic", cubic(), false},
        {"homogeneous", cubic(-1), false},
        {"graph", make_spline(1, 2, {0, 0, 1, 3, 3}, {1, 2, 0, 1}), true},
        {"rational graph", make_spline(1, 2, {0, 0, 2, 2}, {1, 1, 2, 3, 0, 1}, 1), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        drawn.clear();
        ASSERT_EQ(kv_draw(c.bs), 0);
        double breaks[8];
        const int nb = kv_span_breaks(c.bs, breaks);
        // One callback per non-empty span, in order of the parameter, which lets drawn[s] be
        // matched with breaks[s] and breaks[s + 1].
        ASSERT_EQ(static_cast<int>(drawn.size()), nb - 1);
        for (int s = 0; s + 1 < nb; ++s)
            for (double f : {0.0, 0.3, 0.8, 1.0}) {
                const double t = breaks[s] + f * (breaks[s + 1] - breaks[s]);
                const std::vector<double> got = de_casteljau(drawn[static_cast<size_t>(s)], f);
                const std::vector<double> P = point_at(c.bs, t);
                if (c.graph) {
                    // A one-dimensional spline is drawn as the graph (t, value). In the rational
                    // case the weights 1, 3, 1 give the denominator 1 + 4f - 4f^2, and t times
                    // that is cubic, so the span takes at least four Bezier points although the
                    // spline has degree 2.
                    EXPECT_NEAR(got[0], t, 1e-12);
                    EXPECT_NEAR(got[1], P[0], 1e-12);
                } else {
                    EXPECT_NEAR(got[0], P[0], 1e-12);
                    EXPECT_NEAR(got[1], P[1], 1e-12);
                    EXPECT_EQ(got[2], 0.0);
                }
            }
        del(c.bs);
    }
    // Puts the former callback back before the last draw, which needs the unset state, and so that
    // later tests do not write into drawn.
    kv_set_bezier_cb(old);
    KV_SPLINE* bs = cubic();
    EXPECT_EQ(kv_draw(bs), -1);  // no callback
    del(bs);
}

}  // namespace

}  // namespace spline_class_test
