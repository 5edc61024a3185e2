// side_process.h - each side of a comparison timed in a process of its own:
// a child forked once the fixtures are built runs one side's call on each
// request from the parent and answers with its time, so that the two sides
// still alternate round after round but no longer share a heap (what one
// side frees, keeps or hands back to the system costs the other nothing).
// The children are copies of the parent when forked: they see its fixtures
// and globals as they were then.  Header only.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "interleave.h"

namespace bench {

class SideProcess {
public:
    // Forks the child that runs fn; when the fork fails fn runs in this
    // process (apart() then says so).
    explicit SideProcess(std::function<void()> fn) : fn_(std::move(fn))
    {
        int down[2], up[2];
        if (pipe(down) != 0) return;
        if (pipe(up) != 0) {
            close(down[0]);
            close(down[1]);
            return;
        }
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ < 0) {
            for (int fd : {down[0], down[1], up[0], up[1]}) close(fd);
            return;
        }
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            char c = 0;
            while (read(down[0], &c, 1) == 1 && c == 1) {
                const double ms = time_one();
                if (write(up[1], &ms, sizeof ms) != sizeof ms) break;
            }
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    SideProcess(const SideProcess&) = delete;
    SideProcess& operator=(const SideProcess&) = delete;
    ~SideProcess()
    {
        if (pid_ <= 0) return;
        const char stop = 0;
        if (write(to_, &stop, 1) != 1) {}
        close(to_);
        close(from_);
        waitpid(pid_, nullptr, 0);
    }

    bool apart() const { return pid_ > 0; }

    // One call's time in milliseconds (in the child when there is one).
    double run()
    {
        if (pid_ <= 0) return time_one();
        const char go = 1;
        double ms = -1;
        if (write(to_, &go, 1) != 1 || read(from_, &ms, sizeof ms) != sizeof ms) return -1;
        return ms;
    }

private:
    double time_one()
    {
        const auto start = std::chrono::steady_clock::now();
        fn_();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }

    std::function<void()> fn_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// A side's times: the median and the spread between the first and third
// quartiles, in milliseconds.
struct SideSpread {
    double median = 0, q1 = 0, q3 = 0;
};

inline SideSpread side_spread_of(std::vector<double> v)
{
    SideSpread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = v[n / 2];
    s.q1 = v[n / 4];
    s.q3 = v[(3 * n) / 4 < n ? (3 * n) / 4 : n - 1];
    return s;
}

// interleaved_ms with each side in a process of its own: `rounds` calls
// of a() and b() alternately, each side's median and quartiles.
inline std::pair<SideSpread, SideSpread> interleaved_apart(int rounds, std::function<void()> a,
                                                           std::function<void()> b)
{
    SideProcess pa(std::move(a)), pb(std::move(b));
    std::vector<double> t[2];
    for (int r = 0; r < rounds; ++r) {
        t[0].push_back(pa.run());
        t[1].push_back(pb.run());
    }
    return {side_spread_of(t[0]), side_spread_of(t[1])};
}

}  // namespace bench
