// kv_srf_closest_bench.cpp - nearest points on a surface: the kernel's
// kv_srf_closest_pt against the peer kernel's GeomAPI_ProjectPointOnSurf
// (initialised once, then Perform per point), in one run on the same
// 10,000 points and the same 50 x 50 bicubic net (unit spacing, random
// heights).  The points are surface points moved by offsets uniform in
// [-0.3, 0.3] per coordinate (fixed seeds); an answer farther from its
// point than the offset's length counts as wrong, for both.  Items per
// second are projections per second; the counter "wrong" is per run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "kv/construct/kv_bld_srf.h"
#include "kv/eval/kv_eval_srf.h"
#include "kv/eval/kv_srf_closest.h"
#include "kv/object/kv_init.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

constexpr int kNet = 50, kDeg = 3, kPoints = 10000;

struct Case {
    std::vector<double> pts;      // the net, u fastest
    std::vector<double> P, off2;  // points and their offsets' squared lengths
    KV_SURFACE* srf = nullptr;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BSplineSurface) peer;
#endif
};

Case& the_case()
{
    static Case c;
    if (c.srf) return c;
    kv_init();
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> h(-1.0, 1.0);
    for (int j = 0; j < kNet; ++j)
        for (int i = 0; i < kNet; ++i) c.pts.insert(c.pts.end(), {double(i), double(j), h(rng)});
    const int spans = kNet - kDeg;
    std::vector<double> knots;
    for (int i = 0; i < kDeg - 1; ++i) knots.push_back(0.0);
    for (int i = 0; i <= spans; ++i) knots.push_back(i);
    for (int i = 0; i < kDeg - 1; ++i) knots.push_back(spans);
    int status = 0;
    c.srf = kv_bld_srf_data(kDeg, spans, knots.data(), kDeg, spans, knots.data(), 0, 0,
                            c.pts.data(), 3, 0, &status);
    if (!c.srf) std::fprintf(stderr, "kernel build failed (%d)\n", status);
    std::mt19937 prng(7);
    std::uniform_real_distribution<double> par(0.0, spans), off(-0.3, 0.3);
    for (int k = 0; k < kPoints && c.srf; ++k) {
        double S[3], O[3];
        const double u = par(prng), v = par(prng);
        kv_eval_srf_pt(u, v, c.srf, S);
        double o2 = 0.0;
        for (int i = 0; i < 3; ++i) {
            O[i] = off(prng);
            o2 += O[i] * O[i];
            c.P.push_back(S[i] + O[i]);
        }
        c.off2.push_back(o2);
    }
#ifdef BRONT_HAVE_PEER
    TColgp_Array2OfPnt poles(1, kNet, 1, kNet);
    for (int j = 0; j < kNet; ++j)
        for (int i = 0; i < kNet; ++i) {
            const double* p = &c.pts[(static_cast<size_t>(j) * kNet + i) * 3];
            poles(i + 1, j + 1) = gp_Pnt(p[0], p[1], p[2]);
        }
    TColStd_Array1OfReal k(1, spans + 1);
    TColStd_Array1OfInteger m(1, spans + 1);
    for (int i = 0; i <= spans; ++i) {
        k(i + 1) = i;
        m(i + 1) = i == 0 || i == spans ? kDeg + 1 : 1;
    }
    c.peer = new Geom_BSplineSurface(poles, k, k, m, m, kDeg, kDeg);
#endif
    return c;
}

bool wrong(const Case& c, int k, const double* Q)
{
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) d2 += (Q[i] - c.P[3 * k + i]) * (Q[i] - c.P[3 * k + i]);
    return d2 > c.off2[k] * (1 + 1e-12);
}

void BM_KernelClosest(benchmark::State& state)
{
    Case& c = the_case();
    int bad = 0;
    for (auto _ : state) {
        bad = 0;
        for (int k = 0; k < kPoints; ++k) {
            double uv[2], Q[3];
            int err = 0;
            if (!kv_srf_closest_pt(c.srf, &c.P[3 * k], uv, &err)) {
                ++bad;
                continue;
            }
            kv_eval_srf_pt(uv[0], uv[1], c.srf, Q);
            bad += wrong(c, k, Q);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.counters["wrong"] = bad;
}
BENCHMARK(BM_KernelClosest)->Unit(benchmark::kMillisecond);

#ifdef BRONT_HAVE_PEER
void BM_PeerClosest(benchmark::State& state)
{
    Case& c = the_case();
    GeomAPI_ProjectPointOnSurf proj;
    proj.Init(c.peer, 0.0, kNet - kDeg, 0.0, kNet - kDeg);
    int bad = 0;
    for (auto _ : state) {
        bad = 0;
        for (int k = 0; k < kPoints; ++k) {
            proj.Perform(gp_Pnt(c.P[3 * k], c.P[3 * k + 1], c.P[3 * k + 2]));
            if (!proj.IsDone() || proj.NbPoints() < 1) {
                ++bad;
                continue;
            }
            const gp_Pnt q = proj.NearestPoint();
            const double Q[3] = {q.X(), q.Y(), q.Z()};
            bad += wrong(c, k, Q);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.counters["wrong"] = bad;
}
BENCHMARK(BM_PeerClosest)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
