// kv_srf_eval_bench.cpp - speed of the kernel's surface evaluation
// (kv_eval_srf_pt and kv_eval_srf_d1) against the peer kernel's
// Geom_BSplineSurface (D0, D1) and its cached GeomAdaptor_Surface, same
// surfaces and parameters, case by case in one run: for every case the
// kernel, the peer's direct path and the peer's adaptor run one after the
// other, after both kernels were checked to give the same points and first
// partials on every parameter of the case.
//
// Surfaces: a 50 x 50 bicubic net with random heights on uniform clamped
// knots, and the rational sphere (degree 2 by 2, nine by five points).
// Parameters: a 1000 x 1000 grid swept with u outer, or the same million
// pairs in random order.  Items per second are evaluations per second.
// The kernel's entries go through the surface's cache of Bezier patches
// (one per span pair, filled on first use, so during the first iteration of
// a surface's first case) and its span index; the peer's adaptor keeps the
// current span's polynomial form and rebuilds it on every span change.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#endif

namespace {

constexpr int kGrid = 1000;

struct SurfaceData {
    const char* name = "";
    int mu = 0, mv = 0, cu = 0, cv = 0;  // degrees, control points per direction
    bool rational = false;
    std::vector<double> pts;            // x, y, z (and w) per point, u fastest, Euclidean
    std::vector<double> ku, kv;         // distinct knots
    std::vector<int> mu_mult, mv_mult;  // their multiplicities
    std::vector<double> grid, rnd;      // (u, v) pairs
    KV_SURFACE* srf = nullptr;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BSplineSurface) peer;
#endif
};

std::vector<double> flat_knots(const std::vector<double>& k, const std::vector<int>& m)
{
    std::vector<double> flat;
    for (size_t i = 0; i < k.size(); ++i)
        for (int r = 0; r < m[i]; ++r) flat.push_back(k[i]);
    // The kernel's vector drops the outermost knot at each end.
    return std::vector<double>(flat.begin() + 1, flat.end() - 1);
}

void finish(SurfaceData& d)
{
    const std::vector<double> ku = flat_knots(d.ku, d.mu_mult), kv = flat_knots(d.kv, d.mv_mult);
    int status = 0;
    d.srf = kv_bld_srf_data(d.mu, d.cu - d.mu, ku.data(), d.mv, d.cv - d.mv, kv.data(), 0, 0,
                            d.pts.data(), 3, d.rational ? 1 : 0, &status);
    if (!d.srf) std::fprintf(stderr, "%s: kernel build failed (%d)\n", d.name, status);
    const double u0 = d.ku.front(), u1 = d.ku.back(), v0 = d.kv.front(), v1 = d.kv.back();
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            d.grid.push_back(u0 + (u1 - u0) * i / (kGrid - 1));
            d.grid.push_back(v0 + (v1 - v0) * j / (kGrid - 1));
        }
    std::vector<size_t> order(d.grid.size() / 2);
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t k : order) {
        d.rnd.push_back(d.grid[2 * k]);
        d.rnd.push_back(d.grid[2 * k + 1]);
    }
#ifdef BRONT_HAVE_PEER
    const int np = d.rational ? 4 : 3;
    TColgp_Array2OfPnt poles(1, d.cu, 1, d.cv);
    TColStd_Array2OfReal weights(1, d.cu, 1, d.cv);
    for (int j = 0; j < d.cv; ++j)
        for (int i = 0; i < d.cu; ++i) {
            const double* p = &d.pts[(static_cast<size_t>(j) * d.cu + i) * np];
            poles(i + 1, j + 1) = gp_Pnt(p[0], p[1], p[2]);
            weights(i + 1, j + 1) = d.rational ? p[3] : 1.0;
        }
    auto reals = [](const std::vector<double>& v) {
        TColStd_Array1OfReal a(1, static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
        return a;
    };
    auto ints = [](const std::vector<int>& v) {
        TColStd_Array1OfInteger a(1, static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
        return a;
    };
    if (d.rational)
        d.peer = new Geom_BSplineSurface(poles, weights, reals(d.ku), reals(d.kv), ints(d.mu_mult),
                                         ints(d.mv_mult), d.mu, d.mv);
    else
        d.peer = new Geom_BSplineSurface(poles, reals(d.ku), reals(d.kv), ints(d.mu_mult),
                                         ints(d.mv_mult), d.mu, d.mv);
#endif
}

SurfaceData make_bicubic()
{
    SurfaceData d;
    d.name = "bicubic50";
    d.mu = d.mv = 3;
    d.cu = d.cv = 50;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> h(-1.0, 1.0);
    for (int j = 0; j < d.cv; ++j)
        for (int i = 0; i < d.cu; ++i) d.pts.insert(d.pts.end(), {double(i), double(j), h(rng)});
    for (int k = 0; k <= d.cu - d.mu; ++k) {
        d.ku.push_back(k);
        d.mu_mult.push_back(k == 0 || k == d.cu - d.mu ? d.mu + 1 : 1);
    }
    d.kv = d.ku;
    d.mv_mult = d.mu_mult;
    finish(d);
    return d;
}

SurfaceData make_sphere()
{
    SurfaceData d;
    d.name = "sphere";
    d.mu = d.mv = 2;
    d.cu = 9;
    d.cv = 5;
    d.rational = true;
    const double s = std::sqrt(0.5), r = 2.0;
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
    const double hr[5] = {0, 1, 1, 1, 0}, hz[5] = {-1, -1, 0, 1, 1}, hw[5] = {1, s, 1, s, 1};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i)
            d.pts.insert(d.pts.end(),
                         {r * hr[j] * cx[i], r * hr[j] * cy[i], r * hz[j], cw[i] * hw[j]});
    d.ku = {0, 1, 2, 3, 4};
    d.mu_mult = {3, 2, 2, 2, 3};
    d.kv = {0, 1, 2};
    d.mv_mult = {3, 2, 3};
    finish(d);
    return d;
}

