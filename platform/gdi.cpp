// gdi.cpp - device contexts, drawing objects, the pixel rules, bitmaps,
// blits and palettes over the one framebuffer.
//
// The rules are this layer's own but exact and deterministic:
//  - a width-1 line sets pixel i = 0..n-1 at (x0 + sx*a(i), y0 + sy*b(i)) with
//    n = max(|dx|, |dy|), a(i) = floor((2i|dx| + n) / 2n), b likewise: the
//    midpoint rule with ties stepping away from the start; the end point is
//    not drawn.  LineDDA reports the same points.  Wider pens stamp a w x w
//    square on each of those pixels;
//  - Rectangle draws its outline inside [l, r) x [t, b) and fills the rest;
//  - every shape touches each covered pixel once, so R2_NOT drawn twice
//    restores the screen;
//  - colours into 1/4/8-bit DIB sections take the colour-table entry nearest
//    in squared RGB distance (lowest index on ties), PALETTEINDEX(i) gives i;
//  - blits convert through colour tables exactly; StretchBlt takes the
//    nearest source pixel, src = src0 + floor((dst - dst0) * sw / dw).
#include "platform/gdi.h"
#include "platform/metafile.h"
#include "platform/pagevec.h"
#include "platform/print.h"

#include "platform/backend.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "platform/window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace plat {

// Handles are plain pointers, so membership in this set is what makes a DC handle valid.
// NewWindowDc adds to it and FreeDc removes.
static std::unordered_set<DcObj*> g_dcs;
// The same for pens, brushes, fonts, bitmaps, regions and palettes: Register adds, FreeObject
// removes, and LiveObj asks before a handle is followed.
static std::unordered_set<GdiObj*> g_objects;
static GdiObj* g_stock[32];
// One solid brush for each COLOR_* index, made by GdiInit. ResolveBrush and GetSysColorBrush hand
// these out.
static BrushImpl* g_sys_brushes[COLOR_COUNT];
static BitmapImpl* g_stock_bitmap = nullptr;  // the 1 x 1 monochrome bitmap of a new memory DC
// Selected into each new DC, and also the fallback for PALETTEINDEX colours when a DC has no live
// palette.
static PaletteImpl* g_default_palette = nullptr;

// The position of a row is its COLOR_* index, so rows cannot be reordered or left out.
static const COLORREF kSysColors[COLOR_COUNT] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // desktop
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3-D dark shadow
    RGB(223, 223, 223),  // 3-D light
    RGB(0, 0, 0),        // info text
    RGB(255, 255, 225),  // info background
};

// The 20 static colours of the default palette.
static const BYTE kDefaultPalette[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

COLORREF SysColor(int index)
{
    return index >= 0 && index < COLOR_COUNT ? kSysColors[index] : 0;
}
uint32_t DesktopPixel()
{
    return PixelFromColorref(kSysColors[COLOR_DESKTOP]);
}

// Only looks the pointer up and never follows it, so it can be asked about a handle that has
// already been freed.
bool LiveDc(HDC hdc)
{
    return hdc && g_dcs.count(hdc) != 0;
}

static bool LiveObj(HGDIOBJ obj)
{
    return obj && g_objects.count(obj) != 0;
}

// Each concrete type holds its own GdiState, so the kind tag picks the cast. The object must be
// live and not null; whatever is not one of the listed kinds is taken as a palette.
static GdiState& StateOf(GdiObj* o)
{
    switch (o->gdi_kind) {
    case KindPen: return static_cast<PenImpl*>(o)->gs;
    case KindBrush: return static_cast<BrushImpl*>(o)->gs;
    case KindFont: return static_cast<FontImpl*>(o)->gs;
    case KindBitmap: return static_cast<BitmapImpl*>(o)->gs;
    case KindRegion: return static_cast<RegionImpl*>(o)->gs;
    default: return static_cast<PaletteImpl*>(o)->gs;
    }
}

// Frees without looking at the selection count, so Drop and DeleteObject decide beforehand whether
// that is allowed. The delete must go through the concrete type. A bitmap's pixels came from
// calloc and are released with free, which also ends the life of the pointer CreateDIBSection gave
// out.
static void FreeObject(GdiObj* o)
{
    g_objects.erase(o);
    switch (o->gdi_kind) {
    case KindPen: delete static_cast<PenImpl*>(o); break;
    case KindBrush: delete static_cast<BrushImpl*>(o); break;
    case KindFont: delete static_cast<FontImpl*>(o); break;
    case KindBitmap: {
        auto* b = static_cast<BitmapImpl*>(o);
        free(b->bits);
        delete b;
        break;
    }
    case KindRegion: delete static_cast<RegionImpl*>(o); break;
    default: delete static_cast<PaletteImpl*>(o); break;
    }
}

// An object that has not passed through here fails LiveObj, and so could be neither selected nor
// deleted.
template <class T> static T* Register(T* o)
{
    g_objects.insert(o);
    return o;
}

// Counts one more DC that has the object selected. Each Hold is matched by a Drop when the DC
// selects something else or is freed.
static void Hold(GdiObj* o)
{
    if (o) StateOf(o).selected++;
}

// Gives up one selection. The object goes away only if DeleteObject was called while it was still
// selected; otherwise it merely becomes unselected. The live test must come before StateOf, which
// reads the object.
static void Drop(GdiObj* o)
{
    if (!o || !LiveObj(o)) return;
    GdiState& s = StateOf(o);
    if (--s.selected <= 0 && s.doomed) FreeObject(o);
}

// A brush argument may be a small number instead of a handle: a COLOR_* index plus one. The value
// 6, for example, means entry 5, the white window colour. Other values must be live brushes, or
// the result is null.
BrushImpl* ResolveBrush(HBRUSH brush)
{
    uintptr_t v = (uintptr_t)brush;
    if (v >= 1 && v <= COLOR_COUNT) return g_sys_brushes[v - 1];
    return LiveObj(brush) && brush->gdi_kind == KindBrush ? static_cast<BrushImpl*>(brush)
                                                          : nullptr;
}

// Bytes in one row of a packed DIB or bitmap: whole 32-bit words.
static size_t DibStride(int64_t width, int bpp)
{
    // Rounds up to a multiple of 4 bytes. A row of 5 pixels at 24 bits needs 120 bits: (120 + 31)
    // / 32 = 4 words, so 16 bytes.
    return (size_t)((width * bpp + 31) / 32) * 4;
}

// Makes a zero-filled bitmap that is not yet registered; the caller must do that and set up the
// colour table for 8 bits or fewer. Sides must lie in 1..65535 and the pixels may take at most 1
// GiB, otherwise the result is null.
static BitmapImpl* NewBitmap(int width, int height, int bpp, bool top_down)
{
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return nullptr;
    size_t stride = DibStride(width, bpp);
    size_t bytes = stride * (size_t)height;
    if (bytes > (size_t(1) << 30)) return nullptr;
    auto* b = new BitmapImpl;
    b->bits = (uint8_t*)calloc(bytes, 1);
    if (!b->bits) {
        delete b;
        return nullptr;
    }
    b->width = width;
    b->height = height;
    b->bpp = bpp;
    b->stride = (int)stride;
    b->top_down = top_down;
    return b;
}

// Serves all kinds of DC; the window is null for screen and memory DCs. The four default objects
// are held here because FreeDc drops whatever is selected at the end, and the counts must balance.
// GdiInit has to run first, since the defaults come from its tables.
DcObj* NewWindowDc(WindowObj* w, DcKind kind, bool own)
{
    auto* dc = new DcObj;
    dc->kind = kind;
    dc->hwnd = w;
    dc->own = own;
    dc->pen = static_cast<PenImpl*>(g_stock[BLACK_PEN]);
    dc->brush = static_cast<BrushImpl*>(g_stock[WHITE_BRUSH]);
    dc->font = static_cast<FontImpl*>(g_stock[SYSTEM_FONT]);
    dc->palette = g_default_palette;
    Hold(dc->pen);
    Hold(dc->brush);
    Hold(dc->font);
    Hold(dc->palette);
    g_dcs.insert(dc);
    return dc;
}

void FreeDc(DcObj* dc)
{
    // The erase finds nothing for a null or already freed DC, so freeing twice does nothing the
    // second time.
    if (!g_dcs.erase(dc)) return;
    Drop(dc->pen);
    Drop(dc->brush);
    Drop(dc->font);
    Drop(dc->palette);
    if (dc->bitmap) {
        // The back link is cleared before Drop, which may free the bitmap if it was deleted while
        // selected.
        if (LiveObj(dc->bitmap)) dc->bitmap->selected_in = nullptr;
        Drop(dc->bitmap);
    }
    delete dc;
}

// Builds the shared objects that NewWindowDc and the brush look-ups rely on, so it runs before any
// DC is made. The stock flag makes DeleteObject leave them alone.
void GdiInit()
{
    auto brush = [](COLORREF c, UINT style) {
        auto* b = Register(new BrushImpl);
        b->color = c;
        b->style = style;
        b->gs.stock = true;
        return b;
    };
    auto pen = [](COLORREF c, int style) {
        auto* p = Register(new PenImpl);
        p->color = c;
        p->style = style;
        p->gs.stock = true;
        return p;
    };
    auto font = [](int kind) {
        auto* f = Register(new FontImpl);
        f->stock_kind = kind;
        f->gs.stock = true;
        return f;
    };
    memset(g_stock, 0, sizeof g_stock);
    g_stock[WHITE_BRUSH] = brush(RGB(255, 255, 255), BS_SOLID);
    g_stock[LTGRAY_BRUSH] = brush(RGB(192, 192, 192), BS_SOLID);
    g_stock[GRAY_BRUSH] = brush(RGB(128, 128, 128), BS_SOLID);
    g_stock[DKGRAY_BRUSH] = brush(RGB(64, 64, 64), BS_SOLID);
    g_stock[BLACK_BRUSH] = brush(RGB(0, 0, 0), BS_SOLID);
    g_stock[NULL_BRUSH] = brush(0, BS_NULL);
    g_stock[WHITE_PEN] = pen(RGB(255, 255, 255), PS_SOLID);
    g_stock[BLACK_PEN] = pen(RGB(0, 0, 0), PS_SOLID);
    g_stock[NULL_PEN] = pen(0, PS_NULL);
    for (int k : {ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT})
        g_stock[k] = font(k);
    g_default_palette = Register(new PaletteImpl);
    g_default_palette->gs.stock = true;
    // The alternative to these fixed colours is a palette from CreatePalette; this one is marked
    // stock, so SetPaletteEntries refuses to change it.
    for (auto& e : kDefaultPalette)
        g_default_palette->entries.push_back(PALETTEENTRY{e[0], e[1], e[2], 0});
    g_stock[DEFAULT_PALETTE] = g_default_palette;
    for (int i = 0; i < COLOR_COUNT; ++i) g_sys_brushes[i] = brush(kSysColors[i], BS_SOLID);
    g_stock_bitmap = Register(NewBitmap(1, 1, 1, true));
    g_stock_bitmap->gs.stock = true;
    // Not being a DIB section, it shows no pixel pointer through GetObject and its table cannot be
    // replaced through a DC. Index 0 is black and 1 is white.
    g_stock_bitmap->is_dib = false;
    g_stock_bitmap->table = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    g_stock_bitmap->table_used = 2;
}

void GdiShutdown()
{
    // Works on copies of the sets, because erasing from a set while walking it would invalidate
    // the iterator.
    std::vector<DcObj*> dcs(g_dcs.begin(), g_dcs.end());
    for (DcObj* dc : dcs) {
        g_dcs.erase(dc);
        // DCs are deleted without dropping their objects: the loop below frees each registered
        // object whatever its count. The globals are then cleared so none of them points at freed
        // memory.
        delete dc;
    }
    std::vector<GdiObj*> objs(g_objects.begin(), g_objects.end());
    for (GdiObj* o : objs) FreeObject(o);
    g_objects.clear();
    memset(g_stock, 0, sizeof g_stock);
    memset(g_sys_brushes, 0, sizeof g_sys_brushes);
    g_stock_bitmap = nullptr;
    g_default_palette = nullptr;
}

// --- canvas -----------------------------------------------------------------

// A canvas over the whole of a bitmap (no clip set).
static void BitmapCanvas(BitmapImpl* b, Canvas* c)
{
    c->bitmap = b;
    c->width = b->width;
    c->height = b->height;
    c->bpp = b->bpp;
    // Deeper bitmaps hold colours directly and need no table. The canvas only borrows the table's
    // storage, so it must not be used after the bitmap is freed or its table is reallocated.
    if (b->bpp <= 8) {
        c->table = b->table.data();
        c->table_used = b->table_used;
    }
}

// Turns a DC into something to draw on: the surface and its size, the offset (ox, oy) from DC to
// surface coordinates, and the clip rectangles in surface coordinates. On false nothing may be
// drawn. Callers add the offset themselves and end with CloseCanvas, or screen changes would not
// be reported.
bool OpenCanvas(DcObj* dc, Canvas* c)
{
    if (!LiveDc(dc)) return false;
    // A printer page drawn on by a call that keeps no shape of what it
    // draws is written as its picture.
    if (dc->page && dc->page->recording == 0) dc->page->raster = true;
    *c = Canvas{};
    Region rg;
    switch (dc->kind) {
    case DcKind::Memory: {
        BitmapImpl* b = dc->bitmap;
        if (!b || !LiveObj(b)) return false;
        BitmapCanvas(b, c);
        // A memory DC has its origin at the bitmap's corner, so the offset stays zero and the clip
        // is the whole bitmap.
        rg = RegionFromRect(RECT{0, 0, b->width, b->height});
        break;
    }
    case DcKind::Screen:
        c->width = g_screen.width;
        c->height = g_screen.height;
        rg = RegionFromRect(ScreenRect());
        break;
    case DcKind::Client: {
        WindowObj* w = dc->hwnd;
        if (!Live(w)) return false;
        c->width = g_screen.width;
        c->height = g_screen.height;
        POINT o = ClientOrigin(w);
        c->ox = o.x;
        c->oy = o.y;
        // Worked out anew at each call, so a DC kept for a long time still follows its window when
        // it moves or gets covered.
        rg = VisibleRegion(w, true);
        // BeginPaint stores the update region in client coordinates; it must be moved to the
        // screen before it can be intersected with the visible region. A copy is moved, so the
        // DC's own region stays valid for the next call.
        if (dc->has_paint_clip) {
            Region pc = dc->paint_clip;
            RegionOffset(pc, o.x, o.y);
            rg = RegionIntersect(rg, pc);
        }
        break;
    }
    case DcKind::Window: {
        WindowObj* w = dc->hwnd;
        if (!Live(w)) return false;
        c->width = g_screen.width;
        c->height = g_screen.height;
        RECT wr = WindowScreenRect(w);
        c->ox = wr.left;
        c->oy = wr.top;
        rg = VisibleRegion(w, false);
        // The shown children are cut out, so drawing through a whole-window DC does not paint over
        // them.
        SubtractShownChildren(rg, w);
        break;
    }
    }
    c->clip = rg.rects;
    // The box around the clip lets CanvasSpan reject a row without walking the rectangles.
    c->bounds = RegionBounds(rg);
    return true;
}

LRESULT PaintWith(HWND w, void (*paint)(HWND w, HDC dc))
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    if (dc) paint(w, dc);
    EndPaint(w, &ps);
    return 0;
}

