// window.cpp - window classes, the window tree, z-order, geometry, show
// states, invalidation and the default window procedure.
//
// Painting model: windows draw straight into the screen framebuffer, clipped
// to their visible regions.  Every change of geometry, visibility or z-order
// is bracketed by a snapshot of all visible regions; afterwards whatever a
// window shows that it did not show before (all of it, when it moved or
// changed size; in its client area also what a child no longer covers)
// joins its update region with the erase flag, and uncovered desktop is
// filled at once.  The layer never copies a moved window's bits.
#include "platform/window.h"

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/nonclient.h"
#include "platform/queue.h"
#include "platform/screen.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

namespace plat {

// Front is topmost. VisibleRegion stops scanning this list at the window itself, so everything
// before an entry covers it; z-order helpers also rely on the WS_EX_TOPMOST windows coming first.
std::vector<WindowObj*> g_toplevel;
// Stamp for the visible regions cached in the windows. Whoever changes a rectangle, insets,
// visibility, show state or z-order must raise it afterwards, or VisibleRegion goes on returning
// the old regions.
uint64_t g_generation = 1;

// Windows between creation and Unlink. Membership is what makes a handle valid; a record can
// outlast it for a while when its procedure is still running.
static std::unordered_set<WindowObj*> g_live;
static std::vector<ClassObj*> g_classes;
static ATOM g_next_atom = 1;
// Creation order, which MainWindow uses to find the oldest window. WindowsShutdown restarts the
// atoms and the cascade but not this counter.
static uint64_t g_next_serial = 1;
static int g_default_positions = 0;

// Looks the pointer up by value and does not read through it, so it can be asked about a handle
// whose record has already been freed.
bool Live(HWND hwnd)
{
    return hwnd && g_live.count(hwnd) != 0;
}

// Must run only when in_proc is zero: SendTo still touches the record after the procedure returns.
// The window's own DC goes first, while the pointer to it can still be read.
static void FreeRecord(WindowObj* w)
{
    if (w->own_dc) FreeDc(w->own_dc);
    w->own_dc = nullptr;
    delete w;
}

// Calls the window procedure and keeps the record alive meanwhile. For example, WM_CLOSE that ends
// in DestroyWindow runs with in_proc at 1, so Unlink only marks the record dead; on return the
// count drops to 0 and the record is freed here. Hence a caller must ask Live(w) again before
// using w after any send.
LRESULT SendTo(WindowObj* w, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (!Live(w) || !w->proc) return 0;
    ++w->in_proc;
    LRESULT r = w->proc(w, msg, wparam, lparam);
    --w->in_proc;
    if (w->dead && w->in_proc == 0) FreeRecord(w);
    return r;
}

// Follows parent links only. An owned popup has no parent, so it is its own top-level window.
WindowObj* TopLevelOf(WindowObj* w)
{
    while (w && w->parent) w = w->parent;
    return w;
}

// A window counts as its own descendant here, unlike in IsChild.
bool IsDescendant(const WindowObj* ancestor, const WindowObj* w)
{
    for (; w; w = w->parent)
        if (w == ancestor) return true;
    return false;
}

bool VisibleChain(const WindowObj* w)
{
    for (; w; w = w->parent)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

bool EnabledChain(const WindowObj* w)
{
    for (; w; w = w->parent)
        if (w->style & WS_DISABLED) return false;
    return true;
}

// A window's rect is relative to its parent's client origin, or to the screen for a top-level
// window, so the origins add up along the chain. A parent at (100,50) with insets 4 and 24 has its
// client origin at (104,74); a frameless child at (10,10) then starts at (114,84).
POINT ClientOrigin(const WindowObj* w)
{
    POINT base{0, 0};
    if (w->parent) base = ClientOrigin(w->parent);
    return POINT{base.x + w->rect.left + w->insets.left, base.y + w->rect.top + w->insets.top};
}

RECT WindowScreenRect(const WindowObj* w)
{
    POINT base{0, 0};
    if (w->parent) base = ClientOrigin(w->parent);
    RECT r = w->rect;
    OffsetRect(&r, base.x, base.y);
    return r;
}

RECT ClientScreenRect(const WindowObj* w)
{
    RECT r = WindowScreenRect(w);
    r.left += w->insets.left;
    r.top += w->insets.top;
    r.right -= w->insets.right;
    r.bottom -= w->insets.bottom;
    // Insets larger than the window would turn the rectangle inside out; it collapses to zero
    // width or height instead, so client sizes computed from it are not negative.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Expects rg in screen coordinates. A minimized window shows no children, so nothing is cut out of
// its icon area.
void SubtractShownChildren(Region& rg, const WindowObj* w)
{
    if (w->state == ShowState::Minimized) return;
    for (WindowObj* ch : w->children)
        if (ch->style & WS_VISIBLE) RegionSubtractRect(rg, WindowScreenRect(ch));
}

static std::vector<WindowObj*>& SiblingList(WindowObj* w)
{
    return w->parent ? w->parent->children : g_toplevel;
}

// Returns a reference into the window's own cache. The next call after g_generation has risen
// overwrites it, so a result that must survive a change has to be copied first, as the snapshots
// do.
const Region& VisibleRegion(WindowObj* w, bool client)
{
    if (w->vis_gen == g_generation) return client ? w->vis_client : w->vis_window;
    // Stamped before the work, so that the early returns below leave empty regions behind as a
    // valid cached answer for hidden windows.
    w->vis_gen = g_generation;
    w->vis_client.rects.clear();
    w->vis_window.rects.clear();
    if (!VisibleChain(w)) return client ? w->vis_client : w->vis_window;

    for (WindowObj* a = w->parent; a; a = a->parent)
        if (a->state == ShowState::Minimized)
            return client ? w->vis_client : w->vis_window;  // an icon hides its children
    Region rg = RegionFromRect(RectIntersect(WindowScreenRect(w), ScreenRect()));
    // Each ancestor clips to its client area, not its whole rectangle, so a child cannot draw over
    // a parent's frame, caption or menu bar.
    for (WindowObj* a = w->parent; a; a = a->parent) RegionIntersectRect(rg, ClientScreenRect(a));
    // Siblings above the window and above each of its ancestors cover it.
    for (WindowObj* x = w; x && !rg.rects.empty(); x = x->parent) {
        // Lists run from top to bottom, so the scan ends at x: the siblings behind it lie
        // underneath and cover nothing of it. Repeating this for each ancestor also removes what
        // covers the parent.
        for (WindowObj* s : SiblingList(x)) {
            if (s == x) break;
            if (s->style & WS_VISIBLE) RegionSubtractRect(rg, WindowScreenRect(s));
        }
    }
    w->vis_window = rg;
    // The client region leaves out visible children as well, so a parent's drawing does not run
    // over them. The window region keeps those areas.
    Region c = rg;
    RegionIntersectRect(c, ClientScreenRect(w));
    SubtractShownChildren(c, w);
    w->vis_client = c;
    return client ? w->vis_client : w->vis_window;
}

// A frame that needs redrawing is enough, even with an empty update region. Hidden windows keep
// their pending state but do not report it until the whole parent chain is visible.
bool PaintPending(const WindowObj* w)
{
    return (w->nc_pending || !w->update.rects.empty()) && VisibleChain(w);
}

// Searches a window before its children and upper siblings before lower ones, so a parent paints
// ahead of what lies on top of it. With a filter only that window and its descendants qualify,
// though the walk still passes through the windows above it.
static WindowObj* FindPaintIn(WindowObj* w, WindowObj* filter)
{
    if (!(w->style & WS_VISIBLE)) return nullptr;
    if (PaintPending(w) && (!filter || IsDescendant(filter, w))) return w;
    if (w->state == ShowState::Minimized) return nullptr;
    for (WindowObj* c : w->children)
        if (WindowObj* f = FindPaintIn(c, filter)) return f;
    return nullptr;
}

WindowObj* FindPaintWindow(WindowObj* filter)
{
    for (WindowObj* t : g_toplevel)
        if (WindowObj* f = FindPaintIn(t, filter)) return f;
    return nullptr;
}

// Left and top belong to the rectangle, right and bottom do not, so of two windows that touch only
// one contains a point on the shared edge.
static bool InRect(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Finds the deepest visible window under the point. A skipped window drops out with its whole
// subtree, and the search goes on to what lies beneath it. Disabled windows can be hit here,
// unlike the disabled children in WindowFromPoint.
static WindowObj* HitIn(WindowObj* w, POINT pt, const std::vector<WindowObj*>& skip)
{
    if (!(w->style & WS_VISIBLE) || !InRect(WindowScreenRect(w), pt)) return nullptr;
    if (std::find(skip.begin(), skip.end(), w) != skip.end()) return nullptr;
    if (w->state != ShowState::Minimized && InRect(ClientScreenRect(w), pt))
        for (WindowObj* c : w->children)
            if (WindowObj* h = HitIn(c, pt, skip)) return h;
    return w;
}

WindowObj* HitWindow(POINT pt, const std::vector<WindowObj*>& skip)
{
    for (WindowObj* t : g_toplevel)
        if (WindowObj* h = HitIn(t, pt, skip)) return h;
    return nullptr;
}

// The oldest unowned top-level window, whatever its z-order or visibility. When it is destroyed
// the role passes to the next oldest.
WindowObj* MainWindow()
{
    WindowObj* best = nullptr;
    for (WindowObj* t : g_toplevel)
        if (!t->owner && !t->dead && (!best || t->serial < best->serial)) best = t;
    return best;
}

// --- change bracketing ------------------------------------------------------

static void CollectPreorder(WindowObj* w, std::vector<WindowObj*>& out)
{
    out.push_back(w);
    for (WindowObj* c : w->children) CollectPreorder(c, out);
}

static std::vector<WindowObj*> AllWindows()
{
    std::vector<WindowObj*> out;
    for (WindowObj* t : g_toplevel) CollectPreorder(t, out);
    return out;
}

static Region DesktopRegion()
{
    Region d = RegionFromRect(ScreenRect());
    for (WindowObj* t : g_toplevel)
        if (t->style & WS_VISIBLE) RegionSubtractRect(d, WindowScreenRect(t));
    return d;
}

// What each window and the desktop showed before a change. Take it before touching any rectangle,
// inset, style bit or list, make the change, then hand it to ApplySnapshot.
struct Snapshot {
    struct Entry {
        Region vis;
        // Screen rectangle at the time. If it differs afterwards, the window moved or changed size
        // and its old pixels count for nothing.
        RECT rect;
        Region client;  // what the client area showed: a child moving away uncovers it
    };
    std::unordered_map<WindowObj*, Entry> windows;
    Region desktop;
    // A snapshot around one window holds only the windows that can change
    // and the desktop within the area that window leaves and takes.
    bool around = false;
    // In screen coordinates and clipped to the screen; used only when around is set.
    Region area;
};

static Snapshot TakeSnapshot()
{
    Snapshot s;
    // The entries hold copies, because the cached regions VisibleRegion refers to are recomputed
    // once the generation rises.
    for (WindowObj* w : AllWindows())
        s.windows[w] =
            Snapshot::Entry{VisibleRegion(w, false), WindowScreenRect(w), VisibleRegion(w, true)};
    s.desktop = DesktopRegion();
    return s;
}

// The desktop within `area` (screen coordinates).
static Region DesktopRegionIn(const Region& area)
{
    Region d = area;
    for (WindowObj* t : g_toplevel)
        if (t->style & WS_VISIBLE) RegionSubtractRect(d, WindowScreenRect(t));
    return d;
}

// For a change that leaves the z-order alone and moves, sizes, shows or
// hides only `changed` (with its descendants) from screen rectangle `from`
// to `to`: every other window's visible regions lie within its own
// rectangle, so one meeting neither `from` nor `to` keeps them as they are.
static Snapshot TakeSnapshotAround(WindowObj* changed, const RECT& from, const RECT& to)
{
    Snapshot s;
    s.around = true;
    RegionAddRect(s.area, RectIntersect(from, ScreenRect()));
    RegionAddRect(s.area, RectIntersect(to, ScreenRect()));
    for (WindowObj* w : AllWindows()) {
        RECT r = WindowScreenRect(w);
        // A window at (500,0) to (600,100) is left out when another moves from (0,0)-(100,100) to
        // (50,0)-(150,100), since it meets neither rectangle. The descendants of the changed
        // window are kept in any case, because they travel with it.
        if (!IsDescendant(changed, w) && RectIsEmpty(RectIntersect(r, from)) &&
            RectIsEmpty(RectIntersect(r, to)))
            continue;
        s.windows[w] = Snapshot::Entry{VisibleRegion(w, false), r, VisibleRegion(w, true)};
    }
    s.desktop = DesktopRegionIn(s.area);
    return s;
}

// Takes the exposed part in screen coordinates and splits it in two: the client part joins the
// update region, anything on the frame asks for a repaint of the frame as a whole, as nc_pending
// is a single flag.
static void AddExposed(WindowObj* w, const Region& exposed)
{
    Region c = RegionIntersect(exposed, VisibleRegion(w, true));
    if (!c.rects.empty()) {
        POINT o = ClientOrigin(w);
        // Update regions are kept in client coordinates, so they stay right when the window moves.
        // With the client origin at (114,84), an exposed corner at (120,90) is stored as (6,6).
        RegionOffset(c, -o.x, -o.y);
        RegionAdd(w->update, c);
        w->erase_pending = true;
    }
    const RECT& in = w->insets;
    // A window without insets has no frame to repaint, so the subtraction is skipped.
    if (in.left || in.top || in.right || in.bottom) {
        Region nc = exposed;
        RegionSubtractRect(nc, ClientScreenRect(w));
        if (!nc.rects.empty()) w->nc_pending = true;
    }
}

// Invalidates what became visible since the snapshot.
static void ApplySnapshot(const Snapshot& s)
{
    // Has to come first: the VisibleRegion calls below must see the new layout, not the regions
    // cached while the snapshot was taken.
    ++g_generation;
    for (WindowObj* w : AllWindows()) {
        auto it = s.windows.find(w);
        // In a snapshot around one window a missing entry means the window is unaffected. In a
        // full one it means there is nothing to compare with, and all the window now shows counts
        // as exposed.
        if (s.around && it == s.windows.end()) continue;
        const Region& now = VisibleRegion(w, false);
        if (now.rects.empty()) continue;
        Region exposed = now;
        RECT now_rect = WindowScreenRect(w);
        // Same screen rectangle: only the difference matters. If 0 to 60 was visible before and 0
        // to 100 is now, just 60 to 100 is repainted. A window that moved or changed size skips
        // this and repaints all it shows.
        if (it != s.windows.end() && EqualRect(&it->second.rect, &now_rect)) {
            RegionSubtract(exposed, it->second.vis);
            // Client area a moved, shrunk or hidden child no longer covers.
            Region uncovered = VisibleRegion(w, true);
            // Needed on top of the first subtraction, because the window region includes the area
            // under children: when a child leaves, that region stays the same and only the client
            // region grows.
            RegionSubtract(uncovered, it->second.client);
            RegionAdd(exposed, uncovered);
        }
        if (!exposed.rects.empty()) AddExposed(w, exposed);
    }
    // Must cover the same area as the desktop saved in the snapshot. Using the whole desktop
    // against a partial snapshot would refill everything outside the area as newly uncovered.
    Region d = s.around ? DesktopRegionIn(s.area) : DesktopRegion();
    RegionSubtract(d, s.desktop);
    ScreenFillRegion(d, DesktopPixel());
}

// --- classes ------------------------------------------------------------------

static ClassObj* FindClass(LPCSTR name)
{
    // Class names compare without regard to case, so "Edit" and "EDIT" name the same class, both
    // here and when RegisterClass looks for duplicates.
    if (!name) return nullptr;
    for (ClassObj* c : g_classes)
        if (strcasecmp(c->name.c_str(), name) == 0) return c;
    return nullptr;
}

// --- insets and metrics -----------------------------------------------------------

int FrameThickness(DWORD style, DWORD exstyle)
{
    // The order decides when several bits are set: a sizing frame wins over a dialog frame, and
    // that over a plain border. WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so a plain
    // caption window fails the dialog test, where only WS_DLGFRAME may be set, and gets kBorder.
    if (style & WS_THICKFRAME) return kFrame;
    if ((style & WS_CAPTION) == WS_DLGFRAME || (exstyle & WS_EX_DLGMODALFRAME)) return kDlgFrame;
    if (style & WS_BORDER) return kBorder;
    return 0;
}

static RECT StyleInsets(DWORD style, DWORD exstyle, bool menu, bool scrollbars)
{
    int f = FrameThickness(style, exstyle);
    RECT in{f, f, f, f};
    // Both bits of WS_CAPTION must be present; testing for either one alone would give a caption
    // to any window with just a border.
    if ((style & WS_CAPTION) == WS_CAPTION) in.top += kCaption;
    if (menu) in.top += kMenuBar;
    if (scrollbars) {
        if (style & WS_VSCROLL) in.right += kScrollBar;
        if (style & WS_HSCROLL) in.bottom += kScrollBar;
    }
    return in;
}

// Child windows use the menu argument as their identifier and so have no bar.
bool HasMenuBar(const WindowObj* w)
{
    return !(w->style & WS_CHILD) && w->menu;
}

// Depends on show state, styles and menu, and must run again when one of them changes. It neither
// raises the generation nor asks for a repaint; callers do that.
void ComputeInsets(WindowObj* w)
{
    if (w->state == ShowState::Minimized)
        w->insets = RECT{kIconSide, 0, kIconSide, kIconTitle};
    else
        w->insets = StyleInsets(w->style, w->exstyle, HasMenuBar(w), true);
}

// In the coordinates that a window's rect uses: starting at (0,0) for a child, the screen for a
// top-level window.
static RECT ParentClientRect(const WindowObj* w)
{
    if (w->parent) {
        RECT c = ClientScreenRect(w->parent);
        return RECT{0, 0, c.right - c.left, c.bottom - c.top};
    }
    return ScreenRect();
}

// Fills in defaults and lets the window procedure alter them. The maximized size hangs over by one
// frame on each side: with an 800 by 600 parent area and a frame of 4 it is 808 by 608 at (-4,-4),
// which puts the frame just outside. The procedure may destroy the window, so callers check Live
// afterwards.
MINMAXINFO QueryMinMaxInfo(WindowObj* w)
{
    RECT pr = ParentClientRect(w);
    int f = FrameThickness(w->style, w->exstyle);
    MINMAXINFO mmi{};
    mmi.ptMaxSize = POINT{pr.right - pr.left + 2 * f, pr.bottom - pr.top + 2 * f};
    mmi.ptMaxPosition = POINT{-f, -f};
    mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = POINT{std::max<LONG>(mmi.ptMaxSize.x, g_screen.width + 2 * f),
                               std::max<LONG>(mmi.ptMaxSize.y, g_screen.height + 2 * f)};
    SendTo(w, WM_GETMINMAXINFO, 0, (LPARAM)&mmi);
    return mmi;
}

}  // namespace plat

using namespace plat;

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN: return g_screen.width;
    case SM_CYSCREEN: return g_screen.height;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return kScrollBar;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDlgFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kFrame;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return kIcon;
    case SM_CYMENU: return kMenuBar;
    case SM_CXSIZE:
    case SM_CYSIZE: return kCaption;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXMINTRACK: return 112;
    case SM_CYMINTRACK: return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return kIconSpacing;
    case SM_CXFULLSCREEN: return g_screen.width;
    case SM_CYFULLSCREEN: return g_screen.height - kCaption;
    // Agrees with the default maximized size of QueryMinMaxInfo for a top-level window with a
    // sizing frame.
    case SM_CXMAXIMIZED: return g_screen.width + 2 * kFrame;
    case SM_CYMAXIMIZED: return g_screen.height + 2 * kFrame;
    case SM_CMOUSEBUTTONS: return 3;
    default: return 0;
    }
}

DWORD GetSysColor(int index)
{
    return SysColor(index);
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exstyle)
{
    // The reverse of ClientScreenRect: it grows a wanted client rectangle by the insets the styles
    // lead to. The result may have a negative left and top, as only the distances matter.
    if (!rect) return FALSE;
    // Scroll bars are not counted, as the classic call does not count them.
    RECT in = StyleInsets(style, exstyle, menu != 0, false);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu)
{
    return AdjustWindowRectEx(rect, style, menu, 0);
}

// --- classes -------------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* wc)
{
    // Returns 0 for an unusable description and also for a name already registered; an existing
    // class is not replaced.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 ||
        wc->cbWndExtra > 4096)
        return 0;
    if (FindClass(wc->lpszClassName)) return 0;
    auto* c = new ClassObj;
    c->name = wc->lpszClassName;
    c->atom = g_next_atom++;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    // Extra bytes become slots of four, rounded up: 4 bytes give 1 slot, 5 bytes give 2.
    c->extra_slots = (wc->cbWndExtra + 3) / 4;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    if (wc->lpszMenuName) {
        // A menu given by number sets the flag but leaves the name empty. CreateWindowEx tells the
        // two apart and gives such windows an empty bar.
        c->has_menu_name = true;
        if (!IS_INTRESOURCE(wc->lpszMenuName)) c->menu_name = wc->lpszMenuName;
    }
    g_classes.push_back(c);
    return c->atom;
}

