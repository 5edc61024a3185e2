// gk_sweep_bench.cpp - a one-rail sweep of a circle along a 3-D cubic rail
// of 20 spans, GK_1RailSweep (rotation-minimising frames) against the peer
// kernel's pipe shell with corrected Frenet frames, when the peer is
// installed (BRONT_HAVE_PEER); registered alternately (GK, the peer, twice).
//
// Before timing, each answer is measured the same way: at dense sweep
// positions the section (the closed iso-curve) is sampled, its centre
// taken from opposite points, the nearest rail point found on a dense
// rail polyline, and "dev" is the largest distance of a section point
// from the rail's normal plane there.  The two are timed at equal
// accuracy: the peer runs at the tolerance 1e-3 and GK at the largest
// tolerance (1e-3 halved as often as needed) whose answer deviates no more
// than the peer's, or, when GK's deviation stops improving first, at its
// best.  An answer that does not reach the peer's accuracy, or a failed
// sweep, is a wrong answer in the side's label.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gk/nurb_ev.h"
#include "gk/sweep.h"
#include "interleave.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepOffsetAPI_MakePipeShell.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Surface.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax2.hxx>

#include "peer_curve.h"
#endif

namespace {

constexpr double kTol = 1e-3;
constexpr double kRadius = 0.3;
constexpr int kSpans = 20;

struct Fixture {
    std::vector<double> rail_cv, rail_knot, shape_cv, shape_knot;
    GK_NURB rail{};
    std::vector<double> rail_pts;  // dense polyline of the rail
    double P0[3], T0[3], X0[3], Y0[3];
    Fixture()
    {
        const int n = kSpans + 3;
        for (int i = 0; i < n; ++i)
            rail_cv.insert(rail_cv.end(),
                           {1.0 * i, 2.0 * std::sin(0.5 * i), 1.5 * std::cos(0.35 * i)});
        rail_knot = {0, 0};
        for (int i = 0; i <= kSpans; ++i) rail_knot.push_back(i);
        rail_knot.insert(rail_knot.end(), {double(kSpans), double(kSpans)});
        rail = {3, 0, 4, n, rail_cv.data(), rail_knot.data()};
        for (int i = 0; i <= 20000; ++i) {
            double P[3];
            GK_EvNurbPoint(&rail, 0, kSpans * i / 20000.0, P);
            rail_pts.insert(rail_pts.end(), P, P + 3);
        }
        GK_EvNurbUnitTangent(&rail, 0, 0.0, 1, P0, T0);
        double a[3] = {T0[1] - T0[2], T0[2] - T0[0], T0[0] - T0[1]};
        const double d = a[0] * T0[0] + a[1] * T0[1] + a[2] * T0[2];
        double l = 0;
        for (int i = 0; i < 3; ++i) a[i] -= d * T0[i], l += a[i] * a[i];
        for (int i = 0; i < 3; ++i) X0[i] = a[i] / std::sqrt(l);
        Y0[0] = T0[1] * X0[2] - T0[2] * X0[1];
        Y0[1] = T0[2] * X0[0] - T0[0] * X0[2];
        Y0[2] = T0[0] * X0[1] - T0[1] * X0[0];
        const double w = std::sqrt(0.5);
        const double xy[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                                 {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
        for (int i = 0; i < 9; ++i) {
            const double wi = i % 2 ? w : 1.0;
            for (int c = 0; c < 3; ++c)
                shape_cv.push_back(
                    wi * (P0[c] + kRadius * (xy[i][0] * X0[c] + xy[i][1] * Y0[c])));
            shape_cv.push_back(wi);
        }
        shape_knot = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    }
    // Largest distance of the section points from the rail's normal plane
    // at the rail point nearest the section's centre.
    double off_plane(const std::vector<double>& pts) const
    {
        const int m = static_cast<int>(pts.size()) / 3;
        double C[3];
        for (int c = 0; c < 3; ++c) C[c] = 0.5 * (pts[c] + pts[3 * (m / 2) + c]);
        int best = 0;
        double bd = 1e300;
        for (int i = 0; i * 3 < static_cast<int>(rail_pts.size()); ++i) {
            double d = 0;
            for (int c = 0; c < 3; ++c) d += (rail_pts[3 * i + c] - C[c]) * (rail_pts[3 * i + c] - C[c]);
            if (d < bd) bd = d, best = i;
        }
        double P[3], T[3];
        GK_EvNurbUnitTangent(&rail, 0, kSpans * best / 20000.0, 1, P, T);
        double worst = 0;
        for (int j = 0; j < m; ++j) {
            double d = 0;
            for (int c = 0; c < 3; ++c) d += (pts[3 * j + c] - C[c]) * T[c];
            worst = std::fmax(worst, std::fabs(d));
        }
        return worst;
    }
};

const Fixture& fixture()
{
    static Fixture f;
    return f;
}

int gk_sweep(GK_NURBSRF* out, double tol)
{
    const Fixture& f = fixture();
    double* cv[2] = {const_cast<double*>(f.shape_cv.data()), nullptr};
    double t[2] = {0.0, double(kSpans)};
    GK_SWEEP_INPUT in{};
    in.shape_count = 2;
    in.shape_is_rat = 1;
    in.shape_order = 3;
    in.shape_cv_count = 9;
    in.shape_knot = const_cast<double*>(f.shape_knot.data());
    in.shape_cv = cv;
    in.copy_last_shape = 1;
    in.tolerance = tol;
    in.apRail[0] = const_cast<GK_NURB*>(&f.rail);
    in.aRailParameter[0] = t;
    return GK_1RailSweep(&in, out);
}

void free_srf(GK_NURBSRF* s)
{
    std::free(s->cv);
    std::free(s->knot[0]);
    std::free(s->knot[1]);
}

// Sections sampled at `rows` positions along the sweep, `cols` points each
// (an even count: point cols/2 is opposite point 0).
template <class Eval> double deviation(Eval section_point, int rows, int cols)
{
    double worst = 0;
    for (int i = 0; i <= rows; ++i) {
        std::vector<double> pts(3 * cols);
        for (int j = 0; j < cols; ++j) section_point(double(i) / rows, double(j) / cols, &pts[3 * j]);
        worst = std::fmax(worst, fixture().off_plane(pts));
    }
    return worst;
}

// The GK answer's deviation at a tolerance; -1 when the sweep fails.
double gk_dev(double tol, int* rows)
{
    GK_NURBSRF s{};
    if (gk_sweep(&s, tol) != GK_SUCCESS) return -1;
    const double u0 = s.knot[0][2], u1 = s.knot[0][s.cv_count[0] - 1];
    int hint[2] = {0, 0};
    const double dev = deviation(
        [&](double a, double b, double* P) {
            GK_EvNurbSrfPoint(&s, hint, u0 + (u1 - u0) * a, 4.0 * b, P);
        },
        200, 16);
    *rows = s.cv_count[0];
    free_srf(&s);
    return dev;
}

// The accuracies the two sides are timed at, found before any timing.
struct Calibration {
    double gk_tol = kTol, gk_dev = 0, peer_dev = 0;
    int gk_rows = 0;
    int gk_wrong = 0, peer_wrong = 0;
};
Calibration& calibration()
{
    static Calibration c;
    return c;
}

void BM_GkOneRailSweep(benchmark::State& state)
{
    const Calibration& c = calibration();
    char text[64];
    std::snprintf(text, sizeof text, "%d wrong answers", c.gk_wrong);
    state.SetLabel(text);
    state.counters["rows"] = c.gk_rows;
    state.counters["dev"] = c.gk_dev;
    state.counters["tol"] = c.gk_tol;
    for (auto _ : state) {
        GK_NURBSRF q{};
        benchmark::DoNotOptimize(gk_sweep(&q, c.gk_tol));
        free_srf(&q);
    }
}

#ifdef BRONT_HAVE_PEER

TopoDS_Shape peer_sweep(const Handle(Geom_BSplineCurve) & spine)
{
    const Fixture& f = fixture();
    const TopoDS_Wire spine_wire = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(spine));
    Handle(Geom_Circle) circle =
        new Geom_Circle(gp_Ax2(gp_Pnt(f.P0[0], f.P0[1], f.P0[2]), gp_Dir(f.T0[0], f.T0[1], f.T0[2]),
                               gp_Dir(f.X0[0], f.X0[1], f.X0[2])),
                        kRadius);
    const TopoDS_Wire profile = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle));
    BRepOffsetAPI_MakePipeShell pipe(spine_wire);
    pipe.SetMode(Standard_False);  // corrected Frenet: the least twist
    pipe.SetTolerance(kTol, kTol, 1e-2);
    pipe.Add(profile);
    pipe.Build();
    return pipe.IsDone() ? pipe.Shape() : TopoDS_Shape();
}

