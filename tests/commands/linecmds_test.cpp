// The line commands on the running program: typed and clicked input, their
// transcripts, the lines they leave checked against closed forms, their
// answers when nothing is added, the rubber band drawn on the window only,
// the picture of the finished line, and Undo and Redo.
#include "commands/linecmds.h"
#include "core/frames.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "commands/cmd_fixture.h"
#include "view/lineinput.h"

#include <algorithm>

namespace linecmds_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::ConsoleLines;
using cmdtest::ConsoleTextFrom;
using cmdtest::CountHeaders;
using cmdtest::CurveEnds;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;

class LineCommands : public CommandTest {};

// The road of one request: typed at the command prompt, the line is in
// the document and drawn in every viewport; Undo takes it away and Redo
// brings it back.
TEST_F(LineCommands, LineFromThePromptToThePictureAndBack)
{
    std::vector<std::vector<uint8_t>> before;
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) {
        std::vector<uint8_t> rows;
        for (int y = 0; y < vp->Height; ++y)
            rows.insert(rows.end(), vp->rows[y], vp->rows[y] + vp->Width);
        before.push_back(rows);
    }
    EXPECT_EQ(Typed({"Line", "0,0,0", "10,0,0"}),
              "Command: Line\nBeginning point of line (FromMidpoint): 0,0,0\n"
              "End point of line (FromMidpoint): 10,0,0\nCommand: ");
    ASSERT_EQ(CountHeaders(), 1);
    KV_OB* line = NewestObject();
    ASSERT_NE(line, nullptr);
    double a[3], b[3];
    CurveEnds(line, a, b);
    const double p0[3] = {0, 0, 0}, p1[3] = {10, 0, 0};
    ExpectPoint(a, p0, 1e-12, "start");
    ExpectPoint(b, p1, 1e-12, "end");
    // Drawn in all three viewports: pixels at the projected midpoint lit.
    int views = 0, i = 0;
    const double mid[3] = {5, 0, 0};
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next, ++i) {
        ++views;
        double xy[2];
        ASSERT_TRUE(ProjectPointToScreen(mid, xy, vp));
        int changed = 0;
        for (int y = (int)xy[1] - 1; y <= (int)xy[1] + 1; ++y)
            for (int x = (int)xy[0] - 1; x <= (int)xy[0] + 1; ++x)
                if (y >= 0 && y < vp->Height && x >= 0 && x < vp->Width &&
                    vp->rows[y][x] != before[i][(size_t)y * vp->Width + x])
                    ++changed;
        EXPECT_GT(changed, 0) << vp->Width;
    }
    EXPECT_EQ(views, 3);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 0);
    Typed({"Redo"});
    EXPECT_EQ(CountHeaders(), 1);
}

// Clicks in the Top viewport place points on its construction plane; the
// finished line lights the pixels of its exact projection.
TEST_F(LineCommands, ClickedLineLiesOnThePlaneAndLightsItsProjection)
{
    VIEWPORT* top = View("Top");
    ASSERT_NE(top, nullptr);
    const double a[3] = {-3, -2, 0}, b[3] = {4, 3, 0};
    ClickAt(a);
    ClickAt(b);
    std::vector<uint8_t> before;
    for (int y = 0; y < top->Height; ++y)
        before.insert(before.end(), top->rows[y], top->rows[y] + top->Width);
    ASSERT_EQ(Run("Line", ""), 1);
    ASSERT_EQ(CountHeaders(), 1);
    double p[3], q[3];
    CurveEnds(NewestObject(), p, q);
    EXPECT_EQ(p[2], 0.0);
    EXPECT_EQ(q[2], 0.0);
    // Within a pixel of the clicked points (the click is rounded to pixels).
    const double pixel = top->viewplanesize / std::min(top->Width, top->Height) * 2;
    ExpectPoint(p, a, pixel, "first click");
    ExpectPoint(q, b, pixel, "second click");
    // Every changed pixel lies within one pixel of the projected segment, and
    // every point of the segment has a changed pixel within one pixel.
    double s0[2], s1[2];
    ASSERT_TRUE(ProjectPointToScreen(p, s0, top));
    ASSERT_TRUE(ProjectPointToScreen(q, s1, top));
    auto distance = [&](double x, double y) {
        const double dx = s1[0] - s0[0], dy = s1[1] - s0[1];
        double t = ((x - s0[0]) * dx + (y - s0[1]) * dy) / (dx * dx + dy * dy);
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(x - s0[0] - t * dx, y - s0[1] - t * dy);
    };
    int changed = 0;
    for (int y = 0; y < top->Height; ++y)
        for (int x = 0; x < top->Width; ++x)
            if (top->rows[y][x] != before[(size_t)y * top->Width + x]) {
                ++changed;
                EXPECT_LE(distance(x, y), 1.5) << x << "," << y;
            }
    EXPECT_GT(changed, 10);
    for (double t = 0; t <= 1.0; t += 0.05) {
        const double x = s0[0] + t * (s1[0] - s0[0]), y = s0[1] + t * (s1[1] - s0[1]);
        int near = 0;
        for (int yy = (int)std::floor(y) - 1; yy <= (int)std::floor(y) + 2; ++yy)
            for (int xx = (int)std::floor(x) - 1; xx <= (int)std::floor(x) + 2; ++xx)
                if (yy >= 0 && yy < top->Height && xx >= 0 && xx < top->Width &&
                    top->rows[yy][xx] != before[(size_t)yy * top->Width + xx])
                    ++near;
        EXPECT_GT(near, 0) << t;
    }
}

