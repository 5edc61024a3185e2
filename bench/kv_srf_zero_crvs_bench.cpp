// kv_srf_zero_crvs_bench.cpp - zero curves of functions of a surface
// (kv_ob_plane_section and kv_ob_horizon on bare surfaces: the function
// written patch by patch and its zero set marched, kv_zero_srf_fn) against
// the peer: plane sections against GeomAPI_IntSS with a Geom_Plane,
// horizons for a view direction and for an eye point against
// Contap_Contour.  The surfaces, as general NURBS (the kernel's analytic
// shortcuts off), each converted exactly into the peer's B-spline surface
// (same poles, weights, knots, degrees):
//   sphere r 10 about the origin;
//   cylinder r 5 about the z axis, 0 <= z <= 20;
//   torus 20 / 5 about the z axis;
//   an 8 x 8-span bicubic height field over [0, 8]^2 (x = u, y = v
//   exactly: control points at the Greville abscissae).
// Our fit tolerance is 1e-5; the peer's intersection runs at 1e-7.
//
// The oracle, independent of both sides:
//   - analytic rows, closed forms: the section circles (sphere z = 3,
//     torus z = 2: radii 20 +- sqrt 21) and the cylinder's oblique
//     ellipse; the sphere's horizon from V = z (the equator) and from the
//     eye (0, 0, 30) (the circle at z = 10/3 of radius 10 sqrt(8/9)); the
//     cylinder's from V = (1, 0, 0.5) (the rulings x = 0) and from the eye
//     (20, 0, 10) (the rulings x = 5/4); the torus's from V = z (the
//     circles of radii 15 and 25) and from the eye (0, 0, 40) (the two
//     circles where the lines from the eye touch the tube in each meridian
//     plane).  Every sample (200 a curve; the peer's walking lines by their
//     points) must lie within 1e-4 of the truth, and the summed lengths
//     within 1e-3 relative of the truth's (missing or doubled pieces);
//   - the bicubic: the benchmark's own B-spline evaluation of the height
//     field h; the function f (h - c; the horizon's N . V or (P - E) . N
//     with N = (-hx, -hy, 1)) at every sample, divided by the length of its
//     gradient, must be at most 1e-4 (the sample's distance from the zero
//     set to first order) and the sample within 1e-4 of the surface; every
//     sign change of f along the edges of a 400 x 400 grid, bisected, must
//     lie within 1e-3 of some curve (missing branches).
// A row with any fault is one wrong answer of that side.
//
// Then, pinned to one core, each row's sides run alternately round after
// round (medians printed with the ratio peer / ours, goal 2x), and Google
// Benchmark times them registered interleaved, each label naming the
// side's wrong answers.
//
// The bicubic's face rows run ours on the natural face of the surface (the
// route the commands take: the curves fitted at a quarter of the
// tolerance and clipped to the face) against the peer on the surface.
//
// The rows named sphere_silhouette, cylinder_silhouette and the sphere's
// and cylinder's exact rows take the kernel's own sphere and cylinder as
// the modeller makes them (their analytic kind kept, so the kernel may
// answer in closed form) against the peer given both its analytic
// surfaces (Geom_SphericalSurface, a Geom_CylindricalSurface trimmed to
// 0 <= z <= 20) and the converted B-splines; the goal is judged against
// the faster of the two.  The bicubic rows (bicubic_plane_section) and the
// general rows have no analytic peer.  The table times each side in a
// process of its own (forked once the fixtures are made, default heap
// settings in each): the three alternate call by call; medians with the
// first and third quartiles.  The Google Benchmark runs share one process
// and its heap.
//
// Usage: kv_srf_zero_crvs_bench [rounds] [benchmark flags]  (rounds default 21).
#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pin_core.h"
#include "gk/gk_types.h"
#include "interleave.h"
#include "side_process.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#ifdef BRONT_HAVE_PEER
#include <Adaptor2d_Curve2d.hxx>
#include <Adaptor3d_TopolTool.hxx>
#include <Contap_Contour.hxx>
#include <Contap_Line.hxx>
#include <ElCLib.hxx>
#include <GeomAPI_IntSS.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_Curve.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt2d.hxx>

#include "peer_surface.h"
#endif

