// kv_srf_form_bench.cpp - what the cached analytic records save: the form
// of a torus asked again (a property-list lookup) against the record built
// afresh each time (kv_srf_form_fill), and the closed-form distance of a
// point from the torus against the Newton projection onto it.  Items per
// second are calls per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_set_srfd.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/eval/locate/kv_srf_newton.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

// A rational torus (R 3, r 1) about the z axis, four quarter spans each way.
KV_SURFACE* torus()
{
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double knots[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    std::vector<double> pts;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            const double r = 3 + cx[j], w = (i % 2 ? s : 1) * (j % 2 ? s : 1);
            pts.insert(pts.end(), {r * cx[i], r * cy[i], cy[j], w});
        }
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(2, 7, knots, 2, 7, knots, 0, 0, pts.data(), 3, 1, &status);
    if (srf) srf->stype = 5;
    return srf;
}

void BM_FormCached(benchmark::State& state)
{
    KV_SURFACE* srf = torus();
    if (kv_srf_form(srf) != 5) state.SkipWithError("the torus is not recognised");
    for (auto _ : state) benchmark::DoNotOptimize(kv_srf_form(srf));
    state.SetItemsProcessed(state.iterations());
    KV_OB* ob = srf;
    kv_delete(&ob);
}

void BM_FormBuilt(benchmark::State& state)
{
    KV_SURFACE* srf = torus();
    KV_ANL_FORM form;
    for (auto _ : state) benchmark::DoNotOptimize(kv_srf_form_fill(srf, &form));
    state.SetItemsProcessed(state.iterations());
    KV_OB* ob = srf;
    kv_delete(&ob);
}

void BM_DistanceClosedForm(benchmark::State& state)
{
    KV_SURFACE* srf = torus();
    const double P[3] = {2.5, 1.0, 0.7};
    int st = 0;
    for (auto _ : state) benchmark::DoNotOptimize(kv_pt_anl_srf_dist(P, srf, &st));
    state.SetItemsProcessed(state.iterations());
    KV_OB* ob = srf;
    kv_delete(&ob);
}

void BM_DistanceNewton(benchmark::State& state)
{
    KV_SURFACE* srf = torus();
    const double P[3] = {2.5, 1.0, 0.7};
    double uv[2], S[3], Pu[3], Pv[3], N[3], q[3];
    KV_SPT_GRID1 g;
    KV_SRFPT rec;
    kv_set_srf_pt_rec(srf, uv, S, Pu, Pv, N, kv_init_spt_d1(&g), nullptr, &rec);
    for (auto _ : state) {
        uv[0] = 0.4;
        uv[1] = 0.6;
        benchmark::DoNotOptimize(kv_srf_newton_proj(P, &rec, q, 0.0));
    }
    state.SetItemsProcessed(state.iterations());
    KV_OB* ob = srf;
    kv_delete(&ob);
}

}  // namespace

BENCHMARK(BM_FormCached);
BENCHMARK(BM_FormBuilt);
BENCHMARK(BM_DistanceClosedForm);
BENCHMARK(BM_DistanceNewton);

int main(int argc, char** argv)
{
    kv_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kv_cleanup();
    return 0;
}
