// CurveBlend and SrfBlend on the running program: the blends checked at
// the joins by finite differences of positions (points, tangent directions
// and curvature vectors against the closed forms of arcs and flat strips),
// the picked ends matched, and the answers when nothing is added.
#include "commands/blendcmds.h"
#include "commands/primbuild.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "commands/pick_fixture.h"

#include <algorithm>
#include <functional>

namespace blendcmds_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;

const double kPi = 3.14159265358979323846;

// Position, unit tangent and curvature vector of a curve at a domain end
// from positions alone: one-sided differences of second order in the
// curve's own direction.
struct JET {
    double P[3], T[3], K[3];
};

JET EndJet(const std::function<void(double, double*)>& at, double t0, double h)
{
    double p[4][3];
    for (int i = 0; i < 4; ++i) at(t0 + i * h, p[i]);
    JET j;
    double D1[3], D2[3];
    for (int k = 0; k < 3; ++k) {
        j.P[k] = p[0][k];
        D1[k] = (-11 * p[0][k] + 18 * p[1][k] - 9 * p[2][k] + 2 * p[3][k]) / (6 * h);
        D2[k] = (2 * p[0][k] - 5 * p[1][k] + 4 * p[2][k] - p[3][k]) / (h * h);
    }
    const double s = std::sqrt(D1[0] * D1[0] + D1[1] * D1[1] + D1[2] * D1[2]);
    const double dd = (D1[0] * D2[0] + D1[1] * D2[1] + D1[2] * D2[2]) / (s * s);
    for (int k = 0; k < 3; ++k) {
        j.T[k] = D1[k] / s;
        j.K[k] = (D2[k] - dd * D1[k]) / (s * s);
    }
    return j;
}

// The jet of a curve object at its start (end 0) or end (end 1), the
// tangent along the curve's parameter.
JET CurveJet(KV_OB* ob, int end)
{
    double d[2];
    EXPECT_EQ(kv_domain(ob, d), 0);
    const double h = (d[1] - d[0]) * 1e-3;
    auto at = [&](double t, double* p) { cmdtest::Eval(ob, end ? d[1] - t : d[0] + t, p); };
    JET j = EndJet(at, 0, h);
    if (end)
        for (double& x : j.T) x = -x;
    return j;
}

KV_SPLINE* Arc(double cx, double cy, double r, double start, double sweep)
{
    ARCREC arc = {{{{cx, cy, 0}, {std::cos(start), std::sin(start), 0},
                    {-std::sin(start), std::cos(start), 0}},
                   r},
                  sweep};
    return MakeKvArc(&arc);
}

class BlendCommands : public cmdtest::PickTest {};

// Two arcs joined end to start: the blend starts where the first ends,
// going on in its direction with its curvature vector, and arrives where
// the second starts, along its tangent with its curvature vector.
TEST_F(BlendCommands, CurveBlendMatchesPointTangentAndCurvature)
{
    ASSERT_NE(Wrap(Arc(0, 0, 2, 0, kPi / 2)), nullptr);  // (2, 0) to (0, 2)
    ASSERT_NE(Wrap(Arc(6, 4, 1, 0, kPi / 2)), nullptr);  // (7, 4) to (6, 5)
    RunUntilIdle();
    const double a80 = 80 * kPi / 180, a10 = 10 * kPi / 180;
    clicks_ = {{2 * std::cos(a80), 2 * std::sin(a80), 0}, {6 + std::cos(a10), 4 + std::sin(a10), 0}};
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(Run("CurveBlend", "TestClickNext\rTestClickNext\r", &text), 1);
    ExpectPrompts(text, "First curve - pick near end: |Second curve - pick near end: ");
    ASSERT_EQ(CountHeaders(), count + 1);
    KV_OB* blend = NewestObject();
    const JET s = CurveJet(blend, 0), e = CurveJet(blend, 1);
    const double P0[3] = {0, 2, 0}, T0[3] = {-1, 0, 0}, K0[3] = {0, -0.5, 0};
    const double P1[3] = {7, 4, 0}, T1[3] = {0, 1, 0}, K1[3] = {-1, 0, 0};
    ExpectPoint(s.P, P0, 1e-12, "start");
    ExpectPoint(s.T, T0, 1e-6, "start tangent");
    ExpectPoint(s.K, K0, 1e-4, "start curvature");
    ExpectPoint(e.P, P1, 1e-12, "end");
    ExpectPoint(e.T, T1, 1e-6, "end tangent");
    ExpectPoint(e.K, K1, 1e-4, "end curvature");
    ExpectUndoRedo(count + 1);
}

