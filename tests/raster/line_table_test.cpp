// The raster line table: the generated routines against the written pixel
// rule, byte for byte, in every direction; RasterLine's table path against
// the stepping loop; the table's life cycle and its allocation failures.
#include "raster/line_table.h"
#include "support/headless_fixture.h"
#include "view/raster_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "line_offsets.inc"  // generated: kLineOffsetData

namespace line_table_test {

namespace {

// The pixel rule as written: pixel i of a line of extents (row, col) lies
// floor((2 i col + n) / 2n) columns and floor((2 i row + n) / 2n) rows from
// the start, n = max(row, col).
std::pair<int, int> Rule(int row, int col, int i)
{
    // The longer extent sets the number of steps. A single point has none and returns early, which
    // avoids dividing by zero.
    int n = std::max(row, col);
    if (n == 0) return {0, 0};
    // Rounds to the nearest pixel, with exact halves going away from the start. For row 1, col 2
    // and pixel 1 the row offset is (2 + 2) / 4 = 1, although the line is only half a row off. No
    // term is negative, so integer division is the floor.
    return {(2 * i * col + n) / (2 * n), (2 * i * row + n) / (2 * n)};
}

class LineTableTest : public ::testing::Test {
protected:
    // Each test gets a newly built table, and TearDown releases it.
    void SetUp() override { ASSERT_EQ(InitLineRasterTable(), 1); }
    void TearDown() override { FreeLineTable(); }
};

// Reads the generated data as one run of (column, row) pairs, ordered by row extent, then column
// extent, then pixel. k moves on by two per pixel and is not reset, so one missing or extra value
// shifts all later comparisons.
TEST(LineOffsets, GeneratorSequencesFollowTheRule)
{
    size_t k = 0;
    long total = 0;
    for (int row = 0; row < LineTableSize; ++row)
        for (int col = 0; col < LineTableSize; ++col) {
            int n = std::max(row, col);
            total += n + 1;
            for (int i = 0; i <= n; ++i, k += 2) {
                // Guards both reads below; the size in bytes serves as the number of values.
                ASSERT_LT(k + 1, sizeof kLineOffsetData);
                int a = kLineOffsetData[k], b = kLineOffsetData[k + 1];
                ASSERT_EQ(std::make_pair(a, b), Rule(row, col, i))
                    << "row " << row << " col " << col << " i " << i;
                if (i > 0) {
                    // k - 2 and k - 1 hold the pair of the pixel before, which exists because i is
                    // above 0. A line may move by at most one on each axis.
                    int da = a - kLineOffsetData[k - 2], db = b - kLineOffsetData[k - 1];
                    ASSERT_TRUE(da == 0 || da == 1);
                    ASSERT_TRUE(db == 0 || db == 1);
                    ASSERT_EQ(col >= row ? da : db, 1);  // the major axis always moves
                }
            }
            // k already stands past this line, so its last pair lies just behind it.
            ASSERT_EQ(kLineOffsetData[k - 2], col);  // ends at the second end point
            ASSERT_EQ(kLineOffsetData[k - 1], row);
        }
    // The data must be used up exactly, with nothing left over at the end.
    EXPECT_EQ(k, sizeof kLineOffsetData);
    // Each longer extent m occurs in 2m + 1 cells with m + 1 pixels each; summed for m from 0 to
    // 44 that is 61755.
    EXPECT_EQ(total, 61755);
}

struct Example {
    int row, col;
    std::vector<std::pair<int, int>> pixels;  // (column, row) in order
};

// Checks Rule itself against pixel lists that do not come from it, because the other tests take
// Rule as their reference.
TEST(LineOffsets, WorkedExamples)
{
    std::vector<Example> examples = {
        {0, 0, {{0, 0}}},
        {1, 2, {{0, 0}, {1, 1}, {2, 1}}},
        {2, 4, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
    };
    Example flat{0, 44, {}}, steep{44, 0, {}}, diag{17, 17, {}}, long42{42, 5, {}};
    for (int i = 0; i <= 44; ++i) {
        flat.pixels.push_back({i, 0});
        steep.pixels.push_back({0, i});
    }
    for (int i = 0; i <= 17; ++i) diag.pixels.push_back({i, i});
    // Column offset 0 for pixels 0-4, 1 for 5-12, 2 for 13-20, 3 for 21-29,
    // 4 for 30-37 and 5 for 38-42; pixel 21 lies 2.5 columns off and takes 3.
    for (int i = 0; i <= 42; ++i) {
        // From (10 i + 42) / 84: pixel 4 gives 82 / 84 = 0, pixel 5 gives 92 / 84 = 1, and pixel
        // 21 gives 252 / 84 = 3 exactly.
        int c = i <= 4 ? 0 : i <= 12 ? 1 : i <= 20 ? 2 : i <= 29 ? 3 : i <= 37 ? 4 : 5;
        long42.pixels.push_back({c, i});
    }
    examples.insert(examples.end(), {flat, steep, diag, long42});
    for (const Example& e : examples) {
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i <= std::max(e.row, e.col); ++i) got.push_back(Rule(e.row, e.col, i));
        EXPECT_EQ(got, e.pixels) << "row " << e.row << " col " << e.col;
    }
}

// A 100 x 100 raster with 104 bytes per row (padding included) between
// guard rows, filled with a sentinel, so a stray byte shows wherever it lands.
struct GuardedRaster {
    // The guard has to hold a row step applied by mistake. The largest one tried is three rows,
    // and over 44 steps that is 132 rows, below 140.
    static constexpr int kW = 100, kH = 100, kPitch = 104, kGuard = 140;
    std::vector<uint8_t> bytes = std::vector<uint8_t>((size_t)(kH + 2 * kGuard) * kPitch, 0x5A);
    // y may run from -kGuard to kH + kGuard - 1, so guard rows are reachable. An x from 100 to 103
    // falls in the padding.
    uint8_t* At(int x, int y) { return bytes.data() + (size_t)(y + kGuard) * kPitch + x; }
    void Reset() { std::fill(bytes.begin(), bytes.end(), 0x5A); }
};

// Calls the routine of (row, col) from a start that keeps the line inside
// the raster and checks that exactly the rule's pixels became 0xA5.
void CheckRoutine(GuardedRaster& r, LineRoutine fn, int row, int col, int32_t xstep,
                  int32_t rowstep, int sx, int sy)
{
    // Extents are at most 44, so a line from 10 ends at 54 or before and one from 89 at 45 or
    // after, both inside the raster.
    int x0 = sx >= 0 ? 10 : 89, y0 = sy >= 0 ? 10 : 89;
    r.Reset();
    // The value is wider than a byte on purpose: only its low byte, 0xA5, may be written, and the
    // next pixel must stay untouched.
    fn(r.At(x0, y0), 0x1A5, xstep, rowstep);
    GuardedRaster want;
    for (int i = 0; i <= std::max(row, col); ++i) {
        auto [a, b] = Rule(row, col, i);
        *want.At(x0 + sx * a, y0 + sy * b) = 0xA5;
    }
    // Compares guards and padding along with the pixels. Both buffers have the same length, so the
    // search for the first difference is sure to end.
    if (r.bytes != want.bytes) {
        size_t k = 0;
        while (r.bytes[k] == want.bytes[k]) ++k;
        FAIL() << "row " << row << " col " << col << " xstep " << xstep << " rowstep " << rowstep
               << ": first wrong byte at raster row "
               << (long)(k / GuardedRaster::kPitch) - GuardedRaster::kGuard << " column "
               << k % GuardedRaster::kPitch;
    }
}

TEST_F(LineTableTest, EveryRoutineInAllFourDirections)
{
    GuardedRaster r;
    const int32_t p = GuardedRaster::kPitch;
    for (int row = 0; row < LineTableSize; ++row)
        for (int col = 0; col < LineTableSize; ++col) {
            LineRoutine fn = LineRoutineTable[row][col];
            for (int sx : {1, -1})
                for (int sy : {1, -1}) {
                    // An extent of 0 gets an x step of 0. The row step is in bytes, so one row
                    // down is the pitch, while the reference pixels use the plain sign.
                    CheckRoutine(r, fn, row, col, col ? sx : 0, sy * p, col ? sx : 0, sy);
                    // Stops at the first bad routine; otherwise one mistake could fill the log
                    // with thousands of messages.
                    if (HasFatalFailure() || HasFailure()) return;
                }
            // A horizontal line never applies its row step, a vertical one
            // never its x step: any value gives the same pixels.
            if (row == 0)
                for (int32_t odd : {p, -p, 3 * p}) CheckRoutine(r, fn, row, col, 1, odd, 1, 0);
            if (col == 0)
                for (int32_t odd : {0, 1, -1}) CheckRoutine(r, fn, row, col, odd, p, 0, 1);
            if (HasFailure()) return;
        }
}

// The row pointers must lead into one continuous block of cells, so the routine for (r, c) is also
// found at r * LineTableSize + c. 2025 distinct entries, 45 times 45, mean that no two cells share
// a routine.
TEST_F(LineTableTest, TableStructure)
{
    ASSERT_NE(LineRoutineTable, nullptr);
    ASSERT_NE(LineRoutineCells, nullptr);
    std::set<LineRoutine> distinct;
    for (int r = 0; r < LineTableSize; ++r) {
        EXPECT_EQ(LineRoutineTable[r], LineRoutineCells + r * LineTableSize);
        for (int c = 0; c < LineTableSize; ++c) {
            ASSERT_NE(LineRoutineCells[r * LineTableSize + c], nullptr);
            EXPECT_EQ(LineRoutineCells[r * LineTableSize + c], kGeneratedLineRoutines[r][c]);
            distinct.insert(LineRoutineCells[r * LineTableSize + c]);
        }
    }
    EXPECT_EQ(distinct.size(), 2025u);
}

// A square raster for RasterLine, every byte zero.
struct Raster {
    int size;
    std::vector<uint8_t> bytes;
    // Points into bytes, so a copied Raster would still draw into the original's pixels.
    std::vector<uint8_t*> rows;
    explicit Raster(int n) : size(n), bytes((size_t)n * n), rows((size_t)n)
    {
        for (int y = 0; y < n; ++y) rows[(size_t)y] = bytes.data() + (size_t)y * n;
    }
    // Aims the global raster variables at this object. It has to be called before drawing, stays
    // in force until another raster is targeted, and needs the object to live that long.
    void Target()
    {
        RasterRows = rows.data();
        RasterPitch = size;
        RasterWidth = RasterHeight = size;
        RasterBits = bytes.data();
    }
    void Clear() { std::fill(bytes.begin(), bytes.end(), 0); }
};

// Draws the reference line straight from Rule, without the globals or the table. Both end points
// must lie inside the raster, as nothing here clips.
void RuleLine(Raster& r, int x0, int y0, int x1, int y1, uint8_t v)
{
    int dx = x1 - x0, dy = y1 - y0,
        sx = dx > 0   ? 1
             : dx < 0 ? -1
                      : 0,
        sy = dy > 0   ? 1
             : dy < 0 ? -1
                      : 0;
    // Rule knows only extents of zero or more; the signs above put the direction back when the
    // pixel is placed.
    int row = abs(dy), col = abs(dx);
    for (int i = 0; i <= std::max(row, col); ++i) {
        auto [a, b] = Rule(row, col, i);
        r.rows[(size_t)(y0 + sy * b)][x0 + sx * a] = v;
    }
}

TEST_F(LineTableTest, TablePathEqualsTheLoopAndLongLinesFollowTheRule)
{
    Raster a(130), b(130), c(130);
    // From the centre 65, offsets up to 60 either way stay within 5 to 125 of the 130 pixels. They
    // also go beyond 44, so lines too long for the table are covered as well.
    const int o = 65;
    // A copy of the cells from before the drawing, compared again at the end.
    std::vector<LineRoutine> before(LineRoutineCells,
                                    LineRoutineCells + LineTableSize * LineTableSize);
    SetRasterValue(7);
    for (int dy = -60; dy <= 60; ++dy)
        for (int dx = -60; dx <= 60; ++dx) {
            short seg[4] = {(short)o, (short)o, (short)(o + dx), (short)(o + dy)};
            a.Clear();
            b.Clear();
            c.Clear();
            a.Target();
            RasterLine(seg);
            RuleLine(c, o, o, o + dx, o + dy, 7);
            ASSERT_EQ(a.bytes, c.bytes) << "RasterLine dx " << dx << " dy " << dy;
            // The loop version draws into its own raster, so the globals must be switched over
            // first.
            b.Target();
            RasterLineLoop(seg);
            ASSERT_EQ(b.bytes, c.bytes) << "RasterLineLoop dx " << dx << " dy " << dy;
        }
    // Drawing changed nothing in the table.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), LineRoutineCells));
}

TEST_F(LineTableTest, DirectionMattersAtExactHalves)
{
    Raster r(8);
    r.Target();
    SetRasterValue(1);
    short fwd[4] = {0, 0, 2, 1};
    RasterLine(fwd);
    std::vector<std::pair<int, int>> set;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (r.rows[(size_t)y][x]) set.push_back({x, y});
    // The middle pixel lies exactly half a row down. Halves go away from the start, so it takes
    // row 1.
    EXPECT_EQ(set, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}}));
    r.Clear();
    short back[4] = {2, 1, 0, 0};
    RasterLine(back);
    set.clear();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (r.rows[(size_t)y][x]) set.push_back({x, y});
    // From the other end the same half is counted upwards from row 1, so the middle pixel lands in
    // row 0. Swapping a line's end points can therefore change its pixels.
    EXPECT_EQ(set, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}}));
}

