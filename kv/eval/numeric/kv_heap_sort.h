// kv_heap_sort.h: the kernel's in-place heap sort, driven by callbacks on
// element indices, and its front ends for arrays of doubles and for sort
// permutations.  The front ends keep their arrays in file statics: they are
// not reentrant, and a callback must not sort again.
#pragma once

typedef void (*KV_SORT_SWAP_FN)(int i, int j);    // exchange elements i and j
typedef int (*KV_SORT_GREATER_FN)(int i, int j);  // non-zero: i must come after j

// Sorts n elements ascending by the callbacks; 0 (nothing done) when n < 2,
// else 1.  Not stable.
int kv_heap_sort(KV_SORT_SWAP_FN swap, KV_SORT_GREATER_FN greater, int n);

// n doubles ascending in place; a NaN sorts after every number.
int kv_sort_doubles(double* array, int n);
// index = 0 .. n - 1 permuted so that keys[index[0]] <= keys[index[1]] <= ...;
// the keys are not moved.  The index is filled even when n < 2.
int kv_sort_index(const double* keys, int* index, int n);
int kv_sort_index_int(const int* keys, int* index, int n);
