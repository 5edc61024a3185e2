// kv_split_shell_bench.cpp - a solid split in two by a plane
// (kv_split_shell) against the peer kernel's splitter (its
// BRepAlgoAPI_Splitter, one thread, the plane's face as the tool) in one
// run, interleaved: the box [0, 10]^3 and the ball of radius 6 about the
// origin, each cut by the plane through (0, 0, 3) with normal (0.1, 0.2, 1)
// (it touches the box at the corner (10, 10, 0)).  The peer's solids are
// made by its primitive makers and converted to NURBS, ours by the kernel's.
//
// Before any timing both sides' answers are judged by closed forms: two
// parts, one on each side of the plane (every edge sample within the
// coarse tolerance of its side), their areas without the cap within 1e-3
// of the truth (the box's trapezoids and triangles, 160 and 440; the
// ball's caps 2 pi r h, h = r -+ d with d the plane's distance from the
// centre) and every sample of the cut within the coarse tolerance of the
// plane and of the true section (the box's quadrilateral, the ball's
// circle of radius 5.2372 about the plane's foot point).  Our areas come
// from the tests' Green sums (cut_shell_oracle.h), the peer's from its own
// surface integration of every face off the plane (its solids carry the
// cap, ours do not).  The label of each timed set names its wrong answers.
#include "interleave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cut_shell_oracle.h"
#include "kv/boolean/kv_split_shell.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Splitter.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pln.hxx>
#endif

namespace {

using V3 = std::array<double, 3>;

constexpr double kCoarse = 1e-2;   // the kernel's coarse tolerance
constexpr double kAreaRel = 1e-3;  // part area agreement

// The plane n . X = 3, n = (0.1, 0.2, 1).
const double kN[3] = {0.1, 0.2, 1};
const double kNLen = std::sqrt(1.05);
const double kDist = 3 / kNLen;
const double kFoot[3] = {0.1 * 3 / 1.05, 0.2 * 3 / 1.05, 3 / 1.05};

double side_of(const V3& X)
{
    return (kN[0] * X[0] + kN[1] * X[1] + kN[2] * X[2]) / kNLen - kDist;
}

// The solids and their truths: areas of the part below and above the plane
// (against and along n) and the distance of a point from the section.
struct Solid {
    const char* name;
    bool ball;
    double below, above;

    double off_section(const V3& X) const
    {
        if (ball) {
            const double r = std::sqrt(36 - kDist * kDist);
            double d = 0;
            for (int i = 0; i < 3; ++i) d += (X[i] - kFoot[i]) * (X[i] - kFoot[i]);
            return std::fabs(std::sqrt(d) - r);
        }
        static const std::vector<V3> q = {{0, 0, 3}, {0, 10, 1}, {10, 10, 0}, {10, 0, 2}};
        return kvtest::polygon_distance(X, q);
    }
};

const Solid kSolids[] = {
    {"box 10", false, 160, 440},
    {"ball r 6", true, 2 * M_PI * 6 * (6 + kDist), 2 * M_PI * 6 * (6 - kDist)},
};
constexpr int kSets = 2;

// One side's answer: per part its area, the side its edges lie on (0 when
// they straddle the plane), and the samples of its cut.
struct Part {
    double area = 0;
    int side = 0;
    double worst_plane = 0, worst_section = 0;
    int cut_edges = 0;
};

int side_of_samples(const std::vector<std::vector<V3>>& edges)
{
    double lo = 1e30, hi = -1e30;
    for (const auto& e : edges)
        for (const V3& X : e) {
            lo = std::min(lo, side_of(X));
            hi = std::max(hi, side_of(X));
        }
    return lo > -kCoarse ? 1 : hi < kCoarse ? -1 : 0;
}

void cut_samples(const Solid& s, const std::vector<std::vector<V3>>& cut, Part* p)
{
    for (const auto& e : cut) {
        ++p->cut_edges;
        for (const V3& X : e) {
            p->worst_plane = std::max(p->worst_plane, std::fabs(side_of(X)));
            p->worst_section = std::max(p->worst_section, s.off_section(X));
        }
    }
}

bool answer_right(const Solid& s, std::vector<Part> parts, const char* who)
{
    bool ok = parts.size() == 2;
    if (ok) {
        std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.side < b.side; });
        ok = parts[0].side == -1 && parts[1].side == 1 &&
             std::fabs(parts[0].area - s.below) <= kAreaRel * s.below &&
             std::fabs(parts[1].area - s.above) <= kAreaRel * s.above;
        for (const Part& p : parts)
            ok = ok && p.cut_edges > 0 && p.worst_plane <= kCoarse && p.worst_section <= kCoarse;
    }
    std::fprintf(stderr, "%s, %s: %zu parts", s.name, who, parts.size());
    for (const Part& p : parts)
        std::fprintf(stderr, "; side %+d area %.6f, %d cut edges off the plane %.1e, the section %.1e", p.side,
                     p.area, p.cut_edges, p.worst_plane, p.worst_section);
    std::fprintf(stderr, " (truth %.6f, %.6f): %s\n", s.below, s.above, ok ? "right" : "WRONG");
    return ok;
}

