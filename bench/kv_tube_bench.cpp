// kv_tube_bench.cpp - speed of the tube's exact evaluation with first
// partials (kv_tube_eval, orders 1 by 1) against the peer kernel's pipe
// surface swept along the same rail on the same bicubic with the same
// radius (a circle carried by the surface's Darboux frame, approximated to
// 1e-6 and evaluated with D1).  The cases run interleaved in one run, after
// the peer's points were checked to lie at the radius from the kernel's rail
// points (distance to the rail, found by dense sampling and refinement).
//
// Base: a one-patch bicubic with varying heights on [0, 1]^2; rail: a cubic
// in its parameter plane; radius 0.1.  Parameters: a 300 x 300 grid of each
// surface's domain.  Items per second are evaluations per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_tube.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"

#ifdef BRONT_HAVE_PEER
#include <GeomFill_Pipe.hxx>
#include <Geom2d_BezierCurve.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_Circle.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#endif

namespace {

constexpr int kGrid = 300;
constexpr double kRadius = 0.1;
constexpr double kPi = 3.14159265358979323846;

const double kRail[4][2] = {{0.15, 0.2}, {0.4, 0.9}, {0.7, 0.1}, {0.85, 0.8}};

double height(int i, int j)
{
    return 0.3 * std::sin(1.1 * i + 0.6 * j) + 0.05 * i * j;
}

struct Fixture {
    KV_SURFACE* base = nullptr;
    KV_SPLINE* rail = nullptr;
    KV_SURFACE* tube = nullptr;
    std::vector<double> grid;  // (u, v) pairs over the tube's domain
#ifdef BRONT_HAVE_PEER
    Handle(Geom_Surface) peer;
    std::vector<double> peer_grid;
    bool agree = false;
#endif
    Fixture()
    {
        std::vector<double> p;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) p.insert(p.end(), {i / 3.0, j / 3.0, height(i, j)});
        int st = 0;
        base = kv_bld_srf_data(3, 1, nullptr, 3, 1, nullptr, 0, 0, p.data(), 3, 0, &st);
        rail = kv_bld_bs_knots(2, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
        if (!base || !rail) {
            std::fprintf(stderr, "fixture not built (%d)\n", st);
            return;
        }
        int n = 0;
        for (KV_NODE* x = rail->node0; n < 4; x = x->next, ++n) {
            x->Pw[0] = kRail[n][0];
            x->Pw[1] = kRail[n][1];
        }
        tube = kv_bld_srf_tube(base, rail, 0, nullptr, kRadius, 0, 2 * kPi, nullptr);
        if (!tube) return;
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j)
                grid.insert(grid.end(), {double(i) / (kGrid - 1), 2 * kPi * j / (kGrid - 1)});
#ifdef BRONT_HAVE_PEER
        build_peer();
#endif
    }
    ~Fixture()
    {
        kv_free_srf(&tube);
        kv_bs_free(&rail);
        kv_free_srf(&base);
    }

