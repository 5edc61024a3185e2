// kv_face_split_bench.cpp - a face split along a 3-D curve lying on it
// (kv_face_split: the records, the cut loops, their application) against
// the peer's face splitter (BRepFeat_SplitShape with the same curve as an
// edge on the face, its p-curve given and its 3-D curve built from it),
// row after row:
//   a plane unit square cut by the line x = 0.5 and by the circle of
//   radius 0.25 about its middle; the bicubic height field cut along
//   S(c(t)), c(t) = (0.4, t); the cylinder face cut by the circle z = 0.7,
//   across its seam, counter-clockwise and clockwise seen from +z.
// The cuts run from boundary to boundary (or close on the face) on both
// sides.
//
// Before any timing both sides' pieces are judged by the benchmark's own
// geometry (face_split_cases.h): the number of pieces and their areas
// against the closed forms (1/2 and 1/2; pi/16 and 1 - pi/16; the height
// field's quadrature left and right of x = 0.4; the bands 0.7 x 2 pi and
// 1.3 x 2 pi), wrong beyond 1e-4 of the face's area.
//
// Then, pinned to one core, each row is timed round after round, our side
// and the peer's alternately (a round is a batch of about 0.5 ms); medians
// per call.  Ours includes copying the face and the curve (the split
// edits both) and freeing the pieces; that share is timed on its own too
// and shown beside it.  The peer's call builds the splitter, adds the
// edge, builds and takes the result.
//
// Usage: kv_face_split_bench [rounds]  (default 101).
#include <cstdlib>
#include <memory>

#include "face_split_cases.h"
#include "kv/topology/kv_fsplit_cut.h"

#ifdef BRONT_HAVE_PEER
#include <BRepFeat_SplitShape.hxx>
#endif

