// kv_x_te_fac_bench.cpp - the trimmed-edge/face driver (kv_x_te_fac)
// against the peer kernel's edge/face intersector (IntTools_EdgeFace) on
// the same cases, in one run, interleaved.  Before any timing both sides'
// points are compared with a truth of their own: the sign changes of the
// face's signed function sampled densely along the edge and refined by
// bisection, kept where the closed form puts the point inside the face's
// domain.  Wrong answers are counted in each side's label; a disagreement
// between the sides is listed (stderr) with that verdict.
//
// Faces (bounded by their surfaces' domains): the plane patch
// [-4, 4]^2 of z = 0, a cylinder of radius 2 about the z axis for
// z in [-2, 2], a bicubic height field of 6 x 6 spans over [0, 6]^2.
// The same faces trimmed by a hole: the plane's a circle of radius 2 about
// the origin, the cylinder's the window of angles [0.3, 1.3] and z in
// [-1, 1] (two arcs and two rulings), the bicubic's the circle of radius
// 1.5 about (3, 3) in its parameters, which are its x and y (the net stands
// on the Greville abscissae); the peer's holes are the same curves, the
// bicubic's and the cylinder's made from their parameter-plane curves.
// Edges: lines and cubic splines of 4 spans crossing them.  Also every
// edge of the box [0, 2]^3 against every face of the same box turned 27
// degrees about (1, 2, 3) through its centre and moved by (0.9, 0.6, 0.4)
// (truth in closed form: the segment against the face's rectangle in the
// turned box's frame).  tol 1e-6; items per second are edge/face pairs.
#include "interleave.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_te_fac.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/surface/kv_pcrv_srf3d.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/topology/kv_bnd_from_crvs.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Trsf.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <IntTools_CommonPrt.hxx>
#include <IntTools_Context.hxx>
#include <IntTools_EdgeFace.hxx>
#include <IntTools_SequenceOfCommonPrts.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax3.hxx>
#include <BRepLib.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom2d_Line.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax22d.hxx>
#include <gp_Circ.hxx>
#include <gp_Lin2d.hxx>
#endif

namespace {

// Handed to the kernel driver and to the peer's face builder alike. The point comparison in
// covered() is ten times looser, 1e-5, so a point placed within this tolerance still matches the
// truth.
constexpr double kTol = 1e-6;
// Six cubic spans give 6 + 3 = 9 control points each way, 81 in the net, and parameters running
// from 0 to 6.
constexpr int kSpans = 6;  // the height field's spans each way
using Vec = std::vector<double>;

enum FaceKind { PLANE, CYLINDER, BICUBIC };
enum EdgeKind { LINE, CUBIC };

// The height field's control net: x = u, y = v at the Greville abscissae.
Vec height_knots()
{
    Vec k;  // the kernel's shortened vector: end knots 3 times
    // The inner loop repeats only the two end values, so the result is 0 0 0 1 2 3 4 5 6 6 6. That
    // is 11 knots for 9 control points of degree 3, two fewer than the full vector the peer takes.
    for (int i = 0; i <= kSpans; ++i)
        for (int j = 0; j < (i == 0 || i == kSpans ? 3 : 1); ++j) k.push_back(i);
    return k;
}

Vec height_pts()
{
    const Vec k = height_knots();
    Vec g;
    // A Greville abscissa is the mean of three consecutive knots. With i = 1 it is (0 + 0 + 1) / 3
    // = 1/3, with i = 2 it is (0 + 1 + 2) / 3 = 1, and the last, i = 8, reads k[8] to k[10] and
    // gives 6. Control points placed there make x equal u and y equal v exactly, which signed_fn()
    // and the hole tests depend on.
    for (int i = 0; i < kSpans + 3; ++i) g.push_back((k[i] + k[i + 1] + k[i + 2]) / 3);
    Vec pts;
    // The x index runs fastest, so control point (i, j) starts at 3 * (j * 9 + i). peer_face()
    // unpacks the net by the same rule, and the two must change together.
    for (size_t j = 0; j < g.size(); ++j)
        for (size_t i = 0; i < g.size(); ++i)
            pts.insert(pts.end(), {g[i], g[j], std::sin(0.9 * i + 0.4) * std::cos(0.6 * j)});
    return pts;
}

// One test edge with what is needed to build it again for the peer. A line fills a and b and
// leaves poles empty; a cubic does the reverse, and peer_edge() tells them apart by whether a is
// empty.
struct CASE {
    KV_TEDGE* te = nullptr;
    Vec a, b;   // line ends
    Vec poles;  // cubic: 7 poles
    Vec truth;  // points, 3 each
};

// The holes: the plane's circle, the cylinder's window, the bicubic's
// circle in (u, v) = (x, y).
constexpr double kPlaneHoleR = 2, kBicubicHoleR = 1.5, kWin0 = 0.3, kWin1 = 1.3;

// One benchmark row: a face, its random edges and the tally of the check made before timing.
// signed_fn() and inside() serve only the truth, while kernel() and peer() are both the checked
// and the timed work, so what is measured is what was verified.
struct Set {
    const char* name;
    FaceKind fk;
    bool holed = false;
    KV_SURFACE* srf = nullptr;
    KV_FACE* face = nullptr;
    std::vector<CASE> cases;
    // The two wrong counts and disagree go up by at most one per case, however many of its points
    // are off. The points total counts truth points, not cases.
    int kernel_wrong = 0, peer_wrong = 0, disagree = 0, points = 0;
#ifdef BRONT_HAVE_PEER
    TopoDS_Face pface;
    std::vector<TopoDS_Edge> pedges;
    // One context serves all peer calls on this set, so the tools it caches for the face are
    // reused from one edge to the next and are already there when timing starts.
    Handle(IntTools_Context) ctx = new IntTools_Context;
#endif

