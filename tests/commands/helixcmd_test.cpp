// Helix and Spiral on the running program, typed and clicked in Top: the
// fitted curves sampled against the closed forms of the helix and spiral
// (distance from the axis, rise and radius against the unwrapped angle
// about the axis), the turns kept between runs, the loop back to "Base
// point" when nothing can be fitted, Escape at every prompt, and one Undo.
#include "commands/helixcmd.h"
#include "commands/pick_fixture.h"
#include "kv/construct/curve/kv_line.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace helixcmd_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

const double kPi = 3.14159265358979323846;

// Dense samples of a curve, in domain order.
std::vector<P3> Samples(KV_OB* ob, int n)
{
    std::vector<P3> out;
    double d[2];
    EXPECT_EQ(kv_domain(ob, d), 0);
    for (int i = 0; i <= n; ++i) {
        P3 p;
        EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, ob, p.data()), 0);
        out.push_back(p);
    }
    return out;
}

// A sample in the axis frame: the distance from the axis, the height along
// it and the angle about it, unwrapped from the first sample on.
struct Polar {
    double r, h, angle;
};

// Axis through the origin along `axis` (0: x, 2: z).
std::vector<Polar> AboutAxis(const std::vector<P3>& pts, int axis)
{
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    std::vector<Polar> out;
    double last = 0, turned = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const P3& p = pts[i];
        const double ang = std::atan2(p[b], p[a]);
        // On the axis the angle is undefined: the winding counts from the
        // first sample off it.
        if (i > 0 && out.back().r > 1e-9) {
            double step = ang - last;
            while (step > kPi) step -= 2 * kPi;
            while (step < -kPi) step += 2 * kPi;
            turned += step;
        }
        last = ang;
        out.push_back({std::hypot(p[a], p[b]), p[axis], turned});
    }
    return out;
}

class HelixCommands : public cmdtest::PickTest {};

// About the z axis from the origin: radius r0 at height 0 to r1 at height
// h after `turns` turns (signed).  Every sample lies at the radius and
// height the unwrapped angle calls for: r = r0 + (r1 - r0) s, z = h s with
// s = |angle| / (2 pi |turns|).
TEST_F(HelixCommands, CurvesAboutAnAxisMatchTheClosedForm)
{
    const struct Row {
        const char* what;
        const char* command;
        const char* typed;
        double turns;  // the setting afterwards, and the winding
        double r0, r1, h;
        const char* prompts;
    } rows[] = {
        {"helix by axis end, 5 turns typed", "Helix", "5\r0,0\r2\r0,0,10\r", 5, 2, 2, 10,
         "Base point (Vertical AroundCurve NumTurns=1)|Base point (Vertical AroundCurve "
         "NumTurns=5)|Radius"},
        {"vertical helix, 5 turns", "Helix", "Vertical\r0,0\r2\r10\r", 5, 2, 2, 10,
         "NumTurns=5)"},
        {"turns -2 wind clockwise, pitch h / 2", "Helix", "-2\rVertical\r0,0\r2\r10\r", -2, 2, 2,
         10, "NumTurns=-2)"},
        {"a typed number below 1e-6 leaves the turns", "Helix", "1e-7\rVertical\r0,0\r2\r10\r",
         -2, 2, 2, 10, "NumTurns=-2)"},
        {"NumTurns 0 makes 1 turn", "Helix", "NumTurns\r0\rVertical\r0,0\r2\r10\r", 1, 2, 2, 10,
         "Number of turns <-2>|NumTurns=1)"},
        {"NumTurns 3 for the spiral", "Spiral", "NumTurns\r3\rVertical\r0,0\r5\r1\r10\r", 3, 5, 1,
         10, "Base point (Vertical Flat AroundCurve NumTurns=1)|Bottom radius|Top radius"},
        {"spiral by axis end: second radius at the base", "Spiral", "0,0\r1\r4\r0,0,6\r", 3, 4,
         1, 6, "Radius|Second radius"},
        {"flat spiral from the second radius to the first", "Spiral", "Flat\r0,0\r3\r1\r", 3, 1,
         3, 0, "Radius|Second radius"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int count = CountHeaders();
        std::string text;
        ASSERT_EQ(Run(r.command, r.typed, &text), 1) << text;
        ExpectPrompts(text, r.prompts);
        ASSERT_EQ(CountHeaders(), count + 1);
        EXPECT_EQ(std::string(r.command) == "Helix" ? HelixCommandTurns : SpiralCommandTurns,
                  r.turns);
        const auto polar = AboutAxis(Samples(NewestObject(), 2000), 2);
        const double sweep = 2 * kPi * std::fabs(r.turns);
        EXPECT_NEAR(polar.back().angle, 2 * kPi * r.turns, 0.01) << "turns and winding";
        double worst_r = 0, worst_h = 0;
        for (const Polar& p : polar) {
            const double s = std::fabs(p.angle) / sweep;
            worst_r = std::max(worst_r, std::fabs(p.r - (r.r0 + (r.r1 - r.r0) * s)));
            worst_h = std::max(worst_h, std::fabs(p.h - r.h * s));
        }
        EXPECT_LE(worst_r, 0.01) << "distance from the axis";
        EXPECT_LE(worst_h, 0.02) << "rise per turn " << r.h / std::fabs(r.turns);
        EXPECT_NEAR(polar.front().r, r.r0, 1e-6);
        EXPECT_NEAR(polar.front().h, 0, 1e-6);
        EXPECT_NEAR(polar.back().r, r.r1, 1e-6);
        EXPECT_NEAR(polar.back().h, r.h, 1e-6);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count) << "one Undo";
    }
}

