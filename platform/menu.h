// menu.h - menus, private to the layer: the records, the menu bar's
// painting, and the menu loops the frame starts.
#pragma once

#include "platform/win.h"

#include <string>
#include <vector>

struct WindowObj;

struct MenuItemRec {
    UINT flags =
        0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR, MF_BITMAP, MF_RIGHTJUSTIFY
    UINT_PTR id = 0;           // command number (popups: 0)
    std::string text;          // with its '&' mnemonic marks and an optional "\t" accelerator text
    MenuObj* sub = nullptr;    // MF_POPUP: owned by this item
    HBITMAP bitmap = nullptr;  // MF_BITMAP: not owned
};

struct MenuObj {
    std::vector<MenuItemRec> items;
    bool popup = false;  // made by CreatePopupMenu (or as a popup of a template)
};

namespace plat {

bool LiveMenu(HMENU menu);
// Paints a window's menu bar into its window DC (window coordinates).
void PaintMenuBar(HDC dc, WindowObj* w, const RECT& bar);
// The menu loops: a click on the menu bar at a screen point; the keyboard
// (ch 0 selects the bar's first item, a character opens the item with that
// mnemonic); the system menu (from the keyboard: below its box).
void TrackMenuBarMouse(WindowObj* w, POINT screen_pt);
void TrackMenuBarKey(WindowObj* w, int ch);
void TrackSystemMenu(WindowObj* w, bool keyboard);
// A window going away: its menu goes with it.
void MenuWindowDestroyed(WindowObj* w);
void MenuInit();
void MenuShutdown();

}  // namespace plat
