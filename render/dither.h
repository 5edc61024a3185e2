// dither.h - stretching 8-bit bitmaps and turning full-colour bitmaps into
// indices of the shading and cube palettes (palette.h), for 8-bit back
// buffers and 256-colour screens.
//
// Rows are stored-row indices (dib.h).  Rectangles are inclusive on all four
// sides.  None of these touch the destination's colour table: callers give it
// the matching table first (SetDIBShadeColors or SetDIBCubeColors).
#pragma once

#include "render/dib.h"

#include <cstdint>

// The 8 x 8 ordered-dither thresholds (0..252), indexed [row & 7][column & 7].
extern const uint8_t DitherMatrix[8][8];

// Nearest-pixel copy of the real source rectangle (x0, y0)-(x1, y1) onto
// destination columns dx0..dx1 of rows dy0..dy1; both DIBs 8-bit, else
// nothing.  A sample outside the source prints a message and ends that
// destination row; a destination range outside the destination is refused.
void StretchDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows, double x0,
                double y0, double x1, double y1, int dx0, int dy0, int dx1, int dy1);
// The same with destination rows taken from dy1 down to dy0.
void InvertStretchDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows, double x0,
                      double y0, double x1, double y1, int dx0, int dy0, int dx1, int dy1);

// Any depth GetDIBRowPixel reads into an 8-bit DIB of the same size:
// R + ((r + g + b) div 3) x 63 div 255.
void GrayShadeDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows);

// 24-bit source, 8-bit destination of the same size.  Missing arguments or a
// size mismatch: nothing, silently.  Wrong depths: a message (none for the
// quantizer).  Rows and columns outside the image: a beep and a warning each.
void GrayScaleDIBRect(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows,
                      const RECT* rect);
void GrayScaleDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows);
// Six levels a component onto the cube palette.
void OrderedDitherDIBRect(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows,
                          const RECT* rect);
void OrderedDitherDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows);
// Greys onto the grey ramp, colours dithered onto the shading palette's cube.
void GrayOrderedDitherDIBRect(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows,
                              const RECT* rect);
void GrayOrderedDitherDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows);
// Greys onto the ramp, the six dark system colours onto 1..6, the rest
// rounded onto the shading palette's cube.
void GrayQuantizeDIBRect(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows,
                         const RECT* rect);
void GrayQuantizeDIB(const DIB* src, uint8_t** src_rows, DIB* dst, uint8_t** dst_rows);

// A device bitmap for the screen: DIBToBitmap, except that a 24-bit DIB on an
// 8-bit display is first grey-quantized onto the shading palette.
HBITMAP DIBToDisplayBitmap(const DIB* dib, HPALETTE palette);
// A new 8-bit DIB on the cube palette showing the colour dithered; NULL when
// out of memory.
DIB* DitheredColorDIB(int width, int height, int red, int green, int blue);
