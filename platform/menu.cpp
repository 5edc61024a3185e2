// menu.cpp - menus: records, menu bars, popup menus and the menu loop.
//
// A menu is a list of items; a popup item owns its submenu.  A top-level
// window shows its menu as a bar in its frame (nonclient.cpp asks this file
// to paint it).  Choosing runs one modal loop with the mouse captured by the
// window that owns the menu: popups are top-most windows of the layer's own
// class that never take activation.  Before a popup opens its owner gets
// WM_INITMENUPOPUP (so it can grey, check or rebuild items); a chosen item is
// posted to the owner as WM_COMMAND (WM_SYSCOMMAND for the system menu) once
// the loop has ended.
//
// The loop reads mouse messages by their screen position (MSG.pt): a press
// on a bar item opens its popup, moving over the bar switches popups,
// releasing over an enabled item chooses it, a press outside every menu
// ends the loop.  Keys: arrows move, Enter opens or chooses, Escape closes
// one level, a letter chooses the item with that mnemonic ('&' marks it).
#include "platform/menu.h"

#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/nonclient.h"
#include "platform/queue.h"
#include "platform/resources.h"
#include "platform/screen.h"
#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>

namespace plat {

namespace {

// Edits menu records and runs the modal loop that lets the user pick from them. g_menus registers
// every menu made by NewMenu, submenus included, and LiveMenu consults it so that a stale or null
// handle is rejected before it is dereferenced. A Track function refuses to start while g_track is
// set; otherwise it points g_track at a Tracker on its own stack, usually opens or highlights
// something, and enters RunLoop. The loop feeds OnMouse and OnKey, which change the Tracker, while
// the paint functions read the highlight back through g_track. Choose only records an id; the
// Track function delivers it after the loop has closed the popups.
std::unordered_set<MenuObj*> g_menus;

constexpr int kBarPad = 7;       // each side of a bar item's text
constexpr int kPopupLeft = 18;   // room for the check mark
constexpr int kPopupRight = 18;  // room for the submenu arrow
constexpr int kAccelGap = 16;    // between an item's text and its accelerator text
constexpr int kSeparator = 8;
constexpr int kPopupInset = 2;  // inside the popup's border
const char kPopupClass[] = "#menu";

// Measuring and painting both take the font from here; were they to differ, the text would no
// longer fit the rectangles computed for it.
HFONT MenuFont()
{
    return (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

// The text as shown: '&' marks dropped ("&&" is one '&'), cut at the tab.
std::string Shown(const std::string& t)
{
    std::string out;
    // "&File\tF1" gives "File" and "A&&B" gives "A&B": the step past '&' lets the character after
    // it be copied unseen, even another '&'. A lone '&' at the very end is kept.
    for (size_t i = 0; i < t.size() && t[i] != '\t'; ++i) {
        if (t[i] == '&' && i + 1 < t.size()) ++i;
        out += t[i];
    }
    return out;
}

std::string Accelerator(const std::string& t)
{
    size_t tab = t.find('\t');
    return tab == std::string::npos ? std::string() : t.substr(tab + 1);
}

// Returns the marked letter in lower case, or 0 when there is none. "E&xit" gives 'x'; in "A &&
// &B" the doubled '&' is skipped as a pair, so the result is 'b'. The search stops at the tab, so
// accelerator text never supplies a mnemonic.
int Mnemonic(const std::string& t)
{
    for (size_t i = 0; i + 1 < t.size() && t[i] != '\t'; ++i)
        if (t[i] == '&') {
            if (t[i + 1] != '&') return tolower((unsigned char)t[i + 1]);
            ++i;
        }
    return 0;
}

// Measures on a screen DC, so layout can run when no paint is in progress. The old font goes back
// before the DC is released.
SIZE TextSize(const std::string& s)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    SIZE sz{0, 0};
    GetTextExtentPoint32(dc, s.c_str(), (int)s.size(), &sz);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return sz;
}

int ItemHeight()
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return tm.tmHeight + 6;
}

SIZE BitmapSize(HBITMAP b)
{
    BITMAP bm{};
    // GetObject returns the number of bytes it filled in, so any other count means the handle is
    // not a bitmap, and the item is then laid out with size 0 by 0.
    if (!b || GetObject(b, sizeof bm, &bm) != (int)sizeof bm) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// Weaker than Enabled: a greyed item can still be highlighted by mouse or arrow keys, but
// OpenSubmenu, SelectBar and Choose refuse to act on it.
bool Selectable(const MenuItemRec& it)
{
    return !(it.flags & MF_SEPARATOR);
}
bool Enabled(const MenuItemRec& it)
{
    return !(it.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR));
}

// --- item lookup ------------------------------------------------------------------

// The item named by command (searching popups too) or by position.
MenuItemRec* FindItem(MenuObj* m, UINT item, UINT flags, MenuObj** owner = nullptr,
                      size_t* index = nullptr)
{
    // Also covers the recursive calls. The pointer returned is into the items vector, so it holds
    // only until that menu gains or loses an item.
    if (!LiveMenu(m)) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        if (index) *index = item;
        return &m->items[item];
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItemRec& it = m->items[i];
        // By command, a popup item is never itself a match: the search goes down into its submenu
        // instead, so it can be reached by position only. The walk is depth first in item order,
        // and with duplicate ids the first one met wins. owner and index then name the menu that
        // really holds the item, which may be a submenu of m.
        if (it.sub) {
            if (MenuItemRec* r = FindItem(it.sub, item, flags, owner, index)) return r;
        } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
            if (owner) *owner = m;
            if (index) *index = i;
            return &it;
        }
    }
    return nullptr;
}

// Frees a menu with all the submenus its items own. The menu leaves g_menus before the recursion,
// so one that is reached a second time is ignored rather than deleted twice.
void FreeMenu(MenuObj* m)
{
    if (!g_menus.count(m)) return;
    g_menus.erase(m);
    for (MenuItemRec& it : m->items)
        if (it.sub) FreeMenu(it.sub);
    ForgetMenu(m);
    delete m;
}

MenuObj* NewMenu(bool popup)
{
    auto* m = new MenuObj;
    m->popup = popup;
    g_menus.insert(m);
    return m;
}

