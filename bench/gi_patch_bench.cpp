// gi_patch_bench.cpp - the patch engine and corner's patch against the
// peer's filling (BRepOffsetAPI_MakeFilling, its defaults: degree 3, 15
// points per curve, 2 iterations, at most 9 segments of degree 8), and the
// times of two whole commands, in the running program (headless, one
// core).
//
// net:    GI_FitPatch (the patch settings' defaults: 80 samples, 6 x 6
//         spans, tension 0.001; then the same without the bending weight)
//         through the four sides of [-1, 1]^2 on a surface and six
//         interior iso-curves (x, y = -0.5, 0, 0.5), against the filling
//         bounded by the sides with the iso-curves as free constraints
//         (C0); the paraboloid z = x^2 + y^2 (the curves exact parabolas)
//         and the sphere of radius 3 about the origin (exact circular
//         arcs).  Judged by the closed form at every sample of a 201 x 201
//         grid of the side's surface domain whose (x, y) lies in the
//         square: vertical distance for the paraboloid, radial for the
//         sphere; a surface off by more than 1e-3, or covering less than
//         a tenth of its samples' square, is a wrong answer.
// corner: corner's patch (the fit through the three cut edges at 36
//         samples and 4 x 4 spans, trimmed to their loop) against the
//         filling through the same three arcs, G1 to their strips.  The
//         fixture: the rounded corner of the box x, y, z >= 0, three
//         quarter-cylinder strips of radius 1 along its edges from 0 to 4
//         (ours made by revolution and cut back by corner's own steps, the
//         peer's the same cylinders from 1 to 4), so the hole is the octant
//         of the sphere about (1, 1, 1) of radius 1 with x, y, z <= 1.
//         Judged by that sphere: max |dist - 1| over the surface samples
//         in the octant, the area of the surface in the octant and the
//         trimmed face's own area (each side's classifier) against pi / 2;
//         off by more than 0.02 in any is a wrong answer (the judge's own
//         rows: the exact octant is right, the octant with a narrow bump
//         and our untrimmed patch are wrong).  The peer's
//         C0 filling is listed beside it; corner's whole geometry (the
//         points found, the three cuts and the patch) too.
// paths:  srfcloud on 32000 selected point objects of the paraboloid over
//         [-1, 1]^2 (Enter for no starting face), and torhelix of 1000
//         turns (centre 0, start (5, 0, 0), diameter 2, up +z: the torus
//         R 4, r 1), each from the typed command to the drawn result;
//         judged by the closed forms (the fit within 0.1 of the paraboloid
//         where it covers the square; every sample of the winding within
//         0.01 of the torus, starting at the start point, crossing z = 0
//         upward once per turn).
//
// Usage: gi_patch_bench [rounds]  (default 21).  Pin it to one core
// (taskset -c N); the ratios are peer / ours against the goal of 2x.
#include "interleave.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "document/point.h"
#include "gi/gi_corner.h"
#include "gi/gi_helix.h"
#include "gi/gi_patch.h"
#include "gi/gi_srfcloud.h"
#include "headless_program.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_srf_revolve.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/topology/kv_pt_class.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakeFilling.hxx>
#include <BRepTools.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <BRep_Tool.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GProp_GProps.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pnt2d.hxx>
#endif

