// LineTT, LinePP and CircleTTT on the running program: lines tangent to two
// circles, the common perpendicular of two skew lines and the incircle of a
// triangle against their closed forms, and the messages of their failures.
#include "commands/cmd_fixture.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"

namespace solvecmds_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::CountHeaders;
using cmdtest::CurveEnds;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;

KV_CURVE* Circle(double cx, double cy, double r)
{
    const double a[3] = {cx + r, cy, 0}, b[3] = {cx, cy + r, 0}, c[3] = {cx - r, cy, 0};
    int status = 0;
    return kv_crv_circle_3pt(a, b, c, 3, &status);
}

class SolvedLines : public CommandTest {};

// The upper common tangent of two unit circles 5 apart touches them at
// (0, 1) and (5, 1).
TEST_F(SolvedLines, LineTTTouchesTwoCircles)
{
    ASSERT_NE(Wrap(Circle(0, 0, 1)), nullptr);
    ASSERT_NE(Wrap(Circle(5, 0, 1)), nullptr);
    RunUntilIdle();
    const double near1[3] = {0.3, 1.0, 0}, near2[3] = {4.7, 1.0, 0};
    ClickAt(near1);
    ClickAt(near2);
    std::string text;
    ASSERT_EQ(Run("LineTT", "", &text), 1) << text;
    ExpectPrompts(text, "Pick somewhere nearby the tangent point: ");
    ASSERT_EQ(CountHeaders(), 3);
    double a[3], b[3];
    CurveEnds(NewestObject(), a, b);
    const double pa[3] = {0, 1, 0}, pb[3] = {5, 1, 0};
    ExpectPoint(a, pa, 1e-12, "on the first circle");
    ExpectPoint(b, pb, 1e-12, "on the second circle");
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 2);
}

TEST_F(SolvedLines, LineTTWantsCurvesInOnePlane)
{
    ASSERT_NE(Wrap(Circle(0, 0, 1)), nullptr);
    const double p0[3] = {3, -1, 0}, p1[3] = {3, 1, 2};
    ASSERT_NE(Wrap(kv_crv_line(p0, p1, 3)), nullptr);
    RunUntilIdle();
    const double near1[3] = {0, 1.0, 0}, near2[3] = {3, 0, 1};
    ClickAt(near1);
    ClickAt(near2);
    std::string text;
    EXPECT_EQ(Run("LineTT", "", &text), 0);
    EXPECT_NE(text.find("The curves need to be in one plane.\n"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 2);
    // A cancelled second pick adds nothing.
    ClickAt(near1);
    EXPECT_EQ(Run("LineTT", "!\r", &text), 0);
    EXPECT_EQ(CountHeaders(), 2);
}

// Skew lines: along x at height 0 and along y at height 3 over x = 2; the
// feet of their common perpendicular are (2, 0, 0) and (2, 0, 3).
TEST_F(SolvedLines, LinePPJoinsTheFeetOfSkewLines)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {4, 0, 0}, b0[3] = {2, -2, 3}, b1[3] = {2, 2, 3};
    ASSERT_NE(Wrap(kv_crv_line(a0, a1, 3)), nullptr);
    ASSERT_NE(Wrap(kv_crv_line(b0, b1, 3)), nullptr);
    RunUntilIdle();
    const double near1[3] = {1, 0.05, 0}, near2[3] = {2.05, 1, 3};
    ClickAt(near1);
    ClickAt(near2);
    std::string text;
    ASSERT_EQ(Run("LinePP", "", &text), 1) << text;
    ExpectPrompts(text, "Pick somewhere nearby the perpendicular point: ");
    double a[3], b[3];
    CurveEnds(NewestObject(), a, b);
    const double fa[3] = {2, 0, 0}, fb[3] = {2, 0, 3};
    ExpectPoint(a, fa, 1e-12, "foot on the first line");
    ExpectPoint(b, fb, 1e-12, "foot on the second line");
}

// The 3-4-5 triangle's incircle: centre (1, 1), radius 1.
TEST_F(SolvedLines, CircleTTTGivesTheIncircle)
{
    const double o[3] = {0, 0, 0}, x[3] = {4, 0, 0}, y[3] = {0, 3, 0};
    ASSERT_NE(Wrap(kv_crv_line(o, x, 3)), nullptr);
    ASSERT_NE(Wrap(kv_crv_line(x, y, 3)), nullptr);
    ASSERT_NE(Wrap(kv_crv_line(y, o, 3)), nullptr);
    RunUntilIdle();
    const double p1[3] = {1.5, 0, 0}, p2[3] = {2, 1.5, 0}, p3[3] = {0, 1.2, 0};
    ClickAt(p1);
    ClickAt(p2);
    ClickAt(p3);
    std::string text;
    ASSERT_EQ(Run("CircleTTT", "", &text), 1) << text;
    ExpectPrompts(text, "Choose first curve: |Choose second curve: |Choose third curve: ");
    ASSERT_EQ(CountHeaders(), 4);
    KV_OB* circle = NewestObject();
    double d[2];
    ASSERT_EQ(kv_domain(circle, d), 0);
    for (int i = 0; i < 12; ++i) {
        double p[3];
        ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / 12.0, circle, p), 0);
        EXPECT_NEAR(std::hypot(p[0] - 1, p[1] - 1), 1, 1e-12);
        EXPECT_NEAR(p[2], 0, 1e-12);
    }
    // Picks on one line (three parallel segments crossed by y = -2): no
    // plane, the same message.
    for (double px : {6.0, 7.0, 8.0}) {
        const double s0[3] = {px, -3, 0}, s1[3] = {px, -1, 0};
        ASSERT_NE(Wrap(kv_crv_line(s0, s1, 3)), nullptr);
    }
    RunUntilIdle();
    for (double px : {6.0, 7.0, 8.0}) {
        const double at[3] = {px, -2, 0};
        ClickAt(at);
    }
    EXPECT_EQ(Run("CircleTTT", "", &text), 0);
    EXPECT_NE(text.find("Unable to calculate circle tangent to those 3 curves.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(CountHeaders(), 7);
}

}  // namespace

}  // namespace solvecmds_test
