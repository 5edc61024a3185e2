// kv_refit_bench.cpp - two fitting jobs against the peer kernel, in one
// run, interleaved:
//
// 1. A curve refitted by cubic B-splines: kv_crv_refit (maximum depth 12)
//    against the peer's GeomConvert_ApproxCurve (cubic, C1, up to 1000
//    segments) on the rational circle of radius 5 (four quadratic quarters)
//    and a quintic of 40 uniform spans whose control points follow a 3-D
//    sine wave, at 1e-3 and 1e-5.  Before any timing both fits are sampled
//    densely: the circle's samples against its closed form (radius and
//    plane), the sine's against a dense polyline of the input by the
//    benchmark's own de Boor, both ways (fit to input and input to fit).  A
//    fit farther than the tolerance (plus 1 % for the samples between the
//    fitter's own test points) is a wrong answer.
//
// 2. A bicubic surface of 20 x 20 and 30 x 30 control points on uniform
//    knots fitted to 3 x 3 samples a span of z = sin(0.4 x) cos(0.3 y)
//    (weight 1) with a border row v = 0 of exact points (one per control
//    point in u): kv_mvs_solve on the context (built outside the timing)
//    against the peer's math_Gauss on the same Lagrange system [N C'; C 0]
//    built densely by the benchmark's own Cox-de Boor basis (the matrix
//    built outside the timing too; the LU and the three right-hand sides
//    timed).  Before any timing both solutions are judged against the
//    same system solved in long double by the benchmark (a control point
//    off by more than 1e-8 of the net's size, or an exact point missed by
//    more than 1e-9, is a wrong answer).  The exact points sit at the
//    border's Greville abscissae; a third case on the 30 x 30 net shifts
//    them half a step in from the ends, which leaves the border's
//    interpolation far worse conditioned.
//
// A case with a wrong answer on either side is listed, not timed.
//
// Each case is timed in alternated rounds (kernel, peer) and the medians
// are printed as a table with the ratio peer / kernel.  Run pinned to one
// core (taskset -c N).
#include "interleave.h"
#include "peer_curve.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/fit/kv_crv_refit.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/numeric/kv_mvs.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "own_spline.h"

#ifdef BRONT_HAVE_PEER
#include <GeomConvert_ApproxCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <math_Gauss.hxx>
#include <math_Matrix.hxx>
#include <math_Vector.hxx>
#endif

