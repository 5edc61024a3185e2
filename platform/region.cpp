// region.cpp - rectangle lists and the classic rectangle helpers.
#include "platform/region.h"

#include <algorithm>

namespace plat {

// Keeps areas as lists of rectangles whose right and bottom edges lie outside, and supplies the
// Win32 rectangle calls. Subtraction cuts rectangles into pieces, and addition builds on it: a new
// rectangle first loses what the region already covers, so lists built that way do not overlap.
// The Region functions leave empty results out of their lists. The Win32 calls check for null
// pointers and share the same intersection, union and emptiness helpers.
RECT RectIntersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (RectIsEmpty(r)) return RECT{0, 0, 0, 0};
    return r;
}

RECT RectUnion(const RECT& a, const RECT& b)
{
    // An empty rectangle must not contribute its coordinates: {0,0,0,0} joined with {10,10,20,20}
    // would otherwise stretch to {0,0,20,20}.
    if (RectIsEmpty(a)) return RectIsEmpty(b) ? RECT{0, 0, 0, 0} : b;
    if (RectIsEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

Region RegionFromRect(const RECT& r)
{
    Region rg;
    if (!RectIsEmpty(r)) rg.rects.push_back(r);
    return rg;
}

RECT RegionBounds(const Region& rg)
{
    // RectUnion ignores this empty start, so an empty region yields all zeros.
    RECT b{0, 0, 0, 0};
    for (const RECT& r : rg.rects) b = RectUnion(b, r);
    return b;
}

bool RegionContains(const Region& rg, int x, int y)
{
    // Edges are half-open: {0,0,10,10} contains x = 9 but not x = 10, so a point on a shared edge
    // belongs to one neighbour only.
    for (const RECT& r : rg.rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

void RegionOffset(Region& rg, int dx, int dy)
{
    for (RECT& r : rg.rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

void RegionIntersectRect(Region& rg, const RECT& clip)
{
    std::vector<RECT> out;
    out.reserve(rg.rects.size());
    for (const RECT& r : rg.rects) {
        RECT i = RectIntersect(r, clip);
        if (!RectIsEmpty(i)) out.push_back(i);
    }
    rg.rects.swap(out);
}

// Splits r minus cut into at most four pieces: full-width bands above and
// below, and the side pieces within the cut's rows.
static void SubtractInto(const RECT& r, const RECT& cut, std::vector<RECT>& out)
{
    // Working with the overlap keeps the pieces inside r when the cut overhangs it. Cutting
    // {3,3,6,6} from {0,0,10,10} leaves {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}, with a
    // total area of 91.
    RECT i = RectIntersect(r, cut);
    if (RectIsEmpty(i)) {
        out.push_back(r);
        return;
    }
    if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
    if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
}

void RegionSubtractRect(Region& rg, const RECT& cut)
{
    if (RectIsEmpty(cut) || rg.rects.empty()) return;
    std::vector<RECT> out;
    out.reserve(rg.rects.size() + 4);
    for (const RECT& r : rg.rects) SubtractInto(r, cut, out);
    rg.rects.swap(out);
}

// The two arguments must be different objects, because rg's list is replaced while other's is
// being walked.
void RegionSubtract(Region& rg, const Region& other)
{
    for (const RECT& r : other.rects) RegionSubtractRect(rg, r);
}

// Existing rectangles stay as they are and only the uncovered rest is appended. Adding {5,0,15,10}
// to {0,0,10,10} appends {10,0,15,10}. Neighbours are not merged, so the list can grow.
void RegionAddRect(Region& rg, const RECT& r)
{
    if (RectIsEmpty(r)) return;
    Region piece = RegionFromRect(r);
    RegionSubtract(piece, rg);
    rg.rects.insert(rg.rects.end(), piece.rects.begin(), piece.rects.end());
}

void RegionAdd(Region& rg, const Region& other)
{
    for (const RECT& r : other.rects) RegionAddRect(rg, r);
}

// Intersects every pair; if neither input overlaps itself, the result does not either.
Region RegionIntersect(const Region& a, const Region& b)
{
    Region out;
    for (const RECT& ra : a.rects)
        for (const RECT& rb : b.rects) {
            RECT i = RectIntersect(ra, rb);
            if (!RectIsEmpty(i)) out.rects.push_back(i);
        }
    return out;
}

long long RegionArea(const Region& rg)
{
    long long a = 0;
    // Widened before multiplying so that large areas do not overflow. Overlapping rectangles would
    // be counted twice.
    for (const RECT& r : rg.rects) a += (long long)(r.right - r.left) * (r.bottom - r.top);
    return a;
}

}  // namespace plat

using plat::RectIsEmpty;

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom)
{
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect)
{
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL CopyRect(LPRECT dst, const RECT* src)
{
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rect)
{
    // A null pointer counts as empty.
    return !rect || RectIsEmpty(*rect);
}

BOOL EqualRect(const RECT* a, const RECT* b)
{
    if (!a || !b) return FALSE;
    // Compares coordinates, so two empty rectangles at different places are not equal.
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL PtInRect(const RECT* rect, POINT p)
{
    return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

// FALSE means either a null argument, which leaves dst alone, or no overlap, which sets it to
// zeros. dst may be a or b, since the result is computed before it is stored.
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b)
{
    if (!dst || !a || !b) return FALSE;
    *dst = plat::RectIntersect(*a, *b);
    return !RectIsEmpty(*dst);
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b)
{
    if (!dst || !a || !b) return FALSE;
    *dst = plat::RectUnion(*a, *b);
    return !RectIsEmpty(*dst);
}

BOOL OffsetRect(LPRECT rect, int dx, int dy)
{
    if (!rect) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

// Moves all four edges, so the width changes by twice dx: {10,10,20,20} by (2,3) becomes
// {8,7,22,23}. Negative values shrink, and large ones can make the edges cross.
BOOL InflateRect(LPRECT rect, int dx, int dy)
{
    if (!rect) return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}
