// kv_mmbox.h: allocation of kernel boxes.  A new box is empty: every min
// coordinate 1 and every max coordinate -1 (stale until refilled).
#pragma once

#include "kv/object/kv_types.h"

// A new empty box of n coordinates; null when n <= 0 or the heap fails.
KV_BOX* kv_bld_mmbox(int n);

// Frees both corners and the record, sets *box to null; null is ignored.
void kv_mmbox_free(KV_BOX** box, int n);
