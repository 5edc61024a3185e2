// bmpedit.cpp - the bitmap editor: one button's picture painted pixel by
// pixel in an enlarged view with a pen, a bucket and a line in sixteen
// colours, imported, exported, copied, pasted, cleared, grabbed from the
// screen, with one step of undo.  It works on the button's slot of the
// toolbox's strip, so the toolbox shows each change at once.
#include "palettes/bmpedit.h"

#include "core/globals.h"
#include "core/winutil.h"
#include "palettes/palalloc.h"
#include "palettes/toolbox.h"
#include "platform/resources.h"
#include "render/bmpfile.h"
#include "render/dib.h"
#include "render/dither.h"
#include "render/palette.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace rc;

enum : int {
    kPictureBmpEd = 101,
    kPrevBmpEd = 901,
    kNextBmpEd = 902,
    kImportBmpEd = 101,
    kExportBmpEd = 102,
    // 1 is also the number of IDOK, so an IDOK command closes the editor just as Exit does.
    kExitBmpEd = 1,
    kCopyBmpEd = 201,
    kClearBmpEd = 202,
    kPasteBmpEd = 203,
    kUndoBmpEd = 204,
    kGrabBmpEd = 205,
    kZoomInBmpEd = 301,
    kZoomOutBmpEd = 302,
};

// The place in this table is the colour number used throughout: left_colour, right_colour, the
// brushes and the palette squares all index it.
const COLORREF kVgaBmpEd[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
};

const MenuTemplate kMenuBmpEd = {
    "BITMAPMENU",
    {Popup("&File", {Item("Import BMP...", kImportBmpEd), Item("Export BMP...", kExportBmpEd),
                     Separator(), Item("&Exit", kExitBmpEd)}),
     Popup("&Edit", {Item("&Grab", kGrabBmpEd), Separator(), Item("&Copy", kCopyBmpEd),
                     Item("C&lear", kClearBmpEd), Item("&Paste", kPasteBmpEd), Separator(),
                     Item("&Undo", kUndoBmpEd)}),
     Popup("&View", {Item("Zoom &In", kZoomInBmpEd), Item("Zoom &Out", kZoomOutBmpEd)})}};

// The positions here are provisional, since LayoutBmpEd moves the controls and sizes the dialog
// once the picture size and zoom are known.
const DialogTemplate kDialogBmpEd = {
    "EDITBITMAP", "Edit Bitmap", 0, 0, 200, 150,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "MS Sans Serif", 8, "BITMAPMENU",
    {OwnerDrawButton(kPictureBmpEd, 150, 7, 16, 16), PushButton("<", kPrevBmpEd, 150, 30, 12, 12),
     PushButton(">", kNextBmpEd, 165, 30, 12, 12)}};

// The editor's state.  Zoom, colours and the tool outlive the dialog; the
// brushes and the undo picture do not.
struct StateBmpEd {
    TOOLBUTTON* button = nullptr;
    // This also tells whether the editor is open: it is set before the dialog starts and cleared
    // last, and a second editor is refused while it is set.
    TOOLBOXREC* toolbox = nullptr;
    HWND dialog = nullptr, area = nullptr, palette = nullptr, tools = nullptr;
    // The side of one cell in screen pixels, one of them taken by the grid line.
    int zoom = 15;
    int tool = 0;  // 0 pen, 1 bucket, 2 line
    int left_colour = 15, right_colour = 0;
    // 1 from the button press until the release or the loss of the capture.
    int stroke = 0;
    // Both are picture pixels, not screen points. line_end is the end of the rubber line last
    // painted.
    POINT line_start{}, line_end{};
    // Owned here and released with free; it is replaced at each stroke or command that changes the
    // picture.
    DIB* undo = nullptr;
    HBRUSH brushes[16] = {};
};
StateBmpEd g_bmped;

char g_area_class_bmped[64] = "";
char g_palette_class_bmped[64] = "";
char g_tool_class_bmped[64] = "";
bool g_classes_bmped = false;

// The size comes from the toolbox, so this and HeightBmpEd may be called only while the editor is
// open.
int WidthBmpEd()
{
    return g_bmped.toolbox->button_width;
}
int HeightBmpEd()
{
    return g_bmped.toolbox->button_height;
}