// What the window and the back buffers show while a request waits: a
// transparent command typed at the prompt moves the mouse (the move is
// handled before the next word), another one reads the pictures.
struct BandPeek {
    static VIEWPORT* vp;
    static double cursor[3];
    static std::vector<COLORREF> window;
    static std::vector<uint8_t> buffers;
    static std::vector<COLORREF> Window() { return cmdtest::WindowPixels(vp); }
    static std::vector<uint8_t> Buffers()
    {
        std::vector<uint8_t> all;
        for (VIEWPORT* v = FirstViewport; v; v = v->next)
            for (int y = 0; y < v->Height; ++y)
                all.insert(all.end(), v->rows[y], v->rows[y] + v->Width);
        return all;
    }
    static int Move()
    {
        double xy[2];
        ProjectPointToScreen(cursor, xy, vp);
        FlipScreenY(vp, xy);
        PostMessage(vp->hwnd, WM_MOUSEMOVE, 0,
                    MAKELPARAM((int)std::floor(xy[0] + 0.5), (int)std::floor(xy[1] + 0.5)));
        return 1;
    }
    static int Peek()
    {
        window = Window();
        buffers = Buffers();
        return 1;
    }
};
VIEWPORT* BandPeek::vp = nullptr;
double BandPeek::cursor[3] = {5, 4, 0};
std::vector<COLORREF> BandPeek::window;
std::vector<uint8_t> BandPeek::buffers;

// Mouse moves draw the rubber band on the window only: the back buffers
// stay as they were, and nothing is left once the command is cancelled.
TEST_F(LineCommands, TheRubberBandIsDrawnOnTheWindowOnly)
{
    BandPeek::vp = View("Top");
    ASSERT_NE(BandPeek::vp, nullptr);
    RegisterTransparentCommand("MoveBand", BandPeek::Move);
    RegisterTransparentCommand("PeekBand", BandPeek::Peek);
    RunUntilIdle();
    const std::vector<COLORREF> window_before = BandPeek::Window();
    const std::vector<uint8_t> buffers_before = BandPeek::Buffers();
    EXPECT_EQ(Run("Line", "1,1,0\rMoveBand\rPeekBand\r!\r"), 0);
    EXPECT_EQ(CountHeaders(), 0);
    ASSERT_EQ(BandPeek::window.size(), window_before.size());
    EXPECT_EQ(BandPeek::buffers, buffers_before);
    EXPECT_EQ(BandPeek::Buffers(), buffers_before);
    // The window shows the band: pixels near the middle of the segment
    // from the first point to the cursor changed.
    VIEWPORT* vp = BandPeek::vp;
    const double mid[3] = {3, 2.5, 0};
    int wx, wy;
    ASSERT_TRUE(WindowPixel(vp, mid, &wx, &wy));
    int changed = 0;
    for (int y = wy - 1; y <= wy + 1; ++y)
        for (int x = wx - 1; x <= wx + 1; ++x) {
            const size_t i = (size_t)y * vp->Width + x;
            changed += BandPeek::window[i] != window_before[i];
        }
    EXPECT_GT(changed, 0);
}

