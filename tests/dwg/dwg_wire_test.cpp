// The wireframe output against closed forms: drawings written by the
// fixture writer from hand-made records, their segments compared with the
// lines, circles and arcs the entities describe, worked out here from the
// records' numbers; the transform stack, the pool, the path resolver and
// the inputs that once recursed without end or read outside their blocks.
#include <gtest/gtest.h>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/dwg_load.h"
#include "files/dwg/dwg_tables.h"
#include "files/dwg/dwg_wire.h"
#include "support/dwg_writer.h"

#include "bront_test_paths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace dwg_wire_test {

namespace fx = dwgfixture;
namespace fs = std::filesystem;
using fx::Bytes;

constexpr double kPi = 3.14159265358979323846;

// A scratch folder of its own per test.
struct Scratch {
    Scratch()
    {
        dir = fs::temp_directory_path() /
              ("dwg_wire_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

// A record: type, head flags, layer, field flags, then the rest.
std::vector<unsigned char> Record(int type, int head_flags, int layer, int opt, const Bytes& rest)
{
    Bytes r;
    r.U8(type).U8(head_flags).I16(8 + static_cast<int>(rest.b.size())).I16(layer).I16(opt);
    r.b.insert(r.b.end(), rest.b.begin(), rest.b.end());
    return r.b;
}

// A drawing of release 12: LAYER entries (flags, colour), BLOCK entries and
// the records of both sections.
struct Drawing {
    std::vector<std::pair<int, int>> layers{{0, 7}};
    std::vector<unsigned char> entities, blocks;
    std::vector<uint32_t> block_offsets;
    std::vector<int> block_flags;

    void Add(const std::vector<unsigned char>& record)
    {
        auto& to = block_offsets.empty() || block_open == false ? entities : blocks;
        to.insert(to.end(), record.begin(), record.end());
    }
    // Records added from now on form a block; End closes it.
    void StartBlock(int flags, double bx = 0, double by = 0, const std::string& xref = "")
    {
        block_offsets.push_back(static_cast<uint32_t>(blocks.size()));
        block_flags.push_back(flags);
        block_open = true;
        Bytes b;
        b.D(bx).D(by);
        if (!xref.empty()) b.Text(xref);
        Add(Record(DWG_BLOCK_START, 0, 0, xref.empty() ? 0 : 2, b));
    }
    void EndBlock()
    {
        Add(Record(DWG_ENDBLK, 0, 0, 0, Bytes()));
        block_open = false;
    }
    std::vector<unsigned char> Bytes_() const
    {
        const std::string v = "AC1009";
        std::vector<fx::WrittenEntry> layer_entries, block_entries;
        for (size_t i = 0; i < layers.size(); ++i) {
            fx::WrittenEntry e = fx::Entry(DWG_LAYER, v, static_cast<int>(i), -1);
            fx::PutName(e, "L" + std::to_string(i));
            fx::PutFlags(e, layers[i].first);
            // The colour follows the head: flags byte, 32-byte name, extra.
            e.bytes[35] = static_cast<unsigned char>(layers[i].second & 0xFF);
            e.bytes[36] = static_cast<unsigned char>((layers[i].second >> 8) & 0xFF);
            layer_entries.push_back(e);
        }
        for (size_t i = 0; i < block_offsets.size(); ++i) {
            fx::WrittenEntry e = fx::Entry(DWG_BLOCK, v, static_cast<int>(i), -1);
            fx::PutName(e, "B" + std::to_string(i));
            fx::PutFlags(e, block_flags[i]);
            fx::PutBlockOffset(e, v, block_offsets[i]);
            block_entries.push_back(e);
        }
        std::vector<fx::TableBlob> tables;
        if (!block_entries.empty())
            tables.push_back(fx::Table(DWG_BLOCK, block_entries, fx::EntryLength(DWG_BLOCK, v, 0)));
        tables.push_back(fx::Table(DWG_LAYER, layer_entries, fx::EntryLength(DWG_LAYER, v, 0)));
        return fx::Drawing(v, 205, tables, entities, blocks);
    }
    bool block_open = false;
};

// Records by type.
std::vector<unsigned char> Line(double x0, double y0, double z0, double x1, double y1, double z1,
                                int layer = 0, int colour = -1)
{
    Bytes b;
    if (colour >= 0) b.U8(colour);
    b.P3(x0, y0, z0).P3(x1, y1, z1);
    return Record(DWG_LINE, colour >= 0 ? 1 : 0, layer, 0, b);
}

std::vector<unsigned char> Circle(double cx, double cy, double r)
{
    return Record(DWG_CIRCLE, 0, 0, 0, Bytes().D(cx).D(cy).D(r));
}

std::vector<unsigned char> Arc(double cx, double cy, double r, double a0, double a1)
{
    return Record(DWG_ARC, 0, 0, 0, Bytes().D(cx).D(cy).D(r).D(a0).D(a1));
}

std::vector<unsigned char> Insert(int block, double x, double y, double sx, double sy, double rot,
                                  int layer = 0)
{
    return Record(DWG_INSERT, 0, layer, 1 | 2 | 4, Bytes().I16(block).D(x).D(y).D(sx).D(sy).D(rot));
}

// The context with the drawing open and read, ready for DwgComputeExtents.
struct Opened {
    Opened(const Scratch& s, const Drawing& d, const std::string& name = "drawing.dwg")
    {
        path = s.Path(name);
        EXPECT_TRUE(fx::WriteFile(path, d.Bytes_()));
        context = DwgNewContext();
        id = DwgOpenFile(context, path.c_str());
        load = DwgLoadDrawing(context, id);
    }
    ~Opened() { DwgFreeContext(&context); }
    DwgFile* File() const { return DwgFindFile(context, id); }
    std::vector<DwgSegment> Segments() const
    {
        std::vector<DwgSegment> s(DwgSegmentCount(File()));
        DwgCopySegments(File(), s.data(), s.size());
        return s;
    }
    std::string path;
    DwgContext* context = nullptr;
    int id = -1;
    int load = -1;
};

struct Seg {
    double a[3], b[3];
    int colour;
};

// Segments equal to the expected ones in order, within float rounding.
void ExpectSegments(const std::vector<DwgSegment>& got, const std::vector<Seg>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[i].start[k], want[i].a[k], 1e-5 * (1 + std::fabs(want[i].a[k])));
            EXPECT_NEAR(got[i].end[k], want[i].b[k], 1e-5 * (1 + std::fabs(want[i].b[k])));
        }
        EXPECT_EQ(got[i].colour, want[i].colour);
    }
}

// The segments form a chain from `from` along the circle (centre, r in the
// plane z) through equal angular steps; their number and the far end.
void ExpectArcChain(const std::vector<DwgSegment>& s, double cx, double cy, double z, double r,
                    double a0, double sweep, size_t count)
{
    ASSERT_EQ(s.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const double t0 = a0 + sweep * static_cast<double>(i) / static_cast<double>(count);
        const double t1 = a0 + sweep * static_cast<double>(i + 1) / static_cast<double>(count);
        EXPECT_NEAR(s[i].start[0], cx + r * std::cos(t0), 1e-5);
        EXPECT_NEAR(s[i].start[1], cy + r * std::sin(t0), 1e-5);
        EXPECT_NEAR(s[i].end[0], cx + r * std::cos(t1), 1e-5);
        EXPECT_NEAR(s[i].end[1], cy + r * std::sin(t1), 1e-5);
        EXPECT_NEAR(s[i].start[2], z, 1e-6);
        EXPECT_NEAR(s[i].end[2], z, 1e-6);
    }
}

