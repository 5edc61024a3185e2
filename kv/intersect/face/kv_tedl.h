// kv_tedl.h: KV_TEDL records, the cuts a face-face intersection hands to a
// face: building, ring splicing and release, and the end snap of the
// curves that the face split and the curves-on-faces builders move onto
// vertices.  A record owns its `te`; its ote0/ote1 are not owned.
#pragma once

#include "kv/object/kv_types.h"

// A new record between prev and next.  With one neighbour the two are
// linked to each other both ways; with none the record is a ring of one.
// Fields not in the list are zero.  Append to a ring by passing its head
// and the head's prev.  Null when the heap fails (te stays the caller's).
KV_TEDL* kv_bld_tedl(KV_TEDL* next, KV_TEDL* prev, int V_id0, int V_id1, KV_TEDGE* te, int ff_tan0,
                     int ff_tan1, int lhs, int rhs);
// A ring of one with every field zero; null when the heap fails.
KV_TEDL* kv_bld_tedl_empty();
// Splices ring in front of the head of *target (at its end); an empty
// target takes the ring.
void kv_tedl_ring_join(KV_TEDL* ring, KV_TEDL** target);
// Unlinks the record from its ring, deletes its te, frees it and clears
// the pointer; 0 (also for null).
int kv_free_tedl(KV_TEDL** node);
// Frees every record of the ring from the head with kv_free_tedl.  The
// caller's head is left as it was and must not be used afterwards.
void kv_free_tedl_list(KV_TEDL** head);

// Moves the start (end 0) or the end (end 1) of the curve onto target when
// it lies at least dist from it (dist 0: always): that end's knots are
// clamped first (the shape kept), then the end control point is set and
// the boxes of the spline and the curve are refreshed.  1 when moved; 0
// when the end lies nearer than dist, for bad arguments and when the clamp
// failed (the curve's shape unchanged).
int kv_crv_snap_end(KV_CURVE* crv, int end, double dist, const double* target);
