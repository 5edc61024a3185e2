// kv_pole_dep.h: where a surface leaves one of its poles in a given 3-D
// direction: the parameter point on the collapsed side and the parameter
// direction into (or out of) the surface there.
//
// Sides are numbered 0 bottom (v = v0), 1 right (u = u1), 2 top (v = v1),
// 3 left (u = u0).  At the pole the surface fans out along the side: at
// parameter s of the side it leaves towards Q(s) - P0, Q the row of
// control points next to the collapsed one.
#pragma once

#include "kv/object/kv_types.h"

// 1 when P is a pole of srf (squared distance at most kv_tol_tiny) that the
// surface leaves along d within the angle tolerance: uv on the collapsed
// side, duv the unit parameter direction into the surface (outward 0) or
// out of it (outward 1).  0 otherwise (no pole flag, |d| below kv_eps10, P
// not at a pole, no direction matching); *err then carries a span
// extraction error (0 for none).  The surface's span cache is restored.
int kv_srf_pole_departure(KV_SURFACE* srf, const double* P, const double* d, int outward,
                          double* uv, double* duv, int* err);

// The n parameter points on collapsed side `side` of a bi-Bezier patch at
// which it leaves the pole within the plane of the condition normal: d in
// mode 1; otherwise d crossed with the pole's tangent-plane normal, taken
// from the pair of rows Q_j - P0 with the largest cross product.  Each
// output needs room for the side's degree + 1 entries; du, dv point into
// the patch.  0 also for a degenerate tangent plane; -1 when the heap
// refuses the root finder's work space.
int kv_bip_pole_roots(KV_SURFACE* patch, const double* d, int mode, int side, double* u,
                      double* v, double* du, double* dv);
