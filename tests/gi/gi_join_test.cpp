// join typed and clicked into the running program: curves meeting, curves
// a little apart (asked above the coarse tolerance, joined at the midpoint
// of their ends), a triangle closing by itself, a repeated pick, two faces
// into one shell with a shared edge, the cancels, and one undo step.
#include "gi/gi_join.h"
#include "commands/pick_fixture.h"
#include "document/kvobject.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace gi_join_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

class JoinCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        if (HasFatalFailure()) return;
        old_delete_ = GI_SetDeleteInput(0);
        RegisterTransparentCommand("JoinClickNext", JoinClickNext);
    }
    void TearDown() override
    {
        GI_SetDeleteInput(old_delete_);
        GI_EndAction();
        PickTest::TearDown();
    }
    // The next click; the last one arms the kernel's allocation failure
    // at arm_ (when set).
    static int JoinClickNext()
    {
        if (clicks_.size() == 1 && arm_ != 0) kv_alloc_fail_at(arm_);
        return ClickNext();
    }
    // The clicks in Top, one per "JoinClickNext" in the typed text ("@").
    int Join(const std::vector<P3>& clicks, const std::string& typed, std::string* text)
    {
        clicks_.assign(clicks.begin(), clicks.end());
        std::string t;
        for (char c : typed) t += c == '@' ? std::string("JoinClickNext\r") : std::string(1, c);
        return Run("join", t.c_str(), text);
    }
    static inline long arm_ = 0;
    static KV_OB* Line(const P3& a, const P3& b)
    {
        KV_OB* ob = kv_bs_line(a.data(), b.data(), 3);
        EXPECT_NE(Wrap(ob), nullptr);
        return ob;
    }
    // A unit square face in the xy plane from (x, 0).
    static KV_OB* Square(double x)
    {
        const double k[2] = {0, 1};
        const double pts[12] = {x, 0, 0, x + 1, 0, 0, x, 1, 0, x + 1, 1, 0};
        int status = 0;
        KV_SURFACE* srf = kv_bld_srf_data(1, 1, k, 1, 1, k, 0, 0, pts, 3, 0, &status);
        EXPECT_NE(srf, nullptr);
        KV_OB* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
        EXPECT_NE(Wrap(face), nullptr);
        return face;
    }
    static int Asked(const char* text)
    {
        int n = 0;
        for (const auto& r : headless::MessageBoxLog()) n += r.text == text;
        return n;
    }
    int old_delete_ = 0;
};

void ExpectEnds(KV_OB* ob, const P3& a, const P3& b, double tol)
{
    P3 s, e;
    cmdtest::CurveEnds(ob, s.data(), e.data());
    const bool same = cmdtest::Distance(s.data(), a.data()) < tol && cmdtest::Distance(e.data(), b.data()) < tol;
    const bool swapped = cmdtest::Distance(s.data(), b.data()) < tol && cmdtest::Distance(e.data(), a.data()) < tol;
    EXPECT_TRUE(same || swapped) << s[0] << " " << s[1] << " / " << e[0] << " " << e[1];
}


TEST_F(JoinCmd, LinesMeetingBecomeOneCurve)
{
    Line({0, 0, 0}, {5, 0, 0});
    Line({5, 0, 0}, {5, 5, 0});
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Join({{2, 0, 0}, {5, 2, 0}}, "@@\r", &text), 1) << text;
    EXPECT_EQ(CountHeaders(), before - 1) << "the inputs go whatever the setting";
    KV_OB* crv = NewestObject();
    ExpectEnds(crv, {0, 0, 0}, {5, 5, 0}, 1e-12);
    EXPECT_LT(cmdtest::OffCurve(crv, std::array<double, 3>{5, 0, 0}.data()), 1e-12);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before) << "one undo step";
    EXPECT_TRUE(cmdtest::HasCurve({0, 0, 0}, {5, 0, 0}));
}

