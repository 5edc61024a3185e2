// Curves carried between parameter plane and model space: round trips on
// plane, cylinder, sphere, torus and a bicubic checked by the test's own
// closest-point search on the source curves, the tangent mapping against
// closed forms, kinks, straightness and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace crv_uv_test {

namespace {

using V3 = std::array<double, 3>;
using Fn = std::function<std::vector<double>(double)>;

class CrvUv : public ::testing::Test {
protected:
    void SetUp() override { kv_init_globals(); }
};

template <class T> void drop(T*& p)
{
    if (p) kv_delete(reinterpret_cast<KV_OB**>(&p));
}

// How far past the tolerance a fitted span may stray between the fitter's
// check points.
constexpr double kBetweenChecks = 1.2;

double dist(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Distance from X to the curve f over [a, b]: dense samples, then golden
// sections about the best one.
double dist_to(const Fn& f, double a, double b, const std::vector<double>& X)
{
    const int n = 300;
    int best = 0;
    double bd = 1e300;
    for (int i = 0; i <= n; ++i) {
        const double d = dist(f(a + (b - a) * i / n), X);
        if (d < bd) bd = d, best = i;
    }
    double lo = a + (b - a) * std::max(0, best - 1) / n, hi = a + (b - a) * std::min(n, best + 1) / n;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int it = 0; it < 80; ++it) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (dist(f(x1), X) < dist(f(x2), X))
            hi = x2;
        else
            lo = x1;
    }
    return std::min(bd, dist(f(0.5 * (lo + hi)), X));
}

// The larger one-way distance between two curves over [a, b], sampled at
// 121 parameters of each.
double two_way_gap(const Fn& f, const Fn& g, double a, double b)
{
    double worst = 0.0;
    for (int i = 0; i <= 120; ++i) {
        const double t = a + (b - a) * i / 120;
        worst = std::max(worst, dist_to(f, a, b, g(t)));
        worst = std::max(worst, dist_to(g, a, b, f(t)));
    }
    return worst;
}

std::vector<double> at(KV_OB* c, double t)
{
    std::vector<double> P(static_cast<size_t>(kv_dim(c)));
    EXPECT_GE(kv_eval1_0(t, c, P.data()), 0);
    return P;
}

std::vector<double> on_srf(KV_SURFACE* s, const std::vector<double>& uv)
{
    std::vector<double> P(3);
    EXPECT_GE(kv_eval2_0(uv[0], uv[1], (KV_OB*)s, P.data()), 0);
    return P;
}

std::array<double, 2> domain1(KV_OB* c)
{
    double d[2] = {};
    EXPECT_EQ(kv_domain(c, d), 0);
    return {d[0], d[1]};
}

// Largest |J| and smallest singular value of the surface's Jacobian along
// the uv curve.
void jacobian_bounds(KV_SURFACE* s, KV_OB* pc, double* big, double* small)
{
    const auto d = domain1(pc);
    *big = 0.0;
    *small = 1e300;
    for (int i = 0; i <= 100; ++i) {
        const auto uv = at(pc, d[0] + (d[1] - d[0]) * i / 100);
        double P[3], Su[3], Sv[3];
        kv_eval2_1(uv[0], uv[1], (KV_OB*)s, P, Su, Sv);
        double a = 0, b = 0, c = 0;
        for (int k = 0; k < 3; ++k) a += Su[k] * Su[k], b += Su[k] * Sv[k], c += Sv[k] * Sv[k];
        const double tr = a + c, det = a * c - b * b;
        const double l2 = 0.5 * (tr - std::sqrt(std::max(0.0, tr * tr - 4 * det)));
        *big = std::max(*big, std::sqrt(tr));
        *small = std::min(*small, std::sqrt(std::max(l2, 0.0)));
    }
}

struct SURF {
    const char* name;
    std::function<KV_SURFACE*()> make;
};

KV_SURFACE* torus()
{
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int st = 0;
    return kv_srf_torus(C, N, 2.0, 0.7, &st);
}

const SURF kSurfaces[] = {
    {"plane", [] { return kvtest::plane_srf(0, 2, 0, 1); }},
    {"cylinder", [] { return kvtest::make_srf(kvtest::cylinder_data(1.0, 2.0)); }},
    {"sphere",
     [] {
         const double c[3] = {0.5, -0.2, 0.1};
         return kvtest::make_srf(kvtest::sphere_data(1.5, c));
     }},
    {"torus", torus},
    {"bicubic", [] { return kvtest::make_srf(kvtest::wavy_data(0)); }},
};

// A 2-D curve in the unit square (polyline of degree 1 or a circle) put
// into the inner part of the surface's domain.
KV_SPLINE* uv_curve(KV_SURFACE* s, int kind)
{
    double d[4];
    kv_domain((KV_OB*)s, d);
    auto X = [&d](double x, double y) {
        return std::vector<double>{d[0] + (0.1 + 0.8 * x) * (d[2] - d[0]),
                                   d[1] + (0.1 + 0.8 * y) * (d[3] - d[1])};
    };
    auto poly = [&](std::vector<std::vector<double>> pts) {
        std::vector<double> knots{0.0}, flat;
        for (size_t i = 0; i < pts.size(); ++i) {
            if (i > 0) knots.push_back(knots.back() + dist(pts[i], pts[i - 1]));
            flat.insert(flat.end(), pts[i].begin(), pts[i].end());
        }
        return kvtest::make_spline(2, 1, knots, flat);
    };
    switch (kind) {
    case 0:
        return poly({X(0, 0.5), X(1, 0.5)});  // iso-line
    case 1:
        return poly({X(0, 0), X(1, 1)});  // diagonal
    case 2: {
        // A circle of the unit square scaled into the domain.
        const double c[2] = {0, 0}, n[3] = {0, 0, 1};
        int err = 0;
        KV_SPLINE* bs = kv_bs_circle_cr(c, 0.5, n, 2, &err);
        KV_NODE* x = bs->node0;
        for (int i = 0; i < bs->n + bs->m; ++i, x = x->next) {
            const auto p = X(0.5 + x->Pw[0], 0.5 + x->Pw[1]);
            x->Pw[0] = p[0];
            x->Pw[1] = p[1];
        }
        kv_set_box((KV_OB*)bs);
        return bs;
    }
    case 3:
        return poly({X(0, 0.1), X(0.6, 0.1), X(0.6, 0.9)});  // 90 degrees
    default: {
        // Two degrees in the unit square.
        const double a = 2.0 * M_PI / 180.0;
        return poly({X(0, 0.3), X(0.5, 0.3), X(0.5 + 0.5 * std::cos(a), 0.3 + 0.5 * std::sin(a))});
    }
    }
}

const char* kCurveNames[] = {"iso-line", "diagonal", "circle", "90-degree corner", "2-degree corner"};

TEST_F(CrvUv, ParameterCurveToSpaceAndBackStaysWithinTolerance)
{
    const double tol = 1e-4;
    for (const SURF& sf : kSurfaces) {
        for (int kind = 0; kind < 5; ++kind) {
            SCOPED_TRACE(testing::Message() << sf.name << ", " << kCurveNames[kind]);
            KV_SURFACE* s = sf.make();
            ASSERT_NE(s, nullptr);
            KV_SPLINE* pc = uv_curve(s, kind);
            ASSERT_NE(pc, nullptr);
            const auto d = domain1((KV_OB*)pc);
            KV_SPLINE* c3 = nullptr;
            const int rc = kv_crv_to_srf_uv((KV_OB*)pc, s, d[0], nullptr, nullptr, d[1], nullptr,
                                            nullptr, tol, 12, &c3);
            EXPECT_EQ(rc, 0);
            ASSERT_NE(c3, nullptr);
            EXPECT_EQ(c3->dim, 3);
            const auto e = domain1((KV_OB*)c3);
            EXPECT_DOUBLE_EQ(e[0], d[0]);
            EXPECT_DOUBLE_EQ(e[1], d[1]);
            const Fn truth = [&](double t) { return on_srf(s, at((KV_OB*)pc, t)); };
            const Fn fit3 = [&](double t) { return at((KV_OB*)c3, t); };
            const double worst = two_way_gap(truth, fit3, d[0], d[1]);
            // The fitter checks seven points a span (and the source's breaks):
            // between them a span may bulge a little past the tolerance.
            EXPECT_LE(worst, tol * kBetweenChecks);
            // And back to the parameter plane.
            KV_SPLINE* back = nullptr;
            EXPECT_EQ(kv_crv_to_face_uv((KV_OB*)s, (KV_OB*)c3, e[0], nullptr, nullptr, e[1], nullptr,
                                        nullptr, tol, 12, &back),
                      0);
            ASSERT_NE(back, nullptr);
            double big = 0, small = 0;
            jacobian_bounds(s, (KV_OB*)pc, &big, &small);
            const Fn pcf = [&](double t) { return at((KV_OB*)pc, t); };
            double uv_worst = 0.0, xyz_worst = 0.0;
            const auto b = domain1((KV_OB*)back);
            for (int i = 0; i <= 120; ++i) {
                const auto uv = at((KV_OB*)back, b[0] + (b[1] - b[0]) * i / 120);
                uv_worst = std::max(uv_worst, dist_to(pcf, d[0], d[1], uv));
                xyz_worst = std::max(xyz_worst, dist_to(fit3, e[0], e[1], on_srf(s, uv)));
            }
            EXPECT_LE(xyz_worst, kBetweenChecks * big * tol);
            EXPECT_LE(uv_worst, kBetweenChecks * (tol + tol / small));
            drop(back);
            drop(c3);
            drop(pc);
            drop(s);
        }
    }
}