// Rebuilds the toolbox's display bitmap after a change of the button's
// slot.  Only the slot is converted: the whole strip of a large toolbox
// takes longer than a frame.  The toolbox repaints the button only.
void UpdateSlotBmpEd()
{
    TOOLBOXREC* t = g_bmped.toolbox;
    TOOLBUTTON* b = g_bmped.button;
    bool done = false;
    if (t->bitmap) {
        DIB* picture = GetButtonImage(b);
        HBITMAP part = picture ? DIBToDisplayBitmap(picture, ShadePalette) : nullptr;
        free(picture);
        if (part) {
            HDC screen = GetDC(nullptr);
            HDC to = CreateCompatibleDC(screen);
            HDC from = CreateCompatibleDC(screen);
            HGDIOBJ old_to = SelectObject(to, t->bitmap);
            HGDIOBJ old_from = SelectObject(from, part);
            // The slots lie side by side in the bitmap: image 3 of a toolbox with buttons 24 wide
            // starts at x = 72.
            done = BitBlt(to, b->image_index * t->button_width, 0, t->button_width, t->button_height,
                          from, 0, 0, SRCCOPY) != 0;
            // The bitmaps are taken out of the device contexts first, because a bitmap still
            // selected cannot be deleted.
            SelectObject(from, old_from);
            SelectObject(to, old_to);
            DeleteDC(from);
            DeleteDC(to);
            ReleaseDC(nullptr, screen);
            DeleteObject(part);
        }
    }
    // Without a display bitmap, or when any step of the conversion failed, the whole strip is
    // rebuilt instead.
    if (!done) UpdateToolboxBitmap(t);
    if (t->hwnd) {
        RECT r = ButtonRect(t, ButtonDisplayIndex(b));
        InflateRect(&r, 2, 2);
        InvalidateRect(t->hwnd, &r, FALSE);
    }
}

void RefreshPictureBmpEd()
{
    UpdateSlotBmpEd();
    if (g_bmped.area) InvalidateRect(g_bmped.area, nullptr, FALSE);
    if (g_bmped.dialog) InvalidateRect(GetDlgItem(g_bmped.dialog, kPictureBmpEd), nullptr, FALSE);
}

// The picture pixel under an editing-area point, clamped to the picture.
POINT PixelAtBmpEd(int x, int y)
{
    // At zoom 15, x from 1 to 15 is pixel 0 and 16 begins pixel 1, so a grid line counts with the
    // cell before it. The clamp matters during a stroke, when the captured mouse may be outside
    // the area.
    int px = (x - 1) / g_bmped.zoom, py = (y - 1) / g_bmped.zoom;
    px = px < 0 ? 0 : px >= WidthBmpEd() ? WidthBmpEd() - 1 : px;
    py = py < 0 ? 0 : py >= HeightBmpEd() ? HeightBmpEd() - 1 : py;
    return POINT{px, py};
}

void FillCellBmpEd(HDC dc, POINT p, HBRUSH brush)
{
    const int z = g_bmped.zoom;
    // FillRect leaves out the right and bottom edges. Pixel 2 at zoom 15 fills 31 to 44, and the
    // grid lines at 30 and 45 survive.
    RECT r = {p.x * z + 1, p.y * z + 1, p.x * z + z, p.y * z + z};
    FillRect(dc, &r, brush);
}

// The strip's colour of a picture pixel.
COLORREF StripColourBmpEd(POINT p)
{
    TOOLBOXREC* t = g_bmped.toolbox;
    int r = 0, g = 0, b = 0;
    // The strip counts its rows from the bottom: with buttons 16 high, the top row y = 0 is row
    // 15.
    GetDIBPixel(t->strip, g_bmped.button->image_index * t->button_width + (int)p.x,
                t->button_height - 1 - (int)p.y, &r, &g, &b);
    return RGB(r, g, b);
}

void SetStripPixelBmpEd(POINT p, COLORREF c)
{
    TOOLBOXREC* t = g_bmped.toolbox;
    SetDIBPixel(t->strip, g_bmped.button->image_index * t->button_width + (int)p.x,
                t->button_height - 1 - (int)p.y, GetRValue(c), GetGValue(c), GetBValue(c));
}

void CALLBACK CollectPointBmpEd(int x, int y, LPARAM data)
{
    reinterpret_cast<std::vector<POINT>*>(data)->push_back(POINT{x, y});
}

// The line's pixels: the system's DDA both ways, so both ends belong to it.
std::vector<POINT> LinePointsBmpEd(POINT a, POINT b)
{
    // LineDDA leaves out the end point it runs to. From (0,0) to (3,0) the first pass gives x = 0,
    // 1, 2 and the second 3, 2, 1. Inner pixels may thus come twice, which does no harm when
    // colours are set but would spoil an operation such as inverting.
    std::vector<POINT> pts;
    LineDDA(a.x, a.y, b.x, b.y, CollectPointBmpEd, (LPARAM)&pts);
    LineDDA(b.x, b.y, a.x, a.y, CollectPointBmpEd, (LPARAM)&pts);
    return pts;
}

