// Parameter curves against planes: crossings of lines and circles drawn in
// the parameter planes of a plane, a cylinder and a sphere, checked on the
// closed forms of their 3-D images; the seam, oscillation and tangent cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_x_pebs_pln.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace pcrv_plane_test {

using kvtest::make_spline;

namespace {

// S(u, v) = (2 u, 3 v, 0) over [-3, 3]^2 (times scale).
KV_SURFACE* plane_srf(double scale = 1.0)
{
    kvtest::SrfData d;
    d.ku = {-3, 3};
    d.kv = {-3, 3};
    const double c[4][2] = {{-3, -3}, {3, -3}, {-3, 3}, {3, 3}};
    for (const auto& p : c) d.pts.insert(d.pts.end(), {2 * p[0] * scale, 3 * p[1] * scale, 0.0});
    return kvtest::make_srf(d);
}

// The straight parameter line from a to b over t in [t0, t1].
KV_SPLINE* pline(double ax, double ay, double bx, double by, double t0 = 0, double t1 = 1)
{
    return make_spline(2, 1, {t0, t1}, {ax, ay, bx, by});
}

// The circle about (cx, cy) of radius r, four rational quarters over
// [0, 4], starting at (cx + r, cy) and turning counter-clockwise.
KV_SPLINE* pcircle(double cx, double cy, double r, int form, double tscale = 1.0)
{
    const double s = std::sqrt(0.5);
    const double p[9][3] = {{1, 0, 1}, {1, 1, s},   {0, 1, 1},  {-1, 1, s}, {-1, 0, 1},
                            {-1, -1, s}, {0, -1, 1}, {1, -1, s}, {1, 0, 1}};
    std::vector<double> pts;
    for (const auto& q : p) pts.insert(pts.end(), {cx + r * q[0], cy + r * q[1], q[2]});
    std::vector<double> knots = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    for (double& k : knots) k *= tscale;
    return make_spline(2, 2, knots, pts, 1, form);
}

KV_CURVE* as_curve(KV_SPLINE* bs, int form)
{
    KV_CURVE* c = kv_crv_new(2);
    kv_crv_add_bs(c, bs);
    c->form = form;
    return c;
}

struct Owned {
    KV_SURFACE* srf = nullptr;
    KV_CURVE* crv = nullptr;
    ~Owned()
    {
        if (crv) kv_crv_free(&crv);
        if (srf) kvtest::del(srf);
    }
};

double plane_value(const double* X, const double* P, const double* N)
{
    return (X[0] - P[0]) * N[0] + (X[1] - P[1]) * N[1] + (X[2] - P[2]) * N[2];
}

class PcrvPlane : public ::testing::Test {
protected:
    void SetUp() override { kv_init(); }
};

struct Crossing {
    const char* name;
    KV_SURFACE* (*srf)();
    KV_SPLINE* (*crv)();
    double t0;
    double P[3], N[3];
    // The 3-D crossing point the closed form gives.
    double X[3];
};

KV_SURFACE* plane1()
{
    return plane_srf();
}
KV_SURFACE* cylinder()
{
    return kvtest::make_srf(kvtest::cylinder_data(2.0, 3.0));
}
KV_SURFACE* sphere()
{
    const double c[3] = {0, 0, 0};
    return kvtest::make_srf(kvtest::sphere_data(2.0, c));
}

TEST_F(PcrvPlane, ClosedFormCrossings)
{
    const double r3 = std::sqrt(3.0);
    const Crossing cases[] = {
        // (t, 0.5) on the plane meets x = 1.2 at t = 0.6: (1.2, 1.5, 0).
        {"line on a plane", plane1, [] { return pline(0, 0.5, 1, 0.5); }, 0.1, {1.2, 0, 0},
         {1, 0, 0}, {1.2, 1.5, 0}},
        // The circle about (0.5, 0.5), radius 0.3, meets u = 0.6 at
        // v = 0.5 + sqrt(0.08) in its first half.
        {"circle on a plane", plane1, [] { return pcircle(0.5, 0.5, 0.3, 0); }, 0.8, {1.2, 0, 0},
         {1, 0, 0}, {1.2, 3 * (0.5 + std::sqrt(0.08)), 0}},
        // v = 1.5 around the cylinder (first quarter, u in [0, 1]) meets the
        // plane x = 1: (1, sqrt(3), 1.5).
        {"line around a cylinder", cylinder, [] { return pline(0, 0.5, 1, 0.5); }, 0.3, {1, 0, 0},
         {1, 0, 0}, {1, r3, 1.5}},
        // A tilted plane through the axis direction: x - y = 0 at 45 degrees.
        {"tilted plane through a cylinder", cylinder, [] { return pline(0, 0.2, 1, 0.8); }, 0.9,
         {0, 0, 0}, {std::sqrt(0.5), -std::sqrt(0.5), 0}, {std::sqrt(2.0), std::sqrt(2.0), 0}},
        // The meridian u = 0.5 (first quadrant) from pole to pole meets
        // z = 1 at radius sqrt(3) from the axis, on the bisector.
        {"meridian of a sphere", sphere, [] { return pline(0.5, 0, 0.5, 2); }, 0.8, {0, 0, 1},
         {0, 0, 1}, {std::sqrt(1.5), std::sqrt(1.5), 1}},
    };
    for (const Crossing& c : cases) {
        SCOPED_TRACE(c.name);
        for (int kind = 0; kind < 2; ++kind) {
            Owned o;
            o.srf = c.srf();
            KV_SPLINE* bs = c.crv();
            o.crv = as_curve(bs, 0);
            double t = c.t0, uv[2], pt[3];
            const int k = kind == 0 ? kv_pcrv_x_plane(o.srf, o.crv, &t, c.P, c.N, uv, pt, 1e-12)
                                    : kv_pbs_x_plane(o.srf, bs, &t, c.P, c.N, uv, pt, 1e-12);
            EXPECT_GE(k, 1);
            EXPECT_LE(k, 17);
            EXPECT_NEAR(std::fabs(plane_value(pt, c.P, c.N)), 0.0, 1e-11);
            if (std::string(c.name).find("tilted") != std::string::npos) {
                // Any point of the line x = y at radius 2 with the right height.
                EXPECT_NEAR(pt[0], pt[1], 1e-11);
                EXPECT_NEAR(std::hypot(pt[0], pt[1]), 2.0, 1e-11);
            } else {
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(pt[i], c.X[i], 1e-10) << i;
            }
            // The written uv is the curve at t, the point the surface at uv.
            const std::vector<double> on = kvtest::eval(bs, t);
            EXPECT_NEAR(uv[0], on[0], 1e-14);
            EXPECT_NEAR(uv[1], on[1], 1e-14);
            const std::vector<double> S = kvtest::srf_point(o.srf, uv[0], uv[1]);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(pt[i], S[i], 1e-14);
        }
    }
}

TEST_F(PcrvPlane, StartOnThePlaneTakesOnePass)
{
    Owned o;
    o.srf = plane_srf();
    KV_SPLINE* bs = pline(0, 0.5, 1, 0.5);
    o.crv = as_curve(bs, 0);
    const double P[3] = {1.2, 0, 0}, N[3] = {1, 0, 0};
    double t = 0.6, uv[2], pt[3];
    EXPECT_EQ(kv_pcrv_x_plane(o.srf, o.crv, &t, P, N, uv, pt, 1e-9), 1);
    EXPECT_NEAR(t, 0.6, 1e-15);
    t = 0.6;
    EXPECT_EQ(kv_pbs_x_plane(o.srf, bs, &t, P, N, uv, pt, 1e-9), 1);
    EXPECT_NEAR(t, 0.6, 1e-15);
}

// The circle about (0.5, 0.5), radius 0.3, crosses y = 3 (0.5 + 0.3 sin a)
// at the angle a just after its seam (t = 0 / 4); starting just before the
// seam, the search leaves the domain at its end and goes on from its start.
TEST_F(PcrvPlane, ClosedCurveContinuesAcrossTheSeam)
{
    const double a = 0.15;
    const double P[3] = {0, 3 * (0.5 + 0.3 * std::sin(a)), 0}, N[3] = {0, 1, 0};
    for (int form : {1, 0}) {
        Owned o;
        o.srf = plane_srf();
        KV_SPLINE* bs = pcircle(0.5, 0.5, 0.3, form);
        o.crv = as_curve(bs, form);
        double t = 3.95, uv[2] = {-7, -7}, pt[3] = {-7, -7, -7};
        const int k = kv_pcrv_x_plane(o.srf, o.crv, &t, P, N, uv, pt, 1e-12);
        if (form == 1) {
            EXPECT_GE(k, 3);
            EXPECT_LT(t, 1.0);
            EXPECT_NEAR(uv[0], 0.5 + 0.3 * std::cos(a), 1e-11);
            EXPECT_NEAR(uv[1], 0.5 + 0.3 * std::sin(a), 1e-11);
        } else {
            // Open: the end is hit twice; t, uv and the point still written.
            EXPECT_EQ(k, 0);
            EXPECT_EQ(t, 4.0);
            EXPECT_NEAR(uv[0], 0.8, 1e-14);
            EXPECT_NEAR(uv[1], 0.5, 1e-14);
            EXPECT_NEAR(pt[0], 1.6, 1e-14);
        }
        // The single-spline form never fails at an end: it continues from
        // the other end and converges.
        double ts = 3.95, uvs[2] = {-7, -7}, pts[3];
        EXPECT_GE(kv_pbs_x_plane(o.srf, bs, &ts, P, N, uvs, pts, 1e-12), 3);
        EXPECT_NEAR(uvs[1], 0.5 + 0.3 * std::sin(a), 1e-11);
    }
}

TEST_F(PcrvPlane, OpenCurveThatMissesThePlane)
{
    Owned o;
    o.srf = plane_srf();
    KV_SPLINE* bs = pline(0, 0.5, 1, 0.5);
    o.crv = as_curve(bs, 0);
    const double P[3] = {5, 0, 0}, N[3] = {1, 0, 0};  // x = 5 lies beyond u = 1
    double t = 0.5, uv[2] = {-7, -7}, pt[3] = {-7, -7, -7};
    EXPECT_EQ(kv_pcrv_x_plane(o.srf, o.crv, &t, P, N, uv, pt, 1e-12), 0);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(uv[0], 1.0);
    EXPECT_EQ(pt[0], 2.0);
    // The spline form bounces between its ends and fails after 17 passes
    // without writing.
    double ts = 0.5, uvs[2] = {-7, -7}, pts[3] = {-7, -7, -7};
    EXPECT_EQ(kv_pbs_x_plane(o.srf, bs, &ts, P, N, uvs, pts, 1e-12), 0);
    EXPECT_EQ(ts, 0.5);
    EXPECT_EQ(uvs[0], -7.0);
    EXPECT_EQ(pts[0], -7.0);
}

// (t, 0.1 (t^3 - 5 t)) against y = 0: Newton from t = 1 alternates between
// 1 and -1 with f changing sign every pass; from pass 6 the bracket [-1, 1]
// goes to the root finder, which finds the root 0.
TEST_F(PcrvPlane, OscillationEndsInTheBracketingSearch)
{
    Owned o;
    kvtest::SrfData d;
    d.ku = {-3, 3};
    d.kv = {-3, 3};
    d.pts = {-3, -3, 0, 3, -3, 0, -3, 3, 0, 3, 3, 0};
    o.srf = kvtest::make_srf(d);
    KV_SPLINE* bs = make_spline(2, 3, {-2, -2, -2, 2, 2, 2},
                                {-2, 0.2, -2.0 / 3, 17.0 / 15, 2.0 / 3, -17.0 / 15, 2, -0.2});
    o.crv = as_curve(bs, 0);
    const double P[3] = {0, 0, 0}, N[3] = {0, 1, 0};
    double t = 1, uv[2], pt[3];
    EXPECT_EQ(kv_pcrv_x_plane(o.srf, o.crv, &t, P, N, uv, pt, 1e-12), 6);
    EXPECT_NEAR(t, 0.0, 1e-11);
    t = 1;
    EXPECT_EQ(kv_pbs_x_plane(o.srf, bs, &t, P, N, uv, pt, 1e-12), 6);
    EXPECT_NEAR(t, 0.0, 1e-11);
}

TEST_F(PcrvPlane, TangentCurveFailsAtOnce)
{
    Owned o;
    o.srf = plane_srf();
    KV_SPLINE* bs = pline(0, 0.5, 1, 0.5);
    o.crv = as_curve(bs, 0);
    const double P[3] = {0, 2, 0}, N[3] = {0, 1, 0};  // the image runs along the plane
    double t = 0.25, uv[2], pt[3];
    EXPECT_EQ(kv_pcrv_x_plane(o.srf, o.crv, &t, P, N, uv, pt, 1e-12), 0);
    EXPECT_EQ(t, 0.25);
    EXPECT_EQ(kv_pbs_x_plane(o.srf, bs, &t, P, N, uv, pt, 1e-12), 0);
}

// The same crossing at scale 1 and 1e-4 (surface, plane point and tolerance
// scaled, the curve's parameter stretched by 1e4 so that its image is the
// same curve): the same point and the parameter scaled back (an absolute
// slope test took the small model for a tangent one).
TEST_F(PcrvPlane, SmallModelsCrossLikeLargeOnes)
{
    double ts[2];
    for (int i = 0; i < 2; ++i) {
        const double scale = i == 0 ? 1.0 : 1e-4;
        Owned o;
        o.srf = plane_srf(scale);
        KV_SPLINE* bs = pcircle(0.5, 0.5, 0.3, 0, 1.0 / scale);
        o.crv = as_curve(bs, 0);
        const double P[3] = {1.2 * scale, 0, 0}, N[3] = {1, 0, 0};
        double t = 0.8 / scale, uv[2], pt[3];
        EXPECT_GE(kv_pcrv_x_plane(o.srf, o.crv, &t, P, N, uv, pt, 1e-12 * scale), 1);
        EXPECT_NEAR(pt[0] / scale, 1.2, 1e-10);
        EXPECT_NEAR(pt[1] / scale, 3 * (0.5 + std::sqrt(0.08)), 1e-10);
        ts[i] = t * scale;
        double tb = 0.8 / scale;
        EXPECT_GE(kv_pbs_x_plane(o.srf, bs, &tb, P, N, uv, pt, 1e-12 * scale), 1);
        EXPECT_NEAR(tb * scale, ts[i], 1e-10);
    }
    EXPECT_NEAR(ts[0], ts[1], 1e-10);
}

}  // namespace

}  // namespace pcrv_plane_test
