// qmsplit, qmtrim, untrim and the empty commands in the running program:
// flat faces cut by lines and circles, every piece measured by the test's
// own shoelace sum over its loops; one Undo each; cancels and failed adds
// that must leave the document as it was.
#include "commands/pick_fixture.h"
#include "gi/gi_qmsplit.h"
#include "gi/gi_topo_check.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/split/kv_split_ob.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "document/kvobject.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gi_qmsplit_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using topocheck::DocObjects;
using topocheck::DocObjectsOf;
using topocheck::FacesOf;
using topocheck::FlatArea;
using topocheck::Members;
using topocheck::SumArea;
using P3 = std::array<double, 3>;

KV_SURFACE* Plane(double x0, double y0, double w, double h)
{
    const double a[3] = {x0, y0, 0}, b[3] = {x0 + w, y0, 0}, c[3] = {x0, y0 + h, 0};
    return kv_srf_plane_3pt(a, b, c);
}

KV_OB* Line(const P3& a, const P3& b)
{
    return kv_bs_line(a.data(), b.data(), 3);
}

KV_OB* Circle(double x, double y, double r)
{
    const double c[3] = {x, y, 0}, n[3] = {0, 0, 1};
    int err = 0;
    return kv_bs_circle_cr(c, r, n, 3, &err);
}

std::vector<KV_OB*> Sorted(std::vector<KV_OB*> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// The face's areas, sorted.
std::vector<double> Areas(KV_OB* ob)
{
    std::vector<double> a;
    for (KV_FACE* f : FacesOf(ob)) a.push_back(FlatArea(f));
    std::sort(a.begin(), a.end());
    return a;
}

void ExpectAreas(KV_OB* ob, std::vector<double> want, double tol = 1e-6)
{
    std::vector<double> got = Areas(ob);
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

// The piece of a kernel split of ob by cutter with `loops` boundaries
// (the others deleted); ob is deleted.
KV_FACE* PieceWithLoops(KV_OB* ob, KV_OB* cutter, int loops)
{
    KV_LIST* l = nullptr;
    EXPECT_EQ(kv_split_into_pieces(ob, cutter, &l), 0);
    KV_FACE* kept = nullptr;
    if (l) {
        KV_LIST_LINK* k = l->link0;
        for (int i = 0; i < l->length; ++i, k = k->next)
            if (!kept && kv_type(k->ob) == KV_FACE_ID && (int)Members(k->ob).size() == loops) {
                kept = (KV_FACE*)k->ob;
                k->owned = 0;
            }
        KV_OB* lo = l;
        kv_delete(&lo);
    }
    kv_delete(&ob);
    kv_delete(&cutter);
    return kept;
}

}  // namespace

class QmSplit : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
    // The 6 x 4 face at the origin cut by qmsplit along x = 2 and x = 4:
    // the shell of three faces, newest; the two lines stay.
    void ThreeFaceShell()
    {
        ASSERT_NE(Wrap(Plane(0, 0, 6, 4)), nullptr);
        ASSERT_NE(Wrap(Line({2, -1, 0}, {2, 5, 0})), nullptr);
        ASSERT_NE(Wrap(Line({4, -1, 0}, {4, 5, 0})), nullptr);
        RunUntilIdle();
        std::string text;
        ASSERT_EQ(RunWithClicks("qmsplit", std::vector<P3>{{2, -0.6, 0}, {4, -0.6, 0}, {0, 1, 0}}, "@@\r@", &text), 1)
            << text;
        ASSERT_EQ(kv_type(NewestObject()), KV_SHELL_ID);
        ASSERT_EQ(FacesOf(NewestObject()).size(), 3u);
    }
};

