// x_srf_srf_free_fixtures.h: free-form surface pairs for the whole
// surface-surface intersection: nets only (no analytic type), each surface
// a graph over two of its coordinates (those two linear in u and v) or a
// rational sphere or tube, so that a signed side function of the surface
// is known in closed form.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "kv_srf_util.h"

namespace xssfree {

// The blossom of (x - x0)^p (p <= 3) at the three knots of a cubic control
// point: the control values that reproduce the polynomial exactly.
inline double blossom(int p, double x0, const double* k)
{
    const double a = k[0] - x0, b = k[1] - x0, c = k[2] - x0;
    switch (p) {
    case 0: return 1;
    case 1: return (a + b + c) / 3;
    case 2: return (a * b + b * c + a * c) / 3;
    default: return a * b * c;
    }
}

// One term c (s - s0)^p (t - t0)^q of a bicubic graph's height.
struct Term {
    double c;
    int p;
    double s0;
    int q;
    double t0;
};

// A bicubic over n x n unit spans on [0, n]^2 whose point at (u, v) has
// coordinate o + u on axis s, o + v on axis t and the height h(o + u, o + v)
// on the remaining axis, h the sum of the terms (reproduced exactly).
struct Graph {
    int n;
    double o;
    std::vector<Term> h;
    int s = 0, t = 1;
    int up() const { return 3 - s - t; }
    double height(double x, double y) const
    {
        double z = 0;
        for (const Term& m : h) z += m.c * std::pow(x - m.s0, m.p) * std::pow(y - m.t0, m.q);
        return z;
    }
    // The point over (x, y) (coordinates on axes s and t).
    std::array<double, 3> at(double x, double y) const
    {
        std::array<double, 3> P{};
        P[s] = x;
        P[t] = y;
        P[up()] = height(x, y);
        return P;
    }
    kvtest::SrfData data() const
    {
        kvtest::SrfData d = kvtest::cubic_data(n, n);
        for (int j = 0; j < n + 3; ++j)
            for (int i = 0; i < n + 3; ++i) {
                const double ks[3] = {o + d.ku[i], o + d.ku[i + 1], o + d.ku[i + 2]};
                const double kt[3] = {o + d.kv[j], o + d.kv[j + 1], o + d.kv[j + 2]};
                std::array<double, 3> P{};
                P[s] = blossom(1, 0, ks);
                P[t] = blossom(1, 0, kt);
                for (const Term& m : h)
                    P[up()] += m.c * blossom(m.p, m.s0, ks) * blossom(m.q, m.t0, kt);
                d.pts.insert(d.pts.end(), P.begin(), P.end());
            }
        return d;
    }
};

// Crossing 4 x 4-span bicubics: a saddle-like sheet z = f(x, y) over
// [0, 4]^2 and a wavering wall y = g(x, z) over [0.5, 4.5]^2; they meet in
// one open curve from the wall's side x = 0.5 to the sheet's side x = 4.
inline Graph crossing_sheet()
{
    return Graph{
        4, 0, {{0.1, 1, 2, 1, 2}, {0.05, 2, 2, 0, 0}, {-0.02, 0, 0, 3, 2}, {1.5, 0, 0, 0, 0}}};
}
inline Graph crossing_wall()
{
    return Graph{4,
                 0.5,
                 {{1.8, 0, 0, 0, 0}, {0.15, 1, 2, 0, 0}, {-0.03, 2, 2, 1, 2}, {0.04, 0, 0, 2, 1.5}},
                 0,
                 2};
}

// A cap z = 0.5 - 0.4 ((x - 2.5)^2 + (y - 2.5)^2) and a gently curved sheet
// z = 0.45 + 0.01 (x - 2.5)(y - 2.5), 4 x 4 spans each on [0, 4]^2: a
// loop of radius about 0.35 about (2.5, 2.5) inside the span pair
// [2, 3]^2 of both.
inline Graph loop_cap()
{
    return Graph{4, 0, {{0.5, 0, 0, 0, 0}, {-0.4, 2, 2.5, 0, 0}, {-0.4, 0, 0, 2, 2.5}}};
}
inline Graph loop_sheet()
{
    return Graph{4, 0, {{0.45, 0, 0, 0, 0}, {0.01, 1, 2.5, 1, 2.5}}};
}

// A bump of one bicubic span, z = -0.3 ((x - 0.5)^2 + (y - 0.5)^2) on
// [0, 1]^2, and the plane z = c (c in (-0.15, 0)) as a bilinear net over
// [-1, 2]^2: a loop inside the one pair with no point on a side.
inline Graph bump()
{
    return Graph{1, 0, {{-0.3, 2, 0.5, 0, 0}, {-0.3, 0, 0, 2, 0.5}}};
}
inline kvtest::SrfData flat(double lo, double hi, double c)
{
    kvtest::SrfData d;
    d.ku = d.kv = {lo, hi};
    for (double y : {lo, hi})
        for (double x : {lo, hi}) d.pts.insert(d.pts.end(), {x, y, c});
    return d;
}

// Two bicubics of 2 x 2 spans on [0, 2]^2 touching at (x0, y0, 0) only:
// z = q and z = -q with q = 0.5 (x - x0)^2 + 0.3 (y - y0)^2 + 0.2 (x -
// x0)(y - y0) (positive definite).
inline Graph touch(double sign, double x0 = 1.3, double y0 = 0.7)
{
    return Graph{
        2, 0, {{0.5 * sign, 2, x0, 0, 0}, {0.3 * sign, 0, 0, 2, y0}, {0.2 * sign, 1, x0, 1, y0}}};
}

// The unit sphere about (0.2, 0.1, 0.15) (rational, u around over [0, 4],
// seam at angle 0) and a bicubic sheet z = 0.1 x + 0.05 y^2 - 0.03 x^2 y
// over [-2, 2]^2 in 4 x 4 spans through its middle: one closed curve.
inline kvtest::SrfData sphere_net()
{
    const double c[3] = {0.2, 0.1, 0.15};
    return kvtest::sphere_data(1, c);
}
inline Graph sphere_sheet()
{
    return Graph{4, -2, {{0.1, 1, 0, 0, 0}, {0.05, 0, 0, 2, 0}, {-0.03, 2, 0, 1, 0}}};
}
// A flat bicubic sheet at the sphere's centre height, over [-2, 2]^2 in 4 x
// 4 spans: it cuts the sphere along its equator, a knot line of the net.
inline Graph equator_sheet()
{
    return Graph{4, -2, {{0.15, 0, 0, 0, 0}}};
}

// A periodic tube of radius 0.8 about the z axis, z in [0, 2], and a
// bicubic sheet z = 1 + 0.2 x + 0.1 y^2 across it over [-2, 2]^2: one
// closed curve over the tube's seam (x > 0, y = 0).
inline kvtest::SrfData tube()
{
    kvtest::SrfData d = kvtest::cylinder_data(0.8, 2);
    d.formu = 2;
    return d;
}
inline Graph tube_sheet()
{
    return Graph{4, -2, {{1, 0, 0, 0, 0}, {0.2, 1, 0, 0, 0}, {0.1, 0, 0, 2, 0}}};
}

// The plane y = c as a flat bicubic over (x, z) in [-2, 2]^2, 4 x 4 spans:
// with c = 0 it cuts the tube along its seam and the generator opposite;
// with c = 0.1 the sphere along the meridian through its seam and poles.
inline Graph upright_sheet(double c)
{
    return Graph{4, -2, {{c, 0, 0, 0, 0}}, 0, 2};
}

// The pairs above as nets, in the order: crossing, loop, bump (plane at
// z = -0.06), touching, sphere, equator, tube, tube seam, sphere seam.
struct NetPair {
    const char* name;
    kvtest::SrfData a, b;
};
inline std::vector<NetPair> net_pairs()
{
    return {{"crossing", crossing_sheet().data(), crossing_wall().data()},
            {"loop", loop_cap().data(), loop_sheet().data()},
            {"bump", bump().data(), flat(-1, 2, -0.06)},
            {"touching", touch(1).data(), touch(-1).data()},
            {"sphere", sphere_net(), sphere_sheet().data()},
            {"equator", sphere_net(), equator_sheet().data()},
            {"tube", tube(), tube_sheet().data()},
            {"tube seam", tube(), upright_sheet(0).data()},
            {"sphere seam", sphere_net(), upright_sheet(0.1).data()}};
}

}  // namespace xssfree
