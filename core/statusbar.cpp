// statusbar.cpp - the status bar and the message window.
#include "core/statusbar.h"

#include "core/winutil.h"
#include "core/globals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Draws and updates two small windows written directly on the Windows API: a bar of sunken text
// panes and a pop-up note. The bar's record hangs in its window's extra word, so StatusBarProc
// finds it from the handle and frees it when the window is destroyed. Its class must be registered
// before CreateStatusBar, and panes laid out by SetStatusPanes before any text can be set; text
// changes only invalidate a pane, and drawing waits for WM_PAINT. The note is created on demand,
// sizes itself on receiving its text and clears the shared MessageWindow handle when it goes.
// InitMessageWindow must precede the first note and EndMessageWindow follow the last.
STATUSBAR* StatusBar = nullptr;
HWND MessageWindow = nullptr;

namespace {

// Class names are composed at run time and kept because creating windows and unregistering need
// the same string; an empty first character means there is no class to unregister.
char g_bar_class[64];
char g_note_class[64];
HFONT g_note_font = nullptr;
HBRUSH g_note_brush = nullptr;

// Height in pixels of a font of `points` on the display.
int PointsToPixels(int points)
{
    HDC hdc = GetDC(nullptr);
    int dpi = hdc ? GetDeviceCaps(hdc, LOGPIXELSY) : 96;
    if (hdc) ReleaseDC(nullptr, hdc);
    if (dpi <= 0) dpi = 96;
    // Adding 36, half of 72, rounds to the nearest pixel: at 96 dpi 10 points give 996 / 72 = 13
    // and 8 points give 804 / 72 = 11.
    return (points * dpi + 36) / 72;
}

// Null until CreateStatusBar attaches the record, since extra window bytes start as zero, and null
// again once WM_DESTROY has cleared it.
STATUSBAR* BarOf(HWND hwnd)
{
    return reinterpret_cast<STATUSBAR*>(GetWindowLongPtr(hwnd, 0));
}

void FreePaneTexts(STATUSBAR* bar)
{
    for (int i = 0; i < bar->pane_count; ++i) {
        free(bar->panes[i].text);
        bar->panes[i].text = nullptr;
    }
}

void FreeStatusBar(STATUSBAR* bar)
{
    if (!bar) return;
    FreePaneTexts(bar);
    free(bar->panes);
    if (bar->font) DeleteObject(bar->font);
    // Dropping the global here turns later ShowCoordinates and ShowStatusValue calls into no-ops
    // instead of uses of freed memory.
    if (StatusBar == bar) StatusBar = nullptr;
    free(bar);
}

// Both ranges include their ends, so ranges that merely touch count as overlapping.
bool Overlaps(int lo, int hi, int a, int b)
{
    return lo <= b && a <= hi;
}

// Shadow above and left with highlight below and right gives the sunken look. LineTo leaves out
// its end pixel, so each line starts on the corner where the one before stopped. Between joined
// panes the left line of the second and the right line of the first are both left out, making them
// one box.
void PaintStatusPane(HDC hdc, const STATUSPANE* p, const RECT& paint, HPEN shadow, HPEN highlight)
{
    auto hline = [&](int x0, int x1, int y) {
        if (y < paint.top || y >= paint.bottom) return;
        MoveToEx(hdc, x0, y, nullptr);
        LineTo(hdc, x1, y);
    };
    auto vline = [&](int x, int y0, int y1) {
        if (x < paint.left || x >= paint.right) return;
        MoveToEx(hdc, x, y0, nullptr);
        LineTo(hdc, x, y1);
    };
    SelectObject(hdc, shadow);
    hline(p->right + 1, p->left - 1, p->top - 1);
    if (!(p->flags & kPaneJoined)) vline(p->left - 1, p->top - 1, p->bottom + 1);
    SelectObject(hdc, highlight);
    hline(p->left - 1, p->right + 1, p->bottom + 1);
    if (!(p->flags & kPaneNoRightEdge)) vline(p->right + 1, p->bottom + 1, p->top - 1);
    if (p->text) {
        RECT clip = {p->left + 2, p->top, p->right - 1, p->bottom};
        ExtTextOut(hdc, p->left + 2, p->top, ETO_CLIPPED | ETO_OPAQUE, &clip, p->text,
                   (UINT)strlen(p->text), nullptr);
    }
}

void PaintStatusBar(HWND hwnd, STATUSBAR* bar)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old_pen = SelectObject(hdc, shadow);
    HGDIOBJ old_font = bar->font ? SelectObject(hdc, bar->font) : nullptr;
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(hdc, GetSysColor(COLOR_BTNFACE));
    const RECT& r = ps.rcPaint;
    if (r.top <= bar->top_margin && bar->top_margin < r.bottom) {
        SelectObject(hdc, highlight);
        MoveToEx(hdc, 0, bar->top_margin, nullptr);
        LineTo(hdc, client.right, bar->top_margin);
    }
    for (int i = 0; i < bar->pane_count; ++i) {
        const STATUSPANE* p = &bar->panes[i];
        if (!Overlaps(r.left, r.right, p->left - 1, p->right + 1)) continue;
        // Finds the last pane of the group, because the whole group is shown or hidden by that
        // pane's right side. In a client area 200 wide with a margin of 8, a group ending at 191
        // is drawn and one ending at 192 is not.
        int last = i;
        while (last + 1 < bar->pane_count && (bar->panes[last].flags & kPaneNoRightEdge)) ++last;
        if (bar->panes[last].right < client.right - bar->right_margin)
            PaintStatusPane(hdc, p, r, shadow, highlight);
    }
    // The old pen goes back first: a pen still selected into a device context must not be deleted.
    SelectObject(hdc, old_pen);
    if (old_font) SelectObject(hdc, old_font);
    DeleteObject(shadow);
    DeleteObject(highlight);
    EndPaint(hwnd, &ps);
}

