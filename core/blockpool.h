// blockpool.h - slots of any size taken one after another from large heap
// blocks and given back one by one.  What is taken in a row lies in a row,
// so a walk in that order reads memory one line after the next instead of
// from all over the heap, and a slot costs no heap call of its own.  Each
// slot starts with its block's address; a block goes back to the heap when
// its last slot is given back.  Blocks come from GK's heap calls, so that
// the allocation-failure sweep reaches them.
#pragma once

#include <atomic>
#include <cstddef>

struct POOLBLOCK;

// One thread takes slots from a pool at a time.  Slots may be given back
// on another thread meanwhile, as long as they lie in blocks the taking
// thread no longer takes from (see SealPool): what they share, the block
// count and the current block, is kept atomically.
struct BLOCKPOOL {
    std::atomic<POOLBLOCK*> current;  // where slots are taken, or null
    size_t block_bytes;               // size of a shared block
    std::atomic<int> blocks;          // blocks held now
};

// A slot of the given size, 8-byte aligned, or null when no block can be
// had.  A request the current block has no room for gets a new shared
// block, or a block of its own when it needs more than a quarter of one.
void* TakePoolSlot(BLOCKPOOL* pool, size_t bytes);
// Gives the slot back to its pool; null is ignored.  Slots of one block
// are given back on one thread at a time, and not while its pool still
// takes slots from it on another.
void GivePoolSlot(void* slot);
// Blocks taken from now on are of the given size (the current one keeps
// its own); the size before.
size_t SetPoolBlockBytes(BLOCKPOOL* pool, size_t bytes);
// Slots taken from now on come from blocks taken from now on: the blocks
// held now may be given back on another thread while the pool is used.
void SealPool(BLOCKPOOL* pool);
