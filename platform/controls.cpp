// controls.cpp - the standard controls: STATIC, BUTTON, EDIT, LISTBOX and
// the up-down (spin) control.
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
#include "platform/dialog.h"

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

template <class T> T* State(HWND w)
{
    return Live(w) ? (T*)GetWindowLongPtr(w, 0) : nullptr;
}

template <class T> T* Attach(HWND w)
{
    auto* s = new T;
    SetWindowLongPtr(w, 0, (LONG_PTR)s);
    return s;
}

template <class T> void Detach(HWND w)
{
    delete (T*)GetWindowLongPtr(w, 0);
    SetWindowLongPtr(w, 0, 0);
}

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

// The siblings of a control in creation order (the dialog's tab order).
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

// =====================================================================================
// STATIC

struct StaticState {
    HFONT font = nullptr;
};

LRESULT CALLBACK StaticProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_NCCREATE: Attach<StaticState>(w); break;
    case WM_NCDESTROY: Detach<StaticState>(w); break;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETFONT:
        if (auto* s = State<StaticState>(w)) s->font = (HFONT)wp;
        if (lp) Redraw(w);
        return 0;
    case WM_GETFONT: return State<StaticState>(w) ? (LRESULT)State<StaticState>(w)->font : 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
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
            UINT fmt = DT_WORDBREAK | ((w->style & SS_CENTER)  ? DT_CENTER
                                       : (w->style & SS_RIGHT) ? DT_RIGHT
                                                               : DT_LEFT);
            if (w->style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
            DrawText(dc, w->text.c_str(), -1, &r, fmt);
            SelectObject(dc, old);
        }
        EndPaint(w, &ps);
        return 0;
    }
    default: break;
    }
    return DefWindowProc(w, msg, wp, lp);
}

// =====================================================================================
// BUTTON

struct ButtonState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focus = false;
    bool tracking = false;
    HFONT font = nullptr;
};

DWORD ButtonType(HWND w)
{
    return w->style & BS_TYPEMASK;
}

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
        RECT frame{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
        RECT shadow{frame.left, frame.top, frame.right - 1, frame.bottom - 1};
        RECT light{frame.left + 1, frame.top + 1, frame.right, frame.bottom};
        HGDIOBJ oldb = SelectObject(dc, GetStockObject(NULL_BRUSH));
        HPEN dark = CreatePen(PS_SOLID, 1, SysColor(COLOR_BTNSHADOW));
        HGDIOBJ oldp = SelectObject(dc, GetStockObject(WHITE_PEN));
        Rectangle(dc, light.left, light.top, light.right, light.bottom);
        SelectObject(dc, dark);
        Rectangle(dc, shadow.left, shadow.top, shadow.right, shadow.bottom);
        SelectObject(dc, oldp);
        SelectObject(dc, oldb);
        DeleteObject(dark);
        if (!w->text.empty()) {
            RECT tr{r.left + 8, r.top, r.right - 8, r.top + tm.tmHeight};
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
        RECT tr{r.left + 17, r.top, r.right, r.bottom};
        DrawText(dc, w->text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (s->focus) {
            RECT fr = tr;
            DrawText(dc, w->text.c_str(), -1, &fr, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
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
    case WM_NCDESTROY: Detach<ButtonState>(w); break;
    case WM_NCHITTEST:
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
            if (!s->focus && s->pushed && !s->tracking) s->pushed = false;
        }
        Redraw(w);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!s || type == BS_GROUPBOX) return 0;
        SetFocus(w);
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
        if (s && wp == VK_SPACE && type != BS_GROUPBOX && !(lp & (LPARAM(1) << 30))) {
            s->pushed = true;
            Redraw(w);
        }
        return 0;
    case WM_KEYUP:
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
        if (IsWindowEnabled(w)) ButtonClick(w);
        return 0;
    default: break;
    }
    return DefWindowProc(w, msg, wp, lp);
}

// =====================================================================================
// EDIT

constexpr int kEditMargin = 2;
constexpr int kEditDefaultLimit = 30000;

struct EditState {
    std::string text;
    int anchor = 0, caret = 0;
    int scroll_x = 0;    // pixels
    int first_line = 0;  // multi-line
    int limit = kEditDefaultLimit;
    bool modified = false;
    bool focus = false;
    bool dragging = false;
    HFONT font = nullptr;
};

bool Multi(HWND w)
{
    return (w->style & ES_MULTILINE) != 0;
}

struct LineSpan {
    int start, end;  // end before the line break
};

std::vector<LineSpan> Lines(const std::string& t)
{
    std::vector<LineSpan> out;
    int start = 0, n = (int)t.size();
    for (int i = 0; i < n; ++i)
        if (t[(size_t)i] == '\r' && i + 1 < n && t[(size_t)i + 1] == '\n') {
            out.push_back(LineSpan{start, i});
            start = i + 2;
            ++i;
        }
    out.push_back(LineSpan{start, n});
    return out;
}

int LineIndexOf(const std::vector<LineSpan>& ls, int pos)
{
    for (size_t i = 0; i + 1 < ls.size(); ++i)
        if (pos <= ls[i].end) return (int)i;
    return (int)ls.size() - 1;
}

// Text typed or pasted, in the form the field keeps: CR LF line breaks in a
// multi-line field; a single-line field keeps the first line only.
std::string Normalise(HWND w, const std::string& in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '\r' || c == '\n') {
            if (!Multi(w)) break;
            out += "\r\n";
            if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
            continue;
        }
        out += c;
    }
    return out;
}

