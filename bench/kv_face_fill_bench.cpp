// kv_face_fill_bench.cpp - the advancing-front fill of a face's boundary
// polygon (kv_tri_face_fill: interior points, parameter plane, front,
// clean-up) against the peer's BRepMesh_IncrementalMesh on the same planar
// faces, single thread, at a deflection that adds no boundary points: the
// peer's face is bounded by the kernel's boundary polygon itself.  Shapes:
// a convex N-gon, an N-pointed star (2N corners) and a square with a
// circular N-gon hole, N = 16 ... 1024.  Before timing, both answers are
// checked: the triangles' area equals the polygon's (relative 1e-9) and
// every triangle is counter-clockwise; counters report triangles, the
// smallest angle (degrees) and "wrong" (1 when the check failed).  Runs of
// the two kernels are registered interleaved per shape and size; the
// scaling exponent comes from the times at N and 4N.
#include "interleave.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/mesh/kv_shtri.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/mesh/kv_mesh.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>
#endif

namespace {

using Loop = std::vector<double>;  // (u, v) pairs

// Everything lies inside the square [0, 4]^2 that make_face covers: the convex polygon has radius
// 1 about (2, 2), and the star reaches out to 1.5. The outer loop comes first and runs
// counter-clockwise, holes follow clockwise; loops_area and make_face both count on that order and
// sense.
std::vector<Loop> shape(int kind, int N)
{
    std::vector<Loop> loops(1);
    const double pi = std::acos(-1.0);
    if (kind == 0) {
        for (int i = 0; i < N; ++i)
            loops[0].insert(loops[0].end(), {2 + std::cos(2 * pi * i / N), 2 + std::sin(2 * pi * i / N)});
    } else if (kind == 1) {
        // The 2N corners are pi / N apart with the radius alternating between 1.5 and 0.5, so N =
        // 16 gives 32 corners and 16 tips.
        for (int i = 0; i < 2 * N; ++i) {
            const double r = i % 2 ? 0.5 : 1.5;
            loops[0].insert(loops[0].end(), {2 + r * std::cos(pi * i / N), 2 + r * std::sin(pi * i / N)});
        }
    } else {
        loops[0] = {0, 0, 4, 0, 4, 4, 0, 4};
        loops.emplace_back();
        // The negative angle turns the hole clockwise, so its signed area subtracts from the
        // square's. With N = 16 the total is 16 - 8 sin(22.5 degrees), about 12.94.
        for (int i = 0; i < N; ++i)
            loops[1].insert(loops[1].end(), {2 + std::cos(-2 * pi * i / N), 2 + std::sin(-2 * pi * i / N)});
    }
    return loops;
}

// Builds one straight edge per polygon side, with the same segment given twice: as a p-curve in
// (u, v) and as a 3-D line at z = 0. The two agree only because make_face's surface maps (u, v) to
// (u, v, 0).
KV_BOUNDARY* loop_bnd(const Loop& uv, int btype, KV_BOUNDARY* after)
{
    const size_t n = uv.size() / 2;
    KV_TEDGE* first = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const double* a = &uv[2 * i];
        // The index wraps, so the last side returns to the first corner; a loop must not repeat
        // its first point at the end or it would gain a side of zero length.
        const double* b = &uv[2 * ((i + 1) % n)];
        const double A[3] = {a[0], a[1], 0}, B[3] = {b[0], b[1], 0};
        KV_CURVE* p = kv_crv_line_t(0, 1, a, b, 2);
        KV_CURVE* e = kv_crv_line_t(0, 1, A, B, 3);
        kv_obj_box(p);
        kv_obj_box(e);
        // The first edge made is passed to each later call and finally to the boundary, so it
        // stands for the whole loop.
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, e, 0, 0, -1, 1, p, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(after, nullptr, nullptr, btype, first);
    kv_update_box(bnd);
    return bnd;
}

KV_FACE* make_face(const std::vector<Loop>& loops)
{
    // Degree 1 both ways with knots 0 and 4 and corners at the same coordinates, u running
    // fastest: a point's x and y equal its parameters. Areas measured on mesh points can therefore
    // be compared directly with areas of the (u, v) loops.
    const double ku[2] = {0, 4}, pts[12] = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 0};
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(1, 1, ku, 1, 1, ku, 0, 0, pts, 3, 0, &status);
    KV_BOUNDARY* outer = loop_bnd(loops[0], 0, nullptr);
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, outer);
    for (size_t i = 1; i < loops.size(); ++i) {
        KV_BOUNDARY* h = loop_bnd(loops[i], 1, outer);
        // loop_bnd sets no owner, so a hole gets its face here, while the outer boundary is handed
        // to kv_bld_face.
        h->owner = face;
    }
    return face;
}

