// fltf and flte in the running program, their fillets checked against
// closed forms: between the plane z = 0 and the wall x = 2 a ball of
// radius r rolls on the axis x = 2 - r, z = r (samples r from it, area
// r pi/2 L, contacts at x = 2 - r and z = r where the trimmed faces end);
// on a box every convex edge gets a quarter cylinder whose axis lies r
// inside both faces.
#include "fillet_clicks.h"
#include "core/command.h"
#include "gi/gi_fillet.h"
#include "gi/gi_topo_check.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_pt_class.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace gi_fltf_test {

namespace {

using cmdtest::CountHeaders;
using topocheck::DocObjects;
using topocheck::FacesOf;
using topocheck::Members;
using P3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

// The plane z = 0 over [0, 4] x [0, 4] (normal +z) and the wall x = 2
// over y 0..4, z -1..3 (normal +x), lone faces.
KV_FACE* Floor()
{
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
    return kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
}
KV_FACE* Wall()
{
    const double a[3] = {2, 0, -1}, b[3] = {2, 4, -1}, c[3] = {2, 0, 3};
    return kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
}

struct EXTENT {
    P3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
};

// The 3-D extent of the face's loops: each edge's p-curve sampled and
// mapped through the surface.
EXTENT LoopExtent(KV_FACE* f)
{
    EXTENT e;
    for (KV_OB* b : Members(f))
        for (KV_OB* te : Members(b)) {
            KV_CURVE* pc = ((KV_TEDGE*)te)->pedge;
            double d[2];
            EXPECT_EQ(kv_domain(pc, d), 0);
            for (int k = 0; k <= 50; ++k) {
                double uv[3], P[3];
                EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 50.0, pc, uv), 0);
                EXPECT_GE(kv_eval2_0(uv[0], uv[1], f->srf, P), 0);
                for (int c = 0; c < 3; ++c) {
                    e.lo[c] = std::min(e.lo[c], P[c]);
                    e.hi[c] = std::max(e.hi[c], P[c]);
                }
            }
        }
    return e;
}

struct SURFSAMPLE {
    double area = 0;
    std::vector<P3> pts;
};

// The face's area by the midpoint rule on an n x n grid of its domain
// (cells inside its loops), and the midpoints.
SURFSAMPLE SampleFace(KV_FACE* face, int n)
{
    SURFSAMPLE s;
    double d[4];
    EXPECT_EQ(kv_domain(face->srf, d), 0);
    const double du = (d[2] - d[0]) / n, dv = (d[3] - d[1]) / n;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const double u = d[0] + (a + 0.5) * du, v = d[1] + (b + 0.5) * dv;
            int flag = 0;
            if (kv_pt_in_face(u, v, face->ob, &flag) != 1) continue;
            P3 P, Su, Sv;
            EXPECT_GE(kv_eval2_1(u, v, face->srf, P.data(), Su.data(), Sv.data()), 0);
            const double cx = Su[1] * Sv[2] - Su[2] * Sv[1], cy = Su[2] * Sv[0] - Su[0] * Sv[2],
                         cz = Su[0] * Sv[1] - Su[1] * Sv[0];
            s.area += std::sqrt(cx * cx + cy * cy + cz * cz) * du * dv;
            s.pts.push_back(P);
        }
    return s;
}

// The faces among the document's objects, a shell's one by one.
std::vector<KV_FACE*> DocFaces()
{
    std::vector<KV_FACE*> out;
    for (KV_OB* ob : DocObjects())
        for (KV_FACE* f : FacesOf(ob)) out.push_back(f);
    return out;
}

}  // namespace

class FilletCmd : public filletclicks::ClickTest {
protected:
    void SetUp() override
    {
        ClickTest::SetUp();
        if (HasFatalFailure()) return;
        GI_FilletRadius = 0;
    }
    void TearDown() override
    {
        GI_EndAction();
        ClickTest::TearDown();
    }
    // Floor and wall in the document; picked in Front, the floor left of
    // the wall, the wall above the floor.
    void Corner()
    {
        ASSERT_NE(Wrap(Floor()), nullptr);
        ASSERT_NE(Wrap(Wall()), nullptr);
        RunUntilIdle();
    }
    static std::vector<std::pair<P3, const char*>> CornerPicks()
    {
        return {{{1, 0, 0}, "Front"}, {{2, 0, 2}, "Front"}};
    }
};

