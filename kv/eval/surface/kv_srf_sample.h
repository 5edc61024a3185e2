// kv_srf_sample.h: sampled bounds of a surface patch: the box of an
// n-valued function of (u, v) (the surface point when none is given) over a
// parameter rectangle, grown from the centre, the four sides and two grids
// until it settles, and the pieces it is made of (one side, one grid, one
// value).
//
// Limits: with the limit flag set, every value is tested as it is added: a
// coordinate below its lower limit (where its min-check flag is set) or
// above its upper limit (where its max-check flag is set) stops the
// sampling at once with 1.  The flags and limits may be null when the limit
// flag is clear.  Values hold at most 16 coordinates.
#pragma once

#include "kv/object/kv_types.h"

// An n-valued function of (u, v) on a surface: 0 with out filled, else
// failure.
typedef int (*KV_SRF_FN)(double u, double v, KV_SURFACE* srf, void* data, double* out);

// Limit checks shared by the samplers; all null when there are none.
struct KV_SAMPLE_LIMITS {
    int limit;  // 1 to test the values
    const int* min_check;
    const int* max_check;
    const double* lower;
    const double* upper;
};

// The box of fn (the surface point when null, n = dim) over [u0, u1] x
// [v0, v1]: the centre, the sides at six intervals (25 values), then the
// grid of 4 (16 new values); when its growth is at most tau / 2 the box is
// widened by max(growth, tau / 10) and the routine ends; else the grid of 8
// (56 new values) with the same test; else the box is widened by twice the
// last growth.  Growth alone misses a peak that falls between samples (a
// grid whose points repeat the sides' adds nothing), so every widening is
// at least the bound on that miss that the second differences of the
// sampled lattice give ((max |D2u| + max |D2v|) / 4 at its spacing; 0 on a
// flat patch).  At most 97 values.  0 done, 1 stopped at a limit, -1 for an
// evaluation that failed or n outside 1 .. 16 (the box then holds what was
// sampled).
int kv_srf_sample_box(KV_SURFACE* srf, double u0, double v0, double u1, double v1, int n,
                      KV_SRF_FN fn, void* data, double tau, KV_BOX* box, int limit,
                      const int* min_check, const int* max_check, const double* lower,
                      const double* upper);

// Adds one side of the rectangle to the box: side 0 v = v0, 1 u = u1, 2 v = v1,
// 3 u = u0, 4 the middle line v = (v0 + v1) / 2, 5 and above the middle line
// u = (u0 + u1) / 2, each run with increasing parameter; the i-th of
// intervals + 1 points lies at fraction i / intervals.  End rule 0 skips the
// last point, 1 the first, 2 takes every point, any other both ends.
// 0, 1 at a limit, -1 as kv_srf_sample_box.
int kv_srf_sample_edge(KV_SURFACE* srf, int side, double u0, double v0, double u1, double v1,
                       int intervals, int end_rule, int n, KV_SRF_FN fn, void* data, KV_BOX* box,
                       const KV_SAMPLE_LIMITS* limits);

// Adds the grid points (u0 + i (u1 - u0) / k, v0 + j (v1 - v0) / k), i, j =
// 0 .. k, to the box, skipping those with both indices even unless k is 2;
// growth (may be null) receives the largest change of any corner
// coordinate.  0, 1 at a limit, -1 as kv_srf_sample_box.
int kv_srf_sample_grid(KV_SURFACE* srf, double u0, double v0, double u1, double v1, int k, int n,
                       KV_SRF_FN fn, void* data, KV_BOX* box, double* growth,
                       const KV_SAMPLE_LIMITS* limits);

// One value (fn's, or the surface point) into the box, which it starts
// afresh when `fresh` is set; then the limit checks.  0, 1 at a limit, -1
// as kv_srf_sample_box.
int kv_srf_sample_pt(KV_SURFACE* srf, double u, double v, int n, KV_SRF_FN fn, void* data,
                     KV_BOX* box, int fresh, const KV_SAMPLE_LIMITS* limits);