namespace {

using P3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kGoal = 2.0;

// What a side answered, sampled by the judge: the point at (u, v) of the
// surface's domain [d0, d2] x [d1, d3], and whether (u, v) lies in the
// trimmed face (always for an untrimmed surface).
struct Answer {
    bool got = false;
    double d[4] = {0, 0, 0, 0};
    std::function<void(double, double, double*)> at;
    std::function<bool(double, double)> inside = [](double, double) { return true; };
};

// The cells of an n x n grid of the domain: each midpoint and the cell's
// area (the cross product of central differences of the side's points),
// the judge's quadrature.
template <class F> void Cells(const Answer& a, int n, F&& cell)
{
    const double du = (a.d[2] - a.d[0]) / n, dv = (a.d[3] - a.d[1]) / n, h = 1e-5;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = a.d[0] + (i + 0.5) * du, v = a.d[1] + (j + 0.5) * dv;
            double P[3], U0[3], U1[3], V0[3], V1[3];
            a.at(u, v, P);
            a.at(u - h * du, v, U0), a.at(u + h * du, v, U1);
            a.at(u, v - h * dv, V0), a.at(u, v + h * dv, V1);
            double Su[3], Sv[3];
            for (int k = 0; k < 3; ++k) Su[k] = (U1[k] - U0[k]) / (2 * h), Sv[k] = (V1[k] - V0[k]) / (2 * h);
            const double cx = Su[1] * Sv[2] - Su[2] * Sv[1], cy = Su[2] * Sv[0] - Su[0] * Sv[2],
                         cz = Su[0] * Sv[1] - Su[1] * Sv[0];
            cell(u, v, P, std::sqrt(cx * cx + cy * cy + cz * cz));
        }
}

// One timed row.
struct Row {
    std::string name;
    double ours = 0, peer = 0;
    int wrong_ours = 0, wrong_peer = -1;  // -1: no peer
};

void PrintRows(const char* title, const std::vector<Row>& rows)
{
    std::printf("\n%s\n%-46s %11s %11s %8s %6s %6s\n", title, "case", "ours ms", "peer ms", "ratio", "wrong", "");
    for (const Row& r : rows) {
        if (r.wrong_peer < 0) {
            std::printf("%-46s %11.3f %11s %8s %6d\n", r.name.c_str(), r.ours, "-", "-", r.wrong_ours);
            continue;
        }
        const double ratio = r.ours > 0 ? r.peer / r.ours : 0;
        std::printf("%-46s %11.3f %11.3f %7.2fx %3d/%-3d %s\n", r.name.c_str(), r.ours, r.peer, ratio, r.wrong_ours,
                    r.wrong_peer, ratio >= kGoal ? "goal met" : "below goal");
    }
}

void Delete(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

// ---------------------------------------------------------------------------
// net: four sides and six iso-curves.

enum Shape { PARABOLOID, SPHERE };
const char* const kShapeNames[] = {"paraboloid", "sphere r 3"};
const double kIso[] = {-0.5, 0.0, 0.5};

double Height(Shape s, double x, double y) { return s == PARABOLOID ? x * x + y * y : std::sqrt(9 - x * x - y * y); }

double Off(Shape s, const double* P)
{
    if (s == SPHERE) return std::fabs(std::hypot(P[0], P[1], P[2]) - 3);
    return std::fabs(P[2] - Height(s, P[0], P[1]));
}

// The net's curves: the four sides first (a closed loop), then the six
// iso-curves; each from (x, y) a through b (a straight line in (x, y)),
// the three points on the surface: a, the middle, b.
std::vector<std::array<P3, 3>> NetCurves(Shape s)
{
    std::vector<std::array<double, 4>> ab = {{-1, -1, 1, -1}, {1, -1, 1, 1}, {1, 1, -1, 1}, {-1, 1, -1, -1}};
    for (double c : kIso) ab.push_back({c, -1, c, 1}), ab.push_back({-1, c, 1, c});
    std::vector<std::array<P3, 3>> out;
    for (const auto& e : ab) {
        std::array<P3, 3> q;
        for (int k = 0; k < 3; ++k) {
            const double x = e[0] + (e[2] - e[0]) * k / 2, y = e[1] + (e[3] - e[1]) * k / 2;
            q[static_cast<size_t>(k)] = {x, y, Height(s, x, y)};
        }
        if (s == PARABOLOID)  // the Bezier's middle pole: twice the middle point less the ends' mean
            for (int k = 0; k < 3; ++k) q[1][k] = 2 * q[1][k] - 0.5 * (q[0][k] + q[2][k]);
        out.push_back(q);
    }
    return out;
}

// Our curves: quadratic Beziers (the parabolas) or circular arcs.
std::vector<KV_OB*> OurNet(Shape s)
{
    std::vector<KV_OB*> out;
    for (const auto& q : NetCurves(s)) {
        KV_CURVE* c = nullptr;
        if (s == PARABOLOID) {
            double cv[9];
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j) cv[3 * k + j] = q[static_cast<size_t>(k)][static_cast<size_t>(j)];
            KV_SPLINE* bs = nullptr;
            if (GK_ConvertBezierToKV_SPLINE(3, 0, 3, cv, &bs) == 0 && bs) c = kv_crv_from_bs(bs);
        } else {
            int st = 0;
            c = kv_crv_arc_3pt(q[0].data(), q[1].data(), q[2].data(), 3, &st);
        }
        out.push_back(c);
    }
    return out;
}

