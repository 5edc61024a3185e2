// Split, Trim and Extend on the running program: the transcripts of the
// cases users meet (lines cut by lines, a circle cut across its seam,
// boundaries, typed lengths, shape words, interactive extension), the
// parts checked by their end points against the crossings worked out by
// hand, and Undo and Redo restoring the document.
#include "commands/primbuild.h"
#include "commands/trimcmds.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "commands/pick_fixture.h"

#include <algorithm>
#include <optional>

namespace trimcmds_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::CurveEnds;
using cmdtest::CurveEndsAll;
using cmdtest::HasCurve;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;

const double kPi = 3.14159265358979323846;

using P3 = std::array<double, 3>;

KV_SPLINE* Line(const P3& a, const P3& b)
{
    return kv_bs_line(a.data(), b.data(), 3);
}

class TrimCommands : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        ExtendShape = 0;
    }
    // The line (0,0)-(10,0) crossed by x = 3 and x = 7; the line's header.
    HEADER* CrossedLine()
    {
        Wrap(Line({3, -2, 0}, {3, 2, 0}));
        Wrap(Line({7, -2, 0}, {7, 2, 0}));
        HEADER* h = Wrap(Line({0, 0, 0}, {10, 0, 0}));
        RunUntilIdle();
        return h;
    }
    // A circle of radius 3 about the origin, starting at (3, 0, 0).
    static HEADER* Circle()
    {
        ARCREC arc = {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3}, 2 * kPi};
        return Wrap(MakeKvArc(&arc));
    }
    void ExpectUndoRestores(int before, int after, const std::function<bool()>& original)
    {
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_TRUE(original());
        Typed({"Redo"});
        EXPECT_EQ(CountHeaders(), after);
    }
};

TEST_F(TrimCommands, TrimRemovesTheClickedPart)
{
    struct Case {
        P3 click;
        std::vector<std::pair<P3, P3>> left;
    } const cases[] = {
        {{5, 0, 0}, {{{0, 0, 0}, {3, 0, 0}}, {{7, 0, 0}, {10, 0, 0}}}},
        {{1, 0, 0}, {{{3, 0, 0}, {10, 0, 0}}}},
        {{9, 0, 0}, {{{0, 0, 0}, {7, 0, 0}}}},
    };
    for (const Case& c : cases) {
        FreeAllObjects();
        HEADER* line = CrossedLine();
        line->red = 200;
        line->green = 10;
        const int count = CountHeaders();
        clicks_ = {{3, 1, 0}, {7, 1, 0}, c.click};
        std::string text;
        ASSERT_EQ(Run("Trim", "TestClickNext\rTestClickNext\r\rTestClickNext\r\r", &text), 1);
        ExpectPrompts(text, "Choose cutting edge(s)|Choose object to trim");
        ASSERT_EQ(CountHeaders(), count - 1 + (int)c.left.size());
        for (const auto& [a, b] : c.left) {
            EXPECT_TRUE(HasCurve(a, b)) << a[0] << " " << b[0];
        }
        EXPECT_FALSE(HasCurve({0, 0, 0}, {10, 0, 0}));
        // The parts keep the picked line's colour.
        for (HEADER* h = FirstHeader; h; h = h->next) {
            P3 s, e;
            CurveEnds(GetObjectKvObject(h), s.data(), e.data());
            if (s[1] == 0 && e[1] == 0) {
                EXPECT_EQ(h->red, 200);
                EXPECT_EQ(h->green, 10);
            }
        }
        ExpectUndoRestores(count, count - 1 + (int)c.left.size(),
                           [] { return HasCurve({0, 0, 0}, {10, 0, 0}); });
    }
}

TEST_F(TrimCommands, SplitGivesThreeCurvesAndUndoRestores)
{
    CrossedLine();
    const int count = CountHeaders();
    clicks_ = {{5, 0, 0}, {3, 1, 0}, {7, 1, 0}};
    std::string text;
    ASSERT_EQ(Run("Split", "TestClickNext\rTestClickNext\rTestClickNext\r\r", &text), 1);
    ExpectPrompts(text, "Choose object to split|Choose cutting objects (Point)");
    ASSERT_EQ(CountHeaders(), count + 2);
    EXPECT_TRUE(HasCurve({0, 0, 0}, {3, 0, 0}));
    EXPECT_TRUE(HasCurve({3, 0, 0}, {7, 0, 0}));
    EXPECT_TRUE(HasCurve({7, 0, 0}, {10, 0, 0}));
    ExpectUndoRestores(count, count + 2, [] { return HasCurve({0, 0, 0}, {10, 0, 0}); });
}

