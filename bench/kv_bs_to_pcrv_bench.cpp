// kv_bs_to_pcrv_bench.cpp - parameter curves of 3-D curves lying on a
// surface: the kernel's kv_bs_to_pcrv (span grid walk) against the peer
// kernel's GeomProjLib::Curve2d, in one run on the same fixtures (a bicubic
// of 8 x 8 spans and a cylinder, each with a line, a diagonal, an arc and a
// wave in its parameter plane lifted onto the surface).  Before timing,
// every result is measured by dense sampling: the largest distance of
// S(p(s)) from the source curve, and the results off by more than the
// tolerance ("wrong") are counters.  Kernel and peer alternate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/intersect/ssi/kv_span_grid.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#ifdef BRONT_HAVE_PEER
#include <GeomProjLib.hxx>
#include <Geom2d_Curve.hxx>

#include "peer_curve.h"
#include "peer_surface.h"
#endif

namespace {

constexpr double kTol = 1e-5;

struct Fixture {
    KV_SURFACE* srf = nullptr;
    KV_SPLINE* xyz = nullptr;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BSplineSurface) psrf;
    Handle(Geom_BSplineCurve) pxyz;
#endif
};

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// A 2-D cubic through points of the unit square mapped into the domain.
KV_SPLINE* uv_curve(KV_SURFACE* s, int kind)
{
    double d[4];
    kv_domain((KV_OB*)s, d);
    std::vector<double> x, y;
    const int n = 9;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / (n - 1);
        switch (kind) {
        case 0: x.push_back(t), y.push_back(0.37); break;
        case 1: x.push_back(t), y.push_back(t); break;
        case 2: x.push_back(0.5 + 0.4 * std::cos(3 * t)), y.push_back(0.5 + 0.4 * std::sin(3 * t)); break;
        default: x.push_back(t), y.push_back(0.5 + 0.35 * std::sin(9 * t)); break;
        }
    }
    KV_SPLINE* bs = kv_bld_bs_knots(2, nullptr, nullptr, 0, 1, n - 1, 0, 0, 1);
    if (!bs) return nullptr;
    KV_NODE* nd = bs->node0;
    for (int i = 0; i < n; ++i, nd = nd->next) {
        *nd->t = double(i);
        nd->Pw[0] = d[0] + (0.05 + 0.9 * x[i]) * (d[2] - d[0]);
        nd->Pw[1] = d[1] + (0.05 + 0.9 * y[i]) * (d[3] - d[1]);
    }
    kv_set_box((KV_OB*)bs);
    return bs;
}

std::vector<Fixture>& fixtures()
{
    static std::vector<Fixture> all;
    if (!all.empty()) return all;
    kv_init();
    std::vector<KV_SURFACE*> srfs;
    int st = 0;
    {
        // A bicubic of 8 x 8 spans over [0, 8]^2.
        KV_SURFACE* s = kv_bld_srf_data(3, 8, nullptr, 3, 8, nullptr, 0, 0, nullptr, 3, 0, &st);
        if (s)
            for (KV_SNODE* row = s->node0; row; row = row->vnext)
                for (KV_SNODE* x = row; x; x = x->unext)
                    x->Pw[2] = 0.6 * std::sin(0.7 * x->Pw[0]) * std::cos(0.5 * x->Pw[1]);
        srfs.push_back(s);
    }
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2};
    srfs.push_back(kv_srf_cylinder(P, Q, 1.0, &st));
    for (KV_SURFACE* s : srfs) {
        if (!s) {
            std::fprintf(stderr, "fixture surface failed\n");
            continue;
        }
        for (int kind = 0; kind < 4; ++kind) {
            Fixture f;
            f.srf = s;
            KV_SPLINE* uv = uv_curve(s, kind);
            double d[2];
            kv_domain((KV_OB*)uv, d);
            if (kv_crv_to_srf_uv((KV_OB*)uv, s, d[0], nullptr, nullptr, d[1], nullptr, nullptr, 1e-8, 16,
                                 &f.xyz) != 0)
                std::fprintf(stderr, "fixture curve %d: not within tolerance\n", kind);
            kv_delete((KV_OB**)&uv);
#ifdef BRONT_HAVE_PEER
            GK_NURBSRF r{};
            if (GK_ConvertKV_SURFACEToNurbSrf(s, &r) == 0) {
                f.psrf = peer_surface(r);
                std::free(r.cv);
                std::free(r.knot[0]);
                std::free(r.knot[1]);
            }
            GK_NURB c{};
            if (f.xyz && GK_ConvertKV_SPLINEToNurb(f.xyz, &c) == 0) {
                f.pxyz = peer_curve(c);
                std::free(c.cv);
                std::free(c.knot);
            }
#endif
            all.push_back(f);
        }
    }
    return all;
}

