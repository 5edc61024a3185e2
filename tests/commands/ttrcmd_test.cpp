// CircleTTR and ArcTTR on the running program, picked by clicks in Top:
// the circle of the typed radius tangent to two lines (parallel, crossing
// at right angles and at 120 degrees), checked by samples against the
// closed form (every sample r from the centre, the nearest approach to
// each line r, the circle on the lines' inner side); ArcTTR's two arcs
// cover that circle once, also at radius 0.005; the middle direction on
// its own; the radius kept between runs; curves out of one plane refused;
// Escape at every prompt; one Undo.
#include "commands/pick_fixture.h"
#include "commands/ttrcmd.h"
#include "kv/construct/curve/kv_line.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace ttrcmd_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPrompts;
using P3 = std::array<double, 3>;

const double kPi = 3.14159265358979323846;

double Dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

P3 Sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// A line of the plane z = 0: a point and a unit direction.
struct Line2 {
    P3 p, d;
};

// Signed distance of q from the line, positive on the left of d.
double Side(const Line2& l, const P3& q)
{
    const P3 v = Sub(q, l.p);
    return l.d[0] * v[1] - l.d[1] * v[0];
}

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

// The angle a curve sweeps about c in the plane z = 0 (signed), from
// unwrapped samples.
double Sweep(const std::vector<P3>& pts, const P3& c)
{
    double turned = 0, last = std::atan2(pts[0][1] - c[1], pts[0][0] - c[0]);
    for (size_t i = 1; i < pts.size(); ++i) {
        const double a = std::atan2(pts[i][1] - c[1], pts[i][0] - c[0]);
        double step = a - last;
        while (step > kPi) step -= 2 * kPi;
        while (step < -kPi) step += 2 * kPi;
        turned += step;
        last = a;
    }
    return turned;
}

// Two lines through the document, each from p - 10 d to p + 10 d, picked
// at p + pick_at d.  The circle sits on the side of each line where the
// other line's pick lies.
struct Corner {
    const char* what;
    Line2 a, b;
    double pick_a, pick_b;
    double r;
    P3 centre;  // closed form
    // Parallel lines: every centre on the middle line is tangent to both;
    // x is read from the circle.
    bool free_x = false;
};

const double kS60 = 0.86602540378443864676;

const Corner kCorners[] = {
    {"parallel lines 2 apart, r 1", {{0, 0, 0}, {1, 0, 0}}, {{0, 2, 0}, {1, 0, 0}}, 3, 3, 1,
     {0, 1, 0}, true},
    {"right angle, r 1", {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}}, 4, 4, 1, {1, 1, 0}},
    // The inner angle is 120 degrees: the tangency points are 60 degrees
    // apart about the centre, which lies r / sin 60 from the corner.
    {"120 degrees, r 1", {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {-0.5, kS60, 0}}, 4, 4, 1,
     {0.5 / kS60, 1, 0}},
    {"120 degrees, r 0.005", {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {-0.5, kS60, 0}}, 2, 2, 0.005,
     {0.0025 / kS60, 0.005, 0}},
};

class TtrCommands : public cmdtest::PickTest {
protected:
    // The corner's centre, x read from the samples for parallel lines.
    static P3 Centre(const Corner& c, const std::vector<P3>& pts)
    {
        P3 centre = c.centre;
        if (c.free_x) {
            double lo = 1e300, hi = -1e300;
            for (const P3& p : pts) lo = std::min(lo, p[0]), hi = std::max(hi, p[0]);
            centre[0] = 0.5 * (lo + hi);
        }
        return centre;
    }
    // The corner's lines in the document; the count of headers.
    int PutLines(const Corner& c)
    {
        FreeAllObjects();
        for (const Line2* l : {&c.a, &c.b}) {
            P3 e0, e1;
            for (int k = 0; k < 3; ++k) {
                e0[k] = l->p[k] - 10 * l->d[k];
                e1[k] = l->p[k] + 10 * l->d[k];
            }
            EXPECT_NE(Wrap(kv_bs_line(e0.data(), e1.data(), 3)), nullptr);
        }
        RunUntilIdle();
        return CountHeaders();
    }
    static P3 PickOn(const Line2& l, double at)
    {
        return {l.p[0] + at * l.d[0], l.p[1] + at * l.d[1], 0};
    }
    // The corner's command with the radius typed (text as typed, "" for
    // Enter at the default).
    int RunCorner(const char* command, const Corner& c, const std::string& radius,
                  std::string* text)
    {
        return RunWithClicks(command,
                             std::vector<P3>{PickOn(c.a, c.pick_a), PickOn(c.b, c.pick_b)},
                             "@@" + radius + "\r", text);
    }
    // Every sample r from the closed-form centre, in the plane, on the
    // inner side of both lines and touching each of them.
    static void ExpectTangentCircle(Corner c, const std::vector<P3>& pts, double tol)
    {
        if (c.free_x) {
            c.centre = Centre(c, pts);
            EXPECT_LE(std::fabs(c.centre[0]), 10 + tol) << "touching the lines between their ends";
        }
        const double side_a = Side(c.a, PickOn(c.b, c.pick_b)) > 0 ? 1 : -1;
        const double side_b = Side(c.b, PickOn(c.a, c.pick_a)) > 0 ? 1 : -1;
        double radial = 0, low_a = 1e300, low_b = 1e300;
        for (const P3& p : pts) {
            const P3 v = Sub(p, c.centre);
            radial = std::max(radial, std::fabs(std::sqrt(Dot(v, v)) - c.r));
            EXPECT_NEAR(p[2], 0, 1e-12);
            low_a = std::min(low_a, side_a * Side(c.a, p));
            low_b = std::min(low_b, side_b * Side(c.b, p));
        }
        EXPECT_LE(radial, tol) << "radius";
        // The nearest sample lies within the sampling's sag of the line.
        EXPECT_NEAR(low_a, 0, tol + c.r * 1e-4) << "touches the first line";
        EXPECT_NEAR(low_b, 0, tol + c.r * 1e-4) << "touches the second line";
    }
};

