// kv_te_closest_bench.cpp - speed of the trimmed-edge local searches
// (nearest point to a point, closest points to another edge and to a
// surface) and of the edge-against-face-boundary test against the peer
// kernel's local extrema and edge-edge intersector, in the same run,
// interleaved, when the peer is installed (BRONT_HAVE_PEER).
//
// Shapes: a bicubic patch over [0, 1]^2 with x = u, y = v (its v = 0.5
// iso-curve is the cubic edge), lines across it; planar polygons of 4 and
// 40 straight edges crossed by a line and by a planar cubic.  Both sides
// start from the same parameters; wrong answers are counted against dense
// sampling (distances) and closed forms (crossings) before any timing.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "interleave.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/locate/kv_te_closest.h"
#include "kv/eval/locate/kv_x_te_bnd.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <Extrema_GenLocateExtCS.hxx>
#include <Extrema_LocateExtCC.hxx>
#include <Extrema_LocateExtPC.hxx>
#include <Extrema_POnCurv.hxx>
#include <Extrema_POnSurf.hxx>
#include <GC_MakeSegment.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Curve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <IntTools_CommonPrt.hxx>
#include <IntTools_EdgeEdge.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopoDS_Edge.hxx>
#endif

namespace {

// amp > 0: x = u, y = v, z wavy; amp = 0: a flat patch over [-3, 3]^2
// whose y waves with u (its iso-curves at fixed v are planar cubics).
std::vector<double> patch_points(double amp)
{
    // Poles are stored row by row with c running fastest, so pole (r, c) starts at index 3 * (4 *
    // r + c); peer_patch unpacks the array by the same rule.
    std::vector<double> p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // With amp above zero the x and y poles sit at thirds, and a cubic Bezier with evenly
            // spaced poles reproduces a straight line exactly. That makes x = u and y = v hold to
            // rounding, which the bisection in build_cases relies on. Pole (r = 1, c = 2), for
            // example, is (2/3, 1/3, amp * sin 3).
            if (amp > 0)
                p.insert(p.end(), {c / 3.0, r / 3.0, amp * std::sin(c + r)});
            else
                p.insert(p.end(), {-3 + 2.0 * c, -3 + 2.0 * r + 1.5 * std::sin(2.0 * c), 0});
        }
    return p;
}

// Feeds the same poles to the kernel that peer_patch gives the peer, so both sides work on the
// same surface.
KV_SURFACE* kernel_patch(double amp)
{
    int status = 0;
    const std::vector<double> pts = patch_points(amp);
    return kv_bld_srf_data(3, 1, nullptr, 3, 1, nullptr, 0, 0, pts.data(), 3, 0, &status);
}

// Wraps a curve as an edge that belongs to no ring and has no p-curve: the first argument and the
// p-curve slot, both filled in poly_face, are null here. The curve gets its box before the edge is
// built around it.
KV_TEDGE* loose(KV_OB* c)
{
    kv_obj_box(c);
    return kv_bld_tedge(nullptr, nullptr, nullptr, c, 0, 0, -1, 1, nullptr, 0, nullptr);
}