// ---------------------------------------------------------------------------
// Our side.

KV_OB* kernel_solid(const Solid& s)
{
    if (s.ball) {
        KV_SHELL* sh = kv_sphere_shell(nullptr, 6);
        if (!sh) std::abort();
        return sh;
    }
    const double P[3] = {0, 0, 0}, D[3] = {10, 10, 10};
    KV_SHELL* sh = nullptr;
    if (kv_block_corner_diag(P, D, &sh) != 0 || !sh) std::abort();
    return sh;
}

// The plane over [-20, 30]^2 in x and y.
KV_OB* kernel_cutter()
{
    auto z = [](double x, double y) { return 3 - 0.1 * x - 0.2 * y; };
    const double p0[3] = {-20, -20, z(-20, -20)}, p1[3] = {30, -20, z(30, -20)}, p2[3] = {-20, 30, z(-20, 30)};
    KV_OB* c = (KV_OB*)kv_srf_plane_3pt(p0, p1, p2);
    if (!c) std::abort();
    return c;
}

// One split, its parts freed; the answer when asked for.
int kernel_split(KV_OB* solid, KV_OB* cutter, const Solid* s, std::vector<Part>* out)
{
    KV_LIST* l = nullptr;
    const int rc = kv_split_shell(solid, cutter, &l);
    if (out && l) {
        l->link = l->link0;
        for (int i = 0; i < l->length; ++i) {
            auto* sh = (KV_SHELL*)kv_list_next_ob(l);
            Part p;
            p.area = kvtest::shell_cut_measure(sh, kFoot).area;
            std::vector<std::vector<V3>> all, cut;
            for (auto& e : kvtest::shell_edge_samples(sh, false)) all.push_back(e);
            for (auto& e : kvtest::shell_edge_samples(sh, true)) cut.push_back(e);
            p.side = side_of_samples(all);
            cut_samples(*s, cut, &p);
            out->push_back(p);
        }
    }
    if (l) {
        KV_OB* o = l;
        kv_delete(&o);
    }
    return rc;
}

// ---------------------------------------------------------------------------
// The peer's side.

#ifdef BRONT_HAVE_PEER
TopoDS_Shape peer_solid(const Solid& s)
{
    const TopoDS_Shape sh = s.ball ? BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), 6).Shape()
                                   : BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 10, 10, 10).Shape();
    return BRepBuilderAPI_NurbsConvert(sh).Shape();
}

TopoDS_Shape peer_cutter()
{
    return BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 3), gp_Dir(kN[0], kN[1], kN[2])), -30, 30, -30, 30).Shape();
}

std::vector<V3> peer_edge_samples(const TopoDS_Edge& e, int n)
{
    std::vector<V3> out;
    BRepAdaptor_Curve c(e);
    const double t0 = c.FirstParameter(), t1 = c.LastParameter();
    for (int i = 0; i <= n; ++i) {
        const gp_Pnt X = c.Value(t0 + (t1 - t0) * i / n);
        out.push_back({X.X(), X.Y(), X.Z()});
    }
    return out;
}

// A face on the plane: a grid of its parameter box's points all on it.
bool peer_on_plane(const TopoDS_Face& f)
{
    double u0, u1, v0, v1;
    BRepTools::UVBounds(f, u0, u1, v0, v1);
    BRepAdaptor_Surface s(f);
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) {
            const gp_Pnt X = s.Value(u0 + (u1 - u0) * i / 4, v0 + (v1 - v0) * j / 4);
            if (std::fabs(side_of({X.X(), X.Y(), X.Z()})) > 1e-7) return false;
        }
    return true;
}

TopoDS_Shape peer_split_shape(const TopoDS_Shape& solid, const TopoDS_Shape& cutter, bool* done)
{
    BRepAlgoAPI_Splitter sp;
    TopTools_ListOfShape args, tools;
    args.Append(solid);
    tools.Append(cutter);
    sp.SetArguments(args);
    sp.SetTools(tools);
    sp.SetRunParallel(false);
    sp.Build();
    *done = sp.IsDone();
    return *done ? sp.Shape() : TopoDS_Shape();
}

