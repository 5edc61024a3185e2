// drag_toolbox.cpp - moving a floating toolbox by its title bar: an
// inverted outline follows the pointer while the capture is held; the
// release moves the window by the pointer's travel, Escape or a lost
// capture leaves it where it was.  Docking targets arrive with docking.
#include "core/globals.h"
#include "palettes/toolbox.h"

namespace {

void Outline(const RECT& r)
{
    HDC dc = GetDC(nullptr);
    if (!dc) return;
    DrawFocusRect(dc, &r);
    ReleaseDC(nullptr, dc);
}

}  // namespace

void DragToolbox(TOOLBOXREC* t, int)
{
    if (!t || !t->hwnd) return;
    HWND hwnd = t->hwnd;
    RECT start;
    GetWindowRect(hwnd, &start);
    // Where the press was, not where the pointer is by now.
    DWORD pos = GetMessagePos();
    POINT s{(short)LOWORD(pos), (short)HIWORD(pos)};
    POINT p = s;
    SetCapture(hwnd);
    RECT shown = start;
    Outline(shown);
    bool moved = false, quit = false;
    WPARAM quit_code = 0;
    while (GetCapture() == hwnd) {
        MSG m;
        if (!GetMessage(&m, nullptr, 0, 0)) {
            quit = true;
            quit_code = m.wParam;
            break;
        }
        if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) {
            p = m.pt;
            Outline(shown);
            shown = start;
            OffsetRect(&shown, p.x - s.x, p.y - s.y);
            Outline(shown);
            if (m.message == WM_LBUTTONUP) {
                moved = true;
                break;
            }
        } else if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
            break;
        } else if (m.message == WM_PAINT) {
            UpdateWindow(m.hwnd);
        }
    }
    Outline(shown);
    if (GetCapture() == hwnd) ReleaseCapture();
    if (moved && (p.x != s.x || p.y != s.y))
        SetWindowPos(hwnd, nullptr, start.left + p.x - s.x, start.top + p.y - s.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (MainWindow) {
        BringWindowToTop(MainWindow);
        if (IsWindowEnabled(MainWindow)) SetFocus(MainWindow);
    }
    if (quit) PostQuitMessage((int)quit_code);
}