TEST_F(JoinCmd, NearEndsAskAboveTheCoarseTolerance)
{
    struct CASE {
        double gap;
        bool asked;
    };
    double y = -14;
    for (const CASE c : {CASE{0.05, true}, CASE{0.005, false}}) {
        SCOPED_TRACE(c.gap);
        y += 7;
        Line({0, y, 0}, {5, y, 0});
        Line({5 + c.gap, y, 0}, {5 + c.gap, y + 5, 0});
        const int asked = Asked("Do you want to join these curves?");
        if (c.asked) headless::AnswerNextMessageBox(IDYES);
        std::string text;
        ASSERT_EQ(Join({{2, y, 0}, {5 + c.gap, y + 2, 0}}, "@@\r", &text), 1) << text;
        EXPECT_EQ(Asked("Do you want to join these curves?"), asked + (c.asked ? 1 : 0));
        EXPECT_EQ(text.find("The distance between the closest ends is 0.05.") != std::string::npos,
                  c.asked)
            << text;
        KV_OB* crv = NewestObject();
        // Both ends moved to the midpoint.
        const P3 mid = {5 + c.gap / 2, y, 0};
        EXPECT_LT(cmdtest::OffCurve(crv, mid.data()), 1e-12);
        ExpectEnds(crv, {0, y, 0}, {5 + c.gap, y + 5, 0}, 1e-12);
    }
}

TEST_F(JoinCmd, TriangleClosesWithoutAQuestion)
{
    Line({0, 0, 0}, {4, 0, 0});
    Line({4, 0, 0}, {0, 3, 0});
    Line({0, 3, 0}, {0, 0, 0});
    const size_t boxes = headless::MessageBoxLog().size();
    std::string text;
    ASSERT_EQ(Join({{2, 0, 0}, {2, 1.5, 0}, {0, 1, 0}}, "@@@", &text), 1) << text;
    EXPECT_EQ(headless::MessageBoxLog().size(), boxes);
    KV_OB* crv = NewestObject();
    ASSERT_EQ(kv_type(crv), KV_CURVE_ID);
    EXPECT_EQ(static_cast<KV_CURVE*>(crv)->form, 1);
    EXPECT_EQ(CountHeaders(), 1);
}

TEST_F(JoinCmd, RepeatedPickIsRefused)
{
    Line({0, 0, 0}, {5, 0, 0});
    Line({5, 0, 0}, {5, 5, 0});
    std::string text;
    ASSERT_EQ(Join({{2, 0, 0}, {3, 0, 0}, {5, 2, 0}}, "@@@\r", &text), 1) << text;
    EXPECT_NE(text.find("You already selected this curve."), std::string::npos) << text;
    ExpectEnds(NewestObject(), {0, 0, 0}, {5, 5, 0}, 1e-12);
}

TEST_F(JoinCmd, TwoFacesIntoOneShellWithATwinnedEdge)
{
    Square(0);
    Square(1);
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Join({{0, 0.5, 0}, {2, 0.5, 0}}, "@@\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Select face or shell");
    EXPECT_EQ(CountHeaders(), before - 1);
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    auto* shell = static_cast<KV_SHELL*>(ob);
    int faces = 0, twinned = 0;
    KV_FACE* f = shell->face0;
    do {
        ++faces;
        KV_TEDGE* te = f->ob->te0;
        do {
            twinned += te->twin != nullptr;
            te = te->next;
        } while (te != f->ob->te0);
        f = f->next;
    } while (f != shell->face0);
    EXPECT_EQ(faces, 2);
    EXPECT_EQ(twinned, 2) << "the shared edge, seen from both faces";
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
}

