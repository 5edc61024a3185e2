// raster_layer.cpp - pixels, markers and lines into the 8-bit back buffers.
//
// The stepping loop is integer midpoint stepping along the major axis: the
// decision term starts at 2*minor - major, a minor step is taken (and 2*major
// subtracted) whenever it is zero or more before the move, and it gains
// 2*minor per pixel.  It sets the same pixels as the line table's rule, so a
// line does not change when it crosses the table's size limit.  The thick
// and clipped variants walk the same pixels by coordinates.
#include "view/raster_layer.h"

#include "raster/line_table.h"
#include "render/fixed.h"
#include "core/view_types.h"

#include <cstdlib>

uint8_t RasterValue = 0;
uint8_t** RasterRows = nullptr;
int32_t RasterPitch = 0;
int RasterWidth = 0;
int RasterHeight = 0;
uint8_t* RasterBits = nullptr;

void SetRasterTarget(VIEWPORT* vp)
{
    RasterBits = vp->bits;
    RasterRows = vp->rows;
    RasterPitch = vp->rowbytes;
    RasterWidth = vp->Width;
    RasterHeight = vp->Height;
    RasterValue = 0;
}

void SetRasterValue(uint8_t value)
{
    RasterValue = value;
}

void RasterPixel(const short xy[2])
{
    RasterRows[xy[1]][xy[0]] = RasterValue;
}

void RasterMarker(const short xy[2])
{
    int x = xy[0], y = xy[1];
    if (x < 3 || y < 3 || x + 3 >= RasterWidth || y + 3 >= RasterHeight) return;
    for (int dy = -2; dy <= 2; ++dy) {
        uint8_t* row = RasterRows[y + dy] + x;
        for (int dx = -2; dx <= 2; ++dx)
            row[dx] = (dx == -2 || dx == 2 || dy == -2 || dy == 2) ? RasterValue : (uint8_t)255;
    }
}

void RasterLineLoop(const short seg[4])
{
    int dx = seg[2] - seg[0], dy = seg[3] - seg[1];
    int32_t xstep = dx > 0 ? 1 : dx < 0 ? -1 : 0;
    int32_t rowstep = dy < 0 ? -RasterPitch : RasterPitch;
    uint8_t* p = RasterRows[seg[1]] + seg[0];
    const uint8_t v = RasterValue;
    int adx = abs(dx), ady = abs(dy);
    if (adx == 0) {
        for (int k = 0; k < ady; ++k, p += rowstep) *p = v;
    } else if (ady == 0) {
        for (int k = 0; k < adx; ++k, p += xstep) *p = v;
    } else if (adx == ady) {
        for (int k = 0; k < adx; ++k, p += xstep + rowstep) *p = v;
    } else {
        int major = adx > ady ? adx : ady, minor = adx > ady ? ady : adx;
        int32_t major_step = adx > ady ? xstep : rowstep, minor_step = adx > ady ? rowstep : xstep;
        int e = 2 * minor - major;
        for (int k = 0; k < major; ++k) {
            *p = v;
            if (e >= 0) {
                p += minor_step;
                e -= 2 * major;
            }
            p += major_step;
            e += 2 * minor;
        }
    }
    *p = v;
}

void RasterLine(const short seg[4])
{
    int dx = seg[2] - seg[0], dy = seg[3] - seg[1];
    int adx = abs(dx), ady = abs(dy);
    if (adx < LineTableSize && ady < LineTableSize && LineRoutineTable) {
        int32_t xstep = dx > 0 ? 1 : dx < 0 ? -1 : 0;
        int32_t rowstep = dy < 0 ? -RasterPitch : RasterPitch;
        LineRoutineTable[ady][adx](RasterRows[seg[1]] + seg[0], RasterValue, xstep, rowstep);
        return;
    }
    RasterLineLoop(seg);
}

