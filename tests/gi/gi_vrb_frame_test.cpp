// The frames, normal angles and tube start angles of the variable-radius
// blends, and the intersection curve they blend along, on faces whose
// answers are known in closed form: the edges of a box (E1 across the edge,
// pointing away from its own face), the rims of a cylinder (E1 along the
// axis), two planes meeting at 90, 60 and 120 degrees (B's reversed normal
// at pi/2 - theta), a twisted plane whose end angles straddle pi, and
// planes cutting a cylinder in a circle or in two lines.
#include "ball_fixtures.h"
#include "commands/cmd_fixture.h"
#include "gi/gi_util.h"
#include "gi/gi_vrb_frame.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "vrb_chooser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace gi_vrb_frame_test {

namespace {

using namespace balltest;

// The kernel as the program sets it up.
class VrbFrame : public cmdtest::CommandTest {};

void DropOb(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// The components of a ring owner (faces of a shell, boundaries of a face,
// edges of a boundary).
std::vector<KV_OB*> Ring(KV_OB* ob)
{
    std::vector<KV_OB*> out;
    const int n = kv_num_components(ob);
    KV_OB* m = n > 0 ? kv_get_component(ob, 0) : nullptr;
    for (int i = 0; i < n && m; ++i, m = kv_next(m)) out.push_back(m);
    return out;
}

std::vector<KV_TEDGE*> EdgesOf(KV_FACE* f)
{
    std::vector<KV_TEDGE*> out;
    for (KV_OB* b : Ring(f))
        for (KV_OB* e : Ring(b)) out.push_back(static_cast<KV_TEDGE*>(e));
    return out;
}

struct FRAME {
    int rc;
    P3 P, E1, N;
};

FRAME FrameAt(KV_SPLINE* spine, KV_SURFACE* A, double t)
{
    FRAME f{};
    f.rc = GI_EdgeFrameAt(spine, A, t, f.P.data(), f.E1.data(), f.N.data());
    return f;
}

// The box [lo, lo + size]: every edge of every face, at both ends and the
// middle of its p-curve.  The face's outward normal is the axis its plane
// is fixed on, turned by flipnorm into the surface's; E1 is an axis across
// the edge in the face's plane, and the face lies on the side of -E1: a
// step of 0.1 against E1 lands inside the face, along it outside.
TEST_F(VrbFrame, BoxEdgesPointAwayFromTheirFace)
{
    const P3 lo = {1, 2, 3}, size = {2, 3, 4};
    KV_SHELL* box = kv_bld_box_shell(lo.data(), size.data());
    ASSERT_NE(box, nullptr);
    int edges = 0;
    for (KV_OB* fo : Ring(box)) {
        auto* face = static_cast<KV_FACE*>(fo);
        // The axis whose coordinate is fixed over the face, and its side.
        double c[3];
        ASSERT_GE(kv_eval2_0(0.5, 0.5, face->srf, c), 0);
        int axis = -1;
        double outward = 0;
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(c[k] - lo[k]) < 1e-12) axis = k, outward = -1;
            if (std::fabs(c[k] - lo[k] - size[k]) < 1e-12) axis = k, outward = 1;
        }
        ASSERT_GE(axis, 0);
        P3 N_out = {0, 0, 0};
        N_out[axis] = face->flipnorm ? -outward : outward;
        // Across the edge within the face: the coordinate E1 runs along.
        auto inside = [&](const P3& p, int j) { return p[j] > lo[j] && p[j] < lo[j] + size[j]; };
        for (KV_TEDGE* te : EdgesOf(face)) {
            ++edges;
            KV_SPLINE* spine = kv_crv_to_bs(te->pedge);
            ASSERT_NE(spine, nullptr);
            double d[2];
            ASSERT_EQ(kv_domain(spine, d), 0);
            for (double t : {d[0], 0.5 * (d[0] + d[1]), d[1]}) {
                const FRAME f = FrameAt(spine, face->srf, t);
                ASSERT_EQ(f.rc, 0);
                EXPECT_NEAR(f.P[axis], c[axis], 1e-12);
                ExpectNear(f.N, N_out, 1e-12, "normal");
                EXPECT_NEAR(Len(f.E1), 1, 1e-12);
                EXPECT_NEAR(Dot(f.E1, f.N), 0, 1e-12);
                int j = 0;
                for (int k = 1; k < 3; ++k)
                    if (std::fabs(f.E1[k]) > std::fabs(f.E1[j])) j = k;
                EXPECT_NEAR(std::fabs(f.E1[j]), 1, 1e-12) << "E1 along an axis";
                EXPECT_NE(j, axis);
                EXPECT_TRUE(inside(Sub(f.P, Mul(f.E1, 0.1)), j))
                    << "a step against E1 enters the face";
                EXPECT_FALSE(inside(Add(f.P, Mul(f.E1, 0.1)), j)) << "a step along E1 leaves it";
            }
            DropOb(spine);
        }
    }
    EXPECT_EQ(edges, 24);
    DropOb(box);
}

