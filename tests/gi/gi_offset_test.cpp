// qmoffset in the running program against closed forms: circles offset
// through a point and by 2 to a side (radii by dense samples), a plane face
// moved by +2, the sphere shell r 5 offset by +0.5 into one closed shell on
// the sphere r 5.5 (volume 4/3 pi 5.5^3), a box shell into six separate
// faces one unit out; a creased face giving nothing; cancels changing
// nothing; the join of offset faces on its own.
#include "commands/pick_fixture.h"
#include "gi/gi_holed_face.h"
#include "gi/gi_offset.h"
#include "gi/gi_topo_check.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_bnd_from_crvs.h"
#include "kv/topology/kv_bnd_util.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace gi_offset_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using topocheck::DocObjects;
using topocheck::FacesOf;
using topocheck::Members;
using P3 = std::array<double, 3>;

const double kPi = 3.14159265358979323846;

// The largest |f| over dense samples of a curve.
double CurveOff(KV_OB* crv, const std::function<double(const double*)>& f)
{
    double d[2], worst = 0;
    EXPECT_EQ(kv_domain(crv, d), 0);
    for (int i = 0; i <= 400; ++i) {
        double P[4] = {0, 0, 0, 0};
        EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / 400, crv, P), 0);
        worst = std::fmax(worst, std::fabs(f(P)));
    }
    return worst;
}

// The largest |f| over 41 x 41 samples of each face's surface and 65 of
// each of its edges.
double FaceOff(KV_FACE* face, const std::function<double(const double*)>& f)
{
    double d[4], worst = 0;
    EXPECT_EQ(kv_domain(face->srf, d), 0);
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            double P[3];
            EXPECT_GE(kv_eval2_0(d[0] + (d[2] - d[0]) * i / 40, d[1] + (d[3] - d[1]) * j / 40, face->srf, P), 0);
            worst = std::fmax(worst, std::fabs(f(P)));
        }
    for (KV_OB* b : Members(face))
        for (KV_OB* e : Members(b)) {
            auto* te = reinterpret_cast<KV_TEDGE*>(e);
            KV_OB* crv = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
            if (crv) worst = std::fmax(worst, CurveOff(crv, f));
        }
    return worst;
}

// Edges of the shell without a twin (collapsed ones have no 3-D curve).
int NakedEdges(KV_OB* shell)
{
    int n = 0;
    for (KV_FACE* f : FacesOf(shell))
        for (KV_OB* b : Members(f))
            for (KV_OB* e : Members(b)) {
                auto* te = reinterpret_cast<KV_TEDGE*>(e);
                if (!te->twin && te->edge) ++n;
            }
    return n;
}

// A point on the first edge of the shell's first face, for a click.
P3 EdgePoint(KV_OB* shell)
{
    KV_FACE* f = FacesOf(shell)[0];
    auto* te = f->ob->te0;
    KV_OB* crv = te->edge ? te->edge : te->twin->edge;
    double d[2];
    P3 P{};
    EXPECT_EQ(kv_domain(crv, d), 0);
    double Q[4] = {0, 0, 0, 0};
    EXPECT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), crv, Q), 0);
    for (int k = 0; k < 3; ++k) P[k] = Q[k];
    return P;
}

}  // namespace

class QmOffsetCmd : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
};

