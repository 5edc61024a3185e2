// kv_xss_quad_bench.cpp - the analytic surface pairs (closed forms and ruling
// sweeps) against the peer kernel's surface-surface intersection
// (GeomAPI_IntSS) on the same analytic surfaces, in one run, interleaved.
// The peer gets unbounded planes, spheres, cylinders and cones; the kernel
// its bounded surfaces.  Before timing, both answers are checked both ways
// by dense sampling: every kernel sample lies within 1e-4 of a peer curve
// (projected), and every peer sample inside both bounded domains within
// 0.05 of a kernel sample (the kernel's spans are sampled 64 times).
// Disagreements are counted in the label.  Items per second are pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/kv_crv_eval.h"
#include "kv/eval/kv_srf_form.h"
#include "kv/intersect/analytic/kv_x_ss_quad.h"
#include "kv/intersect/analytic/kv_x_ss_sweep.h"
#include "kv/object/kv_crvs_list.h"
#include "kv/object/kv_init.h"
#include "kv/object/kv_ob.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_IntSS.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_Curve.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <gp_Ax3.hxx>
#endif

namespace {

using P3 = std::array<double, 3>;

P3 sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double len(const P3& a)
{
    return std::sqrt(dot(a, a));
}

// 0 plane (a point, b normal), 1 sphere (a, r0), 2 cylinder (a..b, r0), 3
// cone (a..b, r0 at a, r1 at b).  Planes are 20 x 20 squares in the kernel.
struct Surf {
    int kind;
    P3 a, b;
    double r0, r1;
    KV_SURFACE* kernel() const
    {
        int st = 0;
        KV_SURFACE* s = nullptr;
        if (kind == 0) {
            const double l = len(b);
            const P3 n{b[0] / l, b[1] / l, b[2] / l};
            P3 t = std::fabs(n[0]) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0};
            P3 e1{n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
            const double le = len(e1);
            for (double& x : e1) x /= le;
            const P3 e2{n[1] * e1[2] - n[2] * e1[1], n[2] * e1[0] - n[0] * e1[2], n[0] * e1[1] - n[1] * e1[0]};
            P3 p0, p1, p2;
            for (int i = 0; i < 3; ++i) {
                p0[i] = a[i] - 10 * e1[i] - 10 * e2[i];
                p1[i] = p0[i] + 20 * e1[i];
                p2[i] = p0[i] + 20 * e2[i];
            }
            s = kv_srf_plane_3pt(p0.data(), p1.data(), p2.data());
        } else if (kind == 1) {
            s = kv_srf_sphere(a.data(), r0, &st);
        } else if (kind == 2) {
            s = kv_srf_cylinder(a.data(), b.data(), r0, &st);
        } else {
            s = kv_srf_cone(a.data(), b.data(), r0, r1, &st);
        }
        kv_srf_form(s);
        return s;
    }
    // Inside the bounded surface's axial range (planes: the square).
    bool inside(const P3& X) const
    {
        if (kind == 1) return true;
        if (kind == 0) {
            const P3 d = sub(X, a);
            return std::fabs(d[0]) < 9.9 && std::fabs(d[1]) < 9.9 && std::fabs(d[2]) < 9.9;
        }
        const P3 w = sub(b, a);
        const double h = dot(sub(X, a), w) / dot(w, w);
        return h > 1e-3 && h < 1 - 1e-3;
    }
#ifdef BRONT_HAVE_PEER
    Handle(Geom_Surface) peer() const
    {
        const gp_Pnt A(a[0], a[1], a[2]);
        if (kind == 0) return new Geom_Plane(A, gp_Dir(b[0], b[1], b[2]));
        if (kind == 1) return new Geom_SphericalSurface(gp_Ax3(A, gp_Dir(0, 0, 1)), r0);
        const P3 w = sub(b, a);
        const gp_Ax3 ax(A, gp_Dir(w[0], w[1], w[2]));
        if (kind == 2) return new Geom_CylindricalSurface(ax, r0);
        return new Geom_ConicalSurface(ax, std::atan((r1 - r0) / len(w)), r0);
    }
#endif
};

using Routine = int (*)(KV_XSS_3D_HEADER*, int*);

struct Case {
    const char* name;
    Routine fn;
    Surf a, b;  // srfA, srfB
};

int sph_cyl(KV_XSS_3D_HEADER* h, int* e) { return kv_x_sph_cyl(h, 1, e); }
int cyl_pln(KV_XSS_3D_HEADER* h, int* e) { return kv_x_cyl_pln(h, 0, e); }
int cne_pln(KV_XSS_3D_HEADER* h, int* e) { return kv_x_cne_pln(h, 0, e); }
int sph_cne(KV_XSS_3D_HEADER* h, int* e) { return kv_x_sph_cne(h, 1, e); }
int cyl_cne(KV_XSS_3D_HEADER* h, int* e) { return kv_x_cyl_cne(h, 0, e); }

const Case kCases[] = {
    {"sphere-sphere", kv_x_sph_sph, {1, {0, 0, 0}, {}, 1.5, 0}, {1, {1.2, 0.4, -0.3}, {}, 1.1, 0}},
    {"sphere-cylinder coaxial", sph_cyl, {2, {0, 0, -3}, {0, 0, 3}, 1, 0}, {1, {0, 0, 0}, {}, 1.5, 0}},
    {"cylinder-cylinder parallel", kv_x_cyl_cyl, {2, {0, 0, -2}, {0, 0, 2}, 1, 0}, {2, {1, 0, -2}, {1, 0, 2}, 1, 0}},
    {"cylinder-plane oblique", cyl_pln, {2, {0, 0, -3}, {0, 0, 3}, 1, 0}, {0, {0, 0, 0.5}, {0.3, 0, 1}, 0, 0}},
    {"cone-plane oblique", cne_pln, {3, {0, 0, 0}, {0, 0, 3}, 0.5, 2}, {0, {0, 0, 1.5}, {0.3, 0.1, 1}, 0, 0}},
    {"sphere-cone on the axis", sph_cne, {3, {0, 0, 0}, {0, 0, 3}, 0.5, 2}, {1, {0, 0, 1.5}, {}, 1.5, 0}},
    {"cylinder-cone", cyl_cne, {2, {0.3, 0, -3}, {0.3, 0, 4}, 0.8, 0}, {3, {0, 0, 0}, {0, 0, 3}, 0.5, 2}},
    {"cone-cone", kv_x_cne_cne, {3, {0, 0, 0}, {0, 0, 3}, 0.5, 2}, {3, {0.2, 0, -1}, {0.2, 0, 4}, 2, 0.4}},
};

struct Item {
    const Case* c = nullptr;
    KV_SURFACE* sa = nullptr;
    KV_SURFACE* sb = nullptr;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_Surface) pa, pb;
#endif
};

