// kv_crv_uv_bench.cpp - curves between parameter plane and model space: the
// kernel's kv_crv_to_face_uv against the peer kernel's GeomProjLib::Curve2d,
// and kv_crv_to_srf_uv against the peer's GeomLib::BuildCurve3d from a curve
// on a surface, in one run on the same fixtures (a cylinder, a sphere, a
// torus and a bicubic, each with an iso-line, a diagonal, a circle and two
// corners in its parameter plane; both kernels get the same B-spline
// surfaces and curves).  Before timing, every result is measured by dense
// sampling against its source curve: the largest error, the control points
// and the results off by more than the tolerance ("wrong") are counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "gk/gk_types.h"
#include "interleave.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "peer_curve.h"

#ifdef BRONT_HAVE_PEER
#include <Adaptor3d_CurveOnSurface.hxx>
#include <Geom2dAdaptor_Curve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <GeomLib.hxx>
#include <GeomProjLib.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

// Tolerance given to both kernels for every measured conversion. The fixtures' own 3-D curves are
// made with a tenth of it (1e-6), so that the error already in a source stays small beside the
// error being measured.
constexpr double kTol = 1e-5;
constexpr int kDepth = 12;

// One source curve on one surface, held for both directions. The members are plain pointers, so
// copying a Fixture copies no geometry, and the five fixtures of a surface point to the same srf:
// deleting it through one of them would break the other four.
struct Fixture {
    KV_SURFACE* srf = nullptr;
    KV_SPLINE* uv = nullptr;  // source of the 3-D direction
    KV_SPLINE* xyz = nullptr;  // source of the 2-D direction (the curve of uv on srf)
#ifdef BRONT_HAVE_PEER
    Handle(Geom_BSplineSurface) psrf;
    Handle(Geom2d_BSplineCurve) puv;
    Handle(Geom_BSplineCurve) pxyz;
#endif
};

double dist(const double* a, const double* b, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Distance of X from the curve f over [a, b] by samples and golden sections.
double dist_to(const std::function<void(double, double*)>& f, double a, double b, const double* X)
{
    // The samples find which part of the curve is nearest and the golden sections then refine only
    // there. Without the sampling, a curve that comes near X in several places could lead the
    // search into the wrong valley.
    const int n = 400;
    int best = 0;
    double bd = 1e300, P[3];
    for (int i = 0; i <= n; ++i) {
        f(a + (b - a) * i / n, P);
        const double d = dist(P, X, 3);
        if (d < bd) bd = d, best = i;
    }
    // The bracket is the two sample intervals around the best sample, cut to one at the ends of
    // the range. With a = 0, b = 4 and best = 100 it is [0.99, 1.01]; with best = 0 it is [0,
    // 0.01].
    double lo = a + (b - a) * std::max(0, best - 1) / n, hi = a + (b - a) * std::min(n, best + 1) / n;
    // Each step keeps the fraction g = 0.618 of the bracket, so 60 steps shrink it by about 3e-13,
    // far below any tolerance used here.
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int it = 0; it < 60; ++it) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        double P1[3], P2[3];
        f(x1, P1);
        f(x2, P2);
        if (dist(P1, X, 3) < dist(P2, X, 3))
            hi = x2;
        else
            lo = x1;
    }
    f(0.5 * (lo + hi), P);
    // The best sample stays a candidate, because at a corner of the curve the distance may have
    // more than one minimum inside the bracket and the sections may settle on the worse one.
    return std::min(bd, dist(P, X, 3));
}