void FormatToPane(int index, double value)
{
    char text[64];
    snprintf(text, sizeof text, "%.3lf", value);
    SetStatusText(StatusBar, index, text);
}

}  // namespace

int RegisterStatusBarClass(HINSTANCE instance)
{
    snprintf(g_bar_class, sizeof g_bar_class, "Bront Status Bar %d", (int)(intptr_t)instance);
    WNDCLASS wc{};
    // The redraw styles repaint the whole bar on a resize, which is needed because pane groups
    // appear and vanish with the width.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = StatusBarProc;
    // Room for the record pointer that BarOf reads at offset 0.
    wc.cbWndExtra = sizeof(void*);
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(intptr_t)(COLOR_BTNFACE + 1);
    wc.lpszClassName = g_bar_class;
    return RegisterClass(&wc) != 0;
}

void UnregisterStatusBarClass(HINSTANCE instance)
{
    if (g_bar_class[0]) UnregisterClass(g_bar_class, instance);
    g_bar_class[0] = 0;
}

// The caller must store the result in StatusBar itself; nothing here sets the global.
STATUSBAR* CreateStatusBar(HWND parent, HINSTANCE instance)
{
    auto* bar = static_cast<STATUSBAR*>(calloc(1, sizeof(STATUSBAR)));
    if (!bar) return nullptr;
    bar->top_margin = 0;
    bar->inner_margin = 2;
    bar->right_margin = 8;
    bar->gap = 3;
    // A negative height asks for the character height rather than the cell height, which would
    // include internal leading.
    bar->font = CreateFont(-PointsToPixels(10), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           VARIABLE_PITCH | FF_SWISS, "Helv");
    if (!bar->font) {
        free(bar);
        return nullptr;
    }
    HDC hdc = GetDC(nullptr);
    TEXTMETRIC tm{};
    HGDIOBJ old = SelectObject(hdc, bar->font);
    GetTextMetrics(hdc, &tm);
    SelectObject(hdc, old);
    ReleaseDC(nullptr, hdc);
    bar->height = tm.tmHeight + tm.tmExternalLeading + 2 * bar->inner_margin + bar->top_margin + 3;
    bar->char_width = tm.tmAveCharWidth;
    bar->window =
        CreateWindow(g_bar_class, "", WS_CHILD, 0, 0, 100, 100, parent, nullptr, instance, nullptr);
    if (!bar->window) {
        DeleteObject(bar->font);
        free(bar);
        return nullptr;
    }
    // Attached only after creation succeeded. Messages sent during CreateWindow find no record and
    // get default handling, so the failure path above is the only one to free it.
    SetWindowLongPtr(bar->window, 0, (LONG_PTR)bar);
    return bar;
}

