// The worker threads: how many the CPUs allow, rounds that run every part
// once and are seen whole after FinishWork, no round without workers, and
// threads that are gone once stopped.
#include "core/workers.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace workers_test {

namespace {

// Threads of the process now.
int Threads()
{
    int n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task");
         it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

// The thread count once it has come to want, or what it still is after two
// seconds: a joined thread can stay listed for a moment, its task being
// released after the join has already returned.
int ThreadsSettled(int want)
{
    int n = Threads();
    for (int i = 0; i < 2000 && n != want; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = Threads();
    }
    return n;
}

// The thread count once it holds still for 20 ms (threads of earlier tests
// may still be on their way out), at most two seconds.
int StableThreads()
{
    int n = Threads();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int m = Threads();
        if (m == n) break;
        n = m;
    }
    return n;
}

// Each test starts from the number the CPUs give, whatever a test before
// set, and puts that setting back.
class Workers : public ::testing::Test {
protected:
    void SetUp() override { was_ = SetWorkerThreads(-1); }
    void TearDown() override
    {
        SetWorkerThreads(was_);
        StopWorkerThreads();
    }
    int was_ = -1;
};

// One fewer than the CPUs the process may run on, at most 4; none on one.
TEST_F(Workers, CountFollowsTheCpusAllowed)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    const struct {
        int allowed, workers;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {5, 4}, {8, 4}};
    for (const auto& c : cases) {
        if (c.allowed > (int)cpus.size()) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int i = 0; i < c.allowed; ++i) CPU_SET(cpus[(size_t)i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(WorkerThreads(), c.workers) << c.allowed << " CPUs";
        if (c.allowed == 1) {
            EXPECT_EQ(ReadyWorkers(), 0);
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// The setting SetWorkerThreads answers, given back, puts the pool as it
// was: a count taken from the CPUs follows them again, a set one stays.
TEST_F(Workers, TheSettingGivenBackPutsThePoolAsItWas)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &all)) first = c;
    ASSERT_GE(first, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // From the CPUs: -1 comes back, and with it the count follows them.
    EXPECT_EQ(SetWorkerThreads(2), -1);
    EXPECT_EQ(WorkerThreads(), 2);
    EXPECT_EQ(SetWorkerThreads(-1), 2);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(WorkerThreads(), 0) << "one CPU, no workers";
    EXPECT_EQ(SetWorkerThreads(3), -1);
    EXPECT_EQ(WorkerThreads(), 3) << "a set count whatever the CPUs";
    // A set count comes back as itself.
    EXPECT_EQ(SetWorkerThreads(-1), 3);
    EXPECT_EQ(WorkerThreads(), 0);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

struct Round {
    std::vector<int> calls;   // per part
    std::vector<long> sums;   // per part: what it wrote
    int round = 0;
};

void Job(int part, void* data)
{
    auto* r = static_cast<Round*>(data);
    ++r->calls[(size_t)part];
    long s = 0;
    for (int i = 0; i <= 1000 * (part + 1); ++i) s += i + r->round;
    r->sums[(size_t)part] = s;
}

// Many rounds, the caller busy between start and finish: each part runs
// once a round and what it wrote is there after FinishWork.
TEST_F(Workers, EachRoundRunsEveryPartOnceAndIsSeenWhole)
{
    for (int n : {1, 3}) {
        SetWorkerThreads(n);
        ASSERT_EQ(ReadyWorkers(), n);
        Round r;
        r.calls.assign((size_t)n, 0);
        r.sums.assign((size_t)n, 0);
        for (r.round = 0; r.round < 200; ++r.round) {
            ASSERT_EQ(StartWork(Job, &r), 1);
            volatile long busy = 0;
            for (int i = 0; i < 100 * (r.round % 7); ++i) busy = busy + i;
            FinishWork();
            EXPECT_FALSE(WorkRunning());
            for (int p = 0; p < n; ++p) {
                const long m = 1000L * (p + 1);
                ASSERT_EQ(r.sums[(size_t)p], m * (m + 1) / 2 + (m + 1) * r.round) << p;
                ASSERT_EQ(r.calls[(size_t)p], r.round + 1) << p;
            }
        }
        // A round still running is finished by the next start.
        ASSERT_EQ(StartWork(Job, &r), 1);
        ASSERT_EQ(StartWork(Job, &r), 1);
        FinishWork();
        for (int p = 0; p < n; ++p) EXPECT_EQ(r.calls[(size_t)p], 202);
    }
}

// Without workers nothing runs: the caller does the work itself.
TEST_F(Workers, NoRoundWithoutWorkers)
{
    SetWorkerThreads(0);
    EXPECT_EQ(ReadyWorkers(), 0);
    static std::atomic<int> ran{0};
    ran = 0;
    EXPECT_EQ(StartWork([](int, void*) { ++ran; }, nullptr), 0);
    FinishWork();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(WorkRunning());
}

// Stopped threads are joined: the process has the threads it had before
// they started, and the next round starts them again.
TEST_F(Workers, StoppedThreadsAreGone)
{
    StopWorkerThreads();
    const int before = StableThreads();
    SetWorkerThreads(2);
    ASSERT_EQ(ReadyWorkers(), 2);
    EXPECT_EQ(Threads(), before + 2);
    StopWorkerThreads();
    EXPECT_EQ(ThreadsSettled(before), before);
    Round r;
    r.calls.assign(2, 0);
    r.sums.assign(2, 0);
    ASSERT_EQ(ReadyWorkers(), 2);
    ASSERT_EQ(StartWork(Job, &r), 1);
    FinishWork();
    EXPECT_EQ(r.calls, (std::vector<int>{1, 1}));
    StopWorkerThreads();
    EXPECT_EQ(ThreadsSettled(before), before);
}

}  // namespace

}  // namespace workers_test
