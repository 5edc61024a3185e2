// kv_x_ob_ob.h: the single entry for intersecting two kernel objects.  Both
// are sorted into groups (curve: spline, curve, trimmed edge, boundary;
// list: KV_LIST, KV_CRVS_LIST; surface; face; shell) and the pair goes to
// its intersector of kv_isect.h, the curve-like object first, a list after
// the object it meets, surfaces, faces and shells in the caller's order.
#pragma once

#include "kv/object/kv_types.h"

// *count points (three doubles each, from kv_alloc, the caller frees them)
// in *pts and the intersection curves in *res (null, a curve or a KV_LIST;
// the face, surface-face and shell pairs give curves only).  0; -1 an
// output missing (nothing written); -2 x or y null; -99 check mode rejected
// the result (deleted); else the intersector's negative code with *res
// deleted and the points left to the caller.  Classes outside the groups
// give 0 with the outputs empty.
int kv_x_ob_ob(KV_OB* x, KV_OB* y, int* count, double** pts, KV_OB** res);
