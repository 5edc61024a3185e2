// Lines and circles against planes, spheres, cylinders and tori: the points
// against the crossings worked out by hand, which pairs the closed forms
// answer and which they leave to the span-by-span route, and the records of
// both routes side by side on random pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/intersect/curve/kv_x_cs_anl.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcs_analytic.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv_test_util.h"

namespace xcs_closed_test {

using V3 = std::vector<double>;
using Pts = std::vector<V3>;

enum Srf { PLANE, SPHERE, TORUS, CYLINDER, CONE, OFF_CYLINDER, OFF_SPHERE, QUAD, OFF_TORUS, TILTED, QUAD_PLANE };

// z = 0 over [-4, 4]^2; the sphere of radius 2 about the origin; the torus
// about the z axis of radii 3 and 1; the cylinder of radius 1.5 about the z
// axis from z = -3 to 3; a cone on that axis; the cylinder of radius 1.5
// about the axis through (1, 1) parallel to z, from z = -3 to 3; the sphere
// of radius 2 about (1, 0.5, 0); the trapezoid (-4, -4), (4, -4), (2, 4),
// (-3, 4) in z = 0, a bilinear net on [2, 5] x [-1, 3]; a tilted plane
// through corners off the binary grid (its net a parallelogram only to
// rounding); the trapezoid's net typed as a plane (its record's corners
// no parallelogram).
KV_SURFACE* make_srf(Srf s)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, A[3] = {-4, -4, 0}, B[3] = {4, -4, 0},
                 C[3] = {-4, 4, 0}, P[3] = {0, 0, -3}, Q[3] = {0, 0, 3};
    int st = 0;
    switch (s) {
    case PLANE: return kv_srf_plane_3pt(A, B, C);
    case SPHERE: return kv_srf_sphere(O, 2, &st);
    case TORUS: return kv_srf_torus(O, Z, 3, 1, &st);
    case CYLINDER: return kv_srf_cylinder(P, Q, 1.5, &st);
    case OFF_CYLINDER: {
        const double P1[3] = {1, 1, -3}, Q1[3] = {1, 1, 3};
        return kv_srf_cylinder(P1, Q1, 1.5, &st);
    }
    case OFF_SPHERE: {
        const double C0[3] = {1, 0.5, 0};
        return kv_srf_sphere(C0, 2, &st);
    }
    case OFF_TORUS: {
        const double C0[3] = {0.5, -0.3, 0.2};
        return kv_srf_torus(C0, Z, 3, 1, &st);
    }
    case QUAD: {
        const double P00[3] = {-4, -4, 0}, P10[3] = {4, -4, 0}, P11[3] = {2, 4, 0}, P01[3] = {-3, 4, 0};
        KV_SURFACE* q = kv_srf_bilinear_4pt_kn(P00, P10, P11, P01, 8, 8);
        if (q && (!kv_srf_reparam_u(q, 2, 5) || !kv_srf_reparam_v(q, -1, 3))) return nullptr;
        return q;
    }
    case TILTED: {
        const double A1[3] = {-4.1, -3.7, 0.3}, B1[3] = {3.9, -4.3, -0.2}, C1[3] = {-3.7, 4.1, 0.1};
        return kv_srf_plane_3pt(A1, B1, C1);
    }
    case QUAD_PLANE: {
        KV_SURFACE* q = make_srf(QUAD);
        if (q) q->stype = 1;
        return q;
    }
    default: return kv_srf_cone(P, Q, 2, 0.5, &st);
    }
}

// The implicit function of each surface (its zero set holds the surface).
double implicit(Srf s, const double* X)
{
    switch (s) {
    case PLANE:
    case QUAD: return X[2];
    case SPHERE: return std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]) - 2;
    case TORUS: return std::hypot(std::hypot(X[0], X[1]) - 3, X[2]) - 1;
    case CYLINDER: return std::hypot(X[0], X[1]) - 1.5;
    case OFF_CYLINDER: return std::hypot(X[0] - 1, X[1] - 1) - 1.5;
    case OFF_SPHERE: return std::hypot(X[0] - 1, X[1] - 0.5, X[2]) - 2;
    case OFF_TORUS: return std::hypot(std::hypot(X[0] - 0.5, X[1] + 0.3) - 3, X[2] - 0.2) - 1;
    default: return 0;
    }
}

struct CURVE {
    KV_CURVE* crv = nullptr;
    V3 a, b;           // a line from a to b
    V3 c, n;           // a circle about c in the plane normal to n
    double r = 0;
};

CURVE line(V3 a, V3 b, double t0 = 0, double t1 = 1)
{
    CURVE c;
    c.a = a;
    c.b = b;
    c.crv = kv_crv_line_t(t0, t1, a.data(), b.data(), 3);
    return c;
}

// A line in the plane z = 0.5 across the cylinder, through its wall at the
// angle a (radians from the x axis; the seam is on the y axis) and at 200
// degrees.
const double kFar = 200 * M_PI / 180, kSeam = M_PI / 2;

V3 wall(double a)
{
    return {1.5 * std::cos(a), 1.5 * std::sin(a), 0.5};
}

CURVE seam_line(double a)
{
    const V3 A = wall(a), B = wall(kFar);
    return line({1.5 * A[0] - 0.5 * B[0], 1.5 * A[1] - 0.5 * B[1], 0.5},
                {1.5 * B[0] - 0.5 * A[0], 1.5 * B[1] - 0.5 * A[1], 0.5});
}

// The circle about c normal to n through the direction of s, or its arc
// from angle a0 to a1 (radians from that direction, turning as n x (s - c)).
CURVE circle(V3 c, V3 n, double r, V3 s, double a0 = 0, double a1 = 2 * M_PI)
{
    CURVE k;
    k.c = c;
    k.n = n;
    k.r = r;
    k.crv = kv_crv_from_bs(kv_bs_arc(c.data(), n.data(), r, s.data(), a0, a1, 3));
    return k;
}

// The same circle with its points stored multiplied by their weights.
CURVE weighted(CURVE k)
{
    if (k.crv && k.crv->bs0) kv_bs_to_homogeneous(k.crv->bs0);
    return k;
}

// Distance of X from the curve: from the line segment, or from the circle.
double off_curve(const CURVE& c, const double* X)
{
    if (c.r == 0) {
        double d[3], w[3], dd = 0, wd = 0;
        for (int k = 0; k < 3; ++k) {
            d[k] = c.b[k] - c.a[k];
            w[k] = X[k] - c.a[k];
            dd += d[k] * d[k];
            wd += w[k] * d[k];
        }
        const double s = std::fmin(1.0, std::fmax(0.0, wd / dd));
        double e = 0;
        for (int k = 0; k < 3; ++k) e += (w[k] - s * d[k]) * (w[k] - s * d[k]);
        return std::sqrt(e);
    }
    const double nl = std::sqrt(c.n[0] * c.n[0] + c.n[1] * c.n[1] + c.n[2] * c.n[2]);
    double w[3], h = 0;
    for (int k = 0; k < 3; ++k) w[k] = X[k] - c.c[k];
    for (int k = 0; k < 3; ++k) h += w[k] * c.n[k] / nl;
    double p = 0;
    for (int k = 0; k < 3; ++k) p += (w[k] - h * c.n[k] / nl) * (w[k] - h * c.n[k] / nl);
    return std::hypot(h, std::sqrt(p) - c.r);
}

Pts ring_points(const KV_XCS_HEADER* h)
{
    Pts out;
    kv_ring_each(h->csxd0, [&](KV_CSXD* p) {
        out.push_back({p->C[0], p->C[1], p->C[2]});
        return 0;
    });
    return out;
}

// Every expected point found once and nothing else.
std::string match(const Pts& got, const Pts& want, double tol)
{
    if (got.size() != want.size())
        return "found " + std::to_string(got.size()) + ", expected " + std::to_string(want.size());
    for (const V3& w : want) {
        int hits = 0;
        for (const V3& g : got) hits += std::hypot(g[0] - w[0], g[1] - w[1], g[2] - w[2]) < tol;
        if (hits != 1) return "expected point missed or found twice";
    }
    return "";
}

struct ROW {
    const char* name;
    Srf srf;
    CURVE (*curve)();
    Pts (*want)();
    int closed;  // 1 the closed forms answer, 0 they leave it
};

V3 touch()
{
    const double a = 40 * M_PI / 180, b = 20 * M_PI / 180;
    return {2 * std::cos(a) * std::cos(b), 2 * std::sin(a) * std::cos(b), 2 * std::sin(b)};
}

// In the plane y = 0.5 about (0.5, 0.5, 1.56), radius 1.57, its segments
// starting 45 degrees below the x axis: the lowest point mid-segment.
CURVE close_plane_dip()
{
    return circle({0.5, 0.5, 1.56}, {0, 1, 0}, 1.57, {1.5, 0.5, 0.56});
}

CURVE close_sphere_dip()
{
    return circle({3.5, 0, 0.5}, {0, 0, 1}, 1.57, {3.5 + M_SQRT1_2, M_SQRT1_2, 0.5});
}

// (3.5 + 1.57 cos a)^2 + (1.57 sin a)^2 + 0.25 = 4, a near 180 degrees.
Pts close_dip()
{
    const double c = (4 - 0.25 - 3.5 * 3.5 - 1.57 * 1.57) / (2 * 3.5 * 1.57);
    const double s = std::sqrt(1 - c * c);
    return Pts{{3.5 + 1.57 * c, 1.57 * s, 0.5}, {3.5 + 1.57 * c, -1.57 * s, 0.5}};
}

const double r371 = std::sqrt(3.71), r075 = std::sqrt(0.75), r15 = std::sqrt(15.0) / 2;
const double c25 = std::cos(25 * M_PI / 180), s25 = std::sin(25 * M_PI / 180);

