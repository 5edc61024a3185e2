// kv_bool_bench.cpp - the shell Booleans (kv_bool_union, _intersect,
// _difference) against the peer's (BRepAlgoAPI_Fuse, _Common, _Cut, run
// serially) on its analytic primitives and on the same converted to NURBS,
// the mass properties alone (kv_volume_centroid with kv_area_shell against
// BRepGProp's volume and surface properties at the same relative
// accuracy), and boolean_sequential_cuts (below).  One core; ours with the
// result check off (as the program sets the kernel) and on, the peer on
// both inputs, each side in a process of its own, alternated case by case
// (bench/interleave.h).
//
// Fixtures (A op B; the operands' closed forms give every answer):
//   cubes [0,1]^3 and [0.5,1.5]^3;
//   cubes sharing the face x = 1, and the second shifted 0.5 in y (the
//   intersection is empty and the difference the first cube: our "apart",
//   -7 and -8 with the operands kept, is right, and so is a result of no
//   volume or of the first cube's);
//   unit balls 1 apart, and the same balls turned about their centres (the
//   parametrisations tilted, the solids the same);
//   the box [0,10]^3 and the ball r 6 about its corner;
//   cylinders r 5 and 5, h 20, along z and x through the origin (tangent
//   where their sections cross), and r 5 (along z) and 4 (along x): the
//   common volume the integral of 4 sqrt((25 - y^2)(16 - y^2)), its areas
//   the sides' parts inside the other, by quadrature here;
//   the unit ball and the cylinder r 0.5, z in [-2, 2];
//   the box [-1,1]^2 x [0,1] and the cylinder r 0.5, z in [-1, 2].
// The closed forms' volumes and centroids are checked first by the
// midpoint rule on a 128^3 grid over the operands' point sets (a miss stops
// the benchmark); their areas only by agreeing with the peer's answers.
//
// The oracle, the same for both sides and independent of either side's
// mass properties: each face of a result integrated by Green's theorem in
// its parameter plane (its p-curves span by span, 5-point Gauss on 64
// pieces along them, the inner integral from the domain's u start span by span of the
// surface's u knots, 16 panels of 5 points in all), giving volume, area
// and first moments.  It is first run on
// every operand of both sides against the operand's closed forms.  A
// result is wrong when its volume or area is off by over 1e-3 relative,
// its centroid by over 1e-3 of the operands' box diagonal, or it is not
// closed (ours: outer +1, kv_check clean, every edge twinned in its shell;
// the peer's: BRepCheck_Analyzer valid, every edge on two faces or a seam);
// a code or error without a result is a failure.  A case our side fails or
// gets wrong is listed with its counters and not timed.
//
// Mass properties: the box 1 x 2 x 3, the unit ball, the ball r 6, the unit
// ball off the origin and tilted, the cylinder r 5 h 20 and the torus 3, 1,
// each side's own solid; both at relative
// accuracy 1e-4 (ours: area relative tolerance 1e-4, centroid tolerance
// 1e-4 of the box diagonal; tighter, our trimmed balls take seconds to
// minutes); wrong when off the closed forms by over 1e-3 (relative, or of
// the diagonal for the centroid).
//
// Both sides free their results inside the timed call.  The tables printed
// first hold the medians and quartiles of alternated runs and the peer's
// time over ours with the check off; the Google Benchmark rows follow, both
// sides in this process, ours as the program sets the kernel and the heap,
// the peer on its analytic inputs (counters: wrong, failed).
//
// Usage: kv_bool_bench [rounds] [mass|cuts|bool] [benchmark flags]
// (rounds default 5; "mass" runs the mass properties alone, "cuts" the
// sequential cuts alone, "bool" the Boolean fixtures' table alone), or
// kv_bool_bench profile N K [check]: our side alone, K more cuts on the
// plate with N holes, for a profiler.
#include "interleave.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kv/boolean/kv_bool.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "solid_props.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Curve2d.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_BooleanOperation.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <GProp_GProps.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------ the oracle

const double kGx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                       0.9061798459386640};
const double kGw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                       0.4786286704993665, 0.2369268850561891};

// Volume, area and the three first moments of a set of faces.
struct Mass {
    double vol = 0, area = 0, m[3] = {0, 0, 0};
    int faces = 0;
};

// A surface's point and first derivatives at (u, v).
using SrfD1 = std::function<void(double u, double v, double* P, double* Su, double* Sv)>;

// The five integrands at (u, v), the normal's sign applied to all but the
// area: S.N / 3, |N|, S_i^2 N_i / 2.
void element(const SrfD1& srf, double u, double v, double sign, double* out)
{
    double P[3], Su[3], Sv[3];
    srf(u, v, P, Su, Sv);
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    out[0] = sign * (P[0] * N[0] + P[1] * N[1] + P[2] * N[2]) / 3;
    out[1] = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (int i = 0; i < 3; ++i) out[2 + i] = sign * 0.5 * P[i] * P[i] * N[i];
}

// F(u, v) = the integral of the integrands from u0 = knots[0] to u at v,
// piece by piece between the surface's u knots (its integrand only C1 or
// C0 across them), 16 panels in all, at least 2 a piece.
void inner(const SrfD1& srf, const std::vector<double>& knots, double u, double v, double sign, double* F)
{
    std::vector<double> cut = {knots[0]};
    for (size_t i = 1; i < knots.size() && knots[i] < u; ++i) cut.push_back(knots[i]);
    cut.push_back(u);
    const int panels = std::max(2, 16 / static_cast<int>(knots.size() > 1 ? knots.size() - 1 : 1));
    for (int k = 0; k < 5; ++k) F[k] = 0;
    for (size_t c = 0; c + 1 < cut.size(); ++c) {
        const double h = (cut[c + 1] - cut[c]) / panels;
        for (int p = 0; p < panels; ++p)
            for (int g = 0; g < 5; ++g) {
                double f[5];
                element(srf, cut[c] + h * (p + 0.5 + 0.5 * kGx[g]), v, sign, f);
                for (int k = 0; k < 5; ++k) F[k] += 0.5 * h * kGw[g] * f[k];
            }
    }
}

// A p-curve's point and derivative at t.
using PcrvD1 = std::function<void(double t, double* uv, double* d)>;

// The loop integral of F dv over [a, b], one of `spans` spans of the
// p-curve, times dir (-1 for a curve run backwards), into sum: 5 points on
// each of 64 pieces of the curve, at least 4 a span (F dv is only C1 where
// the curve crosses a knot line of the surface).
void add_piece(const SrfD1& srf, const std::vector<double>& uknots, const PcrvD1& pc, double a, double b,
               int spans, double sign, double dir, double* sum)
{
    const int pieces = std::max(4, 64 / std::max(1, spans));
    const double h = (b - a) / pieces;
    for (int p = 0; p < pieces; ++p)
        for (int g = 0; g < 5; ++g) {
            double uv[2], d[2], F[5];
            pc(a + h * (p + 0.5 + 0.5 * kGx[g]), uv, d);
            if (d[1] == 0) continue;
            inner(srf, uknots, uv[0], uv[1], sign, F);
            for (int k = 0; k < 5; ++k) sum[k] += dir * 0.5 * h * kGw[g] * d[1] * F[k];
        }
}

void add_face(Mass* m, const double* sum)
{
    m->vol += sum[0];
    m->area += std::fabs(sum[1]);
    for (int i = 0; i < 3; ++i) m->m[i] += sum[2 + i];
    ++m->faces;
}

template <class T> std::vector<T*> ring(T* first)
{
    std::vector<T*> v;
    for (T* x = first; x && v.size() < 100000; x = x->next == first ? nullptr : x->next) v.push_back(x);
    return v;
}

