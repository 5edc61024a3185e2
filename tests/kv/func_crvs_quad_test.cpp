// Sections and horizons of whole spheres and cylinders in closed form:
// every piece against the closed form of the truth (samples on it, summed
// length equal to it), each running the way the marched curves of the
// same surface run, both senses of the surface's normal; and the cases
// left to the march (touching planes, eyes on or inside the surface, a view
// along the axis, part surfaces, other functions).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_func_crvs_quad.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/surface/kv_zero_srf_fn.h"
#include "kv/intersect/analytic/kv_x_pln_section.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

namespace func_crvs_quad_test {

namespace {

using P3 = std::array<double, 3>;

constexpr double kTol = 1e-5;
constexpr double kPi = 3.14159265358979323846;

double dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
P3 sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
P3 add(const P3& a, double s, const P3& b)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
P3 cross(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double len(const P3& a)
{
    return std::sqrt(dot(a, a));
}
P3 unit(const P3& a)
{
    return add({0, 0, 0}, 1 / len(a), a);
}

void del(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// Points at n + 1 even steps of the curve's domain.
std::vector<P3> samples(KV_OB* c, int n)
{
    std::vector<P3> out;
    double d[2];
    if (kv_domain(c, d) != 0) return out;
    for (int i = 0; i <= n; ++i) {
        P3 P = {NAN, NAN, NAN};
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P.data());
        out.push_back(P);
    }
    return out;
}

// The circle about c with unit axis n and radius rho.
double circle_dist(const P3& P, const P3& c, const P3& n, double rho)
{
    const P3 d = sub(P, c);
    const double h = dot(d, n);
    return std::hypot(len(add(d, -h, n)) - rho, h);
}

// The cylinder's fixture: base B, unit axis A, length L, radius r.
struct Cyl {
    P3 B, A;
    double L, r;
    // The ruling at the radial unit direction m: distance of P.
    double ruling_dist(const P3& P, const P3& m) const
    {
        const P3 d = sub(P, B);
        const double h = std::clamp(dot(d, A), 0.0, L);
        return len(sub(d, add(add({0, 0, 0}, r, m), h, A)));
    }
};

const P3 kC = {1, -2, 3};
constexpr double kR = 4;
const Cyl kCyl = {{1, 2, -1}, unit({1, 1, 2}), 6, 1.5};

KV_SURFACE* sphere(bool reversed)
{
    int st = 0;
    KV_SURFACE* s = kv_srf_sphere(kC.data(), kR, &st);
    if (s && reversed) kv_srf_reverse_u(s);
    return s;
}

KV_SURFACE* cylinder(bool reversed)
{
    const P3 Q = add(kCyl.B, kCyl.L, kCyl.A);
    int st = 0;
    KV_SURFACE* s = kv_srf_cylinder(kCyl.B.data(), Q.data(), kCyl.r, &st);
    if (s && reversed) kv_srf_reverse_u(s);
    return s;
}

// The same surface as a general spline: the march's answer.
KV_SURFACE* general(KV_SURFACE* (*make)(bool), bool reversed)
{
    KV_SURFACE* s = make(reversed);
    if (s) s->stype = 0;
    return s;
}

struct CASE {
    const char* name;
    KV_SURFACE* (*make)(bool);
    KV_ZD_PATCH_FN fn;
    std::array<double, 4> data;
    int count;
    std::function<double(const P3&)> dist;
    double length;
};

// The horizon's plane (a, b, c, d) through p with normal n.
std::array<double, 4> plane(const P3& p, const P3& n)
{
    return {n[0], n[1], n[2], -dot(n, p)};
}

// Rulings of the cylinder at the radial directions m1, m2.
std::function<double(const P3&)> rulings(const P3& m1, const P3& m2)
{
    return [=](const P3& P) { return std::min(kCyl.ruling_dist(P, m1), kCyl.ruling_dist(P, m2)); };
}

std::vector<CASE> cases()
{
    std::vector<CASE> out;
    // Sphere sections: the circle at signed distance s from the centre.
    for (double s : {0.0, 1.7, -3.9}) {
        const P3 n = unit({0.3, -0.5, 0.8}), p = add(kC, s, n), c = add(kC, s, n);
        const double rho = std::sqrt(kR * kR - s * s);
        out.push_back({"sphere section", sphere, kv_zd_plane_fn, plane(p, n), 1,
                       [=](const P3& P) { return circle_dist(P, c, n, rho); }, 2 * kPi * rho});
    }
    // Along V the great circle square to V, from the eye E the circle the
    // tangent cone from E touches: r^2 / d from the centre towards E.
    for (P3 V : {P3{0, 0, 1}, P3{1, 2, 3}, P3{-1, 0, 0}}) {
        const P3 n = unit(V);
        out.push_back({"sphere horizon along V",
                       sphere,
                       kv_zd_horizon_fn,
                       {V[0], V[1], V[2], 0},
                       1,
                       [=](const P3& P) { return circle_dist(P, kC, n, kR); },
                       2 * kPi * kR});
    }
    for (P3 E : {P3{1, -2, 15}, P3{-7, 5, 4}}) {
        const P3 w = sub(E, kC);
        const double d = len(w), rho = kR * std::sqrt(1 - kR * kR / (d * d));
        const P3 n = unit(w), c = add(kC, kR * kR / d, n);
        out.push_back({"sphere horizon from E",
                       sphere,
                       kv_zd_horizon_fn,
                       {E[0], E[1], E[2], 1},
                       1,
                       [=](const P3& P) { return circle_dist(P, c, n, rho); },
                       2 * kPi * rho});
    }
    // Cylinder horizons: along V the rulings at +-(A x V); from the eye the
    // two rulings the tangent planes from E touch.  The view along y puts a
    // ruling on the surface's seam.
    for (P3 V : {P3{1, 0, 0.5}, P3{0, 1, 0}, P3{1, -1, 0.2}}) {
        const P3 m = unit(cross(kCyl.A, V));
        out.push_back({"cylinder horizon along V",
                       cylinder,
                       kv_zd_horizon_fn,
                       {V[0], V[1], V[2], 0},
                       2,
                       rulings(m, add({0, 0, 0}, -1, m)),
                       2 * kCyl.L});
    }
    for (P3 E : {P3{8, 0, 2}, P3{-3, 6, 9}}) {
        const P3 d3 = sub(E, kCyl.B), e = add(d3, -dot(d3, kCyl.A), kCyl.A);
        const double d = len(e), c = kCyl.r / d, s = std::sqrt(1 - c * c);
        const P3 u = unit(e), t = cross(kCyl.A, u);
        out.push_back({"cylinder horizon from E",
                       cylinder,
                       kv_zd_horizon_fn,
                       {E[0], E[1], E[2], 1},
                       2,
                       rulings(add(add({0, 0, 0}, c, u), s, t), add(add({0, 0, 0}, c, u), -s, t)),
                       2 * kCyl.L});
    }
    // Cylinder sections: an ellipse clear of the end circles (semi-axes r
    // and r / |n . A|), and a plane along the axis 0.5 from it (two
    // rulings).
    {
        const P3 n = unit(add(kCyl.A, 0.4, unit(cross(kCyl.A, {1, 0, 0})))),
                 p = add(kCyl.B, 3, kCyl.A);
        const double a = kCyl.r / std::fabs(dot(n, kCyl.A)), b = kCyl.r;
        double L = 0;
        for (int i = 0; i < 100000; ++i) {
            const double t0 = 2 * kPi * i / 100000, t1 = 2 * kPi * (i + 1) / 100000;
            L += std::hypot(a * (std::cos(t1) - std::cos(t0)), b * (std::sin(t1) - std::sin(t0)));
        }
        out.push_back({"cylinder oblique section", cylinder, kv_zd_plane_fn, plane(p, n), 1,
                       [=](const P3& P) {
                           const P3 d = sub(P, kCyl.B);
                           return std::fabs(len(add(d, -dot(d, kCyl.A), kCyl.A)) - kCyl.r) +
                                  std::fabs(dot(n, sub(P, p)));
                       },
                       L});
    }
    {
        const P3 u = unit(cross(kCyl.A, {1, 0, 0})), t = cross(kCyl.A, u), p = add(kCyl.B, 0.5, u);
        const double s = std::sqrt(1 - 0.25 / (kCyl.r * kCyl.r));
        const double c = 0.5 / kCyl.r;
        out.push_back({"cylinder section along the axis", cylinder, kv_zd_plane_fn, plane(p, u), 2,
                       rulings(add(add({0, 0, 0}, c, u), s, t), add(add({0, 0, 0}, c, u), -s, t)),
                       2 * kCyl.L});
    }
    return out;
}

// Where the march's curves pass nearest the sample i of `ours`, the
// tangents agree in sense: +1 agree, -1 not, 0 no march curve near.
int same_sense(const std::vector<P3>& ours, size_t i, const std::vector<std::vector<P3>>& march)
{
    double best = 1e300;
    double d = 0;
    const P3 t = sub(ours[i + 1], ours[i - 1]);
    for (const auto& m : march)
        for (size_t j = 0; j + 1 < m.size(); ++j) {
            const double e = len(sub(m[j], ours[i]));
            if (e < best) {
                best = e;
                d = dot(t, sub(m[j + 1], m[j]));
            }
        }
    return best > 0.1 ? 0 : d > 0 ? 1 : -1;
}

}  // namespace

// Each case, on the surface and on the surface turned inside out.
TEST(FuncCrvsQuad, CurvesOnTheirClosedFormsRunningAsTheMarchRuns)
{
    for (const CASE& k : cases())
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (reversed ? ", reversed" : ""));
            KV_SURFACE* s = k.make(reversed);
            ASSERT_NE(s, nullptr);
            std::array<double, 4> data = k.data;
            KV_CURVE* c[8] = {};
            const int n = kv_func_crvs_quad(s, k.fn, data.data(), kTol, c, 8);
            ASSERT_EQ(n, k.count);
            KV_SURFACE* g = general(k.make, reversed);
            KV_LIST* l = nullptr;
            ASSERT_EQ(kv_ob_func_curves(g, k.fn, data.data(), kTol, &l), 0);
            std::vector<std::vector<P3>> march;
            l->link = l->link0;
            for (int i = 0; i < l->length; ++i) march.push_back(samples(kv_list_next_ob(l), 400));
            double worst = 0, total = 0;
            int agree = 0, disagree = 0;
            for (int i = 0; i < n; ++i) {
                const std::vector<P3> p = samples(c[i], 2000);
                ASSERT_FALSE(p.empty());
                for (size_t j = 0; j < p.size(); ++j) {
                    worst = std::max(worst, k.dist(p[j]));
                    if (j) total += len(sub(p[j], p[j - 1]));
                    if (j % 100 == 50) (same_sense(p, j, march) > 0 ? agree : disagree)++;
                }
            }
            EXPECT_LT(worst, 1e-9);
            EXPECT_NEAR(total, k.length, 1e-5 * k.length);
            EXPECT_GT(agree, 0);
            EXPECT_EQ(disagree, 0);
            for (KV_CURVE* x : c) del(x);
            del(l);
            del(g);
            del(s);
        }
}

