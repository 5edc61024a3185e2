// kv_ply2_bench.cpp - the segment-pair solver (kv_ply2_eps) on one-span
// curves against the peer kernel on the same segments, in one run,
// interleaved: 2-D pairs against Geom2dAPI_InterCurveCurve, 3-D pairs
// against GeomAPI_ExtremaCurveCurve.  Before any timing the answers are
// compared with the crossings the fixtures were built with; the wrong
// answers of either side are counted in its label (the goal is none for
// the kernel).
//
// Sets of 200 pairs each, eps 1e-6: 2-D cubics moved to cross at chosen
// parameters; 2-D near-tangent cubics (a cubic and its mirror image about
// a tangent, apart by 0.5 eps there); lines against circular arcs (two
// crossings each); 3-D cubics moved to cross.  Segment forms are cached,
// capsule trees are built in every run.  Items per second are pairs.

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "interleave.h"
#include "point_sets.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_ply.h"
#include "kv/intersect/curve/kv_ccxd.h"
#include "kv/intersect/curve/kv_ply2.h"
#include "kv/object/base/kv_init.h"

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

constexpr int kPairs = 200;
constexpr double kEps = 1e-6;

// A one-span curve: m + 1 points of dim coordinates, weights (1 when not
// rational), on [0, 1].
struct Seg {
    int dim, m;
    bool rat;
    std::vector<double> pts, w;
};

struct Pair {
    Seg a, b;
    std::vector<double> truth;  // points (3 each) where they meet
};

double point_of(const Seg& s, double t, int c)
{
    std::vector<double> q(4 * (s.m + 1), 0.0);
    for (int i = 0; i <= s.m; ++i) {
        for (int k = 0; k < s.dim; ++k) q[4 * i + k] = s.pts[s.dim * i + k] * s.w[i];
        q[4 * i + 3] = s.w[i];
    }
    for (int r = 1; r <= s.m; ++r)
        for (int i = 0; i <= s.m - r; ++i)
            for (int k = 0; k < 4; ++k) q[4 * i + k] = (1 - t) * q[4 * i + k] + t * q[4 * i + 4 + k];
    return c < s.dim ? q[c] / q[3] : 0.0;
}

KV_PLY* ply_of(const Seg& s, int ctype)
{
    KV_SPLINE* bez = kv_bez_new(s.m, s.rat ? 1 : 0, ctype, s.dim);
    if (!bez) return nullptr;
    KV_NODE* x = bez->node0;
    for (int i = 0; i <= s.m; ++i, x = x->next) {
        for (int c = 0; c < s.dim; ++c) x->Pw[c] = s.pts[s.dim * i + c];
        if (s.rat) x->Pw[s.dim] = s.w[i];
    }
    *bez->node0->t = 0.0;
    *bez->noden->t = 1.0;
    KV_PLY* p = kv_ply_new(s.dim);
    if (!p) {
        kv_bez_free(&bez);
        return nullptr;
    }
    p->bez_form = bez;
    p->keep = 0;
    return p;
}

struct Set {
    const char* name;
    std::vector<Pair> pairs;
    std::vector<KV_PLY*> plys;
    int kernel_wrong = 0;
    int peer_wrong = 0;
    Set() = default;
    Set(Set&&) = default;
    ~Set()
    {
        for (KV_PLY*& p : plys) kv_ply_free(&p);
    }
#ifdef BRONT_HAVE_PEER
    std::vector<Handle(Geom2d_BSplineCurve)> peer2;
    std::vector<Handle(Geom_BSplineCurve)> peer3;
#endif

    // The kernel's points of pair k (3 each).
    std::vector<double> kernel(size_t k) const
    {
        KV_PLY2_X rec{kEps, plys[2 * k], plys[2 * k + 1], nullptr};
        int32_t err = 0;
        kv_ply2_eps(&rec, &err);
        std::vector<double> out;
        if (KV_CCXD* x = rec.ring) do {
                out.insert(out.end(), x->A, x->A + 3);
                x = x->next;
            } while (x != rec.ring);
        kv_free_ccxd(&rec.ring);
        return out;
    }

#ifdef BRONT_HAVE_PEER
    std::vector<double> peer(size_t k) const
    {
        return pairs[k].a.dim == 2 ? peer_crossings(peer2[2 * k], peer2[2 * k + 1], kEps)
                       : peer_crossings(peer3[2 * k], peer3[2 * k + 1], kEps);
    }
#endif
};