// The cylinder of radius 5 about the z axis from z = 0 to 10: along its top
// rim the point stays on the circle, the normal is radial and E1 is the
// axis pointing up, away from the face (down at the bottom rim).
TEST_F(VrbFrame, CylinderRimsPointAlongTheAxis)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 10};
    int status = 0;
    KV_FACE* face = Face(kv_srf_cylinder(P, Q, 5, &status));
    ASSERT_NE(face, nullptr);
    int rims = 0;
    for (KV_TEDGE* te : EdgesOf(face)) {
        KV_SPLINE* spine = kv_crv_to_bs(te->pedge);
        ASSERT_NE(spine, nullptr);
        double d[2];
        ASSERT_EQ(kv_domain(spine, d), 0);
        const FRAME f0 = FrameAt(spine, face->srf, d[0]);
        const FRAME fm = FrameAt(spine, face->srf, 0.5 * (d[0] + d[1]));
        ASSERT_EQ(f0.rc, 0);
        ASSERT_EQ(fm.rc, 0);
        const double z = f0.P[2];
        if (std::fabs(fm.P[2] - z) > 1e-9) {
            DropOb(spine);
            continue;  // a seam
        }
        ++rims;
        const double up = z > 5 ? 1 : -1;
        for (int i = 0; i <= 8; ++i) {
            const double t = d[0] + (d[1] - d[0]) * i / 8;
            const FRAME f = FrameAt(spine, face->srf, t);
            ASSERT_EQ(f.rc, 0);
            EXPECT_NEAR(std::hypot(f.P[0], f.P[1]), 5, 1e-9);
            EXPECT_NEAR(f.P[2], z, 1e-9);
            const P3 radial = Unit({f.P[0], f.P[1], 0});
            EXPECT_NEAR(std::fabs(Dot(f.N, radial)), 1, 1e-9);
            ExpectNear(f.E1, {0, 0, up}, 1e-9, "E1 along the axis, away from the face");
        }
        DropOb(spine);
    }
    EXPECT_EQ(rims, 2);
    DropOb(face);
}

// Plane A is z = 0 (u = x, v = y, normal +z); the crease is the y axis,
// the spine running from y = 10 to y = 0 so that E1 = -x and A's face
// x > 0 lies against E1.  Plane B leaves the crease along w = (cos theta,
// 0, sin theta); built with u along y and v along w its normal is
// y x w = (sin theta, 0, -cos theta), whose reverse stands at pi/2 - theta
// in the frame (E1, +z); built the other way round it stands opposite.
struct CREASE {
    double theta_deg;
    bool flipped;  // B built with u along w
    double want;   // angle of B's reversed normal
};

// Plane A: z = 0 with u = x, v = y.
KV_SURFACE* CreasePlaneA()
{
    const double o[3] = {0, 0, 0}, x[3] = {10, 0, 0}, y[3] = {0, 10, 0};
    return kv_srf_plane_3pt(o, x, y);
}

KV_SPLINE* CreaseSpine()
{
    const double a[2] = {0, 10}, b[2] = {0, 0};
    return kv_bs_line(a, b, 2);
}

