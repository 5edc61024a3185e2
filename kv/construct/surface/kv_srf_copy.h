// kv_srf_copy.h: copies of surfaces and of their knot vectors, and empty
// splines that carry a surface's knot vector in one direction.
#pragma once

#include "kv/object/kv_types.h"

// dst's u knots (a grid of the same degrees and spans) become copies of
// src's: each run of columns sharing one cell in src shares one new cell in
// dst (dst's old cells are freed).  The last value stored; 0 when either
// grid is missing or the shapes differ (dst is then unchanged).
double kv_srf_copy_uknots(KV_SURFACE* src, KV_SURFACE* dst);
double kv_srf_copy_vknots(KV_SURFACE* src, KV_SURFACE* dst);

// A copy of src: into dst when given (its degrees, spans, grid and point
// size must match; it takes src's kinds, forms, type, dimension and knot
// values, keeping its own sharing, and loses its property list), else a pooled bi-Bezier patch for a clamped
// one-span surface, else a new grid.  Pole flags, control points, the box
// and a procedural record come along; the cached property list does not.
// The copy, or null (a null source, shapes that differ, heap failure; a
// new copy is then freed).
KV_SURFACE* kv_srf_copy(KV_SURFACE* src, KV_SURFACE* dst);

// An empty spline of dimension dim (the surface's when 0) with the degree,
// spans, rational kind and form of the surface's u (v) direction and copies
// of its knots, runs of shared knots kept shared.  Null when dim < 0, the
// grid is incomplete or the heap fails.
KV_SPLINE* kv_bs_from_srf_uknots(KV_SURFACE* srf, int dim);
KV_SPLINE* kv_bs_from_srf_vknots(KV_SURFACE* srf, int dim);
