// gk_arc_length_bench.cpp - curve length and parameters at given lengths,
// against the peer kernel's abscissa computations on the same curves at
// the same requested tolerance, in the same run (BRONT_HAVE_PEER).
//
// Curves: a non-rational cubic and quintic of 64 CVs with uneven knots, a
// full rational circle of radius 5 and a rational arc of 270 degrees.
// Reference lengths: r x angle for the circles, composite Gauss-Legendre
// on fine sub-intervals of every span for the others (outside the
// timing).  Each length run reports its relative error; each inversion run
// asks for the parameters at 9 fractions of the length (one call for the
// library, which tabulates once; one call per fraction for the peer) and
// reports the largest error of the length reached, relative to the total.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gk/arc_length.h"
#include "gk/circle.h"
#include "gk/nurb_ev.h"
#include "peer_curve.h"

#ifdef BRONT_HAVE_PEER
#include <GCPnts_AbscissaPoint.hxx>
#include <GeomAdaptor_Curve.hxx>
#endif

namespace {

constexpr double kPi = 3.141592653589793;

struct CurveData {
    GK_NURB n{};
    std::vector<double> cv, knot;
    double exact_length = 0.0;
};

// Length from a to b by 8-point Gauss-Legendre on 64 pieces of every span.
double reference_length(const GK_NURB& n, double a, double b)
{
    static const double x[] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                               -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                               0.7966664774136267,  0.9602898564975363};
    static const double w[] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                               0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                               0.2223810344533745, 0.1012285362903763};
    double sum = 0.0;
    for (int s = 0; s <= n.cv_count - n.order; ++s) {
        const double k0 = std::max(a, n.knot[n.order - 2 + s]);
        const double k1 = std::min(b, n.knot[n.order - 1 + s]);
        if (!(k0 < k1)) continue;
        for (int piece = 0; piece < 64; ++piece) {
            const double u0 = k0 + (k1 - k0) * piece / 64, u1 = k0 + (k1 - k0) * (piece + 1) / 64;
            for (int q = 0; q < 8; ++q) {
                const double u = 0.5 * (u0 + u1) + 0.5 * (u1 - u0) * x[q];
                double p[3], d[3];
                GK_EvNurb1Der(&n, s, u, 1, p, d);
                sum += 0.5 * (u1 - u0) * w[q] * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            }
        }
    }
    return sum;
}

CurveData make_spline(int order)
{
    CurveData d;
    const int count = 64;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < count; ++i) {
        d.cv.push_back(0.5 * i + 0.3 * u(rng));
        d.cv.push_back(std::sin(0.4 * i) + 0.2 * u(rng));
        d.cv.push_back(u(rng));
    }
    for (int i = 0; i < order - 1; ++i) d.knot.push_back(0.0);
    double x = 0.0;
    for (int i = 1; i < count - order + 1; ++i) {
        x += 1.0 + 0.4 * std::sin(1.7 * i);
        d.knot.push_back(x);
    }
    x += 1.0;
    for (int i = 0; i < order - 1; ++i) d.knot.push_back(x);
    d.n = {3, 0, order, count, d.cv.data(), d.knot.data()};
    d.exact_length = reference_length(d.n, d.knot[order - 2], d.knot[count - 1]);
    return d;
}

CurveData make_arc(double radius, double angle)
{
    CurveData d;
    GK_NURB tmp{};
    const double center[3] = {1.0, 2.0, 3.0};
    GK_NurbArcFromAngles(3, center, radius, 0.25, 0.25 + angle, nullptr, &tmp);
    const int cvdim = tmp.dim + tmp.is_rat;
    d.cv.assign(tmp.cv, tmp.cv + tmp.cv_count * cvdim);
    d.knot.assign(tmp.knot, tmp.knot + tmp.order + tmp.cv_count - 2);
    d.n = tmp;
    d.n.cv = d.cv.data();
    d.n.knot = d.knot.data();
    std::free(tmp.cv);
    std::free(tmp.knot);
    d.exact_length = radius * angle;
    return d;
}

const CurveData& curve(int kind)
{
    static const CurveData data[] = {make_spline(4), make_spline(6), make_arc(5.0, 2 * kPi),
                                     make_arc(2.0, 1.5 * kPi)};
    return data[kind];
}