KV_SURFACE* PlaneB(double theta, bool flipped)
{
    const double o[3] = {0, 0, 0}, y[3] = {0, 10, 0};
    const double w[3] = {10 * std::cos(theta), 0, 10 * std::sin(theta)};
    return flipped ? kv_srf_plane_3pt(o, w, y) : kv_srf_plane_3pt(o, y, w);
}

TEST_F(VrbFrame, PlanesAtACreaseGiveClosedFormAngles)
{
    const double d = kPi / 180;
    const CREASE rows[] = {
        {90, false, 0},      {60, false, 30 * d},  {120, false, -30 * d},
        {90, true, 180 * d}, {60, true, -150 * d}, {120, true, 150 * d},
    };
    KV_SURFACE* A = CreasePlaneA();
    KV_SPLINE* spine = CreaseSpine();
    ASSERT_NE(A, nullptr);
    ASSERT_NE(spine, nullptr);
    for (const CREASE& row : rows) {
        SCOPED_TRACE(std::to_string(row.theta_deg) + (row.flipped ? " flipped" : ""));
        KV_SURFACE* B = PlaneB(row.theta_deg * d, row.flipped);
        ASSERT_NE(B, nullptr);
        // B's parameters at the crease ends (y = 10 first).
        const double uvB[2][2] = {{row.flipped ? 0.0 : 10.0, row.flipped ? 10.0 : 0.0}, {0, 0}};
        for (double t : {0.0, 5.0, 10.0}) {
            const FRAME f = FrameAt(spine, A, t);
            ASSERT_EQ(f.rc, 0);
            ExpectNear(f.P, {0, 10 - t, 0}, 1e-12, "crease point");
            ExpectNear(f.E1, {-1, 0, 0}, 1e-12, "E1");
            ExpectNear(f.N, {0, 0, 1}, 1e-12, "N");
            double a = 99;
            ASSERT_EQ(GI_NormalAngleInFrame(f.E1.data(), f.N.data(), B, uvB[0], &a), 0);
            EXPECT_NEAR(std::remainder(a - row.want, 2 * kPi), 0, 1e-12) << a;
            EXPECT_LE(std::fabs(a), kPi) << "atan2's range";
        }
        double angleA = 99, angleB = 99;
        ASSERT_EQ(GI_VrbStartAngles(spine, A, B, uvB, &angleA, &angleB), 0);
        EXPECT_NEAR(angleA, kPi / 2, 1e-15);
        EXPECT_NEAR(std::remainder(angleB - row.want, 2 * kPi), 0, 1e-12) << angleB;
        // The half tube [angleB, angleB + pi] crosses B's plane halfway, at
        // w: on B's side of the crease when B's normal faces A's.
        const double mid = angleB + kPi / 2;
        const P3 dir = {-std::cos(mid), 0, std::sin(mid)};
        const P3 w = {std::cos(row.theta_deg * d), 0, std::sin(row.theta_deg * d)};
        EXPECT_NEAR(Dot(dir, w), row.flipped ? -1 : 1, 1e-12);
        DropOb(B);
    }
    DropOb(spine);
    DropOb(A);
}