TEST_F(TrimCommands, SplitAtPickedPointsOnly)
{
    Wrap(Line({0, 0, 0}, {10, 0, 0}));
    RunUntilIdle();
    clicks_ = {{5, 0, 0}, {4, 0, 0}};
    ASSERT_EQ(Run("Split", "TestClickNext\rPoint\rTestClickNext\r\r"), 1);
    ASSERT_EQ(CountHeaders(), 2);
    // The click lands within a pixel of (4, 0, 0); the parts meet there.
    const auto ends = CurveEndsAll();
    ASSERT_EQ(ends.size(), 2u);
    const P3 cut = ends[0].first[0] > 1 ? ends[0].first : ends[0].second;
    EXPECT_NEAR(cut[0], 4, 0.1);
    EXPECT_TRUE(HasCurve({0, 0, 0}, cut));
    EXPECT_TRUE(HasCurve(cut, {10, 0, 0}));
}

// The newest curve: one curve from (0,-3) over (3,0) to (0,3), its
// parameters starting at 0.
void ExpectRightHalfAcrossTheSeam(KV_OB* ob)
{
    double d[2];
    ASSERT_EQ(kv_domain(ob, d), 0);
    EXPECT_NEAR(d[0], 0, 1e-12);
    P3 s, e, m;
    CurveEnds(ob, s.data(), e.data());
    const P3 lo = {0, -3, 0}, hi = {0, 3, 0}, right = {3, 0, 0};
    EXPECT_TRUE((cmdtest::Distance(s.data(), lo.data()) < 1e-9 && cmdtest::Distance(e.data(), hi.data()) < 1e-9) ||
                (cmdtest::Distance(s.data(), hi.data()) < 1e-9 && cmdtest::Distance(e.data(), lo.data()) < 1e-9));
    EXPECT_LT(cmdtest::OffCurve(ob, right.data()), 1e-9);
    for (int i = 0; i <= 16; ++i) {
        cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * i / 16, m.data());
        EXPECT_GT(m[0], -1e-9);
        EXPECT_NEAR(std::hypot(m[0], m[1]), 3, 1e-9);
    }
}

TEST_F(TrimCommands, ClosedCurveCutAcrossTheSeam)
{
    Wrap(Line({0, -5, 0}, {0, 5, 0}));
    Circle();
    RunUntilIdle();
    clicks_ = {{0, 4, 0}, {-3, 0, 0}};
    ASSERT_EQ(Run("Trim", "TestClickNext\r\rTestClickNext\r\r"), 1);
    ASSERT_EQ(CountHeaders(), 2);
    ExpectRightHalfAcrossTheSeam(cmdtest::NewestObject());
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), 2);
    Typed({"Redo"});
    // Split: two parts, the one across the seam starting at 0.
    FreeAllObjects();
    Wrap(Line({0, -5, 0}, {0, 5, 0}));
    Circle();
    RunUntilIdle();
    clicks_ = {{-3, 0, 0}, {0, 4, 0}};
    ASSERT_EQ(Run("Split", "TestClickNext\rTestClickNext\r\r"), 1);
    ASSERT_EQ(CountHeaders(), 3);
    int across = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        P3 probe = {3, 0, 0};
        if (cmdtest::OffCurve(ob, probe.data()) < 1e-9) {
            ++across;
            ExpectRightHalfAcrossTheSeam(ob);
        }
    }
    EXPECT_EQ(across, 1);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 2);
    Typed({"Redo"});
    EXPECT_EQ(CountHeaders(), 3);
}

TEST_F(TrimCommands, NothingToCutLeavesTheDocument)
{
    // A closed curve met once, and a curve no cutter meets.
    Wrap(Line({0, 0, 0}, {0, 5, 0}));
    Circle();
    Wrap(Line({5, 5, 0}, {9, 5, 0}));
    RunUntilIdle();
    clicks_ = {{0, 4, 0}, {-3, 0, 0}, {7, 5, 0}};
    ASSERT_EQ(Run("Trim", "TestClickNext\r\rTestClickNext\rTestClickNext\r\r"), 1);
    EXPECT_EQ(CountHeaders(), 3);
    clicks_ = {{-3, 0, 0}, {0, 4, 0}};
    ASSERT_EQ(Run("Split", "TestClickNext\rTestClickNext\r\r"), 1);
    EXPECT_EQ(CountHeaders(), 3);
    EXPECT_TRUE(HasCurve({5, 5, 0}, {9, 5, 0}));
}

