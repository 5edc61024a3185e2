// kv_fit_bench.cpp - fitting cubics to point sets within a tolerance, against
// the peer kernel's approximation of points in the same run when it is
// installed (BRONT_HAVE_PEER).
//
// Point sets: 1,000 and 10,000 samples (uneven spacing, fixed seed) of a
// smooth and of a wiggly space curve; tolerance 1e-3.  Each iteration fits
// one curve.  Counters (outside the timing): control points produced
// ("cps") and the largest distance of the points from the result
// ("max_dist").
//
// Before any timing each side fits every set once and its result is judged
// by the bench's own evaluation (de Boor on the result's knots and poles,
// a dense polyline, the points' distances to it): a result farther than
// the tolerance from a point is a wrong answer, in the side's label.  The
// sides are registered alternately set by set (ours, the peer, twice).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "interleave.h"
#include "own_spline.h"

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/fit/kv_fit.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/object/base/kv_init.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_PointsToBSpline.hxx>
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

// Wrong answers per side and set, found before any timing.
int g_wrong[2][2][2];  // side, count index (1000, 10000), wiggly

const char* wrong_label(int side, const benchmark::State& state)
{
    static char text[2][64];
    std::snprintf(text[side], sizeof text[side], "%d wrong answers",
                  g_wrong[side][state.range(0) == 1000 ? 0 : 1][state.range(1)]);
    return text[side];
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
    state.counters["cps"] = bs->n + bs->m;
    state.counters["max_dist"] = bench::worst_distance(pts, bench::OwnSpline(bs).polyline(50), kTol);
    state.SetLabel(wrong_label(0, state));
    kv_bs_free(&bs);
    kv_cp_list_free(&l);
}


#ifdef BRONT_HAVE_PEER

// The peer's curve for the bench's own evaluation.
bench::OwnSpline own_of(const Handle(Geom_BSplineCurve) & c)
{
    bench::OwnSpline o;
    o.m = c->Degree();
    o.dim = 3;
    for (int i = c->KnotSequence().Lower(); i <= c->KnotSequence().Upper(); ++i) o.knots.push_back(c->KnotSequence()(i));
    for (int i = 1; i <= c->NbPoles(); ++i) {
        const gp_Pnt P = c->Pole(i);
        o.cps.insert(o.cps.end(), {P.X(), P.Y(), P.Z()});
    }
    return o;
}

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
    state.counters["cps"] = curve->NbPoles();
    state.counters["max_dist"] = bench::worst_distance(pts, own_of(curve).polyline(50), kTol);
    state.SetLabel(wrong_label(1, state));
}

#endif

// Fits every set once on each side and judges the results.
void check_all()
{
    kv_init();
    for (int c = 0; c < 2; ++c)
        for (int wig = 0; wig < 2; ++wig) {
            const auto& pts = points(c ? 10000 : 1000, wig);
            KV_CP_LIST* l = as_list(pts);
            int err = 0;
            KV_SPLINE* bs = kv_bs_fit_pts(l, kTol, nullptr, 0, nullptr, 0, 0, &err);
            const double ours = bs ? bench::worst_distance(pts, bench::OwnSpline(bs).polyline(50), kTol) : 1e300;
            g_wrong[0][c][wig] = !(ours <= kTol * (1 + 1e-3));
            kv_bs_free(&bs);
            kv_cp_list_free(&l);
            double theirs = 0;
#ifdef BRONT_HAVE_PEER
            const int n = static_cast<int>(pts.size() / 3);
            TColgp_Array1OfPnt arr(1, n);
            for (int i = 0; i < n; ++i) arr.SetValue(i + 1, gp_Pnt(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]));
            GeomAPI_PointsToBSpline fit(arr, 3, 3, GeomAbs_C2, kTol);
            theirs = fit.IsDone() ? bench::worst_distance(pts, own_of(fit.Curve()).polyline(50), kTol) : 1e300;
            g_wrong[1][c][wig] = !(theirs <= kTol * (1 + 1e-3));
#endif
            std::fprintf(stderr, "%d points, %s: largest distance ours %.3g, the peer's %.3g (tolerance %g)\n",
                         c ? 10000 : 1000, wig ? "wiggly" : "smooth", ours, theirs, kTol);
        }
}

void register_all()
{
    for (int64_t count : {1000, 10000})
        for (int64_t wig : {0, 1})
            for (int rep = 0; rep < 2; ++rep) {
                benchmark::RegisterBenchmark("BM_KvFitPoints", BM_KvFitPoints)
                    ->Args({count, wig})
                    ->ArgNames({"points", "wiggly"});
#ifdef BRONT_HAVE_PEER
                benchmark::RegisterBenchmark("BM_PeerFitPoints", BM_PeerFitPoints)
                    ->Args({count, wig})
                    ->ArgNames({"points", "wiggly"});
#endif
            }
}

}  // namespace

int main(int argc, char** argv)
{
    check_all();
    register_all();
    return bench::run_main(argc, argv);
}