// Arcs through three points of a surface lie on it when every plane
// section of the surface there is a circle (cylinder rings, sphere, torus
// tube); the iso-curve of the bicubic is exact.
struct SPACE_CASE {
    const char* name;
    int surface;      // index into kSurfaces
    double pts[3][2];  // unit-square (u, v) of the three points
    double lift;       // radial lift off a cylinder
};

const SPACE_CASE kSpace[] = {
    {"cylinder ring", 1, {{0.2, 0.5}, {0.45, 0.5}, {0.7, 0.5}}, 0.0},
    {"ring 1e-3 above the cylinder", 1, {{0.2, 0.5}, {0.45, 0.5}, {0.7, 0.5}}, 1e-3},
    {"sphere circle", 2, {{0.2, 0.3}, {0.5, 0.6}, {0.8, 0.4}}, 0.0},
    {"torus tube", 3, {{0.3, 0.2}, {0.3, 0.5}, {0.3, 0.8}}, 0.0},
};

KV_SPLINE* arc_on(KV_SURFACE* s, const SPACE_CASE& c)
{
    double d[4];
    kv_domain((KV_OB*)s, d);
    double P[3][3];
    for (int i = 0; i < 3; ++i) {
        const std::vector<double> uv{d[0] + c.pts[i][0] * (d[2] - d[0]),
                                     d[1] + c.pts[i][1] * (d[3] - d[1])};
        const auto X = on_srf(s, uv);
        // The cylinder's axis is z through the origin.
        const double r = std::hypot(X[0], X[1]);
        const double f = c.lift > 0 ? (r + c.lift) / r : 1.0;
        P[i][0] = X[0] * f, P[i][1] = X[1] * f, P[i][2] = X[2];
    }
    int st = 0;
    return kv_bs_arc_3pt(P[0], P[1], P[2], 3, &st);
}

TEST_F(CrvUv, SpaceCurveOnSurfaceMapsWithinTolerance)
{
    const double tol = 1e-5;
    std::vector<double> on_cylinder;  // the ring's (u, v) trace
    for (const SPACE_CASE& c : kSpace) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* s = kSurfaces[c.surface].make();
        KV_SPLINE* x = arc_on(s, c);
        ASSERT_NE(x, nullptr);
        const auto d = domain1((KV_OB*)x);
        KV_SPLINE* uv = nullptr;
        ASSERT_EQ(kv_crv_to_face_uv((KV_OB*)s, (KV_OB*)x, d[0], nullptr, nullptr, d[1], nullptr,
                                    nullptr, tol, 12, &uv),
                  0);
        ASSERT_NE(uv, nullptr);
        EXPECT_EQ(uv->dim, 2);
        double big = 0, small = 0;
        jacobian_bounds(s, (KV_OB*)uv, &big, &small);
        const Fn xf = [&](double t) { return at((KV_OB*)x, t); };
        const auto e = domain1((KV_OB*)uv);
        double worst = 0.0;
        for (int i = 0; i <= 300; ++i) {
            const auto p = at((KV_OB*)uv, e[0] + (e[1] - e[0]) * i / 300);
            worst = std::max(worst, dist_to(xf, d[0], d[1], on_srf(s, p)));
        }
        EXPECT_LE(worst, c.lift + kBetweenChecks * big * tol);
        if (c.lift == 0.0 && c.surface == 1) {
            for (int i = 0; i <= 50; ++i) {
                const auto p = at((KV_OB*)uv, e[0] + (e[1] - e[0]) * i / 50);
                on_cylinder.insert(on_cylinder.end(), p.begin(), p.end());
            }
        } else if (c.lift > 0.0) {
            // The same (u, v) curve as the ring on the cylinder.
            ASSERT_EQ(on_cylinder.size(), 102u);
            for (int i = 0; i <= 50; ++i) {
                const auto p = at((KV_OB*)uv, e[0] + (e[1] - e[0]) * i / 50);
                EXPECT_NEAR(p[0], on_cylinder[2 * i], 2 * tol) << i;
                EXPECT_NEAR(p[1], on_cylinder[2 * i + 1], 2 * tol) << i;
            }
        }
        drop(uv);
        drop(x);
        drop(s);
    }
}

// Circles on a cylinder about z and on a sphere, placed from the surface's
// own seam and pole: ending on the seam from either side, across it,
// around a thin tube (where a search from a far sample may settle on the
// tube's far side), round a pole and past it within 1e-3.  The (u, v)
// curve's image must follow the circle both ways; the circle itself is
// checked on the surface by the closed form.
struct SEAM_CASE {
    const char* name;
    int sphere;     // 0 cylinder about z, 1 sphere about the origin
    double radius;  // of the cylinder or sphere
    int kind;       // 0 ring about the axis at z = 1; 1 ring about the pole; 2 circle past it
    double a0, a1;  // angles from the seam (ring) or along the circle
    double polar;   // angle of the ring from the pole, or the circle's miss
};

const SEAM_CASE kSeam[] = {
    {"ring ending on the seam", 0, 1.0, 0, -1.5, 0.0, 0.0},
    {"ring starting on the seam", 0, 1.0, 0, 0.0, 1.5, 0.0},
    {"ring across the seam", 0, 1.0, 0, -0.8, 0.8, 0.0},
    {"300 degrees round a thin tube", 0, 0.05, 0, 0.3, 5.6, 0.0},
    {"ring round the pole", 1, 1.0, 1, 0.3, 6.0, 0.01},
    {"circle passing the pole", 1, 1.0, 2, -1.0, 1.0, 1e-3},
};

