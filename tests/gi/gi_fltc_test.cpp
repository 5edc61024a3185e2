// fltc in the running program against closed forms: perpendicular lines
// with a quarter fillet (and one needing the lines extended), a line and a
// circular arc, the sharp corner, Join on, a join that cannot be made,
// curves in different planes, the remembered answers and the picked curves
// replaced whatever the delete-input setting; one Undo each, cancels
// leaving the document as it was.  The steps also run with each kernel
// allocation failing in turn.
#include "commands/pick_fixture.h"
#include "gi/gi_fltc.h"
#include "document/kvobject.h"
#include "gi/gi_util.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace gi_fltc_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::Distance;
using cmdtest::HasCurve;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

class FltcCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        if (HasFatalFailure()) return;
        // "keep": fltc replaces the picked curves all the same.
        old_delete_ = GI_SetDeleteInput(0);
    }
    void TearDown() override
    {
        GI_SetDeleteInput(old_delete_);
        GI_EndAction();
        PickTest::TearDown();
    }
    static KV_OB* Line(const P3& a, const P3& b)
    {
        KV_OB* ob = kv_crv_line(a.data(), b.data(), 3);
        EXPECT_NE(Wrap(ob), nullptr);
        return ob;
    }
    // fltc with the typed options first, then clicks on the two points.
    int Fltc(const std::string& options, const P3& pa, const P3& pb, std::string* text)
    {
        clicks_.assign({pa, pb});
        return Run("fltc", (options + "TestClickNext\rTestClickNext\r").c_str(), text);
    }
    // The newest document curves, newest first.
    static std::vector<KV_OB*> Newest(int n)
    {
        std::vector<KV_OB*> out;
        for (HEADER* h = FirstHeader; h && (int)out.size() < n; h = h->next)
            out.push_back(GetObjectKvObject(h));
        return out;
    }
    int old_delete_ = 0;
};

// Every sample of the curve lies r from c, and the curve runs between a
// and b (either way).
void ExpectArc(KV_OB* ob, const P3& c, double r, const P3& a, const P3& b, const std::string& what)
{
    ASSERT_NE(ob, nullptr) << what;
    double d[2];
    ASSERT_EQ(kv_domain(ob, d), 0);
    for (int i = 0; i <= 32; ++i) {
        double p[3];
        ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / 32.0, ob, p), 0);
        EXPECT_NEAR(Distance(p, c.data()), r, 1e-9) << what << " sample " << i;
    }
    P3 s, e;
    cmdtest::CurveEnds(ob, s.data(), e.data());
    const bool fwd = Distance(s.data(), a.data()) < 1e-9 && Distance(e.data(), b.data()) < 1e-9;
    const bool back = Distance(s.data(), b.data()) < 1e-9 && Distance(e.data(), a.data()) < 1e-9;
    EXPECT_TRUE(fwd || back) << what << ": runs (" << s[0] << "," << s[1] << ")-(" << e[0] << ","
                             << e[1] << ")";
}

// The unit tangent at p on the curve, up to sign.
void Tangent(KV_OB* ob, const P3& p, double* T)
{
    double t, q[3];
    ASSERT_EQ(kv_crv_closest_param(ob, p.data(), 0, &t), 0);
    ASSERT_GE(kv_eval1_tan(t, ob, q, T), 0);
}

// The fillet arc meets the line tangentially: the tangents are parallel.
void ExpectTangentAt(KV_OB* arc, KV_OB* part, const P3& p, const std::string& what)
{
    double A[3], B[3];
    Tangent(arc, p, A);
    Tangent(part, p, B);
    const double cross = std::hypot(A[1] * B[2] - A[2] * B[1],
                                    std::hypot(A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]));
    EXPECT_LT(cross, 1e-7) << what;
}