bool agrees(const std::vector<double>& got, const std::vector<double>& truth)
{
    return points_agree(got, truth, 1e-5);
}

// A near-touch is a stretch within eps about 1e-3 long: some answer must
// lie on it.
bool touches(const std::vector<double>& got, const std::vector<double>& truth)
{
    for (size_t j = 0; j < got.size(); j += 3)
        if (std::hypot(got[j] - truth[0], got[j + 1] - truth[1], got[j + 2] - truth[2]) < 2e-3)
            return true;
    return false;
}

Seg random_cubic(std::mt19937& rng, int dim)
{
    std::uniform_real_distribution<double> u(-1, 1);
    Seg s{dim, 3, false, {}, std::vector<double>(4, 1.0)};
    for (int i = 0; i < 4 * dim; ++i) s.pts.push_back(u(rng));
    return s;
}

// b moved so that b(tb) = a(ta); the truth is that point.
Pair crossing(std::mt19937& rng, int dim)
{
    std::uniform_real_distribution<double> u(0.2, 0.8);
    Pair p{random_cubic(rng, dim), random_cubic(rng, dim), {}};
    const double ta = u(rng), tb = u(rng);
    double d[3];
    for (int c = 0; c < dim; ++c) d[c] = point_of(p.a, ta, c) - point_of(p.b, tb, c);
    for (int i = 0; i <= 3; ++i)
        for (int c = 0; c < dim; ++c) p.b.pts[dim * i + c] += d[c];
    // Random cubics may meet elsewhere too: keep only pairs that come close
    // nowhere else (checked on samples).
    constexpr int n = 120;
    std::vector<double> A, B;
    for (int i = 0; i <= n; ++i)
        for (int c = 0; c < 3; ++c) {
            A.push_back(point_of(p.a, double(i) / n, c));
            B.push_back(point_of(p.b, double(i) / n, c));
        }
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j)
            if ((std::fabs(double(i) / n - ta) > 0.05 || std::fabs(double(j) / n - tb) > 0.05) &&
                std::hypot(A[3 * i] - B[3 * j], A[3 * i + 1] - B[3 * j + 1], A[3 * i + 2] - B[3 * j + 2]) <
                0.03)
                return crossing(rng, dim);
    }
    for (int c = 0; c < 3; ++c) p.truth.push_back(c < dim ? point_of(p.a, ta, c) : 0.0);
    return p;
}

// A cubic and its mirror image about its tangent at t0, moved 0.5 eps along
// the normal: one near-touch.
Pair near_tangent(std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(0.3, 0.7);
    Pair p{random_cubic(rng, 2), {}, {}};
    const double t0 = u(rng), h = 1e-6;
    const double P[2] = {point_of(p.a, t0, 0), point_of(p.a, t0, 1)};
    double T[2] = {point_of(p.a, t0 + h, 0) - point_of(p.a, t0 - h, 0),
                   point_of(p.a, t0 + h, 1) - point_of(p.a, t0 - h, 1)};
    const double l = std::hypot(T[0], T[1]);
    T[0] /= l;
    T[1] /= l;
    p.b = p.a;
    for (int i = 0; i <= 3; ++i) {
        const double x = p.a.pts[2 * i] - P[0], y = p.a.pts[2 * i + 1] - P[1];
        const double along = x * T[0] + y * T[1];
        p.b.pts[2 * i] = P[0] + 2 * along * T[0] - x - 0.5 * kEps * T[1];
        p.b.pts[2 * i + 1] = P[1] + 2 * along * T[1] - y + 0.5 * kEps * T[0];
    }
    p.truth = {P[0], P[1], 0.0};
    return p;
}

// A line crossing a circular arc of radius 1 twice.
Pair line_arc(std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    const double w = std::cos(M_PI / 3);
    // The arc from 30 to 150 degrees; the line y = c, crossing it at
    // x = +-sqrt(1 - c^2).
    Seg arc{2, 2, true, {std::cos(M_PI / 6), 0.5, 0, 1 / w, -std::cos(M_PI / 6), 0.5}, {1, w, 1}};
    const double c = 0.75 + 0.2 * u(rng);
    Seg line{2, 1, false, {-1 + 0.1 * u(rng), c, 1 + 0.1 * u(rng), c}, {1, 1}};
    const double x = std::sqrt(1 - c * c);
    return {line, arc, {-x, c, 0, x, c, 0}};
}

