// fltc_bench.cpp - fltc's geometry (GI_FltcPrepare, GI_FltcFillet and
// GI_FltcTrim on two picked curves, the working copies freed) against the
// peer's 2-D fillet (ChFi2d_FilletAPI: Init with both edges and the plane,
// Perform(r), Result at the edges' common point, which picks the fillet
// among the solutions as the picks pick ours), one case after another:
//   lines:  two lines meeting at 90 degrees, r 1;
//   arc:    a line and a half-circle arc meeting at the line's end, r 1;
//   cubics: two single-span cubics meeting at a corner, r 0.5.
// The peer's edges form a wire, the first running into the corner and the
// second out of it through the shared vertex (its analytic path takes
// lines and arcs only when they share one); our curves are the same
// geometry, picked on the same sides.
//
// Before any timing both sides' answers, sampled with the side's own
// evaluator, are judged by the benchmark's own geometry (closed forms for
// lines and the circle, de Casteljau and Newton for the cubics; neither
// side's projections): the fillet's
// samples lie on one circle of the radius, its ends lie on the two curves
// within their extents, it is tangent to each curve there and leaves each
// contact in the direction the kept part runs into it (the short arc, not
// its complement), and each kept part lies on its curve, runs from the
// contact to the curve's end and holds the pick.  A check failed beyond
// the kernel's working tolerances (0.001 in position, half a degree in
// tangent) is a wrong answer, counted per side; each side's worst errors
// are printed beside it.
//
// Then, pinned to one core, each case is timed round after round, our
// side and the peer's alternately (a round is a batch of calls of about
// 0.2 ms), and the medians per call are printed with the ratio peer/ours
// against the goal of 2x.
//
// Usage: fltc_bench [rounds]  (default 201); FLTC_BENCH_DEBUG=1 also prints
// every answer's ends and middle, and which of our steps failed;
// FLTC_BENCH_PROFILE=i runs only our side of case i (0, 1, 2), rounds x 1000
// times, untimed, for a profiler.
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pin_core.h"
#include "gi/gi_fltc.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <ChFi2d_FilletAPI.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

using Clock = std::chrono::steady_clock;
bool g_debug = false;  // FLTC_BENCH_DEBUG set

// ---------------------------------------------------------------------------
// The oracle's curves, in the z = 0 plane.

struct Curve {
    int kind;          // 0 line p[0]-p[1], 1 circular arc p[0] through p[1] to p[2], 2 cubic p[0..3]
    double p[4][2];
    // the arc's circle
    double c[2] = {0, 0}, R = 0, a0 = 0, sweep = 0;

