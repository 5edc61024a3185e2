// kv_ob_plane_section_bench.cpp - plane sections of whole objects
// (kv_ob_plane_section: every face's section marched as a zero set and
// clipped to the face, then the edges lying in the plane) against the
// peer's BRepAlgoAPI_Section(shape, gp_Pln): one thread, no approximation.
// Each row cuts one closed solid with 21 horizontal planes z = c spread
// across it (none touching it or a cap):
//   sphere r 10 (the kernel's two-face sphere shell);
//   torus 20 / 5 (the kernel's torus shell);
//   capped cylinder r 5, h 20;
//   box 20^3 with a hole r 4 through it along x (the kernel's: a square
//   face with a round hole extruded);
//   the sphere and the torus again, the peer's converted to B-splines.
// The peer's solids are its primitive makers' (the box's hole cut by its
// Boolean), exact, the last two rows converted to NURBS; ours are the
// kernel's own NURBS shells.  Our fit tolerance is 1e-5.
//
// The oracle before any timing, the benchmark's own closed forms: every
// section curve is sampled (200 steps; the peer's edges likewise) and each
// sample must lie within 1e-3 of the plane and of the solid's boundary;
// the summed length of a plane's curves (2000 chords each) must be within
// 1e-3 relative of the true section's length (2 pi sqrt(100 - c^2); 80 pi;
// 10 pi; 80 or, across the hole, 120 - 4 sqrt(16 - (c - 10)^2)), which
// catches missing and doubled pieces.  A plane with a fault is one wrong
// answer; the rows count them out of 21.
//
// Then, pinned to one core, each row's sides run alternately round after
// round (all 21 planes a round; medians printed with the ratio peer /
// ours, goal 2x), and Google Benchmark times them registered interleaved,
// each label naming the side's wrong answers.
//
// Usage: kv_ob_plane_section_bench [rounds] [benchmark flags]  (rounds default 7).
#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pin_core.h"
#include "interleave.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_ob_func_crvs.h"
#include "kv/construct/face/kv_cap2.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_ring.h"

#ifdef BRONT_HAVE_PEER
#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pln.hxx>
#endif

