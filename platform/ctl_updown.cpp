// ctl_updown.cpp - the up-down (spin) control: asks its owner before each step and steps faster the longer it is held.
#include "platform/controls.h"

#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/nonclient.h"
#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace plat {

namespace {

// Milliseconds: the wait after the first step, then the interval between repeats while the button
// is held.
constexpr uint32_t kSpinDelay = 400, kSpinRepeat = 100;
constexpr UINT_PTR kSpinTimer = 1;

// The state of one up-down control. lo may be greater than hi, which reverses the arrows; pos is
// kept between the smaller and the larger of the two.
struct SpinState {
    int lo = 0, hi = 100, pos = 0;
    HWND buddy = nullptr;
    // Pairs of seconds held and step size. SpinStep takes the last entry whose time has passed, so
    // they must be in ascending order: by default steps of 1, then 5 after 2 seconds and 20 after
    // 5.
    std::vector<UDACCEL> accel{{0, 1}, {2, 5}, {5, 20}};
    int pressed = 0;  // +1 the upper arrow, -1 the lower one, while held
    bool tracking = false;
    uint32_t press_time = 0;
};

// One step: the owner may refuse it (a nonzero answer to UDN_DELTAPOS) or
// change its size; the position stays in the range (wrapping with UDS_WRAP).
void SpinStep(HWND w, int arrow)
{
    auto* s = State<SpinState>(w);
    if (!s) return;
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps.
    uint32_t secs = (GetTickCount() - s->press_time) / 1000;
    UINT inc = 1;
    for (const UDACCEL& a : s->accel)
        if (a.nSec <= secs) inc = a.nInc;
    // After 3 seconds with the default table the step is 5, so the upper arrow gives +5. With lo
    // 100 and hi 0 the same arrow gives -5, since it moves towards hi.
    int delta = arrow * (int)inc * (s->hi >= s->lo ? 1 : -1);
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = w;
    nm.hdr.idFrom = (UINT_PTR)w->id;
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = s->pos;
    nm.iDelta = delta;
    LRESULT refused = w->parent ? SendTo(w->parent, WM_NOTIFY, (WPARAM)w->id, (LPARAM)&nm) : 0;
    // The owner's handler may have destroyed the control, so the state is fetched again before
    // use.
    if (refused || !(s = State<SpinState>(w))) return;
    int lo = std::min(s->lo, s->hi), hi = std::max(s->lo, s->hi);
    // Uses the step as the owner left it. From 98 with a step of 5 in 0 to 100, p is 103, which
    // becomes 0 with UDS_WRAP and 100 without.
    int p = s->pos + nm.iDelta;
    if (w->style & UDS_WRAP) {
        if (p > hi)
            p = lo;
        else if (p < lo)
            p = hi;
    } else {
        p = std::clamp(p, lo, hi);
    }
    if (p == s->pos) return;
    // Stored before the buddy and the owner are told, so that a handler asking for the position
    // gets the new one.
    s->pos = p;
    if ((w->style & UDS_SETBUDDYINT) && Live(s->buddy)) {
        char buf[16];
        snprintf(buf, sizeof buf, "%d", p);
        SetWindowText(s->buddy, buf);
    }
    // Changing the buddy's text can run the owner's code, so the control is checked again. The
    // message has room for just the low 16 bits of the position; UDM_GETPOS32 gives the whole
    // value.
    if (Live(w) && w->parent)
        SendTo(w->parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, (WORD)p), (LPARAM)w);
}

// Draws the upper and lower halves as two buttons, each with an arrow.
void PaintSpin(HWND w, HDC dc)
{
    auto* s = State<SpinState>(w);
    RECT c = Client(w);
    int mid = c.bottom / 2;
    RECT halves[2] = {{0, 0, c.right, mid}, {0, mid, c.right, c.bottom}};
    for (int k = 0; k < 2; ++k) {
        bool pressed = s && s->pressed == (k == 0 ? 1 : -1);
        FillRect(dc, &halves[k], GetSysColorBrush(COLOR_BTNFACE));
        DrawBevel(dc, halves[k], pressed);
        // pressed counts as 0 or 1 here, which shifts the arrow one pixel right and down while its
        // half is held.
        int cx = (halves[k].left + halves[k].right) / 2 + pressed,
            cy = (halves[k].top + halves[k].bottom) / 2 + pressed;
        HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
        // Three lines of 1, 3 and 5 pixels form the arrow, as LineTo leaves out its end point. The
        // upper one is drawn downwards from its tip, the lower one upwards.
        for (int i = 0; i < 3; ++i) {
            int y = k == 0 ? cy - 1 + i : cy + 1 - i;
            MoveToEx(dc, cx - i, y, nullptr);
            LineTo(dc, cx + i + 1, y);
        }
        SelectObject(dc, old);
    }
}

// Ends a press. It clears tracking before the caller releases the capture, so the
// WM_CAPTURECHANGED that follows finds nothing left to do.
void SpinRelease(HWND w, SpinState* s)
{
    s->tracking = false;
    s->pressed = 0;
    KillTimer(w, kSpinTimer);
    Redraw(w);
}

