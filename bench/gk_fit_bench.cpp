// gk_fit_bench.cpp - curves to polylines by tolerance and refits to a
// tolerance, against the peer kernel in the same run when it is installed
// (BRONT_HAVE_PEER): GK_NurbToPolyline against the peer's tangential
// deflection at the same angle and distance, GK_RefitNurbSegment against
// the peer's curve approximation (cubic, C1, at the same tolerance).
//
// Curves: a quintic of 64 control points, a rational circle, and a cubic
// made of straight-ish pieces meeting at kinks (an imported polyline).
// Each case runs GK then the peer, case after case.  Before timing, both
// answers are measured on the same curve ("points" or "spans", and "dev":
// the largest distance from dense curve samples between two polyline
// points to their chord, or from dense samples of the curve to the fit);
// a GK refit outside the tolerance fails the benchmark, a GK polyline
// outside it is reported on stderr (its thinning step looks at the kept
// points only).
#include "interleave.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gk/fitter.h"
#include "gk/meshnurb.h"
#include "gk/nurb_ev.h"
#include "gk/polyline.h"

#ifdef BRONT_HAVE_PEER
#include <GCPnts_TangentialDeflection.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <GeomConvert_ApproxCurve.hxx>
#include <Geom_BSplineCurve.hxx>

#include "peer_curve.h"
#endif

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kAngle = 0.1;      // polyline angle tolerance (radians)
constexpr double kDistance = 1e-3;  // polyline distance tolerance
constexpr double kFitTol = 1e-3;    // refit tolerance

struct Case {
    const char* name;
    GK_NURB n{};
    std::vector<double> cv, knot;
    double cos_kink;  // the refit's kink splits
};

std::vector<double> clamped(int order, int cv_count, int mult = 1)
{
    std::vector<double> k;
    const int spans = (cv_count - order) / mult + 1;
    for (int i = 0; i < order - 1; ++i) k.push_back(0.0);
    for (int i = 1; i < spans; ++i)
        for (int m = 0; m < mult; ++m) k.push_back(i);
    for (int i = 0; i < order - 1; ++i) k.push_back(spans);
    return k;
}

