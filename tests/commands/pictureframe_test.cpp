// PictureFrame: the upright rectangle's corners against the picked bottom
// edge and the picture's proportions, its texture path, and the refusals.
#include "commands/pictureframe.h"

#include "commands/cmd_fixture.h"
#include "kv/object/base/kv_alloc.h"
#include "render/bitmapfile.h"
#include "render/dib.h"
#include "render/render_alloc.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace pictureframe_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::CountHeaders;

// The saved picture is 640 by 480, so a frame's height is 480/640 of its bottom edge; the expected
// corners in the tests rest on that ratio. Only the file on disk is needed afterwards, so the
// bitmap in memory is released at once.
class PictureFrameTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the viewport and file work would run on a failed setup.
        if (HasFatalFailure()) return;
        ActiveViewport = View("Top");
        picture_ = Folder() + "/frame.bmp";
        DIB* dib = CreateDIB(640, 480, 24);
        ASSERT_NE(dib, nullptr);
        ASSERT_EQ(SaveBitmapFile(dib, picture_.c_str()), 1);
        free(dib);
    }
    std::string picture_;
};

// Looks for the point anywhere in the list, so the tests don't depend on the order of the
// surface's control points.
bool HasPoint(const cmdtest::Points& pts, double x, double y, double z)
{
    return std::any_of(pts.begin(), pts.end(), [&](const std::array<double, 3>& p) {
        return std::fabs(p[0] - x) < 1e-9 && std::fabs(p[1] - y) < 1e-9 && std::fabs(p[2] - z) < 1e-9;
    });
}

