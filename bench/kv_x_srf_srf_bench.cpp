// kv_x_srf_srf_bench.cpp - the whole surface-surface intersection
// (kv_x_srf_srf: analytic pairs, coincident planes, else the marching
// method with its fitting and the final joining of the curves) against the
// peer kernel's GeomAPI_IntSS, registered interleaved through
// bench/interleave.h.
//
// The pairs: fixed free-form pairs (crossing bicubics, a bump through a
// plane, a bump touching a plane, a rational sphere net and a tube net
// through a bicubic, an arch standing on a plane), seeded random bicubic
// pairs, and analytic rows (the kernel's exact plane, sphere, cylinder,
// cone and torus surfaces, which the kernel's analytic route takes).  Both
// sides get the same surfaces: each kernel surface converted exactly into
// the peer's B-spline surface (same poles, weights, knots and degrees); the
// peer's own analytic forms are timed in kv_xss_quad_bench.  The kernel
// fits within 1e-5 at the distance tolerance 1e-6; the peer runs at 1e-6.
//
// The oracle, independent of both sides: each surface is evaluated by the
// bench's own rational de Boor code on its knots and control points.  The
// truth is where the signed distance to surface B (a Newton projection of
// the bench's own) changes sign along the edges of a 160 x 160 grid over
// surface A, each crossing bisected to a point within 1e-7 of both
// surfaces; crossings of one grid cell are linked into branches.  Tangential
// contacts have no sign change and are outside this oracle.  Each side's
// curves (200 samples each) are judged: a curve whose samples leave either
// surface by more than 1e-4 is a wrong branch; a truth branch of which more
// than a fifth of the points lie farther than 1e-3 from the side's curves
// is a missing branch.  Every pair is timed; the wrong answers (wrong plus
// missing branches) of each side are in its label, and the pairs where a
// side has any are listed before the run with the oracle's verdict.  Items
// per second are pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gk/gk_types.h"
#include "interleave.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_IntSS.hxx>
#include <Geom_Curve.hxx>

#include "peer_surface.h"
#endif