// Fills an item from the arguments of the Win32 calls, whose meaning depends on flags: with
// MF_POPUP the id is a menu handle, and with MF_BITMAP the text pointer is a bitmap handle. A
// popup item takes ownership of its submenu, since FreeMenu follows sub. Returns false for a dead
// submenu handle, and the caller then drops the item.
bool MakeItem(MenuItemRec* it, UINT flags, UINT_PTR id_or_popup, LPCSTR text)
{
    it->flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR |
                         MF_BITMAP | MF_RIGHTJUSTIFY);
    if (flags & MF_POPUP) {
        auto* sub = (MenuObj*)id_or_popup;
        if (!LiveMenu(sub)) return false;
        it->sub = sub;
        sub->popup = true;
    } else {
        it->id = id_or_popup;
    }
    if (flags & MF_BITMAP)
        it->bitmap = (HBITMAP)text;
    else if (!(flags & MF_SEPARATOR) && text)
        it->text = text;
    return true;
}

// Appends one item for each template entry, recursing for popups. Each submenu is made with
// NewMenu, so it is registered like a menu built by hand and goes when its parent is freed.
void BuildFromTemplate(MenuObj* m, const std::vector<MenuEntry>& entries)
{
    for (const MenuEntry& e : entries) {
        MenuItemRec it;
        switch (e.kind) {
        case MenuEntry::Separator: it.flags = MF_SEPARATOR; break;
        case MenuEntry::Popup:
            it.flags = MF_POPUP | (e.flags & (MF_GRAYED | MF_RIGHTJUSTIFY));
            it.text = e.text ? e.text : "";
            it.sub = NewMenu(true);
            BuildFromTemplate(it.sub, e.children);
            break;
        case MenuEntry::Command:
            it.flags = e.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_RIGHTJUSTIFY);
            it.id = e.id;
            it.text = e.text ? e.text : "";
            break;
        }
        m->items.push_back(std::move(it));
    }
}

// --- geometry -------------------------------------------------------------------------

int BarItemWidth(const MenuItemRec& it)
{
    // The 4 extra pixels are the 2 on each side of the bitmap that PaintMenuBar leaves by drawing
    // it at left + 2.
    if (it.flags & MF_BITMAP) return BitmapSize(it.bitmap).cx + 4;
    return TextSize(Shown(it.text)).cx + 2 * kBarPad;
}

// Rectangles of a bar's items inside `bar` (same coordinates); items from
// the first right-justified one on sit at the right end.
std::vector<RECT> BarLayout(MenuObj* m, const RECT& bar)
{
    // Has one rectangle per item, in item order, so callers can use an item index directly; a null
    // menu gives an empty list.
    std::vector<RECT> r(m ? m->items.size() : 0);
    if (!m) return r;
    size_t split = m->items.size();
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].flags & MF_RIGHTJUSTIFY) {
            split = i;
            break;
        }
    int x = bar.left;
    for (size_t i = 0; i < split; ++i) {
        int w = BarItemWidth(m->items[i]);
        r[i] = RECT{x, bar.top, x + w, bar.bottom};
        x += w;
    }
    int right = bar.right;
    // Walks backwards so the last item ends at the bar's right edge. With a bar from 0 to 300,
    // left items 40 and 50 wide and one right-justified item 45 wide, the rectangles are 0-40,
    // 40-90 and 255-300. If the bar ends at 100, std::max keeps the last item from covering the
    // others and it shrinks to 90-100.
    for (size_t i = m->items.size(); i-- > split;) {
        int w = BarItemWidth(m->items[i]);
        r[i] = RECT{std::max(x, right - w), bar.top, right, bar.bottom};
        right = r[i].left;
    }
    return r;
}

struct PopupGeometry {
    int width = 0, height = 0;
    std::vector<RECT> items;  // client coordinates
};

// Works out the popup's size and rows from its present items. Nothing is cached: opening, painting
// and hit testing each call it again, so they agree as long as the items are unchanged.
PopupGeometry PopupLayout(MenuObj* m)
{
    PopupGeometry g;
    int ih = ItemHeight();
    int text_w = 0, accel_w = 0;
    for (const MenuItemRec& it : m->items) {
        if (it.flags & MF_SEPARATOR) continue;
        if (it.flags & MF_BITMAP) {
            text_w = std::max<int>(text_w, BitmapSize(it.bitmap).cx);
            continue;
        }
        text_w = std::max<int>(text_w, TextSize(Shown(it.text)).cx);
        std::string a = Accelerator(it.text);
        if (!a.empty()) accel_w = std::max<int>(accel_w, TextSize(a).cx);
    }
    // The accelerator column and its gap take room only if some item has accelerator text. With
    // text 60 wide and accelerators 40 wide, inner is 18 + 60 + 16 + 40 + 18 = 152; without
    // accelerators it would be 96.
    int inner = kPopupLeft + text_w + (accel_w ? kAccelGap + accel_w : 0) + kPopupRight;
    int y = kPopupInset;
    for (const MenuItemRec& it : m->items) {
        // With an item height of 20, an item, a separator and an item get the rows 2-22, 22-30 and
        // 30-50. A tall bitmap stretches its own row only.
        int h = (it.flags & MF_SEPARATOR) ? kSeparator
                : (it.flags & MF_BITMAP)  ? std::max<int>(ih, BitmapSize(it.bitmap).cy + 4)
                                          : ih;
        g.items.push_back(RECT{kPopupInset, y, kPopupInset + inner, y + h});
        y += h;
    }
    // The rows are in client coordinates but the result is a window size, so the border is added
    // on both sides here.
    g.width = inner + 2 * kPopupInset + 2 * kBorder;
    g.height = y + kPopupInset + 2 * kBorder;
    return g;
}

// --- the loop's state -------------------------------------------------------------------

struct Level {
    MenuObj* menu;
    WindowObj* wnd;
    int sel;
};