namespace plat {

ATOM RegisterSystemClass(const WNDCLASS& wc, void (*release)(WindowObj*))
{
    // Goes through the normal registration, so the same checks apply. The builtin mark then keeps
    // UnregisterClass away, and WindowsShutdown calls the release function for each remaining
    // window of the class.
    ATOM a = RegisterClass(&wc);
    if (a) {
        ClassObj* c = FindClass(wc.lpszClassName);
        c->builtin = true;
        c->release = release;
    }
    return a;
}

// Lets go of a menu in the windows that use it. Losing the bar makes the top inset smaller, which
// shifts the client area, so the cached regions must go stale too.
void ForgetMenu(HMENU menu)
{
    for (WindowObj* w : g_live)
        if (w->menu == menu) {
            w->menu = nullptr;
            ComputeInsets(w);
            ++g_generation;
        }
}

}  // namespace plat

BOOL UnregisterClass(LPCSTR name, HINSTANCE)
{
    ClassObj* c = FindClass(name);
    // Windows point to their class record, so it has to stay as long as one of them is left.
    if (!c || c->window_count > 0 || c->builtin) return FALSE;
    g_classes.erase(std::find(g_classes.begin(), g_classes.end(), c));
    delete c;
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR name, WNDCLASS* wc)
{
    ClassObj* c = FindClass(name);
    if (!c || !wc) return FALSE;
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = 0;
    // Reports the rounded size: a class registered with 5 extra bytes answers 8.
    wc->cbWndExtra = c->extra_slots * 4;
    wc->hInstance = c->instance;
    wc->hIcon = c->icon;
    wc->hCursor = c->cursor;
    wc->hbrBackground = c->background;
    // The name pointers lead into the class record and last only until the class is unregistered.
    wc->lpszMenuName = c->has_menu_name ? c->menu_name.c_str() : nullptr;
    wc->lpszClassName = c->name.c_str();
    return TRUE;
}

