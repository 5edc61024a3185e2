// gk_interp_bench.cpp - speed of cubic interpolation through points, against
// the peer kernel's interpolator on the same points and the same
// chord-length parameters in the same run when it is installed
// (BRONT_HAVE_PEER).
//
// Points: 100, 1,000 and 10,000 samples of a wavy space curve at uneven
// spacing.  Each iteration builds one curve.  Counters (measured outside
// the timing): the largest distance of the curve from its data points at
// their parameters ("fit_err"), and on the peer's side the largest
// distance between the two curves at the midpoints of the parameter
// intervals, over the whole domain ("diff_all") and over its middle half
// ("diff_mid"), where the different end conditions have died away.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gk/interp.h"
#include "gk/nurb_ev.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_Interpolate.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#endif

namespace {

struct Data {
    std::vector<double> pts;    // count x 3
    std::vector<double> param;  // chord-length parameters
};

const Data& data(int count)
{
    static std::vector<std::pair<int, Data>> cache;
    for (const auto& c : cache)
        if (c.first == count) return c.second;
    Data d;
    for (int i = 0; i < count; ++i) {
        const double x = 0.05 * (i + 0.3 * std::sin(1.3 * i));
        d.pts.insert(d.pts.end(), {x, std::sin(x), 0.3 * std::cos(2.0 * x)});
    }
    d.param.push_back(0.0);
    for (int i = 1; i < count; ++i) {
        const double* a = &d.pts[3 * (i - 1)];
        const double* b = &d.pts[3 * i];
        d.param.push_back(d.param.back() +
                          std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                    (a[2] - b[2]) * (a[2] - b[2])));
    }
    cache.emplace_back(count, std::move(d));
    return cache.back().second;
}

int interpolate(const Data& d, GK_NURB* out)
{
    GK_CURVE_INTERP_INPUT in{};
    in.knot_bias = 0.0;  // chord length
    in.aPoint = const_cast<double*>(d.pts.data());
    in.dim = 3;
    in.count = static_cast<int>(d.param.size());
    in.method[0] = in.method[1] = 2;
    return GK_InterpolatePointsToNurb(&in, out);
}

void free_nurb(GK_NURB* n)
{
    std::free(n->cv);
    std::free(n->knot);
}

double fit_error(const GK_NURB& n, const Data& d)
{
    double worst = 0.0;
    double P[3];
    for (size_t i = 0; i < d.param.size(); ++i) {
        GK_EvNurbPoint(&n, 0, n.knot[2 + i], P);
        const double* Q = &d.pts[3 * i];
        worst = std::fmax(worst,
                          std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                                    (P[2] - Q[2]) * (P[2] - Q[2])));
    }
    return worst;
}

void BM_GkInterpolatePoints(benchmark::State& state)
{
    const Data& d = data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GK_NURB n{};
        const int rc = interpolate(d, &n);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(n.cv);
        free_nurb(&n);
    }
    GK_NURB n{};
    if (interpolate(d, &n) != GK_SUCCESS) state.SkipWithError("interpolation failed");
    state.counters["fit_err"] = fit_error(n, d);
    free_nurb(&n);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_GkInterpolatePoints)->ArgName("points")->Arg(100)->Arg(1000)->Arg(10000);

#ifdef BRONT_HAVE_PEER

void BM_PeerInterpolatePoints(benchmark::State& state)
{
    const Data& d = data(static_cast<int>(state.range(0)));
    const int count = static_cast<int>(d.param.size());
    Handle(TColgp_HArray1OfPnt) pts = new TColgp_HArray1OfPnt(1, count);
    Handle(TColStd_HArray1OfReal) par = new TColStd_HArray1OfReal(1, count);
    for (int i = 0; i < count; ++i) {
        pts->SetValue(i + 1, gp_Pnt(d.pts[3 * i], d.pts[3 * i + 1], d.pts[3 * i + 2]));
        par->SetValue(i + 1, d.param[i]);
    }
    Handle(Geom_BSplineCurve) curve;
    for (auto _ : state) {
        GeomAPI_Interpolate interp(pts, par, Standard_False, 1e-12);
        interp.Perform();
        curve = interp.Curve();
        benchmark::DoNotOptimize(curve.get());
    }
    if (curve.IsNull()) {
        state.SkipWithError("peer interpolation failed");
        return;
    }
    double fit = 0.0, diff_all = 0.0, diff_mid = 0.0;
    GK_NURB n{};
    interpolate(d, &n);
    const double t0 = d.param.front(), t1 = d.param.back();
    for (int i = 0; i < count; ++i) {
        const gp_Pnt p = curve->Value(d.param[i]);
        fit = std::fmax(fit, p.Distance(gp_Pnt(d.pts[3 * i], d.pts[3 * i + 1], d.pts[3 * i + 2])));
        if (i + 1 == count) break;
        const double t = 0.5 * (d.param[i] + d.param[i + 1]);
        const gp_Pnt q = curve->Value(t);
        double P[3];
        GK_EvNurbPoint(&n, 0, t, P);
        const double e = q.Distance(gp_Pnt(P[0], P[1], P[2]));
        diff_all = std::fmax(diff_all, e);
        if (t > t0 + 0.25 * (t1 - t0) && t < t1 - 0.25 * (t1 - t0))
            diff_mid = std::fmax(diff_mid, e);
    }
    free_nurb(&n);
    state.counters["fit_err"] = fit;
    state.counters["diff_all"] = diff_all;
    state.counters["diff_mid"] = diff_mid;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PeerInterpolatePoints)->ArgName("points")->Arg(100)->Arg(1000)->Arg(10000);

#endif

}  // namespace

BENCHMARK_MAIN();