// State of one tracking run, living on the stack of the Track function. Setting done ends the
// loop; chosen tells a real choice from a cancel, and id means something only when chosen is set.
// notify is false only for TPM_NONOTIFY.
struct Tracker {
    WindowObj* owner = nullptr;    // gets WM_INITMENUPOPUP and the choice
    WindowObj* bar_wnd = nullptr;  // the window whose menu bar is tracked, or none
    MenuObj* bar = nullptr;
    int bar_sel = -1;
    bool sysmenu = false;
    bool notify = true;
    std::vector<Level> levels;
    bool done = false;
    bool chosen = false;
    UINT_PTR id = 0;
};

// The running Tracker, or null. It points into a stack frame, so it must be cleared before the
// Track function returns; RunLoop does that, and paths that skip the loop do it themselves.
Tracker* g_track = nullptr;

void RedrawBar(Tracker& t)
{
    if (t.bar_wnd && Live(t.bar_wnd)) PaintNonClient(t.bar_wnd);
}

void RedrawLevel(const Level& l)
{
    if (Live(l.wnd)) {
        // UpdateWindow paints at once, so the highlight follows the mouse or key without waiting
        // for the loop to reach a WM_PAINT.
        InvalidateRect(l.wnd, nullptr, FALSE);
        UpdateWindow(l.wnd);
    }
}

int LevelIndexOf(Tracker& t, WindowObj* w)
{
    for (size_t i = 0; i < t.levels.size(); ++i)
        if (t.levels[i].wnd == w) return (int)i;
    return -1;
}

// Closes popups from the deepest up until k remain. Each entry is popped before its window is
// destroyed, so messages sent during the destruction do not find a level for a dying window. The
// window may already be gone, hence the Live test.
void CloseLevelsFrom(Tracker& t, size_t k)
{
    while (t.levels.size() > k) {
        WindowObj* w = t.levels.back().wnd;
        t.levels.pop_back();
        if (Live(w)) DestroyWindow(w);
    }
}

// Opens a popup with its top-left near `at`, kept on the screen; `avoid` is
// the item it belongs to (a popup that does not fit below goes above it, a
// submenu that does not fit to the right goes to the left).
void OpenPopup(Tracker& t, MenuObj* m, int index, POINT at, const RECT& avoid, bool beside)
{
    if (!LiveMenu(m)) return;
    if (t.notify) {
        // The owner may run any code here: rebuild the items, destroy the menu or destroy itself.
        // That is why both are tested again afterwards and why the layout is computed only after
        // this call.
        SendTo(t.owner, WM_INITMENUPOPUP, (WPARAM)m, MAKELPARAM(index, t.sysmenu ? 1 : 0));
        if (!Live(t.owner) || !LiveMenu(m)) {
            t.done = true;
            return;
        }
    }
    PopupGeometry g = PopupLayout(m);
    int x = at.x, y = at.y;
    int sw = g_screen.width, sh = g_screen.height;
    // With a screen 800 wide, a submenu 150 wide at x 700 would reach 850, so it moves to the left
    // of avoid; a popup that is not beside its parent is pushed back to 650 instead. Vertically
    // the roles swap: a submenu slides up, while the others jump above the item. The clamps to 0
    // below keep the top-left corner visible when neither side has room.
    if (x + g.width > sw) x = beside ? avoid.left - g.width : sw - g.width;
    if (y + g.height > sh) y = beside ? sh - g.height : avoid.top - g.height;
    x = std::max(0, x);
    y = std::max(0, y);
    HWND wnd = CreateWindowEx(WS_EX_TOPMOST, kPopupClass, "", WS_POPUP | WS_BORDER, x, y, g.width,
                              g.height, TopLevelOf(t.owner), nullptr, nullptr, nullptr);
    if (!wnd) return;
    // PopupProc gets only the window, so PaintPopup reads the menu back from this slot. It must be
    // stored before the window is shown.
    SetWindowLongPtr(wnd, 0, (LONG_PTR)m);
    // Pushed before ShowWindow and UpdateWindow, because the paint they cause looks up its level
    // by window to find the selection.
    t.levels.push_back(Level{m, wnd, -1});
    ShowWindow(wnd, SW_SHOWNA);
    UpdateWindow(wnd);
}

// Converts an item's client rectangle to screen coordinates; an index out of range gives an empty
// rectangle at the origin.
RECT ItemScreenRect(const Level& l, int i)
{
    PopupGeometry g = PopupLayout(l.menu);
    if (i < 0 || i >= (int)g.items.size()) return RECT{0, 0, 0, 0};
    RECT r = g.items[(size_t)i];
    POINT o = ClientOrigin(l.wnd);
    OffsetRect(&r, o.x, o.y);
    return r;
}

std::vector<RECT> BarScreenLayout(Tracker& t)
{
    // MenuBarRect is relative to the window's corner, so it is shifted by the window's screen
    // position to be comparable with MSG.pt.
    RECT bar = MenuBarRect(t.bar_wnd);
    RECT wr = WindowScreenRect(t.bar_wnd);
    OffsetRect(&bar, wr.left, wr.top);
    return BarLayout(t.bar, bar);
}

// Declared ahead because SelectItem and OpenSubmenu call each other. The recursion ends at once,
// since each passes false to the other.
void OpenSubmenu(Tracker& t, size_t level, bool select_first);

void SelectItem(Tracker& t, size_t level, int item, bool open_sub)
{
    if (level >= t.levels.size()) return;
    Level& l = t.levels[level];
    bool same = l.sel == item;
    if (!same || t.levels.size() > level + 1) {
        // Moving to another item closes the submenus of the old one. Selecting the same item
        // leaves them open, so the mouse can rest on a popup item without its submenu being
        // rebuilt.
        if (!same) CloseLevelsFrom(t, level + 1);
        l.sel = item;
        RedrawLevel(l);
    }
    // The size test means no submenu is open below this level yet. OpenSubmenu may grow the levels
    // vector and move its entries, so l must not be used after this call.
    if (open_sub && t.levels.size() == level + 1) OpenSubmenu(t, level, false);
}