// Our faces: each member spline of each p-curve span by span.
void kernel_face_mass(KV_FACE* f, Mass* m)
{
    KV_SURFACE* s = f->srf;
    std::vector<double> uknots;  // the u knots from node0 on, each once
    KV_SNODE* n = s->node0;
    for (int i = 0; i <= s->nu && n; ++i, n = n->unext)
        if (uknots.empty() || *n->u > uknots.back()) uknots.push_back(*n->u);
    const SrfD1 srf = [s](double u, double v, double* P, double* Su, double* Sv) {
        kv_eval_srf_d1(u, v, s, P, Su, Sv);
    };
    const double sign = f->flipnorm ? -1 : 1;
    double sum[5] = {0, 0, 0, 0, 0};
    for (KV_BOUNDARY* b : ring(f->ob))
        for (KV_TEDGE* te : ring(b->te0))
            for (KV_SPLINE* bs : ring(te->pedge->bs0)) {
                std::vector<double> knots;
                for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
                    if (knots.empty() || *nd->t > knots.back()) knots.push_back(*nd->t);
                    if (nd == bs->noden) break;
                }
                const PcrvD1 pc = [bs](double t, double* uv, double* d) { kv_eval1_1(t, bs, uv, d); };
                for (size_t k = 0; k + 1 < knots.size(); ++k) add_piece(srf, uknots, pc, knots[k], knots[k + 1], static_cast<int>(knots.size() - 1), sign, 1, sum);
            }
    add_face(m, sum);
}

Mass kernel_mass(KV_OB* ob)
{
    Mass m;
    std::vector<KV_SHELL*> shells;
    if (kv_type(ob) == KV_SHELL_ID)
        shells.push_back((KV_SHELL*)ob);
    else if (kv_type(ob) == KV_PART_ID)
        shells = ring(((KV_PART*)ob)->oshell);
    for (KV_SHELL* sh : shells)
        for (KV_FACE* f : ring(sh->face0)) kernel_face_mass(f, &m);
    return m;
}

// Closed: solid_props.h's test of a closed solid.
bool kernel_closed(KV_OB* ob)
{
    return kvtest::closed_solid(ob);
}

#ifdef BRONT_HAVE_PEER
// [a, b] cut at the knots inside it (the adaptors' own intervals see a
// periodic spline as one piece).
std::vector<double> cuts(double a, double b, const TColStd_Array1OfReal* knots)
{
    std::vector<double> v = {a};
    if (knots)
        for (double k : *knots)
            if (k > a && k < b) v.push_back(k);
    v.push_back(b);
    return v;
}

// The peer's faces: their edges as the forward face holds them (outer
// loops counter-clockwise in the parameter plane), each p-curve span by
// span; a reversed face turns the normal.
Mass peer_mass(const TopoDS_Shape& shape)
{
    Mass m;
    for (TopExp_Explorer fx(shape, TopAbs_FACE); fx.More(); fx.Next()) {
        const TopoDS_Face& face = TopoDS::Face(fx.Current());
        const TopoDS_Face fwd = TopoDS::Face(face.Oriented(TopAbs_FORWARD));
        const BRepAdaptor_Surface as(fwd);
        const SrfD1 srf = [&as](double u, double v, double* P, double* Su, double* Sv) {
            gp_Pnt p;
            gp_Vec du, dv;
            as.D1(u, v, p, du, dv);
            P[0] = p.X(), P[1] = p.Y(), P[2] = p.Z();
            Su[0] = du.X(), Su[1] = du.Y(), Su[2] = du.Z();
            Sv[0] = dv.X(), Sv[1] = dv.Y(), Sv[2] = dv.Z();
        };
        const double sign = face.Orientation() == TopAbs_REVERSED ? -1 : 1;
        const bool bs = as.GetType() == GeomAbs_BSplineSurface;
        const std::vector<double> uknots =
            cuts(as.FirstUParameter(), as.LastUParameter(), bs ? &as.BSpline()->UKnots() : nullptr);
        double sum[5] = {0, 0, 0, 0, 0};
        for (TopExp_Explorer ex(fwd, TopAbs_EDGE); ex.More(); ex.Next()) {
            const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
            const BRepAdaptor_Curve2d c(e, fwd);
            const PcrvD1 pc = [&c](double t, double* uv, double* d) {
                gp_Pnt2d p;
                gp_Vec2d v;
                c.D1(t, p, v);
                uv[0] = p.X(), uv[1] = p.Y(), d[0] = v.X(), d[1] = v.Y();
            };
            const std::vector<double> t = cuts(c.FirstParameter(), c.LastParameter(),
                                               c.GetType() == GeomAbs_BSplineCurve ? &c.BSpline()->Knots() : nullptr);
            const double dir = e.Orientation() == TopAbs_REVERSED ? -1 : 1;
            const int n = static_cast<int>(t.size() - 1);
            for (int i = 0; i < n; ++i) add_piece(srf, uknots, pc, t[i], t[i + 1], n, sign, dir, sum);
        }
        add_face(&m, sum);
    }
    return m;
}

// Valid by the peer's checker, at least one solid, every edge on two faces
// (a seam on one) or degenerate.
bool peer_closed(const TopoDS_Shape& shape)
{
    if (shape.IsNull() || !BRepCheck_Analyzer(shape).IsValid()) return false;
    if (!TopExp_Explorer(shape, TopAbs_SOLID).More()) return false;
    TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
    TopExp::MapShapesAndUniqueAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
    for (int i = 1; i <= edge_faces.Extent(); ++i) {
        const TopoDS_Edge& e = TopoDS::Edge(edge_faces.FindKey(i));
        if (BRep_Tool::Degenerated(e)) continue;
        const TopTools_ListOfShape& fs = edge_faces(i);
        const bool seam = fs.Extent() == 1 && BRep_Tool::IsClosed(e, TopoDS::Face(fs.First()));
        if (fs.Extent() != 2 && !seam) return false;
    }
    return true;
}
#endif

// ------------------------------------------------------------ closed forms

struct Truth {
    double vol, area, c[3];  // vol 0: the empty solid
};

// The integral of f over [a, b] by 5-point Gauss on n pieces.
double gauss(const std::function<double(double)>& f, double a, double b, int n)
{
    double s = 0;
    const double h = (b - a) / n;
    for (int p = 0; p < n; ++p)
        for (int g = 0; g < 5; ++g) s += 0.5 * h * kGw[g] * f(a + h * (p + 0.5 + 0.5 * kGx[g]));
    return s;
}

// Cylinder r 5 along z and r 4 along x, both h 20 about the origin: the
// common volume (y = 4 sin t), the part of the r 5 side inside the other
// (sin th = 0.8 sin t, four like quarters) and of the r 4 side inside the
// first; every substitution leaves a smooth integrand.
struct Cyl54 {
    double common, side5_in, side4_in;
    Cyl54()
    {
        common = gauss([](double t) { return 4 * std::sqrt(25 - 16 * std::sin(t) * std::sin(t)) * 16 * std::cos(t) * std::cos(t); },
                       -kPi / 2, kPi / 2, 64);
        side5_in = 4 * gauss(
                           [](double t) {
                               const double s = std::sin(t), c = std::cos(t);
                               return 10 * 4 * c * 0.8 * c / std::sqrt(1 - 0.64 * s * s);
                           },
                           0, kPi / 2, 64);
        side4_in = gauss([](double p) { return 8 * std::sqrt(25 - 16 * std::cos(p) * std::cos(p)); }, 0, 2 * kPi, 64);
    }
};

// ------------------------------------------------------------ fixtures

enum Kind { BOX, BALL, CYL, TORUS };

// One operand described once for both sides: a box (corner, extents), a
// ball (centre, radius, turned by `tilt` degrees about kTiltAxis), a capped
// cylinder (start, axis 0 x / 2 z, radius, length), a torus about the z
// axis through p (radii a about the axis, b of the tube).
struct Solid {
    Kind kind;
    double p[3];
    double a = 0, b = 0, c = 0;  // box extents; ball radius in a; cylinder radius, length
    int axis = 2;
    double tilt = 0;
};

const double kTiltAxis[3] = {1, 2, 3};

