// dither.cpp - stretching and palette conversion of bitmaps.
#include "render/dither.h"

#include "core/console.h"
#include "render/palette.h"

#include <cmath>
#include <cstdlib>

// Resamples 8-bit bitmaps and turns full-colour pixels into 8-bit palette indices. Apart from
// GrayShadeDIB, the conversions share ConvertRect, which checks the arguments and walks an
// inclusive rectangle, while its callers pass a lambda that maps one pixel to an index. The
// whole-image forms call the rectangle forms with a rectangle from Whole. Indices are counted from
// ReservedColors, except for six fixed colours of the quantizer, and mean something only with the
// colour table set on the destination.
const uint8_t DitherMatrix[8][8] = {
    {0, 192, 48, 240, 12, 204, 60, 252},   {128, 64, 176, 112, 140, 76, 188, 124},
    {32, 224, 16, 208, 44, 236, 28, 220},  {160, 96, 144, 80, 172, 108, 156, 92},
    {8, 200, 56, 248, 4, 196, 52, 244},    {136, 72, 184, 120, 132, 68, 180, 116},
    {40, 232, 24, 216, 36, 228, 20, 212},  {168, 104, 152, 88, 164, 100, 148, 84},
};

namespace {

// Halves away from zero.  Positions far outside any image (or NaN) become
// -1 so they fail the bounds test instead of overflowing the conversion.
int RoundPosition(double v)
{
    if (!(v > -1e9 && v < 1e9)) return -1;
    return (int)std::lround(v);
}

int RoundHalfAway(double v)
{
    return (int)std::lround(v);
}

// Walks the destination and samples the source at evenly spaced points, both ends included. A
// reversed destination range draws nothing, since its loop never runs.
void Stretch(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows, double x0,
             double y0, double x1, double y1, int dx0, int dy0, int dx1, int dy1, bool invert,
             const char* message)
{
    if (!src || !dst || !src_rows || !dst_rows) return;
    if (src->biBitCount != 8 || dst->biBitCount != 8) return;
    // Writing outside the destination would run past its rows.
    if (dx0 < 0 || dy0 < 0 || dx1 >= dst->biWidth || dy1 >= dst->biHeight) return;
    // The step divides by the number of gaps, not of pixels: source 0 to 10 onto columns 0 to 5
    // steps by 2 and samples 0, 2, 4, 6, 8 and 10. A single column has no gap and takes x0.
    double xstep = dx1 != dx0 ? (x1 - x0) / (double)(dx1 - dx0) : 0.0;
    double ystep = dy1 != dy0 ? (y1 - y0) / (double)(dy1 - dy0) : 0.0;
    int w = src->biWidth, h = src->biHeight;
    double y = y0;
    for (int k = 0; k <= dy1 - dy0; ++k) {
        // Only the destination order flips; the source still runs from y0 towards y1.
        int drow = invert ? dy1 - k : dy0 + k;
        int sy = RoundPosition(y);
        uint8_t* out = dst_rows[drow];
        double x = x0;
        for (int dx = dx0; dx <= dx1; ++dx) {
            int sx = RoundPosition(x);
            if (sx < 0 || sx >= w || sy < 0 || sy >= h) {
                ConsolePrintf(message, sx, sy, w, h);
                break;
            }
            out[dx] = src_rows[sy][sx];
            x += xstep;
        }
        y += ystep;
    }
}

// The common frame of the rectangle conversions: argument, size and depth
// checks, then every pixel inside the rectangle and the image through `pixel`.
template <class PIXEL>
void ConvertRect(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows,
                 const RECT* rect, const char* depth_message, const char* y_warning,
                 const char* x_warning, PIXEL pixel)
{
    if (!src || !src_rows || !dst || !dst_rows || !rect) return;
    if (src->biWidth != dst->biWidth || src->biHeight != dst->biHeight) return;
    if (src->biBitCount != 24 || dst->biBitCount != 8) {
        if (depth_message) ConsolePrintf("%s", depth_message);
        return;
    }
    const int r = ReservedColors;
    for (long row = rect->top; row <= rect->bottom; ++row) {
        // A bad row costs one warning and is skipped whole, but a bad column warns for each pixel:
        // a rectangle 5 columns too wide over 100 rows beeps 500 times.
        if (row < 0 || row >= src->biHeight) {
            MessageBeep(0);
            ConsolePrintf("%s", y_warning);
            continue;
        }
        const uint8_t* in = src_rows[row];
        uint8_t* out = dst_rows[row];
        for (long col = rect->left; col <= rect->right; ++col) {
            if (col < 0 || col >= src->biWidth) {
                MessageBeep(0);
                ConsolePrintf("%s", x_warning);
                continue;
            }
            const uint8_t* p = in + 3 * col;
            // Pixels of a 24-bit DIB are stored blue, green, red, hence the reversed order. The
            // lambda returns the finished index, with r already added where it applies.
            out[col] = (uint8_t)pixel(r, p[2], p[1], p[0], (int)row, (int)col);
        }
    }
}

RECT Whole(const DIB* dib)
{
    return RECT{0, 0, dib ? dib->biWidth - 1 : -1, dib ? dib->biHeight - 1 : -1};
}

// Splits v into a level of 51 units and a remainder scaled to 0..250; the threshold decides
// whether the remainder lifts the level by one. For v = 60 the level is 1 and the remainder 9
// scales to 45, so m = 44 gives 2 and m = 48 gives 1. Only 255 starts at level 5, and the level
// test keeps it there.
int SixLevel(int v, int m)
{
    int level = v * 5 / 255;
    if (level < 5 && m < (v - level * 51) * 255 / 51) ++level;
    return level;
}

// For v = 100 the level is 1 and the remainder 100 - 63 = 37 scales to 185, so m = 184 gives 2 and
// m = 188 gives 1. Levels lie about 64 apart, so a remainder of 51 or more beats every threshold:
// v = 127 gives 2 in every cell.
int FiveLevel(int v, int m)
{
    int level = v * 4 / 255;
    // The remainder is scaled by 255 div 51, the six-level scale, on purpose.
    if (level < 4 && m < (v - level * 255 / 4) * 255 / 51) ++level;
    return level;
}

}  // namespace

void StretchDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows, double x0,
                double y0, double x1, double y1, int dx0, int dy0, int dx1, int dy1)
{
    Stretch(src, src_rows, dst, dst_rows, x0, y0, x1, y1, dx0, dy0, dx1, dy1, false,
            "StretchDIB() source out of bounds  %d %d   w = %d h = %d\n");
}

void InvertStretchDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows, double x0,
                      double y0, double x1, double y1, int dx0, int dy0, int dx1, int dy1)
{
    Stretch(src, src_rows, dst, dst_rows, x0, y0, x1, y1, dx0, dy0, dx1, dy1, true,
            "InvertStretchDIB() source out of bounds  %d %d   w = %d h = %d\n");
}

void GrayShadeDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows)
{
    if (!src || !src_rows || !dst || !dst_rows) return;
    if (dst->biBitCount != 8 || src->biWidth != dst->biWidth || src->biHeight != dst->biHeight)
        return;
    for (int row = 0; row < src->biHeight; ++row)
        for (int x = 0; x < src->biWidth; ++x) {
            int red, green, blue;
            // A pixel that cannot be read leaves its destination byte as it was.
            if (!GetDIBRowPixel(src, src_rows[row], x, &red, &green, &blue)) continue;
            // Both divisions truncate: components 100, 150 and 206 average 152, and 152 x 63 / 255
            // = 37.55 becomes 37.
            dst_rows[row][x] = (uint8_t)(ReservedColors + (red + green + blue) / 3 * 63 / 255);
        }
}

void GrayScaleDIBRect(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows,
                      const RECT* rect)
{
    ConvertRect(src, src_rows, dst, dst_rows, rect,
                "Called GrayScaleDIBRect with wrong color depth in bitmaps.\n",
                "Warning! GrayScaleDIBRect Y out of bounds!\n",
                "Warning! GrayScaleDIBRect X out of bounds!\n",
                [](int r, int red, int green, int blue, int, int) {
                    // Rounds where GrayShadeDIB truncates, so an average of 152 gives 38 here.
                    return r + RoundHalfAway((blue + green + red) / 3.0 * 63.0 / 255.0);
                });
}

void GrayScaleDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows)
{
    RECT rect = Whole(src);
    GrayScaleDIBRect(src, src_rows, dst, dst_rows, &rect);
}

void OrderedDitherDIBRect(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows,
                          const RECT* rect)
{
    ConvertRect(src, src_rows, dst, dst_rows, rect,
                "Called OrderedDitherDIBRect with wrong color depth in bitmaps.\n",
                "Warning! DitherScaleDIBRect Y out of bounds!\n",
                "Warning! DitherDIBRect X out of bounds!\n",
                [](int r, int red, int green, int blue, int row, int col) {
                    // The threshold comes from the position in the image, not from the rectangle's
                    // corner, so converting a picture piece by piece matches converting it whole.
                    int m = DitherMatrix[row & 7][col & 7];
                    // A base-6 number with red as the highest digit: white gives 5 x 36 + 5 x 6 +
                    // 5 = 215, the last entry of the cube.
                    return r + 36 * SixLevel(red, m) + 6 * SixLevel(green, m) + SixLevel(blue, m);
                });
}

void OrderedDitherDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows)
{
    RECT rect = Whole(src);
    OrderedDitherDIBRect(src, src_rows, dst, dst_rows, &rect);
}

void GrayOrderedDitherDIBRect(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows,
                              const RECT* rect)
{
    ConvertRect(src, src_rows, dst, dst_rows, rect,
                "Called GrayOrderedDitherDIBRect with wrong color depth in bitmaps.\n",
                "Warning! DitherScaleDIBRect Y out of bounds!\n",
                "Warning! DitherDIBRect X out of bounds!\n",
                [](int r, int red, int green, int blue, int row, int col) {
                    // Exact greys take the 64-entry ramp without dithering; other colours start
                    // behind it at r + 64 and reach at most r + 64 + 124.
                    if (red == green && green == blue) return r + red * 63 / 255;
                    int m = DitherMatrix[row & 7][col & 7];
                    return r + 64 + 25 * FiveLevel(red, m) + 5 * FiveLevel(green, m) +
                           FiveLevel(blue, m);
                });
}

void GrayOrderedDitherDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows)
{
    RECT rect = Whole(src);
    GrayOrderedDitherDIBRect(src, src_rows, dst, dst_rows, &rect);
}

void GrayQuantizeDIBRect(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows,
                         const RECT* rect)
{
    ConvertRect(src, src_rows, dst, dst_rows, rect, nullptr,
                "Warning! GrayQuantizeDIBRect Y out of bounds!\n",
                "Warning! GrayQuantizeDIBRect X out of bounds!\n",
                [](int r, int red, int green, int blue, int, int) {
                    // Greys are tested first, so 128, 128, 128 lands on the ramp at r + 32 and
                    // never reaches the table below.
                    if (red == green && green == blue)
                        return r + RoundHalfAway(red * 63.0 / 255.0);
                    static const int dark[6][3] = {{128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                                   {0, 0, 128},   {128, 0, 128}, {0, 128, 128}};
                    // Only exact matches count, and the result is an absolute index without r:
                    // 128, 128, 0 is element 2 and gives 3.
                    for (int i = 0; i < 6; ++i)
                        if (red == dark[i][0] && green == dark[i][1] && blue == dark[i][2])
                            return i + 1;
                    return r + 64 + 25 * RoundHalfAway(4.0 * red / 255.0) +
                           5 * RoundHalfAway(4.0 * green / 255.0) +
                           RoundHalfAway(4.0 * blue / 255.0);
                });
}

void GrayQuantizeDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows)
{
    RECT rect = Whole(src);
    GrayQuantizeDIBRect(src, src_rows, dst, dst_rows, &rect);
}

HBITMAP DIBToDisplayBitmap(const DIB* dib, HPALETTE palette)
{
    if (!dib || dib->biBitCount != 24 || DisplayDepth != 8) return DIBToBitmap(dib, palette);
    DIB* grey = CreateDIB(dib->biWidth, dib->biHeight, 8);
    uint8_t** src_rows = DIBRowTable(dib);
    uint8_t** dst_rows = grey ? DIBRowTable(grey) : nullptr;
    HBITMAP bitmap = nullptr;
    if (grey && src_rows && dst_rows) {
        SetDIBShadeColors(grey);
        GrayQuantizeDIB(dib, src_rows, grey, dst_rows);
        // The indices were made for the shading palette, so it is used here in place of the
        // caller's palette.
        bitmap = DIBToBitmap(grey, ShadePalette);
    }
    free(src_rows);
    free(dst_rows);
    free(grey);
    return bitmap;
}

DIB* DitheredColorDIB(int width, int height, int red, int green, int blue)
{
    DIB* colour = CreateDIB(width, height, 24);
    DIB* out = colour ? CreateDIB(width, height, 8) : nullptr;
    // Each allocation is tried only after the one before it worked, so a non-null dst_rows stands
    // for all four.
    uint8_t** src_rows = out ? DIBRowTable(colour) : nullptr;
    uint8_t** dst_rows = src_rows ? DIBRowTable(out) : nullptr;
    if (dst_rows) {
        FillDIB(colour, red, green, blue);
        SetDIBCubeColors(out);
        OrderedDitherDIB(colour, src_rows, out, dst_rows);
    } else {
        free(out);
        out = nullptr;
    }
    free(src_rows);
    free(dst_rows);
    free(colour);
    return out;
}
