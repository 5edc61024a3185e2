// Wireframe drawing: the span flattener's limits and chord counts, spans
// across the camera plane, chords blind to a common factor of the points,
// and a NURBS circle drawn in each standard view compared with the exact
// projected circle pixel by pixel.
#include "view_fixture.h"

#include "gk/circle.h"
#include "gk/flatten.h"
#include "platform/test.h"
#include "raster/line_table.h"
#include "view/dlist.h"
#include "view/draw.h"
#include "view/projection.h"
#include "view/raster_layer.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

namespace draw_test {

namespace {

using viewtest::View;

struct Chord {
    int xa, ya, xb, yb;
    double ta, tb;
};

int Collect(int xa, int ya, int xb, int yb, double ta, double tb, void* data)
{
    ((std::vector<Chord>*)data)->push_back({xa, ya, xb, yb, ta, tb});
    return 1;
}

class DrawTest : public viewtest::ViewportTest {
protected:
    void SetUp() override
    {
        ViewportTest::SetUp();
        ASSERT_EQ(InitLineRasterTable(), 1);
    }
    void TearDown() override
    {
        FreeLineTable();
        ViewportTest::TearDown();
    }
};

// n equally spaced control points on the segment a-b: a straight span of
// order n with a uniform parameter (the line raised in degree).
std::vector<double> StraightSpan(int n, const double* a, const double* b)
{
    std::vector<double> cv;
    for (int i = 0; i < n; ++i) {
        double t = n > 1 ? (double)i / (n - 1) : 0;
        for (int k = 0; k < 3; ++k) cv.push_back(a[k] + t * (b[k] - a[k]));
        cv.push_back(1.0);
    }
    return cv;
}

TEST_F(DrawTest, StraightSpansGiveOneChord)
{
    // A control polygon within the tolerance of its chord is drawn as that
    // chord, whatever the order; a bent one is still halved.
    VIEWPORT* vp = MakeViewport(200, 200, View::Top);
    const double a[3] = {-5, -3, 0}, b[3] = {6, 4, 0};
    struct {
        int n, chords;
    } cases[] = {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {9, 1}, {17, 1}};
    for (auto& c : cases) {
        std::vector<double> cv = StraightSpan(c.n, a, b);
        std::vector<Chord> chords;
        BezierToScreenLines(cv.data(), c.n, vp, vp->rasterproj, 0.5, Collect, &chords);
        ASSERT_EQ((int)chords.size(), c.chords) << c.n;
        double pa[2], pb[2];
        ProjectPointToScreen(a, pa, vp);
        ProjectPointToScreen(b, pb, vp);
        EXPECT_EQ(chords[0].ya, (int)floor(pa[1] + 0.5));
        EXPECT_EQ(chords[0].yb, (int)floor(pb[1] + 0.5));
        // Each chord runs top end first and carries its span parameters.
        for (const Chord& ch : chords) {
            EXPECT_LE(ch.ya, ch.yb);
            EXPECT_GE(std::min(ch.ta, ch.tb), 0.0);
            EXPECT_LE(std::max(ch.ta, ch.tb), 1.0);
        }
    }
}

TEST_F(DrawTest, ABentSpanIsStillHalved)
{
    // The middle point of a quadratic two units off the chord: more than
    // one chord, each within the tolerance of the parabola.
    VIEWPORT* vp = MakeViewport(200, 200, View::Top);
    const double a[3] = {-5, 0, 0}, b[3] = {5, 0, 0};
    std::vector<double> cv = StraightSpan(3, a, b);
    cv[5] = 4.0;  // the middle point's y
    std::vector<Chord> chords;
    BezierToScreenLines(cv.data(), 3, vp, vp->rasterproj, 0.5, Collect, &chords);
    EXPECT_GT(chords.size(), 1u);
}

// The work area holds the largest span accepted: 500 points draw (within
// the bounds the address checker watches), 501 do not.
TEST_F(DrawTest, SpansOfUpTo500PointsAreDrawn)
{
    VIEWPORT* vp = MakeViewport(200, 200, View::Top);
    const double a[3] = {-5, -3, 0}, b[3] = {6, 4, 0};
    for (int n : {499, 500, 501}) {
        std::vector<double> cv = StraightSpan(n, a, b);
        std::vector<Chord> chords;
        BezierToScreenLines(cv.data(), n, vp, vp->rasterproj, 0.5, Collect, &chords);
        if (n > 500) {
            EXPECT_TRUE(chords.empty());
            continue;
        }
        ASSERT_FALSE(chords.empty()) << n;
        // The chords together run from a's pixel to b's pixel.
        double pa[2], pb[2];
        ProjectPointToScreen(a, pa, vp);
        ProjectPointToScreen(b, pb, vp);
        int lo = 1000, hi = -1000;
        for (const Chord& ch : chords) {
            lo = std::min(lo, ch.ya);
            hi = std::max(hi, ch.yb);
        }
        EXPECT_EQ(lo, (int)floor(pa[1] + 0.5));
        EXPECT_EQ(hi, (int)floor(pb[1] + 0.5));
    }
}

TEST_F(DrawTest, ChordsRunTopEndFirstAndEndFirstOnEqualRows)
{
    VIEWPORT* vp = MakeViewport(200, 200, View::Top);
    const double down[2][3] = {{4, 5, 0}, {-4, -5, 0}};
    const double flat[2][3] = {{-4, 1, 0}, {4, 1, 0}};
    std::vector<Chord> chords;
    std::vector<double> cv = StraightSpan(2, down[0], down[1]);
    BezierToScreenLines(cv.data(), 2, vp, vp->rasterproj, 0.5, Collect, &chords);
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_LT(chords[0].ya, chords[0].yb);
    EXPECT_EQ(chords[0].ta, 1.0);  // the end point is the lower one
    chords.clear();
    cv = StraightSpan(2, flat[0], flat[1]);
    BezierToScreenLines(cv.data(), 2, vp, vp->rasterproj, 0.5, Collect, &chords);
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0].ya, chords[0].yb);
    EXPECT_EQ(chords[0].ta, 1.0);
    EXPECT_GT(chords[0].xa, chords[0].xb);
}

