// dwg_alloc.cpp - the reader's heap access.
#include "files/dwg/dwg_alloc.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

long g_dwg_fail_at = 0;  // the allocation that fails, counted from the arming; 0 none
long g_dwg_count = 0;    // allocations since the arming

}  // namespace

void DwgAllocFailAt(long n)
{
    g_dwg_fail_at = n > 0 ? n : 0;
    g_dwg_count = 0;
}

long DwgAllocCount()
{
    return g_dwg_count;
}

void* DwgAlloc(size_t bytes)
{
    if (bytes == 0) return nullptr;
    if (++g_dwg_count == g_dwg_fail_at) return nullptr;
    return std::calloc(1, bytes);
}

void* DwgAllocRaw(size_t bytes)
{
    if (bytes == 0) return nullptr;
    if (++g_dwg_count == g_dwg_fail_at) return nullptr;
    return std::malloc(bytes);
}

void* DwgAllocPages(size_t bytes)
{
    constexpr size_t kLargePage = size_t{2} << 20;
    if (bytes < kLargePage) return DwgAllocRaw(bytes);
    if (++g_dwg_count == g_dwg_fail_at) return nullptr;
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, rounded);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void DwgFree(void* block)
{
    std::free(block);
}