// The middle direction: along the tangency points' midpoint, or n x (T2 - c)
// when the midpoint is within 0.01 r of the centre.  At r 0.005 with the
// tangency points 60 degrees apart the midpoint is 0.0043 from the centre:
// below 0.01 but not below 0.01 r, so the direction stays on the short arc.
TEST(TtrMiddleDirection, BisectsUnlessTheTangencyPointsAreOpposite)
{
    const double n[3] = {0, 0, 1}, c[3] = {0, 0, 0};
    const struct Row {
        const char* what;
        double r;
        double a1, a2;  // angles of T1 and T2 about c
        double want;    // angle of u
    } rows[] = {
        {"90 degrees apart", 1, 0, kPi / 2, kPi / 4},
        {"60 degrees apart, r 0.005", 0.005, 0, kPi / 3, kPi / 6},
        {"60 degrees apart, r 100", 100, kPi / 3, 2 * kPi / 3, kPi / 2},
        {"opposite: 90 degrees on from T2", 1, 0, kPi, 3 * kPi / 2},
        {"nearly opposite, within 0.01 r", 2, 0, kPi - 0.009, 3 * kPi / 2 - 0.009},
        {"just outside 0.01 r", 2, 0, kPi - 0.03, kPi / 2 - 0.015},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const double T1[3] = {r.r * std::cos(r.a1), r.r * std::sin(r.a1), 0};
        const double T2[3] = {r.r * std::cos(r.a2), r.r * std::sin(r.a2), 0};
        double u[3];
        ASSERT_EQ(TtrMiddleDirection(T1, T2, c, n, r.r, u), 1);
        EXPECT_NEAR(u[0], std::cos(r.want), 1e-9);
        EXPECT_NEAR(u[1], std::sin(r.want), 1e-9);
        EXPECT_EQ(u[2], 0);
    }
    // T1 = T2 = c: no direction.
    double u[3];
    EXPECT_EQ(TtrMiddleDirection(c, c, c, n, 1, u), 0);
}

TEST_F(TtrCommands, CircleTangentToBothLines)
{
    for (const Corner& c : kCorners) {
        SCOPED_TRACE(c.what);
        const int count = PutLines(c);
        char radius[32];
        snprintf(radius, sizeof radius, "%g", c.r);
        std::string text;
        ASSERT_EQ(RunCorner("CircleTTR", c, radius, &text), 1) << text;
        ExpectPrompts(text, "First curve|Second curve|Radius");
        ASSERT_EQ(CountHeaders(), count + 1);
        EXPECT_EQ(CircleTTRRadius, c.r);
        KV_OB* circle = cmdtest::NewestObject();
        ExpectTangentCircle(c, Samples(circle, 720), 1e-6 * std::max(1.0, c.r));
        EXPECT_TRUE(IsKvCurveClosed(circle)) << "a full circle";
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count) << "one Undo";
    }
}