TEST_F(PictureFrameTest, StandsOnThePlaneWithThePicturesProportions)
{
    // Both bottom edges are 8 long, giving a height of 8 * 480 / 640 = 6. The second runs along
    // negative y and must still rise towards positive z.
    const struct {
        const char* typed;
        double corners[4][3];
    } rows[] = {
        {"0,0,0\r8,0,0\r", {{0, 0, 0}, {8, 0, 0}, {8, 0, 6}, {0, 0, 6}}},
        {"1,1,0\r1,-7,0\r", {{1, 1, 0}, {1, -7, 0}, {1, -7, 6}, {1, 1, 6}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        const int n = CountHeaders();
        // The file answer has to be waiting before Run, because the command asks for the picture
        // while it runs.
        headless::AnswerNextFileDialog(picture_.c_str());
        std::string text;
        ASSERT_EQ(Run("PictureFrame", r.typed, &text), 1) << text;
        ASSERT_EQ(CountHeaders(), n + 1);
        ASSERT_NE(FirstHeader->texture, nullptr);
        EXPECT_EQ(std::string(FirstHeader->texture), picture_);
        const cmdtest::Points pts = cmdtest::ControlPoints(cmdtest::NewestObject());
        for (const auto& c : r.corners)
            EXPECT_TRUE(HasPoint(pts, c[0], c[1], c[2])) << c[0] << "," << c[1] << "," << c[2];
    }
}

TEST_F(PictureFrameTest, RefusalsAddNothing)
{
    const int n = CountHeaders();
    // A null answer stands for a cancelled file dialog; no points are typed for this run.
    headless::AnswerNextFileDialog(nullptr);
    EXPECT_EQ(Run("PictureFrame", ""), 0);
    // In turn: a cancel at the first corner, a cancel at the second, and corners 0.00005 apart,
    // which is under the 1e-4 limit.
    const char* typed[] = {"!\r", "0,0,0\r!\r", "0,0,0\r0.00005,0,0\r"};
    for (const char* t : typed) {
        SCOPED_TRACE(t);
        headless::AnswerNextFileDialog(picture_.c_str());
        EXPECT_EQ(Run("PictureFrame", t), 0);
    }
    EXPECT_EQ(CountHeaders(), n);
}

// The rubber band: shown while the second corner gives a frame, gone when
// the mouse comes back onto the first corner.
class PictureFramePreview : public PictureFrameTest {
protected:
    // Static because the registered commands are plain functions without a fixture object; the
    // test must therefore clear it before use.
    static inline std::vector<std::vector<COLORREF>> shots;
    static int Shot()
    {
        shots.push_back(cmdtest::WindowPixels(View("Top")));
        return 1;
    }
    static int ToFar()
    {
        const double target[3] = {8, 4, 0};
        MoveTarget(target);
        return PostMove();
    }
    static int ToFirst()
    {
        const double first[3] = {1, 1, 0};
        MoveTarget(first);
        return PostMove();
    }
};

TEST_F(PictureFramePreview, RubberBandGoesOnTheFirstCorner)
{
    shots.clear();
    RegisterTransparentCommand("FrameShot", Shot);
    RegisterTransparentCommand("FrameToFar", ToFar);
    RegisterTransparentCommand("FrameToFirst", ToFirst);
    const int n = CountHeaders();
    headless::AnswerNextFileDialog(picture_.c_str());
    // Shot 0 is taken before the mouse moves away, shot 1 with it at the far point and shot 2
    // after its return. The final cancel ends the command with answer 0.
    EXPECT_EQ(Run("PictureFrame",
                  "1,1,0\rFrameShot\rFrameToFar\rFrameShot\rFrameToFirst\rFrameShot\r!\r"),
              0);
    EXPECT_EQ(CountHeaders(), n);
    ASSERT_EQ(shots.size(), 3u);
    // The point request's own tracking mark stays at the mouse; only pixels
    // beyond 10 of it count.
    VIEWPORT* top = View("Top");
    const double corner[3] = {1, 1, 0};
    int cx = 0, cy = 0;
    ASSERT_TRUE(WindowPixel(top, corner, &cx, &cy));
    size_t shown = 0, left = 0;
    // Pixels are stored row by row, so the index splits into x and y by the viewport width. Both
    // counts compare against shot 0.
    for (size_t i = 0; i < shots[0].size(); ++i) {
        const int x = (int)(i % (size_t)top->Width), y = (int)(i / (size_t)top->Width);
        if (std::abs(x - cx) <= 10 && std::abs(y - cy) <= 10) continue;
        shown += shots[1][i] != shots[0][i];
        left += shots[2][i] != shots[0][i];
    }
    // Seen from the top the upright frame is its bottom edge, 7 units long.
    EXPECT_GT(shown, 20u);
    EXPECT_EQ(left, 0u);
}

// Every kernel allocation of the frame failing in turn: nothing added, or
// the whole frame with its texture.
TEST_F(PictureFrameTest, KernelAllocationFailuresAddNothingHalfMade)
{
    int failures = 0;
    // Each round fails the n-th allocation. If a run makes 40, rounds 1 to 40 inject a failure and
    // round 41 completes untouched and ends the loop.
    for (long n = 1; n < 500; ++n) {
        // Counted afresh each round, since frames from successful runs stay in the document.
        const int before = CountHeaders();
        headless::AnswerNextFileDialog(picture_.c_str());
        kv_alloc_fail_at(n);
        const int rc = Run("PictureFrame", "0,0,0\r8,0,0\r");
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        if (rc == 0) {
            ++failures;
            EXPECT_EQ(CountHeaders(), before) << n;
        } else {
            ASSERT_EQ(CountHeaders(), before + 1) << n;
            ASSERT_NE(FirstHeader->texture, nullptr);
            EXPECT_EQ(std::string(FirstHeader->texture), picture_);
        }
        if (made < n || HasFailure()) break;
    }
    // Guards against a loop that passes without any failure having reached the command.
    EXPECT_GT(failures, 0);
    // The texture's copy of the path, the one block taken outside the
    // kernel: refused, no frame is added.
    const int before = CountHeaders();
    headless::AnswerNextFileDialog(picture_.c_str());
    RenderAllocCount = 0;
    RenderAllocFailAt = 1;
    EXPECT_EQ(Run("PictureFrame", "0,0,0\r8,0,0\r"), 0);
    RenderAllocFailAt = 0;
    // Exactly one request shows that the refused block was reached and not asked for again.
    EXPECT_EQ(RenderAllocCount, 1);
    EXPECT_EQ(CountHeaders(), before);
}

TEST(BuildPictureFrame, CornersWithin1e4AreRefused)
{
    PICTUREFRAME f = {};
    f.cplane = CPLANE{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    f.width = 640, f.height = 480;
    // Just under the 1e-4 limit; everything not set in the record is zero, so this alone separates
    // the corners.
    f.second[0] = 0.99e-4;
    EXPECT_EQ(BuildPictureFrame(&f), 0);
    f.second[0] = 8;
    ASSERT_EQ(BuildPictureFrame(&f), 1);
    EXPECT_DOUBLE_EQ(f.rect.width, 8);
    EXPECT_DOUBLE_EQ(f.rect.height, 6);
    // The frame's y axis is the plane's normal, x cross y = (0, 0, 1), which makes the rectangle
    // upright.
    EXPECT_DOUBLE_EQ(f.rect.frame.yaxis[2], 1);
}

}  // namespace

}  // namespace pictureframe_test
