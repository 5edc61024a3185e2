// seam_sweep.h: the seam, pole and apex sweep: pairs of analytic solids as
// the kernel builds them, each turned about its own axis (which moves its
// seam) and moved off-centre, with the length of the curves where the two
// boundaries meet computed here from the geometry alone.  Shared by the
// face-face tests, the Boolean tests and the sweep's benchmark, so it holds
// no test framework and nothing but kernel calls to build the solids.
//
// A case is two Solid descriptions and the expected length; build() makes
// each solid, sweep() generates the cases, expected_length() is the oracle
// and sdf() the distance both use.
//
// In its own frame every solid has its axis along z:
//   Cylinder     radius a, z in [-b/2, b/2] (kv_cylinder, capped)
//   Cone         radius a at z = 0, b at z = c, b = 0 an apex (kv_cone, capped)
//   Ball         radius a about the origin (kv_sphere_shell: two faces, no pole)
//   PolarSphere  radius a about the origin, poles on z (kv_srf_sphere's natural face)
//   Torus        tube centre at radius a, tube radius b about z (kv_torus)
//   Box          a x b x c about the origin (kv_block_corner_diag)
// It is turned by `spin` degrees about its own z axis, then taken into the
// world by `rot` (columns: where its own x, y, z go) and `at` (where its own
// origin goes).
//
// The oracle: where one solid is a cylinder whose side meets the other's
// boundary the same number of times along each of its rulings, the curves
// are those crossings followed round the cylinder (roots of the other's
// distance along each ruling, the chords summed on 2048 and 4096 rulings and
// extrapolated); the Steinmetz and Viviani curves by the trapezoid rule on
// their closed forms (periodic, so it converges fast); two spheres' circle;
// the two rulings and the chord a plane through a cone's apex cuts.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/kv_types.h"

