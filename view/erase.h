// erase.h - taking temporary pictures away again.
//
// Rubber bands, drag previews and tracking marks are drawn on the viewport
// windows and grow each viewport's dirty rectangle; one copy of that
// rectangle from the back buffer erases them.  When selected objects move,
// the back buffer itself loses them: the area they covered is cleared and
// the other objects overlapping it are painted again from their display
// lists, without a regeneration.
#pragma once

#include "document/object.h"
#include "core/view_types.h"

// Fills columns l..r of rows t..b of the back buffer with the background
// index.  A right edge beyond the buffer is reported and nothing is erased;
// rows beyond it are reported and skipped; columns and rows before 0 are
// left out.  Nothing for a disabled viewport.
void EraseRect(VIEWPORT* vp, int l, int t, int r, int b);
// Refills the back buffer from the display lists, without the selected objects.
void RepaintViewportBuffer(VIEWPORT* vp);
// The same for every viewport, then the selected objects on top.
void RepaintAllViewportBuffers();
// Removes the selected objects from every enabled viewport's back buffer.
void EraseRestore();
// Erases everything drawn on the windows since the last erase.
void EraseDynamicDraw();

// Draws on one viewport's window: 0 stops the round.
typedef int (*DYNAMICDRAWFN)(VIEWPORT* vp, void* data);
// Erases, then lets the callback draw on the window of vp and of every other
// enabled viewport (a NULL callback counts as 1).
void DynamicDraw(VIEWPORT* vp, DYNAMICDRAWFN callback, void* data);
// Erases, then draws every selected object as the transform would leave it
// (its class's DrawTransformed) on the window of vp and of every other
// enabled viewport.
void DynamicDrawSelected(VIEWPORT* vp, INTERRUPTFN interrupt, POINTMAPFN map, void* mapdata,
                         int kind, int mirrored, DYNAMICDRAWFN callback, void* data);
