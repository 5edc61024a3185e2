// Fillet and Chamfer on the running program: the transcripts of the cases
// users meet (crossing lines, lines that stop short, an arc and a line,
// a radius too large, curves out of one plane, closed curves), the kept
// parts and the added arc or line checked against the corner geometry
// worked out by hand, the settings from run to run, and Undo and Redo.
#include "commands/filletcmds.h"
#include "commands/primbuild.h"
#include "commands/pick_fixture.h"
#include "kv/construct/curve/kv_line.h"

namespace filletcmds_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::CurveEnds;
using cmdtest::CurveEndsAll;
using cmdtest::ExpectPrompts;
using cmdtest::HasCurve;
using cmdtest::P3;

const double kPi = 3.14159265358979323846;
const double kS3 = std::sqrt(3.0);

KV_SPLINE* Line(const P3& a, const P3& b)
{
    return kv_bs_line(a.data(), b.data(), 3);
}

// The arc of radius r about the origin from angle a0 to a1 (degrees).
KV_SPLINE* Arc(double r, double a0, double a1)
{
    const double c = std::cos(a0 * kPi / 180), s = std::sin(a0 * kPi / 180);
    ARCREC arc = {{{{0, 0, 0}, {c, s, 0}, {-s, c, 0}}, r}, (a1 - a0) * kPi / 180};
    return MakeKvArc(&arc);
}

P3 OnCircle(double r, double degrees)
{
    return {r * std::cos(degrees * kPi / 180), r * std::sin(degrees * kPi / 180), 0};
}

// The document's curves by their ends, as a sorted list for comparing
// documents before and after.
std::vector<std::pair<P3, P3>> Snapshot()
{
    auto ends = CurveEndsAll();
    std::sort(ends.begin(), ends.end());
    return ends;
}

// Every sample of the document curve running between a and b lies at
// distance r from c; false when there is no such curve.
bool CurveOnCircle(const P3& a, const P3& b, const P3& c, double r, double tol = 1e-9)
{
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        P3 s, e;
        CurveEnds(ob, s.data(), e.data());
        const bool ends = (cmdtest::Distance(s.data(), a.data()) < tol &&
                           cmdtest::Distance(e.data(), b.data()) < tol) ||
                          (cmdtest::Distance(s.data(), b.data()) < tol &&
                           cmdtest::Distance(e.data(), a.data()) < tol);
        if (!ends) continue;
        double d[2];
        EXPECT_EQ(kv_domain(ob, d), 0);
        bool on = true;
        for (int i = 0; i <= 32; ++i) {
            P3 p;
            cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * i / 32, p.data());
            on = on && std::fabs(cmdtest::Distance(p.data(), c.data()) - r) < tol;
        }
        return on;
    }
    return false;
}

class FilletCommands : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        FilletRadius = 0;
        FilletJoin = 0;
        ChamferDistances[0] = ChamferDistances[1] = 1;
    }
    // The x axis from -5 to 5 and the line through the origin at 60
    // degrees from (-2.5, -5 sqrt3 / 2) to (2.5, 5 sqrt3 / 2).
    void CrossingLines()
    {
        Wrap(Line({-5, 0, 0}, {5, 0, 0}));
        Wrap(Line(OnCircle(-5, 60), OnCircle(5, 60)));
        RunUntilIdle();
    }
    // Undo gives back the document as it was, Redo the result.
    void ExpectUndoRedo(const std::vector<std::pair<P3, P3>>& before,
                        const std::vector<std::pair<P3, P3>>& after)
    {
        Typed({"Undo"});
        EXPECT_EQ(Snapshot(), before);
        Typed({"Redo"});
        EXPECT_EQ(Snapshot(), after);
    }
    // The run ends with 0 and the document as it was.
    void ExpectNothingDone(const char* command, const char* typed, const char* message)
    {
        const auto before = Snapshot();
        std::string text;
        EXPECT_EQ(Run(command, typed, &text), 0);
        if (message) {
            EXPECT_NE(text.find(message), std::string::npos) << text;
        }
        EXPECT_EQ(Snapshot(), before);
    }
};