namespace {

// ---------------------------------------------------------------------------
// Curves

// Degree, the kernel's knot list (n + 2m - 1 values) and Euclidean points
// with a weight each when rational.
struct Desc {
    int m;
    bool rational;
    std::vector<double> knots, pts;
};

Desc circle_desc(double r)
{
    const double w = std::sqrt(0.5);
    const double P[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                            {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    Desc d{2, true, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, {}};
    for (int k = 0; k < 9; ++k)
        d.pts.insert(d.pts.end(), {r * P[k][0], r * P[k][1], 0, k % 2 ? w : 1});
    return d;
}

Desc sine_desc(int spans)
{
    Desc d{5, false, {}, {}};
    for (int k = 0; k < 4; ++k) d.knots.push_back(0);
    for (int k = 0; k <= spans; ++k) d.knots.push_back(k);
    for (int k = 0; k < 4; ++k) d.knots.push_back(spans);
    for (int i = 0; i < spans + 5; ++i) {
        const double x = 0.5 * i;
        d.pts.insert(d.pts.end(), {x, std::sin(x), 0.3 * std::cos(1.3 * x)});
    }
    return d;
}

KV_SPLINE* to_kernel(const Desc& s)
{
    const int m = s.m, n = static_cast<int>(s.knots.size()) - 2 * m + 1;
    KV_SPLINE* bs = kv_bld_bs(3, nullptr, nullptr, 0, m, n, s.rational ? 1 : 0, 0);
    if (!bs) return nullptr;
    KV_NODE* nd = kv_bs_first_node(bs);
    double* shared = nullptr;
    for (size_t i = 0; i < s.knots.size() && nd; ++i, nd = nd->next) {
        if (!shared || *shared != s.knots[i]) {
            shared = static_cast<double*>(kv_alloc(sizeof(double)));
            *shared = s.knots[i];
        }
        nd->t = shared;
    }
    const int np = s.rational ? 4 : 3;
    nd = bs->node0;
    for (int i = 0; i < n + m && nd; ++i, nd = nd->next)
        for (int c = 0; c < np; ++c) nd->Pw[c] = s.pts[static_cast<size_t>(i) * np + c];
    kv_bs_set_box(bs);
    return bs;
}

#ifdef BRONT_HAVE_PEER
Handle(Geom_BSplineCurve) to_peer(const Desc& s)
{
    return peer_curve_rows(s.m, s.rational, s.pts, s.knots);
}
#endif

using Pts = std::vector<std::array<double, 3>>;

double seg_dist(const std::array<double, 3>& P, const std::array<double, 3>& A,
                const std::array<double, 3>& B)
{
    double ab2 = 0, ap = 0;
    for (int k = 0; k < 3; ++k) {
        ab2 += (B[k] - A[k]) * (B[k] - A[k]);
        ap += (P[k] - A[k]) * (B[k] - A[k]);
    }
    const double f = ab2 > 0 ? std::clamp(ap / ab2, 0.0, 1.0) : 0;
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        const double e = A[k] + f * (B[k] - A[k]) - P[k];
        s += e * e;
    }
    return std::sqrt(s);
}

// Largest distance from a point of `from` to the polyline `to`, whose x
// grows along it (only segments within 0.01 in x are measured).
double one_way(const Pts& from, const Pts& to)
{
    double worst = 0;
    for (const auto& P : from) {
        auto lo =
            std::lower_bound(to.begin(), to.end(), P[0] - 0.01,
                             [](const std::array<double, 3>& v, double x) { return v[0] < x; });
        size_t k = lo == to.begin() ? 0 : static_cast<size_t>(lo - to.begin()) - 1;
        double best = 1e300;
        for (; k + 1 < to.size() && to[k][0] <= P[0] + 0.01; ++k)
            best = std::min(best, seg_dist(P, to[k], to[k + 1]));
        worst = std::max(worst, best);
    }
    return worst;
}

template <class F> Pts dense(F&& at, double a, double b, int n)
{
    Pts out;
    for (int k = 0; k <= n; ++k) {
        std::array<double, 3> P{};
        at(k == n ? b : a + (b - a) * k / n, P.data());
        out.push_back(P);
    }
    return out;
}

struct RefitCase {
    const char* curve;
    double tol;
    bool is_circle;
    Desc desc;
    KV_SPLINE* kv = nullptr;
    double t1 = 0;
    Pts truth;  // the sine's dense polyline
    double ours_err = 0, peer_err = 0;
    int ours_cps = 0, peer_poles = 0;
    int ours_wrong = 0, peer_wrong = 0;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BSplineCurve) peer;
#endif
};

KV_SPLINE* ours_refit(const RefitCase& c)
{
    KV_SPLINE* fit = nullptr;
    KV_CRV_REFIT rec{c.kv, 0, c.t1, c.tol, 12, &fit};
    kv_crv_refit(&rec);
    return fit;
}

// The judge: the fit's dense points against the truth (both ways for the
// sine).
template <class F> double fit_error(const RefitCase& c, F&& at, double a, double b)
{
    const Pts got = dense(at, a, b, 20000);
    if (c.is_circle) {
        double worst = 0;
        for (const auto& P : got)
            worst = std::max({worst, std::fabs(std::hypot(P[0], P[1]) - 5), std::fabs(P[2])});
        // Once round: the end meets the start.
        worst = std::max(worst, seg_dist(got.front(), got.back(), got.back()));
        return worst;
    }
    return std::max(
        one_way(got, c.truth),
        one_way(dense([&](double t, double* P) { bench::OwnSpline(c.kv).at(t, P); }, 0, c.t1, 4000),
                got));
}

std::vector<RefitCase>& refit_cases()
{
    static std::vector<RefitCase> all = [] {
        kv_init();
        std::vector<RefitCase> v;
        for (int k = 0; k < 2; ++k)
            for (double tol : {1e-3, 1e-5}) {
                RefitCase c;
                c.curve = k == 0 ? "circle r 5" : "sine, 40 quintic spans";
                c.tol = tol;
                c.is_circle = k == 0;
                c.desc = k == 0 ? circle_desc(5) : sine_desc(40);
                c.kv = to_kernel(c.desc);
                c.t1 = k == 0 ? 4 : 40;
                if (!c.is_circle) {
                    const bench::OwnSpline own(c.kv);
                    c.truth = dense([&](double t, double* P) { own.at(t, P); }, 0, c.t1, 40000);
                }
                KV_SPLINE* fit = ours_refit(c);
                if (fit) {
                    const bench::OwnSpline own(fit);
                    c.ours_err = fit_error(
                        c, [&](double t, double* P) { own.at(t, P); }, own.lo(), own.hi());
                    c.ours_cps = own.count();
                    KV_OB* o = fit;
                    kv_delete(&o);
                }
                c.ours_wrong = !fit || !(c.ours_err <= 1.01 * tol);
#ifdef BRONT_HAVE_PEER
                c.peer = to_peer(c.desc);
                GeomConvert_ApproxCurve approx(c.peer, tol, GeomAbs_C1, 1000, 3);
                if (approx.HasResult()) {
                    Handle(Geom_BSplineCurve) r = approx.Curve();
                    c.peer_err = fit_error(
                        c,
                        [&](double t, double* P) {
                            const gp_Pnt q = r->Value(t);
                            P[0] = q.X(), P[1] = q.Y(), P[2] = q.Z();
                        },
                        r->FirstParameter(), r->LastParameter());
                    c.peer_poles = r->NbPoles();
                }
                c.peer_wrong = !approx.HasResult() || !(c.peer_err <= 1.01 * tol);
#endif
                v.push_back(std::move(c));
            }
        return v;
    }();
    return all;
}

// ---------------------------------------------------------------------------
// Surfaces

// The benchmark's own cubic basis on the clamped uniform knots 0 .. n:
// the four non-zero functions at t and the index of the first.
int cubic_basis(int n, double t, double N[4])
{
    std::vector<double> U;
    for (int k = 0; k < 4; ++k) U.push_back(0);
    for (int k = 1; k < n; ++k) U.push_back(k);
    for (int k = 0; k < 4; ++k) U.push_back(n);
    int span = std::min(static_cast<int>(std::floor(t)), n - 1) + 3;
    double left[4], right[4];
    N[0] = 1;
    for (int j = 1; j <= 3; ++j) {
        left[j] = t - U[static_cast<size_t>(span + 1 - j)];
        right[j] = U[static_cast<size_t>(span + j)] - t;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            const double tmp = N[r] / (right[r + 1] + left[j - r]);
            N[r] = saved + right[r + 1] * tmp;
            saved = left[j - r] * tmp;
        }
        N[j] = saved;
    }
    return span - 3;
}