int GetClassName(HWND hwnd, LPSTR buffer, int size)
{
    if (!Live(hwnd) || !buffer || size <= 0) return 0;
    // Cuts the name to fit and leaves room for the final zero: a buffer of 4 receives at most 3
    // characters.
    int n = std::min<int>((int)hwnd->cls->name.size(), size - 1);
    memcpy(buffer, hwnd->cls->name.data(), (size_t)n);
    buffer[n] = 0;
    return n;
}

LONG_PTR GetClassLong(HWND hwnd, int index)
{
    if (!Live(hwnd)) return 0;
    ClassObj* c = hwnd->cls;
    switch (index) {
    case GCL_HBRBACKGROUND: return (LONG_PTR)c->background;
    case GCL_HCURSOR: return (LONG_PTR)c->cursor;
    case GCL_HICON: return (LONG_PTR)c->icon;
    case GCL_STYLE: return (LONG_PTR)c->style;
    case GCL_WNDPROC: return (LONG_PTR)c->proc;
    case GCL_CBWNDEXTRA: return (LONG_PTR)c->extra_slots * 4;
    default: return 0;
    }
}

LONG_PTR SetClassLong(HWND hwnd, int index, LONG_PTR value)
{
    if (!Live(hwnd)) return 0;
    ClassObj* c = hwnd->cls;
    LONG_PTR old = GetClassLong(hwnd, index);
    switch (index) {
    case GCL_HBRBACKGROUND: c->background = (HBRUSH)value; break;
    case GCL_HCURSOR: c->cursor = (HCURSOR)value; break;
    case GCL_HICON: c->icon = (HICON)value; break;
    case GCL_STYLE: c->style = (UINT)value; break;
    case GCL_WNDPROC:
        if (!value) return 0;
        // Reaches only windows created later, since each window copies the procedure when it is
        // made. Brush, cursor and icon are read from the class when needed and so change for
        // existing windows too.
        c->proc = (WNDPROC)value;
        break;
    default: return 0;
    }
    return old;
}

// --- creation --------------------------------------------------------------------------

static void InsertTopLevel(WindowObj* w);
static void NormalizeTopLevels();
static void SetShowState(WindowObj* w, ShowState to);
// Set while NativeIconic runs, so that SetShowState does not send a change back to the backend it
// came from.
static bool g_native_iconic_change = false;

HWND CreateWindowEx(DWORD exstyle, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                    LPVOID param)
{
    // Builds the window hidden and in its normal state, links it in, then sends WM_GETMINMAXINFO
    // if it is framed, WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE, and only then applies
    // maximize, minimize and visibility. Each message may destroy the window, which is why Live is
    // asked after every one and null returned.
    ClassObj* cls = FindClass(class_name);
    if (!cls) return nullptr;
    if ((style & WS_CHILD) && !Live(parent)) return nullptr;
    if (parent && !Live(parent)) return nullptr;

    auto* w = new WindowObj;
    w->serial = g_next_serial++;
    w->cls = cls;
    w->proc = cls->proc;
    w->instance = instance;
    w->exstyle = exstyle;
    // Visibility and the show state are applied after creation.
    w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->extra.assign((size_t)cls->extra_slots, 0);
    if (style & WS_CHILD) {
        // For a child the menu argument carries the control identifier instead of a menu.
        w->parent = parent;
        w->id = (int)(intptr_t)menu_or_id;
    } else {
        // The owner is raised to its top-level window, so passing a child control as parent still
        // links two top-level windows.
        w->owner = parent ? TopLevelOf(parent) : nullptr;
        w->menu = LiveMenu(menu_or_id) ? menu_or_id : nullptr;
        // The class's menu; a name that no resource answers still gives a
        // (empty) bar, so the frame does not depend on what is registered.
        if (!w->menu && cls->has_menu_name) {
            w->menu = cls->menu_name.empty() ? nullptr : LoadMenu(instance, cls->menu_name.c_str());
            if (!w->menu) w->menu = CreateMenu();
        }
    }

    // Default placement: overlapped windows cascade, others start at 0.
    RECT pr = ParentClientRect(w);
    bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    if (x == CW_USEDEFAULT) {
        if (overlapped) {
            // Steps 24 pixels right and down per window and starts over after eight: the third
            // window lands at (48,48), the ninth at (0,0) again.
            int k = g_default_positions++ % 8;
            x = y = 24 * k;
        } else {
            x = y = 0;
        }
    } else if (y == CW_USEDEFAULT) {
        y = 0;
    }
    if (width == CW_USEDEFAULT) {
        if (overlapped) {
            width = (pr.right - pr.left) * 3 / 4;
            // A default width sets the height as well, whatever height was passed.
            height = (pr.bottom - pr.top) * 3 / 4;
        } else {
            width = height = 0;
        }
    } else if (height == CW_USEDEFAULT) {
        height = 0;
    }
    // Negative sizes become 0, so right and bottom do not fall before left and top.
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->normal_rect = w->rect;
    ComputeInsets(w);

    // Must come before the first message: SendTo drops messages to windows not in this set, and
    // the procedure needs a handle that passes Live while it handles WM_NCCREATE.
    g_live.insert(w);
    cls->window_count++;
    if (w->parent) {
        // A new child starts on top of its siblings.
        w->parent->children.insert(w->parent->children.begin(), w);
    } else {
        InsertTopLevel(w);
    }
    // No snapshot is needed, because the window is not yet visible and covers nothing.
    ++g_generation;

    CREATESTRUCT cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu_or_id;
    cs.hwndParent = parent;
    cs.cx = w->rect.right - w->rect.left;
    cs.cy = w->rect.bottom - w->rect.top;
    cs.x = w->rect.left;
    cs.y = w->rect.top;
    // The procedure sees the style as requested, including WS_VISIBLE and the show state bits,
    // while w->style still lacks them.
    cs.style = (LONG)style;
    cs.lpszName = title;
    cs.lpszClass = class_name;
    cs.dwExStyle = exstyle;

    if (style & (WS_THICKFRAME | WS_CAPTION)) {
        // Sent for the procedure's benefit only; the answer is not applied to the size chosen
        // above.
        QueryMinMaxInfo(w);
        if (!Live(w)) return nullptr;
    }
    // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window. DestroyWindow does nothing if
    // the procedure has already destroyed it.
    if (!SendTo(w, WM_NCCREATE, 0, (LPARAM)&cs)) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!Live(w)) return nullptr;
    if (SendTo(w, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!Live(w)) return nullptr;
    // Read only now, since the procedure may have moved or sized the window during WM_CREATE.
    RECT cr = ClientScreenRect(w);
    POINT org = ClientOrigin(w);
    POINT pbase{0, 0};
    if (w->parent) pbase = ClientOrigin(w->parent);
    // Sent directly, because creation does not pass through ApplyWindowPos, which otherwise leads
    // to these messages.
    SendTo(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cr.right - cr.left, cr.bottom - cr.top));
    if (!Live(w)) return nullptr;
    SendTo(w, WM_MOVE, 0, MAKELPARAM(org.x - pbase.x, org.y - pbase.y));
    if (!Live(w)) return nullptr;

    // The show state comes before visibility, so the window first appears in its final rectangle.
    if (style & WS_MAXIMIZE)
        SetShowState(w, ShowState::Maximized);
    else if (style & WS_MINIMIZE)
        SetShowState(w, ShowState::Minimized);
    if (Live(w) && (style & WS_VISIBLE)) ShowWindow(w, SW_SHOW);
    return Live(w) ? w : nullptr;
}

