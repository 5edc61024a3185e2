// interleave.h - the harness shared by the benchmarks that time this
// kernel against the peer in one run: both sides registered alternately,
// set loops labelled with their wrong-answer counts, and ratios from the
// medians of alternated timed runs.  Header only; each benchmark is one
// translation unit.
//
// Alternated timing (interleaved_ms, interleaved, alternate): every side
// runs in a process of its own, forked from the benchmark once its
// fixtures are made, so that no side works in memory another side's calls
// left behind; the samples of the sides still alternate round by round
// (one process runs at a time), so that a busy machine slows all of them
// alike.  Each process first sets the program's heap (plat::SetProgramHeap,
// the settings the running program makes at start-up), whichever side it
// times.  A sample is as many calls as last at least min_ms together (one
// call of a few hundred microseconds between the other side's calls runs
// in caches and pages the other side took), its time divided by the calls.
// Where the benchmark runs threads of its own (the program's workers on an
// unpinned run), or fork fails, the sides alternate in this process
// instead (timed_in_process() tells which).
#pragma once

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kv/object/base/kv_init.h"
#include "platform/sysmem.h"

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

// The shortest sample, in milliseconds, unless one call takes longer.
constexpr double kMinSampleMs = 20;
// At most this many calls make a sample (an empty side would never fill one).
constexpr int kMaxSampleCalls = 10000;

// One side's milliseconds per call over the rounds: the median and the
// quartiles, the calls a sample made, and whether every sample came back.
struct Spread {
    double median = 0, q1 = 0, q3 = 0;
    int calls = 1;
    bool ok = true;
};

inline Spread spread_of(std::vector<double> v, int calls)
{
    Spread s;
    s.calls = calls;
    if (v.empty()) {
        s.ok = false;
        return s;
    }
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = v[n / 2];
    s.q1 = v[(n - 1) / 4];
    s.q3 = v[(3 * (n - 1) + 3) / 4];
    return s;
}

// "1.234 [1.200-1.301]": the median and the quartiles.
inline std::string spread_text(const Spread& s, int precision = 3)
{
    if (!s.ok) return "failed";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*f [%.*f-%.*f]", precision, s.median, precision, s.q1, precision,
                  s.q3);
    return buf;
}

// One side of an alternated timing: a call, and what the side's process
// sets before its first call (the kernel's check mode, say).
struct Side {
    std::string name;
    std::function<void()> call;
    std::function<void()> enter = {};
};

// BRONT_BENCH_HEAP=default leaves the allocator's own settings in every
// side's process, to show what the program's settings are worth.
inline bool program_heap()
{
    const char* e = std::getenv("BRONT_BENCH_HEAP");
    return !(e && std::string(e) == "default");
}

// The program's heap settings, for the line the tables print above them.
inline std::string heap_note()
{
    if (!program_heap()) return "heap: the allocator's defaults in every side's process (BRONT_BENCH_HEAP=default)";
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "heap: the program's settings in every side's process (trim above %zu MiB, top pad %zu MiB, "
                  "maps from %zu MiB)",
                  plat::kHeapKeepBytes >> 20, plat::kHeapPadBytes >> 20, plat::kHeapMapBytes >> 20);
    return buf;
}

namespace detail {

inline double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Calls per sample: one call (the first, which also warms the side up),
// and when it is short a second to measure.
inline int calibrate(const std::function<void()>& f, double min_ms)
{
    auto start = std::chrono::steady_clock::now();
    f();
    double t = ms_since(start);
    if (t >= min_ms) return 1;
    start = std::chrono::steady_clock::now();
    f();
    t = ms_since(start);
    if (!(t > 0)) return kMaxSampleCalls;
    return static_cast<int>(std::clamp(std::ceil(min_ms / t), 1.0, static_cast<double>(kMaxSampleCalls)));
}

// Milliseconds per call of a sample of n calls.
inline double sample(const std::function<void()>& f, int n)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    return ms_since(start) / n;
}

// Only a process of one thread forks safely (the others' locks and work
// would not come along).
inline bool one_thread()
{
    DIR* d = opendir("/proc/self/task");
    if (!d) return false;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n == 1;
}

inline bool& in_process_flag()
{
    static bool flag = false;
    return flag;
}

inline bool put_all(int fd, const void* p, size_t n)
{
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t w = write(fd, c, n);
        if (w <= 0) return false;
        c += w, n -= static_cast<size_t>(w);
    }
    return true;
}

inline bool get_all(int fd, void* p, size_t n)
{
    char* c = static_cast<char*>(p);
    while (n > 0) {
        const ssize_t r = read(fd, c, n);
        if (r <= 0) return false;
        c += r, n -= static_cast<size_t>(r);
    }
    return true;
}

// A side's own process: 'c' calibrates (answers the calls per sample), 's'
// times a sample (answers ms per call), 'q' ends it.
struct Worker {
    pid_t pid = -1;
    int to = -1, from = -1;
    int calls = 1;
};

