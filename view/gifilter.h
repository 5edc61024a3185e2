// gifilter.h - the kernel commands' object filter (FilterKVObject, declared
// with the picking in view/getobj.h) and the straight-line test it uses.
#pragma once

#include "kv/object/kv_types.h"

// 1 when the spline, curve or trimmed edge (its 3-D curve) is a straight
// segment within max(tol, kv_tol_dist): every control point on the segment
// between the first and the last, in order.  Else 0 (ends that coincide,
// other types).
int GI_IsStraight(KV_OB* ob, double tol);
