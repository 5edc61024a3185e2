// Display lists whose lines are slots of the shared chord pool: what each
// operation on such a list leaves, and that its slot goes back.
#include "view/dlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace dlist_pool_test {

namespace {

const DLINE kLines[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {-9, -8, 10, 11}};

bool Holds(const DLIST* d, const DLINE* lines, int n)
{
    return d->numlines == n && (n == 0 || memcmp(d->lines, lines, sizeof(DLINE) * n) == 0);
}

// Each row: what is done to a list that holds kLines in a pool slot (kept
// for stamp 7), and what it holds after.
struct Case {
    const char* what;
    int (*op)(DLIST*);
    int rc;
    int lines;  // kLines[0 .. lines) kept
    int maxlines;
    int pooled;
    bool forgotten;  // the kept lines forgotten
};

TEST(DlistPool, PooledLinesUnderEachOperation)
{
    const Case cases[] = {
        {"nothing to pool", [](DLIST* d) { return SetDlistLinesPooled(d, kLines, 0); }, 0, 3, 3, 1,
         false},
        {"pooled again", [](DLIST* d) { return SetDlistLinesPooled(d, kLines, 2); }, 1, 2, 2, 1,
         true},
        {"grown", [](DLIST* d) { return GrowDlistLines(d, 5); }, 1, 3, 8, 0, true},
        {"appended to",
         [](DLIST* d) {
             const DLINE more{0, 0, 1, 1};
             return AddDline(d, &more) && d->numlines-- == 4 ? 1 : 0;
         },
         1, 3, 3 + kDlistGrowth, 0, true},
        {"cut by one and shrunk",
         [](DLIST* d) {
             --d->numlines;
             return ShrinkDlistLines(d);
         },
         1, 2, 2, 1, true},
        {"emptied and shrunk",
         [](DLIST* d) {
             ClearDlistContents(d);
             return ShrinkDlist(d);
         },
         1, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int blocks = DlistPoolBlocks();
        DLIST* chain = nullptr;
        DLIST* d = NewDlist(&chain, nullptr, 0, 0);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(SetDlistLinesPooled(d, kLines, 3), 1);
        d->stamp = 7, d->kept = 3;
        EXPECT_EQ(c.op(d), c.rc);
        EXPECT_TRUE(Holds(d, kLines, c.lines));
        EXPECT_EQ(d->maxlines, c.maxlines);
        EXPECT_EQ(d->pooledlines, c.pooled);
        EXPECT_EQ(d->stamp == 0, c.forgotten);
        if (c.maxlines == 0) {
            EXPECT_EQ(d->lines, nullptr);
        }
        FreeDlists(&chain);
        EXPECT_EQ(DlistPoolBlocks(), blocks);
    }
}

// Lists filled one after another lie one after another in a block; a
// request larger than a block gets one of its own, and each block goes
// back with its last slot.
TEST(DlistPool, SlotsFollowEachOtherAndBlocksGoBack)
{
    const size_t was = SetDlistPoolBlockBytes(1024);
    const int blocks = DlistPoolBlocks();
    DLIST* chain = nullptr;
    std::vector<DLIST*> lists;
    for (int i = 0; i < 4; ++i)
        lists.push_back(NewDlist(&chain, (VIEWPORT*)(intptr_t)(i + 1), 0, 0));
    std::vector<DLINE> big(200, DLINE{1, 1, 2, 2});  // more than a block
    ASSERT_EQ(SetDlistLinesPooled(lists[0], kLines, 2), 1);
    ASSERT_EQ(SetDlistLinesPooled(lists[1], kLines, 3), 1);
    ASSERT_EQ(SetDlistLinesPooled(lists[2], big.data(), (int)big.size()), 1);
    ASSERT_EQ(SetDlistLinesPooled(lists[3], kLines, 1), 1);
    // A slot is the lines after the block's address.
    EXPECT_EQ((const char*)lists[1]->lines, (const char*)(lists[0]->lines + 2) + sizeof(void*));
    EXPECT_EQ((const char*)lists[3]->lines, (const char*)(lists[1]->lines + 3) + sizeof(void*));
    const int with = DlistPoolBlocks();
    EXPECT_GT(with, blocks);
    FreeDlistForViewport(&chain, (VIEWPORT*)(intptr_t)3);
    EXPECT_EQ(DlistPoolBlocks(), with - 1);  // the big one's own block
    FreeDlists(&chain);
    EXPECT_EQ(DlistPoolBlocks(), blocks);
    SetDlistPoolBlockBytes(was);
}

}  // namespace

}  // namespace dlist_pool_test
