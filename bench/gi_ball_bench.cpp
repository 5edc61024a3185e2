// gi_ball_bench.cpp - the rolling-ball blend pipeline for one record
// (positions, rails, end extension, refinement, crossing repair and loft,
// as rb runs it) against the peer's edge fillet (BRepFilletAPI_MakeFillet:
// Add(r, E), Build), one case after another:
//   box:    the edge of a 10^3 box between its top and a side, r 1;
//   wedge:  the 60-degree edge of a triangular prism, r 1;
//   base:   a cylinder R 3 standing on a slab, the concave base circle,
//           r 0.5;
//   top:    the same cylinder's top edge (convex), r 0.5.
// Our faces are the two faces that meet at the edge and the spine is the
// edge (the circles from intersecting the surfaces, improved as rb does);
// the peer fillets the solid, once with its inputs converted to NURBS (the
// ratio's side) and once analytic (listed beside).
//
// Before any timing every answer is judged by the benchmark's own closed
// forms: the ball's centres lie on a line or circle (the wedge's at 2.0
// from its edge, the base's on the torus circle R 3.5 at height 0.5), the
// contacts on the lines or circles where that ball touches the faces.  Our
// rails (200 samples each) and the peer's fillet boundary edges (2000
// samples each) must lie on the contact loci, our centres on the centre
// locus and the peer's fillet surface within r of it (a 20 x 20 grid over
// its bounds); beyond the coarse tolerance (0.01) is a wrong answer.  Our
// rails are also held against the peer's boundary edges.  The sections
// differ by design (ours a quintic through the tangent lines' meeting
// point, the peer's circular arcs): their largest distance from the ball's
// arc is printed, not judged.
//
// Then, pinned to one core, each case is timed round after round, our
// side and the peer's alternately, and the medians are printed with the
// ratio peer (NURBS) / ours against the goal of 2x.
//
// Usage: gi_ball_bench [rounds]  (default 21).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gi/gi_ball.h"
#include "headless_program.h"
#include "interleave.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_ring.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using P3 = std::array<double, 3>;

const double kPi = std::acos(-1.0);
const double kTol = 0.01;  // the kernel's coarse tolerance: wrong beyond it

// A line (kind 0: point + t dir) or a circle about the z axis (kind 1:
// radius a at height b).
struct Locus {
    int kind;
    P3 p, dir;
    double a, b;
    double Dist(const P3& q) const
    {
        if (kind == 1) return std::hypot(std::hypot(q[0], q[1]) - a, q[2] - b);
        const P3 d = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double s = d[0] * dir[0] + d[1] * dir[1] + d[2] * dir[2];
        return std::sqrt(std::max(0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - s * s));
    }
};

struct Case {
    const char* name;
    double r;
    Locus centre, contact[2];
    const char* peer_said;  // the peer times, NURBS / analytic
};

KV_FACE* FaceOf(KV_SURFACE* s)
{
    return s ? kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, kv_srf_natural_bnd(s, 1)) : nullptr;
}

KV_FACE* PlaneFace(const P3& a, const P3& b, const P3& c)
{
    return FaceOf(kv_srf_plane_3pt(a.data(), b.data(), c.data()));
}

KV_FACE* CylinderFace()
{
    int status = 0;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
    return FaceOf(kv_srf_cylinder(P, Q, 3.0, &status));
}

double Dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// ffblend's side rule: 1 when the other pick lies on the normal side of
// this face's surface.
int SideFlag(KV_FACE* f, const P3& pick, const P3& other)
{
    double uv[2], N[3];
    if (kv_srf_closest_param(f->srf, pick.data(), 0, uv) < 0 || kv_srf_normal(uv[0], uv[1], f->srf, 1, N) < 0)
        return 0;
    const P3 d = {other[0] - pick[0], other[1] - pick[1], other[2] - pick[2]};
    return Dot({N[0], N[1], N[2]}, d) >= 0 ? 1 : 0;
}

// Our side of a case: the two faces, the spine (copied into each run's
// record) and the side flags.
struct Ours {
    KV_FACE* face[2] = {nullptr, nullptr};
    KV_CURVE* spine = nullptr;
    int side[2] = {0, 0};
    double r = 0;
    ~Ours()
    {
        KV_OB* obs[3] = {face[0], face[1], spine};
        for (KV_OB* o : obs)
            if (o) kv_delete(&o);
    }
};

