// kv_srf_xtd.h: continuing a surface's end span beyond its domain, the
// end-span sweep that clamping shares with it, and uniform knots.
#pragma once

#include "kv/object/kv_types.h"

// Largest degree and numbers per control point the end sweep takes (its
// working rows are fixed): larger surfaces are refused untouched.
constexpr int KV_SRF_SWEEP_MAX_DEGREE = 32;
constexpr int KV_SRF_SWEEP_MAX_NP = 4;

// Re-expresses the first (end 0) or last (end 1) span of every row across
// the direction (u when in_u) so that its polynomial is unchanged and its
// start (end) knots all equal t, then makes the domain-end knot and the
// knots beyond it one shared cell holding t: t inside the end span clamps
// there, t outside it extrapolates.  Euclidean rational points are swept
// with their weights multiplied in.  Nothing else of the surface is
// refreshed.  1 done; 0 for a null or incomplete surface, a degree or point
// size beyond the sweep's limits, or heap failure (the surface unchanged).
int kv_srf_end_sweep(KV_SURFACE* srf, bool in_u, int end, double t);

// Extends the surface beyond its largest u (smallest u, largest v, smallest
// v) to u by continuing the end span: 1 extended (box, pole flags and closed
// forms refreshed), 0 when u is not beyond that end by more than kv_tol_rel
// or the sweep refuses the surface.
int kv_srf_xtd_umax(KV_SURFACE* srf, double u);
int kv_srf_xtd_umin(KV_SURFACE* srf, double u);
int kv_srf_xtd_vmax(KV_SURFACE* srf, double v);
int kv_srf_xtd_vmin(KV_SURFACE* srf, double v);

// The u (v) knots become 0 repeated mu times, 1 .. nu - 1, then nu repeated
// mu times (each run one shared cell); returns the last value stored, 0 for
// a null or incomplete surface or heap failure (the knots then unchanged).
double kv_srf_set_uknots_uniform(KV_SURFACE* srf);
double kv_srf_set_vknots_uniform(KV_SURFACE* srf);