#ifdef BRONT_HAVE_PEER
void peer_knots(int m, TColStd_Array1OfReal& k, TColStd_Array1OfInteger& mu)
{
    k(1) = 0;
    k(2) = 1;
    mu(1) = mu(2) = m + 1;
}

Handle(Geom2d_BSplineCurve) peer2d(const Seg& s)
{
    TColgp_Array1OfPnt2d poles(1, s.m + 1);
    TColStd_Array1OfReal w(1, s.m + 1), k(1, 2);
    TColStd_Array1OfInteger mu(1, 2);
    for (int i = 0; i <= s.m; ++i) {
        poles(i + 1) = gp_Pnt2d(s.pts[2 * i], s.pts[2 * i + 1]);
        w(i + 1) = s.w[i];
    }
    peer_knots(s.m, k, mu);
    return s.rat ? new Geom2d_BSplineCurve(poles, w, k, mu, s.m)
                 : new Geom2d_BSplineCurve(poles, k, mu, s.m);
}

Handle(Geom_BSplineCurve) peer3d(const Seg& s)
{
    TColgp_Array1OfPnt poles(1, s.m + 1);
    TColStd_Array1OfReal k(1, 2);
    TColStd_Array1OfInteger mu(1, 2);
    for (int i = 0; i <= s.m; ++i)
        poles(i + 1) = gp_Pnt(s.pts[3 * i], s.pts[3 * i + 1], s.pts[3 * i + 2]);
    peer_knots(s.m, k, mu);
    return new Geom_BSplineCurve(poles, k, mu, s.m);
}
#endif

Set make_set(const char* name, int kind)
{
    Set s;
    s.name = name;
    std::mt19937 rng(60 + kind);
    for (int k = 0; k < kPairs; ++k) {
        Pair p = kind == 0 ? crossing(rng, 2)
                           : (kind == 1 ? near_tangent(rng) : (kind == 2 ? line_arc(rng) : crossing(rng, 3)));
        s.plys.push_back(ply_of(p.a, KV_BS_BEZIER));
        s.plys.push_back(ply_of(p.b, kind == 2 ? KV_BS_CIRCLE : KV_BS_BEZIER));
#ifdef BRONT_HAVE_PEER
        if (p.a.dim == 2) {
            s.peer2.push_back(peer2d(p.a));
            s.peer2.push_back(peer2d(p.b));
        } else {
            s.peer3.push_back(peer3d(p.a));
            s.peer3.push_back(peer3d(p.b));
        }
#endif
        s.pairs.push_back(std::move(p));
    }
    int wrong = 0;
    for (size_t k = 0; k < s.pairs.size(); ++k) {
        const auto got = s.kernel(k);
        // A touching stretch may be told by several points within eps.
        const bool bad = kind == 1 ? !touches(got, s.pairs[k].truth) : !agrees(got, s.pairs[k].truth);
        wrong += bad;
    }
    s.kernel_wrong = wrong;
#ifdef BRONT_HAVE_PEER
    for (size_t k = 0; k < s.pairs.size(); ++k) {
        const auto got = s.peer(k);
        s.peer_wrong += kind == 1 ? !touches(got, s.pairs[k].truth) : !agrees(got, s.pairs[k].truth);
    }
#endif
    return s;
}

std::vector<Set>& sets()
{
    static std::vector<Set> all = [] {
        kv_init();
        std::vector<Set> v;
        v.push_back(make_set("2-D crossing cubics", 0));
        v.push_back(make_set("2-D near-tangent cubics", 1));
        v.push_back(make_set("lines and arcs", 2));
        v.push_back(make_set("3-D crossing cubics", 3));
        return v;
    }();
    return all;
}

void BM_KernelPly2(benchmark::State& state)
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
    for (int64_t set = 0; set < 4; ++set) all_sets.push_back(set);
    bench::register_interleaved("BM_KernelPly2", BM_KernelPly2, "BM_PeerCurveCurve", BENCH_PEER(BM_PeerCurveCurve), all_sets, 2,
                                benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    return bench::run_main(argc, argv);
}
