// Surface foot points against the closest-point search and the analytic
// feet of a sphere and a cylinder; clamped and pole cases; plane parameter
// curves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_pt_to_srf.h"
#include "kv/eval/surface/kv_set_srfd.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "srf_test_grid.h"

namespace srf_foot_test {

using kvtest::make_spline;

namespace {

struct SrfOwner {
    KV_SURFACE* s;
    explicit SrfOwner(const kvtest::SrfData& d) : s(kvtest::make_srf(d)) {}
    ~SrfOwner() { kvtest::del(s); }
};

// Both foot searches from (u, v); fills their parameters and returns their
// results.
struct Feet {
    int pt, iter;
    double uv_pt[2], uv_iter[2], foot[3];
    double rec_P[3];
};

Feet both_feet(KV_SURFACE* srf, const double* P, double u, double v)
{
    Feet f;
    f.uv_pt[0] = u, f.uv_pt[1] = v;
    f.pt = kv_srf_foot_pt(srf, P, &f.uv_pt[0], &f.uv_pt[1], f.foot);
    KV_FOOT_TARGET target = {{P[0], P[1], P[2]}, 1e20};
    f.uv_iter[0] = u, f.uv_iter[1] = v;
    KV_SPT_GRID1 g;
    double uv[2], Pu[3], Pv[3], N[3];
    KV_SRFPT rec;
    kv_set_srf_pt_rec(srf, uv, f.rec_P, Pu, Pv, N, kv_init_spt_d1(&g), nullptr, &rec);
    f.iter = kv_srf_foot_iter(srf, &target, &f.uv_iter[0], &f.uv_iter[1], &rec);
    return f;
}

class SrfFoot : public ::testing::Test {
protected:
    void SetUp() override { kv_init(); }
};

// Points above the wavy surface at several places, started near their
// foot: both searches end where the closest-point search does.
TEST_F(SrfFoot, AgreesWithTheClosestPointSearch)
{
    for (int rat : {0, 1}) {
        const kvtest::SrfData d = kvtest::wavy_data(rat);
        SrfOwner o(d);
        const double u0 = d.ku[d.mu - 1], u1 = d.ku[d.nu + d.mu - 1];
        const double v0 = d.kv[d.mv - 1], v1 = d.kv[d.nv + d.mv - 1];
        int tested = 0;
        for (double a : {0.23, 0.41, 0.67})
            for (double b : {0.31, 0.52, 0.74}) {
                const double u = u0 + a * (u1 - u0), v = v0 + b * (v1 - v0);
                double S[3], N[3];
                kv_eval_srf_pt_normal(u, v, o.s, S, N);
                const double P[3] = {S[0] + 0.02 * N[0] + 0.003, S[1] + 0.02 * N[1], S[2] + 0.02 * N[2]};
                double uv[2];
                int err = 0;
                ASSERT_EQ(kv_srf_closest_pt(o.s, P, uv, &err), 1);
                const Feet f = both_feet(o.s, P, uv[0] + 0.02 * (u1 - u0), uv[1] - 0.02 * (v1 - v0));
                EXPECT_EQ(f.pt, 0);
                EXPECT_EQ(f.iter, 0);
                for (int k = 0; k < 2; ++k) {
                    EXPECT_NEAR(f.uv_pt[k], uv[k], 1e-9) << a << " " << b;
                    EXPECT_NEAR(f.uv_iter[k], uv[k], 1e-9) << a << " " << b;
                }
                const std::vector<double> F = kvtest::srf_point(o.s, uv[0], uv[1]);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(f.foot[k], F[k], 1e-9);
                    EXPECT_NEAR(f.rec_P[k], F[k], 1e-9);
                }
                ++tested;
            }
        EXPECT_EQ(tested, 9);
    }
}

// Sphere of radius 2 about c and cylinder of radius 2 about the z axis:
// the foot of P is c + 2 (P - c) / |P - c|, resp. the radial projection.
TEST_F(SrfFoot, AnalyticFeetOfSphereAndCylinder)
{
    const double c[3] = {0.5, -0.25, 1.0};
    SrfOwner sphere(kvtest::sphere_data(2.0, c));
    SrfOwner cyl(kvtest::cylinder_data(2.0, 3.0));
    struct Case {
        KV_SURFACE* srf;
        double P[3];
        double u, v;  // a start near the foot
    } cases[] = {
        {sphere.s, {2.5, 1.0, 2.0}, 0.4, 1.3},  {sphere.s, {-1.0, -2.0, 0.2}, 2.6, 0.8},
        {sphere.s, {0.6, 0.1, 1.2}, 0.3, 1.1},  // inside
        {cyl.s, {3.0, 1.0, 0.7}, 0.3, 0.3},      {cyl.s, {-0.5, -1.2, 2.1}, 2.6, 0.6},
    };
    for (const Case& k : cases) {
        const bool sph = k.srf == sphere.s;
        double want[3];
        if (sph) {
            const double d[3] = {k.P[0] - c[0], k.P[1] - c[1], k.P[2] - c[2]};
            const double L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int i = 0; i < 3; ++i) want[i] = c[i] + 2.0 * d[i] / L;
        } else {
            const double L = std::hypot(k.P[0], k.P[1]);
            want[0] = 2.0 * k.P[0] / L, want[1] = 2.0 * k.P[1] / L, want[2] = k.P[2];
        }
        const Feet f = both_feet(k.srf, k.P, k.u, k.v);
        EXPECT_EQ(f.pt, 0);
        EXPECT_EQ(f.iter, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f.foot[i], want[i], 1e-9) << i;
            EXPECT_NEAR(f.rec_P[i], want[i], 1e-9) << i;
        }
    }
}