// B twists along the crease: it leaves the crease at 100 degrees at the
// spine's start (its reversed normal at 170 degrees) and at 80 degrees at
// the end (-170 degrees).  The end angle is first brought within pi of
// the start one: the mean is pi, where the plain mean of the two would be
// 0, the opposite side.  Twisted the other way the mean is -pi.
TEST_F(VrbFrame, EndAnglesAcrossPiAreAveragedOnOneSide)
{
    KV_SURFACE* A = CreasePlaneA();
    KV_SPLINE* spine = CreaseSpine();
    ASSERT_NE(A, nullptr);
    ASSERT_NE(spine, nullptr);
    const double d = kPi / 180;
    const struct {
        double start, end, want;
    } rows[] = {{100, 80, kPi}, {80, 100, -kPi}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.start);
        // u along the crease from y = 10 (with the spine), v along the ruling.
        const double p00[3] = {0, 10, 0}, p10[3] = {0, 0, 0};
        const double p01[3] = {4 * std::cos(row.start * d), 10, 4 * std::sin(row.start * d)};
        const double p11[3] = {4 * std::cos(row.end * d), 0, 4 * std::sin(row.end * d)};
        KV_SURFACE* B = kv_srf_bilinear_4pt(p00, p10, p11, p01);
        ASSERT_NE(B, nullptr);
        double dom[4];
        ASSERT_EQ(kv_domain(B, dom), 0);
        const double uvB[2][2] = {{dom[0], dom[1]}, {dom[2], dom[1]}};
        double a[2];
        for (int k = 0; k < 2; ++k) {
            const FRAME f = FrameAt(spine, A, k ? 10.0 : 0.0);
            ASSERT_EQ(f.rc, 0);
            ASSERT_EQ(GI_NormalAngleInFrame(f.E1.data(), f.N.data(), B, uvB[k], &a[k]), 0);
        }
        // u along the crease, v away from it: the normal is -(y x w), its
        // reverse at 3 pi/2 - theta.
        EXPECT_NEAR(std::remainder(a[0] - (1.5 * kPi - row.start * d), 2 * kPi), 0, 1e-9);
        EXPECT_NEAR(std::remainder(a[1] - (1.5 * kPi - row.end * d), 2 * kPi), 0, 1e-9);
        EXPECT_NEAR(std::fabs(a[0]), 170 * d, 1e-9) << "on either side of pi";
        EXPECT_NEAR(a[0], -a[1], 1e-9) << "on either side of pi";
        double angleA = 0, angleB = 0;
        ASSERT_EQ(GI_VrbStartAngles(spine, A, B, uvB, &angleA, &angleB), 0);
        EXPECT_NEAR(angleB, row.want, 1e-9);
        DropOb(B);
    }
    DropOb(spine);
    DropOb(A);
}

