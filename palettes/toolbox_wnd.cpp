// toolbox_wnd.cpp - the toolbox windows: message handling, painting, hit
// testing, the size rule and the press of a button.
//
// Toolbox windows never take the focus: activation by the mouse is refused
// and the main window gets the focus back after every action, so typed
// input keeps reaching the console.  The press runs a loop of its own while
// it holds the capture; it dispatches only the system's internal timer
// message and paints, so a queued command runs after the loop returns.
#include "core/command.h"
#include "core/globals.h"
#include "core/settings.h"
#include "palettes/btnedit.h"
#include "palettes/toolbox.h"
#include "render/palette.h"
#include "view/viewport.h"

#include <cstring>
#include <strings.h>

namespace {

// Runs the toolbox windows, each of which carries a pointer to its record in its extra bytes.
// ToolboxWndProc fetches that record, lets ToolboxHitTest name the zone under the mouse and passes
// the click on to a press, a drag, the button editor, or closing and minimizing. ButtonIndexAt
// turns a point into a display index and ButtonRect turns an index into a cell, both using the
// column count that FitToolboxSize stores in the record. Painting and hit testing therefore depend
// on FitToolboxSize having run since the button count or size last changed.
constexpr UINT kSystemTimer = 0x118;
// How long a button that has both a link and a command must be held before its linked toolbox
// opens.
constexpr DWORD kHoldMs = 400;

bool Floating(const TOOLBOXREC* t)
{
    return t->dock_side == 0;
}

// A cascade (5) has a title bar like a floating toolbox, but no close or minimize box.
bool HasTitle(const TOOLBOXREC* t)
{
    return t->dock_side == 0 || t->dock_side == 5;
}

// The 4 extra pixels are the frame, two on each side. A 16-pixel picture makes a 20-pixel cell:
// the raised picture fills 2 to 17 and the dark edges take 18 and 19.
int CellWidth(const TOOLBOXREC* t)
{
    return t->button_width + 4;
}

int CellHeight(const TOOLBOXREC* t)
{
    return t->button_height + 4;
}

// A link counts only when it names an existing toolbox.
TOOLBOXREC* LinkedToolbox(const TOOLBUTTON* b)
{
    // The name is looked up afresh on each call, so a link follows changes to the toolbox list
    // without any pointer to keep up to date.
    return b && b->link && b->link[0] ? FindToolbox(b->link) : nullptr;
}

void MainToTop()
{
    if (MainWindow) BringWindowToTop(MainWindow);
}

void MainToTopWithFocus()
{
    if (!MainWindow) return;
    BringWindowToTop(MainWindow);
    SetFocus(MainWindow);
}

TOOLBUTTON* ButtonUnder(const TOOLBOXREC* t, int x, int y)
{
    if (ToolboxHitTest(t, x, y) != 4) return nullptr;
    return ButtonAtIndex(t, ButtonIndexAt(t, x, y));
}

// Paints at once, because PressButton's own loop would otherwise leave the change waiting. The
// state is stored in the record first, since the repaint goes through PaintToolbox and reads it
// from there.
void DrawButtonNow(TOOLBOXREC* t, TOOLBUTTON* b, int up)
{
    if (!b) return;
    b->up = up;
    RECT r = ButtonRect(t, ButtonDisplayIndex(b));
    InvalidateRect(t->hwnd, &r, FALSE);
    UpdateWindow(t->hwnd);
}

// LineTo leaves out its end point, so callers aim one pixel further: a line from right - 1 to left
// - 1 has its last pixel at left. At least one point is needed, and the pen stays selected.
void Line(HDC dc, HPEN pen, const POINT* p, int n)
{
    SelectObject(dc, pen);
    MoveToEx(dc, p[0].x, p[0].y, nullptr);
    for (int i = 1; i < n; ++i) LineTo(dc, p[i].x, p[i].y);
}

void PaintButton(HDC dc, HDC mem, TOOLBOXREC* t, TOOLBUTTON* b, const RECT& c)
{
    const TOOLBOXRESOURCES& r = ToolboxResources;
    int l = c.left, tp = c.top, rt = c.right, bm = c.bottom;
    // The button whose left command toggles grid snap also looks pressed while snapping is on,
    // whatever its own `up` says, so it shows the current setting.
    bool pressed = !b->up || (b->left_command && strcasecmp(b->left_command, "gridsnap toggle") == 0 &&
                              GridSnap == 1);
    int offset;
    if (!pressed) {
        POINT w[] = {{rt, tp}, {l, tp}, {l, bm}};
        Line(dc, r.white_pen, w, 3);
        POINT g[] = {{rt, tp + 1}, {l + 1, tp + 1}, {l + 1, bm}};
        Line(dc, r.light_pen, g, 3);
        // The dark lines come after the light ones, so they own the corner pixels that both pass
        // through.
        POINT d1[] = {{rt - 1, tp}, {rt - 1, bm - 1}, {l - 1, bm - 1}};
        Line(dc, r.dark_pen, d1, 3);
        POINT d2[] = {{rt - 2, tp + 1}, {rt - 2, bm - 2}, {l, bm - 2}};
        Line(dc, r.dark_pen, d2, 3);
        offset = 2;
    } else {
        POINT d1[] = {{rt, tp + 1}, {l + 1, tp + 1}, {l + 1, bm}};
        Line(dc, r.dark_pen, d1, 3);
        POINT d2[] = {{rt, tp}, {l, tp}, {l, bm}};
        Line(dc, r.dark_pen, d2, 3);
        POINT w[] = {{rt - 1, tp}, {rt - 1, bm - 1}, {l - 1, bm - 1}};
        Line(dc, r.white_pen, w, 3);
        // One pixel more than for a raised button, so the picture seems to sink down and to the
        // right.
        offset = 3;
    }
    // Slots lie side by side in the strip: with 16-pixel buttons, image_index 3 is copied from x
    // 48. Without a bitmap just the frame is drawn.
    if (mem)
        BitBlt(dc, l + offset, tp + offset, t->button_width, t->button_height, mem,
               b->image_index * t->button_width, 0, SRCCOPY);
    TOOLBOXREC* linked = LinkedToolbox(b);
    // A 5 by 5 white box in the lower right corner marks a linked button. It is left out while the
    // button is pressed or the linked toolbox is showing in a cascade.
    if (!pressed && linked && !linked->in_cascade) {
        SelectObject(dc, r.dark_pen);
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        Rectangle(dc, rt - 5, bm - 5, rt, bm);
    }
}

}  // namespace

