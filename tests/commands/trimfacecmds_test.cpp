// Split and Trim of faces and shells on the running program: a square
// face cut by a polyline (each straight segment cuts), a face trimmed on
// the clicked side, a face cut in three refused with its message, and the
// face splitters.  Part areas by the test's own Green sum over the parts'
// loops sampled in model space (the faces lie in z = 0), a grid of the
// square in exactly one part, one Undo restoring the face.
#include "commands/pick_fixture.h"
#include "commands/trimcmds.h"
#include "kv/cut_shell_oracle.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/topology/kv_pt_class.h"
#include "view/giobjects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trimfacecmds_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

// The square [0, 4]^2 in z = 0 (a surface: a face in the document).
KV_OB* Square4()
{
    const double p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, p2[3] = {0, 4, 0};
    return kv_srf_plane_3pt(p0, p1, p2);
}

KV_OB* Polyline(const std::vector<double>& xyz)
{
    KV_CURVE* c = nullptr;
    EXPECT_EQ(kv_polyline((int)xyz.size() / 3, xyz.data(), &c), 0);
    return c;
}

// The face's area in z = 0: the signed Green sum of every loop's edges,
// 200 model points an edge.
double FaceAreaXY(KV_FACE* f)
{
    double area = 0;
    if (KV_BOUNDARY* b = f->ob) do {
            if (KV_TEDGE* te = b->te0) do {
                    double d[2], prev[2] = {0, 0};
                    EXPECT_EQ(kv_domain(te->pedge, d), 0);
                    for (int k = 0; k <= 200; ++k) {
                        double uv[2], P[3];
                        EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 200, te->pedge, uv), 0);
                        EXPECT_GE(kv_eval2_0(uv[0], uv[1], f->srf, P), 0);
                        if (k > 0) area += 0.5 * (prev[0] * P[1] - P[0] * prev[1]);
                        prev[0] = P[0], prev[1] = P[1];
                    }
                    te = te->next;
                } while (te && te != b->te0);
            b = b->next;
        } while (b && b != f->ob);
    return std::fabs(area);
}

bool Holds(KV_FACE* f, double x, double y)
{
    const double P[3] = {x, y, 0};
    double uv[2];
    if (kv_srf_closest_param(f->srf, P, 0, uv) < 0) return false;
    int flag = 0;
    return kv_face_pt_class(f, uv[0], uv[1], &flag) != 0;
}

std::vector<KV_FACE*> DocumentFaces()
{
    std::vector<KV_FACE*> v;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (KV_OB* ob = GetObjectKvObject(h); kv_type(ob) == KV_FACE_ID) v.push_back((KV_FACE*)ob);
    return v;
}

// The document's faces: their sorted areas and the grid of the square
// [0, 4]^2 in exactly one of them.
void ExpectFaceParts(const std::vector<double>& areas)
{
    const std::vector<KV_FACE*> faces = DocumentFaces();
    ASSERT_EQ(faces.size(), areas.size());
    std::vector<double> a;
    for (KV_FACE* f : faces) {
        a.push_back(FaceAreaXY(f));
        EXPECT_EQ(kv_check(f), 0);
    }
    std::sort(a.begin(), a.end());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], areas[i], 5e-3) << i;
    int wrong = 0;
    for (int i = 1; i < 16; ++i)
        for (int j = 1; j < 16; ++j) {
            int n = 0;
            for (KV_FACE* f : faces) n += Holds(f, i / 4.0 + 0.031, j / 4.0 + 0.017) ? 1 : 0;
            if (n != 1) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

class TrimFaceCommands : public cmdtest::PickTest {};

// Split of the square by a polyline of three segments crossing it: four
// faces with the areas of the strips, the cutter kept; one Undo.
TEST_F(TrimFaceCommands, SplitFaceByPolyline)
{
    Wrap(Square4());
    Wrap(Polyline({0.8, -2, 0, 0.8, 6, 0, 2, -2, 0, 3.2, 6, 0}));
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("Split", std::vector<P3>{{4, 3, 0}, {0.8, -1.5, 0}}, "@@\r", &text), 1) << text;
    ExpectPrompts(text, "Choose object to split|Choose cutting objects");
    EXPECT_EQ(CountHeaders(), count + 3);
    ExpectFaceParts({2.4, 3.2, 4.8, 5.6});
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    ExpectFaceParts({16});
}

