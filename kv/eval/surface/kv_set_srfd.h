// kv_set_srfd.h: filling surface-point records.
#pragma once

#include "kv/object/kv_types.h"

// Stores the values into rec and wires the first-order grid: the node's
// point storage becomes P, its right (u-partial) neighbour's Pu and its
// lower (v-partial) neighbour's Pv, so that evaluating the grid writes
// straight into the record.
void kv_set_srf_pt_rec(KV_SURFACE* srf, double* uv, double* P, double* Pu, double* Pv, double* N,
                       KV_SPOINT* grid, void* extra, KV_SRFPT* rec);
// Fills rec at the surface's first corner: P the first control point, uv its
// knots, Pu and Pv the differences to the next control points over the knot
// steps (the exact partials of a bilinear patch, the right directions for
// any degree), N = unit Pu x Pv.  1; 0 without partials when a knot step is
// below kv_tol_rel; 0 with N zero when Pu x Pv is negligible against
// |Pu| |Pv|.
int kv_srf_corner_pt_rec(KV_SRFPT* rec);
