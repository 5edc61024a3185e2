// kv_xss_quad_bench.cpp - the analytic surface pairs (closed forms and ruling
// sweeps) against the peer kernel's surface-surface intersection
// (GeomAPI_IntSS) on the same bounded surfaces, registered interleaved
// through bench/interleave.h.
//
// What each side computes, timed: the intersection curves of the two
// bounded surfaces, trimmed to both domains, in its own exact form.  The
// kernel gets its bounded plane squares, spheres, cylinders and cones and
// returns splines (conic arcs, cubic fits within ftol 1e-5, lines) cut at
// its knot lines; the peer gets the same surfaces as rectangular trimmed
// surfaces over the same parameter domains (plane squares in the same
// frame, cylinders and cones over the same axial range, whole spheres) and
// returns its lines, conics or approximated curves trimmed to those
// domains.  Neither side is asked for anything the other leaves out.
//
// Before timing, both answers are checked against the implicit equations
// of the two surfaces and against each other, both ways: a side's sample
// counts wrong when it lies off either surface by more than 1e-5 or outside
// either domain by more than 1e-6, or when the other side's good sample
// (on both surfaces, in both domains) lies farther than 0.05 from every
// sample of this side's curves (a piece missed).  Kernel spans are sampled
// 64 times, peer curves 2560 times.  The wrong counts are in the labels;
// items per second are pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "interleave.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_x_ss_quad.h"
#include "kv/intersect/analytic/kv_x_ss_sweep.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_IntSS.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_Curve.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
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
P3 cross(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double len(const P3& a)
{
    return std::sqrt(dot(a, a));
}
P3 unit(const P3& a)
{
    const double l = len(a);
    return {a[0] / l, a[1] / l, a[2] / l};
}

// 0 plane (a point, b normal), 1 sphere (a, r0), 2 cylinder (a..b, r0), 3
// cone (a..b, r0 at a, r1 at b).  Planes are 20 x 20 squares about a.
struct Surf {
    int kind;
    P3 a, b;
    double r0, r1;
    // The plane's frame: e1, e2 along the square's sides.
    void frame(P3* e1, P3* e2) const
    {
        const P3 n = unit(b);
        const P3 t = std::fabs(n[0]) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0};
        *e1 = unit(cross(n, t));
        *e2 = cross(n, *e1);
    }
    KV_SURFACE* kernel() const
    {
        int st = 0;
        KV_SURFACE* s = nullptr;
        if (kind == 0) {
            P3 e1, e2, p0, p1, p2;
            frame(&e1, &e2);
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
    // Distance-like value of the unbounded surface (0 on it; cones: one
    // nappe's radius, the other's excluded by the domain test).
    double f(const P3& X) const
    {
        const P3 d = sub(X, a);
        if (kind == 0) return dot(d, unit(b));
        if (kind == 1) return len(d) - r0;
        const P3 w = unit(sub(b, a));
        const double L = len(sub(b, a)), h = dot(d, w), rad = len(cross(d, w));
        if (kind == 2) return rad - r0;
        return (rad - (r0 + (r1 - r0) * h / L)) * L / std::hypot(L, r1 - r0);
    }
    // Inside the bounded surface's domain within tol.
    bool inside(const P3& X, double tol) const
    {
        const P3 d = sub(X, a);
        if (kind == 1) return true;
        if (kind == 0) {
            P3 e1, e2;
            frame(&e1, &e2);
            return std::fabs(dot(d, e1)) <= 10 + tol && std::fabs(dot(d, e2)) <= 10 + tol;
        }
        const P3 w = sub(b, a);
        const double h = dot(d, unit(w));
        return h >= -tol && h <= len(w) + tol;
    }
#ifdef BRONT_HAVE_PEER
    // The same bounded surface: the unbounded one trimmed to the kernel's
    // domain (plane: the square in the same frame).
    Handle(Geom_Surface) peer() const
    {
        const gp_Pnt A(a[0], a[1], a[2]);
        if (kind == 0) {
            P3 e1, e2;
            frame(&e1, &e2);
            Handle(Geom_Surface) p = new Geom_Plane(gp_Ax3(A, gp_Dir(b[0], b[1], b[2]), gp_Dir(e1[0], e1[1], e1[2])));
            return new Geom_RectangularTrimmedSurface(p, -10.0, 10.0, -10.0, 10.0);
        }
        if (kind == 1) return new Geom_SphericalSurface(gp_Ax3(A, gp_Dir(0, 0, 1)), r0);
        const P3 w = sub(b, a);
        const gp_Ax3 ax(A, gp_Dir(w[0], w[1], w[2]));
        const double L = len(w);
        if (kind == 2) return new Geom_RectangularTrimmedSurface(new Geom_CylindricalSurface(ax, r0), 0.0, L, Standard_False);
        const double ang = std::atan((r1 - r0) / L);
        return new Geom_RectangularTrimmedSurface(new Geom_ConicalSurface(ax, ang, r0), 0.0, L / std::cos(ang),
                                                  Standard_False);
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
constexpr int kNumCases = static_cast<int>(sizeof(kCases) / sizeof(kCases[0]));

struct Item {
    const Case* c = nullptr;
    KV_SURFACE* sa = nullptr;
    KV_SURFACE* sb = nullptr;
    int wrong[2] = {0, 0};  // kernel, peer
#ifdef BRONT_HAVE_PEER
    Handle(Geom_Surface) pa, pb;
#endif
};

// The kernel's answer; samples of its curves (per > 0) into *out.
int kernel_run(const Item& it, int per, std::vector<P3>* out)
{
    KV_XSS_3D_HEADER* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
    h->srfA = it.sa;
    h->srfB = it.sb;
    h->ftol = 1e-5;
    int err = 0;
    it.c->fn(h, &err);
    const int n = h->x_crvs ? h->x_crvs->n : 0;
    for (KV_CRVS* c = h->x_crvs ? h->x_crvs->crvs0 : nullptr; per && c; c = c->next) {
        KV_SPLINE* bs = c->crv->bs0;
        do {
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            for (int i = 0; i <= per; ++i) {
                P3 X;
                kv_eval_crv_pt(t0 + (t1 - t0) * i / per, bs, X.data());
                out->push_back(X);
            }
            bs = bs->next;
        } while (bs != c->crv->bs0);
    }
    h->srfA = h->srfB = nullptr;
    KV_OB* ob = h;
    kv_delete(&ob);
    return n;
}

#ifdef BRONT_HAVE_PEER
// The peer's answer; samples of its curves (per > 0) into *out.
int peer_run(const Item& it, int per, std::vector<P3>* out)
{
    GeomAPI_IntSS x(it.pa, it.pb, 1e-7);
    const int n = x.IsDone() ? x.NbLines() : -1;
    for (int i = 1; per && i <= n; ++i) {
        Handle(Geom_Curve) c = x.Line(i);
        const double t0 = std::max(c->FirstParameter(), -1e3), t1 = std::min(c->LastParameter(), 1e3);
        for (int k = 0; k <= per; ++k) {
            const gp_Pnt P = c->Value(t0 + (t1 - t0) * k / per);
            out->push_back({P.X(), P.Y(), P.Z()});
        }
    }
    return n;
}

// Wrong samples of `mine` against the truth and the other side's samples.
int wrong_samples(const Case& c, const std::vector<P3>& mine, const std::vector<P3>& other)
{
    auto good = [&](const P3& X) {
        return std::fabs(c.a.f(X)) <= 1e-5 && std::fabs(c.b.f(X)) <= 1e-5 && c.a.inside(X, 1e-6) &&
               c.b.inside(X, 1e-6);
    };
    auto nearest = [](const P3& X, const std::vector<P3>& s) {
        double best = 1e300;
        for (const P3& Y : s) best = std::min(best, len(sub(X, Y)));
        return best;
    };
    int bad = 0;
    for (const P3& X : mine) bad += !good(X);
    for (const P3& X : other) bad += good(X) && nearest(X, mine) > 0.05;
    return bad;
}
#endif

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
            std::vector<P3> k, p;
            kernel_run(i, 64, &k);
            peer_run(i, 2560, &p);
            i.wrong[0] = wrong_samples(c, k, p);
            i.wrong[1] = wrong_samples(c, p, k);
#endif
            it.push_back(i);
        }
    }
    return it;
}

void BM_Kernel(benchmark::State& state)
{
    const Item& it = items()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, it.c->name, it.wrong[0], 1, [&](size_t) { return kernel_run(it, 0, nullptr); });
}

#ifdef BRONT_HAVE_PEER
void BM_Peer(benchmark::State& state)
{
    const Item& it = items()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, it.c->name, it.wrong[1], 1, [&](size_t) { return peer_run(it, 0, nullptr); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int64_t> args;
    for (int i = 0; i < kNumCases; ++i) args.push_back(i);
    // Five alternations per pair; the ratio is taken from the medians.
    bench::register_interleaved("kernel", BM_Kernel, "peer", BENCH_PEER(BM_Peer), args, 5, benchmark::kMicrosecond);
    return bench::run_main(argc, argv);
}