int LineHeight(EditState* s)
{
    return std::max<int>(1, Metrics(s->font).tmHeight);
}

// Client position of a text position's caret.
POINT CaretPoint(HWND w, EditState* s, int pos)
{
    std::vector<LineSpan> ls = Lines(s->text);
    int l = LineIndexOf(ls, pos);
    int x = kEditMargin +
            TextWidth(s->font, s->text.data() + ls[(size_t)l].start, pos - ls[(size_t)l].start) -
            s->scroll_x;
    int lh = LineHeight(s);
    int y = Multi(w) ? 1 + (l - s->first_line) * lh : std::max(0, (int)(Client(w).bottom - lh) / 2);
    return POINT{x, y};
}

int PositionAt(HWND w, EditState* s, POINT p)
{
    std::vector<LineSpan> ls = Lines(s->text);
    int l = 0;
    if (Multi(w))
        l = std::clamp(s->first_line + (int)(p.y - 1) / LineHeight(s), 0, (int)ls.size() - 1);
    const LineSpan& sp = ls[(size_t)l];
    int x = p.x + s->scroll_x - kEditMargin;
    int best = sp.start, prev_w = 0;
    for (int i = sp.start + 1; i <= sp.end; ++i) {
        int wdt = TextWidth(s->font, s->text.data() + sp.start, i - sp.start);
        if (x >= (prev_w + wdt) / 2) best = i;
        prev_w = wdt;
    }
    return best;
}

void UpdateScrollBar(HWND w, EditState* s)
{
    if (!(w->style & WS_VSCROLL) || !Multi(w)) return;
    int n = (int)Lines(s->text).size();
    SetScrollRange(w, SB_VERT, 0, std::max(0, n - 1), FALSE);
    SetScrollPos(w, SB_VERT, s->first_line, TRUE);
}

void ShowCaretAt(HWND w, EditState* s)
{
    if (!s->focus) return;
    POINT p = CaretPoint(w, s, s->caret);
    SetCaretPos(p.x, p.y);
}

void EnsureCaretVisible(HWND w, EditState* s)
{
    RECT c = Client(w);
    int width = std::max<int>(1, c.right - 2 * kEditMargin);
    bool moved = false;
    if (Multi(w)) {
        int rows = std::max<int>(1, (c.bottom - 2) / LineHeight(s));
        int l = LineIndexOf(Lines(s->text), s->caret);
        if (l < s->first_line)
            s->first_line = l, moved = true;
        else if (l >= s->first_line + rows)
            s->first_line = l - rows + 1, moved = true;
    }
    POINT p = CaretPoint(w, s, s->caret);
    int x = p.x - kEditMargin;
    if (x < 0) {
        s->scroll_x = std::max(0, s->scroll_x + x - width / 4);
        moved = true;
    } else if (x > width - 1) {
        s->scroll_x += x - width + 1 + width / 4;
        moved = true;
    }
    if (moved) {
        Redraw(w);
        UpdateScrollBar(w, s);
    }
    ShowCaretAt(w, s);
}

void EditChanged(HWND w, EditState* s)
{
    Redraw(w);
    UpdateScrollBar(w, s);
    EnsureCaretVisible(w, s);
}

std::pair<int, int> Sel(EditState* s)
{
    return {std::min(s->anchor, s->caret), std::max(s->anchor, s->caret)};
}

// Replaces the selection; by the user it obeys read-only, digits-only and
// the limit (the part that does not fit is dropped, with a beep).
bool EditReplace(HWND w, EditState* s, const std::string& raw, bool user)
{
    if (user && (w->style & ES_READONLY)) {
        MessageBeep(0);
        return false;
    }
    std::string t = Normalise(w, raw);
    if (user && (w->style & ES_NUMBER))
        for (char c : t)
            if (!isdigit((unsigned char)c)) {
                MessageBeep(0);
                return false;
            }
    auto [lo, hi] = Sel(s);
    if (user) {
        long room = (long)s->limit - ((long)s->text.size() - (hi - lo));
        if ((long)t.size() > room) {
            size_t keep = (size_t)std::max(0L, room);
            if (keep > 0 && keep < t.size() && t[keep - 1] == '\r')
                --keep;  // never half a line break
            t.resize(keep);
            MessageBeep(0);
            if (t.empty()) {
                Notify(w, EN_MAXTEXT);
                return false;
            }
        }
    }
    s->text.replace((size_t)lo, (size_t)(hi - lo), t);
    s->anchor = s->caret = lo + (int)t.size();
    s->modified = true;
    EditChanged(w, s);
    Notify(w, EN_CHANGE);
    return true;
}

// One character left or right of pos, a CR LF counting as one.
int StepChar(const std::string& t, int pos, int dir)
{
    if (dir < 0) {
        if (pos <= 0) return 0;
        if (pos >= 2 && t[(size_t)pos - 2] == '\r' && t[(size_t)pos - 1] == '\n') return pos - 2;
        return pos - 1;
    }
    if (pos >= (int)t.size()) return (int)t.size();
    if (t[(size_t)pos] == '\r' && pos + 1 < (int)t.size() && t[(size_t)pos + 1] == '\n')
        return pos + 2;
    return pos + 1;
}

