// ctl_button.cpp - the button control: push buttons, check boxes, radio buttons and group boxes.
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

// Runs the button window class, all its types from one procedure, and draws them. Mouse, keyboard
// and focus messages change the flags in a per-window ButtonState and ask for a repaint;
// PaintButton later draws from those flags. A completed press by mouse, by Space or by BM_CLICK
// ends in ButtonClick, which updates the check of the auto types and then sends BN_CLICKED. That
// notification comes last because the parent may destroy the window while handling it.
struct ButtonState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focus = false;
    // Set from a left press until release or loss of capture. It is separate from pushed, which
    // goes false whenever the held pointer leaves the button.
    bool tracking = false;
    HFONT font = nullptr;
};

// The type is a number in the low style bits, not a set of flags, so compare it with == after
// masking.
DWORD ButtonType(HWND w)
{
    return w->style & BS_TYPEMASK;
}

// Draws the same two-stroke tick three times, each a pixel lower, to make it thick. From (0,0) the
// first runs (2,4), (4,6), (9,1).
void DrawCheckMark(HDC dc, int x, int y)
{
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (int d = 0; d < 3; ++d) {
        MoveToEx(dc, x + 2, y + 4 + d, nullptr);
        LineTo(dc, x + 4, y + 6 + d);
        LineTo(dc, x + 9, y + 1 + d);
    }
    SelectObject(dc, old);
}

