// kv_crv_face_iso.h: the curves of constant parameter of a surface cut to
// a face, the pieces of the surface's exact iso-curve that lie inside the
// face's boundary loops.
#pragma once

#include "kv/object/kv_types.h"

// The pieces of the iso-curve u = const (kv_crv_uface, running in v) or
// v = const (kv_crv_vface, running in u) of srf inside the loops of the
// ring from bnds, as one new curve of dimension 3 whose members follow the
// crossings in order (form -1 when they do not join).  The parameter and
// the ends of every piece snap to a knot within 1e-10; a piece shorter
// than that is dropped.  Null with *status 0 when the value lies outside
// the surface's domain or the line misses the face; null with a non-zero
// *status when the crossing search failed (-1), the crossings do not pair
// up (-2: a broken loop) or the heap failed (-3).  Nothing is left behind
// on any path; the surface's current span may move.
KV_CURVE* kv_crv_uface(double u, KV_SURFACE* srf, KV_BOUNDARY* bnds, int* status);
KV_CURVE* kv_crv_vface(double v, KV_SURFACE* srf, KV_BOUNDARY* bnds, int* status);
