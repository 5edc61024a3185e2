// kv_srf_pole.h: parameters on the collapsed sides of a surface.  Sides are
// numbered 0 v minimum, 1 u maximum, 2 v maximum, 3 u minimum.
#pragma once

#include "kv/object/kv_types.h"

// flags[side] = 1 when the surface has a pole on that side (poleu, polev)
// and uv lies on it within 1e-10, carried to the opposite side across the
// seam of a closed direction; 1 when any flag is set, 0 otherwise (all
// flags 0 for a null surface).
int kv_srf_uv_on_poles(KV_SURFACE* srf, const double* uv, int* flags);

// On a pole every u (on a v side) or every v (on a u side) names the same
// point: that parameter is moved to the middle of its range so that equal
// points compare equal.  Returns 1.
int kv_srf_uv_pole_fix(KV_SURFACE* srf, double* uv);

// The surface's parameter box u0, v0, u1, v1 (its first and last grid
// nodes); 0, or -1 (zeros) without a surface or grid.
int kv_srf_uv_box(KV_SURFACE* srf, double* box);
