// The zbuffer command: the active viewport's depth buffer, filled here by
// hand, as a grey picture in a display window.
#include "app/app_harness.h"
#include "core/globals.h"
#include "render/dib.h"
#include "render/dibwindow.h"
#include "view/viewport.h"
#include "view/zbufview.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zbufview_test {

namespace {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;

// The display windows open now.
std::vector<HWND> DisplayWindows()
{
    std::vector<HWND> out;
    for (HWND t = GetWindow(MainWindow, GW_HWNDFIRST); t; t = GetWindow(t, GW_HWNDNEXT)) {
        char cls[80] = "";
        GetClassName(t, cls, sizeof cls);
        if (!strcmp(cls, DIBWindowClassName())) out.push_back(t);
    }
    return out;
}

// Depths and the grey each must show: 255 at the eye, falling by one for
// every 32767 / 255 of depth, black from 32767 on (the empty 0xFFFF too).
struct Shade {
    uint16_t depth;
    int grey;
};
const Shade kShades[] = {
    {0, 255},     {1, 255},   {128, 255}, {129, 254}, {16383, 128}, {16384, 128}, {16447, 128},
    {16448, 127}, {32766, 1}, {32767, 0}, {32768, 0}, {40000, 0},   {65534, 0},   {65535, 0},
};

}  // namespace

class ZBufferView : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        vp_ = ActiveViewport;
        ASSERT_NE(vp_, nullptr);
        ASSERT_NE(vp_->zbuffer, nullptr);
        ASSERT_GE(vp_->zwidth, 8);
        ASSERT_GE(vp_->zheight, 8);
    }
    // The depth the test stores at (x, y): the table's depths run along the
    // rows, shifted by one on each row, so rows and columns both count.
    static uint16_t DepthAt(int x, int y) { return kShades[(x + y) % std::size(kShades)].depth; }
    void Fill()
    {
        const int stride = vp_->zrowbytes / 2;
        for (int y = 0; y < vp_->zheight; ++y)
            for (int x = 0; x < vp_->zwidth; ++x)
                vp_->zbuffer[(size_t)y * stride + x] = DepthAt(x, y);
    }
    VIEWPORT* vp_ = nullptr;
};

TEST_F(ZBufferView, GreyFollowsTheDepthPixelByPixel)
{
    for (const Shade& s : kShades) EXPECT_EQ(DepthGrey(s.depth), s.grey) << s.depth;

    Fill();
    const size_t windows = DisplayWindows().size();
    const size_t from = ConsoleLines().size() - 1;
    TypeLine("zbuffer");
    EXPECT_EQ(ConsoleTextFrom(from), "Command: zbuffer\nCommand: ");
    const std::vector<HWND> now = DisplayWindows();
    ASSERT_EQ(now.size(), windows + 1);
    auto* record = (DIBWINDOW*)GetWindowLongPtr(now.back(), 0);
    ASSERT_NE(record, nullptr);
    const DIB* dib = record->dib;
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(record->grey, 1);
    ASSERT_EQ(DIBBitCount(dib), 24);
    ASSERT_EQ(DIBWidth(dib), vp_->zwidth);
    ASSERT_EQ(DIBHeight(dib), vp_->zheight);
    int wrong = 0;
    for (int y = 0; y < vp_->zheight; ++y)
        for (int x = 0; x < vp_->zwidth; ++x) {
            int r = -1, g = -1, b = -1;
            GetDIBPixel(dib, x, y, &r, &g, &b);
            const int want = kShades[(x + y) % std::size(kShades)].grey;
            if ((r != want || g != want || b != want) && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") depth " << DepthAt(x, y) << ": " << r
                              << " " << g << " " << b << ", want " << want;
        }
    EXPECT_EQ(wrong, 0);
}

// Without an active viewport, without its depth buffer or without room for
// the picture there is nothing to show: 0 and no window.
TEST_F(ZBufferView, NothingWithoutAViewportOrADepthBuffer)
{
    const size_t windows = DisplayWindows().size();
    ActiveViewport = nullptr;
    EXPECT_EQ(ZBuffer(), 0);
    ActiveViewport = vp_;
    uint16_t* depth = vp_->zbuffer;
    vp_->zbuffer = nullptr;
    EXPECT_EQ(ZBuffer(), 0);
    vp_->zbuffer = depth;
    // A buffer too large for a picture: refused before a depth is read.
    const int w = vp_->zwidth, h = vp_->zheight, rb = vp_->zrowbytes;
    vp_->zwidth = vp_->zheight = 1 << 20;
    vp_->zrowbytes = 2 * vp_->zwidth;
    EXPECT_EQ(ZBuffer(), 0);
    vp_->zwidth = w, vp_->zheight = h, vp_->zrowbytes = rb;
    EXPECT_EQ(DisplayWindows().size(), windows);
    // Typed, it says nothing either way.
    ActiveViewport = nullptr;
    const size_t from = ConsoleLines().size() - 1;
    TypeLine("zbuffer");
    EXPECT_EQ(ConsoleTextFrom(from), "Command: zbuffer\nCommand: ");
    ActiveViewport = vp_;
    EXPECT_EQ(DisplayWindows().size(), windows);
    // With both, a picture.
    EXPECT_EQ(ZBuffer(), 1);
    EXPECT_EQ(DisplayWindows().size(), windows + 1);
}

}  // namespace zbufview_test