double dist3(const double* a, const double* b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The smallest of f over [a, b]: samples, then golden sections.
template <class F> double min_of(F f, double a, double b, double* at)
{
    // The scan picks the lowest of 2001 evenly spaced samples, so the golden sections start in the
    // valley of the overall minimum and not in some other local one. The strict comparison keeps
    // the first of equal samples.
    const int n = 2000;
    int k = 0;
    for (int i = 1; i <= n; ++i)
        if (f(a + (b - a) * i / n) < f(a + (b - a) * k / n)) k = i;
    // The bracket is one sample step either side of the best sample, cut off at the ends of the
    // range: k = 0 gives [a, a + (b - a) / 2000], and f is never called outside [a, b].
    double lo = a + (b - a) * std::max(0, k - 1) / n, hi = a + (b - a) * std::min(n, k + 1) / n;
    const double g = (std::sqrt(5.0) - 1) / 2;
    // Each round keeps about 0.618 of the bracket, so 100 rounds shrink it by a factor near 1e-21
    // and the ends meet to within rounding.
    for (int it = 0; it < 100; ++it) {
        // If f is lower at x1, the minimum cannot lie beyond x2 and hi moves there; otherwise lo
        // moves up to x1. This holds only while f has a single valley inside the bracket.
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        (f(x1) < f(x2) ? hi : lo) = f(x1) < f(x2) ? x2 : x1;
    }
    // The position is optional; pass null when only the smallest value is wanted.
    if (at) *at = 0.5 * (lo + hi);
    return f(0.5 * (lo + hi));
}

// The patch, its v = 0.5 iso-curve and the edge around that curve are shared by the truth
// calculations and the timed kernel calls. build_cases sets them, so it must run before anything
// else here uses them.
KV_SURFACE* g_patch = nullptr;
KV_OB* g_cubic = nullptr;
KV_TEDGE* g_cubic_te = nullptr;

// Cases: a point and a start on the cubic; a line (ends) and starts; a
// line crossing the patch and starts.
struct PtCase {
    // P is the query point, t0 the start parameter on the cubic that both sides receive, and truth
    // the smallest distance from P to the cubic.
    double P[3], t0, truth;
};
struct LineCase {
    // The line runs from a to b over [0, 1]. s0 is the start on the cubic and t0 the start on the
    // line, and truth is the smallest distance between the two.
    double a[3], b[3], s0, t0, truth;
    KV_TEDGE* te;
};
struct SrfCase {
    // X is the point where the line pierces the patch. The smallest distance there is zero, so
    // answers are checked against X itself and no truth distance is stored.
    double a[3], b[3], t0, uv0[2], X[3];
    KV_TEDGE* te;
};
std::vector<PtCase> g_pt;
std::vector<LineCase> g_ln;
std::vector<SrfCase> g_sf;

// Uses plain curve evaluation and none of the closest-point searches, so the truth built from it
// does not depend on the code being measured.
double cubic_dist(const double* P, double t)
{
    double X[3];
    kv_eval_crv_pt(t, g_cubic, X);
    return dist3(X, P);
}

// Sets up the kernel geometry first and then fills the three case lists. Each case carries its own
// starts and expected answer, so nothing needs to be worked out while timing.
void build_cases()
{
    g_patch = kernel_patch(0.2);
    // Direction 2 fixes v, so the curve runs along u over [0, 1] and lies in the plane y = 0.5.
    g_cubic = kv_iso_crv((KV_OB*)g_patch, 0.5, 2);
    g_cubic_te = loose(g_cubic);
    for (int k = 0; k < 200; ++k) {
        // The parameters stay between 0.052 and 0.948, and the start shift of at most 0.03 still
        // leaves t0 inside [0, 1].
        const double t = 0.05 + 0.9 * (k + 0.5) / 200;
        double X[3];
        kv_eval_crv_pt(t, g_cubic, X);
        // The point is pushed off the curve in all three coordinates, so its foot is near t but
        // not at t. The expected distance therefore has to be searched for.
        PtCase c{{X[0] + 0.03 * std::sin(3.1 * k), X[1] + 0.05 * std::cos(1.7 * k), X[2] + 0.04}, t + 0.03 * std::sin(k), 0};
        c.truth = min_of([&](double x) { return cubic_dist(c.P, x); }, 0, 1, nullptr);
        g_pt.push_back(c);
    }
    for (int k = 0; k < 100; ++k) {
        const double t = 0.1 + 0.8 * (k + 0.5) / 100;
        double X[3];
        kv_eval_crv_pt(t, g_cubic, X);
        // The line passes 0.1 above the curve point at its own parameter 0.5. With dy = 1 it cuts
        // through the plane y = 0.5 that holds the cubic, so the two are never close to parallel
        // and the nearest pair is well defined.
        const double dx = 0.3 * std::sin(2.3 * k), dy = 1, dz = 0.2 * std::cos(1.1 * k);
        LineCase c{{X[0] - dx, X[1] - dy, X[2] + 0.1 - dz}, {X[0] + dx, X[1] + dy, X[2] + 0.1 + dz}, t + 0.02, 0.52, 0,
                   nullptr};
        c.te = loose((KV_OB*)kv_crv_line_t(0, 1, c.a, c.b, 3));
        // Distance from a point of the cubic to the line, with the line's parameter solved
        // directly by projection. This turns the two-parameter search into a one-parameter one
        // that min_of can handle. q needs no clamping, because the cubic projects onto the middle
        // part of each line, well short of its ends.
        auto ld = [&](double s) {
            double P[3];
            kv_eval_crv_pt(s, g_cubic, P);
            const double d[3] = {c.b[0] - c.a[0], c.b[1] - c.a[1], c.b[2] - c.a[2]};
            const double w[3] = {P[0] - c.a[0], P[1] - c.a[1], P[2] - c.a[2]};
            const double q = (w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            return std::hypot(w[0] - q * d[0], w[1] - q * d[1], w[2] - q * d[2]);
        };
        c.truth = min_of(ld, 0, 1, nullptr);
        g_ln.push_back(c);
    }
    for (int k = 0; k < 100; ++k) {
        // 37 has no common factor with 100, so k * 37 mod 100 visits each residue once and the
        // points spread over the patch instead of lining up on its diagonal. For k = 1 the point
        // is x = 0.4, y = 0.112.
        const double x = 0.1 + 0.8 * ((k * 37) % 100 + 0.5) / 100, y = 0.1 + 0.8 * (k + 0.5) / 100;
        // The line climbs from z = -1 to z = 1 while the patch stays within 0.2 of zero, so the
        // height above the patch is negative at the start and positive at the end, as the
        // bisection needs.
        SrfCase c{{x - 0.05, y - 0.03, -1}, {x + 0.05, y + 0.03, 1}, 0, {0, 0}, {0, 0, 0}, nullptr};
        c.te = loose((KV_OB*)kv_crv_line_t(0, 1, c.a, c.b, 3));
        // The crossing by bisection on the height above the patch.
        auto h = [&](double t, double* L) {
            for (int i = 0; i < 3; ++i) L[i] = c.a[i] + t * (c.b[i] - c.a[i]);
            double S[3];
            // The x and y of the line point serve directly as u and v, which is valid only because
            // this patch has x = u and y = v.
            kv_eval_srf_pt(L[0], L[1], g_patch, S);
            return L[2] - S[2];
        };
        double lo = 0, hi = 1, L[3];
        // Far more halvings than a double can resolve; once lo and hi are neighbours the remaining
        // rounds change nothing that matters.
        for (int it = 0; it < 200; ++it) {
            const double m = 0.5 * (lo + hi);
            (h(m, L) < 0 ? lo : hi) = m;
        }
        // Called for its side effect: it writes the line point at the final parameter into c.X,
        // and the returned height is dropped.
        h(0.5 * (lo + hi), c.X);
        // The starts are moved off the solution by 0.03 on the line and 0.02 in u and v, so both
        // searches have real steps to take.
        c.t0 = 0.5 * (lo + hi) + 0.03;
        c.uv0[0] = c.X[0] + 0.02;
        c.uv0[1] = c.X[1] - 0.02;
        g_sf.push_back(c);
    }
}

double k_pt(const PtCase& c, double* E)
{
    const double box[2] = {0, 1};
    // t goes in as the start and comes back as the answer. Copying it from the case leaves the
    // case untouched, so repeated timing passes all begin from the same place.
    double t = c.t0;
    int err = 0;
    kv_te_pt_closest(c.P, g_cubic_te, 10, box, &t, E, &err);
    return t;
}

double k_ln(const LineCase& c, double* PA, double* PB)
{
    // s belongs to the cubic and t to the line, matching the order of the two edges in the call;
    // the cubic's parameter is the one returned.
    double s = c.s0, t = c.t0;
    int err = 0;
    kv_te_te_closest(g_cubic_te, c.te, &s, &t, PA, PB, &err);
    return s;
}

double k_sf(const SrfCase& c, double* E, double* S)
{
    // The line and both patch directions run over [0, 1], so the three bounds are the full ranges.
    const double tb[2] = {0, 1}, ub[2] = {0, 1}, vb[2] = {0, 1};
    double t = c.t0, u = c.uv0[0], v = c.uv0[1];
    int err = 0;
    kv_te_srf_closest(c.te, g_patch, 20, tb, ub, vb, &t, &u, &v, E, S, &err);
    return t;
}

// Polygon faces of the plane z = 0 and the edges crossing them.
struct Poly {
    // The vertices are kept as plain x, y positions, not as parameters of the face. peer_build and
    // true_crossings read them in that form, and poly_face does the shift to (u, v).
    std::vector<double> uv;
    KV_FACE* face;
};
std::vector<Poly> g_polys;
// The order is fixed: g_pcross is filled in the same order, and the report names index 0 the line
// and index 1 the cubic.
std::vector<KV_OB*> g_cross;  // a line and a planar cubic
std::vector<KV_TEDGE*> g_cross_te;

KV_FACE* poly_face(const std::vector<double>& uv)
{
    const double P00[3] = {-10, -10, 0}, P10[3] = {10, -10, 0}, P11[3] = {10, 10, 0}, P01[3] = {-10, 10, 0};
    KV_SURFACE* srf = kv_srf_bilinear_4pt(P00, P10, P11, P01);
    KV_TEDGE* first = nullptr;
    const size_t n = uv.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const double* a = &uv[2 * i];
        // The modulo joins the last vertex back to the first, which closes the loop.
        const double* b = &uv[2 * ((i + 1) % n)];
        // The plane's (u, v) over [0, 20]^2 maps to [-10, 10]^2.
        const double pa[2] = {a[0] + 10, a[1] + 10}, pb[2] = {b[0] + 10, b[1] + 10};
        // Vertex (-2, -2) gives the p-curve end (8, 8) and the space point (-2, -2, 0). Both lines
        // run over [0, 1], so equal parameters on the p-curve and the 3-D line mean the same
        // point.
        const double A[3] = {a[0], a[1], 0}, B[3] = {b[0], b[1], 0};
        KV_CURVE* p = kv_crv_line_t(0, 1, pa, pb, 2);
        KV_CURVE* e = kv_crv_line_t(0, 1, A, B, 3);
        kv_obj_box((KV_OB*)p);
        kv_obj_box((KV_OB*)e);
        // The first call gets null and starts the ring; later calls pass the first edge so that
        // the new one joins the same ring.
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, (KV_OB*)e, 0, 0, -1, 1, p, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, nullptr, 0, first);
    // Boxes are filled from the inside out: the curves above, then the boundary, then the face.
    kv_update_box((KV_OB*)bnd);
    KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
    kv_update_box((KV_OB*)f);
    return f;
}

void build_polys()
{
    std::vector<double> sq = {-2, -2, 2, -2, 2, 2, -2, 2};
    std::vector<double> g40;
    for (int i = 0; i < 40; ++i) {
        // The radius alternates between 2.6 and 2.0, so the 40-sided polygon is a star with
        // notches and not a near circle; a curve near its rim can cross several sides.
        const double a = 2 * M_PI * i / 40, r = i % 2 ? 2.0 : 2.6;
        g40.insert(g40.end(), {r * std::cos(a), r * std::sin(a)});
    }
    for (auto* uv : {&sq, &g40}) g_polys.push_back({*uv, poly_face(*uv)});
    // Both ends lie outside both polygons, whose vertices reach at most 2.83 from the origin. On
    // the square the line enters at x = -2, y = -0.433 and leaves at x = 2, y = 0.633, which makes
    // two crossings. peer_build repeats these coordinates and must be kept equal.
    const double a[3] = {-3, -0.7, 0}, b[3] = {3, 0.9, 0};
    g_cross.push_back((KV_OB*)kv_crv_line_t(0, 1, a, b, 3));
    KV_SURFACE* flat = kernel_patch(0);
    g_cross.push_back(kv_iso_crv((KV_OB*)flat, 0.45, 2));
    // The flat patch is needed only to take the iso-curve from it, and the curve goes on being
    // used after the patch is deleted.
    KV_OB* ob = flat;
    kv_delete(&ob);
    for (KV_OB* c : g_cross) g_cross_te.push_back(loose(c));
}

int k_bnd(size_t pi, size_t ci)
{
    KV_TEFXD* ring = nullptr;
    int32_t st = 0, err = 0;
    kv_te_x_bnd(g_cross_te[ci], g_polys[pi].face, kv_tol_dist, &ring, &st, &err);
    int n = 0;
    // The records form a closed ring, so the walk ends when next comes back to the head. A null
    // ring gives zero.
    for (KV_TEFXD* r = ring; r; r = r->next == ring ? nullptr : r->next) ++n;
    // The ring belongs to the caller and is released on each call, so the measured time includes
    // building and freeing the records.
    kv_free_tefxd_ring(&ring);
    return n;
}

void BM_KernelLocal(benchmark::State& state)
{
    // The argument picks the search: 0 point to cubic, 1 cubic to line, anything else line to
    // patch.
    const int which = static_cast<int>(state.range(0));
    double A[3], B[3];
    if (which == 0)
        bench::run_set(state, "point to cubic edge", 0, g_pt.size(), [&](std::size_t k) { return k_pt(g_pt[k], A); });
    else if (which == 1)
        bench::run_set(state, "cubic edge to line edge", 0, g_ln.size(), [&](std::size_t k) { return k_ln(g_ln[k], A, B); });
    else
        bench::run_set(state, "line edge to bicubic", 0, g_sf.size(), [&](std::size_t k) { return k_sf(g_sf[k], A, B); });
}

void BM_KernelBnd(benchmark::State& state)
{
    // The argument is an index into g_polys, where 0 is the square and 1 the star; each set runs
    // both crossing curves against that face.
    const size_t pi = static_cast<size_t>(state.range(0));
    bench::run_set(state, pi ? "40 boundary edges" : "4 boundary edges", 0, g_cross.size(),
                   [&](std::size_t k) { return k_bnd(pi, k); });
}

#ifdef BRONT_HAVE_PEER
// Crossings of a planar curve with a polygon by dense samples of each
// segment's side function (the closed form for the line is the same test).
int true_crossings(KV_OB* crv, const std::vector<double>& uv)
{
    int count = 0;
    const size_t n = uv.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const double* p = &uv[2 * i];
        const double* q = &uv[2 * ((i + 1) % n)];
        double X[3], prev = 0;
        for (int k = 0; k <= 4000; ++k) {
            kv_eval_crv_pt(k / 4000.0, crv, X);
            // The sign tells on which side of the infinite line through p and q the sample lies.
            // For the square's right side, from (2, -2) to (2, 2), it is -4 * (x - 2) and flips as
            // the curve passes x = 2.
            const double side = (q[0] - p[0]) * (X[1] - p[1]) - (q[1] - p[1]) * (X[0] - p[0]);
            // The first sample only sets prev, as there is nothing earlier to compare it with.
            if (k && (side < 0) != (prev < 0)) {
                const double ex = q[0] - p[0], ey = q[1] - p[1];
                // Position of the crossing along the side, from 0 at p to 1 at q, which drops hits
                // on the side's extension. The test line meets the square's right side at y =
                // 0.633, so s is about 0.658 and the hit counts.
                const double s = ((X[0] - p[0]) * ex + (X[1] - p[1]) * ey) / (ex * ex + ey * ey);
                count += s > 0 && s < 1;
            }
            prev = side;
        }
    }
    return count;
}

