// face_split_cases.h - the faces, cutting curves and judging geometry
// shared by the face-split benchmarks (kv_face_split_bench,
// kv_tedl_split_bench): the same surfaces on both sides, the kernel's faces
// and curves and the peer's faces and edges, and the benchmarks' own
// measures of the answers.
//
// Surfaces: the plane z = 0 over the unit square (u = x, v = y), also with
// a round hole of radius 0.1 about (0.5, 0.5); the cylinder of radius 1
// about the z axis for 0 <= z <= 2 (its seam on the x axis for the peer,
// wherever the kernel puts it); a bicubic height field over the unit
// square, one Bezier patch with x = u and y = v exactly (control points on
// the thirds) and heights from kHeights.
//
// The judging geometry is neither side's: every piece is sampled along its
// loops in 3-D (each side's own evaluation of its p-curves on its surface)
// and measured by the surface's closed form: the plane by the shoelace sum
// in x, y; the cylinder unrolled, -R times the sum of z d(theta) with the
// angle followed continuously along the loop (exact for the bands); the height
// field by Green's theorem, the sum of P(x, y) dy with P the integral from
// 0 to x of the area element sqrt(1 + hx^2 + hy^2) by Gauss-Legendre
// quadrature of the benchmark's own Bernstein evaluation.  Lengths are
// sums of chords of densely sampled 3-D curves.  The truths are closed
// forms (areas of squares, discs, bands; the circle's length) or, on the
// height field, Gauss-Legendre quadrature of the same closed form over the
// closed-form region.
#pragma once

#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pin_core.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Curve2d.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepLib.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom2d_Line.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax22d.hxx>
#include <gp_Ax3.hxx>
#endif

namespace fsb {

enum Kind { PLANE, CYLINDER, BICUBIC };

constexpr double kRadius = 1.0, kHeight = 2.0;  // the cylinder
constexpr double kHoleR = 0.1;                  // the plane's hole about (0.5, 0.5)
constexpr double kTol = 1e-6;
// The height field's control heights z[i][j], i along u (= x), j along v.
constexpr double kHeights[4][4] = {
    {0.00, 0.10, -0.05, 0.05}, {0.15, 0.30, 0.20, -0.10}, {-0.10, 0.25, 0.35, 0.10}, {0.05, -0.05, 0.15, 0.00}};

using Pt = std::array<double, 3>;
using Loop = std::vector<Pt>;

// ---- the benchmark's own closed forms ----------------------------------

inline void bernstein(double t, double* b, double* db)
{
    const double s = 1 - t;
    b[0] = s * s * s, b[1] = 3 * t * s * s, b[2] = 3 * t * t * s, b[3] = t * t * t;
    db[0] = -3 * s * s, db[1] = 3 * s * s - 6 * t * s, db[2] = 6 * t * s - 3 * t * t, db[3] = 3 * t * t;
}

inline double height(double x, double y)
{
    double bu[4], du[4], bv[4], dv[4];
    bernstein(x, bu, du);
    bernstein(y, bv, dv);
    double z = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) z += kHeights[i][j] * bu[i] * bv[j];
    return z;
}

// The height field's area element sqrt(1 + hx^2 + hy^2).
inline double area_element(double x, double y)
{
    double bu[4], du[4], bv[4], dv[4];
    bernstein(x, bu, du);
    bernstein(y, bv, dv);
    double hx = 0, hy = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            hx += kHeights[i][j] * du[i] * bv[j];
            hy += kHeights[i][j] * bu[i] * dv[j];
        }
    return std::sqrt(1 + hx * hx + hy * hy);
}

