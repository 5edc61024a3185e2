// A picture frame in a rendered image: a corner-marked bitmap stood on the
// Top plane by the PictureFrame command and rendered in the Front view.
// Every pixel well inside the frame shows the bitmap cell the frame's
// closed form puts there (the bitmap's left column at the first corner, its
// top row at the frame's top: upright and unmirrored), and every pixel
// away from the frame is the render of the same scene without it.
#include "commands/cmd_fixture.h"
#include "core/settings.h"
#include "document/object.h"
#include "platform/test.h"
#include "render/bitmapfile.h"
#include "render/dib.h"
#include "render/dibwindow.h"
#include "render/render.h"
#include "render/renderlines.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace pictureframe_render_test {

namespace {

using Rgb = std::array<int, 3>;

constexpr int kPicW = 640, kPicH = 480;
const Rgb kGrey = {128, 128, 128}, kRed = {220, 30, 30}, kGreen = {30, 200, 60},
          kBlue = {40, 60, 230};

// The picture as seen, column c from the left and line r from the top:
// grey with three 160 x 120 marks, red top left, green top right, blue
// bottom left (so a mirror or a flip in either direction moves a colour).
Rgb PictureCell(int c, int r)
{
    const bool left = c < 160, right = c >= kPicW - 160, top = r < 120, bottom = r >= kPicH - 120;
    if (top && left) return kRed;
    if (top && right) return kGreen;
    if (bottom && left) return kBlue;
    return kGrey;
}

struct FreeDib {
    void operator()(DIB* d) const { free(d); }
};
using Picture = std::unique_ptr<DIB, FreeDib>;

class RenderPictureFrame : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        saved_ = {RenderUseViewportSize, RenderAntialias, RenderShadows, {}, {}};
        for (int k = 0; k < 3; ++k) {
            saved_.bg[k] = RenderBackground[k];
            saved_.ambient[k] = RenderAmbient[k];
        }
        RenderUseViewportSize = 1;
        RenderAntialias = 0;
        RenderShadows = 0;
        RenderCurvesOn = RenderEdgesOn = RenderKVEdgesOn = 0;
        // No ambient and a face turned to the headlight: a texel shows as
        // it is stored.
        for (int k = 0; k < 3; ++k) RenderAmbient[k] = 0;
        RenderBackground[0] = 20, RenderBackground[1] = 60, RenderBackground[2] = 100;
        ActiveViewport = View("Top");
        picture_ = Folder() + "/marked.bmp";
        DIB* dib = CreateDIB(kPicW, kPicH, 24);
        ASSERT_NE(dib, nullptr);
        // Stored rows run from the bottom of the picture up.
        for (int row = 0; row < kPicH; ++row)
            for (int c = 0; c < kPicW; ++c) {
                const Rgb p = PictureCell(c, kPicH - 1 - row);
                SetDIBPixel(dib, c, row, p[0], p[1], p[2]);
            }
        ASSERT_EQ(SaveBitmapFile(dib, picture_.c_str()), 1);
        free(dib);
    }
    void TearDown() override
    {
        RenderUseViewportSize = saved_.use;
        RenderAntialias = saved_.aa;
        RenderShadows = saved_.shadows;
        for (int k = 0; k < 3; ++k) {
            RenderBackground[k] = saved_.bg[k];
            RenderAmbient[k] = saved_.ambient[k];
        }
        CommandTest::TearDown();
    }
    // Renders the Front view; a copy of the picture (rows counted up), or
    // null.
    DIB* RenderFront()
    {
        VIEWPORT* vp = View("Front");
        if (!vp) return nullptr;
        vp->showicon = 0;
        RegenViewport(vp);
        if (RenderViewport(vp) != 1 || !LastRenderWindow) return nullptr;
        auto* rec = (DIBWINDOW*)GetWindowLongPtr(LastRenderWindow, 0);
        return rec && rec->dib ? CopyDIB(rec->dib) : nullptr;
    }
    static Rgb At(const Picture& d, int x, int y)
    {
        int r = 0, g = 0, b = 0;
        GetDIBPixel(d.get(), x, y, &r, &g, &b);
        return {r, g, b};
    }

    std::string picture_;
    struct {
        int use, aa, shadows;
        std::array<int, 3> bg, ambient;
    } saved_ = {};
};

