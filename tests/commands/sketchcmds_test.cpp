// CurveSketch, CurveSketchSrf, ZBufferSketch, ZBufferPoints and ZBufferSrf
// on the running program with strokes of scheduled mouse input: the fitted
// curves against the stroke mapped to the plane by the test's own inverse
// of the view, curves on the bump face against its closed-form height, and
// depth samples against a depth buffer the test fills with a known plane.
#include "commands/sketchcmds.h"
#include "document/point.h"
#include "document/bezlist.h"
#include "gk/error.h"
#include "kv/construct/bridge/gk_kv.h"
#include "view/navigate.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "commands/pick_fixture.h"

#include <cfloat>
#include <cmath>

namespace sketchcmds_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

struct Px {
    int x, y;
};

class SketchCommands : public cmdtest::PickTest {
protected:
    VIEWPORT* Top() { return View("Top"); }
    // Window pixel of a world point in Top (unrounded).
    std::array<double, 2> Pixel(const P3& p)
    {
        double xy[2];
        EXPECT_TRUE(ProjectPointToScreen(p.data(), xy, Top()));
        FlipScreenY(Top(), xy);
        return {xy[0], xy[1]};
    }
    Px RoundPixel(const P3& p)
    {
        const auto xy = Pixel(p);
        return {(int)std::lround(xy[0]), (int)std::lround(xy[1])};
    }
    // The plane point under a window pixel of Top, by the inverse of the
    // view's affine map worked out from three projected points.
    P3 Unmap(const Px& q)
    {
        const auto o = Pixel({0, 0, 0}), ex = Pixel({1, 0, 0}), ey = Pixel({0, 1, 0});
        const double a = ex[0] - o[0], b = ey[0] - o[0], c = ex[1] - o[1], d = ey[1] - o[1];
        const double det = a * d - b * c, rx = q.x - o[0], ry = q.y - o[1];
        return {(d * rx - b * ry) / det, (a * ry - c * rx) / det, 0};
    }
    static POINT Desktop(VIEWPORT* vp, const Px& q)
    {
        POINT p{q.x, q.y};
        ClientToScreen(vp->hwnd, &p);
        return p;
    }
    // The stroke scheduled: press at the first pixel, moves through the
    // rest, release at the last (unless release is false).
    void Stroke(const std::vector<Px>& px, bool release = true, uint32_t start = 50)
    {
        VIEWPORT* vp = Top();
        uint32_t t = start;
        POINT p = Desktop(vp, px[0]);
        headless::MouseMove(p.x, p.y, 0, headless::After(t));
        headless::MouseDown(headless::Left, p.x, p.y, 0, headless::After(t += 5));
        for (size_t i = 1; i < px.size(); ++i) {
            p = Desktop(vp, px[i]);
            headless::MouseMove(p.x, p.y, 0, headless::After(t += 5));
        }
        if (release) headless::MouseUp(headless::Left, p.x, p.y, 0, headless::After(t += 5));
        last_ = t;
    }
    // Pixels along the line between the world points' pixels, 12 apart.
    std::vector<Px> Along(const P3& a, const P3& b)
    {
        const auto pa = Pixel(a), pb = Pixel(b);
        const double len = std::hypot(pb[0] - pa[0], pb[1] - pa[1]);
        const int n = (int)(len / 12) + 1;
        std::vector<Px> out;
        for (int i = 0; i < n; ++i) {
            const double s = len > 0 ? 12.0 * i / len : 0;
            out.push_back({(int)std::lround(pa[0] + s * (pb[0] - pa[0])),
                           (int)std::lround(pa[1] + s * (pb[1] - pa[1]))});
        }
        return out;
    }
    // Pixels along a half circle of r pixels about the origin's pixel, 12
    // apart along it.
    std::vector<Px> Arc(double r)
    {
        const auto o = Pixel({0, 0, 0});
        const int n = (int)(3.0 * r / 12) + 1;
        std::vector<Px> out;
        for (int i = 0; i < n; ++i) {
            const double a = 12.0 * i / r;
            out.push_back({(int)std::lround(o[0] + r * std::cos(a)),
                           (int)std::lround(o[1] - r * std::sin(a))});
        }
        return out;
    }
    uint32_t last_ = 0;
};

