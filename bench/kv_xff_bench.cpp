// kv_xff_bench.cpp - face pairs through the face-face driver (kv_xff)
// against the peer kernel's face/face intersector (IntTools_FaceFace), and
// shell pairs through the section part of the union's order (both
// edge/face passes, the segments, kv_x_shell_faces, the end linking)
// against the peer's section (BRepAlgoAPI_Section, one thread).  The
// peer's faces and shells are ours converted by peer_shape.h (every edge
// with its 3-D curve and its p-curves, shells sewn along the twins) in two
// forms: peerB on the same B-spline surfaces (planes as planes), peerE
// besides on the peer's own cylinders and spheres where ours are typed so
// (the untyped net and the bicubics are the same in both).  The goal is
// judged against peerE, the peer's faster form.
//
// Face pairs (our face-pair tolerance kFtol, the peer's approximation
// tolerance 1e-7, as its Boolean filler asks):
//   unit squares crossing at 90 degrees (the segment x = 0.5, z = 0,
//   y in [0, 0.75]);
//   the plane z = 0.5 (the square [-2, 2]^2) across the unit sphere's
//   natural face, the sphere typed as a sphere, and the same sphere net
//   untyped (our marching method): the circle r sqrt(0.75);
//   a square tilted 30 degrees through the cylinder r 0.5 about x: the
//   ellipse x = -0.5 tan 30 sin f, y = 0.5 cos f, z = 0.5 sin f where
//   |sin f| <= cos 30 (two arcs);
//   crossed cylinder faces r 0.5 about x and y: the ellipses x = +-y;
//   two bicubic height fields over [0, 4]^2, each with a round hole (in its
//   parameters, which are its x and y) where the other crosses it.
// Shells: the boxes [0,1]^3 and [0.5,1.5]^3 (six segments, length 3); the
// ball R 1 (its sphere's natural face) and the capped cylinder r 0.5,
// z in [-2, 2] (circles r 0.5 at z = +-sqrt 0.75); the ball and the box
// [-2,2]^2 x [0.5,2] (one circle r sqrt 0.75 at z = 0.5).
//
// The oracle, the same for both sides and independent of either: the
// closed forms above, densely sampled (4000 points a piece); for the
// bicubic pair the sign changes of zA - zB along the edges of a 400 x 400
// grid over the common (x, y) domain, each bisected and joined cell by cell
// (marching squares), the segments clipped to both faces by bisection.
// Each side's curves are sampled (200 steps each) and judged: residual
// (the farthest sample from either surface, by its closed form), total
// length, Hausdorff distance to the truth, pieces after joining (curves
// chained where ends meet within 1e-5), wrong pieces (a curve with a
// sample off a surface by over kResid, outside a face, or farther than
// kNear from the truth) and missing ones (a truth piece of which over 1 %
// of the points lie farther than kNear from the side's curves).  A side
// agrees when it has no wrong or missing piece, its length is within 1e-3
// relative and its Hausdorff distance within kNear.  A row our side gets
// wrong is listed with the verdict and not timed; a row the peer gets
// wrong is timed and marked.  (The peer's face/face step bounds its
// curves by the faces' parameter boxes only, leaving holes and, on its
// analytic surfaces, the faces' edges to its later stages: such pieces
// are judged as they come.)
//
// The timed calls free their answers.  The table gives our segment
// building's share: for shells the segments and touching stretches timed
// inside each run, the median of their share; for a face pair kv_xff's own
// segment steps (segments, pruning, boundary contacts, after the edge/face
// passes) run apart in each round, their median over the request's.
//
// Usage: kv_xff_bench [rounds] [benchmark flags]  (rounds default 15).
#include "interleave.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_pcrv_srf3d.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_tedl_link.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/intersect/face/kv_x_shell_faces.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/intersect/face/kv_xff_tools.h"
#include "kv/intersect/face/kv_xff_types.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/topology/kv_shell.h"
#include "kv/topology/kv_bnd_from_crvs.h"
#include "peer_shape.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAlgoAPI_Section.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Curve.hxx>
#include <IntTools_Context.hxx>
#include <IntTools_Curve.hxx>
#include <IntTools_FaceFace.hxx>
#include <IntTools_SequenceOfCurves.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#endif