    void Setup()
    {
        if (kind != 1) return;
        // The circle through the three points.
        const double ax = p[0][0], ay = p[0][1], bx = p[1][0], by = p[1][1], cx = p[2][0], cy = p[2][1];
        const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
        c[0] = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d;
        c[1] = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d;
        R = std::hypot(ax - c[0], ay - c[1]);
        a0 = std::atan2(ay - c[1], ax - c[0]);
        // Counter-clockwise sweep to the middle and the end; the arc runs the
        // way that passes the middle.
        auto ccw = [&](double x, double y) {
            double a = std::atan2(y - c[1], x - c[0]) - a0;
            while (a < 0) a += 2 * M_PI;
            return a;
        };
        const double am = ccw(bx, by), ae = ccw(cx, cy);
        sweep = am < ae ? ae : ae - 2 * M_PI;
    }
    // Point, first and second derivative at t: lines and cubics on [0, 1]
    // (lines beyond), the arc on [0, 1] of its sweep (the circle beyond).
    void Eval(double t, double* P, double* D, double* DD) const
    {
        if (kind == 0) {
            for (int k = 0; k < 2; ++k) {
                P[k] = p[0][k] + t * (p[1][k] - p[0][k]);
                D[k] = p[1][k] - p[0][k];
                DD[k] = 0;
            }
        } else if (kind == 1) {
            const double a = a0 + t * sweep, s = sweep;
            P[0] = c[0] + R * std::cos(a);
            P[1] = c[1] + R * std::sin(a);
            D[0] = -R * s * std::sin(a);
            D[1] = R * s * std::cos(a);
            DD[0] = -R * s * s * std::cos(a);
            DD[1] = -R * s * s * std::sin(a);
        } else {
            const double u = 1 - t;
            for (int k = 0; k < 2; ++k) {
                P[k] = u * u * u * p[0][k] + 3 * u * u * t * p[1][k] + 3 * u * t * t * p[2][k] + t * t * t * p[3][k];
                D[k] = 3 * (u * u * (p[1][k] - p[0][k]) + 2 * u * t * (p[2][k] - p[1][k]) + t * t * (p[3][k] - p[2][k]));
                DD[k] = 6 * (u * (p[2][k] - 2 * p[1][k] + p[0][k]) + t * (p[3][k] - 2 * p[2][k] + p[1][k]));
            }
        }
    }
    void At(double t, double* P) const
    {
        double D[2], DD[2];
        Eval(t, P, D, DD);
    }
    // The nearest parameter to q: dense samples over an extended range,
    // then Newton on (P - q) . P' = 0.
    double Closest(const double* q, double* dist) const
    {
        if (kind == 1) {
            // Closed form: the angle, as a parameter of the arc taken into
            // the period centred on the arc (the gap split at its middle).
            const double period = 2 * M_PI / std::fabs(sweep);
            double t = (std::atan2(q[1] - c[1], q[0] - c[0]) - a0) / sweep;
            while (t < 0.5 - 0.5 * period) t += period;
            while (t >= 0.5 + 0.5 * period) t -= period;
            *dist = std::fabs(std::hypot(q[0] - c[0], q[1] - c[1]) - R);
            return t;
        }
        const double lo = kind == 2 ? 0.0 : -1.0, hi = kind == 2 ? 1.0 : 2.0;
        double best = lo, bd = 1e300;
        for (int i = 0; i <= 3000; ++i) {
            const double t = lo + (hi - lo) * i / 3000.0;
            double P[2];
            At(t, P);
            const double d = std::hypot(P[0] - q[0], P[1] - q[1]);
            if (d < bd) bd = d, best = t;
        }
        double t = best;
        for (int it = 0; it < 50; ++it) {
            double P[2], D[2], DD[2];
            Eval(t, P, D, DD);
            const double f = (P[0] - q[0]) * D[0] + (P[1] - q[1]) * D[1];
            const double g = D[0] * D[0] + D[1] * D[1] + (P[0] - q[0]) * DD[0] + (P[1] - q[1]) * DD[1];
            if (!(std::fabs(g) > 0)) break;
            double nt = t - f / g;
            if (kind == 2) nt = std::clamp(nt, 0.0, 1.0);
            if (std::fabs(nt - t) < 1e-16) break;
            t = nt;
        }
        double P[2];
        At(t, P);
        *dist = std::hypot(P[0] - q[0], P[1] - q[1]);
        return t;
    }
};

// A result curve as the benchmark sees it: samples along it, both ends
// first and last.
using Samples = std::vector<std::array<double, 2>>;

struct Answer {
    bool ok = false;  // the side produced a fillet and two kept parts
    Samples arc, kept[2];
};

struct Case {
    const char* name;
    Curve crv[2];
    double pick[2][2];
    double r;
    double goal_ratio;     // peer / ours at least
    const char* peer_said;  // the peer's median as the issue records it
};