TEST_F(LineCommands, TypedLinesAndTheirAnswers)
{
    const struct {
        const char* name;
        const char* command;
        const char* typed;
        int answer;
        double a[3], b[3];       // the line added (answer 1)
        const char* transcript;  // a part of the console text ("" for none)
    } cases[] = {
        {"FromMidpoint at the second prompt makes the first point the midpoint",
         "Line",
         "0,0,0\rFromMidpoint\r4,2,0\r",
         1,
         {-4, -2, 0},
         {4, 2, 0},
         "Beginning point of line (FromMidpoint): |End point of line (FromMidpoint): |End point of "
         "line: "},
        {"FromMidpoint at the first prompt is not offered again",
         "Line",
         "FromMidpoint\r1,1,0\r3,1,0\r",
         1,
         {-1, 1, 0},
         {3, 1, 0},
         "Beginning point of line (FromMidpoint): |Beginning point of line: |End point of line: "},
        {"coincident points add nothing", "Line", "1,1,0\r1,1,0\r", 0, {}, {}, ""},
        {"a line the kernel refuses adds nothing and answers 0",
         "Line",
         "1,1,0\r1.00000001,1,0\r",
         0,
         {},
         {},
         ""},
        {"cancelled at the second prompt", "Line", "1,1,0\r!\r", 0, {}, {}, ""},
        {"Bisector",
         "Bisector",
         "0,0,0\r3,0,0\r0,5,0\r2\r",
         1,
         {0, 0, 0},
         {std::sqrt(2.0), std::sqrt(2.0), 0},
         "Choose origin point: |End of first line: |End of second line: |Length of bisector line "
         "(BothSides): "},
        {"Bisector on both sides",
         "Bisector",
         "0,0,0\r3,0,0\r0,5,0\rBothSides\r2\r",
         1,
         {std::sqrt(2.0), std::sqrt(2.0), 0},
         {-std::sqrt(2.0), -std::sqrt(2.0), 0},
         "Length of bisector line (BothSides): |Length of bisector line: "},
        {"Bisector of opposite directions adds nothing",
         "Bisector",
         "0,0,0\r3,0,0\r-1,0,0\r",
         0,
         {},
         {},
         ""},
        {"Vline along the active plane's normal",
         "Vline",
         "1,2,0\r5\r",
         1,
         {1, 2, 0},
         {1, 2, 5},
         "Choose begin point (BothSides): |Choose end point (BothSides): "},
        {"Vline on both sides",
         "Vline",
         "BothSides\r1,2,0\r-3\r",
         1,
         {1, 2, -3},
         {1, 2, 3},
         "Choose begin point: |Choose end point: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = CountHeaders();
        std::string text;
        EXPECT_EQ(Run(c.command, c.typed, &text), c.answer);
        ExpectPrompts(text, c.transcript);
        if (c.answer == 0) {
            EXPECT_EQ(CountHeaders(), count);
            continue;
        }
        ASSERT_EQ(CountHeaders(), count + 1);
        double a[3], b[3];
        CurveEnds(NewestObject(), a, b);
        ExpectPoint(a, c.a, 1e-12, "start");
        ExpectPoint(b, c.b, 1e-12, "end");
        // One undo step takes the line back, Redo restores it.
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
        Typed({"Redo"});
        EXPECT_EQ(CountHeaders(), count + 1);
    }
}

// Vline takes the normal of the plane of the viewport the begin point was
// clicked in, whatever view is active afterwards.
TEST_F(LineCommands, VlineFollowsThePlaneOfTheClickedViewport)
{
    VIEWPORT* front = View("Front");
    ASSERT_NE(front, nullptr);
    const double at[3] = {1, 0, 1};
    ClickAt(at, "Front");
    ASSERT_EQ(Run("Vline", "4\r"), 1);
    double a[3], b[3], n[3];
    CurveEnds(NewestObject(), a, b);
    CplaneNormal(&front->cplane, n);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[k] - a[k], 4 * n[k], 1e-12);
}

