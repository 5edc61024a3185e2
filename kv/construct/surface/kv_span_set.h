// kv_span_set.h: sets of span elements that are bisected together until
// every element fits, then finished segment by segment in increasing
// parameter order.
//
// An element is a record that starts with its operation routine; the
// routine answers the five operations for its kind.  A set owns the
// elements stored in it (DELETE_SPAN frees them).  The whole range is split
// at least once and at most 8 times, so a run finishes 2 to 512 segments.
#pragma once

struct KV_SPAN_SET;
struct KV_SPAN_EL;

enum {
    KV_FINISH_SPAN = 0,
    KV_MIDDLE_SPAN = 1,
    KV_FITNESS_OF_SPAN = 2,
    KV_DELETE_SPAN = 3,
    KV_SPLIT_SPAN = 4,
};

// (operation, set, index of the element in set, first half, second half):
// 1 done (FITNESS_OF_SPAN: 1 fit, 0 unfit); 0 for an operation outside
// 0..4; -1 when the heap or an evaluation failed.  SPLIT_SPAN writes both
// halves (null on failure); DELETE_SPAN frees the element and clears its
// place in the set.
typedef int (*KV_SPAN_OP)(int op, KV_SPAN_SET* set, int index, KV_SPAN_EL** first,
                          KV_SPAN_EL** second);

struct KV_SPAN_EL {
    KV_SPAN_OP op;
};

struct KV_SPAN_SET {
    int count;
    KV_SPAN_EL** el;  // count places, null until filled
};

// A set of count empty places; null when count < 1 or the heap fails.
KV_SPAN_SET* kv_span_set_new(int count);
// Stores el at index (a negative index stores at 0); nothing for a null set
// or an index beyond it.
void kv_span_set_put(KV_SPAN_SET* set, int index, KV_SPAN_EL* el);
// MIDDLE_SPAN for every element, then the subdivision from depth 0.  0; -1
// for a null set, an empty place or a failed operation (the segments
// finished so far stay finished).
int kv_span_set_run(KV_SPAN_SET* set);
// DELETE_SPAN for every element, then the set; the pointer is cleared.
void kv_span_set_free(KV_SPAN_SET** set);
