// kv_te_seg.h: segment ends (KV_TE_SEG), the points where intersection
// curves of a face pair meet a face boundary, gathered per face pair in
// KV_FPSEG_SET rings.  A ring of sets is held by a one-word holder (a
// heap word pointing at its smallest set) and kept ascending by faceA,
// then faceB, as unsigned addresses: the order of the faces in memory,
// never a geometric one.
#pragma once

#include "kv/intersect/face/kv_xff_types.h"

// A new segment with these fields appended at the end of ring (before its
// head), or a new ring of one when ring is null.  Vectors are copied; a
// null vector gives zeros.  Null when the heap fails (ring unchanged).
KV_TE_SEG* kv_bld_te_seg(KV_TE_SEG* ring, int V_idA, int V_idB, const double* pt,
                         const double* tan, int stype, int side, const double* uvA,
                         const double* uvB, const double* duvA, const double* duvB, int ornA,
                         int ornB, KV_TEDGE* teA, KV_TEDGE* teB, double tA, double tB, int contA,
                         int contB);
// Frees every segment of the ring; *ring becomes null.
void kv_free_te_segs(KV_TE_SEG** ring);
// Unlinks g from the ring *head belongs to and frees it; *head moves on
// when it was g and becomes null with the last segment.
void kv_drop_te_seg(KV_TE_SEG** head, KV_TE_SEG* g);

// A holder set to ring; null when the heap fails.
KV_FPSEG_SET** kv_bld_fpsegs_head(KV_FPSEG_SET* ring);
// Frees the ring the holder holds and the holder (null afterwards): 0, or
// 1 when there is no holder.
int kv_free_fpsegs(KV_FPSEG_SET*** holder);
// A new set inserted just before `after` (last in its ring), or a ring of
// one; null when the heap fails.
KV_FPSEG_SET* kv_bld_fpseg_set(KV_FPSEG_SET* after, KV_FACE* faceA, KV_FACE* faceB,
                               KV_TE_SEG* segs);
// Unlinks the set from its ring (the caller moves a head that pointed at
// it), frees its segments and the set: 0, or 1 when there is none.
int kv_free_fpseg_set(KV_FPSEG_SET** set);
// Opens the ring *holder points at and frees every set; *holder becomes
// null.  1 for a null holder, else 0.
int kv_free_fpseg_ring(KV_FPSEG_SET** holder);
// The set of the pair, a new empty one inserted at its sorted place when
// there is none (the head moves to a new smallest set).  Null when the heap
// fails.
KV_FPSEG_SET* kv_fpsegs_get_set(KV_FACE* faceA, KV_FACE* faceB, KV_FPSEG_SET** ring);
// Stores the segment ring in the pair's set: as its segs when it has none,
// else spliced after its last segment.  The set, or null when the heap
// fails (segs stay the caller's).
KV_FPSEG_SET* kv_fpsegs_add_seg(KV_FACE* faceA, KV_FACE* faceB, KV_TE_SEG* segs,
                                KV_FPSEG_SET** ring);
// Every segment of the holder's sets that carries a positive V_idA gets
// the mean point of all segments carrying that id (only V_idA counts).
void kv_fpsegs_merge_points(KV_FPSEG_SET** holder);
