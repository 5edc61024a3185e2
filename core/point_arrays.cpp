// point_arrays.cpp - releasing records that carry two heap arrays.
#include "core/point_arrays.h"

#include <cstdlib>
#include <cstring>

void FreePointArrays(void* record)
{
    if (!record) return;
    auto* r = static_cast<POINTARRAYS*>(record);
    free(r->first);
    free(r->second);
    memset(r, 0, sizeof *r);
}
