// kv_sweep_rails_bench.cpp - the time to sweep sections along a rail into
// one surface (kv_sweep_rails) against the peer kernel's pipe surface built
// from the same curves, interleaved in one run.  Both sides get the same
// spline data: rational quadratic circles, lines as degree-1 splines, and a
// closed wavy cubic rail.
//
// Fixtures:
//  0  a circle along a line: a cylinder (the peer: path, first section);
//  1  coaxial circles of radii 1 and 2 along a generator: a cone (path,
//     first and last section);
//  2  a circle swept around a circle: a torus (path, first section, the
//     rail plane's normal as the fixed binormal);
//  3  a circle along a closed wavy 3-D rail of 20 cubic spans (the same).
// Before anything is timed each side's surface is checked against the truth:
// the closed form of fixtures 0-2 on a 41 x 41 grid; for fixture 3, 200
// planes normal to the rail, each of which must cut the surface near the
// rail in a circle of the section's radius through the rail point (points
// of the cut found by bisection on a dense grid).  A side whose surface is
// off by more than kTol gives a wrong answer; a fixture with a wrong answer
// on either side is listed and not timed.  Times are whole builds, freeing
// included.  The peer places every section from the path's start, so its
// later sections are given moved back by the path's travel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "interleave.h"
#include "peer_curve.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_sweep_rails.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_param.h"

#ifdef BRONT_HAVE_PEER
#include <GeomFill_Pipe.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Surface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-4;  // the largest deviation from the truth taken as right
const double kR = std::sqrt(0.5);

// A spline as both sides take it: degree, knots as the kernel stores them
// (each end knot repeated `degree` times), points with a weight beside
// them when rational.
struct Spline {
    int degree = 1;
    bool rational = false;
    std::vector<double> knots, points;
    int count() const { return static_cast<int>(points.size()) / (rational ? 4 : 3); }
};