namespace {

using P3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kFit = 1e-5;   // our fit tolerance
constexpr double kOff = 1e-3;   // a sample farther off: wrong
constexpr double kLen = 1e-3;   // length off by more (relative): wrong
constexpr int kPlanes = 21;

enum Solid { SPHERE, TORUS, CYLINDER, HOLED_BOX };

struct Row {
    const char* name;
    Solid solid;
    bool nurbs_peer;
    double z0, z1;  // the planes' range
};

const Row kRows[] = {
    {"sphere r 10", SPHERE, false, -9.5, 9.5},
    {"torus 20 / 5", TORUS, false, -4.75, 4.75},
    {"capped cylinder r 5, h 20", CYLINDER, false, 0.5, 19.5},
    {"box 20 with a hole r 4", HOLED_BOX, false, 0.5, 19.5},
    {"sphere r 10, peer's B-splines", SPHERE, true, -9.5, 9.5},
    {"torus 20 / 5, peer's B-splines", TORUS, true, -4.75, 4.75},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

double PlaneZ(const Row& row, int i)
{
    return row.z0 + (row.z1 - row.z0) * i / (kPlanes - 1);
}

// ---- the closed forms ------------------------------------------------------

double BoundaryDist(Solid s, const P3& p)
{
    const double rho = std::hypot(p[0], p[1]);
    switch (s) {
    case SPHERE: return std::fabs(std::hypot(p[0], p[1], p[2]) - 10);
    case TORUS: return std::fabs(std::hypot(rho - 20, p[2]) - 5);
    case CYLINDER: {
        const double zc = std::clamp(p[2], 0.0, 20.0);
        auto cap = [&](double z) { return rho <= 5 ? std::fabs(p[2] - z) : std::hypot(rho - 5, p[2] - z); };
        return std::min({std::hypot(rho - 5, p[2] - zc), cap(0), cap(20)});
    }
    case HOLED_BOX: {
        double box = 1e300;
        for (int k = 0; k < 3; ++k) box = std::min({box, std::fabs(p[k]), std::fabs(p[k] - 20)});
        const double hole = std::fabs(std::hypot(p[1] - 10, p[2] - 10) - 4);
        return std::min(box, hole);
    }
    }
    return 1e300;
}

double TrueLength(Solid s, double c)
{
    switch (s) {
    case SPHERE: return 2 * kPi * std::sqrt(100 - c * c);
    case TORUS: return 80 * kPi;
    case CYLINDER: return 10 * kPi;
    case HOLED_BOX: {
        const double h = c - 10;
        return std::fabs(h) < 4 ? 120 - 4 * std::sqrt(16 - h * h) : 80;
    }
    }
    return 0;
}

using Pieces = std::vector<std::vector<P3>>;

// A plane's answer: its faults, or empty.
std::string JudgePlane(Solid s, double c, const Pieces& pieces)
{
    double worst = 0, len = 0;
    for (const auto& p : pieces)
        for (size_t i = 0; i < p.size(); ++i) {
            worst = std::max({worst, std::fabs(p[i][2] - c), BoundaryDist(s, p[i])});
            if (i) len += std::hypot(p[i][0] - p[i - 1][0], p[i][1] - p[i - 1][1], p[i][2] - p[i - 1][2]);
        }
    std::string why;
    const double want = TrueLength(s, c);
    char buf[160];
    if (worst > kOff) {
        std::snprintf(buf, sizeof buf, "a point %.1e off; ", worst);
        why += buf;
    }
    if (std::fabs(len - want) > kLen * want) {
        std::snprintf(buf, sizeof buf, "length %.4f of %.4f; ", len, want);
        why += buf;
    }
    return why;
}

// ---- our side --------------------------------------------------------------

void Drop(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

KV_CURVE* Closed(const std::vector<KV_SPLINE*>& chain)
{
    KV_CURVE* c = kv_crv_new(3);
    if (!c) return nullptr;
    for (KV_SPLINE* bs : chain)
        if (bs) kv_crv_add_bs(c, bs);
    c->form = 1;
    return c;
}

KV_OB* OurSolid(Solid s)
{
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    int st = 0;
    if (s == SPHERE) return kv_sphere_shell(nullptr, 10);
    if (s == TORUS) {
        KV_OB* srf = kv_srf_torus(O, Z, 20, 5, &st);
        KV_OB* sh = srf ? kv_shell_from_srf(&srf) : nullptr;
        Drop(srf);
        return sh;
    }
    if (s == CYLINDER) {
        const double Q[3] = {0, 0, 20};
        KV_OB* out = nullptr;
        kv_cylinder(O, Q, 5, 1, &out);
        return out;
    }
    // The square x = 0, 0 <= y, z <= 20 with the hole about (0, 10, 10),
    // swept 20 along x.
    const double a[3] = {0, 0, 0}, b[3] = {0, 20, 0}, c[3] = {0, 20, 20}, d[3] = {0, 0, 20};
    const double C[3] = {0, 10, 10}, X[3] = {1, 0, 0}, S[3] = {0, 14, 10}, D[3] = {20, 0, 0};
    KV_CURVE* outer = Closed({kv_bs_line(a, b, 3), kv_bs_line(b, c, 3), kv_bs_line(c, d, 3), kv_bs_line(d, a, 3)});
    KV_CURVE* hole = Closed({kv_bs_arc(C, X, 4, S, 0, 2 * kPi, 3)});
    int so = 0;
    KV_FACE* f = outer && hole ? kv_cap_face2(outer, hole, 1e-7, 1e-9, &so, &st) : nullptr;
    Drop(outer);
    Drop(hole);
    KV_SHELL* sh = nullptr;
    if (f) kv_extrude_face(f, D, &sh);
    Drop(f);
    return sh;
}

std::vector<KV_OB*> Members(KV_LIST* l)
{
    std::vector<KV_OB*> out;
    if (!l) return out;
    l->link = l->link0;
    for (int i = 0; i < l->length; ++i) out.push_back(kv_list_next_ob(l));
    return out;
}

int RunOurs(KV_OB* solid, double c, Pieces* pieces)
{
    const double p[3] = {0, 0, c}, n[3] = {0, 0, 1};
    KV_LIST* l = nullptr;
    const int rc = kv_ob_plane_section(solid, p, n, kFit, &l);
    if (pieces)
        for (KV_OB* m : Members(l)) {
            double d[2];
            pieces->emplace_back();
            if (kv_domain(m, d) != 0) continue;
            for (int i = 0; i <= 2000; ++i) {
                P3 P;
                if (kv_eval1_0(d[0] + (d[1] - d[0]) * i / 2000, m, P.data()) >= 0) pieces->back().push_back(P);
            }
        }
    Drop(l);
    return rc;
}

#ifdef BRONT_HAVE_PEER
// ---- the peer's side -------------------------------------------------------

TopoDS_Shape PeerSolid(const Row& row)
{
    TopoDS_Shape s;
    switch (row.solid) {
    case SPHERE: s = BRepPrimAPI_MakeSphere(10).Shape(); break;
    case TORUS: s = BRepPrimAPI_MakeTorus(20, 5).Shape(); break;
    case CYLINDER: s = BRepPrimAPI_MakeCylinder(5, 20).Shape(); break;
    case HOLED_BOX: {
        const TopoDS_Shape box = BRepPrimAPI_MakeBox(20, 20, 20).Shape();
        const TopoDS_Shape rod = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-1, 10, 10), gp_Dir(1, 0, 0)), 4, 22).Shape();
        s = BRepAlgoAPI_Cut(box, rod).Shape();
        break;
    }
    }
    return row.nurbs_peer ? BRepBuilderAPI_NurbsConvert(s).Shape() : s;
}