namespace {

using namespace fsb;

struct Row {
    const char* name;
    Kind kind;
    std::function<KV_CURVE*(KV_FACE*)> curve;
#ifdef BRONT_HAVE_PEER
    std::function<TopoDS_Edge(const Handle(Geom_Surface)&)> edge;
#endif
    std::vector<double> truth;
};

std::vector<Row> rows()
{
    const double c = 0.4, z = 0.7;
    return {
        {"plane square / line x = 0.5", PLANE, [](KV_FACE*) { return kernel_line(0.5, 0, 0.5, 1); },
#ifdef BRONT_HAVE_PEER
         [](const Handle(Geom_Surface)& s) { return peer_edge_on(peer_line2d(0.5, 0, 0, 1), s, 0, 1); },
#endif
         {0.5, 0.5}},
        {"plane square / circle r 0.25", PLANE, [](KV_FACE*) { return kernel_circle(0.5, 0.5, 0, 0.25); },
#ifdef BRONT_HAVE_PEER
         [](const Handle(Geom_Surface)& s) { return peer_edge_on(peer_circle2d(0.5, 0.5, 0.25), s, 0, 2 * M_PI); },
#endif
         {M_PI / 16, 1 - M_PI / 16}},
        {"bicubic / S(0.4, t)", BICUBIC, [=](KV_FACE* f) { return kernel_iso(f, c); },
#ifdef BRONT_HAVE_PEER
         [=](const Handle(Geom_Surface)& s) { return peer_edge_on(peer_line2d(c, 0, 0, 1), s, 0, 1); },
#endif
         {height_area(0, c, 0, 1), height_area(c, 1, 0, 1)}},
        {"cylinder / circle z = 0.7, ccw", CYLINDER, [=](KV_FACE*) { return kernel_circle(0, 0, z, kRadius); },
#ifdef BRONT_HAVE_PEER
         [=](const Handle(Geom_Surface)& s) { return peer_edge_on(peer_line2d(0, z, 1, 0), s, 0, 2 * M_PI); },
#endif
         {2 * M_PI * kRadius * z, 2 * M_PI * kRadius * (kHeight - z)}},
        {"cylinder / circle z = 0.7, cw", CYLINDER, [=](KV_FACE*) { return kernel_circle(0, 0, z, kRadius, true); },
#ifdef BRONT_HAVE_PEER
         [=](const Handle(Geom_Surface)& s) {
             return peer_edge_on(peer_line2d(2 * M_PI, z, -1, 0), s, 0, 2 * M_PI);
         },
#endif
         {2 * M_PI * kRadius * z, 2 * M_PI * kRadius * (kHeight - z)}},
    };
}

// Our side: the face and the curve it is cut along, both copied per call.
struct Ours {
    KV_FACE* face = nullptr;
    KV_CURVE* curve = nullptr;
    int ret = 0, status = 0;
    std::vector<double> areas;
};

KV_FACE* copy_face(KV_FACE* f)
{
    KV_FACE* g = (KV_FACE*)kv_copy((KV_OB*)f);
    return g;
}

void run_ours(const Row& r, Ours& o, bool measure)
{
    KV_FACE* f = copy_face(o.face);
    KV_CURVE* k = (KV_CURVE*)kv_copy((KV_OB*)o.curve);
    int st = 0;
    const int ret = kv_face_split(f, k, kTol, kTol, &st);
    if (measure) {
        o.ret = ret;
        o.status = st;
        o.areas.clear();
        for (KV_FACE* g : ring_of(f)) o.areas.push_back(face_area(r.kind, kernel_loops(g)));
    }
    free_curve(k);
    free_ring(f);
}

void copy_only(const Ours& o)
{
    KV_FACE* f = copy_face(o.face);
    KV_CURVE* k = (KV_CURVE*)kv_copy((KV_OB*)o.curve);
    free_curve(k);
    free_ring(f);
}

#ifdef BRONT_HAVE_PEER
struct Peer {
    Handle(Geom_Surface) srf;
    TopoDS_Face face;
    TopoDS_Edge edge;
    bool done = false;
    std::vector<double> areas;
};

void run_peer(const Row& r, Peer& p, bool measure)
{
    try {
        BRepFeat_SplitShape sp(p.face);
        sp.Add(p.edge, p.face);
        sp.Build();
        if (!measure) return;
        p.done = sp.IsDone();
        p.areas.clear();
        if (!p.done) return;
        for (TopExp_Explorer x(sp.Shape(), TopAbs_FACE); x.More(); x.Next())
            p.areas.push_back(face_area(r.kind, peer_loops(TopoDS::Face(x.Current()))));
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

    std::printf("Agreement (pieces and their areas by the benchmark's own geometry against the closed forms;"
                " wrong beyond 1e-4 of the face's area):\n");
    for (size_t i = 0; i < rs.size(); ++i) {
        const Row& r = rs[i];
        std::printf("%s: truth %s\n", r.name, areas_text(r.truth).c_str());
        Ours o;
        o.face = kernel_face(r.kind);
        o.curve = r.curve(o.face);
        run_ours(r, o, true);
        const Verdict vo = judge_areas(o.areas, r.truth);
        res[i].wrong_ours = vo.wrong;
        std::printf("  ours  %-6s return %d, status %d, %zu pieces: %s\n", vo.wrong ? "WRONG" : "right", o.ret,
                    o.status, o.areas.size(), vo.what.c_str());
        std::function<void()> peer;
#ifdef BRONT_HAVE_PEER
        Peer p;
        p.srf = peer_srf(r.kind);
        p.face = peer_face(r.kind, p.srf);
        p.edge = r.edge(p.srf);
        run_peer(r, p, true);
        const Verdict vp = judge_areas(p.areas, r.truth);
        res[i].wrong_peer = vp.wrong;
        std::printf("  peer  %-6s done %d, %zu pieces: %s\n", vp.wrong ? "WRONG" : "right", p.done ? 1 : 0,
                    p.areas.size(), vp.what.c_str());
        peer = [&] { run_peer(r, p, false); };
#endif
        const std::vector<double> t =
            interleave_us({[&] { run_ours(r, o, false); }, peer, [&] { copy_only(o); }}, rounds);
        res[i].ours = t[0];
        res[i].peer = t[1];
        res[i].copy = t[2];
        free_curve(o.curve);
        free_ring(o.face);
    }

    std::printf("\nkv_face_split against the peer's face splitter; median per call of %d rounds\n", rounds);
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
