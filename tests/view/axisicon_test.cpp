// The world-axes icon in the back buffer: in the Top view x runs right and
// y up from (35, Height - 35) and z is not drawn; the nearest axis is drawn
// last; no icon when it is switched off.
#include "view/view_fixture.h"
#include "core/vecmath.h"
#include "platform/test.h"
#include "view/axisicon.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <cmath>

namespace axisicon_test {

namespace {

using viewtest::BufferPixel;
using viewtest::View;
using viewtest::ViewportTest;

class AxisIcon : public ViewportTest {
protected:
    void SetUp() override
    {
        ViewportTest::SetUp();
        SetAxisIconColors(PALETTERGB(255, 0, 0), PALETTERGB(0, 255, 0), PALETTERGB(0, 0, 255));
    }
    void TearDown() override
    {
        DeleteAxisIconPens();
        ViewportTest::TearDown();
    }
    // 0 red, 1 green, 2 blue: the dominant channel of the index's colour;
    // -1 for the background.
    static int Channel(VIEWPORT* vp, uint8_t index)
    {
        if (index == 0) return -1;
        headless::BitmapView bits = headless::BitmapBits(vp->bitmap);
        if (!bits.table || index >= bits.table_size) return -2;
        const RGBQUAD& c = bits.table[index];
        if (c.rgbRed > 128 && c.rgbGreen < 128 && c.rgbBlue < 128) return 0;
        if (c.rgbGreen > 128 && c.rgbRed < 128 && c.rgbBlue < 128) return 1;
        if (c.rgbBlue > 128 && c.rgbRed < 128 && c.rgbGreen < 128) return 2;
        return -3;
    }
    // The channel at window pixel (x, y).
    static int At(VIEWPORT* vp, int x, int y) { return Channel(vp, BufferPixel(vp, x, vp->Height - 1 - y)); }
};

TEST_F(AxisIcon, TopViewShowsXRightAndYUpWithoutZ)
{
    VIEWPORT* vp = MakeViewport(200, 150, View::Top);
    PrepBlitViewport(vp);
    const int ox = 35, oy = vp->Height - 35;
    for (int i = 1; i < 30; ++i) {
        EXPECT_EQ(At(vp, ox + i, oy), 0) << "x axis " << i;
        EXPECT_EQ(At(vp, ox, oy - i), 1) << "y axis " << i;
    }
    // Nothing left of, below or beyond the two lines near the origin: z
    // would have run along neither.
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(At(vp, ox - i, oy), -1);
        EXPECT_EQ(At(vp, ox, oy + i), -1);
        EXPECT_EQ(At(vp, ox + i, oy - i), -1);
    }
    int blue = 0;
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x) blue += At(vp, x, y) == 2;
    EXPECT_EQ(blue, 0);
    // x and y are equally far: y after x, so y owns the origin.
    EXPECT_EQ(At(vp, ox, oy), 1);

    FillViewportBuffer(vp, 0);
    vp->showicon = 0;
    PrepBlitViewport(vp);
    EXPECT_EQ(At(vp, ox + 10, oy), -1);
}

// In the Front view y points away and is not drawn; x and z are equally
// near, and of those two x is drawn last; with no length at all (a view
// onto its own target) there is no icon.
TEST_F(AxisIcon, FrontViewTiesAndAViewWithoutLength)
{
    VIEWPORT* vp = MakeViewport(200, 150, View::Front);
    DrawAxisIcon(vp);
    const int ox = 35, oy = vp->Height - 35;
    for (int i = 1; i < 30; ++i) {
        EXPECT_EQ(At(vp, ox + i, oy), 0) << "x axis " << i;
        EXPECT_EQ(At(vp, ox, oy - i), 2) << "z axis " << i;
    }
    EXPECT_EQ(At(vp, ox, oy), 0);

    VIEWPORT* flat = MakeViewport(200, 150, View::Top);
    flat->distance = 0;
    Reproject(flat);
    FillViewportBuffer(flat, 0);
    DrawAxisIcon(flat);
    int drawn = 0;
    for (int y = 0; y < flat->Height; ++y)
        for (int x = 0; x < flat->Width; ++x) drawn += BufferPixel(flat, x, y) != 0;
    EXPECT_EQ(drawn, 0);
}

// In a turned view the three axes are drawn farthest first: the origin
// pixel, which every axis covers, has the colour of the nearest one.
TEST_F(AxisIcon, TheNearestAxisIsDrawnLast)
{
    VIEWPORT* vp = MakeViewport(200, 150, View::Perspective);
    struct {
        double a2, a3;
    } views[] = {{M_PI / 3, M_PI / 6}, {2 * M_PI / 3, -M_PI / 4}, {M_PI / 4, 3 * M_PI / 4}};
    for (const auto& v : views) {
        vp->Angle2 = v.a2;
        vp->Angle3 = v.a3;
        Reproject(vp);
        FillViewportBuffer(vp, 0);
        DrawAxisIcon(vp);
        // Nearest: the least depth along the line from the camera to the
        // target.
        double look[3];
        for (int k = 0; k < 3; ++k) look[k] = vp->target[k] - vp->camera[k];
        int nearest = 0;
        double best = 1e300;
        for (int i = 0; i < 3; ++i) {
            double end[3] = {vp->target[0], vp->target[1], vp->target[2]};
            end[i] += 1;
            double d = 0;
            for (int k = 0; k < 3; ++k) d += (end[k] - vp->camera[k]) * look[k];
            if (d < best) best = d, nearest = i;
        }
        EXPECT_EQ(At(vp, 35, vp->Height - 35), nearest) << v.a2 << " " << v.a3;
    }
}

}  // namespace

}  // namespace axisicon_test