KV_SURFACE* OurFit(std::vector<KV_OB*>& net)
{
    KV_SURFACE* srf = nullptr;
    if (GI_FitPatch(&srf, static_cast<int>(net.size()), net.data()) != 0) {
        Delete(srf);
        return nullptr;
    }
    return srf;
}

Answer OurSurfaceAnswer(KV_SURFACE* srf)
{
    Answer a;
    a.got = srf && kv_domain(srf, a.d) == 0;
    a.at = [srf](double u, double v, double* P) { kv_eval2_0(u, v, srf, P); };
    return a;
}

#ifdef BRONT_HAVE_PEER
std::vector<TopoDS_Edge> PeerNet(Shape s)
{
    std::vector<TopoDS_Edge> out;
    for (const auto& q : NetCurves(s)) {
        const gp_Pnt a(q[0][0], q[0][1], q[0][2]), m(q[1][0], q[1][1], q[1][2]), b(q[2][0], q[2][1], q[2][2]);
        if (s == PARABOLOID) {
            TColgp_Array1OfPnt poles(1, 3);
            poles.SetValue(1, a), poles.SetValue(2, m), poles.SetValue(3, b);
            out.push_back(BRepBuilderAPI_MakeEdge(Handle(Geom_Curve)(new Geom_BezierCurve(poles))).Edge());
        } else {
            out.push_back(BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(a, m, b).Value()).Edge());
        }
    }
    return out;
}

// The filling with the constraints add gives it: the face, or a null one.
template <class A> TopoDS_Face PeerFill(A&& add)
{
    try {
        BRepOffsetAPI_MakeFilling fill;
        add(fill);
        fill.Build();
        if (!fill.IsDone()) return {};
        return TopoDS::Face(fill.Shape());
    } catch (const Standard_Failure&) {
        return {};
    }
}

// The filling bounded by the first four edges through the others.
TopoDS_Face PeerNetFill(const std::vector<TopoDS_Edge>& net)
{
    return PeerFill([&](BRepOffsetAPI_MakeFilling& fill) {
        for (size_t i = 0; i < net.size(); ++i) fill.Add(net[i], GeomAbs_C0, i < 4);
    });
}

Answer PeerFaceAnswer(const TopoDS_Face& f)
{
    Answer a;
    if (f.IsNull()) return a;
    a.got = true;
    BRepTools::UVBounds(f, a.d[0], a.d[2], a.d[1], a.d[3]);
    Handle(Geom_Surface) s = BRep_Tool::Surface(f);
    a.at = [s](double u, double v, double* P) {
        const gp_Pnt X = s->Value(u, v);
        P[0] = X.X(), P[1] = X.Y(), P[2] = X.Z();
    };
    auto cls = std::make_shared<BRepTopAdaptor_FClass2d>(f, 1e-9);
    a.inside = [cls](double u, double v) { return cls->Perform(gp_Pnt2d(u, v)) == TopAbs_IN; };
    return a;
}
#endif

