// kv_tedl_split_bench.cpp - curves on faces as trimmed-edge lists and faces
// split along given curves, against the peer, row after row:
//   stretches: kv_bld_tedl_crv_on_srf with the 3-D curve only (keep 1)
//     against the peer's boolean common of the curve's edge and the face
//     (BRepAlgoAPI_Common);
//   splits: kv_face_split_crvs_1 with the 3-D curve (pull 1) against the
//     peer's face splitter (BRepFeat_SplitShape) with the same curve as an
//     edge on the face (its p-curve given, its 3-D curve built from it).
// Faces and curves (face_split_cases.h): the plane unit square with a
// round hole of radius 0.1 about its middle, crossed by the line y = 0.5
// from x = -0.5 to 1.5 (stretches) and split along y = 0.25 (boundary to
// boundary); the cylinder face crossed and split by the circle z = 0.7
// about its axis, across its seam, counter-clockwise and clockwise seen
// from +z; the bicubic height field along S(c(t)), c(t) = (0.4, t).
//
// Before any timing both sides' answers are judged by the benchmark's own
// geometry: the stretches' count (where the closed form fixes it: two
// either side of the hole, one along the height field; a circle across
// the seam may come in one or more) and their summed length, the sum of
// chords of the sampled 3-D curves, against 0.8, 2 pi and the height
// field's quadrature along x = 0.4, wrong beyond 1e-5 relative; the
// split's pieces and their areas against 1/4 and 3/4 - pi/100, the bands
// 0.7 x 2 pi and 1.3 x 2 pi and the height field's quadrature left and
// right of x = 0.4, wrong beyond 1e-4 of the face's area.
//
// Then, pinned to one core, each row is timed round after round, our side
// and the peer's alternately (a round is a batch of about 0.5 ms); medians
// per call.  Our stretches include freeing the list; our splits include
// copying the face (the split edits it) and freeing the pieces, a share
// timed on its own too and shown beside it.
//
// Usage: kv_tedl_split_bench [rounds]  (default 101).
#include <cstdlib>

#include "face_split_cases.h"
#include "kv/intersect/face/kv_fsplit_tedl.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_tedl_cos.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAlgoAPI_Common.hxx>
#include <BRepFeat_SplitShape.hxx>
#include <Geom_BSplineCurve.hxx>
#endif