LRESULT CALLBACK SpinProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* s = State<SpinState>(w);
    switch (msg) {
    case WM_NCCREATE: Attach<SpinState>(w); break;
    case WM_NCDESTROY: Detach<SpinState>(w); return 0;
    case WM_CREATE:
        if (s && (w->style & UDS_AUTOBUDDY) && w->parent) {
            // The buddy is the control made just before this one.
            WindowObj* prev = nullptr;
            // Picks the sibling with the highest serial below this one's: for a control with
            // serial 7 among 3, 5 and 9, that is 5.
            for (WindowObj* c : w->parent->children)
                if (c->serial < w->serial && (!prev || c->serial > prev->serial)) prev = c;
            s->buddy = prev;
        }
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PaintWith(w, PaintSpin);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!s) return 0;
        SetCapture(w);
        s->tracking = true;
        s->pressed = GET_Y_LPARAM(lp) < Client(w).bottom / 2 ? 1 : -1;
        // Set before the first step, so that step sees zero seconds and uses the start of the
        // table.
        s->press_time = GetTickCount();
        Redraw(w);
        SpinStep(w, s->pressed);
        // The owner's handlers may have destroyed the control or ended the press, for example by
        // opening a modal dialog, which cancels the capture. The repeat must not start then.
        if ((s = State<SpinState>(w)) && s->tracking) SetTimer(w, kSpinTimer, kSpinDelay, nullptr);
        return 0;
    case WM_TIMER:
        if (s && wp == kSpinTimer && s->tracking && s->pressed) {
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(w, &p);
            RECT c = Client(w);
            // Steps pause while the pointer is off the pressed half, but the timer keeps running,
            // so they resume when it returns. The time held goes on counting meanwhile.
            bool over = PtInRect(&c, p) && ((p.y < c.bottom / 2) == (s->pressed > 0));
            if (over) SpinStep(w, s->pressed);
            if ((s = State<SpinState>(w)) && s->tracking)
                SetTimer(w, kSpinTimer, kSpinRepeat, nullptr);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s && s->tracking) {
            SpinRelease(w, s);
            if (GetCapture() == w) ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (s && s->tracking) SpinRelease(w, s);
        return 0;
    case UDM_SETRANGE:
        if (s) {
            // The upper limit is in the low word and the lower limit in the high word, both
            // signed. The position is pulled into the new range without telling the owner.
            s->hi = (SHORT)LOWORD(lp);
            s->lo = (SHORT)HIWORD(lp);
            s->pos = std::clamp(s->pos, std::min(s->lo, s->hi), std::max(s->lo, s->hi));
        }
        return 0;
    case UDM_GETRANGE: return s ? (LRESULT)MAKELONG((WORD)s->hi, (WORD)s->lo) : 0;
    case UDM_SETRANGE32:
        if (s) {
            s->lo = (int)(intptr_t)wp;
            s->hi = (int)lp;
            s->pos = std::clamp(s->pos, std::min(s->lo, s->hi), std::max(s->lo, s->hi));
        }
        return 0;
    case UDM_GETRANGE32:
        if (s && wp) *(int*)wp = s->lo;
        if (s && lp) *(int*)lp = s->hi;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        if (!s) return 0;
        int old = s->pos;
        int p = msg == UDM_SETPOS ? (SHORT)LOWORD(lp) : (int)lp;
        s->pos = std::clamp(p, std::min(s->lo, s->hi), std::max(s->lo, s->hi));
        return msg == UDM_SETPOS ? (LRESULT)(SHORT)old : (LRESULT)old;
    }
    // A high word of 1 reports failure, while a valid answer has 0 there.
    case UDM_GETPOS: return s ? (LRESULT)MAKELONG((WORD)s->pos, 0) : MAKELONG(0, 1);
    case UDM_GETPOS32:
        // The flag reports an error: it is TRUE when there is no position to return.
        if (lp) *(BOOL*)lp = s == nullptr;
        return s ? s->pos : 0;
    case UDM_SETBUDDY: {
        if (!s) return 0;
        HWND old = s->buddy;
        s->buddy = (HWND)wp;
        return (LRESULT)old;
    }
    case UDM_GETBUDDY: return s ? (LRESULT)s->buddy : 0;
    case UDM_SETACCEL: {
        auto* a = (const UDACCEL*)lp;
        // Takes 1 to 64 entries and copies them; with any other count the present table stays.
        if (!s || !a || wp == 0 || wp > 64) return FALSE;
        s->accel.assign(a, a + wp);
        return TRUE;
    }
    case UDM_GETACCEL: {
        if (!s) return 0;
        auto* a = (UDACCEL*)lp;
        // Copies no more entries than the caller has room for but returns the full count, so a
        // call with a null array asks for the size.
        size_t k = std::min<size_t>((size_t)wp, s->accel.size());
        for (size_t i = 0; a && i < k; ++i) a[i] = s->accel[i];
        return (LRESULT)s->accel.size();
    }
    default: break;
    }
    return DefWindowProc(w, msg, wp, lp);
}

}  // namespace

void RegisterUpDownClass()
{
    RegisterControlClass(UPDOWN_CLASS, SpinProc, 0, ReleaseControlState<SpinState>);
}

}  // namespace plat
