// sysmem.h - memory hints at the system boundary.
#pragma once

#include <cstddef>

namespace plat {

// Asks the system to back a heap block of 4 MiB or more with huge pages
// where it offers them on request: the first touch of a block of many
// megabytes then costs a fraction of its page faults.  Only a hint: the
// contents never change, and nothing happens where the system declines.
void AdviseLargeBlock(void* block, size_t bytes);

// The program's heap, set once at start-up: freed memory at the top of the
// heap stays mapped up to kHeapKeepBytes instead of going back to the
// system after every large free, the heap grows kHeapPadBytes at a time,
// and blocks below kHeapMapBytes come from the heap rather than from maps
// of their own.  A kernel call that builds and frees tens of megabytes
// (a fillet, a mesh, a Boolean) otherwise gives its pages back on return
// and faults them in again on the next call.  True when every setting
// took.
constexpr size_t kHeapKeepBytes = size_t(256) << 20;
constexpr size_t kHeapPadBytes = size_t(16) << 20;
constexpr size_t kHeapMapBytes = size_t(32) << 20;
bool SetProgramHeap();

}  // namespace plat
