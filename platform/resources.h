// resources.h - resources declared in code: dialog templates, menus,
// bitmaps, cursors and icons.
//
// Each part of the program declares its resources as static data in a file
// of its own and registers them by an explicit call at start-up; the layer
// keeps pointers to them, so they must live as long as the program.  They
// are found by name with letter case ignored (LoadMenu, LoadBitmap,
// LoadCursor, LoadIcon, DialogBox, CreateDialog); a numbered name
// (MAKEINTRESOURCE(n)) is found as "#n".
//
// The helpers in namespace rc mirror the statements of a resource script:
//
//     using namespace rc;
//     static const DialogTemplate kRename = {
//         "RENAMETOOLBOX", "Rename Toolbox", 0, 0, 99, 48,
//         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "MS Sans Serif", 8, nullptr,
//         {EditText(101, 7, 7, 85, 12, ES_AUTOHSCROLL), DefPushButton("OK", IDOK, 7, 27, 40, 14),
//          PushButton("Cancel", IDCANCEL, 52, 27, 40, 14)}};
//
// Positions and sizes of dialogs and controls are in dialog units: a
// horizontal unit is a quarter of the dialog font's average character
// width, a vertical unit an eighth of its height.
#pragma once

#include "platform/win.h"

#include <vector>

// --- menus ---------------------------------------------------------------------------

struct MenuEntry {
    enum Kind : int { Command, Separator, Popup };
    Kind kind = Command;
    const char* text = "";
    UINT id = 0;
    UINT flags = 0;  // MF_GRAYED, MF_CHECKED, MF_RIGHTJUSTIFY
    std::vector<MenuEntry> children;
};

struct MenuTemplate {
    const char* name;
    std::vector<MenuEntry> entries;  // the bar's items (usually popups)
};

// --- dialogs -------------------------------------------------------------------------

struct DialogItem {
    const char* cls;   // "BUTTON", "EDIT", "STATIC", "LISTBOX", UPDOWN_CLASS or a registered class
    const char* text;  // may be null
    int id;
    int x, y, cx, cy;  // dialog units
    DWORD style;       // the helpers add WS_CHILD | WS_VISIBLE (see rc::Hidden)
    DWORD exstyle;
};

struct DialogTemplate {
    const char* name;
    const char* caption;
    int x, y, cx, cy;  // dialog units; cx, cy the client area
    DWORD style;       // DS_CENTER centres the dialog on its owner's screen
    const char* font;  // face and point size of the dialog font
    int point_size;
    const char* menu;  // the name of a menu resource, or null
    std::vector<DialogItem> items;
};

// --- pictures -------------------------------------------------------------------------

// One character of a picture's rows and the colour it stands for.
struct PixelKey {
    char key;
    COLORREF color;
};

// A bitmap: rows of characters, top row first; characters not in the keys
// are black.
struct BitmapResource {
    const char* name;
    int width, height;
    std::vector<PixelKey> keys;
    std::vector<const char*> rows;
};

// A cursor: 'X' black, 'o' white, '~' inverts the screen, anything else is
// clear; the hot spot in pixels from the top left.
struct CursorResource {
    const char* name;
    int hot_x, hot_y;
    std::vector<const char*> rows;
};

// An icon (32 x 32 by convention): characters in the keys take their colour,
// all others are clear.
struct IconResource {
    const char* name;
    std::vector<PixelKey> keys;
    std::vector<const char*> rows;
};

// Registration; FALSE for a null pointer, an empty name or a name already
// registered for the same kind.
BOOL RegisterMenuResource(const MenuTemplate* menu);
BOOL RegisterDialogResource(const DialogTemplate* dialog);
BOOL RegisterBitmapResource(const BitmapResource* bitmap);
BOOL RegisterCursorResource(const CursorResource* cursor);
BOOL RegisterIconResource(const IconResource* icon);

