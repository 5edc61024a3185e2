// SrfPoints, EdgeSrf, SrfSum, ExtrudeCrvToPt and OldSweep on the running
// program: the objects they add checked at dense samples against closed
// forms (bilinear patches on their corners, a cylinder, a cone with its
// outward normal, a plane strip), the picks and typed points that reach
// them, the answers when nothing is added, and one undo step each.
#include "commands/srfcmds.h"
#include "core/frames.h"
#include "document/kvanalysis.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_entry.h"
#include "kv/object/curve/kv_closest.h"
#include "commands/pick_fixture.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

namespace srfcmds_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::Distance;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;
using cmdtest::P3;

const double kPi = 3.14159265358979323846;

KV_SURFACE* SurfaceOf(KV_OB* ob)
{
    if (ob && kv_type(ob) == KV_FACE_ID) return ((KV_FACE*)ob)->srf;
    return ob && kv_type(ob) == KV_SURFACE_ID ? (KV_SURFACE*)ob : nullptr;
}

KV_OB* Line(const P3& a, const P3& b)
{
    return kv_bs_line(a.data(), b.data(), 3);
}

KV_OB* Circle(const P3& c, double r)
{
    CIRCLEREC circle = {{{c[0], c[1], c[2]}, {1, 0, 0}, {0, 1, 0}}, r};
    return MakeKvCircle(&circle);
}

// Calls fn(s, t, P) at (n+1)^2 samples over the surface's domain, s and t
// the normalised parameters.
void Samples(KV_SURFACE* s, int n, const std::function<void(double, double, const double*)>& fn)
{
    ASSERT_NE(s, nullptr);
    double d[4];
    ASSERT_EQ(kv_domain(s, d), 0);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double a = (double)i / n, b = (double)j / n;
            double P[3];
            ASSERT_GE(kv_eval2_0(d[0] + a * (d[2] - d[0]), d[1] + b * (d[3] - d[1]), s, P), 0);
            fn(a, b, P);
        }
}

// The surface's four corner points, (u0 v0), (u1 v0), (u1 v1), (u0 v1).
std::vector<P3> Corners(KV_SURFACE* s)
{
    std::vector<P3> c(4);
    double d[4];
    EXPECT_EQ(kv_domain(s, d), 0);
    const double uv[4][2] = {{d[0], d[1]}, {d[2], d[1]}, {d[2], d[3]}, {d[0], d[3]}};
    for (int i = 0; i < 4; ++i) EXPECT_GE(kv_eval2_0(uv[i][0], uv[i][1], s, c[i].data()), 0);
    return c;
}

// Each wanted point is one of the got points (within tol), and each got
// point one of the wanted.
void ExpectSamePoints(const std::vector<P3>& got, const std::vector<P3>& want, double tol)
{
    auto in = [tol](const P3& p, const std::vector<P3>& set) {
        return std::any_of(set.begin(), set.end(),
                           [&](const P3& q) { return Distance(p.data(), q.data()) < tol; });
    };
    for (const P3& p : want) EXPECT_TRUE(in(p, got)) << p[0] << " " << p[1] << " " << p[2];
    for (const P3& p : got) EXPECT_TRUE(in(p, want)) << p[0] << " " << p[1] << " " << p[2];
}

// The surface is the bilinear patch on its own corners, and those corners
// are the wanted points: the largest deviation at 11 x 11 samples.
double BilinearDeviation(KV_SURFACE* s, const std::vector<P3>& want)
{
    const std::vector<P3> c = Corners(s);
    ExpectSamePoints(c, want, 1e-9);
    double worst = 0;
    Samples(s, 10, [&](double a, double b, const double* P) {
        for (int k = 0; k < 3; ++k) {
            const double q = (1 - a) * (1 - b) * c[0][k] + a * (1 - b) * c[1][k] + a * b * c[2][k] +
                             (1 - a) * b * c[3][k];
            worst = std::max(worst, std::fabs(P[k] - q));
        }
    });
    return worst;
}

// The start points of the outer boundary's edges, in boundary order.
std::vector<P3> EdgeStarts(KV_FACE* f)
{
    std::vector<P3> out;
    KV_TEDGE* e = f->ob ? f->ob->te0 : nullptr;
    if (e) do {
            KV_OB* c = e->edge ? e->edge : e->twin ? e->twin->edge : nullptr;
            if (c) {
                P3 a, b;
                cmdtest::CurveEnds(c, a.data(), b.data());
                out.push_back(e->edge && !e->revedge ? a : b);
            }
            e = e->next;
        } while (e && e != f->ob->te0);
    return out;
}

