// hittest.cpp - pixel hit tests of display lines, points and rectangles.
#include "view/hittest.h"

#include "view/draw.h"
#include "view/projection.h"

#include <cmath>

namespace {

// Projects the point onto the line's carrier and clamps the parameter t to 0..1, so past an end
// the distance is to that end. For the line (0,0)-(10,0) and the point (13,4), t = 1.3 becomes 1,
// the foot is (10,0) and the result 9 + 16 = 25.
double SegmentDistance2(double px, double py, const DLINE& l)
{
    double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
    double len2 = dx * dx + dy * dy;
    double fx = l.x1, fy = l.y1;
    // Ends are whole pixels, so a line with any length has len2 of at least 1. A line whose ends
    // coincide skips the division by zero and keeps its first end as the foot.
    if (len2 >= 1e-15) {
        double t = ((px - l.x1) * dx + (py - l.y1) * dy) / len2;
        if (t < 0) t = 0;
        if (t > 1) t = 1;
        fx = l.x1 + t * dx;
        fy = l.y1 + t * dy;
    }
    return (px - fx) * (px - fx) + (py - fy) * (py - fy);
}

// One bit for each side the point lies beyond: 1 and 2 for below min and above max in x, 4 and 8
// the same in y. Zero means inside or on an edge. With a rectangle from (0,0) to (10,10), the
// point (12,-1) gives 2 | 4 = 6.
int OutcodeHittest(double x, double y, const double* min, const double* max)
{
    return (x < min[0]) | (x > max[0]) << 1 | (y < min[1]) << 2 | (y > max[1]) << 3;
}

// Sign of the turn a -> b -> c.
int TurnHittest(double ax, double ay, double bx, double by, double cx, double cy)
{
    double v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return (v > 0) - (v < 0);
}

// Only a bounding box check, so it means "on the segment" only when c is already known to be
// collinear with ab. SegmentsMeet calls it after a zero turn for that reason.
int OnSegment(double ax, double ay, double bx, double by, double cx, double cy)
{
    return fmin(ax, bx) <= cx && cx <= fmax(ax, bx) && fmin(ay, by) <= cy && cy <= fmax(ay, by);
}

// Closed segments ab and cd meet.
int SegmentsMeet(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                 double dy)
{
    int d1 = TurnHittest(cx, cy, dx, dy, ax, ay), d2 = TurnHittest(cx, cy, dx, dy, bx, by);
    int d3 = TurnHittest(ax, ay, bx, by, cx, cy), d4 = TurnHittest(ax, ay, bx, by, dx, dy);
    // Each segment's ends lie strictly on opposite sides of the other, a proper crossing. A zero
    // turn makes a product 0 and falls to the tests below, which catch touching ends and collinear
    // overlaps.
    if (d1 * d2 < 0 && d3 * d4 < 0) return 1;
    if (d1 == 0 && OnSegment(cx, cy, dx, dy, ax, ay)) return 1;
    if (d2 == 0 && OnSegment(cx, cy, dx, dy, bx, by)) return 1;
    if (d3 == 0 && OnSegment(ax, ay, bx, by, cx, cy)) return 1;
    if (d4 == 0 && OnSegment(ax, ay, bx, by, dx, dy)) return 1;
    return 0;
}

}  // namespace

int HitTestDlines(const double* point, double radius, const DLINE* lines, int n, int nearest,
                  double* d2)
{
    if (!lines) return -1;
    double px = point[0], py = point[1], r2 = radius * radius;
    int best = -1;
    double bestd = 0;
    for (int i = 0; i < n; ++i) {
        const DLINE& l = lines[i];
        // Both ends beyond the radius on one side: the line cannot come near.
        if ((l.x1 > px + radius && l.x2 > px + radius) ||
            (l.x1 < px - radius && l.x2 < px - radius) ||
            (l.y1 > py + radius && l.y2 > py + radius) ||
            (l.y1 < py - radius && l.y2 < py - radius))
            continue;
        double d = SegmentDistance2(px, py, l);
        if (d > r2) continue;
        // The strict comparison lets the earlier line keep a tie.
        if (best < 0 || d < bestd) best = i, bestd = d;
        if (!nearest) break;
    }
    // On a miss *d2 is left as it was, so callers must look at the index first.
    if (best >= 0 && d2) *d2 = bestd;
    return best;
}

int DlinesCrossRect(const double* min, const double* max, const DLINE* lines, int n)
{
    if (!lines) return -1;
    for (int i = 0; i < n; ++i) {
        const DLINE& l = lines[i];
        int c1 = OutcodeHittest(l.x1, l.y1, min, max), c2 = OutcodeHittest(l.x2, l.y2, min, max);
        // A shared bit puts both ends beyond the same side, so no part of the line can reach the
        // rectangle.
        if (c1 & c2) continue;
        if (c1 == 0 || c2 == 0) return i;
        const double e[4][4] = {{min[0], min[1], max[0], min[1]},
                                {max[0], min[1], max[0], max[1]},
                                {max[0], max[1], min[0], max[1]},
                                {min[0], max[1], min[0], min[1]}};
        // Both ends are outside on different sides, which still doesn't prove a crossing. With a
        // rectangle from (0,0) to (10,10), the line (-5,5)-(5,20) has codes 1 and 8 but passes the
        // corner at (0,12.5), so the edges must be tested.
        for (const auto& s : e)
            if (SegmentsMeet(l.x1, l.y1, l.x2, l.y2, s[0], s[1], s[2], s[3])) return i;
    }
    return -1;
}