    // Zero on the surface and of opposite sign on its two sides; the cylinder's is negative within
    // radius 2. Only the sign is used, so the value need not be a true distance, and for the
    // height field it is the vertical gap at (x, y).
    double signed_fn(const double* X) const
    {
        if (fk == PLANE) return X[2];
        if (fk == CYLINDER) return std::hypot(X[0], X[1]) - 2;
        double S[3];
        kv_eval_srf_pt(X[0], X[1], srf, S);
        return X[2] - S[2];
    }
    // Expects a point already on the surface, as truth_of() supplies, and so tests only the
    // remaining coordinates. Points on the outer border count as inside.
    bool inside(const double* X) const
    {
        if (fk == PLANE) return std::fabs(X[0]) <= 4 && std::fabs(X[1]) <= 4 && !in_hole(X);
        if (fk == CYLINDER) return std::fabs(X[2]) <= 2 && !in_hole(X);
        return X[0] >= 0 && X[0] <= kSpans && X[1] >= 0 && X[1] <= kSpans && !in_hole(X);
    }
    bool in_hole(const double* X) const
    {
        // The comparisons below are strict, so a point exactly on the hole's rim still belongs to
        // the face.
        if (!holed) return false;
        if (fk == PLANE) return std::hypot(X[0], X[1]) < kPlaneHoleR;
        if (fk == BICUBIC) return std::hypot(X[0] - 3, X[1] - 3) < kBicubicHoleR;
        double a = std::atan2(X[1], X[0]);
        // atan2 gives angles from -pi to pi, while the window is stated on a 0 to 2 pi turn. The
        // point (0, -2) comes out as -1.57 and becomes 4.71.
        if (a < 0) a += 2 * M_PI;
        return a > kWin0 && a < kWin1 && std::fabs(X[2]) < 1;
    }