// Reads the slot that InitToolboxes reserved through cbWndExtra. It is null until a record has
// been stored there.
TOOLBOXREC* ToolboxFromWindow(HWND hwnd)
{
    return hwnd ? reinterpret_cast<TOOLBOXREC*>(GetWindowLongPtr(hwnd, 0)) : nullptr;
}

// Zones: 1 title bar, 2 close box, 3 minimize box, 4 button area, 5 grip of a docked toolbox, 6
// outside the client area. Zone 4 does not promise a button at the point, so callers use
// ButtonUnder as well.
int ToolboxHitTest(const TOOLBOXREC* t, int x, int y)
{
    RECT cr{};
    GetClientRect(t->hwnd, &cr);
    int w = cr.right, h = cr.bottom;
    if (x < 0 || x >= w || y < 0 || y >= h) return 6;
    switch (t->dock_side) {
    case 0:
        if (y >= TitleHeight) return 4;
        // One column leaves little width, so the box zones shrink to keep some title to drag by.
        // With TitleHeight 16 and a client width of 40, closing takes x 0 to 10, minimizing 29 to
        // 39, and the rest drags.
        if (t->columns == 1) {
            if (x < TitleHeight - 5) return 2;
            if (x > w - TitleHeight + 4) return 3;
            return 1;
        }
        if (x < TitleHeight - 1) return 2;
        if (x > w - TitleHeight) return 3;
        return 1;
    case 1:
    // The grip is 8 pixels deep: at the top when docked left or right, at the left end when docked
    // top or bottom. ButtonIndexAt and ButtonRect allow for the same 8 pixels.
    case 2: return y < 8 ? 5 : 4;
    case 3:
    case 4: return x < 8 ? 5 : 4;
    default: return y < TitleHeight ? 1 : 4;
    }
}

