// blndc, cbf and cxfillet in the running program: candidate counts and
// order, end points and end tangents (by finite differences) against the
// typed directions and the bump's tangent planes, the fillet arcs of
// perpendicular lines against the closed form (also at a radius far below
// the old absolute bound), and the refusals; one Undo each.
#include "commands/pick_fixture.h"
#include "gi/gi_blendc.h"
#include "gi/gi_curve_check.h"
#include "gi/gi_util.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gi_blendc_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::Distance;
using cmdtest::ExpectPoint;
using P3 = std::array<double, 3>;

class BlendcCmd : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
    int Cmd(const char* command, const std::vector<P3>& clicks, const std::string& typed,
            std::string* text)
    {
        return RunWithClicks(command, clicks, typed, text);
    }
    // The n newest objects, oldest first.
    static std::vector<KV_OB*> Made(int n)
    {
        std::vector<KV_OB*> out;
        for (HEADER* h = FirstHeader; h && (int)out.size() < n; h = h->next)
            out.insert(out.begin(), GetObjectKvObject(h));
        return out;
    }
};

P3 Unit(P3 v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

TEST_F(BlendcCmd, BlndcCandidates)
{
    const P3 p0 = {0, 0, 0}, p1 = {3, 4, 0};
    const P3 x = {1, 0, 0}, mx = {-1, 0, 0}, y = {0, 1, 0}, my = {0, -1, 0};
    struct CASE {
        const char* what;
        const char* typed;
        std::vector<std::pair<P3, P3>> tangents;  // leaving p0, arriving at p1
    };
    // A quadratic leaving p0 along T arrives along p1 - M, M from the
    // middle-point rule: along +x c = 0.6 > 0.5 so k = 2.5 / 0.6; along -x
    // k = 5.
    const P3 arriveX = Unit({3 - 2.5 / 0.6, 4, 0}), arriveMX = Unit({3 + 5, 4, 0});
    const CASE cases[] = {
        {"Enter at both directions: one segment", "0,0,0\r\r3,4,0\r\r",
         {{Unit({3, 4, 0}), Unit({3, 4, 0})}}},
        {"a direction at the start: two quadratics", "0,0,0\r1,0,0\r3,4,0\r\r",
         {{x, arriveX}, {mx, arriveMX}}},
        // End 1's directions +y and -y: the quadratics arrive against them.
        {"a direction at the end", "0,0,0\r\r3,4,0\r3,5,0\r",
         {{Unit({3, 9, 0}), my}, {Unit({3, 4 - 2.5 / 0.8, 0}), y}}},
        {"directions at both ends: four cubics", "0,0,0\r0,1,0\r3,4,0\r4,4,0\r",
         {{y, x}, {y, mx}, {my, x}, {my, mx}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Cmd("blndc", {}, c.typed, &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Start point|End point|Direction");
        const int n = (int)c.tangents.size();
        ASSERT_EQ(CountHeaders(), before + n);
        const std::vector<KV_OB*> made = Made(n);
        for (int i = 0; i < n; ++i) {
            const gitest::ENDS e = gitest::EndsOf(made[(size_t)i]);
            ExpectPoint(e.a, p0.data(), 1e-12, "start");
            ExpectPoint(e.b, p1.data(), 1e-12, "end");
            ExpectPoint(e.da, c.tangents[(size_t)i].first.data(), 1e-5, "leaving #" + std::to_string(i));
            ExpectPoint(e.db, c.tangents[(size_t)i].second.data(), 1e-5, "arriving #" + std::to_string(i));
        }
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
    }
    std::string text;
    EXPECT_EQ(Cmd("qmblndc", {}, "0,0,0\r!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 0);
    for (const char* name : {"blndc", "qmblndc", "cbf", "qmcbf", "cxfillet", "qmcxfillet"})
        EXPECT_NE(FindCommand(name), nullptr) << name;
}

TEST_F(BlendcCmd, QuadMiddlePointRule)
{
    const double P[3] = {1, 1, 0}, T[3] = {1, 0, 0};
    struct CASE {
        P3 Q;
        P3 M;
        int answer;
    } cases[] = {
        {{5, 1, 0}, {3, 1, 0}, 0},        // straight ahead: the chord's middle
        {{4, 5, 0}, {1 + 2.5 / 0.6, 1, 0}, 0},  // c = 0.6: k = L / 2c
        {{1, 5, 0}, {5, 1, 0}, 0},        // square to T: k = L
        {{1, 1, 0}, {1, 1, 0}, 1},        // no chord
    };
    for (const CASE& c : cases) {
        double M[3];
        EXPECT_EQ(GI_QuadMiddlePoint(P, T, c.Q.data(), M), c.answer);
        ExpectPoint(M, c.M.data(), 1e-12, "M");
    }
}

// The bump's normal (up to sign) at (x, y).
P3 BumpNormal(double x, double y)
{
    const double s = x / 4, r = y / 4;
    return Unit({-2 * (1 - 2 * s) * r * (1 - r), -2 * s * (1 - s) * (1 - 2 * r), 1});
}

TEST_F(BlendcCmd, CbfFourCurvesTangentToTheFace)
{
    // Two bumps, the second moved 5 along x (a picked face stays
    // highlighted and cannot be picked again).
    ASSERT_NE(Wrap(cmdtest::BumpFace()), nullptr);
    KV_OB* second = cmdtest::BumpFace();
    const double shift[3] = {5, 0, 0};
    ASSERT_EQ(kv_translate(second, shift), 0);
    ASSERT_NE(Wrap(second), nullptr);
    RunUntilIdle();
    const P3 edge = {2, 0, 0};
    std::string text;
    ASSERT_EQ(Cmd("cbf", {edge, {1, 1, 0}, {7, 0, 0}, {8, 2.5, 0}}, "@@@@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 6);
    const std::vector<KV_OB*> made = Made(4);
    const gitest::ENDS first = gitest::EndsOf(made[0]);
    const P3 a = {first.a[0], first.a[1], first.a[2]}, b = {first.b[0], first.b[1], first.b[2]};
    EXPECT_NEAR(a[2], cmdtest::BumpHeight(a[0], a[1]), 1e-9);
    EXPECT_NEAR(b[2], cmdtest::BumpHeight(b[0] - 5, b[1]), 1e-9);
    // The chord projected into each tangent plane.
    auto project = [&](const P3& n) {
        P3 d = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
        return Unit({d[0] - dn * n[0], d[1] - dn * n[1], d[2] - dn * n[2]});
    };
    const P3 T0 = project(BumpNormal(a[0], a[1])), T1 = project(BumpNormal(b[0] - 5, b[1]));
    const double sign[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        const gitest::ENDS e = gitest::EndsOf(made[(size_t)i]);
        ExpectPoint(e.a, a.data(), 1e-12, "start");
        ExpectPoint(e.b, b.data(), 1e-12, "end");
        const P3 t0 = {sign[i][0] * T0[0], sign[i][0] * T0[1], sign[i][0] * T0[2]};
        const P3 t1 = {sign[i][1] * T1[0], sign[i][1] * T1[1], sign[i][1] * T1[2]};
        ExpectPoint(e.da, t0.data(), 1e-5, "leaving #" + std::to_string(i));
        ExpectPoint(e.db, t1.data(), 1e-5, "arriving #" + std::to_string(i));
    }
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 2);
    EXPECT_EQ(Cmd("cbf", {edge}, "@!\r", &text), 0);
    EXPECT_EQ(CountHeaders(), 2);
}

TEST_F(BlendcCmd, CxfilletOnPerpendicularLines)
{
    ASSERT_NE(Wrap(kv_crv_line(P3{-5, 0, 0}.data(), P3{5, 0, 0}.data(), 3)), nullptr);
    ASSERT_NE(Wrap(kv_crv_line(P3{0, -5, 0}.data(), P3{0, 5, 0}.data(), 3)), nullptr);
    const double s = std::sqrt(0.5);
    struct CASE {
        const char* typed;
        double r;
    } cases[] = {{"\r", 1.0}, {"0.005\r", 0.005}, {"\r", 0.005}, {"0\r2\r", 2.0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text;
        ASSERT_EQ(Cmd("cxfillet", {{3, 0, 0}, {0, 3, 0}}, std::string("@@") + c.typed, &text), 1)
            << text;
        cmdtest::ExpectPrompts(text, "Radius");
        ASSERT_EQ(CountHeaders(), 4) << "two arcs, the lines kept";
        const std::vector<KV_OB*> arcs = Made(2);
        const double r = c.r;
        const P3 O = {r, r, 0}, a = {r, 0, 0}, b = {0, r, 0};
        const P3 mids[2] = {{r * (1 - s), r * (1 - s), 0}, {r * (1 + s), r * (1 + s), 0}};
        for (int i = 0; i < 2; ++i) {
            const gitest::ENDS e = gitest::EndsOf(arcs[(size_t)i]);
            ExpectPoint(e.a, a.data(), 1e-9 * (1 + r), "from the first line");
            ExpectPoint(e.b, b.data(), 1e-9 * (1 + r), "to the second");
            double d[2], m[3];
            ASSERT_EQ(kv_domain(arcs[(size_t)i], d), 0);
            for (int k = 0; k <= 16; ++k) {
                ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 16, arcs[(size_t)i], m), 0);
                EXPECT_NEAR(Distance(m, O.data()), r, 1e-9 * (1 + r));
            }
            EXPECT_LT(cmdtest::OffCurve(arcs[(size_t)i], mids[i].data()), 1e-9 * (1 + r))
                << (i ? "the rest of the circle" : "the quarter");
        }
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), 2);
    }
    // Radius 0 is refused and asked again; a cancel adds nothing.
    std::string text;
    EXPECT_EQ(Cmd("cxfillet", {{3, 0, 0}, {0, 3, 0}}, "@@0\r!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 2);
    // Skew lines.
    ASSERT_NE(Wrap(kv_crv_line(P3{4, -4, 1}.data(), P3{4, 4, 1}.data(), 3)), nullptr);
    EXPECT_EQ(Cmd("cxfillet", {{3, 0, 0}, {4, 2, 1}}, "@@", &text), 0);
    EXPECT_NE(text.find("Curves are not coplanar.\n"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 3);
}

}  // namespace

}  // namespace gi_blendc_test
