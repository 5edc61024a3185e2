// gi_vrb_bench.cpp - the variable-radius blend as vrbe runs it once the
// radii are given (the spine from the picked edge's p-curve, the law, the
// half tubes' start angles, GI_VrbBlend's surface) against the peer's
// variable-radius edge fillet (BRepFilletAPI_MakeFillet: Add(r1, r2, E),
// Build), one row after another:
//   box:           the edge of a 10^3 box between its top and a side;
//   prism:         the 60-degree edge of an equilateral prism (side 10,
//                  length 10) between its bottom and a slanted side;
//   half cylinder: the top edge (a half circle) of a half cylinder r 5,
//                  h 10, between its cap and its curved side;
// each with the law r 1 -> 2 (0.5 -> 1 on the half cylinder) and, for the
// agreement, the constant law r 1 (0.5).  Our solids are the kernel's own
// closed shells (the box maker; a cap face extruded), every edge twinned;
// the peer's are its primitive makers' solids converted to NURBS (the
// ratio's side), the analytic ones timed beside.  The solids, the peer's
// fillet, the closed forms and the judge live in vrb_fixtures.h, shared
// with vrbfs's benchmark.
//
// The two blends differ by design: ours runs its rails at r(t) from the
// edge along each face with cubic sections between, the peer rolls a ball
// of radius r(t) (circular sections, its own law between the ends).  They
// agree where both are fixed by the radii: a ball of radius rho touches
// faces meeting at the interior angle a at rho / tan(a / 2) from the edge,
// so the peer is given r at 90 degrees and r tan 30 at 60 degrees.  The
// oracle, the benchmark's own closed forms of the faces and the edge,
// samples the blend's long boundaries (ours: the surface's first and last
// u iso-curves, 201 samples; the peer's: its fillet faces' edges lying on
// the faces, 201 samples each) and calls an answer wrong when
//   - there is no blend, or not one boundary on each face (every sample
//     within the coarse tolerance 0.01 of that face's closed form);
//   - a sample lies farther than 0.01 outside [r1, r2] from the edge;
//   - a constant-law row's samples are not all at r within 0.01;
//   - the boundaries' ends do not give r1 at one end of the edge and r2 at
//     the other, the same on both faces, within 0.01;
//   - the boundaries do not reach within 5 % of the edge's ends.
//
// Then, pinned to one core, each row's sides run alternately round after
// round (medians printed with the ratio peer NURBS / ours, goal 2x), and
// Google Benchmark times them registered interleaved: ours, the peer's
// NURBS fillet, the peer's analytic fillet, row by row; each label names
// the side's wrong answers.
//
// Usage: gi_vrb_bench [rounds] [benchmark flags]  (rounds default 15).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gi/gi_vrb.h"
#include "gi/gi_vrb_core.h"
#include "gi/gi_vrb_frame.h"
#include "headless_program.h"
#include "interleave.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "vrb_fixtures.h"

