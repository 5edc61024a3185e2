// The display window on the display back end: under a real or virtual X
// server the picture reaches the screen the back end presents, pixel for
// pixel.  Skipped without a display; CTest runs it under xvfb-run.
#include "platform/test.h"
#include "render/dibwindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace dibwindow_display_test {

namespace {

TEST(DisplayWindowSmoke, ThePictureIsPresented)
{
    const char* display = getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    PlatformOptions o;
    o.backend = PlatformBackend::Display;
    o.width = 320;
    o.height = 240;
    ASSERT_TRUE(PlatformInit(o));
    RegisterDisplayMenu();
    ASSERT_TRUE(RegisterDIBWindowClass());
    const int w = 17, h = 11;
    DIB* dib = CreateDIB(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetDIBPixel(dib, x, y, 15 * x, 20 * y, 255 - 9 * x);
    HWND win = ShowDIBWindow(dib, 0);
    ASSERT_NE(win, nullptr);
    UpdateWindow(win);
    GdiFlush();
    POINT origin{0, 0};
    ClientToScreen(win, &origin);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Stored row 0 is the bottom line on screen.
            COLORREF want = RGB(15 * x, 20 * (h - 1 - y), 255 - 9 * x);
            if (headless::PresentedPixel(origin.x + x, origin.y + y) != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    DestroyWindow(win);  // frees the picture
    UnregisterDIBWindowClass();
    PlatformShutdown();
}

}  // namespace

}  // namespace dibwindow_display_test
