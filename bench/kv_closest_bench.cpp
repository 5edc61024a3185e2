// kv_closest_bench.cpp - the nearest point of a curve to a point: the
// kernel's candidate search (kv_crv_closest_pt / kv_bs_closest_pt, and the
// class dispatch kv_ob_closest_param) against the peer kernel's
// GeomAPI_ProjectPointOnCurve on the same curves and points in the same run
// when it is installed (BRONT_HAVE_PEER); and joining a shuffled polyline of
// 1000 segments with kv_join_crvs.
//
// Curves and points come from kv_closest_cases.h: 64-point cubics and
// quintics (polynomial and rational), a rational circle, a curve of three
// members; points on, near and far from each.  Before any timing every
// kernel answer is checked against the dense-sampling reference (and the
// peer's answer against the kernel's): a wrong answer stops the benchmark
// with an error.  Items per second are queries per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/curve/kv_join.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/kv_ob_closest.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv_closest_cases.h"
#include "peer_curve.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

struct Data {
    std::vector<kvcases::Case> cases;
    bool checked = false;
    bool ok = false;
#ifdef BRONT_HAVE_PEER
    std::vector<std::vector<Handle(Geom_BSplineCurve)>> peer;  // per case, per member
#endif
};

#ifdef BRONT_HAVE_PEER
// The peer's nearest distance over the members of a case.
double peer_dist(const std::vector<Handle(Geom_BSplineCurve)>& members, const double* p)
{
    double best = HUGE_VAL;
    for (const auto& c : members) {
        GeomAPI_ProjectPointOnCurve proj(gp_Pnt(p[0], p[1], p[2]), c);
        if (proj.NbPoints() > 0) best = std::min(best, proj.LowerDistance());
        // The peer reports feet only: the curve's ends are candidates too.
        const gp_Pnt a = c->Value(c->FirstParameter()), b = c->Value(c->LastParameter());
        best = std::min(
            {best, a.Distance(gp_Pnt(p[0], p[1], p[2])), b.Distance(gp_Pnt(p[0], p[1], p[2]))});
    }
    return best;
}
#endif

// The parameter of the point of ob nearest p, by the class's own search.
double kernel_param(KV_OB* ob, const double* p)
{
    double t = 0.0;
    int st = 0;
    if (kv_type(ob) == KV_SPLINE_ID)
        kv_bs_closest_pt(static_cast<KV_SPLINE*>(ob), p, &t, &st);
    else
        kv_crv_closest_pt(static_cast<KV_CURVE*>(ob), p, &t, &st);
    return t;
}

double kernel_dist(KV_OB* ob, const double* p)
{
    return kvcases::dist_at(ob, kernel_param(ob, p), p);
}

Data& data()
{
    static Data d;
    if (!d.checked) {
        d.checked = true;
        d.cases = kvcases::make_cases(40);
        int wrong = 0, disagree = 0, total = 0;
        for (auto& c : d.cases) {
#ifdef BRONT_HAVE_PEER
            std::vector<Handle(Geom_BSplineCurve)> members;
            for (const auto& m : c.members) members.push_back(peer_curve(m));
            d.peer.push_back(members);
#endif
            for (const auto& p : c.points) {
                ++total;
                const double ref = kvcases::reference_dist(c.ob, p.data());
                const double got = kernel_dist(c.ob, p.data());
                double t = 0.0;
                kv_ob_closest_param(c.ob, p.data(), &t);
                if (kvcases::is_wrong(got, ref) ||
                    kvcases::is_wrong(kvcases::dist_at(c.ob, t, p.data()), ref))
                    ++wrong;
#ifdef BRONT_HAVE_PEER
                const double peer = peer_dist(d.peer.back(), p.data());
                if (std::fabs(peer - got) > 1e-7 * (1.0 + got)) ++disagree;
#endif
            }
        }
        std::fprintf(stderr, "closest points: %d queries, %d wrong, %d differ from the peer\n",
                     total, wrong, disagree);
        d.ok = wrong == 0;
    }
    return d;
}

// Times one kernel entry point (the parameter it finds for a point) over
// every point of the case.
template <class Query> void time_kernel(benchmark::State& state, Query query)
{
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("wrong answers");
        return;
    }
    kvcases::Case& c = d.cases[static_cast<size_t>(state.range(0))];
    state.SetLabel(c.name);
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& p : c.points) sum += query(c.ob, p.data());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.points.size()));
}

void BM_KernelCrvClosest(benchmark::State& state)
{
    time_kernel(state, kernel_param);
}

void BM_KernelObClosestParam(benchmark::State& state)
{
    time_kernel(state, [](KV_OB* ob, const double* p) {
        double t = 0.0;
        kv_ob_closest_param(ob, p, &t);
        return t;
    });
}

#ifdef BRONT_HAVE_PEER
void BM_Peer(benchmark::State& state)
{
    Data& d = data();
    const size_t i = static_cast<size_t>(state.range(0));
    kvcases::Case& c = d.cases[i];
    state.SetLabel(c.name);
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& p : c.points) {
            for (const auto& m : d.peer[i]) {
                GeomAPI_ProjectPointOnCurve proj(gp_Pnt(p[0], p[1], p[2]), m);
                if (proj.NbPoints() > 0) sum += proj.LowerDistanceParameter();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.points.size()));
}
#endif

void case_args(benchmark::internal::Benchmark* b)
{
    b->ArgName("case");
    for (int i = 0; i < 6; ++i) b->Arg(i);
}

BENCHMARK(BM_KernelCrvClosest)->Apply(case_args);
BENCHMARK(BM_KernelObClosestParam)->Apply(case_args);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_Peer)->Apply(case_args);
#endif

// A zigzag polyline of n unit segments, shuffled, half of them reversed,
// in a list owning them.
KV_OB* shuffled_polyline(int n)
{
    std::mt19937 rng(17);
    std::vector<KV_OB*> v;
    for (int i = 0; i < n; ++i) {
        const double a[2] = {static_cast<double>(i), (i % 2) * 0.5};
        const double b[2] = {static_cast<double>(i + 1), ((i + 1) % 2) * 0.5};
        v.push_back(rng() % 2 ? kv_crv_line_t(0, 1, a, b, 2) : kv_crv_line_t(0, 1, b, a, 2));
    }
    std::shuffle(v.begin(), v.end(), rng);
    KV_LIST* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    for (KV_OB* o : v) kv_list_add(list, o, 1);
    return list;
}

void BM_JoinCrvs(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        KV_OB* place = shuffled_polyline(n);
        state.ResumeTiming();
        const int rc = kv_join_crvs(&place);
        state.PauseTiming();
        if (rc != 0 || kv_type(place) != KV_CURVE_ID)
            state.SkipWithError("the polyline did not join");
        kv_delete(&place);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_JoinCrvs)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    kv_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kvcases::free_cases(&data().cases);
    kv_cleanup();
    return 0;
}