double height(double x, double y)
{
    return std::sin(0.4 * x) * std::cos(0.3 * y);
}

struct MvsCase {
    int N;  // control points each way
    int spans;
    bool greville;  // the exact points at the border's Greville abscissae
    std::vector<std::array<double, 2>> fit_uv, exact_uv;
    KV_SURFACE* srf = nullptr;
    std::vector<double> ours;  // N * N * 3, u slowest
    std::vector<double> peer;
    double ours_err = 0, peer_err = 0, ours_exact = 0, peer_exact = 0;
    int ours_wrong = 0, peer_wrong = 0;
    char name[32];
};

void target(const std::array<double, 2>& uv, double* P)
{
    P[0] = uv[0];
    P[1] = uv[1];
    P[2] = height(uv[0], uv[1]);
}

// A context over the case's surface with every condition added.
KV_MVS* mvs_context(MvsCase& c)
{
    int st = 0;
    KV_MVS* mvs = kv_mvs_new1(c.srf, 1, &st);
    if (!mvs) return nullptr;
    kv_mvs_prepare(mvs, &st);
    for (const auto& uv : c.fit_uv) {
        double P[3];
        target(uv, P);
        kv_mvs_add_fit_pt1(mvs, P, 0, uv.data(), 1.0, &st);
    }
    for (const auto& uv : c.exact_uv) {
        double P[3];
        target(uv, P);
        kv_mvs_add_exact_pt(mvs, 1.0, 0, uv.data(), nullptr, &st, P);
    }
    return mvs;
}

bool ours_solve(KV_MVS* mvs)
{
    int st = 0;
    kv_mvs_solve(mvs, &st);
    kv_mvs_free(&mvs, &st);
    return st == 0;
}

// The largest miss of the exact points by a net (u slowest).
double exact_miss(const MvsCase& c, const std::vector<double>& net)
{
    double worst = 0;
    for (const auto& uv : c.exact_uv) {
        double Nu[4], Nv[4], S[3] = {0, 0, 0}, P[3];
        const int iu = cubic_basis(c.spans, uv[0], Nu), iv = cubic_basis(c.spans, uv[1], Nv);
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                for (int k = 0; k < 3; ++k)
                    S[k] +=
                        Nu[a] * Nv[b] * net[static_cast<size_t>(((iu + a) * c.N + iv + b) * 3 + k)];
        target(uv, P);
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(S[k] - P[k]));
    }
    return worst;
}

