// drag_toolbox.cpp - docking and moving toolboxes: the drop zones along the
// viewport frame, the windows of a docked and a floating toolbox, and the
// drag by the title bar or grip, whose outline is inverted on the screen so
// that drawing it twice leaves the screen as it was.
#include "core/globals.h"
#include "palettes/layout.h"
#include "palettes/toolbox.h"

#include <cstdlib>

namespace {

// Distances are compared with strict less-than, so a pointer 29 pixels from a frame edge docks and
// one 30 pixels away does not. The band lies on both sides of the edge.
constexpr int kDockReach = 30;
// One below the largest int, so incrementing NextDockOrder cannot overflow. Once the counter
// stands here, further drops share this order and the layout separates them by list position.
constexpr int kMaxDockOrder = 0x7FFFFFFE;
// Holds for one drag. The outline and the drop both ask DockZone, so one flag keeps what is shown
// and what happens in agreement.
bool g_docking_off = false;

// R2_NOT flips the pixels under the pen and ignores the pen's colour. Erasing means calling this
// again with exactly the same rectangle, before anything else paints there.
void InvertOutline(const RECT& r)
{
    HDC dc = GetDC(nullptr);
    if (!dc) return;
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    int old_rop = SetROP2(dc, R2_NOT);
    HGDIOBJ old_pen = pen ? SelectObject(dc, pen) : nullptr;
    // Without the hollow brush Rectangle would also invert the interior.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    if (old_brush) SelectObject(dc, old_brush);
    // The pen has to leave the DC before DeleteObject, since a selected pen must not be deleted.
    if (old_pen) SelectObject(dc, old_pen);
    SetROP2(dc, old_rop);
    if (pen) DeleteObject(pen);
    ReleaseDC(nullptr, dc);
}

RECT FrameOnScreen()
{
    RECT f{};
    if (ViewportFrameWindow) GetWindowRect(ViewportFrameWindow, &f);
    return f;
}

RECT CentredOn(POINT p, int w, int h)
{
    // The right edge is worked out from the left one, so odd sizes stay exact: p.x 10 and w 5 give
    // 8 to 13.
    return RECT{p.x - w / 2, p.y - h / 2, p.x - w / 2 + w, p.y - h / 2 + h};
}

// Chooses the rectangle to preview for pointer p, given the press point s and the window's
// rectangle at the start. Near a frame edge it shows a strip along that edge's direction,
// otherwise the floating window as it would land.
RECT DragOutline(const TOOLBOXREC* t, const RECT& start, POINT s, POINT p)
{
    RECT f = FrameOnScreen();
    switch (DockZone(p)) {
    case 2:
    case 4: return CentredOn(p, f.right - f.left, t->button_width + 4);
    case 1:
    case 3: return CentredOn(p, 2 * t->button_width + 8, f.bottom - f.top);
    default: break;
    }
    // Already floating: the starting rectangle moves by the pointer's travel. A press at (100,50)
    // and a pointer at (130,40) shift it 30 right and 10 up.
    if (t->dock_side == 0) {
        RECT r = start;
        OffsetRect(&r, p.x - s.x, p.y - s.y);
        return r;
    }
    // Torn off a dock: the remembered floating size, with the pointer 30 pixels in and 5 down from
    // the corner. DragToolbox uses the same offsets for the drop, so change both together.
    int w = t->float_rect.right - t->float_rect.left, h = t->float_rect.bottom - t->float_rect.top;
    return RECT{p.x - 30, p.y - 5, p.x - 30 + w, p.y - 5 + h};
}

bool OwnVisible(HWND hwnd)
{
    // Reads the window's own style bit, because IsWindowVisible also depends on the parents.
    return hwnd && (GetWindowLong(hwnd, GWL_STYLE) & WS_VISIBLE);
}

// Hands the record from its window to `fresh` and destroys the old window.
void MoveRecordToWindow(TOOLBOXREC* t, HWND fresh)
{
    HWND old = t->hwnd;
    if (old && IsWindow(old)) {
        // Slot 0 holds the record. It is emptied first so that messages sent during DestroyWindow
        // find no record and cannot act on the one being moved.
        SetWindowLongPtr(old, 0, 0);
        DestroyWindow(old);
    }
    t->hwnd = fresh;
    SetWindowLongPtr(fresh, 0, (LONG_PTR)t);
}

}  // namespace

// Returns 0 for no zone, 1 left, 2 top, 3 right, 4 bottom. This numbering differs from dock_side,
// where 2 is right and 3 is top.
int DockZone(POINT p)
{
    if (g_docking_off) return 0;
    RECT f = FrameOnScreen();
    // Top and bottom are tested first and extend past the corners, so they win there. With a frame
    // from (100,100) to (500,400), the point (110,105) gives 2 although it is also near the left
    // edge, while (80,250) gives 1.
    if (f.left - kDockReach < p.x && p.x < f.right + kDockReach) {
        if (abs(p.y - f.top) < kDockReach) return 2;
        if (abs(p.y - f.bottom) < kDockReach) return 4;
    }
    if (p.y <= f.top - kDockReach || p.y >= f.bottom + kDockReach) return 0;
    if (abs(p.x - f.left) < kDockReach) return 1;
    if (abs(p.x - f.right) < kDockReach) return 3;
    return 0;
}

