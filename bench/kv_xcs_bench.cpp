// kv_xcs_bench.cpp - the curve-surface driver (kv_x_cs_eps) against the
// peer kernel's curve-surface intersector (GeomAPI_IntCS) on the same
// cases, in one run, interleaved.  Before any timing both sides' answers
// are compared with a truth of their own: the sign changes of the
// surface's signed function (implicit for the plane, sphere, torus and the
// rational sphere net; z less the height field's z for the bicubic)
// sampled densely along the curve and refined by bisection.  Wrong answers
// are counted in each side's label.
//
// Surfaces: a plane patch, a sphere and a torus (the kernel's analytic
// surfaces, the peer's elementary ones), a bicubic height field of 6 x 6
// spans and a rational net of a sphere (both by subdivision; the peer gets
// the same poles, weights and knots).  Curves: lines, circles and cubic
// splines of 4 spans crossing them.  Also the kernel's second call on a
// net with its trees kept.  eps 1e-6; items per second are pairs.
#include "interleave.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_patch_tree.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/curve/kv_bs_tree.h"
#include "kv/intersect/curve/kv_x_cs_eps.h"
#include "kv/intersect/curve/kv_xcs_pts.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#ifdef BRONT_HAVE_PEER
#include <GeomAPI_IntCS.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#endif

namespace {

// Passed to the kernel in each header. The peer's intersector is built from the curve and surface
// alone, and answers are compared at the looser 1e-5.
constexpr double kEps = 1e-6;
using Vec = std::vector<double>;

// A net: distinct knots and multiplicities per direction (the peer's
// form), poles u fastest, weights (empty when polynomial).
struct NET {
    // Degrees in u and v. The pole count is not stored but follows from the knots: multiplicities
    // 4, 1, 1, 1, 1, 1, 4 at degree 3 sum to 13, and 13 - 3 - 1 gives 9 poles.
    int mu, mv;
    Vec ku, kv;
    std::vector<int> mult_u, mult_v;
    // Poles are plain x, y, z, not multiplied by their weights; w, when filled, has one entry per
    // pole in the same order.
    Vec pts, w;
};

// The kernel's shortened knot vector (end knots m times, not m + 1).
Vec shortened(const Vec& k, const std::vector<int>& mult, int m)
{
    Vec out;
    for (size_t i = 0; i < k.size(); ++i) {
        // Only the two end knots are cut down to m; interior multiplicities pass unchanged. Knots
        // 0..6 of degree 3 with ends of 4 give 3 + 5 + 3 = 11 values.
        const int n = (i == 0 || i + 1 == k.size()) ? m : mult[i];
        for (int j = 0; j < n; ++j) out.push_back(k[i]);
    }
    return out;
}

// Builds the kernel surface from the same NET that peer_net reads, so both sides intersect
// identical geometry.
KV_SURFACE* kernel_net(const NET& d)
{
    const Vec su = shortened(d.ku, d.mult_u, d.mu), sv = shortened(d.kv, d.mult_v, d.mv);
    // Counts spans between knots, zero-length ones at repeated knots included, so that spans +
    // degree is the pole count. Height net: 11 - 6 + 1 = 6 spans, 9 poles. Sphere net in u: 10 - 4
    // + 1 = 7 spans, 9 poles, although it has only 4 distinct intervals.
    const int nu = static_cast<int>(su.size()) - 2 * d.mu + 1;
    const int nv = static_cast<int>(sv.size()) - 2 * d.mv + 1;
    Vec pts;
    const size_t np = d.pts.size() / 3;
    for (size_t i = 0; i < np; ++i) {
        pts.insert(pts.end(), {d.pts[3 * i], d.pts[3 * i + 1], d.pts[3 * i + 2]});
        // Weights are interleaved as a fourth value after each pole, so the stride of pts is 4 for
        // a rational net and 3 otherwise; the flag in the call below must agree with this.
        if (!d.w.empty()) pts.push_back(d.w[i]);
    }
    int st = 0;
    return kv_bld_srf_data(d.mu, nu, su.data(), d.mv, nv, sv.data(), 0, 0, pts.data(), 3,
                           d.w.empty() ? 0 : 1, &st);
}

// A bicubic graph z = f(x, y) over [0, spans] squared. Since x equals u and y equals v, signed_fn
// can find the surface point below any X without a projection; changing the x or y of the poles
// would break that.
NET height_net(int spans)
{
    NET d{3, 3, {}, {}, {}, {}, {}, {}};
    for (int i = 0; i <= spans; ++i) {
        d.ku.push_back(i);
        d.mult_u.push_back(i == 0 || i == spans ? 4 : 1);
    }
    d.kv = d.ku;
    d.mult_v = d.mult_u;
    const Vec sk = shortened(d.ku, d.mult_u, 3);
    Vec g;  // Greville abscissae: x = u, y = v on the net
    // Averages three successive values of the shortened vector. For 6 spans the result is 0, 1/3,
    // 1, 2, 3, 4, 5, 17/3, 6.
    for (int i = 0; i < spans + 3; ++i) g.push_back((sk[i] + sk[i + 1] + sk[i + 2]) / 3);
    for (size_t j = 0; j < g.size(); ++j)
        for (size_t i = 0; i < g.size(); ++i)
            d.pts.insert(d.pts.end(), {g[i], g[j], std::sin(0.9 * i + 0.4) * std::cos(0.6 * j)});
    return d;
}

// Sphere as a tensor product: a nine-pole quadratic circle in u, swept along a five-pole half
// circle in v from the south pole to the north. The first and last rows have zero radius, so their
// nine poles coincide.
NET sphere_net(double r)
{
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
    const double hr[5] = {0, 1, 1, 1, 0}, hz[5] = {-1, -1, 0, 1, 1}, hw[5] = {1, s, 1, s, 1};
    NET d{2, 2, {0, 1, 2, 3, 4}, {0, 1, 2}, {3, 2, 2, 2, 3}, {3, 2, 3}, {}, {}};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            d.pts.insert(d.pts.end(), {r * hr[j] * cx[i], r * hr[j] * cy[i], r * hz[j]});
            // The weight of a product pole is the product of both weights. For i = 1, j = 1 the
            // pole is (r, r, -r) with weight s * s = 0.5.
            d.w.push_back(cw[i] * hw[j]);
        }
    return d;
}

