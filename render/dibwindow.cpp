// dibwindow.cpp - the display window and the Display command.
#include "render/dibwindow.h"

#include "core/globals.h"
#include "core/settings.h"
#include "platform/resources.h"
#include "render/bitmapfile.h"
#include "render/dither.h"
#include "render/palette.h"
#include "render/printcmd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Shows a 24-bit DIB in a top-level window and runs that window's menu. CreateDIBWindow makes an
// 8-bit palette copy when the display needs one, creates the window and stores a record in its
// extra data; from then on DIBWindowProc looks the record up for each message and Paint draws from
// it. The window owns both DIBs until WM_DESTROY frees them, so a caller must not use them after
// handing them over. Display feeds the same path with a bitmap the user chose, widened to 24 bits
// when needed.
enum { kSaveAs = 101, kCopy = 102, kPrint = 103, kClose = 104 };

DIBWINDOW* Record(HWND hwnd)
{
    return (DIBWINDOW*)GetWindowLongPtr(hwnd, 0);
}

HPALETTE WindowPalette(const DIBWINDOW* r)
{
    return r->grey ? ShadePalette : CubePalette;
}

// Draws a DIB at the client's origin in its own size, as far as the rows
// of `area` reach: only those rows are converted, so a render repainting
// one band at a time pays for the band, not for the whole picture.
void DrawDIB(HDC hdc, const DIB* dib, HPALETTE palette, const RECT& area)
{
    const int width = DIBWidth(dib), height = DIBHeight(dib);
    const int top = std::max(0, (int)area.top), bottom = std::min(height, (int)area.bottom);
    // The left and right edges only decide whether to draw at all; the rows that are drawn go out
    // at full width.
    if (top >= bottom || area.left >= width || area.right <= 0) return;
    const int rows = bottom - top;
    // The rows alone as a DIB of their own: its header (with the colour
    // table) says `rows` high, and its bits start where they lie in the
    // picture, which stores its bottom row first.
    const size_t head = dib->biSize + (size_t)DIBColorTableSize(dib);
    auto* part = (BITMAPINFO*)malloc(head);
    if (!part) return;
    memcpy(part, dib, head);
    part->bmiHeader.biHeight = rows;
    part->bmiHeader.biSizeImage = 0;
    // Skips the rows stored before the band: with height 100 and an area from row 10 to row 30,
    // bottom is 30, so the bits start 70 rows in and 20 rows are converted.
    const uint8_t* bits = DIBBits(dib) + (size_t)(height - bottom) * DIBRowBytes(dib);
    HDC screen = GetDC(nullptr);
    HPALETTE old_palette = nullptr;
    if (screen && palette) {
        old_palette = SelectPalette(screen, palette, FALSE);
        RealizePalette(screen);
    }
    HBITMAP bitmap = screen ? CreateCompatibleBitmap(screen, width, rows) : nullptr;
    if (bitmap) SetDIBits(screen, bitmap, 0, (UINT)rows, bits, part, DIB_RGB_COLORS);
    if (old_palette) SelectPalette(screen, old_palette, FALSE);
    if (screen) ReleaseDC(nullptr, screen);
    free(part);
    if (!bitmap) return;
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(hdc, 0, top, width, rows, mem, 0, 0, SRCCOPY);
    // A bitmap must not be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bitmap);
}

void Paint(HWND hwnd, DIBWINDOW* r)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    // The copy holds palette indices, so its palette has to be realized in the window's DC before
    // the blit; without a copy the 24-bit DIB is drawn with no palette.
    if (r->copy) {
        HPALETTE old = SelectPalette(hdc, WindowPalette(r), FALSE);
        RealizePalette(hdc);
        DrawDIB(hdc, r->copy, WindowPalette(r), ps.rcPaint);
        SelectPalette(hdc, old ? old : (HPALETTE)GetStockObject(DEFAULT_PALETTE), TRUE);
    } else if (r->dib) {
        DrawDIB(hdc, r->dib, nullptr, ps.rcPaint);
    }
    EndPaint(hwnd, &ps);
}

}  // namespace

