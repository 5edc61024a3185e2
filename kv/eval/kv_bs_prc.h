// kv_bs_prc.h: the procedural-curve record of a spline (property key 23):
// the query and release routines the rest of the kernel needs from it.
#pragma once

#include "kv/object/kv_types.h"

// 1 when the spline's property list holds a key-23 record, else 0.
int kv_bs_is_prc(KV_SPLINE* bs);
// Calls the procedure's free routine when the record is its own master,
// then frees the method table and the record; clears the pointer.
void kv_bs_prc_free(KV_BS_PRC** record);
// The box of a procedural spline over all spans (mode 0) or the current
// span (mode 1) through the procedure's bound operation: its result, or 1
// when the spline is not procedural or the procedure has no bound.
int kv_bs_prc_box(KV_SPLINE* bs, int mode, KV_BOX* box);
