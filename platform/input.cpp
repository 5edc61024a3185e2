// input.cpp - routing of raw input to windows, capture, focus, activation,
// key state, cursors, the caret and the beep.
//
// Routing follows the classic rules: with a capture every mouse message goes
// to the capturing window in its client coordinates (negative outside it);
// otherwise the deepest visible window under the point is asked
// WM_NCHITTEST, disabled windows swallow the event, a press asks
// WM_MOUSEACTIVATE (MA_NOACTIVATE delivers the click without activating),
// and the message is queued with the key state of the moment.
#include "platform/input.h"

#include "platform/backend.h"
#include "platform/gdi.h"
#include "platform/queue.h"
#include "platform/resources.h"
#include "platform/screen.h"
#include "platform/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plat {

// The three pointers do not own their windows. InputBeforeDestroy clears or moves them before a
// window goes, so a new path that frees a window must pass through it first.
WindowObj* g_capture = nullptr;
WindowObj* g_focus = nullptr;
WindowObj* g_active = nullptr;

// Changes as raw events arrive and answers GetAsyncKeyState. g_keys follows later, as messages are
// retrieved, and answers GetKeyState, so the two differ while input waits in the queue.
static bool g_phys[256];     // physical key and button state
static uint8_t g_keys[256];  // state at the last retrieved message: 0x80 down, 0x01 toggled
static POINT g_cursor_pos{0, 0};
static bool g_clip_set = false;
static RECT g_clip{};
static HCURSOR g_cursor = nullptr;

// Double-click tracking.
static struct {
    uint32_t time = 0;
    POINT pt{0, 0};
    int button = 0;
    WindowObj* window = nullptr;
    bool nc = false;
    bool valid = false;
} g_last_click;

// The caret is drawn by inverting pixels, so drawing and erasing are the same operation. `on` must
// match what is on the screen: if it is wrong, the next CaretInvert leaves a stray bar behind.
struct Caret {
    WindowObj* owner = nullptr;
    int width = 0, height = 0;
    int x = 0, y = 0;
    // 0 means shown. Each HideCaret adds one and each ShowCaret takes one away, so two hides need
    // two shows.
    int hide_count = 0;
    bool on = false;
    // Set when CaretBeforePaint took the caret off the screen, so that CaretAfterPaint knows to
    // put it back.
    bool paint_hidden = false;
};
static Caret g_caret;

static IconObj* g_stock_arrow = nullptr;
static IconObj* g_stock_ibeam = nullptr;
static IconObj* g_stock_wait = nullptr;
static IconObj* g_stock_cross = nullptr;
static IconObj* g_stock_appicon = nullptr;
static IconObj* g_stock_size[4] = {};  // NW-SE, NE-SW, W-E, N-S

// Packs the modifiers and mouse buttons into one byte that is queued beside the message, so the
// state at the time of the event survives until the message is retrieved.
uint8_t PhysicalKeySnapshot()
{
    uint8_t s = 0;
    if (g_phys[VK_SHIFT]) s |= KsShift;
    if (g_phys[VK_CONTROL]) s |= KsCtrl;
    if (g_phys[VK_MENU]) s |= KsAlt;
    if (g_phys[VK_LBUTTON]) s |= KsLButton;
    if (g_phys[VK_RBUTTON]) s |= KsRButton;
    if (g_phys[VK_MBUTTON]) s |= KsMButton;
    return s;
}

static void SetRetrieved(int vk, bool down)
{
    if (down)
        g_keys[vk] |= 0x80;
    else
        g_keys[vk] &= (uint8_t)~0x80;
}

// Moves g_keys forward to the moment of the message. The snapshot sets the modifiers and buttons;
// other keys change only through their own key messages.
void ApplyRetrievedKeyState(const MSG& msg, uint8_t snap)
{
    SetRetrieved(VK_SHIFT, snap & KsShift);
    SetRetrieved(VK_CONTROL, snap & KsCtrl);
    SetRetrieved(VK_MENU, snap & KsAlt);
    SetRetrieved(VK_LBUTTON, snap & KsLButton);
    SetRetrieved(VK_RBUTTON, snap & KsRButton);
    SetRetrieved(VK_MBUTTON, snap & KsMButton);
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        int vk = (int)(msg.wParam & 0xFF);
        // The toggle flips only when the key was up, so auto-repeat leaves it alone. From 0x00 a
        // press gives 0x81, repeats keep 0x81, the release gives 0x01; the next press gives 0x80
        // and its release 0x00.
        if (!(g_keys[vk] & 0x80)) g_keys[vk] ^= 0x01;
        SetRetrieved(vk, true);
    } else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) {
        SetRetrieved((int)(msg.wParam & 0xFF), false);
    }
}

// Alt has no MK_ flag, so KsAlt is dropped here; a program learns of it through GetKeyState.
static WPARAM MkFlags(uint8_t snap)
{
    WPARAM f = 0;
    if (snap & KsLButton) f |= MK_LBUTTON;
    if (snap & KsRButton) f |= MK_RBUTTON;
    if (snap & KsMButton) f |= MK_MBUTTON;
    if (snap & KsShift) f |= MK_SHIFT;
    if (snap & KsCtrl) f |= MK_CONTROL;
    return f;
}

