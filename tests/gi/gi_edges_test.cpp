// ejoin, emerge, esplit and the edge highlights in the running program:
// seams checked by their twins and the kernel's check, split and merged
// loops by their edges' ends and the face's area (shoelace sum of the
// loops), highlights read off the display nodes.
#include "commands/pick_fixture.h"
#include "document/kvobject.h"
#include "gi/gi_edges.h"
#include "gi/gi_topo_check.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/face/kv_cap.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace gi_edges_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using topocheck::DocObjects;
using topocheck::FacesOf;
using topocheck::FlatArea;
using topocheck::Members;
using P3 = std::array<double, 3>;

// The untrimmed w x h face at (x0, y0) in the xy plane, every edge's
// tolerances set to tol.
KV_FACE* Rect(double x0, double y0, double w, double h, double tol = 0)
{
    const double a[3] = {x0, y0, 0}, b[3] = {x0 + w, y0, 0}, c[3] = {x0, y0 + h, 0};
    KV_FACE* f = kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
    if (f)
        for (KV_OB* bnd : Members(f))
            for (KV_OB* e : Members(bnd)) ((KV_TEDGE*)e)->e_tol = ((KV_TEDGE*)e)->pe_tol = tol;
    return f;
}

std::vector<KV_TEDGE*> Edges(KV_OB* ob)
{
    std::vector<KV_TEDGE*> out;
    for (KV_FACE* f : FacesOf(ob))
        for (KV_OB* b : Members(f))
            for (KV_OB* e : Members(b)) out.push_back((KV_TEDGE*)e);
    return out;
}

// The x ends of the outer loop's edges along y = 0, sorted.
std::vector<std::pair<double, double>> BottomEdges(KV_OB* ob)
{
    std::vector<std::pair<double, double>> out;
    for (KV_TEDGE* te : Edges(ob)) {
        P3 a, b;
        cmdtest::CurveEnds(te->edge, a.data(), b.data());
        if (std::fabs(a[1]) < 1e-9 && std::fabs(b[1]) < 1e-9)
            out.push_back({std::min(a[0], b[0]), std::max(a[0], b[0])});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The split points come from clicks, a pixel apart at most.
void ExpectEnds(const std::vector<std::pair<double, double>>& got,
                const std::vector<std::pair<double, double>>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 0.06) << i;
        EXPECT_NEAR(got[i].second, want[i].second, 0.06) << i;
        if (i > 0) {
            EXPECT_EQ(got[i].first, got[i - 1].second) << "successive";
        }
    }
}

bool Lit(KV_OB* ob)
{
    DISPLAYOBJ* node = KvObjectNode(ob);
    return node && node->highlight;
}

double NumberAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    EXPECT_NE(at, std::string::npos) << label << "\n" << text;
    return at == std::string::npos ? NAN : std::atof(text.c_str() + at + label.size());
}

}  // namespace

class EdgeCmd : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
};

// Two lone faces 0.3 apart, edge tolerances 0.001: the join tolerance
// 0.002 fails, the distance is reported and 1.1 times it offered; Yes and
// Enter mate the edges into one shell of both faces in place of the two.
// No leaves both faces.
TEST_F(EdgeCmd, EjoinAcrossAGap)
{
    ASSERT_NE(Wrap(Rect(0, 0, 2, 2, 0.001)), nullptr);
    ASSERT_NE(Wrap(Rect(2.3, 0, 2, 2, 0.001)), nullptr);
    RunUntilIdle();
    const std::vector<KV_OB*> before = DocObjects();
    const std::vector<P3> clicks = {{2, 1, 0}, {2.3, 1, 0}};
    std::string text;
    headless::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(RunWithClicks("ejoin", clicks, "@@", &text), 0) << text;
    EXPECT_EQ(DocObjects(), before);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);

    headless::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(RunWithClicks("ejoin", clicks, "@@\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Untwinned edge|The current join tolerance is 0.002.|New join tolerance|"
                                 "Edges successfully mated.");
    EXPECT_EQ(headless::MessageBoxLog().back().text, "Do you want to increase the tolerance and try again?");
    const double gap = NumberAfter(text, "The distance between these edges is at least ");
    EXPECT_NEAR(gap, 0.3, 1e-3);
    char offered[64];
    std::snprintf(offered, sizeof offered, "The current join tolerance is %g.", 1.1 * gap);
    EXPECT_NE(text.find(offered), std::string::npos) << "1.1 x the distance taken\n" << text;
    ASSERT_EQ(CountHeaders(), 1);
    KV_OB* sh = NewestObject();
    ASSERT_EQ(kv_type(sh), KV_SHELL_ID);
    EXPECT_EQ(FacesOf(sh).size(), 2u);
    int twins = 0;
    for (KV_TEDGE* te : Edges(sh))
        if (te->twin) {
            ++twins;
            EXPECT_EQ(te->twin->twin, te);
            EXPECT_NE(te->twin->owner->owner, te->owner->owner) << "across the two faces";
        }
    EXPECT_EQ(twins, 2);
    EXPECT_EQ(kv_check(sh), 0);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 2);
}

