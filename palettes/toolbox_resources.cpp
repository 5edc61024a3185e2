// toolbox_resources.cpp - the pictures of the palettes (title-bar boxes,
// editor tools, drop and check marks, cursors and the icon), drawn by rule
// once and registered by name; and the start-up and shutdown of the
// palettes: window class, resources, fonts, pens and the title height.
#include "core/globals.h"
#include "palettes/bmpedit.h"
#include "palettes/toolbox.h"
#include "platform/resources.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Draws the palettes' bitmaps, cursors and icon as grids of letters and turns them into loaded
// handles. Resources() builds them all on its first call, and the resource records take row
// pointers into the strings of the stored pictures. InitToolboxes registers those records, loads
// each one back by name into ToolboxResources, then registers the window classes and measures the
// title height. EndToolboxes undoes this, and the registration flags tell it which classes to
// remove.
struct Picture {
    int w, h;
    std::vector<std::string> rows;
    std::vector<const char*> pointers;
    Picture(int width, int height, char fill) : w(width), h(height), rows((size_t)height, std::string((size_t)width, fill)) {}
    // Cells outside the grid are ignored, so Box, Fill and the drawing loops need no clipping of
    // their own.
    void Set(int x, int y, char c)
    {
        if (x >= 0 && x < w && y >= 0 && y < h) rows[(size_t)y][(size_t)x] = c;
    }
    void Box(int l, int t, int r, int b, char c)
    {
        for (int x = l; x <= r; ++x) Set(x, t, c), Set(x, b, c);
        for (int y = t; y <= b; ++y) Set(l, y, c), Set(r, y, c);
    }
    // Both corners are included: Fill(3, 6, 7, 7, 'k') paints five columns by two rows. Reversed
    // corners paint nothing.
    void Fill(int l, int t, int r, int b, char c)
    {
        for (int y = t; y <= b; ++y)
            for (int x = l; x <= r; ++x) Set(x, y, c);
    }
    // The pointers lead into the strings held in `rows`, so they are good only while this
    // picture's rows live and keep their size. Each call rebuilds the list.
    const std::vector<const char*>& Rows()
    {
        pointers.clear();
        for (const std::string& s : rows) pointers.push_back(s.c_str());
        return pointers;
    }
};

// Letters for the bitmaps and the icon. The icon's background '.' has no entry here, and the
// cursors, drawn in 'X', 'o' and '.', are registered without this table.
const std::vector<PixelKey> kKeys = {{'g', RGB(192, 192, 192)}, {'d', RGB(128, 128, 128)},
                                     {'w', RGB(255, 255, 255)}, {'k', RGB(0, 0, 0)},
                                     {'r', RGB(200, 0, 0)},     {'b', RGB(0, 0, 200)}};

// Keeps the records together with the pictures they point into, so neither can outlive the other.
struct Store {
    std::vector<Picture> pictures;
    std::vector<BitmapResource> bitmaps;
    std::vector<CursorResource> cursors;
    std::vector<IconResource> icons;
};

// A raised grey tile with an inner mark drawn by `mark`.
template <class F>
Picture Tile(int size, bool pressed, F mark)
{
    Picture p(size, size, 'g');
    // The frame is first drawn all round in the top-left colour, then the loop repaints the right
    // and bottom edges. A raised tile is thus light above and dark below, a pressed one the
    // reverse, and the two shared corners take the second colour.
    p.Box(0, 0, size - 1, size - 1, pressed ? 'd' : 'w');
    for (int i = 0; i < size; ++i) {
        p.Set(size - 1, i, pressed ? 'w' : 'd');
        p.Set(i, size - 1, pressed ? 'w' : 'd');
    }
    mark(p);
    return p;
}

