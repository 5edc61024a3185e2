// Freeing a node list counts the items that lie in its first node's block
// off that block together: every other item (the heap's, another block's)
// must still be freed on its own, a block another list still uses must
// keep exactly that list's items, and a block goes back to the heap with
// its last item (LeakSanitizer and AddressSanitizer check the frees).
#include <gtest/gtest.h>

#include <vector>

#include "kv/eval/curve/kv_node.h"
#include "kv/object/base/kv_alloc.h"

namespace node_list_free51_test {

namespace {

constexpr int kCoord = 4;

// Where each record of a made node comes from.
enum From { kHeap, kFirst, kSecond };

struct Made {
    KV_NODE* head = nullptr;  // the list's first node
    int items = 0;            // nodes
    int in_first = 0, in_second = 0;  // records cut from each block
};

KV_BLOCK* Pick(From f, KV_BLOCK* first, KV_BLOCK* second)
{
    return f == kFirst ? first : f == kSecond ? second : nullptr;
}

// A list of nodes with a point and a knot each, every record from the
// block its letter names (H heap, A first, B second: node, point, knot per
// node); a knot letter '=' shares the previous node's knot.
Made MakeList(const char* spec, KV_BLOCK* a, KV_BLOCK* b)
{
    Made m;
    KV_NODE* last = nullptr;
    double* knot = nullptr;
    auto from = [](char c) { return c == 'A' ? kFirst : c == 'B' ? kSecond : kHeap; };
    auto count = [&](From f) {
        m.in_first += f == kFirst;
        m.in_second += f == kSecond;
    };
    for (const char* p = spec; p[0] && p[1] && p[2]; p += 3) {
        const From fp = from(p[1]);
        auto* Pw = static_cast<double*>(kv_block_alloc(Pick(fp, a, b), sizeof(double) * kCoord));
        count(fp);
        if (p[2] != '=') {
            const From fk = from(p[2]);
            knot = kv_node_new_knot_in(Pick(fk, a, b), static_cast<double>(m.items));
            count(fk);
        }
        const From fn = from(p[0]);
        last = kv_bld_node_in(Pick(fn, a, b), nullptr, last, Pw, knot);
        count(fn);
        if (!m.head) m.head = last;
        ++m.items;
    }
    return m;
}

}  // namespace

// Lists whose records come from one block, from two, from the heap and a
// block mixed, with the first node from the heap or from the other block:
// after the first list is freed the blocks keep exactly the second list's
// items (whose values still read back), and freeing the second frees them.
TEST(NodeListFree51, BlocksKeepExactlyTheItemsOfListsStillAlive)
{
    struct Case {
        const char* name;
        const char* first;   // the list freed first
        const char* second;  // the list freed last
    } cases[] = {
        {"one block", "AAAAA=AAAAAA", "AAAAAA"},
        {"the other block's items inside", "ABBAAAABAAA=", "BBB"},
        {"heap items inside", "AHHHAAAAHAAA", "AAA"},
        {"the first node from the heap", "HAAAAAAAA", "AAAAAA"},
        {"the first node from the other block", "BAAAAA=", "AAABBB"},
        {"every record from the heap", "HHHHHH", "HHH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_BLOCK* a = kv_block_new(kv_bs_block_bytes(3, 8, kCoord));
        KV_BLOCK* b = kv_block_new(kv_bs_block_bytes(3, 8, kCoord));
        ASSERT_TRUE(a && b);
        Made first = MakeList(c.first, a, b);
        Made second = MakeList(c.second, a, b);
        ASSERT_TRUE(first.head && second.head);
        // The builder lets go of the blocks: from here they live with their
        // items.
        KV_BLOCK* blocks[2] = {a, b};
        const int held[2] = {first.in_first + second.in_first, first.in_second + second.in_second};
        for (int i = 0; i < 2; ++i) ASSERT_EQ(kv_block_live(blocks[i]), held[i]);
        kv_block_done(&a);
        kv_block_done(&b);

        kv_node_list_free(&first.head, kCoord);

        EXPECT_EQ(first.head, nullptr);
        if (second.in_first > 0) {
            EXPECT_EQ(kv_block_live(blocks[0]), second.in_first);
        }
        if (second.in_second > 0) {
            EXPECT_EQ(kv_block_live(blocks[1]), second.in_second);
        }
        int i = 0;
        for (KV_NODE* n = second.head; n; n = n->next, ++i) EXPECT_EQ(*n->t, static_cast<double>(i));
        EXPECT_EQ(i, second.items);
        kv_node_list_free(&second.head, kCoord);
    }
}

// A builder still holding the list's block keeps it, empty, until it lets
// go.
TEST(NodeListFree51, AHeldBlockOutlivesItsFreedItems)
{
    KV_BLOCK* a = kv_block_new(kv_bs_block_bytes(3, 4, kCoord));
    ASSERT_NE(a, nullptr);
    Made list = MakeList("AAAAAAAAA", a, nullptr);
    ASSERT_EQ(kv_block_live(a), list.in_first);
    kv_node_list_free(&list.head, kCoord);
    EXPECT_EQ(kv_block_live(a), 0);
    // Still usable for the builder's next record.
    void* more = kv_block_alloc(a, sizeof(double));
    EXPECT_EQ(kv_block_of(more), a);
    kv_release(more);
    kv_block_done(&a);
    EXPECT_EQ(a, nullptr);
}

}  // namespace node_list_free51_test
