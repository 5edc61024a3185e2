// The back-buffer raster layer beyond the plain line (which the line-table
// tests cover): markers, two-pixel grid lines, lines clipped to a
// rectangle and the fixed-point line, each against the written pixel rule;
// and the layer drawing into a real bottom-up viewport buffer.
#include "view_fixture.h"

#include "platform/test.h"
#include "raster/line_table.h"
#include "render/fixed.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace raster_layer_test {

namespace {

using Pixel = std::pair<int, int>;

// The line rule: pixel i of the line from (x0, y0) to (x1, y1).
std::vector<Pixel> RulePixels(int x0, int y0, int x1, int y1)
{
    int adx = abs(x1 - x0), ady = abs(y1 - y0), n = std::max(adx, ady);
    int sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    std::vector<Pixel> out;
    for (int i = 0; i <= n; ++i) {
        int a = n ? (2 * i * adx + n) / (2 * n) : 0, b = n ? (2 * i * ady + n) / (2 * n) : 0;
        out.emplace_back(x0 + sx * a, y0 + sy * b);
    }
    return out;
}

// A W x H raster of its own with a row table, filled with a sentinel.
struct Raster {
    static constexpr int W = 64, H = 48, Pitch = 68;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(Pitch * H, 0xEE);
    std::vector<uint8_t*> rows;
    Raster()
    {
        for (int y = 0; y < H; ++y) rows.push_back(bytes.data() + y * Pitch);
        RasterRows = rows.data();
        RasterBits = bytes.data();
        RasterPitch = Pitch;
        RasterWidth = W;
        RasterHeight = H;
        SetRasterValue(0x42);
    }
    std::set<Pixel> Set() const
    {
        std::set<Pixel> s;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < Pitch; ++x)
                if (bytes[y * Pitch + x] != 0xEE) s.emplace(x, y);
        return s;
    }
};

class RasterLayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InitLineRasterTable(), 1); }
    void TearDown() override { FreeLineTable(); }
};

TEST_F(RasterLayerTest, MarkerIsDrawnOnlyAwayFromTheEdges)
{
    struct {
        int x, y;
        bool drawn;
    } cases[] = {{2, 10, false}, {3, 10, true},   {10, 2, false}, {10, 3, true},
                 {60, 10, true}, {61, 10, false}, {10, 44, true}, {10, 45, false}};
    for (auto& c : cases) {
        Raster r;
        const short xy[2] = {(short)c.x, (short)c.y};
        RasterMarker(xy);
        auto set = r.Set();
        if (!c.drawn) {
            EXPECT_TRUE(set.empty()) << c.x << "," << c.y;
            continue;
        }
        EXPECT_EQ(set.size(), 25u);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                bool border = abs(dx) == 2 || abs(dy) == 2;
                EXPECT_EQ(r.rows[c.y + dy][c.x + dx], border ? 0x42 : 0xFF);
            }
    }
}

TEST_F(RasterLayerTest, PixelWritesOneByte)
{
    Raster r;
    const short xy[2] = {5, 7};
    RasterPixel(xy);
    EXPECT_EQ(r.Set(), (std::set<Pixel>{{5, 7}}));
}

// Thick lines: the rule's pixels and a companion one column right (steep,
// vertical and diagonal lines) or one row up (flat and horizontal lines),
// companions only inside the raster; the end pixel only for vertical,
// horizontal and diagonal lines.
TEST_F(RasterLayerTest, ThickLinesFollowTheRuleWithTheirCompanions)
{
    const int x0 = 30, y0 = 20;
    for (int dx = -25; dx <= 33; dx += 1)
        for (int dy = -20; dy <= 27; dy += 1) {
            if (x0 + dx >= Raster::W || y0 + dy >= Raster::H) continue;
            Raster r;
            const short seg[4] = {x0, y0, (short)(x0 + dx), (short)(y0 + dy)};
            RasterThickLine(seg);
            int adx = abs(dx), ady = abs(dy);
            bool special = adx == 0 || ady == 0 || adx == ady;
            bool beside = ady > adx || adx == 0 || adx == ady;  // companion to the right
            if (adx == 0 && ady == 0) beside = true;
            auto pixels = RulePixels(x0, y0, x0 + dx, y0 + dy);
            if (!special) pixels.pop_back();
            std::set<Pixel> want;
            for (auto [x, y] : pixels) {
                want.emplace(x, y);
                if (beside && x + 1 < Raster::W) want.emplace(x + 1, y);
                if (!beside && y + 1 < Raster::H) want.emplace(x, y + 1);
            }
            ASSERT_EQ(r.Set(), want) << "dx " << dx << " dy " << dy;
        }
}

TEST_F(RasterLayerTest, ThickCompanionsStayInsideTheRaster)
{
    Raster r;
    const short vertical[4] = {Raster::W - 1, 5, Raster::W - 1, 9};
    RasterThickLine(vertical);
    const short horizontal[4] = {5, Raster::H - 1, 9, Raster::H - 1};
    RasterThickLine(horizontal);
    for (auto [x, y] : r.Set()) {
        EXPECT_LT(x, Raster::W);
        EXPECT_LT(y, Raster::H);
    }
    EXPECT_EQ(r.Set().size(), 10u);
}

