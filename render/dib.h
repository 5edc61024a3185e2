// dib.h - packed device-independent bitmaps: one heap block holding the
// 40-byte header, the colour table and the pixel rows, laid out exactly as
// the window system's packed DIB, so the same block goes unchanged to the
// drawing calls, to the clipboard as CF_DIB and (behind a 14-byte file
// header) into .bmp files.
//
// Layout: header (biSize 40), DIBNumColors 4-byte entries (blue, green, red,
// 0), then biHeight rows of DIBRowBytes bytes, row 0 first (the bottom line
// on screen).  Every operation here addresses rows by that stored index.
// 24 bits: blue, green, red per pixel; 8 bits: one index; 4 bits: two pixels
// a byte, even x in the high nibble; 1 bit: x = 0 in the top bit.
//
// Ownership: a DIB belongs to whoever made it and is freed with free().
// Colour components are 0..255.
#pragma once

#include "platform/win.h"

#include <cstddef>
#include <cstdint>

// A DIB is addressed by its header; the table and rows follow it in the
// same block.
typedef BITMAPINFOHEADER DIB;

// A rectangle of doubles (left, top, right, bottom).
struct DRECT {
    double left, top, right, bottom;
};

// Sizes and access
// Fills a header: biSize 40, the size, 1 plane, the bit count rounded
// (<= 1: 1, 2..4: 4, 5..8: 8, 9..24: 24, above 24: 8), all else 0.
BITMAPINFOHEADER* InitDIBHeader(BITMAPINFOHEADER* header, int width, int height, int bits);
// A zero-filled DIB of that size; NULL for a width or height below 1, a size
// beyond what a packed DIB can describe, or no memory.
DIB* CreateDIB(int width, int height, int bits);
int DIBBitCount(const DIB* dib);
int DIBWidth(const DIB* dib);
int DIBHeight(const DIB* dib);
// biClrUsed when not 0, else 2, 16 or 256 for 1, 4 or 8 bits, else 0.
int DIBNumColors(const DIB* dib);
int DIBColorTableSize(const DIB* dib);
int DIBRowBytes(const DIB* dib);
int DIBImageSize(const DIB* dib);
int DIBTotalSize(const DIB* dib);
uint8_t* DIBBits(const DIB* dib);
// A new table of the rows' addresses (freed by the caller); NULL when out of
// memory.
uint8_t** DIBRowTable(const DIB* dib);
// 1 when the block of `size` bytes holds a DIB these operations can use: a
// 40-byte header, width and height above 0, 1 plane, 1, 4, 8 or 24 bits,
// no compression, a colour table of at most 2^bits (256 for 24 bits)
// entries, and all of its rows inside the block.  Blocks from outside (the
// clipboard, files) are checked with it before anything reads them.
int DIBBlockValid(const void* block, size_t size);

// Pixels.  GetDIBRowPixel: 0 outside 0..width-1, else 1 with the colour
// (table entries for 1, 4 and 8 bits; an index beyond the table reads as
// black; other depths answer 0 with the outputs untouched).
int GetDIBRowPixel(const DIB* dib, const uint8_t* row, int x, int* red, int* green, int* blue);
int GetDIBPixel(const DIB* dib, int x, int row, int* red, int* green, int* blue);
int DIBPointInside(const DIB* dib, int x, int row);
// 24-bit DIBs and points inside only.
void SetDIBPixel(DIB* dib, int x, int row, int red, int green, int blue);
// Stores blue, green, red at byte 3x of a 24-bit row, untested.
void SetRowPixel(int x, uint8_t* row, int red, int green, int blue);
// y becomes height - y - 1 (a top-down line number <-> a stored row); 1.
int FlipDIBY(const DIB* dib, int* y);
void FlipRectY(const DIB* dib, RECT* rect);
void FlipRectYDouble(const DIB* dib, DRECT* rect);

// 24-bit copies and fills
// Copies a width x height block from source rows sy.. at column sx to
// destination rows dy.. at column dx.  No clipping: a block not wholly
// inside both, or a DIB not of 24 bits, prints a message and copies nothing.
void DIBBlt(DIB* dst, int dx, int dy, int width, int height, const DIB* src, int sx, int sy);
// Every pixel of a 24-bit DIB; other depths are left alone.
void FillDIB(DIB* dib, int red, int green, int blue);
// Columns left..right-1 of rows top..bottom-1 of a 24-bit DIB; a rectangle
// not inside prints a message and fills nothing; other depths are left alone.
void SetDIBColorRect(DIB* dib, const RECT* rect, int red, int green, int blue);
// A new 24-bit DIB n columns wider, filled with the colour (black stays as
// made), the source at its left edge; NULL unless the DIB is 24-bit.
DIB* WidenDIB(const DIB* dib, int n, int red, int green, int blue);
// Recolours the 4-connected region of the seed's colour (24-bit only).
void FloodFillDIB(DIB* dib, int x, int row, int red, int green, int blue);

// New DIBs from DIBs
DIB* ConvertDIBTo24(const DIB* dib);
// Same size and depth with the rows copied; the colour table is not.
DIB* CopyDIB(const DIB* dib);

// A heap copy of n bytes; NULL for no block, n = 0 or no memory.
void* MemDup(const void* block, size_t n);

// Device bitmaps
HBITMAP DIBToBitmap(const DIB* dib, HPALETTE palette);
DIB* BitmapToDIB(HBITMAP bitmap, HPALETTE palette);

// Global memory and the clipboard
// A moveable zero-initialised global block holding a copy of the whole DIB;
// NULL when it cannot be had.
HGLOBAL DIBToGlobal(const DIB* dib);
// Places a copy on the clipboard as CF_DIB (the clipboard owns it).
void CopyDIBToClipboard(const DIB* dib);
// A heap copy of the clipboard's CF_DIB block, or NULL when there is none,
// or when the block does not hold a DIB these operations can use
// (DIBBlockValid), or when memory runs out.
DIB* PasteDIBFromClipboard();
