// The line timing tests on a bare viewport: the random lines lie inside the
// viewport and reach across all of it (the generator's range is the one
// the lines are scaled for), most are 20 pixels long and the others keep
// their random ends because the 20-pixel end would leave the viewport; the
// table-driven and the plain routine set the same pixels; the fixed-point
// routine's pixels lie within a pixel of the exact segments; nothing
// happens before the lines exist, without a viewport, without memory, or
// when the viewport shrank since the lines were made.
#include "core/view_types.h"
#include "raster/line_table.h"
#include "render/fixed.h"
#include "render/linetest.h"
#include "render/renderbuf.h"
#include "view/raster_layer.h"
#include "view/view_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace linetest_test {

namespace {

class LineTimingKeys : public viewtest::ViewportTest {
protected:
    LineTimingKeys() : ViewportTest(900, 700) {}
    void SetUp() override
    {
        ViewportTest::SetUp();
        ASSERT_EQ(InitLineRasterTable(), 1);
        ASSERT_EQ(InitReciprocalTable(), 1);
    }
    void TearDown() override
    {
        FreeTestLines();
        FreeReciprocalTable();
        FreeLineTable();
        ViewportTest::TearDown();
    }
    static std::vector<uint8_t> Pixels(const VIEWPORT* vp)
    {
        return std::vector<uint8_t>(vp->bits, vp->bits + vp->imagesize);
    }
    // The axis icon is painted into the buffer when it is shown.
    static void Clear(VIEWPORT* vp)
    {
        vp->showicon = 0;
        memset(vp->bits, 77, (size_t)vp->imagesize);
    }
};

// Per line: inside a width x height viewport, and either about 20 pixels
// long or kept its random end because the 20-pixel end along it lies
// outside.  Counts the lines of each kind and the least and greatest
// coordinates.
struct LtShape {
    int longer = 0, twenty = 0, least[2] = {1 << 20, 1 << 20}, most[2] = {-1, -1};
};
void LtCheckLines(int width, int height, LtShape* shape)
{
    const int sizes[2] = {width, height};
    for (int i = 0; i < kTestLineCount; ++i) {
        const int16_t* l = TestLines[i];
        for (int k = 0; k < 4; ++k) {
            const int size = sizes[k % 2];
            ASSERT_GE(l[k], 0) << i;
            ASSERT_LT(l[k], size) << i;
            shape->least[k % 2] = std::min(shape->least[k % 2], (int)l[k]);
            shape->most[k % 2] = std::max(shape->most[k % 2], (int)l[k]);
        }
        const double dx = l[2] - l[0], dy = l[3] - l[1], len = std::hypot(dx, dy);
        // Each end coordinate truncated: within a pixel either way.
        if (std::fabs(len - 20) <= std::sqrt(2.0) + 1e-9) {
            // The 20-pixel end lies inside, short of the last column and row.
            EXPECT_TRUE(l[2] < width - 1 && l[3] < height - 1) << i << ": " << l[2] << ", " << l[3];
            ++shape->twenty;
            continue;
        }
        // Both random ends the same pixel: no direction, a one-point line.
        if (len == 0) continue;
        // Kept its random end: the 20-pixel end along it lies outside.
        ++shape->longer;
        const int ex = (int)(l[0] + 20 * dx / len), ey = (int)(l[1] + 20 * dy / len);
        EXPECT_FALSE(ex >= 0 && ex < width - 1 && ey >= 0 && ey < height - 1)
            << i << ": (" << l[0] << ", " << l[1] << ") to (" << l[2] << ", " << l[3] << ")";
    }
}

TEST_F(LineTimingKeys, RandomLinesLieInsideAndMostAre20PixelsLong)
{
    VIEWPORT* vp = MakeViewport(640, 400, viewtest::View::Top);
    MakeRandomTestLinesSeeded(vp, 12345);
    ASSERT_NE(TestLines, nullptr);
    LtShape shape;
    LtCheckLines(640, 400, &shape);
    const int longer = shape.longer, twenty = shape.twenty;
    const int *least = shape.least, *most = shape.most;
    EXPECT_GT(twenty, kTestLineCount * 9 / 10);
    EXPECT_GT(longer, 0);
    // The starts and ends spread over the whole viewport.
    EXPECT_LE(least[0], 1);
    EXPECT_LE(least[1], 1);
    EXPECT_GE(most[0], 637);
    EXPECT_GE(most[1], 397);
    // The same seed, the same lines; the old ones are let go (the leak
    // checker sees them otherwise).
    std::vector<int16_t> first(&TestLines[0][0], &TestLines[0][0] + 4 * kTestLineCount);
    MakeRandomTestLinesSeeded(vp, 12345);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), &TestLines[0][0]));
    MakeRandomTestLinesSeeded(vp, 54321);
    EXPECT_FALSE(std::equal(first.begin(), first.end(), &TestLines[0][0]));

    // In a small viewport hundreds of 20-pixel ends land on the first
    // column or row (truncated from just beyond it): those are kept.
    VIEWPORT* small = MakeViewport(60, 40, viewtest::View::Top);
    MakeRandomTestLinesSeeded(small, 777);
    ASSERT_NE(TestLines, nullptr);
    LtShape few;
    LtCheckLines(60, 40, &few);
    EXPECT_GT(few.twenty, 0);
    EXPECT_GT(few.longer, 0);
}

