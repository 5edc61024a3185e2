// workers.cpp - the worker threads.
//
// A round is a generation number: the workers sleep until it changes, run
// their part and count down; the last one wakes the caller, if it sleeps.
// The mutex orders everything a round's job writes before FinishWork
// returns, and everything the caller wrote before StartWork before the
// job reads it.
#include "core/workers.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxWorkers = 4;
constexpr int kNice = 5;

int CpuWorkers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    const int cpus = CPU_COUNT(&set);
    return cpus <= 1 ? 0 : cpus - 1 < kMaxWorkers ? cpus - 1 : kMaxWorkers;
}

struct Pool {
    std::mutex mutex;
    std::condition_variable start;  // a round began, or the threads stop
    std::condition_variable done;   // the round's last part returned
    std::vector<std::thread> threads;
    unsigned round = 0;
    int running = 0;  // parts of the current round not yet returned
    bool stop = false;
    WORKFN job = nullptr;
    void* data = nullptr;
    int wanted = -1;  // workers set by the hook, or -1: from the CPUs

    // A thread started after round `seen` runs the rounds after it.
    void Run(int part, unsigned seen)
    {
        // Below the thread that hands out the work: on a busy machine a
        // worker gives way to it rather than the other way round.
        setpriority(PRIO_PROCESS, (id_t)gettid(), kNice);
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            start.wait(lock, [&] { return stop || round != seen; });
            if (stop) return;
            seen = round;
            WORKFN fn = job;
            void* arg = data;
            lock.unlock();
            fn(part, arg);
            lock.lock();
            if (--running == 0) done.notify_one();
        }
    }

    int Count() { return wanted >= 0 ? wanted : CpuWorkers(); }

    void Finish()
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return running == 0; });
    }

    void Stop()
    {
        Finish();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        start.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
        stop = false;
    }

    ~Pool() { Stop(); }
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

}  // namespace

int WorkerThreads()
{
    return ThePool().Count();
}

int SetWorkerThreads(int n)
{
    Pool& p = ThePool();
    const int before = p.wanted;
    p.Stop();
    p.wanted = n < 0 ? -1 : n;
    return before;
}

int ReadyWorkers()
{
    Pool& p = ThePool();
    p.Finish();
    const int n = p.Count();
    if ((int)p.threads.size() != n) {
        p.Stop();
        try {
            const unsigned seen = p.round;
            for (int i = 0; i < n; ++i) p.threads.emplace_back([&p, i, seen] { p.Run(i, seen); });
        } catch (const std::system_error&) {
            // No more threads to be had: those started do the work.
        }
    }
    return (int)p.threads.size();
}

int StartWork(WORKFN job, void* data)
{
    Pool& p = ThePool();
    p.Finish();
    const int n = (int)p.threads.size();
    if (n == 0 || !job) return 0;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.job = job;
        p.data = data;
        p.running = n;
        ++p.round;
    }
    p.start.notify_all();
    return 1;
}

void FinishWork()
{
    ThePool().Finish();
}

bool WorkRunning()
{
    Pool& p = ThePool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.running != 0;
}

void StopWorkerThreads()
{
    ThePool().Stop();
}

unsigned WorkRoundsStarted()
{
    Pool& p = ThePool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.round;
}
