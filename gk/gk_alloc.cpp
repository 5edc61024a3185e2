// gk_alloc.cpp - the C run time's allocator behind a counter the failure
// sweep can arm.
#include "gk/gk_alloc.h"

#include <atomic>
#include <cstdlib>

namespace {

// Each thread counts its own calls, from the latest arming on: a thread
// that sees a newer arming than it counted for starts again from 0.
std::atomic<long> g_fail_at{0};   // the first call that fails, counted from the arming; 0 none
std::atomic<long> g_fail_run{1};  // how many calls in a row fail from there
std::atomic<unsigned> g_arming{0};
constinit thread_local long t_count = 0;  // allocations and resizes since the arming
constinit thread_local unsigned t_arming = 0;

long& count_now()
{
    const unsigned a = g_arming.load(std::memory_order_relaxed);
    if (t_arming != a) {
        t_arming = a;
        t_count = 0;
    }
    return t_count;
}

bool fails_now()
{
    const long n = ++count_now();
    const long at = g_fail_at.load(std::memory_order_relaxed);
    return at > 0 && n >= at && n < at + g_fail_run.load(std::memory_order_relaxed);
}

}  // namespace

void gk_alloc_fail_at(long n, long run)
{
    g_fail_at.store(n > 0 ? n : 0, std::memory_order_relaxed);
    g_fail_run.store(run > 0 ? run : 1, std::memory_order_relaxed);
    // Every thread's count, this one's too, starts again at its next call.
    g_arming.fetch_add(1, std::memory_order_relaxed);
}

long gk_alloc_count()
{
    return count_now();
}

void* gk_alloc(std::size_t bytes)
{
    if (fails_now()) return nullptr;
    return std::malloc(bytes);
}

void* gk_alloc_zero(std::size_t count, std::size_t size)
{
    if (fails_now()) return nullptr;
    return std::calloc(count, size);
}

void* gk_realloc(void* block, std::size_t bytes)
{
    if (fails_now()) return nullptr;
    return std::realloc(block, bytes);
}

void gk_free(void* block)
{
    std::free(block);
}