Handle(Geom_BSplineSurface) peer_patch(double amp)
{
    const std::vector<double> pts = patch_points(amp);
    TColgp_Array2OfPnt poles(1, 4, 1, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The first pole index of the peer is u and starts at 1, so column c becomes the first
            // index and row r the second.
            const size_t k = 3 * static_cast<size_t>(4 * r + c);
            poles.SetValue(c + 1, r + 1, gp_Pnt(pts[k], pts[k + 1], pts[k + 2]));
        }
    TColStd_Array1OfReal knots(1, 2);
    knots.SetValue(1, 0.0);
    knots.SetValue(2, 1.0);
    TColStd_Array1OfInteger mults(1, 2);
    // End knots of multiplicity 4, degree plus one, clamp the cubic to a single Bezier span over
    // [0, 1] in both directions.
    mults.SetValue(1, 4);
    mults.SetValue(2, 4);
    return new Geom_BSplineSurface(poles, knots, knots, mults, mults, 3, 3);
}

Handle(Geom_BSplineSurface) g_ppatch;
Handle(Geom_Curve) g_pcubic;
// Entry k of each list matches entry k of g_ln or g_sf; p_ln and p_sf use one index for both.
std::vector<Handle(Geom_TrimmedCurve)> g_pln, g_psf;
std::vector<TopoDS_Edge> g_pcross;
std::vector<std::vector<TopoDS_Edge>> g_pedges;

