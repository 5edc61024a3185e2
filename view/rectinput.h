// rectinput.h - rectangle input steps: a rectangle standing on a base line,
// and one from three points.  Each returns 1 with the rectangle (frame
// origin at the first corner, width along x, height along y, both signed as
// picked), or 0 when cancelled or degenerate.
#pragma once

#include "core/frames.h"

// "First corner" (free), "Other corner" in the plane through it parallel
// to its construction plane: width and height are the other corner's
// coordinates along that plane's axes; either below 1e-10 fails.
int GetCornerRect(RECTREC* rect);
// A base line (GetPlanarLine with its default prompts), then "Height of
// rectangle" along the normal of the base line's plane from its end; the
// frame's y axis is that normal.  Heights below 1e-6 fail.
int GetVerticalRect(RECTREC* rect);
// "First point" and "Second point" (GetLine) give the first edge, "Third
// point" the side and the height.  A third point on the first edge's line,
// or a height below 1e-6, fails.
int Get3PtRect(RECTREC* rect);