// The fitted curve keeps within a third of the mean spacing of every
// stroke point mapped to the plane.
TEST_F(SketchCommands, CurveSketchFitsTheStroke)
{
    const std::vector<Px> px = Arc(80);
    Stroke(px);
    std::string text;
    ASSERT_EQ(Run("CurveSketch", "", &text), 1);
    ExpectPrompts(text, "Click and hold down the left mouse button to sketch a curve.\n"
                        "|Type C for a closed curve.\n");
    ASSERT_EQ(CountHeaders(), 1);
    // The points the stroke keeps: each 10 pixels or more from the last kept.
    std::vector<P3> pts;
    Px last = px[0];
    pts.push_back(Unmap(px[0]));
    for (size_t i = 1; i < px.size(); ++i)
        if (std::hypot(px[i].x - last.x, px[i].y - last.y) >= 10) {
            last = px[i];
            pts.push_back(Unmap(px[i]));
        }
    ASSERT_GE(pts.size(), 10u);
    double sum = 0;
    for (size_t i = 1; i < pts.size(); ++i) sum += cmdtest::Distance(pts[i - 1].data(), pts[i].data());
    const double tol = sum / (double)pts.size() / 3;
    for (const P3& p : pts) EXPECT_LE(cmdtest::OffCurve(NewestObject(), p.data()), tol + 1e-9);
    EXPECT_EQ(kv_ob_is_open(NewestObject()), 1);
    ExpectUndoRedo(1);
}

// "close" typed before the press, or C pressed during the stroke, closes
// the curve; C ends the stroke where it is.
TEST_F(SketchCommands, CurveSketchClosedByWordOrKey)
{
    Stroke(Arc(80), true, 200);
    ASSERT_EQ(Run("CurveSketch", "close\r"), 1);
    EXPECT_EQ(kv_ob_is_open(NewestObject()), 0);
    const std::vector<Px> px = Arc(80);
    Stroke(px, false);
    headless::KeyDown('C', 0, headless::After(last_ + 5), 'c');
    headless::KeyUp('C', 0, headless::After(last_ + 6));
    ASSERT_EQ(Run("CurveSketch", ""), 1);
    EXPECT_EQ(CountHeaders(), 2);
    EXPECT_EQ(kv_ob_is_open(NewestObject()), 0);
    // The release still scheduled comes after the command.
    Settle();
}

// One click builds nothing; Escape in a stroke builds nothing; a capture
// taken away ends the stroke as a release would.
TEST_F(SketchCommands, CurveSketchClickEscapeAndLostCapture)
{
    const Px q = RoundPixel({0, 0, 0});
    Stroke({q});
    EXPECT_EQ(Run("CurveSketch", ""), 0);
    Stroke(Arc(60), false);
    headless::KeyDown(VK_ESCAPE, 0, headless::After(last_ + 5));
    EXPECT_EQ(Run("CurveSketch", ""), 0);
    EXPECT_EQ(CountHeaders(), 0);
    Stroke(Arc(60), false);
    headless::FocusLoss(headless::After(last_ + 5));
    EXPECT_EQ(Run("CurveSketch", ""), 1);
    EXPECT_EQ(CountHeaders(), 1);
}

