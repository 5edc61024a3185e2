// kv_offset_bench.cpp - kv_crv_offset of a planar cubic of 200 spans at the
// tolerance 1e-4 against the peer kernel's 2-D offset curve approximated to
// the same tolerance (Geom2d_OffsetCurve through Geom2dConvert_ApproxCurve,
// C1, up to 1000 segments of degree up to 8), in one run, interleaved.
// Before any timing both answers are checked: every sample of each result
// lies at the offset distance from the base within the tolerance (the
// distance measured by a projection onto the base that is no part of the
// offset code); a miss counts as a wrong answer in the side's label.
#include "interleave.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_offset.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#ifdef BRONT_HAVE_PEER
#include <Geom2dConvert_ApproxCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_OffsetCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#endif

namespace {

constexpr int kSpans = 200;
constexpr double kTol = 1e-4;
constexpr double kDist = 0.5;

// A wave along x: poles at x = i, uniform knots 0 .. 200.
std::vector<double> poles()
{
    std::vector<double> p;
    for (int i = 0; i < kSpans + 3; ++i) {
        p.push_back(i);
        p.push_back(1.5 * std::sin(0.37 * i) + 0.8 * std::sin(0.11 * i));
    }
    return p;
}

KV_CURVE* base_curve()
{
    const std::vector<double> p = poles();
    KV_SPLINE* bs = kv_bld_bs_knots(2, nullptr, nullptr, KV_BS_GENERAL, 3, kSpans, 0, 0, 1);
    KV_NODE* x = bs->node0;
    for (int i = 0; i < kSpans + 3; ++i, x = x->next) {
        x->Pw[0] = p[2 * i];
        x->Pw[1] = p[2 * i + 1];
    }
    kv_bs_set_box(bs);
    return kv_crv_from_bs(bs);
}

struct Fixture {
    KV_CURVE* base = nullptr;
    double side[3] = {100, 20, 0};  // above the wave: offset to the left
    int kernel_wrong = 0, peer_wrong = 0;
    double kernel_dev = 0, peer_dev = 0;
#ifdef BRONT_HAVE_PEER
    Handle(Geom2d_BSplineCurve) peer_base;
#endif
};

// The largest |distance to the base - d| over samples of the result.
template <class Eval> double deviation(KV_CURVE* base, double t0, double t1, Eval eval)
{
    double worst = 0;
    constexpr int kSamples = 4000;
    for (int k = 0; k <= kSamples; ++k) {
        double P[2];
        eval(t0 + (t1 - t0) * k / kSamples, P);
        double t = 0, B[2] = {};
        kv_crv_closest_param(base, P, 0, &t);
        kv_eval1_0(t, base, B);
        worst = std::max(worst, std::fabs(std::hypot(P[0] - B[0], P[1] - B[1]) - kDist));
    }
    return worst;
}

KV_OB* kernel_offset(Fixture& f)
{
    KV_OB* out = nullptr;
    kv_crv_offset(f.base, nullptr, kDist, f.side, 0, 0, &out);
    return out;
}

#ifdef BRONT_HAVE_PEER
Handle(Geom2d_BSplineCurve) peer_offset(Fixture& f)
{
    Handle(Geom2d_OffsetCurve) off = new Geom2d_OffsetCurve(f.peer_base, -kDist);
    Geom2dConvert_ApproxCurve approx(off, kTol, GeomAbs_C1, 1000, 8);
    return approx.HasResult() ? approx.Curve() : Handle(Geom2d_BSplineCurve)();
}
#endif

Fixture& fixture()
{
    static Fixture f = [] {
        kv_init();
        kv_tol_coarse = kTol;  // the offset's tolerance
        Fixture g;
        g.base = base_curve();
        KV_OB* off = kernel_offset(g);
        if (!off) {
            g.kernel_wrong = 1;
        } else {
            auto* c = static_cast<KV_CURVE*>(off);
            double dom[2];
            kv_domain(c, dom);
            g.kernel_dev = deviation(g.base, dom[0], dom[1],
                                     [&](double t, double* P) { kv_eval1_0(t, c, P); });
            g.kernel_wrong = g.kernel_dev > kTol;
            kv_delete(&off);
        }
#ifdef BRONT_HAVE_PEER
        const std::vector<double> p = poles();
        TColgp_Array1OfPnt2d pp(1, kSpans + 3);
        for (int i = 0; i < kSpans + 3; ++i) pp(i + 1) = gp_Pnt2d(p[2 * i], p[2 * i + 1]);
        TColStd_Array1OfReal k(1, kSpans + 1);
        TColStd_Array1OfInteger m(1, kSpans + 1);
        for (int i = 0; i <= kSpans; ++i) {
            k(i + 1) = i;
            m(i + 1) = i == 0 || i == kSpans ? 4 : 1;
        }
        g.peer_base = new Geom2d_BSplineCurve(pp, k, m, 3);
        // A positive distance takes the peer to the right of its tangent:
        // it gets -d, to the left as the kernel here.
        Handle(Geom2d_BSplineCurve) r = peer_offset(g);
        if (r.IsNull()) {
            g.peer_wrong = 1;
        } else {
            g.peer_dev = deviation(g.base, r->FirstParameter(), r->LastParameter(),
                                   [&](double t, double* P) {
                                       const gp_Pnt2d q = r->Value(t);
                                       P[0] = q.X();
                                       P[1] = q.Y();
                                   });
            g.peer_wrong = g.peer_dev > kTol;
        }
#endif
        return g;
    }();
    return f;
}

void BM_KernelOffset(benchmark::State& state)
{
    Fixture& f = fixture();
    char label[96];
    std::snprintf(label, sizeof label, "deviation %.2e, %d wrong answers", f.kernel_dev,
                  f.kernel_wrong);
    state.SetLabel(label);
    for (auto _ : state) {
        KV_OB* off = kernel_offset(f);
        benchmark::DoNotOptimize(off);
        if (off) kv_delete(&off);
    }
}

#ifdef BRONT_HAVE_PEER
void BM_PeerOffset(benchmark::State& state)
{
    Fixture& f = fixture();
    char label[96];
    std::snprintf(label, sizeof label, "deviation %.2e, %d wrong answers", f.peer_dev,
                  f.peer_wrong);
    state.SetLabel(label);
    for (auto _ : state) benchmark::DoNotOptimize(peer_offset(f));
}
#endif

// Interleaved: kernel, peer, kernel, peer.
void register_all()
{
    for (int rep = 0; rep < 2; ++rep) {
        benchmark::RegisterBenchmark("BM_KernelOffset", BM_KernelOffset)
            ->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark("BM_PeerOffset", BM_PeerOffset)
            ->Unit(benchmark::kMillisecond);
#endif
    }
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    return bench::run_main(argc, argv);
}
