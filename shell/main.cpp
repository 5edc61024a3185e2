// main.cpp - the program's entry.  Until the application shell exists, it
// brings the window system up, shows an empty main window and ends when the
// window is closed (headless: at the end of standard input).
#include "platform/win.h"

#include <cstdio>

static LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

int main(int argc, char** argv)
{
    PlatformOptions options = PlatformOptionsFromArgs(&argc, argv);
    if (!PlatformInit(options)) return 1;
    HINSTANCE instance = PlatformInstance();
    char class_name[64];
    snprintf(class_name, sizeof class_name, "Bront Parent %d Class", (int)(intptr_t)instance);
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    wc.lpszClassName = class_name;
    HWND main_window = nullptr;
    if (RegisterClass(&wc))
        main_window = CreateWindow(class_name, "Brontivane", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, 0,
                                   CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    if (!main_window) {
        PlatformShutdown();
        return 1;
    }
    ShowWindow(main_window, SW_SHOWMAXIMIZED);
    UpdateWindow(main_window);
    MSG msg{};
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    UnregisterClass(class_name, instance);
    PlatformShutdown();
    return (int)msg.wParam;
}