int peer_split(const TopoDS_Shape& solid, const TopoDS_Shape& cutter, const Solid* s, std::vector<Part>* out)
{
    bool done = false;
    const TopoDS_Shape r = peer_split_shape(solid, cutter, &done);
    if (!done) return -1;
    int n = 0;
    for (TopExp_Explorer x(r, TopAbs_SOLID); x.More(); x.Next()) {
        ++n;
        if (!out) continue;
        Part p;
        std::vector<std::vector<V3>> all, cut;
        for (TopExp_Explorer fx(x.Current(), TopAbs_FACE); fx.More(); fx.Next()) {
            const TopoDS_Face& f = TopoDS::Face(fx.Current());
            const bool cap = peer_on_plane(f);
            if (!cap) {
                GProp_GProps g;
                BRepGProp::SurfaceProperties(f, g, 1e-9);
                p.area += g.Mass();
            }
            for (TopExp_Explorer ex(f, TopAbs_EDGE); ex.More(); ex.Next()) {
                const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
                if (BRep_Tool::Degenerated(edge)) continue;  // a pole
                std::vector<V3> e = peer_edge_samples(edge, 100);
                (cap ? cut : all).push_back(std::move(e));
            }
        }
        p.side = side_of_samples(all);
        cut_samples(*s, cut, &p);
        out->push_back(p);
    }
    return n;
}
#endif

// ---------------------------------------------------------------------------
// The sets.

struct Set {
    const Solid* solid = nullptr;
    KV_OB* shell = nullptr;
    KV_OB* cutter = nullptr;
    int kernel_wrong = 0, peer_wrong = 0;
#ifdef BRONT_HAVE_PEER
    TopoDS_Shape psolid, pcutter;
#endif
};

std::vector<Set>& all_sets()
{
    static std::vector<Set> v;
    return v;
}

Set& set(int k)
{
    static std::vector<Set>& sets = [] () -> std::vector<Set>& {
        kv_init();
        std::vector<Set>& v = all_sets();
        for (const Solid& s : kSolids) {
            Set st;
            st.solid = &s;
            st.shell = kernel_solid(s);
            st.cutter = kernel_cutter();
            // The measures themselves on the uncut solid first.
            const double whole = s.below + s.above;
            std::fprintf(stderr, "%s uncut: area %.6f by the tests' sums", s.name,
                         kvtest::shell_cut_measure((KV_SHELL*)st.shell, kFoot).area);
#ifdef BRONT_HAVE_PEER
            {
                GProp_GProps g;
                BRepGProp::SurfaceProperties(peer_solid(s), g, 1e-9);
                std::fprintf(stderr, ", %.6f by the peer's integration", g.Mass());
            }
#endif
            std::fprintf(stderr, " (truth %.6f)\n", whole);
            std::vector<Part> kp;
            const int rc = kernel_split(st.shell, st.cutter, &s, &kp);
            st.kernel_wrong = rc != 0 || !answer_right(s, kp, "kernel");
#ifdef BRONT_HAVE_PEER
            st.psolid = peer_solid(s);
            st.pcutter = peer_cutter();
            std::vector<Part> pp;
            st.peer_wrong = peer_split(st.psolid, st.pcutter, &s, &pp) < 0 || !answer_right(s, pp, "peer");
#endif
            v.push_back(st);
        }
#ifdef BRONT_HAVE_PEER
        // The medians of alternated runs, for the ratio.
        for (Set& st : v) {
            const auto [tk, tp] = bench::interleaved_ms(
                11, [&] { kernel_split(st.shell, st.cutter, nullptr, nullptr); },
                [&] { peer_split(st.psolid, st.pcutter, nullptr, nullptr); });
            std::fprintf(stderr, "%s: medians of 11 alternated runs: kernel %.2f ms, peer %.2f ms, peer/kernel %.2fx (goal >= 2)\n",
                         st.solid->name, tk, tp, tp / tk);
        }
#endif
        return v;
    }();
    return sets[k];
}

void BM_KernelSplitShell(benchmark::State& state)
{
    Set& s = set(static_cast<int>(state.range(0)));
    bench::run_set(state, s.solid->name, s.kernel_wrong, 1,
                   [&](size_t) { return kernel_split(s.shell, s.cutter, nullptr, nullptr); });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerSplitter(benchmark::State& state)
{
    Set& s = set(static_cast<int>(state.range(0)));
    bench::run_set(state, s.solid->name, s.peer_wrong, 1,
                   [&](size_t) { return peer_split(s.psolid, s.pcutter, nullptr, nullptr); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int64_t> args;
    for (int i = 0; i < kSets; ++i) args.push_back(i);
    bench::register_interleaved("BM_KernelSplitShell", BM_KernelSplitShell, "BM_PeerSplitter",
                                BENCH_PEER(BM_PeerSplitter), args, 2, benchmark::kMillisecond);
    const int rc = bench::run_main(argc, argv);
    for (Set& s : all_sets())
        for (KV_OB* o : {s.shell, s.cutter}) kv_delete(&o);
    return rc;
}