// The kept distance is the last run's answer; a distance of 0 asks for a
// point to pass through.  The order matters: the runs share the distance
// (the first types its own, whatever a test before left kept).
TEST_F(QmOffsetCmd, CirclesThroughAPointAndToASide)
{
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1}, S[3] = {1, 0, 0};
    ASSERT_NE(Wrap(kv_crv_from_bs(kv_bs_arc(C, N, 3, S, 0, 2 * kPi, 3))), nullptr);
    RunUntilIdle();
    const std::vector<P3> at = {{3, 0, 0}};
    struct Case {
        const char* typed;
        const char* prompts;
        double radius;
    } cases[] = {
        {"@0\r5,0,0\r", "Offset distance|Through point", 5},
        {"@2\r1,0,0\r", "Side", 1},
        // the kept 2 shown and kept by Enter; the side outside
        {"@\r0,6,0\r", "Offset distance<2>|Side", 5},
        {"@0.5\r0,-7,0\r", "Side", 3.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int count = CountHeaders();
        std::string text;
        ASSERT_EQ(RunWithClicks("qmoffset", at, c.typed, &text), 1) << text;
        cmdtest::ExpectPrompts(text, c.prompts);
        ASSERT_EQ(CountHeaders(), count + 1) << "the circle is kept";
        KV_OB* made = NewestObject();
        EXPECT_LT(CurveOff(made, [&](const double* X) { return std::hypot(X[0], X[1]) - c.radius; }), 1e-9);
        EXPECT_LT(CurveOff(made, [](const double* X) { return X[2]; }), 1e-12);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
    }
    // Cancels at the distance and at the point change nothing.
    for (const char* typed : {"@!\r", "@3\r!\r"}) {
        std::string text;
        EXPECT_EQ(RunWithClicks("qmoffset", at, typed, &text), 0) << typed;
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), 1);
    }
}

TEST_F(QmOffsetCmd, NonPlanarCurveRefused)
{
    {
        const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {4, 4, 0}, e[3] = {0, 4, 3};
        KV_CURVE* crv = kv_crv_from_bs(kv_bs_line(a, b, 3));
        kv_crv_add_bs(crv, kv_bs_line(b, c, 3));
        kv_crv_add_bs(crv, kv_bs_line(c, e, 3));
        ASSERT_NE(Wrap(crv), nullptr);
    }
    RunUntilIdle();
    std::string text;
    EXPECT_EQ(RunWithClicks("qmoffset", std::vector<P3>{{2, 0, 0}}, "@2\r!\r", &text), 0);
    cmdtest::ExpectPrompts(text, "Curve must be planar.|*Cancel*");
    EXPECT_EQ(CountHeaders(), 1);
}