KV_SHELL* kernel_solid(const Solid& s)
{
    if (s.kind == BOX) {
        const double D[3] = {s.a, s.b, s.c};
        KV_SHELL* sh = nullptr;
        return kv_block_corner_diag(s.p, D, &sh) == 0 ? sh : nullptr;
    }
    if (s.kind == BALL) {
        KV_SHELL* sh = kv_sphere_shell(s.p, s.a);
        if (sh && s.tilt != 0) kv_rotate(sh, s.p, kTiltAxis, s.tilt);
        return sh;
    }
    if (s.kind == TORUS) {
        // The surface closes on itself: a shell of its one face.
        const double N[3] = {0, 0, 1};
        int st = 0;
        KV_OB* srf = kv_srf_torus(s.p, N, s.a, s.b, &st);
        KV_SHELL* sh = srf ? kv_shell_from_srf(&srf) : nullptr;
        if (srf) kv_delete(&srf);
        return sh;
    }
    double Q[3] = {s.p[0], s.p[1], s.p[2]};
    Q[s.axis] += s.b;
    KV_OB* o = nullptr;
    return kv_cylinder(s.p, Q, s.a, 1, &o) == 0 ? (KV_SHELL*)o : nullptr;
}

#ifdef BRONT_HAVE_PEER
TopoDS_Shape peer_primitive(const Solid& s)
{
    const gp_Pnt P(s.p[0], s.p[1], s.p[2]);
    if (s.kind == BOX) return BRepPrimAPI_MakeBox(P, s.a, s.b, s.c).Shape();
    if (s.kind == BALL) {
        const TopoDS_Shape ball = BRepPrimAPI_MakeSphere(P, s.a).Shape();
        if (s.tilt == 0) return ball;
        gp_Trsf turn;
        turn.SetRotation(gp_Ax1(P, gp_Dir(kTiltAxis[0], kTiltAxis[1], kTiltAxis[2])), s.tilt * kPi / 180);
        return BRepBuilderAPI_Transform(ball, turn, true).Shape();
    }
    if (s.kind == TORUS) return BRepPrimAPI_MakeTorus(gp_Ax2(P, gp_Dir(0, 0, 1)), s.a, s.b).Shape();
    const gp_Dir d = s.axis == 0 ? gp_Dir(1, 0, 0) : gp_Dir(0, 0, 1);
    return BRepPrimAPI_MakeCylinder(gp_Ax2(P, d), s.a, s.b).Shape();
}

// The peer's inputs: its own analytic primitive (kAnalytic), or that
// primitive converted to NURBS surfaces (kNurbs), as our solids are.
enum PeerInput { kAnalytic, kNurbs };
const char* const kPeerInputName[2] = {"analytic", "NURBS"};

TopoDS_Shape peer_solid(const Solid& s, int input)
{
    if (input == kAnalytic) return peer_primitive(s);
    BRepBuilderAPI_NurbsConvert conv(peer_primitive(s), Standard_True);
    return conv.IsDone() ? conv.Shape() : TopoDS_Shape();
}
#endif

// The operand's closed forms.
Truth solid_truth(const Solid& s)
{
    if (s.kind == BOX)
        return {s.a * s.b * s.c, 2 * (s.a * s.b + s.b * s.c + s.c * s.a),
                {s.p[0] + s.a / 2, s.p[1] + s.b / 2, s.p[2] + s.c / 2}};
    if (s.kind == BALL) return {4 * kPi * s.a * s.a * s.a / 3, 4 * kPi * s.a * s.a, {s.p[0], s.p[1], s.p[2]}};
    if (s.kind == TORUS) return {2 * kPi * kPi * s.a * s.b * s.b, 4 * kPi * kPi * s.a * s.b, {s.p[0], s.p[1], s.p[2]}};
    Truth t{kPi * s.a * s.a * s.b, 2 * kPi * s.a * (s.a + s.b), {s.p[0], s.p[1], s.p[2]}};
    t.c[s.axis] += s.b / 2;
    return t;
}

const char* const kOpNames[3] = {"union", "intersection", "difference"};

struct Fixture {
    const char* name;
    Solid a, b;
    Truth t[3];  // union, intersection, difference
    double diag;
    bool touching = false;  // only a face shared: "apart" is the right intersection and difference
};

// A fixture's operands on both sides.
struct Operands {
    KV_SHELL *ka = nullptr, *kb = nullptr;
#ifdef BRONT_HAVE_PEER
    TopoDS_Shape pa[2], pb[2];  // by PeerInput
#endif
};

Truth sym(double vol, double area) { return {vol, area, {0, 0, 0}}; }

// The operand as a point set, and its box.
bool inside(const Solid& s, const double* X)
{
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = X[i] - s.p[i];
    if (s.kind == BOX) return d[0] >= 0 && d[0] <= s.a && d[1] >= 0 && d[1] <= s.b && d[2] >= 0 && d[2] <= s.c;
    if (s.kind == BALL) return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= s.a * s.a;
    const int u = (s.axis + 1) % 3, v = (s.axis + 2) % 3;
    return d[s.axis] >= 0 && d[s.axis] <= s.b && d[u] * d[u] + d[v] * d[v] <= s.a * s.a;
}

void solid_box(const Solid& s, double* lo, double* hi)
{
    const double ext[3] = {s.a, s.b, s.c};
    for (int i = 0; i < 3; ++i) {
        const double r = s.kind == BOX ? 0 : s.a;
        lo[i] = s.p[i] - (s.kind == BOX || (s.kind == CYL && i == s.axis) ? 0 : r);
        hi[i] = s.p[i] + (s.kind == BOX ? ext[i] : s.kind == CYL && i == s.axis ? s.b : r);
    }
}

