// kv_alloc.cpp: the kernel's heap access (the C run time's allocator) and
// the node blocks cut from it.
//
// Every allocation carries one word in front of it: null for a heap
// allocation, else the block it was cut from, so kv_release tells the two
// apart without being told.  Heap allocations keep the allocator's 16-byte
// alignment; block items are 8-byte aligned, which every record cut from a
// block needs at most.
#include "kv/object/base/kv_alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

struct KV_BLOCK {
    size_t cap;    // bytes of item space after the header
    size_t used;   // bytes handed out so far
    int32_t live;  // items handed out and not yet freed
    int32_t held;  // 1 while the builder that made the block fills it
};

namespace {

// Each thread counts its own allocations, from the latest arming on: a
// thread that sees a newer arming than it counted for starts again from 0.
std::atomic<long> g_fail_at{0};  // the allocation that fails, counted from the arming; 0 none
std::atomic<unsigned> g_arming{0};
constinit thread_local long t_count = 0;  // allocations since the arming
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

// Counts one allocation: whether it is the one that fails.
bool fails_now()
{
    return ++count_now() == g_fail_at.load(std::memory_order_relaxed);
}

constexpr size_t kHeapHead = 16;
constexpr size_t kItemHead = sizeof(void*);

KV_BLOCK*& tag_of(const void* item)
{
    return *reinterpret_cast<KV_BLOCK**>(static_cast<char*>(const_cast<void*>(item)) - kItemHead);
}

size_t round8(size_t bytes)
{
    return (bytes + 7) & ~static_cast<size_t>(7);
}

char* items_of(KV_BLOCK* blk)
{
    return reinterpret_cast<char*>(blk) + round8(sizeof(KV_BLOCK));
}

}  // namespace

void kv_alloc_fail_at(long n)
{
    g_fail_at.store(n > 0 ? n : 0, std::memory_order_relaxed);
    // Every thread's count, this one's too, starts again at its next call.
    g_arming.fetch_add(1, std::memory_order_relaxed);
}

long kv_alloc_count()
{
    return count_now();
}

void* kv_alloc(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - kHeapHead) return nullptr;
    if (fails_now()) return nullptr;
    char* raw = static_cast<char*>(std::malloc(bytes + kHeapHead));
    if (!raw) return nullptr;
    char* item = raw + kHeapHead;
    tag_of(item) = nullptr;
    return item;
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

void* kv_shrink(void* block, size_t bytes)
{
    if (!block || bytes == 0 || bytes > SIZE_MAX - kHeapHead || tag_of(block)) return block;
    char* raw = static_cast<char*>(block) - kHeapHead;
    char* cut = static_cast<char*>(std::realloc(raw, bytes + kHeapHead));
    return cut ? cut + kHeapHead : block;
}

void kv_release(const void* block)
{
    if (!block) return;
    KV_BLOCK* owner = tag_of(block);
    if (!owner) {
        std::free(static_cast<char*>(const_cast<void*>(block)) - kHeapHead);
        return;
    }
    if (--owner->live <= 0 && !owner->held) std::free(owner);
}

size_t kv_block_bytes(size_t count, size_t bytes)
{
    if (count == 0 || bytes == 0) return 0;
    const size_t one = kItemHead + round8(bytes);
    if (count > SIZE_MAX / one) return SIZE_MAX;
    return count * one;
}

KV_BLOCK* kv_block_new(size_t bytes)
{
    const size_t head = round8(sizeof(KV_BLOCK));
    if (bytes > SIZE_MAX - head) return nullptr;
    if (fails_now()) return nullptr;  // callers fall back to the heap
    KV_BLOCK* blk = static_cast<KV_BLOCK*>(std::malloc(head + bytes));
    if (!blk) return nullptr;
    blk->cap = bytes;
    blk->used = 0;
    blk->live = 0;
    blk->held = 1;
    return blk;
}

void* kv_block_alloc_raw(KV_BLOCK* blk, size_t bytes)
{
    if (bytes == 0) return nullptr;
    const size_t need = kv_block_bytes(1, bytes);
    if (!blk || need > blk->cap - blk->used) return kv_alloc(bytes);
    char* item = items_of(blk) + blk->used + kItemHead;
    blk->used += need;
    ++blk->live;
    tag_of(item) = blk;
    return item;
}

void* kv_block_alloc(KV_BLOCK* blk, size_t bytes)
{
    // The block comes from the heap as it is: items are zeroed one by one.
    void* item = kv_block_alloc_raw(blk, bytes);
    if (item) std::memset(item, 0, bytes);
    return item;
}

KV_BLOCK* kv_block_of(const void* item)
{
    return item ? tag_of(item) : nullptr;
}

void kv_block_done(KV_BLOCK** blk)
{
    if (!blk || !*blk) return;
    KV_BLOCK* b = *blk;
    *blk = nullptr;
    b->held = 0;
    if (b->live <= 0) std::free(b);
}

int kv_block_live(const KV_BLOCK* blk)
{
    return blk ? blk->live : 0;
}

void kv_release_run_start(KV_RELEASE_RUN* run, const void* first)
{
    *run = KV_RELEASE_RUN{nullptr, nullptr, nullptr, 0};
    KV_BLOCK* blk = first ? tag_of(first) : nullptr;
    if (!blk) return;
    run->blk = blk;
    run->lo = items_of(blk);
    run->hi = run->lo + blk->used;
}

void kv_release_run_end(KV_RELEASE_RUN* run)
{
    KV_BLOCK* blk = run->blk;
    const int32_t count = run->count;
    *run = KV_RELEASE_RUN{nullptr, nullptr, nullptr, 0};
    if (!blk || count == 0) return;
    blk->live -= count;
    if (blk->live <= 0 && !blk->held) std::free(blk);
}
