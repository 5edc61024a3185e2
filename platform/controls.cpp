// controls.cpp - the standard controls: STATIC, BUTTON, EDIT, LISTBOX and
// the up-down (spin) control, one file each (ctl_*.cpp); here what they
// share and their registration.
//
// Each control keeps its state in a record behind window slot 0, made on
// WM_NCCREATE and freed on WM_NCDESTROY.  Notifications go to the parent as
// WM_COMMAND (control id, code; the control's handle) or WM_NOTIFY.  A
// notification can run anything, the control's own destruction included,
// so after one a procedure looks at its record again only while the window
// lives.
//
// Looks are approximate (a 3-D face, monochrome text); behaviour follows
// the classic controls: auto check boxes and radio groups, an edit field
// with a caret, selection, clipboard and (multi-line) CR LF lines, a list
// box that sorts ignoring case, selects one item or an extended range and
// can be drawn by its owner, and an up-down control that asks its owner
// before each step and steps faster the longer it is held.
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

void Notify(HWND w, WORD code)
{
    if (Live(w) && w->parent) SendTo(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code), (LPARAM)w);
}

HFONT UseFont(HFONT f)
{
    return f ? f : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

TEXTMETRIC Metrics(HFONT font)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, UseFont(font));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return tm;
}

int TextWidth(HFONT font, const char* s, int n)
{
    if (n <= 0) return 0;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, UseFont(font));
    SIZE sz{0, 0};
    GetTextExtentPoint32(dc, s, n, &sz);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return sz.cx;
}

RECT Client(HWND w)
{
    RECT r;
    GetClientRect(w, &r);
    return r;
}

void Redraw(HWND w)
{
    if (Live(w)) InvalidateRect(w, nullptr, FALSE);
}

std::vector<WindowObj*> Siblings(WindowObj* w)
{
    std::vector<WindowObj*> c = w->parent ? w->parent->children : std::vector<WindowObj*>{w};
    std::sort(c.begin(), c.end(), [](WindowObj* a, WindowObj* b) { return a->serial < b->serial; });
    return c;
}

bool CopyText(HWND owner, const std::string& text)
{
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
    bool ok = false;
    if (h) {
        if (char* p = (char*)GlobalLock(h)) {
            memcpy(p, text.data(), text.size());
            GlobalUnlock(h);
            ok = SetClipboardData(CF_TEXT, h) != nullptr;
        }
        if (!ok) GlobalFree(h);
    }
    CloseClipboard();
    return ok;
}

bool PasteText(HWND owner, std::string* out)
{
    if (!OpenClipboard(owner)) return false;
    bool ok = false;
    if (auto h = (HGLOBAL)GetClipboardData(CF_TEXT)) {
        if (const char* p = (const char*)GlobalLock(h)) {
            out->assign(p, strnlen(p, GlobalSize(h)));
            GlobalUnlock(h);
            ok = true;
        }
    }
    CloseClipboard();
    return ok;
}

void RegisterControlClass(const char* name, WNDPROC proc, UINT style, void (*release)(WindowObj*),
                          HCURSOR cursor)
{
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = 4;
    wc.hCursor = cursor;
    wc.lpszClassName = name;
    RegisterSystemClass(wc, release);
}

void ControlsInit()
{
    RegisterStaticClass();
    RegisterButtonClass();
    RegisterEditClass();
    RegisterListBoxClass();
    RegisterUpDownClass();
}

}  // namespace plat