namespace {

using namespace vrbfix;

// vrbe from the edge on, the radii given at the edge's ends: the blend
// surface (the caller's) or null.
KV_SURFACE* RunOurs(const Ours& o, const Row& row)
{
    KV_TEDGE* te = o.te;
    if (!te) return nullptr;
    KV_TEDGE* twin = te->twin;
    KV_FACE* fa = kv_te_face(te);
    KV_FACE* fb = kv_te_face(twin);
    KV_SURFACE* A = fa ? fa->srf : nullptr;
    KV_SURFACE* B = fb ? fb->srf : nullptr;
    if (!A || !B || !te->pedge || !twin->pedge) return nullptr;
    KV_SPLINE* spine = kv_crv_to_bs(te->pedge);
    if (!spine) return nullptr;
    const int same = (te->revedge != 0) == (twin->revedge != 0) ? 1 : 0;
    double d[2], s[2], uvB[2][2];
    KV_SPLINE* law = nullptr;
    if (kv_domain(te, d) == 0) {
        GI_RADIUSPT pts[2] = {{d[0], row.r1}, {d[1], row.r2}};
        law = GI_BuildRadiusLaw(0, 2, pts);
        if (law) kv_bs_set_box(law);
    }
    KV_SURFACE* srf = nullptr;
    if (law && kv_domain(twin->pedge, s) == 0 && kv_eval1_0(same ? s[0] : s[1], twin->pedge, uvB[0]) >= 0 &&
        kv_eval1_0(same ? s[1] : s[0], twin->pedge, uvB[1]) >= 0) {
        double coarse = 0, degrees = 0, eps = 0;
        kv_get_tol_fine(&eps);
        kv_get_tol_coarse(&coarse);
        kv_get_angle_tol(&degrees);
        double angleA = 0, angleB = 0;
        if (GI_VrbStartAngles(spine, A, B, uvB, &angleA, &angleB) == 0) {
            if (same) angleB += kPi;
            GI_VrbBlend(A, B, 0, same, angleA, angleB, eps, 0.5 * coarse, 0.5 * degrees * kPi / 180, spine, law,
                        nullptr, nullptr, &srf);
        }
    }
    Drop(&spine);
    Drop(&law);
    return srf;
}

std::vector<std::vector<P3>> OurBoundaries(KV_SURFACE* srf)
{
    std::vector<std::vector<P3>> out;
    double d[4];
    if (!srf || kv_domain(srf, d) != 0) return out;
    for (double u : {d[0], d[2]}) {
        out.emplace_back();
        for (int k = 0; k <= 200; ++k) {
            P3 p;
            if (kv_eval2_0(u, d[1] + (d[3] - d[1]) * k / 200, srf, p.data()) >= 0) out.back().push_back(p);
        }
    }
    return out;
}

struct Item {
    Ours ours;
    int wrong[3] = {1, -1, -1};  // ours, peer NURBS, peer analytic (-1 not run)
#ifdef BRONT_HAVE_PEER
    Peer peer;
#endif
};

Item* items()
{
    static Item all[kRowCount];
    static bool made = false;
    if (made) return all;
    made = true;
    kv_init();
    GI_VrbDebugWord = 0;
    std::printf("Agreement (boundaries judged by the closed forms, wrong beyond %.2f):\n", kTol);
    for (int i = 0; i < kRowCount; ++i) {
        const Row& row = kRows[i];
        Item& it = all[i];
        std::printf("%s\n", row.name);
        MakeOurs(row.shape, &it.ours);
        KV_SURFACE* srf = RunOurs(it.ours, row);
        const Verdict vo = Judge(row, OurBoundaries(srf));
        Drop(&srf);
        PrintVerdict("ours", vo);
        it.wrong[0] = vo.wrong ? 1 : 0;
#ifdef BRONT_HAVE_PEER
        MakePeer(row.shape, &it.peer);
        for (int k = 0; k < 2; ++k) {
            std::vector<std::vector<P3>> pieces;
            const bool ok = RunPeer(it.peer, k, row, &pieces);
            Verdict vp = Judge(row, pieces);
            if (!ok) vp.wrong = true, vp.why = "refused";
            PrintVerdict(k == 0 ? "peer (NURBS)" : "peer (analytic)", vp);
            it.wrong[1 + k] = vp.wrong ? 1 : 0;
        }
#endif
    }
    return all;
}

void Ours1(const Item& it, const Row& row)
{
    KV_SURFACE* s = RunOurs(it.ours, row);
    Drop(&s);
}

void BM_Ours(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[0], 1, [&](size_t) {
        Ours1(it, kRows[i]);
        return 0;
    });
}

#ifdef BRONT_HAVE_PEER
void BM_PeerNurbs(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[1], 1, [&](size_t) { return RunPeer(it.peer, 0, kRows[i], nullptr); });
}

void BM_PeerAnalytic(benchmark::State& state)
{
    const int i = (int)state.range(0);
    const Item& it = items()[i];
    bench::run_set(state, kRows[i].name, it.wrong[2], 1, [&](size_t) { return RunPeer(it.peer, 1, kRows[i], nullptr); });
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    if (argc > 1 && argv[1][0] != '-') {
        rounds = std::max(1, std::atoi(argv[1]));
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    bench::PinToFirstCore();
    Item* all = items();
    std::printf("\nvrbe's blend against the peer's fillet; medians of %d alternated rounds (ms)\n", rounds);
    std::printf("%-36s %9s %11s %13s %9s %7s %11s\n", "row", "ours", "peer NURBS", "peer analytic", "ratio", "goal",
                "wrong o/n/a");
    for (int i = 0; i < kRowCount; ++i) {
        const Item& it = all[i];
        std::function<void()> peer[2] = {[] {}, [] {}};
#ifdef BRONT_HAVE_PEER
        for (int k = 0; k < 2; ++k) peer[k] = [&it, k, i] { RunPeer(it.peer, k, kRows[i], nullptr); };
#endif
        const auto nurbs = bench::interleaved_ms(rounds, [&] { Ours1(it, kRows[i]); }, peer[0]);
        const auto analytic = bench::interleaved_ms(rounds, [&] { Ours1(it, kRows[i]); }, peer[1]);
        const double ours = std::min(nurbs.first, analytic.first);
        const bool timed = it.wrong[1] >= 0;
        const double ratio = timed && nurbs.first > 0 ? nurbs.second / nurbs.first : 0;
        std::printf("%-36s %9.3f %11.3f %13.3f %8.2fx %7s %3d/%d/%d\n", kRows[i].name, ours, nurbs.second,
                    analytic.second, ratio, !timed ? "-" : ratio >= 2 ? "met" : "MISSED", it.wrong[0], it.wrong[1],
                    it.wrong[2]);
    }
    std::printf("goal: peer (NURBS) / ours at least 2x; no wrong answer of ours where the peer has none\n\n");
    std::vector<int64_t> args;
    for (int i = 0; i < kRowCount; ++i) args.push_back(i);
    for (int64_t a : args) {
        benchmark::RegisterBenchmark("ours", BM_Ours)->Arg(a)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
        benchmark::RegisterBenchmark("peer NURBS", BM_PeerNurbs)->Arg(a)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("peer analytic", BM_PeerAnalytic)->Arg(a)->Unit(benchmark::kMillisecond);
#endif
    }
    return bench::run_main(argc, argv);
}
