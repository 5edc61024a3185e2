// Object snaps over curves in the running program: a table of cursor
// pixels near known curves in the top view against the snapped point and
// curve, the point snap over the point history and point objects, the snaps
// along a given curve (mode 7), curve ends by 3-D distance, and the knot
// rule on its own.
#include "app/app_harness.h"
#include "core/command.h"
#include "core/pointhistory.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "document/point.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_ob.h"
#include "view/getpoint.h"
#include "view/navigate.h"
#include "view/osnap.h"
#include "view/projection.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace osnap_curves_test {

namespace {

using apptest::AppTest;

class Snaps : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
        SetPersistentOsnap(0);
        ClearPointHistory();
        for (VIEWPORT* v = FirstViewport; v; v = v->next) {
            char text[64];
            GetWindowText(v->hwnd, text, sizeof text);
            if (strcmp(text, "Top") == 0) vp = v;
        }
        ASSERT_NE(vp, nullptr);
        // A line, a polyline with knots at x = 4 and x = 6, a circle.
        const double a[3] = {-8, 4, 0}, b[3] = {0, 4, 0};
        line = Add(kv_crv_line(a, b, 3));
        const double pts[12] = {-8, -4, 0, -4, -4, 0, -2, -4, 0, 2, -4, 0};
        KV_CURVE* poly = nullptr;
        ASSERT_EQ(kv_polyline(4, pts, &poly), 0);
        polyline = Add(poly);
        const double p[3] = {6, 0, 0}, q[3] = {4, 2, 0}, r[3] = {2, 0, 0};
        int status = 0;
        circle = Add(kv_crv_circle_3pt(p, q, r, 3, &status));
        ASSERT_TRUE(line && polyline && circle);
        // Closer in, so the curves lie well over 50 pixels apart.
        ZoomInOut(vp, 0.7);
        SetupViewportProjection(vp);
        RegenViewport(vp);
        RunUntilIdle();
    }
    void TearDown() override
    {
        SetPersistentOsnap(0);
        ClearPointHistory();
        AppTest::TearDown();
    }
    KV_OB* Add(KV_CURVE* crv)
    {
        if (!crv || !AddKvObject(crv)) return nullptr;
        EndUndoRecord();
        RunUntilIdle();
        return GetObjectKvObject(FirstHeader);
    }
    // The window pixel of a world point moved by (dx, dy) pixels.
    void Pixel(const double* p, double dx, double dy, double* xy)
    {
        ASSERT_EQ(ProjectPointToPixel(p, xy, vp), 1);
        xy[0] += dx;
        xy[1] += dy;
    }
    // World units per pixel along x in the top view.
    double PixelSize()
    {
        const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0};
        double a[2], b[2];
        ProjectPointToPixel(o, a, vp);
        ProjectPointToPixel(x, b, vp);
        return 1.0 / std::hypot(b[0] - a[0], b[1] - a[1]);
    }

public:
    VIEWPORT* vp = nullptr;
    KV_OB* line = nullptr;
    KV_OB* polyline = nullptr;
    KV_OB* circle = nullptr;
};

TEST_F(Snaps, CursorPixelsNearKnownCurvesGiveTheExpectedSnaps)
{
    const double px = PixelSize();
    // The curves lie more than 50 pixels apart.
    ASSERT_GT(px, 0);
    ASSERT_LT(px, 3.0 / 50);
    struct Case {
        const char* what;
        int snap;
        double at[3];   // the world point the cursor is placed near
        double dx, dy;  // pixels off it
        int found;
        double want[3];
        KV_OB* Snaps::*curve;  // null member: no object
        double tol;            // in pixels
    } cases[] = {
        {"end of the line", 1, {0, 4, 0}, 12, -9, 1, {0, 4, 0}, &Snaps::line, 0},
        {"start of the line", 1, {-8, 4, 0}, -20, 20, 1, {-8, 4, 0}, &Snaps::line, 0},
        {"no end within 50 pixels", 1, {-4, 4, 0}, 0, 0, 0, {0, 0, 0}, nullptr, 0},
        {"midpoint of the line", 2, {-7, 4, 0}, 0, 5, 1, {-4, 4, 0}, &Snaps::line, 0},
        {"knot nearer the pick", 3, {-3.5, -4, 0}, 0, 4, 1, {-4, -4, 0}, &Snaps::polyline, 0},
        {"knot: the next one is nearer",
         3,
         {-2.5, -4, 0},
         0,
         4,
         1,
         {-2, -4, 0},
         &Snaps::polyline,
         0},
        {"near on the line", 6, {-3, 4, 0}, 0, 7, 1, {-3, 4, 0}, &Snaps::line, 1.5},
        {"near nothing", 6, {-4, 0, 0}, 0, 0, 0, {0, 0, 0}, nullptr, 0},
        {"center of the circle", 7, {4, -2, 0}, 3, 3, 1, {4, 0, 0}, nullptr, 0},
        {"intersection: one curve alone",
         5,
         {0, 4, 0},
         0,
         0,
         0,
         {0, 0, 0},
         nullptr,
         0},
    };
    for (const Case& c : cases) {
        GETPOINT r;
        InitGetPoint(&r);
        r.viewport = vp;
        r.osnap = c.snap;
        Pixel(c.at, c.dx, c.dy, r.screenpt);
        const int got = OsnapPoint(&r);
        EXPECT_EQ(got, c.found) << c.what;
        if (!got || !c.found) continue;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(r.point[k], c.want[k], c.tol ? c.tol * px : 1e-9) << c.what << " " << k;
        EXPECT_EQ(r.object, c.curve ? (void*)(this->*c.curve) : nullptr) << c.what;
    }
}

