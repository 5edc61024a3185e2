// blndf and cap in the running program.  The blend joins straight curves
// on two parallel planes a step apart: the surface's sides are checked by
// sampling against the lines (distance to a line in closed form), its
// across direction against the planes it must meet tangentially, and the
// candidate's side by that direction's sign.  The cap closes a box shell
// read from a .kv file with one face taken away: closed, the kernel's
// check clean, the cap on the missing face's plane with its area.
#include "commands/pick_fixture.h"
#include "fillet_clicks.h"
#include "document/kvfile.h"
#include "gi/gi_blndf.h"
#include "gi/gi_topo_check.h"
#include "gk/gk_alloc.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/topology/kv_te_vertex.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace gi_blndf_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using topocheck::DocObjects;
using topocheck::FacesOf;
using topocheck::FlatArea;
using topocheck::Members;
using P3 = std::array<double, 3>;

// The plane face over [x0, x1] x [0, 4] at height z, u along +x, v along
// +y, its normal +z.
KV_FACE* Slab(double x0, double x1, double z)
{
    const double a[3] = {x0, 0, z}, b[3] = {x1, 0, z}, c[3] = {x0, 4, z};
    return kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
}

// Distance from p to the segment x = x0, z = z0, 0 <= y <= 4.
double OffRail(const double* p, double x0, double z0)
{
    const double y = std::fmin(4.0, std::fmax(0.0, p[1]));
    return std::sqrt((p[0] - x0) * (p[0] - x0) + (p[1] - y) * (p[1] - y) + (p[2] - z0) * (p[2] - z0));
}

struct SIDESAMPLE {
    double worst_a = 0, worst_b = 0;  // off the two rails
    double worst_tilt = 0;            // |z| of the unit across direction at both sides
    double worst_skew = 0;            // y difference across a section
    double ymin = 1e9, ymax = -1e9;   // covered along rail A
    double across_a = 0, across_b = 0;  // x of the unit across direction, summed
};

// The blend sampled along both sides (u = 0 and u = 1) at 101 stations.
SIDESAMPLE SampleBlend(KV_OB* srf, double xa, double za, double xb, double zb)
{
    SIDESAMPLE s;
    double d[4];
    EXPECT_EQ(kv_domain(srf, d), 0);
    for (int k = 0; k <= 100; ++k) {
        const double v = d[1] + (d[3] - d[1]) * k / 100.0;
        double P[2][3], Pu[2][3], Pv[3];
        for (int side = 0; side < 2; ++side) {
            EXPECT_GE(kv_eval2_1(side ? d[2] : d[0], v, srf, P[side], Pu[side], Pv), 0);
            const double n = std::sqrt(Pu[side][0] * Pu[side][0] + Pu[side][1] * Pu[side][1] +
                                       Pu[side][2] * Pu[side][2]);
            s.worst_tilt = std::fmax(s.worst_tilt, std::fabs(Pu[side][2] / n));
            (side ? s.across_b : s.across_a) += Pu[side][0] / n;
        }
        s.worst_a = std::fmax(s.worst_a, OffRail(P[0], xa, za));
        s.worst_b = std::fmax(s.worst_b, OffRail(P[1], xb, zb));
        s.worst_skew = std::fmax(s.worst_skew, std::fabs(P[0][1] - P[1][1]));
        s.ymin = std::fmin(s.ymin, P[0][1]);
        s.ymax = std::fmax(s.ymax, P[0][1]);
    }
    s.across_a /= 101;
    s.across_b /= 101;
    return s;
}

// The half circle of radius 0.8 about (1, 2) in z = 0, and the farthest a
// parameter curve's image on the face strays from that circle (101
// samples).
KV_OB* HalfCircle()
{
    const double c[3] = {1, 2, 0}, n[3] = {0, 0, 1}, s[3] = {2, 2, 0};
    return kv_bs_arc(c, n, 0.8, s, 0, 3.14159265358979323846, 3);
}

double OffHalfCircle(KV_FACE* face, KV_OB* pc)
{
    double d[2], worst = 0;
    EXPECT_EQ(kv_domain(pc, d), 0);
    for (int k = 0; k <= 100; ++k) {
        double uv[3], P[3];
        EXPECT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * k / 100.0, pc, uv), 0);
        EXPECT_GE(kv_eval2_0(uv[0], uv[1], face->srf, P), 0);
        worst = std::fmax(worst, std::fabs(std::hypot(P[0] - 1, P[1] - 2) - 0.8) + std::fabs(P[2]));
    }
    return worst;
}

}  // namespace