// The two arcs end at the same tangency points, lie on the circle, and
// together sweep it once: from T1 to T2 the two ways round, their sweeps
// adding up to a full turn.
TEST_F(TtrCommands, ArcsCoverTheCircleOnce)
{
    for (const Corner& c : kCorners) {
        SCOPED_TRACE(c.what);
        const int count = PutLines(c);
        char radius[32];
        snprintf(radius, sizeof radius, "%g", c.r);
        std::string text;
        ASSERT_EQ(RunCorner("ArcTTR", c, radius, &text), 1) << text;
        ASSERT_EQ(CountHeaders(), count + 2);
        EXPECT_EQ(ArcTTRRadius, c.r);
        KV_OB* arcs[2] = {GetObjectKvObject(FirstHeader), GetObjectKvObject(FirstHeader->next)};
        std::vector<P3> all, pts[2];
        for (int i = 0; i < 2; ++i) {
            pts[i] = Samples(arcs[i], 360);
            all.insert(all.end(), pts[i].begin(), pts[i].end());
        }
        const P3 centre = Centre(c, all);
        double sweeps[2];
        P3 ends[2][2];
        for (int i = 0; i < 2; ++i) {
            sweeps[i] = Sweep(pts[i], centre);
            ends[i][0] = pts[i].front();
            ends[i][1] = pts[i].back();
        }
        ExpectTangentCircle(c, all, 1e-6 * std::max(1.0, c.r));
        for (int e = 0; e < 2; ++e)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(ends[0][e][k], ends[1][e][k], 1e-9 * c.r);
        EXPECT_LT(sweeps[0] * sweeps[1], 0) << "from T1 to T2 the two ways round";
        EXPECT_NEAR(std::fabs(sweeps[0]) + std::fabs(sweeps[1]), 2 * kPi, 1e-6)
            << sweeps[0] << " " << sweeps[1];
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count) << "one Undo takes both";
    }
}

// The radius answered is the next run's default; Enter takes it; a radius
// of 0 is kept but offers no default.
TEST_F(TtrCommands, RadiusKeptBetweenRuns)
{
    const Corner& c = kCorners[1];
    const int count = PutLines(c);
    std::string text;
    ASSERT_EQ(RunCorner("CircleTTR", c, "0.5", &text), 1) << text;
    ExpectPrompts(text, "Radius<1> ");
    ASSERT_EQ(RunCorner("CircleTTR", c, "", &text), 1) << text;
    ExpectPrompts(text, "Radius<0.5> ");
    ASSERT_EQ(CountHeaders(), count + 2);
    Corner half = c;
    half.r = 0.5;
    half.centre = {0.5, 0.5, 0};
    ExpectTangentCircle(half, Samples(cmdtest::NewestObject(), 360), 1e-6);
    EXPECT_EQ(ArcTTRRadius, 1.0) << "ArcTTR keeps its own";
    // 0 is an answer, kept, but makes no circle (the offsets by 0 would
    // run through the picks and make an arc of the picks' corner); then no
    // default is offered.
    EXPECT_EQ(RunCorner("ArcTTR", c, "0", &text), 0) << text;
    EXPECT_EQ(ArcTTRRadius, 0.0);
    EXPECT_EQ(CountHeaders(), count + 2);
    EXPECT_EQ(RunCorner("ArcTTR", c, "!", &text), 0) << text;
    ExpectPrompts(text, "Radius: ");
    EXPECT_EQ(text.find("Radius<", text.find("Second curve")), std::string::npos) << text;
}

// Lines not in one plane: the message, nothing added, the radius never
// asked.
TEST_F(TtrCommands, CurvesNotCoplanar)
{
    const double a0[3] = {-5, 0, 0}, a1[3] = {5, 0, 0}, b0[3] = {0, -5, 1}, b1[3] = {0, 5, 3};
    ASSERT_NE(Wrap(kv_bs_line(a0, a1, 3)), nullptr);
    ASSERT_NE(Wrap(kv_bs_line(b0, b1, 3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    for (const char* command : {"CircleTTR", "ArcTTR"}) {
        SCOPED_TRACE(command);
        std::string text;
        EXPECT_EQ(RunWithClicks(command, std::vector<P3>{{3, 0, 0}, {0, 3, 2}}, "@@", &text), 0);
        EXPECT_NE(text.find("Curves are not coplanar.\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Radius"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), count);
        EXPECT_EQ(UnhighlightAllObjects(), 0) << "highlights cleared";
    }
}

// Escape at each prompt: nothing added, the radius kept, highlights
// cleared.
TEST_F(TtrCommands, EscapeAtEveryPrompt)
{
    const Corner& c = kCorners[1];
    const int count = PutLines(c);
    for (const char* command : {"CircleTTR", "ArcTTR"})
        for (const char* typed : {"", "@", "@@"}) {
            SCOPED_TRACE(std::string(command) + " " + typed);
            std::string text;
            EXPECT_EQ(RunWithClicks(command,
                                    std::vector<P3>{PickOn(c.a, c.pick_a), PickOn(c.b, c.pick_b)},
                                    std::string(typed) + "!\r", &text),
                      0)
                << text;
            EXPECT_EQ(CountHeaders(), count);
            EXPECT_EQ(CircleTTRRadius, 1.0);
            EXPECT_EQ(ArcTTRRadius, 1.0);
            EXPECT_EQ(UnhighlightAllObjects(), 0) << "highlights cleared";
        }
}

}  // namespace

}  // namespace ttrcmd_test
