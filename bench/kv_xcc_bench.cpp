// kv_xcc_bench.cpp - the curve-curve driver (kv_xcc_eps) against the peer
// kernel on the same splines, in one run, interleaved: 2-D pairs against
// Geom2dAPI_InterCurveCurve, 3-D pairs against GeomAPI_ExtremaCurveCurve
// (extrema within eps).  Before any timing both sides' answers are compared
// with the truth the fixtures were built with (closed forms, planted
// crossings, dense polyline crossings); wrong answers are counted in each
// side's label (the goal is none for the kernel).
//
// Sets, eps 1e-6, 200 pairs each: crossing line segments; lines through
// circles (two crossings each); one-span cubics moved to cross; random 2-D
// cubics of 20 spans; 3-D cubics of 20 spans moved to cross at one chosen
// point.  The truth of the random 2-D curves: crossings of dense polylines
// of the bench's own de Boor evaluation, refined by Newton's method.  The
// peer gets the kernel's own splines (poles, weights, knots).  Items per
// second are pairs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "interleave.h"
#include "point_sets.h"
#include "own_spline.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/intersect/curve/kv_xcc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#ifdef BRONT_HAVE_PEER
#include "peer_curve.h"
#include <Geom2dAPI_InterCurveCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#endif

namespace {

constexpr double kEps = 1e-6;

KV_CURVE* spline_curve(int dim, int m, int spans, const std::vector<double>& pts)
{
    KV_SPLINE* bs = kv_bld_bs_knots(dim, nullptr, nullptr, KV_BS_GENERAL, m, spans, 0, 0, 1);
    if (!bs) return nullptr;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < spans + m; ++i, x = x->next)
        for (int c = 0; c < dim; ++c) x->Pw[c] = pts[dim * i + c];
    kv_bs_set_box(bs);
    return kv_crv_from_bs(bs);
}

struct Pair {
    KV_CURVE* a = nullptr;
    KV_CURVE* b = nullptr;
    std::vector<double> truth;  // points (3 each)
};

#ifdef BRONT_HAVE_PEER
// The knots of the spline's node list with the two outer ones added, as
// distinct values and multiplicities.
void peer_knots(KV_SPLINE* bs, std::vector<double>* k, std::vector<int>* mu)
{
    KV_NODE* x = bs->node0;
    for (int i = 1; i < bs->m; ++i) x = x->prev;
    std::vector<double> flat{*x->t};
    for (; x; x = x->next) flat.push_back(*x->t);
    flat.push_back(flat.back());
    for (double v : flat) {
        if (!k->empty() && k->back() == v) {
            ++mu->back();
        } else {
            k->push_back(v);
            mu->push_back(1);
        }
    }
}

template <class Arr, class Pnt, class Crv>
Handle(Crv) peer_of(KV_SPLINE* bs, int dim)
{
    std::vector<double> kv;
    std::vector<int> mv;
    peer_knots(bs, &kv, &mv);
    const int np = bs->n + bs->m;
    Arr poles(1, np);
    TColStd_Array1OfReal w(1, np), k(1, (int)kv.size());
    TColStd_Array1OfInteger mu(1, (int)kv.size());
    KV_NODE* x = bs->node0;
    for (int i = 1; i <= np; ++i, x = x->next) {
        if constexpr (sizeof(Pnt) == 2 * sizeof(double))
            poles(i) = Pnt(x->Pw[0], x->Pw[1]);
        else
            poles(i) = Pnt(x->Pw[0], x->Pw[1], dim > 2 ? x->Pw[2] : 0.0);
        w(i) = bs->rat ? x->Pw[dim] : 1.0;
    }
    for (size_t i = 0; i < kv.size(); ++i) {
        k((int)i + 1) = kv[i];
        mu((int)i + 1) = mv[i];
    }
    return bs->rat ? new Crv(poles, w, k, mu, bs->m) : new Crv(poles, k, mu, bs->m);
}
#endif

struct Set {
    const char* name;
    std::vector<Pair> pairs;
    int kernel_wrong = 0;
    int peer_wrong = 0;
#ifdef BRONT_HAVE_PEER
    std::vector<Handle(Geom2d_BSplineCurve)> peer2;
    std::vector<Handle(Geom_BSplineCurve)> peer3;
#endif

    std::vector<double> kernel(size_t k) const
    {
        std::vector<double> out;
        KV_XCC_HEADER* h = kv_bld_xcc_header(pairs[k].a, pairs[k].b, kEps, nullptr);
        if (!h) return out;
        int32_t st = 0;
        kv_xcc_eps(h, &st);
        for (KV_CCXD* x = h->ccxd0; x; x = x->next) {
            out.insert(out.end(), x->A, x->A + 3);
            if (x->next == h->ccxd0) break;
        }
        kv_free_xcc_header(&h);
        return out;
    }

#ifdef BRONT_HAVE_PEER
    std::vector<double> peer(size_t k) const
    {
        return pairs[k].a->dim == 2 ? peer_crossings(peer2[2 * k], peer2[2 * k + 1], kEps)
                       : peer_crossings(peer3[2 * k], peer3[2 * k + 1], kEps);
    }
#endif
};