// The Lagrange system [N C'; C 0] by the benchmark's own basis, dense (n
// rows of the normal equations, then one row a constraint), and its three
// right-hand sides (a row's three values together).
int lagrange(const MvsCase& c, std::vector<double>* A, std::vector<double>* b)
{
    const int n = c.N * c.N, m = static_cast<int>(c.exact_uv.size()), t = n + m;
    A->assign(static_cast<size_t>(t) * t, 0.0);
    b->assign(static_cast<size_t>(t) * 3, 0.0);
    auto row = [&](const std::array<double, 2>& uv, std::vector<int>* idx,
                   std::vector<double>* val) {
        double Nu[4], Nv[4];
        const int iu = cubic_basis(c.spans, uv[0], Nu), iv = cubic_basis(c.spans, uv[1], Nv);
        for (int a = 0; a < 4; ++a)
            for (int q = 0; q < 4; ++q) {
                idx->push_back((iu + a) * c.N + iv + q);
                val->push_back(Nu[a] * Nv[q]);
            }
    };
    for (const auto& uv : c.fit_uv) {
        std::vector<int> idx;
        std::vector<double> val;
        row(uv, &idx, &val);
        double P[3];
        target(uv, P);
        for (size_t i = 0; i < idx.size(); ++i) {
            for (size_t j = 0; j < idx.size(); ++j)
                (*A)[static_cast<size_t>(idx[i]) * t + idx[j]] += val[i] * val[j];
            for (int k = 0; k < 3; ++k) (*b)[static_cast<size_t>(idx[i]) * 3 + k] += val[i] * P[k];
        }
    }
    for (int e = 0; e < m; ++e) {
        std::vector<int> idx;
        std::vector<double> val;
        row(c.exact_uv[static_cast<size_t>(e)], &idx, &val);
        double P[3];
        target(c.exact_uv[static_cast<size_t>(e)], P);
        for (size_t i = 0; i < idx.size(); ++i) {
            (*A)[static_cast<size_t>(n + e) * t + idx[i]] += val[i];
            (*A)[static_cast<size_t>(idx[i]) * t + n + e] += val[i];
        }
        for (int k = 0; k < 3; ++k) (*b)[static_cast<size_t>(n + e) * 3 + k] = P[k];
    }
    return t;
}

// The truth: the same system solved in long double (partial pivoting).
std::vector<long double> reference(const MvsCase& c)
{
    std::vector<double> Ad, bd;
    const int t = lagrange(c, &Ad, &bd);
    std::vector<long double> A(Ad.begin(), Ad.end()), b(bd.begin(), bd.end());
    auto at = [&](int r, int q) -> long double& { return A[static_cast<size_t>(r) * t + q]; };
    for (int j = 0; j < t; ++j) {
        int best = j;
        for (int r = j + 1; r < t; ++r)
            if (fabsl(at(r, j)) > fabsl(at(best, j))) best = r;
        if (best != j) {
            for (int q = 0; q < t; ++q) std::swap(at(j, q), at(best, q));
            for (int k = 0; k < 3; ++k)
                std::swap(b[static_cast<size_t>(j) * 3 + k], b[static_cast<size_t>(best) * 3 + k]);
        }
        for (int r = j + 1; r < t; ++r) {
            const long double f = at(r, j) / at(j, j);
            if (f == 0) continue;
            for (int q = j; q < t; ++q) at(r, q) -= f * at(j, q);
            for (int k = 0; k < 3; ++k)
                b[static_cast<size_t>(r) * 3 + k] -= f * b[static_cast<size_t>(j) * 3 + k];
        }
    }
    for (int i = t - 1; i >= 0; --i)
        for (int k = 0; k < 3; ++k) {
            long double x = b[static_cast<size_t>(i) * 3 + k];
            for (int q = i + 1; q < t; ++q) x -= at(i, q) * b[static_cast<size_t>(q) * 3 + k];
            b[static_cast<size_t>(i) * 3 + k] = x / at(i, i);
        }
    b.resize(static_cast<size_t>(c.N) * c.N * 3);
    return b;
}