TEST_F(LineTableTest, FreeNullsBothBlocks)
{
    FreeLineTable();
    EXPECT_EQ(LineRoutineTable, nullptr);
    EXPECT_EQ(LineRoutineCells, nullptr);
    FreeLineTable();  // a second release does nothing
    // After a release the table can be built again.
    ASSERT_EQ(InitLineRasterTable(), 1);
}

// --- allocation failures --------------------------------------------------------

struct CountingHeap {
    // Static because the allocation hooks are plain function pointers and carry no object with
    // them.
    static int requests, fail_at;
    static std::vector<void*> given, freed;
    static void* Alloc(size_t n)
    {
        // Counts before comparing, so fail_at 1 refuses the first request and 2 the second. A
        // refused request still counts but is not entered in given.
        if (++requests == fail_at) return nullptr;
        void* p = malloc(n);
        given.push_back(p);
        return p;
    }
    static void Free(void* p)
    {
        freed.push_back(p);
        free(p);
    }
};
int CountingHeap::requests, CountingHeap::fail_at;
std::vector<void*> CountingHeap::given, CountingHeap::freed;

class AllocationFailure : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // The hooks are global. TearDown puts the saved ones back so that later tests do not
        // allocate through the counting heap.
        saved_alloc = LineTableAlloc;
        saved_free = LineTableFree;
        // The counters are static and keep their values from one parameter to the next, so each
        // run starts by resetting them.
        CountingHeap::requests = 0;
        CountingHeap::fail_at = GetParam();
        CountingHeap::given.clear();
        CountingHeap::freed.clear();
        LineTableAlloc = CountingHeap::Alloc;
        LineTableFree = CountingHeap::Free;
    }
    void TearDown() override
    {
        LineTableAlloc = saved_alloc;
        LineTableFree = saved_free;
    }
    void* (*saved_alloc)(size_t) = nullptr;
    void (*saved_free)(void*) = nullptr;
};