// The start values suit an empty mesh: its area stays 0, which report counts as wrong although ccw
// is still true.
struct Stats {
    int triangles = 0;
    double min_angle = 180.0;  // degrees
    double area = 0.0;
    bool ccw = true;
};

// Reads only the first two coordinates, so it takes the kernel's 3-D points and the peer's 2-D
// pairs alike. The area is signed: (0,0), (1,0), (0,1) gives +0.5, and the reverse order -0.5.
void add_triangle(Stats& s, const double* a, const double* b, const double* c)
{
    const double ar = 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
    // A triangle of zero area clears the flag too, not just a clockwise one.
    s.ccw = s.ccw && ar > 0.0;
    s.area += ar;
    ++s.triangles;
    const double* p[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const double* o = p[i];
        const double* x = p[(i + 1) % 3];
        const double* y = p[(i + 2) % 3];
        const double ux = x[0] - o[0], uy = x[1] - o[1], vx = y[0] - o[0], vy = y[1] - o[1];
        const double cosv = (ux * vx + uy * vy) / std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
        // Rounding can push the cosine just past 1, where acos would return NaN, hence the clamp.
        // For a side of zero length the quotient is NaN; fmin then yields 1 and the angle counts
        // as 0.
        s.min_angle = std::fmin(s.min_angle, std::acos(std::fmax(-1.0, std::fmin(1.0, cosv))) * 180.0 / std::acos(-1.0));
    }
}

// Shoelace sum over all loops; clockwise holes contribute negative area, so the result is the area
// to be filled.
double loops_area(const std::vector<Loop>& loops)
{
    double a = 0.0;
    for (const Loop& l : loops) {
        const size_t n = l.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            a += 0.5 * (l[2 * i] * l[2 * j + 1] - l[2 * j] * l[2 * i + 1]);
        }
    }
    return a;
}

Stats kernel_stats(KV_MESH* m)
{
    Stats s;
    kv_ring_each(m->faces, [&s](KV_MESHFACE* f) {
        double P[3][3];
        kv_mface_points(f, P[0], P[1], P[2]);
        add_triangle(s, P[0], P[1], P[2]);
        return 0;
    });
    return s;
}

// The orientation test is needed beside the area, because overlapping and flipped triangles can
// cancel to the right sum. A NaN area fails the comparison and so also reports 1.
void report(benchmark::State& state, const Stats& s, double exact)
{
    state.counters["triangles"] = s.triangles;
    state.counters["min_angle"] = s.min_angle;
    state.counters["wrong"] = s.ccw && std::fabs(s.area - exact) <= 1e-9 * exact ? 0 : 1;
}

// The kernel's boundary polygon as loops: the peer's input.
[[maybe_unused]] std::vector<Loop> polygon_loops(KV_FACE* face)
{
    KV_MESH* m = kv_tri_bnd_polygon(face, 0);
    std::vector<Loop> loops;
    if (!m) return loops;
    KV_MESHVERTEX* start = nullptr;
    kv_ring_each(m->edges, [&](KV_MESHEDGE* e) {
        // A null start means a new loop begins. The walk relies on the edges coming loop by loop
        // and end to end: a loop is closed when an edge ends at the very vertex object where it
        // started. Only each edge's first vertex is stored, so the closing point is not repeated.
        if (!start) {
            start = e->vertex[0];
            loops.emplace_back();
        }
        loops.back().insert(loops.back().end(), {e->vertex[0]->coordinates[0], e->vertex[0]->coordinates[1]});
        if (e->vertex[1] == start) start = nullptr;
        return 0;
    });
    KV_OB* ob = m;
    kv_delete(&ob);
    return loops;
}