TEST_F(FltcCmd, PerpendicularLinesAgainstTheClosedForm)
{
    const double s = std::sqrt(0.5);
    struct CASE {
        const char* what;
        P3 a0, a1, b0, b1;  // the lines
        P3 pa, pb;          // the picks
        double r;
        P3 keepA0, keepA1, keepB0, keepB1;  // the kept parts
    } cases[] = {
        {"crossing lines, r 1", {-5, 0, 0}, {5, 0, 0}, {0, -5, 0}, {0, 5, 0}, {3, 0, 0},
         {0, 3, 0}, 1, {1, 0, 0}, {5, 0, 0}, {0, 1, 0}, {0, 5, 0}},
        {"the other quadrant", {-5, 0, 0}, {5, 0, 0}, {0, -5, 0}, {0, 5, 0}, {-3, 0, 0},
         {0, -3, 0}, 1, {-5, 0, 0}, {-1, 0, 0}, {0, -5, 0}, {0, -1, 0}},
        {"lines too short: extended to the contacts", {4, 0, 0}, {8, 0, 0}, {0, 4, 0},
         {0, 8, 0}, {6, 0, 0}, {0, 6, 0}, 1, {1, 0, 0}, {8, 0, 0}, {0, 1, 0}, {0, 8, 0}},
        {"lines running towards the corner, r 2", {8, 0, 0}, {4, 0, 0}, {0, 8, 0},
         {0, 4, 0}, {6, 0, 0}, {0, 6, 0}, 2, {2, 0, 0}, {8, 0, 0}, {0, 2, 0}, {0, 8, 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        Line(c.a0, c.a1);
        Line(c.b0, c.b1);
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Fltc("Radius\r" + std::to_string(c.r) + "\r", c.pa, c.pb, &text), 1) << text;
        ASSERT_EQ(CountHeaders(), before + 1) << "two replaced, the arc added";
        EXPECT_TRUE(HasCurve(c.keepA0, c.keepA1)) << text;
        EXPECT_TRUE(HasCurve(c.keepB0, c.keepB1)) << text;
        EXPECT_FALSE(HasCurve(c.a0, c.a1));
        KV_OB* arc = Newest(1)[0];
        const double sx = c.pa[0] > 0 ? 1 : -1, sy = c.pb[1] > 0 ? 1 : -1;
        const P3 centre = {sx * c.r, sy * c.r, 0};
        const P3 ca = {sx * c.r, 0, 0}, cb = {0, sy * c.r, 0};
        ExpectArc(arc, centre, c.r, ca, cb, "the fillet");
        // The quarter, not the three-quarter arc: its middle faces the
        // corner.
        double d[2], m[3];
        ASSERT_EQ(kv_domain(arc, d), 0);
        ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), arc, m), 0);
        const double want[3] = {sx * c.r * (1 - s), sy * c.r * (1 - s), 0};
        cmdtest::ExpectPoint(m, want, 1e-9, "the arc's middle");
        for (const auto& [h, p] : {std::pair{Newest(3)[2], ca}, std::pair{Newest(3)[1], cb}})
            ExpectTangentAt(arc, h, p, "tangent");
        // One Undo brings the lines back.
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_TRUE(HasCurve(c.a0, c.a1));
        EXPECT_TRUE(HasCurve(c.b0, c.b1));
        FreeAllObjects();
    }
}

TEST_F(FltcCmd, LineAndCircularArc)
{
    // The circle of radius 2 about the origin and the line x = 1; the fillet
    // of radius 0.5 outside the circle left of the line: centre (0.5, √6),
    // on the line at (1, √6), on the circle at 0.8 of the centre.
    const double R = 2, r = 0.5, y = std::sqrt(6.0);
    const P3 centre = {0.5, y, 0}, onLine = {1, y, 0}, onCircle = {0.4, 0.8 * y, 0};
    auto at = [R](double deg) {
        const double a = deg * M_PI / 180;
        return P3{R * std::cos(a), R * std::sin(a), 0};
    };
    struct CASE {
        const char* what;
        double from, mid, to;  // the arc's angles
        double pick;           // where it is picked
        double keep_end;       // the angle of the kept part's far end
    } cases[] = {
        {"the contact on the arc", 0, 90, 180, 120, 180},
        {"the contact beyond the arc's start", 100, 135, 170, 105, 170},
        {"the contact beyond the arc's end", 170, 135, 100, 105, 170},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        KV_OB* arcIn = kv_crv_arc_3pt(at(c.from).data(), at(c.mid).data(), at(c.to).data(), 3, &status);
        ASSERT_NE(Wrap(arcIn), nullptr);
        Line({1, -3, 0}, {1, 5, 0});
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Fltc("Radius\r0.5\r", at(c.pick), {1, 4, 0}, &text), 1) << text;
        ASSERT_EQ(CountHeaders(), before + 1);
        const std::vector<KV_OB*> made = Newest(3);  // arc, line part, arc part
        ExpectArc(made[0], centre, r, onLine, onCircle, "the fillet");
        // The fillet, not the rest of its circle: its middle lies nearer
        // the chord than the radius.
        double d[2], m[3], chord[3];
        ASSERT_EQ(kv_domain(made[0], d), 0);
        ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), made[0], m), 0);
        for (int k = 0; k < 3; ++k) chord[k] = 0.5 * (onLine[k] + onCircle[k]);
        EXPECT_LT(Distance(m, chord), r) << "the short arc";
        ExpectArc(made[2], {0, 0, 0}, R, onCircle, at(c.keep_end), "the arc's kept part");
        EXPECT_LT(cmdtest::OffCurve(made[2], at(c.pick).data()), 1e-9) << "through the pick";
        EXPECT_TRUE(HasCurve(onLine, {1, 5, 0}));
        ExpectTangentAt(made[0], made[1], onLine, "on the line");
        ExpectTangentAt(made[0], made[2], onCircle, "on the circle");
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
        FreeAllObjects();
    }
}