TEST(DwgWireCoords, StackAndEntityCoordinateSystems)
{
    DwgResetCoords();
    EXPECT_EQ(DwgPushCoords(), 0);
    DwgMatrix t{};
    for (int i = 0; i < 4; ++i) t.m[i][i] = 2;
    t.m[0][3] = 5;
    DwgMultiplyCoords(t);
    EXPECT_EQ(DwgCurrentTransform().m[0][0], 2);
    EXPECT_EQ(DwgCurrentTransform().m[0][3], 5);
    // A·B applies B first: translation by 1 after the scale by 2 moves by 2.
    DwgMatrix shift{};
    for (int i = 0; i < 4; ++i) shift.m[i][i] = 1;
    shift.m[0][3] = 1;
    DwgMultiplyCoords(shift);
    EXPECT_EQ(DwgCurrentTransform().m[0][3], 7);
    testing::internal::CaptureStderr();
    DwgPopCoords();
    DwgPopCoords();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "\nCoordinate stack underflow.\n");  // once
    EXPECT_EQ(DwgCurrentTransform().m[0][0], 1);
    EXPECT_EQ(DwgCurrentTransform().m[0][3], 0);
    EXPECT_EQ(DwgCoordDepth(), 0);

    // Entity coordinate systems: the columns X, Y, N, worked out by hand.
    struct Row {
        double n[3];
        double x[3], y[3];
    };
    const double k = 1 / std::sqrt(1 + 0.0156 * 0.0156);
    const Row rows[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},           // identity
        {{1e-11, -1e-11, 2}, {1, 0, 0}, {0, 1, 0}},  // short x, y and positive z
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},         // W = (0, 1, 0)
        {{0.015625, 0, 1},
         {0, 1, 0},
         {-1, 0, 0.015625}},  // at 1/64: W = (0, 0, 1); Y unnormalised below
        {{0.0156, 0, 1}, {k, 0, -0.0156 * k}, {0, 1, 0}},  // below: W = (0, 1, 0)
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},  // too short: left as they are
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n[0]);
        SCOPED_TRACE(r.n[2]);
        const DwgMatrix m = DwgEntityCoords(r.n);
        double y[3] = {r.y[0], r.y[1], r.y[2]};
        const double len = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
        if (len > 1e-10)
            for (double& c : y) c /= len;
        const bool identity = r.n[2] > 0 && std::fabs(r.n[0]) < 1e-10 && std::fabs(r.n[1]) < 1e-10;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m.m[i][0], r.x[i], 1e-12);
            EXPECT_NEAR(m.m[i][1], y[i], 1e-12);
            EXPECT_NEAR(m.m[i][2], identity ? (i == 2 ? 1.0 : 0.0) : r.n[i], 1e-12);
            EXPECT_EQ(m.m[i][3], 0);
            EXPECT_EQ(m.m[3][i], 0);
        }
    }
}

TEST(DwgWirePool, DropsStoresAndGrows)
{
    Scratch s;
    Drawing d;
    Opened o(s, d);
    ASSERT_EQ(o.load, 0);
    DwgFile* f = o.File();
    DwgResetCoords();
    for (int i = 0; i < 3; ++i) {
        f->extents_min[i] = 1e300;
        f->extents_max[i] = -1e300;
    }
    const double a[3] = {1, 2, 3};
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Drop {
        const char* what;
        double b[3];
        int colour;
        bool null_end;
        bool stored;
    };
    const Drop rows[] = {
        {"null end", {0, 0, 0}, 1, true, false},
        {"colour 0", {0, 0, 0}, 0, false, false},
        {"colour -1", {0, 0, 0}, -1, false, false},
        {"coincident", {1 + 5e-11, 2 - 5e-11, 3}, 1, false, false},
        {"apart by 2e-10 in z", {1, 2, 3 + 2e-10}, 1, false, true},
        {"nan", {nan, 0, 0}, 1, false, false},
        {"inf", {0, inf, 0}, 1, false, false},
        {"past float", {0, 0, 1e300}, 1, false, false},
        {"kept", {-4, 5, 6}, 9, false, true},
    };
    // No file and no pass to draw into: nothing stored, and not a failure.
    EXPECT_EQ(DwgAddSegment(nullptr, a, rows[8].b, 1), 0);
    size_t stored = 0;
    for (const Drop& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(DwgAddSegment(f, a, r.null_end ? nullptr : r.b, r.colour), 0);
        EXPECT_EQ(DwgAddSegment(f, r.null_end ? nullptr : r.b, a, r.colour), 0);
        stored += r.stored ? 2 : 0;
        EXPECT_EQ(DwgSegmentCount(f), stored);
        // The same ends given coordinate by coordinate.
        if (r.null_end) continue;
        EXPECT_EQ(DwgAddSegmentEnds(f, a[0], a[1], a[2], r.b[0], r.b[1], r.b[2], r.colour), 0);
        EXPECT_EQ(DwgAddSegmentEnds(f, r.b[0], r.b[1], r.b[2], a[0], a[1], a[2], r.colour), 0);
        stored += r.stored ? 2 : 0;
        EXPECT_EQ(DwgSegmentCount(f), stored);
    }
    EXPECT_EQ(DwgAddSegmentEnds(nullptr, a[0], a[1], a[2], 0, 0, 0, 1), 0);
    EXPECT_EQ(DwgSegmentCount(f), stored);
    EXPECT_EQ(f->extents_min[0], -4);
    EXPECT_EQ(f->extents_max[2], 6);
    EXPECT_EQ(f->extents_min[2], 3);
    // Ends exactly the tiny length apart in one coordinate differ.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const double o3[3] = {0, 0, 0};
        double e[3] = {0, 0, 0};
        e[k] = 1e-10;
        EXPECT_EQ(DwgAddSegment(f, o3, e, 1), 0);
        EXPECT_EQ(DwgAddSegmentEnds(f, 0, 0, 0, e[0], e[1], e[2], 1), 0);
        stored += 2;
        EXPECT_EQ(DwgSegmentCount(f), stored);
    }
    // Transformed by the current transform, stored as floats.
    DwgPushCoords();
    DwgMatrix t{};
    for (int i = 0; i < 4; ++i) t.m[i][i] = 1;
    t.m[0][1] = 1;  // x += y
    t.m[2][3] = -10;
    DwgMultiplyCoords(t);
    const double b[3] = {0, 1, 0};
    EXPECT_EQ(DwgAddSegmentEnds(f, a[0], a[1], a[2], b[0], b[1], b[2], 3), 0);
    EXPECT_EQ(DwgAddSegment(f, a, b, 3), 0);
    DwgPopCoords();
    std::vector<DwgSegment> segs = o.Segments();
    ASSERT_EQ(segs.size(), stored + 2);
    EXPECT_EQ(std::memcmp(&segs[stored], &segs[stored + 1], sizeof(DwgSegment)), 0);
    const DwgSegment& last = segs.back();
    EXPECT_EQ(sizeof(DwgSegment), 28u);
    EXPECT_FLOAT_EQ(last.start[0], 3);
    EXPECT_FLOAT_EQ(last.start[2], -7);
    EXPECT_FLOAT_EQ(last.end[0], 1);
    EXPECT_FLOAT_EQ(last.end[2], -10);
    EXPECT_EQ(last.colour, 3);
    EXPECT_EQ(f->extents_min[2], -10);
    // Past a block of 2048 a new one is added, order kept.
    const size_t before = DwgSegmentCount(f);
    for (int i = 0; i < 2100; ++i) {
        const double p[3] = {static_cast<double>(i), 0, 0}, q[3] = {static_cast<double>(i), 1, 0};
        ASSERT_EQ(DwgAddSegment(f, p, q, 1), 0);
    }
    segs = o.Segments();
    ASSERT_EQ(segs.size(), before + 2100);
    for (int i = 0; i < 2100; ++i)
        ASSERT_EQ(segs[before + static_cast<size_t>(i)].start[0], static_cast<float>(i));
    ASSERT_NE(f->segments->first->next, nullptr);
    EXPECT_EQ(f->segments->first->count, DWG_SEGMENT_BLOCK);
    // Under the identity a zero is stored as the full product gives it: +0,
    // whichever end and coordinate held -0.
    {
        const double m0[3] = {-0.0, -0.0, -0.0}, one[3] = {1, 1, 1};
        ASSERT_EQ(DwgAddSegment(f, m0, one, 1), 0);
        ASSERT_EQ(DwgAddSegment(f, one, m0, 1), 0);
        ASSERT_EQ(DwgAddSegmentEnds(f, -0.0, -0.0, -0.0, 1, 1, 1, 1), 0);
        ASSERT_EQ(DwgAddSegmentEnds(f, 1, 1, 1, -0.0, -0.0, -0.0, 1), 0);
        segs = o.Segments();
        for (size_t k = segs.size() - 4; k < segs.size(); ++k)
            for (int i = 0; i < 3; ++i) {
                EXPECT_FALSE(std::signbit(segs[k].start[i])) << k << " " << i;
                EXPECT_FALSE(std::signbit(segs[k].end[i])) << k << " " << i;
            }
    }
    // Blocks come from chunks that double: past the held ones a new chunk is
    // asked for, and when it cannot be had: -1, nothing stored.
    const size_t held = DwgSegmentCount(f);
    int failed = 0;
    for (int i = 0; i < 4 * DWG_SEGMENT_BLOCK && failed == 0; ++i) {
        DwgAllocFailAt(1);
        const double p[3] = {0, 0, 0}, q[3] = {1, 1, 1};
        failed = DwgAddSegment(f, p, q, 1);
        DwgAllocFailAt(0);
        if (failed == 0) {
            EXPECT_EQ(DwgSegmentCount(f), held + static_cast<size_t>(i) + 1);
        }
    }
    EXPECT_EQ(failed, -1);
    // Far past the small chunks (1 + 2 + ... + 32 blocks) the large ones:
    // every segment kept in order, every block but the newest full.
    const size_t start = DwgSegmentCount(f);
    const int many = 70 * DWG_SEGMENT_BLOCK;
    for (int i = 0; i < many; ++i) {
        const double p[3] = {static_cast<double>(i), 2, 0}, q[3] = {static_cast<double>(i), 3, 0};
        ASSERT_EQ(DwgAddSegment(f, p, q, 2), 0);
    }
    segs = o.Segments();
    ASSERT_EQ(segs.size(), start + static_cast<size_t>(many));
    int wrong = 0;
    for (int i = 0; i < many; ++i)
        wrong += segs[start + static_cast<size_t>(i)].start[0] != static_cast<float>(i);
    EXPECT_EQ(wrong, 0);
    int blocks = 0, short_blocks = 0;
    for (const DwgSegmentBlock* b = f->segments->first; b; b = b->next, ++blocks)
        short_blocks += b->next && b->count != DWG_SEGMENT_BLOCK;
    EXPECT_EQ(short_blocks, 0);
    EXPECT_EQ(static_cast<size_t>(blocks),
              (DwgSegmentCount(f) + DWG_SEGMENT_BLOCK - 1) / DWG_SEGMENT_BLOCK);
    // A large chunk that cannot be had: -1, nothing stored.
    const size_t kept = DwgSegmentCount(f);
    failed = 0;
    for (int i = 0; i < 65 * DWG_SEGMENT_BLOCK && failed == 0; ++i) {
        DwgAllocFailAt(1);
        const double p[3] = {0, 0, 0}, q[3] = {1, 1, 1};
        failed = DwgAddSegment(f, p, q, 1);
        DwgAllocFailAt(0);
    }
    EXPECT_EQ(failed, -1);
    // It failed when the held chunks (1 + 2 + ... + 32, then 64 blocks) were full.
    EXPECT_GT(DwgSegmentCount(f), kept);
    EXPECT_EQ(DwgSegmentCount(f), static_cast<size_t>(63 + 64) * DWG_SEGMENT_BLOCK);
}