// The order matters: sets() casts loop indices to these enums and uses the same indices for its
// name tables, and make_set derives its seeds from them.
enum SrfKind { PLANE, SPHERE, TORUS, BICUBIC, RATIONAL };
enum CrvKind { LINE, CIRCLE, CUBIC };

// Zero on the surface, with opposite signs on its two sides. The radii 2, 3 and 1 are written out
// here and must match the surfaces made in make_set. The patch limits of the plane are not tested,
// which works because make_case keeps its curves inside them.
double signed_fn(SrfKind s, KV_SURFACE* srf, const double* X)
{
    switch (s) {
    case PLANE: return X[2];
    case SPHERE:
    case RATIONAL: return std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]) - 2;
    case TORUS: return std::hypot(std::hypot(X[0], X[1]) - 3, X[2]) - 1;
    default: {
        double S[3];
        // Uses x and y directly as u and v, which holds only for the net of height_net. The curves
        // made for it stay within 0.5 to 5.5 in x and y, inside the domain 0 to 6.
        kv_eval_srf_pt(X[0], X[1], srf, S);
        return X[2] - S[2];
    }
    }
}

// One curve and its expected points. Besides the kernel curve it keeps the defining data, from
// which peer_curve rebuilds the same shape; which fields are filled tells the kind: c0 for a line,
// a positive radius for a circle, otherwise poles.
struct CASE {
    KV_CURVE* crv = nullptr;
    Vec truth;  // points, 3 each
    Vec c0, c1;    // line ends
    Vec centre, normal;
    double radius = 0;
    Vec poles;     // cubic, 7 poles
};

