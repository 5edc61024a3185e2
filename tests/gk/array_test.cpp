// Heap sorts against std::sort, and matrix transposes against element-wise
// index arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gk/array.h"
#include "gk/error.h"
#include "gk_test_util.h"

namespace array_test {

namespace {

// Records of `size` bytes whose key is their first byte (so duplicate keys
// abound) and whose other bytes identify the record.
int by_first_byte(const void* a, const void* b)
{
    return static_cast<int>(*static_cast<const unsigned char*>(a)) -
           static_cast<int>(*static_cast<const unsigned char*>(b));
}

int by_value(void* context, int i, int j)
{
    const double* v = static_cast<const double*>(context);
    return v[i] < v[j] ? -1 : v[i] > v[j] ? 1 : 0;
}

}  // namespace

// Random tables of every record size from 1 to 100 bytes (across the
// 64-byte stack scratch), with many duplicate keys: the keys come out in
// std::sort's order and the records are a permutation of the input.
TEST(GkHeapSort, AgreesWithStdSort)
{
    std::mt19937 rng(3);
    for (int size = 1; size <= 100; ++size) {
        for (int count : {0, 1, 2, 3, 17, 200}) {
            std::vector<std::vector<unsigned char>> recs(count, std::vector<unsigned char>(size));
            for (int i = 0; i < count; ++i) {
                recs[i][0] = static_cast<unsigned char>(rng() % 7);
                for (int k = 1; k < size; ++k) recs[i][k] = static_cast<unsigned char>(rng());
            }
            std::vector<unsigned char> table;
            for (const auto& r : recs) table.insert(table.end(), r.begin(), r.end());
            GK_HeapSort(table.data(), count, size, by_first_byte);
            std::vector<std::vector<unsigned char>> got(count);
            for (int i = 0; i < count; ++i)
                got[i].assign(table.begin() + i * size, table.begin() + (i + 1) * size);
            auto want_keys = recs;
            std::sort(want_keys.begin(), want_keys.end(),
                      [](const auto& a, const auto& b) { return a[0] < b[0]; });
            for (int i = 0; i < count; ++i) ASSERT_EQ(got[i][0], want_keys[i][0]) << size;
            auto a = got, b = recs;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            ASSERT_EQ(a, b) << "records lost or corrupted, size " << size;
        }
    }
}

// The index sort orders indices by the caller's values; method 1 asks for
// quick sort, gets the same heap sort and one warning.
TEST(GkHeapSort, IndexSort)
{
    std::mt19937 rng(5);
    std::vector<double> v(300);
    for (double& x : v) x = static_cast<double>(rng() % 50);
    std::vector<int> want(v.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<int>(i);
    std::stable_sort(want.begin(), want.end(), [&](int i, int j) { return v[i] < v[j]; });

    gktest::ReportCapture cap;
    std::vector<int> idx0(v.size(), -1), idx1(v.size(), -1);
    const int warnings = GK_GetWarningCount();
    GK_SortIndex(0, v.data(), idx0.data(), static_cast<int>(v.size()), by_value);
    EXPECT_EQ(GK_GetWarningCount(), warnings);
    GK_SortIndex(1, v.data(), idx1.data(), static_cast<int>(v.size()), by_value);
    EXPECT_EQ(GK_GetWarningCount(), warnings + 1);
    EXPECT_TRUE(cap.saw("quick sort not implemented - using heap sort."));
    EXPECT_EQ(idx0, idx1);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[idx0[i]], v[want[i]]);
    auto perm = idx0;
    std::sort(perm.begin(), perm.end());
    for (size_t i = 0; i < perm.size(); ++i) EXPECT_EQ(perm[i], static_cast<int>(i));
}

TEST(GkTransposeMatrix, InPlaceAndIntoAnotherArray)
{
    // The examples: 2 x 3 in place, 1 x 5 into another array.
    double m[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(GK_TransposeMatrix(2, 3, sizeof(double), m, m), GK_SUCCESS);
    EXPECT_EQ(std::vector<double>(m, m + 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    const double row[5] = {1, 2, 3, 4, 5};
    double out[5] = {};
    ASSERT_EQ(GK_TransposeMatrix(1, 5, sizeof(double), row, out), GK_SUCCESS);
    EXPECT_EQ(std::vector<double>(out, out + 5), std::vector<double>(row, row + 5));

    // Element sizes that are not doubles, matrices beyond the 8192-byte
    // stack scratch, in place and not.
    std::mt19937 rng(9);
    struct Case {
        int rows, cols, size;
    } cases[] = {{3, 7, 1}, {5, 4, 3}, {40, 30, 8}, {33, 65, 24}, {7, 1, 5}, {64, 64, 4}};
    for (const auto& c : cases) {
        const size_t bytes = static_cast<size_t>(c.rows) * c.cols * c.size;
        std::vector<unsigned char> src(bytes);
        for (auto& b : src) b = static_cast<unsigned char>(rng());
        std::vector<unsigned char> want(bytes);
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.cols; ++j)
                std::memcpy(&want[(j * c.rows + i) * c.size], &src[(i * c.cols + j) * c.size],
                            c.size);
        std::vector<unsigned char> dst(bytes, 0);
        ASSERT_EQ(GK_TransposeMatrix(c.rows, c.cols, c.size, src.data(), dst.data()), GK_SUCCESS);
        EXPECT_EQ(dst, want);
        ASSERT_EQ(GK_TransposeMatrix(c.rows, c.cols, c.size, src.data(), src.data()), GK_SUCCESS);
        EXPECT_EQ(src, want);
    }

    gktest::ReportCapture cap;
    const char* text =
        "ILLEGAL INPUT: row_count < 1 || column_count < 1 || element_size < 1 || !pSource || "
        "!pDestination";
    EXPECT_EQ(GK_TransposeMatrix(0, 3, 8, m, m), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_TransposeMatrix(2, 3, 0, m, m), GK_ILLEGAL_INPUT);
    EXPECT_EQ(GK_TransposeMatrix(2, 3, 8, nullptr, m), GK_ILLEGAL_INPUT);
    EXPECT_TRUE(cap.saw(text));
}

}  // namespace array_test