class BlndfCmd : public filletclicks::ClickTest {
protected:
    void SetUp() override
    {
        ClickTest::SetUp();
        if (HasFatalFailure()) return;
        saved_delete_ = GI_SetDeleteInput(0);
    }
    void TearDown() override
    {
        GI_SetDeleteInput(saved_delete_);
        GI_EndAction();
        ClickTest::TearDown();
    }
    // Plane A (z = 0, x 0..3) with the line x = 2.5 on it, plane B (z = 2,
    // x 5..8) with the line x = 5.5; B's line runs -y when asked.
    void Step(bool b_backward = false)
    {
        ASSERT_NE(Wrap(Slab(0, 3, 0)), nullptr);
        ASSERT_NE(Wrap(Slab(5, 8, 2)), nullptr);
        const double a0[3] = {2.5, 0, 0}, a1[3] = {2.5, 4, 0};
        const double b0[3] = {5.5, 0, 2}, b1[3] = {5.5, 4, 2};
        ASSERT_NE(Wrap(kv_bs_line(a0, a1, 3)), nullptr);
        ASSERT_NE(Wrap(b_backward ? kv_bs_line(b1, b0, 3) : kv_bs_line(b0, b1, 3)), nullptr);
        RunUntilIdle();
    }
    // Face A on its left side, the curve near its start; face B on its
    // right side, its curve near y = yb.
    static std::vector<P3> Picks(double yb = 0.4)
    {
        return {{0, 2, 0}, {2.5, 0.4, 0}, {8, 2, 2}, {5.5, yb, 2}};
    }
    int saved_delete_ = 0;
};

