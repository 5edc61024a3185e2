// The intersection snap in a command: Line started with the one-shot word
// "int" and a click near where two lines cross begins at the crossing; near
// two curves that do not meet, the click's plane point is taken as for any
// snap that finds nothing.
#include "cmd_fixture.h"

#include <cmath>

#include "kv/construct/curve/kv_line.h"

namespace intsnap_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::CurveEnds;
using cmdtest::NewestObject;

class IntersectionSnap : public CommandTest {};

TEST_F(IntersectionSnap, LineStartsAtTheCrossingOrAtThePlanePoint)
{
    // y = (x + 1) / 2 and y = 2.3 - x cross at (1.2, 1.1).
    const double a[3] = {-3, -1, 0}, b[3] = {5, 3, 0};
    const double c[3] = {-2, 4.3, 0}, d[3] = {4, -1.7, 0};
    ASSERT_NE(Wrap(kv_crv_line(a, b, 3)), nullptr);
    ASSERT_NE(Wrap(kv_crv_line(c, d, 3)), nullptr);
    // Two lines that do not meet: y = 10 and y = 11 + (x - 10) / 4.
    const double e[3] = {10, 10, 0}, f[3] = {12, 10, 0};
    const double g[3] = {10, 11, 0}, h[3] = {12, 11.5, 0};
    ASSERT_NE(Wrap(kv_crv_line(e, f, 3)), nullptr);
    ASSERT_NE(Wrap(kv_crv_line(g, h, 3)), nullptr);
    Settle();
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double pixel = top->viewplanesize / std::min(top->Width, top->Height) * 2;

    const double near_cross[3] = {1.2 + 2 * pixel, 1.1 - pixel, 0};
    MoveTarget(near_cross);
    std::string text;
    ASSERT_EQ(Run("Line", "int\rTestClick\r6,0,0\r", &text), 1);
    cmdtest::ExpectPrompts(text, "Beginning point of line");
    double p[3], q[3];
    CurveEnds(NewestObject(), p, q);
    const double crossing[3] = {1.2, 1.1, 0};
    cmdtest::ExpectPoint(p, crossing, 1e-9, "snapped start");

    const double between[3] = {11, 10.5, 0};
    MoveTarget(between);
    ASSERT_EQ(Run("Line", "int\rTestClick\r6,0,0\r", &text), 1);
    CurveEnds(NewestObject(), p, q);
    cmdtest::ExpectPoint(p, between, pixel, "plane point");
}

}  // namespace

}  // namespace intsnap_test