TEST_P(AllocationFailure, ReleasesTheOtherBlockQuietly)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = InitLineRasterTable();
    // Capturing ends before the first expectation, so that messages from a failed check are not
    // swallowed.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CountingHeap::requests, 2);  // both blocks asked for before either is tested
    EXPECT_EQ(LineRoutineTable, nullptr);
    EXPECT_EQ(LineRoutineCells, nullptr);
    ASSERT_EQ(CountingHeap::given.size(), 1u);
    // Also shows that the block went back only once and that Free was not called with null,
    // because Free records each pointer it gets.
    EXPECT_EQ(CountingHeap::freed, CountingHeap::given);  // the block that was obtained went back
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Block, AllocationFailure, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             // The parameter is the number of the request that fails.
                             return i.param == 1 ? "First" : "Second";
                         });

// --- a real back buffer ----------------------------------------------------------

class BackBufferLines : public testsupport::HeadlessTest {
protected:
    // The screen is larger than the 101 by 77 bitmap, so each of its pixels can be read back.
    BackBufferLines() : HeadlessTest(200, 150) {}
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ASSERT_EQ(InitLineRasterTable(), 1);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the table first, then the headless system.
        FreeLineTable();
        HeadlessTest::TearDown();
    }
};

// Raster row y is stored row y of the bottom-up DIB section, so it shows on
// the screen at DC row height - 1 - y, in its colour-table colour.
TEST_F(BackBufferLines, ShowUpsideDownThroughTheColourTable)
{
    const int W = 101, H = 77;  // rows padded to 104 bytes
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[256];
    } info{};
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = W;
    info.h.biHeight = H;
    info.h.biPlanes = 1;
    info.h.biBitCount = 8;
    info.h.biClrUsed = 256;
    // Blue alone differs for each index, so a wrong index cannot pass as the right colour.
    for (int i = 0; i < 256; ++i) info.c[i] = RGBQUAD{(BYTE)i, (BYTE)(255 - i), (BYTE)(i / 2), 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                  &bits, nullptr, 0);
    ASSERT_TRUE(bm);
    // Rounds up to a multiple of four, as DIB rows require: (101 + 3) & ~3 = 104.
    const int rowbytes = (W + 3) & ~3;
    std::vector<uint8_t*> rows(H);
    for (int y = 0; y < H; ++y) rows[(size_t)y] = (uint8_t*)bits + (size_t)rowbytes * y;
    RasterRows = rows.data();
    RasterPitch = rowbytes;
    RasterWidth = W;
    RasterHeight = H;
    RasterBits = (uint8_t*)bits;
    // Only the last line, with extents 3 and 2, fits the table. The others reach past 44 and cover
    // a shallow, a steep, a leftward horizontal and a vertical case.
    short lines[][4] = {
        {0, 0, 100, 76}, {5, 70, 40, 2}, {99, 3, 10, 3}, {50, 10, 50, 60}, {20, 20, 23, 22}};
    // Larger than the bitmap on both axes. Its zero bytes match a new DIB section, so untouched
    // pixels compare as colour 0.
    Raster expect(128);
    uint8_t v = 30;
    for (auto& seg : lines) {
        SetRasterValue(v);
        RasterLine(seg);
        RuleLine(expect, seg[0], seg[1], seg[2], seg[3], v);
        // Gives 30, 70, 110, 150 and 190, so each line has its own colour and the drawing order
        // shows where two of them cross.
        v = (uint8_t)(v + 40);
    }
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ first = SelectObject(mem, bm);
    HDC screen = GetDC(nullptr);
    BitBlt(screen, 0, 0, W, H, mem, 0, 0, SRCCOPY);
    ReleaseDC(nullptr, screen);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const RGBQUAD& q = info.c[expect.rows[(size_t)y][x]];
            ASSERT_EQ(headless::ScreenPixel(x, H - 1 - y), RGB(q.rgbRed, q.rgbGreen, q.rgbBlue))
                << x << "," << y;
        }
    // The bitmap has to be out of the DC before it can be deleted.
    SelectObject(mem, first);
    DeleteDC(mem);
    DeleteObject(bm);
}

}  // namespace

}  // namespace line_table_test
