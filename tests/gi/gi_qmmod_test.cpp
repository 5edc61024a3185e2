// flip, int, sxtrd, qmscale and the diagnostics (explode, qmprint, check,
// ssx) in the running program: solids checked by their volume (caps'
// signed areas by the test's own Green sum over sampled p-curves, so a
// face turned inward shows as a negative share), intersections against
// closed forms, one Undo each, and the failures that must add nothing.
#include "commands/pick_fixture.h"
#include "document/kvobject.h"
#include "document/point.h"
#include "gi/gi_diag.h"
#include "gi/gi_qmmod.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gi_qmmod_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

std::vector<KV_FACE*> Faces(KV_OB* ob)
{
    std::vector<KV_FACE*> out;
    if (kv_type(ob) == KV_FACE_ID) out.push_back((KV_FACE*)ob);
    if (kv_type(ob) == KV_SHELL_ID)
        if (KV_FACE* f = ((KV_SHELL*)ob)->face0) do {
                out.push_back(f);
                f = f->next;
            } while (f && f != ((KV_SHELL*)ob)->face0);
    return out;
}

// The face's oriented unit normal at the centre of its surface's domain
// (planar faces only are measured here).
P3 Normal(KV_FACE* f, double* jac)
{
    double d[4], P[3], Su[3], Sv[3];
    EXPECT_EQ(kv_domain(f->srf, d), 0);
    EXPECT_GE(kv_eval2_1(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, P, Su, Sv), 0);
    P3 n = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    *jac = l;
    for (double& x : n) x /= f->flipnorm ? -l : l;
    return n;
}

// The face's area: Green's sum over its loops' p-curves (400 samples an
// edge) times the planar surface's constant |Su x Sv|; the z of a sample.
double PlaneArea(KV_FACE* f, double* z)
{
    double jac = 0;
    Normal(f, &jac);
    double area = 0;
    if (KV_BOUNDARY* b = f->ob) do {
            if (KV_TEDGE* te = b->te0) do {
                    double d[2], prev[2] = {0, 0};
                    EXPECT_EQ(kv_domain(te->pedge, d), 0);
                    for (int k = 0; k <= 400; ++k) {
                        double uv[2], P[3];
                        EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 400, te->pedge, uv), 0);
                        if (k > 0) area += 0.5 * (prev[0] * uv[1] - uv[0] * prev[1]);
                        prev[0] = uv[0], prev[1] = uv[1];
                        EXPECT_GE(kv_eval2_0(uv[0], uv[1], f->srf, P), 0);
                        *z = P[2];
                    }
                    te = te->next;
                } while (te && te != b->te0);
            b = b->next;
        } while (b && b != f->ob);
    return area * jac;
}

// The signed volume of a prism with horizontal caps and vertical sides:
// the flux of (0, 0, z) through the caps.  Positive when every face looks
// out; a side that is not vertical fails.
double PrismVolume(KV_OB* ob)
{
    double v = 0;
    for (KV_FACE* f : Faces(ob)) {
        double jac = 0;
        const P3 n = Normal(f, &jac);
        if (std::fabs(n[2]) < 1e-12) continue;
        EXPECT_NEAR(std::fabs(n[2]), 1, 1e-12) << "a tilted face";
        double z = 0;
        const double a = PlaneArea(f, &z);
        v += a * z * n[2];
    }
    return v;
}

// The shell's faces each look out: the normal at the face's centre points
// away from the box centre c.
bool FacesLookOut(KV_OB* ob, const P3& c)
{
    for (KV_FACE* f : Faces(ob)) {
        double jac = 0, d[4], P[3];
        const P3 n = Normal(f, &jac);
        EXPECT_EQ(kv_domain(f->srf, d), 0);
        EXPECT_GE(kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, P), 0);
        if ((P[0] - c[0]) * n[0] + (P[1] - c[1]) * n[1] + (P[2] - c[2]) * n[2] <= 0) return false;
    }
    return true;
}