// Swaps the popup for a child of the main window and remembers the floating shape. It leaves
// dock_side and the final position to the caller, who must set the side and then call
// LayoutMainWindow.
void DockToolboxWindow(TOOLBOXREC* t)
{
    if (!t || !t->hwnd || !MainWindow) return;
    RECT client{};
    GetClientRect(t->hwnd, &client);
    RECT place{};
    // A minimised window's rectangle is not its normal one, so the restored position is taken
    // instead.
    if (IsIconic(t->hwnd)) {
        WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        GetWindowPlacement(t->hwnd, &wp);
        place = wp.rcNormalPosition;
    } else {
        GetWindowRect(t->hwnd, &place);
    }
    bool visible = OwnVisible(t->hwnd);
    // The new window first: a toolbox must never be left without one.
    HWND fresh = CreateWindow(ToolboxClassName(), t->name,
                              WS_CHILD | WS_BORDER | WS_CLIPSIBLINGS | (visible ? (DWORD)WS_VISIBLE : 0u), 0, 0,
                              client.right + 2, client.bottom + 2, MainWindow, nullptr, AppInstance, nullptr);
    if (!fresh) return;
    // Saved before the layout runs, because PlaceDocked overwrites rows and columns.
    t->float_rows = t->rows;
    t->float_columns = t->columns;
    t->float_rect = place;
    MoveRecordToWindow(t, fresh);
}

// The reverse of DockToolboxWindow. It must not clear dock_side: DragToolbox still tests it
// afterwards to tell a torn-off toolbox from a moved one, and gives the tiny window its real size
// then.
void FloatToolboxWindow(TOOLBOXREC* t)
{
    if (!t || !t->hwnd) return;
    HWND fresh = CreateWindow(ToolboxClassName(), t->name, WS_POPUP | WS_BORDER | WS_THICKFRAME,
                              t->float_rect.left, t->float_rect.top, 2, 2, MainWindow, nullptr, AppInstance,
                              nullptr);
    if (!fresh) return;
    MoveRecordToWindow(t, fresh);
    MoveWindow(fresh, t->float_rect.left, t->float_rect.top, 2, 2, FALSE);
    ShowWindow(fresh, SW_SHOWNOACTIVATE);
}

// Runs its own message loop until a drop, Escape, WM_QUIT or loss of the capture. Just the first
// of these changes the toolbox.
void DragToolbox(TOOLBOXREC* t, int no_dock)
{
    if (!t || !t->hwnd) return;
    ClipCursor(nullptr);
    // Ctrl is sampled once, at the start; pressing it later in the drag has no effect.
    if (!no_dock && GetKeyState(VK_CONTROL) < 0) no_dock = 1;
    g_docking_off = no_dock != 0;
    HWND hwnd = t->hwnd;
    RECT start;
    GetWindowRect(hwnd, &start);
    // Where the press was, not where the pointer is by now.
    DWORD pos = GetMessagePos();
    // The casts to short keep the sign for monitors left of or above the primary one: 0xFFF6
    // becomes -10, not 65526.
    POINT s{(short)LOWORD(pos), (short)HIWORD(pos)};
    POINT p = s;
    RECT shown = DragOutline(t, start, s, p);
    InvertOutline(shown);
    SetCapture(hwnd);
    bool dropped = false, quit = false;
    WPARAM quit_code = 0;
    while (GetCapture() == hwnd) {
        MSG m;
        if (!GetMessage(&m, nullptr, 0, 0)) {
            quit = true;
            quit_code = m.wParam;
            break;
        }
        if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP || m.message == WM_LBUTTONDOWN) {
            InvertOutline(shown);
            // m.pt is in screen coordinates like the outline, whereas lParam would be relative to
            // the window.
            p = m.pt;
            shown = DragOutline(t, start, s, p);
            InvertOutline(shown);
            if (m.message != WM_MOUSEMOVE) {
                dropped = true;
                break;
            }
        } else if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
            break;
        } else if (m.message == WM_PAINT) {
            // The outline comes off while the window paints; otherwise the next inversion would
            // leave marks on the fresh pixels.
            InvertOutline(shown);
            UpdateWindow(m.hwnd);
            InvertOutline(shown);
        }
    }
    // The loop leaves one outline drawn on every way out, so one more inversion removes it.
    InvertOutline(shown);
    if (GetCapture() == hwnd) ReleaseCapture();
    if (dropped) {
        int zone = DockZone(p);
        // The window is replaced just when it changes between docked and floating. Moving from one
        // side to another keeps the child window.
        if (zone != 0 && t->dock_side == 0) DockToolboxWindow(t);
        else if (zone == 0 && t->dock_side != 0) FloatToolboxWindow(t);
        if (zone == 0) {
            if (t->dock_side != 0) {
                t->dock_side = 0;
                SetWindowPos(t->hwnd, nullptr, p.x - 30, p.y - 5, t->float_rect.right - t->float_rect.left,
                             t->float_rect.bottom - t->float_rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
            } else if (p.x != s.x || p.y != s.y) {
                SetWindowPos(t->hwnd, nullptr, start.left + p.x - s.x, start.top + p.y - s.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        } else {
            // Translates zones to dock sides: zone 2 (top) becomes side 3 and zone 3 (right)
            // becomes side 2.
            static const int kSideOfZone[] = {0, 1, 3, 2, 4};
            t->dock_side = kSideOfZone[zone];
            // Orders stay within what a workspace file may hold.
            t->dock_order = NextDockOrder < kMaxDockOrder ? NextDockOrder++ : kMaxDockOrder;
            t->modified = 1;
        }
        BringWindowToTop(t->hwnd);
        // Needed after tearing off as well, so that the viewport frame regains the freed strip.
        LayoutMainWindow();
    }
    g_docking_off = false;
    if (MainWindow) {
        BringWindowToTop(MainWindow);
        if (IsWindowEnabled(MainWindow)) SetFocus(MainWindow);
    }
    // GetMessage has already consumed the WM_QUIT, so it is posted again for the outer loop to end
    // on.
    if (quit) PostQuitMessage((int)quit_code);
}