TEST_F(CrvUv, CirclesBySeamsPolesAndTubesMapOntoThemselves)
{
    const double tol = 1e-5;
    for (const SEAM_CASE& c : kSeam) {
        SCOPED_TRACE(c.name);
        const double O[3] = {0, 0, 0};
        KV_SURFACE* s = kvtest::make_srf(c.sphere ? kvtest::sphere_data(c.radius, O)
                                                  : kvtest::cylinder_data(c.radius, 2.0));
        ASSERT_NE(s, nullptr);
        double d[4];
        ASSERT_EQ(kv_domain((KV_OB*)s, d), 0);
        // The seam's direction about the axis, and the axis (the pole).
        const auto seam = on_srf(s, {d[0], 0.5 * (d[1] + d[3])});
        V3 ax{0, 0, 1};
        if (c.sphere) {
            const auto pole = on_srf(s, {0.5 * (d[0] + d[2]), d[3]});
            const auto pole2 = on_srf(s, {d[0] + 0.1 * (d[2] - d[0]), d[3]});
            ASSERT_LT(dist(pole, pole2), 1e-9) << "the fixture expects the pole at v1";
            for (int k = 0; k < 3; ++k) ax[k] = pole[k] / c.radius;
        }
        double e1[3], e2[3], l = 0.0, h = 0.0;
        for (int k = 0; k < 3; ++k) h += seam[k] * ax[k];
        for (int k = 0; k < 3; ++k) e1[k] = seam[k] - h * ax[k], l += e1[k] * e1[k];
        for (int k = 0; k < 3; ++k) e1[k] /= std::sqrt(l);
        e2[0] = ax[1] * e1[2] - ax[2] * e1[1];
        e2[1] = ax[2] * e1[0] - ax[0] * e1[2];
        e2[2] = ax[0] * e1[1] - ax[1] * e1[0];
        // The circle's point at angle a.
        auto circle = [&](double a) {
            std::vector<double> P(3);
            for (int k = 0; k < 3; ++k) {
                if (c.kind == 0)
                    P[k] = c.radius * (std::cos(a) * e1[k] + std::sin(a) * e2[k]) + ax[k];
                else if (c.kind == 1)
                    P[k] = c.radius *
                           (std::cos(c.polar) * ax[k] +
                            std::sin(c.polar) * (std::cos(a) * e1[k] + std::sin(a) * e2[k]));
                else  // the great circle through the point c.polar from the pole, away from the seam
                    P[k] = c.radius *
                           (std::cos(a) * (std::cos(c.polar) * ax[k] - std::sin(c.polar) * e1[k]) +
                            std::sin(a) * e2[k]);
            }
            return P;
        };
        auto off_surface = [&](const std::vector<double>& P) {
            const double r = c.sphere ? std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2])
                                      : std::hypot(P[0], P[1]);
            return std::fabs(r - c.radius);
        };
        // A ring touching the seam gets its (u, v) there on the side it
        // comes from, as a caller that splits curves at seams gives it; one
        // across the seam is mapped in its two halves.
        double seam_v = 0.0, u_below = d[2], u_above = d[0];
        if (c.kind == 0) {
            const double z0 = on_srf(s, {d[0], d[1]})[2], z1 = on_srf(s, {d[0], d[3]})[2];
            seam_v = d[1] + (1.0 - z0) / (z1 - z0) * (d[3] - d[1]);
            const auto P = on_srf(s, {d[0] + 0.01 * (d[2] - d[0]), seam_v});
            if (P[0] * e2[0] + P[1] * e2[1] + P[2] * e2[2] < 0.0) std::swap(u_below, u_above);
        }
        std::vector<std::array<double, 2>> pieces{{c.a0, c.a1}};
        if (c.a0 < 0.0 && c.a1 > 0.0) pieces = {{c.a0, 0.0}, {0.0, c.a1}};
        for (const auto& piece : pieces) {
            const auto A = circle(piece[0]), M = circle(0.5 * (piece[0] + piece[1])),
                       B = circle(piece[1]);
            int st = 0;
            KV_SPLINE* x = kv_bs_arc_3pt(A.data(), M.data(), B.data(), 3, &st);
            ASSERT_NE(x, nullptr);
            const auto xd = domain1((KV_OB*)x);
            const Fn xf = [&](double t) { return at((KV_OB*)x, t); };
            for (int i = 0; i <= 50; ++i)
                ASSERT_LT(off_surface(xf(xd[0] + (xd[1] - xd[0]) * i / 50)), 1e-12);
            const double uv0[2] = {u_above, seam_v}, uv1[2] = {u_below, seam_v};
            const bool on_seam0 = c.kind == 0 && piece[0] == 0.0,
                       on_seam1 = c.kind == 0 && piece[1] == 0.0;
            KV_SPLINE* uv = nullptr;
            ASSERT_EQ(kv_crv_to_face_uv((KV_OB*)s, (KV_OB*)x, xd[0], on_seam0 ? uv0 : nullptr,
                                        nullptr, xd[1], on_seam1 ? uv1 : nullptr, nullptr, tol, 12,
                                        &uv),
                      0);
            ASSERT_NE(uv, nullptr);
            double big = 0, small = 0;
            jacobian_bounds(s, (KV_OB*)uv, &big, &small);
            const auto e = domain1((KV_OB*)uv);
            const Fn image = [&](double t) { return on_srf(s, at((KV_OB*)uv, t)); };
            double worst = 0.0;
            for (int i = 0; i <= 400; ++i) {
                worst = std::max(worst,
                                 dist_to(xf, xd[0], xd[1], image(e[0] + (e[1] - e[0]) * i / 400)));
                worst = std::max(worst,
                                 dist_to(image, e[0], e[1], xf(xd[0] + (xd[1] - xd[0]) * i / 400)));
            }
            EXPECT_LE(worst, kBetweenChecks * big * tol);
            drop(uv);
            drop(x);
        }
        drop(s);
    }
}

// The fit evaluator seeded from a chosen (u, v) must still answer the
// nearest point: X the point through the axis from the seed's (on the
// cylinder, or pulled inside a thin tube), where Newton from the seed sits
// at the farthest point; X beyond a plane's edge; X next to the seed.  The
// answer's point against the closed form, with and without the tangent.
struct SEED_CASE {
    const char* name;
    int surface;     // 0 cylinder about z, height 2; 1 the plane [0, 2] x [0, 1]
    double radius;   // of the cylinder
    double seed[2];  // fractions of the domain
    int target;      // 0 through the axis, 1 next to the seed, 2 the point (3, 0.5, 0.2)
    double pull;     // fraction of the radius X is moved towards the axis
};

const SEED_CASE kSeed[] = {
    {"cylinder, the seed's far side", 0, 1.0, {0.3, 0.5}, 0, 0.0},
    {"thin tube, inside, the seed's far side", 0, 0.05, {0.6, 0.4}, 0, 0.3},
    {"cylinder, next to the seed", 0, 1.0, {0.3, 0.5}, 1, 0.0},
    {"plane, beyond its edge", 1, 0.0, {0.05, 0.9}, 2, 0.0},
};

TEST_F(CrvUv, FitEvaluatorFindsTheNearestPointFromAnySeed)
{
    for (const SEED_CASE& c : kSeed) {
        SCOPED_TRACE(c.name);
        KV_SURFACE* s = c.surface == 0 ? kvtest::make_srf(kvtest::cylinder_data(c.radius, 2.0))
                                       : kvtest::plane_srf(0, 2, 0, 1);
        ASSERT_NE(s, nullptr);
        double d[4];
        ASSERT_EQ(kv_domain((KV_OB*)s, d), 0);
        const std::vector<double> seed{d[0] + c.seed[0] * (d[2] - d[0]),
                                       d[1] + c.seed[1] * (d[3] - d[1])};
        const auto S = on_srf(s, seed);
        std::vector<double> X(3), truth(3);
        if (c.target == 0) {
            const double f = 1.0 - c.pull;
            X = {-f * S[0], -f * S[1], S[2]};
            truth = {-S[0], -S[1], S[2]};
        } else if (c.target == 1) {
            const double a = std::atan2(S[1], S[0]) + 0.05;
            X = truth = {c.radius * std::cos(a), c.radius * std::sin(a), S[2] + 0.05};
        } else {
            X = {3.0, 0.5, 0.2};
            truth = {2.0, 0.5, 0.0};
        }
        // The source curve starts at X.
        KV_SPLINE* x =
            kvtest::make_spline(3, 1, {0, 1}, {X[0], X[1], X[2], X[0], X[1] + 1, X[2]});
        ASSERT_NE(x, nullptr);
        for (bool tangent : {false, true}) {
            KV_UV_FIT_CTX ctx{s, (KV_OB*)x, nullptr, {seed[0], seed[1]}};
            double P[2] = {}, D[2] = {};
            ASSERT_EQ(kv_uv_fit_eval(&ctx, 0.0, P, tangent ? D : nullptr), 0);
            EXPECT_LT(dist(on_srf(s, {P[0], P[1]}), truth), 1e-8) << tangent;
            EXPECT_EQ(ctx.uv[0], P[0]);
            EXPECT_EQ(ctx.uv[1], P[1]);
        }
        drop(x);
        drop(s);
    }
}