// Makes the source curve of one kind in the parameter plane of s: 0 an iso-line, 1 a diagonal, 2
// an arc, 3 a right-angled corner, and any other value a slight corner. The caller owns the
// result, which is null when the kernel cannot build the curve.
KV_SPLINE* uv_curve(KV_SURFACE* s, int kind)
{
    double d[4];
    kv_domain((KV_OB*)s, d);
    // Maps the unit square to the middle 80 percent of the domain in each direction, which keeps
    // the curves away from the domain's borders, where a surface may have a seam or a pole. On a
    // side [0, 2], x = 0 gives 0.2 and x = 1 gives 1.8. The domain is read as (u0, v0, u1, v1).
    auto X = [&d](double x, double y, double* out) {
        out[0] = d[0] + (0.1 + 0.8 * x) * (d[2] - d[0]);
        out[1] = d[1] + (0.1 + 0.8 * y) * (d[3] - d[1]);
    };
    double P[3][2];
    int np = 2;
    switch (kind) {
    case 0:
        X(0, 0.5, P[0]), X(1, 0.5, P[1]);
        break;
    case 1:
        X(0, 0, P[0]), X(1, 1, P[1]);
        break;
    case 2: {
        // A half circle of the unit square, its points mapped into the domain.
        const double a[2] = {0.2, 0.5}, b[2] = {0.5, 0.8}, c[2] = {0.8, 0.5};
        int st = 0;
        KV_SPLINE* arc = kv_bs_arc_3pt(a, b, c, 2, &st);
        if (!arc) return nullptr;
        KV_NODE* x = arc->node0;
        // X takes both coordinates by value, so writing the mapped point over the same Pw cannot
        // spoil the second coordinate before it is read.
        for (int i = 0; i < arc->n + arc->m; ++i, x = x->next) X(x->Pw[0], x->Pw[1], x->Pw);
        // The box has to be set after the last point has moved, since the one made with the arc
        // would describe the unit square and not the domain.
        kv_set_box((KV_OB*)arc);
        return arc;
    }
    case 3:
        X(0, 0.1, P[0]), X(0.6, 0.1, P[1]), X(0.6, 0.9, P[2]);
        np = 3;
        break;
    default: {
        // The second leg turns by 2 degrees in the unit square, ending near (0.9997, 0.3174). The
        // angle in the parameter plane is the same only when the two sides of the domain are
        // equally long, because X scales u and v separately.
        const double a = 2.0 * M_PI / 180.0;
        X(0, 0.3, P[0]), X(0.5, 0.3, P[1]), X(0.5 + 0.5 * std::cos(a), 0.3 + 0.5 * std::sin(a), P[2]);
        np = 3;
    }
    }
    KV_SPLINE* bs = kv_bld_bs_knots(2, nullptr, nullptr, 0, 1, np - 1, 0, 0, 1);
    if (!bs) return nullptr;
    KV_NODE* x = bs->node0;
    double t = 0;
    for (int i = 0; i < np; ++i, x = x->next) {
        // The knots are the accumulated lengths of the legs in the parameter plane, so the curve
        // runs at unit speed and a corner does not change its pace. For kind 3 on a [0, 3] square
        // the legs are 1.44 and 1.92 long and the knots are 0, 1.44 and 3.36.
        if (i > 0) t += dist(P[i], P[i - 1], 2);
        *x->t = t;
        x->Pw[0] = P[i][0];
        x->Pw[1] = P[i][1];
    }
    kv_set_box((KV_OB*)bs);
    return bs;
}