// Removes the title or grip, then counts cells. With 20-pixel cells, 4 columns and TitleHeight 16,
// the point (45, 40) in a floating toolbox is row 1, column 2, so index 6. A point on the title or
// grip gives -1; the result is not checked against the number of buttons.
int ButtonIndexAt(const TOOLBOXREC* t, int x, int y)
{
    if (t->dock_side == 1 || t->dock_side == 2) y -= 8;
    else if (t->dock_side == 3 || t->dock_side == 4) x -= 8;
    else y -= TitleHeight;
    if (x < 0 || y < 0 || t->columns <= 0) return -1;
    return (y / CellHeight(t)) * t->columns + x / CellWidth(t);
}

// Index 6 with 4 columns is row 1, column 2. Under a title the rows start at TitleHeight - 1, and
// FitToolboxSize counts the same pixel less. The index must not be negative.
RECT ButtonRect(const TOOLBOXREC* t, int index)
{
    int cols = t->columns > 0 ? t->columns : 1;
    int row = index / cols, col = index % cols;
    int cw = CellWidth(t), ch = CellHeight(t);
    RECT r;
    if (t->dock_side == 1 || t->dock_side == 2) {
        r.left = cw * col;
        r.top = ch * row + 8;
    } else if (t->dock_side == 3 || t->dock_side == 4) {
        r.left = cw * col + 8;
        r.top = ch * row;
    } else {
        r.left = cw * col;
        r.top = ch * row + TitleHeight - 1;
    }
    r.right = r.left + cw;
    r.bottom = r.top + ch;
    return r;
}

// Takes a whole window width, frame included, and returns the window size that fits the buttons
// exactly. It is more than a query: it also stores the new rows and columns in the record. Without
// a window yet, a sizing frame is assumed.
SIZE FitToolboxSize(TOOLBOXREC* t, int width)
{
    int fx, fy;
    LONG style = t->hwnd ? GetWindowLong(t->hwnd, GWL_STYLE) : (LONG)WS_THICKFRAME;
    if (style & WS_THICKFRAME) {
        fx = GetSystemMetrics(SM_CXFRAME);
        fy = GetSystemMetrics(SM_CYFRAME);
    } else {
        fx = GetSystemMetrics(SM_CXBORDER);
        fy = GetSystemMetrics(SM_CYBORDER);
    }
    int n = ButtonCount(t);
    int cw = CellWidth(t), ch = CellHeight(t);
    if (n == 0) {
        t->columns = 3;
        t->rows = 1;
    } else {
        // Seven buttons in 20-pixel cells, width 100 and a 4-pixel frame: 92 / 20 gives 4 columns,
        // hence 2 rows and a width of 88. Passing 88 back in gives 4 columns again, so repeated
        // fitting settles.
        int cols = (width - 2 * fx) / cw;
        if (cols > n) cols = n;
        if (cols < 1) cols = 1;
        int rows = n / cols + (n % cols ? 1 : 0);
        t->columns = cols;
        t->rows = rows < 1 ? 1 : rows;
    }
    SIZE s;
    s.cx = cw * t->columns + 2 * fx;
    s.cy = ch * t->rows + 2 * fy + TitleHeight - 1;
    return s;
}