int RunPeer(const TopoDS_Shape& s, double c, Pieces* pieces)
{
    try {
        BRepAlgoAPI_Section sec(s, gp_Pln(gp_Pnt(0, 0, c), gp_Dir(0, 0, 1)), false);
        sec.SetRunParallel(false);
        sec.Approximation(false);
        sec.Build();
        if (!sec.IsDone()) return -1;
        int n = 0;
        for (TopExp_Explorer x(sec.Shape(), TopAbs_EDGE); x.More(); x.Next()) {
            ++n;
            if (!pieces) continue;
            BRepAdaptor_Curve cv(TopoDS::Edge(x.Current()));
            const double t0 = cv.FirstParameter(), t1 = cv.LastParameter();
            pieces->emplace_back();
            for (int i = 0; i <= 2000; ++i) {
                const gp_Pnt X = cv.Value(t0 + (t1 - t0) * i / 2000);
                pieces->back().push_back({X.X(), X.Y(), X.Z()});
            }
        }
        return n;
    } catch (...) {
        return -1;
    }
}
#endif

struct Item {
    KV_OB* solid = nullptr;
    int wrong[2] = {kPlanes, -1};
#ifdef BRONT_HAVE_PEER
    TopoDS_Shape peer;
#endif
};

Item* items()
{
    static Item all[kRowCount];
    static bool made = false;
    if (made) return all;
    made = true;
    kv_init();
    std::printf("Agreement (samples within %.0e of the plane and the solid, lengths within %.0e relative):\n", kOff,
                kLen);
    for (int i = 0; i < kRowCount; ++i) {
        const Row& row = kRows[i];
        Item& it = all[i];
        // The sphere's and torus's B-spline rows share our shells.
        it.solid = i >= 4 ? all[i - 4].solid : OurSolid(row.solid);
        it.wrong[0] = 0;
        std::string first[2];
#ifdef BRONT_HAVE_PEER
        it.peer = PeerSolid(row);
        it.wrong[1] = 0;
#endif
        for (int k = 0; k < kPlanes; ++k) {
            const double c = PlaneZ(row, k);
            Pieces ours;
            std::string why = it.solid ? "" : "no solid; ";
            if (it.solid && RunOurs(it.solid, c, &ours) != 0) why += "failed; ";
            why += JudgePlane(row.solid, c, ours);
            if (!why.empty() && it.wrong[0]++ == 0) first[0] = "z " + std::to_string(c) + ": " + why;
#ifdef BRONT_HAVE_PEER
            Pieces theirs;
            std::string pw = RunPeer(it.peer, c, &theirs) < 0 ? "failed; " : "";
            pw += JudgePlane(row.solid, c, theirs);
            if (!pw.empty() && it.wrong[1]++ == 0) first[1] = "z " + std::to_string(c) + ": " + pw;
#endif
        }
        std::printf("%-32s ours %2d wrong of %d%s%s\n", row.name, it.wrong[0], kPlanes,
                    first[0].empty() ? "" : ", first ", first[0].c_str());
        if (it.wrong[1] >= 0)
            std::printf("%-32s peer %2d wrong of %d%s%s\n", "", it.wrong[1], kPlanes,
                        first[1].empty() ? "" : ", first ", first[1].c_str());
    }
    return all;
}