TEST(DwgWireEntities, CirclesArcsLinesAndCorners)
{
    struct Row {
        const char* what;
        std::vector<unsigned char> record;
        std::vector<Seg> want;  // empty: a chain checked below
    };
    // TRACE corners c0..c3 outline c0, c1, c3, c2 (the file's order).
    Bytes trace;
    trace.D(0).D(0).D(4).D(0).D(0).D(2).D(4).D(2);
    Bytes solid3;  // a triangle: third and fourth corners equal
    solid3.D(0).D(0).D(4).D(0).D(2).D(3).D(2).D(3);
    Bytes face;
    face.P3(0, 0, 0).P3(1, 0, 0).P3(1, 1, 1).P3(0, 1, 1);
    Bytes thick;  // LINE with thickness 2 along the extrusion (0, 1, 0)
    thick.D(2).P3(0, 0, 0).P3(1, 0, 0).P3(0, 1, 0);
    Bytes tthick;  // SOLID with thickness 1: 3 corners
    tthick.D(1).D(0).D(0).D(4).D(0).D(2).D(3).D(2).D(3);
    const Row rows[] = {
        {"line", Line(1, 2, 3, 4, 5, 6), {{{1, 2, 3}, {4, 5, 6}, 7}}},
        {"line with thickness",
         Record(DWG_LINE, 8, 0, 1, thick),
         {{{0, 0, 0}, {1, 0, 0}, 7},
          {{0, 0, 0}, {0, 2, 0}, 7},
          {{1, 0, 0}, {1, 2, 0}, 7},
          {{0, 2, 0}, {1, 2, 0}, 7}}},
        {"trace",
         Record(DWG_TRACE, 0, 0, 0, trace),
         {{{0, 0, 0}, {4, 0, 0}, 7},
          {{4, 0, 0}, {4, 2, 0}, 7},
          {{4, 2, 0}, {0, 2, 0}, 7},
          {{0, 2, 0}, {0, 0, 0}, 7}}},
        {"solid triangle",
         Record(DWG_SOLID, 0, 0, 0, solid3),
         {{{0, 0, 0}, {4, 0, 0}, 7}, {{4, 0, 0}, {2, 3, 0}, 7}, {{2, 3, 0}, {0, 0, 0}, 7}}},
        {"solid with thickness",
         Record(DWG_SOLID, 8, 0, 0, tthick),
         {{{0, 0, 0}, {4, 0, 0}, 7},
          {{4, 0, 0}, {2, 3, 0}, 7},
          {{2, 3, 0}, {0, 0, 0}, 7},
          {{0, 0, 1}, {4, 0, 1}, 7},
          {{4, 0, 1}, {2, 3, 1}, 7},
          {{2, 3, 1}, {0, 0, 1}, 7},
          {{0, 0, 0}, {0, 0, 1}, 7},
          {{4, 0, 0}, {4, 0, 1}, 7},
          {{2, 3, 0}, {2, 3, 1}, 7}}},
        {"3dface 1-2-3-4",
         Record(DWG_3DFACE, 0, 0, 0, face),
         {{{0, 0, 0}, {1, 0, 0}, 7},
          {{1, 0, 0}, {1, 1, 1}, 7},
          {{1, 1, 1}, {0, 1, 1}, 7},
          {{0, 1, 1}, {0, 0, 0}, 7}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scratch s;
        Drawing d;
        d.Add(r.record);
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        ExpectSegments(o.Segments(), r.want);
        EXPECT_EQ(DwgCoordDepth(), 0);
    }
    // A radius-1 circle: 16 segments, four a quarter; an arc from 1.5 to 0.5
    // sweeps the format's constant less 1 in 16.
    struct ArcRow {
        const char* what;
        std::vector<unsigned char> record;
        double cx, cy, r, a0, sweep;
        size_t count;
    };
    const ArcRow arcs[] = {
        {"circle", Circle(0, 0, 1), 0, 0, 1, 0, 2 * kPi, 16},
        {"circle far", Circle(10, -3, 5), 10, -3, 5, 0, 2 * kPi, 16},
        {"arc across 0", Arc(1, 1, 2, 1.5, 0.5), 1, 1, 2, 1.5, 6.28318530718 - 1, 16},
        {"quarter arc", Arc(0, 0, 3, 0, kPi / 2), 0, 0, 3, 0, kPi / 2, 4},
        {"small arc", Arc(0, 0, 3, 0, 0.5), 0, 0, 3, 0, 0.5, 2},
        {"no sweep", Arc(0, 0, 3, 0.5, 0.5), 0, 0, 3, 0.5, 0, 0},
    };
    for (const ArcRow& a : arcs) {
        SCOPED_TRACE(a.what);
        Scratch s;
        Drawing d;
        d.Add(a.record);
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        ExpectArcChain(o.Segments(), a.cx, a.cy, 0, a.r, a.a0, a.sweep, a.count);
    }
    // Arcs store a zero as the full product gives it too: a circle about
    // (-0, -0) starts at (1, -0), stored as (1, +0).
    {
        Scratch s;
        Drawing d;
        d.Add(Circle(-0.0, -0.0, 1));
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        const auto segs = o.Segments();
        ASSERT_EQ(segs.size(), 16u);
        EXPECT_EQ(segs[0].start[1], 0.0f);
        for (const DwgSegment& g : segs)
            for (int i = 0; i < 3; ++i) {
                if (g.start[i] == 0) {
                    EXPECT_FALSE(std::signbit(g.start[i])) << i;
                }
                if (g.end[i] == 0) {
                    EXPECT_FALSE(std::signbit(g.end[i])) << i;
                }
            }
    }
}

// Arcs one after another sharing a start angle, an end angle or both with
// the one before: each drawn from its own angles and centre.
TEST(DwgWireEntities, ArcsSharingAnglesWithTheOneBefore)
{
    struct ArcRow {
        double cx, cy, r, a0, a1;
        size_t count;
    };
    const double h = kPi / 2, q = kPi / 4;
    const ArcRow arcs[] = {
        {0, 0, 3, 0, h, 4},  {0, 0, 3, q, h, 2},  {5, 1, 2, q, h, 2},
        {5, 1, 2, q, kPi, 8}, {-2, 0, 1, 0, kPi, 8}, {-2, 0, 1, 0, h, 4},
    };
    Scratch s;
    Drawing d;
    for (const ArcRow& a : arcs) d.Add(Arc(a.cx, a.cy, a.r, a.a0, a.a1));
    Opened o(s, d);
    ASSERT_EQ(o.load, 0);
    EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
    const auto segs = o.Segments();
    size_t at = 0;
    for (const ArcRow& a : arcs) {
        SCOPED_TRACE(at);
        ASSERT_LE(at + a.count, segs.size());
        const std::vector<DwgSegment> part(segs.begin() + static_cast<long>(at),
                                           segs.begin() + static_cast<long>(at + a.count));
        ExpectArcChain(part, a.cx, a.cy, 0, a.r, a.a0, a.a1 - a.a0, a.count);
        at += a.count;
    }
    EXPECT_EQ(at, segs.size());
}

// Extrusion (0, 0, -1): the entity coordinate system mirrors x.
TEST(DwgWireEntities, ArcsInTheirCoordinateSystem)
{
    Scratch s;
    Drawing d;
    d.Add(
        Record(DWG_CIRCLE, 4, 0, 1,
               Bytes().D(2).D(2).D(1).D(1).P3(0, 0, -1)));  // elevation 2, centre (2, 1), radius 1
    Opened o(s, d);
    ASSERT_EQ(o.load, 0);
    EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
    const auto segs = o.Segments();
    ASSERT_EQ(segs.size(), 16u);
    // The OCS centre (2, 1, 2) is the world point (-2, 1, -2).
    for (const DwgSegment& g : segs) {
        EXPECT_NEAR(std::hypot(g.start[0] + 2, g.start[1] - 1), 1, 1e-6);
        EXPECT_NEAR(g.start[2], -2, 1e-6);
    }
    EXPECT_NEAR(segs[0].start[0], -3, 1e-6);  // (cx + r) mirrored
    EXPECT_NEAR(o.File()->extents_min[0], -3, 1e-6);
    EXPECT_NEAR(o.File()->extents_max[0], -1, 1e-6);
}

// An extrusion of no length gives no coordinate system: every point of the
// circle falls on the origin, and the extents are the line's beside it.
TEST(DwgWireEntities, ZeroExtrusionCollapses)
{
    Scratch s;
    Drawing d;
    d.Add(Record(DWG_CIRCLE, 0, 0, 1, Bytes().D(2).D(1).D(1).P3(0, 0, 0)));
    d.Add(Line(0, 0, 0, 1, 0, 0));
    Opened o(s, d);
    ASSERT_EQ(o.load, 0);
    EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
    const auto segs = o.Segments();
    ASSERT_FALSE(segs.empty());
    for (const DwgSegment& g : segs) EXPECT_EQ(std::hypot(g.start[1], g.end[1]), 0);
    const DwgFile* f = o.File();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->extents_min[i], 0) << i;
        EXPECT_EQ(f->extents_max[i], i == 0 ? 1 : 0) << i;
    }
    EXPECT_EQ(DwgCoordDepth(), 0);
}