// Through the object entries: a whole sphere's horizon is its one closed
// circle, a whole cylinder's its two rulings, and a plane missing the
// sphere gives no curve and no failure.
TEST(FuncCrvsQuad, ObjectEntriesTakeTheClosedForms)
{
    KV_SURFACE* s = sphere(false);
    KV_SURFACE* y = cylinder(false);
    ASSERT_TRUE(s && y);
    const double V[3] = {1, 2, 3};
    KV_LIST* l = nullptr;
    ASSERT_EQ(kv_ob_horizon(s, V, 0, kTol, &l), 0);
    ASSERT_EQ(l->length, 1);
    l->link = l->link0;
    const std::vector<P3> p = samples(kv_list_next_ob(l), 400);
    EXPECT_LT(len(sub(p.front(), p.back())), 1e-12);
    for (const P3& P : p) EXPECT_LT(circle_dist(P, kC, unit({1, 2, 3}), kR), 1e-9);
    del(l);
    l = nullptr;
    ASSERT_EQ(kv_ob_horizon(y, V, 0, kTol, &l), 0);
    EXPECT_EQ(l->length, 2);
    del(l);
    l = nullptr;
    const double far[3] = {kC[0], kC[1], kC[2] + kR + 0.5}, Z[3] = {0, 0, 1};
    EXPECT_EQ(kv_ob_plane_section(s, far, Z, kTol, &l), 0);
    EXPECT_EQ(l->length, 0);
    del(l);
    del(y);
    del(s);
}