// qmsplit of a face by a line: one shell of the two halves in place of
// the face, one Undo; qmtrim of the same face: one object per half, the
// face gone, each half's edges naked with their 3-D curves.
TEST_F(QmSplit, SplitKeepsOneObjectTrimMakesPieces)
{
    ASSERT_NE(Wrap(Plane(0, 0, 4, 4)), nullptr);
    ASSERT_NE(Wrap(Line({2, -1, 0}, {2, 5, 0})), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("qmsplit", std::vector<P3>{{2, -0.6, 0}, {0, 1, 0}}, "@\r@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Select cutting objects|Object to split");
    ASSERT_EQ(CountHeaders(), count);
    KV_OB* sh = NewestObject();
    ASSERT_EQ(kv_type(sh), KV_SHELL_ID);
    EXPECT_EQ(kv_check(sh), 0);
    ExpectAreas(sh, {8, 8});
    EXPECT_EQ(DocObjectsOf(KV_FACE_ID).size(), 0u);
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), count);
    ASSERT_EQ(DocObjectsOf(KV_SHELL_ID).size() + DocObjectsOf(KV_FACE_ID).size(), 1u);

    ASSERT_EQ(RunWithClicks("qmtrim", std::vector<P3>{{0, 1, 0}, {2, -0.6, 0}}, "@@\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Curve or face to trim|Trimming object");
    ASSERT_EQ(CountHeaders(), count + 1);
    std::vector<KV_OB*> halves;
    for (KV_OB* ob : DocObjects())
        if (kv_type(ob) == KV_FACE_ID || kv_type(ob) == KV_SHELL_ID) halves.push_back(ob);
    ASSERT_EQ(halves.size(), 2u);
    for (KV_OB* h : halves) {
        ExpectAreas(h, {8});
        for (KV_OB* b : Members(FacesOf(h)[0]))
            for (KV_OB* e : Members(b)) {
                EXPECT_EQ(((KV_TEDGE*)e)->twin, nullptr);
                EXPECT_NE(((KV_TEDGE*)e)->edge, nullptr);
            }
    }
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
}

