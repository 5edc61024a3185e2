// The rectangle commands and rounded rectangles: outlines and planes
// against their corners, rounded outlines sampled against the offset of
// the inner rectangle (circular corners) and the parabola (conic corners
// of rho 0.5), and the corner mode carried from one rectangle to the next.
#include "commands/rectcmds.h"
#include "commands/primbuild.h"
#include "commands/cmd_fixture.h"

#include <algorithm>
#include <array>

namespace rectcmds_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::CountHeaders;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;

using cmdtest::ControlPoints;
using cmdtest::Points;

void ExpectPoints(const Points& got, const Points& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-12) << what << " " << i;
}

// Dense samples of a curve.
Points Samples(KV_OB* ob, int n = 400)
{
    Points out;
    double d[2];
    if (kv_domain(ob, d) != 0) return out;
    for (int i = 0; i <= n; ++i) {
        std::array<double, 3> p;
        if (kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, ob, p.data()) < 0) return {};
        out.push_back(p);
    }
    return out;
}

// Distance in the xy plane from p to the rectangle [x0, x1] x [y0, y1].
double DistanceToBox(const std::array<double, 3>& p, double x0, double y0, double x1, double y1)
{
    const double dx = std::max({x0 - p[0], 0.0, p[0] - x1});
    const double dy = std::max({y0 - p[1], 0.0, p[1] - y1});
    return std::hypot(dx, dy);
}

// The 4 x 2 rectangle with its corner at the origin in the world xy plane.
RECTREC Rect42()
{
    return RECTREC{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 4, 2};
}

// A circular rounding of radius r is the set of points r from the inner
// rectangle: every sample is, and the curve is closed.
void ExpectRounded(KV_OB* ob, double r, const std::string& what)
{
    ASSERT_NE(ob, nullptr) << what;
    const Points s = Samples(ob);
    ASSERT_FALSE(s.empty()) << what;
    for (const auto& p : s) {
        EXPECT_NEAR(DistanceToBox(p, r, r, 4 - r, 2 - r), r, 1e-9) << what;
        EXPECT_EQ(p[2], 0.0);
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.front()[k], s.back()[k], 1e-12) << what;
}

void Delete(KV_OB* ob)
{
    kv_delete(&ob);
}

class RectCommands : public CommandTest {
protected:
    void TearDown() override
    {
        RoundedCornerMode = 0;
        CommandTest::TearDown();
    }
};

const Points kCorners42 = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}, {0, 0, 0}};

