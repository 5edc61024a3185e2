// vrbe and vrbf typed and clicked into the running program.  The blends are
// checked against the faces they join: both long sides of the surface lie
// on the faces at the given radii from the crease (1 and 2 at the ends of
// a box edge, 0.5 to 1 along two crossing planes, in the quadrant between
// the picks), the faces stay as they were and one Undo takes the surface
// back.  The refusals add nothing: a naked edge is not offered, a seam (one
// surface on both sides) and an all-zero radius cancel, a cancelled radius
// dialogue takes its intersection curve back out of the document, and of a
// plane cutting a cylinder twice the chooser decides.
#include "commands/cmd_fixture.h"
#include "document/kvobject.h"
#include "gi/gi_vrb_cmds.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_flip_ob.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "platform/test.h"
#include "view/giobjects.h"
#include "view/chooser.h"
#include "vrb_chooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace gi_vrb_cmd_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

KV_SURFACE* NewestSurfaceVrb()
{
    KV_OB* ob = NewestObject();
    if (ob && kv_type(ob) == KV_FACE_ID) ob = kv_face_srf(static_cast<KV_FACE*>(ob));
    return ob && kv_type(ob) == KV_SURFACE_ID ? static_cast<KV_SURFACE*>(ob) : nullptr;
}

// Every control point of every document object, in order: what "the
// faces stay as they were" compares.
std::vector<P3> DocumentPoints()
{
    std::vector<P3> out;
    for (HEADER* h = FirstHeader; h; h = h->next)
        for (const auto& p : cmdtest::ControlPoints(GetObjectKvObject(h))) out.push_back(p);
    return out;
}

// The blend's two long sides (u = u0 and u = u1), sampled along v.
std::vector<P3> Side(KV_SURFACE* s, int which, int n)
{
    double d[4];
    EXPECT_EQ(kv_domain(s, d), 0);
    std::vector<P3> out;
    for (int i = 0; i <= n; ++i) {
        P3 p;
        EXPECT_GE(kv_eval2_0(which ? d[2] : d[0], d[1] + (d[3] - d[1]) * i / n, s, p.data()), 0);
        out.push_back(p);
    }
    return out;
}