// The closed forms' own check: volume and centroid of A op B by the
// midpoint rule on a 200^3 grid over the operands' box.  A cell the
// boundary crosses is misjudged by at most its volume: the volume within
// half the boundary's area times the cell's longest side, the centroid
// within that over the volume times the diagonal.  A miss stops the
// benchmark.
void check_truths(const Fixture& f)
{
    const int n = 200;
    double lo[3], hi[3], lo_b[3], hi_b[3];
    solid_box(f.a, lo, hi);
    solid_box(f.b, lo_b, hi_b);
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], lo_b[i]), hi[i] = std::max(hi[i], hi_b[i]);
    double sum[3][4] = {};
    const double h[3] = {(hi[0] - lo[0]) / n, (hi[1] - lo[1]) / n, (hi[2] - lo[2]) / n};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const double X[3] = {lo[0] + (i + 0.5) * h[0], lo[1] + (j + 0.5) * h[1], lo[2] + (k + 0.5) * h[2]};
                const bool a = inside(f.a, X), b = inside(f.b, X);
                const bool in[3] = {a || b, a && b, a && !b};
                for (int op = 0; op < 3; ++op)
                    if (in[op]) {
                        for (int c = 0; c < 3; ++c) sum[op][c] += X[c];
                        sum[op][3] += 1;
                    }
            }
    const double area = solid_truth(f.a).area + solid_truth(f.b).area, hmax = std::max({h[0], h[1], h[2]});
    for (int op = 0; op < 3; ++op) {
        const Truth& t = f.t[op];
        const double vol = sum[op][3] * h[0] * h[1] * h[2], tol = 0.5 * (t.vol > 0 ? t.area : area) * hmax;
        bool ok = std::fabs(vol - t.vol) <= tol;
        for (int c = 0; c < 3 && ok && t.vol > 0; ++c)
            ok = std::fabs(sum[op][c] / sum[op][3] - t.c[c]) <= tol / t.vol * f.diag;
        if (!ok) {
            std::fprintf(stderr, "%s, %s: the closed forms disagree with the grid (volume %.6g, want %.6g)\n", f.name,
                         kOpNames[op], vol, t.vol);
            std::exit(1);
        }
    }
}

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> v;
    const double q = 13.0 / 28;
    v.push_back({"cubes overlapping",
                 {BOX, {0, 0, 0}, 1, 1, 1},
                 {BOX, {0.5, 0.5, 0.5}, 1, 1, 1},
                 {{1.875, 10.5, {0.75, 0.75, 0.75}}, {0.125, 1.5, {0.75, 0.75, 0.75}}, {0.875, 6, {q, q, q}}},
                 std::sqrt(3.0) * 1.5});
    v.push_back({"cubes sharing x = 1",
                 {BOX, {0, 0, 0}, 1, 1, 1},
                 {BOX, {1, 0, 0}, 1, 1, 1},
                 {{2, 10, {1, 0.5, 0.5}}, {0, 0, {0, 0, 0}}, {1, 6, {0.5, 0.5, 0.5}}},
                 std::sqrt(6.0), true});
    v.push_back({"cubes sharing x = 1, shifted",
                 {BOX, {0, 0, 0}, 1, 1, 1},
                 {BOX, {1, 0.5, 0}, 1, 1, 1},
                 {{2, 11, {1, 0.75, 0.5}}, {0, 0, {0, 0, 0}}, {1, 6, {0.5, 0.5, 0.5}}},
                 std::sqrt(7.25), true});
    const Truth balls[3] = {{9 * kPi / 4, 6 * kPi, {0.5, 0, 0}},
                            {5 * kPi / 12, 2 * kPi, {0.5, 0, 0}},
                            {11 * kPi / 12, 4 * kPi, {-5.0 / 22, 0, 0}}};
    v.push_back({"unit balls 1 apart", {BALL, {0, 0, 0}, 1}, {BALL, {1, 0, 0}, 1},
                 {balls[0], balls[1], balls[2]}, std::sqrt(17.0)});
    Fixture tilted{"unit balls 1 apart, tilted", {BALL, {0, 0, 0}, 1}, {BALL, {1, 0, 0}, 1},
                   {balls[0], balls[1], balls[2]}, std::sqrt(17.0)};
    tilted.a.tilt = 35;
    tilted.b.tilt = -50;
    v.push_back(tilted);
    {
        const double cu = (5000 - 81 * kPi) / (1000 + 252 * kPi), cd = (5000 - 81 * kPi) / (1000 - 36 * kPi);
        v.push_back({"box 10 and ball r 6 at its corner",
                     {BOX, {0, 0, 0}, 10, 10, 10},
                     {BALL, {0, 0, 0}, 6},
                     {{1000 + 252 * kPi, 600 + 99 * kPi, {cu, cu, cu}},
                      {36 * kPi, 45 * kPi, {2.25, 2.25, 2.25}},
                      {1000 - 36 * kPi, 600 - 9 * kPi, {cd, cd, cd}}},
                     16 * std::sqrt(3.0)});
    }
    v.push_back({"cylinders r 5, 5 along z and x",
                 {CYL, {0, 0, -10}, 5, 20, 0, 2},
                 {CYL, {-10, 0, 0}, 5, 20, 0, 0},
                 {sym(1000 * kPi - 2000.0 / 3, 500 * kPi - 400), sym(2000.0 / 3, 400),
                  sym(500 * kPi - 2000.0 / 3, 250 * kPi)},
                 30});
    {
        const Cyl54 c;
        v.push_back({"cylinders r 5, 4 along z and x",
                     {CYL, {0, 0, -10}, 5, 20, 0, 2},
                     {CYL, {-10, 0, 0}, 4, 20, 0, 0},
                     {sym(820 * kPi - c.common, 442 * kPi - c.side5_in - c.side4_in),
                      sym(c.common, c.side5_in + c.side4_in), sym(500 * kPi - c.common, 250 * kPi - c.side5_in + c.side4_in)},
                     30});
    }
    {
        // Inside the ball: the cylinder's side up to |z| = h, the ball's caps
        // above it; the common volume the ball less the ring around the hole.
        const double h = std::sqrt(0.75), ring = 4 * kPi / 3 * h * h * h, common = 4 * kPi / 3 - ring;
        const double caps = 4 * kPi * (1 - h), side = 2 * kPi * h;
        v.push_back({"ball R 1 and cylinder r 0.5",
                     {BALL, {0, 0, 0}, 1},
                     {CYL, {0, 0, -2}, 0.5, 4, 0, 2},
                     {sym(4 * kPi / 3 + kPi - common, 8 * kPi - caps - side + kPi / 2), sym(common, caps + side),
                      sym(ring, 4 * kPi - caps + side)},
                     std::sqrt(24.0)});
    }
    v.push_back({"box minus cylinder through it",
                 {BOX, {-1, -1, 0}, 2, 2, 1},
                 {CYL, {0, 0, -1}, 0.5, 3, 0, 2},
                 {{4 + kPi / 2, 16 + 2 * kPi, {0, 0, 0.5}},
                  {kPi / 4, 1.5 * kPi, {0, 0, 0.5}},
                  {4 - kPi / 4, 16 + kPi / 2, {0, 0, 0.5}}},
                 std::sqrt(17.0)});
    return v;
}

// ------------------------------------------------------------ verdicts

enum Verdict { RIGHT, WRONG, FAILED };
const char* verdict_name(Verdict v) { return v == RIGHT ? "right" : v == WRONG ? "WRONG" : "FAILED"; }

// The props against the truth: empty truth wants no volume.
bool mass_right(const Mass& m, const Truth& t, double diag, double tol, char* why, size_t n)
{
    if (t.vol == 0) {
        if (std::fabs(m.vol) <= tol) return true;
        std::snprintf(why, n, "volume %.6g where none", m.vol);
        return false;
    }
    if (std::fabs(m.vol - t.vol) > tol * t.vol) {
        std::snprintf(why, n, "volume %.9g, want %.9g", m.vol, t.vol);
        return false;
    }
    if (std::fabs(m.area - t.area) > tol * t.area) {
        std::snprintf(why, n, "area %.9g, want %.9g", m.area, t.area);
        return false;
    }
    for (int i = 0; i < 3; ++i)
        if (std::fabs(m.m[i] / m.vol - t.c[i]) > tol * diag) {
            std::snprintf(why, n, "centroid %c %.9g, want %.9g", "xyz"[i], m.m[i] / m.vol, t.c[i]);
            return false;
        }
    return true;
}

using Op = int (*)(KV_OB*, KV_OB*, KV_OB**);
const Op kOps[3] = {kv_bool_union, kv_bool_intersect, kv_bool_difference};

struct Case {
    size_t fixture;
    int op;
    std::string name;
    Verdict ours = FAILED, peer[2] = {FAILED, FAILED};  // the peer's by PeerInput
    int ours_rc = 0, ours_faces = 0, peer_faces[2] = {0, 0};
    std::string ours_why, peer_why[2];
};

struct Bench {
    std::vector<Fixture> fx;
    std::vector<Operands> ops;
    std::vector<Case> cases;
};

Verdict judge_ours(const Fixture& f, const Operands& o, int op, Case* c)
{
    KV_OB* res = nullptr;
    c->ours_rc = kOps[op](o.ka, o.kb, &res);
    char why[320] = "";
    Verdict v = RIGHT;
    const Truth& t = f.t[op];
    if (!res) {
        // Operands that only touch: the intersection is empty and the
        // difference A itself, which "apart" (-7, -8) leaves as it is.
        const bool apart = f.touching && ((op == 1 && c->ours_rc == -7) || (op == 2 && c->ours_rc == -8));
        v = apart ? RIGHT : FAILED;
        std::snprintf(why, sizeof why, apart ? "code %d: apart, A kept" : "code %d, no result", c->ours_rc);
    } else {
        const Mass m = kernel_mass(res);
        c->ours_faces = m.faces;
        if (!mass_right(m, t, f.diag, 1e-3, why, sizeof why))
            v = WRONG;
        else if (t.vol != 0 && !kernel_closed(res)) {
            v = WRONG;
            std::snprintf(why, sizeof why, "not closed");
        }
        if (v == WRONG) {
            // Beside the oracle's verdict, the kernel's own measure of the
            // same result, to tell a wrong solid from a misread one.
            double cen[3] = {0, 0, 0}, vol = 0, ce = 0, ve = 0, area = 0, ae = 0;
            KV_PART* part = kv_type(res) == KV_SHELL_ID ? kv_part_from_shell((KV_SHELL*)res) : nullptr;
            const int rv = part ? kv_volume_centroid(part, 1e-3 * f.diag, cen, &vol, &ce, &ve) : -1;
            const int ra = part ? kv_area_shell((KV_SHELL*)res, 0, 1e-4, &area, &ae) : -1;
            const size_t used = std::strlen(why);
            std::snprintf(why + used, sizeof why - used, " (own mass props %d/%d: V %.9g, A %.9g; check %d, closed %d)",
                          rv, ra, vol, area, kv_check(res), kernel_closed(res) ? 1 : 0);
            if (part) {
                part->oshell = nullptr;
                ((KV_SHELL*)res)->owner = nullptr;
                KV_OB* p = part;
                kv_delete(&p);
            }
        }
        kv_delete(&res);
    }
    c->ours_why = why;
    return v;
}