// --- z-order -------------------------------------------------------------------------------

static bool Topmost(const WindowObj* w)
{
    return (w->exstyle & WS_EX_TOPMOST) != 0;
}

// Follows the whole chain of owners, so a popup owned by another popup belongs to the first owner
// too.
static bool OwnedBy(const WindowObj* w, const WindowObj* owner)
{
    for (const WindowObj* o = w->owner; o; o = o->owner)
        if (o == owner) return true;
    return false;
}

// Topmost band first; an owned window of the same band directly above its
// owner's position or higher.
static void NormalizeTopLevels()
{
    // Stable, so windows keep their order within each band.
    std::stable_partition(g_toplevel.begin(), g_toplevel.end(),
                          [](WindowObj* w) { return Topmost(w); });
    // Each pass makes at most one move and starts again, since a move shifts the indices. The
    // limit, 10 passes for three windows, ends the loop even if the links never settle.
    for (size_t guard = 0; guard < g_toplevel.size() * g_toplevel.size() + 1; ++guard) {
        bool moved = false;
        for (size_t i = 0; i < g_toplevel.size() && !moved; ++i) {
            WindowObj* o = g_toplevel[i];
            // A window whose owner is in the other band is left alone; pulling it next to the
            // owner would break the order of the bands.
            if (!o->owner || Topmost(o) != Topmost(o->owner)) continue;
            auto it = std::find(g_toplevel.begin(), g_toplevel.end(), o->owner);
            if (it == g_toplevel.end()) continue;
            size_t oi = (size_t)(it - g_toplevel.begin());
            if (oi < i) {  // owner above its owned window: lift the owned one just above it
                // With A, B, C from the top and C owned by A, i is 2 and oi is 0: C is taken out
                // and put in at 0, giving C, A, B. Erasing first does not disturb oi, as it is the
                // smaller index.
                g_toplevel.erase(g_toplevel.begin() + (long)i);
                g_toplevel.insert(g_toplevel.begin() + (long)oi, o);
                moved = true;
            }
        }
        if (!moved) break;
    }
}

// First index a window of this band may take: 0 for topmost windows, otherwise just behind them.
// With two topmost windows the normal band starts at 2.
static size_t BandTop(bool topmost)
{
    if (topmost) return 0;
    size_t i = 0;
    while (i < g_toplevel.size() && Topmost(g_toplevel[i])) ++i;
    return i;
}

static void InsertTopLevel(WindowObj* w)
{
    g_toplevel.insert(g_toplevel.begin() + (long)BandTop(Topmost(w)), w);
    NormalizeTopLevels();
}

// Raises a top-level window to the top of its band, its owned windows with it.
static void RaiseTopLevel(WindowObj* w)
{
    // Collected from top to bottom, so the group keeps its inner order when it is put back in one
    // piece. Owned windows in the other band stay where they are.
    std::vector<WindowObj*> group;
    for (WindowObj* t : g_toplevel)
        if (t == w || (OwnedBy(t, w) && Topmost(t) == Topmost(w))) group.push_back(t);
    for (WindowObj* g : group) g_toplevel.erase(std::find(g_toplevel.begin(), g_toplevel.end(), g));
    size_t at = BandTop(Topmost(w));
    g_toplevel.insert(g_toplevel.begin() + (long)at, group.begin(), group.end());
    NormalizeTopLevels();
}

// Only reorders the lists and sets the topmost bit. The caller brackets it with a snapshot, as the
// change may cover or uncover other windows.
static void PlaceZOrder(WindowObj* w, HWND after)
{
    if (w->parent) {
        auto& sib = w->parent->children;
        sib.erase(std::find(sib.begin(), sib.end(), w));
        if (after == HWND_BOTTOM) {
            sib.push_back(w);
        } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST ||
                   !Live(after) || after->parent != w->parent) {
            // Children have no topmost band, so both topmost values mean the top here, and so does
            // a handle that is not a living sibling.
            sib.insert(sib.begin(), w);
        } else {
            sib.insert(std::find(sib.begin(), sib.end(), after) + 1, w);
        }
        return;
    }
    if (after == HWND_TOPMOST) {
        // The bit has to be set before raising, because RaiseTopLevel reads it to choose the band.
        w->exstyle |= WS_EX_TOPMOST;
        RaiseTopLevel(w);
    } else if (after == HWND_NOTOPMOST) {
        w->exstyle &= ~WS_EX_TOPMOST;
        RaiseTopLevel(w);
    } else if (after == HWND_TOP) {
        RaiseTopLevel(w);
    } else if (after == HWND_BOTTOM) {
        // A topmost window sent to the bottom loses that status; otherwise NormalizeTopLevels
        // would lift it straight back into the upper band.
        w->exstyle &= ~WS_EX_TOPMOST;
        g_toplevel.erase(std::find(g_toplevel.begin(), g_toplevel.end(), w));
        g_toplevel.push_back(w);
        NormalizeTopLevels();
    } else if (Live(after) && !after->parent && after != w) {
        g_toplevel.erase(std::find(g_toplevel.begin(), g_toplevel.end(), w));
        // The window takes on the band of the one it is placed behind. Without that, the sorting
        // below would move it away from the requested place.
        if (Topmost(after))
            w->exstyle |= WS_EX_TOPMOST;
        else
            w->exstyle &= ~WS_EX_TOPMOST;
        g_toplevel.insert(std::find(g_toplevel.begin(), g_toplevel.end(), after) + 1, w);
        NormalizeTopLevels();
    }
}

// --- geometry -------------------------------------------------------------------------------

static void SendPosChanged(WindowObj* w, const WINDOWPOS& req, const RECT& old_client,
                           POINT old_org, bool state_changed)
{
    // Reports where the window really ended up rather than what was asked for. The two NOCLIENT
    // flags tell DefWindowProc which of WM_MOVE and WM_SIZE to leave out.
    WINDOWPOS wp = req;
    wp.x = w->rect.left;
    wp.y = w->rect.top;
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
    RECT nc = ClientScreenRect(w);
    POINT org = ClientOrigin(w);
    // A change of show state counts as a size change even when the numbers are equal, so that
    // WM_SIZE goes out with the new kind.
    bool client_sized = (nc.right - nc.left != old_client.right - old_client.left) ||
                        (nc.bottom - nc.top != old_client.bottom - old_client.top) || state_changed;
    bool client_moved = org.x != old_org.x || org.y != old_org.y;
    if (!client_sized) wp.flags |= SWP_NOCLIENTSIZE;
    if (!client_moved) wp.flags |= SWP_NOCLIENTMOVE;
    SendTo(w, WM_WINDOWPOSCHANGED, 0, (LPARAM)&wp);
}

namespace plat {

// The one path every change of position, size, z-order or visibility takes.
static BOOL ApplyWindowPos(WindowObj* w, HWND after, int x, int y, int cx, int cy, UINT flags,
                           bool send_changing, bool state_changed = false)
{
    WINDOWPOS wp{w, after, x, y, cx, cy, flags};
    // Values the caller asked to ignore are filled with the current ones, so the procedure sees a
    // complete position in WM_WINDOWPOSCHANGING.
    if (flags & SWP_NOMOVE) {
        wp.x = w->rect.left;
        wp.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = w->rect.right - w->rect.left;
        wp.cy = w->rect.bottom - w->rect.top;
    }
    if (send_changing && !(flags & SWP_NOSENDCHANGING)) {
        SendTo(w, WM_WINDOWPOSCHANGING, 0, (LPARAM)&wp);
        if (!Live(w)) return FALSE;
    }
    // The procedure may have edited the structure, so from here on flags, position and
    // insert-after are taken from wp and not from the arguments.
    flags = wp.flags;

    RECT old_client = ClientScreenRect(w);
    POINT old_org = ClientOrigin(w);
    bool was_visible = (w->style & WS_VISIBLE) != 0;
    // Runs while the window is still visible. It may lead to the window's end, hence the check
    // after it.
    if ((flags & SWP_HIDEWINDOW) && was_visible) InputBeforeHide(w);
    if (!Live(w)) return FALSE;

    // A window hidden before and after the change (itself or an ancestor)
    // covers and uncovers nothing: only the cached regions go stale.
    bool shown_after = ((w->style & WS_VISIBLE) || (flags & SWP_SHOWWINDOW)) &&
                       !(flags & SWP_HIDEWINDOW) && (!w->parent || VisibleChain(w->parent));
    bool unseen = !VisibleChain(w) && !shown_after;
    RECT new_rect = w->rect;
    // Moves without changing the size: (10,10,110,60) asked to go to (30,20) shifts by (20,10) and
    // becomes (30,20,130,70).
    if (!(flags & SWP_NOMOVE)) OffsetRect(&new_rect, wp.x - new_rect.left, wp.y - new_rect.top);
    if (!(flags & SWP_NOSIZE)) {
        new_rect.right = new_rect.left + std::max(wp.cx, 0);
        new_rect.bottom = new_rect.top + std::max(wp.cy, 0);
    }
    // The snapshot has to be taken before the first change below. Insets, order and style bits all
    // feed into VisibleRegion.
    Snapshot snap;
    if (!unseen && (flags & SWP_NOZORDER)) {
        // Only this window and its descendants change; the parent's client
        // origin stays where it is.
        POINT base = w->parent ? ClientOrigin(w->parent) : POINT{0, 0};
        RECT to = new_rect;
        OffsetRect(&to, base.x, base.y);
        snap = TakeSnapshotAround(w, WindowScreenRect(w), to);
    } else if (!unseen) {
        // A new z-order can change what any window shows, so everything is recorded.
        snap = TakeSnapshot();
    }
    w->rect = new_rect;
    // Apart from creation and ForgetMenu, this is where insets are recomputed. A new style set
    // through SetWindowLongPtr shapes the frame only once this flag is passed.
    if (flags & SWP_FRAMECHANGED) {
        ComputeInsets(w);
        w->nc_pending = true;
    }
    if (!(flags & SWP_NOZORDER)) PlaceZOrder(w, wp.hwndInsertAfter);
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    // The normal rectangle follows the window only in the normal state, so an icon or a maximized
    // window keeps the place it returns to.
    if (w->state == ShowState::Normal) w->normal_rect = w->rect;
    if (unseen)
        ++g_generation;
    else
        ApplySnapshot(snap);

    bool now_visible = (w->style & WS_VISIBLE) != 0;
    // Only a visible top-level window is activated, and only if it has just appeared or its
    // z-order was in play. A plain move or resize with SWP_NOZORDER leaves the activation alone.
    if (!w->parent && now_visible && !(flags & SWP_NOACTIVATE) &&
        (!was_visible || !(flags & SWP_NOZORDER)) && EnabledChain(w))
        ActivateTopLevel(w, WA_ACTIVE);
    if (!Live(w)) return FALSE;
    SendPosChanged(w, wp, old_client, old_org, state_changed);
    return TRUE;
}

}  // namespace plat