int SetStatusPanes(STATUSBAR* bar, int count, const int* widths, const uint32_t* flags)
{
    if (!bar || count < 0) return 0;
    // Allocated before the old panes are touched, so a failure leaves the bar as it was. At least
    // one element is requested, since calloc of zero may return null.
    auto* panes = static_cast<STATUSPANE*>(calloc(count ? count : 1, sizeof(STATUSPANE)));
    if (!panes) return 0;
    FreePaneTexts(bar);
    free(bar->panes);
    bar->panes = panes;
    bar->pane_count = count;
    // Starts one gap short because the first pane adds it back. With a character width of 6 and
    // widths 10 and 8, pane 0 spans 10 to 68; pane 1 spans 74 to 120 on its own, or 70 to 116 when
    // joined.
    int x = bar->right_margin - bar->gap;
    for (int i = 0; i < count; ++i) {
        STATUSPANE* p = &panes[i];
        // The first pane has no predecessor, and clearing the bit keeps panes[i - 1] below from
        // reaching index -1.
        p->flags = i == 0 ? flags[i] & ~kPaneJoined : flags[i];
        p->top = bar->top_margin + bar->inner_margin + 1;
        p->bottom = bar->height - bar->inner_margin - 2;
        if (p->flags & kPaneJoined)
            panes[i - 1].flags |= kPaneNoRightEdge;
        else
            x += bar->gap + 1;
        p->left = x + 1;
        x += widths[i] * bar->char_width;
        p->right = x - 1;
        p->text = nullptr;
    }
    // No pane follows the last one, so it must close its group with a right edge whatever flags
    // were passed.
    if (count) panes[count - 1].flags &= ~kPaneNoRightEdge;
    return 1;
}

int SetStatusText(STATUSBAR* bar, int index, const char* text)
{
    if (!bar || index < 0 || index >= bar->pane_count) return 0;
    STATUSPANE* p = &bar->panes[index];
    if (!text) {
        free(p->text);
        p->text = nullptr;
        return 1;
    }
    if (p->text && strcmp(p->text, text) == 0) return 1;
    // On failure realloc leaves the old block alone, so the pane keeps its previous text.
    char* copy = static_cast<char*>(realloc(p->text, strlen(text) + 1));
    if (!copy) return 0;
    strcpy(copy, text);
    p->text = copy;
    if (bar->window) {
        // Covers the interior only; the one added to right and bottom is there because a RECT
        // excludes those sides.
        RECT r = {p->left, p->top, p->right + 1, p->bottom + 1};
        InvalidateRect(bar->window, &r, TRUE);
    }
    return 1;
}

