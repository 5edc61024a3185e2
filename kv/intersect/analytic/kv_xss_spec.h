// kv_xss_spec.h: analytic surface pairs before the general method: whether
// two planes, cylinders, cones, spheres or tori coincide (then their common
// region's boundary is the answer), and otherwise the closed-form pair
// routine the form pair calls for (kv_xss_pair_cell).
//
// Status words are set to 0 on entry; a failing analytic-record lookup
// stores the lookup's code (-1 when it gave none).  Deviations are written
// where they were measured, else they read 1e11.
#pragma once

#include "kv/object/kv_types.h"

// The pair in h handled before marching: 0 for a null header or boxes
// apart within eps; the coincident-region result when the surfaces
// coincide within the distance tolerance; else the pair routine's result
// (0 for a pair without one, a torus or a non-analytic surface).
int kv_xss_spec(KV_XSS_3D_HEADER* h, double eps, int* status);
// 1 when the two surfaces (both planar, or of one curved form) coincide
// within t and kv_xss_overlap has filled h; else 0.
int kv_xss_spec_ovl(KV_XSS_3D_HEADER* h, double t, int* status);
// 1 coincide within t, 0 not (or forms that cannot coincide), -1 when a
// surface is not analytic.
int kv_xss_spec_coincide(KV_SURFACE* srfA, KV_SURFACE* srfB, double t, double* dev, int* status);
// Two planar surfaces: -1 failure, 0 no intersection (parallel and apart,
// or each surface's corners on one side of the other's plane), 1 a line
// (point on both planes, unit direction N_B x N_A), 2 coincident.
int kv_pln_pln_rel(KV_SURFACE* srfA, KV_SURFACE* srfB, double t, double* pt, double* dir,
                   double* dev, int* status);
// Two cones with parallel axes whose radii agree along their common
// stretch: 1 when the deviation (axis distance plus radius difference at
// the stretch's ends, the larger) is below t.
int kv_cne_cne_coincide(KV_SURFACE* srfA, KV_SURFACE* srfB, double t, double* dev, int* status);
// Two tori with parallel axes: 1 when |C_A - C_B| + |major radii
// difference| + |minor radii difference| is below t.
int kv_tor_tor_coincide(KV_SURFACE* srfA, KV_SURFACE* srfB, double t, double* dev, int* status);