// The net's verdict: 1 wrong, 0 right; *err the largest distance.
int JudgeNet(Shape s, const Answer& a, double* err)
{
    *err = 1e300;
    if (!a.got) return 1;
    double worst = 0;
    int in = 0;
    for (int i = 0; i <= 200; ++i)
        for (int j = 0; j <= 200; ++j) {
            double P[3];
            a.at(a.d[0] + (a.d[2] - a.d[0]) * i / 200, a.d[1] + (a.d[3] - a.d[1]) * j / 200, P);
            if (std::fabs(P[0]) > 1 || std::fabs(P[1]) > 1) continue;
            ++in;
            worst = std::max(worst, Off(s, P));
        }
    if (in < 201 * 201 / 10) return 1;
    *err = worst;
    return worst > 1e-3;
}

// ---------------------------------------------------------------------------
// corner

// Strip k's surface: the quarter cylinder about the line through 1 on the
// two other axes i, j ((i, j, k) cyclic) between its rails (i = 1, j = 0)
// and (i = 0, j = 1), from k = lo to k = hi.
KV_FACE* OurStrip(int k, double lo, double hi)
{
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    P3 a{}, b{}, O{}, A{};
    a[static_cast<size_t>(i)] = b[static_cast<size_t>(i)] = 1, a[static_cast<size_t>(k)] = lo,
                           b[static_cast<size_t>(k)] = hi;
    O[static_cast<size_t>(i)] = O[static_cast<size_t>(j)] = 1;
    A[static_cast<size_t>(k)] = 1;
    KV_SPLINE* profile = kv_bs_line(a.data(), b.data(), 3);
    KV_SURFACE* srf = nullptr;
    const int rc = profile ? kv_srf_revolve(profile, O.data(), A.data(), 270, 360, 0, &srf) : -1;
    Delete(profile);
    return rc == 0 && srf ? kv_face_from_srf(srf) : nullptr;
}

struct OurCorner {
    CORNER_REC rec[3] = {};
    CORNER_CUT cut[3] = {};
    KV_FACE* prepared = nullptr;  // corner's own patch
    KV_OB* edges[3] = {};         // the cut regions' new edges
    bool ok = false;

    OurCorner()
    {
        for (int k = 0; k < 3; ++k) {
            rec[k].face = OurStrip(k, 0, 4);
            if (!rec[k].face) return;
            const int i = (k + 1) % 3;
            rec[k].pick[i] = 1, rec[k].pick[k] = 3;  // on the rail (i = 1, j = 0), 3 from the corner
            kv_srf_closest_param(rec[k].face->srf, rec[k].pick, 0, rec[k].uv);
        }
        if (GI_CornerFindPoints(rec) != 0 || GI_CornerPrepare(rec, cut, &prepared) != 0) return;
        double coarse = kv_tol_coarse;
        kv_get_tol_coarse(&coarse);
        for (int i = 0; i < 3; ++i)
            if (!(edges[i] = GI_CornerFindEdge(&rec[i], coarse))) return;
        ok = true;
    }
    ~OurCorner()
    {
        KV_FACE* picked[3] = {cut[0].picked, cut[1].picked, cut[2].picked};
        if (prepared || cut[0].region) GI_CornerRelease(rec, cut, &prepared);
        for (int k = 0; k < 3; ++k) Delete(picked[k] ? picked[k] : rec[k].face);
    }
};

// Corner's patch: the fit at 36 samples and 4 x 4 spans, trimmed to the
// loop of the edges (the user's settings kept); the untrimmed surface's
// face when not trim.
KV_FACE* OurCornerPatch(KV_OB* const* edges, bool trim = true)
{
    const PATCH_SETTINGS saved = PatchSettings;
    PatchSettings.total_points = 36, PatchSettings.spans_u = 4, PatchSettings.spans_v = 4;
    KV_OB* obs[3] = {edges[0], edges[1], edges[2]};
    KV_SURFACE* srf = nullptr;
    const int rc = GI_FitPatch(&srf, 3, obs);
    PatchSettings = saved;
    KV_FACE* face = nullptr;
    if (!trim) {
        face = rc == 0 && srf ? kv_face_from_srf(srf) : nullptr;
        if (!face) Delete(srf);
        return face;
    }
    auto* loop = rc == 0 && srf ? static_cast<KV_LIST*>(kv_new(KV_LIST_ID)) : nullptr;
    if (loop) {
        for (KV_OB* e : obs) kv_list_add(loop, e, 0);
        if (GI_TrimSurfaceByLoop(&srf, loop, &face) != 0) face = nullptr;
        Delete(loop);
    }
    Delete(srf);
    return face;
}

