// kv_face_rebuild_bench.cpp - loops sorted into faces: the kernel's loop
// containment tree (kv_loop_tree_insert, kv_loop_tree_drop_top,
// kv_loop_tree_pick) and kv_face_rebuild against the peer's
// BRepAlgo_FaceRestrictor with orientation control, on the same loops.
// N = 10 .. 1000 loops in cells of three (an outer circle or polygon, a hole
// inside it, an outer loop inside the hole), on a plane and on a bicubic;
// the loops' p-curves are the same 2-D lines and circles on both sides and
// are built before timing.  Both answers are checked first: the same number
// of faces and the same holes per face (counter "wrong" 1 otherwise).
// Timed: a copy of the face made outside the timing, then the sort into
// faces (kernel) or Init, Add of every wire and Perform with the faces
// walked (peer).  The ratio comes from medians of alternated runs.
#include "interleave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/intersect/face/kv_item_list.h"
#include "kv/intersect/face/kv_loop_tree.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/topology/kv_ring.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAlgo_FaceRestrictor.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepLib.hxx>
#include <GCE2d_MakeSegment.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Plane.hxx>
#include <Precision.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax2d.hxx>
#include <gp_Circ2d.hxx>
#include <gp_Pln.hxx>
#endif

namespace {

constexpr double kSide = 4.0;  // the parameter square [0, 4]^2

// For a polygon loop, an octagon here, r is the distance from centre to corners.
struct Loop {
    double cx, cy, r;
    bool circle;
    int depth;  // 0 and 2 outer, 1 a hole
};

// Cells of three nested loops on a grid, the first n of them.
std::vector<Loop> layout(int n)
{
    // Rounds up, so the last cell may be cut short: n = 10 gives 4 cells on a 2 x 2 grid of side
    // 2, the fourth holding just its outer loop.
    const int cells = (n + 2) / 3;
    const int g = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cells))));
    const double c = kSide / g;
    std::vector<Loop> loops;
    for (int k = 0; static_cast<int>(loops.size()) < n; ++k) {
        const double cx = c * (k % g + 0.5), cy = c * (k / g + 0.5);
        // Circles and octagons alternate both within a cell and from cell to cell, so each kind
        // occurs as outer loop and as hole.
        const bool odd = (k % 2) == 1;
        // The radii keep loops from touching: 0.45 c stays within the cell's half width of 0.5 c,
        // and an octagon of radius 0.45 c still clears 0.415 c at its sides, outside the 0.3 c
        // loop.
        const Loop three[3] = {{cx, cy, 0.45 * c, !odd, 0}, {cx, cy, 0.3 * c, odd, 1},
                               {cx, cy, 0.15 * c, !odd, 2}};
        for (const Loop& l : three)
            if (static_cast<int>(loops.size()) < n) loops.push_back(l);
    }
    return loops;
}

// Holes per face, sorted: the answer both sides must give.
std::vector<int> expected_holes(const std::vector<Loop>& loops)
{
    // Relies on layout's order, where a hole directly follows the loop around it. Depths 0 and 2
    // each make a face; for n = 10 that is seven faces, with holes 0, 0, 0, 0, 1, 1, 1.
    std::vector<int> h;
    for (size_t i = 0; i < loops.size(); ++i) {
        if (loops[i].depth == 1) continue;
        const bool holed = loops[i].depth == 0 && i + 1 < loops.size() && loops[i + 1].depth == 1;
        h.push_back(holed ? 1 : 0);
    }
    std::sort(h.begin(), h.end());
    return h;
}

// ---------------------------------------------------------------------------
// The kernel's side.

KV_SURFACE* kernel_surface(bool bicubic)
{
    int st = 0;
    if (!bicubic) {
        const double pts[12] = {0, 0, 0, kSide, 0, 0, 0, kSide, 0, kSide, kSide, 0};
        const double k[2] = {0, kSide};
        return kv_bld_srf_data(1, 1, k, 1, 1, k, 0, 0, pts, 3, 0, &st);
    }
    // Clamped bicubic of 4 x 4 spans over [0, 4]^2, gently waved.
    std::vector<double> pts;
    // Four spans of degree 3 need 4 + 3 = 7 control points each way, i running fastest.
    // peer_surface uses the same formula, and the two must be changed together.
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i)
            pts.insert(pts.end(), {kSide * i / 6, kSide * j / 6, 0.2 * std::sin(i) * std::cos(j)});
    return kv_bld_srf_data(3, 4, nullptr, 3, 4, nullptr, 0, 0, pts.data(), 3, 0, &st);
}

