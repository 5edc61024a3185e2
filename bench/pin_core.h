// pin_core.h - pins a benchmark to one core, so that its timed runs are
// not moved between cores (and caches) by the scheduler.
#pragma once

#include <sched.h>

#include <cstdio>

namespace bench {

// Pins the process to the first core it may run on (the first of a
// taskset's list) and says which.
inline void PinToFirstCore()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(c, &one);
            sched_setaffinity(0, sizeof one, &one);
            std::printf("pinned to cpu %d\n", c);
            return;
        }
}

}  // namespace bench
