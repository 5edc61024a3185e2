// kv_xss_anl_bench.cpp - the exact analytic pairs (kv_x_pln_pln,
// kv_x_sph_pln) against the peer kernel's surface-surface intersection
// (GeomAPI_IntSS) on the same analytic surfaces, in one run, interleaved.
//
// Sets: crossing rectangles (plane-plane), and spheres cut by rectangles
// that hold all or part of the circle (sphere-plane).  The peer gets its own
// analytic surfaces: a plane trimmed to the rectangle, the full sphere.
// Before timing both answers are compared both ways: 64 samples of every
// kernel curve must lie within ftol of a peer curve, and every peer sample
// that lies on both trimmed surfaces within ftol of a kernel curve; the
// pairs where either fails are counted in the labels.  Items per second are
// pairs; a pair's time includes making and freeing its result.
#include "interleave.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_closest_pt.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_x_ss_anl.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_IntSS.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <gp_Ax3.hxx>
#endif

namespace {

constexpr double kFtol = 1e-6;

// A rectangle: corner O, unit edge directions U, V, lengths a, b.
struct Rect {
    double O[3], U[3], V[3], a, b;
    bool holds(const double* P) const
    {
        double d[3];
        kv_v_diff(P, O, d, 3);
        const double s = kv_v_dot(d, U, 3), t = kv_v_dot(d, V, 3);
        return s >= -1e-9 && s <= a + 1e-9 && t >= -1e-9 && t <= b + 1e-9;
    }
};

struct Pair {
    KV_SURFACE* A = nullptr;
    KV_SURFACE* B = nullptr;
    bool sphere = false;
    Rect ra{}, rb{};
    double C[3] = {}, R = 0;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_Surface) pa, pb;
#endif
};

void unit_rand(std::mt19937& g, double* v)
{
    std::normal_distribution<double> n;
    do {
        for (int c = 0; c < 3; ++c) v[c] = n(g);
    } while (!kv_v_unit(v, 3));
}

Rect rand_rect(std::mt19937& g, const double* centre, double size)
{
    Rect r{};
    double N[3], w[3], x[3];
    unit_rand(g, N);
    kv_v_perp_frame(N, w, r.U, x);
    kv_v_cross(N, r.U, r.V);
    std::uniform_real_distribution<double> u(0.5, 1.0);
    r.a = size * u(g);
    r.b = size * u(g);
    const double sa = u(g), sb = u(g);
    for (int c = 0; c < 3; ++c) r.O[c] = centre[c] - sa * r.a * r.U[c] - sb * r.b * r.V[c];
    return r;
}

KV_SURFACE* kv_rect(const Rect& r)
{
    double P1[3], P2[3];
    kv_v_add_scaled(r.O, r.a, r.U, P1, 3);
    kv_v_add_scaled(r.O, r.b, r.V, P2, 3);
    KV_SURFACE* s = kv_srf_plane_3pt(r.O, P1, P2);
    kv_srf_form(s);
    return s;
}

#ifdef BRONT_HAVE_PEER
Handle(Geom_Surface) peer_rect(const Rect& r)
{
    double N[3];
    kv_v_cross(r.U, r.V, N);
    gp_Ax3 ax(gp_Pnt(r.O[0], r.O[1], r.O[2]), gp_Dir(N[0], N[1], N[2]), gp_Dir(r.U[0], r.U[1], r.U[2]));
    Handle(Geom_Plane) pl = new Geom_Plane(ax);
    return new Geom_RectangularTrimmedSurface(pl, 0.0, r.a, 0.0, r.b);
}
#endif

// Runs the kernel's routine on a fresh header; the header (surfaces not
// owned) to free with done().
KV_XSS_3D_HEADER* kernel_run(const Pair& p)
{
    auto* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
    h->srfA = p.A;
    h->srfB = p.B;
    h->ftol = kFtol;
    int err = 0;
    if (p.sphere)
        kv_x_sph_pln(h, 0, &err);
    else
        kv_x_pln_pln(h, &err);
    return h;
}

void done(KV_XSS_3D_HEADER* h)
{
    h->srfA = h->srfB = nullptr;
    KV_OB* ob = h;
    kv_delete(&ob);
}

// Every member spline of every curve of the result.
[[maybe_unused]] std::vector<KV_SPLINE*> splines_of(KV_XSS_3D_HEADER* h)
{
    std::vector<KV_SPLINE*> out;
    for (KV_CRVS_LIST* l : {h->x_crvs, h->x_crvs_ov})
        for (KV_CRVS* c = l ? l->crvs0 : nullptr; c; c = c->next) {
            KV_SPLINE* b = c->crv->bs0;
            do {
                out.push_back(b);
                b = b->next;
            } while (b && b != c->crv->bs0);
        }
    return out;
}

#ifdef BRONT_HAVE_PEER
std::vector<Handle(Geom_Curve)> peer_run(const Pair& p)
{
    std::vector<Handle(Geom_Curve)> out;
    GeomAPI_IntSS x(p.pa, p.pb, 1e-7);
    if (!x.IsDone()) return out;
    for (int i = 1; i <= x.NbLines(); ++i) out.push_back(x.Line(i));
    return out;
}