Answer OurFaceAnswer(KV_FACE* f)
{
    Answer a = OurSurfaceAnswer(f ? f->srf : nullptr);
    a.inside = [f](double u, double v) {
        int flag = 0;
        return kv_pt_in_face(u, v, f->ob, &flag) == 1;
    };
    return a;
}

#ifdef BRONT_HAVE_PEER
// The peer's strip k from k = 1 to 4 (already cut back to the arc) and
// the arc: the cylinder about the axis through (i, j) = (1, 1) toward -k,
// its x axis -j, so that its angle 0 is the rail (1, 0) and pi / 2 the
// rail (0, 1).
struct PeerStrip {
    TopoDS_Face face;
    TopoDS_Edge arc;
};

PeerStrip MakePeerStrip(int k)
{
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    double O[3] = {0, 0, 0}, D[3] = {0, 0, 0}, X[3] = {0, 0, 0};
    O[i] = O[j] = 1, D[k] = -1, X[j] = -1;
    const gp_Ax3 ax(gp_Pnt(O[0], O[1], O[2]), gp_Dir(D[0], D[1], D[2]), gp_Dir(X[0], X[1], X[2]));
    Handle(Geom_CylindricalSurface) cyl = new Geom_CylindricalSurface(ax, 1.0);
    PeerStrip s;
    s.face = BRepBuilderAPI_MakeFace(cyl, 0, kPi / 2, -4, -1, 1e-7).Face();
    for (TopExp_Explorer e(s.face, TopAbs_EDGE); e.More(); e.Next()) {
        const TopoDS_Edge& ed = TopoDS::Edge(e.Current());
        double t0, t1;
        Handle(Geom_Curve) c = BRep_Tool::Curve(ed, t0, t1);
        if (c.IsNull()) continue;
        const gp_Pnt m = c->Value(0.5 * (t0 + t1)), a = c->Value(t0);
        const double mk = k == 0 ? m.X() : k == 1 ? m.Y() : m.Z(), ak = k == 0 ? a.X() : k == 1 ? a.Y() : a.Z();
        if (std::fabs(mk - 1) < 1e-9 && std::fabs(ak - 1) < 1e-9) s.arc = ed;
    }
    return s;
}

TopoDS_Face PeerCornerFill(const PeerStrip* strips, GeomAbs_Shape order)
{
    return PeerFill([&](BRepOffsetAPI_MakeFilling& fill) {
        for (int k = 0; k < 3; ++k) fill.Add(strips[k].arc, strips[k].face, order, true);
    });
}

double PeerArea(const TopoDS_Face& f)
{
    GProp_GProps g;
    BRepGProp::SurfaceProperties(f, g);
    return g.Mass();
}
#endif

// The corner's verdict against the sphere about (1, 1, 1) of radius 1.
struct CornerVerdict {
    double worst = 1e300, area = 0, trimmed = 0;
    int wrong = 1;
};

CornerVerdict JudgeCorner(const Answer& a, const char* side)
{
    CornerVerdict v;
    if (!a.got) {
        std::printf("  %-5s no answer\n", side);
        return v;
    }
    v.worst = 0;
    Cells(a, 300, [&](double u, double w, const double* P, double dA) {
        if (a.inside(u, w)) v.trimmed += dA;
        if (P[0] > 1 || P[1] > 1 || P[2] > 1) return;
        v.area += dA;
        v.worst = std::max(v.worst, std::fabs(std::hypot(P[0] - 1, P[1] - 1, P[2] - 1) - 1));
    });
    v.wrong = v.worst > 0.02 || std::fabs(v.area - kPi / 2) > 0.02 || std::fabs(v.trimmed - kPi / 2) > 0.02;
    std::printf("  %-5s max |dist - 1| %.3e, area in the octant %.5f, trimmed face %.5f (pi/2 %.5f)%s\n", side, v.worst,
                v.area, v.trimmed, kPi / 2, v.wrong ? "  WRONG" : "");
    return v;
}