// Each failure has its code and leaves the outputs as they were: no spine
// (-1), a surface without a normal (all control points at one place, -2),
// a spine that does not move (-3); a surface without a normal gives no
// angle either, and a failed frame no start angles.
TEST_F(VrbFrame, FailuresHaveTheirCodes)
{
    KV_SURFACE* A = CreasePlaneA();
    const double k[2] = {0, 1};  // one linear span
    const double pts[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int status = 0;
    KV_SURFACE* point = kv_bld_srf_data(1, 1, k, 1, 1, k, 0, 0, pts, 3, 0, &status);
    ASSERT_NE(point, nullptr);
    KV_SPLINE* spine = CreaseSpine();
    const double c[2] = {3, 3};
    KV_SPLINE* still = kv_bs_line_t(0, 1, c, c, 2);
    ASSERT_NE(still, nullptr);
    const struct {
        const char* what;
        KV_SPLINE* spine;
        KV_SURFACE* A;
        int rc;
    } rows[] = {
        {"no spine", nullptr, A, -1},
        {"no surface", spine, nullptr, -1},
        {"no normal", spine, point, -2},
        {"no tangent", still, A, -3},
    };
    const double uvB[2][2] = {{0, 10}, {0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        P3 P = {7, 7, 7}, E1 = {7, 7, 7}, N = {7, 7, 7};
        EXPECT_EQ(GI_EdgeFrameAt(row.spine, row.A, 0.5, P.data(), E1.data(), N.data()), row.rc);
        for (const P3* v : {&P, &E1, &N}) ExpectNear(*v, {7, 7, 7}, 0, "untouched");
        double a = 7, b = 7;
        EXPECT_EQ(GI_VrbStartAngles(row.spine, row.A, A, uvB, &a, &b), -1);
        EXPECT_EQ(a, 7);
        EXPECT_EQ(b, 7);
    }
    const double E1[3] = {-1, 0, 0}, E2[3] = {0, 0, 1}, uv[2] = {0.5, 0.5};
    double a = 7;
    EXPECT_EQ(GI_NormalAngleInFrame(E1, E2, point, uv, &a), -1);
    EXPECT_EQ(GI_NormalAngleInFrame(E1, E2, nullptr, uv, &a), -1);
    EXPECT_EQ(a, 7);
    double b = 7;
    EXPECT_EQ(GI_VrbStartAngles(spine, A, point, uvB, &a, &b), -1) << "no normal on B";
    EXPECT_EQ(a, 7);
    for (KV_OB* ob : std::initializer_list<KV_OB*>{A, point, spine, still}) DropOb(ob);
}

// ------------------------------------------------------ intersection curve

class VrbCurve : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterCommand(
            "VrbCurveRun", +[]() -> int {
                run_();
                return 1;
            });
        const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 10};
        int status = 0;
        cyl_ = kv_srf_cylinder(P, Q, 5, &status);
        ASSERT_NE(cyl_, nullptr);
        kv_get_tol_fine(&fine_);
        kv_get_tol_coarse(&coarse_);
    }
    void TearDown() override
    {
        DropOb(cyl_);
        CommandTest::TearDown();
    }
    // f run as a command (the chooser needs the running program).
    void RunCurve(std::function<void()> f, std::string* text)
    {
        run_ = std::move(f);
        Run("VrbCurveRun", "", text);
        run_ = nullptr;
    }
    // Every point of the three curves: the 3-D one by itself, the parameter
    // curves through their surfaces, each checked by off (distance from the
    // closed form).  The parameter curves' ends map onto the 3-D curve's
    // (between them each curve keeps its own pace).
    void ExpectCurves(KV_SURFACE* A, KV_SURFACE* B, KV_CURVE* pa, KV_CURVE* pb, KV_CURVE* crv,
                      const std::function<double(const P3&)>& off)
    {
        for (const auto& [c, srf] :
             {std::pair<KV_CURVE*, KV_SURFACE*>{crv, nullptr}, {pa, A}, {pb, B}}) {
            double d[2];
            ASSERT_EQ(kv_domain(c, d), 0);
            for (int i = 0; i <= 40; ++i) {
                const double t = d[0] + (d[1] - d[0]) * i / 40;
                P3 p;
                ASSERT_EQ(Image(c, srf, t, &p), 0);
                EXPECT_LE(off(p), coarse_) << (srf == A ? "on A"
                                               : srf    ? "on B"
                                                        : "curve")
                                           << " at " << t;
            }
        }
        double d[3][2];
        for (int k = 0; k < 3; ++k) ASSERT_EQ(kv_domain(k == 0 ? crv : k == 1 ? pa : pb, d[k]), 0);
        for (int end = 0; end < 2; ++end) {
            P3 p, q;
            ASSERT_EQ(Image(crv, nullptr, d[0][end], &p), 0);
            ASSERT_EQ(Image(pa, A, d[1][end], &q), 0);
            EXPECT_LE(Len(Sub(p, q)), coarse_) << "A's end " << end;
            ASSERT_EQ(Image(pb, B, d[2][end], &q), 0);
            EXPECT_LE(Len(Sub(p, q)), coarse_) << "B's end " << end;
        }
    }
    // The curve's point at t, through srf when given.
    static int Image(KV_CURVE* c, KV_SURFACE* srf, double t, P3* p)
    {
        double q[3] = {0, 0, 0};
        if (kv_eval1_0(t, c, q) < 0) return -1;
        if (!srf) {
            *p = {q[0], q[1], q[2]};
            return 0;
        }
        return kv_eval2_0(q[0], q[1], srf, p->data()) < 0 ? -1 : 0;
    }
    static inline std::function<void()> run_;
    KV_SURFACE* cyl_ = nullptr;
    double fine_ = 0, coarse_ = 0;
};

