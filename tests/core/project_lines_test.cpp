// Segment projection to pixels: a hand-made viewport whose projection rows
// map world x and y straight to pixels (parallel) or divide by a depth
// measured down from z = 100 (perspective), so each expected pixel follows
// from the inputs by hand.
#include "core/project_lines.h"
#include "support/headless_fixture.h"
#include "view/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace project_lines_test {

namespace {

VIEWPORT Unit(int projection)
{
    VIEWPORT vp;
    memset(&vp, 0, sizeof vp);
    vp.Width = vp.Height = 101;
    vp.projection = projection;
    vp.PX = PLANEEQN{1, 0, 0, 0};
    vp.PY = PLANEEQN{0, 1, 0, 0};
    vp.PZ = PLANEEQN{0, 0, -1, 100};  // depth 100 - z
    vp.scale = projection == 2 ? 100 : 1;
    vp.xoff = vp.yoff = projection == 2 ? 50 : 0;
    vp.clipdist = 1;
    vp.nearclip = 1 - 1e-6;
    double box[4] = {0, 0, 100, 100};
    memcpy(vp.clipbox, box, sizeof box);
    memcpy(vp.bufferbox, box, sizeof box);
    return vp;
}

struct Case {
    const char* what;
    int projection;
    double seg[6];
    int count;
    DLINE out;
};

const Case kCases[] = {
    {"inside, top end first", 1, {10.2, 20.7, 0, 30.4, 5.1, 0}, 1, {30, 5, 10, 21}},
    {"horizontal left to right: right end first", 1, {10, 20, 0, 30, 20, 0}, 1, {30, 20, 10, 20}},
    {"crossing the left edge is cut there", 1, {-20, 40, 0, 20, 50, 0}, 1, {0, 45, 20, 50}},
    {"lying on the left edge stays whole", 1, {0, 10, 0, 0, 30, 0}, 1, {0, 10, 0, 30}},
    {"vertical through the top is cut", 1, {50, 80, 0, 50, 130, 0}, 1, {50, 80, 50, 100}},
    {"wholly left is dropped", 1, {-10, 5, 0, -3, 50, 0}, 0, {}},
    {"both ends on one pixel", 1, {7.1, 8.2, 0, 6.9, 7.8, 0}, 1, {7, 8, 7, 8}},
    {"halves round upward", 1, {2.5, 3.5, 0, 4.5, 9.5, 0}, 1, {3, 4, 5, 10}},
    {"across both side edges",
     1,
     {-50, 50, 0, 150, 60, 0},
     1,
     {0, 53, 100, 58}},  // y 52.5 and 57.5 round up
    // In front (depth 100) to behind (depth -100): cut at depth 1, where x
    // projects far right and is clipped to the buffer.
    {"perspective: cut at the clip distance", 2, {10, 0, 0, 10, 0, 200}, 1, {100, 50, 60, 50}},
    {"perspective: wholly behind", 2, {1, 1, 150, 2, 2, 300}, 0, {}},
    {"perspective: in front", 2, {10, -20, 50, 0, 0, 0}, 1, {70, 10, 50, 50}},
    // Nothing that is not finite becomes a pixel; a far end is cut first.
    {"an end that is not a number is dropped", 1, {NAN, 5, 0, 30, 5, 0}, 0, {}},
    {"an infinite end is dropped", 1, {-HUGE_VAL, 50, 0, 50, 50, 0}, 0, {}},
    {"perspective: an infinite end is dropped", 2, {10, 0, 0, HUGE_VAL, 0, 0}, 0, {}},
    {"an end 1e300 away is cut at the edge", 1, {50, 40, 0, 1e300, 40, 0}, 1, {100, 40, 50, 40}},
    {"an end 1e300 below is cut at the edge", 1, {30, 60, 0, 30, -1e300, 0}, 1, {30, 0, 30, 60}},
};

class ProjectLines : public ::testing::TestWithParam<Case> {};

TEST_P(ProjectLines, Segment)
{
    const Case& c = GetParam();
    VIEWPORT vp = Unit(c.projection);
    const double(*segs)[6] = (const double(*)[6])c.seg;
    DLINE out{};
    int count = -1;
    ProjectLinesToScreen(&vp, segs, &out, 1, &count);
    ASSERT_EQ(count, c.count);
    if (count) {
        EXPECT_EQ(out.x1, c.out.x1);
        EXPECT_EQ(out.y1, c.out.y1);
        EXPECT_EQ(out.x2, c.out.x2);
        EXPECT_EQ(out.y2, c.out.y2);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProjectLines, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        if (isalnum((unsigned char)*p)) name += *p;
    return name;
});

TEST(ProjectLinesBatch, CountsOnlyVisibleSegmentsAndHonoursTheYFactor)
{
    VIEWPORT vp = Unit(1);
    vp.yoff = 20;
    const double segs[2][6] = {{1, 1, 0, 2, 2, 0}, {3, -60, 0, 4, -40, 0}};
    DLINE out[2];
    int count = 0;
    ProjectLinesToScreen(&vp, segs, out, 2, &count);
    ASSERT_EQ(count, 1);  // the second lies below the buffer
    EXPECT_EQ(out[0].y1, 21);
    EXPECT_EQ(out[0].y2, 22);
    ScreenYFactor = -1;  // window rows: mirrored about yoff
    ProjectLinesToScreen(&vp, segs, out, 2, &count);
    ResetScreenYFlip();
    ASSERT_EQ(count, 2);
    EXPECT_EQ(out[0].x1, 2);
    EXPECT_EQ(out[0].y1, 18);
    EXPECT_EQ(out[0].y2, 19);
    EXPECT_EQ(out[1].x1, 4);
    EXPECT_EQ(out[1].y1, 60);
    EXPECT_EQ(out[1].y2, 80);
}

using ProjectLinesNoBuffer = testsupport::HeadlessTest;

TEST_F(ProjectLinesNoBuffer, ShowsAMessageAndWritesNothing)
{
    VIEWPORT vp = Unit(1);
    vp.Width = 0;
    const double seg[1][6] = {{1, 1, 0, 2, 2, 0}};
    DLINE out;
    int count = 7;
    headless::AnswerNextMessageBox(IDOK);
    ProjectLinesToScreen(&vp, seg, &out, 1, &count);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(headless::MessageBoxLog().size(), 1u);
    EXPECT_EQ(headless::MessageBoxLog()[0].text, "bmwidth or bmheight <= 0");
}

}  // namespace

}  // namespace project_lines_test
