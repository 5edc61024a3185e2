// kv_length_bench.cpp - kv_crv_length against the peer kernel's arc length
// (GCPnts_AbscissaPoint::Length) at the same tolerance, in one run,
// interleaved (BRONT_HAVE_PEER).
//
// Curves: a non-rational 3-D cubic of 100 spans with uneven knots, and a
// curve of two members, a rational circle of radius 3 in four quarter spans
// (a general rational quadratic, so it is integrated) and a rational cubic
// of 20 spans.  Before timing, both answers are checked against a
// reference (r x angle for the circle, extrapolated chord sums for the
// splines, outside the timing).  The kernel's cached record is dropped
// before every call, so each call measures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_len.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_alloc.h"
#include "peer_curve.h"

#ifdef BRONT_HAVE_PEER
#include <GCPnts_AbscissaPoint.hxx>
#include <GeomAdaptor_Curve.hxx>
#endif

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTol = 1e-6;

// One spline as the kernel and the peer take it.
struct Desc {
    int degree = 3;
    bool rational = false;
    std::vector<double> pts, weights;  // Euclidean, 3 a point
    std::vector<double> knots;  // distinct, with their multiplicities
    std::vector<int> mults;
};

Desc uneven_cubic(int spans, bool rational, unsigned seed)
{
    Desc d;
    d.rational = rational;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int count = spans + 3;
    for (int i = 0; i < count; ++i) {
        d.pts.push_back(0.5 * i + 0.3 * u(rng));
        d.pts.push_back(std::sin(0.4 * i) + 0.2 * u(rng));
        d.pts.push_back(u(rng));
        d.weights.push_back(rational ? 1.0 + 0.4 * u(rng) : 1.0);
    }
    double x = 0.0;
    d.knots.push_back(x);
    d.mults.push_back(4);
    for (int i = 1; i < spans; ++i) {
        x += 1.0 + 0.4 * std::sin(1.7 * i);
        d.knots.push_back(x);
        d.mults.push_back(1);
    }
    d.knots.push_back(x + 1.0);
    d.mults.push_back(4);
    return d;
}

Desc rational_circle(double r)
{
    Desc d;
    d.degree = 2;
    d.rational = true;
    const double w = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
                             {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int i = 0; i < 9; ++i) {
        d.pts.insert(d.pts.end(), {r * xy[i][0] + 10.0, r * xy[i][1], 0.0});
        d.weights.push_back(i % 2 ? w : 1.0);
    }
    d.knots = {0, 1, 2, 3, 4};
    d.mults = {3, 2, 2, 2, 3};
    return d;
}

// The kernel spline: the textbook knots less one at each end.
KV_SPLINE* kernel_spline(const Desc& d)
{
    std::vector<double> knots;
    for (size_t i = 0; i < d.knots.size(); ++i)
        for (int k = 0; k < d.mults[i]; ++k) knots.push_back(d.knots[i]);
    knots.erase(knots.begin());
    knots.pop_back();
    const int m = d.degree;
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    KV_SPLINE* bs = kv_bld_bs(3, nullptr, nullptr, 0, m, n, d.rational ? 1 : 0, 0);
    if (!bs) return nullptr;
    KV_NODE* nd = kv_bs_first_node(bs);
    double* shared = nullptr;
    for (size_t i = 0; i < knots.size() && nd; ++i, nd = nd->next) {
        if (!shared || *shared != knots[i]) {
            shared = static_cast<double*>(kv_alloc(sizeof(double)));
            *shared = knots[i];
        }
        nd->t = shared;
    }
    nd = bs->node0;
    for (size_t i = 0; i < d.weights.size() && nd; ++i, nd = nd->next) {
        for (int c = 0; c < 3; ++c) nd->Pw[c] = d.pts[3 * i + c];
        if (d.rational) nd->Pw[3] = d.weights[i];
    }
    kv_bs_set_box(bs);
    return bs;
}