// A plane face: Enter on the first run cancels; +2 moves it up; the face
// is kept.
TEST_F(QmOffsetCmd, PlaneFace)
{
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
    ASSERT_NE(Wrap(kv_face_from_srf(kv_srf_plane_3pt(a, b, c))), nullptr);
    RunUntilIdle();
    const std::vector<P3> at = {{2, 0, 0}};
    std::string text;
    // 0 keeps nothing to offset by: nothing made, no message
    ASSERT_EQ(RunWithClicks("qmoffset", at, "face\r@0\r", &text), 1) << text;
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_EQ(RunWithClicks("qmoffset", at, "face\r@\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 1);
    ASSERT_EQ(RunWithClicks("qmoffset", at, "face\r@2\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 2);
    KV_OB* made = NewestObject();
    ASSERT_EQ(kv_type(made), KV_FACE_ID);
    EXPECT_EQ(kv_check(made), 0);
    EXPECT_LT(FaceOff((KV_FACE*)made, [](const double* X) { return X[2] - 2; }), 1e-12);
    EXPECT_NEAR(topocheck::FlatArea((KV_FACE*)made), 16, 1e-9);
    // the kept 2 again: Enter takes it (the first offset undone, so that
    // the click finds one face)
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), 1);
    ASSERT_EQ(RunWithClicks("qmoffset", at, "face\r@\r!\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Offset distance<2>");
    EXPECT_EQ(CountHeaders(), 2);
}

// A face with a crease offsets to nothing: no message, answer 1.
TEST_F(QmOffsetCmd, CreasedFaceGivesNothing)
{
    KV_SPLINE* a = nullptr;
    KV_SPLINE* b = nullptr;
    {
        const double p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, p2[3] = {2, 2, 0};
        a = kv_bs_line(p0, p1, 3);
        KV_SPLINE* tail = kv_bs_line(p1, p2, 3);
        KV_CURVE* c = kv_crv_from_bs(a);
        kv_crv_add_bs(c, tail);
        a = kv_crv_to_bs(c);
        KV_OB* o = c;
        kv_delete(&o);
        b = kv_bs_copy(a, nullptr, nullptr);
        for (KV_NODE* n = b->node0; n; n = n->next == b->node0 ? nullptr : n->next)
            if (n->Pw) n->Pw[2] += 1;
    }
    KV_SURFACE* srf = kv_srf_ruled(a, b, 0, 1, 0);
    KV_OB* o = a;
    kv_delete(&o);
    o = b;
    kv_delete(&o);
    ASSERT_TRUE(srf);
    ASSERT_EQ(kv_is_g1(srf), 0);
    ASSERT_NE(Wrap(kv_face_from_srf(srf)), nullptr);
    RunUntilIdle();
    std::string text;
    ASSERT_EQ(RunWithClicks("qmoffset", std::vector<P3>{{1, 0, 0}}, "face\r@1\r", &text), 1) << text;
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_EQ(text.find("*Cancel*"), std::string::npos) << text;
}

// The sphere shell r 5 +0.5: one closed shell on the sphere r 5.5, its
// seam twinned, the volume of the ball; the shell kept.  Both faces move by
// one map (about the centre), so the shell is offset whole with its twins
// and the volume is the ball's within 1e-9 at either coarse tolerance.
TEST_F(QmOffsetCmd, SphereShellJoinsIntoOneClosedShell)
{
    KV_SHELL* sphere = kv_sphere_shell(nullptr, 5);
    ASSERT_TRUE(sphere);
    const P3 at = EdgePoint(sphere);
    ASSERT_NE(Wrap(sphere), nullptr);
    RunUntilIdle();
    const double kept = kv_tol_coarse;
    for (const double tol : {0.01, 1e-5}) {
        SCOPED_TRACE(tol);
        kv_tol_coarse = tol;
        std::string text;
        const int rc = RunWithClicks("qmoffset", std::vector<P3>{at}, "shell\r@0.5\r", &text);
        kv_tol_coarse = kept;
        ASSERT_EQ(rc, 1) << text;
        ASSERT_EQ(CountHeaders(), 2);
        KV_OB* made = NewestObject();
        ASSERT_EQ(kv_type(made), KV_SHELL_ID);
        EXPECT_EQ(kv_check(made), 0);
        EXPECT_EQ(FacesOf(made).size(), 2u);
        EXPECT_EQ(NakedEdges(made), 0);
        EXPECT_NE(((KV_SHELL*)made)->outer, 0);
        for (KV_FACE* f : FacesOf(made))
            EXPECT_LT(FaceOff(f, [](const double* X) { return std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]) - 5.5; }),
                      std::fmax(1e-6, 2 * tol));
        KV_OB* copy = kv_copy(made);
        KV_PART* part = kv_part_from_shell((KV_SHELL*)copy);
        ASSERT_TRUE(part);
        double c[3] = {0, 0, 0}, V = 0, ce = 0, ve = 0;
        EXPECT_EQ(kv_volume_centroid(part, 1e-8, c, &V, &ce, &ve), 0);
        EXPECT_NEAR(V / (4.0 / 3 * kPi * 5.5 * 5.5 * 5.5), 1, 1e-9);
        KV_OB* p = part;
        kv_delete(&p);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), 1);
    }
}

// A box shell: the six offsets lie apart (each face moved out by 1) and
// come as six faces, each on its side's plane one unit out.
TEST_F(QmOffsetCmd, BoxShellGivesSixFaces)
{
    const double P[3] = {0, 0, 0}, D[3] = {10, 10, 10};
    ASSERT_NE(Wrap(kv_bld_box_shell(P, D)), nullptr);
    RunUntilIdle();
    std::string text;
    ASSERT_EQ(RunWithClicks("qmoffset", std::vector<P3>{{10, 5, 10}}, "shell\r@1\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 7);
    int sides[6] = {};
    for (KV_OB* ob : DocObjects()) {
        if (kv_type(ob) != KV_FACE_ID) continue;
        KV_FACE* f = (KV_FACE*)ob;
        EXPECT_EQ(kv_check(ob), 0);
        // which side: the coordinate that is constant, at -1 or 11
        double d[4], X[3];
        ASSERT_EQ(kv_domain(f->srf, d), 0);
        ASSERT_GE(kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, X), 0);
        int side = -1;
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(X[k] + 1) < 1e-9) side = 2 * k;
            if (std::fabs(X[k] - 11) < 1e-9) side = 2 * k + 1;
        }
        ASSERT_GE(side, 0);
        ++sides[side];
        const int k = side / 2;
        const double at = side % 2 ? 11 : -1;
        EXPECT_LT(FaceOff(f, [k, at](const double* Y) { return Y[k] - at; }), 1e-12);
    }
    for (int s : sides) EXPECT_EQ(s, 1);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 1);
}

