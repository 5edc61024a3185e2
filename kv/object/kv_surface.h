// kv_surface.h: the B-spline surface class KV_SURFACE (type 20, parent
// KV_POB2): creation, deletion (the whole node grid with its knot cells,
// the box and the property list), the dimension, the domain and the
// two-parameter evaluation by quadrant.
#pragma once

#include "kv/object/kv_types.h"

KV_CLASS** kv_register_surface(KV_CLASS** table);

// The evaluation slot: u, v folded into closed or periodic directions, the
// span located from the approach side (quadrant 1: from +u, +v; 2: -u, +v;
// 3: -u, -v; 4: +u, -v), then every partial of total order 0 .. n into P in
// the caller's order (within order k, d^k / du^(k-i) dv^i for i = 0 .. k).
// 0; -1 when the surface has no domain or the evaluation fails.
int kv_srf_eval_slot(double u, double v, KV_OB* ob, int quadrant, int n, double** P);