// Finds the nearest selectable item from `from` in direction step, wrapping round both ends. The
// double modulo turns negative positions into valid ones: with 5 items, from -1 and step -1 it
// starts at 4, and from 5 with step 1 it starts at 0. An empty menu or one of separators only
// gives -1.
int FirstSelectable(MenuObj* m, int from, int step)
{
    int n = (int)m->items.size();
    for (int k = 0; k < n; ++k) {
        int i = ((from + step * k) % n + n) % n;
        if (Selectable(m->items[(size_t)i])) return i;
    }
    return -1;
}

void OpenSubmenu(Tracker& t, size_t level, bool select_first)
{
    Level& l = t.levels[level];
    if (l.sel < 0 || l.sel >= (int)l.menu->items.size()) return;
    const MenuItemRec& it = l.menu->items[(size_t)l.sel];
    if (!it.sub || !Enabled(it)) return;
    RECT r = ItemScreenRect(l, l.sel);
    RECT wr = WindowScreenRect(l.wnd);
    // Overlaps the parent by 2 pixels. The top is raised by the inset and border so that the
    // submenu's first row lines up with the parent item. The whole parent window is passed as
    // avoid, so a submenu that flips left clears it completely.
    OpenPopup(t, it.sub, l.sel, POINT{wr.right - 2, r.top - kPopupInset - kBorder}, wr, true);
    // Level level + 2 exists only if OpenPopup really opened a window; it can stop early when the
    // owner or menu dies.
    if (select_first && t.levels.size() == level + 2)
        SelectItem(t, level + 1, FirstSelectable(it.sub, 0, 1), false);
}

// Makes item i the highlighted one on the bar, closing every open popup first. With open set it
// also drops the item's popup; an item without a submenu, or a disabled one, is just highlighted.
// select_first is for the keyboard, where a first row should be ready for Enter.
void SelectBar(Tracker& t, int i, bool open, bool select_first)
{
    CloseLevelsFrom(t, 0);
    t.bar_sel = i;
    RedrawBar(t);
    if (!open || i < 0 || i >= (int)t.bar->items.size()) return;
    const MenuItemRec& it = t.bar->items[(size_t)i];
    if (!it.sub || !Enabled(it)) return;
    RECT r = BarScreenLayout(t)[(size_t)i];
    OpenPopup(t, it.sub, i, POINT{r.left, r.bottom}, r, false);
    if (select_first && !t.levels.empty()) SelectItem(t, 0, FirstSelectable(it.sub, 0, 1), false);
}

// Greyed items and popup items are ignored and the loop goes on. The id is copied, so it outlives
// the menu, which TrackSystemMenu frees before using it.
void Choose(Tracker& t, const MenuItemRec& it)
{
    if (!Enabled(it) || it.sub) return;
    t.chosen = true;
    t.id = it.id;
    t.done = true;
}

// A hit on a popup sets level, with item left at -1 over its border or a separator. bar is set
// only when no popup lies under the point; all three at -1 means outside every menu.
struct Where {
    int level = -1, item = -1, bar = -1;
};

Where Locate(Tracker& t, POINT p)
{
    Where w;
    // Goes from the deepest popup down because submenus overlap their parents and were opened on
    // top of them.
    for (size_t k = t.levels.size(); k-- > 0;) {
        const Level& l = t.levels[k];
        RECT wr = Live(l.wnd) ? WindowScreenRect(l.wnd) : RECT{0, 0, 0, 0};
        if (!PtInRect(&wr, p)) continue;
        w.level = (int)k;
        PopupGeometry g = PopupLayout(l.menu);
        POINT o = ClientOrigin(l.wnd);
        for (size_t i = 0; i < g.items.size(); ++i)
            if (PtInRect(&g.items[i], POINT{p.x - o.x, p.y - o.y}) && Selectable(l.menu->items[i]))
                w.item = (int)i;
        return w;
    }
    if (t.bar_wnd && Live(t.bar_wnd)) {
        std::vector<RECT> r = BarScreenLayout(t);
        for (size_t i = 0; i < r.size(); ++i)
            if (PtInRect(&r[i], p)) w.bar = (int)i;
    }
    return w;
}

void OnMouse(Tracker& t, const MSG& m, bool& button_down)
{
    Where w = Locate(t, m.pt);
    bool down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN ||
                m.message == WM_NCLBUTTONDOWN || m.message == WM_NCRBUTTONDOWN ||
                m.message == WM_LBUTTONDBLCLK || m.message == WM_NCLBUTTONDBLCLK;
    bool up = m.message == WM_LBUTTONUP || m.message == WM_RBUTTONUP ||
              m.message == WM_NCLBUTTONUP || m.message == WM_NCRBUTTONUP;
    if (down) {
        button_down = true;
        if (w.level >= 0) {
            if (w.item >= 0) SelectItem(t, (size_t)w.level, w.item, true);
        } else if (w.bar >= 0) {
            // Pressing the bar item whose popup is showing ends the loop, while pressing any other
            // bar item switches to it.
            if (w.bar == t.bar_sel && !t.levels.empty())
                t.done = true;  // a second press closes the menu
            else
                SelectBar(t, w.bar, true, false);
        } else {
            t.done = true;
        }
        return;
    }
    // A release chooses only over an item; anywhere else it leaves the menu open, so a plain click
    // on a bar item opens its popup and keeps it. A bar item without a submenu acts on release,
    // provided it is still the selected one.
    if (up) {
        button_down = false;
        if (w.level >= 0 && w.item >= 0)
            Choose(t, t.levels[(size_t)w.level].menu->items[(size_t)w.item]);
        else if (w.bar >= 0 && w.bar == t.bar_sel && !t.bar->items[(size_t)w.bar].sub)
            Choose(t, t.bar->items[(size_t)w.bar]);
        return;
    }
    // A move.
    if (w.level >= 0) {
        if (w.item >= 0) SelectItem(t, (size_t)w.level, w.item, true);
    } else if (w.bar >= 0) {
        // Moving along the bar switches popups once one is open or while a button is held. After
        // the bar is entered by keyboard with nothing open, mere movement changes nothing.
        if (w.bar != t.bar_sel && (!t.levels.empty() || button_down))
            SelectBar(t, w.bar, true, false);
    } else if (!t.levels.empty()) {
        // Off every menu: the deepest popup loses its selection unless a
        // submenu of it is open.
        Level& l = t.levels.back();
        if (l.sel >= 0) {
            l.sel = -1;
            RedrawLevel(l);
        }
    }
}