// An arrow cursor with a sign beside it: '+' copy, '>' move, 'L' link,
// 'S' shift, 'C' control, 'B' both.
Picture ArrowCursor(char sign)
{
    Picture p(32, 32, '.');
    // Rows widen up to y 11 and then narrow to the stem: row 5 ends at x 4 (2 + 2), row 11 at x 10
    // (5 + 5), row 12 at x 6.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y / 2 + (y < 12 ? y / 2 : 0) && x < 11; ++x) p.Set(x, y, x == 0 || x == y ? 'X' : 'o');
    for (int y = 0; y < 16; ++y) p.Set(0, y, 'X');
    // On odd rows the loop above stops one cell short of the diagonal (row 5 ends at x 4), so this
    // pass closes the outline.
    for (int i = 0; i < 11; ++i) p.Set(i, i, 'X');
    // The sign sits in a framed 12 by 12 box, clear of the arrow, which ends at x 10 and y 15.
    p.Fill(16, 18, 27, 29, 'o');
    p.Box(16, 18, 27, 29, 'X');
    switch (sign) {
    case '+': p.Fill(21, 20, 22, 27, 'X'); p.Fill(18, 23, 25, 24, 'X'); break;
    case '>': p.Fill(18, 23, 25, 24, 'X'); p.Set(24, 22, 'X'); p.Set(24, 25, 'X'); break;
    case 'L': p.Box(18, 21, 22, 25, 'X'); p.Box(21, 22, 25, 26, 'X'); break;
    case 'S': p.Fill(18, 20, 25, 21, 'X'); p.Fill(18, 26, 25, 27, 'X'); break;
    case 'C': p.Box(18, 20, 25, 27, 'X'); break;
    default: p.Fill(18, 20, 25, 27, 'X'); break;
    }
    return p;
}

// The static is built once, on the first call, and lasts for the rest of the run. That keeps the
// addresses InitToolboxes passes to the registry unchanged from one start to the next.
Store& Resources()
{
    static Store store = [] {
        Store s;
        // Eighteen pictures are added below, so the vector never has to grow and move the Picture
        // objects whose rows are already in use. Raise the number before adding more than it
        // holds.
        s.pictures.reserve(32);
        // The rows are taken from the stored picture and not from the parameter, which is gone
        // when the lambda returns.
        auto add_bitmap = [&](const char* name, Picture p) {
            s.pictures.push_back(std::move(p));
            Picture& q = s.pictures.back();
            s.bitmaps.push_back(BitmapResource{name, q.w, q.h, kKeys, q.Rows()});
        };
        add_bitmap("bmMinBtn11up", Tile(11, false, [](Picture& p) { p.Fill(3, 6, 7, 7, 'k'); }));
        add_bitmap("bmSysBtn11", Tile(11, false, [](Picture& p) {
                       for (int i = 2; i <= 8; ++i) p.Set(i, i, 'k'), p.Set(10 - i, i, 'k');
                   }));
        add_bitmap("nodrop", Tile(24, false, [](Picture& p) {
                       p.Box(5, 5, 18, 18, 'r');
                       for (int i = 5; i <= 18; ++i) p.Set(i, i, 'r');
                   }));
        // Both states of a tool share one mark; only the frame differs.
        for (bool pressed : {true, false}) {
            add_bitmap(pressed ? "bucketdn" : "bucketup", Tile(24, pressed, [](Picture& p) {
                           p.Box(6, 8, 16, 19, 'k');
                           p.Fill(17, 10, 18, 16, 'b');
                       }));
            add_bitmap(pressed ? "pendn" : "penup", Tile(24, pressed, [](Picture& p) {
                           for (int i = 5; i <= 18; ++i) p.Set(i, 23 - i, 'k'), p.Set(i + 1, 23 - i, 'k');
                       }));
            add_bitmap(pressed ? "linedn" : "lineup", Tile(24, pressed, [](Picture& p) {
                           for (int i = 4; i <= 19; ++i) p.Set(i, i, 'k');
                       }));
        }
        add_bitmap("check", [] {
            Picture p(13, 13, 'w');
            // Two strokes, each two pixels high: down from (2, 6) to (4, 8), then up from (5, 8)
            // to (10, 3).
            for (int i = 0; i < 3; ++i) p.Set(2 + i, 6 + i, 'k'), p.Set(2 + i, 7 + i, 'k');
            for (int i = 0; i < 6; ++i) p.Set(5 + i, 8 - i, 'k'), p.Set(5 + i, 9 - i, 'k');
            return p;
        }());
        const std::pair<const char*, char> cursors[] = {{"tbxcontrol", 'C'}, {"tbxcopy", '+'},
                                                        {"tbxlink", 'L'},    {"tbxmove", '>'},
                                                        {"tbxshift", 'S'},   {"tbxshiftcontrol", 'B'}};
        for (auto [name, sign] : cursors) {
            s.pictures.push_back(ArrowCursor(sign));
            s.cursors.push_back(CursorResource{name, 0, 0, s.pictures.back().Rows()});
        }
        Picture four(32, 32, '.');
        four.Fill(15, 3, 16, 28, 'X');
        four.Fill(3, 15, 28, 16, 'X');
        // Each arrowhead widens by two cells per step away from its tip: the top one is 2 wide at
        // y 3 and 8 wide (x 12 to 19) at y 6.
        for (int i = 0; i < 4; ++i) {
            four.Fill(15 - i, 3 + i, 16 + i, 3 + i, 'X');
            four.Fill(15 - i, 28 - i, 16 + i, 28 - i, 'X');
            four.Fill(3 + i, 15 - i, 3 + i, 16 + i, 'X');
            four.Fill(28 - i, 15 - i, 28 - i, 16 + i, 'X');
        }
        s.pictures.push_back(four);
        s.cursors.push_back(CursorResource{"fourarrow", 15, 15, s.pictures.back().Rows()});
        Picture icon(32, 32, '.');
        // Nine tiles of 8 pixels at a pitch of 10, so they cover 2 to 9, 12 to 19 and 22 to 29
        // both ways.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                icon.Fill(2 + c * 10, 2 + r * 10, 9 + c * 10, 9 + r * 10, 'g');
                icon.Box(2 + c * 10, 2 + r * 10, 9 + c * 10, 9 + r * 10, 'd');
            }
        icon.Fill(5, 5, 6, 6, 'b');
        s.pictures.push_back(icon);
        s.icons.push_back(IconResource{"TOOLBOX", kKeys, s.pictures.back().Rows()});
        return s;
    }();
    return store;
}

