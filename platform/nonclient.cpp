// nonclient.cpp - frames, captions, caption buttons, menu bars, vertical
// scroll bars and icons: their painting, hit testing and default handling.
//
// Layout, in window coordinates, from the fixed metrics: the frame (sizing
// 4, dialog 3 or thin 1 pixel), then the caption band (18), the menu bar
// (18) and, at the right inside the frame, the vertical scroll bar (16).
// The caption holds the system-menu box at its left and the close,
// maximise and minimise boxes at its right, as the style asks for them.
// An iconic window is the 32 x 32 icon (its client area) with its title in a
// band beneath.
//
// The interactive loops (moving and sizing with an inverted outline,
// caption buttons, scroll bars) run here with the mouse captured.  They read
// every mouse message by its screen position (MSG.pt), whichever window it
// was routed to, because the first messages of a drag may have been routed
// before the capture was taken.
#include "platform/nonclient.h"

#include "platform/backend.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/queue.h"
#include "platform/screen.h"
#include "platform/window.h"

#include <algorithm>

namespace plat {

namespace {

// With the 18-pixel caption band a button is 16 by 14 pixels, which leaves two pixels above it and
// one below inside the caption rectangle.
constexpr int kCapButtonW = kCaption - 2;
constexpr int kCapButtonH = kCaption - 4;
constexpr uint32_t kScrollDelay = 400;  // first auto-repeat of a held scroll arrow
constexpr uint32_t kScrollRepeat = 50;

// Which caption button or scroll-bar part is held down, for painting it pressed.
struct Pressed {
    // One record serves the whole program, because a part is held down only while its window has
    // the mouse capture. A null window means nothing is held.
    WindowObj* w = nullptr;
    LRESULT hit = HTNOWHERE;  // caption button, or HTVSCROLL
    int part = 0;             // scroll-bar part
    // Goes false while the mouse has strayed off the part with the button still held. The other
    // fields stay set, so coming back presses the part again.
    bool down = false;
    bool thumb_tracking = false;
    // The value under the dragged thumb, kept apart from the window's own scroll position, which
    // changes only if the window acts on the scroll messages.
    int thumb_pos = 0;
};
Pressed g_pressed;

// Whether the Alt key went down and up with nothing else in between (that
// opens the menu bar from the keyboard).
bool g_alt_alone = false;

// PartNone has to stay zero: caption buttons carry it as their part, and IsPressed assumes it by
// default.
enum ScrollPart { PartNone, PartUp, PartPageUp, PartThumb, PartPageDown, PartDown };

// Window coordinates. A part the style doesn't ask for stays all zero, and callers recognise it
// with IsRectEmpty.
struct CaptionParts {
    RECT caption{}, sys{}, min{}, max{}, close{};
};

// Places the buttons from the right edge inwards. For a window 200 wide with a 4-pixel frame the
// caption is (4,4)-(196,21), close spans x 178 to 194, maximise 160 to 176, minimise 144 to 160,
// and the system box 6 to 22.
CaptionParts CaptionLayout(const WindowObj* w)
{
    CaptionParts p;
    // WS_CAPTION is made of two style bits, so the whole mask is compared; a window with just one
    // of them has a border but no caption.
    if ((w->style & WS_CAPTION) != WS_CAPTION || w->state == ShowState::Minimized) return p;
    RECT wr = WindowScreenRect(w);
    int W = wr.right - wr.left;
    int f = FrameThickness(w->style, w->exstyle);
    // One row short of the full band. NonClientHitTest counts that last row as caption again.
    p.caption = RECT{f, f, W - f, f + kCaption - 1};
    int top = f + 2, x = p.caption.right - 2;
    // Puts a button with its right edge at x and moves x to its left edge, so the order of the
    // calls is the order of the buttons from right to left.
    auto take = [&](RECT& r) {
        r = RECT{x - kCapButtonW, top, x, top + kCapButtonH};
        x = r.left;
    };
    if (w->style & WS_SYSMENU) {
        take(p.close);
        x -= 2;
    }
    if (w->style & WS_MAXIMIZEBOX) take(p.max);
    if (w->style & WS_MINIMIZEBOX) take(p.min);
    if (w->style & WS_SYSMENU)
        p.sys = RECT{p.caption.left + 2, top, p.caption.left + 2 + kCapButtonW, top + kCapButtonH};
    return p;
}

struct ScrollParts {
    RECT bar{}, up{}, down{}, thumb{};
    int track_top = 0, track_len = 0;  // the thumb's travel
    bool has_thumb = false;
};

// The position is a parameter so that painting can show a dragged thumb away from the stored
// scroll position. With range 0 to 100 and a bar 200 high, the arrows take 16 each and the travel
// is 200 - 32 - 16 = 152, so position 50 puts the thumb 76 pixels below the up arrow.
ScrollParts VScrollLayout(const WindowObj* w, int pos)
{
    ScrollParts s;
    if (!(w->style & WS_VSCROLL) || w->state == ShowState::Minimized) return s;
    RECT wr = WindowScreenRect(w);
    int W = wr.right - wr.left, H = wr.bottom - wr.top;
    const RECT& in = w->insets;
    s.bar = RECT{W - in.right, in.top, W - in.right + kScrollBar, H - in.bottom};
    int h = s.bar.bottom - s.bar.top;
    if (h <= 0) return s;
    // A bar too short for two full arrows is split between them: a height of 20 gives 10 pixels
    // each.
    int arrow = std::min<int>(kScrollBar, h / 2);
    s.up = RECT{s.bar.left, s.bar.top, s.bar.right, s.bar.top + arrow};
    s.down = RECT{s.bar.left, s.bar.bottom - arrow, s.bar.right, s.bar.bottom};
    int lo = w->scroll_min[SB_VERT], hi = w->scroll_max[SB_VERT];
    s.track_top = s.up.bottom;
    // Measures how far the thumb's top can move, hence the thumb's own height taken off. It goes
    // negative when the thumb doesn't fit, and then there is no thumb.
    s.track_len = s.down.top - s.up.bottom - kScrollBar;
    // The test for hi > lo also guards the division below. A disabled window gets no thumb, which
    // makes PaintVScroll grey its arrows.
    if (hi > lo && s.track_len >= 0 && IsWindowEnabled(const_cast<WindowObj*>(w))) {
        s.has_thumb = true;
        // The product is taken in 64 bits because a wide range times the track length can exceed
        // an int.
        int t = s.track_top +
                (int)((long long)(std::clamp(pos, lo, hi) - lo) * s.track_len / (hi - lo));
        s.thumb = RECT{s.bar.left, t, s.bar.right, t + kScrollBar};
    }
    return s;
}

bool In(const RECT& r, int x, int y)
{
    // Right and bottom edges are exclusive, so neighbouring parts never both claim a point and an
    // empty rectangle contains none. Hit tests rely on that for absent buttons.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

ScrollPart ScrollPartAt(const ScrollParts& s, int x, int y)
{
    if (!In(s.bar, x, y)) return PartNone;
    if (In(s.up, x, y)) return PartUp;
    if (In(s.down, x, y)) return PartDown;
    // Without a thumb the track is dead, while the arrows tested above still answer.
    if (!s.has_thumb) return PartNone;
    if (In(s.thumb, x, y)) return PartThumb;
    return y < s.thumb.top ? PartPageUp : PartPageDown;
}

// --- drawing helpers (window DC, window coordinates) ------------------------------

void Fill(HDC dc, const RECT& r, int color)
{
    FillRect(dc, &r, GetSysColorBrush(color));
}

void Line(HDC dc, int x0, int y0, int x1, int y1)
{
    // LineTo leaves out its end point, so callers pass an end one pixel beyond the last one they
    // want drawn.
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// A face-coloured button with a bevel, and the offset its glyph takes.
int FaceButton(HDC dc, const RECT& r, bool pressed)
{
    Fill(dc, r, COLOR_BTNFACE);
    DrawBevel(dc, r, pressed);
    return pressed ? 1 : 0;
}

enum class Glyph { Close, Maximize, Restore, Minimize, SysMenu, Up, Down };

void DrawGlyph(HDC dc, const RECT& r, Glyph g, int shift, bool enabled)
{
    // The shift of a pressed button moves the centre right and down, and every glyph is drawn
    // relative to that centre.
    int cx = (r.left + r.right) / 2 + shift, cy = (r.top + r.bottom) / 2 + shift;
    HPEN pen = CreatePen(PS_SOLID, 1, SysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    switch (g) {
    case Glyph::Close:
        for (int d = 0; d < 2; ++d) {
            Line(dc, cx - 4 + d, cy - 3, cx + 3 + d, cy + 4);
            // This stroke runs right to left, so its undrawn end lies on the left. The extra -1
            // puts it on the same seven columns as the first stroke, cx - 4 to cx + 2, and d adds
            // a second pixel of thickness.
            Line(dc, cx + 3 - 1 + d, cy - 3, cx - 4 - 1 + d, cy + 4);
        }
        break;
    case Glyph::Maximize: {
        RECT b{cx - 4, cy - 4, cx + 5, cy + 4};
        HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, b.left, b.top, b.right, b.bottom);
        SelectObject(dc, ob);
        // A second row under the top edge makes it look like a title bar.
        Line(dc, b.left, b.top + 1, b.right, b.top + 1);
        break;
    }
    case Glyph::Restore: {
        HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, cx - 2, cy - 5, cx + 5, cy + 1);
        Line(dc, cx - 2, cy - 4, cx + 5, cy - 4);
        RECT front{cx - 5, cy - 1, cx + 2, cy + 5};
        // Rectangle is drawn with a null brush and covers nothing, so the front window needs this
        // fill to hide the rear outline where the two overlap.
        Fill(dc, front, COLOR_BTNFACE);
        Rectangle(dc, front.left, front.top, front.right, front.bottom);
        Line(dc, front.left, front.top + 1, front.right, front.top + 1);
        SelectObject(dc, ob);
        break;
    }
    case Glyph::Minimize:
        Line(dc, cx - 3, cy + 3, cx + 4, cy + 3);
        Line(dc, cx - 3, cy + 4, cx + 4, cy + 4);
        break;
    case Glyph::SysMenu:
        Line(dc, cx - 4, cy, cx + 5, cy);
        Line(dc, cx - 4, cy + 1, cx + 5, cy + 1);
        break;
    case Glyph::Up:
    case Glyph::Down:
        // Four rows, 1, 3, 5 and 7 pixels wide, stacked downwards from the tip for Up and upwards
        // from it for Down.
        for (int i = 0; i < 4; ++i) {
            int y = g == Glyph::Up ? cy - 2 + i : cy + 1 - i;
            Line(dc, cx - i, y, cx + i + 1, y);
        }
        break;
    }
    // The pen must be out of the DC before it is deleted, since GDI objects are not to be deleted
    // while selected.
    SelectObject(dc, old);
    DeleteObject(pen);
}

bool IsPressed(const WindowObj* w, LRESULT hit, int part = 0)
{
    return g_pressed.w == w && g_pressed.down && g_pressed.hit == hit && g_pressed.part == part;
}

RECT TitleRect(const CaptionParts& p)
{
    RECT tr = p.caption;
    // Starts 4 pixels after the system box, or after the caption's left edge when there is none.
    // In the 200-pixel example the title runs from x 26 to 142. With no caption at all the result
    // has left 4 and right 0, which counts as empty.
    tr.left = IsRectEmpty(&p.sys) ? tr.left + 4 : p.sys.right + 4;
    for (const RECT* r : {&p.min, &p.max, &p.close})
        if (!IsRectEmpty(r)) tr.right = std::min(tr.right, r->left - 2);
    return tr;
}

void PaintCaption(HDC dc, WindowObj* w, const CaptionParts& p)
{
    FillRect(dc, &p.caption,
             GetSysColorBrush(w->caption_active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    if (!IsRectEmpty(&p.sys)) {
        int s = FaceButton(dc, p.sys, false);
        DrawGlyph(dc, p.sys, Glyph::SysMenu, s, true);
    }
    struct B {
        const RECT* r;
        LRESULT hit;
        Glyph g;
    } buttons[] = {
        {&p.close, HTCLOSE, Glyph::Close},
        {&p.max, HTMAXBUTTON, w->state == ShowState::Maximized ? Glyph::Restore : Glyph::Maximize},
        {&p.min, HTMINBUTTON, Glyph::Minimize}};
    for (const B& b : buttons) {
        if (IsRectEmpty(b.r)) continue;
        int s = FaceButton(dc, *b.r, IsPressed(w, b.hit));
        DrawGlyph(dc, *b.r, b.g, s, true);
    }
    RECT tr = TitleRect(p);
    // On a narrow window the buttons can leave no room for a title.
    if (tr.right > tr.left) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc,
                     SysColor(w->caption_active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        HGDIOBJ oldf = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DrawText(dc, w->text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, oldf);
    }
}

void PaintVScroll(HDC dc, WindowObj* w)
{
    // During a thumb drag the tracked position is shown; the stored one would make the thumb jump
    // back at each repaint if the window waits for the release before it scrolls.
    int pos =
        g_pressed.w == w && g_pressed.thumb_tracking ? g_pressed.thumb_pos : w->scroll_pos[SB_VERT];
    ScrollParts s = VScrollLayout(w, pos);
    if (IsRectEmpty(&s.bar)) return;
    Fill(dc, s.bar, COLOR_SCROLLBAR);
    bool enabled = s.has_thumb;
    int sh = FaceButton(dc, s.up, IsPressed(w, HTVSCROLL, PartUp));
    DrawGlyph(dc, s.up, Glyph::Up, sh, enabled);
    sh = FaceButton(dc, s.down, IsPressed(w, HTVSCROLL, PartDown));
    DrawGlyph(dc, s.down, Glyph::Down, sh, enabled);
    if (s.has_thumb) FaceButton(dc, s.thumb, false);
    // A held page area shows dark while the mouse stays in it.
    RECT page{s.bar.left, s.up.bottom, s.bar.right, s.down.top};
    // Inverted after the track and thumb are painted, and cut at the thumb so that only the side
    // being paged darkens.
    if (s.has_thumb && IsPressed(w, HTVSCROLL, PartPageUp)) {
        page.bottom = s.thumb.top;
        InvertRect(dc, &page);
    } else if (s.has_thumb && IsPressed(w, HTVSCROLL, PartPageDown)) {
        page.top = s.thumb.bottom;
        InvertRect(dc, &page);
    }
}

void PaintIconTitle(HDC dc, WindowObj* w, int W, int H)
{
    RECT band{0, H - kIconTitle, W, H};
    // The strips left and right of the icon take the desktop colour, so the icon seems to stand
    // free though its window is wider. The icon's own area is left alone here.
    RECT sides[2] = {{0, 0, kIconSide, H - kIconTitle}, {W - kIconSide, 0, W, H - kIconTitle}};
    for (const RECT& r : sides) Fill(dc, r, COLOR_DESKTOP);
    Fill(dc, band, w->caption_active ? COLOR_ACTIVECAPTION : COLOR_DESKTOP);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, SysColor(COLOR_CAPTIONTEXT));
    HGDIOBJ oldf = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    DrawText(dc, w->text.c_str(), -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldf);
}

void PaintFrame(HDC dc, WindowObj* w, int W, int H)
{
    const RECT& in = w->insets;
    // The bands cover everything outside the client area without overlapping. Caption, menu bar
    // and scroll bar are painted over them afterwards.
    RECT bands[4] = {{0, 0, W, in.top},
                     {0, H - in.bottom, W, H},
                     {0, in.top, in.left, H - in.bottom},
                     {W - in.right, in.top, W, H - in.bottom}};
    for (const RECT& b : bands) Fill(dc, b, COLOR_BTNFACE);
    int f = FrameThickness(w->style, w->exstyle);
    if (f <= 0) return;
    // With the null brush Rectangle draws just the black outline; a filling brush would wipe out
    // the client area and the bands.
    HGDIOBJ oldb = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ oldp = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, 0, 0, W, H);
    SelectObject(dc, oldp);
    SelectObject(dc, oldb);
    // The bevel lies one pixel inside the outline, so a one-pixel frame has no room for it.
    if (f > 1) DrawBevel(dc, RECT{1, 1, W - 1, H - 1}, false);
}

// --- interactive loops --------------------------------------------------------------

bool IsMouseMessage(UINT m)
{
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
           (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}
bool IsLeftUp(UINT m)
{
    return m == WM_LBUTTONUP || m == WM_NCLBUTTONUP;
}
bool IsKey(UINT m)
{
    return m >= WM_KEYFIRST && m <= WM_KEYLAST;
}

// One step of a tracking loop: the next message, or false once the window
// lost the capture or went away.  Messages that are neither mouse nor key
// are dispatched (paint keeps working); `before` and `after` bracket that
// dispatch (to take an outline off the screen meanwhile).  WM_QUIT is posted
// again and ends the loop.
template <class F1, class F2>
bool NextTrackingMessage(WindowObj* w, MSG* m, uint32_t timeout, bool* timed_out, F1 before,
                         F2 after)
{
    *timed_out = false;
    for (;;) {
        // Tested again on each pass, because a message dispatched below can destroy the window or
        // move the capture elsewhere.
        if (!Live(w) || g_capture != w) return false;
        if (!PeekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
            uint32_t t0 = GetTickCount();
            MsgWaitTimeout(timeout);
            // Unsigned subtraction keeps the elapsed time right when the tick counter wraps. A
            // message that arrives just as the time runs out goes first.
            if (timeout != kWaitForever && GetTickCount() - t0 >= timeout && !AnyMessageWaiting()) {
                *timed_out = true;
                // No message has been stored in m here, so callers look at timed_out before they
                // read it.
                return true;
            }
            continue;
        }
        if (m->message == WM_QUIT) {
            // Taking WM_QUIT off the queue would hide it from the program's own loop, so it goes
            // back with the same exit code.
            PostQuitMessage((int)m->wParam);
            return false;
        }
        // Input is handed to the tracking loop instead of being dispatched, so the window
        // procedures don't see the clicks and keys of a drag.
        if (IsMouseMessage(m->message) || IsKey(m->message)) return true;
        before();
        DispatchMessage(m);
        after();
    }
}

void TrackMoveSize(WindowObj* w, WPARAM cmd, LPARAM lparam)
{
    bool move = (cmd & 0xFFF0) == SC_MOVE;
    // The low four bits number the edge: 1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6
    // bottom, 7 bottom-left, 8 bottom-right.
    int edge = move ? 0 : (int)(cmd & 0x0F);
    if (w->state == ShowState::Maximized) return;
    if (!move && (w->state == ShowState::Minimized || !(w->style & WS_THICKFRAME))) return;
    if (w->state == ShowState::Minimized) {
        SendTo(w, WM_QUERYDRAGICON, 0, 0);
        // The window procedure may destroy its window during a sent message, so the window is
        // checked before it is read again.
        if (!Live(w)) return;
    }
    MINMAXINFO mmi{};
    if (!move) {
        mmi = QueryMinMaxInfo(w);
        if (!Live(w)) return;
        if (edge < 1 || edge > 8) edge = 8;  // from the keyboard: the bottom-right corner
    }
    POINT start;
    // An lparam of -1 means the command came without a mouse position.
    if (lparam == -1)
        GetCursorPos(&start);
    else
        start = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};

    const RECT orig = WindowScreenRect(w);
    RECT cur = orig;
    RECT old_clip;
    GetClipCursor(&old_clip);
    RECT screen = ScreenRect();
    // A clip rectangle equal to the screen means no clipping was in force, and it is then restored
    // as null.
    bool had_clip = !EqualRect(&old_clip, &screen);
    // Confines the pointer, and with it the drag of a child window, to the parent's client area.
    if (w->parent) {
        RECT pc = ClientScreenRect(w->parent);
        ClipCursor(&pc);
    }
    CancelCapture();
    // The capture must be held before the loop starts, or NextTrackingMessage ends it at once.
    SetCapture(w);
    const int t = kFrame;
    // From here until the loop is over the outline of cur is on the screen. It is erased by
    // inverting the same rectangle again, so cur may change only between an erase and a redraw.
    InvertDragFrame(cur, t);

    // Works from the original rectangle and the total mouse travel, so a limit reached on the way
    // leaves no error behind. Dragging the left edge of a window from x 100 to 300 by 150, with a
    // minimum width of 120, gives left 250, width 50, clamped to 120, and so left 180.
    auto rect_at = [&](POINT p) {
        int dx = p.x - start.x, dy = p.y - start.y;
        RECT r = orig;
        if (move) {
            OffsetRect(&r, dx, dy);
            return r;
        }
        bool left = edge == 1 || edge == 4 || edge == 7,
             right = edge == 2 || edge == 5 || edge == 8;
        bool top = edge >= 3 && edge <= 5, bottom = edge >= 6;
        if (left) r.left += dx;
        if (right) r.right += dx;
        if (top) r.top += dy;
        if (bottom) r.bottom += dy;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires.
        int wd = std::clamp<int>(r.right - r.left, mmi.ptMinTrackSize.x,
                                 std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
        int ht = std::clamp<int>(r.bottom - r.top, mmi.ptMinTrackSize.y,
                                 std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
        // The clamped size is applied to the dragged edge, so the opposite edge stays where it
        // was.
        if (left)
            r.left = r.right - wd;
        else
            r.right = r.left + wd;
        if (top)
            r.top = r.bottom - ht;
        else
            r.bottom = r.top + ht;
        return r;
    };

    bool accept = false;
    MSG m;
    bool timed_out;
    // Inverting twice restores the pixels, so one function serves to hide the outline before a
    // dispatch and to show it after. Painting under a visible outline would leave traces when it
    // is next inverted.
    auto hide = [&] { InvertDragFrame(cur, t); };
    while (NextTrackingMessage(w, &m, kWaitForever, &timed_out, hide, hide)) {
        if (IsMouseMessage(m.message)) {
            RECT r = rect_at(m.pt);
            if (!EqualRect(&r, &cur)) {
                InvertDragFrame(cur, t);
                cur = r;
                InvertDragFrame(cur, t);
            }
            if (IsLeftUp(m.message)) {
                accept = true;
                break;
            }
        } else if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
            // Escape leaves accept false. Only the outline has moved so far, so there is nothing
            // to undo.
            if (m.wParam == VK_ESCAPE) break;
            if (m.wParam == VK_RETURN) {
                accept = true;
                break;
            }
        }
    }
    // Must come before SetWindowPos, since the pixels under the outline change once the window
    // moves.
    InvertDragFrame(cur, t);
    // If the loop ended because another window took the capture, that capture is left alone.
    if (g_capture == w) ReleaseCapture();
    ClipCursor(had_clip ? &old_clip : nullptr);
    if (!accept || !Live(w) || EqualRect(&cur, &orig)) return;
    // A child is positioned relative to its parent's client area: with that origin at (50,80), an
    // outline at (120,100) becomes (70,20).
    POINT base = w->parent ? ClientOrigin(w->parent) : POINT{0, 0};
    SetWindowPos(w, nullptr, cur.left - base.x, cur.top - base.y, cur.right - cur.left,
                 cur.bottom - cur.top, SWP_NOZORDER | SWP_NOACTIVATE | (move ? SWP_NOSIZE : 0u));
}

void RedrawFrame(WindowObj* w)
{
    if (Live(w)) PaintNonClient(w);
    ScreenPresent(true);
}

// Holds a caption button down until the release; true when released on it.
bool TrackCaptionButton(WindowObj* w, LRESULT hit)
{
    // Computed afresh for each mouse message, as dispatched messages may have resized or restyled
    // the window.
    auto rect_of = [w, hit] {
        CaptionParts p = CaptionLayout(w);
        return hit == HTCLOSE ? p.close : hit == HTMAXBUTTON ? p.max : p.min;
    };
    CancelCapture();
    SetCapture(w);
    g_pressed = Pressed{w, hit, 0, true};
    RedrawFrame(w);
    bool on = true;
    MSG m;
    bool timed_out;
    auto nothing = [] {};
    while (NextTrackingMessage(w, &m, kWaitForever, &timed_out, nothing, nothing)) {
        if (!IsMouseMessage(m.message)) continue;
        RECT wr = WindowScreenRect(w), r = rect_of();
        on = In(r, m.pt.x - wr.left, m.pt.y - wr.top);
        if (on != g_pressed.down) {
            g_pressed.down = on;
            RedrawFrame(w);
        }
        if (IsLeftUp(m.message)) break;
    }
    bool released_on = on && g_pressed.w == w;
    // Cleared before the repaint below, which reads it through IsPressed, so the button is drawn
    // raised again.
    g_pressed = Pressed{};
    if (g_capture == w) ReleaseCapture();
    RedrawFrame(w);
    return released_on && Live(w);
}

void SendScroll(WindowObj* w, int code, int pos)
{
    // WM_VSCROLL carries the position in the upper 16 bits of wparam, so 300 travels intact but
    // 70000 would arrive as 4464.
    SendTo(w, WM_VSCROLL, MAKEWPARAM(code, (WORD)pos), 0);
}

void TrackScrollBar(WindowObj* w, POINT pt)
{
    RECT wr = WindowScreenRect(w);
    ScrollParts s = VScrollLayout(w, w->scroll_pos[SB_VERT]);
    ScrollPart part = ScrollPartAt(s, pt.x - wr.left, pt.y - wr.top);
    if (part == PartNone) return;
    CancelCapture();
    SetCapture(w);
    g_pressed = Pressed{w, HTVSCROLL, part, true};
    // Keeping this offset stops the thumb from jumping so that its top meets the mouse.
    int grab = pt.y - wr.top - s.thumb.top;  // where the thumb was taken
    // Range and track are read once, so a mouse position stands for the same value throughout a
    // thumb drag.
    int lo = w->scroll_min[SB_VERT], hi = w->scroll_max[SB_VERT];
    if (part == PartThumb) {
        g_pressed.thumb_tracking = true;
        g_pressed.thumb_pos = w->scroll_pos[SB_VERT];
    }
    auto act = [&] {
        int code = part == PartUp       ? SB_LINEUP
                   : part == PartDown   ? SB_LINEDOWN
                   : part == PartPageUp ? SB_PAGEUP
                                        : SB_PAGEDOWN;
        SendScroll(w, code, 0);
    };
    // Whether the mouse is still on the held part (page areas follow the thumb).
    auto still_on = [&](POINT p) {
        if (!Live(w)) return false;
        RECT r = WindowScreenRect(w);
        // Uses the current scroll position, so paging stops once the thumb has reached the mouse
        // and the point no longer lies in the page area.
        return ScrollPartAt(VScrollLayout(w, w->scroll_pos[SB_VERT]), p.x - r.left, p.y - r.top) ==
               part;
    };
    // Arrows and page areas act on the press itself. The first repeat follows after 400 ms and
    // later ones every 50 ms.
    if (part != PartThumb) act();
    RedrawFrame(w);
    uint32_t next = GetTickCount() + kScrollDelay;
    POINT mouse = pt;
    MSG m;
    bool timed_out;
    auto nothing = [] {};
    for (;;) {
        // The signed difference gives the time left even when next has wrapped past zero. A repeat
        // already due gives a wait of 0, and a thumb drag has no repeats.
        uint32_t now = GetTickCount();
        uint32_t wait =
            part == PartThumb ? kWaitForever : ((int32_t)(next - now) > 0 ? next - now : 0);
        if (!NextTrackingMessage(w, &m, wait, &timed_out, nothing, nothing)) break;
        // The clock is also checked when a message came in, because a steadily moving mouse would
        // otherwise keep the wait from ever timing out and hold up the repeats.
        if (timed_out || (part != PartThumb && (int32_t)(GetTickCount() - next) >= 0)) {
            // Off the part nothing is sent, but the schedule runs on, so the repeats resume when
            // the mouse returns.
            if (still_on(mouse)) {
                act();
                RedrawFrame(w);
            }
            next = GetTickCount() + kScrollRepeat;
            if (timed_out) continue;
        }
        if (!IsMouseMessage(m.message)) continue;
        mouse = m.pt;
        if (part == PartThumb) {
            RECT r = WindowScreenRect(w);
            int y = m.pt.y - r.top - grab - s.track_top;
            // The inverse of the mapping in VScrollLayout, with half the track length added to
            // round to the nearest value. For range 0 to 100 and a travel of 152, y 77 gives (7700
            // + 76) / 152 = 51.
            int p = s.track_len > 0
                        ? lo + (int)(((long long)y * (hi - lo) + s.track_len / 2) / s.track_len)
                        : lo;
            // The mouse may go beyond either end of the track; the thumb stops there.
            p = std::clamp(p, std::min(lo, hi), std::max(lo, hi));
            if (p != g_pressed.thumb_pos) {
                // Stored before the message is sent, so a repaint caused by the window's handler
                // already shows the new place.
                g_pressed.thumb_pos = p;
                SendScroll(w, SB_THUMBTRACK, p);
                RedrawFrame(w);
            }
        } else {
            bool on = still_on(m.pt);
            if (on != g_pressed.down) {
                g_pressed.down = on;
                RedrawFrame(w);
            }
        }
        if (IsLeftUp(m.message)) break;
    }
    bool thumb = g_pressed.thumb_tracking && g_pressed.w == w;
    // Copied out before the record is cleared, and cleared before the last messages so that their
    // handlers repaint the bar at rest.
    int final_pos = g_pressed.thumb_pos;
    g_pressed = Pressed{};
    if (g_capture == w) ReleaseCapture();
    if (!Live(w)) return;
    // Sent however the loop ended, as long as the window lives, so a window that ignores
    // SB_THUMBTRACK still gets the final position. SB_ENDSCROLL closes every kind of scroll.
    if (thumb) SendScroll(w, SB_THUMBPOSITION, final_pos);
    if (Live(w)) SendScroll(w, SB_ENDSCROLL, 0);
    RedrawFrame(w);
}

LRESULT OnButtonDown(WindowObj* w, LRESULT hit, LPARAM lparam)
{
    switch (hit) {
    // Presses become WM_SYSCOMMAND messages rather than direct calls, which lets the window
    // procedure step in first. The lparam keeps the screen position for the tracking loop to start
    // from.
    case HTCAPTION: SendTo(w, WM_SYSCOMMAND, SC_MOVE | (WPARAM)HTCAPTION, lparam); break;
    case HTLEFT:
    case HTRIGHT:
    case HTTOP:
    case HTTOPLEFT:
    case HTTOPRIGHT:
    case HTBOTTOM:
    case HTBOTTOMLEFT:
    case HTBOTTOMRIGHT:
        // The eight border codes are consecutive from HTLEFT, so HTTOPLEFT, three further on,
        // becomes edge 4 for TrackMoveSize.
        SendTo(w, WM_SYSCOMMAND, SC_SIZE + (WPARAM)(hit - HTLEFT + 1), lparam);
        break;
    case HTMINBUTTON:
        if (TrackCaptionButton(w, hit)) SendTo(w, WM_SYSCOMMAND, SC_MINIMIZE, lparam);
        break;
    case HTMAXBUTTON:
        if (TrackCaptionButton(w, hit))
            SendTo(w, WM_SYSCOMMAND, w->state == ShowState::Maximized ? SC_RESTORE : SC_MAXIMIZE,
                   lparam);
        break;
    case HTCLOSE:
        if (TrackCaptionButton(w, hit)) SendTo(w, WM_SYSCOMMAND, SC_CLOSE, lparam);
        break;
    case HTSYSMENU:
    // The hit code travels in the low four bits, where OnSysCommand reads it to choose between the
    // system menu and the menu bar.
    case HTMENU: SendTo(w, WM_SYSCOMMAND, SC_MOUSEMENU | (WPARAM)hit, lparam); break;
    case HTVSCROLL: SendTo(w, WM_SYSCOMMAND, SC_VSCROLL, lparam); break;
    default: break;
    }
    return 0;
}

LRESULT OnSysCommand(WindowObj* w, WPARAM wparam, LPARAM lparam)
{
    // The low four bits hold an edge or a hit code and are masked off to find the command.
    switch (wparam & 0xFFF0) {
    case SC_MINIMIZE: ShowWindow(w, SW_MINIMIZE); return 0;
    case SC_MAXIMIZE: ShowWindow(w, SW_SHOWMAXIMIZED); return 0;
    case SC_RESTORE:
        // An iconic window can refuse to open by answering zero. The question may also have
        // destroyed it, hence the check that follows.
        if (w->state == ShowState::Minimized && !SendTo(w, WM_QUERYOPEN, 0, 0)) return 0;
        if (Live(w)) ShowWindow(w, SW_RESTORE);
        return 0;
    case SC_CLOSE: SendTo(w, WM_CLOSE, 0, 0); return 0;
    case SC_MOVE:
    case SC_SIZE: TrackMoveSize(w, wparam, lparam); return 0;
    case SC_VSCROLL: TrackScrollBar(w, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}); return 0;
    case SC_MOUSEMENU:
        if ((wparam & 0x0F) == (WPARAM)HTSYSMENU)
            TrackSystemMenu(w, false);
        else
            TrackMenuBarMouse(w, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        return 0;
    case SC_KEYMENU:
        // Here lparam is the character typed with Alt, or 0 when Alt or F10 was pressed alone.
        // Space opens the system menu.
        if (lparam == ' ')
            TrackSystemMenu(w, true);
        else
            TrackMenuBarKey(w, (int)lparam);
        return 0;
    default: return 0;
    }
}

}  // namespace

// --- public -------------------------------------------------------------------------------

// A 3-D edge: light top-left and dark bottom-right, the other way when sunken.
void DrawBevel(HDC dc, const RECT& r, bool sunken)
{
    HPEN light = CreatePen(PS_SOLID, 1, SysColor(COLOR_BTNHIGHLIGHT));
    HPEN dark = CreatePen(PS_SOLID, 1, SysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, sunken ? dark : light);
    // The first pen draws up the left side and along the top, the second down the right side and
    // back along the bottom. The second stroke takes both shared corners, top-right and
    // bottom-left.
    Line(dc, r.left, r.bottom - 1, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, sunken ? light : dark);
    Line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left - 1, r.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
}

RECT CaptionRect(const WindowObj* w)
{
    return CaptionLayout(w).caption;
}

RECT CaptionTextRect(const WindowObj* w)
{
    return TitleRect(CaptionLayout(w));
}

RECT MenuBarRect(const WindowObj* w)
{
    if (!HasMenuBar(w) || w->state == ShowState::Minimized) return RECT{0, 0, 0, 0};
    RECT wr = WindowScreenRect(w);
    int W = wr.right - wr.left;
    int f = FrameThickness(w->style, w->exstyle);
    // The menu bar lies right under the full caption band, or under the frame when there is no
    // caption. With a 4-pixel frame and a caption it spans y 22 to 40.
    int y = f + ((w->style & WS_CAPTION) == WS_CAPTION ? kCaption : 0);
    return RECT{f, y, W - f, y + kMenuBar};
}

bool InvertActiveCaption()
{
    // With no live active window the main window stands in. A second call on the same window in
    // the same place puts the colours back.
    WindowObj* w = g_active && Live(g_active) ? g_active : MainWindow();
    if (!w || !VisibleChain(w)) return false;
    RECT wr = WindowScreenRect(w);
    RECT cap = CaptionRect(w);
    // A window without a caption is inverted as a whole.
    RECT r = IsRectEmpty(&cap) ? wr
                               : RECT{wr.left + cap.left, wr.top + cap.top, wr.left + cap.right,
                                      wr.top + cap.bottom};
    HDC dc = GetDC(nullptr);
    InvertRect(dc, &r);
    ReleaseDC(nullptr, dc);
    return true;
}

void InvertDragFrame(const RECT& r, int t)
{
    if (r.right <= r.left || r.bottom <= r.top) return;
    HDC dc = GetDC(nullptr);
    // In a rectangle this thin, opposite bands would overlap and the pixels inverted twice would
    // vanish, so it is inverted solid.
    if (r.right - r.left <= 2 * t || r.bottom - r.top <= 2 * t) {
        InvertRect(dc, &r);
    } else {
        // The side bands stop short of the top and bottom ones, so each corner is inverted just
        // once.
        RECT bands[4] = {{r.left, r.top, r.right, r.top + t},
                         {r.left, r.bottom - t, r.right, r.bottom},
                         {r.left, r.top + t, r.left + t, r.bottom - t},
                         {r.right - t, r.top + t, r.right, r.bottom - t}};
        for (const RECT& b : bands) InvertRect(dc, &b);
    }
    ReleaseDC(nullptr, dc);
    ScreenPresent(true);
}

void PaintNonClient(WindowObj* w)
{
    const RECT& in = w->insets;
    // With all insets zero the client area fills the window and there is nothing to paint.
    if (!(in.left || in.top || in.right || in.bottom) || !VisibleChain(w)) return;
    HDC dc = GetWindowDC(w);
    if (!dc) return;
    RECT wr = WindowScreenRect(w);
    int W = wr.right - wr.left, H = wr.bottom - wr.top;
    if (w->state == ShowState::Minimized) {
        PaintIconTitle(dc, w, W, H);
    } else {
        // The frame goes first because it fills all the bands that the other parts are drawn on.
        PaintFrame(dc, w, W, H);
        CaptionParts p = CaptionLayout(w);
        if (!IsRectEmpty(&p.caption)) PaintCaption(dc, w, p);
        RECT mb = MenuBarRect(w);
        if (!IsRectEmpty(&mb)) PaintMenuBar(dc, w, mb);
        if (w->style & WS_VSCROLL) PaintVScroll(dc, w);
    }
    ReleaseDC(w, dc);
}

LRESULT NonClientHitTest(WindowObj* w, POINT p)
{
    RECT wr = WindowScreenRect(w);
    if (!In(wr, p.x, p.y)) return HTNOWHERE;
    // The whole icon, title included, acts as a caption, so a press drags it and a double-click
    // restores it.
    if (w->state == ShowState::Minimized) return HTCAPTION;
    if (In(ClientScreenRect(w), p.x, p.y)) return HTCLIENT;
    int f = FrameThickness(w->style, w->exstyle);
    int x = p.x - wr.left, y = p.y - wr.top;
    int W = wr.right - wr.left, H = wr.bottom - wr.top;
    bool on_frame = x < f || y < f || x >= W - f || y >= H - f;
    if (on_frame && (w->style & WS_THICKFRAME) && w->state != ShowState::Maximized) {
        // Corners reach 18 pixels along each edge, which makes them easier to grab than the thin
        // frame. With a 4-pixel frame the point (10,1) is top-left, while (1,30) is plain left.
        const int corner = kCaption;
        bool left = x < corner, right = x >= W - corner, top = y < corner, bottom = y >= H - corner;
        if (y < f) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (y >= H - f) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        if (x < f) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
        // Only the right edge is left here, the other three having returned above.
        return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
    }
    if (on_frame) return HTBORDER;
    CaptionParts c = CaptionLayout(w);
    // Adds the row that CaptionLayout leaves out of its rectangle, so no gap opens between caption
    // and menu bar.
    if (In(c.caption, x, y) ||
        (y >= c.caption.bottom && y < c.caption.bottom + 1 && !IsRectEmpty(&c.caption))) {
        if (In(c.sys, x, y)) return HTSYSMENU;
        if (In(c.close, x, y)) return HTCLOSE;
        if (In(c.max, x, y)) return HTMAXBUTTON;
        if (In(c.min, x, y)) return HTMINBUTTON;
        return HTCAPTION;
    }
    RECT mb = MenuBarRect(w);
    if (In(mb, x, y)) return HTMENU;
    // Tested before the horizontal bar, so the corner where both would meet counts as vertical.
    if ((w->style & WS_VSCROLL) && x >= W - w->insets.right) return HTVSCROLL;
    if ((w->style & WS_HSCROLL) && y >= H - w->insets.bottom) return HTHSCROLL;
    return HTBORDER;
}

HCURSOR NonClientCursor(LRESULT hit)
{
    switch (hit) {
    case HTLEFT:
    case HTRIGHT: return LoadCursor(nullptr, IDC_SIZEWE);
    case HTTOP:
    case HTBOTTOM: return LoadCursor(nullptr, IDC_SIZENS);
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return LoadCursor(nullptr, IDC_SIZENWSE);
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return LoadCursor(nullptr, IDC_SIZENESW);
    default: return StockArrowCursor();
    }
}

// Returns true when the message is dealt with and its answer is in result. False leaves further
// handling to the caller, even where a key has changed g_alt_alone.
bool NonClientDefault(WindowObj* w, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    *result = 0;
    switch (msg) {
    case WM_NCPAINT: PaintNonClient(w); return true;
    case WM_NCACTIVATE:
        w->caption_active = wparam != 0;
        if (VisibleChain(w)) PaintNonClient(w);
        *result = TRUE;
        return true;
    case WM_NCHITTEST:
        *result = NonClientHitTest(w, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        return true;
    case WM_NCLBUTTONDOWN: *result = OnButtonDown(w, (LRESULT)wparam, lparam); return true;
    case WM_NCLBUTTONDBLCLK:
        // Comes first because an icon reports HTCAPTION everywhere, and its double-click must
        // restore rather than maximise.
        if (w->state == ShowState::Minimized) {
            SendTo(w, WM_SYSCOMMAND, SC_RESTORE, lparam);
        } else if ((LRESULT)wparam == HTCAPTION && (w->style & WS_MAXIMIZEBOX)) {
            SendTo(w, WM_SYSCOMMAND, w->state == ShowState::Maximized ? SC_RESTORE : SC_MAXIMIZE,
                   lparam);
        } else if ((LRESULT)wparam == HTSYSMENU) {
            SendTo(w, WM_SYSCOMMAND, SC_CLOSE, lparam);
        } else if ((LRESULT)wparam != HTCAPTION) {
            // Held-down parts take a double-click as a second press.
            OnButtonDown(w, (LRESULT)wparam, lparam);
        }
        return true;
    case WM_SYSCOMMAND: *result = OnSysCommand(w, wparam, lparam); return true;
    case WM_KEYDOWN: g_alt_alone = false; return false;
    case WM_SYSKEYDOWN:
        if (wparam == VK_MENU || wparam == VK_F10) {
            // Bit 30 is set when the key was already down. Without this test the auto-repeat of a
            // held Alt would set the flag again after another key had cleared it.
            if (!(lparam & (LPARAM(1) << 30))) g_alt_alone = true;
        } else {
            g_alt_alone = false;
            // Alt+F4 goes to the top-level window, even when a child received the key.
            if (wparam == VK_F4) SendTo(TopLevelOf(w), WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return true;
    case WM_SYSKEYUP:
        if ((wparam == VK_MENU || wparam == VK_F10) && g_alt_alone) {
            g_alt_alone = false;
            SendTo(TopLevelOf(w), WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        return true;
    case WM_SYSCHAR:
        g_alt_alone = false;
        // These three keys don't pick menus. Any other character, space included, is passed on for
        // OnSysCommand to sort out.
        if (wparam != VK_RETURN && wparam != VK_ESCAPE && wparam != VK_TAB)
            SendTo(TopLevelOf(w), WM_SYSCOMMAND, SC_KEYMENU, (LPARAM)wparam);
        return true;
    default: return false;
    }
}

}  // namespace plat