// CLine leaves the picked end along the outward tangent: forwards at the
// end, backwards at the start; a negative distance runs back over the curve.
TEST_F(LineCommands, CLineContinuesTheNearerEnd)
{
    const double p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0};
    ASSERT_NE(Wrap(kv_crv_line(p0, p1, 3)), nullptr);
    RunUntilIdle();
    const struct {
        const char* name;
        double pick[3];
        const char* typed;
        double a[3], b[3];
    } cases[] = {
        {"the end, 5 along", {3.8, 0.1, 0}, "5\r", {4, 0, 0}, {9, 0, 0}},
        {"the end, -5 back over the curve", {3.8, 0.1, 0}, "-5\r", {4, 0, 0}, {-1, 0, 0}},
        {"the start, 5 backwards", {0.2, 0.1, 0}, "5\r", {0, 0, 0}, {-5, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = CountHeaders();
        ClickAt(c.pick);
        std::string text;
        ASSERT_EQ(Run("CLine", c.typed, &text), 1) << text;
        EXPECT_NE(text.find("Choose a curve to continue"), std::string::npos) << text;
        EXPECT_NE(text.find("Choose a point or distance"), std::string::npos) << text;
        ASSERT_EQ(CountHeaders(), count + 1);
        double a[3], b[3];
        CurveEnds(NewestObject(), a, b);
        ExpectPoint(a, c.a, 1e-12, "start");
        ExpectPoint(b, c.b, 1e-12, "end");
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
    }
}

TEST_F(LineCommands, CLineRefusesAClosedCurveAndAddsNothingWhenCancelled)
{
    const double a[3] = {2, 0, 0}, b[3] = {0, 2, 0}, c[3] = {-2, 0, 0};
    int status = 0;
    ASSERT_NE(Wrap(kv_crv_circle_3pt(a, b, c, 3, &status)), nullptr);
    RunUntilIdle();
    const double on[3] = {0, -2, 0};
    ClickAt(on);
    std::string text;
    EXPECT_EQ(Run("CLine", "", &text), 0);
    EXPECT_NE(text.find("Can't continue from a closed curve.\n"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 1);
    // An open curve, then Escape at the point prompt.
    const double p0[3] = {5, 5, 0}, p1[3] = {8, 5, 0};
    ASSERT_NE(Wrap(kv_crv_line(p0, p1, 3)), nullptr);
    RunUntilIdle();
    const double pick[3] = {7.8, 5, 0};
    ClickAt(pick);
    EXPECT_EQ(Run("CLine", "!\r", &text), 0);
    EXPECT_EQ(CountHeaders(), 2);
}

// PerpLine and TanLine want a point on a curve; without a curve under the
// point they say so and ask again.
TEST_F(LineCommands, PerpLineAndTanLineWantACurve)
{
    for (const char* command : {"PerpLine", "TanLine"}) {
        SCOPED_TRACE(command);
        std::string text;
        EXPECT_EQ(Run(command, "3,3,0\r!\r", &text), 0);
        ExpectPrompts(text, "Choose a point on a curve (BothSides): |Didn't find a curve there.\n"
                            "Choose a point on a curve (BothSides): ");
        EXPECT_EQ(CountHeaders(), 0);
    }
}

// The directions of PerpLine, TanLine and Bisector against closed forms.
TEST_F(LineCommands, DirectionsOfThePointOnCurveLines)
{
    const double p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0};
    KV_CURVE* line = kv_crv_line(p0, p1, 3);
    ASSERT_NE(line, nullptr);
    const double at[3] = {2, 0.5, 0}, up[3] = {0, 0, 1}, along[3] = {1, 0, 0};
    double d[3];
    ASSERT_EQ(PerpDirection(line, at, up, d), 1);
    const double perp[3] = {0, -1, 0};
    ExpectPoint(d, perp, 1e-12, "perpendicular in the plane");
    ASSERT_EQ(TanDirection(line, at, d), 1);
    ExpectPoint(d, along, 1e-12, "tangent of a straight curve");
    // The plane's normal along the tangent: no perpendicular.
    EXPECT_EQ(PerpDirection(line, at, along, d), 0);
    KV_OB* ob = line;
    kv_delete(&ob);
    const double o[3] = {1, 1, 1}, a[3] = {1, 1, 4}, b[3] = {1, 6, 1}, c[3] = {1, 1, -2};
    ASSERT_EQ(BisectorDirection(o, a, b, d), 1);
    const double s[3] = {0, std::sqrt(0.5), std::sqrt(0.5)};
    ExpectPoint(d, s, 1e-12, "bisector");
    EXPECT_EQ(BisectorDirection(o, a, c, d), 0);
    EXPECT_EQ(BisectorDirection(o, o, b, d), 0);
}

// The last point along a direction, with and without BothSides: the
// PerpLine case of a typed 3 on both sides gives a line of length 6
// centred on the point.
TEST_F(LineCommands, PointsAlongADirection)
{
    const double o[3] = {2, 0, 0}, d[3] = {0, -1, 0};
    const struct {
        const char* typed;
        int bothsides;
        double a[3], b[3];
    } cases[] = {
        {"3\r", 0, {2, 0, 0}, {2, -3, 0}},
        {"BothSides\r3\r", 0, {2, -3, 0}, {2, 3, 0}},
        {"3\r", 1, {2, -3, 0}, {2, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        int both = c.bothsides;
        double line[6];
        headless::Type(c.typed);
        ASSERT_EQ(GetLineAlong(o, d, nullptr, &both, line), 1);
        EXPECT_EQ(both, 1 - (c.bothsides == 0 && std::string(c.typed) == "3\r"));
        ExpectPoint(line, c.a, 1e-12, "first");
        ExpectPoint(line + 3, c.b, 1e-12, "second");
    }
}

// The line input steps: their default prompts, the plane they return, and
// 0 for coincident points.
TEST_F(LineCommands, LineInputSteps)
{
    double line[6];
    CPLANE plane;
    const size_t from = ConsoleLines().size() - 1;
    headless::Type("1,2,0\r1,2,0\r");
    EXPECT_EQ(GetLine(line, nullptr, nullptr), 0);
    headless::Type("1,2,0\r4,6,0\r");
    ASSERT_EQ(GetLine(line, nullptr, nullptr), 1);
    EXPECT_EQ(line[3], 4.0);
    headless::Type("7,1\r");
    ASSERT_EQ(GetLineSecondPoint(line, nullptr), 1);
    EXPECT_EQ(line[0], 1.0);
    EXPECT_EQ(line[3], 7.0);
    headless::Type("1,2,0\r");
    EXPECT_EQ(GetLineSecondPoint(line, nullptr), 0);
    headless::Type("2,2\r");
    ASSERT_EQ(GetPlanarSecondPoint(line, &plane, nullptr), 1);
    EXPECT_EQ(plane.origin[2], line[2]);
    headless::Type("0,0\r3,0\r");
    ASSERT_EQ(GetLineEnds(line, &plane, nullptr, nullptr), 1);
    headless::Type("0,0,5\r3,0\r");
    ASSERT_EQ(GetPlanarLine(line, &plane, nullptr, nullptr), 1);
    // The second point lies in the plane through the first point.
    EXPECT_NEAR(line[5], 5, 1e-12);
    EXPECT_NEAR(DistanceToCplane(line, &plane), 0, 1e-12);
    Settle();
    const std::string text = ConsoleTextFrom(from);
    ExpectPrompts(text, "Beginning point of line: |Ending point of line: |Second Point: |"
                        "End point of line: ");
}

// GetLineEnds keeps the second point in the plane the first was picked in
// and returns that plane.
TEST_F(LineCommands, GetLineEndsReturnsThePlaneOfTheFirstPoint)
{
    VIEWPORT* front = View("Front");
    ASSERT_NE(front, nullptr);
    const double at[3] = {1, 0, 1};
    ClickAt(at, "Front");
    headless::Type("3,0\r");
    double line[6];
    CPLANE plane;
    ASSERT_EQ(GetLineEnds(line, &plane, nullptr, nullptr), 1);
    double n[3], fn[3];
    CplaneNormal(&plane, n);
    CplaneNormal(&front->cplane, fn);
    ExpectPoint(n, fn, 1e-12, "plane");
    EXPECT_NEAR(DistanceToCplane(line + 3, &front->cplane), 0, 1e-12);
}

// Normal: the face, a point tracked on it under the cursor, and a length;
// the line starts on the surface under the click and runs along the
// surface's normal there (the bump's closed form).  Cancelling either
// prompt adds nothing.
TEST_F(LineCommands, NormalRunsFromATrackedPointAlongTheNormal)
{
    ASSERT_NE(Wrap(cmdtest::BumpFace()), nullptr);
    RunUntilIdle();
    const double edge[3] = {2, 0, 0}, at[3] = {1.3, 2.6, 0};
    ClickAt(edge);
    MoveTarget(at);
    std::string text;
    ASSERT_EQ(Run("Normal", "TestClick\r3\r", &text), 1);
    ExpectPrompts(text, "Choose a surface (BothSides): |Choose point on surface (BothSides): |"
                        "Choose a length for the normal line (BothSides): ");
    ASSERT_EQ(CountHeaders(), 2);
    double a[3], b[3];
    CurveEnds(NewestObject(), a, b);
    // Under the click: within a pixel of it in x and y.
    const double pixel = View("Top")->invscale;
    EXPECT_NEAR(a[0], at[0], pixel);
    EXPECT_NEAR(a[1], at[1], pixel);
    const double s = a[0] / 4, r = a[1] / 4;
    EXPECT_NEAR(a[2], cmdtest::BumpHeight(a[0], a[1]), 1e-9);
    double n[3] = {-2 * r * (1 - r) * (1 - 2 * s), -2 * s * (1 - s) * (1 - 2 * r), 1};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    double want[3];
    for (int k = 0; k < 3; ++k) want[k] = a[k] + 3 * n[k] / l;
    ExpectPoint(b, want, 1e-9, "along the normal");
    // Cancelled at the point prompt and at the face prompt.
    ClickAt(edge);
    EXPECT_EQ(Run("Normal", "!\r", &text), 0);
    EXPECT_EQ(Run("Normal", "!\r", &text), 0);
    EXPECT_EQ(text.find("Choose point on surface"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 2);
}

}  // namespace

}  // namespace linecmds_test
