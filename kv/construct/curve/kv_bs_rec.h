// kv_bs_rec.h: building, copying, boxing, tidying and freeing B-spline
// records with their node lists.
//
// Ring rule of the builders that take next and prev: both null makes a ring
// of one; with one given the other is taken from it; the new spline is then
// linked between them.  Builders return null when an argument is out of
// range (dim, m or n below 1, rat outside -1..1, or dim, degree m or span
// count n beyond the stream's KV_MAX_STREAM_DIM, KV_MAX_STREAM_DEGREE,
// KV_MAX_STREAM_COUNT) or the heap is exhausted, leaving nothing allocated.
#pragma once

#include <cstddef>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/kv_types.h"

// The spline with its complete node list: control-point arrays allocated
// (set to zero), knot pointers null, an empty box, node = node0.
KV_SPLINE* kv_bld_bs(int dim, KV_SPLINE* next, KV_SPLINE* prev, int ctype, int m, int n, int rat,
                     int form);
// As kv_bld_bs; with `knots` set the nodes also get knots: 0 .. n on node0
// .. noden, clamped ends (shared doubles) for non-periodic forms and
// continued uniform knots for periodic ones.
KV_SPLINE* kv_bld_bs_knots(int dim, KV_SPLINE* next, KV_SPLINE* prev, int ctype, int m, int n,
                           int rat, int form, int knots);
// The bare spline object with its scalar fields and an empty box, no nodes.
KV_SPLINE* kv_bs_new_linked(int dim, KV_SPLINE* next, KV_SPLINE* prev, int ctype, int m, int n,
                            int rat, int form);
// A new spline with S's degree, span count and knot values, runs of knots
// within x of the run's first value sharing one double; no box; control
// points left to the caller.
KV_SPLINE* kv_bs_same_knots(KV_SPLINE* S, int dim, KV_SPLINE* next, KV_SPLINE* prev, int ctype,
                            int rat, int form, double x);
// Deep copy linked by the ring rule; the box copied when S has one.
KV_SPLINE* kv_bs_copy(KV_SPLINE* S, KV_SPLINE* next, KV_SPLINE* prev);
// The same with the copy's record, box and node list cut from blk (the heap
// for what does not fit, or all of it when blk is null); kv_bs_copy_bytes
// is the room that takes (0 for a spline no builder makes).
KV_SPLINE* kv_bs_copy_in(KV_BLOCK* blk, KV_SPLINE* S, KV_SPLINE* next, KV_SPLINE* prev);
size_t kv_bs_copy_bytes(const KV_SPLINE* S);
// A takes B's contents (type, sizes, nodes, box); A's old nodes, box and
// properties are freed, B is freed and *B cleared.  A keeps its ring links.
void kv_bs_replace(KV_SPLINE* A, KV_SPLINE** B);
KV_NODE* kv_bs_first_node(KV_SPLINE* bs);
KV_NODE* kv_bs_last_node(KV_SPLINE* bs);
// Sets the first (end < 0) or last (end > 0) control point to P's dim
// coordinates, weighted when the spline stores homogeneous points; the
// properties are dropped and the box refreshed.
void kv_bs_put_end_point(KV_SPLINE* bs, int end, const double* P);
// A's last and B's first control point both become their midpoint.
void kv_bs_meet_ends(KV_SPLINE* A, KV_SPLINE* B);
// 1 when B's first control leg and A's last one point the same way (dot
// product positive); 1 when either is null.
int kv_bs_legs_agree(KV_SPLINE* A, KV_SPLINE* B);
void kv_bs_free(KV_SPLINE** bs);
// Frees a ring or chain of splines; 0, or -1 when a delete failed.
int kv_bs_free_list(KV_SPLINE** bs);
// Recomputes the box (marking an existing one stale first); 0, -1 when no
// box could be made; 0 for null.
int kv_bs_set_box(KV_SPLINE* bs);
// Gives a polynomial spline weights 1 (rat 1); 0, or -1 when the heap fails
// (the spline is then unchanged).
int kv_bs_make_rat(KV_SPLINE* bs);
// S (one span) copied into the one-span curve B, or into a new pooled one
// of S's shape when B is null (without a box when S has none): type,
// rational kind, dimension, form, the two end knots, the points, the box
// when both have one, and S's procedural record.  B's cached data is
// dropped, node = node0.  Returns B; null for null S, for S of more than one
// span or a B of another degree or point size.
KV_SPLINE* kv_bez_copy(KV_SPLINE* S, KV_SPLINE* B);
// A new spline holding S between t0 and t1 (a copy split twice, the outer
// pieces freed); null when t0 is at S's end, t1 at the start of what
// remains, or the heap fails (nothing is left behind).
KV_SPLINE* kv_bs_sub(double t0, double t1, KV_SPLINE* S);
// The normalisation after editing: form decided again (unless open), curve
// type, positive weights, box, node = node0.  Returns node0.
KV_NODE* kv_bs_tidy(KV_SPLINE* bs);
