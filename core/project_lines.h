// project_lines.h - a batch of 3-D line segments projected into pixel
// segments of one viewport's back buffer: cut at the near clipping distance
// in perspective views, rejected when wholly outside, clipped to the
// buffer, rounded to whole pixels and stored top end (smaller y) first.
#pragma once

#include "core/view_types.h"

// segments: n records of (x1, y1, z1, x2, y2, z2) in world coordinates;
// out must hold n entries.  *count becomes the number written.  Uses the
// current ScreenYFactor.  A viewport without a back buffer shows the message
// box "bmwidth or bmheight <= 0" and writes nothing.
void ProjectLinesToScreen(const VIEWPORT* vp, const double (*segments)[6], DLINE* out, int n,
                          int* count);