// The judge's own rows: the exact octant (spherical coordinates) is right,
// its area pi / 2 to the quadrature's accuracy; the octant with a narrow
// radial bump of 0.05 (its area hardly changed) is wrong.
bool CornerJudgeSelfCheck()
{
    for (int bump = 0; bump < 2; ++bump) {
        Answer a;
        a.got = true;
        a.d[2] = a.d[3] = kPi / 2;
        a.at = [bump](double u, double v, double* P) {
            const double du = u - kPi / 4, dv = v - kPi / 4;
            const double r = 1 + (bump ? 0.05 * std::exp(-(du * du + dv * dv) / 0.005) : 0);
            P[0] = 1 - r * std::sin(v) * std::cos(u), P[1] = 1 - r * std::sin(v) * std::sin(u), P[2] = 1 - r * std::cos(v);
        };
        const CornerVerdict v = JudgeCorner(a, bump ? "bump" : "exact");
        if (v.wrong != bump || (!bump && std::fabs(v.area - kPi / 2) > 1e-4)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// paths: the commands run from the typed line to the drawn result.

double RunCommandMs(int (*handler)(), const char* typed, int* rc)
{
    headless::Type(typed);
    const auto start = std::chrono::steady_clock::now();
    CommandDepth++;
    BeginUndoRecord();
    *rc = handler();
    EndUndoRecord();
    CommandDepth--;
    bench::RunUntilIdle();
    return bench::Ms(start);
}

KV_OB* NewestKvObject() { return FirstHeader ? GetObjectKvObject(FirstHeader) : nullptr; }

// srfcloud on 32000 selected points of the paraboloid: the median ms, *wrong.
double SrfcloudPath(int rounds, int* wrong)
{
    std::mt19937 rng(32000u);
    std::vector<double> pts;
    for (int i = 0; i < 32000; ++i) {
        const double x = -1 + 2.0 * rng() / 4294967296.0, y = -1 + 2.0 * rng() / 4294967296.0;
        pts.insert(pts.end(), {x, y, x * x + y * y});
    }
    std::vector<double> ms;
    *wrong = 0;
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < pts.size(); i += 3) {
            HEADER* h = NewPointObject(&pts[i]);
            if (!h) return -1;
            HookupObject(h);
            h->flags |= kHeaderSelected;
        }
        bench::RunUntilIdle();
        int rc = 0;
        ms.push_back(RunCommandMs(srfcloud, "\r", &rc));
        KV_OB* face = NewestKvObject();
        if (r == 0) {
            double err = 1e300;
            if (rc == 1 && face && kv_type(face) == KV_FACE_ID) {
                KV_SURFACE* s = static_cast<KV_FACE*>(face)->srf;
                double d[4];
                kv_domain(s, d);
                int in = 0;
                err = 0;
                for (int i = 0; i <= 200; ++i)
                    for (int j = 0; j <= 200; ++j) {
                        double P[3];
                        kv_eval2_0(d[0] + (d[2] - d[0]) * i / 200, d[1] + (d[3] - d[1]) * j / 200, s, P);
                        if (std::fabs(P[0]) > 1 || std::fabs(P[1]) > 1) continue;
                        ++in;
                        err = std::max(err, std::fabs(P[2] - P[0] * P[0] - P[1] * P[1]));
                    }
                if (in < 201 * 201 / 10) err = 1e300;
            }
            *wrong = !(err <= 0.1);
            std::printf("srfcloud, 32000 points: rc %d, the fit within %.3e of the paraboloid%s\n", rc, err,
                        *wrong ? "  WRONG" : "");
        }
        bench::ClearDocument();
    }
    return bench::Median(ms);
}

// torhelix of 1000 turns: the median ms, *wrong.
double TorhelixPath(int rounds, int* wrong)
{
    std::vector<double> ms;
    *wrong = 0;
    for (int r = 0; r < rounds; ++r) {
        int rc = 0;
        ms.push_back(RunCommandMs(torhelix, "0,0,0\r5,0,0\r2\r0,0,5\r1000\r", &rc));
        KV_OB* c = NewestKvObject();
        if (r == 0) {
            double worst = 1e300, start = 1e300, d[2];
            int ups = 0;
            if (rc == 1 && c && kv_domain(c, d) == 0) {
                worst = 0;
                const int n = 200 * 1000;
                double prev = 0;
                for (int i = 0; i <= n; ++i) {
                    double P[3];
                    kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P);
                    worst = std::max(worst, std::fabs(std::hypot(std::hypot(P[0], P[1]) - 4, P[2]) - 1));
                    if (i == 0) start = std::hypot(P[0] - 5, P[1], P[2]);
                    if (i > 0 && prev < 0 && P[2] >= 0) ++ups;
                    prev = P[2];
                }
            }
            *wrong = !(worst <= 0.01 && start <= 1e-9 && std::abs(ups - 1000) <= 1);
            std::printf("torhelix, 1000 turns: rc %d, within %.3e of the torus, start %.1e from S, %d upward crossings%s\n",
                        rc, worst, start, ups, *wrong ? "  WRONG" : "");
        }
        bench::ClearDocument();
    }
    return bench::Median(ms);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    char folder[64];
    if (!bench::StartProgram(1024, 768, folder)) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    bench::PinToFirstCore();
    kv_init();

    std::vector<Row> net_rows, corner_rows, path_rows;
    std::printf("net: four sides and six iso-curves, judged by the closed form (wrong beyond 1e-3)\n");
    const PATCH_SETTINGS user = PatchSettings;
    for (int row_no = 0; row_no < 4; ++row_no) {
        const Shape s = row_no % 2 ? SPHERE : PARABOLOID;
        const bool bent = row_no < 2;  // the settings' bending weight, else none
        PatchSettings = user;
        if (!bent) PatchSettings.tension = 0;
        Row row;
        row.name = std::string("net, ") + kShapeNames[s] + (bent ? ", the settings" : ", tension 0");
        std::vector<KV_OB*> net = OurNet(s);
        KV_SURFACE* srf = OurFit(net);
        double err = 0;
        row.wrong_ours = JudgeNet(s, OurSurfaceAnswer(srf), &err);
        std::printf("  %s: ours %.3e", row.name.c_str(), err);
        Delete(srf);
        std::function<void()> peer = [] {};
#ifdef BRONT_HAVE_PEER
        const std::vector<TopoDS_Edge> pnet = PeerNet(s);
        row.wrong_peer = JudgeNet(s, PeerFaceAnswer(PeerNetFill(pnet)), &err);
        std::printf(", peer %.3e", err);
        peer = [&] { PeerNetFill(pnet); };
#endif
        std::printf("\n");
        const auto t = bench::interleaved_ms(rounds, [&] { Delete(OurFit(net)); }, peer);
        row.ours = t.first, row.peer = t.second;
        net_rows.push_back(row);
        for (KV_OB* c : net) Delete(c);
    }
    PatchSettings = user;
    PrintRows("net: GI_FitPatch against the filling (medians)", net_rows);

    std::printf("\ncorner: the patch through three arcs, judged by the sphere (1, 1, 1) r 1 (wrong beyond 0.02)\n");
    if (!CornerJudgeSelfCheck()) {
        std::printf("the judge fails its own rows\n");
        return 1;
    }
    {
        OurCorner oc;
        Row fit{"corner's patch (fit, trim) / filling G1"}, prep{"corner's cuts and patch / filling G1"};
        KV_FACE* f = oc.ok ? OurCornerPatch(oc.edges) : nullptr;
        fit.wrong_ours = JudgeCorner(OurFaceAnswer(f), "ours").wrong;
        // The judge's own row: the patch's surface taken whole (a trim
        // that kept everything) must be a wrong answer.
        if (f && !JudgeCorner(OurSurfaceAnswer(f->srf), "whole").wrong) {
            std::printf("the judge passes the untrimmed patch\n");
            return 1;
        }
        Delete(f);
        prep.wrong_ours = oc.ok ? JudgeCorner(OurFaceAnswer(oc.prepared), "prep").wrong : 1;
        std::function<void()> peer_g1 = [] {}, peer_c0 = [] {};
#ifdef BRONT_HAVE_PEER
        const PeerStrip strips[3] = {MakePeerStrip(0), MakePeerStrip(1), MakePeerStrip(2)};
        const TopoDS_Face g1 = PeerCornerFill(strips, GeomAbs_G1), c0 = PeerCornerFill(strips, GeomAbs_C0);
        fit.wrong_peer = prep.wrong_peer = JudgeCorner(PeerFaceAnswer(g1), "peer").wrong;
        const int wrong_c0 = JudgeCorner(PeerFaceAnswer(c0), "C0").wrong;
        if (!g1.IsNull()) std::printf("  the peer's own area of its G1 face %.5f\n", PeerArea(g1));
        peer_g1 = [&] { PeerCornerFill(strips, GeomAbs_G1); };
        peer_c0 = [&] { PeerCornerFill(strips, GeomAbs_C0); };
#endif
        if (oc.ok) {
            auto t = bench::interleaved_ms(rounds, [&] { Delete(OurCornerPatch(oc.edges)); }, peer_g1);
            fit.ours = t.first, fit.peer = t.second;
            corner_rows.push_back(fit);
            Row alone{"corner's fit alone / filling G1"};
            alone.wrong_ours = fit.wrong_ours, alone.wrong_peer = fit.wrong_peer;
            t = bench::interleaved_ms(rounds, [&] { Delete(OurCornerPatch(oc.edges, false)); }, peer_g1);
            alone.ours = t.first, alone.peer = t.second;
            corner_rows.push_back(alone);
#ifdef BRONT_HAVE_PEER
            Row c0row{"corner's patch (fit, trim) / filling C0"};
            c0row.wrong_ours = fit.wrong_ours, c0row.wrong_peer = wrong_c0;
            t = bench::interleaved_ms(rounds, [&] { Delete(OurCornerPatch(oc.edges)); }, peer_c0);
            c0row.ours = t.first, c0row.peer = t.second;
            corner_rows.push_back(c0row);
#endif
            // The whole geometry: fresh records on the uncut strips, the points
            // found, cut and patched.
            t = bench::interleaved_ms(
                rounds,
                [&] {
                    CORNER_REC rec[3] = {};
                    CORNER_CUT cut[3];
                    KV_FACE* patch = nullptr;
                    for (int k = 0; k < 3; ++k) {
                        rec[k].face = oc.cut[k].picked;
                        std::copy(oc.rec[k].pick, oc.rec[k].pick + 3, rec[k].pick);
                        std::copy(oc.rec[k].uv, oc.rec[k].uv + 2, rec[k].uv);
                    }
                    if (GI_CornerFindPoints(rec) == 0 && GI_CornerPrepare(rec, cut, &patch) == 0)
                        GI_CornerRelease(rec, cut, &patch);
                },
                peer_g1);
            prep.ours = t.first, prep.peer = t.second;
            corner_rows.push_back(prep);
        } else {
            std::printf("  corner's preparation failed: nothing timed\n");
        }
    }
    PrintRows("corner: ours against the filling (medians)", corner_rows);

    std::printf("\npaths (typed command to drawn result)\n");
    const int path_rounds = std::max(1, rounds / 4);
    Row cloud{"srfcloud, 32000 points"}, tor{"torhelix, 1000 turns"};
    cloud.ours = SrfcloudPath(path_rounds, &cloud.wrong_ours);
    tor.ours = TorhelixPath(path_rounds, &tor.wrong_ours);
    path_rows = {cloud, tor};
    PrintRows("paths (medians)", path_rows);
    return bench::StopProgram(folder);
}
