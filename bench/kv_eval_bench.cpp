// kv_eval_bench.cpp - speed of the kernel's curve evaluation (points and
// first derivatives through the generic one-parameter entry, kv_eval1_0 and
// kv_eval1_1), against the peer kernel's Geom_BSplineCurve on the same
// curves in the same run when it is installed (BRONT_HAVE_PEER).
//
// Curves: 3-D, 64 control points, clamped, uneven inner knots; cubic and
// quintic; polynomial and rational (weights in 0.6 .. 1.8, stored beside
// the coordinates).  Each iteration evaluates 1000 parameters, either swept
// along the domain (drawing and tessellation) or in random order.  Items
// per second are points (or point-and-derivative pairs) per second.  Both
// kernels are checked against each other on the same parameters before the
// timing starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_closest_cases.h"
#include "peer_curve.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAdaptor_Curve.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#endif

namespace {

constexpr int kParams = 1000;
constexpr int kPoints = 64;

struct CurveData {
    kvcases::SplineDesc desc;
    std::vector<double> seq, rnd;
    KV_SPLINE* kv = nullptr;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BSplineCurve) peer;
#endif
};

CurveData make_curve(int degree, bool rational)
{
    CurveData d;
    d.desc = kvcases::wavy(degree, rational, kPoints, 42u + degree, 0.0);
    const double end = d.desc.knots.back();
    for (int i = 0; i < kParams; ++i) d.seq.push_back(end * i / (kParams - 1));
    d.rnd = d.seq;
    std::mt19937 rng(42u + degree);
    std::shuffle(d.rnd.begin(), d.rnd.end(), rng);
    d.kv = kvcases::build_spline(d.desc);
#ifdef BRONT_HAVE_PEER
    d.peer = peer_curve(d.desc);
#endif
    return d;
}

// Index: degree 3 or 5, rational or not.
CurveData& curve(int degree, bool rational)
{
    static CurveData data[2][2] = {
        {make_curve(3, false), make_curve(3, true)},
        {make_curve(5, false), make_curve(5, true)},
    };
    return data[degree == 5][rational];
}

#ifdef BRONT_HAVE_PEER
// Both kernels evaluate the same curve: checked once per curve on every
// parameter, points and first derivatives.
bool agree(CurveData& d)
{
    double P[3], D[3];
    for (double t : d.seq) {
        if (kv_eval1_1(t, d.kv, P, D) < 0) return false;
        gp_Pnt p;
        gp_Vec v;
        d.peer->D1(t, p, v);
        const double e =
            std::fabs(P[0] - p.X()) + std::fabs(P[1] - p.Y()) + std::fabs(P[2] - p.Z());
        const double f =
            std::fabs(D[0] - v.X()) + std::fabs(D[1] - v.Y()) + std::fabs(D[2] - v.Z());
        if (!(e < 1e-9 && f < 1e-8 * (1 + v.Magnitude()))) {
            std::fprintf(stderr, "kernels disagree at t = %g: %g %g\n", t, e, f);
            return false;
        }
    }
    return true;
}
#endif

// Arguments: degree, rational, derivative (0 point, 1 with first
// derivative), order (0 swept, 1 random).
void BM_Kernel(benchmark::State& state)
{
    CurveData& d = curve(static_cast<int>(state.range(0)), state.range(1) != 0);
    const std::vector<double>& ts = state.range(3) ? d.rnd : d.seq;
    const bool d1 = state.range(2) != 0;
    double P[3], D[3];
    for (auto _ : state) {
        double sum = 0.0;
        if (d1) {
            for (double t : ts) {
                kv_eval1_1(t, d.kv, P, D);
                sum += P[0] + D[1];
            }
        } else {
            for (double t : ts) {
                kv_eval1_0(t, d.kv, P);
                sum += P[0];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ts.size()));
}

#ifdef BRONT_HAVE_PEER
// Points (and first derivatives) of the peer's curve or adaptor over ts.
template <class Eval>
void peer_sweep(benchmark::State& state, const Eval& c, const std::vector<double>& ts, bool d1)
{
    gp_Pnt p;
    gp_Vec v;
    for (auto _ : state) {
        double sum = 0.0;
        if (d1) {
            for (double t : ts) {
                c.D1(t, p, v);
                sum += p.X() + v.Y();
            }
        } else {
            for (double t : ts) {
                c.D0(t, p);
                sum += p.X();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ts.size()));
}

void BM_Peer(benchmark::State& state)
{
    CurveData& d = curve(static_cast<int>(state.range(0)), state.range(1) != 0);
    if (!agree(d)) {
        state.SkipWithError("the kernels evaluate different curves");
        return;
    }
    peer_sweep(state, *d.peer, state.range(3) ? d.rnd : d.seq, state.range(2) != 0);
}

// The peer's adaptor keeps the current span as polynomial coefficients; it
// is the peer's fastest path for sweeps and is shown for reference.
void BM_PeerAdaptor(benchmark::State& state)
{
    CurveData& d = curve(static_cast<int>(state.range(0)), state.range(1) != 0);
    const GeomAdaptor_Curve a(d.peer);
    peer_sweep(state, a, state.range(3) ? d.rnd : d.seq, state.range(2) != 0);
}
#endif

void curve_args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"degree", "rational", "d1", "random"});
    for (int degree : {3, 5})
        for (int rational : {0, 1})
            for (int d1 : {0, 1})
                for (int random : {0, 1}) b->Args({degree, rational, d1, random});
}

BENCHMARK(BM_Kernel)->Apply(curve_args);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_Peer)->Apply(curve_args);
BENCHMARK(BM_PeerAdaptor)->Apply(curve_args);
#endif

}  // namespace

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