// A span carrying a common factor t (its first control point 0) projects
// to 0/0 at t = 0; once the factor is divided out it draws as its line.
TEST_F(DrawTest, ACommonFactorAtAnEndIsDividedOut)
{
    VIEWPORT* vp = MakeViewport(200, 200, View::Top);
    const double A[4] = {-4, -2, 0, 1}, B[4] = {5, 3, 0, 1};
    // t ((1 - t) A + t B) = 2t(1 - t) (A / 2) + t^2 B
    double cv[12] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        cv[4 + k] = A[k] / 2;
        cv[8 + k] = B[k];
    }
    std::vector<Chord> reduced, plain;
    BezierToScreenLines(cv, 3, vp, vp->rasterproj, 0.5, Collect, &reduced);
    std::vector<double> line = StraightSpan(2, A, B);
    BezierToScreenLines(line.data(), 2, vp, vp->rasterproj, 0.5, Collect, &plain);
    ASSERT_EQ(reduced.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(reduced[0].xa, plain[0].xa);
    EXPECT_EQ(reduced[0].ya, plain[0].ya);
    EXPECT_EQ(reduced[0].xb, plain[0].xb);
    EXPECT_EQ(reduced[0].yb, plain[0].yb);
}

// A cubic span carrying a common factor 1 - t (its last control point 0):
// (1 - t) Q(t) for a quadratic Q has the points q0, 2/3 q1, 1/3 q2, 0.  Once
// the factor is divided out the chords follow Q itself, each end at the
// pixel of Q at that end's span parameter.
TEST_F(DrawTest, ACommonFactorOneMinusTIsDividedOutOfACubic)
{
    VIEWPORT* vp = MakeViewport(200, 200, View::Top);
    const double q[3][4] = {{-6, -6, 0, 1}, {6, -6, 0, 1}, {6, 6, 0, 1}};
    double cv[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) cv[4 * i + k] = q[i][k] * (3 - i) / 3.0;
    std::vector<Chord> chords;
    BezierToScreenLines(cv, 4, vp, vp->rasterproj, 0.5, Collect, &chords);
    ASSERT_GE(chords.size(), 4u);
    auto expect_on_q = [&](int x, int y, double t) {
        double h[4];
        for (int k = 0; k < 4; ++k)
            h[k] = (1 - t) * (1 - t) * q[0][k] + 2 * t * (1 - t) * q[1][k] + t * t * q[2][k];
        const double p[3] = {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
        double px[2];
        ASSERT_EQ(ProjectPointToScreen(p, px, vp), 1);
        EXPECT_NEAR(x, px[0], 1.0) << "t = " << t;
        EXPECT_NEAR(y, px[1], 1.0) << "t = " << t;
    };
    for (const Chord& ch : chords) {
        expect_on_q(ch.xa, ch.ya, ch.ta);
        expect_on_q(ch.xb, ch.yb, ch.tb);
    }
}

TEST_F(DrawTest, PerspectiveSpansAreDrawnOnlyInFrontOfTheCamera)
{
    VIEWPORT* vp = MakeViewport(300, 300, View::Perspective);
    double behind[3], front[3];
    // From near the target out past the eye: only the part in front of the
    // clip plane is drawn (projecting points behind the eye would mirror
    // them onto the screen).
    PointAlongVector(vp->camera, vp->vzaxis, -50, behind);
    const double target[3] = {0.5, 0.2, 0};
    std::vector<double> cv = StraightSpan(2, target, behind);
    std::vector<Chord> chords;
    BezierToScreenLines(cv.data(), 2, vp, vp->rasterproj, 0.5, Collect, &chords);
    ASSERT_FALSE(chords.empty());
    double d0 = PlaneEqnValue(target, &vp->PZ), d1 = PlaneEqnValue(behind, &vp->PZ);
    double tcut = (d0 - vp->clipdist) / (d0 - d1);
    double tp[2];
    ProjectPointToScreen(target, tp, vp);
    bool from_target = false;
    for (const Chord& c : chords) {
        EXPECT_LE(std::max(c.ta, c.tb), tcut + 1e-12);
        if (std::min(c.ta, c.tb) == 0.0) {
            int x = c.ta == 0.0 ? c.xa : c.xb, y = c.ta == 0.0 ? c.ya : c.yb;
            from_target = x == (int)floor(tp[0] + 0.5) && y == (int)floor(tp[1] + 0.5);
        }
    }
    EXPECT_TRUE(from_target);
    // Wholly behind: nothing.
    PointAlongVector(vp->camera, vp->vzaxis, -10, front);
    cv = StraightSpan(2, front, behind);
    chords.clear();
    BezierToScreenLines(cv.data(), 2, vp, vp->rasterproj, 0.5, Collect, &chords);
    EXPECT_TRUE(chords.empty());
}

// The exact projection of a point, in back-buffer pixels.
void Exact(const VIEWPORT* vp, const double* p, double* xy)
{
    ProjectPointToScreen(p, xy, vp);
}

struct CircleCase {
    const char* name;
    View view;
    double center[3], xaxis[3], yaxis[3];
    double radius;
};

const CircleCase kCircles[] = {
    {"Top", View::Top, {1, -2, 0}, {1, 0, 0}, {0, 1, 0}, 6},
    {"Front", View::Front, {-2, 0, 1.5}, {1, 0, 0}, {0, 0, 1}, 7},
    {"Right", View::Right, {0, 3, -1}, {0, 1, 0}, {0, 0, 1}, 5.5},
    {"Perspective", View::Perspective, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 6},
    {"PerspectiveUpright", View::Perspective, {2, 1, 0}, {1, 0, 0}, {0, 0, 1}, 4},
};

struct CirclePath {
    const char* name;
    bool display_list;  // through a display list at 0.5 pixel, else DrawNurb at 1 pixel
    double bound;       // the largest distance of a lit pixel from the exact curve
};

const CirclePath kPaths[] = {
    // The lasting picture of an object: its spans flattened to 0.5 pixel
    // into a display list, each segment drawn with RasterLine.  Chord sag
    // (0.5), rounding of the chord's ends (0.5) and the line rule (0.5) keep
    // every lit pixel the exact circle's own pixel or a neighbour of it.
    {"DisplayList", true, 1.5},
    // Direct drawing flattens to 1 pixel on each axis: one more pixel of sag.
    {"DrawNurb", false, 2.0},
};

int AddSpan(void* context, int, double, double, int order, const double* cv)
{
    auto* ctx = (std::pair<VIEWPORT*, DLIST*>*)context;
    BezierToScreenLines(cv, order, ctx->first, ctx->first->rasterproj, 0.5, AddDlineCallback,
                        ctx->second);
    return 0;
}

class CircleDraw : public DrawTest,
                   public ::testing::WithParamInterface<std::tuple<CircleCase, CirclePath>> {};

// A NURBS circle drawn into the back buffer lights only pixels near the
// exact projected circle, and every point of that circle has a lit pixel
// near it.  Distances are taken between pixel centres and the exact curve
// along the axes (Chebyshev): 1.5 means "the curve's own pixel or a
// neighbour".
TEST_P(CircleDraw, LightsTheExactCircleAndNothingElse)
{
    const CircleCase& c = std::get<0>(GetParam());
    const CirclePath& path = std::get<1>(GetParam());
    VIEWPORT* vp = MakeViewport(321, 241, c.view);
    double A0[3], A1[3];
    for (int k = 0; k < 3; ++k) {
        A0[k] = c.radius * c.xaxis[k];
        A1[k] = c.radius * c.yaxis[k];
    }
    GK_NURB nurb{};
    ASSERT_EQ(GK_QuadraticNurbEllipse(3, c.center, A0, A1, &nurb), GK_SUCCESS);
    SetRasterTarget(vp);
    SetRasterValue(174);
    if (path.display_list) {
        DLIST* chain = nullptr;
        DLIST* list = NewDlist(&chain, vp, kDlistInitialLines, 0);
        std::pair<VIEWPORT*, DLIST*> ctx{vp, list};
        GK_NurbToBezierSpans(&nurb, &ctx, AddSpan);
        ASSERT_GT(list->numlines, 8);
        for (int i = 0; i < list->numlines; ++i) {
            const DLINE& l = list->lines[i];
            EXPECT_LE(l.y1, l.y2);
            const short seg[4] = {l.x1, l.y1, l.x2, l.y2};
            RasterLine(seg);
        }
        FreeDlists(&chain);
    } else {
        DrawNurb(vp, &nurb, 1);
    }
    free(nurb.cv);
    free(nurb.knot);
    // The exact curve, densely sampled.
    std::vector<std::pair<double, double>> exact;
    for (int i = 0; i < 20000; ++i) {
        double a = 2 * M_PI * i / 20000, p[3], xy[2];
        for (int k = 0; k < 3; ++k) p[k] = c.center[k] + cos(a) * A0[k] + sin(a) * A1[k];
        Exact(vp, p, xy);
        exact.emplace_back(xy[0], xy[1]);
    }
    int lit = 0;
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x) {
            uint8_t v = viewtest::BufferPixel(vp, x, y);
            if (v == 0) continue;
            ASSERT_EQ(v, 174);
            ++lit;
            double best = 1e9;
            for (auto& e : exact)
                best = std::min(best, std::max(fabs(e.first - x), fabs(e.second - y)));
            EXPECT_LE(best, path.bound) << "stray pixel " << x << "," << y;
        }
    EXPECT_GT(lit, 20);
    for (size_t i = 0; i < exact.size(); i += 50) {
        double ex = exact[i].first, ey = exact[i].second;
        bool near = false;
        for (int y = (int)floor(ey - 2); y <= (int)ceil(ey + 2) && !near; ++y)
            for (int x = (int)floor(ex - 2); x <= (int)ceil(ex + 2) && !near; ++x)
                near = x >= 0 && y >= 0 && x < vp->Width && y < vp->Height &&
                       fabs(x - ex) <= path.bound && fabs(y - ey) <= path.bound &&
                       viewtest::BufferPixel(vp, x, y);
        EXPECT_TRUE(near) << "gap at " << ex << "," << ey;
    }
}

