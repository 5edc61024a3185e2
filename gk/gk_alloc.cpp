// gk_alloc.cpp - the C run time's allocator behind a counter the failure
// sweep can arm.
#include "gk/gk_alloc.h"

#include <cstdlib>

namespace {

long g_fail_at = 0;  // the first call that fails, counted from the arming; 0 none
long g_fail_run = 1; // how many calls in a row fail from there
long g_count = 0;    // allocations and resizes since the arming

bool fails_now()
{
    ++g_count;
    return g_fail_at > 0 && g_count >= g_fail_at && g_count < g_fail_at + g_fail_run;
}

}  // namespace

void gk_alloc_fail_at(long n, long run)
{
    g_fail_at = n > 0 ? n : 0;
    g_fail_run = run > 0 ? run : 1;
    g_count = 0;
}

long gk_alloc_count()
{
    return g_count;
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
