// The binary STL batch entry, which packs facets four at a time in vector
// lanes straight into 256 KB blocks: its bytes against the one-facet entry
// (a separate, scalar normal) for every batch length, across block
// boundaries, through the transform, on both the 128-bit and the 256-bit
// path; and streams that fail at a block boundary or inside one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gk/mesh_stl.h"
#include "gk_io_fixture.h"

namespace stl51_test {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kBlock = 5243;  // facets in a 256 KB block
constexpr int kSmall = 1311;  // facets in the 64 KB block of short batches

struct Mesh {
    std::vector<double> xyz;
    std::vector<int> tri;
};

// Nodes with the values that steer the normal's branches: signed zeros,
// repeated coordinates (coincident and collinear points), small integers
// (edges of equal length), NaN, infinities, huge and tiny magnitudes.
Mesh awkward_mesh(int nodes, int facets, unsigned seed)
{
    Mesh m;
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-30, 30), kind(0, 19), node(0, nodes - 1);
    for (int i = 0; i < nodes; ++i)
        for (int c = 0; c < 3; ++c) {
            double v = unit(g) * std::ldexp(1.0, exponent(g));
            switch (kind(g)) {
            case 0: v = 0.0; break;
            case 1: v = -0.0; break;
            case 2: v = i > 0 ? m.xyz[3 * (i - 1) + c] : v; break;
            case 3: v = std::numeric_limits<double>::quiet_NaN(); break;
            case 4: v = -std::numeric_limits<double>::infinity(); break;
            case 5: v = 1e300; break;
            case 6:
            case 7:
            case 8: v = std::round(4 * unit(g)); break;
            default: break;
            }
            m.xyz.push_back(v);
        }
    for (int t = 0; t < facets; ++t) {
        int a = node(g), b = node(g), c = node(g);
        const int k = kind(g);
        if (k == 0) b = a;
        if (k == 1) c = b;
        if (k == 2) b = c = a;
        m.tri.insert(m.tri.end(), {a, b, c});
    }
    return m;
}

// A strip winding round a cone: ordinary facets, neighbours sharing nodes.
Mesh strip_mesh(int facets)
{
    Mesh m;
    for (int i = 0; i < facets + 2; ++i) {
        const double a = 0.01 * i;
        m.xyz.insert(m.xyz.end(), {std::cos(a) * (1 + a), std::sin(a), 0.3 * a - 2});
    }
    for (int t = 0; t < facets; ++t) m.tri.insert(m.tri.end(), {t, t + 2 - t % 2, t + 1 + t % 2});
    return m;
}

// The facets' bytes (after the header) written one facet at a time, or as
// batches of the given lengths one after another.
Bytes facet_bytes(const Mesh& m, const double* xform, const std::vector<int>& batches)
{
    FILE* f = std::tmpfile();
    GK_STL_FILE stl;
    EXPECT_EQ(GK_STL_Begin(1, f, xform != nullptr, xform, &stl), 0);
    int at = 0;
    for (int n : batches) {
        if (n < 0) {  // one facet at a time
            for (int t = at; t < at - n; ++t) {
                const int* v = &m.tri[3 * static_cast<size_t>(t)];
                EXPECT_EQ(GK_STL_AddFacet(&m.xyz[3 * static_cast<size_t>(v[0])],
                                          &m.xyz[3 * static_cast<size_t>(v[1])],
                                          &m.xyz[3 * static_cast<size_t>(v[2])], &stl),
                          0);
            }
            at -= n;
        } else {
            EXPECT_EQ(GK_STL_AddFacets(m.xyz.data(), m.tri.data() + 3 * static_cast<size_t>(at), n,
                                       &stl),
                      0);
            at += n;
        }
    }
    EXPECT_EQ(stl.facet_count, at);
    EXPECT_EQ(GK_STL_End(&stl), 0);
    Bytes b = gktest::contents(f);
    std::fclose(f);
    EXPECT_EQ(b.size(), 84 + 50 * static_cast<size_t>(at));
    if (b.size() >= 84) b.erase(b.begin(), b.begin() + 84);
    return b;
}

bool is_nan(const unsigned char* b)
{
    const std::uint32_t bits =
        b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return (bits & 0x7f800000u) == 0x7f800000u && (bits & 0x007fffffu) != 0;
}

// The first facet whose bytes differ, the facet count when none does.  A
// NaN normal component (from NaN or infinite coordinates) matches any NaN:
// which NaN an operation with two NaN operands passes on follows the
// compiler's operand order, in either entry.
size_t first_difference(const Bytes& a, const Bytes& b)
{
    for (size_t k = 0; k < a.size() / 50; ++k) {
        const unsigned char *p = &a[50 * k], *q = &b[50 * k];
        for (int i = 0; i < 50; ++i)
            if (p[i] != q[i] && !(i < 12 && is_nan(p + i / 4 * 4) && is_nan(q + i / 4 * 4)))
                return k;
    }
    return a.size() / 50;
}