// Gauss-Legendre, 8 points, on [a, b] split into n equal parts.
template <class F> double gauss(F&& f, double a, double b, int n = 1)
{
    static const double x[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
    static const double w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
    double s = 0;
    const double h = (b - a) / n;
    for (int k = 0; k < n; ++k) {
        const double m = a + h * (k + 0.5), r = h / 2;
        for (int i = 0; i < 4; ++i) s += w[i] * r * (f(m - r * x[i]) + f(m + r * x[i]));
    }
    return s;
}

// The height field's area over [x0, x1] x [y0, y1].
inline double height_area(double x0, double x1, double y0, double y1)
{
    return gauss([&](double y) { return gauss([&](double x) { return area_element(x, y); }, x0, x1, 8); }, y0, y1,
                 8);
}

// The length of the height field's curve x = c, y from 0 to 1.
inline double height_iso_length(double c)
{
    return gauss(
        [&](double y) {
            const double e = 1e-6;
            const double dz = (height(c, std::min(1.0, y + e)) - height(c, std::max(0.0, y - e))) /
                              (std::min(1.0, y + e) - std::max(0.0, y - e));
            return std::sqrt(1 + dz * dz);
        },
        0, 1, 16);
}

// The signed area of a loop of points on the surface, by its closed form.
inline double loop_area(Kind k, const Loop& p)
{
    const size_t n = p.size();
    if (n < 3) return 0;
    double s = 0;
    if (k == PLANE) {
        for (size_t i = 0; i < n; ++i) {
            const Pt &a = p[i], &b = p[(i + 1) % n];
            s += a[0] * b[1] - b[0] * a[1];
        }
        return s / 2;
    }
    if (k == CYLINDER) {
        // Unrolled: (R theta, z), theta followed continuously.
        std::vector<double> th(n + 1);
        double prev = std::atan2(p[0][1], p[0][0]);
        th[0] = prev;
        for (size_t i = 1; i <= n; ++i) {
            const double a = std::atan2(p[i % n][1], p[i % n][0]);
            th[i] = th[i - 1] + std::remainder(a - prev, 2 * M_PI);
            prev = a;
        }
        // -R times the sum of z dtheta: the shoelace sum of the unrolled
        // loop, and right also for a circle about the axis (a band's loops
        // where a side keeps no seam).
        for (size_t i = 0; i < n; ++i) s -= kRadius * 0.5 * (p[i][2] + p[(i + 1) % n][2]) * (th[i + 1] - th[i]);
        return s;
    }
    // The height field: the sum of P(x, y) dy at the chords' middles.
    for (size_t i = 0; i < n; ++i) {
        const Pt &a = p[i], &b = p[(i + 1) % n];
        const double xm = 0.5 * (a[0] + b[0]), ym = 0.5 * (a[1] + b[1]);
        const double P = gauss([&](double x) { return area_element(x, ym); }, 0, xm, 1);
        s += P * (b[1] - a[1]);
    }
    return s;
}

inline double face_area(Kind k, const std::vector<Loop>& loops)
{
    double s = 0;
    for (const Loop& l : loops) s += loop_area(k, l);
    return std::fabs(s);
}

inline double polyline_length(const std::vector<Pt>& p)
{
    double s = 0;
    for (size_t i = 1; i < p.size(); ++i)
        s += std::hypot(p[i][0] - p[i - 1][0], p[i][1] - p[i - 1][1], p[i][2] - p[i - 1][2]);
    return s;
}

// ---- the kernel's side ---------------------------------------------------

inline KV_SURFACE* kernel_srf(Kind k)
{
    int st = 0;
    if (k == PLANE) {
        const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        return kv_srf_plane_3pt(O, X, Y);
    }
    if (k == CYLINDER) {
        const double P[3] = {0, 0, 0}, Q[3] = {0, 0, kHeight};
        return kv_srf_cylinder(P, Q, kRadius, &st);
    }
    double pts[16 * 3];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            double* q = pts + 3 * (4 * j + i);
            q[0] = i / 3.0, q[1] = j / 3.0, q[2] = kHeights[i][j];
        }
    return kv_bld_srf_data(3, 1, nullptr, 3, 1, nullptr, 0, 0, pts, 3, 0, &st);
}

