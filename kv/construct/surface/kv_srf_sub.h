// kv_srf_sub.h: restricting a surface in place to a parameter rectangle:
// whole spans outside it are cut from the node grid, then the remaining
// surface is clamped at the rectangle's edges.
#pragma once

#include "kv/object/kv_types.h"

// Restricts srf to [uva[0], uvb[0]] x [uva[1], uvb[1]] (clipped to the
// domain); edges within 1e-10 of a knot only drop spans.  Nothing for a
// rectangle narrower than 1e-10 either way.  A restricted direction becomes
// open; pole flags, closed flags and the box are recomputed.
// A special type is dropped when the corners come within 1e-8 of each other,
// BEZIER01 and POWER01 when the domain is no longer [0, 1] x [0, 1].
void kv_srf_sub(const double* uva, const double* uvb, KV_SURFACE* srf);
// A new surface holding srf over the rectangle (clipped to the domain),
// clamped at its edges; edges within 1e-10 of a knot take the knot.  srf
// is unchanged but for its span cache.  Null for a rectangle narrower than
// 1e-10 either way, a point size the clamp cannot take, or heap failure.
KV_SURFACE* kv_srf_sub_copy(const double* uva, const double* uvb, KV_SURFACE* srf);
// A new open surface of nus by nvs spans of srf from its span cache on,
// with the degrees' margins of knots and points; equal neighbouring knots
// share a cell.  Type kept (BEZIER01 and POWER01 only on [0, 1]^2); box,
// pole flags and closed flags decided.  Null when the grid has not that
// many spans from the cache or the heap fails.
KV_SURFACE* kv_srf_span_copy(int nus, int nvs, KV_SURFACE* srf);
// Frees every column and row beyond the degree's knot-only margin around the
// lower-left kept node A and the upper-right kept node B (the margin before
// A loses its control points), then node0 = node = A, noden = B and the
// span counts follow.
void kv_srf_cut_grid(KV_SNODE* A, KV_SNODE* B, KV_SURFACE* srf);
