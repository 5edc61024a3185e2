// blockpool.cpp - pooled slots.
#include "core/blockpool.h"

#include "gk/gk_alloc.h"

struct POOLBLOCK {
    BLOCKPOOL* pool;
    size_t used;  // bytes taken from the start of the block, this header included
    size_t size;
    size_t live;  // slots not yet given back
};

namespace {

constexpr size_t kSlotHead = sizeof(POOLBLOCK*);

void* SlotIn(POOLBLOCK* b, size_t need)
{
    char* at = reinterpret_cast<char*>(b) + b->used;
    b->used += need;
    ++b->live;
    *reinterpret_cast<POOLBLOCK**>(at) = b;
    return at + kSlotHead;
}

}  // namespace

void* TakePoolSlot(BLOCKPOOL* pool, size_t bytes)
{
    const size_t need = kSlotHead + ((bytes + 7) & ~(size_t)7);
    POOLBLOCK* b = pool->current.load(std::memory_order_relaxed);
    if (b && b->size - b->used >= need) return SlotIn(b, need);
    const bool own = need > pool->block_bytes / 4;
    const size_t size = sizeof(POOLBLOCK) + (own ? need : pool->block_bytes);
    b = static_cast<POOLBLOCK*>(gk_alloc(size));
    if (!b) return nullptr;
    pool->blocks.fetch_add(1, std::memory_order_relaxed);
    *b = POOLBLOCK{pool, sizeof(POOLBLOCK), size, 0};
    if (!own) pool->current.store(b, std::memory_order_relaxed);
    return SlotIn(b, need);
}

void GivePoolSlot(void* slot)
{
    if (!slot) return;
    POOLBLOCK* b = *reinterpret_cast<POOLBLOCK**>(static_cast<char*>(slot) - kSlotHead);
    if (--b->live > 0) return;
    BLOCKPOOL* pool = b->pool;
    // Only the taking thread puts a block in place; a sealed block is no
    // longer in place, and stays out.
    POOLBLOCK* expected = b;
    pool->current.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
    pool->blocks.fetch_sub(1, std::memory_order_relaxed);
    gk_free(b);
}

size_t SetPoolBlockBytes(BLOCKPOOL* pool, size_t bytes)
{
    const size_t was = pool->block_bytes;
    pool->block_bytes = bytes;
    return was;
}

void SealPool(BLOCKPOOL* pool)
{
    pool->current.store(nullptr, std::memory_order_relaxed);
}
