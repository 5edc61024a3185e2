// View projection: world points to pixels and pick lines back, in the
// parallel and perspective standard views, checked against independent
// truth (the camera frame written out by hand, the matrices against the
// point projection, round trips through the pick line).
#include "view_fixture.h"

#include "core/vecmath.h"
#include "view/projection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace projection_test {

namespace {

using viewtest::View;

struct ViewCase {
    const char* name;
    View view;
    double camera[3];  // expected eye point
    double right[3];   // expected view x axis
    double up[3];      // expected view y axis
};

const ViewCase kViews[] = {
    {"Top", View::Top, {0, 0, 100}, {1, 0, 0}, {0, 1, 0}},
    {"Front", View::Front, {0, -100, 0}, {1, 0, 0}, {0, 0, 1}},
    {"Right", View::Right, {100, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {"Perspective",
     View::Perspective,
     {43.30127018922193, -75, 50},
     {0.8660254037844387, 0.5, 0},
     {-0.25, 0.4330127018922193, 0.8660254037844386}},
};

class ProjectionTest : public viewtest::ViewportTest,
                       public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ProjectionTest, CameraFrameOfTheStandardView)
{
    const ViewCase& c = GetParam();
    VIEWPORT* vp = MakeViewport(301, 201, c.view);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(vp->camera[k], c.camera[k], 1e-9) << k;
        EXPECT_NEAR(vp->vxaxis[k], c.right[k], 1e-12) << k;
        EXPECT_NEAR(vp->vyaxis[k], c.up[k], 1e-12) << k;
    }
    // The view direction points from the eye toward the target.
    double toward[3];
    VectorBetween(vp->camera, vp->target, toward);
    NormalizeVector(toward);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(vp->vzaxis[k], toward[k], 1e-12);
    EXPECT_DOUBLE_EQ(vp->xoff, 150 - 0.01);
    EXPECT_DOUBLE_EQ(vp->yoff, 100 - 0.01);
    EXPECT_DOUBLE_EQ(vp->windowsize, 100 - 0.01);
}

// World -> window pixel -> pick line: the line passes through the point;
// world -> back-buffer pixel is the window pixel mirrored about yoff; the
// matrices give the same pixels as the plane projection.
TEST_P(ProjectionTest, PickLineOfAProjectedPointPassesThroughIt)
{
    const ViewCase& c = GetParam();
    VIEWPORT* vp = MakeViewport(320, 240, c.view);
    const double points[][3] = {
        {0, 0, 0}, {3, -2, 1}, {-7.5, 4.25, -3}, {10, 10, 10}, {-1, 0.5, 6}};
    for (const auto& p : points) {
        double win[2], buf[2];
        ASSERT_EQ(ProjectPointToPixel(p, win, vp), 1);
        ASSERT_EQ(ProjectPointToScreen(p, buf, vp), 1);
        EXPECT_NEAR(buf[0], win[0], 1e-9);
        EXPECT_NEAR(buf[1], 2 * vp->yoff - win[1], 1e-9);
        LINE line;
        ScreenPointToLine(win, vp, &line);
        double d[3], cross[3];
        VectorBetween(line.point, p, d);
        CrossProduct(d, line.dir, cross);
        EXPECT_NEAR(VectorLength(cross) / VectorLength(line.dir), 0.0, 1e-9)
            << p[0] << "," << p[1] << "," << p[2];
        for (int which = 0; which < 2; ++which) {
            const double* M = which ? vp->windowproj : vp->rasterproj;
            const double* expect = which ? win : buf;
            double h[4];
            for (int r = 0; r < 4; ++r)
                h[r] = M[4 * r] * p[0] + M[4 * r + 1] * p[1] + M[4 * r + 2] * p[2] + M[4 * r + 3];
            EXPECT_NEAR(h[0] / h[3], expect[0], 1e-9);
            EXPECT_NEAR(h[1] / h[3], expect[1], 1e-9);
            // The depth row: the distance in front of the eye along the
            // view direction, less the clip distance in perspective, where
            // the last row is that depth itself.
            double from_eye[3];
            VectorBetween(vp->camera, p, from_eye);
            const double depth = from_eye[0] * vp->vzaxis[0] + from_eye[1] * vp->vzaxis[1] +
                                 from_eye[2] * vp->vzaxis[2];
            const bool perspective = vp->projection == 2;
            EXPECT_NEAR(h[2], perspective ? depth - vp->clipdist : depth, 1e-9);
            EXPECT_NEAR(h[3], perspective ? depth : 1.0, 1e-9);
        }
    }
    EXPECT_EQ(ScreenYFactor, 1.0);
}

// The cursor on the construction plane: a point of the plane projects to a
// pixel whose plane point is the same point.
TEST_P(ProjectionTest, ScreenPointToCplaneInvertsTheProjection)
{
    const ViewCase& c = GetParam();
    VIEWPORT* vp = MakeViewport(320, 240, c.view);
    for (double u : {-5.0, 0.0, 2.5})
        for (double v : {-3.0, 1.0, 4.0}) {
            double p[3];
            for (int k = 0; k < 3; ++k) p[k] = u * vp->cplane.xaxis[k] + v * vp->cplane.yaxis[k];
            double win[2], q[3];
            ASSERT_EQ(ProjectPointToPixel(p, win, vp), 1);
            ASSERT_EQ(ScreenPointToCplane(q, win, vp), 0);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k], p[k], 1e-9);
        }
}

