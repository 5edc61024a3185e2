// ctl_listbox.cpp - the list box: sorted or not, one or an extended selection, drawn by its owner or not.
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

// One row of the list. With strings, text holds the caller's words and data is a free value for
// the caller; in an owner-drawn list without LBS_HASSTRINGS, text stays empty and data is the item
// itself.
struct ListItem {
    std::string text;
    ULONG_PTR data = 0;
    // Read and written in extended mode; a single-selection list goes by ListState::cur instead.
    bool selected = false;  // extended selection
};

// The state of one list box, looked up afresh at the start of each message. cur, caret and anchor
// are indices into items, or -1 for none, so inserting or deleting an item has to shift them as
// well.
struct ListState {
    std::vector<ListItem> items;
    int cur = -1;    // the selected item (single selection)
    int caret = -1;  // the item with the focus
    // The fixed end of an extended range: a shift-click or a drag selects everything between it
    // and the item reached.
    int anchor = -1;
    // Index of the first row shown. SetTop keeps it between 0 and the item count less the visible
    // rows, so the last page stays full where the list is long enough.
    int top = 0;
    // Row height in pixels. It is 0 until WM_CREATE has measured it, which is why divisions by it
    // go through max(1, ...).
    int item_h = 0;
    bool focus = false;
    bool tracking = false;
    HFONT font = nullptr;
};

bool OwnerDrawn(HWND w)
{
    return (w->style & LBS_OWNERDRAWFIXED) != 0;
}
// False only for an owner-drawn list without LBS_HASSTRINGS. There the "string" pointers in
// messages are plain values, to be stored and compared but not read through.
bool HasStrings(HWND w)
{
    return !OwnerDrawn(w) || (w->style & LBS_HASSTRINGS);
}
bool Extended(HWND w)
{
    return (w->style & LBS_EXTENDEDSEL) != 0;
}

// Counts the rows that fit completely: a client height of 100 with rows of 16 gives 6. The result
// is at least 1, so scrolling and paging still work in a window smaller than one row.
int Rows(HWND w, ListState* s)
{
    return std::max<int>(1, Client(w).bottom / std::max(1, s->item_h));
}

// Hides where the selection is kept, in the per-item flags or in cur. An index outside the list
// counts as not selected.
bool IsSelected(HWND w, ListState* s, int i)
{
    if (i < 0 || i >= (int)s->items.size()) return false;
    return Extended(w) ? s->items[(size_t)i].selected : s->cur == i;
}

// Brings the scroll bar in line with the item count and top. Ten items with six visible rows give
// a range of 0 to 4, the same limit that SetTop clamps to.
void ListScrollBar(HWND w, ListState* s)
{
    if (!(w->style & WS_VSCROLL)) return;
    SetScrollRange(w, SB_VERT, 0, std::max(0, (int)s->items.size() - Rows(w, s)), FALSE);
    SetScrollPos(w, SB_VERT, s->top, TRUE);
}

// Scrolls to a row after clamping it, so callers may pass values outside the range. The scroll bar
// is refreshed even when top stays put, because the item count or window size may be what changed.
void SetTop(HWND w, ListState* s, int top)
{
    top = std::clamp(top, 0, std::max(0, (int)s->items.size() - Rows(w, s)));
    if (top != s->top) {
        s->top = top;
        Redraw(w);
    }
    ListScrollBar(w, s);
}

// Scrolls as little as possible to bring item i into view. With top 0 and 6 rows, item 8 moves top
// to 8 - 6 + 1 = 3, which makes it the last full row.
void MakeVisible(HWND w, ListState* s, int i)
{
    if (i < 0) return;
    int rows = Rows(w, s);
    if (i < s->top)
        SetTop(w, s, i);
    else if (i >= s->top + rows)
        SetTop(w, s, i - rows + 1);
}

// Starts from the font's height and lets the parent of an owner-drawn list replace it through
// WM_MEASUREITEM. The font height goes in as the preset, so it stands if the parent leaves the
// field alone.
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

// Adds an item and returns its index. A negative position appends, and one beyond the end is
// refused with LB_ERR. Sorting applies only to lists with strings; otherwise the position passed
// in counts.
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
        // Stops at the first item that sorts after the new one, ignoring case, so equal texts keep
        // the order they were added in. Adding "banana" to "Apple", "Pear" gives index 1.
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
    // Indices at or after the new item move up by one so that they still name the same items; with
    // -1 for none they stay as they are.
    for (int* p : {&s->cur, &s->caret, &s->anchor})
        if (*p >= at) ++*p;
    ListScrollBar(w, s);
    Redraw(w);
    return at;
}