TEST_F(CrvUv, IsoCurveOfBicubicMapsToItsParameterLine)
{
    KV_SURFACE* s = kSurfaces[4].make();
    double d[4];
    kv_domain((KV_OB*)s, d);
    const double v = d[1] + 0.37 * (d[3] - d[1]);
    KV_OB* iso = kv_iso_crv((KV_OB*)s, v, 2);
    ASSERT_NE(iso, nullptr);
    const auto e = domain1(iso);
    KV_SPLINE* uv = nullptr;
    EXPECT_EQ(kv_crv_to_face_uv((KV_OB*)s, iso, e[0], nullptr, nullptr, e[1], nullptr, nullptr,
                                1e-6, 12, &uv),
              0);
    ASSERT_NE(uv, nullptr);
    const auto f = domain1((KV_OB*)uv);
    for (int i = 0; i <= 100; ++i) {
        const auto p = at((KV_OB*)uv, f[0] + (f[1] - f[0]) * i / 100);
        EXPECT_NEAR(p[1], v, 1e-6) << i;
    }
    // Straight in the parameter plane: a line.
    EXPECT_EQ(uv->m, 1);
    drop(uv);
    kv_delete(&iso);
    drop(s);
}

TEST_F(CrvUv, IsoLinesMapToTheSurfacesIsoCurves)
{
    // A straight 2-D segment along u or v traces the surface's iso-curve:
    // the result at t is the surface at the segment's point at t itself
    // (not only near it), forward and backward, over a part of the segment
    // too; of degree at most 3, on the asked interval.
    struct Row {
        const char* name;
        double a[2], b[2];  // unit-square (u, v) of the segment's ends
        double f0, f1;      // the mapped part of the segment's domain [0, 2]
    } const rows[] = {
        {"u fixed", {0.3, 0.1}, {0.3, 0.9}, 0, 1},
        {"v fixed, backward", {0.9, 0.6}, {0.2, 0.6}, 0, 1},
        {"v fixed, a middle part", {0.1, 0.45}, {0.95, 0.45}, 0.2, 0.7},
        {"u fixed on the domain's edge, backward", {0.0, 0.8}, {0.0, 0.15}, 0.1, 1},
        {"u fixed, up to the domain's far corner", {1.0, 0.3}, {1.0, 1.0}, 0, 1},
    };
    for (const SURF& sf : kSurfaces) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << sf.name << ", " << r.name);
            KV_SURFACE* s = sf.make();
            ASSERT_NE(s, nullptr);
            double d[4];
            kv_domain((KV_OB*)s, d);
            auto X = [&d](const double* p, double* out) {
                for (int k = 0; k < 2; ++k)
                    out[k] = p[k] == 1.0 ? d[k + 2] : d[k] + p[k] * (d[k + 2] - d[k]);
            };
            double A[2], B[2];
            X(r.a, A);
            X(r.b, B);
            KV_SPLINE* pc = kvtest::make_spline(2, 1, {0, 2}, {A[0], A[1], B[0], B[1]});
            const double t0 = 2 * r.f0, t1 = 2 * r.f1;
            KV_SPLINE* c3 = nullptr;
            EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)pc, s, t0, nullptr, nullptr, t1, nullptr, nullptr, 1e-6,
                                       10, &c3),
                      0);
            ASSERT_NE(c3, nullptr);
            EXPECT_TRUE(c3->m == 3 || c3->m == 1) << c3->m;
            const auto e = domain1((KV_OB*)c3);
            EXPECT_DOUBLE_EQ(e[0], t0);
            EXPECT_DOUBLE_EQ(e[1], t1);
            double worst = 0.0;
            for (int i = 0; i <= 200; ++i) {
                const double t = t0 + (t1 - t0) * i / 200;
                worst = std::max(worst, dist(at((KV_OB*)c3, t), on_srf(s, at((KV_OB*)pc, t))));
            }
            EXPECT_LE(worst, 1e-9);
            drop(c3);
            drop(pc);
            drop(s);
        }
    }
}

TEST_F(CrvUv, StraightSegmentOnAPlaneIsALine)
{
    KV_SURFACE* s = kvtest::plane_srf(0, 2, 0, 1);
    KV_SPLINE* seg = kvtest::make_spline(2, 3, {0, 0, 0, 2, 2, 2},
                                         {0.1, 0.2, 0.5, 0.4, 1.0, 0.65, 1.7, 1.0});
    KV_SPLINE* c3 = nullptr;
    EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)seg, s, 0, nullptr, nullptr, 2, nullptr, nullptr, 1e-6, 10, &c3),
              0);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->m, 1);
    EXPECT_EQ(c3->n, 1);
    EXPECT_NEAR(at((KV_OB*)c3, 0)[0], 0.1, 1e-12);
    EXPECT_NEAR(at((KV_OB*)c3, 2)[1], 1.0, 1e-12);
    // Back: the 3-D line gives a 2-D line.
    KV_SPLINE* back = nullptr;
    EXPECT_EQ(kv_crv_to_face_uv((KV_OB*)s, (KV_OB*)c3, 0, nullptr, nullptr, 2, nullptr, nullptr, 1e-6,
                                10, &back),
              0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m, 1);
    drop(back);
    drop(c3);
    drop(seg);
    drop(s);
}

// A sheet folded at 0.5 of u (dir 0) or of v (dir 1), quadratic across the
// fold with a double knot there, its section across given by five (a, z)
// points.  (a, b, z) are the coordinates across the fold, along it and up;
// dir 1 swaps x and y.
KV_SURFACE* fold_sheet(int dir, const double (&fold)[5][2])
{
    kvtest::SrfData d;
    const std::vector<double> across{0, 0, 0.5, 0.5, 1, 1}, along{0, 1};
    auto put = [&d, dir](double a, double b, double z) {
        d.pts.insert(d.pts.end(), {dir ? b : a, dir ? a : b, z});
    };
    if (dir == 0) {
        d.mu = 2, d.nu = 3, d.ku = across, d.kv = along;
        for (double b : {0.0, 1.0})
            for (const auto& f : fold) put(f[0], b, f[1]);
    } else {
        d.mv = 2, d.nv = 3, d.kv = across, d.ku = along;
        for (const auto& f : fold)
            for (double b : {0.0, 1.0}) put(f[0], b, f[1]);
    }
    return kvtest::make_srf(d);
}

// Flat in z = 0 below the fold, rising along +z beyond it.
KV_SURFACE* folded_sheet(int dir)
{
    const double fold[5][2] = {{0, 0}, {0.25, 0}, {0.5, 0}, {0.5, 0.25}, {0.5, 0.5}};
    return fold_sheet(dir, fold);
}

TEST_F(CrvUv, CurveLeavingACreaseTakesTheSideItMovesInto)
{
    // From the fold straight into either side: the 3-D curve is the segment
    // whatever span the surface was last evaluated in.
    struct {
        const char* name;
        double e;  // the end across the fold; the start is on the fold
        V3 X1;     // its surface point for dir 0
    } const cases[] = {{"into the flat part", 0.1, {0.1, 0.5, 0.0}},
                       {"into the raised part", 0.9, {0.5, 0.5, 0.4}}};
    for (int dir = 0; dir < 2; ++dir) {
        KV_SURFACE* s = folded_sheet(dir);
        ASSERT_NE(s, nullptr);
        for (int round = 0; round < 2; ++round) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << ", fold in " << (dir ? "v" : "u")
                                                << ", round " << round);
                KV_SPLINE* pc = kvtest::make_spline(2, 1, {0, 1},
                                                    {0.5, 0.5, dir ? 0.5 : c.e, dir ? c.e : 0.5});
                KV_SPLINE* c3 = nullptr;
                EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)pc, s, 0, nullptr, nullptr, 1, nullptr, nullptr,
                                           1e-6, 10, &c3),
                          0);
                ASSERT_NE(c3, nullptr);
                EXPECT_EQ(c3->m, 1);
                EXPECT_EQ(c3->n, 1);
                V3 X1 = c.X1;
                if (dir) std::swap(X1[0], X1[1]);
                const V3 X0{0.5, 0.5, 0.0};
                for (int i = 0; i <= 50; ++i) {
                    const double f = i / 50.0;
                    const auto P = at((KV_OB*)c3, f);
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(P[k], X0[k] + f * (X1[k] - X0[k]), 1e-9);
                }
                drop(c3);
                drop(pc);
            }
        }
        drop(s);
    }
}