std::vector<Case> Cases()
{
    std::vector<Case> cs;
    {
        Case c{"two lines at 90 degrees, r 1", {}, {{3, 0}, {0, 3}}, 1.0, 2.0, "8.4 us"};
        c.crv[0] = {0, {{0, 0}, {5, 0}}};
        c.crv[1] = {0, {{0, 0}, {0, 5}}};
        cs.push_back(c);
    }
    {
        // The line along the diameter from the arc's start; the fillet sits
        // in the corner at (3, 0): centre (sqrt 3, 1).
        Case c{"line and half-circle arc, r 1", {}, {{1, 0}, {1.5, 1.5 * std::sqrt(3.0)}}, 1.0, 2.0, "30 us"};
        c.crv[0] = {0, {{3, 0}, {-2, 0}}};
        c.crv[1] = {1, {{3, 0}, {0, 3}, {-3, 0}}};
        cs.push_back(c);
    }
    {
        Case c{"two cubics, r 0.5", {}, {{0, 0}, {0, 0}}, 0.5, 2.0, "2.2 ms"};
        c.crv[0] = {2, {{0, 0}, {1.5, 0.5}, {3, 0.5}, {4.5, 0}}};
        c.crv[1] = {2, {{0, 0}, {0.6, 1.5}, {0.2, 3}, {1, 4.5}}};
        c.crv[0].At(0.6, c.pick[0]);
        c.crv[1].At(0.6, c.pick[1]);
        cs.push_back(c);
    }
    for (Case& c : cs)
        for (Curve& k : c.crv) k.Setup();
    return cs;
}

// ---------------------------------------------------------------------------
// The judgement of one answer.

// A wrong answer lies outside the kernel's own working tolerances (the
// fine distance, the angle tolerance); the worst errors are printed too.
constexpr double kPosTol = 1e-3;                    // points on curves and circles, model units
constexpr double kAngleTol = 0.5 * M_PI / 180.0;    // tangents, radians

struct Verdict {
    bool wrong = false;
    std::string why;
    double radius_err = 0, contact_gap = 0, tangent_err = 0, kept_gap = 0;
};

void Circumcentre(const double* a, const double* b, const double* c, double* o)
{
    const double d = 2 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]));
    const double A = a[0] * a[0] + a[1] * a[1], B = b[0] * b[0] + b[1] * b[1], C = c[0] * c[0] + c[1] * c[1];
    o[0] = (A * (b[1] - c[1]) + B * (c[1] - a[1]) + C * (a[1] - b[1])) / d;
    o[1] = (A * (c[0] - b[0]) + B * (a[0] - c[0]) + C * (b[0] - a[0])) / d;
}

