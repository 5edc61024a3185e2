// LIST, the growable array: growth steps, the operations' edge cases, and
// long random runs checked against std::vector as the oracle.
#include "core/list.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

namespace core_list_test {

namespace {

// Reads each item back through GetListItem rather than from data directly, so every comparison
// also exercises the index lookup. The cast to int* holds only for a list initialised with
// sizeof(int).
std::vector<int> Contents(const LIST& l)
{
    std::vector<int> v;
    for (int i = 0; i < l.count; ++i) v.push_back(*static_cast<int*>(GetListItem(&l, i)));
    return v;
}

// The block exists exactly when capacity is above 0; count may be 0 while a block is still held.
// EXPECT is used so that a broken rule is reported and the caller still reaches FreeList.
void ExpectInvariants(const LIST& l)
{
    EXPECT_GE(l.count, 0);
    EXPECT_LE(l.count, l.capacity);
    EXPECT_EQ(l.data == nullptr, l.capacity == 0);
}

TEST(List, GrowsByItsStep)
{
    struct Case {
        int step;
        std::vector<int> capacities;  // after each of the first additions
    } cases[] = {
        {3, {3, 3, 3, 6, 6, 6, 9}},
        {0, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 20}},  // 0 stands for 10
        {1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        LIST l;
        // InitList gives back the step as it was passed, so 0 comes back as 0 even though growth
        // then goes by 10.
        EXPECT_EQ(InitList(&l, sizeof(int), c.step), c.step);
        EXPECT_EQ(l.data, nullptr) << "nothing is allocated before the first addition";
        for (size_t i = 0; i < c.capacities.size(); ++i) {
            int v = (int)i;
            ASSERT_EQ(AddListItem(&l, &v), 1);
            // With step 3, additions 1 to 3 fit in 3 places, the 4th raises the capacity to 6 and
            // the 7th to 9.
            EXPECT_EQ(l.capacity, c.capacities[i]) << "step " << c.step << ", addition " << i + 1;
        }
        FreeList(&l);
    }
}

TEST(List, EdgeCasesOfEachOperation)
{
    LIST l;
    InitList(&l, sizeof(int), 4);
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(GetListItem(&l, 0), nullptr);
    ASSERT_EQ(AddListItem(&l, &a), 1);
    EXPECT_EQ(GetListItem(&l, 1), nullptr) << "i == count";
    EXPECT_EQ(GetListItem(&l, -1), nullptr);

    EXPECT_EQ(InsertListItem(&l, &b, 2), 0) << "count + 1 is out of range";
    EXPECT_EQ(InsertListItem(&l, &b, -1), 0);
    EXPECT_EQ(InsertListItem(&l, &b, 1), 1) << "count appends";
    // The list is {1, 2} here, so inserting 3 at index 0 moves both items up and gives {3, 1, 2}.
    EXPECT_EQ(InsertListItem(&l, &c, 0), 1);
    EXPECT_EQ(Contents(l), (std::vector<int>{3, 1, 2}));

    RemoveListItem(&l, 3);  // out of range: nothing
    RemoveListItem(&l, -1);
    EXPECT_EQ(Contents(l), (std::vector<int>{3, 1, 2}));
    RemoveListItem(&l, 1);
    EXPECT_EQ(Contents(l), (std::vector<int>{3, 2}));
    // The higher index goes first: removing 0 first would leave one item, and index 1 would then
    // be out of range and remove nothing.
    RemoveListItem(&l, 1);
    RemoveListItem(&l, 0);
    EXPECT_EQ(l.count, 0);
    EXPECT_NE(l.data, nullptr) << "removing the only element keeps the block";

    ASSERT_EQ(ShrinkList(&l), 1);
    EXPECT_EQ(l.data, nullptr) << "shrinking an empty list frees its block";
    EXPECT_EQ(l.capacity, 0);

    // Growth by the step of 4 gives three items a capacity of 4, so the 3 expected after
    // ShrinkList shows that the spare place was given up.
    for (int v : {7, 8, 9}) AddListItem(&l, &v);
    ASSERT_EQ(ShrinkList(&l), 1);
    EXPECT_EQ(l.capacity, 3);
    EXPECT_EQ(Contents(l), (std::vector<int>{7, 8, 9}));

    FreeList(&l);
    EXPECT_EQ(l.element_size, (int)sizeof(int)) << "the element size survives FreeList";
    EXPECT_EQ(l.grow_step, 4);
    ASSERT_EQ(AddListItem(&l, &a), 1) << "a freed list is used again without InitList";
    EXPECT_EQ(Contents(l), (std::vector<int>{1}));
    FreeList(&l);
}

TEST(List, FailedGrowthLeavesTheListAsItWas)
{
    LIST l;
    InitList(&l, sizeof(int), 2);
    int v = 5;
    AddListItem(&l, &v);
    AddListItem(&l, &v);
    // Both places are in use before the refused calls, so the checks below can show that neither
    // the capacity nor the items changed.
    EXPECT_EQ(GrowList(&l, -1), 0);
    EXPECT_EQ(GrowList(nullptr, 1), 0);
    EXPECT_EQ(GrowList(&l, INT_MAX), 0) << "a size that cannot be represented is refused";
    EXPECT_EQ(l.capacity, 2);
    EXPECT_EQ(Contents(l), (std::vector<int>{5, 5}));
    ExpectInvariants(l);
    FreeList(&l);
}

TEST(List, RandomOperationsMatchAVector)
{
    for (int step : {0, 1, 3, 7}) {
        // A fixed seed for each step makes a failing run repeat exactly.
        std::mt19937 rng(1234u + (unsigned)step);
        LIST l;
        InitList(&l, sizeof(int), step);
        std::vector<int> model;
        for (int k = 0; k < 3000; ++k) {
            int v = (int)rng();
            // For 5 items this gives -1 to 5: one index below the range, the valid ones, and 5
            // itself, which is good for inserting but not for removing. An empty model gives 0,
            // where an insertion appends and a removal does nothing.
            int i = model.empty() ? 0 : (int)(rng() % (model.size() + 2)) - 1;
            switch (rng() % 5) {
            case 0:
            case 1:
                ASSERT_EQ(AddListItem(&l, &v), 1);
                model.push_back(v);
                break;
            case 2: {
                int ok = InsertListItem(&l, &v, i);
                bool valid = i >= 0 && i <= (int)model.size();
                ASSERT_EQ(ok, valid ? 1 : 0);
                if (valid) model.insert(model.begin() + i, v);
                break;
            }
            case 3:
                RemoveListItem(&l, i);
                // RemoveListItem gets the index as drawn, but erasing outside a vector is
                // undefined, so the model needs this test.
                if (i >= 0 && i < (int)model.size()) model.erase(model.begin() + i);
                break;
            default:
                // Shrinks about once in 40 operations, which makes later growth start from a
                // capacity equal to the count. The model has nothing to do, since shrinking must
                // not change the items.
                if (rng() % 8 == 0) {
                    ASSERT_EQ(ShrinkList(&l), 1);
                }
                break;
            }
            // The count is compared after every operation, to stop at the first difference; the
            // items are compared once, after all 3000.
            ASSERT_EQ(l.count, (int)model.size());
        }
        EXPECT_EQ(Contents(l), model) << "step " << step;
        ExpectInvariants(l);
        FreeList(&l);
    }
}

}  // namespace

}  // namespace core_list_test