// A face of a three-face shell: qmtrim asks to extract it with the count
// 3 (Yes proposed); No changes nothing; Yes and then a cancel at the
// cutters keeps the extraction (two objects); qmsplit of that face splits
// it inside its shell, which (now four faces) replaces the old one.
TEST_F(QmSplit, FaceOfAThreeFaceShell)
{
    ThreeFaceShell();
    if (HasFatalFailure()) return;
    const int count = CountHeaders();
    const std::vector<KV_OB*> before = DocObjects();
    std::string text;
    const size_t boxes = headless::MessageBoxLog().size();
    headless::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(RunWithClicks("qmtrim", std::vector<P3>{{3, 0, 0}}, "@", &text), 0) << text;
    ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
    EXPECT_EQ(headless::MessageBoxLog().back().text, "OK to extract this face from shell of 3 faces?");
    EXPECT_EQ(headless::MessageBoxLog().back().type & MB_DEFBUTTON2, 0u) << "Yes proposed";
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
    EXPECT_EQ(Sorted(DocObjects()), Sorted(before));

    headless::AnswerNextMessageBox(IDYES);
    EXPECT_EQ(RunWithClicks("qmtrim", std::vector<P3>{{3, 0, 0}}, "@!\r", &text), 0) << text;
    cmdtest::ExpectPrompts(text, "Trimming object|*Cancel*");
    ASSERT_EQ(CountHeaders(), count + 1);
    std::vector<double> all;
    for (KV_OB* ob : DocObjects()) {
        if (kv_type(ob) != KV_FACE_ID && kv_type(ob) != KV_SHELL_ID) continue;
        const std::vector<double> a = Areas(ob);
        all.push_back((double)a.size());
        EXPECT_EQ(kv_check(ob), 0);
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<double>{1, 2})) << "the face out of the shell";
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), count);
    ASSERT_EQ(FacesOf(DocObjectsOf(KV_SHELL_ID)[0]).size(), 3u);

    ASSERT_NE(Wrap(Line({-1, 2, 0}, {7, 2, 0})), nullptr);
    RunUntilIdle();
    // The face named at the pick (the shell would split all three).
    ASSERT_EQ(RunWithClicks("qmsplit", std::vector<P3>{{-0.6, 2, 0}, {3, 0, 0}}, "@\rface\r@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), count + 1) << "the shell replaced, the cutter kept";
    const std::vector<KV_OB*> shells = DocObjectsOf(KV_SHELL_ID);
    ASSERT_EQ(shells.size(), 1u);
    EXPECT_TRUE(DocObjectsOf(KV_FACE_ID).empty()) << "no uncut face beside the pieces";
    EXPECT_EQ(kv_check(shells[0]), 0);
    ExpectAreas(shells[0], {8, 8, 4, 4});
}

// A curve trimmed by "Point" alone: two pieces meeting at the picked
// point, no point left behind; cutters that miss it: the Debug Info line
// with the kernel's code (-2: the cutter does not meet the curve).
TEST_F(QmSplit, TrimCurveByPointAndCuttersThatMiss)
{
    ASSERT_NE(Wrap(Line({0, 6, 0}, {8, 6, 0})), nullptr);
    ASSERT_NE(Wrap(Line({0, 9, 0}, {8, 9, 0})), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    const std::vector<KV_OB*> before = DocObjects();
    std::string text;
    EXPECT_EQ(RunWithClicks("qmtrim", std::vector<P3>{{1, 9, 0}, {1, 6, 0}}, "@@\r", &text), 0) << text;
    EXPECT_NE(text.find("\nDebug Info: ksm_trim=-2 (gi_trim line 213)"), std::string::npos) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
    EXPECT_EQ(Sorted(DocObjects()), Sorted(before));

    ASSERT_EQ(RunWithClicks("qmtrim", std::vector<P3>{{1, 6, 0}, {3, 6, 0}}, "@Point\r@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Trimming object|Point|Trim point on curve");
    ASSERT_EQ(CountHeaders(), count + 1);
    std::vector<std::pair<P3, P3>> ends;
    for (const auto& e : cmdtest::CurveEndsAll())
        if (std::fabs(e.first[1] - 6) < 1e-9) ends.push_back(e);
    ASSERT_EQ(ends.size(), 2u);
    std::sort(ends.begin(), ends.end());
    EXPECT_NEAR(ends[0].first[0], 0, 1e-9);
    EXPECT_NEAR(ends[0].second[0], ends[1].first[0], 1e-9);
    EXPECT_NEAR(ends[0].second[0], 3, 0.05) << "at the picked point";
    EXPECT_NEAR(ends[1].second[0], 8, 1e-9);
    EXPECT_TRUE(DocObjectsOf(KV_POINT_ID).empty());
    Typed({"Undo"});
    EXPECT_EQ(Sorted(DocObjects()), Sorted(before));
}

// untrim of a hole gives its area back, of the outer loop of a face with
// a hole restores the surface's outline and keeps the hole; a hole mated
// to a neighbour is not offered.
TEST_F(QmSplit, UntrimHolesAndOuterLoops)
{
    // The 4 x 4 plane with a hole of radius 0.5 at (1, 2), cut at x = 3.
    KV_FACE* holed = PieceWithLoops(kv_face_from_srf(Plane(0, 0, 4, 4)), Circle(1, 2, 0.5), 2);
    ASSERT_NE(holed, nullptr);
    KV_FACE* part = PieceWithLoops(holed, Line({3, -1, 0}, {3, 5, 0}), 2);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(Wrap(part), nullptr);
    RunUntilIdle();
    const double hole = M_PI * 0.25;
    const int count = CountHeaders();
    ExpectAreas(NewestObject(), {12 - hole}, 1e-3);

    std::string text;
    ASSERT_EQ(RunWithClicks("untrim", std::vector<P3>{{1 + 0.5 * M_SQRT1_2, 2 + 0.5 * M_SQRT1_2, 0}}, "@", &text), 1)
        << text;
    cmdtest::ExpectPrompts(text, "Boundary to remove");
    ASSERT_EQ(CountHeaders(), count);
    KV_FACE* f = FacesOf(NewestObject())[0];
    EXPECT_EQ(Members(f).size(), 1u);
    ExpectAreas(f, {12});
    EXPECT_EQ(kv_check(NewestObject()), 0);
    Typed({"Undo"});
    ExpectAreas(NewestObject(), {12 - hole}, 1e-3);

    ASSERT_EQ(RunWithClicks("qmuntrim", std::vector<P3>{{0, 1, 0}}, "@", &text), 1) << text;
    f = FacesOf(NewestObject())[0];
    ASSERT_EQ(Members(f).size(), 2u) << "the hole kept";
    ExpectAreas(f, {16 - hole}, 1e-3);
    EXPECT_EQ(((KV_BOUNDARY*)Members(f)[0])->btype, 0);
    EXPECT_EQ(kv_check(NewestObject()), 0);
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(f, lo, hi), 0);
    EXPECT_NEAR(hi[0], 4, 1e-9) << "the surface's own outline";
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), count);

    // qmsplit by a circle: the disc and the holed face share the circle.
    ASSERT_NE(Wrap(Plane(6, 0, 4, 4)), nullptr);
    ASSERT_NE(Wrap(Circle(8, 2, 0.5)), nullptr);
    RunUntilIdle();
    const P3 rim = {8 + 0.5 * M_SQRT1_2, 2 + 0.5 * M_SQRT1_2, 0};
    ASSERT_EQ(RunWithClicks("qmsplit", std::vector<P3>{rim, {6, 1, 0}}, "@\r@", &text), 1) << text;
    ASSERT_EQ(kv_type(NewestObject()), KV_SHELL_ID);
    const std::vector<KV_OB*> before = DocObjects();
    EXPECT_EQ(RunWithClicks("untrim", std::vector<P3>{rim}, "@!\r", &text), 0) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos);
    EXPECT_EQ(Sorted(DocObjects()), Sorted(before));
}