// Around the line from the origin to (10, 0, 0), picked near one end: the
// curve starts at the picked end and winds once (the setting) with the
// radius going linearly from the begin radius to the end radius along the
// line.  The fit interpolates 8 points a turn, so the radius holds to
// under 1% of it in the middle and to 3.5% in the end spans, where the
// interpolation has no neighbours to steady it.
TEST_F(HelixCommands, AroundACurveFromThePickedEnd)
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    const struct Row {
        const char* what;
        const char* command;
        P3 pick;
        const char* typed;
        double r_start, r_end;  // at the picked end, at the other
        double x_start;
        double wind_tol;  // of the one turn
        const char* prompts;
    } rows[] = {
        {"helix picked near the start", "Helix", {1, 0, 0}, "AroundCurve\r@2\r", 2, 2, 0, 0.05,
         "Choose a curve|Radius"},
        {"helix picked near the end", "Helix", {9, 0, 0}, "AroundCurve\r@2\r", 2, 2, 10, 0.05, ""},
        {"spiral from 1 to 2", "Spiral", {1, 0, 0}, "AroundCurve\r@1\r2\r", 1, 2, 0, 0.05,
         "Begin radius|End radius"},
        // Starting on the line, the first span's angle about it means
        // little: its points lie within the fit's error of the axis.
        {"spiral from the end, radius 0 there", "Spiral", {9, 0, 0}, "AroundCurve\r@0\r3\r", 0,
         3, 10, 0.4, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string text;
        ASSERT_EQ(RunWithClicks(r.command, std::vector<P3>{r.pick}, r.typed, &text), 1) << text;
        ExpectPrompts(text, r.prompts);
        ASSERT_EQ(CountHeaders(), count + 1);
        const auto pts = Samples(NewestObject(), 2000);
        const auto polar = AboutAxis(pts, 0);
        EXPECT_NEAR(pts.front()[0], r.x_start, 1e-6);
        EXPECT_NEAR(pts.back()[0], 10 - r.x_start, 1e-6);
        EXPECT_NEAR(std::fabs(polar.back().angle), 2 * kPi, r.wind_tol) << "one turn";
        double worst = 0;
        for (const Polar& p : polar) {
            const double s = std::fabs(p.h - r.x_start) / 10;
            worst = std::max(worst, std::fabs(p.r - (r.r_start + (r.r_end - r.r_start) * s)));
        }
        EXPECT_LE(worst, 0.035 * std::max(r.r_start, r.r_end)) << "distance from the line";
        EXPECT_NEAR(polar.front().r, r.r_start, 1e-6);
        EXPECT_NEAR(polar.back().r, r.r_end, 1e-6);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count) << "one Undo";
    }
}

