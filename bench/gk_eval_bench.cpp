// gk_eval_bench.cpp - speed of the GK evaluators and of curve flattening,
// against the peer kernel on the same data in the same run when it is
// installed (BRONT_HAVE_PEER).
//
// Curves: a cubic and a rational cubic in 3-D with 64 CVs and non-uniform
// knots; surfaces: bicubic 16 x 16, plain and rational.  Each iteration
// evaluates 1000 parameters, either swept along the domain (the usual
// tessellation and drawing pattern, where the span hint pays) or in random
// order.  Flattening runs at the same deflection on both sides; the points
// produced and the largest distance of the curve from the polyline
// (measured by dense evaluation, outside the timing) are reported as
// counters.
//
// Before any timing both sides evaluate every parameter of every case and
// the values (points and derivatives) are compared; a flattening whose
// polyline strays further than its deflection counts too.  The mismatches
// are each side's wrong answers, in its label.  The two sides are
// registered alternately case by case (ours, the peer, ours, the peer), so
// that a ratio compares neighbouring runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "interleave.h"

#include "gk/flatten.h"
#include "gk/gkmath.h"
#include "gk/nurb_ev.h"
#include "gk/solve.h"
#include "peer_curve.h"
#include "peer_surface.h"

#ifdef BRONT_HAVE_PEER
#include <GCPnts_TangentialDeflection.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

// Times curve evaluation, surface evaluation and flattening on fixed synthetic data, pairing our
// calls with the equivalent peer calls. main runs check_all first, which fills the table behind
// wrong(), then register_all, whose lambdas read that table when a benchmark runs, so this order
// matters. The benchmarks share the read-only inputs from curve() and surface(), which are built
// on first use and outside the timed loops. Benchmark arguments double as indices into the table,
// so a new argument value needs both a slot there and a pass in check_all. Without the peer the
// comparisons are compiled out and the table stays at zero.
constexpr int kParams = 1000;

// A knot vector in library form (textbook end knots omitted): clamped,
// with uneven inner spacing.
std::vector<double> make_knots(int order, int cv_count)
{
    std::vector<double> k;
    // The result has order + cv_count - 2 knots. For order 4 and 64 CVs there are 61 spans, giving
    // 3 zeros, 60 inner knots and 3 end knots, 66 in total.
    const int spans = cv_count - order + 1;
    for (int i = 0; i < order - 1; ++i) k.push_back(0.0);
    double x = 0.0;
    for (int i = 1; i < spans; ++i) {
        // The step stays between 0.6 and 1.4, so inner knots increase strictly and no span is
        // empty.
        x += 1.0 + 0.4 * std::sin(1.7 * i);
        k.push_back(x);
    }
    x += 1.0;
    for (int i = 0; i < order - 1; ++i) k.push_back(x);
    return k;
}

// n points into the cv and knot vectors beside it. Moving the struct keeps those pointers valid
// because the buffers move along, but a copy would have an n that still refers to the source's
// buffers.
struct CurveData {
    GK_NURB n{};
    std::vector<double> cv, knot;
    std::vector<double> seq, rnd;  // parameters
};

