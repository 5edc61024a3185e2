// vrbfs typed and clicked into the running program.  The box [0, 10]^3
// blended along its edge y = 0, z = 10 from radius 1 to 2 and two planes
// crossing along the y axis from 0.5 to 1 give closed forms: the rails lie
// on the faces at the law's radius from the crease and run from end edge
// to end edge, each section leaves both faces in their planes (square to
// the rails in shape mode 1), and the faces split along the rails have the
// areas between crease, rail and border.  The mode word decides what is
// added; the first run of the program asks it.
#include "fillet_clicks.h"
#include "gi/gi_topo_check.h"
#include "gi/gi_vrb.h"
#include "gi/gi_vrbfs_cmd.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace gi_vrbfs_cmd_test {

namespace {

using cmdtest::CountHeaders;
using filletclicks::Clicks;
using topocheck::DocObjects;
using topocheck::FacesOf;
using topocheck::Members;
using P3 = std::array<double, 3>;

constexpr uint32_t kDefaults = GI_VRB_MAKE_SURFACE | GI_VRB_EXTEND_RAILS | GI_VRB_TRIM_RAILS;

// The area of a planar face: its loops mapped through the surface, summed
// by the cross products of consecutive points.
double PlaneArea(KV_FACE* f)
{
    P3 twice = {0, 0, 0};
    for (KV_OB* b : Members(f))
        for (KV_OB* e : Members(b)) {
            KV_CURVE* pc = reinterpret_cast<KV_TEDGE*>(e)->pedge;
            double d[2];
            EXPECT_EQ(kv_domain(pc, d), 0);
            P3 last{};
            for (int k = 0; k <= 400; ++k) {
                double uv[2];
                P3 P;
                EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 400.0, pc, uv), 0);
                EXPECT_GE(kv_eval2_0(uv[0], uv[1], f->srf, P.data()), 0);
                if (k > 0) {
                    twice[0] += last[1] * P[2] - last[2] * P[1];
                    twice[1] += last[2] * P[0] - last[0] * P[2];
                    twice[2] += last[0] * P[1] - last[1] * P[0];
                }
                last = P;
            }
        }
    return 0.5 * std::sqrt(twice[0] * twice[0] + twice[1] * twice[1] + twice[2] * twice[2]);
}

// The sweep's surface as the document holds it (wrapped in a face).
bool IsBlend(KV_OB* ob)
{
    if (kv_type(ob) == KV_SURFACE_ID) return true;
    if (kv_type(ob) != KV_FACE_ID) return false;
    // A face of the blend is no plane: its surface bends across.
    KV_SURFACE* s = reinterpret_cast<KV_FACE*>(ob)->srf;
    double d[4], a[3], b[3];
    if (!s || kv_domain(s, d) != 0) return false;
    if (kv_srf_normal(d[0], d[1], s, 1, a) < 0 || kv_srf_normal(d[2], d[3], s, 1, b) < 0)
        return false;
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < 0.99;
}

// Samples of a curve-like object over its domain.
std::vector<P3> Samples(KV_OB* c, int n)
{
    double d[2];
    EXPECT_EQ(kv_domain(c, d), 0);
    std::vector<P3> out;
    for (int i = 0; i <= n; ++i) {
        P3 p;
        EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, p.data()), 0);
        out.push_back(p);
    }
    return out;
}

// The first control point and its neighbour, and the last and its
// neighbour: a cubic section's end tangents.
void EndLegs(KV_OB* c, P3* P0, P3* P1, P3* P2, P3* P3_)
{
    double d[2];
    ASSERT_EQ(kv_domain(c, d), 0);
    double D0[3], D1[3];
    ASSERT_GE(kv_eval1_1(d[0], c, P0->data(), D0), 0);
    ASSERT_GE(kv_eval1_1(d[1], c, P3_->data(), D1), 0);
    for (int k = 0; k < 3; ++k) {
        (*P1)[k] = D0[k];
        (*P2)[k] = D1[k];
    }
}

}  // namespace

