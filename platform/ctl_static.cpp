// ctl_static.cpp - the static control: a text, a frame or an icon that takes no input.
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

// The font is all the control stores for itself; the text lives in the window and the style bits
// are read on each paint.
struct StaticState {
    HFONT font = nullptr;
};

LRESULT CALLBACK StaticProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_NCCREATE: Attach<StaticState>(w); break;
    case WM_NCDESTROY: Detach<StaticState>(w); break;
    // Lets the mouse through to the window underneath, so a label takes no clicks.
    case WM_NCHITTEST: return HTTRANSPARENT;
    // Tells the dialog manager that this is a label: PressControl then passes a mnemonic on to the
    // next control that can take the focus.
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETFONT:
        if (auto* s = State<StaticState>(w)) s->font = (HFONT)wp;
        if (lp) Redraw(w);
        return 0;
    case WM_GETFONT: return State<StaticState>(w) ? (LRESULT)State<StaticState>(w)->font : 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
        // The default handling runs first so that the repaint sees the new text or state. The
        // invalidation asks for an erase because WM_PAINT draws the text transparently, and the
        // old letters would otherwise show through.
        LRESULT r = DefWindowProc(w, msg, wp, lp);
        InvalidateRect(w, nullptr, TRUE);
        return r;
    }
    case WM_ERASEBKGND: {
        RECT r = Client(w);
        FillRect((HDC)wp, &r, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        if (dc) {
            auto* s = State<StaticState>(w);
            HGDIOBJ old = SelectObject(dc, UseFont(s ? s->font : nullptr));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, SysColor(IsWindowEnabled(w) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
            RECT r = Client(w);
            // The text wraps at the control's width; centre is tested before right, and left is
            // the fallback.
            UINT fmt = DT_WORDBREAK | ((w->style & SS_CENTER)  ? DT_CENTER
                                       : (w->style & SS_RIGHT) ? DT_RIGHT
                                                               : DT_LEFT);
            if (w->style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
            DrawText(dc, w->text.c_str(), -1, &r, fmt);
            SelectObject(dc, old);
        }
        // Ends the paint even when BeginPaint gave no device context.
        EndPaint(w, &ps);
        return 0;
    }
    default: break;
    }
    return DefWindowProc(w, msg, wp, lp);
}

}  // namespace

void RegisterStaticClass()
{
    RegisterControlClass("STATIC", StaticProc, 0, ReleaseControlState<StaticState>);
}

}  // namespace plat