    // Returns the hit points as a flat list, three numbers each, the same layout as the truth. The
    // status values are not consulted: the verdict rests on the points alone, and an empty ring
    // simply gives an empty list.
    Vec kernel(size_t k) const
    {
        Vec out;
        KV_TEFXD* ring = nullptr;
        int st = 0, err = 0;
        kv_x_te_fac(cases[k].te, face, kTol, &ring, &st, &err);
        // The ring is circular, so the walk ends when next comes back to the head; a null head
        // skips the loop.
        for (KV_TEFXD* x = ring; x; x = x->next == ring ? nullptr : x->next) out.insert(out.end(), x->pt, x->pt + 3);
        // The points were copied out above, so the ring can go now. Without this each timed call
        // would leave its ring behind.
        kv_free_tefxd_ring(&ring);
        return out;
    }
#ifdef BRONT_HAVE_PEER
    // The counterpart of kernel(), with the same flat result. Edge, face, context and range must
    // all be set before Perform(), and a run that does not finish is returned as no points.
    Vec peer(size_t k) const
    {
        Vec out;
        IntTools_EdgeFace x;
        x.SetEdge(pedges[k]);
        x.SetFace(pface);
        x.SetContext(ctx);
        double t0 = 0, t1 = 0;
        // Fetches the curve along with its parameter range: t0 and t1 are filled by this call, and
        // the curve itself is needed again below to turn parameters into points.
        Handle(Geom_Curve) c = BRep_Tool::Curve(pedges[k], t0, t1);
        x.SetRange(t0, t1);
        x.Perform();
        if (!x.IsDone()) return out;
        const IntTools_SequenceOfCommonPrts& parts = x.CommonParts();
        // The peer's sequences count from 1.
        for (int i = 1; i <= parts.Length(); ++i) {
            const IntTools_CommonPrt& p = parts(i);
            // An overlap counts by its middle (none of these cases has one).
            const double t = p.Type() == TopAbs_VERTEX ? p.VertexParameter1()
                                                        : 0.5 * (p.Range1().First() + p.Range1().Last());
            // A common part carries only a parameter on the edge, so the point is evaluated here
            // to be comparable with the kernel's.
            const gp_Pnt P = c->Value(t);
            out.insert(out.end(), {P.X(), P.Y(), P.Z()});
        }
        return out;
    }
#endif
};

// True when each point of the first list has a partner in the second within 1e-5. An empty first
// list is covered by anything, so one direction alone would not notice extra points in the second.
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

// Both directions are needed: one finds missing points, the other surplus ones. The counts may
// differ, since a point reported twice still matches a single truth point.
bool agrees(const Vec& a, const Vec& b) { return covered(a, b) && covered(b, a); }

// Takes the set for its signed function and its domain test, so the set's kind, surface and holed
// flag must be in place first. Crossings come out in order along the edge.
Vec truth_of(const Set& s, KV_OB* c)
{
    double d[2];
    kv_domain(c, d);
    // The number of steps, each 1/4001 of the domain. Being odd, it keeps the samples off the
    // exact middle, where the lines made for the plane, running from z = -2.5 to 2.5, cross z = 0.
    const int n = 4001;
    auto g = [&](double t) {
        double X[3];
        kv_eval1_0(t, c, X);
        return s.signed_fn(X);
    };
    Vec out;
    double ta = d[0], ga = g(ta);
    for (int i = 1; i <= n; ++i) {
        const double tb = d[0] + (d[1] - d[0]) * i / n, gb = g(tb);
        // Zero is grouped with the positive side, so a crossing that falls exactly on a sample is
        // seen in one of the two neighbouring steps and not in both.
        if ((ga < 0) != (gb < 0)) {
            double a = ta, b = tb;
            // Sixty halvings take a step of about 1e-3 far below the spacing of doubles, so the
            // bracket ends as tight as the arithmetic allows.
            for (int k = 0; k < 60; ++k) {
                // The end whose sign matches ga moves to the middle, so a and b keep straddling
                // the root. The conditional below picks which of the two variables is assigned.
                const double m = 0.5 * (a + b);
                ((g(m) < 0) == (ga < 0) ? a : b) = m;
            }
            double X[3];
            kv_eval1_0(0.5 * (a + b), c, X);
            // The surface continues past the face in this test, so crossings off the patch or in
            // the hole are found too and are dropped here.
            if (s.inside(X)) out.insert(out.end(), X, X + 3);
        }
        // The right end of this step is the left end of the next, which saves evaluating each
        // sample twice.
        ta = tb;
        ga = gb;
    }
    return out;
}

// Wraps a bare curve as an edge that belongs to no shell, with its box computed beforehand.
// make_set() gets the curve back through kv_te_edge() to sample the truth.
KV_TEDGE* loose_edge(KV_CURVE* c)
{
    kv_obj_box(c);
    return kv_bld_tedge(nullptr, nullptr, nullptr, (KV_OB*)c, 0, 0, -1, 1, nullptr, 0, nullptr);
}

// Draws one random edge from the generator. The draws sit in braced lists, which are evaluated
// left to right, so a given seed yields the same coordinates in the same order; adding or moving a
// draw changes all later cases.
CASE make_case(std::mt19937& g, FaceKind f, EdgeKind k)
{
    std::uniform_real_distribution<double> u(-1, 1);
    // The centre and half-width reach half a unit past the patch: x and y run over [-4.5, 4.5] for
    // the plane's [-4, 4] and over [-0.5, 6.5] for the height field's [0, 6]. Some edges therefore
    // miss the face, and finding nothing is then the right answer.
    const double cx = f == BICUBIC ? 3 : 0, span = f == BICUBIC ? 3.5 : 4.5;
    CASE c;
    if (k == LINE) {
        if (f == CYLINDER) {
            // Across the axis, slanted in z.
            c.a = {span * u(g), span * u(g), 2.5 * u(g)};
            // The far end is the near one mirrored through the axis and shifted by up to 0.5. The
            // line's middle is thus at most about 0.36 from the axis, well within radius 2.
            c.b = {-c.a[0] + 0.5 * u(g), -c.a[1] + 0.5 * u(g), 2.5 * u(g)};
        } else {
            // The ends lie on opposite sides of the face: the plane is at z = 0 and the height
            // field's control heights, a sine times a cosine, stay within [-1, 1].
            c.a = {cx + span * u(g), cx + span * u(g), -2.5};
            c.b = {cx + span * u(g), cx + span * u(g), 2.5};
        }
        c.te = loose_edge(kv_crv_line_t(0, 1, c.a.data(), c.b.data(), 3));
        return c;
    }
    // A cubic of 4 spans has 4 + 3 = 7 poles, the number the loop below fills and peer_edge()
    // copies.
    KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, KV_BS_GENERAL, 3, 4, 0, 0, 1);
    KV_NODE* x = bs->node0;
    for (int i = 0; i < 7; ++i, x = x->next) {
        const double p[3] = {cx + span * u(g), cx + span * u(g), 2.5 * u(g)};
        c.poles.insert(c.poles.end(), p, p + 3);
        // The poles go straight into the spline's nodes, so the box has to be computed after the
        // loop. The same numbers are kept in c.poles for the peer.
        for (int d = 0; d < 3; ++d) x->Pw[d] = p[d];
    }
    kv_bs_set_box(bs);
    c.te = loose_edge(kv_crv_from_bs(bs));
    return c;
}

#ifdef BRONT_HAVE_PEER
TopoDS_Edge peer_edge(const CASE& c)
{
    if (!c.a.empty()) {
        const gp_Pnt A(c.a[0], c.a[1], c.a[2]), B(c.b[0], c.b[1], c.b[2]);
        return BRepBuilderAPI_MakeEdge(A, B).Edge();
    }
    TColgp_Array1OfPnt P(1, 7);
    for (int i = 0; i < 7; ++i) P(i + 1) = gp_Pnt(c.poles[3 * i], c.poles[3 * i + 1], c.poles[3 * i + 2]);
    TColStd_Array1OfReal k(1, 5);
    TColStd_Array1OfInteger m(1, 5);
    // The peer lists distinct knots with multiplicities: 0 to 4, with 4 at both ends, which sums
    // to 4 + 1 + 1 + 1 + 4 = 11 = 7 poles + degree + 1.
    for (int i = 0; i < 5; ++i) k(i + 1) = i, m(i + 1) = (i == 0 || i == 4) ? 4 : 1;
    return BRepBuilderAPI_MakeEdge(Handle(Geom_Curve)(new Geom_BSplineCurve(P, k, m, 3))).Edge();
}