INSTANTIATE_TEST_SUITE_P(StandardViews, ProjectionTest, ::testing::ValuesIn(kViews),
                         [](const auto& info) { return std::string(info.param.name); });

using ProjectionEdges = viewtest::ViewportTest;

TEST_F(ProjectionEdges, ParallelScaleIsWindowSizeOverViewplaneSize)
{
    VIEWPORT* vp = MakeViewport(201, 101, View::Top);
    // 16 world units across half the smaller side (49.99 pixels).
    EXPECT_DOUBLE_EQ(vp->scale, 49.99 / 16.0);
    double xy[2];
    const double p[3] = {16, 0, 0};
    ProjectPointToScreen(p, xy, vp);
    EXPECT_NEAR(xy[0], vp->xoff + 49.99, 1e-12);
    // Parallel points project whatever their depth, behind the eye included.
    const double behind[3] = {1, 1, 500};
    EXPECT_EQ(ProjectPointToScreen(behind, xy, vp), 1);
}

TEST_F(ProjectionEdges, PerspectivePointsAtOrNearerThanTheClipDoNotProject)
{
    VIEWPORT* vp = MakeViewport(200, 200, View::Perspective);
    double xy[2], p[3];
    // On the view axis at depths around nearclip.
    for (double depth : {-1.0, 0.0, vp->nearclip * 0.5, vp->nearclip * 2, 1.0}) {
        PointAlongVector(vp->camera, vp->vzaxis, depth, p);
        EXPECT_EQ(ProjectPointToScreen(p, xy, vp), depth >= vp->nearclip ? 1 : 0) << depth;
    }
}

TEST_F(ProjectionEdges, ShortPixelsRoundDownAndTheClipboxEdgeIsInside)
{
    VIEWPORT* vp = MakeViewport(100, 80, View::Top);
    int16_t xy[2];
    // xoff = 49.49, yoff = 39.49: the centre rounds down to (49, 39).
    const double origin[3] = {0, 0, 0};
    ASSERT_EQ(ProjectPointToScreenShort(origin, xy, vp), 1);
    EXPECT_EQ(xy[0], 49);
    EXPECT_EQ(xy[1], 39);
    const double q[3] = {-3.3, 2.7, 0};
    double d[2];
    ProjectPointToScreen(q, d, vp);
    ASSERT_EQ(ProjectPointToScreenShort(q, xy, vp), 1);
    EXPECT_EQ(xy[0], (int)floor(d[0]));
    EXPECT_EQ(xy[1], (int)floor(d[1]));
    // A pixel exactly on an edge of the clipbox is inside; a hair beyond is not.
    for (int edge = 0; edge < 4; ++edge) {
        double saved = vp->clipbox[edge];
        vp->clipbox[edge] = d[edge & 1];
        EXPECT_EQ(ProjectPointToScreenShort(q, xy, vp), 1) << edge;
        vp->clipbox[edge] = nextafter(d[edge & 1], edge < 2 ? 1e9 : -1e9);
        EXPECT_EQ(ProjectPointToScreenShort(q, xy, vp), 0) << edge;
        vp->clipbox[edge] = saved;
    }
}

TEST_F(ProjectionEdges, OnePixelWindow)
{
    VIEWPORT* vp = MakeViewport(1, 1, View::Top);
    EXPECT_DOUBLE_EQ(vp->xoff, -0.01);
    EXPECT_DOUBLE_EQ(vp->yoff, -0.01);
    EXPECT_DOUBLE_EQ(vp->windowsize, 1e-6);
}

TEST_F(ProjectionEdges, BoxVisibility)
{
    VIEWPORT* par = MakeViewport(200, 200, View::Top);
    VIEWPORT* per = MakeViewport(200, 200, View::Perspective);
    struct {
        VIEWPORT* vp;
        BBOX box;
        int expected;
    } cases[] = {
        {par, {1, {-1, -1, -1}, {1, 1, 1}}, 0},
        {par, {1, {-1, -1, -1}, {100, 1, 1}}, 1},
        {par, {1, {50, 50, 0}, {60, 60, 1}}, 2},
        {per, {1, {-1, -1, -1}, {1, 1, 1}}, 0},
        // Around the eye: some corners behind it.
        {per, {1, {40, -80, 45}, {50, -70, 55}}, 1},
        // Wholly behind the eye.
        {per, {1, {80, -140, 90}, {90, -130, 100}}, 2},
    };
    for (auto& c : cases) EXPECT_EQ(ViewportBoxVisibility(c.vp, &c.box), c.expected);
}