TEST_F(FltcCmd, CornerJoinAndRememberedAnswers)
{
    Line({-5, 0, 0}, {5, 0, 0});
    Line({0, -5, 0}, {0, 5, 0});
    const int lines = CountHeaders();
    std::string text;
    // Radius 0 (the first run's): the corner keeps the picked sides.
    ASSERT_EQ(Fltc("Radius\r0\r", {3, 0, 0}, {0, -3, 0}, &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Radius Join");
    EXPECT_EQ(CountHeaders(), lines);
    EXPECT_TRUE(HasCurve({0, 0, 0}, {5, 0, 0}));
    EXPECT_TRUE(HasCurve({0, -5, 0}, {0, 0, 0}));
    Typed({"Undo"});
    EXPECT_TRUE(HasCurve({-5, 0, 0}, {5, 0, 0}));
    // Join on with radius 1: one curve from (5, 0) round the quarter to
    // (0, 5).
    headless::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(Fltc("Radius\r1\rJoin\r", {3, 0, 0}, {0, 3, 0}, &text), 1) << text;
    EXPECT_EQ(CountHeaders(), lines - 1);
    EXPECT_TRUE(HasCurve({5, 0, 0}, {0, 5, 0}));
    const double s = std::sqrt(0.5), m[3] = {1 - s, 1 - s, 0};
    EXPECT_LT(cmdtest::OffCurve(NewestObject(), m), 1e-9);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), lines);
    // Both answers are offered again and kept by Enter.
    const size_t boxes = headless::MessageBoxLog().size();
    headless::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(Fltc("Radius\r\rJoin\r", {3, 0, 0}, {0, 3, 0}, &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Radius<1>");
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Join results");
    EXPECT_EQ(headless::MessageBoxLog().back().type & MB_DEFBUTTON2, 0u) << "Yes proposed";
    EXPECT_EQ(CountHeaders(), lines - 1);
    EXPECT_TRUE(HasCurve({5, 0, 0}, {0, 5, 0}));
    Typed({"Undo"});
    // And without being asked.
    ASSERT_EQ(Fltc("", {3, 0, 0}, {0, 3, 0}, &text), 1) << text;
    EXPECT_TRUE(HasCurve({5, 0, 0}, {0, 5, 0}));
    Typed({"Undo"});
    headless::AnswerNextMessageBox(IDNO);
    ASSERT_EQ(Fltc("Join\rRadius\r0\r", {3, 0, 0}, {0, 3, 0}, &text), 1) << text;
    EXPECT_EQ(CountHeaders(), lines);
    Typed({"Undo"});
    // Cancels at the options and at the pick change nothing.
    for (const char* typed : {"Radius\r!\r", "!\r"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(Run("fltc", typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), lines);
        EXPECT_TRUE(HasCurve({-5, 0, 0}, {5, 0, 0}));
    }
    ASSERT_NE(FindCommand("qmfltc"), nullptr);
    EXPECT_EQ(FindCommand("qmfltc")->handler, fltc);
}

TEST_F(FltcCmd, FailuresLeaveTheCurves)
{
    std::string text;
    // Lines in parallel planes.
    Line({-5, 0, 0}, {5, 0, 0});
    Line({0, -5, 1}, {0, 5, 1});
    const int before = CountHeaders();
    EXPECT_EQ(Fltc("Radius\r1\r", {3, 0, 0}, {0, 3, 1}, &text), 0);
    EXPECT_NE(text.find("Curves are not coplanar.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
    // Parallel lines: no corner, and no fillet of radius 1 between lines 3
    // apart.
    Line({-5, 3, 0}, {5, 3, 0});
    const int three = CountHeaders();
    for (const char* r : {"0", "1"}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Fltc(std::string("Radius\r") + r + "\r", {3, 0, 0}, {3, 3, 0}, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), three);
        EXPECT_TRUE(HasCurve({-5, 0, 0}, {5, 0, 0}));
        EXPECT_TRUE(HasCurve({-5, 3, 0}, {5, 3, 0}));
    }
}

// The steps on lines and circular arcs against closed forms: the centre,
// the contacts, the fillet (radius, ends, the short arc), its tangency
// (the centre r from both curves) and the kept parts (a line's a piece of
// its working copy, parameters included, an arc's an arc of its circle
// through the pick), picks on either side, a line running short, an arc
// whose circle touches the line, arcs of two to four spans, two arcs, and
// the radii and lines that have no fillet.
TEST_F(FltcCmd, StepsOnLinesAndArcsAgainstClosedForms)
{
    const double r3 = std::sqrt(3.0), r2 = std::sqrt(2.0);
    auto polar = [](double cx, double cy, double R, double deg) {
        const double a = deg * M_PI / 180;
        return P3{cx + R * std::cos(a), cy + R * std::sin(a), 0};
    };
    struct GEO {
        int arc;     // 0 a line p[0]-p[1], 1 the arc p[0] through p[1] to p[2], 2 the
                     // line p[0]-p[1] drawn as a cubic (the general way)
        P3 p[3];
    };
    struct CASE {
        const char* what;
        GEO g[2];
        P3 pick[2];
        double r;
        int rc;        // GI_FltcFillet's
        P3 centre, contact[2], far[2];  // far: the kept part's other end
    };
    const P3 O{0, 0, 0};
    const CASE cases[] = {
        {"lines at 90 degrees", {{0, {{0, 0, 0}, {5, 0, 0}}}, {0, {{0, 0, 0}, {0, 5, 0}}}},
         {{3, 0, 0}, {0, 3, 0}}, 1, 0, {1, 1, 0}, {{1, 0, 0}, {0, 1, 0}},
         {{5, 0, 0}, {0, 5, 0}}},
        {"crossing lines picked on the other sides",
         {{0, {{-5, 0, 0}, {5, 0, 0}}}, {0, {{0, 5, 0}, {0, -5, 0}}}}, {{-3, 0, 0}, {0, -3, 0}},
         0.5, 0, {-0.5, -0.5, 0}, {{-0.5, 0, 0}, {0, -0.5, 0}}, {{-5, 0, 0}, {0, -5, 0}}},
        {"lines at 60 degrees", {{0, {{0, 0, 0}, {6, 0, 0}}}, {0, {{0, 0, 0}, {3, 3 * r3, 0}}}},
         {{4, 0, 0}, {1.5, 1.5 * r3, 0}}, 1, 0, {r3, 1, 0}, {{r3, 0, 0}, {r3 / 2, 1.5, 0}},
         {{6, 0, 0}, {3, 3 * r3, 0}}},
        {"lines too short: both run on to the contacts",
         {{0, {{3, 0, 0}, {6, 0, 0}}}, {0, {{0, 6, 0}, {0, 3, 0}}}}, {{4, 0, 0}, {0, 4, 0}}, 2, 0,
         {2, 2, 0}, {{2, 0, 0}, {0, 2, 0}}, {{6, 0, 0}, {0, 6, 0}}},
        {"lines away from the origin",
         {{0, {{10, 10, 0}, {15, 10, 0}}}, {0, {{10, 10, 0}, {10, 15, 0}}}},
         {{13, 10, 0}, {10, 13, 0}}, 1, 0, {11, 11, 0}, {{11, 10, 0}, {10, 11, 0}},
         {{15, 10, 0}, {10, 15, 0}}},
        {"parallel lines", {{0, {{0, 0, 0}, {10, 0, 0}}}, {0, {{0, 3, 0}, {10, 3, 0}}}},
         {{5, 0, 0}, {5, 3, 0}}, 1, -1, {}, {}, {}},
        {"a radius beyond the lines' extensions",
         {{0, {{0, 0, 0}, {5, 0, 0}}}, {0, {{0, 0, 0}, {0, 5, 0}}}}, {{3, 0, 0}, {0, 3, 0}}, 1000,
         -1, {}, {}, {}},
        {"a line and a half circle, inside",
         {{0, {{3, 0, 0}, {-2, 0, 0}}}, {1, {{3, 0, 0}, {0, 3, 0}, {-3, 0, 0}}}},
         {{1, 0, 0}, {1.5, 1.5 * r3, 0}}, 1, 0, {r3, 1, 0}, {{r3, 0, 0}, {1.5 * r3, 1.5, 0}},
         {{-2, 0, 0}, {-3, 0, 0}}},
        {"an arc first, the contact beyond its start",
         {{1, {polar(0, 0, 2, 100), polar(0, 0, 2, 135), polar(0, 0, 2, 170)}},
          {0, {{1, -3, 0}, {1, 5, 0}}}},
         {polar(0, 0, 2, 105), {1, 4, 0}}, 0.5, 0, {0.5, std::sqrt(6.0), 0},
         {{0.4, 0.8 * std::sqrt(6.0), 0}, {1, std::sqrt(6.0), 0}},
         {polar(0, 0, 2, 170), {1, 5, 0}}},
        {"an arc whose circle touches the line",
         {{0, {{-3, 0, 0}, {3, 0, 0}}}, {1, {{-1, 1, 0}, {0, 0, 0}, {1, 1, 0}}}},
         {{2, 0, 0}, polar(0, 1, 1, -30)}, 0.5, 0, {r2, 0.5, 0},
         {{r2, 0, 0}, {r2 / 1.5, 1 - 0.5 / 1.5, 0}}, {{3, 0, 0}, {-1, 1, 0}}},
        {"an arc of three spans, the fillet inside in the third",
         {{0, {{-3, -1, 0}, {3, -1, 0}}},
          {1, {polar(0, 0, 2, 0), polar(0, 0, 2, 135), polar(0, 0, 2, 270)}}},
         {{-1, -1, 0}, polar(0, 0, 2, 170)}, 0.5, 0, {-r2, -0.5, 0},
         {{-r2, -1, 0}, {-r2 * 2 / 1.5, -1 / 1.5, 0}}, {{3, -1, 0}, polar(0, 0, 2, 0)}},
        {"an arc of four spans",
         {{0, {{-3, -1, 0}, {3, -1, 0}}},
          {1, {polar(0, 0, 2, 300), polar(0, 0, 2, 100), polar(0, 0, 2, 260)}}},
         {{-1, -1, 0}, polar(0, 0, 2, 170)}, 0.5, 0, {-r2, -0.5, 0},
         {{-r2, -1, 0}, {-r2 * 2 / 1.5, -1 / 1.5, 0}}, {{3, -1, 0}, polar(0, 0, 2, 300)}},
        {"two arcs", {{1, {{2, 0, 0}, {0, 2, 0}, {-2, 0, 0}}}, {1, {{5, 0, 0}, {3, 2, 0}, {1, 0, 0}}}},
         {polar(0, 0, 2, 70), polar(3, 0, 2, 110)}, 0.5, 0, {1.5, 2, 0},
         {{1.2, 1.6, 0}, {1.8, 1.6, 0}}, {{-2, 0, 0}, {5, 0, 0}}},
        {"a line drawn as a cubic", {{2, {{0, 0, 0}, {5, 0, 0}}}, {0, {{0, 0, 0}, {0, 5, 0}}}},
         {{3, 0, 0}, {0, 3, 0}}, 1, 0, {1, 1, 0}, {{1, 0, 0}, {0, 1, 0}},
         {{5, 0, 0}, {0, 5, 0}}},
        {"a line drawn as a cubic, run on to the contact, and an arc",
         {{2, {{1, 4, 0}, {1, 5, 0}}},
          {1, {polar(0, 0, 2, 100), polar(0, 0, 2, 135), polar(0, 0, 2, 170)}}},
         {{1, 4, 0}, polar(0, 0, 2, 105)}, 0.5, 0, {0.5, std::sqrt(6.0), 0},
         {{1, std::sqrt(6.0), 0}, {0.4, 0.8 * std::sqrt(6.0), 0}},
         {{1, 5, 0}, polar(0, 0, 2, 170)}},
        {"concentric arcs further apart than the fillet's diameter",
         {{1, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}}, {1, {{3, 0, 0}, {0, 3, 0}, {-3, 0, 0}}}},
         {polar(0, 0, 1, 60), polar(0, 0, 3, 70)}, 0.5, -1, {}, {}, {}},
        {"a radius too big for the inside of the circle",
         {{0, {{-3, 0, 0}, {3, 0, 0}}}, {1, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}}},
         {{0.5, 0, 0}, polar(0, 0, 1, 60)}, 0.6, -1, {}, {}, {}},
        {"a radius beyond the circle's", {{0, {{-3, 0, 0}, {3, 0, 0}}}, {1, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}}},
         {{0.5, 0, 0}, polar(0, 0, 1, 60)}, 1.5, -1, {}, {}, {}},
    };
    (void)O;
    // The circle through three points in z = 0.
    auto circle = [](const GEO& g, double* c, double* R) {
        const double ax = g.p[0][0], ay = g.p[0][1], bx = g.p[1][0], by = g.p[1][1];
        const double cx = g.p[2][0], cy = g.p[2][1];
        const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
        const double A = ax * ax + ay * ay, B = bx * bx + by * by, C = cx * cx + cy * cy;
        c[0] = (A * (by - cy) + B * (cy - ay) + C * (ay - by)) / d;
        c[1] = (A * (cx - bx) + B * (ax - cx) + C * (bx - ax)) / d;
        c[2] = 0;
        *R = std::hypot(ax - c[0], ay - c[1]);
    };
    // Distance from p to the geometry's line or circle.
    auto off = [&](const GEO& g, const double* p) {
        if (g.arc == 1) {
            double c[3], R;
            circle(g, c, &R);
            return std::fabs(std::hypot(p[0] - c[0], p[1] - c[1]) - R);
        }
        const double dx = g.p[1][0] - g.p[0][0], dy = g.p[1][1] - g.p[0][1];
        return std::fabs((p[0] - g.p[0][0]) * dy - (p[1] - g.p[0][1]) * dx) / std::hypot(dx, dy);
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        KV_OB* in[2];
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            const GEO& g = c.g[i];
            if (g.arc == 2) {
                KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, KV_BS_GENERAL, 3, 1, 0, 0, 1);
                ASSERT_NE(bs, nullptr);
                KV_NODE* x = bs->node0;
                for (int j = 0; j < 4; ++j, x = x->next)
                    for (int k = 0; k < 3; ++k)
                        x->Pw[k] = g.p[0][k] + j / 3.0 * (g.p[1][k] - g.p[0][k]);
                kv_bs_set_box(bs);
                in[i] = kv_crv_from_bs(bs);
            } else {
                in[i] = g.arc ? kv_crv_arc_3pt(g.p[0].data(), g.p[1].data(), g.p[2].data(), 3,
                                               &status)
                              : kv_crv_line(g.p[0].data(), g.p[1].data(), 3);
            }
            ASSERT_NE(in[i], nullptr);
        }
        FLTC_WORK w{};
        for (int i = 0; i < 2; ++i) {
            w.curves[i] = in[i];
            for (int k = 0; k < 3; ++k) w.pick[i][k] = c.pick[i][k];
        }
        w.normal[2] = 1;
        w.radius = c.r;
        ASSERT_EQ(GI_FltcPrepare(&w), 0);
        // A line's working copy is the line run on at both ends by ten
        // times the diagonal of both curves' box, from parameter 0.
        for (int i = 0; i < 2; ++i) {
            if (c.g[i].arc || c.g[1 - i].arc) continue;
            double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
            for (const GEO& g : c.g)
                for (int e = 0; e < 2; ++e)
                    for (int k = 0; k < 2; ++k)
                        lo[k] = std::fmin(lo[k], g.p[e][k]), hi[k] = std::fmax(hi[k], g.p[e][k]);
            const double L = 10 * std::hypot(hi[0] - lo[0], hi[1] - lo[1]);
            const double len = Distance(c.g[i].p[0].data(), c.g[i].p[1].data());
            double d[2];
            ASSERT_EQ(kv_domain(w.work[i], d), 0);
            EXPECT_NEAR(d[0], 0, 1e-12);
            EXPECT_NEAR(d[1], 2 * L + len, 1e-9);
            for (double f : {-0.5, 0.0, 0.3, 1.0, 1.7}) {
                // Arc length from the picked line's start, from L on.
                double p[3];
                ASSERT_GE(kv_eval1_0(L + f * len, w.work[i], p), 0);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(p[k], c.g[i].p[0][k] + f * (c.g[i].p[1][k] - c.g[i].p[0][k]), 1e-9)
                        << "work " << i << " at " << f;
            }
            // And the same curve as the general extension, piece by piece.
            KV_CURVE* general = reinterpret_cast<KV_CURVE*>(kv_copy(in[i]));
            KV_SPLINE* ext[2] = {nullptr, nullptr};
            ASSERT_EQ(kv_crv_ext_line(general, L, 0, &ext[0]), 0);
            ASSERT_EQ(kv_crv_ext_line(general, L, 1, &ext[1]), 0);
            KV_CURVE* head = kv_crv_from_bs(ext[0]);
            KV_CURVE* tail = kv_crv_from_bs(ext[1]);
            KV_CURVE* joined = kv_crv_join_ends(&head, &general);
            ASSERT_NE(joined, nullptr);
            joined = kv_crv_join_ends(&joined, &tail);
            ASSERT_NE(joined, nullptr);
            kv_crv_set_start_t(0.0, joined);
            EXPECT_EQ(kv_compare(joined, w.work[i]), 0) << "work " << i;
            KV_OB* ob = joined;
            kv_delete(&ob);
        }
        // A stale centre in the record, that a step giving up without a
        // centre of its own would carry into a fillet.
        w.centre[0] = w.centre[1] = 1;
        kv_alloc_fail_at(LONG_MAX);
        ASSERT_EQ(GI_FltcFillet(&w), c.rc);
        const long fillet_allocs = kv_alloc_count();
        kv_alloc_fail_at(0);
        if (c.rc != 0) {
            GI_FltcFree(&w);
            for (KV_OB*& ob : in) kv_delete(&ob);
            continue;
        }
        kv_alloc_fail_at(LONG_MAX);
        ASSERT_EQ(GI_FltcTrim(&w), 0);
        const long trim_allocs = kv_alloc_count();
        kv_alloc_fail_at(0);
        cmdtest::ExpectPoint(w.centre, c.centre.data(), 1e-9, "centre");
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(off(c.g[i], c.centre.data()), c.r, 1e-12) << "the table's centre " << i;
            cmdtest::ExpectPoint(w.contact[i], c.contact[i].data(), 1e-9, "contact");
        }
        // The fillet: on its circle, from contact to contact, the short
        // way.
        P3 mid;
        double m = 0;
        for (int k = 0; k < 3; ++k) {
            mid[k] = 0.5 * (c.contact[0][k] + c.contact[1][k]) - c.centre[k];
            m += mid[k] * mid[k];
        }
        for (int k = 0; k < 3; ++k) mid[k] = c.centre[k] + c.r * mid[k] / std::sqrt(m);
        ExpectArc(w.arc, c.centre, c.r, c.contact[0], c.contact[1], "the fillet");
        EXPECT_LT(cmdtest::OffCurve(w.arc, mid.data()), 1e-9) << "the short arc";
        double d[2], am[3];
        ASSERT_EQ(kv_domain(w.arc, d), 0);
        ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), w.arc, am), 0);
        cmdtest::ExpectPoint(am, mid.data(), 1e-9, "the fillet's middle");
        {
            // The same spline as the three-point arc through its ends.
            P3 s, e;
            cmdtest::CurveEnds(w.arc, s.data(), e.data());
            int status = 0;
            kv_alloc_fail_at(LONG_MAX);
            KV_OB* same = kv_crv_arc_3pt(s.data(), mid.data(), e.data(), 3, &status);
            const long arc_allocs = kv_alloc_count();
            kv_alloc_fail_at(0);
            ASSERT_NE(same, nullptr);
            EXPECT_EQ(kv_compare(same, w.arc), 0);
            kv_delete(&same);
            // Lines and arcs in closed form: the arc is all the fillet
            // builds (no offsets, no intersection).
            if (c.g[0].arc != 2 && c.g[1].arc != 2) {
                EXPECT_EQ(fillet_allocs, arc_allocs) << "allocations of the fillet step";
            }
        }
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            KV_OB* kept = w.trimmed[i];
            ASSERT_NE(kept, nullptr);
            ExpectTangentAt(w.arc, kept, c.contact[i], "tangent");
            P3 s, e;
            cmdtest::CurveEnds(kept, s.data(), e.data());
            const bool fwd = Distance(s.data(), c.contact[i].data()) < 1e-9 &&
                             Distance(e.data(), c.far[i].data()) < 1e-9;
            const bool back = Distance(e.data(), c.contact[i].data()) < 1e-9 &&
                              Distance(s.data(), c.far[i].data()) < 1e-9;
            EXPECT_TRUE(fwd || back) << "kept (" << s[0] << "," << s[1] << ")-(" << e[0] << ","
                                     << e[1] << ")";
            if (c.g[i].arc != 1) {
                // The picked line's piece, and the piece it was run on by
                // apart when the contact lies beyond its end.
                const double* a = c.g[i].p[0].data();
                const double* b = c.g[i].p[1].data();
                const double len = Distance(a, b);
                double f = 0;
                for (int k = 0; k < 3; ++k) f += (c.contact[i][k] - a[k]) * (b[k] - a[k]);
                f /= len * len;
                ASSERT_EQ(kv_type(kept), KV_CURVE_ID);
                EXPECT_EQ(static_cast<KV_CURVE*>(kept)->nbs, f < 0 || f > 1 ? 2 : 1);
            }
            if (i == 1 && c.g[0].arc == 0 && c.g[1].arc == 0 &&
                static_cast<KV_CURVE*>(w.trimmed[0])->nbs == 1 &&
                static_cast<KV_CURVE*>(w.trimmed[1])->nbs == 1) {
                // Both contacts on the picked lines: each kept part is the
                // picked line's copy, cut to the contact.
                kv_alloc_fail_at(LONG_MAX);
                KV_OB* copies[2] = {kv_copy(in[0]), kv_copy(in[1])};
                const long copy_allocs = kv_alloc_count();
                kv_alloc_fail_at(0);
                for (KV_OB*& ob : copies) kv_delete(&ob);
                EXPECT_EQ(trim_allocs, copy_allocs) << "allocations of the trim step";
            }
            ASSERT_EQ(kv_domain(kept, d), 0);
            for (int j = 0; j <= 16; ++j) {
                double p[3], q[3];
                const double t = d[0] + (d[1] - d[0]) * j / 16.0;
                ASSERT_GE(kv_eval1_0(t, kept, p), 0);
                EXPECT_LT(off(c.g[i], p), 1e-9) << "on the curve, sample " << j;
                if (c.g[i].arc != 1) {
                    // A piece of the working copy, with its parameters.
                    ASSERT_GE(kv_eval1_0(t, w.work[i], q), 0);
                    cmdtest::ExpectPoint(p, q, 1e-9, "on the working copy");
                }
            }
            EXPECT_LT(cmdtest::OffCurve(kept, c.pick[i].data()), 1e-9) << "through the pick";
        }
        GI_FltcFree(&w);
        for (KV_OB*& ob : in) kv_delete(&ob);
    }
}