// Radius 0: each line cut at the crossing keeping the clicked half, or
// stretched to it; with Join the halves are one curve; a click on the first
// curve at the second prompt is not taken, the prompt asks again.
TEST_F(FilletCommands, RadiusZeroMeetsAtTheCrossing)
{
    const P3 O = {0, 0, 0}, X = {5, 0, 0}, A = OnCircle(5, 60);
    struct Case {
        const char* name;
        std::vector<std::pair<P3, P3>> lines;
        std::vector<P3> clicks;
        int join;
        std::vector<std::pair<P3, P3>> want;
    } const cases[] = {
        {"crossing", {{{-5, 0, 0}, X}, {OnCircle(-5, 60), A}}, {{3, 0, 0}, OnCircle(3, 60)}, 0,
         {{O, X}, {O, A}}},
        {"other halves", {{{-5, 0, 0}, X}, {OnCircle(-5, 60), A}}, {{-3, 0, 0}, OnCircle(-3, 60)}, 0,
         {{{-5, 0, 0}, O}, {OnCircle(-5, 60), O}}},
        {"short of the corner", {{{1, 0, 0}, X}, {OnCircle(2, 60), A}}, {{3, 0, 0}, OnCircle(3, 60)}, 0,
         {{O, X}, {O, A}}},
        {"joined", {{{-5, 0, 0}, X}, {OnCircle(-5, 60), A}}, {{3, 0, 0}, OnCircle(3, 60)}, 1,
         {{X, A}}},
        {"first picked again", {{{-5, 0, 0}, X}, {OnCircle(-5, 60), A}},
         {{3, 0, 0}, {4, 0, 0}, OnCircle(3, 60)}, 0, {{O, X}, {O, A}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeAllObjects();
        for (const auto& [a, b] : c.lines) Wrap(Line(a, b));
        RunUntilIdle();
        const auto before = Snapshot();
        FilletJoin = c.join;
        clicks_ = {c.clicks.begin(), c.clicks.end()};
        std::string typed;
        for (size_t i = 0; i < c.clicks.size(); ++i) typed += "TestClickNext\r";
        std::string text;
        ASSERT_EQ(Run("Fillet", typed.c_str(), &text), 1);
        ExpectPrompts(text, c.join ? "Choose First Curve (Radius=0 Join=yes)|Choose Second Curve"
                                   : "Choose First Curve (Radius=0 Join=no)|Choose Second Curve");
        ASSERT_EQ(CountHeaders(), (int)c.want.size());
        for (const auto& [a, b] : c.want) EXPECT_TRUE(HasCurve(a, b, 1e-9)) << a[0] << " " << b[0];
        if (c.join) {
            // One curve through the corner.
            EXPECT_LT(cmdtest::OffCurve(cmdtest::NewestObject(), O.data()), 1e-9);
        }
        ExpectUndoRedo(before, Snapshot());
    }
}

// An arc and a line meeting at radius 0: the arc is cut or carried on
// along its own circle.
TEST_F(FilletCommands, ArcKeepsToItsCircle)
{
    const double r = 3;
    const P3 corner_on = {1.5, 1.5 * kS3, 0};     // x = 1.5 crosses the arc (0..90 degrees)
    const P3 corner_beyond = {-std::sqrt(8.0), 1, 0};  // y = 1 meets the circle past the arc
    struct Case {
        const char* name;
        P3 a, b;       // the line
        P3 on_arc;     // the click on the arc
        P3 on_line;    // the click on the line
        P3 arc_a, arc_b, line_a, line_b;
    } const cases[] = {
        {"cut", {1.5, -1, 0}, {1.5, 5, 0}, OnCircle(r, 20), {1.5, 0, 0}, {r, 0, 0}, corner_on,
         {1.5, -1, 0}, corner_on},
        {"carried on", {-5, 1, 0}, {-1, 1, 0}, OnCircle(r, 80), {-4, 1, 0}, {r, 0, 0}, corner_beyond,
         {-5, 1, 0}, corner_beyond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeAllObjects();
        Wrap(Arc(r, 0, 90));
        Wrap(Line(c.a, c.b));
        RunUntilIdle();
        const auto before = Snapshot();
        clicks_ = {c.on_arc, c.on_line};
        ASSERT_EQ(Run("Fillet", "TestClickNext\rTestClickNext\r"), 1);
        ASSERT_EQ(CountHeaders(), 2);
        EXPECT_TRUE(CurveOnCircle(c.arc_a, c.arc_b, {0, 0, 0}, r));
        EXPECT_TRUE(HasCurve(c.line_a, c.line_b, 1e-9));
        ExpectUndoRedo(before, Snapshot());
    }
}

// A circle and a line: the line is cut at the crossing nearer the clicks
// (and set back for Chamfer); the circle stays whole and no chamfer line
// is made.
TEST_F(FilletCommands, ClosedCurveStaysWhole)
{
    const P3 corner = {std::sqrt(8.0), 1, 0};
    struct Case {
        const char* command;
        double from;  // x where the kept line starts
    } const cases[] = {{"Fillet", corner[0]}, {"Chamfer", corner[0] + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        FreeAllObjects();
        Wrap(Arc(3, 0, 360));
        Wrap(Line({0, 1, 0}, {5, 1, 0}));
        RunUntilIdle();
        const auto before = Snapshot();
        clicks_ = {{4, 1, 0}, {-3, 0, 0}};
        ASSERT_EQ(Run(c.command, "TestClickNext\rTestClickNext\r"), 1);
        ASSERT_EQ(CountHeaders(), 2);
        EXPECT_TRUE(HasCurve({c.from, 1, 0}, {5, 1, 0}, 1e-9));
        EXPECT_TRUE(CurveOnCircle({3, 0, 0}, {3, 0, 0}, {0, 0, 0}, 3));
        ExpectUndoRedo(before, Snapshot());
    }
}

// Chamfer on lines at 60 degrees: with 1, 2 each line ends 1 and 2 from
// the corner along itself and a line joins those ends; a typed number is
// the first distance and the second's default, negative distances count as
// 0, and 0 and 0 end both lines at the corner with no chamfer line.
TEST_F(FilletCommands, ChamferSetsBackByBothDistances)
{
    struct Case {
        const char* typed;
        const char* prompts;
        double d0, d1;  // the distances after the run
    } const cases[] = {
        {"Distances\r1\r2\rTestClickNext\rTestClickNext\r",
         "Choose First Curve (Distances=1,1)|First chamfer distance<1>|"
         "Second chamfer distance<1>|Choose First Curve (Distances=1,2)|"
         "Choose Second Curve (Distances=1,2)",
         1, 2},
        {"-1\r\rTestClickNext\rTestClickNext\r", "Second chamfer distance<-1>", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FreeAllObjects();
        CrossingLines();
        const auto before = Snapshot();
        ChamferDistances[0] = ChamferDistances[1] = 1;
        clicks_ = {{3, 0, 0}, OnCircle(3, 60)};
        std::string text;
        ASSERT_EQ(Run("Chamfer", c.typed, &text), 1);
        ExpectPrompts(text, c.prompts);
        EXPECT_EQ(ChamferDistances[0], c.d0);
        EXPECT_EQ(ChamferDistances[1], c.d1);
        const P3 e0 = {c.d0, 0, 0}, e1 = OnCircle(c.d1, 60);
        EXPECT_TRUE(HasCurve({5, 0, 0}, e0, 1e-9));
        EXPECT_TRUE(HasCurve(OnCircle(5, 60), e1, 1e-9));
        const bool line = c.d0 > 0 || c.d1 > 0;
        EXPECT_EQ(CountHeaders(), line ? 3 : 2);
        if (line) {
            EXPECT_TRUE(HasCurve(e0, e1, 1e-9));
        }
        ExpectUndoRedo(before, Snapshot());
    }
    // The distances are kept for the next run.
    ChamferDistances[0] = 1;
    ChamferDistances[1] = 2;
    Typed({"Undo"});
    std::string text;
    clicks_ = {{-3, 0, 0}, OnCircle(-3, 60)};
    ASSERT_EQ(Run("Chamfer", "TestClickNext\rTestClickNext\r", &text), 1);
    ExpectPrompts(text, "Choose First Curve (Distances=1,2)");
    EXPECT_TRUE(HasCurve({-5, 0, 0}, {-1, 0, 0}, 1e-9));
    EXPECT_TRUE(HasCurve(OnCircle(-5, 60), OnCircle(-2, 60), 1e-9));
    // 3 typed: the second follows it.
    Run("Chamfer", "3\r\r!\r");
    EXPECT_EQ(ChamferDistances[0], 3);
    EXPECT_EQ(ChamferDistances[1], 3);
}

// The option with Enter twice keeps both distances; a typed first
// distance becomes the second's default.
TEST_F(FilletCommands, ChamferDistancePrompts)
{
    ChamferDistances[0] = 1;
    ChamferDistances[1] = 2;
    std::string text;
    EXPECT_EQ(Run("Chamfer", "Distances\r\r\r!\r", &text), 0);
    ExpectPrompts(text, "First chamfer distance<1>|Second chamfer distance<2>");
    EXPECT_EQ(ChamferDistances[0], 1);
    EXPECT_EQ(ChamferDistances[1], 2);
    EXPECT_EQ(Run("Chamfer", "D\r4\r\r!\r", &text), 0);
    ExpectPrompts(text, "Second chamfer distance<4>|Choose First Curve (Distances=4,4)");
    // Below 0 refused at the prompt and asked again.
    EXPECT_EQ(Run("Chamfer", "D\r-1\r0.5\r\r!\r", &text), 0);
    ExpectPrompts(text, "Distance -1 is not valid.\nDistance must be greater than or equal to 0.\n"
                        "Please choose another distance.\n");
    EXPECT_EQ(ChamferDistances[0], 0.5);
}

// The radius prompt refuses -1; -1 typed at a curve prompt is the radius;
// Join toggles; both survive to the next run.
TEST_F(FilletCommands, FilletSettingsSurvive)
{
    std::string text;
    EXPECT_EQ(Run("Fillet", "Radius\r-1\r2\r!\r", &text), 0);
    ExpectPrompts(text, "Radius<0> |Distance -1 is not valid.\nDistance must be greater than or "
                        "equal to 0.\nPlease choose another distance.\n|"
                        "Choose First Curve (Radius=2 Join=no)");
    EXPECT_EQ(FilletRadius, 2);
    EXPECT_EQ(Run("Fillet", "Join\r!\r", &text), 0);
    ExpectPrompts(text, "Choose First Curve (Radius=2 Join=yes)");
    EXPECT_EQ(Run("Fillet", "-1\r!\r", &text), 0);
    ExpectPrompts(text, "Choose First Curve (Radius=2 Join=yes)|Choose First Curve (Radius=-1 Join=yes)");
    EXPECT_EQ(FilletRadius, -1);
    EXPECT_EQ(FilletJoin, 1);
    EXPECT_EQ(Run("Fillet", "Radius\r!\r", &text), 0);
    EXPECT_EQ(FilletRadius, -1);
}

// Radius 2 on lines at 60 degrees: the centre lies on the bisector at
// r / sin 30 = 4 from the corner, the tangent points at r / tan 30 = 2 sqrt3
// along each line; the arc bulges towards the corner.  With Join the
// three are one curve.
TEST_F(FilletCommands, RadiusTwoOnCrossingLines)
{
    const double r = 2;
    const P3 centre = {2 * kS3, 2, 0}, t0 = {2 * kS3, 0, 0}, t1 = OnCircle(2 * kS3, 60);
    const P3 mid = {kS3, 1, 0}, end0 = {5, 0, 0}, end1 = OnCircle(5, 60);
    for (int join = 0; join < 2; ++join) {
        SCOPED_TRACE(join);
        FreeAllObjects();
        CrossingLines();
        const auto before = Snapshot();
        FilletRadius = 0;
        FilletJoin = join;
        clicks_ = {{4.5, 0, 0}, OnCircle(4.5, 60)};
        std::string text;
        ASSERT_EQ(Run("Fillet", "Radius\r2\rTestClickNext\rTestClickNext\r", &text), 1);
        ExpectPrompts(text, "Choose First Curve (Radius=0 Join=|Radius<0> |"
                            "Choose Second Curve (Radius=2 Join=");
        EXPECT_EQ(FilletRadius, 2);
        if (join) {
            ASSERT_EQ(CountHeaders(), 1);
            KV_OB* one = cmdtest::NewestObject();
            EXPECT_TRUE(HasCurve(end0, end1, 1e-9));
            for (const P3& p : {t0, t1, mid}) EXPECT_LT(cmdtest::OffCurve(one, p.data()), 1e-9);
        } else {
            ASSERT_EQ(CountHeaders(), 3);
            EXPECT_TRUE(HasCurve(t0, end0, 1e-9));
            EXPECT_TRUE(HasCurve(t1, end1, 1e-9));
            EXPECT_TRUE(CurveOnCircle(t0, t1, centre, r));
            EXPECT_LT(cmdtest::OffCurve(cmdtest::NewestObject(), mid.data()), 1e-9);
        }
        ExpectUndoRedo(before, Snapshot());
    }
}

// A line and an arc, radius 0.5 in the corner below their crossing: the
// centre (2, 1.5) is 0.5 from x = 1.5 and 2.5 from the arc's centre; the
// arc is cut at (2.4, 1.8) on its circle, or carried on to it when it
// stops short.
TEST_F(FilletCommands, ArcAndLineRounded)
{
    const P3 centre = {2, 1.5, 0}, on_line = {1.5, 1.5, 0}, on_arc = {2.4, 1.8, 0};
    struct Case {
        const char* name;
        double sweep;  // the arc's, degrees from (3, 0)
        double click;  // the click's angle on it
    } const cases[] = {{"cut", 90, 20}, {"carried on", 30, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeAllObjects();
        Wrap(Arc(3, 0, c.sweep));
        Wrap(Line({1.5, -1, 0}, {1.5, 5, 0}));
        RunUntilIdle();
        const auto before = Snapshot();
        FilletRadius = 0.5;
        clicks_ = {OnCircle(3, c.click), {1.5, 0, 0}};
        ASSERT_EQ(Run("Fillet", "TestClickNext\rTestClickNext\r"), 1);
        ASSERT_EQ(CountHeaders(), 3);
        EXPECT_TRUE(CurveOnCircle({3, 0, 0}, on_arc, {0, 0, 0}, 3));
        EXPECT_TRUE(HasCurve({1.5, -1, 0}, on_line, 1e-9));
        EXPECT_TRUE(CurveOnCircle(on_line, on_arc, centre, 0.5));
        // The short way round, towards the crossing.
        const P3 top = {2 - 0.5 * 0.3162277660168379, 1.5 + 0.5 * 0.9486832980505138, 0};
        EXPECT_LT(cmdtest::OffCurve(cmdtest::NewestObject(), top.data()), 1e-9);
        ExpectUndoRedo(before, Snapshot());
    }
}

// Radius 5 on lines 3 long meeting square: the tangent points (5, 0) and
// (0, 5) lie past the lines' far ends; nothing changes.
TEST_F(FilletCommands, RadiusTooLargeDoesNothing)
{
    Wrap(Line({0, 0, 0}, {3, 0, 0}));
    Wrap(Line({0, 0, 0}, {0, 3, 0}));
    RunUntilIdle();
    FilletRadius = 5;
    clicks_ = {{2, 0, 0}, {0, 2, 0}};
    ExpectNothingDone("Fillet", "TestClickNext\rTestClickNext\r", nullptr);
    // Radius 2 fits.
    FilletRadius = 2;
    clicks_ = {{2.5, 0, 0}, {0, 2.5, 0}};
    ASSERT_EQ(Run("Fillet", "TestClickNext\rTestClickNext\r"), 1);
    EXPECT_TRUE(CurveOnCircle({2, 0, 0}, {0, 2, 0}, {2, 2, 0}, 2));
}

// A line from (1, 0) to (5, 0) and the line x = 3, radius 2.5 about
// (0.5, -2.5): the fillet would touch the first line's lengthening at
// (0.5, 0) and leave that point heading towards the crossing, so all that
// would be kept of the line lies on its lengthening before (1, 0): the line
// would be lost.  Nothing changes; radius 1.5 (tangent at (1.5, 0), on the
// line) goes through.
TEST_F(FilletCommands, FilletThatWouldSwallowACurveDoesNothing)
{
    Wrap(Line({1, 0, 0}, {5, 0, 0}));
    Wrap(Line({3, -5, 0}, {3, 5, 0}));
    RunUntilIdle();
    FilletRadius = 2.5;
    clicks_ = {{1.2, 0, 0}, {3, -2.5, 0}};
    ExpectNothingDone("Fillet", "TestClickNext\rTestClickNext\r", nullptr);
    FilletRadius = 1.5;
    clicks_ = {{1.2, 0, 0}, {3, -1.5, 0}};
    ASSERT_EQ(Run("Fillet", "TestClickNext\rTestClickNext\r"), 1);
    EXPECT_TRUE(CurveOnCircle({1.5, 0, 0}, {3, -1.5, 0}, {1.5, -1.5, 0}, 1.5));
    EXPECT_TRUE(HasCurve({1, 0, 0}, {1.5, 0, 0}, 1e-9));
}

// Refusals: the message, answer 0, the document unchanged.
TEST_F(FilletCommands, RefusalsLeaveTheCurves)
{
    // Skew lines: z = 0 and z = 1.
    Wrap(Line({-5, 0, 0}, {5, 0, 0}));
    Wrap(Line({0, -5, 1}, {0, 5, 1}));
    RunUntilIdle();
    clicks_ = {{3, 0, 0}, {0, 3, 0}};
    ExpectNothingDone("Fillet", "TestClickNext\rTestClickNext\r",
                      "Can't fillet: curves are not coplanar.\n");
    clicks_ = {{3, 0, 0}, {0, 3, 0}};
    ExpectNothingDone("Chamfer", "TestClickNext\rTestClickNext\r",
                      "Can't chamfer: curves are not coplanar.\n");
    // Two crossing circles.
    FreeAllObjects();
    Wrap(Arc(3, 0, 360));
    ARCREC other = {{{{2, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3}, 2 * kPi};
    Wrap(MakeKvArc(&other));
    RunUntilIdle();
    clicks_ = {{-3, 0, 0}, {5, 0, 0}};
    ExpectNothingDone("Chamfer", "TestClickNext\rTestClickNext\r",
                      "Can't do any chamfering between 2 closed curves.\n");
    // Parallel lines never meet.
    FreeAllObjects();
    Wrap(Line({0, 0, 0}, {5, 0, 0}));
    Wrap(Line({0, 2, 0}, {5, 2, 0}));
    RunUntilIdle();
    clicks_ = {{3, 0, 0}, {3, 2, 0}};
    ExpectNothingDone("Fillet", "TestClickNext\rTestClickNext\r", nullptr);
    clicks_ = {{3, 0, 0}, {3, 2, 0}};
    ExpectNothingDone("Chamfer", "TestClickNext\rTestClickNext\r", nullptr);
    // Cancel at the second prompt.
    clicks_ = {{3, 0, 0}};
    ExpectNothingDone("Fillet", "TestClickNext\r!\r", nullptr);
    // Two lines on one line, overlapping or apart: they do lie in a plane
    // (in many), so that is not the reason given.
    for (const P3& far : {P3{4, 0, 0}, P3{8, 0, 0}}) {
        FreeAllObjects();
        Wrap(Line({0, 0, 0}, {5, 0, 0}));
        Wrap(Line(far, {far[0] + 6, 0, 0}));
        RunUntilIdle();
        clicks_ = {{1, 0, 0}, {far[0] + 5, 0, 0}};
        ExpectNothingDone("Fillet", "TestClickNext\rTestClickNext\r",
                          "Can't fillet: the curves lie on one line.\n");
        clicks_ = {{1, 0, 0}, {far[0] + 5, 0, 0}};
        ExpectNothingDone("Chamfer", "TestClickNext\rTestClickNext\r",
                          "Can't chamfer: the curves lie on one line.\n");
    }
}

}  // namespace

}  // namespace filletcmds_test