namespace plat {

void RaiseTopLevelWindow(WindowObj* top)
{
    if (!Live(top) || top->parent) return;
    size_t at = BandTop(Topmost(top));
    // Already first in its band: returning here saves the messages and a full snapshot.
    if (at < g_toplevel.size() && g_toplevel[at] == top) return;
    ApplyWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE, true);
}

}  // namespace plat

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags)
{
    if (!Live(hwnd)) return FALSE;
    return ApplyWindowPos(hwnd, after, x, y, cx, cy, flags, true);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    // Keeps z-order and activation. The repaint argument is ignored, since ApplySnapshot decides
    // what needs painting.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Each move is carried out at once; a batch needs no state of its own.
HANDLE BeginDeferWindowPos(int count)
{
    // The address serves only as a non-null token; nothing is stored behind it.
    return count >= 0 ? (HANDLE)&g_toplevel : nullptr;
}

HANDLE DeferWindowPos(HANDLE batch, HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags)
{
    if (!batch) return nullptr;
    // A failed move turns the batch into null, so the later calls do nothing. Moves already made
    // stay in effect.
    if (!SetWindowPos(hwnd, after, x, y, cx, cy, flags)) return nullptr;
    return batch;
}

BOOL EndDeferWindowPos(HANDLE batch)
{
    return batch != nullptr;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    if (!Live(hwnd) || !rect) return FALSE;
    *rect = WindowScreenRect(hwnd);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    if (!Live(hwnd) || !rect) return FALSE;
    RECT c = ClientScreenRect(hwnd);
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT p)
{
    if (!Live(hwnd) || !p) return FALSE;
    POINT o = ClientOrigin(hwnd);
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT p)
{
    if (!Live(hwnd) || !p) return FALSE;
    POINT o = ClientOrigin(hwnd);
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    if ((from && !Live(from)) || (to && !Live(to))) return 0;
    POINT a = from ? ClientOrigin(from) : POINT{0, 0};
    POINT b = to ? ClientOrigin(to) : POINT{0, 0};
    // Null stands for the screen, with origin (0,0). From an origin of (114,84) to one of (100,50)
    // each point shifts by (14,34), which is also returned with the x shift in the low word. A
    // dead handle gives 0, and so does a shift of nothing.
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(dx, dy);
}

HWND WindowFromPoint(POINT pt)
{
    for (WindowObj* t : g_toplevel) {
        // Only visibility counts at the top level: a disabled top-level window is still returned.
        if (!(t->style & WS_VISIBLE) || !InRect(WindowScreenRect(t), pt)) continue;
        WindowObj* w = t;
        // Descend through visible, enabled children under the point; an
        // icon shows none of its children.
        for (bool deeper = true; deeper;) {
            deeper = false;
            if (w->state == ShowState::Minimized || !InRect(ClientScreenRect(w), pt)) break;
            for (WindowObj* c : w->children) {
                // A disabled child is passed over, and the point goes to a sibling below it or,
                // failing that, to the parent.
                if ((c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) &&
                    InRect(WindowScreenRect(c), pt)) {
                    w = c;
                    deeper = true;
                    break;
                }
            }
        }
        return w;
    }
    return nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt)
{
    if (!Live(parent)) return nullptr;
    POINT o = ClientOrigin(parent);
    // The point comes in client coordinates of the parent. Only direct children are tried, hidden
    // and disabled ones included; the parent itself is the answer when none contains it.
    POINT s{pt.x + o.x, pt.y + o.y};
    if (!InRect(WindowScreenRect(parent), s)) return nullptr;
    for (WindowObj* c : parent->children)
        if (InRect(WindowScreenRect(c), s)) return c;
    return parent;
}

// --- show states ----------------------------------------------------------------------------

static POINT FreeIconSlot(WindowObj* w)
{
    // Slots fill from the left along the bottom row, then upwards. With room for 10 in a row, slot
    // 12 is column 2 of the second row from below.
    RECT pr = ParentClientRect(w);
    const std::vector<WindowObj*>& sibs = SiblingList(w);
    for (int k = 0;; ++k) {
        // At least one column, so a parent narrower than one slot does not cause a division by
        // zero.
        int per_row = std::max(1, (int)(pr.right - pr.left) / kIconSpacing);
        int col = k % per_row, row = k / per_row;
        POINT p{pr.left + col * kIconSpacing,
                pr.bottom - (row + 1) * kIconSpacing + (kIconSpacing - kIconWindowHeight) / 2};
        bool taken = false;
        // Only an icon sitting exactly on the slot's corner occupies it; one standing elsewhere
        // does not block it.
        for (WindowObj* s : sibs)
            if (s != w && s->state == ShowState::Minimized && s->rect.left == p.x &&
                s->rect.top == p.y)
                taken = true;
        // The limit ends the search after about a thousand slots, with the last one returned even
        // if it is taken.
        if (!taken || k > 1000) return p;
    }
}

static void HideOwnedForMinimize(WindowObj* owner)
{
    // Gathered first, because the messages below may reorder or shorten g_toplevel during the
    // loop.
    std::vector<WindowObj*> owned;
    for (WindowObj* t : g_toplevel)
        if (t->owner == owner && (t->style & WS_VISIBLE)) owned.push_back(t);
    for (WindowObj* t : owned) {
        if (!Live(t)) continue;
        SendTo(t, WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING);
        if (!Live(t)) continue;
        // Marks only the windows hidden here, so that ShowOwnedAfterRestore does not reveal those
        // that were hidden before.
        t->hidden_by_owner = true;
        ApplyWindowPos(t, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE,
                       false);
    }
}

static void ShowOwnedAfterRestore(WindowObj* owner)
{
    std::vector<WindowObj*> owned;
    for (WindowObj* t : g_toplevel)
        if (t->owner == owner && t->hidden_by_owner) owned.push_back(t);
    for (WindowObj* t : owned) {
        if (!Live(t)) continue;
        t->hidden_by_owner = false;
        SendTo(t, WM_SHOWWINDOW, TRUE, SW_PARENTOPENING);
        if (!Live(t)) continue;
        ApplyWindowPos(t, nullptr, 0, 0, 0, 0,
                       SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE,
                       false);
    }
}

// Changes the show state and the rectangle; visibility is left alone.
static void SetShowState(WindowObj* w, ShowState to)
{
    if (w->state == to) return;
    ShowState from = w->state;
    // Only the normal rectangle is worth keeping: going from maximized to minimized leaves the
    // earlier one in place.
    if (from == ShowState::Normal) w->normal_rect = w->rect;
    RECT target = w->normal_rect;
    if (to == ShowState::Minimized) {
        // Remembered so that SW_RESTORE can take the icon back to maximized.
        w->restore_to_max = from == ShowState::Maximized;
        POINT p = w->min_pos_set ? w->min_pos : FreeIconSlot(w);
        target = RECT{p.x, p.y, p.x + kIconWindowWidth, p.y + kIconWindowHeight};
        w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
    } else if (to == ShowState::Maximized) {
        MINMAXINFO mmi = QueryMinMaxInfo(w);
        if (!Live(w)) return;
        target = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y,
                      mmi.ptMaxPosition.x + mmi.ptMaxSize.x, mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
        w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    } else {
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    }
    // Set before the call, since ComputeInsets picks icon or frame insets by it and ApplyWindowPos
    // would otherwise record the icon or maximized rectangle as the normal one.
    w->state = to;
    ApplyWindowPos(w, nullptr, target.left, target.top, target.right - target.left,
                   target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED,
                   true, true);
    if (!Live(w)) return;
    if (!w->parent && to == ShowState::Minimized) HideOwnedForMinimize(w);
    // Only the way out of the icon brings owned windows back, be it to normal or to maximized.
    if (!w->parent && from == ShowState::Minimized) ShowOwnedAfterRestore(w);
    // The native window follows the main window into and out of its icon,
    // unless it is what started the change.
    if (Live(w) && w == MainWindow() && !g_native_iconic_change && g_backend &&
        g_backend->iconify && (to == ShowState::Minimized || from == ShowState::Minimized))
        g_backend->iconify(to == ShowState::Minimized);
}

BOOL ShowWindow(HWND hwnd, int cmd)
{
    if (!Live(hwnd)) return FALSE;
    WindowObj* w = hwnd;
    // The return value is whether the window was visible before, not whether the call succeeded.
    BOOL was_visible = (w->style & WS_VISIBLE) != 0;
    bool activate = false, show = true;
    switch (cmd) {
    case SW_HIDE: show = false; break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        // Only SW_RESTORE goes back to maximized; SW_SHOWNORMAL and SW_SHOWDEFAULT lead to the
        // normal state.
        if (w->state == ShowState::Minimized && w->restore_to_max && cmd == SW_RESTORE)
            SetShowState(w, ShowState::Maximized);
        else
            SetShowState(w, ShowState::Normal);
        activate = true;
        break;
    case SW_SHOWNOACTIVATE: SetShowState(w, ShowState::Normal); break;
    case SW_SHOW: activate = true; break;
    case SW_SHOWNA: break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        SetShowState(w, ShowState::Minimized);
        activate = cmd == SW_SHOWMINIMIZED;
        break;
    case SW_SHOWMAXIMIZED:
        SetShowState(w, ShowState::Maximized);
        activate = true;
        break;
    default: return was_visible;
    }
    if (!Live(w)) return was_visible;
    if (!show) {
        if (!was_visible) return FALSE;
        SendTo(w, WM_SHOWWINDOW, FALSE, 0);
        if (!Live(w)) return was_visible;
        ApplyWindowPos(w, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE,
                       false);
        return was_visible;
    }
    if (!was_visible) {
        SendTo(w, WM_SHOWWINDOW, TRUE, 0);
        if (!Live(w)) return was_visible;
    }
    UINT flags = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
    // Children and quiet shows keep their z-order; a top-level window shown with activation is
    // also raised.
    if (!activate || w->parent) flags |= SWP_NOACTIVATE | SWP_NOZORDER;
    // For a window already visible whose order stays, there is nothing left to do. SW_SHOW on a
    // visible top-level window therefore still raises and activates it, while on a visible child
    // it does nothing.
    if (!was_visible || !(flags & SWP_NOZORDER))
        ApplyWindowPos(w, HWND_TOP, 0, 0, 0, 0, flags, false);
    // SW_MINIMIZE hands the activation on, whereas SW_SHOWMINIMIZED asks for it to go to the
    // window itself.
    if (Live(w) && !w->parent && cmd == SW_MINIMIZE) ActivateNext(w);
    return was_visible;
}

BOOL BringWindowToTop(HWND hwnd)
{
    if (!Live(hwnd)) return FALSE;
    if (hwnd->parent)
        return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Without SWP_NOACTIVATE, so a visible and enabled top-level window is activated as well.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    if (!Live(hwnd)) return FALSE;
    // Returned whatever happens. WM_ENABLE goes out only on a real change, and the style bit is
    // already updated when it arrives.
    BOOL was_disabled = (hwnd->style & WS_DISABLED) != 0;
    if (enable && was_disabled) {
        hwnd->style &= ~WS_DISABLED;
        SendTo(hwnd, WM_ENABLE, TRUE, 0);
    } else if (!enable && !was_disabled) {
        hwnd->style |= WS_DISABLED;
        InputAfterDisable(hwnd);
        SendTo(hwnd, WM_ENABLE, FALSE, 0);
    }
    return was_disabled;
}

BOOL IsWindow(HWND hwnd)
{
    return Live(hwnd);
}
BOOL IsWindowVisible(HWND hwnd)
{
    return Live(hwnd) && VisibleChain(hwnd);
}
BOOL IsWindowEnabled(HWND hwnd)
{
    // Looks at the window's own bit only, while IsWindowVisible follows the whole parent chain. A
    // control in a disabled dialog still counts as enabled.
    return Live(hwnd) && !(hwnd->style & WS_DISABLED);
}
BOOL IsIconic(HWND hwnd)
{
    return Live(hwnd) && hwnd->state == ShowState::Minimized;
}
BOOL IsZoomed(HWND hwnd)
{
    return Live(hwnd) && hwnd->state == ShowState::Maximized;
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    if (!Live(parent) || !Live(hwnd)) return FALSE;
    // Starts at the parent, so a window is not its own child, and owner links do not count.
    for (WindowObj* w = hwnd->parent; w; w = w->parent)
        if (w == parent) return TRUE;
    return FALSE;
}

HWND GetParent(HWND hwnd)
{
    if (!Live(hwnd)) return nullptr;
    return hwnd->parent ? hwnd->parent : hwnd->owner;
}

HWND GetDesktopWindow()
{
    // The desktop has no window record. Null fits calls such as MapWindowPoints and
    // InvalidateRect, which take it to mean the screen.
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    return Live(hwnd) && hwnd->parent ? hwnd->id : 0;
}

HWND GetWindow(HWND hwnd, UINT rel)
{
    if (!Live(hwnd)) return nullptr;
    if (rel == GW_OWNER) return hwnd->owner;
    if (rel == GW_CHILD) return hwnd->children.empty() ? nullptr : hwnd->children.front();
    std::vector<WindowObj*>& sib = SiblingList(hwnd);
    auto it = std::find(sib.begin(), sib.end(), hwnd);
    switch (rel) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    // Next means further down the z-order, previous means nearer the top.
    case GW_HWNDNEXT: return (it + 1 != sib.end()) ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return it != sib.begin() ? *(it - 1) : nullptr;
    default: return nullptr;
    }
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp)
{
    if (!Live(hwnd) || !wp) return FALSE;
    wp->flags = hwnd->restore_to_max && hwnd->state == ShowState::Minimized
                    ? (UINT)WPF_RESTORETOMAXIMIZED
                    : 0u;
    if (hwnd->min_pos_set) wp->flags |= WPF_SETMINPOSITION;
    wp->showCmd = hwnd->state == ShowState::Minimized   ? SW_SHOWMINIMIZED
                  : hwnd->state == ShowState::Maximized ? SW_SHOWMAXIMIZED
                                                        : SW_SHOWNORMAL;
    wp->ptMinPosition = hwnd->state == ShowState::Minimized ? POINT{hwnd->rect.left, hwnd->rect.top}
                        : hwnd->min_pos_set                 ? hwnd->min_pos
                                                            : POINT{-1, -1};
    wp->ptMaxPosition = POINT{-1, -1};
    // While the window is an icon or maximized this is the place it will return to, not where it
    // stands now.
    wp->rcNormalPosition = hwnd->state == ShowState::Normal ? hwnd->rect : hwnd->normal_rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp)
{
    if (!Live(hwnd) || !wp) return FALSE;
    WindowObj* w = hwnd;
    if (wp->flags & WPF_SETMINPOSITION) {
        w->min_pos = wp->ptMinPosition;
        w->min_pos_set = true;
    }
    w->restore_to_max = (wp->flags & WPF_RESTORETOMAXIMIZED) != 0;
    const RECT& n = wp->rcNormalPosition;
    w->normal_rect = n;
    // In the other states the new rectangle is only stored; SetShowState uses it when the window
    // returns to normal, possibly in the ShowWindow call below.
    if (w->state == ShowState::Normal)
        ApplyWindowPos(w, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top,
                       SWP_NOZORDER | SWP_NOACTIVATE, true);
    if (!Live(w)) return FALSE;
    ShowWindow(w, (int)wp->showCmd);
    return TRUE;
}