// The outline commands against the corners they were given.
TEST_F(RectCommands, OutlinesRunThroughTheirCorners)
{
    struct Case {
        const char* command;
        const char* typed;
        Points corners;
    } cases[] = {
        // Upper right to lower left: the same rectangle, normalised.
        {"Rectangle", "4,2,0\r0,0\r", kCorners42},
        {"3Rectangle", "0,0,0\r4,0,0\r7,2,0\r", kCorners42},
        // A height below the base line keeps its sign: the outline still
        // starts at the first point and passes through the second.
        {"VRectangle", "0,0,0\r4,0\r-2\r", {{0, 0, 0}, {4, 0, 0}, {4, 0, -2}, {0, 0, -2}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        FreeAllObjects();
        EXPECT_EQ(Run(c.command, c.typed), 1) << c.command;
        ASSERT_EQ(CountHeaders(), 1) << c.command;
        ExpectPoints(ControlPoints(NewestObject()), c.corners, c.command);
    }
}

// Planes: a normalised patch on the rectangle; a zero height is refused
// and asked again (cancelled there, nothing is added and the answer is 0).
TEST_F(RectCommands, PlanesLieOnTheNormalisedRectangle)
{
    struct Case {
        const char* command;
        const char* typed;
        int rc;
        Points corners;
    } cases[] = {
        {"Plane", "1,1,0\r-2,3\r", 1, {{-2, 1, 0}, {-2, 3, 0}, {1, 1, 0}, {1, 3, 0}}},
        {"Plane", "0,0,0\r5,0\r!\r", 0, {}},
        {"Plane", "1,1,0\r-2,1\r-2,3\r", 1, {{-2, 1, 0}, {-2, 3, 0}, {1, 1, 0}, {1, 3, 0}}},
        {"3plane", "0,0,0\r0,0,2\r0,3,1\r", 1, {{0, 0, 0}, {0, 0, 2}, {0, 3, 0}, {0, 3, 2}}},
        {"VPlane", "0,0,0\r4,0\r-2\r", 1, {{0, 0, -2}, {0, 0, 0}, {4, 0, -2}, {4, 0, 0}}},
    };
    for (const Case& c : cases) {
        FreeAllObjects();
        EXPECT_EQ(Run(c.command, c.typed), c.rc) << c.command << " " << c.typed;
        if (c.corners.empty()) {
            EXPECT_EQ(CountHeaders(), 0);
            continue;
        }
        ASSERT_EQ(CountHeaders(), 1) << c.command;
        // Every control point (of the surface and of a face's edges) is a
        // corner, and every corner is one.
        const Points got = ControlPoints(NewestObject());
        std::vector<int> seen(c.corners.size(), 0);
        for (const auto& p : got) {
            int which = -1;
            for (size_t i = 0; i < c.corners.size(); ++i)
                if (std::hypot(p[0] - c.corners[i][0], p[1] - c.corners[i][1],
                               p[2] - c.corners[i][2]) < 1e-12)
                    which = (int)i;
            EXPECT_GE(which, 0) << c.command << " " << p[0] << "," << p[1] << "," << p[2];
            if (which >= 0) seen[which] = 1;
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 4) << c.command;
    }
}

// Circular corners: a typed radius above half the short side gives full
// semicircles, a small one the offset of the inner rectangle, 0 the plain
// outline.
TEST_F(RectCommands, CircularCornersAreOffsetsOfTheInnerRectangle)
{
    const RECTREC r = Rect42();
    for (double radius : {5.0, 1.0, 0.5, 0.25}) {
        KV_OB* ob = RoundedRectCircular(&r, radius);
        ExpectRounded(ob, std::min(radius, 1.0), "radius " + std::to_string(radius));
        Delete(ob);
    }
    KV_OB* plain = RoundedRectCircular(&r, 0);
    ExpectPoints(ControlPoints(plain), kCorners42, "radius 0");
    Delete(plain);
}

// By a point: the radius of the corner circle through it, wherever the
// point lies among the four corners; outside the corner square the plain
// outline, on the sides' extensions the largest radius.
TEST_F(RectCommands, TheCornerPointDefinesTheRadius)
{
    const RECTREC r = Rect42();
    const double c = std::cos(M_PI / 4);
    struct Case {
        double q[3];
        double radius;  // 0: the plain outline
    } cases[] = {
        {{3.4 + 0.6 * c, 1.4 + 0.6 * c, 0}, 0.6},  // on the circle of radius 0.6
        {{0.6 - 0.6 * c, 0.6 - 0.6 * c, 0}, 0.6},  // the same, bottom left
        {{3.3 + 0.7 * 0.6, 1.3 + 0.7 * 0.8, 0}, 0.7},
        {{4.5, 1.5, 0}, 0},   // beyond the right side: outside the corner square
        {{2.5, 1.9, 0}, 1},   // left of the corner square, on the top side's extension
    };
    for (const Case& k : cases) {
        KV_OB* ob = RoundedRectByPoint(&r, k.q);
        if (k.radius == 0)
            ExpectPoints(ControlPoints(ob), kCorners42, "outside");
        else
            ExpectRounded(ob, k.radius, "radius " + std::to_string(k.radius));
        Delete(ob);
    }
}

// Conic corners of rho 0.5 are parabolas from side midpoint to side
// midpoint: folded into the top-right quarter with X = |x - 2| / 2 and
// Y = |y - 1|, every point has Y = 1 - (1 - sqrt(1 - X))^2.  A rho outside
// (0, 1) gives the plain outline.
TEST_F(RectCommands, ConicCornersOfAHalfAreParabolas)
{
    const RECTREC r = Rect42();
    KV_OB* ob = RoundedRectConic(&r, nullptr, 0.5);
    ASSERT_NE(ob, nullptr);
    const Points s = Samples(ob);
    ASSERT_FALSE(s.empty());
    int midpoints = 0;
    for (const auto& p : s) {
        const double X = std::fabs(p[0] - 2) / 2, Y = std::fabs(p[1] - 1);
        ASSERT_LE(X, 1 + 1e-12);
        const double t = std::sqrt(std::max(0.0, 1 - X));
        EXPECT_NEAR(Y, 1 - (1 - t) * (1 - t), 1e-9) << p[0] << "," << p[1];
        if (X > 1 - 1e-12 || Y > 1 - 1e-12) ++midpoints;
    }
    EXPECT_GE(midpoints, 4);
    Delete(ob);
    for (double rho : {0.0, 1.0, -0.5}) {
        KV_OB* plain = RoundedRectConic(&r, nullptr, rho);
        ExpectPoints(ControlPoints(plain), kCorners42, "rho " + std::to_string(rho));
        Delete(plain);
    }
    // A point inside the chord of the corner is refused too.
    const double inside[3] = {3, 1.2, 0};
    KV_OB* plain = RoundedRectConic(&r, inside, 0);
    ExpectPoints(ControlPoints(plain), kCorners42, "point inside the chord");
    Delete(plain);
}

// The option word alternates, and the next rounded rectangle starts in the
// mode used last.
TEST_F(RectCommands, RoundedRectangleRemembersItsCornerMode)
{
    std::string text;
    EXPECT_EQ(Run("Rectangle", "Rounded\r0,0,0\r4,2\rConic\r0.5\r", &text), 1);
    ExpectPrompts(text, "First corner (Rounded)|Other corner|"
                        "Choose a point in the corner to define roundness (Conic)|"
                        "Choose a point in the corner to define roundness (Circular)");
    EXPECT_EQ(RoundedCornerMode, 1);
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_GT(ControlPoints(NewestObject()).size(), 5u);
    EXPECT_EQ(Run("Rectangle", "Rounded\r0,0,0\r4,2\r0.5\r", &text), 1);
    EXPECT_EQ(text.find("(Conic)"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 2);
    // Circular again: a typed radius.
    EXPECT_EQ(Run("Rectangle", "Rounded\r0,0,0\r4,2\rCircular\r0.5\r"), 1);
    EXPECT_EQ(RoundedCornerMode, 0);
    ExpectRounded(NewestObject(), 0.5, "typed radius");
}

}  // namespace

}  // namespace rectcmds_test