void EditMove(HWND w, EditState* s, int to, bool extend)
{
    s->caret = std::clamp(to, 0, (int)s->text.size());
    if (!extend) s->anchor = s->caret;
    Redraw(w);
    EnsureCaretVisible(w, s);
}

void EditKey(HWND w, EditState* s, int vk)
{
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    std::vector<LineSpan> ls = Lines(s->text);
    int l = LineIndexOf(ls, s->caret);
    auto [lo, hi] = Sel(s);
    switch (vk) {
    case VK_LEFT:
        if (!shift && lo != hi)
            EditMove(w, s, lo, false);
        else
            EditMove(w, s, StepChar(s->text, s->caret, -1), shift);
        break;
    case VK_RIGHT:
        if (!shift && lo != hi)
            EditMove(w, s, hi, false);
        else
            EditMove(w, s, StepChar(s->text, s->caret, 1), shift);
        break;
    case VK_HOME: EditMove(w, s, ctrl ? 0 : ls[(size_t)l].start, shift); break;
    case VK_END: EditMove(w, s, ctrl ? (int)s->text.size() : ls[(size_t)l].end, shift); break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        if (!Multi(w)) break;
        int rows = std::max<int>(1, (Client(w).bottom - 2) / LineHeight(s));
        int d = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -rows : rows;
        int nl = std::clamp(l + d, 0, (int)ls.size() - 1);
        POINT p = CaretPoint(w, s, s->caret);
        p.y = 1 + (nl - s->first_line) * LineHeight(s);
        int save_first = s->first_line;
        int pos = PositionAt(w, s, p);
        s->first_line = save_first;
        EditMove(w, s, pos, shift);
        break;
    }
    case VK_DELETE:
        if (shift) {
            SendTo(w, WM_CUT, 0, 0);
        } else if (lo != hi) {
            EditReplace(w, s, "", true);
        } else if (s->caret < (int)s->text.size() && !(w->style & ES_READONLY)) {
            s->anchor = StepChar(s->text, s->caret, 1);
            EditReplace(w, s, "", true);
        }
        break;
    case VK_INSERT:
        if (shift)
            SendTo(w, WM_PASTE, 0, 0);
        else if (ctrl)
            SendTo(w, WM_COPY, 0, 0);
        break;
    default: break;
    }
}

void EditChar(HWND w, EditState* s, int ch)
{
    switch (ch) {
    case 8: {
        auto [lo, hi] = Sel(s);
        if (lo == hi) {
            if (s->caret == 0) return;
            s->anchor = StepChar(s->text, s->caret, -1);
        }
        EditReplace(w, s, "", true);
        return;
    }
    case 3: SendTo(w, WM_COPY, 0, 0); return;
    case 22: SendTo(w, WM_PASTE, 0, 0); return;
    case 24: SendTo(w, WM_CUT, 0, 0); return;
    case 13:
    case 10:
        if (Multi(w)) EditReplace(w, s, "\r\n", true);
        return;
    default:
        if (ch >= 32 && ch != 127) EditReplace(w, s, std::string(1, (char)ch), true);
        return;
    }
}

void PaintEdit(HWND w, HDC dc)
{
    auto* s = State<EditState>(w);
    if (!s) return;
    RECT c = Client(w);
    bool enabled = IsWindowEnabled(w) != 0;
    COLORREF bg = SysColor(enabled && !(w->style & ES_READONLY) ? COLOR_WINDOW : COLOR_BTNFACE);
    HBRUSH bgb = CreateSolidBrush(bg);
    FillRect(dc, &c, bgb);
    DeleteObject(bgb);
    HGDIOBJ oldf = SelectObject(dc, UseFont(s->font));
    std::vector<LineSpan> ls = Lines(s->text);
    auto [lo, hi] = Sel(s);
    bool show_sel = s->focus && lo != hi;
    int first = Multi(w) ? s->first_line : 0;
    for (int l = first; l < (int)ls.size(); ++l) {
        POINT p = CaretPoint(w, s, ls[(size_t)l].start);
        if (p.y >= c.bottom) break;
        const LineSpan& sp = ls[(size_t)l];
        // Three runs: before, inside and after the selection.
        int cuts[4] = {sp.start, std::clamp(lo, sp.start, sp.end), std::clamp(hi, sp.start, sp.end),
                       sp.end};
        int x = p.x;
        for (int k = 0; k < 3; ++k) {
            int n = cuts[k + 1] - cuts[k];
            if (n <= 0) continue;
            bool selected = show_sel && k == 1;
            SetBkMode(dc, selected ? OPAQUE : TRANSPARENT);
            SetBkColor(dc, SysColor(COLOR_HIGHLIGHT));
            SetTextColor(dc, SysColor(selected  ? COLOR_HIGHLIGHTTEXT
                                      : enabled ? COLOR_WINDOWTEXT
                                                : COLOR_GRAYTEXT));
            TextOut(dc, x, p.y, s->text.data() + cuts[k], n);
            x += TextWidth(s->font, s->text.data() + cuts[k], n);
        }
        if (!Multi(w)) break;
    }
    SelectObject(dc, oldf);
}

