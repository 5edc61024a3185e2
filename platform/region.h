// region.h - regions as short lists of disjoint rectangles.
//
// Visible regions, update regions and clip regions are all Regions.  Only a
// handful of windows are ever visible at once, so subtraction by splitting
// rectangles is ample; no banding or coalescing is attempted.
#pragma once

#include "platform/win.h"

#include <vector>

namespace plat {

struct Region {
    std::vector<RECT> rects;  // pairwise disjoint, none empty
};

inline bool RectIsEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
RECT RectIntersect(const RECT& a, const RECT& b);
RECT RectUnion(const RECT& a, const RECT& b);  // bounding box; empty inputs ignored
inline RECT MakeRect(int l, int t, int r, int b)
{
    return RECT{l, t, r, b};
}

Region RegionFromRect(const RECT& r);
inline bool RegionIsEmpty(const Region& rg)
{
    return rg.rects.empty();
}
RECT RegionBounds(const Region& rg);
bool RegionContains(const Region& rg, int x, int y);
void RegionOffset(Region& rg, int dx, int dy);
void RegionIntersectRect(Region& rg, const RECT& r);
void RegionSubtractRect(Region& rg, const RECT& r);
void RegionSubtract(Region& rg, const Region& other);
void RegionAddRect(Region& rg, const RECT& r);  // union
void RegionAdd(Region& rg, const Region& other);
Region RegionIntersect(const Region& a, const Region& b);
long long RegionArea(const Region& rg);

}  // namespace plat
