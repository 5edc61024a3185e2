// tooltip.cpp - the title of the button under a resting pointer, and the
// cascade: a linked toolbox shown beside the button that links to it, from
// which a button is chosen, the toolbox torn off, or a further cascade
// opened.
//
// Both loops hold the mouse capture and look at messages themselves; they
// dispatch only the system's internal timer message and paints, so a
// command chosen runs after they return to the main loop.  While a cascade
// is open its toolbox's record points at the cascade window; only the
// fields the cascade changes are put back when it closes, since a button
// chosen in a nested cascade may have changed the rest for good.
#include "core/command.h"
#include "core/globals.h"
#include "core/winutil.h"
#include "palettes/toolbox.h"

#include <cstdio>
#include <cstring>

namespace {

// Shows button titles in one shared popup window and runs linked toolboxes as temporary cascade
// windows. TrackTooltip waits for the pointer to rest, then moves the tip from button to button;
// ShowTooltip places the window and the window sizes itself when it gets its text.
// ShowLinkedToolbox lends a toolbox's record to a new window, runs its own message loop and calls
// itself for a further cascade. The in_cascade flags stop linked toolboxes from opening each other
// in a circle, and the borrowed fields go back after the cascade window is closed.
constexpr UINT kTipSystemTimer = 0x118;
constexpr DWORD kTipDelayMs = 900;
constexpr DWORD kCascadeHoldMs = 400;
// Counts characters without the terminator, so each buffer adds room for it.
constexpr int kTipMaxText = 1998;

HWND g_tooltip = nullptr;

// Gives null for a missing button, a missing or empty link, and a link whose name FindToolbox
// can't match; such a button opens no cascade.
TOOLBOXREC* CascadeTarget(const TOOLBUTTON* b)
{
    return b && b->link && b->link[0] ? FindToolbox(b->link) : nullptr;
}

// Zone 4 of the hit test is the one where buttons are looked up. The result can still be null
// there, so callers check it.
TOOLBUTTON* TipButtonUnder(const TOOLBOXREC* t, int x, int y)
{
    if (ToolboxHitTest(t, x, y) != 4) return nullptr;
    return ButtonAtIndex(t, ButtonIndexAt(t, x, y));
}

void TipAtCell(const TOOLBOXREC* t, const TOOLBUTTON* b)
{
    RECT c = ButtonRect(t, ButtonDisplayIndex(b));
    POINT p{c.left + 2, c.bottom - 1};
    ClientToScreen(t->hwnd, &p);
    // ShowTooltip takes empty text as a request to hide, so an untitled button passes a blank to
    // get a small tip instead.
    ShowTooltip(b->title && b->title[0] ? b->title : " ", p.x, p.y);
}

// Sets the button's state, 0 for pressed and 1 for raised, and paints the cell at once, so the
// change shows without waiting for a paint message to come through the loop.
void DrawCascadeButton(TOOLBOXREC* t, TOOLBUTTON* b, int up)
{
    if (!b) return;
    b->up = up;
    RECT r = ButtonRect(t, ButtonDisplayIndex(b));
    InvalidateRect(t->hwnd, &r, FALSE);
    UpdateWindow(t->hwnd);
}

// Handles what the waiting loops share: timers, the internal timer and
// paints.  True when the message was one of them.
bool TakeRoutineMessage(MSG& m)
{
    if (m.message == WM_TIMER) {
        // The callers have only peeked at the message, so it must be removed here or they would
        // meet it again. The timer is dropped without being dispatched.
        PeekMessage(&m, m.hwnd, m.message, m.message, PM_REMOVE);
        return true;
    }
    if (m.message == kTipSystemTimer) {
        PeekMessage(&m, m.hwnd, m.message, m.message, PM_REMOVE);
        DispatchMessage(&m);
        return true;
    }
    if (m.message == WM_PAINT) {
        // Reading the queue doesn't remove WM_PAINT; it keeps coming until the window's update
        // region is empty, which painting brings about.
        UpdateWindow(m.hwnd);
        // A window that paints nothing must not hold the loop.
        if (PeekMessage(&m, m.hwnd, WM_PAINT, WM_PAINT, PM_NOREMOVE) && m.message == WM_PAINT)
            ValidateRect(m.hwnd, nullptr);
        return true;
    }
    return false;
}

// The hold on a button of a cascade: true when the pointer stays on it for
// 400 ms; a message that ends the wait stays queued.
bool HeldOnCascadeButton(TOOLBOXREC* l, TOOLBUTTON* b)
{
    HWND hwnd = l->hwnd;
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x90 is
    // 0x190, or 400 ms.
    while (GetTickCount() - start < kCascadeHoldMs) {
        if (GetCapture() != hwnd) return false;
        MSG m;
        if (!PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            WaitMessage();
            continue;
        }
        if (TakeRoutineMessage(m)) continue;
        if (m.message == WM_MOUSEMOVE && m.hwnd == hwnd) {
            // The casts keep the sign. Under capture the pointer can be left of the window, where
            // -5 arrives as 65531.
            int x = (short)LOWORD(m.lParam), y = (short)HIWORD(m.lParam);
            // Tested before the message is removed, so the move that leaves the button is still
            // there for the cascade's own loop to handle.
            if (TipButtonUnder(l, x, y) != b) return false;
            PeekMessage(&m, m.hwnd, m.message, m.message, PM_REMOVE);
            continue;
        }
        return false;
    }
    return true;
}

// Exactly the fields that ShowLinkedToolbox overwrites while it borrows a record. If it comes to
// change another one, that field must be added here and in both helpers, or it would not be
// restored.
struct CascadeFields {
    HWND hwnd;
    int32_t dock_side, rows, columns, in_cascade;
};

CascadeFields TakeCascadeFields(const TOOLBOXREC* l)
{
    return CascadeFields{l->hwnd, l->dock_side, l->rows, l->columns, l->in_cascade};
}

void PutCascadeFields(TOOLBOXREC* l, const CascadeFields& f)
{
    l->hwnd = f.hwnd;
    l->dock_side = f.dock_side;
    l->rows = f.rows;
    l->columns = f.columns;
    l->in_cascade = f.in_cascade;
}

void CloseCascadeWindow(HWND cascade)
{
    if (cascade && IsWindow(cascade)) {
        // Clearing the slot first makes CascadeWndProc treat the window as one without a toolbox,
        // so messages sent during destruction don't reach the record. The IsWindow test lets the
        // cleanup call this again after a tear-off has already closed the window.
        SetWindowLongPtr(cascade, 0, 0);
        DestroyWindow(cascade);
    }
}

}  // namespace