// The sheet flat for parameters below 0.5 across the fold and rising as a
// ramp (x forward a quarter, z up a half per unit) above it: across u for
// dir 0, across v for dir 1; along the fold the other parameter is y (x).
KV_SURFACE* ramp_sheet(int dir)
{
    const double fold[5][2] = {{0, 0}, {0.25, 0}, {0.5, 0}, {0.5625, 0.125}, {0.625, 0.25}};
    return fold_sheet(dir, fold);
}

// On the fold each quadrant has partials of its own: the direction is
// solved with those of the side it runs into, whichever side the surface
// was evaluated on before.
TEST_F(CrvUv, TangentOnAFoldTakesThePartialsOfTheSideEntered)
{
    const double r = std::sqrt(0.5);
    const V3 flat{1, 0, 0}, ramp{0.25, 0, 0.5}, along{0, 1, 0};
    struct Row {
        const char* name;
        int dir;  // the fold across u (0) or v (1)
        V3 T;     // the tangent at the fold's point (0.5, 0.5, 0)
        bool up;  // into the ramp, else onto the flat part
    } const rows[] = {
        {"onto the flat part, along rising", 0, {-r, r, 0}, false},
        {"onto the flat part, along falling", 0, {-r, -r, 0}, false},
        {"up the ramp", 0, {0.25, 0.5, 0.5}, true},
        {"onto the flat part, along rising", 1, {r, -r, 0}, false},
        {"onto the flat part, along falling", 1, {-r, -r, 0}, false},
        {"up the ramp", 1, {0.5, 0.25, 0.5}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << ", fold in " << (row.dir ? "v" : "u"));
        KV_SURFACE* s = ramp_sheet(row.dir);
        ASSERT_NE(s, nullptr);
        // The side's partials across and along the fold (orthogonal), in
        // 3-D order for the fold across v.
        V3 Sa = row.up ? ramp : flat, Sb = along;
        if (row.dir) {
            std::swap(Sa[0], Sa[1]);
            std::swap(Sb[0], Sb[1]);
        }
        V3 T = row.T;
        const double lt = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
        for (double& x : T) x /= lt;
        auto dot = [](const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        double da = dot(T, Sa) / dot(Sa, Sa), db = dot(T, Sb) / dot(Sb, Sb);
        const double l = std::hypot(da, db);
        da /= l, db /= l;
        const double want[2] = {row.dir ? db : da, row.dir ? da : db};
        for (const double first : {0.25, 0.75}) {
            // The span of the last evaluation must not decide.
            double X[3];
            kv_eval2_0(row.dir ? 0.5 : first, row.dir ? first : 0.5, (KV_OB*)s, X);
            const double P[3] = {0.5, 0.5, 0.0};
            double uv[2] = {0.5, 0.5}, duv[2] = {};
            EXPECT_EQ(kv_srf_uv_tangent(P, T.data(), s, -1, uv, duv), 0);
            EXPECT_NEAR(duv[0], want[0], 1e-12);
            EXPECT_NEAR(duv[1], want[1], 1e-12);
        }
        drop(s);
    }
}

// A 2-D curve of two members, and one running past the surface's domain
// (the end span carries on): the 3-D curve follows the surface along them.
TEST_F(CrvUv, MemberCurvesAndCurvesPastTheDomainMap)
{
    KV_SURFACE* cyl = kvtest::make_srf(kvtest::cylinder_data(1.0, 2.0));
    KV_SURFACE* pln = kvtest::plane_srf(0, 2, 0, 1);
    double d[4];
    kv_domain((KV_OB*)cyl, d);
    auto in_cyl = [&d](double x, double y) {
        return std::array<double, 2>{d[0] + x * (d[2] - d[0]), d[1] + y * (d[3] - d[1])};
    };
    const auto a = in_cyl(0.15, 0.2), b = in_cyl(0.4, 0.5), c = in_cyl(0.65, 0.8);
    KV_CURVE* two = kv_crv_new(2);
    kv_crv_add_bs(two, kv_bs_line_t(0, 1, a.data(), b.data(), 2));
    kv_crv_add_bs(two, kv_bs_line_t(1, 2, b.data(), c.data(), 2));
    two->form = 0;
    const double p0[2] = {1.2, 0.3}, p1[2] = {2.6, 0.6};
    KV_SPLINE* past = kv_bs_line_t(0, 1, p0, p1, 2);
    struct {
        const char* name;
        KV_OB* pc;
        KV_SURFACE* s;
    } const cases[] = {{"two members on a cylinder", (KV_OB*)two, cyl},
                       {"past the end of a plane", (KV_OB*)past, pln}};
    const double tol = 1e-5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto e = domain1(k.pc);
        KV_SPLINE* c3 = nullptr;
        EXPECT_EQ(kv_crv_to_srf_uv(k.pc, k.s, e[0], nullptr, nullptr, e[1], nullptr, nullptr, tol,
                                   12, &c3),
                  0);
        ASSERT_NE(c3, nullptr);
        const Fn truth = [&](double t) {
            const auto uv = at(k.pc, t);
            // Past the plane's domain its bilinear form carries on.
            if (k.s == pln) return std::vector<double>{uv[0], uv[1], 0.0};
            return on_srf(k.s, uv);
        };
        const Fn fit3 = [&](double t) { return at((KV_OB*)c3, t); };
        EXPECT_LE(two_way_gap(truth, fit3, e[0], e[1]), tol * kBetweenChecks);
        drop(c3);
    }
    drop(past);
    kv_delete((KV_OB**)&two);
    drop(pln);
    drop(cyl);
}

// A procedure on a plane's net: S(u, v) = (u, v, u / 2).
// Point, then for nu = nv = 1 the partials (the evaluator's order).
int tilted_plane(double u, double v, int nu, int nv, KV_SURFACE*, double** out)
{
    const double rows[3][3] = {{u, v, 0.5 * u}, {1, 0, 0.5}, {0, 1, 0}};
    if (nu > 1 || nv > 1) return -1;
    for (int i = 0; i < (nu == 1 && nv == 1 ? 3 : 1); ++i)
        if (out[i]) std::copy(rows[i], rows[i] + 3, out[i]);
    return 0;
}

TEST_F(CrvUv, ProceduralSurfaceEvaluatesThroughItsProcedure)
{
    KV_SURFACE* s = kvtest::plane_srf(0, 2, 0, 1);
    ASSERT_NE(kvtest::attach_srf_prc(s, tilted_plane), nullptr);
    KV_SPLINE* pc = kvtest::make_spline(2, 1, {0, 1}, {0.2, 0.3, 1.8, 0.7});
    KV_SPLINE* c3 = nullptr;
    EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)pc, s, 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-6, 10, &c3),
              0);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->m, 1);
    for (int i = 0; i <= 20; ++i) {
        const double f = i / 20.0, u = 0.2 + 1.6 * f, v = 0.3 + 0.4 * f;
        const auto P = at((KV_OB*)c3, f);
        EXPECT_NEAR(P[0], u, 1e-9);
        EXPECT_NEAR(P[1], v, 1e-9);
        EXPECT_NEAR(P[2], 0.5 * u, 1e-9);
    }
    drop(c3);
    drop(pc);
    drop(s);
}

