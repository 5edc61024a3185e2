// dwg_alloc.h - the drawing reader's allocate and free pair, with the
// allocation-failure hook of the sweep tests.
#pragma once

#include <cstddef>

// A zeroed block of `bytes` bytes, or null (also for 0 bytes).
void* DwgAlloc(size_t bytes);
// An unzeroed block for bulk storage: two megabytes and more are aligned to
// and advised as large pages, so filling them faults seldom.
void* DwgAllocPages(size_t bytes);
// Returns a block of DwgAllocPages with the size it was asked for.
void DwgFreePages(void* block, size_t bytes);
// While keeping, page blocks given back stay with the reader and serve the
// next requests of their size (counted like any request): a pool emptied
// and filled again is not cleared and faulted in anew by the system.
// Ending the keeping returns every block still kept.
void DwgKeepPages(bool keep);
// Returns a block (null is ignored).
void DwgFree(void* block);

// Test hook: the n-th allocation from now on fails and the later ones
// succeed again; 0 disarms.  DwgAllocCount gives the allocations made since
// the last arming.  The reader is single-threaded.
void DwgAllocFailAt(long n);
long DwgAllocCount();