TopoDS_Face peer_face(FaceKind f)
{
    const gp_Ax3 ax(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
    // The last argument is the tolerance for degenerate edges; the four before it are the patch's
    // u and v limits, matching inside().
    if (f == PLANE) return BRepBuilderAPI_MakeFace(Handle(Geom_Surface)(new Geom_Plane(ax)), -4, 4, -4, 4, kTol).Face();
    if (f == CYLINDER)
        return BRepBuilderAPI_MakeFace(Handle(Geom_Surface)(new Geom_CylindricalSurface(ax, 2)), 0, 2 * M_PI,
                                       -2, 2, kTol)
            .Face();
    const Vec pts = height_pts();
    const int n = kSpans + 3;
    TColgp_Array2OfPnt P(1, n, 1, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Unpacks the net in the order height_pts() wrote it. Rows of the peer's array run
            // along u, hence (i + 1, j + 1), and its indices start at 1.
            const size_t q = static_cast<size_t>(j * n + i);
            P(i + 1, j + 1) = gp_Pnt(pts[3 * q], pts[3 * q + 1], pts[3 * q + 2]);
        }
    TColStd_Array1OfReal k(1, kSpans + 1);
    TColStd_Array1OfInteger m(1, kSpans + 1);
    // Full multiplicity of 4 at the ends gives 4 + 5 + 4 = 13 = 9 + 4 knots, the same basis as the
    // kernel's shortened vector.
    for (int i = 0; i <= kSpans; ++i) k(i + 1) = i, m(i + 1) = (i == 0 || i == kSpans) ? 4 : 1;
    Handle(Geom_Surface) s = new Geom_BSplineSurface(P, k, k, m, m, 3, 3);
    return BRepBuilderAPI_MakeFace(s, 0, kSpans, 0, kSpans, kTol).Face();
}
#endif

#ifdef BRONT_HAVE_PEER
// The face with its hole: a wire of the hole's edges, turned against the
// outer loop.
TopoDS_Face peer_holed_face(FaceKind f)
{
    TopoDS_Face face = peer_face(f);
    // The hole's parameter-plane curves are laid on the face's own surface, so that they share its
    // parameters.
    Handle(Geom_Surface) srf = BRep_Tool::Surface(face);
    BRepBuilderAPI_MakeWire wire;
    if (f == PLANE) {
        wire.Add(BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), kPlaneHoleR)).Edge());
    } else if (f == BICUBIC) {
        Handle(Geom2d_Curve) c = new Geom2d_Circle(gp_Ax22d(gp_Pnt2d(3, 3), gp_Dir2d(1, 0)), kBicubicHoleR);
        TopoDS_Edge e = BRepBuilderAPI_MakeEdge(c, srf).Edge();
        // An edge made from a parameter-plane curve has no 3-D curve yet; this derives one before
        // the edge goes into the wire.
        BRepLib::BuildCurves3d(e);
        wire.Add(e);
    } else {
        // The window in the cylinder's (angle, z) plane, counter-clockwise.
        const gp_Pnt2d q[4] = {{kWin0, -1}, {kWin1, -1}, {kWin1, 1}, {kWin0, 1}};
        for (int i = 0; i < 4; ++i) {
            const gp_Pnt2d a = q[i], b = q[(i + 1) % 4];
            // The line's direction is normalized, so its parameter is length and the edge runs
            // from 0 to the corners' distance: 1 along the angle sides, 2 along the z sides.
            Handle(Geom2d_Curve) l = new Geom2d_Line(a, gp_Dir2d(b.X() - a.X(), b.Y() - a.Y()));
            TopoDS_Edge e = BRepBuilderAPI_MakeEdge(l, srf, 0, a.Distance(b)).Edge();
            BRepLib::BuildCurves3d(e);
            wire.Add(e);
        }
    }
    // Starting from the finished face keeps its outer loop, and the wire added next bounds the
    // hole.
    BRepBuilderAPI_MakeFace mf(face);
    mf.Add(TopoDS::Wire(wire.Wire().Reversed()));
    return mf.Face();
}
#endif

// The kernel's version of the surfaces in peer_face(), with the same extents. Any size changed
// here has to be changed there and in signed_fn() and inside() as well.
KV_SURFACE* kernel_srf(FaceKind f)
{
    int st = 0;
    if (f == PLANE) {
        // One corner and its neighbours along x and y, which span the 8 by 8 patch.
        const double A[3] = {-4, -4, 0}, B[3] = {4, -4, 0}, C[3] = {-4, 4, 0};
        return kv_srf_plane_3pt(A, B, C);
    }
    if (f == CYLINDER) {
        const double P[3] = {0, 0, -2}, Q[3] = {0, 0, 2};
        return kv_srf_cylinder(P, Q, 2, &st);
    }
    // The same knots serve both directions, since the net is 9 by 9 and uniform alike in u and v.
    const Vec k = height_knots(), pts = height_pts();
    return kv_bld_srf_data(3, kSpans, k.data(), 3, kSpans, k.data(), 0, 0, pts.data(), 3, 0, &st);
}