TEST(DwgWireEntities, LayersAndColours)
{
    Scratch s;
    Drawing d;
    // 0: colour 7; 1: frozen; 2: off (negative colour); 3: colour 3.
    d.layers = {{0, 7}, {1, 2}, {0, -4}, {0, 3}};
    d.Add(Line(0, 0, 0, 1, 0, 0, 1));     // frozen: nothing
    d.Add(Line(0, 0, 0, 2, 0, 0, 2));     // off: nothing
    d.Add(Line(0, 0, 0, 3, 0, 0, 3));     // BYLAYER: 3
    d.Add(Line(0, 0, 0, 4, 0, 0, 3, 5));  // its own colour
    d.Add(Line(0, 0, 0, 5, 0, 0, 3, 0));  // BYBLOCK at the top: layer 0's
    d.Add(Line(0, 0, 0, 6, 0, 0, 9));     // a layer the table lacks: 7, drawn
    {
        Bytes b;  // extra head value 1: skipped
        b.U8(4).I16(1).P3(0, 0, 0).P3(7, 0, 0);
        d.Add(Record(DWG_LINE, 64, 0, 0, b));
    }
    d.Add(Insert(0, 0, 10, 1, 1, 0, 3));  // BYBLOCK inside takes layer 3's colour
    d.StartBlock(0);
    d.Add(Line(0, 0, 0, 8, 0, 0, 0, 0));
    d.EndBlock();
    Opened o(s, d);
    ASSERT_EQ(o.load, 0);
    EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
    ExpectSegments(o.Segments(), {{{0, 0, 0}, {3, 0, 0}, 3},
                                  {{0, 0, 0}, {4, 0, 0}, 5},
                                  {{0, 0, 0}, {5, 0, 0}, 7},
                                  {{0, 0, 0}, {6, 0, 0}, 7},
                                  {{0, 10, 0}, {8, 10, 0}, 3}});
}

TEST(DwgWireEntities, InsertsDimensionsAndBasePoints)
{
    Scratch s;
    Drawing d;
    // Block 0: base (1, 2), a line (1, 2)-(3, 3) and an insert of block 1.
    // Block 1: base (0, 0), a line (0, 0)-(0, 1).
    const double rot = 0.7, sx = 2, sy = -3;
    d.Add(Insert(0, 10, 20, sx, sy, rot));
    d.Add(Record(DWG_DIMENSION, 0, 0, 1, Bytes().I16(1).P3(0, 0, 0).D(0).D(0).D(5).D(6)));
    {
        // Counts and spacings are not used: one copy.
        Bytes b;
        b.I16(1).D(-1).D(-1).I16(3).I16(4).D(10).D(10);
        d.Add(Record(DWG_INSERT, 0, 0, 16 | 32 | 64 | 128, b));
    }
    d.StartBlock(0, 1, 2);
    d.Add(Line(1, 2, 0, 3, 3, 0));
    d.Add(Insert(1, 3, 3, 0.5, 0.5, kPi / 2));
    d.EndBlock();
    d.StartBlock(0);
    d.Add(Line(0, 0, 0, 0, 1, 0));
    d.EndBlock();
    Opened o(s, d);
    ASSERT_EQ(o.load, 0);
    EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
    // World point of a block-0 point p: T + R(S(p - base)).
    auto outer = [&](double x, double y) {
        const double u = sx * (x - 1), v = sy * (y - 2);
        return std::vector<double>{10 + std::cos(rot) * u - std::sin(rot) * v,
                                   20 + std::sin(rot) * u + std::cos(rot) * v, 0};
    };
    // Block 1 inside block 0 at (3, 3), scale 0.5, rotated a quarter: its
    // (0, 1) lands at (3 - 0.5, 3) of block 0.
    const auto a0 = outer(1, 2), a1 = outer(3, 3), b0 = outer(3, 3), b1 = outer(2.5, 3);
    ExpectSegments(o.Segments(), {{{a0[0], a0[1], 0}, {a1[0], a1[1], 0}, 7},
                                  {{b0[0], b0[1], 0}, {b1[0], b1[1], 0}, 7},
                                  {{5, 6, 0}, {5, 7, 0}, 7},
                                  {{-1, -1, 0}, {-1, 0, 0}, 7}});
    EXPECT_EQ(DwgCoordDepth(), 0);
}

