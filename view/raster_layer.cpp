// raster_layer.cpp - lines into the 8-bit back buffers.
//
// The stepping loop is integer midpoint stepping along the major axis: the
// decision term starts at 2*minor - major, a minor step is taken (and 2*major
// subtracted) whenever it is zero or more before the move, and it gains
// 2*minor per pixel.  It sets the same pixels as the line table's rule, so a
// line does not change when it crosses the table's size limit.
#include "view/raster_layer.h"

#include "raster/line_table.h"

#include <cstdlib>

uint8_t RasterValue = 0;
uint8_t** RasterRows = nullptr;
int32_t RasterPitch = 0;
int RasterWidth = 0;
int RasterHeight = 0;
uint8_t* RasterBits = nullptr;

void SetRasterValue(uint8_t value) { RasterValue = value; }

void RasterLineLoop(short seg[4])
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

void RasterLine(short seg[4])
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

void FreeLineTable()
{
    if (LineRoutineTable) LineTableFree(LineRoutineTable);
    if (LineRoutineCells) LineTableFree(LineRoutineCells);
    LineRoutineTable = nullptr;
    LineRoutineCells = nullptr;
}