// The common path for clicks, drags, keys and type-ahead. It clamps the index, changes the
// selection, moves the caret and scrolls to it. In an extended list, toggle flips one item, extend
// selects from the anchor to i, and neither selects i alone.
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
            // The anchor stays put while extending. With anchor 2, extending to 5 selects 2 to 5,
            // and then extending to 0 selects 0 to 2 and clears 3 to 5.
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
    // Comes last, when selection, caret and scroll position are all up to date, because the owner
    // may query the list from its handler or even destroy it.
    if (changed && notify && (w->style & LBS_NOTIFY)) Notify(w, LBN_SELCHANGE);
}

// Paints the background, then each visible row, either itself or by sending WM_DRAWITEM to the
// parent. It fills the whole client area, which is what lets WM_ERASEBKGND do nothing.
void PaintList(HWND w, HDC dc)
{
    auto* s = State<ListState>(w);
    if (!s) return;
    RECT c = Client(w);
    FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
    // One row more than fits completely, so that a row cut off by the bottom edge is drawn too.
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

// Maps a client y coordinate to an item: with top 5 and rows of 16, y = 40 gives 5 + 2 = 7. A y
// above the window gives the row before top, so dragging out upwards scrolls the list. The result
// is clamped to the list, and is -1 only when it is empty.
int ItemAt(ListState* s, int y)
{
    if (s->items.empty()) return -1;
    int i = s->top + (y < 0 ? -1 : y / std::max(1, s->item_h));
    return std::clamp(i, 0, (int)s->items.size() - 1);
}

// A click selects the item under the mouse and starts tracking it; a double
// click notifies instead.
LRESULT ListClick(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    SetFocus(w);
    // The state is looked up after SetFocus, since the focus messages run other handlers.
    auto* s = State<ListState>(w);
    if (!s) return 0;
    int i = ItemAt(s, GET_Y_LPARAM(lp));
    bool dbl = msg == WM_LBUTTONDBLCLK;
    if (i >= 0) {
        bool shift = (wp & MK_SHIFT) != 0, ctrl = (wp & MK_CONTROL) != 0;
        // Shift wins over Ctrl when both are held, and neither counts in a single-selection list.
        // A double click passes through here too, so its item is selected before LBN_DBLCLK goes
        // out.
        ListSelect(w, s, i, true, Extended(w) && shift, Extended(w) && ctrl && !shift);
    }
    // The owner may have destroyed the list in answer to LBN_SELCHANGE.
    if (!Live(w)) return 0;
    if (dbl) {
        if ((w->style & LBS_NOTIFY) && i >= 0) Notify(w, LBN_DBLCLK);
        return 0;
    }
    SetCapture(w);
    if ((s = State<ListState>(w))) s->tracking = true;
    return 0;
}

// The arrow, page and home/end keys move the caret (and the selection).
LRESULT ListKey(HWND w, ListState* s, int n, WPARAM wp)
{
    if (!s || n == 0) return 0;
    int rows = Rows(w, s), at = s->caret < 0 ? 0 : s->caret, to;
    switch (wp) {
    case VK_UP: to = at - 1; break;
    case VK_DOWN: to = at + 1; break;
    // A page is one row short of the window, so one row of context remains: with 10 rows, Page Up
    // from item 20 goes to 11.
    case VK_PRIOR: to = at - rows + 1; break;
    case VK_NEXT: to = at + rows - 1; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    default: return 0;
    }
    ListSelect(w, s, to, true, Extended(w) && GetKeyState(VK_SHIFT) < 0, false);
    return 0;
}

// A letter moves to the next item that starts with it.
LRESULT ListTypeAhead(HWND w, ListState* s, int n, WPARAM wp)
{
    // Values below 32 are control characters such as Tab or Enter, not letters to search for.
    if (!s || n == 0 || !HasStrings(w) || wp < 32) return 0;
    int ch = tolower((int)(wp & 0xFF));
    for (int k = 1; k <= n; ++k) {
        // The search starts after the caret and wraps, trying the caret's own item last. With 5
        // items and the caret on 3, the order is 4, 0, 1, 2, 3, so repeating a letter steps
        // through its matches.
        int i = ((s->caret < 0 ? -1 : s->caret) + k) % n;
        const std::string& t = s->items[(size_t)i].text;
        if (!t.empty() && tolower((unsigned char)t[0]) == ch) {
            ListSelect(w, s, i, true, false, false);
            break;
        }
    }
    return 0;
}

// The scroll bar's requests move the top row.
LRESULT ListScroll(HWND w, ListState* s, WPARAM wp)
{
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

// Removes item wp; the current, caret and anchor indices follow it.
LRESULT ListDelete(HWND w, ListState* s, int n, WPARAM wp)
{
    int i = (int)(intptr_t)wp;
    if (!s || i < 0 || i >= n) return LB_ERR;
    s->items.erase(s->items.begin() + i);
    for (int* p : {&s->cur, &s->caret, &s->anchor})
        if (*p == i)
            *p = -1;
        else if (*p > i)
            --*p;
    // Passing the current top back in clamps it to the shorter list and updates the scroll bar.
    SetTop(w, s, s->top);
    Redraw(w);
    return (LRESULT)s->items.size();
}

// Selects (wp nonzero) or clears item lp, or every item when lp is -1.
LRESULT ListSetSel(HWND w, ListState* s, int n, WPARAM wp, LPARAM lp)
{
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

// The next item after wp whose text (any case) or data equals lp.
LRESULT ListFind(HWND w, ListState* s, int n, WPARAM wp, LPARAM lp)
{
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

// The window procedure. It fetches the state and item count first, and both are null or zero
// before WM_NCCREATE has attached the state, so the cases check for that.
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
        // An owner-drawn list keeps the height its parent chose; otherwise the height follows the
        // new font.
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
        // Gives the focus rectangle somewhere to go when nothing has been picked yet: the selected
        // item in a single-selection list, or else the first one. The selection itself is not
        // changed.
        if (s->focus && s->caret < 0 && n > 0) s->caret = Extended(w) ? 0 : std::max(0, s->cur);
        Redraw(w);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return ListClick(w, msg, wp, lp);
    case WM_MOUSEMOVE:
        // Dragging moves the selection in a single-selection list and stretches it from the anchor
        // in an extended one.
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
    case WM_KEYDOWN: return ListKey(w, s, n, wp);
    case WM_CHAR: return ListTypeAhead(w, s, n, wp);
    case WM_VSCROLL: return ListScroll(w, s, wp);
    case LB_ADDSTRING:
        return s ? ListInsert(w, s, -1, (const char*)lp, (w->style & LBS_SORT) != 0)
                 : (LRESULT)LB_ERR;
    case LB_INSERTSTRING:
        return s ? ListInsert(w, s, (int)(intptr_t)wp, (const char*)lp, false) : (LRESULT)LB_ERR;
    case LB_DELETESTRING: return ListDelete(w, s, n, wp);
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
        // The caller's buffer must hold the text and its terminator, or one ULONG_PTR in a list
        // without strings. A null buffer just returns the size, which leaves out the terminator.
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
        // An extended list has no single selected item, so the caret is reported, whether or not
        // that item is selected.
        if (Extended(w)) return s->caret >= 0 ? s->caret : (LRESULT)LB_ERR;
        return s->cur >= 0 ? s->cur : (LRESULT)LB_ERR;
    case LB_SETCURSEL: {
        int i = (int)(intptr_t)wp;
        if (!s || Extended(w)) return LB_ERR;
        // Passing -1 is the way to clear the selection, and it answers LB_ERR even though it
        // worked. The caret stays where it is.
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
    case LB_SETSEL: return ListSetSel(w, s, n, wp, lp);
    case LB_GETSELCOUNT: {
        if (!s || !Extended(w)) return LB_ERR;
        int c = 0;
        for (const ListItem& it : s->items) c += it.selected;
        return c;
    }
    case LB_FINDSTRINGEXACT: return ListFind(w, s, n, wp, lp);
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
        // max(1, n) lets index 0 through on an empty list.
        if (!s || (int)(intptr_t)wp < 0 || (int)(intptr_t)wp >= std::max(1, n)) return LB_ERR;
        SetTop(w, s, (int)(intptr_t)wp);
        return LB_OKAY;
    case LB_GETITEMHEIGHT: return s ? s->item_h : (LRESULT)LB_ERR;
    // The rectangle is in client coordinates and may lie outside the window: with top 5 and rows
    // of 16, item 3 runs from -32 to -16.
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

}  // namespace

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive, and with it LBN_DBLCLK.
void RegisterListBoxClass()
{
    RegisterControlClass("LISTBOX", ListProc, CS_DBLCLKS, ReleaseControlState<ListState>);
}

}  // namespace plat