struct Set {
    // Not owned: the text has to outlive the set, which sets() ensures with a static buffer.
    const char* name;
    SrfKind skind;
    KV_SURFACE* srf = nullptr;
    std::vector<CASE> cases;
    int kernel_wrong = 0, peer_wrong = 0, disagree = 0;
    // One slot per case, null until a call with kept trees receives its address. make_set sizes
    // both vectors to the cases, so the index k is valid in all of them.
    std::vector<KV_BS_TREE*> ctrees;
    std::vector<KV_PATCH_NODE*> ptrees;
#ifdef BRONT_HAVE_PEER
    Handle(Geom_Surface) psrf;
    std::vector<Handle(Geom_Curve)> pcrv;
#endif

    // The points go into out (cleared first; the timed loops pass one
    // buffer for every call, so that neither side's time holds a vector's
    // growth).
    const Vec& kernel(size_t k, bool kept, Vec& out)
    {
        out.clear();
        KV_XCS_HEADER* h = kv_bld_xcs_header(cases[k].crv, srf, kEps, nullptr);
        int st = 0;
        if (kept)
            kv_x_cs_eps_tree(h, &st, &ctrees[k], &ptrees[k]);
        else
            kv_x_cs_eps(h, &st);
        // The result list may be closed into a ring, so the walk ends either at null or on coming
        // back to the head. The coordinates are copied out before the header is freed.
        for (KV_CSXD* x = h->csxd0; x; x = x->next == h->csxd0 ? nullptr : x->next)
            out.insert(out.end(), x->C, x->C + 3);
        kv_free_xcs_header(&h);
        return out;
    }
    Vec kernel(size_t k, bool kept)
    {
        Vec out;
        kernel(k, kept, out);
        return out;
    }
#ifdef BRONT_HAVE_PEER
    const Vec& peer(size_t k, Vec& out) const
    {
        out.clear();
        GeomAPI_IntCS x(pcrv[k], psrf);
        // A failed intersection returns no points, so it counts as wrong wherever the truth has
        // some.
        if (!x.IsDone()) return out;
        for (int i = 1; i <= x.NbPoints(); ++i) {
            const gp_Pnt P = x.Point(i);
            out.insert(out.end(), {P.X(), P.Y(), P.Z()});
        }
        return out;
    }
    Vec peer(size_t k) const
    {
        Vec out;
        peer(k, out);
        return out;
    }
#endif
};

// True when each point of from has some point of by within 1e-5. An empty from is covered by
// anything, and one point may serve several, so repeated points do no harm.
bool covered(const Vec& from, const Vec& by)
{
    for (size_t i = 0; i < from.size(); i += 3) {
        bool hit = false;
        for (size_t j = 0; j < by.size() && !hit; j += 3)
            hit = std::hypot(from[i] - by[j], from[i + 1] - by[j + 1], from[i + 2] - by[j + 2]) < 1e-5;
        if (!hit) return false;
    }
    return true;
}

bool agrees(const Vec& a, const Vec& b)
{
    // Both directions are needed: the first rejects extra points, the second rejects missing ones.
    // Two empty lists agree.
    return covered(a, b) && covered(b, a);
}

// Finds crossings by stepping through 4000 equal parameter intervals and bisecting those where
// signed_fn changes sign. It uses neither intersector, but does rely on the kernel's evaluation of
// the curve and, for the height field, of the surface.
Vec truth_of(SrfKind s, KV_SURFACE* srf, KV_CURVE* c)
{
    double d[2];
    kv_domain(c, d);
    const int n = 4000;
    auto g = [&](double t) {
        double X[3];
        kv_eval1_0(t, c, X);
        return signed_fn(s, srf, X);
    };
    Vec out;
    double ta = d[0], ga = g(ta);
    for (int i = 1; i <= n; ++i) {
        const double tb = d[0] + (d[1] - d[0]) * i / n, gb = g(tb);
        // A value of exactly zero counts as positive, so samples -1, 0, 1 give one crossing rather
        // than two.
        if ((ga < 0) != (gb < 0)) {
            double a = ta, b = tb;
            for (int k = 0; k < 60; ++k) {
                const double m = 0.5 * (a + b);
                ((g(m) < 0) == (ga < 0) ? a : b) = m;
            }
            double X[3];
            kv_eval1_0(0.5 * (a + b), c, X);
            out.insert(out.end(), X, X + 3);
        }
        ta = tb;
        ga = gb;
    }
    return out;
}