class VrbBlendCmd : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("VrbPick", PickNext);
        RegisterTransparentCommand(
            "VrbCount", +[]() -> int {
                counted_ = CountHeaders();
                return 1;
            });
        kv_get_tol_coarse(&tol_);
    }
    void TearDown() override
    {
        picks_.clear();
        GI_EndAction();
        CommandTest::TearDown();
    }
    static int PickNext()
    {
        if (picks_.empty()) return 0;
        MoveTarget(picks_.front().first.data(), picks_.front().second);
        picks_.pop_front();
        return PostClick();
    }
    // "@" in typed is a click at the next pick (a point and its view); the
    // chooser, should it open, is answered by buttons.
    int Script(const char* command, const std::vector<std::pair<P3, const char*>>& picks,
               const std::string& typed, std::string* text, const std::vector<int>& buttons = {})
    {
        picks_.assign(picks.begin(), picks.end());
        std::string t;
        for (char c : typed) t += c == '@' ? std::string("VrbPick\r") : std::string(1, c);
        int rc = -99;
        vrbtest::WithChooser(buttons, [&] { rc = Run(command, t.c_str(), text); });
        return rc;
    }
    static KV_FACE* AddFace(KV_SURFACE* s)
    {
        EXPECT_NE(s, nullptr);
        KV_FACE* f = s ? kv_face_from_srf(s) : nullptr;
        EXPECT_NE(f, nullptr);
        EXPECT_NE(Wrap(f), nullptr);
        return f;
    }
    // The box [-3, 3] x [-2, 2] x [-2, 2]; its edges along x at y = -2 are
    // picked in Top at (x, -2).
    // With flip_top the top face is turned over alone: its edges then run
    // the same way as their twins.
    void Box(bool flip_top = false)
    {
        const double lo[3] = {-3, -2, -2}, size[3] = {6, 4, 4};
        KV_SHELL* box = kv_bld_box_shell(lo, size);
        ASSERT_NE(box, nullptr);
        KV_FACE* f = box->face0;
        for (int i = 0; flip_top && i < 6; ++i, f = f->next) {
            double c[3];
            ASSERT_GE(kv_eval2_0(0.5, 0.5, f->srf, c), 0);
            if (c[2] < 1.9) continue;
            KV_OB* top = f;
            ASSERT_EQ(kv_flip_ob(&top), 0);
            break;
        }
        ASSERT_NE(Wrap(box), nullptr);
    }
    // The blend on one of the box's edges along x at y = -2: both long
    // sides on the edge's faces between r0 and r1 from it, r0 at one end
    // and r1 at the other on both, and the whole surface inside the box.
    // The edge's z (2 or -2).
    double ExpectBoxBlend(KV_SURFACE* s, double r0, double r1)
    {
        const std::vector<P3> mid = Side(s, 0, 2);
        const double zc = mid[1][2] > 0 ? 2 : -2;
        std::vector<double> ends;
        for (int which = 0; which < 2; ++which) {
            const std::vector<P3> side = Side(s, which, 20);
            for (const P3& p : side) {
                const double on = std::min(std::fabs(p[1] + 2), std::fabs(p[2] - zc));
                EXPECT_LE(on, tol_) << "a rail on a face";
                const double r = std::hypot(p[1] + 2, p[2] - zc);
                EXPECT_GE(r, r0 - tol_);
                EXPECT_LE(r, r1 + tol_);
                EXPECT_LE(std::fabs(p[0]), 3 + tol_);
            }
            for (const P3& p : {side.front(), side.back()})
                ends.push_back(std::hypot(p[1] + 2, p[2] - zc));
        }
        // The radius at each end, the same on both rails.
        EXPECT_NEAR(ends[0], ends[2], tol_);
        EXPECT_NEAR(ends[1], ends[3], tol_);
        EXPECT_NEAR(std::min(ends[0], ends[1]), r0, tol_);
        EXPECT_NEAR(std::max(ends[0], ends[1]), r1, tol_);
        // A convex edge is rounded off within the box.
        double d[4];
        EXPECT_EQ(kv_domain(s, d), 0);
        for (int i = 0; i <= 10; ++i)
            for (int j = 0; j <= 10; ++j) {
                P3 p;
                EXPECT_GE(kv_eval2_0(d[0] + (d[2] - d[0]) * i / 10, d[1] + (d[3] - d[1]) * j / 10,
                                     s, p.data()),
                          0);
                EXPECT_GE(p[1], -2 - tol_);
                EXPECT_LE(std::fabs(p[2]), 2 + tol_);
            }
        return zc;
    }
    // A: z = 0 over [-4, 4]^2, picked in Top on its edge y = -4 at x = 2;
    // B: x = 0 over y, z in [-4, 4], picked in Front on its edges (both
    // sides y = -4 and 4 stand there) at z = 2.  They cross along the y
    // axis.
    KV_FACE* CrossingPlanes()
    {
        const double a0[3] = {-4, -4, 0}, a1[3] = {4, -4, 0}, a2[3] = {-4, 4, 0};
        const double b0[3] = {0, -4, -4}, b1[3] = {0, 4, -4}, b2[3] = {0, -4, 4};
        KV_FACE* A = AddFace(kv_srf_plane_3pt(a0, a1, a2));
        AddFace(kv_srf_plane_3pt(b0, b1, b2));
        return A;
    }
    static std::vector<std::pair<P3, const char*>> PlanePicks()
    {
        return {{P3{2, -4, 0}, "Top"}, {P3{0, -4, 2}, "Front"}};
    }
    static inline std::deque<std::pair<P3, const char*>> picks_;
    static inline int counted_ = -1;
    double tol_ = 0.01;
};

