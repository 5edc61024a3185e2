// kv_srf_split_bench.cpp - splitting a bicubic patch at 0.37 of its u range
// and its right part at 0.37 of its v range (three pieces), the kernel's
// de Casteljau split (kv_srf_bez_split_u, then _v, into pooled patches)
// against the peer kernel's Segment on the same nets, case by case in one
// run, after both were checked to give the same pieces by sampling.
//
// Cases: a polynomial Bezier patch on [0, 1]^2 (peer: Geom_BezierSurface),
// the same net with weights (rational), and a clamped one-span B-spline
// patch on [2, 5] x [1, 3] (peer: Geom_BSplineSurface).  The kernel's
// iteration also restores the working patch from the input (points and
// knots); the peer's copies its input for each piece, as Segment works in
// place.  Items per second are splits (three pieces) per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_bez_split.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"

#ifdef BRONT_HAVE_PEER
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

constexpr double kAt = 0.37;

struct Case {
    const char* name = "";
    bool rational = false;
    bool bspline = false;  // clamped one-span B-spline patch on a non-unit domain
    double u0 = 0, u1 = 1, v0 = 0, v1 = 1;
    std::vector<double> pts;  // 16 points, u fastest, x y z (w)
    KV_SURFACE* input = nullptr;
    KV_SURFACE* work = nullptr;  // the pieces: work (right, upper), low (right, lower), left
    KV_SURFACE* low = nullptr;
    KV_SURFACE* left = nullptr;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BezierSurface) bez;
    Handle(Geom_BSplineSurface) bsp;
#endif
};

void make(Case& c)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> h(-1.0, 1.0), w(0.5, 2.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            c.pts.insert(c.pts.end(), {i + 0.1 * h(rng), j + 0.1 * h(rng), h(rng)});
            if (c.rational) c.pts.push_back(w(rng));
        }
    const double ku[6] = {c.u0, c.u0, c.u0, c.u1, c.u1, c.u1};
    const double kv[6] = {c.v0, c.v0, c.v0, c.v1, c.v1, c.v1};
    int status = 0;
    c.input =
        kv_bld_srf_data(3, 1, ku, 3, 1, kv, 0, 0, c.pts.data(), 3, c.rational ? 1 : 0, &status);
    const int r = c.rational ? 1 : 0;
    c.work = kv_bibez_new(3, 3, r, 0, 3);
    c.low = kv_bibez_new(3, 3, r, 0, 3);
    c.left = kv_bibez_new(3, 3, r, 0, 3);
    if (!c.input || !c.work || !c.low || !c.left) std::fprintf(stderr, "%s: no patches\n", c.name);
#ifdef BRONT_HAVE_PEER
    TColgp_Array2OfPnt poles(1, 4, 1, 4);
    TColStd_Array2OfReal weights(1, 4, 1, 4);
    const int np = c.rational ? 4 : 3;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double* p = &c.pts[static_cast<size_t>(j * 4 + i) * np];
            poles(i + 1, j + 1) = gp_Pnt(p[0], p[1], p[2]);
            weights(i + 1, j + 1) = c.rational ? p[3] : 1.0;
        }
    if (c.bspline) {
        TColStd_Array1OfReal uk(1, 2), vk(1, 2);
        TColStd_Array1OfInteger mult(1, 2);
        uk(1) = c.u0, uk(2) = c.u1, vk(1) = c.v0, vk(2) = c.v1;
        mult(1) = mult(2) = 4;
        c.bsp = c.rational ? new Geom_BSplineSurface(poles, weights, uk, vk, mult, mult, 3, 3)
                           : new Geom_BSplineSurface(poles, uk, vk, mult, mult, 3, 3);
    } else {
        c.bez = c.rational ? new Geom_BezierSurface(poles, weights) : new Geom_BezierSurface(poles);
    }
#endif
}

// The working patch becomes the input again: points and domain.
void restore(Case& c)
{
    KV_SNODE* ra = c.input->node0;
    KV_SNODE* rb = c.work->node0;
    const int np = c.rational ? 4 : 3;
    for (; ra && rb; ra = ra->vnext, rb = rb->vnext)
        for (KV_SNODE *a = ra, *b = rb; a && b; a = a->unext, b = b->unext)
            for (int k = 0; k < np; ++k) b->Pw[k] = a->Pw[k];
    *c.work->node0->u = c.u0;
    *c.work->noden->u = c.u1;
    *c.work->node0->v = c.v0;
    *c.work->noden->v = c.v1;
    c.work->ratu = c.input->ratu;
}

bool kernel_split(Case& c)
{
    restore(c);
    const double su = c.u0 + kAt * (c.u1 - c.u0), sv = c.v0 + kAt * (c.v1 - c.v0);
    return kv_srf_bez_split_u(c.work, su, c.left) == 1 &&
           kv_srf_bez_split_v(c.work, sv, c.low) == 1;
}