// The hole's 3-D curve on the kernel's face.
KV_CURVE* kernel_hole(FaceKind f, KV_SURFACE* srf)
{
    const double N[3] = {0, 0, 1};
    if (f == PLANE) {
        const double C[3] = {0, 0, 0}, S[3] = {1, 0, 0};
        return kv_crv_from_bs(kv_bs_arc(C, N, kPlaneHoleR, S, 0, 2 * M_PI, 3));
    }
    if (f == BICUBIC) {
        const double C[2] = {3, 3}, S[2] = {4, 3};
        // The circle is built in the (u, v) plane and then lifted onto the surface, so the hole in
        // space follows the height field while staying round in x and y.
        KV_SPLINE* pc = kv_bs_arc(C, N, kBicubicHoleR, S, 0, 2 * M_PI, 2);
        int st = 0;
        KV_CURVE* c = pc ? kv_pcrv_on_srf_3d(pc, srf, 1e-9, 0, &st) : nullptr;
        if (pc) {
            // kv_delete() takes the address of a KV_OB pointer, hence the local copy. The flat
            // circle was only needed for the lifting.
            KV_OB* o = pc;
            kv_delete(&o);
        }
        return c;
    }
    // The window: the arc at z = -1, the ruling up at kWin1, the arc at z = 1
    // back, the ruling down at kWin0.
    const double lo[3] = {0, 0, -1}, hi[3] = {0, 0, 1}, S[3] = {1, 0, 0};
    auto at = [](double a, double z) { return std::vector<double>{2 * std::cos(a), 2 * std::sin(a), z}; };
    KV_CURVE* c = kv_crv_new(3);
    // Runs from angle 0.3 to 1.3 at z = -1, so it starts at p3 and ends at p0, where the ruling up
    // begins.
    KV_SPLINE* a0 = kv_bs_arc(lo, N, 2, S, kWin0, kWin1, 3);
    const std::vector<double> p0 = at(kWin1, -1), p1 = at(kWin1, 1), p2 = at(kWin0, 1), p3 = at(kWin0, -1);
    KV_SPLINE* up = kv_bs_line(p0.data(), p1.data(), 3);
    KV_SPLINE* a1 = kv_bs_arc(hi, N, 2, S, kWin0, kWin1, 3);
    KV_SPLINE* down = kv_bs_line(p2.data(), p3.data(), 3);
    if (!c || !a0 || !up || !a1 || !down) std::abort();
    // Built like the lower arc, from 0.3 to 1.3, but the loop needs it from p1 back to p2, so it
    // is turned round before joining.
    kv_bs_reverse(a1);
    // The order matters: each piece starts where the last one ended, and the ruling down closes
    // the loop at p3, the start of the first arc.
    for (KV_SPLINE* bs : {a0, up, a1, down}) kv_crv_add_bs(c, bs);
    kv_update_box(c);
    return c;
}

void dump(const char* side, const Vec& v)
{
    std::fprintf(stderr, "    %s:", side);
    for (size_t i = 0; i < v.size(); i += 3) std::fprintf(stderr, " (%.7g, %.7g, %.7g)", v[i], v[i + 1], v[i + 2]);
    std::fprintf(stderr, "\n");
}

// Builds the face, then the cases with their truth, then checks both sides on each case. It all
// happens before the set is returned, so the labels carry final counts and none of this falls into
// the timed loops.
Set make_set(const char* name, FaceKind f, EdgeKind k, int count, bool holed = false)
{
    Set set;
    set.name = name;
    set.fk = f;
    set.holed = holed;
    set.srf = kernel_srf(f);
    KV_BOUNDARY* bnd = kv_srf_natural_bnd(set.srf, 1);
    set.face = kv_bld_face(nullptr, nullptr, nullptr, set.srf, 0, 0, bnd);
    kv_update_box((KV_OB*)set.face);
    if (holed) {
        // Added the way it turns clockwise on the face.
        int rc = -1;
        // Tries the hole as built and, if it is refused, once more reversed. The curve is deleted
        // after either try, so each pass builds a fresh one.
        for (int dir = 0; dir < 2 && rc != 0; ++dir) {
            KV_CURVE* hole = kernel_hole(f, set.srf);
            if (!hole) std::abort();
            if (dir) kv_crv_reverse(hole);
            int st = 0;
            rc = kv_face_add_hole(hole, set.face, 1e-7, 1e-9, &st);
            KV_OB* o = hole;
            kv_delete(&o);
        }
        if (rc != 0) {
            std::fprintf(stderr, "%s: the hole could not be added (%d)\n", name, rc);
            std::abort();
        }
        // The box was computed for the face without its hole, so it is brought up to date again
        // after the change.
        kv_update_box((KV_OB*)set.face);
    }
#ifdef BRONT_HAVE_PEER
    set.pface = holed ? peer_holed_face(f) : peer_face(f);
#endif
    // Each combination has its own fixed seed, so runs repeat the same cases and sets do not share
    // them: plain plane with lines gives 117, holed bicubic with cubics 117 + 20 + 1 + 1000 =
    // 1138.
    std::mt19937 g(117 + 10 * f + k + (holed ? 1000 : 0));
    for (int i = 0; i < count; ++i) {
        CASE c = make_case(g, f, k);
        c.truth = truth_of(set, kv_te_edge(c.te));
        set.points += static_cast<int>(c.truth.size() / 3);
#ifdef BRONT_HAVE_PEER
        // Pushed in step with cases, since peer(k) and kernel(k) must mean the same edge.
        set.pedges.push_back(peer_edge(c));
#endif
        set.cases.push_back(c);
    }
    for (size_t i = 0; i < set.cases.size(); ++i) {
        const Vec kp = set.kernel(i);
        const bool kw = !agrees(kp, set.cases[i].truth);
        set.kernel_wrong += kw;
#ifdef BRONT_HAVE_PEER
        const Vec pp = set.peer(i);
        const bool pw = !agrees(pp, set.cases[i].truth);
        set.peer_wrong += pw;
        // Compares the sides with each other, not with the truth. Two answers wrong in the same
        // way raise both wrong counts but are not listed here.
        if (!agrees(kp, pp)) {
            ++set.disagree;
            std::fprintf(stderr, "%s case %zu: kernel %s, peer %s by the dense sampling\n", name, i,
                         kw ? "wrong" : "right", pw ? "wrong" : "right");
            dump("truth", set.cases[i].truth);
            dump("kernel", kp);
            dump("peer", pp);
        }
#else
        if (kw) {
            std::fprintf(stderr, "%s case %zu: kernel wrong by the dense sampling\n", name, i);
            dump("truth", set.cases[i].truth);
            dump("kernel", kp);
        }
#endif
    }
    return set;
}

