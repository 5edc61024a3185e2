// KV_LIST: links, ownership, the ring's order and indexing, its check
// messages on corrupted rings, copies, streams and transforms that must
// never touch objects the list does not own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_stream.h"
#include "kv_test_util.h"

namespace kv_list_test {

using kvtest::del;
using kvtest::make_point;
using V = std::vector<double>;

namespace {

KV_LIST* new_list()
{
    return static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
}

// A list of points (x, 0) for each x, owned as given.
KV_LIST* point_list(const V& xs, int owned = 1)
{
    KV_LIST* l = new_list();
    for (double x : xs) kv_list_add(l, make_point({x, 0}), owned);
    return l;
}

double x_of(KV_OB* ob)
{
    return static_cast<KV_POINT*>(ob)->array[0];
}

V order_of(KV_LIST* l)
{
    V out;
    KV_LIST_LINK* k = l->link0;
    for (int i = 0; i < l->length; ++i, k = k->next) out.push_back(k->ob ? x_of(k->ob) : -1);
    return out;
}

TEST(ObjectList, MessagesAndRecord)
{
    KV_CLASS* c = kv_get_class(KV_LIST_ID);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "KV_LIST");
    EXPECT_EQ(c->parent, KV_GOB_ID);
    EXPECT_STREQ(kv_message(KV_LIST_ID, 12),
                 "12: list->link not in loop beginning with list->link0");
    EXPECT_STREQ(kv_message(KV_LIST_ID, 502), "2: Lists have different objects");
    EXPECT_STREQ(kv_message(KV_LIST_ID, 13), "No KV_LIST message for number 13.\n");
}

TEST(ObjectList, AddOrderIndexingAndRemoval)
{
    KV_LIST* l = new_list();
    KV_POINT* first = make_point({1, 0});
    kv_list_add(l, first, 1);
    EXPECT_EQ(l->link0, l->link);
    EXPECT_EQ(l->link0->next, l->link0);
    kv_list_add(l, make_point({2, 0}), 1);
    kv_list_add(l, make_point({3, 0}), 1);
    EXPECT_EQ(order_of(l), V({1, 2, 3}));
    EXPECT_EQ(l->length, 3);
    EXPECT_EQ(l->dim, 2);
    EXPECT_EQ(kv_check(l), 0);

    // With no current link the new one goes after the last.
    l->link = nullptr;
    kv_list_add(l, make_point({4, 0}), 1);
    EXPECT_EQ(order_of(l), V({1, 2, 3, 4}));
    // After the current link otherwise.
    l->link = l->link0;
    kv_list_add(l, make_point({1.5, 0}), 1);
    EXPECT_EQ(order_of(l), V({1, 1.5, 2, 3, 4}));

    struct Index {
        int i;
        double x;
    } indices[] = {{0, 1}, {2, 2}, {4, 4}, {5, 1}, {7, 2}, {-1, 4}, {-5, 1}, {-6, 4}, {-7, 3}};
    for (const auto& ix : indices) EXPECT_EQ(x_of(kv_get_component(l, ix.i)), ix.x) << ix.i;
    EXPECT_EQ(kv_num_components(l), 5);

    // next_ob walks the ring without end.
    l->link = l->link0;
    V walked;
    for (int i = 0; i < 7; ++i) walked.push_back(x_of(kv_list_next_ob(l)));
    EXPECT_EQ(walked, V({1, 1.5, 2, 3, 4, 1, 1.5}));

    // Removing link0 moves link0 on; the next link becomes current.
    l->link = l->link0;
    EXPECT_EQ(kv_list_remove(l), 0);
    EXPECT_EQ(order_of(l), V({1.5, 2, 3, 4}));
    EXPECT_EQ(x_of(l->link->ob), 1.5);
    EXPECT_EQ(kv_check(l), 0);
    while (l->length > 0) EXPECT_EQ(kv_list_remove(l), 0);
    EXPECT_EQ(l->link0, nullptr);
    EXPECT_EQ(l->link, nullptr);
    EXPECT_EQ(kv_list_remove(l), 0);  // empty: nothing to do
    EXPECT_EQ(kv_list_next_ob(l), nullptr);
    EXPECT_EQ(kv_check(l), 0);
    del(l);
    kv_list_add(nullptr, nullptr, 1);  // nothing happens
    EXPECT_EQ(kv_list_remove(nullptr), -1);
}

TEST(ObjectList, OwnershipDecidesWhatIsDeleted)
{
    // An unowned member outlives the list; ASan reports a double free or a
    // leak if ownership goes wrong.
    KV_POINT* outside = make_point({9, 9});
    KV_LIST* l = new_list();
    kv_list_add(l, outside, 0);
    kv_list_add(l, make_point({1, 1}), 1);
    kv_list_add(l, nullptr, 1);             // a null member is allowed
    kv_list_add(l, make_point({2, 2}), 3);  // odd flag: owned
    EXPECT_EQ(l->link->owned, 1);
    EXPECT_EQ(kv_check(l), 0);
    EXPECT_EQ(del(l), 0);
    EXPECT_EQ(outside->array[0], 9.0);
    del(outside);
}

TEST(ObjectList, CheckMessagesOnCorruptedRings)
{
    struct Case {
        const char* name;
        int message;
        void (*corrupt)(KV_LIST*);
    } cases[] = {
        {"negative length", 2, [](KV_LIST* l) { l->length = -1; }},
        {"length 0 with link0", 3, [](KV_LIST* l) { l->length = 0; }},
        {"length 0 with link", 4,
         [](KV_LIST* l) {
             l->length = 0;
             l->link0 = nullptr;
         }},
        {"no link0", 5, [](KV_LIST* l) { l->link0 = nullptr; }},
        {"bad member", 6, [](KV_LIST* l) { static_cast<KV_POINT*>(l->link0->next->ob)->dim = -1; }},
        {"null next", 7, [](KV_LIST* l) { l->link0->next = nullptr; }},
        {"null prev", 8, [](KV_LIST* l) { l->link0->prev = nullptr; }},
        {"next->prev", 9, [](KV_LIST* l) { l->link0->next->prev = l->link0->next; }},
        {"prev->next", 10, [](KV_LIST* l) { l->link0->prev->next = l->link0->prev; }},
        {"too long", 11, [](KV_LIST* l) { l->length = 4; }},
        {"too short", 11, [](KV_LIST* l) { l->length = 2; }},
        {"foreign current link", 12,
         [](KV_LIST* l) {
             static KV_LIST_LINK foreign{};
             l->link = &foreign;
         }},
    };
    for (const auto& c : cases) {
        KV_LIST* l = point_list({1, 2, 3});
        KV_LIST saved = *l;
        std::vector<KV_LIST_LINK*> at;
        std::vector<KV_LIST_LINK> links;
        KV_LIST_LINK* k = l->link0;
        for (int i = 0; i < 3; ++i, k = k->next) {
            at.push_back(k);
            links.push_back(*k);
        }
        KV_POINT* second = static_cast<KV_POINT*>(at[1]->ob);
        const int dim = second->dim;
        c.corrupt(l);
        EXPECT_EQ(kv_check(l), c.message) << c.name;
        // Without a count or a first link there is no member to walk to.
        if (c.message <= 5) {
            EXPECT_EQ(kv_get_component(l, 1), nullptr) << c.name;
        }
        // Put everything back before the delete.
        second->dim = dim;
        for (int i = 0; i < 3; ++i) *at[i] = links[i];
        *l = saved;
        EXPECT_EQ(kv_check(l), 0) << c.name;
        del(l);
    }
}

TEST(ObjectList, CompareCopyAndPrint)
{
    KV_LIST* a = point_list({1, 2, 3});
    KV_LIST* b = point_list({1, 2, 3});
    EXPECT_EQ(kv_compare(a, b), 0);
    static_cast<KV_POINT*>(b->link0->next->ob)->array[1] = 5;
    EXPECT_EQ(kv_compare(a, b), 502);
    KV_LIST* c = point_list({1, 2});
    EXPECT_EQ(kv_compare(a, c), 501);

    // A copy owns copies of every member, owned or not.
    KV_POINT* outside = make_point({7, 0});
    kv_list_add(c, outside, 0);
    KV_LIST* copy = static_cast<KV_LIST*>(kv_copy(c));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(kv_compare(c, copy), 0);
    KV_LIST_LINK* k = copy->link0;
    for (int i = 0; i < copy->length; ++i, k = k->next) {
        EXPECT_EQ(k->owned, 1);
        EXPECT_NE(k->ob, outside);
    }
    {
        kvtest::PrintCapture cap;
        EXPECT_EQ(kv_print(copy, 1), 0);
        EXPECT_NE(cap.text().find("The list has 3 links and dimension 2.\n"), std::string::npos)
            << cap.text();
        cap.clear();
        EXPECT_EQ(kv_print(copy, 2), 0);
        EXPECT_NE(cap.text().find("CLASS: KV_POINT"), std::string::npos);
    }
    EXPECT_GE(kv_mem_size(copy), sizeof(KV_LIST) + 3 * sizeof(KV_LIST_LINK));
    del(copy);
    del(a);
    del(b);
    del(c);
    del(outside);
}

TEST(ObjectList, StreamRoundTripOwnsEverything)
{
    KV_POINT* p = make_point({1, 2, 3});
    KV_POINT* q = make_point({4, 5});
    KV_LIST* l = new_list();
    kv_list_add(l, p, 0);
    kv_list_add(l, q, 0);
    KV_LIST* inner = point_list({8, 9});
    kv_list_add(l, inner, 1);
    KV_MEMBUF* buf = kv_write_to_buf(l);
    ASSERT_NE(buf, nullptr);
    KV_LIST* back = static_cast<KV_LIST*>(kv_read_from_buf(buf));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(kv_compare(l, back), 0);
    EXPECT_EQ(back->length, 3);
    EXPECT_EQ(back->dim, 3);
    KV_LIST_LINK* k = back->link0;
    for (int i = 0; i < 3; ++i, k = k->next) EXPECT_EQ(k->owned, 1);
    KV_MEMBUF* again = kv_write_to_buf(back);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->nbytes, buf->nbytes);
    EXPECT_EQ(std::memcmp(again->data, buf->data, static_cast<size_t>(buf->nbytes)), 0);