TEST_F(RasterLayerTest, ClippedLinesKeepOnlyTheirPixelsInsideTheRectangle)
{
    const int rect[4] = {10, 8, 40, 30};
    for (int x0 : {0, 15, 50})
        for (int y0 : {2, 20, 40})
            for (int dx = -30; dx <= 30; dx += 3)
                for (int dy = -25; dy <= 25; dy += 5) {
                    int x1 = x0 + dx, y1 = y0 + dy;
                    if (x1 < 0 || x1 >= Raster::W || y1 < 0 || y1 >= Raster::H) continue;
                    auto code = [&](int x, int y) {
                        return (x < rect[0]) | (x > rect[2]) << 1 | (y < rect[1]) << 2 |
                               (y > rect[3]) << 3;
                    };
                    const short seg[4] = {(short)x0, (short)y0, (short)x1, (short)y1};
                    for (int thick = 0; thick < 2; ++thick) {
                        Raster r;
                        thick ? RasterThickLineClipped(seg, rect) : RasterLineClipped(seg, rect);
                        std::set<Pixel> want;
                        if (!(code(x0, y0) & code(x1, y1))) {
                            auto pixels = RulePixels(x0, y0, x1, y1);
                            bool straight = dx == 0 || dy == 0;
                            if (thick || !straight) pixels.pop_back();
                            bool steep = abs(dy) > abs(dx);
                            for (auto [x, y] : pixels) {
                                want.emplace(x, y);
                                if (thick) want.emplace(steep ? x + 1 : x, steep ? y : y + 1);
                            }
                            std::erase_if(want, [&](const Pixel& p) {
                                return p.first < rect[0] || p.first > rect[2] ||
                                       p.second < rect[1] || p.second > rect[3];
                            });
                        }
                        ASSERT_EQ(r.Set(), want) << (thick ? "thick " : "") << x0 << "," << y0
                                                 << " -> " << x1 << "," << y1;
                    }
                }
}

// The fixed-point line: one pixel per step of the longer extent, the end
// excluded, each the exact line's coordinate truncated (the truncated
// reciprocal can leave it a hair below an integer, hence the slack).
TEST_F(RasterLayerTest, FixedPointLinesTrackTheExactLine)
{
    ASSERT_EQ(InitReciprocalTable(), 1);
    const int x0 = 30, y0 = 22;
    for (int dx = -29; dx <= 30; ++dx)
        for (int dy = -21; dy <= 22; ++dy) {
            Raster r;
            const short seg[4] = {x0, y0, (short)(x0 + dx), (short)(y0 + dy)};
            RasterLineFixed(seg);
            auto set = r.Set();
            int n = std::max(abs(dx), abs(dy));
            ASSERT_EQ((int)set.size(), n) << dx << "," << dy;
            bool ymajor = abs(dx) < abs(dy);
            for (auto [x, y] : set) {
                int k = ymajor ? abs(y - y0) : abs(x - x0);
                ASSERT_LT(k, n);
                double exact =
                    ymajor ? x0 + (double)dx * k / abs(dy) : y0 + (double)dy * k / abs(dx);
                double got = ymajor ? x : y;
                ASSERT_LT(fabs(got - exact), 1.0 + 1e-2) << dx << "," << dy << " at " << k;
            }
        }
    FreeReciprocalTable();
}

TEST(FixedPoint, TableAndProduct)
{
    ASSERT_EQ(InitReciprocalTable(), 1);
    EXPECT_EQ(ReciprocalTable[0], 0);
    EXPECT_EQ(ReciprocalTable[1], 65536);
    EXPECT_EQ(ReciprocalTable[3], 21845);
    EXPECT_EQ(ReciprocalTable[2399], 27);
    EXPECT_EQ(FixedMul(0x10000, 0x10000), 0x10000);
    EXPECT_EQ(FixedMul(ReciprocalTable[3], 0x10000), 21845);
    EXPECT_EQ(FixedMul(-1, 0x8000), 0);
    EXPECT_EQ(FixedReciprocal(5000), 65536 / 5000);
    FreeReciprocalTable();
    EXPECT_EQ(ReciprocalTable, nullptr);
}

using RasterViewport = viewtest::ViewportTest;

// Drawing into a real viewport buffer: rows are stored bottom-up, so after a
// blit back-buffer row y shows on window row Height - 1 - y, in the colour
// of the table entry of the value.
TEST_F(RasterViewport, BackBufferRowsShowBottomUp)
{
    ASSERT_EQ(InitLineRasterTable(), 1);
    VIEWPORT* vp = MakeViewport(90, 60, viewtest::View::Top);
    SetRasterTarget(vp);
    EXPECT_EQ(RasterValue, 0);
    EXPECT_EQ(RasterWidth, 90);
    EXPECT_EQ(RasterHeight, 60);
    EXPECT_EQ(RasterPitch, 92);
    SetRasterValue(174);  // pure red in the shading table
    const short seg[4] = {5, 3, 70, 40};
    RasterLine(seg);
    BlitViewport(vp, nullptr);
    auto pixels = RulePixels(5, 3, 70, 40);
    std::set<Pixel> on(pixels.begin(), pixels.end());
    POINT origin{0, 0};
    ClientToScreen(vp->hwnd, &origin);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x) {
            COLORREF c = headless::ScreenPixel(origin.x + x, origin.y + 59 - y);
            EXPECT_EQ(c, on.count({x, y}) ? RGB(255, 0, 0) : RGB(0, 0, 0)) << x << "," << y;
        }
    FreeLineTable();
}

}  // namespace

}  // namespace raster_layer_test