UINT ArrangeIconicWindows(HWND parent)
{
    if (parent && !Live(parent)) return 0;
    std::vector<WindowObj*> icons;
    for (WindowObj* c : parent ? parent->children : g_toplevel)
        if (c->state == ShowState::Minimized && (c->style & WS_VISIBLE)) icons.push_back(c);
    if (icons.empty()) return 0;
    // One snapshot covers all the icons. Their rectangles are written directly, so the windows
    // receive no position messages.
    Snapshot snap = TakeSnapshot();
    // Park them off the slots first, then give each the first free slot.
    for (WindowObj* c : icons) OffsetRect(&c->rect, -100000 - c->rect.left, -100000 - c->rect.top);
    // Each window takes its slot before the next one searches, so the list's order, topmost first,
    // becomes the order of the slots.
    for (WindowObj* c : icons) {
        POINT p = FreeIconSlot(c);
        c->rect = RECT{p.x, p.y, p.x + kIconWindowWidth, p.y + kIconWindowHeight};
    }
    ApplySnapshot(snap);
    return (UINT)kIconSpacing;
}

// --- window data -------------------------------------------------------------------------------

LONG_PTR GetWindowLongPtr(HWND hwnd, int index)
{
    if (!Live(hwnd)) return 0;
    if (index >= 0) {
        // Non-negative indices are byte offsets in steps of four: 8 means slot 2, while 6 or
        // anything past the end gives 0.
        size_t slot = (size_t)index / 4;
        if (index % 4 != 0 || slot >= hwnd->extra.size()) return 0;
        return hwnd->extra[slot];
    }
    LONG_PTR dlg_value = 0;
    // A dialog may answer negative indices itself, before the general ones are tried.
    if (DialogGetLong(hwnd, index, &dlg_value)) return dlg_value;
    switch (index) {
    case GWL_STYLE: return (LONG_PTR)hwnd->style;
    case GWL_EXSTYLE: return (LONG_PTR)hwnd->exstyle;
    case GWL_WNDPROC: return (LONG_PTR)hwnd->proc;
    case GWL_ID: return hwnd->id;
    case GWL_USERDATA: return hwnd->userdata;
    case GWL_HINSTANCE: return (LONG_PTR)hwnd->instance;
    case GWL_HWNDPARENT: return (LONG_PTR)(hwnd->parent ? hwnd->parent : hwnd->owner);
    default: return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value)
{
    if (!Live(hwnd)) return 0;
    // Read before the change, as the old value is what the caller gets back.
    LONG_PTR old = GetWindowLongPtr(hwnd, index);
    if (index < 0 && DialogSetLong(hwnd, index, value, &old)) return old;
    if (index >= 0) {
        size_t slot = (size_t)index / 4;
        if (index % 4 != 0 || slot >= hwnd->extra.size()) return 0;
        hwnd->extra[slot] = value;
        return old;
    }
    switch (index) {
    case GWL_STYLE: {
        // Visibility, show state and child-ness are managed by the layer;
        // the frame is recomputed on SetWindowPos(SWP_FRAMECHANGED).
        const DWORD kept = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_CHILD | WS_DISABLED;
        hwnd->style = (hwnd->style & kept) | ((DWORD)value & ~kept);
        // Scroll bar and frame bits may change here without the insets following, so the cached
        // regions are dropped but nothing is repainted.
        ++g_generation;
        break;
    }
    case GWL_EXSTYLE: hwnd->exstyle = (DWORD)value; break;
    case GWL_WNDPROC:
        if (!value) return 0;
        // Takes effect with the next message, as SendTo reads the procedure each time. The old one
        // is returned so that the new one can pass messages on through CallWindowProc.
        hwnd->proc = (WNDPROC)value;
        break;
    case GWL_ID: hwnd->id = (int)value; break;
    case GWL_USERDATA: hwnd->userdata = value; break;
    default: return 0;
    }
    return old;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text)
{
    if (!Live(hwnd)) return FALSE;
    // Goes through a message, so a procedure can handle its own text. Null is sent as an empty
    // string.
    return (BOOL)SendTo(hwnd, WM_SETTEXT, 0, (LPARAM)(text ? text : ""));
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size)
{
    if (!Live(hwnd) || !buffer || size <= 0) return 0;
    // Cleared beforehand, so a procedure that ignores WM_GETTEXT still leaves a terminated string.
    buffer[0] = 0;
    return (int)SendTo(hwnd, WM_GETTEXT, (WPARAM)size, (LPARAM)buffer);
}

int GetWindowTextLength(HWND hwnd)
{
    if (!Live(hwnd)) return 0;
    return (int)SendTo(hwnd, WM_GETTEXTLENGTH, 0, 0);
}

// --- invalidation --------------------------------------------------------------------------------

static void InvalidateTree(WindowObj* w)
{
    // Starts from an empty region and then adds the whole client area, which replaces whatever was
    // pending. Hidden windows are marked too; PaintPending holds them back until they are shown.
    w->update = RegionFromRect(RECT{0, 0, 0, 0});
    RECT c = ClientScreenRect(w);
    RegionAddRect(w->update, RECT{0, 0, c.right - c.left, c.bottom - c.top});
    w->erase_pending = true;
    if (w->insets.left || w->insets.top || w->insets.right || w->insets.bottom)
        w->nc_pending = true;
    for (WindowObj* ch : w->children) InvalidateTree(ch);
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    // Null means the whole screen: every window and the desktop, with rect and erase ignored.
    if (!hwnd) {
        for (WindowObj* t : g_toplevel) InvalidateTree(t);
        ScreenFillRegion(DesktopRegion(), DesktopPixel());
        return TRUE;
    }
    if (!Live(hwnd)) return FALSE;
    RECT c = ClientScreenRect(hwnd);
    RECT full{0, 0, c.right - c.left, c.bottom - c.top};
    // Clipped to the client area, so the update region does not reach onto the frame. A rectangle
    // wholly outside changes nothing and still succeeds.
    RECT r = rect ? RectIntersect(*rect, full) : full;
    if (RectIsEmpty(r)) return TRUE;
    RegionAddRect(hwnd->update, r);
    // The flag is only ever added here: a later call without erase does not cancel an erase
    // already pending.
    if (erase) hwnd->erase_pending = true;
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    if (!Live(hwnd)) return FALSE;
    if (rect) {
        RegionSubtractRect(hwnd->update, *rect);
    } else {
        // Validating everything would otherwise lose a pending frame repaint, so the frame is
        // painted first. The flag is cleared before the message, so a nested call does not send it
        // twice.
        if (hwnd->nc_pending) {
            hwnd->nc_pending = false;
            SendTo(hwnd, WM_NCPAINT, 1, 0);
            if (!Live(hwnd)) return TRUE;
        }
        hwnd->update.rects.clear();
    }
    // While part of the region is left, the background of that part is still owed.
    if (hwnd->update.rects.empty()) hwnd->erase_pending = false;
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase)
{
    if (!Live(hwnd)) return FALSE;
    RECT b = RegionBounds(hwnd->update);
    if (rect) *rect = b;
    if (erase && hwnd->erase_pending && !RectIsEmpty(b)) {
        HDC dc = GetDC(hwnd);
        // Cleared before sending, so a GetUpdateRect call made while erasing does not erase again.
        hwnd->erase_pending = false;
        SendTo(hwnd, WM_ERASEBKGND, (WPARAM)dc, 0);
        ReleaseDC(hwnd, dc);
    }
    return !RectIsEmpty(b);
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!Live(hwnd)) return FALSE;
    // Sent straight to the procedure without passing through the queue, so the window is painted
    // before the call returns.
    if (PaintPending(hwnd)) SendTo(hwnd, WM_PAINT, 0, 0);
    ScreenPresent(true);
    return TRUE;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, void*,
                   LPRECT update, UINT flags)
{
    if (!Live(hwnd)) return 0;
    WindowObj* w = hwnd;
    RECT c = ClientScreenRect(w);
    RECT full{0, 0, c.right - c.left, c.bottom - c.top};
    RECT area = scroll ? RectIntersect(*scroll, full) : full;
    if (clip) area = RectIntersect(area, *clip);
    // Set early, so that every later return leaves a defined value. The function returns 0 for a
    // dead window, 1 for an empty area and 2 otherwise.
    if (update) *update = RECT{0, 0, 0, 0};
    if (RectIsEmpty(area)) return 1;
    // Paired with CaretAfterPaint at the end; a return added in between would have to call that
    // too.
    CaretBeforePaint(w);
    const Region& vis = VisibleRegion(w, true);
    RECT area_s = area;
    OffsetRect(&area_s, c.left, c.top);
    // Pixels may be moved only if one visible rectangle holds the whole area. Otherwise part of
    // the source belongs to another window, and the empty rectangle makes the test below fail.
    RECT vis_part = vis.rects.size() == 1 ? RectIntersect(vis.rects[0], area_s) : RECT{0, 0, 0, 0};
    // A pending update also rules out copying, since unpainted pixels would be carried to a place
    // the update region does not cover.
    bool whole = EqualRect(&vis_part, &area_s) && w->update.rects.empty();
    // Starts as the whole area, which is then repainted in full when no pixels can be moved.
    Region uncovered = RegionFromRect(area);
    if (whole) {
        // Move the pixels that stay inside the area; the rest is uncovered.
        RECT dst = area;
        OffsetRect(&dst, dx, dy);
        // For an area 100 rows high and dy of -20, dst runs from -20 to 80 and is cut to 0 to 80.
        // Those rows come from 20 to 100, and rows 80 to 100 remain uncovered.
        dst = RectIntersect(dst, area);
        RegionSubtractRect(uncovered, dst);
        int h = dst.bottom - dst.top, wd = dst.right - dst.left;
        if (h > 0 && wd > 0) {
            int W = g_screen.width;
            uint32_t* px = g_screen.pixels.data();
            auto copy_row = [&](int y) {
                int sy = y - dy;
                // Source and target overlap within a row when dy is 0, which memmove allows. Each
                // pixel takes four bytes.
                memmove(&px[(size_t)(c.top + y) * W + c.left + dst.left],
                        &px[(size_t)(c.top + sy) * W + c.left + dst.left - dx], (size_t)wd * 4);
            };
            // Moving down copies from the last row upwards, and moving up from the first row down,
            // so that no row is overwritten before it has been read.
            if (dy > 0)
                for (int y = dst.bottom - 1; y >= dst.top; --y) copy_row(y);
            else
                for (int y = dst.top; y < dst.bottom; ++y) copy_row(y);
            RECT ds = dst;
            OffsetRect(&ds, c.left, c.top);
            ScreenMarkDirty(ds);
        }
    }
    if (flags & (SW_INVALIDATE | SW_ERASE))
        for (const RECT& r : uncovered.rects) InvalidateRect(w, &r, (flags & SW_ERASE) != 0);
    if (update) *update = RegionBounds(uncovered);
    CaretAfterPaint(w);
    return 2;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip)
{
    return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr, SW_INVALIDATE | SW_ERASE) !=
           0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw)
{
    if (!Live(hwnd) || (bar != SB_VERT && bar != SB_HORZ)) return FALSE;
    hwnd->scroll_min[bar] = min;
    hwnd->scroll_max[bar] = max;
    // The position is brought into the new range. Taking min and max first allows a reversed
    // range, which std::clamp must not be given.
    hwnd->scroll_pos[bar] =
        std::clamp(hwnd->scroll_pos[bar], std::min(min, max), std::max(min, max));
    if (redraw) hwnd->nc_pending = true;
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max)
{
    if (!Live(hwnd) || (bar != SB_VERT && bar != SB_HORZ)) return FALSE;
    if (min) *min = hwnd->scroll_min[bar];
    if (max) *max = hwnd->scroll_max[bar];
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    if (!Live(hwnd) || (bar != SB_VERT && bar != SB_HORZ)) return 0;
    int old = hwnd->scroll_pos[bar];
    int lo = std::min(hwnd->scroll_min[bar], hwnd->scroll_max[bar]);
    int hi = std::max(hwnd->scroll_min[bar], hwnd->scroll_max[bar]);
    // With a range of 0 to 100, a request for 150 stores 100. The caller gets the earlier position
    // back, not the new one.
    hwnd->scroll_pos[bar] = std::clamp(pos, lo, hi);
    if (redraw) hwnd->nc_pending = true;
    return old;
}