int OursAll(const Item& it, const Row& row)
{
    int n = 0;
    for (int k = 0; k < kPlanes; ++k) n += RunOurs(it.solid, PlaneZ(row, k), nullptr);
    return n;
}

void BM_Ours(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[0], 1, [&](size_t) { return OursAll(it, kRows[i]); });
}

#ifdef BRONT_HAVE_PEER
int PeerAll(const Item& it, const Row& row)
{
    int n = 0;
    for (int k = 0; k < kPlanes; ++k) n += RunPeer(it.peer, PlaneZ(row, k), nullptr);
    return n;
}

void BM_Peer(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[1], 1, [&](size_t) { return PeerAll(it, kRows[i]); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    if (argc > 1 && argv[1][0] != '-') {
        rounds = std::max(1, std::atoi(argv[1]));
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    bench::PinToFirstCore();
    Item* all = items();
    std::printf("\nplane sections of solids, %d planes a round; medians of %d alternated rounds (ms per plane)\n",
                kPlanes, rounds);
    std::printf("%-32s %10s %10s %9s %7s %10s\n", "row", "ours", "peer", "ratio", "goal", "wrong o/p");
    for (int i = 0; i < kRowCount; ++i) {
        const Item& it = all[i];
        std::function<void()> peer = [] {};
#ifdef BRONT_HAVE_PEER
        peer = [&it, i] { PeerAll(it, kRows[i]); };
#endif
        // The peer's B-spline rows take seconds a round: three rounds.
        const auto ms = bench::interleaved_ms(kRows[i].nurbs_peer ? std::min(rounds, 3) : rounds,
                                              [&] { OursAll(it, kRows[i]); }, peer);
        const bool timed = it.wrong[1] >= 0;
        const double ratio = timed && ms.first > 0 ? ms.second / ms.first : 0;
        std::printf("%-32s %10.3f %10.3f %8.1fx %7s %5d/%d\n", kRows[i].name, ms.first / kPlanes,
                    ms.second / kPlanes, ratio, !timed ? "-" : ratio >= 2 ? "met" : "MISSED", it.wrong[0],
                    it.wrong[1]);
    }
    std::printf("goal: peer / ours at least 2x; no wrong answer of ours where the peer has none\n\n");
    for (int64_t a = 0; a < kRowCount; ++a) {
        const bool slow = kRows[a].nurbs_peer;
        auto* b = benchmark::RegisterBenchmark("ours", BM_Ours)->Arg(a)->Unit(benchmark::kMillisecond);
        if (slow) b->Iterations(1);
#ifdef BRONT_HAVE_PEER
        auto* p = benchmark::RegisterBenchmark("peer", BM_Peer)->Arg(a)->Unit(benchmark::kMillisecond);
        if (slow) p->Iterations(1);
#endif
    }
    return bench::run_main(argc, argv);
}