Spline circle(const double* c, double r, const double* a, const double* b)
{
    const double x[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, y[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double w[9] = {1, kR, 1, kR, 1, kR, 1, kR, 1};
    Spline s{2, true, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, {}};
    for (int i = 0; i < 9; ++i) {
        for (int k = 0; k < 3; ++k) s.points.push_back(c[k] + r * (x[i] * a[k] + y[i] * b[k]));
        s.points.push_back(w[i]);
    }
    return s;
}

Spline line(const double* a, const double* b)
{
    return Spline{1, false, {0, 1}, {a[0], a[1], a[2], b[0], b[1], b[2]}};
}

// The wavy rail: 20 control points on a circle of radius 5 lifted by
// 0.6 sin 3θ, wrapped into a closed uniform cubic of 20 spans.
constexpr int kWavySpans = 20;
Spline wavy()
{
    Spline s{3, false, {}, {}};
    for (int i = 0; i < kWavySpans + 3; ++i) {
        const double th = 2 * kPi * (i % kWavySpans) / kWavySpans;
        s.points.insert(s.points.end(), {5 * std::cos(th), 5 * std::sin(th), 0.6 * std::sin(3 * th)});
    }
    for (int i = 0; i < kWavySpans + 5; ++i) s.knots.push_back(i);
    return s;
}

// Point and tangent of a non-rational cubic spline by de Boor, with the
// kernel's knot layout; for the truth only.
void deboor(const Spline& s, double t, double* P, double* T)
{
    const int p = s.degree;
    const std::vector<double>& U = s.knots;
    // span: U[j] <= t < U[j+1] with p - 1 <= j <= count - 2 in kernel layout
    int j = p - 1;
    while (j + 1 < static_cast<int>(U.size()) - p && U[j + 1] <= t) ++j;
    // Full knot vector index shift: kernel knot i is full knot i + 1.
    auto knot = [&](int i) {
        if (i <= 0) return U.front();
        if (i - 1 >= static_cast<int>(U.size())) return U.back();
        return U[i - 1];
    };
    const int span = j + 1;  // in the full vector
    double d[4][3], dd[3][3];
    for (int r = 0; r <= p; ++r)
        for (int k = 0; k < 3; ++k) d[r][k] = s.points[3 * (span - p + r) + k];
    for (int r = 0; r < p; ++r) {
        const int i = span - p + 1 + r;
        const double den = knot(i + p) - knot(i);
        for (int k = 0; k < 3; ++k) dd[r][k] = p * (d[r + 1][k] - d[r][k]) / den;
    }
    for (int level = 1; level <= p; ++level)
        for (int r = p; r >= level; --r) {
            const int i = span - p + r;
            const double a = (t - knot(i)) / (knot(i + p - level + 1) - knot(i));
            for (int k = 0; k < 3; ++k) d[r][k] = (1 - a) * d[r - 1][k] + a * d[r][k];
        }
    for (int level = 1; level <= p - 1; ++level)
        for (int r = p - 1; r >= level; --r) {
            const int i = span - p + 1 + r;
            const double a = (t - knot(i)) / (knot(i + p - level) - knot(i));
            for (int k = 0; k < 3; ++k) dd[r][k] = (1 - a) * dd[r - 1][k] + a * dd[r][k];
        }
    for (int k = 0; k < 3; ++k) {
        P[k] = d[p][k];
        T[k] = dd[p - 1][k];
    }
}

KV_SPLINE* to_kernel(const Spline& s)
{
    const int m = s.degree, n = static_cast<int>(s.knots.size()) - 2 * m + 1;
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
        for (int c = 0; c < np; ++c) nd->Pw[c] = s.points[static_cast<size_t>(i) * np + c];
    kv_bs_set_box(bs);
    return bs;
}

#ifdef BRONT_HAVE_PEER
Handle(Geom_BSplineCurve) to_peer(const Spline& s)
{
    return peer_curve_rows(s.degree, s.rational, s.points, s.knots);
}
#endif

// A surface seen by the checks: its domain and its points.
struct Sampled {
    double u0, u1, v0, v1;
    std::function<void(double, double, double*)> at;
};

// Fixture 3's truth: planes normal to the rail at 200 parameters; where the
// surface crosses each near the rail point (within 2.5 radii), found by a
// 400-row scan of every one of 41 columns and bisection, the crossing
// points must lie on a circle of the section's radius through the rail
// point (checked by the circle through the rail point and the two points of
// the cut farthest from each other).  Both the column direction and the row
// direction are tried, as the two sides run the rail along different
// parameters.
double wavy_error(const Sampled& s, const Spline& rail, double radius)
{
    double worst = 0;
    const double t0 = rail.knots[rail.degree - 1], t1 = rail.knots[rail.knots.size() - rail.degree];
    for (int k = 0; k < 200; ++k) {
        const double t = t0 + (t1 - t0) * (k + 0.5) / 200;
        double C[3], T[3];
        deboor(rail, t, C, T);
        const double tl = std::hypot(T[0], T[1], T[2]);
        for (double& x : T) x /= tl;
        auto signed_dist = [&](const double* P) {
            return (P[0] - C[0]) * T[0] + (P[1] - C[1]) * T[1] + (P[2] - C[2]) * T[2];
        };
        std::vector<std::vector<double>> best_cut;
        for (int dir = 0; dir < 2; ++dir) {
            std::vector<std::vector<double>> cut;
            for (int c = 0; c <= 40; ++c) {
                const int rows = 400;
                double prev[3], prev_s = 0, prev_a = 0;
                for (int r = 0; r <= rows; ++r) {
                    const double a = double(r) / rows, b = double(c) / 40;
                    auto eval = [&](double aa, double* P) {
                        const double u = dir ? s.u0 + (s.u1 - s.u0) * b : s.u0 + (s.u1 - s.u0) * aa;
                        const double v = dir ? s.v0 + (s.v1 - s.v0) * aa : s.v0 + (s.v1 - s.v0) * b;
                        s.at(u, v, P);
                    };
                    double P[3];
                    eval(a, P);
                    const double sd = signed_dist(P);
                    if (r > 0 && (sd == 0 || (sd > 0) != (prev_s > 0)) &&
                        std::hypot(P[0] - C[0], P[1] - C[1], P[2] - C[2]) < 2.5 * radius) {
                        double lo = prev_a, hi = a, slo = prev_s;
                        double X[3] = {P[0], P[1], P[2]};
                        for (int it = 0; it < 60; ++it) {
                            const double mid = (lo + hi) / 2;
                            eval(mid, X);
                            const double sm = signed_dist(X);
                            if ((sm > 0) == (slo > 0)) {
                                lo = mid;
                                slo = sm;
                            } else {
                                hi = mid;
                            }
                        }
                        cut.push_back({X[0], X[1], X[2]});
                    }
                    std::copy(P, P + 3, prev);
                    prev_s = sd;
                    prev_a = a;
                }
            }
            if (cut.size() > best_cut.size()) best_cut = cut;
        }
        if (best_cut.size() < 10) return 1e300;  // the plane misses the surface by the rail
        // The circle through C and the two cut points farthest apart.
        size_t ia = 0, ib = 0;
        double far = -1;
        for (size_t i = 0; i < best_cut.size(); ++i)
            for (size_t j = i + 1; j < best_cut.size(); ++j) {
                const double* A = best_cut[i].data();
                const double* B = best_cut[j].data();
                const double d = std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]);
                if (d > far) {
                    far = d;
                    ia = i;
                    ib = j;
                }
            }
        const double* A = best_cut[ia].data();
        const double* B = best_cut[ib].data();
        // Circumcentre of C, A, B.
        double a[3], b[3], axb[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = A[i] - C[i];
            b[i] = B[i] - C[i];
        }
        axb[0] = a[1] * b[2] - a[2] * b[1];
        axb[1] = a[2] * b[0] - a[0] * b[2];
        axb[2] = a[0] * b[1] - a[1] * b[0];
        const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
        const double n2 = axb[0] * axb[0] + axb[1] * axb[1] + axb[2] * axb[2];
        if (n2 < 1e-20) return 1e300;
        double O[3];
        // O = C + (aa (b x axb) + bb (axb x a)) / (2 |axb|^2)
        const double bx[3] = {b[1] * axb[2] - b[2] * axb[1], b[2] * axb[0] - b[0] * axb[2],
                              b[0] * axb[1] - b[1] * axb[0]};
        const double xa[3] = {axb[1] * a[2] - axb[2] * a[1], axb[2] * a[0] - axb[0] * a[2],
                              axb[0] * a[1] - axb[1] * a[0]};
        for (int i = 0; i < 3; ++i) O[i] = C[i] + (aa * bx[i] + bb * xa[i]) / (2 * n2);
        const double rr = std::hypot(O[0] - C[0], O[1] - C[1], O[2] - C[2]);
        worst = std::max(worst, std::fabs(rr - radius));
        for (const auto& X : best_cut)
            worst = std::max({worst, std::fabs(std::hypot(X[0] - O[0], X[1] - O[1], X[2] - O[2]) - radius),
                              std::fabs(signed_dist(X.data()))});
    }
    return worst;
}