// A rational quarter circle of radius r about (0.5, 0.5) from angle a0 to
// a0 - 90 degrees (clockwise) over [0, 1], in the plane (dim 2) or at z = 0.
inline KV_CURVE* hole_quarter(double r, double a0, int dim)
{
    const double a1 = a0 - M_PI / 2, w = std::sqrt(0.5);
    const double P0[3] = {0.5 + r * std::cos(a0), 0.5 + r * std::sin(a0), 0};
    const double P1[3] = {0.5 + r * (std::cos(a0) + std::cos(a1)), 0.5 + r * (std::sin(a0) + std::sin(a1)), 0};
    const double P2[3] = {0.5 + r * std::cos(a1), 0.5 + r * std::sin(a1), 0};
    const double t0 = 0, t1 = 1;
    KV_CURVE* c = kv_crv_from_bs(kv_bs_conic_arc(P0, P1, P2, w, &t0, &t1, dim, -1));
    kv_obj_box(c);
    return c;
}

// The natural face of the kind's surface (with 3-D edges); the plane with
// the hole when asked.
inline KV_FACE* kernel_face(Kind k, bool hole = false)
{
    KV_SURFACE* srf = kernel_srf(k);
    KV_BOUNDARY* bnd = kv_srf_natural_bnd(srf, 1);
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
    if (hole) {
        KV_TEDGE* first = nullptr;
        for (int q = 0; q < 4; ++q) {
            KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, hole_quarter(kHoleR, -q * M_PI / 2, 3), 0, 0, -1, 1,
                                        hole_quarter(kHoleR, -q * M_PI / 2, 2), 0, nullptr);
            if (!first) first = te;
        }
        KV_BOUNDARY* h = kv_bld_boundary(face->ob, nullptr, face, 1, first);
        kv_update_box(h);
    }
    kv_update_box((KV_OB*)face);
    return face;
}

inline KV_CURVE* kernel_line(double x0, double y0, double x1, double y1)
{
    const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
    KV_CURVE* c = kv_crv_line_t(0, 1, a, b, 3);
    kv_obj_box(c);
    return c;
}

// The circle of radius r about (cx, cy, z) from angle 0, counter-clockwise
// seen from +z (clockwise when cw).
inline KV_CURVE* kernel_circle(double cx, double cy, double z, double r, bool cw = false)
{
    const double A[3] = {cx + r, cy, z}, B[3] = {cx, cy + (cw ? -r : r), z}, C[3] = {cx - r, cy, z};
    int st = 0;
    KV_CURVE* c = kv_crv_circle_3pt(A, B, C, 3, &st);
    if (c) kv_obj_box(c);
    return c;
}

// The height field's curve at x = u = c.
inline KV_CURVE* kernel_iso(KV_FACE* f, double c)
{
    KV_OB* iso = kv_iso_crv((KV_OB*)f->srf, c, 1);
    KV_CURVE* crv = iso && iso->rec == KV_SPLINE_ID ? kv_crv_from_bs((KV_SPLINE*)iso) : (KV_CURVE*)iso;
    if (crv) kv_obj_box(crv);
    return crv;
}

inline std::vector<KV_FACE*> ring_of(KV_FACE* f)
{
    std::vector<KV_FACE*> v;
    KV_FACE* g = f;
    do {
        v.push_back(g);
        g = g->next;
    } while (g && g != f && v.size() < 100);
    return v;
}

inline void free_ring(KV_FACE* f)
{
    for (KV_FACE* g : ring_of(f)) {
        g->next = g->prev = g;
        KV_OB* o = g;
        kv_delete(&o);
    }
}

inline void free_curve(KV_CURVE* c)
{
    KV_OB* o = c;
    if (o) kv_delete(&o);
}