// Built once, on first use, with the kernel initialized before any of its objects are made. The
// position in the list is the benchmark's argument: 8, for example, is the lines against the
// windowed cylinder, so reordering needs the list in main() kept in step.
std::vector<Set>& sets()
{
    static std::vector<Set> all = [] {
        kv_init();
        std::vector<Set> v;
        v.push_back(make_set("lines x plane", PLANE, LINE, 50));
        v.push_back(make_set("cubics x plane", PLANE, CUBIC, 50));
        v.push_back(make_set("lines x cylinder", CYLINDER, LINE, 50));
        v.push_back(make_set("cubics x cylinder", CYLINDER, CUBIC, 50));
        v.push_back(make_set("lines x bicubic", BICUBIC, LINE, 50));
        v.push_back(make_set("cubics x bicubic", BICUBIC, CUBIC, 50));
        v.push_back(make_set("lines x holed plane", PLANE, LINE, 50, true));
        v.push_back(make_set("cubics x holed plane", PLANE, CUBIC, 50, true));
        v.push_back(make_set("lines x cylinder with a window", CYLINDER, LINE, 50, true));
        v.push_back(make_set("cubics x cylinder with a window", CYLINDER, CUBIC, 50, true));
        v.push_back(make_set("lines x holed bicubic", BICUBIC, LINE, 50, true));
        v.push_back(make_set("cubics x holed bicubic", BICUBIC, CUBIC, 50, true));
        return v;
    }();
    return all;
}

// The label shows the verdict beside the timing, so a fast side with wrong answers is visible as
// such. Only the wrong count differs between the two sides' labels.
void label(benchmark::State& state, const Set& s, int wrong)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s, %d points, %d wrong, %d disagree", s.name, s.points, wrong, s.disagree);
    state.SetLabel(text);
}

// The first call to sets() builds and checks all the sets, ahead of the timed loop.
void BM_KernelXTeFac(benchmark::State& state)
{
    const Set& s = sets()[static_cast<size_t>(state.range(0))];
    label(state, s, s.kernel_wrong);
    for (auto _ : state)
        for (size_t k = 0; k < s.cases.size(); ++k) benchmark::DoNotOptimize(s.kernel(k));
    // One iteration goes through the whole set, so the items are iterations times 50 edge/face
    // pairs.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.cases.size()));
}

#ifdef BRONT_HAVE_PEER
void BM_PeerEdgeFace(benchmark::State& state)
{
    const Set& s = sets()[static_cast<size_t>(state.range(0))];
    label(state, s, s.peer_wrong);
    for (auto _ : state)
        for (size_t k = 0; k < s.cases.size(); ++k) benchmark::DoNotOptimize(s.peer(k));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.cases.size()));
}
#endif

// The box pairs: 12 edges x 6 faces, keyed alike on both sides.
constexpr double kTurn = 27;
// The axis is not of unit length. turn() normalizes it itself, and the kernel's rotation is given
// it as it stands.
const double kAxis[3] = {1, 2, 3}, kMove[3] = {0.9, 0.6, 0.4};

// The turned box's map: X = R (L - c) + c + m; and back.
void turn(const double* in, double* out, bool back)
{
    // 14 is 1 + 4 + 9, the squared length of kAxis, so changing the axis means changing this
    // number too.
    const double n = std::sqrt(14.0), k[3] = {kAxis[0] / n, kAxis[1] / n, kAxis[2] / n};
    const double a = (back ? -kTurn : kTurn) * M_PI / 180, c = std::cos(a), s = std::sin(a);
    double v[3];
    // Going back, the move is taken off before the opposite rotation; going forward it is added
    // after it, in the last line. The input is fully read here, so in and out may be the same
    // array.
    for (int i = 0; i < 3; ++i) v[i] = in[i] - 1 - (back ? kMove[i] : 0);
    const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const double x[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i) out[i] = v[i] * c + x[i] * s + k[i] * kv * (1 - c) + 1 + (back ? 0 : kMove[i]);
}

// The face of the turned box a world point's face lies on: axis * 2 + side.
int box_face_key(const double* X)
{
    double L[3];
    turn(X, L, true);
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(L[i]) < 1e-6) return 2 * i;
        if (std::fabs(L[i] - 2) < 1e-6) return 2 * i + 1;
    }
    return -1;
}