const ROW kRows[] = {
    {"line across the plane", PLANE, [] { return line({1, 1, -1}, {2, -1, 3}); },
     [] { return Pts{{1.25, 0.5, 0}}; }, 1},
    {"line across the plane at a slope of 1 in 20", PLANE,
     [] { return line({-3, 0.5, -0.15}, {3, 0.5, 0.15}); }, [] { return Pts{{0, 0.5, 0}}; }, 1},
    {"line over the plane", PLANE, [] { return line({-1, 0, 1}, {1, 0.2, 1.5}); },
     [] { return Pts{}; }, 1},
    {"line across the plane beyond its edge", PLANE, [] { return line({5, 0.3, -1}, {5, 0.3, 1}); },
     [] { return Pts{}; }, 0},
    {"line across the plane's edge", PLANE, [] { return line({4, 0.3, -1}, {4, 0.3, 1}); },
     [] { return Pts{{4, 0.3, 0}}; }, 0},
    {"line ending on the plane", PLANE, [] { return line({1, 1, -1}, {1, 1, 0}); },
     [] { return Pts{{1, 1, 0}}; }, 0},
    // Two crossings 0.35 apart, the circle 0.01 under the plane between
    // them, on one segment.
    {"circle dipping through the plane between close crossings", PLANE,
     [] { return close_plane_dip(); },
     [] {
         const double x = std::sqrt(1.57 * 1.57 - 1.56 * 1.56);
         return Pts{{0.5 - x, 0.5, 0}, {0.5 + x, 0.5, 0}};
     },
     1},
    {"line through the sphere", SPHERE, [] { return line({-3, 0.5, 0.2}, {3, 0.5, 0.2}); },
     [] { return Pts{{-r371, 0.5, 0.2}, {r371, 0.5, 0.2}}; }, 1},
    {"line past the sphere", SPHERE, [] { return line({-3, 2.5, 0}, {3, 2.5, 0}); },
     [] { return Pts{}; }, 1},
    {"line cutting a small cap of the sphere", SPHERE,
     [] { return line({-2, 0.3, 1.9615}, {2, 0.3, 1.9615}); },
     [] {
         const double x = std::sqrt(4 - 0.09 - 1.9615 * 1.9615);
         return Pts{{-x, 0.3, 1.9615}, {x, 0.3, 1.9615}};
     },
     0},
    {"line touching the sphere", SPHERE,
     [] {
         // Through T = 2 (cos 40 cos 20, sin 40 cos 20, sin 20), across T.
         const V3 T = touch();
         return line({T[0] + 3 * T[1], T[1] - 3 * T[0], T[2]}, {T[0] - 3 * T[1], T[1] + 3 * T[0], T[2]});
     },
     [] { return Pts{touch()}; }, 0},
    {"line from inside the sphere", SPHERE, [] { return line({0.1, 0, 0}, {3.1, 0.3, 0.4}); },
     [] {
         // |(0.1, 0, 0) + k (3, 0.3, 0.4)| = 2
         const double k = (-0.6 + std::sqrt(0.36 + 4 * 9.25 * 3.99)) / (2 * 9.25);
         return Pts{{0.1 + 3 * k, 0.3 * k, 0.4 * k}};
     },
     1},
    {"line through the torus", TORUS, [] { return line({-5, 0.3, 0.5}, {5, 0.3, 0.5}); },
     [] {
         Pts p;
         for (double rho : {3 - r075, 3 + r075}) {
             const double x = std::sqrt(rho * rho - 0.09);
             p.push_back({-x, 0.3, 0.5});
             p.push_back({x, 0.3, 0.5});
         }
         return p;
     },
     1},
    {"line through the torus on a parameter range of its own", TORUS,
     [] { return line({-5, 0.3, 0.5}, {5, 0.3, 0.5}, 2, 5); },
     [] {
         Pts p;
         for (double rho : {3 - r075, 3 + r075}) {
             const double x = std::sqrt(rho * rho - 0.09);
             p.push_back({-x, 0.3, 0.5});
             p.push_back({x, 0.3, 0.5});
         }
         return p;
     },
     1},
    {"line through the torus's hole", TORUS, [] { return line({0.5, 0.2, -2}, {0.5, 0.2, 2}); },
     [] { return Pts{}; }, 1},
    {"line along the torus's top", TORUS, [] { return line({-5, 0.3, 1}, {5, 0.3, 1}); },
     [] {
         const double x = std::sqrt(9 - 0.09);
         return Pts{{-x, 0.3, 1}, {x, 0.3, 1}};
     },
     0},
    {"line through the cylinder", CYLINDER, [] { return line({-3, 0.2, 0.5}, {3, 0.2, 0.7}); },
     [] {
         const double x = std::sqrt(2.25 - 0.04);
         return Pts{{-x, 0.2, 0.6 - x / 30}, {x, 0.2, 0.6 + x / 30}};
     },
     1},
    {"line through a cylinder off the origin", OFF_CYLINDER,
     [] { return line({-3, 1.2, 0.5}, {4, 1.2, 0.5}); },
     [] {
         const double x = std::sqrt(2.25 - 0.04);
         return Pts{{1 - x, 1.2, 0.5}, {1 + x, 1.2, 0.5}};
     },
     1},
    {"line through the cylinder just before its seam", CYLINDER, [] { return seam_line(kSeam - 1e-6); },
     [] { return Pts{wall(kSeam - 1e-6), wall(kFar)}; }, 0},
    {"line through the cylinder just past its seam", CYLINDER, [] { return seam_line(kSeam + 1e-6); },
     [] { return Pts{wall(kSeam + 1e-6), wall(kFar)}; }, 0},
    {"line through the cylinder away from its seam", CYLINDER, [] { return seam_line(kSeam + 0.3); },
     [] { return Pts{wall(kSeam + 0.3), wall(kFar)}; }, 1},
    {"circle across the plane", PLANE, [] { return circle({0.3, 0.2, 0.4}, {0, 1, 0}, 1.5, {1.3, 0.2, 0.4}); },
     [] {
         const double x = std::sqrt(2.25 - 0.16);
         return Pts{{0.3 - x, 0.2, 0}, {0.3 + x, 0.2, 0}};
     },
     1},
    {"circle across the plane, stored weighted", PLANE,
     [] { return weighted(circle({0.3, 0.2, 0.4}, {0, 1, 0}, 1.5, {1.3, 0.2, 0.4})); },
     [] {
         const double x = std::sqrt(2.25 - 0.16);
         return Pts{{0.3 - x, 0.2, 0}, {0.3 + x, 0.2, 0}};
     },
     1},
    // Turning down from +x (z = 0.4 - 1.5 sin a) in three segments of 200/3
    // degrees: one crossing 15.5 degrees into the first segment, the other
    // 35.5 before the last one's end.
    {"arc across the plane, crossing in its first and last segments", PLANE,
     [] { return circle({0.3, 0.2, 0.4}, {0, 1, 0}, 1.5, {1.3, 0.2, 0.4}, 0, 200 * M_PI / 180); },
     [] {
         const double x = std::sqrt(2.25 - 0.16);
         return Pts{{0.3 - x, 0.2, 0}, {0.3 + x, 0.2, 0}};
     },
     1},
    // The lowest point is the joint at 90 degrees: a joint within the
    // margin is left to the span route.
    {"circle touching the plane at a joint", PLANE,
     [] { return circle({0.2, 0.1, 1}, {0, 1, 0}, 1, {1.2, 0.1, 1}); },
     [] { return Pts{{0.2, 0.1, 0}}; }, 0},
    {"circle half off the plane", PLANE, [] { return circle({3.5, 0.3, 0}, {0, 1, 0}, 1, {4.5, 0.3, 0.5}); },
     [] { return Pts{{2.5, 0.3, 0}}; }, 0},
    {"circle touching the plane", PLANE, [] { return circle({0.2, 0.1, 1}, {0, 1, 0}, 1, {1.2, 0.1, 1.3}); },
     [] { return Pts{{0.2, 0.1, 0}}; }, 0},
    {"circle through the sphere", SPHERE,
     [] { return circle({c25, s25, 0}, {-s25, c25, 0}, 2, {c25, s25, 2}); },
     [] { return Pts{{0.5 * c25, 0.5 * s25, r15}, {0.5 * c25, 0.5 * s25, -r15}}; }, 1},
    {"circle through the sphere, stored weighted", SPHERE,
     [] { return weighted(circle({c25, s25, 0}, {-s25, c25, 0}, 2, {c25, s25, 2})); },
     [] { return Pts{{0.5 * c25, 0.5 * s25, r15}, {0.5 * c25, 0.5 * s25, -r15}}; }, 1},
    {"circle through a sphere off the origin", OFF_SPHERE,
     [] {
         // In the vertical plane through the centre at 45 degrees, about the
         // point 1.5 out along it: the circles of radii 2 and 1.5 meet 4/3
         // out from the sphere's centre, +-sqrt(4 - 16/9) high.
         const double q = 1.5 * M_SQRT1_2;
         return circle({1 + q, 0.5 + q, 0}, {1, -1, 0}, 1.5, {1 + 2 * q, 0.5 + 2 * q, 0});
     },
     [] {
         const double q = 4.0 / 3 * M_SQRT1_2, h = std::sqrt(4 - 16.0 / 9);
         return Pts{{1 + q, 0.5 + q, h}, {1 + q, 0.5 + q, -h}};
     },
     1},
    {"circle dipping into the sphere inside one segment", SPHERE,
     [] { return circle({3.5, 0, 0.5}, {0, 0, 1}, 1.8, {3.5 + M_SQRT1_2, M_SQRT1_2, 0.5}); },
     [] {
         // (3.5 + 1.8 cos a)^2 + (1.8 sin a)^2 + 0.25 = 4, a near 180 degrees,
         // in the segment from 135 to 225 degrees.
         const double c = (4 - 0.25 - 3.5 * 3.5 - 1.8 * 1.8) / (2 * 3.5 * 1.8);
         const double s = std::sqrt(1 - c * c);
         return Pts{{3.5 + 1.8 * c, 1.8 * s, 0.5}, {3.5 + 1.8 * c, -1.8 * s, 0.5}};
     },
     1},
    {"wide circle dipping into the sphere inside one segment", SPHERE,
     [] { return circle({2.2, 0, 0.3}, {0, 0, 1}, 3.9, {2.2 - M_SQRT1_2, M_SQRT1_2, 0.3}); },
     [] {
         // |(2.2 + 3.9 cos a, 3.9 sin a, 0.3)| = 2, a near 180 degrees: the
         // segment's shoulder lies far inside, its ends outside.
         const double c = (4 - 0.09 - 2.2 * 2.2 - 3.9 * 3.9) / (2 * 2.2 * 3.9);
         const double s = std::sqrt(1 - c * c);
         return Pts{{2.2 + 3.9 * c, 3.9 * s, 0.3}, {2.2 + 3.9 * c, -3.9 * s, 0.3}};
     },
     1},
    // Two crossings 0.21 apart, the circle 0.006 inside between them: a
    // dip, not a touch, on one segment and across a joint.
    {"circle dipping into the sphere between close crossings", SPHERE,
     [] { return close_sphere_dip(); }, [] { return close_dip(); }, 1},
    {"circle dipping into the sphere between close crossings across a joint", SPHERE,
     [] { return circle({3.5, 0, 0.5}, {0, 0, 1}, 1.57, {2.5, 0, 0.5}); },
     [] { return close_dip(); }, 0},
    {"circle over the sphere", SPHERE, [] { return circle({0, 0, 3}, {0, 0, 1}, 1, {1, 0, 3}); },
     [] { return Pts{}; }, 1},
    {"circle inside the sphere touching it", SPHERE,
     [] { return circle({c25, s25, 0}, {0, 0, 1}, 1, {c25, s25 + 1, 0}); },
     [] { return Pts{{2 * c25, 2 * s25, 0}}; }, 0},
    {"circle across the cone", CONE, [] { return circle({0, 0, 0}, {1, 0, 0}, 2, {0, 1, 0}); },
     [] { return Pts{}; }, 0},
};

