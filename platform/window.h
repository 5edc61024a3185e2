// window.h - the window manager's records, private to the layer.
//
// Windows form a tree: top-level windows in one z-ordered list with a topmost
// band above the normal band, children z-ordered among their siblings.  A
// window's rectangle is kept relative to its parent's client origin (screen
// coordinates for top-level windows); its non-client insets come from the
// style and the fixed metrics.  Invariants kept by every operation:
//  - g_toplevel holds every live top-level window exactly once, topmost band
//    first, and an owned window of the same band lies above its owner;
//  - a window is live (IsWindow) from its creation until DestroyWindow
//    unlinks it; the record itself is freed once no procedure call for it is
//    still running (in_proc == 0).
#pragma once

#include "platform/region.h"
#include "platform/win.h"

#include <cstdint>
#include <string>
#include <vector>

struct ClassObj {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int extra_slots = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::string menu_name;
    bool has_menu_name = false;
    int window_count = 0;
    bool builtin = false;
    // The layer's own classes free a window's record this way when the
    // layer shuts down without destroying windows (no messages are sent then).
    void (*release)(WindowObj* w) = nullptr;
};

enum class ShowState { Normal, Minimized, Maximized };

struct WindowObj {
    uint64_t serial = 0;  // creation order
    ClassObj* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exstyle = 0;
    HINSTANCE instance = nullptr;
    WindowObj* parent = nullptr;       // child windows only
    WindowObj* owner = nullptr;        // top-level windows only
    std::vector<WindowObj*> children;  // [0] is the top of the z-order
    RECT rect{};                       // window rectangle relative to the parent's client origin
    RECT insets{};                     // non-client thickness on each side
    HMENU menu = nullptr;
    int id = 0;
    ShowState state = ShowState::Normal;
    RECT normal_rect{};  // restored rectangle (parent coordinates)
    POINT min_pos{-1, -1};
    bool min_pos_set = false;
    bool restore_to_max = false;
    bool hidden_by_owner = false;
    bool caption_active = false;
    std::string text;
    std::vector<LONG_PTR> extra;
    LONG_PTR userdata = 0;
    plat::Region update;  // client coordinates
    bool erase_pending = false;
    bool nc_pending = false;
    bool dead = false;
    int in_proc = 0;
    DcObj* own_dc = nullptr;
    int scroll_min[2] = {0, 0}, scroll_max[2] = {0, 0}, scroll_pos[2] = {0, 0};
    WindowObj* last_focus = nullptr;         // the descendant that had the focus when deactivated
    WindowObj* last_active_popup = nullptr;  // the owned window most recently active (a modal box)
    uint64_t vis_gen = 0;
    plat::Region vis_client, vis_window;  // screen coordinates, valid while vis_gen == g_generation
};

namespace plat {

// Fixed metrics, the same in both back ends so tests can compute sizes.
enum : int {
    kBorder = 1,
    kFrame = 4,  // the sizing frame includes the border
    kDlgFrame = 3,
    kCaption = 18,
    kMenuBar = 18,
    kScrollBar = 16,
    kIcon = 32,
    kIconSpacing = 64,
    // An iconic window is the icon with its title in a band beneath it.
    kIconTitle = 14,
    kIconSide = (kIconSpacing - kIcon) / 2,
    kIconWindowWidth = kIconSpacing,
    kIconWindowHeight = kIcon + kIconTitle,
};

extern std::vector<WindowObj*> g_toplevel;  // z-order, [0] is the top
extern uint64_t g_generation;  // moves on every change of geometry, visibility or z-order

bool Live(HWND hwnd);
// Calls a window's procedure, keeping the record alive while it runs.
LRESULT SendTo(WindowObj* w, UINT msg, WPARAM wparam, LPARAM lparam);

WindowObj* TopLevelOf(WindowObj* w);
bool IsDescendant(const WindowObj* ancestor, const WindowObj* w);  // w == ancestor counts
bool VisibleChain(const WindowObj* w);                             // w and every ancestor visible
bool EnabledChain(const WindowObj* w);                             // w and every ancestor enabled
RECT WindowScreenRect(const WindowObj* w);
RECT ClientScreenRect(const WindowObj* w);
POINT ClientOrigin(const WindowObj* w);  // screen position of client (0, 0)
const Region& VisibleRegion(WindowObj* w, bool client);
// Takes the visible children off a region (an icon shows none of them).
void SubtractShownChildren(Region& rg, const WindowObj* w);
bool PaintPending(const WindowObj* w);
WindowObj* FindPaintWindow(WindowObj* filter);
// Deepest visible window under a screen point, skipping the ones in
// `skip` (windows that answered HTTRANSPARENT); null over the desktop.
WindowObj* HitWindow(POINT pt, const std::vector<WindowObj*>& skip);
// The program's main window: the oldest live unowned top-level window.
WindowObj* MainWindow();
// True while DestroyWindow works on the window (it takes no activation then).
bool BeingDestroyed(const WindowObj* w);
// Raises a top-level window to the top of its band (with its owned windows)
// unless it is there already; activation always does this.
void RaiseTopLevelWindow(WindowObj* top);
// Called by the back end when the native window changed size.
void ScreenResized(int width, int height);
// The native window went into or out of its icon: the main window follows
// (its owned windows hidden or shown again with it).
void NativeIconic(bool iconic);
// Thickness of the frame a style draws (sizing, dialog, thin border or none).
int FrameThickness(DWORD style, DWORD exstyle);
// True for a top-level window that shows a menu bar.
bool HasMenuBar(const WindowObj* w);
// Recomputes a window's non-client insets from its style, menu and state.
void ComputeInsets(WindowObj* w);
// The tracking limits: the defaults for the window's parent area, then
// whatever the window answers to WM_GETMINMAXINFO.
MINMAXINFO QueryMinMaxInfo(WindowObj* w);

// Registers one of the layer's own classes (menus, dialogs, controls); they
// cannot be unregistered and go at shutdown.
ATOM RegisterSystemClass(const WNDCLASS& wc, void (*release)(WindowObj*) = nullptr);
// A menu was destroyed: windows that showed it lose their menu bar.
void ForgetMenu(HMENU menu);

void WindowsShutdown();

}  // namespace plat