// Trim of the square cut at x = 1: the clicked side goes, the other part
// stays in place of the face; one Undo brings the face back.
TEST_F(TrimFaceCommands, TrimFaceRemovesTheClickedSide)
{
    struct Case {
        P3 click;
        double left;
    } const cases[] = {{{4, 3, 0}, 4}, {{0, 3, 0}, 12}};
    for (const Case& c : cases) {
        FreeAllObjects();
        Wrap(Square4());
        Wrap(Polyline({1, -1, 0, 1, 5, 0}));
        RunUntilIdle();
        const int count = CountHeaders();
        std::string text;
        ASSERT_EQ(RunWithClicks("Trim", std::vector<P3>{{1, -0.5, 0}, c.click}, "@\r@\r", &text), 1) << text;
        ExpectPrompts(text, "Choose cutting edge(s)|Choose object to trim");
        EXPECT_EQ(CountHeaders(), count);
        const std::vector<KV_FACE*> faces = DocumentFaces();
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_NEAR(FaceAreaXY(faces[0]), c.left, 5e-3);
        EXPECT_EQ(Holds(faces[0], c.click[0] == 0 ? 3 : 0.5, 2), true);
        EXPECT_EQ(Holds(faces[0], c.click[0] == 0 ? 0.5 : 3, 2), false);
        Typed({"Undo"});
        ExpectFaceParts({16});
    }
}

// A face the cutters cut in three: the message with the count, no change.
TEST_F(TrimFaceCommands, TrimFaceCutInThreeIsRefused)
{
    Wrap(Square4());
    Wrap(Polyline({1, -1, 0, 1, 5, 0}));
    Wrap(Polyline({3, -1, 0, 3, 5, 0}));
    RunUntilIdle();
    const int count = CountHeaders();
    KV_OB* face = nullptr;
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (kv_type(GetObjectKvObject(h)) == KV_FACE_ID) face = GetObjectKvObject(h);
    std::string text;
    ASSERT_EQ(RunWithClicks("Trim", std::vector<P3>{{1, -0.5, 0}, {3, -0.5, 0}, {4, 2, 0}}, "@@\r@\r", &text), 1)
        << text;
    EXPECT_NE(text.find("Can only trim a surface that gets split into 2 parts.\nThis surface was split into 3 parts.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(CountHeaders(), count);
    ASSERT_EQ(DocumentFaces().size(), 1u);
    EXPECT_EQ(DocumentFaces()[0], face);
}

// The face splitters themselves: SplitFaceByObjects cuts with every
// segment of a polyline held in a list; SplitFaceByCurve gives 0 or the
// kernel's negative code.
TEST_F(TrimFaceCommands, FaceSplitters)
{
    KV_OB* face = Square4();
    KV_OB* before = kv_copy(face);
    KV_OB* poly = Polyline({0.8, -2, 0, 0.8, 6, 0, 2, -2, 0, 3.2, 6, 0});
    KV_LIST* cutters = (KV_LIST*)kv_new(KV_LIST_ID);
    kv_list_add(cutters, poly, 0);
    KV_LIST* parts = nullptr;
    EXPECT_EQ(SplitFaceByObjects(face, cutters, &parts), 0);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->length, 4);
    EXPECT_EQ(cutters->length, 1) << "the caller's list is left alone";
    EXPECT_EQ(kv_compare(face, before), 0);
    KV_OB* o = parts;
    kv_delete(&o);
    parts = nullptr;
    KV_OB* line = Polyline({2, -1, 0, 2, 5, 0});
    EXPECT_EQ(SplitFaceByCurve(face, line, &parts), 0);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->length, 2);
    o = parts;
    kv_delete(&o);
    parts = nullptr;
    KV_OB* crvs = kv_new(KV_CRVS_LIST_ID);
    EXPECT_EQ(SplitFaceByCurve(face, crvs, &parts), -4);
    EXPECT_EQ(parts, nullptr);
    KV_OB* off = Polyline({6, 6, 0, 7, 7, 0});
    EXPECT_EQ(SplitFaceByCurve(face, off, &parts), -9);
    kv_list_add(cutters, off, 0);
    cutters->link = cutters->link0;
    kv_list_remove(cutters);
    EXPECT_EQ(SplitFaceByObjects(face, cutters, &parts), -3);
    EXPECT_EQ(parts, nullptr);
    for (KV_OB* x : {face, before, poly, (KV_OB*)cutters, line, crvs, off}) kv_delete(&x);
}