int DlinesCrossPolygon(const double* min, const double* max, const double (*polygon)[2],
                       int corners, const DLINE* lines, int n)
{
    if (!lines || !polygon || corners < 2) return -1;
    for (int i = 0; i < n; ++i) {
        const DLINE& l = lines[i];
        // Lines outside min..max are dropped before any edge is looked at, so the rectangle has to
        // enclose the polygon or real crossings are lost.
        if (fmax(l.x1, l.x2) < min[0] || fmin(l.x1, l.x2) > max[0] || fmax(l.y1, l.y2) < min[1] ||
            fmin(l.y1, l.y2) > max[1])
            continue;
        for (int k = 0; k < corners; ++k) {
            const double* a = polygon[k];
            // The modulo closes the polygon: with 4 corners, k = 3 joins corner 3 to corner 0.
            const double* b = polygon[(k + 1) % corners];
            if (SegmentsMeet(l.x1, l.y1, l.x2, l.y2, a[0], a[1], b[0], b[1])) return i;
        }
    }
    return -1;
}

int DlinesInRegion(HRGN region, const DLINE* lines, int n)
{
    if (!region || !lines) return -1;
    for (int i = 0; i < n; ++i)
        if (PtInRegion(region, lines[i].x1, lines[i].y1) ||
            PtInRegion(region, lines[i].x2, lines[i].y2))
            return i;
    return -1;
}

int RectsDisjoint(const double* a, const double* b)
{
    // Strict comparisons make rectangles that share just an edge or corner count as overlapping.
    return a[2] < b[0] || b[2] < a[0] || a[3] < b[1] || b[3] < a[1];
}

void SquareAround(const double* point, double r, double* rect)
{
    rect[0] = point[0] - r;
    rect[1] = point[1] - r;
    rect[2] = point[0] + r;
    rect[3] = point[1] + r;
}

void RectUnion(const RECT* a, const RECT* b, RECT* out)
{
    // Built in a local and stored last, so out may be the same rectangle as a or b.
    RECT u;
    u.left = a->left < b->left ? a->left : b->left;
    u.top = a->top < b->top ? a->top : b->top;
    u.right = a->right > b->right ? a->right : b->right;
    u.bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
    *out = u;
}

int PointInPickRadius(const double* point, const VIEWPORT* vp, const double* click, double r,
                      double* d2)
{
    double xy[2];
    if (!ProjectPointToScreen(point, xy, vp)) return 0;
    if (xy[0] < 0 || xy[1] < 0 || xy[0] >= vp->clipbox[2] || xy[1] >= vp->clipbox[3]) return 0;
    double dx = xy[0] - click[0], dy = xy[1] - click[1];
    double d = dx * dx + dy * dy;
    if (d > r * r) return 0;
    if (d2) *d2 = d;
    return 1;
}

// Takes a point that is already projected, unlike PointInPickRadius, which projects its own.
int PointNearPickBox(const double* p, const VIEWPORT* vp, const double* click, double r, double* d2)
{
    if (p[0] - 3 < 0 || p[1] - 3 < 0 || p[0] + 3 >= vp->Width || p[1] + 3 >= vp->Height) return 0;
    double g = PointSize;
    if (fabs(click[0] - p[0]) <= g && fabs(click[1] - p[1]) <= g) {
        if (d2) *d2 = 0;
        return 1;
    }
    // Outside the box the distance runs to a corner, even for a click level with the box. With p =
    // (100,100), g = 3 and a click at (105,100), the corner is (103,103) and d = 4 + 9 = 13.
    double cx = click[0] < p[0] - g ? p[0] - g : p[0] + g;
    double cy = click[1] < p[1] - g ? p[1] - g : p[1] + g;
    double dx = click[0] - cx, dy = click[1] - cy;
    double d = dx * dx + dy * dy;
    if (d > r * r) return 0;
    if (d2) *d2 = d;
    return 1;
}

int PointInScreenRect(const VIEWPORT* vp, const double* point, const double* min, const double* max)
{
    double xy[2];
    if (!ProjectPointToScreen(point, xy, vp)) return 0;
    return xy[0] >= min[0] && xy[0] <= max[0] && xy[1] >= min[1] && xy[1] <= max[1];
}

// Unlike the r of PointInPickRadius, d2max is already squared, and the clip box plays no part.
int PointWithinDistance(const VIEWPORT* vp, const double* point, const double* click, double d2max)
{
    double xy[2];
    if (!ProjectPointToScreen(point, xy, vp)) return 0;
    double dx = xy[0] - click[0], dy = xy[1] - click[1];
    return dx * dx + dy * dy <= d2max;
}