double tolerance(int64_t exponent)
{
    return std::pow(10.0, -static_cast<double>(exponent));
}

double t0_of(const GK_NURB& n)
{
    return n.knot[n.order - 2];
}
double t1_of(const GK_NURB& n)
{
    return n.knot[n.cv_count - 1];
}

const std::vector<double> kFractions = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};

// Largest |length reached - target| over the fractions, relative to the
// total.
double inversion_error(const CurveData& d, const std::vector<double>& t)
{
    double worst = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        const double reached = reference_length(d.n, t0_of(d.n), t[i]);
        worst = std::max(worst, std::fabs(reached - kFractions[i] * d.exact_length));
    }
    return worst / d.exact_length;
}

void BM_GkLength(benchmark::State& state)
{
    const CurveData& d = curve(static_cast<int>(state.range(0)));
    const double tol = tolerance(state.range(1));
    double L = 0.0;
    for (auto _ : state) {
        GK_LengthNurb(&d.n, t0_of(d.n), t1_of(d.n), tol, nullptr, nullptr, nullptr, &L);
        benchmark::DoNotOptimize(L);
    }
    state.counters["rel_err"] = std::fabs(L - d.exact_length) / d.exact_length;
}

void BM_GkArcLengthPoints(benchmark::State& state)
{
    const CurveData& d = curve(static_cast<int>(state.range(0)));
    const double tol = tolerance(state.range(1));
    std::vector<double> t(kFractions.size());
    for (auto _ : state) {
        GK_ArcLengthPointsOnNurb(&d.n, t0_of(d.n), t1_of(d.n), static_cast<int>(t.size()),
                                 kFractions.data(), tol, t.data(), nullptr);
        benchmark::DoNotOptimize(t.data());
    }
    state.counters["rel_err"] = inversion_error(d, t);
}

// kind: 0 cubic, 1 quintic, 2 full circle, 3 arc of 270 degrees.
BENCHMARK(BM_GkLength)->ArgNames({"kind", "tol_exp"})->ArgsProduct({{0, 1, 2, 3}, {6, 9}});
BENCHMARK(BM_GkArcLengthPoints)->ArgNames({"kind", "tol_exp"})->ArgsProduct({{0, 1, 2, 3}, {6, 9}});

#ifdef BRONT_HAVE_PEER
void BM_PeerLength(benchmark::State& state)
{
    const CurveData& d = curve(static_cast<int>(state.range(0)));
    const double tol = tolerance(state.range(1));
    Handle(Geom_BSplineCurve) c = peer_curve(d.n);
    GeomAdaptor_Curve adaptor(c);
    double L = 0.0;
    for (auto _ : state) {
        L = GCPnts_AbscissaPoint::Length(adaptor, t0_of(d.n), t1_of(d.n), tol);
        benchmark::DoNotOptimize(L);
    }
    state.counters["rel_err"] = std::fabs(L - d.exact_length) / d.exact_length;
}

void BM_PeerArcLengthPoints(benchmark::State& state)
{
    const CurveData& d = curve(static_cast<int>(state.range(0)));
    const double tol = tolerance(state.range(1));
    Handle(Geom_BSplineCurve) c = peer_curve(d.n);
    GeomAdaptor_Curve adaptor(c);
    std::vector<double> t(kFractions.size());
    for (auto _ : state) {
        // The total first, as the library does, then one call per target.
        const double L = GCPnts_AbscissaPoint::Length(adaptor, t0_of(d.n), t1_of(d.n), tol);
        for (size_t i = 0; i < kFractions.size(); ++i) {
            GCPnts_AbscissaPoint p(tol, adaptor, kFractions[i] * L, t0_of(d.n));
            t[i] = p.Parameter();
        }
        benchmark::DoNotOptimize(t.data());
    }
    state.counters["rel_err"] = inversion_error(d, t);
}

BENCHMARK(BM_PeerLength)->ArgNames({"kind", "tol_exp"})->ArgsProduct({{0, 1, 2, 3}, {6, 9}});
BENCHMARK(BM_PeerArcLengthPoints)
    ->ArgNames({"kind", "tol_exp"})
    ->ArgsProduct({{0, 1, 2, 3}, {6, 9}});
#endif

}  // namespace

BENCHMARK_MAIN();
