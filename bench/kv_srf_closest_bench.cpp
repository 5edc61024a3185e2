// kv_srf_closest_bench.cpp - nearest points on a surface: the kernel's
// kv_srf_closest_pt against the peer kernel's GeomAPI_ProjectPointOnSurf
// (initialised once, then Perform per point), in one run on the same
// 10,000 points and the same 50 x 50 random bicubic (kv_srf_closest_cases.h,
// shared with the untimed check).  Before timing, every query's reference
// distance is found by dense sampling refined by a local search; an answer
// farther than that plus the case tolerance counts as wrong, for both.
// Items per second are projections per second; the counter "wrong" is per
// run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv_srf_closest_cases.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

using srfcases::kDeg;
using srfcases::kNet;

struct Case {
    srfcases::Net net;
    std::vector<srfcases::Query> q;
    std::vector<double> ref;  // reference distance per query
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
    c.net = srfcases::make_net();
    c.srf = srfcases::build(c.net);
    if (!c.srf) std::fprintf(stderr, "kernel build failed\n");
    c.q = srfcases::make_queries(c.net);
    const srfcases::Reference ref(c.net);
    for (const srfcases::Query& q : c.q) c.ref.push_back(ref.nearest(q));
#ifdef BRONT_HAVE_PEER
    TColgp_Array2OfPnt poles(1, kNet, 1, kNet);
    for (int j = 0; j < kNet; ++j)
        for (int i = 0; i < kNet; ++i) {
            const double* p = &c.net.pts[(static_cast<size_t>(j) * kNet + i) * 3];
            poles(i + 1, j + 1) = gp_Pnt(p[0], p[1], p[2]);
        }
    const int n = static_cast<int>(c.net.knots.size());
    TColStd_Array1OfReal k(1, n);
    TColStd_Array1OfInteger m(1, n);
    for (int i = 0; i < n; ++i) {
        k(i + 1) = c.net.knots[static_cast<size_t>(i)];
        m(i + 1) = i == 0 || i == n - 1 ? kDeg + 1 : 1;
    }
    c.peer = new Geom_BSplineSurface(poles, k, k, m, m, kDeg, kDeg);
#endif
    return c;
}

bool wrong(const Case& c, size_t k, const double* Q)
{
    return std::sqrt(srfcases::dist2(c.q[k].P, Q)) > c.ref[k] + srfcases::kTol;
}

void BM_KernelClosest(benchmark::State& state)
{
    Case& c = the_case();
    int bad = 0;
    for (auto _ : state) {
        bad = 0;
        for (size_t k = 0; k < c.q.size(); ++k) {
            double uv[2], Q[3];
            int err = 0;
            if (!kv_srf_closest_pt(c.srf, c.q[k].P, uv, &err)) {
                ++bad;
                continue;
            }
            srfcases::point(c.net, uv[0], uv[1], Q);
            bad += wrong(c, k, Q);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.q.size()));
    state.counters["wrong"] = bad;
}
BENCHMARK(BM_KernelClosest)->Unit(benchmark::kMillisecond);

#ifdef BRONT_HAVE_PEER
void BM_PeerClosest(benchmark::State& state)
{
    Case& c = the_case();
    GeomAPI_ProjectPointOnSurf proj;
    proj.Init(c.peer, 0.0, 1.0, 0.0, 1.0);
    int bad = 0;
    for (auto _ : state) {
        bad = 0;
        for (size_t k = 0; k < c.q.size(); ++k) {
            const double* P = c.q[k].P;
            proj.Perform(gp_Pnt(P[0], P[1], P[2]));
            if (!proj.IsDone() || proj.NbPoints() < 1) {
                ++bad;
                continue;
            }
            const gp_Pnt q = proj.NearestPoint();
            const double Q[3] = {q.X(), q.Y(), q.Z()};
            bad += wrong(c, k, Q);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.q.size()));
    state.counters["wrong"] = bad;
}
BENCHMARK(BM_PeerClosest)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
