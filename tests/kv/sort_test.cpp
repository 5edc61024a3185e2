// Heap sort through callbacks and its front ends, against std::sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kv/eval/numeric/kv_heap_sort.h"

namespace sort_test {

namespace {

// Checks the heap sort's front ends for doubles and index arrays, then the sort itself, which sees
// only positions and reaches the data through swap and compare callbacks. The calls checked for
// status return 1 when there are at least two elements and 0 when there is nothing to order.
TEST(HeapSort, DoublesAgainstStdSort)
{
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> small(-5, 5);
    for (int n = 0; n <= 40; ++n) {
        std::vector<double> a(n);
        // Only 11 values are possible, -2.5 to 2.5 in steps of 0.5, so repeats are certain from n
        // = 12.
        for (auto& v : a) v = small(rng) * 0.5;  // many equal keys
        std::vector<double> want = a;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(kv_sort_doubles(a.data(), n), n < 2 ? 0 : 1);
        EXPECT_EQ(a, want) << n;
    }
    // NaNs sort after every number.
    std::vector<double> a = {3, std::nan(""), -1, 2, std::nan(""), 0};
    kv_sort_doubles(a.data(), 6);
    EXPECT_EQ(a[0], -1.0);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(a[2], 2.0);
    EXPECT_EQ(a[3], 3.0);
    EXPECT_TRUE(std::isnan(a[4]) && std::isnan(a[5]));
}

TEST(HeapSort, Permutations)
{
    const double keys[3] = {3.0, 1.0, 2.0};
    int index[3] = {9, 9, 9};
    EXPECT_EQ(kv_sort_index(keys, index, 3), 1);
    // index[k] is the position of the k-th smallest key: 1.0 sits at 1, 2.0 at 2, 3.0 at 0.
    EXPECT_EQ(std::vector<int>(index, index + 3), std::vector<int>({1, 2, 0}));
    int one = 9;
    EXPECT_EQ(kv_sort_index(keys, &one, 1), 0);
    EXPECT_EQ(one, 0);

    std::mt19937 rng(2);
    std::uniform_int_distribution<int> u(-100, 100);
    std::vector<int> ikeys(57);
    for (auto& k : ikeys) k = u(rng);
    std::vector<int> idx(57);
    kv_sort_index_int(ikeys.data(), idx.data(), 57);
    // Sorted as a copy, since idx must keep its order for the check on neighbouring keys.
    std::vector<int> seen = idx;
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 57; ++i) EXPECT_EQ(seen[i], i);  // a permutation
    for (int i = 1; i < 57; ++i) EXPECT_LE(ikeys[idx[i - 1]], ikeys[idx[i]]);
}

// The callbacks alone decide the order: sort records descending by a field.
struct Rec {
    int key;
    char tag;
};
// The callbacks receive positions only, so they find the array here; it must be set before the
// sort and outlive it.
std::vector<Rec>* records;
void swap_rec(int i, int j)
{
    std::swap((*records)[i], (*records)[j]);
}
// An ascending test yields a descending result: the record for which this is true ends up later.
int before(int i, int j)
{
    return (*records)[i].key < (*records)[j].key;
}

TEST(HeapSort, Callbacks)
{
    std::vector<Rec> r = {{2, 'b'}, {5, 'e'}, {1, 'a'}, {4, 'd'}, {3, 'c'}};
    records = &r;
    EXPECT_EQ(kv_heap_sort(swap_rec, before, 5), 1);
    std::string tags;
    for (const auto& x : r) tags += x.tag;
    EXPECT_EQ(tags, "edcba");
    EXPECT_EQ(kv_heap_sort(swap_rec, before, 1), 0);
}

}  // namespace

}  // namespace sort_test