// The face's loops in 3-D: S(pedge) sampled n times per edge.
inline std::vector<Loop> kernel_loops(KV_FACE* f, int n = 1000)
{
    std::vector<Loop> out;
    KV_BOUNDARY* b = f->ob;
    for (int nb = 0; b && nb < 1000; ++nb) {
        Loop l;
        KV_TEDGE* te = b->te0;
        for (int ne = 0; te && ne < 1000; ++ne) {
            double d[2];
            kv_domain((KV_OB*)te->pedge, d);
            for (int i = 0; i < n; ++i) {
                double uv[2];
                Pt P;
                kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, (KV_OB*)te->pedge, uv);
                kv_eval2_0(uv[0], uv[1], (KV_OB*)f->srf, P.data());
                l.push_back(P);
            }
            te = te->next;
            if (te == b->te0) break;
        }
        out.push_back(l);
        b = b->next;
        if (b == f->ob) break;
    }
    return out;
}

inline std::vector<Pt> kernel_curve_pts(KV_OB* c, int n = 20000)
{
    std::vector<Pt> p;
    double d[2];
    kv_domain(c, d);
    for (int i = 0; i <= n; ++i) {
        Pt P;
        if (i == n)
            kv_eval1_0_left(d[1], c, P.data());
        else
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P.data());
        p.push_back(P);
    }
    return p;
}

// ---- the peer's side -----------------------------------------------------

#ifdef BRONT_HAVE_PEER
inline Handle(Geom_Surface) peer_srf(Kind k)
{
    const gp_Ax3 ax(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0));
    if (k == PLANE) return new Geom_Plane(ax);
    if (k == CYLINDER) return new Geom_CylindricalSurface(ax, kRadius);
    TColgp_Array2OfPnt P(1, 4, 1, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) P(i + 1, j + 1) = gp_Pnt(i / 3.0, j / 3.0, kHeights[i][j]);
    TColStd_Array1OfReal kn(1, 2);
    TColStd_Array1OfInteger m(1, 2);
    kn(1) = 0, kn(2) = 1, m(1) = m(2) = 4;
    return new Geom_BSplineSurface(P, kn, kn, m, m, 3, 3);
}

inline TopoDS_Face peer_face(Kind k, const Handle(Geom_Surface)& s, bool hole = false)
{
    const double u1 = k == CYLINDER ? 2 * M_PI : 1, v1 = k == CYLINDER ? kHeight : 1;
    TopoDS_Face f = BRepBuilderAPI_MakeFace(s, 0, u1, 0, v1, kTol).Face();
    if (!hole) return f;
    Handle(Geom_Circle) c = new Geom_Circle(gp_Ax2(gp_Pnt(0.5, 0.5, 0), gp_Dir(0, 0, 1)), kHoleR);
    TopoDS_Wire w = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(c).Edge()).Wire();
    BRepBuilderAPI_MakeFace mk(f);
    mk.Add(TopoDS::Wire(w.Reversed()));
    return mk.Face();  // the hole's p-curve made on the plane when asked
}

// An edge on the surface along the p-curve from t0 to t1, its 3-D curve
// built from it.
inline TopoDS_Edge peer_edge_on(const Handle(Geom2d_Curve)& c, const Handle(Geom_Surface)& s, double t0, double t1)
{
    TopoDS_Edge e = BRepBuilderAPI_MakeEdge(c, s, t0, t1).Edge();
    BRepLib::BuildCurves3d(e);
    return e;
}

inline Handle(Geom2d_Curve) peer_line2d(double u0, double v0, double du, double dv)
{
    return new Geom2d_Line(gp_Pnt2d(u0, v0), gp_Dir2d(du, dv));
}

inline Handle(Geom2d_Curve) peer_circle2d(double cu, double cv, double r)
{
    return new Geom2d_Circle(gp_Ax22d(gp_Pnt2d(cu, cv), gp_Dir2d(1, 0)), r);
}