namespace {

using P3 = std::array<double, 3>;

[[maybe_unused]] double dist(const P3& a, const P3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// A clamped cubic net of nu x nv spans over [0, nu] x [0, nv], its control
// points f(i, j).
KV_SURFACE* cubic_net(int nu, int nv, const std::function<P3(int, int)>& f)
{
    auto knots = [](int n) {
        std::vector<double> k = {0, 0};
        for (int i = 0; i <= n; ++i) k.push_back(i);
        k.push_back(n);
        k.push_back(n);
        return k;
    };
    const std::vector<double> ku = knots(nu), kv = knots(nv);
    std::vector<double> pts;
    for (int j = 0; j < nv + 3; ++j)
        for (int i = 0; i < nu + 3; ++i) {
            const P3 p = f(i, j);
            pts.insert(pts.end(), p.begin(), p.end());
        }
    int st = 0;
    KV_SURFACE* s = kv_bld_srf_data(3, nu, ku.data(), 3, nv, kv.data(), 0, 0, pts.data(), 3, 0, &st);
    if (s) kv_srf_form(s);
    return s;
}

// A bilinear square [x0, x1] x [y0, y1] at height z, general type.
KV_SURFACE* flat(double x0, double x1, double y0, double y1, double z)
{
    const double k[2] = {0, 1};
    const double pts[12] = {x0, y0, z, x1, y0, z, x0, y1, z, x1, y1, z};
    int st = 0;
    return kv_bld_srf_data(1, 1, k, 1, 1, k, 0, 0, pts, 3, 0, &st);
}

// A bump of height h over a 3 x 3-span net on [0, 3]^2 (control heights of
// a cap).
KV_SURFACE* bump(double h)
{
    return cubic_net(3, 3, [h](int i, int j) {
        const double x = 0.6 * i, y = 0.6 * j;
        const double r2 = (x - 1.8) * (x - 1.8) + (y - 1.8) * (y - 1.8);
        return P3{x, y, h * (1 - r2 / 3.24)};
    });
}

KV_SURFACE* general(KV_SURFACE* s)
{
    if (s) s->stype = 0;
    return s;
}

struct Pair {
    std::string name;
    KV_SURFACE* a;
    KV_SURFACE* b;
};

std::vector<Pair> make_pairs()
{
    std::vector<Pair> out;
    auto wave = [](int i, int j) { return P3{0.6 * i, 0.5 * j, 0.3 * std::sin(i + 2 * j)}; };
    auto wall = [](int i, int j) { return P3{0.5 + 0.6 * i, 1.0 + 0.15 * std::cos(i + j), -1 + 0.5 * j}; };
    out.push_back({"crossing bicubics 4x4", cubic_net(4, 4, wave), cubic_net(4, 4, wall)});
    out.push_back({"bump through a plane", bump(1.0), flat(-1, 4, -1, 4, 0.5)});
    {
        // The plane through the bump's top (the middle of its domain).
        KV_SURFACE* top = bump(1.0);
        double T[3] = {0, 0, 1};
        if (top) kv_eval_srf_pt(1.5, 1.5, top, T);
        out.push_back({"bump grazing a plane at its top", top, flat(-1, 4, -1, 4, T[2])});
    }
    const double c[3] = {1.2, 1.0, 0.2};
    int st = 0;
    out.push_back({"sphere net through a bicubic", general(kv_srf_sphere(c, 0.8, &st)), cubic_net(4, 4, wave)});
    const double p[3] = {-0.5, 1.2, 0.0}, q[3] = {3.0, 1.2, 0.0};
    out.push_back({"tube net across a bicubic", general(kv_srf_cylinder(p, q, 0.4, &st)), cubic_net(4, 4, wave)});
    {
        const double ku[4] = {0, 0, 1, 1}, kv[2] = {0, 1};
        const double z[2][3] = {{0, 0, 0}, {0, 2, 0}};
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) pts.insert(pts.end(), {0.5 * i, 1.0 * j, z[j][i]});
        KV_SURFACE* arch = kv_bld_srf_data(2, 1, ku, 1, 1, kv, 0, 0, pts.data(), 3, 0, &st);
        out.push_back({"arch standing on a plane", flat(-0.5, 1.5, -0.5, 1.5, 0), arch});
    }
    // Seeded random pairs: a rolling sheet over [0, 3]^2 and a wavy wall
    // across it.
    for (int seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        std::uniform_real_distribution<double> dz(-0.4, 0.4), dx(-0.25, 0.25);
        std::vector<double> za(36), xb(36);
        for (double& z : za) z = dz(rng);
        for (double& x : xb) x = dx(rng);
        KV_SURFACE* a = cubic_net(3, 3, [&](int i, int j) { return P3{0.5 * i, 0.5 * j, za[j * 6 + i]}; });
        KV_SURFACE* b = cubic_net(3, 3, [&](int i, int j) {
            return P3{1.25 + xb[j * 6 + i], -0.25 + 0.6 * i, -1.0 + 0.4 * j};
        });
        out.push_back({"random bicubics " + std::to_string(seed), a, b});
    }
    // Analytic rows: the kernel's exact surfaces.
    const double o[3] = {0, 0, 0}, z0[3] = {0, 0, -3}, z1[3] = {0, 0, 3}, n[3] = {0, 0, 1};
    auto plane = [](double z, double tilt) {
        const double a[3] = {-3, -3, z - 3 * tilt}, b[3] = {3, -3, z + 3 * tilt}, c[3] = {-3, 3, z - 3 * tilt};
        return kv_srf_plane_3pt(a, b, c);
    };
    out.push_back({"sphere and plane", kv_srf_sphere(o, 1, &st), plane(0.5, 0)});
    const double c2[3] = {1, 0, 0};
    out.push_back({"sphere and sphere", kv_srf_sphere(o, 1, &st), kv_srf_sphere(c2, 1, &st)});
    out.push_back({"cylinder and oblique plane", kv_srf_cylinder(z0, z1, 1, &st), plane(0.2, 0.3)});
    const double k0[3] = {0, 0, 0}, k1[3] = {0, 0, 3};
    out.push_back({"cone and oblique plane", kv_srf_cone(k0, k1, 0.5, 2, &st), plane(1.5, 0.3)});
    out.push_back({"torus and plane across the axis", kv_srf_torus(o, n, 2, 0.5, &st), plane(0, 0)});
    // The same analytic rows as general nets: the marching method.
    const size_t analytic = out.size() - 5;
    for (size_t i = analytic; i < analytic + 5; ++i) {
        KV_SURFACE* a = kv_srf_copy(out[i].a, nullptr);
        KV_SURFACE* b = kv_srf_copy(out[i].b, nullptr);
        out.push_back({out[i].name + " (nets)", general(a), general(b)});
    }
    for (Pair& p : out) {
        if (p.a) kv_srf_form(p.a);
        if (p.b) kv_srf_form(p.b);
    }
    return out;
}

struct Item {
    Pair pair;
    int wrong[2] = {0, 0};  // kernel, peer: wrong and missing branches
#ifdef BRONT_HAVE_PEER
    Handle(Geom_Surface) pa, pb;
#endif
};

// The kernel's answer: the number of curves (with pts, its reference
// points into *pts); with per > 0 the curves' samples (per samples per
// curve) into *out.
using Lines = std::vector<std::vector<P3>>;

int kernel_run(const Pair& p, int per, Lines* out, int* pts = nullptr)
{
    KV_XSS_3D_HEADER* h = kv_bld_xss3d(p.a, p.b, nullptr, nullptr, nullptr, 1e-5);
    int st = 0;
    kv_x_srf_srf(h, 0, nullptr, 1, &st);
    const int n = (h->x_crvs ? h->x_crvs->n : 0) + (h->x_crvs_ov ? h->x_crvs_ov->n : 0);
    for (KV_CRVS_LIST* l : {h->x_crvs, h->x_crvs_ov})
        for (KV_CRVS* c = l && per ? l->crvs0 : nullptr; c; c = c->next) {
            KV_SPLINE* bs = c->crv->bs0;
            const int members = c->crv->nbs > 0 ? c->crv->nbs : 1;
            const int each = std::max(2, per / members);
            out->emplace_back();
            do {
                const double t0 = *bs->node0->t, t1 = *bs->noden->t;
                for (int i = 0; i < each; ++i) {
                    P3 X;
                    kv_eval_crv_pt(t0 + (t1 - t0) * i / (each - 1), bs, X.data());
                    out->back().push_back(X);
                }
                bs = bs->next;
            } while (bs != c->crv->bs0);
        }
    if (pts) *pts = h->x_pts ? h->x_pts->n : 0;
    h->srfA = h->srfB = nullptr;
    kv_free_xss3d(&h);
    return n;
}

// ---------------------------------------------------------------------------
// The oracle's own surfaces.

struct OwnSurface {
    int p[2] = {0, 0}, n[2] = {0, 0};  // degree, control points per direction
    std::vector<double> knot[2];        // full clamped knot vectors
    std::vector<double> cv;             // homogeneous, 4 per point, v fastest
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    bool ok = false;