// Chord sums of every span, Richardson-extrapolated from 2000 and 4000
// chords (good to about 1e-12 here).
double reference_length(KV_SPLINE* bs)
{
    double sum = 0.0;
    KV_NODE* nd = bs->node0;
    for (int s = 0; s < bs->n; ++s, nd = nd->next) {
        const double k0 = *nd->t, k1 = *nd->next->t;
        if (!(k0 < k1)) continue;
        bs->node = nd;
        double chords[2] = {0.0, 0.0};
        for (int level = 0; level < 2; ++level) {
            const int count = 2000 << level;
            double prev[3], P[3];
            kv_eval_bs_pt(k0, bs, prev);
            for (int i = 1; i <= count; ++i) {
                kv_eval_bs_pt(k0 + (k1 - k0) * i / count, bs, P);
                chords[level] += std::sqrt((P[0] - prev[0]) * (P[0] - prev[0]) +
                                           (P[1] - prev[1]) * (P[1] - prev[1]) +
                                           (P[2] - prev[2]) * (P[2] - prev[2]));
                for (int c = 0; c < 3; ++c) prev[c] = P[c];
            }
        }
        sum += (4.0 * chords[1] - chords[0]) / 3.0;
    }
    return sum;
}

struct Case {
    std::vector<Desc> members;
    KV_CURVE* crv = nullptr;
    double reference = 0.0;
    bool agree = false;
#ifdef BRONT_HAVE_PEER
    std::vector<GeomAdaptor_Curve> peer;
#endif

    explicit Case(std::vector<Desc> descs, const std::vector<double>& exact)
        : members(std::move(descs))
    {
        for (size_t i = 0; i < members.size(); ++i) {
            KV_SPLINE* bs = kernel_spline(members[i]);
            if (!bs) return;
            reference += exact[i] > 0.0 ? exact[i] : reference_length(bs);
            if (!crv) {
                crv = kv_crv_from_bs(bs);
            } else {
                // Joined by hand: the members need not meet for a length.
                bs->next = crv->bs0;
                bs->prev = crv->bs0->prev;
                crv->bs0->prev->next = bs;
                crv->bs0->prev = bs;
                ++crv->nbs;
            }
#ifdef BRONT_HAVE_PEER
            peer.emplace_back(peer_curve(members[i]));
#endif
        }
        const double kv = kernel();
        // Both must meet the tolerance they were given.
        bool ok = std::fabs(kv - reference) <= kTol;
#ifdef BRONT_HAVE_PEER
        const double pr = peer_length();
        ok = ok && std::fabs(pr - reference) <= kTol;
        std::fprintf(stderr, "reference %.12f  kernel %+.3g  peer %+.3g\n", reference,
                     kv - reference, pr - reference);
#else
        std::fprintf(stderr, "reference %.12f  kernel %+.3g\n", reference, kv - reference);
#endif
        agree = ok;
    }

    double kernel()
    {
        KV_SPLINE* bs = crv->bs0;
        for (int i = 0; i < crv->nbs; ++i, bs = bs->next) kv_prop_free_all(&bs->props);
        int failures = 0;
        const double len = kv_crv_length(crv, kTol, &failures);
        return failures ? -1.0 : len;
    }

#ifdef BRONT_HAVE_PEER
    double peer_length()
    {
        double len = 0.0;
        for (GeomAdaptor_Curve& c : peer) len += GCPnts_AbscissaPoint::Length(c, kTol);
        return len;
    }
#endif
};

Case& fixture(int kind)
{
    static const int ready = kv_init();
    (void)ready;
    static Case cubic({uneven_cubic(100, false, 11)}, {0.0});
    static Case mixed({rational_circle(3.0), uneven_cubic(20, true, 5)}, {6 * kPi, 0.0});
    return kind == 0 ? cubic : mixed;
}

void BM_KernelLength(benchmark::State& state)
{
    Case& c = fixture(static_cast<int>(state.range(0)));
    if (!c.crv || !c.agree) {
        state.SkipWithError("kernel length off the reference");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(c.kernel());
}

#ifdef BRONT_HAVE_PEER
void BM_PeerLength(benchmark::State& state)
{
    Case& c = fixture(static_cast<int>(state.range(0)));
    if (!c.crv || !c.agree) {
        state.SkipWithError("lengths disagree");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(c.peer_length());
}
#endif

// Interleaved: kernel, peer, kernel, peer for each curve (0 the 100-span
// cubic, 1 the circle and rational spline).
BENCHMARK(BM_KernelLength)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_PeerLength)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_KernelLength)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_PeerLength)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
