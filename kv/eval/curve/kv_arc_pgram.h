// kv_arc_pgram.h: a parallelogram holding a conic arc, for quick distance
// tests that need no polynomial.
#pragma once

#include "kv/object/kv_types.h"

// The parallelogram spanned at the arc's start by its two control legs:
// corner = P0, e1 = unit (P1 - P0) of length *l1, e2 = unit (P2 - P1) of
// length *l2, N = unit e1 x e2 (all three coordinates, 2-D padded with 0).
// It holds the control triangle and so, with positive weights, the arc.
// 1; 0 for anything but a one-span quadratic with positive weights, or
// when a leg vanishes or the legs are parallel.
int kv_arc_pgram(KV_SPLINE* arc, double* corner, double* e1, double* e2, double* l1, double* l2,
                 double* N);