// Lines of two coordinates take the same closed forms: the fillet step
// builds its arc alone, and the answers are the three-coordinate ones.
TEST_F(FltcCmd, LinesOfTwoCoordinates)
{
    const double a0[2] = {0, 0}, a1[2] = {5, 0}, b1[2] = {0, 5};
    KV_OB* in[2] = {kv_crv_line(a0, a1, 2), kv_crv_line(a0, b1, 2)};
    ASSERT_NE(in[0], nullptr);
    ASSERT_NE(in[1], nullptr);
    FLTC_WORK w{};
    const double picks[2][3] = {{3, 0, 0}, {0, 3, 0}};
    for (int i = 0; i < 2; ++i) {
        w.curves[i] = in[i];
        for (int k = 0; k < 3; ++k) w.pick[i][k] = picks[i][k];
    }
    w.normal[2] = 1;
    w.radius = 1;
    ASSERT_EQ(GI_FltcPrepare(&w), 0);
    kv_alloc_fail_at(LONG_MAX);
    ASSERT_EQ(GI_FltcFillet(&w), 0);
    const long fillet_allocs = kv_alloc_count();
    kv_alloc_fail_at(0);
    ASSERT_EQ(GI_FltcTrim(&w), 0);
    const double centre[3] = {1, 1, 0}, c0[3] = {1, 0, 0}, c1[3] = {0, 1, 0};
    cmdtest::ExpectPoint(w.centre, centre, 1e-12, "centre");
    cmdtest::ExpectPoint(w.contact[0], c0, 1e-12, "contact 0");
    cmdtest::ExpectPoint(w.contact[1], c1, 1e-12, "contact 1");
    const double s = std::sqrt(0.5), mid[3] = {1 - s, 1 - s, 0};
    kv_alloc_fail_at(LONG_MAX);
    int status = 0;
    KV_OB* same = kv_crv_arc_3pt(c0, mid, c1, 3, &status);
    const long arc_allocs = kv_alloc_count();
    kv_alloc_fail_at(0);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(fillet_allocs, arc_allocs);
    kv_delete(&same);
    const double far[2][3] = {{5, 0, 0}, {0, 5, 0}};
    const double* near[2] = {c0, c1};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(w.trimmed[i], nullptr);
        EXPECT_EQ(kv_dim(w.trimmed[i]), 2);
        double e[2][3] = {{0, 0, 0}, {0, 0, 0}};
        ASSERT_EQ(kv_crv_end_pt(w.trimmed[i], 0, e[0]), 0);
        ASSERT_EQ(kv_crv_end_pt(w.trimmed[i], 1, e[1]), 0);
        cmdtest::ExpectPoint(e[0], near[i], 1e-12, "kept part's start");
        cmdtest::ExpectPoint(e[1], far[i], 1e-12, "kept part's end");
    }
    GI_FltcFree(&w);
    for (KV_OB*& ob : in) kv_delete(&ob);
}