// A segment over [0, length] (the kernel's lines run over [0, 1]: starts
// and answers are scaled by the length).
Handle(Geom_TrimmedCurve) segment(const double* a, const double* b)
{
    return GC_MakeSegment(gp_Pnt(a[0], a[1], a[2]), gp_Pnt(b[0], b[1], b[2])).Value();
}

double seg_len(const double* a, const double* b)
{
    return dist3(a, b);
}

// Reads g_ln, g_sf and g_polys, so build_cases and build_polys have to come first.
void peer_build()
{
    g_ppatch = peer_patch(0.2);
    g_pcubic = g_ppatch->VIso(0.5);
    for (const LineCase& c : g_ln) g_pln.push_back(segment(c.a, c.b));
    for (const SrfCase& c : g_sf) g_psf.push_back(segment(c.a, c.b));
    const double a[3] = {-3, -0.7, 0}, b[3] = {3, 0.9, 0};
    g_pcross.push_back(BRepBuilderAPI_MakeEdge(segment(a, b)));
    g_pcross.push_back(BRepBuilderAPI_MakeEdge(peer_patch(0)->VIso(0.45)));
    for (const Poly& p : g_polys) {
        std::vector<TopoDS_Edge> es;
        const size_t n = p.uv.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const double A[3] = {p.uv[2 * i], p.uv[2 * i + 1], 0};
            const double B[3] = {p.uv[2 * ((i + 1) % n)], p.uv[2 * ((i + 1) % n) + 1], 0};
            es.push_back(BRepBuilderAPI_MakeEdge(segment(A, B)));
        }
        g_pedges.push_back(es);
    }
}

