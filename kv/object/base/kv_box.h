// kv_box.h: operations on kernel boxes.  A box does not store its dimension;
// every operation takes it.  A result box may be one of the inputs.  A null
// box stands for "no box" (unions copy the other box, growing a null box by
// a point gives the degenerate box at the point); the operations do not look
// at the stale marker (max[0] < min[0]).
#pragma once

#include "kv/object/kv_types.h"

// c = smallest box holding a and b; a copy of the other when one is null;
// nothing when c is null or both are.
void kv_box_union(const KV_BOX* a, const KV_BOX* b, KV_BOX* c, int n);
// c = a grown to hold p; [p, p] when a is null; a copy of a when p is null.
void kv_box_add_pt(const KV_BOX* a, const double* p, KV_BOX* c, int n);
// b's corners = a's corners; nothing when either is null.
void kv_box_copy(const KV_BOX* a, KV_BOX* b, int n);
// 1 when min <= p <= max in every coordinate.
int kv_box_pt_in(const double* p, const KV_BOX* a, int n);
// Squared distance from p to the box, 0 inside and for n < 1.
double kv_box_pt_dist2(const KV_BOX* a, const double* p, int n);
// 1 when that squared distance is at most d2 (early exit).
int kv_box_pt_near(const KV_BOX* a, const double* p, double d2, int n);
// 1 when a lies inside b.
int kv_box_inside(const KV_BOX* a, const KV_BOX* b, int n);
// 1 when every corner coordinate of a and b differs by at most x.
int kv_box_equal_tol(const KV_BOX* a, const KV_BOX* b, double x, int n);
// Squared gap between the boxes (0 where they overlap; 0 for n < 1).
double kv_box_box_dist2(const KV_BOX* a, const KV_BOX* b, int n);
// Squared largest distance between a point of a and a point of b.
double kv_box_box_maxdist2(const KV_BOX* a, const KV_BOX* b, int n);
// 1 when the boxes overlap within `margin` in each of the first n coordinates.
int kv_box_overlap(const KV_BOX* a, const KV_BOX* b, double margin, int n);
// 1 when the segment p-q passes within d of the box (1 for n < 1).
int kv_box_seg_near(const KV_BOX* a, const double* p, const double* q, int n, double d);
// 1 when the 3-D box comes within x of the plane through p with unit normal.
int kv_box_plane_near(const double* p, const double* normal, const KV_BOX* a, double x);
void kv_box_center(const KV_BOX* a, double* out, int n);
double kv_box_volume(const KV_BOX* a);
// Marks the box stale (max[0] < min[0]) so that its owner rebuilds it on
// the next query; nothing for null.
void kv_box_set_stale(KV_BOX* a);
// The n corner coordinates into min and max (either may be null); 0, or -1
// for a null box.
int kv_box_to_corners(const KV_BOX* a, double* min, double* max, int n);
// Sets the corners of *a from min and max (either may be null), building
// the box when there is none; 0, or -1 for n <= 0 or when the heap fails.
int kv_box_from_corners(KV_BOX** a, const double* min, const double* max, int n);
// 0, or -1 for a missing box, vector or corner or n <= 0.
int kv_box_translate(KV_BOX* a, const double* v, int n);
// Corners c become s c + (1 - s) p.  0, or -1 as for the translation.
int kv_box_scale(KV_BOX* a, const double* p, double s, int n);
// 0 valid or null; 1 n < 0; 2 n = 0 with min; 3 n = 0 with max; 4 no min;
// 5 no max; 6 max[i] < min[i] for some i; 7 a NaN or infinite corner.
int kv_box_check(const KV_BOX* a, int n);
// False when a corner of the first n coordinates is NaN or infinite (true for
// a missing box or corner: that is for the other tests to judge).
bool kv_box_finite(const KV_BOX* a, int n);
// 0 equal (or a box null, or n = 0); 3 n < 0; 4 mins differ; 5 maxs differ.
// Corners agree within 0.01 times a's diagonal.
int kv_box_compare(const KV_BOX* a, const KV_BOX* b, int n);
size_t kv_box_mem_size(const KV_BOX* a, int n);
int kv_box_print(const KV_BOX* a, int n);
// Stream form: int32 n (0 for none), then n doubles min, n doubles max.
int kv_box_write(const KV_BOX* a, int n, void* stream);
// A new box from the stream, or null (no box, short read, damage).
KV_BOX* kv_box_read(void* stream);
// The reader used by class bodies: the stored box must have the owner's
// dimension `dim` or be absent (n = 0).  0 with *out the box or null;
// -1 on a short read, a negative n or an n other than dim (nothing left
// allocated).
int kv_box_read_dim(void* stream, int dim, KV_BOX** out);