// Two routes' records, pair by pair: the places within 1e-9, every flag
// equal.
void expect_same_records(const std::vector<KV_CSXD*>& pa, const std::vector<KV_CSXD*>& pb)
{
    for (size_t k = 0; k < pa.size() && k < pb.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        const KV_CSXD& p = *pa[k];
        const KV_CSXD& q = *pb[k];
        EXPECT_NEAR(p.t, q.t, 1e-9);
        EXPECT_NEAR(p.uv[0], q.uv[0], 1e-9);
        EXPECT_NEAR(p.uv[1], q.uv[1], 1e-9);
        EXPECT_LT(std::hypot(p.C[0] - q.C[0], p.C[1] - q.C[1], p.C[2] - q.C[2]), 1e-9);
        EXPECT_LT(std::hypot(p.S[0] - q.S[0], p.S[1] - q.S[1], p.S[2] - q.S[2]), 1e-9);
        EXPECT_NEAR(p.dist, q.dist, 1e-9);
        EXPECT_EQ(p.at_t_knot, q.at_t_knot);
        EXPECT_EQ(p.at_u_knot, q.at_u_knot);
        EXPECT_EQ(p.at_v_knot, q.at_v_knot);
        EXPECT_EQ(p.md_C_to_su, q.md_C_to_su);
        EXPECT_EQ(p.md_C_to_sv, q.md_C_to_sv);
        EXPECT_EQ(p.md_S_to_C, q.md_S_to_C);
        EXPECT_EQ(p.parallel, q.parallel);
        EXPECT_EQ(p.from, q.from);
        EXPECT_EQ(p.to, q.to);
    }
}

class XcsClosed : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kv_init(); }
};

TEST_F(XcsClosed, CrossingsOfTheTable)
{
    for (const ROW& row : kRows) {
        SCOPED_TRACE(row.name);
        KV_SURFACE* srf = make_srf(row.srf);
        CURVE c = row.curve();
        ASSERT_NE(srf, nullptr);
        ASSERT_NE(c.crv, nullptr);
        KV_XCS_HEADER* h = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
        EXPECT_EQ(kv_x_cs_closed(h), row.closed);
        kv_free_xcs_pts(&h->csxd0);
        int st = -1;
        kv_x_cs_eps(h, &st);
        EXPECT_EQ(st, 0);
        if (row.srf != CONE) {
            const Pts got = ring_points(h);
            EXPECT_EQ(match(got, row.want(), 1e-7), "");
            for (const V3& g : got) {
                EXPECT_LT(std::fabs(implicit(row.srf, g.data())), 1e-6);
                EXPECT_LT(off_curve(c, g.data()), 1e-9);
            }
            // Crossings of the curve's interior run from one side to the other.
            kv_ring_each(h->csxd0, [&](KV_CSXD* p) {
                if (row.closed) {
                    EXPECT_EQ(p->from, -p->to);
                    EXPECT_TRUE(p->from == 1 || p->from == -1);
                }
                double X[3];
                EXPECT_GE(kv_eval_crv_pt(p->t, (KV_OB*)c.crv, X), 0);
                EXPECT_LT(std::hypot(X[0] - p->C[0], X[1] - p->C[1], X[2] - p->C[2]), 1e-9);
                return 0;
            });
        }
        kv_free_xcs_header(&h);
        KV_OB* o = (KV_OB*)c.crv;
        kv_delete(&o);
        o = (KV_OB*)srf;
        kv_delete(&o);
    }
}

// Two crossings of a line within a twentieth of the surface's size are a
// near touch left to the span route, whether the surface's box is current
// or stale (then made again for the size).
TEST_F(XcsClosed, CloseCrossingsWeighedAgainstTheSurfacesSize)
{
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "stale box" : "current box");
        KV_SURFACE* sph = make_srf(SPHERE);
        // Across the cap at height 1.9615: crossings 0.5 apart, the box's
        // sides 4 each.
        CURVE l = line({-2, 0.3, 1.9615}, {2, 0.3, 1.9615});
        ASSERT_NE(kv_obj_box((KV_OB*)sph), nullptr);
        if (stale) kv_box_set_stale(sph->box);
        KV_XCS_HEADER* h = kv_bld_xcs_header((KV_OB*)l.crv, sph, 1e-6, nullptr);
        EXPECT_EQ(kv_x_cs_closed(h), 0);
        EXPECT_EQ(h->csxd0, nullptr);
        kv_free_xcs_header(&h);
        KV_OB* o = (KV_OB*)l.crv;
        kv_delete(&o);
        o = (KV_OB*)sph;
        kv_delete(&o);
    }
}

// Pairs the closed forms do not take: a ring already holding points, a
// curve that is neither a line, circular arcs nor a polynomial spline, a
// curve of two members, a polynomial cubic against a torus.
TEST_F(XcsClosed, LeavesOtherPairsAlone)
{
    KV_SURFACE* sph = make_srf(SPHERE);
    CURVE l = line({-3, 0.5, 0.2}, {3, 0.5, 0.2});
    KV_XCS_HEADER* h = kv_bld_xcs_header((KV_OB*)l.crv, sph, 1e-6, nullptr);
    ASSERT_EQ(kv_x_cs_closed(h), 1);
    ASSERT_NE(h->csxd0, nullptr);
    KV_CSXD* held = h->csxd0;
    EXPECT_EQ(kv_x_cs_closed(h), 0);
    EXPECT_EQ(h->csxd0, held);
    EXPECT_EQ(ring_points(h).size(), 2u);
    kv_free_xcs_header(&h);

    // A rational cubic (polynomial ones are answered).
    KV_SPLINE* cubic = kvtest::make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                                           {-3, 0.5, 0.2, 1, -1, 0.5, 0.2, 2, 1, 0.5, 0.2, 2, 3, 0.5, 0.2, 1}, 1);
    // A conic chain that is not circular: an ellipse-like segment.
    KV_SPLINE* conic = kvtest::make_spline(3, 2, {0, 0, 1, 1},
                                           {-3, 0, 0, 1, 0, 3, 0.5, 0.5, 3, 0, 0, 1}, 1);
    const double A[3] = {-3, 0.5, 0.2}, B[3] = {0, 0.5, 0.2}, C[3] = {3, 0.5, 0.2};
    KV_CURVE* emptied = kv_crv_line_t(1, 2, B, C, 3);
    KV_CURVE* two = kv_crv_append(kv_crv_line_t(0, 1, A, B, 3), emptied);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->nbs, 2);
    for (KV_OB* crv : {(KV_OB*)cubic, (KV_OB*)conic, (KV_OB*)two}) {
        KV_XCS_HEADER* g = kv_bld_xcs_header(crv, sph, 1e-6, nullptr);
        EXPECT_EQ(kv_x_cs_closed(g), 0);
        EXPECT_EQ(g->csxd0, nullptr);
        kv_free_xcs_header(&g);
    }
    KV_SURFACE* tor = make_srf(TORUS);
    KV_SPLINE* poly = kvtest::make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                                          {-5, 0.3, 0.5, -2, 0.3, 0.6, 2, 0.3, 0.4, 5, 0.3, 0.5});
    KV_XCS_HEADER* g = kv_bld_xcs_header((KV_OB*)poly, tor, 1e-6, nullptr);
    EXPECT_EQ(kv_x_cs_closed(g), 0);
    EXPECT_EQ(g->csxd0, nullptr);
    kv_free_xcs_header(&g);
    for (KV_OB* o : {(KV_OB*)cubic, (KV_OB*)conic, (KV_OB*)two, (KV_OB*)emptied, (KV_OB*)l.crv, (KV_OB*)sph,
                     (KV_OB*)tor, (KV_OB*)poly})
        kv_delete(&o);
}

// Random lines, circles and polynomial splines: the driver's records
// (closed forms wherever they answer) field by field against the
// span-by-span route's.
TEST_F(XcsClosed, RecordsAsTheSpanRouteMakesThem)
{
    std::mt19937 g(110);
    std::uniform_real_distribution<double> u(-1, 1);
    int taken = 0, cases = 0, spline_taken[5] = {0, 0, 0, 0, 0}, spline_cases = 0;
    for (Srf s : {PLANE, SPHERE, TORUS, CYLINDER, QUAD, OFF_SPHERE, TILTED, QUAD_PLANE}) {
        KV_SURFACE* srf = make_srf(s);
        ASSERT_NE(srf, nullptr);
        const bool flat = s == PLANE || s == QUAD || s == TILTED || s == QUAD_PLANE;
        ASSERT_EQ(kv_srf_form(srf), s == QUAD ? 21 : flat ? 1 : s == SPHERE || s == OFF_SPHERE ? 4 : s == TORUS ? 5 : 2);
        if (s == TILTED || s == QUAD_PLANE) {
            // The corners as these rows mean them: P11 - P01 is not
            // P10 - P00 to the last bit, and the trapezoid's record says
            // no parallelogram.
            const KV_SNODE* n0 = srf->node0;
            const double *P00 = n0->Pw, *P10 = n0->unext->Pw, *P01 = n0->vnext->Pw, *P11 = n0->unext->vnext->Pw;
            bool skew = false;
            for (int k = 0; k < 3; ++k) skew = skew || (P11[k] - P01[k]) - (P10[k] - P00[k]) != 0.0;
            EXPECT_TRUE(skew);
            int status = 0;
            const auto* rec = static_cast<const KV_PLN_PROP*>(kv_srf_form_rec(srf, &status));
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->flag, s == TILTED ? 1 : 0);
        }
        const int taken_before = taken;
        for (int kind = 0; kind < 5; ++kind) {
            if (kind >= 1 && (s == TORUS || s == CYLINDER)) continue;
            for (int i = 0; i < 30; ++i) {
                const double span = s == TORUS ? 4.5 : 3;
                CURVE c;
                if (kind == 0) {
                    c = line({span * u(g), span * u(g), -2.5 + 0.5 * u(g)},
                             {span * u(g), span * u(g), 2.5 + 0.5 * u(g)});
                } else if (kind == 1) {
                    c = circle({0.5 * u(g), 0.5 * u(g), 0.3 * u(g)},
                               {flat ? 1.0 : 0.6 * u(g), 0.6 * u(g), flat ? 0.2 : 1.0},
                               1.8 + 0.4 * u(g), {2 * u(g), 2 * u(g), 2 * u(g)});
                } else {
                    // A cubic of four spans, a quadratic of five, a quintic
                    // of three, on random points.
                    const int m = kind == 2 ? 3 : kind == 3 ? 2 : 5;
                    const std::vector<double> knots =
                        m == 3   ? std::vector<double>{0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}
                        : m == 2 ? std::vector<double>{0, 0, 0.2, 0.4, 0.6, 0.8, 1, 1}
                                 : std::vector<double>{0, 0, 0, 0, 0, 1 / 3.0, 2 / 3.0, 1, 1, 1, 1, 1};
                    std::vector<double> pts;
                    for (size_t k = 0; k + m - 1 < knots.size(); ++k)
                        pts.insert(pts.end(), {span * u(g), span * u(g), 2.5 * u(g)});
                    c.crv = kv_crv_from_bs(kvtest::make_spline(3, m, knots, pts));
                }
                SCOPED_TRACE(std::to_string(s) + "/" + std::to_string(kind) + "/" + std::to_string(i));
                ASSERT_NE(c.crv, nullptr);
                KV_XCS_HEADER* a = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
                KV_XCS_HEADER* b = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
                KV_XCS_HEADER* x = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
                const int answered = kv_x_cs_closed(x);
                taken += answered;
                ++cases;
                if (kind >= 2) spline_taken[kind] += answered, spline_cases += kind == 2;
                int st = -1, failed = -1;
                kv_x_cs_eps(a, &st);
                kv_x_cs_bs_spans(c.crv->bs0, b, &failed);
                kv_xcs_mark_crv_ends(b);
                EXPECT_EQ(st, 0);
                EXPECT_EQ(failed, 0);
                std::vector<KV_CSXD*> pa, pb;
                kv_ring_each(a->csxd0, [&](KV_CSXD* p) { pa.push_back(p); return 0; });
                kv_ring_each(b->csxd0, [&](KV_CSXD* p) { pb.push_back(p); return 0; });
                ASSERT_EQ(pa.size(), pb.size());
                expect_same_records(pa, pb);
                for (KV_XCS_HEADER* h : {a, b, x}) kv_free_xcs_header(&h);
                KV_OB* o = (KV_OB*)c.crv;
                kv_delete(&o);
            }
        }
        EXPECT_GT(taken, taken_before) << s;
        KV_OB* o = (KV_OB*)srf;
        kv_delete(&o);
    }
    // The comparison says something only where the closed forms answered.
    EXPECT_GT(taken, cases / 2);
    EXPECT_GT(spline_taken[2], spline_cases / 2);
    EXPECT_GT(spline_taken[3], 0);
    EXPECT_GT(spline_taken[4], 0);
}

}  // namespace xcs_closed_test