namespace {

using P3 = std::array<double, 3>;
using Pieces = std::vector<std::vector<P3>>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kFit = 1e-5;  // our fit tolerance
constexpr double kOff = 1e-4;  // a sample farther off the truth: wrong
constexpr double kLen = 1e-3;  // summed length off by more (relative): wrong
constexpr double kMiss = 1e-3; // a true crossing farther from every curve: missing

void Drop(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

enum Surf { SPHERE, CYLINDER, TORUS, BICUBIC };
enum Kind { SECTION, DIRECTION, EYE };

struct Row {
    const char* name;
    Surf surf;
    Kind kind;
    P3 p, n;  // SECTION: plane point and unit normal; DIRECTION: n = V; EYE: p = E
    bool exact = false;  // the surface's analytic kind kept; the peer's analytic surface too
    bool face = false;   // ours on the natural face of the surface (the commands' route)
};

const double kC30 = std::sqrt(3.0) / 2;

const Row kRows[] = {
    {"sphere_silhouette, along (1, 2, 3)", SPHERE, DIRECTION, {0, 0, 0}, {1, 2, 3}, true},
    {"sphere_silhouette, along z", SPHERE, DIRECTION, {0, 0, 0}, {0, 0, 1}, true},
    {"sphere_silhouette, from (0, 0, 30)", SPHERE, EYE, {0, 0, 30}, {0, 0, 0}, true},
    {"sphere exact, section z 3", SPHERE, SECTION, {0, 0, 3}, {0, 0, 1}, true},
    {"cylinder_silhouette, along (1, 0, 0.5)", CYLINDER, DIRECTION, {0, 0, 0}, {1, 0, 0.5}, true},
    {"cylinder_silhouette, along (1, 1, 0)", CYLINDER, DIRECTION, {0, 0, 0}, {1, 1, 0}, true},
    {"cylinder_silhouette, from (20, 0, 10)", CYLINDER, EYE, {20, 0, 10}, {0, 0, 0}, true},
    {"cylinder exact, oblique section", CYLINDER, SECTION, {0, 0, 10}, {0, 0.5, kC30}, true},
    {"sphere, section z 3", SPHERE, SECTION, {0, 0, 3}, {0, 0, 1}},
    {"sphere, horizon along z", SPHERE, DIRECTION, {0, 0, 0}, {0, 0, 1}},
    {"sphere, horizon from (0, 0, 30)", SPHERE, EYE, {0, 0, 30}, {0, 0, 0}},
    {"cylinder, oblique section", CYLINDER, SECTION, {0, 0, 10}, {0, 0.5, kC30}},
    {"cylinder, horizon along (1, 0, 0.5)", CYLINDER, DIRECTION, {0, 0, 0}, {1, 0, 0.5}},
    {"cylinder, horizon from (20, 0, 10)", CYLINDER, EYE, {20, 0, 10}, {0, 0, 0}},
    {"torus, section z 2", TORUS, SECTION, {0, 0, 2}, {0, 0, 1}},
    {"torus, horizon along z", TORUS, DIRECTION, {0, 0, 0}, {0, 0, 1}},
    {"torus, horizon from (0, 0, 40)", TORUS, EYE, {0, 0, 40}, {0, 0, 0}},
    {"bicubic_plane_section, z 0.17", BICUBIC, SECTION, {0, 0, 0.17}, {0, 0, 1}},
    {"bicubic_plane_section, horizon along (1, 0.5, 0.3)", BICUBIC, DIRECTION, {0, 0, 0}, {1, 0.5, 0.3}},
    {"bicubic_plane_section, horizon from (4, -3, 2)", BICUBIC, EYE, {4, -3, 2}, {0, 0, 0}},
    {"bicubic_plane_section, face, z 0.17", BICUBIC, SECTION, {0, 0, 0.17}, {0, 0, 1}, false, true},
    {"bicubic_plane_section, face, along (1, 0.5, 0.3)", BICUBIC, DIRECTION, {0, 0, 0}, {1, 0.5, 0.3}, false, true},
    {"bicubic_plane_section, face, from (4, -3, 2)", BICUBIC, EYE, {4, -3, 2}, {0, 0, 0}, false, true},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

// ---- the bicubic and the benchmark's own evaluation of it -------------------

constexpr int kSpans = 8, kCv = kSpans + 3;

double HeightCv(int i, int j)
{
    return 0.35 * std::sin(1.3 * i + 0.4) * std::cos(0.9 * j - 0.2) + 0.05 * (i - j) * 0.1;
}

double Greville(int i)
{
    const auto t = [](int k) { return (double)std::clamp(k - 3, 0, kSpans); };
    return (t(i + 1) + t(i + 2) + t(i + 3)) / 3;
}

KV_SURFACE* Bicubic()
{
    std::vector<double> k = {0, 0};
    for (int i = 0; i <= kSpans; ++i) k.push_back(i);
    k.push_back(kSpans);
    k.push_back(kSpans);
    std::vector<double> pts;
    for (int j = 0; j < kCv; ++j)
        for (int i = 0; i < kCv; ++i) pts.insert(pts.end(), {Greville(i), Greville(j), HeightCv(i, j)});
    int st = 0;
    KV_SURFACE* s = kv_bld_srf_data(3, kSpans, k.data(), 3, kSpans, k.data(), 0, 0, pts.data(), 3, 0, &st);
    if (s) kv_srf_form(s);
    return s;
}

// The clamped cubic basis on the knots 0 x4, 1, ..., 7, 8 x4 at t (Cox-de
// Boor).
void Basis(double t, double* N)
{
    double knot[kCv + 4];
    for (int i = 0; i < kCv + 4; ++i) knot[i] = std::clamp(i - 3, 0, kSpans);
    t = std::clamp(t, 0.0, (double)kSpans);
    double b[kCv + 3];
    for (int i = 0; i < kCv + 3; ++i)
        b[i] = (knot[i] <= t && t < knot[i + 1]) || (t == kSpans && knot[i] < t && knot[i + 1] == t) ? 1 : 0;
    for (int p = 1; p <= 3; ++p)
        for (int i = 0; i < kCv + 3 - p; ++i) {
            const double d0 = knot[i + p] - knot[i], d1 = knot[i + p + 1] - knot[i + 1];
            b[i] = (d0 > 0 ? (t - knot[i]) / d0 * b[i] : 0) + (d1 > 0 ? (knot[i + p + 1] - t) / d1 * b[i + 1] : 0);
        }
    for (int i = 0; i < kCv; ++i) N[i] = b[i];
}

double H(double x, double y)
{
    double Nx[kCv], Ny[kCv], z = 0;
    Basis(x, Nx);
    Basis(y, Ny);
    for (int i = 0; i < kCv; ++i)
        for (int j = 0; j < kCv; ++j) z += Nx[i] * Ny[j] * HeightCv(i, j);
    return z;
}

// The row's function of the height field at (x, y).
double F(const Row& row, double x, double y)
{
    const double e = 1e-6;
    const double h = H(x, y);
    if (row.kind == SECTION) return h - row.p[2];
    // Central differences kept inside the domain (at its edges the
    // stencil moves in rather than being cut in half).
    const double xc = std::clamp(x, e, kSpans - e), yc = std::clamp(y, e, kSpans - e);
    const double hx = (H(xc + e, y) - H(xc - e, y)) / (2 * e), hy = (H(x, yc + e) - H(x, yc - e)) / (2 * e);
    if (row.kind == DIRECTION) return -hx * row.n[0] - hy * row.n[1] + row.n[2];
    return -(x - row.p[0]) * hx - (y - row.p[1]) * hy + (h - row.p[2]);
}

// Sign changes of f along the edges of a 400 x 400 grid over [0, 8]^2,
// each bisected to a point of the surface.
std::vector<P3> Crossings(const Row& row)
{
    const int g = 400;
    std::vector<double> f((g + 1) * (g + 1));
    auto at = [&](int i) { return kSpans * (double)i / g; };
    for (int i = 0; i <= g; ++i)
        for (int j = 0; j <= g; ++j) f[i * (g + 1) + j] = F(row, at(i), at(j));
    std::vector<P3> out;
    auto edge = [&](double x0, double y0, double x1, double y1, double f0, double f1) {
        if ((f0 < 0) == (f1 < 0)) return;
        double lo = 0, hi = 1;
        for (int k = 0; k < 50; ++k) {
            const double m = 0.5 * (lo + hi);
            ((F(row, x0 + m * (x1 - x0), y0 + m * (y1 - y0)) < 0) == (f0 < 0) ? lo : hi) = m;
        }
        const double m = 0.5 * (lo + hi), x = x0 + m * (x1 - x0), y = y0 + m * (y1 - y0);
        out.push_back({x, y, H(x, y)});
    };
    for (int i = 0; i <= g; ++i)
        for (int j = 0; j <= g; ++j) {
            if (i < g) edge(at(i), at(j), at(i + 1), at(j), f[i * (g + 1) + j], f[(i + 1) * (g + 1) + j]);
            if (j < g) edge(at(i), at(j), at(i), at(j + 1), f[i * (g + 1) + j], f[i * (g + 1) + j + 1]);
        }
    return out;
}

// ---- the closed forms --------------------------------------------------------

// Distance of P from the true curves of an analytic row.
double TruthDist(const Row& row, const P3& P)
{
    const double rho = std::hypot(P[0], P[1]);
    switch (row.surf) {
    case SPHERE: {
        if (row.kind == SECTION) return std::hypot(rho - std::sqrt(91.0), P[2] - 3);
        if (row.kind == DIRECTION) {
            const double v = std::hypot(row.n[0], row.n[1], row.n[2]);
            return std::hypot(std::hypot(rho, P[2]) - 10, (P[0] * row.n[0] + P[1] * row.n[1] + P[2] * row.n[2]) / v);
        }
        const double d = row.p[2];
        return std::hypot(rho - 10 * std::sqrt(1 - 100 / (d * d)), P[2] - 100 / d);
    }
    case CYLINDER: {
        const double side = std::fabs(rho - 5);
        if (row.kind == SECTION)
            return side + std::fabs(P[0] * row.n[0] + P[1] * row.n[1] + (P[2] - row.p[2]) * row.n[2]);
        // Along V: the rulings square to V's part across the axis.
        if (row.kind == DIRECTION) return std::hypot(side, (P[0] * row.n[0] + P[1] * row.n[1]) / std::hypot(row.n[0], row.n[1]));
        return std::hypot(side, P[0] - 1.25);
    }
    case TORUS: {
        if (row.kind == SECTION) {
            const double s = std::sqrt(21.0);
            return std::hypot(std::min(std::fabs(rho - 20 - s), std::fabs(rho - 20 + s)), P[2] - 2);
        }
        if (row.kind == DIRECTION) return std::hypot(std::min(std::fabs(rho - 15), std::fabs(rho - 25)), P[2]);
        // In the meridian plane (rho, z): the tangents from the eye (0, d)
        // to the tube circle about (20, 0) of radius 5.
        const double d = row.p[2], cx = 20, r = 5;
        const double ex = -cx, ez = d, L = std::hypot(ex, ez), a = std::acos(r / L);
        double best = 1e300;
        for (int sgn : {-1, 1}) {
            const double ux = ex / L, uz = ez / L, c = std::cos(sgn * a), s = std::sin(sgn * a);
            const double tx = cx + r * (c * ux - s * uz), tz = r * (s * ux + c * uz);
            best = std::min(best, std::hypot(rho - tx, P[2] - tz));
        }
        return best;
    }
    case BICUBIC: break;
    }
    return 1e300;
}

double TruthLength(const Row& row)
{
    switch (row.surf) {
    case SPHERE:
        if (row.kind == SECTION) return 2 * kPi * std::sqrt(91.0);
        if (row.kind == DIRECTION) return 20 * kPi;
        return 2 * kPi * 10 * std::sqrt(1 - 100 / (row.p[2] * row.p[2]));
    case CYLINDER:
        if (row.kind != SECTION) return 40;
        {
            // The ellipse of semi-axes 5 and 5 / cos(tilt).
            const double a = 5 / row.n[2], b = 5;
            double len = 0;
            const int n = 200000;
            for (int i = 0; i < n; ++i) {
                const double t0 = 2 * kPi * i / n, t1 = 2 * kPi * (i + 1) / n;
                len += std::hypot(a * (std::cos(t1) - std::cos(t0)), b * (std::sin(t1) - std::sin(t0)));
            }
            return len;
        }
    case TORUS:
        if (row.kind != EYE) return 80 * kPi;
        {
            const double d = row.p[2], cx = 20, r = 5;
            const double ex = -cx, ez = d, L = std::hypot(ex, ez), a = std::acos(r / L);
            double len = 0;
            for (int sgn : {-1, 1}) {
                const double ux = ex / L, uz = ez / L, c = std::cos(sgn * a), s = std::sin(sgn * a);
                len += 2 * kPi * (cx + r * (c * ux - s * uz));
            }
            return len;
        }
    case BICUBIC: break;
    }
    return 0;
}

double SegDist(const P3& X, const P3& a, const P3& b)
{
    double d[3], w[3], dd = 0, t = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = b[i] - a[i];
        w[i] = X[i] - a[i];
        dd += d[i] * d[i];
        t += d[i] * w[i];
    }
    t = dd > 0 ? std::clamp(t / dd, 0.0, 1.0) : 0.0;
    return std::hypot(X[0] - a[0] - t * d[0], X[1] - a[1] - t * d[1], X[2] - a[2] - t * d[2]);
}

// A side's answer: its faults, or empty.
std::string Judge(const Row& row, const Pieces& pieces, const std::vector<P3>& crossings)
{
    double worst = 0, len = 0;
    for (const auto& p : pieces)
        for (size_t i = 0; i < p.size(); ++i) {
            if (row.surf == BICUBIC) {
                const double x = p[i][0], y = p[i][1], e = 1e-6;
                const double f = F(row, x, y);
                const double gx = (F(row, x + e, y) - F(row, x - e, y)) / (2 * e);
                const double gy = (F(row, x, y + e) - F(row, x, y - e)) / (2 * e);
                worst = std::max({worst, std::fabs(f) / std::max(std::hypot(gx, gy), 1e-300),
                                  std::fabs(p[i][2] - H(x, y))});
            } else {
                worst = std::max(worst, TruthDist(row, p[i]));
            }
            if (i) len += std::hypot(p[i][0] - p[i - 1][0], p[i][1] - p[i - 1][1], p[i][2] - p[i - 1][2]);
        }
    std::string why;
    char buf[160];
    if (pieces.empty()) why += "no curves; ";
    if (worst > kOff) {
        std::snprintf(buf, sizeof buf, "a point %.1e off; ", worst);
        why += buf;
    }
    if (row.surf != BICUBIC) {
        const double want = TruthLength(row);
        if (std::fabs(len - want) > kLen * want) {
            std::snprintf(buf, sizeof buf, "length %.4f of %.4f; ", len, want);
            why += buf;
        }
    } else {
        int missing = 0;
        for (const P3& X : crossings) {
            double best = 1e300;
            for (const auto& p : pieces)
                for (size_t i = 0; i + 1 < p.size() && best > kMiss; ++i) best = std::min(best, SegDist(X, p[i], p[i + 1]));
            if (best > kMiss) ++missing;
        }
        if (missing) {
            std::snprintf(buf, sizeof buf, "%d of %zu true crossings missed; ", missing, crossings.size());
            why += buf;
        }
    }
    return why;
}

// ---- our side ----------------------------------------------------------------

// The surface as the modeller makes it (exact: its analytic kind kept) or
// as a general NURBS (no analytic shortcut).
KV_SURFACE* OurSurface(Surf s, bool exact)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, Q[3] = {0, 0, 20};
    int st = 0;
    KV_SURFACE* srf = nullptr;
    switch (s) {
    case SPHERE: srf = kv_srf_sphere(O, 10, &st); break;
    case CYLINDER: srf = kv_srf_cylinder(O, Q, 5, &st); break;
    case TORUS: srf = kv_srf_torus(O, Z, 20, 5, &st); break;
    case BICUBIC: srf = Bicubic(); break;
    }
    if (srf && !exact) srf->stype = 0;
    return srf;
}

std::vector<KV_OB*> Members(KV_LIST* l)
{
    std::vector<KV_OB*> out;
    if (!l) return out;
    l->link = l->link0;
    for (int i = 0; i < l->length; ++i) out.push_back(kv_list_next_ob(l));
    return out;
}

int RunOurs(KV_OB* s, const Row& row, Pieces* pieces)
{
    KV_LIST* l = nullptr;
    int rc = -1;
    if (row.kind == SECTION)
        rc = kv_ob_plane_section(s, row.p.data(), row.n.data(), kFit, &l);
    else if (row.kind == DIRECTION)
        rc = kv_ob_horizon(s, row.n.data(), 0, kFit, &l);
    else
        rc = kv_ob_horizon(s, row.p.data(), 1, kFit, &l);
    if (pieces)
        for (KV_OB* m : Members(l)) {
            double d[2];
            pieces->emplace_back();
            if (kv_domain(m, d) != 0) continue;
            for (int i = 0; i <= 200; ++i) {
                P3 P;
                if (kv_eval1_0(d[0] + (d[1] - d[0]) * i / 200, m, P.data()) >= 0) pieces->back().push_back(P);
            }
        }
    Drop(l);
    return rc;
}

#ifdef BRONT_HAVE_PEER
// ---- the peer's side ---------------------------------------------------------

Handle(Geom_Surface) PeerOf(KV_SURFACE* s)
{
    GK_NURBSRF r{};
    if (!s || GK_ConvertKV_SURFACEToNurbSrf(s, &r) != 0) return nullptr;
    Handle(Geom_Surface) out = peer_surface(r);
    std::free(r.cv);
    std::free(r.knot[0]);
    std::free(r.knot[1]);
    return out;
}

// The peer's own analytic surface of the row's sphere or cylinder; null
// for the others.
Handle(Geom_Surface) PeerAnalytic(Surf s)
{
    const gp_Ax3 frame(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
    if (s == SPHERE) return new Geom_SphericalSurface(frame, 10);
    if (s == CYLINDER)
        return new Geom_RectangularTrimmedSurface(new Geom_CylindricalSurface(frame, 5), 0.0, 2 * kPi, 0.0, 20.0);
    return nullptr;
}

// The contour's lines as polylines: walking lines by their points, lines
// and circles between their vertices (a circle without two vertices
// whole), restrictions along their arcs.
void ContourPieces(const Contap_Contour& c, const Handle(Adaptor3d_Surface)& hs, Pieces* pieces)
{
    for (int i = 1; i <= c.NbLines(); ++i) {
        const Contap_Line& L = c.Line(i);
        pieces->emplace_back();
        auto& out = pieces->back();
        double t0 = 0, t1 = 0;
        const bool ends = L.NbVertex() >= 2;
        if (ends) {
            t0 = 1e300, t1 = -1e300;
            for (int k = 1; k <= L.NbVertex(); ++k) {
                t0 = std::min(t0, L.Vertex(k).ParameterOnLine());
                t1 = std::max(t1, L.Vertex(k).ParameterOnLine());
            }
        }
        switch (L.TypeContour()) {
        case Contap_Walking:
            for (int k = 1; k <= L.NbPnts(); ++k) {
                const gp_Pnt P = L.Point(k).Value();
                out.push_back({P.X(), P.Y(), P.Z()});
            }
            break;
        case Contap_Lin:
            if (!ends) break;
            for (int k = 0; k <= 200; ++k) {
                const gp_Pnt P = ElCLib::Value(t0 + (t1 - t0) * k / 200, L.Line());
                out.push_back({P.X(), P.Y(), P.Z()});
            }
            break;
        case Contap_Circle:
            if (!ends) t0 = 0, t1 = 2 * kPi;
            for (int k = 0; k <= 200; ++k) {
                const gp_Pnt P = ElCLib::Value(t0 + (t1 - t0) * k / 200, L.Circle());
                out.push_back({P.X(), P.Y(), P.Z()});
            }
            break;
        case Contap_Restriction: {
            const Handle(Adaptor2d_Curve2d)& a = L.Arc();
            if (a.IsNull()) break;
            if (!ends) t0 = a->FirstParameter(), t1 = a->LastParameter();
            for (int k = 0; k <= 200; ++k) {
                const gp_Pnt2d uv = a->Value(t0 + (t1 - t0) * k / 200);
                const gp_Pnt P = hs->Value(uv.X(), uv.Y());
                out.push_back({P.X(), P.Y(), P.Z()});
            }
            break;
        }
        }
    }
}

struct PeerSrf {
    Handle(Geom_Surface) s;
    Handle(GeomAdaptor_Surface) hs;
    Handle(Adaptor3d_TopolTool) dom;
};

int RunPeer(const PeerSrf& ps, const Row& row, Pieces* pieces)
{
    try {
        if (row.kind == SECTION) {
            Handle(Geom_Plane) pl = new Geom_Plane(gp_Pln(gp_Pnt(row.p[0], row.p[1], row.p[2]),
                                                          gp_Dir(row.n[0], row.n[1], row.n[2])));
            GeomAPI_IntSS x(ps.s, pl, 1e-7);
            if (!x.IsDone()) return -1;
            for (int i = 1; pieces && i <= x.NbLines(); ++i) {
                Handle(Geom_Curve) c = x.Line(i);
                const double t0 = c->FirstParameter(), t1 = c->LastParameter();
                pieces->emplace_back();
                for (int k = 0; k <= 200; ++k) {
                    const gp_Pnt P = c->Value(t0 + (t1 - t0) * k / 200);
                    pieces->back().push_back({P.X(), P.Y(), P.Z()});
                }
            }
            return x.NbLines();
        }
        Contap_Contour c;
        if (row.kind == DIRECTION)
            c.Perform(ps.hs, ps.dom, gp_Vec(row.n[0], row.n[1], row.n[2]));
        else
            c.Perform(ps.hs, ps.dom, gp_Pnt(row.p[0], row.p[1], row.p[2]));
        if (!c.IsDone()) return -1;
        if (pieces) ContourPieces(c, ps.hs, pieces);
        return c.NbLines();
    } catch (...) {
        return -1;
    }
}
#endif

// Side 0 ours, 1 the peer on converted B-splines, 2 the peer on its
// analytic surface (exact rows only).  wrong: -1 where a side does not run.
struct Item {
    KV_SURFACE* srf = nullptr;
    KV_OB* ours = nullptr;  // srf, or the face holding a copy of it
    int wrong[3] = {1, -1, -1};
#ifdef BRONT_HAVE_PEER
    PeerSrf peer[2];
#endif
};

#ifdef BRONT_HAVE_PEER
PeerSrf PeerSurfaceOf(Handle(Geom_Surface) s)
{
    PeerSrf p;
    p.s = s;
    if (!s.IsNull()) {
        p.hs = new GeomAdaptor_Surface(s);
        p.dom = new Adaptor3d_TopolTool(p.hs);
    }
    return p;
}

// The peer's verdict on one of its surfaces, printed; 1 wrong, 0 right.
int JudgePeer(const Row& row, const PeerSrf& ps, const std::vector<P3>& crossings, const char* which)
{
    Pieces theirs;
    std::string pw = ps.s.IsNull() || RunPeer(ps, row, &theirs) < 0 ? "failed; " : "";
    pw += Judge(row, theirs, crossings);
    std::printf("%-52s %s %zu curves %s%s\n", "", which, theirs.size(), pw.empty() ? "right" : "WRONG: ", pw.c_str());
    return pw.empty() ? 0 : 1;
}
#endif

Item* items()
{
    static Item all[kRowCount];
    static bool made = false;
    if (made) return all;
    made = true;
    kv_init();
    KV_SURFACE* surfaces[2][4] = {};
    std::printf("Agreement (samples within %.0e of the truth; analytic lengths within %.0e relative; bicubic "
                "crossings within %.0e of a curve):\n",
                kOff, kLen, kMiss);
    for (int i = 0; i < kRowCount; ++i) {
        const Row& row = kRows[i];
        Item& it = all[i];
        KV_SURFACE*& mine = surfaces[row.exact ? 1 : 0][row.surf];
        if (!mine) mine = OurSurface(row.surf, row.exact);
        it.srf = mine;
        it.ours = mine;
        if (row.face && mine) it.ours = kv_face_from_srf(kv_srf_copy(mine, nullptr));
        const std::vector<P3> crossings = row.surf == BICUBIC ? Crossings(row) : std::vector<P3>();
        Pieces ours;
        std::string why = it.srf ? "" : "no surface; ";
        if (it.ours && RunOurs(it.ours, row, &ours) != 0) why += "failed; ";
        why += Judge(row, ours, crossings);
        it.wrong[0] = why.empty() ? 0 : 1;
        std::printf("%-52s ours %zu curves %s%s\n", row.name, ours.size(), why.empty() ? "right" : "WRONG: ",
                    why.c_str());
#ifdef BRONT_HAVE_PEER
        // The peer's B-spline is converted from the general surface: the
        // same net either way.
        it.peer[0] = PeerSurfaceOf(PeerOf(it.srf));
        it.wrong[1] = JudgePeer(row, it.peer[0], crossings, "peer, B-spline");
        if (row.exact) {
            it.peer[1] = PeerSurfaceOf(PeerAnalytic(row.surf));
            it.wrong[2] = JudgePeer(row, it.peer[1], crossings, "peer, analytic");
        }
#endif
    }
    return all;
}

void BM_Ours(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[0], 1, [&](size_t) { return RunOurs(it.ours, kRows[i], nullptr); });
}

#ifdef BRONT_HAVE_PEER
void BM_Peer(benchmark::State& state)
{
    const int i = (int)state.range(0) / 2, side = (int)state.range(0) % 2;
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[1 + side], 1,
                   [&](size_t) { return RunPeer(it.peer[side], kRows[i], nullptr); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 21;
    if (argc > 1 && argv[1][0] != '-') {
        rounds = std::max(1, std::atoi(argv[1]));
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    bench::PinToFirstCore();
    Item* all = items();
    std::printf("\nzero curves of surfaces; each side in a process of its own, %d alternated rounds: medians "
                "[first - third quartile] (ms)\n",
                rounds);
    std::printf("%-52s %24s %24s %8s %24s %8s %7s %9s\n", "row", "ours", "peer, B-spline", "ratio", "peer, analytic",
                "ratio", "goal", "wrong");
    for (int i = 0; i < kRowCount; ++i) {
        const Item& it = all[i];
        const Row& row = kRows[i];
        std::function<void()> peer_n = [] {}, peer_a = [] {};
#ifdef BRONT_HAVE_PEER
        peer_n = [&it, &row] { RunPeer(it.peer[0], row, nullptr); };
        if (row.exact) peer_a = [&it, &row] { RunPeer(it.peer[1], row, nullptr); };
#endif
        bench::SideProcess ours([&it, &row] { RunOurs(it.ours, row, nullptr); }), pn(peer_n), pa(peer_a);
        std::vector<double> t[3];
        for (int r = 0; r < rounds; ++r) {
            t[0].push_back(ours.run());
            t[1].push_back(pn.run());
            if (row.exact) t[2].push_back(pa.run());
        }
        const bench::SideSpread s[3] = {bench::side_spread_of(t[0]), bench::side_spread_of(t[1]), bench::side_spread_of(t[2])};
        auto cell = [](const bench::SideSpread& x, char* buf, size_t n) {
            std::snprintf(buf, n, "%.4f [%.4f - %.4f]", x.median, x.q1, x.q3);
            return buf;
        };
        char c0[64], c1[64], c2[64] = "-";
        const double rn = it.wrong[1] >= 0 && s[0].median > 0 ? s[1].median / s[0].median : 0;
        const double ra = it.wrong[2] >= 0 && s[0].median > 0 ? s[2].median / s[0].median : 0;
        if (it.wrong[2] >= 0) cell(s[2], c2, sizeof c2);
        // Against the faster of the peer's two surfaces.
        double goal = 0;
        if (it.wrong[1] >= 0) goal = rn;
        if (it.wrong[2] >= 0) goal = std::min(goal > 0 ? goal : ra, ra);
        char ra_s[16] = "-";
        if (it.wrong[2] >= 0) std::snprintf(ra_s, sizeof ra_s, "%.2fx", ra);
        std::printf("%-52s %24s %24s %7.2fx %24s %8s %7s %3d/%d/%d\n", row.name, cell(s[0], c0, sizeof c0),
                    cell(s[1], c1, sizeof c1), rn, c2, ra_s,
                    it.wrong[1] < 0 ? "-" : goal >= 2 ? "met" : "MISSED", it.wrong[0], it.wrong[1], it.wrong[2]);
    }
    std::printf("goal: the faster peer / ours at least 2x; no wrong answer of ours where the peer has none\n\n");
    for (int64_t a = 0; a < kRowCount; ++a) {
        benchmark::RegisterBenchmark("ours", BM_Ours)->Arg(a)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark("peer, B-spline", BM_Peer)->Arg(2 * a)->Unit(benchmark::kMillisecond);
        if (kRows[a].exact)
            benchmark::RegisterBenchmark("peer, analytic", BM_Peer)->Arg(2 * a + 1)->Unit(benchmark::kMillisecond);
#endif
    }
    return bench::run_main(argc, argv);
}