TEST_F(TrimCommands, CutterAtBothEndsRemovesTheWholeCurve)
{
    Wrap(Line({0, -2, 0}, {0, 2, 0}));
    Wrap(Line({10, -2, 0}, {10, 2, 0}));
    Wrap(Line({0, 0, 0}, {10, 0, 0}));
    RunUntilIdle();
    clicks_ = {{0, 1, 0}, {10, 1, 0}, {5, 0, 0}};
    ASSERT_EQ(Run("Trim", "TestClickNext\rTestClickNext\r\rTestClickNext\r\r"), 1);
    EXPECT_EQ(CountHeaders(), 2);
    EXPECT_FALSE(HasCurve({0, 0, 0}, {10, 0, 0}));
    Typed({"Undo"});
    EXPECT_TRUE(HasCurve({0, 0, 0}, {10, 0, 0}));
}

// C is trimmed by D first and no longer reaches A, yet still cuts A.
TEST_F(TrimCommands, TrimmedCutterKeepsItsOldShape)
{
    Wrap(Line({0, 0, 0}, {10, 0, 0}));   // A
    Wrap(Line({7, -5, 0}, {7, 5, 0}));   // C
    Wrap(Line({0, 2, 0}, {10, 2, 0}));   // D
    RunUntilIdle();
    clicks_ = {{7, -4, 0}, {1, 2, 0}, {7, -1, 0}, {8, 0, 0}};
    ASSERT_EQ(Run("Trim", "TestClickNext\rTestClickNext\r\rTestClickNext\rTestClickNext\r\r"), 1);
    EXPECT_TRUE(HasCurve({7, 2, 0}, {7, 5, 0}));
    EXPECT_TRUE(HasCurve({0, 0, 0}, {7, 0, 0}));
    EXPECT_EQ(CountHeaders(), 3);
}

TEST_F(TrimCommands, ExtendToABoundary)
{
    Wrap(Line({8, -2, 0}, {8, 2, 0}));
    HEADER* h = Wrap(Line({0, 0, 0}, {4, 0, 0}));
    h->blue = 77;
    RunUntilIdle();
    const int count = CountHeaders();
    struct Case {
        int shape;
    } const cases[] = {{0}, {2}};
    for (const Case& c : cases) {
        ExtendShape = c.shape;
        clicks_ = {{8, 1, 0}, {3.5, 0, 0}};
        std::string text;
        ASSERT_EQ(Run("Extend", "TestClickNext\r\rTestClickNext\r\r", &text), 1);
        ExpectPrompts(text, "Choose boundary edges|Choose object to extend (Type=");
        ASSERT_EQ(CountHeaders(), count);
        EXPECT_TRUE(HasCurve({0, 0, 0}, {8, 0, 0}, 1e-6));
        EXPECT_EQ(FirstHeader->blue, 77);
        ExpectUndoRestores(count, count, [] { return HasCurve({0, 0, 0}, {4, 0, 0}); });
        Typed({"Undo"});
    }
}

TEST_F(TrimCommands, ExtendLengthsAndShapeWords)
{
    Wrap(Line({8, -2, 0}, {8, 2, 0}));
    Wrap(Line({0, 0, 0}, {4, 0, 0}));
    RunUntilIdle();
    // -5 at the first prompt: length 5.
    clicks_ = {{3.5, 0, 0}};
    ASSERT_EQ(Run("Extend", "-5\rTestClickNext\r\r"), 1);
    EXPECT_TRUE(HasCurve({0, 0, 0}, {9, 0, 0}, 1e-9));
    Typed({"Undo"});
    // At the second prompt a length, then -5 brings back the boundaries.
    clicks_ = {{8, 1, 0}, {3.5, 0, 0}};
    ASSERT_EQ(Run("Extend", "TestClickNext\r\r7\r-5\rTestClickNext\r\r"), 1);
    EXPECT_TRUE(HasCurve({0, 0, 0}, {8, 0, 0}, 1e-6));
    Typed({"Undo"});
    // Shape words at either prompt; a word that leads none is not one.
    struct Case {
        const char* typed;
        int shape;
    } const cases[] = {{"a\r\r\r", 1}, {"s\r\r\r", 2}, {"\rLIN\r\r", 0}, {"\rSm\r\r", 2},
                       {"\rType\rarc\r\r", 1}, {"\rType\r\r\r", 0}};
    for (const Case& c : cases) {
        ExtendShape = 0;
        EXPECT_EQ(Run("Extend", c.typed), 1) << c.typed;
        EXPECT_EQ(ExtendShape, c.shape) << c.typed;
    }
    std::string text;
    ExtendShape = 0;
    Run("Extend", "\rType\rx\r!\r", &text);
    ExpectPrompts(text, "Shape of extension? (Line Arc Smooth)");
}