// Distance from pixel (x, y) to the segment of a test line.
double LineTimingDistance(const int16_t* l, int x, int y)
{
    const double dx = l[2] - l[0], dy = l[3] - l[1], len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((x - l[0]) * dx + (y - l[1]) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - l[0] - t * dx, y - l[1] - t * dy);
}

TEST_F(LineTimingKeys, TheRoutinesDrawTheLines)
{
    VIEWPORT* vp = MakeViewport(320, 240, viewtest::View::Top);
    // Before the lines exist, and without a viewport: nothing.
    Clear(vp);
    const std::vector<uint8_t> untouched = Pixels(vp);
    TimeNewBresenham(vp);
    TimeOldBresenham(vp);
    TimeDDALines(vp);
    EXPECT_EQ(Pixels(vp), untouched);
    MakeRandomTestLinesSeeded(nullptr, 1);
    EXPECT_EQ(TestLines, nullptr);
    TimeNewBresenham(nullptr);

    MakeRandomTestLinesSeeded(vp, 777);
    ASSERT_NE(TestLines, nullptr);
    Clear(vp);
    TimeNewBresenham(vp);
    const std::vector<uint8_t> table = Pixels(vp);
    EXPECT_NE(table, untouched);
    Clear(vp);
    TimeOldBresenham(vp);
    EXPECT_EQ(Pixels(vp), table);

    // The fixed-point lines: every pixel drawn within a pixel of a line,
    // and every line's first pixel drawn.
    Clear(vp);
    TimeDDALines(vp);
    std::vector<uint8_t> near((size_t)vp->Width * vp->Height, 0);
    for (int i = 0; i < kTestLineCount; ++i) {
        const int16_t* l = TestLines[i];
        const int x0 = std::min(l[0], l[2]) - 1, x1 = std::max(l[0], l[2]) + 1;
        const int y0 = std::min(l[1], l[3]) - 1, y1 = std::max(l[1], l[3]) + 1;
        for (int y = std::max(0, y0); y <= std::min(vp->Height - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(vp->Width - 1, x1); ++x)
                if (LineTimingDistance(l, x, y) <= 1.0) near[(size_t)y * vp->Width + x] = 1;
        if (l[0] != l[2] || l[1] != l[3]) {
            EXPECT_EQ(vp->rows[l[1]][l[0]], 0) << i;
        }
    }
    int wrong = 0, drawn = 0;
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x)
            if (vp->rows[y][x] != 77) {
                ++drawn;
                wrong += !near[(size_t)y * vp->Width + x];
            }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(drawn, 10000);
}

// Lines made for a larger viewport are not drawn into a smaller one.
TEST_F(LineTimingKeys, LinesOfALargerViewportAreNotDrawn)
{
    VIEWPORT* big = MakeViewport(600, 500, viewtest::View::Top);
    VIEWPORT* small = MakeViewport(200, 150, viewtest::View::Top);
    MakeRandomTestLinesSeeded(big, 5);
    Clear(small);
    const std::vector<uint8_t> before = Pixels(small);
    TimeNewBresenham(small);
    TimeOldBresenham(small);
    TimeDDALines(small);
    TimeGDILines(small);
    EXPECT_EQ(Pixels(small), before);
    // One end a column or a row past the buffer is enough.
    for (int k = 2; k < 4; ++k) {
        MakeRandomTestLinesSeeded(small, 6);
        ASSERT_NE(TestLines, nullptr);
        TestLines[17][k] = (int16_t)(k == 2 ? small->Width : small->Height);
        Clear(small);
        const std::vector<uint8_t> blank = Pixels(small);
        TimeNewBresenham(small);
        EXPECT_EQ(Pixels(small), blank) << (k == 2 ? "column" : "row");
    }
}

// Without memory for the records: no lines, and the other keys do nothing.
int g_lt_fail_at = -1, g_lt_calls = 0;
void* LineTimingFailingAlloc(size_t bytes)
{
    return g_lt_calls++ == g_lt_fail_at ? nullptr : calloc(1, bytes);
}

TEST_F(LineTimingKeys, NoMemoryNoLines)
{
    VIEWPORT* vp = MakeViewport(200, 150, viewtest::View::Top);
    MakeRandomTestLinesSeeded(vp, 9);
    ASSERT_NE(TestLines, nullptr);
    void* (*saved)(size_t) = RenderAlloc;
    RenderAlloc = LineTimingFailingAlloc;
    g_lt_fail_at = 0;
    g_lt_calls = 0;
    MakeRandomTestLinesSeeded(vp, 10);
    RenderAlloc = saved;
    EXPECT_EQ(g_lt_calls, 1);
    EXPECT_EQ(TestLines, nullptr);
    Clear(vp);
    const std::vector<uint8_t> before = Pixels(vp);
    TimeNewBresenham(vp);
    EXPECT_EQ(Pixels(vp), before);
}

}  // namespace

}  // namespace linetest_test
