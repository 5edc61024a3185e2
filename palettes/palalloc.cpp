// palalloc.cpp - the palettes' one allocation seam and the DIB makers that
// go through it.
#include "palettes/palalloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A request for zero bytes becomes one, because calloc may answer zero with null, which callers
// take as out of memory.
void* ZeroedPaletteBlock(size_t bytes)
{
    return calloc(1, bytes ? bytes : 1);
}

}  // namespace

void* (*PaletteAlloc)(size_t bytes) = ZeroedPaletteBlock;

char* PaletteStrDup(const char* text)
{
    if (!text) text = "";
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(PaletteAlloc(n));
    if (copy) memcpy(copy, text, n);
    return copy;
}

// Makes a packed DIB in one block: header, colour table, then rows padded to 4 bytes. A 24-bit row
// 10 pixels wide takes 32 bytes. The caller frees it.
DIB* PaletteCreateDIB(int width, int height, int bits)
{
    if (width < 1 || height < 1) return nullptr;
    BITMAPINFOHEADER h;
    InitDIBHeader(&h, width, height, bits);
    // Sizes a packed DIB cannot describe are refused by CreateDIB's rule:
    // rows, table and header must stay below 2^31 bytes together.
    const uint64_t row = ((uint64_t)h.biBitCount * (uint64_t)width + 31) / 32 * 4;
    // Up to 8 bits there is a table of 4-byte entries, 1024 bytes at 8 bits.
    const uint64_t head = (uint64_t)h.biSize + (h.biBitCount <= 8 ? 4ull << h.biBitCount : 0);
    // Dividing the room left by the row size avoids a product that could overflow.
    if (row > INT32_MAX || (uint64_t)height > (INT32_MAX - head) / row) return nullptr;
    DIB* dib = static_cast<DIB*>(PaletteAlloc((size_t)(head + row * (uint64_t)height)));
    if (!dib) return nullptr;
    *dib = h;
    // Just the header is written; the colour table and pixels keep the allocator's zeroes.
    return dib;
}

// Returns a new DIB with n extra columns on the right and leaves the source alone, so a failure
// costs the caller nothing.
DIB* PaletteWidenDIB(const DIB* dib, int n, int red, int green, int blue)
{
    if (!dib || DIBBitCount(dib) != 24 || n < 0) return nullptr;
    DIB* wide = PaletteCreateDIB(DIBWidth(dib) + n, DIBHeight(dib), 24);
    if (!wide) return nullptr;
    // Black needs no fill, as the block is already zero.
    if (red || green || blue) FillDIB(wide, red, green, blue);
    DIBBlt(wide, 0, 0, DIBWidth(dib), DIBHeight(dib), dib, 0, 0);
    return wide;
}

DIB* PaletteConvertDIBTo24(const DIB* dib)
{
    if (!dib) return nullptr;
    const int w = DIBWidth(dib), h = DIBHeight(dib);
    DIB* out = PaletteCreateDIB(w, h, 24);
    if (!out) return nullptr;
    for (int y = 0; y < h; ++y) {
        // Each DIB has its own row length, so the two row addresses are computed separately.
        const uint8_t* row = DIBBits(dib) + (size_t)y * (size_t)DIBRowBytes(dib);
        uint8_t* to = DIBBits(out) + (size_t)y * (size_t)DIBRowBytes(out);
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0;
            GetDIBRowPixel(dib, row, x, &r, &g, &b);
            SetRowPixel(x, to, r, g, b);
        }
    }
    return out;
}
