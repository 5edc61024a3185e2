// kv_pt_on_crv_bench.cpp - the point-on-curve test (kv_pt_on_crv) on a
// 200-span cubic against the peer kernel's GeomAPI_ProjectPointOnCurve with
// the same tolerance test (lower distance within the tolerance), in one
// run, interleaved.  Before any timing both answers are compared with the
// truth the fixture was built with: a wrong kernel answer stops the
// benchmark; the peer's wrong answers, if any, are counted in its label.
//
// Curve: a clamped non-rational cubic of 200 uniform spans, control points
// advancing along x with random y and z.  Points: 3000, one third on the
// curve, one third 0.5 tol off it and one third 3 tol off it (along the
// principal normal-free direction perpendicular to the tangent), tol 1e-3.
// Items per second are queries per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_pt_crv_ep.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "peer_curve.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_ProjectPointOnCurve.hxx>
#endif

namespace {

constexpr int kSpans = 200;
constexpr double kTol = 1e-3;

struct Fixture {
    KV_CURVE* crv = nullptr;
    std::vector<double> pts;      // control points, 3 each
    std::vector<double> queries;  // 3 each
    std::vector<int> truth;
    bool kernel_ok = false;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BSplineCurve) peer;
    int peer_wrong = 0;
#endif

    Fixture()
    {
        kv_init();
        std::mt19937 rng(200);
        std::uniform_real_distribution<double> u(-1, 1);
        KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, 0, 3, kSpans, 0, 0, 1);
        if (!bs) return;
        KV_NODE* x = bs->node0;
        for (int i = 0; i < kSpans + 3; ++i, x = x->next) {
            const double p[3] = {0.6 * i, u(rng), u(rng)};
            for (int c = 0; c < 3; ++c) {
                x->Pw[c] = p[c];
                pts.push_back(p[c]);
            }
        }
        kv_bs_set_box(bs);
        crv = kv_crv_from_bs(bs);
        if (!crv) return;
        std::uniform_real_distribution<double> ut(0.0, kSpans);
        for (int k = 0; k < 3000; ++k) {
            const double t = ut(rng);
            double P[3], T[3];
            if (kv_eval_crv_pt_tan(t, (KV_OB*)crv, P, T) < 0) return;
            // A unit direction perpendicular to the tangent.
            double r[3] = {u(rng), u(rng), u(rng)}, d = 0, n = 0;
            for (int c = 0; c < 3; ++c) d += r[c] * T[c];
            for (int c = 0; c < 3; ++c) {
                r[c] -= d * T[c];
                n += r[c] * r[c];
            }
            n = std::sqrt(n);
            const double off = k % 3 == 0 ? 0.0 : (k % 3 == 1 ? 0.5 * kTol : 3.0 * kTol);
            for (int c = 0; c < 3; ++c) queries.push_back(P[c] + off * r[c] / n);
            truth.push_back(k % 3 == 2 ? 0 : 1);
        }
        int wrong = 0;
        for (size_t k = 0; k < truth.size(); ++k) wrong += kernel(k) != truth[k];
        kernel_ok = wrong == 0;
        if (wrong) std::fprintf(stderr, "kernel: %d wrong answers\n", wrong);
#ifdef BRONT_HAVE_PEER
        std::vector<double> knots, w(pts.size() / 3, 1.0);
        std::vector<int> mults;
        for (int i = 0; i <= kSpans; ++i) {
            knots.push_back(i);
            mults.push_back(i == 0 || i == kSpans ? 4 : 1);
        }
        peer = peer_curve(3, false, pts, w, knots, mults);
        GeomAPI_ProjectPointOnCurve proj;
        proj.Init(peer, 0.0, kSpans);
        for (size_t k = 0; k < truth.size(); ++k) peer_wrong += peer_query(proj, k) != truth[k];
#endif
    }

    int kernel(size_t k) const
    {
        KV_PTCRV rec;
        return kv_pt_on_crv(&queries[3 * k], crv, nullptr, kTol, &rec, nullptr);
    }

#ifdef BRONT_HAVE_PEER
    int peer_query(GeomAPI_ProjectPointOnCurve& proj, size_t k) const
    {
        proj.Perform(gp_Pnt(queries[3 * k], queries[3 * k + 1], queries[3 * k + 2]));
        return proj.NbPoints() > 0 && proj.LowerDistance() <= kTol ? 1 : 0;
    }
#endif
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_KernelPtOnCrv(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.crv || !f.kernel_ok) {
        state.SkipWithError("kernel fixture missing or wrong answers");
        return;
    }
    for (auto _ : state)
        for (size_t k = 0; k < f.truth.size(); ++k) benchmark::DoNotOptimize(f.kernel(k));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.truth.size()));
}

#ifdef BRONT_HAVE_PEER
void BM_PeerProjectPointOnCurve(benchmark::State& state)
{
    Fixture& f = fixture();
    if (f.peer.IsNull()) {
        state.SkipWithError("peer curve missing");
        return;
    }
    char label[64];
    std::snprintf(label, sizeof label, "%d wrong answers", f.peer_wrong);
    state.SetLabel(label);
    GeomAPI_ProjectPointOnCurve proj;
    proj.Init(f.peer, 0.0, kSpans);
    for (auto _ : state)
        for (size_t k = 0; k < f.truth.size(); ++k) benchmark::DoNotOptimize(f.peer_query(proj, k));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.truth.size()));
}
#endif

// Interleaved: kernel, peer, kernel, peer.
BENCHMARK(BM_KernelPtOnCrv)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_PeerProjectPointOnCurve)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KernelPtOnCrv)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_PeerProjectPointOnCurve)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