    explicit OwnSurface(KV_SURFACE* s)
    {
        GK_NURBSRF r{};
        if (!s || GK_ConvertKV_SURFACEToNurbSrf(s, &r) != 0) return;
        const int cvdim = r.dim + r.is_rat;
        for (int d = 0; d < 2; ++d) {
            p[d] = r.order[d] - 1;
            n[d] = r.cv_count[d];
            const int nk = r.order[d] + r.cv_count[d] - 2;
            knot[d].push_back(r.knot[d][0]);
            knot[d].insert(knot[d].end(), r.knot[d], r.knot[d] + nk);
            knot[d].push_back(r.knot[d][nk - 1]);
            lo[d] = knot[d][static_cast<size_t>(p[d])];
            hi[d] = knot[d][static_cast<size_t>(n[d])];
        }
        for (int i = 0; i < n[0] * n[1]; ++i) {
            const double* c = r.cv + i * cvdim;
            cv.insert(cv.end(), {c[0], c[1], r.dim > 2 ? c[2] : 0.0, r.is_rat ? c[cvdim - 1] : 1.0});
        }
        std::free(r.cv);
        std::free(r.knot[0]);
        std::free(r.knot[1]);
        ok = true;
        // A direction whose two ends meet is closed: steps wrap across it.
        for (int d = 0; d < 2; ++d) {
            closed[d] = true;
            for (int k = 0; k <= 8 && closed[d]; ++k) {
                const double t = lo[1 - d] + (hi[1 - d] - lo[1 - d]) * k / 8;
                const P3 a = d == 0 ? at(lo[0], t) : at(t, lo[1]), b = d == 0 ? at(hi[0], t) : at(t, hi[1]);
                closed[d] = dist(a, b) < 1e-9;
            }
        }
    }
    bool closed[2] = {false, false};
    // A parameter kept in the domain: wrapped in a closed direction.
    double keep(int d, double t) const
    {
        if (!closed[d]) return std::clamp(t, lo[d], hi[d]);
        const double w = hi[d] - lo[d];
        while (t < lo[d]) t += w;
        while (t > hi[d]) t -= w;
        return t;
    }
    int span(int d, double t) const
    {
        int k = p[d];
        while (k + 1 < n[d] && knot[d][static_cast<size_t>(k + 1)] <= t) ++k;
        return k;
    }
    // de Boor in one direction over pts (p + 1 homogeneous points).
    void deboor(int d, int k, double t, double (*w)[4]) const
    {
        const int m = p[d];
        for (int r = 1; r <= m; ++r)
            for (int j = m; j >= r; --j) {
                const double a0 = knot[d][static_cast<size_t>(k - m + j)], a1 = knot[d][static_cast<size_t>(k + 1 + j - r)];
                const double al = a1 > a0 ? (t - a0) / (a1 - a0) : 0.0;
                for (int c = 0; c < 4; ++c) w[j][c] = (1 - al) * w[j - 1][c] + al * w[j][c];
            }
    }
    P3 at(double u, double v) const
    {
        u = std::clamp(u, lo[0], hi[0]);
        v = std::clamp(v, lo[1], hi[1]);
        const int ku = span(0, u), kv = span(1, v);
        double col[16][4], row[16][4];
        for (int j = 0; j <= p[1]; ++j) {
            for (int i = 0; i <= p[0]; ++i)
                for (int c = 0; c < 4; ++c)
                    row[i][c] = cv[static_cast<size_t>(((ku - p[0] + i) * n[1] + (kv - p[1] + j)) * 4 + c)];
            deboor(0, ku, u, row);
            for (int c = 0; c < 4; ++c) col[j][c] = row[p[0]][c];
        }
        deboor(1, kv, v, col);
        const double* h = col[p[1]];
        return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    }
    // Central-difference partials (one-sided at the domain's edges).
    void d1(double u, double v, P3* Su, P3* Sv) const
    {
        const double hu = 1e-6 * (hi[0] - lo[0]), hv = 1e-6 * (hi[1] - lo[1]);
        const double u0 = std::max(lo[0], u - hu), u1 = std::min(hi[0], u + hu);
        const double v0 = std::max(lo[1], v - hv), v1 = std::min(hi[1], v + hv);
        const P3 a = at(u0, v), b = at(u1, v), c = at(u, v0), e = at(u, v1);
        for (int i = 0; i < 3; ++i) {
            (*Su)[i] = (b[i] - a[i]) / (u1 - u0);
            (*Sv)[i] = (e[i] - c[i]) / (v1 - v0);
        }
    }
};

P3 sub3(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot3(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The foot of X on the surface: seeded from a coarse grid and from a
// previous foot, refined by Gauss-Newton steps kept in the domain.
struct Projector {
    const OwnSurface* s;
    std::vector<P3> grid;
    std::vector<std::array<double, 2>> guv;
    explicit Projector(const OwnSurface& srf) : s(&srf)
    {
        const int g = 40;
        for (int i = 0; i <= g; ++i)
            for (int j = 0; j <= g; ++j) {
                const double u = s->lo[0] + (s->hi[0] - s->lo[0]) * i / g, v = s->lo[1] + (s->hi[1] - s->lo[1]) * j / g;
                grid.push_back(s->at(u, v));
                guv.push_back({u, v});
            }
    }
    struct Foot {
        double u, v, dist, sdist;
        P3 S;
    };
    // Damped Gauss-Newton (Levenberg-Marquardt) on |X - S(u, v)|^2, kept in
    // the domain: a collapsed partial (a pole) or a seam does not stop it.
    Foot refine(const P3& X, double u, double v) const
    {
        auto err2 = [&](double a, double b) {
            const P3 r = sub3(X, s->at(a, b));
            return dot3(r, r);
        };
        double f = err2(u, v), lambda = 0;
        const double span = s->hi[0] - s->lo[0] + s->hi[1] - s->lo[1];
        for (int it = 0; it < 100; ++it) {
            P3 Su, Sv;
            const P3 r = sub3(X, s->at(u, v));
            s->d1(u, v, &Su, &Sv);
            const double a = dot3(Su, Su), b = dot3(Su, Sv), c = dot3(Sv, Sv);
            const double gu = dot3(r, Su), gv = dot3(r, Sv);
            bool moved = false;
            double step = 0;
            for (int k = 0; k < 30 && !moved; ++k) {
                const double A = a + lambda, C = c + lambda, det = A * C - b * b;
                if (det > 0) {
                    const double du = (C * gu - b * gv) / det, dv = (A * gv - b * gu) / det;
                    const double nu = s->keep(0, u + du), nv = s->keep(1, v + dv);
                    const double g = err2(nu, nv);
                    if (g < f) {
                        step = std::fabs(nu - u) + std::fabs(nv - v);
                        u = nu, v = nv, f = g, moved = true;
                        lambda *= 0.3;
                        break;
                    }
                }
                lambda = lambda > 0 ? 10 * lambda : 1e-12 * (a + c) + 1e-300;
            }
            if (!moved || step < 1e-15 * span) break;
        }
        Foot ft{u, v, 0, 0, s->at(u, v)};
        P3 Su, Sv;
        s->d1(u, v, &Su, &Sv);
        const P3 N{Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
        const P3 r = sub3(X, ft.S);
        ft.dist = std::sqrt(dot3(r, r));
        const double nl = std::sqrt(dot3(N, N));
        ft.sdist = nl > 0 ? dot3(r, N) / nl : ft.dist;
        return ft;
    }
    Foot foot(const P3& X, const Foot* near = nullptr) const
    {
        size_t best = 0;
        double bd = 1e300;
        for (size_t i = 0; i < grid.size(); ++i) {
            const double d = dot3(sub3(X, grid[i]), sub3(X, grid[i]));
            if (d < bd) bd = d, best = i;
        }
        Foot f = refine(X, guv[best][0], guv[best][1]);
        if (near) {
            const Foot g = refine(X, near->u, near->v);
            if (g.dist < f.dist) f = g;
        }
        return f;
    }
};

struct Truth {
    std::vector<P3> pts;
    std::vector<int> branch;  // of each point
    int branches = 0;
};

int find_root(std::vector<int>& up, int i)
{
    while (up[static_cast<size_t>(i)] != i) i = up[static_cast<size_t>(i)] = up[static_cast<size_t>(up[static_cast<size_t>(i)])];
    return i;
}

Truth oracle(KV_SURFACE* sa, KV_SURFACE* sb)
{
    Truth t;
    const OwnSurface A(sa), B(sb);
    if (!A.ok || !B.ok) return t;
    const Projector onB(B);
    const int g = 160;
    auto uv = [&](int i, int j) {
        return std::array<double, 2>{A.lo[0] + (A.hi[0] - A.lo[0]) * i / g, A.lo[1] + (A.hi[1] - A.lo[1]) * j / g};
    };
    std::vector<Projector::Foot> f(static_cast<size_t>((g + 1) * (g + 1)));
    for (int i = 0; i <= g; ++i)
        for (int j = 0; j <= g; ++j) {
            const auto q = uv(i, j);
            const Projector::Foot* prev = j > 0 ? &f[static_cast<size_t>(i * (g + 1) + j - 1)] : nullptr;
            f[static_cast<size_t>(i * (g + 1) + j)] = onB.foot(A.at(q[0], q[1]), prev);
        }
    // Crossings on edges, keyed by the cells they bound.
    std::vector<std::vector<int>> cells(static_cast<size_t>(g * g));
    auto edge = [&](int i0, int j0, int i1, int j1) {
        const Projector::Foot& f0 = f[static_cast<size_t>(i0 * (g + 1) + j0)];
        const Projector::Foot& f1 = f[static_cast<size_t>(i1 * (g + 1) + j1)];
        if ((f0.sdist < 0) == (f1.sdist < 0)) return;
        const auto a = uv(i0, j0), b = uv(i1, j1);
        double lo = 0, hi = 1;
        const bool neg0 = f0.sdist < 0;
        Projector::Foot cur = f0;
        for (int k = 0; k < 45; ++k) {
            const double m = 0.5 * (lo + hi);
            const P3 X = A.at(a[0] + m * (b[0] - a[0]), a[1] + m * (b[1] - a[1]));
            cur = onB.foot(X, &cur);
            ((cur.sdist < 0) == neg0 ? lo : hi) = m;
        }
        const double m = 0.5 * (lo + hi);
        const P3 X = A.at(a[0] + m * (b[0] - a[0]), a[1] + m * (b[1] - a[1]));
        cur = onB.foot(X, &cur);
        if (cur.dist > 1e-7) return;  // a sign flip where the foot sits on B's edge
        const int id = static_cast<int>(t.pts.size());
        t.pts.push_back(X);
        // The cells on either side of the edge.
        if (i0 == i1) {
            if (i0 > 0) cells[static_cast<size_t>((i0 - 1) * g + j0)].push_back(id);
            if (i0 < g) cells[static_cast<size_t>(i0 * g + j0)].push_back(id);
        } else {
            if (j0 > 0) cells[static_cast<size_t>(i0 * g + j0 - 1)].push_back(id);
            if (j0 < g) cells[static_cast<size_t>(i0 * g + j0)].push_back(id);
        }
    };
    for (int i = 0; i <= g; ++i)
        for (int j = 0; j <= g; ++j) {
            if (i < g) edge(i, j, i + 1, j);
            if (j < g) edge(i, j, i, j + 1);
        }
    std::vector<int> up(t.pts.size());
    for (size_t i = 0; i < up.size(); ++i) up[i] = static_cast<int>(i);
    for (const std::vector<int>& c : cells)
        for (size_t k = 1; k < c.size(); ++k) up[static_cast<size_t>(find_root(up, c[k]))] = find_root(up, c[0]);
    std::vector<int> label(t.pts.size(), -1);
    for (size_t i = 0; i < t.pts.size(); ++i) {
        const int r = find_root(up, static_cast<int>(i));
        if (label[static_cast<size_t>(r)] < 0) label[static_cast<size_t>(r)] = t.branches++;
        t.branch.push_back(label[static_cast<size_t>(r)]);
    }
    return t;
}

// Distance from X to the segment a..b.
double seg_dist(const P3& X, const P3& a, const P3& b)
{
    P3 d, w;
    double dd = 0, t = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = b[i] - a[i];
        w[i] = X[i] - a[i];
        dd += d[i] * d[i];
        t += d[i] * w[i];
    }
    t = dd > 0 ? std::clamp(t / dd, 0.0, 1.0) : 0.0;
    return dist(X, P3{a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]});
}

double to_lines(const P3& X, const Lines& lines)
{
    double best = 1e300;
    for (const std::vector<P3>& l : lines)
        for (size_t i = 0; i < l.size(); ++i)
            best = std::min(best, i + 1 < l.size() ? seg_dist(X, l[i], l[i + 1]) : dist(X, l[i]));
    return best;
}

// A side's answer judged by the oracle.
struct Judged {
    int curves = 0, wrong = 0, missing = 0;
    double worst = 0;  // largest distance of a sample from either surface
};

Judged judge(const Pair& p, const Truth& t, const Lines& lines)
{
    Judged j;
    j.curves = static_cast<int>(lines.size());
    const OwnSurface A(p.a), B(p.b);
    const Projector onA(A), onB(B);
    for (const std::vector<P3>& l : lines) {
        double worst = 0;
        Projector::Foot fa{}, fb{};
        for (size_t i = 0; i < l.size(); ++i) {
            fa = onA.foot(l[i], i ? &fa : nullptr);
            fb = onB.foot(l[i], i ? &fb : nullptr);
            worst = std::max({worst, fa.dist, fb.dist});
        }
        j.worst = std::max(j.worst, worst);
        if (worst > 1e-4) ++j.wrong;
    }
    std::vector<int> far(static_cast<size_t>(t.branches), 0), all(static_cast<size_t>(t.branches), 0);
    for (size_t i = 0; i < t.pts.size(); ++i) {
        ++all[static_cast<size_t>(t.branch[i])];
        if (to_lines(t.pts[i], lines) > 1e-3) ++far[static_cast<size_t>(t.branch[i])];
    }
    for (int b = 0; b < t.branches; ++b)
        if (far[static_cast<size_t>(b)] * 5 > all[static_cast<size_t>(b)]) ++j.missing;
    return j;
}

#ifdef BRONT_HAVE_PEER
Handle(Geom_Surface) peer_of(KV_SURFACE* s)
{
    GK_NURBSRF r{};
    if (GK_ConvertKV_SURFACEToNurbSrf(s, &r) != 0) return nullptr;
    Handle(Geom_Surface) out = peer_surface(r);
    std::free(r.cv);
    std::free(r.knot[0]);
    std::free(r.knot[1]);
    return out;
}

int peer_run(const Item& it, int per, Lines* out)
{
    GeomAPI_IntSS x(it.pa, it.pb, 1e-6);
    const int n = x.IsDone() ? x.NbLines() : -1;
    for (int i = 1; per && i <= n; ++i) {
        Handle(Geom_Curve) c = x.Line(i);
        const double t0 = c->FirstParameter(), t1 = c->LastParameter();
        out->emplace_back();
        for (int k = 0; k < per; ++k) {
            const gp_Pnt P = c->Value(t0 + (t1 - t0) * k / (per - 1));
            out->back().push_back({P.X(), P.Y(), P.Z()});
        }
    }
    return n;
}
#endif

std::vector<Item>& items()
{
    static std::vector<Item> all;
    if (!all.empty()) return all;
    kv_init();
    int totals[2] = {0, 0};
    for (const Pair& p : make_pairs()) {
        Item it;
        it.pair = p;
        const Truth t = oracle(p.a, p.b);
        Lines k;
        int refpts = 0;
        kernel_run(p, 200, &k, &refpts);
        const Judged jk = judge(p, t, k);
        it.wrong[0] = jk.wrong + jk.missing;
        Judged jq;
#ifdef BRONT_HAVE_PEER
        it.pa = peer_of(p.a);
        it.pb = peer_of(p.b);
        Lines q;
        const int nq = peer_run(it, 200, &q);
        jq = judge(p, t, q);
        if (nq < 0) jq.missing = t.branches;  // the peer gave up
        it.wrong[1] = jq.wrong + jq.missing;
#endif
        totals[0] += it.wrong[0];
        totals[1] += it.wrong[1];
        char line[400];
        std::snprintf(line, sizeof line,
                      "%-42s truth %d branches (%zu points); kernel %d curves (+%d points), %d wrong, %d missing, "
                      "worst %.1e; peer %d curves, %d wrong, %d missing, worst %.1e",
                      p.name.c_str(), t.branches, t.pts.size(), jk.curves, refpts, jk.wrong, jk.missing, jk.worst,
                      jq.curves, jq.wrong, jq.missing, jq.worst);
        std::fprintf(stderr, "%s\n", line);
        if (it.wrong[0] || it.wrong[1])
            std::fprintf(stderr, "    oracle's verdict: kernel %s, peer %s\n",
                         it.wrong[0] ? (jk.wrong ? "off a surface" : "misses a branch") : "right",
                         it.wrong[1] ? (jq.wrong ? "off a surface" : "misses a branch") : "right");
        all.push_back(it);
    }
    std::fprintf(stderr, "wrong answers: kernel %d, peer %d\n", totals[0], totals[1]);
    return all;
}

void BM_Kernel(benchmark::State& state)
{
    const Item& it = items()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, it.pair.name.c_str(), it.wrong[0], 1, [&](size_t) { return kernel_run(it.pair, 0, nullptr); });
}

#ifdef BRONT_HAVE_PEER
void BM_Peer(benchmark::State& state)
{
    const Item& it = items()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, it.pair.name.c_str(), it.wrong[1], 1, [&](size_t) { return peer_run(it, 0, nullptr); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int64_t> args;
    for (size_t i = 0; i < items().size(); ++i) args.push_back(static_cast<int64_t>(i));
    bench::register_interleaved("kernel", BM_Kernel, "peer", BENCH_PEER(BM_Peer), args, 3, benchmark::kMicrosecond);
    return bench::run_main(argc, argv);
}