TEST_F(TrimCommands, ExtendRefusesClosedCurves)
{
    Circle();
    RunUntilIdle();
    clicks_ = {{-3, 0, 0}};
    std::string text;
    ASSERT_EQ(Run("Extend", "5\rTestClickNext\r\r", &text), 1);
    EXPECT_NE(text.find("Can't extend closed curves.\n"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 1);
}

TEST_F(TrimCommands, InteractiveExtensionAndItsCancel)
{
    Wrap(Line({0, 0, 0}, {4, 0, 0}));
    Wrap(Line({0, 3, 0}, {4, 3, 0}));
    RunUntilIdle();
    // Line: a typed distance along the outward tangent.
    clicks_ = {{3.5, 0, 0}, {3.5, 3, 0}};
    ASSERT_EQ(Run("Extend", "\rTestClickNext\r2\rTestClickNext\r!\r"), 0);
    EXPECT_TRUE(HasCurve({0, 0, 0}, {6, 0, 0}, 1e-9));  // kept after the cancel
    EXPECT_TRUE(HasCurve({0, 3, 0}, {4, 3, 0}));
    // Smooth: the end reaches the typed point.
    ExtendShape = 2;
    clicks_ = {{0.5, 3, 0}};
    ASSERT_EQ(Run("Extend", "\rTestClickNext\r-3,4,0\r\r"), 1);
    EXPECT_TRUE(HasCurve({-3, 4, 0}, {4, 3, 0}, 1e-9));
}

// The Top window's pixels; "TestPeek" typed at a prompt keeps them.
struct WindowPeek {
    static inline VIEWPORT* vp = nullptr;
    static inline P3 pointer;
    static inline std::vector<COLORREF> seen;
    static std::vector<COLORREF> Now() { return cmdtest::WindowPixels(vp); }
    static int Peek()
    {
        seen = Now();
        return 1;
    }
};

// While the point of an Arc or Smooth extension is chosen, a pointer move
// shows the extension reaching the pointer (pixels changed away from the
// pointer's own mark, on the arc where it runs); the preview is gone after
// a cancel and after the pick, which extends to the picked point.
TEST_F(TrimCommands, ExtensionPreviewFollowsThePointer)
{
    VIEWPORT* vp = WindowPeek::vp = View("Top");
    ASSERT_NE(vp, nullptr);
    RegisterTransparentCommand("TestPeek", WindowPeek::Peek);
    // "TestClickNext" aims "TestMove" at the clicks: its own target.
    RegisterTransparentCommand("TestPointer", [] {
        MoveTarget(WindowPeek::pointer.data());
        return PostMove();
    });
    const double r = 3;
    auto at = [r](double degrees) {  // on the circle
        return P3{r * std::cos(degrees * kPi / 180), r * std::sin(degrees * kPi / 180), 0};
    };
    const struct Case {
        const char* name;
        int shape;   // 1 Arc on the quarter circle (3,0)..(0,3), 2 Smooth on (0,-3)..(4,-3)
        P3 pick;     // on the curve near the end extended
        P3 pointer;  // the move
        std::optional<P3> on;  // a point of the preview far from the pointer
        P3 click;              // the point clicked at last
        P3 start, end;         // the extended curve
    } cases[] = {
        {"arc", 1, at(70), {-r, 0, 0}, at(135), at(112.5), {r, 0, 0}, at(112.5)},
        {"smooth", 2, {3.5, -3, 0}, {4, 1, 0}, {}, {6, -2, 0}, {0, -3, 0}, {6, -2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.shape == 1) {
            ARCREC quarter = {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, r}, kPi / 2};
            Wrap(MakeKvArc(&quarter));
        } else {
            Wrap(Line({0, -3, 0}, {4, -3, 0}));
        }
        // Wrap paints the back buffer only: the window shows it once painted.
        InvalidateRect(vp->hwnd, nullptr, FALSE);
        RunUntilIdle();
        const int count = CountHeaders();
        const std::vector<COLORREF> before = WindowPeek::Now();
        int px, py;
        ASSERT_TRUE(WindowPixel(vp, c.pointer.data(), &px, &py));
        // Pixels changed at least 10 pixels from the pointer, and near `on`.
        auto changed = [&](const std::vector<COLORREF>& now, int* near_on) {
            int far = 0, ox = -100, oy = -100;
            if (c.on) {
                EXPECT_TRUE(WindowPixel(vp, c.on->data(), &ox, &oy));
            }
            *near_on = 0;
            for (int y = 0; y < vp->Height; ++y)
                for (int x = 0; x < vp->Width; ++x) {
                    const size_t i = (size_t)y * vp->Width + x;
                    if (now[i] == before[i]) continue;
                    if (std::abs(x - px) > 10 || std::abs(y - py) > 10) ++far;
                    if (std::abs(x - ox) <= 1 && std::abs(y - oy) <= 1) ++*near_on;
                }
            return far;
        };
        ExtendShape = c.shape;
        WindowPeek::pointer = c.pointer;
        clicks_ = {c.pick};
        ASSERT_EQ(Run("Extend", "\rTestClickNext\rTestPointer\rTestPeek\r!\r"), 0);
        ASSERT_EQ(WindowPeek::seen.size(), before.size());
        int near_on = 0;
        EXPECT_GT(changed(WindowPeek::seen, &near_on), 20);
        if (c.on) {
            EXPECT_GT(near_on, 0);
        }
        EXPECT_EQ(changed(WindowPeek::Now(), &near_on), 0);  // nothing left after the cancel
        EXPECT_EQ(CountHeaders(), count);
        // The pick: a different point from where the preview reached.
        clicks_ = {c.pick, c.click};
        ASSERT_EQ(Run("Extend", "\rTestClickNext\rTestPointer\rTestClickNext\r\r"), 1);
        ASSERT_EQ(CountHeaders(), count);
        EXPECT_TRUE(HasCurve(c.start, c.end, 0.1));  // a pixel is about 0.07
        if (c.on) {
            changed(WindowPeek::Now(), &near_on);
            EXPECT_EQ(near_on, 0);  // the preview beyond the pick is gone
        }
    }
}

TEST_F(TrimCommands, GetOptionAnswers)
{
    struct Case {
        const char* typed;
        int mode, rc, index;
    } const cases[] = {
        {"sm\r", 1, 0, 2}, {"\r", 1, 0, 5}, {"\r", -1, 1, -1}, {"zz\rARC\r", 1, 0, 1}, {"!\r", 1, -1, 5},
    };
    for (const Case& c : cases) {
        headless::Type(c.typed);
        int index = 5;
        EXPECT_EQ(GetOption("Shape?", "Line Arc Smooth", c.mode, &index), c.rc) << c.typed;
        EXPECT_EQ(index, c.index) << c.typed;
    }
    int index = 0;
    EXPECT_EQ(GetOption("Shape?", "", 1, &index), -1);
}

}  // namespace