// Builds a wavy, jittered curve along x. The seed is fixed, so repeated runs of one build see the
// same data.
CurveData make_curve(bool rational)
{
    CurveData d;
    const int order = 4, count = 64, dim = 3, cvdim = dim + (rational ? 1 : 0);
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(-1.0, 1.0), w(0.6, 1.8);
    for (int i = 0; i < count; ++i) {
        // The weight is drawn only in the rational case, which shifts the later draws. The two
        // curves therefore have different control points, not the same points with and without
        // weights.
        const double wt = rational ? w(rng) : 1.0;
        const double p[3] = {0.5 * i + 0.3 * u(rng), std::sin(0.4 * i) + 0.2 * u(rng), u(rng)};
        // CVs are stored in homogeneous form, coordinates already multiplied by the weight and the
        // weight last, so the stride is 3 for the plain curve and 4 for the rational one.
        for (int k = 0; k < dim; ++k) d.cv.push_back(wt * p[k]);
        if (rational) d.cv.push_back(wt);
    }
    d.knot = make_knots(order, count);
    // Taken only after both vectors are complete, since a further push_back could reallocate and
    // leave these pointers dangling.
    d.n = {dim, rational ? 1 : 0, order, count, d.cv.data(), d.knot.data()};
    // With the end knots omitted the domain runs from knot[order - 2] to knot[cv_count - 1], here
    // knot[2] = 0 to knot[63], the first of the three end knots.
    const double a = d.knot[order - 2], b = d.knot[count - 1];
    for (int i = 0; i < kParams; ++i) d.seq.push_back(a + (b - a) * i / (kParams - 1));
    d.rnd = d.seq;
    // A permutation of the sweep, so both orders evaluate the same parameters and differ only in
    // how far one lies from the next.
    std::shuffle(d.rnd.begin(), d.rnd.end(), rng);
    (void)cvdim;
    return d;
}

// s borrows the three vectors cv, ku and kv, so the rule for CurveData applies here too: move it,
// don't copy it. us[i] and vs[i] together form one parameter pair.
struct SurfaceData {
    GK_NURBSRF s{};
    std::vector<double> cv, ku, kv;
    std::vector<double> us, vs;
};

SurfaceData make_surface(bool rational)
{
    SurfaceData d;
    const int order = 4, n = 16, dim = 3;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.2, 0.2), w(0.6, 1.8);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double wt = rational ? w(rng) : 1.0;
            const double p[3] = {double(i) + u(rng), double(j) + u(rng),
                                 std::sin(0.5 * i) * std::cos(0.3 * j)};
            // j is the inner loop, so CVs along the second direction are adjacent in memory, and
            // one step in the first direction skips 16 of them.
            for (int k = 0; k < dim; ++k) d.cv.push_back(wt * p[k]);
            if (rational) d.cv.push_back(wt);
        }
    d.ku = make_knots(order, n);
    d.kv = make_knots(order, n);
    d.s.dim = dim;
    d.s.is_rat = rational ? 1 : 0;
    d.s.order[0] = d.s.order[1] = order;
    d.s.cv_count[0] = d.s.cv_count[1] = n;
    d.s.knot[0] = d.ku.data();
    d.s.knot[1] = d.kv.data();
    d.s.cv = d.cv.data();
    // A sweep over a 40 x 25 grid, row by row.
    const double u1 = d.ku[n - 1], v1 = d.kv[n - 1];
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 25; ++j) {
            // u stays fixed for 25 pairs while v runs from 0 to v1, then v jumps back for the next
            // row. The 40 x 25 pairs make 1000, the same count as kParams.
            d.us.push_back(u1 * i / 39);
            d.vs.push_back(v1 * j / 24);
        }
    return d;
}

const CurveData& curve(bool rational)
{
    // The first call builds both variants, whichever is asked for. Benchmarks call this before
    // their loop, so construction is not timed.
    static const CurveData plain = make_curve(false), rat = make_curve(true);
    return rational ? rat : plain;
}

const SurfaceData& surface(bool rational)
{
    static const SurfaceData plain = make_surface(false), rat = make_surface(true);
    return rational ? rat : plain;
}

