// dib.cpp - packed device-independent bitmaps.
//
// Sizes are computed in 64 bits and a DIB is refused when its block would
// not fit the 32-bit size fields of the format, so the int results of the
// size functions cannot overflow for any DIB made or accepted here.
#include "render/dib.h"

#include "core/console.h"
#include "core/globals.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Builds, reads, edits and exchanges bitmaps that each live in one heap block. Creation fills a
// header, has PackedSize measure the block and allocates it zeroed; after that, row and pixel
// addresses are worked out afresh from the header through DIBBits and RowAt, so altering the
// depth, width or colour count of a live DIB shifts where its pixels are sought. Reading decodes
// 1, 4, 8 and 24 bits through GetDIBRowPixel, while the fills, the flood fill and the block copy
// work on 24 bits only. Clipboard data is checked by DIBBlockValid before it is duplicated, and
// the clipboard is opened on behalf of the shared MainWindow.
static int RoundBitCount(int bits)
{
    if (bits <= 1) return 1;
    if (bits <= 4) return 4;
    if (bits <= 8) return 8;
    if (bits <= 24) return 24;
    return 8;
}

BITMAPINFOHEADER* InitDIBHeader(BITMAPINFOHEADER* header, int width, int height, int bits)
{
    // Zeroing also settles the fields not set below: biCompression 0 is BI_RGB, biClrUsed 0 means
    // the full table for the depth, and biSizeImage 0 is allowed for uncompressed rows.
    memset(header, 0, sizeof *header);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = (WORD)RoundBitCount(bits);
    return header;
}

static int64_t RowBytes64(int64_t width, int bits)
{
    // Rows are padded to whole 32-bit units. Five pixels at 24 bits are 120 bits: (120 + 31) / 32
    // = 4 units, so 16 bytes, of which 15 hold pixels and 1 is padding.
    return (bits * width + 31) / 32 * 4;
}

