// viewdrag.h - turning, panning and zooming a view by dragging the mouse:
// with the right button at any time, or with the left one after the
// transparent commands zm, rm and pan; and the pause loop that keeps a
// temporary picture on screen while the views may still be changed.
//
// Each drag captures the mouse to the viewport window and regenerates the
// view on every move.  It ends when a button goes up or the capture is
// lost; paints are dispatched meanwhile, a quit is posted again at the end,
// other input is dropped and other messages are posted back in order.
#pragma once

#include "core/view_types.h"

// From the viewport window's right-button press at (x, y): Shift pans,
// Ctrl zooms, both do nothing; neither pans a parallel view that looks
// along the construction plane's normal and turns any other.  The
// result of the final regeneration.
int RightDragView(VIEWPORT* vp, int x, int y);
// The drag loops from the window pixel where the button went down.
void RotateDrag(VIEWPORT* vp, int x, int y);
void PanDragParallel(VIEWPORT* vp, int x, int y);
void PanDragPerspective(VIEWPORT* vp, int x, int y);
void ZoomDragParallel(VIEWPORT* vp, int x, int y);
void ZoomDragPerspective(VIEWPORT* vp, int x, int y);

// zm, rm, pan: 1, or 0 when the press was cancelled.
int ZoomDragCommand();
int RotateDragCommand();
int PanDragCommand();

// 0 for Enter; -1 for Escape, "!", a quit (posted again) or no viewport.
// Typed words run as transparent commands meanwhile.
int ViewPauseLoop();
