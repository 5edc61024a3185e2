// kv_tribez_io.h: dump and stream body of KV_TRIBEZIER.
//
// Body: int32 dim, degree, rat, type, then the control net, each double as
// two 32-bit items, the low-order half first (in files each item
// big-endian, so 1.0 is 00 00 00 00 3F F0 00 00).
#pragma once

#include "kv/object/kv_types.h"

// Slot 6: 0, or -1 on a short read or a header outside dim 1 .. 15, degree
// 1 .. 255, rat 0 or 1, type 0 .. 255 (the patch is then left empty).
int kv_tribez_read(void* stream, KV_OB* ob);
// Slot 7: 0, or -1 for a patch of dim or degree 0 or without points (before
// anything is written) or a short write.
int kv_tribez_write(KV_OB* ob, void* stream);
// Slot 5: level 0 nothing, 1 the fields, 2 and above also the net row by row.
int kv_tribez_print(KV_OB* ob, int level);