TEST(DwgWirePolylines, TwoDThreeDMeshesAndFaces)
{
    auto polyline = [](int flags, int opt_extra, const Bytes& extra) {
        Bytes b;
        b.U8(flags);
        b.b.insert(b.b.end(), extra.b.begin(), extra.b.end());
        return Record(DWG_POLYLINE, 0, 0, 1 | opt_extra, b);
    };
    auto vertex = [](double x, double y, double bulge = 0, int flags = 0) {
        Bytes b;
        b.D(x).D(y);
        int opt = 8;
        if (bulge != 0) {
            b.D(bulge);
            opt |= 4;
        }
        b.U8(flags);
        return Record(DWG_VERTEX, 0, 0, opt, b);
    };
    auto seqend = [] { return Record(DWG_SEQEND, 0, 0, 0, Bytes().I32(0)); };
    {
        SCOPED_TRACE("2-D with a bulge, closed");
        Scratch s;
        Drawing d;
        d.Add(polyline(1, 0, Bytes()));
        d.Add(vertex(0, 0, 1));  // a half circle about (1, 0) below the chord
        d.Add(vertex(2, 0));
        d.Add(vertex(2, 3));
        d.Add(vertex(99, 99, 0, 16));  // a frame point: ignored
        d.Add(seqend());
        d.Add(Line(0, 0, 0, 0, -5, 0));  // after the polyline: the plain handler again
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        auto segs = o.Segments();
        ASSERT_EQ(segs.size(), 11u);
        std::vector<DwgSegment> arc(segs.begin(), segs.begin() + 8);
        ExpectArcChain(arc, 1, 0, 0, 1, kPi, kPi, 8);  // from angle pi through 3pi/2 to 2pi
        ExpectSegments(
            std::vector<DwgSegment>(segs.begin() + 8, segs.end()),
            {{{2, 0, 0}, {2, 3, 0}, 7}, {{2, 3, 0}, {0, 0, 0}, 7}, {{0, 0, 0}, {0, -5, 0}, 7}});
        EXPECT_EQ(DwgCoordDepth(), 0);
        EXPECT_EQ(o.context->entity_handler, &DwgWireframeHandler);
    }
    {
        SCOPED_TRACE("2-D with thickness and extrusion (0, 0, -1)");
        Scratch s;
        Drawing d;
        Bytes b;
        b.D(2).U8(0).P3(0, 0, -1);  // thickness, flags, extrusion
        d.Add(Record(DWG_POLYLINE, 8, 0, 1 | 8, b));
        d.Add(vertex(1, 0));
        d.Add(vertex(1, 1));
        d.Add(seqend());
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        // OCS (x, y, z) is world (-x, y, -z).
        ExpectSegments(o.Segments(), {{{-1, 0, 0}, {-1, 0, -2}, 7},
                                      {{-1, 1, 0}, {-1, 1, -2}, 7},
                                      {{-1, 0, 0}, {-1, 1, 0}, 7},
                                      {{-1, 0, -2}, {-1, 1, -2}, 7}});
    }
    {
        SCOPED_TRACE("thickness: a bulge span only at its base");
        Scratch s;
        Drawing d;
        Bytes b;
        b.D(2).U8(0);  // thickness, flags
        d.Add(Record(DWG_POLYLINE, 8, 0, 1, b));
        d.Add(vertex(0, 0, 1));  // the half circle below (1, 0)
        d.Add(vertex(2, 0));
        d.Add(vertex(2, 3));
        d.Add(seqend());
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        // A vertical at every vertex; the bulge span's arc at the base only,
        // the straight span also raised.
        auto segs = o.Segments();
        ASSERT_EQ(segs.size(), 13u);
        ExpectSegments(std::vector<DwgSegment>(segs.begin(), segs.begin() + 2),
                       {{{0, 0, 0}, {0, 0, 2}, 7}, {{2, 0, 0}, {2, 0, 2}, 7}});
        ExpectArcChain(std::vector<DwgSegment>(segs.begin() + 2, segs.begin() + 10), 1, 0, 0, 1,
                       kPi, kPi, 8);
        ExpectSegments(
            std::vector<DwgSegment>(segs.begin() + 10, segs.end()),
            {{{2, 3, 0}, {2, 3, 2}, 7}, {{2, 0, 0}, {2, 3, 0}, 7}, {{2, 0, 2}, {2, 3, 2}, 7}});
    }
    {
        SCOPED_TRACE("mesh 2 x 3 closed both ways");
        Scratch s;
        Drawing d;
        d.Add(polyline(16 | 32 | 1, 16 | 32, Bytes().I16(2).I16(3)));
        const double pts[2][3][2] = {{{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 1}, {2, 1}}};
        for (const auto& row : pts)
            for (const auto& p : row) d.Add(vertex(p[0], p[1], 0, 64));
        d.Add(seqend());
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        ExpectSegments(o.Segments(), {{{0, 0, 0}, {1, 0, 0}, 7},
                                      {{1, 0, 0}, {2, 0, 0}, 7},
                                      {{0, 0, 0}, {2, 0, 0}, 7},
                                      {{0, 1, 0}, {1, 1, 0}, 7},
                                      {{1, 1, 0}, {2, 1, 0}, 7},
                                      {{0, 1, 0}, {2, 1, 0}, 7},
                                      {{0, 0, 0}, {0, 1, 0}, 7},
                                      {{1, 0, 0}, {1, 1, 0}, 7},
                                      {{2, 0, 0}, {2, 1, 0}, 7},
                                      {{0, 1, 0}, {0, 0, 0}, 7},
                                      {{1, 1, 0}, {1, 0, 0}, 7},
                                      {{2, 1, 0}, {2, 0, 0}, 7}});
    }
    for (int n : {0, -2}) {
        SCOPED_TRACE("mesh with N below 1");
        Scratch s;
        Drawing d;
        d.Add(polyline(16 | 1, 16 | 32, Bytes().I16(2).I16(n)));
        for (int i = 0; i < 4; ++i) d.Add(vertex(i, i, 0, 64));
        d.Add(seqend());
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        EXPECT_EQ(DwgSegmentCount(o.File()), 0u);
    }
    {
        SCOPED_TRACE("polyface");
        Scratch s;
        Drawing d;
        d.Add(polyline(64, 0, Bytes()));
        const double pts[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& p : pts) d.Add(vertex(p[0], p[1], 0, 192));
        d.Add(vertex(5, 5, 0, 193));  // not exactly 192: a face (no indices)
        auto face = [](std::initializer_list<int> idx) {
            Bytes b;
            b.U8(128);
            int opt = 8 | 16384, bit = 32;
            for (int i : idx) {
                b.I16(i);
                opt |= bit;
                bit <<= 1;
            }
            return Record(DWG_VERTEX, 0, 0, opt, b);
        };
        d.Add(face({1, -2, 3, 0}));      // 1-2 and 3-1
        d.Add(face({2, 3, 4, -1}));      // 2-3, 3-4, 4-1, not 1-2
        d.Add(face({0, 5, -32768, 4}));  // nothing stored at 0, 5 or 32768
        d.Add(face({4, 1}));             // 4-1 only: 1-0 names no point, i3 is 0
        d.Add(seqend());
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        ExpectSegments(o.Segments(), {{{0, 0, 0}, {1, 0, 0}, 7},
                                      {{1, 1, 0}, {0, 0, 0}, 7},
                                      {{1, 0, 0}, {1, 1, 0}, 7},
                                      {{1, 1, 0}, {0, 1, 0}, 7},
                                      {{0, 1, 0}, {0, 0, 0}, 7},
                                      {{0, 1, 0}, {0, 0, 0}, 7}});
    }
    {
        SCOPED_TRACE("3-D polyline, open, cut short by another entity");
        Scratch s;
        Drawing d;
        d.Add(polyline(8 | 1, 0, Bytes()));
        for (double z : {0.0, 1.0, 2.0}) d.Add(Record(DWG_VERTEX, 4, 0, 0, Bytes().D(z).D(z).D(0)));
        d.Add(Line(9, 9, 9, 8, 8, 8));
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        ExpectSegments(o.Segments(), {{{0, 0, 0}, {1, 0, 1}, 7},
                                      {{1, 0, 1}, {2, 0, 2}, 7},
                                      {{2, 0, 2}, {0, 0, 0}, 7},
                                      {{9, 9, 9}, {8, 8, 8}, 7}});
        EXPECT_EQ(DwgCoordDepth(), 0);
    }
}

// Bulges split to every depth, more of them than are kept between spans and
// repeated after the others: each span's parts against the arc its bulge
// describes (included angle 4 atan b), as many as halving the quarter
// angle until its tangent is at most 0.2 gives.
TEST(DwgWirePolylines, BulgesOfEverySplitDepth)
{
    const double bulges[] = {0.19, 0.21, 1, 3, -0.5, 0.7, -3, 0.19, 3, 1};
    const int spans = static_cast<int>(std::size(bulges));
    Scratch s;
    Drawing d;
    d.Add(Record(DWG_POLYLINE, 0, 0, 1, Bytes().U8(0)));
    for (int k = 0; k <= spans; ++k) {
        Bytes b;
        b.D(2.0 * k).D(0);
        int opt = 8;
        if (k < spans) {
            b.D(bulges[k]);
            opt |= 4;
        }
        d.Add(Record(DWG_VERTEX, 0, 0, opt, b.U8(0)));
    }
    d.Add(Record(DWG_SEQEND, 0, 0, 0, Bytes().I32(0)));
    Opened o(s, d);
    ASSERT_EQ(o.load, 0);
    EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
    const auto segs = o.Segments();
    size_t at = 0;
    for (int k = 0; k < spans; ++k) {
        SCOPED_TRACE(bulges[k]);
        const double quarter = std::atan(bulges[k]), angle = 4 * quarter;
        size_t parts = 2;
        for (double q = quarter; std::fabs(std::tan(q)) > 0.2; q /= 2) parts *= 2;
        // The chord from (2k, 0) to (2k + 2, 0), the centre beside its middle.
        const double cx = 2.0 * k + 1, cy = 1 / std::tan(angle / 2);
        const double r = 1 / std::fabs(std::sin(angle / 2));
        ASSERT_LE(at + parts, segs.size());
        ExpectArcChain(std::vector<DwgSegment>(segs.begin() + static_cast<long>(at),
                                               segs.begin() + static_cast<long>(at + parts)),
                       cx, cy, 0, r, std::atan2(-cy, -1), angle, parts);
        at += parts;
    }
    EXPECT_EQ(at, segs.size());
}

