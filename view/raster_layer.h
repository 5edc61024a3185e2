// raster_layer.h - drawing into a viewport's 8-bit back buffer: the current
// target and value, and lines.
//
// The target is one raster at a time: row y starts at RasterRows[y], and
// RasterRows[y + 1] == RasterRows[y] + RasterPitch.  No routine checks
// bounds: callers pass points inside the raster.
#pragma once

#include <cstdint>

extern uint8_t RasterValue;   // the byte written (a palette index)
extern uint8_t** RasterRows;  // row table of the target
extern int32_t RasterPitch;   // bytes from one row to the next
extern int RasterWidth;
extern int RasterHeight;
extern uint8_t* RasterBits;   // first byte of the pixel array

void SetRasterValue(uint8_t value);
// Both end pixels and every pixel between: short lines (both extents below
// LineTableSize) through the line table, longer ones through the loop; the
// pixels are the same either way.  seg = x0, y0, x1, y1.
void RasterLine(short seg[4]);
// The same pixels by the general stepping loop only.
void RasterLineLoop(short seg[4]);
// Releases the line table at shutdown (row block, then cell block).
void FreeLineTable();
