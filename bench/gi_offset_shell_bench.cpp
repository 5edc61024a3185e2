// gi_offset_shell_bench.cpp - qmoffset's shell path (a shell whose faces
// all move by one affine map offset whole by kv_shell_offset_carried; else
// every face offset by kv_offset_face in ring order, the offsets joined
// again by GI_JoinOffsetFaces) against the peer's
// BRepOffsetAPI_MakeOffsetShape, one row after another:
//   sphere: the kernel's sphere shell r 5 (two seamed faces), +0.5;
//   torus:  the kernel's torus shell 10 / 3 (one face on the whole
//           surface, which qmoffset offsets as that face), +0.5.
// The peer offsets its own sphere and torus solids of the same sizes, as
// its analytic primitives and converted exactly to NURBS (both judged and
// timed): PerformByJoin first, PerformBySimple when that refuses (the one
// that answers is timed).  The sphere's row is sphere_shell_offset.
//
// The oracle before any timing: the offset of a closed solid by +0.5 is
// the closed solid of the grown radii, whose volume is known: 4/3 pi 5.5^3
// and 2 pi^2 10 3.5^2.  A side's answer is wrong when it is not one
// closed piece (ours: faces left unjoined, none joined, or a lone face's
// offset missing; the peer: no result) or its volume is off the closed
// form by more than 1e-3 relative (trims refitted at the default coarse
// tolerance give about 1e-4; the sphere's, carried over exactly, about
// 1e-11).  The peer's area
// against 4 pi 5.5^2 and 4 pi^2 10 3.5 is printed beside.
//
// Then, pinned to one core, each row's sides run alternately round after
// round, each in a process of its own (bench/interleave.h): ours as the
// program sets the kernel (the result check off) and with the check on,
// the peer on both inputs; medians and quartiles printed with the ratios
// peer / ours (check off), goal 2x.  Google Benchmark then times ours and
// the peer's analytic input in this process, each label naming the side's
// wrong answers.
//
// Usage: gi_offset_shell_bench [rounds] [benchmark flags]  (rounds default 21).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gi/gi_offset.h"
#include "headless_program.h"
#include "interleave.h"
#include "kv/construct/face/kv_face_crvs.h"
#include "kv/construct/face/kv_face_offset.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"

#ifdef BRONT_HAVE_PEER
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakeOffsetShape.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <GProp_GProps.hxx>
#include <TopoDS_Shape.hxx>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDist = 0.5;
constexpr double kRel = 1e-3;  // volume off by more: wrong

struct Row {
    const char* name;
    bool torus;
    double volume, area;  // of the offset, closed forms
};