namespace {

using V3 = std::array<double, 3>;
using Curves = std::vector<std::vector<V3>>;  // each curve's samples

constexpr double kPi = 3.14159265358979323846;
constexpr double kFtol = 1e-5;   // our face-pair tolerance
constexpr double kResid = 1e-4;  // a sample farther from a surface is wrong
constexpr double kNear = 1e-3;   // Hausdorff allowance against the truth
constexpr double kLenRel = 1e-3;
constexpr int kSteps = 200;        // steps a side's curve is sampled in
constexpr int kTruthSteps = 4000;  // a closed form's piece

double dist(const V3& a, const V3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The distance from P to the segment ab.
double seg_dist(const V3& P, const V3& a, const V3& b)
{
    V3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double t = dd > 0 ? ((P[0] - a[0]) * d[0] + (P[1] - a[1]) * d[1] + (P[2] - a[2]) * d[2]) / dd : 0;
    t = std::clamp(t, 0.0, 1.0);
    return dist(P, {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]});
}

double poly_dist(const V3& P, const Curves& cs)
{
    double m = 1e300;
    for (const auto& c : cs) {
        if (c.size() == 1) m = std::min(m, dist(P, c[0]));
        for (size_t i = 1; i < c.size(); ++i) m = std::min(m, seg_dist(P, c[i - 1], c[i]));
    }
    return m;
}

double length(const Curves& cs)
{
    double s = 0;
    for (const auto& c : cs)
        for (size_t i = 1; i < c.size(); ++i) s += dist(c[i - 1], c[i]);
    return s;
}

// Curves chained where their ends meet (within 1e-5): the number of
// connected runs.
int joined_pieces(const Curves& cs)
{
    std::vector<int> up(cs.size());
    for (size_t i = 0; i < cs.size(); ++i) up[i] = static_cast<int>(i);
    std::function<int(int)> root = [&](int i) { return up[i] == i ? i : up[i] = root(up[i]); };
    for (size_t i = 0; i < cs.size(); ++i)
        for (size_t j = i + 1; j < cs.size(); ++j) {
            if (cs[i].empty() || cs[j].empty()) continue;
            const V3 ei[2] = {cs[i].front(), cs[i].back()}, ej[2] = {cs[j].front(), cs[j].back()};
            bool meet = false;
            for (const V3& a : ei)
                for (const V3& b : ej) meet = meet || dist(a, b) < 1e-5;
            if (meet) up[root(static_cast<int>(i))] = root(static_cast<int>(j));
        }
    int n = 0;
    for (size_t i = 0; i < cs.size(); ++i) n += root(static_cast<int>(i)) == static_cast<int>(i);
    return n;
}

// ------------------------------------------------------------ rows

// What the oracle knows of a row: the truth's pieces, the surfaces'
// distances and the faces' point sets (for points on their surfaces).
struct Truth {
    Curves pieces;
    std::function<double(const V3&)> distA, distB;
    std::function<bool(const V3&)> inA, inB;
};

struct Judged {
    bool ok = false;
    int curves = 0, pieces = 0, wrong = 0, missing = 0;
    double resid = 0, len = 0, hausdorff = 0;
    std::string why;
};

Judged judge(const Truth& t, const Curves& cs)
{
    Judged j;
    j.curves = static_cast<int>(cs.size());
    j.pieces = joined_pieces(cs);
    j.len = length(cs);
    for (const auto& c : cs) {
        bool bad = c.size() < 2;
        for (const V3& P : c) {
            const double r = std::max(t.distA(P), t.distB(P));
            j.resid = std::max(j.resid, r);
            const double h = poly_dist(P, t.pieces);
            j.hausdorff = std::max(j.hausdorff, h);
            bad = bad || r > kResid || h > kNear || !t.inA(P) || !t.inB(P);
        }
        j.wrong += bad;
    }
    for (const auto& piece : t.pieces) {
        int far = 0;
        for (const V3& P : piece) {
            const double h = cs.empty() ? 1e300 : poly_dist(P, cs);
            j.hausdorff = std::max(j.hausdorff, h);
            far += h > kNear;
        }
        j.missing += far > 0.01 * static_cast<double>(piece.size());
    }
    const double tl = length(t.pieces);
    char why[200];
    std::snprintf(why, sizeof why, "%d wrong, %d missing, length %.6g of %.6g, Hausdorff %.2e, residual %.2e",
                  j.wrong, j.missing, j.len, tl, j.hausdorff, j.resid);
    j.why = why;
    j.ok = j.wrong == 0 && j.missing == 0 && std::fabs(j.len - tl) <= kLenRel * tl && j.hausdorff <= kNear;
    return j;
}

// Closed-form pieces: f(s) sampled on [a, b].
std::vector<V3> sampled(const std::function<V3(double)>& f, double a, double b, int n = kTruthSteps)
{
    std::vector<V3> v;
    for (int i = 0; i <= n; ++i) v.push_back(f(a + (b - a) * i / n));
    return v;
}

// ------------------------------------------------------------ kernel fixtures

void free_ob(void* p)
{
    KV_OB* o = static_cast<KV_OB*>(p);
    if (o) kv_delete(&o);
}

KV_FACE* natural_face(KV_SURFACE* srf)
{
    KV_BOUNDARY* bnd = srf ? kv_srf_natural_bnd(srf, 1) : nullptr;
    KV_FACE* f = bnd ? kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd) : nullptr;
    if (!f) {
        std::fprintf(stderr, "a face was not made\n");
        std::exit(1);
    }
    kv_update_box((KV_OB*)f);
    return f;
}

// The parallelogram o, o + u, o + u + v, o + v.
KV_FACE* plane_face(const V3& o, const V3& u, const V3& v)
{
    const V3 p1{o[0] + u[0], o[1] + u[1], o[2] + u[2]}, p3{o[0] + v[0], o[1] + v[1], o[2] + v[2]};
    return natural_face(kv_srf_plane_3pt(o.data(), p1.data(), p3.data()));
}

KV_SURFACE* unit_sphere()
{
    const double C[3] = {0, 0, 0};
    int st = 0;
    return kv_srf_sphere(C, 1, &st);
}

// The same net without its type: the round trip through the plain spline.
KV_SURFACE* untyped(KV_SURFACE* s)
{
    GK_NURBSRF n{};
    KV_SURFACE* out = nullptr;
    if (GK_ConvertKV_SURFACEToNurbSrf(s, &n) != 0 || GK_ConvertNurbSrfToKV_SURFACE(&n, &out) != 0) out = nullptr;
    std::free(n.cv);
    std::free(n.knot[0]);
    std::free(n.knot[1]);
    free_ob(s);
    if (!out || kv_srf_form(out) != 0) {
        std::fprintf(stderr, "the untyped net was not made or is typed\n");
        std::exit(1);
    }
    return out;
}

KV_FACE* cyl_face(int axis, double r)
{
    double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
    P[axis] = -2, Q[axis] = 2;
    int st = 0;
    return natural_face(kv_srf_cylinder(P, Q, r, &st));
}

KV_SHELL* shell_of(KV_FACE* f)
{
    f->next = f->prev = f;
    KV_SHELL* sh = kv_bld_shell(nullptr, nullptr, nullptr, 1, f);
    kv_shell_box(sh);
    return sh;
}