#ifdef BRONT_HAVE_PEER
TopoDS_Shape peer_op(const Operands& o, int op, int input, bool* ok)
{
    TopTools_ListOfShape args, tools;
    args.Append(o.pa[input]);
    tools.Append(o.pb[input]);
    auto run = [&](BRepAlgoAPI_BooleanOperation& b) {
        b.SetArguments(args);
        b.SetTools(tools);
        b.SetRunParallel(false);
        b.Build();
        *ok = b.IsDone() && !b.HasErrors();
        return *ok ? b.Shape() : TopoDS_Shape();
    };
    if (op == 0) {
        BRepAlgoAPI_Fuse b;
        return run(b);
    }
    if (op == 1) {
        BRepAlgoAPI_Common b;
        return run(b);
    }
    BRepAlgoAPI_Cut b;
    return run(b);
}

Verdict judge_peer(const Fixture& f, const Operands& o, int op, int input, Case* c)
{
    bool ok = false;
    const TopoDS_Shape res = peer_op(o, op, input, &ok);
    char why[160] = "";
    const Truth& t = f.t[op];
    if (!ok || res.IsNull()) {
        c->peer_why[input] = "failed";
        return FAILED;
    }
    const Mass m = peer_mass(res);
    c->peer_faces[input] = m.faces;
    Verdict v = RIGHT;
    if (!mass_right(m, t, f.diag, 1e-3, why, sizeof why))
        v = WRONG;
    else if (t.vol != 0 && !peer_closed(res)) {
        v = WRONG;
        std::snprintf(why, sizeof why, "not closed");
    }
    c->peer_why[input] = why;
    return v;
}
#endif

// The oracle on the operands: both sides' solids against their closed
// forms, to 1e-6; a miss stops the benchmark (the oracle would judge
// nothing).
void check_operand(const char* side, const Solid& s, const Mass& m, double diag)
{
    char why[160] = "";
    if (!mass_right(m, solid_truth(s), diag, 1e-6, why, sizeof why)) {
        std::fprintf(stderr, "the oracle misreads %s's operand (kind %d): %s\n", side, s.kind, why);
        std::exit(1);
    }
}

Bench& bench_data()
{
    static Bench all = [] {
        kv_init();
        Bench b;
        b.fx = fixtures();
        b.ops.resize(b.fx.size());
        for (size_t i = 0; i < b.fx.size(); ++i) {
            const Fixture& f = b.fx[i];
            check_truths(f);
            Operands& o = b.ops[i];
            o.ka = kernel_solid(f.a);
            o.kb = kernel_solid(f.b);
            if (!o.ka || !o.kb) {
                std::fprintf(stderr, "%s: an operand was not made\n", f.name);
                std::exit(1);
            }
            check_operand("ours", f.a, kernel_mass(o.ka), f.diag);
            check_operand("ours", f.b, kernel_mass(o.kb), f.diag);
#ifdef BRONT_HAVE_PEER
            for (int in : {kAnalytic, kNurbs}) {
                o.pa[in] = peer_solid(f.a, in);
                o.pb[in] = peer_solid(f.b, in);
                check_operand("the peer", f.a, peer_mass(o.pa[in]), f.diag);
                check_operand("the peer", f.b, peer_mass(o.pb[in]), f.diag);
            }
#endif
            for (int op = 0; op < 3; ++op) {
                Case c;
                c.fixture = i;
                c.op = op;
                c.name = std::string(f.name) + ": " + kOpNames[op];
                c.ours = judge_ours(f, o, op, &c);
#ifdef BRONT_HAVE_PEER
                for (int in : {kAnalytic, kNurbs}) c.peer[in] = judge_peer(f, o, op, in, &c);
#endif
                b.cases.push_back(c);
            }
        }
        return b;
    }();
    return all;
}

void print_verdicts()
{
    Bench& b = bench_data();
    int wrong[3] = {0, 0, 0}, failed[3] = {0, 0, 0};
    std::printf("%-48s %-7s %5s %-40s", "case", "ours", "faces", "");
#ifdef BRONT_HAVE_PEER
    std::printf(" %-7s %5s %-24s %-7s %5s %s", "peer", "faces", "(analytic)", "peer", "faces", "(NURBS)");
#endif
    std::printf("\n");
    for (const Case& c : b.cases) {
        wrong[0] += c.ours == WRONG, failed[0] += c.ours == FAILED;
        std::printf("%-48s %-7s %5d %-40s", c.name.c_str(), verdict_name(c.ours), c.ours_faces, c.ours_why.c_str());
#ifdef BRONT_HAVE_PEER
        for (int in : {kAnalytic, kNurbs}) {
            wrong[1 + in] += c.peer[in] == WRONG, failed[1 + in] += c.peer[in] == FAILED;
            std::printf(" %-7s %5d %-24s", verdict_name(c.peer[in]), c.peer_faces[in], c.peer_why[in].c_str());
        }
#endif
        std::printf("\n");
    }
    std::printf("ours: %d wrong, %d failed of %zu", wrong[0], failed[0], b.cases.size());
#ifdef BRONT_HAVE_PEER
    std::printf("; the peer on analytic inputs: %d wrong, %d failed; on NURBS inputs: %d wrong, %d failed", wrong[1],
                failed[1], wrong[2], failed[2]);
#endif
    std::printf("\n\n");
    std::fflush(stdout);
}

void ours_once(const Case& c)
{
    const Operands& o = bench_data().ops[c.fixture];
    KV_OB* res = nullptr;
    kOps[c.op](o.ka, o.kb, &res);
    if (res) kv_delete(&res);
}

#ifdef BRONT_HAVE_PEER
void peer_once(const Case& c, int input)
{
    bool ok = false;
    benchmark::DoNotOptimize(peer_op(bench_data().ops[c.fixture], c.op, input, &ok).IsNull());
}
#endif

// Our side as the program sets the kernel (the result check off) and with
// the check on; the peer's on its analytic and on its NURBS inputs.  Each
// side in a process of its own (see interleave.h).
std::vector<bench::Spread> time_sides(int rounds, const std::function<void()>& ours,
                                      [[maybe_unused]] const std::function<void(int)>& peer,
                                      [[maybe_unused]] bool with_nurbs = true)
{
    std::vector<bench::Side> sides = {{"ours, check off", ours, [] { kv_check_mode_off(); }},
                                      {"ours, check on", ours, [] { kv_check_mode_on(); }}};
#ifdef BRONT_HAVE_PEER
    sides.push_back({"peer, analytic", [&peer] { peer(kAnalytic); }});
    if (with_nurbs) sides.push_back({"peer, NURBS", [&peer] { peer(kNurbs); }});
#endif
    return bench::alternate(rounds, sides);
}

void print_times_head(const char* what)
{
    std::printf("%-48s %-25s %-25s", what, "ours, check off", "ours, check on");
#ifdef BRONT_HAVE_PEER
    std::printf(" %-25s %-25s %8s %8s", "peer, analytic", "peer, NURBS", "an/off", "nu/off");
#endif
    std::printf("\n");
}

// One row: medians and quartiles in ms per call, and the peer's over our
// time with the check off (the program's setting).
void print_times_row(const std::string& name, const std::vector<bench::Spread>& t, const char* note)
{
    std::printf("%-48s %-25s %-25s", name.c_str(), bench::spread_text(t[0]).c_str(), bench::spread_text(t[1]).c_str());
    for (size_t k = 2; k < 4; ++k) std::printf(" %-25s", k < t.size() ? bench::spread_text(t[k]).c_str() : "not timed");
    for (size_t k = 2; k < 4; ++k) {
        if (k < t.size() && t[k].ok && t[0].ok && t[0].median > 0)
            std::printf(" %7.2fx", t[k].median / t[0].median);
        else
            std::printf(" %8s", "-");
    }
    std::printf("%s\n", note);
    std::fflush(stdout);
}

