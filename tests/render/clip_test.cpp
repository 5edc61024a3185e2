// Segment clipping against rectangles, strips, bands and planes, checked
// against the closed cases of the text and against brute-force sampling of
// the segment; the window planes against pick lines through pixels inside
// and outside the window.
#include "render/clip.h"

#include "core/vecmath.h"
#include "view/projection.h"
#include "view/view_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace clip_test {

namespace {

// Runs the clip functions on fixed and pseudo-random segments and compares their answers with
// known values or with points tested directly. The 2D forms report a surviving piece as a
// parameter interval t0 to t1 along the segment, while the plane form moves the segment's ends in
// place and returns only 1 or 0. Table cases pin the exact edge rules, and sampling loops then
// cover general positions. The window tests work backwards from the screen, turning pixels into
// lines and asking whether points on them satisfy the four planes.
struct Rect {
    double xmin, ymin, xmax, ymax;
};

TEST(ClipSegment, ClosedCases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        // Start x, y, then end x, y. The parameters run from 0 at the start to 1 at the end, so
        // reversing a segment turns 0.5 to 0.95 into 0.05 to 0.5.
        double s[4];
        Rect r;
        int result;
        // Where x runs from -10 to 10 over a rectangle from 0 to 9, it enters at 10/20 = 0.5 and
        // leaves at 19/20 = 0.95. Rows with result 0 hold zeros here that are not compared.
        double t0, t1;
    } cases[] = {
        {"wholly left of xmin", {-5, 1, -2, 3}, {0, 0, 9, 9}, 0, 0, 0},
        {"both ends inside", {1, 1, 8, 8}, {0, 0, 9, 9}, 1, 0, 1},
        {"across xmin and xmax", {-10, 5, 10, 5}, {0, 0, 9, 9}, 1, 0.5, 0.95},
        {"reversed", {10, 5, -10, 5}, {0, 0, 9, 9}, 1, 0.05, 0.5},
        {"vertical across both y sides", {4, -9, 4, 18}, {0, 0, 9, 9}, 1, 1.0 / 3, 2.0 / 3},
        {"vertical outside the x range", {12, -9, 12, 18}, {0, 0, 9, 9}, 0, 0, 0},
        {"along xmin is inside", {0, 2, 0, 7}, {0, 0, 9, 9}, 1, 0, 1},
        {"past a corner outside", {-5, 5, 5, 15}, {0, 0, 9, 9}, 0, 0, 0},
        {"touching a corner only", {-1, 1, 1, -1}, {0, 0, 9, 9}, 0, 0, 0},
        {"diagonal through", {-1, -1, 10, 10}, {0, 0, 9, 9}, 1, 1.0 / 11, 10.0 / 11},
        {"a NaN end counts below the minimum", {nan, 5, 5, 5}, {0, 0, 9, 9}, 0, 0, 0},
        {"both ends NaN", {nan, nan, nan, nan}, {0, 0, 9, 9}, 0, 0, 0},
        {"degenerate outside", {20, 20, 20, 20}, {0, 0, 9, 9}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // -7 lies outside 0 to 1, so a clip that returns 1 without writing its interval fails the
        // comparisons below.
        double t0 = -7, t1 = -7;
        int got = ClipSegmentToRect(c.s, c.r.xmin, c.r.ymin, c.r.xmax, c.r.ymax, &t0, &t1);
        EXPECT_EQ(got, c.result) << c.name;
        if (got && c.result) {
            // Bounds such as 1/3 and 10/11 have no exact binary form, hence a tolerance instead of
            // equality.
            EXPECT_NEAR(t0, c.t0, 1e-12) << c.name;
            EXPECT_NEAR(t1, c.t1, 1e-12) << c.name;
        }
    }
}

TEST(ClipSegment, StripAndBandIgnoreTheOtherAxis)
{
    // Not initialised: where the values are read, an ASSERT on the result first ends the test if
    // the clip failed to produce them.
    double t0, t1;
    // Far above any y range: the strip takes only x.
    const double s[4] = {-10, 500, 10, 700};
    ASSERT_EQ(ClipSegmentX(s, 0, 9, &t0, &t1), 1);
    EXPECT_DOUBLE_EQ(t0, 0.5);
    EXPECT_DOUBLE_EQ(t1, 0.95);
    // The same segment misses the full rectangle, because its y runs from 500 to 700, far above 9.
    EXPECT_EQ(ClipSegmentToRect(s, 0, 0, 9, 9, &t0, &t1), 0);
    const double v[4] = {500, -10, 700, 10};
    ASSERT_EQ(ClipSegmentY(v, 0, 9, &t0, &t1), 1);
    EXPECT_DOUBLE_EQ(t0, 0.5);
    EXPECT_DOUBLE_EQ(t1, 0.95);
    // A horizontal segment outside the band: no division by its zero dy.
    const double h[4] = {-10, 20, 10, 20};
    EXPECT_EQ(ClipSegmentY(h, 0, 9, &t0, &t1), 0);
    // The same horizontal segment passes the x strip, since its y of 20 plays no part there.
    ASSERT_EQ(ClipSegmentX(h, 0, 9, &t0, &t1), 1);
}

// Which parameters of the segment lie inside, by sampling; the clip's
// interval must hold every inside sample and no sample clearly outside.
TEST(ClipSegment, AgreesWithSampling)
{
    std::mt19937 rng(45);
    // Wider than the rectangle on every side, so the draws include segments that miss, cross and
    // end inside.
    std::uniform_real_distribution<double> coord(-20, 30);
    // The x and y ranges differ, so a clip that mixed up the two axes would disagree with the
    // samples.
    const Rect r = {0, -3, 9, 6};
    enum { kRect, kX, kY };
    for (int form : {kRect, kX, kY}) {
        int hits = 0;
        for (int n = 0; n < 2000; ++n) {
            double s[4] = {coord(rng), coord(rng), coord(rng), coord(rng)};
            // Random ends would practically never share a coordinate, so one draw in ten is made
            // exactly vertical and another exactly horizontal to reach the zero-difference cases.
            if (n % 10 == 0) s[2] = s[0];  // vertical
            if (n % 10 == 1) s[3] = s[1];  // horizontal
            double t0 = 0, t1 = 0;
            int got = form == kRect ? ClipSegmentToRect(s, r.xmin, r.ymin, r.xmax, r.ymax, &t0, &t1)
                      : form == kX  ? ClipSegmentX(s, r.xmin, r.xmax, &t0, &t1)
                                    : ClipSegmentY(s, r.ymin, r.ymax, &t0, &t1);
            hits += got;
            const int steps = 400;
            for (int i = 0; i <= steps; ++i) {
                double t = (double)i / steps;
                double x = s[0] + t * (s[2] - s[0]), y = s[1] + t * (s[3] - s[1]);
                bool in_x = x >= r.xmin && x <= r.xmax, in_y = y >= r.ymin && y <= r.ymax;
                bool inside = form == kRect ? in_x && in_y : form == kX ? in_x : in_y;
                // Margin: a sample right at an edge may fall either way.
                double mx = std::fmin(std::fabs(x - r.xmin), std::fabs(x - r.xmax));
                double my = std::fmin(std::fabs(y - r.ymin), std::fabs(y - r.ymax));
                // Only the axes this form clips count; a strip sample near ymin is still a fair
                // test.
                double margin = form == kRect ? std::fmin(mx, my) : form == kX ? mx : my;
                if (margin < 1e-6) continue;
                // With a result of 0 nothing is claimed, so a single sample clearly inside is
                // enough to fail a wrong rejection.
                bool claimed = got && t >= t0 - 1e-12 && t <= t1 + 1e-12;
                ASSERT_EQ(claimed, inside) << "form " << form << " segment " << s[0] << "," << s[1]
                                           << " " << s[2] << "," << s[3] << " t " << t;
            }
            if (got) {
                // Strictly less: a result of 1 promises a piece with some length, in line with the
                // corner touch that returns 0 in the table.
                ASSERT_LT(t0, t1);
                ASSERT_GE(t0, 0);
                ASSERT_LE(t1, 1);
            }
        }
        // The interval checks run only on hits, so this makes sure enough of the 2000 segments
        // reached them.
        EXPECT_GT(hits, 100) << form;
    }
}

TEST(ClipSegmentToPlane, KeepsThePartInFront)
{
    PLANEEQN z0;  // z >= 0 in front
    const double o[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    PlaneEqnFromPointNormal(o, up, &z0);
    struct Case {
        const char* name;
        // Two points of x, y, z each.
        double s[6];
        int result;
        double want[6];
    } cases[] = {
        {"both in front", {1, 2, 3, 4, 5, 6}, 1, {1, 2, 3, 4, 5, 6}},
        {"both behind", {1, 2, -3, 4, 5, -6}, 0, {}},
        {"start behind", {0, 0, -2, 4, 0, 2}, 1, {2, 0, 0, 4, 0, 2}},
        {"end behind", {0, 0, 2, 4, 0, -2}, 1, {0, 0, 2, 2, 0, 0}},
        {"one end on the plane, the other behind", {1, 1, 0, 5, 5, -4}, 1, {1, 1, 0, 1, 1, 0}},
        {"both on the plane", {1, 1, 0, 5, 5, 0}, 1, {1, 1, 0, 5, 5, 0}},
    };
    for (const Case& c : cases) {
        // The clip rewrites the segment in place and the table is const, so each case works on a
        // copy.
        double s[6];
        for (int k = 0; k < 6; ++k) s[k] = c.s[k];
        // For "start behind", z goes from -2 to 2 and crosses at the midpoint, so x from 0 to 4
        // becomes 2. An end exactly on the plane counts as in front, so it survives with the other
        // end pulled onto it.
        ASSERT_EQ(ClipSegmentToPlane(s, &z0), c.result) << c.name;
        if (c.result) {
            for (int k = 0; k < 6; ++k) {
                EXPECT_NEAR(s[k], c.want[k], 1e-12) << c.name << " " << k;
            }
        }
    }
    // Sampling: every sample of the kept part is in front, and its ends lie
    // on the original line.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-5, 5);
    double n[3] = {1, -2, 0.5};
    // With a unit normal the plane value is a signed distance, so the tolerances below read as
    // lengths.
    NormalizeVector(n);
    PLANEEQN e;
    const double p[3] = {0.5, 0.25, -1};
    PlaneEqnFromPointNormal(p, n, &e);
    for (int i = 0; i < 500; ++i) {
        double s[6];
        for (double& v : s) v = coord(rng);
        double orig[6];
        // Kept because s is overwritten, and both the expected result and the line check need the
        // unclipped ends.
        for (int k = 0; k < 6; ++k) orig[k] = s[k];
        bool a_front = PlaneEqnValue(orig, &e) >= 0, b_front = PlaneEqnValue(orig + 3, &e) >= 0;
        int got = ClipSegmentToPlane(s, &e);
        ASSERT_EQ(got, a_front || b_front ? 1 : 0);
        if (!got) continue;
        for (int j = 0; j <= 20; ++j) {
            double t = j / 20.0, q[3];
            for (int k = 0; k < 3; ++k) q[k] = s[k] + t * (s[3 + k] - s[k]);
            // The moved end lies on the plane only up to rounding, so slightly negative values are
            // allowed.
            EXPECT_GE(PlaneEqnValue(q, &e), -1e-9);
        }
        LINE line;
        LineFromPoints(orig, orig + 3, &line);
        for (int end = 0; end < 2; ++end) {
            double q[3] = {s[3 * end], s[3 * end + 1], s[3 * end + 2]},
                   foot[3] = {q[0], q[1], q[2]};
            // Overwrites foot with the nearest point on the line, while q keeps the clipped end to
            // measure from.
            ClosestPointOnLine(foot, &line);
            EXPECT_LT(PointDistance(q, foot), 1e-9);
        }
    }
}

class WindowPlanes : public viewtest::ViewportTest {};

// Pick lines through pixels inside the window lie within all four planes
// at every depth; through pixels outside, beyond at least one.
TEST_F(WindowPlanes, PointsSeenThroughTheWindowLieWithinIt)
{
    for (viewtest::View view :
         {viewtest::View::Top, viewtest::View::Right, viewtest::View::Perspective}) {
        VIEWPORT* vp = MakeViewport(200, 150, view);
        // Opposite corners with room on all four sides of the 200 by 150 viewport, so the grid
        // finds outside pixels in each direction.
        const double a[2] = {40, 30}, b[2] = {120, 100};
        PLANEEQN planes[4];
        ASSERT_EQ(WindowClipPlanes(vp, a, b, planes), 1);
        for (int y = 0; y < 150; y += 7)
            for (int x = 0; x < 200; x += 7) {
                // Clear of the edges by half a pixel either way.
                if (std::fabs(x - a[0]) < 0.5 || std::fabs(x - b[0]) < 0.5 ||
                    std::fabs(y - a[1]) < 0.5 || std::fabs(y - b[1]) < 0.5)
                    continue;
                bool inside = x > a[0] && x < b[0] && y > a[1] && y < b[1];
                double xy[2] = {(double)x, (double)y};
                LINE line;
                ScreenPointToLine(xy, vp, &line);
                for (double t : {1.0, 10.0, 80.0, 150.0}) {
                    double p[3];
                    PointAlongVector(line.point, line.dir, t, p);
                    double least = 1e300;
                    // The smallest of the four values decides: one plane with the point behind it
                    // makes it negative, however large the others are.
                    for (const PLANEEQN& e : planes) least = std::fmin(least, PlaneEqnValue(p, &e));
                    EXPECT_EQ(least >= 0, inside) << (int)view << " pixel " << x << "," << y
                                                  << " depth " << t << " value " << least;
                }
            }
        FreeViewport(vp);
    }
}

TEST_F(WindowPlanes, ADegeneratePerspectiveWindowHasNoPlanes)
{
    VIEWPORT* vp = MakeViewport(200, 150, viewtest::View::Perspective);
    // Both corners share x = 60, a window of zero width; c and d below share y = 70, one of zero
    // height.
    const double a[2] = {60, 30}, b[2] = {60, 100};
    PLANEEQN planes[4];
    EXPECT_EQ(WindowClipPlanes(vp, a, b, planes), 0);
    const double c[2] = {40, 70}, d[2] = {120, 70};
    EXPECT_EQ(WindowClipPlanes(vp, c, d, planes), 0);
    FreeViewport(vp);
    // A parallel view builds them whatever the size.
    VIEWPORT* top = MakeViewport(200, 150, viewtest::View::Top);
    EXPECT_EQ(WindowClipPlanes(top, a, b, planes), 1);
    FreeViewport(top);
}

}  // namespace

}  // namespace clip_test
