// raster_layer.h - drawing byte by byte into a viewport's 8-bit back
// buffer: the current target and value, pixels, the point marker and lines.
//
// The target is one raster at a time: row y starts at RasterRows[y], and
// RasterRows[y + 1] == RasterRows[y] + RasterPitch.  No routine checks
// bounds except where stated: callers pass pixels inside the raster (the
// projection code clips to the clipbox first).  Points and segments are
// 16-bit pixel pairs; a segment is x0, y0, x1, y1.
#pragma once

#include <cstdint>

struct VIEWPORT;

extern uint8_t RasterValue;   // the byte written (a palette index)
extern uint8_t** RasterRows;  // row table of the target
extern int32_t RasterPitch;   // bytes from one row to the next
extern int RasterWidth;
extern int RasterHeight;
extern uint8_t* RasterBits;  // first byte of the pixel array

// The viewport's back buffer becomes the target; the value becomes 0.
void SetRasterTarget(VIEWPORT* vp);
void SetRasterValue(uint8_t value);
void RasterPixel(const short xy[2]);
// A 5 x 5 square centred on the point: the border in the value, the inner
// 3 x 3 in 255; nothing within 3 pixels of the raster's edge.
void RasterMarker(const short xy[2]);
// Both end pixels and every pixel between: short lines (both extents below
// LineTableSize) through the line table, longer ones through the loop; the
// pixels are the same either way.
void RasterLine(const short seg[4]);
// The same pixels by the general stepping loop only.
void RasterLineLoop(const short seg[4]);
// Two pixels wide (grid lines): the companion pixel one column right of
// steep and vertical lines, one row up of flat and horizontal lines, only
// inside the raster.  Vertical, horizontal and diagonal lines include their
// end pixel, the others do not.
void RasterThickLine(const short seg[4]);
// Only the pixels inside rect (left, top, right, bottom, inclusive);
// nothing when both ends lie beyond the same edge.  Vertical and horizontal
// lines include the end pixel, the others do not.
void RasterLineClipped(const short seg[4], const int rect[4]);
// The thick stepping pattern, both pixels tested against rect, no end pixel.
void RasterThickLineClipped(const short seg[4], const int rect[4]);
// 16.16 fixed-point stepping along the longer extent, the end excluded
// (the renderer's lines); nothing for a zero-length line.
void RasterLineFixed(const short seg[4]);
// Releases the line table at shutdown (row block, then cell block).
void FreeLineTable();
