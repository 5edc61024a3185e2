// display_bitmap.cpp - DIBToDisplayBitmap on a screen of more than 8 bits
// per pixel: the DIB goes straight into a compatible bitmap.
#include "render/display_bitmap.h"

HBITMAP DIBToDisplayBitmap(const DIB* dib, HPALETTE palette)
{
    if (!dib) return nullptr;
    return DIBToBitmap(dib, palette);
}
