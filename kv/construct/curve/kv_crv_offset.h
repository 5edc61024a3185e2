// kv_crv_offset.h: planar offsets of curve-like objects by a distance or
// through a point, and the centre of a circle of given radius tangent to
// two coplanar curves near two picked points.
#pragma once

#include "kv/object/kv_types.h"

// The offset of ob in its plane (normal n, or the curve's own when null)
// by d towards the side of P; d = 0 offsets through P.  With sharp the
// convex corner arcs become sharp corners; with face the result is the
// planar face between the curve and its offset.  0 with *out (a KV_CURVE,
// or a KV_FACE); -1 no out; -2 ob or P null; -3 ob is no curve; -4 no
// normal given and the curve is not planar; -5 no nearest point or tangent
// there; -6 the offset failed; -8 no face; -99 check mode.  ob is never
// changed.
int kv_crv_offset(KV_OB* ob, const double* n, double d, const double* P, int sharp, int face,
                  KV_OB** out);
// The centre of the circle of radius r tangent to the coplanar curves A and
// B, on the crossing of their offsets by r (A towards pickB, B towards
// pickA) whose feet on A and B lie nearest the picks, then sharpened to
// lie r from both to rounding (the offsets are only as good as the coarse
// tolerance).  0 with the centre and the crossing's parameters on the two
// offset curves in tA and tB; -2 the offsets do not meet (outputs
// unchanged); otherwise the offset's code.
int kv_fillet_crv_crv(KV_OB* A, KV_OB* B, const double* n, double r, const double* pickA,
                      const double* pickB, double* centre, double* tA, double* tB);