namespace xcs_closed_test {

// Lines tangent to the sphere, and to the torus where it curves like one
// (its outer half), at touch points all over them, each way round the
// touch: one point each, at the touch.  Such a touch is found as two or
// three roots a few 1e-9 apart whose distances are all rounding.
TEST_F(XcsClosed, TangentLinesTouchOnce)
{
    for (Srf kind : {SPHERE, TORUS}) {
        KV_SURFACE* srf = make_srf(kind);
        ASSERT_NE(srf, nullptr);
        for (double lat : {-1.2, -0.7, -0.2, 0.35, 0.9, 1.3})
            for (double lon : {0.1, 0.8, 1.9, 2.6, 3.7, 4.4, 5.5})
                for (double turn : {0.0, 0.6, 1.4, 2.3}) {
                    SCOPED_TRACE(testing::Message() << (kind == SPHERE ? "sphere" : "torus") << " at "
                                                    << lat << ", " << lon << " turned " << turn);
                    // The touch T (latitude: round the tube on the torus) and
                    // its unit tangents east and north.
                    const double cl = std::cos(lat), sl = std::sin(lat), co = std::cos(lon), so = std::sin(lon);
                    const double rho = kind == SPHERE ? 2 * cl : 3 + cl, z = kind == SPHERE ? 2 * sl : sl;
                    const V3 T = {rho * co, rho * so, z}, e = {-so, co, 0}, n = {-sl * co, -sl * so, cl};
                    V3 a(3), b(3);
                    for (int k = 0; k < 3; ++k) {
                        const double d = std::cos(turn) * e[k] + std::sin(turn) * n[k];
                        a[k] = T[k] - 1.3 * d;
                        b[k] = T[k] + 1.1 * d;
                    }
                    // The line stays outside (it meets the surface only at T).
                    for (int i = 0; i <= 200; ++i) {
                        double X[3];
                        for (int k = 0; k < 3; ++k) X[k] = a[k] + (b[k] - a[k]) * i / 200.0;
                        ASSERT_GT(implicit(kind, X), -1e-12);
                    }
                    CURVE c = line(a, b);
                    KV_XCS_HEADER* h = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
                    int st = -1;
                    kv_x_cs_eps(h, &st);
                    EXPECT_EQ(st, 0);
                    EXPECT_EQ(match(ring_points(h), Pts{T}, 1e-6), "");
                    kv_free_xcs_header(&h);
                    KV_OB* o = (KV_OB*)c.crv;
                    kv_delete(&o);
                }
        KV_OB* o = (KV_OB*)srf;
        kv_delete(&o);
    }
}

}  // namespace xcs_closed_test

namespace xcs_closed_test {

// The closed-form point and partials against the net's general evaluation
// on a dense grid (the domain's ends and every arc joint among the
// samples), for each way the records lay out their nets: poles in v or u,
// a tilted axis, a shifted domain, the planes' parallelogram and
// trapezoid.
TEST_F(XcsClosed, FormPartialsAsTheNetGivesThem)
{
    struct ROW_D1 {
        const char* name;
        int form;
        std::function<KV_SURFACE*()> make;
    };
    const double C[3] = {0.5, -1, 2}, N[3] = {1, 2, 2};
    int st = 0;
    const ROW_D1 rows[] = {
        {"plane", 1, [] { return make_srf(PLANE); }},
        {"trapezoid on a shifted domain", 21, [] { return make_srf(QUAD); }},
        {"sphere", 4, [] { return make_srf(SPHERE); }},
        {"sphere off the origin, exchanged", 4,
         [] {
             KV_SURFACE* s = make_srf(OFF_SPHERE);
             kv_srf_transpose(s);
             return s;
         }},
        {"sphere on a shifted domain", 4,
         [&] {
             KV_SURFACE* s = kv_srf_sphere(C, 1.5, &st);
             if (s && (!kv_srf_reparam_u(s, -2, 7) || !kv_srf_reparam_v(s, 3, 4))) return (KV_SURFACE*)nullptr;
             return s;
         }},
        {"torus", 5, [] { return make_srf(TORUS); }},
        {"tilted torus, exchanged", 5,
         [&] {
             KV_SURFACE* s = kv_srf_torus(C, N, 2.5, 0.7, &st);
             if (s) kv_srf_transpose(s);
             return s;
         }},
    };
    for (const ROW_D1& row : rows) {
        SCOPED_TRACE(row.name);
        KV_SURFACE* srf = row.make();
        ASSERT_NE(srf, nullptr);
        ASSERT_EQ(kv_srf_form(srf), row.form);
        int status = 0;
        const void* rec = kv_srf_form_rec(srf, &status);
        ASSERT_NE(rec, nullptr);
        const double ua = *srf->node0->u, ub = *srf->noden->u, va = *srf->node0->v, vb = *srf->noden->v;
        const int n = 48;
        double worst[3] = {0, 0, 0};
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                const double uv[2] = {i == n ? ub : ua + (ub - ua) * i / n, j == n ? vb : va + (vb - va) * j / n};
                double S[3], Su[3], Sv[3], T[3], Tu[3], Tv[3];
                ASSERT_EQ(kv_xcs_form_d1(srf, row.form, rec, uv, S, Su, Sv), 1) << i << " " << j;
                ASSERT_GE(kv_eval_srf_d1(uv[0], uv[1], srf, T, Tu, Tv), 0);
                const double lu = std::hypot(Tu[0], Tu[1], Tu[2]), lv = std::hypot(Tv[0], Tv[1], Tv[2]);
                worst[0] = std::max(worst[0], std::hypot(S[0] - T[0], S[1] - T[1], S[2] - T[2]));
                // Partials against their own size (a pole's vanishing one
                // against the other).
                const double scale = std::max({lu, lv, 1e-300});
                worst[1] = std::max(worst[1], std::hypot(Su[0] - Tu[0], Su[1] - Tu[1], Su[2] - Tu[2]) / scale);
                worst[2] = std::max(worst[2], std::hypot(Sv[0] - Tv[0], Sv[1] - Tv[1], Sv[2] - Tv[2]) / scale);
            }
        EXPECT_LT(worst[0], 1e-13);
        EXPECT_LT(worst[1], 1e-12);
        EXPECT_LT(worst[2], 1e-12);
        // Off the domain no arc holds the parameter.
        const double off[2] = {ub + 0.5 * (ub - ua), va};
        double S[3], Su[3], Sv[3];
        if (row.form != 1 && row.form != 21) {
            EXPECT_EQ(kv_xcs_form_d1(srf, row.form, rec, off, S, Su, Sv), 0);
        }
        KV_OB* o = (KV_OB*)srf;
        kv_delete(&o);
    }
    // Forms without a closed form here, a plane's record with a net of two
    // spans, and arguments missing.
    KV_SURFACE* cyl = make_srf(CYLINDER);
    KV_SURFACE* one = make_srf(PLANE);
    KV_SURFACE* two = make_srf(PLANE);
    ASSERT_EQ(kv_srf_ins_knot_u(3, 1, two, 1e-9), 1);
    int status = 0;
    const double uv[2] = {*cyl->node0->u, *cyl->node0->v}, at[2] = {1, 1};
    double S[3], Su[3], Sv[3];
    const void* rec = kv_srf_form_rec(cyl, &status);
    EXPECT_EQ(kv_xcs_form_d1(cyl, kv_srf_form(cyl), rec, uv, S, Su, Sv), 0);
    EXPECT_EQ(kv_xcs_form_d1(one, 1, kv_srf_form_rec(one, &status), at, S, Su, Sv), 1);
    EXPECT_EQ(kv_xcs_form_d1(two, 1, kv_srf_form_rec(one, &status), at, S, Su, Sv), 0);
    EXPECT_EQ(kv_xcs_form_d1(two, 1, nullptr, at, S, Su, Sv), 0);
    EXPECT_EQ(kv_xcs_form_d1(nullptr, 2, rec, uv, S, Su, Sv), 0);
    EXPECT_EQ(kv_xcs_form_d1(cyl, 2, rec, nullptr, S, Su, Sv), 0);
    for (KV_SURFACE* s : {cyl, one, two}) {
        KV_OB* o = (KV_OB*)s;
        kv_delete(&o);
    }
}

}  // namespace xcs_closed_test