double Dist(const double* a, const double* b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

Verdict Judge(const Case& cs, const Answer& ans)
{
    Verdict v;
    if (g_debug && ans.ok) {
        auto show = [](const char* what, const Samples& s) {
            if (s.empty()) return;
            std::printf("    %s (%.6f, %.6f) .. (%.6f, %.6f) .. (%.6f, %.6f)\n", what, s.front()[0], s.front()[1],
                        s[s.size() / 2][0], s[s.size() / 2][1], s.back()[0], s.back()[1]);
        };
        show("fillet", ans.arc);
        show("kept 0", ans.kept[0]);
        show("kept 1", ans.kept[1]);
    }
    auto fail = [&](const std::string& why) {
        if (!v.wrong) v.why = why;
        v.wrong = true;
    };
    if (!ans.ok || ans.arc.size() < 3 || ans.kept[0].size() < 3 || ans.kept[1].size() < 3) {
        fail("no answer");
        return v;
    }
    // Radius: one circle through the samples.
    const Samples& s = ans.arc;
    double O[2];
    Circumcentre(s.front().data(), s[s.size() / 2].data(), s.back().data(), O);
    for (const auto& q : s) v.radius_err = std::max(v.radius_err, std::fabs(Dist(q.data(), O) - cs.r));
    if (!(v.radius_err <= kPosTol)) fail("radius");
    // Contacts: each end of the fillet on one curve, within its extent.
    int endOf[2];  // the arc end (0 first, 1 last) touching curve i
    double da[2];
    cs.crv[0].Closest(s.front().data(), &da[0]);
    cs.crv[0].Closest(s.back().data(), &da[1]);
    endOf[0] = da[0] <= da[1] ? 0 : 1;
    endOf[1] = 1 - endOf[0];
    double u[2];  // the contacts' parameters
    for (int i = 0; i < 2; ++i) {
        const double* E = endOf[i] == 0 ? s.front().data() : s.back().data();
        double d;
        u[i] = cs.crv[i].Closest(E, &d);
        v.contact_gap = std::max(v.contact_gap, d);
        if (!(d <= kPosTol)) fail("contact off a curve");
        if (u[i] < -1e-9 || u[i] > 1 + 1e-9) fail("contact beyond a curve");
    }
    // Tangency, and the way the fillet leaves each contact: along the kept
    // part's direction into the contact.
    for (int i = 0; i < 2; ++i) {
        double tp;
        const double tk = cs.crv[i].Closest(cs.pick[i], &tp);
        double P[2], D[2], DD[2];
        cs.crv[i].Eval(u[i], P, D, DD);
        const double len = std::hypot(D[0], D[1]);
        double into[2] = {D[0] / len, D[1] / len};  // the kept part runs into the contact
        if (tk > u[i]) into[0] = -into[0], into[1] = -into[1];
        const double* E = endOf[i] == 0 ? s.front().data() : s.back().data();
        const double* F = endOf[i] == 0 ? s[1].data() : s[s.size() - 2].data();
        // The circle's tangent at E, turned towards the next sample.
        double T[2] = {-(E[1] - O[1]), E[0] - O[0]};
        const double tl = std::hypot(T[0], T[1]);
        T[0] /= tl, T[1] /= tl;
        if ((F[0] - E[0]) * T[0] + (F[1] - E[1]) * T[1] < 0) T[0] = -T[0], T[1] = -T[1];
        const double cross = std::fabs(T[0] * into[1] - T[1] * into[0]);
        const double dot = T[0] * into[0] + T[1] * into[1];
        v.tangent_err = std::max(v.tangent_err, dot > 0 ? cross : M_PI);
        if (!(cross <= kAngleTol)) fail("not tangent");
        if (!(dot > 0)) fail("the fillet turns back (the other arc)");
        // The kept part: on the curve, from the contact to the end on the
        // pick's side, holding the pick.
        const Samples& k = ans.kept[i];
        double far[2];
        cs.crv[i].At(tk > u[i] ? 1.0 : 0.0, far);
        for (const auto& q : k) {
            double d;
            cs.crv[i].Closest(q.data(), &d);
            v.kept_gap = std::max(v.kept_gap, d);
            if (!(d <= kPosTol)) fail("kept part off its curve");
        }
        const double* k0 = k.front().data();
        const double* k1 = k.back().data();
        const bool ends = (Dist(k0, E) <= kPosTol && Dist(k1, far) <= kPosTol) ||
                          (Dist(k1, E) <= kPosTol && Dist(k0, far) <= kPosTol);
        if (!ends) fail("kept part's ends");
        double tk0, tk1, dd;
        tk0 = cs.crv[i].Closest(k0, &dd);
        tk1 = cs.crv[i].Closest(k1, &dd);
        if (!(std::min(tk0, tk1) - 1e-9 <= tk && tk <= std::max(tk0, tk1) + 1e-9)) fail("pick not kept");
    }
    return v;
}

// ---------------------------------------------------------------------------
// Our side.

KV_CURVE* Cubic(const Curve& c)
{
    KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, KV_BS_GENERAL, 3, 1, 0, 0, 1);
    if (!bs) return nullptr;
    KV_NODE* x = bs->node0;
    for (int i = 0; i < 4; ++i, x = x->next) {
        x->Pw[0] = c.p[i][0];
        x->Pw[1] = c.p[i][1];
        x->Pw[2] = 0;
    }
    kv_bs_set_box(bs);
    return kv_crv_from_bs(bs);
}

KV_CURVE* OurCurve(const Curve& c)
{
    const double a[3] = {c.p[0][0], c.p[0][1], 0}, b[3] = {c.p[1][0], c.p[1][1], 0}, e[3] = {c.p[2][0], c.p[2][1], 0};
    if (c.kind == 0) return kv_crv_line(a, b, 3);
    if (c.kind == 1) {
        int status = 0;
        return kv_crv_arc_3pt(a, b, e, 3, &status);
    }
    return Cubic(c);
}

struct Ours {
    KV_CURVE* crv[2] = {nullptr, nullptr};
    double normal[3] = {0, 0, 1};
    bool ready = false;
};