static bool IsDisabledTree(WindowObj* w)
{
    return !EnabledChain(w);
}

void CancelCapture()
{
    if (!g_capture) return;
    WindowObj* old = g_capture;
    // Cleared before the message is sent, so a handler that calls ReleaseCapture finds no capture
    // and does not come back here.
    g_capture = nullptr;
    SendTo(old, WM_CAPTURECHANGED, 0, 0);
}

static void KillFocusQuietly()
{
    if (!g_focus) return;
    WindowObj* old = g_focus;
    g_focus = nullptr;
    SendTo(old, WM_KILLFOCUS, 0, 0);
}

// Makes `top` active, or leaves no window active when it is null. The order is raise, record,
// deactivate the old window, activate the new one, then drop a stale focus. SendTo runs window
// procedures that may destroy windows or activate another, hence the repeated Live and g_active
// tests.
void ActivateTopLevel(WindowObj* top, UINT how)
{
    if (top && (!Live(top) || top->parent)) return;
    if (top == g_active) return;
    if (top) {
        RaiseTopLevelWindow(top);
        // Raising may already have destroyed the window or made it active, in which case nothing
        // is left to do.
        if (!Live(top) || top == g_active) return;
        // The window at the top of the owner chain remembers its latest active popup; RouteMouse
        // uses this to bring a modal box forward when its disabled owner is clicked.
        WindowObj* root = top;
        while (root->owner) root = root->owner;
        if (root != top) root->last_active_popup = top;
    }
    WindowObj* old = g_active;
    // Stored before activation moves, while g_focus still belongs to the window being left.
    if (old && Live(old) && g_focus && IsDescendant(old, g_focus)) old->last_focus = g_focus;
    g_active = top;
    if (old && Live(old)) {
        SendTo(old, WM_NCACTIVATE, FALSE, 0);
        if (Live(old))
            SendTo(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, old->state == ShowState::Minimized),
                   (LPARAM)top);
    }
    // A handler of the old window may have activated a third window; then g_active is no longer
    // `top` and the activation messages here would be false.
    if (top && Live(top) && g_active == top) {
        SendTo(top, WM_NCACTIVATE, TRUE, 0);
        if (Live(top) && g_active == top)
            SendTo(top, WM_ACTIVATE, MAKEWPARAM(how, top->state == ShowState::Minimized),
                   (LPARAM)old);
    }
    // A focus left behind in the window that lost activation goes away.
    if (g_focus && !(g_active && Live(g_active) && IsDescendant(g_active, g_focus)))
        KillFocusQuietly();
}

// Follows the whole owner chain, so a popup of a popup of the leaving window is found too.
static bool OwnedByLeaving(const WindowObj* t, const WindowObj* leaving)
{
    for (const WindowObj* o = t->owner; o; o = o->owner)
        if (o == leaving) return true;
    return false;
}

// Passes activation on from a window that is going away. The owner is preferred, so closing a
// dialog returns to the window it belongs to; after that the first eligible window in g_toplevel
// order is taken. With none eligible, `next` stays null and no window is active.
void ActivateNext(WindowObj* leaving)
{
    if (g_active != leaving) return;
    WindowObj* next = nullptr;
    WindowObj* o = leaving->owner;
    auto eligible = [](WindowObj* t) {
        return (t->style & WS_VISIBLE) && EnabledChain(t) && t->state != ShowState::Minimized &&
               !BeingDestroyed(t);
    };
    if (o && Live(o) && eligible(o)) next = o;
    for (size_t i = 0; !next && i < g_toplevel.size(); ++i) {
        WindowObj* t = g_toplevel[i];
        // Windows owned by the leaving one are passed over, directly or indirectly owned alike.
        if (t != leaving && !OwnedByLeaving(t, leaving) && eligible(t)) next = t;
    }
    ActivateTopLevel(next, WA_ACTIVE);
}

// Releases capture, then hands on activation for a top-level window or focus for a child. A hidden
// child gives its focus to its parent, so typing still has a target.
void InputBeforeHide(WindowObj* w)
{
    if (g_capture && IsDescendant(w, g_capture)) CancelCapture();
    if (!w->parent) {
        ActivateNext(w);
    } else if (g_focus && IsDescendant(w, g_focus)) {
        if (Live(w->parent))
            SetFocus(w->parent);
        else
            KillFocusQuietly();
    }
}

void InputBeforeDestroy(WindowObj* w)
{
    if (g_capture && IsDescendant(w, g_capture)) CancelCapture();
    // Focus goes before activation moves. Otherwise ActivateTopLevel would store a window about to
    // be destroyed in last_focus.
    if (g_focus && IsDescendant(w, g_focus)) KillFocusQuietly();
    if (g_active == w) {
        ActivateNext(w);
        // A handler run by ActivateNext may have made this window active again; the pointer must
        // not outlive it.
        if (g_active == w) g_active = nullptr;
    }
    if (g_caret.owner && IsDescendant(w, g_caret.owner)) {
        g_caret.on = false;  // its pixels go with the window
        KillSystemTimer(g_caret.owner, kCaretTimerId);
        g_caret = Caret{};
    }
    // Forget the window itself: it is freed once destroyed, and a later
    // destruction would walk its parents.
    if (g_last_click.window && IsDescendant(w, g_last_click.window)) g_last_click = {};
}

