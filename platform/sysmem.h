// sysmem.h - memory hints at the system boundary.
#pragma once

#include <cstddef>

namespace plat {

// Asks the system to back a heap block of 4 MiB or more with huge pages
// where it offers them on request: the first touch of a block of many
// megabytes then costs a fraction of its page faults.  Only a hint: the
// contents never change, and nothing happens where the system declines.
void AdviseLargeBlock(void* block, size_t bytes);

}  // namespace plat
