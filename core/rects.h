// rects.h - small value operations on pixel rectangles (SRECT, inclusive
// edges) and integer rectangles (RECT), and on 3-D bounding boxes: the
// bounds of display lists, the rectangles erasing and picking test against,
// the boxes zoom extents are built from.
#pragma once

#include "core/view_types.h"

int IsSrectEmpty(const SRECT* r);  // xmax and ymax both 0
int SrectsDisjoint(const SRECT* a, const SRECT* b);
// left = x - w/2 - margin, top = y - h/2 - margin, right = x + w/2 + margin + 1,
// bottom = y + h/2 + margin + 1 (integer halves).
void RectAroundPoint(const int16_t xy[2], int w, int h, int margin, RECT* rect);
// x, y, r truncated toward zero: (x - r - 1, y - r - 1, x + r + 1, y + r + 1).
void SrectAroundPoint(const double xy[2], double r, SRECT* out);
// An empty rectangle takes the other (valid flag and all).
void UnionSrect(const SRECT* a, const SRECT* b, SRECT* out);
void DpointBounds(const DPOINT* points, int n, RECT* rect);     // all zero for n = 0
void DlineBounds(const DLINE* lines, int n, SRECT* rect);       // zeros for n = 0; valid 1 always
void BoxOfPoints(const double (*points)[3], int n, BBOX* box);  // n = 0: origin corners, valid 0
void GrowBox(BBOX* box, const double* p);
void ClampToBox(const BBOX* box, const double* p, double* out);