// The plane z = 4 cuts the cylinder in the circle of radius 5 there: one
// segment, taken without a question.
TEST_F(VrbCurve, PlaneAcrossACylinderGivesItsCircle)
{
    const double a[3] = {-8, -8, 4}, b[3] = {8, -8, 4}, c[3] = {-8, 8, 4};
    KV_SURFACE* plane = kv_srf_plane_3pt(a, b, c);
    ASSERT_NE(plane, nullptr);
    KV_CURVE *pa = nullptr, *pb = nullptr, *crv = nullptr;
    std::string text;
    int rc = -99;
    RunCurve([&] { rc = GI_FaceIntersectionCurve(plane, cyl_, fine_, coarse_, &pa, &pb, &crv); },
             &text);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(text.find("Select edge to blend."), std::string::npos) << text;
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(pa->dim, 2);
    EXPECT_EQ(pb->dim, 2);
    EXPECT_EQ(crv->dim, 3);
    ExpectCurves(plane, cyl_, pa, pb, crv,
                 [](const P3& p) { return std::hypot(std::hypot(p[0], p[1]) - 5, p[2] - 4); });
    // The whole circle: its length.
    double d[2], len = 0;
    ASSERT_EQ(kv_domain(crv, d), 0);
    P3 prev;
    for (int i = 0; i <= 2000; ++i) {
        P3 p;
        ASSERT_GE(kv_eval1_0(d[0] + (d[1] - d[0]) * i / 2000, crv, p.data()), 0);
        if (i) len += Len(Sub(p, prev));
        prev = p;
    }
    EXPECT_NEAR(len, 10 * kPi, 0.01);
    for (KV_OB* ob : std::initializer_list<KV_OB*>{pa, pb, crv, plane}) DropOb(ob);
}

// The plane x = 3 cuts the cylinder along the lines y = 4 and y = -4:
// "Select edge to blend." and the chooser.  Its first and its next
// candidate are the two lines; a cancel takes none.  A plane beside the
// cylinder cuts nothing.
TEST_F(VrbCurve, PlaneThroughACylinderAsksForOneOfTwoLines)
{
    const double a[3] = {3, -8, -1}, b[3] = {3, 8, -1}, c[3] = {3, -8, 11};
    KV_SURFACE* plane = kv_srf_plane_3pt(a, b, c);
    ASSERT_NE(plane, nullptr);
    const struct {
        const char* what;
        std::vector<int> buttons;
        int rc;
    } rows[] = {
        {"the first", {IDOK}, 0},
        {"the next", {kChooserNext, IDOK}, 0},
        {"cancelled", {IDCANCEL}, -1},
    };
    double ys[2] = {0, 0};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(rows[r].what);
        KV_CURVE *pa = nullptr, *pb = nullptr, *crv = nullptr;
        std::string text;
        int rc = -99;
        vrbtest::WithChooser(rows[r].buttons, [&] {
            RunCurve(
                [&] { rc = GI_FaceIntersectionCurve(plane, cyl_, fine_, coarse_, &pa, &pb, &crv); },
                &text);
        });
        EXPECT_EQ(rc, rows[r].rc);
        EXPECT_NE(text.find("Select edge to blend."), std::string::npos) << text;
        EXPECT_EQ(pa != nullptr, rc == 0);
        EXPECT_EQ(pb != nullptr, rc == 0);
        EXPECT_EQ(crv != nullptr, rc == 0);
        if (crv) {
            P3 m;
            double d[2];
            ASSERT_EQ(kv_domain(crv, d), 0);
            ASSERT_GE(kv_eval1_0(0.5 * (d[0] + d[1]), crv, m.data()), 0);
            ys[r] = m[1];
            const double y = m[1] > 0 ? 4 : -4;
            ExpectCurves(plane, cyl_, pa, pb, crv,
                         [y](const P3& p) { return std::hypot(p[0] - 3, p[1] - y); });
        }
        for (KV_OB* ob : std::initializer_list<KV_OB*>{pa, pb, crv}) DropOb(ob);
    }
    EXPECT_NEAR(std::fabs(ys[0] - ys[1]), 8, 1e-6) << "the two lines";
    DropOb(plane);

    const double e[3] = {6, -8, -1}, f[3] = {6, 8, -1}, g[3] = {6, -8, 11};
    KV_SURFACE* beside = kv_srf_plane_3pt(e, f, g);
    KV_CURVE *pa = nullptr, *pb = nullptr, *crv = nullptr;
    std::string text;
    int rc = -99;
    RunCurve([&] { rc = GI_FaceIntersectionCurve(beside, cyl_, fine_, coarse_, &pa, &pb, &crv); },
             &text);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(crv, nullptr);
    EXPECT_EQ(pa, nullptr);
    EXPECT_EQ(pb, nullptr);
    DropOb(beside);
}

}  // namespace

}  // namespace gi_vrb_frame_test