KV_SHELL* box(const V3& P, const V3& D)
{
    KV_SHELL* sh = nullptr;
    if (kv_block_corner_diag(P.data(), D.data(), &sh) != 0) std::exit(1);
    return sh;
}

// The bicubic height fields: 4 x 4 uniform spans over [0, 4]^2, poles on
// the Greville abscissae (so x = u, y = v exactly).
constexpr int kSpans = 4;

KV_SURFACE* height_field(const std::function<double(int, int)>& z)
{
    std::vector<double> k, g, pts;
    for (int i = 0; i <= kSpans; ++i)
        for (int j = 0; j < (i == 0 || i == kSpans ? 3 : 1); ++j) k.push_back(i);
    for (int i = 0; i < kSpans + 3; ++i) g.push_back((k[i] + k[i + 1] + k[i + 2]) / 3);
    for (size_t j = 0; j < g.size(); ++j)
        for (size_t i = 0; i < g.size(); ++i)
            pts.insert(pts.end(), {g[i], g[j], z(static_cast<int>(i), static_cast<int>(j))});
    int st = 0;
    return kv_bld_srf_data(3, kSpans, k.data(), 3, kSpans, k.data(), 0, 0, pts.data(), 3, 0, &st);
}

// A round hole of radius r about (cx, cy) in the face's parameters.
void add_hole(KV_FACE* f, double cx, double cy, double r)
{
    const double N[3] = {0, 0, 1}, C[2] = {cx, cy}, S[2] = {cx + r, cy};
    int rc = -1, st = 0;
    for (int dir = 0; dir < 2 && rc != 0; ++dir) {
        KV_SPLINE* pc = kv_bs_arc(C, N, r, S, 0, 2 * kPi, 2);
        st = 0;
        KV_CURVE* c = pc ? kv_pcrv_on_srf_3d(pc, f->srf, 1e-9, 0, &st) : nullptr;
        free_ob(pc);
        if (!c) break;
        if (dir) kv_crv_reverse(c);
        rc = kv_face_add_hole(c, f, 1e-7, 1e-9, &st);
        free_ob(c);
    }
    if (rc != 0) {
        std::fprintf(stderr, "a hole was not added (%d, status %d)\n", rc, st);
        std::exit(1);
    }
    kv_update_box((KV_OB*)f);
}

// ------------------------------------------------------------ the two sides

// An entry's 3-D curve, its own or its twin's.
KV_OB* entry_curve(KV_TEDL* e)
{
    if (e->te->edge) return e->te->edge;
    return e->te->twin ? e->te->twin->edge : nullptr;
}

std::vector<V3> sample_ob(KV_OB* c)
{
    std::vector<V3> v;
    double d[2];
    if (!c || kv_domain(c, d) < 0) return v;
    for (int i = 0; i <= kSteps; ++i) {
        V3 P;
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / kSteps, c, P.data());
        v.push_back(P);
    }
    return v;
}

void ring_curves(KV_TEDL* ring, Curves* out)
{
    for (KV_TEDL* e = ring; e; e = e->next == ring ? nullptr : e->next) out->push_back(sample_ob(entry_curve(e)));
}

int ours_pair(KV_FACE* a, KV_FACE* b, Curves* out)
{
    KV_XFF_HEADER* h = kv_bld_xff_header(a, b, nullptr, nullptr, kFtol);
    int st = 0;
    kv_xff(h, &st);
    if (out) ring_curves(h->nteAdp, out);
    kv_free_xff_header(&h);
    return st;
}

// Our stages' times of the last run, ms.
struct Stages {
    double pass = 0, segs = 0, faces = 0, link = 0;
    double total() const { return pass + segs + faces + link; }
};

double ms_since(std::chrono::steady_clock::time_point& t)
{
    const auto now = std::chrono::steady_clock::now();
    const double d = std::chrono::duration<double, std::milli>(now - t).count();
    t = now;
    return d;
}

