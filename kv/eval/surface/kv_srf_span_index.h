// kv_srf_span_index.h: the span lookup of a surface: the start knots of the
// non-empty spans of each direction in two arrays, searched by bisection,
// and the grid node starting every (u span, v span) pair, kept on the
// surface's property list (dropped with the other cached data).  A lookup
// answers exactly what the walk of kv_srf_find_span from the same start node
// answers (the side taken at a knot follows the walk direction); when it
// cannot be sure (short or irregular grid, a start node it does not know,
// knots that disagree with the index, or the heap refused) it returns null
// and the caller walks.
#pragma once

#include "kv/object/kv_types.h"

// The node at which the walk of kv_srf_find_span from start (a node starting
// a non-empty span of the domain in both directions) stops for (u, v); found
// is cleared when u or v lies outside the domain, as the walk does.  Built on
// first use when the surface has KV_SPAN_INDEX_MIN spans or more in either
// direction.  Null when the surface has no usable index; found is then left
// alone.
KV_SNODE* kv_srf_span_lookup(KV_SURFACE* srf, KV_SNODE* start, double u, double v, int* found);

// The same lookup, with the index built whatever the surface's span count,
// also giving the u and v spans of the answer, counted over the non-empty
// spans of the domain from 0.
KV_SNODE* kv_srf_span_lookup_kl(KV_SURFACE* srf, KV_SNODE* start, double u, double v, int* found,
                                int* k, int* l);

// The index's tables, built when missing: the non-empty spans in u and v,
// their start knots ascending with the domain end last (su + 1 and sv + 1
// values) and the span start nodes (u span k, v span l at k sv + l).  The
// tables belong to the index: copy what must outlive the next edit or
// lookup.  0 when the surface has no usable index.
int kv_srf_span_table(KV_SURFACE* srf, int* su, int* sv, const double** ut, const double** vt,
                      KV_SNODE* const** node);
// The span the walk reaches from span k of the n spans starting at kt[0 ..
// n - 1] (kt[n] the domain end) for t; found is cleared outside [kt[0],
// kt[n]].
int kv_srf_span_walk(const double* kt, int n, int k, double t, int* found);

// Drops the surface's index (after an edit of its grid or knots).  Freeing
// the whole property list drops it too.
void kv_srf_span_index_drop(KV_SURFACE* srf);
