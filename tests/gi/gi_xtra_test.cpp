// xtra, dup, testcp and testaddkn in the running program: faces taken out
// of a strip shell measured by their areas, copies checked against the
// picked geometry by dense sampling, closest points against the circle's
// closed form, knot insertion against the original curve.
#include "commands/pick_fixture.h"
#include "document/kvobject.h"
#include "gi/gi_topo_check.h"
#include "gi/gi_xtra.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace gi_xtra_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using topocheck::DocObjects;
using topocheck::DocObjectsOf;
using topocheck::FacesOf;
using topocheck::FlatArea;
using topocheck::StripShell;
using P3 = std::array<double, 3>;

// Faces per document object holding faces, sorted.
std::vector<size_t> FaceCounts()
{
    std::vector<size_t> n;
    for (KV_OB* ob : DocObjects())
        if (kv_type(ob) == KV_FACE_ID || kv_type(ob) == KV_SHELL_ID) n.push_back(FacesOf(ob).size());
    std::sort(n.begin(), n.end());
    return n;
}

// The first number after `label` in text at or after `from`.
double NumberAfter(const std::string& text, const std::string& label, size_t* from)
{
    const size_t at = text.find(label, *from);
    EXPECT_NE(at, std::string::npos) << label << "\n" << text;
    if (at == std::string::npos) return NAN;
    *from = at + label.size();
    return std::atof(text.c_str() + *from);
}

}  // namespace

class XtraCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        GI_FreeTestCurve();
    }
    void TearDown() override
    {
        GI_EndAction();
        GI_FreeTestCurve();
        PickTest::TearDown();
    }
};

