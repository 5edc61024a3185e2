// kv_fit_bench.cpp - fitting cubics to point sets within a tolerance, against
// the peer kernel's approximation of points in the same run when it is
// installed (BRONT_HAVE_PEER).
//
// Point sets: 1,000 and 10,000 samples (uneven spacing, fixed seed) of a
// smooth and of a wiggly space curve; tolerance 1e-3.  Each iteration fits
// one curve.  Counters (outside the timing): control points produced
// ("cps") and the largest distance of the points from the result
// ("max_dist", by projecting every point onto the curve).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/fit/kv_fit.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/object/base/kv_init.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_PointsToBSpline.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColgp_Array1OfPnt.hxx>
#endif

namespace {

constexpr double kTol = 1e-3;

// range(0): point count; range(1): 0 smooth, 1 wiggly.
const std::vector<double>& points(int count, int wiggly)
{
    static std::vector<std::pair<int, std::vector<double>>> cache;
    const int key = 2 * count + wiggly;
    for (const auto& c : cache)
        if (c.first == key) return c.second;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> jitter(0.5, 1.5);
    std::vector<double> pts;
    double s = 0.0;
    for (int i = 0; i < count; ++i) {
        if (wiggly) {
            pts.insert(pts.end(),
                       {s, 0.4 * std::sin(9 * s) + 0.1 * std::sin(37 * s), 0.3 * std::cos(13 * s)});
        } else {
            pts.insert(pts.end(), {2 * std::cos(s), 2 * std::sin(s), 0.3 * s});
        }
        s += 6.0 / count * jitter(rng);
    }
    cache.emplace_back(key, std::move(pts));
    return cache.back().second;
}

KV_CP_LIST* as_list(const std::vector<double>& pts)
{
    const int n = static_cast<int>(pts.size() / 3);
    KV_CP_LIST* l = kv_bld_cp_list(nullptr, nullptr, n, 3);
    int i = 0;
    for (KV_CPOINT* c = l->cp1; c; c = c->next, ++i)
        for (int j = 0; j < 3; ++j) c->P[j] = pts[3 * i + j];
    return l;
}

void BM_KvFitPoints(benchmark::State& state)
{
    static const bool init = (kv_init(), true);
    (void)init;
    const auto& pts = points(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    KV_CP_LIST* l = as_list(pts);
    KV_SPLINE* bs = nullptr;
    for (auto _ : state) {
        kv_bs_free(&bs);
        int err = 0;
        bs = kv_bs_fit_pts(l, kTol, nullptr, 0, nullptr, 0, 0, &err);
        benchmark::DoNotOptimize(bs);
    }
    if (!bs) {
        state.SkipWithError("fit failed");
        kv_cp_list_free(&l);
        return;
    }
    double worst = 0.0;
    KV_PROJ pr = {0.0, 0.0, nullptr};
    for (size_t i = 0; i < pts.size(); i += 3) {
        const double t0 = *bs->node0->t;
        kv_crv_pt_proj(bs, &t0, 1e-12, &pts[i], &pr);
        worst = std::fmax(worst, std::sqrt(pr.d2));
    }
    state.counters["cps"] = bs->n + bs->m;
    state.counters["max_dist"] = worst;
    kv_bs_free(&bs);
    kv_cp_list_free(&l);
}

BENCHMARK(BM_KvFitPoints)->ArgNames({"points", "wiggly"})->ArgsProduct({{1000, 10000}, {0, 1}});

#ifdef BRONT_HAVE_PEER

void BM_PeerFitPoints(benchmark::State& state)
{
    const auto& pts = points(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int n = static_cast<int>(pts.size() / 3);
    TColgp_Array1OfPnt arr(1, n);
    for (int i = 0; i < n; ++i)
        arr.SetValue(i + 1, gp_Pnt(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]));
    Handle(Geom_BSplineCurve) curve;
    for (auto _ : state) {
        GeomAPI_PointsToBSpline fit(arr, 3, 3, GeomAbs_C2, kTol);
        curve = fit.IsDone() ? fit.Curve() : Handle(Geom_BSplineCurve)();
        benchmark::DoNotOptimize(curve.get());
    }
    if (curve.IsNull()) {
        state.SkipWithError("peer fit failed");
        return;
    }
    double worst = 0.0;
    for (int i = 1; i <= n; ++i) {
        GeomAPI_ProjectPointOnCurve proj(arr.Value(i), curve);
        if (proj.NbPoints() > 0) worst = std::fmax(worst, proj.LowerDistance());
    }
    state.counters["cps"] = curve->NbPoles();
    state.counters["max_dist"] = worst;
}

BENCHMARK(BM_PeerFitPoints)->ArgNames({"points", "wiggly"})->ArgsProduct({{1000, 10000}, {0, 1}});

#endif

}  // namespace

BENCHMARK_MAIN();