// The face's oriented normal at normalised (a, b).
void FaceNormal(KV_FACE* f, double a, double b, double* N)
{
    double d[4];
    ASSERT_EQ(kv_domain(f->srf, d), 0);
    ASSERT_GE(kv_srf_normal(d[0] + a * (d[2] - d[0]), d[1] + b * (d[3] - d[1]), f->srf, 1, N), 0);
    if (f->flipnorm)
        for (int k = 0; k < 3; ++k) N[k] = -N[k];
}

class SurfaceCommands : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("TestRightClick", PostRightClick);
    }
    // "TestRightClick" typed at a prompt posts a right press and release at
    // the move target: posted when the prompt reads the word, it reaches
    // the request after the typed answers before it.
    static int PostRightClick()
    {
        VIEWPORT* vp = View(move_view_);
        int wx, wy;
        if (!vp || !WindowPixel(vp, move_at_, &wx, &wy)) return 0;
        PostMessage(vp->hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(wx, wy));
        PostMessage(vp->hwnd, WM_RBUTTONUP, 0, MAKELPARAM(wx, wy));
        return 1;
    }
    // Adds the curves to the document.
    void Draw(std::initializer_list<KV_OB*> obs)
    {
        for (KV_OB* ob : obs) ASSERT_NE(Wrap(ob), nullptr);
        RunUntilIdle();
    }
};

// Four typed corners give the bilinear patch on them; Enter or a right
// click at the fourth keeps three and gives the triangle.
TEST_F(SurfaceCommands, SrfPointsFourCornersAndTriangle)
{
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(Run("SrfPoints", "0,0,0\r4,0,0\r5,3,2\r0,3,0\r", &text), 1);
    ASSERT_EQ(CountHeaders(), count + 1);
    EXPECT_EQ(kv_type(NewestObject()), KV_FACE_ID);
    EXPECT_LT(BilinearDeviation(SurfaceOf(NewestObject()), {{0, 0, 0}, {4, 0, 0}, {5, 3, 2}, {0, 3, 0}}),
              1e-9);
    ExpectUndoRedo(count + 1);

    ASSERT_EQ(Run("SrfPoints", "1,1,0\r5,1,1\r1,4,2\r\r"), 1);
    ASSERT_EQ(CountHeaders(), count + 2);
    KV_OB* tri = NewestObject();
    ASSERT_EQ(kv_type(tri), KV_FACE_ID);
    const std::vector<P3> starts = EdgeStarts((KV_FACE*)tri);
    ASSERT_EQ(starts.size(), 3u);
    ExpectSamePoints(starts, {{1, 1, 0}, {5, 1, 1}, {1, 4, 2}}, 1e-9);
}