// Draws one random curve of kind k. The draws come from the shared generator in a fixed order, so
// adding or reordering one changes every later case of the set.
CASE make_case(std::mt19937& g, SrfKind s, CrvKind k)
{
    std::uniform_real_distribution<double> u(-1, 1);
    // Where the curves go: around the origin, or over the height field.
    const double cx = s == BICUBIC ? 3 : 0, cz = 0, span = s == BICUBIC ? 2.5 : (s == TORUS ? 4 : 3);
    CASE c;
    switch (k) {
    case LINE: {
        c.c0 = {cx + span * u(g), cx + span * u(g), cz - 2.5};
        c.c1 = {cx + span * u(g), cx + span * u(g), cz + 2.5};
        // Away from the height field the ends are mirrored, so the line passes through the origin:
        // it meets the plane there, and it crosses the sphere of radius 2 twice because its ends
        // lie at least 2.5 from the centre.
        if (s != BICUBIC) c.c1[0] = -c.c0[0], c.c1[1] = -c.c0[1];
        c.crv = kv_crv_line_t(0, 1, c.c0.data(), c.c1.data(), 3);
        break;
    }
    case CIRCLE: {
        c.centre = {cx + 0.5 * u(g), cx + 0.5 * u(g), cz + 0.3 * u(g)};
        c.normal = {0.6 * u(g), 0.6 * u(g), 1};
        c.radius = s == BICUBIC ? 1.5 + 0.5 * u(g) : (s == TORUS ? 2.6 : 1.8) + 0.4 * u(g);
        // Stands the circle nearly upright. With the normal above it could lie almost parallel to
        // z = 0 and miss it; now its height reaches at least 1.3 either side of a centre at most
        // 0.3 from the plane.
        if (s == PLANE) c.normal = {1, 0.3 * u(g), 0.2};
        const double S[3] = {c.centre[0] + 1, c.centre[1], c.centre[2] + 0.1};
        c.crv = kv_crv_from_bs(kv_bs_arc(c.centre.data(), c.normal.data(), c.radius, S, 0,
                                         2 * M_PI, 3));
        break;
    }
    default: {
        // Degree 3 with 4 spans gives the 7 poles filled below. peer_curve writes the same degree
        // and pole count out by hand, so they have to change together.
        KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, KV_BS_GENERAL, 3, 4, 0, 0, 1);
        KV_NODE* x = bs->node0;
        for (int i = 0; i < 7; ++i, x = x->next) {
            const double p[3] = {cx + span * u(g), cx + span * u(g), cz + 2.5 * u(g)};
            c.poles.insert(c.poles.end(), p, p + 3);
            for (int d = 0; d < 3; ++d) x->Pw[d] = p[d];
        }
        // The box depends on the poles, so it is set only after they are all written.
        kv_bs_set_box(bs);
        c.crv = kv_crv_from_bs(bs);
        break;
    }
    }
    return c;
}