namespace rc {

inline MenuEntry Item(const char* text, UINT id, UINT flags = 0)
{
    return MenuEntry{MenuEntry::Command, text, id, flags, {}};
}
inline MenuEntry Separator()
{
    return MenuEntry{MenuEntry::Separator, "", 0, 0, {}};
}
inline MenuEntry Popup(const char* text, std::vector<MenuEntry> children)
{
    return MenuEntry{MenuEntry::Popup, text, 0, 0, std::move(children)};
}

inline DialogItem Control(const char* text, int id, const char* cls, DWORD style, int x, int y,
                          int cx, int cy, DWORD exstyle = 0)
{
    return DialogItem{cls, text, id, x, y, cx, cy, WS_CHILD | WS_VISIBLE | style, exstyle};
}
// The same item, created hidden.
inline DialogItem Hidden(DialogItem item)
{
    item.style &= ~WS_VISIBLE;
    return item;
}
inline DialogItem LText(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control(text, id, "STATIC", SS_LEFT | WS_GROUP | style, x, y, cx, cy);
}
inline DialogItem CText(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control(text, id, "STATIC", SS_CENTER | WS_GROUP | style, x, y, cx, cy);
}
inline DialogItem RText(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control(text, id, "STATIC", SS_RIGHT | WS_GROUP | style, x, y, cx, cy);
}
inline DialogItem EditText(int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control("", id, "EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP | style, x, y, cx, cy);
}
inline DialogItem PushButton(const char* text, int id, int x, int y, int cx, int cy,
                             DWORD style = 0)
{
    return Control(text, id, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | style, x, y, cx, cy);
}
inline DialogItem DefPushButton(const char* text, int id, int x, int y, int cx, int cy,
                                DWORD style = 0)
{
    return Control(text, id, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | style, x, y, cx, cy);
}
inline DialogItem CheckBox(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control(text, id, "BUTTON", BS_CHECKBOX | WS_TABSTOP | style, x, y, cx, cy);
}
inline DialogItem AutoCheckBox(const char* text, int id, int x, int y, int cx, int cy,
                               DWORD style = 0)
{
    return Control(text, id, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP | style, x, y, cx, cy);
}
inline DialogItem RadioButton(const char* text, int id, int x, int y, int cx, int cy,
                              DWORD style = 0)
{
    return Control(text, id, "BUTTON", BS_RADIOBUTTON | style, x, y, cx, cy);
}
inline DialogItem AutoRadioButton(const char* text, int id, int x, int y, int cx, int cy,
                                  DWORD style = 0)
{
    return Control(text, id, "BUTTON", BS_AUTORADIOBUTTON | style, x, y, cx, cy);
}
inline DialogItem GroupBox(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control(text, id, "BUTTON", BS_GROUPBOX | style, x, y, cx, cy);
}
inline DialogItem OwnerDrawButton(int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control("", id, "BUTTON", BS_OWNERDRAW | style, x, y, cx, cy);
}
inline DialogItem ListBox(int id, int x, int y, int cx, int cy,
                          DWORD style = LBS_NOTIFY | WS_BORDER | WS_VSCROLL)
{
    return Control("", id, "LISTBOX", style | WS_TABSTOP, x, y, cx, cy);
}
inline DialogItem UpDown(int id, int x, int y, int cx, int cy, DWORD style = 0)
{
    return Control("", id, UPDOWN_CLASS, style, x, y, cx, cy);
}

}  // namespace rc

// --- lookups, private to the layer ----------------------------------------------------

namespace plat {

const MenuTemplate* FindMenuResource(LPCSTR name);
const DialogTemplate* FindDialogResource(LPCSTR name);
// Every registered dialog template, in name order.
std::vector<const DialogTemplate*> RegisteredDialogResources();
const BitmapResource* FindBitmapResource(LPCSTR name);
const CursorResource* FindCursorResource(LPCSTR name);
const IconResource* FindIconResource(LPCSTR name);
// The shared image of a cursor or icon resource (made on first use, freed
// at shutdown); null when none is registered under the name.
HCURSOR ResourceCursor(LPCSTR name);
HICON ResourceIcon(LPCSTR name);
// Forgets every registration (layer shutdown).
void ResourcesShutdown();

}  // namespace plat
