// dwg_alloc.cpp - the reader's heap access.
#include "files/dwg/dwg_alloc.h"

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

void DwgFree(void* block)
{
    std::free(block);
}
