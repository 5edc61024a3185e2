// viewport.cpp - viewport records, windows, layouts, back buffers and
// regeneration.
#include "view/viewport.h"

#include "render/dib.h"
#include "render/palette.h"

#include <cstdlib>
#include <cstring>

VIEWPORT* FirstViewport = nullptr;
VIEWPORT* ActiveViewport = nullptr;
VIEWPORT* MaximizedViewport = nullptr;
int ViewportCloseLock = 0;
int QuickShadeMode = 0;

// --- back buffer -----------------------------------------------------------------------------------

static void FreeBackBuffer(VIEWPORT* vp)
{
    if (vp->bitmap) {
        if (vp->memdc && vp->oldbitmap) SelectObject(vp->memdc, vp->oldbitmap);
        DeleteObject(vp->bitmap);
        vp->bitmap = nullptr;
    }
    free(vp->bitmapinfo);
    vp->bitmapinfo = nullptr;
    free(vp->rows);
    vp->rows = nullptr;
    free(vp->zbuffer);
    vp->zbuffer = nullptr;
    vp->bits = nullptr;
    vp->imagesize = vp->rowbytes = 0;
    vp->zwidth = vp->zheight = vp->zrowbytes = 0;
}

int CreateViewportBackBuffer(VIEWPORT* vp)
{
    FreeBackBuffer(vp);
    if (vp->Width == 0 || vp->Height == 0) return 1;
    // The header with a 256-entry table: the system colours and the
    // shading palette.
    auto* info = (BITMAPINFOHEADER*)calloc(1, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    if (!info) return 0;
    InitDIBHeader(info, vp->Width, vp->Height, 8);
    SetDIBShadeColors(info);
    if (ShadePalette) {
        SelectPalette(vp->hdc, ShadePalette, FALSE);
        RealizePalette(vp->hdc);
    }
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(vp->hdc, (const BITMAPINFO*)info, DIB_RGB_COLORS, &bits, nullptr, 0);
    int width4 = (vp->Width + 3) & ~3;
    auto** rows = (uint8_t**)malloc(sizeof(uint8_t*) * (size_t)vp->Height);
    auto* zbuffer = (uint16_t*)malloc(sizeof(uint16_t) * (size_t)width4 * (size_t)vp->Height);
    if (!bitmap || !rows || !zbuffer) {
        if (bitmap) DeleteObject(bitmap);
        free(info);
        free(rows);
        free(zbuffer);
        return 0;
    }
    vp->bitmap = bitmap;
    vp->bitmapinfo = info;
    vp->bits = (uint8_t*)bits;
    vp->imagesize = DIBImageSize(info);
    vp->rowbytes = DIBRowBytes(info);
    HGDIOBJ first = SelectObject(vp->memdc, bitmap);
    if (!vp->oldbitmap) vp->oldbitmap = (HBITMAP)first;
    vp->rows = rows;
    for (int y = 0; y < vp->Height; ++y) rows[y] = vp->bits + (size_t)vp->rowbytes * y;
    vp->zbuffer = zbuffer;
    vp->zwidth = width4;
    vp->zheight = vp->Height;
    vp->zrowbytes = 2 * width4;
    return 1;
}

void FillViewportBuffer(VIEWPORT* vp, uint8_t index)
{
    if (vp->bits) memset(vp->bits, index, (size_t)vp->imagesize);
}

// --- blitting --------------------------------------------------------------------------------------

void PrepBlitViewport(VIEWPORT* vp)
{
    if (vp->disabled || !vp->showicon) return;
    // The world-axes icon is drawn here once the view settings exist.
}

void BlitViewport(VIEWPORT* vp, const RECT* rect)
{
    if (vp->disabled) return;
    RECT r;
    if (rect) r = *rect;
    else GetClientRect(vp->hwnd, &r);
    if (r.right <= r.left || r.bottom <= r.top) return;
    BitBlt(vp->hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, vp->memdc, r.left, r.top, SRCCOPY);
    GdiFlush();
}

void FlushViewport(VIEWPORT* vp)
{
    PrepBlitViewport(vp);
    BlitViewport(vp, nullptr);
}

void PrepBlitAllViewports()
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) PrepBlitViewport(vp);
}

void BlitAllViewports()
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) BlitViewport(vp, nullptr);
}

void FlushAllViewports()
{
    PrepBlitAllViewports();
    BlitAllViewports();
}

void UpdateViewports() { FlushAllViewports(); }