const Row kRows[] = {
    {"sphere_shell_offset: r 5, +0.5", false, 4.0 / 3 * kPi * 5.5 * 5.5 * 5.5, 4 * kPi * 5.5 * 5.5},
    {"torus shell 10 / 3, +0.5", true, 2 * kPi * kPi * 10 * 3.5 * 3.5, 4 * kPi * kPi * 10 * 3.5},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

void Drop(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

KV_SHELL* OurShell(const Row& row)
{
    if (!row.torus) return kv_sphere_shell(nullptr, 5);
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int st = 0;
    KV_OB* srf = kv_srf_torus(C, N, 10, 3, &st);
    KV_SHELL* sh = srf ? kv_shell_from_srf(&srf) : nullptr;
    Drop(srf);
    // Normals out, as a solid's are: +0.5 grows it.
    if (sh && sh->outer < 0) kv_shell_flip(sh);
    return sh;
}

// The faces of an offset's ring appended to out, each made a ring of its
// own; nothing on a kernel failure.
void OffsetFaces(KV_OB* ob, std::vector<KV_FACE*>* out)
{
    KV_OB* res = nullptr;
    if (kv_offset_face(ob, kDist, &res) != 0 || !res || kv_type(res) != KV_FACE_ID) {
        Drop(res);
        return;
    }
    auto* first = static_cast<KV_FACE*>(res);
    std::vector<KV_FACE*> ring;
    for (KV_FACE* g = first; g; g = g->next) {
        ring.push_back(g);
        if (g->next == first || g->next == g) break;
    }
    for (KV_FACE* g : ring) {
        g->next = g->prev = g;
        out->push_back(g);
    }
}

// What qmoffset does with a shell: a shell of one face goes as that face;
// a shell whose faces all move by one affine map is offset whole;
// otherwise every face's offset, then the join.  The joined shell, the
// faces left over (or the lone face's offsets) in *left.
KV_SHELL* RunOurs(KV_SHELL* shell, std::vector<KV_FACE*>* left)
{
    std::vector<KV_FACE*> faces;
    KV_FACE* f = shell->face0;
    KV_SHELL* joined = nullptr;
    // Faces that all move by one map: the shell offset whole.
    if (f && f->next != f && (joined = kv_shell_offset_carried(shell, kDist))) {
        if (left) left->clear();
        return joined;
    }
    if (f && f->next == f) {
        OffsetFaces(f, &faces);
    } else {
        for (int n = 0; f && n < 100000; ++n) {
            OffsetFaces(f, &faces);
            f = f->next;
            if (f == shell->face0) break;
        }
        if (faces.size() >= 2) {
            const int n = GI_JoinOffsetFaces((int)faces.size(), faces.data(), &joined);
            faces.resize(n < 0 ? 0 : (size_t)n);
        }
    }
    if (left)
        *left = faces;
    else
        for (KV_FACE* g : faces) Drop(g);
    return joined;
}

void RunOursAndFree(KV_SHELL* shell)
{
    Drop(RunOurs(shell, nullptr));
}

struct Verdict {
    bool wrong = true;
    double volume = 0, area = 0;
    std::string why;
};

// One closed piece: the joined shell, or the one face a one-face shell
// gave.
Verdict JudgeOurs(const Row& row, KV_SHELL* shell)
{
    Verdict v;
    std::vector<KV_FACE*> left;
    KV_SHELL* joined = RunOurs(shell, &left);
    if (!joined && left.size() == 1) {
        joined = kv_shell_from_faces(left[0]);
        if (joined) left.clear();
    }
    for (KV_FACE* g : left) Drop(g);
    if (!joined) {
        v.why = "nothing joined";
        return v;
    }
    if (!left.empty()) v.why = std::to_string(left.size()) + " faces left out; ";
    KV_PART* part = kv_part_from_shell(joined);
    double c[3] = {0, 0, 0}, ce = 0, ve = 0;
    if (!part || kv_volume_centroid(part, 1e-8, c, &v.volume, &ce, &ve) == 2) v.why += "no volume; ";
    v.volume = std::fabs(v.volume);
    if (std::fabs(v.volume / row.volume - 1) > kRel) v.why += "volume off; ";
    Drop(part ? (KV_OB*)part : (KV_OB*)joined);
    v.wrong = !v.why.empty();
    return v;
}

#ifdef BRONT_HAVE_PEER
// The peer's solid: its analytic primitive, or that converted to NURBS.
TopoDS_Shape PeerSolid(const Row& row, bool nurbs)
{
    TopoDS_Shape s = row.torus ? BRepPrimAPI_MakeTorus(10, 3).Shape() : BRepPrimAPI_MakeSphere(5).Shape();
    return nurbs ? BRepBuilderAPI_NurbsConvert(s).Shape() : s;
}

// 1 by join, 2 by the simple offset, 0 neither; the result into *out.
int RunPeer(const TopoDS_Shape& s, int how, TopoDS_Shape* out)
{
    try {
        BRepOffsetAPI_MakeOffsetShape mk;
        if (how == 1)
            mk.PerformByJoin(s, kDist, 1e-7);
        else
            mk.PerformBySimple(s, kDist);
        if (!mk.IsDone()) return 0;
        if (out) *out = mk.Shape();
        return how;
    } catch (...) {
        return 0;
    }
}

Verdict JudgePeer(const Row& row, const TopoDS_Shape& s, int* how)
{
    Verdict v;
    TopoDS_Shape r;
    *how = RunPeer(s, 1, &r);
    if (*how == 0) *how = RunPeer(s, 2, &r);
    if (*how == 0 || r.IsNull()) {
        v.why = "refused";
        return v;
    }
    GProp_GProps vp, ap;
    BRepGProp::VolumeProperties(r, vp);
    BRepGProp::SurfaceProperties(r, ap);
    v.volume = std::fabs(vp.Mass());
    v.area = ap.Mass();
    if (std::fabs(v.volume / row.volume - 1) > kRel) v.why = "volume off";
    v.wrong = !v.why.empty();
    return v;
}
#endif

struct Item {
    KV_SHELL* shell = nullptr;
    int wrong[3] = {1, -1, -1};  // ours, the peer analytic, NURBS
#ifdef BRONT_HAVE_PEER
    TopoDS_Shape peer[2];  // analytic, NURBS
    int how[2] = {0, 0};
#endif
};

Item* items()
{
    static Item all[kRowCount];
    static bool made = false;
    if (made) return all;
    made = true;
    kv_init();
    std::printf("Agreement (volumes against the closed forms within %.0e relative):\n", kRel);
    for (int i = 0; i < kRowCount; ++i) {
        const Row& row = kRows[i];
        Item& it = all[i];
        it.shell = OurShell(row);
        const Verdict vo = it.shell ? JudgeOurs(row, it.shell) : Verdict{true, 0, 0, "no input shell"};
        it.wrong[0] = vo.wrong ? 1 : 0;
        std::printf("%s (volume %.4f, area %.4f)\n  %-22s %-6s volume %.4f (%+.1e)%s%s\n", row.name, row.volume,
                    row.area, "ours", vo.wrong ? "WRONG" : "right", vo.volume, vo.volume / row.volume - 1,
                    vo.wrong ? ": " : "", vo.why.c_str());
#ifdef BRONT_HAVE_PEER
        for (int nurbs = 0; nurbs < 2; ++nurbs) {
            it.peer[nurbs] = PeerSolid(row, nurbs == 1);
            const Verdict vp = JudgePeer(row, it.peer[nurbs], &it.how[nurbs]);
            it.wrong[1 + nurbs] = vp.wrong ? 1 : 0;
            std::printf("  %-7s %-30s %-6s volume %.4f (%+.1e), area %.4f (%+.1e)%s%s\n", nurbs ? "NURBS" : "analytic",
                        it.how[nurbs] == 1   ? "peer (by join)"
                        : it.how[nurbs] == 2 ? "peer (simple; join refused)"
                                             : "peer (refused both)",
                        vp.wrong ? "WRONG" : "right", vp.volume, vp.volume / row.volume - 1, vp.area,
                        vp.area / row.area - 1, vp.wrong ? ": " : "", vp.why.c_str());
        }
#endif
    }
    return all;
}

void BM_Ours(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[0], 1, [&](size_t) {
        RunOursAndFree(it.shell);
        return 0;
    });
}

#ifdef BRONT_HAVE_PEER
void BM_Peer(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[1], 1,
                   [&](size_t) { return RunPeer(it.peer[0], it.how[0] ? it.how[0] : 2, nullptr); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 21;
    if (argc > 1 && argv[1][0] != '-') {
        rounds = std::max(1, std::atoi(argv[1]));
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    bench::PinToFirstCore();
    Item* all = items();
    std::printf("\nqmoffset's shell path against the peer's offset shape; ms per call, median [quartiles] of %d "
                "alternated rounds; %s\n",
                rounds, bench::heap_note().c_str());
    std::printf("%-32s %-25s %-25s %-25s %-25s %8s %8s %5s %10s\n", "row", "ours, check off", "ours, check on",
                "peer, analytic", "peer, NURBS", "an/off", "nu/off", "goal", "wrong o/a/n");
    for (int i = 0; i < kRowCount; ++i) {
        Item& it = all[i];
        std::vector<bench::Side> sides = {{"ours, check off", [&it] { RunOursAndFree(it.shell); }, [] { kv_check_mode_off(); }},
                                          {"ours, check on", [&it] { RunOursAndFree(it.shell); }, [] { kv_check_mode_on(); }}};
#ifdef BRONT_HAVE_PEER
        for (int nurbs = 0; nurbs < 2; ++nurbs)
            if (it.wrong[1 + nurbs] >= 0 && it.how[nurbs] != 0)
                sides.push_back({nurbs ? "peer, NURBS" : "peer, analytic",
                                 [&it, nurbs] { RunPeer(it.peer[nurbs], it.how[nurbs], nullptr); }});
#endif
        const auto t = bench::alternate(rounds, sides);
        std::printf("%-32s %-25s %-25s", kRows[i].name, bench::spread_text(t[0]).c_str(), bench::spread_text(t[1]).c_str());
        for (size_t k = 2; k < 4; ++k) std::printf(" %-25s", k < t.size() ? bench::spread_text(t[k]).c_str() : "-");
        double worst = 0;
        for (size_t k = 2; k < 4; ++k) {
            const double ratio = k < t.size() && t[0].median > 0 ? t[k].median / t[0].median : 0;
            if (k < t.size()) worst = worst == 0 ? ratio : std::min(worst, ratio);
            std::printf(" %7.2fx", ratio);
        }
        std::printf(" %5s %4d/%d/%d\n", t.size() < 3 ? "-" : worst >= 2 ? "met" : "MISSED", it.wrong[0], it.wrong[1],
                    it.wrong[2]);
    }
    std::printf("goal: peer / ours at least 2x on both inputs; no wrong answer of ours where the peer has none\n\n");
    kv_check_mode_off();  // the rows below: as the program sets the kernel
    plat::SetProgramHeap();
    for (int64_t a = 0; a < kRowCount; ++a) {
        benchmark::RegisterBenchmark("ours", BM_Ours)->Arg(a)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark("peer", BM_Peer)->Arg(a)->Unit(benchmark::kMillisecond);
#endif
    }
    return bench::run_main(argc, argv);
}