// Checks the handle as well, so a window that has been destroyed counts as no tip.
HWND TooltipWindow()
{
    return g_tooltip && IsWindow(g_tooltip) ? g_tooltip : nullptr;
}

LRESULT CALLBACK TooltipWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_SETTEXT: {
        const char* given = reinterpret_cast<const char*>(lparam);
        char text[kTipMaxText + 1];
        snprintf(text, sizeof text, "%s", given && given[0] ? given : " ");
        RECT wr;
        GetWindowRect(hwnd, &wr);
        // An empty rectangle at the window's corner: DT_CALCRECT extends it to fit the text, so
        // the position ShowTooltip set is kept.
        RECT r{wr.left, wr.top, wr.left, wr.top};
        HDC dc = GetDC(hwnd);
        if (dc) {
            HGDIOBJ old = ToolboxResources.tip_font ? SelectObject(dc, ToolboxResources.tip_font) : nullptr;
            DrawText(dc, text, -1, &r, DT_CENTER | DT_CALCRECT);
            if (old) SelectObject(dc, old);
            ReleaseDC(hwnd, dc);
        }
        // Room around the text: 60 by 13 pixels of text make a window of 68 by 16. The clamp comes
        // after this, so the padding also stays on the screen.
        r.right += 8;
        r.bottom += 3;
        ClampRectToScreen(&r);
        MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        InvalidateRect(hwnd, nullptr, TRUE);
        // The default handler gets the shortened copy, so what WM_PAINT reads back later is the
        // text that was measured.
        return DefWindowProc(hwnd, msg, wparam, (LPARAM)text);
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
            char text[kTipMaxText + 2];
            GetWindowText(hwnd, text, sizeof text);
            HGDIOBJ old = ToolboxResources.tip_font ? SelectObject(dc, ToolboxResources.tip_font) : nullptr;
            SetBkMode(dc, TRANSPARENT);
            RECT cr;
            GetClientRect(hwnd, &cr);
            DrawText(dc, text, -1, &cr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            if (old) SelectObject(dc, old);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        MINMAXINFO* mmi = reinterpret_cast<MINMAXINFO*>(lparam);
        // The padding alone makes a tip at least 8 by 3, so this minimum never widens a short one.
        mmi->ptMinTrackSize.x = 2;
        mmi->ptMinTrackSize.y = 2;
        return 0;
    }
    case WM_DESTROY:
        // The main window owns the tip and can take it down with it; clearing the handle here
        // covers that case too.
        if (g_tooltip == hwnd) g_tooltip = nullptr;
        break;
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

void ShowTooltip(const char* text, int x, int y)
{
    if (!text || !text[0]) {
        HideTooltip();
        return;
    }
    // An existing window is hidden before it is moved, so the old title doesn't flash at the new
    // place. The position must be set before the text, because WM_SETTEXT measures from the
    // current corner.
    if (TooltipWindow()) {
        ShowWindow(g_tooltip, SW_HIDE);
        SetWindowPos(g_tooltip, nullptr, x, y, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        g_tooltip = CreateWindowEx(WS_EX_TOPMOST, TooltipClassName(), "", WS_POPUP | WS_BORDER, x, y, 1, 1,
                                   MainWindow, nullptr, AppInstance, nullptr);
        if (!g_tooltip) return;
    }
    SetWindowText(g_tooltip, text);
    ShowWindow(g_tooltip, SW_SHOWNOACTIVATE);
}

void HideTooltip()
{
    if (TooltipWindow()) DestroyWindow(g_tooltip);
    g_tooltip = nullptr;
}

void TrackTooltip(TOOLBUTTON* button)
{
    if (!button || !button->owner || !button->owner->hwnd) return;
    // A command already waiting goes first, so no wait is started.
    if (CommandBuffer && CommandBuffer[0]) return;
    TOOLBOXREC* t = button->owner;
    HWND hwnd = t->hwnd;
    UpdateWindow(hwnd);
    // Capture brings moves outside the window here as well, so the loops notice when the pointer
    // leaves.
    SetCapture(hwnd);
    const DWORD start = GetTickCount();
    bool rested = true;
    while (GetTickCount() - start < kTipDelayMs) {
        if (GetCapture() != hwnd || !MainWindow || !IsWindowEnabled(MainWindow)) {
            rested = false;
            break;
        }
        MSG m;
        if (!PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            WaitMessage();
            continue;
        }
        if (TakeRoutineMessage(m)) continue;
        if (m.message == WM_MOUSEMOVE && m.hwnd == hwnd) {
            int x = (short)LOWORD(m.lParam), y = (short)HIWORD(m.lParam);
            // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor is set by
            // hand.
            SetToolboxCursor(t, x, y);
            if (TipButtonUnder(t, x, y) != button) {
                rested = false;
                break;
            }
            PeekMessage(&m, m.hwnd, m.message, m.message, PM_REMOVE);
            if (CommandBuffer && CommandBuffer[0]) {
                rested = false;
                break;
            }
            continue;
        }
        // A click, a key or another unhandled message ends the wait and stays queued, so it is
        // handled normally after the return.
        rested = false;
        break;
    }
    if (rested) {
        TOOLBUTTON* current = button;
        TipAtCell(t, current);
        // Once the first tip is up there is no further delay: moving to the next button changes
        // the tip at once. Loss of capture, a disabled main window or an unhandled message ends
        // this phase.
        while (MainWindow && IsWindowEnabled(MainWindow) && GetCapture() == hwnd) {
            MSG m;
            if (!PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) {
                WaitMessage();
                continue;
            }
            if (TakeRoutineMessage(m)) continue;
            if (m.message != WM_MOUSEMOVE || m.hwnd != hwnd) break;
            int x = (short)LOWORD(m.lParam), y = (short)HIWORD(m.lParam);
            SetToolboxCursor(t, x, y);
            if (ToolboxHitTest(t, x, y) != 4) break;
            PeekMessage(&m, m.hwnd, m.message, m.message, PM_REMOVE);
            TOOLBUTTON* under = TipButtonUnder(t, x, y);
            if (under == current) continue;
            // Can become null inside zone 4. The tip is then hidden but the loop goes on, and the
            // next button reached shows its tip.
            current = under;
            if (current) TipAtCell(t, current);
            else HideTooltip();
        }
    }
    HideTooltip();
    // Capture may have passed to another window meanwhile, which must keep it.
    if (GetCapture() == hwnd) ReleaseCapture();
}

LRESULT CALLBACK CascadeWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    TOOLBOXREC* l = reinterpret_cast<TOOLBOXREC*>(GetWindowLongPtr(hwnd, 0));
    // The slot is empty until ShowLinkedToolbox fills it and again once CloseCascadeWindow clears
    // it; messages at those times get default handling.
    if (!l) return DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_PAINT: PaintToolbox(l); return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // A click on the cascade must not activate it, so activation stays where it was.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

void ShowLinkedToolbox(TOOLBUTTON* button)
{
    if (!button || !button->owner) return;
    TOOLBOXREC* source = button->owner;
    TOOLBOXREC* l = CascadeTarget(button);
    // Stops circles: if A opens B and B links back to A, A is already flagged and the second call
    // returns. A toolbox linking to itself is refused as well.
    if (!l || l->in_cascade || l == source) return;
    source->in_cascade = 1;
    HideTooltip();
    if (source->hwnd) EnableWindow(source->hwnd, FALSE);
    RECT cell = ButtonRect(source, ButtonDisplayIndex(button));
    POINT anchor{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    ClientToScreen(source->hwnd, &anchor);
    // Taken before in_cascade is set, so putting the fields back also clears the flag.
    CascadeFields saved = TakeCascadeFields(l);
    l->in_cascade = 1;
    // Distances from the middle of the button to the cascade. For a 24 by 24 button they are 28 /
    // 3 + 1 = 10 across and 28 / 2 = 14 down.
    const int hx = (source->button_width + 4) / 3 + 1, hy = (source->button_height + 4) / 2;
    // A docked toolbox is shown in its floating shape, since its docked rows and columns belong to
    // the dock.
    if (l->dock_side != 0) {
        l->rows = l->float_rows;
        l->columns = l->float_columns;
    }
    if (l->columns < 1) l->columns = 1;
    if (l->rows < 1) l->rows = 1;
    // Each cell is the button plus 4 pixels. Three columns of 24-pixel buttons with a 1-pixel
    // border take 28 * 3 + 2 = 86.
    const int width = (l->button_width + 4) * l->columns + 2 * GetSystemMetrics(SM_CXBORDER);
    const int height =
        (l->button_height + 4) * l->rows + 2 * GetSystemMetrics(SM_CYBORDER) + TitleHeight - 1;
    // Opens to the right unless that crosses the screen edge. With a width of 1024, an anchor at
    // 980, a cascade 86 wide and hx 10, 1066 is too far, so x becomes 980 - 86 - 10 = 884. The
    // vertical rule flips in the same way.
    int x = anchor.x + width > GetSystemMetrics(SM_CXSCREEN) ? anchor.x - width - hx : anchor.x + hx;
    int y = anchor.y + height > GetSystemMetrics(SM_CYSCREEN) ? anchor.y + hy - height : anchor.y - hy;
    RECT r{x, y, x + width, y + height};
    ClampRectToScreen(&r);
    HWND cascade = CreateWindowEx(WS_EX_TOPMOST, CascadeClassName(), l->name, WS_POPUP | WS_BORDER, r.left,
                                  r.top, width, height, nullptr, nullptr, AppInstance, nullptr);
    bool quit = false;
    WPARAM quit_code = 0;
    // If the window can't be made, the code falls through to the cleanup below, which still
    // restores the record and enables the toolboxes.
    if (cascade) {
        // The record must point at the new window before the slot is filled, because from then on
        // WM_PAINT reaches PaintToolbox with it.
        l->hwnd = cascade;
        l->dock_side = 5;
        SetWindowLongPtr(cascade, 0, (LONG_PTR)l);
        ShowWindow(cascade, SW_SHOWNOACTIVATE);
        UpdateWindow(cascade);
        SetCapture(cascade);
        TOOLBUTTON* current = nullptr;
        bool done = false;
        while (!done && GetCapture() == cascade) {
            MSG m;
            if (!GetMessage(&m, nullptr, 0, 0)) {
                // GetMessage has taken the quit message off the queue, so its code is kept and
                // posted again after the cleanup for the main loop to see.
                quit = true;
                quit_code = m.wParam;
                break;
            }
            const int mx = (short)LOWORD(m.lParam), my = (short)HIWORD(m.lParam);
            const bool mouse = m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONDOWN ||
                               m.message == WM_RBUTTONDOWN || m.message == WM_LBUTTONUP ||
                               m.message == WM_RBUTTONUP;
            // Only mouse messages for this window carry usable coordinates; the rest get 6, which
            // matches none of the zones tested below.
            const int zone = mouse && m.hwnd == cascade ? ToolboxHitTest(l, mx, my) : 6;
            const bool down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN;
            if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) break;
            if (m.message == WM_PAINT) {
                UpdateWindow(m.hwnd);
                continue;
            }
            if (down && zone == 1) {
                // Tear-off: the toolbox becomes its own window again, at the
                // cascade's place, and follows the pointer at once.
                RECT cr;
                // Read while the cascade still exists, since it is destroyed before the toolbox is
                // moved to its place.
                GetWindowRect(cascade, &cr);
                SetFocus(MainWindow);
                BringWindowToTop(MainWindow);
                HideTooltip();
                if (current) DrawCascadeButton(l, current, 1);
                ReleaseCapture();
                // From here l->hwnd is the toolbox's own window again, and the steps that follow
                // act on that.
                PutCascadeFields(l, saved);
                CloseCascadeWindow(cascade);
                if (l->hwnd && IsIconic(l->hwnd)) {
                    l->minimized = 0;
                    ShowWindow(l->hwnd, SW_SHOWNOACTIVATE);
                    ShowWindow(l->hwnd, SW_RESTORE);
                }
                l->minimized = 0;
                if (l->dock_side == 0 && l->hwnd)
                    SetWindowPos(l->hwnd, nullptr, cr.left - 2, cr.top - 2, 0, 0,
                                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                if (l->hwnd) EnableWindow(l->hwnd, TRUE);
                UpdateAllToolboxes();
                l->modified = 1;
                DragToolbox(l, 1);
                if (l->hwnd) ShowWindow(l->hwnd, SW_SHOWNOACTIVATE);
                // The drag may have changed where the toolbox is docked or its shape. The cleanup
                // at the end puts saved back, so without a fresh copy it would undo the move.
                saved = TakeCascadeFields(l);
                break;
            }
            if (down && zone == 4) {
                TOOLBUTTON* b = TipButtonUnder(l, mx, my);
                if (b) {
                    DrawCascadeButton(l, b, 0);
                    TOOLBOXREC* next = CascadeTarget(b);
                    if (next && !next->in_cascade && HeldOnCascadeButton(l, b)) {
                        ShowLinkedToolbox(b);
                        DrawCascadeButton(l, b, 1);
                        // When the nested cascade returns, this one closes too, so a choice made
                        // at any depth closes the whole chain.
                        break;
                    }
                    // The hold was not completed. A button that isn't current yet is raised here
                    // and then pressed again below as it becomes current; the current one stays
                    // down until release.
                    if (current != b) DrawCascadeButton(l, b, 1);
                }
            }
            if (m.message == WM_MOUSEMOVE || down) {
                TOOLBUTTON* under = nullptr;
                // A button held during the move presses each cell the pointer passes, so the user
                // can press, drag and release on the choice.
                const bool held = (m.wParam & (MK_LBUTTON | MK_RBUTTON)) != 0 || down;
                HCURSOR cursor = ToolboxResources.arrow;
                if (zone == 1 && !held) cursor = ToolboxResources.fourarrow;
                else if (zone == 4) under = TipButtonUnder(l, mx, my);
                if (cursor) SetCursor(cursor);
                if (under == current) continue;
                if (current) DrawCascadeButton(l, current, 1);
                HideTooltip();
                current = under;
                if (current) {
                    TipAtCell(l, current);
                    if (held) DrawCascadeButton(l, current, 0);
                }
                continue;
            }
            // A release away from a button chooses nothing and leaves the cascade open.
            if ((m.message == WM_LBUTTONUP || m.message == WM_RBUTTONUP) && current) {
                DrawCascadeButton(l, current, 1);
                const char* text = m.message == WM_LBUTTONUP ? current->left_command : current->right_command;
                if (text && text[0]) QueueCommand(text);
                // With float_to_top set to 1, the button that opened the cascade takes on the
                // chosen button's face, and its toolbox is marked as modified.
                if (button->float_to_top == 1) {
                    CopyButtonFace(button, current);
                    source->modified = 1;
                }
                done = true;
            }
        }
    }
    HideTooltip();
    if (MainWindow) {
        SetFocus(MainWindow);
        BringWindowToTop(MainWindow);
    }
    if (GetCapture() == cascade && cascade) ReleaseCapture();
    CloseCascadeWindow(cascade);
    // Runs after every way out of the loop. In a tear-off, saved already holds the new state, so
    // this changes nothing.
    PutCascadeFields(l, saved);
    EnableToolboxWindows(1);
    source->in_cascade = 0;
    if (source->hwnd) InvalidateRect(source->hwnd, nullptr, FALSE);
    if (quit) PostQuitMessage((int)quit_code);
}