// Nothing to fit: a flat spiral with both radii 0 fails in the fit and the
// loop asks "Base point" again; around a curve both radii 0 end the
// command.  Nothing is added either way.
TEST_F(HelixCommands, NothingToFitAddsNothing)
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    EXPECT_EQ(Run("Spiral", "Flat\r0,0\r0\r0\r!\r", &text), 0);
    const size_t first = text.find("Base point");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("Base point", first + 1), std::string::npos) << "asked again\n" << text;
    EXPECT_EQ(CountHeaders(), count);
    EXPECT_EQ(RunWithClicks("Spiral", std::vector<P3>{{2, 0, 0}}, "AroundCurve\r@0\r0\r", &text),
              0);
    EXPECT_EQ(text.find("Base point", text.find("End radius")), std::string::npos)
        << "ended\n" << text;
    EXPECT_EQ(CountHeaders(), count);
}

// The turns answer: a typed number at "Base point" counts from 1e-6 on
// (sign kept), below that it is ignored; NumTurns below 1e-6 makes 1.
TEST_F(HelixCommands, TurnsFromTypedNumbersAndNumTurns)
{
    const struct Row {
        const char* typed;
        double before, after;
    } rows[] = {
        {"0.0001\r", 1, 0.0001},
        {"-2e-6\r", 1, -2e-6},
        {"5e-7\r", 3, 3},
        {"NumTurns\r0.0005\r", 3, 0.0005},
        {"NumTurns\r-5e-7\r", 3, 1},
        {"NumTurns\r-4\r", 3, -4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        for (double* turns : {&HelixCommandTurns, &SpiralCommandTurns}) {
            *turns = r.before;
            const char* command = turns == &HelixCommandTurns ? "Helix" : "Spiral";
            EXPECT_EQ(Run(command, (std::string(r.typed) + "!\r").c_str()), 0);
            EXPECT_EQ(*turns, r.after) << command;
        }
    }
}

// Escape at every prompt of both commands: nothing added, the turns kept.
TEST_F(HelixCommands, EscapeAtEveryPrompt)
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    HelixCommandTurns = 4;
    SpiralCommandTurns = -3;
    const char* runs[][2] = {
        {"Helix", ""},
        {"Helix", "0,0\r"},
        {"Helix", "0,0\r2\r"},
        {"Helix", "Vertical\r"},
        {"Helix", "Vertical\r0,0\r"},
        {"Helix", "Vertical\r0,0\r2\r"},
        {"Helix", "NumTurns\r"},
        {"Helix", "AroundCurve\r"},
        {"Helix", "AroundCurve\r@"},
        {"Spiral", ""},
        {"Spiral", "0,0\r"},
        {"Spiral", "0,0\r1\r"},
        {"Spiral", "0,0\r1\r2\r"},
        {"Spiral", "Vertical\r"},
        {"Spiral", "Vertical\r0,0\r"},
        {"Spiral", "Vertical\r0,0\r5\r"},
        {"Spiral", "Vertical\r0,0\r5\r1\r"},
        {"Spiral", "Flat\r"},
        {"Spiral", "Flat\r0,0\r"},
        {"Spiral", "Flat\r0,0\r3\r"},
        {"Spiral", "NumTurns\r"},
        {"Spiral", "AroundCurve\r"},
        {"Spiral", "AroundCurve\r@"},
        {"Spiral", "AroundCurve\r@1\r"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(std::string(r[0]) + " " + r[1]);
        std::string text;
        EXPECT_EQ(RunWithClicks(r[0], std::vector<P3>{{2, 0, 0}}, std::string(r[1]) + "!\r", &text),
                  0)
            << text;
        EXPECT_EQ(CountHeaders(), count);
        EXPECT_EQ(HelixCommandTurns, 4);
        EXPECT_EQ(SpiralCommandTurns, -3);
        EXPECT_EQ(UnhighlightAllObjects(), 0) << "highlights cleared";
    }
}

}  // namespace

}  // namespace helixcmd_test