Ours MakeOurs(const Case& cs)
{
    Ours o;
    for (int i = 0; i < 2; ++i) o.crv[i] = OurCurve(cs.crv[i]);
    // The command's own plane test gives the normal the steps are run with.
    o.ready = o.crv[0] && o.crv[1] && kv_crvs_coplanar(o.crv[0], o.crv[1], o.normal) == 1;
    return o;
}

void SetupWork(const Case& cs, const Ours& o, FLTC_WORK* w)
{
    *w = FLTC_WORK{};
    for (int i = 0; i < 2; ++i) {
        w->curves[i] = o.crv[i];
        w->pick[i][0] = cs.pick[i][0];
        w->pick[i][1] = cs.pick[i][1];
        w->pick[i][2] = 0;
    }
    for (int k = 0; k < 3; ++k) w->normal[k] = o.normal[k];
    w->radius = cs.r;
}

// One run of the command's steps; the working copies dropped as the
// command drops them.  0 when every step succeeded.
// `steps` below 3 stops after the prepare (1) or the fillet (2).
int RunOurs(const Case& cs, const Ours& o, FLTC_WORK* w, int steps = 3)
{
    SetupWork(cs, o, w);
    int rc = GI_FltcPrepare(w);
    if (rc == 0 && steps >= 2) rc = GI_FltcFillet(w) == 0 ? 0 : -11;
    if (rc == 0 && steps >= 3) rc = GI_FltcTrim(w) == 0 ? 0 : -12;
    if (g_debug && rc) std::printf("    our steps: %d\n", rc);
    for (KV_CURVE*& c : w->work) {
        KV_OB* ob = c;
        if (ob) kv_delete(&ob);
        c = nullptr;
    }
    return rc;
}

Samples SampleOurs(KV_CURVE* c)
{
    Samples s;
    double d[2];
    if (!c || kv_domain(c, d) != 0) return s;
    for (int i = 0; i <= 64; ++i) {
        double P[3];
        if (kv_eval1_0(d[0] + (d[1] - d[0]) * i / 64.0, c, P) < 0) return {};
        s.push_back({P[0], P[1]});
    }
    return s;
}

Answer OurAnswer(const Case& cs, const Ours& o)
{
    Answer a;
    FLTC_WORK w;
    if (o.ready && RunOurs(cs, o, &w) == 0) {
        a.arc = SampleOurs(w.arc);
        a.kept[0] = SampleOurs(w.trimmed[0]);
        a.kept[1] = SampleOurs(w.trimmed[1]);
        a.ok = true;
    }
    GI_FltcFree(&w);
    return a;
}

// ---------------------------------------------------------------------------
// The peer's side.

#ifdef BRONT_HAVE_PEER
struct Peer {
    TopoDS_Edge edge[2];
    gp_Pnt near;
    gp_Pln plane{gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)};
};

// The two edges of a wire: the first runs into the corner, the second out
// of it, sharing the corner's vertex (the peer's analytic path takes lines
// and arcs only when they share one).
Peer MakePeer(const Case& cs)
{
    Peer p;
    // The corner: the curves' common start.
    const gp_Pnt corner(cs.crv[0].p[0][0], cs.crv[0].p[0][1], 0);
    TopoDS_Vertex vc = BRepBuilderAPI_MakeVertex(corner);
    for (int i = 0; i < 2; ++i) {
        const Curve& c = cs.crv[i];
        const int last = c.kind == 0 ? 1 : c.kind == 1 ? 2 : 3;
        // The curve's points in the edge's direction.
        std::vector<gp_Pnt> q;
        for (int k = 0; k <= last; ++k) q.emplace_back(c.p[k][0], c.p[k][1], 0);
        if (i == 0) std::reverse(q.begin(), q.end());
        TopoDS_Vertex ve = BRepBuilderAPI_MakeVertex(i == 0 ? q.front() : q.back());
        const TopoDS_Vertex& v0 = i == 0 ? ve : vc;
        const TopoDS_Vertex& v1 = i == 0 ? vc : ve;
        if (c.kind == 0) {
            p.edge[i] = BRepBuilderAPI_MakeEdge(v0, v1);
        } else if (c.kind == 1) {
            Handle(Geom_TrimmedCurve) arc = GC_MakeArcOfCircle(q[0], q[1], q[2]).Value();
            p.edge[i] = BRepBuilderAPI_MakeEdge(arc, v0, v1);
        } else {
            TColgp_Array1OfPnt poles(1, 4);
            for (int k = 0; k < 4; ++k) poles.SetValue(k + 1, q[(size_t)k]);
            Handle(Geom_BezierCurve) bz = new Geom_BezierCurve(poles);
            p.edge[i] = BRepBuilderAPI_MakeEdge(bz, v0, v1);
        }
    }
    // Result's point: the edges' common point, as the peer's interface
    // asks.  (The middle of the two picks makes it return the other arc
    // and the corner's pieces on the cubics.)
    p.near = corner;
    return p;
}