void print_bool_times(int rounds)
{
    std::printf("Booleans: ms per call, median [quartiles] of %d alternated rounds; %s\n", rounds,
                bench::heap_note().c_str());
    print_times_head("case");
    for (const Case& c : bench_data().cases) {
        if (c.ours != RIGHT) {
            std::printf("%-48s not timed: ours %s (%s)\n", c.name.c_str(), verdict_name(c.ours), c.ours_why.c_str());
            continue;
        }
        std::string note;
#ifdef BRONT_HAVE_PEER
        for (int in : {kAnalytic, kNurbs})
            if (c.peer[in] != RIGHT) note += std::string("  (peer ") + verdict_name(c.peer[in]) + " on " + kPeerInputName[in] + ")";
        const auto t = time_sides(rounds, [&c] { ours_once(c); }, [&c](int in) { peer_once(c, in); });
#else
        const auto t = time_sides(rounds, [&c] { ours_once(c); }, [](int) {});
#endif
        print_times_row(c.name, t, note.c_str());
    }
    if (bench::timed_in_process()) std::printf("(the sides ran in this process)\n");
    std::printf("\n");
}

// ------------------------------------------------------------ mass properties

constexpr double kMassAcc = 1e-4;

struct MassCase {
    MassCase(const char* n, const Solid& solid, double d) : name(n), s(solid), t(solid_truth(solid)), diag(d) {}
    const char* name;
    Solid s;
    Truth t;
    double diag;
    KV_SHELL* k = nullptr;
    KV_PART* part = nullptr;
    Verdict ours = FAILED, peer[2] = {FAILED, FAILED};  // the peer's by PeerInput
    std::string ours_why, peer_why[2];
#ifdef BRONT_HAVE_PEER
    TopoDS_Shape p[2];
#endif
};

// Ours: volume and centroid, then area; the props in m (moments as
// centroid times volume).
int ours_mass(const MassCase& c, Mass* m)
{
    double cen[3], vol = 0, ce = 0, ve = 0, area = 0, ae = 0;
    const int rv = kv_volume_centroid(c.part, kMassAcc * c.diag, cen, &vol, &ce, &ve);
    const int ra = kv_area_shell(c.k, 0, kMassAcc, &area, &ae);
    if (m) {
        m->vol = vol, m->area = area;
        for (int i = 0; i < 3; ++i) m->m[i] = cen[i] * vol;
    }
    return std::max(rv, ra);
}

#ifdef BRONT_HAVE_PEER
void peer_mass_props(const MassCase& c, int input, Mass* m)
{
    GProp_GProps vp, sp;
    BRepGProp::VolumeProperties(c.p[input], vp, kMassAcc);
    BRepGProp::SurfaceProperties(c.p[input], sp, kMassAcc);
    if (m) {
        m->vol = vp.Mass(), m->area = sp.Mass();
        const gp_Pnt g = vp.CentreOfMass();
        m->m[0] = g.X() * m->vol, m->m[1] = g.Y() * m->vol, m->m[2] = g.Z() * m->vol;
    }
}
#endif

std::vector<MassCase>& mass_cases()
{
    static std::vector<MassCase> all = [] {
        kv_init();
        std::vector<MassCase> v;
        v.emplace_back("box 1 x 2 x 3", Solid{BOX, {0, 0, 0}, 1, 2, 3}, std::sqrt(14.0));
        v.emplace_back("unit ball", Solid{BALL, {0, 0, 0}, 1}, 2 * std::sqrt(3.0));
        v.emplace_back("ball r 6", Solid{BALL, {0, 0, 0}, 6}, 12 * std::sqrt(3.0));
        Solid tilted{BALL, {0.5, -1, 2}, 1};
        tilted.tilt = 35;
        v.emplace_back("unit ball, tilted", tilted, 2 * std::sqrt(3.0));
        v.emplace_back("cylinder r 5 h 20", Solid{CYL, {0, 0, -10}, 5, 20, 0, 2}, 30);
        v.emplace_back("torus 3, 1", Solid{TORUS, {0, 0, 0}, 3, 1}, std::sqrt(68.0));
        for (MassCase& c : v) {
            c.k = kernel_solid(c.s);
#ifdef BRONT_HAVE_PEER
            for (int in : {kAnalytic, kNurbs}) c.p[in] = peer_solid(c.s, in);
#endif
            if (!c.k) {
                std::fprintf(stderr, "%s: our solid was not made\n", c.name);
                std::exit(1);
            }
            c.part = kv_part_from_shell(c.k);
            char why[160] = "";
            Mass m;
            const int rc = ours_mass(c, &m);
            c.ours = rc > 1 ? FAILED : mass_right(m, c.t, c.diag, 10 * kMassAcc, why, sizeof why) ? RIGHT : WRONG;
            c.ours_why = rc > 1 ? "code " + std::to_string(rc) : why;
#ifdef BRONT_HAVE_PEER
            for (int in : {kAnalytic, kNurbs}) {
                why[0] = 0;
                Mass pm;
                peer_mass_props(c, in, &pm);
                c.peer[in] = mass_right(pm, c.t, c.diag, 10 * kMassAcc, why, sizeof why) ? RIGHT : WRONG;
                c.peer_why[in] = why;
            }
#endif
        }
        return v;
    }();
    return all;
}

void print_mass(int rounds)
{
    std::printf("Mass properties (volume, centroid, area) at relative accuracy %g\n", kMassAcc);
    for (const MassCase& c : mass_cases()) {
        std::printf("%-24s ours %-7s %s", c.name, verdict_name(c.ours), c.ours_why.c_str());
#ifdef BRONT_HAVE_PEER
        for (int in : {kAnalytic, kNurbs})
            std::printf("; peer (%s) %-7s %s", kPeerInputName[in], verdict_name(c.peer[in]), c.peer_why[in].c_str());
#endif
        std::printf("\n");
    }
    std::printf("ms per call, median [quartiles] of %d alternated rounds; %s\n", rounds, bench::heap_note().c_str());
    print_times_head("solid");
    for (const MassCase& c : mass_cases()) {
        if (c.ours != RIGHT) {
            std::printf("%-48s not timed: ours %s\n", c.name, verdict_name(c.ours));
            continue;
        }
        std::string note;
#ifdef BRONT_HAVE_PEER
        for (int in : {kAnalytic, kNurbs})
            if (c.peer[in] != RIGHT) note += std::string("  (peer wrong on ") + kPeerInputName[in] + ")";
        const auto t = time_sides(
            rounds, [&c] { benchmark::DoNotOptimize(ours_mass(c, nullptr)); }, [&c](int in) { peer_mass_props(c, in, nullptr); });
#else
        const auto t = time_sides(rounds, [&c] { benchmark::DoNotOptimize(ours_mass(c, nullptr)); }, [](int) {});
#endif
        print_times_row(c.name, t, note.c_str());
    }
    std::printf("\n");
}

// ------------------------------------------------------------ boolean_sequential_cuts

// A 16 x 16 x 1 plate minus N cylinders r 0.3 (z from -1 to 2) at the
// centres of its unit cells, row by row, one difference at a time as the
// bd command makes them: each cut's first operand the previous result,
// which is freed once cut (both sides free their results in the timed
// call).  The closed forms: volume 256 - N pi r^2, area
// 2 (256 - N pi r^2) + 64 + 2 pi r N, centroid the plate's less the holes'.
constexpr int kCutsMax = 256;
constexpr int kCutsNurbsMax = 32;  // the peer on NURBS inputs takes seconds a cut beyond
constexpr double kCutR = 0.3;

Solid cut_cylinder(int k)
{
    return Solid{CYL, {k % 16 + 0.5, k / 16 + 0.5, -1}, kCutR, 3, 0, 2};
}

Truth cuts_truth(int n)
{
    const double hole = kPi * kCutR * kCutR, vol = 256 - n * hole;
    double sx = 0, sy = 0;
    for (int k = 0; k < n; ++k) sx += k % 16 + 0.5, sy += k / 16 + 0.5;
    return {vol, 2 * vol + 64 + 2 * kPi * kCutR * n, {(256 * 8 - hole * sx) / vol, (256 * 8 - hole * sy) / vol, 0.5}};
}