    // Every truncation of the stream fails cleanly.
    for (int32_t cut = 0; cut < buf->nbytes; ++cut) {
        KV_MEMBUF part = {cut, buf->data};
        KV_OB* ob = kv_read_from_buf(&part);
        EXPECT_EQ(ob, nullptr) << cut;
        del(ob);
    }
    kv_buf_free(&buf);
    kv_buf_free(&again);
    del(back);
    // A null member cannot be written.
    kv_list_add(l, nullptr, 1);
    EXPECT_EQ(kv_write_to_buf(l), nullptr);
    del(l);
    del(p);
    del(q);
}

TEST(ObjectList, TransformsLeaveOutsideObjectsAlone)
{
    KV_POINT* outside = make_point({1, 1, 1});
    KV_LIST* l = new_list();
    kv_list_add(l, outside, 0);
    kv_list_add(l, make_point({2, 0}), 1);
    const double v[3] = {10, 20, 30};
    EXPECT_EQ(kv_translate(l, v), 0);
    EXPECT_EQ(outside->array[0], 1.0);  // untouched
    KV_LIST_LINK* k = l->link0;
    EXPECT_NE(k->ob, outside);
    EXPECT_EQ(k->owned, 1);
    EXPECT_EQ(x_of(k->ob), 11.0);
    EXPECT_EQ(x_of(k->next->ob), 12.0);
    const double o[3] = {0, 0, 0};
    EXPECT_EQ(kv_scale(l, o, 2.0), 0);
    EXPECT_EQ(x_of(k->ob), 22.0);
    del(l);
    del(outside);
}

