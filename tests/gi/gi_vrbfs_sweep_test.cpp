// The variable-radius sweep in the corner of two planes at 90 degrees:
// A is z = 0 (y in [0, 5]), B is y = 0 (z in [0, 5]), the crease the x
// axis over [0, 10].  The rails lie at r(x) = 1 + x / 10 from the crease,
// (x, r, 0) on A and (x, 0, r) on B, so that every station is worked out
// by hand: mode 0 leaves A along -y and B along -z (the circle about
// (x, r, r) has these tangents), mode 1 leaves square to the rails, turned
// by atan r' = atan 0.1 against mode 0, and mode 2, whose end angles are
// equal at both ends of each rail, leaves as mode 0.  The cubic's middle
// lies (sqrt(2)/2 + 3/8) r from the circle's centre, 0.0821 r outside it.
#include "commands/cmd_fixture.h"
#include "gi/gi_topo_check.h"
#include "gi/gi_vrb.h"
#include "gi/gi_vrbfs.h"
#include "gi/vrb_fixtures.h"
#include "core/command.h"
#include "gk/gk_alloc.h"
#include "gk/nurb_ev.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace gi_vrbfs_sweep_test {

namespace {

using vrbfix::V3;

constexpr double kTol = 0.01;

double Radius(double x)
{
    return 1 + x / 10;
}

V3 Unit(const V3& v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

void ExpectV(const double* got, const V3& want, double tol, const std::string& what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[(size_t)k], tol) << what << " [" << k << "]";
}

class VrbfsSweep : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        saved_word_ = GI_VrbModeWord;
        A_ = kv_face_from_srf(vrbfix::Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 10, 5));
        B_ = kv_face_from_srf(vrbfix::Plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 10, 5));
        ASSERT_TRUE(A_ && B_);
        const double p[2] = {0, Radius(0)}, q[2] = {10, Radius(10)};
        for (KV_SPLINE*& r : rail_) {
            r = kv_bs_line_t(0, 10, p, q, 2);
            ASSERT_NE(r, nullptr);
        }
    }
    void TearDown() override
    {
        GI_VrbModeWord = saved_word_;
        GI_FreeShape(&s0_);
        GI_FreeShape(&s1_);
        for (KV_SPLINE*& r : rail_) vrbfix::Drop(&r);
        vrbfix::Drop(&A_);
        vrbfix::Drop(&B_);
        CommandTest::TearDown();
    }
    // The sides analysed and their end shapes made.
    void Prepare()
    {
        a_ = GI_VRBSIDE{};
        b_ = GI_VRBSIDE{};
        a_.rail = rail_[0];
        a_.face = A_;
        b_.rail = rail_[1];
        b_.face = B_;
        a_.tol = b_.tol = kTol;
        ASSERT_EQ(GI_AnalyseRailEnds(&a_, &b_), 0);
        GI_FreeShape(&s0_);
        GI_FreeShape(&s1_);
        ASSERT_EQ(GI_EndShapes(&a_, &b_, &s1_, &s0_), 0);
    }
    // The sweep inside an undo record, as the command runs it (the station
    // curves are recorded there).
    int Sweep(int mode, KV_SURFACE** srf)
    {
        CommandDepth++;
        BeginUndoRecord();
        const int rc = GI_VrbSweep(&a_, &b_, &s1_, &s0_, mode, srf);
        EndUndoRecord();
        CommandDepth--;
        return rc;
    }
    // The objects added to the document since `before`.
    static std::vector<KV_OB*> Added(const std::set<KV_OB*>& before)
    {
        std::vector<KV_OB*> out;
        for (KV_OB* ob : topocheck::DocObjects())
            if (!before.count(ob)) out.push_back(ob);
        return out;
    }
    static std::set<KV_OB*> Now()
    {
        const std::vector<KV_OB*> v = topocheck::DocObjects();
        return {v.begin(), v.end()};
    }
    uint32_t saved_word_ = 0;
    KV_FACE* A_ = nullptr;
    KV_FACE* B_ = nullptr;
    KV_SPLINE* rail_[2] = {};
    GI_VRBSIDE a_{}, b_{};
    GK_NURB s0_{}, s1_{};
};

// Distance from P to the surface.
double ToSurface(KV_SURFACE* s, const double* P)
{
    double uv[2], Q[3];
    if (kv_srf_closest_param(s, P, 0, uv) < 0 || kv_eval2_0(uv[0], uv[1], s, Q) < 0) return 1e99;
    return std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                     (P[2] - Q[2]) * (P[2] - Q[2]));
}

