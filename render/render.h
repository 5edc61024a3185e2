// render.h - the Render command: the active viewport rendered into a new
// 24-bit picture by the scan-line renderer, band by band from the top of
// the image down, with optional supersampling.  The picture opens in a
// display window and grows there as bands finish; Escape stops the render
// between two bands.
//
// Bands are drawn side by side on the worker pool, each into a band record
// of its own (z buffer, band bitmap, fragment store, scratch arrays,
// messages); lights, shadow maps and textures are made once before the
// first band and only read by them.  The user-interface thread copies the
// finished bands into the picture in order from the top, repaints after
// each, polls Escape before each and prints each band's messages in band
// order, so the picture and the console text do not depend on how many
// workers ran.
#pragma once

#include "platform/win.h"
#include "render/dib.h"

#include <cstdint>

struct VIEWPORT;

// Command: renders the active viewport.  0 without one (nothing printed),
// else RenderViewport's answer.
int Render();
// 1 when the render ran to its end or was stopped with Escape, 0 when
// nothing was rendered (no items, a size out of range, a failed depth
// range, memory).  The viewport record is the same before and after.
int RenderViewport(VIEWPORT* vp);

// The image rows of the bands of a rendered height, from the top down:
// consecutive bands share one row; the band that reaches row 0 is the
// last.  spans[k] = {ystart, yend}; the count (at most max written).
int PlanRenderBands(int rendered_height, int band_height, int32_t (*spans)[2], int max);

// Output rows first .. first + rows - 1 as the rounded means of the band's
// (2f + 1)-square blocks, 2f band rows and columns apart (f = 1 or 2).
void DownsampleBand(DIB* output, int first, int rows, const DIB* band, int f);

// The display window of the last render that opened one (null before
// the next render opens its own or when it opened none).
extern HWND LastRenderWindow;

// The test that stops a render before a band (EscapePressed; tests put
// their own).
extern int (*RenderEscapePoll)();