// A stroke over the bump face: the curve lies on the surface (its height
// the closed form's within 0.01) and inside the face.
TEST_F(SketchCommands, CurveSketchSrfLiesOnTheFace)
{
    ASSERT_NE(Wrap(cmdtest::BumpFace()), nullptr);
    RunUntilIdle();
    clicks_ = {{2, 3, 0}};
    const std::vector<Px> px = Along({0.5, 1.5, 0}, {3.5, 2.5, 0});
    Stroke(px, true, 300);
    std::string text;
    ASSERT_EQ(Run("CurveSketchSrf", "TestClickNext\r", &text), 1);
    ExpectPrompts(text, "Choose a face to sketch on|Type C for a closed curve.\n");
    ASSERT_EQ(CountHeaders(), 2);
    KV_OB* c = NewestObject();
    double d[2];
    ASSERT_EQ(kv_domain(c, d), 0);
    for (int i = 0; i <= 100; ++i) {
        double p[3];
        cmdtest::Eval(c, d[0] + i / 100.0 * (d[1] - d[0]), p);
        EXPECT_NEAR(p[2], cmdtest::BumpHeight(p[0], p[1]), 0.01) << i;
        EXPECT_GE(p[0], -1e-9);
        EXPECT_LE(p[0], 4 + 1e-9);
        EXPECT_GE(p[1], -1e-9);
        EXPECT_LE(p[1], 4 + 1e-9);
    }
    P3 a, b;
    cmdtest::CurveEnds(c, a.data(), b.data());
    // The ends lie over the stroke's first and last points.
    const P3 first = Unmap(px.front()), last = Unmap(px.back());
    EXPECT_NEAR(a[0], first[0], 0.05);
    EXPECT_NEAR(a[1], first[1], 0.05);
    EXPECT_NEAR(b[0], last[0], 0.05);
    EXPECT_NEAR(b[1], last[1], 0.05);
}

