// kv_alloc.h: the kernel's allocate and free pair.  Every kernel object,
// link, box and array comes from kv_alloc (or from an object's node block)
// and goes back through kv_free.
#pragma once

#include <cstddef>
#include <cstdint>

// A heap block of `bytes` bytes, or null (also for 0 bytes).
void* kv_alloc(size_t bytes);

// An array of count elements of size bytes each, or null when the product
// overflows or the heap is exhausted.
void* kv_alloc_array(size_t count, size_t size);

// Like kv_alloc_array, the block set to zero bytes.
void* kv_alloc_zero(size_t count, size_t size);

// Returns a block to the heap (null is ignored).  An item of a node block
// (below) is counted off its block instead.
void kv_release(const void* block);

// Test hook for the allocation-failure sweep: the n-th allocation from now
// on fails (returns null) and the ones after it succeed again; 0 disarms.
// kv_alloc_count gives the allocations made since the last arming.  Every
// thread counts its own allocations from the latest arming on.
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

// ---------------------------------------------------------------------------
// Node blocks.  An object's many small records (spline and surface nodes,
// their control points and knot cells, point chains) are cut from a few
// blocks instead of one heap call each.  An item never moves and is freed
// like any kernel allocation (kv_free); a block goes back to the heap when
// its last item is freed and no builder holds it, so an object's delete,
// which frees its items, frees its blocks, and items handed to another
// object keep their block alive.  A block is used by one thread at a time.

struct KV_BLOCK;

// Space `count` items of `bytes` each take in a block; add these up for
// kv_block_new.
size_t kv_block_bytes(size_t count, size_t bytes);

// A block with room for `bytes` (see kv_block_bytes), held by the caller
// until kv_block_done; null when the heap fails.
KV_BLOCK* kv_block_new(size_t bytes);

// An item of `bytes` zero bytes cut from blk; from the heap (kv_alloc_zero)
// when blk is null or has no room left.  Null when the heap fails.
void* kv_block_alloc(KV_BLOCK* blk, size_t bytes);

// The same for an item whose every byte the caller writes at once: left
// as the heap gave it (kv_alloc when blk is null or full).
void* kv_block_alloc_raw(KV_BLOCK* blk, size_t bytes);

// The block an item was cut from; null for a heap allocation or null item.
KV_BLOCK* kv_block_of(const void* item);

// Ends the caller's hold on the block (the block is freed now when none of
// its items is live) and clears the pointer.
void kv_block_done(KV_BLOCK** blk);

// Items of the block not yet freed (for checks and tests).
int kv_block_live(const KV_BLOCK* blk);

// Releasing the many items of one list together: the items that lie in the
// block of the run's first item are told apart by their address, never
// read, and counted off the block once when the run ends (the block is
// freed then when none of its items is live and no builder holds it); any
// other item is released at once (kv_release).  Between start and end the
// block may only lose items through the run.
struct KV_RELEASE_RUN {
    KV_BLOCK* blk;    // null: every item is released at once
    const char* lo;   // the block's items lie in [lo, hi)
    const char* hi;
    int32_t count;    // items of blk released so far
};
void kv_release_run_start(KV_RELEASE_RUN* run, const void* first);
inline void kv_release_in_run(KV_RELEASE_RUN* run, const void* item)
{
    const char* p = static_cast<const char*>(item);
    if (run->blk && p >= run->lo && p < run->hi)
        ++run->count;
    else
        kv_release(item);
}
void kv_release_run_end(KV_RELEASE_RUN* run);