// A cancel at either pick of qmsplit changes nothing.
TEST_F(QmSplit, CancelsChangeNothing)
{
    ASSERT_NE(Wrap(Plane(0, 0, 4, 4)), nullptr);
    ASSERT_NE(Wrap(Line({2, -1, 0}, {2, 5, 0})), nullptr);
    RunUntilIdle();
    const std::vector<KV_OB*> before = Sorted(DocObjects());
    for (const char* typed : {"!\r", "@\r!\r"}) {
        std::string text;
        EXPECT_EQ(RunWithClicks("qmsplit", std::vector<P3>{{2, -0.6, 0}}, typed, &text), 0) << text;
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(Sorted(DocObjects()), before);
    }
}

// When the replacement cannot be added the picked object stays and the
// command cancels.
TEST_F(QmSplit, AFailedAddKeepsThePickedObject)
{
    ASSERT_NE(Wrap(Plane(0, 0, 4, 4)), nullptr);
    ASSERT_NE(Wrap(Line({2, -1, 0}, {2, 5, 0})), nullptr);
    RunUntilIdle();
    struct Case {
        const char* command;
        std::vector<P3> clicks;
        const char* typed;
    };
    const Case cases[] = {
        {"qmsplit", {{2, -0.6, 0}, {0, 1, 0}}, "@\r@"},
        {"untrim", {{0, 1, 0}}, "@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::vector<KV_OB*> before = DocObjects();
        std::string text;
        KvObjectFailWrap(1);
        EXPECT_EQ(RunWithClicks(c.command, c.clicks, c.typed, &text), 0) << text;
        KvObjectFailWrap(0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos);
        EXPECT_EQ(Sorted(DocObjects()), Sorted(before));
    }
}

// The empty commands answer 1; only writestl prints, one line.
TEST_F(QmSplit, EmptyCommands)
{
    const struct {
        const char* command;
        const char* line;
    } cases[] = {{"qmdir", ""},   {"qmmesh", ""},   {"unmesh", ""},
                 {"qmunmesh", ""}, {"writestl", "Bront STL export not available yet."},
                 {"qmwritestl", "Bront STL export not available yet."}};
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(Run(c.command, "", &text), 1) << c.command;
        std::string printed;
        for (char ch : text)
            if (ch != '\n' && ch != '\r') printed += ch;
        if (printed.rfind("Command: ", 0) == 0) printed.erase(0, 9);
        EXPECT_EQ(printed, c.line) << c.command;
    }
}

// Each kernel allocation failing in turn: qmsplit of a face and untrim of
// an outer loop either give the clean result or leave the document as it
// was (LeakSanitizer checks what the failed runs made).
TEST_F(QmSplit, AllocationFailures)
{
    KV_FACE* holed = PieceWithLoops(kv_face_from_srf(Plane(0, 0, 4, 4)), Line({3, -1, 0}, {3, 5, 0}), 1);
    ASSERT_NE(holed, nullptr);
    ASSERT_NE(Wrap(holed), nullptr);
    ASSERT_NE(Wrap(Line({1, -1, 0}, {1, 5, 0})), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    struct Case {
        const char* command;
        std::vector<P3> clicks;
        const char* typed;
        std::vector<double> areas;
    };
    const Case cases[] = {
        {"qmsplit", {{1, -0.6, 0}, {0, 2, 0}}, "@\r@", {4, 8}},
        {"untrim", {{0, 2, 0}}, "@", {16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string text;
        const int failed = topocheck::SweepKernelAllocations(
            [&] { return RunWithClicks(c.command, c.clicks, c.typed, &text); },
            [&](long k) {
                EXPECT_EQ(CountHeaders(), count) << k;
                KV_OB* got = nullptr;
                for (KV_OB* ob : DocObjects())
                    if (kv_type(ob) == KV_FACE_ID || kv_type(ob) == KV_SHELL_ID) got = ob;
                ExpectAreas(got, c.areas);
                Typed({"Undo"});
            });
        EXPECT_GT(failed, 0);
    }
}

}  // namespace gi_qmsplit_test