// A join that cannot be made (here: a kernel allocation failing inside
// it, tried at every allocation of the run) adds the trimmed curves and
// the arc apart with the message; every other failure cancels with the
// document as it was, and the runs that get round it join.
TEST_F(FltcCmd, AFailedJoinAddsThePieces)
{
    Line({-5, 0, 0}, {5, 0, 0});
    Line({0, -5, 0}, {0, 5, 0});
    // (The document tells the outcome; the messages are counted on the
    // whole console afterwards.)
    int apart = 0, joined = 0, cancelled = 0, messages = 0;
    for (long n = 1; n < 100000; ++n) {
        SCOPED_TRACE(n);
        headless::AnswerNextMessageBox(IDYES);
        clicks_.assign({P3{3, 0, 0}, P3{0, 3, 0}});
        kv_alloc_fail_at(n);
        std::string text;
        const int rc = Run("fltc", "Radius\r1\rJoin\rTestClickNext\rTestClickNext\r", &text);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        if (rc == 0) {
            ++cancelled;
            EXPECT_EQ(CountHeaders(), 2);
        } else if (CountHeaders() == 3) {
            ++apart;
            EXPECT_EQ(CountHeaders(), 3);
            EXPECT_TRUE(HasCurve({1, 0, 0}, {5, 0, 0}));
            EXPECT_TRUE(HasCurve({0, 1, 0}, {0, 5, 0}));
            EXPECT_TRUE(HasCurve({1, 0, 0}, {0, 1, 0}));
            Typed({"Undo"});
        } else {
            ++joined;
            EXPECT_EQ(CountHeaders(), 1);
            EXPECT_TRUE(HasCurve({5, 0, 0}, {0, 5, 0}));
            Typed({"Undo"});
        }
        EXPECT_EQ(CountHeaders(), 2);
        EXPECT_TRUE(HasCurve({-5, 0, 0}, {5, 0, 0}));
        if (made < n) break;
    }
    EXPECT_GT(apart, 0);
    for (const auto& line : cmdtest::ConsoleLines())
        messages += std::string(line).find("Unable to join the fillet and the curves; added "
                                           "them separately.") != std::string::npos;
    EXPECT_EQ(messages, apart);
    EXPECT_GT(cancelled, 0);
    EXPECT_GT(joined, 0);
}