TEST_F(SrfFoot, PointOnAFlatPatchEndsThere)
{
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = {0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0};
    SrfOwner o(d);
    const double P[3] = {1.3, 0.4, 0.0};
    double u = 0.1, v = 0.9, foot[3];
    EXPECT_EQ(kv_srf_foot_pt(o.s, P, &u, &v, foot), 0);
    EXPECT_NEAR(u, 0.65, 1e-14);
    EXPECT_NEAR(v, 0.4, 1e-14);
}

// A point whose foot lies beyond u = 1 of the flat patch: the search ends
// clamped on that side, where r is not along the normal (result 1); one
// straight above the side's line is (result 0).
TEST_F(SrfFoot, FootBeyondTheDomainEndsClamped)
{
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    SrfOwner o(d);
    const double beside[3] = {1.5, 0.5, 0.2};
    double u = 0.5, v = 0.5, foot[3];
    EXPECT_EQ(kv_srf_foot_pt(o.s, beside, &u, &v, foot), 1);
    EXPECT_EQ(u, 1.0);
    EXPECT_NEAR(v, 0.5, 1e-12);
    const double above[3] = {0.5, 0.5, 0.7};
    u = 0.2, v = 0.9;
    EXPECT_EQ(kv_srf_foot_pt(o.s, above, &u, &v, foot), 0);
    EXPECT_NEAR(foot[0], 0.5, 1e-12);
}

// patch_data with the side u = 0 collapsed to its first corner: at the
// apex the Newton system is singular and only u moves.
TEST_F(SrfFoot, PoleFallsBackToAOneParameterStep)
{
    const kvtest::SrfData d = kvtest::collapsed_umin_patch_data();
    SrfOwner o(d);
    ASSERT_NE(o.s->poleu, 0);
    const double apex[3] = {d.pts[0], d.pts[1], d.pts[2]};
    double u = 0.0, v = 0.3, foot[3];
    EXPECT_EQ(kv_srf_foot_pt(o.s, apex, &u, &v, foot), 0);
    EXPECT_EQ(u, 0.0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(foot[i], apex[i], 1e-14);
    const double P[3] = {apex[0] + 0.05, apex[1] + 0.03, apex[2] + 0.04};
    // The damped form refuses a step where Sv vanishes (c = 0).
    KV_FOOT_TARGET t = {{P[0], P[1], P[2]}, 1e20};
    u = 0.0, v = 0.3;
    EXPECT_EQ(kv_srf_foot_iter(o.s, &t, &u, &v, nullptr), -1);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.3);
}