KV_OB* Square(double x0, double y0, double s)
{
    const double pts[] = {x0, y0, 0, x0 + s, y0, 0, x0 + s, y0 + s, 0, x0, y0 + s, 0, x0, y0, 0};
    KV_CURVE* c = nullptr;
    EXPECT_EQ(kv_polyline(5, pts, &c), 0);
    return c;
}

}  // namespace

class QmCommands : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        if (HasFatalFailure()) return;
        old_delete_ = GI_SetDeleteInput(1);
    }
    void TearDown() override
    {
        GI_SetDeleteInput(old_delete_);
        GI_EndAction();
        PickTest::TearDown();
    }
    // The square [0, 2]^2 extruded 2 up by sxtrd: the shell, now newest.
    void Prism()
    {
        ASSERT_NE(Wrap(Square(0, 0, 2)), nullptr);
        RunUntilIdle();
        std::string text;
        ASSERT_EQ(RunWithClicks("sxtrd", std::vector<P3>{{1, 0, 0}}, "@2\r", &text), 1) << text;
    }
    int old_delete_ = 0;
};

// sxtrd of a square 2 x 2, thickness 2: a closed shell of six faces that
// passes the check, volume 8 with every face looking out; zero refused
// with its message; the curve goes, one Undo brings it back; the next run
// offers 2 and keeps it on Enter; -2 extrudes downwards.
TEST_F(QmCommands, SxtrdMakesTheClosedPrism)
{
    ASSERT_NE(Wrap(Square(0, 0, 2)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("sxtrd", std::vector<P3>{{1, 0, 0}}, "@0\r2\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Thickness|Can't use a zero value here. Please choose another distance.");
    ASSERT_EQ(CountHeaders(), count) << "the shell in place of the curve";
    KV_OB* sh = NewestObject();
    ASSERT_EQ(kv_type(sh), KV_SHELL_ID);
    EXPECT_NE(((KV_SHELL*)sh)->outer, 0) << "closed";
    EXPECT_EQ(kv_check(sh), 0);
    EXPECT_EQ(Faces(sh).size(), 6u);
    EXPECT_NEAR(PrismVolume(sh), 8, 1e-9);
    EXPECT_TRUE(FacesLookOut(sh, {1, 1, 1}));
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), count);
    EXPECT_EQ(kv_type(NewestObject()), KV_CURVE_ID);

    ASSERT_EQ(RunWithClicks("qmsxtrd", std::vector<P3>{{1, 0, 0}}, "@\r", &text), 1) << text;
    EXPECT_NE(text.find("<2>"), std::string::npos) << text;
    EXPECT_NEAR(PrismVolume(NewestObject()), 8, 1e-9);
    Typed({"Undo"});
    ASSERT_EQ(RunWithClicks("sxtrd", std::vector<P3>{{1, 0, 0}}, "@-2\r", &text), 1) << text;
    EXPECT_NEAR(PrismVolume(NewestObject()), 8, 1e-9);
    EXPECT_TRUE(FacesLookOut(NewestObject(), {1, 1, -1}));
}