TEST_F(VrbBlendCmd, BothNamesAreRegistered)
{
    for (const char* c : {"vrbe", "qmvrbe", "vrbf", "qmvrbf"})
        EXPECT_NE(FindCommand(c), nullptr) << c;
}

// The edge y = -2 of the box picked (any of the box's edges along x there:
// the chooser takes the first), radius 1 at its start, 2 at its end and
// 1.5 at a point picked between.  The blend's long sides lie on the two
// faces of the edge, each between 1 and 2 from the crease, 1 at one end
// and 2 at the other; the box is untouched and one Undo removes the
// surface.
TEST_F(VrbBlendCmd, VrbeOnABoxEdge)
{
    Box();
    const int before = CountHeaders();
    const std::vector<P3> box_points = DocumentPoints();
    std::string text;
    ASSERT_EQ(Script("vrbe", {{P3{0.5, -2, 0}, "Top"}, {P3{-1, -2, 0}, "Top"}}, "@1\r2\r@1.5\r\r",
                     &text, {IDOK}),
              1)
        << text;
    cmdtest::ExpectPrompts(text,
                           "Start radius|End radius|Point on edge  |Blend radius at this point");
    EXPECT_EQ(text.find("*Cancel*"), std::string::npos) << text;
    ASSERT_EQ(CountHeaders(), before + 1) << "one surface";
    KV_SURFACE* s = NewestSurfaceVrb();
    ASSERT_NE(s, nullptr);
    ExpectBoxBlend(s, 1, 2);
    // The faces stay as they were.
    std::vector<P3> now = DocumentPoints();
    ASSERT_GE(now.size(), box_points.size());
    now.erase(now.begin(), now.end() - (long)box_points.size());
    EXPECT_EQ(now, box_points);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
    EXPECT_EQ(DocumentPoints(), box_points);
}

// Each of the four edges a click at (0.5, -2) in Top finds (the top and
// the bottom edge along x, each from both of its faces, one after another
// in the chooser), on a box whose top face is turned over alone: the top
// edges' twins run the same way (B's tube turned by pi, B's side flag
// set), the bottom ones' against each other.  Every blend rounds its edge
// off from 1 to 2.
TEST_F(VrbBlendCmd, VrbeFromEitherFaceOfEitherEdge)
{
    Box(true);
    const int before = CountHeaders();
    std::vector<double> edges;
    for (int next = 0; next < 4; ++next) {
        SCOPED_TRACE(next);
        std::vector<int> buttons(next, kChooserNext);
        buttons.push_back(IDOK);
        std::string text;
        ASSERT_EQ(Script("vrbe", {{P3{0.5, -2, 0}, "Top"}}, "@1\r2\r\r", &text, buttons), 1)
            << text;
        ASSERT_EQ(CountHeaders(), before + 1);
        KV_SURFACE* s = NewestSurfaceVrb();
        ASSERT_NE(s, nullptr);
        edges.push_back(ExpectBoxBlend(s, 1, 2));
        Typed({"Undo"});
        ASSERT_EQ(CountHeaders(), before);
    }
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(edges, (std::vector<double>{-2, -2, 2, 2})) << "both edges from both sides";
}