// The edge a -> b against the turned box's face key: the crossing point.
Vec box_truth(const double* a, const double* b, int key)
{
    double La[3], Lb[3];
    turn(a, La, true);
    turn(b, Lb, true);
    // For key 3 the axis is 1 and the plane is at 2. Ends at 1 and 3 along that axis give ga = -1,
    // gb = 1 and t = 0.5.
    const int i = key / 2;
    const double val = key % 2 ? 2.0 : 0.0, ga = La[i] - val, gb = Lb[i] - val;
    // Ends on the same side mean no crossing, and this also catches edges parallel to the face.
    // Past this line ga and gb differ, so the division is sound.
    if ((ga < 0) == (gb < 0)) return {};
    const double t = ga / (ga - gb);
    for (int j = 0; j < 3; ++j) {
        const double L = La[j] + t * (Lb[j] - La[j]);
        // The crossing must also fall in the face's rectangle, that is within [0, 2] on the two
        // other axes.
        if (j != i && (L < 0 || L > 2)) return {};
    }
    // The map between the frames is rigid, so t is the same in both and the point can be taken
    // straight from the world ends.
    return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}

// The box counterpart of Set. Edges are numbered in the order they are met on the kernel's box,
// faces by box_face_key(), and the truth table and both sides' arrays share this numbering.
struct BoxSet {
    const char* name = "box edges x turned box faces";
    KV_SHELL *a = nullptr, *b = nullptr;
    std::vector<KV_TEDGE*> edges;  // one of each twin pair
    std::vector<Vec> ends;         // a and b of each edge
    KV_FACE* faces[6] = {};
    Vec truth[12][6];
    int points = 0, kernel_wrong = 0, peer_wrong = 0, disagree = 0;
#ifdef BRONT_HAVE_PEER
    std::vector<TopoDS_Edge> pedges;
    TopoDS_Face pfaces[6];
    Handle(IntTools_Context) ctx = new IntTools_Context;
#endif
    Vec kernel(size_t e, int f) const
    {
        Vec out;
        KV_TEFXD* ring = nullptr;
        int st = 0, err = 0;
        kv_x_te_fac(edges[e], faces[f], kTol, &ring, &st, &err);
        for (KV_TEFXD* x = ring; x; x = x->next == ring ? nullptr : x->next) out.insert(out.end(), x->pt, x->pt + 3);
        kv_free_tefxd_ring(&ring);
        return out;
    }
#ifdef BRONT_HAVE_PEER
    Vec peer(size_t e, int f) const
    {
        Vec out;
        IntTools_EdgeFace x;
        x.SetEdge(pedges[e]);
        x.SetFace(pfaces[f]);
        x.SetContext(ctx);
        double t0 = 0, t1 = 0;
        Handle(Geom_Curve) c = BRep_Tool::Curve(pedges[e], t0, t1);
        x.SetRange(t0, t1);
        x.Perform();
        if (!x.IsDone()) return out;
        const IntTools_SequenceOfCommonPrts& parts = x.CommonParts();
        for (int i = 1; i <= parts.Length(); ++i) {
            const IntTools_CommonPrt& p = parts(i);
            const double t = p.Type() == TopAbs_VERTEX ? p.VertexParameter1()
                                                        : 0.5 * (p.Range1().First() + p.Range1().Last());
            const gp_Pnt P = c->Value(t);
            out.insert(out.end(), {P.X(), P.Y(), P.Z()});
        }
        return out;
    }
#endif
};