// The union's order up to its face pairs and end linking, without cutting
// anything: both edge/face passes, the segments (and the touching
// stretches where the union makes them), every face pair, the ends tied to
// the boundary edges on both shells.
int ours_section(KV_SHELL* a, KV_SHELL* b, Curves* out, Stages* s)
{
    auto t = std::chrono::steady_clock::now();
    int status = 0, counter = 0;
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = kv_bld_tefxd_head(nullptr);
    kv_x_te_faces((KV_OB*)a, (KV_OB*)b, 0, 0, h1, &status);
    if (!status) kv_x_te_faces((KV_OB*)b, (KV_OB*)a, 0, 0, h2, &status);
    kv_segs_sort_on_edge(h1, h2);
    s->pass = ms_since(t);
    KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
    if (!status && kv_segs_build_te(h1, h2, &counter, sets, 1) != 0) status = 1;
    if (!status && (a->outer != -1 || b->outer != -1)) {
        kv_segs_touch_stretches(h1, h2, &counter, sets, 0, 0, &status);
        if (!status) kv_segs_touch_stretches(h2, h1, &counter, sets, 1, 0, &status);
    }
    s->segs = ms_since(t);
    KV_FACE_TEDLS *ra = nullptr, *rb = nullptr;
    if (!status) kv_x_shell_faces(a, b, sets, &counter, kFtol, &ra, &rb, &status);
    kv_free_fpsegs(&sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    s->faces = ms_since(t);
    for (KV_FACE_TEDLS** r : {&ra, &rb}) {
        int unmatched = 0;
        if (!status) kv_tedl_link_ends(r, &unmatched, &status);
    }
    s->link = ms_since(t);
    if (out)
        for (KV_FACE_TEDLS* f = ra; f; f = f->next == ra ? nullptr : f->next)
            for (KV_TEDL_CHAIN* ch = f->chains; ch; ch = ch->next)
                for (KV_TEDL* e = ch->first; e; e = e == ch->last ? nullptr : e->next)
                    out->push_back(sample_ob(entry_curve(e)));
    kv_free_face_tedls(&ra, 1);
    kv_free_face_tedls(&rb, 1);
    return status;
}

// The segment building of one request (kv_xff's own steps before its face
// pair: both edge/face passes, then the segments, their pruning and the
// boundary contacts), for its share: the stages' times in *s, face pair
// left out.
[[maybe_unused]] int ours_pair_segments(KV_FACE* a, KV_FACE* b, Stages* s)
{
    auto t = std::chrono::steady_clock::now();
    int status = 0, counter = 0;
    KV_TEFXD_HEAD* h1 = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_HEAD* h2 = kv_bld_tefxd_head(nullptr);
    kv_x_te_faces((KV_OB*)a, (KV_OB*)b, 0, 1, h1, &status);
    if (!status) kv_x_te_faces((KV_OB*)b, (KV_OB*)a, 0, 1, h2, &status);
    kv_segs_sort_on_edge(h1, h2);
    s->pass = ms_since(t);
    KV_FPSEG_SET** sets = kv_bld_fpsegs_head(nullptr);
    if (!status && kv_segs_build_te(h1, h2, &counter, sets, 1) != 0) status = 1;
    if (!status) {
        kv_xff_prune_segs(sets);
        kv_segs_bnd_contacts(h1, h2, &counter, sets, 0, &status);
        if (!status) kv_segs_bnd_contacts(h2, h1, &counter, sets, 1, &status);
    }
    s->segs = ms_since(t);
    kv_free_fpsegs(&sets);
    kv_free_tefxd(&h1);
    kv_free_tefxd(&h2);
    return status;
}

#ifdef BRONT_HAVE_PEER
std::vector<V3> sample_peer(const Handle(Geom_Curve) & c, double a, double b)
{
    std::vector<V3> v;
    for (int i = 0; i <= kSteps; ++i) {
        const gp_Pnt P = c->Value(a + (b - a) * i / kSteps);
        v.push_back({P.X(), P.Y(), P.Z()});
    }
    return v;
}

bool peer_pair(const TopoDS_Face& a, const TopoDS_Face& b, const Handle(IntTools_Context) & ctx, Curves* out)
{
    IntTools_FaceFace ff;
    ff.SetParameters(true, true, true, 1e-7);
    ff.SetContext(ctx);
    ff.Perform(a, b);
    if (!ff.IsDone()) return false;
    if (out) {
        const IntTools_SequenceOfCurves& cs = ff.Lines();
        for (int i = 1; i <= cs.Length(); ++i) {
            const IntTools_Curve& c = cs(i);
            double t0 = 0, t1 = 0;
            gp_Pnt P0, P1;
            if (!c.Bounds(t0, t1, P0, P1)) t0 = c.Curve()->FirstParameter(), t1 = c.Curve()->LastParameter();
            if (std::fabs(t0) > 1e50 || std::fabs(t1) > 1e50)
                out->push_back({});  // unbounded: judged wrong
            else
                out->push_back(sample_peer(c.Curve(), t0, t1));
        }
    }
    return true;
}

bool peer_section(const TopoDS_Shape& a, const TopoDS_Shape& b, Curves* out)
{
    BRepAlgoAPI_Section sec(a, b, false);
    sec.SetRunParallel(false);
    sec.Build();
    if (!sec.IsDone() || sec.HasErrors()) return false;
    if (out)
        for (TopExp_Explorer x(sec.Shape(), TopAbs_EDGE); x.More(); x.Next()) {
            double t0 = 0, t1 = 0;
            const Handle(Geom_Curve) c = BRep_Tool::Curve(TopoDS::Edge(x.Current()), t0, t1);
            if (c.IsNull())
                out->push_back({});
            else
                out->push_back(sample_peer(c, t0, t1));
        }
    return true;
}

void peer_valid(const char* row, const TopoDS_Shape& s)
{
    if (s.IsNull() || !BRepCheck_Analyzer(s).IsValid()) {
        std::fprintf(stderr, "%s: the peer's converted shape is %s\n", row, s.IsNull() ? "missing" : "not valid");
        std::exit(1);
    }
}
#endif

// ------------------------------------------------------------ the rows

struct Row {
    std::string name;
    bool shell = false, freeform = false;
    KV_FACE *fa = nullptr, *fb = nullptr;
    KV_SHELL *sa = nullptr, *sb = nullptr;
    Truth t;
    Judged ours, peer[2];
    int ours_rc = 0;
    bool peer_done[2] = {false, false};
#ifdef BRONT_HAVE_PEER
    // [0] on B-spline surfaces, [1] on the peer's planes, cylinders and
    // spheres where ours are typed so.
    TopoDS_Face pfa[2], pfb[2];
    TopoDS_Shape psa[2], psb[2];
    Handle(IntTools_Context) ctx[2] = {new IntTools_Context, new IntTools_Context};
#endif
};

double sphere_dist(const V3& P, double r)
{
    return std::fabs(std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) - r);
}

// The distance to the boundary of the box [lo, hi].
double box_dist(const V3& P, const V3& lo, const V3& hi)
{
    double out2 = 0, in = 1e300;
    bool inside = true;
    for (int c = 0; c < 3; ++c) {
        const double e = std::max({lo[c] - P[c], 0.0, P[c] - hi[c]});
        out2 += e * e;
        inside = inside && e == 0;
        in = std::min({in, P[c] - lo[c], hi[c] - P[c]});
    }
    return inside ? in : std::sqrt(out2);
}

