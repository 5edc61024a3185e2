// The pixel hit tests against independent geometry: a point-to-segment
// distance by cases, Liang-Barsky clipping for rectangles, and a
// determinant solve for polygon crossings.
#include "view/hittest.h"
#include "view/draw.h"
#include "view/projection.h"

#include "view_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace hittest_test {

namespace {

DLINE L(int x1, int y1, int x2, int y2)
{
    return DLINE{(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2};
}

// Distance by the three regions of the foot: before a, beyond b, between.
double Distance(double px, double py, const DLINE& l)
{
    double ax = l.x1, ay = l.y1, bx = l.x2, by = l.y2;
    if (ax == bx && ay == by) return hypot(px - ax, py - ay);
    if ((px - ax) * (bx - ax) + (py - ay) * (by - ay) <= 0) return hypot(px - ax, py - ay);
    if ((px - bx) * (ax - bx) + (py - by) * (ay - by) <= 0) return hypot(px - bx, py - by);
    return fabs((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / hypot(bx - ax, by - ay);
}

// Liang-Barsky: the segment keeps a piece inside the closed rectangle.
bool ClipsToRect(const DLINE& l, const double* min, const double* max)
{
    double t0 = 0, t1 = 1, dx = l.x2 - l.x1, dy = l.y2 - l.y1;
    double p[4] = {-dx, dx, -dy, dy};
    double q[4] = {l.x1 - min[0], max[0] - l.x1, l.y1 - min[1], max[1] - l.y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// Two closed segments meet: solve a + s (b - a) = c + t (d - c); parallel
// ones meet when collinear and their projections overlap.
bool Meet(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy)
{
    double rx = bx - ax, ry = by - ay, sx = dx - cx, sy = dy - cy;
    double den = rx * sy - ry * sx;
    double qx = cx - ax, qy = cy - ay;
    if (den == 0) {
        if (qx * ry - qy * rx != 0) return false;  // parallel apart
        double rr = rx * rx + ry * ry;
        if (rr == 0) {
            double ss = sx * sx + sy * sy;
            if (ss == 0) return qx == 0 && qy == 0;
            double t = -(qx * sx + qy * sy) / ss;
            return t >= 0 && t <= 1 && qx * sy - qy * sx == 0;
        }
        double t0 = (qx * rx + qy * ry) / rr, t1 = t0 + (sx * rx + sy * ry) / rr;
        return std::max(std::min(t0, t1), 0.0) <= std::min(std::max(t0, t1), 1.0);
    }
    double s = (qx * sy - qy * sx) / den, t = (qx * ry - qy * rx) / den;
    return s >= 0 && s <= 1 && t >= 0 && t <= 1;
}

TEST(HitTest, NearestLineAgreesWithIndependentDistance)
{
    // Ends, clamped feet, a zero-length segment, and ties.
    const std::vector<DLINE> lines = {L(0, 0, 10, 0), L(20, 5, 20, 5), L(0, 10, 10, 20),
                                      L(30, 0, 30, 10), L(30, 10, 30, 0)};
    struct Case {
        double x, y, r;
        int nearest_index;  // -1: none
        int first_index;
    } cases[] = {
        {5, 3, 4, 0, 0},                          // foot inside the first line
        {-3, 4, 5, 0, 0},                         // clamped to the start: distance exactly 5
        {-3, 4, 4.99, -1, -1}, {13, 0, 3, 0, 0},  // beyond the end
        {20, 8, 3, 1, 1},                         // a zero-length line: the distance to its point
        {20, 8, 2.9, -1, -1},  {32, 5, 2, 3, 3},  // two identical lines: the tie keeps the first
        {12, 4, 8, 0, 0},                         // only the end of line 0 lies within
        {16, 4, 8, 1, 0},  // line 1 nearer than line 0, but line 0 is the first within
    };
    for (const Case& c : cases) {
        const double p[2] = {c.x, c.y};
        double d2 = -1;
        int got = HitTestDlines(p, c.r, lines.data(), (int)lines.size(), 1, &d2);
        EXPECT_EQ(got, c.nearest_index) << c.x << "," << c.y;
        if (got >= 0) {
            EXPECT_NEAR(sqrt(d2), Distance(c.x, c.y, lines[got]), 1e-12);
            for (size_t i = 0; i < lines.size(); ++i)
                if (Distance(c.x, c.y, lines[i]) <= c.r) {
                    EXPECT_LE(sqrt(d2), Distance(c.x, c.y, lines[i]) + 1e-12);
                }
        }
        EXPECT_EQ(HitTestDlines(p, c.r, lines.data(), (int)lines.size(), 0, nullptr), c.first_index)
            << c.x << "," << c.y;
    }
    // Random lines and points: the nearest within the radius, by brute force.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-40, 40);
    for (int round = 0; round < 300; ++round) {
        std::vector<DLINE> ls;
        for (int i = 0; i < 6; ++i)
            ls.push_back(L(coord(rng), coord(rng), coord(rng) / 4, coord(rng) / 4));
        const double p[2] = {coord(rng) + 0.25, coord(rng) - 0.5};
        const double r = 6;
        int want = -1;
        double best = 0;
        for (int i = 0; i < 6; ++i) {
            double d = Distance(p[0], p[1], ls[i]);
            if (d <= r && (want < 0 || d < best - 1e-9)) want = i, best = d;
        }
        double d2 = 0;
        int got = HitTestDlines(p, r, ls.data(), 6, 1, &d2);
        ASSERT_EQ(got >= 0, want >= 0) << round;
        if (got >= 0) {
            EXPECT_NEAR(sqrt(d2), best, 1e-9) << round;
        }
    }
    EXPECT_EQ(HitTestDlines((const double[2]){0, 0}, 5, nullptr, 3, 1, nullptr), -1);
}

TEST(HitTest, RectangleAndPolygonCrossingsAgreeWithBruteForce)
{
    const double rects[][4] = {{0, 0, 10, 10}, {-5, 3, 5, 4}, {2, 2, 2, 2}, {-20, -20, -10, 30}};
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(-25, 25);
    for (const auto& r : rects) {
        const double min[2] = {r[0], r[1]}, max[2] = {r[2], r[3]};
        const double square[4][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
        for (int round = 0; round < 400; ++round) {
            DLINE l = L(coord(rng), coord(rng), coord(rng), coord(rng));
            bool want = ClipsToRect(l, min, max);
            EXPECT_EQ(DlinesCrossRect(min, max, &l, 1) == 0, want)
                << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2;
            // The rectangle's outline as a polygon: crossing it means meeting an edge.
            bool edge = false;
            for (int k = 0; k < 4; ++k)
                edge |= Meet(l.x1, l.y1, l.x2, l.y2, square[k][0], square[k][1],
                             square[(k + 1) % 4][0], square[(k + 1) % 4][1]);
            EXPECT_EQ(DlinesCrossPolygon(min, max, square, 4, &l, 1) == 0, edge)
                << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2;
        }
    }
    // The index is that of the first line that qualifies.
    const double min[2] = {0, 0}, max[2] = {10, 10};
    const DLINE ls[] = {L(20, 20, 30, 30), L(-5, 5, 15, 5), L(5, 5, 6, 6)};
    EXPECT_EQ(DlinesCrossRect(min, max, ls, 3), 1);
    EXPECT_EQ(DlinesCrossRect(min, max, ls, 1), -1);
    // A triangle inside the box: only lines crossing its edges count, not
    // lines inside it.
    const double tri[3][2] = {{2, 2}, {8, 2}, {5, 8}};
    const DLINE inner = L(4, 3, 6, 4), across = L(0, 3, 10, 3);
    EXPECT_EQ(DlinesCrossPolygon(min, max, tri, 3, &inner, 1), -1);
    EXPECT_EQ(DlinesCrossPolygon(min, max, tri, 3, &across, 1), 0);
    // The bounding-box test comes first: a crossing away from the box is skipped.
    const double far_min[2] = {50, 50}, far_max[2] = {60, 60};
    EXPECT_EQ(DlinesCrossPolygon(far_min, far_max, tri, 3, &across, 1), -1);
}

TEST(HitTest, LinesWithAnEndInARegion)
{
    // A triangle region; an end inside counts, a line crossing it with both
    // ends outside does not.
    const POINT corners[3] = {{0, 0}, {20, 0}, {0, 20}};
    HRGN region = CreatePolygonRgn(corners, 3, ALTERNATE);
    ASSERT_NE(region, nullptr);
    const DLINE ls[] = {L(30, 30, 40, 40), L(-5, 5, 25, 5), L(50, 2, 3, 3)};
    EXPECT_EQ(DlinesInRegion(region, ls, 2), -1);
    EXPECT_EQ(DlinesInRegion(region, ls, 3), 2);
    const DLINE first = L(2, 2, 60, 60);
    EXPECT_EQ(DlinesInRegion(region, &first, 1), 0);
    EXPECT_EQ(DlinesInRegion(nullptr, ls, 3), -1);
    DeleteObject(region);
}

TEST(HitTest, RectanglesSquaresAndUnions)
{
    struct {
        double a[4], b[4];
        int disjoint;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 10, 20, 20}, 0},  // corners touch: overlap
        {{0, 0, 10, 10}, {10.5, 0, 20, 10}, 1},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, 0},
        {{0, 0, 10, 10}, {0, -5, 10, -0.1}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RectsDisjoint(c.a, c.b), c.disjoint);
        EXPECT_EQ(RectsDisjoint(c.b, c.a), c.disjoint);
    }
    double sq[4];
    SquareAround((const double[2]){3, -4}, 5.5, sq);
    EXPECT_EQ(sq[0], -2.5);
    EXPECT_EQ(sq[1], -9.5);
    EXPECT_EQ(sq[2], 8.5);
    EXPECT_EQ(sq[3], 1.5);
    RECT a = {0, 5, 10, 20}, b = {-3, 7, 4, 30}, u;
    RectUnion(&a, &b, &u);
    EXPECT_EQ(u.left, -3);
    EXPECT_EQ(u.top, 5);
    EXPECT_EQ(u.right, 10);
    EXPECT_EQ(u.bottom, 30);
}

class PointTests : public viewtest::ViewportTest {};

TEST_F(PointTests, ProjectedPointTestsAgreeWithTheirPixels)
{
    VIEWPORT* vp = MakeViewport(200, 100, viewtest::View::Top);
    ASSERT_NE(vp, nullptr);
    const double p[3] = {1, 2, 0};
    double xy[2];
    ASSERT_EQ(ProjectPointToScreen(p, xy, vp), 1);
    double d2 = -1;
    const double click[2] = {xy[0] + 3, xy[1] + 4};
    EXPECT_EQ(PointInPickRadius(p, vp, click, 5, &d2), 1);
    EXPECT_NEAR(d2, 25, 1e-9);
    EXPECT_EQ(PointInPickRadius(p, vp, click, 4.99, nullptr), 0);
    EXPECT_EQ(PointWithinDistance(vp, p, click, 25 + 1e-9), 1);
    EXPECT_EQ(PointWithinDistance(vp, p, click, 24.9), 0);
    const double lo[2] = {xy[0] - 1, xy[1] - 1}, hi[2] = {xy[0], xy[1]};
    EXPECT_EQ(PointInScreenRect(vp, p, lo, hi), 1);  // edges count
    const double hi2[2] = {xy[0] - 0.5, xy[1]};
    EXPECT_EQ(PointInScreenRect(vp, p, lo, hi2), 0);
    // A point beyond the clip box is not picked however near the click.
    const double off[3] = {1000, 0, 0};
    double offxy[2];
    ProjectPointToScreen(off, offxy, vp);
    EXPECT_EQ(PointInPickRadius(off, vp, offxy, 5, nullptr), 0);

    // The point box: inside it counts 0, outside it the box corner chosen
    // per axis (the upper one unless the click lies below the lower edge)
    // must be within r.
    ASSERT_EQ(PointSize, 2);
    const double at[2] = {50, 50};
    struct {
        double x, y, r;
        int hit;
        double d2;
    } cases[] = {
        {51, 48, 1, 1, 0},    {55, 50, 3.7, 1, 13},  // the corner (52, 52): 3 across, 2 down
        {55, 50, 3.5, 0, 0},  {45, 50, 3.7, 1, 13},  // left of x - 2: the corner (48, 52)
        {50, 56, 4.5, 1, 20},                        // the corner (52, 52)
        {50, 44, 4.5, 1, 20},                        // below y - 2: the corner (52, 48)
        {56, 56, 5.7, 1, 32},
    };
    for (const auto& c : cases) {
        const double ck[2] = {c.x, c.y};
        double got = -1;
        EXPECT_EQ(PointNearPickBox(at, vp, ck, c.r, &got), c.hit) << c.x << "," << c.y;
        if (c.hit) {
            EXPECT_NEAR(got, c.d2, 1e-12) << c.x << "," << c.y;
        }
    }
    // Its 3-pixel square must lie inside the viewport.
    const double edge[2] = {2, 50}, ck[2] = {2, 50};
    EXPECT_EQ(PointNearPickBox(edge, vp, ck, 5, nullptr), 0);
    const double top[2] = {50, 97};
    EXPECT_EQ(PointNearPickBox(top, vp, top, 5, nullptr), 0);
}

}  // namespace

}  // namespace hittest_test