// The peer answer's deviation; -1 when the pipe shell fails.
double peer_dev()
{
    const Fixture& f = fixture();
    Handle(Geom_BSplineCurve) spine = peer_curve(f.rail);
    {
        const TopoDS_Shape shape = peer_sweep(spine);
        TopExp_Explorer ex(shape, TopAbs_FACE);
        if (shape.IsNull() || !ex.More()) return -1;
        const TopoDS_Face face = TopoDS::Face(ex.Current());
        Handle(Geom_Surface) srf = BRep_Tool::Surface(face);
        double u1, u2, v1, v2;
        BRepTools::UVBounds(face, u1, u2, v1, v2);
        // The profile runs along the closed direction.
        const bool u_closed = srf->Value(u1, 0.5 * (v1 + v2)).Distance(srf->Value(u2, 0.5 * (v1 + v2))) < 1e-6;
        const double dev = deviation(
            [&](double a, double b, double* P) {
                const gp_Pnt q = u_closed ? srf->Value(u1 + (u2 - u1) * b, v1 + (v2 - v1) * a)
                                          : srf->Value(u1 + (u2 - u1) * a, v1 + (v2 - v1) * b);
                P[0] = q.X(), P[1] = q.Y(), P[2] = q.Z();
            },
            200, 16);
        return dev;
    }
}

