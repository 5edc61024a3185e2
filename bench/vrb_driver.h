// vrb_driver.h - one blend route from a picked edge against the peer's
// fillet on the fixtures of vrb_fixtures.h: the agreement table first
// (every side judged by the closed forms), then medians of alternated
// rounds, then the Google Benchmark rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "headless_program.h"
#include "interleave.h"
#include "kv/object/base/kv_init.h"
#include "vrb_fixtures.h"

namespace vrbfix {

// What differs between the benchmarks that share this driver. run serves both the judging and the
// timing, and its surface is dropped by the driver after each call. boundaries is called on
// whatever run returned, so it must accept null; an empty list of pieces is then judged as no
// blend.
struct Route {
    const char* title;  // heads the timing table
    // The blend surface (the caller's) or null.
    std::function<KV_SURFACE*(const Ours&, const Row&)> run;
    // The surface's boundaries that should lie on the faces.
    std::function<std::vector<std::vector<P3>>(KV_SURFACE*, const Row&)> boundaries;
};

struct Item {
    Ours ours;
    // Ours counts as wrong until judged. A -1 left in the peer's places also tells RunBench that
    // there is no ratio to print.
    int wrong[3] = {1, -1, -1};  // ours, peer NURBS, peer analytic (-1 not run)
#ifdef BRONT_HAVE_PEER
    Peer peer;
#endif
};

// One timed unit of our side: it includes freeing the surface, and a null result passes through
// Drop harmlessly.
inline void RunOnce(const Route& route, const Item& it, const Row& row)
{
    KV_SURFACE* s = route.run(it.ours, row);
    Drop(&s);
}

// The fixtures made and every side judged, once.
inline Item* Items(const Route& route)
{
    // Static because the registered benchmarks keep references to the elements. The first call's
    // route decides the verdicts; a later call returns the same table whatever route it is given.
    static Item all[kRowCount];
    static bool made = false;
    if (made) return all;
    made = true;
    kv_init();
    std::printf("Agreement (boundaries judged by the closed forms, wrong beyond %.2f):\n", kTol);
    for (int i = 0; i < kRowCount; ++i) {
        const Row& row = kRows[i];
        Item& it = all[i];
        std::printf("%s\n", row.name);
        MakeOurs(row.shape, &it.ours);
        KV_SURFACE* srf = route.run(it.ours, row);
        // The boundaries are read from the surface, so this has to come before the Drop.
        const Verdict vo = Judge(row, route.boundaries(srf, row));
        Drop(&srf);
        PrintVerdict("ours", vo);
        it.wrong[0] = vo.wrong ? 1 : 0;
#ifdef BRONT_HAVE_PEER
        MakePeer(row.shape, &it.peer);
        for (int k = 0; k < 2; ++k) {
            std::vector<std::vector<P3>> pieces;
            const bool ok = RunPeer(it.peer, k, row, &pieces);
            Verdict vp = Judge(row, pieces);
            // A refusal overrides the verdict, since RunPeer can fail after it has already stored
            // some pieces.
            if (!ok) vp.wrong = true, vp.why = "refused";
            PrintVerdict(k == 0 ? "peer (NURBS)" : "peer (analytic)", vp);
            it.wrong[1 + k] = vp.wrong ? 1 : 0;
        }
#endif
    }
    return all;
}

// Usage of the program: [rounds] [benchmark flags] (rounds default 15).
inline int RunBench(int argc, char** argv, const Route& route)
{
    int rounds = 15;
    // A leading dash means a benchmark flag, so the rounds keep their default. Otherwise the count
    // is cut out and the flags move down one: "20 --x" leaves "--x" as argv[1]. Text that is no
    // number gives 0, raised to 1.
    if (argc > 1 && argv[1][0] != '-') {
        rounds = std::max(1, std::atoi(argv[1]));
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    bench::PinToFirstCore();
    Item* all = Items(route);
    std::printf("\n%s against the peer's fillet; medians of %d alternated rounds (ms)\n", route.title, rounds);
    std::printf("%-36s %9s %11s %13s %9s %7s %11s\n", "row", "ours", "peer NURBS", "peer analytic", "ratio", "goal",
                "wrong o/n/a");
    for (int i = 0; i < kRowCount; ++i) {
        const Item& it = all[i];
        std::function<void()> peer[2] = {[] {}, [] {}};
#ifdef BRONT_HAVE_PEER
        // No pieces are asked for, which keeps the sampling of the boundaries out of the peer's
        // time.
        for (int k = 0; k < 2; ++k) peer[k] = [&it, k, i] { RunPeer(it.peer, k, kRows[i], nullptr); };
#endif
        const auto ours = [&] { RunOnce(route, it, kRows[i]); };
        const auto nurbs = bench::interleaved_ms(rounds, ours, peer[0]);
        const auto analytic = bench::interleaved_ms(rounds, ours, peer[1]);
        // Ours is timed once against each peer and the lower median is printed, but the ratio
        // stays within the NURBS pairing. With ours at 2.0 and 1.8 and the peer at 5.0, the row
        // shows 1.8 and 2.50x, not 2.78x.
        const double best = std::min(nurbs.first, analytic.first);
        const bool timed = it.wrong[1] >= 0;
        const double ratio = timed && nurbs.first > 0 ? nurbs.second / nurbs.first : 0;
        std::printf("%-36s %9.3f %11.3f %13.3f %8.2fx %7s %3d/%d/%d\n", kRows[i].name, best, nurbs.second,
                    analytic.second, ratio, !timed ? "-" : ratio >= 2 ? "met" : "MISSED", it.wrong[0], it.wrong[1],
                    it.wrong[2]);
    }
    std::printf("goal: peer (NURBS) / ours at least 2x; no wrong answer of ours where the peer has none\n\n");
    for (int i = 0; i < kRowCount; ++i) {
        const Item& it = all[i];
        // The body runs only inside run_main, after this loop has ended, so i is captured by
        // value; route lives until RunBench returns.
        benchmark::RegisterBenchmark("ours", [&route, &it, i](benchmark::State& state) {
            bench::run_set(state, kRows[i].name, it.wrong[0], 1, [&](size_t) {
                RunOnce(route, it, kRows[i]);
                return 0;
            });
        })->Arg(i)->Unit(benchmark::kMillisecond);
#ifdef BRONT_HAVE_PEER
        for (int k = 0; k < 2; ++k)
            benchmark::RegisterBenchmark(k == 0 ? "peer NURBS" : "peer analytic", [&it, i, k](benchmark::State& state) {
                bench::run_set(state, kRows[i].name, it.wrong[1 + k], 1,
                               [&](size_t) { return RunPeer(it.peer, k, kRows[i], nullptr); });
            })->Arg(i)->Unit(benchmark::kMillisecond);
#endif
    }
    return bench::run_main(argc, argv);
}

}  // namespace vrbfix
