// dwg_alloc.cpp - the reader's heap access.
#include "files/dwg/dwg_alloc.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

long g_dwg_fail_at = 0;  // the allocation that fails, counted from the arming; 0 none
long g_dwg_count = 0;    // allocations since the arming

// Page blocks given back while they are kept, newest first; the block's
// first bytes hold the record.
struct DwgKeptPages {
    DwgKeptPages* next;
    size_t bytes;
};
DwgKeptPages* g_dwg_kept = nullptr;
bool g_dwg_keeping = false;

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
    // The failing request is counted too, zero-byte ones are not. Unarmed, the count is already at
    // least 1 here and so does not match 0.
    if (++g_dwg_count == g_dwg_fail_at) return nullptr;
    return std::calloc(1, bytes);
}

void* DwgAllocPages(size_t bytes)
{
    constexpr size_t kLargePage = size_t{2} << 20;
    if (bytes == 0) return nullptr;
    if (++g_dwg_count == g_dwg_fail_at) return nullptr;
    // Walking the links instead of the nodes unlinks the head and a middle block alike. Only an
    // exact size matches, and the block comes back with its old contents.
    for (DwgKeptPages** at = &g_dwg_kept; *at; at = &(*at)->next) {
        if ((*at)->bytes == bytes) {
            DwgKeptPages* kept = *at;
            *at = kept->next;
            return kept;
        }
    }
    if (bytes < kLargePage) return std::malloc(bytes);
    // aligned_alloc wants a multiple of the alignment: 3 MB is rounded up to 4 MB, 2 MB stays as
    // it is.
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, rounded);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void DwgFreePages(void* block, size_t bytes)
{
    if (!block) return;
    // A block too small to hold the record goes straight back to the heap.
    if (g_dwg_keeping && bytes >= sizeof(DwgKeptPages)) {
        auto* kept = static_cast<DwgKeptPages*>(block);
        kept->next = g_dwg_kept;
        kept->bytes = bytes;
        g_dwg_kept = kept;
        return;
    }
    std::free(block);
}

void DwgKeepPages(bool keep)
{
    g_dwg_keeping = keep;
    if (keep) return;
    while (g_dwg_kept) {
        DwgKeptPages* kept = g_dwg_kept;
        // The link lives inside the block, so it has to be read before the free.
        g_dwg_kept = kept->next;
        std::free(kept);
    }
}

void DwgFree(void* block)
{
    std::free(block);
}
