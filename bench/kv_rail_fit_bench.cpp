// kv_rail_fit_bench.cpp - blend surfaces fitted between two rails
// (kv_rail_fit, kv_rail_fit_free), timed alone: no peer builds this blend.
//
// Fixtures: quarter circles of radius 1 about (1.5, 1.5) in the parameter
// planes of z = 0 and z = 1 (rational quadratic arcs) at tolerances 1e-4,
// 1e-6 and 1e-9 (the last outgrows the first store of 256 rows), and the
// same with the lower rail as a free 3-D arc.  Each result is judged first:
// at every segment middle both boundaries must lie on their circle within
// the tolerance (closed form); a result off is counted as wrong.  Times are
// whole fits, freeing the surface included.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_rail_fit.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

namespace {

struct Fixture {
    KV_SURFACE* A = nullptr;
    KV_SURFACE* B = nullptr;
    KV_CURVE* arc2 = nullptr;
    KV_CURVE* arc3 = nullptr;
};

Fixture& fixture()
{
    static Fixture f;
    if (f.A) return f;
    kv_init();
    const double a0[3] = {0, 0, 0}, a1[3] = {3, 0, 0}, a2[3] = {0, 3, 0};
    const double b0[3] = {0, 0, 1}, b1[3] = {3, 0, 1}, b2[3] = {0, 3, 1};
    f.A = kv_srf_plane_3pt(a0, a1, a2);
    f.B = kv_srf_plane_3pt(b0, b1, b2);
    const double r = std::sqrt(0.5);
    const double p[3] = {2.5, 1.5, 0}, q[3] = {1.5 + r, 1.5 + r, 0}, s[3] = {1.5, 2.5, 0};
    int st = 0;
    f.arc2 = kv_crv_arc_3pt(p, q, s, 2, &st);
    f.arc3 = kv_crv_arc_3pt(p, q, s, 3, &st);
    return f;
}

KV_SURFACE* fit(bool free_curve, double tol)
{
    Fixture& f = fixture();
    return free_curve ? kv_rail_fit_free(f.arc3, f.B, f.arc2, 0, tol, 0.5)
                      : kv_rail_fit(f.A, f.B, f.arc2, f.arc2, 0, 1, tol, 0.1);
}

// 1 when both boundaries meet their circles within tol at every segment
// middle.
bool on_circles(KV_SURFACE* S, double tol)
{
    if (!S) return false;
    std::vector<double> v;
    for (KV_SNODE* x = S->node0; x; x = x->vnext)
        if (v.empty() || *x->v != v.back()) v.push_back(*x->v);
    for (size_t i = 0; i + 1 < v.size(); ++i)
        for (double u : {0.0, 1.0}) {
            double P[3];
            kv_eval_srf_pt(u, 0.5 * (v[i] + v[i + 1]), S, P);
            if (std::fabs(std::hypot(P[0] - 1.5, P[1] - 1.5) - 1) > tol) return false;
        }
    return true;
}

void BM_RailFit(benchmark::State& state)
{
    const bool free_curve = state.range(0) != 0;
    const double tol = std::pow(10.0, -double(state.range(1)));
    KV_SURFACE* S = fit(free_curve, tol);
    const bool right = on_circles(S, tol);
    state.counters["rows"] = S ? S->nv + S->mv : 0;
    kv_delete((KV_OB**)&S);
    for (auto _ : state) {
        KV_SURFACE* R = fit(free_curve, tol);
        benchmark::DoNotOptimize(R);
        kv_delete((KV_OB**)&R);
    }
    state.counters["wrong"] = right ? 0 : 1;
}

}  // namespace

BENCHMARK(BM_RailFit)
    ->ArgNames({"free", "tol_exp"})
    ->Args({0, 4})
    ->Args({0, 6})
    ->Args({0, 9})
    ->Args({1, 4})
    ->Args({1, 6})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