double p_pt(const PtCase& c, double* E)
{
    GeomAdaptor_Curve C(g_pcubic);
    Extrema_LocateExtPC x(gp_Pnt(c.P[0], c.P[1], c.P[2]), C, c.t0, 1e-10);
    // Valid parameters here are never negative, so -1 marks a failed search; the caller tests for
    // >= 0 and counts a failure as a wrong answer.
    if (!x.IsDone()) return -1;
    const gp_Pnt P = x.Point().Value();
    E[0] = P.X(), E[1] = P.Y(), E[2] = P.Z();
    return x.Point().Parameter();
}

double p_ln(size_t k, double* PA, double* PB)
{
    const LineCase& c = g_ln[k];
    GeomAdaptor_Curve C1(g_pcubic), C2(g_pln[k]);
    // The start on the line is turned into a length. For k = 0 the line is 2.04 long, so 0.52
    // becomes about 1.06; the cubic needs no scaling.
    Extrema_LocateExtCC x(C1, C2, c.s0, c.t0 * seg_len(c.a, c.b));
    if (!x.IsDone()) return -1;
    Extrema_POnCurv p1, p2;
    x.Point(p1, p2);
    PA[0] = p1.Value().X(), PA[1] = p1.Value().Y(), PA[2] = p1.Value().Z();
    PB[0] = p2.Value().X(), PB[1] = p2.Value().Y(), PB[2] = p2.Value().Z();
    return p1.Parameter();
}