class GkStlBatch : public testing::Test {
protected:
    void TearDown() override { GK_STL_Wide(1); }
};

// Every batch, cut any way and on either path, writes the bytes the
// one-facet entry writes: normals by the same comparisons and roundings
// (ties between edge lengths, zero and NaN normals included), vertices
// rounded alike, the attribute word zero.
TEST_F(GkStlBatch, BatchesWriteTheBytesOfSingleFacets)
{
    const double turn[16] = {0.6, -0.8, 0, 10, 0.8, 0.6, 0, -20, 0, 0, 2, 1e-3, 0, 0, 0, 1};
    const Mesh awkward = awkward_mesh(300, 2 * kBlock + 9, 7);
    const Mesh strip = strip_mesh(2 * kBlock + 9);
    // Eleven facets in arrays of exactly their size: a batch that starts at
    // the first facet or ends at the last may read nothing beside them.
    Mesh exact = strip_mesh(11);
    exact.xyz.shrink_to_fit();
    exact.tri.shrink_to_fit();
    const struct {
        const char* name;
        const Mesh* mesh;
        const double* xform;
        std::vector<int> batches;  // lengths in turn
    } cases[] = {
        {"one to nine facets", &awkward, nullptr, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"one to nine, transformed", &awkward, turn, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"the small block and one more", &awkward, nullptr, {kSmall, kSmall + 1}},
        {"a whole block, then one past it", &awkward, nullptr, {kBlock, kBlock + 1}},
        {"two blocks and an odd tail", &awkward, nullptr, {2 * kBlock + 7}},
        {"two blocks and an odd tail, transformed", &awkward, turn, {2 * kBlock + 5}},
        {"a strip across two blocks", &strip, nullptr, {2 * kBlock + 9}},
        {"a strip, transformed", &strip, turn, {kBlock + 3}},
        {"batches between single facets", &strip, turn, {3, -2, 6, -1, 5}},
        {"batches at the ends of their arrays", &exact, nullptr, {4, 7}},
        {"at the ends, transformed", &exact, turn, {8, 3}},
    };
    for (const auto& c : cases) {
        int total = 0;
        for (int n : c.batches) total += n < 0 ? -n : n;
        const Bytes single = facet_bytes(*c.mesh, c.xform, {-total});
        for (int wide : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (wide ? ", 256-bit" : ", 128-bit"));
            GK_STL_Wide(wide);
            const Bytes batch = facet_bytes(*c.mesh, c.xform, c.batches);
            ASSERT_EQ(batch.size(), single.size());
            EXPECT_EQ(first_difference(batch, single), batch.size() / 50);
        }
    }
}

// A stream that takes room bytes, fails once, and would take bytes again:
// the batch stops at the block that failed (nothing after it could leave a
// gap), answers -1 and counts the facets that reached the stream whole.
TEST_F(GkStlBatch, AFailedBlockEndsTheBatch)
{
    const Mesh strip = strip_mesh(3 * kBlock);
    const Bytes whole = facet_bytes(strip, nullptr, {-(3 * kBlock)});
    const struct {
        const char* name;
        int facets;     // in the batch
        size_t room;    // bytes past the header
        int counted;    // facets counted afterwards
    } cases[] = {
        {"inside a short batch's block", 7, 50 * 5 + 17, 5},
        {"in the last facet of a short batch", 7, 50 * 6 + 49, 6},
        {"inside the first large block", 3 * kBlock, 50 * 1400 + 20, 1400},
        {"one byte into the second block", 3 * kBlock, 50 * kBlock + 1, kBlock},
        {"inside the odd tail", 2 * kBlock + 3, 50 * (2 * kBlock + 1) + 30, 2 * kBlock + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gktest::FlakyStream flaky(84 + c.room);
        FILE* f = flaky.open();
        ASSERT_TRUE(f);
        GK_STL_FILE stl;
        ASSERT_EQ(GK_STL_Begin(1, f, 0, nullptr, &stl), 0);
        EXPECT_EQ(GK_STL_AddFacets(strip.xyz.data(), strip.tri.data(), c.facets, &stl), -1);
        EXPECT_EQ(stl.facet_count, c.counted);
        std::fclose(f);
        ASSERT_EQ(flaky.got.size(), 84 + c.room);
        EXPECT_TRUE(std::equal(flaky.got.begin() + 84, flaky.got.end(), whole.begin()));
    }
}

}  // namespace

}  // namespace stl51_test