#ifdef BRONT_HAVE_PEER
// Rebuilds a kernel surface as the peer's B-spline from its NURBS form, so that both sides work on
// the same geometry. A failed conversion gives a null handle.
Handle(Geom_BSplineSurface) peer_surface(KV_SURFACE* s)
{
    GK_NURBSRF r{};
    if (GK_ConvertKV_SURFACEToNurbSrf(s, &r) != 0) return nullptr;
    const int nu = r.cv_count[0], nv = r.cv_count[1], w = r.dim + r.is_rat;
    TColgp_Array2OfPnt poles(1, nu, 1, nv);
    TColStd_Array2OfReal weights(1, nu, 1, nv);
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // The control points lie row by row with v running fastest, w numbers apiece. With nv
            // = 4 and w = 4, the point (2, 1) starts at (2 * 4 + 1) * 4 = 36.
            const double* c = r.cv + (static_cast<size_t>(i) * nv + j) * w;
            // Rational points are stored multiplied by their weight, while the peer wants the
            // plain point and the weight apart, hence the division. The weight sits at index 3,
            // after three coordinates.
            const double wt = r.is_rat ? c[3] : 1.0;
            poles(i + 1, j + 1) = gp_Pnt(c[0] / wt, c[1] / wt, c[2] / wt);
            weights(i + 1, j + 1) = wt;
        }
    std::vector<double> k[2];
    std::vector<int> m[2];
    // The knot vectors come with order + cv_count - 2 entries, and the peer wants distinct values
    // with multiplicities instead. A cubic direction with 10 control points passes 4 + 10 - 2 = 12
    // knots.
    for (int d = 0; d < 2; ++d) peer_knots(r.knot[d], r.order[d] + r.cv_count[d] - 2, &k[d], &m[d]);
    // The peer's arrays are filled from index 1, so element i of the vector goes to i + 1.
    auto arr = [](const std::vector<double>& v) {
        TColStd_Array1OfReal a(1, static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
        return a;
    };
    auto arri = [](const std::vector<int>& v) {
        TColStd_Array1OfInteger a(1, static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
        return a;
    };
    Handle(Geom_BSplineSurface) out =
        r.is_rat ? new Geom_BSplineSurface(poles, weights, arr(k[0]), arr(k[1]), arri(m[0]), arri(m[1]),
                                           r.order[0] - 1, r.order[1] - 1)
                 : new Geom_BSplineSurface(poles, arr(k[0]), arr(k[1]), arri(m[0]), arri(m[1]),
                                           r.order[0] - 1, r.order[1] - 1);
    // The conversion's arrays belong to this function. By now their contents have been copied into
    // the poles, weights and knot vectors, so they can be freed before returning.
    std::free(r.cv);
    std::free(r.knot[0]);
    std::free(r.knot[1]);
    return out;
}

Handle(Geom2d_BSplineCurve) peer_curve2d(KV_SPLINE* bs)
{
    GK_NURB n{};
    if (GK_ConvertKV_SPLINEToNurb(bs, &n) != 0) return nullptr;
    const int w = n.dim + n.is_rat;
    TColgp_Array1OfPnt2d poles(1, n.cv_count);
    TColStd_Array1OfReal weights(1, n.cv_count);
    for (int i = 0; i < n.cv_count; ++i) {
        const double* c = n.cv + i * w;
        // In the plane the weight follows two coordinates, so it is at index 2. A stored (1, 2,
        // 0.5) becomes the pole (2, 4) with weight 0.5.
        const double wt = n.is_rat ? c[2] : 1.0;
        poles(i + 1) = gp_Pnt2d(c[0] / wt, c[1] / wt);
        weights(i + 1) = wt;
    }
    std::vector<double> k;
    std::vector<int> m;
    peer_knots(n.knot, n.order + n.cv_count - 2, &k, &m);
    TColStd_Array1OfReal ka(1, static_cast<int>(k.size()));
    TColStd_Array1OfInteger ma(1, static_cast<int>(k.size()));
    for (size_t i = 0; i < k.size(); ++i) {
        ka(static_cast<int>(i) + 1) = k[i];
        ma(static_cast<int>(i) + 1) = m[i];
    }
    Handle(Geom2d_BSplineCurve) out = n.is_rat
                                          ? new Geom2d_BSplineCurve(poles, weights, ka, ma, n.order - 1)
                                          : new Geom2d_BSplineCurve(poles, ka, ma, n.order - 1);
    std::free(n.cv);
    std::free(n.knot);
    return out;
}

Handle(Geom_BSplineCurve) peer_curve3d(KV_SPLINE* bs)
{
    GK_NURB n{};
    if (GK_ConvertKV_SPLINEToNurb(bs, &n) != 0) return nullptr;
    // The arrays of n are freed right after this, so the curve must hold its own copy of them.
    Handle(Geom_BSplineCurve) out = peer_curve(n);
    std::free(n.cv);
    std::free(n.knot);
    return out;
}
#endif

// Builds the fixtures on the first call and returns the same vector afterwards. Nothing may be
// added to it later, because set_of hands out pointers to its elements. Each surface adds its five
// kinds in a row, and readers rely on that order: fixture 13 is surface 13 / 5 = 2, the torus,
// with kind 13 % 5 = 3, the right-angled corner.
std::vector<Fixture>& fixtures()
{
    static std::vector<Fixture> all;
    if (!all.empty()) return all;
    // The kernel is started here, before the first surface is made, so whichever benchmark asks
    // for the fixtures first needs no setup of its own.
    kv_init();
    std::vector<KV_SURFACE*> srfs;
    int st = 0;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 2}, N[3] = {0, 0, 1};
    srfs.push_back(kv_srf_cylinder(P, Q, 1.0, &st));
    srfs.push_back(kv_srf_sphere(P, 1.5, &st));
    srfs.push_back(kv_srf_torus(P, N, 2.0, 0.7, &st));
    {
        // A bicubic hill over [0, 3]^2.
        KV_SURFACE* s = kv_bld_srf_data(3, 3, nullptr, 3, 3, nullptr, 0, 0, nullptr, 3, 0, &st);
        // Rows are linked by vnext and the points of a row by unext. Only the heights of the
        // control points are set from their x and y, so the surface follows the sine and cosine
        // shape without passing exactly through it.
        if (s)
            for (KV_SNODE* row = s->node0; row; row = row->vnext)
                for (KV_SNODE* x = row; x; x = x->unext)
                    x->Pw[2] = 0.3 * std::sin(x->Pw[0]) * std::cos(0.7 * x->Pw[1]);
        srfs.push_back(s);
    }
    for (KV_SURFACE* s : srfs) {
        if (!s) {
            std::fprintf(stderr, "fixture surface failed\n");
            continue;
        }
        for (int kind = 0; kind < 5; ++kind) {
            Fixture f;
            f.srf = s;
            f.uv = uv_curve(s, kind);
            double d[2];
            kv_domain((KV_OB*)f.uv, d);
            // The kernel itself makes the 3-D source, and both sides later start from this one
            // curve. In the message all.size() / 5 is the surface's index, since the current
            // fixture has not been added yet: with 12 stored, it is surface 2.
            if (kv_crv_to_srf_uv((KV_OB*)f.uv, s, d[0], nullptr, nullptr, d[1], nullptr, nullptr,
                                 kTol * 0.1, 16, &f.xyz) != 0)
                std::fprintf(stderr, "fixture curve %d on surface %d: not within tolerance\n",
                             kind, static_cast<int>(all.size()) / 5);
#ifdef BRONT_HAVE_PEER
            f.psrf = peer_surface(s);
            f.puv = peer_curve2d(f.uv);
            f.pxyz = peer_curve3d(f.xyz);
#endif
            all.push_back(f);
        }
    }
    return all;
}

