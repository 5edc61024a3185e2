// kv_cap2.h: one planar face bounded by two coplanar curves: an outer loop
// with a hole, or two open curves joined end to end into one loop.
#pragma once

#include "kv/object/kv_types.h"

// The planar cap of two coplanar curves A and B (neither is changed).
// A closed: the curve with the larger box diagonal (A on ties) is capped
// by kv_cap_face and the other added to it as a hole (e_tol t1, pe_tol t2),
// reversed once when the loop it gives does not run clockwise.  A open: A,
// a line from A's end to B's end, B reversed and a line back to A's start
// form one loop, re-chained from 0, that is capped without a hole.
// *status_out: kv_cap_face's code when the outer cap fails (null); 3 when
// the hole could not be added either way (the face without it is
// returned).  *status 1 when the heap failed or the hole's loop could not
// be made (null), else 0.  Either
// pointer may be null.
KV_FACE* kv_cap_face2(KV_CURVE* A, KV_CURVE* B, double t1, double t2, int* status_out,
                      int* status);

// 1 when the two coplanar closed curves nest, one lying inside the other
// (the smaller's start point inside the larger's loop in the plane of unit
// normal n, tested on a dense polygon of the larger), else 0.
int kv_crvs_nested(KV_CURVE* a, KV_CURVE* b, const double* n);
