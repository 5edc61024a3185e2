// align, flatten, cxtnd and xtndb in the running program against closed
// forms: a semicircle carried onto new ends (the similarity written out),
// a stretch of an arc replaced by its chord with head and tail unchanged,
// extensions by a line, along the end's circle and carrying a cubic's end
// span on (the Bernstein form past 1), up to a curve and to a face, on an
// open and a closed curve, the remembered answers, a line on a plane face
// extended to both edges; one Undo each, cancels change nothing, a failed
// add keeps the picked curve.
#include "commands/pick_fixture.h"
#include "document/kvobject.h"
#include "gi/gi_align.h"
#include "gi/gi_util.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_ext.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_plane_face.h"
#include "kv/intersect/face/kv_x_ob_ob.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gi_align_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::Distance;
using cmdtest::HasCurve;
using cmdtest::NewestObject;
using cmdtest::OffCurve;
using P3 = std::array<double, 3>;

class AlignCmd : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
    static HEADER* Line(const P3& a, const P3& b)
    {
        HEADER* h = Wrap(kv_crv_line(a.data(), b.data(), 3));
        EXPECT_NE(h, nullptr);
        return h;
    }
    // The arc of radius R about the origin in z = 0 from angle a0 to a1.
    static HEADER* Arc(double R, double a0, double a1)
    {
        const double am = 0.5 * (a0 + a1);
        const P3 s = {R * std::cos(a0), R * std::sin(a0), 0}, m = {R * std::cos(am), R * std::sin(am), 0},
                 e = {R * std::cos(a1), R * std::sin(a1), 0};
        int status = 0;
        HEADER* h = Wrap(kv_crv_arc_3pt(s.data(), m.data(), e.data(), 3, &status));
        EXPECT_NE(h, nullptr);
        return h;
    }
    // The planar rectangle with corner O spanned by U and V (lengths kept).
    void Rect(const P3& O, const P3& U, const P3& V)
    {
        double pts[15];
        for (int i = 0; i < 5; ++i) {
            const int c = i % 4;
            const double su = (c == 1 || c == 2) ? 1 : 0, sv = c >= 2 ? 1 : 0;
            for (int k = 0; k < 3; ++k) pts[3 * i + k] = O[k] + su * U[k] + sv * V[k];
        }
        KV_CURVE* crv = nullptr;
        ASSERT_EQ(kv_polyline(5, pts, &crv), 0);
        const double N[3] = {U[1] * V[2] - U[2] * V[1], U[2] * V[0] - U[0] * V[2],
                             U[0] * V[1] - U[1] * V[0]};
        KV_FACE* f = kv_bld_planar_face(&crv, O.data(), N, U.data(), V.data());
        ASSERT_NE(f, nullptr);
        ASSERT_NE(Wrap(f), nullptr);
        RunUntilIdle();
    }
    int Cmd(const char* command, const std::vector<P3>& clicks, const std::string& typed,
            std::string* text)
    {
        return RunWithClicks(command, clicks, typed, text);
    }
    // HasCurve over the curves alone (faces lie beside them here).
    static bool HasCurveBeside(const P3& a, const P3& b, double tol = 1e-9)
    {
        for (HEADER* h = FirstHeader; h; h = h->next) {
            KV_OB* ob = GetObjectKvObject(h);
            if (!ob || kv_type(ob) != KV_CURVE_ID) continue;
            P3 s, e;
            cmdtest::CurveEnds(ob, s.data(), e.data());
            if ((Distance(s.data(), a.data()) < tol && Distance(e.data(), b.data()) < tol) ||
                (Distance(s.data(), b.data()) < tol && Distance(e.data(), a.data()) < tol))
                return true;
        }
        return false;
    }
    static std::vector<P3> Samples(KV_OB* ob, int n)
    {
        double d[2];
        EXPECT_EQ(kv_domain(ob, d), 0);
        std::vector<P3> out;
        for (int i = 0; i <= n; ++i) {
            P3 p;
            cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * i / n, p.data());
            out.push_back(p);
        }
        return out;
    }
};

// The cubic with control points cv (4 x 3) at u, also past [0, 1].
P3 Bernstein(const double* cv, double u)
{
    const double w[4] = {(1 - u) * (1 - u) * (1 - u), 3 * u * (1 - u) * (1 - u), 3 * u * u * (1 - u),
                         u * u * u};
    P3 p = {0, 0, 0};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) p[k] += w[i] * cv[3 * i + k];
    return p;
}

