// interleave.h - the harness shared by the benchmarks that time this
// kernel against the peer in one run: both sides registered alternately,
// set loops labelled with their wrong-answer counts, and ratios from the
// medians of alternated timed runs.  Header only; each benchmark is one
// translation unit.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <utility>
#include <vector>

// The peer's side of a registration: its benchmark when the peer is built,
// else nothing to register.
#ifdef BRONT_HAVE_PEER
#define BENCH_PEER(fn) (fn)
#else
#define BENCH_PEER(fn) nullptr
#endif

namespace bench {

inline double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a() and b() alternately `rounds` times; the medians in milliseconds.
template <class A, class B> std::pair<double, double> interleaved_ms(int rounds, A&& a, B&& b)
{
    std::vector<double> t[2];
    for (int r = 0; r < rounds; ++r)
        for (int w = 0; w < 2; ++w) {
            const auto start = std::chrono::steady_clock::now();
            if (w == 0)
                a();
            else
                b();
            t[w].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    return {median(t[0]), median(t[1])};
}

// One timed pass calls fn(k) for every k < n; the label names the set and
// the side's wrong answers, items are the calls.
template <class F> void run_set(benchmark::State& state, const char* name, int wrong, std::size_t n, F&& fn)
{
    char label[128];
    std::snprintf(label, sizeof label, "%s, %d wrong answers", name, wrong);
    state.SetLabel(label);
    for (auto _ : state)
        for (std::size_t k = 0; k < n; ++k) benchmark::DoNotOptimize(fn(k));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

// Registers the kernel's and the peer's benchmark (pass BENCH_PEER(fn))
// alternately for every argument, `reps` times each: kernel, peer, kernel,
// peer.
template <class K, class P>
void register_interleaved(const char* kernel_name, K kernel, const char* peer_name, P peer,
                          const std::vector<int64_t>& args, int reps, benchmark::TimeUnit unit)
{
    for (int64_t arg : args)
        for (int rep = 0; rep < reps; ++rep) {
            benchmark::RegisterBenchmark(kernel_name, kernel)->Arg(arg)->Unit(unit);
            if constexpr (!std::is_null_pointer_v<P>) benchmark::RegisterBenchmark(peer_name, peer)->Arg(arg)->Unit(unit);
        }
}

inline int run_main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