// The face's loops in 3-D: S(p-curve) sampled n times per edge, in the
// wire's order and each edge's direction in it.
inline std::vector<Loop> peer_loops(const TopoDS_Face& f, int n = 1000)
{
    std::vector<Loop> out;
    BRepAdaptor_Surface s(f);
    for (TopExp_Explorer w(f, TopAbs_WIRE); w.More(); w.Next()) {
        Loop l;
        for (BRepTools_WireExplorer e(TopoDS::Wire(w.Current()), f); e.More(); e.Next()) {
            const TopoDS_Edge& E = e.Current();
            BRepAdaptor_Curve2d c(E, f);
            const double a = c.FirstParameter(), b = c.LastParameter();
            const bool rev = E.Orientation() == TopAbs_REVERSED;
            for (int i = 0; i < n; ++i) {
                const double t = rev ? b - (b - a) * i / n : a + (b - a) * i / n;
                const gp_Pnt2d uv = c.Value(t);
                const gp_Pnt P = s.Value(uv.X(), uv.Y());
                l.push_back({P.X(), P.Y(), P.Z()});
            }
        }
        out.push_back(l);
    }
    return out;
}

inline std::vector<Pt> peer_curve_pts(const TopoDS_Edge& e, int n = 20000)
{
    std::vector<Pt> p;
    BRepAdaptor_Curve c(e);
    const double a = c.FirstParameter(), b = c.LastParameter();
    for (int i = 0; i <= n; ++i) {
        const gp_Pnt P = c.Value(a + (b - a) * i / n);
        p.push_back({P.X(), P.Y(), P.Z()});
    }
    return p;
}
#endif

// ---- judging and timing --------------------------------------------------

// Piece counts and areas against the truth (areas in any order): wrong
// when the count differs or a sorted area is off by more than rel times
// the face's area.
struct Verdict {
    bool wrong = true;
    std::string what;
};

inline Verdict judge_areas(std::vector<double> got, std::vector<double> want, double rel = 1e-4)
{
    Verdict v;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    double total = 0;
    for (double a : want) total += a;
    char b[64];
    for (double a : got) {
        std::snprintf(b, sizeof b, "%s%.6f", v.what.empty() ? "" : " ", a);
        v.what += b;
    }
    if (got.empty()) v.what = "no pieces";
    double worst = 0;
    if (got.size() == want.size())
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
    v.wrong = got.size() != want.size() || worst > rel * total;
    if (got.size() == want.size()) {
        std::snprintf(b, sizeof b, " (worst %.1e)", worst);
        v.what += b;
    }
    return v;
}

inline std::string areas_text(const std::vector<double>& a)
{
    std::string s;
    char b[32];
    for (double x : a) {
        std::snprintf(b, sizeof b, "%s%.6f", s.empty() ? "" : " ", x);
        s += b;
    }
    return s;
}

inline double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds per call of n calls.
inline double time_us(const std::function<void()>& f, int n)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
}

// Medians per call of the functions timed round after round alternately,
// each round a batch of about 0.5 ms of the slowest (empty functions are
// skipped and give 0).
inline std::vector<double> interleave_us(const std::vector<std::function<void()>>& fs, int rounds)
{
    double slow = 1e-3;
    for (const auto& f : fs)
        if (f) slow = std::max(slow, time_us(f, 3));
    const int batch = std::max(1, (int)std::ceil(500.0 / slow));
    std::vector<std::vector<double>> t(fs.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < fs.size(); ++i)
            if (fs[i]) t[i].push_back(time_us(fs[i], batch));
    std::vector<double> out;
    for (auto& v : t) out.push_back(median(v));
    return out;
}

inline std::string us_text(double us)
{
    char b[32];
    if (us <= 0)
        std::snprintf(b, sizeof b, "-");
    else if (us >= 1000)
        std::snprintf(b, sizeof b, "%.3f ms", us / 1000);
    else
        std::snprintf(b, sizeof b, "%.2f us", us);
    return b;
}

}  // namespace fsb