void EditScroll(HWND w, EditState* s, int code, int pos)
{
    int n = (int)Lines(s->text).size();
    int rows = std::max<int>(1, (Client(w).bottom - 2) / LineHeight(s));
    int f = s->first_line;
    switch (code) {
    case SB_LINEUP: --f; break;
    case SB_LINEDOWN: ++f; break;
    case SB_PAGEUP: f -= rows; break;
    case SB_PAGEDOWN: f += rows; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: f = pos; break;
    default: return;
    }
    f = std::clamp(f, 0, std::max(0, n - 1));
    if (f != s->first_line) {
        s->first_line = f;
        Redraw(w);
        UpdateScrollBar(w, s);
        ShowCaretAt(w, s);
    }
}

LRESULT CALLBACK EditProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* s = State<EditState>(w);
    switch (msg) {
    case WM_NCCREATE: {
        s = Attach<EditState>(w);
        auto* cs = (const CREATESTRUCT*)lp;
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            s->text = Normalise(w, cs->lpszName);
        return TRUE;
    }
    case WM_NCDESTROY: Detach<EditState>(w); return 0;
    case WM_CREATE: UpdateScrollBar(w, s); return 0;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        auto* m = (const MSG*)lp;
        if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN && Multi(w) &&
            (w->style & ES_WANTRETURN))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETFONT:
        if (s) s->font = (HFONT)wp;
        if (lp) Redraw(w);
        return 0;
    case WM_GETFONT: return s ? (LRESULT)s->font : 0;
    case WM_SETTEXT:
        if (!s) return FALSE;
        s->text = Normalise(w, lp ? (const char*)lp : "");
        s->anchor = s->caret = 0;
        s->scroll_x = 0;
        s->first_line = 0;
        s->modified = false;
        EditChanged(w, s);
        // A multi-line field does not report text set by the program.
        if (!Multi(w)) Notify(w, EN_CHANGE);
        return TRUE;
    case WM_GETTEXT: {
        auto* buf = (char*)lp;
        int size = (int)wp;
        if (!s || !buf || size <= 0) return 0;
        int n = std::min<int>((int)s->text.size(), size - 1);
        memcpy(buf, s->text.data(), (size_t)n);
        buf[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH: return s ? (LRESULT)s->text.size() : 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PaintWith(w, PaintEdit);
    case WM_SIZE:
        if (s) EnsureCaretVisible(w, s);
        return 0;
    case WM_ENABLE: Redraw(w); return 0;
    case WM_SETFOCUS:
        if (!s) return 0;
        s->focus = true;
        CreateCaret(w, nullptr, 1, LineHeight(s));
        ShowCaretAt(w, s);
        ShowCaret(w);
        Redraw(w);
        return 0;
    case WM_KILLFOCUS:
        if (!s) return 0;
        s->focus = false;
        DestroyCaret();
        Redraw(w);
        return 0;
    case WM_KEYDOWN:
        if (s) EditKey(w, s, (int)wp);
        return 0;
    case WM_CHAR:
        for (int i = 0, n = std::max(1, (int)LOWORD(lp)); i < n && State<EditState>(w); ++i)
            EditChar(w, State<EditState>(w), (int)(wp & 0xFF));
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(w);
        s = State<EditState>(w);
        if (!s) return 0;
        int pos = PositionAt(w, s, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        EditMove(w, s, pos, (wp & MK_SHIFT) != 0);
        SetCapture(w);
        s->dragging = true;
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s && s->dragging && GetCapture() == w)
            EditMove(w, s, PositionAt(w, s, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), true);
        return 0;
    case WM_LBUTTONUP:
        if (s && s->dragging) {
            s->dragging = false;
            if (GetCapture() == w) ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (s) s->dragging = false;
        return 0;
    case WM_VSCROLL:
        if (s) EditScroll(w, s, LOWORD(wp), (SHORT)HIWORD(wp));
        return 0;
    case WM_COPY:
    case WM_CUT: {
        if (!s) return 0;
        auto [lo, hi] = Sel(s);
        if (lo == hi) return 0;
        if (!CopyText(w, s->text.substr((size_t)lo, (size_t)(hi - lo)))) MessageBeep(0);
        if (msg == WM_CUT && (s = State<EditState>(w))) EditReplace(w, s, "", true);
        return 0;
    }
    case WM_PASTE: {
        std::string t;
        if (PasteText(w, &t) && (s = State<EditState>(w))) EditReplace(w, s, t, true);
        return 0;
    }
    case WM_CLEAR:
        if (s) EditReplace(w, s, "", true);
        return 0;
    case EM_GETSEL: {
        if (!s) return 0;
        auto [lo, hi] = Sel(s);
        if (wp) *(DWORD*)wp = (DWORD)lo;
        if (lp) *(DWORD*)lp = (DWORD)hi;
        return MAKELRESULT(std::min(lo, 0xFFFF), std::min(hi, 0xFFFF));
    }
    case EM_SETSEL: {
        if (!s) return 0;
        int n = (int)s->text.size();
        int a = (int)(intptr_t)wp, b = (int)lp;
        if (a < 0) {
            s->anchor = s->caret;
        } else {
            s->anchor = std::clamp(a, 0, n);
            s->caret = b < 0 ? n : std::clamp(b, 0, n);
        }
        Redraw(w);
        EnsureCaretVisible(w, s);
        return 0;
    }
    case EM_REPLACESEL:
        if (s) EditReplace(w, s, lp ? (const char*)lp : "", false);
        return 0;
    case EM_LIMITTEXT:
        if (s) s->limit = wp ? (int)std::min<WPARAM>(wp, 0x3FFFFFFF) : 0x3FFFFFFF;
        return 0;
    case EM_GETLIMITTEXT: return s ? s->limit : 0;
    case EM_GETMODIFY: return s && s->modified;
    case EM_SETMODIFY:
        if (s) s->modified = wp != 0;
        return 0;
    case EM_GETLINECOUNT: return s ? (LRESULT)Lines(s->text).size() : 1;
    case EM_SCROLLCARET:
        if (s) EnsureCaretVisible(w, s);
        return TRUE;
    case EM_SETREADONLY:
        if (wp)
            w->style |= ES_READONLY;
        else
            w->style &= ~ES_READONLY;
        Redraw(w);
        return TRUE;
    default: break;
    }
    return DefWindowProc(w, msg, wp, lp);
}

// =====================================================================================
// LISTBOX

struct ListItem {
    std::string text;
    ULONG_PTR data = 0;
    bool selected = false;  // extended selection
};

struct ListState {
    std::vector<ListItem> items;
    int cur = -1;    // the selected item (single selection)
    int caret = -1;  // the item with the focus
    int anchor = -1;
    int top = 0;
    int item_h = 0;
    bool focus = false;
    bool tracking = false;
    HFONT font = nullptr;
};

bool OwnerDrawn(HWND w)
{
    return (w->style & LBS_OWNERDRAWFIXED) != 0;
}
bool HasStrings(HWND w)
{
    return !OwnerDrawn(w) || (w->style & LBS_HASSTRINGS);
}
bool Extended(HWND w)
{
    return (w->style & LBS_EXTENDEDSEL) != 0;
}

int Rows(HWND w, ListState* s)
{
    return std::max<int>(1, Client(w).bottom / std::max(1, s->item_h));
}

bool IsSelected(HWND w, ListState* s, int i)
{
    if (i < 0 || i >= (int)s->items.size()) return false;
    return Extended(w) ? s->items[(size_t)i].selected : s->cur == i;
}

void ListScrollBar(HWND w, ListState* s)
{
    if (!(w->style & WS_VSCROLL)) return;
    SetScrollRange(w, SB_VERT, 0, std::max(0, (int)s->items.size() - Rows(w, s)), FALSE);
    SetScrollPos(w, SB_VERT, s->top, TRUE);
}

void SetTop(HWND w, ListState* s, int top)
{
    top = std::clamp(top, 0, std::max(0, (int)s->items.size() - Rows(w, s)));
    if (top != s->top) {
        s->top = top;
        Redraw(w);
    }
    ListScrollBar(w, s);
}

void MakeVisible(HWND w, ListState* s, int i)
{
    if (i < 0) return;
    int rows = Rows(w, s);
    if (i < s->top)
        SetTop(w, s, i);
    else if (i >= s->top + rows)
        SetTop(w, s, i - rows + 1);
}

void SetItemHeight(HWND w, ListState* s)
{
    s->item_h = std::max<int>(1, Metrics(s->font).tmHeight);
    if (OwnerDrawn(w) && w->parent) {
        MEASUREITEMSTRUCT mi{};
        mi.CtlType = ODT_LISTBOX;
        mi.CtlID = (UINT)w->id;
        mi.itemWidth = (UINT)Client(w).right;
        mi.itemHeight = (UINT)s->item_h;
        SendTo(w->parent, WM_MEASUREITEM, (WPARAM)w->id, (LPARAM)&mi);
        s->item_h = std::max<int>(1, (int)mi.itemHeight);
    }
}

int ListInsert(HWND w, ListState* s, int at, const char* text, bool sort)
{
    ListItem it;
    if (HasStrings(w))
        it.text = text ? text : "";
    else
        it.data = (ULONG_PTR)text;
    int n = (int)s->items.size();
    if (sort && HasStrings(w)) {
        at = n;
        for (int i = 0; i < n; ++i)
            if (strcasecmp(s->items[(size_t)i].text.c_str(), it.text.c_str()) > 0) {
                at = i;
                break;
            }
    } else if (at < 0 || at > n) {
        if (at > n) return (int)LB_ERR;
        at = n;
    }
    s->items.insert(s->items.begin() + at, std::move(it));
    for (int* p : {&s->cur, &s->caret, &s->anchor})
        if (*p >= at) ++*p;
    ListScrollBar(w, s);
    Redraw(w);
    return at;
}

void ListSelect(HWND w, ListState* s, int i, bool notify, bool extend, bool toggle)
{
    int n = (int)s->items.size();
    if (n == 0) return;
    i = std::clamp(i, 0, n - 1);
    bool changed = false;
    if (Extended(w)) {
        if (toggle) {
            s->items[(size_t)i].selected = !s->items[(size_t)i].selected;
            s->anchor = i;
            changed = true;
        } else {
            if (!extend || s->anchor < 0) s->anchor = i;
            int a = std::min(s->anchor, i), b = std::max(s->anchor, i);
            for (int k = 0; k < n; ++k) {
                bool want = k >= a && k <= b;
                if (s->items[(size_t)k].selected != want) {
                    s->items[(size_t)k].selected = want;
                    changed = true;
                }
            }
        }
    } else if (s->cur != i) {
        s->cur = i;
        changed = true;
    }
    bool caret_moved = s->caret != i;
    s->caret = i;
    MakeVisible(w, s, i);
    if (changed || caret_moved) Redraw(w);
    if (changed && notify && (w->style & LBS_NOTIFY)) Notify(w, LBN_SELCHANGE);
}

void PaintList(HWND w, HDC dc)
{
    auto* s = State<ListState>(w);
    if (!s) return;
    RECT c = Client(w);
    FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
    int rows = Rows(w, s) + 1;
    for (int r = 0; r < rows; ++r) {
        int i = s->top + r;
        if (i >= (int)s->items.size()) break;
        s = State<ListState>(w);
        if (!s || i >= (int)s->items.size()) break;
        RECT ir{0, r * s->item_h, c.right, (r + 1) * s->item_h};
        bool sel = IsSelected(w, s, i);
        bool focus = s->focus && i == s->caret;
        if (OwnerDrawn(w)) {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_LISTBOX;
            dis.CtlID = (UINT)w->id;
            dis.itemID = (UINT)i;
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = (sel ? ODS_SELECTED : 0u) | (focus ? ODS_FOCUS : 0u);
            dis.hwndItem = w;
            dis.hDC = dc;
            dis.rcItem = ir;
            dis.itemData = s->items[(size_t)i].data;
            if (w->parent) SendTo(w->parent, WM_DRAWITEM, (WPARAM)w->id, (LPARAM)&dis);
            continue;
        }
        if (sel) FillRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
        HGDIOBJ oldf = SelectObject(dc, UseFont(s->font));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, SysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT tr{ir.left + 2, ir.top, ir.right, ir.bottom};
        DrawText(dc, s->items[(size_t)i].text.c_str(), -1, &tr,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, oldf);
        if (focus) DrawFocusRect(dc, &ir);
    }
}

int ItemAt(ListState* s, int y)
{
    if (s->items.empty()) return -1;
    int i = s->top + (y < 0 ? -1 : y / std::max(1, s->item_h));
    return std::clamp(i, 0, (int)s->items.size() - 1);
}

LRESULT CALLBACK ListProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* s = State<ListState>(w);
    int n = s ? (int)s->items.size() : 0;
    switch (msg) {
    case WM_NCCREATE: Attach<ListState>(w); break;
    case WM_NCDESTROY: Detach<ListState>(w); return 0;
    case WM_CREATE:
        if (s) {
            SetItemHeight(w, s);
            if ((s = State<ListState>(w))) ListScrollBar(w, s);
        }
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        if (!s) return 0;
        s->font = (HFONT)wp;
        if (!OwnerDrawn(w)) s->item_h = std::max<int>(1, Metrics(s->font).tmHeight);
        ListScrollBar(w, s);
        if (lp) Redraw(w);
        return 0;
    case WM_GETFONT: return s ? (LRESULT)s->font : 0;
    case WM_SIZE:
        if (s) SetTop(w, s, s->top);
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return PaintWith(w, PaintList);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (!s) return 0;
        s->focus = msg == WM_SETFOCUS;
        if (s->focus && s->caret < 0 && n > 0) s->caret = Extended(w) ? 0 : std::max(0, s->cur);
        Redraw(w);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(w);
        s = State<ListState>(w);
        if (!s) return 0;
        int i = ItemAt(s, GET_Y_LPARAM(lp));
        bool dbl = msg == WM_LBUTTONDBLCLK;
        if (i >= 0) {
            bool shift = (wp & MK_SHIFT) != 0, ctrl = (wp & MK_CONTROL) != 0;
            ListSelect(w, s, i, true, Extended(w) && shift, Extended(w) && ctrl && !shift);
        }
        if (!Live(w)) return 0;
        if (dbl) {
            if ((w->style & LBS_NOTIFY) && i >= 0) Notify(w, LBN_DBLCLK);
            return 0;
        }
        SetCapture(w);
        if ((s = State<ListState>(w))) s->tracking = true;
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s && s->tracking && GetCapture() == w && n > 0)
            ListSelect(w, s, ItemAt(s, GET_Y_LPARAM(lp)), true, Extended(w), false);
        return 0;
    case WM_LBUTTONUP:
        if (s && s->tracking) {
            s->tracking = false;
            if (GetCapture() == w) ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (s) s->tracking = false;
        return 0;
    case WM_KEYDOWN: {
        if (!s || n == 0) return 0;
        int rows = Rows(w, s), at = s->caret < 0 ? 0 : s->caret, to;
        switch (wp) {
        case VK_UP: to = at - 1; break;
        case VK_DOWN: to = at + 1; break;
        case VK_PRIOR: to = at - rows + 1; break;
        case VK_NEXT: to = at + rows - 1; break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        default: return 0;
        }
        ListSelect(w, s, to, true, Extended(w) && GetKeyState(VK_SHIFT) < 0, false);
        return 0;
    }
    case WM_CHAR: {
        // A letter moves to the next item that starts with it.
        if (!s || n == 0 || !HasStrings(w) || wp < 32) return 0;
        int ch = tolower((int)(wp & 0xFF));
        for (int k = 1; k <= n; ++k) {
            int i = ((s->caret < 0 ? -1 : s->caret) + k) % n;
            const std::string& t = s->items[(size_t)i].text;
            if (!t.empty() && tolower((unsigned char)t[0]) == ch) {
                ListSelect(w, s, i, true, false, false);
                break;
            }
        }
        return 0;
    }
    case WM_VSCROLL: {
        if (!s) return 0;
        int rows = Rows(w, s);
        switch (LOWORD(wp)) {
        case SB_LINEUP: SetTop(w, s, s->top - 1); break;
        case SB_LINEDOWN: SetTop(w, s, s->top + 1); break;
        case SB_PAGEUP: SetTop(w, s, s->top - rows); break;
        case SB_PAGEDOWN: SetTop(w, s, s->top + rows); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: SetTop(w, s, (SHORT)HIWORD(wp)); break;
        default: break;
        }
        return 0;
    }
    case LB_ADDSTRING:
        return s ? ListInsert(w, s, -1, (const char*)lp, (w->style & LBS_SORT) != 0)
                 : (LRESULT)LB_ERR;
    case LB_INSERTSTRING:
        return s ? ListInsert(w, s, (int)(intptr_t)wp, (const char*)lp, false) : (LRESULT)LB_ERR;
    case LB_DELETESTRING: {
        int i = (int)(intptr_t)wp;
        if (!s || i < 0 || i >= n) return LB_ERR;
        s->items.erase(s->items.begin() + i);
        for (int* p : {&s->cur, &s->caret, &s->anchor})
            if (*p == i)
                *p = -1;
            else if (*p > i)
                --*p;
        SetTop(w, s, s->top);
        Redraw(w);
        return (LRESULT)s->items.size();
    }
    case LB_RESETCONTENT:
        if (s) {
            s->items.clear();
            s->cur = s->caret = s->anchor = -1;
            SetTop(w, s, 0);
            Redraw(w);
        }
        return 0;
    case LB_GETCOUNT: return n;
    case LB_GETTEXT: {
        int i = (int)(intptr_t)wp;
        if (!s || i < 0 || i >= n) return LB_ERR;
        if (!HasStrings(w)) {
            if (lp) memcpy((void*)lp, &s->items[(size_t)i].data, sizeof(ULONG_PTR));
            return (LRESULT)sizeof(ULONG_PTR);
        }
        const std::string& t = s->items[(size_t)i].text;
        if (lp) memcpy((char*)lp, t.c_str(), t.size() + 1);
        return (LRESULT)t.size();
    }
    case LB_GETTEXTLEN: {
        int i = (int)(intptr_t)wp;
        if (!s || i < 0 || i >= n) return LB_ERR;
        return HasStrings(w) ? (LRESULT)s->items[(size_t)i].text.size()
                             : (LRESULT)sizeof(ULONG_PTR);
    }
    case LB_GETCURSEL:
        if (!s) return LB_ERR;
        if (Extended(w)) return s->caret >= 0 ? s->caret : (LRESULT)LB_ERR;
        return s->cur >= 0 ? s->cur : (LRESULT)LB_ERR;
    case LB_SETCURSEL: {
        int i = (int)(intptr_t)wp;
        if (!s || Extended(w)) return LB_ERR;
        if (i < 0 || i >= n) {
            s->cur = -1;
            Redraw(w);
            return LB_ERR;
        }
        s->cur = s->caret = i;
        MakeVisible(w, s, i);
        Redraw(w);
        return i;
    }
    case LB_GETSEL: {
        int i = (int)(intptr_t)wp;
        if (!s || i < 0 || i >= n) return LB_ERR;
        return IsSelected(w, s, i) ? 1 : 0;
    }
    case LB_SETSEL: {
        int i = (int)lp;
        if (!s || !Extended(w) || i >= n) return LB_ERR;
        for (int k = 0; k < n; ++k)
            if (i < 0 || k == i) s->items[(size_t)k].selected = wp != 0;
        if (i >= 0) {
            s->caret = s->anchor = i;
            MakeVisible(w, s, i);
        }
        Redraw(w);
        return LB_OKAY;
    }
    case LB_GETSELCOUNT: {
        if (!s || !Extended(w)) return LB_ERR;
        int c = 0;
        for (const ListItem& it : s->items) c += it.selected;
        return c;
    }
    case LB_FINDSTRINGEXACT: {
        if (!s || n == 0 || !lp) return LB_ERR;
        int start = (int)(intptr_t)wp;
        if (start < -1 || start >= n) start = -1;
        for (int k = 1; k <= n; ++k) {
            int i = (start + k) % n;
            if (HasStrings(w) ? strcasecmp(s->items[(size_t)i].text.c_str(), (const char*)lp) == 0
                              : s->items[(size_t)i].data == (ULONG_PTR)lp)
                return i;
        }
        return LB_ERR;
    }
    case LB_GETITEMDATA: {
        int i = (int)(intptr_t)wp;
        if (!s || i < 0 || i >= n) return LB_ERR;
        return (LRESULT)s->items[(size_t)i].data;
    }
    case LB_SETITEMDATA: {
        int i = (int)(intptr_t)wp;
        if (!s || i < 0 || i >= n) return LB_ERR;
        s->items[(size_t)i].data = (ULONG_PTR)lp;
        return LB_OKAY;
    }
    case LB_GETTOPINDEX: return s ? s->top : 0;
    case LB_SETTOPINDEX:
        if (!s || (int)(intptr_t)wp < 0 || (int)(intptr_t)wp >= std::max(1, n)) return LB_ERR;
        SetTop(w, s, (int)(intptr_t)wp);
        return LB_OKAY;
    case LB_GETITEMHEIGHT: return s ? s->item_h : (LRESULT)LB_ERR;
    case LB_GETITEMRECT: {
        int i = (int)(intptr_t)wp;
        if (!s || !lp || i < 0 || i >= n) return LB_ERR;
        *(RECT*)lp =
            RECT{0, (i - s->top) * s->item_h, Client(w).right, (i - s->top + 1) * s->item_h};
        return LB_OKAY;
    }
    default: break;
    }
    return DefWindowProc(w, msg, wp, lp);
}