// An open line is not offered; a cancel at the thickness leaves all.
TEST_F(QmCommands, SxtrdRefusals)
{
    ASSERT_NE(Wrap(kv_bs_line(std::array<double, 3>{0, 0, 0}.data(), std::array<double, 3>{2, 0, 0}.data(), 3)),
              nullptr);
    ASSERT_NE(Wrap(Square(0, 3, 2)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    KV_OB* newest = NewestObject();
    std::string text;
    EXPECT_EQ(RunWithClicks("sxtrd", std::vector<P3>{{1, 0, 0}}, "@!\r", &text), 0);
    EXPECT_EQ(RunWithClicks("sxtrd", std::vector<P3>{{1, 3, 0}}, "@!\r", &text), 0);
    cmdtest::ExpectPrompts(text, "Thickness|*Cancel*");
    EXPECT_EQ(CountHeaders(), count);
    EXPECT_EQ(NewestObject(), newest);
}

// qmscale 2, 1, -1 about the prism's box centre: a mirror; the copy's
// faces keep looking out, volume 16; the shell replaced, one Undo.
TEST_F(QmCommands, QmscaleMirrorKeepsOutwardNormals)
{
    Prism();
    if (HasFatalFailure()) return;
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("qmscale", std::vector<P3>{{1, 0, 0}}, "shell\r@\r1,1,1\r2\r1\r-1\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Center of scaling|UCS X scale|UCS Y scale|UCS Z scale");
    ASSERT_EQ(CountHeaders(), count);
    KV_OB* sh = NewestObject();
    ASSERT_EQ(kv_type(sh), KV_SHELL_ID);
    EXPECT_EQ(kv_check(sh), 0);
    EXPECT_NEAR(PrismVolume(sh), 16, 1e-9);
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(sh, lo, hi), 0);
    const double want_lo[3] = {-1, 0, 0}, want_hi[3] = {3, 2, 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], want_lo[k], 1e-9);
        EXPECT_NEAR(hi[k], want_hi[k], 1e-9);
    }
    EXPECT_TRUE(FacesLookOut(sh, {1, 1, 1}));
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    EXPECT_NEAR(PrismVolume(NewestObject()), 8, 1e-9);

    // Open objects show the restored orientation: a face looking up and a
    // line along +x, mirrored in z about the origin, give the face looking
    // down (the mirror image) and the line running back from its far end.
    const double p0[3] = {5, 0, 0}, p1[3] = {7, 0, 0}, p2[3] = {5, 2, 0}, a[3] = {5, 4, 0},
                 b[3] = {9, 4, 0};
    ASSERT_NE(Wrap(kv_srf_plane_3pt(p0, p1, p2)), nullptr);
    ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
    RunUntilIdle();
    const int count2 = CountHeaders();
    ASSERT_EQ(RunWithClicks("qmscale", std::vector<P3>{{6, 0, 0}, {7, 4, 0}}, "@@\r0,0,0\r\r\r\r", &text), 1)
        << text;
    EXPECT_NE(text.find("<-1>"), std::string::npos) << "the factors kept for the run";
    ASSERT_EQ(CountHeaders(), count2);
    int seen = 0;
    for (HEADER* h = FirstHeader; h && seen < 2; h = h->next, ++seen) {
        KV_OB* ob = GetObjectKvObject(h);
        if (kv_type(ob) == KV_FACE_ID) {
            double jac = 0;
            const P3 n = Normal((KV_FACE*)ob, &jac);
            EXPECT_NEAR(n[2], -1, 1e-12) << "the face's mirror image looks down";
            double lo[3], hi[3];
            ASSERT_EQ(kv_get_box(ob, lo, hi), 0);
            EXPECT_NEAR(lo[0], 10, 1e-9);
            EXPECT_NEAR(hi[0], 14, 1e-9);
        } else {
            P3 s, e;
            cmdtest::CurveEnds(ob, s.data(), e.data());
            EXPECT_NEAR(s[0], 18, 1e-9);
            EXPECT_NEAR(e[0], 10, 1e-9);
            EXPECT_NEAR(s[1], 4, 1e-12);
        }
    }
}

