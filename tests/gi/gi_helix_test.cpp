// helix and torhelix in the running program against the closed forms: each
// sample of the made curve within the fitting tolerance of the exact helix,
// spiral or torus winding (dense search of the exact curve), its ends at the
// exact ends; the refused inputs, the default tolerance offered, the values
// remembered, the frame messages; one Undo each, cancels adding nothing.
#include "commands/cmd_fixture.h"
#include "commands/pick_fixture.h"
#include "gi/gi_helix.h"
#include "kv/object/base/kv_param.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace gi_helix_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::Distance;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;
using Exact = std::function<P3(double)>;

constexpr double kPi = 3.14159265358979323846;

// Largest distance from the curve's samples to the exact curve over
// [0, t1] (a dense scan, then a ternary refinement around the best sample),
// and the distances of the curve's ends to the exact ends.
struct FIT {
    double worst, start, end;
};

double DistanceAt(const Exact& f, double t, const P3& q)
{
    const P3 p = f(t);
    return Distance(p.data(), q.data());
}

FIT Compare(KV_OB* ob, const Exact& f, double t1)
{
    FIT r{0, 0, 0};
    double d[2];
    EXPECT_EQ(kv_domain(ob, d), 0);
    const int dense = 4000 * (int)std::ceil(t1 + 1e-9);
    std::vector<P3> exact(dense + 1);
    for (int i = 0; i <= dense; ++i) exact[i] = f(t1 * i / dense);
    const int samples = 600;
    for (int j = 0; j <= samples; ++j) {
        P3 q;
        cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * j / samples, q.data());
        int best = 0;
        double bd = 1e300;
        for (int i = 0; i <= dense; ++i) {
            const double e = Distance(exact[i].data(), q.data());
            if (e < bd) bd = e, best = i;
        }
        double lo = t1 * std::max(best - 1, 0) / dense, hi = t1 * std::min(best + 1, dense) / dense;
        for (int it = 0; it < 60; ++it) {
            const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
            if (DistanceAt(f, a, q) < DistanceAt(f, b, q))
                hi = b;
            else
                lo = a;
        }
        r.worst = std::max(r.worst, std::min(bd, DistanceAt(f, (lo + hi) / 2, q)));
    }
    P3 a, b;
    cmdtest::CurveEnds(ob, a.data(), b.data());
    r.start = Distance(a.data(), f(0).data());
    r.end = Distance(b.data(), f(t1).data());
    return r;
}

// The helix about A along the unit Z, starting toward the unit X (normal to
// Z): radius r0 to r1 over |turns| turns, counter-clockwise for turns > 0.
Exact HelixCurve(P3 A, P3 X, P3 Z, double pitch, double turns, double r0, double r1)
{
    const P3 Y = {Z[1] * X[2] - Z[2] * X[1], Z[2] * X[0] - Z[0] * X[2], Z[0] * X[1] - Z[1] * X[0]};
    const double n = std::fabs(turns), w = turns > 0 ? 2 * kPi : -2 * kPi;
    return [=](double t) {
        const double r = r0 + (r1 - r0) * t / n, c = std::cos(w * t), s = std::sin(w * t);
        P3 p;
        for (int k = 0; k < 3; ++k) p[k] = A[k] + r * (c * X[k] + s * Y[k]) + pitch * t * Z[k];
        return p;
    };
}

class HelixCmd : public cmdtest::CommandTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        CommandTest::TearDown();
    }
    // The command's answer, the new curve checked against the exact one
    // within tol and then taken away by Undo.
    void ExpectCurve(const char* command, const std::string& typed, const Exact& f, double t1,
                     double tol, const std::string& prompts)
    {
        SCOPED_TRACE(std::string(command) + " " + typed);
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Run(command, typed.c_str(), &text), 1) << text;
        cmdtest::ExpectPrompts(text, prompts);
        ASSERT_EQ(CountHeaders(), before + 1);
        const FIT fit = Compare(NewestObject(), f, t1);
        EXPECT_LE(fit.worst, tol);
        EXPECT_LE(fit.start, tol);
        EXPECT_LE(fit.end, tol);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
    }
    // Cancelled or refused: the messages, "*Cancel*", nothing added.
    void ExpectNothing(const char* command, const std::string& typed, const std::string& messages)
    {
        SCOPED_TRACE(std::string(command) + " " + typed);
        const int before = CountHeaders();
        std::string text;
        EXPECT_EQ(Run(command, typed.c_str(), &text), 0);
        cmdtest::ExpectPrompts(text, messages + "|*Cancel*");
        EXPECT_EQ(CountHeaders(), before);
    }
};