#ifdef BRONT_HAVE_PEER
Handle(Geom_Surface) peer_net(const NET& d)
{
    // Shortened knot count less degree plus 1 gives the poles per direction: 11 - 3 + 1 = 9. The
    // peer itself is handed the full multiplicities, not the shortened ones.
    const int cu = static_cast<int>(shortened(d.ku, d.mult_u, d.mu).size()) - d.mu + 1;
    const int cv = static_cast<int>(shortened(d.kv, d.mult_v, d.mv).size()) - d.mv + 1;
    TColgp_Array2OfPnt P(1, cu, 1, cv);
    TColStd_Array2OfReal W(1, cu, 1, cv);
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i) {
            // Poles are stored with u fastest, so row j starts at j * cu; the peer's arrays count
            // from 1.
            const size_t q = static_cast<size_t>(j * cu + i);
            P(i + 1, j + 1) = gp_Pnt(d.pts[3 * q], d.pts[3 * q + 1], d.pts[3 * q + 2]);
            W(i + 1, j + 1) = d.w.empty() ? 1.0 : d.w[q];
        }
    auto arr = [](const Vec& v) {
        TColStd_Array1OfReal a(1, static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
        return a;
    };
    auto iarr = [](const std::vector<int>& v) {
        TColStd_Array1OfInteger a(1, static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
        return a;
    };
    return new Geom_BSplineSurface(P, W, arr(d.ku), arr(d.kv), iarr(d.mult_u), iarr(d.mult_v),
                                   d.mu, d.mv);
}

Handle(Geom_Curve) peer_curve(const CASE& c)
{
    if (!c.c0.empty()) {
        const gp_Pnt A(c.c0[0], c.c0[1], c.c0[2]), B(c.c1[0], c.c1[1], c.c1[2]);
        // The peer's line is parametrised by length, the kernel's from 0 to 1. This is harmless,
        // as only points in space are compared, never parameters.
        return new Geom_TrimmedCurve(new Geom_Line(A, gp_Dir(gp_Vec(A, B))), 0, A.Distance(B));
    }
    if (c.radius > 0) {
        const gp_Ax2 ax(gp_Pnt(c.centre[0], c.centre[1], c.centre[2]),
                        gp_Dir(c.normal[0], c.normal[1], c.normal[2]));
        // The axis system is given no x direction, so the circle may start elsewhere than the
        // kernel's; the full circle is the same set of points.
        return new Geom_Circle(ax, c.radius);
    }
    TColgp_Array1OfPnt P(1, 7);
    for (int i = 0; i < 7; ++i) P(i + 1) = gp_Pnt(c.poles[3 * i], c.poles[3 * i + 1], c.poles[3 * i + 2]);
    TColStd_Array1OfReal k(1, 5);
    TColStd_Array1OfInteger m(1, 5);
    // Knots 0 to 4, with multiplicity 4 at the ends and 1 inside: 4 + 3 + 4 = 11 = 7 poles +
    // degree + 1.
    for (int i = 0; i < 5; ++i) k(i + 1) = i, m(i + 1) = (i == 0 || i == 4) ? 4 : 1;
    return new Geom_BSplineCurve(P, k, m, 3);
}
#endif

// Builds the surface for both sides, then the curves with their truth, and last runs each side
// once per case to count wrong answers. The surface must come first because truth_of evaluates it.
Set make_set(const char* name, SrfKind s, CrvKind k, int count)
{
    Set set;
    set.name = name;
    set.skind = s;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, A[3] = {-4, -4, 0}, B[3] = {4, -4, 0},
                 C[3] = {-4, 4, 0};
    int st = 0;
    NET net;
    switch (s) {
    case PLANE: set.srf = kv_srf_plane_3pt(A, B, C); break;
    case SPHERE: set.srf = kv_srf_sphere(O, 2, &st); break;
    case TORUS: set.srf = kv_srf_torus(O, Z, 3, 1, &st); break;
    case BICUBIC: net = height_net(6); set.srf = kernel_net(net); break;
    default: net = sphere_net(2); set.srf = kernel_net(net); break;
    }
#ifdef BRONT_HAVE_PEER
    const gp_Ax3 ax(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
    switch (s) {
    case PLANE: set.psrf = new Geom_RectangularTrimmedSurface(new Geom_Plane(ax), -4.0, 4.0, -4.0, 4.0); break;
    case SPHERE: set.psrf = new Geom_SphericalSurface(ax, 2); break;
    case TORUS: set.psrf = new Geom_ToroidalSurface(ax, 3, 1); break;
    default: set.psrf = peer_net(net); break;
    }
#endif
    // A separate fixed seed for each set: torus with cubics gets 76 + 20 + 2 = 98, so a set does
    // not depend on which others are built.
    std::mt19937 g(76 + 10 * s + k);
    for (int i = 0; i < count; ++i) {
        CASE c = make_case(g, s, k);
        c.truth = truth_of(s, set.srf, c.crv);
#ifdef BRONT_HAVE_PEER
        set.pcrv.push_back(peer_curve(c));
#endif
        set.cases.push_back(c);
    }
    set.ctrees.assign(set.cases.size(), nullptr);
    set.ptrees.assign(set.cases.size(), nullptr);
    for (size_t i = 0; i < set.cases.size(); ++i) {
        const Vec kp = set.kernel(i, false);
        set.kernel_wrong += !agrees(kp, set.cases[i].truth);
#ifdef BRONT_HAVE_PEER
        const Vec pp = set.peer(i);
        set.peer_wrong += !agrees(pp, set.cases[i].truth);
        // Compares the two sides directly, without the truth; stays 0 when there is no peer.
        set.disagree += !agrees(kp, pp);
#endif
    }
    return set;
}

std::vector<Set>& sets()
{
    // Built once, on the first call, and shared by all benchmarks. That call comes before the
    // timed loop, so building and checking are not measured. kv_init runs ahead of any kernel
    // object.
    static std::vector<Set> all = [] {
        kv_init();
        std::vector<Set> v;
        const char* sn[5] = {"plane", "sphere", "torus", "bicubic net", "rational net"};
        const char* cn[3] = {"lines", "circles", "cubics"};
        static char names[15][48];
        for (int s = 0; s < 5; ++s)
            for (int k = 0; k < 3; ++k) {
                // A set's index is 3 * surface + curve: index 10 is circles x bicubic net.
                std::snprintf(names[3 * s + k], sizeof names[0], "%s x %s", cn[k], sn[s]);
                v.push_back(make_set(names[3 * s + k], SrfKind(s), CrvKind(k), 50));
            }
        return v;
    }();
    return all;
}

void label(benchmark::State& state, const Set& s, int wrong)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s, %d wrong, %d disagree", s.name, wrong, s.disagree);
    state.SetLabel(text);
}

void BM_KernelXcs(benchmark::State& state)
{
    Set& s = sets()[static_cast<size_t>(state.range(0))];
    label(state, s, s.kernel_wrong);
    Vec out;
    // Room for 21 points, so the usual call does not allocate for out.
    out.reserve(64);
    for (auto _ : state)
        for (size_t k = 0; k < s.cases.size(); ++k) benchmark::DoNotOptimize(s.kernel(k, false, out).data());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.cases.size()));
}

