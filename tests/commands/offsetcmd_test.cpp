// Offset and Flowline on the running program, picked by clicks in Top.
// Offset: lines, arcs and a polyline offset by a typed distance and through
// a typed point, checked by sampling against the offsets worked out here
// (a parallel line, a concentric arc, the polyline's outer outline with a
// sharp corner); a space curve refused; several curves in one run until
// Escape, taken back by one Undo.  Flowline: a plane ring (the pieces of
// each line end on the hole's circle and the outer one) and a cylinder (a
// ruling and a circle of the radius), the direction words and option.
#include "commands/offsetcmd.h"
#include "commands/pick_fixture.h"
#include "commands/primbuild.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/construct/surface/kv_prim_entry.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace offsetcmd_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPrompts;
using cmdtest::P3;

constexpr double kPi = 3.14159265358979323846;

KV_SPLINE* Line(const P3& a, const P3& b) { return kv_bs_line(a.data(), b.data(), 3); }

KV_SPLINE* Arc(const P3& c, double r, double sweep)
{
    ARCREC arc = {{{{c[0], c[1], c[2]}, {1, 0, 0}, {0, 1, 0}}, r}, sweep};
    return MakeKvArc(&arc);
}

// n + 1 points of the curve, evenly in its domain.
std::vector<P3> Samples(KV_OB* ob, int n = 64)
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

// The curves the last command added (the newest first), as kernel objects.
std::vector<KV_OB*> NewCurves(int before)
{
    std::vector<KV_OB*> out;
    int n = CountHeaders() - before;
    for (HEADER* h = FirstHeader; h && n > 0; h = h->next, --n) out.push_back(GetObjectKvObject(h));
    return out;
}

double Dist(const P3& a, const P3& b) { return cmdtest::Distance(a.data(), b.data()); }

// Distance from p to the segment ab.
double ToSegment(const P3& p, const P3& a, const P3& b)
{
    double ab[3], ap[3], len2 = 0, dot = 0;
    for (int k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        ap[k] = p[k] - a[k];
        len2 += ab[k] * ab[k];
        dot += ab[k] * ap[k];
    }
    const double t = len2 > 0 ? std::fmin(1.0, std::fmax(0.0, dot / len2)) : 0;
    const P3 q = {a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]};
    return Dist(p, q);
}

// Distance from p to the polyline.
double ToPolyline(const P3& p, const std::vector<P3>& pts)
{
    double best = 1e300;
    for (size_t i = 0; i + 1 < pts.size(); ++i) best = std::fmin(best, ToSegment(p, pts[i], pts[i + 1]));
    return best;
}

class OffsetCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        InitOffsetSettings();
    }
};

// The helpers the checks below rest on.
TEST(OffsetCmdHelpers, DistancesToSegmentsAndPolylines)
{
    EXPECT_NEAR(ToSegment({1, 2, 0}, {0, 0, 0}, {4, 0, 0}), 2, 1e-15);
    EXPECT_NEAR(ToSegment({-3, 4, 0}, {0, 0, 0}, {4, 0, 0}), 5, 1e-15);
    EXPECT_NEAR(ToSegment({7, 4, 0}, {0, 0, 0}, {4, 0, 0}), 5, 1e-15);
    EXPECT_NEAR(ToPolyline({5, 1, 0}, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}), 1, 1e-15);
    EXPECT_NEAR(ToPolyline({2, 2, 0}, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}), 2, 1e-15);
}

// ------------------------------------------------------------------ Offset

// The plain names run the application's commands (the kernel family's
// equal names, when it has them, stay hidden behind them).
TEST_F(OffsetCmd, PlainNamesRunTheApplicationsCommands)
{
    for (const char* name : {"Offset", "offset", "OFFSET"}) {
        COMMAND* c = FindCommand(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->handler, &OffsetCommand) << name;
    }
    for (const char* name : {"Flowline", "flowline"}) {
        COMMAND* c = FindCommand(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->handler, &FlowlineCommand) << name;
    }
}

