// array.cpp - matrix transposition with a scratch copy for the
// in-place case (stack for small matrices, heap beyond).
#include "gk/array.h"

#include <cstdlib>
#include <cstring>

#include "gk/error.h"

int GK_TransposeMatrix(int row_count, int column_count, int element_size, const void* pSource,
                       void* pDestination)
{
    if (row_count < 1 || column_count < 1 || element_size < 1 || !pSource || !pDestination)
        return GK_ILLEGAL(
            "row_count < 1 || column_count < 1 || element_size < 1 || !pSource || !pDestination");
    const std::size_t es = static_cast<std::size_t>(element_size);
    const std::size_t bytes = static_cast<std::size_t>(row_count) * column_count * es;
    if (row_count == 1 || column_count == 1) {
        // A single row or column reads the same either way.
        if (pSource != pDestination) std::memmove(pDestination, pSource, bytes);
        return GK_SUCCESS;
    }
    alignas(double) unsigned char local[8192];
    unsigned char* heap = nullptr;
    const unsigned char* src = static_cast<const unsigned char*>(pSource);
    if (pSource == pDestination) {
        unsigned char* copy = local;
        if (bytes > sizeof local) {
            heap = static_cast<unsigned char*>(std::malloc(bytes));
            if (!heap) return GK_OUT_OF_MEMORY;
            copy = heap;
        }
        std::memcpy(copy, pSource, bytes);
        src = copy;
    }
    unsigned char* dst = static_cast<unsigned char*>(pDestination);
    for (int i = 0; i < row_count; ++i)
        for (int j = 0; j < column_count; ++j)
            std::memcpy(dst + (static_cast<std::size_t>(j) * row_count + i) * es,
                        src + (static_cast<std::size_t>(i) * column_count + j) * es, es);
    std::free(heap);
    return GK_SUCCESS;
}