[[noreturn]] inline void serve(const Side& s, int in, int out, double min_ms)
{
    if (program_heap()) plat::SetProgramHeap();
    if (s.enter) s.enter();
    int calls = 1;
    for (;;) {
        char cmd = 'q';
        if (!get_all(in, &cmd, 1) || cmd == 'q') _exit(0);
        if (cmd == 'c') {
            calls = calibrate(s.call, min_ms);
            if (!put_all(out, &calls, sizeof calls)) _exit(1);
        } else {
            const double ms = sample(s.call, calls);
            if (!put_all(out, &ms, sizeof ms)) _exit(1);
        }
    }
}

inline bool start(const Side& s, Worker* w, double min_ms)
{
    int down[2], up[2];
    if (pipe(down) != 0) return false;
    if (pipe(up) != 0) {
        close(down[0]), close(down[1]);
        return false;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(down[0]), close(down[1]), close(up[0]), close(up[1]);
        return false;
    }
    if (pid == 0) {
        close(down[1]), close(up[0]);
        serve(s, down[0], up[1], min_ms);
    }
    close(down[0]), close(up[1]);
    w->pid = pid, w->to = down[1], w->from = up[0];
    return true;
}

inline void stop(Worker* w)
{
    if (w->pid < 0) return;
    const char q = 'q';
    put_all(w->to, &q, 1);
    close(w->to), close(w->from);
    int status = 0;
    waitpid(w->pid, &status, 0);
    w->pid = -1;
}

}  // namespace detail

// Whether the last alternated timing ran its sides in this process.
inline bool timed_in_process()
{
    return detail::in_process_flag();
}

// The sides timed alternately for `rounds` rounds, each in its own process
// (see above); the order of the sides turns every round.  A side whose
// process ends early comes back not ok.
inline std::vector<Spread> alternate(int rounds, const std::vector<Side>& sides, double min_ms = kMinSampleMs)
{
    const size_t n = sides.size();
    std::vector<std::vector<double>> t(n);
    std::vector<int> calls(n, 1);
    std::vector<detail::Worker> w(n);
    bool forked = detail::one_thread();
    for (size_t i = 0; i < n && forked; ++i) forked = detail::start(sides[i], &w[i], min_ms);
    detail::in_process_flag() = !forked;
    if (!forked) {
        for (detail::Worker& x : w) detail::stop(&x);
        if (program_heap()) plat::SetProgramHeap();
        for (size_t i = 0; i < n; ++i) {
            if (sides[i].enter) sides[i].enter();
            calls[i] = detail::calibrate(sides[i].call, min_ms);
        }
        for (int r = 0; r < rounds; ++r)
            for (size_t k = 0; k < n; ++k) {
                const size_t i = (k + static_cast<size_t>(r)) % n;
                if (sides[i].enter) sides[i].enter();
                t[i].push_back(detail::sample(sides[i].call, calls[i]));
            }
    } else {
        std::vector<bool> alive(n, true);
        for (size_t i = 0; i < n; ++i) {
            const char c = 'c';
            alive[i] = detail::put_all(w[i].to, &c, 1) && detail::get_all(w[i].from, &calls[i], sizeof(int));
        }
        for (int r = 0; r < rounds; ++r)
            for (size_t k = 0; k < n; ++k) {
                const size_t i = (k + static_cast<size_t>(r)) % n;
                if (!alive[i]) continue;
                const char s = 's';
                double ms = 0;
                alive[i] = detail::put_all(w[i].to, &s, 1) && detail::get_all(w[i].from, &ms, sizeof ms);
                if (alive[i]) t[i].push_back(ms);
            }
        for (detail::Worker& x : w) detail::stop(&x);
        for (size_t i = 0; i < n; ++i)
            if (!alive[i]) t[i].clear();
    }
    std::vector<Spread> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = spread_of(t[i], calls[i]);
    return out;
}

// Ours (a) and the peer's (b) alternately, each in its own process, ours
// with the kernel as the program sets it (the result check off): their
// spreads.  Both run once here first, so that what a call leaves in the
// benchmark's own variables is there afterwards.
template <class A, class B> std::pair<Spread, Spread> interleaved(int rounds, A&& a, B&& b)
{
    a();
    b();
    const std::vector<Spread> s =
        alternate(rounds, {Side{"ours", [&a] { a(); }, [] { kv_check_mode_off(); }}, Side{"peer", [&b] { b(); }}});
    return {s[0], s[1]};
}

// Runs ours, a(), and the peer's, b(), alternately `rounds` times (see
// interleaved); the medians in milliseconds per call.
template <class A, class B> std::pair<double, double> interleaved_ms(int rounds, A&& a, B&& b)
{
    const auto s = interleaved(rounds, a, b);
    return {s.first.median, s.second.median};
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