TEST_F(CrvUv, CornersSplitAtKinksOnly)
{
    KV_SURFACE* s = kvtest::plane_srf(0, 4, 0, 4);
    // 90 degrees at t = 1: two fitted parts meeting at the corner.
    KV_SPLINE* sharp = kvtest::make_spline(3, 1, {0, 1, 2}, {0.5, 0.5, 0, 1.5, 0.5, 0, 1.5, 1.5, 0});
    double k = -1;
    EXPECT_EQ(kv_crv_find_kink((KV_OB*)sharp, 0, 2, &k), 1);
    EXPECT_EQ(k, 1.0);
    KV_SPLINE* uv = nullptr;
    EXPECT_EQ(kv_crv_to_face_uv((KV_OB*)s, (KV_OB*)sharp, 0, nullptr, nullptr, 2, nullptr, nullptr,
                                1e-6, 10, &uv),
              0);
    ASSERT_NE(uv, nullptr);
    const auto c = at((KV_OB*)uv, 1.0);
    EXPECT_NEAR(c[0], 1.5, 1e-9);
    EXPECT_NEAR(c[1], 0.5, 1e-9);
    double Tl[2], Tr[2], P[2];
    kv_eval1_tan_left(1.0, (KV_OB*)uv, P, Tl);
    kv_eval1_tan(1.0, (KV_OB*)uv, P, Tr);
    EXPECT_NEAR(Tl[0] * Tr[0] + Tl[1] * Tr[1], 0.0, 1e-9);
    drop(uv);
    // Two degrees: fitted across, no kink.
    const double a = 2.0 * M_PI / 180.0;
    KV_SPLINE* soft = kvtest::make_spline(
        3, 1, {0, 1, 2}, {0.5, 0.5, 0, 1.5, 0.5, 0, 1.5 + std::cos(a), 0.5 + std::sin(a), 0});
    EXPECT_EQ(kv_crv_find_kink((KV_OB*)soft, 0, 2, &k), 0);
    EXPECT_EQ(k, 2.0);
    EXPECT_EQ(kv_crv_to_face_uv((KV_OB*)s, (KV_OB*)soft, 0, nullptr, nullptr, 2, nullptr, nullptr,
                                1e-3, 10, &uv),
              0);
    ASSERT_NE(uv, nullptr);
    const Fn src = [&](double t) {
        auto p = at((KV_OB*)soft, t);
        p.resize(2);
        return p;
    };
    const auto e = domain1((KV_OB*)uv);
    for (int i = 0; i <= 100; ++i)
        EXPECT_LE(dist_to(src, 0, 2, at((KV_OB*)uv, e[0] + (e[1] - e[0]) * i / 100)), 1e-3);
    drop(uv);
    drop(soft);
    drop(sharp);
    drop(s);
}

TEST_F(CrvUv, KinksOfSplinesAndCurves)
{
    // A cubic with a triple knot that stays smooth (no kink) and one that
    // turns (kink); a knot outside (t0, t1) is not looked at.
    KV_SPLINE* smooth = kvtest::make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2},
                                            {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0});
    double t = 0;
    EXPECT_EQ(kv_crv_find_kink((KV_OB*)smooth, 0, 2, &t), 0);
    KV_SPLINE* bent = kvtest::make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2},
                                          {0, 0, 1, 0, 2, 0, 3, 0, 3, 1, 3, 2, 3, 3});
    EXPECT_EQ(kv_crv_find_kink((KV_OB*)bent, 0, 2, &t), 1);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(kv_crv_find_kink((KV_OB*)bent, 1, 2, &t), 0);
    EXPECT_EQ(t, 2.0);
    // A curve of two lines meeting at 90 degrees: the junction.
    const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {1, 1};
    KV_CURVE* crv = kv_crv_new(2);
    kv_crv_add_bs(crv, kv_bs_line_t(0, 1, a, b, 2));
    kv_crv_add_bs(crv, kv_bs_line_t(1, 2, b, c, 2));
    crv->form = 0;
    EXPECT_EQ(kv_crv_find_kink((KV_OB*)crv, 0, 2, &t), 1);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(kv_crv_find_kink((KV_OB*)crv, 0.5, 1.0, &t), 0);
    kv_delete((KV_OB**)&crv);
    drop(bent);
    drop(smooth);
}

TEST_F(CrvUv, ThousandCornerPolylineMapsPieceByPiece)
{
    KV_SURFACE* s = kvtest::plane_srf(0, 1001, -1, 2);
    std::vector<double> knots, pts;
    for (int i = 0; i <= 1000; ++i) {
        knots.push_back(i);
        pts.push_back(i);
        pts.push_back(i % 2);
        pts.push_back(0);
    }
    KV_SPLINE* zig = kvtest::make_spline(3, 1, knots, pts);
    KV_SPLINE* uv = nullptr;
    EXPECT_EQ(kv_crv_to_face_uv((KV_OB*)s, (KV_OB*)zig, 0, nullptr, nullptr, 1000, nullptr, nullptr,
                                1e-6, 8, &uv),
              0);
    ASSERT_NE(uv, nullptr);
    for (int i = 0; i <= 1000; i += 37) {
        const auto p = at((KV_OB*)uv, i);
        EXPECT_NEAR(p[0], i, 1e-9);
        EXPECT_NEAR(p[1], i % 2, 1e-9);
        const auto q = at((KV_OB*)uv, i + 0.25);
        if (i < 1000) {
            EXPECT_NEAR(q[1], (i % 2) ? 0.75 : 0.25, 1e-6);
        }
    }
    drop(uv);
    // The other way: a 2-D zigzag to 3-D.
    std::vector<double> p2;
    for (int i = 0; i <= 1000; ++i) {
        p2.push_back(i);
        p2.push_back(i % 2);
    }
    KV_SPLINE* zig2 = kvtest::make_spline(2, 1, knots, p2);
    KV_SPLINE* c3 = nullptr;
    EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)zig2, s, 0, nullptr, nullptr, 1000, nullptr, nullptr, 1e-6, 8,
                               &c3),
              0);
    ASSERT_NE(c3, nullptr);
    EXPECT_NEAR(at((KV_OB*)c3, 999)[1], 1.0, 1e-9);
    drop(c3);
    drop(zig2);
    drop(zig);
    drop(s);
}

TEST_F(CrvUv, GivenEndDataIsUsedAsItIs)
{
    KV_SURFACE* s = kvtest::plane_srf(0, 4, 0, 4);
    KV_SPLINE* x = kvtest::make_spline(3, 1, {0, 2}, {1, 1, 0, 3, 1, 0});
    // A start (u, v) off the curve is kept: the result starts there.
    const double uv0[2] = {1.0, 1.5}, duv0[2] = {1.0, 0.0};
    KV_SPLINE* uv = nullptr;
    const int rc = kv_crv_to_face_uv((KV_OB*)s, (KV_OB*)x, 0, uv0, duv0, 2, nullptr, nullptr, 1e-6,
                                     6, &uv);
    ASSERT_NE(uv, nullptr);
    EXPECT_GE(rc, 0);
    const auto p = at((KV_OB*)uv, 0);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 1.5);
    drop(uv);
    // Clamping: t0 below the domain starts at the domain's start.
    EXPECT_EQ(kv_crv_to_face_uv((KV_OB*)s, (KV_OB*)x, -5, nullptr, nullptr, 2, nullptr, nullptr, 1e-6,
                                6, &uv),
              0);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(domain1((KV_OB*)uv)[0], 0.0);
    EXPECT_NEAR(at((KV_OB*)uv, 0)[0], 1.0, 1e-12);
    drop(uv);
    drop(x);
    drop(s);
}

