// IntersectCrv on the running program, picked by clicks in Top: crossing
// lines give one selected point object at the closed-form crossing, a
// circle and a line two, parallel lines nothing (1); one Undo takes the
// points back.
#include "commands/intersectcmd.h"
#include "commands/pick_fixture.h"
#include "commands/primbuild.h"
#include "document/object.h"
#include "document/point.h"
#include "kv/construct/curve/kv_line.h"

#include <array>
#include <cmath>
#include <vector>

namespace intersectcmd_test {

namespace {

using cmdtest::CountHeaders;
using P3 = std::array<double, 3>;

KV_SPLINE* Line(const P3& a, const P3& b)
{
    return kv_bs_line(a.data(), b.data(), 3);
}

// Clicks are queued in clicks_ before a run. The script holds one TestClickNext for each of them,
// so their order must match the order of the prompts.
class IntersectCrvCmd : public cmdtest::PickTest {
protected:
    // The point objects of the document, each with its selection.
    static std::vector<std::pair<P3, bool>> Points()
    {
        std::vector<std::pair<P3, bool>> out;
        // PointLocation gives null for the curves, so only point objects are collected, in list
        // order.
        for (HEADER* h = FirstHeader; h; h = h->next)
            if (const double* p = PointLocation(h))
                out.push_back({{p[0], p[1], p[2]}, (h->flags & kHeaderSelected) != 0});
        return out;
    }
};

TEST_F(IntersectCrvCmd, PointsWhereTheObjectsCross)
{
    struct Row {
        const char* what;
        P3 a0, a1, b0, b1;  // two lines
        // Each pick lies on its own line and away from the crossing: (1,1) is on y = x and (1,3)
        // on y = 4 - x, while they cross at (2,2).
        P3 pick_a, pick_b;
        int result;
        std::vector<P3> want;
    } const rows[] = {
        {"crossing",
         {0, 0, 0},
         {4, 4, 0},
         {0, 4, 0},
         {4, 0, 0},
         {1, 1, 0},
         {1, 3, 0},
         1,
         {{2, 2, 0}}},
        {"parallel", {0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {4, 2, 0}, {1, 0, 0}, {1, 2, 0}, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FreeAllObjects();
        Wrap(Line(r.a0, r.a1));
        Wrap(Line(r.b0, r.b1));
        RunUntilIdle();
        // Taken after both lines are in, so it is the baseline for the added points and for the
        // state after Undo.
        const int count = CountHeaders();
        clicks_ = {r.pick_a, r.pick_b};
        std::string text;
        ASSERT_EQ(Run("IntersectCrv", "TestClickNext\rTestClickNext\r", &text), r.result) << text;
        cmdtest::ExpectPrompts(text, "Choose first object|Choose second object");
        const auto pts = Points();
        // Must stop the test on a mismatch, because the loop below indexes r.want by the size of
        // pts.
        ASSERT_EQ(pts.size(), r.want.size());
        EXPECT_EQ(CountHeaders(), count + static_cast<int>(r.want.size()));
        for (size_t i = 0; i < pts.size(); ++i) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(pts[i].first[k], r.want[i][k], 1e-9);
            EXPECT_TRUE(pts[i].second) << "left selected";
        }
        // The parallel row adds no points, so it has none for Undo to take back.
        if (!r.want.empty()) {
            Typed({"Undo"});
            EXPECT_EQ(CountHeaders(), count);
        }
    }
}

// A line through a circle of radius 3: the two crossings (±√8, 1, 0).
TEST_F(IntersectCrvCmd, CircleAndLineCrossTwice)
{
    // A full turn of radius 3 about the origin in the xy plane.
    ARCREC arc = {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3}, 2 * 3.14159265358979323846};
    Wrap(MakeKvArc(&arc));
    Wrap(Line({-5, 1, 0}, {5, 1, 0}));
    RunUntilIdle();
    // (0,-3) is on the circle far from the line; (4,1) is on the line outside the circle, since 4
    // > √8 ≈ 2.83.
    clicks_ = {{0, -3, 0}, {4, 1, 0}};
    std::string text;
    ASSERT_EQ(Run("IntersectCrv", "TestClickNext\rTestClickNext\r", &text), 1) << text;
    auto pts = Points();
    ASSERT_EQ(pts.size(), 2u);
    const double x = std::sqrt(8.0);
    std::vector<double> xs;
    for (const auto& [p, selected] : pts) {
        EXPECT_NEAR(p[1], 1, 1e-9);
        // The absolute value accepts the two points in either order.
        EXPECT_NEAR(std::fabs(p[0]), x, 1e-9);
        EXPECT_TRUE(selected);
        xs.push_back(p[0]);
    }
    // Opposite sides give a product of -8; the same crossing reported twice would give +8.
    EXPECT_LT(xs[0] * xs[1], 0) << "one on each side";
}

}  // namespace

}  // namespace intersectcmd_test
