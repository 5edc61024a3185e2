// kv_dir_ext.h: where the projection X(t) . d of a B-spline stops
// increasing or decreasing: its extrema, the ends of runs where it is
// constant and the curve's ends, as a ring of records in parameter order.
// Spans whose control polygon is monotone along d are classified from the
// polygon; the others are solved exactly on their Bezier form.  The spline
// itself is never changed: the routine works on a scalar copy.
//
// Codes of before/after: 1 increasing, -1 decreasing (from polygon
// differences beyond kv_tol_dist), 2 / -2 the same judged from values at
// interior roots or from a polygon whose first or last difference is flat,
// 0 constant within kv_tol_dist, 3 the start or end of an open curve, -3
// the joint of a closed curve constant on both sides, -4 not yet known.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

struct KV_EXT_REC {
    KV_EXT_REC* next;
    KV_EXT_REC* prev;
    KV_SPLINE* spline;  // the spline analysed
    int32_t before;
    int32_t after;
    KV_NODE* node;  // the spline's node of the span holding t
    double t;
};

// d has the spline's dimension.  0 with *ring (null when there is nothing
// to record); -2 bad input; -1 with *failed = 1 when a span cannot be
// extracted or memory runs out (no ring then).  Degree 1 goes to
// kv_bs_dir_extrema_lin.
int kv_bs_dir_extrema(const double* d, KV_SPLINE* spline, KV_EXT_REC** ring, int* failed);
// The same for a degree-1 spline, from the segment signs alone: 0, -1 no
// memory, -2 bad input.
int kv_bs_dir_extrema_lin(const double* d, KV_SPLINE* spline, KV_EXT_REC** ring);

// One scalar Bezier span over [t0, t1]: its start, its turning points in
// (t0, t1) and its end, with their codes (-4 outside the span); arrays with
// room for 2 * degree + 1 entries.  0, or -1 when memory runs out.
int kv_bez_dir_extrema(KV_SPLINE* bez, double* params, int* before, int* after, int* count);
// Coordinate k of each control point; *degree -1 for a null curve.  0.
int kv_bez_coefs(KV_SPLINE* bez, int k, double* out, int* degree);

// A record linked between prev and next (either may be null); it becomes
// the head when *head is empty.  Null when the heap fails.
KV_EXT_REC* kv_ext_rec_new(KV_EXT_REC** head, KV_EXT_REC* next, KV_EXT_REC* prev,
                           KV_SPLINE* spline, int before, int after, KV_NODE* node, double t);
// Removes and frees the last record of the list being built (*head null
// when it was the only one).
void kv_ext_rec_drop_last(KV_EXT_REC** head);
// Frees every record of a ring or list; *ring itself is left as it was.
void kv_ext_ring_free(KV_EXT_REC** ring);
