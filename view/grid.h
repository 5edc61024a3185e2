// grid.h - the construction grid of a viewport: 3-D segments built in the
// viewport's construction plane (every thickfreq-th line thick, the two
// axes apart), projected into screen lines at each regeneration and drawn
// into the back buffer in the grid colours.
#pragma once

#include "core/view_types.h"

// Rebuilds the segments: 1, or 0 after "Error allocating grid memory\n"
// (the viewport is then without grid lines).
int BuildGrid(VIEWPORT* vp);
// Frees the grid arrays.
void FreeGrid(VIEWPORT* vp);
// Projects the shown parts into screen lines (visible counts).
void ProjectGrid(VIEWPORT* vp);
// Draws the projected lines: thin lines one pixel wide, thick lines and the
// axes two; the Clipped form keeps to rect (left, top, right, bottom,
// inclusive).
void DrawGrid(VIEWPORT* vp);
void DrawGridClipped(VIEWPORT* vp, const int rect[4]);
