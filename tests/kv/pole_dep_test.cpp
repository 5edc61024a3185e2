// Curves leaving a surface pole: on a sphere, a cone and a revolved profile
// the returned parameter point lies on the collapsed side and the meridian
// leaving the pole there runs along d (closed form: the meridian's
// direction is that of the circle point at u, read from the test's own
// tensor-product sum); a half-turn patch gives its closed-form parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "kv/eval/surface/kv_pole_dep.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace pole_dep_test {

namespace {

using Vec = std::vector<double>;
const double kPi = 3.14159265358979323846;

// Cone: apex at the origin, base circle of radius 2 at height 3.
kvtest::SrfData cone_data()
{
    kvtest::SrfData d = kvtest::cylinder_data(2, 3);
    for (int i = 0; i < 9; ++i) {
        d.pts[static_cast<size_t>(4 * i)] = 0;
        d.pts[static_cast<size_t>(4 * i + 1)] = 0;
    }
    return d;
}

// A cubic profile from the axis, x = (0, 0.5, 1.5, 1), z = (0, 0.3, 1, 2),
// revolved about z with the cylinder's rational circle.
kvtest::SrfData revolved_data()
{
    kvtest::SrfData c = kvtest::cylinder_data(1, 0);
    kvtest::SrfData d = c;
    d.mv = 3;
    d.nv = 1;
    d.kv = {0, 0, 0, 1, 1, 1};
    d.pts.clear();
    const double x[4] = {0, 0.5, 1.5, 1}, z[4] = {0, 0.3, 1, 2};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 9; ++i) {
            d.pts.push_back(x[j] * c.pts[static_cast<size_t>(4 * i)]);
            d.pts.push_back(x[j] * c.pts[static_cast<size_t>(4 * i + 1)]);
            d.pts.push_back(z[j]);
            d.pts.push_back(c.pts[static_cast<size_t>(4 * i + 3)]);
        }
    return d;
}

// The unit direction of the circle point at u (the surface at v = 1 seen
// from the axis through `axis`), by the test's own sum.
Vec circle_dir(const kvtest::SrfData& d, double u, const Vec& axis)
{
    const Vec p = kvtest::srf_sum(d, u, 1.0, 1, -1, 0, 0);
    const double x = p[0] - axis[0], y = p[1] - axis[1], len = std::hypot(x, y);
    return {x / len, y / len};
}

KV_SURFACE* with_poles(const kvtest::SrfData& d)
{
    KV_SURFACE* s = kvtest::make_srf(d);
    if (s) kv_srf_set_poles(s);
    return s;
}

struct PoleCase {
    const char* name;
    kvtest::SrfData data;
    Vec pole;
    double v_side;
    int dv;
    double radial, axial;  // meridian direction: radial (cos phi, sin phi) + axial z
};

TEST(SrfPoleDeparture, MeridianLeavesAlongTheDirection)
{
    const double c[3] = {1, -2, 0.5};
    const PoleCase cases[] = {
        {"sphere, south pole", kvtest::sphere_data(2, c), {1, -2, -1.5}, 0.0, 1, 1, 0},
        {"sphere, north pole", kvtest::sphere_data(2, c), {1, -2, 2.5}, 2.0, -1, 1, 0},
        {"cone apex", cone_data(), {0, 0, 0}, 0.0, 1, 2, 3},
        {"revolved cubic profile", revolved_data(), {0, 0, 0}, 0.0, 1, 0.5, 0.3},
    };
    for (const PoleCase& pc : cases) {
        SCOPED_TRACE(pc.name);
        KV_SURFACE* s = with_poles(pc.data);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->polev, 0);
        KV_SNODE* cache = s->node;
        for (double phi : {0.3, 1.7, 3.0, 4.5, 5.9}) {
            SCOPED_TRACE(phi);
            const Vec d = {pc.radial * std::cos(phi), pc.radial * std::sin(phi), pc.axial};
            double uv[2] = {-1, -1}, duv[2] = {9, 9};
            int err = -1;
            ASSERT_EQ(kv_srf_pole_departure(s, pc.pole.data(), d.data(), 0, uv, duv, &err), 1);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(uv[1], pc.v_side);
            EXPECT_EQ(duv[0], 0.0);
            EXPECT_EQ(duv[1], pc.dv);
            const Vec dir = circle_dir(pc.data, uv[0], pc.pole);
            EXPECT_NEAR(dir[0], std::cos(phi), 1e-9);
            EXPECT_NEAR(dir[1], std::sin(phi), 1e-9);
            // The outward flag: the parameter direction points out, so the
            // same meridian answers the opposite 3-D direction.
            const Vec back = {-d[0], -d[1], -d[2]};
            double uv2[2], duv2[2];
            ASSERT_EQ(kv_srf_pole_departure(s, pc.pole.data(), back.data(), 1, uv2, duv2, &err), 1);
            EXPECT_NEAR(uv2[0], uv[0], 1e-12);
            EXPECT_EQ(uv2[1], uv[1]);
            EXPECT_EQ(duv2[1], -pc.dv);
            // Into the surface no meridian leaves against d.
            if (pc.axial != 0.0) {
                EXPECT_EQ(kv_srf_pole_departure(s, pc.pole.data(), back.data(), 0, uv2, duv2, &err), 0);
            }
        }
        EXPECT_EQ(s->node, cache);
        kvtest::del(s);
    }
}

