// kv_mmbox.cpp: building and freeing kernel boxes.
#include "kv/eval/numeric/kv_mmbox.h"

#include "kv/object/base/kv_alloc.h"

size_t kv_mmbox_bytes(int n)
{
    // The record, then its min and its max corner.
    return n <= 0 ? 0 : sizeof(KV_BOX) + 2 * static_cast<size_t>(n) * sizeof(double);
}

KV_BOX* kv_bld_mmbox(int n)
{
    return kv_bld_mmbox_in(nullptr, n);
}

KV_BOX* kv_bld_mmbox_in(KV_BLOCK* blk, int n)
{
    // One item: the record, then its min and its max corner (every byte
    // written here).
    if (n <= 0) return nullptr;
    KV_BOX* box = static_cast<KV_BOX*>(kv_block_alloc_raw(blk, kv_mmbox_bytes(n)));
    if (!box) return nullptr;
    box->min = kv_box_inline_corners(box);
    box->max = box->min + n;
    for (int i = 0; i < n; ++i) {
        box->min[i] = 1.0;
        box->max[i] = -1.0;
    }
    return box;
}

void kv_mmbox_free(KV_BOX** box, int n)
{
    if (!box || !*box) return;
    // Corners given to the box later (a grown box) are blocks of their own.
    if ((*box)->min != kv_box_inline_corners(*box)) {
        const size_t bytes = sizeof(double) * static_cast<size_t>(n > 0 ? n : 0);
        kv_free(&(*box)->min, bytes);
        kv_free(&(*box)->max, bytes);
    }
    kv_free(box, sizeof(KV_BOX));
}
