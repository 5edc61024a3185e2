// The binary STL batch entry on batches of many 256 KB blocks: the bytes
// the one-facet entry writes, in order, with batches and single facets
// mixed on one stream; and a stream that fails anywhere, a block boundary
// included, ending the batch with the whole facets counted and nothing
// written after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gk/mesh_stl.h"
#include "gk_io_fixture.h"

namespace stl51_large_test {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kBlock = 5243;          // facets in a 256 KB block
constexpr int kMany = 4;  // blocks that make a large batch

struct Mesh {
    std::vector<double> xyz;
    std::vector<int> tri;
};

// A jittered grid folded into a wave, two facets per cell, every 97th
// facet with a repeated node (a zero normal): neighbours share nodes, and
// every facet differs from the one a block earlier.
Mesh wave_mesh(int facets)
{
    Mesh m;
    const int cols = 301;
    const int rows = facets / (2 * (cols - 1)) + 2;
    std::mt19937 g(51);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.xyz.insert(m.xyz.end(), {c + jitter(g), r + jitter(g),
                                       std::sin(0.1 * c) * std::cos(0.07 * r) + 0.01 * jitter(g)});
    for (int t = 0; t < facets; ++t) {
        const int cell = t / 2, r = cell / (cols - 1), c = cell % (cols - 1);
        const int a = r * cols + c, b = a + 1, d = a + cols, e = d + 1;
        if (t % 97 == 0)
            m.tri.insert(m.tri.end(), {a, b, a});
        else if (t % 2 == 0)
            m.tri.insert(m.tri.end(), {a, b, e});
        else
            m.tri.insert(m.tri.end(), {a, e, d});
    }
    return m;
}

// Vertex k of facet t.
const double* node(const Mesh& m, size_t t, int k)
{
    return &m.xyz[3 * static_cast<size_t>(m.tri[3 * t + k])];
}

// The whole file written to a temporary file: one facet at a time for a
// negative length, else one batch, for each length in turn.
Bytes file_bytes(const Mesh& m, const double* xform, const std::vector<int>& runs)
{
    FILE* f = std::tmpfile();
    GK_STL_FILE stl;
    EXPECT_EQ(GK_STL_Begin(1, f, xform != nullptr, xform, &stl), 0);
    size_t at = 0;
    for (int n : runs) {
        const size_t end = at + static_cast<size_t>(n < 0 ? -n : n);
        if (n > 0) {
            EXPECT_EQ(GK_STL_AddFacets(m.xyz.data(), m.tri.data() + 3 * at, n, &stl), 0);
        }
        for (size_t t = at; n < 0 && t < end; ++t) {
            EXPECT_EQ(GK_STL_AddFacet(node(m, t, 0), node(m, t, 1), node(m, t, 2), &stl), 0);
        }
        at = end;
    }
    EXPECT_EQ(stl.facet_count, static_cast<int>(at));
    EXPECT_EQ(GK_STL_End(&stl), 0);
    Bytes b = gktest::contents(f);
    std::fclose(f);
    return b;
}

// A stream that takes room bytes, then fails one write, then takes bytes
// again, so that a write after the failure shows in got.  The failed write
// answers 0, as a cookie stream must: glibc reads a negative answer as a
// huge count, and a write failing at its first byte then looks complete.
struct FailOnce {
    explicit FailOnce(size_t room_) : room(room_) {}
    size_t room;
    bool failed = false;
    Bytes got;

