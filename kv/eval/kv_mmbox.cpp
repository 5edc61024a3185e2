// kv_mmbox.cpp: building and freeing kernel boxes.
#include "kv/eval/kv_mmbox.h"

#include "kv/object/kv_alloc.h"

// Allocates and releases a record with two corner arrays; the box does not store n, so the caller
// must keep it for the release.
KV_BOX* kv_bld_mmbox(int n)
{
    if (n <= 0) return nullptr;
    KV_BOX* box = static_cast<KV_BOX*>(kv_alloc(sizeof(KV_BOX)));
    if (!box) return nullptr;
    box->min = static_cast<double*>(kv_alloc_array(static_cast<size_t>(n), sizeof(double)));
    box->max = static_cast<double*>(kv_alloc_array(static_cast<size_t>(n), sizeof(double)));
    if (!box->min || !box->max) {
        kv_mmbox_free(&box, n);
        return nullptr;
    }
    // Growing by comparison from here goes wrong: adding 5 would leave min at 1, so the first
    // point must overwrite both corners.
    for (int i = 0; i < n; ++i) {
        box->min[i] = 1.0;
        box->max[i] = -1.0;
    }
    return box;
}

void kv_mmbox_free(KV_BOX** box, int n)
{
    if (!box || !*box) return;
    const size_t bytes = sizeof(double) * static_cast<size_t>(n > 0 ? n : 0);
    kv_free(&(*box)->min, bytes);
    kv_free(&(*box)->max, bytes);
    kv_free(box, sizeof(KV_BOX));
}