// Takes capture and focus from the disabled subtree but leaves activation as it is.
void InputAfterDisable(WindowObj* w)
{
    if (g_capture && IsDescendant(w, g_capture)) CancelCapture();
    if (g_focus && IsDescendant(w, g_focus)) KillFocusQuietly();
}

// --- raw input -----------------------------------------------------------------

static void Enqueue(WindowObj* w, UINT msg, WPARAM wp, LPARAM lp, uint8_t snap)
{
    MSG m{};
    m.hwnd = w;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = ClockNow();
    // The screen position after clipping, whatever coordinates lParam carries.
    m.pt = g_cursor_pos;
    EnqueueInput(m, snap);
}

// The messages of each button stand in the order down, up, double-click, three numbers apart from
// button to button. Releasing button 2 gives WM_LBUTTONDOWN + 3 + 1, which is WM_RBUTTONUP; the
// last line moves that by the distance between WM_MOUSEMOVE and WM_NCMOUSEMOVE to get
// WM_NCRBUTTONUP.
static UINT ButtonMessage(int button, bool down, bool dbl, bool nc)
{
    UINT base = button == 2   ? WM_LBUTTONDOWN + 3
                : button == 3 ? WM_LBUTTONDOWN + 6
                              : WM_LBUTTONDOWN;
    UINT m = base + (down ? (dbl ? 2 : 0) : 1);
    return nc ? m - WM_MOUSEMOVE + WM_NCMOUSEMOVE : m;
}

