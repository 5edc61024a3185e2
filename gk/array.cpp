// array.cpp - heap sorts and matrix transposes.
#include "gk/array.h"

#include <cstdlib>
#include <cstring>

#include "gk/error.h"
#include "gk/gk_alloc.h"

namespace {

// The heap sort over records reached through at(i), with moves through a
// saved-record buffer when one is at hand and swaps otherwise (a record too
// large for the stack whose buffer could not be had still gets sorted).
template <class Less> struct HeapSorter {
    // The caller's array, sorted in place. Records are handled as raw bytes, so they must be
    // movable by memcpy.
    unsigned char* base;
    std::size_t size;
    unsigned char* saved;  // null: sift by swapping
    Less less;

    unsigned char* at(int i) { return base + static_cast<std::size_t>(i) * size; }
    void swap(unsigned char* a, unsigned char* b)
    {
        // Works byte by byte and so needs no buffer, whatever the record size.
        for (std::size_t k = 0; k < size; ++k) {
            const unsigned char t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    }
    // The record now in the saved buffer (or already at i when swapping)
    // sinks from i while a larger child exists within 0 .. end.
    void sift(int i, int end)
    {
        int child = 2 * i + 1;
        while (child <= end) {
            // The larger child must move up, or the new parent would be smaller than its other
            // child.
            if (child < end && less(at(child), at(child + 1))) ++child;
            if (saved) {
                if (!less(saved, at(child))) break;
                // With a buffer, children are copied up into the gap and the sinking record is
                // written once at the end, instead of a full swap at each level.
                std::memcpy(at(i), at(child), size);
            } else {
                if (!less(at(i), at(child))) break;
                swap(at(i), at(child));
            }
            i = child;
            child = 2 * i + 1;
        }
        if (saved) std::memcpy(at(i), saved, size);
    }
    void sort(int count)
    {
        // Starts at the last record that has a child and works back to the root. With 7 records
        // that is 2, 1, 0.
        for (int start = count / 2 - 1; start >= 0; --start) {
            if (saved) std::memcpy(saved, at(start), size);
            sift(start, count - 1);
        }
        // The largest record moves from the root to the end of the shrinking heap, and the record
        // it displaces sinks from the root. For 3, 1, 2 the array becomes 2, 1, 3 and then 1, 2,
        // 3. Equal records may change their order.
        for (int end = count - 1; end >= 1; --end) {
            if (saved) {
                std::memcpy(saved, at(end), size);
                std::memcpy(at(end), at(0), size);
            } else {
                swap(at(0), at(end));
            }
            sift(0, end - 1);
        }
    }
};

template <class Less> void heap_sort(void* base, int count, std::size_t size, Less less)
{
    if (!base || count < 2 || size < 1) return;
    unsigned char local[64];
    unsigned char* heap = nullptr;
    unsigned char* saved = local;
    // If the allocation gives null, saved is null as well, and the sorter falls back to swapping.
    if (size > sizeof local) saved = heap = static_cast<unsigned char*>(gk_alloc(size));
    HeapSorter<Less> h{static_cast<unsigned char*>(base), size, saved, less};
    h.sort(count);
    gk_free(heap);
}

}  // namespace

void GK_HeapSort(void* base, int count, int size, int (*compare)(const void*, const void*))
{
    // The size is tested while it is still an int; a negative one would turn into a huge
    // std::size_t.
    if (!compare || size < 1) return;
    heap_sort(
        base, count, static_cast<std::size_t>(size),
        [compare](const unsigned char* a, const unsigned char* b) { return compare(a, b) < 0; });
}

void GK_SortIndex(int method, void* context, int* aIndex, int count,
                  int (*compare)(void* context, int i, int j))
{
    if (method == 1) GK_WARNING("quick sort not implemented - using heap sort.");
    if (!aIndex || !compare || count < 1) return;
    // Only the index array is sorted, while the data it refers to stays in place. Values 30, 10,
    // 20 give the indices 1, 2, 0.
    for (int i = 0; i < count; ++i) aIndex[i] = i;
    heap_sort(aIndex, count, sizeof(int),
              [compare, context](const unsigned char* a, const unsigned char* b) {
                  int i, j;
                  // The saved record sits in a byte buffer with no promise of int alignment, so
                  // the indices are copied out rather than read through a cast pointer.
                  std::memcpy(&i, a, sizeof i);
                  std::memcpy(&j, b, sizeof j);
                  return compare(context, i, j) < 0;
              });
}

int GK_TransposeMatrix(int row_count, int column_count, int element_size, const void* pSource,
                       void* pDestination)
{
    if (row_count < 1 || column_count < 1 || element_size < 1 || !pSource || !pDestination)
        return GK_ILLEGAL(
            "row_count < 1 || column_count < 1 || element_size < 1 || !pSource || !pDestination");
    const std::size_t es = static_cast<std::size_t>(element_size);
    const std::size_t bytes = static_cast<std::size_t>(row_count) * column_count * es;
    // A single row or column has the same element order after transposing, so a plain move is
    // enough.
    if (row_count == 1 || column_count == 1) {
        if (pSource != pDestination) std::memmove(pDestination, pSource, bytes);
        return GK_SUCCESS;
    }
    unsigned char local[8192];
    unsigned char* heap = nullptr;
    const unsigned char* src = static_cast<const unsigned char*>(pSource);
    // Writing in place would overwrite elements not yet read, so the source is copied first. Only
    // equal pointers are recognised as in place; blocks that partly overlap must not be passed.
    if (pSource == pDestination) {
        unsigned char* copy = local;
        if (bytes > sizeof local) {
            copy = heap = static_cast<unsigned char*>(gk_alloc(bytes));
            if (!heap) return GK_OUT_OF_MEMORY;
        }
        std::memcpy(copy, pSource, bytes);
        src = copy;
    }
    unsigned char* dst = static_cast<unsigned char*>(pDestination);
    // Element (i, j) goes from i * column_count + j to j * row_count + i. In a 2 x 3 matrix,
    // element (0, 2) moves from place 2 to place 4.
    for (int i = 0; i < row_count; ++i)
        for (int j = 0; j < column_count; ++j)
            std::memcpy(dst + (static_cast<std::size_t>(j) * row_count + i) * es,
                        src + (static_cast<std::size_t>(i) * column_count + j) * es, es);
    gk_free(heap);
    return GK_SUCCESS;
}