TEST_F(Snaps, NumbersWithoutASnapAndFeetWithoutABaseFindNothing)
{
    const double at[3] = {0, 4, 0};
    for (int n : {0, 8, 9, 10, 11, 12, 13, 14, -1}) {
        GETPOINT r;
        InitGetPoint(&r);
        r.viewport = vp;
        r.osnap = n;
        Pixel(at, 0, 0, r.screenpt);
        EXPECT_EQ(OsnapPoint(&r), 0) << n;
    }
    // OsnapAt answers 1 to 7 only.
    double p[3], xy[2];
    Pixel(at, 5, 5, xy);
    EXPECT_EQ(OsnapAt(vp, xy, kOsnapTolerance, 1, p), 1);
    EXPECT_NEAR(p[0], 0, 1e-12);
    EXPECT_EQ(OsnapAt(vp, xy, kOsnapTolerance, 8, p), 0);
}

// Intersection snaps where two curves meet: crossing lines (the crossing
// at (-2.6, 4) of the fixture's line and a slanted one), a line through the
// circle (centre (4, 0), radius 2: x = 4 +- sqrt(4 - 1.44) at y = 1.2) and
// a line tangent to the circle's bottom at (4, -2).  The cursor is a few
// pixels off; the snap is the exact meeting point.
TEST_F(Snaps, IntersectionSnapsWhereTwoCurvesMeet)
{
    const double a[3] = {-3.6, 2, 0}, b[3] = {-1.6, 6, 0};
    const double c[3] = {1, 1.2, 0}, d[3] = {8, 1.2, 0};
    const double e[3] = {3, -2, 0}, f[3] = {5.5, -2, 0};
    ASSERT_NE(Add(kv_crv_line(a, b, 3)), nullptr);
    KV_OB* through = Add(kv_crv_line(c, d, 3));
    ASSERT_NE(through, nullptr);
    ASSERT_NE(Add(kv_crv_line(e, f, 3)), nullptr);
    const double x = std::sqrt(4 - 1.44);
    struct Case {
        const char* what;
        double at[3];
        double want[3];
    } cases[] = {
        {"crossing lines", {-2.6, 4, 0}, {-2.6, 4, 0}},
        {"line through the circle, right", {4 + x, 1.2, 0}, {4 + x, 1.2, 0}},
        {"line through the circle, left", {4 - x, 1.2, 0}, {4 - x, 1.2, 0}},
        {"tangent pair", {4, -2, 0}, {4, -2, 0}},
    };
    for (const Case& k : cases) {
        GETPOINT r;
        InitGetPoint(&r);
        r.viewport = vp;
        r.osnap = 5;
        Pixel(k.at, 3, -2, r.screenpt);
        ASSERT_EQ(OsnapPoint(&r), 1) << k.what;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.point[i], k.want[i], 1e-6) << k.what << " " << i;
    }
    // The points themselves, in order along the first curve.
    double* pts = nullptr;
    int n = -1;
    ASSERT_EQ(CurveIntersectionPoints(circle, through, &pts, &n), 1);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(pts[0], 4 + x, 1e-9);
    EXPECT_NEAR(pts[3], 4 - x, 1e-9);
    free(pts);
    EXPECT_EQ(CurveIntersectionPoints(line, polyline, &pts, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pts, nullptr);
    EXPECT_EQ(CurveIntersectionPoints(line, nullptr, &pts, &n), 0);
}

// Tangent to and perpendicular to need the base point: the tangent points
// of the circle (centre (4, 0), radius 2) seen from (8, 0, 0) lie at 60
// degrees; a base off the circle's plane gives none; the foot from
// (-3, 0, 0) on the line y = 4 is (-3, 4, 0).
TEST_F(Snaps, TangentAndPerpendicularFeetFromTheBasePoint)
{
    const double r3 = std::sqrt(3.0);
    struct Case {
        const char* what;
        int snap;
        double base[3];
        double at[3];
        int found;
        double want[3];
    } cases[] = {
        {"tangent, upper", 8, {8, 0, 0}, {5.1, 1.6, 0}, 1, {5, r3, 0}},
        {"tangent, lower", 8, {8, 0, 0}, {4.9, -1.8, 0}, 1, {5, -r3, 0}},
        {"tangent, base off the plane", 8, {8, 0, 1}, {5.1, 1.6, 0}, 0, {0, 0, 0}},
        {"perpendicular foot", 9, {-3, 0, 0}, {-2, 4.05, 0}, 1, {-3, 4, 0}},
    };
    for (const Case& c : cases) {
        GETPOINT r;
        InitGetPoint(&r);
        r.viewport = vp;
        r.osnap = c.snap;
        r.hasbase = 1;
        for (int k = 0; k < 3; ++k) r.base[k] = c.base[k];
        Pixel(c.at, 0, 0, r.screenpt);
        const int got = OsnapPoint(&r);
        EXPECT_EQ(got, c.found) << c.what;
        if (!got || !c.found) continue;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.point[k], c.want[k], 1e-7) << c.what << " " << k;
        EXPECT_EQ(r.object, c.snap == 8 ? circle : line) << c.what;
    }
}