// Outer loops counter-clockwise, holes clockwise.
KV_BOUNDARY* kernel_loop(const Loop& l, KV_FACE* f)
{
    // The sign mirrors the loop about its horizontal axis, which reverses its sense while keeping
    // the start point.
    const double s = l.depth == 1 ? -1 : 1;
    KV_TEDGE* first = nullptr;
    if (l.circle) {
        int st = 0;
        // Three points at 0, 120 and 240 degrees, taken in that order for an outer loop and the
        // other way round for a hole; their order gives the circle its direction.
        const double a[2] = {l.cx + l.r, l.cy}, b[2] = {l.cx - 0.5 * l.r, l.cy + s * 0.866 * l.r},
                     c[2] = {l.cx - 0.5 * l.r, l.cy - s * 0.866 * l.r};
        KV_CURVE* p = kv_crv_circle_3pt(a, b, c, 2, &st);
        kv_obj_box(p);
        // The whole circle is a single closed edge. As with the polygon sides below, it has a
        // p-curve but no 3-D curve.
        first = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 0, p, 0, nullptr);
    } else {
        for (int i = 0; i < 8; ++i) {
            const double a0 = s * 2 * M_PI * i / 8, a1 = s * 2 * M_PI * (i + 1) / 8;
            const double a[2] = {l.cx + l.r * std::cos(a0), l.cy + l.r * std::sin(a0)};
            const double b[2] = {l.cx + l.r * std::cos(a1), l.cy + l.r * std::sin(a1)};
            KV_CURVE* p = kv_crv_line_t(0, 1, a, b, 2);
            kv_obj_box(p);
            KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, nullptr, 0, 0, -1, 1, p, 0, nullptr);
            if (!first) first = te;
        }
    }
    // The face's current first boundary goes in as the neighbour, and the first one made becomes
    // f->ob, so the face must start with a null ob.
    KV_BOUNDARY* bnd = kv_bld_boundary(f->ob, nullptr, f, l.depth == 1 ? 1 : 0, first);
    if (!f->ob) f->ob = bnd;
    kv_update_box(bnd);
    return bnd;
}

// Sorting changes the face, so runs work on copies of it, whereas the one frame serves all runs
// and is freed by the caller at the end.
struct KernelCase {
    KV_FACE* face = nullptr;   // the master, copied for every run
    KV_BOUNDARY* frame = nullptr;
};