int last_code = 0;
int code_hook(int code, int detail, int cls, int severity, int* status)
{
    last_code = code;
    return kv_sys_error(code, detail, cls, severity, status);
}

// A plane (2 u + 1, v, 3 u) on [0, 1] x [2, 4]: a 3-D line on it maps to
// the straight 2-D spline through the mapped ends, on the same knots; a
// rational circle keeps its weights.
TEST_F(SrfFoot, CurvesOnAPlaneMapToItsParameters)
{
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {2, 4};
    d.pts = {1, 2, 0, 3, 2, 3, 1, 4, 0, 3, 4, 3};
    SrfOwner o(d);
    KV_PLANE_UV_CTX ctx = {o.s, {2, 0, 3}, {0, 1, 0}, {}, {}};
    auto map = [](double u, double v, double* X) {
        X[0] = 2 * u + 1, X[1] = v, X[2] = 3 * u;
    };
    double A[3], B[3];
    map(0.2, 2.5, A);
    map(0.9, 3.7, B);
    KV_SPLINE* line = make_spline(3, 1, {1.5, 4.0}, {A[0], A[1], A[2], B[0], B[1], B[2]});
    int err = 0;
    KV_SPLINE* p = kv_pcrv_on_plane(line, &ctx, &err);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(p->dim, 2);
    EXPECT_EQ(kvtest::knots_of(p), kvtest::knots_of(line));
    const std::vector<double> pts = kvtest::points_of(p);
    const std::vector<double> want = {0.2, 2.5, 0.9, 3.7};
    ASSERT_EQ(pts.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(pts[i], want[i], 1e-14);
    kvtest::del(p);

    // A rational arc: every mapped point is the source's parameter image,
    // the weights unchanged.
    const double s = std::sqrt(0.5);
    double P0[3], P1[3], P2[3];
    map(0.5, 2.0, P0);
    map(1.0, 2.5, P1);
    map(0.5, 3.0, P2);
    KV_SPLINE* arc = make_spline(3, 2, {0, 0, 1, 1},
                                 {P0[0], P0[1], P0[2], 1, P1[0], P1[1], P1[2], s, P2[0], P2[1], P2[2], 1}, 1);
    p = kv_pcrv_on_plane(arc, &ctx, &err);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rat, 1);
    const std::vector<double> q = kvtest::points_of(p);
    const std::vector<double> wq = {0.5, 2.0, 1, 1.0, 2.5, s, 0.5, 3.0, 1};
    ASSERT_EQ(q.size(), wq.size());
    for (size_t i = 0; i < wq.size(); ++i) EXPECT_NEAR(q[i], wq[i], 1e-14);
    for (double t : {0.1, 0.5, 0.8}) {
        const std::vector<double> uv = kvtest::eval(p, t), X = kvtest::eval(arc, t);
        double M[3];
        map(uv[0], uv[1], M);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(M[i], X[i], 1e-13);
    }
    kvtest::del(p);

    // Parallel tangents: error 6095 through the hook, no curve.
    KV_ERROR_HOOK saved = kv_error_hook;
    kv_error_hook = code_hook;
    KV_PLANE_UV_CTX bad = {o.s, {2, 0, 3}, {4, 0, 6}, {}, {}};
    err = 0;
    EXPECT_EQ(kv_pcrv_on_plane(line, &bad, &err), nullptr);
    EXPECT_EQ(err, 6095);
    EXPECT_EQ(last_code, 6095);
    kv_error_hook = saved;
    kvtest::del(line);
    kvtest::del(arc);
}

}  // namespace

}  // namespace srf_foot_test