// ------------------------------------------------------------------ GK
void BM_GkCurve(benchmark::State& state)
{
    const CurveData& d = curve(state.range(0) != 0);
    const std::vector<double>& ts = state.range(1) ? d.rnd : d.seq;
    const int der = static_cast<int>(state.range(2));
    double p[3], d1[3], d2[3];
    double* out[3] = {p, d1, d2};
    for (auto _ : state) {
        // Starting from 0 in each iteration makes the iterations alike. Within one, the returned
        // hint goes into the next call, which helps when the next parameter is close by.
        int hint = 0;
        double sum = 0.0;
        for (double t : ts) {
            hint = GK_EvNurb(&d.n, hint, t, der, 1, out);
            // Summing one coordinate uses each result, and DoNotOptimize on the sum keeps the
            // compiler from dropping the evaluations.
            sum += p[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kParams);
}

void BM_GkSurface(benchmark::State& state)
{
    const SurfaceData& d = surface(state.range(0) != 0);
    const int der = static_cast<int>(state.range(1));
    double p[3], su[3], sv[3];
    double* out[3] = {p, su, sv};
    for (auto _ : state) {
        // One hint per direction, kept across the whole sweep and reset with each iteration.
        int hint[2] = {0, 0};
        double sum = 0.0;
        for (size_t i = 0; i < d.us.size(); ++i) {
            GK_EvNurbSrf(&d.s, hint, d.us[i], d.vs[i], der, 1, out);
            sum += p[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.us.size()));
}

// ----------------------------------------------------------- flattening
struct Polyline {
    std::vector<double> t;
    std::vector<double> p;
};

// Callback for GK_FlattenNurb, where context is the Polyline being filled. It copies the three
// coordinates, so P need not outlive the call. The callers pass it in two callback slots, and
// points from either are appended in order of arrival.
int add_point(void* context, double t, const double* P)
{
    auto* pl = static_cast<Polyline*>(context);
    pl->t.push_back(t);
    pl->p.insert(pl->p.end(), P, P + 3);
    return 0;
}
int done(void*)
{
    return 0;
}

// The largest distance of the curve from the polyline's chords, by dense
// evaluation between consecutive parameters.
double max_deviation(const GK_NURB& n, const std::vector<double>& t, const std::vector<double>& p)
{
    double worst = 0.0;
    for (size_t i = 1; i < t.size(); ++i)
        for (int k = 1; k < 16; ++k) {
            // Tests 15 inner points per chord, at 1/16 to 15/16 of the parameter step. Chord ends
            // are not sampled, and the result is the largest sampled distance, which can lie
            // slightly under the true maximum.
            const double s = t[i - 1] + (t[i] - t[i - 1]) * k / 16;
            double q[3];
            GK_EvNurbPoint(&n, 0, s, q);
            double f = 0;
            // f is the position along the chord, from which the foot point is interpolated below.
            // Measuring to the foot, not to the chord point at the same parameter, keeps uneven
            // speed along the curve from counting as deviation.
            GK_ClosestPointOnSegment(3, &p[3 * (i - 1)], &p[3 * i], q, &f);
            double foot[3];
            for (int c = 0; c < 3; ++c)
                foot[c] = p[3 * (i - 1) + c] + f * (p[3 * i + c] - p[3 * (i - 1) + c]);
            worst = std::max(worst, GK_Distance(3, foot, q));
        }
    return worst;
}

double deflection(int64_t arg)
{
    return std::pow(10.0, -static_cast<double>(arg));
}

void BM_GkFlatten(benchmark::State& state)
{
    const CurveData& d = curve(state.range(0) != 0);
    const double tol = deflection(state.range(1));
    Polyline pl;
    for (auto _ : state) {
        // clear() keeps the capacity, so after the first iteration the timing is mostly free of
        // vector growth. The points of the last iteration remain for the counters below.
        pl.t.clear();
        pl.p.clear();
        GK_FlattenNurb(&d.n, 0.0, 1e30, tol, 1.0, 40, &pl, add_point, add_point, done);
        benchmark::DoNotOptimize(pl.p.data());
    }
    state.counters["points"] = static_cast<double>(pl.t.size());
    state.counters["max_dev"] = max_deviation(d.n, pl.t, pl.p);
}


#ifdef BRONT_HAVE_PEER
// ------------------------------------------------------------ the peer
void BM_PeerCurve(benchmark::State& state)
{
    const CurveData& d = curve(state.range(0) != 0);
    const std::vector<double>& ts = state.range(1) ? d.rnd : d.seq;
    const int der = static_cast<int>(state.range(2));
    // The conversion to the peer's curve is done once, before the loop, so that only evaluation is
    // timed.
    Handle(Geom_BSplineCurve) c = peer_curve(d.n);
    gp_Pnt p;
    gp_Vec v1, v2;
    for (auto _ : state) {
        double sum = 0.0;
        for (double t : ts) {
            // The peer has a separate call per derivative order, so the choice is made here to
            // request no more derivatives than our side does.
            if (der == 0)
                c->D0(t, p);
            else if (der == 1)
                c->D1(t, p, v1);
            else
                c->D2(t, p, v1, v2);
            sum += p.X();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kParams);
}

void BM_PeerSurface(benchmark::State& state)
{
    const SurfaceData& d = surface(state.range(0) != 0);
    const int der = static_cast<int>(state.range(1));
    Handle(Geom_BSplineSurface) s = peer_surface(d.s);
    gp_Pnt p;
    gp_Vec su, sv;
    for (auto _ : state) {
        double sum = 0.0;
        for (size_t i = 0; i < d.us.size(); ++i) {
            if (der == 0)
                s->D0(d.us[i], d.vs[i], p);
            else
                s->D1(d.us[i], d.vs[i], p, su, sv);
            sum += p.Z();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.us.size()));
}

void BM_PeerFlatten(benchmark::State& state)
{
    const CurveData& d = curve(state.range(0) != 0);
    const double tol = deflection(state.range(1));
    Handle(Geom_BSplineCurve) c = peer_curve(d.n);
    GeomAdaptor_Curve adaptor(c);
    int count = 0;
    std::vector<double> t, p;
    for (auto _ : state) {
        // A wide angular deflection, so that the linear one decides.
        GCPnts_TangentialDeflection points(adaptor, 0.5, tol);
        // The constructor does the flattening, which is why the object is created anew inside the
        // timed loop.
        count = points.NbPoints();
        benchmark::DoNotOptimize(count);
    }
    // Flattened once more outside the timing, because the loop keeps only the count. The peer
    // numbers its points from 1.
    GCPnts_TangentialDeflection points(adaptor, 0.5, tol);
    for (int i = 1; i <= points.NbPoints(); ++i) {
        t.push_back(points.Parameter(i));
        const gp_Pnt q = points.Value(i);
        p.insert(p.end(), {q.X(), q.Y(), q.Z()});
    }
    state.counters["points"] = count;
    state.counters["max_dev"] = max_deviation(d.n, t, p);
}

#endif

// ------------------------------------------------ agreement, registration
// Mismatching values per case (index by the case's arguments), found before
// any timing; [0] ours, [1] the peer's.
struct Wrong {
    // Counts parameters, so an entry can reach 1000.
    int curve[2][2][3] = {};    // rational, random, der (shared by both sides: a mismatch)
    int surface[2][2] = {};     // rational, der
    // Holds 0 or 1 per case. The last index is the exponent itself; only 2 to 4 are used, and
    // slots 0 and 1 stay zero.
    int flatten[2][2][5] = {};  // side, rational, defl_exp
};

Wrong& wrong()
{
    static Wrong w;
    return w;
}

// Largest component difference, relative to the largest component of a but never to less than 1.
// Small vectors are thus compared absolutely, which avoids dividing by values near zero. With a =
// (100, 0, 0) and a difference of 2e-7 the gap is 2e-9, above the 1e-9 limit used in check_all.
[[maybe_unused]] double rel_gap(const double* a, const double* b)
{
    const double m = std::max({1.0, std::fabs(a[0]), std::fabs(a[1]), std::fabs(a[2])});
    return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])}) / m;
}