// Largest distance of S(U(s)) from the source at the same parameter (the
// 2-D result runs over the source's domain) over dense samples.
double err_2d(const Fixture& f, const std::function<void(double, double*)>& U)
{
    double d[2];
    kv_domain((KV_OB*)f.xyz, d);
    double worst = 0;
    for (int i = 0; i <= 200; ++i) {
        const double s = d[0] + (d[1] - d[0]) * i / 200;
        double uv[2], X[3], C[3];
        U(s, uv);
        kv_eval2_0(uv[0], uv[1], (KV_OB*)f.srf, X);
        kv_eval1_0(s, (KV_OB*)f.xyz, C);
        worst = std::max(worst, dist3(X, C));
    }
    return worst;
}

bool none(KV_SPLINE* r) { return r == nullptr; }
#ifdef BRONT_HAVE_PEER
bool none(const Handle(Geom2d_Curve) & c) { return c.IsNull(); }
#endif

// Checks every fixture once (a null result is wrong), then times the runs;
// run(f) makes a result, at(r, s, uv) evaluates it, drop(r) releases it.
template <class Run, class At, class Drop>
void measure(benchmark::State& state, Run run, At at, Drop drop)
{
    auto& fx = fixtures();
    double worst = 0;
    int wrong = 0;
    for (const Fixture& f : fx) {
        auto r = run(f);
        const bool made = !none(r);
        const double e = made ? err_2d(f, [&](double s, double* uv) { at(r, s, uv); }) : 1e300;
        worst = std::max(worst, made ? e : worst);
        wrong += e > kTol;
        drop(r);
    }
    for (auto _ : state)
        for (const Fixture& f : fx) drop(run(f));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fx.size()));
    state.counters["largest_error"] = worst;
    state.counters["wrong"] = wrong;
}

void BM_KernelBsToPcrv(benchmark::State& state)
{
    measure(
        state,
        [](const Fixture& f) {
            int err = 0;
            return kv_bs_to_pcrv(f.xyz, f.srf, kTol, 0.1 * kTol, &err);
        },
        [](KV_SPLINE* r, double s, double* uv) { kv_eval1_0(s, (KV_OB*)r, uv); },
        [](KV_SPLINE* r) {
            if (r) kv_delete((KV_OB**)&r);
        });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerCurve2d(benchmark::State& state)
{
    measure(
        state,
        [](const Fixture& f) {
            double tol = kTol;
            return GeomProjLib::Curve2d(f.pxyz, f.pxyz->FirstParameter(), f.pxyz->LastParameter(), f.psrf,
                                        tol);
        },
        [](const Handle(Geom2d_Curve) & c, double s, double* uv) {
            const gp_Pnt2d p = c->Value(s);
            uv[0] = p.X(), uv[1] = p.Y();
        },
        [](const Handle(Geom2d_Curve) &) {});
}
#endif

// Kernel and peer alternate, three rounds.
BENCHMARK(BM_KernelBsToPcrv)->Unit(benchmark::kMillisecond)->Arg(1);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_PeerCurve2d)->Unit(benchmark::kMillisecond)->Arg(1);
#endif
BENCHMARK(BM_KernelBsToPcrv)->Unit(benchmark::kMillisecond)->Arg(2);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_PeerCurve2d)->Unit(benchmark::kMillisecond)->Arg(2);
#endif
BENCHMARK(BM_KernelBsToPcrv)->Unit(benchmark::kMillisecond)->Arg(3);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_PeerCurve2d)->Unit(benchmark::kMillisecond)->Arg(3);
#endif

}  // namespace

BENCHMARK_MAIN();
