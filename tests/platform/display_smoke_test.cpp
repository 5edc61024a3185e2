// The display back end under a real (or virtual) X server: the screen is
// shown in the native window, and closing the main window ends the loop.
// Skipped without a display; CTest runs it under xvfb-run when available.
#include "platform/test.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST(DisplaySmoke, ShowsTheScreenAndEndsOnClose)
{
    const char* display = getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    PlatformOptions o;
    o.backend = PlatformBackend::Display;
    o.width = 320;
    o.height = 240;
    ASSERT_TRUE(PlatformInit(o));
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.hbrBackground = CreateSolidBrush(RGB(200, 30, 40));
    wc.lpszClassName = "Smoke";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND w = CreateWindow("Smoke", "smoke", WS_POPUP | WS_VISIBLE, 10, 10, 100, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    UpdateWindow(w);
    GdiFlush();
    EXPECT_EQ(headless::PresentedPixel(50, 50), RGB(200, 30, 40));
    EXPECT_EQ(headless::PresentedPixel(200, 200), (COLORREF)GetSysColor(COLOR_DESKTOP));
    PostMessage(w, WM_CLOSE, 0, 0);
    MSG msg;
    int guard = 0;
    while (GetMessage(&msg, nullptr, 0, 0) > 0 && ++guard < 1000) DispatchMessage(&msg);
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_FALSE(IsWindow(w));
    DeleteObject(wc.hbrBackground);
    PlatformShutdown();
}

} // namespace