// Trim chosen and "?" asked: one fillet, the count line left out; the
// quarter cylinder on the axis x = 1.5, z = 0.5 of area 0.5 pi/2 4; the
// floor cut back to x <= 1.5, the wall to z >= 0.5, both replaced by
// trimmed copies and checked clean; one Undo brings the picked faces back.
TEST_F(FilletCmd, FltfPlaneAndWallTrimmed)
{
    Corner();
    const std::vector<KV_OB*> before = DocObjects();
    std::string text;
    ASSERT_EQ(RunClicks("fltf", CornerPicks(), "@@\rTrim\r?\r0.5\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Radius (Trim Extend Tolerance Angletolerance ?)|"
                                 "Radius (noTrim Extend Tolerance Angletolerance ?)|"
                                 "Automatically trim faces.\nDo not automatically extend fillet to faces' edges.\n"
                                 "Fillet radius:     0\nFitting tolerance: 0.01\nAngle tolerance:   ");
    EXPECT_EQ(text.find("Create "), std::string::npos) << text;
    EXPECT_EQ(text.find("Unable"), std::string::npos) << text;
    ASSERT_EQ(CountHeaders(), 3) << text;
    for (KV_OB* ob : DocObjects()) {
        EXPECT_EQ(std::find(before.begin(), before.end(), ob), before.end()) << "every object new";
        EXPECT_EQ(kv_check(ob), 0);
    }
    const double r = 0.5;
    int fillets = 0, floors = 0, walls = 0;
    for (KV_FACE* f : DocFaces()) {
        double d[4], P[3];
        ASSERT_EQ(kv_domain(f->srf, d), 0);
        ASSERT_GE(kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, P), 0);
        const EXTENT e = LoopExtent(f);
        if (std::fabs(P[2]) < 1e-9) {
            ++floors;
            EXPECT_NEAR(e.hi[0], 2 - r, 1e-3) << "floor ends at the contact";
            EXPECT_NEAR(e.lo[0], 0, 1e-9);
        } else if (std::fabs(P[0] - 2) < 1e-9) {
            ++walls;
            EXPECT_NEAR(e.lo[2], r, 1e-3) << "wall ends at the contact";
            EXPECT_NEAR(e.hi[2], 3, 1e-9);
        } else {
            ++fillets;
            const SURFSAMPLE s = SampleFace(f, 60);
            ASSERT_FALSE(s.pts.empty());
            double worst = 0;
            for (const P3& q : s.pts) {
                worst = std::max(worst, std::fabs(std::hypot(q[0] - (2 - r), q[2] - r) - r));
                EXPECT_GE(q[0], 2 - r - 1e-3);
                EXPECT_LE(q[2], r + 1e-3);
            }
            EXPECT_LT(worst, 0.01) << "on the rolling ball's cylinder";
            EXPECT_NEAR(s.area, r * kPi / 2 * 4, 0.02);
        }
    }
    EXPECT_EQ(fillets, 1);
    EXPECT_EQ(floors, 1);
    EXPECT_EQ(walls, 1);
    for (const char* c : {"fltf", "qmfltf", "flte", "qmflte"}) EXPECT_NE(FindCommand(c), nullptr);
    Typed({"Undo"});
    std::vector<KV_OB*> back = DocObjects();
    std::vector<KV_OB*> want = before;
    std::sort(back.begin(), back.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(back, want);
}

// Without trim the faces stay and the fillet is added; faces of a shell
// are not offered Trim.
TEST_F(FilletCmd, FltfUntrimmedAndShellFaces)
{
    Corner();
    const std::vector<KV_OB*> before = DocObjects();
    std::string text;
    ASSERT_EQ(RunClicks("fltf", CornerPicks(), "@@\r0.5\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 3) << text;
    EXPECT_EQ(DocObjects()[1], before[0]);
    EXPECT_EQ(DocObjects()[2], before[1]);

    for (HEADER* h = FirstHeader; h; h = h->next) h->flags |= kHeaderSelected;
    Typed({"Delete"});
    KV_FACE* floor = Floor();
    KV_FACE* wall = Wall();
    floor->next = floor->prev = wall;
    wall->next = wall->prev = floor;
    ASSERT_NE(Wrap(kv_shell_from_faces(floor)), nullptr);
    RunUntilIdle();
    ASSERT_EQ(RunClicks("fltf", CornerPicks(), "@@\r\x1b", &text), 0) << text;
    cmdtest::ExpectPrompts(text, " (Extend Tolerance Angletolerance ?)|*Cancel*");
    EXPECT_EQ(text.find("Trim"), std::string::npos) << text;
}

// The same quarter cylinder on x = 1.5, z = 0.5 whatever the face's
// outward side (the wall flipped against its surface normal, the radius
// sign following the face) and whichever face is picked first.
TEST_F(FilletCmd, FltfFlippedWallAndPickOrder)
{
    const struct {
        const char* what;
        int flip;
        bool wall_first;
    } rows[] = {{"wall flipped", 1, false}, {"wall picked first", 0, true}, {"both", 1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (FirstHeader) {
            for (HEADER* h = FirstHeader; h; h = h->next) h->flags |= kHeaderSelected;
            Typed({"Delete"});
        }
        ASSERT_EQ(CountHeaders(), 0);
        ASSERT_NE(Wrap(Floor()), nullptr);
        KV_FACE* wall = Wall();
        ASSERT_NE(wall, nullptr);
        wall->flipnorm = row.flip;
        ASSERT_NE(Wrap(wall), nullptr);
        RunUntilIdle();
        filletclicks::Clicks picks = CornerPicks();
        if (row.wall_first) std::swap(picks[0], picks[1]);
        std::string text;
        ASSERT_EQ(RunClicks("fltf", picks, "@@\r0.5\r", &text), 1) << text;
        ASSERT_EQ(CountHeaders(), 3) << text;
        KV_OB* fillet = DocObjects().front();
        ASSERT_EQ(kv_type(fillet), KV_FACE_ID);
        const SURFSAMPLE s = SampleFace((KV_FACE*)fillet, 40);
        ASSERT_FALSE(s.pts.empty());
        double worst = 0;
        for (const P3& q : s.pts) {
            worst = std::max(worst, std::fabs(std::hypot(q[0] - 1.5, q[2] - 0.5) - 0.5));
            EXPECT_LE(q[0], 2 + 1e-3) << "on the floor's side of the wall";
        }
        EXPECT_LT(worst, 0.01);
    }
}

// A third face whose normal cannot be evaluated anywhere (a bilinear patch
// squashed onto a segment) ends the walk when its turn comes: after a
// fillet that was made the command ends quietly, after one that failed
// (the floor and a parallel ceiling) with "*Cancel*".  Either way it is
// done, only the made fillet is added and the picked faces stay.
TEST_F(FilletCmd, FltfStopsAtAFaceWithoutNormal)
{
    const double a[3] = {3, 2, 1}, b[3] = {4, 2, 2}, a2[3] = {3, 3, 1}, b2[3] = {4, 3, 2};
    const double c0[3] = {0, 0, 5}, c1[3] = {4, 0, 5}, c2[3] = {0, 4, 5};
    const struct {
        const char* what;
        bool ceiling;  // the second face; else the wall
        int fillets;
        bool cancel;
    } rows[] = {{"after a fillet", false, 1, false}, {"after a failed pair", true, 0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (FirstHeader) {
            for (HEADER* h = FirstHeader; h; h = h->next) h->flags |= kHeaderSelected;
            Typed({"Delete"});
        }
        ASSERT_EQ(CountHeaders(), 0);
        ASSERT_NE(Wrap(Floor()), nullptr);
        ASSERT_NE(Wrap(row.ceiling ? kv_face_from_srf(kv_srf_plane_3pt(c0, c1, c2)) : Wall()), nullptr);
        // Made over a true rectangle, then its far row laid onto the near
        // one.
        KV_FACE* flat = kv_face_from_srf(kv_srf_bilinear_4pt(a, b, b2, a2));
        ASSERT_NE(flat, nullptr);
        for (KV_SNODE* row = flat->srf->node0->vnext; row; row = row->vnext)
            for (KV_SNODE *x = row, *y = flat->srf->node0; x && y; x = x->unext, y = y->unext)
                for (int k = 0; k < 4; ++k) x->Pw[k] = y->Pw[k];
        kv_update_box(flat);
        double d[4], P[3], N[3];
        ASSERT_EQ(kv_domain(flat->srf, d), 0);
        ASSERT_LT(kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), flat->srf, 1, P, N), 0);
        ASSERT_NE(Wrap(flat), nullptr);
        RunUntilIdle();
        const std::vector<KV_OB*> before = DocObjects();
        filletclicks::Clicks picks = {{{1, 0, 0}, "Front"},
                                      {row.ceiling ? P3{1, 0, 5} : P3{2, 0, 2}, "Front"},
                                      {{3.5, 0, 1.5}, "Front"}};
        std::string text;
        ASSERT_EQ(RunClicks("fltf", picks, "@@@\r0.5\r", &text), 1) << text;
        EXPECT_EQ(text.find("Unable to create fillet.") != std::string::npos, row.fillets == 0) << text;
        EXPECT_EQ(text.find("*Cancel*") != std::string::npos, row.cancel) << text;
        ASSERT_EQ(CountHeaders(), 3 + row.fillets) << text;
        const std::vector<KV_OB*> after = DocObjects();
        for (KV_OB* ob : before) EXPECT_NE(std::find(after.begin(), after.end(), ob), after.end());
    }
}

TEST_F(FilletCmd, FltfCancelsChangeNothing)
{
    Corner();
    const std::vector<KV_OB*> before = DocObjects();
    const struct {
        const char* typed;
        const char* last;  // the prompt cancelled
    } rows[] = {{"\x1b", "Choose an object"},
                {"@\x1b", "Choose an object"},
                {"@@\r\x1b", "Radius (Trim Extend"},
                {"@@\rTrim\rTolerance\r\x1b", "Fitting tolerance <0.01>"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        std::string text;
        EXPECT_EQ(RunClicks("fltf", CornerPicks(), r.typed, &text), 0) << text;
        const size_t at = text.rfind(r.last);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_NE(text.find("*Cancel*", at), std::string::npos) << text;
        EXPECT_EQ(DocObjects(), before);
    }
}

// A box of side 1 picked as a shell: its twelve creased edges, 0.02
// refused (not above 2 x 0.01), 0.021 taken; twelve fillets, each on a
// quarter cylinder r inside the two faces of one edge, each edge once.
// The box is untouched.
TEST_F(FilletCmd, FlteOnABox)
{
    const double P[3] = {0, 0, 0}, D[3] = {1, 1, 1};
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
    ASSERT_NE(Wrap(box), nullptr);
    RunUntilIdle();
    std::string text;
    ASSERT_EQ(RunClicks("flte", {{{1, 0.5, 0}, "Top"}}, "@0.02\r0.021\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Select shell or creased edge|"
                                 "Distance 0.02 is not valid.\nDistance must be greater than 0.02.|"
                                 "Filleting edge 1 ...\n  done.|Filleting edge 12 ...\n  done.");
    EXPECT_EQ(text.find("unable"), std::string::npos) << text;
    EXPECT_EQ(GI_FilletRadius, 0.021);
    ASSERT_EQ(CountHeaders(), 13);
    EXPECT_EQ(DocObjects().back(), box);
    EXPECT_EQ(kv_check(box), 0);
    const double r = 0.021;
    std::vector<int> used(12, 0);
    for (KV_OB* ob : DocObjects()) {
        if (ob == box) continue;
        ASSERT_EQ(kv_type(ob), KV_FACE_ID) << "a one-face fillet comes unwrapped";
        const SURFSAMPLE s = SampleFace((KV_FACE*)ob, 20);
        ASSERT_FALSE(s.pts.empty());
        // The edge by the sample's two coordinates nearest 0 or 1.
        const P3& m = s.pts[s.pts.size() / 2];
        int along = 0;
        for (int c = 1; c < 3; ++c)
            if (std::fabs(m[c] - 0.5) < std::fabs(m[along] - 0.5)) along = c;
        const int i = (along + 1) % 3, j = (along + 2) % 3;
        const int si = m[i] > 0.5, sj = m[j] > 0.5;
        ++used[4 * along + 2 * si + sj];
        const double ai = si ? 1 - r : r, aj = sj ? 1 - r : r;
        double worst = 0;
        for (const P3& q : s.pts) {
            worst = std::max(worst, std::fabs(std::hypot(q[i] - ai, q[j] - aj) - r));
            EXPECT_LE(std::fabs(q[i] - ai), r + 1e-3);
            EXPECT_LE(std::fabs(q[j] - aj), r + 1e-3);
            // Outside the axis, toward the edge.
            EXPECT_GE((q[i] - ai) * (si ? 1 : -1), -1e-3);
            EXPECT_GE((q[j] - aj) * (sj ? 1 : -1), -1e-3);
        }
        EXPECT_LT(worst, 0.01) << "fitted within the tolerance";
    }
    for (int k = 0; k < 12; ++k) EXPECT_EQ(used[k], 1) << "edge " << k;
}

// One creased edge picked (the word "edge", then a click that finds the
// edge and its twin and so opens the chooser; Enter ends the list): the
// count left out of the line, one fillet, on the quarter cylinder of
// radius r about the line x = 1 - r, z = r inside the edge x = 1, z = 0,
// running the edge's length; area r pi/2 by the face's own samples.  The
// box is untouched.
TEST_F(FilletCmd, FlteOneEdgeThroughTheChooser)
{
    const double P[3] = {0, 0, 0}, D[3] = {1, 1, 1};
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
    ASSERT_NE(Wrap(box), nullptr);
    RunUntilIdle();
    std::string text;
    ASSERT_EQ(RunClicks("flte", {{{1, 0.5, 0}, "Perspective"}}, "edge\r@\r0.1\r", &text, {true}), 1)
        << text;
    cmdtest::ExpectPrompts(text, "Select shell or creased edge|Filleting edge ...\n  done.");
    EXPECT_EQ(text.find("Filleting edge 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("unable"), std::string::npos) << text;
    ASSERT_EQ(CountHeaders(), 2);
    EXPECT_EQ(DocObjects().back(), box);
    EXPECT_EQ(kv_check(box), 0);
    KV_OB* ob = DocObjects().front();
    ASSERT_EQ(kv_type(ob), KV_FACE_ID);
    const double r = 0.1;
    const SURFSAMPLE s = SampleFace((KV_FACE*)ob, 40);
    ASSERT_FALSE(s.pts.empty());
    EXPECT_NEAR(s.area, r * kPi / 2, 0.02 * r * kPi / 2);
    double worst = 0, ylo = 1e9, yhi = -1e9;
    for (const P3& q : s.pts) {
        worst = std::max(worst, std::fabs(std::hypot(q[0] - (1 - r), q[2] - r) - r));
        EXPECT_GE(q[0], 1 - r - 1e-3);
        EXPECT_LE(q[2], r + 1e-3);
        ylo = std::min(ylo, q[1]);
        yhi = std::max(yhi, q[1]);
    }
    EXPECT_LT(worst, 0.01) << "fitted within the tolerance";
    EXPECT_LT(ylo, 0.05);
    EXPECT_GT(yhi, 0.95);
}

// A flat strip has no crease: the two lines and the cancel.  A cancel at
// the radius changes nothing.
TEST_F(FilletCmd, FlteShellWithoutCreases)
{
    ASSERT_NE(Wrap(topocheck::StripShell(2)), nullptr);
    RunUntilIdle();
    const std::vector<KV_OB*> before = DocObjects();
    std::string text;
    EXPECT_EQ(RunClicks("flte", {{{0, 2, 0}, "Top"}}, "@", &text), 0) << text;
    EXPECT_NE(text.find("  Only edges that lie on a crease between distinct faces can be \n"
                        "  filleted.  This shell does not have any such edges.\n*Cancel*"),
              std::string::npos)
        << text;
    EXPECT_EQ(DocObjects(), before);

    const double P[3] = {10, 0, 0}, D[3] = {1, 1, 1};
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
    ASSERT_NE(Wrap(box), nullptr);
    RunUntilIdle();
    const std::vector<KV_OB*> two = DocObjects();
    EXPECT_EQ(RunClicks("flte", {{{11, 0.5, 0}, "Top"}}, "@\x1b", &text), 0) << text;
    EXPECT_EQ(DocObjects(), two);
}

}  // namespace gi_fltf_test