// Points off the face with the closed flag: the message, nothing built.
TEST_F(SketchCommands, CurveSketchSrfClosedNeedsEveryPointOnTheFace)
{
    ASSERT_NE(Wrap(cmdtest::BumpFace()), nullptr);
    RunUntilIdle();
    clicks_ = {{2, 3, 0}};
    Stroke(Along({-2, 1.5, 0}, {3.5, 2.5, 0}), true, 300);
    std::string text;
    EXPECT_EQ(Run("CurveSketchSrf", "TestClickNext\rclose\r", &text), 0);
    EXPECT_NE(text.find("Can't make a closed curve unless all points are on the surface.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(CountHeaders(), 1);
}

// ------------------------------------------------------------ depth buffer

class DepthCommands : public SketchCommands {
protected:
    // The plane of depth (1000 + 20 x + 7 y) / 100 + 50 at buffer pixel
    // (x, y) over the left half of Top; the right half empty.
    void FillPlane()
    {
        VIEWPORT* vp = Top();
        ASSERT_NE(vp->zbuffer, nullptr);
        vp->depthscale = 100;
        vp->depthoffset = 50;
        const int stride = vp->zrowbytes / 2;
        for (int y = 0; y < vp->zheight; ++y)
            for (int x = 0; x < vp->zwidth; ++x)
                vp->zbuffer[y * stride + x] =
                    x < vp->Width / 2 ? (uint16_t)(1000 + 20 * x + 7 * y) : 0xFFFF;
        vp->shaded = 1;
    }
    // Depth of a world point along the view, and its buffer pixel.
    static double DepthOf(int x, int y) { return (1000 + 20 * x + 7 * y) / 100.0 + 50; }
    // The two corner picks of a rectangle (window pixels).
    void Rectangle(const Px& a, const Px& b)
    {
        VIEWPORT* vp = Top();
        const POINT pa = Desktop(vp, a), pb = Desktop(vp, b);
        // Pressed at one corner, dragged to the other, released there.
        headless::MouseMove(pa.x, pa.y, 0, headless::After(50));
        headless::MouseDown(headless::Left, pa.x, pa.y, 0, headless::After(60));
        headless::MouseMove((pa.x + pb.x) / 2, (pa.y + pb.y) / 2, 0, headless::After(100));
        headless::MouseMove(pb.x, pb.y, 0, headless::After(110));
        headless::MouseUp(headless::Left, pb.x, pb.y, 0, headless::After(120));
    }
};

// 35 pixels wide gives 4 columns; each point lies on the plane within a
// depth unit and under its pixel.
TEST_F(DepthCommands, ZBufferPointsSampleTheGrid)
{
    FillPlane();
    VIEWPORT* vp = Top();
    const Px a = {40, 60}, b = {75, 81};
    Rectangle(a, b);
    std::string text;
    ASSERT_EQ(Run("ZBufferPoints", "", &text), 1);
    ExpectPrompts(text, "Choose first corner|Choose other corner: ");
    EXPECT_EQ(CountHeaders(), 4 * 3);
    for (HEADER* h = FirstHeader; h; h = h->next) {
        const double* p = PointLocation(h);
        ASSERT_NE(p, nullptr);
        double xy[2];
        ASSERT_TRUE(ProjectPointToScreen(p, xy, vp));
        const int x = (int)std::lround(xy[0]), y = (int)std::lround(xy[1]);
        EXPECT_NEAR(xy[0], x, 1e-6);
        EXPECT_EQ((x - a.x) % 10, 0);
        EXPECT_NEAR(PlaneEqnValue(p, &vp->PZ), DepthOf(x, y), 1.0 / vp->depthscale);
    }
}

// The surface's control points are the samples; under 30 pixels across the
// library refuses the surface and nothing is added.
TEST_F(DepthCommands, ZBufferSrfThroughTheSamples)
{
    FillPlane();
    VIEWPORT* vp = Top();
    const Px a = {40, 60}, b = {75, 92};
    Rectangle(a, b);
    ASSERT_EQ(Run("ZBufferSrf", ""), 1);
    ASSERT_EQ(CountHeaders(), 1);
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    GK_NURBSRF s = {};
    ASSERT_EQ(GK_ConvertKV_SURFACEToNurbSrf(static_cast<KV_FACE*>(ob)->srf, &s), 0);
    EXPECT_EQ(s.order[0], 4);
    EXPECT_EQ(s.order[1], 4);
    ASSERT_EQ(s.cv_count[0], 4);
    ASSERT_EQ(s.cv_count[1], 4);
    // Control point (i, j) is the sample of column i, row j (rows from the
    // bottom of the rectangle).
    const int y0 = (int)std::lround(2 * vp->yoff - b.y);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            double p[3];
            ASSERT_EQ(DepthPointAt(vp, a.x + 10 * i, y0 + 10 * j, p), 1);
            const double* q = s.cv + (s.dim + s.is_rat) * (4 * i + j);
            cmdtest::ExpectPoint(q, p, 1e-9, "sample " + std::to_string(i) + "," + std::to_string(j));
        }
    FreeNurbSrf(&s);
    const int errors = GK_GetErrorCount();
    Rectangle(a, {a.x + 25, a.y + 40});
    EXPECT_EQ(Run("ZBufferSrf", ""), 0);
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_GT(GK_GetErrorCount(), errors);
}

// Before any render every pixel is empty: nothing is built.  Over the
// plane the stroke gives one curve on it.
TEST_F(DepthCommands, ZBufferSketchNeedsARender)
{
    Stroke(Along({-6, -2, 0}, {-3, 1, 0}));
    std::string text;
    Run("ZBufferSketch", "", &text);
    ExpectPrompts(text, "Do a qrender first.\n");
    EXPECT_EQ(CountHeaders(), 0);
    FillPlane();
    VIEWPORT* vp = Top();
    std::vector<Px> px;
    for (int i = 0; i < 6; ++i) px.push_back({30 + 12 * i, 50 + 5 * i});
    Stroke(px);
    ASSERT_EQ(Run("ZBufferSketch", ""), 1);
    ASSERT_EQ(CountHeaders(), 1);
    for (const Px& q : px) {
        double xy[2] = {(double)q.x, (double)q.y};
        FlipScreenY(vp, xy);
        double p[3];
        ASSERT_EQ(DepthPointAt(vp, (int)std::lround(xy[0]), (int)std::lround(xy[1]), p), 1);
        EXPECT_LT(cmdtest::OffCurve(NewestObject(), p), 0.5);
    }
}

}  // namespace

}  // namespace sketchcmds_test