// Largest distance of S(U(s)) from the 3-D source over dense samples of a
// 2-D result given by its evaluator.
double err_2d(const Fixture& f, const std::function<void(double, double*)>& U, double a, double b)
{
    double d[2];
    kv_domain((KV_OB*)f.xyz, d);
    // The result is compared with the source as a set of points, not parameter by parameter, so a
    // kernel that parametrizes its curve differently is not charged for it.
    auto src = [&f](double t, double* X) { kv_eval1_0(t, (KV_OB*)f.xyz, X); };
    double worst = 0;
    // These 61 samples include both ends. Each one costs 522 evaluations of the source in dist_to
    // (401 samples, 120 in the sections, 1 at the end), which is why the check must stay outside
    // the timed loop.
    for (int i = 0; i <= 60; ++i) {
        double uv[2], X[3];
        U(a + (b - a) * i / 60, uv);
        kv_eval2_0(uv[0], uv[1], (KV_OB*)f.srf, X);
        worst = std::max(worst, dist_to(src, d[0], d[1], X));
    }
    return worst;
}

// The same for a 3-D result against the surface curve of the 2-D source.
double err_3d(const Fixture& f, const std::function<void(double, double*)>& R, double a, double b)
{
    double d[2];
    kv_domain((KV_OB*)f.uv, d);
    // The source here is S(uv(t)) evaluated directly, not the stored xyz, so the small error of
    // that fitted curve does not enter the measure of the 3-D direction.
    auto src = [&f](double t, double* X) {
        double uv[2];
        kv_eval1_0(t, (KV_OB*)f.uv, uv);
        kv_eval2_0(uv[0], uv[1], (KV_OB*)f.srf, X);
    };
    double worst = 0;
    for (int i = 0; i <= 60; ++i) {
        double X[3];
        R(a + (b - a) * i / 60, X);
        worst = std::max(worst, dist_to(src, d[0], d[1], X));
    }
    return worst;
}