namespace xcs_closed_test {

// Curves on knot ranges so long that the curve's derivative at a crossing
// of the plane z = 0 is near the size below which the records call the
// crossing parallel (the square root of machine epsilon, the plane's
// partials being unit): the flag rests on the derivative's true size, read
// here from the curve's own evaluation, and the driver's records agree
// field by field with the span-by-span route's.
TEST_F(XcsClosed, SlowCurvesKeepTheirFlags)
{
    struct SLOW {
        const char* name;
        CURVE (*curve)();
        double a, b;  // the curve's new knot range
        int crossings;
        double lo, hi;  // the derivative's size over the bound at each crossing
        int parallel;
    };
    const SLOW rows[] = {
        // dz / dt = 5 / (b - a): 0.75 of the bound, on a range across 0.
        {"line", [] { return line({-1, -0.5, -2.5}, {1.5, 0.7, 2.5}); }, -2e8, 5 / (0.75 * kv_sqrt_eps) - 2e8,
         1, 0.7, 0.8, 1},
        // Crossings 42 degrees from the middles of their quarter arcs,
        // where an arc's speed is least, one of them on an arc whose knots
        // do not start at 0: below the bound, and above it.
        {"circle", [] { return circle({0.3, 0.2, 0.075}, {0, 1, 0}, 1.5, {1.3, 0.2, 0.075}); }, 0, 7.7e8,
         2, 0.6, 0.8, 1},
        {"faster circle", [] { return circle({0.3, 0.2, 0.075}, {0, 1, 0}, 1.5, {1.3, 0.2, 0.075}); }, 0,
         3.6e8, 2, 1.3, 1.7, 0},
    };
    KV_SURFACE* srf = make_srf(PLANE);
    for (const SLOW& row : rows) {
        SCOPED_TRACE(row.name);
        CURVE c = row.curve();
        ASSERT_NE(c.crv, nullptr);
        ASSERT_EQ(kv_bs_reparam(c.crv->bs0, row.a, row.b), 0);
        KV_XCS_HEADER* a = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
        KV_XCS_HEADER* b = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
        KV_XCS_HEADER* x = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
        EXPECT_EQ(kv_x_cs_closed(x), 1);
        int st = -1, failed = -1;
        kv_x_cs_eps(a, &st);
        kv_x_cs_bs_spans(c.crv->bs0, b, &failed);
        kv_xcs_mark_crv_ends(b);
        std::vector<KV_CSXD*> pa, pb;
        kv_ring_each(a->csxd0, [&](KV_CSXD* p) { pa.push_back(p); return 0; });
        kv_ring_each(b->csxd0, [&](KV_CSXD* p) { pb.push_back(p); return 0; });
        ASSERT_EQ(pa.size(), size_t(row.crossings));
        ASSERT_EQ(pa.size(), pb.size());
        for (size_t k = 0; k < pa.size(); ++k) {
            const KV_CSXD& p = *pa[k];
            const KV_CSXD& q = *pb[k];
            EXPECT_NEAR(p.t, q.t, 1e-13 * std::fabs(q.t) + 1e-9);
            EXPECT_NEAR(p.uv[0], q.uv[0], 1e-9);
            EXPECT_NEAR(p.uv[1], q.uv[1], 1e-9);
            EXPECT_EQ(p.parallel, q.parallel);
            EXPECT_EQ(p.md_S_to_C, q.md_S_to_C);
            // The row sits where it means to: below the bound, by less
            // than the arc's speed changes over a quarter.
            double X[3], T[3];
            ASSERT_GE(kv_eval_crv_d1(p.t, (KV_OB*)c.crv, X, T), 0);
            const double ratio = std::fabs(T[2]) / kv_sqrt_eps;
            EXPECT_GT(ratio, row.lo);
            EXPECT_LT(ratio, row.hi);
            EXPECT_EQ(p.parallel, row.parallel);
        }
        for (KV_XCS_HEADER* h : {a, b, x}) kv_free_xcs_header(&h);
        KV_OB* o = (KV_OB*)c.crv;
        kv_delete(&o);
    }
    KV_OB* o = (KV_OB*)srf;
    kv_delete(&o);
}

// Circles through a sphere at two points of the net's own
// parametrisation, lines through a torus at one: between knot lines the
// crossings are answered with those parameters; with a crossing on a knot
// line (a joint of the net's arcs or the domain's edge) or a hair from one,
// in either direction, the pair is left to the span-by-span route.  The
// knots are read once per pair, so a circle's second crossing on a knot
// line tests what the first read.
TEST_F(XcsClosed, KnotLinesOfRevolvedNets)
{
    struct KNOTS {
        const char* name;
        Srf srf;
        int first;     // 1 the crossing at `a` comes first along the circle, 0 second
        double a[2];   // a crossing's parameters: knot spans from the domain's start
        double b[2];   // the circle's other crossing's (the torus takes a line)
        int closed;
        int driver = 1;  // 0: the driver's points are not checked
    };
    const KNOTS rows[] = {
        {"sphere, both between knot lines", SPHERE, 1, {0.4, 0.6}, {1.7, 0.45}, 1},
        {"sphere, the first on a knot line in u", SPHERE, 1, {1.0, 0.6}, {1.7, 0.45}, 0},
        {"sphere, the second on a knot line in u", SPHERE, 0, {1.0, 0.6}, {1.7, 0.45}, 0},
        {"sphere, the second a hair off a knot line in u", SPHERE, 0, {2.0 - 1e-7, 0.6}, {1.3, 0.45}, 0},
        {"sphere, the second on a knot line in v", SPHERE, 0, {0.4, 1.0}, {1.3, 0.45}, 0},
        {"sphere, the second on the domain's edge in u", SPHERE, 0, {0.0, 0.6}, {0.7, 0.45}, 0},
        {"torus, between knot lines", TORUS, 1, {2.3, 0.2}, {}, 1},
        {"torus, on a knot line in u", TORUS, 1, {1.0, 0.2}, {}, 0},
        {"torus, on a knot line in v", TORUS, 1, {0.3, 2.0}, {}, 0},
    };
    // The closed forms' answer (the crossings and their parameters in
    // order along the curve, or nothing), then the driver's points; the
    // curve is deleted.
    auto check = [](KV_SURFACE* srf, int closed, int driver, CURVE c, const Pts& want,
                    const std::vector<const double*>& uv) {
        ASSERT_NE(c.crv, nullptr);
        KV_XCS_HEADER* h = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
        EXPECT_EQ(kv_x_cs_closed(h), closed);
        if (closed) {
            EXPECT_EQ(match(ring_points(h), want, 1e-9), "");
            std::vector<KV_CSXD*> got;
            kv_ring_each(h->csxd0, [&](KV_CSXD* p) { got.push_back(p); return 0; });
            EXPECT_EQ(got.size(), uv.size());
            for (size_t k = 0; k < got.size() && k < uv.size(); ++k) {
                EXPECT_NEAR(got[k]->uv[0], uv[k][0], 1e-9);
                EXPECT_NEAR(got[k]->uv[1], uv[k][1], 1e-9);
            }
        } else {
            EXPECT_EQ(h->csxd0, nullptr);
        }
        kv_free_xcs_pts(&h->csxd0);
        int st = -1;
        kv_x_cs_eps(h, &st);
        EXPECT_EQ(st, 0);
        if (driver) {
            EXPECT_EQ(match(ring_points(h), want, 1e-7), "");
        }
        kv_free_xcs_header(&h);
        KV_OB* o = (KV_OB*)c.crv;
        kv_delete(&o);
    };
    for (const KNOTS& row : rows) {
        SCOPED_TRACE(row.name);
        KV_SURFACE* srf = make_srf(row.srf);
        ASSERT_NE(srf, nullptr);
        // The distinct knots of each direction, from the net.
        std::vector<double> knots[2];
        for (int dir = 0; dir < 2; ++dir)
            for (KV_SNODE* n = srf->node0; n; n = dir == 0 ? n->unext : n->vnext) {
                const double k = dir == 0 ? *n->u : *n->v;
                if (knots[dir].empty() || k > knots[dir].back()) knots[dir].push_back(k);
            }
        auto param = [&](const double* at, double* uv) {
            for (int dir = 0; dir < 2; ++dir) {
                const int i = std::min(int(at[dir]), int(knots[dir].size()) - 2);
                uv[dir] = knots[dir][i] + (at[dir] - i) * (knots[dir][i + 1] - knots[dir][i]);
            }
        };
        double uva[2], uvb[2], P[3], Q[3];
        param(row.a, uva);
        param(row.b, uvb);
        ASSERT_GE(kv_eval_srf_pt(uva[0], uva[1], srf, P), 0);
        ASSERT_GE(kv_eval_srf_pt(uvb[0], uvb[1], srf, Q), 0);
        if (row.srf == TORUS) {
            // Along the surface's normal at P, 0.3 either side.
            double S[3], Su[3], Sv[3], N[3];
            ASSERT_GE(kv_eval_srf_d1(uva[0], uva[1], srf, S, Su, Sv), 0);
            N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
            N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
            N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
            const double k = 0.3 / std::hypot(N[0], N[1], N[2]);
            CURVE c = line({P[0] - k * N[0], P[1] - k * N[1], P[2] - k * N[2]},
                           {P[0] + k * N[0], P[1] + k * N[1], P[2] + k * N[2]});
            check(srf, row.closed, row.driver, c, Pts{{P[0], P[1], P[2]}}, {uva});
            KV_OB* o = (KV_OB*)srf;
            kv_delete(&o);
            continue;
        }
        // The circle on the diameter PQ in the plane through P, Q and the
        // sphere's centre (the origin), crossing it at P and Q.  It turns
        // towards P first or second from 30 degrees behind its top, so
        // that the crossings sit 120 and 300 degrees on, off its joints.
        const double m[3] = {0.5 * (P[0] + Q[0]), 0.5 * (P[1] + Q[1]), 0.5 * (P[2] + Q[2])};
        const double r = 0.5 * std::hypot(Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]);
        double d[3], w[3], e[3];
        for (int k = 0; k < 3; ++k) d[k] = (Q[k] - P[k]) / (2 * r);
        for (int k = 0; k < 3; ++k) w[k] = m[k];
        const double wd = w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
        for (int k = 0; k < 3; ++k) e[k] = w[k] - wd * d[k];
        const double el = std::hypot(e[0], e[1], e[2]);
        ASSERT_GT(el, 1e-3);
        for (int k = 0; k < 3; ++k) e[k] /= el;
        // n = sgn (e x d) turns the top towards sgn d, that is towards Q.
        const double sgn = row.first ? -1 : 1;
        const V3 n = {sgn * (e[1] * d[2] - e[2] * d[1]), sgn * (e[2] * d[0] - e[0] * d[2]),
                      sgn * (e[0] * d[1] - e[1] * d[0])};
        V3 start(3);
        for (int k = 0; k < 3; ++k) start[k] = m[k] + r * (std::sqrt(0.75) * e[k] - sgn * 0.5 * d[k]);
        CURVE c = circle({m[0], m[1], m[2]}, n, r, start);
        check(srf, row.closed, row.driver, c, Pts{{P[0], P[1], P[2]}, {Q[0], Q[1], Q[2]}},
              row.first ? std::vector<const double*>{uva, uvb} : std::vector<const double*>{uvb, uva});
        KV_OB* o = (KV_OB*)srf;
        kv_delete(&o);
    }
}

}  // namespace xcs_closed_test