void MakeOurs(int which, Ours* o)
{
    const double c60 = 0.5, s60 = std::sqrt(3.0) / 2;
    P3 pick[2];
    double coarse = kTol, fine = 1e-6;
    kv_get_tol_coarse(&coarse);
    kv_get_tol_fine(&fine);
    if (which == 0) {  // box: top z = 10, side x = 10, edge along y
        o->face[0] = PlaneFace({0, 0, 10}, {10, 0, 10}, {0, 10, 10});
        o->face[1] = PlaneFace({10, 0, 0}, {10, 0, 10}, {10, 10, 0});
        const double a[3] = {10, 0, 10}, b[3] = {10, 10, 10};
        o->spine = kv_crv_line_t(0, 10, a, b, 3);
        pick[0] = {5, 5, 10}, pick[1] = {10, 5, 5};
        o->r = 1;
    } else if (which == 1) {  // wedge: z = 0 and the plane at 60 degrees
        o->face[0] = PlaneFace({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
        o->face[1] = PlaneFace({0, 0, 0}, {10 * c60, 0, 10 * s60}, {0, 10, 0});
        const double a[3] = {0, 0, 0}, b[3] = {0, 10, 0};
        o->spine = kv_crv_line_t(0, 10, a, b, 3);
        pick[0] = {5, 5, 0}, pick[1] = {5 * c60, 5, 5 * s60};
        o->r = 1;
    } else {  // the slab (z = 0) or the cap (z = 4) and the cylinder
        const double h = which == 2 ? 0 : 4;
        o->face[0] = PlaneFace({-6, -6, h}, {6, -6, h}, {-6, 6, h});
        o->face[1] = CylinderFace();
        KV_CURVE *pa = nullptr, *pb = nullptr;
        GI_BallSpineFromFaces(o->face[0]->srf, o->face[1]->srf, fine, coarse, &o->spine, &pa, &pb);
        KV_OB* drop[2] = {pa, pb};
        for (KV_OB* d : drop)
            if (d) kv_delete(&d);
        if (o->spine) kv_crv_improve(o->spine, 1, 1, 1, coarse);
        pick[0] = which == 2 ? P3{5, 0, 0} : P3{1, 0, 4};
        pick[1] = which == 2 ? P3{3, 0, 1} : P3{3, 0, 3};
        o->r = 0.5;
    }
    o->side[0] = SideFlag(o->face[0], pick[0], pick[1]);
    o->side[1] = SideFlag(o->face[1], pick[1], pick[0]);
}

// One run of the pipeline; the record is left for the judge when asked.
void RunOurs(const Ours& o, GI_BALLBLEND* b)
{
    std::memset(b, 0, sizeof *b);
    b->face[0] = o.face[0];
    b->face[1] = o.face[1];
    b->side[0] = o.side[0];
    b->side[1] = o.side[1];
    b->radius = o.r;
    kv_get_tol_coarse(&b->tolerance);
    b->spine = o.spine ? kv_crv_copy(o.spine, nullptr) : nullptr;
    GI_BallBlend(b, 0, 1);
}

void FreeOurs(GI_BALLBLEND* b)
{
    GI_BallFree(b);
    KV_OB* r = b->result;
    b->result = nullptr;
    if (r) kv_delete(&r);
}

std::vector<P3> Samples(KV_OB* c, int n)
{
    std::vector<P3> out;
    double d[2];
    if (!c || kv_domain(c, d) != 0) return out;
    for (int k = 0; k < n; ++k) {
        double P[3];
        if (kv_eval1_0(d[0] + (d[1] - d[0]) * k / (n - 1), c, P) >= 0) out.push_back({P[0], P[1], P[2]});
    }
    return out;
}

struct Verdict {
    bool wrong = false;
    double centre = 0, rails = 0, surface = 0, against_peer = -1, arc = 0;
    std::string why;
};

void Worse(double* w, double x)
{
    *w = std::max(*w, x);
}

// Point of the quintic Bezier at s (de Casteljau).
P3 Quintic(const double* cv, double s)
{
    double q[6][3];
    std::memcpy(q, cv, sizeof q);
    for (int r = 5; r > 0; --r)
        for (int i = 0; i < r; ++i)
            for (int k = 0; k < 3; ++k) q[i][k] = (1 - s) * q[i][k] + s * q[i + 1][k];
    return {q[0][0], q[0][1], q[0][2]};
}

Verdict JudgeOurs(const Case& cs, const GI_BALLBLEND& b, const std::vector<std::vector<P3>>& peer_rails)
{
    Verdict v;
    int n = 0;
    for (GI_BALLSAMPLE* s = b.samples; s; s = s->next) {
        ++n;
        if (s->from_rails) continue;
        Worse(&v.centre, cs.centre.Dist({s->centre[0], s->centre[1], s->centre[2]}));
        GK_NURB sec{};
        if (GI_BallSection(const_cast<GI_BALLBLEND*>(&b), s, &sec) == 0) {
            const P3 C = {s->centre[0], s->centre[1], s->centre[2]};
            for (int k = 0; k <= 50; ++k) {
                const P3 q = Quintic(sec.cv, k / 50.0);
                const double d = std::sqrt(Dot({q[0] - C[0], q[1] - C[1], q[2] - C[2]}, {q[0] - C[0], q[1] - C[1], q[2] - C[2]}));
                Worse(&v.arc, std::fabs(d - cs.r));
            }
            GI_BallFreeSections(&sec, 1);
        }
    }
    if (n < 2 || !b.rail[0] || !b.rail[1] || !b.result) {
        v.wrong = true;
        v.why = "no blend";
        return v;
    }
    for (int i = 0; i < 2; ++i)
        for (const P3& q : Samples(b.rail[i], 200)) {
            Worse(&v.rails, cs.contact[i].Dist(q));
            if (!peer_rails.empty()) {
                double best = 1e300;
                for (const auto& e : peer_rails)
                    for (const P3& p : e)
                        best = std::min(best, std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]));
                v.against_peer = std::max(v.against_peer, best);
            }
        }
    if (v.centre > 1e-6) v.wrong = true, v.why += "centres off; ";
    if (v.rails > kTol) v.wrong = true, v.why += "rails off the contact loci; ";
    return v;
}

