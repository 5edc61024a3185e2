// kv_pts_arr.h: heap arrays of 3-D points (three doubles a point, from
// kv_alloc, the count kept by the caller) as the intersection entries
// gather them: joining two arrays and thinning repeated points.
#pragma once

// *pts_a becomes a new array of the count_a points of *pts_a followed by
// the count_b points of *pts_b; both old arrays are freed and *pts_b is
// cleared (no points at all: *pts_a null too).  The caller adds the counts.
// 0; -1 when the new array cannot be had (both arrays stay as they were)
// or an address is missing.
int kv_pts_concat(int count_a, double** pts_a, int count_b, double** pts_b);

// Drops every point that a later point repeats within the fine tolerance:
// of equal points the last one stays, the order is kept.  A new array
// replaces *pts and *n is updated.  0; -1 a null argument or the heap
// failed (nothing changed); -2 fewer than two points.
int kv_pts_dedup(int* n, double** pts);