// Calls put(x, y) for the pixels of the stepping rule from (x0, y0), the end
// pixel excluded: the major axis `major` times.
template <class Put> static void StepPixels(int x0, int y0, int x1, int y1, Put put)
{
    int dx = x1 - x0, dy = y1 - y0;
    int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    int adx = abs(dx), ady = abs(dy);
    bool xmajor = adx >= ady;
    int major = xmajor ? adx : ady, minor = xmajor ? ady : adx;
    int e = 2 * minor - major;
    int x = x0, y = y0;
    for (int k = 0; k < major; ++k) {
        put(x, y);
        if (e >= 0) {
            if (xmajor)
                y += sy;
            else
                x += sx;
            e -= 2 * major;
        }
        if (xmajor)
            x += sx;
        else
            y += sy;
        e += 2 * minor;
    }
}

static inline void Put(int x, int y)
{
    RasterRows[y][x] = RasterValue;
}

void RasterThickLine(const short seg[4])
{
    int x0 = seg[0], y0 = seg[1], x1 = seg[2], y1 = seg[3];
    int adx = abs(x1 - x0), ady = abs(y1 - y0);
    auto right = [](int x, int y) {
        Put(x, y);
        if (x + 1 < RasterWidth) Put(x + 1, y);
    };
    auto up = [](int x, int y) {
        Put(x, y);
        if (y + 1 < RasterHeight) Put(x, y + 1);
    };
    if (adx == 0 || ady == 0 || adx == ady) {
        // Vertical and diagonal lines take their companion to the right,
        // horizontal ones the row above; the end pixel is included.
        bool horizontal = ady == 0 && adx != 0;
        StepPixels(x0, y0, x1, y1, [&](int x, int y) { horizontal ? up(x, y) : right(x, y); });
        horizontal ? up(x1, y1) : right(x1, y1);
        return;
    }
    if (ady > adx)
        StepPixels(x0, y0, x1, y1, right);
    else
        StepPixels(x0, y0, x1, y1, up);
}

static bool BeyondSameEdge(const short seg[4], const int rect[4])
{
    auto code = [&](int x, int y) {
        return (x < rect[0] ? 1 : 0) | (x > rect[2] ? 2 : 0) | (y < rect[1] ? 4 : 0) |
               (y > rect[3] ? 8 : 0);
    };
    return (code(seg[0], seg[1]) & code(seg[2], seg[3])) != 0;
}

void RasterLineClipped(const short seg[4], const int rect[4])
{
    if (BeyondSameEdge(seg, rect)) return;
    auto put = [rect](int x, int y) {
        if (x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3]) Put(x, y);
    };
    StepPixels(seg[0], seg[1], seg[2], seg[3], put);
    if (seg[0] == seg[2] || seg[1] == seg[3]) put(seg[2], seg[3]);
}

void RasterThickLineClipped(const short seg[4], const int rect[4])
{
    if (BeyondSameEdge(seg, rect)) return;
    auto inside = [rect](int x, int y) {
        return x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3];
    };
    bool steep = abs(seg[3] - seg[1]) > abs(seg[2] - seg[0]);
    StepPixels(seg[0], seg[1], seg[2], seg[3], [&](int x, int y) {
        if (inside(x, y)) Put(x, y);
        int cx = steep ? x + 1 : x, cy = steep ? y : y + 1;
        if (inside(cx, cy)) Put(cx, cy);
    });
}

void RasterLineFixed(const short seg[4])
{
    int x0 = seg[0], y0 = seg[1], x1 = seg[2], y1 = seg[3];
    int dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    if (abs(dx) < abs(dy)) {
        int32_t step = FixedMul(FixedReciprocal(dy), (int32_t)((int64_t)dx * 65536));
        int32_t fx = (int32_t)((int64_t)x0 * 65536);
        int sy = dy > 0 ? 1 : -1;
        for (int y = y0; y != y1; y += sy, fx += step) Put(fx >> 16, y);
    } else {
        int32_t step = FixedMul(FixedReciprocal(dx), (int32_t)((int64_t)dy * 65536));
        int32_t fy = (int32_t)((int64_t)y0 * 65536);
        int sx = dx > 0 ? 1 : -1;
        for (int x = x0; x != x1; x += sx, fy += step) Put(x, fy >> 16);
    }
}

void FreeLineTable()
{
    if (LineRoutineTable) LineTableFree(LineRoutineTable);
    if (LineRoutineCells) LineTableFree(LineRoutineCells);
    LineRoutineTable = nullptr;
    LineRoutineCells = nullptr;
}