// The two ends of one curve: the blend closes it, leaving the start
// backwards; the same end twice, a closed curve and ends that meet add
// nothing.
TEST_F(BlendCommands, CurveBlendEndsAndRefusals)
{
    ASSERT_NE(Wrap(Arc(0, 0, 2, 0, kPi / 2)), nullptr);
    const double c0[3] = {-10, 2, 0}, c1[3] = {0, 2, 0};
    ASSERT_NE(Wrap(Arc(0, -6, 1, 0, 2 * kPi)), nullptr);  // closed
    ASSERT_NE(Wrap(kv_bs_line(c1, c0, 3)), nullptr);       // starts where the arc ends
    RunUntilIdle();
    const double a80 = 80 * kPi / 180, a10 = 10 * kPi / 180;
    const std::array<double, 3> nearend = {2 * std::cos(a80), 2 * std::sin(a80), 0},
                                nearstart = {2 * std::cos(a10), 2 * std::sin(a10), 0};
    const int count = CountHeaders();
    clicks_ = {nearstart, nearend};
    ASSERT_EQ(Run("CurveBlend", "TestClickNext\rTestClickNext\r"), 1);
    ASSERT_EQ(CountHeaders(), count + 1);
    const JET s = CurveJet(NewestObject(), 0), e = CurveJet(NewestObject(), 1);
    const double P0[3] = {2, 0, 0}, T0[3] = {0, -1, 0}, P1[3] = {0, 2, 0}, T1[3] = {1, 0, 0};
    ExpectPoint(s.P, P0, 1e-12, "start");
    ExpectPoint(s.T, T0, 1e-6, "start tangent");
    ExpectPoint(e.P, P1, 1e-12, "end");
    ExpectPoint(e.T, T1, 1e-6, "end tangent");
    std::string text;
    clicks_ = {nearend, nearend};
    EXPECT_EQ(Run("CurveBlend", "TestClickNext\rTestClickNext\r"), 0);
    clicks_ = {{1, -6, 0}};
    EXPECT_EQ(Run("CurveBlend", "TestClickNext\r", &text), 0);
    EXPECT_NE(text.find("This command only works on open curves.\n"), std::string::npos) << text;
    // The arc's end and the line's start coincide: no zero-length blend.
    clicks_ = {nearend, {-1, 2, 0}};
    EXPECT_EQ(Run("CurveBlend", "TestClickNext\rTestClickNext\r"), 0);
    EXPECT_EQ(Run("CurveBlend", "!\r"), 0);
    EXPECT_EQ(CountHeaders(), count + 1);
}

// A flat strip as a face: corners (x0, 0, z) .. (x0 + 2, 4, z), u along x.
KV_FACE* Strip(double x0, double z)
{
    const double ku[2] = {0, 2}, kv[2] = {0, 4};
    const double pts[12] = {x0, 0, z, x0 + 2, 0, z, x0, 4, z, x0 + 2, 4, z};
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(1, 1, ku, 1, 1, kv, 0, 0, pts, 3, 0, &status);
    if (!srf) return nullptr;
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

KV_SURFACE* SurfaceOf(KV_OB* ob)
{
    if (kv_type(ob) == KV_FACE_ID) return ((KV_FACE*)ob)->srf;
    return kv_type(ob) == KV_SURFACE_ID ? (KV_SURFACE*)ob : nullptr;
}

// Between two parallel flat strips (edges at x = 2, z = 0 and x = 3, z = 1)
// the blend's first and last rows are the edges, the picked ends matched,
// and across both edges it leaves along the strips' planes with no
// curvature: tangent- and curvature-continuous along the whole edges.
TEST_F(BlendCommands, SrfBlendBetweenParallelStrips)
{
    ASSERT_NE(Wrap(Strip(0, 0)), nullptr);
    ASSERT_NE(Wrap(Strip(3, 1)), nullptr);
    RunUntilIdle();
    for (bool twist : {false, true}) {
        SCOPED_TRACE(twist);
        clicks_ = {{2, 0.3, 0}, {3, twist ? 3.7 : 0.3, 1}};
        const int count = CountHeaders();
        std::string text;
        ASSERT_EQ(Run("SrfBlend", "TestClickNext\rTestClickNext\r", &text), 1);
        ExpectPrompts(text, "First surface (pick near end of edge): |Second surface (pick near end "
                            "of edge): ");
        ASSERT_EQ(CountHeaders(), count + 1);
        KV_SURFACE* b = SurfaceOf(NewestObject());
        ASSERT_NE(b, nullptr);
        double d[4];
        ASSERT_EQ(kv_domain(b, d), 0);
        const double h = (d[3] - d[1]) * 1e-4;
        double worst_row = 0, worst_dir = 0, worst_len = 0;
        for (int i = 0; i <= 40; ++i) {
            const double u = d[0] + (d[2] - d[0]) * i / 40;
            auto across = [&](double v, double* p) { ASSERT_GE(kv_eval2_0(u, v, b, p), 0); };
            const JET lo = EndJet(across, d[1], h);
            const JET hi = EndJet(across, d[3], -h);
            // Rows: the edges, matched at the picked ends (y runs 0 to 4
            // along the first edge, and on the second too unless twisted).
            const double y = lo.P[1], y2 = twist ? 4 - y : y;
            const double e0[3] = {2, y, 0}, e1[3] = {3, y2, 1};
            EXPECT_NEAR(y, 4.0 * i / 40, 1e-9);
            for (int k = 0; k < 3; ++k)
                worst_row = std::max({worst_row, std::fabs(lo.P[k] - e0[k]), std::fabs(hi.P[k] - e1[k])});
            // Leaving along +x at the first edge, arriving along +x at the
            // second, flat at both.
            const double t0[3] = {1, 0, 0};
            for (int k = 0; k < 3; ++k)
                worst_dir = std::max({worst_dir, std::fabs(lo.T[k] - t0[k]), std::fabs(hi.T[k] - t0[k]),
                                      std::fabs(lo.K[k]), std::fabs(hi.K[k])});
            // The second control point 0.2 d out, d the gap between the edge
            // rows at the control points' shares of the domain (both ends
            // alike here: sqrt 2 straight across, sqrt 18 corner to corner
            // when twisted): the quintic's start speed is 5 * 0.2 d.
            double p0[3], p1[3];
            const double step = 1e-6 * (d[3] - d[1]);
            across(d[1], p0);
            across(d[1] + step, p1);
            const double speed = (p1[0] - p0[0]) / step * (d[3] - d[1]);
            worst_len = std::max(worst_len, std::fabs(speed - std::sqrt(twist ? 18.0 : 2.0)));
        }
        EXPECT_LE(worst_row, 1e-9);
        EXPECT_LE(worst_dir, 1e-5);
        EXPECT_LE(worst_len, 1e-4);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), count);
    }
    EXPECT_EQ(Run("SrfBlend", "!\r"), 0);
}

}  // namespace

}  // namespace blendcmds_test
