// gdi.h - device contexts, drawing objects and the canvas every drawing call
// writes through; private to the layer.
//
// A DC draws either into the screen framebuffer (a window's client or whole
// window, or the whole screen) or into a bitmap selected into a memory DC.
// Each drawing call opens a Canvas: the target's pixel store, the logical to
// device offset and the clip rectangles, and writes spans and pixels through
// it.  Pixel values on a canvas are in the target's own format: 0x00RRGGBB
// for the screen and 32- or 24-bit bitmaps, a colour-table index for 1-, 4-
// and 8-bit DIB sections.
#pragma once

#include "platform/region.h"
#include "platform/win.h"

#include <cstdint>
#include <vector>

struct WindowObj;

namespace plat {

enum GdiKind : unsigned { KindPen = 1, KindBrush, KindFont, KindBitmap, KindPalette, KindRegion };

// Bookkeeping shared by all drawing objects.  An object deleted while a DC
// still holds it is freed when the last DC lets go of it.
struct GdiState {
    bool stock = false;
    bool doomed = false;
    int selected = 0;
};

struct RealFont;
struct MetaRecorder;
struct PageRecorder;

}  // namespace plat

struct PenImpl : PenObj {
    PenImpl() : PenObj(plat::KindPen) {}
    plat::GdiState gs;
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct BrushImpl : BrushObj {
    BrushImpl() : BrushObj(plat::KindBrush) {}
    plat::GdiState gs;
    UINT style = BS_SOLID;
    COLORREF color = 0;
};

struct FontImpl : FontObj {
    FontImpl() : FontObj(plat::KindFont) {}
    plat::GdiState gs;
    LOGFONT lf{};
    int stock_kind = -1;             // ANSI_FIXED_FONT, SYSTEM_FONT, ... for stock fonts
    plat::RealFont* real = nullptr;  // realised on first use, owned by the font cache
};

struct BitmapImpl : BitmapObj {
    BitmapImpl() : BitmapObj(plat::KindBitmap) {}
    plat::GdiState gs;
    int width = 0, height = 0, bpp = 32;
    int stride = 0;              // bytes per stored row, rows padded to 4 bytes
    bool top_down = true;        // DIBs with a positive height are stored bottom-up
    bool is_dib = false;         // a DIB section: exact DIB layout and colour table
    uint8_t* bits = nullptr;     // stable until the bitmap is deleted
    std::vector<RGBQUAD> table;  // 2^bpp entries for bpp <= 8 (unused ones zero)
    int table_used = 0;          // entries given by the creator; nearest-colour searches use these
    DcObj* selected_in = nullptr;
    // Address of device row y (row 0 at the top).
    uint8_t* Row(int y) const
    {
        return bits + (size_t)(top_down ? y : height - 1 - y) * (size_t)stride;
    }
};

struct PaletteImpl : PaletteObj {
    PaletteImpl() : PaletteObj(plat::KindPalette) {}
    plat::GdiState gs;
    std::vector<PALETTEENTRY> entries;
};

struct RegionImpl : RgnObj {
    RegionImpl() : RgnObj(plat::KindRegion) {}
    plat::GdiState gs;
    std::vector<POINT> corners;
    int mode = ALTERNATE;
};

enum class DcKind { Client, Window, Screen, Memory };

struct DcObj {
    DcKind kind = DcKind::Memory;
    WindowObj* hwnd = nullptr;
    bool own = false;             // the window's own DC (CS_OWNDC)
    bool has_paint_clip = false;  // between BeginPaint and EndPaint
    plat::Region paint_clip;      // client coordinates
    BitmapImpl* bitmap = nullptr;
    PenImpl* pen = nullptr;
    BrushImpl* brush = nullptr;
    FontImpl* font = nullptr;
    PaletteImpl* palette = nullptr;
    COLORREF text_color = RGB(0, 0, 0);
    COLORREF bk_color = RGB(255, 255, 255);
    int bk_mode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretch_mode = BLACKONWHITE;
    POINT pos{0, 0};
    plat::MetaRecorder* meta = nullptr;  // a metafile DC: calls become records
    plat::PageRecorder* page = nullptr;  // a printer page: drawing also kept as shapes
};

namespace plat {

bool LiveDc(HDC hdc);
DcObj* NewWindowDc(WindowObj* w, DcKind kind, bool own);
void FreeDc(DcObj* dc);
BrushImpl* ResolveBrush(HBRUSH brush);  // also the (HBRUSH)(COLOR_x + 1) form
HFONT RegisterFont(FontImpl* font);
void GdiInit();
void GdiShutdown();

struct Canvas {
    BitmapImpl* bitmap = nullptr;  // null: the screen
    int width = 0, height = 0, bpp = 32;
    int ox = 0, oy = 0;              // device = logical + offset
    std::vector<RECT> clip;          // device coordinates, disjoint
    RECT bounds{};                   // bounding box of clip
    RECT touched{};                  // screen area written (for presenting)
    const RGBQUAD* table = nullptr;  // 2^bpp entries
    int table_used = 0;
};

// False when the DC's window is gone or nothing is drawable.
bool OpenCanvas(DcObj* dc, Canvas* c);
void CloseCanvas(Canvas* c);
uint32_t CanvasColor(const Canvas& c, const DcObj* dc, COLORREF color);
int NearestIndex(const RGBQUAD* table, int count, uint32_t rgb);
void CanvasSpan(Canvas& c, int y, int x0, int x1, uint32_t px,
                int rop);  // device coordinates, [x0, x1)
void CanvasPut(Canvas& c, int x, int y, uint32_t px, int rop);
uint32_t CanvasGetRgb(const Canvas& c, int x,
                      int y);  // 0x00RRGGBB, device coordinates inside the target
// The width-1 line rule: pixels from (x0, y0) towards (x1, y1), end
// excluded, in order.
void LinePixels(int x0, int y0, int x1, int y1, std::vector<POINT>& out);
uint32_t DesktopPixel();
// One WM_PAINT of the layer's own windows: BeginPaint, the painter when a
// DC was had, EndPaint; the message's result 0.
LRESULT PaintWith(HWND w, void (*paint)(HWND w, HDC dc));
COLORREF SysColor(int index);

}  // namespace plat