namespace xcs_closed_test {

// A cubic in power form, q[k][j] the coefficient of t^j in coordinate k,
// t in [0, 1].
struct CUBIC {
    double q[3][4];
};

V3 cubic_at(const CUBIC& c, double t, int d = 0)
{
    V3 X(3);
    for (int k = 0; k < 3; ++k) {
        const double* a = c.q[k];
        X[k] = d == 0   ? a[0] + t * (a[1] + t * (a[2] + t * a[3]))
               : d == 1 ? a[1] + t * (2 * a[2] + t * 3 * a[3])
                        : 2 * a[2] + 6 * t * a[3];
    }
    return X;
}

// The cubic P(s) + ... in s = t - t0, given by the coefficients of s^j
// along the vectors E[j] (E[0] the point at s = 0), in power form of t.
CUBIC shifted(double t0, const V3 (&E)[4])
{
    CUBIC c{};
    for (int k = 0; k < 3; ++k) {
        // (t - t0)^j expanded.
        const double b[4] = {E[0][k], E[1][k], E[2][k], E[3][k]};
        c.q[k][0] = b[0] - b[1] * t0 + b[2] * t0 * t0 - b[3] * t0 * t0 * t0;
        c.q[k][1] = b[1] - 2 * b[2] * t0 + 3 * b[3] * t0 * t0;
        c.q[k][2] = b[2] - 3 * b[3] * t0;
        c.q[k][3] = b[3];
    }
    return c;
}

// The cubic as a spline of four equal spans (the middle knot doubled when
// asked): its control points are the blossom at the triples of
// neighbouring knots.
KV_CURVE* cubic_spline(const CUBIC& c, bool doubled = false)
{
    std::vector<double> full = {0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1};
    if (doubled) full.insert(full.begin() + 5, 0.5);
    std::vector<double> pts;
    for (size_t i = 0; i + 4 < full.size(); ++i) {
        const double u1 = full[i + 1], u2 = full[i + 2], u3 = full[i + 3];
        for (int k = 0; k < 3; ++k) {
            const double* a = c.q[k];
            pts.push_back(a[0] + a[1] * (u1 + u2 + u3) / 3 + a[2] * (u1 * u2 + u1 * u3 + u2 * u3) / 3 +
                          a[3] * u1 * u2 * u3);
        }
    }
    return kv_crv_from_bs(kvtest::make_spline(3, 3, {full.begin() + 1, full.end() - 1}, pts));
}

// Distance of X from the cubic: the nearest of dense samples, then Newton
// on (C - X) . C'.
double off_cubic(const CUBIC& c, const double* X)
{
    auto d2 = [&](double t) {
        const V3 C = cubic_at(c, t);
        return std::pow(C[0] - X[0], 2) + std::pow(C[1] - X[1], 2) + std::pow(C[2] - X[2], 2);
    };
    double best = 0;
    for (int i = 1; i <= 2000; ++i)
        if (d2(i / 2000.0) < d2(best)) best = i / 2000.0;
    for (int it = 0; it < 30; ++it) {
        const V3 C = cubic_at(c, best), D = cubic_at(c, best, 1), E = cubic_at(c, best, 2);
        double f = 0, df = 0;
        for (int k = 0; k < 3; ++k) {
            f += (C[k] - X[k]) * D[k];
            df += D[k] * D[k] + (C[k] - X[k]) * E[k];
        }
        if (!(df > 0)) break;
        best = std::fmin(1.0, std::fmax(0.0, best - f / df));
    }
    return std::sqrt(d2(best));
}

// The sign changes of the surface's implicit function along the cubic,
// sampled densely and bisected.
Pts sampled_crossings(Srf s, const CUBIC& c)
{
    auto g = [&](double t) { return implicit(s, cubic_at(c, t).data()); };
    Pts out;
    const int n = 4000;
    double ta = 0, ga = g(0);
    for (int i = 1; i <= n; ++i) {
        const double tb = double(i) / n, gb = g(tb);
        if ((ga < 0) != (gb < 0)) {
            double a = ta, b = tb;
            for (int k = 0; k < 60; ++k) {
                const double m = 0.5 * (a + b);
                ((g(m) < 0) == (ga < 0) ? a : b) = m;
            }
            out.push_back(cubic_at(c, 0.5 * (a + b)));
        }
        ta = tb;
        ga = gb;
    }
    return out;
}

// Unit vectors out of the sphere at a point of it, and two across.
V3 unit(V3 a)
{
    const double l = std::hypot(a[0], a[1], a[2]);
    return {a[0] / l, a[1] / l, a[2] / l};
}

V3 cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

V3 scaled(double s, const V3& a)
{
    return {s * a[0], s * a[1], s * a[2]};
}

// A cubic through the sphere's point P (|P| = 2) at t0, leaving it
// outwards at speed 1.5 (the sphere's function then grows as 6 s +
// O(s^2), one crossing on the curve) with a sideways bend along w and its
// cube along w too: |C|^2 = (2 + 1.5 s)^2 + (0.5 s^2 + 0.3 s^3)^2.
CUBIC through_sphere(const V3& P, double t0, const V3& across)
{
    const V3 n = unit(P), w = unit(cross(n, across));
    return shifted(t0, {P, scaled(1.5, n), scaled(0.5, w), scaled(0.3, w)});
}

// A cubic touching the sphere at P (|P| = 2) at t0 from outside:
// |C|^2 = 4 (1 + s^2 / 2)^2 + (2 s + 0.5 s^3)^2.
CUBIC touching_sphere(const V3& P, double t0, const V3& across)
{
    const V3 n = unit(P), d = unit(cross(n, across));
    return shifted(t0, {P, scaled(2, d), scaled(0.5, P), scaled(0.5, d)});
}

// A cubic along the sphere's great circle through P (|P| = 2) at t0
// (its Taylor cubic, a little inside it away from P) drifting out at
// 3e-4 of its speed of 2: out through P and back 0.15 further on, both
// crossings at an angle below 1e-3 with the curve 2e-5 out between them.
CUBIC grazing_sphere(const V3& P, double t0, const V3& across)
{
    const V3 n = unit(P), d = unit(cross(n, across));
    V3 E1(3);
    for (int k = 0; k < 3; ++k) E1[k] = 2 * d[k] + 3e-4 * n[k];
    return shifted(t0, {P, E1, scaled(-0.5, P), scaled(-1 / 3.0, d)});
}

struct CUBIC_ROW {
    const char* name;
    Srf srf;
    CUBIC (*curve)();
    Pts (*want)();  // null: the sampled sign changes
    int closed;
    double tol;  // on the points
    bool doubled = false;  // the middle knot doubled (an empty span there)
};

// x = -3 + 6t, y = 0.5 + t^2 over the plane z = 0, z a cubic in t.
CUBIC over_plane(double z0, double z1, double z2, double z3)
{
    return {{{-3, 6, 0, 0}, {0.5, 0, 1, 0}, {z0, z1, z2, z3}}};
}

V3 on_plane(double t)
{
    return {-3 + 6 * t, 0.5 + t * t, 0};
}

// The sphere (radius 2 about the origin) is turned about the x axis: its
// poles are (+-2, 0, 0) and its seam the half circle z = 0, y > 0.
const V3 kSeamPt = {-1, std::sqrt(3.0), 0};
const V3 kKnotPt = {1.2, 1.6 * std::cos(0.7), 1.6 * std::sin(0.7)};

const CUBIC_ROW kCubicRows[] = {
    // z = 8 (t - 0.1)(t - 0.4)(t - 0.85)
    {"cubic crossing the plane three times", PLANE, [] { return over_plane(-0.272, 3.72, -10.8, 8); },
     [] { return Pts{on_plane(0.1), on_plane(0.4), on_plane(0.85)}; }, 1, 1e-9},
    // z = 40 (t - 0.3)(t - 0.45): both crossings in one span, its
    // nearest approach between them.
    {"cubic crossing the plane twice within a span", PLANE, [] { return over_plane(5.4, -30, 40, 0); },
     [] { return Pts{on_plane(0.3), on_plane(0.45)}; }, 1, 1e-9},
    // z = 2 (t - 0.6)^2 (t + 0.5)
    {"cubic touching the plane", PLANE, [] { return over_plane(0.36, -0.48, -1.4, 2); },
     [] { return Pts{on_plane(0.6)}; }, 0, 1e-6},
    // z = 2 (t - 0.5)(t + 1): across at the middle knot.
    {"cubic crossing the plane at a knot", PLANE, [] { return over_plane(-1, 1, 2, 0); },
     [] { return Pts{on_plane(0.5)}; }, 0, 1e-9},
    // z = t (2 - t)
    {"cubic starting on the plane", PLANE, [] { return over_plane(0, 2, -1, 0); },
     [] { return Pts{on_plane(0)}; }, 0, 1e-9},
    // The same within a unit of x: crossings close enough for the span
    // route's pruning to weigh, which keeps them (the curve stands off
    // between them).
    {"cubic crossing the plane three times close together", PLANE,
     [] { return CUBIC{{{-0.5, 1, 0, 0}, {0.5, 0, 1, 0}, {-0.272, 3.72, -10.8, 8}}}; },
     [] {
         Pts p;
         for (double t : {0.1, 0.4, 0.85}) p.push_back({-0.5 + t, 0.5 + t * t, 0});
         return p;
     },
     1, 1e-9},
    {"cubic over the plane", PLANE, [] { return over_plane(0.5, 0, 0, 1); }, [] { return Pts{}; }, 1, 1e-9},
    // x = -3 + 6t, y = 0.3, z = 2.4 - 30 s^2 + 8 s^3, s = t - 0.5: in,
    // out over the top, in again and out.
    {"cubic crossing the sphere four times", SPHERE,
     [] { return CUBIC{{{-3, 6, 0, 0}, {0.3, 0, 0, 0}, {-6.1, 36, -42, 8}}}; }, nullptr, 1, 1e-9},
    {"the same with its middle knot doubled", SPHERE,
     [] { return CUBIC{{{-3, 6, 0, 0}, {0.3, 0, 0, 0}, {-6.1, 36, -42, 8}}}; }, nullptr, 1, 1e-9, true},
    {"the same about the off-centre sphere's centre", OFF_SPHERE,
     [] { return CUBIC{{{-2, 6, 0, 0}, {0.8, 0, 0, 0}, {-6.1, 36, -42, 8}}}; }, nullptr, 1, 1e-9},
    {"cubic crossing the sphere twice", SPHERE,
     [] { return CUBIC{{{-3, 6, 0, 0}, {0.3, 0, 0, 0}, {1.5, -7.5, 7.5, -1.5}}}; }, nullptr, 1, 1e-9},
    // x = s, y = 0.3, z = 2.1 - 4 s^2 + 0.5 s^3, s = t - 0.5: in and out
    // through the top, 0.36 apart.
    {"cubic dipping out through the sphere's top", SPHERE,
     [] { return CUBIC{{{-0.5, 1, 0, 0}, {0.3, 0, 0, 0}, {1.0375, 4.375, -4.75, 0.5}}}; }, nullptr, 1, 1e-9},
    {"cubic touching the sphere", SPHERE, [] { return touching_sphere(touch(), 0.4, {0, 0, 1}); },
     [] { return Pts{touch()}; }, 0, 1e-6},
    {"cubic grazing out of the sphere and back", SPHERE, [] { return grazing_sphere(touch(), 0.3, {0, 0, 1}); },
     nullptr, 0, 1e-7},
    {"cubic through the sphere's pole", SPHERE, [] { return through_sphere({2, 0, 0}, 0.4, {0, 1, 0.3}); },
     [] { return Pts{{2, 0, 0}}; }, 0, 1e-9},
    {"cubic through the sphere's seam", SPHERE, [] { return through_sphere(kSeamPt, 0.4, {0, 0, 1}); },
     [] { return Pts{kSeamPt}; }, 0, 1e-9},
    {"cubic through the sphere at a knot", SPHERE, [] { return through_sphere(kKnotPt, 0.5, {0, 0, 1}); },
     [] { return Pts{kKnotPt}; }, 0, 1e-9},
    {"cubic past the sphere", SPHERE,
     [] { return CUBIC{{{-2.5, 5, 0, 0}, {2.3, 0, 0, 0}, {-0.2, 0, 0, 0.5}}}; }, [] { return Pts{}; }, 1,
     1e-9},
};

// Cubics of four spans: the driver's points against the crossings worked
// out by hand or sampled densely, and which pairs the closed forms answer
// (crossings at knots, at the curve's end, at a touch, at the sphere's
// pole and seam are left to the span-by-span route); where they answer,
// the records match that route's field by field.
TEST_F(XcsClosed, CubicsOfTheTable)
{
    for (const CUBIC_ROW& row : kCubicRows) {
        SCOPED_TRACE(row.name);
        KV_SURFACE* srf = make_srf(row.srf);
        const CUBIC q = row.curve();
        KV_CURVE* crv = cubic_spline(q, row.doubled);
        ASSERT_NE(srf, nullptr);
        ASSERT_NE(crv, nullptr);
        // The spline is the cubic.
        for (int i = 0; i <= 40; ++i) {
            double X[3];
            ASSERT_GE(kv_eval_crv_pt(i / 40.0, (KV_OB*)crv, X), 0);
            const V3 C = cubic_at(q, i / 40.0);
            ASSERT_LT(std::hypot(X[0] - C[0], X[1] - C[1], X[2] - C[2]), 1e-12);
        }
        const Pts want = row.want ? row.want() : sampled_crossings(row.srf, q);
        if (!row.want) {
            ASSERT_GE(want.size(), 2u);
        }
        KV_XCS_HEADER* x = kv_bld_xcs_header((KV_OB*)crv, srf, 1e-6, nullptr);
        EXPECT_EQ(kv_x_cs_closed(x), row.closed);
        KV_XCS_HEADER* a = kv_bld_xcs_header((KV_OB*)crv, srf, 1e-6, nullptr);
        KV_XCS_HEADER* b = kv_bld_xcs_header((KV_OB*)crv, srf, 1e-6, nullptr);
        int st = -1, failed = -1;
        kv_x_cs_eps(a, &st);
        kv_x_cs_bs_spans(crv->bs0, b, &failed);
        kv_xcs_mark_crv_ends(b);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(failed, 0);
        const Pts got = ring_points(a);
        EXPECT_EQ(match(got, want, row.tol), "");
        for (const V3& g : got) {
            EXPECT_LT(std::fabs(implicit(row.srf, g.data())), 1e-6);
            EXPECT_LT(off_cubic(q, g.data()), 1e-9);
        }
        std::vector<KV_CSXD*> pa, pb;
        kv_ring_each(a->csxd0, [&](KV_CSXD* p) { pa.push_back(p); return 0; });
        kv_ring_each(b->csxd0, [&](KV_CSXD* p) { pb.push_back(p); return 0; });
        ASSERT_EQ(pa.size(), pb.size());
        for (size_t k = 0; k < pa.size(); ++k) {
            const KV_CSXD& p = *pa[k];
            const KV_CSXD& r = *pb[k];
            EXPECT_NEAR(p.t, r.t, 1e-9);
            EXPECT_NEAR(p.uv[0], r.uv[0], 1e-9);
            EXPECT_NEAR(p.uv[1], r.uv[1], 1e-9);
            EXPECT_EQ(p.at_t_knot, r.at_t_knot);
            EXPECT_EQ(p.at_u_knot, r.at_u_knot);
            EXPECT_EQ(p.at_v_knot, r.at_v_knot);
            EXPECT_EQ(p.parallel, r.parallel);
            EXPECT_EQ(p.md_S_to_C, r.md_S_to_C);
            EXPECT_EQ(p.from, r.from);
            EXPECT_EQ(p.to, r.to);
            // Where the closed forms answer, every crossing runs from one
            // side to the other.
            if (row.closed) {
                EXPECT_EQ(p.from, -p.to);
                EXPECT_TRUE(p.from == 1 || p.from == -1);
            }
        }
        for (KV_XCS_HEADER* h : {a, b, x}) kv_free_xcs_header(&h);
        KV_OB* o = (KV_OB*)crv;
        kv_delete(&o);
        o = (KV_OB*)srf;
        kv_delete(&o);
    }
}

}  // namespace xcs_closed_test