const char* DIBWindowClassName()
{
    static char name[64];
    snprintf(name, sizeof name, "Bront Render Display %d Class", (int)(uintptr_t)AppInstance);
    return name;
}

int RegisterDIBWindowClass()
{
    WNDCLASS wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DIBWindowProc;
    wc.cbWndExtra = 4;  // one pointer-sized slot for the record
    wc.hInstance = AppInstance;
    wc.hIcon = LoadIcon(AppInstance, "bront");
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = "DISPLAYMENU";
    wc.lpszClassName = DIBWindowClassName();
    return RegisterClass(&wc) != 0;
}

void UnregisterDIBWindowClass()
{
    UnregisterClass(DIBWindowClassName(), AppInstance);
}

void RegisterDisplayMenu()
{
    // The platform keeps the pointer: the template lives as long as the program.
    static const MenuTemplate menu = [] {
        MenuEntry file;
        file.kind = MenuEntry::Popup;
        file.text = "&File";
        auto item = [](const char* text, UINT id, UINT flags) {
            MenuEntry e;
            e.text = text;
            e.id = id;
            e.flags = flags;
            return e;
        };
        file.children = {item("&Save As...", kSaveAs, 0), item("&Copy To Clipboard", kCopy, 0),
                         item("Print", kPrint, 0), item("Close", kClose, 0)};
        return MenuTemplate{"DISPLAYMENU", {file}};
    }();
    RegisterMenuResource(&menu);
}

HWND ShowDIBWindow(DIB* dib, int grey)
{
    // A DIB refused here stays with the caller, whereas CreateDIBWindow frees the one it was given
    // when no window can be made.
    if (!dib || DIBBitCount(dib) != 24) return nullptr;
    HWND hwnd = CreateDIBWindow(dib, nullptr, grey);
    if (hwnd) InvalidateRect(hwnd, nullptr, TRUE);
    return hwnd;
}

HWND CreateDIBWindow(DIB* dib, DIB* copy, int grey)
{
    if (!dib) return nullptr;
    if (DisplayDepth == 8 && !copy) {
        copy = CreateDIB(DIBWidth(dib), DIBHeight(dib), 8);
        uint8_t** src_rows = copy ? DIBRowTable(dib) : nullptr;
        uint8_t** dst_rows = src_rows ? DIBRowTable(copy) : nullptr;
        if (dst_rows) {
            if (grey) {
                SetDIBShadeColors(copy);
                GrayScaleDIB(dib, src_rows, copy, dst_rows);
            } else {
                SetDIBCubeColors(copy);
                OrderedDitherDIB(dib, src_rows, copy, dst_rows);
            }
        }
        free(src_rows);
        free(dst_rows);
    }
    // Adds the borders, caption and menu bar so that the client area gets the picture's size: 640
    // pixels with a 4-pixel frame make a 648-pixel window.
    int width = DIBWidth(dib) + 2 * GetSystemMetrics(SM_CXFRAME);
    int height = DIBHeight(dib) + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) +
                 GetSystemMetrics(SM_CYMENU);
    auto* record = (DIBWINDOW*)calloc(1, sizeof(DIBWINDOW));
    HWND hwnd = record ? CreateWindow(DIBWindowClassName(), "Display Window", WS_OVERLAPPEDWINDOW, 50, 50, width,
                                      height, MainWindow, nullptr, AppInstance, nullptr)
                       : nullptr;
    // Shown on top but not activated: the keyboard stays with the main
    // window, so what is typed next still reaches the command line.
    if (hwnd) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    // Messages handled inside ShowWindow may destroy the window. The record is not stored yet, so
    // WM_DESTROY has freed nothing and the branch below can free everything exactly once.
    if (hwnd && !IsWindow(hwnd)) hwnd = nullptr;
    if (!hwnd) {
        // Nothing will own the bitmaps: free them rather than lose them.
        free(record);
        free(copy);
        free(dib);
        return nullptr;
    }
    *record = DIBWINDOW{dib, copy, grey};
    SetWindowLongPtr(hwnd, 0, (LONG_PTR)record);
    UpdateWindow(hwnd);
    if (DisplayDepth == 8) {
        HDC hdc = GetDC(hwnd);
        HPALETTE old = SelectPalette(hdc, WindowPalette(record), FALSE);
        RealizePalette(hdc);
        SelectPalette(hdc, old ? old : (HPALETTE)GetStockObject(DEFAULT_PALETTE), FALSE);
        ReleaseDC(hwnd, hdc);
    }
    // Paint messages handled before the record was stored went to DefWindowProc and drew no
    // picture, hence the full repaint.
    InvalidateRect(hwnd, nullptr, TRUE);
    return hwnd;
}

