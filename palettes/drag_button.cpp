// drag_button.cpp - moving, copying and linking a button by dragging it to
// a place in any toolbox, or deleting it by dropping it on no toolbox.  The
// picture follows the pointer on the screen itself, over a saved copy of
// what it covers, so the screen is as before once the drag ends.
#include "core/globals.h"
#include "palettes/layout.h"
#include "palettes/toolbox.h"

namespace {

struct ButtonDropTarget {
    TOOLBOXREC* toolbox = nullptr;  // null: no toolbox's button area
    TOOLBUTTON* button = nullptr;   // null past the last button
};

// Finds what lies under a screen point. Both members stay null unless the window there is a
// toolbox's own and the hit test gives 4, its button area; a toolbox with a null button means the
// end of its row.
ButtonDropTarget DropTargetAt(POINT screen)
{
    ButtonDropTarget target;
    HWND under = WindowFromPoint(screen);
    if (!under || !IsToolboxWindow(under)) return target;
    TOOLBOXREC* t = ToolboxFromWindow(under);
    if (!t || t->hwnd != under) return target;
    POINT c = screen;
    ScreenToClient(under, &c);
    if (ToolboxHitTest(t, c.x, c.y) != 4) return target;
    target.toolbox = t;
    target.button = ButtonAtIndex(t, ButtonIndexAt(t, c.x, c.y));
    return target;
}

// UpdateWindow paints at once, without waiting for the message queue. DragButton needs that, as
// its loop dispatches no messages.
void RedrawButtonCell(TOOLBOXREC* t, TOOLBUTTON* b, int up)
{
    b->up = up;
    RECT r = ButtonRect(t, ButtonDisplayIndex(b));
    InvalidateRect(t->hwnd, &r, FALSE);
    UpdateWindow(t->hwnd);
}

// A docked toolbox shares the main window's space, so its new size is followed by a new layout
// before the repaint.
void RefitAndRepaint(TOOLBOXREC* t)
{
    ResizeToolbox(t);
    if (t->dock_side != 0) LayoutMainWindow();
    InvalidateRect(t->hwnd, nullptr, TRUE);
    UpdateWindow(t->hwnd);
}

// The picture under the pointer and the screen it covers.
struct DragImage {
    HDC screen = nullptr, saved_dc = nullptr, source_dc = nullptr, nodrop_dc = nullptr;
    HBITMAP saved = nullptr;
    HGDIOBJ keep_saved = nullptr, keep_source = nullptr, keep_nodrop = nullptr;
    int w = 0, h = 0;
    POINT at{};
    bool shown = false;