std::vector<Item>& items()
{
    static std::vector<Item> it;
    if (it.empty()) {
        kv_init();
        for (const Case& c : kCases) {
            Item i;
            i.c = &c;
            i.sa = c.a.kernel();
            i.sb = c.b.kernel();
#ifdef BRONT_HAVE_PEER
            i.pa = c.a.peer();
            i.pb = c.b.peer();
#endif
            it.push_back(i);
        }
    }
    return it;
}

// The kernel's answer: samples of its curves (and its points); the curve
// count through *n.
std::vector<P3> kernel_run(const Item& it, int per, int* n)
{
    KV_XSS_3D_HEADER* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
    h->srfA = it.sa;
    h->srfB = it.sb;
    h->ftol = 1e-5;
    int err = 0;
    it.c->fn(h, &err);
    std::vector<P3> out;
    *n = h->x_crvs ? h->x_crvs->n : 0;
    for (KV_CRVS* c = h->x_crvs ? h->x_crvs->crvs0 : nullptr; per && c; c = c->next) {
        KV_SPLINE* bs = c->crv->bs0;
        do {
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            for (int i = 0; i <= per; ++i) {
                P3 X;
                kv_eval_crv_pt(t0 + (t1 - t0) * i / per, bs, X.data());
                out.push_back(X);
            }
            bs = bs->next;
        } while (bs != c->crv->bs0);
    }
    h->srfA = h->srfB = nullptr;
    KV_OB* ob = h;
    kv_delete(&ob);
    return out;
}

#ifdef BRONT_HAVE_PEER
std::vector<P3> peer_run(const Item& it, int per, int* n)
{
    GeomAPI_IntSS x(it.pa, it.pb, 1e-7);
    std::vector<P3> out;
    *n = x.IsDone() ? x.NbLines() : -1;
    for (int i = 1; per && i <= std::max(*n, 0); ++i) {
        Handle(Geom_Curve) c = x.Line(i);
        const double t0 = std::max(c->FirstParameter(), -20.0), t1 = std::min(c->LastParameter(), 20.0);
        for (int k = 0; k <= 40 * per; ++k) {
            const gp_Pnt P = c->Value(t0 + (t1 - t0) * k / (40 * per));
            out.push_back({P.X(), P.Y(), P.Z()});
        }
    }
    return out;
}

double nearest(const P3& X, const std::vector<P3>& s)
{
    double best = 1e300;
    for (const P3& Y : s) best = std::min(best, len(sub(X, Y)));
    return best;
}

// Disagreements: kernel samples off the peer's curves, peer samples inside
// both domains that the kernel misses.
int disagree(const Item& it)
{
    int nk = 0, np = 0;
    const auto k = kernel_run(it, 64, &nk);
    const auto p = peer_run(it, 64, &np);
    GeomAPI_IntSS x(it.pa, it.pb, 1e-7);
    int bad = 0;
    for (const P3& X : k) {
        double best = 1e300;
        for (int i = 1; x.IsDone() && i <= x.NbLines(); ++i) {
            GeomAPI_ProjectPointOnCurve pr(gp_Pnt(X[0], X[1], X[2]), x.Line(i));
            if (pr.NbPoints() > 0) best = std::min(best, pr.LowerDistance());
        }
        if (best > 1e-4) ++bad;
    }
    for (const P3& X : p)
        if (it.c->a.inside(X) && it.c->b.inside(X) && nearest(X, k) > 0.05) ++bad;
    return bad;
}
#endif

void BM_Kernel(benchmark::State& state)
{
    const Item& it = items()[state.range(0)];
    for (auto _ : state) {
        int n = 0;
        benchmark::DoNotOptimize(kernel_run(it, 0, &n));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(it.c->name);
}

#ifdef BRONT_HAVE_PEER
void BM_Peer(benchmark::State& state)
{
    const Item& it = items()[state.range(0)];
    const int bad = disagree(it);
    for (auto _ : state) {
        int n = 0;
        benchmark::DoNotOptimize(peer_run(it, 0, &n));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(it.c->name) + ", disagreeing samples " + std::to_string(bad));
}
#endif

void cases(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < static_cast<int>(sizeof(kCases) / sizeof(kCases[0])); ++i) b->Arg(i);
}

// Interleaved: kernel and peer on each pair in turn.
int register_all()
{
    for (int i = 0; i < static_cast<int>(sizeof(kCases) / sizeof(kCases[0])); ++i) {
        benchmark::RegisterBenchmark(("kernel/" + std::string(kCases[i].name)).c_str(), BM_Kernel)->Arg(i);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark(("peer/" + std::string(kCases[i].name)).c_str(), BM_Peer)->Arg(i);
#endif
    }
    (void)cases;
    return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