// Both ways within ftol.
bool same_curves(const Pair& p)
{
    KV_XSS_3D_HEADER* h = kernel_run(p);
    const std::vector<KV_SPLINE*> ours = splines_of(h);
    const std::vector<Handle(Geom_Curve)> theirs = peer_run(p);
    bool ok = true;
    for (KV_SPLINE* b : ours) {
        const double t0 = *b->node0->t, t1 = *b->noden->t;
        for (int i = 0; i <= 63 && ok; ++i) {
            double P[3];
            kv_eval_crv_pt(t0 + (t1 - t0) * i / 63.0, (KV_OB*)b, P);
            double best = 1e300;
            for (const auto& q : theirs) {
                GeomAPI_ProjectPointOnCurve pr(gp_Pnt(P[0], P[1], P[2]), q);
                if (pr.NbPoints() > 0) best = std::fmin(best, pr.LowerDistance());
                // No foot is found beyond a trimmed curve's ends.
                for (double t : {q->FirstParameter(), q->LastParameter()})
                    best = std::fmin(best, q->Value(t).Distance(gp_Pnt(P[0], P[1], P[2])));
            }
            ok = best <= kFtol;
        }
    }
    for (const auto& q : theirs) {
        const double f = std::fmax(q->FirstParameter(), -1e4), l = std::fmin(q->LastParameter(), 1e4);
        for (int i = 0; i <= 255 && ok; ++i) {
            const gp_Pnt X = q->Value(f + (l - f) * i / 255.0);
            const double P[3] = {X.X(), X.Y(), X.Z()};
            if (!p.rb.holds(P) || (!p.sphere && !p.ra.holds(P))) continue;
            double best = 1e300;
            for (KV_SPLINE* b : ours) {
                double t = 0, Q[3];
                int st = 0;
                if (kv_bs_closest_pt(b, P, &t, &st) != 1) continue;
                kv_eval_crv_pt(t, (KV_OB*)b, Q);
                best = std::fmin(best, kv_v_dist(P, Q, 3));
            }
            ok = best <= kFtol;
        }
    }
    done(h);
    return ok;
}
#endif

struct Set {
    const char* name;
    std::vector<Pair> pairs;
    int disagree = 0;
};

Set make_set(const char* name, bool sphere, int count)
{
    Set s;
    s.name = name;
    std::mt19937 g(sphere ? 78 : 87);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    while (static_cast<int>(s.pairs.size()) < count) {
        Pair p;
        p.sphere = sphere;
        double M[3] = {u(g), u(g), u(g)};
        if (sphere) {
            for (int c = 0; c < 3; ++c) p.C[c] = M[c];
            p.R = 1.0 + 0.5 * u(g);
            int st = 0;
            p.A = kv_srf_sphere(p.C, p.R, &st);
            kv_srf_form(p.A);
            // The rectangle's plane at a distance below R; a large one holds
            // the whole circle, a small one a part.
            double Q[3], N[3];
            unit_rand(g, N);
            kv_v_add_scaled(p.C, 0.8 * p.R * u(g), N, Q, 3);
            p.rb = rand_rect(g, Q, (s.pairs.size() % 2 ? 1.0 : 4.0) * p.R);
        } else {
            p.ra = rand_rect(g, M, 2.0);
            p.rb = rand_rect(g, M, 2.0);
            p.A = kv_rect(p.ra);
        }
        p.B = kv_rect(p.rb);
#ifdef BRONT_HAVE_PEER
        if (sphere) {
            gp_Ax3 ax(gp_Pnt(p.C[0], p.C[1], p.C[2]), gp_Dir(0, 0, 1));
            p.pa = new Geom_SphericalSurface(ax, p.R);
        } else {
            p.pa = peer_rect(p.ra);
        }
        p.pb = peer_rect(p.rb);
        s.disagree += !same_curves(p);
#endif
        s.pairs.push_back(p);
    }
    return s;
}

std::vector<Set>& sets()
{
    static std::vector<Set> all = [] {
        kv_init();
        std::vector<Set> v;
        v.push_back(make_set("crossing rectangles", false, 200));
        v.push_back(make_set("spheres and rectangles", true, 200));
        return v;
    }();
    return all;
}

void BM_KernelXssAnl(benchmark::State& state)
{
    Set& s = sets()[static_cast<size_t>(state.range(0))];
    char label[96];
    std::snprintf(label, sizeof label, "%s, %d pairs differ from the peer", s.name, s.disagree);
    state.SetLabel(label);
    for (auto _ : state)
        for (const Pair& p : s.pairs) {
            KV_XSS_3D_HEADER* h = kernel_run(p);
            benchmark::DoNotOptimize(h->x_crvs);
            done(h);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.pairs.size()));
}

#ifdef BRONT_HAVE_PEER
void BM_PeerIntSS(benchmark::State& state)
{
    Set& s = sets()[static_cast<size_t>(state.range(0))];
    state.SetLabel(s.name);
    for (auto _ : state)
        for (const Pair& p : s.pairs) benchmark::DoNotOptimize(peer_run(p));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.pairs.size()));
}
#endif

// Interleaved per set: kernel, peer, kernel, peer.
void register_all()
{
    bench::register_interleaved("BM_KernelXssAnl", BM_KernelXssAnl, "BM_PeerIntSS", BENCH_PEER(BM_PeerIntSS), {0, 1}, 2,
                                benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    return bench::run_main(argc, argv);
}