// At the fourth request a right click keeps the three corners given (the
// triangle on them), where a left click at the same place adds it as the
// fourth corner.
TEST_F(SurfaceCommands, SrfPointsRightClickAtTheFourthKeepsThree)
{
    const double at[3] = {4, 5, 0};
    MoveTarget(at);
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(Run("SrfPoints", "1,1,0\r5,1,1\r1,4,2\rTestRightClick\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), count + 1);
    KV_OB* tri = NewestObject();
    ASSERT_EQ(kv_type(tri), KV_FACE_ID);
    const std::vector<P3> starts = EdgeStarts((KV_FACE*)tri);
    ASSERT_EQ(starts.size(), 3u);
    ExpectSamePoints(starts, {{1, 1, 0}, {5, 1, 1}, {1, 4, 2}}, 1e-9);
    ExpectUndoRedo(count + 1);

    ASSERT_EQ(Run("SrfPoints", "1,1,0\r5,1,1\r1,4,2\rTestClick\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), count + 2);
    // The clicked corner is (4, 5, 0) to within the pixel it was posted at.
    const std::vector<P3> corners = Corners(SurfaceOf(NewestObject()));
    int typed = 0, clicked = 0;
    for (const P3& c : corners) {
        for (const P3& q : std::vector<P3>{{1, 1, 0}, {5, 1, 1}, {1, 4, 2}})
            if (Distance(c.data(), q.data()) < 1e-9) ++typed;
        if (Distance(c.data(), at) < 0.05) ++clicked;
    }
    EXPECT_EQ(typed, 3);
    EXPECT_EQ(clicked, 1);
}

// Two coincident corners of four still give a surface (one side collapsed
// to a point); three coincident, or collinear triangle corners, give the
// message and nothing; a cancel gives nothing and no message.
TEST_F(SurfaceCommands, SrfPointsDegenerateCorners)
{
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(Run("SrfPoints", "0,0,0\r4,0,0\r4,0,0\r0,3,0\r", &text), 1);
    EXPECT_EQ(text.find("Unable"), std::string::npos) << text;
    ASSERT_EQ(CountHeaders(), count + 1);
    ExpectSamePoints(Corners(SurfaceOf(NewestObject())), {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}}, 1e-9);
    const struct {
        const char* typed;
        bool message;
    } rows[] = {
        {"0,0,0\r4,0,0\r4,0,0\r4,0,0\r", true},
        {"0,0,0\r1,1,0\r2,2,0\r\r", true},
        {"0,0,0\r4,0,0\r!\r", false},
        {"0,0,0\r4,0,0\r4,4,0\r!\r", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(Run("SrfPoints", row.typed, &text), 0);
        EXPECT_EQ(text.find("Unable to create a surface with that input.\n") != std::string::npos,
                  row.message)
            << text;
        EXPECT_EQ(CountHeaders(), count + 1);
    }
}

// Four lines around a twisted quadrilateral: the bilinear patch on its
// corners; three lines: a patch whose corners are the three points; a
// cancel adds nothing and leaves nothing highlighted.
TEST_F(SurfaceCommands, EdgeSrfOnThreeAndFourLines)
{
    const P3 a = {0, 0, 0}, b = {4, 0, 0}, c = {4, 3, 2}, d = {0, 3, 0};
    Draw({Line(a, b), Line(b, c), Line(c, d), Line(d, a)});
    const int count = CountHeaders();
    clicks_ = {{2, 0, 0}, {4, 1.5, 0}, {2, 3, 0}, {0, 1.5, 0}};
    std::string text;
    ASSERT_EQ(Run("EdgeSrf", "TestClickNext\rTestClickNext\rTestClickNext\rTestClickNext\r", &text),
              1);
    ExpectPrompts(text, "Choose 3 or 4 edge curves");
    ASSERT_EQ(CountHeaders(), count + 1);
    EXPECT_LT(BilinearDeviation(SurfaceOf(NewestObject()), {a, b, c, d}), 1e-9);
    ExpectUndoRedo(count + 1);

    const P3 e = {10, 0, 0}, f = {14, 0, 0}, g = {12, 3, 1};
    Draw({Line(e, f), Line(f, g), Line(g, e)});
    const int count2 = CountHeaders();
    clicks_ = {{12, 0, 0}, {13, 1.5, 0}, {11, 1.5, 0}};
    ASSERT_EQ(Run("EdgeSrf", "TestClickNext\rTestClickNext\rTestClickNext\r\r"), 1);
    ASSERT_EQ(CountHeaders(), count2 + 1);
    const std::vector<P3> corners = Corners(SurfaceOf(NewestObject()));
    ExpectSamePoints(corners, {e, f, g}, 1e-9);

    // Undo drops the last pick: the second pick is taken back and a third
    // line is picked instead; two picks and a cancel add nothing.
    clicks_ = {{12, 0, 0}, {13, 1.5, 0}, {11, 1.5, 0}, {13, 1.5, 0}};
    ASSERT_EQ(Run("EdgeSrf", "TestClickNext\rTestClickNext\rundo\rTestClickNext\rTestClickNext\r\r"),
              1);
    ASSERT_EQ(CountHeaders(), count2 + 2);
    ExpectSamePoints(Corners(SurfaceOf(NewestObject())), {e, f, g}, 1e-9);
    clicks_ = {{12, 0, 0}, {13, 1.5, 0}};
    EXPECT_EQ(Run("EdgeSrf", "TestClickNext\rTestClickNext\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), count2 + 2);
    EXPECT_EQ(AnyNodeHighlighted(), 0);
}

// The path picked nearer its start runs up, nearer its end down: a circle
// r 2 moved along a vertical line gives the cylinder above or below it.
TEST_F(SurfaceCommands, SrfSumRunsThePathFromThePickedEnd)
{
    Draw({Circle({0, 0, 0}, 2), Line({5, 0, 0}, {5, 4, 3})});
    const int count = CountHeaders();
    for (bool near_end : {false, true}) {
        SCOPED_TRACE(near_end);
        clicks_ = {{0, 2, 0}, near_end ? P3{5, 3.5, 0} : P3{5, 0.5, 0}};
        std::string text;
        ASSERT_EQ(Run("SrfSum", "TestClickNext\rTestClickNext\r", &text), 1);
        ExpectPrompts(text, "Choose the shape curve|Choose the path curve");
        KV_SURFACE* s = SurfaceOf(NewestObject());
        // A(u) + B(v) - B(v0): each sample is the circle moved by t (0, 4, 3),
        // t in [0, 1] upwards or [-1, 0] downwards.
        double worst = 0, tmin = 1e9, tmax = -1e9;
        Samples(s, 20, [&](double, double, const double* P) {
            const double t = P[2] / 3;
            tmin = std::min(tmin, t), tmax = std::max(tmax, t);
            worst = std::max(worst, std::fabs(std::hypot(P[0], P[1] - 4 * t) - 2));
        });
        EXPECT_LT(worst, 1e-9);
        EXPECT_NEAR(tmin, near_end ? -1 : 0, 1e-9);
        EXPECT_NEAR(tmax, near_end ? 0 : 1, 1e-9);
    }
    EXPECT_EQ(CountHeaders(), count + 2);
    ExpectUndoRedo(count + 2);
    // A cancel at the path adds nothing and prints nothing.
    clicks_ = {{0, 2, 0}};
    std::string text;
    EXPECT_EQ(Run("SrfSum", "TestClickNext\r!\r", &text), 0);
    EXPECT_EQ(text.find("Unable"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), count + 2);
}

// A circle r 2 drawn to the apex 3 above its centre: samples on the cone
// r = 2 (3 - z) / 3, and the face's normal points outward (the kernel's
// own surface, u along the circle and v from the apex, points inward).
TEST_F(SurfaceCommands, ExtrudeCrvToPtGivesTheConeTurnedOutward)
{
    Draw({Circle({0, 0, 0}, 2)});
    const int count = CountHeaders();
    clicks_ = {{2, 0, 0}};
    std::string text;
    ASSERT_EQ(Run("ExtrudeCrvToPt", "TestClickNext\r0,0,3\r", &text), 1);
    ExpectPrompts(text, "Choose a curve to extrude|Choose a point");
    ASSERT_EQ(CountHeaders(), count + 1);
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    auto* f = (KV_FACE*)ob;
    double worst = 0, zmin = 1e9, zmax = -1e9;
    Samples(f->srf, 20, [&](double, double, const double* P) {
        zmin = std::min(zmin, P[2]), zmax = std::max(zmax, P[2]);
        worst = std::max(worst, std::fabs(std::hypot(P[0], P[1]) - 2 * (3 - P[2]) / 3));
    });
    EXPECT_LT(worst, 1e-9);
    EXPECT_NEAR(zmin, 0, 1e-12);
    EXPECT_NEAR(zmax, 3, 1e-12);
    // The kernel's own surface for the same input, at the same points.
    KV_OB* native = nullptr;
    const double apex[3] = {0, 0, 3};
    KV_OB* circle = Circle({0, 0, 0}, 2);
    ASSERT_EQ(kv_extrude_to_pt(circle, apex, 1.0, 0.0, &native), 0);
    kv_delete(&circle);
    KV_SURFACE* ns = SurfaceOf(native);
    ASSERT_NE(ns, nullptr);
    for (double a : {0.1, 0.35, 0.6, 0.85}) {
        double d[4], P[3], N[3], M[3], uv[2];
        ASSERT_EQ(kv_domain(f->srf, d), 0);
        ASSERT_GE(kv_eval2_0(d[0] + a * (d[2] - d[0]), d[1] + 0.5 * (d[3] - d[1]), f->srf, P), 0);
        FaceNormal(f, a, 0.5, N);
        // Along the cone's normal line at P.
        const double r = std::hypot(P[0], P[1]);
        const double cone[3] = {3 * P[0] / r / std::sqrt(13), 3 * P[1] / r / std::sqrt(13), 2 / std::sqrt(13)};
        const double dot = N[0] * cone[0] + N[1] * cone[1] + N[2] * cone[2];
        EXPECT_NEAR(std::fabs(dot), 1, 1e-9);
        ASSERT_GE(kv_srf_closest_param(ns, P, 0, uv), 0);
        ASSERT_GE(kv_srf_normal(uv[0], uv[1], ns, 1, M), 0);
        EXPECT_NEAR(N[0] * M[0] + N[1] * M[1] + N[2] * M[2], -1, 1e-9) << "not turned over";
    }
    kv_delete(&native);
    ExpectUndoRedo(count + 1);
    clicks_ = {{2, 0, 0}};
    EXPECT_EQ(Run("ExtrudeCrvToPt", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), count + 1);
}

// Two parallel rails and one shape line across their starts: the flat
// strip between the rails.  A shape that meets neither rail adds nothing
// and answers 0.
TEST_F(SurfaceCommands, OldSweepWithOneShape)
{
    Draw({Line({0, 0, 0}, {0, 10, 0}), Line({4, 0, 0}, {4, 10, 0}), Line({0, 0, 0}, {4, 0, 0}),
          Line({6, -3, 5}, {9, -3, 5})});
    const int count = CountHeaders();
    clicks_ = {{0, 5, 0}, {4, 5, 0}, {2, 0, 0}};
    std::string text;
    ASSERT_EQ(Run("OldSweep", "TestClickNext\rTestClickNext\rTestClickNext\r\r", &text), 1);
    ExpectPrompts(text, "Choose first rail|Choose second rail|Choose shape curves - (press return "
                        "when done)");
    ASSERT_EQ(CountHeaders(), count + 1);
    EXPECT_LT(BilinearDeviation(SurfaceOf(NewestObject()), {{0, 0, 0}, {4, 0, 0}, {4, 10, 0}, {0, 10, 0}}),
              1e-9);
    ExpectUndoRedo(count + 1);

    clicks_ = {{0, 5, 0}, {4, 5, 0}, {7.5, -3, 0}};
    EXPECT_EQ(Run("OldSweep", "TestClickNext\rTestClickNext\rTestClickNext\r\r", &text), 0);
    EXPECT_EQ(CountHeaders(), count + 1);
    clicks_ = {{0, 5, 0}};
    EXPECT_EQ(Run("OldSweep", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), count + 1);
}

// srf1crv: a rectangle 4 x 2 drawn counter-clockwise seen from above gives
// the face it bounds (area by the sampled edges' vector area, every edge
// sample on the rectangle), facing up, one undo step; an open line is not
// offered at the pick, so the click finds nothing and Escape leaves the
// document alone.
TEST_F(SurfaceCommands, Srf1CrvRectangleAndOpenCurve)
{
    const double pts[] = {0, 0, 0, 4, 0, 0, 4, 2, 0, 0, 2, 0, 0, 0, 0};
    KV_CURVE* rect = nullptr;
    ASSERT_EQ(kv_polyline(5, pts, &rect), 0);
    Draw({rect, Line({0, 5, 0}, {4, 5, 0})});
    const int count = CountHeaders();
    clicks_ = {{2, 0, 0}};
    std::string text;
    ASSERT_EQ(Run("srf1crv", "TestClickNext\r", &text), 1);
    ExpectPrompts(text, "Choose a closed, planar curve");
    ASSERT_EQ(CountHeaders(), count + 1);
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    auto* f = (KV_FACE*)ob;
    double area[3] = {0, 0, 0}, worst = 0;
    std::vector<P3> poly;
    for (KV_TEDGE* te = f->ob->te0; te;) {
        double d[2];
        ASSERT_EQ(kv_domain(te->edge, d), 0);
        for (int k = 0; k < 16; ++k) {
            P3 P;
            const double t = te->revedge ? d[1] - (d[1] - d[0]) * k / 16 : d[0] + (d[1] - d[0]) * k / 16;
            ASSERT_GE(kv_eval1_0(t, te->edge, P.data()), 0);
            worst = std::max(worst, std::fabs(P[2]) + std::min({std::fabs(P[0]), std::fabs(P[0] - 4),
                                                                std::fabs(P[1]), std::fabs(P[1] - 2)}));
            poly.push_back(P);
        }
        te = te->next == f->ob->te0 ? nullptr : te->next;
    }
    for (size_t i = 0; i < poly.size(); ++i) {
        const P3& a = poly[i];
        const P3& b = poly[(i + 1) % poly.size()];
        area[0] += 0.5 * (a[1] * b[2] - a[2] * b[1]);
        area[1] += 0.5 * (a[2] * b[0] - a[0] * b[2]);
        area[2] += 0.5 * (a[0] * b[1] - a[1] * b[0]);
    }
    EXPECT_LT(worst, 1e-12);
    double N[3];
    FaceNormal(f, 0.5, 0.5, N);
    EXPECT_NEAR(N[2], 1, 1e-12) << "faces down";
    // The outer loop runs counter-clockwise about the face's normal.
    EXPECT_NEAR(area[0] * N[0] + area[1] * N[1] + area[2] * N[2], 8, 1e-12);
    ExpectUndoRedo(count + 1);

    clicks_ = {{2, 5, 0}};
    EXPECT_EQ(Run("srf1crv", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), count + 1);
}

}  // namespace

}  // namespace srfcmds_test