LRESULT CALLBACK StatusBarProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    STATUSBAR* bar = BarOf(hwnd);
    switch (msg) {
    case WM_DESTROY:
        // Cleared before the record is freed, because further messages such as WM_NCDESTROY still
        // reach this window.
        SetWindowLongPtr(hwnd, 0, 0);
        FreeStatusBar(bar);
        return 0;
    case WM_PAINT:
        if (bar) {
            PaintStatusBar(hwnd, bar);
            return 0;
        }
        break;
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

void ShowCoordinates(const double* point)
{
    if (!StatusBar || !point) return;
    FormatToPane(1, point[0]);
    FormatToPane(3, point[1]);
    FormatToPane(5, point[2]);
}

void ShowStatusValue(double value)
{
    if (StatusBar) FormatToPane(6, value);
}

void ClearStatusValue()
{
    // A blank rather than null: only a non-null text gets as far as invalidating the pane.
    if (StatusBar) SetStatusText(StatusBar, 6, " ");
}

// --- the message window ------------------------------------------------------------------------

void InitMessageWindow()
{
    g_note_font = CreateFont(-PointsToPixels(8), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, "MS Sans Serif");
    g_note_brush = CreateSolidBrush(RGB(255, 255, 150));
    snprintf(g_note_class, sizeof g_note_class, "Bront message class %d",
             (int)(intptr_t)AppInstance);
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MessageWindowProc;
    wc.hInstance = AppInstance;
    wc.hbrBackground = g_note_brush;
    wc.lpszClassName = g_note_class;
    RegisterClass(&wc);
}

// The 1 x 1 size is a placeholder: SetWindowText sends WM_SETTEXT, whose handler measures the text
// and resizes from the current top left corner. An existing note is hidden meanwhile, and showing
// it without activation leaves the keyboard focus where it was.
void ShowMessageWindow(const char* text, int x, int y)
{
    if (!text || !*text) return;
    if (MessageWindow) {
        ShowWindow(MessageWindow, SW_HIDE);
        MoveWindow(MessageWindow, x, y, 1, 1, FALSE);
    } else {
        MessageWindow = CreateWindow(g_note_class, "", WS_POPUP | WS_BORDER, x, y, 1, 1, MainWindow,
                                     nullptr, AppInstance, nullptr);
        if (!MessageWindow) return;
    }
    SetWindowText(MessageWindow, text);
    ShowWindow(MessageWindow, SW_SHOWNOACTIVATE);
}

// MessageWindow is reset by the WM_DESTROY handler, so the next ShowMessageWindow creates a new
// window.
int HideMessageWindow()
{
    if (!MessageWindow) return 0;
    return DestroyWindow(MessageWindow);
}

void EndMessageWindow()
{
    // The window must go first: it draws with the font, and a class cannot be unregistered while a
    // window of it exists.
    HideMessageWindow();
    if (g_note_font) DeleteObject(g_note_font);
    g_note_font = nullptr;
    if (g_note_class[0]) UnregisterClass(g_note_class, AppInstance);
    g_note_class[0] = 0;
    // The class no longer uses it.
    if (g_note_brush) DeleteObject(g_note_brush);
    g_note_brush = nullptr;
}

LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_SETTEXT: {
        char text[1999];
        const char* given = reinterpret_cast<const char*>(lparam);
        // An empty text is measured as one blank, so the note still gets the height of a line.
        snprintf(text, sizeof text, "%s", given && *given ? given : " ");
        HDC hdc = GetDC(hwnd);
        HGDIOBJ old = g_note_font ? SelectObject(hdc, g_note_font) : nullptr;
        RECT measure = {0, 0, 0, 0};
        DrawText(hdc, text, -1, &measure, DT_CALCRECT | DT_CENTER);
        if (old) SelectObject(hdc, old);
        ReleaseDC(hwnd, hdc);
        RECT w;
        GetWindowRect(hwnd, &w);
        // The extra 8 and 3 pixels hold the border and some padding: a text of 100 x 11 gives a
        // window of 108 x 14.
        RECT r = {w.left, w.top, w.left + (measure.right - measure.left) + 8,
                  w.top + (measure.bottom - measure.top) + 3};
        ClampRectToScreen(&r);
        MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        // The new text is stored only by DefWindowProc after the break, so the note is marked for
        // painting again with it.
        InvalidateRect(hwnd, nullptr, TRUE);
        break;
    }
    case WM_PAINT: {
        char text[2000];
        GetWindowText(hwnd, text, sizeof text);
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        SetBkMode(hdc, TRANSPARENT);
        HGDIOBJ old = g_note_font ? SelectObject(hdc, g_note_font) : nullptr;
        DrawText(hdc, text, -1, &client, DT_CENTER);
        if (old) SelectObject(hdc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Reporting the message as handled leaves the cursor shape as it was, so it does not change
    // over the note.
    case WM_SETCURSOR: return 1;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_MOUSEMOVE: {
        // A pick in progress keeps tracking when the cursor crosses the note.
        if (!ViewportFrameWindow) return 0;
        POINT screen = {(short)LOWORD(lparam), (short)HIWORD(lparam)};
        // Screen coordinates link the three windows involved: the note, the frame and the frame's
        // child. The hit test below expects them as well.
        ClientToScreen(hwnd, &screen);
        POINT in_frame = screen;
        ScreenToClient(ViewportFrameWindow, &in_frame);
        HWND under = ChildWindowFromPoint(ViewportFrameWindow, in_frame);
        // ChildWindowFromPoint gives null outside the frame and the frame itself where no child
        // lies; neither is a target for the move.
        if (!under || under == ViewportFrameWindow) return 0;
        // Only moves over the child's client area are passed on, not those over its borders or
        // caption.
        if (SendMessage(under, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) != HTCLIENT)
            return 0;
        POINT client = screen;
        ScreenToClient(under, &client);
        PostMessage(under, WM_MOUSEMOVE, wparam, MAKELPARAM(client.x, client.y));
        return 0;
    }
    case WM_DESTROY:
        if (MessageWindow == hwnd) MessageWindow = nullptr;
        return 0;
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}