// Each type fills its own background, since WM_ERASEBKGND is answered without painting; an
// owner-drawn button leaves even that to its parent.
void PaintButton(HWND w, HDC dc)
{
    auto* s = State<ButtonState>(w);
    if (!s) return;
    RECT r = Client(w);
    DWORD type = ButtonType(w);
    bool enabled = IsWindowEnabled(w) != 0;
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = (UINT)w->id;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (s->pushed ? ODS_SELECTED : 0u) | (s->focus ? ODS_FOCUS : 0u) |
                        (enabled ? 0u : ODS_DISABLED);
        dis.hwndItem = w;
        dis.hDC = dc;
        dis.rcItem = r;
        if (w->parent) SendTo(w->parent, WM_DRAWITEM, (WPARAM)w->id, (LPARAM)&dis);
        return;
    }
    HGDIOBJ oldf = SelectObject(dc, UseFont(s->font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, SysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    switch (type) {
    case BS_GROUPBOX: {
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        // The frame's top edge runs through the middle of the title: with a text height of 16 it
        // lies 8 pixels down.
        RECT frame{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
        RECT shadow{frame.left, frame.top, frame.right - 1, frame.bottom - 1};
        RECT light{frame.left + 1, frame.top + 1, frame.right, frame.bottom};
        HGDIOBJ oldb = SelectObject(dc, GetStockObject(NULL_BRUSH));
        HPEN dark = CreatePen(PS_SOLID, 1, SysColor(COLOR_BTNSHADOW));
        // White goes first, one pixel right and down, then the dark rectangle over it, giving an
        // etched line. The null brush keeps both from filling the inside.
        HGDIOBJ oldp = SelectObject(dc, GetStockObject(WHITE_PEN));
        Rectangle(dc, light.left, light.top, light.right, light.bottom);
        SelectObject(dc, dark);
        Rectangle(dc, shadow.left, shadow.top, shadow.right, shadow.bottom);
        // The old pen goes back before DeleteObject, as a pen must not be deleted while a DC has
        // it selected.
        SelectObject(dc, oldp);
        SelectObject(dc, oldb);
        DeleteObject(dark);
        if (!w->text.empty()) {
            RECT tr{r.left + kGroupTitleInset, r.top, r.right - kGroupTitleInset,
                    r.top + tm.tmHeight};
            // DT_CALCRECT draws nothing but fits tr to the title, so the fill below breaks the
            // frame line only behind the text and two pixels either side.
            DrawText(dc, w->text.c_str(), -1, &tr, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
            RECT bg{tr.left - 2, tr.top, tr.right + 2, tr.bottom};
            FillRect(dc, &bg, GetSysColorBrush(COLOR_BTNFACE));
            DrawText(dc, w->text.c_str(), -1, &tr, DT_LEFT | DT_SINGLELINE);
        }
        break;
    }
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        int y = (r.top + r.bottom - 13) / 2;
        RECT box{r.left, y, r.left + 13, y + 13};
        bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        HBRUSH bg = GetSysColorBrush(s->pushed || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
        if (radio) {
            HGDIOBJ ob = SelectObject(dc, bg);
            HPEN dark = CreatePen(PS_SOLID, 1, SysColor(COLOR_BTNSHADOW));
            HGDIOBJ op = SelectObject(dc, dark);
            Ellipse(dc, box.left, box.top, box.right, box.bottom);
            SelectObject(dc, op);
            DeleteObject(dark);
            if (s->check) {
                // The value returned here is bg, so it is dropped; ob is what the DC gets back.
                SelectObject(dc, GetStockObject(BLACK_BRUSH));
                HGDIOBJ np = SelectObject(dc, GetStockObject(NULL_PEN));
                Ellipse(dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
                SelectObject(dc, np);
            }
            SelectObject(dc, ob);
        } else {
            FillRect(dc, &box, bg);
            DrawBevel(dc, box, true);
            if (s->check) DrawCheckMark(dc, box.left + 1, box.top + 1);
        }
        RECT tr{r.left + kCheckLabelLeft, r.top, r.right, r.bottom};
        DrawText(dc, w->text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (s->focus) {
            RECT fr = tr;
            DrawText(dc, w->text.c_str(), -1, &fr, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
            // The measured rectangle starts at the top, so it is centred again by hand: client
            // height 20 and h 16 give top 1 and bottom 19.
            int h = fr.bottom - fr.top;
            fr.top = (r.top + r.bottom - h) / 2 - 1;
            fr.bottom = fr.top + h + 2;
            fr.left -= 1;
            fr.right += 1;
            DrawFocusRect(dc, &fr);
        }
        break;
    }
    default: {  // push buttons
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        RECT b = r;
        bool def = type == BS_DEFPUSHBUTTON;
        if (def || s->focus) {
            HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
            HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
            Rectangle(dc, b.left, b.top, b.right, b.bottom);
            SelectObject(dc, op);
            SelectObject(dc, ob);
            InflateRect(&b, -1, -1);
        }
        DrawBevel(dc, b, s->pushed);
        RECT tr = b;
        if (s->pushed) OffsetRect(&tr, 1, 1);
        DrawText(dc, w->text.c_str(), -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (s->focus) {
            RECT fr = b;
            InflateRect(&fr, -3, -3);
            DrawFocusRect(dc, &fr);
        }
        break;
    }
    }
    SelectObject(dc, oldf);
}

// The non-auto types only notify; their check changes through BM_SETCHECK. The auto types change
// theirs first, so the parent can already read the new value in BN_CLICKED.
void ButtonClick(HWND w)
{
    auto* s = State<ButtonState>(w);
    if (!s) return;
    DWORD type = ButtonType(w);
    if (type == BS_AUTOCHECKBOX) {
        s->check = s->check ? BST_UNCHECKED : BST_CHECKED;
        Redraw(w);
    } else if (type == BS_AUTORADIOBUTTON) {
        // Checked alone within its group of auto radio buttons.
        std::vector<WindowObj*> sib = Siblings(w);
        size_t i = (size_t)(std::find(sib.begin(), sib.end(), w) - sib.begin());
        // A group runs from the nearest WS_GROUP sibling at or before w to the one before the next
        // WS_GROUP. With that style on siblings 2 and 5 and w at 3, a is 2 and b is 4.
        size_t a = i, b = i;
        while (a > 0 && !(sib[a]->style & WS_GROUP)) --a;
        while (b + 1 < sib.size() && !(sib[b + 1]->style & WS_GROUP)) ++b;
        for (size_t k = a; k <= b; ++k)
            if (sib[k] != w && strcasecmp(sib[k]->cls->name.c_str(), "BUTTON") == 0 &&
                ButtonType(sib[k]) == BS_AUTORADIOBUTTON)
                SendTo(sib[k], BM_SETCHECK, BST_UNCHECKED, 0);
        s->check = BST_CHECKED;
        Redraw(w);
    }
    Notify(w, BN_CLICKED);
}

bool InClient(HWND w, LPARAM lp)
{
    // Under capture the pointer may be left of or above the window, so the coordinates must be
    // read as signed.
    RECT r = Client(w);
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    return PtInRect(&r, p) != 0;
}

LRESULT CALLBACK ButtonProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* s = State<ButtonState>(w);
    DWORD type = Live(w) ? ButtonType(w) : 0;
    switch (msg) {
    case WM_NCCREATE: Attach<ButtonState>(w); break;
    // Detach also zeroes slot 0, so a later ReleaseControlState would delete a null pointer, which
    // does nothing.
    case WM_NCDESTROY: Detach<ButtonState>(w); break;
    case WM_NCHITTEST:
        // Lets the mouse reach the controls that lie inside the frame.
        if (type == BS_GROUPBOX) return HTTRANSPARENT;
        break;
    case WM_GETDLGCODE:
        switch (type) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
        }
    case WM_SETFONT:
        if (s) s->font = (HFONT)wp;
        if (lp) Redraw(w);
        return 0;
    case WM_GETFONT: return s ? (LRESULT)s->font : 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
        LRESULT r = DefWindowProc(w, msg, wp, lp);
        Redraw(w);
        return r;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PaintWith(w, PaintButton);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (s) {
            s->focus = msg == WM_SETFOCUS;
            // Space held down when focus goes: its key-up will arrive elsewhere, so the press is
            // dropped without a click. A mouse press is left to the capture messages.
            if (!s->focus && s->pushed && !s->tracking) s->pushed = false;
        }
        Redraw(w);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!s || type == BS_GROUPBOX) return 0;
        SetFocus(w);
        // SetFocus sends messages that may destroy the window and free s, so this test must
        // precede any use of it.
        if (!Live(w)) return 0;
        SetCapture(w);
        s->tracking = true;
        s->pushed = true;
        Redraw(w);
        return 0;
    case WM_MOUSEMOVE:
        if (s && s->tracking && GetCapture() == w) {
            bool in = InClient(w, lp);
            if (in != s->pushed) {
                s->pushed = in;
                Redraw(w);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (s && s->tracking) {
            bool in = InClient(w, lp);
            // Cleared before ReleaseCapture, so that the WM_CAPTURECHANGED it causes finds no
            // press to cancel.
            s->tracking = false;
            s->pushed = false;
            if (GetCapture() == w) ReleaseCapture();
            Redraw(w);
            if (in) ButtonClick(w);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (s && s->tracking) {
            s->tracking = false;
            s->pushed = false;
            Redraw(w);
        }
        return 0;
    case WM_KEYDOWN:
        // Bit 30 of lp means the key was already down, so auto-repeat does not press again.
        if (s && wp == VK_SPACE && type != BS_GROUPBOX && !(lp & (LPARAM(1) << 30))) {
            s->pushed = true;
            Redraw(w);
        }
        return 0;
    case WM_KEYUP:
        // Without the pushed test, a Space pressed in another window and released here would
        // click.
        if (s && wp == VK_SPACE && s->pushed) {
            s->pushed = false;
            Redraw(w);
            ButtonClick(w);
        }
        return 0;
    case WM_CHAR: return 0;  // Space presses; nothing types into a button
    case BM_GETCHECK: return s ? (LRESULT)s->check : 0;
    case BM_SETCHECK:
        if (s && type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) {
            // The mask keeps the two check bits and drops BST_PUSHED and BST_FOCUS, which
            // BM_GETSTATE mixes in.
            s->check = (UINT)wp & 3;
            Redraw(w);
        }
        return 0;
    case BM_GETSTATE:
        return s ? (LRESULT)(s->check | (s->pushed ? BST_PUSHED : 0u) | (s->focus ? BST_FOCUS : 0u))
                 : 0;
    case BM_SETSTATE:
        if (s) {
            s->pushed = wp != 0;
            Redraw(w);
        }
        return 0;
    case BM_SETSTYLE:
        w->style = (w->style & ~BS_TYPEMASK) | ((DWORD)wp & BS_TYPEMASK);
        if (lp) Redraw(w);
        return 0;
    case BM_CLICK:
        // Clicks without the pressed look, focus or capture; a disabled button ignores it.
        if (IsWindowEnabled(w)) ButtonClick(w);
        return 0;
    default: break;
    }
    return DefWindowProc(w, msg, wp, lp);
}

}  // namespace

void RegisterButtonClass()
{
    RegisterControlClass("BUTTON", ButtonProc, 0, ReleaseControlState<ButtonState>);
}

}  // namespace plat