TEST(SrfPoleDeparture, RefusesWithoutPoleShortDirectionOrFarPoint)
{
    const double c[3] = {0, 0, 0};
    KV_SURFACE* s = with_poles(kvtest::sphere_data(1, c));
    const double pole[3] = {0, 0, -1}, d[3] = {1, 0, 0}, tiny[3] = {5 * kv_eps, 0, 0};
    const double near[3] = {0, 0, -1 + 2e-6}, far[3] = {0.5, 0, -1};
    double uv[2], duv[2];
    int err = -1;
    EXPECT_EQ(kv_srf_pole_departure(s, pole, tiny, 0, uv, duv, &err), 0);
    EXPECT_EQ(kv_srf_pole_departure(s, near, d, 0, uv, duv, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(kv_srf_pole_departure(s, far, d, 0, uv, duv, &err), 0);
    // Along the axis no meridian leaves the pole.
    const double up[3] = {0, 0, 1};
    EXPECT_EQ(kv_srf_pole_departure(s, pole, up, 0, uv, duv, &err), 0);
    kvtest::del(s);
    KV_SURFACE* cyl = with_poles(kvtest::cylinder_data(1, 2));
    ASSERT_EQ(cyl->poleu | cyl->polev, 0);
    const double rim[3] = {1, 0, 0};
    EXPECT_EQ(kv_srf_pole_departure(cyl, rim, d, 0, uv, duv, &err), 0);
    kvtest::del(cyl);
}

// S(u, v) = 4 v (1 - v) T(u), T(u) = (1 - 2u, 4u(1 - u), 0): both v sides
// collapse to the origin and the span turns half round (T(0) = -T(1)).
kvtest::SrfData half_turn_data()
{
    kvtest::SrfData d;
    d.mu = 2;
    d.mv = 2;
    d.ku = {0, 0, 1, 1};
    d.kv = {0, 0, 1, 1};
    d.pts = {0, 0, 0, 0, 0, 0, 0, 0, 0,  //
             2, 0, 0, 0, 4, 0, -2, 0, 0,  //
             0, 0, 0, 0, 0, 0, 0, 0, 0};
    return d;
}

TEST(SrfPoleDeparture, HalfTurnSpanBottomBeforeTop)
{
    KV_SURFACE* s = with_poles(half_turn_data());
    ASSERT_EQ(s->polev, 3);
    const double P[3] = {0, 0, 0};
    const double d[3] = {1, 1, 0};  // T parallel to d: 1 - 2u = 4u(1 - u)
    double uv[2], duv[2];
    int err = -1;
    ASSERT_EQ(kv_srf_pole_departure(s, P, d, 0, uv, duv, &err), 1);
    EXPECT_NEAR(uv[0], (3 - std::sqrt(5.0)) / 4, 1e-12);
    EXPECT_EQ(uv[1], 0.0);  // the top leaves the same way; bottom first
    EXPECT_EQ(duv[1], 1.0);
    kvtest::del(s);
}

TEST(SrfPoleDeparture, CollapsedSidesInU)
{
    // The half-turn patch with u and v exchanged: S(u, v) = 4 u (1 - u) T(v).
    kvtest::SrfData d = half_turn_data();
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            for (int c = 0; c < 3; ++c)
                std::swap(d.pts[static_cast<size_t>(9 * i + 3 * j + c)], d.pts[static_cast<size_t>(9 * j + 3 * i + c)]);
    KV_SURFACE* s = with_poles(d);
    ASSERT_EQ(s->poleu, 3);
    ASSERT_EQ(s->polev, 0);
    const double P[3] = {0, 0, 0}, dir[3] = {1, 1, 0};
    double uv[2], duv[2];
    int err = -1;
    ASSERT_EQ(kv_srf_pole_departure(s, P, dir, 0, uv, duv, &err), 1);
    // Side 1 (u = 1) is tried before side 3 (u = 0).
    EXPECT_EQ(uv[0], 1.0);
    EXPECT_NEAR(uv[1], (3 - std::sqrt(5.0)) / 4, 1e-12);
    EXPECT_EQ(duv[0], -1.0);
    EXPECT_EQ(duv[1], 0.0);
    ASSERT_EQ(kv_srf_pole_departure(s, P, dir, 1, uv, duv, &err), 0);
    const double back[3] = {-1, -1, 0};
    ASSERT_EQ(kv_srf_pole_departure(s, P, back, 1, uv, duv, &err), 1);
    EXPECT_EQ(uv[0], 1.0);
    EXPECT_EQ(duv[0], 1.0);
    kvtest::del(s);
}

TEST(BipPoleRoots, ModesAndSides)
{
    KV_SURFACE* s = with_poles(half_turn_data());
    double u[3], v[3], du[3], dv[3];
    const double x[3] = {1, 0, 0}, diag[3] = {1, 1, 0};
    // Mode 1: the plane normal to x holds T(1/2) = (0, 1, 0).
    ASSERT_EQ(kv_bip_pole_roots(s, x, 1, 0, u, v, du, dv), 1);
    EXPECT_NEAR(u[0], 0.5, 1e-14);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(du[0], 0.0);
    EXPECT_EQ(dv[0], 1.0);
    // Mode 2 on the top side: the tangent plane is z = 0 though the first
    // and last directions are parallel.
    ASSERT_EQ(kv_bip_pole_roots(s, diag, 2, 2, u, v, du, dv), 1);
    EXPECT_NEAR(u[0], (3 - std::sqrt(5.0)) / 4, 1e-12);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(dv[0], -1.0);
    kvtest::del(s);
}

}  // namespace

}  // namespace pole_dep_test
