// kv_alloc.cpp: the kernel's heap access (the C run time's allocator).
#include "kv/object/kv_alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

long g_fail_at = 0;  // the allocation that fails, counted from the arming; 0 none
long g_count = 0;    // allocations since the arming

}  // namespace

void kv_alloc_fail_at(long n)
{
    g_fail_at = n > 0 ? n : 0;
    g_count = 0;
}

long kv_alloc_count()
{
    return g_count;
}

void* kv_alloc(size_t bytes)
{
    if (bytes == 0) return nullptr;
    if (++g_count == g_fail_at) return nullptr;
    return std::malloc(bytes);
}

void* kv_alloc_array(size_t count, size_t size)
{
    if (count == 0 || size == 0 || count > SIZE_MAX / size) return nullptr;
    return kv_alloc(count * size);
}

void* kv_alloc_zero(size_t count, size_t size)
{
    void* p = kv_alloc_array(count, size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

void kv_release(const void* block)
{
    std::free(const_cast<void*>(block));
}