// Four No answers show candidate 0 again, Yes takes it: the blend leaves
// plane A along +x and reaches plane B from -x (both flags 0), tangent to
// both planes, its sides on the two lines over their whole length.  The
// sections are gone, the inputs stay (delete-input off).
TEST_F(BlndfCmd, NoFourTimesThenYes)
{
    Step();
    const std::vector<KV_OB*> before = DocObjects();
    for (int i = 0; i < 4; ++i) headless::AnswerNextMessageBox(IDNO);
    headless::AnswerNextMessageBox(IDYES);
    const size_t boxes = headless::MessageBoxLog().size();
    std::string text;
    ASSERT_EQ(RunClicks("blndf", filletclicks::InTop(Picks()), "@@@@\r\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "First face|Curve on first face (select near start)|Second face|"
                                 "Curve on second face (select near start)|Fitting tolerance <0.01>|"
                                 "Angle tolerance (in degrees) <|There are 4 possible blend surfaces.");
    const auto& log = headless::MessageBoxLog();
    ASSERT_EQ(log.size(), boxes + 5);
    for (size_t i = boxes; i < log.size(); ++i) {
        EXPECT_EQ(log[i].text, "Do you want this blend");
        EXPECT_TRUE(log[i].type & MB_DEFBUTTON2) << "the last answer, No, is the default";
    }
    ASSERT_EQ(CountHeaders(), (int)before.size() + 1) << "the blend alone added";
    ASSERT_EQ(kv_type(NewestObject()), KV_FACE_ID) << "the document keeps a smooth surface as a face";
    KV_OB* srf = ((KV_FACE*)NewestObject())->srf;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(DocObjects()[i + 1], before[i]);
    const SIDESAMPLE s = SampleBlend(srf, 2.5, 0, 5.5, 2);
    EXPECT_LT(s.worst_a, 0.01);
    EXPECT_LT(s.worst_b, 0.01);
    EXPECT_LT(s.worst_tilt, 0.02) << "meets both planes tangentially";
    EXPECT_LT(s.worst_skew, 0.01);
    EXPECT_NEAR(s.ymin, 0, 0.01);
    EXPECT_NEAR(s.ymax, 4, 0.01);
    EXPECT_GT(s.across_a, 0.99) << "leaves A toward B";
    EXPECT_GT(s.across_b, 0.99) << "reaches B from A's side";
    for (const char* c : {"blndf", "qmblndf"}) EXPECT_NE(FindCommand(c), nullptr);
    Typed({"Undo"});
    EXPECT_EQ(DocObjects(), before);
}

// No then Yes takes candidate 1: the blend leaves A backwards (away from
// B).  B's line runs against A's and is picked near its start's far end:
// reversed, the sections do not twist.  Delete-input on: both curves go.
TEST_F(BlndfCmd, SecondCandidateReversedCurveAndDeletedInputs)
{
    Step(true);
    GI_SetDeleteInput(1);
    headless::AnswerNextMessageBox(IDNO);
    headless::AnswerNextMessageBox(IDYES);
    std::string text;
    ASSERT_EQ(RunClicks("blndf", filletclicks::InTop(Picks(0.4)), "@@@@\r\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 3) << "two faces and the blend";
    ASSERT_EQ(kv_type(NewestObject()), KV_FACE_ID) << "the document keeps a smooth surface as a face";
    KV_OB* srf = ((KV_FACE*)NewestObject())->srf;
    const SIDESAMPLE s = SampleBlend(srf, 2.5, 0, 5.5, 2);
    EXPECT_LT(s.worst_a, 0.01);
    EXPECT_LT(s.worst_b, 0.01);
    EXPECT_LT(s.worst_skew, 0.01) << "B's curve reversed to run with A's";
    EXPECT_LT(s.worst_tilt, 0.02);
    EXPECT_LT(s.across_a, -0.99) << "leaves A away from B";
    EXPECT_GT(s.across_b, 0.99);
    EXPECT_EQ(topocheck::DocObjectsOf(KV_CURVE_ID).size(), 0u);
}

// A cancel at each step leaves the document as it was.
TEST_F(BlndfCmd, CancelsChangeNothing)
{
    Step();
    const std::vector<KV_OB*> before = DocObjects();
    const struct {
        const char* typed;
        const char* last;  // the prompt cancelled
    } rows[] = {{"\x1b", "First face"},
                {"@\x1b", "Curve on first face (select near start)"},
                {"@@\x1b", "Second face"},
                {"@@@\x1b", "Curve on second face (select near start)"},
                {"@@@@\x1b", "Fitting tolerance <0.01>"},
                {"@@@@\r\x1b", "Angle tolerance (in degrees) <"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        std::string text;
        EXPECT_EQ(RunClicks("blndf", filletclicks::InTop(Picks()), r.typed, &text), 0) << text;
        const size_t at = text.rfind(r.last);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_NE(text.find("*Cancel*", at), std::string::npos) << text;
        EXPECT_EQ(DocObjects(), before);
    }
}

// The parameter curve: an edge's 3-D curve on its own face gives its own
// p-curve, on the twin's face the twin's, each unowned with the reversal
// toggled by the edge's; a free line is fitted (owned) and lies on it.
TEST_F(BlndfCmd, ParamCurveEdgesOwnOrTwinsOrFitted)
{
    KV_OB* strip = topocheck::StripShell(2);
    ASSERT_NE(strip, nullptr);
    KV_TEDGE* seam = nullptr;
    for (KV_FACE* f : FacesOf(strip))
        for (KV_OB* b : Members(f))
            for (KV_OB* e : Members(b))
                if (((KV_TEDGE*)e)->twin && ((KV_TEDGE*)e)->edge) seam = (KV_TEDGE*)e;
    ASSERT_NE(seam, nullptr);
    KV_FACE* own = seam->owner->owner;
    KV_FACE* other = seam->twin->owner->owner;
    ASSERT_NE(own, other);
    for (int start : {0, 1}) {
        int rev = start, owned = 7;
        EXPECT_EQ(GI_BlndfParamCurve(own, seam->edge, 0.01, &rev, &owned), seam->pedge);
        EXPECT_EQ(owned, 0);
        EXPECT_EQ(rev, start ^ seam->revedge);
        rev = start;
        EXPECT_EQ(GI_BlndfParamCurve(other, seam->edge, 0.01, &rev, &owned), seam->twin->pedge);
        EXPECT_EQ(rev, start ^ seam->twin->revedge);
    }

    // A half circle on face 0 (x 0..2, y 0..4): fitted, within half the
    // tolerance of the circle.
    KV_OB* arc = HalfCircle();
    KV_FACE* f0 = FacesOf(strip)[0];
    int rev = 0, owned = 0;
    KV_CURVE* pc = GI_BlndfParamCurve(f0, arc, 0.01, &rev, &owned);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(owned, 1);
    EXPECT_EQ(rev, 0);
    EXPECT_LT(OffHalfCircle(f0, pc), 0.005);
    KV_OB* o = pc;
    kv_delete(&o);
    // Not a curve: nothing.
    EXPECT_EQ(GI_BlndfParamCurve(f0, strip, 0.01, &rev, &owned), nullptr);
    kv_delete(&arc);
    kv_delete(&strip);
}

// The section's control points from the stations, table of the four
// candidates: a third of the distance out along +-B at each end.
TEST_F(BlndfCmd, SectionControlPointsOfTheFourCandidates)
{
    const double P0[3] = {0, 0, 0}, B0[3] = {1, 0, 0}, P1[3] = {3, 0, 0}, B1[3] = {0, 0, 1};
    struct ROW {
        int s0, s1;
        P3 c1, c2;
    } rows[] = {
        {0, 0, {-1, 0, 0}, {3, 0, 1}},
        {1, 0, {1, 0, 0}, {3, 0, 1}},
        {0, 1, {-1, 0, 0}, {3, 0, -1}},
        {1, 1, {1, 0, 0}, {3, 0, -1}},
    };
    for (const ROW& r : rows) {
        KV_SPLINE* bs = GI_BlndfSection(P0, B0, P1, B1, r.s0, r.s1);
        ASSERT_NE(bs, nullptr);
        const cmdtest::Points cp = cmdtest::ControlPoints(bs);
        ASSERT_EQ(cp.size(), 4u);
        cmdtest::ExpectPoint(cp[0].data(), P0, 1e-12, "start");
        cmdtest::ExpectPoint(cp[1].data(), r.c1.data(), 1e-12, "second");
        cmdtest::ExpectPoint(cp[2].data(), r.c2.data(), 1e-12, "third");
        cmdtest::ExpectPoint(cp[3].data(), P1, 1e-12, "end");
        KV_OB* o = bs;
        kv_delete(&o);
    }
}

class CapCmd : public filletclicks::ClickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        std::remove(path_.c_str());
        ClickTest::TearDown();
    }
    // The box [0, 1] x [0, 2] x [0, 3] without its top, written to a .kv
    // file and read back into the document.
    void OpenBoxFromFile()
    {
        const double P[3] = {0, 0, 0}, D[3] = {1, 2, 3};
        KV_SHELL* box = nullptr;
        ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
        KV_FACE* top = nullptr;
        for (KV_FACE* f : FacesOf(box)) {
            double d[4], X[3];
            ASSERT_EQ(kv_domain(f->srf, d), 0);
            ASSERT_GE(kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, X), 0);
            if (std::fabs(X[2] - 3) < 1e-9) top = f;
        }
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(kv_face_detach(top), 0);
        KV_OB* gone = top;
        kv_delete(&gone);
        ASSERT_EQ(box->outer, 0);
        ASSERT_NE(Wrap(box), nullptr);
        ASSERT_EQ(WriteKvFile(path_.c_str(), 0), 1);
        for (HEADER* h = FirstHeader; h; h = h->next) h->flags |= kHeaderSelected;
        Typed({"Delete"});
        ASSERT_EQ(CountHeaders(), 0);
        ASSERT_EQ(ReadKvFile(path_.c_str()), 1);
        ASSERT_EQ(CountHeaders(), 1);
        RunUntilIdle();
    }
    std::string path_ = "gi_blndf_test_open_box.kv";
};

// The open box closed by one planar face over the top: six faces, every
// edge twinned, the kernel's check clean, the cap on z = 3 with area 2;
// the picked shell replaced, one Undo brings it back.
TEST_F(CapCmd, OpenBoxReadFromFileIsClosed)
{
    OpenBoxFromFile();
    KV_OB* open = NewestObject();
    ASSERT_EQ(kv_type(open), KV_SHELL_ID);
    std::string text;
    ASSERT_EQ(RunClicks("cap", filletclicks::InTop({{1, 1, 0}}), "@", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), 1);
    KV_OB* sh = NewestObject();
    ASSERT_EQ(kv_type(sh), KV_SHELL_ID);
    EXPECT_NE(sh, open);
    EXPECT_NE(((KV_SHELL*)sh)->outer, 0);
    EXPECT_EQ(kv_check(sh), 0);
    const std::vector<KV_FACE*> faces = FacesOf(sh);
    ASSERT_EQ(faces.size(), 6u);
    int caps = 0;
    for (KV_FACE* f : faces) {
        for (KV_OB* b : Members(f))
            for (KV_OB* e : Members(b)) EXPECT_NE(((KV_TEDGE*)e)->twin, nullptr);
        double d[4], X[3];
        ASSERT_EQ(kv_domain(f->srf, d), 0);
        ASSERT_GE(kv_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, X), 0);
        if (std::fabs(X[2] - 3) > 1e-9) continue;
        ++caps;
        EXPECT_NEAR(std::fabs(FlatArea(f)), 2.0, 1e-9);
    }
    EXPECT_EQ(caps, 1);
    for (const char* c : {"cap", "qmcap"}) EXPECT_NE(FindCommand(c), nullptr);
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), 1);
    EXPECT_EQ(NewestObject(), open);
}

