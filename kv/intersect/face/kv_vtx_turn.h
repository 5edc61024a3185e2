// kv_vtx_turn.h: which way a boundary turns at a point, from the curve that
// arrives there to the curve that leaves, seen about a normal.
#pragma once

#include "kv/object/kv_types.h"

// The turn from tan1 to tan2 about the normal (null: (0, 0, 1)); dim 2 or 3
// (2-D vectors are read with a zero third coordinate).  Tangents within half
// the squared sine of the angle tolerance are parallel.
//   0  same direction (straight through)
//   +1 counter-clockwise, -1 clockwise, 4 exactly neither
//   at a cusp (opposite directions): 3 when curv1 or curv2 is null; else by
//   the signed curvatures k1, k2 about the normal: 2 when they cancel, -1
//   when both >= 0, +1 when both <= 0, else the larger magnitude decides.
int kv_tan_turn(const double* normal, const double* tan1, const double* curv1, const double* tan2,
                const double* curv2, int dim);

// The turn of a boundary from crv1 at t1 (arriving) to crv2 at t2 (leaving):
// unit tangents from the right, negated when rev1 / rev2 is set, written to
// tan1 and tan2 (dim doubles each).  A cusp is decided again with the
// curvature vectors (crv1 from the left unless rev1, crv2 from the right
// unless rev2).  99 with *code set on failure: 1 / 2 a tangent could not be
// had, 3 / 4 a 3-D tangent leaves the plane of the normal by more than the
// angle tolerance.
int kv_vtx_turn(const double* normal, int rev1, double t1, KV_OB* crv1, int rev2, double t2,
                KV_OB* crv2, double* tan1, double* tan2, int* code);