// The distance to the capped cylinder r about z, z in [z0, z1].
double capped_cyl_dist(const V3& P, double r, double z0, double z1)
{
    const double q = std::hypot(P[0], P[1]);
    const double side = std::hypot(q - r, std::max({z0 - P[2], 0.0, P[2] - z1}));
    const double cap = std::hypot(std::max(0.0, q - r), std::min(std::fabs(P[2] - z0), std::fabs(P[2] - z1)));
    return std::min(side, cap);
}

const auto kAll = [](const V3&) { return true; };

std::vector<V3> circle_z(double z, double r)
{
    return sampled([=](double f) { return V3{r * std::cos(f), r * std::sin(f), z}; }, 0, 2 * kPi);
}

Row squares()
{
    Row r;
    r.name = "unit squares crossing at 90 deg";
    r.fa = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    r.fb = plane_face({0.5, -0.5, -0.5}, {0, 1.25, 0}, {0, 0, 1});
    r.t.pieces = {sampled([](double y) { return V3{0.5, y, 0}; }, 0, 0.75)};
    r.t.distA = [](const V3& P) { return std::fabs(P[2]); };
    r.t.distB = [](const V3& P) { return std::fabs(P[0] - 0.5); };
    r.t.inA = [](const V3& P) { return P[0] >= -1e-9 && P[0] <= 1 + 1e-9 && P[1] >= -1e-9 && P[1] <= 1 + 1e-9; };
    r.t.inB = [](const V3& P) { return P[1] >= -0.5 - 1e-9 && P[1] <= 0.75 + 1e-9 && std::fabs(P[2]) <= 0.5 + 1e-9; };
    return r;
}

Row plane_sphere(bool typed)
{
    Row r;
    r.name = typed ? "plane z = 0.5 across the sphere" : "plane z = 0.5 across the untyped sphere net";
    r.freeform = !typed;
    r.fa = plane_face({-2, -2, 0.5}, {4, 0, 0}, {0, 4, 0});
    r.fb = natural_face(typed ? unit_sphere() : untyped(unit_sphere()));
    r.t.pieces = {circle_z(0.5, std::sqrt(0.75))};
    r.t.distA = [](const V3& P) { return std::fabs(P[2] - 0.5); };
    r.t.distB = [](const V3& P) { return sphere_dist(P, 1); };
    r.t.inA = [](const V3& P) { return std::fabs(P[0]) <= 2 && std::fabs(P[1]) <= 2; };
    r.t.inB = kAll;
    return r;
}

Row tilted_square()
{
    Row r;
    r.name = "square tilted 30 deg through a cylinder";
    const double s = 0.5, c = std::sqrt(0.75);  // sin, cos 30
    const V3 n{c, 0, s}, u{-s, 0, c};
    r.fa = plane_face({-0.5 * u[0], -0.7, -0.5 * u[2]}, u, {0, 1.4, 0});
    r.fb = cyl_face(0, 0.5);
    const double t30 = s / c, fa = std::asin(c);
    auto ell = [t30](double f) { return V3{-0.5 * t30 * std::sin(f), 0.5 * std::cos(f), 0.5 * std::sin(f)}; };
    r.t.pieces = {sampled(ell, -fa, fa), sampled(ell, kPi - fa, kPi + fa)};
    r.t.distA = [n](const V3& P) { return std::fabs(P[0] * n[0] + P[1] * n[1] + P[2] * n[2]); };
    r.t.distB = [](const V3& P) { return std::fabs(std::hypot(P[1], P[2]) - 0.5); };
    r.t.inA = [u](const V3& P) {
        return std::fabs(P[0] * u[0] + P[1] * u[1] + P[2] * u[2]) <= 0.5 + 1e-9 && std::fabs(P[1]) <= 0.7 + 1e-9;
    };
    r.t.inB = [](const V3& P) { return std::fabs(P[0]) <= 2; };
    return r;
}

Row crossed_cylinders()
{
    Row r;
    r.name = "crossed cylinder faces r 0.5";
    r.fa = cyl_face(0, 0.5);
    r.fb = cyl_face(1, 0.5);
    for (double sg : {1.0, -1.0})
        r.t.pieces.push_back(
            sampled([sg](double f) { return V3{0.5 * std::cos(f), sg * 0.5 * std::cos(f), 0.5 * std::sin(f)}; }, 0,
                    2 * kPi));
    r.t.distA = [](const V3& P) { return std::fabs(std::hypot(P[1], P[2]) - 0.5); };
    r.t.distB = [](const V3& P) { return std::fabs(std::hypot(P[0], P[2]) - 0.5); };
    r.t.inA = [](const V3& P) { return std::fabs(P[0]) <= 2; };
    r.t.inB = [](const V3& P) { return std::fabs(P[1]) <= 2; };
    return r;
}

double zA_pole(int i, int j) { return 0.6 * std::sin(0.9 * i + 0.4) * std::cos(0.6 * j); }
double zB_pole(int i, int j) { return 0.15 * (i - 3) + 0.2 * std::sin(0.7 * j + 0.3); }

