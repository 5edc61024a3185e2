// kv_span_index.h: the span lookup of a spline: the start knot and start
// node of every non-empty span in two arrays, searched by bisection, kept
// on the spline's property list (dropped with the other cached data, and by
// the knot editing routines).  A lookup checks the node it found against the
// live knots and gives up (null) when they disagree, so a stale index can
// slow a search but never change its result.
#pragma once

#include "kv/object/kv_types.h"

// Lists shorter than this are walked; longer ones get an index.
constexpr int KV_SPAN_INDEX_MIN = 16;

struct KV_SPAN_INDEX {
    int32_t n;       // bs->n when built
    int32_t count;   // non-empty spans
    KV_NODE* node0;  // bs->node0 and bs->noden when built
    KV_NODE* noden;
    double* t;       // count start knots, ascending (inside this record)
    KV_NODE** node;  // count span start nodes (last of their knot's run)
};

// The node starting the non-empty span [a, b) that holds x, for x inside
// the spline's domain, from the index (built on first use when the spline
// has KV_SPAN_INDEX_MIN spans or more).  Null when the spline has no usable
// index (short, malformed, or the heap refused) or x lies outside
// [node0's knot, noden's knot); the caller then walks the list.
KV_NODE* kv_bs_span_lookup(KV_SPLINE* bs, double x);

// Drops the spline's index (after an edit of its node list).
void kv_bs_span_index_drop(KV_SPLINE* bs);