int GetScrollPos(HWND hwnd, int bar)
{
    if (!Live(hwnd) || (bar != SB_VERT && bar != SB_HORZ)) return 0;
    return hwnd->scroll_pos[bar];
}

// --- destruction ---------------------------------------------------------------------------------

static void SendDestroyTopDown(WindowObj* w)
{
    SendTo(w, WM_DESTROY, 0, 0);
    if (!Live(w)) return;
    std::vector<WindowObj*> kids = w->children;
    for (WindowObj* c : kids)
        if (Live(c) && c->parent == w) SendDestroyTopDown(c);
}

static void Unlink(WindowObj* w)
{
    if (w->parent) {
        auto& sib = w->parent->children;
        auto it = std::find(sib.begin(), sib.end(), w);
        if (it != sib.end()) sib.erase(it);
    } else {
        auto it = std::find(g_toplevel.begin(), g_toplevel.end(), w);
        if (it != g_toplevel.end()) g_toplevel.erase(it);
    }
    // From here on Live says no, so messages to the window are dropped even if its record stays
    // for a while.
    g_live.erase(w);
    // Clears the links other windows hold to this one, since they would point to freed memory
    // later.
    for (WindowObj* o : g_live) {
        if (o->last_focus == w) o->last_focus = nullptr;
        if (o->last_active_popup == w) o->last_active_popup = nullptr;
        if (o->owner == w) o->owner = nullptr;
    }
    w->cls->window_count--;
    MenuWindowDestroyed(w);
    QueueForgetWindow(w);
    ++g_generation;
    // Freed at once if no procedure of this window is running; otherwise the outermost SendTo does
    // it on return.
    w->dead = true;
    if (w->in_proc == 0) FreeRecord(w);
}