TEST_F(Snaps, PointSnapsTakeHistoryAndPointObjectsAndTiesKeepTheFirst)
{
    const double h[3] = {-6, 0, 0}, o[3] = {-5.5, 0, 0};
    HEADER* pt = NewPointObject(o);
    ASSERT_NE(pt, nullptr);
    AddHeader(pt);
    EndUndoRecord();
    RunUntilIdle();
    AddPointHistory(h);
    struct {
        double at[3];
        double want[3];
    } cases[] = {{{-6.1, 0.2, 0}, {-6, 0, 0}}, {{-5.4, -0.1, 0}, {-5.5, 0, 0}}};
    for (const auto& c : cases) {
        GETPOINT r;
        InitGetPoint(&r);
        r.viewport = vp;
        r.osnap = 4;
        Pixel(c.at, 0, 0, r.screenpt);
        ASSERT_EQ(OsnapPoint(&r), 1);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r.point[k], c.want[k]);
        EXPECT_EQ(r.object, nullptr);
    }
}

TEST_F(Snaps, SnapsAlongAGivenCurve)
{
    struct Case {
        const char* what;
        int snap;
        double at[3];
        double want[3];
        double param;
    } cases[] = {
        {"end: the nearer end", 1, {-1, 4, 0}, {0, 4, 0}, 8},
        {"midpoint", 2, {-7, 4, 0}, {-4, 4, 0}, 4},
        {"knot", 3, {-7.5, 4, 0}, {-8, 4, 0}, 0},
        {"none: the curve point under the cursor", 0, {-5, 4.1, 0}, {-5, 4, 0}, 3},
    };
    const double px = PixelSize();
    for (const Case& c : cases) {
        GETPOINT r;
        InitGetPoint(&r);
        r.viewport = vp;
        r.mode = kGpObject;
        r.object = line;
        r.osnap = c.snap;
        Pixel(c.at, 0, 0, r.screenpt);
        ASSERT_EQ(OsnapOnCurve(&r), 1) << c.what;
        const double tol = c.snap == 0 ? 1.5 * px : 1e-9;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.point[k], c.want[k], tol) << c.what;
        EXPECT_NEAR(r.curveparam, c.param, tol) << c.what;
    }
}

TEST_F(Snaps, CurveEndsByDistanceAndTheKnotRule)
{
    double p[3];
    void* curve = nullptr;
    const double near_end[3] = {0.1, 4.1, 0.2};
    ASSERT_EQ(NearestCurveEnd3d(near_end, 0.3, p, &curve), 1);
    EXPECT_EQ(curve, line);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(NearestCurveEnd3d(near_end, 0.2, p, &curve), 0);

    // The polyline's knots lie at 0, 4, 6 and 10 (chord lengths).
    struct {
        double t, knot;
    } cases[] = {{4 + 1e-11, 4}, {1.9, 0}, {2.0, 0}, {2.1, 4}, {5.2, 6}, {9.99, 10}, {10, 10}};
    for (const auto& c : cases) {
        double knot = -1;
        ASSERT_EQ(NearestKnotParam(polyline, c.t, &knot), 1) << c.t;
        EXPECT_EQ(knot, c.knot) << c.t;
    }
}

// The line through a curve point along the rotation-minimising frame's
// first axis: on a circle it is the radius, so a typed distance of 3 from a
// point of a radius-5 circle lands 2 from the centre (at the start and a
// quarter of the way round).
TEST_F(Snaps, APointOnThePerpendicularOfACurve)
{
    const double a[3] = {5, 0, 0}, b[3] = {0, 5, 0}, c[3] = {-5, 0, 0};
    int status = 0;
    KV_OB* round = Add(kv_crv_circle_3pt(a, b, c, 3, &status));
    ASSERT_NE(round, nullptr);
    for (const double* at : {a, b}) {
        CommandBuffer[0] = 0;
        QueueCommandWord("3");
        double p[3] = {0, 0, 0};
        ASSERT_EQ(GetPointOnPerpendicular(round, at, p, nullptr), 1);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 2, 1e-6);
        EXPECT_NEAR(p[0] * at[1] - p[1] * at[0], 0, 1e-6);  // on the radius
        EXPECT_NEAR(p[2], 0, 1e-9);
    }
    EXPECT_EQ(GetPointOnPerpendicular(nullptr, a, nullptr, nullptr), 0);
}

}  // namespace

}  // namespace osnap_curves_test