// =====================================================================================
// The up-down control

constexpr uint32_t kSpinDelay = 400, kSpinRepeat = 100;
constexpr UINT_PTR kSpinTimer = 1;

struct SpinState {
    int lo = 0, hi = 100, pos = 0;
    HWND buddy = nullptr;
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
    uint32_t secs = (GetTickCount() - s->press_time) / 1000;
    UINT inc = 1;
    for (const UDACCEL& a : s->accel)
        if (a.nSec <= secs) inc = a.nInc;
    int delta = arrow * (int)inc * (s->hi >= s->lo ? 1 : -1);
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = w;
    nm.hdr.idFrom = (UINT_PTR)w->id;
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = s->pos;
    nm.iDelta = delta;
    LRESULT refused = w->parent ? SendTo(w->parent, WM_NOTIFY, (WPARAM)w->id, (LPARAM)&nm) : 0;
    if (refused || !(s = State<SpinState>(w))) return;
    int lo = std::min(s->lo, s->hi), hi = std::max(s->lo, s->hi);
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
    s->pos = p;
    if ((w->style & UDS_SETBUDDYINT) && Live(s->buddy)) {
        char buf[16];
        snprintf(buf, sizeof buf, "%d", p);
        SetWindowText(s->buddy, buf);
    }
    if (Live(w) && w->parent)
        SendTo(w->parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, (WORD)p), (LPARAM)w);
}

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
        int cx = (halves[k].left + halves[k].right) / 2 + pressed,
            cy = (halves[k].top + halves[k].bottom) / 2 + pressed;
        HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
        for (int i = 0; i < 3; ++i) {
            int y = k == 0 ? cy - 1 + i : cy + 1 - i;
            MoveToEx(dc, cx - i, y, nullptr);
            LineTo(dc, cx + i + 1, y);
        }
        SelectObject(dc, old);
    }
}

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
        s->press_time = GetTickCount();
        Redraw(w);
        SpinStep(w, s->pressed);
        if ((s = State<SpinState>(w)) && s->tracking) SetTimer(w, kSpinTimer, kSpinDelay, nullptr);
        return 0;
    case WM_TIMER:
        if (s && wp == kSpinTimer && s->tracking && s->pressed) {
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(w, &p);
            RECT c = Client(w);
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
    case UDM_GETPOS: return s ? (LRESULT)MAKELONG((WORD)s->pos, 0) : MAKELONG(0, 1);
    case UDM_GETPOS32:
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
        if (!s || !a || wp == 0 || wp > 64) return FALSE;
        s->accel.assign(a, a + wp);
        return TRUE;
    }
    case UDM_GETACCEL: {
        if (!s) return 0;
        auto* a = (UDACCEL*)lp;
        size_t k = std::min<size_t>((size_t)wp, s->accel.size());
        for (size_t i = 0; a && i < k; ++i) a[i] = s->accel[i];
        return (LRESULT)s->accel.size();
    }
    default: break;
    }
    return DefWindowProc(w, msg, wp, lp);
}

template <class T> void ReleaseState(WindowObj* w)
{
    delete (T*)GetWindowLongPtr(w, 0);
    SetWindowLongPtr(w, 0, 0);
}

void Register(const char* name, WNDPROC proc, UINT style, void (*release)(WindowObj*),
              HCURSOR cursor = StockArrowCursor())
{
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = 4;
    wc.hCursor = cursor;
    wc.lpszClassName = name;
    RegisterSystemClass(wc, release);
}

}  // namespace

void ControlsInit()
{
    Register("STATIC", StaticProc, 0, ReleaseState<StaticState>);
    Register("BUTTON", ButtonProc, 0, ReleaseState<ButtonState>);
    Register("EDIT", EditProc, 0, ReleaseState<EditState>, LoadCursor(nullptr, IDC_IBEAM));
    Register("LISTBOX", ListProc, CS_DBLCLKS, ReleaseState<ListState>);
    Register(UPDOWN_CLASS, SpinProc, 0, ReleaseState<SpinState>);
}

}  // namespace plat