// Not a plain test: it also records the press, so call it once for each press and never for a
// release. A match needs the same window, button and area, close enough in time and place.
static bool IsDoubleClick(WindowObj* w, int button, bool nc)
{
    // Times are unsigned, so the difference stays right when the clock wraps. Presses at 1000,
    // 1300 and 1400 on one spot give single, double, single, because the match at 1300 clears
    // `valid`.
    uint32_t now = ClockNow();
    bool dbl = g_last_click.valid && g_last_click.window == w && g_last_click.button == button &&
               g_last_click.nc == nc && now - g_last_click.time <= GetDoubleClickTime() &&
               std::abs(g_cursor_pos.x - g_last_click.pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
               std::abs(g_cursor_pos.y - g_last_click.pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
    if (dbl) {
        g_last_click.valid = false;  // a third click starts over
    } else {
        g_last_click.valid = true;
        g_last_click.time = now;
        g_last_click.pt = g_cursor_pos;
        g_last_click.button = button;
        g_last_click.window = w;
        g_last_click.nc = nc;
    }
    return dbl;
}

// Updates position and key state first, then picks the target: the capturing window, or else the
// window found by hit testing. Only the final mouse message is queued; the questions before it are
// sent at once and may destroy the target, so Live is tested after them.
static void RouteMouse(const RawEvent& ev)
{
    POINT pt{ev.x, ev.y};
    if (g_clip_set) {
        // The right and bottom edges lie outside the rectangle, hence the - 1. ClipCursor never
        // sets g_clip_set for an empty rectangle, which keeps the lower bound of the clamp from
        // passing the upper one.
        pt.x = std::clamp<LONG>(pt.x, g_clip.left, g_clip.right - 1);
        pt.y = std::clamp<LONG>(pt.y, g_clip.top, g_clip.bottom - 1);
    }
    g_cursor_pos = pt;
    // Modifiers come from the event itself, so a change that arrived without a key event is still
    // picked up.
    g_phys[VK_SHIFT] = ev.mods & ModShift;
    g_phys[VK_CONTROL] = ev.mods & ModCtrl;
    g_phys[VK_MENU] = ev.mods & ModAlt;
    int bvk = ev.button == 2 ? VK_RBUTTON : ev.button == 3 ? VK_MBUTTON : VK_LBUTTON;
    bool down = ev.kind == RawKind::MouseDown, up = ev.kind == RawKind::MouseUp;
    if (down) g_phys[bvk] = true;
    if (up) g_phys[bvk] = false;
    // Taken after the button change: a left press carries MK_LBUTTON and its release does not.
    uint8_t snap = PhysicalKeySnapshot();

    // Captured input skips the hit test, the disabled check, WM_SETCURSOR and WM_MOUSEACTIVATE.
    if (g_capture) {
        WindowObj* w = g_capture;
        POINT o = ClientOrigin(w);
        // The SHORT casts keep the sign in 16 bits: a pointer at x = 90 with the client origin at
        // 100 gives -10, stored as 0xFFF6. The receiver must read the halves as signed.
        LPARAM lp = MAKELPARAM((SHORT)(pt.x - o.x), (SHORT)(pt.y - o.y));
        UINT msg = WM_MOUSEMOVE;
        if (down)
            msg = ButtonMessage(ev.button, true,
                                (w->cls->style & CS_DBLCLKS) && IsDoubleClick(w, ev.button, false),
                                false);
        if (up) msg = ButtonMessage(ev.button, false, false, false);
        Enqueue(w, msg, MkFlags(snap), lp, snap);
        return;
    }

    // Windows that answered HTTRANSPARENT. The list grows on each such answer, so HitWindow can
    // look past them to what lies below.
    std::vector<WindowObj*> skip;
    WindowObj* w = nullptr;
    LRESULT hit = HTNOWHERE;
    for (;;) {
        w = HitWindow(pt, skip);
        if (!w) return;  // the desktop
        hit = SendTo(w, WM_NCHITTEST, 0, MAKELPARAM((SHORT)pt.x, (SHORT)pt.y));
        if (!Live(w)) return;
        if (hit != HTTRANSPARENT) break;
        skip.push_back(w);
    }
    // The event ends here, but g_phys and the cursor position have already changed, so
    // GetAsyncKeyState and GetCursorPos still follow it.
    if (IsDisabledTree(w)) {
        if (down) {
            MessageBeep(0);
            // A click on a window disabled by a modal box brings the box forward.
            WindowObj* top = TopLevelOf(w);
            WindowObj* box = top->last_active_popup;
            if ((top->style & WS_DISABLED) && box && Live(box) && (box->style & WS_VISIBLE) &&
                EnabledChain(box))
                ActivateTopLevel(box, WA_ACTIVE);
        }
        return;
    }
    UINT mouse_msg = down ? ButtonMessage(ev.button, true, false, false)
                     : up ? ButtonMessage(ev.button, false, false, false)
                          : WM_MOUSEMOVE;
    // Releases do not ask for a cursor. Moves and presses do, with the hit code in the low word
    // and the mouse message in the high word.
    if (!up) {
        SendTo(w, WM_SETCURSOR, (WPARAM)w, MAKELPARAM((SHORT)hit, mouse_msg));
        if (!Live(w)) return;
    }
    if (down) {
        WindowObj* top = TopLevelOf(w);
        // Sent rather than queued, so activation is complete before the press enters the queue and
        // the program sees the click in an already active window.
        LRESULT r = SendTo(w, WM_MOUSEACTIVATE, (WPARAM)top, MAKELPARAM((SHORT)hit, mouse_msg));
        if (!Live(w)) return;
        if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) && g_active != top && Live(top) &&
            EnabledChain(top))
            ActivateTopLevel(top, WA_CLICKACTIVE);
        // The two EAT answers swallow the press; ActivateTopLevel may also have destroyed the
        // window.
        if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT || !Live(w)) return;
    }
    bool nc = hit != HTCLIENT;
    // Non-client messages carry the hit code in wParam and screen coordinates in lParam; client
    // messages carry key flags and client coordinates.
    if (nc) {
        LPARAM lp = MAKELPARAM((SHORT)pt.x, (SHORT)pt.y);
        UINT msg = WM_NCMOUSEMOVE;
        // Unlike the client area, non-client double-clicks do not depend on CS_DBLCLKS.
        if (down) msg = ButtonMessage(ev.button, true, IsDoubleClick(w, ev.button, true), true);
        if (up) msg = ButtonMessage(ev.button, false, false, true);
        Enqueue(w, msg, (WPARAM)hit, lp, snap);
    } else {
        // Read only now, because the handlers run above may have moved the window.
        POINT o = ClientOrigin(w);
        LPARAM lp = MAKELPARAM((SHORT)(pt.x - o.x), (SHORT)(pt.y - o.y));
        UINT msg = WM_MOUSEMOVE;
        if (down)
            msg = ButtonMessage(ev.button, true,
                                (w->cls->style & CS_DBLCLKS) && IsDoubleClick(w, ev.button, false),
                                false);
        if (up) msg = ButtonMessage(ev.button, false, false, false);
        Enqueue(w, msg, MkFlags(snap), lp, snap);
    }
}