void BM_PeerPipeShell(benchmark::State& state)
{
    const Calibration& c = calibration();
    char text[64];
    std::snprintf(text, sizeof text, "%d wrong answers", c.peer_wrong);
    state.SetLabel(text);
    state.counters["dev"] = c.peer_dev;
    state.counters["tol"] = kTol;
    Handle(Geom_BSplineCurve) spine = peer_curve(fixture().rail);
    for (auto _ : state) benchmark::DoNotOptimize(peer_sweep(spine).IsNull());
}

#endif

void calibrate()
{
    Calibration& c = calibration();
    double target = kTol;
#ifdef BRONT_HAVE_PEER
    c.peer_dev = peer_dev();
    c.peer_wrong = c.peer_dev < 0 || c.peer_dev > kTol;
    if (!c.peer_wrong) target = c.peer_dev;
#endif
    c.gk_tol = kTol;
    c.gk_dev = gk_dev(c.gk_tol, &c.gk_rows);
    // Halved until the deviation reaches the peer's, or stops improving
    // (by a tenth per halving: GK's floor, where it is timed).
    for (int i = 0; i < 16 && c.gk_dev >= 0 && c.gk_dev > target; ++i) {
        std::fprintf(stderr, "GK at tolerance %.3g: deviation %.3g (%d rows)\n", c.gk_tol, c.gk_dev, c.gk_rows);
        int rows = 0;
        const double dev = gk_dev(0.5 * c.gk_tol, &rows);
        if (dev < 0 || dev > 0.9 * c.gk_dev) break;
        c.gk_tol *= 0.5;
        c.gk_dev = dev;
        c.gk_rows = rows;
    }
    c.gk_wrong = c.gk_dev < 0 || c.gk_dev > target;
    std::fprintf(stderr, "deviation: the peer %.3g at tolerance %g; GK %.3g at tolerance %.3g (%d rows)\n",
                 c.peer_dev, kTol, c.gk_dev, c.gk_tol, c.gk_rows);
}

}  // namespace

int main(int argc, char** argv)
{
    calibrate();
    for (int rep = 0; rep < 2; ++rep) {
        benchmark::RegisterBenchmark("BM_GkOneRailSweep", BM_GkOneRailSweep)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark("BM_PeerPipeShell", BM_PeerPipeShell)->Unit(benchmark::kMillisecond);
#endif
    }
    return bench::run_main(argc, argv);
}