// The largest difference from the truth over its largest value.
double off_truth(const std::vector<double>& net, const std::vector<long double>& ref)
{
    long double worst = 0, big = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        worst = std::max(worst, fabsl(net[i] - ref[i]));
        big = std::max(big, fabsl(ref[i]));
    }
    return static_cast<double>(worst / big);
}

#ifdef BRONT_HAVE_PEER
struct Dense {
    math_Matrix A;
    std::vector<math_Vector> b;
    explicit Dense(int n) : A(1, n, 1, n, 0.0) {}
};

Dense* peer_system(const MvsCase& c)
{
    std::vector<double> A, b;
    const int t = lagrange(c, &A, &b);
    Dense* d = new Dense(t);
    for (int k = 0; k < 3; ++k) d->b.emplace_back(1, t, 0.0);
    for (int r = 0; r < t; ++r) {
        for (int q = 0; q < t; ++q) d->A(r + 1, q + 1) = A[static_cast<size_t>(r) * t + q];
        for (int k = 0; k < 3; ++k)
            d->b[static_cast<size_t>(k)](r + 1) = b[static_cast<size_t>(r) * 3 + k];
    }
    return d;
}

// LU and the three solves: the net (u slowest), empty when singular.
std::vector<double> peer_solve(const Dense& d, int n)
{
    math_Gauss lu(d.A);
    if (!lu.IsDone()) return {};
    std::vector<double> net(static_cast<size_t>(n) * 3);
    math_Vector x(1, d.A.RowNumber());
    for (int k = 0; k < 3; ++k) {
        lu.Solve(d.b[static_cast<size_t>(k)], x);
        for (int i = 0; i < n; ++i) net[static_cast<size_t>(i) * 3 + k] = x(i + 1);
    }
    return net;
}
#endif

std::vector<MvsCase>& mvs_cases()
{
    static std::vector<MvsCase> all = [] {
        kv_init();
        std::vector<MvsCase> v;
        const struct {
            int N;
            bool greville;
        } kinds[] = {{20, true}, {30, true}, {30, false}};
        for (const auto& kind : kinds) {
            MvsCase c;
            const int N = kind.N;
            c.N = N;
            c.spans = N - 3;
            c.greville = kind.greville;
            std::snprintf(c.name, sizeof c.name, "%d x %d%s", N, N,
                          kind.greville ? "" : ", shifted");
            const int per = 3 * c.spans;
            for (int i = 0; i <= per; ++i)
                for (int j = 0; j <= per; ++j)
                    c.fit_uv.push_back({c.spans * double(i) / per, c.spans * double(j) / per});
            // The border's Greville abscissae (the means of three knots), or
            // N points shifted half a step in from the ends, which leave the
            // border's interpolation far worse conditioned.
            for (int i = 0; i < N; ++i) {
                auto knot = [&](int k) { return std::clamp(k - 3, 0, c.spans) * 1.0; };
                const double g = (knot(i + 1) + knot(i + 2) + knot(i + 3)) / 3;
                c.exact_uv.push_back({kind.greville ? g : c.spans * (i + 0.5) / N, 0.0});
            }
            int st = 0;
            c.srf =
                kv_bld_srf_data(3, c.spans, nullptr, 3, c.spans, nullptr, 0, 0, nullptr, 3, 0, &st);
            KV_MVS* mvs = c.srf ? mvs_context(c) : nullptr;
            if (mvs && ours_solve(mvs)) {
                for (int i = 0; i < N; ++i)
                    for (int j = 0; j < N; ++j) {
                        const KV_SNODE* nd = kv_srf_node_at(c.srf, i, j);
                        c.ours.insert(c.ours.end(), nd->Pw, nd->Pw + 3);
                    }
                c.ours_exact = exact_miss(c, c.ours);
            }
            const std::vector<long double> ref = reference(c);
            if (!c.ours.empty()) c.ours_err = off_truth(c.ours, ref);
            c.ours_wrong = c.ours.empty() || !(c.ours_exact <= 1e-9) || !(c.ours_err <= 1e-8);
#ifdef BRONT_HAVE_PEER
            Dense* d = peer_system(c);
            c.peer = peer_solve(*d, N * N);
            delete d;
            if (!c.peer.empty()) {
                c.peer_exact = exact_miss(c, c.peer);
                c.peer_err = off_truth(c.peer, ref);
            }
            c.peer_wrong = c.peer.empty() || !(c.peer_exact <= 1e-9) || !(c.peer_err <= 1e-8);
#endif
            v.push_back(std::move(c));
        }
        return v;
    }();
    return all;
}