// Reports the touched box to the screen; drawing into a bitmap needs no report. The box is emptied
// afterwards, so closing again reports nothing.
void CloseCanvas(Canvas* c)
{
    if (!c->bitmap && !RectIsEmpty(c->touched)) ScreenMarkDirty(c->touched);
    c->touched = RECT{0, 0, 0, 0};
}

// The strict comparison keeps the earlier of two equally near entries, and an empty table gives 0.
// With a black and white table, grey 128 is 3 * 128^2 = 49152 from black and 3 * 127^2 = 48387
// from white, so it becomes white.
int NearestIndex(const RGBQUAD* table, int count, uint32_t rgb)
{
    int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < count; ++i) {
        long dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// An index past the end takes entry 0, and a missing or empty palette gives black, so callers need
// no range check.
static uint32_t PaletteRgb(const PaletteImpl* pal, unsigned index)
{
    if (!pal || pal->entries.empty()) return 0;
    const PALETTEENTRY& e = pal->entries[index < pal->entries.size() ? index : 0];
    return ((uint32_t)e.peRed << 16) | ((uint32_t)e.peGreen << 8) | e.peBlue;
}

static uint32_t ColorRgb(const DcObj* dc, COLORREF color)
{
    // A top byte of 1 marks a PALETTEINDEX colour, whose low 16 bits are the index. For other
    // colours the top byte is dropped and the rest is taken as plain RGB.
    if ((color >> 24) == 1) {
        const PaletteImpl* pal =
            dc && dc->palette && LiveObj(dc->palette) ? dc->palette : g_default_palette;
        return PaletteRgb(pal, color & 0xFFFF);
    }
    return PixelFromColorref(color & 0xFFFFFF);
}

// Gives the value to store in the surface: a table index for 8 bits or fewer, 0xRRGGBB otherwise.
// The drawing calls work this out once per shape and pass it to CanvasSpan.
uint32_t CanvasColor(const Canvas& c, const DcObj* dc, COLORREF color)
{
    if (c.bitmap && c.bpp <= 8) {
        // The index is used as it stands, without a palette or nearest search, but cut to the
        // pixel size: index 20 on a 4-bit bitmap becomes 20 & 15 = 4.
        if ((color >> 24) == 1) return (color & 0xFFFF) & ((1u << c.bpp) - 1);
        return (uint32_t)NearestIndex(c.table, c.table_used, ColorRgb(dc, color));
    }
    return ColorRgb(dc, color);
}

// Does no range check. CanvasSpan clips the row first, and CanvasGetRgb tests it against the
// surface.
static inline uint8_t* RowAddr(const Canvas& c, int y)
{
    return c.bitmap ? c.bitmap->Row(y) : (uint8_t*)&g_screen.pixels[(size_t)y * g_screen.width];
}

// Works on raw pixel values, so on an indexed bitmap R2_NOT inverts the index and not the colour:
// at 4 bits, 3 becomes 12. Operations without a case here act as a plain copy, which is why
// callers first turn R2_BLACK and R2_WHITE into a copy of black or white.
static inline uint32_t ApplyRop(uint32_t dst, uint32_t px, int rop, uint32_t mask)
{
    switch (rop) {
    case R2_NOT: return ~dst & mask;
    case R2_XORPEN: return (dst ^ px) & mask;
    case R2_NOP: return dst;
    default: return px & mask;
    }
}

// Rows are laid out as in a DIB: bytes in blue, green, red order, the left pixel of a pair in the
// high four bits, the leftmost of eight in the top bit. Pixel 10 at 1 bit is in byte 1, shifted
// down by 5. The unused byte of a 32-bit pixel is masked off.
static inline uint32_t ReadRaw(const Canvas& c, const uint8_t* row, int x)
{
    switch (c.bpp) {
    case 32: return ((const uint32_t*)row)[x] & 0xFFFFFF;
    case 24: return ((uint32_t)row[3 * x + 2] << 16) | ((uint32_t)row[3 * x + 1] << 8) | row[3 * x];
    case 8: return row[x];
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

// The counterpart of ReadRaw. Below 8 bits a byte is shared between pixels, so the neighbours'
// bits are read and put back.
static inline void WriteRaw(const Canvas& c, uint8_t* row, int x, uint32_t v)
{
    switch (c.bpp) {
    case 32: ((uint32_t*)row)[x] = v; break;
    case 24:
        row[3 * x] = (uint8_t)v;
        row[3 * x + 1] = (uint8_t)(v >> 8);
        row[3 * x + 2] = (uint8_t)(v >> 16);
        break;
    case 8: row[x] = (uint8_t)v; break;
    case 4:
        if (x & 1)
            row[x >> 1] = (uint8_t)((row[x >> 1] & 0xF0) | (v & 0x0F));
        else
            row[x >> 1] = (uint8_t)((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    default: {
        uint8_t bit = (uint8_t)(0x80 >> (x & 7));
        if (v & 1)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= (uint8_t)~bit;
        break;
    }
    }
}

// The bits that belong to a pixel value: 1, 15 or 255 for indexed surfaces, the three colour bytes
// for the rest. Without it, an inversion would spill into bits outside the pixel.
static inline uint32_t ValueMask(const Canvas& c)
{
    return c.bpp >= 24 ? 0xFFFFFFu : (1u << c.bpp) - 1;
}

// Grows one bounding box over what was written; CloseCanvas passes that box on.
static inline void Touch(Canvas& c, int x0, int y, int x1)
{
    c.touched = RectUnion(c.touched, RECT{x0, y, x1, y + 1});
}

// The shape calls write their pixels through here, so this is where they are clipped. Coordinates
// are those of the surface, x1 is not included, and an empty or reversed span does nothing. The
// clip rectangles must not overlap: a pixel in two of them would be inverted twice and end up
// unchanged.
void CanvasSpan(Canvas& c, int y, int x0, int x1, uint32_t px, int rop)
{
    if (x1 <= x0 || y < c.bounds.top || y >= c.bounds.bottom) return;
    uint32_t mask = ValueMask(c);
    for (const RECT& r : c.clip) {
        if (y < r.top || y >= r.bottom) continue;
        int a = std::max<int>(x0, r.left), b = std::min<int>(x1, r.right);
        if (a >= b) continue;
        uint8_t* row = RowAddr(c, y);
        // A plain copy need not read the old pixels, so whole 32-bit words are filled. The value
        // is stored unmasked here and should have a clear top byte.
        if (c.bpp == 32 && rop == R2_COPYPEN) {
            std::fill((uint32_t*)row + a, (uint32_t*)row + b, px);
        } else {
            for (int x = a; x < b; ++x)
                WriteRaw(c, row, x, ApplyRop(ReadRaw(c, row, x), px, rop, mask));
        }
        Touch(c, a, y, b);
    }
}

void CanvasPut(Canvas& c, int x, int y, uint32_t px, int rop)
{
    CanvasSpan(c, y, x, x + 1, px, rop);
}

// Checks the surface's size but not the clip; a caller that must respect the clip asks InClip
// first. Outside the surface the answer is black.
uint32_t CanvasGetRgb(const Canvas& c, int x, int y)
{
    if (x < 0 || y < 0 || x >= c.width || y >= c.height) return 0;
    uint32_t v = ReadRaw(c, RowAddr(c, y), x);
    if (c.bpp <= 8) {
        const RGBQUAD& q = c.table[v];
        return ((uint32_t)q.rgbRed << 16) | ((uint32_t)q.rgbGreen << 8) | q.rgbBlue;
    }
    return v;
}

static bool InClip(const Canvas& c, int x, int y)
{
    for (const RECT& r : c.clip)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

void LinePixels(int x0, int y0, int x1, int y1, std::vector<POINT>& out)
{
    // 64-bit arithmetic keeps the differences and products from overflowing for far-apart points.
    int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
    int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    int64_t n = std::max(adx, ady);
    // From (0,0) to (4,2), n is 4 and b runs (4i + 4) / 8 = 0, 1, 1, 2, so the points are (0,0),
    // (1,1), (2,1), (3,2). When both ends are equal n is 0 and there are no points, which also
    // avoids dividing by zero.
    for (int64_t i = 0; i < n; ++i) {
        int64_t a = (2 * i * adx + n) / (2 * n);
        int64_t b = (2 * i * ady + n) / (2 * n);
        out.push_back(POINT{(LONG)(x0 + sx * a), (LONG)(y0 + sy * b)});
    }
}

// --- shapes -------------------------------------------------------------------

// Pixels of one pen stroke, deduplicated, so R2_NOT touches each once.
static void StrokePixels(Canvas& c, DcObj* dc, const std::vector<POINT>& pts)
{
    PenImpl* pen = dc->pen;
    if (!pen || pen->style == PS_NULL || pts.empty()) return;
    uint32_t px = CanvasColor(c, dc, pen->color);
    int rop = dc->rop2;
    // These two operations ignore the pen's colour. They become a copy of the fixed colour,
    // because ApplyRop has no case of its own for them.
    if (rop == R2_BLACK || rop == R2_WHITE) {
        px = CanvasColor(c, dc, rop == R2_BLACK ? RGB(0, 0, 0) : RGB(255, 255, 255));
        rop = R2_COPYPEN;
    }
    int w = std::max(pen->width, 1);
    if (w == 1) {
        uint32_t bk = CanvasColor(c, dc, dc->bk_color);
        for (size_t i = 0; i < pts.size(); ++i) {
            // Dots follow the position in the point list: even points on, odd points off. The
            // pattern therefore starts afresh with each call. Styles other than PS_DOT are drawn
            // solid.
            bool on = pen->style != PS_DOT || (i % 2) == 0;
            if (on)
                CanvasPut(c, pts[i].x + c.ox, pts[i].y + c.oy, px, rop);
            else if (dc->bk_mode == OPAQUE)
                CanvasPut(c, pts[i].x + c.ox, pts[i].y + c.oy, bk, rop);
        }
        return;
    }
    // The union of the pen's w x w squares, row by row: each square puts
    // the run [x - o, x - o + w) on w rows; a row's runs, sorted by their
    // start, merge into spans, so every pixel is written once.
    const int o = (w - 1) / 2;
    // Finds the rows the stroke covers and widens them by the pen's square. For w = 4, o is 1, so
    // a point at row y covers y - 1 to y + 2.
    int64_t ylo = pts[0].y, yhi = pts[0].y;
    for (const POINT& p : pts) {
        ylo = std::min<int64_t>(ylo, p.y);
        yhi = std::max<int64_t>(yhi, p.y);
    }
    ylo -= o;
    yhi += w - 1 - o;
    std::vector<std::pair<int64_t, int64_t>> runs;  // (row, start of a run)
    std::vector<size_t> first;                       // a row's first run, by counting
    const int64_t rows = yhi - ylo + 1;
    // Counting needs an entry per row, so it is used only when the rows are in proportion to the
    // points: 100 points allow up to 464 rows. A sparse list over a greater height is sorted
    // instead.
    const bool by_count = rows <= 4 * (int64_t)pts.size() + 64;
    std::vector<int64_t> starts;
    if (by_count) {
        // A counting sort by row. Counts go one slot to the right, so after the running sum
        // first[r] is where row r begins in starts and first[r + 1] is where it ends.
        first.assign((size_t)rows + 1, 0);
        for (const POINT& p : pts)
            for (int j = 0; j < w; ++j) ++first[(size_t)(p.y - o + j - ylo) + 1];
        for (size_t r = 1; r < first.size(); ++r) first[r] += first[r - 1];
        starts.resize(first.back());
        // A moving write position for each row; first itself must stay unchanged, as the loop at
        // the end reads the row limits from it.
        std::vector<size_t> at(first.begin(), first.end() - 1);
        for (const POINT& p : pts)
            for (int j = 0; j < w; ++j) starts[at[(size_t)(p.y - o + j - ylo)]++] = (int64_t)p.x - o;
    } else {
        for (const POINT& p : pts)
            for (int j = 0; j < w; ++j) runs.push_back({(int64_t)p.y - o + j, (int64_t)p.x - o});
        // Pairs sort by row and then by start, so the runs of one row lie together for the loop
        // below.
        std::sort(runs.begin(), runs.end());
    }
    // Draws one row. With w = 3 and starts 4, 5 and 9, the first two merge into [4, 8) and the
    // third gives [9, 12). Runs that only touch are merged too.
    auto spans = [&](int64_t y, int64_t* xs, size_t n) {
        std::sort(xs, xs + n);
        size_t i = 0;
        while (i < n) {
            const int64_t a = xs[i];
            int64_t b = xs[i] + w;
            while (++i < n && xs[i] <= b) b = std::max(b, xs[i] + w);
            // The offset is added in 64 bits. A row that does not fit an int is skipped, and the
            // ends of a run are clamped, so far-off coordinates cannot wrap round into view.
            const int64_t cy = y + c.oy, ca = a + c.ox, cb = b + c.ox;
            if (cy < INT32_MIN || cy > INT32_MAX) continue;
            CanvasSpan(c, (int)cy, (int)std::clamp<int64_t>(ca, INT32_MIN, INT32_MAX),
                       (int)std::clamp<int64_t>(cb, INT32_MIN, INT32_MAX), px, rop);
        }
    };
    if (by_count) {
        for (int64_t r = 0; r < rows; ++r)
            if (first[(size_t)r + 1] > first[(size_t)r])
                spans(ylo + r, starts.data() + first[(size_t)r], first[(size_t)r + 1] - first[(size_t)r]);
    } else {
        // Without the row table, equal rows are gathered from the sorted pairs and handed to the
        // same span code.
        std::vector<int64_t> xs;
        for (size_t i = 0; i < runs.size();) {
            const int64_t y = runs[i].first;
            xs.clear();
            for (; i < runs.size() && runs[i].first == y; ++i) xs.push_back(runs[i].second);
            spans(y, xs.data(), xs.size());
        }
    }
}

// Returns the brush as a raw value and an operation that ApplyRop knows. False means that there is
// nothing to fill, and the two outputs are then not set.
static bool BrushPixel(Canvas& c, DcObj* dc, uint32_t* px, int* rop)
{
    BrushImpl* b = dc->brush;
    if (!b || b->style == BS_NULL) return false;
    *px = CanvasColor(c, dc, b->color);
    *rop = dc->rop2;
    if (*rop == R2_BLACK || *rop == R2_WHITE) {
        *px = CanvasColor(c, dc, *rop == R2_BLACK ? RGB(0, 0, 0) : RGB(255, 255, 255));
        *rop = R2_COPYPEN;
    }
    return true;
}

static bool PenDraws(const DcObj* dc)
{
    return dc->pen && dc->pen->style != PS_NULL;
}

// --- a printer page's shapes (pagevec.h) ------------------------------------------------

// Marks a drawing call that keeps a shape of what it draws on a printer
// page, so that opening the canvas does not send the page as its picture.
struct PageCall {
    PageRecorder* page = nullptr;
    // Must be constructed before the call opens its canvas, since OpenCanvas turns the page into a
    // picture while the count is 0. A count instead of a flag lets such calls nest. For a DC
    // without a page it does nothing.
    explicit PageCall(DcObj* dc)
    {
        if (LiveDc(dc) && dc->page) {
            page = dc->page;
            ++page->recording;
        }
    }
    ~PageCall()
    {
        if (page) --page->recording;
    }
    // A copy would lower the count a second time when destroyed.
    PageCall(const PageCall&) = delete;
    PageCall& operator=(const PageCall&) = delete;
};

// The colour a shape takes under the raster operation: false for any
// operation but a plain copy, black or white (the page then goes as its
// picture).
static bool PageColour(const Canvas& c, const DcObj* dc, COLORREF colour, int rop, uint32_t* rgb)
{
    // On an indexed surface CanvasColor gives a table index, which is no use as a page colour.
    if (c.bpp < 24) return false;
    switch (rop) {
    case R2_COPYPEN: *rgb = CanvasColor(c, dc, colour) & 0xFFFFFFu; return true;
    case R2_BLACK: *rgb = 0; return true;
    case R2_WHITE: *rgb = 0xFFFFFFu; return true;
    default: return false;
    }
}

// The shape's pen from the DC: false when the pen cannot be kept as a
// shape (a dotted one-pixel pen, an operation other than a copy).
static bool PagePen(const Canvas& c, DcObj* dc, PageShape* s)
{
    // No pen is not a failure: the shape simply gets no stroke. A dotted pen wider than one pixel
    // passes as well, since StrokePixels draws it solid.
    if (!PenDraws(dc)) return true;
    const int w = std::max(dc->pen->width, 1);
    if (dc->pen->style == PS_DOT && w == 1) return false;
    if (!PageColour(c, dc, dc->pen->color, dc->rop2, &s->pen)) return false;
    s->stroke = true;
    s->width = w;
    return true;
}

static bool PageBrush(const Canvas& c, DcObj* dc, PageShape* s)
{
    BrushImpl* b = dc->brush;
    // As with the pen, a missing or null brush succeeds and leaves the shape unfilled. False is
    // kept for operations the page cannot express.
    if (!b || b->style == BS_NULL) return true;
    if (!PageColour(c, dc, b->color, dc->rop2, &s->brush)) return false;
    s->fill = true;
    return true;
}

// Where a pen's stroke runs for a pixel: the middle of the pen's square.
static double PenMiddle(int w)
{
    // Uses the same (w - 1) / 2 offset as StrokePixels, so the stroke covers the same band as the
    // pixels. Widths 1 and 3 give 0.5, widths 2 and 4 give 1.
    return w / 2.0 - (w - 1) / 2;
}

// A shape that could not be kept marks the page to be written as its picture. A shape with neither
// stroke nor fill is dropped without any mark.
static void PageAdd(DcObj* dc, PageShape&& s, bool ok)
{
    if (!dc->page) return;
    if (!ok) {
        dc->page->raster = true;
        return;
    }
    if (s.stroke || s.fill) dc->page->shapes.push_back(std::move(s));
}

// A stroked path through the points (logical), with the DC's pen.
static void PagePath(DcObj* dc, const Canvas& c, const POINT* pts, int count, bool closed)
{
    if (!dc->page) return;
    PageShape s;
    const bool ok = PagePen(c, dc, &s);
    const double m = PenMiddle(s.width);
    for (int i = 0; i < count; ++i) {
        s.xy.push_back(pts[i].x + c.ox + m);
        s.xy.push_back(pts[i].y + c.oy + m);
    }
    s.closed = closed;
    PageAdd(dc, std::move(s), ok);
}

// A filled rectangle [l, r) x [t, b) (logical) in the colour.
static void PageBox(DcObj* dc, const Canvas& c, int l, int t, int r, int b, uint32_t rgb)
{
    // The corners lie on pixel edges, so no half-pixel shift is added as it is for strokes. An
    // empty or reversed box adds nothing.
    if (!dc->page || r <= l || b <= t) return;
    PageShape s;
    s.fill = true;
    s.brush = rgb;
    const double x0 = l + c.ox, y0 = t + c.oy, x1 = r + c.ox, y1 = b + c.oy;
    s.xy = {x0, y0, x1, y0, x1, y1, x0, y1};
    s.closed = true;
    PageAdd(dc, std::move(s), true);
}

}  // namespace plat

using namespace plat;

// --- DCs ---------------------------------------------------------------------------

HDC GetDC(HWND hwnd)
{
    // No window means the whole screen.
    if (!hwnd) return NewWindowDc(nullptr, DcKind::Screen, false);
    if (!Live(hwnd)) return nullptr;
    // A window of a CS_OWNDC class has one DC that is made on first use and keeps its pens,
    // colours and other settings between calls. A clip left by painting is removed, so that
    // drawing outside WM_PAINT is not limited to an old update region.
    if (hwnd->cls->style & CS_OWNDC) {
        if (!hwnd->own_dc) hwnd->own_dc = NewWindowDc(hwnd, DcKind::Client, true);
        hwnd->own_dc->has_paint_clip = false;
        hwnd->own_dc->paint_clip.rects.clear();
        return hwnd->own_dc;
    }
    return NewWindowDc(hwnd, DcKind::Client, false);
}

HDC GetWindowDC(HWND hwnd)
{
    if (!hwnd) return GetDC(nullptr);
    if (!Live(hwnd)) return nullptr;
    // Always a new DC, even for a CS_OWNDC window, so it has to be given back with ReleaseDC.
    return NewWindowDc(hwnd, DcKind::Window, false);
}

int ReleaseDC(HWND, HDC hdc)
{
    // Memory DCs are refused; DeleteDC is the call for them. A window's own DC counts as released
    // but stays alive with its settings.
    if (!LiveDc(hdc) || hdc->kind == DcKind::Memory) return 0;
    if (!hdc->own) FreeDc(hdc);
    return 1;
}

// Takes over the window's pending paint work in a fixed order: caret, frame, update region, DC,
// background. EndPaint is its counterpart and gives the DC back.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps)
{
    if (!Live(hwnd) || !ps) return nullptr;
    WindowObj* w = hwnd;
    CaretBeforePaint(w);
    if (w->nc_pending) {
        // Cleared before the message is sent, so a handler that leads to another paint does not
        // find the same work still pending.
        w->nc_pending = false;
        SendTo(w, WM_NCPAINT, 1, 0);
        // The handler may have destroyed the window, so it is checked again before its fields are
        // used.
        if (!Live(w)) return nullptr;
    }
    Region update;
    // Swapping empties the window's update region before any drawing, so areas invalidated during
    // the paint gather for the next one and are not lost.
    update.rects.swap(w->update.rects);
    bool erase = w->erase_pending;
    w->erase_pending = false;
    DcObj* dc;
    if (w->cls->style & CS_OWNDC) {
        if (!w->own_dc) w->own_dc = NewWindowDc(w, DcKind::Client, true);
        dc = w->own_dc;
    } else {
        dc = NewWindowDc(w, DcKind::Client, false);
    }
    dc->has_paint_clip = true;
    // Kept in client coordinates; OpenCanvas moves it to the screen. It is set before
    // WM_ERASEBKGND is sent, so the erase is held to the update region too.
    dc->paint_clip = update;
    memset(ps, 0, sizeof *ps);
    ps->hdc = dc;
    ps->rcPaint = RegionBounds(update);
    // fErase tells the program to clear the background itself: it is TRUE when the handler
    // answered zero, and stays FALSE when no erase was due or the region is empty.
    if (erase && !update.rects.empty())
        ps->fErase = SendTo(w, WM_ERASEBKGND, (WPARAM)dc, 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps)
{
    if (!ps) return FALSE;
    DcObj* dc = ps->hdc;
    if (LiveDc(dc)) {
        // The window's own DC lives on and only loses its paint clip. A DC made for this paint is
        // freed, and its handle is dead from here on.
        if (dc->own) {
            dc->has_paint_clip = false;
            dc->paint_clip.rects.clear();
        } else {
            FreeDc(dc);
        }
    }
    if (Live(hwnd)) CaretAfterPaint(hwnd);
    return TRUE;
}

// The argument is not used: a new memory DC starts with the shared 1 x 1 bitmap, and drawing is
// confined to that pixel until a real bitmap is selected.
HDC CreateCompatibleDC(HDC)
{
    DcObj* dc = NewWindowDc(nullptr, DcKind::Memory, false);
    dc->bitmap = g_stock_bitmap;
    Hold(g_stock_bitmap);
    return dc;
}

BOOL DeleteDC(HDC hdc)
{
    // A window's own DC cannot be deleted here, because the window still points to it.
    if (!LiveDc(hdc) || hdc->own) return FALSE;
    // The printer and metafile records must let go of the DC while its address is still valid, so
    // both calls come before FreeDc.
    ForgetPrinterDc(hdc);
    MetaDropDc(hdc);
    FreeDc(hdc);
    return TRUE;
}

HWND WindowFromDC(HDC hdc)
{
    if (!LiveDc(hdc)) return nullptr;
    // Screen and memory DCs have no window and give null, as does a DC whose window is gone.
    return Live(hdc->hwnd) ? hdc->hwnd : nullptr;
}

int GetClipBox(HDC hdc, LPRECT rect)
{
    PageCall call(hdc);  // asking draws nothing
    Canvas c;
    if (!rect || !OpenCanvas(hdc, &c)) return 0;
    RECT b = c.bounds;
    // The clip is in surface coordinates; taking the offset away turns the box back into the DC's
    // own.
    OffsetRect(&b, -c.ox, -c.oy);
    *rect = b;
    if (c.clip.empty()) return NULLREGION;
    return c.clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL GdiFlush()
{
    ScreenPresent(true);
    return TRUE;
}

// --- objects --------------------------------------------------------------------------

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj)
{
    // An object already deleted but still selected somewhere is refused, so that its remaining
    // count can only fall.
    if (!LiveDc(hdc) || !LiveObj(obj) || StateOf(obj).doomed) return nullptr;
    GdiObj* old = nullptr;
    switch (obj->gdi_kind) {
    case KindPen:
        old = hdc->pen;
        hdc->pen = static_cast<PenImpl*>(obj);
        break;
    case KindBrush:
        old = hdc->brush;
        hdc->brush = static_cast<BrushImpl*>(obj);
        break;
    case KindFont:
        old = hdc->font;
        hdc->font = static_cast<FontImpl*>(obj);
        break;
    case KindBitmap: {
        auto* b = static_cast<BitmapImpl*>(obj);
        // Window and screen DCs draw on the framebuffer and have no bitmap to exchange.
        if (hdc->kind != DcKind::Memory) return nullptr;
        // Returns before the test below, which would otherwise refuse the bitmap for being
        // selected in this same DC.
        if (b == hdc->bitmap) return b;
        // A bitmap lives in one DC at a time; the shared 1 x 1 bitmap in many.
        if (b->selected_in && b != g_stock_bitmap) return nullptr;
        old = hdc->bitmap;
        if (old && old != g_stock_bitmap) static_cast<BitmapImpl*>(old)->selected_in = nullptr;
        hdc->bitmap = b;
        if (b != g_stock_bitmap) b->selected_in = hdc;
        break;
    }
    default: return nullptr;  // palettes go through SelectPalette
    }
    // Comes before the check for an unchanged object, so choosing the same pen, brush or font
    // again is still passed to the recorder.
    if (hdc->meta) MetaSelect(hdc->meta, obj);
    // Nothing changes hands here, so the count must not move.
    if (old == obj) return old;
    Hold(obj);
    Drop(old);
    // Drop may just have freed the old object if it was deleted while selected. Null is returned
    // then, so that the caller never receives a dead handle.
    return LiveObj(old) ? old : nullptr;
}

// Stock objects report success and stay. An object still selected in a DC is only marked, remains
// usable by that DC, and is freed by the Drop that brings its count to 0.
BOOL DeleteObject(HGDIOBJ obj)
{
    if (!LiveObj(obj)) return FALSE;
    GdiState& s = StateOf(obj);
    if (s.stock) return TRUE;
    MetaForgetObject(obj);
    if (s.selected > 0) {
        s.doomed = true;  // freed when the last DC lets go of it
        return TRUE;
    }
    FreeObject(obj);
    return TRUE;
}

int GetObject(HGDIOBJ obj, int size, LPVOID out)
{
    if (!LiveObj(obj)) return 0;
    // The common answer for each kind: without a buffer the size needed, 0 with nothing written
    // when the buffer is too small, otherwise the bytes copied.
    auto give = [&](const void* src, int n) {
        if (!out) return n;
        if (size < n) return 0;
        memcpy(out, src, (size_t)n);
        return n;
    };
    switch (obj->gdi_kind) {
    case KindPen: {
        auto* p = static_cast<PenImpl*>(obj);
        LOGPEN lp{(UINT)p->style, POINT{p->width, 0}, p->color};
        return give(&lp, sizeof lp);
    }
    case KindBrush: {
        auto* b = static_cast<BrushImpl*>(obj);
        LOGBRUSH lb{b->style, b->color, 0};
        return give(&lb, sizeof lb);
    }
    case KindFont: return give(&static_cast<FontImpl*>(obj)->lf, sizeof(LOGFONT));
    case KindPalette: {
        WORD n = (WORD) static_cast<PaletteImpl*>(obj)->entries.size();
        return give(&n, sizeof n);
    }
    case KindBitmap: {
        auto* b = static_cast<BitmapImpl*>(obj);
        DIBSECTION ds{};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = b->width;
        ds.dsBm.bmHeight = b->height;
        ds.dsBm.bmWidthBytes = b->stride;
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = (WORD)b->bpp;
        // Only DIB sections expose their pixels; other bitmaps report a null pointer.
        ds.dsBm.bmBits = b->is_dib ? b->bits : nullptr;
        // The buffer's size chooses the answer: room for a DIBSECTION gets the full record for a
        // DIB section, less gets just the leading BITMAP. A size query without a buffer is decided
        // by the same size argument.
        if (b->is_dib && size >= (int)sizeof(DIBSECTION)) {
            ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            ds.dsBmih.biWidth = b->width;
            // A negative height is the DIB sign for rows stored from the top down.
            ds.dsBmih.biHeight = b->top_down ? -b->height : b->height;
            ds.dsBmih.biPlanes = 1;
            ds.dsBmih.biBitCount = (WORD)b->bpp;
            ds.dsBmih.biCompression = BI_RGB;
            ds.dsBmih.biSizeImage = (DWORD)((size_t)b->stride * b->height);
            ds.dsBmih.biClrUsed = (DWORD)b->table_used;
            return give(&ds, sizeof ds);
        }
        return give(&ds.dsBm, sizeof(BITMAP));
    }
    default: return 0;
    }
}

HGDIOBJ GetStockObject(int which)
{
    // A number in range that names no stock object gives null too, because unfilled slots of the
    // table are zero.
    if (which < 0 || which >= (int)(sizeof g_stock / sizeof g_stock[0])) return nullptr;
    return g_stock[which];
}

HBRUSH GetSysColorBrush(int index)
{
    if (index < 0 || index >= COLOR_COUNT) return nullptr;
    // The brush is shared and marked stock, so a caller that passes it to DeleteObject does no
    // damage.
    return g_sys_brushes[index];
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
    auto* p = Register(new PenImpl);
    // The drawing code has no separate inside-frame style. Rectangle and Ellipse keep the pen's
    // band inside the box in any case, so a solid pen gives that result there.
    p->style = style == PS_INSIDEFRAME ? PS_SOLID : style;
    // Width 0 asks for the thinnest line and becomes 1, as do negative widths.
    p->width = std::max(width, 1);
    p->color = color;
    return p;
}

namespace plat {
// Lets code outside this file add a font to the object set, which is static here. From then on the
// font is freed through DeleteObject, Drop or GdiShutdown.
HFONT RegisterFont(FontImpl* font)
{
    return Register(font);
}
}  // namespace plat

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* b = Register(new BrushImpl);
    b->color = color;
    return b;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb)
{
    if (!lb) return nullptr;
    auto* b = Register(new BrushImpl);
    // Brushes are either null or solid: any style other than BS_NULL becomes a solid brush in the
    // given colour.
    b->style = lb->lbStyle == BS_NULL ? BS_NULL : BS_SOLID;
    b->color = lb->lbColor;
    return b;
}

COLORREF SetTextColor(HDC hdc, COLORREF c)
{
    if (!LiveDc(hdc)) return CLR_INVALID;
    // The setters share one pattern: keep the old value, store the new one, pass it to the
    // metafile if the DC records one, and return the old value so the caller can restore it.
    COLORREF old = hdc->text_color;
    hdc->text_color = c;
    if (hdc->meta) MetaColor(hdc->meta, META_SETTEXTCOLOR, c);
    return old;
}
COLORREF GetTextColor(HDC hdc)
{
    return LiveDc(hdc) ? hdc->text_color : CLR_INVALID;
}
COLORREF SetBkColor(HDC hdc, COLORREF c)
{
    if (!LiveDc(hdc)) return CLR_INVALID;
    COLORREF old = hdc->bk_color;
    // Stored as given and turned into a surface value only when something is drawn, for instance
    // for the gaps of a dotted pen in StrokePixels.
    hdc->bk_color = c;
    if (hdc->meta) MetaColor(hdc->meta, META_SETBKCOLOR, c);
    return old;
}
COLORREF GetBkColor(HDC hdc)
{
    return LiveDc(hdc) ? hdc->bk_color : CLR_INVALID;
}
int SetBkMode(HDC hdc, int mode)
{
    // Zero can signal failure because a valid call returns one of the two modes.
    if (!LiveDc(hdc) || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    int old = hdc->bk_mode;
    hdc->bk_mode = mode;
    if (hdc->meta) MetaWord(hdc->meta, META_SETBKMODE, mode);
    return old;
}
int GetBkMode(HDC hdc)
{
    return LiveDc(hdc) ? hdc->bk_mode : 0;
}
int SetROP2(HDC hdc, int rop)
{
    // The whole range is accepted and remembered for GetROP2; how an operation acts on pixels is
    // decided in ApplyRop.
    if (!LiveDc(hdc) || rop < R2_BLACK || rop > R2_WHITE) return 0;
    int old = hdc->rop2;
    hdc->rop2 = rop;
    if (hdc->meta) MetaWord(hdc->meta, META_SETROP2, rop);
    return old;
}
int GetROP2(HDC hdc)
{
    return LiveDc(hdc) ? hdc->rop2 : 0;
}
int SetStretchBltMode(HDC hdc, int mode)
{
    if (!LiveDc(hdc)) return 0;
    int old = hdc->stretch_mode;
    hdc->stretch_mode = mode;
    return old;
}

// --- lines and shapes --------------------------------------------------------------------

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous)
{
    if (!LiveDc(hdc)) return FALSE;
    // Written before the position changes, so the caller gets the old point.
    if (previous) *previous = hdc->pos;
    hdc->pos = POINT{x, y};
    if (hdc->meta) MetaMoveTo(hdc->meta, x, y);
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    // A recording DC takes the call as a record and has no pixels painted. The position still
    // moves, so that GDI state matches what a drawn line would leave.
    if (MetaRecorder* m = MetaOf(hdc)) {
        hdc->pos = POINT{x, y};
        return MetaLineTo(m, x, y);
    }
    PageCall call(hdc);
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return FALSE;
    std::vector<POINT> pts;
    LinePixels(hdc->pos.x, hdc->pos.y, x, y, pts);
    StrokePixels(c, hdc, pts);
    // Built before the position is updated, since the line's start is still in hdc->pos here.
    const POINT ends[2] = {hdc->pos, POINT{x, y}};
    PagePath(hdc, c, ends, 2, false);
    CloseCanvas(&c);
    hdc->pos = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count)
{
    // One point makes no line. Polyline neither starts from the current position nor moves it.
    if (!points || count < 2) return FALSE;
    if (MetaRecorder* m = MetaOf(hdc)) return MetaPolyline(m, points, count);
    PageCall call(hdc);
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return FALSE;
    PagePath(hdc, c, points, count, false);
    std::vector<POINT> pts;
    for (int i = 1; i < count; ++i)
        LinePixels(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, pts);
    // A wide pen gets all segments in one stroke, because its squares overlap at the joints and
    // must be written once. A thin pen is stroked segment by segment, so a dotted pattern begins
    // anew at each corner.
    if (hdc->pen && hdc->pen->width > 1)
        StrokePixels(c, hdc, pts);
    else
        for (int i = 1; i < count; ++i) {
            std::vector<POINT> seg;
            LinePixels(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, seg);
            StrokePixels(c, hdc, seg);
        }
    CloseCanvas(&c);
    return TRUE;
}

// Lets a box be given by any two opposite corners. Afterwards l <= r and t <= b, which the
// half-open loops of Rectangle and Ellipse need.
static void Normalize(int& l, int& t, int& r, int& b)
{
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
}

BOOL Rectangle(HDC hdc, int l, int t, int r, int b)
{
    if (MetaRecorder* m = MetaOf(hdc)) return MetaBox(m, META_RECTANGLE, l, t, r, b);
    PageCall call(hdc);
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return FALSE;
    Normalize(l, t, r, b);
    // Zero when no outline is drawn, so the brush then fills the whole box and not only its
    // inside.
    int w = PenDraws(hdc) ? std::max(hdc->pen->width, 1) : 0;
    if (hdc->page) {
        // The brush inside the pen's band, then the band as a stroke
        // through its middle.
        PageShape fill, band;
        bool ok = PageBrush(c, hdc, &fill) && PagePen(c, hdc, &band);
        if (ok && fill.fill) PageBox(hdc, c, l + w, t + w, r - w, b - w, fill.brush);
        if (ok && band.stroke && r > l && b > t) {
            // The stroke runs half a pen width inside the edge. A box from 0 to 10 with a
            // one-pixel pen gets a path from 0.5 to 9.5.
            const double h = w / 2.0;
            const double x0 = l + c.ox + h, y0 = t + c.oy + h, x1 = r + c.ox - h, y1 = b + c.oy - h;
            // The pen is thicker than the box, so no path fits. The band covers everything, and a
            // filled box in the pen's colour says the same: with a pen of 4 and a height of 3, y0
            // is t + 2 and y1 is t + 1.
            if (x1 < x0 || y1 < y0) {
                PageBox(hdc, c, l, t, r, b, band.pen);
            } else {
                band.xy = {x0, y0, x1, y0, x1, y1, x0, y1};
                band.closed = true;
                band.square = true;
                PageAdd(hdc, std::move(band), true);
            }
        }
        if (!ok) hdc->page->raster = true;
    }
    uint32_t bpx;
    int brop;
    if (BrushPixel(c, hdc, &bpx, &brop)) {
        // The fill stays clear of the pen's band. Under an inverting operation, painting below the
        // outline would change those pixels twice.
        int fl = l + w, ft = t + w, fr = r - w, fb = b - w;
        for (int y = ft; y < fb; ++y) CanvasSpan(c, y + c.oy, fl + c.ox, fr + c.ox, bpx, brop);
    }
    if (w > 0) {
        uint32_t px = CanvasColor(c, hdc, hdc->pen->color);
        int rop = hdc->rop2;
        if (rop == R2_BLACK || rop == R2_WHITE) {
            px = CanvasColor(c, hdc, rop == R2_BLACK ? RGB(0, 0, 0) : RGB(255, 255, 255));
            rop = R2_COPYPEN;
        }
        // The limits are clamped against each other so that the four bands never overlap. With a
        // height of 3 and a pen of 2, the top band takes rows 0 and 1, the bottom band starts at
        // row 2, and each row is drawn once.
        int top_end = std::min(t + w, b);
        int bot_start = std::max(b - w, top_end);
        int left_end = std::min(l + w, r);
        int right_start = std::max(r - w, left_end);
        for (int y = t; y < top_end; ++y) CanvasSpan(c, y + c.oy, l + c.ox, r + c.ox, px, rop);
        for (int y = bot_start; y < b; ++y) CanvasSpan(c, y + c.oy, l + c.ox, r + c.ox, px, rop);
        for (int y = top_end; y < bot_start; ++y) {
            CanvasSpan(c, y + c.oy, l + c.ox, left_end + c.ox, px, rop);
            CanvasSpan(c, y + c.oy, right_start + c.ox, r + c.ox, px, rop);
        }
    }
    CloseCanvas(&c);
    return TRUE;
}

// Pixels of row y whose centres lie inside the ellipse inscribed in the box.
static bool EllipseRow(double l, double t, double r, double b, int y, int* xa, int* xb)
{
    double rx = (r - l) / 2, ry = (b - t) / 2;
    if (rx <= 0 || ry <= 0) return false;
    double cx = (l + r) / 2, cy = (t + b) / 2;
    // Measures the row's centre from the middle of the ellipse in units of its vertical radius;
    // beyond 1 the row misses the ellipse.
    double dy = (y + 0.5 - cy) / ry;
    if (dy * dy > 1) return false;
    // In a 4 x 4 box, row 0 has dy = -0.75 and half = 1.32, so xa = ceil(0.18) = 1 and xb =
    // floor(2.82) + 1 = 3: pixels 1 and 2. Row 1 reaches all four. xb is not included.
    double half = rx * std::sqrt(1 - dy * dy);
    *xa = (int)std::ceil(cx - half - 0.5);
    *xb = (int)std::floor(cx + half - 0.5) + 1;
    return *xb > *xa;
}

BOOL Ellipse(HDC hdc, int l, int t, int r, int b)
{
    if (MetaRecorder* m = MetaOf(hdc)) return MetaBox(m, META_ELLIPSE, l, t, r, b);
    PageCall call(hdc);
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return FALSE;
    Normalize(l, t, r, b);
    // As in Rectangle, no pen means a band of width 0, and the fill reaches the edge.
    int w = PenDraws(hdc) ? std::max(hdc->pen->width, 1) : 0;
    if (hdc->page && r > l && b > t) {
        // The ellipse inscribed in the box filled, its outline a stroke
        // through the middle of the pen's band.
        PageShape e;
        e.kind = PageShape::Ellipse;
        const bool ok = PageBrush(c, hdc, &e) && PagePen(c, hdc, &e);
        // The fill uses the full radii and the stroke radii half a pen less, so the stroke's outer
        // edge meets the box.
        const double rx = (r - l) / 2.0, ry = (b - t) / 2.0;
        e.xy = {(l + r) / 2.0 + c.ox, (t + b) / 2.0 + c.oy, rx, ry};
        e.stroke_rx = rx - w / 2.0;
        e.stroke_ry = ry - w / 2.0;
        PageAdd(hdc, std::move(e), ok);
    }
    uint32_t bpx = 0, ppx = 0;
    int brop = R2_COPYPEN, prop = hdc->rop2;
    bool fill = BrushPixel(c, hdc, &bpx, &brop);
    if (w) {
        ppx = CanvasColor(c, hdc, hdc->pen->color);
        if (prop == R2_BLACK || prop == R2_WHITE) {
            ppx = CanvasColor(c, hdc, prop == R2_BLACK ? RGB(0, 0, 0) : RGB(255, 255, 255));
            prop = R2_COPYPEN;
        }
    }
    for (int y = t; y < b; ++y) {
        int oa, ob;
        if (!EllipseRow(l, t, r, b, y, &oa, &ob)) continue;
        int ia = 0, ib = 0;
        // The inside is the ellipse of the box shrunk by the pen on each side. Without a pen the
        // inside is the whole row, set by the comma expression.
        bool inner =
            w ? EllipseRow(l + w, t + w, r - w, b - w, y, &ia, &ib) : (ia = oa, ib = ob, true);
        if (inner) {
            // The inner run is held within the outer one, so that the pen runs to its left and
            // right cannot come out reversed; if nothing is left, the row counts as all outline.
            ia = std::max(ia, oa);
            ib = std::min(ib, ob);
            if (ib <= ia) inner = false;
        }
        if (fill && inner) CanvasSpan(c, y + c.oy, ia + c.ox, ib + c.ox, bpx, brop);
        if (w) {
            // Rows that cross the inside get two pen runs, one on each side of the fill. Rows near
            // the top and bottom have no inside and are pen from edge to edge. No pixel is painted
            // by both pen and brush.
            if (inner) {
                CanvasSpan(c, y + c.oy, oa + c.ox, ia + c.ox, ppx, prop);
                CanvasSpan(c, y + c.oy, ib + c.ox, ob + c.ox, ppx, prop);
            } else {
                CanvasSpan(c, y + c.oy, oa + c.ox, ob + c.ox, ppx, prop);
            }
        }
    }
    CloseCanvas(&c);
    return TRUE;
}

HRGN CreatePolygonRgn(const POINT* points, int count, int mode)
{
    if (!points || count < 3 || (mode != ALTERNATE && mode != WINDING)) return nullptr;
    auto* r = new RegionImpl;
    // Copies the corners, so the caller's array may go away. No pixels are worked out here;
    // PtInRegion tests against the corners.
    r->corners.assign(points, points + count);
    r->mode = mode;
    return Register(r);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    if (!LiveObj(region) || region->gdi_kind != KindRegion) return FALSE;
    const auto* r = static_cast<const RegionImpl*>(region);
    // Polygon's scan rule: at row centre yc an edge crossing at xe fills
    // pixel x when x >= ceil(xe - 0.5), i.e. when x + 0.5 >= xe.
    const double xc = x + 0.5, yc = y + 0.5;
    int crossings = 0, winding = 0;
    const size_t n = r->corners.size();
    for (size_t i = 0; i < n; ++i) {
        const POINT& p = r->corners[i];
        const POINT& q = r->corners[(i + 1) % n];
        // Tests the pixel's centre row, which lies between whole coordinates, so it never passes
        // exactly through a corner. A horizontal edge is neither up nor down and is skipped, so
        // the division below is never by zero.
        bool up = p.y <= yc && yc < q.y, down = q.y <= yc && yc < p.y;
        if (!up && !down) continue;
        double xe = p.x + (yc - p.y) * (double)(q.x - p.x) / (double)(q.y - p.y);
        // Only crossings at or left of the pixel count: an inside point has passed more edges on
        // its left than cancel out.
        if (xe > xc) continue;
        ++crossings;
        winding += up ? 1 : -1;
    }
    // Two squares nested in the same direction give the inner area two crossings and a winding of
    // 2, so WINDING includes it and ALTERNATE leaves it out.
    return r->mode == WINDING ? winding != 0 : (crossings & 1) != 0;
}

BOOL Polygon(HDC hdc, const POINT* points, int count)
{
    if (!points || count < 2) return FALSE;
    if (MetaRecorder* m = MetaOf(hdc)) return MetaPolygon(m, points, count);
    PageCall call(hdc);
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return FALSE;
    if (hdc->page) {
        // The fill on the corners themselves (the scan rule takes pixels
        // whose middles lie inside), the outline through the pen's middle.
        PageShape area;
        bool ok = PageBrush(c, hdc, &area);
        if (ok && area.fill) {
            for (int i = 0; i < count; ++i) {
                area.xy.push_back(points[i].x + c.ox);
                area.xy.push_back(points[i].y + c.oy);
            }
            area.closed = true;
            PageAdd(hdc, std::move(area), true);
        }
        // PagePath reports trouble with the pen itself; only the brush has to be answered for
        // here.
        if (!ok) hdc->page->raster = true;
        PagePath(hdc, c, points, count, true);
    }
    uint32_t bpx;
    int brop;
    if (BrushPixel(c, hdc, &bpx, &brop)) {
        // ymax is the first row not filled, as that row's centre lies below the lowest corner.
        int ymin = points[0].y, ymax = points[0].y;
        for (int i = 1; i < count; ++i) {
            ymin = std::min<int>(ymin, points[i].y);
            ymax = std::max<int>(ymax, points[i].y);
        }
        std::vector<double> xs;
        for (int y = ymin; y < ymax; ++y) {
            double yc = y + 0.5;
            xs.clear();
            for (int i = 0; i < count; ++i) {
                const POINT& p = points[i];
                const POINT& q = points[(i + 1) % count];
                // The same edge test as PtInRegion. Each closed outline crosses a row's centre an
                // even number of times, so the crossings can be taken in pairs.
                if ((p.y <= yc && yc < q.y) || (q.y <= yc && yc < p.y))
                    xs.push_back(p.x + (yc - p.y) * (double)(q.x - p.x) / (double)(q.y - p.y));
            }
            std::sort(xs.begin(), xs.end());
            // Fills between the first and second crossing, the third and fourth, and so on, which
            // is the alternate rule. Crossings at 2.0 and 5.0 give ceil(1.5) = 2 and ceil(4.5) =
            // 5, so pixels 2, 3 and 4. Two polygons that share an edge neither overlap nor leave a
            // gap.
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                int xa = (int)std::ceil(xs[k] - 0.5), xb = (int)std::ceil(xs[k + 1] - 0.5);
                CanvasSpan(c, y + c.oy, xa + c.ox, xb + c.ox, bpx, brop);
            }
        }
    }
    std::vector<POINT> pts;
    // The modulo joins the last corner to the first, so callers need not repeat it. All sides go
    // into one stroke, and a dotted pattern therefore runs on round the corners.
    for (int i = 0; i < count; ++i)
        LinePixels(points[i].x, points[i].y, points[(i + 1) % count].x, points[(i + 1) % count].y,
                   pts);
    StrokePixels(c, hdc, pts);
    CloseCanvas(&c);
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    // Also accepts a COLOR_* index plus one in place of a handle. The brush need not be selected
    // in the DC.
    BrushImpl* b = ResolveBrush(brush);
    if (!rect || !b) return 0;
    PageCall call(hdc);
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return 0;
    // A null brush succeeds and paints nothing. The DC's raster operation is ignored: the fill is
    // always a plain copy.
    if (b->style != BS_NULL) {
        uint32_t px = CanvasColor(c, hdc, b->color);
        uint32_t rgb = 0;
        if (hdc->page && PageColour(c, hdc, b->color, R2_COPYPEN, &rgb))
            PageBox(hdc, c, rect->left, rect->top, rect->right, rect->bottom, rgb);
        else if (hdc->page)
            hdc->page->raster = true;
        for (int y = rect->top; y < rect->bottom; ++y)
            CanvasSpan(c, y + c.oy, rect->left + c.ox, rect->right + c.ox, px, R2_COPYPEN);
    }
    CloseCanvas(&c);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect)
{
    if (!rect) return FALSE;
    Canvas c;
    // There is deliberately no PageCall before this: an inversion cannot be kept as a shape, so
    // opening the canvas marks a printer page to go as its picture.
    if (!OpenCanvas(hdc, &c)) return FALSE;
    for (int y = rect->top; y < rect->bottom; ++y)
        CanvasSpan(c, y + c.oy, rect->left + c.ox, rect->right + c.ox, 0, R2_NOT);
    CloseCanvas(&c);
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect)
{
    if (!rect) return FALSE;
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return FALSE;
    int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    auto dot = [&](int x, int y) {
        // Inverts each second pixel in a chequered order, so drawing the same rectangle again
        // removes it. Whether a pixel is a dot depends on its own coordinates and not on the
        // rectangle's corner.
        if (((x + y) & 1) == 0) CanvasPut(c, x + c.ox, y + c.oy, 0, R2_NOT);
    };
    if (r > l && b > t) {
        for (int x = l; x < r; ++x) dot(x, t);
        // In a rectangle one row high the bottom edge is the top edge; inverting it again would
        // wipe it out. The sides below skip the corner rows, and a width of one column, for the
        // same reason.
        if (b - 1 > t)
            for (int x = l; x < r; ++x) dot(x, b - 1);
        for (int y = t + 1; y < b - 1; ++y) {
            dot(l, y);
            if (r - 1 > l) dot(r - 1, y);
        }
    }
    CloseCanvas(&c);
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    if (MetaRecorder* m = MetaOf(hdc)) return MetaSetPixel(m, x, y, color) ? color : CLR_INVALID;
    PageCall call(hdc);
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return CLR_INVALID;
    int dx = x + c.ox, dy = y + c.oy;
    // A pixel outside the clip, such as one under another window, is not set and is reported as
    // invalid.
    if (!InClip(c, dx, dy)) return CLR_INVALID;
    uint32_t rgb = 0;
    if (hdc->page && PageColour(c, hdc, color, R2_COPYPEN, &rgb))
        PageBox(hdc, c, x, y, x + 1, y + 1, rgb);
    else if (hdc->page)
        hdc->page->raster = true;
    CanvasPut(c, dx, dy, CanvasColor(c, hdc, color), R2_COPYPEN);
    // Read back from the surface, so the caller learns the colour really stored. On an indexed
    // bitmap this is the nearest table entry and may differ from the one asked for.
    COLORREF set = ColorrefFromPixel(CanvasGetRgb(c, dx, dy));
    CloseCanvas(&c);
    return set;
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    PageCall call(hdc);  // reading draws nothing
    Canvas c;
    if (!OpenCanvas(hdc, &c)) return CLR_INVALID;
    int dx = x + c.ox, dy = y + c.oy;
    // Also covers points on the surface that the DC may not see, since their pixels belong to
    // something else.
    if (!InClip(c, dx, dy)) return CLR_INVALID;
    return ColorrefFromPixel(CanvasGetRgb(c, dx, dy));
}

BOOL LineDDA(int x0, int y0, int x1, int y1, LINEDDAPROC proc, LPARAM data)
{
    if (!proc) return FALSE;
    std::vector<POINT> pts;
    // All points are collected before the first call, and no canvas is open, so the callback may
    // itself draw.
    LinePixels(x0, y0, x1, y1, pts);
    for (const POINT& p : pts) proc(p.x, p.y, data);
    return TRUE;
}

// --- blits -------------------------------------------------------------------------------------

namespace {

// Reads source pixels as raw target values and as RGB.
struct Source {
    Canvas c;
    std::vector<uint32_t> rgb_of_index;  // for indexed sources
    // A private copy when source and destination share a surface.
    std::vector<uint32_t> copy;
    // The snapshot's place on the source surface. Its rows follow one another without gaps.
    RECT copy_rect{};

    // Reads from the snapshot when there is one, so pixels already overwritten by this blit are
    // not picked up. The point must lie inside copy_rect then, and Blit checks that first.
    uint32_t Rgb(int x, int y) const
    {
        if (!copy.empty())
            return copy[(size_t)(y - copy_rect.top) * (copy_rect.right - copy_rect.left) +
                        (x - copy_rect.left)];
        uint32_t v = ReadRaw(c, RowAddr(c, y), x);
        return c.bpp <= 8 ? rgb_of_index[v] : v;
    }
    // Ignores the snapshot, so it may be used only when none was taken. Blit makes sure of it by
    // dropping the index paths for a shared surface.
    uint32_t Raw(int x, int y) const { return ReadRaw(c, RowAddr(c, y), x); }
};

bool SameSurface(const Canvas& a, const Canvas& b)
{
    // For canvases on the framebuffer both pointers are null, so two window DCs count as one
    // surface.
    return a.bitmap == b.bitmap;
}

bool SameTable(const Canvas& a, const Canvas& b)
{
    // With equal tables the indices can be copied unchanged. That is faster than a colour search,
    // and it keeps duplicate entries apart, which a search would merge into the first of them.
    if (!a.bitmap || !b.bitmap || a.bpp > 8 || b.bpp > 8 || a.bpp != b.bpp) return false;
    return a.bitmap->table.size() == b.bitmap->table.size() &&
           memcmp(a.bitmap->table.data(), b.bitmap->table.data(),
                  a.bitmap->table.size() * sizeof(RGBQUAD)) == 0;
}

}  // namespace

// The remaining operations work on the destination alone, so the source DC may be null for them.
static bool NeedsSource(DWORD rop)
{
    return rop == SRCCOPY || rop == SRCINVERT;
}

// Copies through an integer mapping from destination to source pixels:
// sx(i) = sx0 + floor(i * sw / dw), and likewise for rows.
static BOOL Blit(HDC dst, int x, int y, int w, int h, HDC src, int sx0, int sy0, int sw, int sh,
                 DWORD rop)
{
    // An empty blit succeeds without either DC being looked at.
    if (w <= 0 || h <= 0) return TRUE;
    Canvas d;
    if (!OpenCanvas(dst, &d)) return FALSE;
    uint32_t mask = ValueMask(d);
    // Inversion, black and white are drawn as spans, with the operation passed on to ApplyRop. Any
    // other code is refused before a pixel changes.
    if (!NeedsSource(rop)) {
        if (rop != DSTINVERT && rop != BLACKNESS && rop != WHITENESS) return FALSE;
        uint32_t px = rop == WHITENESS ? CanvasColor(d, dst, RGB(255, 255, 255))
                                       : CanvasColor(d, dst, RGB(0, 0, 0));
        for (int j = 0; j < h; ++j)
            CanvasSpan(d, y + j + d.oy, x + d.ox, x + w + d.ox, px,
                       rop == DSTINVERT ? R2_NOT : R2_COPYPEN);
        CloseCanvas(&d);
        return TRUE;
    }
    Source s;
    if (!OpenCanvas(src, &s.c)) return FALSE;
    if (s.c.bpp <= 8) {
        // Sized for each value a pixel can hold, so the look-up needs no check. FillTable pads the
        // tables of DIB sections to the same size.
        s.rgb_of_index.resize((size_t)1 << s.c.bpp);
        for (size_t i = 0; i < s.rgb_of_index.size(); ++i) {
            const RGBQUAD& q = s.c.table[i];
            s.rgb_of_index[i] =
                ((uint32_t)q.rgbRed << 16) | ((uint32_t)q.rgbGreen << 8) | q.rgbBlue;
        }
    }
    bool index_copy = SameTable(d, s.c);
    bool indexed_dst = d.bitmap && d.bpp <= 8;
    if (SameSurface(d, s.c)) {
        // Overlapping copies within one surface read from a snapshot.
        RECT sr =
            RectIntersect(RECT{sx0 + s.c.ox, sy0 + s.c.oy, sx0 + s.c.ox + sw, sy0 + s.c.oy + sh},
                          RECT{0, 0, s.c.width, s.c.height});
        s.copy_rect = sr;
        // An empty rectangle leaves the snapshot empty. The source then lies wholly outside its
        // surface, and the range tests below skip each pixel.
        if (!RectIsEmpty(sr)) {
            s.copy.resize((size_t)(sr.right - sr.left) * (sr.bottom - sr.top));
            size_t k = 0;
            for (int yy = sr.top; yy < sr.bottom; ++yy)
                for (int xx = sr.left; xx < sr.right; ++xx) {
                    uint32_t v = ReadRaw(s.c, RowAddr(s.c, yy), xx);
                    s.copy[k++] = s.c.bpp <= 8 ? s.rgb_of_index[v] : v;
                }
        }
        // The snapshot holds RGB values and no indices, so the index path cannot be used with it.
        index_copy = false;
    }
    // Nearest-entry results for an indexed destination, memoised per source colour.
    std::vector<int> near_of_index;
    // Searching once per table entry means at most 256 searches, however many pixels there are.
    if (indexed_dst && !index_copy && s.c.bpp <= 8 && s.copy.empty()) {
        near_of_index.resize(s.rgb_of_index.size());
        for (size_t i = 0; i < near_of_index.size(); ++i)
            near_of_index[i] = NearestIndex(d.table, d.table_used, s.rgb_of_index[i]);
    }
    // No pixel has this value, since the top byte of a colour read is clear, so the first pixel
    // always makes its own search. After that, runs of one colour reuse the last result.
    uint32_t last_rgb = 0xFFFFFFFFu;
    int last_near = 0;
    int drop = rop == SRCINVERT ? R2_XORPEN : R2_COPYPEN;
    if (sw == w && sh == h && rop == SRCCOPY && s.c.bpp == 8 && d.bpp == 32 && !indexed_dst &&
        s.copy.empty()) {
        // Same size, palette to 32 bits: a table look-up per pixel, no
        // division (the redraw's back buffer to screen copy).
        const uint32_t* table = s.rgb_of_index.data();
        for (const RECT& cr : d.clip) {
            int ya = std::max<int>(cr.top, y + d.oy), yb = std::min<int>(cr.bottom, y + h + d.oy);
            int xa = std::max<int>(cr.left, x + d.ox), xb = std::min<int>(cr.right, x + w + d.ox);
            // Keep to the source: columns and rows outside it are left alone.
            const int shift_x = sx0 + s.c.ox - (x + d.ox), shift_y = sy0 + s.c.oy - (y + d.oy);
            // A destination column plus shift_x is its source column. Copying source column 10 to
            // destination column 100 gives a shift of -90, so columns below 90 would fall left of
            // the source and are cut off.
            xa = std::max(xa, -shift_x);
            xb = std::min(xb, s.c.width - shift_x);
            ya = std::max(ya, -shift_y);
            yb = std::min(yb, s.c.height - shift_y);
            if (ya >= yb || xa >= xb) continue;
            for (int dy = ya; dy < yb; ++dy) {
                // The row pointer is moved by the shift once, so the same dx indexes source and
                // destination in the loop below.
                const uint8_t* srow = RowAddr(s.c, dy + shift_y) + shift_x;
                uint32_t* drow = (uint32_t*)RowAddr(d, dy);
                for (int dx = xa; dx < xb; ++dx) drow[dx] = table[srow[dx]] & mask;
                Touch(d, xa, dy, xb);
            }
        }
        CloseCanvas(&d);
        return TRUE;
    }
    for (const RECT& cr : d.clip) {
        int ya = std::max<int>(cr.top, y + d.oy), yb = std::min<int>(cr.bottom, y + h + d.oy);
        int xa = std::max<int>(cr.left, x + d.ox), xb = std::min<int>(cr.right, x + w + d.ox);
        if (ya >= yb || xa >= xb) continue;
        for (int dy = ya; dy < yb; ++dy) {
            // Measured from the blit's own corner and not from the clip, so a partly covered image
            // scales the same as a fully visible one. Doubling 2 rows to 4 reads rows 0, 0, 1, 1.
            int64_t j = dy - (y + d.oy);
            int syy = sy0 + (int)(j * sh / h) + s.c.oy;
            if (syy < 0 || syy >= s.c.height) continue;
            if (!s.copy.empty() && (syy < s.copy_rect.top || syy >= s.copy_rect.bottom)) continue;
            uint8_t* drow = RowAddr(d, dy);
            // Starts out reversed, meaning nothing touched; each written pixel widens it. A row
            // whose source lies outside the surface is then not reported.
            int touched_a = xb, touched_b = xa;
            for (int dx = xa; dx < xb; ++dx) {
                int64_t i = dx - (x + d.ox);
                int sxx = sx0 + (int)(i * sw / w) + s.c.ox;
                // Where the source has no pixel, the destination keeps what it had.
                if (sxx < 0 || sxx >= s.c.width) continue;
                if (!s.copy.empty() && (sxx < s.copy_rect.left || sxx >= s.copy_rect.right))
                    continue;
                uint32_t v;
                if (index_copy) {
                    v = s.Raw(sxx, syy);
                } else if (!near_of_index.empty()) {
                    v = (uint32_t)near_of_index[s.Raw(sxx, syy)];
                } else {
                    uint32_t rgb = s.Rgb(sxx, syy);
                    if (indexed_dst) {
                        if (rgb != last_rgb) {
                            last_rgb = rgb;
                            last_near = NearestIndex(d.table, d.table_used, rgb);
                        }
                        v = (uint32_t)last_near;
                    } else {
                        v = rgb;
                    }
                }
                // SRCINVERT combines raw values, so on an indexed destination it is the indices
                // that are XORed. The old pixel is read only in that case.
                WriteRaw(d, drow, dx,
                         drop == R2_COPYPEN ? (v & mask)
                                            : ApplyRop(ReadRaw(d, drow, dx), v, drop, mask));
                touched_a = std::min(touched_a, dx);
                touched_b = std::max(touched_b, dx + 1);
            }
            if (touched_b > touched_a) Touch(d, touched_a, dy, touched_b);
        }
    }
    CloseCanvas(&d);
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop)
{
    // With equal extents the mapping in Blit steps one source pixel per destination pixel.
    return Blit(dst, x, y, width, height, src, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth,
                int sheight, DWORD rop)
{
    // Mirroring (negative extents) is not needed by the program.
    if (width < 0 || height < 0 || swidth < 0 || sheight < 0) return FALSE;
    // There is no pixel to stretch, so nothing is drawn and the call succeeds.
    if (swidth == 0 || sheight == 0) return TRUE;
    return Blit(dst, x, y, width, height, src, sx, sy, swidth, sheight, rop);
}

// --- bitmaps -----------------------------------------------------------------------------------

static int TableCount(const BITMAPINFOHEADER& h)
{
    // Deep formats have no table. Otherwise 0 or too large a biClrUsed means the full table: at 8
    // bits, 16 gives 16 entries, while 0 and 1000 both give 256.
    if (h.biBitCount > 8) return 0;
    int full = 1 << h.biBitCount;
    return h.biClrUsed && (int)h.biClrUsed < full ? (int)h.biClrUsed : full;
}

static bool ValidDibHeader(const BITMAPINFOHEADER* h)
{
    if (!h || h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > 1024) return false;
    // INT32_MIN is refused because callers negate a negative height, and that value has no
    // positive counterpart. A negative height itself is valid and means rows from the top down.
    if (h->biWidth <= 0 || h->biHeight == 0 || h->biHeight == INT32_MIN) return false;
    if (h->biCompression != BI_RGB) return false;
    switch (h->biBitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32: return true;
    default: return false;
    }
}

static const RGBQUAD* DibColors(const BITMAPINFO* bmi)
{
    // The colours begin right after the header, whose length is biSize and may exceed the basic
    // structure. The header must have been checked before.
    return (const RGBQUAD*)((const uint8_t*)bmi + bmi->bmiHeader.biSize);
}

static void FillTable(BitmapImpl* b, const BITMAPINFO* bmi, UINT usage, const DcObj* dc)
{
    if (b->bpp > 8) return;
    // The table always has an entry for each possible index, black where the source gives none, so
    // a stray pixel value can still be looked up. Only the first table_used entries take part in
    // the nearest-colour search.
    b->table.assign((size_t)1 << b->bpp, RGBQUAD{0, 0, 0, 0});
    int n = TableCount(bmi->bmiHeader);
    b->table_used = n;
    const RGBQUAD* colors = DibColors(bmi);
    for (int i = 0; i < n; ++i) {
        // In this mode the table holds 16-bit palette indices instead of colours. They are
        // resolved once, here, so a later change of palette does not affect the bitmap. The memcpy
        // allows for any alignment.
        if (usage == DIB_PAL_COLORS) {
            WORD idx;
            memcpy(&idx, (const uint8_t*)colors + 2 * i, 2);
            const PaletteImpl* pal =
                dc && dc->palette && LiveObj(dc->palette) ? dc->palette : g_default_palette;
            uint32_t rgb = PaletteRgb(pal, idx);
            b->table[(size_t)i] = RGBQUAD{(BYTE)rgb, (BYTE)(rgb >> 8), (BYTE)(rgb >> 16), 0};
        } else {
            b->table[(size_t)i] = colors[i];
            // SameTable compares whole entries byte by byte, so leftovers in the unused byte would
            // make equal tables look different.
            b->table[(size_t)i].rgbReserved = 0;
        }
    }
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE, DWORD)
{
    // Set first, so the caller holds null and not an old pointer if any check below fails.
    if (bits) *bits = nullptr;
    if (!bmi || !ValidDibHeader(&bmi->bmiHeader)) return nullptr;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    BitmapImpl* b = NewBitmap(h.biWidth, height, h.biBitCount, h.biHeight < 0);
    if (!b) return nullptr;
    b->is_dib = true;
    FillTable(b, bmi, usage, LiveDc(hdc) ? hdc : nullptr);
    Register(b);
    // The bitmap still owns this memory, and the program may read and write it directly. It stays
    // valid until the bitmap is freed.
    if (bits) *bits = b->bits;
    return b;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    if (width < 0 || height < 0) return nullptr;
    // Always 32 bits like the screen, whichever DC is given. A zero side is raised to 1, so the
    // caller still gets a bitmap.
    BitmapImpl* b = NewBitmap(std::max(width, 1), std::max(height, 1), 32, true);
    return b ? Register(b) : nullptr;
}

// Reads one pixel of packed DIB bits as RGB.
static uint32_t DibPixelRgb(const BITMAPINFO* bmi, const uint8_t* bits, size_t stride, int x, int y)
{
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Row 0 is the top of the picture. In a bottom-up DIB of height 10 it is stored last, as row
    // 9. Neither coordinate is checked, so callers stay within the header's size.
    const uint8_t* row = bits + (size_t)(h.biHeight < 0 ? y : height - 1 - y) * stride;
    const RGBQUAD* colors = DibColors(bmi);
    int n = TableCount(h);
    auto idx = [&](unsigned v) -> uint32_t {
        // An index beyond the colours supplied reads as black and does not run past the end of the
        // table.
        if ((int)v >= n) return 0;
        return ((uint32_t)colors[v].rgbRed << 16) | ((uint32_t)colors[v].rgbGreen << 8) |
               colors[v].rgbBlue;
    };
    switch (h.biBitCount) {
    case 32: return ((uint32_t)row[4 * x + 2] << 16) | ((uint32_t)row[4 * x + 1] << 8) | row[4 * x];
    case 24: return ((uint32_t)row[3 * x + 2] << 16) | ((uint32_t)row[3 * x + 1] << 8) | row[3 * x];
    case 8: return idx(row[x]);
    case 4: return idx((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
    default: return idx((row[x >> 3] >> (7 - (x & 7))) & 1);
    }
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* bmi, UINT)
{
    if (!header || header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == INT32_MIN)
        return nullptr;
    int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    // The result has 32 bits and runs top down whatever the header says; the header supplies only
    // the size.
    BitmapImpl* b = NewBitmap(header->biWidth, height, 32, true);
    if (!b) return nullptr;
    Register(b);
    if ((init & CBM_INIT) && bits && bmi && ValidDibHeader(&bmi->bmiHeader)) {
        const BITMAPINFOHEADER& h = bmi->bmiHeader;
        int sh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        size_t stride = DibStride(h.biWidth, h.biBitCount);
        // The two headers may differ in size. Only the common part is copied, from the top left
        // corner, and the rest stays black from the zeroed allocation.
        int w = std::min<int>(b->width, h.biWidth), hh = std::min(b->height, sh);
        for (int y = 0; y < hh; ++y) {
            auto* row = (uint32_t*)b->Row(y);
            for (int x = 0; x < w; ++x)
                row[x] = DibPixelRgb(bmi, (const uint8_t*)bits, stride, x, y);
        }
    }
    return b;
}

int GetDIBits(HDC, HBITMAP hbm, UINT start, UINT lines, void* bits, BITMAPINFO* bmi, UINT)
{
    if (!LiveObj(hbm) || hbm->gdi_kind != KindBitmap || !bmi) return 0;
    auto* b = static_cast<BitmapImpl*>(hbm);
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    // Without a buffer the call only fills in the header, so the caller can work out how much to
    // allocate. A bit count already set by the caller is kept and used for the size.
    if (!bits) {
        // Describe the bitmap.
        if (h.biBitCount == 0) h.biBitCount = (WORD)b->bpp;
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biCompression = BI_RGB;
        h.biSizeImage = (DWORD)(DibStride(b->width, h.biBitCount) * (size_t)b->height);
        return b->height;
    }
    if (h.biBitCount != 24 && h.biBitCount != 32 && h.biBitCount != 8) return 0;
    // Only the width must match; the sign of the height is used for the row order alone.
    if (h.biWidth != b->width) return 0;
    Canvas src;
    BitmapCanvas(b, &src);
    bool top_down = h.biHeight < 0;
    size_t stride = DibStride(b->width, h.biBitCount);
    const RGBQUAD* table = DibColors(bmi);
    int ntable = TableCount(h);
    int done = 0;
    for (UINT i = 0; i < lines; ++i) {
        int64_t r = (int64_t)start + i;  // scan line in the output's own order
        if (r >= b->height) break;
        int y = top_down ? (int)r : b->height - 1 - (int)r;
        auto* out = (uint8_t*)bits + (size_t)i * stride;
        for (int x = 0; x < b->width; ++x) {
            uint32_t rgb = CanvasGetRgb(src, x, y);
            if (h.biBitCount == 8) {
                // The caller's own colour table is read here and not filled in: each pixel takes
                // the entry of that table nearest to it.
                out[x] = (uint8_t)NearestIndex(table, ntable, rgb);
            } else {
                int k = h.biBitCount / 8;
                out[k * x] = (uint8_t)rgb;
                out[k * x + 1] = (uint8_t)(rgb >> 8);
                out[k * x + 2] = (uint8_t)(rgb >> 16);
                if (k == 4) out[k * x + 3] = 0;
            }
        }
        ++done;
    }
    return done;
}

// Sets scan lines start .. start + lines - 1 (counted in the source's own
// order) of a bitmap from packed DIB bits; the source and the bitmap must
// have the same width.  Pixels reach the bitmap as RGB (nearest entry for a
// bitmap of 8 bits or fewer).
int SetDIBits(HDC, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
              UINT)
{
    if (!LiveObj(hbm) || hbm->gdi_kind != KindBitmap || !bits || !bmi ||
        !ValidDibHeader(&bmi->bmiHeader))
        return 0;
    auto* b = static_cast<BitmapImpl*>(hbm);
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biWidth != b->width) return 0;
    int sh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    bool top_down = h.biHeight < 0;
    size_t stride = DibStride(h.biWidth, h.biBitCount);
    Canvas dst;
    BitmapCanvas(b, &dst);
    int done = 0;
    for (UINT i = 0; i < lines; ++i) {
        int64_t r = (int64_t)start + i;
        // Stops at the end of the shorter picture, so the result can be less than the number of
        // lines asked for.
        if (r >= sh || r >= b->height) break;
        // Scan line r of the source is its row r from the bottom (or the top).
        int y_src = top_down ? (int)r : sh - 1 - (int)r;
        int y_dst = top_down ? (int)r : b->height - 1 - (int)r;
        uint8_t* row = b->Row(y_dst);
        for (int x = 0; x < b->width; ++x) {
            uint32_t rgb = DibPixelRgb(bmi, (const uint8_t*)bits, stride, x, y_src);
            uint32_t v = b->bpp <= 8 ? (uint32_t)NearestIndex(dst.table, dst.table_used, rgb) : rgb;
            WriteRaw(dst, row, x, v);
        }
        ++done;
    }
    return done;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors)
{
    if (!LiveDc(hdc) || !colors || !hdc->bitmap || !hdc->bitmap->is_dib || hdc->bitmap->bpp > 8)
        return 0;
    BitmapImpl* b = hdc->bitmap;
    UINT n = 0;
    // Pixels hold indices, so what is already drawn changes colour with the table. Entries beyond
    // the end of the table are ignored, and the count returned shows how many were taken.
    for (; n < count && start + n < b->table.size(); ++n) b->table[start + n] = colors[n];
    return n;
}

UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors)
{
    if (!LiveDc(hdc) || !colors || !hdc->bitmap || !hdc->bitmap->is_dib || hdc->bitmap->bpp > 8)
        return 0;
    BitmapImpl* b = hdc->bitmap;
    UINT n = 0;
    // Reports only the entries in use, not the black padding that FillTable adds.
    for (; n < count && start + n < (UINT)b->table_used; ++n) colors[n] = b->table[start + n];
    return n;
}

// --- palettes ------------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* lp)
{
    // Holds the entry count to 1..4096, so a palette made here is never empty.
    if (!lp || lp->palNumEntries == 0 || lp->palNumEntries > 4096) return nullptr;
    auto* p = Register(new PaletteImpl);
    p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    return p;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL)
{
    if (!LiveDc(hdc) || !LiveObj(palette) || palette->gdi_kind != KindPalette) return nullptr;
    auto* pal = static_cast<PaletteImpl*>(palette);
    // The same rules as in SelectObject: a deleted palette cannot be selected again, the new one
    // is held before the old one is dropped, and an old one freed by that is returned as null.
    if (pal->gs.doomed) return nullptr;
    PaletteImpl* old = hdc->palette;
    if (old == pal) return old;
    hdc->palette = pal;
    Hold(pal);
    Drop(old);
    return LiveObj(old) ? old : nullptr;
}

// The screen has 32 bits per pixel: nothing is ever realised.
UINT RealizePalette(HDC)
{
    return 0;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries)
{
    if (!LiveObj(palette) || palette->gdi_kind != KindPalette) return 0;
    auto* p = static_cast<PaletteImpl*>(palette);
    // Without a buffer the answer is the number of entries.
    if (!entries) return (UINT)p->entries.size();
    UINT n = 0;
    for (; n < count && start + n < p->entries.size(); ++n) entries[n] = p->entries[start + n];
    return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries)
{
    if (!LiveObj(palette) || palette->gdi_kind != KindPalette || !entries) return 0;
    auto* p = static_cast<PaletteImpl*>(palette);
    // The default palette is shared by all DCs that have not chosen another, so it cannot be
    // changed.
    if (p->gs.stock) return 0;
    UINT n = 0;
    for (; n < count && start + n < p->entries.size(); ++n) p->entries[start + n] = entries[n];
    return n;
}

UINT GetSystemPaletteEntries(HDC, UINT, UINT, PALETTEENTRY*)
{
    return 0;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color)
{
    if (!LiveObj(palette) || palette->gdi_kind != KindPalette) return CLR_INVALID;
    auto* p = static_cast<PaletteImpl*>(palette);
    std::vector<RGBQUAD> t;
    // RGBQUAD stores blue first, unlike PALETTEENTRY. The conversion lets NearestIndex serve both
    // palettes and bitmap tables.
    for (const PALETTEENTRY& e : p->entries) t.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
    return (UINT)NearestIndex(t.data(), (int)t.size(), PixelFromColorref(color & 0xFFFFFF));
}

COLORREF GetNearestColor(HDC hdc, COLORREF color)
{
    if (!LiveDc(hdc)) return CLR_INVALID;
    // Only a PALETTEINDEX colour changes here, to the RGB of its entry. The answer does not take
    // the colour table of a selected bitmap into account.
    return ColorrefFromPixel(ColorRgb(hdc, color));
}

int GetDeviceCaps(HDC hdc, int index)
{
    if (!LiveDc(hdc)) return 0;
    int printer = 0;
    // A printer DC gets to answer first; what it does not answer falls through to the screen's
    // values, which serve memory DCs as well.
    if (PrinterDeviceCaps(hdc, index, &printer)) return printer;
    switch (index) {
    case HORZRES: return g_screen.width;
    case VERTRES: return g_screen.height;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    // -1 is the usual answer for a device with more than 8 bits per pixel, where a count of
    // colours makes no sense.
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 20;
    case COLORRES: return 24;
    default: return 0;
    }
}