struct Cuts {
    KV_SHELL* plate = nullptr;
    std::vector<KV_SHELL*> tools;
#ifdef BRONT_HAVE_PEER
    TopoDS_Shape pplate[2];
    std::vector<TopoDS_Shape> ptools[2];
#endif
    std::vector<int> counts;
    std::vector<Verdict> ours, peer[2];
    std::vector<std::string> ours_why, peer_why[2];
};

// Our n cuts; the last result (null when a cut failed), or nothing kept.
KV_OB* ours_cuts(const Cuts& c, int n, bool keep)
{
    KV_OB* cur = c.plate;
    for (int k = 0; k < n; ++k) {
        KV_OB* res = nullptr;
        const int rc = kv_bool_difference(cur, c.tools[static_cast<size_t>(k)], &res);
        if (cur != c.plate) kv_delete(&cur);
        if (rc != 0 || !res || kv_type(res) != KV_SHELL_ID) {
            if (res) kv_delete(&res);
            return nullptr;
        }
        cur = res;
    }
    if (!keep && cur != c.plate) kv_delete(&cur);
    return keep ? cur : nullptr;
}

#ifdef BRONT_HAVE_PEER
TopoDS_Shape peer_cuts(const Cuts& c, int n, int input, bool* ok)
{
    TopoDS_Shape cur = c.pplate[input];
    *ok = true;
    for (int k = 0; k < n && *ok; ++k) {
        TopTools_ListOfShape args, tools;
        args.Append(cur);
        tools.Append(c.ptools[input][static_cast<size_t>(k)]);
        BRepAlgoAPI_Cut b;
        b.SetArguments(args);
        b.SetTools(tools);
        b.SetRunParallel(false);
        b.Build();
        *ok = b.IsDone() && !b.HasErrors();
        cur = *ok ? b.Shape() : TopoDS_Shape();
    }
    return cur;
}
#endif

// A side's last result: made, its mass against the closed forms, closed.
Verdict cuts_verdict(bool made, const std::function<Mass()>& mass, const std::function<bool()>& closed,
                     const Truth& t, double diag, char* why, size_t n)
{
    if (!made) {
        std::snprintf(why, n, "a cut failed");
        return FAILED;
    }
    if (!mass_right(mass(), t, diag, 1e-3, why, n)) return WRONG;
    if (closed()) return RIGHT;
    std::snprintf(why, n, "not closed");
    return WRONG;
}

Cuts& cuts_data()
{
    static Cuts all = [] {
        kv_init();
        Cuts c;
        const Solid plate{BOX, {0, 0, 0}, 16, 16, 1};
        const double diag = std::sqrt(16 * 16 * 2 + 1.0);
        c.plate = kernel_solid(plate);
        for (int k = 0; k < kCutsMax; ++k) c.tools.push_back(kernel_solid(cut_cylinder(k)));
        if (!c.plate || std::count(c.tools.begin(), c.tools.end(), nullptr) > 0) {
            std::fprintf(stderr, "sequential cuts: an operand was not made\n");
            std::exit(1);
        }
        check_operand("ours", plate, kernel_mass(c.plate), diag);
#ifdef BRONT_HAVE_PEER
        for (int in : {kAnalytic, kNurbs}) {
            c.pplate[in] = peer_solid(plate, in);
            check_operand("the peer", plate, peer_mass(c.pplate[in]), diag);
            for (int k = 0; k < kCutsMax; ++k) c.ptools[in].push_back(peer_solid(cut_cylinder(k), in));
        }
#endif
        for (int n = 1; n <= kCutsMax; n *= 2) {
            c.counts.push_back(n);
            const Truth t = cuts_truth(n);
            char why[320] = "";
            KV_OB* res = ours_cuts(c, n, true);
            Verdict v = cuts_verdict(
                res != nullptr, [res] { return kernel_mass(res); }, [res] { return kernel_closed(res); }, t, diag, why,
                sizeof why);
            if (res) kv_delete(&res);
            c.ours.push_back(v);
            c.ours_why.push_back(why);
#ifdef BRONT_HAVE_PEER
            for (int in : {kAnalytic, kNurbs}) {
                why[0] = 0;
                if (in == kNurbs && n > kCutsNurbsMax) {
                    c.peer[in].push_back(FAILED);
                    c.peer_why[in].push_back("not run");
                    continue;
                }
                bool ok = false;
                const TopoDS_Shape r = peer_cuts(c, n, in, &ok);
                v = cuts_verdict(
                    ok && !r.IsNull(), [&r] { return peer_mass(r); }, [&r] { return peer_closed(r); }, t, diag, why,
                    sizeof why);
                c.peer[in].push_back(v);
                c.peer_why[in].push_back(why);
            }
#endif
        }
        return c;
    }();
    return all;
}

void print_cuts(int rounds)
{
    Cuts& c = cuts_data();
    std::printf("boolean_sequential_cuts: a 16 x 16 x 1 plate minus N cylinders r %.1f, one difference at a time\n",
                kCutR);
    int wrong[3] = {0, 0, 0};
    for (size_t i = 0; i < c.counts.size(); ++i) {
        std::printf("N = %3d: ours %-7s %s", c.counts[i], verdict_name(c.ours[i]), c.ours_why[i].c_str());
        wrong[0] += c.ours[i] != RIGHT;
#ifdef BRONT_HAVE_PEER
        for (int in : {kAnalytic, kNurbs}) {
            std::printf("; peer (%s) %-7s %s", kPeerInputName[in], verdict_name(c.peer[in][i]), c.peer_why[in][i].c_str());
            wrong[1 + in] += c.peer[in][i] == WRONG;
        }
#endif
        std::printf("\n");
    }
    std::printf("wrong: ours %d, the peer %d (analytic), %d (NURBS, N <= %d)\n", wrong[0], wrong[1], wrong[2],
                kCutsNurbsMax);
    std::printf("ms for all N cuts, median [quartiles] of %d alternated rounds; %s\n", rounds, bench::heap_note().c_str());
    print_times_head("N");
    std::vector<double> per_cut;
    for (size_t i = 0; i < c.counts.size(); ++i) {
        const int n = c.counts[i];
        if (c.ours[i] != RIGHT) {
            std::printf("%-48d not timed: ours %s\n", n, verdict_name(c.ours[i]));
            continue;
        }
#ifdef BRONT_HAVE_PEER
        const auto t = time_sides(
            rounds, [&c, n] { ours_cuts(c, n, false); },
            [&c, n](int in) {
                bool ok = false;
                benchmark::DoNotOptimize(peer_cuts(c, n, in, &ok).IsNull());
            },
            n <= kCutsNurbsMax);
#else
        const auto t = time_sides(rounds, [&c, n] { ours_cuts(c, n, false); }, [](int) {});
#endif
        print_times_row(std::to_string(n), t, "");
        per_cut.push_back(t[0].median / n);
    }
    std::printf("ours, check off, ms per cut:");
    for (double x : per_cut) std::printf(" %.3f", x);
    std::printf("\n\n");

    // One more cut where the plate already has N holes: a cylinder r 0.1
    // at (1, 1), between four holes, so the cut touches the same faces
    // whatever N is; beside it our copy and delete of the plate alone,
    // which every cut of operands kept whole pays.
    const Solid small{CYL, {1, 1, -1}, 0.1, 3, 0, 2};
    KV_SHELL* ktool = kernel_solid(small);
#ifdef BRONT_HAVE_PEER
    const TopoDS_Shape ptool = peer_solid(small, kAnalytic);
#endif
    std::printf("one more cut (r 0.1 between holes) on the plate with N holes, ms per cut:\n");
    print_times_head("N");
    for (int n : {0, 16, 64, 256}) {
        KV_OB* kplate = n == 0 ? nullptr : ours_cuts(c, n, true);
        KV_OB* kp = n == 0 ? static_cast<KV_OB*>(c.plate) : kplate;
        if (!kp) continue;
#ifdef BRONT_HAVE_PEER
        bool ok = false;
        const TopoDS_Shape pp = peer_cuts(c, n, kAnalytic, &ok);
#endif
        auto ours = [kp, ktool] {
            KV_OB* res = nullptr;
            kv_bool_difference(kp, ktool, &res);
            if (res) kv_delete(&res);
        };
#ifdef BRONT_HAVE_PEER
        const auto t = time_sides(
            rounds, ours,
            [&pp, &ptool](int) {
                TopTools_ListOfShape args, tools;
                args.Append(pp);
                tools.Append(ptool);
                BRepAlgoAPI_Cut b;
                b.SetArguments(args);
                b.SetTools(tools);
                b.SetRunParallel(false);
                b.Build();
                benchmark::DoNotOptimize(b.Shape().IsNull());
            },
            false);
#else
        const auto t = time_sides(rounds, ours, [](int) {});
#endif
        const auto copy = bench::alternate(rounds, {{"copy", [kp] {
                                                         KV_OB* cp = kv_copy(kp);
                                                         if (cp) kv_delete(&cp);
                                                     }}});
        char note[96];
        std::snprintf(note, sizeof note, "  (our copy and delete of the plate: %.3f ms)", copy[0].median);
        print_times_row(std::to_string(n), t, note);
        if (kplate) kv_delete(&kplate);
    }
    // Our operands freed before the leak check at exit.
    for (KV_SHELL* sh : c.tools) {
        KV_OB* ob = sh;
        kv_delete(&ob);
    }
    c.tools.clear();
    for (KV_SHELL* sh : {ktool, c.plate}) {
        KV_OB* ob = sh;
        kv_delete(&ob);
    }
    c.plate = nullptr;
    std::printf("\n");
}