namespace xcs_closed_test {

// The crossings of a curve given by its own closed form p(x), x in [0, 1]:
// sign changes of the surface's implicit function on a fine grid, refined
// by bisection.
Pts sampled_crossings(Srf s, const std::function<V3(double)>& p)
{
    Pts out;
    const int n = 4000;
    double xa = 0, ga = implicit(s, p(0).data());
    for (int i = 1; i <= n; ++i) {
        const double xb = double(i) / n, gb = implicit(s, p(xb).data());
        if ((ga < 0) != (gb < 0)) {
            double a = xa, b = xb;
            for (int k = 0; k < 60; ++k) {
                const double m = 0.5 * (a + b);
                ((implicit(s, p(m).data()) < 0) == (ga < 0) ? a : b) = m;
            }
            out.push_back(p(0.5 * (a + b)));
        }
        xa = xb;
        ga = gb;
    }
    return out;
}

// Lines about the torus's tube (just over and under its slab, through the
// hole, past the rim, and across each of these bounds) and circles about
// the plane and the sphere whose segments sit near or far from them: the
// driver finds every sampled crossing and nothing else, whether the closed
// forms pass a line or segment by without its roots or solve it.
TEST_F(XcsClosed, ClearSegmentsKeepEveryCrossing)
{
    struct LINE_ROW {
        const char* name;
        V3 a, b;
        int closed;  // 1 the closed forms answer
    };
    const LINE_ROW lines[] = {
        {"over the slab, level", {-5, 0.3, 1.05}, {5, 0.3, 1.05}, 1},
        {"under the slab, slanted", {-5, -1, -1.5}, {5, 2, -1.1}, 1},
        {"into the slab over the tube", {-5, 0.3, 1.6}, {5, 0.3, 0.4}, 1},
        {"through the hole, slanted in the slab", {-1.5, 0.2, -0.9}, {1.5, 0.4, 0.9}, 1},
        {"from the hole into the tube", {0.2, 0.1, -2}, {2.8, 0.2, 0}, 1},
        {"along the hole's wall inside it", {1.9, -3, -0.5}, {1.9, 3, 0.5}, 1},
        {"across the hole's wall", {2.1, -3, -0.2}, {2.1, 3, 0.3}, 1},
        {"past the rim", {4.1, -5, -0.5}, {4.1, 5, 0.5}, 1},
        {"inside the rim, level", {-5, 3.9, 0.15}, {5, 3.9, 0.15}, 1},
        {"inside the rim, slanted", {-5, 3.8, -0.3}, {5, 3.8, 0.2}, 1},
        {"down through the tube", {3, 0.1, -2}, {3.05, 0.1, 2}, 1},
        {"steep past the rim", {4.3, 0, -3}, {4.2, 0.5, 3}, 1},
    };
    int crossings = 0;
    // About the torus at the origin and one moved off it.
    for (Srf kind : {TORUS, OFF_TORUS}) {
    KV_SURFACE* tor = make_srf(kind);
    ASSERT_NE(tor, nullptr);
    const V3 shift = kind == TORUS ? V3{0, 0, 0} : V3{0.5, -0.3, 0.2};
    for (const LINE_ROW& row0 : lines) {
        SCOPED_TRACE(std::string(row0.name) + (kind == TORUS ? "" : ", moved"));
        LINE_ROW row = row0;
        for (int k = 0; k < 3; ++k) row.a[k] += shift[k], row.b[k] += shift[k];
        CURVE c = line(row.a, row.b);
        ASSERT_NE(c.crv, nullptr);
        const Pts want = sampled_crossings(kind, [&](double x) {
            return V3{row.a[0] + x * (row.b[0] - row.a[0]), row.a[1] + x * (row.b[1] - row.a[1]),
                      row.a[2] + x * (row.b[2] - row.a[2])};
        });
        crossings += int(want.size());
        KV_XCS_HEADER* h = kv_bld_xcs_header((KV_OB*)c.crv, tor, 1e-6, nullptr);
        EXPECT_EQ(kv_x_cs_closed(h), row.closed);
        EXPECT_EQ(match(ring_points(h), want, 1e-7), "");
        kv_free_xcs_pts(&h->csxd0);
        int st = -1;
        kv_x_cs_eps(h, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(match(ring_points(h), want, 1e-7), "");
        kv_free_xcs_header(&h);
        KV_OB* o = (KV_OB*)c.crv;
        kv_delete(&o);
    }
    KV_OB* o = (KV_OB*)tor;
    kv_delete(&o);
    }
    // The table crosses the tube as well as passing it.
    EXPECT_GT(crossings, 16);

    // Pairs that come within the margin (4 (eps + tol)) of the surface
    // without crossing it are the span route's, never passed by as clear:
    // a line 1e-6 over the tube's top, circles 1e-6 off the sphere and
    // over the plane, a circle of the sphere's own.
    {
        KV_SURFACE* s[3] = {make_srf(TORUS), make_srf(SPHERE), make_srf(PLANE)};
        const double e = 1e-6, lat = 0.6, rl = 2 * std::cos(lat), zl = 2 * std::sin(lat);
        struct NEAR_ROW {
            const char* name;
            int srf;
            CURVE c;
        } near[] = {
            {"line over the tube's top", 0, line({-5, 0.3, 1 + e}, {5, 0.3, 1 + e})},
            {"circle just outside the sphere", 1,
             circle({0, 0, zl}, {0, 0, 1}, rl + e, {1, 0.5, zl})},
            {"circle just inside the sphere", 1,
             circle({0, 0, zl}, {0, 0, 1}, rl - e, {1, 0.5, zl})},
            {"circle on the sphere", 1, circle({0, 0, zl}, {0, 0, 1}, rl, {1, 0.5, zl})},
            {"circle just over the plane", 2, circle({0.5, 0.2, e}, {0, 0, 1}, 1.5, {1, 0.2, e})},
            {"circle just under the plane", 2, circle({0.5, 0.2, -e}, {0, 0, 1}, 1.5, {1, 0.2, -e})},
        };
        for (NEAR_ROW& row : near) {
            SCOPED_TRACE(row.name);
            ASSERT_NE(row.c.crv, nullptr);
            KV_XCS_HEADER* h = kv_bld_xcs_header((KV_OB*)row.c.crv, s[row.srf], 1e-6, nullptr);
            EXPECT_EQ(kv_x_cs_closed(h), 0);
            EXPECT_EQ(h->csxd0, nullptr);
            kv_free_xcs_header(&h);
            KV_OB* o = (KV_OB*)row.c.crv;
            kv_delete(&o);
        }
        for (KV_SURFACE* x : s) {
            KV_OB* o = (KV_OB*)x;
            kv_delete(&o);
        }
    }

    // Circles: random ones about the spheres and across the plane.
    std::mt19937 g(1108);
    std::uniform_real_distribution<double> u(-1, 1);
    int taken = 0, circles = 0;
    for (Srf s : {PLANE, SPHERE, OFF_SPHERE}) {
        KV_SURFACE* srf = make_srf(s);
        ASSERT_NE(srf, nullptr);
        const V3 at = s == OFF_SPHERE ? V3{1, 0.5, 0} : V3{0, 0, 0};
        for (int i = 0; i < 24; ++i) {
            const V3 ctr = {at[0] + 0.6 * u(g), at[1] + 0.6 * u(g), s == PLANE ? 0.8 * u(g) : 0.6 * u(g)};
            V3 n = {s == PLANE ? 1.0 : 0.8 * u(g), 0.8 * u(g), s == PLANE ? 0.4 * u(g) : 1.0};
            const double r = (s == PLANE ? 1.2 : 1.6) + 0.8 * u(g);
            const V3 start = {ctr[0] + u(g), ctr[1] + u(g), ctr[2] + u(g)};
            CURVE c = circle(ctr, n, r, start);
            SCOPED_TRACE(std::to_string(s) + "/" + std::to_string(i));
            ASSERT_NE(c.crv, nullptr);
            // The circle's own frame: X towards start, Y = n x X.
            const double nl = std::hypot(n[0], n[1], n[2]);
            for (double& x : n) x /= nl;
            V3 X(3), Y(3);
            double h0 = 0;
            for (int k = 0; k < 3; ++k) h0 += (start[k] - ctr[k]) * n[k];
            for (int k = 0; k < 3; ++k) X[k] = start[k] - ctr[k] - h0 * n[k];
            const double xl = std::hypot(X[0], X[1], X[2]);
            for (double& x : X) x /= xl;
            Y = {n[1] * X[2] - n[2] * X[1], n[2] * X[0] - n[0] * X[2], n[0] * X[1] - n[1] * X[0]};
            const Pts want = sampled_crossings(s, [&](double x) {
                const double a = 2 * M_PI * x;
                return V3{ctr[0] + r * (std::cos(a) * X[0] + std::sin(a) * Y[0]),
                          ctr[1] + r * (std::cos(a) * X[1] + std::sin(a) * Y[1]),
                          ctr[2] + r * (std::cos(a) * X[2] + std::sin(a) * Y[2])};
            });
            KV_XCS_HEADER* h = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
            const int closed = kv_x_cs_closed(h);
            taken += closed;
            ++circles;
            if (closed) {
                EXPECT_EQ(match(ring_points(h), want, 1e-7), "");
            }
            kv_free_xcs_pts(&h->csxd0);
            int st = -1;
            kv_x_cs_eps(h, &st);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(match(ring_points(h), want, 1e-7), "");
            kv_free_xcs_header(&h);
            KV_OB* o = (KV_OB*)c.crv;
            kv_delete(&o);
        }
        KV_OB* o = (KV_OB*)srf;
        kv_delete(&o);
    }
    EXPECT_GT(taken, circles / 2);
}

}  // namespace xcs_closed_test

namespace xcs_closed_test {

// A chain of circular arcs in the plane y = y0, drawn as a pen would: each
// arc turns the heading by its sweep (left when positive) on its radius.
struct TURN {
    double r, sweep;  // sweep in degrees, at most a quarter turn either way
};

struct ARC {
    double cx, cz, r, a0, sweep;  // centre in the plane, angles in radians
};

std::vector<ARC> pen_arcs(double x, double z, double heading, const std::vector<TURN>& turns)
{
    std::vector<ARC> out;
    double th = heading * M_PI / 180;
    for (const TURN& t : turns) {
        const double s = t.sweep * M_PI / 180, side = s > 0 ? 1.0 : -1.0;
        // The centre lies to the side the pen turns to.
        const double cx = x - side * t.r * std::sin(th), cz = z + side * t.r * std::cos(th);
        const double a0 = std::atan2(z - cz, x - cx);
        out.push_back({cx, cz, t.r, a0, s});
        x = cx + t.r * std::cos(a0 + s);
        z = cz + t.r * std::sin(a0 + s);
        th += s;
    }
    return out;
}

V3 arc_at(const ARC& a, double y0, double u)
{
    const double p = a.a0 + u * a.sweep;
    return {a.cx + a.r * std::cos(p), y0, a.cz + a.r * std::sin(p)};
}

// The rational quadratic chain of the arcs: one segment each, its shoulder
// where the end tangents meet, weighted by the cosine of the half sweep.
KV_CURVE* arc_chain(const std::vector<ARC>& arcs, double y0)
{
    const int k = int(arcs.size());
    std::vector<double> w, knots;
    std::vector<std::array<double, 3>> pts;
    const V3 P0 = arc_at(arcs[0], y0, 0);
    pts.push_back({P0[0], P0[1], P0[2]});
    for (int i = 0; i < k; ++i) {
        const ARC& a = arcs[size_t(i)];
        const double h = 0.5 * a.sweep, m = a.a0 + h, d = a.r / std::cos(h);
        pts.push_back({a.cx + d * std::cos(m), y0, a.cz + d * std::sin(m)});
        const V3 E = arc_at(a, y0, 1);
        pts.push_back({E[0], E[1], E[2]});
        w.push_back(std::cos(h));
        knots.push_back(i + 1);
    }
    KV_SPLINE* bs = kv_bs_conic_chain(k, reinterpret_cast<const double(*)[3]>(pts.data()), w.data(),
                                      0.0, knots.data(), 3, KV_BS_GENERAL, 0);
    return bs ? kv_crv_from_bs(bs) : nullptr;
}

// Chains whose arcs differ in radius, in sweep or only in centre (a turn
// one way, then the same turn the other way), and whole circles of equal
// segments, across the plane and the sphere: the closed forms find the
// crossings that dense sampling of the arcs finds, the span route agrees,
// and a segment never answers with the frame of the one before it.
TEST_F(XcsClosed, ArcChainsOfMixedSegments)
{
    struct CHAIN_ROW {
        const char* name;
        Srf srf;
        double y0, x, z, heading;
        std::vector<TURN> turns;
        int crossings;
    };
    const CHAIN_ROW rows[] = {
        {"small arc into a large one, across the plane", PLANE, 0.4, -3, -0.2, 80,
         {{0.6, -70}, {2.5, -60}, {2.5, -30}}, 2},
        {"the same turn right then left, across the plane", PLANE, -0.3, -3, -0.1, 40,
         {{1.0, -90}, {1.0, 90}, {1.0, 90}}, 3},
        {"one circle in quarter and sixth turns, across the plane", PLANE, 0.2, -0.5, -1.1, 0,
         {{1.6, 90}, {1.6, 60}, {1.6, 60}, {1.6, 90}, {1.6, 60}}, 2},
        {"tight turns into a wide one, across the plane", PLANE, 1.0, -3, 0.2, -20,
         {{0.3, -90}, {0.3, 90}, {3.0, 45}, {0.5, 90}}, 2},
        {"small arc into a large one, through the sphere", SPHERE, 0.3, -2, 1.0, 10,
         {{0.8, -50}, {3.5, -40}, {1.2, 80}}, 2},
        {"the same turn left then right, through the sphere", SPHERE, 0.5, -2, 0.7, 10,
         {{1.2, 60}, {1.2, -60}, {1.2, -90}, {1.2, 90}}, 4},
        {"one circle in unequal turns, through the sphere", SPHERE, -0.4, 0.3, -1.2, 0,
         {{1.9, 90}, {1.9, 45}, {1.9, 45}, {1.9, 90}, {1.9, 90}}, 2},
        {"one circle in sixteen equal turns, the longest chain taken", PLANE, 0.2, -0.5, -1.1, 0,
         std::vector<TURN>(16, TURN{1.5, 22.5}), 2},
    };
    for (const CHAIN_ROW& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<ARC> arcs = pen_arcs(row.x, row.z, row.heading, row.turns);
        const int k = int(arcs.size());
        const Pts want = sampled_crossings(row.srf, [&](double x) {
            const int i = std::min(k - 1, int(x * k));
            return arc_at(arcs[size_t(i)], row.y0, x * k - i);
        });
        EXPECT_EQ(int(want.size()), row.crossings);
        KV_CURVE* crv = arc_chain(arcs, row.y0);
        ASSERT_NE(crv, nullptr);
        KV_SURFACE* srf = make_srf(row.srf);
        ASSERT_NE(srf, nullptr);
        KV_XCS_HEADER* h = kv_bld_xcs_header((KV_OB*)crv, srf, 1e-6, nullptr);
        EXPECT_EQ(kv_x_cs_closed(h), 1);
        EXPECT_EQ(match(ring_points(h), want, 1e-7), "");
        kv_free_xcs_pts(&h->csxd0);
        int st = -1;
        kv_x_cs_eps(h, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(match(ring_points(h), want, 1e-7), "");
        kv_free_xcs_header(&h);
        KV_OB* o = (KV_OB*)crv;
        kv_delete(&o);
        o = (KV_OB*)srf;
        kv_delete(&o);
    }
}

// An arc's two close crossings, answered by the closed forms: the records
// field by field as the span-by-span route makes them.
TEST_F(XcsClosed, CloseCrossingsOfAnArcAsTheSpanRouteMakesThem)
{
    const struct {
        const char* name;
        Srf srf;
        CURVE (*curve)();
    } rows[] = {
        {"circle dipping through the plane", PLANE, close_plane_dip},
        {"circle dipping into the sphere", SPHERE, close_sphere_dip},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KV_SURFACE* srf = make_srf(row.srf);
        CURVE c = row.curve();
        ASSERT_NE(srf, nullptr);
        ASSERT_NE(c.crv, nullptr);
        KV_XCS_HEADER* a = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
        KV_XCS_HEADER* b = kv_bld_xcs_header((KV_OB*)c.crv, srf, 1e-6, nullptr);
        EXPECT_EQ(kv_x_cs_closed(a), 1);
        kv_xcs_mark_crv_ends(a);
        int failed = -1;
        kv_x_cs_bs_spans(c.crv->bs0, b, &failed);
        kv_xcs_mark_crv_ends(b);
        EXPECT_EQ(failed, 0);
        std::vector<KV_CSXD*> pa, pb;
        kv_ring_each(a->csxd0, [&](KV_CSXD* p) { pa.push_back(p); return 0; });
        kv_ring_each(b->csxd0, [&](KV_CSXD* p) { pb.push_back(p); return 0; });
        ASSERT_EQ(pa.size(), 2u);
        ASSERT_EQ(pb.size(), 2u);
        expect_same_records(pa, pb);
        for (KV_XCS_HEADER* h : {a, b}) kv_free_xcs_header(&h);
        KV_OB* o = (KV_OB*)c.crv;
        kv_delete(&o);
        o = (KV_OB*)srf;
        kv_delete(&o);
    }
}

}  // namespace xcs_closed_test