double p_sf(size_t k, double* E, double* S)
{
    const SrfCase& c = g_sf[k];
    GeomAdaptor_Curve C(g_psf[k]);
    GeomAdaptor_Surface G(g_ppatch);
    Extrema_GenLocateExtCS x(C, G, c.t0 * seg_len(c.a, c.b), c.uv0[0], c.uv0[1], 1e-10, 1e-10);
    if (!x.IsDone()) return -1;
    const gp_Pnt P = x.PointOnCurve().Value(), Q = x.PointOnSurface().Value();
    E[0] = P.X(), E[1] = P.Y(), E[2] = P.Z();
    S[0] = Q.X(), S[1] = Q.Y(), S[2] = Q.Z();
    // This is a length along the segment, not a value in [0, 1]; callers use only its sign and the
    // two points.
    return x.PointOnCurve().Parameter();
}

int p_bnd(size_t pi, size_t ci)
{
    int n = 0;
    // The peer side intersects the curve with each boundary edge in turn, where the kernel takes
    // the whole face in one call.
    for (const TopoDS_Edge& e : g_pedges[pi]) {
        IntTools_EdgeEdge ee(g_pcross[ci], e);
        ee.Perform();
        if (!ee.IsDone()) continue;
        const IntTools_SequenceOfCommonPrts& cp = ee.CommonParts();
        // Only common parts of vertex type count as crossings, so a stretch where two edges
        // overlap adds nothing. The sequence is numbered from 1.
        for (int i = 1; i <= cp.Length(); ++i) n += cp(i).Type() == TopAbs_VERTEX;
    }
    return n;
}

