// rects.cpp - pixel rectangles and bounding boxes.
#include "core/rects.h"

#include <algorithm>

// Builds, merges and tests pixel rectangles, and grows and applies 3-D boxes. Two ideas of
// emptiness run through it: an SRECT is judged by its upper corner alone, not by its valid flag,
// while a BBOX is judged by its valid flag. BoxOfPoints relies on the latter, clearing the flag so
// that GrowBox starts afresh from the first point.
int IsSrectEmpty(const SRECT* r)
{
    return r->xmax == 0 && r->ymax == 0;
}

int SrectsDisjoint(const SRECT* a, const SRECT* b)
{
    // Edges are inclusive, so rectangles that share one column or row are not disjoint: xmax 10
    // against xmin 10 overlaps.
    return b->xmax < a->xmin || a->xmax < b->xmin || b->ymax < a->ymin || a->ymax < b->ymin;
}

void RectAroundPoint(const int16_t xy[2], int w, int h, int margin, RECT* rect)
{
    rect->left = xy[0] - w / 2 - margin;
    rect->top = xy[1] - h / 2 - margin;
    // The extra 1 suits a RECT whose right edge is exclusive. For x = 100, w = 9 and margin 2 this
    // gives 94 to 107, which is 13 columns: 9 plus 2 on each side.
    rect->right = xy[0] + w / 2 + margin + 1;
    rect->bottom = xy[1] + h / 2 + margin + 1;
}

void SrectAroundPoint(const double xy[2], double r, SRECT* out)
{
    // Truncated before the sums: x = 10.7 and r = 3.9 become 10 and 3, giving 6 to 14 with the
    // extra pixel on each side.
    int x = (int)xy[0], y = (int)xy[1], ir = (int)r;
    out->xmin = (int16_t)(x - ir - 1);
    out->ymin = (int16_t)(y - ir - 1);
    out->xmax = (int16_t)(x + ir + 1);
    out->ymax = (int16_t)(y + ir + 1);
}

void UnionSrect(const SRECT* a, const SRECT* b, SRECT* out)
{
    if (IsSrectEmpty(a)) {
        *out = *b;
        return;
    }
    if (IsSrectEmpty(b)) {
        *out = *a;
        return;
    }
    // Built apart from *out, so out may be the same rectangle as a or b.
    SRECT u;
    u.xmin = std::min(a->xmin, b->xmin);
    u.ymin = std::min(a->ymin, b->ymin);
    u.xmax = std::max(a->xmax, b->xmax);
    u.ymax = std::max(a->ymax, b->ymax);
    u.valid = 1;
    *out = u;
}

void DpointBounds(const DPOINT* points, int n, RECT* rect)
{
    *rect = RECT{0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const DPOINT& p = points[i];
        if (i == 0) {
            *rect = RECT{p.x, p.y, p.x, p.y};
            continue;
        }
        // The explicit LONG lets std::min compare a RECT field with a point coordinate even if
        // their types differ.
        rect->left = std::min<LONG>(rect->left, p.x);
        rect->top = std::min<LONG>(rect->top, p.y);
        rect->right = std::max<LONG>(rect->right, p.x);
        rect->bottom = std::max<LONG>(rect->bottom, p.y);
    }
}

void DlineBounds(const DLINE* lines, int n, SRECT* rect)
{
    rect->xmin = rect->ymin = rect->xmax = rect->ymax = 0;
    // Set even when there are no lines; IsSrectEmpty still reports that result as empty because
    // its corners are zero.
    rect->valid = 1;
    for (int i = 0; i < n; ++i) {
        const DLINE& l = lines[i];
        int16_t x0 = std::min(l.x1, l.x2), x1 = std::max(l.x1, l.x2);
        int16_t y0 = std::min(l.y1, l.y2), y1 = std::max(l.y1, l.y2);
        if (i == 0) {
            rect->xmin = x0, rect->ymin = y0, rect->xmax = x1, rect->ymax = y1;
            continue;
        }
        rect->xmin = std::min(rect->xmin, x0);
        rect->ymin = std::min(rect->ymin, y0);
        rect->xmax = std::max(rect->xmax, x1);
        rect->ymax = std::max(rect->ymax, y1);
    }
}

void BoxOfPoints(const double (*points)[3], int n, BBOX* box)
{
    if (n <= 0) {
        *box = BBOX{0, {0, 0, 0}, {0, 0, 0}};
        return;
    }
    // Makes GrowBox take the first point as both corners; otherwise old contents of the box would
    // be merged in.
    box->valid = 0;
    for (int i = 0; i < n; ++i) GrowBox(box, points[i]);
}

void GrowBox(BBOX* box, const double* p)
{
    if (!box->valid) {
        for (int k = 0; k < 3; ++k) box->min[k] = box->max[k] = p[k];
        box->valid = 1;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        box->min[k] = std::min(box->min[k], p[k]);
        box->max[k] = std::max(box->max[k], p[k]);
    }
}

void ClampToBox(const BBOX* box, const double* p, double* out)
{
    // Each axis is held separately, and each p[k] is read before out[k] is written, so out may be
    // p itself. The valid flag is not looked at: a box made from no points sends every finite
    // point to the origin.
    for (int k = 0; k < 3; ++k)
        out[k] = p[k] < box->min[k] ? box->min[k] : p[k] > box->max[k] ? box->max[k] : p[k];
}