// Two faces crossing along the y axis (A's normal +z, B's +x), picked at
// (2 sx, -4, 0) and (0, -4, 2 sz): the blend of 0.5 to 1 fills the
// quadrant of the picks, its long sides on the planes.  The picks above
// or below each face give the side flags, exchanged where only one is
// set; with face A showing its other side the same blend comes out turned
// over.
TEST_F(VrbBlendCmd, QmvrbfBlendsTheQuadrantOfThePicks)
{
    KV_FACE* A = CrossingPlanes();
    const int before = CountHeaders();
    const struct {
        double sx, sz;
        int flip;
    } rows[] = {{1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, 1, 1}};
    P3 normal[2];
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.sx) + " " + std::to_string(row.sz) + " flip " +
                     std::to_string(row.flip));
        A->flipnorm = row.flip;
        const std::vector<std::pair<P3, const char*>> picks = {{P3{2 * row.sx, -4, 0}, "Top"},
                                                               {P3{0, -4, 2 * row.sz}, "Front"}};
        std::string text;
        ASSERT_EQ(Script("qmvrbf", picks, "@@0.5\r1\r\r", &text), 1) << text;
        cmdtest::ExpectPrompts(text,
                               "Select first face|Select second face|Start radius|End radius");
        ASSERT_EQ(CountHeaders(), before + 1);
        KV_SURFACE* s = NewestSurfaceVrb();
        ASSERT_NE(s, nullptr);
        std::vector<double> ends;
        for (int which = 0; which < 2; ++which) {
            const std::vector<P3> side = Side(s, which, 20);
            for (const P3& p : side) {
                EXPECT_LE(std::min(std::fabs(p[0]), std::fabs(p[2])), tol_) << "on a plane";
                EXPECT_GE(p[0] * row.sx, -tol_) << "in the quadrant of the picks";
                EXPECT_GE(p[2] * row.sz, -tol_) << "in the quadrant of the picks";
                const double r = std::hypot(p[0], p[2]);
                EXPECT_GE(r, 0.5 - tol_);
                EXPECT_LE(r, 1 + tol_);
            }
            for (const P3& p : {side.front(), side.back()}) ends.push_back(std::hypot(p[0], p[2]));
        }
        EXPECT_NEAR(std::min(ends[0], ends[1]), 0.5, tol_);
        EXPECT_NEAR(std::max(ends[0], ends[1]), 1, tol_);
        if (row.sx > 0 && row.sz > 0) {
            // The normal in the middle of the blend.
            double d[4];
            ASSERT_EQ(kv_domain(s, d), 0);
            ASSERT_GE(kv_srf_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), s, 1,
                                    normal[row.flip].data()),
                      0);
        }
        Typed({"Undo"});
        ASSERT_EQ(CountHeaders(), before);
    }
    A->flipnorm = 0;
    EXPECT_NEAR(normal[0][0] * normal[1][0] + normal[0][1] * normal[1][1] +
                    normal[0][2] * normal[1][2],
                -1, 1e-6)
        << "turned over";
}

// The intersection curve is in the document while the radius is asked and
// gone afterwards, whether the dialogue was cancelled or answered.
TEST_F(VrbBlendCmd, IntersectionCurveOnlyDuringTheDialogue)
{
    CrossingPlanes();
    const int before = CountHeaders();
    std::string text;
    counted_ = -1;
    EXPECT_EQ(Script("vrbf", PlanePicks(), "@@VrbCount\r!\r", &text), 0);
    EXPECT_EQ(counted_, before + 1) << "the curve shown";
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
    counted_ = -1;
    ASSERT_EQ(Script("vrbf", PlanePicks(), "@@1\rVrbCount\r1\r\r", &text), 1) << text;
    EXPECT_EQ(counted_, before + 1);
    EXPECT_EQ(CountHeaders(), before + 1) << "the surface alone";
    EXPECT_NE(NewestSurfaceVrb(), nullptr);
}