// One test: the remembered values carry from row to row.
TEST_F(HelixCmd, HelixAgainstTheClosedForm)
{
    const P3 O = {0, 0, 0}, Xa = {1, 0, 0}, Za = {0, 0, 1};
    // The first run takes every default: pitch 1, radii 1, one turn.
    ExpectCurve("qmhelix", "0,0,0\r0,0,5\r3,0,0\r\r\r\r\r\r",
                HelixCurve(O, Xa, Za, 1, 1, 1, 1), 1, 0.01,
                "Axis start|Axis end|Start of helix (direction)|Pitch (0 for a spiral)<1>|"
                "Start radius<1>|End radius<1>|Number of turns (<0 for left handed) <1>|"
                "Fitting tolerance <0.01>");
    // A tapered helix about a slanted axis from (1, 2, 3); the start
    // direction leans along the axis and counts only across it.
    {
        const P3 A = {1, 2, 3};
        const double s = 1 / std::sqrt(2.0);
        const P3 Z = {0, s, s}, X = {1, 0, 0};
        ExpectCurve("qmhelix", "1,2,3\r1,3,4\r3,4,5\r2.5\r2\r4\r3\r0.001\r",
                    HelixCurve(A, X, Z, 2.5, 3, 2, 4), 3, 0.001,
                    "Fitting tolerance <0.04>");
    }
    // Left-handed, two turns: clockwise about the axis.
    ExpectCurve("qmhelix", "0,0,0\r0,0,1\r1,0,0\r1\r1\r1\r-2\r\r",
                HelixCurve(O, Xa, Za, 1, -2, 1, 1), 2, 0.01, "");
    // The left-handed curve is far from the right-handed one.
    {
        std::string text;
        ASSERT_EQ(Run("qmhelix", "0,0,0\r0,0,1\r1,0,0\r\r\r\r\r\r", &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Number of turns (<0 for left handed) <-2>");
        EXPECT_GT(Compare(NewestObject(), HelixCurve(O, Xa, Za, 1, 2, 1, 1), 2).worst, 0.5);
        Typed({"Undo"});
    }
    // A flat spiral: pitch 0 refuses equal radii and asks for both again.
    ExpectCurve("qmhelix", "0,0,0\r0,0,1\r0,1,0\r0\r10\r10\r10\r20\r1.5\r\r",
                HelixCurve(O, {0, 1, 0}, Za, 0, 1.5, 10, 20), 1.5, 0.2,
                "Spirals must have different starting and ending radii.|Fitting tolerance <0.2>");
    // Remembered: pitch 0, radii 10 and 20, 1.5 turns; zero radii and zero
    // turns refused and asked again; small radii offer the coarse tolerance.
    ExpectCurve("qmhelix", "0,0,0\r0,0,1\r1,0,0\r2\r0\r0\r0.1\r0.5\r0\r1.5\r\r",
                HelixCurve(O, Xa, Za, 2, 1.5, 0.1, 0.5), 1.5, 0.01,
                "Pitch (0 for a spiral)<0>|Start radius<10>|End radius<20>|"
                "At least one radius must be nonzero.|Number of turns (<0 for left handed) <1.5>|"
                "The number of turns must be nonzero.|Fitting tolerance <0.01>");
    // Equal radii at a non-zero pitch make a cylindrical helix; negative
    // radii are taken as typed (the point opposite the start direction).
    ExpectCurve("qmhelix", "0,0,0\r0,0,1\r1,0,0\r1\r-2\r-2\r1\r\r",
                HelixCurve(O, {-1, 0, 0}, Za, 1, 1, 2, 2), 1, 0.01, "");
    // A tolerance below the fine one is refused by the prompt.
    {
        std::string text;
        ASSERT_EQ(Run("qmhelix", "0,0,0\r0,0,1\r1,0,0\r1\r1\r1\r1\r0.0001\r\r", &text), 1);
        EXPECT_NE(text.find("Fitting tolerance"), std::string::npos);
        EXPECT_EQ(CountHeaders(), 1);
        Typed({"Undo"});
    }
    // A cancel at any prompt adds nothing and keeps the values given.
    const char* cancels[] = {"!\r", "0,0,0\r!\r", "0,0,0\r0,0,1\r!\r", "0,0,0\r0,0,1\r1,0,0\r!\r",
                             "0,0,0\r0,0,1\r1,0,0\r3\r!\r",
                             "0,0,0\r0,0,1\r1,0,0\r\r4\r5\r!\r",
                             "0,0,0\r0,0,1\r1,0,0\r\r\r\r\r!\r"};
    for (const char* typed : cancels) ExpectNothing("qmhelix", typed, "");
    std::string text;
    ASSERT_EQ(Run("qmhelix", "0,0,0\r0,0,1\r1,0,0\r\r\r\r\r\r", &text), 1);
    cmdtest::ExpectPrompts(text, "Pitch (0 for a spiral)<3>|Start radius<4>|End radius<5>");
    // Only the alias reaches helix; the plain name is the application's.
    ASSERT_NE(FindCommand("qmhelix"), nullptr);
    EXPECT_EQ(FindCommand("qmhelix")->handler, helix);
    if (COMMAND* plain = FindCommand("helix")) {
        EXPECT_NE(plain->handler, helix);
    }
    for (const char* c : {"torhelix", "qmtorhelix"}) {
        ASSERT_NE(FindCommand(c), nullptr) << c;
        EXPECT_EQ(FindCommand(c)->handler, torhelix);
    }
}

// The winding of the torus tube of radius r about the circle of radius R
// about O, in the frame (X, N, Up) of the command.
Exact TorusWinding(P3 O, P3 X, P3 N, P3 U, double R, double r, int n)
{
    return [=](double s) {
        const double u = 2 * kPi * s / n, v = 2 * kPi * s;
        const double a = std::cos(u) * (R + r * std::cos(v)), b = std::sin(u) * (R + r * std::cos(v)),
                     c = r * std::sin(v);
        P3 p;
        for (int k = 0; k < 3; ++k) p[k] = O[k] + a * X[k] + b * N[k] + c * U[k];
        return p;
    };
}

TEST_F(HelixCmd, TorhelixOnItsTorus)
{
    const P3 O = {1, 2, 3};
    struct CASE {
        const char* typed;  // after the centre
        P3 X, N, U;
        double R, r;
        int n;
    } cases[] = {
        // Start 5 along +x, diameter 2, up +z: R 4, r 1.
        {"6,2,3\r2\r1,2,10\r3\r", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 4, 1, 3},
        // Up leaning toward the start counts only across it; start along -y.
        {"1,-1,3\r1\r2,-5,3\r1\r", {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, 2.5, 0.5, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text;
        ASSERT_EQ(Run("torhelix", (std::string("1,2,3\r") + c.typed).c_str(), &text), 1) << text;
        cmdtest::ExpectPrompts(text,
                               "Torus center|Start of toridal helix|Helix diameter|"
                               "Point above center (\"up\" direction)|Turn count");
        const FIT fit = Compare(NewestObject(), TorusWinding(O, c.X, c.N, c.U, c.R, c.r, c.n), c.n);
        EXPECT_LE(fit.worst, 0.01);
        EXPECT_LE(fit.start, 1e-12) << "starts exactly at the picked point";
        EXPECT_LE(fit.end, c.n == 1 ? 1e-9 : 0.01) << "one winding closes";
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), 0);
    }
    // Refused and asked again: a start within twice the coarse tolerance,
    // a diameter of D or more, turn counts outside 1 .. 10000.
    {
        std::string text;
        ASSERT_EQ(Run("qmtorhelix", "0,0,0\r0.015,0,0\r5,0,0\r5\r6\r2\r0,0,1\r0\r10001\r1\r", &text),
                  1)
            << text;
        cmdtest::ExpectPrompts(text, "Start is too close to center.");
        const FIT fit = Compare(NewestObject(),
                                TorusWinding({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 4, 1, 1), 1);
        EXPECT_LE(fit.worst, 0.01);
        Typed({"Undo"});
    }
    // The frame's failures: the up point at the centre, or on the line
    // through the centre and the start.
    ExpectNothing("torhelix", "0,0,0\r5,0,0\r2\r0,0,0\r2\r",
                  "Center and Up point are too close together.");
    ExpectNothing("torhelix", "0,0,0\r5,0,0\r2\r-3,0,0\r2\r",
                  "Line from Center to Start is too close to Up point.");
    const char* cancels[] = {"!\r", "0,0,0\r!\r", "0,0,0\r5,0,0\r!\r", "0,0,0\r5,0,0\r2\r!\r",
                             "0,0,0\r5,0,0\r2\r0,0,1\r!\r"};
    for (const char* typed : cancels) ExpectNothing("torhelix", typed, "");
}

}  // namespace

}  // namespace gi_helix_test