TEST_F(RenderPictureFrame, FromTheFrontIsUprightAndUnmirrored)
{
    // A sphere beside the frame's place, rendered alone first.
    ASSERT_EQ(Run("Sphere", "8,0,5\r3\r"), 1);
    const Picture before(RenderFront());
    ASSERT_TRUE(before);

    // The frame: bottom edge from (-17, 0, 0) to (-1, 0, 0) on the Top
    // plane, so 16 wide, 12 high, facing the front.
    headless::AnswerNextFileDialog(picture_.c_str());
    std::string text;
    ASSERT_EQ(Run("PictureFrame", "-17,0,0\r-1,0,0\r", &text), 1) << text;
    ASSERT_NE(FirstHeader, nullptr);
    FirstHeader->shine = 0;  // no highlight over the texels
    const Picture after(RenderFront());
    ASSERT_TRUE(after);
    ASSERT_EQ(DIBWidth(after.get()), DIBWidth(before.get()));
    ASSERT_EQ(DIBHeight(after.get()), DIBHeight(before.get()));

    // The Front view's own projection: parallel, x to the right and z up
    // about the target; pixel rows counted up.
    VIEWPORT* vp = View("Front");
    ASSERT_NE(vp, nullptr);
    ASSERT_EQ(vp->projection, 1);
    const double right[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    for (int k = 0; k < 3; ++k) {
        ASSERT_NEAR(vp->vxaxis[k], right[k], 1e-12);
        ASSERT_NEAR(vp->vyaxis[k], up[k], 1e-12);
    }
    const double s = vp->scale;
    auto world_x = [&](int x) { return vp->target[0] + (x - vp->xoff) / s; };
    auto world_z = [&](int y) { return vp->target[2] + (y - vp->yoff) / s; };
    ASSERT_GT(16 * s, 90.0) << "the frame is too small to see";

    const double x0 = -17, x1 = -1, z0 = 0, z1 = 12;
    // Within this many world units of a frame or mark edge a pixel may
    // show either side.
    const double slack = 1.5 / s;
    auto near_edge = [&](double v, std::initializer_list<double> edges) {
        for (double e : edges)
            if (std::fabs(v - e) < slack) return true;
        return false;
    };
    const double mark_w = (x1 - x0) * 160 / kPicW, mark_h = (z1 - z0) * 120 / kPicH;
    int checked = 0, wrong = 0, outside = 0, changed = 0, sphere = 0;
    int red_high_left = 0, green_high_right = 0, blue_low_left = 0;
    const Rgb bg = {RenderBackground[0], RenderBackground[1], RenderBackground[2]};
    for (int y = 0; y < DIBHeight(after.get()); ++y)
        for (int x = 0; x < DIBWidth(after.get()); ++x) {
            const double X = world_x(x), Z = world_z(y);
            const bool in = X > x0 - slack && X < x1 + slack && Z > z0 - slack && Z < z1 + slack;
            if (!in) {
                // Away from the frame: the render without it.
                ++outside;
                changed += At(after, x, y) != At(before, x, y);
                sphere += At(before, x, y) != bg;
                continue;
            }
            EXPECT_EQ(At(before, x, y), bg) << "something already at the frame's place " << x << ", " << y;
            if (near_edge(X, {x0, x1, x0 + mark_w, x1 - mark_w}) ||
                near_edge(Z, {z0, z1, z0 + mark_h, z1 - mark_h}))
                continue;
            // u along the bottom edge from the first corner, the picture's
            // top line at the frame's top.
            const double u = (X - x0) / (x1 - x0), v = (Z - z0) / (z1 - z0);
            const int c = (int)std::floor(u * kPicW), r = (int)std::floor((1 - v) * kPicH);
            const Rgb want = PictureCell(c, r), got = At(after, x, y);
            ++checked;
            if (got != want) {
                if (++wrong <= 10)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " (world " << X << ", " << Z << "): "
                                  << got[0] << " " << got[1] << " " << got[2] << ", want " << want[0]
                                  << " " << want[1] << " " << want[2];
            }
            red_high_left += got == kRed && u < 0.5 && v > 0.5;
            green_high_right += got == kGreen && u > 0.5 && v > 0.5;
            blue_low_left += got == kBlue && u < 0.5 && v < 0.5;
        }
    EXPECT_EQ(wrong, 0) << "of " << checked;
    EXPECT_GT(checked, 2000);
    // Each mark shows, where it belongs.
    EXPECT_GT(red_high_left, 100);
    EXPECT_GT(green_high_right, 100);
    EXPECT_GT(blue_low_left, 100);
    // The sphere (and the rest) unchanged.
    EXPECT_EQ(changed, 0) << "of " << outside;
    EXPECT_GT(sphere, 500);
}

}  // namespace

}  // namespace pictureframe_render_test
