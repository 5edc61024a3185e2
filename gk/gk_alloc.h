// gk_alloc.h - the one way GK takes memory from the heap and gives it back.
// The blocks are the C run time's own, so a caller may free what GK hands
// out with free(), as the records' comments promise.
#pragma once

#include <cstddef>

// Each routine behaves exactly like its C run-time namesake (malloc,
// calloc, realloc, free), including for 0 bytes.

// A block of `bytes` bytes, or null when the heap fails.
void* gk_alloc(std::size_t bytes);

// `count` elements of `size` bytes set to zero, or null when the product
// overflows or the heap fails.
void* gk_alloc_zero(std::size_t count, std::size_t size);

// Resizes block to `bytes` bytes: null when the heap fails, and block is
// then left as it was.
void* gk_realloc(void* block, std::size_t bytes);

// Returns a block to the heap; null is ignored.
void gk_free(void* block);

// Test hook for the allocation-failure sweep: the n-th allocation or resize
// from now on fails (and the run - 1 after it, for fall-backs that try
// again) and the ones after them succeed again; 0 disarms.
// gk_alloc_count gives the allocations and resizes made since the arming.
// Every thread counts its own calls from the latest arming on.
void gk_alloc_fail_at(long n, long run = 1);
long gk_alloc_count();