bool agrees(const std::vector<double>& got, const std::vector<double>& truth)
{
    return points_agree(got, truth, 1e-5);
}

std::vector<double> pt_of(KV_CURVE* c, double t)
{
    double P[3] = {0, 0, 0};
    kv_eval1_0(t, c, P);
    return {P[0], P[1], P[2]};
}

// Crossings of the two curves (2-D): sign changes on dense polylines of the
// bench's own evaluation, each refined by Newton's method on a(s) = b(t)
// (central-difference derivatives) to the crossing itself.
std::vector<double> refined_crossings(KV_CURVE* ca, KV_CURVE* cb, int n)
{
    const bench::OwnSpline a(ca->bs0), b(cb->bs0);
    auto poly = [n](const bench::OwnSpline& c, std::vector<double>* ts) {
        std::vector<double> p;
        for (int i = 0; i <= n; ++i) {
            const double t = c.lo() + (c.hi() - c.lo()) * i / n;
            double q[3];
            c.at(t, q);
            p.push_back(q[0]);
            p.push_back(q[1]);
            ts->push_back(t);
        }
        return p;
    };
    std::vector<double> ta, tb;
    const auto pa = poly(a, &ta), pb = poly(b, &tb);
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        const double* P = &pa[2 * i];
        const double ex = P[2] - P[0], ey = P[3] - P[1];
        for (int j = 0; j < n; ++j) {
            const double* Q = &pb[2 * j];
            const double fx = Q[2] - Q[0], fy = Q[3] - Q[1], den = ex * fy - ey * fx;
            if (den == 0) continue;
            const double wx = Q[0] - P[0], wy = Q[1] - P[1];
            const double u = (wx * fy - wy * fx) / den, v = (wx * ey - wy * ex) / den;
            if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
            double s = ta[static_cast<size_t>(i)] + u * (ta[static_cast<size_t>(i) + 1] - ta[static_cast<size_t>(i)]);
            double t = tb[static_cast<size_t>(j)] + v * (tb[static_cast<size_t>(j) + 1] - tb[static_cast<size_t>(j)]);
            for (int it = 0; it < 20; ++it) {
                double A[3], B[3], A0[3], A1[3], B0[3], B1[3];
                const double h = 1e-6;
                a.at(s, A);
                b.at(t, B);
                a.at(s - h, A0);
                a.at(s + h, A1);
                b.at(t - h, B0);
                b.at(t + h, B1);
                const double da[2] = {(A1[0] - A0[0]) / (2 * h), (A1[1] - A0[1]) / (2 * h)};
                const double db[2] = {(B1[0] - B0[0]) / (2 * h), (B1[1] - B0[1]) / (2 * h)};
                // a(s) + da ds - b(t) - db dt = 0.
                const double rx = B[0] - A[0], ry = B[1] - A[1], det = -da[0] * db[1] + da[1] * db[0];
                if (det == 0) break;
                const double ds = (-rx * db[1] + ry * db[0]) / det, dt = (da[0] * ry - da[1] * rx) / det;
                s = std::clamp(s + ds, a.lo(), a.hi());
                t = std::clamp(t + dt, b.lo(), b.hi());
                if (std::fabs(ds) + std::fabs(dt) < 1e-15) break;
            }
            double X[3];
            a.at(s, X);
            bool known = false;
            for (size_t k = 0; k < out.size() && !known; k += 3)
                known = std::hypot(out[k] - X[0], out[k + 1] - X[1]) < 1e-9;
            if (!known) out.insert(out.end(), {X[0], X[1], 0.0});
        }
    }
    return out;
}

std::vector<double> random_pts(std::mt19937& g, int count, int dim, double scale)
{
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> p;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < dim; ++c) p.push_back(scale * u(g) + (c == 0 ? 0.3 * i : 0.0));
    return p;
}

// b's control points moved so that b(tb) = a(ta).
std::vector<double> plant(KV_CURVE* a, KV_CURVE* b, double ta, double tb)
{
    const auto pa = pt_of(a, ta), pb = pt_of(b, tb);
    for (KV_NODE* x = b->bs0->node0; x; x = x->next)
        if (x->Pw)
            for (int c = 0; c < b->dim; ++c) x->Pw[c] += pa[c] - pb[c];
    kv_bs_set_box(b->bs0);
    kv_box_set_stale(b->box);
    return pa;
}