class VrbfsCmd : public filletclicks::ClickTest {
protected:
    void SetUp() override
    {
        ClickTest::SetUp();
        if (HasFatalFailure()) return;
        kv_get_tol_coarse(&tol_);
        Mode(kDefaults);
    }
    void TearDown() override
    {
        GI_EndAction();
        GI_VrbModeWord = 0;
        GI_VrbDefaultsPending = 1;
        GI_VrbfsAskMode = 1;
        ClickTest::TearDown();
    }
    // The mode word as set by earlier questions.
    static void Mode(uint32_t word)
    {
        GI_VrbModeWord = word;
        GI_VrbDefaultsPending = 0;
        GI_VrbfsAskMode = 0;
    }
    // The box [0, 10]^3 (one shell); its top picked where its middle
    // u-line is, its front in the middle: the blend rounds the edge
    // y = 0, z = 10 inside the box.
    KV_OB* Box()
    {
        const double P[3] = {0, 0, 0}, D[3] = {10, 10, 10};
        KV_OB* box = kv_bld_box_shell(P, D);
        EXPECT_NE(Wrap(box), nullptr);
        RunUntilIdle();
        return box;
    }
    static Clicks BoxPicks() { return {{{5, 20.0 / 3, 10}, "Perspective"}, {{5, 0, 5}, "Perspective"}}; }
    // A: z = 0 over [-4, 4]^2, B: x = 0 over y in [-w, w], z in [-4, 4],
    // lone faces crossing along the y axis; picked in the quadrant x > 0,
    // z > 0.
    void CrossingPlanes(double w = 4)
    {
        const double a0[3] = {-4, -4, 0}, a1[3] = {4, -4, 0}, a2[3] = {-4, 4, 0};
        const double b0[3] = {0, -w, -4}, b1[3] = {0, w, -4}, b2[3] = {0, -w, 4};
        ASSERT_NE(Wrap(kv_face_from_srf(kv_srf_plane_3pt(a0, a1, a2))), nullptr);
        ASSERT_NE(Wrap(kv_face_from_srf(kv_srf_plane_3pt(b0, b1, b2))), nullptr);
        RunUntilIdle();
    }
    static Clicks PlanePicks() { return {{{2, -4, 0}, "Top"}, {{0, -4, 2}, "Front"}}; }
    // The box's rails: one on the top (z = 10) at y = r, one on the front
    // (y = 0) at z = 10 - r, r from 1 at one end to 2 at the other, each
    // running from x = 0 to x = 10.
    void ExpectBoxRails(const std::vector<KV_OB*>& rails)
    {
        ASSERT_EQ(rails.size(), 2u);
        int on_top = 0;
        for (KV_OB* rail : rails) {
            const std::vector<P3> s = Samples(rail, 40);
            const bool top = std::fabs(s[20][2] - 10) < tol_;
            on_top += top;
            std::vector<double> r;
            for (const P3& p : s) {
                EXPECT_NEAR(top ? p[2] : p[1], top ? 10 : 0, tol_) << "on its face";
                r.push_back(top ? p[1] : 10 - p[2]);
            }
            EXPECT_NEAR(std::min(s.front()[0], s.back()[0]), 0, tol_) << "end edge x = 0";
            EXPECT_NEAR(std::max(s.front()[0], s.back()[0]), 10, tol_) << "end edge x = 10";
            // Straight from 1 to 2 along x.
            const double r0 = s.front()[0] < s.back()[0] ? r.front() : r.back();
            const double r1 = s.front()[0] < s.back()[0] ? r.back() : r.front();
            EXPECT_NEAR(std::min(r0, r1), 1, tol_);
            EXPECT_NEAR(std::max(r0, r1), 2, tol_);
            for (size_t i = 0; i < s.size(); ++i)
                EXPECT_NEAR(r[i], r0 + (r1 - r0) * s[i][0] / 10, tol_) << "sample " << i;
        }
        EXPECT_EQ(on_top, 1);
    }
    // vrbfs with "Trim faces" on CrossingPlanes(w), r from 0.5 to 1: the
    // faces give way to four pieces of the areas wanted (sorted) beside
    // the surface; one Undo brings the faces back.
    void ExpectLoneSplit(double w, const Clicks& picks, std::vector<double> want)
    {
        CrossingPlanes(w);
        Mode(kDefaults | GI_VRB_TRIM_FACES);
        const std::vector<KV_OB*> before = DocObjects();
        ASSERT_EQ(before.size(), 2u);
        std::string text;
        ASSERT_EQ(RunClicks("vrbfs", picks, "@@0.5\r1\r\r", &text), 1) << text;
        const std::vector<KV_OB*> now = DocObjects();
        ASSERT_EQ(now.size(), 5u) << "four pieces and the surface";
        EXPECT_TRUE(IsBlend(now[0]));
        for (KV_OB* ob : before) EXPECT_EQ(std::count(now.begin(), now.end(), ob), 0) << "replaced";
        std::vector<double> areas;
        for (size_t i = 1; i < now.size(); ++i) {
            ASSERT_EQ(kv_type(now[i]), KV_FACE_ID);
            areas.push_back(PlaneArea(reinterpret_cast<KV_FACE*>(now[i])));
        }
        std::sort(areas.begin(), areas.end());
        ASSERT_EQ(areas.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(areas[i], want[i], 8 * tol_) << i;
        Typed({"Undo"});
        EXPECT_EQ(DocObjects(), before);
    }
    double tol_ = 0.01;
};

TEST_F(VrbfsCmd, BothNamesAreRegistered)
{
    for (const char* c : {"vrbfs", "qmvrbfs"}) EXPECT_NE(FindCommand(c), nullptr) << c;
}

// The program's first vrbfs asks the mode (defaults offered) before the
// picks, the next one does not.  The defaults add one surface between the
// faces, which stay whole; one Undo takes it back.
TEST_F(VrbfsCmd, FirstRunAsksTheModeThenDefaultsAddOneSurface)
{
    GI_VrbModeWord = 0;
    GI_VrbDefaultsPending = 1;
    GI_VrbfsAskMode = 1;
    Box();
    const std::vector<KV_OB*> before = DocObjects();
    for (int a : {IDYES, IDNO, IDNO, IDYES, IDNO}) headless::AnswerNextMessageBox(a);
    std::string text;
    ASSERT_EQ(RunClicks("vrbfs", BoxPicks(), "\r@@1\r2\r\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "VRB Mode: |Select first face|Select second face|Start radius");
    EXPECT_EQ(GI_VrbModeWord, kDefaults);
    EXPECT_EQ(GI_VrbfsAskMode, 0);
    std::vector<KV_OB*> now = DocObjects();
    ASSERT_EQ(now.size(), before.size() + 1);
    EXPECT_TRUE(IsBlend(now[0]));
    EXPECT_EQ(std::vector<KV_OB*>(now.begin() + 1, now.end()), before) << "faces whole";
    Typed({"Undo"});
    EXPECT_EQ(DocObjects(), before);
    ASSERT_EQ(RunClicks("qmvrbfs", BoxPicks(), "@@1\r2\r\r", &text), 1) << text;
    EXPECT_EQ(text.find("VRB Mode"), std::string::npos) << text;
    EXPECT_EQ(DocObjects().size(), before.size() + 1);
}

// Rails and shapes made, in each shape mode: the rails at r from the
// crease on their faces, end edge to end edge; one curve per station
// from rail to rail, leaving each face in its plane; in mode 1 square to
// the rails (the rail on the top rises 1 in 10, so the section's
// direction there is 0.1 off the y axis), in mode 0 along the chord, here
// at right angles to the crease.
TEST_F(VrbfsCmd, RailsAndSectionsOnABoxEdge)
{
    Box();
    for (uint32_t shape : {0u, 1u, 2u}) {
        SCOPED_TRACE(shape);
        Mode(GI_VRB_MAKE_RAILS | GI_VRB_MAKE_SHAPES | GI_VRB_EXTEND_RAILS | GI_VRB_TRIM_RAILS |
             shape);
        const std::vector<KV_OB*> before = DocObjects();
        std::string text;
        ASSERT_EQ(RunClicks("vrbfs", BoxPicks(), "@@1\r2\r\r", &text), 1) << text;
        std::vector<KV_OB*> made = DocObjects();
        made.resize(made.size() - before.size());
        ASSERT_GE(made.size(), 5u) << "rails and sections";
        for (KV_OB* ob : made) EXPECT_FALSE(IsBlend(ob)) << "no surface";
        // Newest first: the rails were added last.
        ExpectBoxRails({made[0], made[1]});
        for (size_t i = 2; i < made.size(); ++i) {
            SCOPED_TRACE(i);
            P3 a, da, db, b;
            EndLegs(made[i], &a, &da, &db, &b);
            if (HasFatalFailure()) return;
            // a on the top or the front, b on the other.
            const bool a_top = std::fabs(a[2] - 10) < tol_;
            const P3& top = a_top ? a : b;
            const P3& front = a_top ? b : a;
            const P3& dtop = a_top ? da : db;
            const P3& dfront = a_top ? db : da;
            EXPECT_NEAR(top[2], 10, tol_);
            EXPECT_NEAR(front[1], 0, tol_);
            const double r = top[1];
            EXPECT_NEAR(10 - front[2], r, 2 * tol_) << "the same radius on both rails";
            const double lt = std::hypot(dtop[0], dtop[1], dtop[2]);
            const double lf = std::hypot(dfront[0], dfront[1], dfront[2]);
            ASSERT_GT(lt, 0);
            ASSERT_GT(lf, 0);
            EXPECT_NEAR(dtop[2] / lt, 0, 1e-3) << "in the top's plane";
            EXPECT_NEAR(dfront[1] / lf, 0, 1e-3) << "in the front's plane";
            if (shape == 1) {
                EXPECT_NEAR(std::fabs(dtop[0] / lt), 0.1 / std::sqrt(1.01), 2e-3);
                EXPECT_NEAR(std::fabs(dfront[0] / lf), 0.1 / std::sqrt(1.01), 2e-3);
            }
            if (shape == 0) {
                EXPECT_NEAR(dtop[0] / lt, 0, 2e-3);
                EXPECT_NEAR(dfront[0] / lf, 0, 2e-3);
            }
        }
        Typed({"Undo"});
        ASSERT_EQ(DocObjects(), before);
    }
}

// "Make surface" off and "Make shapes" on: only the sections are added.
TEST_F(VrbfsCmd, ShapesAloneAddOnlyCurves)
{
    Box();
    Mode(GI_VRB_MAKE_SHAPES | GI_VRB_EXTEND_RAILS | GI_VRB_TRIM_RAILS);
    const size_t before = DocObjects().size();
    std::string text;
    ASSERT_EQ(RunClicks("vrbfs", BoxPicks(), "@@1\r2\r\r", &text), 1) << text;
    std::vector<KV_OB*> made = DocObjects();
    made.resize(made.size() - before);
    ASSERT_GE(made.size(), 3u);
    for (KV_OB* ob : made) {
        const int t = kv_type(ob);
        EXPECT_TRUE(t == KV_SPLINE_ID || t == KV_CURVE_ID) << t;
    }
}

// "Trim faces" on two lone faces: each gives way to its two pieces, cut
// along x = r(y) on A and z = r(y) on B, r straight from 0.5 to 1 along
// the faces' common stretch of the y axis.  B over y in [-4, 4]: 32 - 8 x
// 0.75 = 26 beyond each rail, 38 on the crease's side.  B over [-2, 2]
// only: A's rail ends inside A and runs on straight to A's border (x =
// 0.25 and 1.25 at y = -+4), still 26 and 38; B's pieces 16 - 4 x 0.75 =
// 13 and 19.  One Undo brings the faces back.
TEST_F(VrbfsCmd, TrimFacesSplitsLoneFaces)
{
    ExpectLoneSplit(4, PlanePicks(), {26, 26, 38, 38});
}

TEST_F(VrbfsCmd, TrimFacesSplitsLoneFacesAlongExtendedRails)
{
    ExpectLoneSplit(2, {{{2, -4, 0}, "Top"}, {{0, -2, 2}, "Front"}}, {13, 19, 26, 38});
}

// "Trim faces" on two faces of the box: one copy of the shell takes both
// cuts and replaces it (valid, eight faces: 15 = 10 x 1.5 between crease
// and rail, 85 beyond); one Undo brings the box back.
TEST_F(VrbfsCmd, TrimFacesSplitsTwoFacesOfOneShellInOneCopy)
{
    KV_OB* box = Box();
    Mode(kDefaults | GI_VRB_TRIM_FACES);
    const std::vector<KV_OB*> before = DocObjects();
    std::string text;
    ASSERT_EQ(RunClicks("vrbfs", BoxPicks(), "@@1\r2\r\r", &text), 1) << text;
    const std::vector<KV_OB*> now = DocObjects();
    ASSERT_EQ(now.size(), 2u) << "the shell and the surface";
    EXPECT_TRUE(IsBlend(now[0]));
    ASSERT_EQ(kv_type(now[1]), KV_SHELL_ID);
    EXPECT_NE(now[1], box);
    EXPECT_EQ(kv_check(now[1]), 0);
    std::vector<double> areas;
    for (KV_FACE* f : FacesOf(now[1])) areas.push_back(PlaneArea(f));
    ASSERT_EQ(areas.size(), 8u);
    std::sort(areas.begin(), areas.end());
    const double want[8] = {15, 15, 85, 85, 100, 100, 100, 100};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(areas[i], want[i], 10 * tol_) << i;
    Typed({"Undo"});
    EXPECT_EQ(DocObjects(), before);
}

// Cancels at the picks and in the radius dialogue add and change nothing.
TEST_F(VrbfsCmd, CancelsChangeNothing)
{
    CrossingPlanes();
    Mode(kDefaults | GI_VRB_TRIM_FACES | GI_VRB_MAKE_RAILS);
    const std::vector<KV_OB*> before = DocObjects();
    for (const char* typed : {"\x1b", "@\x1b", "@@\x1b", "@@0.5\r\x1b"}) {
        SCOPED_TRACE(typed);
        std::string text;
        EXPECT_EQ(RunClicks("vrbfs", PlanePicks(), typed, &text), 0) << text;
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(DocObjects(), before);
    }
}

}  // namespace gi_vrbfs_cmd_test