// A shell is cut by its sections on either side of the cutter: the prism
// [0, 2]^2 x [0, 2] by the plane x = 0.5 (a face) splits into open shells
// of areas 8 (bottom and top 1 each, the side x = 0 4, the y sides 1 each)
// and 16; Trim keeps the part the click is not on.
class ShellSplit : public TrimFaceCommands {
protected:
    // The prism by sxtrd and the cutting face through a, b, c.
    void Prism(const double* a, const double* b, const double* c)
    {
        Wrap(Polyline({0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 0}));
        RunUntilIdle();
        std::string text;
        const int old_delete = GI_SetDeleteInput(1);
        EXPECT_EQ(RunWithClicks("sxtrd", std::vector<P3>{{1, 0, 0}}, "@2\r", &text), 1) << text;
        GI_SetDeleteInput(old_delete);
        EXPECT_EQ(kv_type(NewestObject()), KV_SHELL_ID);
        Wrap(kv_face_from_srf(kv_srf_plane_3pt(a, b, c)));
        RunUntilIdle();
    }
    static std::vector<double> ShellAreas()
    {
        std::vector<double> out;
        for (HEADER* h = FirstHeader; h; h = h->next) {
            KV_OB* ob = GetObjectKvObject(h);
            if (!ob || kv_type(ob) != KV_SHELL_ID) continue;
            double area = 0, err = 0;
            EXPECT_NE(kv_area_shell((KV_SHELL*)ob, 0, 1e-9, &area, &err), 2);
            out.push_back(area);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ShellSplit, ByAPlaneFaceIntoItsSections)
{
    const double a[3] = {0.5, -1, -1}, b[3] = {0.5, 5, -1}, c[3] = {0.5, -1, 3};
    Prism(a, b, c);
    const int count = CountHeaders();
    std::string text;
    EXPECT_EQ(RunWithClicks("Split", std::vector<P3>{{2, 1, 0}, {0.5, 4, 0}}, "@@", &text), 1) << text;
    ExpectPrompts(text, "Choose object to split|Choose a cutting object");
    EXPECT_EQ(CountHeaders(), count + 1);
    const std::vector<double> parts = ShellAreas();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NEAR(parts[0], 8, 1e-6);
    EXPECT_NEAR(parts[1], 16, 1e-6);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    // Trim clicked on the side x = 2 (the larger part): the smaller stays.
    EXPECT_EQ(RunWithClicks("Trim", std::vector<P3>{{0.5, 4, 0}, {2, 1, 0}}, "@\r@\r", &text), 1) << text;
    const std::vector<double> kept = ShellAreas();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NEAR(kept[0], 8, 1e-6);
}

// The same prism by the tilted plane x = 0.8 + z / 2 over z in [-1, 3]:
// open parts of areas 9.6 (x = 2 side 4, top 0.4, bottom 2.4, the y sides
// 1.4 each) and 14.4, bounding with their common cap the volumes 2.8 and
// 5.2, each wholly on its side of the plane.
TEST_F(ShellSplit, ByATiltedPlaneFace)
{
    const double a[3] = {0.3, -1, -1}, b[3] = {0.3, 5, -1}, c[3] = {2.3, -1, 3};
    Prism(a, b, c);
    const int count = CountHeaders();
    std::string text;
    // The prism picked on its side x = 0, which the cutter does not cover.
    EXPECT_EQ(RunWithClicks("Split", std::vector<P3>{{0, 1, 0}, {1, 5, 0}}, "@@", &text), 1) << text;
    EXPECT_EQ(CountHeaders(), count + 1);
    struct Part {
        double area, volume;
        int side;
    };
    std::vector<Part> parts;
    const double O[3] = {0.8, 0, 0};                // on the plane
    const double n[3] = {1 / std::sqrt(1.25), 0, -0.5 / std::sqrt(1.25)};
    for (HEADER* h = FirstHeader; h; h = h->next) {
        KV_OB* ob = GetObjectKvObject(h);
        if (!ob || kv_type(ob) != KV_SHELL_ID) continue;
        auto* sh = (KV_SHELL*)ob;
        const kvtest::CutMeasure m = kvtest::shell_cut_measure(sh, O);
        double lo = 1e30, hi = -1e30;
        for (const auto& e : kvtest::shell_edge_samples(sh, false))
            for (const auto& X : e) {
                const double s = (X[0] - O[0]) * n[0] + (X[1] - O[1]) * n[1] + (X[2] - O[2]) * n[2];
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
        const int side = lo > -1e-6 ? 1 : hi < 1e-6 ? -1 : 0;
        parts.push_back({m.area, std::fabs(m.flux) / 3, side});
    }
    ASSERT_EQ(parts.size(), 2u);
    std::sort(parts.begin(), parts.end(), [](const Part& x, const Part& y) { return x.area < y.area; });
    EXPECT_NEAR(parts[0].area, 9.6, 1e-6);
    EXPECT_NEAR(parts[1].area, 14.4, 1e-6);
    EXPECT_NEAR(parts[0].volume, 2.8, 1e-6);
    EXPECT_NEAR(parts[1].volume, 5.2, 1e-6);
    EXPECT_EQ(parts[0].side, 1);
    EXPECT_EQ(parts[1].side, -1);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
}

}  // namespace trimfacecmds_test
