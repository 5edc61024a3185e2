// display_bitmap.h - a screen-compatible copy of a DIB for blitting.
#pragma once

#include "platform/win.h"
#include "render/dib.h"

// A new device bitmap compatible with the screen holding the DIB's picture,
// made with the palette selected and realised in the screen context.  The
// caller deletes it.  Null when the screen context or the bitmap cannot be
// had.  Only the true-colour screen is handled here; an 8-bit screen takes
// the same path until its conversion onto the shading palette exists.
HBITMAP DIBToDisplayBitmap(const DIB* dib, HPALETTE palette);
