// kv_srf_sub.h: restricting a surface in place to a parameter rectangle:
// whole spans outside it are cut from the node grid, then the remaining
// surface is clamped at the rectangle's edges.
#pragma once

#include "kv/object/kv_types.h"

// Restricts srf to [uva[0], uvb[0]] x [uva[1], uvb[1]] (clipped to the
// domain); edges within 1e-10 of a knot only drop spans.  Nothing for a
// rectangle narrower than 1e-10 either way.  A restricted direction becomes
// open; pole flags, closed flags and the box are recomputed.
void kv_srf_sub(const double* uva, const double* uvb, KV_SURFACE* srf);
// Frees every column and row beyond the degree's knot-only margin around the
// lower-left kept node A and the upper-right kept node B (the margin before
// A loses its control points), then node0 = node = A, noden = B and the
// span counts follow.
void kv_srf_cut_grid(KV_SNODE* A, KV_SNODE* B, KV_SURFACE* srf);