void ResizeToolbox(TOOLBOXREC* t)
{
    if (!t || !t->hwnd) return;
    RECT wr;
    GetWindowRect(t->hwnd, &wr);
    SIZE s = FitToolboxSize(t, wr.right - wr.left);
    // Rows and columns are refreshed for docked and minimized toolboxes too, but their windows
    // keep their size.
    if (Floating(t) && !IsIconic(t->hwnd))
        SetWindowPos(t->hwnd, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetToolboxCursor(const TOOLBOXREC* t, int x, int y)
{
    const TOOLBOXRESOURCES& r = ToolboxResources;
    int zone = ToolboxHitTest(t, x, y);
    HCURSOR cursor = r.arrow;
    if (zone == 1 || zone == 5) {
        cursor = r.fourarrow;
    } else if (zone == 4 && ButtonUnder(t, x, y)) {
        // The cursor previews what a click with these keys held would do; a negative key state
        // means the key is down.
        bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
        if (shift && control) cursor = r.tbxshiftcontrol;
        else if (shift) cursor = r.tbxshift;
        else if (control) cursor = r.tbxcontrol;
    }
    if (cursor) SetCursor(cursor);
}

void PaintToolbox(TOOLBOXREC* t)
{
    const TOOLBOXRESOURCES& r = ToolboxResources;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(t->hwnd, &ps);
    if (!dc) return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = mem && t->bitmap ? SelectObject(mem, t->bitmap) : nullptr;
    HPALETTE old_pal = nullptr, old_mem_pal = nullptr;
    // The palette must be realized before drawing for the strip's colours to map properly. The old
    // palettes are selected again before the DCs are given up.
    if (ShadePalette) {
        old_pal = SelectPalette(dc, ShadePalette, TRUE);
        RealizePalette(dc);
        if (mem) old_mem_pal = SelectPalette(mem, ShadePalette, FALSE);
    }
    RECT cr;
    GetClientRect(t->hwnd, &cr);
    bool more = true;
    if (HasTitle(t) && ps.rcPaint.top <= TitleHeight) {
        HGDIOBJ old_font = r.title_font ? SelectObject(dc, r.title_font) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        RECT tr = Floating(t) ? RECT{TitleHeight - 1, 0, cr.right - TitleHeight + 1, TitleHeight - 2}
                              : RECT{2, 0, cr.right - 2, TitleHeight - 2};
        DrawText(dc, t->name, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (old_font) SelectObject(dc, old_font);
        if (Floating(t)) {
            HDC boxes = CreateCompatibleDC(dc);
            if (boxes) {
                HGDIOBJ keep = nullptr;
                if (r.close_box) {
                    keep = SelectObject(boxes, r.close_box);
                    BitBlt(dc, 0, 0, 11, 11, boxes, 0, 0, SRCCOPY);
                }
                if (r.min_box) {
                    HGDIOBJ k = SelectObject(boxes, r.min_box);
                    // The first SelectObject returns the DC's original bitmap, the second one
                    // returns close_box. The second result is therefore kept only when there was
                    // no close box to select.
                    if (!keep) keep = k;
                    BitBlt(dc, cr.right - 11, 0, 11, 11, boxes, 0, 0, SRCCOPY);
                }
                if (keep) SelectObject(boxes, keep);
                DeleteDC(boxes);
            }
        }
        if (ps.rcPaint.bottom < TitleHeight) more = false;
    }
    if (more) {
        int n = ButtonCount(t);
        int index = 0;
        // Display order runs from the tail of the list to its head, hence the steps through `prev`
        // with the index counted alongside.
        for (TOOLBUTTON* b = ButtonAtIndex(t, 0); b && index < n && t->columns > 0; b = b->prev, ++index) {
            if (index / t->columns >= t->rows) break;
            RECT c = ButtonRect(t, index);
            // The edge lines begin at x = right, one pixel outside the cell, so buttons just
            // beside the update area are drawn as well.
            RECT grown = {c.left - 2, c.top - 2, c.right + 2, c.bottom + 2}, meet;
            if (!IntersectRect(&meet, &grown, &ps.rcPaint)) continue;
            PaintButton(dc, t->bitmap ? mem : nullptr, t, b, c);
        }
    }
    if (ShadePalette) {
        SelectPalette(dc, old_pal ? old_pal : (HPALETTE)GetStockObject(DEFAULT_PALETTE), TRUE);
        if (mem) SelectPalette(mem, old_mem_pal ? old_mem_pal : (HPALETTE)GetStockObject(DEFAULT_PALETTE), FALSE);
    }
    if (mem) {
        if (old_bitmap) SelectObject(mem, old_bitmap);
        DeleteDC(mem);
    }
    EndPaint(t->hwnd, &ps);
}

// Follows one press from button-down to its end; mouse_button is 1 for left, 2 for right. It ends
// by queuing a command, opening the linked toolbox, or doing nothing when the release is off the
// buttons or the capture is lost.
void PressButton(TOOLBOXREC* t, int mouse_button, int x, int y)
{
    ClipCursor(nullptr);
    TOOLBUTTON* current = ButtonUnder(t, x, y);
    if (!current) return;
    HWND hwnd = t->hwnd;
    DrawButtonNow(t, current, 0);
    SetCapture(hwnd);
    bool quit = false;
    WPARAM quit_code = 0;
    bool linked_path = false;
    // A linked button opens its cascade at once when a left press has no
    // command to run, else once it has been held.
    if (LinkedToolbox(current) && mouse_button == 1 && !(current->left_command && current->left_command[0])) {
        linked_path = true;
    } else if (LinkedToolbox(current)) {
        DWORD start = GetTickCount();
        bool waiting = true;
        // Messages are looked at without removing them, so the release or other input that ends
        // the wait is still queued for the loop below. Unsigned subtraction keeps the elapsed time
        // right when the tick count wraps.
        while (waiting && GetTickCount() - start < kHoldMs) {
            MSG m;
            if (!PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) {
                WaitMessage();
                continue;
            }
            if (m.message == WM_TIMER) {
                PeekMessage(&m, m.hwnd, m.message, m.message, PM_REMOVE);
            } else if (m.message == kSystemTimer) {
                PeekMessage(&m, m.hwnd, m.message, m.message, PM_REMOVE);
                DispatchMessage(&m);
            } else if (m.message == WM_PAINT) {
                // Peeking does not take a paint message away; painting the window clears its
                // update region, and the message with it.
                UpdateWindow(m.hwnd);
            } else if (m.message == WM_MOUSEMOVE && m.hwnd == hwnd) {
                int mx = (short)LOWORD(m.lParam), my = (short)HIWORD(m.lParam);
                SetToolboxCursor(t, mx, my);
                // Leaving the button ends the wait but leaves the move in the queue, where the
                // loop below uses it to shift the press to the next button.
                if (ButtonUnder(t, mx, my) != current) waiting = false;
                else PeekMessage(&m, m.hwnd, m.message, m.message, PM_REMOVE);
            } else {
                waiting = false;
            }
        }
        if (waiting) linked_path = true;
    }
    if (linked_path) ShowLinkedToolbox(current);
    while (!linked_path && GetCapture() == hwnd) {
        MSG m;
        if (!GetMessage(&m, nullptr, 0, 0)) {
            quit = true;
            quit_code = m.wParam;
            break;
        }
        int mx = (short)LOWORD(m.lParam), my = (short)HIWORD(m.lParam);
        bool done = false;
        switch (m.message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: {
            int which = m.message == WM_LBUTTONDOWN ? 1 : 2;
            if (which == mouse_button) {
                // Pressing the other mouse button during the press opens the linked toolbox
                // without waiting.
                done = true;
            } else if (LinkedToolbox(current)) {
                ShowLinkedToolbox(current);
                done = true;
            }
            break;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            int which = m.message == WM_LBUTTONUP ? 1 : 2;
            if (which != mouse_button) break;
            // A release off the buttons takes the press back.
            if (m.hwnd == hwnd && ButtonUnder(t, mx, my) == current) {
                const char* text = which == 1 ? current->left_command : current->right_command;
                if (text && text[0]) QueueCommand(text);
            }
            done = true;
            break;
        }
        case WM_MOUSEMOVE:
            if (m.hwnd == hwnd) {
                TOOLBUTTON* under = ButtonUnder(t, mx, my);
                // Sliding onto another button moves the press there, and a release runs that
                // button's command. Between buttons the last one stays down.
                if (under && under != current) {
                    DrawButtonNow(t, current, 1);
                    current = under;
                    DrawButtonNow(t, current, 0);
                }
            }
            break;
        case WM_PAINT: UpdateWindow(m.hwnd); break;
        default: break;
        }
        if (done) break;
    }
    DrawButtonNow(t, current, 1);
    // Something else may have taken the capture meanwhile, and it must not lose it here.
    if (GetCapture() == hwnd) ReleaseCapture();
    MainToTopWithFocus();
    // The loop took the quit message; it belongs to the main loop.
    if (quit) PostQuitMessage((int)quit_code);
}

LRESULT CALLBACK ToolboxWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    TOOLBOXREC* t = ToolboxFromWindow(hwnd);
    // Messages sent while the window is being created arrive before the record is stored.
    if (!t) return DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_PAINT:
        if (t->hwnd != hwnd) {
            // The toolbox shows in a cascade for the moment.
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint mark the window as painted; without them WM_PAINT would keep
            // coming.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
        } else if (IsIconic(hwnd)) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT cr;
            GetClientRect(hwnd, &cr);
            if (dc && ToolboxResources.icon)
                DrawIcon(dc, (cr.right - 32) / 2, (cr.bottom - 32) / 2, ToolboxResources.icon);
            EndPaint(hwnd, &ps);
        } else {
            PaintToolbox(t);
        }
        return 0;
    // The record goes with its window, so a pointer to the toolbox must not be used after the
    // window is destroyed.
    case WM_DESTROY: FreeToolbox(t); return 0;
    case WM_MOVE:
        t->modified = 1;
        // A hidden window covers nothing (a workspace being read places
        // dozens of them).  A modal dialog has disabled the main window: the
        // focus stays where the dialog put it.
        if (!IsWindowVisible(hwnd)) return 0;
        if (MainWindow && IsWindowEnabled(MainWindow)) MainToTopWithFocus();
        else MainToTop();
        return 0;
    case WM_SIZE:
        t->modified = 1;
        if (IsWindowVisible(hwnd)) MainToTop();
        return 0;
    case WM_QUERYOPEN:
        ShowWindow(hwnd, SW_SHOWNA);
        // Refuses to restore the window while `minimized` is set. The double-click handler clears
        // the flag before the default handling asks to open.
        return t->minimized == 0;
    case WM_CLOSE:
        // Closing just hides the window; the record and its buttons stay in the list.
        ShowWindow(hwnd, SW_HIDE);
        t->modified = 1;
        return 0;
    case WM_SHOWWINDOW:
        // Sent when the owner is being minimized: notes whether this toolbox was showing at that
        // moment.
        if (lparam == SW_PARENTCLOSING) t->shown_when_minimized = IsWindowVisible(hwnd) ? 1 : 0;
        break;
    case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT) {
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(hwnd, &p);
            SetToolboxCursor(t, p.x, p.y);
            return TRUE;
        }
        break;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_GETMINMAXINFO: {
        MINMAXINFO* mmi = reinterpret_cast<MINMAXINFO*>(lparam);
        mmi->ptMinTrackSize.x = 10;
        mmi->ptMinTrackSize.y = 10;
        return 0;
    }
    case WM_QUERYDRAGICON: return (LRESULT)ToolboxResources.icon;
    case WM_WINDOWPOSCHANGING: {
        WINDOWPOS* wp = reinterpret_cast<WINDOWPOS*>(lparam);
        if (!IsIconic(hwnd) && !(wp->flags & SWP_NOSIZE)) {
            // Changes the size before it takes effect, so a dragged border snaps to whole cells.
            // For docked and cascaded toolboxes the rows and columns are updated but the proposed
            // size stands.
            SIZE s = FitToolboxSize(t, wp->cx);
            if (Floating(t)) {
                wp->cx = s.cx;
                wp->cy = s.cy;
            }
        }
        return 0;
    }
    case WM_NCLBUTTONDBLCLK: {
        if (IsIconic(hwnd)) t->minimized = 0;
        LRESULT r = DefWindowProc(hwnd, msg, wparam, lparam);
        MainToTop();
        return r;
    }
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wparam itself, so they are masked off before
        // comparing.
        if ((wparam & 0xFFF0) == SC_MINIMIZE) {
            t->minimized = 1;
            ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
            MainToTop();
            return 0;
        }
        break;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED: {
        // Answering a palette change that this window caused would set off the next one without
        // end.
        if (msg == WM_PALETTECHANGED && (HWND)wparam == hwnd) break;
        if (!ShadePalette) return 0;
        HDC dc = GetDC(hwnd);
        if (!dc) return 0;
        HPALETTE old = SelectPalette(dc, ShadePalette, FALSE);
        UINT changed = RealizePalette(dc);
        SelectPalette(dc, old, FALSE);
        ReleaseDC(hwnd, dc);
        if (changed) {
            InvalidateAllViewports();
            InvalidateAllToolboxes();
        }
        return (LRESULT)changed;
    }
    case WM_MOUSEMOVE:
        // No tips while a modal dialog has the main window disabled, or while the toolbox is
        // showing in another window.
        if (!IsIconic(hwnd) && MainWindow && IsWindowEnabled(MainWindow) && t->hwnd == hwnd)
            if (TOOLBUTTON* b = ButtonUnder(t, (short)LOWORD(lparam), (short)HIWORD(lparam))) TrackTooltip(b);
        return 0;
    case WM_LBUTTONDOWN: {
        int x = (short)LOWORD(lparam), y = (short)HIWORD(lparam);
        switch (ToolboxHitTest(t, x, y)) {
        case 1:
        case 5: DragToolbox(t, 0); break;
        case 2: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
        case 3: SendMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); break;
        case 4:
            if (!ButtonUnder(t, x, y)) break;
            // Left button: plain presses, Shift moves, Control copies, and both together open the
            // editor.
            if (!(wparam & (MK_SHIFT | MK_CONTROL))) PressButton(t, 1, x, y);
            else if (!(wparam & MK_CONTROL)) DragButton(t, x, y, 1);
            else if (!(wparam & MK_SHIFT)) DragButton(t, x, y, 0);
            else EditButton(ButtonUnder(t, x, y));
            break;
        default: break;
        }
        MainToTop();
        return 0;
    }
    case WM_RBUTTONDOWN: {
        int x = (short)LOWORD(lparam), y = (short)HIWORD(lparam);
        if (ToolboxHitTest(t, x, y) == 4 && ButtonUnder(t, x, y)) {
            // Right button: plain presses, Control links, Shift opens the editor, and both
            // together do nothing.
            if (!(wparam & (MK_SHIFT | MK_CONTROL))) PressButton(t, 2, x, y);
            else if ((wparam & MK_CONTROL) && !(wparam & MK_SHIFT)) DragButton(t, x, y, 2);
            else if (!(wparam & MK_CONTROL)) EditButton(ButtonUnder(t, x, y));
        }
        MainToTop();
        return 0;
    }
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

void EnableToolboxWindows(int enable)
{
    // Both sides are reduced to true or false, since IsWindowEnabled may return any nonzero value,
    // and windows already in the wanted state are left alone.
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next)
        if (t->hwnd && (IsWindowEnabled(t->hwnd) != 0) != (enable != 0)) EnableWindow(t->hwnd, enable);
}

void InvalidateAllToolboxes()
{
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next)
        if (t->hwnd) InvalidateRect(t->hwnd, nullptr, TRUE);
}

void RepaintAllToolboxes()
{
    // Unlike InvalidateAllToolboxes this leaves the background unerased, which avoids flicker.
    // Neither paints at once; UpdateAllToolboxes does that.
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next)
        if (t->hwnd) InvalidateRect(t->hwnd, nullptr, FALSE);
}

void UpdateAllToolboxes()
{
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next)
        if (t->hwnd) UpdateWindow(t->hwnd);
}

int IsToolboxWindow(HWND hwnd)
{
    char name[128];
    if (!hwnd || !GetClassName(hwnd, name, sizeof name)) return 0;
    // Matches the toolbox class alone: cascade and tooltip windows give 0, as does a window whose
    // class name cannot be read.
    return strcasecmp(name, ToolboxClassName()) == 0;
}