// A slit in one face: the 2 x 2 square notched from x = 0 to the tip at
// (1, 1), its mouth 0.4 wide.  The two notch edges are 0.4 apart at the
// mouth, so the join asks; No leaves the face, Yes mates them: the face is
// replaced once, by one face whose notch edges are each other's twins.
TEST_F(EdgeCmd, EjoinASlitInOneFace)
{
    const double pts[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 1.2, 0, 1, 1, 0, 0, 0.8, 0, 0, 0, 0};
    KV_CURVE* loop = nullptr;
    ASSERT_EQ(kv_polyline(8, pts, &loop), 0);
    int status_out = -1, status = -1;
    KV_FACE* notched = kv_cap_face(loop, &status_out, &status);
    KV_OB* l = loop;
    kv_delete(&l);
    ASSERT_NE(notched, nullptr) << status_out << " " << status;
    ASSERT_EQ(Edges(notched).size(), 7u) << "one edge a side";
    ASSERT_NE(Wrap(notched), nullptr);
    RunUntilIdle();
    const std::vector<KV_OB*> before = DocObjects();
    const std::vector<P3> clicks = {{0.25, 1.15, 0}, {0.25, 0.85, 0}};
    std::string text;
    headless::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(RunWithClicks("ejoin", clicks, "@@", &text), 0) << text;
    EXPECT_EQ(DocObjects(), before);
    // From the mouth's corner to the other notch edge's line.
    EXPECT_NEAR(NumberAfter(text, "The distance between these edges is at least "), 0.4 / std::sqrt(1.04), 1e-6);

    headless::AnswerNextMessageBox(IDYES);
    ASSERT_EQ(RunWithClicks("ejoin", clicks, "@@\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Untwinned edge|New join tolerance|Edges successfully mated.");
    ASSERT_EQ(CountHeaders(), 1) << "the face replaced once";
    KV_OB* sh = NewestObject();
    ASSERT_EQ(FacesOf(sh).size(), 1u);
    std::vector<KV_TEDGE*> twinned;
    for (KV_TEDGE* te : Edges(sh))
        if (te->twin) twinned.push_back(te);
    ASSERT_EQ(twinned.size(), 2u);
    EXPECT_EQ(twinned[0]->twin, twinned[1]);
    EXPECT_EQ(twinned[1]->twin, twinned[0]);
    for (KV_TEDGE* te : twinned) {
        P3 a, b;
        // Twins may share one 3-D curve.
        cmdtest::CurveEnds(te->edge ? te->edge : te->twin->edge, a.data(), b.data());
        EXPECT_NEAR(std::max(a[0], b[0]), 1, 1e-9) << "a notch edge, ending at the tip";
        EXPECT_NEAR(std::min(a[0], b[0]), 0, 1e-9);
    }
    EXPECT_NEAR(FlatArea(FacesOf(sh)[0]), 4 - 0.2, 1e-9) << "the notch stays cut out";
    Typed({"Undo"});
    EXPECT_EQ(DocObjects(), before);
}

// esplit at x = 2 of the bottom edge: two edges 0..2 and 2..4, the face
// replaced, its area unchanged; at an end: the two lines, nothing changed.
// emerge of a piece with one collinear neighbour merges it back; with two
// the chosen one is merged; a corner edge is refused and asked again.
TEST_F(EdgeCmd, EsplitAndEmerge)
{
    ASSERT_NE(Wrap(Rect(0, 0, 4, 4)), nullptr);
    RunUntilIdle();
    using Ends = std::vector<std::pair<double, double>>;
    std::string text;
    const std::vector<KV_OB*> before = DocObjects();
    EXPECT_EQ(RunWithClicks("esplit", std::vector<P3>{{1, 0, 0}, {0, 0, 0}}, "@@", &text), 0) << text;
    cmdtest::ExpectPrompts(text, "Splitting point  |The edge was not split because the point you|"
                                 "selected is too close to an end of the edge.|*Cancel*");
    EXPECT_EQ(DocObjects(), before);

    ASSERT_EQ(RunWithClicks("esplit", std::vector<P3>{{1, 0, 0}, {2, 0, 0}}, "@@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 1);
    ExpectEnds(BottomEdges(NewestObject()), (Ends{{0, 2}, {2, 4}}));
    EXPECT_EQ(Edges(NewestObject()).size(), 5u);
    EXPECT_NEAR(FlatArea(FacesOf(NewestObject())[0]), 16, 1e-9);
    EXPECT_EQ(kv_check(NewestObject()), 0);

    ASSERT_EQ(RunWithClicks("emerge", std::vector<P3>{{0, 2, 0}, {1, 0, 0}}, "@@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "This edge cannot be joined with its neighbors.");
    ExpectEnds(BottomEdges(NewestObject()), (Ends{{0, 4}}));
    EXPECT_EQ(Edges(NewestObject()).size(), 4u);
    EXPECT_NEAR(FlatArea(FacesOf(NewestObject())[0]), 16, 1e-9);
    EXPECT_EQ(kv_check(NewestObject()), 0);

    ASSERT_EQ(RunWithClicks("esplit", std::vector<P3>{{0.5, 0, 0}, {1, 0, 0}}, "@@", &text), 1) << text;
    ASSERT_EQ(RunWithClicks("esplit", std::vector<P3>{{3.5, 0, 0}, {3, 0, 0}}, "@@", &text), 1) << text;
    ExpectEnds(BottomEdges(NewestObject()), (Ends{{0, 1}, {1, 3}, {3, 4}}));
    ASSERT_EQ(RunWithClicks("emerge", std::vector<P3>{{2, 0, 0}, {3.5, 0, 0}}, "@@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Choose the neighboring edge to merge.");
    ExpectEnds(BottomEdges(NewestObject()), (Ends{{0, 1}, {1, 4}}));
    EXPECT_EQ(kv_check(NewestObject()), 0);
}

// A pick on a shell of many faces: the display tree holds one sibling per
// face, and the pick's walk must not grow the stack with them.  One face
// in view at (2, 0), the rest far off, so the click meets one edge.
TEST_F(EdgeCmd, PickOnAShellOfManyFaces)
{
    constexpr int kSide = 150;
    KV_FACE* first = Rect(2, 0, 2, 2);
    ASSERT_NE(first, nullptr);
    first->prev = first->next = first;
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) {
            if (i == 0 && j == 0) continue;
            KV_FACE* f = Rect(1000 + i, 1000 + j, 1, 1);
            ASSERT_NE(f, nullptr);
            f->prev = first->prev;
            f->next = first;
            first->prev->next = f;
            first->prev = f;
        }
    ASSERT_NE(Wrap(kv_shell_from_faces(first)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("dup", std::vector<P3>{{3, 0, 0}}, "edge\r@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), count + 1);
    P3 s, e;
    cmdtest::CurveEnds(NewestObject(), s.data(), e.data());
    EXPECT_NEAR(std::min(s[0], e[0]), 2, 1e-12);
    EXPECT_NEAR(std::max(s[0], e[0]), 4, 1e-12);
    EXPECT_NEAR(std::fabs(s[1]) + std::fabs(e[1]), 0, 1e-12);
}

// enaked on an untrimmed face lights its four edges, which stay lit after
// the command until the next one ends its action; on a closed shell it
// lights nothing; ebroken lights only the edge that fails its check.
TEST_F(EdgeCmd, EdgeHighlights)
{
    KV_FACE* base = Rect(0, 0, 2, 2);
    ASSERT_NE(base, nullptr);
    KV_SHELL* prism = nullptr;
    const double up[3] = {0, 0, 2};
    ASSERT_GE(kv_extrude_face(base, up, &prism), 0);
    KV_OB* b = base;
    kv_delete(&b);
    ASSERT_NE(Wrap(prism), nullptr);
    ASSERT_NE(Wrap(Rect(4, 0, 2, 2)), nullptr);
    RunUntilIdle();
    KV_OB* face = NewestObject();
    std::string text;
    EXPECT_EQ(RunWithClicks("enaked", std::vector<P3>{{4, 1, 0}}, "@", &text), 1) << text;
    for (KV_TEDGE* te : Edges(face)) EXPECT_TRUE(Lit(te));
    EXPECT_EQ(Run("qmdir", ""), 1);
    for (KV_TEDGE* te : Edges(face)) EXPECT_FALSE(Lit(te)) << "cleared by the next action";

    EXPECT_EQ(RunWithClicks("qmenaked", std::vector<P3>{{1, 0, 0}}, "shell\r@", &text), 1) << text;
    for (KV_TEDGE* te : Edges(prism)) EXPECT_FALSE(Lit(te));
    EXPECT_EQ(Run("qmdir", ""), 1);

    EXPECT_EQ(RunWithClicks("eshow", std::vector<P3>{{4, 1, 0}}, "@", &text), 1) << text;
    for (KV_TEDGE* te : Edges(face)) EXPECT_TRUE(Lit(te));
    EXPECT_EQ(Run("qmdir", ""), 1);

    // The bottom edge's curve lifted 0.5 off its face.
    KV_TEDGE* broken = nullptr;
    for (KV_TEDGE* te : Edges(face)) {
        P3 s, e;
        cmdtest::CurveEnds(te->edge, s.data(), e.data());
        if (std::fabs(s[1]) < 1e-9 && std::fabs(e[1]) < 1e-9) broken = te;
    }
    ASSERT_NE(broken, nullptr);
    const double lift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1};
    ASSERT_EQ(kv_transform_4x4(broken->edge, lift), 0);
    ASSERT_NE(kv_check(broken), 0) << "the fixture's edge must be broken";
    EXPECT_EQ(RunWithClicks("ebroken", std::vector<P3>{{4, 1, 0}}, "@", &text), 1) << text;
    for (KV_TEDGE* te : Edges(face)) EXPECT_EQ(Lit(te), te == broken);
}

// Each kernel allocation failing in turn, ejoin of two lone faces either
// mates them (one shell of both) or leaves the document as it was;
// LeakSanitizer checks what the failed runs made.  Tolerances of 0.2 an
// edge mate them at the first try, without a question.
TEST_F(EdgeCmd, EjoinAllocationFailures)
{
    ASSERT_NE(Wrap(Rect(0, 0, 2, 2, 0.2)), nullptr);
    ASSERT_NE(Wrap(Rect(2.3, 0, 2, 2, 0.2)), nullptr);
    RunUntilIdle();
    const std::vector<P3> clicks = {{2, 1, 0}, {2.3, 1, 0}};
    const size_t boxes = headless::MessageBoxLog().size();
    std::string text;
    const int failed = topocheck::SweepKernelAllocations(
        [&] { return RunWithClicks("ejoin", clicks, "@@", &text); },
        [&](long k) {
            EXPECT_EQ(CountHeaders(), 1) << k;
            EXPECT_EQ(FacesOf(NewestObject()).size(), 2u) << k;
            EXPECT_EQ(kv_check(NewestObject()), 0) << k;
            Typed({"Undo"});
        });
    EXPECT_EQ(headless::MessageBoxLog().size(), boxes) << "no question asked";
    EXPECT_GT(failed, 0);
}

}  // namespace gi_edges_test

