// palalloc.h - every block the palettes take from the heap (records, button
// strings, picture strips and the other DIBs they make, file buffers) comes
// through PaletteAlloc, so a test can make any one of them fail.  Blocks are
// zero-filled and returned with free().
#pragma once

#include "render/dib.h"

#include <cstddef>

extern void* (*PaletteAlloc)(size_t bytes);

// A heap copy of the text ("" for null); null when memory runs out.
char* PaletteStrDup(const char* text);
// As CreateDIB, WidenDIB and ConvertDIBTo24, with the block from
// PaletteAlloc.
DIB* PaletteCreateDIB(int width, int height, int bits);
DIB* PaletteWidenDIB(const DIB* dib, int n, int red, int green, int blue);
DIB* PaletteConvertDIBTo24(const DIB* dib);