// A closed box is not offered to the pick; a shell whose hole is not planar
// gets the message; a cancel changes nothing.
TEST_F(CapCmd, RefusalsChangeNothing)
{
    const double P[3] = {0, 0, 0}, D[3] = {1, 2, 3};
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
    ASSERT_NE(Wrap(box), nullptr);
    const double c0[3] = {4, 0, 0}, c1[3] = {5, 0, 0}, c2[3] = {5, 1, 0}, c3[3] = {4, 1, 1};
    KV_FACE* twisted = kv_face_from_srf(kv_srf_bilinear_4pt(c0, c1, c2, c3));
    ASSERT_NE(twisted, nullptr);
    ASSERT_NE(Wrap(kv_shell_from_faces(twisted)), nullptr);
    RunUntilIdle();
    const std::vector<KV_OB*> before = DocObjects();
    std::string text;
    EXPECT_EQ(RunClicks("cap", filletclicks::InTop({{1, 1, 0}}), "@\x1b", &text), 0) << text;
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(DocObjects(), before);

    EXPECT_EQ(RunClicks("cap", filletclicks::InTop({{5, 0.5, 0}}), "@", &text), 0) << text;
    cmdtest::ExpectPrompts(text, "Could not find any planar holes to cap.\n*Cancel*");
    EXPECT_EQ(DocObjects(), before);

    EXPECT_EQ(RunClicks("cap", {}, "\x1b", &text), 0) << text;
    EXPECT_EQ(DocObjects(), before);
}