struct MODEROW {
    int mode;
    V3 at_a, at_b;  // unit tangents leaving A and arriving at B
    bool circle_middle;
};

TEST_F(VrbfsSweep, StationsByMode)
{
    const double n = std::sqrt(1.01);
    const MODEROW rows[] = {
        {0, {0, -1, 0}, {0, 0, 1}, true},
        {1, {0.1 / n, -1 / n, 0}, {-0.1 / n, 0, 1 / n}, false},
        {2, {0, -1, 0}, {0, 0, 1}, true},
    };
    for (const MODEROW& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        Prepare();
        GI_VrbModeWord = GI_VRB_MAKE_SHAPES | (uint32_t)row.mode;
        const std::set<KV_OB*> before = Now();
        KV_SURFACE* srf = nullptr;
        ASSERT_EQ(Sweep(row.mode, &srf), 0);
        ASSERT_NE(srf, nullptr);
        const std::vector<KV_OB*> stations = Added(before);
        EXPECT_GE(stations.size(), 4u);
        double xmin = 1e99, xmax = -1e99;
        for (KV_OB* st : stations) {
            GK_NURB c{};
            ASSERT_EQ(GK_ConvertKV_OBToNurb(st, &c), 0);
            ASSERT_EQ(c.cv_count, 4);
            const double* P = c.cv;
            const double* Q = c.cv + 9;
            const double x = P[0], r = Radius(x);
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ExpectV(P, {x, r, 0}, 1e-6, "on rail A");
            ExpectV(Q, {x, 0, r}, 1e-6, "on rail B, same station");
            const V3 leave = Unit({c.cv[3] - P[0], c.cv[4] - P[1], c.cv[5] - P[2]});
            const V3 arrive = Unit({Q[0] - c.cv[6], Q[1] - c.cv[7], Q[2] - c.cv[8]});
            ExpectV(leave.data(), row.at_a, 1e-6, "leaving A");
            ExpectV(arrive.data(), row.at_b, 1e-6, "arriving at B");
            double M[3];
            ASSERT_GE(GK_EvNurbPoint(&c, 0, 0.5 * (c.knot[0] + c.knot[5]), M), 0);
            if (row.circle_middle) {
                const double off = (std::sqrt(0.5) + 0.375) * r / std::sqrt(2.0);
                ExpectV(M, {x, r - off, r - off}, 1e-6, "middle");
            }
            // The surface passes through every recomputed station.
            for (double s : {0.25, 0.5, 0.75}) {
                double S[3];
                ASSERT_GE(GK_EvNurbPoint(&c, 0, c.knot[0] + s * (c.knot[5] - c.knot[0]), S), 0);
                EXPECT_LE(ToSurface(srf, S), 1e-5) << "station at x = " << x;
            }
            gk_free(c.cv);
            gk_free(c.knot);
        }
        // The end rows are recomputed too.
        EXPECT_NEAR(xmin, 0, 1e-9);
        EXPECT_NEAR(xmax, 10, 1e-9);
        vrbfix::Drop(&srf);
    }
}

// Without "Make shapes" nothing is added, and without a surface record
// the sweep still runs (the stations alone); refused input makes nothing.
TEST_F(VrbfsSweep, OutputsAndRefusals)
{
    Prepare();
    GI_VrbModeWord = 0;
    std::set<KV_OB*> before = Now();
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(Sweep(0, &srf), 0);
    EXPECT_NE(srf, nullptr);
    EXPECT_TRUE(Added(before).empty());
    vrbfix::Drop(&srf);

    GI_VrbModeWord = GI_VRB_MAKE_SHAPES;
    before = Now();
    EXPECT_EQ(Sweep(0, nullptr), 0);
    EXPECT_FALSE(Added(before).empty()) << "the stations without a surface";

    before = Now();
    for (int mode : {-1, 3}) {
        srf = reinterpret_cast<KV_SURFACE*>(&a_);
        EXPECT_EQ(GI_VrbSweep(&a_, &b_, &s1_, &s0_, mode, &srf), -1) << mode;
        EXPECT_EQ(srf, nullptr);
    }
    GK_NURB empty{};
    EXPECT_EQ(GI_VrbSweep(&a_, &b_, &empty, &s0_, 0, nullptr), -1);
    EXPECT_EQ(GI_VrbSweep(&a_, &b_, &s1_, &empty, 0, nullptr), -1);
    // A rail whose image cannot be made.
    KV_SPLINE* keep = a_.rail;
    a_.rail = nullptr;
    EXPECT_EQ(GI_VrbSweep(&a_, &b_, &s1_, &s0_, 0, nullptr), -1);
    a_.rail = keep;
    EXPECT_TRUE(Added(before).empty());
}