TEST_F(JoinCmd, CancelsLeaveTheDocument)
{
    Square(0);
    Line({5, 0, 0}, {9, 0, 0});
    const int before = CountHeaders();
    struct CASE {
        const char* name;
        std::vector<P3> clicks;
        const char* typed;
    };
    const CASE cases[] = {
        {"Enter after the first face", {{0, 0.5, 0}}, "@\r"},
        {"Escape at the first pick", {}, "!\r"},
        {"Escape after a curve", {{6, 0, 0}}, "@!\r"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(Join(c.clicks, c.typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), before);
    }
}

// Two faces joined with the kernel's allocations failing in turn, counted
// from the last pick and walked from the last one back (the drawing, then
// the join), so that none falls on a pick: a run either adds the shell and
// deletes both faces, or adds nothing and keeps both.  The walk stops at
// the first added run below the failed joins.  (The document's wrap of a
// shell takes no kernel memory, so the add itself cannot be failed here.)
// The joined result cannot be wrapped into the document: the picked
// curves or faces all stay, nothing is added.
TEST_F(JoinCmd, AResultThatCannotBeAddedKeepsTheInputs)
{
    struct CASE {
        const char* what;
        std::function<void()> make;
        std::vector<P3> clicks;
    };
    const CASE cases[] = {
        {"curves", [] { Line({0, 10, 0}, {5, 10, 0}), Line({5, 10, 0}, {5, 14, 0}); }, {{2, 10, 0}, {5, 12, 0}}},
        {"faces", [] { Square(0), Square(1); }, {{0, 0.5, 0}, {2, 0.5, 0}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        std::vector<HEADER*> kept;
        for (HEADER* h = FirstHeader; h; h = h->next) kept.push_back(h);
        KvObjectFailWrap(1);
        std::string text;
        Join(c.clicks, "@@\r", &text);
        KvObjectFailWrap(0);
        EXPECT_NE(text.find("Not enough memory to create object"), std::string::npos) << text;
        std::vector<HEADER*> now;
        for (HEADER* h = FirstHeader; h; h = h->next) now.push_back(h);
        EXPECT_EQ(now, kept);
    }
}

TEST_F(JoinCmd, AFailedFaceJoinKeepsTheFaces)
{
    Square(0);
    Square(1);
    const int before = CountHeaders();
    const std::vector<P3> clicks = {{0, 0.5, 0}, {2, 0.5, 0}};
    arm_ = 1L << 40;  // counts a whole clean run
    std::string text;
    ASSERT_EQ(Join(clicks, "@@\r", &text), 1) << text;
    const long total = kv_alloc_count();
    kv_alloc_fail_at(0);
    ASSERT_EQ(CountHeaders(), before - 1);
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), before);
    ASSERT_GT(total, 0);
    int kept = 0;
    for (long n = total; n >= 1; --n) {
        arm_ = n;
        Join(clicks, "@@\r", &text);
        kv_alloc_fail_at(0);
        const int now = CountHeaders();
        if (now == before) {
            ++kept;
            EXPECT_NE(text.find("*Cancel*"), std::string::npos) << n << "\n" << text;
            continue;
        }
        ASSERT_EQ(now, before - 1) << "allocation " << n << " of " << total << "\n" << text;
        EXPECT_EQ(kv_type(NewestObject()), KV_SHELL_ID) << n;
        Typed({"Undo"});
        ASSERT_EQ(CountHeaders(), before) << n;
        if (kept > 0) break;
    }
    arm_ = 0;
    EXPECT_GT(kept, 0);
}

// GI_JoinCurves with its n-th kernel allocation failing, for n = 1, 2, ...
// until a run makes fewer: a failed run hands out nothing and leaves the
// picked curve as it was; a run that got round the failure joins as the
// clean one does.
TEST_F(JoinCmd, JoinCurvesFailsCleanlyAtEveryAllocation)
{
    Line({0, 0, 0}, {5, 0, 0});
    KV_OB* a = NewestObject();  // the document's curve (the line is wrapped)
    Line({5, 0, 0}, {5, 5, 0});
    KV_OB* before = kv_copy(a);
    int failures = 0;
    for (long n = 1; n < 5000; ++n) {
        CommandBuffer[0] = 0;  // what a run that failed early left unread
        GI_JOINPICK pick{};
        pick.objects[0] = a;
        pick.count = 1;
        clicks_.assign({{5, 2, 0}});
        headless::Type("TestClickNext\r\r");
        KV_OB* out = nullptr;
        kv_alloc_fail_at(n);
        const int rc = GI_JoinCurves(&pick, &out);
        const bool hit = kv_alloc_count() >= n;
        kv_alloc_fail_at(0);
        GI_EndAction();
        RunUntilIdle();
        if (rc != 0 || !out) {
            ++failures;
            EXPECT_TRUE(hit) << n;
            EXPECT_EQ(out, nullptr) << n;
            EXPECT_EQ(kv_compare(a, before), 0) << n;
        } else if (pick.count == 2) {
            ExpectEnds(out, {0, 0, 0}, {5, 5, 0}, 1e-12);
        } else {
            ++failures;  // the second curve was refused: "Unable to join this curve."
        }
        if (out) kv_delete(&out);
        if (!hit || HasFailure()) break;
    }
    EXPECT_GT(failures, 0);
    kv_delete(&before);
}

}  // namespace

}  // namespace gi_join_test
