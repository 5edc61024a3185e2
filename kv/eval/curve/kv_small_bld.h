// kv_small_bld.h: small object builders of the evaluation layer.
#pragma once

#include "kv/object/kv_types.h"

// A new KV_POINT of dimension n (a negative n counts as 0) that takes the
// coordinate array over without copying; with coords null and n > 0, n zeroed
// doubles are allocated.  Null when coords is given with n = 0 or the heap
// fails (coords then stays the caller's).
KV_POINT* kv_bld_point(int n, double* coords);
// A new KV_CP_LIST of the n 3-D points (copied) with its box set, in *list:
// 0; -1 for a null output place; -2 for n <= 0 or a null array; -3 when the
// heap fails.  *list is cleared first.
int kv_cp_list_from_pts3(int n, const double* pts, KV_CP_LIST** list);
