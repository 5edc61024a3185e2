// sysmem.cpp - memory hints at the system boundary.
#include "platform/sysmem.h"

#include <cstdint>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace plat {

void AdviseLargeBlock(void* block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Whole small pages around the block: a block the allocator mapped on
    // its own is then advised as one mapping and still grows in place.
    static const uintptr_t kPage = (uintptr_t)sysconf(_SC_PAGESIZE);
    if (!block || bytes < (uintptr_t(4) << 20)) return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(block) & ~(kPage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + bytes + kPage - 1) & ~(kPage - 1);
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

bool SetProgramHeap()
{
#if defined(__linux__) && defined(M_TRIM_THRESHOLD)
    // Setting any of these also stops the allocator's own sliding
    // thresholds, so all three are set: the map threshold at the largest
    // the allocator takes on 64-bit systems.
    return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapMapBytes)) == 1 &&
           mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeepBytes)) == 1 &&
           mallopt(M_TOP_PAD, static_cast<int>(kHeapPadBytes)) == 1;
#else
    return true;
#endif
}

}  // namespace plat