// The join alone: fewer than two faces; two planes sharing a side (one
// flipped against the other) joined with the second turned; a third lying
// apart left over; the array compacted.
TEST_F(QmOffsetCmd, JoinOffsetFaces)
{
    KV_SHELL* shell = reinterpret_cast<KV_SHELL*>(&shell);
    KV_FACE* none[1] = {nullptr};
    EXPECT_EQ(GI_JoinOffsetFaces(0, none, &shell), 0);
    EXPECT_EQ(shell, nullptr);
    EXPECT_EQ(GI_JoinOffsetFaces(2, none, nullptr), -1);
    auto square = [](double x0, double x1, double z, bool flip) {
        const double a[3] = {x0, 0, z}, b[3] = {x1, 0, z}, c[3] = {x0, 4, z};
        KV_FACE* f = kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
        f->flipnorm = flip;
        return f;
    };
    struct Case {
        const char* what;
        std::vector<KV_FACE*> faces;
        int left;        // faces left in the array
        size_t joined;   // faces in the shell (0: none)
    } cases[] = {
        {"one", {square(0, 4, 0, false)}, 1, 0},
        {"apart", {square(0, 4, 0, false), square(0, 4, 5, false)}, 2, 0},
        {"sharing a side", {square(0, 4, 0, false), square(4, 8, 0, false)}, 0, 2},
        {"flipped neighbour", {square(0, 4, 0, false), square(4, 8, 0, true)}, 0, 2},
        {"a third apart", {square(0, 4, 0, false), square(9, 12, 0, false), square(4, 8, 0, false)}, 1, 2},
        // the third joins only once the second is in: a second pass
        {"in two passes", {square(0, 4, 0, false), square(8, 12, 0, false), square(4, 8, 0, false)}, 0, 3},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<KV_FACE*> in = c.faces;
        KV_FACE* apart = c.left == 1 && c.faces.size() > 1 ? c.faces[1] : nullptr;
        const int left = GI_JoinOffsetFaces((int)c.faces.size(), c.faces.data(), &shell);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(shell != nullptr, c.joined > 0);
        for (int i = left; i < (int)c.faces.size(); ++i) EXPECT_EQ(c.faces[i], nullptr) << i;
        if (apart) {
            EXPECT_EQ(c.faces[0], apart) << "the rest keep their order";
        }
        if (c.joined == 0 && c.faces.size() >= 1) {
            EXPECT_EQ(c.faces[0], in[0]) << "the first comes back first";
        }
        if (shell) {
            EXPECT_EQ(FacesOf(shell).size(), c.joined);
            EXPECT_EQ(kv_check(shell), 0);
            // every face's normal the same way: +z
            for (KV_FACE* f : FacesOf(shell)) {
                double d[4], X[3], Nn[3];
                kv_domain(f->srf, d);
                kv_srf_pt_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, 1, X, Nn);
                EXPECT_GT(Nn[2] * (f->flipnorm ? -1 : 1), 0);
            }
            KV_OB* s = shell;
            kv_delete(&s);
        }
        for (int i = 0; i < left; ++i) {
            EXPECT_EQ(c.faces[i]->owner, nullptr);
            EXPECT_EQ(c.faces[i]->next, c.faces[i]);
            KV_OB* f = c.faces[i];
            kv_delete(&f);
        }
    }
}