#ifdef BRONT_HAVE_PEER
struct Peer {
    TopoDS_Shape shape[2];  // NURBS, analytic
    TopoDS_Edge edge[2];
};

TopoDS_Shape PeerSolid(int which)
{
    if (which == 0) return BRepPrimAPI_MakeBox(10, 10, 10).Shape();
    if (which == 1) {
        BRepBuilderAPI_MakePolygon tri(gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0), gp_Pnt(5, 0, 10 * std::sqrt(3.0) / 2), true);
        TopoDS_Face f = BRepBuilderAPI_MakeFace(tri.Wire());
        return BRepPrimAPI_MakePrism(f, gp_Vec(0, 10, 0)).Shape();
    }
    TopoDS_Shape cyl = BRepPrimAPI_MakeCylinder(3, 4).Shape();
    if (which == 3) return cyl;
    TopoDS_Shape slab = BRepPrimAPI_MakeBox(gp_Pnt(-6, -6, -1), 12, 12, 1).Shape();
    return BRepAlgoAPI_Fuse(slab, cyl).Shape();
}

// The edge of the solid whose samples all lie on the locus.
TopoDS_Edge EdgeOn(const TopoDS_Shape& s, const Locus& l)
{
    for (TopExp_Explorer ex(s, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge e = TopoDS::Edge(ex.Current());
        BRepAdaptor_Curve c(e);
        bool on = true;
        for (int k = 0; k <= 8 && on; ++k) {
            const gp_Pnt p = c.Value(c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * k / 8);
            on = l.Dist({p.X(), p.Y(), p.Z()}) < 1e-7;
        }
        if (on) return e;
    }
    return TopoDS_Edge();
}

void MakePeer(int which, const Locus& edge_locus, Peer* p)
{
    p->shape[1] = PeerSolid(which);
    BRepBuilderAPI_NurbsConvert nc(p->shape[1]);
    p->shape[0] = nc.Shape();
    for (int k = 0; k < 2; ++k) p->edge[k] = EdgeOn(p->shape[k], edge_locus);
}

// The fillet of the peer's solid; its faces into *faces when given.
bool RunPeer(const Peer& p, int k, double r, std::vector<TopoDS_Face>* faces)
{
    try {
        BRepFilletAPI_MakeFillet mk(p.shape[k]);
        mk.Add(r, p.edge[k]);
        mk.Build();
        if (!mk.IsDone()) return false;
        if (faces) {
            const TopTools_ListOfShape& gen = mk.Generated(p.edge[k]);
            for (TopTools_ListOfShape::Iterator it(gen); it.More(); it.Next())
                if (it.Value().ShapeType() == TopAbs_FACE) faces->push_back(TopoDS::Face(it.Value()));
        }
        return true;
    } catch (...) {
        return false;
    }
}

Verdict JudgePeer(const Case& cs, const Peer& p, int k, std::vector<std::vector<P3>>* rails)
{
    Verdict v;
    std::vector<TopoDS_Face> faces;
    if (p.edge[k].IsNull() || !RunPeer(p, k, cs.r, &faces) || faces.empty()) {
        v.wrong = true;
        v.why = "no fillet";
        return v;
    }
    for (const TopoDS_Face& f : faces) {
        BRepAdaptor_Surface s(f);
        double u0, u1, v0, v1;
        BRepTools::UVBounds(f, u0, u1, v0, v1);
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                const gp_Pnt q = s.Value(u0 + (u1 - u0) * i / 20, v0 + (v1 - v0) * j / 20);
                Worse(&v.surface, std::fabs(cs.centre.Dist({q.X(), q.Y(), q.Z()}) - cs.r));
            }
        // Boundary edges on a contact locus are the rails.
        for (TopExp_Explorer ex(f, TopAbs_EDGE); ex.More(); ex.Next()) {
            BRepAdaptor_Curve c(TopoDS::Edge(ex.Current()));
            std::vector<P3> pts;
            double worst[2] = {0, 0};
            for (int n = 0; n < 2000; ++n) {
                const gp_Pnt q = c.Value(c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * n / 1999);
                pts.push_back({q.X(), q.Y(), q.Z()});
                for (int i = 0; i < 2; ++i) Worse(&worst[i], cs.contact[i].Dist(pts.back()));
            }
            const double w = std::min(worst[0], worst[1]);
            if (w < 10 * kTol) {
                Worse(&v.rails, w);
                if (rails) rails->push_back(pts);
            }
        }
    }
    if (v.surface > kTol) v.wrong = true, v.why += "surface off the ball; ";
    if (v.rails > kTol) v.wrong = true, v.why += "boundary off the contact loci; ";
    return v;
}
#endif