void PenBmpEd(POINT p, int colour)
{
    // The strip changes first, since the display bitmap is rebuilt from it. The cell is then
    // filled directly, so that the pen need not repaint the whole area at each move.
    SetStripPixelBmpEd(p, kVgaBmpEd[colour]);
    HDC dc = GetDC(g_bmped.area);
    FillCellBmpEd(dc, p, g_bmped.brushes[colour]);
    ReleaseDC(g_bmped.area, dc);
    UpdateSlotBmpEd();
    InvalidateRect(GetDlgItem(g_bmped.dialog, kPictureBmpEd), nullptr, FALSE);
}

void BucketBmpEd(POINT p, int colour)
{
    // The fill works on a copy of the slot, so it stops at the button's own borders and cannot run
    // into the neighbouring images of the strip.
    DIB* pic = GetButtonImage(g_bmped.button);
    if (!pic) return;
    const COLORREF c = kVgaBmpEd[colour];
    FloodFillDIB(pic, p.x, HeightBmpEd() - 1 - p.y, GetRValue(c), GetGValue(c), GetBValue(c));
    SetButtonImage(g_bmped.button, pic);
    free(pic);
    RefreshPictureBmpEd();
}

// Paints the cells of the rubber line, each with the brush, or with its
// strip colour when brush is null.
void PaintLineCellsBmpEd(POINT a, POINT b, HBRUSH brush)
{
    HDC dc = GetDC(g_bmped.area);
    // While the line is being dragged the strip is unchanged, so its colours are what lies under
    // the line, and painting them wipes it.
    for (POINT p : LinePointsBmpEd(a, b)) {
        if (brush) {
            FillCellBmpEd(dc, p, brush);
        } else {
            HBRUSH own = CreateSolidBrush(StripColourBmpEd(p));
            FillCellBmpEd(dc, p, own);
            DeleteObject(own);
        }
    }
    ReleaseDC(g_bmped.area, dc);
}

void CommitLineBmpEd(int colour)
{
    // The line enters the strip here, up to the last end set by a mouse move; the release does not
    // move that end.
    for (POINT p : LinePointsBmpEd(g_bmped.line_start, g_bmped.line_end))
        SetStripPixelBmpEd(p, kVgaBmpEd[colour]);
    RefreshPictureBmpEd();
}

void EndStrokeBmpEd()
{
    if (!g_bmped.stroke) return;
    // The mark is cleared before the capture goes, because ReleaseCapture sends WM_CAPTURECHANGED
    // at once and its handler would take the stroke for an interrupted one.
    g_bmped.stroke = 0;
    if (GetCapture() == g_bmped.area) ReleaseCapture();
}

