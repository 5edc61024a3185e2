// array.h - heap sorts of caller records through a compare callback, and
// the transpose of row-major matrices of elements of any size.
#pragma once

#include "gk/gk_types.h"

// Sorts count records of size bytes in place so that compare(a, b) < 0
// puts a before b.  Not stable.  One record of scratch (on the stack up to
// 64 bytes); counts below 2 do nothing.
void GK_HeapSort(void* base, int count, int size, int (*compare)(const void*, const void*));

// Fills aIndex with 0 .. count-1 and heap-sorts it so that
// compare(context, i, j) < 0 puts index i before j.  Method 1 (quick sort)
// is not available: it warns and heap-sorts.
void GK_SortIndex(int method, void* context, int* aIndex, int count,
                  int (*compare)(void* context, int i, int j));

// Writes the column_count x row_count transpose of the row-major
// row_count x column_count matrix of element_size-byte elements.  Source
// and destination may be the same array (then a scratch copy is made; a
// failed allocation returns GK_OUT_OF_MEMORY without a report).
// GK_SUCCESS or GK_ILLEGAL_INPUT.
int GK_TransposeMatrix(int row_count, int column_count, int element_size, const void* pSource,
                       void* pDestination);