// The results go in before the picked curves go out: when the n-th of
// them cannot be added, the document is as it was.
TEST_F(FltcCmd, AFailedAddKeepsThePickedCurves)
{
    Line({-5, 0, 0}, {5, 0, 0});
    Line({0, -5, 0}, {0, 5, 0});
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        KvObjectFailWrap(n);
        headless::AnswerNextMessageBox(IDNO);
        std::string text;
        EXPECT_EQ(Fltc("Join\rRadius\r1\r", {3, 0, 0}, {0, 3, 0}, &text), 0) << text;
        KvObjectFailWrap(0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), 2);
        EXPECT_TRUE(HasCurve({-5, 0, 0}, {5, 0, 0}));
        EXPECT_TRUE(HasCurve({0, -5, 0}, {0, 5, 0}));
    }
    std::string text;
    EXPECT_EQ(Fltc("Radius\r1\r", {3, 0, 0}, {0, 3, 0}, &text), 1) << text;
    EXPECT_EQ(CountHeaders(), 3);
}

// The steps on fixed records with each kernel allocation failing in turn:
// a failure is answered with nothing left in the record, else the clean
// result; LeakSanitizer sees the rest.
TEST_F(FltcCmd, AllocationFailureSweep)
{
    int status = 0;
    const double a0[3] = {-5, 0, 0}, a1[3] = {5, 0, 0};
    const double c0[3] = {-2, 0.5, 0}, c1[3] = {0, 2.5, 0}, c2[3] = {2, 0.5, 0};
    const double b0[3] = {0, -5, 0}, b1[3] = {0, 5, 0};
    KV_OB* line = kv_crv_line(a0, a1, 3);
    KV_OB* arc = kv_crv_arc_3pt(c0, c1, c2, 3, &status);
    KV_OB* upright = kv_crv_line(b0, b1, 3);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(arc, nullptr);
    ASSERT_NE(upright, nullptr);
    // A line and an arc, and two lines.
    for (const auto& [r, second] : {std::pair{0.0, arc}, std::pair{0.5, arc}, std::pair{0.5, upright}}) {
        SCOPED_TRACE(r);
        SCOPED_TRACE(second == arc ? "arc" : "two lines");
        auto fresh = [&, r = r, second = second](FLTC_WORK* w) {
            *w = FLTC_WORK{};
            w->curves[0] = line;
            w->curves[1] = second;
            const double pa[3] = {4, 0, 0}, pb[3] = {1.5, 2.2, 0}, pc[3] = {0, 3, 0};
            for (int k = 0; k < 3; ++k)
                w->pick[0][k] = pa[k], w->pick[1][k] = second == arc ? pb[k] : pc[k];
            w->normal[2] = 1;
            w->radius = r;
        };
        auto run = [&, r = r](FLTC_WORK* w) {
            int rc = GI_FltcPrepare(w);
            if (rc != 0) {
                EXPECT_EQ(w->work[0], nullptr);
                EXPECT_EQ(w->work[1], nullptr);
                return rc;
            }
            rc = r > 0 ? GI_FltcFillet(w) : GI_FltcCorner(w);
            if (rc == 0) rc = GI_FltcTrim(w);
            return rc;
        };
        FLTC_WORK clean;
        fresh(&clean);
        ASSERT_EQ(run(&clean), 0);
        int failures = 0;
        for (long n = 1; n < 100000; ++n) {
            FLTC_WORK w;
            fresh(&w);
            kv_alloc_fail_at(n);
            const int rc = run(&w);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            if (rc == 0) {
                for (int i = 0; i < 2; ++i)
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(w.contact[i][k], clean.contact[i][k], 1e-12) << n;
                ASSERT_NE(w.trimmed[0], nullptr);
                ASSERT_NE(w.trimmed[1], nullptr);
                EXPECT_EQ(kv_compare(w.trimmed[0], clean.trimmed[0]), 0) << n;
                EXPECT_EQ(kv_compare(w.trimmed[1], clean.trimmed[1]), 0) << n;
                EXPECT_EQ(kv_compare(w.arc, clean.arc), 0) << n;
            } else {
                ++failures;
            }
            GI_FltcFree(&w);
            if (made < n) break;
        }
        EXPECT_GT(failures, 0);
        GI_FltcFree(&clean);
    }
    kv_delete(&line);
    kv_delete(&arc);
    kv_delete(&upright);
}

}  // namespace

}  // namespace gi_fltc_test
