// tan, perp, ctan and clspt in the running program against closed forms:
// segments along a line and along the bump's normal (its height's
// gradient), tangents from a point to the unit circle and to a cubic
// (against a dense sign-change search of the tangent condition), the
// nearest points of a line and of a disc-trimmed plane, the question and
// both its answers; one Undo each, cancels leaving the document alone.
#include "commands/pick_fixture.h"
#include "document/point.h"
#include "gi/gi_tanpt.h"
#include "gi/gi_util.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gi_tanpt_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::Distance;
using cmdtest::HasCurve;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

class TanptCmd : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
    // The command with the clicks posted one per "@" in typed.
    int Cmd(const char* command, const std::vector<P3>& clicks, const std::string& typed,
            std::string* text)
    {
        return RunWithClicks(command, clicks, typed, text);
    }
    // The newest object's ends.
    static void Ends(P3* a, P3* b) { cmdtest::CurveEnds(NewestObject(), a->data(), b->data()); }
};

TEST_F(TanptCmd, TanAndPerpOnALine)
{
    ASSERT_NE(Wrap(kv_crv_line(P3{0, 0, 0}.data(), P3{10, 0, 0}.data(), 3)), nullptr);
    const P3 at = {4, 0, 0};
    struct CASE {
        const char* command;
        const char* typed;  // after the two clicks
        double length;
        bool along;  // along the line, else up (+y, the typed direction)
    } cases[] = {
        // Each command's length typed first: it keeps whatever the tests
        // before gave it.
        {"tan", "1\r", 1.0, true},
        {"perp", "4,5,0\r1\r", 1.0, false},
        {"qmtan", "2.5\r", 2.5, true},
        {"tan", "\r", 2.5, true},  // remembered
        // perp keeps its own length; the direction is shown by a point.
        {"perp", "4,5,0\r\r", 1.0, false},
        {"qmperp", "4,5,0\r3\r", 3.0, false},
        {"tan", "\r", 2.5, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.typed);
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Cmd(c.command, {at, at}, std::string("@@") + c.typed, &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Point on curve|Length");
        ASSERT_EQ(CountHeaders(), before + 1);
        P3 a, b;
        Ends(&a, &b);
        EXPECT_NEAR(a[1], 0, 1e-12);
        EXPECT_NEAR(a[0], 4, 0.1) << "under the click";
        EXPECT_NEAR(Distance(a.data(), b.data()), c.length, 1e-12);
        if (c.along) {
            EXPECT_NEAR(b[0] - a[0], c.length, 1e-12);
        } else {
            EXPECT_NEAR(b[1] - a[1], c.length, 1e-2) << "towards (4, 5)";
        }
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
    }
    // A cancel at the length adds nothing; a length of 0 is refused and
    // asked again.
    std::string text;
    EXPECT_EQ(Cmd("tan", {at, at}, "@@!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 1);
    for (const char* c : {"tan", "qmtan", "perp", "qmperp", "ctan", "qmctan", "clspt", "qmclspt"})
        EXPECT_NE(FindCommand(c), nullptr) << c;
}

// The bump's height and its normal (up to sign) at (x, y).
void BumpNormal(double x, double y, double* n)
{
    const double s = x / 4, r = y / 4;
    const double zx = 2 * (1 - 2 * s) * r * (1 - r), zy = 2 * s * (1 - s) * (1 - 2 * r);
    const double l = std::sqrt(zx * zx + zy * zy + 1);
    n[0] = -zx / l, n[1] = -zy / l, n[2] = 1 / l;
}

TEST_F(TanptCmd, PerpAndTanOnAFace)
{
    ASSERT_NE(Wrap(cmdtest::BumpFace()), nullptr);
    RunUntilIdle();
    const P3 edge = {2, 0, 0}, at = {1, 3, 0};
    std::string text;
    // perp: along the normal.
    ASSERT_EQ(Cmd("perp", {edge, at}, "@@1\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Point on face|Length");
    P3 a, b;
    Ends(&a, &b);
    EXPECT_NEAR(a[2], cmdtest::BumpHeight(a[0], a[1]), 1e-9) << "on the face";
    double n[3];
    BumpNormal(a[0], a[1], n);
    const double dot = (b[0] - a[0]) * n[0] + (b[1] - a[1]) * n[1] + (b[2] - a[2]) * n[2];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << "one unit along the normal";
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 1);
    // tan on a face: the shown direction, length 2.
    ASSERT_EQ(Cmd("tan", {edge, at}, "@@1,13,0\r2\r", &text), 1) << text;
    Ends(&a, &b);
    const double to[3] = {1 - a[0], 13 - a[1], -a[2]};
    const double l = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[k] - a[k], 2 * to[k] / l, 1e-9);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 1);
}

TEST_F(TanptCmd, CtanToACircle)
{
    const double h = std::sqrt(3.0) / 2;
    int status = 0;
    ASSERT_NE(Wrap(kv_crv_circle_3pt(P3{1, 0, 0}.data(), P3{-0.5, h, 0}.data(),
                                     P3{-0.5, -h, 0}.data(), 3, &status)),
              nullptr);
    const P3 on = {0, 1, 0};
    std::string text;
    ASSERT_EQ(Cmd("ctan", {on}, "@2,0,0\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Point on desired tangent line(s)");
    EXPECT_EQ(CountHeaders(), 3);
    EXPECT_TRUE(HasCurve({2, 0, 0}, {0.5, h, 0}, 1e-7));
    EXPECT_TRUE(HasCurve({2, 0, 0}, {0.5, -h, 0}, 1e-7));
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 1);
    // From inside: none.
    ASSERT_EQ(Cmd("qmctan", {on}, "@0.2,0.1,0\r", &text), 0) << text;
    EXPECT_NE(text.find("No tangents found."), std::string::npos) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_EQ(Cmd("ctan", {on}, "@!\r", &text), 0);
    EXPECT_EQ(CountHeaders(), 1);
}

TEST_F(TanptCmd, CtanToACubicAgainstASignChangeSearch)
{
    // A planar cubic, and a twisted one (no plane: nothing).
    const double flat[12] = {0, 0, 0, 1, 3, 0, 3, -3, 0, 4, 0, 0};
    const double twisted[12] = {0, 0, 0, 1, 3, 1, 3, -3, -1, 4, 0, 2};
    KV_SPLINE* bs = nullptr;
    ASSERT_EQ(GK_ConvertBezierToKV_SPLINE(3, 0, 4, flat, &bs), 0);
    KV_OB* cubic = kv_crv_from_bs(bs);
    ASSERT_NE(Wrap(cubic), nullptr);
    // B(t) and B'(t) of the planar cubic in closed form.
    auto point = [&](double t, double* p, double* d) {
        const double u = 1 - t;
        for (int k = 0; k < 2; ++k) {
            const double* c = flat + k;
            p[k] = u * u * u * c[0] + 3 * u * u * t * c[3] + 3 * u * t * t * c[6] + t * t * t * c[9];
            d[k] = 3 * (u * u * (c[3] - c[0]) + 2 * u * t * (c[6] - c[3]) + t * t * (c[9] - c[6]));
        }
    };
    for (const P3& P : {P3{2, 3, 0}, P3{-1, 2, 0}, P3{6, -1, 0}}) {
        SCOPED_TRACE(P[0]);
        auto f = [&](double t) {
            double p[2], d[2];
            point(t, p, d);
            return (p[0] - P[0]) * d[1] - (p[1] - P[1]) * d[0];
        };
        std::vector<P3> want;
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            double a = double(i) / n, b = double(i + 1) / n;
            if ((f(a) > 0) == (f(b) > 0)) continue;
            for (int it = 0; it < 60; ++it) {
                const double m = 0.5 * (a + b);
                ((f(a) > 0) == (f(m) > 0) ? a : b) = m;
            }
            double p[2], d[2];
            point(0.5 * (a + b), p, d);
            want.push_back({p[0], p[1], 0});
        }
        ASSERT_FALSE(want.empty());
        const int before = CountHeaders();
        std::string text;
        const std::string typed = "@" + std::to_string(P[0]) + "," + std::to_string(P[1]) + ",0\r";
        ASSERT_EQ(Cmd("ctan", {{2, 0, 0}}, typed, &text), 1) << text;
        EXPECT_EQ(CountHeaders(), before + (int)want.size()) << "wrong or missing tangents";
        for (const P3& q : want) EXPECT_TRUE(HasCurve(P, q, 1e-7)) << q[0] << "," << q[1];
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
    }
    FreeAllObjects();
    ASSERT_EQ(GK_ConvertBezierToKV_SPLINE(3, 0, 4, twisted, &bs), 0);
    ASSERT_NE(Wrap(kv_crv_from_bs(bs)), nullptr);
    const int before = CountHeaders();
    std::string text;
    EXPECT_EQ(Cmd("ctan", {{2, 0, 0}}, "@2,3,0\r", &text), 0) << text;
    EXPECT_NE(text.find("No tangents found."), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
}

TEST_F(TanptCmd, ClsptOnALineAndATrimmedPlane)
{
    ASSERT_NE(Wrap(kv_crv_line(P3{0, 0, 0}.data(), P3{10, 0, 0}.data(), 3)), nullptr);
    const P3 on = {6, 0, 0};
    std::string text;
    // Far: asked; Yes a segment from the line to the point, No a point.
    const size_t boxes = headless::MessageBoxLog().size();
    headless::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(Cmd("clspt", {on}, "@3,4,0\r", &text), 1) << text;
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog().back().text,
              "Create line segment from pick point to point on object?");
    EXPECT_EQ(headless::MessageBoxLog().back().type & MB_DEFBUTTON2, 0u) << "Yes proposed";
    P3 a, b;
    Ends(&a, &b);
    cmdtest::ExpectPoint(a.data(), P3{3, 0, 0}.data(), 1e-9, "from the object");
    cmdtest::ExpectPoint(b.data(), P3{3, 4, 0}.data(), 1e-12, "to the point");
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 1);
    headless::AnswerNextMessageBox(IDNO);
    ASSERT_EQ(Cmd("qmclspt", {on}, "@3,4,0\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 2);
    const double* p = PointLocation(FirstHeader);
    ASSERT_NE(p, nullptr);
    cmdtest::ExpectPoint(p, P3{3, 0, 0}.data(), 1e-9, "the point object");
    Typed({"Undo"});
    // Near: a point without asking.
    ASSERT_EQ(Cmd("clspt", {on}, "@7,0.05,0\r", &text), 1) << text;
    EXPECT_EQ(headless::MessageBoxLog().size(), boxes + 2);
    p = PointLocation(FirstHeader);
    ASSERT_NE(p, nullptr);
    cmdtest::ExpectPoint(p, P3{7, 0, 0}.data(), 1e-9, "near");
    Typed({"Undo"});
    EXPECT_EQ(Cmd("clspt", {on}, "@!\r", &text), 0);
    EXPECT_EQ(CountHeaders(), 1);
}

TEST_F(TanptCmd, ClsptKeepsToTheTrimmedFace)
{
    // The plane z = 0 trimmed to the disc of radius 2.
    int status = 0;
    KV_CURVE* circle = kv_crv_circle_3pt(P3{2, 0, 0}.data(), P3{0, 2, 0}.data(),
                                         P3{-2, 0, 0}.data(), 3, &status);
    ASSERT_NE(circle, nullptr);
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KV_FACE* face = kv_bld_planar_face(&circle, O, N, U, V);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(Wrap(face), nullptr);
    RunUntilIdle();
    const P3 on = {0, 2, 0};
    struct CASE {
        const char* typed;
        P3 want;
    } cases[] = {
        {"@1,0.5,1\r", {1, 0.5, 0}},     // above the face: the projection
        {"@3,0,1\r", {2, 0, 0}},         // beyond it: the nearest boundary point
        {"@-3,-3,-2\r", {-std::sqrt(2.0), -std::sqrt(2.0), 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.typed);
        headless::AnswerNextMessageBox(IDYES);
        std::string text;
        ASSERT_EQ(Cmd("clspt", {on}, c.typed, &text), 1) << text;
        ASSERT_EQ(CountHeaders(), 2);
        P3 a, b;
        Ends(&a, &b);
        cmdtest::ExpectPoint(a.data(), c.want.data(), 1e-7, "on the face");
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), 1);
    }
}

}  // namespace

}  // namespace gi_tanpt_test
