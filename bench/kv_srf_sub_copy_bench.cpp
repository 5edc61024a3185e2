// kv_srf_sub_copy_bench.cpp - speed of the kernel's sub-surface copy
// (kv_srf_sub_copy, the copy freed again) against the peer kernel's copy
// of a Geom_BSplineSurface followed by Segment on the same rectangle, case
// by case in one run, after both were checked to give the same surface over
// the rectangle.
//
// Surface: a 20 x 20 bicubic net with random heights on uniform clamped
// knots 0 .. 17.  Cases: one span exactly ([7, 8] x [9, 10], edges on
// knots: no knot insertion), and a rectangle of one span's size across two
// spans each way ([7.37, 8.37] x [9.37, 10.37]: clamped at all four edges).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"

#ifdef BRONT_HAVE_PEER
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

constexpr int kPts = 20, kDeg = 3, kSpans = kPts - kDeg;

struct Net {
    std::vector<double> pts;  // x, y, z per point, u fastest
    KV_SURFACE* srf = nullptr;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BSplineSurface) peer;
#endif
};

Net& net()
{
    static Net n = [] {
        Net d;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> h(-1.0, 1.0);
        for (int j = 0; j < kPts; ++j)
            for (int i = 0; i < kPts; ++i) d.pts.insert(d.pts.end(), {double(i), double(j), h(rng)});
        std::vector<double> k;
        for (int i = 0; i < kSpans + 2 * kDeg - 1; ++i)
            k.push_back(std::min(std::max(i - (kDeg - 1), 0), kSpans));
        int st = 0;
        d.srf = kv_bld_srf_data(kDeg, kSpans, k.data(), kDeg, kSpans, k.data(), 0, 0, d.pts.data(),
                                3, 0, &st);
        if (!d.srf) std::fprintf(stderr, "kernel build failed (%d)\n", st);
#ifdef BRONT_HAVE_PEER
        TColgp_Array2OfPnt poles(1, kPts, 1, kPts);
        for (int j = 0; j < kPts; ++j)
            for (int i = 0; i < kPts; ++i) {
                const double* p = &d.pts[(static_cast<size_t>(j) * kPts + i) * 3];
                poles(i + 1, j + 1) = gp_Pnt(p[0], p[1], p[2]);
            }
        TColStd_Array1OfReal knots(1, kSpans + 1);
        TColStd_Array1OfInteger mults(1, kSpans + 1);
        for (int i = 0; i <= kSpans; ++i) {
            knots(i + 1) = i;
            mults(i + 1) = i == 0 || i == kSpans ? kDeg + 1 : 1;
        }
        d.peer = new Geom_BSplineSurface(poles, knots, knots, mults, mults, kDeg, kDeg);
#endif
        return d;
    }();
    return n;
}

struct Rect {
    const char* name;
    double ua, va, ub, vb;
};

const Rect kRects[] = {
    {"span", 7, 9, 8, 10},
    {"across", 7.37, 9.37, 8.37, 10.37},
};

void BM_Kernel(benchmark::State& state, int which)
{
    const Rect& r = kRects[which];
    const double a[2] = {r.ua, r.va}, b[2] = {r.ub, r.vb};
    KV_SURFACE* s = net().srf;
    for (auto _ : state) {
        KV_SURFACE* c = kv_srf_sub_copy(a, b, s);
        benchmark::DoNotOptimize(c);
        kv_free_srf(&c);
    }
}

#ifdef BRONT_HAVE_PEER
// The two sub-surfaces agree on a 41 x 41 grid of the rectangle.
bool agree(const Rect& r)
{
    const double a[2] = {r.ua, r.va}, b[2] = {r.ub, r.vb};
    KV_SURFACE* c = kv_srf_sub_copy(a, b, net().srf);
    Handle(Geom_BSplineSurface) p = Handle(Geom_BSplineSurface)::DownCast(net().peer->Copy());
    p->Segment(r.ua, r.ub, r.va, r.vb);
    bool ok = c != nullptr;
    for (int j = 0; ok && j <= 40; ++j)
        for (int i = 0; ok && i <= 40; ++i) {
            const double u = r.ua + (r.ub - r.ua) * i / 40, v = r.va + (r.vb - r.va) * j / 40;
            double P[3];
            const gp_Pnt q = p->Value(u, v);
            ok = kv_eval_srf_pt(u, v, c, P) >= 0 &&
                 std::fabs(P[0] - q.X()) + std::fabs(P[1] - q.Y()) + std::fabs(P[2] - q.Z()) < 1e-12;
        }
    ok = ok && c->nu == p->NbUKnots() - 1 && c->nv == p->NbVKnots() - 1;
    if (!ok) std::fprintf(stderr, "%s: the sub-surfaces differ\n", r.name);
    kv_free_srf(&c);
    return ok;
}

void BM_Peer(benchmark::State& state, int which)
{
    const Rect& r = kRects[which];
    if (!agree(r)) {
        state.SkipWithError("the kernels cut different surfaces");
        return;
    }
    for (auto _ : state) {
        Handle(Geom_BSplineSurface) p = Handle(Geom_BSplineSurface)::DownCast(net().peer->Copy());
        p->Segment(r.ua, r.ub, r.va, r.vb);
        benchmark::DoNotOptimize(p.get());
    }
}
#endif

void register_all()
{
    for (int which = 0; which < 2; ++which) {
        const std::string tag = kRects[which].name;
        benchmark::RegisterBenchmark(("Kernel/" + tag).c_str(), BM_Kernel, which)
            ->Unit(benchmark::kMicrosecond);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark(("Peer/" + tag).c_str(), BM_Peer, which)
            ->Unit(benchmark::kMicrosecond);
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
    kv_free_srf(&net().srf);
    kv_cleanup();
    return 0;
}