Case* make_case(int which)
{
    static Case cases[3];
    Case& c = cases[which];
    if (c.name) return &c;
    int dim = 3, is_rat = 0, order = 4;
    if (which == 0) {
        c.name = "quintic64";
        order = 6;
        for (int i = 0; i < 64; ++i)
            c.cv.insert(c.cv.end(), {i * 0.5, 2.0 * std::sin(0.9 * i), 0.5 * std::cos(0.4 * i)});
        c.knot = clamped(6, 64);
        c.cos_kink = -1.0;
    } else if (which == 1) {
        c.name = "circle";
        is_rat = 1;
        order = 3;
        const double w = std::sqrt(0.5);
        const double xy[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                                 {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
        for (int i = 0; i < 9; ++i) {
            const double wi = i % 2 ? w : 1.0;
            c.cv.insert(c.cv.end(), {5 * wi * xy[i][0], 5 * wi * xy[i][1], 0.0, wi});
        }
        c.knot = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
        c.cos_kink = -1.0;
    } else {
        c.name = "kinked_cubic";
        // 24 pieces, each a slightly bowed cubic, turning 60 degrees at
        // every triple knot.
        const int pieces = 24;
        double x = 0, y = 0, a = 0;
        c.cv.insert(c.cv.end(), {x, y, 0});
        for (int p = 0; p < pieces; ++p) {
            const double dx = std::cos(a), dy = std::sin(a);
            for (int k = 1; k <= 3; ++k) {
                const double bow = (k == 1 || k == 2) ? 0.05 : 0.0;
                c.cv.insert(c.cv.end(), {x + k / 3.0 * dx - bow * dy, y + k / 3.0 * dy + bow * dx,
                                         0.02 * (3 * p + k)});
            }
            x += dx, y += dy;
            a += (p % 3 == 2 ? -1.0 : 1.0) * kPi / 3;
        }
        c.knot = clamped(4, 3 * pieces + 1, 3);
        c.cos_kink = std::cos(0.2);
    }
    c.n = {dim, is_rat, order, static_cast<int>(c.cv.size()) / (dim + is_rat), c.cv.data(),
           c.knot.data()};
    return &c;
}

double domain_end(const GK_NURB& n)
{
    return n.knot[n.cv_count - 1];
}

void point(const GK_NURB& n, double t, double* P)
{
    GK_EvNurbPoint(&n, 0, t, P);
}

double dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Largest distance of curve samples between consecutive parameters to the
// chord of the two points there.
double polyline_deviation(const GK_NURB& n, const std::vector<double>& t)
{
    double worst = 0.0;
    for (size_t k = 0; k + 1 < t.size(); ++k) {
        double A[3], B[3], X[3];
        point(n, t[k], A);
        point(n, t[k + 1], B);
        double ab = 0;
        for (int i = 0; i < 3; ++i) ab += (B[i] - A[i]) * (B[i] - A[i]);
        for (int j = 1; j < 32; ++j) {
            point(n, t[k] + (t[k + 1] - t[k]) * j / 32, X);
            double ax = 0;
            for (int i = 0; i < 3; ++i) ax += (X[i] - A[i]) * (B[i] - A[i]);
            const double f = ab > 0 ? std::fmin(1.0, std::fmax(0.0, ax / ab)) : 0.0;
            double F[3];
            for (int i = 0; i < 3; ++i) F[i] = A[i] + f * (B[i] - A[i]);
            worst = std::fmax(worst, dist(X, F));
        }
    }
    return worst;
}

// Largest distance from dense samples of the curve to the fit, found on a
// dense polyline of the fit (searched near the previous sample's match:
// both run the same way).
template <class Eval>
double fit_deviation(const GK_NURB& n, Eval fit, double f0, double f1)
{
    const int ns = 4000, nf = 40000;
    std::vector<double> F(3 * (nf + 1));
    for (int j = 0; j <= nf; ++j) fit(f0 + (f1 - f0) * j / nf, &F[3 * j]);
    double worst = 0.0;
    int near = 0;
    for (int i = 0; i <= ns; ++i) {
        double X[3];
        point(n, domain_end(n) * i / ns, X);
        double best = 1e300;
        int at = near;
        for (int j = std::max(0, near - 400); j < std::min(nf, near + 400); ++j) {
            const double* A = &F[3 * j];
            const double* B = &F[3 * j + 3];
            double ab = 0, ax = 0;
            for (int k = 0; k < 3; ++k) {
                ab += (B[k] - A[k]) * (B[k] - A[k]);
                ax += (X[k] - A[k]) * (B[k] - A[k]);
            }
            const double f = ab > 0 ? std::fmin(1.0, std::fmax(0.0, ax / ab)) : 0.0;
            double P[3];
            for (int k = 0; k < 3; ++k) P[k] = A[k] + f * (B[k] - A[k]);
            const double d = dist(X, P);
            if (d < best) best = d, at = j;
        }
        near = at;
        worst = std::fmax(worst, best);
    }
    return worst;
}

int gk_polyline(const GK_NURB& n, GK_POLYLINE* p)
{
    GK_InitPolyline(3, p);
    return GK_NurbToPolyline(&n, 0, 0, 1, 0, 0, kAngle, 0, 0, kDistance, 0, p);
}

int gk_refit(const Case& c, GK_NURB* out)
{
    return GK_RefitNurbSegment(&c.n, 0, domain_end(c.n), kFitTol, c.cos_kink, 0, out);
}

int distinct_spans(const GK_NURB& n)
{
    int spans = 0;
    for (int i = n.order - 2; i < n.cv_count - 1; ++i) spans += n.knot[i + 1] > n.knot[i];
    return spans;
}

void BM_GkNurbToPolyline(benchmark::State& state)
{
    const Case& c = *make_case(static_cast<int>(state.range(0)));
    GK_POLYLINE p;
    if (gk_polyline(c.n, &p) != 0) state.SkipWithError("conversion failed");
    const double dev = polyline_deviation(c.n, std::vector<double>(p.t, p.t + p.count));
    state.counters["points"] = p.count;
    state.counters["dev"] = dev;
    GK_FreePolyline(&p);
    if (dev > kDistance * 1.05) std::fprintf(stderr, "GK polyline outside the distance: %g\n", dev);
    for (auto _ : state) {
        GK_POLYLINE q;
        benchmark::DoNotOptimize(gk_polyline(c.n, &q));
        GK_FreePolyline(&q);
    }
    state.SetLabel(c.name);
}

void BM_GkRefitNurbSegment(benchmark::State& state)
{
    const Case& c = *make_case(static_cast<int>(state.range(0)));
    GK_NURB f{};
    if (gk_refit(c, &f) < 0) state.SkipWithError("refit failed");
    const double dev = fit_deviation(
        c.n, [&](double t, double* P) { GK_EvNurbPoint(&f, 0, t, P); }, f.knot[2],
        f.knot[f.cv_count - 1]);
    state.counters["spans"] = distinct_spans(f);
    state.counters["dev"] = dev;
    std::free(f.cv);
    std::free(f.knot);
    if (dev > kFitTol * 1.02) state.SkipWithError("GK refit outside the tolerance");
    for (auto _ : state) {
        GK_NURB g{};
        benchmark::DoNotOptimize(gk_refit(c, &g));
        std::free(g.cv);
        std::free(g.knot);
    }
    state.SetLabel(c.name);
}

#ifdef BRONT_HAVE_PEER

void BM_PeerTangentialDeflection(benchmark::State& state)
{
    const Case& c = *make_case(static_cast<int>(state.range(0)));
    Handle(Geom_BSplineCurve) curve = peer_curve(c.n);
    GeomAdaptor_Curve adaptor(curve);
    {
        GCPnts_TangentialDeflection td(adaptor, kAngle, kDistance);
        std::vector<double> t;
        for (int i = 1; i <= td.NbPoints(); ++i) t.push_back(td.Parameter(i));
        state.counters["points"] = td.NbPoints();
        state.counters["dev"] = polyline_deviation(c.n, t);
    }
    for (auto _ : state) {
        GCPnts_TangentialDeflection td(adaptor, kAngle, kDistance);
        benchmark::DoNotOptimize(td.NbPoints());
    }
    state.SetLabel(c.name);
}

void BM_PeerApproxCurve(benchmark::State& state)
{
    const Case& c = *make_case(static_cast<int>(state.range(0)));
    Handle(Geom_BSplineCurve) curve = peer_curve(c.n);
    {
        GeomConvert_ApproxCurve approx(curve, kFitTol, GeomAbs_C1, 1000, 3);
        if (!approx.HasResult()) {
            state.SkipWithError("peer approximation failed");
            return;
        }
        Handle(Geom_BSplineCurve) r = approx.Curve();
        state.counters["spans"] = r->NbKnots() - 1;
        state.counters["dev"] = fit_deviation(
            c.n,
            [&](double t, double* P) {
                const gp_Pnt q = r->Value(t);
                P[0] = q.X(), P[1] = q.Y(), P[2] = q.Z();
            },
            r->FirstParameter(), r->LastParameter());
        state.counters["peer_max_error"] = approx.MaxError();
    }
    for (auto _ : state) {
        GeomConvert_ApproxCurve approx(curve, kFitTol, GeomAbs_C1, 1000, 3);
        benchmark::DoNotOptimize(approx.HasResult());
    }
    state.SetLabel(c.name);
}

#endif

void register_all()
{
    for (int which = 0; which < 3; ++which) {
        benchmark::RegisterBenchmark("BM_GkNurbToPolyline", BM_GkNurbToPolyline)->Arg(which);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark("BM_PeerTangentialDeflection", BM_PeerTangentialDeflection)
            ->Arg(which);
#endif
    }
    for (int which = 0; which < 3; ++which) {
        benchmark::RegisterBenchmark("BM_GkRefitNurbSegment", BM_GkRefitNurbSegment)->Arg(which);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark("BM_PeerApproxCurve", BM_PeerApproxCurve)->Arg(which);
#endif
    }
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    return bench::run_main(argc, argv);
}