// Inputs are not lost: when the replacement cannot be added (its wrap
// fails) flip and sxtrd answer 0 and qmscale passes over it, and the
// picked object stays where it was.
TEST_F(QmCommands, AFailedAddKeepsThePickedObject)
{
    const double a[3] = {0, 5, 0}, b[3] = {4, 5, 0};
    ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
    ASSERT_NE(Wrap(Square(0, 0, 2)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    struct Case {
        const char* command;
        P3 click;
        const char* typed;
        int answer;
    };
    const Case cases[] = {
        {"flip", {2, 5, 0}, "@", 0},
        {"sxtrd", {1, 0, 0}, "@2\r", 0},
        {"qmscale", {2, 5, 0}, "@\r0,0,0\r2\r2\r2\r", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<KV_OB*> before;
        for (HEADER* h = FirstHeader; h; h = h->next) before.push_back(GetObjectKvObject(h));
        std::string text;
        KvObjectFailWrap(1);
        EXPECT_EQ(RunWithClicks(c.command, std::vector<P3>{c.click}, c.typed, &text), c.answer) << text;
        KvObjectFailWrap(0);
        std::vector<KV_OB*> after;
        for (HEADER* h = FirstHeader; h; h = h->next) after.push_back(GetObjectKvObject(h));
        EXPECT_EQ(after, before);
        EXPECT_EQ(CountHeaders(), count);
    }
}

// flip of a curve runs it the other way; of a face turns its normal; the
// picked object replaced, one Undo.
TEST_F(QmCommands, FlipReversesCurvesAndFaces)
{
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("flip", std::vector<P3>{{2, 0, 0}}, "@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), count);
    P3 s, e;
    cmdtest::CurveEnds(NewestObject(), s.data(), e.data());
    EXPECT_NEAR(s[0], 4, 1e-12);
    EXPECT_NEAR(e[0], 0, 1e-12);
    Typed({"Undo"});
    cmdtest::CurveEnds(NewestObject(), s.data(), e.data());
    EXPECT_NEAR(s[0], 0, 1e-12);

    const double p0[3] = {0, 3, 0}, p1[3] = {4, 3, 0}, p2[3] = {0, 7, 0};
    ASSERT_NE(Wrap(kv_srf_plane_3pt(p0, p1, p2)), nullptr);
    RunUntilIdle();
    ASSERT_EQ(kv_type(NewestObject()), KV_FACE_ID);
    double jac = 0;
    const P3 before = Normal((KV_FACE*)NewestObject(), &jac);
    ASSERT_EQ(RunWithClicks("qmflip", std::vector<P3>{{2, 3, 0}}, "@", &text), 1) << text;
    ASSERT_EQ(kv_type(NewestObject()), KV_FACE_ID);
    const P3 after = Normal((KV_FACE*)NewestObject(), &jac);
    EXPECT_NEAR(before[2], 1, 1e-12);
    EXPECT_NEAR(after[2], -1, 1e-12);
}

// int of a circle r 1 and a line crossing it twice: two point objects at
// (+-sqrt(0.75), 0.5, 0), nothing removed.  With each kernel allocation
// failing in turn, a failed intersection reports its code and adds
// nothing (answer 0); the others add only correct points.
TEST_F(QmCommands, IntOfCurvesCrossingTwice)
{
    const double c[3] = {0, 0, 0}, n[3] = {0, 0, 1}, a[3] = {-2, 0.5, 0}, b[3] = {2, 0.5, 0};
    int err = 0;
    ASSERT_NE(Wrap(kv_bs_circle_cr(c, 1, n, 3, &err)), nullptr);
    ASSERT_NE(Wrap(kv_bs_line(a, b, 3)), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    const std::vector<P3> clicks = {{0, -1, 0}, {-1.5, 0.5, 0}};
    auto points_ok = [&](int added) {
        int i = 0;
        for (HEADER* h = FirstHeader; h && i < added; h = h->next, ++i) {
            const double* p = PointLocation(h);
            if (!p) return false;
            if (std::fabs(std::fabs(p[0]) - std::sqrt(0.75)) > 1e-9 || std::fabs(p[1] - 0.5) > 1e-9 ||
                std::fabs(p[2]) > 1e-12)
                return false;
        }
        return true;
    };
    std::string text;
    ASSERT_EQ(RunWithClicks("int", clicks, "@@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), count + 2);
    EXPECT_TRUE(points_ok(2));
    const double* p = PointLocation(FirstHeader);
    const double* q = PointLocation(FirstHeader->next);
    ASSERT_TRUE(p && q);
    EXPECT_LT(p[0] * q[0], 0) << "the two crossings, not one twice";
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), count);

    int failed = 0;
    for (long k = 1; k < 2000; ++k) {
        kv_alloc_fail_at(k);
        const int rc = RunWithClicks("qmint", clicks, "@@", &text);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        const int added = CountHeaders() - count;
        if (text.find("Debug Info: kv_x_ob_ob=") != std::string::npos) {
            ++failed;
            EXPECT_EQ(rc, 0) << k;
            EXPECT_EQ(added, 0) << k;
            EXPECT_NE(text.find("*Cancel*"), std::string::npos) << k;
        } else {
            EXPECT_EQ(rc, 1) << k;
            EXPECT_TRUE(points_ok(added)) << k;
        }
        if (added > 0) Typed({"Undo"});
        ASSERT_EQ(CountHeaders(), count) << k;
        if (made < k) break;
    }
    EXPECT_GT(failed, 0) << "no run reached the failure report";
}

// explode of the prism: its six faces in place of the shell; check of a
// face prints its line; qmprint 0 prints the class name only, -1 the
// header and the dump.
TEST_F(QmCommands, ExplodeCheckAndPrint)
{
    Prism();
    if (HasFatalFailure()) return;
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("explode", std::vector<P3>{{1, 0, 0}}, "shell\r@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), count - 1 + 6);
    double area = 0;
    int i = 0;
    for (HEADER* h = FirstHeader; h && i < 6; h = h->next, ++i) {
        KV_OB* ob = GetObjectKvObject(h);
        ASSERT_EQ(kv_type(ob), KV_FACE_ID);
        double z = 0;
        area += std::fabs(PlaneArea((KV_FACE*)ob, &z));
    }
    EXPECT_NEAR(area, 24, 1e-9) << "six faces of the 2 x 2 x 2 box";
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), count);

    const double p0[3] = {5, 0, 0}, p1[3] = {7, 0, 0}, p2[3] = {5, 2, 0};
    ASSERT_NE(Wrap(kv_srf_plane_3pt(p0, p1, p2)), nullptr);
    RunUntilIdle();
    // A face has no components to explode into.
    const int count2 = CountHeaders();
    EXPECT_EQ(RunWithClicks("explode", std::vector<P3>{{6, 0, 0}}, "@", &text), 0) << text;
    cmdtest::ExpectPrompts(text, "*Cancel*");
    EXPECT_EQ(CountHeaders(), count2);
    EXPECT_EQ(kv_type(NewestObject()), KV_FACE_ID);
    ASSERT_EQ(RunWithClicks("check", std::vector<P3>{{6, 0, 0}}, "@", &text), 1) << text;
    const std::string name = kv_type_to_name(KV_FACE_ID);
    EXPECT_NE(text.find("No errors detected in the " + name + " object."), std::string::npos) << text;

    ASSERT_EQ(RunWithClicks("qmprint", std::vector<P3>{{6, 0, 0}}, "@0\r", &text), 1) << text;
    EXPECT_NE(text.find("KVLib object name: \"" + name + "\""), std::string::npos) << text;
    EXPECT_EQ(text.find("CLASS:"), std::string::npos) << text;
    const KV_PRINT_LINE_FN printer = kv_print_line;
    ASSERT_EQ(RunWithClicks("qmprint", std::vector<P3>{{6, 0, 0}}, "@-1\r", &text), 1) << text;
    EXPECT_EQ(kv_print_line, printer) << "the old print callback back";
    EXPECT_NE(text.find("CLASS: " + name), std::string::npos) << text;
    EXPECT_EQ(text.find("KVLib object name"), std::string::npos) << text;
}

// explode of a polyline with two kinks: its three segments as curves in
// place of it, each ending where the next starts; one Undo.  testfilter
// answers 1 and changes nothing.
TEST_F(QmCommands, ExplodeSplitsAKinkedCurveAndTestfilterChangesNothing)
{
    const double pts[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 4, 2, 0};
    KV_CURVE* c = nullptr;
    ASSERT_EQ(kv_polyline(4, pts, &c), 0);
    ASSERT_NE(Wrap(c), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("testfilter", std::vector<P3>{{1, 0, 0}}, "@", &text), 1) << text;
    EXPECT_EQ(CountHeaders(), count);
    ASSERT_EQ(RunWithClicks("qmexplode", std::vector<P3>{{1, 0, 0}}, "@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), count + 2);
    std::vector<std::pair<P3, P3>> segs;
    int i = 0;
    for (HEADER* h = FirstHeader; h && i < 3; h = h->next, ++i) {
        P3 a, b;
        cmdtest::CurveEnds(GetObjectKvObject(h), a.data(), b.data());
        segs.push_back({a, b});
    }
    for (int k = 0; k < 3; ++k) {
        const P3 a = {pts[3 * k], pts[3 * k + 1], pts[3 * k + 2]};
        const P3 b = {pts[3 * k + 3], pts[3 * k + 4], pts[3 * k + 5]};
        bool found = false;
        for (const auto& sg : segs)
            found = found || (cmdtest::Distance(sg.first.data(), a.data()) < 1e-12 &&
                              cmdtest::Distance(sg.second.data(), b.data()) < 1e-12);
        EXPECT_TRUE(found) << "segment " << k;
    }
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), count);
    EXPECT_EQ(kv_type(NewestObject()), KV_CURVE_ID);
}

// The plane z = 0.5 across the unit sphere: one intersection circle of
// radius sqrt(0.75) at z = 0.5, by GI_IntersectSurfaces and through ssx.
TEST_F(QmCommands, SsxOfPlaneAndSphere)
{
    const double C[3] = {0, 0, 0}, p0[3] = {-3, -3, 0.5}, p1[3] = {3, -3, 0.5}, p2[3] = {-3, 3, 0.5};
    int st = 0;
    KV_SURFACE* sphere = kv_srf_sphere(C, 1, &st);
    KV_SURFACE* plane = kv_srf_plane_3pt(p0, p1, p2);
    ASSERT_TRUE(sphere && plane);
    auto on_circle = [](KV_OB* crv) {
        double d[2], worst = 0;
        EXPECT_EQ(kv_domain(crv, d), 0);
        for (int k = 0; k <= 200; ++k) {
            double P[3];
            EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 200, crv, P), 0);
            worst = std::max(worst, std::fabs(std::hypot(P[0], P[1]) - std::sqrt(0.75)) + std::fabs(P[2] - 0.5));
        }
        return worst;
    };
    KV_XSS_HEADER* h = GI_IntersectSurfaces(plane, sphere, 0.001, 0.01);
    ASSERT_NE(h, nullptr);
    int csegs = 0;
    if (KV_XSS_CSEG* c = h->cseg0) do {
            ++csegs;
            EXPECT_LT(on_circle(c->crv), 0.01);
            c = c->next;
        } while (c && c != h->cseg0);
    EXPECT_GE(csegs, 1);
    KV_OB* ho = h;
    kv_delete(&ho);

    ASSERT_NE(Wrap(plane), nullptr);
    ASSERT_NE(Wrap(sphere), nullptr);
    RunUntilIdle();
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("ssx", std::vector<P3>{{3, 0, 0.5}, {0, 0, 1}}, "@@\r\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Surface accuracy|Fitting Tolerance");
    const int added = CountHeaders() - count;
    ASSERT_GE(added, 1);
    int i = 0;
    for (HEADER* hd = FirstHeader; hd && i < added; hd = hd->next, ++i) {
        KV_OB* ob = GetObjectKvObject(hd);
        ASSERT_EQ(kv_type(ob), KV_CURVE_ID);
        EXPECT_LT(on_circle(ob), 0.01);
    }

    // A cancel at the accuracy: nothing added.
    EXPECT_EQ(RunWithClicks("ssx", std::vector<P3>{{3, 0, 0.5}, {0, 0, 1}}, "@@!\r", &text), 0) << text;
    cmdtest::ExpectPrompts(text, "Surface accuracy|*Cancel*");
    EXPECT_EQ(CountHeaders(), count + added);

    // A plane above another sphere: nothing found, nothing added, still 1.
    const double C2[3] = {10, 0, 0}, q0[3] = {8, -2, 2}, q1[3] = {12, -2, 2}, q2[3] = {8, 2, 2};
    ASSERT_NE(Wrap(kv_srf_plane_3pt(q0, q1, q2)), nullptr);
    ASSERT_NE(Wrap(kv_srf_sphere(C2, 1, &st)), nullptr);
    RunUntilIdle();
    const int count2 = CountHeaders();
    ASSERT_EQ(RunWithClicks("qmssx", std::vector<P3>{{8, 1, 2}, {10, 0, 1}}, "@@\r\r", &text), 1) << text;
    EXPECT_EQ(CountHeaders(), count2);
}

}  // namespace gi_qmmod_test
