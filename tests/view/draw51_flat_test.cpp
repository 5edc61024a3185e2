// The display lists' flattening entry (chords appended to an array) against
// the procedure entry: the same stretches, in the same order, for spans the
// unrolled routines take (2 to 4 points) and for longer ones, flat or
// halved, rational, clipped at the viewport's edges, cut at the camera
// plane and with a common factor at an end.
#include "view_fixture.h"

#include "core/vecmath.h"
#include "view/draw.h"
#include "view/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace draw51_flat_test {

namespace {

using viewtest::View;

int Collect(int xa, int ya, int xb, int yb, double, double, void* data)
{
    static_cast<std::vector<DLINE>*>(data)->push_back(
        DLINE{(int16_t)xa, (int16_t)ya, (int16_t)xb, (int16_t)yb});
    return 1;
}

bool Same(const DLINE& a, const DLINE& b)
{
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// Control points (x, y, z) with weight w, stored as (wx, wy, wz, w).
void Push(std::vector<double>& cv, double x, double y, double z, double w = 1.0)
{
    cv.insert(cv.end(), {w * x, w * y, w * z, w});
}

struct SpanCase {
    const char* name;
    View view;
    std::vector<double> cv;  // homogeneous points
    bool halved;             // more than one chord expected
};

std::vector<SpanCase> Cases(const VIEWPORT* persp)
{
    std::vector<SpanCase> cases;
    auto add = [&](const char* name, View view, bool halved, auto&& fill) {
        SpanCase c{name, view, {}, halved};
        fill(c.cv);
        cases.push_back(c);
    };
    add("line", View::Top, false, [](auto& cv) {
        Push(cv, -3, -2, 0);
        Push(cv, 4, 1, 0);
    });
    add("flat quadratic", View::Top, false, [](auto& cv) {
        Push(cv, -3, -2, 0);
        Push(cv, 0.5, -0.5, 0);
        Push(cv, 4, 1, 0);
    });
    add("bent quadratic", View::Top, true, [](auto& cv) {
        Push(cv, -5, -4, 0);
        Push(cv, 0, 6, 0);
        Push(cv, 5, -4, 0);
    });
    add("flat cubic", View::Top, false, [](auto& cv) {
        Push(cv, -2, 0, 0);
        Push(cv, -0.7, 0.002, 0);
        Push(cv, 0.6, -0.003, 0);
        Push(cv, 2, 0, 0);
    });
    add("s-shaped cubic", View::Top, true, [](auto& cv) {
        Push(cv, -6, -3, 0);
        Push(cv, -2, 7, 0);
        Push(cv, 2, -7, 0);
        Push(cv, 6, 3, 0);
    });
    add("rational cubic", View::Top, true, [](auto& cv) {
        Push(cv, -4, 0, 0, 1);
        Push(cv, -4, 4, 0, 0.5);
        Push(cv, 4, 4, 0, 2);
        Push(cv, 4, 0, 0, 1);
    });
    add("cubic past the edges", View::Top, true, [](auto& cv) {
        Push(cv, -30, -2, 0);
        Push(cv, -5, 9, 0);
        Push(cv, 5, -9, 0);
        Push(cv, 30, 2, 0);
    });
    add("quintic", View::Top, true, [](auto& cv) {
        const double xy[6][2] = {{-6, 0}, {-4, 5}, {-1, -5}, {1, 5}, {4, -5}, {6, 0}};
        for (const auto& p : xy) Push(cv, p[0], p[1], 0);
    });
    add("cubic with a zero end", View::Top, true, [](auto& cv) {
        Push(cv, -5, -3, 0);
        Push(cv, 0, 6, 0);
        Push(cv, 5, -3, 0);
        cv.insert(cv.end(), {0, 0, 0, 0});
    });
    add("cubic in perspective", View::Perspective, true, [](auto& cv) {
        Push(cv, -0.6, -0.2, 0);
        Push(cv, -0.2, 0.8, 0.3);
        Push(cv, 0.3, -0.7, -0.2);
        Push(cv, 0.6, 0.3, 0);
    });
    add("cubic through the camera plane", View::Perspective, true, [&](auto& cv) {
        double behind[3];
        PointAlongVector(persp->camera, persp->vzaxis, -40, behind);
        Push(cv, 0.4, 0.1, 0);
        Push(cv, 0.2, 0.5, 0.1);
        Push(cv, behind[0] + 3, behind[1], behind[2]);
        Push(cv, behind[0], behind[1], behind[2]);
    });
    return cases;
}

class FlattenChordsTest : public viewtest::ViewportTest {};

TEST_F(FlattenChordsTest, ChordArrayMatchesTheProcedure)
{
    VIEWPORT* top = MakeViewport(400, 300, View::Top);
    VIEWPORT* persp = MakeViewport(400, 300, View::Perspective);
    ASSERT_TRUE(top && persp);
    for (const SpanCase& c : Cases(persp)) {
        SCOPED_TRACE(c.name);
        VIEWPORT* vp = c.view == View::Top ? top : persp;
        const int n = (int)c.cv.size() / 4;
        std::vector<DLINE> want;
        BezierToScreenLines(c.cv.data(), n, vp, vp->rasterproj, 0.5, Collect, &want);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(want.size() > 1, c.halved) << want.size() << " chords";
        // Appended after what the array holds already.
        const DLINE mark{-7, -7, -7, -7};
        std::vector<DLINE> got{mark};
        BezierToScreenChords(c.cv.data(), n, vp, vp->rasterproj, 0.5, &got);
        ASSERT_EQ(got.size(), want.size() + 1);
        EXPECT_TRUE(Same(got[0], mark));
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(Same(got[i + 1], want[i])) << "chord " << i;
        // Every chord inside the clipbox, its first end on the lower row.
        for (const DLINE& d : want) {
            EXPECT_LE(d.y1, d.y2);
            for (int x : {d.x1, d.x2}) {
                EXPECT_GE(x, vp->clipbox[0]);
                EXPECT_LE(x, vp->clipbox[2]);
            }
            for (int y : {d.y1, d.y2}) {
                EXPECT_GE(y, vp->clipbox[1]);
                EXPECT_LE(y, vp->clipbox[3]);
            }
        }
    }
}

}  // namespace

}  // namespace draw51_flat_test