TEST(DwgWireExtents, ResultsExtentsAndCycles)
{
    Scratch s;
    {
        SCOPED_TRACE("negative x");
        Drawing d;
        d.Add(Line(-5, 1, 2, -3, -4, 0));
        d.Add(Circle(-10, 0, 1));
        Opened o(s, d);
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        const DwgFile* f = o.File();
        EXPECT_NEAR(f->extents_min[0], -11, 1e-9);
        EXPECT_NEAR(f->extents_max[0], -3, 1e-9);
        EXPECT_NEAR(f->extents_min[1], -4, 1e-9);
        EXPECT_NEAR(f->extents_max[1], 1, 1e-9);
        EXPECT_LT(f->extents_max[0], 0);
        // Again: the pool starts over.
        const size_t n = DwgSegmentCount(f);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        EXPECT_EQ(DwgSegmentCount(f), n);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id + 1), -1);
        EXPECT_EQ(o.context->last_error, 0);
        EXPECT_EQ(o.context->path_resolver, &DwgFindOnAcadPath);
    }
    {
        SCOPED_TRACE("an empty drawing");
        Drawing d;
        Opened o(s, d, "empty.dwg");
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        EXPECT_EQ(o.File()->extents_min[0], 1e300);
        EXPECT_EQ(o.File()->extents_max[2], -1e300);
    }
    {
        SCOPED_TRACE("a block inserting itself, and through another");
        Drawing d;
        d.Add(Insert(0, 1, 0, 1, 1, 0));
        d.StartBlock(0);
        d.Add(Line(0, 0, 0, 0, 1, 0));
        d.Add(Insert(1, 1, 0, 1, 1, 0));
        d.Add(Insert(0, 5, 0, 1, 1, 0));
        d.EndBlock();
        d.StartBlock(0);
        d.Add(Line(0, 0, 0, 0, 2, 0));
        d.Add(Insert(0, 5, 0, 1, 1, 0));
        d.EndBlock();
        Opened o(s, d, "self.dwg");
        ASSERT_EQ(o.load, 0);
        EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
        ExpectSegments(o.Segments(), {{{1, 0, 0}, {1, 1, 0}, 7}, {{2, 0, 0}, {2, 2, 0}, 7}});
        EXPECT_EQ(DwgCoordDepth(), 0);
    }
    {
        SCOPED_TRACE("a pool that cannot grow stops the pass with -4");
        Drawing d;
        d.Add(Line(0, 0, 0, 1, 0, 0));
        Opened o(s, d, "fail.dwg");
        ASSERT_EQ(o.load, 0);
        int result = 0;
        for (long n = 1; n < 10; ++n) {
            DwgAllocFailAt(n);
            result = DwgComputeExtents(o.context, o.id);
            DwgAllocFailAt(0);
            o.context->last_error = 0;
            if (result == -4) break;
        }
        EXPECT_EQ(result, -4);
        EXPECT_EQ(DwgCoordDepth(), 0);
    }
}

// A pass reuses the pages of the one before it: a drawing of many chunks
// of segments, drawn directly (the identity shortcut) and through inserts
// (the full transform), gives the same segments, bit for bit, pass after
// pass; and an insert at the identity draws exactly what the entities
// themselves draw.
TEST(DwgWireExtents, RepeatedPassesOverManyChunks)
{
    Scratch s;
    Drawing d;
    for (int i = 0; i < 200; ++i) d.Add(Circle(3.0 * i, -0.5 * i, 1 + 0.01 * i));
    d.Add(Insert(0, 0, 0, 1, 1, 0));
    d.Add(Insert(0, 7, -2, 2, 0.5, 0.3));
    d.StartBlock(0);
    for (int i = 0; i < 200; ++i) d.Add(Circle(3.0 * i, -0.5 * i, 1 + 0.01 * i));
    d.EndBlock();
    Opened o(s, d);
    ASSERT_EQ(o.load, 0);
    ASSERT_EQ(DwgComputeExtents(o.context, o.id), 0);
    const std::vector<DwgSegment> first = o.Segments();
    const DwgFile* f = o.File();
    const double lo0 = f->extents_min[0], hi1 = f->extents_max[1];
    const size_t third = first.size() / 3;
    ASSERT_GT(third, 2048u);
    ASSERT_EQ(first.size(), 3 * third);
    // The insert at the identity: the same bits as the entities' own.
    for (size_t k = 0; k < third; ++k) {
        const DwgSegment &a = first[k], &b = first[third + k];
        ASSERT_EQ(std::memcmp(a.start, b.start, sizeof a.start), 0) << k;
        ASSERT_EQ(std::memcmp(a.end, b.end, sizeof a.end), 0) << k;
    }
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(DwgComputeExtents(o.context, o.id), 0);
        const std::vector<DwgSegment> again = o.Segments();
        ASSERT_EQ(again.size(), first.size());
        EXPECT_EQ(std::memcmp(again.data(), first.data(), first.size() * sizeof(DwgSegment)), 0);
        EXPECT_EQ(f->extents_min[0], lo0);
        EXPECT_EQ(f->extents_max[1], hi1);
        EXPECT_EQ(DwgCoordDepth(), 0);
    }
}

// External references: beside the referring drawing first, names matched
// ignoring case, a cycle read once.
TEST(DwgWireXref, ReferencesAndTheirCycles)
{
    Scratch s;
    fs::create_directories(s.dir / "sub");
    // a.dwg in sub refers to "B" (b.dwg beside it, not B.dwg in the working
    // folder), which refers back to it as "C:\X\a".
    auto drawing = [](const std::string& ref, double x) {
        Drawing d;
        d.Add(Line(x, 0, 0, x, 1, 0));
        d.Add(Insert(0, 0, 100, 1, 1, 0));
        d.StartBlock(4, 0, 0, ref);
        d.Add(Line(99, 99, 99, 98, 98, 98));  // an xref block's own entities end with it
        d.EndBlock();
        return d;
    };
    ASSERT_TRUE(fx::WriteFile((s.dir / "sub" / "b.dwg").string(), drawing("C:\\X\\a", 2).Bytes_()));
    // A decoy in the working folder, not read.
    ASSERT_TRUE(fx::WriteFile(s.Path("B.dwg"), drawing("", 50).Bytes_()));
    const fs::path cwd = fs::current_path();
    fs::current_path(s.dir);
    {
        Drawing d = drawing("B", 1);
        ASSERT_TRUE(fx::WriteFile((s.dir / "sub" / "a.dwg").string(), d.Bytes_()));
        DwgContext* c = DwgNewContext();
        const int id = DwgOpenFile(c, (s.dir / "sub" / "a.dwg").c_str());
        ASSERT_EQ(DwgLoadDrawing(c, id), 0);
        EXPECT_EQ(DwgComputeExtents(c, id), 0);
        const DwgFile* f = DwgFindFile(c, id);
        std::vector<DwgSegment> segs(DwgSegmentCount(f));
        DwgCopySegments(f, segs.data(), segs.size());
        // a's line, then b's inside the insert at (0, 100), then a again is
        // the cycle: not read.
        ExpectSegments(segs, {{{1, 0, 0}, {1, 1, 0}, 7}, {{2, 100, 0}, {2, 101, 0}, 7}});
        EXPECT_EQ(c->files->next, nullptr);  // b closed again
        EXPECT_EQ(DwgCoordDepth(), 0);
        DwgFreeContext(&c);
    }
    fs::current_path(cwd);
}