void SaveDIBWindowBitmap(HWND hwnd, DIBWINDOW* record)
{
    if (!record || !record->dib || DIBBitCount(record->dib) != 24) {
        MessageBox(hwnd, "No Bitmap to save", "Error - No bitmap", MB_OK);
        return;
    }
    char path[500];
    // Keeps clicks and keys off this window while the dialog is up, because closing it would free
    // the DIB that is about to be saved.
    EnableWindow(hwnd, FALSE);
    int chosen = SaveBitmapDialog("Save Bitmap", MainWindow, path);
    EnableWindow(hwnd, TRUE);
    if (chosen) SaveBitmapFile(record->dib, path);
}

LRESULT CALLBACK DIBWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    DIBWINDOW* r = Record(hwnd);
    // Messages sent during creation, and those that follow WM_DESTROY, find no record and get the
    // default handling.
    if (!r) return DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_PAINT: Paint(hwnd, r); return 0;
    case WM_QUERYNEWPALETTE: {
        if (DisplayDepth != 8) return 0;
        HDC hdc = GetDC(hwnd);
        HPALETTE old = SelectPalette(hdc, WindowPalette(r), FALSE);
        UINT changed = RealizePalette(hdc);
        SelectPalette(hdc, old ? old : (HPALETTE)GetStockObject(DEFAULT_PALETTE), FALSE);
        ReleaseDC(hwnd, hdc);
        // When no entry changed, the pixels on screen still match their colours and no repaint is
        // needed; the count is the answer either way.
        if (changed) {
            InvalidateRect(hwnd, nullptr, TRUE);
            UpdateWindow(hwnd);
        }
        return (LRESULT)changed;
    }
    case WM_PALETTECHANGED:
        // The message also comes back to the window that caused the change; repainting then would
        // realize the palette again and could go round in circles.
        if ((HWND)wparam != hwnd) {
            InvalidateRect(hwnd, nullptr, TRUE);
            UpdateWindow(hwnd);
        }
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kSaveAs: SaveDIBWindowBitmap(hwnd, r); break;
        case kCopy: CopyDIBToClipboard(r->dib); break;
        case kPrint: PrintDIB(r->dib); break;
        // Posted rather than sent, so the menu command returns before the window and its record
        // are destroyed.
        case kClose: PostMessage(hwnd, WM_CLOSE, 0, 0); break;
        }
        return 0;
    case WM_CLOSE:
        if (MainWindow) BringWindowToTop(MainWindow);
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        free(r->copy);
        free(r->dib);
        free(r);
        // Later messages such as WM_NCDESTROY must find null here, not a pointer to the freed
        // record.
        SetWindowLongPtr(hwnd, 0, 0);
        if (MainWindow) BringWindowToTop(MainWindow);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

int Display()
{
    DIB* dib = ChooseAndReadBitmap(nullptr, nullptr, nullptr);
    if (!dib) return 0;
    if (DIBBitCount(dib) != 24) {
        // ShowDIBWindow refuses other depths and would leave the DIB without an owner. The
        // original is not needed once the conversion has been tried, so it is freed whether or not
        // that worked.
        DIB* wide = ConvertDIBTo24(dib);
        free(dib);
        if (!wide) return 0;
        dib = wide;
    }
    ShowDIBWindow(dib, 0);
    return 1;
}