char g_class_name[64] = "";
char g_cascade_class[64] = "";
char g_tooltip_class[64] = "";
// EndToolboxes leaves the name buffers filled, so these flags and not the names tell whether a
// class is registered.
bool g_registered = false, g_cascade_registered = false, g_tooltip_registered = false;
HBRUSH g_tooltip_brush = nullptr;

// Takes the handle by reference and clears it, so a second call on the same variable does nothing.
template <class T>
void DeleteGdi(T& object)
{
    if (object) DeleteObject(object);
    object = nullptr;
}

}  // namespace

const char* ToolboxClassName()
{
    return g_class_name;
}

const char* CascadeClassName()
{
    return g_cascade_class;
}

const char* TooltipClassName()
{
    return g_tooltip_class;
}

// The order matters: pictures are registered before they are loaded by name, the icon is loaded
// before the classes that carry it, and the screen DC is held until the title font has been
// measured.
void InitToolboxes()
{
    HINSTANCE instance = AppInstance;
    // The instance handle, cut to an int, is part of the name, so other code must ask
    // ToolboxClassName() for it. The text needs at most 31 characters.
    snprintf(g_class_name, sizeof g_class_name, "Bront Toolbox Class %d", (int)(intptr_t)instance);
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ToolboxWndProc;
    wc.cbWndExtra = sizeof(TOOLBOXREC*);  // the record pointer, a whole pointer wide
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    wc.lpszClassName = g_class_name;
    g_registered = RegisterClass(&wc) != 0;

    // Every start registers them: a window system started afresh has none,
    // and one that has them refuses the second registration harmlessly.
    Store& s = Resources();
    for (const BitmapResource& b : s.bitmaps) RegisterBitmapResource(&b);
    for (const CursorResource& c : s.cursors) RegisterCursorResource(&c);
    for (const IconResource& i : s.icons) RegisterIconResource(&i);
    TOOLBOXRESOURCES& r = ToolboxResources;
    r.min_box = LoadBitmap(instance, "bmMinBtn11up");
    r.close_box = LoadBitmap(instance, "bmSysBtn11");
    r.nodrop = LoadBitmap(instance, "nodrop");
    r.bucketdn = LoadBitmap(instance, "bucketdn");
    r.bucketup = LoadBitmap(instance, "bucketup");
    r.pendn = LoadBitmap(instance, "pendn");
    r.penup = LoadBitmap(instance, "penup");
    r.lineup = LoadBitmap(instance, "lineup");
    r.linedn = LoadBitmap(instance, "linedn");
    r.check = LoadBitmap(instance, "check");
    // This cursor belongs to the system, which is why EndToolboxes does not destroy it.
    r.arrow = LoadCursor(nullptr, IDC_ARROW);
    r.fourarrow = LoadCursor(instance, "fourarrow");
    r.tbxcontrol = LoadCursor(instance, "tbxcontrol");
    r.tbxcopy = LoadCursor(instance, "tbxcopy");
    r.tbxlink = LoadCursor(instance, "tbxlink");
    r.tbxmove = LoadCursor(instance, "tbxmove");
    r.tbxshift = LoadCursor(instance, "tbxshift");
    r.tbxshiftcontrol = LoadCursor(instance, "tbxshiftcontrol");
    r.dark_pen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    r.light_pen = CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
    r.white_pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    // A negative height asks for the character height without internal leading, here 8 points: at
    // 96 dpi, -768 / 72 gives -10.
    int height = -8 * dpi / 72;
    r.title_font = CreateFont(height, 0, 0, 0, 700, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
    r.tip_font = CreateFont(height, 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
    r.icon = LoadIcon(instance, "TOOLBOX");
    // The cascade and tooltip classes show the toolbox icon.
    snprintf(g_cascade_class, sizeof g_cascade_class, "Bront Cascade Class %d", (int)(intptr_t)instance);
    WNDCLASS cc{};
    cc.style = CS_HREDRAW | CS_VREDRAW;
    cc.lpfnWndProc = CascadeWndProc;
    cc.cbWndExtra = sizeof(TOOLBOXREC*);
    cc.hInstance = instance;
    cc.hIcon = r.icon;
    cc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    cc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    cc.lpszClassName = g_cascade_class;
    g_cascade_registered = RegisterClass(&cc) != 0;

    snprintf(g_tooltip_class, sizeof g_tooltip_class, "Bront qhelp class %d", (int)(intptr_t)instance);
    g_tooltip_brush = CreateSolidBrush(RGB(255, 255, 150));
    // No extra window bytes are reserved, so ToolboxFromWindow yields null for a tooltip window.
    // CS_SAVEBITS lets the system restore what the tip covered without a repaint.
    WNDCLASS tc{};
    tc.style = CS_HREDRAW | CS_VREDRAW | CS_SAVEBITS;
    tc.lpfnWndProc = TooltipWndProc;
    tc.hInstance = instance;
    tc.hIcon = cc.hIcon;
    tc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    tc.hbrBackground = g_tooltip_brush;
    tc.lpszClassName = g_tooltip_class;
    g_tooltip_registered = RegisterClass(&tc) != 0;
    RegisterBitmapEditorClasses();

    TitleHeight = 0;
    if (dc) {
        HGDIOBJ old = r.title_font ? SelectObject(dc, r.title_font) : nullptr;
        TEXTMETRIC tm{};
        // For example, a font 13 high with a descent of 3 gives 16. The height stays 0 when there
        // is no DC or the metrics cannot be read; without a title font the DC's own font is
        // measured.
        if (GetTextMetrics(dc, &tm)) TitleHeight = tm.tmHeight + tm.tmDescent;
        if (old) SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
}

// UnregisterClass fails while a window of the class exists, so the toolbox windows must be gone by
// now. The classes go before the brush and icon they refer to.
void EndToolboxes()
{
    HideTooltip();
    if (g_registered) UnregisterClass(g_class_name, AppInstance);
    if (g_cascade_registered) UnregisterClass(g_cascade_class, AppInstance);
    if (g_tooltip_registered) UnregisterClass(g_tooltip_class, AppInstance);
    g_registered = g_cascade_registered = g_tooltip_registered = false;
    UnregisterBitmapEditorClasses();
    DeleteGdi(g_tooltip_brush);
    TOOLBOXRESOURCES& r = ToolboxResources;
    if (r.icon) DestroyIcon(r.icon);
    for (HBITMAP* b : {&r.min_box, &r.close_box, &r.nodrop, &r.bucketdn, &r.bucketup, &r.pendn,
                       &r.penup, &r.lineup, &r.linedn, &r.check})
        DeleteGdi(*b);
    for (HCURSOR c : {r.fourarrow, r.tbxcontrol, r.tbxcopy, r.tbxlink, r.tbxmove, r.tbxshift,
                      r.tbxshiftcontrol})
        if (c) DestroyCursor(c);
    for (HPEN* p : {&r.dark_pen, &r.light_pen, &r.white_pen}) DeleteGdi(*p);
    for (HFONT* f : {&r.title_font, &r.tip_font}) DeleteGdi(*f);
    // Clears what the loops above left set: the icon and the cursors, which were destroyed through
    // copies of their handles.
    r = TOOLBOXRESOURCES{};
}