const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1}, kO[3] = {0, 0, 0};

struct Case {
    const char* name;
    Spline rail;
    std::vector<Spline> sections;
    bool fixed_binormal;
    std::function<double(const Sampled&)> error;  // the largest deviation from the truth
};

// The largest |f(P)| over a 41 x 41 grid.
double grid_error(const Sampled& s, const std::function<double(const double*)>& f)
{
    double worst = 0;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            double P[3];
            s.at(s.u0 + (s.u1 - s.u0) * i / 40, s.v0 + (s.v1 - s.v0) * j / 40, P);
            worst = std::max(worst, std::isfinite(P[0] + P[1] + P[2]) ? std::fabs(f(P)) : 1e300);
        }
    return worst;
}

std::vector<Case> make_cases()
{
    std::vector<Case> cases;
    const double top[3] = {0, 0, 4}, c1[3] = {1, 0, 0}, c2[3] = {1, 0, 5}, g2[3] = {2, 0, 4};
    cases.push_back({"circle along a line", line(c1, c2), {circle(kO, 1, kX, kY)}, false,
                     [](const Sampled& s) {
                         return grid_error(s, [](const double* P) { return std::hypot(P[0], P[1]) - 1; });
                     }});
    cases.push_back({"coaxial circles, radii 1 and 2", line(c1, g2),
                     {circle(kO, 1, kX, kY), circle(top, 2, kX, kY)}, false, [](const Sampled& s) {
                         return grid_error(s, [](const double* P) { return std::hypot(P[0], P[1]) - (1 + P[2] / 4); });
                     }});
    const double sc[3] = {2, 0, 0};
    cases.push_back({"circle around a circle", circle(kO, 3, kX, kY), {circle(sc, 1, kX, kZ)}, true,
                     [](const Sampled& s) {
                         return grid_error(s, [](const double* P) {
                             return std::hypot(std::hypot(P[0], P[1]) - 2, P[2]) - 1;
                         });
                     }});
    // The wavy rail's section: a circle of radius 0.5 in the normal plane
    // at the rail's start, through the start point, its centre above the rail.
    Spline rail = wavy();
    double C[3], T[3];
    deboor(rail, rail.knots[rail.degree - 1], C, T);
    const double tl = std::hypot(T[0], T[1], T[2]);
    for (double& x : T) x /= tl;
    double N[3] = {-T[2] * T[0], -T[2] * T[1], 1 - T[2] * T[2]};  // z less its tangent part
    const double nl = std::hypot(N[0], N[1], N[2]);
    for (double& x : N) x /= nl;
    const double centre[3] = {C[0] + 0.5 * N[0], C[1] + 0.5 * N[1], C[2] + 0.5 * N[2]};
    const double a[3] = {-N[0], -N[1], -N[2]};
    const double b[3] = {T[1] * a[2] - T[2] * a[1], T[2] * a[0] - T[0] * a[2], T[0] * a[1] - T[1] * a[0]};
    cases.push_back({"circle along a closed wavy rail", rail, {circle(centre, 0.5, a, b)}, true,
                     [rail](const Sampled& s) { return wavy_error(s, rail, 0.5); }});
    return cases;
}