// The 3-D error allowed for a 2-D result within kTol of the parameters.
double allowed_2d(const Fixture& f)
{
    // A parameter error of length e moves the surface point by at most about sqrt(|Su|^2 + |Sv|^2)
    // * e, so the largest such factor along the curve turns kTol into a model space distance.
    double d[2], big = 0;
    kv_domain((KV_OB*)f.uv, d);
    for (int i = 0; i <= 40; ++i) {
        double uv[2], S[3], Su[3], Sv[3];
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / 40, (KV_OB*)f.uv, uv);
        kv_eval2_1(uv[0], uv[1], (KV_OB*)f.srf, S, Su, Sv);
        big = std::max(big, std::sqrt(Su[0] * Su[0] + Su[1] * Su[1] + Su[2] * Su[2] + Sv[0] * Sv[0] +
                                      Sv[1] * Sv[1] + Sv[2] * Sv[2]));
    }
    // The 1 percent covers a factor slightly larger between the 41 samples, and the added tenth of
    // kTol covers the tolerance with which xyz was made. With |Su| = |Sv| = 1 throughout, the
    // limit is 1.01 * 1.4142 * 1e-5 + 1e-6, about 1.53e-5.
    return 1.01 * big * kTol + 0.1 * kTol;
}

// Sums up one set of fixtures in one direction. A conversion that gives no curve counts in wrong
// but adds nothing to worst or cps, so those two describe only the curves that were made.
struct Tally {
    double worst = 0;
    int wrong = 0;
    long cps = 0;
};

// The order must match the order in which fixtures() adds its surfaces, as the names are looked up
// by i / 5.
const char* const kSurfaceNames[4] = {"cylinder", "sphere", "torus", "bicubic"};

// The fixtures of one surface (arg 0 .. 3), or all of them (arg 4).
std::vector<const Fixture*> set_of(int arg)
{
    std::vector<const Fixture*> out;
    const auto& fx = fixtures();
    // Arg 2 selects fixtures 10 to 14, the torus. The pointers stay valid because the vector is
    // static and no longer grows.
    for (size_t i = 0; i < fx.size(); ++i)
        if (arg == 4 || static_cast<int>(i / 5) == arg) out.push_back(&fx[i]);
    return out;
}

// One call of each side on one fixture; the result is the caller's.
KV_SPLINE* kernel_face(const Fixture& f)
{
    double d[2];
    kv_domain((KV_OB*)f.xyz, d);
    KV_SPLINE* r = nullptr;
    // A curve that comes back with a nonzero code is deleted, so that a result outside the
    // tolerance counts as a failure. The return below relies on kv_delete clearing r, since
    // check_kernel recognizes a failure by a null pointer.
    if (kv_crv_to_face_uv((KV_OB*)f.srf, (KV_OB*)f.xyz, d[0], nullptr, nullptr, d[1], nullptr, nullptr,
                          kTol, kDepth, &r) != 0 &&
        r)
        kv_delete((KV_OB**)&r);
    return r;
}

// The opposite direction to kernel_face: it starts from uv, over the whole domain of that curve,
// and treats failure in the same way.
KV_SPLINE* kernel_srf(const Fixture& f)
{
    double d[2];
    kv_domain((KV_OB*)f.uv, d);
    KV_SPLINE* r = nullptr;
    if (kv_crv_to_srf_uv((KV_OB*)f.uv, f.srf, d[0], nullptr, nullptr, d[1], nullptr, nullptr, kTol,
                         kDepth, &r) != 0 &&
        r)
        kv_delete((KV_OB**)&r);
    return r;
}

// One result of direction dir (0 to the parameter plane, 1 to model
// space) measured by its evaluator over [a, b] against the fixture's source.
void add(Tally& t, const Fixture& f, int dir, const std::function<void(double, double*)>& R, double a, double b,
         long cps)
{
    const double e = dir == 0 ? err_2d(f, R, a, b) : err_3d(f, R, a, b);
    t.worst = std::max(t.worst, e);
    // The comparison adds 0 or 1. In model space the limit is kTol with 1 percent to spare: an
    // error of 1.005e-5 passes and 1.02e-5 counts as wrong.
    t.wrong += e > (dir == 0 ? allowed_2d(f) : 1.01 * kTol);
    t.cps += cps;
}

Tally check_kernel(const std::vector<const Fixture*>& set, int dir)
{
    Tally t;
    for (const Fixture* f : set) {
        KV_SPLINE* r = dir == 0 ? kernel_face(*f) : kernel_srf(*f);
        if (!r) {
            ++t.wrong;
            continue;
        }
        double d[2];
        // The kernel's result is evaluated over the domain of its source, so this check depends on
        // the conversion keeping the source's parameter range.
        kv_domain(dir == 0 ? (KV_OB*)f->xyz : (KV_OB*)f->uv, d);
        add(t, *f, dir, [r](double s, double* X) { kv_eval1_0(s, (KV_OB*)r, X); }, d[0], d[1], r->n + r->m);
        kv_delete((KV_OB**)&r);
    }
    return t;
}

