// kv_mmbox.h: allocation of kernel boxes.  A new box is empty: every min
// coordinate 1 and every max coordinate -1 (stale until refilled).
#pragma once

#include <cstddef>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/kv_types.h"

// A new empty box of n coordinates; null when n <= 0 or the heap fails.
KV_BOX* kv_bld_mmbox(int n);
// The same cut from a node block (the heap when blk is null or full).
KV_BOX* kv_bld_mmbox_in(KV_BLOCK* blk, int n);
// The bytes such a box takes (one item: add kv_block_bytes(1, this) to a
// block's size); 0 for n <= 0.
size_t kv_mmbox_bytes(int n);

// Frees both corners and the record, sets *box to null; null is ignored.
void kv_mmbox_free(KV_BOX** box, int n);

// Where a box from kv_bld_mmbox keeps its corners, in the record's own
// block (min first, max after it): corners elsewhere were given to the box
// later and are freed on their own.  Only for boxes from kv_bld_mmbox.
inline double* kv_box_inline_corners(KV_BOX* box)
{
    return reinterpret_cast<double*>(box + 1);
}