// Blocks nested past the stack of 64 drawings and blocks being read: the
// deeper ones are skipped, the drawing's own frame counting as one.
TEST(DwgWireXref, NestingPast64IsSkipped)
{
    Scratch s;
    Drawing d;
    constexpr int kChain = 70;
    for (int i = 0; i < kChain; ++i) {
        d.StartBlock(0);
        d.Add(Line(i, 0, 0, i, 1, 0));
        if (i + 1 < kChain) d.Add(Insert(i + 1, 0, 0, 1, 1, 0));
        d.EndBlock();
    }
    d.Add(Insert(0, 0, 0, 1, 1, 0));
    Opened o(s, d);
    ASSERT_EQ(o.load, 0);
    EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
    const std::vector<DwgSegment> segs = o.Segments();
    ASSERT_EQ(segs.size(), 63u);
    for (size_t i = 0; i < segs.size(); ++i) EXPECT_EQ(segs[i].start[0], static_cast<float>(i));
    EXPECT_EQ(DwgCoordDepth(), 0);
    // The stack is balanced: the same drawing reads the same again.
    EXPECT_EQ(DwgComputeExtents(o.context, o.id), 0);
    EXPECT_EQ(o.Segments().size(), 63u);
}

TEST(DwgWireXref, PathsFromDrawings)
{
    Scratch s;
    fs::create_directories(s.dir / "draw");
    fs::create_directories(s.dir / "Acad1");
    fs::create_directories(s.dir / "acad2" / "Fonts");
    auto touch = [](const fs::path& p) { ASSERT_TRUE(fx::WriteFile(p.string(), {1})); };
    touch(s.dir / "draw" / "Beside.SHX");
    touch(s.dir / "Acad1" / "first.shx");
    touch(s.dir / "acad2" / "Fonts" / "Romans.shx");
    touch(s.dir / "acad2" / "first.shx");
    touch(s.dir / "secret.shx");
    const std::string long_dir(150, 'n');
    fs::create_directories(s.dir / "draw" / long_dir / long_dir);
    touch(s.dir / "draw" / long_dir / long_dir / "f.shx");
    const std::string long_name = long_dir + "\\" + long_dir + "\\F.SHX";
    const std::string referring = (s.dir / "draw" / "x.dwg").string();
    const std::string acad = (s.dir / "Acad1").string() + ";" + (s.dir / "acad2").string();
    const char* old = std::getenv("ACAD");
    const std::string saved = old ? old : "";
    setenv("ACAD", acad.c_str(), 1);
    struct Row {
        const char* what;
        std::string name;
        int result;
        fs::path want;
    };
    const Row rows[] = {
        {"beside, other case", "beside.shx", 0, s.dir / "draw" / "Beside.SHX"},
        {"windows path", "C:\\ACAD\\FONTS\\BESIDE.SHX", 0, s.dir / "draw" / "Beside.SHX"},
        {"first acad folder", "FIRST.SHX", 0, s.dir / "Acad1" / "first.shx"},
        {"relative in acad", "fonts\\romans.shx", 0, s.dir / "acad2" / "Fonts" / "Romans.shx"},
        {"climbing keeps its last part", "..\\..\\etc\\Fonts\\first.shx", 0,
         s.dir / "Acad1" / "first.shx"},
        {"no climbing out of a folder", "..\\secret.shx", 1, {}},
        {"over 255 characters", long_name, 0, s.dir / "draw" / long_dir / long_dir / "f.shx"},
        {"missing", "none.shx", 1, {}},
        {"empty", "", 1, {}},
    };
    std::vector<char> out(4096);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::fill(out.begin(), out.end(), 0);
        EXPECT_EQ(DwgFindOnAcadPath(out.data(), out.size(), r.name.c_str(), referring.c_str(), 2),
                  r.result);
        if (r.result == 0) {
            EXPECT_EQ(fs::path(out.data()), r.want);
        }
    }
    // Too small a buffer: not written, 1.
    char small[8] = {};
    EXPECT_EQ(DwgFindOnAcadPath(small, sizeof small, "first.shx", referring.c_str(), 2), 1);
    // Without ACAD and without a referring folder only the name as given.
    unsetenv("ACAD");
    EXPECT_EQ(DwgFindOnAcadPath(out.data(), out.size(), "first.shx", "", 2), 1);
    const std::string whole = (s.dir / "acad2" / "FIRST.SHX").string();
    EXPECT_EQ(DwgFindOnAcadPath(out.data(), out.size(), whole.c_str(), nullptr, 2), 0);
    EXPECT_EQ(fs::path(out.data()), s.dir / "acad2" / "first.shx");
    if (old)
        setenv("ACAD", saved.c_str(), 1);
    else
        unsetenv("ACAD");
}

// An independent reader as the truth: one description is written here as a
// DWG and by a script as a DXF R12 file through ezdxf, whose own reading
// (inserts expanded by its block transforms, polylines into lines and arcs,
// unequal scales giving ellipses) gives dense points on every visible curve
// in world coordinates.  Every segment end lies on a curve of its colour;
// every curve is covered by segments of its colour within their chords'
// sagitta; the extents are the segment ends' bounds and ezdxf's box.
struct OracleCurve {
    int colour;
    double curvature;
    std::vector<std::array<double, 3>> p;
};

double PointSegmentDistance(const double* p, const double* a, const double* b)
{
    double ab[3], ap[3], t = 0, l2 = 0;
    for (int k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        ap[k] = p[k] - a[k];
        t += ab[k] * ap[k];
        l2 += ab[k] * ab[k];
    }
    t = l2 > 0 ? std::clamp(t / l2, 0.0, 1.0) : 0.0;
    double d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += (ap[k] - t * ab[k]) * (ap[k] - t * ab[k]);
    return std::sqrt(d2);
}