struct Fixture {
    std::vector<Case> cases = make_cases();
    std::vector<KV_SPLINE*> rails;
    std::vector<std::vector<KV_SPLINE*>> sections;
    std::vector<int> wrong_kv, wrong_peer;
#ifdef BRONT_HAVE_PEER
    std::vector<Handle(Geom_BSplineCurve)> peer_rails;
    std::vector<std::vector<Handle(Geom_BSplineCurve)>> peer_sections;
#endif

    Fixture()
    {
        for (const Case& c : cases) {
            rails.push_back(to_kernel(c.rail));
            sections.emplace_back();
            for (const Spline& s : c.sections) sections.back().push_back(to_kernel(s));
#ifdef BRONT_HAVE_PEER
            peer_rails.push_back(to_peer(c.rail));
            peer_sections.emplace_back();
            for (size_t i = 0; i < c.sections.size(); ++i) {
                Spline s = c.sections[i];
                if (i > 0) {
                    // The peer places every section from the path's start:
                    // a later one is given moved back by the path's travel.
                    const int np = s.rational ? 4 : 3;
                    const std::vector<double>& r = c.rail.points;
                    for (size_t q = 0; q < s.points.size(); q += np)
                        for (int d = 0; d < 3; ++d) s.points[q + d] -= r[r.size() - 3 + d] - r[d];
                }
                peer_sections.back().push_back(to_peer(s));
            }
#endif
        }
        for (size_t k = 0; k < cases.size(); ++k) {
            KV_SURFACE* srf = build_kernel(k);
            double err = 1e300;
            if (srf) {
                double d[4];
                if (kv_domain(reinterpret_cast<KV_OB*>(srf), d) == 0)
                    err = cases[k].error(Sampled{d[0], d[2], d[1], d[3], [srf](double u, double v, double* P) {
                                                     if (kv_eval2_0(u, v, reinterpret_cast<KV_OB*>(srf), P) < 0)
                                                         P[0] = P[1] = P[2] = NAN;
                                                 }});
                kv_free_srf(&srf);
            }
            wrong_kv.push_back(err > kTol ? 1 : 0);
            double perr = -1;
#ifdef BRONT_HAVE_PEER
            Handle(Geom_Surface) ps = build_peer(k);
            perr = 1e300;
            if (!ps.IsNull()) {
                double u1, u2, v1, v2;
                ps->Bounds(u1, u2, v1, v2);
                perr = cases[k].error(Sampled{u1, u2, v1, v2, [ps](double u, double v, double* P) {
                                                  const gp_Pnt X = ps->Value(u, v);
                                                  P[0] = X.X();
                                                  P[1] = X.Y();
                                                  P[2] = X.Z();
                                              }});
            }
            wrong_peer.push_back(perr > kTol ? 1 : 0);
#else
            wrong_peer.push_back(0);
#endif
            std::fprintf(stderr, "%-34s largest deviation: kernel %.3g, peer %.3g%s\n", cases[k].name, err,
                         perr, wrong_kv[k] || wrong_peer[k] ? "  (listed, not timed)" : "");
        }
    }

