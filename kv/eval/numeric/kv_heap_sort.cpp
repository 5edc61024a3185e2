// kv_heap_sort.cpp: heap sort through exchange and comparison callbacks.
// A max-heap is built bottom-up, then its root is moved behind the shrinking
// heap one element at a time.
#include "kv/eval/numeric/kv_heap_sort.h"

namespace {

void sift_down(KV_SORT_SWAP_FN swap, KV_SORT_GREATER_FN greater, int size, int b)
{
    for (;;) {
        const int left = 2 * b + 1, right = 2 * b + 2;
        int child;
        if (right < size && greater(right, left))
            child = right;
        else if (left < size)
            child = left;
        else
            return;
        if (!greater(child, b)) return;
        swap(child, b);
        b = child;
    }
}

// The arrays of the running front end.
double* sort_doubles = nullptr;
const double* sort_keys = nullptr;
const int* sort_int_keys = nullptr;
int* sort_index = nullptr;

void swap_doubles(int i, int j)
{
    const double t = sort_doubles[i];
    sort_doubles[i] = sort_doubles[j];
    sort_doubles[j] = t;
}

// A NaN counts as greater than every number and equal to another NaN: a
// comparison that calls every unordered pair greater both ways would be no
// order at all and would leave the numbers themselves unsorted.
int greater_doubles(int i, int j)
{
    const double a = sort_doubles[i], b = sort_doubles[j];
    if (a != a) return b == b;
    return a > b;
}

void swap_index(int i, int j)
{
    const int t = sort_index[i];
    sort_index[i] = sort_index[j];
    sort_index[j] = t;
}

int greater_keys(int i, int j)
{
    return sort_keys[sort_index[i]] > sort_keys[sort_index[j]];
}

int greater_int_keys(int i, int j)
{
    return sort_int_keys[sort_index[i]] > sort_int_keys[sort_index[j]];
}

void fill_index(int* index, int n)
{
    for (int i = 0; i < n; ++i) index[i] = i;
}

}  // namespace

int kv_heap_sort(KV_SORT_SWAP_FN swap, KV_SORT_GREATER_FN greater, int n)
{
    if (n < 2 || !swap || !greater) return 0;
    for (int b = (n - 2) / 2; b >= 0; --b) sift_down(swap, greater, n, b);
    for (int size = n - 1; size > 0; --size) {
        swap(0, size);
        sift_down(swap, greater, size, 0);
    }
    return 1;
}

int kv_sort_doubles(double* array, int n)
{
    if (!array) return 0;
    sort_doubles = array;
    return kv_heap_sort(swap_doubles, greater_doubles, n);
}

int kv_sort_index(const double* keys, int* index, int n)
{
    if (!keys || !index) return 0;
    fill_index(index, n);
    sort_keys = keys;
    sort_index = index;
    return kv_heap_sort(swap_index, greater_keys, n);
}

int kv_sort_index_int(const int* keys, int* index, int n)
{
    if (!keys || !index) return 0;
    fill_index(index, n);
    sort_int_keys = keys;
    sort_index = index;
    return kv_heap_sort(swap_index, greater_int_keys, n);
}