static int64_t TableEntries(const BITMAPINFOHEADER* h)
{
    // A nonzero count wins at any depth, so even a 24-bit DIB may carry a table, and its rows then
    // start after it.
    if (h->biClrUsed) return h->biClrUsed;
    switch (h->biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// The bytes a packed DIB of this header takes (header, colour table, pixels), or 0
// when a dimension is out of range or the total passes what an int can index.
// Unsigned and checked step by step: a hostile header must not overflow it.
static uint64_t PackedSize(const BITMAPINFOHEADER* h)
{
    // With width and bit count at least 1, a row is at least 4 bytes, so the division by row below
    // cannot be by zero. Top-down DIBs, which have a negative height, are refused here too.
    if (h->biWidth < 1 || h->biHeight < 1 || h->biBitCount < 1 || h->biBitCount > 32) return 0;
    const uint64_t limit = INT32_MAX;
    const uint64_t row = ((uint64_t)h->biBitCount * (uint64_t)h->biWidth + 31) / 32 * 4;
    const uint64_t head = (uint64_t)h->biSize + 4 * (uint64_t)TableEntries(h);
    if (row > limit || head > limit) return 0;
    // Dividing the remaining room avoids forming a product that is too large. At 24 bits, 20000 x
    // 40000 has 60000-byte rows; (2147483647 - 40) / 60000 allows 35791 of them, so the answer is
    // 0.
    if ((uint64_t)h->biHeight > (limit - head) / row) return 0;
    return head + (uint64_t)h->biHeight * row;
}

DIB* CreateDIB(int width, int height, int bits)
{
    if (width < 1 || height < 1) return nullptr;
    BITMAPINFOHEADER h;
    InitDIBHeader(&h, width, height, bits);
    const uint64_t total = PackedSize(&h);
    if (total == 0) return nullptr;
    // The zero fill makes a 24-bit image black and also leaves the colour table of a 1, 4 or 8-bit
    // DIB all black, so the caller must fill in the entries.
    auto* dib = (DIB*)calloc(1, (size_t)total);
    if (!dib) return nullptr;
    *dib = h;
    return dib;
}

int DIBBitCount(const DIB* dib)
{
    return dib->biBitCount;
}
int DIBWidth(const DIB* dib)
{
    return dib->biWidth;
}
int DIBHeight(const DIB* dib)
{
    return dib->biHeight;
}
int DIBNumColors(const DIB* dib)
{
    return (int)TableEntries(dib);
}
int DIBColorTableSize(const DIB* dib)
{
    return DIBNumColors(dib) * 4;
}
int DIBRowBytes(const DIB* dib)
{
    return (int)RowBytes64(dib->biWidth, dib->biBitCount);
}
int DIBImageSize(const DIB* dib)
{
    // Computed from the dimensions, not from biSizeImage, which CreateDIB leaves at 0. The int
    // product fits because PackedSize bounded the whole block.
    return dib->biHeight * DIBRowBytes(dib);
}
int DIBTotalSize(const DIB* dib)
{
    return (int)dib->biSize + DIBColorTableSize(dib) + DIBImageSize(dib);
}
uint8_t* DIBBits(const DIB* dib)
{
    // The result is writable although the DIB is const; functions that only read must keep to that
    // themselves.
    return (uint8_t*)dib + dib->biSize + DIBColorTableSize(dib);
}

// The entries point into the DIB's own block, so the table is useless once the DIB is freed or
// reallocated. Freeing the table leaves the DIB untouched.
uint8_t** DIBRowTable(const DIB* dib)
{
    auto** rows = (uint8_t**)malloc(sizeof(uint8_t*) * (size_t)dib->biHeight);
    if (!rows) return nullptr;
    uint8_t* bits = DIBBits(dib);
    int rb = DIBRowBytes(dib);
    for (int r = 0; r < dib->biHeight; ++r) rows[r] = bits + (size_t)r * rb;
    return rows;
}

int DIBBlockValid(const void* block, size_t size)
{
    if (!block || size < sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER h;
    // Working on a copy avoids reading header fields through a pointer that may not be aligned for
    // them.
    memcpy(&h, block, sizeof h);
    if (h.biSize != sizeof(BITMAPINFOHEADER)) return 0;
    if (h.biWidth < 1 || h.biHeight < 1 || h.biPlanes != 1 || h.biCompression != BI_RGB) return 0;
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24) return 0;
    // Bounds the table by what an index can name: 1 << 4 gives 16 entries for 4 bits. A 24-bit
    // pixel names no entry, so 256 is simply its ceiling.
    int64_t limit = h.biBitCount == 24 ? 256 : (int64_t)1 << h.biBitCount;
    if ((int64_t)h.biClrUsed > limit) return 0;
    const uint64_t total = PackedSize(&h);
    // The block may be larger than the DIB, since an allocator can round sizes up, but not
    // smaller.
    if (total == 0 || total > size) return 0;
    const uint64_t image = total - h.biSize - 4 * (uint64_t)TableEntries(&h);
    // Zero is legitimate for uncompressed rows; a stated size smaller than the rows contradicts
    // the dimensions and is refused.
    if (h.biSizeImage != 0 && h.biSizeImage < image) return 0;
    return 1;
}

// --- pixels ----------------------------------------------------------------------------------------

static const RGBQUAD* ColorTable(const DIB* dib)
{
    // The fixed 40 equals biSize for DIBs made by CreateDIB and for blocks accepted by
    // DIBBlockValid; a longer header would put the table elsewhere.
    return (const RGBQUAD*)((const uint8_t*)dib + 40);
}

int GetDIBRowPixel(const DIB* dib, const uint8_t* row, int x, int* red, int* green, int* blue)
{
    if (x < 0 || x >= dib->biWidth) return 0;
    unsigned index;
    switch (dib->biBitCount) {
    case 24:
        *blue = row[3 * x];
        *green = row[3 * x + 1];
        *red = row[3 * x + 2];
        return 1;
    case 8: index = row[x]; break;
    // Pixel 5 is odd, so it is the low nibble of byte 2; pixel 4 is the high nibble of the same
    // byte.
    case 4: index = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
    // Pixel 10 is in byte 1, and 7 - (10 & 7) = 5 shifts its bit down to the lowest place.
    case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
    // 16- and 32-bit layouts are not read here; say so rather than
    // leave the caller with whatever its outputs held.
    default: return 0;
    }
    // A DIB from outside may use fewer entries than its pixels can name.
    if ((int)index >= DIBNumColors(dib)) {
        *red = *green = *blue = 0;
        return 1;
    }
    const RGBQUAD& q = ColorTable(dib)[index];
    *red = q.rgbRed;
    *green = q.rgbGreen;
    *blue = q.rgbBlue;
    return 1;
}

// Does no range test, so callers must check the row first. The size_t cast keeps the offset out of
// int arithmetic.
static uint8_t* RowAt(const DIB* dib, int row)
{
    return DIBBits(dib) + (size_t)row * DIBRowBytes(dib);
}

int GetDIBPixel(const DIB* dib, int x, int row, int* red, int* green, int* blue)
{
    // Only the row is tested here, before an address is formed from it; GetDIBRowPixel tests x.
    if (row < 0 || row >= dib->biHeight) return 0;
    return GetDIBRowPixel(dib, RowAt(dib, row), x, red, green, blue);
}

int DIBPointInside(const DIB* dib, int x, int row)
{
    return x >= 0 && x < dib->biWidth && row >= 0 && row < dib->biHeight;
}

void SetRowPixel(int x, uint8_t* row, int red, int green, int blue)
{
    // The casts keep the low 8 bits and do not clamp: 256 is stored as 0, so components must
    // already be in 0..255.
    row[3 * x] = (uint8_t)blue;
    row[3 * x + 1] = (uint8_t)green;
    row[3 * x + 2] = (uint8_t)red;
}

void SetDIBPixel(DIB* dib, int x, int row, int red, int green, int blue)
{
    if (dib->biBitCount != 24 || !DIBPointInside(dib, x, row)) return;
    SetRowPixel(x, RowAt(dib, row), red, green, blue);
}

int FlipDIBY(const DIB* dib, int* y)
{
    *y = dib->biHeight - *y - 1;
    return 1;
}

void FlipRectY(const DIB* dib, RECT* rect)
{
    // Saved because the next line overwrites top, and the new bottom is derived from the old one.
    // The edges trade places so that top stays the smaller: at height 100, 10 and 20 become 79 and
    // 89.
    LONG top = rect->top;
    rect->top = dib->biHeight - rect->bottom - 1;
    rect->bottom = dib->biHeight - top - 1;
}

void FlipRectYDouble(const DIB* dib, DRECT* rect)
{
    double top = rect->top;
    rect->top = dib->biHeight - rect->bottom - 1;
    rect->bottom = dib->biHeight - top - 1;
}

// --- 24-bit copies and fills ---------------------------------------------------------------------

// The block [pos, pos + len) of an axis of `size` pixels, as DIBBlt tests it.
static bool SpanOutside(int pos, int len, int size)
{
    // A block may end exactly at the edge: on an axis of 100, position 90 with length 10 passes
    // and length 11 does not.
    return pos < 0 || pos >= size || len < 0 || pos + len > size;
}

void DIBBlt(DIB* dst, int dx, int dy, int width, int height, const DIB* src, int sx, int sy)
{
    // Tested first, so an empty copy is silent whatever the depths or positions.
    if (width == 0 || height == 0) return;
    if (dst->biBitCount != 24 || src->biBitCount != 24) {
        ConsolePrintf("Can only DIBBlt between 24 bit DIBs right now.\n");
        return;
    }
    if (SpanOutside(dx, width, dst->biWidth) || SpanOutside(dy, height, dst->biHeight) ||
        SpanOutside(sx, width, src->biWidth) || SpanOutside(sy, height, src->biHeight)) {
        ConsolePrintf("DIBBlt - blit request is out of bounds - DIBBlt doesn't do clipping.\n");
        return;
    }
    // The source and destination spans may overlap within a row, as when both are the same DIB,
    // because memmove handles that.
    for (int r = 0; r < height; ++r)
        memmove(RowAt(dst, dy + r) + 3 * dx, RowAt(src, sy + r) + 3 * sx, (size_t)3 * width);
}

static void FillRowSpan(uint8_t* row, int x0, int x1, int red, int green, int blue)
{
    // Half-open and unchecked: x1 itself is not written, x1 at or below x0 writes nothing, and the
    // caller must have bounded both ends.
    for (int x = x0; x < x1; ++x) SetRowPixel(x, row, red, green, blue);
}

// Writing three bytes a pixel into a DIB of fewer bits would run past its
// rows, so both fills leave such a DIB alone.
void FillDIB(DIB* dib, int red, int green, int blue)
{
    if (dib->biBitCount != 24) return;
    for (int r = 0; r < dib->biHeight; ++r)
        FillRowSpan(RowAt(dib, r), 0, dib->biWidth, red, green, blue);
}

void SetDIBColorRect(DIB* dib, const RECT* rect, int red, int green, int blue)
{
    if (dib->biBitCount != 24) return;
    int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    int w = dib->biWidth, h = dib->biHeight;
    // Right is exclusive and may equal the width, but left must be a real column, so even an empty
    // rectangle starting at the width is refused.
    if (l < 0 || l >= w || r < 0 || r > w) {
        ConsolePrintf("\bRect left or right out of bounds in SetDIBColorRect! l = %d r = %d\n", l,
                      r);
        return;
    }
    if (t < 0 || t >= h || b < 0 || b > h) {
        ConsolePrintf("\bRect top or bottom out of bounds in SetDIBColorRect!\n");
        return;
    }
    for (int y = t; y < b; ++y) FillRowSpan(RowAt(dib, y), l, r, red, green, blue);
}

DIB* WidenDIB(const DIB* dib, int n, int red, int green, int blue)
{
    if (dib->biBitCount != 24) return nullptr;
    // The sum is tested in 64 bits because the int addition in the next line could overflow.
    if (n < 0 || (int64_t)dib->biWidth + n > INT32_MAX) return nullptr;
    DIB* wide = CreateDIB(dib->biWidth + n, dib->biHeight, 24);
    if (!wide) return nullptr;
    if (red || green || blue) FillDIB(wide, red, green, blue);
    DIBBlt(wide, 0, 0, dib->biWidth, dib->biHeight, dib, 0, 0);
    return wide;
}

void FloodFillDIB(DIB* dib, int x, int row, int red, int green, int blue)
{
    if (dib->biBitCount != 24 || !DIBPointInside(dib, x, row)) return;
    int r0, g0, b0;
    GetDIBPixel(dib, x, row, &r0, &g0, &b0);
    // Needed for termination: if the new colour equalled the old one, recoloured pixels would
    // still match and neighbours would push each other forever.
    if (r0 == red && g0 == green && b0 == blue) return;
    // An explicit stack: a region may cover the whole image.  Each pixel is
    // recoloured when pushed, so it is pushed at most once.
    std::vector<std::pair<int, int>> stack;
    auto visit = [&](int px, int py) {
        int r, g, b;
        if (!DIBPointInside(dib, px, py) || !GetDIBPixel(dib, px, py, &r, &g, &b)) return;
        if (r != r0 || g != g0 || b != b0) return;
        SetDIBPixel(dib, px, py, red, green, blue);
        stack.emplace_back(px, py);
    };
    visit(x, row);
    while (!stack.empty()) {
        // Copied out, not referenced, because the pop and the pushes in visit end the life of that
        // stack element.
        auto [px, py] = stack.back();
        stack.pop_back();
        visit(px - 1, py);
        visit(px + 1, py);
        visit(px, py - 1);
        visit(px, py + 1);
    }
}

// --- new DIBs from DIBs --------------------------------------------------------------------------

DIB* ConvertDIBTo24(const DIB* dib)
{
    DIB* out = CreateDIB(dib->biWidth, dib->biHeight, 24);
    if (!out) return nullptr;
    for (int y = 0; y < dib->biHeight; ++y) {
        const uint8_t* src = RowAt(dib, y);
        uint8_t* dst = RowAt(out, y);
        for (int x = 0; x < dib->biWidth; ++x) {
            // Reset for each pixel so that a depth GetDIBRowPixel refuses comes out black instead
            // of uninitialised.
            int r = 0, g = 0, b = 0;
            GetDIBRowPixel(dib, src, x, &r, &g, &b);
            SetRowPixel(x, dst, r, g, b);
        }
    }
    return out;
}

DIB* CopyDIB(const DIB* dib)
{
    if (!dib) return nullptr;
    DIB* copy = CreateDIB(dib->biWidth, dib->biHeight, dib->biBitCount);
    if (!copy) return nullptr;
    // Each DIBBits call uses its own header, so the rows land correctly even when the source has a
    // short table and the copy a full one.
    memcpy(DIBBits(copy), DIBBits(dib), (size_t)DIBImageSize(dib));
    return copy;
}

void* MemDup(const void* block, size_t n)
{
    if (!block || n == 0) return nullptr;
    void* copy = malloc(n);
    if (copy) memcpy(copy, block, n);
    return copy;
}

// --- device bitmaps ------------------------------------------------------------------------------

HBITMAP DIBToBitmap(const DIB* dib, HPALETTE palette)
{
    if (!dib) return nullptr;
    HDC hdc = GetDC(nullptr);
    if (!hdc) return nullptr;
    HPALETTE old = nullptr;
    if (palette) {
        // The palette must be selected and realised before the bitmap is filled, since on a
        // palette display the colours are matched against it.
        old = SelectPalette(hdc, palette, FALSE);
        RealizePalette(hdc);
    }
    HBITMAP bitmap = CreateCompatibleBitmap(hdc, dib->biWidth, dib->biHeight);
    if (bitmap)
        SetDIBits(hdc, bitmap, 0, (UINT)dib->biHeight, DIBBits(dib), (const BITMAPINFO*)dib,
                  DIB_RGB_COLORS);
    // The screen DC is only borrowed, so its former palette goes back before the release. The
    // returned bitmap is the caller's to delete.
    if (old) SelectPalette(hdc, old, FALSE);
    ReleaseDC(nullptr, hdc);
    return bitmap;
}

DIB* BitmapToDIB(HBITMAP bitmap, HPALETTE palette)
{
    if (!bitmap) return nullptr;
    BITMAP bm;
    if (!GetObject(bitmap, sizeof bm, &bm)) return nullptr;
    int bits = bm.bmPlanes * bm.bmBitsPixel;
    // Chosen here and not left to InitDIBHeader, which turns anything above 24 into 8: a 32-bit
    // screen bitmap must become 24 bits to keep its colours.
    bits = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
    if (!palette) palette = (HPALETTE)GetStockObject(DEFAULT_PALETTE);
    BITMAPINFOHEADER h;
    InitDIBHeader(&h, bm.bmWidth, bm.bmHeight, bits);
    size_t head = h.biSize + (size_t)4 * TableEntries(&h);
    // Room for the header and table only; the pixels are added once their size is known.
    auto* dib = (DIB*)calloc(1, head);
    if (!dib) return nullptr;
    *dib = h;
    HDC hdc = GetDC(nullptr);
    if (!hdc) {
        free(dib);
        return nullptr;
    }
    HPALETTE old = SelectPalette(hdc, palette, FALSE);
    RealizePalette(hdc);
    // With a null pixel pointer GetDIBits stores no pixels but completes the header, including
    // biSizeImage.
    bool ok = GetDIBits(hdc, bitmap, 0, (UINT)dib->biHeight, nullptr, (BITMAPINFO*)dib,
                        DIB_RGB_COLORS) != 0;
    if (ok) {
        // If the size is still 0 after the query, it is worked out from the dimensions so that the
        // block grows by the right amount.
        if (dib->biSizeImage == 0) dib->biSizeImage = (DWORD)DIBImageSize(dib);
        // The result goes to a second pointer because a failed realloc leaves the old block
        // allocated; dib still names it and the common exit frees it.
        auto* grown = (DIB*)realloc(dib, head + dib->biSizeImage);
        if (!grown)
            ok = false;
        else {
            dib = grown;
            // GetDIBits writes pixels only: keep the row padding defined.
            memset((uint8_t*)dib + head, 0, dib->biSizeImage);
            // The second call fetches the pixels and fills the colour table in front of them.
            ok = GetDIBits(hdc, bitmap, 0, (UINT)dib->biHeight, (uint8_t*)dib + head,
                           (BITMAPINFO*)dib, DIB_RGB_COLORS) != 0;
        }
    }
    if (old) SelectPalette(hdc, old, TRUE);
    RealizePalette(hdc);
    ReleaseDC(nullptr, hdc);
    if (!ok) {
        free(dib);
        return nullptr;
    }
    return dib;
}

// --- global memory and the clipboard -------------------------------------------------------------

HGLOBAL DIBToGlobal(const DIB* dib)
{
    size_t size = (size_t)DIBTotalSize(dib);
    // The clipboard takes moveable memory, which is a handle and not an address, hence the lock
    // around the copy.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return nullptr;
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return nullptr;
    }
    memcpy(p, dib, size);
    GlobalUnlock(block);
    return block;
}

void CopyDIBToClipboard(const DIB* dib)
{
    // Built before the clipboard is opened, so running out of memory leaves its present contents
    // alone.
    HGLOBAL block = DIBToGlobal(dib);
    if (!block) return;
    if (!OpenClipboard(MainWindow)) {
        GlobalFree(block);
        return;
    }
    // Emptying makes MainWindow the clipboard owner, and must come before the new data is placed.
    EmptyClipboard();
    // On success the system owns the block and it must not be freed here; on failure it is still
    // ours.
    if (!SetClipboardData(CF_DIB, block)) GlobalFree(block);
    CloseClipboard();
}

DIB* PasteDIBFromClipboard()
{
    if (!IsClipboardFormatAvailable(CF_DIB)) return nullptr;
    if (!OpenClipboard(MainWindow)) return nullptr;
    DIB* dib = nullptr;
    // The handle stays the clipboard's: it is not freed here, and it must be copied before
    // CloseClipboard, after which it may no longer be valid.
    HGLOBAL block = (HGLOBAL)GetClipboardData(CF_DIB);
    if (block) {
        size_t size = GlobalSize(block);
        const void* p = GlobalLock(block);
        // Another program's block: its header must agree with its size
        // before any operation here reads a row or a colour.
        if (p && DIBBlockValid(p, size)) dib = (DIB*)MemDup(p, size);
        if (p) GlobalUnlock(block);
    }
    CloseClipboard();
    return dib;
}
