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
// Before timing, each side's curves are sampled (200 samples per curve)
// and the samples projected onto both surfaces (the kernel's closest-point
// search, independent of either intersection): the residual is the
// largest distance to either surface.  The sides agree when both residuals
// stay within 1e-4 and the Hausdorff distance between the two sides'
// polylines through their samples is within 0.02.  A pair that disagrees is listed with the verdict of the
// samples (whose residual fails, whose curves miss a piece the other found)
// and not timed.  Items per second are pairs.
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
    bool agree = true;
    int branches[2] = {0, 0};  // kernel, peer
    std::string verdict;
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

// Largest distance of the samples from either surface.
double residual(const Pair& p, const Lines& s)
{
    double worst = 0;
    for (const std::vector<P3>& line : s)
    for (const P3& X : line)
        for (KV_SURFACE* srf : {p.a, p.b}) {
            double uv[2] = {0, 0}, Q[3];
            int err = 0;
            if (kv_srf_closest_pt(srf, X.data(), uv, &err) != 1 || kv_eval_srf_pt(uv[0], uv[1], srf, Q) < 0) {
                worst = 1e300;
                continue;
            }
            worst = std::max(worst, dist(X, P3{Q[0], Q[1], Q[2]}));
        }
    return worst;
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

// Largest distance from a sample of `from` to the polylines of `to`.
double one_way(const Lines& from, const Lines& to)
{
    double worst = 0;
    for (const std::vector<P3>& line : from)
        for (const P3& X : line) {
            double best = 1e300;
            for (const std::vector<P3>& l : to)
                for (size_t i = 0; i < l.size(); ++i)
                    best = std::min(best, i + 1 < l.size() ? seg_dist(X, l[i], l[i + 1]) : dist(X, l[i]));
            worst = std::max(worst, best);
        }
    return worst;
}
#endif

std::vector<Item>& items()
{
    static std::vector<Item> all;
    if (!all.empty()) return all;
    kv_init();
    for (const Pair& p : make_pairs()) {
        Item it;
        it.pair = p;
#ifdef BRONT_HAVE_PEER
        it.pa = peer_of(p.a);
        it.pb = peer_of(p.b);
        Lines k, q;
        int refpts = 0;
        it.branches[0] = kernel_run(p, 200, &k, &refpts);
        it.branches[1] = peer_run(it, 200, &q);
        const double rk = residual(p, k), rq = residual(p, q);
        const double kq = one_way(q, k), qk = one_way(k, q);  // peer's samples far from ours, ours from peer's
        it.agree = rk <= 1e-4 && rq <= 1e-4 && std::max(kq, qk) <= 0.02;
        char line[400];
        std::snprintf(line, sizeof line,
                      "%-42s branches %d (+%d points) / %d, residual %.1e / %.1e, Hausdorff %.1e (peer->kernel %.1e, "
                      "kernel->peer %.1e)%s",
                      p.name.c_str(), it.branches[0], refpts, it.branches[1], rk, rq, std::max(kq, qk), kq, qk,
                      it.agree ? "" : "  DISAGREE");
        it.verdict = line;
        std::fprintf(stderr, "%s\n", line);
        if (!it.agree) {
            std::fprintf(stderr, "    verdict: kernel %s, peer %s\n",
                         rk > 1e-4 ? "off a surface" : (kq > 0.02 && rq <= 1e-4 ? "misses a piece" : "right"),
                         rq > 1e-4 ? "off a surface" : (qk > 0.02 && rk <= 1e-4 ? "misses a piece" : "right"));
        }
#endif
        all.push_back(it);
    }
    return all;
}

void BM_Kernel(benchmark::State& state)
{
    const Item& it = items()[static_cast<size_t>(state.range(0))];
    if (!it.agree) {
        state.SkipWithError("the sides disagree (listed before the run)");
        return;
    }
    bench::run_set(state, it.pair.name.c_str(), 0, 1, [&](size_t) { return kernel_run(it.pair, 0, nullptr); });
}

#ifdef BRONT_HAVE_PEER
void BM_Peer(benchmark::State& state)
{
    const Item& it = items()[static_cast<size_t>(state.range(0))];
    if (!it.agree) {
        state.SkipWithError("the sides disagree (listed before the run)");
        return;
    }
    bench::run_set(state, it.pair.name.c_str(), 0, 1, [&](size_t) { return peer_run(it, 0, nullptr); });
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