TEST(ObjectList, BoxAndDimension)
{
    // dim follows the first member; the box covers the largest dimension,
    // with a 2-D member lying in z = 0.
    KV_LIST* l = new_list();
    kv_list_add(l, make_point({1, 5}), 1);
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(l, lo, hi), 0);
    EXPECT_EQ(lo[0], 1.0);
    EXPECT_EQ(hi[1], 5.0);
    kv_list_add(l, make_point({-2, 3, 7}), 1);
    EXPECT_EQ(l->dim, 3);
    EXPECT_EQ(kv_dim(l), 2);
    ASSERT_EQ(kv_get_box(l, lo, hi), 0);
    EXPECT_EQ(lo[0], -2.0);
    EXPECT_EQ(hi[0], 1.0);
    EXPECT_EQ(lo[1], 3.0);
    EXPECT_EQ(hi[1], 5.0);
    EXPECT_EQ(lo[2], 0.0);
    EXPECT_EQ(hi[2], 7.0);
    // Moving the members makes the box follow on the next request (the
    // 3-D member stays: the vector has the list's two coordinates).
    const double v[2] = {1, 1};
    EXPECT_EQ(kv_translate(l, v), -1);
    ASSERT_EQ(kv_get_box(l, lo, hi), 0);
    EXPECT_EQ(hi[0], 2.0);
    EXPECT_EQ(hi[1], 6.0);
    EXPECT_EQ(lo[0], -2.0);
    del(l);
    // Mixed dimensions: the caller's vectors and matrices follow the first
    // member, so a member with more coordinates is left alone (and counts as
    // failed) rather than read past them.
    KV_LIST* mixed = new_list();
    kv_list_add(mixed, make_point({1, 1}), 1);
    kv_list_add(mixed, make_point({1, 1, 1}), 1);
    const double m16[16] = {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    EXPECT_EQ(kv_transform_4x4(mixed, m16), -1);
    EXPECT_EQ(x_of(mixed->link0->ob), 0.0);  // (1, 1) turned and moved to (0, 3)
    EXPECT_EQ(x_of(mixed->link0->next->ob), 1.0);
    const double v2[2] = {1, 1};
    EXPECT_EQ(kv_translate(mixed, v2), -1);
    EXPECT_EQ(x_of(mixed->link0->next->ob), 1.0);
    del(mixed);
    KV_LIST* empty = new_list();
    EXPECT_EQ(kv_obj_box(empty), nullptr);
    EXPECT_EQ(kv_dim(empty), -1);
    del(empty);
}

}  // namespace

}  // namespace kv_list_test
