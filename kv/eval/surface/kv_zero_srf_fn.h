// kv_zero_srf_fn.h: horizon, reflection and plane-section curves of a
// surface as zero sets (kv_zero_set.h): a small algebra of bi-Bezier
// patches that writes each function patch by patch, the function-patch
// callbacks, and the driver that runs the zero set on a surface and hands
// the curves back in a 3-D result header.
//
// Patches are one-span surfaces made with kv_bibez_new (domain [0, 1]^2).
// A patch stores dim coordinates per control point, one more (the weight,
// last) when either rational flag is set.
#pragma once

#include "kv/eval/surface/kv_zero_set.h"
#include "kv/object/kv_types.h"

// A new scalar patch of the same degrees: at each node the dot product of
// vec with the node's stored coordinates (weight included).  With
// (a, b, c, d) on a homogeneous patch (xw, yw, zw, w) it is w times the
// plane function a x + b y + c z + d.  Null when the heap fails.
KV_SURFACE* kv_srf_dot_patch(KV_SURFACE* patch, const double* vec);

// Copies vec (one control point's stored coordinates) into every control
// point of the surface.
void kv_srf_set_all_cp(KV_SURFACE* srf, const double* vec);

// Forward differences along u (v): degree mu - 1 (1 when mu <= 1, its two
// rows equal), the other degree, dimension and rational flags kept; the
// derivative patch divided by the degree.  Null when the heap fails.
KV_SURFACE* kv_srf_diff_u(KV_SURFACE* patch);
KV_SURFACE* kv_srf_diff_v(KV_SURFACE* patch);

// Adds x times the Bernstein product of coordinate ia of A and coordinate
// ib of B to coordinate ir of R (degrees A's + B's; R is not cleared).  An
// index at or past a patch's stored coordinates is the constant 1.  0; -1
// when R's degrees do not match.
int kv_srf_prod_add(KV_SURFACE* A, int ia, KV_SURFACE* B, int ib, double x, KV_SURFACE* R, int ir);

// A new non-rational 3-D patch along Su x Sv (a positive multiple of it):
// the difference patches, made weight-free first when the patch is
// rational (homogeneous, weight last), crossed.  Null when the heap fails.
KV_SURFACE* kv_srf_normal_patch(KV_SURFACE* patch);

// Horizon callback; data: four doubles (Vx, Vy, Vz, w), w = 0 for a view
// direction, 1 for an eye point.  The patch det[E, H, Du, Dv] divided by
// its largest control magnitude; null for a zero E or a heap failure.
KV_SURFACE* kv_zd_horizon_fn(KV_SURFACE* patch, void* data);

// Reflection data: the view direction a, the light direction b, the
// scalar c (the reflected view has dot product -c with b on the curve).
struct KV_ZD_REFL {
    const double* a;
    const double* b;
    const double* c;
};

// Reflection callback; data: a KV_ZD_REFL.  2 (N.a)(N.b) - (a.b + c)|N|^2
// with unit a and b, divided by its largest control magnitude; null for a
// zero a or b or a heap failure.
KV_SURFACE* kv_zd_refl_fn(KV_SURFACE* patch, void* data);

// Plane-section callback; data: four doubles (a, b, c, d).
KV_SURFACE* kv_zd_plane_fn(KV_SURFACE* patch, void* data);

// The zero curves of the callback's function over hdr's srfB, with hdr's
// ftol, appended to hdr's x_crvs (a curve whose end points agree in all
// four homogeneous coordinates within kv_tol_dist gets form 1).  A status
// from the run (or -2 when the heap fails here) leaves the list as it was.
// The caller's surface is back in srfB on every path.  A null header: no
// effect.
void kv_zero_srf_fn(KV_XSS_3D_HEADER* hdr, KV_ZD_PATCH_FN callback, void* data, int flag,
                    int* status);