namespace {

// A bilinear strip face over x 0 .. 2, y 0 .. 4 (u along x, v along y);
// with `crease`, a shell of two faces: on to x = 4 rising to z = 1.
KV_OB* Strip(bool crease)
{
    const double k2[2] = {0, 2}, k3[3] = {0, 2, 4}, kv[2] = {0, 4};
    const double flat[12] = {0, 0, 0, 2, 0, 0, 0, 4, 0, 2, 4, 0};
    const double bent[18] = {0, 0, 0, 2, 0, 0, 4, 0, 1, 0, 4, 0, 2, 4, 0, 4, 4, 1};
    int status = 0;
    KV_SURFACE* srf = crease ? kv_bld_srf_data(1, 2, k3, 1, 1, kv, 0, 0, bent, 3, 0, &status)
                             : kv_bld_srf_data(1, 1, k2, 1, 1, kv, 0, 0, flat, 3, 0, &status);
    if (!srf) return nullptr;
    if (crease) {
        KV_OB* ob = srf;
        return kv_shell_from_srf(&ob);
    }
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

KV_SURFACE* SurfaceOf(KV_OB* ob)
{
    if (kv_type(ob) == KV_SHELL_ID) ob = ((KV_SHELL*)ob)->face0;
    if (kv_type(ob) == KV_FACE_ID) return ((KV_FACE*)ob)->srf;
    return kv_type(ob) == KV_SURFACE_ID ? (KV_SURFACE*)ob : nullptr;
}

// The picked edge x = 2 pulled to a point, or moved by a vector; the rest
// of the strip stays where it was, and Undo brings the strip back.
TEST_F(TrimCommands, ExtendSrfPullsThePickedEdge)
{
    struct Case {
        const char* command;
        const char* typed;
        P3 far0, far1;  // the new edge at v min and v max
    } const cases[] = {
        {"ExtendSrfPt", "TestClickNext\r5,2,0\r", {5, 2, 0}, {5, 2, 0}},
        {"ExtendSrf", "TestClickNext\r4,1,0\r", {4, 0, 0}, {4, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        FreeAllObjects();
        HEADER* h = Wrap(Strip(false));
        ASSERT_NE(h, nullptr);
        h->red = 33;
        RunUntilIdle();
        clicks_ = {{2, 1, 0}};
        std::string text;
        ASSERT_EQ(Run(c.command, c.typed, &text), 1);
        ExpectPrompts(text, "Choose an object|Choose a point");
        ASSERT_EQ(CountHeaders(), 1);
        EXPECT_EQ(FirstHeader->red, 33);
        KV_SURFACE* s = SurfaceOf(cmdtest::NewestObject());
        ASSERT_NE(s, nullptr);
        double d[4], p[3];
        ASSERT_EQ(kv_domain(s, d), 0);
        const std::array<std::pair<P3, std::array<double, 2>>, 4> corners = {{
            {{0, 0, 0}, {d[0], d[1]}}, {{0, 4, 0}, {d[0], d[3]}},
            {c.far0, {d[2], d[1]}}, {c.far1, {d[2], d[3]}}}};
        // The vector runs from the picked spot, which lies on the edge
        // within a pixel of the click: y of the moved edge is that close.
        double shift = 0;
        for (const auto& [want, uv] : corners) {
            ASSERT_GE(kv_eval2_0(uv[0], uv[1], s, p), 0);
            if (c.far0[1] != c.far1[1] && want[0] == 4) {
                if (want[1] == 0) shift = p[1];
                EXPECT_NEAR(p[1] - shift, want[1], 1e-9);
                EXPECT_NEAR(p[0], want[0], 1e-9);
                EXPECT_LT(std::fabs(shift), 0.1);
                continue;
            }
            ExpectPoint(p, want.data(), 1e-9, "corner");
        }
        // The old edge lies on the new surface.
        double uv[2];
        const double old[3] = {2, 3, 0};
        ASSERT_GE(kv_srf_closest_param(s, old, 0, uv), 0);
        ASSERT_GE(kv_eval2_0(uv[0], uv[1], s, p), 0);
        ExpectPoint(p, old, 1e-9, "old edge");
        Typed({"Undo"});
        ASSERT_EQ(CountHeaders(), 1);
        ASSERT_EQ(kv_domain(SurfaceOf(cmdtest::NewestObject()), d), 0);
        ASSERT_GE(kv_eval2_0(d[2], d[1], SurfaceOf(cmdtest::NewestObject()), p), 0);
        const double edge[3] = {2, 0, 0};
        ExpectPoint(p, edge, 1e-12, "restored");
        Typed({"Redo"});
    }
}

// A face of a shell of several faces is refused before anything is added;
// a pick off the domain's sides (here: no point) and a cancel do nothing.
TEST_F(TrimCommands, ExtendSrfRefusals)
{
    ASSERT_NE(Wrap(Strip(true)), nullptr);
    RunUntilIdle();
    ASSERT_EQ(kv_type(cmdtest::NewestObject()), KV_SHELL_ID);
    clicks_ = {{4, 1, 1}};
    EXPECT_EQ(Run("ExtendSrfPt", "TestClickNext\r6,1,0\r"), 0);
    EXPECT_EQ(CountHeaders(), 1);
    FreeAllObjects();
    ASSERT_NE(Wrap(Strip(false)), nullptr);
    RunUntilIdle();
    clicks_ = {{2, 1, 0}};
    EXPECT_EQ(Run("ExtendSrf", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(Run("ExtendSrf", "!\r"), 0);
    EXPECT_EQ(CountHeaders(), 1);
}

}  // namespace

}  // namespace trimcmds_test