// Init, Perform, Result: the fillet and the two edges as they are kept.
bool RunPeer(const Case& cs, const Peer& p, TopoDS_Edge* fillet, TopoDS_Edge* e1, TopoDS_Edge* e2)
{
    ChFi2d_FilletAPI api;
    api.Init(p.edge[0], p.edge[1], p.plane);
    if (!api.Perform(cs.r)) return false;
    if (api.NbResults(p.near) < 1) return false;
    *fillet = api.Result(p.near, *e1, *e2);
    return !fillet->IsNull() && !e1->IsNull() && !e2->IsNull();
}

Samples SamplePeer(const TopoDS_Edge& e)
{
    Samples s;
    BRepAdaptor_Curve a(e);
    double t0 = a.FirstParameter(), t1 = a.LastParameter();
    // Samples in the edge's own direction.
    if (e.Orientation() == TopAbs_REVERSED) std::swap(t0, t1);
    for (int i = 0; i <= 64; ++i) {
        const gp_Pnt P = a.Value(t0 + (t1 - t0) * i / 64.0);
        s.push_back({P.X(), P.Y()});
    }
    return s;
}

Answer PeerAnswer(const Case& cs, const Peer& p)
{
    Answer a;
    try {
        TopoDS_Edge f, e1, e2;
        if (RunPeer(cs, p, &f, &e1, &e2)) {
            a.arc = SamplePeer(f);
            a.kept[0] = SamplePeer(e1);
            a.kept[1] = SamplePeer(e2);
            a.ok = true;
        }
    } catch (...) {
        a.ok = false;
    }
    return a;
}
#endif

// ---------------------------------------------------------------------------

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double TimeOnce(const std::function<void()>& f, int n)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) f();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
}

std::string Us(double us)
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

