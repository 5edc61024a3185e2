// axisicon.h - the world-axes icon in the lower left corner of each
// viewport's back buffer: a line and a letter per axis, each in its own
// colour, nearest axis on top.
#pragma once

#include "core/view_types.h"

// Stores the colours and makes the three pens again (the old ones are
// deleted).
void SetAxisIconColors(COLORREF x, COLORREF y, COLORREF z);
void DeleteAxisIconPens();
// Draws the icon into the back buffer; nothing when an axis end cannot be
// projected.
void DrawAxisIcon(VIEWPORT* vp);
