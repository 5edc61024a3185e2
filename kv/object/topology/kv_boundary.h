// kv_boundary.h: the boundary class KV_BOUNDARY (type 26, parent KV_GOB), a
// loop of trimmed edges in the parameter plane of a face's surface, and the
// orientation of such loops.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_boundary(KV_CLASS** table);

// 1 when the loop of the boundary's pedges encloses a positive signed area
// (counter-clockwise), -1 negative; 0 for exactly 0, a null boundary, one
// without edges, a ring broken by a null next, or an area that cannot be had.
int kv_bnd_orientation(KV_BOUNDARY* bnd);
// 0 and the curve's share of the signed area enclosed by a loop (from the
// polygon of the end points and the inner control points of each member), or
// -1 for a null curve, a broken member ring, a failed evaluation or a weight
// that is not positive.
int kv_pcrv_area(KV_CURVE* crv, double* area);
// Makes the boundary the owner of each of its edges and sets its 2-D box to
// the union of the boxes of the edges' pedges (box made when missing).
void kv_bnd_box2d(KV_BOUNDARY* bnd);
