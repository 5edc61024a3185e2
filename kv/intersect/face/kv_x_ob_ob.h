// kv_x_ob_ob.h: the single entry for intersecting two kernel objects.
// Pairs of curves (splines, curves, trimmed edges, boundaries) and curve
// lists run on the curve-curve driver; pairs with a surface, face or shell
// answer KV_X_NO_INTERSECTOR until their intersectors exist.
#pragma once

#include "kv/object/kv_types.h"

constexpr int KV_X_NO_INTERSECTOR = -50;

// *count points (three doubles each, malloc'd, the caller frees) in *pts
// and an intersection object (none from the curve pairs) in *res.  0; -1 an
// output missing (nothing written); -2 x or y null; -99 check mode rejected
// the object (deleted); a failing pair's negative code.  Classes outside
// the groups give 0 with the outputs empty.
int kv_x_ob_ob(KV_OB* x, KV_OB* y, int* count, double** pts, KV_OB** res);
