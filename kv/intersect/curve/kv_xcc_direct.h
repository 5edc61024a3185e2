// kv_xcc_direct.h: curve-curve intersection without subdivision when one of
// two single splines is a straight segment or a circle: span by span, in
// closed form (line-line; a point's foot on a segment or a one-span circular
// arc; a line in an arc's plane against it) or from the roots of exact
// distance polynomials, with the end points of both spans projected on
// each other.  Points carry s on crvA's spline and t on crvB's whichever
// spline a routine examines first (swapped 1: its first spline belongs to
// crvB).
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

struct KV_PTCRV;

// Candidate parameters on crvA of one span pair, ascending, none two within
// 1e-10, each with the least distance noted for it (squared in the
// line-line route); cap entries of room in s and d.
struct KV_XCC_CANDS {
    int32_t n;
    int32_t cap;
    double* s;
    double* d;
};

// 1 when a line or circle route took the pair (points merged into ccxd0);
// 0 when neither spline is a LINE or CIRCLE (nothing done).  *err 1 when a
// span pair failed (dimensions, fallback, point flags).  The splines'
// current nodes are kept.
int kv_x_crv_crv_eps(KV_XCC_HEADER* hdr, int32_t* err);
// Moves the ring's points into ccxd0 in order (kv_xcc_insert_pt); *ring
// ends null.
void kv_xcc_merge_pts(KV_XCC_HEADER* hdr, KV_CCXD** ring);

// Span routines; *err 0 or the failure of that routine (dimensions 1, point
// flags 1 (line-line), 2 (span-line), 3 (span-arc), the fallback 2).
void kv_xcc_line_line(KV_SPLINE* A, KV_SPLINE* B, KV_XCC_HEADER* hdr, int swapped, int32_t* err);
void kv_xcc_spans_line(KV_SPLINE* X, KV_SPLINE* L, KV_XCC_HEADER* hdr, int swapped, int32_t* err);
void kv_xcc_span_line(KV_SPLINE* X, KV_SPLINE* L, KV_XCC_HEADER* hdr, int swapped, int32_t* err);
void kv_xcc_circle_spans(KV_SPLINE* X, KV_SPLINE* Q, KV_XCC_HEADER* hdr, int swapped,
                         int32_t* err);
void kv_xcc_spans_arc(KV_SPLINE* X, KV_SPLINE* Q, KV_XCC_HEADER* hdr, int swapped, int32_t* err);
void kv_xcc_span_arc(KV_SPLINE* X, KV_SPLINE* Q, KV_XCC_HEADER* hdr, int swapped, int32_t* err);

// 1 with rec filled as kv_pt_bez_nearest does when Q is a one-span
// circular arc and P is off its axis (closed form); 0 otherwise.
int kv_xcc_arc_foot(const double* P, KV_SPLINE* Q, KV_PTCRV* rec);
// 0 when the segment L certainly stays eps or more from the arc Q (its
// bounding parallelogram); 1 when that cannot be excluded.
int kv_xcc_line_arc_near(KV_SPLINE* L, KV_SPLINE* Q, double eps);
// Notes the crvA parameter (s, or t when swapped) with distance d.
void kv_xcc_note_param(double s, double t, int swapped, double d, KV_XCC_CANDS* list);
// Side codes of the ring's points from the candidates (0 where the
// neighbouring candidate lies within limit, 1 where it does not, -1 at the
// first and last); the pass stops at a point with no candidate.
void kv_xcc_set_sides(KV_CCXD* ring, double limit, const KV_XCC_CANDS* list);