    KV_SURFACE* build_kernel(size_t k)
    {
        std::vector<KV_OB*> secs(sections[k].begin(), sections[k].end());
        KV_SURFACE* srf = nullptr;
        const int rc = kv_sweep_rails(reinterpret_cast<KV_OB*>(rails[k]), nullptr, static_cast<int>(secs.size()),
                                      secs.data(), &srf);
        if (rc != 0 && srf) kv_free_srf(&srf);
        return srf;
    }

#ifdef BRONT_HAVE_PEER
    Handle(Geom_Surface) build_peer(size_t k)
    {
        const auto& s = peer_sections[k];
        Handle(Geom_Surface) out;
        if (s.size() == 2) {
            GeomFill_Pipe pipe(peer_rails[k], s[0], s[1]);
            pipe.Perform(1e-6, Standard_False);
            if (pipe.IsDone()) out = pipe.Surface();
        } else if (cases[k].fixed_binormal) {
            GeomFill_Pipe pipe(peer_rails[k], s[0], gp_Dir(0, 0, 1));
            pipe.Perform(1e-6, Standard_False);
            if (pipe.IsDone()) out = pipe.Surface();
        } else {
            GeomFill_Pipe pipe(peer_rails[k], s[0]);
            pipe.Perform(1e-6, Standard_False);
            if (pipe.IsDone()) out = pipe.Surface();
        }
        return out;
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

void BM_KernelSweep(benchmark::State& state)
{
    Fixture& f = fixture();
    const size_t k = static_cast<size_t>(state.range(0));
    if (f.wrong_kv[k] || f.wrong_peer[k]) {
        state.SkipWithError("a wrong answer: listed, not timed");
        return;
    }
    char label[128];
    std::snprintf(label, sizeof label, "%s, %d wrong answers", f.cases[k].name, f.wrong_kv[k]);
    state.SetLabel(label);
    for (auto _ : state) {
        KV_SURFACE* srf = f.build_kernel(k);
        benchmark::DoNotOptimize(srf);
        kv_free_srf(&srf);
    }
}

#ifdef BRONT_HAVE_PEER
void BM_PeerPipe(benchmark::State& state)
{
    Fixture& f = fixture();
    const size_t k = static_cast<size_t>(state.range(0));
    if (f.wrong_kv[k] || f.wrong_peer[k]) {
        state.SkipWithError("a wrong answer: listed, not timed");
        return;
    }
    char label[128];
    std::snprintf(label, sizeof label, "%s, %d wrong answers", f.cases[k].name, f.wrong_peer[k]);
    state.SetLabel(label);
    for (auto _ : state) {
        Handle(Geom_Surface) s = f.build_peer(k);
        benchmark::DoNotOptimize(s.get());
    }
}
#endif

const int kRegistered = [] {
    bench::register_interleaved("BM_KernelSweep", BM_KernelSweep, "BM_PeerPipe", BENCH_PEER(BM_PeerPipe),
                                {0, 1, 2, 3}, 2, benchmark::kMicrosecond);
    return 0;
}();

}  // namespace

int main(int argc, char** argv)
{
    return bench::run_main(argc, argv);
}