    // The rail point S(c(t)) by the plain evaluators.
    void rail_point(double t, double* Q)
    {
        double c[2];
        kv_bs_find_node(t, rail);
        kv_eval_bs_pt(t, rail, c);
        kv_eval_srf_pt(c[0], c[1], base, Q);
    }

#ifdef BRONT_HAVE_PEER
    void build_peer()
    {
        TColgp_Array2OfPnt poles(1, 4, 1, 4);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) poles(i + 1, j + 1) = gp_Pnt(i / 3.0, j / 3.0, height(i, j));
        Handle(Geom_BezierSurface) support = new Geom_BezierSurface(poles);
        TColgp_Array1OfPnt2d cp(1, 4);
        for (int n = 0; n < 4; ++n) cp(n + 1) = gp_Pnt2d(kRail[n][0], kRail[n][1]);
        Handle(Geom2d_BezierCurve) path = new Geom2d_BezierCurve(cp);
        // The first section: the tube's own circle at the rail's start,
        // in the plane of B and N.
        double D[3][3];
        double* out[3] = {D[0], D[1], D[2]};
        kv_tube_eval(0, 0, 0, 1, tube, out);
        const gp_Vec q(D[0][0], D[0][1], D[0][2]);
        double C[3];
        rail_point(0, C);
        const gp_Pnt centre(C[0], C[1], C[2]);
        const gp_Vec bdir = q - gp_Vec(centre.XYZ());
        const gp_Vec ndir(D[1][0], D[1][1], D[1][2]);
        const gp_Dir axis(bdir.Crossed(ndir));
        Handle(Geom_Circle) circle = new Geom_Circle(gp_Ax2(centre, axis, gp_Dir(bdir)), kRadius);
        GeomFill_Pipe pipe(path, support, circle);
        pipe.Perform(1e-6, Standard_False, GeomAbs_C1, 11, 30);
        if (!pipe.IsDone()) {
            std::fprintf(stderr, "peer pipe not built\n");
            return;
        }
        peer = pipe.Surface();
        double u1, u2, v1, v2;
        peer->Bounds(u1, u2, v1, v2);
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j)
                peer_grid.insert(peer_grid.end(), {u1 + (u2 - u1) * i / (kGrid - 1),
                                                   v1 + (v2 - v1) * j / (kGrid - 1)});
        agree = check_agreement(u1, u2, v1, v2);
    }

    // Distance from X to the rail: the nearest of dense samples, refined by
    // golden sections between its neighbours.
    double rail_distance(const double* X, const std::vector<double>& samples, int n)
    {
        auto dist = [&](double t) {
            double Q[3];
            rail_point(t, Q);
            return std::hypot(X[0] - Q[0], X[1] - Q[1], X[2] - Q[2]);
        };
        int best = 0;
        double bd = 1e300;
        for (int k = 0; k <= n; ++k) {
            const double* Q = &samples[3 * k];
            const double d = std::hypot(X[0] - Q[0], X[1] - Q[1], X[2] - Q[2]);
            if (d < bd) {
                bd = d;
                best = k;
            }
        }
        double a = std::fmax(0, (best - 1.0) / n), b = std::fmin(1, (best + 1.0) / n);
        const double g = (std::sqrt(5.0) - 1) / 2;
        for (int it = 0; it < 80; ++it) {
            const double x1 = b - g * (b - a), x2 = a + g * (b - a);
            if (dist(x1) < dist(x2))
                b = x2;
            else
                a = x1;
        }
        return dist((a + b) / 2);
    }

    bool check_agreement(double u1, double u2, double v1, double v2)
    {
        const int n = 4000;
        std::vector<double> samples;
        for (int k = 0; k <= n; ++k) {
            double Q[3];
            rail_point(double(k) / n, Q);
            samples.insert(samples.end(), {Q[0], Q[1], Q[2]});
        }
        double worst = 0;
        // Interior rows: at the rail's ends the nearest rail point is an end.
        for (int i = 1; i < 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                const gp_Pnt P = peer->Value(u1 + (u2 - u1) * i / 20, v1 + (v2 - v1) * j / 20);
                const double X[3] = {P.X(), P.Y(), P.Z()};
                worst = std::fmax(worst, std::fabs(rail_distance(X, samples, n) - kRadius));
            }
        // And the kernel's tube by the same measure.
        double worst_kv = 0;
        for (int i = 1; i < 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                double X[3];
                double* out[1] = {X};
                kv_tube_eval(i / 20.0, 2 * kPi * j / 20, 0, 0, tube, out);
                worst_kv = std::fmax(worst_kv, std::fabs(rail_distance(X, samples, n) - kRadius));
            }
        std::fprintf(stderr, "radius error: peer %.3g, kernel %.3g\n", worst, worst_kv);
        return worst < 1e-4 && worst_kv < 1e-9;
    }
#endif
};

Fixture& fixture()
{
    static const int ready = kv_init();
    (void)ready;
    static Fixture f;
    return f;
}

void BM_KernelTubeD1(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.tube) {
        state.SkipWithError("kernel tube not built");
        return;
    }
    double P[3], Pu[3], Pv[3];
    double* out[3] = {P, Pu, Pv};
    for (auto _ : state) {
        for (size_t k = 0; k < f.grid.size(); k += 2) {
            kv_tube_eval(f.grid[k], f.grid[k + 1], 1, 1, f.tube, out);
            benchmark::DoNotOptimize(P[0] + Pu[0] + Pv[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.grid.size() / 2));
}

#ifdef BRONT_HAVE_PEER
void BM_PeerPipeD1(benchmark::State& state)
{
    Fixture& f = fixture();
    if (f.peer.IsNull() || !f.agree) {
        state.SkipWithError("peer pipe missing or not on the tube");
        return;
    }
    gp_Pnt P;
    gp_Vec Pu, Pv;
    for (auto _ : state) {
        for (size_t k = 0; k < f.peer_grid.size(); k += 2) {
            f.peer->D1(f.peer_grid[k], f.peer_grid[k + 1], P, Pu, Pv);
            benchmark::DoNotOptimize(P.X() + Pu.X() + Pv.X());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.peer_grid.size() / 2));
}
#endif

// Interleaved: kernel, peer, kernel, peer.
BENCHMARK(BM_KernelTubeD1)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_PeerPipeD1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KernelTubeD1)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
BENCHMARK(BM_PeerPipeD1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