// Left to the march (-1): another function, a general spline, part of a
// sphere, a plane without a normal or within tol of touching, an eye on or
// inside the surface (on the cylinder's tube, or within tol outside it),
// a view along the cylinder's axis or zero, a weighted eye, a plane along
// the axis touching the cylinder, more pieces than room; the cut itself
// refuses surfaces other than whole cylinders and a zero normal.
TEST(FuncCrvsQuad, DeclinesWhereTheMarchDecides)
{
    KV_SURFACE* s = sphere(false);
    KV_SURFACE* y = cylinder(false);
    KV_SURFACE* g = general(sphere, false);
    const double lo[2] = {0, 0};
    double d[4];
    kv_domain(s, d);
    const double hi[2] = {0.5 * d[2], d[3]};
    KV_SURFACE* half = kv_srf_sub_copy(lo, hi, s);
    ASSERT_TRUE(s && y && g && half);
    KV_CURVE* c[8] = {};
    auto run = [&](KV_SURFACE* srf, KV_ZD_PATCH_FN fn, std::array<double, 4> data, int max = 8) {
        return kv_func_crvs_quad(srf, fn, data.data(), kTol, c, max);
    };
    const P3 Z = {0, 0, 1};
    const P3 touch = add(kC, kR - 0.4 * kTol, Z);
    const P3 u = unit(cross(kCyl.A, {1, 0, 0})), graze = add(kCyl.B, kCyl.r + 0.4 * kTol, u);
    EXPECT_EQ(run(g, kv_zd_plane_fn, plane(kC, Z)), -1);
    EXPECT_EQ(run(half, kv_zd_plane_fn, plane(kC, Z)), -1);
    EXPECT_EQ(run(s, kv_zd_plane_fn, plane(touch, Z)), -1);
    EXPECT_EQ(run(s, kv_zd_horizon_fn, {kC[0], kC[1], kC[2] + kR, 1}), -1);
    EXPECT_EQ(run(s, kv_zd_horizon_fn, {kC[0], kC[1], kC[2] + 1, 1}), -1);
    EXPECT_EQ(run(s, kv_zd_horizon_fn, {0, 0, 0, 0}), -1);
    EXPECT_EQ(run(s, kv_zd_horizon_fn, {1, -2, 30, 2}), -1);
    EXPECT_EQ(run(y, kv_zd_horizon_fn, {kCyl.A[0], kCyl.A[1], kCyl.A[2], 0}), -1);
    EXPECT_EQ(run(s, kv_zd_plane_fn, {0, 0, 0, 1}), -1);
    EXPECT_EQ(run(y, kv_zd_plane_fn, {0, 0, 0, 1}), -1);
    EXPECT_EQ(run(y, kv_zd_horizon_fn, {kCyl.B[0], kCyl.B[1], kCyl.B[2] + 1, 1}), -1);
    for (double out : {0.0, 0.5 * kTol}) {
        const P3 E = add(add(kCyl.B, 2, kCyl.A), kCyl.r + out, u);
        EXPECT_EQ(run(y, kv_zd_horizon_fn, {E[0], E[1], E[2], 1}), -1) << out;
    }
    EXPECT_EQ(run(y, kv_zd_plane_fn, plane(graze, u)), -1);
    EXPECT_EQ(run(y, kv_zd_horizon_fn, {1, 0, 0.5, 0}, 1), -1);
    EXPECT_EQ(run(y, kv_zd_horizon_fn, {1, 0, 0.5, 0}, 2), 2);
    for (KV_CURVE*& x : c) {
        del(x);
        x = nullptr;
    }
    KV_ZD_REFL refl{Z.data(), Z.data(), &kTol};
    EXPECT_EQ(kv_func_crvs_quad(s, kv_zd_refl_fn, &refl, kTol, c, 8), -1);
    EXPECT_EQ(kv_func_crvs_quad(nullptr, kv_zd_plane_fn, Z.data(), kTol, c, 8), -1);
    const P3 zero = {0, 0, 0};
    EXPECT_EQ(kv_x_plane_cut(s, kC.data(), Z.data(), kTol, c, 8), -1);
    EXPECT_EQ(kv_x_plane_cut(y, kCyl.B.data(), zero.data(), kTol, c, 8), -1);
    del(half);
    del(g);
    del(y);
    del(s);
}

}  // namespace func_crvs_quad_test