static void RouteKey(const RawEvent& ev)
{
    bool down = ev.kind == RawKind::KeyDown;
    int vk = ev.vk & 0xFF;
    // The key's own state comes from the kind of event, and the modifiers other than that key come
    // from `mods`. This happens before a target is sought, so the state stays right even when the
    // key goes to no window.
    g_phys[vk] = down;
    if (vk != VK_SHIFT) g_phys[VK_SHIFT] = ev.mods & ModShift;
    if (vk != VK_CONTROL) g_phys[VK_CONTROL] = ev.mods & ModCtrl;
    if (vk != VK_MENU) g_phys[VK_MENU] = ev.mods & ModAlt;
    uint8_t snap = PhysicalKeySnapshot();
    // Without a focus the active window gets the keys.
    WindowObj* target = g_focus ? g_focus : g_active;
    if (!target || !Live(target) || IsDisabledTree(target)) return;
    LPARAM lp = 1;
    // The character travels in bits 16 to 23, marked by kKeyHasChar: 'a' (0x61) adds 0x610000.
    // Releases and characters outside 1 to 255 carry none.
    if (down && ev.ch > 0 && ev.ch < 256) lp |= ((LPARAM)(ev.ch & 0xFF) << 16) | kKeyHasChar;
    // Bit 30 says the key was down before this message, bit 31 that it is being released; a
    // release therefore sets both.
    if (down && ev.repeat) lp |= LPARAM(1) << 30;
    if (!down) lp |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    // Alt chords (not Alt with Ctrl, which types characters on some
    // keyboards) and F10 are the system keys that drive menus.
    bool sys = (vk == VK_F10 || (g_phys[VK_MENU] || vk == VK_MENU)) && !g_phys[VK_CONTROL];
    if (sys) lp |= LPARAM(1) << 29;
    // Releasing Alt is still a system key although g_phys already has it up, because the test also
    // looks at the key itself.
    UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    Enqueue(target, msg, (WPARAM)vk, lp, snap);
}

void DeliverRawEvent(const RawEvent& ev)
{
    switch (ev.kind) {
    case RawKind::MouseMove:
    case RawKind::MouseDown:
    case RawKind::MouseUp: RouteMouse(ev); break;
    case RawKind::KeyDown:
    case RawKind::KeyUp: RouteKey(ev); break;
    case RawKind::FocusLost:
        // Releases that happen while another program has the focus may never arrive, so capture
        // ends and the keys count as up. g_keys is left alone; the next retrieved snapshot
        // corrects its modifiers and buttons.
        CancelCapture();
        memset(g_phys, 0, sizeof g_phys);
        break;
    case RawKind::CloseRequest:
        // Posted, so the window handles it when the program next retrieves messages, not inside
        // event delivery.
        if (WindowObj* m = MainWindow()) PostMessage(m, WM_CLOSE, 0, 0);
        break;
    case RawKind::ScreenResize: ScreenResized(ev.x, ev.y); break;
    case RawKind::Minimized:
    case RawKind::Restored: NativeIconic(ev.kind == RawKind::Minimized); break;
    }
}

// --- caret -------------------------------------------------------------------------

static void CaretInvert()
{
    // Inverting twice restores the pixels, so one function both draws and erases; `on` flips with
    // it. Position and size must not change between the two calls.
    if (!g_caret.owner || !Live(g_caret.owner)) return;
    HDC dc = GetDC(g_caret.owner);
    RECT r{g_caret.x, g_caret.y, g_caret.x + g_caret.width, g_caret.y + g_caret.height};
    InvertRect(dc, &r);
    ReleaseDC(g_caret.owner, dc);
    g_caret.on = !g_caret.on;
}

void CaretBlink(WindowObj* w)
{
    if (g_caret.owner == w && g_caret.hide_count == 0) CaretInvert();
}

// Erases the caret before the window paints. Otherwise fresh pixels would replace the inverted
// ones and the next blink would leave a bar.
void CaretBeforePaint(WindowObj* w)
{
    if (g_caret.owner == w && g_caret.on) {
        CaretInvert();
        g_caret.paint_hidden = true;
    }
}

void CaretAfterPaint(WindowObj* w)
{
    if (g_caret.owner == w && g_caret.paint_hidden) {
        g_caret.paint_hidden = false;
        // The paint code may have hidden the caret or drawn it again meanwhile, so both are
        // checked before it returns.
        if (g_caret.hide_count == 0 && !g_caret.on) CaretInvert();
    }
}

// --- images ---------------------------------------------------------------------------

// 'X' black, 'o' white, '~' inverts the screen, anything else is clear.
static IconObj* MakeImage(int stock_id, POINT hot, const char* const* rows, int nrows)
{
    auto* ic = new IconObj;
    ic->stock_id = stock_id;
    ic->hot = hot;
    ic->height = nrows;
    // The first row sets the width. A shorter row ends at its terminator and leaves the rest
    // clear.
    ic->width = (int)strlen(rows[0]);
    ic->argb.assign((size_t)ic->width * ic->height, 0);
    ic->invert.assign((size_t)ic->width * ic->height, 0);
    for (int y = 0; y < nrows; ++y)
        for (int x = 0; x < ic->width && rows[y][x]; ++x) {
            char c = rows[y][x];
            size_t i = (size_t)y * ic->width + x;
            if (c == 'X')
                ic->argb[i] = 0xFF000000u;
            else if (c == 'o')
                ic->argb[i] = 0xFFFFFFFFu;
            else if (c == '~')
                ic->invert[i] = 1;
        }
    return ic;
}

// Draws a small window: a black frame along rows and columns 2 and 29, a dark blue band in rows 3
// to 7 and white below. The outer two pixels stay transparent.
static IconObj* MakeAppIcon()
{
    auto* ic = new IconObj;
    ic->stock_id = 0x7F10;
    ic->width = ic->height = 32;
    ic->argb.assign(32 * 32, 0);
    ic->invert.assign(32 * 32, 0);
    for (int y = 2; y < 30; ++y)
        for (int x = 2; x < 30; ++x) {
            uint32_t c = 0xFFFFFFFFu;
            if (x == 2 || y == 2 || x == 29 || y == 29)
                c = 0xFF000000u;
            else if (y < 8)
                c = 0xFF000080u;
            ic->argb[(size_t)y * 32 + x] = c;
        }
    return ic;
}