Pair make_pair(std::mt19937& g, int kind)
{
    std::uniform_real_distribution<double> u(0, 1);
    Pair p;
    switch (kind) {
    case 0: {  // crossing segments
        const double a0[2] = {-1, -u(g)}, a1[2] = {1, u(g)}, b0[2] = {-u(g), 1}, b1[2] = {u(g), -1};
        p.a = kv_crv_line(a0, a1, 2);
        p.b = kv_crv_line(b0, b1, 2);
        break;
    }
    case 1: {  // a circle of radius 1 and the line y = c
        const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, S[3] = {1, 0, 0};
        p.a = kv_crv_from_bs(kv_bs_arc(O, N, 1, S, 0, 2 * M_PI, 2));
        const double c = 0.9 * (2 * u(g) - 1);
        const double l0[2] = {-2, c}, l1[2] = {2, c};
        p.b = kv_crv_line(l0, l1, 2);
        const double x = std::sqrt(1 - c * c);
        p.truth = {-x, c, 0, x, c, 0};
        return p;
    }
    case 2: {  // one-span cubics crossing once where planted
        p.a = spline_curve(2, 3, 1, random_pts(g, 4, 2, 1));
        p.b = spline_curve(2, 3, 1, random_pts(g, 4, 2, 1));
        p.truth = plant(p.a, p.b, 0.2 + 0.6 * u(g), 0.2 + 0.6 * u(g));
        p.truth.resize(3);
        break;
    }
    case 3:  // random planar cubics of 20 spans
        p.a = spline_curve(2, 3, 20, random_pts(g, 23, 2, 1));
        p.b = spline_curve(2, 3, 20, random_pts(g, 23, 2, 1));
        break;
    default:  // spatial cubics of 20 spans, crossing once where planted
        p.a = spline_curve(3, 3, 20, random_pts(g, 23, 3, 1));
        p.b = spline_curve(3, 3, 20, random_pts(g, 23, 3, 1));
        p.truth = plant(p.a, p.b, 20 * u(g), 20 * u(g));
        break;
    }
    if (kind == 0) p.truth = refined_crossings(p.a, p.b, 4);
    if (kind == 2 || kind == 3) {
        // The crossings of dense polylines refined (a planted one included).
        p.truth = refined_crossings(p.a, p.b, kind == 2 ? 2000 : 4000);
    }
    return p;
}

Set make_set(const char* name, int kind, int count)
{
    Set s;
    s.name = name;
    std::mt19937 g(61 + kind);
    for (int k = 0; k < count; ++k) {
        Pair p = make_pair(g, kind);
#ifdef BRONT_HAVE_PEER
        for (KV_CURVE* c : {p.a, p.b}) {
            if (c->dim == 2)
                s.peer2.push_back(peer_of<TColgp_Array1OfPnt2d, gp_Pnt2d, Geom2d_BSplineCurve>(c->bs0, 2));
            else
                s.peer3.push_back(peer_of<TColgp_Array1OfPnt, gp_Pnt, Geom_BSplineCurve>(c->bs0, 3));
        }
#endif
        s.pairs.push_back(p);
    }
    for (size_t k = 0; k < s.pairs.size(); ++k) s.kernel_wrong += !agrees(s.kernel(k), s.pairs[k].truth);
#ifdef BRONT_HAVE_PEER
    for (size_t k = 0; k < s.pairs.size(); ++k) s.peer_wrong += !agrees(s.peer(k), s.pairs[k].truth);
#endif
    return s;
}

std::vector<Set>& sets()
{
    static std::vector<Set> all = [] {
        kv_init();
        std::vector<Set> v;
        v.push_back(make_set("crossing segments", 0, 200));
        v.push_back(make_set("lines through circles", 1, 200));
        v.push_back(make_set("one-span cubics", 2, 200));
        v.push_back(make_set("2-D cubics of 20 spans", 3, 200));
        v.push_back(make_set("3-D cubics of 20 spans", 4, 200));
        return v;
    }();
    return all;
}

void BM_KernelXcc(benchmark::State& state)
{
    Set& s = sets()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, s.name, s.kernel_wrong, s.pairs.size(), [&s](size_t k) { return s.kernel(k); });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerCurveCurve(benchmark::State& state)
{
    Set& s = sets()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, s.name, s.peer_wrong, s.pairs.size(), [&s](size_t k) { return s.peer(k); });
}
#endif

// Interleaved per set: kernel, peer, kernel, peer.
void register_all()
{
    std::vector<int64_t> all_sets;
    for (int64_t set = 0; set < 5; ++set) all_sets.push_back(set);
    bench::register_interleaved("BM_KernelXcc", BM_KernelXcc, "BM_PeerCurveCurve", BENCH_PEER(BM_PeerCurveCurve), all_sets, 2,
                                benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    return bench::run_main(argc, argv);
}