void report(benchmark::State& state, const Tally& t, size_t n)
{
    // One iteration converts the whole set, so an item is one conversion: 100 iterations over all
    // 20 fixtures are 2000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    state.counters["largest_error"] = t.worst;
    state.counters["wrong"] = t.wrong;
    state.counters["control_points"] = static_cast<double>(t.cps);
}

// Takes the finished Tally as an argument, so the dense sampling is over before the first timed
// iteration and only the calls of one are measured.
template <class F> void time_set(benchmark::State& state, const std::vector<const Fixture*>& set, const Tally& t, F&& one)
{
    for (auto _ : state)
        for (const Fixture* f : set) one(*f);
    report(state, t, set.size());
}

void BM_KernelCrvToFaceUv(benchmark::State& state)
{
    const auto set = set_of(static_cast<int>(state.range(0)));
    // Deleting the result is part of the timed work, just as the peer's timing includes releasing
    // its handle.
    time_set(state, set, check_kernel(set, 0), [](const Fixture& f) {
        KV_SPLINE* r = kernel_face(f);
        if (r) kv_delete((KV_OB**)&r);
    });
}

void BM_KernelCrvToSrfUv(benchmark::State& state)
{
    const auto set = set_of(static_cast<int>(state.range(0)));
    time_set(state, set, check_kernel(set, 1), [](const Fixture& f) {
        KV_SPLINE* r = kernel_srf(f);
        if (r) kv_delete((KV_OB**)&r);
    });
}

#ifdef BRONT_HAVE_PEER
Handle(Geom2d_Curve) peer_face(const Fixture& f)
{
    // Curve2d takes the tolerance by reference and may write to it, so it needs a local variable
    // that starts from kTol on each call.
    double tol = kTol;
    return GeomProjLib::Curve2d(f.pxyz, f.pxyz->FirstParameter(), f.pxyz->LastParameter(), f.psrf, tol);
}

Handle(Geom_Curve) peer_srf(const Fixture& f)
{
    // The adaptors are built inside the call and so are part of the peer's time. The deviations
    // that BuildCurve3d reports are not used: its curve is measured by the same sampling as the
    // kernel's.
    Handle(Geom2dAdaptor_Curve) c2 = new Geom2dAdaptor_Curve(f.puv);
    Handle(GeomAdaptor_Surface) s = new GeomAdaptor_Surface(f.psrf);
    Adaptor3d_CurveOnSurface cos(c2, s);
    Handle(Geom_Curve) out;
    double maxdev = 0, avgdev = 0;
    GeomLib::BuildCurve3d(kTol, cos, f.puv->FirstParameter(), f.puv->LastParameter(), out, maxdev,
                          avgdev);
    return out;
}

Tally check_peer(const std::vector<const Fixture*>& set, int dir)
{
    Tally t;
    for (const Fixture* f : set) {
        if (dir == 0) {
            Handle(Geom2d_Curve) c = peer_face(*f);
            if (c.IsNull()) {
                ++t.wrong;
                continue;
            }
            // The peer may return another kind of curve, such as a line. The cast then gives a
            // null handle and the curve is counted as 2 control points.
            Handle(Geom2d_BSplineCurve) b = Handle(Geom2d_BSplineCurve)::DownCast(c);
            add(
                t, *f, 0,
                [&c](double s, double* uv) {
                    const gp_Pnt2d p = c->Value(s);
                    uv[0] = p.X(), uv[1] = p.Y();
                },
                c->FirstParameter(), c->LastParameter(), b.IsNull() ? 2 : b->NbPoles());
        } else {
            Handle(Geom_Curve) c = peer_srf(*f);
            if (c.IsNull()) {
                ++t.wrong;
                continue;
            }
            Handle(Geom_BSplineCurve) b = Handle(Geom_BSplineCurve)::DownCast(c);
            // The peer's curve is sampled over its own parameter range, which need not be that of
            // the source.
            add(
                t, *f, 1,
                [&c](double s, double* X) {
                    const gp_Pnt p = c->Value(s);
                    X[0] = p.X(), X[1] = p.Y(), X[2] = p.Z();
                },
                c->FirstParameter(), c->LastParameter(), b.IsNull() ? 2 : b->NbPoles());
        }
    }
    return t;
}