void InputInit()
{
    static const char* const arrow[] = {
        "X...........", "XX..........", "XoX.........", "XooX........", "XoooX.......",
        "XooooX......", "XoooooX.....", "XooooooX....", "XoooooooX...", "XooooooooX..",
        "XoooooooooX.", "XooooooXXXXX", "XoooXooX....", "XooX.XooX...", "XoX..XooX...",
        "XX....XooX..", "X.....XooX..", ".......XooX.", ".......XXX..",
    };
    static const char* const ibeam[] = {
        "XXX.XXX", "...X...", "...X...", "...X...", "...X...", "...X...", "...X...", "...X...",
        "...X...", "...X...", "...X...", "...X...", "...X...", "...X...", "...X...", "XXX.XXX",
    };
    static const char* const wait[] = {
        "XXXXXXXXXXX", "XoooooooooX", ".XoooooooX.", ".XoXoXoXoX.", "..XoXoXoX..",
        "...XoXoX...", "....XoX....", ".....X.....", "....XoX....", "...XoooX...",
        "..XoooooX..", ".XoooXoooX.", ".XooXoXooX.", "XoXoXoXoXoX", "XXXXXXXXXXX",
    };
    static const char* const cross[] = {
        ".......~.......", ".......~.......", ".......~.......", ".......~.......",
        ".......~.......", ".......~.......", "...............", "~~~~~~...~~~~~~",
        "...............", ".......~.......", ".......~.......", ".......~.......",
        ".......~.......", ".......~.......", ".......~.......",
    };
    // The row count is passed by hand and must match the array, since MakeImage reads that many
    // pointers. The hot spot is the pixel that marks the pointer position: the tip of the arrow,
    // the centre of the cross.
    g_stock_arrow = MakeImage(0x7F01, POINT{0, 0}, arrow, 19);
    g_stock_ibeam = MakeImage(0x7F02, POINT{3, 8}, ibeam, 16);
    g_stock_wait = MakeImage(0x7F03, POINT{5, 7}, wait, 15);
    g_stock_cross = MakeImage(0x7F04, POINT{7, 7}, cross, 15);
    g_stock_appicon = MakeAppIcon();
    static const char* const size_nwse[] = {
        "XXXXXX.....", "XooooX.....", "XoooX......", "XooXoX.....", "XoX.XoX....", "XX...XoX...",
        "....XoX...X", ".....XoX.XX", "......XoXoX", ".....XoooX.", "....XooooX.", "....XXXXXX.",
    };
    static const char* const size_nesw[] = {
        ".....XXXXXX", ".....XooooX", "......XoooX", ".....XoXooX", "....XoX.XoX", "...XoX...XX",
        "X...XoX....", "XX.XoX.....", "XoXoX......", "XoooX......", "XooooX.....", "XXXXXX.....",
    };
    static const char* const size_we[] = {
        "...X.......X...", "..XX.......XX..", ".XoXXXXXXXXXoX.", "XoooooooooooooX",
        ".XoXXXXXXXXXoX.", "..XX.......XX..", "...X.......X...",
    };
    static const char* const size_ns[] = {
        "...X...", "..XoX..", ".XoooX.", "XXXoXXX", "..XoX..", "..XoX..", "..XoX..",
        "..XoX..", "..XoX..", "..XoX..", "XXXoXXX", ".XoooX.", "..XoX..", "...X...",
    };
    g_stock_size[0] = MakeImage(0x7F07, POINT{5, 5}, size_nwse, 12);
    g_stock_size[1] = MakeImage(0x7F08, POINT{5, 5}, size_nesw, 12);
    g_stock_size[2] = MakeImage(0x7F09, POINT{7, 3}, size_we, 7);
    g_stock_size[3] = MakeImage(0x7F0A, POINT{3, 7}, size_ns, 14);
    g_cursor = g_stock_arrow;
}

void InputShutdown()
{
    IconObj** stock[] = {&g_stock_arrow,   &g_stock_ibeam,   &g_stock_wait,
                         &g_stock_cross,   &g_stock_appicon, &g_stock_size[0],
                         &g_stock_size[1], &g_stock_size[2], &g_stock_size[3]};
    // The loop clears each pointer as it frees the image, and g_cursor is reset below because it
    // may point at one of them.
    for (IconObj** ic : stock) {
        delete *ic;
        *ic = nullptr;
    }
    g_capture = g_focus = g_active = nullptr;
    memset(g_phys, 0, sizeof g_phys);
    memset(g_keys, 0, sizeof g_keys);
    g_cursor_pos = POINT{0, 0};
    g_clip_set = false;
    g_cursor = nullptr;
    g_last_click = {};
    g_caret = Caret{};
}

