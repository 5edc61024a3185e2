// resources.cpp - name-indexed registries of the resources declared in
// code (dialog templates, menus, bitmaps, cursors, icons) and the images
// made from them.
//
// Names are compared ignoring letter case; a numbered name
// (MAKEINTRESOURCE(n)) is looked up as "#n".  Cursors and icons are made
// once per name and shared (DestroyCursor leaves them alone); bitmaps are
// made anew for every LoadBitmap and belong to the caller.
#include "platform/resources.h"

#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/screen.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

namespace plat {

namespace {

// Keeps one map per resource kind, filled by the Register calls and read through Key and Find.
// These maps borrow the callers' templates, while g_images owns the pictures that ResourceCursor
// and ResourceIcon build from character rows on first request. LoadBitmap bypasses that cache and
// paints its rows into a new bitmap on each call. ResourcesShutdown deletes the cached pictures,
// so cursor and icon handles obtained earlier are dead after it.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

std::map<std::string, const MenuTemplate*, NoCase> g_menus;
std::map<std::string, const DialogTemplate*, NoCase> g_dialogs;
std::map<std::string, const BitmapResource*, NoCase> g_bitmaps;
std::map<std::string, const CursorResource*, NoCase> g_cursors;
std::map<std::string, const IconResource*, NoCase> g_icons;
// The prefix keeps a cursor and an icon of the same name apart.
std::map<std::string, IconObj*, NoCase> g_images;  // "c:" or "i:" + name

// The IS_INTRESOURCE test must come before the pointer is read as text, because a numbered name
// carries its number in the pointer itself: MAKEINTRESOURCE(101) gives "#101". Null gives an empty
// key, which Find takes as no match.
std::string Key(LPCSTR name)
{
    if (!name) return std::string();
    if (IS_INTRESOURCE(name)) {
        // Appended rather than "#" + string: GCC 12 at -O2 reports a false
        // overlap (-Wrestrict) inside the inlined operator+.
        std::string key = "#";
        key += std::to_string((unsigned)(uintptr_t)name);
        return key;
    }
    return name;
}

template <class T> BOOL Add(std::map<std::string, const T*, NoCase>& reg, const T* r)
{
    // The name is stored as it stands, without Key, so a numbered resource has to be declared with
    // the text "#101", not with MAKEINTRESOURCE(101), which would be dereferenced here.
    if (!r || !r->name || !*r->name) return FALSE;
    // emplace leaves an existing entry alone, so the first registration wins: "Main" after "MAIN"
    // returns FALSE.
    return reg.emplace(r->name, r).second ? TRUE : FALSE;
}

template <class T> const T* Find(const std::map<std::string, const T*, NoCase>& reg, LPCSTR name)
{
    std::string k = Key(name);
    if (k.empty()) return nullptr;
    auto it = reg.find(k);
    return it == reg.end() ? nullptr : it->second;
}

// A COLORREF has red in its low byte, so red and blue change places and alpha is set to opaque:
// RGB(255, 128, 0), which is 0x000080FF, becomes 0xFFFF8000.
uint32_t Argb(COLORREF c)
{
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// The longest row sets the width. Both arrays start at zero, so the missing end of a shorter row,
// or a whole null row, stays clear.
IconObj* ImageFromCursor(const CursorResource& r)
{
    auto* ic = new IconObj;
    ic->name = r.name;
    ic->hot = POINT{r.hot_x, r.hot_y};
    ic->height = (int)r.rows.size();
    for (const char* row : r.rows) ic->width = std::max<int>(ic->width, row ? (int)strlen(row) : 0);
    ic->argb.assign((size_t)ic->width * ic->height, 0);
    ic->invert.assign((size_t)ic->width * ic->height, 0);
    for (int y = 0; y < ic->height; ++y)
        for (int x = 0; r.rows[(size_t)y] && r.rows[(size_t)y][x]; ++x) {
            char c = r.rows[(size_t)y][x];
            // argb and invert share this index; at width 16, x 3 in row 2 is 35. A '~' sets only
            // invert and leaves its argb value at zero.
            size_t i = (size_t)y * ic->width + x;
            if (c == 'X')
                ic->argb[i] = 0xFF000000u;
            else if (c == 'o')
                ic->argb[i] = 0xFFFFFFFFu;
            else if (c == '~')
                ic->invert[i] = 1;
        }
    return ic;
}

IconObj* ImageFromIcon(const IconResource& r)
{
    auto* ic = new IconObj;
    ic->name = r.name;
    ic->height = (int)r.rows.size();
    for (const char* row : r.rows) ic->width = std::max<int>(ic->width, row ? (int)strlen(row) : 0);
    ic->argb.assign((size_t)ic->width * ic->height, 0);
    ic->invert.assign((size_t)ic->width * ic->height, 0);
    // Each pixel is tried against the whole key list without stopping, so the last of two entries
    // for one character wins. A character without an entry keeps the zero it started with.
    for (int y = 0; y < ic->height; ++y)
        for (int x = 0; r.rows[(size_t)y] && r.rows[(size_t)y][x]; ++x)
            for (const PixelKey& k : r.keys)
                if (k.key == r.rows[(size_t)y][x])
                    ic->argb[(size_t)y * ic->width + x] = Argb(k.color);
    return ic;
}

// The caption button that restores a maximised child window: two
// overlapping window outlines on a raised face.
HBITMAP RestoreButtonBitmap()
{
    // Must stay 14 rows of 16 characters to match H and W, since the loops below index it without
    // checking lengths.
    static const char* const rows[] = {
        "hhhhhhhhhhhhhhhd", "h..............s", "h..............s", "h.....XXXXXX...s",
        "h.....XXXXXX...s", "h.....X....X...s", "h...XXXXXX.X...s", "h...XXXXXX.X...s",
        "h...X....XXX...s", "h...X....X.....s", "h...X....X.....s", "h...XXXXXX.....s",
        "h..............s", "sssssssssssssssd",
    };
    const int W = 16, H = 14;
    HBITMAP hbm = CreateCompatibleBitmap(nullptr, W, H);
    auto* b = static_cast<BitmapImpl*>(hbm);
    if (!b) return nullptr;
    for (int y = 0; y < H; ++y) {
        auto* row = (uint32_t*)b->Row(y);
        for (int x = 0; x < W; ++x) {
            char c = rows[y][x];
            // Light top and left edges against dark bottom and right ones give the raised look.
            // The system colours are looked up on each call.
            COLORREF col = c == 'X' || c == 'd' ? RGB(0, 0, 0)
                           : c == 'h'           ? SysColor(COLOR_BTNHIGHLIGHT)
                           : c == 's'           ? SysColor(COLOR_BTNSHADOW)
                                                : SysColor(COLOR_BTNFACE);
            row[x] = PixelFromColorref(col);
        }
    }
    return hbm;
}

}  // namespace

const MenuTemplate* FindMenuResource(LPCSTR name)
{
    return Find(g_menus, name);
}
const DialogTemplate* FindDialogResource(LPCSTR name)
{
    return Find(g_dialogs, name);
}
std::vector<const DialogTemplate*> RegisteredDialogResources()
{
    std::vector<const DialogTemplate*> out;
    for (const auto& [name, t] : g_dialogs) out.push_back(t);
    return out;
}
const BitmapResource* FindBitmapResource(LPCSTR name)
{
    return Find(g_bitmaps, name);
}
const CursorResource* FindCursorResource(LPCSTR name)
{
    return Find(g_cursors, name);
}
const IconResource* FindIconResource(LPCSTR name)
{
    return Find(g_icons, name);
}

HCURSOR ResourceCursor(LPCSTR name)
{
    const CursorResource* r = FindCursorResource(name);
    if (!r) return nullptr;
    // Built from the registered r->name, since the caller's name may be a number rather than a
    // string. For a new key, operator[] inserts a null pointer, and the reference lets the next
    // line fill that slot in place.
    IconObj*& ic = g_images["c:" + std::string(r->name)];
    if (!ic) ic = ImageFromCursor(*r);
    return ic;
}

HICON ResourceIcon(LPCSTR name)
{
    const IconResource* r = FindIconResource(name);
    if (!r) return nullptr;
    IconObj*& ic = g_images["i:" + std::string(r->name)];
    if (!ic) ic = ImageFromIcon(*r);
    return ic;
}

// PlatformInit on a running layer shuts it down first and so gets here too; resources must then be
// registered again before they can be found.
void ResourcesShutdown()
{
    g_menus.clear();
    g_dialogs.clear();
    g_bitmaps.clear();
    g_cursors.clear();
    g_icons.clear();
    for (auto& [name, ic] : g_images) delete ic;
    g_images.clear();
}

}  // namespace plat

using namespace plat;

BOOL RegisterMenuResource(const MenuTemplate* menu)
{
    return Add(g_menus, menu);
}
BOOL RegisterDialogResource(const DialogTemplate* dialog)
{
    return Add(g_dialogs, dialog);
}
BOOL RegisterBitmapResource(const BitmapResource* bitmap)
{
    // Sides from 1 to 4096 pass. The rows are not compared with the declared size; LoadBitmap
    // copes with a mismatch.
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 || bitmap->width > 4096 ||
        bitmap->height > 4096)
        return FALSE;
    return Add(g_bitmaps, bitmap);
}
BOOL RegisterCursorResource(const CursorResource* cursor)
{
    return Add(g_cursors, cursor);
}
BOOL RegisterIconResource(const IconResource* icon)
{
    return Add(g_icons, icon);
}

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name)
{
    // The stock picture is chosen by comparing the pointer value, and only for a null instance;
    // otherwise the name goes to the registry.
    if (!instance && name == OBM_RESTORE) return RestoreButtonBitmap();
    const BitmapResource* r = FindBitmapResource(name);
    if (!r) return nullptr;
    HBITMAP hbm = CreateCompatibleBitmap(nullptr, r->width, r->height);
    auto* b = static_cast<BitmapImpl*>(hbm);
    if (!b) return nullptr;
    for (int y = 0; y < r->height; ++y) {
        auto* row = (uint32_t*)b->Row(y);
        // The declared size rules: extra rows or characters are ignored and absent ones read as
        // character 0. With width 4, the row "ab" has len 2, so x 2 and 3 normally stay black.
        const char* src = y < (int)r->rows.size() ? r->rows[(size_t)y] : nullptr;
        int len = src ? (int)strlen(src) : 0;
        for (int x = 0; x < r->width; ++x) {
            COLORREF c = RGB(0, 0, 0);
            char ch = x < len ? src[x] : 0;
            for (const PixelKey& k : r->keys)
                if (k.key == ch) c = k.color;
            row[x] = PixelFromColorref(c);
        }
    }
    return hbm;
}