void BM_KernelFill(benchmark::State& state, int kind)
{
    kv_init();
    const int N = static_cast<int>(state.range(0));
    const std::vector<Loop> loops = shape(kind, N);
    KV_FACE* face = make_face(loops);
    const double exact = loops_area(loops);
    Stats s;
    for (auto _ : state) {
        // The fill works on the mesh it is given, so each iteration needs a fresh boundary
        // polygon; making, measuring and deleting it stay outside the clock. The counters describe
        // the last iteration's mesh.
        state.PauseTiming();
        KV_MESH* m = kv_tri_bnd_polygon(face, 0);
        state.ResumeTiming();
        kv_tri_face_fill(m, face);
        state.PauseTiming();
        s = kernel_stats(m);
        KV_OB* ob = m;
        kv_delete(&ob);
        state.ResumeTiming();
    }
    report(state, s, exact);
    KV_OB* ob = face;
    kv_delete(&ob);
}

#ifdef BRONT_HAVE_PEER
TopoDS_Wire peer_wire(const Loop& l)
{
    BRepBuilderAPI_MakePolygon poly;
    for (size_t i = 0; i < l.size(); i += 2) poly.Add(gp_Pnt(l[i], l[i + 1], 0));
    // Close adds the side from the last point back to the first, which the loop does not store.
    poly.Close();
    return poly.Wire();
}

void BM_PeerFill(benchmark::State& state, int kind)
{
    kv_init();
    const int N = static_cast<int>(state.range(0));
    const std::vector<Loop> loops = shape(kind, N);
    KV_FACE* kface = make_face(loops);
    // The loops hold copies of the coordinates, so the kernel face can be deleted before the
    // peer's face is built from them.
    const std::vector<Loop> bnd = polygon_loops(kface);
    KV_OB* ob = kface;
    kv_delete(&ob);
    BRepBuilderAPI_MakeFace mk(gp_Pln(), peer_wire(bnd[0]), Standard_True);
    for (size_t i = 1; i < bnd.size(); ++i) mk.Add(peer_wire(bnd[i]));
    const TopoDS_Face face = mk.Face();
    const double exact = loops_area(loops);
    Stats s;
    for (auto _ : state) {
        state.PauseTiming();
        // The mesher stores its triangulation in the face; without this, later iterations could
        // find the earlier result and have nothing to do.
        BRepTools::Clean(face);
        state.ResumeTiming();
        // A deflection of 10 is larger than the whole 4 x 4 domain, so it asks for no extra
        // points; the last flag keeps the mesher on one thread.
        BRepMesh_IncrementalMesh mesh(face, 10.0, Standard_False, 3.0, Standard_False);
        state.PauseTiming();
        TopLoc_Location loc;
        Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
        s = Stats();
        // A missing triangulation leaves the fresh Stats at area 0 and so is reported as wrong.
        // Triangles are numbered from 1.
        if (!tri.IsNull())
            for (int i = 1; i <= tri->NbTriangles(); ++i) {
                int a, b, c;
                tri->Triangle(i).Get(a, b, c);
                const gp_Pnt pa = tri->Node(a), pb = tri->Node(b), pc = tri->Node(c);
                const double A[2] = {pa.X(), pa.Y()}, B[2] = {pb.X(), pb.Y()}, C[2] = {pc.X(), pc.Y()};
                add_triangle(s, A, B, C);
            }
        state.ResumeTiming();
    }
    report(state, s, exact);
}
#endif

void register_all()
{
    const char* names[3] = {"convex", "star", "hole"};
    // The lambdas capture kind by value because they run after this loop has ended.
    for (int kind = 0; kind < 3; ++kind)
        bench::register_interleaved(
            (std::string("BM_KernelFill/") + names[kind]).c_str(),
            [kind](benchmark::State& state) { BM_KernelFill(state, kind); },
            (std::string("BM_PeerFill/") + names[kind]).c_str(),
            BENCH_PEER([kind](benchmark::State& state) { BM_PeerFill(state, kind); }), {16, 64, 256, 1024}, 1,
            benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    return bench::run_main(argc, argv);
}