void check_all()
{
    Wrong& w = wrong();
#ifdef BRONT_HAVE_PEER
    for (int rat = 0; rat < 2; ++rat) {
        const CurveData& d = curve(rat != 0);
        Handle(Geom_BSplineCurve) c = peer_curve(d.n);
        for (int rnd = 0; rnd < 2; ++rnd)
            for (int der = 0; der < 3; ++der) {
                // The hint is carried along as in the timed loop, so the check covers the same
                // sequence of calls, random order included.
                int hint = 0;
                for (double t : rnd ? d.rnd : d.seq) {
                    double p[3], d1[3], d2[3];
                    double* out[3] = {p, d1, d2};
                    hint = GK_EvNurb(&d.n, hint, t, der, 1, out);
                    gp_Pnt P;
                    gp_Vec V1, V2;
                    // The peer computes both derivatives whatever der is. Only the first der + 1
                    // vectors are compared, since ours are filled only that far.
                    c->D2(t, P, V1, V2);
                    const double q[3][3] = {{P.X(), P.Y(), P.Z()}, {V1.X(), V1.Y(), V1.Z()}, {V2.X(), V2.Y(), V2.Z()}};
                    bool bad = false;
                    for (int k = 0; k <= der; ++k) bad = bad || rel_gap(out[k], q[k]) > 1e-9;
                    // A parameter adds at most 1, however many of its vectors differ.
                    w.curve[rat][rnd][der] += bad;
                }
            }
        const SurfaceData& sd = surface(rat != 0);
        Handle(Geom_BSplineSurface) sp = peer_surface(sd.s);
        for (int der = 0; der < 2; ++der) {
            int hint[2] = {0, 0};
            for (size_t i = 0; i < sd.us.size(); ++i) {
                double p[3], su[3], sv[3];
                double* out[3] = {p, su, sv};
                GK_EvNurbSrf(&sd.s, hint, sd.us[i], sd.vs[i], der, 1, out);
                gp_Pnt P;
                gp_Vec U, V;
                sp->D1(sd.us[i], sd.vs[i], P, U, V);
                const double q[3][3] = {{P.X(), P.Y(), P.Z()}, {U.X(), U.Y(), U.Z()}, {V.X(), V.Y(), V.Z()}};
                bool bad = rel_gap(p, q[0]) > 1e-9;
                if (der) bad = bad || rel_gap(su, q[1]) > 1e-9 || rel_gap(sv, q[2]) > 1e-9;
                w.surface[rat][der] += bad;
            }
        }
        // These exponents must match the defl_exp values in register_all, or a label would show an
        // entry that was not computed here.
        for (int e = 2; e <= 4; ++e) {
            const double tol = deflection(e);
            Polyline pl;
            GK_FlattenNurb(&d.n, 0.0, 1e30, tol, 1.0, 40, &pl, add_point, add_point, done);
            // The small relative slack absorbs rounding: for a tolerance of 0.01 the limit is
            // 0.01000001.
            w.flatten[0][rat][e] = max_deviation(d.n, pl.t, pl.p) > tol * (1 + 1e-6);
            GeomAdaptor_Curve adaptor(c);
            GCPnts_TangentialDeflection points(adaptor, 0.5, tol);
            std::vector<double> t, q;
            for (int i = 1; i <= points.NbPoints(); ++i) {
                t.push_back(points.Parameter(i));
                const gp_Pnt x = points.Value(i);
                q.insert(q.end(), {x.X(), x.Y(), x.Z()});
            }
            w.flatten[1][rat][e] = max_deviation(d.n, t, q) > tol * (1 + 1e-6);
        }
    }
    // Sums curve and surface mismatches only, out of 12 x 1000 curve and 4 x 1000 surface
    // comparisons. The flattening flags are printed one by one, plain before rational, each from
    // exponent 2 to 4.
    int total = 0;
    for (auto& a : w.curve)
        for (auto& b : a)
            for (int x : b) total += x;
    for (auto& a : w.surface)
        for (int x : a) total += x;
    std::fprintf(stderr, "values that differ between the sides: %d; flattenings off their deflection: ours", total);
    for (int rat = 0; rat < 2; ++rat)
        for (int e = 2; e <= 4; ++e) std::fprintf(stderr, " %d", w.flatten[0][rat][e]);
    std::fprintf(stderr, ", the peer's");
    for (int rat = 0; rat < 2; ++rat)
        for (int e = 2; e <= 4; ++e) std::fprintf(stderr, " %d", w.flatten[1][rat][e]);
    std::fprintf(stderr, "\n");
#endif
    (void)w;
}