// A curve the document refuses (and so deletes) is not asked along: the
// command cancels before the radius dialogue.
TEST_F(VrbBlendCmd, CurveThatCannotBeShownIsNotAskedAlong)
{
    CrossingPlanes();
    const int before = CountHeaders();
    std::string text;
    KvObjectFailWrap(1);
    EXPECT_EQ(Script("vrbf", PlanePicks(), "@@!\r", &text), 0);
    KvObjectFailWrap(0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(text.find("Start radius"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
}

// The plane x = 1.2 cuts the cylinder of radius 2 twice: "Select edge to
// blend." and the chooser.  Answered, the radius is asked along the chosen
// line; cancelled, nothing more is asked and nothing added.
TEST_F(VrbBlendCmd, PlaneThroughACylinderAsksWhichLine)
{
    const double P[3] = {0, 0, -3}, Q[3] = {0, 0, 3};
    int status = 0;
    AddFace(kv_srf_cylinder(P, Q, 2, &status));
    const double a[3] = {1.2, -4, -4}, b[3] = {1.2, 4, -4}, c[3] = {1.2, -4, 4};
    AddFace(kv_srf_plane_3pt(a, b, c));
    const int before = CountHeaders();
    // The cylinder's rim at z = 3 in Front, the plane's edges (x = 1.2) in
    // Top.
    const std::vector<std::pair<P3, const char*>> picks = {{P3{-1, 0, 3}, "Front"},
                                                           {P3{1.2, -3.5, 0}, "Top"}};
    std::string text;
    EXPECT_EQ(Script("vrbf", picks, "@@", &text, {IDCANCEL}), 0);
    EXPECT_NE(text.find("Select edge to blend."), std::string::npos) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(text.find("Start radius"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
    counted_ = -1;
    Script("vrbf", picks, "@@VrbCount\r!\r", &text, {IDOK});
    EXPECT_NE(text.find("Select edge to blend."), std::string::npos) << text;
    EXPECT_NE(text.find("Start radius"), std::string::npos) << text;
    EXPECT_EQ(counted_, before + 1) << "the chosen line shown";
    EXPECT_EQ(CountHeaders(), before);
}

// A naked edge is not offered: the click finds nothing and the prompt
// stays until cancelled.  A seam has one surface on both sides: cancelled
// before any radius is asked.
TEST_F(VrbBlendCmd, NakedEdgesAndSeamsAreRefused)
{
    const double a0[3] = {-4, -4, 0}, a1[3] = {4, -4, 0}, a2[3] = {-4, 4, 0};
    AddFace(kv_srf_plane_3pt(a0, a1, a2));
    const double P[3] = {0, 0, -3}, Q[3] = {0, 0, 3};
    int status = 0;
    KV_FACE* cyl = AddFace(kv_srf_cylinder(P, Q, 2, &status));
    const int before = CountHeaders();
    std::string text;
    EXPECT_EQ(Script("vrbe", {{P3{1, -4, 0}, "Top"}}, "@!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(text.find("Start radius"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
    // The seam: the edge with a 3-D curve whose twin lies in the same face.
    P3 seam{};
    bool found = false;
    for (KV_TEDGE* te = cyl->ob->te0; te && !found;
         te = te->next == cyl->ob->te0 ? nullptr : te->next)
        if (te->twin && te->edge && kv_te_face(te->twin) == cyl) {
            double d[2];
            ASSERT_EQ(kv_domain(te->edge, d), 0);
            ASSERT_GE(kv_eval1_0(0.25 * d[0] + 0.75 * d[1], te->edge, seam.data()), 0);
            found = true;
        }
    ASSERT_TRUE(found);
    // In Front the seam is a vertical line of its own.
    EXPECT_EQ(Script("vrbe", {{seam, "Front"}}, "@", &text, {IDOK}), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(text.find("Start radius"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
}

// Radii 0 and 0: the warning, then the blend fails: "*Cancel*" and nothing
// added.
TEST_F(VrbBlendCmd, AllZeroLawWarnsThenCancels)
{
    Box();
    const int before = CountHeaders();
    std::string text;
    EXPECT_EQ(Script("vrbe", {{P3{0.5, -2, 0}, "Top"}}, "@0\r0\r\r", &text, {IDOK}), 0);
    EXPECT_NE(text.find("At least one non-zero radius needed."), std::string::npos) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), before);
}

}  // namespace

}  // namespace gi_vrb_cmd_test