void PrintVerdict(const char* side, const Verdict& v)
{
    std::printf("  %-5s %-6s radius %.1e, contacts %.1e, tangents %.1e, kept parts %.1e%s%s\n", side,
                v.wrong ? "WRONG" : "right", v.radius_err, v.contact_gap, v.tangent_err, v.kept_gap,
                v.wrong ? ": " : "", v.wrong ? v.why.c_str() : "");
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
    kv_init();
    g_debug = std::getenv("FLTC_BENCH_DEBUG") != nullptr;
    bench::PinToFirstCore();
    const std::vector<Case> cases = Cases();
    if (const char* prof = std::getenv("FLTC_BENCH_PROFILE")) {
        const size_t i = (size_t)std::atoi(prof);
        if (i >= cases.size()) return 2;
        Ours o = MakeOurs(cases[i]);
        for (long n = 0; n < 1000L * rounds; ++n) {
            FLTC_WORK w;
            RunOurs(cases[i], o, &w);
            GI_FltcFree(&w);
        }
        for (KV_CURVE*& c : o.crv) {
            KV_OB* ob = c;
            if (ob) kv_delete(&ob);
        }
        return 0;
    }

    struct Row {
        double ours = 0, peer = 0, step[2] = {0, 0};  // ours through the prepare, through the fillet
        int wrong_ours = 0, wrong_peer = 0;
        bool peer_timed = false;
    };
    std::vector<Row> rows(cases.size());

    std::printf("Agreement (every answer judged by the benchmark's own geometry; wrong beyond %.0e in position or"
                " %.1e rad in tangent; the worst errors shown):\n",
                kPosTol, kAngleTol);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& cs = cases[i];
        std::printf("%s\n", cs.name);
        Ours o = MakeOurs(cs);
        const Verdict vo = Judge(cs, OurAnswer(cs, o));
        rows[i].wrong_ours = vo.wrong;
        PrintVerdict("ours", vo);
#ifdef BRONT_HAVE_PEER
        Peer p = MakePeer(cs);
        const Verdict vp = Judge(cs, PeerAnswer(cs, p));
        rows[i].wrong_peer = vp.wrong;
        PrintVerdict("peer", vp);
#endif
        // Timing, interleaved round by round.
        auto ours = [&] {
            FLTC_WORK w;
            RunOurs(cs, o, &w);
            GI_FltcFree(&w);
        };
        std::function<void()> peer;
#ifdef BRONT_HAVE_PEER
        peer = [&] {
            TopoDS_Edge f, e1, e2;
            try {
                RunPeer(cs, p, &f, &e1, &e2);
            } catch (...) {
            }
        };
#endif
        // Warm up; a batch of about 0.2 ms per timed sample.
        double slow = TimeOnce(ours, 5);
        if (peer) slow = std::max(slow, TimeOnce(peer, 5));
        const int batch = std::max(1, (int)std::ceil(200.0 / std::max(slow, 1e-3)));
        // Our steps' shares: the same runs stopped after the prepare and
        // after the fillet.
        std::function<void()> upto[2];
        for (int k = 0; k < 2; ++k)
            upto[k] = [&, k] {
                FLTC_WORK w;
                RunOurs(cs, o, &w, k + 1);
                GI_FltcFree(&w);
            };
        std::vector<double> to, tp, ts[2];
        for (int r = 0; r < rounds; ++r) {
            to.push_back(TimeOnce(ours, batch));
            if (peer) tp.push_back(TimeOnce(peer, batch));
            for (int k = 0; k < 2; ++k) ts[k].push_back(TimeOnce(upto[k], batch));
        }
        rows[i].ours = Median(to);
        rows[i].peer = Median(tp);
        for (int k = 0; k < 2; ++k) rows[i].step[k] = Median(ts[k]);
        rows[i].peer_timed = (bool)peer;
        for (KV_CURVE*& c : o.crv) {
            KV_OB* ob = c;
            if (ob) kv_delete(&ob);
        }
    }

    std::printf("\nfltc: prepare, fillet and trim against the peer's 2-D fillet; median per call of %d rounds\n",
                rounds);
    std::printf("%-32s %11s %11s %9s %8s %10s %10s %12s\n", "case", "ours", "peer", "peer/ours", "goal",
                "wrong ours", "wrong peer", "issue's peer");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Row& r = rows[i];
        const double ratio = r.peer_timed && r.ours > 0 ? r.peer / r.ours : 0;
        char rs[16], gs[16];
        std::snprintf(rs, sizeof rs, r.peer_timed ? "%.2fx" : "-", ratio);
        std::snprintf(gs, sizeof gs, !r.peer_timed ? "-" : ratio >= cases[i].goal_ratio ? "met" : "MISSED");
        std::printf("%-32s %11s %11s %9s %8s %10d %10s %12s\n", cases[i].name, Us(r.ours).c_str(),
                    Us(r.peer).c_str(), rs, gs, r.wrong_ours, r.peer_timed ? std::to_string(r.wrong_peer).c_str() : "-",
                    cases[i].peer_said);
    }
    std::printf("goal: peer/ours at least 2x; no wrong answer of ours where the peer has none\n");
    std::printf("\nours by step (the run stopped after each step, differences of medians):\n");
    std::printf("%-32s %11s %11s %11s\n", "case", "prepare", "fillet", "trim");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Row& r = rows[i];
        std::printf("%-32s %11s %11s %11s\n", cases[i].name, Us(r.step[0]).c_str(),
                    Us(r.step[1] - r.step[0]).c_str(), Us(r.ours - r.step[1]).c_str());
    }
    return 0;
}