// The zero set of zA - zB over [0, 4]^2 by marching squares, clipped to
// in(x, y) by bisection: 3-D segments on A.
Curves sign_change_truth(KV_SURFACE* A, KV_SURFACE* B, const std::function<bool(double, double)>& in)
{
    const int n = 400;
    const double h = 4.0 / n;
    auto f = [&](double x, double y) {
        double PA[3], PB[3];
        kv_eval_srf_pt(x, y, A, PA);
        kv_eval_srf_pt(x, y, B, PB);
        return PA[2] - PB[2];
    };
    std::vector<double> g((n + 1) * (n + 1));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) g[j * (n + 1) + i] = f(i * h, j * h);
    // The crossing on the edge from (x0, y0) to (x1, y1).
    auto cross = [&](double x0, double y0, double x1, double y1, double f0) {
        double a = 0, b = 1;
        for (int k = 0; k < 50; ++k) {
            const double m = 0.5 * (a + b);
            ((f(x0 + m * (x1 - x0), y0 + m * (y1 - y0)) > 0) == (f0 > 0) ? a : b) = m;
        }
        const double m = 0.5 * (a + b);
        return std::array<double, 2>{x0 + m * (x1 - x0), y0 + m * (y1 - y0)};
    };
    auto to3 = [&](const std::array<double, 2>& p) {
        double P[3];
        kv_eval_srf_pt(p[0], p[1], A, P);
        return V3{P[0], P[1], P[2]};
    };
    Curves out;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x[4] = {i * h, (i + 1) * h, (i + 1) * h, i * h};
            const double y[4] = {j * h, j * h, (j + 1) * h, (j + 1) * h};
            const double v[4] = {g[j * (n + 1) + i], g[j * (n + 1) + i + 1], g[(j + 1) * (n + 1) + i + 1],
                                 g[(j + 1) * (n + 1) + i]};
            std::vector<std::array<double, 2>> c;
            for (int e = 0; e < 4; ++e) {
                const int e1 = (e + 1) % 4;
                if ((v[e] > 0) != (v[e1] > 0)) c.push_back(cross(x[e], y[e], x[e1], y[e1], v[e]));
            }
            for (size_t k = 0; k + 1 < c.size(); k += 2) {
                std::array<double, 2> p = c[k], q = c[k + 1];
                const bool ip = in(p[0], p[1]), iq = in(q[0], q[1]);
                if (!ip && !iq) continue;
                if (ip != iq) {
                    // Clip at the trim by bisection along the segment.
                    std::array<double, 2> lo = ip ? p : q, hi = ip ? q : p;
                    for (int it = 0; it < 50; ++it) {
                        const std::array<double, 2> m{0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1])};
                        (in(m[0], m[1]) ? lo : hi) = m;
                    }
                    (ip ? q : p) = lo;
                }
                out.push_back({to3(p), to3(q)});
            }
        }
    return out;
}

Row bicubics()
{
    Row r;
    r.name = "bicubic faces with holes";
    r.freeform = true;
    KV_SURFACE* A = height_field(zA_pole);
    KV_SURFACE* B = height_field(zB_pole);
    // Each hole centred where the other surface crosses it: a point of the
    // zero set on the lines x = 1.2 and x = 2.8.
    auto zero_on = [&](double x) {
        double lo = 0, hi = 4, PA[3], PB[3];
        auto f = [&](double y) {
            kv_eval_srf_pt(x, y, A, PA);
            kv_eval_srf_pt(x, y, B, PB);
            return PA[2] - PB[2];
        };
        // The first sign change from y = 0, then bisected.
        for (int k = 1; k <= 400; ++k)
            if ((f(4.0 * k / 400) > 0) != (f(0) > 0)) {
                lo = 4.0 * (k - 1) / 400, hi = 4.0 * k / 400;
                break;
            }
        for (int k = 0; k < 60; ++k) ((f(0.5 * (lo + hi)) > 0) == (f(lo) > 0) ? lo : hi) = 0.5 * (lo + hi);
        return 0.5 * (lo + hi);
    };
    const double hx[2] = {1.2, 2.8}, hy[2] = {zero_on(hx[0]), zero_on(hx[1])}, hr = 0.3;
    r.fa = natural_face(A);
    r.fb = natural_face(B);
    add_hole(r.fa, hx[0], hy[0], hr);
    add_hole(r.fb, hx[1], hy[1], hr);
    auto in_sq = [](double x, double y) { return x >= -1e-9 && x <= 4 + 1e-9 && y >= -1e-9 && y <= 4 + 1e-9; };
    auto in_a = [=](double x, double y) { return in_sq(x, y) && std::hypot(x - hx[0], y - hy[0]) >= hr - 1e-9; };
    auto in_b = [=](double x, double y) { return in_sq(x, y) && std::hypot(x - hx[1], y - hy[1]) >= hr - 1e-9; };
    r.t.pieces = sign_change_truth(A, B, [=](double x, double y) { return in_a(x, y) && in_b(x, y); });
    r.t.distA = [A](const V3& P) {
        double S[3];
        kv_eval_srf_pt(P[0], P[1], A, S);
        return std::fabs(P[2] - S[2]);
    };
    r.t.distB = [B](const V3& P) {
        double S[3];
        kv_eval_srf_pt(P[0], P[1], B, S);
        return std::fabs(P[2] - S[2]);
    };
    // A sample on a hole's rim counts as inside within the residual.
    r.t.inA = [=](const V3& P) { return in_sq(P[0], P[1]) && std::hypot(P[0] - hx[0], P[1] - hy[0]) >= hr - kResid; };
    r.t.inB = [=](const V3& P) { return in_sq(P[0], P[1]) && std::hypot(P[0] - hx[1], P[1] - hy[1]) >= hr - kResid; };
    return r;
}

// The analytic ball R 1: its sphere's natural face.
KV_SHELL* ball() { return shell_of(natural_face(unit_sphere())); }

Row shell_boxes()
{
    Row r;
    r.name = "shells: boxes [0,1]^3, [0.5,1.5]^3";
    r.shell = true;
    r.sa = box({0, 0, 0}, {1, 1, 1});
    r.sb = box({0.5, 0.5, 0.5}, {1, 1, 1});
    // On each face x, y, z = 1 of A the two half-edges to the corner of the
    // common cube.
    for (int c = 0; c < 3; ++c)
        for (int k = 1; k <= 2; ++k) {
            const int c1 = (c + k) % 3, c2 = (c + 3 - k) % 3;
            r.t.pieces.push_back(sampled(
                [=](double s) {
                    V3 P;
                    P[c] = 1, P[c1] = 0.5, P[c2] = s;
                    return P;
                },
                0.5, 1));
        }
    r.t.distA = [](const V3& P) { return box_dist(P, {0, 0, 0}, {1, 1, 1}); };
    r.t.distB = [](const V3& P) { return box_dist(P, {0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}); };
    r.t.inA = r.t.inB = kAll;
    return r;
}