// One curve offset by a typed distance (side by a click) or through a typed
// point, then Escape: the new curve against the closed form.
TEST_F(OffsetCmd, OffsetsByDistanceAndThroughAPoint)
{
    struct Row {
        const char* what;
        KV_SPLINE* (*make)();
        P3 pick;         // on the curve
        const char* typed;  // '@' the pick, then the side click or a point
        P3 side;
        // The offset's closed form: the distance of every sample from the
        // curve's centre (0 for the lines) or its y, and its ends.
        bool round;
        double value;
        P3 a, b;
    } const rows[] = {
        {"line by 2.5", [] { return Line({0, 0, 0}, {10, 0, 0}); }, {4, 0, 0}, "2.5\r@@!\r",
         {5, 3, 0}, false, 2.5, {0, 2.5, 0}, {10, 2.5, 0}},
        {"line by 2.5 to the other side", [] { return Line({0, 0, 0}, {10, 0, 0}); }, {4, 0, 0},
         "2.5\r@@!\r", {5, -3, 0}, false, -2.5, {0, -2.5, 0}, {10, -2.5, 0}},
        {"line through", [] { return Line({0, 0, 0}, {10, 0, 0}); }, {4, 0, 0},
         "t\r@TestMove\r3,-1.5,0\r!\r", {}, false, -1.5, {0, -1.5, 0}, {10, -1.5, 0}},
        {"quarter arc r 3 by 1 outwards", [] { return Arc({0, 0, 0}, 3, kPi / 2); },
         {3 / std::sqrt(2.0), 3 / std::sqrt(2.0), 0}, "1\r@@!\r", {4, 4, 0}, true, 4, {4, 0, 0},
         {0, 4, 0}},
        {"quarter arc r 3 by 1 inwards", [] { return Arc({0, 0, 0}, 3, kPi / 2); },
         {3 / std::sqrt(2.0), 3 / std::sqrt(2.0), 0}, "1\r@@!\r", {1, 1, 0}, true, 2, {2, 0, 0},
         {0, 2, 0}},
        {"quarter arc r 3 through (1.2, 1.6)", [] { return Arc({0, 0, 0}, 3, kPi / 2); },
         {3 / std::sqrt(2.0), 3 / std::sqrt(2.0), 0}, "Through\r@1.2,1.6,0\r!\r", {}, true, 2,
         {2, 0, 0}, {0, 2, 0}},
        {"circle r 5 through a point 1 outside", [] { return Arc({0, 0, 0}, 5, 2 * kPi); },
         {0, -5, 0}, "th\r@6,0,0\r!\r", {}, true, 6, {6, 0, 0}, {6, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FreeAllObjects();
        InitOffsetSettings();
        ASSERT_NE(Wrap(r.make()), nullptr);
        RunUntilIdle();
        const int count = CountHeaders();
        std::vector<P3> clicks = {r.pick, r.side};
        const double move[3] = {5, -2, 0};  // the preview's cursor
        MoveTarget(move);
        std::string text;
        EXPECT_EQ(RunWithClicks("Offset", clicks, r.typed, &text), 0) << text;
        const bool through = r.typed[0] == 't' || r.typed[0] == 'T';
        ExpectPrompts(text, through ? "Offset distance or Through <Through>|"
                                      "Choose a planar curve to offset|Through Point"
                                    : "Offset distance or Through <Through>|"
                                      "Choose a planar curve to offset|Side to offset?");
        ASSERT_EQ(CountHeaders(), count + 1) << text;
        KV_OB* off = cmdtest::NewestObject();
        for (const P3& p : Samples(off)) {
            if (r.round)
                EXPECT_NEAR(std::hypot(p[0], p[1]), r.value, 1e-6);
            else
                EXPECT_NEAR(p[1], r.value, 1e-9);
            EXPECT_NEAR(p[2], 0, 1e-12);
        }
        EXPECT_TRUE(cmdtest::HasCurve(r.a, r.b, 1e-6)) << "ends";
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
    }
}

// The polyline (0, 0) (6, 0) (6, 4) offset by 1 on its outer side: the
// outline (0, -1) (7, -1) (7, 4) with a sharp corner.
TEST_F(OffsetCmd, PolylineOffsetHasASharpCorner)
{
    const double pts[] = {0, 0, 0, 6, 0, 0, 6, 4, 0};
    ASSERT_NE(Wrap(MakeKvPolyline(pts, 3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    EXPECT_EQ(RunWithClicks("Offset", std::vector<P3>{{3, 0, 0}, {3, -2, 0}}, "1\r@@!\r", &text),
              0);
    ASSERT_EQ(CountHeaders(), count + 1) << text;
    KV_OB* off = cmdtest::NewestObject();
    const std::vector<P3> want = {{0, -1, 0}, {7, -1, 0}, {7, 4, 0}};
    for (const P3& p : Samples(off, 200)) EXPECT_NEAR(ToPolyline(p, want), 0, 1e-9);
    EXPECT_TRUE(cmdtest::HasCurve({0, -1, 0}, {7, 4, 0}, 1e-9));
    EXPECT_LT(cmdtest::OffCurve(off, want[1].data()), 1e-9) << "the sharp corner";
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
}

// Offset keeps asking for curves until Escape; the typed distance is kept
// for the next run, and one Undo takes back everything the run added.
TEST_F(OffsetCmd, AsksUntilEscapeAndKeepsTheDistance)
{
    ASSERT_NE(Wrap(Line({0, 0, 0}, {10, 0, 0})), nullptr);
    ASSERT_NE(Wrap(Line({0, 5, 0}, {10, 5, 0})), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    EXPECT_EQ(RunWithClicks("Offset",
                            std::vector<P3>{{4, 0, 0}, {4, -1, 0}, {6, 5, 0}, {6, 6, 0}},
                            "0.5\r@@@@!\r", &text),
              0);
    ASSERT_EQ(CountHeaders(), count + 2) << text;
    EXPECT_TRUE(cmdtest::HasCurve({0, -0.5, 0}, {10, -0.5, 0}));
    EXPECT_TRUE(cmdtest::HasCurve({0, 5.5, 0}, {10, 5.5, 0}));
    EXPECT_EQ(OffsetMode, 1);
    EXPECT_EQ(OffsetDistance, 0.5);
    // The next run offers the distance; Enter keeps it.
    EXPECT_EQ(RunWithClicks("Offset", std::vector<P3>{{4, 0, 0}, {4, 1, 0}}, "\r@@!\r", &text), 0);
    ExpectPrompts(text, "Offset distance or Through <0.5>");
    EXPECT_TRUE(cmdtest::HasCurve({0, 0.5, 0}, {10, 0.5, 0}));
    ASSERT_EQ(CountHeaders(), count + 3);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count + 2);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    // "t" switches to through mode; the mode is shown next time.
    EXPECT_EQ(Run("Offset", "t\r!\r", &text), 0);
    EXPECT_EQ(OffsetMode, 0);
    EXPECT_EQ(OffsetDistance, 0.5);
    EXPECT_EQ(Run("Offset", "!\r", &text), 0);
    ExpectPrompts(text, "Offset distance or Through <Through>");
}

// A distance that is no length is asked for again; words that are no
// prefix of "Through" are refused.
TEST_F(OffsetCmd, RefusesDistancesBelowTheLengthThreshold)
{
    std::string text;
    for (const char* bad : {"0", "-2", "1e-7", "thru"}) {
        SCOPED_TRACE(bad);
        InitOffsetSettings();
        const std::string typed = std::string(bad) + "\r3\r!\r";
        EXPECT_EQ(Run("Offset", typed.c_str(), &text), 0);
        EXPECT_EQ(OffsetMode, 1);
        EXPECT_EQ(OffsetDistance, 3);
        EXPECT_EQ(CountHeaders(), 0);
    }
}

// A space curve is refused with the message and the next curve asked for;
// the plane one after it is offset.
TEST_F(OffsetCmd, RefusesACurveThatIsNotPlanar)
{
    const double bent[] = {0, 0, 0, 4, 0, 0, 4, 4, 3, 0, 4, 0};
    ASSERT_NE(Wrap(MakeKvPolyline(bent, 4)), nullptr);
    ASSERT_NE(Wrap(Line({0, 8, 0}, {10, 8, 0})), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    EXPECT_EQ(RunWithClicks("Offset", std::vector<P3>{{2, 0, 0}, {5, 8, 0}, {5, 9, 0}},
                            "1\r@@@!\r", &text),
              0);
    EXPECT_NE(text.find("Curves are not coplanar.\n"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), count + 1);
    EXPECT_TRUE(cmdtest::HasCurve({0, 9, 0}, {10, 9, 0}));
}

// Escape at each prompt: nothing added, 0, the settings as they were.
TEST_F(OffsetCmd, EscapeAtEachPrompt)
{
    ASSERT_NE(Wrap(Line({0, 0, 0}, {10, 0, 0})), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    struct Row {
        const char* typed;
        const char* prompts;
        int mode;
    } const rows[] = {
        {"!\r", "Offset distance or Through <Through>", 0},
        {"2\r!\r", "Choose a planar curve to offset", 1},
        {"2\r@!\r", "Side to offset?", 1},
        {"t\r@!\r", "Through Point", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        InitOffsetSettings();
        std::string text;
        EXPECT_EQ(RunWithClicks("Offset", std::vector<P3>{{4, 0, 0}}, r.typed, &text), 0);
        ExpectPrompts(text, r.prompts);
        EXPECT_EQ(CountHeaders(), count);
        EXPECT_EQ(OffsetMode, r.mode);
        EXPECT_FALSE(AnyNodeHighlighted()) << "highlights cleared";
    }
}

// ---------------------------------------------------------------- Flowline

class FlowlineCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        InitOffsetSettings();
    }
    // The plane ring between the circles r 3 and r 1 about the origin.
    static KV_OB* Ring()
    {
        KV_SPLINE* circle = Arc({0, 0, 0}, 3, 2 * kPi);
        const double n[3] = {0, 0, 1}, o[3] = {0, 0, 0};
        KV_OB* ring = nullptr;
        EXPECT_EQ(kv_crv_offset(circle, n, 2, o, 0, 1, &ring), 0);
        KV_OB* c = circle;
        kv_delete(&c);
        return ring;
    }
    // The cylinder r 2 about the y axis from y = -5 to 5, uncapped.
    static KV_OB* Cylinder()
    {
        const double p[3] = {0, -5, 0}, q[3] = {0, 5, 0};
        KV_OB* cyl = nullptr;
        EXPECT_EQ(kv_cylinder(p, q, 2, 0, &cyl), 0);
        return cyl;
    }
};

// A straight piece between the hole and the outer circle.
void ExpectRingPiece(KV_OB* piece)
{
    P3 a, b;
    cmdtest::CurveEnds(piece, a.data(), b.data());
    const double ra = std::hypot(a[0], a[1]), rb = std::hypot(b[0], b[1]);
    EXPECT_NEAR(std::fmin(ra, rb), 1, 1e-6) << "one end on the hole";
    EXPECT_NEAR(std::fmax(ra, rb), 3, 1e-6) << "the other on the outer circle";
    for (const P3& p : Samples(piece, 16)) {
        EXPECT_LT(ToSegment(p, a, b), 1e-9) << "straight";
        EXPECT_NEAR(p[2], 0, 1e-12);
        const double r = std::hypot(p[0], p[1]);
        EXPECT_GT(r, 1 - 1e-6);
        EXPECT_LT(r, 3 + 1e-6);
    }
}

// Both directions through a point near the hole: each line falls into two
// pieces ending on the hole; U and V lines cross at the point at right
// angles.  One Undo takes the four pieces back.
TEST_F(FlowlineCmd, PiecesOfAPlaneRingEndOnTheHole)
{
    FlowlineDirection = 0;
    ASSERT_NE(Wrap(Ring()), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    const P3 at = {0.4, 0.5, 0};
    std::string text;
    // The face by its outer edge, the direction typed, the point.
    const double move[3] = {-2, 0.5, 0};  // the preview's cursor
    MoveTarget(move);
    ASSERT_EQ(RunWithClicks("Flowline", std::vector<P3>{{0, -3, 0}, at}, "@TestMove\rb\r@", &text), 1)
        << text;
    ExpectPrompts(text, "Choose a face|Choose a point (Direction=U)|"
                        "Choose a point (Direction=Both)");
    EXPECT_EQ(FlowlineDirection, 2);
    const auto pieces = NewCurves(count);
    ASSERT_EQ(pieces.size(), 4u) << text;
    std::vector<P3> dirs;
    for (KV_OB* piece : pieces) {
        ExpectRingPiece(piece);
        P3 a, b;
        cmdtest::CurveEnds(piece, a.data(), b.data());
        // The line through the piece passes the picked point (a pixel off).
        P3 d = {b[0] - a[0], b[1] - a[1], 0};
        const double len = std::hypot(d[0], d[1]);
        d = {d[0] / len, d[1] / len, 0};
        const double cross = (at[0] - a[0]) * d[1] - (at[1] - a[1]) * d[0];
        EXPECT_LT(std::fabs(cross), 0.05);
        dirs.push_back(d);
    }
    int perpendicular = 0;
    for (size_t i = 0; i < dirs.size(); ++i)
        for (size_t j = i + 1; j < dirs.size(); ++j)
            if (std::fabs(dirs[i][0] * dirs[j][0] + dirs[i][1] * dirs[j][1]) < 1e-9) ++perpendicular;
    EXPECT_EQ(perpendicular, 4) << "two pieces along U, two along V";
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
}

// A piece whose wrap fails is left out (and freed); the others are added.
TEST_F(FlowlineCmd, APieceThatCannotBeWrappedIsLeftOut)
{
    ASSERT_NE(Wrap(Ring()), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    KvObjectFailWrap(2);
    std::string text;
    EXPECT_EQ(RunWithClicks("Flowline", std::vector<P3>{{0, -3, 0}, {0.4, 0.5, 0}}, "@@", &text),
              1);
    KvObjectFailWrap(0);
    const auto pieces = NewCurves(count);
    ASSERT_EQ(pieces.size(), 3u) << text;
    for (KV_OB* piece : pieces) ExpectRingPiece(piece);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
}

// On a cylinder about y: the curve along the axis is a ruling from end to
// end at radius 2; the one around it a closed circle of radius 2 in a plane
// y = const.  U and V each give one of them, and Both gives the two.
TEST_F(FlowlineCmd, RulingAndCircleOfACylinder)
{
    ASSERT_NE(Wrap(Cylinder()), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    struct Row {
        const char* typed;
        int curves;
        int direction;
    } const rows[] = {{"@u\r@", 1, 0}, {"@v\r@", 1, 1}, {"@BOTH\r@", 2, 2}, {"@Direction\rV\r@", 1, 1}};
    std::vector<int> kinds;  // 1 ruling, 2 circle, per row
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        std::string text;
        ASSERT_EQ(RunWithClicks("Flowline", std::vector<P3>{{1.5, 5, 0}, {1, 1, 0}}, r.typed,
                                &text),
                  1)
            << text;
        EXPECT_EQ(FlowlineDirection, r.direction);
        const auto curves = NewCurves(count);
        ASSERT_EQ(curves.size(), (size_t)r.curves) << text;
        int kind = 0;
        for (KV_OB* c : curves) {
            const auto pts = Samples(c, 32);
            for (const P3& p : pts) EXPECT_NEAR(std::hypot(p[0], p[2]), 2, 1e-6) << "on the cylinder";
            const bool ruling = std::fabs(pts.front()[1] - pts.back()[1]) > 1;
            if (ruling) {
                kind |= 1;
                EXPECT_NEAR(std::fabs(pts.front()[1]), 5, 1e-9);
                EXPECT_NEAR(pts.front()[1] + pts.back()[1], 0, 1e-9) << "end to end";
                for (const P3& p : pts) {
                    EXPECT_NEAR(p[0], pts.front()[0], 1e-9);
                    EXPECT_NEAR(p[2], pts.front()[2], 1e-9);
                }
                EXPECT_NEAR(pts.front()[0], 1, 0.05) << "through the picked point";
            } else {
                kind |= 2;
                EXPECT_LT(Dist(pts.front(), pts.back()), 1e-9) << "closed";
                int quadrants = 0;
                for (const P3& p : pts) {
                    EXPECT_NEAR(p[1], pts.front()[1], 1e-9);
                    quadrants |= 1 << ((p[0] < 0 ? 1 : 0) + (p[2] < 0 ? 2 : 0));
                }
                EXPECT_EQ(quadrants, 15) << "the whole way round";
                EXPECT_NEAR(pts.front()[1], 1, 0.05) << "through the picked point";
            }
        }
        kinds.push_back(kind);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
    }
    ASSERT_EQ(kinds.size(), 4u);
    EXPECT_NE(kinds[0], kinds[1]) << "U and V differ";
    EXPECT_EQ(kinds[0] | kinds[1], 3);
    EXPECT_EQ(kinds[2], 3);
    EXPECT_EQ(kinds[3], kinds[1]);
}

// Escape at each prompt: 0, nothing added, highlights cleared; the
// direction typed before Escape is not kept.
TEST_F(FlowlineCmd, EscapeAtEachPrompt)
{
    ASSERT_NE(Wrap(Cylinder()), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    for (const char* typed : {"!\r", "@!\r", "@v\r!\r", "@Direction\r!\r"}) {
        SCOPED_TRACE(typed);
        std::string text;
        EXPECT_EQ(RunWithClicks("Flowline", std::vector<P3>{{1.5, 5, 0}}, typed, &text), 0);
        EXPECT_EQ(CountHeaders(), count);
        EXPECT_EQ(FlowlineDirection, 2);
        EXPECT_FALSE(AnyNodeHighlighted());
    }
    std::string text;
    RunWithClicks("Flowline", std::vector<P3>{{1.5, 5, 0}}, "@Direction\r!\r", &text);
    ExpectPrompts(text, "Choose a face|Choose a point (Direction=Both)|Direction to extract?");
}

}  // namespace

}  // namespace offsetcmd_test