    static ssize_t write(void* cookie, const char* b, size_t n)
    {
        auto* s = static_cast<FailOnce*>(cookie);
        if (!s->failed) {
            if (s->got.size() == s->room) {
                s->failed = true;
                return 0;
            }
            n = std::min(n, s->room - s->got.size());
        }
        s->got.insert(s->got.end(), b, b + n);
        return static_cast<ssize_t>(n);
    }
    FILE* open()
    {
        cookie_io_functions_t io{};
        io.write = write;
        FILE* f = fopencookie(this, "wb", io);
        if (f) std::setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }
};

class GkStlLarge : public testing::Test {
protected:
    void TearDown() override { GK_STL_Wide(1); }
};

// Large batches, alone, between single facets and one after another, give
// the file the one-facet entry gives, header and count included: blocks
// in order, the short last block, the stream's position after a batch.
TEST_F(GkStlLarge, LargeBatchesWriteTheBytesOfSingleFacets)
{
    const double turn[16] = {0, -1, 0, 3, 1, 0, 0, -4, 0, 0, 1.5, 0.25, 0, 0, 0, 1};
    const struct {
        const char* name;
        const double* xform;
        std::vector<int> runs;
    } cases[] = {
        {"four blocks and one facet", nullptr, {kMany * kBlock + 1}},
        {"ten blocks", nullptr, {2 * kMany * kBlock + 2 * kBlock}},
        {"seven blocks and an odd tail, transformed", turn, {kMany * kBlock + 3 * kBlock + 11}},
        {"large batches between single facets", nullptr, {kMany * kBlock + 7, -3, 5 * kBlock, -1, 9}},
        {"two large batches in a row, transformed", turn, {6 * kBlock + 1, 5 * kBlock - 1}},
    };
    // One mesh holds the facets of the longest case: a run past its end
    // would write whatever lies beyond the vectors.
    auto case_total = [](const std::vector<int>& runs) {
        int total = 0;
        for (int n : runs) total += n < 0 ? -n : n;
        return total;
    };
    int most = 0;
    for (const auto& c : cases) most = std::max(most, case_total(c.runs));
    const Mesh m = wave_mesh(most);
    ASSERT_EQ(m.tri.size(), 3 * static_cast<size_t>(most));
    for (const auto& c : cases) {
        const int total = case_total(c.runs);
        const Bytes single = file_bytes(m, c.xform, {-total});
        ASSERT_EQ(single.size(), 84 + 50 * static_cast<size_t>(total));
        for (int wide : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (wide ? ", 256-bit" : ", 128-bit"));
            GK_STL_Wide(wide);
            const Bytes batch = file_bytes(m, c.xform, c.runs);
            ASSERT_EQ(batch.size(), single.size());
            const auto diff = std::mismatch(batch.begin(), batch.end(), single.begin());
            EXPECT_EQ(diff.first - batch.begin(), static_cast<long>(batch.size()));
        }
    }
}

// Wherever the stream fails (the first block, a block boundary, a later
// block, the last short block), the batch answers -1, counts the facets
// that reached the stream whole, and no later block reaches the stream.
TEST_F(GkStlLarge, AFailedBlockEndsALargeBatch)
{
    const int facets = kMany * kBlock + 3 * kBlock + 21;
    const Mesh m = wave_mesh(facets);
    const Bytes whole = file_bytes(m, nullptr, {-facets});
    const struct {
        const char* name;
        size_t room;  // bytes past the header
        int counted;
    } cases[] = {
        {"inside the first block", 50 * 300 + 7, 300},
        {"at the start of the second block", 50 * kBlock, kBlock},
        {"one byte into the third block", 50 * 2 * kBlock + 1, 2 * kBlock},
        {"in the last byte of a facet", 50 * ((kMany - 1) * kBlock + 4000) + 49, (kMany - 1) * kBlock + 4000},
        {"inside a later block", 50 * (kMany * kBlock + 12) + 25, kMany * kBlock + 12},
        {"inside the short last block", 50 * (facets - 5) + 10, facets - 5},
        {"in the very last facet", 50 * static_cast<size_t>(facets) - 1, facets - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailOnce flaky(84 + c.room);
        FILE* f = flaky.open();
        ASSERT_TRUE(f);
        GK_STL_FILE stl;
        ASSERT_EQ(GK_STL_Begin(1, f, 0, nullptr, &stl), 0);
        EXPECT_EQ(GK_STL_AddFacets(m.xyz.data(), m.tri.data(), facets, &stl), -1);
        EXPECT_EQ(stl.facet_count, c.counted);
        std::fclose(f);
        ASSERT_EQ(flaky.got.size(), 84 + c.room);
        EXPECT_TRUE(std::equal(flaky.got.begin() + 84, flaky.got.end(), whole.begin() + 84));
    }
}

}  // namespace

}  // namespace stl51_large_test