// Second and later calls: the trees stay in the slots.
void BM_KernelXcsKept(benchmark::State& state)
{
    Set& s = sets()[static_cast<size_t>(state.range(0))];
    // The wrong count shown comes from the check in make_set, which runs without kept trees.
    label(state, s, s.kernel_wrong);
    Vec out;
    out.reserve(64);
    // An untimed pass fills the slots of each case, so the loop below measures only calls that
    // find them already filled.
    for (size_t k = 0; k < s.cases.size(); ++k) s.kernel(k, true, out);
    for (auto _ : state)
        for (size_t k = 0; k < s.cases.size(); ++k) benchmark::DoNotOptimize(s.kernel(k, true, out).data());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.cases.size()));
}

#ifdef BRONT_HAVE_PEER
void BM_PeerIntCS(benchmark::State& state)
{
    Set& s = sets()[static_cast<size_t>(state.range(0))];
    label(state, s, s.peer_wrong);
    Vec out;
    out.reserve(64);
    for (auto _ : state)
        for (size_t k = 0; k < s.cases.size(); ++k) benchmark::DoNotOptimize(s.peer(k, out).data());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.cases.size()));
}
#endif

// Interleaved per set: kernel, peer, kernel, peer; kept trees on the nets.
void register_all()
{
    // The 15 must equal the number of sets that sets() builds, since the argument is used as an
    // index there without a check.
    for (int set = 0; set < 15; ++set) {
        for (int rep = 0; rep < 2; ++rep) {
            benchmark::RegisterBenchmark("BM_KernelXcs", BM_KernelXcs)->Arg(set)->Unit(benchmark::kMicrosecond);
#ifdef BRONT_HAVE_PEER
            benchmark::RegisterBenchmark("BM_PeerIntCS", BM_PeerIntCS)->Arg(set)->Unit(benchmark::kMicrosecond);
#endif
        }
        // Indices 9 to 14 are the bicubic and rational nets, the sets solved by subdivision.
        if (set >= 9)
            benchmark::RegisterBenchmark("BM_KernelXcsKept", BM_KernelXcsKept)
                ->Arg(set)
                ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    return bench::run_main(argc, argv);
}