// A wavy bicubic over [0, 8] x [0, 8] (u = x, v = y), two spans each way.
KV_FACE* WavyBicubic()
{
    double pts[75];
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            double* p = pts + 3 * (5 * r + c);
            p[0] = 2 * c, p[1] = 2 * r, p[2] = std::sin(0.9 * c + 0.4 * r) + 0.3 * r * c / 4;
        }
    int st = 0;
    KV_SURFACE* srf = kv_bld_srf_data(3, 2, nullptr, 3, 2, nullptr, 0, 0, pts, 3, 0, &st);
    return srf ? kv_face_from_srf(srf) : nullptr;
}

class XtndfCmd : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
};

// "STraight" 5 across v = vmax of the plane face [0, 10]^2: the face is
// replaced by one on [0, 10] x [0, 15], area 150; one Undo brings the old
// face back.  Enter keeps "STraight"; a flipped face stays flipped.
TEST_F(XtndfCmd, StraightOnAPlaneFace)
{
    for (int flip = 0; flip < 2; ++flip) {
        SCOPED_TRACE(flip);
        const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0};
        KV_FACE* f = kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
        ASSERT_TRUE(f);
        f->flipnorm = flip;
        ASSERT_NE(Wrap(f), nullptr);
        RunUntilIdle();
        std::string text;
        ASSERT_EQ(RunWithClicks("xtndf", std::vector<P3>{{5, 10, 0}}, flip ? "@STraight\r5\r" : "@\r5\r", &text), 1)
            << text;
        cmdtest::ExpectPrompts(text, "Edge to extend|Type of extension|Length of extension");
        ASSERT_EQ(CountHeaders(), 1) << "the old face replaced";
        KV_OB* made = NewestObject();
        ASSERT_EQ(kv_type(made), KV_FACE_ID);
        auto* g = (KV_FACE*)made;
        EXPECT_EQ(kv_check(made), 0);
        EXPECT_EQ(g->flipnorm, flip);
        EXPECT_LT(FaceOff(g, [](const double* X) { return X[2]; }), 1e-12);
        EXPECT_NEAR(std::fabs(topocheck::FlatArea(g)), 150, 1e-9);
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
        FaceOff(g, [&](const double* X) {
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::fmin(lo[k], X[k]);
                hi[k] = std::fmax(hi[k], X[k]);
            }
            return 0.0;
        });
        EXPECT_NEAR(lo[0], 0, 1e-9);
        EXPECT_NEAR(hi[0], 10, 1e-9);
        EXPECT_NEAR(lo[1], 0, 1e-9);
        EXPECT_NEAR(hi[1], 15, 1e-9);
        Typed({"Undo"});
        ASSERT_EQ(CountHeaders(), 1);
        EXPECT_NEAR(std::fabs(topocheck::FlatArea((KV_FACE*)NewestObject())), 100, 1e-9);
        CommandDepth++;
        BeginUndoRecord();
        KV_OB* old = NewestObject();
        GI_DeleteObject(&old);
        EndUndoRecord();
        CommandDepth--;
        Settle();
    }
}