namespace {

using namespace fsb;

constexpr double kIso = 0.4, kZ = 0.7;

struct Row {
    const char* name;
    Kind kind;
    bool hole;
    bool split;  // else the stretches
    std::function<KV_CURVE*(KV_FACE*)> curve;
#ifdef BRONT_HAVE_PEER
    // The stretches: the 3-D curve's edge; the split: the edge on the face.
    std::function<TopoDS_Edge(const Handle(Geom_Surface)&)> edge;
#endif
    std::vector<double> truth;  // split: the areas; stretches: the length
    int count = -1;             // stretches: their number, -1 not judged
};

#ifdef BRONT_HAVE_PEER
TopoDS_Edge peer_circle3d(double z, bool ccw)
{
    Handle(Geom_Circle) c = new Geom_Circle(gp_Ax2(gp_Pnt(0, 0, z), gp_Dir(0, 0, ccw ? 1 : -1)), kRadius);
    return BRepBuilderAPI_MakeEdge(c).Edge();
}
#endif

std::vector<Row> rows()
{
    const double band0 = 2 * M_PI * kRadius * kZ, band1 = 2 * M_PI * kRadius * (kHeight - kZ);
    const double hole = M_PI * kHoleR * kHoleR;
    std::vector<Row> v = {
        {"stretches: holed square, y = 0.5", PLANE, true, false,
         [](KV_FACE*) { return kernel_line(-0.5, 0.5, 1.5, 0.5); },
#ifdef BRONT_HAVE_PEER
         [](const Handle(Geom_Surface)&) {
             return BRepBuilderAPI_MakeEdge(gp_Pnt(-0.5, 0.5, 0), gp_Pnt(1.5, 0.5, 0)).Edge();
         },
#endif
         {1 - 2 * kHoleR}, 2},
        {"stretches: cylinder, circle ccw", CYLINDER, false, false,
         [](KV_FACE*) { return kernel_circle(0, 0, kZ, kRadius); },
#ifdef BRONT_HAVE_PEER
         [](const Handle(Geom_Surface)&) { return peer_circle3d(kZ, true); },
#endif
         {2 * M_PI * kRadius}, -1},
        {"stretches: bicubic, S(0.4, t)", BICUBIC, false, false, [](KV_FACE* f) { return kernel_iso(f, kIso); },
#ifdef BRONT_HAVE_PEER
         [](const Handle(Geom_Surface)& s) { return BRepBuilderAPI_MakeEdge(s->UIso(kIso)).Edge(); },
#endif
         {height_iso_length(kIso)}, 1},
        {"split: holed square, y = 0.25", PLANE, true, true, [](KV_FACE*) { return kernel_line(0, 0.25, 1, 0.25); },
#ifdef BRONT_HAVE_PEER
         [](const Handle(Geom_Surface)& s) { return peer_edge_on(peer_line2d(0, 0.25, 1, 0), s, 0, 1); },
#endif
         {0.25, 0.75 - hole}},
        {"split: cylinder, circle ccw", CYLINDER, false, true, [](KV_FACE*) { return kernel_circle(0, 0, kZ, kRadius); },
#ifdef BRONT_HAVE_PEER
         [](const Handle(Geom_Surface)& s) { return peer_edge_on(peer_line2d(0, kZ, 1, 0), s, 0, 2 * M_PI); },
#endif
         {band0, band1}},
        {"split: cylinder, circle cw", CYLINDER, false, true, [](KV_FACE*) { return kernel_circle(0, 0, kZ, kRadius, true); },
#ifdef BRONT_HAVE_PEER
         [](const Handle(Geom_Surface)& s) {
             return peer_edge_on(peer_line2d(2 * M_PI, kZ, -1, 0), s, 0, 2 * M_PI);
         },
#endif
         {band0, band1}},
        {"split: bicubic, S(0.4, t)", BICUBIC, false, true, [](KV_FACE* f) { return kernel_iso(f, kIso); },
#ifdef BRONT_HAVE_PEER
         [](const Handle(Geom_Surface)& s) { return peer_edge_on(peer_line2d(kIso, 0, 0, 1), s, 0, 1); },
#endif
         {height_area(0, kIso, 0, 1), height_area(kIso, 1, 0, 1)}},
    };
    return v;
}

// The stretches' verdict: their count where fixed and their summed length.
Verdict judge_length(const std::vector<double>& lengths, const Row& r)
{
    Verdict v;
    double sum = 0;
    for (double l : lengths) sum += l;
    char b[96];
    std::snprintf(b, sizeof b, "%zu stretches, length %.7f (off %.1e)", lengths.size(), sum,
                  std::fabs(sum - r.truth[0]));
    v.what = b;
    v.wrong = lengths.empty() || (r.count >= 0 && (int)lengths.size() != r.count) ||
              std::fabs(sum - r.truth[0]) > 1e-5 * r.truth[0];
    return v;
}

struct Ours {
    KV_FACE* face = nullptr;
    KV_CURVE* curve = nullptr;
    int ret = 0, new_faces = 0, slits = 0, err = 0, failed = 0;
    std::vector<double> measures;  // areas or lengths
};

void run_ours(const Row& r, Ours& o, bool measure)
{
    if (!r.split) {
        int failed = 0;
        KV_TEDL* ring = kv_bld_tedl_crv_on_srf(o.face, nullptr, o.curve, kTol, 1, &failed);
        if (measure) {
            o.failed = failed;
            o.measures.clear();
            for (KV_TEDL* x = ring; x; x = x->next == ring ? nullptr : x->next)
                o.measures.push_back(polyline_length(kernel_curve_pts(kv_te_edge(x->te))));
        }
        kv_free_tedl_list(&ring);
        return;
    }
    KV_FACE* f = (KV_FACE*)kv_copy((KV_OB*)o.face);
    int nf = 0, ns = 0, err = 0;
    const int ret = kv_face_split_crvs_1(f, o.curve, nullptr, kTol, 1, &nf, &ns, &err);
    if (measure) {
        o.ret = ret, o.new_faces = nf, o.slits = ns, o.err = err;
        o.measures.clear();
        for (KV_FACE* g : ring_of(f)) o.measures.push_back(face_area(r.kind, kernel_loops(g)));
    }
    free_ring(f);
}

void copy_only(const Ours& o)
{
    KV_FACE* f = (KV_FACE*)kv_copy((KV_OB*)o.face);
    free_ring(f);
}

#ifdef BRONT_HAVE_PEER
struct Peer {
    Handle(Geom_Surface) srf;
    TopoDS_Face face;
    TopoDS_Edge edge;
    bool done = false;
    std::vector<double> measures;
};

void run_peer(const Row& r, Peer& p, bool measure)
{
    try {
        if (!r.split) {
            BRepAlgoAPI_Common common(p.edge, p.face);
            if (!measure) return;
            p.done = common.IsDone() && !common.HasErrors();
            p.measures.clear();
            for (TopExp_Explorer x(common.Shape(), TopAbs_EDGE); x.More(); x.Next())
                p.measures.push_back(polyline_length(peer_curve_pts(TopoDS::Edge(x.Current()))));
            return;
        }
        BRepFeat_SplitShape sp(p.face);
        sp.Add(p.edge, p.face);
        sp.Build();
        if (!measure) return;
        p.done = sp.IsDone();
        p.measures.clear();
        if (!p.done) return;
        for (TopExp_Explorer x(sp.Shape(), TopAbs_FACE); x.More(); x.Next())
            p.measures.push_back(face_area(r.kind, peer_loops(TopoDS::Face(x.Current()))));
    } catch (const Standard_Failure&) {
        if (measure) p.done = false;
    }
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
    kv_init();
    bench::PinToFirstCore();
    const std::vector<Row> rs = rows();
    struct Result {
        double ours = 0, copy = 0, peer = 0;
        int wrong_ours = 0, wrong_peer = -1;
    };
    std::vector<Result> res(rs.size());

    std::printf("Agreement (by the benchmark's own geometry against the closed forms: stretches by count and"
                " summed length, wrong beyond 1e-5 relative; pieces by count and area, wrong beyond 1e-4 of the"
                " face's area):\n");
    for (size_t i = 0; i < rs.size(); ++i) {
        const Row& r = rs[i];
        std::printf("%s: truth %s%s\n", r.name, areas_text(r.truth).c_str(),
                    r.split ? "" : r.count < 0 ? " (count not judged)" : (" in " + std::to_string(r.count)).c_str());
        Ours o;
        o.face = kernel_face(r.kind, r.hole);
        o.curve = r.curve(o.face);
        run_ours(r, o, true);
        const Verdict vo = r.split ? judge_areas(o.measures, r.truth) : judge_length(o.measures, r);
        res[i].wrong_ours = vo.wrong;
        if (r.split)
            std::printf("  ours  %-6s return %d, new faces %d, slits %d, err %d, %zu pieces: %s\n",
                        vo.wrong ? "WRONG" : "right", o.ret, o.new_faces, o.slits, o.err, o.measures.size(),
                        vo.what.c_str());
        else
            std::printf("  ours  %-6s failed %d, %s\n", vo.wrong ? "WRONG" : "right", o.failed, vo.what.c_str());
        std::function<void()> peer;
#ifdef BRONT_HAVE_PEER
        Peer p;
        p.srf = peer_srf(r.kind);
        p.face = peer_face(r.kind, p.srf, r.hole);
        p.edge = r.edge(p.srf);
        run_peer(r, p, true);
        const Verdict vp = r.split ? judge_areas(p.measures, r.truth) : judge_length(p.measures, r);
        res[i].wrong_peer = vp.wrong;
        std::printf("  peer  %-6s done %d, %s%s\n", vp.wrong ? "WRONG" : "right", p.done ? 1 : 0,
                    r.split ? (std::to_string(p.measures.size()) + " pieces: ").c_str() : "", vp.what.c_str());
        peer = [&] { run_peer(r, p, false); };
#endif
        std::function<void()> copy;
        if (r.split) copy = [&] { copy_only(o); };
        const std::vector<double> t = interleave_us({[&] { run_ours(r, o, false); }, peer, copy}, rounds);
        res[i].ours = t[0];
        res[i].peer = t[1];
        res[i].copy = t[2];
        free_curve(o.curve);
        free_ring(o.face);
    }

    std::printf("\nkv_bld_tedl_crv_on_srf against the peer's common of edge and face, kv_face_split_crvs_1 against"
                " its face splitter; median per call of %d rounds\n",
                rounds);
    std::printf("%-34s %11s %11s %11s %9s %7s %10s %10s\n", "row", "ours", "(copying)", "peer", "peer/ours", "goal",
                "wrong ours", "wrong peer");
    for (size_t i = 0; i < rs.size(); ++i) {
        const Result& x = res[i];
        char ratio[32] = "-", goal[16] = "-", wp[16] = "-";
        if (x.peer > 0) {
            std::snprintf(ratio, sizeof ratio, "%.2fx", x.peer / x.ours);
            // A wrong answer of ours where the peer's is right misses the
            // goal whatever the speed.
            const bool met = x.peer / x.ours >= 2 && !(x.wrong_ours && !x.wrong_peer);
            std::snprintf(goal, sizeof goal, "%s", met ? "met" : "MISSED");
            std::snprintf(wp, sizeof wp, "%d", x.wrong_peer);
        }
        std::printf("%-34s %11s %11s %11s %9s %7s %10d %10s\n", rs[i].name, us_text(x.ours).c_str(),
                    us_text(x.copy).c_str(), us_text(x.peer).c_str(), ratio, goal, x.wrong_ours, wp);
    }
    std::printf("goal: peer/ours at least 2x (ours with its copying); no wrong answer of ours where the peer has"
                " none\n");
    return 0;
}
