// The display back end under a real (or virtual) X server: the screen is
// shown in the native window, and closing the main window ends the loop;
// and a dialog answered by a click that comes through the X server.
// Skipped without a display; CTest runs them under xvfb-run when available.
#include "platform/resources.h"
#include "platform/test.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace display_smoke_test {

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
    HWND w = CreateWindow("Smoke", "smoke", WS_POPUP | WS_VISIBLE, 10, 10, 100, 80, nullptr,
                          nullptr, nullptr, nullptr);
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

}  // namespace

// Run by display_smoke.sh under a virtual X server (skipped otherwise): a
// window and a modal dialog on the display back end; the script reads the
// screen back, checks pixels, and clicks OK through the X server.  Passing
// means the click ended the dialog with IDOK.
namespace {

const DialogTemplate kSmokeDialog = {"SMOKE",
                                     "Smoke",
                                     0,
                                     0,
                                     120,
                                     40,
                                     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                     "MS Sans Serif",
                                     8,
                                     nullptr,
                                     {rc::DefPushButton("OK", IDOK, 10, 12, 45, 16),
                                      rc::PushButton("Cancel", IDCANCEL, 65, 12, 45, 16)}};

const char* g_smoke_dir = nullptr;

POINT Centre(HWND w)
{
    RECT r;
    GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

INT_PTR CALLBACK SmokeDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG: SetTimer(dlg, 1, 300, nullptr); return TRUE;
    case WM_TIMER: {
        KillTimer(dlg, 1);
        UpdateWindow(dlg);
        GdiFlush();
        // Where to click and where to look, in screen coordinates: OK, the
        // red client area beside the dialog, the dialog's face, the desktop.
        POINT ok = Centre(GetDlgItem(dlg, IDOK));
        RECT d;
        GetWindowRect(dlg, &d);
        std::string path = std::string(g_smoke_dir) + "/ready";
        std::string tmp = path + ".tmp";
        if (FILE* f = fopen(tmp.c_str(), "w")) {
            fprintf(f, "%ld %ld %d %d %ld %ld %d %d\n", (long)ok.x, (long)ok.y, 350, 250,
                    (long)d.left + 8, (long)d.bottom - 6, 600, 450);
            fclose(f);
            rename(tmp.c_str(), path.c_str());
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
        return TRUE;
    default: return FALSE;
    }
}

TEST(DisplaySmoke, ADesktopClickEndsTheDialog)
{
    g_smoke_dir = getenv("BRONT_SMOKE_DIR");
    const char* display = getenv("DISPLAY");
    if (!g_smoke_dir || !display || !*display)
        GTEST_SKIP() << "run by display_smoke.sh under a virtual X server";
    PlatformOptions o;
    o.backend = PlatformBackend::Display;
    o.width = 640;
    o.height = 480;
    ASSERT_TRUE(PlatformInit(o));
    ASSERT_TRUE(RegisterDialogResource(&kSmokeDialog));
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.hbrBackground = CreateSolidBrush(RGB(200, 30, 40));
    wc.lpszClassName = "SmokeMain";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND main = CreateWindow("SmokeMain", "Bront smoke", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                             400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(main);
    UpdateWindow(main);
    EXPECT_EQ(DialogBox(nullptr, "smoke", main, SmokeDialogProc), IDOK);
    DestroyWindow(main);
    DeleteObject(wc.hbrBackground);
    PlatformShutdown();
}

}  // namespace

}  // namespace display_smoke_test