TEST_F(CrvUv, RefusalsComeBackAsMinusOne)
{
    KV_SURFACE* s = kvtest::plane_srf(0, 4, 0, 4);
    KV_SPLINE* x = kvtest::make_spline(3, 1, {0, 2}, {1, 1, 0, 3, 1, 0});
    KV_SPLINE* x2 = kvtest::make_spline(2, 1, {0, 2}, {1, 1, 3, 1});
    KV_SHELL* sh = kv_bld_box_shell(std::array<double, 3>{0, 0, 0}.data(),
                                    std::array<double, 3>{1, 1, 1}.data());
    KV_SPLINE* out = reinterpret_cast<KV_SPLINE*>(0x1);
    struct Row {
        const char* what;
        KV_OB* ob;
        KV_OB* crv;
        double t0, t1;
        bool place;
    } rows[] = {
        {"no place", (KV_OB*)s, (KV_OB*)x, 0, 2, false},
        {"a shell", (KV_OB*)sh, (KV_OB*)x, 0, 2, true},
        {"a 2-D curve", (KV_OB*)s, (KV_OB*)x2, 0, 2, true},
        {"a curve for a surface", (KV_OB*)x, (KV_OB*)x, 0, 2, true},
        {"empty after clamping", (KV_OB*)s, (KV_OB*)x, 2, 5, true},
        {"t0 above t1", (KV_OB*)s, (KV_OB*)x, 1.5, 0.5, true},
    };
    for (const Row& r : rows) {
        out = reinterpret_cast<KV_SPLINE*>(0x1);
        EXPECT_EQ(kv_crv_to_face_uv(r.ob, r.crv, r.t0, nullptr, nullptr, r.t1, nullptr, nullptr, 1e-6,
                                    6, r.place ? &out : nullptr),
                  -1)
            << r.what;
        if (r.place) {
            EXPECT_EQ(out, nullptr) << r.what;
        }
    }
    // The other direction: parameters outside the domain or reversed.
    const double bad[][2] = {{-0.1, 2}, {0, 2.1}, {1, 1}};
    for (const auto& b : bad) {
        EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)x2, s, b[0], nullptr, nullptr, b[1], nullptr, nullptr, 1e-6,
                                   6, &out),
                  -1);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)x, s, 0, nullptr, nullptr, 2, nullptr, nullptr, 1e-6, 6, &out),
              -1);
    // Curves without members have no domain.
    KV_CURVE* empty2 = kv_crv_new(2);
    KV_CURVE* empty3 = kv_crv_new(3);
    EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)empty2, s, 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-6, 6,
                               &out),
              -1);
    EXPECT_EQ(kv_crv_to_face_uv((KV_OB*)s, (KV_OB*)empty3, 0, nullptr, nullptr, 1, nullptr, nullptr,
                                1e-6, 6, &out),
              -1);
    kv_delete((KV_OB**)&empty2);
    kv_delete((KV_OB**)&empty3);
    // A zero tangent of the 2-D curve (a collapsed segment).
    KV_SPLINE* dot = kvtest::make_spline(2, 1, {0, 1}, {1, 1, 1, 1});
    EXPECT_EQ(kv_crv_to_srf_uv((KV_OB*)dot, s, 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-6, 6, &out),
              -1);
    drop(dot);
    // Through a face: its surface.
    KV_FACE* face = kvtest::natural_face(kvtest::plane_srf(0, 4, 0, 4), 1);
    int st = 0;
    KV_SPLINE* pc = kv_bs_face_pcrv(face, x, 1e-6, &st);
    EXPECT_EQ(st, 1);
    ASSERT_NE(pc, nullptr);
    EXPECT_NEAR(at((KV_OB*)pc, 2)[0], 3.0, 1e-12);
    drop(pc);
    EXPECT_EQ(kv_bs_face_pcrv(nullptr, x, 1e-6, &st), nullptr);
    EXPECT_EQ(st, -1);
    kv_delete((KV_OB**)&face);
    kv_delete((KV_OB**)&sh);
    drop(x2);
    drop(x);
    drop(s);
}

TEST_F(CrvUv, IsLineTestsChordAndMiddle)
{
    struct Row {
        const char* what;
        std::vector<double> pts;
        double tol;
        int want;
    } rows[] = {
        {"straight", {0, 0, 1, 1, 2, 2, 3, 3}, 1e-9, 1},
        {"bent", {0, 0, 1, 1.1, 2, 2, 3, 3}, 1e-3, 0},
        {"bent within a wide tolerance", {0, 0, 1, 1.1, 2, 2, 3, 3}, 0.1, 1},
        {"overshooting the end", {0, 0, 4, 4, 2, 2, 3, 3}, 1e-9, 0},
        {"before the start", {0, 0, -1, -1, 2, 2, 3, 3}, 1e-9, 0},
    };
    for (const Row& r : rows) {
        KV_SPLINE* bs = kvtest::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, r.pts);
        EXPECT_EQ(kv_bs_is_line(bs, r.tol), r.want) << r.what;
        drop(bs);
    }
    EXPECT_EQ(kv_bs_is_line(nullptr, 1), -1);
}

