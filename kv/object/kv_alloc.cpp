// kv_alloc.cpp: the kernel's heap access (the C run time's allocator).
#include "kv/object/kv_alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

void* kv_alloc(size_t bytes)
{
    if (bytes == 0) return nullptr;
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