void BM_PeerCurve2d(benchmark::State& state)
{
    const auto set = set_of(static_cast<int>(state.range(0)));
    time_set(state, set, check_peer(set, 0), [](const Fixture& f) { benchmark::DoNotOptimize(peer_face(f)); });
}

void BM_PeerBuildCurve3d(benchmark::State& state)
{
    const auto set = set_of(static_cast<int>(state.range(0)));
    time_set(state, set, check_peer(set, 1), [](const Fixture& f) { benchmark::DoNotOptimize(peer_srf(f)); });
}

// Medians of alternated runs, fixture by fixture: kernel and peer
// microseconds, peer/kernel and the kernel's control points; then the sums
// and the median of the fixtures' ratios.
void print_ratios()
{
    // The order must match the cases of uv_curve, as the names are looked up by i % 5.
    const char* const kinds[5] = {"iso-line", "diagonal", "circle", "90-degree corner", "2-degree corner"};
    const auto& fx = fixtures();
    for (int dir = 0; dir < 2; ++dir) {
        std::printf("%s (peer/kernel, goal >= 2):\n",
                    dir == 0 ? "kv_crv_to_face_uv against Curve2d" : "kv_crv_to_srf_uv against BuildCurve3d");
        double sum[2] = {0, 0};
        std::vector<double> ratios;
        for (size_t i = 0; i < fx.size(); ++i) {
            const Fixture& f = fx[i];
            auto kernel = [&f, dir] {
                KV_SPLINE* r = dir == 0 ? kernel_face(f) : kernel_srf(f);
                if (r) kv_delete((KV_OB**)&r);
            };
            auto peer = [&f, dir] {
                if (dir == 0)
                    benchmark::DoNotOptimize(peer_face(f));
                else
                    benchmark::DoNotOptimize(peer_srf(f));
            };
            const auto [k, p] = bench::interleaved_ms(dir == 0 ? 15 : 61, kernel, peer);
            // The timed runs discard their curves, so one more conversion outside the timing
            // supplies the number of control points; a failed one prints 0.
            KV_SPLINE* r = dir == 0 ? kernel_face(f) : kernel_srf(f);
            const int cps = r ? r->n + r->m : 0;
            if (r) kv_delete((KV_OB**)&r);
            std::printf("  %-8s %-16s kernel %9.1f us  peer %9.1f us  %6.2fx  %3d control points\n",
                        kSurfaceNames[i / 5], kinds[i % 5], 1e3 * k, 1e3 * p, p / k, cps);
            sum[0] += k;
            sum[1] += p;
            ratios.push_back(p / k);
        }
        // The ratio of the sums is ruled by the slowest fixtures, while the median gives each the
        // same weight. Kernel times of 1, 0.01 and 0.01 ms against 1, 0.04 and 0.05 ms give 1.07x
        // by the sums but a median of 4x.
        std::printf("  all: kernel %.3f ms  peer %.3f ms  %.2fx; median of the fixtures' ratios %.2fx\n", sum[0],
                    sum[1], sum[1] / sum[0], bench::median(ratios));
    }
}
#endif

// Kernel and peer alternate, surface by surface (arg 4: every fixture).
void register_all()
{
    // The peer's function exists only when BRONT_HAVE_PEER is defined, so its name is passed
    // through BENCH_PEER rather than directly. The listed args are those that set_of understands.
    bench::register_interleaved("BM_KernelCrvToFaceUv", BM_KernelCrvToFaceUv, "BM_PeerCurve2d",
                                BENCH_PEER(BM_PeerCurve2d), {0, 1, 2, 3, 4}, 1, benchmark::kMillisecond);
    bench::register_interleaved("BM_KernelCrvToSrfUv", BM_KernelCrvToSrfUv, "BM_PeerBuildCurve3d",
                                BENCH_PEER(BM_PeerBuildCurve3d), {0, 1, 2, 3, 4}, 1, benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    // Registration has to come before run_main, which can run only the benchmarks it already
    // knows.
    register_all();
    const int rc = bench::run_main(argc, argv);
#ifdef BRONT_HAVE_PEER
    // The ratios need the peer, and they are printed only after a run that ended without an error.
    if (rc == 0) print_ratios();
#endif
    return rc;
}