TEST(DwgWireOracle, SegmentsLieOnAndCoverAnIndependentReading)
{
    if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed (scripts/deps installs it)";
    // Layers: L0 colour 7, L1 3, L2 frozen, L3 off.  Block B0 (base (1, 2))
    // holds a line, a by-block arc across angle 0, a bulged polyline and a
    // 3-D face of their own colours; B1 inserts B0 turned a quarter at half size beside a
    // circle.  Inserts: B0 with unequal and negative scales, B1 turned the
    // other way, B0 on the off layer (nothing).  Inserts are by layer, so a
    // by-block colour is the insert's layer colour on both sides.
    const std::vector<std::string> desc = {
        "layer L0 7 0",
        "layer L1 3 0",
        "layer L2 5 1",
        "layer L3 -4 0",
        "block B0 1 2",
        "line L1 256 1 2 0 3 3 0",
        "arc L1 0 0 0 1 5.5 0.7",
        "pline L1 4 0 3 0 0 1 2 0 -0.3 2 3 0",
        "face L1 6 0 0 0 1 0 0 1 1 1 0 1 1",
        "end",
        "block B1 0 0",
        "insert L1 256 B0 3 3 0.5 0.5 1.5707963267948966",
        "circle L0 256 -1 -1 0.75",
        "end",
        "line L0 256 0 0 0 4 3 1",
        "line L1 5 -2 0 0 -2 4 0",
        "circle L0 256 -3 2 1.5",
        "arc L1 256 5 5 2 5.5 0.7",
        "pline L0 256 0 4 6 0 1 8 0 0.3 9 2 -1 7 3 0",
        "pline L1 2 1 3 -6 -6 -0.5 -4 -6 0 -5 -4 0",
        "trace L0 256 20 0 24 0 20 2 24 2",
        "solid L1 256 20 5 24 5 22 8 22 8",
        "face L0 256 0 -10 0 1 -10 0 1 -9 1 0 -9 1",
        "pline3 L1 256 1 3 -8 0 0 -7 0 1 -6 0 2",
        "mesh L0 1 1 1 2 3 30 0 0 31 0 0 32 0 0 30 1 1 31 1 1 32 1 1",
        "line L2 256 0 0 0 50 50 0",
        "line L3 256 0 0 0 -50 50 0",
        "insert L1 256 B0 10 20 2 -0.5 0.3",
        "insert L0 256 B1 -10 5 1.5 1.5 -0.7",
        "insert L3 256 B0 30 30 1 1 0",
    };
    // The same description as DWG records.
    Drawing d;
    d.layers.clear();
    std::vector<std::string> layer_names, block_names;
    auto layer_of = [&](const std::string& n) {
        return static_cast<int>(std::find(layer_names.begin(), layer_names.end(), n) -
                                layer_names.begin());
    };
    auto head = [](int colour, Bytes& b) {
        if (colour != 256) b.U8(colour);
        return colour != 256 ? 1 : 0;
    };
    for (const std::string& line : desc) {
        std::istringstream in(line);
        std::string kind, name;
        in >> kind;
        if (kind == "layer") {
            int colour = 0, frozen = 0;
            in >> name >> colour >> frozen;
            layer_names.push_back(name);
            d.layers.push_back({frozen, colour});
            continue;
        }
        if (kind == "block") {
            double bx = 0, by = 0;
            in >> name >> bx >> by;
            block_names.push_back(name);
            d.StartBlock(0, bx, by);
            continue;
        }
        if (kind == "end") {
            d.EndBlock();
            continue;
        }
        int colour = 0;
        in >> name >> colour;
        const int layer = layer_of(name);
        Bytes b;
        const int flags = head(colour, b);
        std::vector<double> v;
        std::string block;
        if (kind == "insert") in >> block;
        for (double x; in >> x;) v.push_back(x);
        if (kind == "line") {
            b.P3(v[0], v[1], v[2]).P3(v[3], v[4], v[5]);
            d.Add(Record(DWG_LINE, flags, layer, 0, b));
        } else if (kind == "circle") {
            d.Add(Record(DWG_CIRCLE, flags, layer, 0, b.D(v[0]).D(v[1]).D(v[2])));
        } else if (kind == "arc") {
            d.Add(Record(DWG_ARC, flags, layer, 0, b.D(v[0]).D(v[1]).D(v[2]).D(v[3]).D(v[4])));
        } else if (kind == "insert") {
            const int index = static_cast<int>(
                std::find(block_names.begin(), block_names.end(), block) - block_names.begin());
            b.I16(index).D(v[0]).D(v[1]).D(v[2]).D(v[3]).D(v[4]);
            d.Add(Record(DWG_INSERT, flags, layer, 1 | 2 | 4, b));
        } else if (kind == "pline") {
            d.Add(Record(DWG_POLYLINE, flags, layer, 1, b.U8(v[0] != 0 ? 1 : 0)));
            for (int i = 0; i < static_cast<int>(v[1]); ++i) {
                const double x = v[2 + 3 * i], y = v[3 + 3 * i], bulge = v[4 + 3 * i];
                Bytes vb;
                vb.D(x).D(y);
                if (bulge != 0) vb.D(bulge);
                d.Add(Record(DWG_VERTEX, 0, layer, 8 | (bulge != 0 ? 4 : 0), vb.U8(0)));
            }
            d.Add(Record(DWG_SEQEND, 0, layer, 0, Bytes().I32(0)));
        } else if (kind == "pline3" || kind == "mesh") {
            const bool mesh = kind == "mesh";
            const int first = mesh ? 4 : 2;
            const int n = mesh ? static_cast<int>(v[2] * v[3]) : static_cast<int>(v[1]);
            const int flags_word =
                mesh ? 16 | (v[0] != 0 ? 1 : 0) | (v[1] != 0 ? 32 : 0) : 8 | (v[0] != 0 ? 1 : 0);
            b.U8(flags_word);
            if (mesh) b.I16(static_cast<int>(v[2])).I16(static_cast<int>(v[3]));
            d.Add(Record(DWG_POLYLINE, flags, layer, mesh ? 1 | 16 | 32 : 1, b));
            for (int i = 0; i < n; ++i) {
                const double* p = &v[static_cast<size_t>(first + 3 * i)];
                Bytes vb;
                vb.D(p[2]).D(p[0]).D(p[1]);  // elevation first, in the head's place
                if (mesh) vb.U8(64);
                d.Add(Record(DWG_VERTEX, 4, layer, mesh ? 8 : 0, vb));
            }
            d.Add(Record(DWG_SEQEND, 0, layer, 0, Bytes().I32(0)));
        } else if (kind == "trace" || kind == "solid") {
            for (int i = 0; i < 8; ++i) b.D(v[static_cast<size_t>(i)]);
            d.Add(Record(kind == "trace" ? DWG_TRACE : DWG_SOLID, flags, layer, 0, b));
        } else if (kind == "face") {
            for (int i = 0; i < 12; ++i) b.D(v[static_cast<size_t>(i)]);
            d.Add(Record(DWG_3DFACE, flags, layer, 0, b));
        }
    }
    Scratch s;
    Opened o(s, d);
    ASSERT_EQ(o.load, 0);
    ASSERT_EQ(DwgComputeExtents(o.context, o.id), 0);
    const std::vector<DwgSegment> segs = o.Segments();
    ASSERT_FALSE(segs.empty());

    // ezdxf's reading.
    {
        std::ofstream out(s.Path("desc.txt"));
        for (const std::string& line : desc) out << line << "\n";
    }
    const std::string cmd = "/usr/bin/python3 " BRONT_SOURCE_DIR "/tests/dwg/dwg_oracle.py '" +
                            s.Path("desc.txt") + "' '" + s.Path("desc.dxf") + "' > '" +
                            s.Path("oracle.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<OracleCurve> curves;
    double box[6] = {0, 0, 0, 0, 0, 0};
    {
        std::ifstream in(s.Path("oracle.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            std::string tag;
            l >> tag;
            if (tag == "E") {
                for (double& b : box) l >> b;
                continue;
            }
            OracleCurve c;
            size_t n = 0;
            l >> c.colour >> c.curvature >> n;
            c.p.resize(n);
            for (auto& p : c.p) l >> p[0] >> p[1] >> p[2];
            curves.push_back(std::move(c));
        }
    }
    ASSERT_GE(curves.size(), 40u);
    const double size = std::hypot(box[3] - box[0], box[4] - box[1], box[5] - box[2]);
    const double tol = 1e-6 * size;

    // Every segment end on a curve of its colour.
    auto on_curve = [&](const float* f, int colour) {
        const double p[3] = {f[0], f[1], f[2]};
        for (const OracleCurve& c : curves) {
            if (c.colour != colour) continue;
            for (size_t i = 0; i + 1 < c.p.size(); ++i)
                if (PointSegmentDistance(p, c.p[i].data(), c.p[i + 1].data()) <= tol) return true;
        }
        return false;
    };
    int wrong = 0;
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300}, sagitta = 0;
    for (const DwgSegment& g : segs) {
        wrong += !on_curve(g.start, g.colour) || !on_curve(g.end, g.colour);
        for (int k = 0; k < 3; ++k) {
            lo[k] =
                std::min({lo[k], static_cast<double>(g.start[k]), static_cast<double>(g.end[k])});
            hi[k] =
                std::max({hi[k], static_cast<double>(g.start[k]), static_cast<double>(g.end[k])});
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << segs.size() << " segments";

    // Every curve covered: points along it (straight pieces sampled between
    // their ends) within the sagitta of a chord of its colour.
    int missing = 0;
    const double step = size / 2000;
    for (const OracleCurve& c : curves)
        for (size_t i = 0; i + 1 < c.p.size(); ++i) {
            const auto& q0 = c.p[i];
            const auto& q1 = c.p[i + 1];
            const int n =
                std::max(1, static_cast<int>(std::ceil(
                                std::hypot(q1[0] - q0[0], q1[1] - q0[1], q1[2] - q0[2]) / step)));
            for (int j = i == 0 ? 0 : 1; j <= n; ++j) {
                const double t = static_cast<double>(j) / n;
                const double p[3] = {q0[0] + t * (q1[0] - q0[0]), q0[1] + t * (q1[1] - q0[1]),
                                     q0[2] + t * (q1[2] - q0[2])};
                bool covered = false;
                for (const DwgSegment& g : segs) {
                    if (g.colour != c.colour) continue;
                    const double a[3] = {g.start[0], g.start[1], g.start[2]},
                                 b[3] = {g.end[0], g.end[1], g.end[2]};
                    const double l = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
                    const double chord = c.curvature * l * l / 8 * 1.01;
                    sagitta = std::max(sagitta, chord);
                    if (PointSegmentDistance(p, a, b) <= chord + tol) {
                        covered = true;
                        break;
                    }
                }
                missing += !covered;
            }
        }
    EXPECT_EQ(missing, 0) << "points of " << curves.size() << " curves";

    // Extents: the segments' bounds, within a sagitta of ezdxf's box.
    const DwgFile* f = o.File();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(f->extents_min[k], lo[k], tol);
        EXPECT_NEAR(f->extents_max[k], hi[k], tol);
        EXPECT_NEAR(f->extents_min[k], box[k], sagitta + tol);
        EXPECT_NEAR(f->extents_max[k], box[k + 3], sagitta + tol);
    }
}

}  // namespace dwg_wire_test
