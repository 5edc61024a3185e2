// kv_prj_crv_srf_bench.cpp - the stretch loop of the curve projection
// (kv_prj_crv_srf_step: step, cut the rest of the curve off, step again)
// against the peer kernel's interval search of a normal projection
// (ProjLib_CompProjectedCurve with its 2-D and 3-D approximation switched
// off: NbCurves and Bounds), in one run, interleaved.
//
// Rows: a line over the plane square [0, 1]^2, the cubic Bezier (0.2, 0.2),
// (1.6, 0.4), (1.6, 0.6), (0.2, 0.8) at z = 1, a line past the unit cylinder
// crossing its seam, and a circle of radius 2 around it.  Before timing,
// both sides' unions of intervals are compared on 2001 curve points with a
// dense referee (the point projects when its nearest point of the patch,
// in closed form, is not on the patch's boundary from outside); a point
// within 1e-6 / |C'| of an end of either side is not judged.  We cut closed
// directions at the seam and mid-range by design, so only unions are
// compared.  Labels carry each side's wrong points.
#include "interleave.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/intersect/ssi/kv_prj_crv_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAdaptor_Curve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <ProjLib_CompProjectedCurve.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#endif

namespace {

constexpr double kTol = 1e-6;
using Spans = std::vector<std::pair<double, double>>;

enum Kind { LINE_SQUARE, CUBIC_SQUARE, LINE_CYLINDER, CIRCLE_CYLINDER };

struct Row {
    const char* name;
    Kind kind;
    KV_CURVE* crv = nullptr;
    KV_SURFACE* srf = nullptr;
    double d[2] = {0, 0};
    int ours_wrong = 0, peer_wrong = 0;
#ifdef BRONT_HAVE_PEER
    Handle(GeomAdaptor_Curve) pcrv;
    Handle(GeomAdaptor_Surface) psrf;
#endif

    // Our stretches, in our parameter.
    Spans ours() const
    {
        Spans out;
        KV_CURVE* rest = kv_crv_sub(crv, d[0], d[1]);
        while (rest) {
            double t0, t1, a[2], b[2];
            if (kv_prj_crv_srf_step(rest, srf, kTol, &t0, &t1, a, b) != 1) break;
            out.push_back({t0, t1});
            KV_CURVE* next = t1 < d[1] - 1e-12 ? kv_crv_sub(rest, t1, d[1]) : nullptr;
            KV_OB* ob = rest;
            kv_delete(&ob);
            rest = next;
        }
        if (rest) {
            KV_OB* ob = rest;
            kv_delete(&ob);
        }
        return out;
    }
#ifdef BRONT_HAVE_PEER
    // The peer's intervals, in its own parameter.
    Spans peer() const
    {
        Spans out;
        ProjLib_CompProjectedCurve p(psrf, pcrv, 1e-9, 1e-9);
        p.SetProj2d(Standard_False);
        p.SetProj3d(Standard_False);
        p.Perform();
        for (int i = 1; i <= p.NbCurves(); ++i) {
            double a = 0, b = 0;
            p.Bounds(i, a, b);
            out.push_back({a, b});
        }
        return out;
    }
    // A peer parameter as ours: both curves run the same way; lines and
    // the cubic are parametrised alike up to scale, the circle by angle.
    double to_ours(double s) const
    {
        switch (kind) {
        case LINE_SQUARE:
        case LINE_CYLINDER: return s / pcrv->LastParameter();
        case CUBIC_SQUARE: return s;
        default: {
            const gp_Pnt P = pcrv->Value(s);
            const double x[3] = {P.X(), P.Y(), P.Z()};
            double t = d[0];
            kv_closest_param(crv, x, &t);
            return t;
        }
        }
    }
#endif
};

// Does the curve point project onto the patch?  Closed forms.
bool projects(Kind k, const double* X)
{
    if (k == LINE_SQUARE || k == CUBIC_SQUARE)
        return X[0] >= 0 && X[0] <= 1 && X[1] >= 0 && X[1] <= 1;
    return X[2] >= 0 && X[2] <= 1;
}

// Points of the curve judged wrong for these spans.
int wrong_of(const Row& r, const Spans& s)
{
    int wrong = 0;
    for (int i = 0; i <= 2000; ++i) {
        const double t = r.d[0] + (r.d[1] - r.d[0]) * i / 2000;
        double X[3], D[3];
        kv_eval1_1(t, r.crv, X, D);
        const double slack = 1e-6 / std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]) + 1e-9;
        bool in = false, near = false;
        for (const auto& x : s) {
            in = in || (t >= x.first && t <= x.second);
            near = near || std::fabs(t - x.first) < slack || std::fabs(t - x.second) < slack;
        }
        if (!near && in != projects(r.kind, X)) ++wrong;
    }
    return wrong;
}