    // On failure the handles made so far stay in the members, so Close must be called whatever
    // this returns.
    bool Open(TOOLBOXREC* t)
    {
        // The no-drop picture is drawn 24 by 24, so the saved area is never smaller: a 16 by 15
        // button gives 24 by 24, a 32 by 30 one stays as it is.
        w = t->button_width > 24 ? t->button_width : 24;
        h = t->button_height > 24 ? t->button_height : 24;
        screen = GetDC(nullptr);
        if (!screen) return false;
        saved_dc = CreateCompatibleDC(screen);
        source_dc = CreateCompatibleDC(screen);
        nodrop_dc = CreateCompatibleDC(screen);
        saved = CreateCompatibleBitmap(screen, w, h);
        if (!saved_dc || !source_dc || !nodrop_dc || !saved) return false;
        keep_saved = SelectObject(saved_dc, saved);
        if (t->bitmap) keep_source = SelectObject(source_dc, t->bitmap);
        if (ToolboxResources.nodrop) keep_nodrop = SelectObject(nodrop_dc, ToolboxResources.nodrop);
        return true;
    }
    void Restore()
    {
        if (shown) BitBlt(screen, at.x, at.y, w, h, saved_dc, 0, 0, SRCCOPY);
        shown = false;
    }
    // Saves the screen first and draws second. Restore must have run before, or the copy would
    // hold the previous picture and leave it behind on the screen. Over the dragged button itself
    // nothing is drawn, though the area still counts as shown.
    void Show(POINT top_left, const TOOLBOXREC* t, const TOOLBUTTON* b, const ButtonDropTarget& target)
    {
        at = top_left;
        BitBlt(saved_dc, 0, 0, w, h, screen, at.x, at.y, SRCCOPY);
        shown = true;
        if (target.toolbox) {
            if (target.button != b && t->bitmap)
                BitBlt(screen, at.x, at.y, w, h, source_dc, b->image_index * t->button_width, 0, SRCCOPY);
        } else if (ToolboxResources.nodrop) {
            BitBlt(screen, at.x, at.y, 24, 24, nodrop_dc, 0, 0, SRCCOPY);
        }
    }
    void Close()
    {
        // Needs saved_dc and the screen DC, so it comes before anything is released. Each DC then
        // gets its old object back, which lets the bitmap be deleted.
        Restore();
        if (saved_dc) {
            if (keep_saved) SelectObject(saved_dc, keep_saved);
            DeleteDC(saved_dc);
        }
        if (source_dc) {
            if (keep_source) SelectObject(source_dc, keep_source);
            DeleteDC(source_dc);
        }
        if (nodrop_dc) {
            if (keep_nodrop) SelectObject(nodrop_dc, keep_nodrop);
            DeleteDC(nodrop_dc);
        }
        if (saved) DeleteObject(saved);
        if (screen) ReleaseDC(nullptr, screen);
        *this = DragImage{};
    }
};

// The drop; false when the button dragged no longer exists.
bool DropButton(TOOLBOXREC* source, TOOLBUTTON* b, int kind, const ButtonDropTarget& target)
{
    // Off the toolboxes only a move (kind 1) has an effect, deletion after a question; a copy (0)
    // or a link (2) is simply dropped.
    if (!target.toolbox) {
        if (kind != 1) return true;
        if (MessageBox(MainWindow, "Ok to delete button?", "Delete Button", MB_OKCANCEL | MB_ICONQUESTION) !=
            IDOK)
            return true;
        DeleteButton(b);
        source->modified = 1;
        RefitAndRepaint(source);
        return false;
    }
    TOOLBOXREC* into = target.toolbox;
    TOOLBUTTON* before = target.button;
    if (into == source) {
        // A link stores its source toolbox's name, so one within the same toolbox is refused. A
        // duplicate there needs confirmation, while copying to another toolbox does not.
        if (kind == 2) return true;
        if (kind == 0 && MessageBox(MainWindow, "Ok to duplicate button?", "Duplicate Button?",
                                    MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
            return true;
        // Moving onto a later button lands at its place.
        if (kind == 1 && before && ButtonDisplayIndex(before) > ButtonDisplayIndex(b)) before = before->prev;
    }
    // A move is a copy followed by a deletion, in that order because the copy is made from b.
    TOOLBUTTON* copy = InsertButtonCopy(into, before, b);
    if (!copy) return true;  // out of memory: the source button stays where it was
    into->modified = 1;
    bool alive = true;
    if (kind == 1) {
        source->modified = 1;
        DeleteButton(b);
        alive = false;
        // When both ends are the same toolbox, the call below refits it once for both changes.
        if (source != into) RefitAndRepaint(source);
    } else if (kind == 2) {
        SetButtonString(&copy->link, source->name);
    }
    RefitAndRepaint(into);
    return alive;
}

}  // namespace

// Runs a whole drag from button press to release, with its own message loop. The loop only moves
// the picture; the toolboxes change afterwards in DropButton, and only if a mouse button was
// released. Losing the capture or the focus ends the drag with nothing changed.
void DragButton(TOOLBOXREC* t, int x, int y, int kind)
{
    ClipCursor(nullptr);
    if (!t || !t->hwnd || ToolboxHitTest(t, x, y) != 4) return;
    const int index = ButtonIndexAt(t, x, y);
    TOOLBUTTON* b = ButtonAtIndex(t, index);
    if (!b) return;
    HWND hwnd = t->hwnd;
    RedrawButtonCell(t, b, 0);
    SetCapture(hwnd);
    SetFocus(hwnd);
    // Where the focus could not be taken, the loop must not test for it, or it would end at once.
    const bool had_focus = GetFocus() == hwnd;
    RECT cell = ButtonRect(t, index);
    // Keeps the grabbed spot under the pointer: pressed at x = 37 in a cell starting at 30, the
    // offset is 7, and a pointer at screen x = 500 puts the picture at 493.
    const POINT offset{x - cell.left, y - cell.top};
    const TOOLBOXRESOURCES& res = ToolboxResources;
    HCURSOR cursor = kind == 0 ? res.tbxcopy : kind == 1 ? res.tbxmove : res.tbxlink;
    if (cursor) SetCursor(cursor);
    DragImage image;
    bool drawing = image.Open(t);
    bool quit = false, dropped = false;
    WPARAM quit_code = 0;
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    while (GetCapture() == hwnd && (!had_focus || GetFocus() == hwnd)) {
        MSG m;
        if (!GetMessage(&m, nullptr, 0, 0)) {
            quit = true;
            quit_code = m.wParam;
            break;
        }
        if (m.message == WM_MOUSEMOVE) {
            p = m.pt;
            if (drawing) {
                image.Restore();
                image.Show(POINT{p.x - offset.x, p.y - offset.y}, t, b, DropTargetAt(p));
            }
        } else if (m.message == WM_LBUTTONUP || m.message == WM_RBUTTONUP) {
            p = m.pt;
            dropped = true;
            break;
        } else if (m.message == WM_PAINT) {
            // The picture is lifted before the window paints and put back after, so that the saved
            // copy holds the fresh contents.
            image.Restore();
            UpdateWindow(m.hwnd);
            if (drawing) image.Show(image.at, t, b, DropTargetAt(p));
        }
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    // The screen is put back before DropButton, which may show a message box and repaint
    // toolboxes.
    image.Close();
    bool alive = true;
    if (dropped) alive = DropButton(t, b, kind, DropTargetAt(p));
    if (res.arrow) SetCursor(res.arrow);
    // After a move or a deletion b is gone and must not be touched; otherwise its cell is drawn up
    // again.
    if (alive && IsWindow(t->hwnd)) RedrawButtonCell(t, b, 1);
    if (MainWindow) {
        BringWindowToTop(MainWindow);
        if (IsWindowEnabled(MainWindow)) SetFocus(MainWindow);
    }
    // The loop has consumed WM_QUIT, so it is posted again with its code for the outer message
    // loop to end on.
    if (quit) PostQuitMessage((int)quit_code);
}
