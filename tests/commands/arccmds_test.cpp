// The circle and arc commands and their input steps on the running program:
// typed and clicked input, the curves left in the document checked against
// closed forms, the answers when nothing is added, the arc's turning sense
// from the cursor, the continuation of a curved end, and Undo and Redo.
#include "commands/arccmds.h"
#include "commands/circleinput.h"
#include "document/bezlist.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "commands/cmd_fixture.h"

#include <array>

namespace arccmds_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::CountHeaders;
using cmdtest::CurveEnds;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;

const double kPi = 3.14159265358979323846;

// Largest distance from `centre` minus r, and largest distance from the
// plane through centre with normal n, over samples of the curve.
void CircleErrors(KV_OB* ob, const double* centre, double r, const double* n, double* radial,
                  double* planar)
{
    double d[2];
    ASSERT_EQ(kv_domain(ob, d), 0);
    *radial = *planar = 0;
    for (int i = 0; i <= 40; ++i) {
        double p[3];
        ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / 40.0, ob, p), 0);
        double v[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
        *radial =
            std::max(*radial, std::fabs(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - r));
        *planar = std::max(*planar, std::fabs(v[0] * n[0] + v[1] * n[1] + v[2] * n[2]));
    }
}

class CircleCommands : public CommandTest {};

TEST_F(CircleCommands, TypedCircles)
{
    // The active viewport's construction plane is the world's x-y plane.
    ASSERT_NE(ActiveViewport, nullptr);
    double up[3];
    CplaneNormal(&ActiveViewport->cplane, up);
    const double z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
    ExpectPoint(up, z, 1e-15, "active plane");
    const struct {
        const char* name;
        const char* command;
        const char* typed;
        int answer;
        double centre[3];
        double r;
        const double* n;
        const char* transcript;
    } cases[] = {
        {"centre and radius",
         "Circle",
         "1,2,0\r3\r",
         1,
         {1, 2, 0},
         3,
         z,
         "Center of circle (Vertical OnCurve): |Radius: "},
        {"a radius point", "Circle", "1,2,0\r1,6\r", 1, {1, 2, 0}, 4, z, ""},
        {"a typed -2 is refused", "Circle", "1,2,0\r-2\r", 0, {}, 0, z, ""},
        {"a zero radius is refused", "Circle", "1,2,0\r0\r", 0, {}, 0, z, ""},
        {"a radius below 1e-6 is refused", "Circle", "1,2,0\r0.0000009\r", 0, {}, 0, z, ""},
        {"vertical: the circle stands on the plane",
         "Circle",
         "Vertical\r0,0,0\r2,0\r",
         1,
         {0, 0, 0},
         2,
         y,
         "Center of circle: |Radius Point: "},
        {"two points end a diameter",
         "2Circle",
         "0,0,0\r4,0\r",
         1,
         {2, 0, 0},
         2,
         z,
         "First point (Vertical): |Second point: "},
        {"two points, vertical",
         "2Circle",
         "Vertical\r0,0,0\r4,0\r",
         1,
         {2, 0, 0},
         2,
         y,
         "First point: |Second point: "},
        {"two equal points", "2Circle", "1,1,0\r1,1\r", 0, {}, 0, z, ""},
        {"three points",
         "3Circle",
         "0,0,0\r2,0,0\r1,1,0\r",
         1,
         {1, 0, 0},
         1,
         z,
         "First point: |Second point: |Third point: "},
        {"three collinear points", "3Circle", "0,0,0\r1,0,0\r2,0,0\r", 0, {}, 0, z, ""},
        {"cancelled", "Circle", "!\r", 0, {}, 0, z, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = CountHeaders();
        std::string text;
        EXPECT_EQ(Run(c.command, c.typed, &text), c.answer);
        ExpectPrompts(text, c.transcript);
        if (!c.answer) {
            EXPECT_EQ(CountHeaders(), count);
            continue;
        }
        ASSERT_EQ(CountHeaders(), count + 1);
        double radial, planar;
        CircleErrors(NewestObject(), c.centre, c.r, c.n, &radial, &planar);
        EXPECT_LT(radial, 1e-12);
        EXPECT_LT(planar, 1e-12);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
        Typed({"Redo"});
        EXPECT_EQ(CountHeaders(), count + 1);
    }
}

// The radius step itself refuses a radius below 1e-6, typed or picked.
TEST_F(CircleCommands, TheRadiusStepRefusesLessThanAMillionth)
{
    const double centre[3] = {1, 2, 0};
    const struct {
        const char* typed;
        int answer;
        double r;
    } cases[] = {
        {"0.0000009\r", 0, 0},
        {"-0.0000009\r", 0, 0},
        {"0.0000011\r", 1, 1.1e-6},
        {"1,2.0000009\r", 0, 0},
        {"1,2.0000011\r", 1, 1.1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        headless::Type(c.typed);
        CIRCLEREC circle{};
        EXPECT_EQ(GetCircleRadius(centre, &circle, nullptr, 0), c.answer);
        if (c.answer) {
            EXPECT_NEAR(circle.radius, c.r, 1e-15);
        }
        Settle();
    }
}

// A typed radius takes the active viewport's plane; a picked radius point
// the plane of the viewport it was picked in.
TEST_F(CircleCommands, TheRadiusPlaneFollowsHowTheRadiusCame)
{
    VIEWPORT* front = View("Front");
    ASSERT_NE(front, nullptr);
    double fn[3];
    CplaneNormal(&front->cplane, fn);
    const double centre[3] = {0, 0, 0}, at[3] = {3, 0, 0};
    MoveTarget(at, "Front");
    ASSERT_EQ(Run("Circle", "0,0,0\rTestClick\r"), 1);
    KV_OB* ob = NewestObject();
    double p[3];
    cmdtest::Eval(ob, 0.3, p);
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_NEAR(r, 3, 0.1);
    double radial, planar;
    CircleErrors(ob, centre, r, fn, &radial, &planar);
    EXPECT_LT(radial, 1e-12);
    EXPECT_LT(planar, 1e-12);
}

// On a curve: the circle is centred on the curve point nearest the pick and
// stands in the curve's normal plane; a typed -3 gives radius 3.
TEST_F(CircleCommands, CircleAroundACurve)
{
    const double p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, pick[3] = {2, 0.5, 0};
    KV_CURVE* line = kv_crv_line(p0, p1, 3);
    ASSERT_NE(line, nullptr);
    CIRCLEREC circle;
    headless::Type("-3\r");
    ASSERT_EQ(GetCircleAroundCurve(line, pick, &circle, nullptr, 0), 1);
    const double centre[3] = {2, 0, 0};
    ExpectPoint(circle.frame.origin, centre, 1e-12, "centre");
    EXPECT_EQ(circle.radius, 3);
    double n[3];
    CplaneNormal(&circle.frame, n);
    EXPECT_NEAR(std::fabs(n[0]), 1, 1e-12);
    headless::Type("0\r");
    EXPECT_EQ(GetCircleAroundCurve(line, pick, &circle, nullptr, 0), 0);
    KV_OB* ob = line;
    kv_delete(&ob);
    // OnCurve: without a curve under the centre point.
    std::string text;
    EXPECT_EQ(Run("Circle", "OnCurve\r5,5,0\r", &text), 0);
    ExpectPrompts(text, "Center of circle (Vertical OnCurve): |Center of circle: |"
                        "Didn't find a curve there.\n");
}

// Two radii about one centre: typed radii count by their size.
TEST_F(CircleCommands, TwoRadii)
{
    const double centre[3] = {1, 1, 0};
    const struct {
        const char* typed;
        int answer;
        double r1, r2;
    } cases[] = {
        {"-2\r5\r", 1, 2, 5},
        {"2\r-5\r", 1, 2, 5},
        {"0\r0,3\r", 1, 0, 3},
        {"2\r!\r", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CIRCLEREC first, second;
        headless::Type(c.typed);
        ASSERT_EQ(GetTwoRadii(centre, &second, &first, nullptr, nullptr), c.answer);
        if (!c.answer) continue;
        EXPECT_EQ(first.radius, c.r1);
        EXPECT_NEAR(second.radius, c.r2, 1e-12);
        ExpectPoint(second.frame.origin, centre, 0, "centre");
    }
    CIRCLEREC first, second;
    headless::Type("4,4,0\r2\r3\r");
    ASSERT_EQ(GetCenterTwoRadii(&second, &first, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(first.radius, 2);
    EXPECT_EQ(second.radius, 3);
    EXPECT_EQ(second.frame.origin[0], 4);
}

// TestCircle: eleven control points on knots 0 to 12, closed, near the
// circle and not on it.
TEST_F(CircleCommands, TestCircleLiesNearTheCircle)
{
    std::string text;
    ASSERT_EQ(Run("TestCircle", "1,1,0\r2\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 1);
    KV_OB* ob = NewestObject();
    const double centre[3] = {1, 1, 0}, z[3] = {0, 0, 1};
    double radial, planar;
    CircleErrors(ob, centre, 2, z, &radial, &planar);
    EXPECT_LT(planar, 1e-12);
    EXPECT_GT(radial, 1e-3);
    EXPECT_LT(radial, 0.35 * 2);
    double a[3], b[3];
    CurveEnds(ob, a, b);
    ExpectPoint(a, b, 1e-9, "closed");
    CIRCLEREC circle = {{{1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, 2};
    GK_NURB nurb;
    ASSERT_EQ(TestCircleNurb(&circle, &nurb), 1);
    EXPECT_EQ(nurb.cv_count, 11);
    EXPECT_EQ(nurb.order, 4);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(nurb.knot[i], i);
    // The second control point: (0.5, 0.5, 0) at weight 0.5, placed, then
    // stored homogeneously.
    EXPECT_EQ(nurb.cv[4 + 3], 0.5);
    EXPECT_NEAR(nurb.cv[4 + 0], 0.5 * (1 + 2 * 0.5), 1e-15);
    EXPECT_NEAR(nurb.cv[4 + 1], 0.5 * (1 + 2 * 0.5), 1e-15);
    FreeNurb(&nurb);
}

class ArcCommands : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("TestPath", PostPath);
        RegisterTransparentCommand("TestLook", Look);
    }
    // "TestPath" posts one mouse move to each point of path_ in turn.
    static int PostPath()
    {
        for (const auto& p : path_) {
            MoveTarget(p.data());
            if (!PostMove()) return 0;
        }
        return 1;
    }
    // "TestLook" counts, around each of looks_, the Top view's screen
    // pixels that changed since the last look.
    static int Look()
    {
        VIEWPORT* vp = View("Top");
        if (!vp) return 0;
        for (size_t i = 0; i < looks_.size(); ++i) {
            int wx, wy;
            if (!WindowPixel(vp, looks_[i].data(), &wx, &wy)) return 0;
            POINT at = {wx, wy};
            ClientToScreen(vp->hwnd, &at);
            changed_[i] = 0;
            for (int dy = -3, k = 0; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx, ++k) {
                    const COLORREF c = headless::ScreenPixel(at.x + dx, at.y + dy);
                    if (c != seen_[i][k]) changed_[i]++;
                    seen_[i][k] = c;
                }
        }
        return 1;
    }
    static inline std::vector<std::array<double, 3>> path_;
    static inline std::vector<std::array<double, 3>> looks_;
    static inline COLORREF seen_[2][49] = {};
    static inline int changed_[2] = {};
};

TEST_F(ArcCommands, TypedArcs)
{
    const struct {
        const char* name;
        const char* command;
        const char* typed;
        int answer;
        double start[3], mid[3], end[3];
        const char* transcript;
    } cases[] = {
        {"centre, start and a typed angle",
         "Arc",
         "0,0,0\r2,0\r90\r",
         1,
         {2, 0, 0},
         {std::sqrt(2.0), std::sqrt(2.0), 0},
         {0, 2, 0},
         "Center point: |Start of arc: |End point or angle: "},
        {"centre, start and an end point",
         "Arc",
         "0,0,0\r2,0\r0,-5,0\r",
         1,
         {2, 0, 0},
         {-std::sqrt(2.0), std::sqrt(2.0), 0},
         {0, -2, 0},
         ""},
        {"Arc cancelled answers 0", "Arc", "0,0,0\r2,0\r!\r", 0, {}, {}, {}, ""},
        {"a zero sweep adds nothing", "Arc", "0,0,0\r2,0\r0\r", 0, {}, {}, {}, ""},
        {"three points: the upper half circle",
         "3Arc",
         "0,0,0\r1,1,0\r2,0,0\r",
         1,
         {0, 0, 0},
         {1, 1, 0},
         {2, 0, 0},
         "First point: |Second point: |Third point: "},
        {"three collinear points", "3Arc", "0,0,0\r1,0,0\r2,0,0\r", 0, {}, {}, {}, ""},
        {"start, end and direction: the record starts at the end",
         "DirArc",
         "0,0,0\r2,0,0\r0,1,0\r",
         1,
         {2, 0, 0},
         {1, 1, 0},
         {0, 0, 0},
         "Start point: |End point: |Direction: "},
        {"the direction on the chord", "DirArc", "0,0,0\r2,0,0\r3,0,0\r", 0, {}, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = CountHeaders();
        std::string text;
        EXPECT_EQ(Run(c.command, c.typed, &text), c.answer) << text;
        ExpectPrompts(text, c.transcript);
        if (!c.answer) {
            EXPECT_EQ(CountHeaders(), count);
            continue;
        }
        ASSERT_EQ(CountHeaders(), count + 1);
        KV_OB* ob = NewestObject();
        double d[2], a[3], m[3], b[3];
        ASSERT_EQ(kv_domain(ob, d), 0);
        CurveEnds(ob, a, b);
        ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), ob, m), 0);
        ExpectPoint(a, c.start, 1e-12, "start");
        ExpectPoint(m, c.mid, 1e-12, "middle");
        ExpectPoint(b, c.end, 1e-12, "end");
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
        Typed({"Redo"});
        EXPECT_EQ(CountHeaders(), count + 1);
    }
}

// The sense of the arc follows the cursor's first move off the start ray:
// below it the arc turns clockwise and a typed 90 sweeps -90 degrees.
TEST_F(ArcCommands, TheCursorsFirstMoveGivesTheSense)
{
    const struct {
        const char* name;
        double move[3];
        double end[3];  // of the arc for a typed 90
    } cases[] = {
        {"above the start ray", {1, 1, 0}, {0, 2, 0}},
        {"below the start ray", {1, -1, 0}, {0, -2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveTarget(c.move);
        ASSERT_EQ(Run("Arc", "0,0,0\r2,0\rTestMove\r90\r"), 1);
        double a[3], b[3];
        CurveEnds(NewestObject(), a, b);
        // The kernel arc runs counter-clockwise about its normal: a
        // clockwise sweep from (2, 0) runs from its end to (2, 0).
        const double s[3] = {2, 0, 0};
        const bool ccw = c.end[1] > 0;
        ExpectPoint(ccw ? a : b, s, 1e-9, "start");
        ExpectPoint(ccw ? b : a, c.end, 1e-9, "end");
    }
}

// The preview drawn while the end is asked turns the way of the arc then
// made, by a click where the cursor rests or by a typed angle.  Centre
// (0, 0), start (2, 0); the preview is seen on the screen at the middle of
// the counter-clockwise and of the clockwise arc to the cursor's direction.
TEST_F(ArcCommands, TheMadeArcSweepsAsThePreview)
{
    const double r2 = std::sqrt(2.0), c22 = 2 * std::cos(kPi / 8), s22 = 2 * std::sin(kPi / 8);
    const std::vector<std::array<double, 3>> below = {{1, -1, 0}, {0, -5, 0}},
                                             around = {{1, 1, 0},
                                                       {-1, 1, 0},
                                                       {-1, -1, 0},
                                                       {0, -5, 0}},
                                             back = {{1, -1, 0}, {1, 1, 0}};
    const struct {
        const char* name;
        std::vector<std::array<double, 3>> path;
        const char* end;  // typed at the end prompt after the path
        bool ccw;
        double to[3];                              // the arc's end
        std::array<std::array<double, 3>, 2> mid;  // of the ccw and the cw arc to the cursor
    } cases[] = {
        {"below the start ray, clicked",
         below,
         "TestClick\r",
         false,
         {0, -2, 0},
         {{{-r2, r2, 0}, {r2, -r2, 0}}}},
        {"below the start ray, 90 typed",
         below,
         "90\r",
         false,
         {0, -2, 0},
         {{{-r2, r2, 0}, {r2, -r2, 0}}}},
        {"above and round, clicked",
         around,
         "TestClick\r",
         true,
         {0, -2, 0},
         {{{-r2, r2, 0}, {r2, -r2, 0}}}},
        {"above and round, 270 typed",
         around,
         "270\r",
         true,
         {0, -2, 0},
         {{{-r2, r2, 0}, {r2, -r2, 0}}}},
        {"below and back above, clicked",
         back,
         "TestClick\r",
         true,
         {r2, r2, 0},
         {{{c22, s22, 0}, {-c22, -s22, 0}}}},
        {"below and back above, 45 typed",
         back,
         "45\r",
         true,
         {r2, r2, 0},
         {{{c22, s22, 0}, {-c22, -s22, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        path_ = c.path;
        looks_ = {c.mid[0], c.mid[1]};
        const int count = CountHeaders();
        const std::string typed = std::string("0,0,0\r2,0\rTestLook\rTestPath\rTestLook\r") + c.end;
        ASSERT_EQ(Run("Arc", typed.c_str()), 1);
        // The preview's middle changed the screen; the other side did not.
        EXPECT_GT(changed_[c.ccw ? 0 : 1], 0);
        EXPECT_EQ(changed_[c.ccw ? 1 : 0], 0);
        ASSERT_EQ(CountHeaders(), count + 1);
        double a[3], b[3], m[3], d[2];
        KV_OB* ob = NewestObject();
        CurveEnds(ob, a, b);
        ASSERT_EQ(kv_domain(ob, d), 0);
        ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), ob, m), 0);
        // The kernel arc runs counter-clockwise: a clockwise one from its end.
        const double s[3] = {2, 0, 0};
        const double tol = 0.05;  // a click lands on a pixel
        ExpectPoint(c.ccw ? a : b, s, 1e-9, "start");
        ExpectPoint(c.ccw ? b : a, c.to, tol, "end");
        ExpectPoint(m, c.mid[c.ccw ? 0 : 1].data(), tol, "middle");
    }
}

TEST_F(ArcCommands, ArcQuadrantsAndSense)
{
    const double o[3] = {0, 0, 0}, d[3] = {1, 0, 0}, p[3] = {0, 1, 0};
    const struct {
        double q[3];
        int quadrant;
    } quads[] = {
        {{1, 1, 0}, 0}, {{-1, 1, 0}, 1}, {{-1, -1, 0}, 2}, {{1, -1, 0}, 3}, {{1, 0, 0}, 0}};
    for (const auto& c : quads) EXPECT_EQ(ArcQuadrant(o, d, p, c.q), c.quadrant);
    const struct {
        std::vector<int> moves;
        int sense;
    } runs[] = {
        {{0}, 1},    {{1}, 1},          {{2}, -1},          {{3}, -1},      {{0, 3}, -1},
        {{3, 0}, 1}, {{0, 1, 2, 3}, 1}, {{3, 2, 1, 0}, -1}, {{0, 3, 0}, 1},
    };
    for (const auto& r : runs) {
        ARCSENSE s = {0, 0};
        for (int q : r.moves) UpdateArcSense(&s, q);
        EXPECT_EQ(s.sense, r.sense) << r.moves.size();
    }
}

class ContinueCommands : public CommandTest {};

// CArc and CArcPt continue the picked end tangentially.
TEST_F(ContinueCommands, CArcAndCArcPtContinueAStraightEnd)
{
    const double p0[3] = {-4, 0, 0}, p1[3] = {0, 0, 0};
    ASSERT_NE(Wrap(kv_crv_line(p0, p1, 3)), nullptr);
    RunUntilIdle();
    const double pick[3] = {-0.2, 0.05, 0};
    const struct {
        const char* name;
        const char* command;
        const char* typed;
        double end[3];
        double mid[3];
    } cases[] = {
        // A distance typed before any cursor move takes the positive side:
        // the centre (0, -2) and the arc runs on from (0, 0) forwards.
        {"CArc, typed distance and angle",
         "CArc",
         "2\r90\r",
         {2, -2, 0},
         {2 * std::sin(kPi / 4), -2 + 2 * std::cos(kPi / 4), 0}},
        {"CArc, a centre point", "CArc", "5,-3\r180\r", {0, -6, 0}, {3, -3, 0}},
        // After a move to the other side the centre is (0, 2), and the arc
        // still runs on forwards.
        {"CArc, distance typed after a move to the negative side",
         "CArc",
         "TestMove\r2\r90\r",
         {2, 2, 0},
         {2 * std::sin(kPi / 4), 2 - 2 * std::cos(kPi / 4), 0}},
        {"CArc, a centre point on the negative side", "CArc", "5,3\r180\r", {0, 6, 0}, {3, 3, 0}},
        {"CArcPt",
         "CArcPt",
         "2,2,0\r",
         {2, 2, 0},
         {2 * std::sin(kPi / 4), 2 - 2 * std::cos(kPi / 4), 0}},
    };
    const double negative[3] = {1, 3, 0};
    MoveTarget(negative);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = CountHeaders();
        ClickAt(pick);
        std::string text;
        ASSERT_EQ(Run(c.command, c.typed, &text), 1) << text;
        EXPECT_NE(text.find("Choose a curve to continue"), std::string::npos) << text;
        ASSERT_EQ(CountHeaders(), count + 1);
        KV_OB* ob = NewestObject();
        double a[3], b[3], m[3], d[2];
        CurveEnds(ob, a, b);
        ASSERT_EQ(kv_domain(ob, d), 0);
        ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), ob, m), 0);
        // One end at the curve's end, the other where asked.
        const double *start = a, *end = b;
        if (std::hypot(a[0], a[1]) > 1e-9) std::swap(start, end);
        ExpectPoint(start, p1, 1e-12, "joins the curve");
        ExpectPoint(end, c.end, 1e-12, "end");
        ExpectPoint(m, c.mid, 1e-12,
                    "middle");  // Taken back, so the next pick finds only the line.
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
    }
    // Cancelled at a later prompt: nothing added, answer 0.
    const int count = CountHeaders();
    for (const char* typed : {"!\r", "2\r!\r"}) {
        ClickAt(pick);
        EXPECT_EQ(Run("CArc", typed), 0) << typed;
    }
    ClickAt(pick);
    EXPECT_EQ(Run("CArcPt", "!\r"), 0);
    EXPECT_EQ(CountHeaders(), count);
}

TEST_F(ContinueCommands, CArcRefusals)
{
    const double a[3] = {2, 0, 0}, b[3] = {0, 2, 0}, c[3] = {-2, 0, 0};
    int status = 0;
    ASSERT_NE(Wrap(kv_crv_circle_3pt(a, b, c, 3, &status)), nullptr);
    // A line along the Top plane's normal, picked in the Front view.
    const double z0[3] = {6, 0, -4}, z1[3] = {6, 0, 0};
    ASSERT_NE(Wrap(kv_crv_line(z0, z1, 3)), nullptr);
    RunUntilIdle();
    for (const char* command : {"CArc", "CArcPt"}) {
        const double on[3] = {0, -2, 0};
        ClickAt(on);
        std::string text;
        EXPECT_EQ(Run(command, "", &text), 0);
        EXPECT_NE(text.find("Can't continue from a closed curve.\n"), std::string::npos) << text;
    }
    // The distance is typed with the Top view active: its normal lies along
    // the curve's tangent.
    const double pick[3] = {6, 0, -0.2}, top[3] = {9, 9, 0};
    ClickAt(pick, "Front");
    MoveTarget(top, "Top");
    std::string text;
    EXPECT_EQ(Run("CArc", "TestMove\r2\r", &text), 0);
    EXPECT_NE(text.find("Can't find a perpendicular for that viewport.\n"), std::string::npos)
        << text;
    EXPECT_EQ(CountHeaders(), 2);
}

// "DefaultCenter" continues a curved end with its osculating circle, so
// that the two curves share tangency and curvature.
TEST_F(ContinueCommands, CArcDefaultCenterContinuesWithCurvature)
{
    const double p0[3] = {5, 0, 0}, p1[3] = {5 * std::cos(kPi / 4), 5 * std::sin(kPi / 4), 0},
                 p2[3] = {0, 5, 0};
    int status = 0;
    ASSERT_NE(Wrap(kv_crv_arc_3pt(p0, p1, p2, 3, &status)), nullptr);
    RunUntilIdle();
    const double start[3] = {4.95, 0.3, 0};
    ClickAt(start);
    std::string text;
    ASSERT_EQ(Run("CArc", "DefaultCenter\r45\r", &text), 1) << text;
    ExpectPrompts(text, "Center of arc or distance (DefaultCenter): |End point or angle: ");
    ASSERT_EQ(CountHeaders(), 2);
    KV_OB* arc = NewestObject();
    double a[3], b[3];
    CurveEnds(arc, a, b);
    const double centre[3] = {0, 0, 0}, z[3] = {0, 0, 1};
    double radial, planar;
    CircleErrors(arc, centre, 5, z, &radial, &planar);
    EXPECT_LT(radial, 1e-9);
    EXPECT_LT(planar, 1e-12);
    // It leaves the start outwards, below the x axis.
    const double end[3] = {5 * std::cos(kPi / 4), -5 * std::sin(kPi / 4), 0};
    ExpectPoint(a, p0, 1e-9, "start");
    ExpectPoint(b, end, 1e-9, "end");
    // QCurvature on the two ends.
    const double near_new[3] = {4.95, -0.3, 0};
    ClickAt(near_new);
    ClickAt(start);
    Run("QCurvature", nullptr, &text);
    EXPECT_NE(text.find("Curves share tangency and curvature. (G2)\n"), std::string::npos) << text;
}

}  // namespace

}  // namespace arccmds_test