void OnKey(Tracker& t, int vk)
{
    bool has_bar = t.bar_wnd != nullptr && t.bar && !t.bar->items.empty();
    int nbar = has_bar ? (int)t.bar->items.size() : 0;
    switch (vk) {
    case VK_ESCAPE:
        // Escape peels off one level at a time. Closing the last popup of a bar leaves the bar
        // item highlighted, and the next Escape ends the loop; without a bar the last popup ends
        // it directly.
        if (t.levels.size() > 1)
            CloseLevelsFrom(t, t.levels.size() - 1);
        else if (t.levels.size() == 1 && has_bar)
            CloseLevelsFrom(t, 0);
        else
            t.done = true;
        return;
    case VK_MENU:
    case VK_F10: t.done = true; return;
    case VK_LEFT:
        if (t.levels.size() > 1)
            CloseLevelsFrom(t, t.levels.size() - 1);
        else if (has_bar)
            SelectBar(t, ((t.bar_sel < 0 ? 0 : t.bar_sel) - 1 + nbar) % nbar, !t.levels.empty(),
                      true);
        return;
    case VK_RIGHT: {
        if (!t.levels.empty()) {
            Level& l = t.levels.back();
            // Right goes into an enabled submenu if the selected item has one; otherwise it moves
            // on to the next bar item. From bar_sel -1 that is item 0.
            if (l.sel >= 0 && l.menu->items[(size_t)l.sel].sub &&
                Enabled(l.menu->items[(size_t)l.sel])) {
                OpenSubmenu(t, t.levels.size() - 1, true);
                return;
            }
        }
        if (has_bar) SelectBar(t, (t.bar_sel + 1) % nbar, !t.levels.empty(), true);
        return;
    }
    case VK_UP:
    case VK_DOWN: {
        if (t.levels.empty()) {
            if (has_bar && t.bar_sel >= 0) SelectBar(t, t.bar_sel, true, true);
            return;
        }
        Level& l = t.levels.back();
        int step = vk == VK_DOWN ? 1 : -1;
        // With nothing selected, Down starts at the first item and Up at -1, which FirstSelectable
        // wraps to the last.
        int from = l.sel < 0 ? (step > 0 ? 0 : -1) : l.sel + step;
        SelectItem(t, t.levels.size() - 1, FirstSelectable(l.menu, from, step), false);
        return;
    }
    case VK_RETURN: {
        if (t.levels.empty()) {
            if (has_bar && t.bar_sel >= 0) {
                if (t.bar->items[(size_t)t.bar_sel].sub)
                    SelectBar(t, t.bar_sel, true, true);
                else
                    Choose(t, t.bar->items[(size_t)t.bar_sel]);
            }
            return;
        }
        Level& l = t.levels.back();
        if (l.sel < 0) return;
        const MenuItemRec& it = l.menu->items[(size_t)l.sel];
        if (it.sub)
            OpenSubmenu(t, t.levels.size() - 1, true);
        else
            Choose(t, it);
        return;
    }
    default: break;
    }
    // Virtual key codes of letters equal upper-case ASCII, so they are lowered to match what
    // Mnemonic returns; digits need no change. Other keys give 0 and are ignored silently, whereas
    // a letter or digit that matches no item beeps.
    int ch = (vk >= 'A' && vk <= 'Z') ? vk - 'A' + 'a' : (vk >= '0' && vk <= '9') ? vk : 0;
    if (!ch) return;
    MenuObj* m = t.levels.empty() ? (has_bar ? t.bar : nullptr) : t.levels.back().menu;
    if (!m) return;
    // The first matching item wins, so later items with the same mnemonic cannot be reached by
    // letter. Only the deepest open popup is searched, or the bar when no popup is open.
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItemRec& it = m->items[i];
        if (!Selectable(it) || Mnemonic(it.text) != ch) continue;
        if (t.levels.empty()) {
            if (it.sub)
                SelectBar(t, (int)i, true, true);
            else
                Choose(t, it);
        } else {
            SelectItem(t, t.levels.size() - 1, (int)i, false);
            if (it.sub)
                OpenSubmenu(t, t.levels.size() - 1, true);
            else
                Choose(t, it);
        }
        return;
    }
    MessageBeep(0);
}

// Runs the loop until a choice, a cancel, or the loss of the capture.
void RunLoop(Tracker& t)
{
    g_track = &t;
    // Ends whatever capture was in force before the owner takes it. From here on, a capture that
    // is no longer the owner's is read as a cancel.
    CancelCapture();
    SetCapture(t.owner);
    // GetKeyState sets the sign bit for a key that is down, so the OR is negative if either button
    // is held. This lets a drag that began with the opening press carry on along the bar.
    bool button_down = (GetKeyState(VK_LBUTTON) | GetKeyState(VK_RBUTTON)) < 0;
    while (!t.done) {
        // Checked on every pass, because a dispatched message may have destroyed the owner or
        // moved the capture.
        if (!Live(t.owner) || g_capture != t.owner) break;
        MSG m;
        if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitTimeout(0xFFFFFFFFu);
            continue;
        }
        if (m.message == WM_QUIT) {
            // The quit message was taken off the queue, so it is posted again for the outer
            // message loop to see.
            PostQuitMessage((int)m.wParam);
            break;
        }
        if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
            (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK)) {
            OnMouse(t, m, button_down);
        } else if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
            OnKey(t, (int)(m.wParam & 0xFF));
        } else if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
            // key-ups and characters belong to the menu while it runs
        } else {
            DispatchMessage(&m);
        }
    }
    CloseLevelsFrom(t, 0);
    // The bar selection and g_track are cleared before RedrawBar so that the bar is painted
    // without a highlight.
    t.bar_sel = -1;
    g_track = nullptr;
    RedrawBar(t);
    // Released only if the owner still holds it, so a capture taken by someone else meanwhile is
    // left alone.
    if (Live(t.owner) && g_capture == t.owner) ReleaseCapture();
}