void PaintAreaBmpEd(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    TOOLBOXREC* t = g_bmped.toolbox;
    const int z = g_bmped.zoom, w = WidthBmpEd(), h = HeightBmpEd();
    if (ShadePalette) {
        SelectPalette(dc, ShadePalette, FALSE);
        RealizePalette(dc);
    }
    if (t->bitmap) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, t->bitmap);
        // The picture is enlarged over whole cells, and the grid is drawn on top of it.
        StretchBlt(dc, 0, 0, w * z, h * z, mem, g_bmped.button->image_index * w, 0, w, h, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // One line more than there are pixels closes the right side; LayoutBmpEd makes the area one
    // pixel larger than the cells to hold it.
    for (int i = 0; i <= w; ++i) {
        MoveToEx(dc, z * i, 0, nullptr);
        LineTo(dc, z * i, z * h);
    }
    for (int j = 0; j <= h; ++j) {
        MoveToEx(dc, 0, z * j, nullptr);
        LineTo(dc, z * w, z * j);
    }
    SelectObject(dc, old_pen);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK AreaProcBmpEd(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // Everything below reads the toolbox, which is null when the editor is not open.
    if (!g_bmped.toolbox) return DefWindowProc(hwnd, msg, wparam, lparam);
    // The coordinates are signed: with the mouse captured, a point left of or above the area is
    // negative and would otherwise read as a number near 65535.
    const int x = (short)LOWORD(lparam), y = (short)HIWORD(lparam);
    switch (msg) {
    case WM_PAINT: PaintAreaBmpEd(hwnd); return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        // The second button is ignored during a stroke, so the undo picture taken at its start is
        // kept and the whole stroke is undone in one step.
        if (g_bmped.stroke) return 0;
        const int colour = msg == WM_LBUTTONDOWN ? g_bmped.left_colour : g_bmped.right_colour;
        DIB* undo = GetButtonImage(g_bmped.button);
        if (!undo) return 0;  // no undo picture, no change
        free(g_bmped.undo);
        g_bmped.undo = undo;
        g_bmped.stroke = 1;
        // The capture keeps the moves and the release coming when the mouse leaves the area.
        SetCapture(hwnd);
        POINT p = PixelAtBmpEd(x, y);
        if (g_bmped.tool == 0) PenBmpEd(p, colour);
        else if (g_bmped.tool == 1) BucketBmpEd(p, colour);
        else g_bmped.line_start = g_bmped.line_end = p;
        return 0;
    }
    case WM_MOUSEMOVE: {
        // The bucket acts once, at the press; the pen and the line follow the mouse.
        if (!(wparam & (MK_LBUTTON | MK_RBUTTON)) || !g_bmped.stroke || g_bmped.tool == 1) return 0;
        const int colour = (wparam & MK_LBUTTON) ? g_bmped.left_colour : g_bmped.right_colour;
        POINT p = PixelAtBmpEd(x, y);
        if (g_bmped.tool == 0) {
            PenBmpEd(p, colour);
        } else if (p.x != g_bmped.line_end.x || p.y != g_bmped.line_end.y) {
            // The old line is wiped before the new one is drawn, since the two share cells and the
            // reverse order would rub out part of the new line.
            PaintLineCellsBmpEd(g_bmped.line_start, g_bmped.line_end, nullptr);
            g_bmped.line_end = p;
            PaintLineCellsBmpEd(g_bmped.line_start, g_bmped.line_end, g_bmped.brushes[colour]);
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        if (!g_bmped.stroke) return 0;
        const int colour = msg == WM_LBUTTONUP ? g_bmped.left_colour : g_bmped.right_colour;
        if (g_bmped.tool == 2) CommitLineBmpEd(colour);
        EndStrokeBmpEd();
        return 0;
    }
    case WM_CAPTURECHANGED:
        // A stroke whose capture was taken away ends here; a rubber line
        // left on the screen is painted over from the strip.
        if (g_bmped.stroke) {
            g_bmped.stroke = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

void OutlineSquareBmpEd(HDC dc, int left, int top, int right, int bottom, HBRUSH fill)
{
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The null brush leaves the inside as it is, which keeps the tool pictures visible inside
    // their frames.
    HGDIOBJ old_brush = SelectObject(dc, fill ? (HGDIOBJ)fill : GetStockObject(NULL_BRUSH));
    Rectangle(dc, left, top, right, bottom);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
}

void PaintPaletteSquareBmpEd(HDC dc, int c, int r)
{
    HBRUSH brush = nullptr;
    // Row 0 shows the current left and right colours, row 1 is a gap, and rows 2 to 9 hold the
    // table, eight colours to a column. Column 1, row 4 is colour 8 + 4 - 2 = 10.
    if (r == 0) brush = g_bmped.brushes[c == 0 ? g_bmped.left_colour : g_bmped.right_colour];
    else if (r >= 2) brush = g_bmped.brushes[8 * c + r - 2];
    else return;
    // The squares are 21 pixels wide at steps of 20, so neighbours share one border line.
    OutlineSquareBmpEd(dc, 20 * c + 5, 20 * r + 5, 20 * c + 26, 20 * r + 26, brush);
}

LRESULT CALLBACK PaletteProcBmpEd(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 2; ++c) PaintPaletteSquareBmpEd(dc, c, r);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        const int x = (short)LOWORD(lparam), y = (short)HIWORD(lparam);
        // The reverse of the painting: a click at (30, 90) gives column 1 and row 4 - 2 = 2, which
        // is colour 10. Clicks on the two top rows give a negative row and are refused.
        const int c = (x - 5) / 20, r = (y - 5) / 20 - 2;
        if (c < 0 || c > 1 || r < 0 || r > 7) return 0;
        if (msg == WM_LBUTTONDOWN) g_bmped.left_colour = 8 * c + r;
        else g_bmped.right_colour = 8 * c + r;
        HDC dc = GetDC(hwnd);
        // Only the square showing the current colour changes, so it is painted alone.
        PaintPaletteSquareBmpEd(dc, msg == WM_LBUTTONDOWN ? 0 : 1, 0);
        ReleaseDC(hwnd, dc);
        return 0;
    }
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK ToolProcBmpEd(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        const TOOLBOXRESOURCES& r = ToolboxResources;
        struct Place {
            HBITMAP up, down;
            int x, y;
            // The order of the entries is the tool number: 0 top left, 1 top right, 2 bottom left.
            // The click test below must keep to the same arrangement.
            RECT frame;
        } places[3] = {{r.penup, r.pendn, 1, 1, {0, 0, 25, 25}},
                       {r.bucketup, r.bucketdn, 31, 1, {31, 0, 56, 25}},
                       {r.lineup, r.linedn, 1, 31, {0, 30, 25, 55}}};
        HDC mem = CreateCompatibleDC(dc);
        for (int i = 0; i < 3; ++i) {
            const Place& p = places[i];
            HBITMAP b = g_bmped.tool == i ? p.down : p.up;
            if (b) {
                HGDIOBJ old = SelectObject(mem, b);
                BitBlt(dc, p.x, p.y, 24, 24, mem, 0, 0, SRCCOPY);
                SelectObject(mem, old);
            }
            OutlineSquareBmpEd(dc, p.frame.left, p.frame.top, p.frame.right, p.frame.bottom, nullptr);
        }
        DeleteDC(mem);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        const int x = (short)LOWORD(lparam), y = (short)HIWORD(lparam);
        // Cells of 27 pixels, two to a row: (40, 10) is tool 1, (10, 40) is tool 2, and (40, 40)
        // gives 3, the empty corner, which is refused.
        const int t = x / 27 + 2 * (y / 27);
        if (x >= 0 && y >= 0 && t >= 0 && t <= 2) {
            g_bmped.tool = t;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

int PaletteWindowWidthBmpEd()
{
    // Two squares of 20 with a margin of 5 at each side make 50; the ten rows make 210 in the same
    // way. The window has a border, whose width is added.
    return 50 + 2 * GetSystemMetrics(SM_CXBORDER);
}

void LayoutBmpEd()
{
    HWND dlg = g_bmped.dialog;
    const int z = g_bmped.zoom, w = WidthBmpEd(), h = HeightBmpEd();
    MoveWindow(g_bmped.area, 10, 10, w * z + 1, h * z + 1, TRUE);
    // The right-hand column begins 15 pixels after the area: 10 + (w * z + 1) + 15.
    const int x = w * z + 26;
    MoveWindow(GetDlgItem(dlg, kPictureBmpEd), x, 10, w, h, TRUE);
    RECT prev;
    // The template's units depend on the font, so the arrow buttons are measured in pixels. This
    // works although they are hidden.
    GetWindowRect(GetDlgItem(dlg, kPrevBmpEd), &prev);
    const int bw = prev.right - prev.left, bh = prev.bottom - prev.top;
    const int arrows_top = 10 + h + 10;
    MoveWindow(GetDlgItem(dlg, kPrevBmpEd), x, arrows_top, bw, bh, TRUE);
    MoveWindow(GetDlgItem(dlg, kNextBmpEd), x + bw + 5, arrows_top, bw, bh, TRUE);
    const int palette_top = arrows_top + bh + 10;
    const int pw = PaletteWindowWidthBmpEd(), ph = 210 + 2 * GetSystemMetrics(SM_CYBORDER);
    MoveWindow(g_bmped.palette, x, palette_top, pw, ph, TRUE);
    const int tool_top = palette_top + ph + 10;
    MoveWindow(g_bmped.tools, x, tool_top, 56, 56, TRUE);
    const int caption = GetSystemMetrics(SM_CYCAPTION), menu = GetSystemMetrics(SM_CYMENU);
    const int width = w * z + 1 + (w > pw ? w : pw) + 35;
    // a is the height needed by the editing area and b that of the column beside it; the dialog
    // takes the larger.
    const int a = h * z + 1 + caption + menu + 25, b = tool_top + 70 + caption + menu;
    SetWindowPos(dlg, nullptr, 0, 0, width, a > b ? a : b, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(dlg, nullptr, TRUE);
}

// A picture made by a command: the old one becomes the undo picture, the
// new one is centred and cropped into the slot.  The new picture is freed.
void ReplacePictureBmpEd(DIB* picture)
{
    // A null picture is accepted, so callers can pass on a failed load or conversion unchecked.
    if (!picture) return;
    // The old picture is fetched before the slot is overwritten, and the earlier undo picture is
    // given up only once this has succeeded.
    DIB* undo = GetButtonImage(g_bmped.button);
    if (!undo) {
        free(picture);
        return;  // without an undo picture nothing changes
    }
    free(g_bmped.undo);
    g_bmped.undo = undo;
    SetButtonImage(g_bmped.button, picture);
    free(picture);
    RefreshPictureBmpEd();
}

// A DIB of any depth as a 24-bit picture; the original is freed.
DIB* As24BmpEd(DIB* dib)
{
    // Callers must go on with the returned pointer alone: it is either the same picture or a new
    // one whose source is already freed. It may be null.
    if (!dib || DIBBitCount(dib) == 24) return dib;
    DIB* wide = PaletteConvertDIBTo24(dib);
    free(dib);
    return wide;
}

void InvertOutlineBmpEd(const RECT& r)
{
    HDC dc = GetDC(nullptr);
    // The upright sides leave out the corners, since a corner inverted twice would show no change.
    // Drawing the same outline again removes it.
    RECT edges[4] = {{r.left, r.top, r.right, r.top + 1},
                     {r.left, r.bottom - 1, r.right, r.bottom},
                     {r.left, r.top + 1, r.left + 1, r.bottom - 1},
                     {r.right - 1, r.top + 1, r.right, r.bottom - 1}};
    for (const RECT& e : edges)
        if (e.right > e.left && e.bottom > e.top) InvertRect(dc, &e);
    ReleaseDC(nullptr, dc);
}

RECT GrabRectBmpEd(POINT p)
{
    const int w = WidthBmpEd(), h = HeightBmpEd();
    // The cursor is the centre: for a picture 24 wide and a cursor at x = 100 the outline runs
    // from 88 to 112.
    return RECT{p.x - w / 2, p.y - h / 2, p.x + w / 2, p.y + h / 2};
}

void GrabBmpEd()
{
    HWND dlg = g_bmped.dialog;
    SetCapture(dlg);
    SetFocus(dlg);
    POINT p;
    GetCursorPos(&p);
    RECT r = GrabRectBmpEd(p);
    InvertOutlineBmpEd(r);
    HBITMAP grabbed = nullptr;
    // A message loop of its own runs until a left click or until the dialog loses the capture.
    // Messages not handled below are taken from the queue and dropped.
    while (GetCapture() == dlg) {
        MSG m;
        if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Sleeps until a message arrives instead of spinning.
            WaitMessage();
            continue;
        }
        if (m.message == WM_QUIT) {
            // Not ours to drop: the program's loop must see it.
            InvertOutlineBmpEd(r);
            PostQuitMessage((int)m.wParam);
            ReleaseCapture();
            return;
        }
        if (m.message == WM_MOUSEMOVE) {
            // Wiped at the old place before r changes, because inverting again removes the outline
            // only with the same rectangle.
            InvertOutlineBmpEd(r);
            GetCursorPos(&p);
            r = GrabRectBmpEd(p);
            InvertOutlineBmpEd(r);
        } else if (m.message == WM_PAINT) {
            // The outline is off the screen while a window paints. Otherwise the new pixels would
            // wipe part of it and the next inversion would leave marks behind.
            InvertOutlineBmpEd(r);
            DispatchMessage(&m);
            InvertOutlineBmpEd(r);
        } else if (m.message == WM_LBUTTONDOWN) {
            // The outline is removed before the copy, or it would become part of the picture.
            InvertOutlineBmpEd(r);
            const int w = WidthBmpEd(), h = HeightBmpEd();
            HDC screen = GetDC(nullptr);
            HDC mem = CreateCompatibleDC(screen);
            grabbed = CreateCompatibleBitmap(screen, w, h);
            if (grabbed) {
                HGDIOBJ old = SelectObject(mem, grabbed);
                BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
                SelectObject(mem, old);
            }
            DeleteDC(mem);
            ReleaseDC(nullptr, screen);
            break;
        }
    }
    ShowWindow(dlg, SW_SHOW);
    if (GetCapture() == dlg) ReleaseCapture();
    // Nothing was grabbed when the capture was lost or the bitmap could not be made; the picture
    // and its undo then stay as they were.
    if (!grabbed) return;
    DIB* dib = BitmapToDIB(grabbed, ShadePalette);
    DeleteObject(grabbed);
    ReplacePictureBmpEd(As24BmpEd(dib));
}

void ImportBmpEd()
{
    // The buffer is both input and output of the file dialog, so it must start empty for no name
    // to be suggested.
    char file[260] = "";
    OPENFILENAME o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = g_bmped.dialog;
    // The list of filters ends with two zero characters: the written one and the literal's own.
    o.lpstrFilter = "Bitmap Files\0*.bmp\0";
    o.nFilterIndex = 1;
    o.lpstrFile = file;
    o.nMaxFile = sizeof file;
    o.lpstrTitle = "Import BMP File";
    o.lpstrDefExt = "BMP";
    o.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileName(&o)) return;
    DIB* dib = ReadBMPFile(file);
    if (!dib) {
        MessageBox(g_bmped.dialog, "Error reading bitmap file", "File Error", MB_OK);
        return;
    }
    ReplacePictureBmpEd(As24BmpEd(dib));
}

void ExportBmpEd()
{
    char file[260] = "";
    OPENFILENAME o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = g_bmped.dialog;
    o.lpstrFilter = "Bitmap Files\0*.bmp\0";
    o.nFilterIndex = 1;
    o.lpstrFile = file;
    o.nMaxFile = sizeof file;
    o.lpstrTitle = "Export BMP File";
    o.lpstrDefExt = "BMP";
    o.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetSaveFileName(&o)) return;
    // A copy of the slot, which must be freed here.
    DIB* pic = GetButtonImage(g_bmped.button);
    if (!pic) return;
    WriteBMPFile(pic, file);
    free(pic);
}

void UndoBmpEd()
{
    if (!g_bmped.undo) return;
    // Undo exchanges the two pictures, so a second undo brings the change back. The current
    // picture has to be fetched before the slot is overwritten.
    DIB* current = GetButtonImage(g_bmped.button);
    if (!current) return;
    SetButtonImage(g_bmped.button, g_bmped.undo);
    free(g_bmped.undo);
    g_bmped.undo = current;
    RefreshPictureBmpEd();
}

// Zoom In stops before the editing area outgrows the screen: the mouse's
// 16-bit coordinates must reach every cell.
bool ZoomFitsBmpEd(int zoom)
{
    // The 1 is the closing grid line. On a screen 1280 wide, a picture 24 wide fits at zoom 53
    // (1273) but not at 55 (1321).
    return WidthBmpEd() * zoom + 1 <= GetSystemMetrics(SM_CXSCREEN) &&
           HeightBmpEd() * zoom + 1 <= GetSystemMetrics(SM_CYSCREEN);
}

void EndBmpEd(HWND dlg)
{
    // A stroke in progress is closed first, so that the capture does not stay with a window about
    // to vanish.
    EndStrokeBmpEd();
    EndDialog(dlg, 0);
}

void CommandBmpEd(HWND dlg, int id)
{
    switch (id) {
    case kImportBmpEd: ImportBmpEd(); break;
    case kExportBmpEd: ExportBmpEd(); break;
    case kExitBmpEd:
    case IDCANCEL: EndBmpEd(dlg); break;
    case kGrabBmpEd: GrabBmpEd(); break;
    case kCopyBmpEd: {
        DIB* pic = GetButtonImage(g_bmped.button);
        if (pic) CopyDIBToClipboard(pic);
        free(pic);
        break;
    }
    case kClearBmpEd: {
        DIB* pic = GetButtonImage(g_bmped.button);
        if (!pic) break;
        // Clearing fills a copy with the right button's colour and hands it over like an import,
        // which makes it undoable.
        const COLORREF c = kVgaBmpEd[g_bmped.right_colour];
        FillDIB(pic, GetRValue(c), GetGValue(c), GetBValue(c));
        ReplacePictureBmpEd(pic);
        break;
    }
    case kPasteBmpEd:
        // The clipboard may have changed since the menu was opened, so its format is tested again.
        if (IsClipboardFormatAvailable(CF_DIB)) ReplacePictureBmpEd(As24BmpEd(PasteDIBFromClipboard()));
        break;
    case kUndoBmpEd: UndoBmpEd(); break;
    case kZoomInBmpEd:
        if (ZoomFitsBmpEd(g_bmped.zoom + 2)) {
            g_bmped.zoom += 2;
            LayoutBmpEd();
        }
        break;
    case kZoomOutBmpEd:
        if (g_bmped.zoom > 2) {
            // The zoom stops at 2, where a cell is one pixel beside its grid line. From 15 the
            // steps reach 3 and then 2, and zooming in from there gives 4, 6 and so on.
            g_bmped.zoom = g_bmped.zoom - 2 < 2 ? 2 : g_bmped.zoom - 2;
            LayoutBmpEd();
        }
        break;
    default: break;
    }
}

void DrawPictureBmpEd(const DRAWITEMSTRUCT* d)
{
    FillRect(d->hDC, &d->rcItem, (HBRUSH)GetStockObject(LTGRAY_BRUSH));
    TOOLBOXREC* t = g_bmped.toolbox;
    if (!t->bitmap) return;
    HDC mem = CreateCompatibleDC(d->hDC);
    HGDIOBJ old = SelectObject(mem, t->bitmap);
    BitBlt(d->hDC, d->rcItem.left, d->rcItem.top, t->button_width, t->button_height, mem,
           g_bmped.button->image_index * t->button_width, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

void OpenBmpEd(HWND dlg)
{
    g_bmped.dialog = dlg;
    // Each opening starts with the pen, while the zoom and the colours carry on from the last
    // time.
    g_bmped.tool = 0;
    g_bmped.stroke = 0;
    // The brushes are made before the child windows, which need them to paint; LayoutBmpEd in turn
    // needs all three windows.
    for (int i = 0; i < 16; ++i) g_bmped.brushes[i] = CreateSolidBrush(kVgaBmpEd[i]);
    g_bmped.area = CreateWindow(g_area_class_bmped, "", WS_CHILD | WS_VISIBLE, 10, 10, 10, 10, dlg,
                                nullptr, AppInstance, nullptr);
    g_bmped.palette = CreateWindow(g_palette_class_bmped, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0,
                                   PaletteWindowWidthBmpEd(), 210 + 2 * GetSystemMetrics(SM_CYBORDER),
                                   dlg, nullptr, AppInstance, nullptr);
    g_bmped.tools = CreateWindow(g_tool_class_bmped, "", WS_CHILD | WS_VISIBLE, 0, 0, 56, 56, dlg,
                                 nullptr, AppInstance, nullptr);
    ShowWindow(GetDlgItem(dlg, kPrevBmpEd), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, kNextBmpEd), SW_HIDE);
    LayoutBmpEd();
    SetFocus(GetDlgItem(dlg, kPictureBmpEd));
}

void CloseBmpEd()
{
    for (HBRUSH& b : g_bmped.brushes) {
        if (b) DeleteObject(b);
        b = nullptr;
    }
    free(g_bmped.undo);
    g_bmped.undo = nullptr;
    g_bmped.dialog = g_bmped.area = g_bmped.palette = g_bmped.tools = nullptr;
    g_bmped.button = nullptr;
    // Cleared last, which lets EditButtonBitmap open the editor again.
    g_bmped.toolbox = nullptr;
}

INT_PTR CALLBACK DialogProcBmpEd(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    // FALSE tells the dialog manager to keep the focus set in OpenBmpEd.
    case WM_INITDIALOG: OpenBmpEd(dlg); return FALSE;
    // This comes for every popup. The items are looked up by number, so for a popup without them
    // the calls change nothing.
    case WM_INITMENUPOPUP: {
        HMENU menu = (HMENU)wparam;
        EnableMenuItem(menu, kPasteBmpEd,
                       MF_BYCOMMAND | (IsClipboardFormatAvailable(CF_DIB) ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(menu, kUndoBmpEd, MF_BYCOMMAND | (g_bmped.undo ? MF_ENABLED : MF_GRAYED));
        return TRUE;
    }
    case WM_DRAWITEM:
        if (wparam == kPictureBmpEd) {
            DrawPictureBmpEd(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        }
        break;
    case WM_COMMAND:
        // The picture control shares its number with Import BMP; only the
        // menu's 101 imports.
        if (!(lparam && LOWORD(wparam) == kPictureBmpEd)) CommandBmpEd(dlg, LOWORD(wparam));
        return TRUE;
    case WM_CLOSE: EndBmpEd(dlg); return TRUE;
    default: break;
    }
    return FALSE;
}

}  // namespace

void RegisterBitmapEditorClasses()
{
    HINSTANCE instance = AppInstance;
    const int id = (int)(intptr_t)instance;
    // The names carry the instance handle, so modules with different handles register different
    // classes.
    snprintf(g_area_class_bmped, sizeof g_area_class_bmped, "Bront Bmp Edit Class %d", id);
    snprintf(g_palette_class_bmped, sizeof g_palette_class_bmped, "Bront Bmp Palette Class %d", id);
    snprintf(g_tool_class_bmped, sizeof g_tool_class_bmped, "Bront Bmp Tool Class %d", id);
    struct Row {
        const char* name;
        WNDPROC proc;
        HBRUSH background;
    } rows[] = {{g_area_class_bmped, AreaProcBmpEd, (HBRUSH)GetStockObject(WHITE_BRUSH)},
                {g_palette_class_bmped, PaletteProcBmpEd, GetSysColorBrush(COLOR_BTNFACE)},
                {g_tool_class_bmped, ToolProcBmpEd, GetSysColorBrush(COLOR_BTNFACE)}};
    // One failed registration clears the flag, and EditButtonBitmap then does nothing.
    g_classes_bmped = true;
    for (const Row& r : rows) {
        WNDCLASS wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = r.proc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = r.background;
        wc.lpszClassName = r.name;
        if (!RegisterClass(&wc)) g_classes_bmped = false;
    }
}

void UnregisterBitmapEditorClasses()
{
    // An empty name means that the classes were not registered.
    for (const char* name : {g_area_class_bmped, g_palette_class_bmped, g_tool_class_bmped})
        if (name[0]) UnregisterClass(name, AppInstance);
    g_classes_bmped = false;
}

void RegisterBitmapEditorResources()
{
    RegisterMenuResource(&kMenuBmpEd);
    RegisterDialogResource(&kDialogBmpEd);
}

void EditButtonBitmap(HWND owner, TOOLBUTTON* button)
{
    if (!button || !button->owner || !g_classes_bmped || g_bmped.toolbox) return;
    // The state is set before DialogBox, because WM_INITDIALOG already lays out the windows from
    // it. DialogBox returns when the dialog has ended, or at once if it cannot be made, and
    // CloseBmpEd cleans up in both cases.
    g_bmped.button = button;
    g_bmped.toolbox = button->owner;
    DialogBox(AppInstance, "EditBitmap", owner, DialogProcBmpEd);
    CloseBmpEd();
}

void ResetBitmapEditor()
{
    // Puts the settings that outlive a dialog back to their starting values; an editor that is
    // open is not laid out again.
    g_bmped.zoom = 15;
    g_bmped.tool = 0;
    g_bmped.left_colour = 15;
    g_bmped.right_colour = 0;
}

int BitmapEditorZoom()
{
    return g_bmped.zoom;
}

HWND BitmapEditorWindow(int which)
{
    // 0 is the editing area, 1 the palette, 2 the tools; null for other numbers and while the
    // editor is closed.
    return which == 0 ? g_bmped.area : which == 1 ? g_bmped.palette : which == 2 ? g_bmped.tools : nullptr;
}
