// Pixel rectangles, bounding boxes and display-list chains.
#include "view/dlist.h"
#include "core/rects.h"

#include <gtest/gtest.h>

namespace rects_dlist_test {

namespace {

// The casts let plain int arguments fill the 16-bit fields, since braces would otherwise reject
// the narrowing.
SRECT S(int x0, int y0, int x1, int y1, int valid = 1)
{
    return SRECT{(int16_t)x0, (int16_t)y0, (int16_t)x1, (int16_t)y1, (int16_t)valid};
}

// The valid flag counts too, so a test that doesn't care about it copies the result's own flag
// into the expected rectangle.
bool Same(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax &&
           a.valid == b.valid;
}

TEST(Rects, UnionEmptinessAndDisjointness)
{
    // In the third case both inputs carry valid 0 but have an extent, and their union comes out
    // with valid 1.
    struct {
        SRECT a, b, u;
    } cases[] = {
        {S(0, 0, 0, 0, 0), S(3, 4, 5, 6, 0),
         S(3, 4, 5, 6, 0)},  // empty takes the other, valid flag and all
        {S(3, 4, 5, 6), S(0, 0, 0, 0, 1), S(3, 4, 5, 6)},
        {S(3, 4, 5, 6, 0), S(-2, 5, 4, 9, 0), S(-2, 4, 5, 9, 1)},
        {S(5, 0, 7, 0), S(1, 1, 2, 2), S(1, 0, 7, 2)},  // ymax 0 alone is not empty
    };
    for (auto& c : cases) {
        SRECT u;
        UnionSrect(&c.a, &c.b, &u);
        EXPECT_TRUE(Same(u, c.u));
    }
    // a and c overlap in y, but c starts at x 11, one column past a's inclusive edge at 10.
    SRECT a = S(0, 0, 10, 10), b = S(10, 10, 20, 20), c = S(11, 0, 20, 5);
    EXPECT_FALSE(SrectsDisjoint(&a, &b));  // touching corners share a pixel
    EXPECT_TRUE(SrectsDisjoint(&a, &c));
    // A nonzero minimum doesn't matter here: both maxima are zero, and that makes it empty. The
    // cast allows taking the address of a temporary, which lives until the statement ends.
    EXPECT_TRUE(IsSrectEmpty(&(const SRECT&)S(4, 4, 0, 0)));
}

TEST(Rects, AroundPoints)
{
    const int16_t xy[2] = {10, 20};
    RECT r;
    RectAroundPoint(xy, 5, 4, 1, &r);
    // Width 5 halves to 2, so the left edge is 10 - 2 - 1 = 7. The extra 1 on the right and bottom
    // makes those edges exclusive.
    EXPECT_EQ(r.left, 10 - 2 - 1);
    EXPECT_EQ(r.top, 20 - 2 - 1);
    EXPECT_EQ(r.right, 10 + 2 + 1 + 1);
    EXPECT_EQ(r.bottom, 20 + 2 + 1 + 1);
    // With integer halves and right exclusive, an odd width covers w + 2 margin
    // columns and an even one w + 2 margin + 1.
    for (int w : {4, 5, 6, 7}) {
        RectAroundPoint(xy, w, w, 2, &r);
        // Widths 4 and 5 both halve to 2 and span 6 to 15, which is 9 columns.
        EXPECT_EQ(r.right - r.left, w + 4 + (w % 2 ? 0 : 1)) << w;
    }
    SRECT s;
    const double p[2] = {10.9, -3.7};
    SrectAroundPoint(p, 2.8, &s);
    // The centre is truncated toward zero to (10, -3), and the box reaches 3 pixels to each side.
    EXPECT_TRUE(Same(s, SRECT{7, -6, 13, 0, s.valid}));
}

TEST(Rects, BoundsOfLinesAndPoints)
{
    DLINE lines[] = {{5, 2, 9, 7}, {12, 3, 1, 4}};
    SRECT s;
    DlineBounds(lines, 2, &s);
    // The second line runs right to left, so its x2 supplies the minimum 1 and its x1 the maximum
    // 12.
    EXPECT_TRUE(Same(s, S(1, 2, 12, 7)));
    DlineBounds(lines, 0, &s);
    EXPECT_TRUE(Same(s, S(0, 0, 0, 0, 1)));
    EXPECT_TRUE(IsSrectEmpty(&s));
    DPOINT pts[] = {{4, 9}, {-2, 3}, {7, 5}};
    RECT r;
    DpointBounds(pts, 3, &r);
    EXPECT_EQ(r.left, -2);
    EXPECT_EQ(r.top, 3);
    // Unlike RectAroundPoint, the right and bottom edges here are the largest coordinates
    // themselves, not one past them.
    EXPECT_EQ(r.right, 7);
    EXPECT_EQ(r.bottom, 9);
    DpointBounds(pts, 0, &r);
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
}

TEST(Boxes, OfPointsGrowAndClamp)
{
    const double pts[][3] = {{1, 5, -2}, {-3, 2, 4}, {0, 7, 1}};
    BBOX box;
    BoxOfPoints(pts, 3, &box);
    EXPECT_EQ(box.valid, 1);
    EXPECT_EQ(box.min[0], -3);
    EXPECT_EQ(box.max[1], 7);
    EXPECT_EQ(box.min[2], -2);
    BoxOfPoints(pts, 0, &box);
    EXPECT_EQ(box.valid, 0);
    const double p[3] = {9, -9, 0.5};
    // Growing an invalid box must start afresh from the point, so minimum and maximum both become
    // 9.
    GrowBox(&box, p);
    EXPECT_EQ(box.valid, 1);
    EXPECT_EQ(box.min[0], 9);
    EXPECT_EQ(box.max[0], 9);
    BoxOfPoints(pts, 3, &box);
    double q[3];
    ClampToBox(&box, p, q);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 2);
    EXPECT_EQ(q[2], 0.5);
}

TEST(Dlists, ChainsHoldOneListPerViewportNewestFirst)
{
    // These addresses are made-up keys that point to no real viewport, so the chain functions may
    // compare them but must not dereference them.
    VIEWPORT* a = (VIEWPORT*)0x1000;
    VIEWPORT* b = (VIEWPORT*)0x2000;
    DLIST* chain = nullptr;
    DLIST* la = FindOrNewDlist(&chain, a, kDlistInitialLines, 0);
    DLIST* lb = FindOrNewDlist(&chain, b, kDlistInitialLines, 0);
    ASSERT_TRUE(la && lb);
    EXPECT_EQ(chain, lb);
    // The list for a already exists, so the sizes 5 and 5 are ignored and its capacity stays 100.
    EXPECT_EQ(FindOrNewDlist(&chain, a, 5, 5), la);
    EXPECT_EQ(FindDlist(chain, a), la);
    EXPECT_EQ(la->maxlines, 100);
    EXPECT_EQ(la->points, nullptr);
    // Closing one viewport frees exactly its list.
    FreeDlistForViewport(&chain, b);
    EXPECT_EQ(chain, la);
    // The freed list was the head, so its successor must lose its back link as well as become the
    // new head.
    EXPECT_EQ(la->prev, nullptr);
    EXPECT_EQ(FindDlist(chain, b), nullptr);
    FreeDlistForViewport(&chain, b);  // nothing to free
    FreeDlists(&chain);
    EXPECT_EQ(chain, nullptr);
}

TEST(Dlists, GrowthAndShrinking)
{
    DLIST* chain = nullptr;
    DLIST* d = NewDlist(&chain, nullptr, kDlistInitialLines, 0);
    for (int i = 0; i < 100; ++i) {
        DLINE l{(int16_t)i, 0, 0, 0};
        ASSERT_EQ(AddDline(d, &l), 1);
    }
    EXPECT_EQ(d->maxlines, 100);
    DLINE l{100, 0, 0, 0};
    ASSERT_EQ(AddDline(d, &l), 1);
    // The 101st line finds the storage full, and capacity grows by 10000 from 100.
    EXPECT_EQ(d->maxlines, 10100);
    EXPECT_EQ(d->numlines, 101);
    EXPECT_EQ(d->lines[100].x1, 100);
    ASSERT_EQ(AddDlineCallback(1, 2, 3, 4, 0.25, 0.5, d), 1);
    EXPECT_EQ(d->lines[101].y2, 4);
    DPOINT p{3, 4};
    ASSERT_EQ(AddDpoint(d, &p), 1);
    // The list began without point storage, so the first point allocates a whole step of 10000.
    EXPECT_EQ(d->maxpoints, 10000);
    ASSERT_EQ(ShrinkDlist(d), 1);
    // Shrinking cuts capacity to what is in use: 101 lines plus the one from the callback, and a
    // single point.
    EXPECT_EQ(d->maxlines, 102);
    EXPECT_EQ(d->maxpoints, 1);
    ClearDlistContents(d);
    EXPECT_EQ(d->numlines, 0);
    EXPECT_EQ(d->maxlines, 102);  // storage stays
    // A list left empty is freed down to nothing.
    ASSERT_EQ(ShrinkDlist(d), 1);
    EXPECT_EQ(d->lines, nullptr);
    EXPECT_EQ(d->points, nullptr);
    EXPECT_EQ(d->maxlines + d->maxpoints, 0);
    FreeDlists(&chain);
}

}  // namespace

}  // namespace rects_dlist_test