double TimeOnce(const std::function<void()>& f, int n)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / n;
}

void PrintVerdict(const char* side, const Verdict& v)
{
    std::printf("  %-13s %-6s centres %.1e, rails %.1e, surface %.1e", side, v.wrong ? "WRONG" : "right", v.centre,
                v.rails, v.surface);
    if (v.against_peer >= 0) std::printf(", rails to the peer's %.1e", v.against_peer);
    if (v.arc > 0) std::printf(", sections off the ball's arc %.3f", v.arc);
    std::printf("%s%s\n", v.wrong ? ": " : "", v.wrong ? v.why.c_str() : "");
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    kv_init();
    bench::PinToFirstCore();
    const double s30 = 0.5, c30 = std::sqrt(3.0) / 2, t30 = 1 / std::sqrt(3.0);
    const Case cases[4] = {
        {"box 10^3 edge, r 1", 1,
         {0, {9, 0, 9}, {0, 1, 0}, 0, 0},
         {{0, {9, 0, 10}, {0, 1, 0}, 0, 0}, {0, {10, 0, 9}, {0, 1, 0}, 0, 0}},
         "36 / 1.3 ms"},
        {"60-degree wedge edge, r 1", 1,
         {0, {2 * c30, 0, 2 * s30}, {0, 1, 0}, 0, 0},
         {{0, {1 / t30, 0, 0}, {0, 1, 0}, 0, 0}, {0, {0.5 / t30, 0, std::sqrt(3.0) / 2 / t30}, {0, 1, 0}, 0, 0}},
         "36 / 3.1 ms"},
        {"cylinder on a slab, base, r 0.5", 0.5,
         {1, {}, {}, 3.5, 0.5},
         {{1, {}, {}, 3.5, 0}, {1, {}, {}, 3, 0.5}},
         "5.1 / 0.67 ms"},
        {"cylinder top edge, r 0.5", 0.5,
         {1, {}, {}, 2.5, 3.5},
         {{1, {}, {}, 2.5, 4}, {1, {}, {}, 3, 3.5}},
         "4.4 / 0.56 ms"},
    };
    const Locus edges[4] = {{0, {10, 0, 10}, {0, 1, 0}, 0, 0},
                            {0, {0, 0, 0}, {0, 1, 0}, 0, 0},
                            {1, {}, {}, 3, 0},
                            {1, {}, {}, 3, 4}};

    struct Row {
        double ours = 0, peer[2] = {0, 0};
        bool wrong_ours = false, wrong_peer = false, peer_timed = false;
        int positions = 0;
    } rows[4];

    std::printf("Agreement (judged by the closed forms; wrong beyond %.0e, centres beyond 1e-6):\n", kTol);
    for (int i = 0; i < 4; ++i) {
        const Case& cs = cases[i];
        std::printf("%s\n", cs.name);
        Ours o;
        MakeOurs(i, &o);
        std::vector<std::vector<P3>> peer_rails;
        std::function<void()> peer[2];
#ifdef BRONT_HAVE_PEER
        Peer p;
        MakePeer(i, edges[i], &p);
        for (int k = 0; k < 2; ++k) {
            const Verdict vp = JudgePeer(cs, p, k, k == 0 ? &peer_rails : nullptr);
            PrintVerdict(k == 0 ? "peer (NURBS)" : "peer (exact)", vp);
            if (k == 0) rows[i].wrong_peer = vp.wrong;
            peer[k] = [&p, k, &cs] { RunPeer(p, k, cs.r, nullptr); };
        }
#else
        (void)edges;
#endif
        GI_BALLBLEND b;
        RunOurs(o, &b);
        const Verdict vo = JudgeOurs(cs, b, peer_rails);
        for (GI_BALLSAMPLE* s = b.samples; s; s = s->next) ++rows[i].positions;
        FreeOurs(&b);
        rows[i].wrong_ours = vo.wrong;
        PrintVerdict("ours", vo);

        auto ours = [&o] {
            GI_BALLBLEND w;
            RunOurs(o, &w);
            FreeOurs(&w);
        };
        TimeOnce(ours, 2);
        for (auto& f : peer)
            if (f) TimeOnce(f, 2);
        std::vector<double> to, tp[2];
        for (int r = 0; r < rounds; ++r) {
            to.push_back(TimeOnce(ours, 1));
            for (int k = 0; k < 2; ++k)
                if (peer[k]) tp[k].push_back(TimeOnce(peer[k], 1));
        }
        rows[i].ours = bench::median(to);
        for (int k = 0; k < 2; ++k) rows[i].peer[k] = bench::median(tp[k]);
        rows[i].peer_timed = (bool)peer[0];
    }

    std::printf("\nrolling-ball pipeline for one record against the peer's fillet; median of %d rounds (ms)\n",
                rounds);
    std::printf("%-34s %9s %9s %12s %12s %9s %8s %10s %10s %14s\n", "case", "positions", "ours", "peer NURBS",
                "peer exact", "peer/ours", "goal", "wrong ours", "wrong peer", "issue's peer");
    for (int i = 0; i < 4; ++i) {
        const Row& r = rows[i];
        const double ratio = r.peer_timed && r.ours > 0 ? r.peer[0] / r.ours : 0;
        char rs[16], gs[16], p0[16], p1[16];
        std::snprintf(rs, sizeof rs, r.peer_timed ? "%.2fx" : "-", ratio);
        std::snprintf(gs, sizeof gs, "%s", !r.peer_timed ? "-" : ratio >= 2 ? "met" : "MISSED");
        std::snprintf(p0, sizeof p0, r.peer_timed ? "%.3f" : "-", r.peer[0]);
        std::snprintf(p1, sizeof p1, r.peer_timed ? "%.3f" : "-", r.peer[1]);
        std::printf("%-34s %9d %9.3f %12s %12s %9s %8s %10s %10s %14s\n", cases[i].name, r.positions, r.ours, p0, p1,
                    rs, gs, r.wrong_ours ? "1" : "0", r.peer_timed ? (r.wrong_peer ? "1" : "0") : "-",
                    cases[i].peer_said);
    }
    std::printf("goal: peer (NURBS) / ours at least 2x; no wrong answer of ours where the peer has none\n");
    return 0;
}