// Three faces: picking stops by itself after the second; the shell keeps
// the third, the two come out as faces of their own; one Undo.  With
// "Delete" the two are dropped; "Delete" then "Keep" prints both
// messages and keeps them.
TEST_F(XtraCmd, ExtractStopsAtAllButOne)
{
    ASSERT_NE(Wrap(StripShell(3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    struct Case {
        const char* typed;
        std::vector<size_t> counts;
        const char* said;
    } cases[] = {
        {"@@", {1, 1, 1}, ""},
        {"Delete\r@@", {1}, "Extracted faces will be deleted."},
        {"Delete\rKeep\r@@", {1, 1, 1}, "Extracted faces will be deleted.|Undo Keep|Extracted faces will be kept."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text;
        ASSERT_EQ(RunWithClicks("xtra", std::vector<P3>{{1, 0, 0}, {3, 0, 0}}, c.typed, &text), 1) << text;
        cmdtest::ExpectPrompts(text, std::string("Undo Delete|") + c.said);
        EXPECT_EQ(FaceCounts(), c.counts);
        EXPECT_EQ(CountHeaders(), count + (int)c.counts.size() - 1);
        for (KV_OB* ob : DocObjects()) {
            EXPECT_EQ(kv_check(ob), 0);
            for (KV_FACE* f : FacesOf(ob)) EXPECT_NEAR(FlatArea(f), 8, 1e-6);
        }
        // Faces by their left ends: the one not picked starts at x = 4.
        std::vector<double> left;
        for (KV_OB* ob : DocObjects())
            for (KV_FACE* f : FacesOf(ob)) {
                double x = 1e300;
                for (KV_OB* b : topocheck::Members(f))
                    for (KV_OB* e : topocheck::Members(b)) {
                        P3 s, t;
                        cmdtest::CurveEnds(((KV_TEDGE*)e)->edge, s.data(), t.data());
                        x = std::min({x, s[0], t[0]});
                    }
                left.push_back(std::round(x * 1e9) / 1e9);
            }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.counts.size() == 1 ? std::vector<double>{4} : (std::vector<double>{0, 2, 4}));
        Typed({"Undo"});
        ASSERT_EQ(FaceCounts(), std::vector<size_t>{3});
    }
}

// The same face picked twice is taken once (a second object would share
// its kernel face); a cancel changes nothing; a lone face is not offered.
TEST_F(XtraCmd, FacePickedTwiceAndCancels)
{
    ASSERT_NE(Wrap(StripShell(4)), nullptr);
    RunUntilIdle();
    std::string text;
    ASSERT_EQ(RunWithClicks("xtra", std::vector<P3>{{1, 0, 0}, {1, 0, 0}}, "@@\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "face already picked.");
    EXPECT_EQ(FaceCounts(), (std::vector<size_t>{1, 3}));
    Typed({"Undo"});
    ASSERT_EQ(FaceCounts(), std::vector<size_t>{4});
    const std::vector<KV_OB*> before = DocObjects();
    EXPECT_EQ(RunWithClicks("xtra", std::vector<P3>{{1, 0, 0}}, "@Undo\r@!\r", &text), 0) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
    EXPECT_EQ(DocObjects(), before);
}

// A failed add of the shell's copy keeps the shell and its faces.
TEST_F(XtraCmd, AFailedAddKeepsTheShell)
{
    ASSERT_NE(Wrap(StripShell(3)), nullptr);
    RunUntilIdle();
    const std::vector<KV_OB*> before = DocObjects();
    std::string text;
    KvObjectFailWrap(1);
    EXPECT_EQ(RunWithClicks("xtra", std::vector<P3>{{1, 0, 0}, {3, 0, 0}}, "@@", &text), 0) << text;
    KvObjectFailWrap(0);
    EXPECT_EQ(DocObjects(), before);
    EXPECT_EQ(FaceCounts(), std::vector<size_t>{3});
}

// dup of an edge named at the pick: a curve along the edge (every sample
// on the segment, the ends at its ends); the shell is left as it was.
TEST_F(XtraCmd, DupOfAnEdgeInsideAShell)
{
    ASSERT_NE(Wrap(StripShell(3)), nullptr);
    RunUntilIdle();
    KV_OB* shell = NewestObject();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("dup", std::vector<P3>{{3, 0, 0}}, "edge\r@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), count + 1);
    KV_OB* c = NewestObject();
    ASSERT_TRUE(kv_type(c) == KV_CURVE_ID || kv_type(c) == KV_SPLINE_ID);
    double d[2];
    ASSERT_EQ(kv_domain(c, d), 0);
    double xs[2];
    for (int k = 0; k <= 200; ++k) {
        double P[3];
        ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 200, c, P), 0);
        EXPECT_NEAR(P[1], 0, 1e-12);
        EXPECT_NEAR(P[2], 0, 1e-12);
        EXPECT_GE(P[0], 2 - 1e-12);
        EXPECT_LE(P[0], 4 + 1e-12);
        if (k == 0) xs[0] = P[0];
        if (k == 200) xs[1] = P[0];
    }
    EXPECT_NEAR(std::min(xs[0], xs[1]), 2, 1e-12);
    EXPECT_NEAR(std::max(xs[0], xs[1]), 4, 1e-12);
    EXPECT_EQ(DocObjectsOf(KV_SHELL_ID), std::vector<KV_OB*>{shell});
    EXPECT_EQ(FacesOf(shell).size(), 3u);
    EXPECT_EQ(kv_check(shell), 0);
}

// testcp on a circle of radius 2: from (0, 3) the distance 1 at 90
// degrees; the second run asks for a point at once; "Newcrv" takes a
// line and measures against it.
TEST_F(XtraCmd, TestcpKeepsItsCurve)
{
    const double o[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    int err = 0;
    ASSERT_NE(Wrap(kv_bs_circle_cr(o, 2, n, 3, &err)), nullptr);
    const double a[3] = {5, 0, 0}, b[3] = {9, 0, 0};
    ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    struct Case {
        std::vector<P3> clicks;
        const char* typed;
        double distance;
        bool picks;
    } cases[] = {
        {{{-2, 0, 0}}, "@0,3,0\r0.6,-1.2,0\r!\r", 1.0, true},
        {{}, "0,-5,0\r!\r", 3.0, false},
        {{{8, 0, 0}}, "Newcrv\r@7,2,0\r!\r", 2.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text;
        EXPECT_EQ(RunWithClicks("testcp", c.clicks, c.typed, &text), 0) << text;
        EXPECT_EQ(text.find("Choose an object") != std::string::npos, c.picks) << text;
        size_t at = 0;
        EXPECT_EQ(NumberAfter(text, "GK_EvNurbClosestPoint() return code = ", &at), 0);
        EXPECT_NEAR(NumberAfter(text, "Distance = ", &at), c.distance, 1e-6);
        EXPECT_NEAR(NumberAfter(text, "Angle = ", &at), 90, 1e-4);
        EXPECT_NEAR(NumberAfter(text, "dot = ", &at), 0, 1e-6);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos);
    }
    // Inside the circle at (0.6, -1.2): the closest point is 2 from the
    // centre along the same ray.
    std::string text;
    ASSERT_EQ(RunWithClicks("testcp", std::vector<P3>{{-2, 0, 0}}, "Newcrv\r@0.6,-1.2,0\r!\r", &text), 0);
    size_t at = 0;
    EXPECT_NEAR(NumberAfter(text, "Distance = ", &at), 2 - std::hypot(0.6, 1.2), 1e-6);
    EXPECT_EQ(CountHeaders(), count);
}

// testaddkn on a cubic Bezier curve at its middle: three curves, each the
// original curve (dense sampling against it), with the knot inserted
// once, twice and three times.
TEST_F(XtraCmd, TestaddknOnACubic)
{
    double cv[] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
    double knot[] = {0, 0, 0, 1, 1, 1};
    GK_NURB rec{};
    GK_SetNurb(3, 0, 4, 4, cv, knot, &rec);
    KV_SPLINE* bs = nullptr;
    ASSERT_EQ(GK_ConvertNurbToKV_SPLINE(&rec, &bs), 0);
    ASSERT_NE(Wrap(bs), nullptr);
    RunUntilIdle();
    KV_OB* original = NewestObject();
    const int count = CountHeaders();
    std::string text;
    // Enter at the knot prompt ends the command.
    EXPECT_EQ(RunWithClicks("testaddkn", std::vector<P3>{{2, 1.5, 0}}, "@\r", &text), 0) << text;
    EXPECT_EQ(CountHeaders(), count);
    ASSERT_EQ(RunWithClicks("testaddkn", std::vector<P3>{{2, 1.5, 0}, {2, 1.5, 0}}, "@@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Knot insertion point");
    ASSERT_EQ(CountHeaders(), count + 3);
    std::vector<int> mults;
    for (KV_OB* ob : DocObjects()) {
        if (ob == original) continue;
        double d[2];
        ASSERT_EQ(kv_domain(ob, d), 0);
        for (int k = 0; k <= 100; ++k) {
            double P[3];
            ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 100, ob, P), 0);
            EXPECT_LT(cmdtest::OffCurve(original, P), 1e-9) << k;
        }
        GK_NURB got{};
        ASSERT_EQ(GK_ConvertKV_OBToNurb(ob, &got), 0);
        int inner = 0;
        for (int i = got.order - 1; i < got.cv_count - 1; ++i) ++inner;
        mults.push_back(inner);
        gk_free(got.cv);
        gk_free(got.knot);
    }
    std::sort(mults.begin(), mults.end());
    EXPECT_EQ(mults, (std::vector<int>{1, 2, 3}));
}

// Each kernel allocation failing in turn, xtra of two faces of three
// either takes both out or leaves the document as it was.
TEST_F(XtraCmd, AllocationFailures)
{
    ASSERT_NE(Wrap(StripShell(3)), nullptr);
    RunUntilIdle();
    std::string text;
    const int failed = topocheck::SweepKernelAllocations(
        [&] { return RunWithClicks("xtra", std::vector<P3>{{1, 0, 0}, {3, 0, 0}}, "@@", &text); },
        [&](long k) {
            EXPECT_EQ(FaceCounts(), (std::vector<size_t>{1, 1, 1})) << k;
            Typed({"Undo"});
        });
    EXPECT_GT(failed, 0);
}

}  // namespace gi_xtra_test
