// gk_mesh_grid_bench.cpp - the mesher's grid evaluation (point and unit
// normal at every grid point) against the peer kernel's cached surface
// evaluation (first derivatives through its surface adaptor, then the
// cross product) over the same grid, when the peer is installed
// (BRONT_HAVE_PEER).
//
// Cases: a bicubic surface of 50 x 50 control points and the rational
// sphere of radius 10, each on a 120 x 120 grid that includes the domain's
// sides (the sphere's poles among them).  Before timing, every point is
// compared with the peer's and every normal with the peer's (bicubic) or
// the closed form (sphere), within 1e-12; the peer's wrong sphere normals
// are counted.
// The ratio printed at the end comes from medians of interleaved runs.
#include "interleave.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "gk/gk_types.h"
#include "gk/mesh.h"
#include "gk/meshin.h"
#include "gk/nurb_srf.h"
#include "gk/primitive.h"
#include "gk/transfrm.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAdaptor_Surface.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include "peer_surface.h"
#endif

namespace {

constexpr int kGrid = 120;

struct Case {
    const char* name;
    GK_NURBSRF s{};
    std::vector<double> cv, ku, kv;
    std::vector<double> param[2];
    bool sphere = false;
};

void set_grid(Case& c)
{
    for (int d = 0; d < 2; ++d) {
        double t0, t1;
        GK_GetNurbSrfDomain(&c.s, d, &t0, &t1);
        for (int i = 0; i < kGrid; ++i) c.param[d].push_back(t0 + (t1 - t0) * i / (kGrid - 1));
        c.param[d].back() = t1;
    }
}

Case& bicubic()
{
    static Case c = [] {
        Case c;
        c.name = "bicubic 50 x 50";
        const int n = 50, order = 4;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(-0.2, 0.2);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                c.cv.insert(c.cv.end(), {i + u(rng), j + u(rng), std::sin(0.3 * i) * std::cos(0.2 * j)});
        for (auto* k : {&c.ku, &c.kv}) {
            for (int i = 0; i < order - 1; ++i) k->push_back(0.0);
            for (int i = 1; i < n - order + 1; ++i) k->push_back(i + 0.3 * std::sin(1.3 * i));
            for (int i = 0; i < order - 1; ++i) k->push_back(n - order + 1);
        }
        c.s = GK_NURBSRF{3, 0, {order, order}, {n, n}, {c.ku.data(), c.kv.data()}, c.cv.data()};
        set_grid(c);
        return c;
    }();
    return c;
}

Case& sphere()
{
    static Case c = [] {
        Case c;
        c.name = "rational sphere r = 10";
        c.sphere = true;
        GK_Sphere sp{};
        GK_IdentityXform(sp.xform);
        sp.radius = 10.0;
        GK_NURBSRF s{};
        GK_NurbSphere(&sp, &s);
        const int cvdim = 4;
        c.cv.assign(s.cv, s.cv + s.cv_count[0] * s.cv_count[1] * cvdim);
        c.ku.assign(s.knot[0], s.knot[0] + s.order[0] + s.cv_count[0] - 2);
        c.kv.assign(s.knot[1], s.knot[1] + s.order[1] + s.cv_count[1] - 2);
        std::free(s.cv);
        std::free(s.knot[0]);
        std::free(s.knot[1]);
        c.s = s;
        c.s.cv = c.cv.data();
        c.s.knot[0] = c.ku.data();
        c.s.knot[1] = c.kv.data();
        set_grid(c);
        return c;
    }();
    return c;
}

// Where the grid evaluation stores: a record that starts with the mesh
// the evaluator is handed, followed by the output (6 doubles a point).
struct Sink {
    GK_MESH mesh{};
    double* out = nullptr;
};

int store(GK_MESH* m, int i, int j, const double* P, const double* N)
{
    Sink* s = reinterpret_cast<Sink*>(m);
    double* o = s->out + (static_cast<std::size_t>(i) * kGrid + j) * 6;
    o[0] = P[0], o[1] = P[1], o[2] = P[2], o[3] = N[0], o[4] = N[1], o[5] = N[2];
    return 0;
}

bool ours(Case& c, std::vector<double>& out)
{
    Sink sink;
    sink.out = out.data();
    const int count[2] = {kGrid, kGrid};
    double* const param[2] = {c.param[0].data(), c.param[1].data()};
    return mesh_eval_grid(&c.s, count, param, &sink.mesh, store) == 0;
}

void BM_GkGrid(benchmark::State& state)
{
    Case& c = state.range(0) ? sphere() : bicubic();
    std::vector<double> out(static_cast<std::size_t>(kGrid) * kGrid * 6);
    for (auto _ : state) {
        ours(c, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kGrid * kGrid);
}
BENCHMARK(BM_GkGrid)->ArgNames({"sphere"})->Arg(0)->Arg(1);

#ifdef BRONT_HAVE_PEER
// The peer's answer: point and normalised D1U x D1V; a zero cross product
// (no normal) leaves the normal zero.
bool peer(const GeomAdaptor_Surface& a, const Case& c, std::vector<double>& out)
{
    gp_Pnt P;
    gp_Vec U, V;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            a.D1(c.param[0][i], c.param[1][j], P, U, V);
            gp_Vec N = U.Crossed(V);
            const double l = N.Magnitude();
            double* o = out.data() + (static_cast<std::size_t>(i) * kGrid + j) * 6;
            o[0] = P.X(), o[1] = P.Y(), o[2] = P.Z();
            o[3] = l > 0 ? N.X() / l : 0.0, o[4] = l > 0 ? N.Y() / l : 0.0, o[5] = l > 0 ? N.Z() / l : 0.0;
        }
    return true;
}

void BM_PeerGrid(benchmark::State& state)
{
    Case& c = state.range(0) ? sphere() : bicubic();
    Handle(Geom_BSplineSurface) s = peer_surface(c.s);
    GeomAdaptor_Surface a(s);
    std::vector<double> out(static_cast<std::size_t>(kGrid) * kGrid * 6);
    for (auto _ : state) {
        peer(a, c, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kGrid * kGrid);
}
BENCHMARK(BM_PeerGrid)->ArgNames({"sphere"})->Arg(0)->Arg(1);

// Every point within 1e-12 of the size of the peer's.  Normals: on the
// bicubic within 1e-12 of the peer's; on the sphere within 1e-12 of the
// closed form P / r, and the peer's misses of it are counted (its normal
// at the poles comes from a vanishing cross product).
bool same_answers(Case& c)
{
    std::vector<double> a(static_cast<std::size_t>(kGrid) * kGrid * 6), b(a.size());
    Handle(Geom_BSplineSurface) s = peer_surface(c.s);
    GeomAdaptor_Surface ad(s);
    if (!ours(c, a) || !peer(ad, c, b)) return false;
    const double size = c.sphere ? 10.0 : 50.0;
    int peer_wrong = 0;
    double worst_p = 0.0, worst_n = 0.0;
    for (std::size_t k = 0; k < a.size(); k += 6) {
        double peer_off = 0.0;
        for (int i = 0; i < 3; ++i) {
            worst_p = std::max(worst_p, std::fabs(a[k + i] - b[k + i]) / size);
            const double truth = c.sphere ? a[k + i] / 10.0 : b[k + 3 + i];
            worst_n = std::max(worst_n, std::fabs(a[k + 3 + i] - truth));
            peer_off = std::max(peer_off, std::fabs(b[k + 3 + i] - truth));
        }
        if (peer_off > 1e-12) ++peer_wrong;
    }
    std::printf("%s: largest point difference %.2e (of the size), normal %.2e; the peer's "
                "normal is off at %d grid points\n",
                c.name, worst_p, worst_n, peer_wrong);
    return worst_p <= 1e-12 && worst_n <= 1e-12;
}

void print_ratios()
{
    for (Case* c : {&bicubic(), &sphere()}) {
        Handle(Geom_BSplineSurface) s = peer_surface(c->s);
        GeomAdaptor_Surface ad(s);
        std::vector<double> out(static_cast<std::size_t>(kGrid) * kGrid * 6);
        const auto [a, b] = bench::interleaved_ms(31, [&] { ours(*c, out); }, [&] { peer(ad, *c, out); });
        const double per = 1e6 / (kGrid * kGrid);
        std::printf("%s, %d x %d grid: ours %.1f ns, peer %.1f ns a point; peer/ours %.2fx (goal >= 2)\n",
                    c->name, kGrid, kGrid, a * per, b * per, b / a);
    }
}
#endif

}  // namespace

int main(int argc, char** argv)
{
#ifdef BRONT_HAVE_PEER
    if (!same_answers(bicubic()) || !same_answers(sphere())) {
        std::printf("gk_mesh_grid_bench: the answers differ\n");
        return 1;
    }
#endif
    const int rc = bench::run_main(argc, argv);
#ifdef BRONT_HAVE_PEER
    if (rc == 0) print_ratios();
#endif
    return rc;
}