BoxSet& box_set()
{
    static BoxSet s = [] {
        kv_init();
        BoxSet s;
        const double O[3] = {0, 0, 0}, D[3] = {2, 2, 2}, C[3] = {1, 1, 1};
        s.a = kv_bld_box_shell(O, D);
        s.b = kv_bld_box_shell(O, D);
        // Rotated about the centre first and then moved, as in turn(). The other order would swing
        // the box about a point no longer at its centre.
        kv_rotate((KV_OB*)s.b, C, kAxis, kTurn);
        kv_translate((KV_OB*)s.b, kMove);
        for (KV_FACE* f = s.a->face0; f; f = f->next == s.a->face0 ? nullptr : f->next)
            for (KV_TEDGE* te = f->ob->te0; te; te = te->next == f->ob->te0 ? nullptr : te->next)
                if (te->edge) {
                    double d[2], P[3], Q[3];
                    kv_domain(te->edge, d);
                    kv_eval1_0(d[0], te->edge, P);
                    kv_eval1_0(d[1], te->edge, Q);
                    // Only one use of each edge holds the curve, so the six faces' 24 edge uses
                    // give 12 entries. The ends are kept beside it to pair the peer's edges by
                    // position.
                    s.edges.push_back(te);
                    s.ends.push_back({P[0], P[1], P[2], Q[0], Q[1], Q[2]});
                }
        for (KV_FACE* f = s.b->face0; f; f = f->next == s.b->face0 ? nullptr : f->next) {
            double d[4], X[3];
            kv_domain((KV_OB*)f->srf, d);
            // The domain comes as low u, low v, high u, high v, so this is the middle of the
            // surface, away from the box's edges where two keys would fit.
            kv_eval_srf_pt(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, X);
            const int key = box_face_key(X);
            if (key < 0) {
                std::fprintf(stderr, "box: a turned face off the closed form's frame\n");
                std::abort();
            }
            s.faces[key] = f;
        }
        // The truth table and the loops below are sized for 12 edges, so any other count stops the
        // run.
        if (s.edges.size() != 12) std::abort();
#ifdef BRONT_HAVE_PEER
        TopoDS_Shape pa = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 2, 2, 2).Shape();
        gp_Trsf rot, mv;
        rot.SetRotation(gp_Ax1(gp_Pnt(1, 1, 1), gp_Dir(kAxis[0], kAxis[1], kAxis[2])), kTurn * M_PI / 180);
        // The product applies the rotation first and the translation second, the same order as on
        // the kernel's side.
        mv.SetTranslation(gp_Vec(kMove[0], kMove[1], kMove[2]));
        TopoDS_Shape pb = BRepBuilderAPI_Transform(pa, mv * rot, true).Shape();
        std::vector<TopoDS_Edge> all;
        for (TopExp_Explorer x(pa, TopAbs_EDGE); x.More(); x.Next()) {
            const TopoDS_Edge& e = TopoDS::Edge(x.Current());
            // The explorer reaches an edge once through each face that shares it. IsSame() ignores
            // orientation, so the two visits count as one edge.
            bool seen = false;
            for (const TopoDS_Edge& o : all) seen = seen || o.IsSame(e);
            if (!seen) all.push_back(e);
        }
        s.pedges.resize(12);
        for (const TopoDS_Edge& e : all) {
            TopoDS_Vertex v0, v1;
            TopExp::Vertices(e, v0, v1);
            const gp_Pnt P = BRep_Tool::Pnt(v0), Q = BRep_Tool::Pnt(v1);
            for (size_t i = 0; i < 12; ++i) {
                const Vec& k = s.ends[i];
                auto same = [&](const gp_Pnt& A, int o) {
                    return std::hypot(A.X() - k[o], A.Y() - k[o + 1], A.Z() - k[o + 2]) < 1e-9;
                };
                // The peer may run an edge the opposite way, so both pairings of ends are
                // accepted. The edge is stored under the kernel's index.
                if ((same(P, 0) && same(Q, 3)) || (same(P, 3) && same(Q, 0))) s.pedges[i] = e;
            }
        }
        for (TopExp_Explorer x(pb, TopAbs_FACE); x.More(); x.Next()) {
            const TopoDS_Face& f = TopoDS::Face(x.Current());
            double u0, u1, v0, v1;
            BRepTools::UVBounds(f, u0, u1, v0, v1);
            const gp_Pnt P = BRepAdaptor_Surface(f).Value(0.5 * (u0 + u1), 0.5 * (v0 + v1));
            const double X[3] = {P.X(), P.Y(), P.Z()};
            // Faces are keyed by the same function as the kernel's, so the order in which the peer
            // lists them does not matter.
            const int key = box_face_key(X);
            if (key < 0) {
                std::fprintf(stderr, "box: a turned peer face off the closed form's frame\n");
                std::abort();
            }
            s.pfaces[key] = f;
        }
#endif
        // Checks all 12 x 6 = 72 pairs, which needs both sides' edges and faces already filed
        // under the common numbering.
        for (size_t e = 0; e < 12; ++e)
            for (int f = 0; f < 6; ++f) {
                const Vec& k = s.ends[e];
                // Each entry of ends holds six numbers, so the second end begins at index 3.
                s.truth[e][f] = box_truth(&k[0], &k[3], f);
                s.points += static_cast<int>(s.truth[e][f].size() / 3);
                const Vec kp = s.kernel(e, f);
                const bool kw = !agrees(kp, s.truth[e][f]);
                s.kernel_wrong += kw;
#ifdef BRONT_HAVE_PEER
                const Vec pp = s.peer(e, f);
                const bool pw = !agrees(pp, s.truth[e][f]);
                s.peer_wrong += pw;
                if (!agrees(kp, pp)) {
                    ++s.disagree;
                    std::fprintf(stderr, "box edge %zu x face %d: kernel %s, peer %s by the closed form\n", e, f,
                                 kw ? "wrong" : "right", pw ? "wrong" : "right");
                    dump("truth", s.truth[e][f]);
                    dump("kernel", kp);
                    dump("peer", pp);
                }
#endif
            }
        return s;
    }();
    return s;
}

void BM_KernelBoxPairs(benchmark::State& state)
{
    const BoxSet& s = box_set();
    char text[160];
    std::snprintf(text, sizeof text, "%s, %d points, %d wrong, %d disagree", s.name, s.points, s.kernel_wrong, s.disagree);
    state.SetLabel(text);
    for (auto _ : state)
        for (size_t e = 0; e < 12; ++e)
            for (int f = 0; f < 6; ++f) benchmark::DoNotOptimize(s.kernel(e, f));
    // 72 is 12 edges times 6 faces, the pairs gone through in one iteration.
    state.SetItemsProcessed(state.iterations() * 72);
}

#ifdef BRONT_HAVE_PEER
void BM_PeerBoxPairs(benchmark::State& state)
{
    const BoxSet& s = box_set();
    char text[160];
    std::snprintf(text, sizeof text, "%s, %d points, %d wrong, %d disagree", s.name, s.points, s.peer_wrong, s.disagree);
    state.SetLabel(text);
    for (auto _ : state)
        for (size_t e = 0; e < 12; ++e)
            for (int f = 0; f < 6; ++f) benchmark::DoNotOptimize(s.peer(e, f));
    state.SetItemsProcessed(state.iterations() * 72);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    // The numbers passed are positions in sets(), read back through state.range(0), so a set added
    // there needs its index here.
    bench::register_interleaved("BM_KernelXTeFac", BM_KernelXTeFac, "BM_PeerEdgeFace", BENCH_PEER(BM_PeerEdgeFace),
                                {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 2, benchmark::kMicrosecond);
    // The box pairs have a single fixed set, and their functions do not read the argument 0.
    bench::register_interleaved("BM_KernelBoxPairs", BM_KernelBoxPairs, "BM_PeerBoxPairs", BENCH_PEER(BM_PeerBoxPairs),
                                {0}, 2, benchmark::kMicrosecond);
    return bench::run_main(argc, argv);
}
