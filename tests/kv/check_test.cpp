// Check and compare messages: each way of breaking an object gives its
// message number; a corrupt class record gives message 1 in every class.
// Also the interface frame's check-mode validation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/kv_frame.h"
#include "kv/eval/kv_cpoint.h"
#include "kv/eval/kv_mmbox.h"
#include "kv/object/kv_alloc.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"
#include "kv_test_util.h"

using kvtest::del;
using kvtest::make_cp_list;
using kvtest::make_point;

namespace {

// A case breaks a fresh valid object, expects a message, and repairs it so
// that the object can be freed normally.
template <class T> struct Break {
    const char* what;
    int message;
    std::function<void(T*)> spoil;
    std::function<void(T*)> repair;
};

TEST(PointCheck, MessageTable)
{
    double spare[2];
    KV_BOX bad_box{nullptr, nullptr};
    double* saved = nullptr;
    const std::vector<Break<KV_POINT>> cases = {
        {"valid", 0, [](KV_POINT*) {}, [](KV_POINT*) {}},
        {"dim < 0", 2, [](KV_POINT* p) { p->dim = -1; }, [](KV_POINT* p) { p->dim = 2; }},
        {"dim > 0 without array", 3,
         [&](KV_POINT* p) {
             saved = p->array;
             p->array = nullptr;
         },
         [&](KV_POINT* p) { p->array = saved; }},
        {"dim 0 with array", 4, [](KV_POINT* p) { p->dim = 0; }, [](KV_POINT* p) { p->dim = 2; }},
        {"box without corners", 5, [&](KV_POINT* p) { p->box = &bad_box; },
         [](KV_POINT* p) { p->box = nullptr; }},
        {"inverted box", 5,
         [&](KV_POINT* p) {
             spare[0] = p->array[0] + 1;
             spare[1] = p->array[1] + 1;
             bad_box = {spare, p->array};
             p->box = &bad_box;
         },
         [](KV_POINT* p) { p->box = nullptr; }},
        {"box with a NaN corner", 5,
         [&](KV_POINT* p) {
             spare[0] = NAN;
             spare[1] = p->array[1];
             bad_box = {spare, p->array};
             p->box = &bad_box;
         },
         [](KV_POINT* p) { p->box = nullptr; }},
        {"NaN coordinate", 6, [](KV_POINT* p) { p->array[1] = NAN; },
         [](KV_POINT* p) { p->array[1] = 2; }},
        {"infinite coordinate", 6, [](KV_POINT* p) { p->array[0] = -INFINITY; },
         [](KV_POINT* p) { p->array[0] = 1; }},
    };
    for (const auto& c : cases) {
        KV_POINT* p = make_point({1, 2});
        c.spoil(p);
        EXPECT_EQ(kv_check(p), c.message) << c.what;
        c.repair(p);
        EXPECT_EQ(kv_check(p), 0) << c.what;
        del(p);
    }
}

TEST(PointCheck, CompareTable)
{
    struct Case {
        std::vector<double> a, b;
        int result;
    } cases[] = {
        {{1, 2}, {1, 2}, 0},     {{1, 2}, {1, 2, 3}, 501},       {{}, {}, 0},
        {{1, 2}, {1, 2.5}, 504}, {{1e6, 2}, {1e6 + 1e-6, 2}, 0},  // equal relative to size
    };
    for (const auto& c : cases) {
        KV_POINT* a = make_point(c.a);
        KV_POINT* b = make_point(c.b);
        EXPECT_EQ(kv_compare(a, b), c.result);
        del(a);
        del(b);
    }
    KV_POINT* a = make_point({1, 2});
    KV_POINT* b = make_point({1, 2});
    double* keep = a->array;
    a->array = nullptr;
    EXPECT_EQ(kv_compare(a, b), 502);
    a->array = keep;
    keep = b->array;
    b->array = nullptr;
    EXPECT_EQ(kv_compare(a, b), 503);
    b->array = keep;
    // A box of other corners: (1, 2) against (1, 2)-(11, 12).
    double lo[2] = {1, 2}, hi[2] = {11, 12};
    KV_BOX box{lo, hi};
    b->box = &box;
    EXPECT_EQ(kv_compare(a, b), 0);  // only one box: nothing to compare
    kv_obj_box(a);
    EXPECT_EQ(kv_compare(a, b), 505);
    b->box = nullptr;
    del(a);
    del(b);
}

TEST(CpListCheck, MessageTable)
{
    KV_CPOINT* stash = nullptr;
    KV_BOX* box_stash = nullptr;
    const std::vector<Break<KV_CP_LIST>> cases = {
        {"valid", 0, [](KV_CP_LIST*) {}, [](KV_CP_LIST*) {}},
        {"dim < 0", 2, [](KV_CP_LIST* l) { l->dim = -3; }, [](KV_CP_LIST* l) { l->dim = 2; }},
        {"n < 0", 3, [](KV_CP_LIST* l) { l->n = -1; }, [](KV_CP_LIST* l) { l->n = 3; }},
        {"n larger than the chain", 4, [](KV_CP_LIST* l) { l->n = 4; },
         [](KV_CP_LIST* l) { l->n = 3; }},
        {"n smaller than the chain", 4, [](KV_CP_LIST* l) { l->n = 2; },
         [](KV_CP_LIST* l) { l->n = 3; }},
        {"cp1 has a prev", 5, [](KV_CP_LIST* l) { l->cp1->prev = l->cpn; },
         [](KV_CP_LIST* l) { l->cp1->prev = nullptr; }},
        {"cpn has a next", 6, [](KV_CP_LIST* l) { l->cpn->next = l->cp1; },
         [](KV_CP_LIST* l) { l->cpn->next = nullptr; }},
        {"n zero with cp1", 7, [](KV_CP_LIST* l) { l->n = 0; }, [](KV_CP_LIST* l) { l->n = 3; }},
        {"n zero with cpn only", 8,
         [&](KV_CP_LIST* l) {
             l->n = 0;
             stash = l->cp1;
             l->cp1 = nullptr;
         },
         [&](KV_CP_LIST* l) {
             l->n = 3;
             l->cp1 = stash;
         }},
        {"inverted box", 9,
         [&](KV_CP_LIST* l) {
             box_stash = kv_bld_mmbox(2);  // min 1, max -1: stale is not valid
             l->box = box_stash;
         },
         [&](KV_CP_LIST* l) { kv_mmbox_free(&l->box, 2); }},
        {"n > 0 without cp1", 10,
         [&](KV_CP_LIST* l) {
             stash = l->cp1;
             l->cp1 = nullptr;
         },
         [&](KV_CP_LIST* l) { l->cp1 = stash; }},
        {"n > 0 without cpn", 11,
         [&](KV_CP_LIST* l) {
             stash = l->cpn;
             l->cpn = nullptr;
         },
         [&](KV_CP_LIST* l) { l->cpn = stash; }},
        {"box with an infinite corner", 9,
         [&](KV_CP_LIST* l) {
             kv_obj_box(l);
             l->box->max[0] = INFINITY;
         },
         [&](KV_CP_LIST* l) { kv_mmbox_free(&l->box, 2); }},
        {"NaN coordinate", 12, [](KV_CP_LIST* l) { l->cp1->next->P[1] = NAN; },
         [](KV_CP_LIST* l) { l->cp1->next->P[1] = 1; }},
        {"infinite coordinate", 12, [](KV_CP_LIST* l) { l->cpn->P[0] = INFINITY; },
         [](KV_CP_LIST* l) { l->cpn->P[0] = 2; }},
    };
    for (const auto& c : cases) {
        KV_CP_LIST* l = make_cp_list(2, {0, 0, 1, 1, 2, 0});
        c.spoil(l);
        EXPECT_EQ(kv_check(l), c.message) << c.what;
        c.repair(l);
        EXPECT_EQ(kv_check(l), 0) << c.what;
        del(l);
    }
}

TEST(CpListCheck, CompareTable)
{
    struct Case {
        int dim_a, dim_b;
        std::vector<double> a, b;
        int result;
    } cases[] = {
        {2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 0},
        {2, 3, {0, 0, 1, 1}, {0, 0, 1}, 501},
        {2, 2, {0, 0, 1, 1}, {0, 0}, 502},
        {2, 2, {0, 0, 1, 1}, {0, 0, 1, 1.5}, 503},
    };
    for (const auto& c : cases) {
        KV_CP_LIST* a = make_cp_list(c.dim_a, c.a);
        KV_CP_LIST* b = make_cp_list(c.dim_b, c.b);
        EXPECT_EQ(kv_compare(a, b), c.result);
        del(a);
        del(b);
    }
    KV_CP_LIST* a = make_cp_list(2, {0, 0, 1, 1});
    KV_CP_LIST* b = make_cp_list(2, {0, 0, 1, 1});
    KV_CPOINT* second = b->cpn;
    b->cp1->next = nullptr;  // the chain ends early
    EXPECT_EQ(kv_compare(a, b), 504);
    b->cp1->next = second;
    kv_obj_box(a);
    kv_obj_box(b);
    EXPECT_EQ(kv_compare(a, b), 0);
    b->box->max[0] = 5;
    EXPECT_EQ(kv_compare(a, b), 505);
    del(a);
    del(b);
}

// Message 1 in every class whose record is corrupted.
TEST(ClassRecord, CorruptRecordGivesMessageOne)
{
    for (int type = 1; type < KV_CLASS_TABLE_SIZE; ++type) {
        KV_CLASS* c = kv_get_class(type);
        if (!c || !c->check) continue;
        SCOPED_TRACE(c->name);
        // A fresh object need not be valid (a curve without members is
        // not); the record test comes before every other one.
        KV_OB* ob = kv_new(type);
        const int fresh = kv_check(ob);
        ASSERT_GE(fresh, 0);
        c->size += 1;
        EXPECT_EQ(kv_check(ob), 1);
        c->size -= 1;
        c->parent += 1;
        EXPECT_EQ(kv_check(ob), 1);
        c->parent -= 1;
        EXPECT_EQ(kv_check(ob), fresh);
        del(ob);
    }
}

// ---------------------------------------------------------------------------
// The interface frame.

TEST(Frame, CheckModeDeletesInvalidResults)
{
    const int mode = kv_check_mode();
    kv_check_mode_on();
    KV_OB* good = make_point({1, 2});
    EXPECT_EQ(kv_frame_check(&good), 0);
    EXPECT_NE(good, nullptr);
    KV_POINT* broken = make_point({1, 2});
    broken->dim = 0;  // dim 0 with an array: check message 4
    KV_OB* out = broken;
    EXPECT_EQ(kv_frame_check(&out), -99);
    EXPECT_EQ(out, nullptr);  // deleted (LeakSanitizer: nothing left)
    kv_check_mode_off();
    KV_POINT* also_broken = make_point({1});
    also_broken->dim = -5;
    out = also_broken;
    EXPECT_EQ(kv_frame_check(&out), 0);  // not validated with check mode off
    also_broken->dim = 1;
    del(out);
    EXPECT_EQ(kv_frame_check(nullptr), 0);
    KV_OB* none = nullptr;
    EXPECT_EQ(kv_frame_check(&none), 0);
    del(good);
    if (mode) kv_check_mode_on();
}

}  // namespace