// The sweep's shapes are taken in rail order, the section at the rails'
// starts first.  Stations the callback cannot recompute (mode 2 with end
// angles that are not numbers) keep the sweep's blend of the end shapes,
// so each end shape must lie on the surface at its own end: end 1's
// section is bent unlike end 0's so that a swap shows.
TEST_F(VrbfsSweep, ShapesInRailOrder)
{
    a_.rail = rail_[0];
    Prepare();
    // Rebuild end 1's shape leaving A at 45 degrees up.
    const double up = std::sqrt(0.5);
    a_.end_dir[1][0] = 0, a_.end_dir[1][1] = -up, a_.end_dir[1][2] = up;
    for (double& d : b_.end_dir[1]) d = -d;  // EndShapes reverses it again
    GI_FreeShape(&s0_);
    GI_FreeShape(&s1_);
    for (double& d : b_.end_dir[0]) d = -d;
    ASSERT_EQ(GI_EndShapes(&a_, &b_, &s1_, &s0_), 0);
    for (int k = 0; k < 2; ++k)
        for (double& d : a_.end_dir[k]) d = std::nan("");
    GI_VrbModeWord = GI_VRB_MAKE_SHAPES;
    const std::set<KV_OB*> before = Now();
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(Sweep(2, &srf), 0);
    ASSERT_NE(srf, nullptr);
    EXPECT_TRUE(Added(before).empty()) << "no station was recomputed";
    // The surface's first and last rows (u the sweep direction) are the
    // shapes at the rails' starts and ends, at the shapes' own parameters.
    double d[4];
    ASSERT_EQ(kv_domain(srf, d), 0);
    for (int k = 0; k < 2; ++k) {
        const GK_NURB& s = k == 0 ? s0_ : s1_;
        for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            double S[3], Q[3];
            ASSERT_GE(GK_EvNurbPoint(&s, 0, t, S), 0);
            EXPECT_NEAR(S[0], 10.0 * k, 1e-12);
            ASSERT_GE(kv_eval2_0(d[k == 0 ? 0 : 2], d[1] + t * (d[3] - d[1]), srf, Q), 0);
            ExpectV(Q, {S[0], S[1], S[2]}, 1e-6, "row " + std::to_string(k));
        }
    }
    vrbfix::Drop(&srf);
}

// Mode 2 with an oblique end edge: both faces are the quadrilateral
// (0, 0), (10, 0), (12, 5), (0, 5) of their plane (A in xy, B in xz), so
// the rails at 1 from the crease run from x = 0 to x = 10.4, starting on the
// edge x = 0 and ending on the oblique edge towards (2, 5).  A's end
// directions are -y and -(2, 5)/sqrt(29): end angles -pi/2 and
// -(pi - atan 2.5) from the rail.  Each station leaves A at the angle
// linear in x between them, and B by the mirror image.
TEST_F(VrbfsSweep, ObliqueEndAnglesLinear)
{
    const double p00[3] = {0, 0, 0}, a10[3] = {10, 0, 0}, a11[3] = {12, 5, 0}, a01[3] = {0, 5, 0};
    const double b11[3] = {12, 0, 5}, b01[3] = {0, 0, 5};
    vrbfix::Drop(&A_);
    vrbfix::Drop(&B_);
    A_ = kv_face_from_srf(kv_srf_bilinear_4pt_kn(p00, a10, a11, a01, 10, 5));
    B_ = kv_face_from_srf(kv_srf_bilinear_4pt_kn(p00, a10, b11, b01, 10, 5));
    ASSERT_TRUE(A_ && B_);
    const double p[2] = {0, 1}, q[2] = {10, 1};
    for (KV_SPLINE*& r : rail_) {
        vrbfix::Drop(&r);
        r = kv_bs_line_t(0, 10, p, q, 2);
        ASSERT_NE(r, nullptr);
    }
    Prepare();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(a_.end_kind[k], 1);
        EXPECT_EQ(b_.end_kind[k], 1);
    }
    const double w0 = -vrbfix::kPi / 2, w1 = -(vrbfix::kPi - std::atan(2.5));
    GI_VrbModeWord = GI_VRB_MAKE_SHAPES | 2;
    const std::set<KV_OB*> before = Now();
    KV_SURFACE* srf = nullptr;
    ASSERT_EQ(Sweep(2, &srf), 0);
    const std::vector<KV_OB*> stations = Added(before);
    EXPECT_GE(stations.size(), 4u);
    double xmax = 0;
    for (KV_OB* st : stations) {
        GK_NURB c{};
        ASSERT_EQ(GK_ConvertKV_OBToNurb(st, &c), 0);
        ASSERT_EQ(c.cv_count, 4);
        const double* P = c.cv;
        const double* Q = c.cv + 9;
        const double x = P[0];
        xmax = std::max(xmax, x);
        ExpectV(P, {x, 1, 0}, 1e-6, "on rail A");
        ExpectV(Q, {x, 0, 1}, 1e-6, "on rail B");
        const double w = w0 + (w1 - w0) * x / 10.4;
        const V3 leave = Unit({c.cv[3] - P[0], c.cv[4] - P[1], c.cv[5] - P[2]});
        const V3 arrive = Unit({Q[0] - c.cv[6], Q[1] - c.cv[7], Q[2] - c.cv[8]});
        ExpectV(leave.data(), {std::cos(w), std::sin(w), 0}, 1e-6, "leaving A");
        ExpectV(arrive.data(), {-std::cos(w), 0, -std::sin(w)}, 1e-6, "arriving at B");
        gk_free(c.cv);
        gk_free(c.knot);
    }
    EXPECT_NEAR(xmax, 10.4, 1e-9);
    vrbfix::Drop(&srf);
}