// The system menu of a window, built for its present state.
MenuObj* BuildSystemMenu(WindowObj* w)
{
    MenuObj* m = NewMenu(true);
    bool min = w->state == ShowState::Minimized, max = w->state == ShowState::Maximized;
    bool sizable = (w->style & WS_THICKFRAME) != 0;
    auto add = [m](const char* text, UINT id, bool enabled) {
        MenuItemRec it;
        it.text = text;
        it.id = id;
        if (!enabled) it.flags = MF_GRAYED;
        m->items.push_back(it);
    };
    add("&Restore", SC_RESTORE, min || max);
    add("&Move", SC_MOVE, !max);
    add("&Size", SC_SIZE, sizable && !min && !max);
    add("Mi&nimize", SC_MINIMIZE, (w->style & WS_MINIMIZEBOX) && !min);
    add("Ma&ximize", SC_MAXIMIZE, (w->style & WS_MAXIMIZEBOX) && !max);
    MenuItemRec sep;
    sep.flags = MF_SEPARATOR;
    m->items.push_back(sep);
    add(w->parent ? "&Close" : "&Close\tAlt+F4", SC_CLOSE, true);
    return m;
}

// --- the popup window ---------------------------------------------------------------------

void PaintPopup(WindowObj* w, HDC dc)
{
    auto* m = (MenuObj*)GetWindowLongPtr(w, 0);
    if (!LiveMenu(m)) return;
    int sel = -1;
    // The selection lives in the Tracker, not the window, so a popup that has no level there is
    // painted without a highlight.
    if (g_track) {
        int k = LevelIndexOf(*g_track, w);
        if (k >= 0) sel = g_track->levels[(size_t)k].sel;
    }
    RECT cr;
    GetClientRect(w, &cr);
    FillRect(dc, &cr, GetSysColorBrush(COLOR_MENU));
    PopupGeometry g = PopupLayout(m);
    HGDIOBJ oldf = SelectObject(dc, MenuFont());
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < m->items.size() && i < g.items.size(); ++i) {
        const MenuItemRec& it = m->items[i];
        RECT r = g.items[i];
        if (it.flags & MF_SEPARATOR) {
            int y = (r.top + r.bottom) / 2 - 1;
            RECT dark{r.left + 1, y, r.right - 1, y + 1},
                light{r.left + 1, y + 1, r.right - 1, y + 2};
            FillRect(dc, &dark, GetSysColorBrush(COLOR_BTNSHADOW));
            FillRect(dc, &light, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
            continue;
        }
        bool selected = (int)i == sel;
        if (selected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        COLORREF fg = SysColor(!Enabled(it) ? COLOR_GRAYTEXT
                               : selected   ? COLOR_HIGHLIGHTTEXT
                                            : COLOR_MENUTEXT);
        SetTextColor(dc, fg);
        if (it.flags & MF_CHECKED) {
            HPEN pen = CreatePen(PS_SOLID, 1, fg);
            HGDIOBJ oldp = SelectObject(dc, pen);
            int cx = r.left + kPopupLeft / 2 - 1, cy = (r.top + r.bottom) / 2;
            // Two strokes one pixel apart make the check mark thicker; it takes the text colour,
            // so it stays visible on a highlighted row.
            for (int d = 0; d < 2; ++d) {
                MoveToEx(dc, cx - 3, cy - 1 + d, nullptr);
                LineTo(dc, cx - 1, cy + 1 + d);
                LineTo(dc, cx + 4, cy - 4 + d);
            }
            SelectObject(dc, oldp);
            DeleteObject(pen);
        }
        if (it.flags & MF_BITMAP) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ oldb = SelectObject(mem, it.bitmap);
            SIZE b = BitmapSize(it.bitmap);
            BitBlt(dc, r.left + kPopupLeft, r.top + (r.bottom - r.top - b.cy) / 2, b.cx, b.cy, mem,
                   0, 0, SRCCOPY);
            SelectObject(mem, oldb);
            DeleteDC(mem);
        } else {
            RECT tr{r.left + kPopupLeft, r.top, r.right - kPopupRight, r.bottom};
            // Cut at the tab but with '&' left in, since DrawText turns it into the underline. The
            // accelerator is drawn with DT_NOPREFIX, so a '&' there shows as itself.
            std::string text = it.text.substr(0, it.text.find('\t'));
            DrawText(dc, text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            std::string accel = Accelerator(it.text);
            if (!accel.empty())
                DrawText(dc, accel.c_str(), -1, &tr,
                         DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        if (it.sub) {
            HPEN pen = CreatePen(PS_SOLID, 1, fg);
            HGDIOBJ oldp = SelectObject(dc, pen);
            int x = r.right - kPopupRight / 2 - 2, cy = (r.top + r.bottom) / 2;
            // LineTo leaves out its end point, so the four columns are 7, 5, 3 and 1 pixels tall
            // and form an arrow pointing right.
            for (int k = 0; k < 4; ++k) {
                MoveToEx(dc, x + k, cy - 3 + k, nullptr);
                LineTo(dc, x + k, cy + 4 - k);
            }
            SelectObject(dc, oldp);
            DeleteObject(pen);
        }
    }
    SelectObject(dc, oldf);
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    // Keeps the owner's window active while its popup is clicked.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_ERASEBKGND: return 1;  // the paint covers everything
    case WM_PAINT: return PaintWith(hwnd, PaintPopup);
    default: return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

}  // namespace

bool LiveMenu(HMENU menu)
{
    return menu && g_menus.count(menu) != 0;
}

// Paints the bar through the same BarLayout that hit testing uses. Only the window whose bar is
// being tracked shows a highlight.
void PaintMenuBar(HDC dc, WindowObj* w, const RECT& bar)
{
    FillRect(dc, &bar, GetSysColorBrush(COLOR_MENU));
    MenuObj* m = LiveMenu(w->menu) ? w->menu : nullptr;
    if (!m) return;
    int sel = g_track && g_track->bar_wnd == w ? g_track->bar_sel : -1;
    std::vector<RECT> rects = BarLayout(m, bar);
    HGDIOBJ oldf = SelectObject(dc, MenuFont());
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItemRec& it = m->items[i];
        RECT r = rects[i];
        // Left-hand items can run past the end of a narrow bar; they are cut here, and those
        // wholly outside are skipped.
        if (r.right > bar.right) r.right = bar.right;
        if (r.right <= r.left) continue;
        bool selected = (int)i == sel;
        if (selected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        if (it.flags & MF_BITMAP) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ oldb = SelectObject(mem, it.bitmap);
            SIZE b = BitmapSize(it.bitmap);
            BitBlt(dc, r.left + 2, r.top + (r.bottom - r.top - b.cy) / 2, b.cx, b.cy, mem, 0, 0,
                   SRCCOPY);
            SelectObject(mem, oldb);
            DeleteDC(mem);
            // A bitmap covers the highlight drawn beneath it, so selection is shown by inverting
            // the whole item.
            if (selected) InvertRect(dc, &r);
            continue;
        }
        SetTextColor(dc, SysColor(!Enabled(it) ? COLOR_GRAYTEXT
                                  : selected   ? COLOR_HIGHLIGHTTEXT
                                               : COLOR_MENUTEXT));
        DrawText(dc, it.text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, oldf);
}

void TrackMenuBarMouse(WindowObj* w, POINT pt)
{
    if (g_track || !LiveMenu(w->menu)) return;
    Tracker t;
    t.owner = t.bar_wnd = w;
    t.bar = w->menu;
    t.bar_sel = -1;
    // Set before the first popup opens, as that popup paints itself at once and the
    // WM_INITMENUPOPUP handler must not start a second run.
    g_track = &t;
    Where at = Locate(t, pt);
    if (at.bar >= 0) SelectBar(t, at.bar, true, false);
    RunLoop(t);
    if (t.chosen && Live(w)) PostMessage(w, WM_COMMAND, MAKEWPARAM((WORD)t.id, 0), 0);
}

// With ch 0 the first bar item is highlighted and nothing opens; otherwise ch is matched as a
// mnemonic. A matched item without a submenu is posted straight away if enabled, without entering
// the loop. An unknown letter, or a window with no usable menu, beeps.
void TrackMenuBarKey(WindowObj* w, int ch)
{
    if (g_track) return;
    if (!LiveMenu(w->menu) || w->menu->items.empty()) {
        if (ch) MessageBeep(0);
        return;
    }
    Tracker t;
    t.owner = t.bar_wnd = w;
    t.bar = w->menu;
    g_track = &t;
    if (ch) {
        int found = -1;
        for (size_t i = 0; i < t.bar->items.size() && found < 0; ++i)
            if (Selectable(t.bar->items[i]) && Mnemonic(t.bar->items[i].text) == tolower(ch))
                found = (int)i;
        if (found < 0) {
            g_track = nullptr;
            MessageBeep(0);
            return;
        }
        if (t.bar->items[(size_t)found].sub) {
            SelectBar(t, found, true, true);
        } else {
            g_track = nullptr;
            if (Enabled(t.bar->items[(size_t)found]))
                PostMessage(w, WM_COMMAND, MAKEWPARAM((WORD)t.bar->items[(size_t)found].id, 0), 0);
            return;
        }
    } else {
        SelectBar(t, 0, false, false);
    }
    RunLoop(t);
    if (t.chosen && Live(w)) PostMessage(w, WM_COMMAND, MAKEWPARAM((WORD)t.id, 0), 0);
}

void TrackSystemMenu(WindowObj* w, bool keyboard)
{
    if (g_track) return;
    MenuObj* m = BuildSystemMenu(w);
    Tracker t;
    t.owner = w;
    t.sysmenu = true;
    g_track = &t;
    RECT cap = CaptionRect(w);
    RECT wr = WindowScreenRect(w);
    // The caption rectangle is relative to the window, so it is moved to the screen and narrowed
    // to a kCaption-wide piece at its left end. Without a caption, or when minimised, the whole
    // window is the anchor.
    RECT anchor = IsRectEmpty(&cap) ? wr
                                    : RECT{wr.left + cap.left, wr.top + cap.top,
                                           wr.left + cap.left + kCaption, wr.top + cap.bottom};
    if (w->state == ShowState::Minimized) anchor = wr;
    OpenPopup(t, m, 0, POINT{anchor.left, anchor.bottom}, anchor, false);
    if (keyboard && !t.levels.empty()) SelectItem(t, 0, FirstSelectable(m, 0, 1), false);
    RunLoop(t);
    FreeMenu(m);
    if (t.chosen && Live(w))
        SendTo(w, WM_SYSCOMMAND, t.id, keyboard ? -1 : (LPARAM)GetMessagePos());
}

// Ends a tracking run that depends on the dying window; RunLoop notices done on its next pass.
// Only a window without a parent takes its menu with it, and the handle is then no longer live.
void MenuWindowDestroyed(WindowObj* w)
{
    if (g_track && (g_track->owner == w || g_track->bar_wnd == w)) g_track->done = true;
    if (!w->parent && LiveMenu(w->menu)) FreeMenu(w->menu);
    w->menu = nullptr;
}

void MenuInit()
{
    WNDCLASS wc{};
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = PopupProc;
    wc.cbWndExtra = 4;
    wc.lpszClassName = kPopupClass;
    RegisterSystemClass(wc);
}

void MenuShutdown()
{
    // Submenus are in g_menus as well, so a flat delete reaches each menu once; following sub here
    // would delete them twice.
    for (MenuObj* m : std::vector<MenuObj*>(g_menus.begin(), g_menus.end())) delete m;
    g_menus.clear();
    g_track = nullptr;
}

}  // namespace plat

using namespace plat;

HMENU CreateMenu()
{
    return NewMenu(false);
}
HMENU CreatePopupMenu()
{
    return NewMenu(true);
}

HMENU LoadMenu(HINSTANCE, LPCSTR name)
{
    const MenuTemplate* t = FindMenuResource(name);
    if (!t) return nullptr;
    MenuObj* m = NewMenu(false);
    BuildFromTemplate(m, t->entries);
    return m;
}

BOOL DestroyMenu(HMENU menu)
{
    if (!LiveMenu(menu)) return FALSE;
    // A popup still held by an item is freed with its parent.
    for (MenuObj* m : g_menus)
        for (MenuItemRec& it : m->items)
            if (it.sub == menu) {
                it.sub = nullptr;
                it.flags &= ~(UINT)MF_POPUP;
            }
    FreeMenu(menu);
    return TRUE;
}

// The previous menu is not freed: it stays live, and the caller must destroy or reuse it. A null
// menu takes the bar away, and SWP_FRAMECHANGED has the frame worked out again for the new state.
BOOL SetMenu(HWND hwnd, HMENU menu)
{
    if (!Live(hwnd) || (hwnd->style & WS_CHILD) || (menu && !LiveMenu(menu))) return FALSE;
    hwnd->menu = menu;
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

HMENU GetMenu(HWND hwnd)
{
    return Live(hwnd) && !hwnd->parent && LiveMenu(hwnd->menu) ? hwnd->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd)
{
    if (!Live(hwnd) || !HasMenuBar(hwnd)) return FALSE;
    if (VisibleChain(hwnd)) PaintNonClient(hwnd);
    return TRUE;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    if (!LiveMenu(menu) || position < 0 || position >= (int)menu->items.size()) return nullptr;
    return menu->items[(size_t)position].sub;
}

int GetMenuItemCount(HMENU menu)
{
    return LiveMenu(menu) ? (int)menu->items.size() : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    if (!LiveMenu(menu) || position < 0 || position >= (int)menu->items.size()) return 0xFFFFFFFFu;
    const MenuItemRec& it = menu->items[(size_t)position];
    // A popup item has no command id, so it gives the same value as a bad position.
    return it.sub ? 0xFFFFFFFFu : (UINT)it.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    MenuItemRec* it = FindItem(menu, item, flags);
    if (!it) return 0xFFFFFFFFu;
    UINT st = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR |
                           MF_BITMAP | MF_RIGHTJUSTIFY);
    // A popup reports its item count above the low byte: 5 items with MF_POPUP (0x10) give 0x510.
    // FindItem returns popup items by position only, so a lookup by command never has a count.
    if (it->sub) st |= (UINT)it->sub->items.size() << 8;
    return st;
}

int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags)
{
    MenuItemRec* it = FindItem(menu, item, flags);
    if (!it) return 0;
    // Without a buffer the full length is returned, so a caller can size one. Otherwise the text
    // is cut to leave room for the terminator: 10 characters into a buffer of 5 copies 4 and
    // returns 4. The raw text is used, with '&' and tab included.
    if (!buffer || size <= 0) return (int)it->text.size();
    int n = std::min<int>((int)it->text.size(), size - 1);
    memcpy(buffer, it->text.data(), (size_t)n);
    buffer[n] = 0;
    return n;
}

// Replaces both state bits and returns the old ones, or all ones if there is no such item. Passing
// neither bit enables the item. Nothing is repainted here; a visible bar needs DrawMenuBar.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    MenuItemRec* it = FindItem(menu, item, flags);
    if (!it) return 0xFFFFFFFFu;
    UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
    it->flags =
        (it->flags & ~(UINT)(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    MenuItemRec* it = FindItem(menu, item, flags);
    if (!it) return 0xFFFFFFFFu;
    UINT old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~(UINT)MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text)
{
    if (!LiveMenu(menu)) return FALSE;
    MenuObj* where = menu;
    size_t at = menu->items.size();
    // All ones means the end of the menu. A position past the end is clamped to it, while a
    // command id that is not found fails. By command, the new item goes in front of the one found
    // and into the menu that holds it, which can be a submenu.
    if (position != 0xFFFFFFFFu) {
        if (flags & MF_BYPOSITION) {
            at = std::min<size_t>(position, menu->items.size());
        } else if (!FindItem(menu, position, MF_BYCOMMAND, &where, &at)) {
            return FALSE;
        }
    }
    MenuItemRec it;
    if (!MakeItem(&it, flags & ~(UINT)MF_BYPOSITION, id_or_popup, text)) return FALSE;
    where->items.insert(where->items.begin() + (long)at, std::move(it));
    return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text)
{
    return InsertMenu(menu, 0xFFFFFFFFu, flags | MF_BYPOSITION, id_or_popup, text);
}

static BOOL RemoveItem(HMENU menu, UINT item, UINT flags, bool destroy)
{
    MenuObj* owner = nullptr;
    size_t index = 0;
    if (!FindItem(menu, item, flags, &owner, &index)) return FALSE;
    // The submenu pointer is read before the erase destroys the item. RemoveMenu leaves the
    // submenu live for the caller to reuse or destroy, while DeleteMenu frees it with everything
    // below it.
    MenuObj* sub = owner->items[index].sub;
    owner->items.erase(owner->items.begin() + (long)index);
    if (sub && destroy) FreeMenu(sub);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags)
{
    return RemoveItem(menu, item, flags, true);
}
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags)
{
    return RemoveItem(menu, item, flags, false);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (!LiveMenu(menu) || !Live(owner) || g_track) return FALSE;
    Tracker t;
    t.owner = owner;
    t.notify = !(flags & TPM_NONOTIFY);
    g_track = &t;
    PopupGeometry g = PopupLayout(menu);
    // With a popup 120 wide and x 300, right alignment gives 180 and centring gives 240. OpenPopup
    // still moves the result to fit the screen.
    if (flags & TPM_RIGHTALIGN)
        x -= g.width;
    else if (flags & TPM_CENTERALIGN)
        x -= g.width / 2;
    if (flags & TPM_BOTTOMALIGN) y -= g.height;
    OpenPopup(t, menu, 0, POINT{x, y}, RECT{x, y, x, y}, false);
    RunLoop(t);
    // With TPM_RETURNCMD the id is returned and nothing is posted, 0 meaning no choice. Otherwise
    // the result is TRUE even after a cancel, and the owner learns of a choice from WM_COMMAND
    // alone.
    if (flags & TPM_RETURNCMD) return t.chosen ? (BOOL)t.id : 0;
    if (t.chosen && Live(owner)) PostMessage(owner, WM_COMMAND, MAKEWPARAM((WORD)t.id, 0), 0);
    return TRUE;
}