Row shell_ball_cylinder()
{
    Row r;
    r.name = "shells: ball R 1, capped cylinder r 0.5";
    r.shell = true;
    r.sa = ball();
    const double P[3] = {0, 0, -2}, Q[3] = {0, 0, 2};
    KV_OB* o = nullptr;
    if (kv_cylinder(P, Q, 0.5, 1, &o) != 0) std::exit(1);
    r.sb = (KV_SHELL*)o;
    r.t.pieces = {circle_z(std::sqrt(0.75), 0.5), circle_z(-std::sqrt(0.75), 0.5)};
    r.t.distA = [](const V3& X) { return sphere_dist(X, 1); };
    r.t.distB = [](const V3& X) { return capped_cyl_dist(X, 0.5, -2, 2); };
    r.t.inA = r.t.inB = kAll;
    return r;
}

Row shell_ball_box()
{
    Row r;
    r.name = "shells: ball R 1, box [-2,2]^2 x [0.5,2]";
    r.shell = true;
    r.sa = ball();
    r.sb = box({-2, -2, 0.5}, {4, 4, 1.5});
    r.t.pieces = {circle_z(0.5, std::sqrt(0.75))};
    r.t.distA = [](const V3& X) { return sphere_dist(X, 1); };
    r.t.distB = [](const V3& X) { return box_dist(X, {-2, -2, 0.5}, {2, 2, 2}); };
    r.t.inA = r.t.inB = kAll;
    return r;
}

// The oracle's own distances on points whose answers are known; a miss
// stops the benchmark (it would judge with them).
void check_helpers()
{
    struct Case {
        const char* what;
        double got, want;
    };
    const Case cases[] = {
        {"segment, beside", seg_dist({0, 1, 0}, {-1, 0, 0}, {1, 0, 0}), 1},
        {"segment, past b", seg_dist({2, 0, 0}, {-1, 0, 0}, {1, 0, 0}), 1},
        {"segment, before a", seg_dist({-3, 0, 0}, {-1, 0, 0}, {1, 0, 0}), 2},
        {"sphere, inside", sphere_dist({0, 0, 0.5}, 1), 0.5},
        {"sphere, outside", sphere_dist({0, 3, 0}, 1), 2},
        {"box, centre", box_dist({0.5, 0.5, 0.5}, {0, 0, 0}, {1, 1, 1}), 0.5},
        {"box, near a face inside", box_dist({0.5, 0.5, 0.9}, {0, 0, 0}, {1, 1, 1}), 0.1},
        {"box, off a face", box_dist({2, 0.5, 0.5}, {0, 0, 0}, {1, 1, 1}), 1},
        {"box, off an edge", box_dist({2, 2, 0.5}, {0, 0, 0}, {1, 1, 1}), std::sqrt(2.0)},
        {"cylinder, inside", capped_cyl_dist({0.3, 0, 0}, 0.5, -2, 2), 0.2},
        {"cylinder, inside by a cap", capped_cyl_dist({0, 0, 1.9}, 0.5, -2, 2), 0.1},
        {"cylinder, above", capped_cyl_dist({0, 0, 3}, 0.5, -2, 2), 1},
        {"cylinder, below", capped_cyl_dist({0, 0, -3}, 0.5, -2, 2), 1},
        {"cylinder, off the rim", capped_cyl_dist({1, 0, 2.5}, 0.5, -2, 2), std::sqrt(0.5)},
        {"cylinder, off the side", capped_cyl_dist({0, 1.5, 0}, 0.5, -2, 2), 1},
    };
    for (const Case& c : cases)
        if (std::fabs(c.got - c.want) > 1e-12) {
            std::fprintf(stderr, "the oracle's distance is wrong: %s %.17g, want %.17g\n", c.what, c.got, c.want);
            std::exit(1);
        }
}

// ------------------------------------------------------------ running

std::vector<Row>& rows()
{
    static std::vector<Row> all = [] {
        check_helpers();
        kv_init();
        std::vector<Row> v;
        v.push_back(squares());
        v.push_back(plane_sphere(true));
        v.push_back(plane_sphere(false));
        v.push_back(tilted_square());
        v.push_back(crossed_cylinders());
        v.push_back(bicubics());
        v.push_back(shell_boxes());
        v.push_back(shell_ball_cylinder());
        v.push_back(shell_ball_box());
        for (Row& r : v) {
            Curves oc;
            Stages s;
            r.ours_rc = r.shell ? ours_section(r.sa, r.sb, &oc, &s) : ours_pair(r.fa, r.fb, &oc);
            r.ours = judge(r.t, oc);
            if (r.ours_rc) r.ours.ok = false, r.ours.why = "status " + std::to_string(r.ours_rc) + "; " + r.ours.why;
#ifdef BRONT_HAVE_PEER
            for (int k = 0; k < 2; ++k) {
                Curves pc;
                peer_shape::Converter ca(k == 1), cb(k == 1);
                if (r.shell) {
                    r.psa[k] = ca.shell(r.sa);
                    r.psb[k] = cb.shell(r.sb);
                    peer_valid(r.name.c_str(), r.psa[k]);
                    peer_valid(r.name.c_str(), r.psb[k]);
                    r.peer_done[k] = peer_section(r.psa[k], r.psb[k], &pc);
                } else {
                    r.pfa[k] = ca.face(r.fa);
                    r.pfb[k] = cb.face(r.fb);
                    peer_valid(r.name.c_str(), r.pfa[k]);
                    peer_valid(r.name.c_str(), r.pfb[k]);
                    r.peer_done[k] = peer_pair(r.pfa[k], r.pfb[k], r.ctx[k], &pc);
                }
                r.peer[k] = judge(r.t, pc);
                if (!r.peer_done[k]) r.peer[k].ok = false, r.peer[k].why = "failed";
            }
#endif
        }
        return v;
    }();
    return all;
}