namespace seamsweep {

enum class Shape { Cylinder, Cone, Ball, PolarSphere, Torus, Box };

struct Solid {
    Shape shape = Shape::Cylinder;
    double a = 0, b = 0, c = 0;
    double spin = 0;  // degrees about its own z axis
    double rot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // rot[i][j]: world i of own axis j
    double at[3] = {0, 0, 0};
};

struct Case {
    std::string name;  // pair, configuration, turns
    std::string pair;  // the oracle's key: see expected_length
    Solid a, b;
    double length = 0;  // total length of the curves where the boundaries meet
};

// A case prints as its name (test frameworks print rows through this).
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Frames.

// World point of a point in the solid's own frame (spin included).
inline void to_world(const Solid& s, const double* p, double* w)
{
    const double t = s.spin * kPi / 180, ct = std::cos(t), st = std::sin(t);
    const double q[3] = {ct * p[0] - st * p[1], st * p[0] + ct * p[1], p[2]};
    for (int i = 0; i < 3; ++i) w[i] = s.at[i] + s.rot[i][0] * q[0] + s.rot[i][1] * q[1] + s.rot[i][2] * q[2];
}

// The solid's own frame of a world point.
inline void to_own(const Solid& s, const double* w, double* p)
{
    double d[3] = {w[0] - s.at[0], w[1] - s.at[1], w[2] - s.at[2]}, q[3];
    for (int j = 0; j < 3; ++j) q[j] = s.rot[0][j] * d[0] + s.rot[1][j] * d[1] + s.rot[2][j] * d[2];
    const double t = s.spin * kPi / 180, ct = std::cos(t), st = std::sin(t);
    p[0] = ct * q[0] + st * q[1];
    p[1] = -st * q[0] + ct * q[1];
    p[2] = q[2];
}

// rot with its own z along unit(z) and its own x along the part of x
// across z (x need not be unit or across z, only not along it).
inline void set_axes(Solid& s, const double* z, const double* x)
{
    double Z[3] = {z[0], z[1], z[2]};
    double n = std::sqrt(Z[0] * Z[0] + Z[1] * Z[1] + Z[2] * Z[2]);
    for (double& v : Z) v /= n;
    const double d = x[0] * Z[0] + x[1] * Z[1] + x[2] * Z[2];
    double X[3] = {x[0] - d * Z[0], x[1] - d * Z[1], x[2] - d * Z[2]};
    n = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
    for (double& v : X) v /= n;
    const double Y[3] = {Z[1] * X[2] - Z[2] * X[1], Z[2] * X[0] - Z[0] * X[2], Z[0] * X[1] - Z[1] * X[0]};
    for (int i = 0; i < 3; ++i) {
        s.rot[i][0] = X[i];
        s.rot[i][1] = Y[i];
        s.rot[i][2] = Z[i];
    }
}

// ---------------------------------------------------------------------------
// Building.

// The solid as a closed shell, or null: the kernel's primitive in its own
// frame, kv_rotate about its z axis, kv_transform_4x4 into the world.
inline KV_SHELL* build(const Solid& s)
{
    KV_OB* ob = nullptr;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    switch (s.shape) {
    case Shape::Cylinder: {
        const double P[3] = {0, 0, -s.b / 2}, Q[3] = {0, 0, s.b / 2};
        if (kv_cylinder(P, Q, s.a, 1, &ob) != 0) ob = nullptr;
        break;
    }
    case Shape::Cone: {
        const double P[3] = {0, 0, 0}, Q[3] = {0, 0, s.c};
        if (kv_cone(P, Q, s.a, s.b, 1, &ob) != 0) ob = nullptr;
        break;
    }
    case Shape::Ball: ob = reinterpret_cast<KV_OB*>(kv_sphere_shell(O, s.a)); break;
    case Shape::PolarSphere: {
        int st = 0;
        KV_SURFACE* srf = kv_srf_sphere(O, s.a, &st);
        // Revolved about x: its poles turned onto z.
        const double Y[3] = {0, 1, 0};
        if (srf && (st != 0 || kv_rotate(reinterpret_cast<KV_OB*>(srf), O, Y, -90) != 0)) {
            KV_OB* o = reinterpret_cast<KV_OB*>(srf);
            kv_delete(&o);
            srf = nullptr;
        }
        ob = reinterpret_cast<KV_OB*>(srf);
        break;
    }
    case Shape::Torus: {
        KV_SURFACE* srf = nullptr;
        if (kv_torus(O, Z, s.a - s.b, s.b, &srf) != 0) srf = nullptr;
        ob = reinterpret_cast<KV_OB*>(srf);
        break;
    }
    case Shape::Box: {
        const double P[3] = {-s.a / 2, -s.b / 2, -s.c / 2}, D[3] = {s.a, s.b, s.c};
        KV_SHELL* sh = nullptr;
        if (kv_block_corner_diag(P, D, &sh) != 0) sh = nullptr;
        ob = reinterpret_cast<KV_OB*>(sh);
        break;
    }
    }
    if (!ob) return nullptr;
    if (kv_type(ob) != KV_SHELL_ID) {
        KV_SHELL* sh = nullptr;
        const int r = kv_convert_to_shell(ob, &sh);
        kv_delete(&ob);
        if (r != 0 || !sh) return nullptr;
        ob = reinterpret_cast<KV_OB*>(sh);
    }
    double m[16] = {s.rot[0][0], s.rot[0][1], s.rot[0][2], s.at[0], s.rot[1][0], s.rot[1][1],
                    s.rot[1][2], s.at[1], s.rot[2][0], s.rot[2][1], s.rot[2][2], s.at[2],
                    0, 0, 0, 1};
    if (kv_rotate(ob, O, Z, s.spin) != 0 || kv_transform_4x4(ob, m) != 0) {
        kv_delete(&ob);
        return nullptr;
    }
    return reinterpret_cast<KV_SHELL*>(ob);
}

// ---------------------------------------------------------------------------
// Distance.

// Signed distance from world point P to the solid's boundary, negative
// inside (exact near the boundary for every shape).
inline double sdf(const Solid& s, const double* P)
{
    double p[3];
    to_own(s, P, p);
    const double rho = std::hypot(p[0], p[1]);
    auto len2 = [](double x, double y) { return std::hypot(x, y); };
    switch (s.shape) {
    case Shape::Cylinder: {
        const double dx = rho - s.a, dz = std::fabs(p[2]) - s.b / 2;
        return std::fmin(std::fmax(dx, dz), 0.0) + len2(std::fmax(dx, 0.0), std::fmax(dz, 0.0));
    }
    case Shape::Cone: {
        // The capped cone about the middle of its height (exact distance).
        const double h = s.c / 2, r1 = s.a, r2 = s.b;
        const double qx = rho, qy = p[2] - h;
        const double k1x = r2, k1y = h, k2x = r2 - r1, k2y = 2 * h;
        const double cax = qx - std::fmin(qx, qy < 0 ? r1 : r2), cay = std::fabs(qy) - h;
        const double t = std::clamp(((k1x - qx) * k2x + (k1y - qy) * k2y) / (k2x * k2x + k2y * k2y), 0.0, 1.0);
        const double cbx = qx - k1x + k2x * t, cby = qy - k1y + k2y * t;
        const double sg = cbx < 0 && cay < 0 ? -1.0 : 1.0;
        return sg * std::sqrt(std::fmin(cax * cax + cay * cay, cbx * cbx + cby * cby));
    }
    case Shape::Ball:
    case Shape::PolarSphere: return std::sqrt(rho * rho + p[2] * p[2]) - s.a;
    case Shape::Torus: return len2(rho - s.a, p[2]) - s.b;
    case Shape::Box: {
        const double q[3] = {std::fabs(p[0]) - s.a / 2, std::fabs(p[1]) - s.b / 2, std::fabs(p[2]) - s.c / 2};
        const double o = std::sqrt(std::pow(std::fmax(q[0], 0.0), 2) + std::pow(std::fmax(q[1], 0.0), 2) +
                                   std::pow(std::fmax(q[2], 0.0), 2));
        return o + std::fmin(std::fmax(q[0], std::fmax(q[1], q[2])), 0.0);
    }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The oracle.

// Crossings of cylinder cyl's side with other's boundary, followed round
// the cylinder on n rulings (each ruling scanned for sign changes of the
// distance, each change closed in by bisection); NaN when a ruling meets it
// a different number of times than the first (a tangency or a cap
// crossing: not a case).
inline double ruling_chords(const Solid& cyl, const Solid& other, int n)
{
    constexpr int kSteps = 160;
    const double half = cyl.b / 2;
    std::vector<double> prev, cur;
    std::vector<std::vector<double>> pts;
    double L = 0;
    for (int i = 0; i <= n; ++i) {
        const double th = 2 * kPi * i / n, cx = cyl.a * std::cos(th), cy = cyl.a * std::sin(th);
        auto at = [&](double z, double* w) {
            const double p[3] = {cx, cy, z};
            to_world(cyl, p, w);
        };
        auto f = [&](double z) {
            double w[3];
            at(z, w);
            return sdf(other, w);
        };
        cur.clear();
        double z0 = -half, f0 = f(z0);
        for (int k = 1; k <= kSteps; ++k) {
            const double z1 = -half + 2 * half * k / kSteps, f1 = f(z1);
            if ((f0 < 0) != (f1 < 0)) {
                double lo = z0, hi = z1, flo = f0;
                for (int it = 0; it < 60 && hi - lo > 1e-14; ++it) {
                    const double mid = 0.5 * (lo + hi), fm = f(mid);
                    if ((fm < 0) == (flo < 0)) lo = mid, flo = fm;
                    else hi = mid;
                }
                cur.push_back(0.5 * (lo + hi));
            }
            z0 = z1;
            f0 = f1;
        }
        if (i > 0 && cur.size() != prev.size()) return NAN;
        for (size_t k = 0; i > 0 && k < cur.size(); ++k) {
            double w0[3], w1[3];
            const double t0 = 2 * kPi * (i - 1) / n;
            const double p0[3] = {cyl.a * std::cos(t0), cyl.a * std::sin(t0), prev[k]};
            to_world(cyl, p0, w0);
            at(cur[k], w1);
            L += std::sqrt((w1[0] - w0[0]) * (w1[0] - w0[0]) + (w1[1] - w0[1]) * (w1[1] - w0[1]) +
                           (w1[2] - w0[2]) * (w1[2] - w0[2]));
        }
        prev = cur;
    }
    return prev.empty() ? NAN : L;
}

// The chords on 512 and 1024 rulings, extrapolated (their error falls
// with the square of the step).
inline double ruling_length(const Solid& cyl, const Solid& other)
{
    const double a = ruling_chords(cyl, other, 512), b = ruling_chords(cyl, other, 1024);
    return (4 * b - a) / 3;
}

// The integral of g over one period by the trapezoid rule.
template <class G> double periodic_integral(G g, int n = 4096)
{
    double s = 0;
    for (int i = 0; i < n; ++i) s += g(2 * kPi * i / n);
    return s * 2 * kPi / n;
}

inline double ellipse_perimeter(double p, double q)
{
    return periodic_integral([&](double t) { return std::hypot(p * std::sin(t), q * std::cos(t)); });
}

inline double distance(const double* p, const double* q)
{
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// The expected length of the curves where a's and b's boundaries meet, by
// the pair's key:
//   "rulings"   b is a cylinder crossing a's boundary along every ruling
//   "steinmetz" equal cylinders whose axes cross at right angles
//   "viviani"   a sphere of radius R, b a cylinder of radius R / 2 touching
//               it inside (its axis R / 2 from the centre)
//   "spheres"   two spheres (Ball or PolarSphere) cutting each other
//   "apex"      a cone with its apex (b = 0), b a box whose own -z face
//               passes through the apex and cuts two rulings
inline double length_by_key(const std::string& pair, const Solid& a, const Solid& b)
{
    if (pair == "rulings") return ruling_length(b, a);
    if (pair == "steinmetz") return 2 * ellipse_perimeter(a.a, a.a * std::sqrt(2.0));
    if (pair == "viviani")
        return a.a * periodic_integral([](double t) { return std::sqrt(1 + std::cos(t) * std::cos(t)); });
    if (pair == "spheres") {
        const double d = distance(a.at, b.at);
        const double x = (d * d + a.a * a.a - b.a * b.a) / (2 * d);
        return 2 * kPi * std::sqrt(a.a * a.a - x * x);
    }
    if (pair == "apex") {
        // The plane in the cone's frame: through the apex, normal the box's
        // own z; its line in the base plane z = 0 gives the chord.
        const double o[3] = {0, 0, -b.c / 2}, oz[3] = {0, 0, 1 - b.c / 2};
        double w0[3], w1[3], p0[3], p1[3];
        to_world(b, o, w0);
        to_world(b, oz, w1);
        to_own(a, w0, p0);
        to_own(a, w1, p1);
        const double n[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double nxy = std::hypot(n[0], n[1]);
        const double dist = std::fabs(n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2]) / nxy;
        return 2 * std::hypot(a.a, a.c) + 2 * std::sqrt(a.a * a.a - dist * dist);
    }
    return NAN;
}

// The key the oracle reads for a pair name.
inline std::string oracle_key(const std::string& pair)
{
    if (pair == "cyl_cyl_equal") return "steinmetz";
    if (pair == "viviani") return "viviani";
    if (pair == "sph_sph") return "spheres";
    if (pair == "cne_apex_box") return "apex";
    return "rulings";
}

// The oracle: the case's expected length from its solids alone.
inline double expected_length(const Case& c) { return length_by_key(oracle_key(c.pair), c.a, c.b); }

// ---------------------------------------------------------------------------
// The generator.

// splitmix64: the same numbers on every platform.
struct Rng {
    uint64_t x;
    explicit Rng(uint64_t seed) : x(seed) {}
    uint64_t next()
    {
        uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (double)(next() >> 11) * 0x1.0p-53; }
};

inline std::string turn_name(double t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::round(t * 10) / 10);
    return buf;
}

inline Solid solid(Shape shape, double a, double b = 0, double c = 0)
{
    Solid s;
    s.shape = shape;
    s.a = a;
    s.b = b;
    s.c = c;
    return s;
}

// The configurations of each pair, unturned and centred; randomised draws
// their radii, directions and angles from rng.  Every radius, angle and
// distance is chosen so that a move of up to 0.3 along each axis (move())
// keeps the meeting as it is: the same number of crossings along every
// ruling, caps clear of the other solid, two spheres still cutting.
struct Config {
    std::string pair, label;
    Solid a, b;
};

inline std::vector<Config> configs(Rng& rng, bool randomised)
{
    std::vector<Config> out;
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
    auto pick = [&](double lo, double hi, double fixed) { return randomised ? rng.uniform(lo, hi) : fixed; };
    // Crossing cylinders: radius 2 along z, the other across it (at right
    // angles unturned, down to 60 degrees at random).
    for (double r : {0.5, 1.5, 1.9}) {
        Config c{"cyl_cyl", "cyl_cyl_r" + turn_name(r), solid(Shape::Cylinder, 2, 8),
                 solid(Shape::Cylinder, pick(0.4, 1.5, r), 12)};
        const double ang = pick(60, 90, 90) * kPi / 180;
        const double dir[3] = {std::cos(ang), std::sin(ang), 0};
        set_axes(c.b, dir, Z);
        out.push_back(c);
        if (randomised) break;
    }
    // Equal cylinders crossing at right angles (Steinmetz).
    {
        Config c{"cyl_cyl_equal", "cyl_cyl_equal", solid(Shape::Cylinder, 1, 6), solid(Shape::Cylinder, 1, 6)};
        set_axes(c.b, Y, Z);
        out.push_back(c);
    }
    // A cylinder through a sphere, either kind of sphere.
    for (Shape sp : {Shape::PolarSphere, Shape::Ball}) {
        Config c{"cyl_sph", sp == Shape::Ball ? "cyl_ball" : "cyl_sph", solid(sp, 2),
                 solid(Shape::Cylinder, pick(0.4, 1.4, 1.0), 8)};
        double dir[3] = {0, 0, 1};
        if (randomised) dir[0] = rng.uniform(-1, 1), dir[1] = rng.uniform(-1, 1);
        set_axes(c.b, dir, X);
        out.push_back(c);
    }
    // A sphere cut through both poles: the cylinder's side holds the pole
    // axis.
    {
        const double r = pick(0.4, 0.9, 0.7), th = pick(0, 2 * kPi, 0.3);
        Config c{"sph_pole", "sph_pole", solid(Shape::PolarSphere, 2), solid(Shape::Cylinder, r, 8)};
        c.b.at[0] = r * std::cos(th);
        c.b.at[1] = r * std::sin(th);
        out.push_back(c);
    }
    // Viviani's curve: a cylinder of half the sphere's radius touching it
    // inside.
    {
        Config c{"viviani", "viviani", solid(Shape::PolarSphere, 2), solid(Shape::Cylinder, 1, 8)};
        c.b.at[0] = 1;
        out.push_back(c);
    }
    // A cylinder across a cone below its apex, and across a frustum.
    for (double top : {0.0, 0.6}) {
        Config c{"cne_cyl", top > 0 ? "cne_cyl_frustum" : "cne_cyl", solid(Shape::Cone, 2, top, 4),
                 solid(Shape::Cylinder, 0.5, 10)};
        set_axes(c.b, Y, Z);
        c.b.at[2] = 1.5;
        out.push_back(c);
    }
    // A cylinder about a cone's axis: round the apex and through the base.
    {
        Config c{"cne_cyl_axis", "cne_cyl_axis", solid(Shape::Cone, 2, 0, 4),
                 solid(Shape::Cylinder, pick(0.4, 1.2, 0.6), 12)};
        out.push_back(c);
    }
    // A cone cut through its apex: by a cylinder whose side holds the axis,
    // and by a plane holding the apex (a box's face, turning about its
    // normal).
    {
        const double r = pick(0.3, 0.8, 0.6), th = pick(0, 2 * kPi, 0.0);
        Config c{"cne_apex_cyl", "cne_apex_cyl", solid(Shape::Cone, 2, 0, 4), solid(Shape::Cylinder, r, 12)};
        c.b.at[0] = r * std::cos(th);
        c.b.at[1] = r * std::sin(th);
        out.push_back(c);
    }
    {
        const double g = pick(0, 15, 0) * kPi / 180;
        Config c{"cne_apex_box", "cne_apex_box", solid(Shape::Cone, 2, 0, 4), solid(Shape::Box, 12, 12, 8)};
        const double n[3] = {std::cos(g), 0, std::sin(g)};
        set_axes(c.b, n, Y);
        for (int k = 0; k < 3; ++k) c.b.at[k] = (k == 2 ? 4.0 : 0.0) + 4 * n[k];
        out.push_back(c);
    }
    // Two spheres, the second of either kind, its poles anywhere.
    {
        const double r2 = pick(1.0, 2.0, 1.5);
        const double d = pick(std::fabs(2 - r2) + 0.6, 2 + r2 - 0.6, 2.0);
        const Shape kind = randomised && rng.uniform(0, 1) < 0.5 ? Shape::Ball : Shape::PolarSphere;
        Config c{"sph_sph", kind == Shape::Ball ? "sph_ball" : "sph_sph", solid(Shape::PolarSphere, 2),
                 solid(kind, r2)};
        double dir[3] = {1, 0.3, 0.2}, ax[3] = {0.2, 1, 0.5};
        for (int k = 0; randomised && k < 3; ++k) dir[k] = rng.uniform(-1, 1), ax[k] = rng.uniform(-1, 1);
        const double n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (int k = 0; k < 3; ++k) c.b.at[k] = d * dir[k] / n;
        set_axes(c.b, ax, X);
        out.push_back(c);
    }
    // A torus pierced through its tube, upright and across (twice).
    {
        Config c{"tor_cyl", "tor_cyl", solid(Shape::Torus, 3, 1), solid(Shape::Cylinder, pick(0.3, 0.5, 0.5), 8)};
        c.b.at[0] = 3;
        out.push_back(c);
        Config d{"tor_cyl_across", "tor_cyl_across", solid(Shape::Torus, 3, 1),
                 solid(Shape::Cylinder, pick(0.3, 0.5, 0.5), 12)};
        set_axes(d.b, X, Y);
        out.push_back(d);
    }
    // A box pierced through its top and bottom by a leaning cylinder.
    {
        const double lean = pick(15, 35, 30) * kPi / 180, az = pick(0, 2 * kPi, 0);
        Config c{"box_cyl", "box_cyl", solid(Shape::Box, 4, 4, 2), solid(Shape::Cylinder, 0.6, 8)};
        const double dir[3] = {std::sin(lean) * std::cos(az), std::sin(lean) * std::sin(az), std::cos(lean)};
        set_axes(c.b, dir, X);
        out.push_back(c);
    }
    return out;
}

// A move of b (and for the Steinmetz pair of a) by up to step along each
// axis that keeps the pair's kind of answer: along both axes for the
// Steinmetz pair, along its own axis for a side holding a pole or an apex,
// none for Viviani's curve, the plane through the apex and the spheres
// (already placed at random), anywhere for the others.
inline void move(Config& c, Rng& rng, double step)
{
    const std::string key = oracle_key(c.pair);
    if (key == "viviani" || key == "apex" || key == "spheres") return;
    if (key == "steinmetz") {
        c.a.at[1] += rng.uniform(-step, step);
        c.a.at[2] += rng.uniform(-step, step);
        c.b.at[1] += rng.uniform(-step, step);
        c.b.at[2] += rng.uniform(-step, step);
        return;
    }
    if (c.pair == "sph_pole" || c.pair == "cne_apex_cyl") {
        c.b.at[2] += rng.uniform(-step, step);
        return;
    }
    for (int k = 0; k < 3; ++k) c.b.at[k] += rng.uniform(-step, step);
}

// The sweep: every configuration with both operands turned through 0, 90,
// 180 and 270 degrees, then `randoms` rounds of every pair drawn from seed
// (random radii, directions and turns, moves of up to 0.3).  The lengths
// are left NaN unless with_lengths (the oracle takes a few milliseconds a
// case; expected_length gives them one at a time).
inline std::vector<Case> sweep(uint32_t seed, int randoms, bool with_lengths = true)
{
    std::vector<Case> out;
    Rng rng(seed);
    auto add = [&](const Config& c, double ta, double tb, const std::string& tag) {
        Case k;
        k.pair = c.pair;
        k.a = c.a;
        k.b = c.b;
        k.a.spin = ta;
        k.b.spin = tb;
        k.length = with_lengths ? expected_length(k) : NAN;
        k.name = c.label + "_a" + turn_name(ta) + "_b" + turn_name(tb) + tag;
        out.push_back(k);
    };
    for (const Config& c : configs(rng, false))
        for (double ta : {0, 90, 180, 270})
            for (double tb : {0, 90, 180, 270}) add(c, ta, tb, "");
    for (int i = 0; i < randoms; ++i) {
        Rng local(rng.next());
        for (Config c : configs(local, true)) {
            const double ta = local.uniform(0, 360), tb = local.uniform(0, 360);
            move(c, local, 0.3);
            add(c, ta, tb, "_r" + std::to_string(i));
        }
    }
    return out;
}

}  // namespace seamsweep