Case& the_case(int which)
{
    static Case cases[3];
    static bool made = false;
    if (!made) {
        const char* names[3] = {"bezier", "rational_bezier", "bspline_patch"};
        for (int k = 0; k < 3; ++k) {
            Case& c = cases[k];
            c.name = names[k];
            c.rational = k == 1;
            c.bspline = k == 2;
            c.u0 = k == 2 ? 2 : 0;
            c.u1 = k == 2 ? 5 : 1;
            c.v0 = k == 2 ? 1 : 0;
            c.v1 = k == 2 ? 3 : 1;
            make(c);
        }
        made = true;
    }
    return cases[which];
}

void BM_Kernel(benchmark::State& state, int which)
{
    Case& c = the_case(which);
    for (auto _ : state) benchmark::DoNotOptimize(kernel_split(c));
    state.SetItemsProcessed(state.iterations());
}

#ifdef BRONT_HAVE_PEER
struct PeerPieces {
    Handle(Geom_Surface) left, low, high;
};

// The three pieces by Segment on copies; a Bezier piece is on [0, 1]^2,
// a B-spline piece keeps its parameters.
PeerPieces peer_split(const Case& c)
{
    PeerPieces p;
    if (c.bspline) {
        const double su = c.u0 + kAt * (c.u1 - c.u0), sv = c.v0 + kAt * (c.v1 - c.v0);
        Handle(Geom_BSplineSurface) a = Handle(Geom_BSplineSurface)::DownCast(c.bsp->Copy());
        Handle(Geom_BSplineSurface) b = Handle(Geom_BSplineSurface)::DownCast(c.bsp->Copy());
        Handle(Geom_BSplineSurface) d = Handle(Geom_BSplineSurface)::DownCast(c.bsp->Copy());
        a->Segment(c.u0, su, c.v0, c.v1);
        b->Segment(su, c.u1, c.v0, sv);
        d->Segment(su, c.u1, sv, c.v1);
        p.left = a, p.low = b, p.high = d;
    } else {
        Handle(Geom_BezierSurface) a = Handle(Geom_BezierSurface)::DownCast(c.bez->Copy());
        Handle(Geom_BezierSurface) b = Handle(Geom_BezierSurface)::DownCast(c.bez->Copy());
        Handle(Geom_BezierSurface) d = Handle(Geom_BezierSurface)::DownCast(c.bez->Copy());
        a->Segment(0, kAt, 0, 1);
        b->Segment(kAt, 1, 0, kAt);
        d->Segment(kAt, 1, kAt, 1);
        p.left = a, p.low = b, p.high = d;
    }
    return p;
}

// Every piece agrees with the peer's at 11 x 11 points of its domain.
bool agree(Case& c)
{
    if (!kernel_split(c)) return false;
    const PeerPieces p = peer_split(c);
    struct Piece {
        KV_SURFACE* k;
        const Handle(Geom_Surface) & s;
    } pieces[3] = {{c.left, p.left}, {c.low, p.low}, {c.work, p.high}};
    for (const Piece& pc : pieces) {
        const double a = *pc.k->node0->u, b = *pc.k->noden->u;
        const double e = *pc.k->node0->v, f = *pc.k->noden->v;
        for (int i = 0; i <= 10; ++i)
            for (int j = 0; j <= 10; ++j) {
                const double s = i / 10.0, t = j / 10.0;
                const double u = a + (b - a) * s, v = e + (f - e) * t;
                double P[3];
                if (kv_eval_srf_pt(u, v, pc.k, P) < 0) return false;
                const gp_Pnt q = c.bspline ? pc.s->Value(u, v) : pc.s->Value(s, t);
                const double d =
                    std::fabs(P[0] - q.X()) + std::fabs(P[1] - q.Y()) + std::fabs(P[2] - q.Z());
                if (!(d < 1e-12)) {
                    std::fprintf(stderr, "%s: pieces differ by %g at (%g, %g)\n", c.name, d, u, v);
                    return false;
                }
            }
    }
    return true;
}

void BM_Peer(benchmark::State& state, int which)
{
    Case& c = the_case(which);
    if (!agree(c)) {
        state.SkipWithError("the kernels split differently");
        return;
    }
    for (auto _ : state) {
        PeerPieces p = peer_split(c);
        benchmark::DoNotOptimize(p.high.get());
    }
    state.SetItemsProcessed(state.iterations());
}
#endif

void register_all()
{
    for (int which = 0; which < 3; ++which) {
        const std::string tag = the_case(which).name;
        benchmark::RegisterBenchmark(("Kernel/" + tag).c_str(), BM_Kernel, which);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark(("Peer/" + tag).c_str(), BM_Peer, which);
#endif
    }
}

}  // namespace

static void release_cases()
{
    for (int which = 0; which < 3; ++which) {
        Case& c = the_case(which);
        kv_free_srf(&c.input);
        kv_bibez_free(&c.work);
        kv_bibez_free(&c.low);
        kv_bibez_free(&c.left);
    }
}

int main(int argc, char** argv)
{
    kv_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    release_cases();
    kv_cleanup();
    return 0;
}