TEST_F(CrvUv, DirectionMappingAgainstClosedForms)
{
    // Oblique partials: T = (0, 1, 0) = -Su + Sv.
    const double Su[3] = {1, 0, 0}, Sv[3] = {1, 1, 0}, T[3] = {0, 1, 0};
    double duv[2];
    EXPECT_EQ(kv_srf_dir_to_uv(T, 0.0, Su, Sv, nullptr, duv), 0);
    EXPECT_NEAR(duv[0], -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(duv[1], std::sqrt(0.5), 1e-15);
    // A vanishing partial: the other alone, flagged.
    const double Z[3] = {0, 0, 0};
    EXPECT_EQ(kv_srf_dir_to_uv(T, 0.0, Z, Sv, nullptr, duv), 1);
    EXPECT_EQ(duv[0], 0.0);
    EXPECT_EQ(duv[1], 1.0);
    // Normal to both: nothing.
    const double N[3] = {0, 0, 1};
    EXPECT_EQ(kv_srf_dir_to_uv(N, 0.0, Su, Sv, nullptr, duv), -1);
    // A cylinder of radius R seen from distance h outside: the direction of
    // (du, dv) = (1, 1) on the offset cylinder maps back to (1, 1).
    const double R = 2.0, h = 0.5, u = 0.3;
    const double cu[3] = {-R * std::sin(u), R * std::cos(u), 0}, cv[3] = {0, 0, 1};
    const double cuu[3] = {-R * std::cos(u), -R * std::sin(u), 0}, zero[3] = {0, 0, 0};
    const double* D2[3] = {cuu, zero, zero};
    double To[3] = {-(R + h) * std::sin(u), (R + h) * std::cos(u), 1.0};
    const double l = std::sqrt(To[0] * To[0] + To[1] * To[1] + To[2] * To[2]);
    for (double& c : To) c /= l;
    EXPECT_EQ(kv_srf_dir_to_uv(To, h, cu, cv, D2, duv), 0);
    EXPECT_NEAR(duv[0], std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(duv[1], std::sqrt(0.5), 1e-14);
    // Without the offset the u step comes out (R + h) / R too long.
    EXPECT_EQ(kv_srf_dir_to_uv(To, 0.0, cu, cv, D2, duv), 0);
    EXPECT_NEAR(duv[0] / duv[1], (R + h) / R, 1e-13);
}

TEST_F(CrvUv, PoleDirectionComesFromTheQuadrantEntered)
{
    const double c[3] = {0, 0, 0};
    KV_SURFACE* s = kvtest::make_srf(kvtest::sphere_data(1.0, c));
    ASSERT_NE(s, nullptr);
    double d[4];
    kv_domain((KV_OB*)s, d);
    struct Row {
        double v;       // on the pole side
        int code;       // the pole side's code
        double dv;      // the sign of the direction into the surface
    } rows[] = {{d[3], 2, -1.0}, {d[1], 4, 1.0}};
    for (const Row& r : rows) {
        const double u = d[0] + 0.3 * (d[2] - d[0]);
        std::vector<double> uv{u, r.v};
        const auto P = on_srf(s, uv);
        // Leaving the pole along the meridian of u.
        const std::vector<double> off{u, r.v + r.dv * 1e-4};
        const auto Q = on_srf(s, off);
        double T[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
        const double l = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
        for (double& x : T) x /= l;
        double w[2] = {u, r.v}, duv[2] = {};
        s->polev = 3;
        EXPECT_EQ(kv_srf_uv_tangent(P.data(), T, s, -1, w, duv), r.code);
        EXPECT_NEAR(duv[0], 0.0, 1e-3);
        EXPECT_NEAR(duv[1], r.dv, 1e-6);
        // Off the pole side (given (u, v) inside): code 0 and the same sense.
        double w2[2] = {off[0], off[1]};
        EXPECT_EQ(kv_srf_uv_tangent(Q.data(), T, s, -1, w2, duv), 0);
        EXPECT_GT(duv[1] * r.dv, 0.99);
    }
    // The forms stay as they were.
    const int fu = s->formu, fv = s->formv;
    double w[2] = {1.0, 1.0}, duv[2];
    const double P[3] = {2, 0, 0}, T[3] = {0, 0, 1};
    kv_srf_uv_tangent(P, T, s, 0, w, duv);
    EXPECT_EQ(s->formu, fu);
    EXPECT_EQ(s->formv, fv);
    // A tangent along the normal fits no quadrant.
    double w3[2] = {d[0] + 0.3 * (d[2] - d[0]), 0.5 * (d[1] + d[3])};
    const auto X = on_srf(s, {w3[0], w3[1]});
    const double Nrm[3] = {X[0], X[1], X[2]};
    EXPECT_EQ(kv_srf_uv_tangent(X.data(), Nrm, s, -1, w3, duv), -3);
    drop(s);
}

TEST_F(CrvUv, IsoDirectionsFitAQuadrantDespiteRounding)
{
    // Along an iso-line the other component of (du, dv) comes out a few
    // ulps either side of 0 from each quadrant's partials; the mapping must
    // still accept one.
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* tor = kv_srf_torus(C, N, 2.0, 0.7, &st);
    ASSERT_NE(tor, nullptr);
    double d[4];
    kv_domain((KV_OB*)tor, d);
    for (int dir = 0; dir < 2; ++dir)
        for (int i = 0; i <= 32; ++i) {
            const double s = 0.1 + 0.8 * i / 32;
            const std::vector<double> uv{dir == 0 ? d[0] + s * (d[2] - d[0]) : 0.5 * (d[0] + d[2]),
                                         dir == 0 ? 0.5 * (d[1] + d[3]) : d[1] + s * (d[3] - d[1])};
            double P[3], Su[3], Sv[3];
            kv_eval2_1(uv[0], uv[1], (KV_OB*)tor, P, Su, Sv);
            const double* S = dir == 0 ? Su : Sv;
            const double l = std::sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]);
            const double T[3] = {S[0] / l, S[1] / l, S[2] / l};
            for (int steps : {0, -1}) {
                double w[2] = {uv[0], uv[1]}, duv[2] = {};
                EXPECT_EQ(kv_srf_uv_tangent(P, T, tor, steps, w, duv), 0) << dir << " " << i;
                EXPECT_NEAR(duv[dir], 1.0, 1e-12);
                EXPECT_NEAR(duv[1 - dir], 0.0, 1e-12);
            }
        }
    drop(tor);
}

TEST_F(CrvUv, ClosestParameterOnAParameterCurve)
{
    KV_SURFACE* s = kvtest::plane_srf(0, 4, 0, 4);
    KV_SPLINE* pc = kvtest::make_spline(2, 1, {0, 2}, {1, 1, 3, 1});
    const double P[3] = {2.5, 1.7, 0.3};
    for (int steps : {0, 3, 40}) {
        double t = 0.2;
        EXPECT_GE(kv_pcrv_closest_param(P, s, (KV_OB*)pc, steps, &t), 0) << steps;
        EXPECT_NEAR(t, 1.5, 1e-9) << steps;
    }
    double t = 0.2;
    EXPECT_EQ(kv_pcrv_closest_param(nullptr, s, (KV_OB*)pc, 5, &t), -1);
    drop(pc);
    drop(s);
}

// Inside a span the cached-polynomial tangent must follow a curve lifted off
// the surface along its normal (the offset term matters: h is 5 % of the
// radius), judged by finite differences of points only; on a knot line, on
// a surface with poles, or for a tangent along the normal it declines.
TEST_F(CrvUv, InsideSpanTangentFollowsLiftedCurvesAndDeclinesAtEdges)
{
    auto pt = [](KV_SURFACE* s, double u, double v) {
        V3 P{};
        kv_eval_srf_pt(u, v, s, P.data());
        return P;
    };
    // S + h N, N from central differences of points.
    auto lifted = [&pt](KV_SURFACE* s, double u, double v, double h) {
        const double e = 1e-5;
        const V3 a = pt(s, u + e, v), b = pt(s, u - e, v), c = pt(s, u, v + e), d = pt(s, u, v - e);
        const V3 Su{a[0] - b[0], a[1] - b[1], a[2] - b[2]}, Sv{c[0] - d[0], c[1] - d[1], c[2] - d[2]};
        V3 N{Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
        const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        V3 P = pt(s, u, v);
        for (int i = 0; i < 3; ++i) P[i] += h * N[i] / l;
        return P;
    };
    struct Row {
        const char* name;
        int surface;  // 0 cylinder r 1, 1 bicubic
        double a, b;  // the (u, v) direction of the curve
        double h;     // its lift off the surface
    } const rows[] = {
        {"cylinder, around, lifted", 0, 1.0, 0.0, 0.05},
        {"cylinder, slanted, lifted", 0, 0.6, -0.8, 0.05},
        {"cylinder, slanted, below", 0, -0.3, 0.7, -0.05},
        {"cylinder, on it", 0, 0.5, 0.5, 0.0},
        {"bicubic, slanted, lifted", 1, 0.8, 0.6, 0.05},
        {"bicubic, backwards, below", 1, -0.4, -0.9, -0.05},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        KV_SURFACE* s = r.surface == 0 ? kvtest::make_srf(kvtest::cylinder_data(1.0, 2.0))
                                       : kvtest::make_srf(kvtest::wavy_data(0));
        ASSERT_NE(s, nullptr);
        // The middle of the first span.
        const KV_SNODE* n0 = s->node0;
        const double u = 0.5 * (*n0->u + *n0->unext->u), v = 0.5 * (*n0->v + *n0->vnext->v);
        const double l = std::hypot(r.a, r.b), a = r.a / l, b = r.b / l, e = 1e-5;
        const V3 P = lifted(s, u, v, r.h), F = lifted(s, u + e * a, v + e * b, r.h),
                 B = lifted(s, u - e * a, v - e * b, r.h);
        V3 T{F[0] - B[0], F[1] - B[1], F[2] - B[2]};
        const double lt = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
        for (double& x : T) x /= lt;
        const double uv[2] = {u, v};
        double duv[2] = {9, 9};
        ASSERT_EQ(kv_srf_uv_tangent_inside(P.data(), T.data(), s, uv, duv), 0);
        EXPECT_NEAR(duv[0], a, 1e-5);
        EXPECT_NEAR(duv[1], b, 1e-5);
        drop(s);
    }
    // Declined: (u, v) on a knot line, a surface with poles, a tangent
    // along the normal; duv is left alone.
    KV_SURFACE* cyl = kvtest::make_srf(kvtest::cylinder_data(1.0, 2.0));
    const double O[3] = {0, 0, 0};
    KV_SURFACE* sph = kvtest::make_srf(kvtest::sphere_data(1.0, O));
    ASSERT_NE(cyl, nullptr);
    ASSERT_NE(sph, nullptr);
    sph->polev = 3;
    const KV_SNODE* n0 = cyl->node0;
    const double vm = 0.5 * (*n0->v + *n0->vnext->v), um = 0.5 * (*n0->u + *n0->unext->u);
    const double knot = *n0->unext->u;
    ASSERT_LT(knot, *cyl->noden->u);
    const double su = 0.5 * (*sph->node0->u + *sph->node0->unext->u),
                 sv = 0.5 * (*sph->node0->v + *sph->node0->vnext->v);
    const V3 Pk = pt(cyl, knot, vm), Pm = pt(cyl, um, vm), Ps = pt(sph, su, sv);
    const V3 Pv0 = pt(cyl, um, *n0->v), Pv1 = pt(cyl, um, *n0->vnext->v);
    const double along[3] = {0, 0, 1}, radial[3] = {Pm[0], Pm[1], 0}, around[3] = {-Pm[1], Pm[0], 0};
    struct Off {
        const char* name;
        KV_SURFACE* s;
        double uv[2];
        const double* P;
        const double* T;
    } const offs[] = {
        {"on a knot line", cyl, {knot, vm}, Pk.data(), along},
        {"just past a knot line in u", cyl, {knot + 1e-14, vm}, Pk.data(), along},
        {"just before a knot line in u", cyl, {knot - 1e-14, vm}, Pk.data(), along},
        {"just past the span's start in v", cyl, {um, *n0->v + 1e-14}, Pv0.data(), around},
        {"just before the span's end in v", cyl, {um, *n0->vnext->v - 1e-14}, Pv1.data(), around},
        {"on a surface with poles", sph, {su, sv}, Ps.data(), along},
        {"along the normal", cyl, {um, vm}, Pm.data(), radial},
    };
    for (const Off& o : offs) {
        SCOPED_TRACE(o.name);
        double duv[2] = {9, 9};
        EXPECT_EQ(kv_srf_uv_tangent_inside(o.P, o.T, o.s, o.uv, duv), -2);
        EXPECT_EQ(duv[0], 9.0);
        EXPECT_EQ(duv[1], 9.0);
    }
    // The general route still answers where this one declines.
    double uv[2] = {knot, vm}, duv[2];
    EXPECT_EQ(kv_srf_uv_tangent(Pk.data(), along, cyl, -1, uv, duv), 0);
    EXPECT_NEAR(std::fabs(duv[1]), 1.0, 1e-12);
    drop(cyl);
    drop(sph);
}

}  // namespace

}  // namespace crv_uv_test