KernelCase kernel_case(const std::vector<Loop>& loops, bool bicubic)
{
    KernelCase k;
    k.face = kv_bld_face(nullptr, nullptr, nullptr, kernel_surface(bicubic), 0, 0, nullptr);
    for (const Loop& l : loops) kernel_loop(l, k.face);
    // kernel_loop needs a face to attach its boundary to, so a face without a surface is made just
    // to build the frame.
    KV_FACE* holder = kv_bld_face(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    // An octagon of radius 4 about (2, 2) comes no nearer to its centre than about 3.7, while the
    // square's corners are 2.83 away, so it encloses every loop.
    k.frame = kernel_loop({0.5 * kSide, 0.5 * kSide, kSide, false, 0}, holder);
    // Both links between holder and frame are cut before the holder is deleted, so that the frame
    // outlives it.
    holder->ob = nullptr;
    k.frame->owner = nullptr;
    KV_OB* h = holder;
    kv_delete(&h);
    return k;
}

// Sorts the face's loops into faces; the holes of every face made, sorted.
std::vector<int> kernel_sort(KV_FACE* f, KV_BOUNDARY* frame)
{
    // The frame is the top node, giving every loop something to be inserted under; without it, the
    // separate outer loops would have no common root.
    KV_LOOP_NODE* top = kv_bld_loop_node(nullptr, nullptr, 1, frame, nullptr);
    int st = 0;
    std::vector<KV_BOUNDARY*> bnds;
    // The boundaries are gathered first, so the tree is not built while the ring is being walked.
    kv_ring_each(f->ob, [&bnds](KV_BOUNDARY* b) {
        bnds.push_back(b);
        return 0;
    });
    for (KV_BOUNDARY* b : bnds)
        kv_loop_tree_insert(kv_bld_loop_node(nullptr, nullptr, b->btype == 0 ? 1 : 0, b, nullptr), top,
                            &st);
    KV_ITEM_NODE *db = nullptr, *de = nullptr;
    // Takes the frame's node away again, leaving the real loops as roots. The two lists it fills
    // are not needed here and are freed at once.
    KV_LOOP_NODE* roots = kv_loop_tree_drop_top(top, 1, &db, &de);
    kv_item_list_free(&db);
    kv_item_list_free(&de);
    kv_face_rebuild(f, kv_loop_tree_pick(roots, f->srf), 0, &st);
    std::vector<int> holes;
    // An empty list never equals expected_holes for one loop or more, so a failure shows up as a
    // wrong answer.
    if (st != 0) return holes;
    // The faces made are found in f's own ring. Each has one outer boundary, so a face with two
    // boundaries counts as one hole.
    kv_ring_each(f, [&holes](KV_FACE* g) {
        holes.push_back(kv_ring_count(g->ob) - 1);
        return 0;
    });
    std::sort(holes.begin(), holes.end());
    return holes;
}

void kernel_free_faces(KV_FACE* f)
{
    // Deletes the neighbours until f stands alone, whether its next is then null or f itself. The
    // loop ends only because deleting a face takes it out of the ring and so changes f->next.
    while (f->next && f->next != f) {
        KV_OB* g = f->next;
        kv_delete(&g);
    }
    KV_OB* o = f;
    kv_delete(&o);
}

// ---------------------------------------------------------------------------
// The peer's side.

#ifdef BRONT_HAVE_PEER
struct PeerCase {
    TopoDS_Face face;
    std::vector<TopoDS_Wire> wires;
};

Handle(Geom_Surface) peer_surface(bool bicubic)
{
    // The default plane is z = 0 with parameters equal to x and y, matching the kernel's bilinear
    // plane.
    if (!bicubic) return new Geom_Plane(gp_Pln());
    TColgp_Array2OfPnt poles(1, 7, 1, 7);
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i)
            poles(i + 1, j + 1) = gp_Pnt(kSide * i / 6, kSide * j / 6, 0.2 * std::sin(i) * std::cos(j));
    // Knots 0 to 4 with multiplicities 4, 1, 1, 1, 4 add up to 11, which is the 7 poles plus
    // degree plus 1.
    TColStd_Array1OfReal knots(1, 5);
    TColStd_Array1OfInteger mults(1, 5);
    for (int i = 1; i <= 5; ++i) {
        knots(i) = i - 1;
        mults(i) = (i == 1 || i == 5) ? 4 : 1;
    }
    return new Geom_BSplineSurface(poles, knots, knots, mults, mults, 3, 3);
}

PeerCase peer_case(const std::vector<Loop>& loops, bool bicubic)
{
    PeerCase p;
    Handle(Geom_Surface) s = peer_surface(bicubic);
    // EmptyCopied keeps the surface but drops the natural boundary wire, so the face carries no
    // loop besides those added later.
    p.face = TopoDS::Face(BRepBuilderAPI_MakeFace(s, Precision::Confusion()).Face().EmptyCopied());
    for (const Loop& l : loops) {
        BRepBuilderAPI_MakeWire mw;
        const double sgn = l.depth == 1 ? -1 : 1;
        if (l.circle) {
            gp_Ax2d ax(gp_Pnt2d(l.cx, l.cy), gp_Dir2d(1, 0));
            // The last argument is the sense: false makes the circle run clockwise, as a hole
            // must.
            Handle(Geom2d_Circle) c = new Geom2d_Circle(ax, l.r, sgn > 0);
            mw.Add(BRepBuilderAPI_MakeEdge(c, s).Edge());
        } else {
            for (int i = 0; i < 8; ++i) {
                const double a0 = sgn * 2 * M_PI * i / 8, a1 = sgn * 2 * M_PI * (i + 1) / 8;
                const gp_Pnt2d a(l.cx + l.r * std::cos(a0), l.cy + l.r * std::sin(a0));
                const gp_Pnt2d b(l.cx + l.r * std::cos(a1), l.cy + l.r * std::sin(a1));
                Handle(Geom2d_TrimmedCurve) seg = GCE2d_MakeSegment(a, b).Value();
                mw.Add(BRepBuilderAPI_MakeEdge(seg, s).Edge());
            }
        }
        TopoDS_Wire w = mw.Wire();
        // Edges made from a 2-D curve and a surface have no 3-D curve yet; it is computed here,
        // outside the timing.
        BRepLib::BuildCurves3d(w);
        p.wires.push_back(w);
    }
    return p;
}