// ---------------------------------------------------------------------------
// Registered benchmarks (google benchmark), kernel and peer alternately.

bool made(KV_SPLINE* s)
{
    KV_OB* o = s;
    if (o) kv_delete(&o);
    return s != nullptr;
}

void BM_KernelRefit(benchmark::State& state)
{
    const RefitCase& c = refit_cases()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, c.curve, c.ours_wrong, 1, [&](size_t) { return made(ours_refit(c)); });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerApproxCurve(benchmark::State& state)
{
    const RefitCase& c = refit_cases()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, c.curve, c.peer_wrong, 1, [&](size_t) {
        GeomConvert_ApproxCurve approx(c.peer, c.tol, GeomAbs_C1, 1000, 3);
        return approx.HasResult();
    });
}
#endif

// The table: medians of alternated rounds.
void print_table()
{
    std::printf("refit (depth 12) against the peer's cubic C1 approximation\n");
    std::printf("  %-24s %7s  %9s %9s  %9s %9s  %5s %5s  %6s\n", "curve", "tol", "ours ms",
                "peer ms", "our err", "peer err", "cps", "poles", "ratio");
    for (const RefitCase& c : refit_cases()) {
        if (c.ours_wrong || c.peer_wrong) {
            std::printf("  %-24s %7.0e  wrong, not timed: ours %.2e%s, peer %.2e%s\n", c.curve,
                        c.tol, c.ours_err, c.ours_wrong ? " (wrong)" : "", c.peer_err,
                        c.peer_wrong ? " (wrong)" : "");
            continue;
        }
        double k = 0, p = 0;
#ifdef BRONT_HAVE_PEER
        std::tie(k, p) = bench::interleaved_ms(
            201, [&] { made(ours_refit(c)); },
            [&] {
                GeomConvert_ApproxCurve approx(c.peer, c.tol, GeomAbs_C1, 1000, 3);
                benchmark::DoNotOptimize(approx.HasResult());
            });
#else
        k = bench::interleaved_ms(
                201, [&] { made(ours_refit(c)); }, [] {})
                .first;
#endif
        std::printf("  %-24s %7.0e  %9.3f %9.3f  %9.2e %9.2e  %5d %5d  %5.2fx\n", c.curve, c.tol, k,
                    p, c.ours_err, c.peer_err, c.ours_cps, c.peer_poles, p > 0 ? p / k : 0.0);
    }
    std::printf("constrained least squares: kv_mvs_solve against the peer's dense Gauss on the "
                "same system\n");
    std::printf("  %-16s %9s %9s  %9s %9s %9s %9s  %6s\n", "net", "ours ms", "peer ms", "our err",
                "peer err", "our miss", "peer miss", "ratio");
    for (MvsCase& c : mvs_cases()) {
        if (c.ours_wrong || c.peer_wrong) {
            std::printf("  %-16s wrong, not timed: ours %s (err %.2e, miss %.2e), peer %s (err "
                        "%.2e, miss %.2e)\n",
                        c.name, c.ours_wrong ? "wrong" : "right", c.ours_err, c.ours_exact,
                        c.peer_wrong ? "wrong" : "right", c.peer_err, c.peer_exact);
            continue;
        }
        const int rounds = c.N <= 20 ? 15 : 5;
        std::vector<double> t[2];
#ifdef BRONT_HAVE_PEER
        Dense* d = peer_system(c);
#endif
        for (int r = 0; r < rounds; ++r) {
            KV_MVS* mvs = mvs_context(c);
            auto s = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(ours_solve(mvs));
            t[0].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s)
                    .count());
#ifdef BRONT_HAVE_PEER
            s = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(peer_solve(*d, c.N * c.N).size());
            t[1].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s)
                    .count());
#endif
        }
#ifdef BRONT_HAVE_PEER
        delete d;
#endif
        const double k = bench::median(t[0]), p = bench::median(t[1]);
        std::printf("  %-16s %9.3f %9.3f  %9.2e %9.2e %9.2e %9.2e  %5.2fx\n", c.name, k, p,
                    c.ours_err, c.peer_err, c.ours_exact, c.peer_exact, p > 0 ? p / k : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    print_table();
    bench::register_interleaved("BM_KernelRefit", BM_KernelRefit, "BM_PeerApproxCurve",
                                BENCH_PEER(BM_PeerApproxCurve), {0, 1, 2, 3}, 1,
                                benchmark::kMillisecond);
    return bench::run_main(argc, argv);
}
