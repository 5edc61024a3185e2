// kv_alloc.h: the kernel's allocate and free pair.  Every kernel object,
// link, box and array comes from kv_alloc and goes back through kv_free.
#pragma once

#include <cstddef>

// A heap block of `bytes` bytes, or null (also for 0 bytes).
void* kv_alloc(size_t bytes);

// An array of count elements of size bytes each, or null when the product
// overflows or the heap is exhausted.
void* kv_alloc_array(size_t count, size_t size);

// Like kv_alloc_array, the block set to zero bytes.
void* kv_alloc_zero(size_t count, size_t size);

// Returns a block to the heap (null is ignored).
void kv_release(const void* block);

// Test hook for the allocation-failure sweep: the n-th allocation from now
// on fails (returns null) and the ones after it succeed again; 0 disarms.
// kv_alloc_count gives the allocations made since the last arming.
void kv_alloc_fail_at(long n);
long kv_alloc_count();

// kv_free(&p, bytes): frees *p and sets *p to null; nothing when p or *p is
// null.  The byte count documents what is freed and is otherwise ignored.
template <class T> inline void kv_free(T** p, size_t)
{
    if (!p || !*p) return;
    kv_release(static_cast<const void*>(*p));
    *p = nullptr;
}