INSTANTIATE_TEST_SUITE_P(StandardViews, CircleDraw,
                         ::testing::Combine(::testing::ValuesIn(kCircles),
                                            ::testing::ValuesIn(kPaths)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

// Scaling every homogeneous point of a span (coordinates and weight) by a
// power of two is exact in floating point, so the chords and their span
// parameters must stay the same to the last bit, whether the weights are 1
// (the non-rational spans of a parallel view) or not, for spans that are
// one chord, bent, clipped at the buffer's edge or cut at the camera plane.
TEST_F(DrawTest, ACommonFactorOfASpansPointsChangesNoChord)
{
    auto flatten = [](const std::vector<double>& cv, VIEWPORT* vp) {
        std::vector<Chord> chords;
        BezierToScreenLines(cv.data(), (int)cv.size() / 4, vp, vp->rasterproj, 0.5, Collect,
                            &chords);
        return chords;
    };
    // Weight-1 points from their coordinates.
    auto span = [](std::initializer_list<double> xyz) {
        std::vector<double> cv;
        const double* p = xyz.begin();
        for (size_t i = 0; i + 2 < xyz.size(); i += 3)
            cv.insert(cv.end(), {p[i], p[i + 1], p[i + 2], 1});
        return cv;
    };
    const double w = std::sqrt(0.5);
    const struct {
        const char* what;
        std::vector<double> cv;
    } cases[] = {
        {"a short cubic", span({1, 1, 0, 1.05, 1.02, 0.1, 1.1, 1.01, 0, 1.15, 1.03, 0.2})},
        {"a bent cubic", span({-6, -4, 0, -2, 7, 1, 3, -7, -1, 6, 4, 0.5})},
        {"a quadratic", span({-3, 0, 0, 0, 5, 2, 3, 0, 0})},
        {"a sextic", span({-5, 0, 0, -3, 4, 1, -1, -4, 0, 1, 4, -1, 3, -4, 0, 5, 0, 1})},
        {"a cubic leaving the buffer", span({0, 0, 0, 30, 5, 0, 60, -5, 0, 90, 40, 3})},
        {"a cubic through the eye's plane", span({0, 0, 0, 30, 30, 60, 60, 60, 120, 90, 90, 180})},
        // Weights that are not all 1 to start with.
        {"a rational arc", {4, 0, 0, 1, 4 * w, 4 * w, 0, w, 0, 4, 0, 1}},
    };
    for (View view : {View::Top, View::Front, View::Perspective}) {
        VIEWPORT* vp = MakeViewport(300, 200, view);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::vector<Chord> one = flatten(c.cv, vp);
            if (view != View::Perspective) {
                ASSERT_FALSE(one.empty());
            }
            for (double f : {2.0, 0.5, 1024.0}) {
                std::vector<double> scaled = c.cv;
                for (double& x : scaled) x *= f;
                const std::vector<Chord> got = flatten(scaled, vp);
                ASSERT_EQ(got.size(), one.size()) << "factor " << f;
                EXPECT_EQ(memcmp(got.data(), one.data(), one.size() * sizeof(Chord)), 0)
                    << "factor " << f;
            }
        }
    }
}

TEST_F(DrawTest, PolygonCircleIsClosedAndWindowDrawingGrowsTheDirtyRectangle)
{
    VIEWPORT* vp = MakeViewport(200, 150, View::Top);
    CIRCLEREC circle{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 10};
    SetRasterTarget(vp);
    SetRasterValue(9);
    DrawCircle(vp, &circle, 1);
    // The 60-point ring passes through its start point (x axis) and the
    // opposite point.
    double xy[2];
    const double start[3] = {10, 0, 0}, opposite[3] = {-10, 0, 0};
    ProjectPointToScreen(start, xy, vp);
    EXPECT_EQ(viewtest::BufferPixel(vp, (int)floor(xy[0] + 0.5), (int)floor(xy[1] + 0.5)), 9);
    ProjectPointToScreen(opposite, xy, vp);
    EXPECT_EQ(viewtest::BufferPixel(vp, (int)floor(xy[0] + 0.5), (int)floor(xy[1] + 0.5)), 9);
    // On the window the dirty rectangle covers what was drawn there.
    EXPECT_EQ(vp->dirtyrect.right, 0);
    DrawCircle(vp, &circle, 2);
    double top[2];
    const double north[3] = {0, 10, 0};
    ProjectPointToPixel(north, top, vp);
    ProjectPointToPixel(start, xy, vp);
    EXPECT_EQ(vp->dirtyrect.top, (int)floor(top[1] + 0.5));
    EXPECT_EQ(vp->dirtyrect.right, (int)floor(xy[0] + 0.5));
    // A disabled viewport draws nothing.
    vp->disabled = 1;
    FillViewportBuffer(vp, 0);
    DrawCircle(vp, &circle, 1);
    for (int y = 0; y < vp->Height; ++y)
        for (int x = 0; x < vp->Width; ++x) ASSERT_EQ(viewtest::BufferPixel(vp, x, y), 0);
}

TEST_F(DrawTest, PointsAndLines)
{
    VIEWPORT* vp = MakeViewport(120, 100, View::Top);
    SetRasterTarget(vp);
    SetRasterValue(33);
    const double p[3] = {1, 1, 0};
    DrawPoint(vp, p, 1);
    double xy[2];
    ProjectPointToScreen(p, xy, vp);
    int x = (int)floor(xy[0] + 0.5), y = (int)floor(xy[1] + 0.5);
    EXPECT_EQ(viewtest::BufferPixel(vp, x + 2, y + 2), 33);
    EXPECT_EQ(viewtest::BufferPixel(vp, x, y), 255);
    // Outside the clipbox nothing is drawn.
    FillViewportBuffer(vp, 0);
    const double far[3] = {500, 0, 0};
    DrawPoint(vp, far, 1);
    DrawPixelPoint(vp, far, 1);
    for (int yy = 0; yy < vp->Height; ++yy)
        for (int xx = 0; xx < vp->Width; ++xx) ASSERT_EQ(viewtest::BufferPixel(vp, xx, yy), 0);
    // A line's pixels are the projected segment's.
    const double seg[6] = {-10, -8, 0, 12, 9, 0};
    DrawLine(vp, seg, 1);
    double a[2], b[2];
    ProjectPointToScreen(seg, a, vp);
    ProjectPointToScreen(seg + 3, b, vp);
    EXPECT_EQ(viewtest::BufferPixel(vp, (int)floor(a[0] + 0.5), (int)floor(a[1] + 0.5)), 33);
    EXPECT_EQ(viewtest::BufferPixel(vp, (int)floor(b[0] + 0.5), (int)floor(b[1] + 0.5)), 33);
}

}  // namespace