Row make_row(const char* name, Kind k)
{
    Row r;
    r.name = name;
    r.kind = k;
    int st = 0;
    if (k == LINE_SQUARE || k == CUBIC_SQUARE) {
        const double u[2] = {0, 1};
        const double pts[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        r.srf = kv_bld_srf_data(1, 1, u, 1, 1, u, 0, 0, pts, 3, 0, &st);
    } else {
        const double s = std::sqrt(0.5);
        const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
        const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
        const double ku[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, kvv[2] = {0, 1};
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 9; ++i) pts.insert(pts.end(), {cx[i], cy[i], 1.0 * j, cw[i]});
        r.srf = kv_bld_srf_data(2, 7, ku, 1, 1, kvv, 0, 0, pts.data(), 3, 1, &st);
        r.srf->formu = 1;
        // Typed, as the peer's cylinder is: the net is checked against
        // the claim before anything trusts it.
        r.srf->stype = 2;
    }
    switch (k) {
    case LINE_SQUARE: {
        const double a[3] = {-0.5, 0.3, 0.2}, b[3] = {1.5, 0.6, 0.2};
        r.crv = kv_crv_line_t(0, 1, a, b, 3);
        break;
    }
    case CUBIC_SQUARE: {
        KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, KV_BS_GENERAL, 3, 1, 0, 0, 1);
        const double P[4][3] = {{0.2, 0.2, 1}, {1.6, 0.4, 1}, {1.6, 0.6, 1}, {0.2, 0.8, 1}};
        KV_NODE* x = bs->node0;
        for (int i = 0; i < 4; ++i, x = x->next)
            for (int c = 0; c < 3; ++c) x->Pw[c] = P[i][c];
        kv_bs_set_box(bs);
        r.crv = kv_crv_from_bs(bs);
        break;
    }
    case LINE_CYLINDER: {
        const double a[3] = {1.5, -1, 0.5}, b[3] = {1.5, 1, 0.5};
        r.crv = kv_crv_line_t(0, 1, a, b, 3);
        break;
    }
    default: {
        const double c[3] = {0, 0, 0.5}, n[3] = {0, 0, 1}, s[3] = {1, 0, 0.5};
        r.crv = kv_crv_from_bs(kv_bs_arc(c, n, 2, s, 0, 2 * M_PI, 3));
        break;
    }
    }
    kv_domain(r.crv, r.d);
    r.ours_wrong = wrong_of(r, r.ours());
#ifdef BRONT_HAVE_PEER
    const gp_Ax3 ax(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
    if (k == LINE_SQUARE || k == CUBIC_SQUARE)
        r.psrf = new GeomAdaptor_Surface(new Geom_RectangularTrimmedSurface(new Geom_Plane(ax), 0.0, 1.0, 0.0, 1.0));
    else
        r.psrf = new GeomAdaptor_Surface(
            new Geom_RectangularTrimmedSurface(new Geom_CylindricalSurface(ax, 1), 0.0, 2 * M_PI, 0.0, 1.0));
    Handle(Geom_Curve) gc;
    if (k == LINE_SQUARE || k == LINE_CYLINDER) {
        const gp_Pnt A = k == LINE_SQUARE ? gp_Pnt(-0.5, 0.3, 0.2) : gp_Pnt(1.5, -1, 0.5);
        const gp_Pnt B = k == LINE_SQUARE ? gp_Pnt(1.5, 0.6, 0.2) : gp_Pnt(1.5, 1, 0.5);
        gc = new Geom_TrimmedCurve(new Geom_Line(A, gp_Dir(gp_Vec(A, B))), 0, A.Distance(B));
    } else if (k == CUBIC_SQUARE) {
        TColgp_Array1OfPnt P(1, 4);
        P(1) = gp_Pnt(0.2, 0.2, 1), P(2) = gp_Pnt(1.6, 0.4, 1), P(3) = gp_Pnt(1.6, 0.6, 1),
        P(4) = gp_Pnt(0.2, 0.8, 1);
        gc = new Geom_BezierCurve(P);
    } else {
        gc = new Geom_Circle(gp_Ax2(gp_Pnt(0, 0, 0.5), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)), 2);
    }
    r.pcrv = new GeomAdaptor_Curve(gc);
    Spans p = r.peer();
    for (auto& x : p) x = {r.to_ours(x.first), r.to_ours(x.second)};
    r.peer_wrong = wrong_of(r, p);
#endif
    return r;
}

std::vector<Row>& rows()
{
    static std::vector<Row> all = [] {
        kv_init();
        std::vector<Row> v;
        v.push_back(make_row("line over the square", LINE_SQUARE));
        v.push_back(make_row("cubic over the square", CUBIC_SQUARE));
        v.push_back(make_row("line past the cylinder", LINE_CYLINDER));
        v.push_back(make_row("circle around the cylinder", CIRCLE_CYLINDER));
        return v;
    }();
    return all;
}

void BM_KernelPrjStretches(benchmark::State& state)
{
    const Row& r = rows()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, r.name, r.ours_wrong, 1, [&r](size_t) { return r.ours().size(); });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerCompProjected(benchmark::State& state)
{
    const Row& r = rows()[static_cast<size_t>(state.range(0))];
    bench::run_set(state, r.name, r.peer_wrong, 1, [&r](size_t) { return r.peer().size(); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    bench::register_interleaved("BM_KernelPrjStretches", BM_KernelPrjStretches,
                                "BM_PeerCompProjected", BENCH_PEER(BM_PeerCompProjected),
                                {0, 1, 2, 3}, 2, benchmark::kMicrosecond);
    return bench::run_main(argc, argv);
}