// Children go before their parent, because Unlink removes each from its parent's list and needs
// the parent's record for that.
static void FinalizeBottomUp(WindowObj* w)
{
    std::vector<WindowObj*> kids = w->children;
    for (WindowObj* c : kids)
        if (Live(c) && c->parent == w) FinalizeBottomUp(c);
    if (!Live(w)) return;
    // The procedure sees its last message while still linked.
    ++w->in_proc;
    if (w->proc) w->proc(w, WM_NCDESTROY, 0, 0);
    --w->in_proc;
    Unlink(w);
}

// Windows whose destruction has begun. A WM_DESTROY handler that calls DestroyWindow for the same
// window gets FALSE and does not start a second round.
static std::unordered_set<WindowObj*> g_destroying;

namespace plat {
bool BeingDestroyed(const WindowObj* w)
{
    return g_destroying.count(const_cast<WindowObj*>(w)) != 0;
}
}  // namespace plat

BOOL DestroyWindow(HWND hwnd)
{
    if (!Live(hwnd) || g_destroying.count(hwnd)) return FALSE;
    WindowObj* w = hwnd;
    // The order from here on: owned windows, hiding, input, WM_DESTROY from the top down, then
    // WM_NCDESTROY and unlinking from the bottom up. Handlers may end the window early, so each
    // step asks Live again.
    g_destroying.insert(w);
    if (!w->parent) {
        std::vector<WindowObj*> owned;
        for (WindowObj* t : g_toplevel)
            if (t->owner == w) owned.push_back(t);
        for (WindowObj* o : owned)
            if (Live(o) && o->owner == w) DestroyWindow(o);
    }
    if (Live(w) && (w->style & WS_VISIBLE)) {
        // Hidden while still in the window lists, so that the snapshot finds what it uncovers and
        // has that repainted.
        ApplyWindowPos(w, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE,
                       false);
    }
    if (Live(w)) {
        InputBeforeDestroy(w);
        SendDestroyTopDown(w);
    }
    if (Live(w)) FinalizeBottomUp(w);
    // The record may be gone by now; only the address is used, to take it out of the set.
    g_destroying.erase(w);
    return TRUE;
}

// --- default procedure ------------------------------------------------------------------------

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (!proc) return 0;
    return proc(hwnd, msg, wparam, lparam);
}

static void StoreText(WindowObj* w, LPCSTR text)
{
    w->text = text ? text : "";
    // The text is drawn in the caption, so only a window with a full caption needs its frame
    // repainted.
    if ((w->style & WS_CAPTION) == WS_CAPTION) w->nc_pending = true;
    if (w == MainWindow() && g_backend && g_backend->set_title)
        g_backend->set_title(w->text.c_str());
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (!Live(hwnd)) return 0;
    WindowObj* w = hwnd;
    LRESULT nc_result = 0;
    // The non-client code is asked first, and what it handles does not reach the cases below.
    if (NonClientDefault(w, msg, wparam, lparam, &nc_result)) return nc_result;
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = (const CREATESTRUCT*)lparam;
        // This is how the creation title gets stored: a procedure that does not pass WM_NCCREATE
        // on starts with no text.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) StoreText(w, cs->lpszName);
        return TRUE;
    }
    case WM_CLOSE: DestroyWindow(w); return 0;
    case WM_SETTEXT: StoreText(w, (LPCSTR)lparam); return TRUE;
    case WM_GETTEXT: {
        auto* buf = (LPSTR)lparam;
        int size = (int)wparam;
        if (!buf || size <= 0) return 0;
        int n = std::min<int>((int)w->text.size(), size - 1);
        memcpy(buf, w->text.data(), (size_t)n);
        buf[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH: return (LRESULT)w->text.size();
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        if (dc && w->state == ShowState::Minimized && w->cls->icon)
            DrawIcon(dc, 0, 0, w->cls->icon);
        EndPaint(w, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        // An icon stands on the desktop colour, whatever its class paints.
        HBRUSH b =
            w->state == ShowState::Minimized ? GetSysColorBrush(COLOR_DESKTOP) : w->cls->background;
        // Zero reports that nothing was erased, either because the class has no brush or because
        // no DC came with the message.
        if (!b || !wparam) return 0;
        RECT r;
        GetClipBox((HDC)wparam, &r);
        FillRect((HDC)wparam, &r, b);
        return 1;
    }
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && w->state != ShowState::Minimized) {
            WindowObj* f = w->last_focus;
            // Focus returns to the control that last had it, provided it still exists and lies
            // inside this window; otherwise the window takes it itself.
            SetFocus(f && Live(f) && IsDescendant(w, f) ? f : w);
        }
        return 0;
    case WM_MOUSEACTIVATE:
        if (w->parent) {
            // The parent is asked first, and through its own default handling the question climbs
            // to the top. Any non-zero answer from above decides.
            LRESULT r = SendTo(w->parent, WM_MOUSEACTIVATE, wparam, lparam);
            if (r) return r;
        }
        return MA_ACTIVATE;
    case WM_SETCURSOR:
        if (w->parent && SendTo(w->parent, WM_SETCURSOR, wparam, lparam)) return TRUE;
        // The hit code is read as a signed 16-bit value, since some hit codes are negative.
        if ((SHORT)LOWORD(lparam) == HTCLIENT) {
            if (w->cls->cursor) {
                SetCursor(w->cls->cursor);
                return TRUE;
            }
            return FALSE;
        }
        SetCursor(NonClientCursor((SHORT)LOWORD(lparam)));
        return FALSE;
    case WM_WINDOWPOSCHANGED: {
        auto* wp = (const WINDOWPOS*)lparam;
        if (!wp) return 0;
        // WM_MOVE and WM_SIZE come only from here. A procedure that keeps WM_WINDOWPOSCHANGED to
        // itself does not receive them after a change.
        if (!(wp->flags & SWP_NOCLIENTMOVE)) {
            POINT o = ClientOrigin(w);
            POINT b = w->parent ? ClientOrigin(w->parent) : POINT{0, 0};
            SendTo(w, WM_MOVE, 0, MAKELPARAM(o.x - b.x, o.y - b.y));
            if (!Live(w)) return 0;
        }
        if (!(wp->flags & SWP_NOCLIENTSIZE)) {
            RECT c = ClientScreenRect(w);
            WPARAM kind = w->state == ShowState::Minimized   ? SIZE_MINIMIZED
                          : w->state == ShowState::Maximized ? SIZE_MAXIMIZED
                                                             : SIZE_RESTORED;
            SendTo(w, WM_SIZE, kind, MAKELPARAM(c.right - c.left, c.bottom - c.top));
        }
        return 0;
    }
    case WM_QUERYOPEN:
    case WM_QUERYENDSESSION: return TRUE;
    case WM_QUERYDRAGICON: return (LRESULT)w->cls->icon;
    case WM_SYSTIMER:
        if (wparam == kCaretTimerId) CaretBlink(w);
        return 0;
    case WM_CANCELMODE:
        if (g_capture == w) ReleaseCapture();
        return 0;
    default: return 0;
    }
}

namespace plat {

void ScreenResized(int width, int height)
{
    ScreenResize(width, height);
    ++g_generation;
    // Null covers the desktop and all windows, which is needed because no snapshot was taken
    // before the resize.
    InvalidateRect(nullptr, nullptr, TRUE);
    for (WindowObj* t : std::vector<WindowObj*>(g_toplevel)) {
        if (!Live(t) || t->state != ShowState::Maximized) continue;
        t->state = ShowState::Normal;  // re-run the maximise for the new size
        // SetShowState returns at once when the state is unchanged, and it saves the rectangle of
        // a normal window as its normal one. Both fields are therefore reset first, or the old
        // maximized rectangle would be saved.
        t->rect = t->normal_rect;
        SetShowState(t, ShowState::Maximized);
    }
}

void NativeIconic(bool iconic)
{
    WindowObj* m = MainWindow();
    // Nothing to do when the main window is already in the requested state.
    if (!m || iconic == (m->state == ShowState::Minimized)) return;
    g_native_iconic_change = true;
    // SW_RESTORE brings back the maximized state if the window had it before it became an icon.
    ShowWindow(m, iconic ? SW_SHOWMINNOACTIVE : SW_RESTORE);
    g_native_iconic_change = false;
}

void WindowsShutdown()
{
    // No messages: the program is gone or the test is over.
    std::vector<WindowObj*> all(g_live.begin(), g_live.end());
    // All release functions run before the first record is freed, so they can still reach other
    // windows.
    for (WindowObj* w : all)
        if (w->cls && w->cls->release) w->cls->release(w);
    for (WindowObj* w : all) {
        w->children.clear();
        if (w->cls) w->cls->window_count--;
        if (w->in_proc == 0)
            FreeRecord(w);
        else
            w->dead = true;
    }
    g_live.clear();
    g_toplevel.clear();
    // Comes after the loop above, which still counts down in the class records.
    for (ClassObj* c : g_classes) delete c;
    g_classes.clear();
    g_destroying.clear();
    g_next_atom = 1;
    g_default_positions = 0;
}

}  // namespace plat