HCURSOR StockArrowCursor()
{
    return g_stock_arrow;
}

}  // namespace plat

using namespace plat;

// The new owner is stored before the previous one is told, so its handler already sees the change.
// Asking for the window that has the capture sends nothing.
HWND SetCapture(HWND hwnd)
{
    HWND prev = g_capture;
    if (!Live(hwnd) || hwnd == prev) return prev;
    g_capture = hwnd;
    if (prev) SendTo(prev, WM_CAPTURECHANGED, 0, (LPARAM)hwnd);
    return prev;
}

BOOL ReleaseCapture()
{
    CancelCapture();
    return TRUE;
}

HWND GetCapture()
{
    return g_capture;
}

// Activates the top-level window first when needed, then moves the focus. Returns the previous
// focus, or null when the window cannot take it.
HWND SetFocus(HWND hwnd)
{
    HWND prev = g_focus;
    if (!hwnd) {
        KillFocusQuietly();
        return prev;
    }
    if (!Live(hwnd)) return nullptr;
    WindowObj* top = TopLevelOf(hwnd);
    // A window under a disabled top-level window (a modal box is running)
    // never takes the focus.
    if (top->style & WS_DISABLED) return nullptr;
    if (top != g_active) {
        ActivateTopLevel(top, WA_ACTIVE);
        if (!Live(hwnd) || g_active != top) return nullptr;
        // Activation may have changed the focus, through a handler or by dropping the old one, so
        // the value read at the start is out of date.
        prev = g_focus;
    }
    if (g_focus == hwnd) return prev;
    g_focus = hwnd;
    if (prev && Live(prev)) SendTo(prev, WM_KILLFOCUS, (WPARAM)hwnd, 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed the window; then
    // WM_SETFOCUS would be false.
    if (g_focus == hwnd && Live(hwnd))
        SendTo(hwnd, WM_SETFOCUS, (WPARAM)(Live(prev) ? prev : nullptr), 0);
    return prev;
}

HWND GetFocus()
{
    return g_focus;
}

// A child stands for its top-level window, which must not be disabled.
HWND SetActiveWindow(HWND hwnd)
{
    HWND prev = g_active;
    if (!Live(hwnd)) return nullptr;
    WindowObj* top = TopLevelOf(hwnd);
    if (top->style & WS_DISABLED) return nullptr;
    ActivateTopLevel(top, WA_ACTIVE);
    return prev;
}

HWND GetActiveWindow()
{
    return g_active;
}
HWND GetForegroundWindow()
{
    return g_active;
}

// The high byte is filled for a key that is down, making the result negative: down and toggled
// gives 0xFF81, toggled only gives 1.
SHORT GetKeyState(int vk)
{
    if (vk < 0 || vk > 255) return 0;
    uint8_t k = g_keys[vk];
    return (SHORT)(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

// Reports only whether the key is down now; the low bit is never set to tell of an earlier press.
SHORT GetAsyncKeyState(int vk)
{
    if (vk < 0 || vk > 255) return 0;
    return g_phys[vk] ? (SHORT)0x8000 : 0;
}

BOOL GetCursorPos(LPPOINT p)
{
    if (!p) return FALSE;
    *p = g_cursor_pos;
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR prev = g_cursor;
    g_cursor = cursor;
    // The backend is told only of real changes, so repeated WM_SETCURSOR handling costs little.
    if (cursor != prev && g_backend && g_backend->set_cursor) g_backend->set_cursor(cursor);
    return prev;
}

HCURSOR GetCursor()
{
    return g_cursor;
}

BOOL ClipCursor(const RECT* rect)
{
    if (!rect) {
        g_clip_set = false;
    } else {
        g_clip = RectIntersect(*rect, ScreenRect());
        // A rectangle wholly off the screen turns clipping off instead of leaving no valid
        // position.
        g_clip_set = !RectIsEmpty(g_clip);
        if (g_clip_set) {
            // Pulls the stored position inside at once; no mouse message is queued for it.
            g_cursor_pos.x = std::clamp<LONG>(g_cursor_pos.x, g_clip.left, g_clip.right - 1);
            g_cursor_pos.y = std::clamp<LONG>(g_cursor_pos.y, g_clip.top, g_clip.bottom - 1);
        }
    }
    if (g_backend && g_backend->confine_pointer)
        g_backend->confine_pointer(g_clip_set ? &g_clip : nullptr);
    return TRUE;
}

BOOL GetClipCursor(LPRECT rect)
{
    if (!rect) return FALSE;
    *rect = g_clip_set ? g_clip : ScreenRect();
    return TRUE;
}

static IconObj* StockImage(LPCSTR name)
{
    if (!IS_INTRESOURCE(name)) return nullptr;
    switch ((uintptr_t)name) {
    case 0x7F01: return g_stock_arrow;
    case 0x7F02: return g_stock_ibeam;
    case 0x7F03: return g_stock_wait;
    case 0x7F04: return g_stock_cross;
    // These two ids have no picture of their own and share the arrow.
    case 0x7F05:
    case 0x7F06: return g_stock_arrow;
    case 0x7F07: return g_stock_size[0];
    case 0x7F08: return g_stock_size[1];
    case 0x7F09: return g_stock_size[2];
    case 0x7F0A: return g_stock_size[3];
    case 0x7F10: return g_stock_appicon;
    default: return nullptr;
    }
}

// Numbered names are the stock images; other names are the program's own
// resources (resources.cpp).
HCURSOR LoadCursor(HINSTANCE, LPCSTR name)
{
    return IS_INTRESOURCE(name) ? StockImage(name) : ResourceCursor(name);
}
HICON LoadIcon(HINSTANCE, LPCSTR name)
{
    return IS_INTRESOURCE(name) ? StockImage(name) : ResourceIcon(name);
}

BOOL DestroyCursor(HCURSOR cursor)
{
    if (!cursor) return FALSE;
    // Shared images stay alive, yet the call still reports success.
    if (!cursor->shared) delete cursor;
    return TRUE;
}

BOOL DestroyIcon(HICON icon)
{
    // Icons and cursors are the same kind of object, so one function frees both.
    return DestroyCursor(icon);
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon)
{
    if (!LiveDc(hdc) || !icon) return FALSE;
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return FALSE;
    for (int iy = 0; iy < icon->height; ++iy)
        for (int ix = 0; ix < icon->width; ++ix) {
            size_t i = (size_t)iy * icon->width + ix;
            int dx = x + ix + c.ox, dy = y + iy + c.oy;
            // Inversion comes before colour. Pixels with zero alpha are left untouched and others
            // are drawn solid, without blending.
            if (icon->invert[i])
                CanvasPut(c, dx, dy, 0, R2_NOT);
            else if (icon->argb[i] >> 24) {
                uint32_t rgb = icon->argb[i] & 0xFFFFFF;
                // The red and blue ends swap between the two layouts: 0xFF000080, a dark blue,
                // becomes the COLORREF 0x00800000.
                COLORREF cr = RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
                CanvasPut(c, dx, dy, CanvasColor(c, hdc, cr), R2_COPYPEN);
            }
        }
    CloseCanvas(&c);
    return TRUE;
}

// The bitmap is ignored; the caret is a plain bar, and a width or height of zero or less becomes
// the border size. Nothing appears until ShowCaret brings hide_count from 1 to 0.
BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height)
{
    if (!Live(hwnd)) return FALSE;
    DestroyCaret();
    g_caret.owner = hwnd;
    g_caret.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
    g_caret.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
    g_caret.hide_count = 1;  // created hidden
    SetSystemTimer(hwnd, kCaretTimerId, GetCaretBlinkTime());
    return TRUE;
}

BOOL DestroyCaret()
{
    if (!g_caret.owner) return FALSE;
    // Erased while the position and size are still known; the reset below forgets them.
    if (g_caret.on) CaretInvert();
    if (Live(g_caret.owner)) KillSystemTimer(g_caret.owner, kCaretTimerId);
    g_caret = Caret{};
    return TRUE;
}

BOOL SetCaretPos(int x, int y)
{
    if (!g_caret.owner) return FALSE;
    bool was_on = g_caret.on;
    if (was_on) CaretInvert();
    g_caret.x = x;
    g_caret.y = y;
    // A visible caret is drawn at once and its timer restarted, so it stays solid for a full
    // interval after each move instead of vanishing during typing.
    if (was_on || g_caret.hide_count == 0) {
        if (!g_caret.on) CaretInvert();
        SetSystemTimer(g_caret.owner, kCaretTimerId, GetCaretBlinkTime());
    }
    return TRUE;
}

BOOL GetCaretPos(LPPOINT p)
{
    if (!p || !g_caret.owner) return FALSE;
    *p = POINT{g_caret.x, g_caret.y};
    return TRUE;
}

// A null window means the caret's owner, whichever it is. Extra calls leave hide_count at 0 and
// still succeed.
BOOL ShowCaret(HWND hwnd)
{
    if (!g_caret.owner || (hwnd && hwnd != g_caret.owner)) return FALSE;
    if (g_caret.hide_count > 0 && --g_caret.hide_count == 0 && !g_caret.on) {
        CaretInvert();
        SetSystemTimer(g_caret.owner, kCaretTimerId, GetCaretBlinkTime());
    }
    return TRUE;
}

BOOL HideCaret(HWND hwnd)
{
    if (!g_caret.owner || (hwnd && hwnd != g_caret.owner)) return FALSE;
    ++g_caret.hide_count;
    // Erased only if it is on the screen; it may be in the dark half of a blink or already hidden.
    if (g_caret.on) CaretInvert();
    return TRUE;
}

UINT GetCaretBlinkTime()
{
    return 530;
}
UINT GetDoubleClickTime()
{
    return 500;
}

BOOL MessageBeep(UINT)
{
    // The requested sound type is ignored, and without a backend beep the call does nothing but
    // still succeeds.
    if (g_backend && g_backend->beep) g_backend->beep();
    return TRUE;
}
