// point_arrays.h - releasing records that carry two heap arrays.
//
// Several records (mesh data among them) begin with two heap arrays and
// end with four words of counts and sizes; one routine frees both arrays
// and leaves the record empty, so that freeing it twice is harmless.
#pragma once

#include <cstdint>

struct POINTARRAYS {
    void* first;
    void* second;
    intptr_t words[4];
};

// Frees both arrays and zeroes all six words.  A null record is ignored.
void FreePointArrays(void* record);
