// gi_tanpt.h - segments and points from a point on a curve or face: tan
// (tangent to a curve, or leaving a face point in a shown direction), perp
// (leaving a curve point in a shown direction, or along a face normal),
// ctan (every tangent of a planar curve through a point) and clspt (the
// nearest point of a curve or face).
#pragma once

#include "kv/object/kv_types.h"

// Handlers: 1 done, 0 cancelled or failed.
int tan();
int perp();
int ctan();
int clspt();

// Picks a curve or face, then a point on it ("Point on curve", "Point on
// face"): is_curve 1 or 0, the object, its parameter t or (u, v) and the
// point.  The pick's or the point input's code; -1 for another kind.
int GI_PickPointOnCurveOrFace(int* is_curve, KV_OB** object, double* params, double* point);