TEST_F(ProjectionEdges, ToggleProjectionSwapsTheSizes)
{
    VIEWPORT* vp = MakeViewport(100, 100, View::Top);
    ToggleProjection(vp);
    EXPECT_EQ(vp->projection, 2);
    EXPECT_DOUBLE_EQ(vp->viewplanesize, 0.12);
    EXPECT_DOUBLE_EQ(vp->othersize, 16.0);
    vp->viewplanesize = 0.2;
    ToggleProjection(vp);
    EXPECT_EQ(vp->projection, 1);
    EXPECT_DOUBLE_EQ(vp->viewplanesize, 16.0);
    EXPECT_DOUBLE_EQ(vp->othersize, 0.2);
}

TEST_F(ProjectionEdges, UnprojectPixelIsTheInverseOnTheViewPlane)
{
    VIEWPORT* vp = MakeViewport(300, 200, View::Front);
    const double xy[2] = {17.5, 140.25};
    double p[3], back[2];
    UnprojectPixel(xy, vp, p);
    ProjectPointToScreen(p, back, vp);
    EXPECT_NEAR(back[0], xy[0], 1e-9);
    EXPECT_NEAR(back[1], xy[1], 1e-9);
}

TEST_F(ProjectionEdges, ViewAlongCplaneNormal)
{
    VIEWPORT* top = MakeViewport(100, 100, View::Top);
    VIEWPORT* per = MakeViewport(100, 100, View::Perspective);
    EXPECT_EQ(IsViewAlongCplaneNormal(top), 1);
    EXPECT_EQ(IsViewAlongCplaneNormal(per), 0);
}

TEST_F(ProjectionEdges, PointOnALineUnderTheCursor)
{
    VIEWPORT* vp = MakeViewport(300, 300, View::Perspective);
    const double P[3] = {1, 2, 0}, D[3] = {0, 0, 1};
    double q[3] = {1, 2, 3.5}, win[2], out[3], t = 0;
    ProjectPointToPixel(q, win, vp);
    ASSERT_EQ(ScreenPointOnLine(out, &t, win, vp, P, D), 0);
    EXPECT_NEAR(t, 3.5, 1e-9);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], q[k], 1e-9);
    // The construction plane is restored.
    EXPECT_EQ(vp->cplane.xaxis[0], 1.0);
}

TEST_F(ProjectionEdges, GridSnapAlongTheView)
{
    VIEWPORT* vp = MakeViewport(100, 100, View::Top);
    struct {
        double base[3], p[3], expected[3];
    } cases[] = {
        // Along x from the origin: the x grid line through the snapped point.
        {{0, 0, 0}, {2.3, 0.1, 0}, {2.3 * 0 + 2.0, 0.1 * 2.0 / 2.3, 0}},
        // A diagonal from the origin through (1.4, 1.6), snapped (1, 2): the hits
        // (1, 1.1429) and (1.75, 2); the nearer to p wins.
        {{0, 0, 0}, {1.4, 1.6, 0}, {1.75, 2, 0}},
        // Height above the plane is kept.
        {{0, 0, 0}, {2.3, 0.1, 5}, {2.0, 0.1 * 2.0 / 2.3, 5}},
    };
    for (auto& c : cases) {
        double p[3] = {c.p[0], c.p[1], c.p[2]};
        GridSnapAlongView(vp, c.base, p);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.expected[k], 1e-9) << k;
    }
}

// The box of 16-bit screen points: least x, least y, greatest x, greatest y,
// each from whichever point holds it; for no points four zeros (the first
// entry is not read).
TEST(ScreenBoxOfPointsRows, ExtremesFromAnyPointAndZerosForNone)
{
    const int16_t pts[][2] = {{40, -7}, {-3, 12}, {25, 90}, {32767, -32768}, {5, 5}};
    struct Row {
        int first, count;
        int32_t want[4];
    } rows[] = {
        {0, 0, {0, 0, 0, 0}},           {0, 1, {40, -7, 40, -7}},
        {0, 3, {-3, -7, 40, 90}},       {1, 2, {-3, 12, 25, 90}},
        {2, 3, {5, -32768, 32767, 90}},
    };
    for (const Row& r : rows) {
        int32_t rect[4] = {111, 111, 111, 111};
        ScreenBoxOfPoints(pts + r.first, r.count, rect);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rect[k], r.want[k]) << "from " << r.first << ", " << r.count << " points, " << k;
    }
}

}  // namespace

}  // namespace projection_test