// Each kernel allocation failing in turn, cap either replaces the open box
// by the closed one or leaves the document as it was (the capped shell is
// added before the picked one goes); LeakSanitizer checks the failed runs.
TEST_F(CapCmd, AllocationFailures)
{
    OpenBoxFromFile();
    std::string text;
    const int failed = topocheck::SweepKernelAllocations(
        [&] { return RunClicks("cap", filletclicks::InTop({{1, 1, 0}}), "@", &text); },
        [&](long k) {
            ASSERT_EQ(CountHeaders(), 1) << k;
            EXPECT_NE(((KV_SHELL*)NewestObject())->outer, 0) << k;
            EXPECT_EQ(kv_check(NewestObject()), 0) << k;
            Typed({"Undo"});
        });
    EXPECT_GT(failed, 0);
}

// The two builders with each kernel, then each GK allocation failing: null,
// or a result as good as the clean run's (the fitted curve on the circle,
// the section the clean one); nothing leaks.
TEST_F(BlndfCmd, SweepParamCurveAndSection)
{
    KV_OB* strip = topocheck::StripShell(1);
    ASSERT_NE(strip, nullptr);
    KV_FACE* f0 = FacesOf(strip)[0];
    KV_OB* arc = HalfCircle();
    const double a[3] = {0.5, 0.5, 0}, b[3] = {1.5, 3.5, 0};
    const double B0[3] = {1, 0, 0}, B1[3] = {0, 0, 1};
    KV_OB* section = GI_BlndfSection(a, B0, b, B1, 1, 0);
    ASSERT_NE(section, nullptr);
    struct ROW {
        const char* what;
        std::function<KV_OB*()> run;
        std::function<void(KV_OB*, long)> check;
    } rows[] = {
        {"GI_BlndfParamCurve, fitted",
         [&]() -> KV_OB* {
             int rev = 0, owned = 0;
             return GI_BlndfParamCurve(f0, arc, 0.01, &rev, &owned);
         },
         [&](KV_OB* got, long k) { EXPECT_LT(OffHalfCircle(f0, got), 0.005) << k; }},
        {"GI_BlndfSection", [&]() -> KV_OB* { return GI_BlndfSection(a, B0, b, B1, 1, 0); },
         [&](KV_OB* got, long k) { EXPECT_EQ(kv_compare(got, section), 0) << k; }},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        for (int gk = 0; gk < 2; ++gk)
            for (long k = 1; k < 100000; ++k) {
                if (gk)
                    gk_alloc_fail_at(k);
                else
                    kv_alloc_fail_at(k);
                KV_OB* got = row.run();
                const long made = gk ? gk_alloc_count() : kv_alloc_count();
                gk_alloc_fail_at(0);
                kv_alloc_fail_at(0);
                if (got) {
                    row.check(got, k);
                    kv_delete(&got);
                }
                if (made < k) break;
            }
    }
    kv_delete(&section);
    kv_delete(&arc);
    kv_delete(&strip);
}

}  // namespace gi_blndf_test