std::vector<int> peer_sort(PeerCase& p)
{
    BRepAlgo_FaceRestrictor fr;
    // The first flag leaves out projection, as the wires already have p-curves on this surface;
    // the second turns on orientation control.
    fr.Init(p.face, Standard_False, Standard_True);
    for (TopoDS_Wire& w : p.wires) fr.Add(w);
    fr.Perform();
    std::vector<int> holes;
    if (!fr.IsDone()) return holes;
    for (; fr.More(); fr.Next()) {
        int wires = 0;
        for (TopExp_Explorer e(fr.Current(), TopAbs_WIRE); e.More(); e.Next()) ++wires;
        holes.push_back(wires - 1);
    }
    std::sort(holes.begin(), holes.end());
    return holes;
}
#endif

// Each size must stay below 10000, because the benchmark argument adds 10000 to mark the bicubic
// surface.
const int kSizes[] = {10, 100, 1000};

void BM_Kernel(benchmark::State& state)
{
    // One argument carries both choices: 100 is 100 loops on the plane, 10100 the same 100 on the
    // bicubic.
    const int n = static_cast<int>(state.range(0) % 10000);
    const bool bicubic = state.range(0) >= 10000;
    const std::vector<Loop> loops = layout(n);
    KernelCase k = kernel_case(loops, bicubic);
    int wrong = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // kv_face_rebuild edits the face it is given, so each iteration sorts a new copy and the
        // master stays whole.
        KV_FACE* f = static_cast<KV_FACE*>(kv_copy(k.face));
        state.ResumeTiming();
        const std::vector<int> h = kernel_sort(f, k.frame);
        state.PauseTiming();
        wrong = h != expected_holes(loops);
        kernel_free_faces(f);
        state.ResumeTiming();
    }
    state.counters["wrong"] = wrong;
    state.counters["loops"] = n;
    state.SetItemsProcessed(state.iterations() * n);
    KV_OB* o = k.face;
    kv_delete(&o);
    o = k.frame;
    kv_delete(&o);
}

#ifdef BRONT_HAVE_PEER
void BM_Peer(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0) % 10000);
    const bool bicubic = state.range(0) >= 10000;
    const std::vector<Loop> loops = layout(n);
    PeerCase p = peer_case(loops, bicubic);
    int wrong = 0;
    // No copy is made on this side: each iteration hands the same wires to a new restrictor.
    for (auto _ : state) {
        const std::vector<int> h = peer_sort(p);
        wrong = h != expected_holes(loops);
    }
    state.counters["wrong"] = wrong;
    state.counters["loops"] = n;
    state.SetItemsProcessed(state.iterations() * n);
}
#endif

// Medians of alternated runs of both sides on each case, printed as the
// peer's time over the kernel's.
void ratios()
{
#ifdef BRONT_HAVE_PEER
    for (int bicubic = 0; bicubic < 2; ++bicubic)
        for (int n : kSizes) {
            const std::vector<Loop> loops = layout(n);
            KernelCase k = kernel_case(loops, bicubic);
            PeerCase p = peer_case(loops, bicubic);
            bool same = true;
            const auto [tk, tp] = bench::interleaved_ms(
                n >= 1000 ? 5 : 21,
                [&] {
                    // Unlike in BM_Kernel, copying and freeing fall inside the measured call here,
                    // which the printed line says for the copy.
                    KV_FACE* f = static_cast<KV_FACE*>(kv_copy(k.face));
                    same = same && kernel_sort(f, k.frame) == expected_holes(loops);
                    kernel_free_faces(f);
                },
                [&] { same = same && peer_sort(p) == expected_holes(loops); });
            // A ratio above 1 means the kernel took less time.
            std::printf("%s N=%d: kernel %.3f ms (copy included), peer %.3f ms, ratio %.2f%s\n",
                        bicubic ? "bicubic" : "plane", n, tk, tp, tp / tk,
                        same ? "" : ", ANSWERS DIFFER");
            KV_OB* o = k.face;
            kv_delete(&o);
            o = k.frame;
            kv_delete(&o);
        }
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    kv_init();
    std::vector<int64_t> args;
    // Gives 10, 100, 1000, 10010, 10100 and 11000, the form BM_Kernel and BM_Peer decode.
    for (int bicubic = 0; bicubic < 2; ++bicubic)
        for (int n : kSizes) args.push_back(bicubic * 10000 + n);
    bench::register_interleaved("kernel_loops_to_faces", BM_Kernel, "peer_face_restrictor",
                                BENCH_PEER(BM_Peer), args, 2, benchmark::kMillisecond);
    const int r = bench::run_main(argc, argv);
    ratios();
    return r;
}