// The angle helpers against hand values.
TEST(VrbfsAngles, Helpers)
{
    const double x[3] = {2, 0, 0}, y[3] = {0, 3, 0}, z[3] = {0, 0, 1}, mz[3] = {0, 0, -1};
    const double pi = vrbfix::kPi;
    EXPECT_NEAR(GI_SignedAngle(x, y, z), pi / 2, 1e-15);
    EXPECT_NEAR(GI_SignedAngle(x, y, mz), -pi / 2, 1e-15);
    EXPECT_NEAR(GI_SignedAngle(y, x, z), -pi / 2, 1e-15);
    const double d[3] = {-1, 1, 0};
    EXPECT_NEAR(GI_SignedAngle(x, d, z), 0.75 * pi, 1e-15);
    const double ux[3] = {1, 0, 0};
    EXPECT_NEAR(GI_AngleBetween(d, ux), 0.75 * pi, 1e-15);
    EXPECT_NEAR(GI_AngleBetween(y, ux), pi / 2, 1e-15);
    const double back[3] = {-4, 0, 0};
    EXPECT_NEAR(GI_AngleBetween(back, ux), pi, 1e-15);
    const double xz[3] = {1, 0, 1}, uy[3] = {0, 1, 0};
    EXPECT_NEAR(GI_AngleBetween(xz, z), pi / 4, 1e-15);
    EXPECT_NEAR(GI_AngleBetween(d, uy), pi / 4, 1e-15);
    // A zero vector has no direction: no angle.
    const double none[3] = {0, 0, 0};
    EXPECT_EQ(GI_SignedAngle(none, x, z), 0.0);

    // N x T = z x x = y, turned to the chord.
    double out[3];
    const double chord_up[3] = {5, 2, 7}, chord_down[3] = {5, -2, 7};
    ASSERT_EQ(GI_CrossDirection(chord_up, z, x, out), 0);
    ExpectV(out, {0, 1, 0}, 1e-15, "towards the chord");
    ASSERT_EQ(GI_CrossDirection(chord_down, z, x, out), 0);
    ExpectV(out, {0, -1, 0}, 1e-15, "reversed");
    EXPECT_EQ(GI_CrossDirection(chord_up, z, mz, out), -1) << "parallel N and T";

    ASSERT_EQ(GI_ChordInPlane(chord_up, z, out), 0);
    ExpectV(out, Unit({5, 2, 0}), 1e-15, "chord in the plane");
    const double ny[3] = {0, -1, 0}, nx[3] = {1, 0, 0};
    ASSERT_EQ(GI_ChordInPlane(chord_up, ny, out), 0);
    ExpectV(out, Unit({5, 0, 7}), 1e-15, "chord in the xz plane");
    ASSERT_EQ(GI_ChordInPlane(chord_up, nx, out), 0);
    ExpectV(out, Unit({0, 2, 7}), 1e-15, "chord in the yz plane");
    const double along[3] = {0, 0, -3}, zero[3] = {0, 0, 0};
    ASSERT_EQ(GI_ChordInPlane(along, z, out), 0);
    ExpectV(out, {0, 0, -1}, 1e-15, "along the normal");
    EXPECT_EQ(GI_ChordInPlane(zero, z, out), -1);
}

}  // namespace

}  // namespace gi_vrbfs_sweep_test