void BM_PeerLocal(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    double A[3], B[3];
    if (which == 0)
        bench::run_set(state, "point to cubic", 0, g_pt.size(), [&](std::size_t k) { return p_pt(g_pt[k], A); });
    else if (which == 1)
        bench::run_set(state, "cubic to segment", 0, g_ln.size(), [&](std::size_t k) { return p_ln(k, A, B); });
    else
        bench::run_set(state, "segment to bicubic", 0, g_sf.size(), [&](std::size_t k) { return p_sf(k, A, B); });
}

void BM_PeerBnd(benchmark::State& state)
{
    const size_t pi = static_cast<size_t>(state.range(0));
    bench::run_set(state, pi ? "40 boundary edges" : "4 boundary edges", 0, g_pcross.size(),
                   [&](std::size_t k) { return p_bnd(pi, k); });
}

// Agreement, then interleaved medians.
void compare_and_time()
{
    // wk and wp count wrong kernel and peer answers; wko counts the cases where the kernel is
    // wrong and the peer right.
    int wk = 0, wp = 0, wko = 0;
    for (const PtCase& c : g_pt) {
        double E[3], F[3];
        k_pt(c, E);
        const bool pk = p_pt(c, F) >= 0;
        // Only a distance above the truth is wrong here, since a point on the curve cannot be
        // closer than the minimum. A search that settles in another local minimum fails this test
        // too.
        const bool bk = dist3(E, c.P) > c.truth + 1e-9, bp = !pk || dist3(F, c.P) > c.truth + 1e-9;
        wk += bk, wp += bp, wko += bk && !bp;
    }
    auto [k1, p1] = bench::interleaved_ms(
        21, [&] { double E[3]; for (const PtCase& c : g_pt) benchmark::DoNotOptimize(k_pt(c, E)); },
        [&] { double E[3]; for (const PtCase& c : g_pt) benchmark::DoNotOptimize(p_pt(c, E)); });
    std::printf("point to cubic edge, %zu starts: wrong kernel %d, peer %d, kernel only %d; kernel %.3f ms, peer %.3f ms: %.2fx\n",
                g_pt.size(), wk, wp, wko, k1, p1, p1 / k1);
    wk = wp = wko = 0;
    for (size_t k = 0; k < g_ln.size(); ++k) {
        double A[3], B[3], C[3], D[3];
        k_ln(g_ln[k], A, B);
        const bool pk = p_ln(k, C, D) >= 0;
        // Tested both ways: a pair that is too close would mean that a returned point is not on
        // its curve.
        const bool bk = std::fabs(dist3(A, B) - g_ln[k].truth) > 1e-9;
        const bool bp = !pk || std::fabs(dist3(C, D) - g_ln[k].truth) > 1e-9;
        wk += bk, wp += bp, wko += bk && !bp;
    }
    auto [k2, p2] = bench::interleaved_ms(
        21, [&] { double A[3], B[3]; for (const LineCase& c : g_ln) benchmark::DoNotOptimize(k_ln(c, A, B)); },
        [&] { double A[3], B[3]; for (size_t k = 0; k < g_ln.size(); ++k) benchmark::DoNotOptimize(p_ln(k, A, B)); });
    // The last figure is peer time over kernel time, so above 1 the kernel is faster.
    std::printf("cubic edge to line edge, %zu starts: wrong kernel %d, peer %d, kernel only %d; kernel %.3f ms, peer %.3f ms: %.2fx\n",
                g_ln.size(), wk, wp, wko, k2, p2, p2 / k2);
    wk = wp = wko = 0;
    for (size_t k = 0; k < g_sf.size(); ++k) {
        double E[3], S[3], F[3], T[3];
        k_sf(g_sf[k], E, S);
        const bool pk = p_sf(k, F, T) >= 0;
        // Both returned points must coincide with the known crossing, which is stricter than
        // asking for a zero distance between them.
        const bool bk = dist3(E, g_sf[k].X) > 1e-9 || dist3(S, g_sf[k].X) > 1e-9;
        const bool bp = !pk || dist3(F, g_sf[k].X) > 1e-9 || dist3(T, g_sf[k].X) > 1e-9;
        wk += bk, wp += bp, wko += bk && !bp;
    }
    auto [k3, p3] = bench::interleaved_ms(
        21, [&] { double A[3], B[3]; for (const SrfCase& c : g_sf) benchmark::DoNotOptimize(k_sf(c, A, B)); },
        [&] { double A[3], B[3]; for (size_t k = 0; k < g_sf.size(); ++k) benchmark::DoNotOptimize(p_sf(k, A, B)); });
    std::printf("line edge to bicubic, %zu starts: wrong kernel %d, peer %d, kernel only %d; kernel %.3f ms, peer %.3f ms: %.2fx\n",
                g_sf.size(), wk, wp, wko, k3, p3, p3 / k3);
    for (size_t pi = 0; pi < g_polys.size(); ++pi) {
        int wkb = 0, wpb = 0;
        for (size_t ci = 0; ci < g_cross.size(); ++ci) {
            // The count comes from sampling the kernel's curve against the polygon's vertices,
            // without using either intersector.
            const int truth = true_crossings(g_cross[ci], g_polys[pi].uv);
            const int a = k_bnd(pi, ci), b = p_bnd(pi, ci);
            std::printf("  %zu boundary edges, %s: %d crossings, kernel %d, peer %d\n", g_polys[pi].uv.size() / 2,
                        ci ? "planar cubic" : "line", truth, a, b);
            wkb += a != truth, wpb += b != truth;
        }
        auto [kb, pb] = bench::interleaved_ms(
            11, [&] { for (size_t ci = 0; ci < g_cross.size(); ++ci) benchmark::DoNotOptimize(k_bnd(pi, ci)); },
            [&] { for (size_t ci = 0; ci < g_cross.size(); ++ci) benchmark::DoNotOptimize(p_bnd(pi, ci)); });
        std::printf("edge against %zu boundary edges: wrong kernel %d, peer %d; kernel %.3f ms, peer %.3f ms: %.2fx\n",
                    g_polys[pi].uv.size() / 2, wkb, wpb, kb, pb, pb / kb);
    }
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    // The kernel has to be initialised before the first object is built; the cases come next
    // because the peer's copies and the checks read them.
    kv_init();
    build_cases();
    build_polys();
#ifdef BRONT_HAVE_PEER
    peer_build();
    compare_and_time();
    bench::register_interleaved("BM_KernelLocal", BM_KernelLocal, "BM_PeerLocal", BENCH_PEER(BM_PeerLocal), {0, 1, 2}, 1,
                                benchmark::kMicrosecond);
    bench::register_interleaved("BM_KernelBnd", BM_KernelBnd, "BM_PeerBnd", BENCH_PEER(BM_PeerBnd), {0, 1}, 1,
                                benchmark::kMicrosecond);
#else
    // Without the peer the same kernel benchmarks are registered with the same arguments, but on
    // their own.
    benchmark::RegisterBenchmark("BM_KernelLocal", BM_KernelLocal)->Arg(0)->Arg(1)->Arg(2);
    benchmark::RegisterBenchmark("BM_KernelBnd", BM_KernelBnd)->Arg(0)->Arg(1);
#endif
    return bench::run_main(argc, argv);
}