// Each case: ours then the peer's, twice, the case's wrong answers in the
// label of both (a value mismatch cannot be told to one side).
void label(benchmark::State& state, int wrong_answers)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d wrong answers", wrong_answers);
    state.SetLabel(text);
}

// Runs the benchmark body first and sets the label afterwards, so the count replaces a label the
// body might have set.
template <class F> void with_label(benchmark::State& state, F&& f, int wrong_answers)
{
    f(state);
    label(state, wrong_answers);
}

void register_all()
{
    using Fn = void (*)(benchmark::State&);
    // Registers one case as ours, peer, ours, peer. A null b, as in a build without the peer,
    // leaves two runs of ours. The order of args fixes what state.range(0), range(1) and so on
    // mean in the benchmark bodies and in the table lookups.
    auto pair = [](const char* ours, Fn a, const char* peer, Fn b, const std::vector<int64_t>& args,
                   const std::vector<std::string>& names) {
        for (int rep = 0; rep < 2; ++rep) {
            benchmark::RegisterBenchmark(ours, a)->Args(args)->ArgNames(names);
            if (b) benchmark::RegisterBenchmark(peer, b)->Args(args)->ArgNames(names);
        }
    };
    Fn peer_curve_fn = nullptr, peer_surface_fn = nullptr, peer_flatten_fn = nullptr;
#ifdef BRONT_HAVE_PEER
    // Registration takes plain function pointers, so these lambdas cannot capture the loop
    // variables and recover the case from the state's arguments instead. The table is read when
    // the benchmark runs, not when it is registered.
    peer_curve_fn = [](benchmark::State& s) {
        with_label(s, BM_PeerCurve, wrong().curve[s.range(0)][s.range(1)][s.range(2)]);
    };
    peer_surface_fn = [](benchmark::State& s) {
        with_label(s, BM_PeerSurface, wrong().surface[s.range(0)][s.range(1)]);
    };
    peer_flatten_fn = [](benchmark::State& s) {
        with_label(s, BM_PeerFlatten, wrong().flatten[1][s.range(0)][s.range(1)]);
    };
#endif
    // The three groups give 12 curve, 4 surface and 6 flattening cases, 22 in total, hence 88
    // registrations with the peer and 44 without.
    for (int64_t rat : {0, 1})
        for (int64_t rnd : {0, 1})
            for (int64_t der : {0, 1, 2})
                pair("BM_GkCurve",
                     [](benchmark::State& s) {
                         with_label(s, BM_GkCurve, wrong().curve[s.range(0)][s.range(1)][s.range(2)]);
                     },
                     "BM_PeerCurve", peer_curve_fn, {rat, rnd, der}, {"rational", "random", "der"});
    for (int64_t rat : {0, 1})
        for (int64_t der : {0, 1})
            pair("BM_GkSurface",
                 [](benchmark::State& s) { with_label(s, BM_GkSurface, wrong().surface[s.range(0)][s.range(1)]); },
                 "BM_PeerSurface", peer_surface_fn, {rat, der}, {"rational", "der"});
    for (int64_t rat : {0, 1})
        for (int64_t e : {2, 3, 4})
            pair("BM_GkFlatten",
                 [](benchmark::State& s) {
                     with_label(s, BM_GkFlatten, wrong().flatten[0][s.range(0)][s.range(1)]);
                 },
                 "BM_PeerFlatten", peer_flatten_fn, {rat, e}, {"rational", "defl_exp"});
}

}  // namespace

int main(int argc, char** argv)
{
    // Takes no arguments, so the full comparison runs even if the command line selects a single
    // benchmark. Its findings reach stderr and the labels but not the exit code, which comes from
    // run_main alone.
    check_all();
    register_all();
    return bench::run_main(argc, argv);
}