TEST_F(AlignCmd, AlignCarriesTheEndsOntoTheNewPoints)
{
    // The semicircle of radius 1 from (1, 0) to (-1, 0) onto (0, 0)-(0, 4):
    // twice as large, turned a quarter.  Picked near its start, f(x, y) =
    // (2y, 2 - 2x); picked near its end the ends swap, f = (-2y, 2 + 2x).
    struct CASE {
        const char* what;
        P3 pick;
        std::function<P3(const P3&)> f;
    } cases[] = {
        {"picked near the start", {std::cos(0.3), std::sin(0.3), 0},
         [](const P3& p) { return P3{2 * p[1], 2 - 2 * p[0], 2 * p[2]}; }},
        {"picked near the end", {std::cos(2.9), std::sin(2.9), 0},
         [](const P3& p) { return P3{-2 * p[1], 2 + 2 * p[0], 2 * p[2]}; }},
    };
    HEADER* h = Arc(1, 0, M_PI);
    KV_OB* arc = GetObjectKvObject(h);
    const std::vector<P3> before = Samples(arc, 32);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        ASSERT_EQ(Cmd("qmalign", {c.pick}, "@0,0,0\r0,4,0\r", &text), 1) << text;
        cmdtest::ExpectPrompts(text,
                               "Select curve near start|New curve's starting point|New curve's end point");
        ASSERT_EQ(CountHeaders(), 2);
        const std::vector<P3> after = Samples(NewestObject(), 32);
        for (size_t i = 0; i < after.size(); ++i)
            cmdtest::ExpectPoint(after[i].data(), c.f(before[i]).data(), 1e-12, "sample");
        EXPECT_TRUE(HasCurve({1, 0, 0}, {-1, 0, 0}, 1e-12)) << "the picked curve stays";
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), 1);
    }
    // Out of the plane: onto (0, 0, 0)-(0, 0, 2), the same size; each
    // point keeps its distances to the ends.
    std::string text;
    ASSERT_EQ(Cmd("qmalign", {cases[0].pick}, "@0,0,0\r0,0,2\r", &text), 1) << text;
    const std::vector<P3> up = Samples(NewestObject(), 32);
    const P3 S = {1, 0, 0}, E = {-1, 0, 0}, S1 = {0, 0, 0}, E1 = {0, 0, 2};
    cmdtest::ExpectPoint(up.front().data(), S1.data(), 1e-12, "start");
    cmdtest::ExpectPoint(up.back().data(), E1.data(), 1e-12, "end");
    for (size_t i = 0; i < up.size(); ++i) {
        EXPECT_NEAR(Distance(up[i].data(), S1.data()), Distance(before[i].data(), S.data()), 1e-12);
        EXPECT_NEAR(Distance(up[i].data(), E1.data()), Distance(before[i].data(), E.data()), 1e-12);
    }
    Typed({"Undo"});
    // Cancels at each prompt; a closed curve has no segment to map.
    for (const char* typed : {"@!\r", "@0,0,0\r!\r", "!\r"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(Cmd("qmalign", {cases[0].pick}, typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), 1);
    }
    FreeAllObjects();
    int status = 0;
    const P3 a = {3, 0, 0}, b = {0, 3, 0}, c = {-3, 0, 0};
    ASSERT_NE(Wrap(kv_crv_circle_3pt(a.data(), b.data(), c.data(), 3, &status)), nullptr);
    EXPECT_EQ(Cmd("qmalign", {a}, "@0,0,0\r0,4,0\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_EQ(FindCommand("qmalign")->handler, align);
    EXPECT_NE(FindCommand("Align")->handler, align) << "the application's own";
}

TEST_F(AlignCmd, FlattenReplacesTheStretchByItsChord)
{
    // The half circle of radius 2; the stretch between the clicks near 45
    // and 135 degrees goes.  The points are picked on the curve, so the
    // chord's ends are read from the result and checked to lie on the
    // circle under the clicks.
    const double r = std::sqrt(2.0);
    Arc(2, 0, M_PI);
    std::string text;
    ASSERT_EQ(Cmd("flatten", {{0, 2, 0}, {r, r, 0}, {-r, r, 0}}, "@@@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Start of flat region|End of flat region");
    ASSERT_EQ(CountHeaders(), 1) << "replaced";
    KV_OB* got = NewestObject();
    ASSERT_EQ(kv_type(got), KV_CURVE_ID);
    auto* crv = static_cast<KV_CURVE*>(got);
    ASSERT_EQ(crv->nbs, 3) << "head, chord, tail";
    P3 s, e, P, Q;
    cmdtest::CurveEnds(got, s.data(), e.data());
    cmdtest::ExpectPoint(s.data(), P3{2, 0, 0}.data(), 1e-12, "start");
    cmdtest::ExpectPoint(e.data(), P3{-2, 0, 0}.data(), 1e-12, "end");
    cmdtest::CurveEnds(crv->bs0->next, P.data(), Q.data());
    EXPECT_NEAR(Distance(P.data(), P3{r, r, 0}.data()), 0, 0.05) << "under the click";
    EXPECT_NEAR(Distance(Q.data(), P3{-r, r, 0}.data()), 0, 0.05) << "under the click";
    EXPECT_NEAR(Distance(P.data(), P3{0, 0, 0}.data()), 2, 1e-12);
    EXPECT_NEAR(Distance(Q.data(), P3{0, 0, 0}.data()), 2, 1e-12);
    // Head and tail unchanged: the arc outside [P, Q] is on the result;
    // the chord between them; nothing else.
    const double aP = std::atan2(P[1], P[0]), aQ = std::atan2(Q[1], Q[0]);
    for (int i = 0; i <= 20; ++i) {
        const double ah = aP * i / 20, at = aQ + (M_PI - aQ) * i / 20;
        const P3 head = {2 * std::cos(ah), 2 * std::sin(ah), 0}, tail = {2 * std::cos(at), 2 * std::sin(at), 0};
        EXPECT_LT(OffCurve(got, head.data()), 1e-9) << i;
        EXPECT_LT(OffCurve(got, tail.data()), 1e-9) << i;
        P3 chord;
        for (int k = 0; k < 3; ++k) chord[k] = P[k] + (Q[k] - P[k]) * i / 20;
        EXPECT_LT(OffCurve(got, chord.data()), 1e-9) << i;
    }
    for (const P3& p : Samples(got, 200)) {
        const bool onCircle = std::fabs(Distance(p.data(), P3{0, 0, 0}.data()) - 2) < 1e-9 &&
                              (std::atan2(p[1], p[0]) <= aP + 1e-9 || std::atan2(p[1], p[0]) >= aQ - 1e-9);
        const double cross = (Q[0] - P[0]) * (p[1] - P[1]) - (Q[1] - P[1]) * (p[0] - P[0]);
        const bool onChord = std::fabs(cross) < 1e-9 && p[0] <= P[0] + 1e-9 && p[0] >= Q[0] - 1e-9;
        EXPECT_TRUE(onCircle || onChord) << p[0] << "," << p[1];
    }
    Typed({"Undo"});
    EXPECT_TRUE(HasCurve({2, 0, 0}, {-2, 0, 0}));
    EXPECT_LT(OffCurve(NewestObject(), P3{0, 2, 0}.data()), 1e-9) << "the arc is back";
    // The same point twice, cancels: "*Cancel*" alone, the arc kept.
    struct CANCEL {
        std::vector<P3> clicks;
        const char* typed;
    } cancels[] = {
        {{{0, 2, 0}, {r, r, 0}, {r, r, 0}}, "@@@"},
        {{{0, 2, 0}, {r, r, 0}}, "@@!\r"},
        {{}, "!\r"},
    };
    for (const CANCEL& c : cancels) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Cmd("flatten", c.clicks, c.typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(text.find("Unable"), std::string::npos) << text;
        ASSERT_EQ(CountHeaders(), 1);
        EXPECT_LT(OffCurve(NewestObject(), P3{0, 2, 0}.data()), 1e-9);
    }
    // The result goes in before the picked curve goes out: a failed add
    // keeps the arc.
    KvObjectFailWrap(1);
    EXPECT_EQ(Cmd("flatten", {{0, 2, 0}, {r, r, 0}, {-r, r, 0}}, "@@@", &text), 0) << text;
    KvObjectFailWrap(0);
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_LT(OffCurve(NewestObject(), P3{0, 2, 0}.data()), 1e-9);
    // The codes, on the arc's own parameters.
    KV_OB* arc = NewestObject();
    double d[2];
    ASSERT_EQ(kv_domain(arc, d), 0);
    const double mid = 0.5 * (d[0] + d[1]);
    struct CODE {
        KV_OB* curve;
        double t1, t2;
        int rc;
    } codes[] = {
        {nullptr, d[0], d[1], -1},
        {arc, mid, mid, -2},
        {arc, mid, mid + 5e-11, -2},
        {arc, d[0] + 5e-11, d[0], -2},
        {arc, mid, mid + 1e-6 * (d[1] - d[0]), -4},
        {arc, d[1], d[0], 0},
        {arc, d[0] + 5e-11, d[1] - 5e-11, 0},
    };
    for (const CODE& c : codes) {
        SCOPED_TRACE(std::to_string(c.t1) + " " + std::to_string(c.t2));
        KV_OB* out = nullptr;
        EXPECT_EQ(GI_FlattenCurve(c.curve, c.t1, c.t2, &out), c.rc);
        EXPECT_EQ(out != nullptr, c.rc == 0);
        if (out) {
            P3 a, b;
            cmdtest::CurveEnds(out, a.data(), b.data());
            EXPECT_LT(Distance(a.data(), P3{2, 0, 0}.data()), 1e-12);
            EXPECT_LT(Distance(b.data(), P3{-2, 0, 0}.data()), 1e-12);
            // From end to end: the chord alone.
            EXPECT_EQ(static_cast<KV_CURVE*>(out)->nbs, 1);
            EXPECT_LT(OffCurve(out, P3{0, 0, 0}.data()), 1e-12);
            kv_delete(&out);
        }
    }
    EXPECT_EQ(FindCommand("flatten")->handler, flatten);
}

// GI_FlattenCurve with each kernel allocation failing in turn: a code with
// nothing handed out, or the clean result; the input unchanged either way;
// LeakSanitizer sees the rest.  A middle stretch (head, chord, tail) and
// one from the start (chord, tail).
TEST_F(AlignCmd, FlattenUnderFailures)
{
    int status = 0;
    const P3 s = {2, 0, 0}, m = {0, 2, 0}, e = {-2, 0, 0};
    KV_OB* arc = kv_crv_arc_3pt(s.data(), m.data(), e.data(), 3, &status);
    ASSERT_NE(arc, nullptr);
    KV_OB* keep = kv_copy(arc);
    ASSERT_NE(keep, nullptr);
    double d[2];
    ASSERT_EQ(kv_domain(arc, d), 0);
    const double w = d[1] - d[0];
    for (const auto& [t1, t2] : {std::pair{d[0] + 0.25 * w, d[0] + 0.75 * w}, std::pair{d[0], d[0] + 0.5 * w}}) {
        SCOPED_TRACE(t1);
        KV_OB* clean = nullptr;
        ASSERT_EQ(GI_FlattenCurve(arc, t1, t2, &clean), 0);
        int failures = 0;
        for (long k = 1; k < 100000; ++k) {
            KV_OB* out = nullptr;
            kv_alloc_fail_at(k);
            const int rc = GI_FlattenCurve(arc, t1, t2, &out);
            const long made = kv_alloc_count();
            kv_alloc_fail_at(0);
            if (rc == 0) {
                ASSERT_NE(out, nullptr) << k;
                EXPECT_EQ(kv_compare(out, clean), 0) << k;
                kv_delete(&out);
            } else {
                ++failures;
                EXPECT_TRUE(rc == -1 || rc == -3) << rc << " at " << k;
                EXPECT_EQ(out, nullptr) << k;
            }
            EXPECT_EQ(kv_compare(arc, keep), 0) << "input changed at " << k;
            if (made < k) break;
        }
        EXPECT_GT(failures, 0);
        kv_delete(&clean);
    }
    kv_delete(&arc);
    kv_delete(&keep);
}

TEST_F(AlignCmd, CxtndByALength)
{
    // The answers kept from the tests before set as a first run finds
    // them: a line of 1.0, joined.
    Line({0, 0, 0}, {4, 0, 0});
    std::string text;
    headless::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(Cmd("cxtnd", {{3.5, 0, 0}}, "@Line\r1\r", &text), 1) << text;
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), 1);
    headless::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(Cmd("cxtnd", {{3.5, 0, 0}}, "@\r\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Shape of extension?|Length<1>");
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Join extension?");
    EXPECT_EQ(headless::MessageBoxLog().back().type & MB_DEFBUTTON2, 0u) << "Yes proposed";
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_TRUE(HasCurve({0, 0, 0}, {5, 0, 0}));
    Typed({"Undo"});
    EXPECT_TRUE(HasCurve({0, 0, 0}, {4, 0, 0}));
    // At the start, not joined: the extension alone, the line kept.
    headless::AnswerNextMessageBox(IDNO);
    ASSERT_EQ(Cmd("qmcxtnd", {{0.5, 0, 0}}, "@\r2\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 2);
    EXPECT_TRUE(HasCurve({-2, 0, 0}, {0, 0, 0}));
    EXPECT_TRUE(HasCurve({0, 0, 0}, {4, 0, 0}));
    Typed({"Undo"});
    // At the start and joined: one curve from (-2, 0) (the length is
    // remembered).
    headless::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(Cmd("cxtnd", {{0.5, 0, 0}}, "@\r\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Length<2>");
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_TRUE(HasCurve({-2, 0, 0}, {4, 0, 0}));
    Typed({"Undo"});
    // A cancel at the object to extend to changes nothing.
    EXPECT_EQ(Cmd("cxtnd", {{3.5, 0, 0}}, "@\rtoObject\r!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_TRUE(HasCurve({0, 0, 0}, {4, 0, 0}));
    FreeAllObjects();

    // Arc: on along the circle of radius 2 by 1 (half a radian).
    Arc(2, 0, M_PI / 2);
    headless::AnswerNextMessageBox(IDNO);
    ASSERT_EQ(Cmd("cxtnd", {{2 * std::cos(1.4), 2 * std::sin(1.4), 0}}, "@Arc\r1\r", &text), 1)
        << text;
    ASSERT_EQ(CountHeaders(), 2);
    KV_OB* ext = NewestObject();
    for (const P3& p : Samples(ext, 32)) EXPECT_NEAR(Distance(p.data(), P3{0, 0, 0}.data()), 2, 1e-9);
    const double a = M_PI / 2 + 0.5;
    EXPECT_TRUE(HasCurve({0, 2, 0}, {2 * std::cos(a), 2 * std::sin(a), 0}, 1e-9));
    Typed({"Undo"});
    // The answers are remembered: Arc and No again, length 1.
    headless::AnswerNextMessageBox(IDNO);
    ASSERT_EQ(Cmd("cxtnd", {{2 * std::cos(1.4), 2 * std::sin(1.4), 0}}, "@\r\r", &text), 1) << text;
    EXPECT_NE(headless::MessageBoxLog().back().type & MB_DEFBUTTON2, 0u) << "No proposed";
    EXPECT_TRUE(HasCurve({0, 2, 0}, {2 * std::cos(a), 2 * std::sin(a), 0}, 1e-9));
    Typed({"Undo"});
    FreeAllObjects();

    // Smooth: the cubic's polynomial carried on to u* = 1 + L / |Q'(1)|.
    const double cv[12] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 1, 0};
    KV_SPLINE* bs = nullptr;
    ASSERT_EQ(GK_ConvertBezierToKV_SPLINE(3, 0, 4, cv, &bs), 0);
    ASSERT_NE(Wrap(bs), nullptr);
    headless::AnswerNextMessageBox(IDNO);
    ASSERT_EQ(Cmd("cxtnd", {Bernstein(cv, 0.95)}, "@Smooth\r1.5\r", &text), 1) << text;
    ext = NewestObject();
    const double speed = 3 * std::hypot(cv[9] - cv[6], cv[10] - cv[7]);
    const double ustar = 1 + 1.5 / speed;
    P3 s, e;
    cmdtest::CurveEnds(ext, s.data(), e.data());
    cmdtest::ExpectPoint(s.data(), P3{4, 1, 0}.data(), 1e-12, "starts at the end");
    cmdtest::ExpectPoint(e.data(), Bernstein(cv, ustar).data(), 1e-9, "ends at the closed form");
    for (int i = 0; i <= 16; ++i)
        EXPECT_LT(OffCurve(ext, Bernstein(cv, 1 + (ustar - 1) * i / 16).data()), 1e-9) << i;
    // G1 (here C1) at the join: the extension leaves along Q'(1).
    double d[2], p[3], T[3];
    ASSERT_EQ(kv_domain(ext, d), 0);
    ASSERT_GE(kv_eval1_tan(d[0], ext, p, T), 0);
    EXPECT_NEAR(T[0], (cv[9] - cv[6]) * 3 / speed, 1e-9);
    EXPECT_NEAR(T[1], (cv[10] - cv[7]) * 3 / speed, 1e-9);
    Typed({"Undo"});
    // Cancels at the shape and the length.
    for (const char* typed : {"@!\r", "@\r!\r"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(Cmd("cxtnd", {Bernstein(cv, 0.95)}, typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), 1);
    }
    EXPECT_EQ(FindCommand("cxtnd")->handler, cxtnd);
}

TEST_F(AlignCmd, CxtndToAnObjectAndOnAClosedCurve)
{
    // Up to a line: (0, 0)-(4, 0) on to x = 7, joined.
    Line({0, 0, 0}, {4, 0, 0});
    Line({7, -2, 0}, {7, 2, 0});
    std::string text;
    headless::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(Cmd("cxtnd", {{3.5, 0, 0}, {7, 1, 0}}, "@Line\rtoObject\r@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Object to extend to");
    ASSERT_EQ(CountHeaders(), 2);
    EXPECT_TRUE(HasCurve({0, 0, 0}, {7, 0, 0}, 1e-9));
    Typed({"Undo"});
    EXPECT_TRUE(HasCurve({0, 0, 0}, {4, 0, 0}));
    // A failed add keeps the picked curve.
    KvObjectFailWrap(1);
    headless::AnswerNextMessageBox(IDYES);
    EXPECT_EQ(Cmd("cxtnd", {{3.5, 0, 0}, {7, 1, 0}}, "@Line\rtoObject\r@", &text), 0) << text;
    KvObjectFailWrap(0);
    EXPECT_EQ(CountHeaders(), 2);
    EXPECT_TRUE(HasCurve({0, 0, 0}, {4, 0, 0}));
    FreeAllObjects();

    // Smoothly up to the line x = 6: the end on it and on the cubic's
    // polynomial past u = 1 (x = 3u, y = 1.5 u (1 - u): at u = 2).  Then
    // up to the plane x = 6, where the kernel intersects curves with faces.
    const double cv[12] = {0, 0, 0, 1, 0.5, 0, 2, 0.5, 0, 3, 0, 0};
    KV_SPLINE* bs = nullptr;
    ASSERT_EQ(GK_ConvertBezierToKV_SPLINE(3, 0, 4, cv, &bs), 0);
    ASSERT_NE(Wrap(bs), nullptr);
    KV_OB* cubic = NewestObject();
    Line({6, -6, 0}, {6, 4, 0});
    headless::AnswerNextMessageBox(IDNO);
    ASSERT_EQ(Cmd("cxtnd", {Bernstein(cv, 0.95), {6, 3, 0}}, "@Smooth\rtoObject\r@", &text), 1)
        << text;
    ASSERT_EQ(CountHeaders(), 3);
    P3 s, e;
    cmdtest::CurveEnds(NewestObject(), s.data(), e.data());
    cmdtest::ExpectPoint(s.data(), P3{3, 0, 0}.data(), 1e-12, "starts at the end");
    cmdtest::ExpectPoint(e.data(), Bernstein(cv, 2).data(), 1e-6, "on the line and the polynomial");
    for (int i = 0; i <= 8; ++i)
        EXPECT_LT(OffCurve(NewestObject(), Bernstein(cv, 1 + i / 8.0).data()), 1e-6) << i;
    Typed({"Undo"});
    FreeAllObjects();
    bs = nullptr;
    ASSERT_EQ(GK_ConvertBezierToKV_SPLINE(3, 0, 4, cv, &bs), 0);
    ASSERT_NE(Wrap(bs), nullptr);
    cubic = NewestObject();
    Rect({6, -6, -3}, {0, 10, 0}, {0, 0, 6});
    int count = 0;
    double* pts = nullptr;
    KV_OB* res = nullptr;
    const int xrc = kv_x_ob_ob(cubic, NewestObject(), &count, &pts, &res);
    kv_release(pts);
    if (res) kv_delete(&res);
    headless::AnswerNextMessageBox(IDNO);
    const int rc = Cmd("cxtnd", {Bernstein(cv, 0.95), {6, 3, 0}}, "@Smooth\rtoObject\r@", &text);
    // The cubic itself stops short of the face: no crossing before the
    // extension, the extension ends on the plane.
    EXPECT_LT(xrc, 0);
    ASSERT_EQ(rc, 1) << text;
    cmdtest::CurveEnds(NewestObject(), s.data(), e.data());
    cmdtest::ExpectPoint(e.data(), Bernstein(cv, 2).data(), 1e-6, "on the plane");
    FreeAllObjects();

    // A closed curve: extended at its seam by a length; refused up to an
    // object.
    int status = 0;
    const P3 a = {3, 0, 0}, b = {0, 3, 0}, c = {-3, 0, 0};
    ASSERT_NE(Wrap(kv_crv_circle_3pt(a.data(), b.data(), c.data(), 3, &status)), nullptr);
    KV_OB* circle = NewestObject();
    double d[2], S[3], T[3];
    ASSERT_EQ(kv_domain(circle, d), 0);
    ASSERT_GE(kv_eval1_tan(d[0], circle, S, T), 0);
    headless::AnswerNextMessageBox(IDNO);
    ASSERT_EQ(Cmd("cxtnd", {b}, "@Line\r1\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 2);
    EXPECT_TRUE(HasCurve({S[0], S[1], S[2]}, {S[0] - T[0], S[1] - T[1], S[2] - T[2]}, 1e-9));
    Typed({"Undo"});
    Line({5, -2, 0}, {5, 2, 0});
    EXPECT_EQ(Cmd("cxtnd", {b, {5, 1, 0}}, "@Line\rtoObject\r@", &text), 0);
    EXPECT_NE(text.find("Unable to create extension."), std::string::npos) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 2);
}

TEST_F(AlignCmd, XtndbReachesTheFaceBoundary)
{
    Rect({0, 0, 0}, {10, 0, 0}, {0, 4, 0});
    Line({3, 2, 0}, {6, 2, 0});
    std::string text;
    // Cancels change nothing.
    for (const char* typed : {"!\r", "@!\r"}) {
        EXPECT_EQ(Cmd("xtndb", {{4.5, 2, 0}}, typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), 2);
    }
    // A curve above the face (its ends over the inside, off the surface):
    // the debug line and the message, nothing changed.
    Line({3, 3, 2}, {6, 3, 2});
    EXPECT_EQ(Cmd("xtndb", {{4.5, 3, 2}, {10, 1, 0}}, "@@", &text), 0);
    EXPECT_NE(text.find("Debug Info: Kv_extend_crv_face_bnd="), std::string::npos) << text;
    EXPECT_NE(text.find("(gi_crv line 1458)"), std::string::npos) << text;
    EXPECT_NE(text.find("Unable to extend curve to face's boundary"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 3);
    EXPECT_TRUE(HasCurveBeside({3, 3, 2}, {6, 3, 2}));
    EXPECT_EQ(FindCommand("xtndb")->handler, xtndb);
    // A line inside the rectangle reaches both of its edges, the picked
    // curve replaced.
    ASSERT_EQ(Cmd("xtndb", {{4.5, 2, 0}, {10, 1, 0}}, "@@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 3) << "replaced";
    EXPECT_TRUE(HasCurveBeside({0, 2, 0}, {10, 2, 0}, 1e-6)) << text;
    EXPECT_FALSE(HasCurveBeside({3, 2, 0}, {6, 2, 0}));
    Typed({"Undo"});
    EXPECT_TRUE(HasCurveBeside({3, 2, 0}, {6, 2, 0}));
    // A failed add keeps the picked curve.
    KvObjectFailWrap(1);
    EXPECT_EQ(Cmd("xtndb", {{4.5, 2, 0}, {10, 1, 0}}, "@@", &text), 0) << text;
    KvObjectFailWrap(0);
    EXPECT_TRUE(HasCurveBeside({3, 2, 0}, {6, 2, 0}));
    EXPECT_EQ(CountHeaders(), 3);
}

}  // namespace

}  // namespace gi_align_test