namespace {

// A world point shows in the buffer: some pixel within one of its projection is lit.
bool Lit(const VIEWPORT* vp, const double* p)
{
    double xy[2];
    ProjectPointToScreen(p, xy, vp);
    int x0 = (int)floor(xy[0] + 0.5), y0 = (int)floor(xy[1] + 0.5);
    for (int y = y0 - 1; y <= y0 + 1; ++y)
        for (int x = x0 - 1; x <= x0 + 1; ++x)
            if (x >= 0 && y >= 0 && x < vp->Width && y < vp->Height &&
                viewtest::BufferPixel(vp, x, y))
                return true;
    return false;
}

struct ShapeCase {
    const char* name;
    View view;
    void (*draw)(VIEWPORT* vp);
    std::vector<std::array<double, 3>> on, off;
};

const CPLANE kTop = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

const ShapeCase kShapes[] = {
    {"Rectangle",
     View::Top,
     [](VIEWPORT* vp) {
         RECTREC r{{{-3, -2, 0}, {1, 0, 0}, {0, 1, 0}}, 6, 4};
         DrawRectangle(vp, &r, 1);
     },
     {{-3, -2, 0}, {3, 2, 0}, {0, 2, 0}, {3, 0, 0}},
     {{0, 0, 0}}},
    {"Pentagon",
     View::Top,
     [](VIEWPORT* vp) {
         POLYGONREC p{kTop, 5, 5};
         DrawPolygon(vp, &p, 1);
     },
     {{5, 0, 0}, {5 * 0.30901699437494745, 5 * 0.9510565162951535, 0}},
     {{0, 0, 0}, {-5, 0, 0}}},
    {"FortyGon",
     View::Top,
     [](VIEWPORT* vp) {
         POLYGONREC p{kTop, 5, 40};
         DrawPolygon(vp, &p, 1);
     },
     {{5, 0, 0}, {-5, 0, 0}, {0, -5, 0}},
     {{0, 0, 0}}},
    {"QuarterArc",
     View::Top,
     [](VIEWPORT* vp) {
         ARCREC a{{kTop, 5}, M_PI / 2};
         DrawArc(vp, &a, 1);
     },
     {{5, 0, 0}, {5 * M_SQRT1_2, 5 * M_SQRT1_2, 0}, {0, 5, 0}},
     {{-5, 0, 0}, {0, -5, 0}}},
    {"Ellipse",
     View::Top,
     [](VIEWPORT* vp) {
         ELLIPSEREC e{kTop, 6, 3};
         DrawEllipse(vp, &e, 1);
     },
     {{6, 0, 0}, {0, 3, 0}, {-6, 0, 0}},
     {{0, 0, 0}, {3, 3, 0}}},
    {"BoxFromAbove",
     View::Top,
     [](VIEWPORT* vp) {
         BOXREC b{{{-2, -1, 0}, {1, 0, 0}, {0, 1, 0}}, 4, 3, 2};
         DrawBox(vp, &b, 1);
     },
     {{-2, -1, 0}, {2, 2, 0}, {0, -1, 0}},
     {{0, 0.5, 0}}},
    {"BBoxFromTheFront",
     View::Front,
     [](VIEWPORT* vp) {
         BBOX b{1, {-2, -1, -3}, {4, 5, 2}};
         DrawBBox(vp, &b, 1);
     },
     {{-2, 0, -3}, {4, 0, 2}, {1, 0, 2}},
     {{1, 0, 0}}},
    {"ConeFromTheFront",
     View::Front,
     [](VIEWPORT* vp) {
         CYLINDERREC c{{kTop, 3}, 6};
         DrawCone(vp, &c, 1);
     },
     {{0, 0, 6}, {3, 0, 0}, {-3, 0, 0}, {1.5, 0, 3}},
     {{0, 0, 7}, {2.5, 0, 5}}},
    {"CylinderFromTheFront",
     View::Front,
     [](VIEWPORT* vp) {
         CYLINDERREC c{{kTop, 3}, 6};
         DrawCylinder(vp, &c, 1);
     },
     {{3, 0, 0}, {3, 0, 6}, {-3, 0, 3}, {0, 0, 6}},
     {{1.5, 0, 3}}},
    {"TorusFromAbove",
     View::Top,
     [](VIEWPORT* vp) {
         TORUSREC t{kTop, 5, 1};
         DrawTorus(vp, &t, 1);
     },
     {{4, 0, 0}, {6, 0, 0}, {0, 5, 0}, {0, -6, 0}},
     {{0, 0, 0}, {2, 0, 0}}},
    {"SphereFromAbove",
     View::Top,
     [](VIEWPORT* vp) {
         SPHEREREC s{kTop, 5};
         DrawSphereSymbol(vp, &s, 1);
     },
     {{5, 0, 0}, {5 * M_SQRT1_2, 0, 0}, {0, 5 * M_SQRT1_2, 0}, {2.5, 2.5, 0}},
     {{1.5, 0.5, 0}}},
};

class ShapeDraw : public DrawTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeDraw, LightsItsOutlineOnly)
{
    const ShapeCase& c = GetParam();
    VIEWPORT* vp = MakeViewport(301, 301, c.view);
    SetRasterTarget(vp);
    SetRasterValue(174);
    c.draw(vp);
    for (auto& p : c.on) EXPECT_TRUE(Lit(vp, p.data())) << p[0] << "," << p[1] << "," << p[2];
    for (auto& p : c.off) EXPECT_FALSE(Lit(vp, p.data())) << p[0] << "," << p[1] << "," << p[2];
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeDraw, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShapePoints, CirclePointsCloseOnTheirStart)
{
    CIRCLEREC c{{{1, 2, 3}, {0, 1, 0}, {0, 0, 1}}, 2};
    double segs[7][6];
    CirclePointsClosed(&c, segs, 7);
    for (int k = 0; k < 7; ++k) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(segs[k][3 + i], segs[(k + 1) % 7][i], 1e-12);
        double r = std::hypot(segs[k][1] - 2, segs[k][2] - 3);
        EXPECT_NEAR(r, 2.0, 1e-12);
        EXPECT_EQ(segs[k][0], 1.0);
    }
    EXPECT_NEAR(segs[0][1], 4.0, 1e-12);  // starts on the x axis
}

}  // namespace

}  // namespace draw_test