SurfaceData& surface(int which)
{
    static SurfaceData data[2] = {make_bicubic(), make_sphere()};
    return data[which];
}

void BM_Kernel(benchmark::State& state, int which, bool d1, bool random)
{
    SurfaceData& d = surface(which);
    const std::vector<double>& uv = random ? d.rnd : d.grid;
    double P[3], Pu[3], Pv[3];
    for (auto _ : state) {
        double sum = 0.0;
        if (d1) {
            for (size_t k = 0; k < uv.size(); k += 2) {
                kv_eval_srf_d1(uv[k], uv[k + 1], d.srf, P, Pu, Pv);
                sum += P[0] + Pu[1] + Pv[2];
            }
        } else {
            for (size_t k = 0; k < uv.size(); k += 2) {
                kv_eval_srf_pt(uv[k], uv[k + 1], d.srf, P);
                sum += P[2];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(uv.size() / 2));
}

#ifdef BRONT_HAVE_PEER
// Same points and first partials on every parameter of the case.
bool agree(SurfaceData& d, const std::vector<double>& uv)
{
    double P[3], Pu[3], Pv[3];
    for (size_t k = 0; k < uv.size(); k += 2) {
        if (kv_eval_srf_d1(uv[k], uv[k + 1], d.srf, P, Pu, Pv) < 0) return false;
        gp_Pnt p;
        gp_Vec du, dv;
        d.peer->D1(uv[k], uv[k + 1], p, du, dv);
        const double e =
            std::fabs(P[0] - p.X()) + std::fabs(P[1] - p.Y()) + std::fabs(P[2] - p.Z());
        const double f = std::fabs(Pu[0] - du.X()) + std::fabs(Pu[1] - du.Y()) +
                         std::fabs(Pu[2] - du.Z()) + std::fabs(Pv[0] - dv.X()) +
                         std::fabs(Pv[1] - dv.Y()) + std::fabs(Pv[2] - dv.Z());
        if (!(e < 1e-9 && f < 1e-8 * (1 + du.Magnitude() + dv.Magnitude()))) {
            std::fprintf(stderr, "%s: kernels disagree at (%g, %g): %g %g\n", d.name, uv[k],
                         uv[k + 1], e, f);
            return false;
        }
    }
    return true;
}

template <class S>
void peer_run(benchmark::State& state, const S& s, const std::vector<double>& uv, bool d1)
{
    gp_Pnt p;
    gp_Vec du, dv;
    for (auto _ : state) {
        double sum = 0.0;
        if (d1) {
            for (size_t k = 0; k < uv.size(); k += 2) {
                s.D1(uv[k], uv[k + 1], p, du, dv);
                sum += p.X() + du.Y() + dv.Z();
            }
        } else {
            for (size_t k = 0; k < uv.size(); k += 2) {
                s.D0(uv[k], uv[k + 1], p);
                sum += p.Z();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(uv.size() / 2));
}

void BM_Peer(benchmark::State& state, int which, bool d1, bool random)
{
    SurfaceData& d = surface(which);
    const std::vector<double>& uv = random ? d.rnd : d.grid;
    if (!agree(d, uv)) {
        state.SkipWithError("the kernels evaluate different surfaces");
        return;
    }
    peer_run(state, *d.peer, uv, d1);
}

// The adaptor keeps the current span as polynomial coefficients: the
// peer's cached path.
void BM_PeerAdaptor(benchmark::State& state, int which, bool d1, bool random)
{
    SurfaceData& d = surface(which);
    const GeomAdaptor_Surface a(d.peer);
    peer_run(state, a, random ? d.rnd : d.grid, d1);
}
#endif

void register_all()
{
    for (int which : {0, 1})
        for (int d1 : {0, 1})
            for (int random : {0, 1}) {
                const std::string tag = std::string(which ? "sphere" : "bicubic50") +
                                        (d1 ? "/d1" : "/pt") + (random ? "/random" : "/grid");
                benchmark::RegisterBenchmark(("Kernel/" + tag).c_str(), BM_Kernel, which, d1 != 0,
                                             random != 0)
                    ->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
                benchmark::RegisterBenchmark(("Peer/" + tag).c_str(), BM_Peer, which, d1 != 0,
                                             random != 0)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("PeerAdaptor/" + tag).c_str(), BM_PeerAdaptor, which,
                                             d1 != 0, random != 0)
                    ->Unit(benchmark::kMillisecond);
#endif
            }
}

}  // namespace

int main(int argc, char** argv)
{
    kv_init();
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KV_SURFACE* a = surface(0).srf;
    KV_SURFACE* b = surface(1).srf;
    kv_free_srf(&a);
    kv_free_srf(&b);
    kv_cleanup();
    return 0;
}