// Our side alone, for a profiler: the plate cut n times, then k more cuts
// of the small cylinder between holes (each result freed), the kernel and
// the heap as the program sets them (the check on when asked).
int profile_more_cuts(int n, int k, bool check)
{
    plat::SetProgramHeap();
    kv_init();
    if (check)
        kv_check_mode_on();
    else
        kv_check_mode_off();
    Cuts c;
    c.plate = kernel_solid(Solid{BOX, {0, 0, 0}, 16, 16, 1});
    for (int i = 0; i < n; ++i) c.tools.push_back(kernel_solid(cut_cylinder(i)));
    // The heap as the timed tables leave it: every count's cuts made first.
    for (int m = 1; m <= n; m *= 2) ours_cuts(c, m, false);
    KV_OB* plate = n == 0 ? kv_copy(c.plate) : ours_cuts(c, n, true);
    KV_SHELL* tool = kernel_solid(Solid{CYL, {1, 1, -1}, 0.1, 3, 0, 2});
    if (!plate || !tool) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < k; ++i) {
        KV_OB* res = nullptr;
        if (kv_bool_difference(plate, tool, &res) != 0 || !res) return 1;
        kv_delete(&res);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // The heap calls one copy makes (the allocation counter restarts when armed).
    kv_alloc_fail_at(0);
    KV_OB* counted = kv_copy(plate);
    const long calls = kv_alloc_count();
    if (counted) kv_delete(&counted);
    // A few copies only: the profile is of the cuts.
    const int copies = std::min(k, 10);
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < copies; ++i) {
        KV_OB* cp = kv_copy(plate);
        if (cp) kv_delete(&cp);
    }
    const double copy_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
    std::printf("%d more cuts on the plate with %d holes: %.3f ms a cut (a copy and delete of the "
                "plate %.3f ms, the copy %ld heap calls)\n",
                k, n, ms / std::max(1, k), copy_ms / std::max(1, copies), calls);
    for (KV_SHELL* sh : c.tools) {
        KV_OB* ob = sh;
        kv_delete(&ob);
    }
    for (KV_OB* ob : {static_cast<KV_OB*>(c.plate), static_cast<KV_OB*>(tool), plate})
        kv_delete(&ob);
    return 0;
}

// ------------------------------------------------------------ Google Benchmark rows

void counters(benchmark::State& state, Verdict v)
{
    state.counters["wrong"] = v == WRONG;
    state.counters["failed"] = v == FAILED;
}

void BM_KernelBool(benchmark::State& state)
{
    const Case& c = bench_data().cases[static_cast<size_t>(state.range(0))];
    counters(state, c.ours);
    if (c.ours != RIGHT) {
        state.SkipWithError(c.ours == WRONG ? "our answer is wrong" : "our Boolean failed");
        return;
    }
    bench::run_set(state, c.name.c_str(), 0, 1, [&c](size_t) {
        ours_once(c);
        return 0;
    });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerBool(benchmark::State& state)
{
    const Case& c = bench_data().cases[static_cast<size_t>(state.range(0))];
    counters(state, c.peer[kAnalytic]);
    if (c.peer[kAnalytic] == FAILED) {
        state.SkipWithError("the peer's Boolean failed");
        return;
    }
    bench::run_set(state, c.name.c_str(), c.peer[kAnalytic] == WRONG, 1, [&c](size_t) {
        peer_once(c, kAnalytic);
        return 0;
    });
}
#endif

void BM_KernelMass(benchmark::State& state)
{
    const MassCase& c = mass_cases()[static_cast<size_t>(state.range(0))];
    counters(state, c.ours);
    if (c.ours != RIGHT) {
        state.SkipWithError("our mass properties are wrong or failed");
        return;
    }
    bench::run_set(state, c.name, 0, 1, [&c](size_t) { return ours_mass(c, nullptr); });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerMass(benchmark::State& state)
{
    const MassCase& c = mass_cases()[static_cast<size_t>(state.range(0))];
    counters(state, c.peer[kAnalytic]);
    bench::run_set(state, c.name, c.peer[kAnalytic] == WRONG, 1, [&c](size_t) {
        peer_mass_props(c, kAnalytic, nullptr);
        return 0;
    });
}
#endif

// The kernel's operands freed before the leak check at exit.
void release_all(bool mass_only)
{
    if (!mass_only)
        for (Operands& o : bench_data().ops)
            for (KV_SHELL* sh : {o.ka, o.kb}) {
                KV_OB* ob = sh;
                kv_delete(&ob);
            }
    for (MassCase& c : mass_cases()) {
        c.part->oshell = nullptr;
        c.k->owner = nullptr;
        KV_OB* p = c.part;
        KV_OB* sh = c.k;
        kv_delete(&p);
        kv_delete(&sh);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && std::strcmp(argv[1], "profile") == 0)
        return profile_more_cuts(std::atoi(argv[2]), std::atoi(argv[3]),
                                 argc > 4 && std::strcmp(argv[4], "check") == 0);
    int rounds = 5;
    if (argc > 1 && argv[1][0] != '-') {
        rounds = std::max(1, std::atoi(argv[1]));
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    std::string only;
    if (argc > 1 && (std::strcmp(argv[1], "mass") == 0 || std::strcmp(argv[1], "cuts") == 0 ||
                     std::strcmp(argv[1], "bool") == 0)) {
        only = argv[1];
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    const bool mass_only = only == "mass";
    if (only.empty() || only == "bool") {
        print_verdicts();
        print_bool_times(rounds);
    }
    if (only.empty() || only == "cuts") print_cuts(rounds);
    if (only.empty() || mass_only) print_mass(rounds);
    if (only == "cuts" || only == "bool") return 0;
    // The rows below run both sides in this process, ours as the program
    // sets the kernel and the heap.
    plat::SetProgramHeap();
    kv_check_mode_off();
    std::vector<int64_t> bools, masses;
    for (size_t k = 0; !mass_only && k < bench_data().cases.size(); ++k) bools.push_back(static_cast<int64_t>(k));
    for (size_t k = 0; k < mass_cases().size(); ++k) masses.push_back(static_cast<int64_t>(k));
    if (!mass_only)
        bench::register_interleaved("BM_KernelBool", BM_KernelBool, "BM_PeerBool", BENCH_PEER(BM_PeerBool), bools, 1,
                                    benchmark::kMillisecond);
    bench::register_interleaved("BM_KernelMass", BM_KernelMass, "BM_PeerMass", BENCH_PEER(BM_PeerMass), masses, 1,
                                benchmark::kMillisecond);
    const int rc = bench::run_main(argc, argv);
    release_all(mass_only);
    return rc;
}