// "SMooth" 2 across u = umax of a wavy bicubic: the old part unchanged,
// and the surface C1 across the old side (one-sided differences in u agree
// to their truncation error).
TEST_F(XtndfCmd, SmoothOnABicubicIsC1)
{
    KV_FACE* f = WavyBicubic();
    ASSERT_TRUE(f);
    KV_OB* before = kv_copy(f->srf);
    double d0[4];
    ASSERT_EQ(kv_domain(before, d0), 0);
    const double u1 = d0[2];
    ASSERT_NE(Wrap(f), nullptr);
    RunUntilIdle();
    double P[3];
    ASSERT_GE(kv_eval2_0(u1, 0.5 * (d0[1] + d0[3]), before, P), 0);
    std::string text;
    ASSERT_EQ(RunWithClicks("xtndf", std::vector<P3>{{P[0], P[1], P[2]}}, "@SMooth\r2\r!\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 1);
    auto* g = (KV_FACE*)NewestObject();
    ASSERT_EQ(kv_type(g), KV_FACE_ID);
    EXPECT_EQ(kv_check(g), 0);
    double d[4];
    ASSERT_EQ(kv_domain(g->srf, d), 0);
    EXPECT_NEAR(d[0], d0[0], 1e-12);
    EXPECT_GT(d[2], u1);
    // the old surface's part unchanged
    double worst = 0;
    for (int i = 0; i <= 32; ++i)
        for (int j = 0; j <= 32; ++j) {
            const double u = d0[0] + (u1 - d0[0]) * i / 32, v = d0[1] + (d0[3] - d0[1]) * j / 32;
            double A[3], B[3];
            ASSERT_GE(kv_eval2_0(u, v, before, A), 0);
            ASSERT_GE(kv_eval2_0(u, v, g->srf, B), 0);
            worst = std::fmax(worst, cmdtest::Distance(A, B));
        }
    EXPECT_LT(worst, 1e-9);
    // C1 across u = u1: the difference quotients from both sides agree to
    // their truncation error; the extension reaches about 2 beyond the side
    const double h = 1e-5;
    for (int j = 0; j <= 16; ++j) {
        const double v = d0[1] + (d0[3] - d0[1]) * j / 16;
        double L[3], M[3], R[3];
        ASSERT_GE(kv_eval2_0(u1 - h, v, g->srf, L), 0);
        ASSERT_GE(kv_eval2_0(u1, v, g->srf, M), 0);
        ASSERT_GE(kv_eval2_0(u1 + h, v, g->srf, R), 0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((M[k] - L[k]) / h, (R[k] - M[k]) / h, 1e-3) << v;
    }
    KV_OB* drop = before;
    kv_delete(&drop);
}

// Refusals repeat the pick: a trimmed face, then (on its own) a face of a
// shell, each followed by a cancel; nothing changes.
TEST_F(XtndfCmd, TrimmedFaceRefused)
{
    ASSERT_NE(Wrap(holedface::HoledSquare(0, 6, 4)), nullptr);
    RunUntilIdle();
    std::string text;
    EXPECT_EQ(RunWithClicks("xtndf", std::vector<P3>{{2, 10, 0}}, "@!\r", &text), 0);
    cmdtest::ExpectPrompts(text,
                           "The edge's surface is trimmed.  Before this surface can be extended, you need to use "
                           "\"untrim\" to remove the boundaries.|Edge to extend|*Cancel*");
    EXPECT_EQ(CountHeaders(), 1);
}

TEST_F(XtndfCmd, FaceOfAShellRefused)
{
    // two natural faces sharing a side: the outer edges stay naked
    const double p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, p2[3] = {0, 4, 0};
    const double q0[3] = {4, 0, 0}, q1[3] = {8, 0, 0}, q2[3] = {4, 4, 0};
    KV_SHELL* sh = kv_shell_from_faces(kv_face_from_srf(kv_srf_plane_3pt(p0, p1, p2)));
    int st = 0;
    ASSERT_EQ(kv_shell_add_face(sh, kv_face_from_srf(kv_srf_plane_3pt(q0, q1, q2)), 1e-6, &st), 1);
    ASSERT_NE(Wrap(sh), nullptr);
    RunUntilIdle();
    std::string text;
    EXPECT_EQ(RunWithClicks("xtndf", std::vector<P3>{{0, 2, 0}}, "@!\r", &text), 0);
    cmdtest::ExpectPrompts(text,
                           "The edge's surface belongs to a shell.  Before this surface can be extended, you need to "
                           "use \"xtra\" to extract it from its shell.|Edge to extend|*Cancel*");
    EXPECT_EQ(text.find("fextract"), std::string::npos);
    EXPECT_EQ(CountHeaders(), 1);
}

// A cancel at the option and at the length changes nothing.
TEST_F(XtndfCmd, CancelsChangeNothing)
{
    const double p[3] = {6, 0, 0}, q[3] = {10, 0, 0}, r[3] = {6, 4, 0};
    ASSERT_NE(Wrap(kv_face_from_srf(kv_srf_plane_3pt(p, q, r))), nullptr);
    RunUntilIdle();
    for (const char* typed : {"@!\r", "@\r!\r"}) {
        SCOPED_TRACE(typed);
        std::string text;
        EXPECT_EQ(RunWithClicks("xtndf", std::vector<P3>{{10, 2, 0}}, typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), 1);
    }
}

}  // namespace gi_offset_test