void print_verdicts()
{
    std::printf("%-44s %-5s %6s %6s %5s %5s %-s\n", "row", "side", "curves", "pieces", "wrong", "miss", "verdict");
    for (const Row& r : rows()) {
        const int truth = joined_pieces(r.t.pieces);
        for (int side = 0; side < 3; ++side) {
#ifndef BRONT_HAVE_PEER
            if (side) continue;
#endif
            const Judged& j = side ? r.peer[side - 1] : r.ours;
            static const char* const kSide[3] = {"ours", "peerB", "peerE"};
            std::printf("%-44s %-5s %6d %3d/%-2d %5d %5d %s: %s\n", side ? "" : r.name.c_str(), kSide[side],
                        j.curves, j.pieces, truth, j.wrong, j.missing, j.ok ? "agrees" : "DISAGREES", j.why.c_str());
        }
    }
    std::printf("\n");
    std::fflush(stdout);
}

void ours_once(const Row& r, Stages* s)
{
    Stages tmp;
    if (r.shell)
        ours_section(r.sa, r.sb, nullptr, s ? s : &tmp);
    else
        ours_pair(r.fa, r.fb, nullptr);
}

#ifdef BRONT_HAVE_PEER
void peer_once(const Row& r, int k)
{
    if (r.shell)
        peer_section(r.psa[k], r.psb[k], nullptr);
    else
        peer_pair(r.pfa[k], r.pfb[k], r.ctx[k], nullptr);
}
#endif

void print_times([[maybe_unused]] int rounds)
{
#ifdef BRONT_HAVE_PEER
    std::printf("median ms of %d rounds, ours and the peer's two forms alternated (one core);\n", rounds);
    std::printf("peerB on B-spline surfaces, peerE on its planes, cylinders and spheres where ours are typed so\n");
    std::printf("%-44s %9s %9s %9s %7s %7s %s\n", "row", "ours ms", "peerB ms", "peerE ms", "B/ours", "E/ours",
                "segments");
    for (const Row& r : rows()) {
        if (!r.ours.ok) {
            std::printf("%-44s not timed: ours %s\n", r.name.c_str(), r.ours.why.c_str());
            continue;
        }
        std::vector<double> t[3], share, segs;
        for (int round = 0; round < rounds; ++round)
            for (int w = 0; w < 4; ++w) {
                Stages s;
                const auto start = std::chrono::steady_clock::now();
                if (w == 0)
                    ours_once(r, &s);
                else if (w < 3)
                    peer_once(r, w - 1);
                else if (!r.shell)
                    ours_pair_segments(r.fa, r.fb, &s);
                if (w < 3)
                    t[w].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                if (w == 0 && r.shell && s.total() > 0) share.push_back(s.segs / s.total());
                if (w == 3 && !r.shell) segs.push_back(s.segs);
            }
        const double to = bench::median(t[0]), tb = bench::median(t[1]), te = bench::median(t[2]);
        // A face pair's share: its segment building timed apart, over the
        // whole request's median.
        const double part = r.shell ? bench::median(share) : bench::median(segs) / to;
        char sh[32] = "";
        std::snprintf(sh, sizeof sh, "%.1f %%", 100 * part);
        std::printf("%-44s %9.3f %9.3f %9.3f %7.2f %7.2f %s%s%s\n", r.name.c_str(), to, tb, te, tb / to, te / to, sh,
                    r.peer[0].ok ? "" : "  (peerB disagrees)", r.peer[1].ok ? "" : "  (peerE disagrees)");
        std::fflush(stdout);
    }
    std::printf("\n");
#endif
}

// ------------------------------------------------------------ Google Benchmark rows

void BM_KernelXff(benchmark::State& state)
{
    const Row& r = rows()[static_cast<size_t>(state.range(0))];
    if (!r.ours.ok) {
        state.SkipWithError("our answer disagrees with the truth");
        return;
    }
    bench::run_set(state, r.name.c_str(), 0, 1, [&r](size_t) {
        ours_once(r, nullptr);
        return 0;
    });
}

#ifdef BRONT_HAVE_PEER
// The peer on its own surface forms (peerE).
void BM_PeerXff(benchmark::State& state)
{
    const Row& r = rows()[static_cast<size_t>(state.range(0))];
    if (!r.peer_done[1]) {
        state.SkipWithError("the peer failed");
        return;
    }
    bench::run_set(state, r.name.c_str(), !r.peer[1].ok, 1, [&r](size_t) {
        peer_once(r, 1);
        return 0;
    });
}
#endif

void release_all()
{
    for (Row& r : rows()) {
        free_ob(r.fa);
        free_ob(r.fb);
        free_ob(r.sa);
        free_ob(r.sb);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    if (argc > 1 && argv[1][0] != '-') {
        rounds = std::max(1, std::atoi(argv[1]));
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    print_verdicts();
    print_times(rounds);
    std::vector<int64_t> ids;
    for (size_t k = 0; k < rows().size(); ++k) ids.push_back(static_cast<int64_t>(k));
    bench::register_interleaved("BM_KernelXff", BM_KernelXff, "BM_PeerXff", BENCH_PEER(BM_PeerXff), ids, 1,
                                benchmark::kMillisecond);
    const int rc = bench::run_main(argc, argv);
    release_all();
    return rc;
}
